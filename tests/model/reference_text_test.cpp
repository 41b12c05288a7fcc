#include "engine/model/reference_text.h"

#include <gtest/gtest.h>

namespace vornix {
namespace {

const GridLimits kGrid;  // 1048576 x 16384
const GridLimits kOldGrid{65536, 256};

struct CellTextCase {
    TextView text;
    bool ok;
    uint32_t row;
    uint32_t column;
    uint8_t flags;
};

TEST(ParseCellText, StrictA1) {
    const CellTextCase cases[] = {
        {u"A1", true, 0, 0, 0},
        {u"a1", true, 0, 0, 0},
        {u"$A$1", true, 0, 0, kRowAbsolute | kColumnAbsolute},
        {u"$B3", true, 2, 1, kColumnAbsolute},
        {u"B$3", true, 2, 1, kRowAbsolute},
        {u"Z9", true, 8, 25, 0},
        {u"AA10", true, 9, 26, 0},
        {u"XFD1048576", true, 1048575, 16383, 0},
        {u"A0", false, 0, 0, 0},
        {u"A1048577", false, 0, 0, 0},
        {u"A99999999999999999999", false, 0, 0, 0},
        {u"XFE1", false, 0, 0, 0},
        {u"ZZZ1", false, 0, 0, 0},
        {u"AAAA1", false, 0, 0, 0},
        {u"A1x", false, 0, 0, 0},
        {u"A1 ", false, 0, 0, 0},
        {u" A1", false, 0, 0, 0},
        {u"1A", false, 0, 0, 0},
        {u"A", false, 0, 0, 0},
        {u"1", false, 0, 0, 0},
        {u"", false, 0, 0, 0},
        {u"A-1", false, 0, 0, 0},
        {u"A$", false, 0, 0, 0},
        {u"$1", false, 0, 0, 0},
        {u"A$B1", false, 0, 0, 0},
        {u"\u00C41", false, 0, 0, 0},
    };
    for (const CellTextCase& c : cases) {
        SCOPED_TRACE(utf8(c.text));
        const ParsedCell parsed = parse_cell_text(c.text, 3, kGrid);
        ASSERT_EQ(!parsed.address.is_null(), c.ok);
        if (c.ok) {
            EXPECT_EQ(parsed.address.row(), c.row);
            EXPECT_EQ(parsed.address.column(), c.column);
            EXPECT_EQ(parsed.address.sheet, 3);
            EXPECT_EQ(parsed.flags, c.flags);
        }
    }
}

TEST(ParseCellText, OldGridLimits) {
    EXPECT_FALSE(parse_cell_text(u"A65536", 0, kOldGrid).address.is_null());
    EXPECT_TRUE(parse_cell_text(u"A65537", 0, kOldGrid).address.is_null());
    EXPECT_FALSE(parse_cell_text(u"IV1", 0, kOldGrid).address.is_null());
    EXPECT_TRUE(parse_cell_text(u"IW1", 0, kOldGrid).address.is_null());
}

struct RangeTextCase {
    TextView text;
    bool ok;
    uint32_t first_row;
    uint32_t first_column;
    uint32_t last_row;
    uint32_t last_column;
    RangeTextKind kind;
    uint8_t flags;
};

TEST(ParseRangeText, CellsWholeRowsAndWholeColumns) {
    constexpr auto cells = RangeTextKind::Cells;
    constexpr auto rows = RangeTextKind::WholeRows;
    constexpr auto columns = RangeTextKind::WholeColumns;
    const RangeTextCase cases[] = {
        {u"B2:C9", true, 1, 1, 8, 2, cells, 0},
        {u"C9:B2", true, 8, 2, 1, 1, cells, 0},  // corners as written
        {u"$B$2:C$9", true, 1, 1, 8, 2, cells, 0xC | kRowAbsolute},
        {u"D4", true, 3, 3, 3, 3, cells, 0},
        {u"$D$4", true, 3, 3, 3, 3, cells, 0xF},
        {u"A:C", true, 0, 0, 1048575, 2, columns, 0},
        {u"$A:$C", true, 0, 0, 1048575, 2, columns, 0x8 | kColumnAbsolute},
        {u"2:5", true, 1, 0, 4, 16383, rows, 0},
        {u"$2:$5", true, 1, 0, 4, 16383, rows, 0x4 | kRowAbsolute},
        {u"Sheet1!A1:Sheet1!B2", true, 0, 0, 1, 1, cells, 0},
        {u"A1:B2:C3", true, 0, 0, 2, 2, cells, 0},  // the text after the last ':'
        {u"A1:B", false, 0, 0, 0, 0, cells, 0},
        {u"A:B1", false, 0, 0, 0, 0, columns, 0},
        {u":", false, 0, 0, 0, 0, cells, 0},
        {u"A1:", false, 0, 0, 0, 0, cells, 0},
        {u":A1", false, 0, 0, 0, 0, cells, 0},
        {u"A0:B2", false, 0, 0, 0, 0, cells, 0},
        {u"ZZZ:ZZZ", false, 0, 0, 0, 0, columns, 0},
        {u"0:1", false, 0, 0, 0, 0, rows, 0},
        {u"1048577:1048577", false, 0, 0, 0, 0, rows, 0},
    };
    for (const RangeTextCase& c : cases) {
        SCOPED_TRACE(utf8(c.text));
        const ParsedRange parsed = parse_range_text(c.text, 0, kGrid);
        ASSERT_EQ(parsed.ok(), c.ok);
        if (!c.ok) {
            EXPECT_TRUE(parsed.first.is_null());
            continue;
        }
        EXPECT_EQ(parsed.first.row(), c.first_row);
        EXPECT_EQ(parsed.first.column(), c.first_column);
        EXPECT_EQ(parsed.last.row(), c.last_row);
        EXPECT_EQ(parsed.last.column(), c.last_column);
        EXPECT_EQ(parsed.kind, c.kind);
        EXPECT_EQ(parsed.flags, c.flags);
    }
}

TEST(ParseRangeText, WholeRowsAndColumnsFollowTheGrid) {
    const ParsedRange columns = parse_range_text(u"A:A", 0, kOldGrid);
    ASSERT_TRUE(columns.ok());
    EXPECT_EQ(columns.last.row(), 65535u);
    const ParsedRange rows = parse_range_text(u"1:1", 0, kOldGrid);
    ASSERT_TRUE(rows.ok());
    EXPECT_EQ(rows.last.column(), 255u);
}

struct R1C1Case {
    TextView text;
    bool is_r1c1;
    bool ok;
    uint32_t first_row;
    uint32_t first_column;
    uint32_t last_row;
    uint32_t last_column;
};

TEST(R1C1Text, AbsoluteFormsOnly) {
    const R1C1Case cases[] = {
        {u"R2C3", true, true, 1, 2, 1, 2},
        {u"R1C1", true, true, 0, 0, 0, 0},
        {u"R1048576C16384", true, true, 1048575, 16383, 1048575, 16383},
        {u"R2C3:R4C5", true, true, 1, 2, 3, 4},
        {u"R4C5:R2C3", true, true, 1, 2, 3, 4},  // normalised
        {u"R0C1", false, false, 0, 0, 0, 0},
        {u"R1C0", false, false, 0, 0, 0, 0},
        {u"R1048577C1", false, false, 0, 0, 0, 0},
        {u"R1C16385", false, false, 0, 0, 0, 0},
        {u"R1C1x", true, false, 0, 0, 0, 0},
        {u"C1R1", true, false, 0, 0, 0, 0},
        {u"r1c1", false, false, 0, 0, 0, 0},
        {u"R[1]C[1]", false, false, 0, 0, 0, 0},
        {u"R1C1:", true, false, 0, 0, 0, 0},
        {u"A1", false, false, 0, 0, 0, 0},
    };
    for (const R1C1Case& c : cases) {
        SCOPED_TRACE(utf8(c.text));
        EXPECT_EQ(is_r1c1_text(c.text, kGrid), c.is_r1c1);
        const RangeRef r = parse_r1c1_text(c.text, 2, kGrid);
        ASSERT_EQ(r.is_valid(), c.ok);
        if (c.ok) {
            EXPECT_EQ(r.first.row(), c.first_row);
            EXPECT_EQ(r.first.column(), c.first_column);
            EXPECT_EQ(r.last.row(), c.last_row);
            EXPECT_EQ(r.last.column(), c.last_column);
            EXPECT_EQ(r.first.sheet, 2);
        }
    }
}

struct SplitCase {
    TextView text;
    TextView sheet;
    TextView address;
};

TEST(SplitReferenceText, QuotedPlainAndNone) {
    const SplitCase cases[] = {
        {u"'My Sheet'!A1", u"My Sheet", u"A1"}, {u"'Q1''s Data'!B2:C3", u"Q1's Data", u"B2:C3"},
        {u"Sheet1!A1", u"Sheet1", u"A1"},       {u"A1", u"", u"A1"},
        {u"#REF!A1", u"", u"#REF!A1"},          {u"'", u"", u"'"},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(utf8(c.text));
        const SplitReference split = split_reference_text(c.text);
        EXPECT_EQ(split.sheet, c.sheet);
        EXPECT_EQ(split.address, c.address);
    }
}

TEST(QuoteSheetName, ApostrophesDoubled) {
    EXPECT_EQ(quote_sheet_name(u"Q1's Data"), u"'Q1''s Data'");
    EXPECT_EQ(quote_sheet_name(u"Sheet1"), u"'Sheet1'");
    EXPECT_EQ(quote_sheet_name(u"''"), u"''''''");
    EXPECT_EQ(quote_sheet_name(u""), u"''");
    EXPECT_EQ(quote_sheet_name(TextString(u"ab\0cd", 5)), u"'ab'");
    EXPECT_EQ(quote_sheet_name(TextString(600, u'x')).size(), 512u);
}

struct ColumnCase {
    uint32_t column;
    TextView letters;
};

TEST(ColumnLetters, BijectiveBase26) {
    const ColumnCase cases[] = {{0, u"A"},    {25, u"Z"},     {26, u"AA"},   {51, u"AZ"},
                                {52, u"BA"},  {701, u"ZZ"},   {702, u"AAA"}, {16383, u"XFD"},
                                {255, u"IV"}, {18277, u"ZZZ"}};
    for (const ColumnCase& c : cases) {
        EXPECT_EQ(column_letters(c.column), c.letters) << c.column;
        const TextString text = TextString(c.letters) + u"1";
        if (c.column < kGrid.columns) {
            EXPECT_EQ(parse_cell_text(text, 0, kGrid).address.column(), c.column);
        }
    }
}

TEST(A1Text, CellsAndRanges) {
    const CellAddress b2 = CellAddress::make(1, 1, 0);
    EXPECT_EQ(cell_a1_text(b2), u"B2");
    EXPECT_EQ(cell_a1_text(b2, kColumnAbsolute), u"$B2");
    EXPECT_EQ(cell_a1_text(b2, kRowAbsolute), u"B$2");
    EXPECT_EQ(cell_a1_text(b2, kRowAbsolute | kColumnAbsolute), u"$B$2");
    EXPECT_EQ(cell_a1_text(CellAddress::make(1048575, 16383, 0)), u"XFD1048576");

    auto range = [](uint32_t r1, uint32_t c1, uint32_t r2, uint32_t c2) {
        return RangeRef{CellAddress::make(r1, c1, 0), CellAddress::make(r2, c2, 0)};
    };
    EXPECT_EQ(range_a1_text(range(1, 1, 8, 1), 0, kGrid), u"B2:B9");
    EXPECT_EQ(range_a1_text(range(1, 1, 8, 1), 0xF, kGrid), u"$B$2:$B$9");
    EXPECT_EQ(range_a1_text(range(3, 3, 3, 3), 0, kGrid), u"D4");
    EXPECT_EQ(range_a1_text(range(0, 0, 1048575, 2), 0, kGrid), u"A:C");
    EXPECT_EQ(range_a1_text(range(0, 0, 1048575, 2), 0xA, kGrid), u"$A:$C");
    EXPECT_EQ(range_a1_text(range(1, 0, 4, 16383), 0, kGrid), u"2:5");
    EXPECT_EQ(range_a1_text(range(0, 0, 1048575, 16383), 0, kGrid), u"A1:XFD1048576");
    EXPECT_EQ(range_a1_text(range(0, 0, 65535, 0), 0, kOldGrid), u"A:A");

    // Every rendering reads back as the same range.
    for (const RangeRef& r : {range(1, 1, 8, 1), range(0, 3, 1048575, 5), range(6, 0, 9, 16383)}) {
        const ParsedRange back = parse_range_text(range_a1_text(r, 0, kGrid), 0, kGrid);
        ASSERT_TRUE(back.ok());
        EXPECT_TRUE(back.first.same_cell(r.first));
        EXPECT_TRUE(back.last.same_cell(r.last));
    }
}

}  // namespace
}  // namespace vornix
