#pragma once
// The notifications a store sends and the list of clients that subscribe to them.

#include <QList>
#include <QString>

#include <cstdint>
#include <vector>

class TqvStorageClient;

// Notification codes sent to the store's clients.
enum TqvStorageNotification : uint8_t {
    snCleared = 1,
    snLoaded = 2,
    snSectionCreated = 3,
    snSectionCleared = 6,
    snRootSectionChanged = 7,
    snKeyAdded = 8,
    snKeyDeleting = 9,
};
constexpr int qvNotificationCodes = 12;
using TqvNotifications = uint16_t; // bit n: code n

// The clients of one store and their subscriptions.
class TqvClientList {
public:
    int AddClient(TqvStorageClient *client);
    void RemoveClient(TqvStorageClient *client);
    void Notify(uint8_t code, const QString &text, int32_t number);
    int IndexOf(TqvStorageClient *client) const { return int(m_clients.indexOf(client)); }
    int Count() const { return int(m_clients.size()); }
    int SubscriberCount(uint8_t code) const { return m_codes[code].count; }
    bool Enabled = true;

private:
    struct Subscribers {
        bool has = false;
        int count = 0;
        std::vector<TqvStorageClient *> items; // size() is the capacity: 2, then doubling
    };
    QList<TqvStorageClient *> m_clients;
    Subscribers m_codes[qvNotificationCodes];
};
