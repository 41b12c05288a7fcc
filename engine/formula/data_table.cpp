#include "engine/formula/data_table.h"

#include <algorithm>
#include <exception>
#include <unordered_set>

#include "engine/formula/engine_state.h"
#include "engine/formula/recalc.h"
#include "engine/values/conversions.h"

namespace vornix {
namespace {

uint64_t address_key(const Cell* cell) {
    if (cell == nullptr) {
        return ~uint64_t{0};
    }
    const CellAddress& a = cell->address;
    return (uint64_t{a.lookup_sheet()} << 40) | (uint64_t{a.column()} << 20) | a.row();
}

/// Marks from every cell of every circular-reference group.
void mark_cycles(Workbook& workbook) {
    for (auto& [group, cells] : workbook.cycles) {
        for (Cell* cell : cells) {
            mark_dependents(workbook, *cell);
        }
    }
}

/// Marks from an input cell whose substituted value must stay: it is
/// flagged as computed so that it is not read back from the host.
void mark_input(Workbook& workbook, Cell* input) {
    if (input != nullptr) {
        mark_dependents(workbook, *input);
        input->set(kComputed);
    }
}

void clear_computed(Cell* input) {
    if (input != nullptr) {
        input->clear(kComputed);
    }
}

}  // namespace

Cell* DataTable::column_input() {
    find_inputs();
    return column_input_;
}

Cell* DataTable::row_input() {
    find_inputs();
    return row_input_;
}

void DataTable::find_inputs() {
    if (inputs_found_) {
        return;
    }
    inputs_found_ = true;
    Workbook& workbook = *workbook_;
    // The interior cell next to the corner names the inputs: its argument
    // expression 0 refers to the row input cell and 1 to the column input.
    Cell* first = workbook.find_cell(
        CellAddress::make(range_.first.row() + 1, range_.first.column() + 1, range_.first.sheet));
    const FormulaBinding* binding = first != nullptr ? first->binding() : nullptr;
    if (binding == nullptr) {
        return;
    }
    Evaluator& evaluator = Evaluator::of(workbook);
    auto input_of = [&](size_t index) -> Cell* {
        if (index >= binding->arguments.size() || !binding->arguments[index]) {
            return nullptr;
        }
        const CellValue* value = evaluator.evaluate_formula(first, *binding->arguments[index],
                                                            EvaluationMode::Reference);
        if (value == nullptr || !value->is_reference()) {
            return nullptr;
        }
        const RangeRef r = normalize_range(value->range_value());
        return r.is_valid() ? &workbook.get_or_create_cell(r.first) : nullptr;
    };
    row_input_ = input_of(0);
    column_input_ = input_of(1);
}

Cell* DataTable::formula_cell(uint32_t row, uint32_t column) const {
    const uint16_t sheet = range_.first.sheet;
    if (column_input_ != nullptr && row_input_ != nullptr) {
        return workbook_->find_cell(range_.first);
    }
    if (column_input_ != nullptr) {
        return workbook_->find_cell(CellAddress::make(range_.first.row(), column, sheet));
    }
    if (row_input_ != nullptr) {
        return workbook_->find_cell(CellAddress::make(row, range_.first.column(), sheet));
    }
    return nullptr;
}

void DataTable::substitute(Cell& formula, Cell* column_input, Cell* row_input) {
    Workbook& workbook = *workbook_;
    ModelRoot& root = workbook.owner();
    // Searched ranges may change with every substituted value: no memo.
    workbook.lookup_memo_suspended = true;
    if (root.iteration_enabled) {
        reset_calc_list(workbook);
        mark_dependents(workbook, formula);
        mark_cycles(workbook);
        mark_input(workbook, column_input);
        mark_input(workbook, row_input);
        std::vector<Cell*> computed;
        compute_calc_list(root, &computed);
        iterate(root, computed, nullptr);
        reset_calc_list(workbook);
        clear_computed(column_input);
        clear_computed(row_input);
        workbook.lookup_memo_suspended = false;
        return;
    }
    const Key key{address_key(&formula), address_key(column_input), address_key(row_input)};
    auto cached = cache_.find(key);
    if (cached == cache_.end()) {
        reset_calc_list(workbook);
        // Volatile cells among the formula's precedents are recomputed too.
        std::vector<Cell*> stack{&formula};
        std::unordered_set<Cell*> seen{&formula};
        while (!stack.empty()) {
            Cell* cell = stack.back();
            stack.pop_back();
            for (Cell* precedent : cell->precedents()) {
                if (seen.insert(precedent).second) {
                    if (precedent->has(kVolatile)) {
                        mark_dependents(workbook, *precedent);
                    }
                    stack.push_back(precedent);
                }
            }
        }
        mark_dependents(workbook, formula);
        mark_input(workbook, column_input);
        mark_input(workbook, row_input);
        std::vector<Cell*> computed;
        compute_calc_list(root, &computed);
        std::erase_if(computed, [&](Cell* c) { return c == column_input || c == row_input; });
        cache_.emplace(key, std::move(computed));
        reset_calc_list(workbook);
        clear_computed(column_input);
        clear_computed(row_input);
    } else {
        for (Cell* cell : cached->second) {
            const bool was_ordered = cell->has(kOrdered);
            cell->set(kOrdered);
            cell->clear(kComputed);
            calculate_cell(workbook, *cell);
            if (!was_ordered) {
                cell->clear(kOrdered);
            }
            cell->clear(kComputed);
        }
    }
    workbook.lookup_memo_suspended = false;
}

bool DataTable::compute() {
    Workbook& workbook = *workbook_;
    ModelRoot& root = workbook.owner();
    find_inputs();
    Cell* column_input = column_input_;
    Cell* row_input = row_input_;
    const CellValue saved_column = column_input != nullptr ? column_input->value : CellValue();
    const CellValue saved_row = row_input != nullptr ? row_input->value : CellValue();
    // A failure (the host refusing a report) must not leave a table value in
    // an input cell: the inputs get their values back, and the next
    // recalculation recomputes what read the substituted ones.
    struct RestoreInputs {
        Workbook& workbook;
        Cell* column;
        Cell* row;
        const CellValue& column_value;
        const CellValue& row_value;
        int exceptions = std::uncaught_exceptions();
        ~RestoreInputs() {
            if (std::uncaught_exceptions() <= exceptions) {
                return;
            }
            workbook.lookup_memo_suspended = false;
            EngineState& state = EngineState::of(workbook);
            try {
                for (auto [input, value] : {std::pair{column, &column_value}, {row, &row_value}}) {
                    if (input != nullptr) {
                        input->value = *value;
                        state.unreported.push_back(input);
                        state.interrupted.insert(state.interrupted.end(), input->dependents.begin(),
                                                 input->dependents.end());
                    }
                }
            } catch (...) {
                // Out of memory while unwinding: nothing more can be done.
            }
        }
    } restore_inputs{workbook, column_input, row_input, saved_column, saved_row};
    bool& substituting = EngineState::of(workbook).substituting;
    struct Substituting {
        bool& flag;
        bool saved;
        ~Substituting() { flag = saved; }
    } substituting_scope{substituting, substituting};
    substituting = true;
    const uint16_t sheet = range_.first.sheet;
    std::vector<Cell*> filled;
    Cell* last_formula = nullptr;
    // Puts a table value into an input cell. A missing edge cell stands for
    // an empty value; texts that differ only in case are different inputs.
    auto set_input = [&](Cell* input, const CellAddress& source) {
        if (input == nullptr) {
            return;
        }
        const CellValue& value = workbook.value_at(source);
        if (kind_class(value.kind()) != kind_class(input->value.kind()) ||
            compare(value, input->value, true) != 0) {
            input->value = value;
            report_cell(root, *input, nullptr);
        }
    };
    for (uint32_t r = range_.first.row() + 1; r <= range_.last.row(); ++r) {
        for (uint32_t c = range_.first.column() + 1; c <= range_.last.column(); ++c) {
            set_input(column_input, CellAddress::make(r, range_.first.column(), sheet));
            set_input(row_input, CellAddress::make(range_.first.row(), c, sheet));
            Cell* formula = formula_cell(r, c);
            if (formula == nullptr) {
                continue;
            }
            if (column_input != nullptr || row_input != nullptr) {
                substitute(*formula, column_input, row_input);
            }
            last_formula = formula;
            Cell& interior = workbook.get_or_create_cell(CellAddress::make(r, c, sheet));
            interior.value = workbook.cell_value(*formula);
            report_cell(root, interior, nullptr);
            filled.push_back(&interior);
        }
    }
    if (!filled.empty()) {
        // What reads the filled cells is computed now; other tables among
        // it become pending.
        substituting = false;
        reset_calc_list(workbook);
        for (Cell* cell : filled) {
            mark_dependents(workbook, *cell);
            cell->set(kComputed);
        }
        compute_calc_list(root, nullptr);
        substituting = true;
    }
    // Put the inputs back and recompute what read them.
    reset_calc_list(workbook);
    std::vector<Cell*> restored;
    Cell* corner = workbook.find_cell(range_.first);
    if (last_formula != nullptr) {
        restored.push_back(last_formula);
    } else if (corner != nullptr) {
        restored.push_back(corner);
    }
    if (column_input != nullptr) {
        mark_dependents(workbook, *column_input);
        restored.push_back(column_input);
        column_input->value = saved_column;
        report_cell(root, *column_input, nullptr);
    }
    if (row_input != nullptr) {
        mark_dependents(workbook, *row_input);
        restored.push_back(row_input);
        row_input->value = saved_row;
        report_cell(root, *row_input, nullptr);
    } else {
        workbook.index.for_each_in(
            RangeRef{range_.first,
                     CellAddress::make(range_.first.row(), range_.last.column(), sheet)},
            [&](Cell* cell) {
                mark_dependents(workbook, *cell);
                restored.push_back(cell);
            });
    }
    for (Cell* cell : restored) {
        mark_dependents(workbook, *cell);
    }
    mark_cycles(workbook);
    std::vector<Cell*> computed;
    compute_calc_list(root, &computed);
    if (root.iteration_enabled) {
        iterate(root, computed, nullptr);
    }
    for (Cell* cell : restored) {
        report_cell(root, *cell, nullptr);
    }
    reset_calc_list(workbook);
    return !filled.empty();
}

void mark_data_table_pending(Workbook& workbook, Cell& cell) {
    if (cell.has(kArrayFormula) || EngineState::of(workbook).substituting) {
        return;
    }
    const RangeRef range = cell.array_range();
    for (DataTable& table : EngineState::of(workbook).data_tables) {
        if (table.range() == range) {
            table.add_pending(cell);
            return;
        }
    }
}

bool compute_pending_data_tables(Workbook& workbook) {
    std::vector<DataTable>& tables = EngineState::of(workbook).data_tables;
    bool any = false;
    // A table whose formulas read another table's interior becomes pending
    // again when that one is filled, even if it came first in range order:
    // rounds go on until no table is pending. Tables reading each other in
    // a circle stop after one round per table.
    for (size_t round = 0; round <= tables.size(); ++round) {
        bool computed = false;
        for (DataTable& table : tables) {
            if (table.pending()) {
                any = computed = true;
                table.clear_pending();
                table.compute();
            }
        }
        if (!computed) {
            break;
        }
    }
    return any;
}

void clear_pending_data_tables(Workbook& workbook) {
    for (DataTable& table : EngineState::of(workbook).data_tables) {
        table.clear_pending();
    }
}

bool any_pending_data_table(Workbook& workbook) {
    for (DataTable& table : EngineState::of(workbook).data_tables) {
        if (table.pending()) {
            return true;
        }
    }
    return false;
}

}  // namespace vornix
