/*
 * Builds a tabbed dialog from one fixed page and the pages the add-ins contribute, and writes
 * changes back on request. The constructor collects the add-in pages once, turns each into a
 * widget and keeps it together with its PropertyPage interface. OK and Apply both run applyPages.
 * A page that cannot be made is reported to the host and left out, and the others still appear.
 */
#include "OptionsDialog.h"

#include "HostApp.h"

#include "addin/ClassRegistry.h"
#include "outlook/Application.h"
#include "outlook/OlTypes.h"
#include "outlook/StoreIdentity.h"
#include "registry/Registry.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace mailhost {

OptionsDialog::OptionsDialog(HostApp &host, QWidget *parent) : QDialog(parent), m_host(host) {
    setObjectName(QStringLiteral("OptionsDialog"));
    setWindowTitle(tr("Options"));
    auto *column = new QVBoxLayout(this);
    m_tabs = new QTabWidget(this);
    column->addWidget(m_tabs);

    auto *general = new QWidget(m_tabs);
    general->setObjectName(QStringLiteral("GeneralPage"));
    auto *form = new QFormLayout(general);
    const outlook::StoreIdentity me = outlook::storeIdentity();
    // Text given to the constructor does not count as modified, so applyPages stores the identity
    // only after the user has edited a field.
    m_name = new QLineEdit(me.name, general);
    m_name->setObjectName(QStringLiteral("IdentityName"));
    form->addRow(tr("Your name:"), m_name);
    m_address = new QLineEdit(me.address, general);
    m_address->setObjectName(QStringLiteral("IdentityAddress"));
    form->addRow(tr("Mail address:"), m_address);
    auto *store = new QLabel(host.outlookApp()->storeRoot(), general);
    store->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(tr("Mail folders:"), store);
    auto *settings = new QLabel(registry::RegHiveDirectory(), general);
    settings->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(tr("Settings:"), settings);
    m_tabs->addTab(general, tr("Mail Setup"));

    host.addins()->collectOptionsPages(m_pages);
    for (const addin::PropertyPages::Entry &e : m_pages.entries()) {
        QObject *object = e.object;
        // Stays empty when the object was made but is no widget; the report below then uses its
        // own text instead.
        QString error;
        if (!object)
            object = addin::createObject(e.progId, &error);
        auto *widget = qobject_cast<QWidget *>(object);
        if (!widget) {
            // Only an object created here is deleted. One that came with the entry is left alone.
            if (object && object != e.object)
                delete object;
            host.reportError(
                e.title, error.isEmpty() ? tr("The page \"%1\" is not a page control.").arg(e.title) : error);
            continue;
        }
        // Null for a widget that does not implement PropertyPage: it still gets its tab, but
        // applyPages passes over it.
        auto *page = dynamic_cast<addin::PropertyPage *>(widget);
        if (page) {
            QString helpFile;
            int helpContext = 0;
            page->GetPageInfo(helpFile, helpContext);
        }
        m_tabs->addTab(widget, e.title);
        m_pageControls.append({widget, page});
    }

    auto *buttons =
        new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &OptionsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(buttons->button(QDialogButtonBox::Apply), &QPushButton::clicked, this,
            &OptionsDialog::applyPages);
    column->addWidget(buttons);
    resize(520, 560);
}

// The page controls go with the dialog (the tab widget owns them).
OptionsDialog::~OptionsDialog() = default;

// A failure does not stop the run: the remaining pages are still applied, and the result is false
// if at least one failed.
bool OptionsDialog::applyPages() {
    bool ok = true;
    if (m_name->isModified() || m_address->isModified()) {
        try {
            outlook::setStoreIdentity({m_name->text(), m_address->text()});
            // Cleared only after the store succeeded, so a refused identity is tried again at the
            // next OK or Apply.
            m_name->setModified(false);
            m_address->setModified(false);
        } catch (const outlook::EOutlookError &e) {
            m_host.reportError(m_tabs->tabText(0), e.message());
            m_tabs->setCurrentIndex(0);
            m_address->setFocus();
            ok = false;
        }
    }
    for (const auto &[widget, page] : m_pageControls) {
        // The page pointer is a raw one into the same object as the widget. The guarded widget
        // pointer turns null when that object is destroyed, so it must be tested first.
        if (!widget || !page || !page->Dirty())
            continue;
        HRESULT hr = page->Apply();
        if (FAILED(hr)) {
            ok = false;
            // The tab is looked up by widget, because the positions differ: tab 0 is the dialog's
            // own page. The cast keeps the code at eight hex digits, such as 80004005 for E_FAIL.
            m_host.reportError(m_tabs->tabText(m_tabs->indexOf(widget)),
                               tr("The page could not store its settings (error 0x%1).")
                                   .arg(static_cast<uint32_t>(hr), 8, 16, QChar('0')));
        }
    }
    return ok;
}

// After a failure the dialog stays open with the user's input, so it can be corrected.
void OptionsDialog::accept() {
    if (applyPages())
        QDialog::accept();
}

} // namespace mailhost
