#pragma once
/// \file
/// The external data file of an application that keeps its state beside
/// its executable instead of in it: the executable's path with the
/// extension ".wbst". It holds the settings record, the workbook and the
/// model stream; a check word derived from the application identifier tells
/// whether the file belongs to this application.
///
/// Layout (little-endian): a 40-byte header — "QMSH", u32 header size 40,
/// u32 check word, u32 format version 1, u32 byte sizes of the settings,
/// the workbook and the model, 12 reserved bytes of 0 — then the three parts
/// in that order and nothing after them. Each part is stored as the
/// executable stores its resources (a compressed block, or plain); an empty
/// part is not stored. The file comes from outside: every size is checked
/// against the bytes there are, and a file that does not add up is refused
/// whole.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vornix::app {

inline constexpr char16_t kExternalDataExtension[] = u".wbst";
inline constexpr size_t kExternalHeaderSize = 40;

struct ExternalDataFile {
    std::vector<uint8_t> settings;
    std::vector<uint8_t> workbook;
    std::vector<uint8_t> model;
};

/// The check word of an application (from its identifier).
uint32_t external_check_word(uint32_t application_id);
/// The file's path beside an executable: its extension replaced by ".wbst".
std::u16string external_data_path(std::u16string_view executable);

enum class ExternalDataStatus : uint8_t {
    Ok,
    /// A sound file of another application (its check word differs).
    Foreign,
    /// Not an external data file, or damaged.
    Damaged,
};

struct ExternalDataRead {
    ExternalDataStatus status = ExternalDataStatus::Damaged;
    ExternalDataFile file;
    /// What was wrong with a damaged file.
    std::string problem;
};

ExternalDataRead read_external_data_file(std::span<const uint8_t> bytes, uint32_t check_word);
std::vector<uint8_t> write_external_data_file(const ExternalDataFile& file, uint32_t check_word);

}  // namespace vornix::app
