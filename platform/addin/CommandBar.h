#pragma once
// Command bars an add-in declares: explorer toolbars, the explorer's main menu and the item
// context menu. The host renders them and keeps the rendering in step through the
// changed() / controlsChanged() signals; clicks come back through click().

#include "addin/AddinEvent.h"
#include "addin/Component.h"

#include <QIcon>
#include <QList>
#include <QPointer>
#include <QString>

namespace addin {

// Item types a control is shown for (explorer: the current folder's item type; inspector:
// the open item's type).
enum OlItemType : int {
    olMailItem = 0x01,
    olAppointmentItem = 0x02,
    olContactItem = 0x04,
    olTaskItem = 0x08,
    olJournalItem = 0x10,
    olNoteItem = 0x20,
    olPostItem = 0x40,
    olAllItems = 0x7F,
};

enum class ControlStyle { Automatic, Caption, Icon, IconAndCaption };

// Built-in control ids of the explorer's top-level menus.
constexpr int MenuIdFile = 30002;
constexpr int MenuIdEdit = 30003;
constexpr int MenuIdView = 30004;
constexpr int MenuIdGo = 30328;
constexpr int MenuIdTools = 30007;
constexpr int MenuIdHelp = 30010;
// Id of every control an add-in makes itself.
constexpr int CustomControlId = 1;

class CommandBarControls;

class CommandBarControl : public Component {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE setCaption)
    Q_PROPERTY(bool Enabled READ Enabled WRITE setEnabled)
    Q_PROPERTY(bool Visible READ Visible WRITE setVisible)
    Q_PROPERTY(bool BeginGroup READ BeginGroup WRITE setBeginGroup)
    Q_PROPERTY(bool Temporary READ Temporary WRITE setTemporary)
    Q_PROPERTY(QString OfficeTag READ OfficeTag WRITE setOfficeTag)
    Q_PROPERTY(QString TooltipText READ TooltipText WRITE setTooltipText)
    Q_PROPERTY(int Id READ Id WRITE setId)
public:
    explicit CommandBarControl(QObject *owner = nullptr);

    QString Caption() const { return m_caption; }
    void setCaption(const QString &v);
    bool Enabled() const { return m_enabled; }
    void setEnabled(bool v);
    bool Visible() const { return m_visible; }
    void setVisible(bool v);
    bool BeginGroup() const { return m_beginGroup; }
    void setBeginGroup(bool v);
    // Temporary controls are not kept when the application closes; none is kept here.
    bool Temporary() const { return m_temporary; }
    void setTemporary(bool v) { m_temporary = v; }
    // The unique tag by which the add-in finds its control again.
    QString OfficeTag() const { return m_officeTag; }
    void setOfficeTag(const QString &v) { m_officeTag = v; }
    QString TooltipText() const { return m_tooltip; }
    void setTooltipText(const QString &v);
    int Id() const { return m_id; }
    void setId(int v) { m_id = v; }
    QIcon Glyph() const { return m_glyph; }
    void setGlyph(const QIcon &v);
    ControlStyle Style() const { return m_style; }
    void setStyle(ControlStyle v);
    int OlExplorerItemTypes() const { return m_explorerTypes; }
    void setOlExplorerItemTypes(int v) { m_explorerTypes = v; }
    int OlInspectorItemTypes() const { return m_inspectorTypes; }
    void setOlInspectorItemTypes(int v) { m_inspectorTypes = v; }
    // Shown for a folder or item of `type`: no types set means every type.
    bool shownFor(int type) const { return m_explorerTypes == 0 || (m_explorerTypes & type) != 0; }

    // The add-in's own value, typically a pointer to the object behind the control.
    qintptr Tag = 0;
    template <class T> T *TagAs() const { return reinterpret_cast<T *>(Tag); }
    void setTagPointer(const void *p) { Tag = reinterpret_cast<qintptr>(p); }

    // Position in the owning collection, or -1.
    int Index() const;
    CommandBarControls *Owner() const;

    Event<QObject *> OnClick;
    // Host side: a user click; runs OnClick when the control is enabled.
    void click();

signals:
    void changed();

private:
    QString m_caption, m_officeTag, m_tooltip;
    bool m_enabled = true, m_visible = true, m_beginGroup = false, m_temporary = false;
    int m_id = CustomControlId;
    QIcon m_glyph;
    ControlStyle m_style = ControlStyle::Automatic;
    int m_explorerTypes = 0, m_inspectorTypes = 0;
};

class CommandBarButton : public CommandBarControl {
    Q_OBJECT
public:
    explicit CommandBarButton(QObject *owner = nullptr) : CommandBarControl(owner) {}
};

// An ordered collection of controls (of a bar or of a popup). Controls are its children.
class CommandBarControls : public QObject {
    Q_OBJECT
public:
    explicit CommandBarControls(QObject *owner);

    int Count() const { return m_items.size(); }
    // The control at a 0-based position; EListError out of range.
    CommandBarControl *Item(int index) const;
    CommandBarButton *AddButton(const QString &caption = {});
    class CommandBarPopup *AddPopup(const QString &caption = {});
    // Destroys the control.
    void Remove(CommandBarControl *control);
    CommandBarControl *FindByOfficeTag(const QString &tag) const;
    const QList<CommandBarControl *> &items() const { return m_items; }

signals:
    // A control was added or removed.
    void controlsChanged();

private:
    QList<CommandBarControl *> m_items;
};

class CommandBarPopup : public CommandBarControl {
    Q_OBJECT
public:
    explicit CommandBarPopup(QObject *owner = nullptr);
    CommandBarControls *Controls() const { return m_controls; }

private:
    CommandBarControls *m_controls;
};

enum class CommandBarProtection { None, NoCustomize, NoChangeDock };

class CommandBar : public Component {
    Q_OBJECT
    Q_PROPERTY(QString CommandBarName READ CommandBarName WRITE setCommandBarName)
    Q_PROPERTY(bool Visible READ Visible WRITE setVisible)
public:
    explicit CommandBar(QObject *owner = nullptr);
    QString CommandBarName() const { return m_name; }
    void setCommandBarName(const QString &v) { m_name = v; }
    bool Visible() const { return m_visible; }
    void setVisible(bool v);
    CommandBarProtection Protection = CommandBarProtection::None;
    CommandBarControls *Controls() const { return m_controls; }

signals:
    void changed();

private:
    QString m_name;
    bool m_visible = true;
    CommandBarControls *m_controls;
};

// A toolbar of the explorer window.
class ExplorerCommandBar : public CommandBar {
    Q_OBJECT
public:
    explicit ExplorerCommandBar(QObject *owner = nullptr) : CommandBar(owner) {}
};

// The explorer's menu bar: top-level popups whose Id names a built-in menu (MenuIdFile...)
// add their controls to that menu; the others are new top-level menus after the built-ins.
class ExplorerMainMenu : public CommandBar {
    Q_OBJECT
public:
    explicit ExplorerMainMenu(QObject *owner = nullptr) : CommandBar(owner) {}
};

// A context menu of the application; CommandBarName names which ("ItemContextMenu" is the
// menu of the explorer's item list).
class ContextMenu : public CommandBar {
    Q_OBJECT
public:
    explicit ContextMenu(QObject *owner = nullptr) : CommandBar(owner) {}
    // Fired each time before the menu's controls are shown.
    Event<QObject *> OnBeforeAddControls;
    // Host side.
    void fireBeforeAddControls();
};

constexpr const char *ItemContextMenuName = "ItemContextMenu";

} // namespace addin
