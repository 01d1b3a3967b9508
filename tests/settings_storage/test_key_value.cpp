/*
 * Pins down how a stored value converts between types. Most tests bind a wrapper to a loose key
 * item, set a value of one type and read it back as others; the rest go through a store, whose
 * single wrapper moves to the key last written or found. Conversions that have no meaning must
 * throw, and the exact message is compared where it names the key. The last test sends whole Qt
 * objects through a binary value.
 */
#include "SettingsStore.h"

#include <QBuffer>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// A key outside a store. The wrapper writes straight into item, so a test can inspect or alter the
// raw type and bytes; having no name, the key appears in error messages as a lone backslash.
struct Key {
    TqvKeyItem item;
    TqvKeyWrapper w;
    Key() { w.SetKey(&item); }
};

// Returns the message of a TqvException so that it can be compared as text. Other exception types
// pass through and fail the test.
QString errorOf(const std::function<void()> &f) {
    try {
        f();
    } catch (const TqvException &e) {
        return e.Message();
    }
    return "no error";
}

} // namespace

TEST(KeyValues, IntegerReadsAsEveryType) {
    Key k;
    k.w.SetInteger(-1);
    EXPECT_EQ(k.w.AsFloat(), -1.0);
    EXPECT_EQ(k.w.AsInt64(), -1);
    EXPECT_EQ(k.w.AsInteger(), -1);
    EXPECT_EQ(k.w.AsString(), "-1");
    EXPECT_EQ(k.w.AsVariant().vt(), VT_I4);
}

TEST(KeyValues, FloatsRoundHalvesToEven) {
    Key k;
    // Halves go to the even neighbour, so 2.5 gives 2 but 3.5 gives 4; other fractions go to the
    // nearest integer.
    const std::pair<double, int> cases[] = {{2.5, 2}, {3.5, 4}, {-2.5, -2}, {2.4, 2}, {2.6, 3}};
    for (auto [v, r] : cases) {
        k.w.SetFloat(v);
        EXPECT_EQ(k.w.AsInteger(), r) << v;
        EXPECT_EQ(k.w.AsInt64(), r) << v;
    }
    k.w.SetFloat(1.5);
    EXPECT_EQ(k.w.AsString(), "1.5");
    k.w.SetFloat(1e20);
    EXPECT_EQ(k.w.AsString(), "1E20");
}

TEST(KeyValues, CurrencyBooleanPointAndDate) {
    Key k;
    // Currency is an integer count of ten-thousandths: 12345 stands for 1.2345, which rounds to 1
    // as an integer.
    k.w.SetVariant(Variant::fromCurrency(12345));
    EXPECT_EQ(k.item.ValueType, kvCurrency);
    EXPECT_DOUBLE_EQ(k.w.AsFloat(), 1.2345);
    EXPECT_EQ(k.w.AsInteger(), 1);
    EXPECT_EQ(k.w.AsString(), "1.2345");

    k.w.SetVariant(Variant::fromBool(false));
    EXPECT_EQ(k.w.AsString(), "False");
    k.w.SetVariant(Variant::fromBool(true));
    EXPECT_EQ(k.w.AsString(), "True");
    EXPECT_EQ(k.w.AsInteger(), 1);

    // A point has a text form but no variant form, so AsVariant answers an empty variant rather
    // than throwing.
    k.w.SetPoint(QPoint(10, 20));
    EXPECT_EQ(k.w.AsString(), "(10,20)");
    EXPECT_TRUE(k.w.AsVariant().isEmpty());

    k.w.SetDateTime(45000.6);
    EXPECT_EQ(k.w.AsInteger(), 45001);
    EXPECT_EQ(errorOf([&] { k.w.AsFloat(); }),
              "TqvStorage get key value error: Can't read value of key \"\\\" as float type.");
}

TEST(KeyValues, BinaryReadsOnlyAtItsExactWidth) {
    TqvStorage s;
    // Four bytes with the lowest first make the integer 1. An Int64 needs eight bytes, so that
    // read is refused instead of being widened.
    const char bytes[] = {1, 0, 0, 0};
    s.WriteBinary("Form\\Bin", bytes, 4);
    TqvKeyWrapper &w = s.KeyWrapper();
    EXPECT_EQ(w.AsInteger(), 1);
    EXPECT_EQ(w.AsString(), "01,00,00,00");
    EXPECT_EQ(errorOf([&] { w.AsInt64(); }),
              "TqvStorage get key value error: Can't read value of key \"\\Form\\Bin\" as Int64 type.");
    // Writing the point moves the store's wrapper, so w now speaks for Form\Pos and no longer for
    // Form\Bin.
    s.WritePoint("Form\\Pos", QPoint(1, 2));
    EXPECT_EQ(errorOf([&] { w.AsInteger(); }),
              "TqvStorage get key value error: Can't read value of key \"\\Form\\Pos\" as integer type.");
}

TEST(KeyValues, StringsParseAsNumbers) {
    Key k;
    k.w.SetString(" 42 ");
    EXPECT_EQ(k.w.AsInteger(), 42);
    k.w.SetString("1.25");
    EXPECT_EQ(k.w.AsFloat(), 1.25);
    k.w.SetString("abc");
    EXPECT_THROW(k.w.AsInteger(), EConvertError);
    EXPECT_THROW(k.w.AsFloat(), EConvertError);
    // This is 2 to the power of 32: too large for the 32-bit read, which must throw rather than
    // wrap to 0, yet fine for Int64.
    k.w.SetString("4294967296");
    EXPECT_THROW(k.w.AsInteger(), EConvertError);
    EXPECT_EQ(k.w.AsInt64(), 4294967296LL);
    EXPECT_EQ(k.w.AsVariant().vt(), VT_STRING);
}

TEST(KeyValues, SetVariantByKind) {
    Key k;
    k.w.SetFloat(3.0);
    k.w.SetVariant(Variant());
    EXPECT_EQ(k.item.ValueType, kvEmpty);
    EXPECT_EQ(k.w.AsFloat(), 0);
    EXPECT_EQ(k.w.AsInt64(), 0);

    k.w.SetString("keep");
    k.w.SetVariant(Variant::fromUInt16(7)); // no such value kind: the type stays, the value goes
    EXPECT_EQ(k.item.ValueType, kvString);
    EXPECT_EQ(k.w.AsString(), "");

    const std::pair<Variant, uint16_t> cases[] = {
        {Variant::fromInt16(1), kvInteger}, {Variant::fromUInt8(1), kvInteger},
        {Variant::fromFloat(1), kvFloat},   {Variant::fromDate(1), kvDateTime},
        {Variant::fromWide("w"), kvString}, {Variant::fromAnsi("a"), kvString},
        {Variant::fromInt64(1), kvInt64},   {Variant::null(), kvEmpty},
    };
    for (const auto &[v, type] : cases) {
        k.w.SetVariant(v);
        EXPECT_EQ(k.item.ValueType, type) << v.vt();
    }
}

TEST(KeyValues, TypeTenAndUnknownTypes) {
    Key k;
    // The type and bytes are set by hand on the item. Such a value can be read as signed text but
    // not as an integer.
    k.item.ValueType = kvDword;
    int32_t v = -3;
    std::memcpy(k.item.Value, &v, 4);
    EXPECT_EQ(k.w.AsString(), "-3");
    EXPECT_THROW(k.w.AsInteger(), TqvException);
    k.item.ValueType = 11;
    EXPECT_THROW(k.w.AsString(), TqvException);
    EXPECT_TRUE(k.w.AsVariant().isEmpty());
}

TEST(KeyValues, StreamsAndCopies) {
    TqvStorage s;
    QBuffer empty;
    empty.open(QIODevice::ReadOnly);
    s.WriteStream("e", empty);
    EXPECT_EQ(s.KeyAt(s.FindKey("e", false)).ValueType, kvBinary);
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    EXPECT_EQ(s.ReadStream("e", out), 0);

    s.WriteString("t", "hello");
    EXPECT_EQ(s.ReadStream("t", out), 5);
    EXPECT_EQ(out.data(), "hello");
    s.WriteInteger("i", 9);
    // A key that holds neither bytes nor text yields 0, the same count as an empty binary value.
    EXPECT_EQ(s.ReadStream("i", out), 0);

    // The copy starts with leftover data to show that CopyValueTo replaces the whole value, not
    // just the type and number.
    TqvKeyItem copy;
    copy.Data = "old";
    // The call matters for its side effect: it moves the store's wrapper to the key i before the
    // copy.
    s.FindKey("i", false);
    s.KeyWrapper().CopyValueTo(copy);
    EXPECT_EQ(copy.ValueType, kvInteger);
    EXPECT_TRUE(copy.Data.isEmpty());
}

namespace {
class Thing : public QObject {
    Q_OBJECT
    Q_PROPERTY(int Width MEMBER width)
    Q_PROPERTY(QString Caption MEMBER caption)
    Q_PROPERTY(Shade Tone MEMBER tone)
public:
    enum Shade { Light, Dark };
    Q_ENUM(Shade)
    Q_INVOKABLE explicit Thing(QObject *parent = nullptr) : QObject(parent) {}
    int width = 0;
    QString caption;
    Shade tone = Light;
};
} // namespace

TEST(KeyValues, ComponentAndPersistentStreamsRoundTrip) {
    Thing a;
    a.setObjectName("a");
    a.width = 12;
    a.caption = "hi";
    a.tone = Thing::Dark;
    auto *child = new Thing(&a);
    child->setObjectName("inner");
    child->width = 3;

    Key k;
    k.w.SetComponent(&a);
    EXPECT_EQ(k.item.ValueType, kvBinary);
    Thing b;
    // The child exists beforehand under the same object name, so the stream fills this object, as
    // bChild's width of 3 shows.
    auto *bChild = new Thing(&b);
    bChild->setObjectName("inner");
    k.w.GetComponent(&b);
    EXPECT_EQ(b.objectName(), "a");
    EXPECT_EQ(b.width, 12);
    EXPECT_EQ(b.caption, "hi");
    EXPECT_EQ(b.tone, Thing::Dark);
    EXPECT_EQ(bChild->width, 3);

    k.w.SetPersistent(&a);
    Thing c;
    EXPECT_TRUE(k.w.GetPersistent(&c));
    EXPECT_EQ(c.width, 12);
    // The persistent form carries the properties but not the object name, unlike the component
    // form above.
    EXPECT_EQ(c.objectName(), "");

    k.w.SetString("");
    EXPECT_THROW(k.w.GetComponent(&c), EReadError);
}

#include "test_key_value.moc"
