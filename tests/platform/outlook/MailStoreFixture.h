#pragma once
// A store in a temporary folder with the fixture mails copied into its Inbox.

#include "outlook/Application.h"
#include "outlook/Folder.h"
#include "outlook/MailItem.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

inline QString fixturePath(const QString &name) {
    return qEnvironmentVariable("PROJECT_SOURCE_DIR") + QStringLiteral("/tests/fixtures/mail/") + name;
}

inline QByteArray fixtureBytes(const QString &name) {
    QFile f(fixturePath(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    return f.readAll();
}

class MailStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        app = std::make_unique<outlook::Application>(dir.path());
    }

    outlook::Folder *inbox() { return app->session()->defaultFolder(outlook::olFolderInbox); }

    // Writes a file into a folder's cur (or new) directory as a delivery agent would.
    static QString deliver(outlook::Folder *folder, const QString &fileName, const QByteArray &data,
                           const char *sub = "cur") {
        const QString path = folder->dirPath() + u'/' + QLatin1String(sub) + u'/' + fileName;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
        return path;
    }

    // Delivers a fixture and gives its item.
    outlook::MailItem *fixture(const QString &name, const QString &flags = QStringLiteral("S")) {
        static int n = 0;
        const QString file = QStringLiteral("1700000000.M%1P1Q1.test:2,%2").arg(++n).arg(flags);
        deliver(inbox(), file, fixtureBytes(name));
        for (outlook::MailItem *m : inbox()->items()->list())
            if (m->filePath().endsWith(file))
                return m;
        ADD_FAILURE() << "not listed: " << name.toStdString();
        return nullptr;
    }

    // A second application on the same store, as after a restart.
    std::unique_ptr<outlook::Application> reopen() {
        return std::make_unique<outlook::Application>(dir.path());
    }

    QTemporaryDir dir;
    std::unique_ptr<outlook::Application> app;
};
