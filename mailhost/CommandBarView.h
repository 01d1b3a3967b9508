#pragma once
// Renders the add-ins' command bars as Qt toolbars and menus and keeps them in step with
// the controls' state; a triggered action is the control's click.

#include "addin/CommandBar.h"

#include <QAction>
#include <QMenu>
#include <QToolBar>

namespace mailhost {

// An action standing for `control` (a popup gets a menu of its controls).
QAction *actionForControl(addin::CommandBarControl *control, QObject *parent);
// Appends the controls to `menu` (separators for BeginGroup); visible controls only, shown
// for mail items.
void appendControls(QMenu *menu, addin::CommandBarControls *controls);

// A toolbar that shows one explorer command bar and rebuilds itself when controls come
// or go.
class CommandBarToolBar : public QToolBar {
    Q_OBJECT
public:
    CommandBarToolBar(addin::CommandBar *bar, QWidget *parent);
    addin::CommandBar *bar() const { return m_bar; }

private:
    void rebuild();
    QPointer<addin::CommandBar> m_bar;
};

} // namespace mailhost
