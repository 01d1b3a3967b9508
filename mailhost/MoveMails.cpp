#include "MoveMails.h"

#include "HostApp.h"

#include <QElapsedTimer>
#include <QProgressDialog>

namespace mailhost {

int moveMails(HostApp &host, QWidget *parent, const QList<outlook::MailItem *> &items,
              outlook::Folder *target, const QString &title) {
    if (items.isEmpty())
        return 0;
    QProgressDialog progress(target ? QObject::tr("Moving %1 mails...").arg(items.size())
                                    : QObject::tr("Deleting %1 mails...").arg(items.size()),
                             QObject::tr("Cancel"), 0, int(items.size()), parent);
    progress.setWindowTitle(title);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(500);
    progress.setAutoReset(false);
    QElapsedTimer shown;
    shown.start();
    int done = 0;
    try {
        done = outlook::moveItems(items, target, [&](int n, int total) {
            // The dialog (and the windows behind it) are drawn a few times a second: each
            // turn of the event loop brings the lists up to date.
            if (n == total || shown.elapsed() >= 50) {
                progress.setValue(n);
                shown.restart();
            }
            return !progress.wasCanceled();
        });
    } catch (const std::exception &e) {
        host.reportError(title, QString::fromUtf8(e.what()));
    }
    return done;
}

} // namespace mailhost
