#include "engine/model/workbook.h"

#include <algorithm>
#include <stdexcept>

#include "engine/model/model_root.h"

namespace vornix {

void CellRegistry::insert(Cell& cell) {
    if (cell.has(flag_)) {
        return;
    }
    cell.set(flag_);
    ++live_;
    // Drop stale entries when they outnumber the live ones, so that churn
    // (formulas switched off and on) cannot grow the list without bound.
    if (cells_.size() >= 64 && cells_.size() > 2 * live_) {
        std::erase_if(cells_, [&](Cell* c) { return !c->has(flag_) || c == &cell; });
    }
    cells_.push_back(&cell);
}

void CellRegistry::erase(Cell& cell) {
    if (!cell.has(flag_)) {
        return;
    }
    cell.clear(flag_);
    --live_;
}

std::vector<Cell*> CellRegistry::members() const {
    std::vector<Cell*> out;
    out.reserve(live_);
    for_each([&](Cell& c) { out.push_back(&c); });
    return out;
}

void ReaderList::push_back(Cell* cell) {
    if (size_ == capacity_) {
        if (capacity_ > UINT32_MAX / 2) {
            throw std::length_error("too many readers of one range");
        }
        auto* fresh = new Cell*[size_t{capacity_} * 2];
        std::copy(begin(), end(), fresh);
        if (on_heap()) {
            delete[] many_;
        }
        many_ = fresh;
        capacity_ *= 2;
    }
    (on_heap() ? many_ : &one_)[size_++] = cell;
}

Workbook::Workbook(ModelRoot& owner) : owner_(owner) {}

Workbook::~Workbook() = default;

Cell* Workbook::allocate_cell() {
    if (cell_blocks_.empty() || block_used_ == block_size(cell_blocks_.size() - 1)) {
        cell_blocks_.push_back(std::make_unique<Cell[]>(block_size(cell_blocks_.size())));
        block_used_ = 0;
    }
    ++cell_count_;
    return &cell_blocks_.back()[block_used_++];
}

Cell& Workbook::get_or_create_cell(const CellAddress& address) {
    if (Cell* existing = index.find(address)) {
        return *existing;
    }
    Cell* cell = allocate_cell();
    cell->address = address;
    if (cell->address.sheet == 0xFFFF) {
        cell->address.sheet = 0xFFFE;
    }
    index.insert(address, cell);
    return *cell;
}

const CellValue& Workbook::array_formula_value(Cell& cell) {
    if (cell.is_array_member()) {
        const RangeRef range = cell.array_range();
        Cell* anchor = index.find(range.first);
        const CellValue* element = nullptr;
        if (anchor != nullptr) {
            element = anchor->value.spread_element(cell.address.column() - range.first.column(),
                                                   cell.address.row() - range.first.row());
        }
        if (element != nullptr) {
            cell.value = *element;
        } else {
            cell.value.set_error(ErrorCode::NA);
        }
        return cell.value;
    }
    return cell.value.scalar();
}

const CellValue& Workbook::value_at(const CellAddress& address) {
    Cell* cell = index.find(address);
    return cell != nullptr ? cell_value(*cell) : CellValue::shared_empty();
}

void Workbook::register_cell(Cell& cell) {
    if (cell.has_active_formula() || cell.has(kInput)) {
        formula_cells.insert(cell);
    } else {
        formula_cells.erase(cell);
    }
    if (cell.has(kVolatile)) {
        volatile_cells.insert(cell);
    } else {
        volatile_cells.erase(cell);
    }
}

void Workbook::bind_formula(Cell& cell, int32_t formula_index) {
    if (formula_index < 0) {
        return;
    }
    ++dependencies_version;
    FormulaBinding& binding = cell.binding_or_create();
    if (binding.formula_index < 0) {
        formula_cells.insert(cell);
    }
    binding.formula_index = formula_index;
}

void Workbook::bind_deferred(Cell& cell, std::vector<Cell*>& list) {
    const int32_t deferred = cell.deferred_formula();
    if (deferred < 0 || !owner_.input_edit || cell.has_active_formula()) {
        return;
    }
    bind_formula(cell, deferred);
    cell.set_deferred_formula(-1);
    list.push_back(&cell);
}

void Workbook::unbind_formula(Cell& cell) {
    FormulaBinding* binding = cell.binding();
    // The formula is only set aside where it can come back: with input edits
    // switched on and no other formula already waiting. Otherwise switching
    // it off would lose it for good.
    if (binding == nullptr || binding->formula_index < 0 || !owner_.input_edit ||
        cell.deferred_formula() >= 0) {
        return;
    }
    cell.set_deferred_formula(binding->formula_index);
    binding->formula_index = -1;
    if (!cell.has(kInput)) {
        formula_cells.erase(cell);
    }
    cell.clear(kInCycle);
    // A circle without this formula is no circle: its other cells are
    // computed again.
    if (const auto group = cycles.find(cell.cycle_group()); group != cycles.end()) {
        for (Cell* member : group->second) {
            member->clear(kInCycle);
            member->set_cycle_group(0);
        }
        cycles.erase(group);
    }
    cell.set_cycle_group(0);
    clear_precedents(cell);
    cell.level = 0;
    clear_range_precedents(cell);
}

void Workbook::add_dependency(Cell& cell, Cell& precedent) {
    ++dependencies_version;
    cell.details_or_create().precedents.insert(&precedent);
    precedent.dependents.insert(&cell);
}

void Workbook::clear_precedents(Cell& cell) {
    ++dependencies_version;
    if (!cell.details) {
        return;
    }
    for (Cell* precedent : cell.details->precedents) {
        precedent->dependents.erase(&cell);
    }
    cell.details->precedents.clear();
}

namespace {

/// One key of the range-dependency map (its ordering, not bit-wise equality).
bool same_range_key(const RangeRef& a, const RangeRef& b) {
    return !range_less(a, b) && !range_less(b, a);
}

}  // namespace

void Workbook::add_range_precedent(Cell& cell, const RangeRef& range) {
    ++dependencies_version;
    auto& ranges = cell.details_or_create().range_precedents;
    // A cell is among a range's readers exactly when the range is among its
    // range precedents: its own (short) list answers for the readers.
    if (std::any_of(ranges.begin(), ranges.end(),
                    [&](const RangePrecedent& p) { return same_range_key(p.range, range); })) {
        return;
    }
    auto [it, added] = range_dependencies.try_emplace(range);
    if (added) {
        ++range_dependencies_version;
    }
    ReaderList& readers = it->second.readers;
    ranges.push_back({range, static_cast<uint32_t>(readers.size())});
    readers.push_back(&cell);
}

void Workbook::clear_range_precedents(Cell& cell) {
    ++dependencies_version;
    if (!cell.details) {
        return;
    }
    for (const RangePrecedent& precedent : cell.details->range_precedents) {
        auto it = range_dependencies.find(precedent.range);
        if (it == range_dependencies.end()) {
            continue;
        }
        // The last reader takes the leaving cell's place, and its own record
        // of where it stands follows it.
        ReaderList& readers = it->second.readers;
        Cell* moved = readers.back();
        readers[precedent.slot] = moved;
        readers.pop_back();
        if (moved != &cell) {
            for (RangePrecedent& other : moved->details->range_precedents) {
                if (same_range_key(other.range, precedent.range)) {
                    other.slot = precedent.slot;
                    break;
                }
            }
        }
        if (readers.empty()) {
            range_dependencies.erase(it);
            ++range_dependencies_version;
        }
    }
    cell.details->range_precedents.clear();
}

const Node* Workbook::template_root(int32_t formula_index) const {
    if (formula_index < 0 || static_cast<size_t>(formula_index) >= templates.size()) {
        return nullptr;
    }
    return templates[static_cast<size_t>(formula_index)].root.get();
}

const Node* Workbook::shared_expression(int32_t expression_index) const {
    if (expression_index < 0 ||
        static_cast<size_t>(expression_index) >= shared_expressions.size()) {
        return nullptr;
    }
    return shared_expressions[static_cast<size_t>(expression_index)].get();
}

void Workbook::clear_lookup_memos() {
    for (auto& memo : lookup_memos) {
        if (memo) {
            memo->clear();
        }
    }
}

}  // namespace vornix
