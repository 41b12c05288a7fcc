#include <gtest/gtest.h>

#include "compiler/compile.h"
#include "engine/model/model_root.h"
#include "engine/model/model_stream.h"

namespace vornix {
namespace {

/// A sheet large enough for its cell records to be released twice while it
/// is compiled, with what the compiler looks up outside the cell it is on:
/// a shared formula whose master comes first and whose members run to the
/// end, array formulas whose members lie across the points where records
/// are dropped, and hyperlinks (one without a target) over cells spread
/// through the sheet.
XlsxWorkbook large_book() {
    constexpr uint32_t kRows = 100'000;
    XlsxWorkbook book;
    book.sheets.resize(1);
    XlsxSheet& sheet = book.sheets[0];
    sheet.name = u"S";
    auto formula = [&](XlsxFormula f, const char16_t* text) {
        if (text != nullptr) {
            f.text = sheet.formula_texts.add(text);
        }
        sheet.formulas.push_back(f);
        return static_cast<uint32_t>(sheet.formulas.size() - 1);
    };
    XlsxFormula master;
    master.type = FormulaType::Shared;
    master.shared_index = 0;
    master.has_ref = true;
    master.ref = CellBox{{0, 1}, {kRows - 1, 1}};
    const uint32_t master_index = formula(master, u"A1*2+C1");
    XlsxFormula member;
    member.type = FormulaType::Shared;
    member.shared_index = 0;
    for (uint32_t row = 0; row < kRows; ++row) {
        XlsxCell a;
        a.row = row;
        a.column = 0;
        a.kind = CachedKind::Number;
        a.number = row % 89;
        sheet.cells.push_back(a);
        XlsxCell b;
        b.row = row;
        b.column = 1;
        b.kind = CachedKind::Number;
        b.formula = row == 0 ? master_index : formula(member, nullptr);
        sheet.cells.push_back(b);
        // Every 997th row anchors a two-row array formula over C:D.
        if (row % 997 == 0 && row + 1 < kRows) {
            XlsxFormula array;
            array.type = FormulaType::Array;
            array.has_ref = true;
            array.ref = CellBox{{row, 2}, {row + 1, 3}};
            XlsxCell c;
            c.row = row;
            c.column = 2;
            c.kind = CachedKind::Number;
            c.number = 7;
            c.formula = formula(array, u"A1:B2*3");
            sheet.cells.push_back(c);
            XlsxCell d = c;
            d.column = 3;
            d.formula = kNoIndex;
            sheet.cells.push_back(d);
        } else if (row % 997 == 1) {
            XlsxCell d;
            d.row = row;
            d.column = 3;
            d.kind = CachedKind::Number;
            d.number = 5;
            sheet.cells.push_back(d);
        }
    }
    sheet.hyperlinks.push_back({CellBox{{10, 0}, {20, 1}}, u"", u""});
    sheet.hyperlinks.push_back({CellBox{{5, 0}, {kRows - 1, 0}}, u"http://example.com/", u""});
    sheet.hyperlinks.push_back({CellBox{{kRows - 3, 1}, {kRows + 5, 1}}, u"", u"S!A1"});
    return book;
}

TEST(CompileReleasingCells, BuildsTheSameModelAndLeavesNoRecords) {
    const XlsxWorkbook book = large_book();
    ModelRoot kept;
    const CompileReport kept_report = compile_workbook(book, kept);

    XlsxWorkbook released_book = large_book();
    ModelRoot released;
    const CompileReport released_report = compile_workbook_releasing_cells(released_book, released);

    EXPECT_EQ(kept_report.cells, released_report.cells);
    EXPECT_EQ(kept_report.formula_cells, released_report.formula_cells);
    EXPECT_EQ(kept_report.problems, released_report.problems);
    EXPECT_EQ(write_model_bytes(kept), write_model_bytes(released));
    EXPECT_TRUE(released_book.sheets[0].cells.empty());
    EXPECT_TRUE(released_book.sheets[0].formulas.empty());

    // Spot checks that the comparison covers what was looked up.
    const Workbook& wb = released.workbook;
    const Cell* linked = wb.find_cell(CellAddress::make(99'000, 0, 0));
    ASSERT_NE(linked, nullptr);
    ASSERT_NE(linked->extras(), nullptr);
    EXPECT_NE(linked->extras()->hyperlink, nullptr);
    const Cell* unlinked = wb.find_cell(CellAddress::make(3, 1, 0));
    ASSERT_NE(unlinked, nullptr);
    EXPECT_TRUE(unlinked->extras() == nullptr || unlinked->extras()->hyperlink == nullptr);
    const Cell* array_member = wb.find_cell(CellAddress::make(997 * 51 + 1, 3, 0));
    ASSERT_NE(array_member, nullptr);
    EXPECT_TRUE(array_member->is_array_member());
    EXPECT_EQ(array_member->value.number_value(), 5);
    const Cell* last = wb.find_cell(CellAddress::make(99'999, 1, 0));
    ASSERT_NE(last, nullptr);
    EXPECT_NE(last->binding(), nullptr);
}

}  // namespace
}  // namespace vornix
