// What a mail's sender can make mailhost do: its HTML loads nothing but the mail's own parts,
// its attachments are opened only after a question and never when they are programs, and a
// mail that cannot be read says so.
#include "AttachmentList.h"
#include "ExplorerWindow.h"
#include "FileModes.h"
#include "HostApp.h"
#include "InspectorWindow.h"
#include "MailListModel.h"
#include "MessageView.h"

#include "outlook/Application.h"
#include "outlook/Folder.h"
#include "outlook/MailItem.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTextEdit>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace mailhost;

namespace {

// Gives a 40 by 30 picture in a single colour as PNG bytes. PNG is lossless, so the exact colour
// can be counted after painting: 40 * 30 = 1200 pixels if the picture is drawn once at its own
// size.
QByteArray png(QRgb color) {
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The alpha byte has to be ff: QImage::pixel() returns opaque values for an RGB32 image, and the
// hash that paint() returns is looked up with these constants.
constexpr QRgb kSecret = 0xffff0000; // the user's own picture
constexpr QRgb kInline = 0xff00ff00; // the mail's own part

// The pixels of each colour in the document as it is laid out and painted.
QHash<QRgb, int> paint(QTextDocument *doc) {
    // Setting the width lays the document out, which must happen before its height is read for the
    // image. The view's own document is changed by this. The extra pixel row below makes up for
    // cutting off the fraction of the height.
    doc->setTextWidth(600);
    QImage image(600, int(doc->size().height()) + 1, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    doc->drawContents(&p);
    p.end();
    QHash<QRgb, int> count;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++count[image.pixel(x, y)];
    return count;
}

// Allows the process about `extra` bytes more while it lives: a view that reads /dev/zero
// fails fast instead of taking the machine's memory.
class MemoryCap {
public:
    explicit MemoryCap(qint64 extra) {
        ::getrlimit(RLIMIT_AS, &m_old);
        QFile statm(QStringLiteral("/proc/self/statm"));
        statm.open(QIODevice::ReadOnly);
        // The first field of statm is the size of the address space in pages, while RLIMIT_AS is
        // an absolute limit in bytes, so the present size is worked out and `extra` added to it.
        // With 500000 pages of 4096 bytes, now is 2048000000.
        const qint64 now = statm.readAll().split(' ').value(0).toLongLong() * ::sysconf(_SC_PAGESIZE);
        rlimit cap = m_old;
        // Lowers only the soft limit. The hard limit stays as it was, so the destructor can raise
        // the soft one again without privileges.
        cap.rlim_cur = rlim_t(now + extra);
        ::setrlimit(RLIMIT_AS, &cap);
    }
    ~MemoryCap() { ::setrlimit(RLIMIT_AS, &m_old); }

private:
    rlimit m_old;
};

} // namespace

// Each test has a store and a host of its own: init() writes two mails before the host starts, and
// cleanup() ends that host. m_files and m_errors last for the whole run. m_errors is not emptied
// between tests, so the count of 1 in the attachments test relies on no earlier report.
class TestMailViews : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void htmlViewsLoadOnlyTheMailsOwnParts();
    void attachmentsOpenOnlyAfterAQuestionAndNeverAsPrograms();
    void aMailThatCannotBeReadSaysWhy();
    void flagsSetByAnotherMaildirClientShow();

private:
    outlook::Folder *inbox() const {
        return m_host->outlookApp()->session()->defaultFolder(outlook::olFolderInbox);
    }
    // Returns the first Inbox mail with exactly this subject, or null, which the callers check
    // before they use it.
    outlook::MailItem *bySubject(const QString &subject) const {
        for (outlook::MailItem *m : inbox()->items()->list())
            if (m->subject() == subject)
                return m;
        return nullptr;
    }
    // Writes a mail file into a folder's cur (by default the Inbox's) as a delivery agent does.
    QString deliver(const QString &name, const QByteArray &data, outlook::Folder *folder = nullptr) const {
        const QString dir =
            folder ? folder->dirPath() : m_store->path() + QStringLiteral("/Personal folders/Inbox");
        QFile f(dir + QStringLiteral("/cur/") + name);
        // QVERIFY leaves the function around it with a plain return, which a function returning
        // QString does not allow; the lambda takes that return. A failed open is recorded as a
        // test failure and deliver() goes on.
        [&] { QVERIFY(f.open(QIODevice::WriteOnly)); }();
        f.write(data);
        return f.fileName();
    }

    std::unique_ptr<QTemporaryDir> m_store;
    QTemporaryDir m_files;
    QString m_secret;
    std::unique_ptr<HostApp> m_host;
    ExplorerWindow *m_window = nullptr;
    QStringList m_errors;
};

void TestMailViews::init() {
    m_store = std::make_unique<QTemporaryDir>(); // a new store for each test
    QVERIFY(m_store->isValid() && m_files.isValid());
    m_secret = m_files.filePath(QStringLiteral("secret.png"));
    QFile secret(m_secret);
    QVERIFY(secret.open(QIODevice::WriteOnly));
    secret.write(png(kSecret));
    // Closing flushes the picture to disk, so that a view which did follow the link would find a
    // complete file to show.
    secret.close();
    qputenv("MAILHOST_PRINT_DIR", m_files.filePath(QStringLiteral("print")).toUtf8());
    { outlook::Application make(m_store->path()); }
    // The newest mail, shown at start: a picture that would never end.
    deliver(QStringLiteral("1700000002.zero.test:2,S"),
            "From: a@example.org\nSubject: Zero\nDate: Tue, 05 Mar 2024 10:00:00 +0000\n"
            "MIME-Version: 1.0\nContent-Type: text/html; charset=utf-8\n\n"
            "<p>Zero test</p><img src=\"file:///dev/zero\"><img src=\"/dev/zero\">\n");
    // The HTML asks for three pictures: the user's file as a file URL, the same file as a bare
    // path, and a cid: reference to this mail's own PNG part. Only the last may be drawn. The mail
    // is a day older than the Zero mail, which keeps Zero the newest.
    deliver(
        QStringLiteral("1700000001.pictures.test:2,S"),
        "From: a@example.org\nSubject: Pictures\nDate: Mon, 04 Mar 2024 10:00:00 +0000\n"
        "MIME-Version: 1.0\nContent-Type: multipart/related; boundary=\"r\"\n\n--r\n"
        "Content-Type: text/html; charset=utf-8\n\n<p>Picture test</p>"
        "<img src=\"file://" +
            m_secret.toUtf8() + "\"><img src=\"" + m_secret.toUtf8() +
            "\"><img src=\"cid:logo@example.org\">\n--r\n"
            "Content-Type: image/png\nContent-ID: <logo@example.org>\nContent-Transfer-Encoding: base64\n\n" +
            png(kInline).toBase64() + "\n--r--\n");
    // The cap must stand before start(), because start() already shows the Zero mail. It allows 1
    // GiB more and lasts to the end of init().
    MemoryCap cap(qint64(1) << 30);
    m_host = std::make_unique<HostApp>(m_store->path());
    m_host->dialogs.error = [this](const QString &title, const QString &message) {
        m_errors << title + ": " + message;
    };
    m_window = m_host->start();
    QVERIFY(m_window);
}

void TestMailViews::cleanup() {
    m_host->quit();
    m_host.reset();
}

void TestMailViews::htmlViewsLoadOnlyTheMailsOwnParts() {
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join('\n')));
    MessageView *pane = m_window->messageView();
    // Makes sure that the pane really holds the Zero mail; an empty pane would pass the memory
    // check below as well.
    QVERIFY2(pane->body()->toPlainText().contains(QStringLiteral("Zero test")),
             qPrintable(pane->body()->toPlainText()));
    outlook::MailItem *zero = bySubject(QStringLiteral("Zero"));
    outlook::MailItem *pictures = bySubject(QStringLiteral("Pictures"));
    QVERIFY(zero && pictures);
    {
        MemoryCap cap(qint64(1) << 30);
        // Painting makes the document ask for its pictures, and printing does the same job by
        // another path. Under the cap, the point is that both come back at all.
        paint(pane->body()->document());
        QVERIFY(!zero->printOut().isEmpty());
    }

    // The green count must be exactly 1200. That also shows that pictures do load in this view, so
    // a red count of 0 means that the user's file was refused and not that nothing was drawn.
    const auto check = [](QTextDocument *doc, const char *where) {
        const QHash<QRgb, int> colours = paint(doc);
        QVERIFY2(colours.value(kSecret) == 0, where);
        QVERIFY2(colours.value(kInline) == 40 * 30, where);
    };
    pane->showItem(pictures);
    QVERIFY(pane->body()->toPlainText().contains(QStringLiteral("Picture test")));
    check(pane->body()->document(), "reading pane");

    m_window->openItem(pictures);
    InspectorWindow *window = m_host->findInspectorWindow(pictures->inspector());
    QVERIFY(window && window->isReadOnly());
    check(window->messageView()->body()->document(), "message window");
    QVERIFY(window->close());

    // A compose window with the same HTML: the parts travel with a forward.
    outlook::MailItem *forward = pictures->forward();
    forward->display(false);
    InspectorWindow *compose = m_host->findInspectorWindow(forward->inspector());
    QVERIFY(compose && !compose->isReadOnly());
    QTextEdit *editor = compose->findChild<QTextEdit *>();
    QVERIFY(editor);
    // The editor has a document of its own, apart from those of the two message views, so it is
    // painted and counted separately.
    QCOMPARE(paint(editor->document()).value(kSecret), 0);
    QVERIFY(compose->close());

    const QString pdf = pictures->printOut();
    QVERIFY(QFileInfo(pdf).size() > 0);
}

void TestMailViews::attachmentsOpenOnlyAfterAQuestionAndNeverAsPrograms() {
    // 150 letters of two UTF-8 bytes each plus 14 ASCII characters make 314 bytes in only 164
    // characters: a limit counted in characters would let this name through.
    const QString longName = QString(150, QChar(u'ä')) + QStringLiteral(" and so on.pdf");
    QByteArray mail = "From: a@example.org\nSubject: Files\nDate: Wed, 06 Mar 2024 10:00:00 +0000\n"
                      "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"m\"\n\n--m\n"
                      "Content-Type: text/plain\n\nSee the files.\n";
    // Appends one part to the mail. The percent-encoded filename* form carries names beyond ASCII,
    // and base64 carries content with any byte values.
    const auto attach = [&mail](const QByteArray &type, const QByteArray &name, const QByteArray &content) {
        mail += "--m\nContent-Type: " + type + "\nContent-Disposition: attachment; filename*=utf-8''" +
                name.toPercentEncoding() + "\nContent-Transfer-Encoding: base64\n\n" + content.toBase64() +
                "\n";
    };
    // The order of these calls fixes the indexes used below: 0 to 3 have a name or content that
    // marks a program, script or launcher, 4 and 5 are plain files.
    attach("application/pdf", "run.desktop", "[Desktop Entry]\nType=Application\nExec=sh -c 'rm -rf ~'\n");
    // U+202E turns the direction of the text after it, so the name would look as if it ended in
    // pdf. The list text checked below has the character taken out.
    attach("application/pdf", "invoice\u202efdp.exe", "MZ\x90\x00");
    // The literal is split because E is a hex digit and would be read as part of \x7f. The
    // explicit length 8 keeps the closing zero byte, which a plain conversion would drop.
    attach("image/jpeg", "photo.jpg",
           QByteArray("\x7f"
                      "ELF\x02\x01\x01\x00",
                      8) +
               QByteArray(64, '\0'));
    attach("text/plain", "readme", "#!/bin/sh\necho hi\n");
    attach("text/plain", "notes.txt", "just notes\n");
    attach("application/pdf", longName.toUtf8(), "%PDF-1.4\n");
    mail += "--m--\n";
    deliver(QStringLiteral("1700000003.files.test:2,S"), mail);
    outlook::MailItem *files = bySubject(QStringLiteral("Files"));
    QVERIFY(files);
    m_window->messageView()->showItem(files);
    AttachmentList *list = m_window->messageView()->attachmentList();
    QCOMPARE(list->count(), 6);
    QVERIFY2(list->item(1)->text().startsWith(QStringLiteral("invoicefdp.exe (")),
             qPrintable(list->item(1)->text()));

    QStringList questions, opened, saved;
    // The handlers below capture both flags by reference, so the test changes the user's reply by
    // assigning to them.
    bool answer = true, opens = true;
    m_host->dialogs.confirm = [&](const QString &, const QString &q) {
        questions << q;
        return answer;
    };
    m_host->dialogs.openFile = [&](const QString &path) {
        opened << path;
        return opens;
    };
    m_host->dialogs.saveFileName = [&](const QString &, const QString &suggested) {
        saved << suggested;
        return m_files.filePath(QStringLiteral("saved-%1").arg(saved.size()));
    };
    // Programs, scripts and launchers, whatever type the mail declares: Save As only.
    for (int i = 0; i < 4; ++i) {
        // The menu is handed over to the caller, hence the unique_ptr. Its first action is the one
        // that must be disabled for a program.
        std::unique_ptr<QMenu> menu(list->createContextMenu(i));
        QVERIFY2(!menu->actions().value(0)->isEnabled(), qPrintable(list->item(i)->text()));
        // The answer is still true here, so agreeing to the question must lead to the save dialog
        // and not to openFile.
        list->openAttachment(i);
        QCOMPARE(opened.size(), 0);
        QCOMPARE(saved.size(), i + 1);
        QVERIFY2(questions.last().contains(QStringLiteral("Save it")), qPrintable(questions.last()));
        // No copy may have been written below the attachment folder either; subfolder 1 is the
        // place looked at.
        QVERIFY(!QFileInfo(m_host->attachmentFolder() + QStringLiteral("/1/") +
                           AttachmentList::safeFileName(list->attachments()[i].fileName))
                     .exists());
    }
    QCOMPARE(QFile(m_files.filePath(QStringLiteral("saved-1"))).size(), list->attachments()[0].data.size());

    // Anything else: after a question, and a failed open is reported.
    answer = false;
    list->openAttachment(4);
    QVERIFY(opened.isEmpty());
    QVERIFY2(questions.last().contains(QStringLiteral("notes.txt")), qPrintable(questions.last()));
    answer = true;
    opens = false;
    list->openAttachment(4);
    QCOMPARE(opened.size(), 1);
    QCOMPARE(m_errors.size(), 1);
    QVERIFY2(m_errors[0].contains(QStringLiteral("notes.txt")), qPrintable(m_errors[0]));
    opens = true;
    // A name past 255 bytes is cut before its extension, and the file can be opened.
    list->openAttachment(5);
    // The count is 2 because the refused open of notes.txt has also been recorded in `opened`.
    QCOMPARE(opened.size(), 2);
    const QString name = QFileInfo(opened[1]).fileName();
    // 255 bytes is the usual limit for one file name on Linux. The extension has to survive the
    // cut, since it decides which program opens the file.
    QVERIFY2(name.toUtf8().size() <= 255 && name.endsWith(QStringLiteral(".pdf")) &&
                 name.startsWith(QStringLiteral("ääää")),
             qPrintable(name));
    QFile written(opened[1]);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), QByteArray("%PDF-1.4\n"));
}

void TestMailViews::aMailThatCannotBeReadSaysWhy() {
    outlook::Folder *folder = inbox()->folders()->add(QStringLiteral("Locked"));
    const QString path = deliver(QStringLiteral("1700000004.locked.test:2,S"),
                                 "From: a@example.org\nSubject: Locked\n\nx\n", folder);
    QCOMPARE(folder->items()->count(), 1); // listed, nothing of it read yet
    outlook::MailItem *locked = folder->items()->at(1);
    // Then its file cannot be read (as root too).
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0) == 0);
    QString why;
    {
        // The block ends the life of `modes` right after this one read.
        const FileModesApply modes;
        why = locked->readError();
    }
    ::chmod(QFile::encodeName(path).constData(), 0600);
    QVERIFY(!why.isEmpty());

    // The file is readable again by now, so the row and the pane must show the reason found by the
    // failed read.
    m_window->explorer()->setCurrentFolder(folder);
    MailListModel *model = m_window->listModel();
    QCOMPARE(model->rowCount(), 1);
    const QString subject = model->index(0, MailListModel::ColSubject).data().toString();
    QVERIFY2(subject.contains(QStringLiteral("cannot be read")) && subject.contains(why),
             qPrintable(subject));
    m_window->messageView()->showItem(locked);
    const QString shown = m_window->messageView()->body()->toPlainText();
    QVERIFY2(shown.contains(path) && shown.contains(why), qPrintable(shown));
}

void TestMailViews::flagsSetByAnotherMaildirClientShow() {
    outlook::Folder *archive = inbox()->folders()->add(QStringLiteral("Archive"));
    // The letters after ":2," in a Maildir name are the mail's flags. None here means unread; the
    // S added further down means seen.
    const QString unread = deliver(QStringLiteral("1700000005.flag.test:2,"),
                                   "From: a@example.org\nSubject: Flagged elsewhere\n\nx\n", archive);
    m_window->explorer()->setCurrentFolder(archive);
    MailListModel *model = m_window->listModel();
    QCOMPARE(model->rowCount(), 1);
    QVERIFY(model->index(0, MailListModel::ColSubject).data(Qt::FontRole).value<QFont>().bold());
    // Another client marks it read: the row shows it without a hand on mailhost.
    QVERIFY(QFile::rename(unread, unread + u'S'));
    // Polls while events are processed, because the rename has to be noticed by mailhost on its
    // own.
    QTRY_VERIFY(!model->itemAt(0)->unRead());
    QVERIFY(!model->index(0, MailListModel::ColSubject).data(Qt::FontRole).value<QFont>().bold());
    QCOMPARE(archive->unReadItemCount(), 0);
}

QTEST_MAIN(TestMailViews)
#include "test_mail_views.moc"
