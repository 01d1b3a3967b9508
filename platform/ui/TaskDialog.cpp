/*
 * Builds modal dialogs out of Qt widgets and sends every request through one replaceable
 * presenter. `Execute`, `ShowMessage`, `InputBox` and `PrintSetup` hold no dialog code: each asks
 * `dialogPresenter()` for the presenter in force and forwards its arguments. That is the one set
 * by `setDialogPresenter`, or else a built-in one. The input box and print dialog live in the base
 * class, so a presenter that overrides only the two pure virtual methods still opens real windows
 * for them.
 */
#include "ui/TaskDialog.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace ui {

namespace {

// `tdiNone` would also get the information icon here, so the caller has to test for it first, as
// `showTaskDialog` does.
QStyle::StandardPixmap iconPixmap(int icon) {
    switch (icon) {
    case tdiWarning:
        return QStyle::SP_MessageBoxWarning;
    case tdiError:
        return QStyle::SP_MessageBoxCritical;
    case tdiQuestion:
        return QStyle::SP_MessageBoxQuestion;
    default:
        return QStyle::SP_MessageBoxInformation;
    }
}

class QtPresenter : public DialogPresenter {
public:
    // Blocks in `exec()` until the dialog closes. The dialog is on the stack and owns its widgets,
    // so they all go when this returns.
    int showTaskDialog(const TaskDialog &d, QWidget *parent) override {
        QDialog dialog(parent);
        dialog.setObjectName(QStringLiteral("TaskDialog"));
        dialog.setWindowTitle(d.Title);
        auto *column = new QVBoxLayout(&dialog);
        if (d.ShowHeader && !d.HeaderText.isEmpty()) {
            auto *header = new QLabel(d.HeaderText, &dialog);
            header->setObjectName(QStringLiteral("TaskDialogHeader"));
            header->setStyleSheet(
                QStringLiteral("background:#1f4e79;color:white;padding:8px;font-weight:bold"));
            column->addWidget(header);
        }
        auto *body = new QHBoxLayout;
        if (d.Icon != tdiNone) {
            auto *icon = new QLabel(&dialog);
            icon->setPixmap(dialog.style()->standardIcon(iconPixmap(d.Icon)).pixmap(32, 32));
            icon->setAlignment(Qt::AlignTop);
            body->addWidget(icon);
        }
        auto *texts = new QVBoxLayout;
        if (!d.Instruction.isEmpty()) {
            auto *instruction = new QLabel(d.Instruction, &dialog);
            QFont f = instruction->font();
            f.setBold(true);
            f.setPointSizeF(f.pointSizeF() * 1.2);
            instruction->setFont(f);
            texts->addWidget(instruction);
        }
        auto *content = new QLabel(d.Content, &dialog);
        content->setWordWrap(true);
        content->setTextInteractionFlags(Qt::TextSelectableByMouse);
        texts->addWidget(content);
        body->addLayout(texts, 1);
        column->addLayout(body);

        auto *box = new QDialogButtonBox(&dialog);
        // Closing by Esc or the title bar runs no button handler, so this start value is what
        // comes back then, even if no Cancel button was offered.
        int pressed = tdbCancel;
        const std::pair<int, QDialogButtonBox::StandardButton> kinds[] = {
            {tdbOK, QDialogButtonBox::Ok},
            {tdbYes, QDialogButtonBox::Yes},
            {tdbNo, QDialogButtonBox::No},
            {tdbCancel, QDialogButtonBox::Cancel},
            {tdbClose, QDialogButtonBox::Close}};
        // `Buttons` is a set of flags: `tdbYes | tdbNo` is 0x0C, which adds Yes and No, and
        // pressing No returns 0x08. The order on screen is the button box's choice, not that of
        // `kinds`.
        for (const auto &[flag, standard] : kinds)
            if (d.Buttons & flag) {
                QPushButton *b = box->addButton(standard);
                // `flag = flag` copies the value, as C++17 can't capture a structured binding by
                // name. The references stay valid because `exec()` returns before the locals go.
                QObject::connect(b, &QPushButton::clicked, &dialog, [&dialog, &pressed, flag = flag] {
                    pressed = flag;
                    dialog.accept();
                });
            }
        column->addWidget(box);
        if (d.ShowFooter && !d.Footer.isEmpty()) {
            auto *line = new QFrame(&dialog);
            line->setFrameShape(QFrame::HLine);
            column->addWidget(line);
            auto *footer = new QLabel(d.Footer, &dialog);
            footer->setObjectName(QStringLiteral("TaskDialogFooter"));
            footer->setWordWrap(true);
            column->addWidget(footer);
        }
        dialog.exec();
        return pressed;
    }

    void showMessage(const QString &text, const QString &caption, QWidget *parent) override {
        QMessageBox::information(parent, caption.isEmpty() ? QApplication::applicationName() : caption, text,
                                 QMessageBox::Ok);
    }
};

// Not owned: whoever installs a presenter must keep it alive until another one or nullptr is set.
DialogPresenter *g_presenter = nullptr;

} // namespace

DialogPresenter::~DialogPresenter() = default;

// `value` is written only on OK, so cancelling leaves the caller's text alone; an emptied field
// confirmed with OK gives true and an empty string.
bool DialogPresenter::inputBox(const QString &caption, const QString &prompt, QString &value,
                               QWidget *parent) {
    bool ok = false;
    const QString text = QInputDialog::getText(parent, caption, prompt, QLineEdit::Normal, value, &ok);
    if (ok)
        value = text;
    return ok;
}

void setDialogPresenter(DialogPresenter *presenter) { g_presenter = presenter; }

// The dialog works on the caller's printer, so the user's choices are in `printer` afterwards.
bool DialogPresenter::printSetup(QPrinter &printer, QWidget *parent) {
    QPrintDialog dialog(&printer, parent);
    return dialog.exec() == QDialog::Accepted;
}

bool PrintSetup(QPrinter &printer, QWidget *parent) { return dialogPresenter().printSetup(printer, parent); }

// Looked up anew for each request, so a change of presenter takes effect from the next call. The
// fallback is built on the first call and kept.
DialogPresenter &dialogPresenter() {
    static QtPresenter fallback;
    return g_presenter ? *g_presenter : fallback;
}

int TaskDialog::Execute(QWidget *parent) { return dialogPresenter().showTaskDialog(*this, parent); }

void ShowMessage(const QString &text, const QString &caption, QWidget *parent) {
    dialogPresenter().showMessage(text, caption, parent);
}

bool InputBox(const QString &caption, const QString &prompt, QString &value, QWidget *parent) {
    return dialogPresenter().inputBox(caption, prompt, value, parent);
}

} // namespace ui
