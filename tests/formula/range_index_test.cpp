// The index of range dependencies finds exactly the entries whose range holds
// a cell: checked against a plain scan of every entry, for ranges of every
// height class (single rows to whole columns), wide ranges filed per sheet,
// and cells on both sheets, inside, beside and between the ranges; and the
// ranges meeting any of many rows of a column.

#include "engine/formula/range_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace vornix::testing {
namespace {

/// 3000 ranges on two sheets: heights from one row to whole columns, one
/// in ten wide enough to be filed per sheet.
RangeDependencyMap random_ranges(std::mt19937& rng) {
    RangeDependencyMap map;
    const uint32_t heights[] = {1, 2, 3, 5, 8, 40, 1000, 5000, 70000, 1048576};
    for (int i = 0; i < 3000; ++i) {
        const uint16_t sheet = static_cast<uint16_t>(rng() % 2);
        const uint32_t height = heights[rng() % std::size(heights)];
        const uint32_t width = rng() % 10 == 0 ? 100 + rng() % 200 : 1 + rng() % 4;
        const uint32_t row = height == 1048576 ? 0 : rng() % (1048576 - height);
        const uint32_t column = rng() % (16384 - width);
        const RangeRef range{CellAddress::make(row, column, sheet),
                             CellAddress::make(row + height - 1, column + width - 1, sheet)};
        map.try_emplace(range);
    }
    return map;
}

TEST(RangeIndex, FindsExactlyTheRangesHoldingACell) {
    std::mt19937 rng(17);
    RangeDependencyMap map = random_ranges(rng);
    RangeIndex index;
    index.refresh(map, 1);
    for (int probe = 0; probe < 4000; ++probe) {
        // Near a range's corner half of the time, anywhere otherwise.
        CellAddress at;
        if (probe % 2 == 0) {
            auto it = map.begin();
            std::advance(it, static_cast<long>(rng() % map.size()));
            const RangeRef& r = it->first;
            const uint32_t row = rng() % 2 == 0 ? r.first.row() : r.last.row();
            const int32_t shift = static_cast<int32_t>(rng() % 3) - 1;
            at = CellAddress::make(
                static_cast<uint32_t>(std::clamp<int64_t>(int64_t{row} + shift, 0, 1048575)),
                r.first.column() + rng() % r.columns(), r.first.sheet);
        } else {
            at = CellAddress::make(rng() % 1048576, rng() % 400, static_cast<uint16_t>(rng() % 2));
        }
        std::vector<const RangeIndex::Entry*> found;
        index.for_each_containing(at, [&](RangeIndex::Entry& e) { found.push_back(&e); });
        std::vector<const RangeIndex::Entry*> expected;
        for (const RangeIndex::Entry& e : map) {
            if (e.first.contains(at)) {
                expected.push_back(&e);
            }
        }
        std::sort(found.begin(), found.end());
        std::sort(expected.begin(), expected.end());
        ASSERT_EQ(found, expected)
            << "row " << at.row() << " column " << at.column() << " sheet " << at.sheet;
    }
}

TEST(RangeIndex, FindsTheRangesMeetingRowsOfAColumn) {
    // Row sets of every size down one column (a pasted column is a large
    // one): few rows are looked up one by one, many in one sweep; either way
    // exactly the ranges holding one of them are found.
    std::mt19937 rng(23);
    RangeDependencyMap map = random_ranges(rng);
    RangeIndex index;
    index.refresh(map, 1);
    const size_t sizes[] = {1, 2, 20, 90, 400, 5000};
    for (int probe = 0; probe < 600; ++probe) {
        auto it = map.begin();
        std::advance(it, static_cast<long>(rng() % map.size()));
        const RangeRef& r = it->first;
        const uint16_t sheet = r.first.sheet;
        const uint32_t column =
            probe % 5 == 0 ? rng() % 400 : r.first.column() + rng() % r.columns();
        // Rows near the range's corners and anywhere.
        std::vector<uint32_t> rows;
        const size_t count = sizes[rng() % std::size(sizes)];
        for (size_t i = 0; i < count; ++i) {
            const uint32_t corner = rng() % 2 == 0 ? r.first.row() : r.last.row();
            const int64_t row = i % 3 == 0 ? static_cast<int64_t>(rng() % 1048576)
                                           : int64_t{corner} + static_cast<int32_t>(rng() % 5) - 2;
            rows.push_back(static_cast<uint32_t>(std::clamp<int64_t>(row, 0, 1048575)));
        }
        std::sort(rows.begin(), rows.end());
        rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
        std::vector<const RangeIndex::Entry*> found;
        index.for_each_meeting(sheet, column, rows,
                               [&](RangeIndex::Entry& e) { found.push_back(&e); });
        std::vector<const RangeIndex::Entry*> expected;
        for (const RangeIndex::Entry& e : map) {
            // The first of the rows at or below the range's top.
            const auto row = std::lower_bound(rows.begin(), rows.end(), e.first.first.row());
            if (row != rows.end() && e.first.contains(CellAddress::make(*row, column, sheet))) {
                expected.push_back(&e);
            }
        }
        std::sort(found.begin(), found.end());
        found.erase(std::unique(found.begin(), found.end()), found.end());
        std::sort(expected.begin(), expected.end());
        ASSERT_EQ(found, expected)
            << "column " << column << " sheet " << sheet << ", " << rows.size() << " rows";
    }
}

TEST(RangeIndex, AWidePassReachesEachEntrysReadersOnceFromTheirCopy) {
    // Each entry read by one to three of 40 cells. A pass reaches the
    // readers of the entries meeting the rows (or holding a cell) once,
    // however often it meets them; the next pass reaches them again; readers
    // added to an entry that was already there are copied when the
    // dependencies' version moves.
    std::mt19937 rng(29);
    RangeDependencyMap map = random_ranges(rng);
    std::vector<Cell> cells(40);
    for (auto& [range, entry] : map) {
        for (uint32_t n = 1 + rng() % 3; n > 0; --n) {
            entry.readers.push_back(&cells[rng() % cells.size()]);
        }
    }
    RangeIndex index;
    index.refresh(map, 1);
    index.refresh_readers(1);
    uint32_t pass = 0;
    for (int probe = 0; probe < 300; ++probe) {
        if (probe == 150) {
            // A new reader of every entry, the entries as they were.
            for (auto& [range, entry] : map) {
                entry.readers.push_back(&cells[rng() % cells.size()]);
            }
            index.refresh(map, 1);
            index.refresh_readers(2);
        }
        auto it = map.begin();
        std::advance(it, static_cast<long>(rng() % map.size()));
        const RangeRef& r = it->first;
        const uint16_t sheet = r.first.sheet;
        const uint32_t column = r.first.column() + rng() % r.columns();
        std::vector<uint32_t> rows;
        for (size_t i = 0, count = 1 + rng() % 200; i < count; ++i) {
            const int64_t row = int64_t{r.first.row()} + static_cast<int32_t>(rng() % 9) - 4;
            rows.push_back(static_cast<uint32_t>(std::clamp<int64_t>(row, 0, 1048575)));
        }
        std::sort(rows.begin(), rows.end());
        rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
        std::vector<const Cell*> expected;
        for (const RangeIndex::Entry& e : map) {
            const auto row = std::lower_bound(rows.begin(), rows.end(), e.first.first.row());
            if (row != rows.end() && e.first.contains(CellAddress::make(*row, column, sheet))) {
                expected.insert(expected.end(), e.second.readers.begin(), e.second.readers.end());
            }
        }
        std::vector<const Cell*> reached;
        auto reach = [&](Cell& c) { reached.push_back(&c); };
        ++pass;
        index.for_each_new_reader_meeting(sheet, column, rows, pass, reach);
        // Met again in the same pass, cell by cell: nothing new.
        for (const uint32_t row : rows) {
            index.for_each_new_reader_containing(CellAddress::make(row, column, sheet), pass,
                                                 reach);
        }
        std::sort(expected.begin(), expected.end());
        std::sort(reached.begin(), reached.end());
        ASSERT_EQ(reached, expected) << "probe " << probe << ", " << rows.size() << " rows";
        // The next pass, cell by cell: the same readers again.
        reached.clear();
        ++pass;
        for (const uint32_t row : rows) {
            index.for_each_new_reader_containing(CellAddress::make(row, column, sheet), pass,
                                                 reach);
        }
        std::sort(reached.begin(), reached.end());
        ASSERT_EQ(reached, expected) << "probe " << probe << ", cell by cell";
    }
}

}  // namespace
}  // namespace vornix::testing
