#include "engine/formula/range_index.h"

namespace vornix {

void RangeIndex::refresh(RangeDependencyMap& map, uint64_t version) {
    if (version == version_) {
        return;
    }
    version_ = version;
    blocks_.clear();
    wide_.clear();
    count_ = map.size();
    for (Entry& entry : map) {
        const RangeRef& r = entry.first;
        if (!r.is_valid()) {
            continue;
        }
        const uint16_t sheet = r.first.lookup_sheet();
        if (r.columns() > kMaxColumns) {
            wide_[sheet].push_back(&entry);
            continue;
        }
        const uint32_t first_block = r.first.row() >> kBlockShift;
        const uint32_t last_block = r.last.row() >> kBlockShift;
        for (uint32_t c = r.first.column(); c <= r.last.column(); ++c) {
            if (last_block - first_block >= kMaxBlocks) {
                blocks_[column_key(sheet, c)].push_back(&entry);
                continue;
            }
            for (uint32_t b = first_block; b <= last_block; ++b) {
                blocks_[block_key(sheet, c, b)].push_back(&entry);
            }
        }
    }
}

}  // namespace vornix
