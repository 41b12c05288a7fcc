#include "app/settings_record.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/values/byte_io.h"

namespace vornix::app {
namespace {

/// The key of the password scrambling and of the identifier transform; the
/// producer of applications uses the same values.
constexpr char kScrambleKey[] = "Vornix application settings";
constexpr uint32_t kIdentifierMask = 0x6D2B79F5u;

std::u16string text_of(std::span<const uint8_t> bytes) {
    std::u16string text(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<char16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    }
    return text;
}
std::vector<uint8_t> bytes_of(std::u16string_view text) {
    std::vector<uint8_t> bytes(text.size() * 2);
    for (size_t i = 0; i < text.size(); ++i) {
        bytes[2 * i] = static_cast<uint8_t>(text[i]);
        bytes[2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
    }
    return bytes;
}

void scramble_in_place(std::span<uint8_t> bytes) {
    constexpr size_t key_size = sizeof(kScrambleKey) - 1;
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] ^= static_cast<uint8_t>(kScrambleKey[i % key_size] ^ (i * 31));
    }
}

/// Header offsets of the current layout.
enum : size_t {
    kVersionAt = 4,
    kOptionsAt = 24,
    kBlock1At = 28,  // u8
    kBlock2At = 30,  // u16
    kBlock3At = 32,
    kBlock4At = 36,
    kBlock5At = 40,
    kBlock6At = 64,
    kIdentifierAt = 68,
    kBlock7At = 72,  // u16
    kBlock9At = 76,
    kBlock10At = 80,
    kCalculationAt = 88,
    kLayoutAt = 92,
};

}  // namespace

bool ProtectionData::any() const {
    return workbook_word != 0 || std::any_of(sheets.begin(), sheets.end(),
                                             [](const SheetProtection& s) { return s.word != 0; });
}

SheetProtection& ProtectionData::sheet(size_t index) {
    if (index >= sheets.size()) {
        sheets.resize(index + 1);
    }
    return sheets[index];
}

int32_t SettingsRecord::host_calculation_mode() const {
    return calculation_mode == -4135 || calculation_mode == 2 ? calculation_mode : -4105;
}

uint32_t SettingsRecord::application_id() const {
    return std::rotr(stored_application_id ^ kIdentifierMask, 7);
}

void SettingsRecord::set_application_id(uint32_t id) {
    stored_application_id = std::rotl(id, 7) ^ kIdentifierMask;
}

std::vector<uint8_t> scramble_text(std::u16string_view text) {
    std::vector<uint8_t> bytes = bytes_of(text);
    scramble_in_place(bytes);
    return bytes;
}

std::u16string unscramble_text(std::span<const uint8_t> bytes) {
    std::vector<uint8_t> plain(bytes.begin(), bytes.end());
    scramble_in_place(plain);
    return text_of(plain);
}

std::vector<uint8_t> write_protection_data(const ProtectionData& data) {
    std::vector<uint8_t> out;
    ByteWriter writer(out);
    writer.u32(data.workbook_word);
    const auto password = [&](std::u16string_view text) {
        const std::vector<uint8_t> scrambled = scramble_text(text.substr(0, 0x7FFF));
        writer.u16(static_cast<uint16_t>(scrambled.size()));
        writer.bytes(scrambled);
    };
    password(data.workbook_password);
    const size_t count = std::min<size_t>(data.sheets.size(), 0xFFFF);
    writer.u16(static_cast<uint16_t>(count));
    for (size_t i = 0; i < count; ++i) {
        writer.u32(data.sheets[i].word);
        password(data.sheets[i].password);
    }
    return out;
}

std::optional<ProtectionData> read_protection_data(std::span<const uint8_t> bytes) {
    ByteReader reader(bytes);
    ProtectionData data;
    const auto password = [&](std::u16string& text) {
        const uint16_t size = reader.u16();
        if (size % 2 != 0) {
            reader.fail("a password of an odd length");
        }
        text = unscramble_text(reader.bytes(size));
    };
    data.workbook_word = reader.u32();
    password(data.workbook_password);
    const uint16_t count = reader.u16();
    // Each sheet needs six bytes at least: a count the bytes cannot hold is a lie.
    if (!reader.ok() || count > reader.remaining() / 6) {
        return std::nullopt;
    }
    data.sheets.resize(count);
    for (SheetProtection& sheet : data.sheets) {
        sheet.word = reader.u32();
        password(sheet.password);
    }
    if (!reader.ok() || !reader.at_end()) {
        return std::nullopt;
    }
    return data;
}

SettingsReadResult read_settings_record(std::span<const uint8_t> bytes) {
    SettingsReadResult result;
    if (bytes.size() < 2) {
        result.problem = "the settings record is shorter than its header";
        return result;
    }
    const uint16_t header_size = load_u16(bytes, 0);
    if (header_size < 4 || header_size > bytes.size()) {
        result.problem = "the settings record is shorter than its header";
        return result;
    }
    // The header in the current layout: older (shorter) headers are the
    // leading part of it, their later fields zero; a longer header (a newer
    // layout) keeps the fields this reader knows.
    std::vector<uint8_t> header(kSettingsHeaderSize, 0);
    std::copy_n(bytes.begin(), std::min<size_t>(header_size, kSettingsHeaderSize), header.begin());
    uint32_t layout = header_size >= kSettingsHeaderSize ? load_u32(header, kLayoutAt) : 0;
    if (header_size == kSettingsHeaderSize && layout != 0 && layout < kCurrentLayoutVersion) {
        // The two earlier 104-byte headers: the first had neither block 9 nor
        // block 10 nor a calculation mode, the second no block 10.
        ByteWriter fields(header);
        if (layout < kSecondLayoutVersion) {
            fields.patch_u32(kBlock9At, 0);
            fields.patch_u32(kCalculationAt, 0);
        }
        fields.patch_u32(kBlock10At, 0);
    }
    SettingsRecord& record = result.record;
    record.version = load_u32(header, kVersionAt);
    record.options = load_u32(header, kOptionsAt);
    record.stored_application_id = load_u32(header, kIdentifierAt);
    record.calculation_mode = static_cast<int32_t>(load_u32(header, kCalculationAt));
    record.layout_version = layout;
    record.block8.clear();

    // The blocks, each taken only when all its bytes are there.
    ByteReader blocks(bytes.subspan(header_size), header_size);
    std::span<const uint8_t> block;
    result.status = SettingsStatus::Complete;
    const auto next = [&](uint64_t size, const char* name) {
        if (size > blocks.remaining()) {
            result.status = SettingsStatus::Truncated;
            result.problem = std::string("block ") + name + " runs past the end of the record";
            return false;
        }
        block = blocks.bytes(size);
        return true;
    };
    const auto bytes_block = [&](std::vector<uint8_t>& out) {
        out.assign(block.begin(), block.end());
    };
    if (!next(header[kBlock1At], "1"))
        return result;
    record.name = text_of(block);
    if (!next(load_u16(header, kBlock2At), "2"))
        return result;
    record.information = text_of(block);
    if (!next(load_u32(header, kBlock3At), "3"))
        return result;
    record.protection_password = unscramble_text(block.first(block.size() & ~size_t{1}));
    if (!next(load_u32(header, kBlock4At), "4"))
        return result;
    bytes_block(record.block4);
    if (!next(load_u32(header, kBlock5At), "5"))
        return result;
    bytes_block(record.block5);
    if (!next(load_u32(header, kBlock6At), "6"))
        return result;
    bytes_block(record.block6);
    if (!next(load_u16(header, kBlock7At), "7"))
        return result;
    record.block7 = text_of(block);
    if (!next(12, "8"))
        return result;
    bytes_block(record.block8);
    if (!next(load_u32(header, kBlock9At), "9"))
        return result;
    bytes_block(record.block9);
    if (!next(load_u32(header, kBlock10At), "10"))
        return result;
    record.workbook_password = unscramble_text(block.first(block.size() & ~size_t{1}));
    if (blocks.remaining() >= 2) {
        record.protection = read_protection_data(blocks.rest());
        if (!record.protection) {
            result.status = SettingsStatus::Truncated;
            result.problem = "the protection data is damaged";
        }
    }
    return result;
}

std::vector<uint8_t> write_settings_record(const SettingsRecord& record) {
    // The header starts zeroed and is filled in place.
    std::vector<uint8_t> out(kSettingsHeaderSize);
    ByteWriter writer(out);
    writer.patch_u16(0, kSettingsHeaderSize);
    writer.patch_u32(kVersionAt, record.version);
    writer.patch_u32(kOptionsAt, record.options);
    writer.patch_u32(kIdentifierAt, record.stored_application_id);
    writer.patch_u32(kCalculationAt, static_cast<uint32_t>(record.calculation_mode));
    writer.patch_u32(kLayoutAt, kCurrentLayoutVersion);
    // Block 1's length is one byte and block 2's and 7's two: longer texts are cut.
    const std::vector<uint8_t> name = bytes_of(std::u16string_view(record.name).substr(0, 127));
    const std::vector<uint8_t> information =
        bytes_of(std::u16string_view(record.information).substr(0, 0x7FFF));
    const std::vector<uint8_t> protection_password = scramble_text(record.protection_password);
    const std::vector<uint8_t> block7 =
        bytes_of(std::u16string_view(record.block7).substr(0, 0x7FFF));
    const std::vector<uint8_t> workbook_password = scramble_text(record.workbook_password);
    std::vector<uint8_t> block8 = record.block8;
    block8.resize(12);
    out[kBlock1At] = static_cast<uint8_t>(name.size());
    writer.patch_u16(kBlock2At, static_cast<uint16_t>(information.size()));
    writer.patch_u32(kBlock3At, static_cast<uint32_t>(protection_password.size()));
    writer.patch_u32(kBlock4At, static_cast<uint32_t>(record.block4.size()));
    writer.patch_u32(kBlock5At, static_cast<uint32_t>(record.block5.size()));
    writer.patch_u32(kBlock6At, static_cast<uint32_t>(record.block6.size()));
    writer.patch_u16(kBlock7At, static_cast<uint16_t>(block7.size()));
    writer.patch_u32(kBlock9At, static_cast<uint32_t>(record.block9.size()));
    writer.patch_u32(kBlock10At, static_cast<uint32_t>(workbook_password.size()));
    for (const std::span<const uint8_t> part :
         {std::span<const uint8_t>(name), std::span<const uint8_t>(information),
          std::span<const uint8_t>(protection_password), std::span<const uint8_t>(record.block4),
          std::span<const uint8_t>(record.block5), std::span<const uint8_t>(record.block6),
          std::span<const uint8_t>(block7), std::span<const uint8_t>(block8),
          std::span<const uint8_t>(record.block9), std::span<const uint8_t>(workbook_password)}) {
        writer.bytes(part);
    }
    if (record.protection) {
        writer.bytes(write_protection_data(*record.protection));
    }
    return out;
}

}  // namespace vornix::app
