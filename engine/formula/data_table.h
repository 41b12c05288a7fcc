#pragma once
/// \file
/// What-if data tables: after a recalculation the engine substitutes each
/// row and column value of a table into its input cells, recomputes what
/// depends on them, copies the formula's result into the interior cell and
/// finally puts the inputs back.

#include <map>
#include <tuple>
#include <vector>

#include "engine/model/model_root.h"

namespace vornix {

class DataTable {
public:
    DataTable(Workbook& workbook, RangeRef range) : workbook_(&workbook), range_(range) {}

    const RangeRef& range() const { return range_; }
    bool pending() const { return !pending_.empty(); }
    void add_pending(Cell& cell) { pending_.push_back(&cell); }
    void clear_pending() { pending_.clear(); }
    /// Forgets the recorded substitutions (dependencies were re-derived).
    void clear_cache() { cache_.clear(); }

    /// Fills the interior; answers whether anything was filled.
    bool compute();

    /// The input cells named by the interior cell next to the corner.
    Cell* column_input();
    Cell* row_input();

private:
    using Key = std::tuple<uint64_t, uint64_t, uint64_t>;

    void find_inputs();
    Cell* formula_cell(uint32_t row, uint32_t column) const;
    void substitute(Cell& formula, Cell* column_input, Cell* row_input);

    Workbook* workbook_;
    RangeRef range_;
    bool inputs_found_ = false;
    Cell* column_input_ = nullptr;
    Cell* row_input_ = nullptr;
    std::vector<Cell*> pending_;
    std::map<Key, std::vector<Cell*>> cache_;
};

/// Adds a data-table cell to the pending cells of its table.
void mark_data_table_pending(Workbook& workbook, Cell& cell);
/// Computes every pending table in the order of their ranges; answers
/// whether there was one.
bool compute_pending_data_tables(Workbook& workbook);
void clear_pending_data_tables(Workbook& workbook);
bool any_pending_data_table(Workbook& workbook);

}  // namespace vornix
