#pragma once
// Tools > Options: the application's own page and one page per add-in page that the
// add-ins add (created by ProgID, or given as a widget). OK and Apply apply the pages
// that report a change.

#include "PropertyPages.h"

#include <QDialog>
#include <QList>
#include <QPointer>

class QTabWidget;

namespace mailhost {

class HostApp;

class OptionsDialog : public QDialog {
    Q_OBJECT
public:
    OptionsDialog(HostApp &host, QWidget *parent);
    ~OptionsDialog() override;

    QTabWidget *tabs() const { return m_tabs; }
    // Applies every page that reports a change; false when one fails.
    bool applyPages();
    void accept() override;

private:
    HostApp &m_host;
    QTabWidget *m_tabs = nullptr;
    addin::PropertyPages m_pages;
    QList<std::pair<QPointer<QWidget>, addin::PropertyPage *>> m_pageControls;
};

} // namespace mailhost
