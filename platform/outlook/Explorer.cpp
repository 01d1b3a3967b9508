/*
 * Keeps the state behind a folder view and a one-item window and turns changes of it into signals.
 * A folder switch first asks through BeforeFolderSwitch, then empties the selection and announces
 * both changes. An inspector goes between shown and not shown: display opens it, close asks the
 * host through the application's closeRequested, and closed ends it. Folders and items are held
 * through QPointer, so one that is destroyed reads as null instead of dangling.
 */
#include "Explorer.h"

#include "Application.h"
#include "Folder.h"
#include "MailItem.h"
#include "OlTypes.h"

namespace outlook {

// ---------------------------------------------------------------- Selection

int Selection::count() const { return int(m_items.size()); }

QObject *Selection::at(int index) const {
    if (index < 1 || index > m_items.size())
        throw EOutlookError(QStringLiteral("The index %1 is out of range.").arg(index));
    // The guarded pointer turns null when its item is destroyed, but the entry stays: count still
    // includes it and the items after it keep their positions.
    QObject *o = m_items[index - 1];
    if (!o)
        throw EOutlookError(QStringLiteral("The item has been moved or deleted."));
    return o;
}

QObject *Selection::Item(const QVariant &index) {
    bool ok = false;
    const int i = index.toInt(&ok);
    if (!ok)
        throw EOutlookError(QStringLiteral("The index %1 is not a number.").arg(index.toString()));
    return at(i);
}

// Leaves out destroyed items, so the result can be shorter than count() and its indexes need not
// match at().
QList<QObject *> Selection::items() const {
    QList<QObject *> out;
    for (const auto &p : m_items)
        if (p)
            out.append(p);
    return out;
}

// ---------------------------------------------------------------- Explorer

Explorer::Explorer(Application *app, Folder *folder)
    : QObject(app), m_app(app), m_folder(folder), m_selection(new outlook::Selection(this)) {}

QObject *Explorer::currentFolderObject() const { return m_folder; }

void Explorer::setCurrentFolderObject(QObject *folder) {
    auto *f = qobject_cast<Folder *>(folder);
    if (!f)
        throw EOutlookError(QStringLiteral("The current folder must be a folder."));
    setCurrentFolder(f);
}

QString Explorer::caption() const { return m_folder ? m_folder->name() : QString(); }

void Explorer::setCurrentFolder(Folder *folder) {
    if (folder == m_folder)
        return;
    // A directly connected slot can set this before emit returns. Nothing has changed yet at that
    // point, so a refusal needs no undoing.
    bool cancel = false;
    emit BeforeFolderSwitch(folder, &cancel);
    if (cancel)
        return;
    m_folder = folder;
    // Emptied before either signal, so a slot that reads the selection finds no items of the
    // folder just left.
    m_selection->m_items.clear();
    emit FolderSwitch();
    emit SelectionChange();
}

void Explorer::setSelection(const QList<QObject *> &items) {
    m_selection->m_items.clear();
    for (QObject *o : items)
        m_selection->m_items.append(o);
    emit SelectionChange();
}

void Explorer::setSelection(const QList<MailItem *> &items) {
    QList<QObject *> objects;
    for (MailItem *m : items)
        objects.append(m);
    setSelection(objects);
}

void Explorer::activate() { m_app->setActiveExplorer(this); }

void Explorer::close() {
    emit Close();
    // An explorer that is not the active one closes without disturbing the active one.
    if (m_app->activeExplorer() == this)
        m_app->setActiveExplorer(nullptr);
}

// ---------------------------------------------------------------- Inspector

Inspector::Inspector(Application *app, MailItem *item) : QObject(item), m_app(app), m_item(item) {}

QObject *Inspector::currentItemObject() const { return m_item; }

QString Inspector::caption() const { return m_item && !m_item->isGone() ? m_item->subject() : QString(); }

void Inspector::display(bool modal) {
    // Noted before m_shown is set, so that showing an open inspector again fires Activate but not
    // NewInspector.
    const bool opening = !m_shown;
    m_app->setActiveInspector(this);
    m_shown = true;
    if (opening)
        emit m_app->NewInspector(this);
    emit Activate();
    emit m_app->displayRequested(this, modal);
}

void Inspector::close(int saveMode) {
    if (!m_shown)
        return;
    // A host that sets handled takes over the closing, and closed() is then left to it; with no
    // such host the inspector is closed here at once.
    bool handled = false;
    emit m_app->closeRequested(this, saveMode, &handled);
    if (!handled)
        closed();
}

void Inspector::closed() {
    if (!m_shown)
        return;
    // Cleared before Close is emitted, so a slot that calls close() or closed() again returns at
    // once and Close is not repeated.
    m_shown = false;
    emit Close();
    if (m_app->activeInspector() == this)
        m_app->setActiveInspector(nullptr);
}

} // namespace outlook
