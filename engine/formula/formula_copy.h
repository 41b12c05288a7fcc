#pragma once
/// \file
/// Copying and moving compiled formulas from one rectangle of cells to
/// another, as the host copies or cuts and pastes them: a copy reads cells
/// shifted by the distance it travelled, a moved formula reads what it read
/// before.

#include <vector>

#include "engine/model/model_root.h"

namespace vornix {

/// One cell of a copy: where a formula is read and where it goes.
struct CopyStep {
    CellAddress from;
    CellAddress to;
    friend bool operator==(const CopyStep&, const CopyStep&) = default;
};

/// The steps of a copy of `source` to the rectangle of the same size whose
/// first corner is `destination`, in an order that reads every source cell
/// before a step writes it, whichever way the rectangles overlap (as
/// memmove does: from the far end when the destination lies below or to the
/// right). None when the destination is the source itself or does not fit
/// on the grid.
std::vector<CopyStep> plan_formula_copy(const RangeRef& source, const CellAddress& destination,
                                        const GridLimits& grid);

/// Copies (or, with `move`, moves) the compiled formulas of `source` to the
/// rectangle at `destination`. Only cells with a formula of their own take
/// part (not the members of an array formula or a data table, which belong
/// to a whole range). A copy's references are shifted (those to the source
/// sheet go to the destination sheet); a moved formula keeps its references
/// and leaves its source cell empty, without formula, input or calculation
/// marks. The destination takes the source's input, volatile and reporting
/// marks, its dependencies are derived again and it is computed once. The
/// answer lists the cells whose values changed (destinations and vacated
/// sources), for the next recalculation to carry on to their dependents.
std::vector<Cell*> copy_formulas(ModelRoot& root, const RangeRef& source,
                                 const CellAddress& destination, bool move);

}  // namespace vornix
