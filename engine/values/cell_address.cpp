#include "engine/values/cell_address.h"

#include <algorithm>
#include <tuple>

namespace vornix {

RangeRef normalize_range_slow(RangeRef r) {
    if (r.last.is_null()) {
        r.last = r.first;
    }
    const uint32_t first_key = (static_cast<uint32_t>(r.first.sheet) << 16) | r.first.column_word;
    const uint32_t last_key = (static_cast<uint32_t>(r.last.sheet) << 16) | r.last.column_word;
    if (last_key < first_key || (last_key == first_key && r.last.row() < r.first.row())) {
        std::swap(r.first, r.last);
    }
    if (r.last.row() < r.first.row() || r.last.column() < r.first.column()) {
        // Corners crossed diagonally (top-right and bottom-left given): rebuild
        // both from the bare numbers so that first is top-left.
        const uint32_t top = std::min(r.first.row(), r.last.row());
        const uint32_t bottom = std::max(r.first.row(), r.last.row());
        const uint32_t left = std::min(r.first.column(), r.last.column());
        const uint32_t right = std::max(r.first.column(), r.last.column());
        r.first = CellAddress::make(top, left, r.first.sheet);
        r.last = CellAddress::make(bottom, right, r.last.sheet);
    }
    return r;
}

RangeRef intersect_ranges(const RangeRef& a, const RangeRef& b) {
    if (!a.is_valid() || !b.is_valid() || a.first.lookup_sheet() != b.first.lookup_sheet()) {
        return RangeRef::null();
    }
    const uint32_t top = std::max(a.first.row(), b.first.row());
    const uint32_t left = std::max(a.first.column(), b.first.column());
    const uint32_t bottom = std::min(a.last.row(), b.last.row());
    const uint32_t right = std::min(a.last.column(), b.last.column());
    if (top > bottom || left > right) {
        return RangeRef::null();
    }
    const uint16_t sheet = a.first.sheet;
    return RangeRef{CellAddress::make(top, left, sheet), CellAddress::make(bottom, right, sheet)};
}

bool range_less(const RangeRef& a, const RangeRef& b) {
    return std::make_tuple(a.first.column_key(), a.first.row(), a.last.column_key(), a.last.row()) <
           std::make_tuple(b.first.column_key(), b.first.row(), b.last.column_key(), b.last.row());
}

}  // namespace vornix
