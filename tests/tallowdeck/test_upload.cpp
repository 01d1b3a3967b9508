// The upload wizard of the database add-in, run from its "MySQL Upload" button in mailhost
// on the offscreen platform, against a private MariaDB server: the mapping grid and its
// mapping files, the rows the upload stores (the whole message in a long blob that reads
// back as the same mail), the stop at the first failing mail and the move of the uploaded
// mails to Deleted Items.
#include "ExplorerWindow.h"
#include "HostApp.h"
#include "QueuedFileChooser.h"
#include "RecordingPresenter.h"
#include "TallowdeckHost.h"

#include "MariaDbServer.h"
#include "addin/AddinServer.h"
#include "addin/ClassRegistry.h"
#include "com/OleDate.h"
#include "db/MyConnection.h"
#include "registry/Registry.h"
#include "ui/FileDialogs.h"
#include "ui/TaskDialog.h"

#include "outlook/Application.h"
#include "outlook/Explorer.h"
#include "outlook/Folder.h"
#include "outlook/MailItem.h"
#include "outlook/StoreLocation.h"
#include "outlook/UserProperties.h"
#include "redemption/RDOSession.h"

#include <QApplication>
#include <QCheckBox>
#include <QAbstractItemView>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

#include <sys/resource.h>

using namespace mailhost;

namespace {

// Aborts the whole run with qFatal when the file is missing: the function returns a value, and the
// QVERIFY macros, which contain a bare return, compile in void functions only.
QByteArray fixture(const QString &name) {
    QFile f(qEnvironmentVariable("PROJECT_SOURCE_DIR") + "/tests/fixtures/mail/" + name);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("no fixture %s", qPrintable(name));
    return f.readAll();
}

QByteArray plainMail(const QString &sender, const QString &subject) {
    return QStringLiteral("From: %1 <%2@example.org>\r\nTo: desk@example.org\r\nSubject: %3\r\n"
                          "Date: Mon, 04 Mar 2024 00:00:00 +0000\r\nMessage-ID: <%2.%3@example.org>\r\n"
                          "\r\nLine one\nLine two\n")
        .arg(sender, sender.toLower().remove(' '), subject)
        .toUtf8();
}

// The wizard's controls, by name.
struct Wizard {
    // Keeps a plain pointer to the dialog and does not own it, so a Wizard is of use only while
    // runWizard's steps run.
    explicit Wizard(QDialog *f) : form(f) {}
    // Searches by object name and type through all levels of the form. A name that is absent, or
    // that belongs to a control of another class, ends the run, so callers use the result without
    // a null check.
    template <class T> T *get(const char *name) const {
        T *w = form->findChild<T *>(QLatin1String(name));
        if (!w)
            qFatal("no control %s", name);
        return w;
    }
    QString text(const char *label) const { return get<QLabel>(label)->text(); }
    // Gives the object name of the current tab page, so the tests check where a click led without
    // depending on tab titles or positions.
    QString page() const { return get<QTabWidget>("sPageControl1")->currentWidget()->objectName(); }
    // The key of a row is the tool tip of its first column, not the text shown there. The
    // comparison respects case, so "senton" and "SentOn" are two rows. The iterator also visits
    // rows inside collapsed categories, so nothing has to be expanded first.
    QTreeWidgetItem *row(const QString &key) const {
        for (QTreeWidgetItemIterator it(get<QTreeWidget>("IXD")); *it; ++it)
            if ((*it)->toolTip(0) == key)
                return *it;
        qFatal("no row %s", qPrintable(key));
    }
    // Writes the value cell directly, without opening its editor. The grid's rules still run on
    // the change, as gridKeepsOneColumnPerRow shows when another row loses the same column. An
    // empty column clears the mapping.
    void map(const QString &key, const QString &column) const { row(key)->setText(1, column); }
    QString mapped(const QString &key) const { return row(key)->text(1); }
    // A failed check leaves this helper but not the steps that called it: the test is marked as
    // failed and the next step still runs.
    void chooseTable(const QString &table) const {
        QVERIFY2(chooseEntry(get<QComboBox>("sTableList"), table), qPrintable(table));
    }
    void chooseBlob(const QString &column) const {
        // The list takes the columns when it drops down.
        auto *blob = get<QComboBox>("sComboBox1");
        blob->showPopup();
        blob->hidePopup();
        QVERIFY2(chooseEntry(blob, column), qPrintable(column));
    }
    // Qt ignores click() on a disabled button, so a step that comes too early does nothing here
    // and shows up in the next check of the page or label.
    void click(const char *name) const { get<QPushButton>(name)->click(); }
    QDialog *form;
};

} // namespace

// Qt Test runs the private slots in the order of their declaration, on one host, one server and
// one database. Rows, delivered mails and recorded dialogs therefore outlive a test: a test that
// counts rows deletes the old ones first, and one that provokes messages or host errors clears
// them before the next test looks for none.
class TestUpload : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void uploadsTheMappedValuesAndTheWholeMessage();
    void gridKeepsOneColumnPerRow();
    void mappingFilesSaveAndLoad();
    void failingMailStopsTheRun();
    void rowsWithoutMappedValues();
    void valuesGoInAsTheirColumnsStoreThem();
    void mappedRowsClearByHand();
    void tableErrorsAreShown();
    void rowOverThePacketLimitIsNamed();
    void lostConnectionFailsTheMailOnce();
    void waitsDoNotSpin();
    // Last: the server is restarted.
    void serverKilledMidUpload();

private:
    outlook::Application *app() const { return m_host.app->outlookApp(); }
    outlook::Folder *inbox() const { return app()->session()->defaultFolder(outlook::olFolderInbox); }
    outlook::Folder *deleted() const {
        return app()->session()->defaultFolder(outlook::olFolderDeletedItems);
    }
    db::MyConnection *connection() const { return m_host.connection(); }
    outlook::MailItem *deliver(const QByteArray &data);
    void select(const QList<QObject *> &items);
    // Presses "MySQL Upload" and runs `steps` on the wizard; returns its modal result.
    int runWizard(const std::function<void(Wizard &)> &steps);
    QList<QVariantList> rows(const QString &columns, const QString &table = QStringLiteral("mails"));
    // A new session for the module's connection (server settings apply to new sessions).
    void reconnect();

    // Carries the private server, the mailhost application and the module's own connection, which
    // the tests also use for their SQL. Its `errors` list collects the error reports, apart from
    // the dialogs that m_dialogs records.
    TallowdeckHost m_host;
    // Records dialogs in two lists: `messages` for plain messages, such as a refusal by the
    // database, and `taskDialogs`, with their fields in `taskDialogFields`, for the wizard's own
    // error dialogs.
    RecordingPresenter m_dialogs;
    // Answers the file dialogs from its `answers` list and notes their titles, so saving and
    // loading a mapping needs no user.
    QueuedFileChooser m_files;
    // Holds the mapping file and the messages read back from the blob; the folder goes away with
    // this object.
    QTemporaryDir m_dir;
};

// Returns the item that the move hands back, which the tests select and later ask for its folder.
// The mail stays in the shared inbox for the tests that follow unless an upload moves it.
outlook::MailItem *TestUpload::deliver(const QByteArray &data) {
    // Moving a loose item stores it in the folder, which takes it.
    return outlook::MailItem::fromMessageFile(app(), data)->move(inbox());
}

// The count check catches an item the explorer did not take, which would otherwise appear later as
// a wrong number of messages in the wizard.
void TestUpload::select(const QList<QObject *> &items) {
    app()->activeExplorer()->setSelection(items);
    QCOMPARE(app()->activeExplorer()->selection()->count(), items.size());
}

// Returns the dialog's own result, -1 when the wizard never finished, or -2 when the button was
// disabled and nothing was triggered. The steps run inside the wizard's modal event loop, so they
// are started from a timer set up before the button is pressed.
int TestUpload::runWizard(const std::function<void(Wizard &)> &steps) {
    int result = -1;
    bool ran = false;
    // The wizard waits while it is created: poll until its modal run has begun.
    QTimer timer;
    timer.setInterval(50);
    // The lambda uses this function's locals by reference. They stay valid because trigger() below
    // returns after the modal run, and the timer, a local too, cannot fire once the function has
    // ended.
    connect(&timer, &QTimer::timeout, this, [&] {
        auto *form = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        // Another modal window, or none yet, leaves the timer running for the next try 50 ms
        // later. `ran` keeps the steps from starting twice.
        if (ran || !form || form->objectName() != QLatin1String("Upload"))
            return;
        ran = true;
        timer.stop();
        // Connected before the steps run, since a step may itself close the wizard with its finish
        // or cancel button, and that result would be lost otherwise.
        connect(form, &QDialog::finished, this, [&result](int r) { result = r; });
        Wizard wizard(form);
        steps(wizard);
        // Steps that end without closing the wizard, or leave early on a failed check, would keep
        // the modal loop running and the test would hang. Rejecting the form lets trigger()
        // return.
        if (form->isVisible())
            form->reject();
    });
    timer.start();
    QToolBar *bar = m_host.app->explorers().first()->findChild<QToolBar *>(QStringLiteral("MySQL"));
    QAction *upload = bar->actions().first();
    // Triggering a disabled action does nothing, so this case gets a value of its own, distinct
    // from a wizard that opened without finishing.
    if (!upload->isEnabled())
        return -2;
    upload->trigger();
    return result;
}

void TestUpload::reconnect() {
    connection()->Disconnect();
    connection()->Connect();
    QVERIFY(connection()->Connected());
}

// Needs a table with an `id` column. In `mails` and `typed` that is an auto-increment key, so the
// rows come back in the order in which they were stored and can be compared by position with the
// selected mails.
QList<QVariantList> TestUpload::rows(const QString &columns, const QString &table) {
    QList<QVariantList> out;
    QSqlQuery q = connection()->execute("SELECT " + columns + " FROM " + table + " ORDER BY id");
    while (q.next()) {
        QVariantList row;
        for (int i = 0; i < q.record().count(); ++i)
            row << q.value(i);
        out << row;
    }
    return out;
}

// The presenters go in before the host starts, so a dialog raised during the start is recorded too
// and does not wait for a user.
void TestUpload::initTestCase() {
    ui::setDialogPresenter(&m_dialogs);
    ui::setFileDialogPresenter(&m_files);
    QString error;
    QVERIFY2(m_host.start(&error), qPrintable(error));
    m_host.connectToNewDatabase(QStringLiteral("uploads"));
    db::MyConnection *c = connection();
    // Several tests rest on these columns. `subj` takes 30 characters, so a 40-character subject
    // is refused; `links` has a default that shows whether the upload wrote to it; `msg` is
    // binary, for the whole message; `unread` is text here, while the table `typed` has a Boolean.
    c->execute("CREATE TABLE mails (id INT AUTO_INCREMENT PRIMARY KEY, sender VARCHAR(200), "
               "subj VARCHAR(30), sent1 VARCHAR(40), sent2 VARCHAR(40), imp INT, unread VARCHAR(5), "
               "txt TEXT, eml LONGTEXT, links VARCHAR(20) DEFAULT 'untouched', msg LONGBLOB, rtf LONGTEXT, "
               "html LONGTEXT, vcard TEXT, tmpl LONGTEXT)");
    // Shares no column name with `mails`, so a switch to it shows that the columns on offer change
    // while the values in the grid stay.
    c->execute("CREATE TABLE other (a INT, b INT)");
}

// The host stops while the presenters are still in place. They are members of this object, so the
// global pointers to them are reset before it is destroyed.
void TestUpload::cleanupTestCase() {
    m_host.stop();
    ui::setDialogPresenter(nullptr);
    ui::setFileDialogPresenter(nullptr);
}

// Takes the whole path once without an error: table, mapping, confirmation, upload and finish.
// Afterwards it compares each stored row with its mail and opens the stored blob as a message
// again.
void TestUpload::uploadsTheMappedValuesAndTheWholeMessage() {
    outlook::MailItem *plain = deliver(fixture("plain.eml"));
    outlook::MailItem *html = deliver(fixture("html.eml"));
    select({plain, html});
    const QString temp =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Brindlecove/MySQL/";
    const int result = runWizard([&](Wizard &w) {
        QCOMPARE(w.form->windowTitle(), QStringLiteral("Tallowdeck"));
        QCOMPARE(w.page(), QStringLiteral("sMessages"));
        // The two labels count differently: this one says "Messages" even for one mail, while
        // sLabel6 uses the singular for one, as gridKeepsOneColumnPerRow checks.
        QCOMPARE(w.text("sLabel3"), QStringLiteral("2 Messages"));
        QCOMPARE(w.text("sLabel6"), QStringLiteral("Mapping 2 Messages"));
        auto *list = w.get<QTreeWidget>("sListView1");
        QCOMPARE(list->topLevelItemCount(), 2);
        QCOMPARE(list->topLevelItem(1)->text(0), html->senderName());
        QCOMPARE(list->topLevelItem(1)->text(1), html->subject());
        QVERIFY(!w.get<QPushButton>("sContinue")->isEnabled());
        w.chooseTable("mails");
        QVERIFY(w.get<QPushButton>("sContinue")->isEnabled());
        w.click("sContinue");
        QCOMPARE(w.page(), QStringLiteral("sDatabase"));
        QCOMPARE(w.get<QTreeWidget>("IXD")->headerItem()->text(1), QStringLiteral("(mails) Table Fields"));
        QVERIFY(!w.get<QPushButton>("sContinue2")->isEnabled());
        // "senton" and "SentOn" are separate keys and go to separate columns here, so their values
        // can be compared. "Links" is mapped although the upload writes nothing for it, to show
        // that its column keeps the default.
        const QList<std::pair<QString, QString>> mapping = {
            {"sendername", "sender"},   {"Subject", "subj"},     {"senton", "sent1"},
            {"SentOn", "sent2"},        {"Importance", "imp"},   {"UnRead", "unread"},
            {"TXT Format", "txt"},      {"EML Format", "eml"},   {"Links", "links"},
            {"RTFBody", "rtf"},         {"HTML Format", "html"}, {"VCard Format", "vcard"},
            {"Template Format", "tmpl"}};
        for (const auto &[key, column] : mapping)
            w.map(key, column);
        w.chooseBlob("msg");
        QVERIFY(w.get<QPushButton>("sContinue2")->isEnabled());
        w.click("sContinue2");
        QCOMPARE(w.page(), QStringLiteral("sTabSheet1"));
        QCOMPARE(w.text("ConfirmLabel"), QStringLiteral("Confirm 2 Mail Messages Upload"));
        QCOMPARE(w.text("LBLDatabase"), QStringLiteral("Database :: uploads"));
        QCOMPARE(w.text("LBLServer"), "Server :: " + m_host.server.host());
        QCOMPARE(w.text("LBLTable"), QStringLiteral("Table :: mails"));
        QCOMPARE(w.text("LBLMessages"), QStringLiteral("Messages in Bank :: 2"));
        QCOMPARE(w.text("LBLDelete"), QStringLiteral("Delete after Upload :: False"));
        // The click returns when the upload is over, so the labels can be read at once, with no
        // wait.
        w.click("sUpload");
        QCOMPARE(w.page(), QStringLiteral("sTabSheet2"));
        QCOMPARE(w.text("LBLProg"), QStringLiteral("Mail Messages 2 of 2 (Completed)"));
        QCOMPARE(w.text("LBLLoad"), QStringLiteral("Completed Upload ::::"));
        QCOMPARE(w.text("sLabel15"), QStringLiteral("Please press the finish button to complete......"));
        // The two closing buttons exclude each other: after a complete run sButton6 finishes with
        // Accepted, and after a failed one sButton5 is the enabled button and gives Rejected.
        QVERIFY(!w.get<QPushButton>("sButton5")->isEnabled());
        w.click("sButton6");
    });
    QCOMPARE(result, int(QDialog::Accepted));
    QVERIFY(m_dialogs.taskDialogs.isEmpty());
    QVERIFY2(m_host.errors.isEmpty(), qPrintable(m_host.errors.join('\n')));

    const QList<QVariantList> stored =
        rows("sender, subj, sent1, sent2, imp, unread, txt, eml, links, msg, rtf, html, vcard, tmpl");
    QCOMPARE(stored.size(), 2);
    const QList<outlook::MailItem *> mails{plain, html};
    redemption::RDOSession session;
    session.Logon();
    // Row i belongs to mail i because the upload follows the order of the selection and rows()
    // sorts by the growing id.
    for (int i = 0; i < 2; ++i) {
        const QVariantList &row = stored[i];
        outlook::MailItem *mail = mails[i];
        QCOMPARE(row[0].toString(), mail->senderName());
        QCOMPARE(row[1].toString(), mail->subject());
        // Both sent-on keys give the same date text, with its time (neither mail was sent at midnight).
        QCOMPARE(row[2].toString(), row[3].toString());
        QVERIFY(row[2].toString().contains(':'));
        QCOMPARE(row[4].toInt(), mail->importance());
        QCOMPARE(row[5].toString(), mail->unRead() ? QStringLiteral("True") : QStringLiteral("False"));
        // Text exports end every line with CR LF.
        const QString txt = row[6].toString();
        QVERIFY(txt.endsWith("\r\n"));
        // Together the two counts rule out stray line ends: as many LF as CR LF means no bare LF,
        // and as many CR as CR LF means no bare CR.
        QCOMPARE(txt.count('\n'), txt.count("\r\n"));
        QCOMPARE(txt.count('\r'), txt.count("\r\n"));
        QVERIFY(row[7].toString().contains("Subject:"));
        // The default survives when the INSERT does not name the column; writing an empty text or
        // NULL would have replaced it.
        QCOMPARE(row[8].toString(), QStringLiteral("untouched"));
        QVERIFY2(row[10].toString().startsWith("{\\rtf"), qPrintable(row[10].toString().left(80)));
        QVERIFY(row[11].toString().contains("<html", Qt::CaseInsensitive));
        QVERIFY(row[12].toString().startsWith("BEGIN:VCARD\r\n"));
        QVERIFY(!row[13].toString().isEmpty());
        // The long blob reads back as the same mail.
        const QString file = m_dir.filePath(QStringLiteral("back%1.msg").arg(i));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(row[9].toByteArray());
        // Closing flushes the bytes to disk before the session opens the file by its name.
        out.close();
        auto *back = qobject_cast<outlook::MailItem *>(session.GetMessageFromMsgFile(file));
        QVERIFY(back);
        QCOMPARE(back->subject(), mail->subject());
        QCOMPARE(back->senderName(), mail->senderName());
        QCOMPARE(back->body(), mail->body());
        QCOMPARE(back->sentOn(), mail->sentOn());
        QCOMPARE(back->to(), mail->to());
        // The message read from the file lies in no folder, and the test deletes it itself.
        delete back;
        // The upload marks each stored mail with this user property. The value is the text "True"
        // in a text property, not a Boolean, and both are checked.
        auto *tag = mail->userProperties()->find("EProcessed");
        QVERIFY(tag);
        QCOMPARE(tag->value().toString(), QStringLiteral("True"));
        QCOMPARE(tag->type(), int(outlook::olText));
    }
    // One working file is removed at the end and the other, upload.msg, stays in the folder after
    // the run.
    QVERIFY(!QFile::exists(temp + "tempmail.msg"));
    QVERIFY(QFile::exists(temp + "upload.msg"));
    // The delete box was left alone, so uploaded mails stay where they were.
    QVERIFY(!plain->isGone());
    QCOMPARE(plain->folder(), inbox());
}

void TestUpload::gridKeepsOneColumnPerRow() {
    select({deliver(plainMail("Bob Baker", "single"))});
    runWizard([&](Wizard &w) {
        QCOMPARE(w.text("sLabel3"), QStringLiteral("1 Messages"));
        QCOMPARE(w.text("sLabel6"), QStringLiteral("Mapping 1 Message"));
        // Categories in their order, collapsed, with their rows.
        auto *grid = w.get<QTreeWidget>("IXD");
        QCOMPARE(grid->topLevelItemCount(), 3);
        QCOMPARE(grid->topLevelItem(0)->text(0), QStringLiteral("General Mail Specific"));
        QCOMPARE(grid->topLevelItem(2)->text(0), QStringLiteral("Entire MSG Upload Formats"));
        QVERIFY(!grid->topLevelItem(0)->isExpanded());
        QCOMPARE(grid->topLevelItem(1)->childCount(), 32);
        w.chooseTable("mails");
        w.click("sContinue");
        w.map("Subject", "subj");
        QVERIFY(grid->topLevelItem(0)->isExpanded());
        // Puts a column that is already in use on a second row. The later choice wins and
        // "Subject" is emptied, so no column can be named twice for one row of the table.
        w.map("Body", "subj");
        QCOMPARE(w.mapped("Subject"), QString());
        QCOMPARE(w.mapped("Body"), QStringLiteral("subj"));
        // The long-blob column leaves every row; a row mapped to it empties it.
        w.chooseBlob("subj");
        QCOMPARE(w.mapped("Body"), QString());
        // The same rule in the other direction: the column goes back to a grid row, and the
        // long-blob box falls to index -1, meaning no choice.
        w.map("Subject", "subj");
        QCOMPARE(w.get<QComboBox>("sComboBox1")->currentIndex(), -1);
        // With every row cleared, Continue disables itself and stays.
        w.map("Subject", "");
        auto *next = w.get<QPushButton>("sContinue2");
        QVERIFY(!next->isEnabled());
        // Enabled by hand because a disabled button ignores clicks. That way the click reaches the
        // button's own check for an empty mapping, which disables it again and keeps the page.
        next->setEnabled(true);
        next->click();
        QVERIFY(!next->isEnabled());
        QCOMPARE(w.page(), QStringLiteral("sDatabase"));
        // Another table gives other columns; the grid keeps its values.
        w.map("to", "sender");
        // The table box is on the first page, but it can be set from here, and the grid's columns
        // follow without a new pass through Continue.
        w.chooseTable("other");
        QCOMPARE(w.mapped("to"), QStringLiteral("sender"));
        // One click on a value cell drops its pick list down; the choice goes in at once.
        w.map("to", "");
        QTreeWidgetItem *to = w.row("to");
        const QRect cell = grid->visualItemRect(to);
        // The header gives the column's position in viewport coordinates, the same ones mouseClick
        // takes; 10 pixels further lies inside the value cell and clear of its left edge.
        const int x = grid->header()->sectionViewportPosition(1) + 10;
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, QPoint(x, cell.center().y()));
        auto *pick = grid->viewport()->findChild<QComboBox *>();
        QVERIFY(pick);
        // The list opens through the event loop, so this waits for it. Keys sent before it is
        // visible would not reach an open list.
        QTRY_VERIFY(pick->view()->isVisible());
        // The entry at index 1 is noted because a single Down from the first entry lands on it and
        // Return then takes it.
        const QString second = pick->itemText(1);
        QVERIFY(!second.isEmpty());
        QTest::keyClick(pick->view(), Qt::Key_Down);
        QTest::keyClick(pick->view(), Qt::Key_Return);
        QTRY_COMPARE(to->text(1), second);
    });
}

void TestUpload::mappingFilesSaveAndLoad() {
    select({deliver(plainMail("Cy Coder", "files"))});
    const QString map = m_dir.filePath("map.xml");
    // The file chosen by the two saves and four loads below.
    m_files.answers = QStringList(6, map);
    // In these steps sSpeedButton2 saves the mapping and sSpeedButton1 loads it.
    runWizard([&](Wizard &w) {
        w.chooseTable("mails");
        w.click("sContinue");
        // Saving with nothing mapped writes the bare root.
        w.get<QToolButton>("sSpeedButton2")->click();
        QDomDocument doc;
        QFile file(map);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(doc.setContent(&file));
        // The same QFile is opened again after the second save, and an open file cannot be opened
        // twice.
        file.close();
        QCOMPARE(doc.documentElement().tagName(), QStringLiteral("Root"));
        QVERIFY(doc.documentElement().firstChildElement().isNull());
        // senton and SentOn share one element, written last by SentOn.
        w.map("senton", "sent1");
        w.map("SentOn", "sent2");
        w.map("EML Format", "eml");
        w.get<QToolButton>("sSpeedButton2")->click();
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(doc.setContent(&file));
        file.close();
        QStringList elements;
        for (QDomElement e = doc.documentElement().firstChildElement(); !e.isNull();
             e = e.nextSiblingElement())
            elements << e.tagName() + "=" + e.text();
        // Two rows give one element. It keeps the name from the first row, "senton", and the value
        // from the later one, "sent2". The space in "EML Format" becomes an underscore, since an
        // XML name cannot contain one.
        QCOMPARE(elements, (QStringList{"senton=sent2", "EML_Format=eml"}));
        // The rows are emptied so that what they hold after the load can come from the file alone.
        w.map("senton", "");
        w.map("SentOn", "");
        w.map("EML Format", "");
        w.get<QToolButton>("sSpeedButton1")->click();
        // The single element matches both rows when case is ignored, but a column stays with one
        // row. "senton" is filled first and loses sent2 again when "SentOn" takes it, so a save
        // and a load do not restore the first row.
        QCOMPARE(w.mapped("senton"), QString());
        QCOMPARE(w.mapped("SentOn"), QStringLiteral("sent2"));
        QCOMPARE(w.mapped("EML Format"), QStringLiteral("eml"));
        QVERIFY(m_dialogs.taskDialogs.isEmpty());
        QCOMPARE(m_files.titles, (QStringList{"Save Mapping XML", "Save Mapping XML", "Load XML Mapping"}));

        // A column the table lacks leaves its row and shows the mapping dialog; names match
        // without regard to case; the same column under two keys stays with the later row.
        QFile other(map);
        QVERIFY(other.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Each element tries one rule: `nosuch` is no column of the table, `TXT` differs from
        // `txt` in case, and `sender` is given to two rows. The row "Body" afterwards shows the
        // file's spelling, "TXT".
        other.write("<Root><SUBJECT>nosuch</SUBJECT><body>TXT</body><To>sender</To><bcc>sender</bcc></Root>");
        other.close();
        w.map("Subject", "subj");
        w.get<QToolButton>("sSpeedButton1")->click();
        QCOMPARE(w.mapped("Subject"), QStringLiteral("subj"));
        QCOMPARE(w.mapped("Body"), QStringLiteral("TXT"));
        QCOMPARE(w.mapped("to"), QString());
        QCOMPARE(w.mapped("BCC"), QStringLiteral("sender"));
        QCOMPARE(m_dialogs.taskDialogs.size(), 1);
        QCOMPARE(m_dialogs.taskDialogFields.first().value(0), QStringLiteral("XML Mapping"));
        // The dialog expected here is cleared so that later checks count from zero.
        m_dialogs.clear();

        // A file that is no XML is reported; the grid keeps its values.
        QVERIFY(other.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The text breaks off inside an element, so the parser fails. The failure appears as an
        // error report of the host, not as the mapping dialog used for an unknown column.
        other.write("<Root><Subject>subj");
        other.close();
        w.get<QToolButton>("sSpeedButton1")->click();
        QCOMPARE(m_host.errors.size(), 1);
        m_host.errors.clear();
        QCOMPARE(w.mapped("Body"), QStringLiteral("TXT"));

        // Nor is a file of more than 1 MB, well formed or not: it is refused unread.
        QVERIFY(other.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The comment alone has 1024 * 1024 bytes, so the elements around it push the file just
        // over the limit. It is well-formed, which leaves its size as the reason for the refusal.
        other.write("<Root><Subject>subj</Subject><!--" + QByteArray(1024 * 1024, 'x') + "--></Root>");
        other.close();
        // Emptied first because the file would set it to "subj": if the row is still empty
        // afterwards, nothing was loaded.
        w.map("Subject", "");
        w.get<QToolButton>("sSpeedButton1")->click();
        QCOMPARE(m_host.errors.size(), 1);
        QVERIFY2(m_host.errors.first().contains(map) && m_host.errors.first().contains("1 MB"),
                 qPrintable(m_host.errors.first()));
        m_host.errors.clear();
        QCOMPARE(w.mapped("Subject"), QString());
    });
    // A fresh chooser drops the recorded titles and any answers not used.
    m_files = QueuedFileChooser{};
}

// Covers two kinds of failure in the middle of a run: a row the database refuses, and an item that
// is not a mail. The second part relies on the first, because the upload error dialog goes on
// listing the senders of earlier failures.
void TestUpload::failingMailStopsTheRun() {
    connection()->execute("DELETE FROM mails");
    QList<outlook::MailItem *> mails;
    QList<QObject *> selected;
    for (int i = 1; i <= 5; ++i) {
        // The third subject is too long for its column.
        const QString subject = i == 3 ? QString(40, 'x') : QStringLiteral("Mail %1").arg(i);
        mails << deliver(plainMail(QStringLiteral("Sender %1").arg(i), subject));
        selected << mails.last();
    }
    select(selected);
    const int result = runWizard([&](Wizard &w) {
        w.get<QCheckBox>("sDelete")->setChecked(true);
        w.chooseTable("mails");
        w.click("sContinue");
        w.map("Subject", "subj");
        w.map("sendername", "sender");
        w.click("sContinue2");
        QCOMPARE(w.text("LBLDelete"), QStringLiteral("Delete after Upload :: True"));
        w.click("sUpload");
        // The number counts the mails already stored, 2, while the label below names the mail that
        // failed, the third.
        QCOMPARE(w.text("LBLProg"), QStringLiteral("Processing Mail Messages 2 of 5 ERROR"));
        QCOMPARE(w.text("LBLLoad"), QStringLiteral("Error ::Sender 3"));
        QVERIFY(!w.get<QPushButton>("sButton6")->isEnabled());
        QVERIFY(w.get<QPushButton>("sButton5")->isEnabled());
        auto *bar = w.get<QProgressBar>("sProg");
        // The bar is full after a failure too, so its value does not tell success from error; the
        // labels and buttons do.
        QCOMPARE(bar->value(), bar->maximum());
        w.click("sButton5");
    });
    QCOMPARE(result, int(QDialog::Rejected));
    // The database's message, then the upload error dialog naming the failing mail.
    QCOMPARE(m_dialogs.messages.size(), 1);
    QVERIFY2(m_dialogs.messages.first().contains("too long"), qPrintable(m_dialogs.messages.first()));
    QCOMPARE(m_dialogs.taskDialogs.size(), 1);
    QCOMPARE(m_dialogs.taskDialogFields.first().value(0), QStringLiteral("Upload Error"));
    QVERIFY(m_dialogs.taskDialogFields.first().value(3).endsWith("\n (Sender 3)"));
    // The rows stored before the failure remain: the run stops but does not undo the mails that
    // went through.
    QCOMPARE(rows("sender, subj"), (QList<QVariantList>{{"Sender 1", "Mail 1"}, {"Sender 2", "Mail 2"}}));
    // Only the two uploaded mails went to Deleted Items.
    QStringList inDeleted;
    for (outlook::MailItem *m : deleted()->items()->list())
        inDeleted << m->subject();
    QVERIFY(inDeleted.contains("Mail 1"));
    QVERIFY(inDeleted.contains("Mail 2"));
    QStringList inInbox;
    for (outlook::MailItem *m : inbox()->items()->list())
        inInbox << m->subject();
    // The failing mail and the two never reached must be in the inbox and not in Deleted Items,
    // although the delete box was ticked.
    for (const QString &s : {QStringLiteral("Mail 4"), QStringLiteral("Mail 5"), QString(40, 'x')})
        QVERIFY2(inInbox.contains(s) && !inDeleted.contains(s), qPrintable(s));
    // Index 3 is the fourth mail. It was never reached, so it lacks the mark that uploaded mails
    // receive.
    QVERIFY(!mails[3]->userProperties()->find("EProcessed"));
    // Clears the plain messages but keeps the recorded task dialog, so the next failure is
    // expected to bring their number to 2.
    m_dialogs.messages.clear();

    // A meeting request stops the run; the dialog names the mail before it, after the first.
    outlook::MailItem *before = deliver(plainMail("Dora Dale", "Before"));
    outlook::MailItem *meeting = deliver(fixture("meeting.eml"));
    // Makes sure that the fixture really yields a meeting request; with an ordinary mail the part
    // below would test nothing.
    QCOMPARE(meeting->itemClass(), int(outlook::olMeetingRequest));
    select({before, meeting, deliver(plainMail("Eve East", "After"))});
    runWizard([&](Wizard &w) {
        // Listing the selection already stops at the meeting, with an error report.
        QCOMPARE(w.get<QTreeWidget>("sListView1")->topLevelItemCount(), 1);
        QCOMPARE(m_host.errors.size(), 1);
        QVERIFY2(m_host.errors.first().contains("Interface not supported"),
                 qPrintable(m_host.errors.first()));
        // The report from listing is cleared so that the check at the end of the test sees errors
        // of the upload itself.
        m_host.errors.clear();
        w.chooseTable("mails");
        w.click("sContinue");
        w.map("Subject", "subj");
        w.click("sContinue2");
        w.click("sUpload");
        QCOMPARE(w.text("LBLProg"), QStringLiteral("Processing Mail Messages 1 of 3 ERROR"));
        QCOMPARE(w.text("LBLLoad"), QStringLiteral("Error ::Dora Dale"));
    });
    QCOMPARE(m_dialogs.taskDialogs.size(), 2);
    // The senders of the failed uploads, then why this one failed (the database's refusal
    // above was said in its own message).
    QVERIFY2(m_dialogs.taskDialogFields.last().value(3).endsWith(
                 "\n (Sender 3)\n (Dora Dale)\nInterface not supported"),
             qPrintable(m_dialogs.taskDialogFields.last().value(3)));
    // The meeting failed before any statement reached the database, so there is no message from it
    // this time.
    QVERIFY(m_dialogs.messages.isEmpty());
    // Counts Mail 1 and Mail 2 from the first part and "Before" from this one.
    QCOMPARE(rows("subj").size(), 3);
    QVERIFY2(m_host.errors.isEmpty(), qPrintable(m_host.errors.join('\n')));
}

void TestUpload::rowsWithoutMappedValues() {
    connection()->execute("DELETE FROM mails");
    // Mapped only under a key that writes nothing, each mail still gets a row; a midnight date
    // has no time part.
    select({deliver(plainMail("Fay Ford", "midnight"))});
    runWizard([&](Wizard &w) {
        w.chooseTable("mails");
        w.click("sContinue");
        w.map("Links", "links");
        w.map("senton", "sent1");
        // The pick list offers the other columns, in table order.
        QTreeWidgetItem *row = w.row("Links");
        auto *grid = w.get<QTreeWidget>("IXD");
        // Opens the cell's editor without a mouse click, so the combo box exists as a child of the
        // grid and its entries can be read.
        grid->editItem(row, 1);
        auto *editor = grid->findChild<QComboBox *>();
        QVERIFY(editor);
        QStringList offered;
        for (int i = 0; i < editor->count(); ++i)
            offered << editor->itemText(i);
        // The row's current column leads the list and does not appear again further down; the
        // remaining columns follow as the table defines them.
        QCOMPARE(offered.first(), QStringLiteral("links"));
        QVERIFY(!offered.mid(1).contains("links"));
        QCOMPARE(offered.mid(1, 3), (QStringList{"id", "sender", "subj"}));
        grid->closePersistentEditor(row, 1);
        w.click("sContinue2");
        w.click("sUpload");
        QCOMPARE(w.text("LBLProg"), QStringLiteral("Mail Messages 1 of 1 (Completed)"));
    });
    // The expected text is built with the default locale's short format, so the test does not
    // depend on one way of writing dates.
    const QDateTime midnight(QDate(2024, 3, 4), QTime(0, 0));
    const QList<QVariantList> stored = rows("links, sent1, subj");
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored[0].mid(0, 2),
             (QVariantList{"untouched", QLocale().toString(midnight.date(), QLocale::ShortFormat)}));
    // The subject was not mapped and its column has no default, so the field is NULL and not an
    // empty text.
    QVERIFY(stored[0][2].isNull());

    // An export holding a zero byte is stored up to that byte.
    connection()->execute("DELETE FROM mails");
    outlook::MailItem *zero = deliver(plainMail("Gus Gray", "zero"));
    // The body becomes "kept", "also kept", a zero character and "dropped". The text is cut at the
    // zero, its line ends become CR LF, and the last line kept gets one as well, though none stood
    // before the zero.
    zero->setBody(QStringLiteral("kept\nalso kept") + QChar(0) + QStringLiteral("dropped\n"));
    select({zero});
    runWizard([&](Wizard &w) {
        w.chooseTable("mails");
        w.click("sContinue");
        w.map("TXT Format", "txt");
        w.click("sContinue2");
        w.click("sUpload");
    });
    // value() gives an empty entry when the index is out of range, so a missing row fails the
    // check below and does not stop the program.
    const QString txt = rows("txt").value(0).value(0).toString();
    QVERIFY2(txt.endsWith("\r\nkept\r\nalso kept\r\n"), qPrintable(txt));

    // With nothing selected nothing is stored, and the run completes.
    select({});
    runWizard([&](Wizard &w) {
        QCOMPARE(w.text("sLabel3"), QStringLiteral("0 Messages"));
        QCOMPARE(w.text("sLabel6"), QStringLiteral("Mapping 0 Messages"));
        w.chooseTable("mails");
        w.click("sContinue");
        w.map("Subject", "subj");
        w.click("sContinue2");
        w.click("sUpload");
        // The counter shows 1 of 0 for an empty selection, and the run still counts as complete,
        // with the finish button enabled.
        QCOMPARE(w.text("LBLProg"), QStringLiteral("Mail Messages 1 of 0 (Completed)"));
        QVERIFY(w.get<QPushButton>("sButton6")->isEnabled());
    });
    // The one row is that of the mail with the zero byte; the empty run added none.
    QCOMPARE(rows("id").size(), 1);
    QVERIFY2(m_host.errors.isEmpty(), qPrintable(m_host.errors.join('\n')));
}

// An iso-8859-1 mail: encoded words in the header, 8-bit text in the body.
QByteArray latin1Mail() {
    // In the header, =E9 stands for é and =FC for ü. In the body the last letter is written as
    // \x65, because a hexadecimal escape takes every hex digit that follows: \xe9e would be read
    // as one number too large for a byte.
    return QByteArray("From: =?iso-8859-1?Q?Ren=E9_M=FCller?= <rene@example.org>\r\n"
                      "To: desk@example.org\r\nSubject: =?iso-8859-1?Q?Caf=E9?=\r\n"
                      "Date: Tue, 05 Mar 2024 09:12:00 +0000\r\nMessage-ID: <latin1@example.org>\r\n"
                      "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=iso-8859-1\r\n"
                      "Content-Transfer-Encoding: 8bit\r\n\r\nCaf\xe9 cr\xe8me br\xfbl\xe9\x65\r\n");
}

void TestUpload::valuesGoInAsTheirColumnsStoreThem() {
    // A strict server refuses display texts in date and Boolean columns.
    QSqlQuery mode = connection()->execute("SELECT @@sql_mode");
    QVERIFY(mode.next());
    // Without strict mode the server would store an unsuitable text as a zero date or a 0 with a
    // mere warning, and the checks below would lose much of their force.
    QVERIFY2(mode.value(0).toString().contains("STRICT_TRANS_TABLES"), qPrintable(mode.value(0).toString()));
    // Uses real DATETIME, BOOLEAN and INT columns where `mails` mostly has text. `sentday` is
    // never mapped and stays NULL.
    connection()->execute(
        "CREATE TABLE typed (id INT AUTO_INCREMENT PRIMARY KEY, sender VARCHAR(100), subj VARCHAR(100), "
        "sent DATETIME, sentday DATE, unread BOOLEAN, sz INT, sent_text VARCHAR(60), body TEXT, txt TEXT, "
        "html LONGTEXT, vcard TEXT, tmpl LONGTEXT, eml LONGTEXT, rtf LONGTEXT, msg LONGBLOB)");
    outlook::MailItem *latin1 = deliver(latin1Mail());
    outlook::MailItem *undated = deliver(fixture("no-date-no-from.eml"));
    // Checks the decoding of the mail before the upload, so a later mismatch points to the way
    // into the database and not to the parser.
    QCOMPARE(latin1->subject(), QStringLiteral("Caf\u00e9"));
    select({latin1, undated});
    runWizard([&](Wizard &w) {
        w.chooseTable("typed");
        w.click("sContinue");
        // The sent date goes in twice, once to a DATETIME column and once to a text column, to
        // show that the type of the column decides the form of the value.
        const QList<std::pair<QString, QString>> mapping = {
            {"sendername", "sender"},  {"Subject", "subj"},         {"senton", "sent"},
            {"SentOn", "sent_text"},   {"UnRead", "unread"},        {"size", "sz"},
            {"Body", "body"},          {"TXT Format", "txt"},       {"HTML Format", "html"},
            {"VCard Format", "vcard"}, {"Template Format", "tmpl"}, {"EML Format", "eml"},
            {"RTFBody", "rtf"}};
        for (const auto &[key, column] : mapping)
            w.map(key, column);
        w.chooseBlob("msg");
        w.click("sContinue2");
        w.click("sUpload");
        QCOMPARE(w.text("LBLProg"), QStringLiteral("Mail Messages 2 of 2 (Completed)"));
    });
    QVERIFY2(m_dialogs.messages.isEmpty(), qPrintable(m_dialogs.messages.join('\n')));
    QVERIFY2(m_host.errors.isEmpty(), qPrintable(m_host.errors.join('\n')));
    const QList<QVariantList> stored =
        rows("sender, subj, sent, unread, sz, sent_text, body, txt, html, vcard, tmpl, eml, rtf", "typed");
    QCOMPARE(stored.size(), 2);
    const QVariantList &row = stored[0];
    QCOMPARE(row[0].toString(), QStringLiteral("Ren\u00e9 M\u00fcller"));
    QCOMPARE(row[1].toString(), QStringLiteral("Caf\u00e9"));
    QCOMPARE(row[2].toDateTime(), OleDate::toDateTime(latin1->sentOn()));
    // A Boolean column receives 1 or 0, while the VARCHAR column of the first upload test receives
    // "True" or "False" for the same flag.
    QCOMPARE(row[3].toInt(), latin1->unRead() ? 1 : 0);
    QCOMPARE(row[4].toInt(), latin1->size());
    QVERIFY2(!row[5].toString().contains("UTC") && row[5].toString().contains(':'),
             qPrintable(row[5].toString()));
    // Every text column keeps the accented letters.
    const QString words = QStringLiteral("Caf\u00e9 cr\u00e8me br\u00fbl\u00e9e");
    // The indexes are body, txt, html, tmpl and eml. The vCard (9) holds the sender's name but not
    // the text, and the RTF (12) writes accents as escapes, so these two are checked separately
    // below.
    for (int i : {6, 7, 8, 10, 11}) {
        QVERIFY2(row[i].toString().contains(words),
                 qPrintable(QString::number(i) + ": " + row[i].toString()));
        QVERIFY(!row[i].toString().contains(QChar::ReplacementCharacter));
    }
    QVERIFY2(row[9].toString().contains(QStringLiteral("Ren\u00e9 M\u00fcller")),
             qPrintable(row[9].toString()));
    QVERIFY2(row[12].toString().contains("Caf\\u233\\'e9"), qPrintable(row[12].toString()));
    // Without a date the date column holds NULL.
    QVERIFY(stored[1][2].isNull());
    QCOMPARE(stored[1][1].toString(), QStringLiteral("Nobody sent this"));
    // The unread flag of the second mail is 1 or 0 as well.
    QCOMPARE(stored[1][3].toInt(), undated->unRead() ? 1 : 0);
}

void TestUpload::mappedRowsClearByHand() {
    select({deliver(plainMail("Hal Hunt", "clear"))});
    runWizard([&](Wizard &w) {
        w.chooseTable("mails");
        w.click("sContinue");
        auto *grid = w.get<QTreeWidget>("IXD");
        // Delete on a mapped row clears it.
        w.map("Subject", "subj");
        QVERIFY(w.get<QPushButton>("sContinue2")->isEnabled());
        // The Delete key acts on the current row, so "Subject" is made current before the key is
        // sent.
        grid->setCurrentItem(w.row("Subject"));
        QTest::keyClick(grid, Qt::Key_Delete);
        QCOMPARE(w.mapped("Subject"), QString());
        QVERIFY(!w.get<QPushButton>("sContinue2")->isEnabled());
        // The pick list of a mapped row ends with an empty entry that clears it.
        w.map("Body", "subj");
        QTreeWidgetItem *row = w.row("Body");
        grid->setCurrentItem(row, 1);
        grid->editItem(row, 1);
        auto *editor = grid->findChild<QComboBox *>();
        QVERIFY(editor);
        QCOMPARE(editor->itemText(editor->count() - 1), QString());
        editor->setCurrentIndex(editor->count() - 1);
        // Emits the delegate's own signal, as happens when a user finishes editing. Changing the
        // combo box's index by code does not by itself guarantee that the view writes the value
        // into the cell.
        QMetaObject::invokeMethod(grid->itemDelegate(), "commitData", Q_ARG(QWidget *, editor));
        QCOMPARE(w.mapped("Body"), QString());
        QVERIFY(!w.get<QPushButton>("sContinue2")->isEnabled());
    });
}

void TestUpload::tableErrorsAreShown() {
    connection()->execute("CREATE TABLE soon_gone (a INT)");
    select({deliver(plainMail("Ida Ice", "gone"))});
    runWizard([&](Wizard &w) {
        // The table is dropped after the wizard has opened, so its name is still in the list while
        // a query for its columns fails.
        connection()->execute("DROP TABLE soon_gone");
        w.chooseTable("soon_gone");
        QCOMPARE(m_host.errors.size(), 1);
        QVERIFY2(m_host.errors.first().contains("soon_gone' doesn't exist"),
                 qPrintable(m_host.errors.first()));
        // The chosen table has no readable columns, so there is nothing to map and the wizard does
        // not go on.
        QVERIFY(!w.get<QPushButton>("sContinue")->isEnabled());
    });
    m_host.errors.clear();
}

// The limit is lowered for the whole server and raised again before any result is checked, so a
// failed check below does not leave the small value to later tests.
void TestUpload::rowOverThePacketLimitIsNamed() {
    connection()->execute("DELETE FROM mails");
    // The body is 2 * 1024 * 1024 bytes, twice the limit of 1048576 set below, so the row is too
    // large whatever the statement around it adds.
    const QByteArray big = plainMail("Jo Jumbo", "jumbo") + QByteArray(2 * 1024 * 1024, 'x') + "\r\n";
    outlook::MailItem *small = deliver(plainMail("Kim Kelp", "small"));
    outlook::MailItem *jumbo = deliver(big);
    select({small, jumbo});
    connection()->execute("SET GLOBAL max_allowed_packet = 1048576");
    reconnect();
    // Confirms that the new session took the lowered limit; the old one would have kept its former
    // value and let the large mail through.
    QCOMPARE(connection()->MaxAllowedPacket(), 1048576);
    runWizard([&](Wizard &w) {
        w.get<QCheckBox>("sDelete")->setChecked(true);
        w.chooseTable("mails");
        w.click("sContinue");
        w.map("Subject", "subj");
        w.chooseBlob("msg");
        w.click("sContinue2");
        w.click("sUpload");
        QCOMPARE(w.text("LBLProg"), QStringLiteral("Processing Mail Messages 1 of 2 ERROR"));
        QCOMPARE(w.text("LBLLoad"), QStringLiteral("Error ::Jo Jumbo"));
    });
    connection()->execute("SET GLOBAL max_allowed_packet = 16777216");
    reconnect();
    // Said once, before anything was sent: which mail, how large, which setting.
    QCOMPARE(m_dialogs.messages.size(), 1);
    const QString message = m_dialogs.messages.first();
    QVERIFY2(message.contains("\"jumbo\" from Jo Jumbo") && message.contains("2.0 MB") &&
                 message.contains("1048576 bytes") && message.contains("max_allowed_packet"),
             qPrintable(message));
    QCOMPARE(rows("subj"), (QList<QVariantList>{{"small"}}));
    // The ticked delete box applies to each mail by itself: the stored one is moved, the refused
    // one stays in the inbox.
    QCOMPARE(small->folder(), deleted());
    QCOMPARE(jumbo->folder(), inbox());
    m_dialogs.clear();
}

void TestUpload::lostConnectionFailsTheMailOnce() {
    connection()->execute("DELETE FROM mails");
    // A second connection with the same login, needed to end the module's session from outside
    // while the wizard is using it.
    db::MyConnection admin;
    setServerLogin(admin, m_host.server);
    outlook::MailItem *first = deliver(plainMail("Lea Lost", "lost"));
    outlook::MailItem *second = deliver(plainMail("Max More", "more"));
    select({first, second});
    // Taken before the wizard opens, both to name the session to end and to tell later that the
    // connection is a new one.
    const qint64 session = connection()->ConnectionId();
    runWizard([&](Wizard &w) {
        w.get<QCheckBox>("sDelete")->setChecked(true);
        w.chooseTable("mails");
        w.click("sContinue");
        w.map("Subject", "subj");
        w.click("sContinue2");
        // The server drops the session just before the upload.
        admin.execute(QStringLiteral("KILL %1").arg(session));
        w.click("sUpload");
        QCOMPARE(w.text("LBLLoad"), QStringLiteral("Error ::Lea Lost"));
    });
    // The loss itself is reported, the row was sent once, and the connection is back.
    QCOMPARE(m_dialogs.messages.size(), 1);
    // The client library words a loss in two ways, depending on whether it notices when sending or
    // while waiting for the reply. Either is accepted.
    QVERIFY2(m_dialogs.messages.first().contains("gone away", Qt::CaseInsensitive) ||
                 m_dialogs.messages.first().contains("Lost connection", Qt::CaseInsensitive),
             qPrintable(m_dialogs.messages.first()));
    QVERIFY(connection()->Connected());
    QVERIFY(connection()->ConnectionId() != session);
    // The table is empty although the connection came back: the statement is not repeated on the
    // new session, so a mail cannot be stored twice.
    QCOMPARE(rows("subj"), QList<QVariantList>());
    QCOMPARE(first->folder(), inbox());
    QCOMPARE(second->folder(), inbox());
    m_dialogs.clear();
}

void TestUpload::waitsDoNotSpin() {
    // Opening the wizard waits a second while pumping events; it sleeps between the pumps.
    select({deliver(plainMail("Ned Nap", "nap"))});
    // Adds the user and system time of the whole process, in milliseconds; time spent asleep does
    // not count.
    const auto cpu = [] {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return usage.ru_utime.tv_sec * 1000.0 + usage.ru_utime.tv_usec / 1000.0 +
               usage.ru_stime.tv_sec * 1000.0 + usage.ru_stime.tv_usec / 1000.0;
    };
    QElapsedTimer wall;
    wall.start();
    const double before = cpu();
    runWizard([](Wizard &) {});
    const double used = cpu() - before;
    // Shows that the wait really took place. Without this, a wizard that opened at once would pass
    // the CPU check below for the wrong reason.
    QVERIFY(wall.elapsed() >= 1000);
    // Half of the elapsed time is the limit: for a run of 1200 ms that is 600 ms of CPU. A loop
    // that pumps events without sleeping would use nearly all of it.
    QVERIFY2(used < 0.5 * double(wall.elapsed()),
             qPrintable(QStringLiteral("%1 ms of CPU in %2 ms").arg(used).arg(wall.elapsed())));
}

// Differs from lostConnectionFailsTheMailOnce in that the whole server is gone, so the attempt to
// connect again fails as well, and one mail has already been stored.
void TestUpload::serverKilledMidUpload() {
    connection()->execute("DELETE FROM mails");
    QList<outlook::MailItem *> mails;
    for (const char *name : {"Oda One", "Pat Two", "Quin Three"})
        mails << deliver(plainMail(QString::fromLatin1(name), QStringLiteral("killed")));
    select({mails[0], mails[1], mails[2]});
    runWizard([&](Wizard &w) {
        w.get<QCheckBox>("sDelete")->setChecked(true);
        w.chooseTable("mails");
        w.click("sContinue");
        w.map("sendername", "sender");
        w.click("sContinue2");
        // The server dies at the first pump of events after the first mail's row.
        QTimer watch;
        // With an interval of 0 the timer fires whenever events are processed, which the upload
        // does between mails. The progress value reaches 1 once the first mail is done, and that
        // sets the moment of the kill.
        connect(&watch, &QTimer::timeout, this, [&] {
            if (w.get<QProgressBar>("sProg")->value() < 1)
                return;
            // Stopped before the kill so that later pumps of events do not kill the server a
            // second time.
            watch.stop();
            m_host.server.kill();
        });
        watch.start(0);
        w.click("sUpload");
        QCOMPARE(w.text("LBLLoad"), QStringLiteral("Error ::Pat Two"));
    });
    // The loss is what the user reads, not the failed reconnect; the connection is closed.
    QCOMPARE(m_dialogs.messages.size(), 1);
    const QString message = m_dialogs.messages.first();
    QVERIFY2((message.contains("gone away", Qt::CaseInsensitive) ||
              message.contains("Lost connection", Qt::CaseInsensitive)) &&
                 !message.contains("Can't connect"),
             qPrintable(message));
    QVERIFY(!connection()->Connected());
    // Back on the same data: only the first mail has its row, and only it was moved.
    QString error;
    QVERIFY2(m_host.server.start(&error), qPrintable(error));
    // The restarted server may listen on another port, so the connection is given the current one
    // before it connects.
    connection()->setPort(m_host.server.port());
    connection()->Connect();
    // The data folder survived the kill. The row of the first mail is there, and the second mail,
    // whose upload met the dead server, left none.
    QCOMPARE(rows("sender"), (QList<QVariantList>{{"Oda One"}}));
    QCOMPARE(mails[0]->folder(), deleted());
    QCOMPARE(mails[1]->folder(), inbox());
    QCOMPARE(mails[2]->folder(), inbox());
    m_dialogs.clear();
}

QTEST_MAIN(TestUpload)
#include "test_upload.moc"
