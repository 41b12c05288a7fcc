#pragma once
/// \file
/// The dependencies of formulas: the cells and ranges a formula reads,
/// found by walking it the way it is evaluated for its cell.

#include <vector>

#include "engine/model/model_root.h"
#include "engine/model/workbook.h"

namespace vornix {

/// What a formula reads: single cells, and ranges read as a whole.
struct References {
    std::vector<Cell*> cells;
    std::vector<RangeRef> ranges;
};

/// The references of a cell's formula, with the cell as the current cell
/// (its placeholders stand for its own argument expressions). With
/// `narrow`, a one-row or one-column range that can only be read where it
/// meets the cell's row or column (the cell is not an array formula and
/// every enclosing node takes a single value) contributes just that cell.
/// Arguments of functions that read only where a reference is (ROW,
/// COLUMN, ROWS, COLUMNS, OFFSET, ISREF) contribute nothing.
References formula_references(Workbook& workbook, Cell& cell, bool narrow);

/// Re-derives a cell's precedents and range precedents from its formula and
/// from the ranges its OFFSET and INDIRECT calls reached when it was last
/// computed; answers whether anything changed.
bool derive_dependencies(Workbook& workbook, Cell& cell);

/// A labelled range (a report table on a sheet) that the host shows grown:
/// the label whose first corner is the rectangle's first cell takes the
/// rectangle when the rectangle reaches beyond its last row or column, and
/// the formulas that read the label read the new range from then on. False
/// when no label starts there or the label already covers the rectangle.
bool enlarge_range_label(ModelRoot& root, const RangeRef& rectangle);

}  // namespace vornix
