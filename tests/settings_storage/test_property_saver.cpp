/*
 * Tests a saver that copies listed object properties into a settings store and back. Each entry
 * names an object below the saver's owner and a property, with optional default, key name and
 * flags; loading and saving run on demand or from window events. The first tests use a dialog
 * whose store sits on the registry, so a value travels from edit to saver to store to registry and
 * back into the next dialog. The others mostly use an in-memory store and a plain owner.
 */
#include "Encryptor.h"
#include "PropertySaver.h"
#include "RegistryBackEnd.h"
#include "StorageError.h"

#include <QMap>

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QLineEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace registry;

namespace {

// QApplication keeps a reference to argc and uses argv for its whole life, so these have static
// storage.
int argc = 1;
char arg0[] = "test_property_saver";
char *argv[] = {arg0, nullptr};

// Creates the one QApplication before the first test, since widgets cannot exist without it, and
// collects in errors the exceptions handed to the application's handler.
struct Application : testing::Environment {
    QApplication *app = nullptr;
    void SetUp() override {
        app = new QApplication(argc, argv);
        SetApplicationExceptionHandler([this](std::exception_ptr e) {
            try {
                // Rethrowing is the way to get at the object behind an exception_ptr.
                std::rethrow_exception(e);
            } catch (const std::exception &x) {
                errors << QString::fromUtf8(x.what());
            }
        });
    }
    void TearDown() override { delete app; }
    QStringList errors;
};
// Added during static initialisation, so the environment is known before the tests run. googletest
// owns it; the pointer is kept to let tests read errors.
Application *application = static_cast<Application *>(testing::AddGlobalTestEnvironment(new Application));

// The connection form as the database add-in builds it: three edits on a page, the store on
// the add-in's registry key, and the saver keeping the edits' texts.
class ConnectionForm : public QDialog {
public:
    // The saver needs its store, section and entries before EndFormData: with wlOnCreate the
    // stored texts must already be in the edits when FormCreate copies the user name.
    explicit ConnectionForm(bool refuseClose = false) : refuse(refuseClose) {
        BeginFormData(this);
        auto *page = new QWidget(this);
        auto *layout = new QVBoxLayout(page);
        for (QLineEdit **edit : {&sUserName, &sIP, &sPort}) {
            *edit = new QLineEdit(page);
            layout->addWidget(*edit);
        }
        // The entries below find the edits by object name, so these names must match the part
        // before the dot.
        sUserName->setObjectName("sUserName");
        sIP->setObjectName("sIP");
        sPort->setObjectName("sPort");
        sPort->setText("3306"); // designed text
        qvStorage1 = new TqvStorage(this);
        qvRegData1 = new TqvRegData(this);
        qvPropSaver1 = new TqvPropSaver(this);
        qvStorage1->SetActive(true);
        qvStorage1->SetStorageData(qvRegData1);
        qvRegData1->RootKey = TqvRegData::rkCurrentUser;
        qvRegData1->SetRootPath("Software\\Brindlecove\\Tallowdeck");
        qvPropSaver1->SetStorage(qvStorage1);
        qvPropSaver1->SetRootSection("Connection.MySQL");
        qvPropSaver1->SetProperties({"sUserName.Text", "sPort.Text", "sIP.Text"});
        // Clearing the options turns off poStoreDefValues, which is on by default. That is why a
        // text equal to its default, here the empty one, removes its key instead of being stored.
        qvPropSaver1->SetOptions({});
        qvPropSaver1->SetFormPlacementOptions({});
        qvPropSaver1->SetWhenLoad(TqvPropSaver::wlOnCreate);
        qvPropSaver1->SetWhenSave(TqvPropSaver::wsOnClose);
        EndFormData(this);
        FormCreate();
    }
    void FormCreate() { userAtCreate = sUserName->text(); }

    QLineEdit *sUserName, *sIP, *sPort;
    TqvStorage *qvStorage1;
    TqvRegData *qvRegData1;
    TqvPropSaver *qvPropSaver1;
    QString userAtCreate;
    bool refuse;
    int closeQueries = 0;

protected:
    // Counts each close request and can refuse it, which lets a test check that the saver waits
    // for an accepted close and does not displace the form's own handler.
    void closeEvent(QCloseEvent *e) override {
        ++closeQueries;
        if (refuse)
            e->ignore();
        else
            QDialog::closeEvent(e);
    }
};

const QString connectionKey = "Software\\Brindlecove\\Tallowdeck\\Connection.MySQL";

// Reads the registry directly, past the store, and answers different marks for a missing key and a
// missing value, so neither is mistaken for an empty text.
QString registryText(const QString &name) {
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, connectionKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return "<no key>";
    QString text;
    DWORD type = 0;
    if (RegQueryString(key, name, &text, &type) != ERROR_SUCCESS)
        text = "<none>";
    RegCloseKey(key);
    return text;
}

// Closing only hides the dialog, so it is deleted here. Callers look at the registry after the
// delete, because the store rewrites its key when the form is freed.
void closeAndFree(ConnectionForm *form) {
    form->show();
    form->close();
    delete form;
}

} // namespace

TEST(PropertySaver, ConnectionFieldsSurviveCloseAndReopen) {
    RegDeleteTree(HKEY_CURRENT_USER, "Software\\Brindlecove");
    {
        HKEY key = nullptr;
        // A neighbouring key under the store's root that the form knows nothing about. Its value
        // must still be 7 after three forms have loaded and written the store.
        ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Brindlecove\\Tallowdeck\\Other", 0,
                                 KEY_ALL_ACCESS, &key),
                  ERROR_SUCCESS);
        RegSetDword(key, "Kept", 7);
        RegCloseKey(key);
    }
    auto *form = new ConnectionForm;
    EXPECT_EQ(form->sUserName->text(), "");
    // Nothing is stored yet and the entry has no default, so loading leaves the designed text
    // alone.
    EXPECT_EQ(form->sPort->text(), "3306");
    form->sUserName->setText("alice");
    form->sIP->setText("db.example.org");
    form->sPort->setText("3307");
    closeAndFree(form);
    EXPECT_EQ(registryText("sUserName.Text"), "alice");
    EXPECT_EQ(registryText("sIP.Text"), "db.example.org");
    EXPECT_EQ(registryText("sPort.Text"), "3307");

    form = new ConnectionForm;
    EXPECT_EQ(form->userAtCreate, "alice"); // loaded before the form's own creation handler
    EXPECT_EQ(form->sIP->text(), "db.example.org");
    EXPECT_EQ(form->sPort->text(), "3307");
    form->sIP->clear(); // an empty text removes its key
    closeAndFree(form);
    EXPECT_EQ(registryText("sIP.Text"), "<none>");

    form = new ConnectionForm;
    EXPECT_EQ(form->sIP->text(), "");
    EXPECT_EQ(form->sUserName->text(), "alice");
    delete form; // freed without closing: the store still rewrites the key, unchanged

    HKEY other = nullptr;
    ASSERT_EQ(
        RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Brindlecove\\Tallowdeck\\Other", 0, KEY_READ, &other),
        ERROR_SUCCESS);
    DWORD kept = 0;
    EXPECT_EQ(RegQueryDword(other, "Kept", &kept), ERROR_SUCCESS);
    EXPECT_EQ(kept, 7u);
    RegCloseKey(other);
    EXPECT_EQ(registryText("sUserName.Text"), "alice");
}

TEST(PropertySaver, RefusedCloseAndInactiveSaverStoreNothing) {
    RegDeleteTree(HKEY_CURRENT_USER, "Software\\Brindlecove");
    auto *form = new ConnectionForm(true);
    form->sUserName->setText("bob");
    form->show();
    // The form ignores this close event, so its handler runs but the saver must not store bob.
    form->close();
    EXPECT_EQ(form->closeQueries, 1);
    EXPECT_FALSE(form->qvStorage1->KeyExists("\\Connection.MySQL\\sUserName.Text"));
    form->refuse = false;
    // Only the saver is switched off; the store stays active. The close is now accepted, and still
    // no key may appear.
    form->qvPropSaver1->Active = false;
    form->close();
    EXPECT_EQ(form->closeQueries, 2); // the form's own handler still runs
    EXPECT_FALSE(form->qvStorage1->KeyExists("\\Connection.MySQL\\sUserName.Text"));
    delete form;
    EXPECT_EQ(registryText("sUserName.Text"), "<no key>"); // an empty section is no subkey
}

// An entry is a path, then optionally a default, a key name and a group of flag letters, separated
// by commas. In the flags, E or X enables or disables; P, U, C or V picks published, user, custom
// or remove; D, R or W means both ways, load only or save only; a final C encrypts. Quotes let a
// default contain a comma.
TEST(PropertySaver, EntryGrammar) {
    struct Case {
        QString entry, path, def, key;
        bool enabled;
        TqvPropertyKind kind;
        TqvPropertyMode mode;
        bool encrypted;
    } cases[] = {
        {"sUserName.Text", "sUserName.Text", "", "", true, pkPublished, pmLoadSave, false},
        {"Edit1.Text,EPR", "Edit1.Text", "", "", true, pkPublished, pmLoadOnly, false},
        {"Edit1.Text,guest,EUW", "Edit1.Text", "guest", "", true, pkUser, pmSaveOnly, false},
        {"Edit1.Text,\"a,b\",ECDC", "Edit1.Text", "a,b", "", true, pkCustom, pmLoadSave, true},
        {"Edit1.Text,\"guest\",\"User\",EPD", "Edit1.Text", "guest", "User", true, pkPublished, pmLoadSave,
         false},
        {"Edit1.Text,\"\",\"User\",XVD", "Edit1.Text", "", "User", false, pkRemove, pmLoadSave, false},
        {"Edit1.Text,dflt,", "Edit1.Text", "dflt", "", true, pkPublished, pmLoadSave, false},
    };
    // One object parses all the entries in turn, so ParseEntry must reset what the previous entry
    // set. After the ECDC entry, for example, the next one must read as not encrypted.
    TqvProperty p;
    for (const Case &c : cases) {
        p.ParseEntry(c.entry);
        EXPECT_EQ(p.PropPath, c.path) << c.entry.toStdString();
        EXPECT_EQ(p.PropDefault, c.def) << c.entry.toStdString();
        EXPECT_EQ(p.PropKeyName, c.key) << c.entry.toStdString();
        EXPECT_EQ(p.IsEnabled, c.enabled) << c.entry.toStdString();
        EXPECT_EQ(p.PropKind, c.kind) << c.entry.toStdString();
        EXPECT_EQ(p.PropMode, c.mode) << c.entry.toStdString();
        EXPECT_EQ(p.IsEncrypted, c.encrypted) << c.entry.toStdString();
    }
    // The last entry parsed has no key name, so its path serves as the key; with a key name given,
    // that name wins.
    EXPECT_EQ(p.StoreKeyName(), "Edit1.Text");
    p.ParseEntry("Edit1.Text,\"guest\",\"User\",EPD");
    EXPECT_EQ(p.StoreKeyName(), "User");
}

// A test object with a property for each kind of value the saver converts. The enum and flag types
// are registered with the meta-object system, which makes their value names available at run time.
class Widgetish : public QObject {
    Q_OBJECT
public:
    enum Shade { Light, Dark, Dim };
    Q_ENUM(Shade)
    enum Side { Top = 1, Left = 2, Right = 4 };
    Q_DECLARE_FLAGS(Sides, Side)
    Q_FLAG(Sides)
    Q_PROPERTY(Shade Tone MEMBER tone)
    Q_PROPERTY(Sides Borders READ Borders WRITE SetBorders)
    Q_PROPERTY(bool Checked MEMBER checked)
    Q_PROPERTY(int Count MEMBER count)
    Q_PROPERTY(double Ratio MEMBER ratio)
    Q_PROPERTY(QStringList Lines MEMBER lines)
    Q_PROPERTY(QString Text MEMBER text)
    Q_PROPERTY(QObject *Buddy MEMBER buddy)
    Q_PROPERTY(TCollection *Columns READ Columns)
public:
    explicit Widgetish(QObject *parent = nullptr) : QObject(parent) {}
    TCollection *Columns() { return &columns; }
    Sides Borders() const { return borders; }
    void SetBorders(Sides value) { borders = value; }
    Shade tone = Light;
    Sides borders;
    bool checked = false;
    int count = 0;
    double ratio = 0;
    QStringList lines;
    QString text;
    QObject *buddy = nullptr;
    // Each added item is another Widgetish with the collection as parent, so it offers the same
    // properties and is deleted with the collection.
    TCollection columns{[](TCollection *c) { return new Widgetish(c); }};
};
Q_DECLARE_OPERATORS_FOR_FLAGS(Widgetish::Sides)

namespace {

// A saver on a plain owner, with manual loading and saving.
struct Fixture {
    QObject owner;
    TqvStorage store;
    TqvPropSaver *saver;
    Widgetish *w;
    Fixture() {
        saver = new TqvPropSaver(&owner);
        saver->SetStorage(&store);
        saver->SetRootSection("Sec");
        saver->SetOptions({});
        // Owned by the saver's owner and named W, so that entries starting with W find it.
        w = new Widgetish(&owner);
        w->setObjectName("W");
    }
    // The fallback text tells an absent key from one that holds an empty text.
    QString key(const QString &name) { return store.ReadString("\\Sec\\" + name, "<none>"); }
};

} // namespace

TEST(PropertySaver, KindsOfProperties) {
    Fixture f;
    auto *other = new QObject(&f.owner);
    other->setObjectName("Other");
    f.w->tone = Widgetish::Dim;
    f.w->borders = Widgetish::Top | Widgetish::Right;
    f.w->checked = true;
    f.w->count = -4;
    f.w->ratio = 0.5;
    f.w->lines = {"one", "two"};
    f.w->buddy = other;
    // w.borders is spelled in lower case on purpose: the object and property are found regardless
    // of case, while the key keeps the spelling of the entry.
    f.saver->SetProperties(
        {"W.Tone", "w.borders", "W.Checked", "W.Count", "W.Ratio", "W.Lines", "W.Buddy", "W.Nothing"});
    f.store.WriteString("\\Sec\\W.Nothing", "stale");
    f.saver->SaveProperties();
    EXPECT_EQ(f.key("W.Tone"), "Dim");
    EXPECT_EQ(f.key("w.borders"), "[Top,Right]");
    EXPECT_EQ(f.key("W.Checked"), "True");
    EXPECT_EQ(f.key("W.Count"), "-4");
    EXPECT_EQ(f.key("W.Ratio"), "0.5");
    EXPECT_EQ(f.key("W.Lines"), "one\ntwo");
    // A reference to another object is stored as that object's name, and loading looks the name up
    // again.
    EXPECT_EQ(f.key("W.Buddy"), "Other");
    EXPECT_EQ(f.key("W.Nothing"), "<none>"); // no such property: its key goes

    Widgetish fresh;
    // The values are changed before loading, so the checks below can pass only if the load
    // restores them.
    f.w->tone = Widgetish::Light;
    f.w->borders = {};
    f.w->checked = false;
    f.w->count = 0;
    f.w->lines.clear();
    f.w->buddy = nullptr;
    f.saver->LoadProperties();
    EXPECT_EQ(f.w->tone, Widgetish::Dim);
    EXPECT_EQ(f.w->borders, Widgetish::Top | Widgetish::Right);
    EXPECT_TRUE(f.w->checked);
    EXPECT_EQ(f.w->count, -4);
    EXPECT_EQ(f.w->lines, (QStringList{"one", "two"}));
    EXPECT_EQ(f.w->buddy, other);

    // The value 5 is Top (1) plus Right (4), the same set that the text [Top,Right] gave above.
    f.store.WriteInteger("\\Sec\\w.borders", 5); // an integer sets the bits directly
    f.saver->LoadProperties();
    EXPECT_EQ(f.w->borders, Widgetish::Top | Widgetish::Right);
}

TEST(PropertySaver, DefaultsAndModes) {
    Fixture f;
    f.w->text = "";
    f.saver->SetProperties({"W.Text"});
    f.store.WriteString("\\Sec\\W.Text", "old");
    f.saver->SaveProperties();
    EXPECT_EQ(f.key("W.Text"), "<none>"); // empty equals the empty default
    // With this option a value equal to its default is written too, so the key now exists and
    // holds an empty text.
    f.saver->SetOptions(TqvPropSaver::poStoreDefValues);
    f.saver->SaveProperties();
    EXPECT_EQ(f.key("W.Text"), "");

    f.saver->SetOptions({});
    f.saver->SetProperties({"W.Text,Guest,EPD"});
    f.store.DeleteKey("\\Sec\\W.Text");
    f.saver->LoadProperties();
    EXPECT_EQ(f.w->text, "Guest"); // the default fills a missing key
    f.w->text = "GUEST";
    f.store.WriteString("\\Sec\\W.Text", "x");
    f.saver->SaveProperties();
    EXPECT_EQ(f.key("W.Text"), "<none>"); // equal to the default in any case

    f.saver->SetProperties({"W.Text,EPR"});
    f.store.WriteString("\\Sec\\W.Text", "loaded");
    // The object and the store now differ, so a save that ignored the load-only mode would show up
    // as changed.
    f.w->text = "changed";
    f.saver->SaveProperties();
    EXPECT_EQ(f.key("W.Text"), "loaded"); // load only: never saved, never removed
    f.saver->LoadProperties();
    EXPECT_EQ(f.w->text, "loaded");

    f.saver->SetProperties({"W.Text,EPW"});
    f.w->text = "written";
    f.saver->SaveProperties();
    f.w->text = "other";
    f.saver->LoadProperties();
    EXPECT_EQ(f.w->text, "other"); // save only: never loaded
    EXPECT_EQ(f.key("W.Text"), "written");

    f.saver->SetProperties({"W.Text,XPD"});
    f.saver->SaveProperties();
    EXPECT_EQ(f.key("W.Text"), "<none>"); // not enabled: removed by every save
}

TEST(PropertySaver, UserAndCustomEntries) {
    // Stands in for an add-in that supplies custom properties: it answers reads with a text built
    // from the property name and keeps the last value written.
    struct Custom : TqvAddInProperties {
        QString written;
        void ReadCustomProperty(QObject *, QObject *, const QString &name, Variant &v) override {
            v = Variant::fromWide("custom " + name);
        }
        void WriteCustomProperty(QObject *, QObject *, const QString &, const Variant &v) override {
            written = v.toText();
        }
    } custom;
    Fixture f;
    f.saver->SetCustomProperties(&custom);
    // The U entry goes through the two user callbacks and is stored under Mine. The C entry goes
    // to the custom object, which gets only the last part of the path, Count, while the key stays
    // W.Count.
    f.saver->SetProperties({"W.Text,\"\",\"Mine\",EUD", "W.Count,ECD"});
    f.saver->OnGetUserProperty = [](QObject *, const QString &name, Variant &v) {
        v = Variant::fromInt32(42);
    };
    Variant received;
    f.saver->OnSetUserProperty = [&](QObject *, const QString &, Variant &v) { received = v; };
    f.saver->SaveProperties();
    EXPECT_EQ(f.key("Mine"), "42");
    EXPECT_EQ(f.key("W.Count"), "custom Count");
    f.saver->LoadProperties();
    EXPECT_EQ(received.toInt64(), 42);
    EXPECT_EQ(custom.written, "custom Count");
}

// The items' values are stored as one quoted, comma-separated text, so three widths imply three
// items. By default loading resizes the collection to match: from 5 or from 1 item to 3. With the
// count kept, 5 items stay and the first three take the widths, while a single item takes only
// 100.
TEST(PropertySaver, CollectionsRestoreTheirItemCount) {
    for (bool keepCount : {false, true}) {
        for (int existing : {5, 1}) {
            Fixture f;
            for (int width : {100, 80, 120})
                f.w->columns.Add()->setProperty("Count", width);
            f.saver->SetProperties({"W.Columns.Count"});
            f.saver->SaveProperties();
            EXPECT_EQ(f.key("W.Columns.Count"), "\"100,80,120\"");

            Fixture g;
            for (int i = 0; i < existing; ++i)
                g.w->columns.Add();
            g.saver->SetOptions(keepCount ? TqvPropSaver::poNotRestoreCollectionItemsCount
                                          : TqvPropSaver::TqvPropSaverOptions());
            g.saver->SetProperties({"W.Columns.Count"});
            // The stored text is carried over to a second store, so the load works on a collection
            // that never held the saved items.
            g.store.WriteString("\\Sec\\W.Columns.Count", f.key("W.Columns.Count"));
            g.saver->LoadProperties();
            const int expected = keepCount ? existing : 3;
            ASSERT_EQ(g.w->columns.Count(), expected);
            const int widths[] = {100, 80, 120};
            for (int i = 0; i < std::min(expected, 3); ++i)
                EXPECT_EQ(g.w->columns.Item(i)->property("Count").toInt(), widths[i]);
        }
    }
}

TEST(PropertySaver, FormPlacement) {
    QWidget form;
    auto *saver = new TqvPropSaver(&form);
    TqvStorage store;
    saver->SetStorage(&store);
    EXPECT_EQ(saver->Options(), TqvPropSaver::poStoreFormPlacement | TqvPropSaver::poStoreDefValues);
    form.setGeometry(40, 50, 300, 200);
    saver->SaveProperties();
    // The last four numbers are left, top, right and bottom: 40 + 300 gives 340 and 50 + 200 gives
    // 250.
    EXPECT_EQ(store.ReadString("FormPlacement", ""), "0,1,-1,-1,-1,-1,40,50,340,250");

    form.setGeometry(0, 0, 10, 10);
    saver->LoadProperties();
    EXPECT_EQ(form.geometry(), QRect(40, 50, 300, 200));
    EXPECT_FALSE(form.isVisible()); // applying does not show the form

    // With only the size chosen, the stored 300 by 200 is applied while the position 5, 6 set just
    // below stays.
    saver->SetFormPlacementOptions(TqvPropSaver::pfpSize);
    form.setGeometry(5, 6, 10, 10);
    saver->LoadProperties();
    EXPECT_EQ(form.geometry(), QRect(5, 6, 300, 200));

    store.WriteString("FormPlacement", "0,1,-1,-1,-1,-1,1,1,9");
    saver->LoadProperties(); // nine fields: ignored
    EXPECT_EQ(form.geometry(), QRect(5, 6, 300, 200));
    // Ten fields again, but one is not a number. Unlike a wrong field count, this is an error.
    store.WriteString("FormPlacement", "0,1,-1,-1,-1,-1,1,1,x,9");
    EXPECT_THROW(saver->LoadProperties(), EConvertError);

    // The placement choices follow the main option: dropping it clears them and setting it again
    // turns on all three, so a narrower choice has to be made afterwards.
    saver->SetOptions({});
    EXPECT_EQ(saver->FormPlacementOptions(), TqvPropSaver::TqvPropSaverFormPlacements());
    saver->SetOptions(TqvPropSaver::poStoreFormPlacement);
    EXPECT_EQ(saver->FormPlacementOptions(),
              TqvPropSaver::pfpPlacement | TqvPropSaver::pfpSize | TqvPropSaver::pfpState);
}

TEST(PropertySaver, HookErrorsReachTheApplicationAndTheFormStillCloses) {
    application->errors.clear();
    QDialog form;
    auto *edit = new QLineEdit(&form);
    edit->setObjectName("Port");
    TqvStorage store;
    store.WriteString("\\Port.Text", "x");
    store.WriteInteger("\\Port.MaxLength", 0);
    // FindKey moves the store's wrapper to MaxLength, whose integer is then replaced by a point
    // that cannot be read as a number.
    store.FindKey("\\Port.MaxLength", false);
    store.KeyWrapper().SetPoint(QPoint(1, 2)); // no integer form: reading it fails
    auto *saver = new TqvPropSaver(&form);
    saver->SetStorage(&store);
    saver->SetOptions({});
    // The order matters: the failing entry comes first, so the text after it must stay unloaded.
    saver->SetProperties({"Port.MaxLength", "Port.Text"});
    saver->SetWhenLoad(TqvPropSaver::wlOnShow);
    saver->SetWhenSave(TqvPropSaver::wsOnHide);
    int afterLoads = 0;
    // The after-load callback runs even though the load failed part way.
    saver->OnAfterLoad = [&](QObject *) { ++afterLoads; };
    form.show();
    EXPECT_EQ(afterLoads, 1);
    ASSERT_EQ(application->errors.size(), 1);
    EXPECT_TRUE(application->errors[0].contains("as integer type")) << application->errors[0].toStdString();
    EXPECT_EQ(edit->text(), ""); // the load stopped at the failing entry
    edit->setText("9");
    // Hiding triggers the save; the failed load must not keep it from storing the new text.
    form.hide();
    EXPECT_EQ(store.ReadString("\\Port.Text", ""), "9");
}

TEST(PropertySaver, EncryptedEntriesJoinTheEncryptorsListOnce) {
    Fixture f;
    TqvEncryptor encryptor;
    // W.Count is already listed without a leading backslash. It must be recognised as the same key
    // and not be added again.
    encryptor.EncryptKeys = QStringList{"Sec\\W.Count"};
    f.store.SetEncryptor(&encryptor);
    f.saver->SetOptions(TqvPropSaver::poStoreFormPlacement | TqvPropSaver::poEncryptFormPlacement);
    f.w->text = "t";
    // Only entries whose flags end in C join the list, so W.Ratio stays out; the placement key
    // joins through its own option.
    f.saver->SetProperties({"W.Text,EPDC", "W.Count,EPDC", "W.Ratio,EPD"});
    f.saver->SaveProperties();
    // The second save shows that saving again adds no duplicates.
    f.saver->SaveProperties();
    EXPECT_EQ(encryptor.EncryptKeys, (QStringList{"Sec\\W.Count", "\\Sec\\W.Text", "\\Sec\\FormPlacement"}));
    EXPECT_EQ(f.key("FormPlacement"), ""); // the owner is no form
}

TEST(PropertySaver, SavesWhenTheFormIsDestroyed) {
    // Declared outside the block so that the store outlives the form and can be read after the
    // form's destruction has saved into it.
    TqvStorage store;
    {
        QWidget form;
        // The edit is a child of the form, so the save has to read its text before the form
        // deletes its children.
        auto *edit = new QLineEdit(&form);
        edit->setObjectName("Name");
        auto *saver = new TqvPropSaver(&form);
        saver->SetStorage(&store);
        saver->SetOptions({});
        saver->SetProperties({"Name.Text"});
        saver->SetWhenSave(TqvPropSaver::wsOnDestroy);
        form.show();
        edit->setText("kept");
    }
    EXPECT_EQ(store.ReadString("Name.Text", ""), "kept");
}

TEST(PropertySaver, InterceptionAndWholeComponents) {
    Fixture f;
    f.w->count = 3;
    f.w->text = "plain";
    // The whole component comes last on purpose. Entries load in list order, so its stream
    // overrides what the single entries did.
    f.saver->SetProperties({"W.Count", "W.Text", "W"});
    f.saver->OnGetProperty = [](QObject *, QObject *, const QString &name, Variant &v, bool &allow) {
        if (name == "Count") {
            v = Variant::fromWide("intercepted");
            // Refusing here makes the saver store the callback's value instead of reading the
            // property. W.Text is not touched by the callback and is saved in the normal way.
            allow = false;
        }
    };
    f.saver->SaveProperties();
    EXPECT_EQ(f.key("W.Count"), "intercepted");
    EXPECT_EQ(f.key("W.Text"), "plain");
    EXPECT_EQ(f.store.KeyAt(f.store.FindKey("\\Sec\\W", false)).ValueType, kvBinary); // the component stream

    f.w->text = "changed";
    f.w->count = 9;
    QStringList offered;
    f.saver->OnSetProperty = [&](QObject *, QObject *, const QString &name, Variant &, bool &allow) {
        offered << name;
        // Refusing Count keeps the stored text, which is no number, away from the integer
        // property.
        allow = name != "Count";
    };
    f.saver->LoadProperties();
    // The component entry has no property part, so the callback gets an empty name for it.
    EXPECT_EQ(offered, (QStringList{"Count", "Text", ""}));
    EXPECT_EQ(f.w->count, 3); // restored from the component stream, not from its own entry
    EXPECT_EQ(f.w->text, "plain");
}

TEST(PropertySaver, ActivationHooksAndDataModuleModes) {
    TqvStorage store;
    QWidget form;
    auto *edit = new QLineEdit(&form);
    edit->setObjectName("E");
    auto *saver = new TqvPropSaver(&form);
    saver->SetStorage(&store);
    saver->SetOptions({});
    saver->SetProperties({"E.Text"});
    saver->SetWhenLoad(TqvPropSaver::wlOnActivate);
    saver->SetWhenSave(TqvPropSaver::wsOnDeactivate);
    form.show();
    // Stored only after the form is shown, so the text can reach the edit only through the
    // activation sent below.
    store.WriteString("E.Text", "stored");
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(&form, &activate);
    EXPECT_EQ(edit->text(), "stored");
    edit->setText("typed");
    // sendEvent delivers before it returns, so the save is finished when the next line reads the
    // store.
    QEvent deactivate(QEvent::WindowDeactivate);
    QCoreApplication::sendEvent(&form, &deactivate);
    EXPECT_EQ(store.ReadString("E.Text", ""), "typed");

    QObject module; // a data module takes only the create and destroy modes
    auto *moduleSaver = new TqvPropSaver(&module);
    moduleSaver->SetWhenLoad(TqvPropSaver::wlOnShow);
    moduleSaver->SetWhenSave(TqvPropSaver::wsOnClose);
    // An unsuitable mode is not an error; it reads back as manual.
    EXPECT_EQ(moduleSaver->WhenLoad(), TqvPropSaver::wlManual);
    EXPECT_EQ(moduleSaver->WhenSave(), TqvPropSaver::wsManual);
    moduleSaver->SetWhenLoad(TqvPropSaver::wlOnCreate);
    moduleSaver->SetWhenSave(TqvPropSaver::wsOnDestroy);
    EXPECT_EQ(moduleSaver->WhenLoad(), TqvPropSaver::wlOnCreate);
    EXPECT_EQ(moduleSaver->WhenSave(), TqvPropSaver::wsOnDestroy);
}

#include "test_property_saver.moc"
