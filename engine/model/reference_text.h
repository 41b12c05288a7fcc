#pragma once
/// \file
/// Reference texts: A1 cells and ranges (with whole rows and columns), the
/// absolute R1C1 form, sheet-qualified texts, and the A1 rendering of
/// addresses. Parsing is strict: anything that is not exactly a reference on
/// the grid gives the null address.

#include <cstdint>

#include "engine/model/model_root.h"
#include "engine/values/cell_address.h"
#include "engine/values/text.h"

namespace vornix {

/// Absolute flags of one corner: bit 0 row absolute, bit 1 column absolute.
inline constexpr uint8_t kRowAbsolute = 1;
inline constexpr uint8_t kColumnAbsolute = 2;

struct SplitReference {
    TextString sheet;    // empty when the text names no sheet
    TextString address;  // the rest
};
/// 'My Sheet'!A1 -> (My Sheet, A1); Sheet1!A1 -> (Sheet1, A1); A1 -> ("", A1).
SplitReference split_reference_text(TextView text);

struct ParsedCell {
    CellAddress address;  // null when the text is not a cell on the grid
    uint8_t flags = 0;
};
ParsedCell parse_cell_text(TextView text, uint16_t sheet, const GridLimits& grid);

enum class RangeTextKind : uint8_t { Cells = 0, WholeRows = 1, WholeColumns = 2 };
struct ParsedRange {
    CellAddress first;  // null when the text is not a range on the grid
    CellAddress last;
    /// Bits 2/3: first corner's row/column absolute; bits 0/1: last corner's.
    uint8_t flags = 0;
    RangeTextKind kind = RangeTextKind::Cells;
    bool ok() const { return !first.is_null() && !last.is_null(); }
};
ParsedRange parse_range_text(TextView text, uint16_t sheet, const GridLimits& grid);

bool is_r1c1_text(TextView text, const GridLimits& grid);
/// Absolute R1C1 (R2C3 or R2C3:R4C5); null corners when not one.
RangeRef parse_r1c1_text(TextView text, uint16_t sheet, const GridLimits& grid);

/// Column letters in bijective base 26: 0 -> A, 25 -> Z, 26 -> AA.
TextString column_letters(uint32_t column);
/// A1 text of an address with "$" marks from the corner flags.
TextString cell_a1_text(const CellAddress& address, uint8_t flags = 0);
/// A1 text of a range: whole columns (A:C) and whole rows (2:5) when the
/// range spans the grid, one cell when the corners agree.
TextString range_a1_text(const RangeRef& range, uint8_t flags, const GridLimits& grid);

}  // namespace vornix
