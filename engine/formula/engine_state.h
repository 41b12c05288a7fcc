#pragma once
/// \file
/// What the formula engine keeps per workbook beside the model: the
/// evaluator, the data tables and the index of range dependencies.

#include <vector>

#include "engine/formula/data_table.h"
#include "engine/formula/evaluator.h"
#include "engine/formula/range_index.h"

namespace vornix {

class EngineState final : public WorkbookRuntime {
public:
    explicit EngineState(Workbook& workbook);

    static EngineState& of(Workbook& workbook) {
        // Asked for every computed cell: the common case inline.
        auto* state = static_cast<EngineState*>(workbook.runtime.get());
        if (state != nullptr && state->data_tables.size() == workbook.data_table_ranges.size()) {
            return *state;
        }
        return create(workbook);
    }

    Evaluator evaluator;
    /// One per data-table range of the model, in range order.
    std::vector<DataTable> data_tables;
    RangeIndex range_index;
    /// The number of the current pass: a range-dependency entry whose
    /// `active_pass` holds it has had its readers marked in this pass (in
    /// a wide pass, the entry's record in the index holds it instead).
    uint32_t pass_number = 1;
    bool active(const RangeDependencyEntry& entry) const {
        return entry.active_pass == pass_number;
    }
    /// Dependency version the cycle registry and the full order were found for.
    uint64_t ordered_version = ~uint64_t{0};
    /// Every formula cell, each after the formula cells it reads.
    std::vector<Cell*> full_order;
    /// Set while a full calculation's pass has every cell of `full_order`
    /// on its list without copying them onto the calc list (a million
    /// formulas need not be listed twice): what reads or resets the pass's
    /// list reads `full_order` as well (for_each_listed).
    bool full_order_listed = false;
    /// Whether the full order places every cell as the levels of a marked
    /// pass would, so that a wide pass can mark and compute in one walk of
    /// it: no circular reference, array formula, data table or formula
    /// whose references are found at run time.
    bool full_order_exact = false;
    /// An edit that reaches more cells than the larger of these (a count,
    /// and a share of the formula cells: one in `wide_edit_divisor`) is
    /// computed in `full_order` instead of in levels found for it: past
    /// that size, finding the levels costs more than walking every formula.
    size_t wide_edit_minimum = 4096;
    size_t wide_edit_divisor = 16;
    /// Passes computed in the full order so far.
    size_t full_order_passes = 0;
    /// Cells marked in the pass but never listed (filled by their table).
    std::vector<Cell*> unlisted;
    /// While a data table substitutes and restores its inputs, the table
    /// cells its marking reaches do not become pending: those values are
    /// put back afterwards.
    bool substituting = false;
    /// Set when a cell whose references are found at run time was computed,
    /// cleared when settling looks at the pass's cells.
    bool dynamic_computed = false;
    /// Set when a formula's run-time references moved (its dependencies
    /// were re-derived while it was computed): settling orders again.
    bool dependencies_moved = false;
    /// Cells a failed pass left uncomputed: the next recalculation starts
    /// from them as well.
    std::vector<Cell*> interrupted;
    /// Cells whose report the host failed to take: reported again at the end
    /// of the next recalculation.
    std::vector<Cell*> unreported;

    RangeIndex& ranges(Workbook& workbook) {
        range_index.refresh(workbook.range_dependencies, workbook.range_dependencies_version);
        return range_index;
    }
    /// The index for a wide pass, which marks from its dense records (the
    /// entries' readers copied for the current dependencies).
    RangeIndex& wide_pass_ranges(Workbook& workbook) {
        ranges(workbook).refresh_readers(workbook.dependencies_version);
        return range_index;
    }

private:
    /// The state made (or its data tables following the model's ranges).
    static EngineState& create(Workbook& workbook);
};

}  // namespace vornix
