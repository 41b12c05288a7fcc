#include "engine/values/cell_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/values/values_test_util.h"

namespace vornix {
namespace {

using testing::array_of;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct NumericCase {
    double input;
    ValueKind kind;
};

TEST(CellValueSetters, NumericResultIsIntegerOnlyWhenIntegralAndInRange) {
    const NumericCase cases[] = {
        {2.0, ValueKind::Integer},
        {-0.0, ValueKind::Integer},
        {2.5, ValueKind::Number},
        {-2147483648.0, ValueKind::Integer},
        {2147483647.0, ValueKind::Integer},
        {2147483648.0, ValueKind::Number},
        {-2147483649.0, ValueKind::Number},
        {3e9, ValueKind::Number},
        {1e300, ValueKind::Number},
        {-1e300, ValueKind::Number},
        {kInf, ValueKind::Number},
        {-kInf, ValueKind::Number},
        {kNaN, ValueKind::Number},
        {std::numeric_limits<double>::denorm_min(), ValueKind::Number},
    };
    for (const NumericCase& c : cases) {
        SCOPED_TRACE(c.input);
        const CellValue v = CellValue::numeric(c.input);
        EXPECT_EQ(v.kind(), c.kind);
        if (std::isnan(c.input)) {
            EXPECT_TRUE(std::isnan(v.number_value()));
        } else {
            EXPECT_EQ(v.number_value(), c.input);
        }
    }
}

TEST(CellValueSetters, EachSetterGivesItsKindAndPayload) {
    CellValue v = CellValue::text(u"a long text on the heap");
    v.set_integer(-7);
    EXPECT_EQ(v.kind(), ValueKind::Integer);
    EXPECT_EQ(v.integer_value(), -7);
    v.set_number(2.25);
    EXPECT_EQ(v.kind(), ValueKind::Number);
    EXPECT_EQ(v.number_value(), 2.25);
    v.set_boolean(true);
    EXPECT_EQ(v.kind(), ValueKind::Boolean);
    EXPECT_TRUE(v.boolean_value());
    v.set_error(ErrorCode::Div0);
    EXPECT_EQ(v.kind(), ValueKind::Error);
    EXPECT_EQ(v.error_value(), ErrorCode::Div0);
    EXPECT_EQ(v.text_value(), u"#DIV/0!");
    const RangeRef r{CellAddress::make(1, 2, 3), CellAddress::make(4, 5, 3)};
    v.set_reference(r);
    EXPECT_EQ(v.kind(), ValueKind::Reference);
    EXPECT_EQ(v.range_value(), r);
    v.set_empty();
    EXPECT_TRUE(v.is_empty());
    EXPECT_EQ(v.text_value(), u"");
}

struct ErrorCodeCase {
    int64_t code;
    bool is_error;
};

TEST(CellValueSetters, ErrorFromCodeAcceptsOnlyTheSevenCodes) {
    const ErrorCodeCase cases[] = {
        {static_cast<int32_t>(ErrorCode::Null), true},
        {0x800A07D0, true},  // the same code read as unsigned
        {0x800A07FA, true},
        {0x800A07D1, false},
        {0, false},
        {7, false},
        {-1, false},
        {0x1800A07D0, false},
    };
    for (const ErrorCodeCase& c : cases) {
        SCOPED_TRACE(c.code);
        CellValue v = CellValue::integer(1);
        v.set_error_code(c.code);
        EXPECT_EQ(v.kind(), c.is_error ? ValueKind::Error : ValueKind::Empty);
    }
}

struct TextStorageCase {
    TextString text;
    ValueKind kind;
    TextString stored;
};

TEST(CellValueText, ShortTextsLiveInsideTheValue) {
    const TextStorageCase cases[] = {
        {u"", ValueKind::ShortText, u""},
        {u"a", ValueKind::ShortText, u"a"},
        {u"abcd", ValueKind::ShortText, u"abcd"},
        {u"abcde", ValueKind::Text, u"abcde"},
        {TextString(u"ab\0cdefg", 8), ValueKind::ShortText, u"ab"},  // stops at the zero
        {TextString(u"abcdef\0g", 8), ValueKind::Text, u"abcdef"},
        {TextString(40000, u'x'), ValueKind::Text, TextString(40000, u'x')},
    };
    for (const TextStorageCase& c : cases) {
        SCOPED_TRACE(utf8(c.text));
        const CellValue v = CellValue::text(c.text);
        EXPECT_EQ(v.kind(), c.kind);
        EXPECT_EQ(v.text_value(), c.stored);
        EXPECT_EQ(v.text_length(), c.stored.size());
        EXPECT_TRUE(v.is_text());
    }
}

TEST(CellValueText, ResettingMovesBetweenInlineAndHeapStorage) {
    CellValue v = CellValue::text(u"abcdefgh");
    v.set_text(u"xyzzy");  // fits the heap buffer
    EXPECT_EQ(v.kind(), ValueKind::Text);
    EXPECT_EQ(v.text_value(), u"xyzzy");
    v.set_text(u"a much longer text than before");
    EXPECT_EQ(v.text_value(), u"a much longer text than before");
    v.set_text(u"ab");
    EXPECT_EQ(v.kind(), ValueKind::ShortText);
    EXPECT_EQ(v.text_value(), u"ab");
    v.set_text(u"abcdef");
    EXPECT_EQ(v.kind(), ValueKind::Text);
    EXPECT_EQ(v.text_value(), u"abcdef");
}

TEST(CellValueText, SettingFromItsOwnTextIsSafe) {
    CellValue heap = CellValue::text(u"abcdefgh");
    heap.set_text(heap.text_value().substr(2));
    EXPECT_EQ(heap.text_value(), u"cdefgh");
    heap.set_text(heap.text_value().substr(3));
    EXPECT_EQ(heap.kind(), ValueKind::ShortText);
    EXPECT_EQ(heap.text_value(), u"fgh");
    heap.set_text(heap.text_value().substr(1));
    EXPECT_EQ(heap.text_value(), u"gh");
}

TEST(CellValueCopy, CopiesAreDeepAndMovesLeaveEmpty) {
    CellValue text = CellValue::text(u"heap text");
    CellValue array = array_of({{CellValue::integer(1), CellValue::text(u"long element")}});
    CellValue text_copy = text;
    CellValue array_copy = array;
    text.set_text(u"changed text");
    array.array_value()->cell(1, 0).set_integer(9);
    EXPECT_EQ(text_copy.text_value(), u"heap text");
    EXPECT_EQ(array_copy.element(1, 0)->text_value(), u"long element");

    CellValue& alias = text_copy;
    text_copy = alias;  // self-assignment keeps the value
    EXPECT_EQ(text_copy.text_value(), u"heap text");

    CellValue moved = std::move(array_copy);
    EXPECT_TRUE(array_copy.is_empty());  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(moved.columns(), 2u);
    text_copy = std::move(moved);
    EXPECT_TRUE(text_copy.is_array());
}

TEST(CellValueArray, SizeBeyondTheLimitGivesNum) {
    const uint64_t sizes[][2] = {
        {uint64_t{1} << 13, uint64_t{1} << 12},
        {uint64_t{1} << 32, 1},
        {uint64_t{1} << 32, uint64_t{1} << 32},  // product wraps to 0 in 64 bits
        {0, 0xFFFFFFFFu},                        // no elements, but no sane height either
        {0xFFFFFFFFu, 0},
    };
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size[0]) + " x " + std::to_string(size[1]));
        CellValue v;
        EXPECT_EQ(v.set_array(size[0], size[1]), nullptr);
        EXPECT_EQ(v.kind(), ValueKind::Error);
        EXPECT_EQ(v.error_value(), ErrorCode::Num);
    }
    CellValue ok;
    ASSERT_NE(ok.set_array(3, 2), nullptr);
    EXPECT_EQ(ok.count(), 6u);
    EXPECT_TRUE(ok.element(2, 1)->is_empty());
}

TEST(CellValueElements, ScalarsBroadcastAndOneRowArraysBroadcastDown) {
    const CellValue scalar = CellValue::integer(7);
    EXPECT_EQ(scalar.element(5, 9), &scalar);
    EXPECT_EQ(scalar.columns(), 1u);
    EXPECT_EQ(scalar.rows(), 1u);
    EXPECT_EQ(scalar.count(), 1u);
    EXPECT_EQ(scalar.dimensions(), 1u);

    const CellValue row = array_of({{CellValue::integer(1), CellValue::integer(2)}});
    EXPECT_EQ(row.element(1, 100)->integer_value(), 2);
    EXPECT_EQ(row.element(2, 0), nullptr);
    EXPECT_EQ(row.dimensions(), 1u);

    const CellValue grid = array_of({{CellValue::integer(1), CellValue::integer(2)},
                                     {CellValue::integer(3), CellValue::integer(4)}});
    EXPECT_EQ(grid.element(1, 1)->integer_value(), 4);
    EXPECT_EQ(grid.element(0, 2), nullptr);
    EXPECT_EQ(grid.element(2, 0), nullptr);
    EXPECT_EQ(grid.dimensions(), 2u);

    CellValue list;
    ValueArray* refs = list.set_reference_list();
    EXPECT_TRUE(list.is_reference_list());
    EXPECT_EQ(list.element(0, 0), nullptr);
    EXPECT_TRUE(refs->append(CellValue::reference(RangeRef::cell(CellAddress::make(0, 0, 0)))));
    EXPECT_TRUE(list.element(0, 0)->is_reference());
}

TEST(ValueArray, NewArrayHasOneRowAndNoColumns) {
    const ValueArray a;
    EXPECT_EQ(a.columns(), 0u);
    EXPECT_EQ(a.rows(), 1u);
    EXPECT_EQ(a.count(), 0u);
    EXPECT_EQ(a.at(0, 0), nullptr);
}

TEST(ValueArray, SetElementGrowsAndKeepsEveryElementInPlace) {
    ValueArray a;
    ASSERT_TRUE(a.set_element(2, 0, CellValue::integer(20)));
    EXPECT_EQ(a.columns(), 3u);
    EXPECT_EQ(a.rows(), 1u);
    // Far below the first row: with three columns this is index 45, which
    // must land inside storage that covers it.
    ASSERT_TRUE(a.set_element(0, 15, CellValue::integer(15)));
    EXPECT_EQ(a.rows(), 16u);
    EXPECT_EQ(a.count(), 48u);
    // Widening re-lays the elements already stored.
    ASSERT_TRUE(a.set_element(4, 1, CellValue::integer(41)));
    EXPECT_EQ(a.columns(), 5u);
    EXPECT_EQ(a.at(2, 0)->integer_value(), 20);
    EXPECT_EQ(a.at(0, 15)->integer_value(), 15);
    EXPECT_EQ(a.at(4, 1)->integer_value(), 41);
    EXPECT_TRUE(a.at(1, 1)->is_empty());
    EXPECT_FALSE(a.set_element(1u << 12, 1u << 12, CellValue::integer(1)));
    EXPECT_FALSE(a.set_element(0xFFFFFFFFu, 0, CellValue::integer(1)));
    EXPECT_EQ(a.columns(), 5u);  // a refused growth changes nothing
    EXPECT_EQ(a.at(4, 1)->integer_value(), 41);
}

TEST(ValueArray, AppendBuildsOneRowOrWholeRowsOfArrays) {
    ValueArray row;
    for (int i = 1; i <= 3; ++i) {
        ASSERT_TRUE(row.append(CellValue::integer(i)));
    }
    EXPECT_EQ(row.columns(), 3u);
    EXPECT_EQ(row.rows(), 1u);
    EXPECT_EQ(row.at(2, 0)->integer_value(), 3);

    ValueArray rows;
    ASSERT_TRUE(rows.append(array_of({{CellValue::integer(1), CellValue::integer(2)}})));
    ASSERT_TRUE(rows.append(array_of({{CellValue::integer(3), CellValue::integer(4)}})));
    EXPECT_EQ(rows.columns(), 2u);
    EXPECT_EQ(rows.rows(), 2u);
    EXPECT_EQ(rows.at(0, 1)->integer_value(), 3);
    EXPECT_EQ(rows.at(1, 1)->integer_value(), 4);
}

TEST(ValueArray, PartialLastRowAnswersNoneWhereNothingIsStored) {
    ValueArray a;
    ASSERT_TRUE(a.append(array_of({{CellValue::integer(1), CellValue::integer(2)},
                                   {CellValue::integer(3), CellValue::integer(4)}})));
    ASSERT_TRUE(a.append(CellValue::integer(5)));
    EXPECT_EQ(a.rows(), 3u);
    EXPECT_EQ(a.at(0, 2)->integer_value(), 5);
    EXPECT_EQ(a.at(1, 2), nullptr);
    const CellValue v = [&] {
        CellValue out;
        out.adopt_array(new ValueArray(a));
        return out;
    }();
    EXPECT_EQ(to_text(v), u"{1,2;3,4;5,}");
}

TEST(ValueArray, ResizeKeepsTheTopLeftBlock) {
    CellValue v = array_of({{CellValue::integer(1), CellValue::integer(2)},
                            {CellValue::integer(3), CellValue::integer(4)}});
    ValueArray& a = *v.array_value();
    ASSERT_TRUE(a.resize(3, 1));
    EXPECT_EQ(a.columns(), 3u);
    EXPECT_EQ(a.rows(), 1u);
    EXPECT_EQ(a.at(0, 0)->integer_value(), 1);
    EXPECT_EQ(a.at(1, 0)->integer_value(), 2);
    EXPECT_TRUE(a.at(2, 0)->is_empty());
    EXPECT_FALSE(a.resize(1u << 13, 1u << 12));
}

TEST(ValueArray, ExtractRowAndColumn) {
    const CellValue v = array_of({{CellValue::integer(1), CellValue::integer(2)},
                                  {CellValue::integer(3), CellValue::integer(4)},
                                  {CellValue::integer(5), CellValue::integer(6)}});
    const ValueArray row = v.array_value()->extract_row(1);
    EXPECT_EQ(row.columns(), 2u);
    EXPECT_EQ(row.rows(), 1u);
    EXPECT_EQ(row.at(1, 0)->integer_value(), 4);
    const ValueArray column = v.array_value()->extract_column(1);
    EXPECT_EQ(column.columns(), 1u);
    EXPECT_EQ(column.rows(), 3u);
    EXPECT_EQ(column.at(0, 2)->integer_value(), 6);
    EXPECT_EQ(v.array_value()->extract_row(3).count(), 0u);
    EXPECT_EQ(v.array_value()->extract_column(2).count(), 0u);
}

}  // namespace
}  // namespace vornix
