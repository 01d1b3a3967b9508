/*
 * Holds the model of the bars, popups and controls an add-in declares. Setters other than
 * setGlyph() emit changed() just when the value differs, and a collection emits controlsChanged()
 * once its list is up to date. A collection is the child of its bar or popup and the parent of its
 * controls, so guarded() can find the module by walking up from a clicked control.
 */
#include "addin/CommandBar.h"

namespace addin {

CommandBarControl::CommandBarControl(QObject *owner) : Component(owner) {}

void CommandBarControl::setCaption(const QString &v) {
    if (assign(m_caption, v))
        emit changed();
}
void CommandBarControl::setEnabled(bool v) {
    if (assign(m_enabled, v))
        emit changed();
}
void CommandBarControl::setVisible(bool v) {
    if (assign(m_visible, v))
        emit changed();
}
void CommandBarControl::setBeginGroup(bool v) {
    if (assign(m_beginGroup, v))
        emit changed();
}
void CommandBarControl::setTooltipText(const QString &v) {
    if (assign(m_tooltip, v))
        emit changed();
}
void CommandBarControl::setStyle(ControlStyle v) {
    if (assign(m_style, v))
        emit changed();
}
// QIcon has no equality test, so changed() goes out even for the same icon.
void CommandBarControl::setGlyph(const QIcon &v) {
    m_glyph = v;
    emit changed();
}

CommandBarControls *CommandBarControl::Owner() const { return qobject_cast<CommandBarControls *>(parent()); }

int CommandBarControl::Index() const {
    CommandBarControls *owner = Owner();
    return owner ? owner->items().indexOf(const_cast<CommandBarControl *>(this)) : -1;
}

void CommandBarControl::click() {
    if (!m_enabled)
        return;
    guarded([this] { OnClick(this); });
}

CommandBarControls::CommandBarControls(QObject *owner) : QObject(owner) {}

CommandBarControl *CommandBarControls::Item(int index) const { return itemAtIndex(m_items, index); }

// The caption is set and the control listed before controlsChanged() goes out, so a listener finds
// it complete.
CommandBarButton *CommandBarControls::AddButton(const QString &caption) {
    auto *b = new CommandBarButton(this);
    b->setCaption(caption);
    m_items.append(b);
    emit controlsChanged();
    return b;
}

CommandBarPopup *CommandBarControls::AddPopup(const QString &caption) {
    auto *p = new CommandBarPopup(this);
    p->setCaption(caption);
    m_items.append(p);
    emit controlsChanged();
    return p;
}

// Null, or a control of another collection, is ignored. Detaching makes Owner() null and Index()
// -1 at once, though the object lives on until the event loop deletes it.
void CommandBarControls::Remove(CommandBarControl *control) {
    if (!m_items.removeOne(control))
        return;
    // Later: the control may be the one whose click is running.
    control->setParent(nullptr);
    control->deleteLater();
    emit controlsChanged();
}

// Searches this collection alone, not the popups inside it; case matters and the first match wins.
CommandBarControl *CommandBarControls::FindByOfficeTag(const QString &tag) const {
    for (CommandBarControl *c : m_items)
        if (c->OfficeTag() == tag)
            return c;
    return nullptr;
}

CommandBarPopup::CommandBarPopup(QObject *owner)
    : CommandBarControl(owner), m_controls(new CommandBarControls(this)) {}

CommandBar::CommandBar(QObject *owner) : Component(owner), m_controls(new CommandBarControls(this)) {}

void CommandBar::setVisible(bool v) {
    if (assign(m_visible, v))
        emit changed();
}

void ContextMenu::fireBeforeAddControls() {
    guarded([this] { OnBeforeAddControls(this); });
}

} // namespace addin
