// Dispatch by name over a QObject's properties and invokable methods.

#include "com/Dispatch.h"

#include <gtest/gtest.h>

namespace {

// Target object for the dispatcher. ReadOnly has a getter but no setter, and the two Twice
// overloads differ in argument count alone. Because Q_OBJECT sits in a source file, the
// test_dispatch.moc include at the end is needed; without it the meta-object code would be missing
// at link time.
class Sample : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Caption MEMBER caption)
    Q_PROPERTY(int Count MEMBER count)
    Q_PROPERTY(bool Enabled MEMBER enabled)
    Q_PROPERTY(int ReadOnly READ readOnly)
public:
    QString caption = "c";
    int count = 3;
    bool enabled = true;
    int readOnly() const { return 7; }
    Q_INVOKABLE QString Join(const QString &a, int b) { return a + QString::number(b); }
    Q_INVOKABLE int Twice(int v) { return 2 * v; }
    Q_INVOKABLE int Twice(int v, int w) { return 2 * (v + w); }
    Q_INVOKABLE void Reset() { count = 0; }
};

TEST(Dispatch, PropertiesByNameIgnoringCase) {
    Sample s;
    TObjectDispatch d(&s);
    EXPECT_EQ(d.ClassName(), "Sample");
    EXPECT_EQ(d.GetIDOfName("nope"), DISPID_UNKNOWN);
    const int32_t caption = d.GetIDOfName("caption");
    ASSERT_NE(caption, DISPID_UNKNOWN);
    EXPECT_EQ(caption, d.GetIDOfName("CAPTION"));
    Variant v;
    d.Invoke(caption, DISPATCH_PROPERTYGET, {}, &v);
    EXPECT_EQ(v, Variant::fromWide("c"));
    d.Invoke(caption, DISPATCH_PROPERTYPUT, {Variant::fromAnsi("new")}, nullptr);
    EXPECT_EQ(s.caption, "new");
    // Arguments are converted to the property's type: the text "12" is stored as the int 12, while
    // "x" further down has no int value and throws.
    d.Invoke(d.GetIDOfName("Count"), DISPATCH_PROPERTYPUT, {Variant::fromWide("12")}, nullptr);
    EXPECT_EQ(s.count, 12);
    // With the method and property-get flags both set, the name still resolves to the property
    // read.
    d.Invoke(d.GetIDOfName("count"), DISPATCH_METHOD | DISPATCH_PROPERTYGET, {}, &v);
    EXPECT_EQ(v, Variant::fromInt32(12));
    d.Invoke(d.GetIDOfName("Enabled"), DISPATCH_PROPERTYGET, {}, &v);
    EXPECT_EQ(v, Variant::fromBool(true));
    EXPECT_THROW(d.Invoke(d.GetIDOfName("ReadOnly"), DISPATCH_PROPERTYPUT, {Variant::fromInt32(1)}, nullptr),
                 EDispatchError);
    EXPECT_THROW(d.Invoke(d.GetIDOfName("Count"), DISPATCH_PROPERTYPUT, {Variant::fromWide("x")}, nullptr),
                 EDispatchError);
}

TEST(Dispatch, MethodsChooseTheOverloadByArgumentCount) {
    Sample s;
    TObjectDispatch d(&s);
    Variant v;
    d.Invoke(d.GetIDOfName("join"), DISPATCH_METHOD, {Variant::fromAnsi("n"), Variant::fromInt32(5)}, &v);
    EXPECT_EQ(v, Variant::fromWide("n5"));
    d.Invoke(d.GetIDOfName("Twice"), DISPATCH_METHOD, {Variant::fromInt32(4)}, &v);
    EXPECT_EQ(v, Variant::fromInt32(8));
    // The double 1 is converted for the int parameter w, giving 2 * (4 + 1) = 10.
    d.Invoke(d.GetIDOfName("Twice"), DISPATCH_METHOD, {Variant::fromInt32(4), Variant::fromDouble(1)}, &v);
    EXPECT_EQ(v, Variant::fromInt32(10));
    // v still holds 10 here, so an empty result means that Invoke cleared it for a void method.
    d.Invoke(d.GetIDOfName("Reset"), DISPATCH_METHOD, {}, &v);
    EXPECT_TRUE(v.isEmpty());
    EXPECT_EQ(s.count, 0);
    EXPECT_THROW(d.Invoke(d.GetIDOfName("Twice"), DISPATCH_METHOD, {}, &v), EDispatchError);
    // Adding 100000 puts the id far past the object's members; Invoke has to refuse it and not
    // index with it.
    EXPECT_THROW(d.Invoke(d.GetIDOfName("deleteLater") + 100000, DISPATCH_METHOD, {}, &v), EDispatchError);
}

TEST(Dispatch, ObjectGone) {
    auto *s = new Sample;
    TObjectDispatch d(s);
    // The id is fetched while the object lives, so the throw below comes from Invoke finding its
    // target gone and not from a failed lookup.
    const int32_t id = d.GetIDOfName("Caption");
    delete s;
    EXPECT_EQ(d.ClassName(), "");
    Variant v;
    EXPECT_THROW(d.Invoke(id, DISPATCH_PROPERTYGET, {}, &v), EDispatchError);
}

} // namespace

#include "test_dispatch.moc"
