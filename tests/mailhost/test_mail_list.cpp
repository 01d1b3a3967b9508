// The explorer's item list follows its folder: mails moved in are inserted rows, deleted
// mails removed rows, and Delete of many mails is one operation that loses none.
#include "ExplorerWindow.h"
#include "HostApp.h"
#include "MailListModel.h"

#include "outlook/Application.h"
#include "outlook/Folder.h"
#include "outlook/MailItem.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

using namespace mailhost;

// Fills a temporary mail store with files, starts a HostApp on it, and watches the list model
// while mails are moved and deleted. init() and cleanup() give each test its own store and host,
// so the row counts start from 300 mails in the Inbox and 3 in Archive. The tests tell row-wise
// updates from full reloads by counting model signals, and the delete test finally reopens the
// store to compare the folders with what the window showed.
class TestMailList : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void movedMailsAreInsertedRows();
    void deletingManyMailsLosesNone();

private:
    // Writes Maildir files straight into cur, with the flags after ":2,"; "S" marks a mail as
    // seen, and an empty string leaves it unseen. A failing QVERIFY returns from this helper but
    // not from init().
    static void deliver(outlook::Folder *folder, int first, int count, const char *flags) {
        for (int i = first; i < first + count; ++i) {
            QFile f(folder->dirPath() +
                    QStringLiteral("/cur/%1.M%2P1Q1.list:2,%3").arg(1700000000 + i).arg(i).arg(flags));
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The minute runs from 10 to 59 and repeats: mail 0 gets 10:10, mail 49 gets 10:59 and
            // mail 50 gets 10:10 again. Equal times are thus normal here.
            f.write("Received: from mx by mail; Tue, 05 Mar 2024 10:" + QByteArray::number(10 + i % 50) +
                    ":00 +0100\nFrom: a@example.org\nSubject: Mail " + QByteArray::number(i) + "\n\nx\n");
        }
    }
    outlook::Folder *folder(int type) { return m_host->outlookApp()->session()->defaultFolder(type); }
    outlook::Folder *archive() {
        return folder(outlook::olFolderInbox)->folders()->find(QStringLiteral("Archive"));
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<HostApp> m_host;
    ExplorerWindow *m_window = nullptr;
    QStringList m_errors;
};

void TestMailList::init() {
    m_dir = std::make_unique<QTemporaryDir>(); // a new store for each test
    QVERIFY(m_dir->isValid());
    {
        // Lives in its own block, so it is gone before HostApp opens the same directory.
        outlook::Application app(m_dir->path());
        outlook::Folder *inbox = app.session()->defaultFolder(outlook::olFolderInbox);
        deliver(inbox, 0, 300, "S");
        deliver(inbox->folders()->add(QStringLiteral("Archive")), 1000, 3, "");
    }
    m_host = std::make_unique<HostApp>(m_dir->path());
    m_host->dialogs.error = [this](const QString &title, const QString &message) {
        m_errors << title + ": " + message;
    };
    m_window = m_host->start();
    QVERIFY(m_window);
}

void TestMailList::cleanup() {
    m_host->quit();
    // The host goes before the errors are checked, so that those reported while shutting down
    // count too. The next init() then replaces the directory with no host left on it.
    m_host.reset();
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join('\n')));
}

void TestMailList::movedMailsAreInsertedRows() {
    m_window->explorer()->setCurrentFolder(archive());
    MailListModel *model = m_window->listModel();
    QCOMPARE(model->rowCount(), 3);
    // Created after the folder switch, so whatever signals that switch caused are not counted.
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    // A snapshot: the indexes below keep meaning the same mails although the folder shrinks with
    // every move.
    const QList<outlook::MailItem *> mails = folder(outlook::olFolderInbox)->items()->list();
    for (int i = 0; i < 10; ++i) {
        // Takes mails 0, 29, 58 and so on up to 261, spread over the 300. Processing events after
        // each move gives ten separate insertions to count.
        mails[i * 29]->move(archive());
        QCoreApplication::processEvents();
    }
    QCOMPARE(inserted.size(), 10);
    QCOMPARE(resets.size(), 0);
    QCOMPARE(model->rowCount(), 13);
    QCOMPARE(m_window->statusItems()->text(), QStringLiteral("13 Items"));
    // Still sorted, newest first.
    QSortFilterProxyModel *sorted = m_window->sortModel();
    for (int r = 1; r < sorted->rowCount(); ++r) {
        // itemAt() takes a row of the source model, so the sorted row has to be mapped first.
        auto *a = model->itemAt(sorted->mapToSource(sorted->index(r - 1, 0)).row());
        auto *b = model->itemAt(sorted->mapToSource(sorted->index(r, 0)).row());
        QVERIFY(a && b);
        QVERIFY(a->receivedTime() >= b->receivedTime());
    }
    // A mail moved out is a removed row.
    QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
    // Row 0 of the source model, which need not be the top row on screen.
    model->itemAt(0)->move(folder(outlook::olFolderInbox));
    QTRY_COMPARE(model->rowCount(), 12);
    QCOMPARE(removed.size(), 1);
    QCOMPARE(resets.size(), 0);
}

void TestMailList::deletingManyMailsLosesNone() {
    MailListModel *model = m_window->listModel();
    QCOMPARE(model->rowCount(), 300);
    // Two rows first, then all the others.
    m_window->itemList()->selectionModel()->select(
        QItemSelection(m_window->sortModel()->index(0, 0), m_window->sortModel()->index(1, 0)),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_window->deleteSelected();
    QCoreApplication::processEvents();
    QCOMPARE(model->rowCount(), 298);
    m_window->itemList()->selectAll();
    m_window->deleteSelected();
    QCoreApplication::processEvents();
    QCOMPARE(model->rowCount(), 0);
    QCOMPARE(m_window->statusItems()->text(), QStringLiteral("0 Items"));
    // A second Application on the same directory checks the stored result independently of the
    // window's model: the 2 and the 298 deleted mails make 300.
    outlook::Application after(m_dir->path());
    QCOMPARE(after.session()->defaultFolder(outlook::olFolderInbox)->items()->count(), 0);
    QCOMPARE(after.session()->defaultFolder(outlook::olFolderDeletedItems)->items()->count(), 300);
}

QTEST_MAIN(TestMailList)
#include "test_mail_list.moc"
