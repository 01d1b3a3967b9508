#pragma once
// Tools > Options: the application's own page (the user's name and address as sender,
// where the mail folders and settings are) and one page per add-in page that the add-ins add
// (created by ProgID, or given as a widget). OK and Apply apply the pages that report a
// change.

#include "addin/PropertyPages.h"

#include <QDialog>
#include <QList>
#include <QPointer>

class QLineEdit;
class QTabWidget;

namespace mailhost {

class HostApp;

class OptionsDialog : public QDialog {
    Q_OBJECT
public:
    OptionsDialog(HostApp &host, QWidget *parent);
    ~OptionsDialog() override;

    QTabWidget *tabs() const { return m_tabs; }
    // The sender of sent mail.
    QLineEdit *nameField() const { return m_name; }
    QLineEdit *addressField() const { return m_address; }
    // Applies every page that reports a change; false when one fails.
    bool applyPages();
    void accept() override;

private:
    HostApp &m_host;
    QTabWidget *m_tabs = nullptr;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_address = nullptr;
    addin::PropertyPages m_pages;
    QList<std::pair<QPointer<QWidget>, addin::PropertyPage *>> m_pageControls;
};

} // namespace mailhost
