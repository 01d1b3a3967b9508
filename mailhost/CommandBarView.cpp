/*
 * Turns add-in command bar controls into QActions and keeps each action in step with its control.
 * actionForControl makes the action and, for a popup, a menu filled through appendControl, which
 * calls actionForControl again, so nested popups work the same way. State flows from control to
 * action through the changed signal, and a trigger flows back as click(). The toolbar wraps one
 * bar and makes its actions anew when the bar's control list changes.
 */
#include "CommandBarView.h"

#include <QToolButton>

namespace mailhost {

namespace {

void sync(QAction *action, addin::CommandBarControl *c) {
    action->setText(c->Caption());
    action->setEnabled(c->Enabled());
    // A hidden control still gets its action, so it can appear later without the menu or toolbar
    // being built again.
    action->setVisible(c->Visible() && c->shownFor(addin::olMailItem));
    action->setIcon(c->Style() == addin::ControlStyle::Caption ? QIcon() : c->Glyph());
    // Without a tooltip the caption serves, less its mnemonic marks: "&Send" gives "Send".
    action->setToolTip(c->TooltipText().isEmpty() ? QString(c->Caption()).remove('&') : c->TooltipText());
}

void appendControl(QMenu *menu, addin::CommandBarControl *c) {
    if (c->BeginGroup() && !menu->isEmpty())
        menu->addSeparator();
    menu->addAction(actionForControl(c, menu));
}

} // namespace

QAction *actionForControl(addin::CommandBarControl *control, QObject *parent) {
    auto *action = new QAction(parent);
    action->setObjectName(control->OfficeTag().isEmpty() ? control->Caption() : control->OfficeTag());
    sync(action, control);
    QObject::connect(control, &addin::CommandBarControl::changed, action,
                     [action, control] { sync(action, control); });
    QObject::connect(control, &QObject::destroyed, action, &QObject::deleteLater);
    if (auto *popup = qobject_cast<addin::CommandBarPopup *>(control)) {
        auto *menu = new QMenu;
        menu->setTitle(control->Caption());
        // The menu has no parent and QAction::setMenu takes no ownership, so its end is tied to
        // the action's here.
        QObject::connect(action, &QObject::destroyed, menu, &QObject::deleteLater);
        // Each added control adds its action only: a catalogue's thousands of run buttons,
        // added one by one, would otherwise build the menu again for each of them.
        // (Each change of the controls is signalled at once: a count grown with the last
        // shown control in its place is an append; anything else builds the menu again.)
        auto fill = [menu, popup, shown = qsizetype(0), last = static_cast<addin::CommandBarControl *>(nullptr)]()
            mutable {
            const QList<addin::CommandBarControl *> &items = popup->Controls()->items();
            // With 3 shown and 5 items now, items[2] still being last adds only indexes 3 and 4; a
            // shorter list fails the first test and is rebuilt.
            if (items.size() > shown && (shown == 0 ? menu->isEmpty() : items[shown - 1] == last)) {
                for (qsizetype i = shown; i < items.size(); ++i)
                    appendControl(menu, items[i]);
            } else {
                menu->clear();
                appendControls(menu, popup->Controls());
            }
            shown = items.size();
            last = items.isEmpty() ? nullptr : items.last();
        };
        fill();
        QObject::connect(popup->Controls(), &addin::CommandBarControls::controlsChanged, menu, fill);
        action->setMenu(menu);
    } else {
        QObject::connect(action, &QAction::triggered, control, [control] { control->click(); });
    }
    return action;
}

void appendControls(QMenu *menu, addin::CommandBarControls *controls) {
    for (addin::CommandBarControl *c : controls->items())
        appendControl(menu, c);
}

CommandBarToolBar::CommandBarToolBar(addin::CommandBar *bar, QWidget *parent)
    : QToolBar(bar->CommandBarName(), parent), m_bar(bar) {
    setObjectName(bar->CommandBarName());
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setMovable(bar->Protection != addin::CommandBarProtection::NoChangeDock);
    rebuild();
    connect(bar->Controls(), &addin::CommandBarControls::controlsChanged, this, &CommandBarToolBar::rebuild);
    connect(bar, &addin::CommandBar::changed, this, [this] { setVisible(m_bar && m_bar->Visible()); });
    connect(bar, &QObject::destroyed, this, &QObject::deleteLater);
}

void CommandBarToolBar::rebuild() {
    for (QAction *a : actions()) {
        removeAction(a);
        // Separators and the actions made below are parented to the toolbar and would pile up with
        // each rebuild if they were only removed.
        if (a->parent() == this)
            a->deleteLater();
    }
    if (!m_bar)
        return;
    for (addin::CommandBarControl *c : m_bar->Controls()->items()) {
        if (c->BeginGroup() && !actions().isEmpty())
            addSeparator();
        QAction *a = actionForControl(c, this);
        addAction(a);
        // The button exists only after addAction. A popup's action has no click of its own, so a
        // press opens the menu at once.
        if (a->menu())
            if (auto *button = qobject_cast<QToolButton *>(widgetForAction(a)))
                button->setPopupMode(QToolButton::InstantPopup);
    }
}

} // namespace mailhost
