// The custom-variables window over table Variables of a real script database: rows typed
// through the grid's Insert button and keyboard, and rows that are alike edited and deleted
// one at a time.
#include "CustomVariables.h"
#include "ModuleFixture.h"
#include "ScriptCatalogue.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

using namespace quillmere;

namespace {

using Rows = QList<QPair<QString, QString>>;

// Each test gets its own temporary database file and connection. The table model and the window
// come into being only in open(), so a test can put rows into the file before they are first read.
class CustomVariables : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // QApplication keeps references to argc and argv for its whole life, so both need static
        // storage.
        static int argc = 1;
        static char name[] = "test_custom_variables";
        static char *argv[] = {name, nullptr};
        app = new QApplication(argc, argv);
        ui::setDialogPresenter(&presenter());
    }
    static void TearDownTestSuite() {
        ui::setDialogPresenter(nullptr);
        delete app;
    }
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        CreateScriptDatabase(tmp.filePath(QStringLiteral("PHPData.abs")));
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("vars"));
        db.setDatabaseName(tmp.filePath(QStringLiteral("PHPData.abs")));
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=0")); // a lock fails at once
        // SQLite takes the file name and the connect options when the connection opens, so both
        // are set before this call.
        ASSERT_TRUE(db.open());
        // The presenter is one static object for the whole suite; without clearing, a test would
        // see the messages of the one before it.
        presenter().messages.clear();
    }
    void TearDown() override {
        // The window was given a raw pointer to the table, and the table works on db, so they go
        // in that order. The member handle is then emptied, because Qt warns when a connection is
        // removed while a QSqlDatabase still refers to it.
        window.reset();
        table.reset();
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("vars"));
    }
    void open() {
        table = std::make_unique<TVariablesTable>(db);
        table->select();
        window = std::make_unique<quillmere::TPHPVariables>(table.get());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    // Finds a Navigator action by its caption and triggers it. QAction::trigger() does nothing on
    // a disabled action, so only an unknown caption fails here; callers check the effect
    // themselves.
    void click(const QString &caption) {
        for (QAction *a : window->Navigator->actions())
            if (a->text() == caption) {
                a->trigger();
                return;
            }
        FAIL() << "no button " << caption.toStdString();
    }
    // The open editor of the grid.
    QWidget *editor() const {
        QWidget *w = QApplication::focusWidget();
        // An editor is a focused widget inside the grid that is not the grid itself; with no such
        // widget the result is null.
        return w && window->cxGrid1->isAncestorOf(w) && w != window->cxGrid1 ? w : nullptr;
    }
    // Tab commits the text and moves on to the next field, so two calls in a row fill the name and
    // then the value of a row.
    void type(const QString &text) {
        QWidget *e = editor();
        ASSERT_TRUE(e) << "no editor for " << text.toStdString();
        QTest::keyClicks(e, text);
        QTest::keyClick(e, Qt::Key_Tab);
    }
    // Reads the file by SQL instead of asking the model, so it shows what was really saved.
    // Ordering by rowid keeps rows with equal contents in a fixed order.
    Rows stored() {
        Rows rows;
        QSqlQuery q(QStringLiteral("SELECT VariableName, VariableValue FROM Variables ORDER BY rowid"), db);
        while (q.next())
            rows.append({q.value(0).toString(), q.value(1).toString()});
        return rows;
    }
    // Writes behind the model's back: the grid shows these rows only after the next select() or
    // Refresh.
    void insert(const Rows &rows) {
        for (const auto &[name, value] : rows) {
            QSqlQuery q(db);
            q.prepare(QStringLiteral("INSERT INTO Variables VALUES (?, ?)"));
            q.addBindValue(name);
            q.addBindValue(value);
            ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
        }
    }
    static RecordingPresenter &presenter() {
        static RecordingPresenter p;
        return p;
    }

    static inline QApplication *app = nullptr;
    QTemporaryDir tmp;
    QSqlDatabase db;
    std::unique_ptr<TVariablesTable> table;
    std::unique_ptr<quillmere::TPHPVariables> window;
};

TEST_F(CustomVariables, InsertOnAnEmptyTableStoresWhatIsTyped) {
    open();
    click(QStringLiteral("Insert"));
    type(QStringLiteral("greeting"));
    // Tab leaves the value's multi-line editor for the next field.
    type(QStringLiteral("Good morning all"));
    EXPECT_EQ(stored(), (Rows{{"greeting", "Good morning all"}}));
    // A Tab swallowed by the multi-line editor would leave that editor focused and this cast
    // non-null.
    EXPECT_FALSE(qobject_cast<QPlainTextEdit *>(editor()));
    click(QStringLiteral("Insert"));
    type(QStringLiteral("second"));
    click(QStringLiteral("Insert")); // stores the named row and starts the next
    click(QStringLiteral("Cancel"));
    // "second" got no value. QString compares null and empty as equal, so this holds whether the
    // column has NULL or an empty text.
    EXPECT_EQ(stored(), (Rows{{"greeting", "Good morning all"}, {"second", ""}}));
    // Cancel has to take the unnamed third row out of the grid as well, not just keep it out of
    // the database.
    EXPECT_EQ(table->rowCount(), 2);
    EXPECT_TRUE(presenter().messages.isEmpty()) << presenter().messages.join('\n').toStdString();

    // A value typed before the name waits for it; Post without a name says so.
    click(QStringLiteral("Insert"));
    QTest::keyClick(editor(), Qt::Key_Tab);
    type(QStringLiteral("orphan"));
    click(QStringLiteral("Post"));
    // value(0) yields an empty string when nothing was reported, so a missing message fails the
    // comparison instead of reading past the list.
    EXPECT_EQ(presenter().messages.value(0),
              QStringLiteral("The new variable has no name: type its name first"));
    EXPECT_EQ(stored().size(), 2);
    // Rows 0 and 1 are stored, so row 2 is the pending one that still holds "orphan"; giving it a
    // name is what saves it.
    window->cxGrid1->setCurrentIndex(table->index(2, 0));
    window->cxGrid1->edit(window->cxGrid1->currentIndex());
    type(QStringLiteral("third"));
    EXPECT_EQ(stored().value(2), (QPair<QString, QString>{"third", "orphan"}));
}

TEST_F(CustomVariables, RowsThatAreAlikeAreEditedAndDeletedOneAtATime) {
    insert({{"x", "1"}, {"x", "1"}, {"y", "2"}});
    open();
    // Row 1 is the second of two equal rows. An update that matched by contents would change row 0
    // too.
    window->cxGrid1->setCurrentIndex(table->index(1, 1));
    click(QStringLiteral("Edit"));
    QWidget *e = editor();
    ASSERT_TRUE(e);
    // With everything selected the typed text replaces the old "1" instead of being added to it.
    static_cast<QPlainTextEdit *>(e)->selectAll();
    type(QStringLiteral("changed"));
    EXPECT_EQ(stored(), (Rows{{"x", "1"}, {"x", "changed"}, {"y", "2"}}));
    window->cxGrid1->setCurrentIndex(table->index(0, 0));
    click(QStringLiteral("Delete"));
    EXPECT_EQ(stored(), (Rows{{"x", "changed"}, {"y", "2"}}));

    insert({{"y", "2"}});
    click(QStringLiteral("Refresh"));
    // The table now holds x/changed, y/2 and y/2. Deleting row 2 must leave the equal row 1 in
    // place.
    ASSERT_EQ(table->rowCount(), 3);
    window->cxGrid1->setCurrentIndex(table->index(2, 0));
    click(QStringLiteral("Delete"));
    EXPECT_EQ(stored(), (Rows{{"x", "changed"}, {"y", "2"}}));
    EXPECT_EQ(table->rowCount(), 2);
}

// Another process holds the database: the edit and the delete say why, and the grid keeps
// showing what is stored.
TEST_F(CustomVariables, ALockedTableRefusesEditsAndKeepsTheRows) {
    insert({{"x", "1"}});
    open();
    QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
    {
        other.setDatabaseName(tmp.filePath(QStringLiteral("PHPData.abs")));
        ASSERT_TRUE(other.open());
        QSqlQuery hold(other);
        // The exclusive transaction starts after open() has loaded the row, so the grid has
        // something to show while the other connection blocks it.
        ASSERT_TRUE(hold.exec(QStringLiteral("BEGIN EXCLUSIVE")));
        window->cxGrid1->setCurrentIndex(table->index(0, 1));
        click(QStringLiteral("Edit"));
        static_cast<QPlainTextEdit *>(editor())->selectAll();
        type(QStringLiteral("2"));
        click(QStringLiteral("Delete"));
        // One message comes from the refused edit and one from the refused delete.
        ASSERT_EQ(presenter().messages.size(), 2);
        for (const QString &m : presenter().messages)
            EXPECT_TRUE(m.contains(QStringLiteral("locked"))) << m.toStdString();
        EXPECT_EQ(table->rowCount(), 1);
        EXPECT_EQ(table->index(0, 1).data().toString(), QStringLiteral("1"));
        // Ends the lock so that stored() can read again. The block around the query destroys it
        // before its connection is closed and removed.
        hold.exec(QStringLiteral("ROLLBACK"));
    }
    other.close();
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("other"));
    EXPECT_EQ(stored(), (Rows{{"x", "1"}}));
}

} // namespace
