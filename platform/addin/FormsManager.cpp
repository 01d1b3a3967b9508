/*
 * Keeps at most one pane per item and explorer window in step with the window's current folder.
 * applyToSite() looks for the live form, or creates it by class name on the first match, hands it
 * to the site and then fires OnCreate. Close(), disabling and siteClosed() all end in
 * removeInstance(), which detaches the form before its deletion. The instance list holds
 * QPointers, so a form destroyed elsewhere reads as null and is skipped.
 */
#include "addin/FormsManager.h"

#include "addin/AddinModule.h"

#include <QHash>

namespace addin {

ExplorerSite::~ExplorerSite() = default;

OlForm::OlForm(QWidget *parent) : QWidget(parent) {}

QObject *OlForm::ExplorerObj() const { return m_site ? m_site->explorerObject() : nullptr; }

void OlForm::Close() {
    if (m_item)
        m_item->removeInstance(this);
}

namespace {
// Keys are lower-cased on each access, which makes class names case-insensitive. The map is built
// on first use, so classes can register during static initialisation.
QHash<QString, FormCreator> &formClasses() {
    static QHash<QString, FormCreator> classes;
    return classes;
}
} // namespace

void RegisterFormClass(const QString &className, FormCreator creator) {
    formClasses().insert(className.toLower(), std::move(creator));
}

void UnregisterFormClass(const QString &className) { formClasses().remove(className.toLower()); }

OlForm *CreateFormByClassName(const QString &className) {
    auto it = formClasses().constFind(className.toLower());
    return it == formClasses().constEnd() ? nullptr : (*it)();
}

FormsManagerItem::FormsManagerItem(QObject *owner) : QObject(owner) {}

int FormsManagerItem::FormInstanceCount() const {
    int n = 0;
    for (const auto &f : m_instances)
        n += f ? 1 : 0;
    return n;
}

// Counts live forms only: with null, A, B in the list, index 1 gives B. A negative index matches
// nothing and throws.
OlForm *FormsManagerItem::FormInstances(int index) const {
    int n = 0;
    for (const auto &f : m_instances)
        if (f && n++ == index)
            return f;
    throw EListError(index);
}

OlForm *FormsManagerItem::instanceIn(ExplorerSite *site) const {
    for (const auto &f : m_instances)
        if (f && f->m_site == site)
            return f;
    return nullptr;
}

void FormsManagerItem::removeInstance(OlForm *form) {
    m_instances.removeAll(QPointer<OlForm>(form));
    if (form->m_site)
        form->m_site->removeSubpane(form);
    // Cleared so that a second Close() before the deferred deletion does not call removeSubpane()
    // again.
    form->m_site = nullptr;
    form->hide();
    // Later: the removal may come from a handler of the form itself.
    form->deleteLater();
}

void FormsManagerItem::ApplyTo(QObject *explorer) {
    auto *manager = qobject_cast<FormsManager *>(parent());
    AddinModule *module = manager ? manager->Module() : nullptr;
    HostServices *host = module ? module->Host() : nullptr;
    if (ExplorerSite *site = host ? host->explorerSite(explorer) : nullptr)
        applyToSite(site);
}

void FormsManagerItem::applyToSite(ExplorerSite *site) {
    OlForm *form = instanceIn(site);
    if (!Enabled) {
        if (form)
            removeInstance(form);
        return;
    }
    // The whole path must match: "personal folders\inbox" fits "Personal folders\Inbox" but not a
    // folder below it.
    const bool matches =
        !FolderName.isEmpty() && site->currentFolderPath().compare(FolderName, Qt::CaseInsensitive) == 0;
    if (form) {
        site->setSubpaneVisible(form, matches);
        return;
    }
    if (!matches)
        return;
    form = CreateFormByClassName(FormClassName);
    if (!form) {
        // Nothing is stored here, so the next matching apply tries again.
        handleApplicationError(FormClassName,
                               QStringLiteral("Form class \"%1\" is not registered.").arg(FormClassName));
        return;
    }
    // Links and list entry come before OnCreate, so its handler can use ExplorerObj() or call
    // Close().
    form->m_item = this;
    form->m_site = site;
    m_instances.append(form);
    site->addSubpane(form, *this);
    auto *manager = qobject_cast<FormsManager *>(parent());
    auto fire = [form] { form->OnCreate(form); };
    if (AddinModule *module = manager ? manager->Module() : nullptr)
        module->guard(fire);
    else
        fire();
}

// The site must still be alive, since removeInstance() calls it. Each pass takes a form off the
// list, which ends the loop.
void FormsManagerItem::siteClosed(ExplorerSite *site) {
    while (OlForm *form = instanceIn(site))
        removeInstance(form);
}

FormsManager::FormsManager(QObject *owner) : Component(owner) {}

FormsManagerItem *FormsManager::AddItem() {
    auto *item = new FormsManagerItem(this);
    m_items.append(item);
    return item;
}

FormsManagerItem *FormsManager::Items(int index) const { return itemAtIndex(m_items, index); }

void FormsManager::applyToSite(ExplorerSite *site) {
    for (FormsManagerItem *item : m_items)
        item->applyToSite(site);
}

void FormsManager::siteClosed(ExplorerSite *site) {
    for (FormsManagerItem *item : m_items)
        item->siteClosed(site);
}

} // namespace addin
