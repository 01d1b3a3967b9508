/*
 * Contains the exceptions of wizard handlers, delays closing while a long step runs, and builds
 * the widgets the pages share. runLong() raises m_running around the step; a close arriving
 * meanwhile reaches done(), which only stores its result for runLong() to carry out at the end.
 * The form helpers give each widget a parent, which owns it.
 */
#include "WizardDialog.h"

#include "FormComponent.h"
#include "TallowdeckModule.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <memory>
#include <utility>

namespace tallowdeck {

void TWizardDialog::guarded(const std::function<void()> &f) {
    if (CurrentModule) {
        CurrentModule->guard(f);
        return;
    }
    try {
        f();
    } catch (...) {
        ApplicationHandleException(std::current_exception());
    }
}

void TWizardDialog::done(int result) {
    if (m_running) {
        // A later request replaces an earlier one, so the last result counts.
        m_closeAfterRun = result;
        return;
    }
    QDialog::done(result);
}

void TWizardDialog::runLong(const std::function<void()> &run) {
    m_running = true;
    // Minus one means no close was asked for. Cancel stores 0 (Rejected), which passes the >= 0
    // test below.
    m_closeAfterRun = -1;
    // The close is carried out however the run ends; an error it raised is shown afterwards.
    const std::unique_ptr<TWizardDialog, void (*)(TWizardDialog *)> closeAfter(this, [](TWizardDialog *w) {
        // The deleter frees nothing; it only ends the run.
        w->m_running = false;
        if (w->m_closeAfterRun >= 0)
            w->QDialog::done(std::exchange(w->m_closeAfterRun, -1));
    });
    run();
}

namespace form {

const QString footerText = QStringLiteral("Brindlecove Production Company");

QLabel *label(const char *name, const QString &text, QWidget *parent) {
    auto *l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    return l;
}

QPushButton *button(const char *name, const QString &caption, QWidget *parent) {
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QLatin1String(name));
    // Buttons in a dialog are auto-default unless told otherwise.
    b->setAutoDefault(false);
    return b;
}

QWidget *page(QTabWidget *pages, const char *name, const QString &caption) {
    auto *w = new QWidget(pages);
    w->setObjectName(QLatin1String(name));
    pages->addTab(w, caption.isEmpty() ? QLatin1String(name) : caption);
    return w;
}

QHBoxLayout *footer(QVBoxLayout *layout, QWidget *parent, std::initializer_list<QPushButton *> buttons) {
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(footerText, parent));
    row->addStretch();
    for (QPushButton *b : buttons)
        row->addWidget(b);
    layout->addLayout(row);
    return row;
}

} // namespace form
} // namespace tallowdeck
