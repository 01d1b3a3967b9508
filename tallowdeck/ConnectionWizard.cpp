#include "ConnectionWizard.h"

#include "FormComponent.h"
#include "TallowdeckModule.h"
#include "db/MyConnection.h"
#include "ui/TaskDialog.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>

namespace tallowdeck {

namespace {

// Looked up on each use and null without a module, so callers test it first.
db::MyConnection *connection() { return CurrentModule ? CurrentModule->MyConnection1 : nullptr; }

} // namespace

TConnection::TConnection(QWidget *parent) : TWizardDialog(parent) {
    BeginFormData(this);
    buildForm();
    EndFormData(this);
    FormCreate();
}

TConnection::~TConnection() = default;

void TConnection::FormCreate() {
    db::setSqlWaitCursor(Qt::WaitCursor);
    pages->tabBar()->hide();
    pages->setCurrentWidget(sServer);
    showLocalPort();
    connect(sIP, &QLineEdit::textChanged, this, [this] { showLocalPort(); });
}

void TConnection::showLocalPort() {
    const QString server = sIP->text().trimmed();
    const int port = TallowdeckLocalPort();
    if (port > 0 &&
        (server.isEmpty() || server.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0))
        sPort->setText(QString::number(port));
}

// Shared by the user name, password and server fields. A user name alone is enough; without one,
// both password and server are needed.
void TConnection::sUserNameChange() {
    // Enables only: clearing the texts again leaves Continue as it is.
    if (!sUserName->text().isEmpty() || (!sPassword->text().isEmpty() && !sIP->text().isEmpty()))
        sContinue->setEnabled(true);
}

// Judges single keys only. Pasted text doesn't pass here, so sContinueClick still checks the port
// as a whole.
bool TConnection::sPortKeyPress(QChar key) {
    return key == QChar(8) || (key >= QLatin1Char('0') && key <= QLatin1Char('9'));
}

void TConnection::sContinueClick() {
    db::MyConnection *c = connection();
    if (!c)
        return;
    c->setUsername(sUserName->text());
    c->setPassword(sPassword->text());
    c->setServer(sIP->text());
    // "localhost" or no server: the local server's socket, as the server's own clients do.
    c->setSocket(TallowdeckLocalSocket());
    bool ok = false;
    const int port = sPort->text().toInt(&ok);
    // Thrown before Connect, so with an empty or non-numeric port no connection is tried, though
    // user, password, server and socket are already set.
    if (!ok)
        throw std::runtime_error(
            QStringLiteral("'%1' is not a valid integer value").arg(sPort->text()).toStdString());
    c->setPort(port);
    // The wizard may be gone by the connection's next error: that one is then silenced.
    c->OnError = [self = QPointer<TConnection>(this)](QObject *sender, const db::EMyError &error,
                                                      bool &fail) {
        if (self)
            self->ShowConnectionError(sender, error, fail);
        else
            fail = false;
    };
    c->Connect();
    // The error handler clears fail in both branches, so the outcome is read from the connection
    // itself.
    if (c->Connected()) {
        sContinue->setEnabled(false);
        QStringList names;
        c->GetDatabaseNames(names);
        sDatabaseList->clear();
        sDatabaseList->addItems(names);
        // Filling an empty combo box selects its first entry; -1 undoes that, so no database looks
        // chosen while Finish is still disabled.
        sDatabaseList->setCurrentIndex(-1);
        pages->setCurrentWidget(sDatabase);
    }
}

void TConnection::sDatabaseListSelect(int index) {
    db::MyConnection *c = connection();
    if (index < 0 || !c)
        return;
    c->setDatabase(sDatabaseList->itemText(index));
    sFinish->setEnabled(true);
}

void TConnection::databaseCancelClick() {
    if (db::MyConnection *c = connection())
        c->Disconnect();
    closeWith(Rejected);
}

void TConnection::ShowConnectionError(QObject *, const db::EMyError &error, bool &fail) {
    fail = false;
    errorDialog->Content = error.Message();
    errorDialog->Execute(this);
}

// Never refuses the close. It reads m_closeResult, so it has to run before closeEvent resets that
// field.
void TConnection::FormCloseQuery(bool &) {
    db::MyConnection *c = connection();
    if (m_closeResult != Accepted && c && c->Connected())
        c->Disconnect();
}

void TConnection::closeWith(int result) {
    // Stored first, because close() delivers the close event before it returns.
    m_closeResult = result;
    close();
}

void TConnection::closeEvent(QCloseEvent *event) {
    bool canClose = true;
    guarded([&] { FormCloseQuery(canClose); });
    const int result = m_closeResult;
    // Back to the default, so that closing by the title bar after a later showing counts as
    // Rejected.
    m_closeResult = Rejected;
    if (!canClose) {
        event->ignore();
        return;
    }
    event->accept();
    // Called on QDialog directly: accept() and reject() are overridden to call closeWith and would
    // start another close.
    QDialog::done(result);
}

bool TConnection::eventFilter(QObject *watched, QEvent *event) {
    if (watched == sPort && event->type() == QEvent::KeyPress) {
        // Typed characters only; keys without one (and control characters) pass.
        const QString text = static_cast<QKeyEvent *>(event)->text();
        // An "a" is dropped here, while Backspace yields a control character and passes without
        // reaching sPortKeyPress.
        if (!text.isEmpty() && text.at(0).isPrint() && !sPortKeyPress(text.at(0)))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace tallowdeck
