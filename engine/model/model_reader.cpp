// Loading a model stream. The stream comes from an application file and is
// treated as untrusted: every length is checked against its record and the
// bytes left before anything is copied or allocated, every parent and table
// index is checked before it is used, and the first inconsistency stops the
// load with its offset so that start-up can refuse a damaged model instead
// of running part of it.

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <tuple>
#include <unordered_set>
#include <utility>

#include "engine/model/compressed_block.h"
#include "engine/model/model_stream.h"
#include "engine/model/node_records.h"
#include "engine/values/serialized_value.h"

namespace vornix {
namespace {

constexpr size_t kMaxTextUnits = 65535;
// The largest data table the compiler makes (cells, corner row and column
// included).
constexpr uint64_t kMaxTableCells = uint64_t{1} << 20;
constexpr size_t kMaxReserve = size_t{1} << 22;
// What the cell index may hold for a stream: a generous floor, beyond it a
// bound proportional to the stream, so that a few addresses spread over the
// grid cannot claim gigabytes of tables.
constexpr uint64_t kIndexFloor = uint64_t{64} << 20;
constexpr uint64_t kIndexBytesPerStreamByte = 64;

/// A reader that has failed (what a section reads when the stream has
/// already been refused).
ByteReader failed_reader() {
    ByteReader reader;
    reader.fail("nothing to read");
    return reader;
}

/// Bytes of the stream across its chunks; a read that straddles chunks is
/// assembled in a small buffer, the rest is read in place.
class StreamReader {
public:
    explicit StreamReader(std::vector<std::span<const uint8_t>> chunks)
        : chunks_(std::move(chunks)) {
        for (const auto& chunk : chunks_) {
            remaining_ += chunk.size();
        }
        skip_empty_chunks();
    }

    uint64_t offset() const { return offset_; }
    uint64_t remaining() const { return remaining_; }
    bool at_end() const { return remaining_ == 0; }

    /// Pointer to n contiguous bytes at the read position, or null when the
    /// stream holds fewer.
    const uint8_t* peek(size_t n) {
        if (n > remaining_) {
            return nullptr;
        }
        if (n == 0) {
            // An empty read (an empty text, no template bytes) may come at
            // the very end, where no chunk is left to point into.
            static const uint8_t kNothing = 0;
            return &kNothing;
        }
        const auto& chunk = chunks_[chunk_];
        if (chunk.size() - position_ >= n) {
            return chunk.data() + position_;
        }
        joined_.resize(n);
        size_t copied = 0;
        size_t c = chunk_;
        size_t p = position_;
        while (copied < n) {
            const size_t take = std::min(n - copied, chunks_[c].size() - p);
            if (take > 0) {  // an empty chunk may have no storage at all
                std::memcpy(joined_.data() + copied, chunks_[c].data() + p, take);
            }
            copied += take;
            ++c;
            p = 0;
        }
        return joined_.data();
    }

    void consume(size_t n) {
        offset_ += n;
        remaining_ -= n;
        while (n > 0) {
            const size_t take = std::min(n, chunks_[chunk_].size() - position_);
            position_ += take;
            n -= take;
            if (position_ == chunks_[chunk_].size()) {
                ++chunk_;
                position_ = 0;
                skip_empty_chunks();
            }
        }
    }

private:
    void skip_empty_chunks() {
        while (chunk_ < chunks_.size() && chunks_[chunk_].empty()) {
            ++chunk_;
        }
    }

    std::vector<std::span<const uint8_t>> chunks_;  // the caller's bytes, not copied
    size_t chunk_ = 0;
    size_t position_ = 0;
    uint64_t offset_ = 0;
    uint64_t remaining_ = 0;
    std::vector<uint8_t> joined_;
};

class Loader {
public:
    Loader(ModelRoot& root, std::vector<std::span<const uint8_t>> chunks)
        : root_(root),
          workbook_(root.workbook),
          in_(std::move(chunks)),
          index_budget_(kIndexFloor + in_.remaining() * kIndexBytesPerStreamByte) {}

    LoadResult run();

private:
    // ---- failure ----
    bool fail(LoadStatus status, std::string message) {
        if (result_.ok()) {
            result_.status = status;
            result_.offset = in_.offset();
            result_.message = std::move(message);
        }
        return false;
    }
    bool truncated(const char* what) {
        return fail(LoadStatus::Truncated, std::string("stream ends inside ") + what);
    }
    bool damaged(const std::string& what) { return fail(LoadStatus::Damaged, what); }
    bool cells_too_far_apart() {
        return damaged("the cells lie too far apart for the size of the stream");
    }

    // ---- primitives ----
    /// n fixed bytes (consumed), as a reader over them (valid until the
    /// next take).
    ByteReader take(size_t n, const char* what) {
        const uint64_t at = in_.offset();
        const uint8_t* p = in_.peek(n);
        if (p == nullptr) {
            truncated(what);
            return failed_reader();
        }
        record_.assign(p, p + n);
        in_.consume(n);
        return ByteReader(record_, at);
    }

    /// A record that starts with its own length (2 or 4 bytes wide): the
    /// length must cover the fixed part and fit the stream. Answers a reader
    /// over the fixed part, past the length; the surplus is skipped.
    ByteReader take_record(size_t fixed, size_t length_width, const char* what) {
        const uint64_t at = in_.offset();
        const uint8_t* p = in_.peek(length_width);
        if (p == nullptr) {
            truncated(what);
            return failed_reader();
        }
        ByteReader prefix(std::span<const uint8_t>(p, length_width), at);
        // A 16-bit length is signed: a negative one is damage, not a huge
        // positive one.
        const int64_t length = length_width == 2 ? int64_t{prefix.i16()} : int64_t{prefix.u32()};
        if (length < static_cast<int64_t>(fixed)) {
            damaged(std::string(what) + " shorter than its fixed part");
            return failed_reader();
        }
        if (static_cast<uint64_t>(length) > in_.remaining()) {
            truncated(what);
            return failed_reader();
        }
        const uint8_t* body = in_.peek(fixed);
        record_.assign(body, body + fixed);
        skip(static_cast<uint64_t>(length));
        ByteReader reader(record_, at);
        reader.skip(length_width);
        return reader;
    }

    void skip(uint64_t n) {
        while (n > 0) {
            const size_t step = static_cast<size_t>(std::min<uint64_t>(n, 1u << 20));
            in_.consume(step);
            n -= step;
        }
    }

    /// A UTF-16 text of the given byte length (characters = bytes / 2).
    /// Texts are held to 65535 characters; surplus bytes are skipped.
    bool read_text(uint64_t bytes, TextString& out, const char* what) {
        out.clear();
        if (bytes > in_.remaining()) {
            return truncated(what);
        }
        const uint64_t units = std::min<uint64_t>(bytes / 2, kMaxTextUnits);
        const auto n = static_cast<size_t>(units * 2);
        out = ByteReader(std::span<const uint8_t>(in_.peek(n), n)).utf16(units);
        skip(bytes);
        return true;
    }

    bool read_signed_length(ByteReader& r, int64_t& out, const char* what) {
        out = r.i16();
        if (out < 0) {
            return damaged(std::string("negative length of ") + what);
        }
        return true;
    }

    // ---- node sequences ----
    bool read_node_sequence(uint64_t limit, bool by_budget, std::vector<NodePtr>& roots);

    // ---- sections ----
    bool read_header();
    bool read_layout();
    bool read_sheets();
    bool read_annotations();
    bool read_value_pool();
    bool read_external_links();
    bool read_dde_links();
    bool read_labels();
    bool read_names();
    bool read_cells();
    bool read_bindings();
    bool read_data_tables();
    bool read_shared_expressions();
    bool read_templates();
    bool check_references();

    ModelRoot& root_;
    Workbook& workbook_;
    StreamReader in_;
    LoadResult result_;
    std::vector<uint8_t> record_;
    std::vector<int32_t> external_link_map_;
    std::map<TextString, std::vector<int32_t>> links_by_folded_path_;
    std::vector<Node*> created_;  // read_node_sequence's nodes by record
    std::vector<uint32_t> depth_;
    std::vector<NodePtr> roots_;  // read_bindings' argument trees
    uint16_t sheet_count_ = 0;
    uint32_t cell_count_ = 0;
    uint32_t formula_hint_ = 0;
    uint32_t name_count_ = 0;
    uint64_t index_budget_;
};

bool Loader::read_node_sequence(uint64_t limit, bool by_budget, std::vector<NodePtr>& roots) {
    NodeReadContext context;
    context.workbook = &workbook_;
    context.external_link_map = &external_link_map_;
    // Kept from one sequence to the next: a model has a sequence per
    // formula cell.
    std::vector<Node*>& created = created_;
    std::vector<uint32_t>& depth = depth_;
    created.clear();
    depth.clear();
    uint64_t used = 0;
    std::string error;
    for (uint64_t i = 0; by_budget ? used < limit : i < limit; ++i) {
        const uint8_t* bytes = in_.peek(8);
        if (bytes == nullptr) {
            return truncated("a formula");
        }
        ByteReader prefix(std::span<const uint8_t>(bytes, 8), in_.offset());
        const int64_t length = prefix.i16();
        const uint16_t type = prefix.u16();
        const int32_t parent = prefix.i32();
        if (length < 8) {
            return damaged("node record shorter than its prefix");
        }
        if (by_budget && static_cast<uint64_t>(length) > limit - used) {
            return damaged("node record overruns its formula");
        }
        const size_t fixed = node_record_fixed_size(type);
        if (fixed != 0 && static_cast<size_t>(length) < fixed) {
            return damaged("node record shorter than its fields");
        }
        const uint8_t* record = in_.peek(static_cast<size_t>(length));
        if (record == nullptr) {
            return truncated("a node record");
        }
        NodePtr node;
        if (fixed != 0) {
            node = parse_node_record(
                ByteReader(std::span<const uint8_t>(record, static_cast<size_t>(length)),
                           in_.offset()),
                context, error);
            if (!node) {
                return damaged(error);
            }
            if (workbook_.index.footprint() > index_budget_) {
                return cells_too_far_apart();  // a cell reference created the cell
            }
        }
        in_.consume(static_cast<size_t>(length));
        used += static_cast<uint64_t>(length);
        Node* raw = node.get();
        if (node) {
            uint32_t node_depth = 1;
            if (parent == -1) {
                roots.push_back(std::move(node));
            } else {
                if (parent < 0 || static_cast<size_t>(parent) >= created.size() ||
                    created[static_cast<size_t>(parent)] == nullptr ||
                    !created[static_cast<size_t>(parent)]->is_compound()) {
                    return damaged("node record names a parent that is not before it");
                }
                node_depth = depth[static_cast<size_t>(parent)] + 1;
                if (node_depth > kMaxTreeDepth) {
                    return damaged("formula tree too deep");
                }
                created[static_cast<size_t>(parent)]->add_child(std::move(node));
            }
            depth.push_back(node_depth);
        } else {
            depth.push_back(0);  // unknown type: no node, its parent not applied
        }
        created.push_back(raw);
    }
    return true;
}

bool Loader::read_header() {
    const uint8_t* p = in_.peek(kModelHeaderSize);
    if (p == nullptr) {
        return fail(LoadStatus::NotAModel, "stream shorter than a model header");
    }
    ByteReader header(std::span<const uint8_t>(p, kModelHeaderSize));
    if (header.u32() != kModelMagic) {
        return fail(LoadStatus::NotAModel, "not a model stream (wrong magic)");
    }
    const uint32_t header_length = header.u32();
    if (header_length < kModelHeaderSize) {
        return fail(LoadStatus::NotAModel, "model header length below 28");
    }
    header.skip(2);  // format version
    sheet_count_ = header.u16();
    cell_count_ = header.u32();
    formula_hint_ = header.u32();
    name_count_ = header.u32();
    root_.header_word = header.u32();
    if (header_length > in_.remaining()) {
        return truncated("the header");
    }
    skip(header_length);
    return true;
}

bool Loader::read_layout() {
    ByteReader head = take(8, "the cell layout");
    if (!head.ok()) {
        return false;
    }
    head.skip(4);
    const uint32_t count = head.u32();
    // Declared spans only size the cell index ahead of the cells. Each slot
    // takes 8 bytes: what the spans may reserve is held to the size of the
    // rest of the stream, so that a few bytes cannot claim gigabytes; a span
    // beyond that is left to grow with its cells.
    uint64_t slot_budget = in_.remaining() / 8;
    for (uint32_t i = 0; i < count; ++i) {
        ByteReader r = take(12, "the cell layout");
        if (!r.ok()) {
            return false;
        }
        const uint16_t sheet = r.u16();
        const uint16_t column = r.u16();
        const uint32_t first = r.u32();
        const uint32_t last = r.u32();
        const uint64_t slots = first <= last ? uint64_t{last} - first + 1 : 0;
        if (slots > slot_budget ||
            workbook_.index.footprint() + slots * sizeof(Cell*) > index_budget_) {
            continue;
        }
        // A span that is reversed, off the grid or across blocks is skipped:
        // it would only size the index wrongly.
        if (workbook_.index.declare(sheet, column, first, last)) {
            slot_budget -= slots;
        }
    }
    return true;
}

bool Loader::read_sheets() {
    for (uint32_t i = 0; i < sheet_count_; ++i) {
        ByteReader r = take_record(32, 2, "a sheet record");
        if (!r.ok()) {
            return false;
        }
        Worksheet sheet;
        const uint16_t index = r.u16();
        r.skip(4);
        sheet.first_corner = r.address();
        sheet.last_corner = r.address();
        sheet.flag = r.u8() & 1;
        r.skip(3);
        int64_t name_bytes = 0;
        int64_t code_bytes = 0;
        if (!read_signed_length(r, name_bytes, "a sheet name") ||
            !read_signed_length(r, code_bytes, "a sheet code name") ||
            !read_text(static_cast<uint64_t>(name_bytes), sheet.name, "a sheet name") ||
            !read_text(static_cast<uint64_t>(code_bytes), sheet.code_name, "a sheet code name")) {
            return false;
        }
        sheet.quoted_name = quote_sheet_name(sheet.name);
        root_.add_sheet(index, std::move(sheet));
    }
    return true;
}

bool Loader::read_annotations() {
    ByteReader head = take_record(12, 4, "the annotations");
    if (!head.ok()) {
        return false;
    }
    const uint32_t groups = head.u32();
    for (uint32_t g = 0; g < groups; ++g) {
        ByteReader group_head = take_record(8, 4, "an annotation group");
        if (!group_head.ok()) {
            return false;
        }
        const uint32_t word = group_head.u32();
        const auto group_id = static_cast<uint16_t>(word >> 24);
        const uint32_t count = word & 0xFFFF;
        AnnotationGroup& group = root_.annotations.groups[group_id];
        for (uint32_t a = 0; a < count; ++a) {
            ByteReader r = take_record(32, 4, "an annotation");
            if (!r.ok()) {
                return false;
            }
            CellAnnotation annotation;
            annotation.group = group_id;
            annotation.carried_value1 = r.u16();
            annotation.carried_value2 = r.u16();
            annotation.address = r.address();
            uint32_t lengths[4];
            for (uint32_t& length : lengths) {
                length = r.u32();
            }
            TextString* texts[4] = {&annotation.control_name, &annotation.carried_text,
                                    &annotation.macro_name, &annotation.group_text};
            for (int t = 0; t < 4; ++t) {
                if (lengths[t] != 0 && !read_text(lengths[t], *texts[t], "an annotation text")) {
                    return false;
                }
            }
            if (!annotation.group_text.empty()) {
                group.by_group_text.emplace(annotation.group_text, annotation.control_name);
            }
            const TextString key = annotation.control_name;
            group.by_name.insert_or_assign(key, std::move(annotation));
        }
    }
    return true;
}

bool Loader::read_value_pool() {
    ByteReader head = take_record(12, 4, "the value pool");
    if (!head.ok()) {
        return false;
    }
    const uint32_t count = head.u32();
    const uint32_t data_length = head.u32();
    if (data_length > in_.remaining()) {
        return truncated("the value pool");
    }
    const uint64_t at = in_.offset();
    const uint8_t* data = in_.peek(data_length);
    std::vector<uint8_t> bytes(data, data + data_length);
    skip(data_length);
    ByteReader values(bytes, at);
    root_.value_pool.reserve(std::min<size_t>(count, bytes.size()));
    for (uint32_t i = 0; i < count; ++i) {
        CellValue value;
        if (!deserialize(values, value)) {
            return damaged("value pool entry " + std::to_string(i) + " is not a valid value (" +
                           values.error() + ")");
        }
        root_.value_pool.push_back(std::move(value));
    }
    return true;
}

bool Loader::read_external_links() {
    ByteReader head = take_record(8, 4, "the external links");
    if (!head.ok()) {
        return false;
    }
    const uint32_t count = head.u32();
    for (uint32_t i = 0; i < count; ++i) {
        ByteReader r = take_record(8, 4, "an external link");
        if (!r.ok()) {
            return false;
        }
        int64_t directory_bytes = 0;
        int64_t file_bytes = 0;
        ExternalLink link;
        if (!read_signed_length(r, directory_bytes, "a link directory") ||
            !read_signed_length(r, file_bytes, "a link file name") ||
            !read_text(static_cast<uint64_t>(directory_bytes), link.directory,
                       "a link directory") ||
            !read_text(static_cast<uint64_t>(file_bytes), link.file_name, "a link file name")) {
            return false;
        }
        link.full_path = link.directory;
        if (!link.full_path.empty() && link.full_path.back() != u'\\' &&
            link.full_path.back() != u'/') {
            link.full_path += u'\\';
        }
        link.full_path += link.file_name;
        // Links with the same path (in any letter case) are one workbook; the
        // references keep pointing at the link that stays. Equal paths fold
        // to the same lower-case text, so only links in that group compare.
        int32_t kept = -1;
        std::vector<int32_t>& group = links_by_folded_path_[to_lower(link.full_path)];
        for (const int32_t k : group) {
            if (equals_case_insensitive(root_.external_links[static_cast<size_t>(k)].full_path,
                                        link.full_path)) {
                kept = k;
                break;
            }
        }
        if (kept < 0) {
            kept = static_cast<int32_t>(root_.external_links.size());
            group.push_back(kept);
            root_.external_links.push_back(std::move(link));
        }
        external_link_map_.push_back(kept);
    }
    return true;
}

bool Loader::read_dde_links() {
    ByteReader head = take_record(8, 4, "the DDE links");
    if (!head.ok()) {
        return false;
    }
    const uint32_t count = head.u32();
    for (uint32_t i = 0; i < count; ++i) {
        ByteReader r = take_record(12, 4, "a DDE link");
        if (!r.ok()) {
            return false;
        }
        int64_t service_bytes = 0;
        int64_t topic_bytes = 0;
        DdeLink link;
        if (!read_signed_length(r, service_bytes, "a DDE service") ||
            !read_signed_length(r, topic_bytes, "a DDE topic")) {
            return false;
        }
        const uint32_t items = r.u32();
        if (!read_text(static_cast<uint64_t>(service_bytes), link.service, "a DDE service") ||
            !read_text(static_cast<uint64_t>(topic_bytes), link.topic, "a DDE topic")) {
            return false;
        }
        for (uint32_t k = 0; k < items; ++k) {
            ByteReader item_record = take_record(12, 4, "a DDE item");
            if (!item_record.ok()) {
                return false;
            }
            const uint32_t text_bytes = item_record.u32();
            const uint32_t addresses = item_record.u32();
            DdeItem item;
            if (!read_text(text_bytes, item.item, "a DDE item")) {
                return false;
            }
            if (uint64_t{addresses} * 8 > in_.remaining()) {
                return truncated("a DDE item");
            }
            std::unordered_set<uint64_t> listed;
            for (uint32_t a = 0; a < addresses; ++a) {
                const CellAddress address = take(8, "a DDE item").address();
                const uint64_t key = address.row_word | (uint64_t{address.column_word} << 32) |
                                     (uint64_t{address.sheet} << 48);
                if (listed.insert(key).second) {
                    item.cells.push_back(address);
                }
            }
            link.items.push_back(std::move(item));
        }
        root_.dde_links.push_back(std::move(link));
    }
    return true;
}

bool Loader::read_labels() {
    ByteReader head = take_record(8, 4, "the labelled ranges");
    if (!head.ok()) {
        return false;
    }
    const uint32_t count = head.u32();
    for (uint32_t i = 0; i < count; ++i) {
        ByteReader r = take_record(32, 2, "a labelled range");
        if (!r.ok()) {
            return false;
        }
        RangeLabel label;
        r.skip(6);
        const CellAddress first = r.address();
        const CellAddress last = r.address();
        label.range = normalize_range(RangeRef{first, last});
        const uint16_t characters = r.u16();
        TextString text;
        if (!read_text(uint64_t{characters} * 2, text, "a range label")) {
            return false;
        }
        root_.range_labels.emplace(std::move(text), std::move(label));
    }
    return true;
}

bool Loader::read_names() {
    if (!take_record(8, 4, "the defined names").ok()) {
        return false;
    }
    for (uint32_t i = 0; i < name_count_; ++i) {
        ByteReader r = take_record(12, 2, "a defined name");
        if (!r.ok()) {
            return false;
        }
        int64_t name_bytes = 0;
        if (!read_signed_length(r, name_bytes, "a name")) {
            return false;
        }
        NameEntry entry;
        entry.id = r.i32();
        const uint32_t formula_bytes = r.u32();
        if (!read_text(static_cast<uint64_t>(name_bytes), entry.name, "a name")) {
            return false;
        }
        if (formula_bytes > in_.remaining()) {
            return truncated("a name's formula");
        }
        std::vector<NodePtr> roots;
        if (!read_node_sequence(formula_bytes, true, roots)) {
            return false;
        }
        if (!roots.empty()) {
            entry.root = std::move(roots.front());
        }
        root_.names.add(std::move(entry));
    }
    return true;
}

bool Loader::read_cells() {
    if (formula_hint_ != 0) {
        workbook_.formula_cells.reserve(std::min<size_t>(formula_hint_, kMaxReserve));
    }
    for (uint32_t i = 0; i < cell_count_; ++i) {
        ByteReader r = take_record(40, 4, "a cell record");
        if (!r.ok()) {
            return false;
        }
        r.skip(4);
        const CellAddress address = r.address();
        const uint32_t value_length = r.u32();
        const uint32_t flags = r.u32();
        const int32_t formula_index = r.i32();
        const uint32_t hyperlink_units = r.u32();
        const uint32_t range_length = r.u32();
        const uint64_t trailing =
            uint64_t{value_length} + uint64_t{hyperlink_units} * 2 + uint64_t{range_length};
        if (trailing > in_.remaining()) {
            return truncated("a cell record");
        }
        CellValue value;
        if (value_length > 0) {
            ByteReader bytes = take(value_length, "a cell value");
            if (!deserialize(bytes, value)) {
                return damaged("cell value is not a valid value (" + bytes.error() + ")");
            }
        }
        TextString hyperlink;
        if (!read_text(uint64_t{hyperlink_units} * 2, hyperlink, "a hyperlink")) {
            return false;
        }
        RangeRef array_range;
        if (range_length > 0) {
            std::vector<uint8_t> raw(16, 0xFF);  // a missing corner stays null
            const size_t present = std::min<size_t>(range_length, 16);
            std::copy_n(in_.peek(present), present, raw.begin());
            skip(range_length);
            ByteReader corners(raw);
            array_range.first = corners.address();
            array_range.last = corners.address();
        }
        if (address.is_null()) {
            continue;  // a record without a cell: skipped, loading goes on
        }
        Cell& cell = workbook_.get_or_create_cell(address);
        if (workbook_.index.footprint() > index_budget_) {
            return cells_too_far_apart();
        }
        if ((flags & kDeferredFormulaRecordFlag) != 0) {
            cell.set_deferred_formula(formula_index);
            if (FormulaBinding* binding = cell.binding()) {
                binding->formula_index = -1;
            }
        } else {
            workbook_.bind_formula(cell, formula_index);
        }
        if (value_length > 0) {
            cell.value = std::move(value);
        }
        const size_t zero = hyperlink.find(char16_t{0});
        if (zero != TextString::npos) {
            hyperlink.resize(zero);
        }
        if (!hyperlink.empty()) {
            cell.extras_or_create().hyperlink =
                std::make_unique<HyperlinkInfo>(HyperlinkInfo::classify(hyperlink));
        }
        if (range_length > 0) {
            if (array_range.is_valid()) {
                cell.set_array_range(array_range);
            } else if (cell.binding() != nullptr) {
                cell.set_array_range(array_range);
            }
        }
        const uint32_t copied = kStoredCellFlags & ~kTouched;
        cell.flags = (cell.flags & ~copied) | (flags & copied);
        if ((flags & kTouched) != 0) {
            cell.set(kTouched);
        }
        workbook_.register_cell(cell);
    }
    return true;
}

bool Loader::read_bindings() {
    ByteReader head = take(4, "the bindings");
    if (!head.ok()) {
        return false;
    }
    const uint32_t count = head.u32();
    for (uint32_t i = 0; i < count; ++i) {
        ByteReader r = take_record(24, 4, "a binding record");
        if (!r.ok()) {
            return false;
        }
        r.skip(4);
        const CellAddress address = r.address();
        const uint32_t node_count = r.u32();
        const uint32_t precedent_count = r.u32();
        std::vector<NodePtr>& roots = roots_;
        roots.clear();
        if (!read_node_sequence(node_count, false, roots)) {
            return false;
        }
        if (uint64_t{precedent_count} * 8 > in_.remaining()) {
            return truncated("a binding's precedents");
        }
        Cell* cell = workbook_.find_cell(address);
        if (cell != nullptr && node_count != 0) {
            const FormulaBinding* existing = cell->binding();
            if ((existing != nullptr ? existing->arguments.size() : 0) + roots.size() >
                ArgumentList::kMaxSize) {
                return damaged("a binding with more than " +
                               std::to_string(ArgumentList::kMaxSize) + " argument expressions");
            }
            FormulaBinding& binding = cell->binding_or_create();
            binding.arguments.reserve(binding.arguments.size() + roots.size());
            for (NodePtr& argument : roots) {
                binding.arguments.push_back(std::move(argument));
            }
        }
        for (uint32_t k = 0; k < precedent_count; ++k) {
            const CellAddress precedent_address = take(8, "a binding's precedents").address();
            Cell* precedent = workbook_.find_cell(precedent_address);
            if (cell != nullptr && precedent != nullptr) {
                workbook_.add_dependency(*cell, *precedent);
            }
        }
    }
    return true;
}

bool Loader::read_data_tables() {
    ByteReader head = take_record(8, 4, "the data tables");
    if (!head.ok()) {
        return false;
    }
    const uint32_t count = head.u32();
    std::set<std::tuple<uint32_t, uint16_t, uint16_t, uint32_t, uint16_t, uint16_t>> entered;
    for (uint32_t i = 0; i < count; ++i) {
        ByteReader r = take(16, "a data table");
        if (!r.ok()) {
            return false;
        }
        const CellAddress first = r.address();
        const RangeRef range{first, r.address()};
        // Only a well-formed rectangle on one sheet makes a table; anything
        // else would have the table walk cells that are not there.
        if (!range.is_valid()) {
            continue;
        }
        const RangeRef normal = normalize_range(range);
        const auto key =
            std::make_tuple(normal.first.row_word, normal.first.column_word, normal.first.sheet,
                            normal.last.row_word, normal.last.column_word, normal.last.sheet);
        if (entered.insert(key).second) {
            workbook_.data_table_ranges.push_back(normal);
        }
    }
    // Attaching the host creates the interior cells of every table. The
    // compiler makes no table of more than kMaxTableCells cells, and its
    // model holds the interiors as cells; tables that cover much more would
    // have a few bytes create cells by the billion.
    uint64_t covered = 0;
    for (const RangeRef& table : workbook_.data_table_ranges) {
        covered += uint64_t{table.rows()} * table.columns();
    }
    if (covered > std::max<uint64_t>(workbook_.cell_count(), kMaxTableCells)) {
        return damaged("data tables cover more cells than the model holds");
    }
    return true;
}

bool Loader::read_shared_expressions() {
    ByteReader head = take_record(8, 4, "the shared expressions");
    if (!head.ok()) {
        return false;
    }
    const uint32_t node_count = head.u32();
    std::vector<NodePtr> roots;
    if (!read_node_sequence(node_count, false, roots)) {
        return false;
    }
    workbook_.shared_expressions = std::move(roots);
    return true;
}

bool Loader::read_templates() {
    ByteReader head = take_record(8, 4, "the formula templates");
    if (!head.ok()) {
        return false;
    }
    const uint32_t count = head.u32();
    for (uint32_t i = 0; i < count; ++i) {
        ByteReader r = take_record(16, 4, "a formula template");
        if (!r.ok()) {
            return false;
        }
        r.skip(4);
        const uint32_t node_count = r.u32();
        const uint32_t byte_count = r.u32();
        std::vector<NodePtr> roots;
        if (!read_node_sequence(node_count, false, roots)) {
            return false;
        }
        if (byte_count > in_.remaining()) {
            return truncated("a formula template");
        }
        FormulaTemplate formula;
        formula.index = static_cast<int32_t>(workbook_.templates.size());
        if (!roots.empty()) {
            formula.root = std::move(roots.front());
        }
        const uint8_t* bytes = in_.peek(byte_count);
        formula.bytes.assign(bytes, bytes + byte_count);
        in_.consume(byte_count);
        workbook_.templates.push_back(std::move(formula));
    }
    return true;
}

/// Resolves name references (names may refer to names defined later) and
/// refuses templates or shared expressions that reach themselves, which
/// would recurse forever when evaluated.
bool Loader::check_references() {
    auto& names = root_.names.entries();
    root_.names.find_circular_names();
    auto resolve = [&](Node& node, auto& self) -> void {
        if (node.kind() == NodeKind::NameRef) {
            auto& ref = node.as<NameRefNode>();
            ref.set_target(root_.names.target(ref.index()));
        }
        for (const NodePtr& child : node.children()) {
            self(*child, self);
        }
    };
    auto resolve_tree = [&](const NodePtr& tree) {
        if (tree) {
            resolve(*tree, resolve);
        }
    };
    for (NameEntry& entry : names) {
        resolve_tree(entry.root);
    }
    for (const NodePtr& tree : workbook_.shared_expressions) {
        resolve_tree(tree);
    }
    for (FormulaTemplate& formula : workbook_.templates) {
        resolve_tree(formula.root);
    }

    // Reference graph over templates (T), shared expressions (S) and names (N).
    const size_t t_count = workbook_.templates.size();
    const size_t s_count = workbook_.shared_expressions.size();
    const size_t n_count = names.size();
    auto vertex_root = [&](size_t v) -> const Node* {
        if (v < t_count) {
            return workbook_.templates[v].root.get();
        }
        if (v < t_count + s_count) {
            return workbook_.shared_expressions[v - t_count].get();
        }
        return names[v - t_count - s_count].root.get();
    };
    // Vertices a tree refers to; `placeholder` tells whether it holds an
    // argument placeholder itself.
    auto tree_edges = [&](const Node* tree, bool* placeholder) {
        std::vector<size_t> edges;
        if (tree == nullptr) {
            return edges;
        }
        std::vector<const Node*> path;
        walk(*tree, path, [&](const std::vector<const Node*>& p) {
            const Node* node = p.back();
            if (node->kind() == NodeKind::TemplateRef) {
                const uint32_t index = node->as<IndexNode>().index();
                if (index < t_count) {
                    edges.push_back(index);
                }
            } else if (node->kind() == NodeKind::SharedRef) {
                const uint32_t index = node->as<IndexNode>().index();
                if (index < s_count) {
                    edges.push_back(t_count + index);
                }
            } else if (node->kind() == NodeKind::NameRef) {
                const uint32_t index = node->as<NameRefNode>().index();
                if (index < n_count) {
                    edges.push_back(t_count + s_count + index);
                }
            } else if (node->kind() == NodeKind::Argument && placeholder != nullptr) {
                *placeholder = true;
            }
            return true;
        });
        return edges;
    };
    // Every walk below is linear in the size of the graph: a stream may hold
    // many thousands of templates and names, so nothing may be quadratic.
    const size_t total = t_count + s_count + n_count;
    std::vector<std::vector<size_t>> all_edges(total);
    std::vector<uint8_t> reaches(total, 0);  // holds or reaches a placeholder
    for (size_t v = 0; v < total; ++v) {
        bool placeholder = false;
        all_edges[v] = tree_edges(vertex_root(v), &placeholder);
        reaches[v] = placeholder ? 1 : 0;
    }

    constexpr size_t kNotOnPath = static_cast<size_t>(-1);
    std::vector<uint8_t> done(total, 0);
    std::vector<size_t> position(total, kNotOnPath);  // place on the current path
    // structural_before[k]: templates and shared expressions among path[0..k).
    std::vector<size_t> structural_before;
    struct Frame {
        size_t vertex;
        size_t next_edge;
    };
    std::vector<Frame> path;
    for (size_t start = 0; start < total; ++start) {
        if (done[start] != 0) {
            continue;
        }
        // Iterative depth-first search; the path tells which vertices form a cycle.
        structural_before.assign(1, 0);
        auto enter = [&](size_t v) {
            position[v] = path.size();
            path.push_back({v, 0});
            structural_before.push_back(structural_before.back() + (v < t_count + s_count ? 1 : 0));
        };
        enter(start);
        while (!path.empty()) {
            Frame& frame = path.back();
            const std::vector<size_t>& edges = all_edges[frame.vertex];
            if (frame.next_edge == edges.size()) {
                done[frame.vertex] = 1;
                position[frame.vertex] = kNotOnPath;
                path.pop_back();
                structural_before.pop_back();
                continue;
            }
            const size_t next = edges[frame.next_edge++];
            if (position[next] != kNotOnPath) {
                // A cycle made of names alone is the workbook's own circular
                // definition and evaluates to an error; one through a template
                // or shared expression is a damaged model.
                if (structural_before[path.size()] != structural_before[position[next]]) {
                    return damaged("formula templates refer to themselves");
                }
                continue;
            }
            if (done[next] == 0) {
                enter(next);
            }
        }
    }

    // A cell's argument expressions are looked up through placeholders; one
    // that reaches a placeholder itself would look itself up forever. What
    // reaches a placeholder is found backwards from the placeholders.
    std::vector<std::vector<size_t>> referrers(total);
    std::vector<size_t> pending;
    for (size_t v = 0; v < total; ++v) {
        for (const size_t w : all_edges[v]) {
            referrers[w].push_back(v);
        }
        if (reaches[v] != 0) {
            pending.push_back(v);
        }
    }
    while (!pending.empty()) {
        const size_t v = pending.back();
        pending.pop_back();
        for (const size_t u : referrers[v]) {
            if (reaches[u] == 0) {
                reaches[u] = 1;
                pending.push_back(u);
            }
        }
    }
    // One pass over the cells' argument expressions resolves their names and
    // checks them; most are single references or constants, which can hold
    // neither and are skipped.
    bool looping = false;
    workbook_.for_each_cell([&](Cell& cell) {
        const FormulaBinding* binding = cell.binding();
        if (binding == nullptr || looping) {
            return;
        }
        for (const NodePtr& argument : binding->arguments) {
            if (!argument || (!argument->is_compound() && !argument->is_forwarding())) {
                continue;
            }
            resolve_tree(argument);
            bool placeholder = false;
            for (size_t w : tree_edges(argument.get(), &placeholder)) {
                placeholder = placeholder || reaches[w] != 0;
            }
            looping = looping || placeholder;
        }
    });
    if (looping) {
        return damaged("a cell's argument expression refers to an argument");
    }
    return true;
}

LoadResult Loader::run() {
    if (!read_header()) {
        return result_;
    }
    if (in_.at_end()) {
        return result_;  // a bare header is an empty model
    }
    const bool loaded = read_layout() && read_sheets() && read_annotations() && read_value_pool() &&
                        read_external_links() && read_dde_links() && read_labels() &&
                        read_names() && read_cells() && read_bindings() && read_data_tables() &&
                        read_shared_expressions() && read_templates();
    if (loaded) {
        check_references();
    }
    if (result_.ok()) {
        result_.offset = in_.offset();
    }
    return result_;
}

}  // namespace

LoadResult load_model(ModelRoot& root, std::span<const std::vector<uint8_t>> chunks) {
    Loader loader(root, std::vector<std::span<const uint8_t>>(chunks.begin(), chunks.end()));
    return loader.run();
}

LoadResult load_model(ModelRoot& root, std::span<const uint8_t> stream) {
    // Read where it lies: a model file's bytes are not copied again.
    Loader loader(root, {stream});
    return loader.run();
}

LoadResult load_model_file_bytes(ModelRoot& root, std::span<const uint8_t> bytes) {
    if (!looks_like_compressed_block(bytes)) {
        return load_model(root, bytes);
    }
    std::vector<std::vector<uint8_t>> chunks;
    size_t at = 0;
    while (at < bytes.size()) {
        const std::span<const uint8_t> rest = bytes.subspan(at);
        if (rest.size() < kCompressedBlockHeaderSize || !looks_like_compressed_block(rest)) {
            return LoadResult{LoadStatus::Damaged, at, "compressed block header damaged"};
        }
        ByteReader header(rest.first(kCompressedBlockHeaderSize), at);
        header.skip(12);
        const uint32_t compressed = header.u32();
        const uint64_t block_size = uint64_t{compressed} + kCompressedBlockHeaderSize;
        if (block_size > rest.size()) {
            return LoadResult{LoadStatus::Truncated, at, "compressed block cut short"};
        }
        auto inflated = decompress_block(rest.first(static_cast<size_t>(block_size)));
        if (!inflated) {
            return LoadResult{LoadStatus::Damaged, at, "compressed block does not inflate"};
        }
        chunks.push_back(std::move(*inflated));
        at += static_cast<size_t>(block_size);
    }
    return load_model(root, chunks);
}

const char* load_status_name(LoadStatus status) {
    switch (status) {
        case LoadStatus::Complete:
            return "complete";
        case LoadStatus::Truncated:
            return "truncated";
        case LoadStatus::Damaged:
            return "damaged";
        case LoadStatus::NotAModel:
            return "not a model";
    }
    return "unknown";
}

}  // namespace vornix
