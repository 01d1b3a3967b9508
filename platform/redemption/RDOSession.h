#pragma once
// The RDO session: the profile's store (the host's application when there is one), message
// files opened as messages, folders by entry ID. Messages are mail items: Subject,
// ReminderSet and Move (into a folder, which stores them there) work on them.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include "outlook/Application.h"
#include "outlook/Folder.h"
#include "outlook/MailItem.h"

namespace redemption {

class RDOSession : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool LoggedOn READ loggedOn)

public:
    explicit RDOSession(QObject *parent = nullptr) : QObject(parent) {}

    // The arguments (profile, password, dialogs) have no effect: there is one profile.
    Q_INVOKABLE void Logon(const QVariant &profile = QVariant(), const QVariant &password = QVariant(),
                           const QVariant &showDialog = QVariant(), const QVariant &newSession = QVariant()) {
        logon();
    }
    Q_INVOKABLE void Logoff() { m_app = nullptr; }
    Q_INVOKABLE QObject *GetMessageFromMsgFile(const QString &path, const QVariant &create = QVariant());
    Q_INVOKABLE QObject *GetFolderFromID(const QString &entryId, const QVariant &storeId = QVariant());
    Q_INVOKABLE QObject *GetDefaultFolder(int folderType);

    bool loggedOn() const { return m_app; }
    void logon();
    // A new message in no folder, read from a message file; throws when the file cannot be
    // read or holds no message.
    outlook::MailItem *messageFromMsgFile(const QString &path);
    outlook::Folder *folderFromId(const QString &entryId);

private:
    outlook::Application *checkedApp() const;
    QPointer<outlook::Application> m_app;
};

} // namespace redemption
