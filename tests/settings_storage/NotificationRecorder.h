#pragma once
// A store client that records the notifications it receives.

#include "StorageClient.h"

class NotificationRecorder : public TqvStorageClient {
public:
    explicit NotificationRecorder(TqvNotifications codes) { m_notifications = codes; }
    void StorageEvent(uint8_t code, const QString &text, int32_t) override { events.append({code, text}); }
    QList<std::pair<int, QString>> events;
};
