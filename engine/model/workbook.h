#pragma once
/// \file
/// The Workbook: every cell (owned in fixed-size blocks), the cell index,
/// the formula pools, the dependency bookkeeping and the recalculation work
/// lists. Evaluation state belongs to the formula engine and hangs off the
/// workbook as an opaque runtime object.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "engine/model/cell.h"
#include "engine/model/cell_index.h"
#include "engine/model/node.h"

namespace vornix {

class ModelRoot;

/// Insertion-ordered set of cells with membership kept in a cell flag, so
/// that iteration order is deterministic and membership costs no memory.
class CellRegistry {
public:
    explicit CellRegistry(uint32_t member_flag) : flag_(member_flag) {}
    bool contains(const Cell& cell) const { return cell.has(flag_); }
    void insert(Cell& cell);
    void erase(Cell& cell);
    size_t size() const { return live_; }
    void reserve(size_t n) { cells_.reserve(n); }
    /// Visits the members in insertion order.
    template <typename Fn>
    void for_each(Fn&& fn) const {
        for (Cell* cell : cells_) {
            if (cell->has(flag_)) {
                fn(*cell);
            }
        }
    }
    /// The members in insertion order (a snapshot).
    std::vector<Cell*> members() const;

private:
    uint32_t flag_;
    std::vector<Cell*> cells_;
    size_t live_ = 0;
};

struct FormulaTemplate {
    int32_t index = 0;
    NodePtr root;
    std::vector<uint8_t> bytes;  // carried with the template, not read by the engine
};

struct RangeLess {
    bool operator()(const RangeRef& a, const RangeRef& b) const { return range_less(a, b); }
};

/// The cells that read one range, in the order they came (a leaving cell's
/// place is taken by the last one). Most ranges of a large workbook have a
/// single reader (a SUM over its own row): one is held in place, more in an
/// array on the heap. 16 bytes.
class ReaderList {
public:
    ReaderList() : one_(nullptr) {}
    ~ReaderList() {
        if (on_heap()) {
            delete[] many_;
        }
    }
    ReaderList(ReaderList&& other) noexcept
        : size_(std::exchange(other.size_, 0)), capacity_(std::exchange(other.capacity_, 1)) {
        if (capacity_ > 1) {
            many_ = std::exchange(other.many_, nullptr);
        } else {
            one_ = std::exchange(other.one_, nullptr);
        }
    }
    ReaderList(const ReaderList&) = delete;
    ReaderList& operator=(const ReaderList&) = delete;
    ReaderList& operator=(ReaderList&&) = delete;

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    Cell* const* begin() const { return on_heap() ? many_ : &one_; }
    Cell* const* end() const { return begin() + size_; }
    Cell*& operator[](size_t i) { return (on_heap() ? many_ : &one_)[i]; }
    Cell* back() const { return begin()[size_ - 1]; }
    void push_back(Cell* cell);
    void pop_back() { --size_; }

private:
    bool on_heap() const { return capacity_ > 1; }
    union {
        Cell* one_;    // capacity_ == 1
        Cell** many_;  // capacity_ > 1
    };
    uint32_t size_ = 0;
    uint32_t capacity_ = 1;
};

/// Cells that read a range as a whole, keyed by the range.
struct RangeDependencyEntry {
    ReaderList readers;
    int32_t required_level = 0;
    /// The recalculation pass whose marking reached the range (the engine
    /// numbers its passes from 1, so that ending a pass clears no entry).
    uint32_t active_pass = 0;
};
using RangeDependencyMap = std::map<RangeRef, RangeDependencyEntry, RangeLess>;

/// A memo of the function library (exact-search memos, the RANK memo, the
/// criteria memo).
class LookupMemo {
public:
    virtual ~LookupMemo() = default;
    virtual void clear() = 0;
};
/// Which hidden rows SUBTOTAL's aggregates leave out: none (only the nested
/// subtotals), the rows a filter hides (codes 1 to 11), every hidden row
/// (codes 101 to 111).
enum class SubtotalRows : uint8_t { AllCounted, FilterShown, ShownOnly };

/// HostRows holds what a host keeps of the rows it shows for the length of
/// a pass (emptied with the other memos).
enum class MemoSlot : size_t {
    VLookup = 0,
    HLookup = 1,
    Match = 2,
    Rank = 3,
    Criteria = 4,
    HostRows = 5,
};
inline constexpr size_t kMemoSlots = 6;

/// Evaluation state that the formula engine keeps per workbook.
class WorkbookRuntime {
public:
    virtual ~WorkbookRuntime() = default;
};

class Workbook {
public:
    explicit Workbook(ModelRoot& owner);
    ~Workbook();
    Workbook(const Workbook&) = delete;
    Workbook& operator=(const Workbook&) = delete;

    ModelRoot& owner() const { return owner_; }

    Cell* find_cell(const CellAddress& address) const { return index.find(address); }
    /// The cell at the address, created (empty, flags 0) when absent.
    Cell& get_or_create_cell(const CellAddress& address);
    /// A cell's value. The cells of an array formula show their element of
    /// its result, the anchor included: the anchor holds the whole result,
    /// but a range over it reads its own element.
    const CellValue& cell_value(Cell& cell) {
        return cell.has(kArrayFormula) ? array_formula_value(cell) : cell.value;
    }
    /// The value at an address, the shared Empty value when there is no cell.
    const CellValue& value_at(const CellAddress& address);
    void set_cell_value(Cell& cell, const CellValue& value) { cell.value = value; }

    void bind_formula(Cell& cell, int32_t index);
    /// Binds a deferred formula (input edits switched on) and lists the cell.
    void bind_deferred(Cell& cell, std::vector<Cell*>& list);
    void unbind_formula(Cell& cell);
    /// Registers the membership of a cell in the formula and volatile sets
    /// according to its formula and flags.
    void register_cell(Cell& cell);

    void add_dependency(Cell& cell, Cell& precedent);
    /// Replaces a cell's precedents (dependents updated on both sides).
    void clear_precedents(Cell& cell);
    void add_range_precedent(Cell& cell, const RangeRef& range);
    void clear_range_precedents(Cell& cell);

    const Node* template_root(int32_t index) const;
    const Node* shared_expression(int32_t index) const;

    size_t cell_count() const { return cell_count_; }
    /// Visits every cell in creation order.
    template <typename Fn>
    void for_each_cell(Fn&& fn) const {
        size_t left = cell_count_;
        for (size_t b = 0; b < cell_blocks_.size(); ++b) {
            const size_t n = std::min(left, block_size(b));
            for (size_t i = 0; i < n; ++i) {
                fn(cell_blocks_[b][i]);
            }
            left -= n;
        }
    }

    void clear_lookup_memos();
    LookupMemo* memo(MemoSlot slot) const { return lookup_memos[static_cast<size_t>(slot)].get(); }

    /// The compiled cells' argument nodes and details records. Declared
    /// first: it goes after everything that may hold them.
    RecordStore records;
    CellIndex index;
    CellRegistry formula_cells{kInFormulaSet};
    CellRegistry volatile_cells{kInVolatileSet};
    RangeDependencyMap range_dependencies;
    /// Changes whenever an entry of range_dependencies is added or removed.
    uint64_t range_dependencies_version = 0;
    /// Changes whenever a precedent, a range precedent or a formula changes.
    uint64_t dependencies_version = 0;
    std::vector<Cell*> level_stack;
    std::vector<Cell*> calc_list;
    std::vector<FormulaTemplate> templates;
    std::vector<NodePtr> shared_expressions;
    /// Whole ranges of the what-if data tables (top row and left column
    /// included), without duplicates, in stream order.
    std::vector<RangeRef> data_table_ranges;
    /// Circular-reference groups found by the last orderings.
    std::map<int32_t, std::vector<Cell*>> cycles;
    bool subtotal_mode = false;
    /// In subtotal mode, which hidden rows the aggregates leave out.
    SubtotalRows subtotal_rows = SubtotalRows::AllCounted;
    bool cycle_found = false;
    bool range_levels_on = false;
    bool lookup_memo_suspended = false;
    std::array<std::unique_ptr<LookupMemo>, kMemoSlots> lookup_memos;
    std::unique_ptr<WorkbookRuntime> runtime;
    /// Local date and time of the running recalculation (0 outside one).
    double recalculation_time_stamp = 0;

private:
    // Cells come in blocks that double from kFirstCellBlock to kCellBlockSize
    // cells, so that a small model takes little memory and a large one few
    // allocations.
    static constexpr size_t kFirstCellBlock = 64;
    static constexpr size_t kCellBlockSize = 4096;
    static size_t block_size(size_t block) {
        return block < 6 ? kFirstCellBlock << block : kCellBlockSize;
    }

    const CellValue& array_formula_value(Cell& cell);

    Cell* allocate_cell();

    ModelRoot& owner_;
    std::vector<std::unique_ptr<Cell[]>> cell_blocks_;
    size_t cell_count_ = 0;
    size_t block_used_ = 0;  // cells taken from the last block
};

}  // namespace vornix
