#pragma once
/// \file
/// References of a formula copied to another place: what a formula reads
/// once it is pasted a number of rows and columns away, as the host shows it
/// after a copy. Relative coordinates move with the copy, absolute ones
/// stay, and a reference pushed off the grid becomes #REF!.

#include <cstdint>

#include "engine/model/node.h"
#include "engine/model/workbook.h"

namespace vornix {

/// Where a formula goes: the distance in rows and columns, and the sheet it
/// leaves for the sheet it lands on (references to the sheet it leaves
/// follow it; references to any other sheet keep their sheet).
struct ReferenceShift {
    int64_t rows = 0;
    int64_t columns = 0;
    uint16_t from_sheet = 0;
    uint16_t to_sheet = 0;
};

/// A copy of a formula tree with its cell and area references shifted.
/// Whole columns keep their rows and whole rows their columns; the corners
/// of an area whose corners change places are put back in order. Cells a
/// shifted reference names are created in the workbook. Every other node
/// (names, shared expressions, external references) is copied unchanged.
NodePtr shift_references(const Node& tree, const ReferenceShift& shift, Workbook& workbook);

}  // namespace vornix
