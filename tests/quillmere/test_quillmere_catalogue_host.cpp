// The Quillmere library in mailhost on the offscreen platform with the real PHP runtime: the
// registration creates the script database in the AppPath folder, the catalogue's scripts
// get run buttons in the item context menu, and a button runs its script over the
// selected mails with the custom variables first.
#include "QuillmereHost.h"

#include "ExplorerWindow.h"
#include "HostApp.h"

#include <QFile>
#include <QMenu>
#include <QSortFilterProxyModel>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QTreeView>

using namespace mailhost;

class TestQuillmereCatalogueHost : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void runButtonRunsTheScriptOverTheSelection();

private:
    QString path(const QString &name) const { return m_tmp.filePath(name); }

    QTemporaryDir m_tmp;
    std::unique_ptr<HostApp> m_host;
    ExplorerWindow *m_window = nullptr;
    QStringList m_errors;
    RecordingPresenter m_dialogs;
};

void TestQuillmereCatalogueHost::initTestCase() {
    QVERIFY(m_tmp.isValid());
    QVERIFY(registerQuillmere({{QStringLiteral("AppPath"), path(QStringLiteral("app"))}}));
    // Registering with AppPath set installs the database there.
    InprocLibrary *lib = addin::loadServerLibrary(QStringLiteral(QUILLMERE_PATH), nullptr);
    QVERIFY(lib && lib->registerServer() == S_OK);
    const QString dbFile = path(QStringLiteral("app/PHPData.abs"));
    QVERIFY(QFile::exists(dbFile));
    // Its table Variables holds the users' secrets: the file is theirs alone.
    QCOMPARE(QFile::permissions(dbFile) & ~(QFile::ReadUser | QFile::WriteUser),
             QFile::ReadOwner | QFile::WriteOwner);

    QFile script(path(QStringLiteral("greet.php")));
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("<?php file_put_contents($outfile, \"$greeting:$ou_var_MailSubject\\n\", FILE_APPEND);");
    script.close();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("seed"));
        db.setDatabaseName(dbFile);
        QVERIFY(db.open());
        QSqlQuery q(db);
        q.prepare(
            QStringLiteral("INSERT INTO Scripts (ID, PHPFile, ScriptType, ScriptName) VALUES (?,?,?,?)"));
        for (const QString &v : {QStringLiteral("1"), script.fileName(), QStringLiteral("ECustomEvent"),
                                 QStringLiteral("Greet")})
            q.addBindValue(v);
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        for (const auto &[name, value] :
             {std::pair{QStringLiteral("greeting"), QStringLiteral("Hi")},
              std::pair{QStringLiteral("ou_var_MailSubject"), QStringLiteral("x")},
              std::pair{QStringLiteral("outfile"), path(QStringLiteral("out"))}}) {
            q.prepare(QStringLiteral("INSERT INTO Variables VALUES (?,?)"));
            q.addBindValue(name);
            q.addBindValue(value);
            QVERIFY(q.exec());
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("seed"));

    ui::setDialogPresenter(&m_dialogs);
    m_window = startQuillmereHost(m_host, &m_errors);
    QVERIFY(m_window);
}

void TestQuillmereCatalogueHost::cleanupTestCase() {
    m_host->quit();
    m_host.reset();
    ui::setDialogPresenter(nullptr);
}

void TestQuillmereCatalogueHost::runButtonRunsTheScriptOverTheSelection() {
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join('\n')));
    QVERIFY2(m_dialogs.taskDialogFields.isEmpty(), qPrintable(m_dialogs.taskDialogFields.value(0).join('|')));
    QItemSelectionModel *sel = m_window->itemList()->selectionModel();
    sel->clearSelection();
    for (int row : {0, 1})
        sel->select(m_window->sortModel()->index(row, 0),
                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QStringList expected;
    for (QObject *item : m_window->explorer()->selection()->items())
        expected << QStringLiteral("Hi:") + outlook::asMailItem(item)->subject();
    QCOMPARE(expected.size(), 2);

    // The hidden command-bar popup holds the script's second button.
    auto *bar = m_window->findChild<QToolBar *>(QStringLiteral("Custom 1"));
    QAction *scripts = findAction(bar->actions(), QStringLiteral("MY PHP Scripts"));
    QVERIFY(scripts && scripts->menu());
    QVERIFY(findAction(scripts->menu()->actions(), QStringLiteral("Greet")));

    std::unique_ptr<QMenu> menu(m_window->createItemContextMenu());
    QAction *executes = findAction(menu->actions(), QStringLiteral("Quillmere Executes"));
    QVERIFY(executes && executes->menu() && executes->isEnabled());
    QAction *greet = findAction(executes->menu()->actions(), QStringLiteral("Greet"));
    QVERIFY(greet && greet->isEnabled());
    QVERIFY(!greet->icon().isNull());
    greet->trigger();
    QVERIFY2(m_dialogs.taskDialogFields.isEmpty(), qPrintable(m_dialogs.taskDialogFields.value(0).join('|')));
    QFile out(path(QStringLiteral("out")));
    QVERIFY(out.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(out.readAll()), expected.join('\n') + '\n');
}

QTEST_MAIN(TestQuillmereCatalogueHost)
#include "test_quillmere_catalogue_host.moc"
