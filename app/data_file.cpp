#include "app/data_file.h"

#include <algorithm>
#include <bit>

#include "engine/model/compressed_block.h"
#include "engine/values/byte_io.h"
#include "engine/values/serialized_value.h"

namespace vornix::app {
namespace {

constexpr uint8_t kMagic[4] = {'Q', 'M', 'C', 'D'};
constexpr uint32_t kTrailerWord = 7213;

uint32_t stored(uint32_t v) {
    return std::rotr(v, kHeaderRotation);
}
uint32_t loaded(uint32_t v) {
    return std::rotl(v, kHeaderRotation);
}
uint16_t stored16(uint16_t v) {
    return std::rotr(v, kHeaderRotation);
}
uint16_t loaded16(uint16_t v) {
    return std::rotl(v, kHeaderRotation);
}

bool read_text(ByteReader& in, uint32_t units, std::u16string& text) {
    if (units == 0 || units > in.remaining() / 2) {
        return false;
    }
    text.clear();
    for (uint32_t i = 0; i < units; ++i) {
        text.push_back(static_cast<char16_t>(in.u16()));
    }
    // The length counts the terminating zero.
    if (text.back() != 0) {
        return false;
    }
    text.pop_back();
    return in.ok();
}

}  // namespace

std::optional<DataFile> read_data_file(std::span<const uint8_t> bytes, DataFileStatus& status) {
    status = DataFileStatus::Invalid;
    ByteReader header(bytes);
    const std::span<const uint8_t> magic = header.bytes(sizeof kMagic);
    const uint16_t header_size = loaded16(header.u16());
    DataFile file;
    const uint32_t units_a = loaded16(header.u16()) & 0xFFFu;
    const uint32_t units_b = loaded(header.u32());
    file.model_id = loaded(header.u32());
    file.export_time = loaded(header.u32());
    file.version = loaded(header.u32());
    const uint32_t record_bytes = loaded(header.u32());
    if (!header.ok() || bytes.size() <= kDataFileHeaderSize ||
        !std::equal(magic.begin(), magic.end(), kMagic) || header_size != kDataFileHeaderSize ||
        file.version <= kCurrentLayoutAfter || file.version >= kCurrentLayoutBefore) {
        return std::nullopt;
    }
    const std::optional<std::vector<uint8_t>> payload =
        decompress_block(bytes.subspan(kDataFileHeaderSize));
    if (!payload) {
        return std::nullopt;
    }
    ByteReader in(*payload);
    if (!read_text(in, units_a, file.text_a) || !read_text(in, units_b, file.text_b) ||
        in.remaining() != record_bytes) {
        return std::nullopt;
    }
    while (!in.at_end()) {
        DataRecord record;
        record.address = in.address();
        if (!in.ok() || !deserialize(in, record.value)) {
            return std::nullopt;
        }
        file.records.push_back(std::move(record));
    }
    status = DataFileStatus::Ok;
    return file;
}

std::optional<std::vector<uint8_t>> write_data_file(const DataFile& file) {
    std::vector<uint8_t> payload;
    ByteWriter body(payload);
    for (const std::u16string* text : {&file.text_a, &file.text_b}) {
        for (const char16_t c : *text) {
            body.u16(static_cast<uint16_t>(c));
        }
        body.u16(0);
    }
    const size_t texts = payload.size();
    for (const DataRecord& record : file.records) {
        body.address(record.address);
        serialize(record.value, payload);
    }
    const std::optional<std::vector<uint8_t>> block = compress_block(payload);
    if (!block || file.text_a.size() + 1 > 0xFFFu) {
        return std::nullopt;
    }
    std::vector<uint8_t> out(kMagic, kMagic + 4);
    ByteWriter header(out);
    header.u16(stored16(kDataFileHeaderSize));
    header.u16(stored16(static_cast<uint16_t>(file.text_a.size() + 1)));
    header.u32(stored(static_cast<uint32_t>(file.text_b.size() + 1)));
    header.u32(stored(file.model_id));
    header.u32(stored(file.export_time));
    header.u32(stored(file.version));
    header.u32(stored(static_cast<uint32_t>(payload.size() - texts)));
    header.u32(stored(kTrailerWord));
    out.insert(out.end(), block->begin(), block->end());
    return out;
}

std::u16string import_message(DataFileStatus status, const std::u16string& path) {
    switch (status) {
        case DataFileStatus::Ok:
            return u"Import of data completed successfully.";
        case DataFileStatus::CannotOpen:
            return u"Cannot open file '" + path + u"'.";
        case DataFileStatus::CannotRead:
            return u"Cannot read data from file '" + path + u"'.";
        case DataFileStatus::Invalid:
            break;
    }
    return u"Data file '" + path + u"' is not a vaild file format or corrupted.";
}

}  // namespace vornix::app
