/*
 * Turns add-in controls into Qt actions and keeps text, state and icon in step through the
 * control's changed signal, while a triggered action goes back as click(). Popups recurse:
 * actionForControl fills a menu with appendControls, which calls actionForControl for each child.
 * The toolbar uses the same actions and builds them anew when its collection of controls changes.
 */
#include "CommandBarView.h"

#include <QToolButton>

namespace mailhost {

namespace {

void sync(QAction *action, addin::CommandBarControl *c) {
    action->setText(c->Caption());
    action->setEnabled(c->Enabled());
    action->setVisible(c->Visible() && c->shownFor(addin::olMailItem));
    action->setIcon(c->Style() == addin::ControlStyle::Caption ? QIcon() : c->Glyph());
    // Without a tooltip the caption serves, less its mnemonic marks: "&Save" shows as "Save".
    action->setToolTip(c->TooltipText().isEmpty() ? QString(c->Caption()).remove('&') : c->TooltipText());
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
        // QAction::setMenu takes no ownership, so the menu is tied to the action's destruction
        // instead of to a parent.
        auto *menu = new QMenu;
        menu->setTitle(control->Caption());
        QObject::connect(action, &QObject::destroyed, menu, &QObject::deleteLater);
        auto fill = [menu, popup] {
            menu->clear();
            appendControls(menu, popup->Controls());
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
    for (addin::CommandBarControl *c : controls->items()) {
        // QMenu::isEmpty looks at visible actions, so no separator is added while everything
        // before it is hidden.
        if (c->BeginGroup() && !menu->isEmpty())
            menu->addSeparator();
        menu->addAction(actionForControl(c, menu));
    }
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
        // Separators and control actions are children of the toolbar and must go too, as
        // removeAction only takes them off.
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
        // The button exists only once the action is added. InstantPopup opens the menu on a plain
        // click.
        if (a->menu())
            if (auto *button = qobject_cast<QToolButton *>(widgetForAction(a)))
                button->setPopupMode(QToolButton::InstantPopup);
    }
}

} // namespace mailhost
