#pragma once
/// \file
/// What the module's exported entry points do, free of any calling
/// convention: the exports are a thin shim over EntryPoints, so everything
/// here runs against the simulated host as it runs in the host's process.
/// Every entry catches every exception and answers the record or status it
/// had prepared.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "bridge/entry_point_registry.h"
#include "bridge/excel_bridge.h"
#include "bridge/option_bits.h"
#include "bridge/undo_stack.h"
#include "platform/c_api.h"
#include "platform/window_system.h"

namespace vornix {

/// Messages the entry points post or send to the host's main window.
namespace service_message {
/// A deferred command: its code in the first parameter.
inline constexpr uint32_t kCommand = 1173;
/// A relayed service message (a text the caller passes).
inline constexpr uint32_t kRelay = 1153;
/// Not relayed: a report table of the host grew (its object in the first
/// parameter); the model's labelled range grows with it.
inline constexpr int32_t kTableGrown = 3;
}  // namespace service_message

/// Deferred command codes the entry points post.
namespace deferred_command {
inline constexpr uintptr_t kApplyUndoValue = 10;
inline constexpr uintptr_t kArmUndo = 12;
inline constexpr uintptr_t kFullRecalculation = 15;
inline constexpr uintptr_t kShowAbout = 1170;
inline constexpr uintptr_t kSaveIntoExecutable = 1281;
}  // namespace deferred_command

/// Status answers of the entry points.
namespace entry_status {
inline constexpr int32_t kFailed = -1;
inline constexpr int32_t kNotRecognised = -2;
inline constexpr int32_t kWrongArgument = -3;
inline constexpr int32_t kInvalidAddress = -4;
inline constexpr int32_t kSheetNotFound = 254;
}  // namespace entry_status

/// What the entry points need of the application around them; start-up
/// fills it in, and what is left unset counts as "not offered".
struct EntryPointServices {
    uint32_t options = 0;
    int host_major_version = 0;
    platform::WindowHandle main_window = 0;
    ModelRoot* root = nullptr;
    ExcelBridge* bridge = nullptr;
    /// The answers of the query command.
    double launcher_number = 0;
    std::u16string short_executable_path;
    std::u16string executable_path;
    std::u16string application_name;
    uint32_t packed_version = 0;
    std::u16string command_line;
    /// Data export (true: the alternate form) to the file name given;
    /// false when it failed.
    std::function<bool(bool alternate, const std::u16string& file)> export_data;
    std::function<bool(const std::u16string& file)> import_data;
    /// Save as executable under a name (empty: the save dialog asks).
    std::function<void(const std::u16string& file)> save_as_executable;
    std::function<void()> refresh_menu;
    /// The two closing macros of the settings (empty: none).
    std::u16string closing_macros[2];
    /// The host's default save format start-up replaced (0: none), put
    /// back when the host removes the module.
    int32_t saved_save_format = 0;
    /// The compiled workbook is still open in the host (unset: the bridge's
    /// workbook is bound).
    std::function<bool()> workbook_bound;
    /// The host is removing the module: what close-down does beyond the
    /// unregistration (the application ends the host when it must).
    std::function<void()> close_down;
    /// Ends the host after the removal of the module while the workbook was
    /// still open (it leaves a host the user's workbooks share running).
    std::function<void()> end_host;
};

/// The query keys of the command entry points, in the order of their answers.
std::vector<std::u16string> query_keys();
/// "major.minor.build" of a packed version (major in the top byte).
std::u16string version_text(uint32_t packed);

/// A proxy's formula code: the compiled formula's id and the number of
/// arguments that follow it.
struct FormulaCode {
    int32_t formula_id = 0;
    int argument_count = 0;
};
/// Most arguments that can follow the code (the proxies are registered
/// with 253 parameters after their result).
inline constexpr int kMaxProxyArguments = 252;
/// The code of a number or integer record: through 64 bits to an unsigned
/// 32-bit word, count in the top byte (at most kMaxProxyArguments), id in
/// the low 24 bits. None for any other record or a number outside 0 to 2^32.
std::optional<FormulaCode> decode_formula_code(const platform::XLOPER12& code);

class EntryPoints {
public:
    EntryPoints();
    ~EntryPoints();
    EntryPoints(const EntryPoints&) = delete;
    EntryPoints& operator=(const EntryPoints&) = delete;

    /// The process's entry points (created on first use).
    static EntryPoints& instance();

    EntryPointServices services;
    EntryPointRegistry& registry() { return registry_; }
    UndoStack& undo() { return undo_; }

    // ---- flags other parts read ----
    bool undo_in_progress() const { return undo_in_progress_; }
    bool undo_armed = false;
    /// Set by every data entry; the change handling reads and clears it.
    bool data_entry = false;
    bool macro_run_in_progress = false;
    bool closing = false;
    /// The engine cells whose values changed since the last pass.
    std::vector<Cell*> changed_cells;
    /// Seconds the last recalculation pass took.
    double last_pass_seconds = 0;

    /// Registers the entry points (the module path and the host's version
    /// from the services and the platform).
    RegistrationReport register_entry_points(const std::u16string& module_path);

    // ---- the exports ----
    int32_t auto_close();
    platform::XLOPER* empty_record_a();
    platform::XLOPER* empty_record_b();
    double pass_seconds() const { return last_pass_seconds; }
    int32_t undo_last_change();
    platform::XLOPER* cells_changed(const platform::XLOPER* argument);
    int32_t note_data_entry();
    platform::XLOPER* refresh_menu(const platform::XLOPER* ignored);
    platform::XLOPER* command(int32_t code, const platform::XLOPER* argument);
    /// The unregistered message relay, its parameters as the window message
    /// carries them (the caller's 32-bit integers zero- and sign-extended).
    int32_t relay(int32_t message, uintptr_t first, intptr_t second);
    platform::XLOPER12* query(int32_t code, const platform::XLOPER12* key);
    int32_t full_recalculation();
    int32_t clear_list();
    int32_t run_companion_main();
    int32_t run_closing_macros();
    int32_t repoint_control(const platform::XLOPER* sheet, const platform::XLOPER* control,
                            const platform::XLOPER* address);
    int32_t refresh_control_links(const platform::XLOPER* sheet);
    int32_t copy_formulas(const platform::XLOPER* source, const platform::XLOPER* destination,
                          const platform::XLOPER* move);
    /// The value the model keeps under an id as text: a text (or an error's
    /// text), and with `any_value` a number or boolean written out too;
    /// false when there is none to give.
    bool stored_text(int32_t id, bool any_value, std::u16string& text) const;
    /// The value the model keeps under an id as the unregistered value
    /// export hands it out: a text, or an error's text, as a string; any
    /// other value as its automation value; empty when there is none.
    platform::Variant stored_value(int32_t id) const;

    /// The two formula proxies (the volatile one has its own result).
    platform::XLOPER12* proxy(bool is_volatile, const platform::XLOPER12* code,
                              std::span<const platform::XLOPER12* const> arguments);

    /// The proxy's argument cache of a cell (null when it has none).
    const std::vector<CellValue>* argument_cache(const Cell& cell) const;

private:
    void post_command(uintptr_t code, intptr_t second);
    /// The sheet index and range a record names (a reference, or a text
    /// such as "Sheet1!A1:B2"); false when it names none of the model's.
    bool record_range(const platform::XLOPER& record, RangeRef& range) const;
    void set_form_icon(const platform::XLOPER& argument);
    void grow_table(uintptr_t object_address);
    void mark_changed(const platform::XLOPER& argument);
    void query_answer(std::u16string_view key, platform::XLOPER& result);
    bool option(int bit) const { return (services.options >> bit & 1u) != 0; }

    EntryPointRegistry registry_;
    UndoStack undo_;
    bool undo_in_progress_ = false;
    platform::XLOPER empty_a_{};
    platform::XLOPER empty_b_{};
    platform::XLOPER empty_c_{};
    platform::XLOPER result_d_{};
    platform::XLOPER result_e_{};
    platform::XLOPER12 result_f_{};
    platform::XLOPER12 proxy_result_[2]{};
    std::unordered_map<const Cell*, std::vector<CellValue>> argument_caches_;
    std::u16string companion_path_;
};

}  // namespace vornix
