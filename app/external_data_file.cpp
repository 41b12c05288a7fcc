#include "app/external_data_file.h"

#include <algorithm>
#include <bit>

#include "engine/values/byte_io.h"

namespace vornix::app {
namespace {

constexpr uint8_t kMagic[] = {'Q', 'M', 'S', 'H'};
constexpr uint32_t kFormatVersion = 1;
constexpr size_t kReservedBytes = 12;
/// Mixes the identifier so that neighbouring identifiers give unrelated words.
constexpr uint32_t kCheckMultiplier = 0x9E3779B1;
constexpr uint32_t kCheckMask = 0x48534D51;

}  // namespace

uint32_t external_check_word(uint32_t application_id) {
    return std::rotl(application_id * kCheckMultiplier, 11) ^ kCheckMask;
}

std::u16string external_data_path(std::u16string_view executable) {
    const size_t slash = executable.rfind(u'\\');
    const size_t dot = executable.rfind(u'.');
    const bool has_extension =
        dot != std::u16string_view::npos && (slash == std::u16string_view::npos || dot > slash);
    return std::u16string(has_extension ? executable.substr(0, dot) : executable) +
           kExternalDataExtension;
}

ExternalDataRead read_external_data_file(std::span<const uint8_t> bytes, uint32_t check_word) {
    ExternalDataRead result;
    ByteReader reader(bytes);
    reader.reading("the header");
    const std::span<const uint8_t> magic = reader.bytes(sizeof kMagic);
    const uint32_t header_size = reader.u32();
    const uint32_t check = reader.u32();
    const uint32_t version = reader.u32();
    uint32_t sizes[3] = {};
    for (uint32_t& size : sizes) {
        size = reader.u32();
    }
    reader.skip(kReservedBytes);
    if (!reader.ok()) {
        result.problem = "it is shorter than its header";
        return result;
    }
    if (!std::equal(magic.begin(), magic.end(), std::begin(kMagic))) {
        result.problem = "it is not an application data file";
        return result;
    }
    if (header_size != kExternalHeaderSize || version != kFormatVersion) {
        result.problem = "its header is of an unknown layout";
        return result;
    }
    const uint64_t parts = uint64_t{sizes[0]} + sizes[1] + sizes[2];
    if (parts != reader.remaining()) {
        result.problem =
            parts > reader.remaining() ? "it is cut short" : "it carries bytes after its parts";
        return result;
    }
    if (check != check_word) {
        result.status = ExternalDataStatus::Foreign;
        return result;
    }
    std::vector<uint8_t>* targets[3] = {&result.file.settings, &result.file.workbook,
                                        &result.file.model};
    for (size_t i = 0; i < 3; ++i) {
        const std::span<const uint8_t> part = reader.bytes(sizes[i]);
        targets[i]->assign(part.begin(), part.end());
    }
    result.status = ExternalDataStatus::Ok;
    return result;
}

std::vector<uint8_t> write_external_data_file(const ExternalDataFile& file, uint32_t check_word) {
    std::vector<uint8_t> out;
    ByteWriter writer(out);
    writer.bytes(kMagic);
    writer.u32(kExternalHeaderSize);
    writer.u32(check_word);
    writer.u32(kFormatVersion);
    for (const std::vector<uint8_t>* part : {&file.settings, &file.workbook, &file.model}) {
        writer.u32(static_cast<uint32_t>(part->size()));
    }
    writer.zeros(kReservedBytes);
    for (const std::vector<uint8_t>* part : {&file.settings, &file.workbook, &file.model}) {
        writer.bytes(*part);
    }
    return out;
}

}  // namespace vornix::app
