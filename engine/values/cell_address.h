#pragma once
/// \file
/// Cell addresses and rectangular ranges: the 8-byte address and 16-byte range
/// layouts shared by memory, the model stream and serialized values.

#include <cstdint>

namespace vornix {

/// One cell: row word (bits 0-19 row index), column (bits 0-13), sheet.
/// The null address has every bit set. Only the address bits take part in
/// comparisons; the spare bits are carried but ignored.
struct CellAddress {
    uint32_t row_word = 0xFFFFFFFFu;
    uint16_t column_word = 0xFFFF;
    uint16_t sheet = 0xFFFF;

    static constexpr uint32_t kRowMask = 0xFFFFF;
    static constexpr uint16_t kColumnMask = 0x3FFF;

    static constexpr CellAddress null() { return CellAddress{}; }
    static constexpr CellAddress make(uint32_t row, uint32_t column, uint16_t sheet_index) {
        return CellAddress{row & kRowMask, static_cast<uint16_t>(column & kColumnMask),
                           sheet_index};
    }

    constexpr uint32_t row() const { return row_word & kRowMask; }
    constexpr uint32_t column() const { return column_word & kColumnMask; }
    /// Sheet index as used for lookups: 0xFFFF reads as 0xFFFE.
    constexpr uint16_t lookup_sheet() const { return sheet == 0xFFFF ? 0xFFFE : sheet; }
    constexpr bool is_null() const {
        return row_word == 0xFFFFFFFFu && column_word == 0xFFFF && sheet == 0xFFFF;
    }
    /// Column word with the sheet in the high half, the ordering key of ranges.
    constexpr uint32_t column_key() const {
        return (static_cast<uint32_t>(lookup_sheet()) << 16) | column();
    }
    /// Same cell: address bits and lookup sheet agree.
    constexpr bool same_cell(const CellAddress& other) const {
        return row() == other.row() && column() == other.column() &&
               lookup_sheet() == other.lookup_sheet();
    }
    /// Exact bit-wise equality (used for stored layouts).
    friend constexpr bool operator==(const CellAddress&, const CellAddress&) = default;
};
static_assert(sizeof(CellAddress) == 8, "CellAddress is an 8-byte stored layout");

/// First corner then last corner. A single cell has first == last.
struct RangeRef {
    CellAddress first;
    CellAddress last;

    static constexpr RangeRef null() { return RangeRef{}; }
    static constexpr RangeRef cell(CellAddress a) { return RangeRef{a, a}; }

    /// Neither corner null and both on one sheet (0xFFFF and 0xFFFE alike).
    constexpr bool is_valid() const {
        return !first.is_null() && !last.is_null() && first.lookup_sheet() == last.lookup_sheet();
    }
    constexpr bool is_single_cell() const { return first.same_cell(last); }
    constexpr uint32_t rows() const { return last.row() - first.row() + 1; }
    constexpr uint32_t columns() const { return last.column() - first.column() + 1; }
    constexpr bool contains(const CellAddress& a) const {
        return a.lookup_sheet() == first.lookup_sheet() && a.row() >= first.row() &&
               a.row() <= last.row() && a.column() >= first.column() && a.column() <= last.column();
    }
    friend constexpr bool operator==(const RangeRef&, const RangeRef&) = default;
};
static_assert(sizeof(RangeRef) == 16, "RangeRef is a 16-byte stored layout");

/// Normalises a range taken from a value: a null last corner becomes the
/// first, and the corners are ordered so that first is top-left and last is
/// bottom-right.
RangeRef normalize_range_slow(RangeRef r);
inline RangeRef normalize_range(const RangeRef& r) {
    // Most ranges are already top-left to bottom-right on one sheet.
    if (!r.last.is_null() && r.first.sheet == r.last.sheet && r.first.row() <= r.last.row() &&
        r.first.column() <= r.last.column()) {
        return r;
    }
    return normalize_range_slow(r);
}

/// Intersection of two valid ranges on one sheet; the null range when they do
/// not meet or lie on different sheets.
RangeRef intersect_ranges(const RangeRef& a, const RangeRef& b);

/// Strict weak ordering used by the range-dependency map: first-corner column
/// key, first row, last-corner column key, last row.
bool range_less(const RangeRef& a, const RangeRef& b);

}  // namespace vornix
