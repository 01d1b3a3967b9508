/*
 * Models ribbon tabs, groups and controls as a chain of parents, which Index() and the error guard
 * rely on. A group makes its controls through add(), which lists them in call order, separators
 * included. click() brings a user action back to the add-in's OnClick under that guard.
 */
#include "addin/Ribbon.h"

namespace addin {

RibbonControl::RibbonControl(RibbonControlKind kind, QObject *owner) : Component(owner), m_kind(kind) {}

void RibbonControl::setCaption(const QString &v) {
    if (assign(m_caption, v))
        emit changed();
}
void RibbonControl::setDescription(const QString &v) {
    if (assign(m_description, v))
        emit changed();
}
void RibbonControl::setEnabled(bool v) {
    if (assign(m_enabled, v))
        emit changed();
}
void RibbonControl::setVisible(bool v) {
    if (assign(m_visible, v))
        emit changed();
}
void RibbonControl::setPressed(bool v) {
    if (assign(m_pressed, v))
        emit changed();
}
void RibbonControl::setSize(RibbonSize v) {
    if (assign(m_size, v))
        emit changed();
}
// Signals even for an unchanged icon, as QIcon offers no comparison for assign() to use.
void RibbonControl::setGlyph(const QIcon &v) {
    m_glyph = v;
    emit changed();
}

// Separators take up positions: in button, separator, button the last has index 2. Gives -1 when
// the parent is no RibbonGroup.
int RibbonControl::Index() const {
    auto *group = qobject_cast<RibbonGroup *>(parent());
    return group ? group->controls().indexOf(const_cast<RibbonControl *>(this)) : -1;
}

void RibbonControl::click() {
    if (!m_enabled || m_kind == RibbonControlKind::Separator)
        return;
    // setPressed() emits changed() before OnClick runs, so listeners hear of the flip first; a
    // toggle that was off passes true to the handler.
    if (m_kind == RibbonControlKind::ToggleButton)
        setPressed(!m_pressed);
    guarded([this] { OnClick(this, this, m_pressed); });
}

RibbonGroup::RibbonGroup(QObject *owner) : Component(owner) {}

void RibbonGroup::setCaption(const QString &v) {
    if (assign(m_caption, v))
        emit changed();
}

// changed() follows the append, so listeners already find the control in controls().
RibbonControl *RibbonGroup::add(RibbonControlKind kind, const QString &caption) {
    auto *c = new RibbonControl(kind, this);
    c->setCaption(caption);
    m_controls.append(c);
    emit changed();
    return c;
}

RibbonControl *RibbonGroup::AddButton(const QString &caption) {
    return add(RibbonControlKind::Button, caption);
}
RibbonControl *RibbonGroup::AddToggleButton(const QString &caption) {
    return add(RibbonControlKind::ToggleButton, caption);
}
RibbonControl *RibbonGroup::AddSeparator() { return add(RibbonControlKind::Separator, {}); }

RibbonControl *RibbonGroup::Controls(int index) const { return itemAtIndex(m_controls, index); }

RibbonTab::RibbonTab(QObject *owner) : Component(owner) {}

RibbonGroup *RibbonTab::AddGroup(const QString &caption) {
    auto *g = new RibbonGroup(this);
    g->setCaption(caption);
    m_groups.append(g);
    return g;
}

RibbonGroup *RibbonTab::Controls(int index) const { return itemAtIndex(m_groups, index); }

} // namespace addin
