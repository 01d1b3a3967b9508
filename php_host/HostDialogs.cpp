/*
 * Shows message and input dialogs through the installed implementation, or the Qt one when none is
 * installed. HostDialogs looks the pointer up afresh on each call, so a replacement takes effect
 * with the next dialog. The Qt dialogs run on the GUI thread while the calling thread waits, which
 * keeps the locals captured by reference valid.
 */
#include "HostDialogs.h"

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QThread>

#include <atomic>
#include <cstdio>

namespace {

template <typename F> void onGuiThread(F &&f) {
    // A blocking queued call from the GUI thread to itself would deadlock, so there the function
    // runs directly.
    if (QThread::currentThread() == qApp->thread())
        f();
    else
        QMetaObject::invokeMethod(qApp, std::forward<F>(f), Qt::BlockingQueuedConnection);
}

class QtDialogs : public IHostDialogs {
public:
    void ShowMessage(const QString &text, const QString &caption) override {
        if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(caption), qPrintable(text));
            return;
        }
        onGuiThread([&] { QMessageBox::information(nullptr, caption, text, QMessageBox::Ok); });
    }
    bool InputBox(const QString &caption, const QString &prompt, QString &value) override {
        if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
            return false;
        bool ok = false;
        QString text;
        onGuiThread(
            [&] { text = QInputDialog::getText(nullptr, caption, prompt, QLineEdit::Normal, value, &ok); });
        if (ok)
            value = text;
        return ok;
    }
};

QtDialogs g_qtDialogs;
std::atomic<IHostDialogs *> g_dialogs{nullptr};

} // namespace

IHostDialogs &HostDialogs() {
    IHostDialogs *d = g_dialogs.load();
    return d ? *d : g_qtDialogs;
}

void SetHostDialogs(IHostDialogs *dialogs) { g_dialogs.store(dialogs); }
