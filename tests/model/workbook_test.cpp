// Workbook operations: cells, array-formula views, formula binding, names,
// sheets, hyperlinks and the small tables of the root.

#include "engine/model/workbook.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <set>

#include "engine/model/model_root.h"
#include "tests/support/model_builder.h"
#include "tests/values/values_test_util.h"

namespace vornix {
namespace {

using testing::array_of;
using testing::ModelBuilder;

class WorkbookTest : public ::testing::Test {
protected:
    WorkbookTest() { b.add_sheet(u"Sheet1"); }
    Workbook& wb() { return b.workbook(); }
    Cell& cell(TextView reference) { return wb().get_or_create_cell(b.address(reference)); }

    ModelBuilder b;
};

TEST_F(WorkbookTest, GetOrCreateMakesAnEmptyCellOnce) {
    EXPECT_EQ(wb().find_cell(b.address(u"C7")), nullptr);
    EXPECT_EQ(&wb().value_at(b.address(u"C7")), &CellValue::shared_empty());
    Cell& made = cell(u"C7");
    EXPECT_TRUE(made.value.is_empty());
    EXPECT_EQ(made.flags, 0u);
    EXPECT_EQ(made.level, 0);
    EXPECT_EQ(made.deferred_formula(), -1);
    EXPECT_EQ(made.binding(), nullptr);
    EXPECT_EQ(&cell(u"C7"), &made);
    EXPECT_EQ(wb().find_cell(b.address(u"C7")), &made);
    EXPECT_EQ(wb().cell_count(), 1u);
    EXPECT_FALSE(wb().formula_cells.contains(made));
}

TEST_F(WorkbookTest, ManyCellsKeepStableAddresses) {
    std::vector<Cell*> cells;
    for (uint32_t r = 0; r < 10000; ++r) {
        cells.push_back(&wb().get_or_create_cell(CellAddress::make(r, r % 7, 0)));
    }
    for (uint32_t r = 0; r < 10000; ++r) {
        ASSERT_EQ(wb().find_cell(CellAddress::make(r, r % 7, 0)), cells[r]);
        ASSERT_EQ(cells[r]->address.row(), r);
    }
    size_t visited = 0;
    wb().for_each_cell([&](const Cell& c) { EXPECT_EQ(&c, cells[visited++]); });
    EXPECT_EQ(visited, 10000u);
}

/// Makes B2:C3 an array formula anchored at B2 and answers C3's view.
struct ArrayViewCase {
    const char* label;
    CellValue anchor;
    TextView member;
    CellValue expected;
};

TEST_F(WorkbookTest, ArrayFormulaMembersShowTheirAnchorsElement) {
    const CellValue two_by_two = array_of({{CellValue::integer(11), CellValue::integer(12)},
                                           {CellValue::integer(21), CellValue::integer(22)}});
    const CellValue one_row = array_of({{CellValue::integer(11), CellValue::integer(12)}});
    const CellValue one_column = array_of({{CellValue::integer(11)}, {CellValue::integer(21)}});
    const CellValue one_by_one = array_of({{CellValue::integer(11)}});
    const ArrayViewCase cases[] = {
        {"2x2 at C3", two_by_two, u"C3", CellValue::integer(22)},
        {"2x2 at B3", two_by_two, u"B3", CellValue::integer(21)},
        {"2x2 at C2", two_by_two, u"C2", CellValue::integer(12)},
        {"one row broadcasts down", one_row, u"C3", CellValue::integer(12)},
        {"scalar anchor", CellValue::text(u"same everywhere"), u"C3",
         CellValue::text(u"same everywhere")},
        {"one column repeats across", one_column, u"C3", CellValue::integer(21)},
        {"one value fills the range", one_by_one, u"C3", CellValue::integer(11)},
        // The anchor holds the whole array but shows its own element.
        {"anchor shows its element", two_by_two, u"B2", CellValue::integer(11)},
    };
    const RangeRef range = b.range(u"B2:C3");
    for (const ArrayViewCase& c : cases) {
        SCOPED_TRACE(c.label);
        for (TextView reference : {u"B2", u"C2", u"B3", u"C3"}) {
            Cell& member = cell(reference);
            member.set(kArrayFormula);
            member.set_array_range(range);
            member.value.set_empty();
        }
        cell(u"B2").value = c.anchor;
        const CellValue& shown = wb().cell_value(cell(c.member));
        EXPECT_EQ(shown.kind(), c.expected.kind());
        EXPECT_EQ(compare(shown, c.expected, true), 0);
        EXPECT_EQ(compare(wb().value_at(b.address(c.member)), c.expected, true), 0);
    }
    EXPECT_EQ(compare(cell(u"B2").value,
                      array_of({{CellValue::integer(11), CellValue::integer(12)},
                                {CellValue::integer(21), CellValue::integer(22)}}),
                      true),
              0);
}

TEST_F(WorkbookTest, ArrayPastItsRangeShowsNotAvailable) {
    const RangeRef range = b.range(u"B2:D4");
    for (TextView reference : {u"B2", u"D2", u"B4", u"D4"}) {
        Cell& member = cell(reference);
        member.set(kArrayFormula);
        member.set_array_range(range);
    }
    cell(u"B2").value = array_of({{CellValue::integer(1), CellValue::integer(2)},
                                  {CellValue::integer(3), CellValue::integer(4)}});
    EXPECT_EQ(wb().cell_value(cell(u"D2")).error_value(), ErrorCode::NA);
    EXPECT_EQ(wb().cell_value(cell(u"B4")).error_value(), ErrorCode::NA);
}

TEST_F(WorkbookTest, ArrayViewNeedsAnAnchorAndSkipsDataTableCells) {
    const RangeRef range = b.range(u"E5:F6");
    Cell& member = cell(u"F6");
    member.set(kArrayFormula);
    member.set_array_range(range);
    member.value.set_integer(5);
    EXPECT_EQ(wb().cell_value(member).error_value(), ErrorCode::NA);  // no anchor cell

    member.value.set_integer(5);
    member.set(kDataTableCell);
    EXPECT_EQ(wb().cell_value(member).integer_value(), 5);

    member.clear(kDataTableCell);
    member.set_array_range(RangeRef{range.first, CellAddress::null()});
    EXPECT_EQ(wb().cell_value(member).integer_value(), 5);  // no valid range: own value
}

TEST_F(WorkbookTest, BindFormulaJoinsTheFormulaSet) {
    Cell& c = cell(u"A1");
    wb().bind_formula(c, -1);
    EXPECT_EQ(c.binding(), nullptr);
    wb().bind_formula(c, 3);
    EXPECT_EQ(c.formula_index(), 3);
    EXPECT_TRUE(wb().formula_cells.contains(c));
    wb().bind_formula(c, 4);
    EXPECT_EQ(c.formula_index(), 4);
    EXPECT_EQ(wb().formula_cells.size(), 1u);
}

TEST_F(WorkbookTest, UnbindAndDeferredBindingWithInputEdits) {
    b.root().input_edit = true;
    Cell& precedent = cell(u"A1");
    Cell& formula = cell(u"B1");
    wb().bind_formula(formula, 2);
    wb().add_dependency(formula, precedent);
    formula.set(kInCycle);
    formula.level = 4;
    wb().add_range_precedent(formula, b.range(u"A1:A9"));

    wb().unbind_formula(formula);
    EXPECT_EQ(formula.formula_index(), -1);
    EXPECT_EQ(formula.deferred_formula(), 2);
    EXPECT_FALSE(wb().formula_cells.contains(formula));
    EXPECT_FALSE(formula.has(kInCycle));
    EXPECT_EQ(formula.level, 0);
    EXPECT_TRUE(formula.precedents().empty());
    EXPECT_TRUE(precedent.dependents.empty());
    EXPECT_TRUE(wb().range_dependencies.empty());

    std::vector<Cell*> list;
    wb().bind_deferred(formula, list);
    EXPECT_EQ(formula.formula_index(), 2);
    EXPECT_EQ(formula.deferred_formula(), -1);
    EXPECT_TRUE(wb().formula_cells.contains(formula));
    EXPECT_EQ(list, std::vector<Cell*>{&formula});

    wb().bind_deferred(formula, list);  // nothing deferred any more
    EXPECT_EQ(list.size(), 1u);
}

TEST_F(WorkbookTest, RangeReadersFollowEveryAddAndRemoval) {
    // Random adds and removals of two ranges' readers, in any order, against
    // a plain record of who reads what: the map lists exactly the readers,
    // each once, and drops a range with its last reader.
    const RangeRef ranges[] = {b.range(u"A1:A50"), b.range(u"C1:D9")};
    std::vector<Cell*> cells;
    for (int r = 1; r <= 12; ++r) {
        cells.push_back(&cell(u"B" + integer_text(r)));
    }
    std::set<std::pair<size_t, Cell*>> expected;  // (range, reader)
    std::mt19937 random(17);
    for (int step = 0; step < 2000; ++step) {
        Cell* c = cells[random() % cells.size()];
        const size_t which = random() % 2;
        if (random() % 3 == 0) {
            wb().clear_range_precedents(*c);
            std::erase_if(expected, [&](const auto& e) { return e.second == c; });
        } else {
            wb().add_range_precedent(*c, ranges[which]);
            expected.insert({which, c});
        }
        for (size_t k = 0; k < 2; ++k) {
            std::set<Cell*> want;
            for (const auto& [range, reader] : expected) {
                if (range == k) {
                    want.insert(reader);
                }
            }
            auto it = wb().range_dependencies.find(ranges[k]);
            if (want.empty()) {
                ASSERT_EQ(it, wb().range_dependencies.end()) << "step " << step;
                continue;
            }
            ASSERT_NE(it, wb().range_dependencies.end()) << "step " << step;
            const ReaderList& readers = it->second.readers;
            ASSERT_EQ(readers.size(), want.size()) << "step " << step;
            ASSERT_EQ(std::set<Cell*>(readers.begin(), readers.end()), want) << "step " << step;
        }
    }
}

TEST_F(WorkbookTest, WithoutInputEditsFormulasAreNeitherSetAsideNorBound) {
    b.root().input_edit = false;
    Cell& formula = cell(u"B1");
    wb().bind_formula(formula, 2);
    Cell& precedent = cell(u"A1");
    wb().add_dependency(formula, precedent);
    // Switching the formula off here would lose it: nothing could bind it again.
    wb().unbind_formula(formula);
    EXPECT_EQ(formula.formula_index(), 2);
    EXPECT_TRUE(wb().formula_cells.contains(formula));
    EXPECT_TRUE(formula.precedents().contains(&precedent));

    Cell& deferred = cell(u"C1");
    deferred.set_deferred_formula(5);
    std::vector<Cell*> list;
    wb().bind_deferred(deferred, list);
    EXPECT_EQ(deferred.formula_index(), -1);
    EXPECT_TRUE(list.empty());
}

TEST_F(WorkbookTest, InputCellsStayInTheFormulaSetWhenUnbound) {
    b.root().input_edit = true;
    Cell& c = cell(u"D1");
    c.set(kInput);
    wb().bind_formula(c, 0);
    wb().unbind_formula(c);
    EXPECT_TRUE(wb().formula_cells.contains(c));
}

TEST_F(WorkbookTest, DependenciesAreKeptOnBothSidesWithoutDuplicates) {
    Cell& a = cell(u"A1");
    Cell& f = cell(u"B1");
    wb().add_dependency(f, a);
    wb().add_dependency(f, a);
    EXPECT_EQ(f.precedents().size(), 1u);
    EXPECT_EQ(a.dependents.size(), 1u);
    wb().clear_precedents(f);
    EXPECT_TRUE(f.precedents().empty());
    EXPECT_TRUE(a.dependents.empty());
}

TEST_F(WorkbookTest, RegistersFollowFlags) {
    Cell& c = cell(u"E1");
    c.set(kVolatile | kInput);
    wb().register_cell(c);
    EXPECT_TRUE(wb().volatile_cells.contains(c));
    EXPECT_TRUE(wb().formula_cells.contains(c));
    c.clear(kVolatile | kInput);
    wb().register_cell(c);
    EXPECT_FALSE(wb().volatile_cells.contains(c));
    EXPECT_FALSE(wb().formula_cells.contains(c));
    EXPECT_EQ(wb().volatile_cells.size(), 0u);
}

TEST(CellSet, SortedWithoutDuplicates) {
    Cell cells[5];
    CellSet set;
    for (int i : {3, 1, 4, 1, 0}) {
        set.insert(&cells[i]);
    }
    EXPECT_EQ(set.size(), 4u);
    EXPECT_TRUE(std::is_sorted(set.begin(), set.end()));
    EXPECT_TRUE(set.contains(&cells[4]));
    EXPECT_FALSE(set.contains(&cells[2]));
    EXPECT_TRUE(set.erase(&cells[1]));
    EXPECT_FALSE(set.erase(&cells[1]));
    EXPECT_EQ(set.size(), 3u);
}

// Sets of up to two members keep them in place, larger ones on the heap:
// every step of these sequences (members added and removed across both
// forms, duplicates, absent members, emptied sets refilled) is checked
// against a plain ordered set.
TEST(CellSet, AgreesWithAnOrderedSetAcrossSizes) {
    Cell cells[12];
    struct Case {
        const char* name;
        std::vector<int> steps;  // +i inserts cells[i - 1], -i erases it
    };
    const Case cases[] = {
        {"in place, both orders", {2, 1, 1, -3, -1, 3, -2, -3}},
        {"second slot emptied first", {5, 7, -7, 6, -5, -6, -6, 4}},
        {"spills and empties on the heap",
         {9, 3, 7, 1, 12, 5, 3, -9, -1, -3, -7, -12, -5, 2, 11, 10}},
        {"grows past several capacities", {12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, -6, 6, 6}},
        {"reversed removals", {1, 2, 3, 4, 5, -5, -4, -3, -2, -1, -1, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CellSet set;
        std::set<Cell*> plain;
        for (int step : c.steps) {
            Cell* cell = &cells[std::abs(step) - 1];
            if (step > 0) {
                EXPECT_EQ(set.insert(cell), plain.insert(cell).second);
            } else {
                EXPECT_EQ(set.erase(cell), plain.erase(cell) == 1);
            }
            ASSERT_EQ(set.size(), plain.size());
            EXPECT_EQ(set.empty(), plain.empty());
            EXPECT_TRUE(std::equal(set.begin(), set.end(), plain.begin(), plain.end()));
            for (Cell& other : cells) {
                EXPECT_EQ(set.contains(&other), plain.count(&other) == 1);
            }
        }
        set.clear();
        EXPECT_TRUE(set.empty());
        EXPECT_TRUE(set.insert(&cells[0]));
        EXPECT_EQ(set.size(), 1u);
    }
}

// Argument lists of up to two entries hold them in place, longer ones on
// the heap; entries survive moves from either form in order (null entries
// included), and a cleared list is empty and usable again.
TEST(ArgumentList, KeepsEntriesInOrderAcrossMovesAndGrowth) {
    for (size_t count : {0u, 1u, 2u, 3u, 4u, 9u}) {
        SCOPED_TRACE(count);
        ArgumentList list;
        if (count == 4) {
            list.reserve(7);
        }
        for (size_t i = 0; i < count; ++i) {
            list.push_back(i % 3 == 1 ? nullptr : make_number(static_cast<double>(i)));
        }
        auto check = [count](const ArgumentList& checked) {
            ASSERT_EQ(checked.size(), count);
            EXPECT_EQ(checked.empty(), count == 0);
            size_t i = 0;
            for (const NodePtr& entry : checked) {
                if (i % 3 == 1) {
                    EXPECT_EQ(entry, nullptr);
                } else {
                    ASSERT_NE(entry, nullptr);
                    EXPECT_EQ(entry->as<ConstantNode>().value().number_value(),
                              static_cast<double>(i));
                }
                EXPECT_EQ(checked[i].get(), entry.get());
                ++i;
            }
        };
        check(list);
        ArgumentList moved(std::move(list));
        check(moved);
        EXPECT_TRUE(list.empty());
        ArgumentList assigned;
        assigned.push_back(make_number(-1));
        assigned.push_back(make_number(-2));
        assigned.push_back(make_number(-3));
        assigned = std::move(moved);
        check(assigned);
        list.push_back(make_number(5));
        EXPECT_EQ(list.size(), 1u);
        assigned.clear();
        EXPECT_TRUE(assigned.empty());
        assigned.push_back(make_number(6));
        ASSERT_EQ(assigned.size(), 1u);
        EXPECT_EQ(assigned[0]->as<ConstantNode>().value().number_value(), 6.0);
    }
}

TEST(NameTable, LookupIsCaseInsensitive) {
    ModelRoot root;
    NameEntry total;
    total.name = u"GrandTotal";
    total.root = make_number(5);
    EXPECT_EQ(root.names.add(std::move(total)), 0u);
    NameEntry other;
    other.name = u"Rate";
    root.names.add(std::move(other));
    ASSERT_NE(root.names.find(u"grandtotal"), nullptr);
    EXPECT_EQ(root.names.find(u"GRANDTOTAL")->name, u"GrandTotal");
    EXPECT_EQ(root.names.index_of(u"rate"), 1);
    EXPECT_EQ(root.names.index_of(u"missing"), -1);
    EXPECT_EQ(root.names.find(u"missing"), nullptr);
    EXPECT_EQ(root.names.entry(1)->name, u"Rate");
    EXPECT_EQ(root.names.entry(2), nullptr);
    EXPECT_EQ(root.names.entry(static_cast<size_t>(-1)), nullptr);
}

TEST(Sheets, LookupQuotingAndRunTimeSheets) {
    ModelRoot root;
    ModelBuilder b(root);
    b.add_sheet(u"Prices");
    b.add_sheet(u"Q1's Data");
    EXPECT_EQ(root.sheet_index_of(u"prices"), 0);
    EXPECT_EQ(root.sheet_index_of(u"Q1'S DATA"), 1);
    EXPECT_EQ(root.sheet_index_of(u"Nowhere"), 0xFFFF);
    EXPECT_EQ(root.sheet(1)->quoted_name, u"'Q1''s Data'");
    EXPECT_EQ(root.sheet(9), nullptr);

    Worksheet& added = root.create_sheet(5, u"New Sheet", u"Sheet6");
    EXPECT_EQ(added.name, u"NEW SHEET");
    EXPECT_EQ(added.quoted_name, u"'NEW SHEET'");
    EXPECT_EQ(root.sheet_index_of(u"new sheet"), 5);
    Worksheet& again = root.create_sheet(5, u"Other", u"X");
    EXPECT_EQ(&again, &added);
    EXPECT_EQ(again.name, u"NEW SHEET");

    root.create_sheet(0xFFFF, u"Last", u"L");
    EXPECT_NE(root.sheet(0xFFFE), nullptr);
    EXPECT_EQ(root.sheet(0xFFFF), root.sheet(0xFFFE));
}

struct HyperlinkCase {
    TextView text;
    int kind;
    TextView address;
    TextView location;
};

TEST(Hyperlink, ClassifiedFromItsText) {
    const HyperlinkCase cases[] = {
        {u"http://example.com", HyperlinkInfo::kWeb, u"http://example.com", u""},
        {u"HTTPS://EXAMPLE.COM", HyperlinkInfo::kWeb, u"HTTPS://EXAMPLE.COM", u""},
        {u"mailto:a@b.c", HyperlinkInfo::kMail, u"mailto:a@b.c", u""},
        {u"#Sheet2!A1", HyperlinkInfo::kLocation, u"", u"Sheet2!A1"},
        {u"C:\\docs\\file.txt", HyperlinkInfo::kOther, u"C:\\docs\\file.txt", u""},
        {u"http:/", HyperlinkInfo::kOther, u"http:/", u""},
    };
    for (const HyperlinkCase& c : cases) {
        SCOPED_TRACE(utf8(c.text));
        const HyperlinkInfo info = HyperlinkInfo::classify(c.text);
        EXPECT_EQ(info.kind, c.kind);
        EXPECT_EQ(info.address, c.address);
        EXPECT_EQ(info.location, c.location);
        EXPECT_EQ(info.stored, c.text);
    }
}

TEST(RootTables, PoolAnnotationsAndLinks) {
    ModelRoot root;
    root.value_pool.push_back(CellValue::integer(3));
    ASSERT_NE(root.pool_value(0), nullptr);
    EXPECT_EQ(root.pool_value(0)->integer_value(), 3);
    EXPECT_EQ(root.pool_value(1), nullptr);

    CellAnnotation note;
    note.control_name = u"Button 1";
    root.annotations.groups[2].by_name.emplace(note.control_name, note);
    EXPECT_NE(root.find_annotation(2, u"Button 1"), nullptr);
    EXPECT_EQ(root.find_annotation(2, u"button 1"), nullptr);
    EXPECT_EQ(root.find_annotation(3, u"Button 1"), nullptr);
    EXPECT_EQ(root.annotations.annotation_count(), 1u);

    ExternalLink link;
    link.full_path = u"C:\\data\\book.v1.xlsx";
    EXPECT_EQ(link.executable_path(), u"C:\\data\\book.v1.exe");
    link.full_path = u"C:\\data.d\\book";
    EXPECT_EQ(link.executable_path(), u"C:\\data.d\\book.exe");
}

TEST_F(WorkbookTest, PoolsAnswerNoneOutsideTheirRange) {
    const int32_t t = b.add_template(make_number(1));
    EXPECT_NE(wb().template_root(t), nullptr);
    EXPECT_EQ(wb().template_root(t + 1), nullptr);
    EXPECT_EQ(wb().template_root(-1), nullptr);
    wb().shared_expressions.push_back(make_number(2));
    EXPECT_NE(wb().shared_expression(0), nullptr);
    EXPECT_EQ(wb().shared_expression(1), nullptr);
    EXPECT_EQ(wb().shared_expression(-5), nullptr);
}

}  // namespace
}  // namespace vornix
