/*
 * Links a component to one store and gives it an overridable handler for store events, which does
 * nothing by default.
 */
#pragma once

#include "ClientList.h"
#include "SettingsStore.h"

#include <QPointer>

// Base of components that keep their data in a store.
class TqvStorageClient : public TComponent {
    Q_OBJECT
public:
    explicit TqvStorageClient(QObject *owner = nullptr);
    ~TqvStorageClient() override;

    bool NotifyEnabled() const { return m_notifyEnabled; }
    TqvNotifications Notifications() const { return m_notifications; }
    TqvStorage *Storage() const { return m_storage; }
    virtual void SetNotify(bool value) { m_notifyEnabled = value; }
    virtual void SetStorage(TqvStorage *store);
    virtual void StorageEvent(uint8_t code, const QString &text, int32_t number) {}

protected:
    TqvNotifications m_notifications = 0;

private:
    void setStorageBase(TqvStorage *store);
    bool m_notifyEnabled = true;
    // Becomes null when the store is destroyed, so a later SetStorage does not touch the dead
    // store's client list.
    QPointer<TqvStorage> m_storage;
};
