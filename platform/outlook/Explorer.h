#pragma once
// The explorer (a folder view with its selection) and the inspector (a window on one item).
// The host drives them (selection, folder switches, closing); callers read them.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariant>

namespace outlook {

class Application;
class Folder;
class MailItem;

class Selection : public QObject {
    Q_OBJECT
    Q_PROPERTY(int Count READ count)

public:
    // 1-based position; throws outside 1..Count.
    Q_INVOKABLE QObject *Item(const QVariant &index);

    int count() const;
    QObject *at(int index) const;
    QList<QObject *> items() const;

private:
    friend class Explorer;
    explicit Selection(QObject *parent) : QObject(parent) {}
    QList<QPointer<QObject>> m_items;
};

class Explorer : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject *CurrentFolder READ currentFolderObject WRITE setCurrentFolderObject)
    Q_PROPERTY(QObject *Selection READ selectionObject)
    Q_PROPERTY(QString Caption READ caption)

public:
    QObject *currentFolderObject() const;
    void setCurrentFolderObject(QObject *folder);
    QObject *selectionObject() { return m_selection; }
    QString caption() const;

    Folder *currentFolder() const { return m_folder; }
    void setCurrentFolder(Folder *folder);
    outlook::Selection *selection() { return m_selection; }
    void setSelection(const QList<QObject *> &items);
    void setSelection(const QList<MailItem *> &items);
    void activate();
    void close();

signals:
    void SelectionChange();
    void BeforeFolderSwitch(QObject *newFolder, bool *cancel);
    void FolderSwitch();
    void Activate();
    void Close();

private:
    friend class Application;
    Explorer(Application *app, Folder *folder);

    Application *m_app;
    QPointer<Folder> m_folder;
    outlook::Selection *m_selection;
};

class Inspector : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject *CurrentItem READ currentItemObject)
    Q_PROPERTY(QString Caption READ caption)

public:
    // Shows the item through the host; modal returns when the window is closed.
    Q_INVOKABLE void Display(const QVariant &modal = QVariant(false)) { display(modal.toBool()); }

    QObject *currentItemObject() const;
    MailItem *currentItem() const { return m_item; }
    QString caption() const;
    // Shows it; NewInspector fires when it opens (not when an open one is shown again).
    void display(bool modal);
    // Closes its window (the host's, when it has one), its unsaved edits as saveMode
    // (OlInspectorClose) says: olSave moves them into the item, which the caller then saves;
    // with olPromptForSave the window asks and may stay open. Nothing when it is not open.
    void close(int saveMode);
    // The host's window on it has closed: Close fires, once.
    void closed();
    // Whether it was displayed and has not been closed since.
    bool isShown() const { return m_shown; }

signals:
    void Activate();
    void Close();

private:
    friend class MailItem;
    Inspector(Application *app, MailItem *item);

    Application *m_app;
    QPointer<MailItem> m_item;
    bool m_shown = false;
};

} // namespace outlook
