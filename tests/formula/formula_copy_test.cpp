#include "engine/formula/formula_copy.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "compiler/compile.h"
#include "engine/formula/dependencies.h"
#include "engine/formula/recalc.h"
#include "engine/model/formula_text.h"
#include "tests/formula/formula_fixture.h"

namespace vornix {
namespace {

using testing::num_v;

// ---- planning ---------------------------------------------------------------

/// Runs a plan over a grid of labelled cells, one step after the other, and
/// answers the grid afterwards.
std::map<std::pair<uint32_t, uint32_t>, int> run_plan(
    const std::vector<CopyStep>& steps, std::map<std::pair<uint32_t, uint32_t>, int> grid) {
    for (const CopyStep& step : steps) {
        grid[{step.to.row(), step.to.column()}] = grid[{step.from.row(), step.from.column()}];
    }
    return grid;
}

TEST(FormulaCopyPlan, EveryOverlapReadsEachSourceCellBeforeWritingIt) {
    struct Case {
        const char* label;
        uint32_t row;  // destination's first corner; the source is rows 10-12, columns 10-13
        uint32_t column;
    };
    const Case cases[] = {
        {"down", 11, 10},       {"up", 9, 10},
        {"right", 10, 12},      {"left", 10, 8},
        {"down right", 12, 11}, {"down left", 11, 9},
        {"up right", 8, 13},    {"up left", 9, 7},
        {"apart", 40, 40},      {"touching below", 13, 10},
    };
    const RangeRef source{CellAddress::make(10, 10, 0), CellAddress::make(12, 13, 0)};
    std::map<std::pair<uint32_t, uint32_t>, int> before;
    int label = 1;
    for (uint32_t r = 10; r <= 12; ++r) {
        for (uint32_t c = 10; c <= 13; ++c) {
            before[{r, c}] = label++;
        }
    }
    for (const Case& c : cases) {
        const std::vector<CopyStep> steps =
            plan_formula_copy(source, CellAddress::make(c.row, c.column, 0), GridLimits{});
        ASSERT_EQ(steps.size(), 12u) << c.label;
        // What a copy through a snapshot of the source gives.
        std::map<std::pair<uint32_t, uint32_t>, int> expected = before;
        for (const auto& [at, value] : before) {
            expected[{at.first - 10 + c.row, at.second - 10 + c.column}] = value;
        }
        EXPECT_EQ(run_plan(steps, before), expected) << c.label;
    }
}

TEST(FormulaCopyPlan, NothingToDoForTheSourceItselfOrADestinationOffTheGrid) {
    const GridLimits grid;
    const RangeRef source{CellAddress::make(0, 0, 0), CellAddress::make(1, 1, 0)};
    EXPECT_TRUE(plan_formula_copy(source, CellAddress::make(0, 0, 0), grid).empty());
    EXPECT_TRUE(
        plan_formula_copy(source, CellAddress::make(0, grid.last_column(), 0), grid).empty());
    EXPECT_TRUE(plan_formula_copy(source, CellAddress::make(grid.last_row(), 0, 0), grid).empty());
    EXPECT_TRUE(plan_formula_copy(source, CellAddress::null(), grid).empty());
    EXPECT_TRUE(plan_formula_copy(RangeRef::null(), CellAddress::make(5, 5, 0), grid).empty());
    // The same place on another sheet is a copy, and the last cells fit.
    EXPECT_EQ(plan_formula_copy(source, CellAddress::make(0, 0, 1), grid).size(), 4u);
    EXPECT_EQ(plan_formula_copy(source, CellAddress::make(grid.last_row() - 1, 0, 0), grid).size(),
              4u);
}

// ---- copying and moving formulas of a model -----------------------------------

/// A sheet of numbers in A1:A5 and formulas in B1:B3 and E1, computed.
class CopyModel {
public:
    CopyModel() {
        install_function_catalog();
        b.add_sheet(u"Sheet1");
        b.add_sheet(u"Sheet2");
        b.root().set_host(&host);
        for (int i = 1; i <= 5; ++i) {
            b.set_number(u"A" + integer_text(i), i);
        }
        put(u"B1", u"A1*10");
        put(u"B2", u"$A$1+A2");
        put(u"B3", u"SUM(A$1:A3)");
        put(u"E1", u"B4+1");
        calculate_everything(root());
    }
    ~CopyModel() { b.root().set_host(nullptr); }

    ModelRoot& root() { return b.root(); }
    Workbook& wb() { return b.workbook(); }

    void put(TextView a1, TextView formula) {
        const CellAddress at = b.address(a1);
        compile_cell_formula(root(), nullptr, at, formula);
        derive_dependencies(wb(), *wb().find_cell(at));
    }

    /// The formula of a cell as text ("" when it has none).
    std::string formula(TextView a1) {
        const Cell* cell = wb().find_cell(b.address(a1));
        if (cell == nullptr || !cell->has_active_formula()) {
            return "";
        }
        return utf8(formula_text(*wb().template_root(cell->formula_index()),
                                 FormulaTextContext{root(), cell}));
    }
    CellValue value(TextView a1) { return wb().value_at(b.address(a1)); }

    std::vector<Cell*> copy(TextView from, TextView to, bool move) {
        return copy_formulas(root(), b.range(from), b.address(to), move);
    }

    testing::ModelBuilder b;
    testing::RecordingHost host;
};

TEST(FormulaCopy, CopiesShiftTheirRelativeReferencesAndAreComputed) {
    struct Case {
        const char16_t* from;
        const char16_t* to;
        const char16_t* cell;  // a destination cell to look at
        const char* formula;
        double value;
    };
    const Case cases[] = {
        {u"B1", u"C2", u"C2", "'Sheet1'!B2*10", 30},
        {u"B1", u"B4", u"B4", "'Sheet1'!A4*10", 40},
        {u"B2", u"D4", u"D4", "'Sheet1'!$A$1+'Sheet1'!C4", 1},
        {u"B3", u"C5", u"C5", "SUM('Sheet1'!B$1:B5)", 19},
        {u"B1:B2", u"B2", u"B2", "'Sheet1'!A2*10", 20},  // overlapping: B2 is read first
        {u"B1:B2", u"B2", u"B3", "'Sheet1'!$A$1+'Sheet1'!A3", 4},
        {u"B2:B3", u"B1", u"B1", "'Sheet1'!$A$1+'Sheet1'!A1", 2},
        {u"B2:B3", u"B1", u"B2", "SUM('Sheet1'!A$1:A2)", 3},
        {u"B1", u"Sheet2!B1", u"Sheet2!B1", "'Sheet2'!A1*10", 0},
        {u"B1", u"Sheet2!B2", u"Sheet2!B2", "'Sheet2'!A2*10", 0},
    };
    for (const Case& c : cases) {
        CopyModel fresh;
        const std::vector<Cell*> changed = fresh.copy(c.from, c.to, false);
        EXPECT_EQ(fresh.formula(c.cell), c.formula) << utf8(c.from) << " to " << utf8(c.to);
        EXPECT_TRUE(testing::same_value(fresh.value(c.cell), num_v(c.value)))
            << utf8(c.from) << " to " << utf8(c.to);
        EXPECT_FALSE(changed.empty());
    }
}

TEST(FormulaCopy, AReferencePushedOffTheSheetBecomesRef) {
    CopyModel m;
    m.put(u"D5", u"A4+1");
    m.copy(u"D5", u"D1", false);
    EXPECT_EQ(m.formula(u"D1"), "#REF!+1");
    EXPECT_TRUE(testing::same_value(m.value(u"D1"), testing::error_v(ErrorCode::Ref)));
}

TEST(FormulaCopy, AMovedFormulaKeepsItsReferencesAndLeavesItsCellEmpty) {
    CopyModel m;
    Cell& source = *m.wb().find_cell(m.b.address(u"B1"));
    source.set(kAlwaysReport | kDirty);
    m.copy(u"B1", u"D7", true);
    EXPECT_EQ(m.formula(u"D7"), "'Sheet1'!A1*10");
    EXPECT_TRUE(testing::same_value(m.value(u"D7"), num_v(10)));
    EXPECT_TRUE(m.wb().find_cell(m.b.address(u"D7"))->has(kAlwaysReport));
    EXPECT_EQ(m.formula(u"B1"), "");
    EXPECT_TRUE(source.value.is_empty());
    EXPECT_FALSE(source.has(kAlwaysReport | kDirty));
    EXPECT_TRUE(source.precedents().empty());
    // A change of what it reads reaches it at its new place.
    m.b.set_number(u"A1", 7);
    recalculate(m.root(), {m.wb().find_cell(m.b.address(u"A1"))});
    EXPECT_TRUE(testing::same_value(m.value(u"D7"), num_v(70)));
}

TEST(FormulaCopy, OverlappingMovesGiveWhatTheHostShows) {
    struct Case {
        const char16_t* from;
        const char16_t* to;
        std::vector<std::pair<const char16_t*, const char*>> formulas;
    };
    const Case cases[] = {
        {u"B1:B3",
         u"B2",
         {{u"B1", ""},
          {u"B2", "'Sheet1'!A1*10"},
          {u"B3", "'Sheet1'!$A$1+'Sheet1'!A2"},
          {u"B4", "SUM('Sheet1'!A$1:A3)"}}},
        {u"B2:B3",
         u"B1",
         {{u"B1", "'Sheet1'!$A$1+'Sheet1'!A2"}, {u"B2", "SUM('Sheet1'!A$1:A3)"}, {u"B3", ""}}},
        {u"B1:B2",
         u"C1",
         {{u"B1", ""},
          {u"B2", ""},
          {u"C1", "'Sheet1'!A1*10"},
          {u"C2", "'Sheet1'!$A$1+'Sheet1'!A2"}}},
        {u"A1:B1", u"B1", {{u"B1", ""}, {u"C1", "'Sheet1'!A1*10"}}},
    };
    for (const Case& c : cases) {
        CopyModel fresh;
        fresh.copy(c.from, c.to, true);
        for (const auto& [cell, expected] : c.formulas) {
            EXPECT_EQ(fresh.formula(cell), expected)
                << utf8(c.from) << " to " << utf8(c.to) << ": " << utf8(cell);
        }
    }
}

TEST(FormulaCopy, TheChangedCellsCarryTheCopyToItsDependents) {
    CopyModel m;
    const std::vector<Cell*> changed = m.copy(u"B1", u"B4", false);
    ASSERT_EQ(changed.size(), 1u);
    recalculate(m.root(), changed);
    EXPECT_TRUE(testing::same_value(m.value(u"E1"), num_v(41)));
}

TEST(FormulaCopy, CellsWithoutAFormulaOrOfAnArrayAreLeftAlone) {
    CopyModel m;
    EXPECT_TRUE(m.copy(u"A1:A2", u"F1", false).empty());
    EXPECT_EQ(m.formula(u"F1"), "");
    EXPECT_TRUE(m.copy(u"B1", u"B1", true).empty());
    EXPECT_EQ(m.formula(u"B1"), "'Sheet1'!A1*10");
    m.wb().find_cell(m.b.address(u"B2"))->set(kArrayFormula);
    EXPECT_TRUE(m.copy(u"B2", u"G1", true).empty());
    EXPECT_EQ(m.formula(u"G1"), "");
    EXPECT_EQ(m.formula(u"B2"), "'Sheet1'!$A$1+'Sheet1'!A2");
}

}  // namespace
}  // namespace vornix
