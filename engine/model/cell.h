#pragma once
/// \file
/// One cell of the model: its value, address, flags, dependency sets and
/// (for formula cells) its formula binding.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/model/compact_list.h"
#include "engine/model/record_store.h"
#include "engine/values/cell_value.h"

namespace vornix {

class Node;
class Cell;
using NodePtr = std::unique_ptr<Node>;

/// Cell flag bits. Bits listed in kStoredCellFlags come from the model
/// stream; the others are run-time state.
enum CellFlag : uint32_t {
    kOnStack = 0x1,
    kComputed = 0x2,
    kVolatile = 0x4,
    kGrouped = 0x8,
    kInput = 0x10,
    kDynamicDependencies = 0x20,
    kOrdered = 0x40,
    kDirty = 0x80,
    kInCycle = 0x100,
    kArrayFormula = 0x200,
    kAlwaysReport = 0x400,
    kDataTableCell = 0x800,
    kSubtotalFormula = 0x1000,
    kSilent = 0x2000,
    kChanged = 0x4000,
    kTouched = 0x8000,
    kNoRangeDependents = 0x20000,
    // Membership marks of the workbook's cell registries (run-time only).
    kInFormulaSet = 0x40000,
    kInVolatileSet = 0x80000,
};

/// Flags copied from (and written to) cell records of the model stream.
inline constexpr uint32_t kStoredCellFlags = kVolatile | kGrouped | kInput | kDynamicDependencies |
                                             kArrayFormula | kAlwaysReport | kDataTableCell |
                                             kSubtotalFormula | kTouched;
/// Flag of a cell record whose formula index is deferred (bound lazily).
inline constexpr uint32_t kDeferredFormulaRecordFlag = 0x10000;

/// Sorted set of cell pointers without duplicates, searched by bisection.
/// Most formula cells have one or two precedents and dependents, and a model
/// has millions of sets, so a set of up to two members keeps them in place
/// (16 bytes, nothing allocated); a larger one moves them to an array on the
/// heap that carries its own size and capacity.
class CellSet {
public:
    CellSet() = default;
    CellSet(const CellSet&) = delete;
    CellSet& operator=(const CellSet&) = delete;
    ~CellSet() { clear(); }

    bool contains(const Cell* cell) const {
        return std::binary_search(begin(), end(), cell, std::less<const Cell*>());
    }
    /// Inserts in order; false when already present.
    bool insert(Cell* cell);
    /// Removes; false when absent.
    bool erase(const Cell* cell);
    void clear();
    uint32_t size() const {
        if (spilled()) {
            return spill()->size;
        }
        return static_cast<uint32_t>(slots_[0] != nullptr) +
               static_cast<uint32_t>(slots_[1] != nullptr);
    }
    bool empty() const { return size() == 0; }
    Cell* const* begin() const { return spilled() ? spill_items() : slots_; }
    Cell* const* end() const { return begin() + size(); }

private:
    /// Header of the heap array; the members follow it.
    struct Spill {
        uint32_t size;
        uint32_t capacity;
    };
    static Cell* spill_mark() { return reinterpret_cast<Cell*>(uintptr_t{1}); }
    bool spilled() const { return slots_[1] == spill_mark(); }
    Spill* spill() const { return reinterpret_cast<Spill*>(slots_[0]); }
    Cell** spill_items() const { return reinterpret_cast<Cell**>(spill() + 1); }
    /// Moves the members to a heap array of the given capacity.
    void grow(uint32_t capacity);

    // In place: the members in order, unused slots null. Spilled: slots_[0]
    // points at the Spill header and slots_[1] is spill_mark().
    Cell* slots_[2] = {nullptr, nullptr};
};

/// A cell's hyperlink, classified from its stored text.
struct HyperlinkInfo {
    enum Kind : int { kWeb = 1, kMail = 2, kOther = 3, kLocation = 4 };
    int kind = kOther;
    TextString address;   // kinds 1-3: the link text
    TextString location;  // kind 4: the in-workbook location after "#"
    TextString stored;    // the text as stored

    static HyperlinkInfo classify(TextView text);
};

/// The argument expressions of one formula cell, in order (an entry may be
/// null). Most formulas have one or two, and every formula cell has a list:
/// up to two are held in place, more in an array on the heap. At most
/// kMaxSize (a formula's text is far too short to hold more references); the
/// 16-bit counts leave room after them for the binding's template number.
class ArgumentList {
public:
    static constexpr size_t kMaxSize = UINT16_MAX;

    ArgumentList() noexcept;
    ~ArgumentList();
    ArgumentList(ArgumentList&& other) noexcept;
    ArgumentList& operator=(ArgumentList&& other) noexcept;
    ArgumentList(const ArgumentList&) = delete;
    ArgumentList& operator=(const ArgumentList&) = delete;

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    NodePtr* data() { return on_heap() ? heap_ : local_; }
    const NodePtr* data() const { return on_heap() ? heap_ : local_; }
    NodePtr* begin() { return data(); }
    NodePtr* end() { return data() + size_; }
    const NodePtr* begin() const { return data(); }
    const NodePtr* end() const { return data() + size_; }
    NodePtr& operator[](size_t i) { return data()[i]; }
    const NodePtr& operator[](size_t i) const { return data()[i]; }

    /// Makes room for n entries in all.
    void reserve(size_t n);
    void push_back(NodePtr argument);
    /// Drops every entry (and the heap array).
    void clear();

private:
    static constexpr uint16_t kInPlace = 2;
    bool on_heap() const { return capacity_ > kInPlace; }
    /// Ends the entries' lifetimes (and frees the heap array).
    void destroy() noexcept;
    /// Starts empty in-place entries (after destroy()).
    void make_local() noexcept;

    union {
        NodePtr local_[kInPlace];  // capacity_ == kInPlace
        NodePtr* heap_;            // capacity_ > kInPlace
    };
    uint16_t size_ = 0;
    uint16_t capacity_ = kInPlace;
};

/// The formula of one cell: which template, its array range, and its own
/// argument expressions referred to by the template's placeholders.
/// (An array formula's range is kept with the cell's extras.)
struct FormulaBinding {
    FormulaBinding();
    ~FormulaBinding();
    FormulaBinding(FormulaBinding&&) noexcept;
    FormulaBinding& operator=(FormulaBinding&&) noexcept;

    /// The template number takes the padding at the list's end.
    [[no_unique_address]] ArgumentList arguments;
    int32_t formula_index = -1;

    /// Deep copy (argument expressions cloned).
    FormulaBinding clone() const;
};

/// A range a formula reads as a whole, with the cell's position among the
/// range's readers (so that leaving the range takes constant time).
struct RangePrecedent {
    RangeRef range;
    uint32_t slot = 0;
};

/// What recalculation keeps about the ranges a formula reaches beyond its
/// text; few formulas need it, so it is allocated apart from their details.
struct CellReach {
    /// The ranges the formula's OFFSET and INDIRECT calls gave when it was
    /// last computed (sorted): dependencies found at run time.
    std::vector<RangeRef> dynamic_reach;
    /// Ranges with many readers whose level this cell raises (the readers
    /// are ordered by the range's level instead of one by one).
    std::vector<RangeRef> range_marks;
};

/// What few cells have, allocated apart from their details.
struct CellExtras {
    std::unique_ptr<HyperlinkInfo> hyperlink;
    std::unique_ptr<CellReach> reach;
    /// The range of the array formula the cell belongs to (read only while
    /// the cell has a binding).
    RangeRef array_range = RangeRef::null();
    int32_t cycle_group = 0;
    /// A formula switched off by an input edit, to come back later.
    int32_t deferred_formula = -1;
};

/// The rarely used parts of a cell, allocated on first use so that plain
/// value cells stay small. Every formula cell has one, so it holds only
/// what most formulas use; the rest is in its extras.
struct CellDetails {
    /// Most formulas read one range, if any. The two flags after it take the
    /// padding at its end.
    [[no_unique_address]] GrowingList<RangePrecedent> range_precedents;
    bool has_binding = false;
    /// Made in a RecordStore (set by the store only).
    bool stored_ = false;
    /// In use when has_binding.
    [[no_unique_address]] FormulaBinding binding;
    /// The cells the formula reads one by one.
    CellSet precedents;
    std::unique_ptr<CellExtras> extras;

    /// Details made in a RecordStore leave their bytes to the store.
    static void operator delete(CellDetails* details, std::destroying_delete_t) {
        const bool stored = details->stored_;
        details->~CellDetails();
        if (stored) {
            RecordStore::release(details, sizeof(CellDetails));
        } else {
            ::operator delete(details);
        }
    }

private:
    friend class RecordStore;
    void mark_stored() { stored_ = true; }
};
// A million formula cells keep a million of these: every padding byte is
// taken (64-bit layout).
static_assert(sizeof(void*) != 8 || sizeof(FormulaBinding) == 24);
static_assert(sizeof(void*) != 8 || sizeof(CellDetails) == 64);

class Cell {
public:
    Cell() = default;
    Cell(const Cell&) = delete;
    Cell& operator=(const Cell&) = delete;

    bool has(uint32_t flag) const { return (flags & flag) != 0; }
    void set(uint32_t flag) { flags |= flag; }
    void clear(uint32_t flag) { flags &= ~flag; }

    CellDetails& details_or_create() {
        if (!details) {
            details = std::make_unique<CellDetails>();
        }
        return *details;
    }
    CellExtras* extras() const { return details ? details->extras.get() : nullptr; }
    CellExtras& extras_or_create() {
        std::unique_ptr<CellExtras>& extras = details_or_create().extras;
        if (!extras) {
            extras = std::make_unique<CellExtras>();
        }
        return *extras;
    }
    CellReach* reach() const {
        const CellExtras* e = extras();
        return e != nullptr ? e->reach.get() : nullptr;
    }
    CellReach& reach_or_create() {
        std::unique_ptr<CellReach>& reach = extras_or_create().reach;
        if (!reach) {
            reach = std::make_unique<CellReach>();
        }
        return *reach;
    }
    FormulaBinding* binding() const {
        return details && details->has_binding ? &details->binding : nullptr;
    }
    FormulaBinding& binding_or_create();
    /// Template index of the active formula, or -1.
    int32_t formula_index() const {
        const FormulaBinding* b = binding();
        return b != nullptr ? b->formula_index : -1;
    }
    bool has_active_formula() const { return formula_index() >= 0; }
    int32_t deferred_formula() const {
        const CellExtras* e = extras();
        return e != nullptr ? e->deferred_formula : -1;
    }
    /// Sets aside a formula (-1: none); clearing allocates nothing.
    void set_deferred_formula(int32_t formula_index) {
        if (formula_index >= 0 || extras() != nullptr) {
            extras_or_create().deferred_formula = formula_index;
        }
    }
    HyperlinkInfo* hyperlink() const {
        const CellExtras* e = extras();
        return e != nullptr ? e->hyperlink.get() : nullptr;
    }
    int32_t cycle_group() const {
        const CellExtras* e = extras();
        return e != nullptr ? e->cycle_group : 0;
    }
    /// Puts the cell in a circle's group (0: none); clearing allocates
    /// nothing.
    void set_cycle_group(int32_t group) {
        if (group != 0 || extras() != nullptr) {
            extras_or_create().cycle_group = group;
        }
    }
    /// The array-formula range the cell belongs to (null range when none).
    RangeRef array_range() const {
        const CellExtras* e = extras();
        return e != nullptr && binding() != nullptr ? e->array_range : RangeRef::null();
    }
    /// Gives the cell a binding (every cell of an array formula has one)
    /// and the array's range.
    void set_array_range(const RangeRef& range) {
        binding_or_create();
        extras_or_create().array_range = range;
    }
    /// Member of a multi-cell array formula whose anchor is another cell.
    bool is_array_member() const {
        if (!has(kArrayFormula) || has(kDataTableCell)) {
            return false;
        }
        const RangeRef r = array_range();
        return r.is_valid() && !r.first.same_cell(address);
    }

    /// The cells a formula reads one by one (only formula cells have any,
    /// so they are kept with the details).
    const CellSet& precedents() const { return details ? details->precedents : no_precedents(); }

    CellValue value;
    CellAddress address;
    uint32_t flags = 0;
    int32_t level = 0;
    CellSet dependents;
    std::unique_ptr<CellDetails> details;

private:
    static const CellSet& no_precedents();
};

}  // namespace vornix
