// Registration and loading of an add-in library, as the host does it at start.
#include "addin/AddinHost.h"
#include "addin/AddinServer.h"
#include "addin/ClassRegistry.h"
#include "com/InprocLibrary.h"
#include "registry/Registry.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace addin;
using namespace registry;

namespace {

// Gives AddinHost the services it needs and keeps each reported error as "source: message", so
// that tests can count the errors and search their text.
class Host : public HostServices {
public:
    QObject app;
    QStringList errors;
    // The method is const, which makes app const in here, but callers need a plain QObject
    // pointer. Its address is what a loaded module must report as HostApplication().
    QObject *application() const override { return const_cast<QObject *>(&app); }
    ExplorerSite *explorerSite(QObject *) const override { return nullptr; }
    void reportError(const QString &source, const QString &message) override {
        errors << source + ": " + message;
    }
};

// Reads the default value of a key, the one with an empty name, below HKEY_CURRENT_USER. A missing
// key or value gives an empty string, so a failed comparison shows up as "" against the expected
// text.
QString readDefault(const QString &path) {
    HKEY key = nullptr;
    QString v;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        RegQueryString(key, QString(), &v);
        RegCloseKey(key);
    }
    return v;
}

// Writes by hand the chain that loading follows: the add-in entry names a ProgID, the ProgID leads
// to a CLSID, and the CLSID's InprocServer32 key holds the library path. This allows entries that
// no real library would register.
void writeEntry(const QString &progId, const QString &clsid, const QString &library) {
    HKEY key = nullptr;
    RegCreateKeyEx(HKEY_CURRENT_USER, AddinsKey + '\\' + progId, 0, KEY_ALL_ACCESS, &key);
    // The same value that the test add-in registers for itself, so these entries are picked up for
    // loading in the same way.
    RegSetDword(key, QStringLiteral("LoadBehavior"), 3);
    RegCloseKey(key);
    RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Classes\\" + progId + "\\CLSID", 0, KEY_ALL_ACCESS, &key);
    RegSetString(key, QString(), clsid);
    RegCloseKey(key);
    RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Classes\\CLSID\\" + clsid + "\\InprocServer32", 0,
                   KEY_ALL_ACCESS, &key);
    RegSetString(key, QString(), library);
    RegCloseKey(key);
}

// Must equal the class ID that the test library registers for TestAddin.Connect. The ID of its
// options class differs only in the last digit.
const QString clsid = QStringLiteral("{3A1F2C64-5B7E-4D0A-9C21-7E4B5A6D8F10}");

} // namespace

class TestLoading : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls init() before each test function. Wiping the tree removes what the test before
    // has registered, so counts such as "one entry" hold in whatever order the tests run.
    void init() { RegDeleteTree(HKEY_CURRENT_USER, QStringLiteral("Software")); }
    void registerWritesKeysAndUnregisterRemovesThem();
    void loadsConnectsAndDrivesTheModule();
    void brokenAddinsAreReportedByNameAndSkipped();
    void damagedRegistryIsReportedAndNoAddinLoads();
    void optionsPageIsCreatedByProgId();
};

void TestLoading::registerWritesKeysAndUnregisterRemovesThem() {
    QString error;
    InprocLibrary *lib = loadServerLibrary(QStringLiteral(TEST_ADDIN_PATH), &error);
    QVERIFY2(lib, qPrintable(error));
    QCOMPARE(lib->registerServer(), S_OK);
    // The registry holds the resolved path of the library, so the expected value is resolved as
    // well.
    const QString path = QFileInfo(QStringLiteral(TEST_ADDIN_PATH)).canonicalFilePath();
    QCOMPARE(readDefault("Software\\Classes\\CLSID\\" + clsid + "\\InprocServer32"), path);
    QCOMPARE(readDefault(QStringLiteral("Software\\Classes\\TestAddin.Connect\\CLSID")), clsid);
    QCOMPARE(readDefault(QStringLiteral("Software\\Classes\\TestAddin.Options\\CLSID")),
             QStringLiteral("{3A1F2C64-5B7E-4D0A-9C21-7E4B5A6D8F11}"));
    const QList<AddinEntry> entries = registeredAddins();
    // The library registers two classes, but only TestAddin.Connect has an add-in entry;
    // TestAddin.Options is found through its ProgID alone.
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries[0].progId, QStringLiteral("TestAddin.Connect"));
    QCOMPARE(entries[0].loadBehavior, 3u);
    QCOMPARE(entries[0].friendlyName, QStringLiteral("Test Add-in"));
    QCOMPARE(entries[0].libraryPath, path);

    QCOMPARE(lib->unregisterServer(), S_OK);
    QVERIFY(registeredAddins().isEmpty());
    QVERIFY(!clsidFromProgId(QStringLiteral("TestAddin.Connect")));
    QVERIFY(inprocServerPath(QUuid::fromString(clsid)).isEmpty());
}

void TestLoading::damagedRegistryIsReportedAndNoAddinLoads() {
    QString error;
    // The working add-in goes into the usual registry, before the folder is switched, so loading 0
    // add-ins below is due to the damaged hive.
    QCOMPARE(loadServerLibrary(QStringLiteral(TEST_ADDIN_PATH), &error)->registerServer(), S_OK);
    // Another registry folder, whose HKEY_CURRENT_USER hive is not a database.
    QTemporaryDir dir;
    QFile hive(dir.filePath(QStringLiteral("HKEY_CURRENT_USER.sqlite")));
    QVERIFY(hive.open(QIODevice::WriteOnly));
    // An SQLite file starts with a fixed header, so a block of "x" is refused as no database.
    hive.write(QByteArray(4096, 'x'));
    hive.close();
    const QByteArray previous = qgetenv("MAILHOST_REGISTRY_DIR");
    qputenv("MAILHOST_REGISTRY_DIR", QFile::encodeName(dir.path()));
    Host services;
    AddinHost host(services);
    const int loaded = host.loadRegistered();
    // The variable is restored before the first check, because a failing QCOMPARE returns at once
    // and would leave the later tests on the damaged folder.
    qputenv("MAILHOST_REGISTRY_DIR", previous);
    QCOMPARE(loaded, 0);
    // The damage is reported once for the registry as a whole, with the path of the hive file in
    // the message.
    QCOMPARE(services.errors.size(), 1);
    QVERIFY2(services.errors[0].contains(hive.fileName()), qPrintable(services.errors[0]));
    QVERIFY2(services.errors[0].contains(QStringLiteral("damaged")), qPrintable(services.errors[0]));
    QVERIFY2(services.errors[0].contains(QStringLiteral("starts without them")),
             qPrintable(services.errors[0]));
}

void TestLoading::loadsConnectsAndDrivesTheModule() {
    QString error;
    QCOMPARE(loadServerLibrary(QStringLiteral(TEST_ADDIN_PATH), &error)->registerServer(), S_OK);
    Host services;
    AddinHost host(services);
    QCOMPARE(host.loadRegistered(), 1);
    QVERIFY2(services.errors.isEmpty(), qPrintable(services.errors.join('\n')));
    QCOMPARE(host.modules().size(), 1);
    AddinModule *module = host.modules().first();
    QCOMPARE(module->AddInName(), QStringLiteral("TestAddin"));
    QCOMPARE(module->HostApplication(), &services.app);
    QCOMPARE(host.components<ExplorerCommandBar>().size(), 1);
    QCOMPARE(host.components<RibbonTab>().size(), 1);

    // Each event is sent exactly once, with null for the objects it concerns. The module counts
    // what arrives in properties, which are compared with 1 below, so a lost event and a doubled
    // one both fail.
    host.startupComplete();
    host.explorerSelectionChange(nullptr);
    host.explorerFolderSwitch(nullptr);
    host.inspectorClose(nullptr);
    host.explorerClose(nullptr);
    host.newMail();
    QVERIFY(!host.itemSend(nullptr));
    const QList<ContextMenu *> menus = host.itemContextMenuDisplay(nullptr);
    QCOMPARE(menus.size(), 1);
    // An unknown property reads as 0, so a counter that the module never set fails too, and the
    // message gives its name.
    for (const char *name : {"SelectionChanges", "FolderSwitches", "InspectorCloses", "ExplorerCloses",
                             "NewMails", "ItemSends", "ContextMenuDisplays", "BeforeAddControls"})
        QVERIFY2(module->property(name).toInt() == 1, name);

    // A handler's exception reaches the module's OnError, which the test add-in handles.
    host.components<ExplorerCommandBar>().first()->Controls()->Item(1)->click();
    QCOMPARE(module->property("Clicks").toStringList(), QStringList{"error: the failing button failed"});

    // QPointer turns null when the object is deleted, which the raw pointer cannot show.
    QPointer<AddinModule> alive = module;
    // Shutdown has two steps. After beginShutdown() the module has had its shutdown event but
    // still exists, so its properties can be read; shutdown() then deletes it, and module must not
    // be used any more.
    host.beginShutdown();
    QCOMPARE(module->property("Lifecycle").toStringList(),
             (QStringList{"create", "initialize", "startup", "shutdown"}));
    host.shutdown();
    QVERIFY(alive.isNull());
    QVERIFY(host.modules().isEmpty());
}

void TestLoading::brokenAddinsAreReportedByNameAndSkipped() {
    QString error;
    // A working add-in is registered beside the three broken ones, to show that a failure does not
    // keep the others from loading.
    QCOMPARE(loadServerLibrary(QStringLiteral(TEST_ADDIN_PATH), &error)->registerServer(), S_OK);
    // A library that is not there, one that is no add-in server, and a class it lacks.
    writeEntry(QStringLiteral("Absent.Addin"), QStringLiteral("{00000000-1111-2222-3333-444444444444}"),
               QStringLiteral("/nonexistent/Absent.so"));
    writeEntry(QStringLiteral("NotAServer.Addin"), QStringLiteral("{00000000-1111-2222-3333-555555555555}"),
               QStringLiteral(QT_LIB_PATH));
    writeEntry(QStringLiteral("Wrong.Class"), QStringLiteral("{00000000-1111-2222-3333-666666666666}"),
               QStringLiteral(TEST_ADDIN_PATH));
    Host services;
    AddinHost host(services);
    QCOMPARE(host.loadRegistered(), 1);
    QCOMPARE(host.modules().first()->AddInName(), QStringLiteral("TestAddin"));
    // One error for each broken entry and none for the working one.
    QCOMPARE(services.errors.size(), 3);
    const QString all = services.errors.join('\n');
    for (const char *name : {"Absent.Addin", "NotAServer.Addin", "Wrong.Class"})
        QVERIFY2(all.contains(QStringLiteral("The add-in \"%1\" could not be loaded").arg(name)),
                 qPrintable(all));
}

void TestLoading::optionsPageIsCreatedByProgId() {
    QString error;
    QCOMPARE(loadServerLibrary(QStringLiteral(TEST_ADDIN_PATH), &error)->registerServer(), S_OK);
    Host services;
    AddinHost host(services);
    QCOMPARE(host.loadRegistered(), 1);
    PropertyPages pages;
    host.collectOptionsPages(pages);
    QCOMPARE(pages.Count(), 1);
    QCOMPARE(pages.entries()[0].title, QStringLiteral("Test Addin"));
    // The caller owns the created object. As control is declared after host, it is destroyed
    // before it.
    std::unique_ptr<QObject> control(createObject(pages.entries()[0].progId, &error));
    QVERIFY2(control, qPrintable(error));
    // The object arrives as a plain QObject; the cast gives null if it does not implement
    // PropertyPage.
    auto *page = dynamic_cast<PropertyPage *>(control.get());
    QVERIFY(page);
    // Both start with values other than the expected ones, so the checks pass only if GetPageInfo
    // really sets them to empty and 0.
    QString helpFile = QStringLiteral("x");
    int context = 5;
    QCOMPARE(page->GetPageInfo(helpFile, context), S_OK);
    QVERIFY(helpFile.isEmpty());
    QCOMPARE(context, 0);
    // The page starts out as changed, and a successful Apply() clears that state.
    QVERIFY(page->Dirty());
    QCOMPARE(page->Apply(), S_OK);
    QVERIFY(!page->Dirty());
    // An unknown ProgID gives null and a message with the name in it, so nothing is left to
    // delete.
    QVERIFY(!createObject(QStringLiteral("No.Such.Class"), &error));
    QCOMPARE(error, QStringLiteral("The class \"No.Such.Class\" is not registered."));
}

QTEST_MAIN(TestLoading)
#include "test_loading.moc"
