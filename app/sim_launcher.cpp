#include "app/sim_launcher.h"

#include "app/event_rules.h"
#include "app/external_data_file.h"
#include "app/service_tables.h"
#include "bridge/variant_conversion.h"
#include "bridge/xl_records.h"
#include "compiler/xlsx_reader.h"
#include "compiler/xlsx_update.h"
#include "engine/model/reference_text.h"
#include "engine/values/text.h"
#include "platform/sim/sim_functions.h"

namespace vornix::app {
namespace {

using platform::Variant;

std::u16string folder_part(const std::u16string& path) {
    const size_t slash = path.rfind(u'\\');
    return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash);
}

std::u16string stem_of(const std::u16string& path) {
    const size_t slash = path.rfind(u'\\');
    std::u16string name = slash == std::u16string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind(u'.');
    return dot == std::u16string::npos ? name : name.substr(0, dot);
}

}  // namespace

bool workbook_from_bytes(std::span<const uint8_t> bytes, sim::SimBookFile& book,
                         std::string& error) {
    const XlsxReadResult read = read_xlsx_bytes(bytes, "the application's workbook");
    if (!read.ok()) {
        error = "the application's workbook cannot be read: " + read.error;
        return false;
    }
    for (const XlsxSheet& sheet : read.workbook->sheets) {
        sim::SimBookFile::Sheet out;
        out.name = sheet.name;
        for (const XlsxCell& cell : sheet.cells) {
            CellValue value;
            switch (cell.kind) {
                case CachedKind::Number:
                    value.set_number(cell.number);
                    break;
                case CachedKind::Text:
                    value.set_text(read.workbook->text(cell));
                    break;
                case CachedKind::Boolean:
                    value.set_boolean(cell.boolean());
                    break;
                case CachedKind::Error:
                    if (const std::optional<ErrorCode> code = engine_error_code(cell.error())) {
                        value.set_error(*code);
                    }
                    break;
                case CachedKind::None:
                    break;
            }
            if (value.is_empty()) {
                continue;
            }
            out.cells.emplace_back(cell_a1_text(CellAddress::make(cell.row, cell.column, 0)),
                                   to_variant(value));
        }
        book.sheets.push_back(std::move(out));
    }
    return true;
}

std::optional<std::vector<uint8_t>> workbook_to_bytes(std::span<const uint8_t> original,
                                                      const sim::SimBookFile& book) {
    const XlsxReadResult read = read_xlsx_bytes(original, "the application's workbook");
    if (!read.ok() || read.workbook->sheets.size() != book.sheets.size()) {
        return std::nullopt;
    }
    std::vector<std::vector<CellUpdate>> updates(book.sheets.size());
    for (size_t s = 0; s < book.sheets.size(); ++s) {
        // Every cell the file holds is written: with the sheet's value, or
        // emptied when the sheet no longer has one.
        std::map<std::pair<uint32_t, uint32_t>, XlsxValue> values;
        for (const XlsxCell& cell : read.workbook->sheets[s].cells) {
            values[{cell.row, cell.column}] = XlsxValue::none();
        }
        for (const auto& [a1, value] : book.sheets[s].cells) {
            if (const std::optional<sim::SimArea> at = sim::parse_sim_area(a1)) {
                values[{at->first_row, at->first_column}] = file_value_of(to_cell_value(value));
            }
        }
        for (auto& [at, value] : values) {
            CellUpdate update;
            update.row = at.first;
            update.column = at.second;
            update.value = std::move(value);
            update.formula = CellUpdate::Formula::Remove;
            updates[s].push_back(std::move(update));
        }
    }
    std::vector<uint8_t> out;
    std::string error;
    if (!update_xlsx(original, *read.workbook, std::move(updates), false, out, error)) {
        return std::nullopt;
    }
    return out;
}

SimLauncher::SimLauncher(sim::SimHost& host, Application& application, LaunchOptions options)
    : host_(host), application_(application), options_(std::move(options)) {}

bool SimLauncher::install(const AppFile& file, std::string& error) {
    const AppResource* workbook = file.find(kApplicationResourceType, resource::kWorkbook);
    if (workbook == nullptr) {
        error = "the application file carries no workbook";
        return false;
    }
    const std::optional<std::vector<uint8_t>> saved_beside = saved_workbook(file);
    const Piece piece = unpack_piece(saved_beside ? *saved_beside : workbook->bytes);
    sim::SimBookFile book;
    if (piece.state != PieceState::Ready || !workbook_from_bytes(piece.bytes, book, error)) {
        if (error.empty()) {
            error = "the application's workbook is damaged";
        }
        return false;
    }
    // The executable and its resources.
    auto& resources = host_.resources().executables[to_lower(options_.executable)];
    resources.clear();
    for (const AppResource& r : file.resources) {
        resources[{to_upper(r.type), r.id}] = r.bytes;
    }
    host_.files().add_file(options_.executable, {'M', 'Z'});
    // The workbook, taken out into the user's temporary folder.
    workbook_path_ =
        u"C:\\Users\\user\\AppData\\Local\\Temp\\" + stem_of(options_.executable) + u".xlsx";
    host_.files().add_workbook(workbook_path_, std::move(book));
    // The host saves the workbook in the file format it was taken out in.
    auto original = std::make_shared<const std::vector<uint8_t>>(piece.bytes);
    host_.files().workbook_encoder = [original](const sim::SimBookFile& saved) {
        return workbook_to_bytes(*original, saved);
    };
    host_.files().add_file(workbook_path_, piece.bytes);
    // The runtime library beside the executable, and the start-up file.
    const std::u16string folder = folder_part(options_.executable);
    host_.files().runtime_module = folder + u"\\vornixrt.dll";
    host_.files().add_file(host_.files().runtime_module, {'M', 'Z'});
    std::u16string command_line = u"\"" + options_.executable + u"\"";
    if (!options_.arguments.empty()) {
        command_line += u" " + options_.arguments;
    }
    const std::vector<uint8_t> startup =
        host_.system().to_code_page(command_line + u"\n" + workbook_path_);
    host_.files().add_file(folder + u"\\" + kStartupFileName, startup);
    host_.system().events.insert(kStartupEventFormat +
                                 utf16(std::to_string(options_.launcher_process)));
    host_.system().events.insert(kWaitEventFormat +
                                 utf16(std::to_string(options_.launcher_process)));
    return true;
}

std::optional<std::vector<uint8_t>> SimLauncher::saved_workbook(const AppFile& file) const {
    const sim::SimFiles::Entry* entry =
        host_.files().entry(external_data_path(options_.executable));
    const AppResource* stored = file.find(kApplicationResourceType, resource::kSettings);
    if (entry == nullptr || stored == nullptr) {
        return std::nullopt;
    }
    const Piece settings = unpack_piece(stored->bytes);
    const SettingsReadResult record = read_settings_record(settings.bytes);
    if (settings.state != PieceState::Ready || record.status == SettingsStatus::Damaged ||
        !record.record.has(option::kExternalDataFile)) {
        return std::nullopt;
    }
    // A file that cannot be read is left to the runtime, which says so.
    ExternalDataRead read =
        read_external_data_file(entry->bytes, external_check_word(record.record.application_id()));
    if (read.status != ExternalDataStatus::Ok || read.file.workbook.empty()) {
        return std::nullopt;
    }
    return std::move(read.file.workbook);
}

void SimLauncher::bind_procedures() {
    EntryPoints& entry = application_.entry_points();
    sim::SimCApi::Library& library = host_.c_api().library;
    library.commands[u"DummyFunc3"] = [&entry] { entry.run_companion_main(); };
    library.commands[u"DummyFunc4"] = [&entry] { entry.undo_last_change(); };
    library.commands[u"DummyFunc6"] = [&entry] { entry.note_data_entry(); };
    library.commands[u"DummyFunc13"] = [&entry] { entry.run_closing_macros(); };
    library.commands[u"DummyFunc15"] = [&entry] { entry.full_recalculation(); };
    library.commands[u"DummyFunc19"] = [&entry] { entry.clear_list(); };
    library.functions[u"DummyFunc10"] = [&entry](std::span<platform::XLOPER12* const> args) {
        return entry.proxy(false, args[0], {args.begin() + 1, args.end()});
    };
    library.functions[u"DummyFunc18"] = [&entry](std::span<platform::XLOPER12* const> args) {
        return entry.proxy(true, args[0], {args.begin() + 1, args.end()});
    };
    library.free_extended = [](platform::XLOPER12* record) { release_record(*record); };
}

intptr_t SimLauncher::send(uint32_t message, uintptr_t first, intptr_t second) {
    return host_.windows().send(platform::WindowMessage{main_window_, message, first, second});
}

void SimLauncher::start() {
    sim::SimInstance& excel = host_.excel();
    excel.version = options_.host_version;
    main_window_ = host_.windows().create_host_windows().main;
    excel.properties[1950] = Variant::i4(static_cast<int32_t>(main_window_));
    std::u16string error;
    workbook_ = excel.open(workbook_path_, error);
    if (workbook_ != nullptr) {
        excel.activate(*workbook_);
    }
    bind_procedures();
    // Values a procedure writes into the workbook's cells reach the
    // workbook's change code as the user's entries do.
    excel.sheet_changed = [this](sim::SimWorksheet& sheet, std::span<const sim::SimArea> areas) {
        if (workbook_ == nullptr || &sheet.workbook() != workbook_) {
            return;
        }
        std::u16string address;
        for (const sim::SimArea& area : areas) {
            address += (address.empty() ? u"" : u",") + sim::sim_area_text(area, false, false);
        }
        relay_change(sheet, address);
    };
    // The host loads the runtime, and the workbook's start-up code sends
    // the start-up messages through it.
    application_.load();
    send(message::kAttach, host_.address_of(excel.application()));
    send(message::kLauncher, options_.launcher_process);
    send(message::kLanguage, 51, options_.interface_language);
    send(message::kSingleInstance);
    send(message::kSettings);
    send(message::kLocalisedTexts);
    send(message::kLiteralNames);
    send(message::kMessageTexts);
    send(message::kLoadModel);
    send(message::kInitialise, 1, 0);
}

void SimLauncher::type(std::u16string_view sheet_name, std::u16string_view cell,
                       const Variant& value) {
    sim::SimWorksheet* sheet = workbook_ != nullptr ? workbook_->sheet(sheet_name) : nullptr;
    if (sheet == nullptr) {
        return;
    }
    const std::optional<sim::SimArea> area = sim::parse_sim_area(cell);
    if (!area) {
        return;
    }
    // The host's data-entry hook runs as the entry finishes.
    host_.c_api().finish_entry();
    sheet->enter(area->first_row, area->first_column, value);
    relay_change(*sheet, cell);
    deliver_posted();
}

bool SimLauncher::undo() {
    sim::SimInstance& excel = host_.excel();
    if (excel.undo_calls.empty() || excel.undo_calls.back().second.empty()) {
        return false;
    }
    const sim::SimCApi::Registration* registered =
        host_.c_api().registration(excel.undo_calls.back().second);
    if (registered == nullptr) {
        return false;
    }
    const auto procedure = host_.c_api().library.commands.find(registered->procedure);
    if (procedure == host_.c_api().library.commands.end()) {
        return false;
    }
    procedure->second();
    deliver_posted();
    return true;
}

void SimLauncher::relay_change(sim::SimWorksheet& sheet, std::u16string_view address) {
    const ObjectRef sheet_object(sheet.shared_from_this());
    std::vector<Variant> which = {Variant::string(std::u16string(address))};
    Variant range;
    platform::ExceptionInfo exception;
    platform::automation().invoke(sheet_object, 197, platform::InvokeKind::PropertyGet, which,
                                  platform::kLocaleSystemDefault, range, exception);
    if (!host_.excel().enable_events || !range.is_object()) {
        return;
    }
    // The workbook's own change event first (its code relays the change to
    // the runtime), then the host's application event.
    send(message::kCellsChanged, host_.address_of(sheet_object),
         static_cast<intptr_t>(host_.address_of(range.object_value())));
    std::vector<Variant> arguments = {Variant::object(sheet_object), range};
    host_.raise_event(host_.excel().application(), event::kSheetChange, arguments);
}

void SimLauncher::deliver_posted() {
    platform::WindowMessage waiting;
    while (host_.windows().take_message(waiting)) {
        host_.windows().dispatch(waiting);
    }
}

bool SimLauncher::close_workbook() {
    if (workbook_ == nullptr) {
        return false;
    }
    Variant cancel = Variant::boolean(false);
    std::vector<Variant> arguments = {Variant::object(ObjectRef(workbook_->shared_from_this())),
                                      Variant::reference_to(cancel)};
    if (host_.excel().enable_events) {
        host_.raise_event(host_.excel().application(), event::kWorkbookBeforeClose, arguments);
    }
    if (cancel.boolean_value()) {
        return false;
    }
    workbook_->closed = true;
    return true;
}

void SimLauncher::end() {
    host_.system().end_process(options_.launcher_process);
}

}  // namespace vornix::app
