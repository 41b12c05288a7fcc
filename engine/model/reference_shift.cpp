#include "engine/model/reference_shift.h"

#include <utility>

#include "engine/model/model_root.h"
#include "engine/model/reference_text.h"

namespace vornix {

namespace {

/// One coordinate moved when it is relative; false when it leaves [0, last].
bool shift_coordinate(uint32_t& value, bool absolute, int64_t delta, uint32_t last) {
    if (absolute) {
        return true;
    }
    const int64_t moved = static_cast<int64_t>(value) + delta;
    if (moved < 0 || moved > static_cast<int64_t>(last)) {
        return false;
    }
    value = static_cast<uint32_t>(moved);
    return true;
}

class Shifter {
public:
    Shifter(const ReferenceShift& shift, Workbook& workbook)
        : shift_(shift), workbook_(workbook), grid_(workbook.owner().grid) {}

    void shift(NodePtr& node) {
        switch (node->kind()) {
            case NodeKind::CellRef:
                node = cell(node->as<CellRefNode>());
                return;
            case NodeKind::Area:
                if (!node->as<AreaNode>().is_range_operator()) {
                    node = area(node->as<AreaNode>());
                    return;
                }
                break;
            default:
                break;
        }
        if (node->is_compound()) {
            for (NodePtr& child : static_cast<CompoundNode&>(*node).children_) {
                shift(child);
            }
        }
    }

private:
    uint16_t sheet_of(uint16_t sheet) const {
        return sheet == shift_.from_sheet ? shift_.to_sheet : sheet;
    }

    /// A corner moved by the shift (rows and columns only where asked).
    bool corner(uint32_t& row, uint32_t& column, uint8_t flags, bool rows, bool columns) const {
        return (!rows || shift_coordinate(row, (flags & kRowAbsolute) != 0, shift_.rows,
                                          grid_.last_row())) &&
               (!columns || shift_coordinate(column, (flags & kColumnAbsolute) != 0, shift_.columns,
                                             grid_.last_column()));
    }

    NodePtr cell(const CellRefNode& ref) {
        const CellAddress& at = ref.address();
        if (at.is_null()) {
            return ref.clone();
        }
        uint32_t row = at.row();
        uint32_t column = at.column();
        if (!corner(row, column, ref.flags(), true, true)) {
            return make_error(ErrorCode::Ref);
        }
        const CellAddress moved = CellAddress::make(row, column, sheet_of(at.sheet));
        return make_cell_ref(&workbook_.get_or_create_cell(moved), moved, ref.flags());
    }

    NodePtr area(const AreaNode& ref) {
        const RangeRef& range = ref.range();
        if (!range.is_valid()) {
            return ref.clone();
        }
        // Whole columns read every row wherever they are copied, and whole
        // rows every column.
        const bool rows = !(range.first.row() == 0 && range.last.row() >= grid_.last_row());
        const bool columns =
            !(range.first.column() == 0 && range.last.column() >= grid_.last_column());
        uint8_t first_flags = static_cast<uint8_t>((ref.flags_a() >> 2) & 3);
        uint8_t last_flags = static_cast<uint8_t>(ref.flags_a() & 3);
        uint32_t first_row = range.first.row();
        uint32_t first_column = range.first.column();
        uint32_t last_row = range.last.row();
        uint32_t last_column = range.last.column();
        if (!corner(first_row, first_column, first_flags, rows, columns) ||
            !corner(last_row, last_column, last_flags, rows, columns)) {
            return make_error(ErrorCode::Ref);
        }
        // A corner that is absolute in one direction only can pass the other
        // one ($A$5:A6 two rows up is A4:$A$5): each direction is put back in
        // order with its absolute mark.
        auto order = [](uint32_t& a, uint32_t& b, uint8_t& flags_a, uint8_t& flags_b, uint8_t bit) {
            if (a > b) {
                std::swap(a, b);
                const uint8_t mark_a = flags_a & bit;
                flags_a = static_cast<uint8_t>((flags_a & ~bit) | (flags_b & bit));
                flags_b = static_cast<uint8_t>((flags_b & ~bit) | mark_a);
            }
        };
        order(first_row, last_row, first_flags, last_flags, kRowAbsolute);
        order(first_column, last_column, first_flags, last_flags, kColumnAbsolute);
        const uint16_t sheet = sheet_of(range.first.sheet);
        const RangeRef moved{CellAddress::make(first_row, first_column, sheet),
                             CellAddress::make(last_row, last_column, sheet)};
        const auto flags =
            static_cast<uint8_t>((ref.flags_a() & ~0x0F) | (first_flags << 2) | last_flags);
        return make_area(moved, flags, ref.flags_b());
    }

    const ReferenceShift& shift_;
    Workbook& workbook_;
    const GridLimits& grid_;
};

}  // namespace

NodePtr shift_references(const Node& tree, const ReferenceShift& shift, Workbook& workbook) {
    NodePtr copy = tree.clone();
    Shifter(shift, workbook).shift(copy);
    return copy;
}

}  // namespace vornix
