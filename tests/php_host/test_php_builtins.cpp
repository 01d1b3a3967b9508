// The built-in functions and the object bridge against the real runtime.

#include "EngineFixture.h"

#include "KestrelFunctions.h"

#include <QDate>
#include <QLocale>
#include <QWidget>

using PhpBuiltins = EngineTest;

namespace {

// Both properties are bound to their fields with MEMBER, so a value written by a script can be
// read straight from the C++ object. Because Q_OBJECT stands in a .cpp file, the .moc include at
// the end of the file is required.
class Gadget : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Caption MEMBER caption)
    Q_PROPERTY(int Count MEMBER count)
public:
    QString caption = "first";
    int count = 2;
    // Q_INVOKABLE puts the method in the meta-object, where it can be found by name at run time.
    // With the caption "second", the arguments ">" and 4 give ">second4".
    Q_INVOKABLE QString Describe(const QString &prefix, int n) {
        return prefix + caption + QString::number(n);
    }
    Q_INVOKABLE void Bump() { ++count; }
};

// Plays the user's part: it notes each dialog and answers at once. When confirm is false, value
// keeps the default that the caller passed in.
class AnsweringDialogs : public IHostDialogs {
public:
    QStringList shown;
    bool confirm = true;
    QString answer = "typed";
    void ShowMessage(const QString &text, const QString &) override { shown << text; }
    bool InputBox(const QString &caption, const QString &prompt, QString &value) override {
        // Noted before value is overwritten, so the entry holds the default offered, such as
        // "C/P/d", and not the answer.
        shown << caption + "/" + prompt + "/" + value;
        if (confirm)
            value = answer;
        return confirm;
    }
};

TEST_F(PhpBuiltins, FileNameFunctions) {
    engine();
    const struct {
        const char *function;
        const char *in;
        const char *out;
    } cases[] = {
        {"kestrel_extract_file_dir", "C:\\a\\b.txt", "C:\\a"},
        {"kestrel_extract_file_dir", "C:\\b.txt", "C:\\"},
        {"kestrel_extract_file_dir", "b.txt", ""},
        {"kestrel_extract_file_dir", "/home/u/b.txt", "/home/u"},
        {"kestrel_extract_file_drive", "C:\\a\\b.txt", "C:"},
        {"kestrel_extract_file_drive", "\\\\srv\\share\\x", "\\\\srv\\share"},
        {"kestrel_extract_file_drive", "a\\b", ""},
        {"kestrel_extract_file_name", "C:\\a\\b.txt", "b.txt"},
        {"kestrel_extract_file_name", "b.txt", "b.txt"},
        {"kestrel_extract_file_ext", "C:\\a.b\\c", ""},
        {"kestrel_extract_file_ext", "c.tar.gz", ".gz"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in);
        QByteArray in = c.in;
        // The path goes into a single-quoted PHP literal, where two backslashes stand for one.
        // Without the doubling, the leading pair of \\srv\share\x would reach the function as a
        // single backslash.
        in.replace("\\", "\\\\");
        EXPECT_EQ(run(QByteArray("echo ") + c.function + "('" + in + "');"), c.out);
    }
    EXPECT_EQ(run("echo kestrel_extract_file_ext(12.5);"), ".5"); // arguments are taken as text
}

TEST_F(PhpBuiltins, DatesAndSystemDirectory) {
    engine();
    const auto expected = [](QDate today) {
        return QByteArray::number(QDate(1899, 12, 30).daysTo(today)) + ".0|" +
               QLocale::system().toString(today, QLocale::ShortFormat).toUtf8() + "|/usr/lib";
    };
    // The day the script ran: the one before the run, or the next when it ran over midnight.
    const QDate before = QDate::currentDate();
    const QByteArray out = run("var_export(kestrel_date()); echo '|', kestrel_str_date(), '|',"
                               " kestrel_get_system_directory();");
    const QDate after = QDate::currentDate();
    EXPECT_TRUE(out == expected(before) || out == expected(after)) << out.constData();
}

TEST_F(PhpBuiltins, DialogsThroughTheHost) {
    engine();
    AnsweringDialogs dialogs;
    SetHostDialogs(&dialogs);
    EXPECT_EQ(run("var_export(kestrel_show_message('one', 'two')); echo kestrel_input_box('C', 'P', 'd');"),
              "NULLtyped");
    dialogs.confirm = false;
    EXPECT_EQ(run("echo kestrel_input_box('C', 'P', 'd');"), "d");
    EXPECT_EQ(dialogs.shown, (QStringList{"one", "C/P/d", "C/P/d"}));
    // The call without arguments ends the script, so 'b' is never printed. No dialog is involved:
    // shown was already checked above, and the failure arrives through the recorder.
    EXPECT_EQ(run("echo 'a'; kestrel_show_message(); echo 'b';"), "a");
    // Cleared ahead of the ASSERT, which can leave the test early, so that the host does not keep
    // a pointer to the local dialogs object.
    SetHostDialogs(nullptr);
    ASSERT_EQ(recorder().errors.size(), 1u);
    EXPECT_EQ(recorder().errors[0].text, "Wrong parameter count for kestrel_show_message()");
}

TEST_F(PhpBuiltins, BridgeOverAKnownObject) {
    engine();
    Gadget gadget;
    const int64_t handle = RegisterScriptObject(&gadget);
    // Registering the same object again must return the handle it already has.
    EXPECT_EQ(RegisterScriptObject(&gadget), handle);
    TZbPHP php;
    auto *h = php.Variables.Add();
    h->Name = "h";
    // Script variables are set as text, which is why the scripts cast $h with (int) before they
    // pass it on.
    h->Value = QString::number(handle);
    // Property and method names match in any case: COUNT reads Count and describe calls Describe.
    // Writing the text '7' converts it to 7, and Bump then makes it 8. The three NULLs come from
    // the unknown property, the unknown method and kestrel_classname(). Writing the unknown
    // property has no effect and, like the others, reports no error.
    const QByteArray out =
        run(php, "$o = register_kestrel_object((int)$h);"
                 " echo get_class($o), '|', $o->caption, '|', $o->COUNT, '|';"
                 " $o->Caption = 'second'; $o->count = '7'; $o->Bump();"
                 " echo $o->describe('>', 4), '|'; var_export($o->Missing); $o->Missing = 1;"
                 " var_export($o->nomethod()); var_export($o->kestrel_classname());");
    EXPECT_EQ(out, "kestrel_class|first|2|>second4|NULLNULLNULL");
    EXPECT_EQ(gadget.caption, "second");
    EXPECT_EQ(gadget.count, 8);
    EXPECT_TRUE(recorder().errors.empty());

    // Integers the host never gave out reach nothing.
    EXPECT_EQ(
        run("var_export(register_kestrel_object(123456789)); var_export(register_kestrel_object('1'));"),
        "NULLNULL");
    // Objects made with new have no wrapper behind them.
    EXPECT_EQ(run("$o = new kestrel_class; var_export($o->kestrel_classname()); "
                  "var_export($o->kestrel_classnameis('x'));"),
              "NULLfalse");
}

TEST_F(PhpBuiltins, ComponentsOfTheRequestOwner) {
    TPHPEngine &e = engine();
    QObject module;
    module.setObjectName("PHPModule1");
    auto *gadget = new Gadget;
    gadget->setObjectName("Gadget1");
    gadget->setParent(&module);
    e.setObjectName("PHPEngine1");
    e.setParent(&module);
    e.IniPath = "/some/php.ini";
    // The parent given here is what the script's lookups start from. Names are matched without
    // regard to case, against the owner itself as well as the objects it holds. The orphan below
    // has no parent and therefore finds nothing.
    auto *php = new TZbPHP(&module);
    php->setObjectName("ZbPHP1");
    const QByteArray out =
        run(*php, "$e = register_kestrel_component('phpengine1'); echo $e->IniPath, '|';"
                  " echo register_kestrel_component('GADGET1')->Caption, '|';"
                  " echo register_kestrel_component('phpmodule1') !== null ? 'owner' : '', '|';"
                  " var_export(register_kestrel_component('nobody'));");
    // module is a local object and deletes its children when it goes out of scope. The engine
    // serves the whole test process, so it has to be detached first; gadget and php stay and are
    // deleted with module.
    e.setParent(nullptr);
    EXPECT_EQ(out, "/some/php.ini|first|owner|NULL");
    TZbPHP orphan;
    EXPECT_EQ(run(orphan, "var_export(register_kestrel_component('phpengine1'));"), "NULL");
}

TEST_F(PhpBuiltins, ParentWriteTakesOnlyKnownControls) {
    // Static because it stays registered after this test ends, so it must outlive the function.
    static RecordingDialogs quiet; // no modal box may wait for a person from here on
    SetHostDialogs(&quiet);
    engine();
    QWidget form, other;
    auto *control = new QWidget(&other);
    TZbPHP php;
    auto *c = php.Variables.Add();
    c->Name = "c";
    c->Value = QString::number(RegisterScriptObject(control));
    auto *f = php.Variables.Add();
    f->Name = "f";
    f->Value = QString::number(RegisterScriptObject(&form));
    // The number was never handed out as a handle and 'x' is no number, so both writes must leave
    // the control under other.
    run(php, "$o = register_kestrel_object((int)$c); $o->Parent = 987654; $o->parent = 'x';");
    EXPECT_EQ(control->parentWidget(), &other);
    // The handle of form is registered, so this write does move the control. From then on form
    // owns it and deletes it.
    run(php, "$o = register_kestrel_object((int)$c); $o->Parent = (int)$f;");
    EXPECT_EQ(control->parentWidget(), &form);
}

} // namespace

#include "test_php_builtins.moc"
