#include "engine/formula/recalc.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "engine/formula/dependencies.h"
#include "engine/formula/engine_state.h"
#include "engine/values/conversions.h"
#include "engine/values/date_serial.h"

namespace vornix {
namespace {

constexpr size_t kProgressStep = 50000;

bool has_formula_or_input(const Cell& cell) {
    return cell.has_active_formula() || cell.has(kInput);
}

/// The anchor of the array formula a member cell belongs to (another cell
/// on the same sheet), or null.
Cell* array_anchor(Workbook& workbook, const Cell& cell) {
    if (!cell.has(kArrayFormula) || cell.has(kDataTableCell)) {
        return nullptr;
    }
    const RangeRef range = cell.array_range();
    if (!range.is_valid() || range.first.same_cell(cell.address) ||
        range.first.lookup_sheet() != cell.address.lookup_sheet()) {
        return nullptr;
    }
    return workbook.find_cell(range.first);
}

bool is_anchor(const Cell& cell) {
    const RangeRef range = cell.array_range();
    return range.is_valid() && range.first.same_cell(cell.address);
}

void raise_level(Cell& cell, int32_t at_least) {
    cell.level = std::max(cell.level, at_least);
}

/// Values differ for reporting: another kind class or an exact difference.
bool values_differ(const CellValue& a, const CellValue& b) {
    return kind_class(a.kind()) != kind_class(b.kind()) || compare(a, b, true) != 0;
}

double local_time_stamp(bool date1904) {
    const LocalTime now = local_time_now();
    if (now.date.year <= 0) {
        return 0;
    }
    const double day =
        static_cast<double>(date_to_serial(now.date.year, now.date.month, now.date.day, date1904));
    return day + (now.hour * 3600.0 + now.minute * 60.0 + now.seconds) / 86400.0;
}

void activate(EngineState& state, RangeDependencyEntry& entry) {
    entry.active_pass = state.pass_number;
}

/// Visits the cells on the pass's list: the calc list, and the full order
/// when the pass lists it whole (EngineState::full_order_listed).
template <typename Fn>
void for_each_listed(Workbook& workbook, Fn&& fn) {
    for (size_t i = 0; i < workbook.calc_list.size(); ++i) {
        fn(workbook.calc_list[i]);
    }
    const EngineState& state = EngineState::of(workbook);
    if (state.full_order_listed) {
        for (Cell* cell : state.full_order) {
            fn(cell);
        }
    }
}

/// Brackets an entry point: whichever way it is left, the pass state it
/// changed is put back (the notify byte on, the lookup memos emptied and no
/// longer suspended, the NOW time stamp as before). When it is left by an
/// exception, the cells it marked but did not compute are kept for the next
/// recalculation and the calc list is reset, so that no cell keeps the
/// marks of a pass that is over.
class PassStateGuard {
public:
    explicit PassStateGuard(ModelRoot& root)
        : root_(root),
          exceptions_(std::uncaught_exceptions()),
          time_stamp_(root.workbook.recalculation_time_stamp),
          memo_suspended_(root.workbook.lookup_memo_suspended) {}
    PassStateGuard(const PassStateGuard&) = delete;
    PassStateGuard& operator=(const PassStateGuard&) = delete;

    ~PassStateGuard() {
        Workbook& workbook = root_.workbook;
        if (!finished_ && std::uncaught_exceptions() > exceptions_) {
            keep_uncomputed(workbook, changed_);
            reset_calc_list(workbook);
        }
        end();
    }

    /// The cells the pass was asked to start from: kept for the next
    /// recalculation when the pass fails before it has marked them.
    void start_from(const std::vector<Cell*>& changed) { changed_ = &changed; }

    /// The normal end of the pass (before the host's mode is restored, which
    /// may still fail without making the pass a failed one).
    void finish() {
        end();
        finished_ = true;
    }

private:
    void end() {
        Workbook& workbook = root_.workbook;
        root_.notify = true;
        workbook.clear_lookup_memos();
        workbook.lookup_memo_suspended = memo_suspended_;
        workbook.recalculation_time_stamp = time_stamp_;
    }

    static void keep_uncomputed(Workbook& workbook, const std::vector<Cell*>* changed) noexcept {
        std::vector<Cell*>& kept = EngineState::of(workbook).interrupted;
        try {
            if (changed != nullptr) {
                kept.insert(kept.end(), changed->begin(), changed->end());
            }
            auto keep = [&](Cell* cell) {
                if (has_formula_or_input(*cell) && cell->has(kOrdered) && !cell->has(kComputed)) {
                    kept.push_back(cell);
                }
            };
            for_each_listed(workbook, keep);
            for (Cell* cell : workbook.level_stack) {
                keep(cell);
            }
            std::sort(kept.begin(), kept.end());
            kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
        } catch (...) {
            // Out of memory while unwinding: the cells are recomputed when
            // their precedents next change.
        }
    }

    ModelRoot& root_;
    int exceptions_;
    double time_stamp_;
    bool memo_suspended_;
    bool finished_ = false;
    const std::vector<Cell*>* changed_ = nullptr;
};

/// The host's calculation mode for the length of a recalculation: switched
/// to manual, and restored on every exit (a failure while restoring on the
/// way out of a failed pass is swallowed: the first failure is the one the
/// caller sees).
class ManualCalculation {
public:
    explicit ManualCalculation(HostInterface& host) : host_(host) {}
    ManualCalculation(const ManualCalculation&) = delete;
    ManualCalculation& operator=(const ManualCalculation&) = delete;

    ~ManualCalculation() {
        if (switched_) {
            try {
                host_.restore_calculation_mode();
            } catch (...) {
            }
        }
    }

    void switch_to_manual() {
        // A switch that fails half-way may have changed the mode already.
        switched_ = true;
        host_.switch_to_manual_calculation();
    }
    /// Restores the mode; answers the host's result.
    bool restore() {
        switched_ = false;
        return host_.restore_calculation_mode();
    }

private:
    HostInterface& host_;
    bool switched_ = false;
};

}  // namespace

// ---------------------------------------------------------------------------
// Reporting and computing one cell

namespace {

/// Hands one cell's value to the host. A cell the host fails to take is
/// kept, and the next recalculation hands it again: a failing host never
/// makes the engine stop or forget what the host has not seen.
void send_to_host(ModelRoot& root, Cell& cell) {
    if (cell.has(kSilent) || !root.notify || cell.has(kInput)) {
        return;
    }
    try {
        root.host().report_changed_cell(cell);
    } catch (...) {
        try {
            EngineState::of(root.workbook).unreported.push_back(&cell);
        } catch (...) {
            // Out of memory: the cell is reported when it next changes.
        }
    }
}

/// Hands again what the host failed to take in earlier passes.
void resend_unreported(ModelRoot& root) {
    std::vector<Cell*> cells;
    cells.swap(EngineState::of(root.workbook).unreported);
    std::sort(cells.begin(), cells.end());
    cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
    for (Cell* cell : cells) {
        root.workbook.cell_value(*cell);  // a member's element, up to date
        send_to_host(root, *cell);
    }
}

}  // namespace

void report_cell(ModelRoot& root, Cell& cell, const CellValue* old_value) {
    if (cell.has(kSilent)) {
        return;
    }
    Workbook& workbook = root.workbook;
    // An array formula shows its array in its members: every member whose
    // shown value changed is reported as well.
    if (old_value != nullptr && cell.has(kArrayFormula) && !cell.has(kDataTableCell) &&
        is_anchor(cell) && !cell.array_range().is_single_cell()) {
        const RangeRef range = cell.array_range();
        static const CellValue kNotAvailable = CellValue::error(ErrorCode::NA);
        for (uint32_t r = 0; r < range.rows(); ++r) {
            for (uint32_t c = 0; c < range.columns(); ++c) {
                if (r == 0 && c == 0) {
                    continue;
                }
                const CellValue* before = old_value->spread_element(c, r);
                const CellValue* after = cell.value.spread_element(c, r);
                before = before != nullptr ? before : &kNotAvailable;
                after = after != nullptr ? after : &kNotAvailable;
                if (!values_differ(*before, *after)) {
                    continue;
                }
                Cell& member = workbook.get_or_create_cell(CellAddress::make(
                    range.first.row() + r, range.first.column() + c, range.first.sheet));
                workbook.cell_value(member);
                send_to_host(root, member);
            }
        }
    }
    send_to_host(root, cell);
}

namespace {

/// Keeps the ranges a formula reached at run time (through OFFSET and
/// INDIRECT) among its dependencies, so that the next change inside them
/// marks the cell and orders it after them. When they moved, answers the
/// highest level among the formula cells in them that wait to be computed
/// later in this pass (the formula read their old values), -1 otherwise.
int32_t keep_dynamic_reach(Workbook& workbook, Cell& cell, std::vector<RangeRef>& reach) {
    if (reach.empty() && (cell.reach() == nullptr || cell.reach()->dynamic_reach.empty())) {
        return -1;
    }
    std::sort(reach.begin(), reach.end(), range_less);
    reach.erase(std::unique(reach.begin(), reach.end()), reach.end());
    std::vector<RangeRef>& kept = cell.reach_or_create().dynamic_reach;
    if (reach == kept) {
        return -1;  // known dependencies: the order took them into account
    }
    kept.swap(reach);
    cell.set(kDynamicDependencies);
    derive_dependencies(workbook, cell);
    EngineState::of(workbook).dependencies_moved = true;
    int32_t waiting = -1;
    for (const RangeRef& range : kept) {
        workbook.index.for_each_in(range, [&](Cell* reached) {
            if (reached != &cell && has_formula_or_input(*reached) && reached->has(kOrdered) &&
                !reached->has(kComputed)) {
                waiting = std::max(waiting, reached->level);
            }
        });
    }
    return waiting;
}

/// Whether a cell stays as it is because it is part of a circular
/// reference while the host's iterative calculation is off: the host then
/// computes none of the circle's cells (it warns of the circle instead), so
/// each keeps the value it showed last, and the cells that read them
/// compute from those values.
bool held_by_circle(const Workbook& workbook, const Cell& cell) {
    if (workbook.owner().iteration_enabled || !cell.has(kInCycle) || cell.has(kInput)) {
        return false;
    }
    // A cell that merely reads a circle is marked too, but belongs to no group.
    const int32_t group = cell.cycle_group();
    return group != 0 && workbook.cycles.count(group) != 0;
}

/// calculate_cell; with `wait_level`, a formula that reached cells still
/// waiting in this pass is left uncomputed (its old value back, nothing
/// reported), and wait_level receives the highest level among them.
bool calculate_cell_in_pass(Workbook& workbook, Cell& cell, int32_t* wait_level) {
    if (cell.has(kComputed) || !(cell.has(kOrdered) || cell.has(kDirty))) {
        return cell.has(kChanged);
    }
    cell.set(kComputed);
    if (!has_formula_or_input(cell)) {
        return cell.has(kChanged);
    }
    ModelRoot& root = workbook.owner();
    EngineState& state = EngineState::of(workbook);
    state.dynamic_computed = state.dynamic_computed || cell.has(kDynamicDependencies);
    Evaluator& evaluator = state.evaluator;
    const CellValue old_value = cell.value;
    try {
        if (cell.is_array_member()) {
            workbook.cell_value(cell);
        } else if (held_by_circle(workbook, cell)) {
            // A circle's cell that never had a value shows 0 in the host.
            if (cell.value.is_empty()) {
                cell.value.set_numeric(0);
            }
        } else if (cell.has(kInput)) {
            CellValue read;
            try {
                if (root.host().recalculate_host_cell(cell.address, read) == 1) {
                    cell.value = std::move(read);
                }
            } catch (...) {
                if (root.host().read_host_cell(cell.address, read) == 1) {
                    cell.value = std::move(read);
                }
            }
        } else {
            CellValue result;
            std::vector<RangeRef> reach;
            evaluator.compute_cell_formula(cell, result, &reach);
            const int32_t waiting = keep_dynamic_reach(workbook, cell, reach);
            if (waiting >= 0 && wait_level != nullptr) {
                *wait_level = waiting;
                cell.clear(kComputed);
                return false;
            }
            if (result.is_array() && !is_anchor(cell)) {
                const CellValue* first = result.element(0, 0);
                CellValue element = first != nullptr ? *first : CellValue();
                result = std::move(element);
            }
            cell.value = std::move(result);
        }
    } catch (...) {
        // A cell whose computation failed must not keep a stale value that
        // looks valid. The failure came from the host (evaluation limits
        // are handled inside the evaluator) and may pass: the next
        // recalculation computes the cell again.
        if (!cell.has(kInput)) {
            cell.value.set_error(ErrorCode::Value);
        }
        try {
            EngineState::of(workbook).interrupted.push_back(&cell);
        } catch (...) {
        }
    }
    const bool changed = values_differ(old_value, cell.value) || cell.has(kAlwaysReport);
    if (!changed) {
        cell.clear(kChanged);
        return false;
    }
    cell.set(kChanged);
    if (!cell.has(kInput)) {
        if (cell.has(kInCycle) && cell.value.is_reference()) {
            const Cell* target = workbook.find_cell(cell.value.range_value().first);
            if (target != nullptr && target->cycle_group() == cell.cycle_group()) {
                cell.value = old_value;
            }
        }
        report_cell(root, cell, &old_value);
    }
    return true;
}

}  // namespace

bool calculate_cell(Workbook& workbook, Cell& cell) {
    return calculate_cell_in_pass(workbook, cell, nullptr);
}

// ---------------------------------------------------------------------------
// Marking and ordering

void reset_calc_list(Workbook& workbook) {
    EngineState& state = EngineState::of(workbook);
    // Range marks are made only by a marking that turned range levels on:
    // other passes leave the cells' details alone.
    const bool range_marks = workbook.range_levels_on;
    auto reset = [&](Cell* cell) {
        cell->clear(kOnStack | kComputed | kOrdered);
        if (range_marks) {
            if (CellReach* reach = cell->reach()) {
                reach->range_marks.clear();
            }
        }
    };
    for_each_listed(workbook, reset);
    state.full_order_listed = false;
    for (Cell* cell : state.unlisted) {
        reset(cell);
    }
    state.unlisted.clear();
    // Only a walk left by an exception (or a marking given up) leaves cells
    // on the level stack.
    for (Cell* cell : workbook.level_stack) {
        reset(cell);
    }
    workbook.level_stack.clear();
    workbook.calc_list.clear();
    workbook.subtotal_mode = false;
    workbook.subtotal_rows = SubtotalRows::AllCounted;
    workbook.range_levels_on = false;
    // The range entries marked in the pass are left as they are: the next
    // pass has another number.
    if (++state.pass_number == 0) {
        for (auto& [range, entry] : workbook.range_dependencies) {
            entry.active_pass = 0;
        }
        state.range_index.forget_passes();
        state.pass_number = 1;
    }
}

namespace {

/// Cells the recorded full order cannot place for a pass of their own: the
/// cells of circular references, array formulas and data tables, which the
/// levels of a marked pass order.
constexpr uint32_t kOrderedByLevelsOnly = kInCycle | kArrayFormula | kDataTableCell;

/// mark_dependents, giving up (false) once the calc list holds more than
/// `limit` cells; the calc list then holds a half-done marking for
/// reset_calc_list. A cell that only levels can order makes the limit
/// unlimited: the pass is then a marked one whatever its size.
bool mark_dependents_within(Workbook& workbook, Cell& start, size_t& limit) {
    EngineState& state = EngineState::of(workbook);
    if (start.has(kOrdered)) {
        return true;  // already marked in this pass
    }
    const ProgressSink& progress = workbook.owner().progress;
    RangeIndex& ranges = state.ranges(workbook);
    std::vector<Cell*>& stack = workbook.level_stack;
    // Room for a large pass from the first one on (reserved here rather
    // than with the model, which may never be calculated), but no more than
    // the workbook's cells can fill.
    const size_t reserved = std::min<size_t>(50000, workbook.cell_count() + 1);
    if (stack.capacity() < reserved) {
        stack.reserve(reserved);
        workbook.calc_list.reserve(reserved);
    }
    stack.clear();
    stack.push_back(&start);
    start.set(kOnStack);
    auto visit = [&](Cell& d) {
        if (!d.has(kOnStack) && !d.has(kOrdered)) {
            stack.push_back(&d);
            d.set(kOnStack);
        }
    };
    // Every cell listed or on the stack is marked: a pass that has marked
    // more than `limit` is given up as soon as it gets there, before the
    // levels of the rest are worked out (a chain is all on the stack before
    // its first cell is listed).
    auto over_limit = [&](size_t more) {
        return workbook.calc_list.size() + stack.size() + more > limit;
    };
    while (!stack.empty()) {
        Cell* c = stack.back();
        if (c->has(kOrdered)) {
            stack.pop_back();
            c->clear(kOnStack);
            workbook.calc_list.push_back(c);
            continue;
        }
        if (c->has(kOrderedByLevelsOnly)) {
            limit = SIZE_MAX;
        }
        if (over_limit(0)) {
            return false;
        }
        c->set(kOrdered);
        if (c->has(kDataTableCell)) {
            if (c->has(kArrayFormula)) {
                // Filled by its table only: never computed on its own, but
                // what depends on it still is.
                stack.pop_back();
                c->clear(kOnStack);
                state.unlisted.push_back(c);
            } else {
                mark_data_table_pending(workbook, *c);
            }
        }
        progress.call(0);
        bool wide = false;
        ranges.for_each_containing(c->address, [&](RangeIndex::Entry& item) {
            if (wide) {
                return;
            }
            RangeDependencyEntry& entry = item.second;
            if (!state.active(entry) && over_limit(entry.readers.size())) {
                wide = true;
                return;
            }
            if (state.active(entry) && entry.readers.size() >= 1000) {
                entry.required_level = std::max(entry.required_level, c->level + 1);
                c->reach_or_create().range_marks.push_back(item.first);
                workbook.range_levels_on = true;
            } else {
                for (Cell* d : entry.readers) {
                    if (!d->has(kInCycle)) {
                        raise_level(*d, c->level + 1);
                        entry.required_level = std::max(entry.required_level, d->level);
                    }
                    if (d != c) {
                        visit(*d);
                    }
                }
            }
            activate(state, entry);
        });
        if (wide || over_limit(c->dependents.size())) {
            return false;
        }
        for (Cell* d : c->dependents) {
            if (d == c) {
                continue;
            }
            if (!(c->has(kInCycle) && d->cycle_group() == c->cycle_group())) {
                raise_level(*d, c->level + 1);
            }
            visit(*d);
        }
        if (Cell* anchor = array_anchor(workbook, *c)) {
            visit(*anchor);
        }
    }
    return true;
}

}  // namespace

void mark_dependents(Workbook& workbook, Cell& start) {
    size_t unlimited = SIZE_MAX;
    mark_dependents_within(workbook, start, unlimited);
}

namespace {

bool lower_level(const Cell* a, const Cell* b) {
    return a->level < b->level;
}

/// Passes the raises on from the cells on the level stack: every cell of the
/// pass that must come after one of them (a dependent, a reader of a range
/// that holds it, a member of its array formula) gets a level above it.
/// `raised` hears of every cell whose level went up.
template <typename Fn>
void pass_levels_on(Workbook& workbook, Fn&& raised) {
    EngineState& state = EngineState::of(workbook);
    std::vector<Cell*>& stack = workbook.level_stack;
    size_t largest = stack.size();
    const auto push = [&](Cell& d) {
        raised(d);
        if (!d.has(kOnStack)) {
            stack.push_back(&d);
            d.set(kOnStack);
            largest = std::max(largest, stack.size());
        }
    };
    for (size_t rounds = 0; !stack.empty(); ++rounds) {
        if (rounds > 2 * largest + 10000) {
            // Only a cycle that escaped detection gets here; compute in the
            // order reached.
            for (Cell* c : stack) {
                c->clear(kOnStack);
            }
            stack.clear();
            break;
        }
        Cell& c = *stack.back();
        stack.pop_back();
        c.clear(kOnStack);
        if (c.has(kInCycle) || (c.has(kArrayFormula) && c.has(kDataTableCell))) {
            continue;
        }
        if (Cell* anchor = array_anchor(workbook, c)) {
            if (c.level <= anchor->level) {
                c.level = anchor->level + 1;
                push(c);
                continue;
            }
        }
        for (Cell* d : c.dependents) {
            if (d != &c && d->has(kOrdered) && d->level <= c.level) {
                d->level = c.level + 1;
                push(*d);
            }
        }
        state.ranges(workbook).for_each_containing(c.address, [&](RangeIndex::Entry& item) {
            for (Cell* d : item.second.readers) {
                if (d != &c && d->has(kOrdered) && d->level <= c.level) {
                    d->level = c.level + 1;
                    push(*d);
                }
            }
        });
    }
}

/// Makes every cell of the calc list come after what it depends on: a cell
/// whose level was raised after its dependents were reached passes the
/// raise on.
void propagate_levels(Workbook& workbook) {
    EngineState& state = EngineState::of(workbook);
    std::vector<Cell*>& stack = workbook.level_stack;
    stack.clear();
    auto needs_push = [&](Cell& c) {
        for (Cell* d : c.dependents) {
            if (d != &c && d->has(kOrdered) && d->level <= c.level) {
                return true;
            }
        }
        if (Cell* anchor = array_anchor(workbook, c)) {
            if (anchor->has(kOrdered) && anchor->level <= c.level) {
                return true;
            }
        }
        bool low = false;
        state.ranges(workbook).for_each_containing(c.address, [&](RangeIndex::Entry& item) {
            for (Cell* d : item.second.readers) {
                if (d != &c && d->has(kOrdered) && d->level <= c.level) {
                    low = true;
                }
            }
        });
        return low;
    };
    // Range marks of large entries: their readers must come after the cells
    // of the range that changed.
    if (workbook.range_levels_on) {
        for (Cell* c : workbook.calc_list) {
            if (c->has(kInCycle) || c->reach() == nullptr) {
                continue;
            }
            for (const RangeRef& range : c->reach()->range_marks) {
                auto it = workbook.range_dependencies.find(range);
                if (it == workbook.range_dependencies.end() || !state.active(it->second)) {
                    continue;
                }
                it->second.required_level = std::max(it->second.required_level, c->level + 1);
                for (Cell* d : it->second.readers) {
                    raise_level(*d, it->second.required_level);
                }
            }
        }
    }
    std::stable_sort(workbook.calc_list.begin(), workbook.calc_list.end(), lower_level);
    for (auto it = workbook.calc_list.rbegin(); it != workbook.calc_list.rend(); ++it) {
        Cell& c = **it;
        if (!c.has(kOnStack) && !c.has(kInCycle) && needs_push(c)) {
            stack.push_back(&c);
            c.set(kOnStack);
        }
    }
    pass_levels_on(workbook, [](Cell&) {});
}

/// A cell that read, through OFFSET or INDIRECT, cells still waiting in the
/// pass goes after them, and so does everything in the pass that depends
/// on it: its level is raised above theirs, the raise is passed on, and the
/// rest of the calc list (from position `at`, where the cell is) is sorted
/// again. False when one of those cells depends on the cell itself (a
/// circular reference through OFFSET or INDIRECT); it is then computed with
/// what they hold, as the cells of a cycle are.
bool defer_cell(Workbook& workbook, size_t at, Cell& cell, int32_t wait_level) {
    const std::vector<RangeRef>& reach = cell.reach_or_create().dynamic_reach;
    auto waited_for = [&](const Cell& c) {
        return std::any_of(reach.begin(), reach.end(),
                           [&](const RangeRef& r) { return r.contains(c.address); });
    };
    cell.level = std::max(cell.level, wait_level + 1);
    std::vector<Cell*>& stack = workbook.level_stack;
    stack.clear();
    stack.push_back(&cell);
    cell.set(kOnStack);
    bool circular = false;
    pass_levels_on(workbook, [&](Cell& raised) {
        circular = circular || &raised == &cell || (!raised.has(kComputed) && waited_for(raised));
    });
    if (circular) {
        return false;
    }
    std::vector<Cell*>& list = workbook.calc_list;
    std::stable_sort(list.begin() + static_cast<ptrdiff_t>(at), list.end(), lower_level);
    return true;
}

}  // namespace

void compute_calc_list(ModelRoot& root, std::vector<Cell*>* output) {
    Workbook& workbook = root.workbook;
    const ProgressSink& progress = root.progress;
    progress.call(0);
    propagate_levels(workbook);
    std::vector<Cell*>& list = workbook.calc_list;
    if (!workbook.cycles.empty()) {
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
    }
    progress.call(0);
    std::stable_sort(list.begin(), list.end(), lower_level);
    // A cell whose OFFSET or INDIRECT reached cells still to come is moved
    // after them (the list behind it is sorted again), so that each cell is
    // computed once, from current values. Every such move makes a cell wait
    // for another, so a budget ends any chain of them.
    size_t moves_left = 2 * list.size() + 64;
    for (size_t i = 0; i < list.size(); ++i) {
        if (i > 0 && i % kProgressStep == 0) {
            progress.call(0);
        }
        Cell* cell = list[i];
        int32_t wait_level = -1;
        calculate_cell_in_pass(workbook, *cell, moves_left > 0 ? &wait_level : nullptr);
        if (wait_level >= 0) {
            --moves_left;
            // What the cell searched meanwhile is still to be computed: the
            // memos may hold values about to change.
            workbook.clear_lookup_memos();
            if (defer_cell(workbook, i, *cell, wait_level)) {
                --i;  // the cell now at this position is next
                continue;
            }
            calculate_cell_in_pass(workbook, *cell, nullptr);
        }
        if (output != nullptr && has_formula_or_input(*cell)) {
            output->push_back(cell);
        }
    }
    progress.call(0);
}

namespace {

/// Hands `fn` each cell that reads `c` directly, for a pass in the recorded
/// full order (no levels): its dependents and the readers of every range
/// holding it, a range's readers once a pass however many of its cells
/// change.
template <typename Fn>
void for_each_reader_in_wide_pass(EngineState& state, RangeIndex& ranges, Cell& c, Fn&& fn) {
    ranges.for_each_new_reader_containing(c.address, state.pass_number, fn);
    for (Cell* d : c.dependents) {
        fn(*d);
    }
}

/// Takes an edited value (a changed cell without a formula) into a pass:
/// marks it as changed and as computed (there is nothing to compute).
void take_edited_value(Cell& cell) {
    cell.set(kDirty | kTouched | kOrdered | kComputed);
}

/// The readers of the edited values of a wide pass, handed to `fn` as
/// for_each_reader_in_wide_pass does cell by cell: the dependents as each
/// value is added, the readers of the ranges holding them at the end. Many
/// values (a pasted column) are looked up per column, in one sweep over the
/// column's ranges beside the rows, not one search per cell; each value is
/// looked at once.
template <typename Fn>
class EditedValueReaders {
public:
    /// `expected`: how many values may be added (the pass's changed cells),
    /// so that their keys are not copied as the list grows.
    EditedValueReaders(EngineState& state, RangeIndex& ranges, Fn& fn, size_t expected)
        : state_(state), ranges_(ranges), fn_(fn) {
        keys_.reserve(expected);
    }

    void add(Cell& value) {
        for (Cell* d : value.dependents) {
            fn_(*d);
        }
        const CellAddress& a = value.address;
        keys_.push_back(uint64_t{a.column_key()} << 32 | a.row());
    }

    void finish() {
        const uint32_t pass = state_.pass_number;
        constexpr size_t kFewValues = 64;
        if (keys_.size() < kFewValues) {
            for (const uint64_t key : keys_) {
                ranges_.for_each_new_reader_containing(address(key), pass, fn_);
            }
            return;
        }
        // By sheet, column and row.
        if (!std::is_sorted(keys_.begin(), keys_.end())) {
            std::sort(keys_.begin(), keys_.end());
        }
        keys_.erase(std::unique(keys_.begin(), keys_.end()), keys_.end());
        std::vector<uint32_t> rows;
        for (size_t i = 0; i < keys_.size();) {
            const uint64_t column = keys_[i] >> 32;
            rows.clear();
            for (; i < keys_.size() && keys_[i] >> 32 == column; ++i) {
                rows.push_back(static_cast<uint32_t>(keys_[i]));
            }
            const CellAddress at = address(keys_[i - 1]);
            ranges_.for_each_new_reader_meeting(at.sheet, at.column(), rows, pass, fn_);
        }
    }

private:
    static CellAddress address(uint64_t key) {
        const auto column_key = static_cast<uint32_t>(key >> 32);
        return CellAddress::make(static_cast<uint32_t>(key), column_key & 0xFFFF,
                                 static_cast<uint16_t>(column_key >> 16));
    }

    EngineState& state_;
    RangeIndex& ranges_;
    Fn& fn_;
    std::vector<uint64_t> keys_;
};

/// The marking of a wide pass: the cells mark_dependents reaches from the
/// changed cells, flagged and listed, without levels (the recorded full
/// order orders them). False when it reaches a cell that only levels order;
/// the calc list then holds a half-done marking for reset_calc_list.
bool mark_for_full_order(Workbook& workbook, const std::vector<Cell*>& changed) {
    std::vector<Cell*>& stack = workbook.level_stack;
    stack.clear();
    bool placeable = true;
    auto visit = [&](Cell& d) {
        if (d.has(kOrdered)) {
            return;
        }
        placeable = placeable && !d.has(kOrderedByLevelsOnly);
        d.set(kOrdered);
        stack.push_back(&d);
    };
    EngineState& state = EngineState::of(workbook);
    RangeIndex& ranges = state.wide_pass_ranges(workbook);
    EditedValueReaders values(state, ranges, visit, changed.size());
    for (Cell* cell : changed) {
        if (cell->has(kOrdered)) {
            continue;
        }
        if (cell->has(kOrderedByLevelsOnly)) {
            return false;
        }
        if (has_formula_or_input(*cell)) {
            visit(*cell);
        } else {
            take_edited_value(*cell);
            workbook.calc_list.push_back(cell);
            values.add(*cell);
        }
    }
    values.finish();
    while (!stack.empty() && placeable) {
        Cell* c = stack.back();
        stack.pop_back();
        workbook.calc_list.push_back(c);
        for_each_reader_in_wide_pass(state, ranges, *c, visit);
    }
    return placeable;
}

/// Visits, in the recorded full order, the cells marked in the pass and not
/// yet computed, until `fn` answers false; answers whether the walk ended.
template <typename Fn>
bool for_each_marked_in_full_order(ModelRoot& root, Fn&& fn) {
    const std::vector<Cell*>& order = EngineState::of(root.workbook).full_order;
    for (size_t i = 0; i < order.size(); ++i) {
        if (i > 0 && i % kProgressStep == 0) {
            root.progress.call(0);
        }
        Cell& cell = *order[i];
        if (cell.has(kOrdered) && !cell.has(kComputed) && !fn(cell)) {
            return false;
        }
    }
    return true;
}

/// Computes the marked cells in the recorded full order, each after what it
/// reads as the levels of a marked pass would: the same cells, the same
/// values, the same reports. A formula whose OFFSET or INDIRECT reached
/// marked cells still to come (a dependency the recorded order does not
/// know) hands the rest of the pass to the levels.
void compute_in_full_order(ModelRoot& root, std::vector<Cell*>* output) {
    Workbook& workbook = root.workbook;
    const ProgressSink& progress = root.progress;
    progress.call(0);
    ++EngineState::of(workbook).full_order_passes;
    for (Cell* cell : workbook.calc_list) {
        if (!has_formula_or_input(*cell)) {
            calculate_cell_in_pass(workbook, *cell, nullptr);  // an edited value
        }
    }
    const size_t first_output = output != nullptr ? output->size() : 0;
    const bool finished = for_each_marked_in_full_order(root, [&](Cell& cell) {
        int32_t wait_level = -1;
        calculate_cell_in_pass(workbook, cell, &wait_level);
        if (wait_level < 0) {
            if (output != nullptr) {
                output->push_back(&cell);
            }
            return true;
        }
        workbook.clear_lookup_memos();
        if (output == nullptr) {
            compute_calc_list(root, nullptr);
            return false;
        }
        // The cells computed so far are listed already.
        const std::unordered_set<Cell*> listed(
            output->begin() + static_cast<ptrdiff_t>(first_output), output->end());
        std::vector<Cell*> rest;
        compute_calc_list(root, &rest);
        for (Cell* c : rest) {
            if (listed.count(c) == 0) {
                output->push_back(c);
            }
        }
        return false;
    });
    if (finished) {
        progress.call(0);
    }
}

/// A wide pass marked and computed in one walk of the recorded full order,
/// for a workbook whose every cell that order places exactly (no array
/// formula, data table or OFFSET/INDIRECT; no circular reference): what a
/// marked cell reaches comes after it in the order, so each cell is marked
/// (or not) by the time the walk gets to it, and the pass marks and computes
/// the same cells as one marked by levels.
void mark_and_compute_in_full_order(ModelRoot& root, const std::vector<Cell*>& changed,
                                    std::vector<Cell*>* output) {
    Workbook& workbook = root.workbook;
    EngineState& state = EngineState::of(workbook);
    const ProgressSink& progress = root.progress;
    progress.call(0);
    ++state.full_order_passes;
    RangeIndex& ranges = state.wide_pass_ranges(workbook);
    std::vector<Cell*>& list = workbook.calc_list;
    auto mark = [&](Cell& d) {
        if (!d.has(kOrdered)) {
            d.set(kOrdered);
            list.push_back(&d);
        }
    };
    auto mark_dependents_of = [&](Cell& c) {
        // Marking and computing alternate: should a computed cell have
        // changed the dependencies, the index and the readers follow.
        state.wide_pass_ranges(workbook);
        for_each_reader_in_wide_pass(state, ranges, c, mark);
    };
    EditedValueReaders values(state, ranges, mark, changed.size());
    for (Cell* cell : changed) {
        if (cell->has(kOrdered)) {
            continue;
        }
        if (has_formula_or_input(*cell)) {
            mark(*cell);
        } else {
            take_edited_value(*cell);
            list.push_back(cell);
            values.add(*cell);
        }
    }
    values.finish();
    for_each_marked_in_full_order(root, [&](Cell& cell) {
        mark_dependents_of(cell);
        calculate_cell_in_pass(workbook, cell, nullptr);
        if (output != nullptr) {
            output->push_back(&cell);
        }
        return true;
    });
    progress.call(0);
}

}  // namespace

void recalculate_changed(ModelRoot& root, const std::vector<Cell*>& changed,
                         std::vector<Cell*>* output) {
    Workbook& workbook = root.workbook;
    EngineState& state = EngineState::of(workbook);
    root.progress.call(1);
    reset_calc_list(workbook);
    // Cells computed earlier in the pass change again: the memos start over.
    workbook.clear_lookup_memos();
    // A pass that reaches a large share of the formulas is computed in the
    // recorded full order, when there is one for the current dependencies
    // and no circular reference needs the levels.
    const bool full_order_fits = workbook.cycles.empty() && !state.substituting &&
                                 state.ordered_version == workbook.dependencies_version;
    size_t limit =
        full_order_fits
            ? std::max(state.wide_edit_minimum,
                       workbook.formula_cells.size() / std::max<size_t>(1, state.wide_edit_divisor))
            : SIZE_MAX;
    // More changed cells than the limit make a wide pass at once, without
    // marking by levels first.
    if (changed.size() <= limit) {
        bool marked = true;
        for (Cell* cell : changed) {
            if (!has_formula_or_input(*cell)) {
                cell->set(kDirty | kTouched);
            }
            marked = marked && mark_dependents_within(workbook, *cell, limit);
        }
        if (marked) {
            compute_calc_list(root, output);
            return;
        }
        reset_calc_list(workbook);
    }
    if (state.full_order_exact) {
        mark_and_compute_in_full_order(root, changed, output);
        return;
    }
    if (mark_for_full_order(workbook, changed)) {
        compute_in_full_order(root, output);
        return;
    }
    reset_calc_list(workbook);
    for (Cell* cell : changed) {
        if (!has_formula_or_input(*cell)) {
            cell->set(kDirty | kTouched);
        }
        mark_dependents(workbook, *cell);
    }
    compute_calc_list(root, output);
}

void iterate(ModelRoot& root, std::vector<Cell*>& cells, std::vector<Cell*>* collected) {
    Workbook& workbook = root.workbook;
    auto reset_flags = [&] {
        for (Cell* cell : cells) {
            cell->set(kOrdered);
            cell->clear(kOnStack | kComputed);
        }
    };
    // Values of a circular reference change from one pass to the next (and
    // within a pass): lookups search without their memos meanwhile.
    const bool was_suspended = workbook.lookup_memo_suspended;
    workbook.lookup_memo_suspended = true;
    if (root.maximum_iterations >= 2) {
        for (int32_t pass = 1; pass < root.maximum_iterations; ++pass) {
            reset_flags();
            workbook.clear_lookup_memos();
            bool converged = true;
            for (Cell* cell : cells) {
                if (!has_formula_or_input(*cell)) {
                    continue;
                }
                const CellValue before = cell->value;
                if (!calculate_cell(workbook, *cell)) {
                    continue;
                }
                if (collected != nullptr) {
                    collected->push_back(cell);
                }
                if (kind_class(before.kind()) != kind_class(cell->value.kind())) {
                    converged = false;
                } else if (before.is_numeric() && cell->value.is_numeric() &&
                           std::fabs(cell->value.number_value() - before.number_value()) >=
                               root.maximum_change) {
                    converged = false;
                }
            }
            if (converged) {
                break;
            }
            root.progress.call(0);
        }
    }
    workbook.lookup_memo_suspended = was_suspended;
    reset_flags();
}

// ---------------------------------------------------------------------------
// Ordering and cycle detection, dependencies

namespace {

/// Formula and input cells inside a range (the cells a range precedent
/// makes a formula wait for).
std::vector<Cell*> formula_cells_in(Workbook& workbook, const RangeRef& range) {
    std::vector<Cell*> cells;
    workbook.index.for_each_in(range, [&](Cell* cell) {
        if (has_formula_or_input(*cell)) {
            cells.push_back(cell);
        }
    });
    return cells;
}

}  // namespace

void order_formula_cells(ModelRoot& root) {
    Workbook& workbook = root.workbook;
    struct RangeHash {
        size_t operator()(const RangeRef& r) const {
            const uint64_t a = (uint64_t{r.first.row_word} << 32) ^ r.last.row_word;
            const uint64_t b = (uint64_t{r.first.column_key()} << 32) ^ r.last.column_key();
            return std::hash<uint64_t>()(a * 0x9E3779B97F4A7C15ull ^ b);
        }
    };
    std::unordered_map<RangeRef, std::vector<Cell*>, RangeHash> range_cells;
    // A depth-first walk over precedents: first the cells a formula reads,
    // then the formula cells inside the ranges it reads.
    struct Frame {
        Cell* cell;
        uint32_t next_precedent = 0;
        uint32_t next_range = 0;
        const std::vector<Cell*>* in_range = nullptr;
        uint32_t next_in_range = 0;
    };
    auto next_precedent = [&](Frame& f) -> Cell* {
        if (f.next_precedent < f.cell->precedents().size()) {
            return f.cell->precedents().begin()[f.next_precedent++];
        }
        while (true) {
            if (f.in_range != nullptr && f.next_in_range < f.in_range->size()) {
                return (*f.in_range)[f.next_in_range++];
            }
            if (!f.cell->details || f.next_range >= f.cell->details->range_precedents.size()) {
                return nullptr;
            }
            const RangeRef& range = f.cell->details->range_precedents[f.next_range++].range;
            auto [cached, fresh] = range_cells.try_emplace(range);
            if (fresh) {
                cached->second = formula_cells_in(workbook, range);
            }
            f.in_range = &cached->second;
            f.next_in_range = 0;
        }
    };
    std::vector<Frame> path;
    // Room for every formula at once: growing the list by doubling would
    // hold the old and the new array together at the peak.
    workbook.calc_list.reserve(workbook.calc_list.size() + workbook.formula_cells.size());
    workbook.formula_cells.for_each([&](Cell& start) {
        const bool has_precedents = !start.precedents().empty() ||
                                    (start.details && !start.details->range_precedents.empty());
        if (start.has(kOrdered) || !has_precedents) {
            return;
        }
        path.push_back({&start});
        start.set(kOnStack);
        while (!path.empty()) {
            Cell* p = next_precedent(path.back());
            if (p == nullptr) {
                Cell* done = path.back().cell;
                done->set(kOrdered);
                done->clear(kOnStack);
                workbook.calc_list.push_back(done);
                path.pop_back();
                continue;
            }
            if (p->has(kOnStack)) {
                // A circular reference: the path from p to the top is one group.
                p->set(kInCycle);
                if (path.size() == 2) {
                    path.front().cell->set(kInCycle);
                }
                const auto group = static_cast<int32_t>(workbook.cycles.size() + 1);
                std::vector<Cell*>& members = workbook.cycles[group];
                bool in_group = false;
                for (Frame& f : path) {
                    in_group = in_group || f.cell == p;
                    if (in_group) {
                        f.cell->set(kInCycle);
                        f.cell->set_cycle_group(group);
                        members.push_back(f.cell);
                    }
                }
                workbook.cycle_found = true;
                continue;
            }
            if (p->has(kOrdered) || p->has(kInCycle) || !has_formula_or_input(*p)) {
                continue;
            }
            p->set(kOnStack);
            path.push_back({p});
        }
    });
}

namespace {

/// Forgets the circular references found by the last ordering, before the
/// next ordering finds them again from the current dependencies.
void clear_cycles(Workbook& workbook) {
    for (auto& [group, cells] : workbook.cycles) {
        for (Cell* cell : cells) {
            cell->clear(kInCycle);
            cell->set_cycle_group(0);
        }
    }
    workbook.cycles.clear();
}

/// Orders every formula cell (which also finds the circular references)
/// when asked to `always` or when the dependencies changed since the last
/// ordering: the order of a full calculation, each cell after its
/// precedents, kept in the engine state. Leaves the calc list empty.
void refresh_full_order(ModelRoot& root, bool always) {
    Workbook& workbook = root.workbook;
    EngineState& state = EngineState::of(workbook);
    reset_calc_list(workbook);
    if (!always && state.ordered_version == workbook.dependencies_version) {
        return;
    }
    clear_cycles(workbook);
    order_formula_cells(root);
    std::vector<Cell*> first;
    workbook.formula_cells.for_each([&](Cell& cell) {
        if (!cell.has(kOrdered)) {
            first.push_back(&cell);  // reads no other formula
        }
    });
    // The list the ordering made becomes the order (after the cells that
    // read no other formula) rather than being copied: at a million formulas
    // that is megabytes fewer at the peak. The old order's buffer goes.
    state.full_order = std::exchange(workbook.calc_list, {});
    state.full_order_listed = true;  // so that the reset below clears its cells
    reset_calc_list(workbook);
    state.full_order.insert(state.full_order.begin(), first.begin(), first.end());
    state.full_order_exact = workbook.cycles.empty();
    workbook.for_each_cell([&](const Cell& cell) {
        state.full_order_exact =
            state.full_order_exact && !cell.has(kOrderedByLevelsOnly | kDynamicDependencies);
    });
    state.ordered_version = workbook.dependencies_version;
}

/// Re-derives the dependencies of the cells whose references are found at
/// run time and, when any changed, orders again. Answers whether anything
/// changed.
bool settle_dynamic_dependencies(ModelRoot& root) {
    Workbook& workbook = root.workbook;
    // Cells whose run-time references moved re-derived their dependencies
    // while they were computed.
    EngineState& state = EngineState::of(workbook);
    bool changed = std::exchange(state.dependencies_moved, false);
    if (!std::exchange(state.dynamic_computed, false) && !changed) {
        return false;  // no cell of the pass finds references at run time
    }
    // The cells computed in this pass are on its list.
    for_each_listed(workbook, [&](Cell* cell) {
        if (cell->has(kComputed) && cell->has(kDynamicDependencies) && cell->has(kOrdered) &&
            cell->has_active_formula()) {
            changed = derive_dependencies(workbook, *cell) || changed;
        }
    });
    if (!changed) {
        return false;
    }
    // The recorded substitutions of the data tables followed the old
    // dependencies.
    for (DataTable& table : EngineState::of(workbook).data_tables) {
        table.clear_cache();
    }
    refresh_full_order(root, true);
    return true;
}

}  // namespace

void calculate_all(ModelRoot& root) {
    Workbook& workbook = root.workbook;
    PassStateGuard pass(root);
    // Ordered anew, and the order kept for a full calculation that follows
    // before the dependencies change.
    refresh_full_order(root, true);
    // The few cells reported or marked at once, found before any is (a
    // snapshot of every formula cell would cost megabytes at the peak).
    std::vector<Cell*> starting;
    workbook.formula_cells.for_each([&](Cell& cell) {
        if (cell.has(kAlwaysReport) || cell.has(kVolatile) || cell.has(kDynamicDependencies)) {
            starting.push_back(&cell);
        }
    });
    for (Cell* cell : starting) {
        if (cell->has(kAlwaysReport)) {
            send_to_host(root, *cell);
        }
        if (!cell->has(kOrdered) &&
            (cell->has(kVolatile) || cell->has(kDynamicDependencies) || cell->has(kAlwaysReport))) {
            mark_dependents(workbook, *cell);
        }
    }
    compute_calc_list(root, nullptr);
    const bool settled = settle_dynamic_dependencies(root);
    root.status = settled ? 1 : 0;
    if (settled) {
        std::vector<Cell*> dynamic;
        workbook.volatile_cells.for_each([&](Cell& cell) {
            if (cell.has(kDynamicDependencies)) {
                dynamic.push_back(&cell);
            }
        });
        recalculate_changed(root, dynamic, nullptr);
    }
    pass.finish();
}

void calculate_everything(ModelRoot& root) {
    Workbook& workbook = root.workbook;
    EngineState& state = EngineState::of(workbook);
    PassStateGuard pass(root);
    reset_calc_list(workbook);
    // Every cell is computed, the ones a failed pass left out among them.
    state.interrupted.clear();
    // Every formula cell is computed, so no marking is needed: the ordering
    // (which also finds the circular references) gives each cell after its
    // precedents. It is kept until dependencies change.
    refresh_full_order(root, false);
    // Listed before anything can fail (the host may, in a progress report):
    // a pass cut short keeps every cell it did not compute for the next.
    for (Cell* cell : state.full_order) {
        cell->set(kOrdered);
    }
    state.full_order_listed = true;
    const ProgressSink& progress = root.progress;
    progress.call(0);
    for (size_t i = 0; i < state.full_order.size(); ++i) {
        if (i > 0 && i % kProgressStep == 0) {
            progress.call(0);
        }
        calculate_cell(workbook, *state.full_order[i]);
    }
    progress.call(0);
    if (settle_dynamic_dependencies(root)) {
        std::vector<Cell*> all = workbook.formula_cells.members();
        recalculate_changed(root, all, nullptr);
    }
    if (root.iteration_enabled && !workbook.cycles.empty()) {
        std::vector<Cell*> cycle_cells;
        for (auto& [group, cells] : workbook.cycles) {
            cycle_cells.insert(cycle_cells.end(), cells.begin(), cells.end());
        }
        std::vector<Cell*> output;
        recalculate_changed(root, cycle_cells, &output);
        iterate(root, output, nullptr);
    }
    for (DataTable& table : EngineState::of(workbook).data_tables) {
        const RangeRef& range = table.range();
        if (Cell* first = workbook.find_cell(CellAddress::make(
                range.first.row() + 1, range.first.column() + 1, range.first.sheet))) {
            table.add_pending(*first);
        }
    }
    compute_pending_data_tables(workbook);
    clear_pending_data_tables(workbook);
    reset_calc_list(workbook);
    pass.finish();
}

bool recalculate(ModelRoot& root, std::vector<Cell*> changed, bool data_tables) {
    Workbook& workbook = root.workbook;
    EngineState& state = EngineState::of(workbook);
    PassStateGuard pass(root);
    ManualCalculation manual(root.host());
    root.host_call_free = true;
    root.notify = true;
    workbook.clear_lookup_memos();
    workbook.recalculation_time_stamp = local_time_stamp(root.date_system_1904);
    // What earlier passes left uncomputed is computed now (and kept again
    // should this pass fail too).
    std::vector<Cell*> retried;
    retried.swap(state.interrupted);
    changed.insert(changed.end(), retried.begin(), retried.end());
    pass.start_from(changed);
    manual.switch_to_manual();
    if (root.iteration_enabled || !workbook.cycles.empty()) {
        for (auto& [group, cells] : workbook.cycles) {
            changed.insert(changed.end(), cells.begin(), cells.end());
        }
        std::sort(changed.begin(), changed.end());
        changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
        std::vector<Cell*> output;
        recalculate_changed(root, changed, &output);
        // Without host calls in the pass, the iteration's changes are
        // collected and reported once at the end rather than one by one.
        const bool collect = root.host_call_free;
        if (collect) {
            root.notify = false;
        }
        std::vector<Cell*> collected;
        // Circular references repeat only when the host's iteration is on;
        // otherwise each is computed once per recalculation.
        if (root.iteration_enabled) {
            iterate(root, output, collect ? &collected : nullptr);
        }
        if (collect) {
            root.notify = true;
            for (Cell* cell : output) {
                if (cell->has(kChanged)) {
                    collected.push_back(cell);
                }
            }
            std::unordered_set<Cell*> seen;
            for (Cell* cell : collected) {
                if (!cell->has(kInput) && seen.insert(cell).second) {
                    report_cell(root, *cell, nullptr);
                }
            }
        }
    } else {
        recalculate_changed(root, changed, nullptr);
    }
    root.status = settle_dynamic_dependencies(root) ? 1 : 0;
    if (data_tables) {
        root.progress.call(1);
        compute_pending_data_tables(workbook);
        clear_pending_data_tables(workbook);
    }
    resend_unreported(root);
    pass.finish();
    return manual.restore();
}

void expand_annotation_groups(ModelRoot& root, std::vector<Cell*>& changed) {
    Workbook& workbook = root.workbook;
    std::unordered_set<Cell*> listed(changed.begin(), changed.end());
    const size_t original = changed.size();
    for (size_t i = 0; i < original; ++i) {
        Cell* cell = changed[i];
        if (!cell->has(kGrouped) ||
            !(cell->has(kDirty) || (cell->has(kTouched) && root.input_edit))) {
            continue;
        }
        const auto group = root.annotations.groups.find(cell->address.lookup_sheet());
        if (group == root.annotations.groups.end()) {
            continue;
        }
        for (const auto& [name, annotation] : group->second.by_name) {
            if (!annotation.address.same_cell(cell->address) || annotation.group_text.empty()) {
                continue;
            }
            const auto [from, to] = group->second.by_group_text.equal_range(annotation.group_text);
            for (auto it = from; it != to; ++it) {
                const CellAnnotation* member = root.find_annotation(group->first, it->second);
                if (member == nullptr || member->address.is_null()) {
                    continue;
                }
                Cell& other = workbook.get_or_create_cell(member->address);
                other.set(kDirty | kTouched);
                if (listed.insert(&other).second) {
                    changed.push_back(&other);
                }
            }
        }
    }
}

void attach_host(ModelRoot& root) {
    Workbook& workbook = root.workbook;
    HostInterface& host = root.host();
    host.refresh_control_links();
    host.open_external_workbooks();
    host.restore_control_macros();
    host.refresh_pass();
    root.date_system_1904 = host.date_system_1904();
    for (Cell* cell : workbook.formula_cells.members()) {
        if (cell->has(kInput) && !cell->has_active_formula()) {
            std::vector<Cell*> cells;
            std::vector<RangeRef> ranges;
            const bool visited =
                host.visit_host_precedents(cell->address, [&](const RangeRef& raw) {
                    const RangeRef range = normalize_range(raw);
                    if (!range.is_valid()) {
                        return;
                    }
                    if (range.is_single_cell()) {
                        cells.push_back(&workbook.get_or_create_cell(range.first));
                    } else {
                        ranges.push_back(range);
                    }
                });
            if (visited) {
                workbook.clear_precedents(*cell);
                workbook.clear_range_precedents(*cell);
                for (Cell* precedent : cells) {
                    workbook.add_dependency(*cell, *precedent);
                }
                for (const RangeRef& range : ranges) {
                    workbook.add_range_precedent(*cell, range);
                }
            }
            continue;
        }
        const References refs = formula_references(workbook, *cell, true);
        for (Cell* precedent : refs.cells) {
            workbook.add_dependency(*cell, *precedent);
        }
        for (const RangeRef& range : refs.ranges) {
            workbook.add_range_precedent(*cell, range);
        }
    }
    // A data table's interior shows what its formulas give for its row and
    // column values: it waits for those formulas and for its edge cells.
    for (const RangeRef& table : workbook.data_table_ranges) {
        const uint16_t sheet = table.first.sheet;
        Cell& corner = workbook.get_or_create_cell(table.first);
        for (uint32_t r = table.first.row() + 1; r <= table.last.row(); ++r) {
            for (uint32_t c = table.first.column() + 1; c <= table.last.column(); ++c) {
                Cell& interior = workbook.get_or_create_cell(CellAddress::make(r, c, sheet));
                workbook.add_dependency(interior, corner);
                workbook.add_dependency(interior, workbook.get_or_create_cell(CellAddress::make(
                                                      table.first.row(), c, sheet)));
                workbook.add_dependency(interior, workbook.get_or_create_cell(CellAddress::make(
                                                      r, table.first.column(), sheet)));
            }
        }
    }
    calculate_all(root);
    reset_calc_list(workbook);
}

}  // namespace vornix
