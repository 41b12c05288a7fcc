#include "app/addin_lists.h"

#include "engine/values/byte_io.h"
#include "engine/values/text.h"

namespace vornix::app {
namespace {

constexpr size_t kRecordHeader = 12;
constexpr size_t kLongestName = 256;

/// UTF-16 code units; an odd last byte is no character.
std::u16string text_of(std::span<const uint8_t> b) {
    return ByteReader(b).utf16(b.size() / 2);
}

}  // namespace

std::vector<std::u16string> parse_required_addins(std::span<const uint8_t> bytes) {
    const std::u16string text = text_of(bytes);
    std::vector<std::u16string> names;
    size_t start = 0;
    for (size_t bar = text.find(u'|'); bar != std::u16string::npos; bar = text.find(u'|', start)) {
        std::u16string name = text.substr(start, bar - start);
        if (!name.empty() && name.size() < kLongestName) {
            names.push_back(std::move(name));
        }
        start = bar + 1;
    }
    return names;
}

std::vector<uint8_t> write_required_addins(std::span<const std::u16string> names) {
    std::vector<uint8_t> out;
    ByteWriter writer(out);
    for (const std::u16string& name : names) {
        writer.utf16(name);
        writer.utf16(u"|");
    }
    return out;
}

std::vector<PackagedAddIn> parse_packaged_addins(std::span<const uint8_t> bytes) {
    std::vector<PackagedAddIn> records;
    ByteReader reader(bytes);
    while (reader.remaining() >= kRecordHeader && reader.u32() == kRecordHeader) {
        const uint64_t text_size = reader.u16();
        const uint64_t name_size = reader.u16();
        const uint64_t data_size = reader.u32();
        if (text_size + name_size + data_size > reader.remaining()) {
            break;  // the record claims more than there is
        }
        reader.skip(text_size);
        PackagedAddIn record;
        record.file_name = text_of(reader.bytes(name_size));
        record.data = reader.bytes(data_size);
        records.push_back(std::move(record));
    }
    return records;
}

std::vector<uint8_t> write_packaged_addins(
    std::span<const std::pair<std::u16string, std::vector<uint8_t>>> files) {
    std::vector<uint8_t> out;
    ByteWriter writer(out);
    for (const auto& [name, data] : files) {
        writer.u32(kRecordHeader);
        writer.u16(0);
        writer.u16(static_cast<uint16_t>(name.size() * 2));
        writer.u32(static_cast<uint32_t>(data.size()));
        writer.utf16(name);
        writer.bytes(data);
    }
    return out;
}

bool is_plain_addin_name(std::u16string_view name) {
    if (name.empty() || name.size() >= kLongestName ||
        name.find(u"..") != std::u16string_view::npos) {
        return false;
    }
    for (const char16_t c : name) {
        if (c < 0x20 || c == u'\\' || c == u'/' || c == u':' || c == u'*' || c == u'?' ||
            c == u'"' || c == u'<' || c == u'>' || c == u'|') {
            return false;
        }
    }
    const size_t dot = name.rfind(u'.');
    if (dot == 0 || dot == std::u16string_view::npos) {
        return false;
    }
    const std::u16string_view extension = name.substr(dot);
    return equals_case_insensitive(extension, u".xll") ||
           equals_case_insensitive(extension, u".xla") ||
           equals_case_insensitive(extension, u".xlam");
}

bool addin_matches(std::u16string_view addin_name, std::u16string_view required) {
    return addin_name.size() >= required.size() &&
           equals_case_insensitive(addin_name.substr(0, required.size()), required);
}

}  // namespace vornix::app
