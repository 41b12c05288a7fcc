#include "engine/formula/formula_copy.h"

#include <algorithm>

#include "engine/formula/dependencies.h"
#include "engine/formula/evaluator.h"
#include "engine/model/reference_shift.h"

namespace vornix {

namespace {

/// Marks that travel with a formula: where its value comes from and how it
/// is computed and reported.
constexpr uint32_t kFormulaMarks =
    kInput | kVolatile | kAlwaysReport | kSilent | kDynamicDependencies | kSubtotalFormula;
/// Marks of a cell's place in a recalculation.
constexpr uint32_t kCalculationMarks =
    kComputed | kOrdered | kDirty | kInCycle | kChanged | kTouched;

/// Cells that belong to a whole range's formula (an array formula or a data
/// table) cannot take part one by one.
bool part_of_range(const Cell& cell) {
    return cell.has(kArrayFormula) || cell.has(kDataTableCell);
}

/// Drops what a cell's formula read, before it takes another or none.
void forget_formula_reads(Workbook& workbook, Cell& cell) {
    workbook.clear_precedents(cell);
    workbook.clear_range_precedents(cell);
    if (CellReach* reach = cell.reach()) {
        reach->dynamic_reach.clear();
    }
    cell.level = 0;
}

/// Moves or copies one cell's formula; false when it has none to give.
bool take_formula(Workbook& workbook, Cell& from, Cell& to, bool move,
                  const ReferenceShift& shift) {
    FormulaBinding* source = from.binding();
    if (source == nullptr || source->formula_index < 0 || part_of_range(from) ||
        part_of_range(to)) {
        return false;
    }
    FormulaBinding binding;
    binding.formula_index = source->formula_index;
    binding.arguments.reserve(source->arguments.size());
    for (NodePtr& argument : source->arguments) {
        if (move || argument == nullptr) {
            binding.arguments.push_back(move ? std::move(argument) : nullptr);
        } else {
            binding.arguments.push_back(shift_references(*argument, shift, workbook));
        }
    }
    const uint32_t marks = from.flags & kFormulaMarks;
    if (move) {
        forget_formula_reads(workbook, from);
        source->formula_index = -1;
        source->arguments.clear();
        from.clear(kFormulaMarks | kCalculationMarks);
        from.value = CellValue();
        workbook.register_cell(from);
    }
    forget_formula_reads(workbook, to);
    to.set_deferred_formula(-1);
    workbook.bind_formula(to, binding.formula_index);
    to.binding_or_create() = std::move(binding);
    to.flags = (to.flags & ~(kFormulaMarks | kCalculationMarks)) | marks;
    workbook.register_cell(to);
    return true;
}

/// The destination's dependencies and its value, as a recalculation would
/// leave them.
void settle(Workbook& workbook, Cell& cell) {
    derive_dependencies(workbook, cell);
    if (cell.has(kInput)) {
        return;  // its value comes from the host cell
    }
    ScopedCurrentCell current(&cell);
    CellValue result;
    std::vector<RangeRef> reach;
    try {
        Evaluator::of(workbook).compute_cell_formula(cell, result, &reach);
    } catch (...) {
        // A failing host leaves an error, never the value of the formula
        // the cell held before.
        result.set_error(ErrorCode::Value);
    }
    cell.value = std::move(result);
    if (!reach.empty()) {
        std::sort(reach.begin(), reach.end(), range_less);
        reach.erase(std::unique(reach.begin(), reach.end()), reach.end());
        cell.reach_or_create().dynamic_reach = std::move(reach);
        cell.set(kDynamicDependencies);
        derive_dependencies(workbook, cell);
    }
}

}  // namespace

std::vector<CopyStep> plan_formula_copy(const RangeRef& source, const CellAddress& destination,
                                        const GridLimits& grid) {
    const RangeRef from = normalize_range(source);
    if (!from.is_valid() || destination.is_null() || from.first.same_cell(destination)) {
        return {};
    }
    const uint64_t last_row = uint64_t{destination.row()} + from.rows() - 1;
    const uint64_t last_column = uint64_t{destination.column()} + from.columns() - 1;
    if (last_row > grid.last_row() || last_column > grid.last_column()) {
        return {};
    }
    const int64_t rows = int64_t{destination.row()} - from.first.row();
    const int64_t columns = int64_t{destination.column()} - from.first.column();
    // Visiting from the end the destination lies towards reads each source
    // cell before any step writes it.
    const bool rows_backwards = rows > 0;
    const bool columns_backwards = rows == 0 && columns > 0;
    std::vector<CopyStep> steps;
    steps.reserve(size_t{from.rows()} * from.columns());
    for (uint32_t i = 0; i < from.rows(); ++i) {
        const uint32_t row = rows_backwards ? from.last.row() - i : from.first.row() + i;
        for (uint32_t j = 0; j < from.columns(); ++j) {
            const uint32_t column =
                columns_backwards ? from.last.column() - j : from.first.column() + j;
            steps.push_back(
                {CellAddress::make(row, column, from.first.sheet),
                 CellAddress::make(static_cast<uint32_t>(row + rows),
                                   static_cast<uint32_t>(column + columns), destination.sheet)});
        }
    }
    return steps;
}

std::vector<Cell*> copy_formulas(ModelRoot& root, const RangeRef& source,
                                 const CellAddress& destination, bool move) {
    const std::vector<CopyStep> steps = plan_formula_copy(source, destination, root.grid);
    if (steps.empty()) {
        return {};
    }
    Workbook& workbook = root.workbook;
    const CopyStep& first = steps.front();
    const ReferenceShift shift{int64_t{first.to.row()} - first.from.row(),
                               int64_t{first.to.column()} - first.from.column(), first.from.sheet,
                               first.to.sheet};
    std::vector<Cell*> taken;
    std::vector<Cell*> vacated;
    for (const CopyStep& step : steps) {
        Cell& from = workbook.get_or_create_cell(step.from);
        Cell& to = workbook.get_or_create_cell(step.to);
        if (take_formula(workbook, from, to, move, shift)) {
            taken.push_back(&to);
            if (move) {
                vacated.push_back(&from);
            }
        }
    }
    // Every formula is in place before any is computed: a copied formula
    // may read another copied cell.
    for (Cell* cell : taken) {
        settle(workbook, *cell);
    }
    std::vector<Cell*> changed = std::move(taken);
    for (Cell* cell : vacated) {
        if (!cell->has_active_formula()) {
            changed.push_back(cell);
        }
    }
    return changed;
}

}  // namespace vornix
