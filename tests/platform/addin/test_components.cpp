// The add-in components as the host drives them: clicks, errors, ribbon toggles, forms
// manager panes bound to folders, options pages.
#include "addin/AddinModule.h"
#include "addin/AppEvents.h"
#include "addin/CommandBar.h"
#include "addin/FormsManager.h"
#include "addin/PropertyPages.h"
#include "addin/Ribbon.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <stdexcept>

using namespace addin;

namespace {

// Stands in for one explorer window. It records the panes placed in it, and a test simulates a
// folder switch by changing the folder field and then applying the forms manager again.
class FakeSite : public ExplorerSite {
public:
    QObject explorer;
    QString folder = QStringLiteral("Personal folders\\Inbox");
    QWidget window;
    QList<OlForm *> panes;
    // The interface method is const but returns a pointer that is not, hence the cast. FakeHost
    // needs the same for its members.
    QObject *explorerObject() const override { return const_cast<QObject *>(&explorer); }
    QString currentFolderPath() const override { return folder; }
    void addSubpane(OlForm *form, const FormsManagerItem &) override {
        // The form becomes a child of the window before it is shown, so it does not open as a
        // window of its own. The window itself is never shown, which is why the tests ask
        // isHidden(): isVisible() would be false for every pane.
        form->setParent(&window);
        panes.append(form);
        form->show();
    }
    void setSubpaneVisible(OlForm *form, bool visible) override { form->setVisible(visible); }
    // Only the list entry goes. The form stays a child of the window until whoever closed it
    // deletes it.
    void removeSubpane(OlForm *form) override { panes.removeAll(form); }
};

class FakeHost : public HostServices {
public:
    QObject app;
    FakeSite site;
    QStringList errors;
    QObject *application() const override { return const_cast<QObject *>(&app); }
    // Just this host's own explorer leads to a site. Any other object gives null, which the forms
    // manager test uses for its unknown explorer.
    ExplorerSite *explorerSite(QObject *e) const override {
        return e == &site.explorer ? const_cast<FakeSite *>(&site) : nullptr;
    }
    void reportError(const QString &source, const QString &message) override {
        errors << source + ": " + message;
    }
};

// Counts creations in a static member, because the factory makes the instances and a test has no
// pointer to them beforehand. The count rises when OnCreate is called, not when the constructor
// runs.
class Pane : public OlForm {
public:
    static int created;
    Pane() {
        setWindowTitle(QStringLiteral("Test pane"));
        OnCreate = [](QObject *) { ++created; };
    }
};
int Pane::created = 0;

// A module connected to the fake host, with one forms manager item showing Pane.
struct PaneFixture {
    // Declared before the module so that it is destroyed after it; the module holds on to the host
    // it was connected to.
    FakeHost host;
    AddinModule module;
    FormsManager *forms;
    FormsManagerItem *item;
    explicit PaneFixture(const QString &folderName) {
        // The item knows its form by class name alone, so the name has to be registered before
        // anything is applied. The destructor takes it out again, which keeps it from reaching the
        // next test.
        RegisterFormClass(QStringLiteral("TTestPane"), [] { return new Pane; });
        module.connectHost(&host.app, &host);
        forms = new FormsManager(&module);
        item = forms->AddItem();
        item->FormClassName = QStringLiteral("TTestPane");
        item->FolderName = folderName;
    }
    ~PaneFixture() { UnregisterFormClass(QStringLiteral("TTestPane")); }
};

} // namespace

class TestComponents : public QObject {
    Q_OBJECT
private slots:
    void clickRunsHandlerOnlyWhenEnabled();
    void errorsGoToOnErrorThenHost_data();
    void errorsGoToOnErrorThenHost();
    void creationErrorGoesToApplicationHandler();
    void controlsAddRemoveAndIndex();
    void ribbonToggleFlipsBeforeHandler();
    void formsManagerFollowsFolderAndEnabled();
    void formCloseRemovesInstance();
    void propertyPagesAdd();
};

void TestComponents::clickRunsHandlerOnlyWhenEnabled() {
    AddinModule module;
    auto *bar = new ExplorerCommandBar(&module);
    CommandBarButton *b = bar->Controls()->AddButton(QStringLiteral("Go"));
    QObject *sender = nullptr;
    int clicks = 0;
    b->OnClick = [&](QObject *s) {
        sender = s;
        ++clicks;
    };
    // The spy is created after the handler is set and before the first click. Its final count of 1
    // therefore also shows that clicking does not emit changed.
    QSignalSpy changed(b, &CommandBarControl::changed);
    b->click();
    QCOMPARE(clicks, 1);
    QCOMPARE(sender, b);
    b->setEnabled(false);
    b->setEnabled(false); // no change, no signal
    QCOMPARE(changed.count(), 1);
    // A click made in code is held back as well while the button is disabled, so the count stays
    // at 1.
    b->click();
    QCOMPARE(clicks, 1);
}

// Each row names what the host should receive. A handled error stops at OnError, an unhandled one
// arrives as "Mod: boom", and an exception thrown by OnError itself takes the place of the first
// one, giving "Mod: again".
void TestComponents::errorsGoToOnErrorThenHost_data() {
    QTest::addColumn<bool>("handled");
    QTest::addColumn<bool>("onErrorThrows");
    QTest::addColumn<QStringList>("reported");
    QTest::newRow("handled") << true << false << QStringList{};
    QTest::newRow("not handled") << false << false << QStringList{"Mod: boom"};
    QTest::newRow("handler fails") << false << true << QStringList{"Mod: again"};
}

void TestComponents::errorsGoToOnErrorThenHost() {
    QFETCH(bool, handled);
    QFETCH(bool, onErrorThrows);
    QFETCH(QStringList, reported);
    FakeHost host;
    AddinModule module;
    module.setAddInName(QStringLiteral("Mod"));
    module.connectHost(&host.app, &host);
    QString seen;
    module.OnError = [&](const std::exception &e, bool &h) {
        seen = QString::fromUtf8(e.what());
        // Thrown before h is set, so in this row the module never gets an answer about whether the
        // error was handled.
        if (onErrorThrows)
            throw std::runtime_error("again");
        h = handled;
    };
    auto *events = new OutlookAppEvents(&module);
    bool after = false;
    events->OnExplorerSelectionChange = [&](QObject *) {
        throw std::runtime_error("boom");
        after = true;
    };
    // The exception from the handler must not come out of this call; if it did, the checks below
    // would not be reached.
    events->fireExplorerSelectionChange(&host.site.explorer);
    QCOMPARE(seen, QStringLiteral("boom"));
    QVERIFY(!after);
    QCOMPARE(host.errors, reported);
}

void TestComponents::creationErrorGoesToApplicationHandler() {
    QStringList seen;
    // No host is connected while the module is being created, so reportError is out of reach and
    // the error goes to this application-wide handler instead.
    setApplicationErrorHandler([&](const QString &src, const QString &msg) { seen << src + ": " + msg; });
    bool initialized = false;
    // The AddinObject constructor calls this factory and then fires OnCreate. That is why a
    // handler assigned inside the factory still runs, and why the error is already in seen on the
    // next statement.
    AddinObject object([&](QObject *parent) {
        auto *m = new AddinModule(parent);
        m->setAddInName(QStringLiteral("Mod"));
        m->OnCreate = [](QObject *) { throw std::runtime_error("libphp8.2.so not found"); };
        m->OnAddInInitialize = [&](QObject *) { initialized = true; };
        return m;
    });
    // The handler refers to the local seen, so it must be removed before this function returns.
    setApplicationErrorHandler(nullptr);
    QCOMPARE(seen, QStringList{"Mod: libphp8.2.so not found"});
    // The module goes on.
    FakeHost host;
    // A failed OnCreate does not block the connection: OnAddInInitialize still fires and the host
    // application is set. OnDisconnection clears it again.
    object.OnConnection(&host.app, &host);
    QVERIFY(initialized);
    QCOMPARE(object.Module()->HostApplication(), &host.app);
    object.OnDisconnection();
    QCOMPARE(object.Module()->HostApplication(), nullptr);
}

void TestComponents::controlsAddRemoveAndIndex() {
    AddinModule module;
    auto *menu = new ContextMenu(&module);
    CommandBarPopup *popup = menu->Controls()->AddPopup(QStringLiteral("Runs"));
    // Expected to reach 3: two buttons added and one removed. The two failing Item calls below
    // change nothing and must not be counted.
    QSignalSpy changed(popup->Controls(), &CommandBarControls::controlsChanged);
    CommandBarButton *a = popup->Controls()->AddButton(QStringLiteral("a.php"));
    CommandBarButton *b = popup->Controls()->AddButton(QStringLiteral("b.php"));
    int payload = 7;
    b->setTagPointer(&payload);
    // The index is the current place in the list, not a fixed number: b is at 1 while a stands
    // before it and moves to 0 once a is removed.
    QCOMPARE(b->Index(), 1);
    QCOMPARE(*b->TagAs<int>(), 7);
    QCOMPARE(b->Module(), &module);
    // Remove takes the button out of the list at once, but the object itself may live until its
    // deferred deletion. No event loop is running here, so the test delivers that event itself
    // before checking the pointer.
    QPointer<CommandBarButton> gone = a;
    popup->Controls()->Remove(a);
    QCOMPARE(popup->Controls()->Count(), 1);
    QCOMPARE(b->Index(), 0);
    QVERIFY_THROWS_EXCEPTION(EListError, popup->Controls()->Item(5));
    QVERIFY_THROWS_EXCEPTION(EListError, popup->Controls()->Item(-1));
    QCOMPARE(changed.count(), 3);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(gone.isNull());
    int before = 0;
    // Adds 1 only when the sender is the menu, so a total of 1 proves both a single call and the
    // right sender.
    menu->OnBeforeAddControls = [&](QObject *s) { before += s == menu; };
    menu->fireBeforeAddControls();
    QCOMPARE(before, 1);
}

void TestComponents::ribbonToggleFlipsBeforeHandler() {
    AddinModule module;
    auto *tab = new RibbonTab(&module);
    tab->setIdMso(QLatin1String(TabNewMailMessage));
    RibbonGroup *group = tab->AddGroup(QStringLiteral("Group"));
    group->InsertBeforeIdMso = QStringLiteral("GroupClipboard");
    RibbonControl *send = group->AddButton(QStringLiteral("Send"));
    // A separator takes up an index like any other control: Send is 0, the separator 1 and Mode 2,
    // as the last two checks expect.
    group->AddSeparator();
    RibbonControl *mode = group->AddToggleButton(QStringLiteral("Mode"));
    QList<bool> seen;
    mode->OnClick = [&](QObject *, RibbonControl *c, bool pressed) {
        // Records the argument and the control's own state side by side. Both are true on the
        // first click, so a handler may use either one.
        seen << pressed << c->Pressed();
        send->setEnabled(pressed);
    };
    // Starts in the state that matches an unpressed toggle. From here on the Mode handler keeps
    // Send enabled exactly while Mode is pressed.
    send->setEnabled(false);
    int sends = 0;
    send->OnClick = [&](QObject *, RibbonControl *, bool) { ++sends; };
    send->click();
    QCOMPARE(sends, 0);
    mode->click();
    QCOMPARE(seen, (QList<bool>{true, true}));
    QVERIFY(send->Enabled());
    send->click();
    QCOMPARE(sends, 1);
    mode->click();
    QVERIFY(!mode->Pressed());
    QCOMPARE(group->Controls(2), mode);
    QCOMPARE(mode->Index(), 2);
}

void TestComponents::formsManagerFollowsFolderAndEnabled() {
    // Written in lower case while the site reports "Personal folders\Inbox", so the folder
    // comparison must ignore case.
    PaneFixture f(QStringLiteral("personal folders\\inbox"));
    FakeHost &host = f.host;
    FormsManager *forms = f.forms;
    FormsManagerItem *item = f.item;
    // The counter is static and shared by the tests in this class, so it is set back before
    // counting.
    Pane::created = 0;

    // ApplyTo takes the explorer object and has to find its site through the host, while
    // applyToSite below is given the site directly.
    item->ApplyTo(&host.site.explorer);
    QCOMPARE(item->FormInstanceCount(), 1);
    QCOMPARE(Pane::created, 1);
    OlForm *first = item->FormInstances(0);
    QVERIFY(!first->isHidden());
    QCOMPARE(first->ExplorerObj(), &host.site.explorer);

    host.site.folder = QStringLiteral("Personal folders\\Sent Items");
    // Changing the folder has no effect until the manager is applied again. The pane is then
    // hidden and later shown again as the same object, and the creation count of 2 further down
    // leaves no room for another one in between.
    forms->applyToSite(&host.site);
    QVERIFY(first->isHidden());
    QCOMPARE(item->FormInstanceCount(), 1); // hidden, not gone
    host.site.folder = QStringLiteral("Personal folders\\Inbox");
    forms->applyToSite(&host.site);
    QVERIFY(!first->isHidden());

    // Disable + apply removes, enable + apply makes a fresh instance.
    item->Enabled = false;
    // Enabled is a plain field, so the pane disappears with this call and not with the assignment.
    item->ApplyTo(&host.site.explorer);
    QCOMPARE(item->FormInstanceCount(), 0);
    item->Enabled = true;
    item->ApplyTo(&host.site.explorer);
    QCOMPARE(item->FormInstanceCount(), 1);
    QCOMPARE(Pane::created, 2);

    // No folder name, or a folder elsewhere: no pane.
    FormsManagerItem *other = forms->AddItem();
    other->FormClassName = QStringLiteral("TTestPane");
    other->ApplyTo(&host.site.explorer);
    QCOMPARE(other->FormInstanceCount(), 0);
    // Unknown explorers are ignored.
    QObject stranger;
    item->ApplyTo(&stranger);
    // For an unknown explorer nothing is added and the existing pane is not removed either.
    QCOMPARE(item->FormInstanceCount(), 1);

    // Closing the site drops its panes from both sides: the item's instance list here and the
    // site's own list at the end of the test.
    forms->siteClosed(&host.site);
    QCOMPARE(item->FormInstanceCount(), 0);
    // Writing to a pane that is not there fails with the list's error, as callers expect.
    try {
        item->FormInstances(0);
        QFAIL("no error");
    } catch (const EListError &e) {
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("List index out of bounds (0)"));
    }
    QVERIFY(host.site.panes.isEmpty());
}

void TestComponents::formCloseRemovesInstance() {
    PaneFixture f(QStringLiteral("Personal folders\\Inbox"));
    FakeHost &host = f.host;
    FormsManager *forms = f.forms;
    FormsManagerItem *item = f.item;
    forms->applyToSite(&host.site);
    QPointer<OlForm> form = item->FormInstances(0);
    // Close takes the form out of the item and out of the site before it returns. The object is
    // deleted later, hence the QPointer and the deferred delete below.
    form->Close();
    QCOMPARE(item->FormInstanceCount(), 0);
    QVERIFY(host.site.panes.isEmpty());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(form.isNull());
    // An unregistered class is reported, nothing is placed.
    QStringList seen;
    setApplicationErrorHandler([&](const QString &, const QString &msg) { seen << msg; });
    // The pane has just been closed, so applying has to create a new one and looks up the changed
    // name. With an instance still present, the name might not be needed.
    item->FormClassName = QStringLiteral("TMissing");
    forms->applyToSite(&host.site);
    setApplicationErrorHandler(nullptr);
    QCOMPARE(item->FormInstanceCount(), 0);
    QCOMPARE(seen.size(), 1);
}

void TestComponents::propertyPagesAdd() {
    PropertyPages pages;
    QObject control;
    // A page is given either as a class name in a string or as a ready object. A number or an
    // empty string is refused with E_INVALIDARG and leaves the list as it was, so four calls give
    // two entries.
    QCOMPARE(pages.Add(Variant::fromWide(QStringLiteral("Lib.Page")), QStringLiteral("Lib")), S_OK);
    QCOMPARE(pages.Add(Variant::fromDispatch(&control), QStringLiteral("Obj")), S_OK);
    QCOMPARE(pages.Add(Variant::fromInt32(3), QStringLiteral("Bad")), E_INVALIDARG);
    QCOMPARE(pages.Add(Variant::fromWide(QString()), QStringLiteral("Empty")), E_INVALIDARG);
    QCOMPARE(pages.Count(), 2);
    QCOMPARE(pages.entries()[0].progId, QStringLiteral("Lib.Page"));
    QCOMPARE(pages.entries()[1].object, &control);
}

// With Qt Widgets in use this macro creates a QApplication, which must exist before FakeSite can
// make its QWidget.
QTEST_MAIN(TestComponents)
#include "test_components.moc"
