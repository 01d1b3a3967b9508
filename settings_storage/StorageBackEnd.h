#pragma once

#include "SettingsStore.h"

#include <QList>
#include <QPointer>

#include <functional>

// Base of the back ends: runs the load and save sequence with its events and progress.
// A descendant calls DetachAllStores() first in its destructor, so that a store destroyed
// together with it can still save through it.
class TqvStorageData : public TComponent {
    Q_OBJECT
public:
    explicit TqvStorageData(QObject *owner = nullptr);
    ~TqvStorageData() override;

    TNotifyEvent OnAfterLoad, OnAfterSave, OnBeforeLoad, OnBeforeSave;
    std::function<void(QObject *sender, int percent)> OnProgress;
    int32_t ProgressTotal = 0;
    int32_t ProgressDone = 0;

    void SelectStore(TqvStorage *store);
    TqvStorage *CurrentStore() const;
    void DetachStore(TqvStorage *store);
    void DoLoad();
    void DoSave();
    virtual void DoProgress();
    int StoreCount() const { return int(m_stores.size()); }
    int LastPercent() const { return m_lastPercent; }

protected:
    virtual void LoadData() {}
    virtual void SaveData() {}
    void DetachAllStores();

private:
    void resetProgress();
    QList<QPointer<TqvStorage>> m_stores;
    int m_selected = -1;
    int32_t m_lastPercent = -1;
};
