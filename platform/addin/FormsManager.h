#pragma once
// Sub-panes an add-in shows in explorer windows. Each FormsManagerItem names a form class
// (registered by name), where the pane goes and the folder it is bound to; applying the
// item to an explorer creates, shows, hides or removes its pane there.

#include "addin/AddinEvent.h"
#include "addin/Component.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

namespace addin {

class FormsManagerItem;
class OlForm;

enum ExplorerLayout { elTopSubpane, elBottomSubpane };

// What an explorer window offers the forms manager; the host implements it.
class ExplorerSite {
public:
    virtual ~ExplorerSite();
    // The object model's explorer of this window.
    virtual QObject *explorerObject() const = 0;
    // Store name and folder path joined by "\": "Personal folders\Inbox".
    virtual QString currentFolderPath() const = 0;
    // Places `form` in the window (with a header showing its caption when the item says so)
    // and shows it. The window owns it from then on.
    virtual void addSubpane(OlForm *form, const FormsManagerItem &item) = 0;
    virtual void setSubpaneVisible(OlForm *form, bool visible) = 0;
    // Takes the pane out of the window; the caller deletes it.
    virtual void removeSubpane(OlForm *form) = 0;
};

// Base of the add-ins' pane forms. The caption (windowTitle) is shown in the pane header.
class OlForm : public QWidget {
    Q_OBJECT
public:
    explicit OlForm(QWidget *parent = nullptr);

    FormsManagerItem *Item() const { return m_item; }
    QObject *ExplorerObj() const;
    ExplorerSite *Site() const { return m_site; }
    // Closes the pane: it is removed from its explorer and deleted.
    void Close();

    // Fired once the form is placed in its explorer.
    Event<QObject *> OnCreate;

private:
    friend class FormsManagerItem;
    QPointer<FormsManagerItem> m_item;
    ExplorerSite *m_site = nullptr;
};

using FormCreator = std::function<OlForm *()>;
// Form classes by name, for FormsManagerItem::FormClassName. A later registration of the
// same name replaces the earlier one.
void RegisterFormClass(const QString &className, FormCreator creator);
void UnregisterFormClass(const QString &className);
OlForm *CreateFormByClassName(const QString &className);

class FormsManagerItem : public QObject {
    Q_OBJECT
public:
    explicit FormsManagerItem(QObject *owner);

    QString FormClassName;
    ExplorerLayout ExplorerLayoutKind = elBottomSubpane;
    // Store name and folder path ("Personal folders\Inbox") the pane is shown for, compared
    // case-insensitively; empty shows it for no folder.
    QString FolderName;
    bool Enabled = true;
    bool AlwaysShowHeader = true;
    bool CloseButton = false;
    int ExplorerItemTypes = 0;
    int InspectorItemTypes = 0;

    // Live instances, oldest first; FormInstances raises EListError out of range.
    int FormInstanceCount() const;
    OlForm *FormInstances(int index) const;
    // Applies the item to the object model's explorer (see applyToSite).
    void ApplyTo(QObject *explorer);
    // Disabled: removes the pane of this item from the window. Enabled: shows it when the
    // window's current folder matches FolderName (creating it the first time), else hides it.
    void applyToSite(ExplorerSite *site);
    // Host side: the window is going away; its panes go with it.
    void siteClosed(ExplorerSite *site);

private:
    friend class OlForm;
    OlForm *instanceIn(ExplorerSite *site) const;
    void removeInstance(OlForm *form);
    QList<QPointer<OlForm>> m_instances;
};

class FormsManager : public Component {
    Q_OBJECT
public:
    explicit FormsManager(QObject *owner = nullptr);
    FormsManagerItem *AddItem();
    int Count() const { return m_items.size(); }
    FormsManagerItem *Items(int index) const;
    // Host side: applies every item to a window (new window, folder switch).
    void applyToSite(ExplorerSite *site);
    void siteClosed(ExplorerSite *site);

private:
    QList<FormsManagerItem *> m_items;
};

} // namespace addin
