// Fuzz target: arbitrary bytes as the outside data of an application: the
// application file container, a data file, the external data file, and the
// settings record, the message texts and the two add-in lists, each raw and
// as the content of a compressed block; and the start-up file the launcher leaves beside the
// runtime. Besides "no crash", it checks that what the writers produce reads back.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "app/addin_lists.h"
#include "app/app_file.h"
#include "app/data_file.h"
#include "app/external_data_file.h"
#include "app/message_texts.h"
#include "app/settings_record.h"
#include "app/startup_file.h"
#include "engine/values/byte_io.h"

namespace {

using namespace vornix::app;

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "app_file_fuzz: %s\n", what);
    std::abort();
}

void read_everything(std::span<const uint8_t> bytes) {
    const SettingsReadResult settings = read_settings_record(bytes);
    if (settings.status != SettingsStatus::Damaged) {
        // What was read writes out and reads back the same.
        const std::vector<uint8_t> again = write_settings_record(settings.record);
        const SettingsReadResult reread = read_settings_record(again);
        if (reread.status == SettingsStatus::Damaged ||
            reread.record.options != settings.record.options || reread.record.block8.size() != 12) {
            broken("a settings record written does not read back");
        }
    }
    DataFileStatus status = DataFileStatus::Ok;
    if (const std::optional<DataFile> data = read_data_file(bytes, status)) {
        const std::optional<std::vector<uint8_t>> written = write_data_file(*data);
        DataFileStatus again = DataFileStatus::Invalid;
        const std::optional<DataFile> reread =
            written ? read_data_file(*written, again) : std::nullopt;
        if (!reread || reread->records.size() != data->records.size()) {
            broken("a data file written does not read back");
        }
    }
    // The external data file, read with the check word it carries so that a
    // sound file is read through.
    const uint32_t check = bytes.size() >= 12 ? vornix::load_u32(bytes, 8) : 0;
    const ExternalDataRead external = read_external_data_file(bytes, check);
    if (external.status == ExternalDataStatus::Ok) {
        const ExternalDataRead reread =
            read_external_data_file(write_external_data_file(external.file, check), check);
        if (reread.status != ExternalDataStatus::Ok ||
            reread.file.settings != external.file.settings ||
            reread.file.workbook != external.file.workbook ||
            reread.file.model != external.file.model) {
            broken("an external data file written does not read back");
        }
    }
    read_protection_data(bytes);
    MessageTexts texts;
    texts.read(bytes);
    parse_required_addins(bytes);
    for (const PackagedAddIn& record : parse_packaged_addins(bytes)) {
        if (record.data.data() < bytes.data() ||
            record.data.data() + record.data.size() > bytes.data() + bytes.size()) {
            broken("a packaged add-in points outside its resource");
        }
        is_plain_addin_name(record.file_name);
    }
}

/// The start-up file as the runtime reads it: its code page's text (each
/// byte a character here), two lines, the first a command line.
void read_startup(std::span<const uint8_t> bytes) {
    const std::u16string text(bytes.begin(), bytes.end());
    const StartupFile file = split_startup_text(text);
    const std::vector<std::u16string> arguments = split_command_line(file.command_line);
    scan_switches(arguments);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    read_startup(bytes);
    std::string error;
    if (const std::optional<AppFile> file = read_app_file(bytes, error)) {
        std::string again_error;
        const std::optional<AppFile> again = read_app_file(write_app_file(*file), again_error);
        if (!again || again->resources.size() != file->resources.size()) {
            broken("an application file written does not read back");
        }
        for (const AppResource& r : file->resources) {
            const Piece piece = unpack_piece(r.bytes);
            if (piece.state == PieceState::Ready) {
                read_everything(piece.bytes);
            }
        }
    }
    read_everything(bytes);
    const Piece piece = unpack_piece(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    if (piece.state == PieceState::Ready) {
        read_everything(piece.bytes);
    }
    return 0;
}
