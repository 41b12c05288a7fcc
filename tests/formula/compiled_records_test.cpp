// A whole workbook's compiled formula cells keep their details and reference
// nodes in the workbook's record store. Formulas replaced and moved
// afterwards give those records up without the store growing, and
// what is left computes as before; a sanitized run reports any record used
// after it was given up.

#include <gtest/gtest.h>

#include "compiler/compile.h"
#include "engine/formula/dependencies.h"
#include "engine/formula/formula_copy.h"
#include "engine/formula/recalc.h"
#include "engine/model/formula_text.h"
#include "tests/formula/formula_fixture.h"
#include "tests/formula/workbook_text.h"

namespace vornix::testing {
namespace {

TEST(CompiledRecords, EditsAfterCompilingGiveUpStoredRecordsAndComputeAlike) {
    ModelRoot root;
    RecordingHost host;
    compile_cell_texts(root, {{"A1", "1"},
                              {"A2", "2"},
                              {"A3", "3"},
                              {"B1", "=A1*10"},
                              {"B2", "=A2+A1"},
                              {"B3", "=SUM(A1:A3)+A3"},
                              {"C1", "=B1+B3"}});
    root.set_host(&host);
    attach_host(root);
    calculate_everything(root);
    Workbook& wb = root.workbook;
    auto value = [&](const char* reference) { return wb.value_at(cell_address(reference)); };
    EXPECT_EQ(value("C1").number_value(), 19.0);
    const size_t stored = wb.records.slab_bytes();
    EXPECT_GT(stored, 0u);

    // Replaced: B1's stored arguments and details go, the new ones are
    // made apart.
    Cell& b1 = *wb.find_cell(cell_address("B1"));
    compile_cell_formula(root, nullptr, b1.address, u"A3*100");
    derive_dependencies(wb, b1);
    // Moved: B2's stored arguments now belong to D2.
    copy_formulas(root, RangeRef{cell_address("B2"), cell_address("B2")}, cell_address("D2"), true);
    // Replaced by a constant: B3's stored area and cell reference go.
    Cell& b3 = *wb.find_cell(cell_address("B3"));
    compile_cell_formula(root, nullptr, b3.address, u"7");
    derive_dependencies(wb, b3);
    calculate_everything(root);

    EXPECT_EQ(value("B1").number_value(), 300.0);
    EXPECT_EQ(value("D2").number_value(), 3.0);
    EXPECT_EQ(value("C1").number_value(), 307.0);
    EXPECT_EQ(wb.records.slab_bytes(), stored);
    root.set_host(nullptr);
}

TEST(CompiledRecords, FullyAbsoluteReferencesAreSharedAndOutliveTheirCells) {
    ModelRoot root;
    RecordingHost host;
    compile_cell_texts(root, {{"A1", "1"},
                              {"A2", "2"},
                              {"A3", "3"},
                              {"E1", "=SUM($A$1:$A$3)*$A$2"},
                              {"E2", "=SUM($A$1:$A$3)*$A$2"},
                              {"E3", "=SUM($A$1:$A$3)*$A$2+A1"},
                              {"E4", "=SUM($A$1:A3)*$A2"}});
    root.set_host(&host);
    attach_host(root);
    calculate_everything(root);
    Workbook& wb = root.workbook;
    auto value = [&](const char* reference) { return wb.value_at(cell_address(reference)); };
    auto argument = [&](const char* reference, size_t i) {
        return wb.find_cell(cell_address(reference))->binding()->arguments[i].get();
    };
    EXPECT_EQ(value("E1").number_value(), 12.0);
    // One node each for $A$1:$A$3 and $A$2; references that move with
    // their cell have their own.
    EXPECT_EQ(argument("E1", 0), argument("E2", 0));
    EXPECT_EQ(argument("E1", 1), argument("E3", 1));
    EXPECT_NE(argument("E1", 0), argument("E4", 0));
    EXPECT_NE(argument("E1", 1), argument("E4", 1));

    // E1 made constant, E2 moved to F2 and copied to G2, E3 replaced: the
    // shared nodes stay for the cells still holding them.
    Cell& e1 = *wb.find_cell(cell_address("E1"));
    compile_cell_formula(root, nullptr, e1.address, u"7");
    derive_dependencies(wb, e1);
    copy_formulas(root, RangeRef{cell_address("E2"), cell_address("E2")}, cell_address("F2"), true);
    copy_formulas(root, RangeRef{cell_address("F2"), cell_address("F2")}, cell_address("G2"),
                  false);
    Cell& e3 = *wb.find_cell(cell_address("E3"));
    compile_cell_formula(root, nullptr, e3.address, u"$A$2*100");
    derive_dependencies(wb, e3);
    Cell& a2 = *wb.find_cell(cell_address("A2"));
    a2.value.set_numeric(5);
    calculate_everything(root);

    EXPECT_EQ(value("E1").number_value(), 7.0);
    EXPECT_EQ(value("F2").number_value(), 45.0);
    EXPECT_EQ(value("G2").number_value(), 45.0);
    EXPECT_EQ(value("E3").number_value(), 500.0);
    EXPECT_EQ(value("E4").number_value(), 45.0);
    root.set_host(nullptr);
}

TEST(CompiledRecords, AReferenceWrittenAgainIsOneArgument) {
    // Each row: the text, how many argument expressions the cell keeps, the
    // value with A1 = 3, A2 = -2, and whether it has precedents: mentions in
    // a position that reads only the address (ROW) make a dependency when
    // another mention reads the value.
    struct Case {
        const char* at;
        const char* formula;
        size_t arguments;
        double value;
        bool has_precedents;
        size_t mentions;
    };
    const Case cases[] = {
        {"B1", "=IF(A1>0,A1,-A1)", 1, 3, true, 3},
        {"B2", "=IF(A2>0,A2,-A2)", 1, 2, true, 3},
        {"B3", "=A1+A2+A1*A2+$A$1", 3, -2, true, 5},
        {"B4", "=ROW(A1)+A1", 1, 4, true, 2},
        {"B5", "=ROW(A1)*10+ROW(A1)", 1, 11, false, 2},
        {"B6", "=SUM(A1:A2)+SUM(A1:A2)+S2!A1+S2!A1", 2, 12, true, 4},
    };
    std::vector<CellText> texts = {{"A1", "3"}, {"A2", "-2"}, {"S2!A1", "5"}};
    for (const Case& c : cases) {
        texts.push_back({c.at, c.formula});
    }
    ModelRoot root;
    RecordingHost host;
    compile_cell_texts(root, texts);
    root.set_host(&host);
    attach_host(root);
    calculate_everything(root);
    Workbook& wb = root.workbook;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.formula);
        const Cell& cell = *wb.find_cell(cell_address(c.at));
        ASSERT_NE(cell.binding(), nullptr);
        EXPECT_EQ(cell.binding()->arguments.size(), c.arguments);
        EXPECT_EQ(wb.value_at(cell.address).number_value(), c.value);
        EXPECT_EQ(!cell.precedents().empty() || !cell.details->range_precedents.empty(),
                  c.has_precedents);
        // Written out with every mention (each with its sheet).
        const Node* tree = wb.template_root(cell.binding()->formula_index);
        ASSERT_NE(tree, nullptr);
        const TextString text = formula_text(*tree, {root, &cell});
        EXPECT_EQ(static_cast<size_t>(std::count(text.begin(), text.end(), u'!')), c.mentions)
            << utf8(text);
    }
    // The repeated mention follows an edit of what it reads.
    wb.find_cell(cell_address("A1"))->value.set_numeric(-4);
    recalculate(root, {wb.find_cell(cell_address("A1"))}, false);
    EXPECT_EQ(wb.value_at(cell_address("B1")).number_value(), 4.0);
    EXPECT_EQ(wb.value_at(cell_address("B4")).number_value(), -3.0);
    root.set_host(nullptr);
}

}  // namespace
}  // namespace vornix::testing
