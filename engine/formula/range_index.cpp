#include "engine/formula/range_index.h"

#include <algorithm>

namespace vornix {

void RangeIndex::arrange(Filed& filed) {
    // Within a class the map's order is kept among equal first rows, so
    // that a query visits the entries in the same order every time.
    std::stable_sort(filed.spans.begin(), filed.spans.end(), [](const Span& a, const Span& b) {
        const unsigned ka = height_class(a);
        const unsigned kb = height_class(b);
        return ka != kb ? ka < kb : a.first < b.first;
    });
    filed.classes = 0;
    filed.start.fill(0);
    for (const Span& s : filed.spans) {
        const unsigned k = height_class(s);
        filed.classes |= 1u << k;
        ++filed.start[k + 1];
    }
    for (unsigned k = 0; k < kClasses; ++k) {
        filed.start[k + 1] += filed.start[k];
    }
}

void RangeIndex::refresh(RangeDependencyMap& map, uint64_t version) {
    if (version == version_) {
        return;
    }
    version_ = version;
    columns_.clear();
    wide_.clear();
    column_bits_.fill(0);
    count_ = map.size();
    entries_.clear();
    records_.clear();
    readers_.clear();
    readers_version_ = kNoReaders;
    entries_.reserve(map.size());
    records_.reserve(map.size() + 1);
    for (Entry& entry : map) {
        const RangeRef& r = entry.first;
        const auto number = static_cast<uint32_t>(entries_.size());
        entries_.push_back(&entry);
        records_.push_back({r.first.column(), r.last.column()});
        if (!r.is_valid()) {
            continue;
        }
        const uint16_t sheet = r.first.lookup_sheet();
        const Span span{r.first.row(), r.last.row(), number};
        if (r.columns() > kMaxColumns) {
            wide_[sheet].spans.push_back(span);
            column_bits_.fill(~uint64_t{0});
            continue;
        }
        for (uint32_t c = r.first.column(); c <= r.last.column(); ++c) {
            columns_[column_key(sheet, c)].spans.push_back(span);
            column_bits_[(c >> 6) & (kColumnWords - 1)] |= uint64_t{1} << (c & 63);
        }
    }
    records_.push_back({0, 0});
    for (auto& [key, filed] : columns_) {
        arrange(filed);
    }
    for (auto& [sheet, filed] : wide_) {
        arrange(filed);
    }
}

void RangeIndex::refresh_readers(uint64_t dependencies_version) {
    if (readers_version_ == dependencies_version) {
        return;
    }
    readers_.clear();
    for (size_t number = 0; number < entries_.size(); ++number) {
        records_[number].readers = static_cast<uint32_t>(readers_.size());
        const ReaderList& readers = entries_[number]->second.readers;
        readers_.insert(readers_.end(), readers.begin(), readers.end());
    }
    records_.back().readers = static_cast<uint32_t>(readers_.size());
    readers_version_ = dependencies_version;
}

void RangeIndex::forget_passes() {
    for (Record& record : records_) {
        record.pass = 0;
    }
}

}  // namespace vornix
