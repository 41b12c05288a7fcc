#include "engine/formula/dependencies.h"

#include <algorithm>

#include "engine/formula/evaluator.h"
#include "engine/model/function_numbers.h"

namespace vornix {

using namespace function_number;

namespace {

/// Functions that read only where their reference arguments are, not what
/// the cells hold.
bool reads_address_only(int number) {
    switch (number) {
        case kRow:
        case kColumn:
        case kRows:
        case kColumns:
        case kOffset:
        case kIsRef:
            return true;
        default:
            return false;
    }
}

/// Walks a formula the way it is evaluated for a cell (placeholders, names
/// and shared expressions resolved) and collects the cells and ranges it
/// reads. A one-row or one-column range that can only be read where it
/// meets the cell's row or column (the cell is not an array formula and
/// every enclosing node takes a single value) contributes just that cell.
class ReferenceCollector {
public:
    ReferenceCollector(Workbook& workbook, Cell& cell, bool narrow)
        : workbook_(workbook), cell_(cell), evaluator_(Evaluator::of(workbook)), narrow_(narrow) {}

    References collect(const Node& root) {
        const ScopedCurrentCell current(&cell_);
        visit(root, nullptr, 0, !cell_.has(kArrayFormula), 0);
        return std::move(refs_);
    }

private:
    void add_cell(Cell* cell) {
        if (cell != nullptr) {
            refs_.cells.push_back(cell);
        }
    }

    void add_range(const RangeRef& raw, bool single_value) {
        const RangeRef range = normalize_range(raw);
        if (!range.is_valid()) {
            return;
        }
        if (range.is_single_cell()) {
            add_cell(&workbook_.get_or_create_cell(range.first));
            return;
        }
        const bool one_dimensional =
            range.first.row() == range.last.row() || range.first.column() == range.last.column();
        const CellAddress& at = cell_.address;
        if (narrow_ && single_value && one_dimensional &&
            range.first.lookup_sheet() == at.lookup_sheet()) {
            if (range.first.row() == range.last.row()) {
                if (at.column() >= range.first.column() && at.column() <= range.last.column()) {
                    add_cell(&workbook_.get_or_create_cell(
                        CellAddress::make(range.first.row(), at.column(), range.first.sheet)));
                }
            } else if (at.row() >= range.first.row() && at.row() <= range.last.row()) {
                add_cell(&workbook_.get_or_create_cell(
                    CellAddress::make(at.row(), range.first.column(), range.first.sheet)));
            }
            return;
        }
        refs_.ranges.push_back(range);
    }

    /// `single_value`: everything above takes one value (no array context);
    /// `hops`: names, templates and placeholders on the way here.
    void visit(const Node& node, const CallNode* parent_call, size_t position, bool single_value,
               int hops) {
        const Node* target = evaluator_.resolve(node);
        if (target == nullptr) {
            return;
        }
        const bool address_only =
            parent_call != nullptr && reads_address_only(parent_call->number());
        if (node.is_forwarding()) {
            if (++hops > kMaxForwardingHops) {
                return;
            }
            // A name used twice in the same way reads the same cells: each
            // is expanded once per way, so names built from names (n2 =
            // n1+n1, n3 = n2+n2, ...) cost their size, not 2^depth. (A
            // cell's placeholders each stand for an expression of its own.)
            if (node.kind() != NodeKind::Argument) {
                const Expansion expansion{target, single_value, address_only, position == 0};
                if (std::find(expanded_.begin(), expanded_.end(), expansion) != expanded_.end()) {
                    return;
                }
                expanded_.push_back(expansion);
            }
        }
        switch (target->kind()) {
            case NodeKind::CellRef:
                if (!(address_only && position == 0)) {
                    add_cell(target->as<CellRefNode>().cell());
                }
                return;
            case NodeKind::Area: {
                const auto& area = target->as<AreaNode>();
                if (area.is_range_operator()) {
                    for (size_t i = 0; i < area.child_count(); ++i) {
                        visit(*area.child(i), nullptr, i, false, hops);
                    }
                    return;
                }
                if (!address_only) {
                    add_range(area.range(), single_value);
                }
                return;
            }
            case NodeKind::Call: {
                const auto& call = target->as<CallNode>();
                if (!call.is_bound()) {
                    const_cast<CallNode&>(call).bind();
                }
                const FunctionDescriptor* d = call.descriptor();
                for (size_t i = 0; i < call.child_count(); ++i) {
                    const ArgumentClass cls =
                        d != nullptr ? d->argument_class(static_cast<int>(i)) : ArgumentClass::None;
                    const bool value_position =
                        cls == ArgumentClass::Value && !is_array_evaluating_function(call.number());
                    visit(*call.child(i), &call, i, single_value && value_position, hops);
                }
                if (call.number() == kGetPivotData && call.child_count() > 1) {
                    pivot_label(*call.child(1));
                }
                return;
            }
            case NodeKind::Arithmetic:
            case NodeKind::Comparison:
                for (size_t i = 0; i < target->child_count(); ++i) {
                    visit(*target->child(i), nullptr, i, single_value, hops);
                }
                return;
            case NodeKind::Union:
            case NodeKind::Intersection:
                for (size_t i = 0; i < target->child_count(); ++i) {
                    visit(*target->child(i), nullptr, i, false, hops);
                }
                return;
            default:
                return;
        }
    }

    void pivot_label(const Node& argument) {
        const Node* target = evaluator_.resolve(argument);
        if (target == nullptr) {
            return;
        }
        RangeRef range;
        if (target->kind() == NodeKind::Area) {
            range = normalize_range(target->as<AreaNode>().range());
        } else if (target->kind() == NodeKind::CellRef && target->as<CellRefNode>().cell()) {
            range = RangeRef::cell(target->as<CellRefNode>().cell()->address);
        }
        if (!range.is_valid()) {
            return;
        }
        for (auto& [text, label] : workbook_.owner().range_labels) {
            if (intersect_ranges(label.range, range).is_valid()) {
                label.cells.insert(cell_.address);
                refs_.ranges.push_back(label.range);
                return;
            }
        }
    }

    /// One expansion of a forwarding node's target in one context.
    struct Expansion {
        const Node* target;
        bool single_value;
        bool address_only;
        bool first_argument;
        friend bool operator==(const Expansion&, const Expansion&) = default;
    };
    // Deeper chains of names through names are not written by hand.
    static constexpr int kMaxForwardingHops = 64;

    Workbook& workbook_;
    Cell& cell_;
    Evaluator& evaluator_;
    bool narrow_;
    References refs_;
    std::vector<Expansion> expanded_;
};

}  // namespace

References formula_references(Workbook& workbook, Cell& cell, bool narrow) {
    const Node* root = workbook.template_root(cell.formula_index());
    if (root == nullptr) {
        return {};
    }
    return ReferenceCollector(workbook, cell, narrow).collect(*root);
}

bool derive_dependencies(Workbook& workbook, Cell& cell) {
    References refs = formula_references(workbook, cell, true);
    // What OFFSET and INDIRECT reached when the formula was last computed
    // is read as surely as what its text names.
    if (const CellReach* reach = cell.reach()) {
        for (const RangeRef& range : reach->dynamic_reach) {
            if (range.is_single_cell()) {
                refs.cells.push_back(&workbook.get_or_create_cell(range.first));
            } else {
                refs.ranges.push_back(range);
            }
        }
    }
    std::sort(refs.cells.begin(), refs.cells.end());
    refs.cells.erase(std::unique(refs.cells.begin(), refs.cells.end()), refs.cells.end());
    std::sort(refs.ranges.begin(), refs.ranges.end(), range_less);
    refs.ranges.erase(std::unique(refs.ranges.begin(), refs.ranges.end()), refs.ranges.end());
    bool changed = refs.cells.size() != cell.precedents().size() ||
                   !std::equal(refs.cells.begin(), refs.cells.end(), cell.precedents().begin());
    std::vector<RangeRef> current_ranges;
    if (cell.details) {
        for (const RangePrecedent& precedent : cell.details->range_precedents) {
            current_ranges.push_back(precedent.range);
        }
    }
    std::sort(current_ranges.begin(), current_ranges.end(), range_less);
    changed = changed || current_ranges != refs.ranges;
    if (!changed) {
        return false;
    }
    workbook.clear_precedents(cell);
    workbook.clear_range_precedents(cell);
    for (Cell* precedent : refs.cells) {
        workbook.add_dependency(cell, *precedent);
    }
    for (const RangeRef& range : refs.ranges) {
        workbook.add_range_precedent(cell, range);
    }
    return true;
}

bool enlarge_range_label(ModelRoot& root, const RangeRef& rectangle) {
    const RangeRef grown = normalize_range(rectangle);
    if (!grown.is_valid()) {
        return false;
    }
    for (auto& [text, label] : root.range_labels) {
        if (!label.range.first.same_cell(grown.first)) {
            continue;
        }
        if (grown.last.row() <= label.range.last.row() &&
            grown.last.column() <= label.range.last.column()) {
            return false;
        }
        label.range = grown;
        // The readers keep the label as a range precedent under its old
        // corners: deriving their dependencies again registers the new ones.
        const std::vector<CellAddress> readers(label.cells.begin(), label.cells.end());
        for (const CellAddress& address : readers) {
            if (Cell* reader = root.workbook.find_cell(address)) {
                derive_dependencies(root.workbook, *reader);
            }
        }
        return true;
    }
    return false;
}

}  // namespace vornix
