#pragma once
// What the three wizards share: the dialog base whose guarded() runs every handler so that
// nothing it raises reaches the event loop, and the pieces their forms are built from.

#include <QDialog>

#include <functional>
#include <initializer_list>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QTabWidget;
class QVBoxLayout;

namespace tallowdeck {

class TWizardDialog : public QDialog {
    Q_OBJECT
public:
    using QDialog::QDialog;

    // Runs a handler; whatever escapes it goes to the add-in's error handling (the live
    // module's, else the application's).
    static void guarded(const std::function<void()> &f);

    // A close asked for while a long run goes on (Cancel, Finish, Escape, the close box) does
    // not stop the run: the wizard stays, and closes with that result once the run returns.
    void done(int result) override;

protected:
    // Runs a long step (an upload, a download) that pumps events, under the rule of done().
    void runLong(const std::function<void()> &run);
    bool running() const { return m_running; }

private:
    bool m_running = false;
    int m_closeAfterRun = -1;
};

namespace form {

// The line at the foot of every page.
extern const QString footerText;

QLabel *label(const char *name, const QString &text, QWidget *parent);
// A page button; Enter presses none of them, only clicks move the wizard on.
QPushButton *button(const char *name, const QString &caption, QWidget *parent);
// A page of the wizard's page control (whose tabs are hidden); the caption defaults to the name.
QWidget *page(QTabWidget *pages, const char *name, const QString &caption = {});
// The row at the foot of a page: the footer text on the left, `buttons` on the right; more
// buttons can be added to the returned row.
QHBoxLayout *footer(QVBoxLayout *layout, QWidget *parent, std::initializer_list<QPushButton *> buttons = {});

} // namespace form
} // namespace tallowdeck
