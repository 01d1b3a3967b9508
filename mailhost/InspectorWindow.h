#pragma once
// A window on one mail. A mail being written (a new one, a draft) opens as a form: To, CC,
// Subject and the body (plain or rich text), with the compose ribbon carrying the add-ins'
// groups. A received or sent mail opens read-only, as the reading pane shows it, with the
// read ribbon (Reply, Reply to All, Forward).

#include "outlook/Explorer.h"
#include "outlook/Folder.h"
#include "outlook/MailItem.h"

#include <QMainWindow>
#include <QPointer>

class QLineEdit;
class QTextEdit;

namespace outlook {
class HtmlDocument;
}

namespace mailhost {

class HostApp;
class AttachmentList;
class MessageView;
class RibbonBar;

class InspectorWindow : public QMainWindow {
    Q_OBJECT
public:
    InspectorWindow(HostApp &host, outlook::Inspector *inspector);
    ~InspectorWindow() override;

    outlook::Inspector *inspector() const { return m_inspector; }
    outlook::MailItem *item() const;
    RibbonBar *ribbon() const { return m_ribbon; }
    bool isReadOnly() const { return m_view != nullptr; }
    // Read-only: the view of the mail; the fields below are nullptr.
    MessageView *messageView() const { return m_view; }
    QLineEdit *toField() const { return m_to; }
    QLineEdit *ccField() const { return m_cc; }
    QLineEdit *subjectField() const { return m_subject; }
    QTextEdit *bodyField() const { return m_body; }
    // The attachments the mail carries (a forward's); hidden while there are none.
    AttachmentList *attachmentList() const { return m_attachments; }
    // A plain body longer than this (in characters) is wrapped anywhere.
    static constexpr qsizetype LongPlainBody = 256 * 1024;

    // Item -> fields, and back (only what the user changed).
    void loadFromItem();
    void storeToItem();
    bool hasUnsavedEdits() const;
    void send();
    void save();
    // Closes the window without asking about unsaved edits (they are dropped).
    void closeDiscarding();

signals:
    void closed();

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void buildForm(QWidget *central);
    void buildRibbon();
    void buildReadRibbon();
    void respond(int kind);
    HostApp &m_host;
    QPointer<outlook::Inspector> m_inspector;
    RibbonBar *m_ribbon = nullptr;
    MessageView *m_view = nullptr;
    QLineEdit *m_to = nullptr;
    QLineEdit *m_cc = nullptr;
    QLineEdit *m_subject = nullptr;
    QTextEdit *m_body = nullptr;
    AttachmentList *m_attachments = nullptr;
    outlook::HtmlDocument *m_document = nullptr;
    int m_loadedFormat = 0;
    bool m_loading = false;
    bool m_bodyEdited = false;
    bool m_closing = false;
};

} // namespace mailhost
