#pragma once
// The application object and its "MAPI" namespace: one profile with the store
// "Personal folders" (Inbox, Deleted Items, Sent Items, Outbox, Drafts), created on first use
// under storeRootDir(). Other Maildir trees found beside it are further stores.

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

#include <memory>

namespace outlook {

class BodyCache;
class Explorer;
class Folder;
class Folders;
class Inspector;
class MailItem;
class Namespace;

class Application : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Name READ name)
    Q_PROPERTY(QString Version READ version)
    Q_PROPERTY(QObject *Session READ sessionObject)

public:
    explicit Application(const QString &storeRoot = QString(), QObject *parent = nullptr);
    ~Application() override;

    // The most recently created application still alive (the one of the host), or nullptr.
    static Application *current();

    Q_INVOKABLE QObject *GetNamespace(const QString &type);
    Q_INVOKABLE QObject *CreateItem(int itemType);
    Q_INVOKABLE QObject *ActiveExplorer() const;
    Q_INVOKABLE QObject *ActiveInspector() const;

    QString name() const { return QStringLiteral("mailhost"); }
    QString version() const { return QStringLiteral("16.0"); }
    QObject *sessionObject() const;
    Namespace *session() const { return m_ns; }
    QString storeRoot() const { return m_root; }

    MailItem *createMailItem();
    Explorer *activeExplorer() const { return m_activeExplorer; }
    Inspector *activeInspector() const { return m_activeInspector; }
    // The host's explorer windows and inspectors; a new explorer becomes the active one.
    Explorer *addExplorer(Folder *currentFolder);
    void setActiveExplorer(Explorer *explorer);
    void setActiveInspector(Inspector *inspector);
    // The bodies its mail items hold (internal).
    BodyCache &bodyCache() const { return *m_bodies; }

signals:
    void Startup();
    void Quit();
    void NewMail();
    void NewMailEx(const QString &entryIds);
    // The host may set *cancel to keep the item from being sent.
    void ItemSend(QObject *item, bool *cancel);
    void NewInspector(QObject *inspector);
    // Asks the host to show an inspector; a modal display returns when the window closes.
    void displayRequested(outlook::Inspector *inspector, bool modal);
    // Asks the host to close an inspector's window, doing with its unsaved edits what saveMode
    // (OlInspectorClose) says: olSave moves them into the item, olDiscard drops them,
    // olPromptForSave asks the user, whose Cancel keeps the window open. A host that has one
    // sets *handled and calls Inspector::closed() once the window is gone.
    void closeRequested(outlook::Inspector *inspector, int saveMode, bool *handled);

private:
    QString m_root;
    Namespace *m_ns;
    Explorer *m_activeExplorer = nullptr;
    Inspector *m_activeInspector = nullptr;
    std::unique_ptr<BodyCache> m_bodies;
};

class Namespace : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Type READ type)
    Q_PROPERTY(QObject *Folders READ foldersObject)
    Q_PROPERTY(QObject *Application READ applicationObject)

public:
    Q_INVOKABLE QObject *GetDefaultFolder(int folderType);
    Q_INVOKABLE QObject *GetFolderFromID(const QString &entryId, const QVariant &storeId = QVariant());
    Q_INVOKABLE QObject *GetItemFromID(const QString &entryId, const QVariant &storeId = QVariant());
    Q_INVOKABLE void Logon(const QVariant &profile = QVariant(), const QVariant &password = QVariant(),
                           const QVariant &showDialog = QVariant(), const QVariant &newSession = QVariant()) {
    }

    QString type() const { return QStringLiteral("MAPI"); }
    QObject *foldersObject();
    QObject *applicationObject() const;
    outlook::Application *application() const { return m_app; }

    outlook::Folders *folders();
    Folder *defaultStore();
    Folder *defaultFolder(int folderType);
    Folder *folderFromId(const QString &entryId);
    MailItem *itemFromId(const QString &entryId);

private:
    friend class Application;
    friend class Folder;
    explicit Namespace(outlook::Application *app);
    Folder *folderForRelPath(const QString &relPath);

    outlook::Application *m_app;
    outlook::Folders *m_stores = nullptr;
};

} // namespace outlook
