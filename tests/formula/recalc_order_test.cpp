// The order of recalculation: every formula is computed after what it reads,
// however the cells lie (against address order, across sheets, through
// ranges, and through the references OFFSET, INDIRECT, INDEX and CHOOSE
// find at run time), so that after any edit each cell shows what a
// calculation from scratch gives. Expected values are worked out by hand,
// or by an oracle that knows nothing of dependencies: it computes every
// formula again and again, in address order, until nothing changes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/formula/engine_state.h"
#include "engine/formula/formula_copy.h"
#include "engine/formula/recalc.h"
#include "tests/formula/formula_fixture.h"
#include "tests/formula/workbook_text.h"

namespace vornix::testing {
namespace {

/// A workbook of cell texts, compiled, attached and calculated.
class OrderBook {
public:
    void build(const std::vector<CellText>& cells,
               const std::vector<std::pair<std::string, std::string>>& names = {}) {
        compile_cell_texts(root, cells, names);
        root.set_host(&host);
        attach_host(root);
        calculate_everything(root);
    }
    Cell& cell(const std::string& reference) {
        return root.workbook.get_or_create_cell(cell_address(reference));
    }
    /// An input edited in the host: the changed cell and, as the host bridge
    /// adds them to every pass, the volatile cells.
    void edit(const std::string& reference, double value, bool with_volatile_cells = true) {
        Cell& edited = cell(reference);
        edited.value.set_numeric(value);
        std::vector<Cell*> changed{&edited};
        if (with_volatile_cells) {
            root.workbook.volatile_cells.for_each([&](Cell& c) { changed.push_back(&c); });
        }
        recalculate(root, changed);
    }
    /// Inputs edited at once (a pasted block), without the volatile cells.
    void edit_many(const std::vector<std::pair<std::string, double>>& edits) {
        std::vector<Cell*> changed;
        for (const auto& [reference, value] : edits) {
            Cell& edited = cell(reference);
            edited.value.set_numeric(value);
            changed.push_back(&edited);
        }
        recalculate(root, changed);
    }
    CellValue value(const std::string& reference) {
        return root.workbook.value_at(cell_address(reference));
    }

    ModelRoot root;
    RecordingHost host;
};

class RecalcOrder : public ::testing::Test, public OrderBook {};

::testing::AssertionResult is_number(const CellValue& actual, double want) {
    if (actual.is_numeric() && actual.number_value() == want) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "got " << show(actual) << ", want " << want;
}

struct OrderCase {
    const char* label;
    std::vector<CellText> cells;
    std::vector<std::pair<const char*, double>> edits;
    std::vector<std::pair<const char*, double>> expected;
};

TEST_F(RecalcOrder, FormulasComeAfterWhatTheyReadWhereverTheyLie) {
    const OrderCase cases[] = {
        {"a chain against address order",
         {{"A1", "=A2+1"},
          {"A2", "=A3+1"},
          {"A3", "=A4+1"},
          {"A4", "=A5+1"},
          {"A5", "=A6*2"},
          {"A6", "=H1"},
          {"H1", "1"}},
         {{"H1", 5}},
         {{"A6", 5}, {"A5", 10}, {"A1", 14}}},
        {"across sheets, back and forth",
         {{"A1", "=S2!A1*2"},
          {"S2!A1", "=S1!B1+1"},
          {"B1", "=S2!B2*3"},
          {"S2!B2", "=S1!H1"},
          {"H1", "1"}},
         {{"H1", 2}},
         {{"S2!B2", 2}, {"B1", 6}, {"S2!A1", 7}, {"A1", 14}}},
        {"a range read before the formulas in it",
         {{"A1", "=SUM(B1:B3)"},
          {"B1", "=C1*2"},
          {"B2", "=C2+1"},
          {"B3", "=D9"},
          {"C1", "=H1"},
          {"C2", "=C1*10"},
          {"D9", "=C2-1"},
          {"H1", "1"}},
         {{"H1", 3}},
         {{"B1", 6}, {"B2", 31}, {"B3", 29}, {"A1", 66}}},
        {"mixed levels: a short and a long way to the same input",
         {{"A1", "=B1+E5"},
          {"B1", "=H1"},
          {"E5", "=E4+1"},
          {"E4", "=E3+1"},
          {"E3", "=E2+1"},
          {"E2", "=H1*2"},
          {"H1", "1"}},
         {{"H1", 4}},
         {{"E5", 11}, {"A1", 15}}},
        {"a whole column read above its formulas",
         {{"A1", "=SUM(C:C)"}, {"C5", "=H1*2"}, {"C9", "=C5+1"}, {"H1", "1"}},
         {{"H1", 10}},
         {{"A1", 41}}},
        {"OFFSET and INDIRECT of formula cells, from scratch and after edits",
         {{"A1", "=OFFSET(A2,0,0)"},
          {"A2", "=5*2"},
          {"B1", "=INDIRECT(\"B2\")+0"},
          {"B2", "=H1*3"},
          {"H1", "1"}},
         {{"H1", 7}},
         {{"A1", 10}, {"B1", 21}}},
        {"INDIRECT whose target moves in the same pass",
         {{"A1", "=INDIRECT(T1)*1"},
          {"T1", "=\"B\"&H1"},
          {"B1", "=H1*10"},
          {"B2", "=H1*100"},
          {"B3", "=H1*1000"},
          {"H1", "1"}},
         {{"H1", 2}, {"H1", 3}},
         {{"A1", 3000}}},
        {"OFFSET whose target moves in the same pass",
         {{"A1", "=OFFSET(C1,D1,0)+SUM(OFFSET(C1,0,0,D1+1,1))"},
          {"D1", "=H1-1"},
          {"C1", "=H1"},
          {"C2", "=H1*5"},
          {"C3", "=H1*7"},
          {"H1", "1"}},
         {{"H1", 3}},
         {{"A1", 21 + 3 + 15 + 21}}},
        {"INDEX and CHOOSE giving references",
         {{"A1", "=SUM(C1:INDEX(C1:C5,H1))"},
          {"A2", "=SUM(CHOOSE(H1,C1:C2,C2:C3,C3:C4))"},
          {"C1", "=H1"},
          {"C2", "=C1*2"},
          {"C3", "=C2*2"},
          {"C4", "=C3*2"},
          {"H1", "1"}},
         {{"H1", 3}},
         {{"A1", 3 + 6 + 12}, {"A2", 12 + 24}}},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.label);
        OrderBook fresh;
        fresh.build(c.cells);
        for (const auto& [reference, v] : c.edits) {
            fresh.edit(reference, v);
        }
        for (const auto& [reference, want] : c.expected) {
            EXPECT_TRUE(is_number(fresh.value(reference), want)) << reference;
        }
    }
}

TEST_F(RecalcOrder, TheFirstCalculationComputesVolatileCellsAndWhatReadsThem) {
    // The model carries the values of the file; only what depends on
    // volatile cells is computed, each after what it reads.
    compile_cell_texts(
        root,
        {{"A1", "=A2+1"}, {"A2", "=A3*2"}, {"A3", "=H1+1"}, {"H1", "=RAND()*0+3"}, {"Z1", "=2+2"}});
    for (const char* stale : {"A1", "A2", "A3", "H1"}) {
        cell(stale).value.set_integer(0);
    }
    cell("Z1").value.set_integer(99);
    root.set_host(&host);
    attach_host(root);
    EXPECT_TRUE(is_number(value("A3"), 4));
    EXPECT_TRUE(is_number(value("A1"), 9));
    EXPECT_TRUE(is_number(value("Z1"), 99));
}

// ---- incremental against the oracle ----

/// Every formula computed in address order, again and again, until nothing
/// changes: what a calculation from scratch gives, found without looking at
/// any dependency. Answers false when the values do not settle.
bool oracle_values(ModelRoot& root, std::vector<std::pair<Cell*, CellValue>>& out) {
    Workbook& workbook = root.workbook;
    std::vector<Cell*> formulas = workbook.formula_cells.members();
    std::sort(formulas.begin(), formulas.end(), [](const Cell* a, const Cell* b) {
        return std::make_tuple(a->address.sheet, a->address.row(), a->address.column()) <
               std::make_tuple(b->address.sheet, b->address.row(), b->address.column());
    });
    std::vector<CellValue> saved;
    for (Cell* c : formulas) {
        saved.push_back(c->value);
    }
    // Values change from one formula to the next: the memos, which assume
    // they do not, are left out.
    const bool was_suspended = workbook.lookup_memo_suspended;
    workbook.lookup_memo_suspended = true;
    bool settled = false;
    for (size_t sweep = 0; sweep <= formulas.size() + 1 && !settled; ++sweep) {
        settled = true;
        for (Cell* c : formulas) {
            CellValue result;
            Evaluator::of(workbook).compute_cell_formula(*c, result);
            if (!same_value(result, c->value)) {
                settled = false;
                c->value = std::move(result);
            }
        }
    }
    workbook.lookup_memo_suspended = was_suspended;
    out.clear();
    for (size_t i = 0; i < formulas.size(); ++i) {
        out.emplace_back(formulas[i], formulas[i]->value);
        formulas[i]->value = saved[i];  // the engine goes on from its own values
    }
    return settled;
}

/// A random workbook without circular references whose formulas read in
/// every direction: layer 0 holds the inputs and every later layer reads
/// only earlier ones, but the layers lie in shuffled columns of both
/// sheets. Besides plain references and ranges, formulas reach cells through
/// OFFSET, INDIRECT, INDEX and CHOOSE, steered by inputs and by formulas, so
/// that what they read moves from one edit to the next and within a pass,
/// and SUMIF and COUNTIF search whole columns with changing criteria.
class RandomWorkbook {
public:
    static constexpr int kLayers = 7;
    static constexpr int kRows = 8;

    /// `run_time_references`: with OFFSET and INDIRECT among the formulas.
    explicit RandomWorkbook(std::mt19937& rng, bool run_time_references = true)
        : rng_(rng), run_time_references_(run_time_references) {
        std::vector<std::pair<int, char>> places;
        for (int sheet = 0; sheet < 2; ++sheet) {
            for (char column = 'A'; column <= 'F'; ++column) {
                places.emplace_back(sheet, column);
            }
        }
        std::shuffle(places.begin(), places.end(), rng_);
        places_.assign(places.begin(), places.begin() + kLayers);
        for (int row = 1; row <= kRows; ++row) {
            cells.push_back({at(0, row), std::to_string(rng_() % 10)});
        }
        for (int layer = 1; layer < kLayers; ++layer) {
            for (int row = 1; row <= kRows; ++row) {
                cells.push_back({at(layer, row), "=" + formula(layer)});
            }
        }
    }

    /// A cell of a layer, always with its sheet (a formula on the other
    /// sheet reads it too, and INDIRECT's text needs it).
    std::string at(int layer, int row) const {
        const auto [sheet, column] = places_[static_cast<size_t>(layer)];
        return (sheet == 1 ? "S2!" : "S1!") + std::string(1, column) + std::to_string(row);
    }
    std::string input() { return at(0, 1 + static_cast<int>(rng_() % kRows)); }

    std::vector<CellText> cells;

private:
    int below(int layer) { return static_cast<int>(rng_() % static_cast<unsigned>(layer)); }
    int row() { return 1 + static_cast<int>(rng_() % kRows); }
    std::string any(int layer) { return at(below(layer), row()); }
    /// A whole-number steer in 0..n-1 from an earlier cell.
    std::string steer(int layer, int n) {
        return "MOD(ROUND(ABS(" + any(layer) + "),0)," + std::to_string(n) + ")";
    }
    /// A one-column range of an earlier layer, as "S2!C2:C5".
    std::string column_range(int source, int from, int to) {
        const std::string last = at(source, to);
        return at(source, from) + ":" + last.substr(last.find('!') + 1);
    }

    std::string formula(int layer) {
        unsigned shape = rng_() % 10;
        if (!run_time_references_ && (shape == 3 || shape == 4)) {
            shape = 0;
        }
        switch (shape) {
            case 0:
                return any(layer) + "+" + any(layer);
            case 1: {
                const int from = row();
                return "SUM(" + column_range(below(layer), from, std::min(kRows, from + 3)) + ")";
            }
            case 2:
                return "IF(" + any(layer) + ">4," + any(layer) + "," + any(layer) + "*2)";
            case 3:
                return "OFFSET(" + at(below(layer), 1) + "," + steer(layer, kRows) + ",0)";
            case 4: {
                const std::string top = at(below(layer), 1);
                const std::string column = top.substr(0, top.size() - 1);
                return "INDIRECT(\"" + column + "\"&(1+" + steer(layer, kRows) + "))*1";
            }
            case 5:
                return "INDEX(" + column_range(below(layer), 1, kRows) + ",1+" +
                       steer(layer, kRows) + ")";
            case 6:
                return "SUM(CHOOSE(1+" + steer(layer, 3) + "," + column_range(below(layer), 1, 2) +
                       "," + any(layer) + "," + column_range(below(layer), 3, 5) + "))";
            case 7:
                return "SUMIF(" + column_range(below(layer), 1, kRows) + ",\">\"&" +
                       steer(layer, 10) + "," + column_range(below(layer), 1, kRows) + ")";
            case 8:
                return "COUNTIF(" + column_range(below(layer), 1, kRows) + "," + steer(layer, 10) +
                       ")";
            default:
                return any(layer) + "-1";
        }
    }

    std::mt19937& rng_;
    bool run_time_references_;
    std::vector<std::pair<int, char>> places_;
};

TEST(RecalcRandom, IncrementalRecalculationEqualsCalculationFromScratch) {
    std::mt19937 rng(20270101);
    for (int round = 0; round < 25; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        RandomWorkbook random(rng);
        OrderBook book;
        book.build(random.cells);
        std::vector<std::pair<Cell*, CellValue>> expected;
        auto check = [&](const std::string& when) {
            ASSERT_TRUE(oracle_values(book.root, expected)) << "the workbook has a cycle";
            for (const auto& [c, want] : expected) {
                ASSERT_TRUE(same_value(c->value, want)) << when << ": sheet " << c->address.sheet
                                                        << " " << utf8(cell_a1_text(c->address));
            }
        };
        check("after the first calculation");
        for (int edit = 0; edit < 12; ++edit) {
            // Half of the passes without the volatile cells: what OFFSET and
            // INDIRECT read must be known as dependencies of their own.
            book.edit(random.input(), static_cast<double>(rng() % 10), edit % 2 == 0);
            check("after edit " + std::to_string(edit));
        }
    }
}

// ---- wide edits: the recorded full order against the levels ----

/// One workbook built twice: `wide` computes every pass it can in the
/// recorded full order (as an edit reaching many formulas is computed),
/// `marked` every pass by the levels its marking finds. After each edit both
/// hold the same values and have reported the same cells with the same
/// values (in whichever order).
class TwinBooks {
public:
    void build(const std::vector<CellText>& cells, bool iteration = false) {
        for (OrderBook* book : {&wide, &marked}) {
            book->root.iteration_enabled = iteration;
            book->root.maximum_iterations = 100;
            book->root.maximum_change = 1e-9;
            book->build(cells);
        }
        EngineState& wide_state = EngineState::of(wide.root.workbook);
        wide_state.wide_edit_minimum = 0;
        wide_state.wide_edit_divisor = SIZE_MAX;
        EngineState::of(marked.root.workbook).wide_edit_minimum = SIZE_MAX;
    }

    void edit(const std::string& reference, double value, bool with_volatile_cells = true) {
        for (OrderBook* book : {&wide, &marked}) {
            book->host.reports.clear();
            book->edit(reference, value, with_volatile_cells);
        }
        expect_same();
    }

    void edit_many(const std::vector<std::pair<std::string, double>>& edits) {
        for (OrderBook* book : {&wide, &marked}) {
            book->host.reports.clear();
            book->edit_many(edits);
        }
        expect_same();
    }

    void expect_same() {
        const std::vector<Cell*> wide_cells = wide.root.workbook.formula_cells.members();
        for (Cell* c : wide_cells) {
            const Cell& twin = marked.cell(cell_name(c->address));
            ASSERT_TRUE(same_value(c->value, twin.value)) << cell_name(c->address);
        }
        const auto wide_reports = sorted_reports(wide);
        const auto marked_reports = sorted_reports(marked);
        ASSERT_EQ(wide_reports.size(), marked_reports.size());
        for (size_t i = 0; i < wide_reports.size(); ++i) {
            ASSERT_EQ(wide_reports[i].first, marked_reports[i].first);
            ASSERT_TRUE(same_value(wide_reports[i].second, marked_reports[i].second))
                << wide_reports[i].first;
        }
    }

    /// Copies the formulas of `source` to `destination` in both books (as
    /// the host pastes them) and recalculates from the changed cells; then a
    /// full calculation finds the order of the new dependencies, which the
    /// wide edits after it use.
    void copy(const std::string& source, const std::string& destination) {
        for (OrderBook* book : {&wide, &marked}) {
            book->host.reports.clear();
            const RangeRef range{cell_address(source), cell_address(source)};
            recalculate(book->root,
                        copy_formulas(book->root, range, cell_address(destination), false));
        }
        expect_same();
        for (OrderBook* book : {&wide, &marked}) {
            calculate_everything(book->root);
        }
    }

    size_t full_order_passes() { return EngineState::of(wide.root.workbook).full_order_passes; }

    OrderBook wide;
    OrderBook marked;

private:
    static std::string cell_name(const CellAddress& a) {
        return (a.sheet == 1 ? "S2!" : "S1!") + utf8(cell_a1_text(a));
    }
    static std::vector<std::pair<std::string, CellValue>> sorted_reports(const OrderBook& book) {
        std::vector<std::pair<std::string, CellValue>> out;
        for (const auto& [address, value] : book.host.reports) {
            out.emplace_back(cell_name(address), value);
        }
        std::sort(out.begin(), out.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        return out;
    }
};

TEST(WideEdits, TheFullOrderGivesWhatTheLevelsGive) {
    // Random workbooks reading through ranges, INDEX, CHOOSE, SUMIF and
    // COUNTIF, half of them through OFFSET and INDIRECT too, whose run-time
    // references move within a pass. Without those the full order places
    // every cell exactly, and a pass marks and computes in one walk of it.
    std::mt19937 rng(20261214);
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const bool run_time_references = round % 2 == 0;
        RandomWorkbook random(rng, run_time_references);
        TwinBooks twins;
        twins.build(random.cells);
        EXPECT_EQ(EngineState::of(twins.wide.root.workbook).full_order_exact, !run_time_references);
        for (int edit = 0; edit < 12; ++edit) {
            SCOPED_TRACE("edit " + std::to_string(edit));
            twins.edit(random.input(), static_cast<double>(rng() % 10), edit % 2 == 0);
        }
        EXPECT_GT(twins.full_order_passes(), 0u);
    }
}

TEST(WideEdits, ManyInputsEditedAtOnce) {
    // Two input columns of 200 rows read through ranges of every height
    // (one to seven rows, running totals from the top, a range wider than
    // the index files per column), SUMIF and INDEX, on both sheets; blocks
    // of inputs edited at once, in order and shuffled, with repeats and
    // with inputs nothing reads. The ranges of many edited inputs are found
    // per column.
    constexpr int kRows = 200;
    std::vector<CellText> cells;
    for (int r = 1; r <= kRows; ++r) {
        const std::string row = std::to_string(r);
        const std::string below = std::to_string(std::min(kRows, r + r % 7));
        cells.push_back({"A" + row, std::to_string(r % 9)});
        cells.push_back({"B" + row, std::to_string(r % 5)});
        cells.push_back({"H" + row, "1"});
        cells.push_back({"C" + row, "=SUM(A" + row + ":A" + below + ")+B" + row});
        cells.push_back({"G" + row, r == 1 ? "=C1" : "=C" + row + "+G" + std::to_string(r - 1)});
        cells.push_back({"S2!F" + row, "=S1!C" + row + "*2+INDEX(S1!B1:B200," + row + ")"});
        if (r % 25 == 0) {
            cells.push_back({"D" + row, "=SUM(A1:A" + row + ")"});
        }
    }
    cells.push_back({"E301", "=SUM(A1:BZ5)"});
    cells.push_back({"E302", "=SUMIF(A1:A200,\">3\",B1:B200)"});
    cells.push_back({"E303", "=SUM(S2!F1:F200)"});
    TwinBooks twins;
    twins.build(cells);
    ASSERT_TRUE(EngineState::of(twins.wide.root.workbook).full_order_exact);
    std::mt19937 rng(1214);
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<std::pair<std::string, double>> edits;
        const std::string columns = round == 0 ? "A" : round == 1 ? "H" : "ABH";
        for (const char column : columns) {
            for (int r = 1; r <= kRows; ++r) {
                if (round < 2 || rng() % 3 == 0) {
                    edits.emplace_back(column + std::to_string(r), rng() % 10);
                }
            }
        }
        if (round >= 4) {
            std::shuffle(edits.begin(), edits.end(), rng);
            edits.push_back(edits.front());
        }
        twins.edit_many(edits);
    }
    EXPECT_EQ(twins.full_order_passes(), 8u);
}

TEST(WideEdits, ReadersGainedAndLostBetweenPassesAreFollowed) {
    // Copies of a formula reading a fixed range join the readers of a range
    // already read (the ranges stay as they were, only their readers
    // change); a copy over a reader takes it off another range. Each wide
    // edit that follows reaches the readers as they are now.
    std::vector<CellText> cells;
    for (int r = 1; r <= 60; ++r) {
        const std::string row = std::to_string(r);
        cells.push_back({"A" + row, std::to_string(r % 4)});
        cells.push_back({"C" + row, "=SUM(A" + row + ":A" + std::to_string(r + 2) + ")"});
    }
    cells.push_back({"E1", "=SUM($A$10:$A$12)*2"});
    cells.push_back({"E2", "=COUNT($A$1:$A$60)"});
    TwinBooks twins;
    twins.build(cells);
    const std::vector<std::pair<const char*, const char*>> copies = {
        {"E1", "F1"}, {"E1", "F2"}, {"E2", "G5"}, {"C3", "F1"}, {"E1", "E2"}};
    double value = 1;
    for (const auto& [source, destination] : copies) {
        SCOPED_TRACE(std::string(source) + " to " + destination);
        twins.copy(source, destination);
        std::vector<std::pair<std::string, double>> edits;
        for (int r = 1; r <= 60; ++r) {
            edits.emplace_back("A" + std::to_string(r), value + r % 3);
        }
        value += 1;
        twins.edit_many(edits);
        twins.edit("A11", value);
    }
    EXPECT_GE(twins.full_order_passes(), 2 * copies.size());
}

TEST(WideEdits, CasesTheFullOrderLeavesToTheLevels) {
    struct Case {
        const char* label;
        std::vector<CellText> cells;
        bool iteration;
        std::vector<std::pair<const char*, double>> edits;
    };
    const std::vector<Case> cases = {
        // A circle computed once per pass, and iterated; cells reading it.
        {"circle",
         {{"A1", "1"}, {"B1", "=C1/2+A1"}, {"C1", "=B1/2"}, {"D1", "=C1*3"}},
         false,
         {{"A1", 2}, {"A1", 5}}},
        {"iterated circle",
         {{"A1", "1"}, {"B1", "=C1/2+A1"}, {"C1", "=B1/2"}, {"D1", "=C1*3"}, {"E1", "=A1+1"}},
         true,
         {{"A1", 2}, {"A1", 5}}},
        // OFFSET reaching, within the pass, a cell that the recorded order
        // put after it: the rest of the pass goes by levels.
        {"moving OFFSET",
         {{"A1", "0"},
          {"B1", "=OFFSET(C1,A1,0)*10"},
          {"C1", "=A1+1"},
          {"C2", "=C1+1"},
          {"C3", "=C2+B5"},
          {"B5", "=A1*2"},
          {"D1", "=B1+C3"}},
         false,
         {{"A1", 1}, {"A1", 2}, {"A1", 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TwinBooks twins;
        twins.build(c.cells, c.iteration);
        for (const auto& [reference, value] : c.edits) {
            twins.edit(reference, value);
        }
    }
}

}  // namespace
}  // namespace vornix::testing
