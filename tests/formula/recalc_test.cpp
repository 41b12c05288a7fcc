#include "engine/formula/recalc.h"

#include <cstdint>

#include "engine/formula/data_table.h"
#include "engine/formula/engine_state.h"
#include "engine/model/reference_text.h"
#include "engine/values/date_serial.h"
#include "tests/formula/formula_fixture.h"

namespace vornix::testing {
namespace {

using Op = ArithmeticOp;

class Recalc : public FormulaTest {
public:
    void prepare() {
        attach_host(root());
        calculate_everything(root());
        host.reports.clear();
        host.calls.clear();
    }
    Cell& cell(TextView a1) { return wb().get_or_create_cell(b.address(a1)); }
    void edit(TextView a1, double value) {
        cell(a1).value.set_numeric(value);
        recalculate(root(), {&cell(a1)});
    }
    std::vector<std::string> reported() const {
        std::vector<std::string> out;
        for (const auto& [address, value] : host.reports) {
            out.push_back(utf8(column_letters(address.column())) +
                          std::to_string(address.row() + 1));
        }
        return out;
    }
    size_t host_calls(TextView name) const {
        size_t n = 0;
        for (const auto& c : host.calls) {
            n += c.name == name ? 1 : 0;
        }
        return n;
    }
    /// A user function answered by the host: counts evaluations of a formula.
    NodePtr counter(TextView name) {
        host.user_answers[TextString(name)] = CellValue::integer(0);
        return make_call(name, {}, false);
    }
};

TEST_F(Recalc, DependentsComputeOnceInLevelOrderAndReportChanges) {
    b.set_number(u"A1", 1);
    b.set_formula_tree(u"C1",
                       op(Op::Add, op(Op::Add, ref(u"B1"), ref(u"A1")), counter(u"COUNT_C")));
    b.set_formula_tree(u"B1", op(Op::Add, ref(u"A1"), counter(u"COUNT_B")));
    prepare();
    edit(u"A1", 5);
    EXPECT_TRUE(same_value(cell(u"B1").value, CellValue::integer(5)));
    EXPECT_TRUE(same_value(cell(u"C1").value, CellValue::integer(10)));
    EXPECT_EQ(reported(), (std::vector<std::string>{"B1", "C1"}));
    EXPECT_EQ(host_calls(u"COUNT_B"), 1u);
    EXPECT_EQ(host_calls(u"COUNT_C"), 1u);
    EXPECT_LT(cell(u"B1").level, cell(u"C1").level);
}

TEST_F(Recalc, SharedTemplatesDependOnEachCellsOwnArguments) {
    // One template =@0*10 for C1:C3, each cell with its own A cell.
    const int32_t t = b.add_template(op(Op::Multiply, make_argument(0), num(10)));
    for (int r = 1; r <= 3; ++r) {
        b.set_number(u"A" + integer_text(r), r);
        std::vector<NodePtr> args;
        args.push_back(ref(u"A" + integer_text(r)));
        b.set_formula(u"C" + integer_text(r), t, std::move(args));
    }
    // Dependencies come from the formulas alone.
    for (int r = 1; r <= 3; ++r) {
        wb().clear_precedents(cell(u"C" + integer_text(r)));
    }
    prepare();
    edit(u"A2", 7);
    EXPECT_TRUE(same_value(cell(u"C2").value, CellValue::integer(70)));
    EXPECT_TRUE(same_value(cell(u"C3").value, CellValue::integer(30)));
    EXPECT_EQ(reported(), (std::vector<std::string>{"C2"}));
}

TEST_F(Recalc, ArrayFormulaMembersAreReportedWhenTheirElementChanges) {
    // {=A1:A3*2} over C1:C3; editing A3 changes only the third element.
    for (int r = 1; r <= 3; ++r) {
        b.set_number(u"A" + integer_text(r), r);
    }
    const RangeRef range = b.range(u"C1:C3");
    Cell& anchor =
        b.set_formula_tree(u"C1", op(Op::Multiply, area(u"A1:A3"), num(2)), kArrayFormula);
    anchor.set_array_range(range);
    for (const char16_t* member : {u"C2", u"C3"}) {
        Cell& m = cell(member);
        m.set(kArrayFormula);
        m.set_array_range(range);
    }
    prepare();
    EXPECT_TRUE(same_value(wb().value_at(b.address(u"C3")), CellValue::integer(6)));
    edit(u"A3", 5);
    EXPECT_TRUE(same_value(wb().value_at(b.address(u"C3")), CellValue::integer(10)));
    EXPECT_EQ(reported(), (std::vector<std::string>{"C3", "C1"}));
}

TEST_F(Recalc, OnlyChangedValuesAreReported) {
    b.set_number(u"A1", 1);
    // B1 gives the same value whatever A1 holds; D1 always reports.
    b.set_formula_tree(u"B1", op(Op::Multiply, ref(u"A1"), num(0)));
    b.set_formula_tree(u"D1", op(Op::Multiply, ref(u"A1"), num(0)), kAlwaysReport);
    b.set_formula_tree(u"E1", op(Op::Add, ref(u"A1"), num(1)), kSilent);
    prepare();
    edit(u"A1", 2);
    EXPECT_EQ(reported(), (std::vector<std::string>{"D1"}));
    // The silent cell was computed all the same.
    EXPECT_TRUE(same_value(cell(u"E1").value, CellValue::integer(3)));
}

TEST_F(Recalc, InputCellsAreReadFromTheHostAndNeverReported) {
    b.set_number(u"A1", 1).set(kInput);
    b.workbook().register_cell(cell(u"A1"));
    b.set_formula_tree(u"B1", op(Op::Add, ref(u"A1"), num(1)));
    prepare();
    host.set_host_cell(b.address(u"A1"), CellValue::integer(41));
    recalculate(root(), {&cell(u"A1")});
    EXPECT_TRUE(same_value(cell(u"A1").value, CellValue::integer(41)));
    EXPECT_TRUE(same_value(cell(u"B1").value, CellValue::integer(42)));
    EXPECT_EQ(reported(), (std::vector<std::string>{"B1"}));
}

TEST_F(Recalc, RangeReadersFollowChangesInsideTheirRange) {
    for (int r = 1; r <= 5; ++r) {
        b.set_number(TextString(u"A") + integer_text(r), r);
    }
    b.set_formula_tree(u"B1", call(u"SUM", area(u"A1:A5")));
    b.set_formula_tree(u"C1", op(Op::Multiply, ref(u"B1"), num(2)));
    prepare();
    EXPECT_TRUE(same_value(cell(u"C1").value, CellValue::integer(30)));
    edit(u"A4", 10);
    EXPECT_TRUE(same_value(cell(u"C1").value, CellValue::integer(42)));
}

TEST_F(Recalc, BranchRangesAndArrayContextsKeepTheirDependencies) {
    // Ranges read whole under SUMPRODUCT or in an IF branch must not be cut
    // down to the cell on the formula's row.
    for (int r = 1; r <= 3; ++r) {
        b.set_number(TextString(u"A") + integer_text(r), r);
        b.set_number(TextString(u"B") + integer_text(r), 10);
    }
    b.set_formula_tree(u"D2",
                       call(u"SUM", call(u"IF", boolean(true), area(u"A1:A3"), area(u"B1:B3"))));
    host.builtin_answers[228] = CellValue::integer(0);  // SUMPRODUCT is the host's
    prepare();
    EXPECT_TRUE(same_value(cell(u"D2").value, CellValue::integer(6)));
    edit(u"A3", 30);
    EXPECT_TRUE(same_value(cell(u"D2").value, CellValue::integer(33)));
}

TEST_F(Recalc, CycleWithoutIterationKeepsItsValues) {
    // A1 = B1 + C1, B1 = A1 + 1: a circle, with D1 reading it and E1 reading
    // a cell that merely refers to itself.
    b.set_number(u"C1", 0);
    b.set_formula_tree(u"A1",
                       op(Op::Add, op(Op::Add, ref(u"B1"), counter(u"COUNT_A")), ref(u"C1")));
    b.set_formula_tree(u"B1", op(Op::Add, ref(u"A1"), counter(u"COUNT_B")));
    b.set_formula_tree(u"D1", op(Op::Add, ref(u"A1"), num(1)));
    b.set_formula_tree(u"F1", op(Op::Add, ref(u"F1"), num(1)));
    b.set_formula_tree(u"E1", op(Op::Multiply, ref(u"F1"), num(2)));
    root().iteration_enabled = false;
    root().maximum_iterations = 100;
    cell(u"A1").value.set_numeric(7);  // what the host showed last
    prepare();
    EXPECT_TRUE(cell(u"A1").has(kInCycle));
    EXPECT_TRUE(cell(u"B1").has(kInCycle));
    // The host computes no cell of the circle: each shows its last value, a
    // cell that never had one 0, and the cells reading them follow.
    EXPECT_TRUE(same_value(cell(u"A1").value, CellValue::integer(7)));
    EXPECT_TRUE(same_value(cell(u"B1").value, CellValue::integer(0)));
    EXPECT_TRUE(same_value(cell(u"D1").value, CellValue::integer(8)));
    EXPECT_TRUE(same_value(cell(u"F1").value, CellValue::integer(0)));
    EXPECT_TRUE(same_value(cell(u"E1").value, CellValue::integer(0)));
    edit(u"C1", 1);
    recalculate(root(), {&cell(u"C1")});
    EXPECT_EQ(host_calls(u"COUNT_A"), 0u);
    EXPECT_EQ(host_calls(u"COUNT_B"), 0u);
    EXPECT_TRUE(same_value(cell(u"A1").value, CellValue::integer(7)));
    EXPECT_TRUE(same_value(cell(u"F1").value, CellValue::integer(0)));
    for (const std::string& reported_cell : reported()) {
        EXPECT_TRUE(reported_cell != "A1" && reported_cell != "B1" && reported_cell != "F1")
            << reported_cell;
    }
    // With the host's iteration on, the same circle is computed again.
    root().iteration_enabled = true;
    edit(u"C1", 2);
    EXPECT_GT(host_calls(u"COUNT_A"), 0u);
    EXPECT_FALSE(same_value(cell(u"A1").value, CellValue::integer(7)));
}

TEST_F(Recalc, CycleWithIterationSettles) {
    // A1 = B1 / 2 + 1, B1 = A1 / 2 converges to A1 = 4/3, B1 = 2/3.
    b.set_number(u"C1", 1);
    b.set_formula_tree(u"A1", op(Op::Add, op(Op::Divide, ref(u"B1"), num(2)), ref(u"C1")));
    b.set_formula_tree(u"B1", op(Op::Divide, ref(u"A1"), num(2)));
    root().iteration_enabled = true;
    root().maximum_iterations = 100;
    root().maximum_change = 0.001;
    prepare();
    edit(u"C1", 1);
    EXPECT_NEAR(cell(u"A1").value.number_value(), 4.0 / 3.0, 0.01);
    EXPECT_NEAR(cell(u"B1").value.number_value(), 2.0 / 3.0, 0.01);
}

TEST_F(Recalc, ProgressIsReportedWhileComputingLargeLists) {
    const int n = 120000;
    b.set_number(u"A1", 1);
    const int32_t t = b.add_template(op(Op::Add, make_argument(0), num(1)));
    for (int r = 1; r <= n; ++r) {
        std::vector<NodePtr> args;
        args.push_back(ref(u"A1"));
        b.set_formula(TextString(u"B") + integer_text(r), t, std::move(args));
    }
    prepare();
    std::vector<int> calls;
    root().progress.callback = [&](int v) {
        calls.push_back(v);
        return 0;
    };
    reset_calc_list(wb());
    for (int r = 1; r <= n; ++r) {
        Cell& c = cell(TextString(u"B") + integer_text(r));
        c.set(kOrdered);
        wb().calc_list.push_back(&c);
    }
    compute_calc_list(root(), nullptr);
    // Start, before the sort, before the 50001st and 100001st cell, end.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), 0), 5);
    root().progress.callback = nullptr;
}

TEST_F(Recalc, DeferredFormulasWaitUntilBound) {
    b.set_number(u"A1", 1);
    Cell& deferred = b.set_formula_tree(u"B1", op(Op::Add, ref(u"A1"), num(1)));
    root().input_edit = true;
    wb().unbind_formula(deferred);
    ASSERT_GE(deferred.deferred_formula(), 0);
    deferred.value.set_integer(7);
    prepare();
    edit(u"A1", 10);
    EXPECT_TRUE(same_value(deferred.value, CellValue::integer(7)));
    std::vector<Cell*> bound;
    wb().bind_deferred(deferred, bound);
    ASSERT_EQ(bound.size(), 1u);
    attach_host(root());
    recalculate(root(), bound);
    EXPECT_TRUE(same_value(deferred.value, CellValue::integer(11)));
}

TEST_F(Recalc, AFailedComputationStoresAnErrorValue) {
    NodePtr tree = num(1);
    b.set_number(u"A1", 1);
    for (int i = 0; i < 6000; ++i) {
        tree = op(Op::Add, std::move(tree), ref(u"A1"));
    }
    b.set_formula_tree(u"B1", std::move(tree));
    cell(u"B1").value.set_integer(5);
    prepare();
    EXPECT_TRUE(same_value(cell(u"B1").value, CellValue::error(ErrorCode::Value)));
}

TEST_F(Recalc, AnnotationGroupsMarkTheirMembers) {
    // Two controls linked to A1 and A2 share the group text "g".
    AnnotationGroup& group = root().annotations.groups[0];
    for (const char16_t* a : {u"A1", u"A2"}) {
        CellAnnotation annotation;
        annotation.address = b.address(a);
        annotation.control_name = TextString(u"control ") + a;
        annotation.group_text = u"g";
        group.by_group_text.emplace(annotation.group_text, annotation.control_name);
        group.by_name.emplace(annotation.control_name, annotation);
    }
    b.set_number(u"A1", 1).set(kGrouped | kDirty);
    b.set_number(u"A2", 2);
    b.set_formula_tree(u"B2", op(Op::Add, ref(u"A2"), num(1)));
    prepare();
    std::vector<Cell*> changed{&cell(u"A1")};
    expand_annotation_groups(root(), changed);
    ASSERT_EQ(changed.size(), 2u);
    EXPECT_EQ(changed[1], &cell(u"A2"));
    EXPECT_TRUE(cell(u"A2").has(kTouched));
}

LocalTime g_clock{{2026, 12, 13}, 10, 30, 0};
LocalTime fake_clock() {
    return g_clock;
}

TEST_F(Recalc, NowShowsTheStartOfTheRecalculation) {
    const LocalClock previous = set_local_clock(&fake_clock);
    b.set_number(u"A1", 1);
    // Both cells hold NOW(); the second is computed after the clock moved.
    b.set_formula_tree(u"B1", op(Op::Add, call(u"NOW"), op(Op::Multiply, ref(u"A1"), num(0))),
                       kVolatile);
    b.set_formula_tree(u"C1", op(Op::Add, call(u"NOW"), op(Op::Multiply, ref(u"B1"), num(0))),
                       kVolatile);
    prepare();
    host.user_answers.clear();
    g_clock.minute = 31;
    cell(u"A1").value.set_integer(2);
    wb().get_or_create_cell(b.address(u"A1"));
    // The clock moves while cells are computed: NOW keeps the stamp.
    root().progress.callback = [](int) {
        g_clock.minute += 1;
        return 0;
    };
    recalculate(root(), {&cell(u"A1")});
    root().progress.callback = nullptr;
    EXPECT_EQ(cell(u"B1").value.number_value(), cell(u"C1").value.number_value());
    const double start = date_to_serial(2026, 12, 13, false) + (10 * 3600.0 + 31 * 60) / 86400.0;
    EXPECT_NEAR(cell(u"B1").value.number_value(), start, 1e-9);
    // Outside a recalculation NOW reads the clock.
    EXPECT_EQ(wb().recalculation_time_stamp, 0);
    set_local_clock(previous);
}

// ---- data tables ----

class DataTables : public Recalc {
public:
    /// Enters a data table over `range`: its interior cells, and the input
    /// cells that the interior cell next to the corner names (missing()
    /// for none).
    void add_table(TextView range, std::initializer_list<const char16_t*> interior,
                   NodePtr row_input, NodePtr column_input) {
        const RangeRef table = b.range(range);
        wb().data_table_ranges.push_back(table);
        for (const char16_t* a : interior) {
            cell(a).set(kDataTableCell);
            cell(a).set_array_range(table);
        }
        FormulaBinding& first = cell(*interior.begin()).binding_or_create();
        first.arguments.push_back(std::move(row_input));
        first.arguments.push_back(std::move(column_input));
    }

    /// A two-input table over B2:E5: row inputs in C2:E2 go into H1, column
    /// inputs in B3:B5 into H2; the corner B2 holds =H1*H2+H3.
    void build_two_input() {
        b.set_number(u"H1", 1);
        b.set_number(u"H2", 1);
        b.set_number(u"H3", 100);
        b.set_formula_tree(u"B2",
                           op(Op::Add, op(Op::Multiply, ref(u"H1"), ref(u"H2")), ref(u"H3")));
        for (int i = 0; i < 3; ++i) {
            const TextString row = integer_text(3 + i);
            b.set_number(TextString(1, static_cast<char16_t>(u'C' + i)) + u"2", i + 1);
            b.set_number(u"B" + row, 10 * (i + 1));
        }
        const RangeRef table = b.range(u"B2:E5");
        wb().data_table_ranges.push_back(table);
        for (int r = 3; r <= 5; ++r) {
            for (int c = 0; c < 3; ++c) {
                Cell& interior =
                    cell(TextString(1, static_cast<char16_t>(u'C' + c)) + integer_text(r));
                interior.set(kDataTableCell);
                interior.set_array_range(table);
            }
        }
        FormulaBinding& first = cell(u"C3").binding_or_create();
        first.arguments.push_back(ref(u"H1"));
        first.arguments.push_back(ref(u"H2"));
    }
};

TEST_F(DataTables, TwoInputTableSubstitutesEveryPairAndRestoresTheInputs) {
    build_two_input();
    prepare();
    EXPECT_TRUE(same_value(cell(u"E5").value, CellValue::integer(3 * 30 + 100)));
    EXPECT_TRUE(same_value(cell(u"C3").value, CellValue::integer(1 * 10 + 100)));
    EXPECT_TRUE(same_value(cell(u"H1").value, CellValue::integer(1)));
    EXPECT_TRUE(same_value(cell(u"B2").value, CellValue::integer(101)));
    // An edit that reaches the table fills it again.
    edit(u"H3", 0);
    EXPECT_TRUE(same_value(cell(u"D4").value, CellValue::integer(2 * 20)));
    EXPECT_TRUE(same_value(cell(u"B2").value, CellValue::integer(1)));
}

TEST_F(DataTables, AWideEditFillsTheTableAsANarrowOneDoes) {
    // Every edit counts as wide: the table's cells are ordered by levels,
    // whatever the size of the pass.
    build_two_input();
    prepare();
    EngineState& state = EngineState::of(wb());
    state.wide_edit_minimum = 0;
    state.wide_edit_divisor = SIZE_MAX;
    edit(u"H3", 0);
    EXPECT_TRUE(same_value(cell(u"D4").value, CellValue::integer(2 * 20)));
    EXPECT_TRUE(same_value(cell(u"B2").value, CellValue::integer(1)));
    EXPECT_TRUE(same_value(cell(u"H1").value, CellValue::integer(1)));
    edit(u"H3", 7);
    EXPECT_TRUE(same_value(cell(u"E5").value, CellValue::integer(3 * 30 + 7)));
    EXPECT_TRUE(same_value(cell(u"C3").value, CellValue::integer(1 * 10 + 7)));
}

TEST_F(DataTables, OneInputTableUsesTheFormulasOfItsFirstRow) {
    // Column input H2; formulas in C2 (=H2*2) and D2 (=H2+H3).
    b.set_number(u"H2", 5);
    b.set_number(u"H3", 1);
    b.set_formula_tree(u"C2", op(Op::Multiply, ref(u"H2"), num(2)));
    b.set_formula_tree(u"D2", op(Op::Add, ref(u"H2"), ref(u"H3")));
    b.set_number(u"B3", 7);
    b.set_number(u"B4", 8);
    add_table(u"B2:D4", {u"C3", u"D3", u"C4", u"D4"}, missing(), ref(u"H2"));
    prepare();
    EXPECT_TRUE(same_value(cell(u"C3").value, CellValue::integer(14)));
    EXPECT_TRUE(same_value(cell(u"D4").value, CellValue::integer(9)));
    EXPECT_TRUE(same_value(cell(u"H2").value, CellValue::integer(5)));
    EXPECT_TRUE(same_value(cell(u"C2").value, CellValue::integer(10)));
}

TEST_F(DataTables, RowInputTableUsesTheFormulasOfItsFirstColumn) {
    // Row input H1; formula B3 (=H1*2) in the first column; row values 1
    // and 2 in C2:D2.
    b.set_number(u"H1", 5);
    b.set_formula_tree(u"B3", op(Op::Multiply, ref(u"H1"), num(2)));
    b.set_number(u"C2", 1);
    b.set_number(u"D2", 2);
    add_table(u"B2:D3", {u"C3", u"D3"}, ref(u"H1"), missing());
    prepare();
    EXPECT_TRUE(same_value(cell(u"C3").value, CellValue::integer(2)));
    EXPECT_TRUE(same_value(cell(u"D3").value, CellValue::integer(4)));
    EXPECT_TRUE(same_value(cell(u"H1").value, CellValue::integer(5)));
    EXPECT_TRUE(same_value(cell(u"B3").value, CellValue::integer(10)));
}

TEST_F(DataTables, ATableReadingAnotherTableIsFilledAfterIt) {
    // T1 over E2:F4: formula F2 = H6*10 + H1 with column input H6 from
    // E3:E4. T2 over B2:C4, first in range order: formula C2 =
    // SUM(F3:F4) + H5, column input H5 from B3:B4, so it reads T1's
    // interior.
    b.set_number(u"H1", 1);
    b.set_number(u"H5", 0);
    b.set_number(u"H6", 0);
    b.set_formula_tree(u"F2", op(Op::Add, op(Op::Multiply, ref(u"H6"), num(10)), ref(u"H1")));
    b.set_number(u"E3", 1);
    b.set_number(u"E4", 2);
    b.set_formula_tree(u"C2", op(Op::Add, call(u"SUM", area(u"F3:F4")), ref(u"H5")));
    b.set_number(u"B3", 100);
    b.set_number(u"B4", 200);
    add_table(u"E2:F4", {u"F3", u"F4"}, missing(), ref(u"H6"));
    add_table(u"B2:C4", {u"C3", u"C4"}, missing(), ref(u"H5"));
    prepare();
    EXPECT_TRUE(same_value(cell(u"F4").value, CellValue::integer(21)));
    EXPECT_TRUE(same_value(cell(u"C3").value, CellValue::integer(11 + 21 + 100)));
    edit(u"H1", 5);
    EXPECT_TRUE(same_value(cell(u"F3").value, CellValue::integer(15)));
    EXPECT_TRUE(same_value(cell(u"C3").value, CellValue::integer(15 + 25 + 100)));
    EXPECT_TRUE(same_value(cell(u"C4").value, CellValue::integer(15 + 25 + 200)));
}

TEST_F(DataTables, ATableOverACircularReferenceIteratesEverySubstitution) {
    // A1 = B1/2 + H1 and B1 = A1/2 settle at A1 = 4/3 H1. The table B5:C7
    // shows A1 (formula C5) for H1 = 3 and 6.
    root().iteration_enabled = true;
    root().maximum_iterations = 200;
    root().maximum_change = 1e-12;
    b.set_number(u"H1", 0);
    b.set_formula_tree(u"A1", op(Op::Add, op(Op::Divide, ref(u"B1"), num(2)), ref(u"H1")));
    b.set_formula_tree(u"B1", op(Op::Divide, ref(u"A1"), num(2)));
    b.set_formula_tree(u"C5", op(Op::Add, ref(u"A1"), num(0)));
    b.set_number(u"B6", 3);
    b.set_number(u"B7", 6);
    add_table(u"B5:C7", {u"C6", u"C7"}, missing(), ref(u"H1"));
    prepare();
    EXPECT_NEAR(cell(u"C6").value.number_value(), 4.0, 1e-9);
    EXPECT_NEAR(cell(u"C7").value.number_value(), 8.0, 1e-9);
    EXPECT_EQ(cell(u"H1").value.number_value(), 0);
    EXPECT_NEAR(cell(u"A1").value.number_value(), 0, 1e-9);
}

TEST_F(DataTables, CriteriaOverSubstitutedCellsFollowEveryInputAndEdit) {
    // G1:G4 = H2 * 1..4. K1 and K2 search G1:G4 as well as the table's
    // formula C2 = COUNTIF(G1:G4, ">5") * 100 + SUMIF(G1:G4, ">5"), so that
    // the criteria memo indexes the range in the plain passes.
    b.set_number(u"H2", 2);
    for (int k = 1; k <= 4; ++k) {
        b.set_formula_tree(u"G" + integer_text(k), op(Op::Multiply, ref(u"H2"), num(k)));
    }
    auto countif = [&] { return call(u"COUNTIF", area(u"G1:G4"), str(u">5")); };
    auto sumif = [&] { return call(u"SUMIF", area(u"G1:G4"), str(u">5")); };
    b.set_formula_tree(u"K1", countif());
    b.set_formula_tree(u"K2", sumif());
    b.set_formula_tree(u"C2", op(Op::Add, op(Op::Multiply, countif(), num(100)), sumif()));
    b.set_number(u"B3", 1);  // G: 1 2 3 4
    b.set_number(u"B4", 3);  // G: 3 6 9 12
    add_table(u"B2:C4", {u"C3", u"C4"}, missing(), ref(u"H2"));
    prepare();
    struct Expected {
        const char16_t* cell;
        double value;
    };
    auto expect = [&](std::initializer_list<Expected> cells) {
        for (const Expected& e : cells) {
            EXPECT_EQ(cell(e.cell).value.number_value(), e.value) << utf8(e.cell);
        }
    };
    expect({{u"K1", 2}, {u"K2", 14}, {u"C2", 214}, {u"C3", 0}, {u"C4", 327}});
    edit(u"H2", 4);  // G: 4 8 12 16
    expect({{u"K1", 3}, {u"K2", 36}, {u"C2", 336}, {u"C3", 0}, {u"C4", 327}});
    edit(u"H2", 1);
    expect({{u"K1", 0}, {u"K2", 0}, {u"C2", 0}, {u"C3", 0}, {u"C4", 327}});
}

TEST_F(Recalc, CriteriaInsideAnIteratedCycleSeeEveryPass) {
    // A1 = (SUMIF(B1:B2, ">=0") + SUMIF(B1:B2, ">=0")) / 4 + C1, B1 = A1 / 2,
    // B2 = A1 / 4: A1 = 3/8 A1 + C1 settles at 8/5 C1. The second SUMIF
    // answers from the memo's index, which each pass must build anew.
    root().iteration_enabled = true;
    root().maximum_iterations = 500;
    root().maximum_change = 1e-13;
    b.set_number(u"C1", 1);
    auto sumif = [&] { return call(u"SUMIF", area(u"B1:B2"), str(u">=0")); };
    b.set_formula_tree(
        u"A1", op(Op::Add, op(Op::Divide, op(Op::Add, sumif(), sumif()), num(4)), ref(u"C1")));
    b.set_formula_tree(u"B1", op(Op::Divide, ref(u"A1"), num(2)));
    b.set_formula_tree(u"B2", op(Op::Divide, ref(u"A1"), num(4)));
    prepare();
    EXPECT_NEAR(cell(u"A1").value.number_value(), 1.6, 1e-9);
    edit(u"C1", 5);
    EXPECT_NEAR(cell(u"A1").value.number_value(), 8.0, 1e-9);
    EXPECT_NEAR(cell(u"B2").value.number_value(), 2.0, 1e-9);
}

// ---- a host that fails ----

/// A host whose operations all count, and the one with the chosen number
/// throws: a lost automation connection at any point of a pass. It keeps the
/// host's side as the user would see it: each cell's last reported value,
/// and whether calculation is switched to manual.
class FailingHost : public RecordingHost {
public:
    int fail_at = -1;  // operation number that throws; -1: none
    int operations = 0;
    bool manual = false;
    std::map<std::tuple<uint16_t, uint32_t, uint32_t>, CellValue> shown;

    void tick() {
        if (operations++ == fail_at) {
            throw HostFailure();
        }
    }
    int report_changed_cell(Cell& cell) override {
        tick();
        shown[key(cell.address)] = cell.value;
        return RecordingHost::report_changed_cell(cell);
    }
    int read_host_cell(const CellAddress& address, CellValue& result) override {
        tick();
        return RecordingHost::read_host_cell(address, result);
    }
    int recalculate_host_cell(const CellAddress& address, CellValue& result) override {
        tick();
        return RecordingHost::recalculate_host_cell(address, result);
    }
    bool call_function_by_name(TextView name, ArgList args, CellValue& result) override {
        tick();
        return RecordingHost::call_function_by_name(name, args, result);
    }
    bool switch_to_manual_calculation() override {
        tick();
        manual = true;
        return false;
    }
    bool restore_calculation_mode() override {
        tick();
        manual = false;
        return true;
    }
};

/// Runs `test(b, host, cut)` once for every host operation of the pass it
/// cuts: `b` is a fresh one-sheet book with `host` as its host, and
/// `cut(pass)` runs the pass with the host failing at that run's operation
/// (kept in host.fail_at until the test changes it). The runs stop at the
/// first whose pass makes no more operations than that.
template <typename Test>
void at_every_failure_point(Test&& test) {
    bool failed_somewhere = true;
    for (int fail_at = 0; failed_somewhere; ++fail_at) {
        SCOPED_TRACE("host fails at operation " + std::to_string(fail_at));
        ModelBuilder b;
        b.add_sheet(u"S");
        FailingHost host;
        b.root().set_host(&host);
        auto cut = [&](auto&& pass) {
            host.operations = 0;
            host.fail_at = fail_at;
            try {
                pass();
            } catch (const HostFailure&) {
            }
            failed_somewhere = host.operations > fail_at;
        };
        test(b, host, cut);
    }
}

TEST(RecalcFailingHost, EveryFailurePointLeavesHostAndEngineWhole) {
    install_function_catalog();
    // H1 is read from the host; B1 = H1*2; D1 = B1 + a host function;
    // {=B1*{1;2}} over E1:E2; a one-input table B10:C12 whose formula C10 =
    // H2*10+B1 takes the column input H2 from B11:B12.
    struct Expected {
        const char16_t* cell;
        double value;
    };
    const Expected expected[] = {{u"B1", 14},  {u"D1", 15},  {u"E1", 14},  {u"E2", 28},
                                 {u"C10", 64}, {u"C11", 24}, {u"C12", 34}, {u"H2", 5}};
    at_every_failure_point([&](ModelBuilder& b, FailingHost& host, auto&& cut) {
        Workbook& wb = b.workbook();
        auto cell = [&](TextView a1) -> Cell& { return wb.get_or_create_cell(b.address(a1)); };
        auto n = [](double v) { return make_number(v); };
        Cell& input = b.set_number(u"H1", 1);
        input.set(kInput);
        wb.register_cell(input);
        host.set_host_cell(b.address(u"H1"), CellValue::integer(1));
        b.set_formula_tree(u"B1", make_arithmetic(ArithmeticOp::Multiply, b.cell_ref(u"H1"), n(2)));
        host.user_answers[u"ONE"] = CellValue::integer(1);
        b.set_formula_tree(u"D1", make_arithmetic(ArithmeticOp::Add, b.cell_ref(u"B1"),
                                                  make_call(u"ONE", {}, false)));
        ValueArray column(1, 2);
        column.elements() = {CellValue::integer(1), CellValue::integer(2)};
        Cell& anchor = b.set_formula_tree(
            u"E1", make_arithmetic(ArithmeticOp::Multiply, b.cell_ref(u"B1"), make_array(column)),
            kArrayFormula);
        anchor.set_array_range(b.range(u"E1:E2"));
        cell(u"E2").set(kArrayFormula);
        cell(u"E2").set_array_range(b.range(u"E1:E2"));
        b.set_number(u"H2", 5);
        b.set_formula_tree(u"C10", make_arithmetic(ArithmeticOp::Add,
                                                   make_arithmetic(ArithmeticOp::Multiply,
                                                                   b.cell_ref(u"H2"), n(10)),
                                                   b.cell_ref(u"B1")));
        b.set_number(u"B11", 1);
        b.set_number(u"B12", 2);
        const RangeRef table = b.range(u"B10:C12");
        wb.data_table_ranges.push_back(table);
        for (const char16_t* a : {u"C11", u"C12"}) {
            cell(a).set(kDataTableCell);
            cell(a).set_array_range(table);
        }
        FormulaBinding& first = cell(u"C11").binding_or_create();
        first.arguments.push_back(make_missing());
        first.arguments.push_back(b.cell_ref(u"H2"));
        attach_host(b.root());
        calculate_everything(b.root());
        b.root().progress.callback = [&](int) {
            host.tick();
            return 0;
        };

        host.set_host_cell(b.address(u"H1"), CellValue::integer(7));
        cut([&] { recalculate(b.root(), {&input}); });
        // Whatever failed, the pass left nothing behind ...
        EXPECT_TRUE(b.root().notify);
        EXPECT_EQ(wb.recalculation_time_stamp, 0);
        EXPECT_FALSE(wb.lookup_memo_suspended);
        EXPECT_TRUE(same_value(cell(u"H2").value, CellValue::integer(5)));
        wb.for_each_cell([&](Cell& c) { EXPECT_FALSE(c.has(kOnStack)); });
        // ... the host is back in its mode unless restoring it was what
        // failed (the last operation of a pass) ...
        EXPECT_TRUE(!host.manual || host.fail_at == host.operations - 1);
        // ... and the next pass completes the work: engine and host agree.
        host.fail_at = -1;
        recalculate(b.root(), {});
        EXPECT_FALSE(host.manual);
        for (const Expected& e : expected) {
            // The anchor of the array formula shows its first element.
            const CellValue& engine = wb.value_at(b.address(e.cell)).scalar();
            EXPECT_TRUE(same_value(engine, CellValue::numeric(e.value))) << utf8(e.cell);
            const auto shown = host.shown.find(RecordingHost::key(b.address(e.cell)));
            if (shown != host.shown.end()) {
                EXPECT_TRUE(same_value(shown->second.scalar(), engine))
                    << "host shows " << utf8(e.cell);
            }
        }
    });
}

TEST(RecalcFailingHost, AFullCalculationCutShortIsCompletedByTheNextPass) {
    // The host fails at each of its operations in turn: the progress report
    // before the walk of the full order, each cell's report inside it, the
    // report after it. Whatever point fails, no cell keeps a pass's marks,
    // and the next recalculation computes what the cut pass left.
    install_function_catalog();
    constexpr int kCells = 6;
    const TextString last = u"B" + utf16(std::to_string(kCells));
    at_every_failure_point([&](ModelBuilder& b, FailingHost& host, auto&& cut) {
        Workbook& wb = b.workbook();
        b.set_number(u"A1", 10);
        for (int n = 1; n <= kCells; ++n) {
            const TextString previous = n == 1 ? u"A1" : u"B" + utf16(std::to_string(n - 1));
            b.set_formula_tree(
                u"B" + utf16(std::to_string(n)),
                make_arithmetic(ArithmeticOp::Add, b.cell_ref(previous), make_number(1)));
        }
        attach_host(b.root());
        b.root().progress.callback = [&](int) {
            host.tick();
            return 0;
        };
        cut([&] { calculate_everything(b.root()); });
        EXPECT_FALSE(EngineState::of(wb).full_order_listed);
        size_t marked = 0;
        wb.for_each_cell([&](Cell& c) { marked += c.has(kOnStack | kOrdered | kComputed); });
        EXPECT_EQ(marked, 0u);
        host.fail_at = -1;
        recalculate(b.root(), {});
        EXPECT_EQ(wb.value_at(b.address(u"B1")).number_value(), 11);
        EXPECT_EQ(wb.value_at(b.address(last)).number_value(), 10 + kCells);
    });
}
}  // namespace
}  // namespace vornix::testing
