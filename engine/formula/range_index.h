#pragma once
/// \file
/// Finds the range-dependency entries whose range contains a cell without
/// scanning them all: entries are filed by sheet and column in blocks of
/// rows; tall entries are filed per column and wide ones per sheet.

#include <cstdint>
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
    bool empty() const { return count_ == 0; }

private:
    static constexpr uint32_t kBlockShift = 10;  // 1024 rows per block
    static constexpr uint32_t kMaxBlocks = 16;   // taller entries are filed per column
    static constexpr uint32_t kMaxColumns = 64;  // wider entries are filed per sheet

    static uint64_t block_key(uint16_t sheet, uint32_t column, uint32_t block) {
        return (uint64_t{sheet} << 40) | (uint64_t{column} << 20) | block;
    }
    static uint64_t column_key(uint16_t sheet, uint32_t column) {
        return (uint64_t{sheet} << 40) | (uint64_t{column} << 20) | 0xFFFFF;
    }

    uint64_t version_ = ~uint64_t{0};
    size_t count_ = 0;
    std::unordered_map<uint64_t, std::vector<Entry*>> blocks_;
    std::unordered_map<uint16_t, std::vector<Entry*>> wide_;
};

template <typename Fn>
void RangeIndex::for_each_containing(const CellAddress& address, Fn&& fn) const {
    if (count_ == 0) {
        return;
    }
    const uint16_t sheet = address.lookup_sheet();
    auto visit = [&](const std::vector<Entry*>& entries) {
        for (Entry* entry : entries) {
            if (entry->first.contains(address)) {
                fn(*entry);
            }
        }
    };
    if (auto it = blocks_.find(block_key(sheet, address.column(), address.row() >> kBlockShift));
        it != blocks_.end()) {
        visit(it->second);
    }
    if (auto it = blocks_.find(column_key(sheet, address.column())); it != blocks_.end()) {
        visit(it->second);
    }
    if (auto it = wide_.find(sheet); it != wide_.end()) {
        visit(it->second);
    }
}

}  // namespace vornix
