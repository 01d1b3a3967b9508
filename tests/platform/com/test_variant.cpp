/*
 * Exercises the tagged Variant value and the text form of Guid. The variant tests go from type
 * tags through references, object pointers, conversions and equality to lent text, where a
 * VariantTextLoan hands out variants that read the lender's memory until the loan ends. Two
 * families of readers recur: the "as" calls return the stored payload, or a zero, false or null
 * default for the mismatched types tried here, while the "to" calls convert or throw
 * EVariantError.
 */
#include "com/Guid.h"
#include "com/Variant.h"

#include <gtest/gtest.h>

TEST(Variant, TagsAndPayloads) {
    EXPECT_EQ(Variant().vt(), VT_EMPTY);
    EXPECT_EQ(Variant::null().vt(), VT_NULL);
    EXPECT_EQ(Variant::fromInt16(-2).vt(), VT_I2);
    EXPECT_EQ(Variant::fromInt16(-2).asInt64(), -2);
    // 4000000000 is above the int32 maximum; taken as a signed 32-bit number it would come out as
    // -294967296.
    EXPECT_EQ(Variant::fromUInt32(4000000000u).asInt64(), 4000000000LL);
    EXPECT_EQ(Variant::fromAnsi("x").vt(), VT_STRING);
    EXPECT_EQ(Variant::fromWide("x").vt(), VT_BSTR);
    EXPECT_TRUE(Variant::nullWide().isNullWide());
    // A null QString still makes an ordinary wide text; the null wide string is a separate state,
    // made by nullWide().
    EXPECT_FALSE(Variant::fromWide(QString()).isNullWide());
    EXPECT_EQ(Variant::fromArray({Variant::fromInt32(1)}, VT_I4).vt(), VT_ARRAY | VT_I4);
}

TEST(Variant, ByReference) {
    auto target = std::make_shared<Variant>(Variant::fromDouble(1.5));
    const Variant r = Variant::byRef(target);
    EXPECT_EQ(r.vt(), VT_BYREF | VT_R8);
    EXPECT_TRUE(r.isByRef());
    EXPECT_EQ(r.deref().asDouble(), 1.5);
    *target = Variant();
    // The tag is worked out from the target when asked for, so it follows the change: the
    // reference shares the target and holds no snapshot.
    EXPECT_EQ(r.vt(), VT_BYREF | VT_EMPTY);
    EXPECT_TRUE(r.deref().isEmpty());
}

TEST(Variant, DispatchForgetsDeletedObject) {
    auto *o = new QObject;
    const Variant v = Variant::fromDispatch(o);
    EXPECT_EQ(v.asObject(), o);
    // v does not own the object, yet it notices the deletion and gives null instead of a dangling
    // pointer.
    delete o;
    EXPECT_EQ(v.asObject(), nullptr);
}

TEST(Variant, Conversions) {
    EXPECT_EQ(Variant::fromBool(true).toText(), "True");
    EXPECT_EQ(Variant::fromDouble(2.5).toText(), "2.5");
    EXPECT_EQ(Variant::fromDouble(3).toText(), "3");
    // Currency is a count of ten-thousandths: 12345 / 10000 = 1.2345.
    EXPECT_EQ(Variant::fromCurrency(12345).toText(), "1.2345");
    EXPECT_EQ(Variant::fromDate(2.0).toText(), "1900-01-01");
    EXPECT_EQ(Variant::fromAnsi("  42 ").toInt64(), 42);
    // Halves round to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
    EXPECT_EQ(Variant::fromDouble(2.5).toInt64(), 2);
    EXPECT_EQ(Variant::fromDouble(3.5).toInt64(), 4);
    EXPECT_TRUE(Variant::fromWide("TRUE").toBool());
    // Empty and null differ: empty converts to empty text, null has no text and throws.
    EXPECT_EQ(Variant().toText(), "");
    EXPECT_THROW(Variant::null().toText(), EVariantError);
    EXPECT_THROW(Variant::fromAnsi("abc").toDouble(), EVariantError);
    EXPECT_THROW(Variant::fromDispatch(nullptr).toInt64(), EVariantError);
}

TEST(Variant, CopiesAssignmentsAndEquality) {
    QObject o;
    auto target = std::make_shared<Variant>(Variant::fromInt32(7));
    // Entries must be pairwise unequal, because the loop expects equality only where i == j. The
    // same number under another type is a different value: fromUInt32(5) and fromCurrency(5) do
    // not compare equal.
    const std::vector<Variant> kinds = {Variant(),
                                        Variant::null(),
                                        Variant::fromInt32(-5),
                                        Variant::fromUInt32(5),
                                        Variant::fromDouble(0.5),
                                        Variant::fromBool(true),
                                        Variant::fromCurrency(5),
                                        Variant::fromWide("w"),
                                        Variant::nullWide(),
                                        Variant::fromAnsi("a"),
                                        Variant::fromDispatch(&o),
                                        Variant::fromArray({Variant::fromInt32(1)}),
                                        Variant::byRef(target)};
    for (size_t i = 0; i < kinds.size(); ++i) {
        // 13 kinds give 169 pairs, so each kind is assigned over each other kind and over its own;
        // the old payload must go along with the old tag.
        for (size_t j = 0; j < kinds.size(); ++j) {
            EXPECT_EQ(kinds[i] == kinds[j], i == j) << i << " " << j;
            Variant v = kinds[j];
            v = kinds[i]; // copy over another kind
            EXPECT_TRUE(v == kinds[i]) << i << " over " << j;
            Variant w = kinds[j];
            w = Variant(v); // move over another kind
            EXPECT_TRUE(w == kinds[i]) << i << " moved over " << j;
            EXPECT_EQ(w.vt(), kinds[i].vt());
        }
    }
    EXPECT_EQ(Variant::fromAnsi("a").asAnsi(), "a");
    EXPECT_EQ(Variant::fromWide("w").asWide(), "w");
    EXPECT_EQ(Variant::fromInt32(-5).asInt64(), -5);
    EXPECT_EQ(Variant::fromDouble(0.5).asInt64(), 0);
    // asDouble() does not convert: an int32 payload of 3 gives 0.0.
    EXPECT_EQ(Variant::fromInt32(3).asDouble(), 0.0);
    EXPECT_EQ(Variant::fromCurrency(5).asCurrency(), 5);
    EXPECT_FALSE(Variant::fromInt32(1).asBool());
    EXPECT_TRUE(Variant::fromAnsi("a").asWide().isNull());
    EXPECT_FALSE(Variant::fromInt32(1) == Variant::fromInt32(2));
    EXPECT_FALSE(Variant::fromWide("w") == Variant::fromWide("x"));
}

// Lent text is read in place; whatever keeps it (a copy, a move, an assignment, asAnsi, or
// the very variant once the loan ends) owns a copy, so that overwriting the lender's bytes
// changes nothing that was kept.
TEST(Variant, LentTextIsCopiedByWhatKeepsIt) {
    for (const qsizetype length : {qsizetype(0), qsizetype(5), qsizetype(300)}) {
        SCOPED_TRACE(length);
        const QByteArray original(length, 'q');
        QByteArray bytes = original; // the lender's memory
        // QByteArray shares its buffer with original until one is written to. Without the detach,
        // fill() below would move bytes to a new buffer and leave the lent memory unchanged, and
        // the test would prove nothing.
        bytes.detach();
        auto loan = std::make_unique<VariantTextLoan>();
        const Variant first = loan->lend(bytes.constData(), bytes.size());
        ASSERT_TRUE(first.isLent());
        // Built directly from the returned temporary, so no copy or move takes place; either would
        // give an owning variant, and the in-place checks would fail.
        std::unique_ptr<Variant> kept(new Variant(loan->lend(bytes.constData(), bytes.size())));
        EXPECT_FALSE(first.isLent()); // the next lend() ended the loan of the first
        ASSERT_TRUE(kept->isLent());
        EXPECT_EQ(kept->vt(), VT_STRING);
        EXPECT_EQ(kept->ansiView().data(), bytes.constData()); // in place
        EXPECT_TRUE(*kept == Variant::fromAnsi(original));
        EXPECT_TRUE(*kept == first);
        EXPECT_EQ(kept->toText(), QString::fromLatin1(original));

        Variant copied = *kept;
        Variant assigned = Variant::fromInt32(1);
        assigned = *kept;
        // Moving from a lent variant copies the text and leaves kept lent and readable, which is
        // why it can be moved from again below.
        Variant moved = std::move(*kept);
        Variant movedOver = Variant::fromWide("w");
        movedOver = std::move(*kept);
        const QByteArray text = kept->asAnsi();
        const QByteArray again = kept->asAnsi();
        for (const Variant *v : {&copied, &assigned, &moved, &movedOver})
            EXPECT_FALSE(v->isLent());
        EXPECT_TRUE(kept->isLent());
        // end() makes kept take its own copy, so it must come before the bytes are overwritten.
        loan->end();
        EXPECT_FALSE(kept->isLent());
        bytes.fill('x');
        loan.reset();
        for (const Variant *v : std::initializer_list<const Variant *>{&first, kept.get(), &copied, &assigned,
                                                                       &moved, &movedOver}) {
            EXPECT_EQ(v->vt(), VT_STRING);
            EXPECT_EQ(v->asAnsi(), original);
        }
        EXPECT_EQ(text, original);
        EXPECT_EQ(again, original);
    }
    // A borrower gone before the loan ends is forgotten by it.
    VariantTextLoan loan;
    { const Variant gone = loan.lend("gone", 4); }
    loan.end();
    // A buffer that asAnsi() gave out and is still held is not overwritten by the next loan.
    const QByteArray first = loan.lend("first", 5).asAnsi();
    const QByteArray second = loan.lend("second", 6).asAnsi();
    EXPECT_EQ(first, "first");
    EXPECT_EQ(second, "second");
}

TEST(Guid, ParseAndPrint) {
    // Lower-case digits are accepted, but toString() prints upper case.
    const auto g = Guid::parse("{76da0ffb-93cb-4d03-a059-c39ce51659e0}");
    ASSERT_TRUE(g);
    EXPECT_EQ(g->toString(), "{76DA0FFB-93CB-4D03-A059-C39CE51659E0}");
    // In turn: empty, no braces, one digit short, and a G, which is not a hex digit.
    for (const char *bad :
         {"", "76DA0FFB-93CB-4D03-A059-C39CE51659E0", "{76DA0FFB-93CB-4D03-A059-C39CE51659E}",
          "{76DA0FFB-93CB-4D03-A059-C39CE51659EG}"})
        EXPECT_FALSE(Guid::parse(bad)) << bad;
    EXPECT_NE(Guid::create().toString(), Guid::create().toString());
}
