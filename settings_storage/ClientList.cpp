/*
 * Keeps the clients in one list and, for each notification code, a second list of those whose mask
 * has that bit. Adding and removing update both lists, so Notify walks only the subscribers of its
 * code.
 */
#include "ClientList.h"

#include "StorageClient.h"

#include <algorithm>

// Adding a client twice changes nothing and returns its existing index.
int TqvClientList::AddClient(TqvStorageClient *client) {
    const int at = IndexOf(client);
    if (at >= 0)
        return at;
    m_clients.append(client);
    for (int code = 0; code < qvNotificationCodes; ++code) {
        if (!(client->Notifications() & (1u << code)))
            continue;
        Subscribers &s = m_codes[code];
        if (s.count == int(s.items.size()))
            s.items.resize(s.items.empty() ? 2 : s.items.size() * 2, nullptr);
        s.items[size_t(s.count++)] = client;
        s.has = true;
    }
    return int(m_clients.size()) - 1;
}

void TqvClientList::RemoveClient(TqvStorageClient *client) {
    const int at = IndexOf(client);
    if (at < 0)
        return;
    for (int code = 0; code < qvNotificationCodes; ++code) {
        // Only codes in the present mask are searched, so Notifications() must return what it did
        // in AddClient, or an entry for the removed client would remain.
        if (!(client->Notifications() & (1u << code)))
            continue;
        Subscribers &s = m_codes[code];
        for (int i = 0; i < s.count; ++i) {
            if (s.items[size_t(i)] == client) {
                // Later subscribers move down one slot, which keeps the order of notification, and
                // the freed slot is nulled.
                std::move(s.items.begin() + i + 1, s.items.begin() + s.count, s.items.begin() + i);
                s.items[size_t(--s.count)] = nullptr;
                break;
            }
        }
        s.has = s.count > 0;
    }
    m_clients.removeAt(at);
}

void TqvClientList::Notify(uint8_t code, const QString &text, int32_t number) {
    // The range test must come before m_codes is indexed.
    if (!Enabled || code >= qvNotificationCodes || !m_codes[code].has)
        return;
    const Subscribers &s = m_codes[code];
    for (int i = 0; i < s.count; ++i) {
        if (s.items[size_t(i)]->NotifyEnabled())
            s.items[size_t(i)]->StorageEvent(code, text, number);
    }
}
