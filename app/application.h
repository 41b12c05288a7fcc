#pragma once
/// \file
/// The application inside the host: the process-wide ApplicationState, the
/// service window procedure on the host's main window with its dispatcher
/// of service messages and deferred commands, start-up (attach, settings,
/// texts, model, initialisation in two stages) and close-down, the
/// recalculation pass and the handling of cell changes, the sink of the
/// host's application events, and the installation of the add-ins the
/// application needs.
///
/// Loading the library does no work beyond finding and subclassing the
/// host's main window: everything else starts with the first service
/// message and ends in close-down (command 13 or the host's close of the
/// add-in), never in the loader's call.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/message_texts.h"
#include "app/settings_record.h"
#include "app/startup_file.h"
#include "bridge/automation_object.h"
#include "bridge/entry_points.h"
#include "bridge/excel_bridge.h"
#include "bridge/object_model_interception.h"
#include "bridge/window_hooks.h"
#include "engine/model/model_root.h"
#include "platform/platform.h"

namespace vornix::app {

using platform::WindowHandle;
using platform::WindowMessage;

/// Names the launcher and the runtime agree on.
inline constexpr char16_t kStartupFileName[] = u"vornix.start";
inline constexpr char16_t kStartupEventFormat[] = u"VornixStarted.";
inline constexpr char16_t kWaitEventFormat[] = u"VornixWait.";
/// The add-in folder under the user's application data.
inline constexpr char16_t kAddInFolder[] = u"\\Korvel\\Vornix Compiler\\AddIns";
/// The deferred command the launcher's watchdog sends when the launcher ended.
inline constexpr uint32_t kLauncherEndedCommand = 0x7701;
/// The events interface of the host's application object.
inline constexpr platform::Guid kApplicationEvents = platform::host_interface_id(0x00024413);

struct DataRecord;

/// A failure the user is told about: shown in a message box; a fatal one
/// closes the application down.
struct Notice {
    std::u16string text;
    bool fatal = false;
};

struct ApplicationState {
    WindowHandle main_window = 0;
    double dpi_factor = 1.0;
    std::u16string executable_path;
    std::u16string executable_folder;
    platform::IconHandle icon = 0;
    std::u16string workbook_path;
    std::u16string runtime_path;
    std::u16string command_line;
    StartupSwitches switches;
    uint32_t launcher_process = 0;
    std::u16string wait_event;  // the launcher's wait event, when it exists
    bool watchdog_started = false;
    bool external_control = false;
    int host_major_version = 0;
    int32_t interface_language = 0;
    int32_t file_format = 0;
    uintptr_t save_format = 0;
    bool settings_read = false;
    SettingsRecord settings;
    MessageTexts texts;
    /// Start-up steps done (see step::).
    uint32_t steps = 0;
    bool initialised = false;
};

class Application final : public platform::EventSink {
public:
    /// The application of the module's entry points (the exports reach the
    /// same instance).
    Application();
    /// An application over entry points of its own (tests, several hosts).
    explicit Application(EntryPoints& entry_points);
    ~Application() override;
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // ---- the library's load and unload ----
    /// Finds the host's main windows of this process and subclasses the
    /// first with the service procedure. Nothing else.
    void load();
    /// Gives the subclassed windows their procedures back (those still ours).
    void unload();

    // ---- the service window ----
    intptr_t window_procedure(const WindowMessage& message);
    /// Runs a service message; none when it is not handled (it goes on to
    /// the host's own procedure).
    std::optional<intptr_t> dispatch(uint32_t number, uintptr_t first, intptr_t second);

    /// Close-down: tolerates partial state and may run more than once.
    void close_down();
    /// Ends the host process (after close-down).
    void end_of_host();

    // ---- the host's application events ----
    platform::HResult on_event(platform::DispatchId id,
                               std::span<platform::Variant> arguments) override;

    /// Takes back the last single-cell edit as the host's Undo item does
    /// (through the undo entry point); false when there was none.
    bool undo_last();
    /// Whether exported data are current (set by the export, cleared by edits).
    void set_exported(bool exported) { exported_ = exported; }

    /// Receives one readable line per step the runtime takes (start-up
    /// steps, events, passes); unset, nothing is written.
    std::function<void(std::string_view)> trace;

    const ApplicationState& state() const { return state_; }
    ModelRoot* model() const { return model_.get(); }
    ExcelBridge* bridge() const { return bridge_.get(); }
    bool recalculating() const { return recalculating_; }
    EntryPoints& entry_points() const { return entry_points_; }
    const UndoStack& undo_stack() const { return entry_points_.undo(); }
    bool undo_armed() const { return entry_points_.undo_armed; }
    bool sink_connected() const { return cookie_ != 0; }
    double last_recalculation_seconds() const { return entry_points_.last_pass_seconds; }
    size_t passes() const { return passes_; }
    const std::u16string& addin_folder() const { return addin_folder_; }
    /// The host's windows and hooks the application watches (null before
    /// initialisation and after close-down).
    const WindowHooks* window_hooks() const { return window_hooks_.get(); }

private:
    struct Subclassed {
        WindowHandle window;
        platform::ProcedureHandle previous;
        platform::ProcedureHandle ours;
    };

    void log(std::string_view line);
    intptr_t run(uint32_t number, uintptr_t first, intptr_t second);
    void show_notice(const Notice& notice);
    bool attached() const { return application_.bound(); }
    bool option(uint32_t bit) const { return state_.settings.has(bit); }
    void subclass(WindowHandle window);
    platform::Variant application_get(platform::DispatchId id, platform::Variant fallback);
    void application_put(platform::DispatchId id, platform::Variant value);
    void set_events(bool on);
    /// Whether the host, visible to the user, holds workbooks besides ours
    /// and those the model's links opened.
    bool user_workbooks_open();
    /// Close-down leaves the host running: the user's workbooks share it and
    /// nobody asked it to quit.
    bool keeps_host() const { return host_shared_ && !quit_requested_; }
    void remove_window_hooks();

    // start-up
    void attach(uintptr_t application);
    void read_startup_file();
    void read_settings();
    /// With the external data file: its settings replace the executable's
    /// and its model is kept for the model load.
    void read_external_data();
    void start_watchdog();
    void on_launcher_ended();
    void read_texts(uint32_t message);
    void load_model();
    void initialise(uintptr_t first, intptr_t second);
    void initialise_first_stage(intptr_t macro);
    void initialise_second_stage();
    void take_decimal_separator();
    /// Watches the host's workbook and edit windows and installs the
    /// dialog hook and, for a hidden host, the visibility hook.
    void watch_windows();
    bool active_sheet_marked();
    /// A DDE item the model reads was updated: whether to act now, and the
    /// cells that read it join the next pass.
    bool dde_update_allowed();
    void dde_updated(const std::vector<CellAddress>& cells);
    void show_icon();
    void pass_through_another_workbook();
    /// Hooks the host's members that would bypass the runtime.
    void intercept_object_model();
    void rename_sheet(int32_t index, const std::u16string& name);
    /// The host closed the application's workbook through its object model.
    void workbook_closed();
    void unprotect_sheets();
    void protect_sheets();
    std::optional<std::vector<uint8_t>> resource(uint32_t id);

    // service messages
    void open_workbook();
    intptr_t run_command(uint32_t code, intptr_t argument);
    void run_closing_macros();
    bool workbook_still_open();
    void close_workbook();
    void arm_undo();
    void recalculation_pass(bool refresh);
    void cell_edited(uintptr_t address_text);
    void cells_changed(uintptr_t sheet, uintptr_t range);
    bool apply_change(const AutomationObject& sheet, AutomationObject range, uint16_t sheet_index);
    bool apply_cells(const AutomationObject& sheet, const AutomationObject& range,
                     uint16_t sheet_index);
    void take_over_formula(const AutomationObject& cell, uint16_t sheet_index);
    bool relevant(const CellAddress& address, const CellValue& value);
    void apply_value(const CellAddress& address, const CellValue& value);
    uint16_t sheet_index_of(const AutomationObject& sheet);

    // events
    bool is_application_workbook(const platform::Variant& workbook);
    /// The model's link to a workbook the host has (by its full name); null
    /// when the model links no such workbook.
    ExternalLink* linked_workbook(const platform::Variant& workbook);
    void before_close(std::span<platform::Variant> arguments);
    void before_save(std::span<platform::Variant> arguments);

    // data import
    /// Reads a data file and applies its values (the start-up switch's
    /// silent import); false when the user was told it failed.
    bool import_data(const std::u16string& path);
    bool apply_data(const std::vector<DataRecord>& records);

    // saving the application
    /// Stores the workbook and the model's current state into the
    /// executable; false when nothing was stored (the user was told why).
    bool save_in_place();
    /// Steps of the in-place save after the workbook itself was saved: its
    /// file and the model go into the executable.
    bool store_into_executable();
    /// The same into the external data file beside the executable (option
    /// bit 17), with the settings; `workbook` is the workbook's stored piece.
    bool store_into_data_file(std::vector<uint8_t> workbook);
    /// Saves the application as a new executable (or over its own) and goes
    /// on running as that one; false when it was not saved.
    bool save_as_executable(const std::u16string& name);
    /// The host's save dialog for the new executable's name.
    void save_as_dialog(const std::u16string& initial);
    void warn(const std::u16string& text, const std::u16string& caption);

    // add-ins
    bool install_addins();
    std::u16string compute_addin_folder();

    /// Makes the entry points see the running application (its options,
    /// model, bridge and texts), or nothing once it closed down.
    void publish_services();
    void withdraw_services();

    EntryPoints& entry_points_;
    bool entry_points_registered_ = false;
    ApplicationState state_;
    std::vector<Subclassed> subclassed_;
    AutomationObject application_;
    AutomationObject workbook_;
    std::unique_ptr<ModelRoot> model_;
    std::unique_ptr<ExcelBridge> bridge_;
    std::unique_ptr<ObjectModelInterception> interception_;
    std::unique_ptr<ObjectModelInterception> retired_interception_;
    std::unique_ptr<WindowHooks> window_hooks_;
    uint32_t cookie_ = 0;
    /// The model stream read from the external data file, until the model load.
    std::vector<uint8_t> external_model_;
    std::u16string addin_folder_;
    bool addin_folder_computed_ = false;
    // busy flags
    bool recalculating_ = false;
    bool importing_ = false;
    bool close_seen_ = false;
    bool auto_open_suppressed_ = false;
    bool saved_while_closing_ = false;
    bool closing_macros_running_ = false;
    bool close_pending_ = false;
    bool exported_ = false;
    bool closed_down_ = false;
    /// The user's own workbooks are open in the host beside ours.
    bool host_shared_ = false;
    /// The workbook's macro asked the host to quit.
    bool quit_requested_ = false;
    size_t passes_ = 0;
};

}  // namespace vornix::app
