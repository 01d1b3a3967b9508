// Printing a mail: with no printer configured it goes to a PDF file.

#include "MailStoreFixture.h"

#include <QGuiApplication>
#include <QPrinterInfo>

using namespace outlook;

// Prints one mail twice into a directory named by an environment variable, then checks both paths
// and the PDF signature; the second print gets " (2)" in its name, so neither overwrites the
// other.
TEST_F(MailStoreTest, PrintOutWithoutAPrinterWritesAPdf) {
    // Static like argv and the application, because QGuiApplication keeps a reference to argc for
    // its whole life.
    static int argc = 1;
    static char name[] = "test_mail_print";
    static char *argv[] = {name, nullptr};
    static QGuiApplication gui(argc, argv);
    if (!QPrinterInfo::defaultPrinter().isNull())
        GTEST_SKIP() << "a default printer is configured here";
    const QString out = dir.path() + QStringLiteral("/prints");
    qputenv("MAILHOST_PRINT_DIR", out.toUtf8());
    MailItem *m = fixture(QStringLiteral("html.eml"));
    ASSERT_TRUE(m);
    const QString first = m->printOut();
    const QString second = m->printOut();
    EXPECT_EQ(first, out + QStringLiteral("/Grüße aus Köln.pdf"));
    EXPECT_EQ(second, out + QStringLiteral("/Grüße aus Köln (2).pdf"));
    QFile f(first);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.read(5) == "%PDF-");
    qunsetenv("MAILHOST_PRINT_DIR");
}
