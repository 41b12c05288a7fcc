#include "engine/values/cell_address.h"

#include <gtest/gtest.h>

namespace vornix {
namespace {

CellAddress at(uint32_t row, uint32_t column, uint16_t sheet = 0) {
    return CellAddress::make(row, column, sheet);
}

TEST(CellAddress, OnlyAddressBitsTakePart) {
    CellAddress a = at(5, 7, 2);
    CellAddress b = a;
    b.row_word |= 0xFFF00000u;
    b.column_word |= 0xC000;
    EXPECT_TRUE(a.same_cell(b));
    EXPECT_FALSE(a == b);
    EXPECT_EQ(b.row(), 5u);
    EXPECT_EQ(b.column(), 7u);
    EXPECT_TRUE(CellAddress::null().is_null());
    EXPECT_FALSE(at(0xFFFFF, 0x3FFF, 0xFFFF).is_null());
    EXPECT_TRUE(at(1, 1, 0xFFFF).same_cell(at(1, 1, 0xFFFE)));
}

struct NormalizeCase {
    const char* label;
    RangeRef input;
    RangeRef expected;
};

TEST(RangeRef, NormalizeOrdersTheCorners) {
    const NormalizeCase cases[] = {
        {"ordered", {at(1, 1), at(3, 4)}, {at(1, 1), at(3, 4)}},
        {"null last corner", {at(2, 3), CellAddress::null()}, {at(2, 3), at(2, 3)}},
        {"swapped", {at(3, 4), at(1, 1)}, {at(1, 1), at(3, 4)}},
        {"same column swapped rows", {at(9, 2), at(1, 2)}, {at(1, 2), at(9, 2)}},
        {"top-right and bottom-left", {at(1, 5), at(4, 2)}, {at(1, 2), at(4, 5)}},
        {"bottom-left and top-right", {at(4, 2), at(1, 5)}, {at(1, 2), at(4, 5)}},
    };
    for (const NormalizeCase& c : cases) {
        SCOPED_TRACE(c.label);
        const RangeRef r = normalize_range(c.input);
        EXPECT_TRUE(r.first.same_cell(c.expected.first));
        EXPECT_TRUE(r.last.same_cell(c.expected.last));
    }
}

TEST(RangeRef, ValidityAndShape) {
    EXPECT_TRUE((RangeRef{at(0, 0, 0xFFFF), at(2, 2, 0xFFFE)}).is_valid());
    EXPECT_FALSE((RangeRef{at(0, 0, 1), at(2, 2, 2)}).is_valid());
    EXPECT_FALSE((RangeRef{at(0, 0), CellAddress::null()}).is_valid());
    EXPECT_FALSE(RangeRef::null().is_valid());
    const RangeRef r{at(1, 2), at(4, 6)};
    EXPECT_EQ(r.rows(), 4u);
    EXPECT_EQ(r.columns(), 5u);
    EXPECT_TRUE(r.contains(at(4, 6)));
    EXPECT_FALSE(r.contains(at(5, 6)));
    EXPECT_FALSE(r.contains(at(2, 3, 1)));
    EXPECT_TRUE(RangeRef::cell(at(3, 3)).is_single_cell());
}

struct IntersectCase {
    const char* label;
    RangeRef a;
    RangeRef b;
    RangeRef expected;
};

TEST(RangeRef, Intersection) {
    const IntersectCase cases[] = {
        {"overlap", {at(0, 0), at(4, 4)}, {at(2, 3), at(9, 9)}, {at(2, 3), at(4, 4)}},
        {"inside", {at(0, 0), at(9, 9)}, {at(2, 2), at(3, 3)}, {at(2, 2), at(3, 3)}},
        {"touching corner", {at(0, 0), at(2, 2)}, {at(2, 2), at(5, 5)}, {at(2, 2), at(2, 2)}},
        {"disjoint", {at(0, 0), at(1, 1)}, {at(2, 2), at(3, 3)}, RangeRef::null()},
        {"other sheet", {at(0, 0, 1), at(4, 4, 1)}, {at(0, 0, 2), at(4, 4, 2)}, RangeRef::null()},
        {"invalid", {at(0, 0), CellAddress::null()}, {at(0, 0), at(4, 4)}, RangeRef::null()},
    };
    for (const IntersectCase& c : cases) {
        SCOPED_TRACE(c.label);
        const RangeRef r = intersect_ranges(c.a, c.b);
        EXPECT_EQ(r.is_valid(), c.expected.is_valid());
        if (c.expected.is_valid()) {
            EXPECT_TRUE(r.first.same_cell(c.expected.first));
            EXPECT_TRUE(r.last.same_cell(c.expected.last));
        }
    }
}

TEST(RangeRef, OrderingIsStrictAndWeak) {
    const RangeRef a{at(0, 0), at(1, 1)};
    const RangeRef b{at(0, 1), at(1, 1)};
    const RangeRef c{at(0, 0, 1), at(0, 0, 1)};
    EXPECT_TRUE(range_less(a, b));
    EXPECT_FALSE(range_less(b, a));
    EXPECT_FALSE(range_less(a, a));
    EXPECT_TRUE(range_less(b, c));  // sheet ranks first
}

}  // namespace
}  // namespace vornix
