// compare, approximately_equal and the in-place arithmetic of values.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/values/conversions.h"
#include "tests/values/values_test_util.h"

namespace vornix {
namespace {

using testing::array_of;

CellValue ref(uint32_t row, uint32_t column) {
    return CellValue::reference(RangeRef::cell(CellAddress::make(row, column, 0)));
}

CellValue empty_array() {
    CellValue v;
    v.adopt_array(new ValueArray());
    return v;
}

struct CompareCase {
    const char* label;
    CellValue a;
    CellValue b;
    bool exact_text;
    int expected;
};

TEST(Compare, AcrossAndWithinKinds) {
    const CompareCase cases[] = {
        // Empty acts as 0, the empty text or FALSE.
        {"empty = 0", CellValue(), CellValue::integer(0), false, 0},
        {"empty = 0.0", CellValue(), CellValue::number(0.0), false, 0},
        {"empty = empty text", CellValue(), CellValue::text(u""), false, 0},
        {"empty = FALSE", CellValue(), CellValue::boolean(false), false, 0},
        {"empty < 1", CellValue(), CellValue::integer(1), false, -1},
        {"empty > -1", CellValue(), CellValue::number(-1), false, 1},
        {"empty < text", CellValue(), CellValue::text(u"a"), false, -1},
        {"text > empty", CellValue::text(u"a"), CellValue(), false, 1},
        {"empty < TRUE", CellValue(), CellValue::boolean(true), false, -1},
        {"empty < error", CellValue(), CellValue::error(ErrorCode::Null), false, -1},
        {"empty = empty", CellValue(), CellValue(), false, 0},
        // Kinds: numbers < text < booleans < references < errors.
        {"1 < text 1", CellValue::integer(1), CellValue::text(u"1"), false, -1},
        {"big number < text", CellValue::number(1e300), CellValue::text(u""), false, -1},
        {"text < TRUE", CellValue::text(u"zzz"), CellValue::boolean(false), false, -1},
        {"TRUE < reference", CellValue::boolean(true), ref(0, 0), false, -1},
        {"reference < error", ref(5, 5), CellValue::error(ErrorCode::Null), false, -1},
        {"TRUE < #N/A", CellValue::boolean(true), CellValue::error(ErrorCode::NA), false, -1},
        {"#N/A > number", CellValue::error(ErrorCode::NA), CellValue::integer(9), false, 1},
        // Within kinds.
        {"integers", CellValue::integer(2), CellValue::integer(3), false, -1},
        {"integer = number", CellValue::integer(2), CellValue::number(2.0), false, 0},
        {"0.1 + 0.2 = 0.3", CellValue::number(0.1 + 0.2), CellValue::number(0.3), false, 0},
        {"FALSE < TRUE", CellValue::boolean(false), CellValue::boolean(true), false, -1},
        {"#NULL! < #DIV/0!", CellValue::error(ErrorCode::Null), CellValue::error(ErrorCode::Div0),
         false, -1},
        {"#DIV/0! < #N/A", CellValue::error(ErrorCode::Div0), CellValue::error(ErrorCode::NA),
         false, -1},
        {"#VALUE! < #REF!", CellValue::error(ErrorCode::Value), CellValue::error(ErrorCode::Ref),
         false, -1},
        {"references by first row", ref(0, 9), ref(1, 0), false, -1},
        // Texts.
        {"abc = ABC", CellValue::text(u"abc"), CellValue::text(u"ABC"), false, 0},
        {"abc > ABC exactly", CellValue::text(u"abc"), CellValue::text(u"ABC"), true, 1},
        {"Hello = hello", CellValue::text(u"Hello"), CellValue::text(u"hello"), false, 0},
        {"a < b", CellValue::text(u"a"), CellValue::text(u"B"), false, -1},
        {"B < a exactly", CellValue::text(u"B"), CellValue::text(u"a"), true, -1},
        {"prefix first", CellValue::text(u"ab"), CellValue::text(u"abc"), false, -1},
        {"prefix first exactly", CellValue::text(u"abcd"), CellValue::text(u"abcde"), true, -1},
        {"empty text first", CellValue::text(u""), CellValue::text(u"a"), false, -1},
        {"co-op > coop", CellValue::text(u"co-op"), CellValue::text(u"coop"), false, 1},
        {"coop < co-op", CellValue::text(u"coop"), CellValue::text(u"co-op"), false, -1},
        {"co-op < coop exactly", CellValue::text(u"co-op"), CellValue::text(u"coop"), true, -1},
        {"it's > its", CellValue::text(u"it's"), CellValue::text(u"its"), false, 1},
        {"a-b < a-c", CellValue::text(u"a-b"), CellValue::text(u"a-c"), false, -1},
        {"-a < b", CellValue::text(u"-a"), CellValue::text(u"b"), false, -1},
        // Once the shorter text ends, the hyphen count still decides.
        {"co-op > coops", CellValue::text(u"co-op"), CellValue::text(u"coops"), false, 1},
        {"co-op = co-op", CellValue::text(u"co-op"), CellValue::text(u"CO-OP"), false, 0},
        // Arrays: element (0, 0) against scalars; shape first against arrays.
        {"array vs scalar", array_of({{CellValue::integer(5)}}), CellValue::integer(5), false, 0},
        {"array below", array_of({{CellValue::integer(5)}}), CellValue::integer(6), false, -1},
        {"scalar vs array", CellValue::integer(5), array_of({{CellValue::integer(4)}}), false, 1},
        {"empty array vs scalar", empty_array(), CellValue::integer(1), false, -1},
        {"scalar vs empty array", CellValue::integer(1), empty_array(), false, 1},
        {"one row < two rows", array_of({{CellValue::integer(9), CellValue::integer(9)}}),
         array_of({{CellValue::integer(1)}, {CellValue::integer(1)}}), false, -1},
        {"fewer columns first", array_of({{CellValue::integer(9)}}),
         array_of({{CellValue::integer(1), CellValue::integer(1)}}), false, -1},
        {"element by element", array_of({{CellValue::integer(1), CellValue::text(u"b")}}),
         array_of({{CellValue::integer(1), CellValue::text(u"a")}}), false, 1},
        {"equal arrays", array_of({{CellValue::text(u"x"), CellValue::boolean(true)}}),
         array_of({{CellValue::text(u"X"), CellValue::boolean(true)}}), false, 0},
    };
    for (const CompareCase& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(compare(c.a, c.b, c.exact_text), c.expected);
    }
}

TEST(Compare, IsAntisymmetricOverDistinctValues) {
    const std::vector<CellValue> values = {
        CellValue(),
        CellValue::integer(-3),
        CellValue::integer(0),
        CellValue::number(2.5),
        CellValue::number(1e300),
        CellValue::text(u""),
        CellValue::text(u"a"),
        CellValue::text(u"A"),
        CellValue::text(u"ab"),
        CellValue::text(u"a-b"),
        CellValue::text(u"ab-"),
        CellValue::text(u"'ab"),
        CellValue::text(u"co-op"),
        CellValue::text(u"coop"),
        CellValue::text(u"co--op"),
        CellValue::text(u"\u00E9t\u00E9"),
        CellValue::boolean(false),
        CellValue::boolean(true),
        ref(3, 1),
        CellValue::error(ErrorCode::Null),
        CellValue::error(ErrorCode::NA),
        array_of({{CellValue::integer(1)}}),
        empty_array(),
    };
    for (const bool exact : {false, true}) {
        for (const CellValue& a : values) {
            for (const CellValue& b : values) {
                SCOPED_TRACE(::testing::PrintToString(a) + " vs " + ::testing::PrintToString(b));
                EXPECT_EQ(compare(a, b, exact), -compare(b, a, exact));
            }
        }
    }
}

TEST(Compare, KindClassGroupsNumbersAndTexts) {
    EXPECT_EQ(kind_class(ValueKind::Integer), kind_class(ValueKind::Number));
    EXPECT_EQ(kind_class(ValueKind::ShortText), kind_class(ValueKind::Text));
    EXPECT_NE(kind_class(ValueKind::Number), kind_class(ValueKind::Text));
    EXPECT_NE(kind_class(ValueKind::Boolean), kind_class(ValueKind::Error));
    EXPECT_NE(kind_class(ValueKind::Empty), kind_class(ValueKind::Integer));
}

/// y = x moved by `ulps` representable steps.
double ulps_from(double x, int ulps) {
    double y = x;
    for (int i = 0; i < ulps; ++i) {
        y = std::nextafter(y, 2 * x);
    }
    return y;
}

double relative_gap(double x, double y) {
    return std::fabs((x - y) / std::max(x, y));
}

TEST(ApproximatelyEqual, ToleranceAndItsSmallNumberException) {
    EXPECT_TRUE(approximately_equal(1, 1));
    EXPECT_TRUE(approximately_equal(0.1 + 0.2, 0.3));
    EXPECT_TRUE(approximately_equal(-0.0, 0.0));
    EXPECT_TRUE(approximately_equal(-1, -(1 + 4e-16)));
    EXPECT_FALSE(approximately_equal(1, 1 + 4e-15));
    EXPECT_FALSE(approximately_equal(-1e-300, 1e-300));
    EXPECT_FALSE(approximately_equal(0, 1e-300));
    EXPECT_FALSE(approximately_equal(-1, 1));

    // Gaps just above 1e-15 are equal in general...
    const double big = 0.5;
    const double big_near = ulps_from(big, 5);
    ASSERT_GT(relative_gap(big, big_near), 1e-15);
    ASSERT_LT(relative_gap(big, big_near), 1.19e-15);
    EXPECT_TRUE(approximately_equal(big, big_near));
    // ...but not for small numbers below 10^-1.2.
    const double small = 0.05;
    const double small_near = ulps_from(small, 8);
    ASSERT_GT(relative_gap(small, small_near), 1e-15);
    ASSERT_LT(relative_gap(small, small_near), 1.19e-15);
    EXPECT_FALSE(approximately_equal(small, small_near));
}

enum class Op { Add, Subtract, Multiply, Divide };

struct ArithmeticCase {
    const char* label;
    CellValue a;
    Op op;
    CellValue b;
    ValueKind kind;
    double result;
};

TEST(InPlaceArithmetic, OnlyAnIntegerLeftSideStaysInteger) {
    const ArithmeticCase cases[] = {
        {"3 - 0.5", CellValue::integer(3), Op::Subtract, CellValue::number(0.5), ValueKind::Number,
         2.5},
        {"2.5 + 0.5", CellValue::number(2.5), Op::Add, CellValue::number(0.5), ValueKind::Number,
         3.0},
        {"2 + 3", CellValue::integer(2), Op::Add, CellValue::integer(3), ValueKind::Integer, 5},
        {"2 + 3.0", CellValue::integer(2), Op::Add, CellValue::number(3.0), ValueKind::Integer, 5},
        {"overflow", CellValue::integer(2147483647), Op::Add, CellValue::integer(1),
         ValueKind::Number, 2147483648.0},
        {"underflow", CellValue::integer(-2147483647 - 1), Op::Subtract, CellValue::integer(1),
         ValueKind::Number, -2147483649.0},
        {"6 * 0.5", CellValue::integer(6), Op::Multiply, CellValue::number(0.5), ValueKind::Integer,
         3},
        {"huge product", CellValue::integer(100000), Op::Multiply, CellValue::integer(100000),
         ValueKind::Number, 1e10},
        {"7 / 2", CellValue::integer(7), Op::Divide, CellValue::integer(2), ValueKind::Number, 3.5},
        {"6 / 3", CellValue::integer(6), Op::Divide, CellValue::integer(3), ValueKind::Number, 2},
        {"x / 0", CellValue::integer(6), Op::Divide, CellValue::integer(0), ValueKind::Integer, 0},
        {"2.5 / 0.0", CellValue::number(2.5), Op::Divide, CellValue::number(0.0),
         ValueKind::Integer, 0},
    };
    for (const ArithmeticCase& c : cases) {
        SCOPED_TRACE(c.label);
        CellValue a = c.a;
        switch (c.op) {
            case Op::Add:
                add_in_place(a, c.b);
                break;
            case Op::Subtract:
                subtract_in_place(a, c.b);
                break;
            case Op::Multiply:
                multiply_in_place(a, c.b);
                break;
            case Op::Divide:
                divide_in_place(a, c.b);
                break;
        }
        EXPECT_EQ(a.kind(), c.kind);
        EXPECT_EQ(a.number_value(), c.result);
    }
}

struct ConcatenateCase {
    const char* label;
    CellValue a;
    CellValue b;
    CellValue expected;
};

TEST(Concatenate, JoinsTextFormsUpToTheTextLimit) {
    const TextString limit(kMaxTextLength, u'x');
    const ConcatenateCase cases[] = {
        {"text and number", CellValue::text(u"ab"), CellValue::integer(1), CellValue::text(u"ab1")},
        {"numbers", CellValue::integer(1), CellValue::number(2.5), CellValue::text(u"12.5")},
        {"boolean and text", CellValue::boolean(true), CellValue::text(u"x"),
         CellValue::text(u"TRUEx")},
        {"error name", CellValue::error(ErrorCode::NA), CellValue::text(u"!"),
         CellValue::text(u"#N/A!")},
        {"empty sides", CellValue(), CellValue(), CellValue::text(u"")},
        {"exactly the limit", CellValue::text(limit), CellValue(), CellValue::text(limit)},
        {"one past the limit", CellValue::text(limit), CellValue::text(u"y"),
         CellValue::error(ErrorCode::Value)},
        {"two halves past the limit", CellValue::text(TextString(20000, u'a')),
         CellValue::text(TextString(20000, u'b')), CellValue::error(ErrorCode::Value)},
    };
    for (const ConcatenateCase& c : cases) {
        SCOPED_TRACE(c.label);
        CellValue a = c.a;
        concatenate_in_place(a, c.b);
        EXPECT_EQ(a.kind(), c.expected.kind());
        EXPECT_EQ(compare(a, c.expected, true), 0);
    }
}

TEST(Concatenate, ResultFollowsTheTextStorageRule) {
    CellValue a = CellValue::text(u"ab");
    concatenate_in_place(a, CellValue::text(u"cd"));
    EXPECT_EQ(a.kind(), ValueKind::ShortText);
    concatenate_in_place(a, CellValue::text(u"e"));
    EXPECT_EQ(a.kind(), ValueKind::Text);
    EXPECT_EQ(a.text_value(), u"abcde");
    concatenate_in_place(a, a);  // both sides the same value
    EXPECT_EQ(a.text_value(), u"abcdeabcde");
}

}  // namespace
}  // namespace vornix
