#pragma once
/// \file
/// Finds the range-dependency entries whose range contains a cell without
/// scanning them all: entries are filed by sheet and column (wide ones per
/// sheet), and within a column by height class (heights from 2^k to
/// 2^(k+1) - 1 rows) in order of their first row. An entry of class k that
/// contains row r starts at most 2^(k+1) - 2 rows above it, so a query looks
/// at each class only from there to r: about as many entries as contain the
/// cell, however many ranges a column holds.
///
/// Each entry has a number (its place in the map's order), and beside the
/// index a dense record under that number: its columns, the pass that last
/// marked its readers, and where its readers start in one array of them all.
/// A wide pass meets hundreds of thousands of entries: it reads those
/// records and readers one after another instead of a map node and a
/// readers' array apiece, scattered over the heap.

#include <array>
#include <bit>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "engine/model/workbook.h"

namespace vornix {

class RangeIndex {
public:
    using Entry = RangeDependencyMap::value_type;

    /// Rebuilds the index when the map changed since the last query.
    void refresh(RangeDependencyMap& map, uint64_t version);
    /// Visits every entry whose range contains the address.
    template <typename Fn>
    void for_each_containing(const CellAddress& address, Fn&& fn) const;
    /// Visits every entry whose range holds at least one of the rows
    /// (ascending, no repeats) of one column of a sheet (its lookup sheet);
    /// an entry may be visited more than once. Many rows are answered by one
    /// sweep over the column's entries beside the rows, few by a query each.
    template <typename Fn>
    void for_each_meeting(uint16_t sheet, uint32_t column, std::span<const uint32_t> rows,
                          Fn&& fn) const;
    bool empty() const { return count_ == 0; }

    // ---- the marking of a wide pass, from the dense records ----

    /// Copies every entry's readers beside the index when the dependencies
    /// changed since the last copy (readers come and go without entries
    /// doing so). A wide pass asks for it before it marks.
    void refresh_readers(uint64_t dependencies_version);
    /// Hands `fn` each reader of every entry containing the address that
    /// pass `pass` has not reached yet, and records that it has.
    template <typename Fn>
    void for_each_new_reader_containing(const CellAddress& address, uint32_t pass, Fn&& fn);
    /// The same for the entries meeting rows of a column (as
    /// for_each_meeting), each entry's readers once.
    template <typename Fn>
    void for_each_new_reader_meeting(uint16_t sheet, uint32_t column,
                                     std::span<const uint32_t> rows, uint32_t pass, Fn&& fn);
    /// Forgets which pass reached each entry (when pass numbers start over).
    void forget_passes();

private:
    static constexpr uint32_t kMaxColumns = 64;  // wider entries are filed per sheet
    static constexpr unsigned kClasses = 32;     // row counts below 2^32

    struct Span {
        uint32_t first;  // rows of the entry's range
        uint32_t last;
        uint32_t number;  // of the entry
    };
    /// What a query needs of an entry, under its number.
    struct Record {
        uint32_t first_column;
        uint32_t last_column;
        uint32_t pass = 0;     // the last pass that reached its readers
        uint32_t readers = 0;  // where they start in readers_
    };
    /// The entries of one column (or the wide ones of a sheet): by class,
    /// then by first row; `start[k]` is where class k begins.
    struct Filed {
        uint32_t classes = 0;  // bit k: class k holds entries
        std::array<uint32_t, kClasses + 1> start{};
        std::vector<Span> spans;
    };

    static unsigned height_class(const Span& s) {
        return static_cast<unsigned>(std::bit_width(s.last - s.first + 1u)) - 1;
    }
    static uint64_t column_key(uint16_t sheet, uint32_t column) {
        return (uint64_t{sheet} << 32) | column;
    }
    static void arrange(Filed& filed);
    bool meets_column(uint32_t number, uint32_t column) const {
        const Record& r = records_[number];
        return r.first_column <= column && column <= r.last_column;
    }
    template <typename Fn>
    void reach_readers(uint32_t number, uint32_t pass, Fn& fn) {
        Record& record = records_[number];
        if (record.pass == pass) {
            return;
        }
        record.pass = pass;
        if (readers_version_ == kNoReaders) {
            // Not copied since the entries changed: the entry's own.
            for (Cell* reader : entries_[number]->second.readers) {
                fn(*reader);
            }
            return;
        }
        Cell* const* reader = readers_.data() + record.readers;
        Cell* const* end = readers_.data() + records_[number + 1].readers;
        for (; reader < end; ++reader) {
            fn(**reader);
        }
    }
    const Filed* find_column(uint16_t sheet, uint32_t column) const {
        auto it = columns_.find(column_key(sheet, column));
        return it != columns_.end() ? &it->second : nullptr;
    }
    const Filed* find_wide(uint16_t sheet) const {
        if (wide_.empty()) {
            return nullptr;
        }
        auto it = wide_.find(sheet);
        return it != wide_.end() ? &it->second : nullptr;
    }

    /// Both hand `fn` the numbers of the entries found.
    template <typename Fn>
    void visit(const Filed& filed, const CellAddress& address, Fn& fn) const;
    template <typename Fn>
    void sweep(const Filed& filed, uint32_t column, std::span<const uint32_t> rows, Fn& fn) const;
    template <typename Fn>
    void containing(const CellAddress& address, Fn& fn) const;
    template <typename Fn>
    void meeting(uint16_t sheet, uint32_t column, std::span<const uint32_t> rows, Fn& fn) const;

    /// Bit c: some sheet files entries in column c (wide ones count for every
    /// column), so that a cell of any other column is answered without a
    /// search.
    bool column_may_hold(uint32_t column) const {
        return (column_bits_[(column >> 6) & (kColumnWords - 1)] >> (column & 63)) & 1;
    }
    static constexpr uint32_t kColumnWords = 256;  // 16 384 columns

    static constexpr uint64_t kNoReaders = ~uint64_t{0};

    uint64_t version_ = ~uint64_t{0};
    size_t count_ = 0;
    /// Under each entry's number: the entry, its record (one more at the
    /// end, where the last entry's readers end).
    std::vector<Entry*> entries_;
    std::vector<Record> records_;
    std::vector<Cell*> readers_;
    uint64_t readers_version_ = kNoReaders;
    std::array<uint64_t, kColumnWords> column_bits_{};
    std::unordered_map<uint64_t, Filed> columns_;
    std::unordered_map<uint16_t, Filed> wide_;
};

template <typename Fn>
void RangeIndex::visit(const Filed& filed, const CellAddress& address, Fn& fn) const {
    const uint32_t row = address.row();
    const uint32_t column = address.column();
    for (uint32_t mask = filed.classes; mask != 0; mask &= mask - 1) {
        const auto k = static_cast<unsigned>(std::countr_zero(mask));
        // The tallest entry of the class starts this far above the row.
        const uint64_t reach = (uint64_t{2} << k) - 2;
        const uint32_t from = row > reach ? static_cast<uint32_t>(row - reach) : 0;
        const Span* begin = filed.spans.data() + filed.start[k];
        const Span* end = filed.spans.data() + filed.start[k + 1];
        // First span of the class starting at or below `from` (by bisection).
        while (begin < end) {
            const Span* middle = begin + (end - begin) / 2;
            if (middle->first < from) {
                begin = middle + 1;
            } else {
                end = middle;
            }
        }
        end = filed.spans.data() + filed.start[k + 1];
        for (const Span* s = begin; s < end && s->first <= row; ++s) {
            // The filed entries are on the address's sheet.
            if (s->last >= row && meets_column(s->number, column)) {
                fn(s->number);
            }
        }
    }
}

template <typename Fn>
void RangeIndex::sweep(const Filed& filed, uint32_t column, std::span<const uint32_t> rows,
                       Fn& fn) const {
    // Within a class the entries come by first row, and so do the rows: the
    // first row at or below an entry's top only moves down.
    for (uint32_t mask = filed.classes; mask != 0; mask &= mask - 1) {
        const auto k = static_cast<unsigned>(std::countr_zero(mask));
        const Span* end = filed.spans.data() + filed.start[k + 1];
        const uint32_t* row = rows.data();
        const uint32_t* last_row = rows.data() + rows.size();
        for (const Span* s = filed.spans.data() + filed.start[k]; s < end; ++s) {
            while (row < last_row && *row < s->first) {
                ++row;
            }
            if (row == last_row) {
                break;
            }
            if (*row <= s->last && meets_column(s->number, column)) {
                fn(s->number);
            }
        }
    }
}

template <typename Fn>
void RangeIndex::meeting(uint16_t sheet, uint32_t column, std::span<const uint32_t> rows,
                         Fn& fn) const {
    if (count_ == 0 || rows.empty() || !column_may_hold(column)) {
        return;
    }
    for (const Filed* filed : {find_column(sheet, column), find_wide(sheet)}) {
        if (filed == nullptr) {
            continue;
        }
        if (rows.size() * 32 < filed->spans.size()) {
            for (const uint32_t row : rows) {
                const CellAddress address = CellAddress::make(row, column, sheet);
                visit(*filed, address, fn);
            }
        } else {
            sweep(*filed, column, rows, fn);
        }
    }
}

template <typename Fn>
void RangeIndex::containing(const CellAddress& address, Fn& fn) const {
    if (count_ == 0 || !column_may_hold(address.column())) {
        return;
    }
    const uint16_t sheet = address.lookup_sheet();
    if (auto it = columns_.find(column_key(sheet, address.column())); it != columns_.end()) {
        visit(it->second, address, fn);
    }
    if (!wide_.empty()) {
        if (auto it = wide_.find(sheet); it != wide_.end()) {
            visit(it->second, address, fn);
        }
    }
}

template <typename Fn>
void RangeIndex::for_each_containing(const CellAddress& address, Fn&& fn) const {
    auto entry = [&](uint32_t number) { fn(*entries_[number]); };
    containing(address, entry);
}

template <typename Fn>
void RangeIndex::for_each_meeting(uint16_t sheet, uint32_t column, std::span<const uint32_t> rows,
                                  Fn&& fn) const {
    auto entry = [&](uint32_t number) { fn(*entries_[number]); };
    meeting(sheet, column, rows, entry);
}

template <typename Fn>
void RangeIndex::for_each_new_reader_containing(const CellAddress& address, uint32_t pass,
                                                Fn&& fn) {
    auto entry = [&](uint32_t number) { reach_readers(number, pass, fn); };
    containing(address, entry);
}

template <typename Fn>
void RangeIndex::for_each_new_reader_meeting(uint16_t sheet, uint32_t column,
                                             std::span<const uint32_t> rows, uint32_t pass,
                                             Fn&& fn) {
    auto entry = [&](uint32_t number) { reach_readers(number, pass, fn); };
    meeting(sheet, column, rows, entry);
}

}  // namespace vornix
