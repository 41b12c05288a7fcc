#include "app/application.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "app/addin_lists.h"
#include "app/app_file.h"
#include "app/data_file.h"
#include "app/event_rules.h"
#include "app/external_data_file.h"
#include "app/protection_rules.h"
#include "app/save_rules.h"
#include "app/service_tables.h"
#include "bridge/excel_application.h"
#include "bridge/member_catalog.h"
#include "bridge/object_model_interception.h"
#include "bridge/recalculation_pass.h"
#include "bridge/variant_conversion.h"
#include "bridge/window_hooks.h"
#include "engine/formula/recalc.h"
#include "engine/model/compressed_block.h"
#include "engine/model/model_stream.h"
#include "engine/model/reference_text.h"
#include "engine/values/locale_settings.h"
#include "engine/values/text.h"

namespace vornix::app {

using platform::DispatchId;
using platform::HResult;
using platform::Variant;
using platform::VarType;

namespace {

namespace wm = platform::window_message;

constexpr uintptr_t kCloseCommand = 0xF060;  // the system command of the close box
/// How long the watchdog waits after the launcher ended before it acts.
constexpr uint32_t kWatchdogGraceMilliseconds = 2000;
/// The registration row of the undo entry point, which the host's Undo item runs.
constexpr int32_t kUndoEntryKey = 10;
/// Rows of a multi-cell change are taken in chunks of at most this many cells.
constexpr uint32_t kChunkCells = 16384;
constexpr size_t kModelPieces = resource::kLastModelPiece - resource::kFirstModelPiece + 1;

// Members the lifecycle uses that the catalogue of the bridge does not name.
constexpr DispatchId kProtectContents = 292;
constexpr DispatchId kProtectDrawingObjects = 293;
constexpr DispatchId kSelect = 235;
constexpr DispatchId kSelectionRestriction = 1425;
constexpr DispatchId kSpecialCells = 410;
constexpr DispatchId kAddInInstalled = 550;
constexpr DispatchId kCodeName = 1373;
/// Strings of the host's module: its word for saving and its own prompt's title.
constexpr uint32_t kHostSavingWord = 13155;
constexpr uint32_t kHostPromptTitle = 13159;

std::string narrow(std::u16string_view text) {
    return utf8(text);
}

/// A UTF-16 text passed by address in a message parameter.
std::u16string text_at(uintptr_t address) {
    std::u16string text;
    if (address == 0) {
        return text;
    }
    const auto* p = reinterpret_cast<const char16_t*>(address);
    for (size_t i = 0; i < 32767 && p[i] != 0; ++i) {
        text += p[i];
    }
    return text;
}

bool same_value(const CellValue& a, const CellValue& b) {
    if (a.is_numeric() && b.is_numeric()) {
        return a.number_value() == b.number_value();
    }
    if (a.kind() != b.kind() && !(a.is_text() && b.is_text())) {
        return false;
    }
    if (a.is_text()) {
        return a.text_value() == b.text_value();
    }
    if (a.is_boolean()) {
        return a.boolean_value() == b.boolean_value();
    }
    if (a.is_error()) {
        return a.error_value() == b.error_value();
    }
    return a.is_empty();
}

std::u16string file_name_of(std::u16string_view path) {
    const size_t slash = path.rfind(u'\\');
    return std::u16string(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
}

std::u16string decimal(uint32_t n) {
    return utf16(std::to_string(n));
}

bool bit(uint32_t word, int n) {
    return (word >> n & 1u) != 0;
}

}  // namespace

Application::Application() : Application(EntryPoints::instance()) {}

Application::Application(EntryPoints& entry_points) : entry_points_(entry_points) {}

Application::~Application() {
    withdraw_services();
    if (cookie_ != 0 && application_.bound() && platform::installed()) {
        try {
            platform::automation().disconnect_events(application_.ref(), kApplicationEvents,
                                                     cookie_);
        } catch (const std::exception&) {
        }
    }
    if (model_) {
        model_->set_host(nullptr);
    }
    bridge_.reset();
}

void Application::log(std::string_view line) {
    if (trace) {
        trace(line);
    }
}

void Application::publish_services() {
    EntryPointServices& services = entry_points_.services;
    services.options = state_.settings.options;
    services.host_major_version = state_.host_major_version;
    services.main_window = state_.main_window;
    services.root = model_.get();
    services.bridge = bridge_.get();
    services.launcher_number = static_cast<double>(state_.launcher_process);
    services.executable_path = state_.executable_path;
    services.short_executable_path = state_.executable_path;
    if (!state_.executable_path.empty()) {
        try {
            services.short_executable_path = platform::files().short_path(state_.executable_path);
        } catch (const std::exception&) {
        }
    }
    services.application_name = state_.settings.name;
    services.packed_version = state_.settings.version;
    services.command_line = state_.command_line;
    services.close_down = [this] { close_down(); };
    services.end_host = [this] { end_of_host(); };
    services.save_as_executable = [this](const std::u16string& file) {
        if (file.empty()) {
            save_as_dialog(std::u16string());
        } else {
            save_as_executable(file);
        }
    };
}

void Application::withdraw_services() {
    EntryPointServices& services = entry_points_.services;
    if (services.root == model_.get()) {
        services.root = nullptr;
        services.bridge = nullptr;
        entry_points_.changed_cells.clear();
        entry_points_.undo().clear();
    }
    services.close_down = nullptr;
    services.save_as_executable = nullptr;
}

// ---------------------------------------------------------------------------
// Load and unload

void Application::load() {
    platform::WindowSystem& windows = platform::windows();
    const uint32_t process = platform::system().process_id();
    for (const WindowHandle window : windows.top_level_windows()) {
        if (windows.class_name(window) == u"XLMAIN" && windows.process_of(window) == process) {
            if (state_.main_window == 0) {
                state_.main_window = window;
            }
            subclass(window);
        }
    }
    state_.dpi_factor = dpi_factor(windows.dpi_x());
    log(state_.main_window != 0 ? "load: the host's main window is subclassed"
                                : "load: no main window of the host found");
}

void Application::subclass(WindowHandle window) {
    for (const Subclassed& s : subclassed_) {
        if (s.window == window) {
            return;
        }
    }
    platform::WindowSystem& windows = platform::windows();
    const platform::ProcedureHandle previous = windows.window_procedure(window);
    const platform::ProcedureHandle ours = windows.install_procedure(
        window, [this](const WindowMessage& message) { return window_procedure(message); });
    if (ours != 0) {
        subclassed_.push_back(Subclassed{window, previous, ours});
    }
}

void Application::unload() {
    platform::WindowSystem& windows = platform::windows();
    for (const Subclassed& s : subclassed_) {
        // Only a window that still exists and still runs our procedure gets
        // its old one back; another subclasser's chain stays intact.
        if (windows.is_window(s.window) && windows.window_procedure(s.window) == s.ours) {
            windows.set_window_procedure(s.window, s.previous);
        }
    }
    subclassed_.clear();
}

// ---------------------------------------------------------------------------
// The window procedure and the dispatcher

intptr_t Application::window_procedure(const WindowMessage& message) {
    platform::WindowSystem& windows = platform::windows();
    try {
        if (message.message == wm::kSystemCommand && (message.first & 0xFFF0) == kCloseCommand &&
            !option(option::kSavesData) && attached()) {
            // Let the host's closing events reach the workbook.
            try {
                if (!application_.get_boolean(member::kEnableEvents)) {
                    application_.put(member::kEnableEvents, Variant::boolean(true));
                }
            } catch (const AutomationError&) {
            }
        }
        std::optional<intptr_t> handled;
        if (message.message >= kFirstRuntimeMessage && message.message <= kLastRuntimeMessage) {
            handled = dispatch(message.message, message.first, message.second);
        }
        if (message.message == wm::kClose) {
            close_seen_ = true;
        }
        if (handled) {
            return *handled;
        }
        for (const Subclassed& s : subclassed_) {
            if (s.window == message.window) {
                return s.previous != 0 ? windows.call_procedure(s.previous, message) : 0;
            }
        }
        return 0;
    } catch (const std::exception& e) {
        log(std::string("window procedure: ") + e.what());
        if (close_seen_ && !attached()) {
            end_of_host();
        }
        return 0;
    }
}

std::optional<intptr_t> Application::dispatch(uint32_t number, uintptr_t first, intptr_t second) {
    const MessageRule* rule = message_rule(number);
    if (rule == nullptr) {
        return std::nullopt;
    }
    const auto answer = [&](intptr_t result) -> std::optional<intptr_t> {
        return rule->handled ? std::optional<intptr_t>(result) : std::nullopt;
    };
    if (rule->needs_application && !attached()) {
        return std::nullopt;
    }
    if ((state_.steps & rule->requires_steps) != rule->requires_steps) {
        log("message " + std::to_string(number) + ": an earlier start-up step is missing");
        return answer(rule->result);
    }
    if (number == message::kCommand &&
        !command_runs(static_cast<uint32_t>(first), recalculating_)) {
        return std::nullopt;
    }
    if (recalculating_ && waits_for_pass(number, static_cast<uint32_t>(first))) {
        // Not in the middle of a pass: it runs once the pass has ended.
        platform::windows().post(WindowMessage{state_.main_window, number, first, second});
        return answer(rule->result);
    }
    try {
        const intptr_t result = run(number, first, second);
        state_.steps |= rule->completes_step;
        return answer(result);
    } catch (const Notice& notice) {
        log("message " + std::to_string(number) + " failed: " + narrow(notice.text));
        show_notice(notice);
        if (failure_closes_down(*rule, notice.fatal)) {
            close_down();
        }
        return rule->failure_result;
    } catch (const std::exception& e) {
        log("message " + std::to_string(number) + " failed: " + e.what());
        if (failure_closes_down(*rule, false)) {
            close_down();
        }
        return rule->failure_result;
    }
}

void Application::show_notice(const Notice& notice) {
    platform::windows().message_box(state_.main_window, notice.text,
                                    state_.texts.text(text::kCaption),
                                    platform::message_box::kIconWarning);
}

intptr_t Application::run(uint32_t number, uintptr_t first, intptr_t second) {
    switch (number) {
        case message::kInitialise:
            initialise(first, second);
            return 1;
        case message::kCellEdited:
            cell_edited(first);
            return 1;
        case message::kSettings:
            read_settings();
            return 0;
        case message::kLocalisedTexts:
        case message::kLiteralNames:
        case message::kMessageTexts:
            read_texts(number);
            return 1;
        case message::kLoadModel:
            load_model();
            return 0;
        case message::kLauncher:
            if (first != 0) {
                state_.launcher_process = static_cast<uint32_t>(first);
            }
            return 1;
        case message::kSingleInstance:
            if (!state_.executable_path.empty()) {
                platform::system().create_mutex(mutex_name(state_.executable_path));
            }
            return 1;
        case message::kSuppressAutoOpen:
            auto_open_suppressed_ = true;
            return 0;
        case message::kAttach:
            attach(first);
            return 1;
        case message::kOpenWorkbook:
            open_workbook();
            return 1;
        case message::kCommand:
            return run_command(static_cast<uint32_t>(first), second);
        case message::kExternalControl:
            state_.external_control = first != 0;
            return 0;
        case message::kWorkbookAttached:
            return workbook_.bound() ? 1 : 0;
        case message::kLanguage:
            state_.save_format = first;
            if ((second & 0xFF) != 0) {
                state_.interface_language = static_cast<int32_t>(second & 0xFF);
            }
            return 0;
        case message::kClosingMacro:
            if (first == 1 || first == 2) {
                entry_points_.services.closing_macros[first - 1] =
                    text_at(static_cast<uintptr_t>(second));
            }
            return 1;
        case message::kCellsChanged:
            cells_changed(first, second);
            return 0;
        default:
            return 0;
    }
}

Variant Application::application_get(DispatchId id, Variant fallback) {
    try {
        return application_.get(id);
    } catch (const AutomationError&) {
        return fallback;
    }
}

void Application::application_put(DispatchId id, Variant value) {
    try {
        application_.put(id, std::move(value));
    } catch (const AutomationError&) {
    }
}

void Application::set_events(bool on) {
    application_put(member::kEnableEvents, Variant::boolean(on));
}

// ---------------------------------------------------------------------------
// Start-up: attach, start-up file, settings, texts, model

void Application::attach(uintptr_t application) {
    if (application == 0 || attached()) {
        return;
    }
    const ObjectRef object = platform::automation().from_address(application);
    if (!object) {
        log("attach: the message carries no application object");
        return;
    }
    application_ = AutomationObject(object);
    log("attach: the host's application object is attached");
    read_startup_file();
}

void Application::read_startup_file() {
    platform::Files& files = platform::files();
    const std::u16string module = files.module_path(platform::ModuleKind::Runtime);
    const std::u16string folder = folder_of(module);
    state_.runtime_path = module;
    std::vector<uint8_t> bytes;
    const std::u16string path = folder + u"\\" + kStartupFileName;
    if (!files.read_all(path, bytes)) {
        log("start-up file: none beside the runtime library");
        return;
    }
    if (bytes.size() > 4096) {
        bytes.resize(4096);
    }
    const StartupFile file = split_startup_text(platform::system().from_code_page(bytes));
    state_.command_line = file.command_line;
    state_.workbook_path = file.workbook_path;
    const std::vector<std::u16string> arguments = split_command_line(file.command_line);
    if (!arguments.empty() && !arguments[0].empty()) {
        state_.executable_path = arguments[0];
        state_.executable_folder = folder_of(arguments[0]);
        state_.icon = platform::windows().first_icon(state_.executable_path, true);
    }
    state_.switches = scan_switches(arguments);
    log("start-up file: application " + narrow(state_.executable_path) + ", workbook " +
        narrow(state_.workbook_path));
}

std::optional<std::vector<uint8_t>> Application::resource(uint32_t id) {
    if (state_.executable_path.empty() || platform::current().resources == nullptr) {
        return std::nullopt;
    }
    return platform::current().resources->read(state_.executable_path, kApplicationResourceType,
                                               id);
}

void Application::read_settings() {
    Piece piece = unpack_piece(resource(resource::kSettings));
    if (piece.state == PieceState::Corrupt) {
        throw Notice{u"The application's settings are damaged; the application cannot start.",
                     true};
    }
    if (piece.state == PieceState::Missing) {
        log("settings: none in the application");
        return;
    }
    SettingsReadResult read = read_settings_record(piece.bytes);
    if (read.status == SettingsStatus::Damaged) {
        throw Notice{u"The application's settings are damaged; the application cannot start.",
                     true};
    }
    if (read.status == SettingsStatus::Truncated) {
        log("settings: " + read.problem + "; the rest is left empty");
    }
    state_.settings = std::move(read.record);
    state_.settings_read = true;
    if (option(option::kExternalDataFile)) {
        read_external_data();
    }
    log("settings: \"" + narrow(state_.settings.name) + "\", options 0x" + [&] {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "%X", state_.settings.options);
        return std::string(buffer);
    }());
    if (option(option::kExternalDataFile) && state_.launcher_process != 0) {
        state_.wait_event = kWaitEventFormat + decimal(state_.launcher_process);
        start_watchdog();
    }
}

void Application::read_external_data() {
    const std::u16string path = external_data_path(state_.executable_path);
    std::vector<uint8_t> bytes;
    if (state_.executable_path.empty() || !platform::files().read_all(path, bytes)) {
        log("data file: none beside the application");
        return;
    }
    // The file holds what the user saved: one that cannot be read is not
    // passed over, or the next save would replace it with the state the
    // application was built with.
    const auto refuse = [&](std::string_view why) {
        return Notice{u"The application's data file \"" + path + u"\" is damaged (" + utf16(why) +
                          u"); the application cannot start.",
                      true};
    };
    ExternalDataRead read =
        read_external_data_file(bytes, external_check_word(state_.settings.application_id()));
    if (read.status == ExternalDataStatus::Damaged) {
        throw refuse(read.problem);
    }
    if (read.status == ExternalDataStatus::Foreign) {
        log("data file: " + narrow(path) + " belongs to another application and is not used");
        return;
    }
    if (!read.file.settings.empty()) {
        const Piece piece = unpack_piece(std::move(read.file.settings));
        SettingsReadResult settings = read_settings_record(piece.bytes);
        if (piece.state != PieceState::Ready || settings.status == SettingsStatus::Damaged) {
            throw refuse("its settings cannot be read");
        }
        state_.settings = std::move(settings.record);
    }
    external_model_ = std::move(read.file.model);
    log("data file: the settings" + std::string(external_model_.empty() ? "" : " and the model") +
        " come from " + narrow(path));
}

void Application::start_watchdog() {
    if (state_.watchdog_started) {
        return;
    }
    state_.watchdog_started = platform::system().watch_process(state_.launcher_process, [this] {
        // On the watchdog's thread. The launcher's own ending may still be
        // closing the workbook: give it that time. The work then runs on
        // the host's main thread, where the service window receives it.
        platform::system().sleep_milliseconds(kWatchdogGraceMilliseconds);
        platform::windows().send(
            WindowMessage{state_.main_window, message::kCommand, kLauncherEndedCommand, 0});
    });
    log(state_.watchdog_started ? "watchdog: waiting for the launcher to end"
                                : "watchdog: the launcher cannot be watched");
}

void Application::on_launcher_ended() {
    log("watchdog: the launcher has ended");
    if (!state_.initialised) {
        return;
    }
    try {
        if (!attached()) {
            platform::system().terminate_self(0);
        }
        if (!workbook_still_open()) {
            return;
        }
        set_events(false);
        close_workbook();
        set_events(true);
        int32_t open = 0;
        application_.get_object(member::kWorkbooks)
            .for_each_indexed([&](const AutomationObject& book) {
                try {
                    book.get_text(member::kFullName);
                    ++open;
                } catch (const AutomationError&) {
                }
                return true;
            });
        if (open == 0) {
            platform::system().terminate_self(0);
        }
    } catch (const AutomationError&) {
        platform::system().terminate_self(0);
    }
}

void Application::read_texts(uint32_t number) {
    if (number == message::kMessageTexts) {
        const Piece piece = unpack_piece(resource(resource::kMessageTexts));
        if (piece.state == PieceState::Ready && !state_.texts.read(piece.bytes)) {
            log("message texts: a damaged entry ends the table");
        }
        return;
    }
    const bool literal = number == message::kLiteralNames;
    const TextView language = language_name(state_.interface_language);
    if (literal ? state_.interface_language == 9 : equals_case_insensitive(language, u"english")) {
        return;
    }
    const Piece piece =
        unpack_piece(resource(literal ? resource::kLiteralNames : resource::kLocalisedTexts));
    if (piece.state != PieceState::Ready) {
        return;
    }
    const std::u16string table = platform::system().from_code_page(piece.bytes);
    if (literal) {
        apply_literal_names(load_translation_table(table, state_.interface_language));
        log("literal names: the localised names are in force");
        return;
    }
    state_.texts.set_localised(read_localised_texts(table, language));
    log("localised texts: " + std::to_string(state_.texts.localised_count()) + " texts in " +
        narrow(language));
}

void Application::load_model() {
    std::vector<std::vector<uint8_t>> pieces;
    const bool from_data_file = !external_model_.empty();
    if (from_data_file) {
        // The model saved into the data file is the only piece; it is read once.
        Piece piece = unpack_piece(std::exchange(external_model_, {}));
        if (piece.state != PieceState::Ready) {
            throw Notice{
                u"The application's model in its data file is damaged; the application "
                u"cannot start.",
                true};
        }
        pieces.push_back(std::move(piece.bytes));
    }
    for (uint32_t id = resource::kFirstModelPiece;
         !from_data_file && id <= resource::kLastModelPiece; ++id) {
        Piece piece = unpack_piece(resource(id));
        if (piece.state == PieceState::Missing) {
            break;
        }
        if (piece.state == PieceState::Corrupt) {
            throw Notice{u"The application's model is damaged (piece " + decimal(id) +
                             u" cannot be read); the application cannot start.",
                         true};
        }
        pieces.push_back(std::move(piece.bytes));
    }
    if (pieces.empty()) {
        log("model: the application carries none");
        return;
    }
    auto root = std::make_unique<ModelRoot>();
    const LoadResult loaded = vornix::load_model(*root, pieces);
    if (!loaded.ok()) {
        // A partial model would compute wrong values: it is not run.
        throw Notice{u"The application's model is damaged (" + utf16(loaded.message) +
                         u"); the application cannot start.",
                     true};
    }
    model_ = std::move(root);
    const bool large = install_large_model_progress(*model_, state_.main_window);
    log("model: " + std::to_string(pieces.size()) + " pieces, " +
        std::to_string(model_->workbook.formula_cells.size()) + " formula cells" +
        (large ? ", progress while recalculating" : ""));
    static_assert(kModelPieces == 200);
}

// ---------------------------------------------------------------------------
// Initialisation

void Application::initialise(uintptr_t first, intptr_t second) {
    if (first == 0) {
        return;
    }
    initialise_first_stage(second);
    initialise_second_stage();
    state_.initialised = true;
    log("initialised: the application runs");
}

void Application::initialise_first_stage(intptr_t macro) {
    state_.host_major_version = major_version(application_.get_text(member::kVersion));
    if (platform::failed(platform::automation().connect_events(
            application_.ref(), kApplicationEvents, *this, cookie_))) {
        cookie_ = 0;
    }
    log(cookie_ != 0 ? "events: the sink is connected" : "events: the sink cannot be connected");
    std::optional<AutomationObject> book = find_compiled_workbook(application_);
    if (!book) {
        throw Notice{u"cannot detect active workbook", false};
    }
    workbook_ = *book;
    try {
        const WindowHandle window =
            static_cast<WindowHandle>(application_.get_integer(member::kWindowHandle));
        if (window != 0 && platform::windows().is_window(window)) {
            subclass(window);
            state_.main_window = window;
        }
    } catch (const AutomationError&) {
    }
    if (macro != 0) {
        run_macro(application_, text_at(static_cast<uintptr_t>(macro)));
    }
    if (!model_) {
        model_ = std::make_unique<ModelRoot>();
    }
    intercept_object_model();
    bridge_ = std::make_unique<ExcelBridge>(*model_, application_, workbook_);
    bridge_->set_executable_folder(state_.executable_folder);
    bridge_->dde().service_window = state_.main_window;
    bridge_->dde().set_update_handler(
        [this] { return dde_update_allowed(); },
        [this](const std::vector<CellAddress>& cells) { dde_updated(cells); });
    bridge_->set_kept_calculation_mode(state_.settings.host_calculation_mode());
    model_->set_host(bridge_.get());
    try {
        state_.file_format = workbook_.get_integer(member::kFileFormat);
    } catch (const AutomationError&) {
    }
    if (state_.host_major_version < 12 || state_.file_format == 56) {
        model_->grid.rows = 65536;
        model_->grid.columns = 256;
    }
    if (state_.file_format != 0) {
        application_put(member::kDefaultSaveFormat, Variant::i4(state_.file_format));
    }
    try {
        Variant which[1] = {Variant::i4(2)};
        const Variant language =
            application_.get_object(member::kLanguageSettings).get(member::kLanguageId, which);
        if (platform::is_integer_type(language.type())) {
            state_.interface_language = static_cast<int32_t>(language.integer_value());
        }
    } catch (const AutomationError&) {
    }
    try {
        if (!application_.get_boolean(member::kRunningFlag)) {
            const Variant before = application_.get(member::kSavedSetting);
            application_.put(member::kRunningFlag, Variant::boolean(true));
            const Variant after = application_.get(member::kSavedSetting);
            if (after.integer_value() != before.integer_value()) {
                application_.put(member::kSavedSetting, before);
            }
        }
    } catch (const AutomationError&) {
    }
    watch_windows();
    show_icon();
    take_decimal_separator();
    publish_services();
    if (!entry_points_registered_) {
        const RegistrationReport report = entry_points_.register_entry_points(state_.runtime_path);
        entry_points_registered_ = true;
        log("entry points: " + std::to_string(report.calls - report.failures) + " of " +
            std::to_string(report.calls) + " registrations done");
    }
    log("initialise: host version " + std::to_string(state_.host_major_version) + ", workbook " +
        narrow(workbook_.get_text(member::kName)));
}

void Application::watch_windows() {
    if (window_hooks_) {
        return;
    }
    WindowHookServices services;
    services.options = state_.settings.options;
    services.main_window = state_.main_window;
    services.interception = interception_.get();
    platform::WindowSystem& windows = platform::windows();
    // The host's prompts are titled with the host's own name, the title of
    // its main window.
    const std::u16string prefix =
        state_.main_window != 0 ? windows.window_text(state_.main_window) : std::u16string();
    platform::Resources* strings = platform::current().resources;
    services.quit_prompt_titles =
        quit_prompt_titles(prefix, state_.host_major_version,
                           strings ? strings->host_string(kHostSavingWord) : std::u16string(),
                           strings ? strings->host_string(kHostPromptTitle) : std::u16string());
    services.active_sheet_marked = [this] { return active_sheet_marked(); };
    window_hooks_ = std::make_unique<WindowHooks>(platform::current(), std::move(services));
    window_hooks_->subclass_workbook_windows();
    window_hooks_->install(application_);
    log("windows: " + std::to_string(window_hooks_->subclassed_count()) +
        " of the host's windows watched, " + std::to_string(window_hooks_->hook_count()) +
        " hooks installed");
}

bool Application::active_sheet_marked() {
    if (!model_ || !attached()) {
        return false;
    }
    const Variant active = application_get(member::kActiveWorkbook, Variant());
    if (!is_application_workbook(active)) {
        return false;
    }
    const Worksheet* sheet =
        model_->sheet(sheet_index_of(application_.get_object(member::kActiveSheet)));
    return sheet != nullptr && sheet->flag != 0;
}

bool Application::dde_update_allowed() {
    // Not inside a pass, not while the user edits in the host's cells, and
    // only when the host would calculate on its own.
    if (recalculating_ || !attached() || (window_hooks_ && window_hooks_->editing())) {
        return false;
    }
    const Variant events = application_get(member::kEnableEvents, Variant());
    const Variant mode = application_get(member::kCalculation, Variant());
    return events.type() == VarType::Bool && events.boolean_value() &&
           !(platform::is_integer_type(mode.type()) && mode.integer_value() == -4135);
}

void Application::dde_updated(const std::vector<CellAddress>& cells) {
    if (!model_) {
        return;
    }
    std::vector<Cell*>& changed = entry_points_.changed_cells;
    for (const CellAddress& address : cells) {
        Cell* cell = model_->workbook.find_cell(address);
        if (cell != nullptr && std::find(changed.begin(), changed.end(), cell) == changed.end()) {
            changed.push_back(cell);
        }
    }
    platform::windows().post(
        WindowMessage{state_.main_window, message::kCommand, command::kRecalculate, 0});
    log("dde: " + std::to_string(cells.size()) + " cells follow an update");
}

void Application::show_icon() {
    if (state_.icon == 0 || state_.main_window == 0) {
        return;
    }
    // The application's icon on its workbook's window inside the host's desk.
    platform::WindowSystem& windows = platform::windows();
    const auto first_of_class = [&](WindowHandle parent, std::u16string_view name) {
        for (const WindowHandle child : windows.child_windows(parent)) {
            if (windows.class_name(child) == name) {
                return child;
            }
        }
        return WindowHandle{0};
    };
    const WindowHandle desk = first_of_class(state_.main_window, u"XLDESK");
    const WindowHandle window = desk != 0 ? first_of_class(desk, u"EXCEL7") : 0;
    if (window == 0) {
        return;
    }
    for (const uintptr_t size : {wm::kLargeIcon, wm::kSmallIcon}) {
        windows.send(WindowMessage{window, wm::kSetIcon, size, static_cast<intptr_t>(state_.icon)});
    }
    log("icon: the workbook window shows the application's icon");
}

void Application::take_decimal_separator() {
    const Variant system = application_get(member::kUseSystemSeparators, Variant());
    if (system.type() != VarType::Bool || system.boolean_value()) {
        return;
    }
    const Variant separator = application_get(member::kDecimalSeparator, Variant());
    // An empty separator would make numbers unreadable: the one in force stays.
    if (separator.type() != VarType::String || separator.text().empty()) {
        return;
    }
    LocaleSettings settings = locale_settings();
    settings.decimal_separator = separator.text().substr(0, 4);
    set_locale_settings(settings);
    log("locale: the host's decimal separator " + narrow(settings.decimal_separator));
}

void Application::initialise_second_stage() {
    model_->document_path = state_.workbook_path;
    set_events(false);
    application_put(member::kScreenUpdating, Variant::boolean(false));
    unprotect_sheets();
    const Variant iteration = application_get(member::kIteration, Variant::boolean(false));
    model_->iteration_enabled = iteration.type() == VarType::Bool && iteration.boolean_value();
    const Variant change = application_get(member::kMaximumChange, Variant());
    model_->maximum_change = platform::is_real_type(change.type()) ? change.real_value() : 0;
    const Variant iterations = application_get(member::kMaximumIterations, Variant());
    model_->maximum_iterations = platform::is_real_type(iterations.type())
                                     ? static_cast<int32_t>(iterations.real_value())
                                     : 0;
    model_->input_edit = option(option::kInputEditsIntoModel);
    attach_host(*model_);
    log("calculation: the model computed its cells");
    protect_sheets();
    set_events(true);
    application_put(member::kScreenUpdating, Variant::boolean(true));
    if (!state_.switches.load_file.empty() && option(option::kDataExport)) {
        import_data(state_.switches.load_file);
    }
    const bool hidden = option(option::kHiddenHost);
    try {
        workbook_.call(member::kActivate);
        application_.get(member::kActiveWindow);
    } catch (const AutomationError&) {
    }
    if (!state_.external_control && hidden && state_.host_major_version > 14) {
        try {
            pass_through_another_workbook();
        } catch (const AutomationError&) {
        }
    }
    if (option(option::kInstallAddIns)) {
        install_addins();
    }
    if (hidden) {
        application_put(member::kVisible, Variant::boolean(false));
    } else if (!state_.external_control) {
        if (!state_.switches.test) {
            application_put(member::kVisible, Variant::boolean(true));
        }
        application_put(member::kTransferFlag, Variant::boolean(true));
    }
    // Once more, now that the add-ins may have shown the host: and a shown
    // host comes to the foreground.
    if (hidden) {
        application_put(member::kVisible, Variant::boolean(false));
    } else {
        if (!state_.switches.test) {
            application_put(member::kVisible, Variant::boolean(true));
        }
        const Variant window = application_get(member::kWindowHandle, Variant());
        if (platform::is_integer_type(window.type()) &&
            platform::windows().is_window(static_cast<WindowHandle>(window.integer_value()))) {
            platform::windows().set_foreground(static_cast<WindowHandle>(window.integer_value()));
        }
    }
    const int32_t mode = state_.settings.host_calculation_mode();
    application_put(member::kCalculation, Variant::i4(mode));
    application_put(member::kStartupFlag, Variant::boolean(option(option::kCalculateBeforeSave)));
    log("calculation mode: " + std::string(mode == -4135 ? "manual"
                                           : mode == 2   ? "semiautomatic"
                                                         : "automatic"));
    if (state_.launcher_process != 0 &&
        platform::system().signal_event(kStartupEventFormat + decimal(state_.launcher_process))) {
        log("launcher: told that start-up has finished");
    }
}

void Application::pass_through_another_workbook() {
    // A later host that stays hidden settles the application's workbook
    // window only after another workbook came and went.
    AutomationObject books = application_.get_object(member::kWorkbooks);
    const Variant added = books.call(books.id_of(u"Add"));
    if (added.is_object()) {
        auto args = arguments({Variant::boolean(false)});
        AutomationObject(added.object_value()).call(member::kClose, args);
        log("hidden host: a workbook was added and closed again");
    }
    workbook_.call(member::kActivate);
}

void Application::intercept_object_model() {
    InterceptionServices services;
    services.options = state_.settings.options;
    services.executable_path = state_.executable_path;
    services.main_window = state_.main_window;
    services.recalculate = [this] { recalculation_pass(false); };
    services.changes_pending = [this] { return !entry_points_.changed_cells.empty(); };
    services.recalculating = [this] { return recalculating_; };
    services.macro_run = &entry_points_.macro_run_in_progress;
    services.save_data = [this] { return save_in_place(); };
    services.save_as_executable = [this](const std::u16string& file) {
        return save_as_executable(file);
    };
    services.refresh_menu = [this] {
        if (entry_points_.services.refresh_menu) {
            entry_points_.services.refresh_menu();
        }
    };
    services.workbook_closed = [this] { workbook_closed(); };
    services.quit = [this] {
        // Close-down retires the interception that holds this function:
        // nothing of it is read afterwards.
        Application* self = this;
        self->quit_requested_ = true;
        self->close_down();
        self->end_of_host();
    };
    services.end_host = [this] { end_of_host(); };
    services.sheet_flag = [this](const std::u16string& name) -> std::optional<bool> {
        const Worksheet* sheet = model_ ? model_->sheet(model_->sheet_index_of(name)) : nullptr;
        if (sheet == nullptr) {
            return std::nullopt;
        }
        return sheet->flag != 0;
    };
    services.sheet_renamed = [this](int32_t sheet, const std::u16string& name) {
        rename_sheet(sheet, name);
    };
    services.sheet_protected = [this](int32_t sheet, std::span<const Variant> arguments) {
        if (sheet < 0) {
            return;
        }
        if (!state_.settings.protection) {
            state_.settings.protection.emplace();
        }
        record_protect(*state_.settings.protection, static_cast<size_t>(sheet), arguments);
    };
    services.sheet_unprotected = [this](int32_t sheet) {
        if (sheet < 0 || !state_.settings.protection || !bridge_) {
            return;
        }
        bool still_protected = false;
        try {
            const AutomationObject object = bridge_->sheet_object(static_cast<uint16_t>(sheet));
            for (const DispatchId id : {kProtectContents, kProtectDrawingObjects}) {
                const Variant now = object.get(id);
                still_protected |= now.type() == VarType::Bool && now.boolean_value();
            }
        } catch (const AutomationError&) {
        }
        record_unprotect(*state_.settings.protection, static_cast<size_t>(sheet), still_protected);
    };
    services.selection_restricted = [this](int32_t sheet, const Variant& value) {
        const bool number =
            platform::is_integer_type(value.type()) || platform::is_real_type(value.type());
        if (sheet < 0 || !state_.settings.protection || !number) {
            return;
        }
        const int32_t restriction = platform::is_integer_type(value.type())
                                        ? static_cast<int32_t>(value.integer_value())
                                        : static_cast<int32_t>(value.real_value());
        record_selection_restriction(*state_.settings.protection, static_cast<size_t>(sheet),
                                     restriction);
    };
    interception_ =
        std::make_unique<ObjectModelInterception>(platform::current(), std::move(services));
    try {
        interception_->install(application_, workbook_);
        log("interception: the host's members reach the runtime");
    } catch (const AutomationError&) {
        log("interception: the host's members cannot be reached");
    }
}

void Application::rename_sheet(int32_t index, const std::u16string& name) {
    if (!model_ || index < 0 || index > 0xFFFE) {
        return;
    }
    const auto it = model_->sheets.find(static_cast<uint16_t>(index));
    if (it == model_->sheets.end()) {
        return;
    }
    // The model keeps sheet names as the loader does: upper-cased, quoted once.
    it->second.name = to_upper(std::u16string_view(name).substr(0, 512));
    it->second.quoted_name = quote_sheet_name(it->second.name);
    if (bridge_) {
        bridge_->refresh_sheet_list();
    }
    log("sheet " + std::to_string(index + 1) + " is now " + narrow(name));
}

void Application::workbook_closed() {
    // The workbook's Close went through while the closing macros ran: what
    // is still waiting runs, then the application closes down.
    pump_waiting_messages(state_.main_window);
    if (saved_while_closing_) {
        log("close: the workbook was saved while closing");
        store_into_executable();
    }
    platform::windows().send(
        WindowMessage{state_.main_window, message::kCommand, command::kCloseDown, 0});
}

void Application::unprotect_sheets() {
    const std::optional<ProtectionData>& data = state_.settings.protection;
    if (!workbook_.bound() || !data || !data->any()) {
        return;
    }
    AutomationObject active;
    try {
        active = application_.get_object(member::kActiveSheet);
    } catch (const AutomationError&) {
    }
    const auto unprotect = [&](const AutomationObject& sheet) {
        try {
            const uint16_t index = sheet_index_of(sheet);
            const SheetProtection none;
            const SheetProtection& p = index < data->sheets.size() ? data->sheets[index] : none;
            bool protected_now = p.word != 0;
            try {
                protected_now = sheet.get_boolean(kProtectContents);
            } catch (const AutomationError&) {
            }
            if (protected_now) {
                auto args = arguments({Variant::string(p.password)});
                sheet.call(member::kUnprotect, args);
            }
        } catch (const AutomationError&) {
        }
    };
    workbook_.get_object(member::kSheets).for_each_indexed([&](const AutomationObject& sheet) {
        if (!sheet.same(active)) {
            unprotect(sheet);
        }
        return true;
    });
    if (active.bound()) {
        unprotect(active);
    }
}

void Application::protect_sheets() {
    const std::optional<ProtectionData>& data = state_.settings.protection;
    if (!workbook_.bound() || !data || !data->any()) {
        return;
    }
    const int major = state_.host_major_version;
    if ((data->workbook_word & 3u) != 0) {
        try {
            auto args = arguments({Variant::string(data->workbook_password),
                                   Variant::boolean(bit(data->workbook_word, 0)),
                                   Variant::boolean(bit(data->workbook_word, 1))});
            workbook_.call(major >= 11 ? member::kProtect : member::kProtectOld, args);
        } catch (const AutomationError&) {
        }
    }
    const bool events =
        application_get(member::kEnableEvents, Variant::boolean(true)).boolean_value();
    set_events(false);
    AutomationObject active;
    AutomationObject selection;
    try {
        active = application_.get_object(member::kActiveSheet);
        selection = application_.get_object(member::kSelection);
    } catch (const AutomationError&) {
    }
    const auto protect = [&](const AutomationObject& sheet, const SheetProtection& p) {
        try {
            sheet.call(member::kActivate);
            std::vector<Variant> args = protect_arguments(p, major);
            sheet.call(major > 9 ? member::kProtect : member::kProtectOld, args);
            sheet.put(kSelectionRestriction, Variant::i4(selection_restriction(p.word)));
        } catch (const AutomationError&) {
        }
    };
    const auto word_of = [&](const AutomationObject& sheet) -> SheetProtection {
        const uint16_t index = sheet_index_of(sheet);
        return index < data->sheets.size() ? data->sheets[index] : SheetProtection{};
    };
    workbook_.get_object(member::kSheets).for_each_indexed([&](const AutomationObject& sheet) {
        try {
            if (!sheet.same(active) && sheet.get_integer(member::kType) == kWorksheetType) {
                const SheetProtection p = word_of(sheet);
                if (p.word != 0) {
                    protect(sheet, p);
                }
            }
        } catch (const AutomationError&) {
        }
        return true;
    });
    if (active.bound()) {
        try {
            const SheetProtection p = word_of(active);
            if (p.word != 0) {
                protect(active, p);
            } else {
                active.call(member::kActivate);
            }
            if (selection.bound()) {
                selection.call(kSelect);
            }
        } catch (const AutomationError&) {
        }
    }
    if (events) {
        set_events(true);
    }
}

// ---------------------------------------------------------------------------
// Close-down and the end of the host

void Application::close_down() {
    if (recalculating_) {
        // Never under a running pass: it runs once the pass has ended.
        platform::windows().post(
            WindowMessage{state_.main_window, message::kCommand, command::kCloseDown, 0});
        return;
    }
    log("close-down");
    // Decided while the host and the model can still be asked: once they are
    // gone, the end of the host needs to know whether the user's own
    // workbooks share the host with ours.
    host_shared_ = host_shared_ || user_workbooks_open();
    platform::System& system = platform::system();
    if (option(option::kExternalDataFile) && !state_.wait_event.empty()) {
        system.signal_event(state_.wait_event);
    }
    if (interception_) {
        try {
            interception_->remove();
            log("interception: the host's members are its own again");
        } catch (const std::exception&) {
        }
    }
    withdraw_services();
    if (model_) {
        model_->set_host(nullptr);
    }
    bridge_.reset();
    model_.reset();
    if (keeps_host()) {
        // The host stays for the user's workbooks: only ours leaves it.
        set_events(false);
        try {
            close_workbook();
        } catch (const AutomationError&) {
        }
    }
    workbook_.reset();
    if (host_shared_) {
        // The prompts about the user's own workbooks are the user's to
        // answer, whether the host stays or quits.
        remove_window_hooks();
    }
    if (attached()) {
        if (cookie_ != 0) {
            platform::automation().disconnect_events(application_.ref(), kApplicationEvents,
                                                     cookie_);
            cookie_ = 0;
            log("events: the sink is disconnected");
        }
        if (entry_points_registered_) {
            entry_points_registered_ = false;
            try {
                entry_points_.registry().unregister_all(state_.host_major_version);
                log("entry points: unregistered");
            } catch (const std::exception&) {
            }
        }
        set_events(false);
        application_put(member::kStartupText, Variant::string(u""));
        try {
            auto args = arguments({Variant::string(u""), Variant::string(u"")});
            application_.call(member::kOnUndo, args);
        } catch (const AutomationError&) {
        }
        application_put(member::kRunningFlag, Variant::boolean(false));
        if (state_.save_format != 0) {
            application_put(member::kDefaultSaveFormat,
                            Variant::i4(static_cast<int32_t>(state_.save_format)));
        }
        if (keeps_host()) {
            set_events(true);
            log("close-down: the user's workbooks are open, the host keeps running");
        } else {
            try {
                application_.call(member::kQuit);
                log("close-down: the host is asked to quit");
            } catch (const AutomationError&) {
            }
        }
    }
    application_.reset();
    // The hooks stay until the host has been asked to quit: they dismiss
    // its prompts while it quits.
    remove_window_hooks();
    // Kept, not destroyed: close-down may run inside one of its hooks (a
    // macro's Quit), which returns through it afterwards.
    retired_interception_ = std::move(interception_);
    if (!closed_down_ && !option(option::kExternalDataFile) && !state_.executable_path.empty()) {
        platform::Files& files = platform::files();
        if (files.attributes(state_.workbook_path) || files.attributes(state_.runtime_path)) {
            system.spawn_detached(state_.executable_path,
                                  cleanup_arguments(state_.runtime_path, state_.workbook_path));
            log("close-down: the launcher is asked to clean up");
        }
    }
    closed_down_ = true;
    state_.initialised = false;
}

void Application::remove_window_hooks() {
    if (window_hooks_) {
        window_hooks_->remove();
        window_hooks_.reset();
        log("windows: the host's windows are their own again, no hook is left");
    }
}

void Application::end_of_host() {
    host_shared_ = host_shared_ || user_workbooks_open();
    if (attached() && !host_shared_) {
        set_events(false);
    }
    if (option(option::kExternalDataFile) && !state_.wait_event.empty()) {
        platform::system().signal_event(state_.wait_event);
    }
    if (host_shared_) {
        // Ending the process would take the user's workbooks, saved or not,
        // with it: the host ends itself when the user closes it (or quits
        // as asked, with its own questions about unsaved work).
        log("end of host: the user's workbooks are open, the host is left to end itself");
        return;
    }
    log("end of host");
    platform::system().terminate_self(0);
}

bool Application::user_workbooks_open() {
    if (!attached()) {
        return false;
    }
    try {
        // A hidden host is the application's own: nobody can have opened
        // anything in it.
        if (!application_get(member::kVisible, Variant::boolean(true)).boolean_value()) {
            return false;
        }
        const std::u16string ours = file_name_of(state_.workbook_path);
        auto opened_for_us = [&](const std::u16string& name) {
            if (equals_case_insensitive(name, ours)) {
                return true;
            }
            // Workbooks the model's links had the host open.
            return model_ && std::any_of(model_->external_links.begin(),
                                         model_->external_links.end(), [&](const ExternalLink& l) {
                                             return equals_case_insensitive(name, l.file_name);
                                         });
        };
        bool found = false;
        application_.get_object(member::kWorkbooks)
            .for_each_indexed([&](const AutomationObject& book) {
                try {
                    found = !book.same(workbook_) && !opened_for_us(book.get_text(member::kName));
                } catch (const AutomationError&) {
                }
                return !found;
            });
        return found;
    } catch (const AutomationError&) {
        return false;
    }
}

// ---------------------------------------------------------------------------
// Service messages and deferred commands

void Application::open_workbook() {
    if (workbook_.bound()) {
        return;
    }
    AutomationObject books = application_.get_object(member::kWorkbooks);
    std::vector<Variant> args = {Variant::string(state_.workbook_path), Variant::i4(3)};
    for (int i = 2; i < 15; ++i) {
        args.push_back(Variant::missing());
    }
    if (option(option::kWorkbookPassword)) {
        args[4] = Variant::string(state_.settings.workbook_password);
    }
    const Variant opened = books.call(books.id_of(member::kOpenName), args);
    if (opened.is_object()) {
        workbook_ = AutomationObject(opened.object_value());
        workbook_.call(member::kActivate);
        log("workbook: " + narrow(state_.workbook_path) + " is open");
    }
    if (state_.external_control) {
        application_put(member::kDisplayAlerts, Variant::boolean(false));
        application_put(member::kVisible, Variant::boolean(false));
    } else {
        application_put(member::kTransferFlag, Variant::boolean(true));
    }
}

intptr_t Application::run_command(uint32_t code, intptr_t argument) {
    switch (code) {
        case command::kRunClosingMacros:
            run_closing_macros();
            break;
        case command::kRecalculate:
            recalculation_pass(argument != 0);
            break;
        case command::kArmUndo:
            arm_undo();
            break;
        case command::kCloseDown:
            close_down();
            end_of_host();
            break;
        case command::kFullRecalculation:
            if (model_) {
                recalculating_ = true;
                try {
                    calculate_everything(*model_);
                } catch (...) {
                    recalculating_ = false;
                    throw;
                }
                recalculating_ = false;
            }
            break;
        case command::kCloseWorkbook:
            close_workbook();
            break;
        case kLauncherEndedCommand:
            on_launcher_ended();
            break;
        case command::kSaveData:
            if (option(option::kSavesData)) {
                save_in_place();
            }
            break;
        case command::kSaveAsExecutable:
            if (option(option::kSavesData)) {
                save_as_dialog(std::u16string());
            }
            break;
        default:
            log("command " + std::to_string(code) + " is not offered by this runtime");
            break;
    }
    return 1911;
}

void Application::run_closing_macros() {
    closing_macros_running_ = true;
    try {
        const std::u16string(&macros)[2] = entry_points_.services.closing_macros;
        for (const std::u16string& macro : {macros[1], macros[0]}) {
            if (!macro.empty()) {
                run_macro(application_, macro);
            }
        }
    } catch (const AutomationError& e) {
        if (e.exception().description == u"wcls") {
            workbook_.reset();
        }
    }
    closing_macros_running_ = false;
    if (state_.external_control) {
        application_put(member::kVisible, Variant::boolean(false));
    }
}

bool Application::workbook_still_open() {
    if (!workbook_.bound() || !attached()) {
        return false;
    }
    const std::u16string name = file_name_of(state_.workbook_path);
    bool found = false;
    try {
        application_.get_object(member::kWorkbooks)
            .for_each_indexed([&](const AutomationObject& b) {
                try {
                    found = equals_case_insensitive(b.get_text(member::kName), name) ||
                            b.same(workbook_);
                } catch (const AutomationError&) {
                }
                return !found;
            });
    } catch (const AutomationError&) {
    }
    return found;
}

void Application::close_workbook() {
    if (!workbook_still_open()) {
        return;
    }
    auto args = arguments({Variant::boolean(false)});
    workbook_.call(member::kClose, args);
    log("workbook: closed without saving");
}

void Application::arm_undo() {
    if (entry_points_.undo().empty() || entry_points_.undo_armed) {
        return;
    }
    entry_points_.undo_armed = true;
    // The host's Undo item runs the undo entry point by the name it was
    // registered under.
    const RegistrationEntry* undo = entry_points_.registry().row(kUndoEntryKey);
    auto args = arguments({Variant::string(u"Undo entry"),
                           Variant::string(undo != nullptr ? undo->function_text : u"")});
    application_.call(member::kOnUndo, args);
    log("undo: the host's Undo item is armed");
}

bool Application::undo_last() {
    const size_t before = entry_points_.undo().size();
    if (before == 0 || !model_ || !bridge_) {
        return false;
    }
    entry_points_.undo_armed = false;
    entry_points_.undo_last_change();
    // What the undo entry posted (the pass, the next arming) runs now.
    pump_waiting_messages(state_.main_window);
    log("undo: the last edit is taken back");
    return entry_points_.undo().size() < before;
}

uint16_t Application::sheet_index_of(const AutomationObject& sheet) {
    return static_cast<uint16_t>(sheet.get_integer(sheet.id_of(member::kIndexName)) - 1);
}

void Application::recalculation_pass(bool refresh) {
    if (!model_ || !bridge_) {
        return;
    }
    recalculating_ = true;
    platform::System& system = platform::system();
    const uint64_t start = system.performance_counter();
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{recalculating_};
    uint16_t active = 0;
    try {
        active = sheet_index_of(application_.get_object(member::kActiveSheet));
    } catch (const AutomationError&) {
    }
    const bool all =
        refresh || application_get(member::kCalculation, Variant()).integer_value() == -4105;
    std::vector<uint8_t> protection;
    if (state_.settings.protection) {
        protection = write_protection_data(*state_.settings.protection);
    }
    {
        RecalculationPassGuard guard(*bridge_, active, protection,
                                     option(option::kScreenUpdatingOff));
        set_events(false);
        guard.switch_screen_updating_off();
        const bool screen_before =
            application_get(member::kScreenUpdating, Variant::boolean(true)).boolean_value();
        std::vector<Cell*> changed = entry_points_.changed_cells;
        model_->workbook.volatile_cells.for_each([&](Cell& cell) { changed.push_back(&cell); });
        const size_t count = entry_points_.changed_cells.size();
        recalculate(*model_, std::move(changed));
        if (all && refresh) {
            bridge_->refresh_pass();
        }
        set_events(true);
        try {
            application_.call(member::kCalculateFull);
        } catch (const AutomationError&) {
        }
        if (!screen_before &&
            application_get(member::kScreenUpdating, Variant::boolean(false)).boolean_value()) {
            application_put(member::kScreenUpdating, Variant::boolean(false));
        }
        set_events(false);
        guard.restore_screen_updating();
        if (!entry_points_.undo().empty() && !entry_points_.undo_armed) {
            platform::windows().send(
                WindowMessage{state_.main_window, message::kCommand, command::kArmUndo, 0});
        }
        set_events(true);
        entry_points_.changed_cells.clear();
        const Variant events = application_get(member::kEnableEvents, Variant());
        if (events.type() != VarType::Bool || !events.boolean_value()) {
            set_events(true);
        }
        log("recalculation pass: " + std::to_string(count) + " changed cells" +
            (refresh ? ", every output refreshed" : ""));
    }
    ++passes_;
    entry_points_.last_pass_seconds = static_cast<double>(system.performance_counter() - start) /
                                      static_cast<double>(system.performance_frequency());
}

void Application::cell_edited(uintptr_t address_text) {
    if (!model_) {
        return;
    }
    const std::u16string text = text_at(address_text);
    const uint16_t sheet = sheet_index_of(application_.get_object(member::kActiveSheet));
    const ParsedCell parsed = parse_cell_text(text, sheet, model_->grid);
    if (parsed.address.is_null()) {
        return;
    }
    Cell& cell = model_->workbook.get_or_create_cell(parsed.address);
    if (option(option::kInputEditsIntoModel) && cell.has_active_formula()) {
        cell.set(kDirty);
        entry_points_.changed_cells.push_back(&cell);
    }
    if (application_get(member::kCalculation, Variant()).integer_value() != -4135 && !importing_ &&
        !recalculating_) {
        recalculation_pass(false);
    }
}

void Application::cells_changed(uintptr_t sheet_address, uintptr_t range_address) {
    if (!model_) {
        return;
    }
    const AutomationObject sheet(platform::automation().from_address(sheet_address));
    const AutomationObject range(platform::automation().from_address(range_address));
    const bool events =
        application_get(member::kEnableEvents, Variant::boolean(true)).boolean_value();
    set_events(false);
    struct Restore {
        Application& app;
        bool events;
        ~Restore() { app.set_events(events); }
    } restore{*this, events};
    const uint64_t start = platform::system().performance_counter();
    bool relevant_change = false;
    if (sheet.bound() && range.bound()) {
        relevant_change = apply_change(sheet, range, sheet_index_of(sheet));
    }
    entry_points_.data_entry = false;
    // A macro's changes are computed at once even under manual calculation;
    // with later hosts a running macro's change always gets its pass.
    const bool macro = entry_points_.macro_run_in_progress;
    const bool manual = application_get(member::kCalculation, Variant()).integer_value() == -4135;
    const bool pass =
        (relevant_change && (!manual || macro)) || (macro && state_.host_major_version >= 14);
    if (!pass) {
        return;
    }
    recalculation_pass(false);
    platform::System& system = platform::system();
    entry_points_.last_pass_seconds = static_cast<double>(system.performance_counter() - start) /
                                      static_cast<double>(system.performance_frequency());
}

bool Application::apply_change(const AutomationObject& sheet, AutomationObject range,
                               uint16_t sheet_index) {
    int32_t count = range.get_integer(member::kCount);
    if (count == 0) {
        // Too many cells to count (whole rows or columns): the part that
        // reaches the sheet's last used cell.
        const ParsedRange parsed =
            parse_range_text(range.get_text(member::kAddress), sheet_index, model_->grid);
        if (parsed.ok()) {
            count = 2;
            try {
                auto args = arguments({Variant::i4(11), Variant::missing()});
                const AutomationObject last = range.get_object(kSpecialCells, args);
                const ParsedRange corner =
                    parse_range_text(last.get_text(member::kAddress), sheet_index, model_->grid);
                if (corner.ok()) {
                    const RangeRef span = normalize_range(RangeRef{parsed.first, corner.first});
                    auto text = arguments({Variant::string(range_a1_text(span, 0, model_->grid))});
                    range = range.get_object(member::kWorksheet).get_object(member::kRange, text);
                }
            } catch (const AutomationError&) {
            }
        }
    }
    if (count > 1) {
        return apply_cells(sheet, range, sheet_index);
    }
    const Variant has_formula = range.get(member::kHasFormula);
    if (has_formula.type() == VarType::Bool && has_formula.boolean_value()) {
        pump_waiting_messages(state_.main_window);
        take_over_formula(range, sheet_index);
        return true;
    }
    const CellValue value = to_cell_value(range.get(member::kValue2));
    const ParsedCell parsed =
        parse_cell_text(range.get_text(member::kAddress), sheet_index, model_->grid);
    if (parsed.address.is_null()) {
        return false;
    }
    const bool macro_on_late_host =
        entry_points_.macro_run_in_progress && state_.host_major_version >= 14;
    if (!macro_on_late_host && !relevant(parsed.address, value)) {
        return false;
    }
    if (entry_points_.data_entry || (value.is_empty() && !entry_points_.undo_in_progress())) {
        const Cell* cell = model_->workbook.find_cell(parsed.address);
        UndoEntry entry;
        entry.address = parsed.address;
        entry.previous = cell != nullptr ? to_variant(cell->value) : Variant();
        entry.tag =
            option(option::kInputEditsIntoModel) && cell != nullptr && cell->formula_index() >= 0
                ? cell->formula_index()
                : -1;
        entry_points_.undo().push(std::move(entry));
        entry_points_.undo_armed = false;
        platform::windows().post(
            WindowMessage{state_.main_window, message::kCommand, command::kArmUndo, 0});
    }
    apply_value(parsed.address, value);
    log("change: " + narrow(cell_a1_text(parsed.address)) + " applied");
    return true;
}

bool Application::apply_cells(const AutomationObject& sheet, const AutomationObject& range,
                              uint16_t sheet_index) {
    bool any = false;
    const AutomationObject worksheet = range.get_object(member::kWorksheet);
    range.get_object(member::kAreas).for_each_indexed([&](const AutomationObject& area) {
        const ParsedRange parsed =
            parse_range_text(area.get_text(member::kAddress), sheet_index, model_->grid);
        if (!parsed.ok()) {
            return true;
        }
        const RangeRef whole = normalize_range(RangeRef{parsed.first, parsed.last});
        const uint32_t rows_per_chunk = std::max<uint32_t>(1, kChunkCells / whole.columns());
        for (uint32_t row = whole.first.row(); row <= whole.last.row(); row += rows_per_chunk) {
            const uint32_t last_row = std::min(whole.last.row(), row + rows_per_chunk - 1);
            const RangeRef chunk{CellAddress::make(row, whole.first.column(), sheet_index),
                                 CellAddress::make(last_row, whole.last.column(), sheet_index)};
            auto text = arguments({Variant::string(range_a1_text(chunk, 0, model_->grid))});
            const AutomationObject part = worksheet.get_object(member::kRange, text);
            const Variant has_formula = part.get(member::kHasFormula);
            const bool formulas =
                has_formula.type() == VarType::Null ||
                (has_formula.type() == VarType::Bool && has_formula.boolean_value());
            const Variant values = formulas ? Variant() : part.get(member::kValue2);
            for (uint32_t r = chunk.first.row(); r <= chunk.last.row(); ++r) {
                for (uint32_t c = chunk.first.column(); c <= chunk.last.column(); ++c) {
                    const CellAddress address = CellAddress::make(r, c, sheet_index);
                    CellValue value;
                    if (formulas) {
                        auto one = arguments({Variant::string(cell_a1_text(address))});
                        const AutomationObject cell = worksheet.get_object(member::kRange, one);
                        if (cell.get_boolean(member::kHasFormula)) {
                            take_over_formula(cell, sheet_index);
                            any = true;
                            continue;
                        }
                        value = to_cell_value(cell.get(member::kValue2));
                    } else if (values.is_array()) {
                        const uint32_t i = r - chunk.first.row();
                        const uint32_t j = c - chunk.first.column();
                        value = to_cell_value(values.dimensions() == 1 ? values.element(0, i + j)
                                                                       : values.element(i, j));
                    } else {
                        value = to_cell_value(values);
                    }
                    if (relevant(address, value)) {
                        apply_value(address, value);
                        any = true;
                    }
                }
            }
        }
        return true;
    });
    (void)sheet;
    log("change: several cells applied");
    return any;
}

void Application::take_over_formula(const AutomationObject& cell_object, uint16_t sheet_index) {
    const ParsedCell parsed =
        parse_cell_text(cell_object.get_text(member::kAddress), sheet_index, model_->grid);
    if (parsed.address.is_null()) {
        return;
    }
    Workbook& workbook = model_->workbook;
    Cell& cell = workbook.get_or_create_cell(parsed.address);
    std::vector<RangeRef> read;
    std::u16string formula;
    {
        RecalculationPassGuard guard(*bridge_, sheet_index, {}, option(option::kScreenUpdatingOff));
        bridge_->visit_host_precedents(parsed.address,
                                       [&](const RangeRef& r) { read.push_back(r); });
        formula = cell_object.get_text(member::kFormula);
    }
    workbook.clear_precedents(cell);
    workbook.clear_range_precedents(cell);
    for (const RangeRef& r : read) {
        if (r.is_single_cell()) {
            workbook.add_dependency(cell, workbook.get_or_create_cell(r.first));
        } else {
            workbook.add_range_precedent(cell, r);
        }
    }
    cell.set(kInput | kDirty | kTouched);
    entry_points_.changed_cells.push_back(&cell);
    if (!formula.empty() && formula[0] == u'=') {
        const SplitReference split = split_reference_text(std::u16string_view(formula).substr(1));
        if (!split.sheet.empty() && split.sheet.find(u'[') != std::u16string::npos) {
            cell.set(kVolatile);
            workbook.register_cell(cell);
        }
    }
    log("change: the host's formula in " + narrow(cell_a1_text(parsed.address)) + " is taken over");
}

bool Application::relevant(const CellAddress& address, const CellValue& value) {
    Workbook& workbook = model_->workbook;
    Cell* cell = workbook.find_cell(address);
    if ((cell == nullptr || cell->value.is_empty()) && value.is_empty()) {
        return false;
    }
    if (cell == nullptr) {
        return true;
    }
    if (cell->has(kInput)) {
        cell->clear(kInput);
        if (!cell->has_active_formula()) {
            workbook.clear_precedents(*cell);
            workbook.clear_range_precedents(*cell);
        }
    }
    if (cell->has(kArrayFormula) && cell->has(kDataTableCell)) {
        set_events(false);
        report_cell(*model_, *cell, nullptr);
        set_events(true);
        return false;
    }
    if (same_value(cell->value, value)) {
        return option(option::kInputEditsIntoModel) && cell->formula_index() >= 0;
    }
    return true;
}

void Application::apply_value(const CellAddress& address, const CellValue& value) {
    Workbook& workbook = model_->workbook;
    Cell& cell = workbook.get_or_create_cell(address);
    if (option(option::kInputEditsIntoModel) && cell.formula_index() >= 0 &&
        cell.deferred_formula() < 0) {
        // The typed value stands in for the formula, which is kept aside.
        const int32_t formula = cell.formula_index();
        workbook.unbind_formula(cell);
        cell.set_deferred_formula(formula);
        cell.clear(kInCycle);
        workbook.clear_precedents(cell);
        workbook.clear_range_precedents(cell);
    }
    cell.value = value;
    cell.set(kDirty | kTouched);
    bool joins = cell.has_active_formula() || cell.has(kInput) || cell.has(kDataTableCell) ||
                 !cell.precedents().empty() || !cell.dependents.empty() ||
                 (cell.details && !cell.details->range_precedents.empty());
    if (!joins) {
        for (const auto& [range, entry] : workbook.range_dependencies) {
            if (range.contains(address) && !entry.readers.empty()) {
                joins = true;
                break;
            }
        }
    }
    std::vector<Cell*>& changed = entry_points_.changed_cells;
    if (joins && std::find(changed.begin(), changed.end(), &cell) == changed.end()) {
        changed.push_back(&cell);
    }
    exported_ = false;
}

// ---------------------------------------------------------------------------
// The host's application events

bool Application::is_application_workbook(const Variant& workbook) {
    return workbook.is_object() && workbook_.bound() &&
           AutomationObject(workbook.object_value()).same(workbook_);
}

HResult Application::on_event(DispatchId id, std::span<Variant> arguments) {
    if (close_pending_ && event_cancels_pending_close(id)) {
        close_pending_ = false;
        close_seen_ = false;
    }
    const char* name = event_name(id);
    if (name == nullptr) {
        return platform::kOk;
    }
    log(std::string("event: ") + name);
    if (id == event::kWorkbookBeforeClose && arguments.size() != 2) {
        return platform::kInvalidArgument;
    }
    try {
        switch (id) {
            case event::kSheetCalculate:
                set_events(false);
                if (!recalculating_ && !entry_points_.changed_cells.empty() &&
                    application_get(member::kCalculation, Variant()).integer_value() != -4105) {
                    platform::windows().post(WindowMessage{state_.main_window, message::kCommand,
                                                           command::kRecalculate, 0});
                    pump_waiting_messages(state_.main_window);
                }
                set_events(true);
                break;
            case event::kSheetChange:
                set_events(false);
                if (!arguments.empty() && arguments[0].value().is_object() && model_) {
                    const AutomationObject sheet(arguments[0].value().object_value());
                    const Variant parent = sheet.get(member::kParent);
                    if (!is_application_workbook(parent) && parent.is_object()) {
                        const std::u16string full =
                            AutomationObject(parent.object_value()).get_text(member::kFullName);
                        for (const ExternalLink& link : model_->external_links) {
                            if (equals_case_insensitive(link.full_path, full)) {
                                pump_waiting_messages(state_.main_window);
                                recalculation_pass(false);
                                break;
                            }
                        }
                    }
                }
                entry_points_.data_entry = false;
                set_events(true);
                break;
            case event::kWorkbookOpen:
                // A linked workbook the user opened is read where it is open.
                if (ExternalLink* link =
                        arguments.empty() ? nullptr : linked_workbook(arguments[0].value());
                    link != nullptr && link->state != ExternalLink::kThroughExecutable) {
                    link->state = ExternalLink::kOpenInHost;
                    if (bridge_) {
                        bridge_->linked_workbook_opened(
                            link->full_path, AutomationObject(arguments[0].value().object_value()));
                    }
                    log("event: the linked workbook " + narrow(link->full_path) + " is open");
                }
                break;
            case event::kWorkbookActivate:
                if (!arguments.empty() && !is_application_workbook(arguments[0].value()) &&
                    !workbook_still_open() && !option(option::kSavesData)) {
                    application_put(member::kDisplayAlerts, Variant::boolean(true));
                }
                break;
            case event::kWorkbookBeforeClose:
                before_close(arguments);
                break;
            case event::kWorkbookBeforeSave:
                before_save(arguments);
                break;
            case event::kWorkbookNewSheet:
                if (arguments.size() >= 2 && is_application_workbook(arguments[0].value()) &&
                    model_ && bridge_) {
                    const AutomationObject sheet(arguments[1].value().object_value());
                    const std::u16string sheet_name = sheet.get_text(member::kName);
                    std::u16string code_name;
                    try {
                        code_name = sheet.get_text(kCodeName);
                    } catch (const AutomationError&) {
                    }
                    model_->create_sheet(sheet_index_of(sheet), sheet_name, code_name);
                    bridge_->refresh_sheet_list();
                }
                break;
            default:
                break;
        }
    } catch (const AutomationError&) {
        // The event's cancel argument keeps the last value set.
    }
    return platform::kOk;
}

ExternalLink* Application::linked_workbook(const Variant& workbook) {
    if (!model_ || model_->external_links.empty() || !workbook.is_object()) {
        return nullptr;
    }
    std::u16string full;
    try {
        full = AutomationObject(workbook.object_value()).get_text(member::kFullName);
    } catch (const AutomationError&) {
        return nullptr;
    }
    for (ExternalLink& link : model_->external_links) {
        if (equals_case_insensitive(link.full_path, full)) {
            return &link;
        }
    }
    return nullptr;
}

void Application::before_close(std::span<Variant> arguments) {
    close_pending_ = true;
    Variant& cancel = arguments[1].value();
    BeforeCloseFacts facts;
    facts.model_loaded = model_ != nullptr;
    facts.cancel_already = cancel.type() == VarType::Bool && cancel.boolean_value();
    facts.application_workbook = is_application_workbook(arguments[0].value());
    facts.saves_data = option(option::kSavesData);
    facts.data_export = option(option::kDataExport);
    facts.exported_since_change = exported_;
    if (facts.application_workbook) {
        try {
            facts.workbook_saved = workbook_.get_boolean(member::kSaved);
        } catch (const AutomationError&) {
        }
    }
    const BeforeCloseDecision decision = decide_before_close(facts);
    if (decision.step == CloseStep::Nothing && !facts.model_loaded) {
        return;
    }
    set_events(false);
    struct Restore {
        Application& app;
        ~Restore() { app.set_events(true); }
    } restore{*this};
    if (decision.display_alerts) {
        application_put(member::kDisplayAlerts, Variant::boolean(*decision.display_alerts));
    }
    switch (decision.step) {
        case CloseStep::Nothing:
            return;
        case CloseStep::MarkLinkClosed:
            // A linked workbook the host closes is opened again on its next use.
            if (ExternalLink* link = linked_workbook(arguments[0].value());
                link != nullptr && link->state == ExternalLink::kOpenInHost) {
                link->state = ExternalLink::kOpenOnFirstUse;
                if (bridge_) {
                    bridge_->linked_workbook_closed(
                        AutomationObject(arguments[0].value().object_value()));
                }
                log("close: the linked workbook " + narrow(link->full_path) + " closes");
            } else {
                log("close: another workbook closes");
            }
            return;
        case CloseStep::AskExport: {
            const int answer = platform::windows().message_box(
                state_.main_window, state_.texts.text(text::kExportQuestion),
                state_.texts.text(text::kCloseCaption),
                platform::message_box::kIconWarning | platform::message_box::kYesNoCancel);
            const ExportAnswer given =
                answer == platform::message_box::kAnswerYes  ? ExportAnswer::Yes
                : answer == platform::message_box::kAnswerNo ? ExportAnswer::No
                                                             : ExportAnswer::Cancel;
            // The interactive export: no file name, the user picks one.
            const std::function<bool(bool, const std::u16string&)>& export_data =
                entry_points_.services.export_data;
            const bool exported =
                given == ExportAnswer::Yes && export_data && export_data(false, std::u16string());
            if (exported) {
                exported_ = true;
            }
            const bool cancelled = close_cancelled_after(given, exported);
            cancel = Variant::boolean(cancelled);
            log(std::string("close: the export question was answered ") +
                (given == ExportAnswer::Yes  ? "Yes"
                 : given == ExportAnswer::No ? "No"
                                             : "Cancel") +
                (cancelled ? "; the workbook stays open" : "; the workbook closes"));
            if (cancelled) {
                return;
            }
            break;
        }
        case CloseStep::Proceed:
            cancel = Variant::boolean(false);
            break;
    }
    if (!application_get(member::kVisible, Variant::boolean(true)).boolean_value()) {
        platform::windows().post(WindowMessage{state_.main_window, wm::kClose, 0, 0});
    }
}

void Application::before_save(std::span<Variant> arguments) {
    if (arguments.size() < 3) {
        return;
    }
    Variant& cancel = arguments[2].value();
    BeforeSaveFacts facts;
    facts.model_loaded = model_ != nullptr;
    facts.cancel_already = cancel.type() == VarType::Bool && cancel.boolean_value();
    facts.application_workbook = is_application_workbook(arguments[0].value());
    facts.saves_data = option(option::kSavesData);
    facts.data_export = option(option::kDataExport);
    facts.calculate_before_save = option(option::kCalculateBeforeSave);
    facts.manual_calculation = state_.settings.host_calculation_mode() == -4135;
    facts.save_as_dialog = arguments[1].value().boolean_value();
    facts.closing_macros_running = closing_macros_running_;
    if (facts.application_workbook) {
        try {
            facts.workbook_saved = workbook_.get_boolean(member::kSaved);
        } catch (const AutomationError&) {
        }
    }
    const BeforeSaveDecision decision = decide_before_save(facts);
    if (decision.nothing) {
        return;
    }
    if (decision.recalculate_first) {
        recalculation_pass(true);
    }
    set_events(false);
    if (decision.cancel) {
        cancel = Variant::boolean(*decision.cancel);
    }
    if (decision.show_save_as) {
        save_as_dialog(state_.executable_path);
    } else if (decision.save_in_place) {
        save_in_place();
    }
    if (decision.mark_saved_while_closing) {
        saved_while_closing_ = true;
    }
    if (decision.explain_refusal) {
        platform::windows().message_box(state_.main_window, state_.texts.text(text::kSaveRefused),
                                        state_.texts.text(text::kCaption),
                                        platform::message_box::kIconWarning);
    }
    if (facts.application_workbook && !facts.saves_data) {
        log("save: the workbook itself is not saved");
    }
    set_events(true);
}

// ---------------------------------------------------------------------------
// Data import

bool Application::import_data(const std::u16string& path) {
    platform::Files& files = platform::files();
    DataFileStatus status = DataFileStatus::CannotOpen;
    std::vector<uint8_t> bytes;
    std::optional<DataFile> data;
    if (files.attributes(path)) {
        status = DataFileStatus::CannotRead;
        if (files.read_all(path, bytes)) {
            data = read_data_file(bytes, status);
        }
    }
    if (data && !apply_data(data->records)) {
        status = DataFileStatus::Invalid;
    }
    if (status != DataFileStatus::Ok) {
        warn(import_message(status, path), u"Warning");
        log("import: " + narrow(path) + " was not imported");
        return false;
    }
    log("import: " + std::to_string(data->records.size()) + " values from " + narrow(path));
    return true;
}

bool Application::apply_data(const std::vector<DataRecord>& records) {
    if (!model_ || !bridge_) {
        return false;
    }
    // A value for a sheet the application does not have makes the file
    // foreign: nothing of it is applied.
    for (const DataRecord& record : records) {
        if (model_->sheet(record.address.sheet) == nullptr) {
            return false;
        }
    }
    const Variant events = application_get(member::kEnableEvents, Variant::boolean(true));
    const Variant screen = application_get(member::kScreenUpdating, Variant::boolean(true));
    const Variant mode = application_get(member::kCalculation, Variant());
    importing_ = true;
    application_put(member::kCalculation, Variant::i4(-4135));
    set_events(false);
    application_put(member::kScreenUpdating, Variant::boolean(false));
    unprotect_sheets();
    bool ok = true;
    try {
        for (const DataRecord& record : records) {
            Cell& cell = model_->workbook.get_or_create_cell(record.address);
            if (cell.has_active_formula() && !option(option::kInputEditsIntoModel)) {
                continue;
            }
            apply_value(record.address, record.value);
            bridge_->report_changed_cell(cell);
        }
    } catch (const AutomationError& e) {
        log(std::string("import: the host refused a value: ") + e.what());
        ok = false;
    }
    importing_ = false;
    if (ok) {
        recalculation_pass(true);
    }
    if (!mode.is_empty()) {
        application_put(member::kCalculation, mode);
    }
    application_put(member::kScreenUpdating, screen);
    application_put(member::kEnableEvents, events);
    protect_sheets();
    return ok;
}

// ---------------------------------------------------------------------------
// Saving the application

void Application::warn(const std::u16string& text, const std::u16string& caption) {
    platform::windows().message_box(state_.main_window, text, caption,
                                    platform::message_box::kIconWarning);
}

bool Application::save_in_place() {
    if (!attached() || !workbook_.bound() || state_.executable_path.empty()) {
        return false;
    }
    const std::optional<platform::FileAttributes> attributes =
        platform::files().attributes(state_.executable_path);
    if (attributes && attributes->read_only) {
        warn(u"The application file '" + state_.executable_path +
                 u"' is read-only, so your data cannot be saved into it.\n"
                 u"Please save the application under another name.",
             state_.texts.text(text::kCaption));
        platform::windows().post(
            WindowMessage{state_.main_window, message::kCommand, command::kSaveAsExecutable, 0});
        return false;
    }
    // The workbook itself first, quietly, and without the runtime's own
    // before-save handling.
    const Variant events = application_get(member::kEnableEvents, Variant::boolean(true));
    const Variant screen = application_get(member::kScreenUpdating, Variant::boolean(true));
    const bool events_on = events.type() == VarType::Bool && events.boolean_value();
    application_put(member::kScreenUpdating, Variant::boolean(false));
    application_put(member::kDisplayAlerts, Variant::boolean(false));
    if (events_on) {
        set_events(false);
    }
    try {
        if (state_.file_format == 56) {
            workbook_.put(member::kSaveFlag, Variant::boolean(false));
        }
        workbook_.call(member::kSave);
        state_.workbook_path = workbook_.get_text(member::kFullName);
    } catch (const AutomationError& e) {
        log(std::string("save: the host did not save the workbook: ") + e.what());
    }
    application_put(member::kEnableEvents, events);
    application_put(member::kDisplayAlerts, Variant::boolean(true));
    application_put(member::kScreenUpdating, screen);
    return store_into_executable();
}

bool Application::store_into_executable() {
    const std::u16string caption = state_.texts.text(text::kCaption);
    const auto refuse = [&](const std::u16string& why) {
        warn(u"The application could not be saved into '" + state_.executable_path + u"': " + why,
             caption);
        log("save: nothing was written: " + narrow(why));
        return false;
    };
    // An executable without its workbook or with part of its model would
    // not start again: nothing is written unless every piece is at hand.
    std::vector<uint8_t> workbook;
    if (!platform::files().read_all(state_.workbook_path, workbook) || workbook.empty()) {
        return refuse(u"the workbook file '" + state_.workbook_path + u"' cannot be read.");
    }
    std::optional<std::vector<uint8_t>> block = compress_block(workbook);
    if (option(option::kExternalDataFile)) {
        return store_into_data_file(block ? std::move(*block) : std::move(workbook));
    }
    std::vector<platform::ResourceChange> changes;
    changes.push_back({kApplicationResourceType, resource::kWorkbook, 1033,
                       block ? std::move(*block) : std::move(workbook)});
    uint32_t id = resource::kFirstModelPiece;
    bool fits = true;
    if (model_) {
        write_model(*model_, [&](std::vector<uint8_t>&& chunk) {
            if (id > resource::kLastModelPiece) {
                fits = false;
                return;
            }
            std::optional<std::vector<uint8_t>> piece = compress_block(chunk);
            changes.push_back({kApplicationResourceType, id++, 1033,
                               piece ? std::move(*piece) : std::move(chunk)});
        });
    }
    if (!fits) {
        return refuse(u"the model is too large to be stored.");
    }
    // Pieces of an earlier, larger model would be read as part of this one.
    for (; id <= resource::kLastModelPiece + 1; ++id) {
        changes.push_back({kApplicationResourceType, id, 1033, std::nullopt});
    }
    platform::Resources* resources = platform::current().resources;
    if (resources == nullptr || !resources->update(state_.executable_path, changes)) {
        return refuse(u"the file cannot be written; it may be in use.");
    }
    log("save: the workbook and the model are stored in " + narrow(state_.executable_path));
    return true;
}

bool Application::store_into_data_file(std::vector<uint8_t> workbook) {
    const std::u16string path = external_data_path(state_.executable_path);
    ExternalDataFile data;
    // The settings go too: the workbook's macros may have changed its protection.
    const std::vector<uint8_t> settings = write_settings_record(state_.settings);
    data.settings = compress_block(settings).value_or(settings);
    data.workbook = std::move(workbook);
    if (model_) {
        const std::vector<uint8_t> stream = write_model_bytes(*model_);
        data.model = compress_block(stream).value_or(stream);
    }
    const auto fits = [](const std::vector<uint8_t>& part) { return part.size() <= UINT32_MAX; };
    const bool written =
        fits(data.settings) && fits(data.workbook) && fits(data.model) &&
        platform::files().write_all(
            path,
            write_external_data_file(data, external_check_word(state_.settings.application_id())));
    if (!written) {
        warn(u"The application could not be saved into '" + path +
                 u"': the file cannot be written; it may be in use.",
             state_.texts.text(text::kCaption));
        log("save: nothing was written into " + narrow(path));
        return false;
    }
    log("save: the workbook, the settings and the model are stored in " + narrow(path));
    return true;
}

void Application::save_as_dialog(const std::u16string& initial) {
    platform::Dialogs* dialogs = platform::current().dialogs;
    if (dialogs == nullptr) {
        return;
    }
    platform::FileDialogRequest request;
    request.owner = state_.main_window;
    request.title = u"Save As";
    request.filter_name = u"Executable Files";
    request.filter_pattern = u"*.exe;";
    if (initial.size() < 1024) {
        request.initial_path = initial;
    }
    const std::optional<std::u16string> chosen = dialogs->save_file(request);
    if (chosen && !chosen->empty() && option(option::kSavesData)) {
        save_as_executable(*chosen);
    }
}

bool Application::save_as_executable(const std::u16string& name) {
    if (!attached() || !workbook_.bound() || name.empty()) {
        return false;
    }
    platform::Files& files = platform::files();
    const std::u16string path = executable_name(name);
    const std::optional<platform::FileAttributes> existing = files.attributes(path);
    const Variant alerts = application_get(member::kDisplayAlerts, Variant::boolean(true));
    if (existing && !existing->directory && alerts.type() == VarType::Bool &&
        alerts.boolean_value()) {
        const int answer = platform::windows().message_box(
            state_.main_window,
            u"The file '" + path + u"' already exists. Do you want to replace the existing file?",
            u"Application " + state_.settings.name,
            platform::message_box::kIconWarning | platform::message_box::kYesNo);
        if (answer != platform::message_box::kAnswerYes) {
            return false;
        }
    }
    const bool new_executable = !equals_case_insensitive(path, state_.executable_path);
    if (new_executable && !files.copy(state_.executable_path, path)) {
        log("save as: the executable could not be copied to " + narrow(path));
    }
    const std::u16string candidate = temporary_workbook_name(
        files.temp_folder(), short_name(path), new_executable,
        [&files](const std::u16string& file) { return files.attributes(file).has_value(); });
    try {
        const std::u16string previous = workbook_.get_text(member::kFullName);
        if (!equals_case_insensitive(previous, candidate)) {
            set_events(false);
            application_put(member::kDisplayAlerts, Variant::boolean(false));
            if (state_.file_format == 56) {
                workbook_.put(member::kSaveFlag, Variant::boolean(false));
            }
            auto args = arguments({Variant::string(candidate), Variant::i4(state_.file_format),
                                   option(option::kWorkbookPassword)
                                       ? Variant::string(state_.settings.workbook_password)
                                       : Variant::missing()});
            workbook_.call(member::kSaveAsNew, args);
            application_put(member::kDisplayAlerts, Variant::boolean(true));
            set_events(true);
            state_.workbook_path = workbook_.get_text(member::kFullName);
            // Only a workbook that really moved leaves its old file behind.
            if (!equals_case_insensitive(state_.workbook_path, previous)) {
                files.remove(previous);
            }
        }
    } catch (const AutomationError& e) {
        application_put(member::kDisplayAlerts, Variant::boolean(true));
        set_events(true);
        log(std::string("save as: the host did not save the workbook: ") + e.what());
    }
    state_.executable_path = path;
    const size_t slash = path.rfind(u'\\');
    state_.executable_folder =
        slash == std::u16string::npos ? std::u16string() : path.substr(0, slash);
    entry_points_.services.executable_path = path;
    if (interception_) {
        interception_->services().executable_path = path;
    }
    log("save as: the application continues as " + narrow(path));
    return save_in_place();
}

// ---------------------------------------------------------------------------
// Add-ins

std::u16string Application::compute_addin_folder() {
    if (addin_folder_computed_) {
        return addin_folder_;
    }
    addin_folder_computed_ = true;
    platform::Files& files = platform::files();
    std::u16string folder = files.special_folder(platform::SpecialFolder::ApplicationData);
    if (folder.empty()) {
        return addin_folder_;
    }
    // Created part by part; the process's current directory stays as it is.
    std::u16string_view parts = kAddInFolder;
    while (!parts.empty()) {
        const size_t next = parts.find(u'\\', 1);
        folder += parts.substr(0, next);
        parts = next == std::u16string_view::npos ? std::u16string_view() : parts.substr(next);
        const std::optional<platform::FileAttributes> there = files.attributes(folder);
        if (!(there && there->directory) && !files.make_directory(folder)) {
            return addin_folder_;
        }
    }
    addin_folder_ = folder;
    return addin_folder_;
}

bool Application::install_addins() {
    try {
        const Piece packaged = unpack_piece(resource(resource::kPackagedAddIns));
        if (packaged.state != PieceState::Ready) {
            return false;
        }
        const Piece listed = unpack_piece(resource(resource::kRequiredAddIns));
        const std::vector<std::u16string> required = listed.state == PieceState::Ready
                                                         ? parse_required_addins(listed.bytes)
                                                         : std::vector<std::u16string>();
        const std::u16string folder = compute_addin_folder();
        const AutomationObject addins = application_.get_object(member::kAddIns);
        const auto install = [&](const AutomationObject& addin) {
            try {
                addin.put(kAddInInstalled, Variant::boolean(false));
                addin.put(kAddInInstalled, Variant::boolean(true));
            } catch (const AutomationError&) {
            }
            try {
                return addin.get_boolean(kAddInInstalled);
            } catch (const AutomationError&) {
                return false;
            }
        };
        std::vector<std::u16string> to_write;
        for (const std::u16string& name : required) {
            // A hidden host from version 12 on has the analysis functions of
            // its own: the add-in is neither installed nor written.
            if (option(option::kHiddenHost) && state_.host_major_version >= 12 &&
                equals_case_insensitive(name, u"analys32.xll")) {
                log("add-ins: " + narrow(name) + " is left as it is");
                continue;
            }
            AutomationObject found;
            addins.for_each_indexed([&](const AutomationObject& addin) {
                if (addin_matches(addin.get_text(member::kName), name)) {
                    found = addin;
                    return false;
                }
                return true;
            });
            if (!found.bound()) {
                to_write.push_back(to_lower(name));
                continue;
            }
            const std::u16string path = found.get_text(member::kPath);
            if (!path.empty() && !folder.empty() && equals_case_insensitive(path, folder)) {
                to_write.push_back(to_lower(name));
            } else if (!install(found)) {
                to_write.push_back(to_lower(name));
            } else {
                log("add-ins: " + narrow(name) + " is installed");
            }
        }
        if (packaged.bytes.size() > 10 && !folder.empty()) {
            platform::Files& files = platform::files();
            for (const PackagedAddIn& record : parse_packaged_addins(packaged.bytes)) {
                const std::u16string lower = to_lower(record.file_name);
                if (std::find(to_write.begin(), to_write.end(), lower) == to_write.end()) {
                    continue;
                }
                if (!is_plain_addin_name(record.file_name)) {
                    log("add-ins: the packaged name " + narrow(record.file_name) + " is refused");
                    continue;
                }
                const std::u16string target = folder + u"\\" + record.file_name;
                const std::optional<platform::FileAttributes> there = files.attributes(target);
                std::vector<uint8_t> current;
                const bool same = there && files.read_all(target, current) &&
                                  std::equal(current.begin(), current.end(), record.data.begin(),
                                             record.data.end());
                if (!same && (!there || !there->read_only)) {
                    if (!files.write_all(target, record.data)) {
                        continue;
                    }
                    log("add-ins: " + narrow(record.file_name) + " is written");
                }
                auto args = arguments({Variant::string(target), Variant::missing()});
                install(addins.get_object(member::kAdd, args));
                log("add-ins: " + narrow(record.file_name) + " is added");
            }
        }
        return !required.empty();
    } catch (const AutomationError&) {
        return false;
    }
}

}  // namespace vornix::app
