#include "bridge/entry_points.h"

#include <cmath>
#include <cstdio>

#include "bridge/excel_callback.h"
#include "bridge/member_catalog.h"
#include "bridge/record_conversion.h"
#include "bridge/scrambled_text.h"
#include "bridge/variant_conversion.h"
#include "bridge/xl_records.h"
#include "engine/formula/dependencies.h"
#include "engine/formula/evaluator.h"
#include "engine/formula/formula_copy.h"
#include "engine/model/reference_text.h"
#include "platform/platform.h"

namespace vornix {

using platform::XLOPER;
using platform::XLOPER12;
namespace xltype = platform::xltype;

namespace {

uint32_t type_of(const XLOPER& r) {
    return r.type & xltype::kTypeMask;
}
uint32_t type_of(const XLOPER12& r) {
    return r.type & xltype::kTypeMask;
}

void set_integer(XLOPER& record, int32_t value) {
    record.type = xltype::kInteger;
    record.value.integer = static_cast<int16_t>(value);
}
void set_integer(XLOPER12& record, int32_t value) {
    record.type = xltype::kInteger;
    record.value.integer = value;
}
void set_number(XLOPER& record, double value) {
    record.type = xltype::kNumber;
    record.value.number = value;
}

/// A text record: the library's memory, so the host hands it back through
/// the library's free entry.
template <typename Record>
void set_answer_text(Record& record, std::u16string_view text) {
    if constexpr (std::is_same_v<Record, XLOPER>) {
        set_byte_text(record, text);
    } else {
        set_wide_text(record, text);
    }
    record.type |= xltype::kFreeByLibrary;
}

bool truthy(const XLOPER& r) {
    switch (type_of(r)) {
        case xltype::kBoolean:
            return r.value.boolean != 0;
        case xltype::kInteger:
            return r.value.integer != 0;
        case xltype::kNumber:
            return r.value.number != 0;
        default:
            return false;
    }
}

bool equals_ignoring_case(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

/// The scope of a flag set for the duration of a call.
class FlagScope {
public:
    FlagScope(bool& flag, bool value) : flag_(flag), saved_(flag) { flag_ = value; }
    ~FlagScope() { flag_ = saved_; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& flag_;
    bool saved_;
};

}  // namespace

std::vector<std::u16string> query_keys() {
    return {ScrambledText("LAUNCHER").decode(), ScrambledText("EXESHORTPATH").decode(),
            ScrambledText("APPNAME").decode(), ScrambledText("APPVERSION").decode(),
            ScrambledText("COMMANDLINE").decode()};
}

std::u16string version_text(uint32_t packed) {
    char text[40];
    std::snprintf(text, sizeof text, "%u.%u.%u", packed >> 24, packed >> 16 & 0xFFu,
                  packed >> 8 & 0xFFu);
    return std::u16string(text, text + std::char_traits<char>::length(text));
}

std::optional<FormulaCode> decode_formula_code(const XLOPER12& code) {
    uint32_t word = 0;
    if (type_of(code) == xltype::kNumber) {
        const double n = code.value.number;
        // Through 64 bits: codes of 2^31 and above (more than 127
        // arguments) stay whole.
        if (!(n >= 0 && n < 4294967296.0)) {
            return std::nullopt;
        }
        word = static_cast<uint32_t>(static_cast<int64_t>(n));
    } else if (type_of(code) == xltype::kInteger) {
        word = static_cast<uint32_t>(code.value.integer);
    } else {
        return std::nullopt;
    }
    FormulaCode out;
    out.formula_id = static_cast<int32_t>(word & 0xFFFFFFu);
    out.argument_count = std::min(static_cast<int>(word >> 24), kMaxProxyArguments);
    return out;
}

EntryPoints::EntryPoints() {
    result_d_ = nil_record();
    result_e_ = nil_record();
    result_f_ = nil_record12();
    proxy_result_[0] = nil_record12();
    proxy_result_[1] = nil_record12();
}

EntryPoints::~EntryPoints() {
    release_record(result_d_);
    release_record(result_e_);
    release_record(result_f_);
    release_record(proxy_result_[0]);
    release_record(proxy_result_[1]);
}

EntryPoints& EntryPoints::instance() {
    static EntryPoints entry_points;  // initialised once, thread-safe
    return entry_points;
}

RegistrationReport EntryPoints::register_entry_points(const std::u16string& module_path) {
    // The record form passes byte texts in the system code page: a path
    // with other characters goes in its short form, which has none.
    std::u16string record_path = module_path;
    for (char16_t c : module_path) {
        if (c > 0x7F) {
            try {
                record_path = platform::files().short_path(module_path);
            } catch (...) {
            }
            break;
        }
    }
    registry_.set_module_path(module_path, record_path);
    return registry_.register_all(services.host_major_version);
}

void EntryPoints::post_command(uintptr_t code, intptr_t second) {
    platform::windows().post({services.main_window, service_message::kCommand, code, second});
}

int32_t EntryPoints::auto_close() {
    // Close-down withdraws the services; the end of the host outlives it.
    const std::function<void()> end_host = services.end_host;
    bool ends_host = false;
    try {
        ExcelBridge* bridge = services.bridge;
        if (bridge != nullptr && bridge->application().bound()) {
            const AutomationObject& application = bridge->application();
            application.put(356, Variant::boolean(false));
            if (services.saved_save_format != 0) {
                application.put(1209, Variant::i4(services.saved_save_format));
            }
        }
        const bool bound = services.workbook_bound
                               ? services.workbook_bound()
                               : bridge != nullptr && bridge->workbook().bound();
        // A workbook closed with changes unsaved may still be reopened from
        // the host's prompt: its proxies keep their registration.
        if (bound || (bridge != nullptr && bridge->workbook().bound() &&
                      bridge->workbook().get_boolean(298))) {
            registry_.unregister_all(services.host_major_version);
        }
        ends_host = bound;
        if (services.close_down) {
            services.close_down();
        }
    } catch (...) {
        // The host is unloading the module: nothing may escape, and what
        // close-down could not do stays undone; the host is ended.
        ends_host = true;
    }
    if (ends_host && end_host) {
        try {
            end_host();
        } catch (...) {
        }
    }
    return 0;
}

XLOPER* EntryPoints::empty_record_a() {
    return &empty_a_;
}

XLOPER* EntryPoints::empty_record_b() {
    return &empty_b_;
}

int32_t EntryPoints::undo_last_change() {
    try {
        FlagScope scope(undo_in_progress_, true);
        std::optional<UndoEntry> entry = undo_.pop();
        if (!entry) {
            return 0;
        }
        if (option(option_bit::kInputIntoModel) && entry->tag >= 0 && services.root != nullptr) {
            Cell& cell = services.root->workbook.get_or_create_cell(entry->address);
            to_cell_value(entry->previous, cell.value);
            changed_cells.push_back(&cell);
            post_command(deferred_command::kApplyUndoValue, 1);
        } else if (ExcelBridge* bridge = services.bridge) {
            const uint16_t sheet = entry->address.sheet == 0xFFFF ? 0xFFFE : entry->address.sheet;
            const AutomationObject worksheet = bridge->sheet_object(sheet);
            if (worksheet.bound()) {
                Variant address[2] = {Variant::string(cell_a1_text(entry->address)),
                                      Variant::missing()};
                const AutomationObject range = worksheet.get_object(197, address);
                range.put(range.id_of(u"Value"), entry->previous);
            }
        }
        if (!undo_.empty()) {
            post_command(deferred_command::kArmUndo, 0);
        }
    } catch (...) {
    }
    return 0;
}

int32_t EntryPoints::note_data_entry() {
    data_entry = true;
    return 0;
}

XLOPER* EntryPoints::refresh_menu(const XLOPER*) {
    try {
        if (option(option_bit::kWorkbookRules) && services.refresh_menu) {
            services.refresh_menu();
        }
    } catch (...) {
    }
    return &empty_c_;
}

void EntryPoints::query_answer(std::u16string_view key, XLOPER& result) {
    const std::vector<std::u16string> keys = query_keys();
    if (equals_ignoring_case(key, keys[0])) {
        set_number(result, services.launcher_number);
    } else if (equals_ignoring_case(key, keys[1])) {
        set_answer_text(result, services.short_executable_path);
    } else if (equals_ignoring_case(key, keys[2])) {
        set_answer_text(result, services.application_name);
    } else if (equals_ignoring_case(key, keys[3])) {
        set_answer_text(result, version_text(services.packed_version));
    } else if (equals_ignoring_case(key, keys[4])) {
        set_answer_text(result, services.command_line);
    } else {
        set_integer(result, entry_status::kNotRecognised);
    }
}

XLOPER* EntryPoints::command(int32_t code, const XLOPER* argument) {
    // The host has handed back what the previous answer owned.
    release_record(result_e_);
    set_integer(result_e_, 0);
    try {
        const XLOPER empty = nil_record();
        const XLOPER& arg = argument != nullptr ? *argument : empty;
        const bool text = type_of(arg) == xltype::kText;
        switch (code) {
            case 1:
            case 6:
                if (!option(option_bit::kDataExchange) || !services.export_data) {
                    set_integer(result_e_, entry_status::kNotRecognised);
                } else if (!services.export_data(code == 6, record_text(arg))) {
                    set_integer(result_e_, entry_status::kFailed);
                }
                break;
            case 2:
                if (!option(option_bit::kDataExchange) || !services.import_data) {
                    set_integer(result_e_, entry_status::kNotRecognised);
                } else {
                    services.import_data(record_text(arg));
                }
                break;
            case 3:
                if (!text) {
                    set_integer(result_e_, entry_status::kWrongArgument);
                } else {
                    query_answer(record_text(arg), result_e_);
                }
                break;
            case 4:
                post_command(deferred_command::kSaveIntoExecutable, 0);
                break;
            case 7:
                if (option(option_bit::kSavesData) && services.save_as_executable) {
                    services.save_as_executable(text ? record_text(arg) : std::u16string());
                }
                break;
            case 8:
                macro_run_in_progress = truthy(arg);
                break;
            case 9:
                post_command(deferred_command::kShowAbout, 0);
                break;
            case 10:
                set_form_icon(arg);
                break;
            case 11:
                mark_changed(arg);
                break;
            default:
                set_integer(result_e_, entry_status::kNotRecognised);
                break;
        }
    } catch (...) {
    }
    return &result_e_;
}

void EntryPoints::set_form_icon(const XLOPER& argument) {
    if (type_of(argument) != xltype::kNumber) {
        return;
    }
    // The number must name a live object: anything else is ignored rather
    // than taken for an interface.
    const double n = argument.value.number;
    if (!(n > 0 && n < 18446744073709551616.0)) {
        return;
    }
    const platform::ObjectRef form = platform::automation().from_address(static_cast<uintptr_t>(n));
    if (!form.bound()) {
        return;
    }
    const std::u16string caption = AutomationObject(form).get_text(-518);
    platform::WindowSystem& windows = platform::windows();
    const platform::IconHandle large = windows.first_icon(services.executable_path, true);
    const platform::IconHandle small = windows.first_icon(services.executable_path, false);
    for (platform::WindowHandle w : windows.top_level_windows()) {
        if (windows.window_text(w) == caption) {
            windows.send({w, platform::window_message::kSetIcon,
                          platform::window_message::kLargeIcon, static_cast<intptr_t>(large)});
            windows.send({w, platform::window_message::kSetIcon,
                          platform::window_message::kSmallIcon, static_cast<intptr_t>(small)});
            return;
        }
    }
}

void EntryPoints::mark_changed(const XLOPER& argument) {
    ModelRoot* root = services.root;
    if (root == nullptr) {
        return;
    }
    std::u16string sheet;
    std::u16string address;
    if (type_of(argument) == xltype::kText) {
        SplitReference split = split_reference_text(record_text(argument));
        sheet = std::move(split.sheet);
        address = std::move(split.address);
    } else if (!reference_texts(argument, sheet, address)) {
        return;
    }
    uint16_t index = sheet.empty() ? kUnknownSheet : root->sheet_index_of(sheet);
    if (index == kUnknownSheet && services.bridge != nullptr) {
        const AutomationObject active = services.bridge->application().get_object(307);
        index = root->sheet_index_of(active.get_text(110));
    }
    const ParsedRange range = parse_range_text(address, index, root->grid);
    if (index == kUnknownSheet || !range.ok()) {
        return;
    }
    for (uint32_t row = range.first.row(); row <= range.last.row(); ++row) {
        for (uint32_t column = range.first.column(); column <= range.last.column(); ++column) {
            if (Cell* cell = root->workbook.find_cell(CellAddress::make(row, column, index))) {
                changed_cells.push_back(cell);
            }
        }
    }
}

XLOPER12* EntryPoints::query(int32_t code, const XLOPER12* key) {
    release_record(result_f_);
    set_integer(result_f_, entry_status::kNotRecognised);
    try {
        if (code != 3) {
            return &result_f_;
        }
        if (key == nullptr || type_of(*key) != xltype::kText) {
            set_integer(result_f_, entry_status::kWrongArgument);
            return &result_f_;
        }
        const std::u16string text = record_text(*key);
        const std::vector<std::u16string> keys = query_keys();
        if (equals_ignoring_case(text, keys[4])) {
            set_answer_text(result_f_, services.command_line);
        } else if (equals_ignoring_case(text, keys[1])) {
            set_answer_text(result_f_, services.executable_path);
        }
    } catch (...) {
    }
    return &result_f_;
}

int32_t EntryPoints::relay(int32_t message, uintptr_t first, intptr_t second) {
    try {
        if (message == service_message::kTableGrown) {
            grow_table(first);
            return 0;
        }
        const platform::WindowMessage m{services.main_window, static_cast<uint32_t>(message), first,
                                        second};
        // The relayed message carries a text of the caller's: it is sent,
        // not posted, so that the text is read before the caller frees it.
        return static_cast<int32_t>(platform::windows().send(m));
    } catch (...) {
        return 0;
    }
}

void EntryPoints::grow_table(uintptr_t object_address) {
    ModelRoot* root = services.root;
    if (root == nullptr || object_address == 0) {
        return;
    }
    // The caller hands the table's object over by its address: one that
    // names no live object is ignored rather than taken for an interface.
    const platform::ObjectRef object = platform::automation().from_address(object_address);
    if (!object.bound()) {
        return;
    }
    constexpr platform::DispatchId kTableRange = 700;
    const AutomationObject range = AutomationObject(object).get_object(kTableRange);
    if (!range.bound()) {
        return;
    }
    Variant absolute[2] = {Variant::boolean(true), Variant::boolean(true)};
    const std::u16string address = range.get_text(member::kAddress, absolute);
    const AutomationObject sheet = range.get_object(member::kWorksheet);
    const int32_t index = sheet.get_integer(sheet.id_of(member::kIndexName)) - 1;
    if (index < 0 || index >= kUnknownSheet) {
        return;
    }
    const ParsedRange parsed = parse_range_text(address, static_cast<uint16_t>(index), root->grid);
    const RangeRef rectangle = normalize_range(RangeRef{parsed.first, parsed.last});
    if (parsed.ok() && rectangle.is_valid()) {
        enlarge_range_label(*root, rectangle);
    }
}

int32_t EntryPoints::full_recalculation() {
    try {
        post_command(deferred_command::kFullRecalculation, 1);
    } catch (...) {
    }
    return 0;
}

int32_t EntryPoints::clear_list() {
    changed_cells.clear();
    return 1;
}

const std::vector<CellValue>* EntryPoints::argument_cache(const Cell& cell) const {
    const auto it = argument_caches_.find(&cell);
    return it == argument_caches_.end() ? nullptr : &it->second;
}

XLOPER12* EntryPoints::proxy(bool is_volatile, const XLOPER12* code,
                             std::span<const XLOPER12* const> arguments) {
    XLOPER12& result = proxy_result_[is_volatile ? 1 : 0];
    try {
        ExcelBridge* bridge = services.bridge;
        ModelRoot* root = services.root;
        const std::optional<FormulaCode> decoded =
            code != nullptr ? decode_formula_code(*code) : std::nullopt;
        XLOPER12 caller = nil_record12();
        if (calling_cell(caller) != platform::xlreturn::kSuccess) {
            return &result;  // not called from a cell
        }
        if (bridge == nullptr || root == nullptr) {
            release_callback_result(caller);
            return &result;
        }
        RecordContext context{*root, *bridge};
        CellAddress address = CellAddress::null();
        if (type_of(caller) == xltype::kSingleReference) {
            // The caller's sheet must be one of the compiled workbook's: a
            // proxy typed into another workbook binds nothing here.
            context.current_sheet = bridge->sheet_index(sheet_name_of(caller));
            const auto& area = caller.value.single.area;
            if (context.current_sheet != kUnknownSheet) {
                address = CellAddress::make(static_cast<uint32_t>(area.first_row),
                                            static_cast<uint32_t>(area.first_column),
                                            context.current_sheet);
            }
        }
        release_callback_result(caller);
        CellValue value;
        if (!decoded) {
            value.set_error(ErrorCode::Value);
        } else if (address.is_null()) {
            value.set_error(ErrorCode::Ref);
        } else {
            Workbook& workbook = root->workbook;
            Cell& cell = workbook.get_or_create_cell(address);
            const FormulaBinding* binding = cell.binding();
            // Only the cell's own compiled formula: a code typed by hand
            // that names another (or none) is refused.
            const FormulaCode formula = decoded.value_or(FormulaCode{});
            if (workbook.template_root(formula.formula_id) == nullptr ||
                (binding != nullptr && binding->formula_index != formula.formula_id)) {
                value.set_error(ErrorCode::Ref);
            } else {
                ScopedCurrentCell current(&cell);
                cell.set(kSilent);
                if (binding == nullptr) {
                    workbook.bind_formula(cell, formula.formula_id);
                }
                std::vector<CellValue> converted;
                const size_t n =
                    std::min(arguments.size(), static_cast<size_t>(formula.argument_count));
                for (size_t i = 0; i < n; ++i) {
                    if (arguments[i] != nullptr) {
                        append_argument(*arguments[i], context, converted);
                    }
                }
                if (!converted.empty()) {
                    argument_caches_[&cell] = std::move(converted);
                }
                Evaluator::of(workbook).compute_cell_formula(cell, value);
            }
        }
        value_to_record(value, context, result);
    } catch (...) {
    }
    return &result;
}

}  // namespace vornix

namespace vornix {

namespace {

/// 'text' with every apostrophe inside doubled, as the host reads quoted names.
std::u16string quoted(std::u16string_view text) {
    std::u16string out = u"'";
    for (char16_t c : text) {
        out += c;
        if (c == u'\'') {
            out += u'\'';
        }
    }
    return out + u"'";
}

bool same_value(const CellValue& a, const CellValue& b) {
    if (a.is_text() || b.is_text()) {
        return a.is_text() && b.is_text() && a.text_value() == b.text_value();
    }
    if (a.kind() != b.kind() && !(a.is_numeric() && b.is_numeric())) {
        return false;
    }
    if (a.is_numeric()) {
        return a.number_value() == b.number_value();
    }
    if (a.is_error()) {
        return a.error_value() == b.error_value();
    }
    if (a.kind() == ValueKind::Boolean) {
        return a.boolean_value() == b.boolean_value();
    }
    return a.is_empty();
}

/// Application.Run of a macro with its 30 optional arguments left out.
void run_macro(const AutomationObject& application, const std::u16string& macro) {
    std::vector<Variant> arguments(31, Variant::missing());
    arguments[0] = Variant::string(macro);
    application.get(259, arguments);
}

}  // namespace

int32_t EntryPoints::run_companion_main() {
    try {
        ExcelBridge* bridge = services.bridge;
        if (bridge == nullptr) {
            return 0;
        }
        if (companion_path_.empty()) {
            const std::u16string name = ScrambledText("VORNIXHELPER.XLAM").decode();
            bridge->application().get_object(549).for_each_indexed(
                [&](const AutomationObject& add_in) {
                    if (equals_ignoring_case(add_in.get_text(110), name)) {
                        companion_path_ = add_in.get_text(289);
                        return false;
                    }
                    return true;
                });
        }
        if (!companion_path_.empty()) {
            run_macro(bridge->application(), quoted(companion_path_) + u"!Main");
        }
    } catch (...) {
    }
    return 0;
}

int32_t EntryPoints::run_closing_macros() {
    try {
        ExcelBridge* bridge = services.bridge;
        if (bridge == nullptr) {
            return 0;
        }
        if (!services.closing_macros[0].empty()) {
            FlagScope scope(closing, true);
            run_macro(bridge->application(), services.closing_macros[0]);
        }
        if (!services.closing_macros[1].empty()) {
            run_macro(bridge->application(), services.closing_macros[1]);
        }
    } catch (...) {
    }
    return 0;
}

bool EntryPoints::record_range(const XLOPER& record, RangeRef& range) const {
    ModelRoot* root = services.root;
    if (root == nullptr) {
        return false;
    }
    std::u16string sheet;
    std::u16string address;
    if (type_of(record) == xltype::kText) {
        SplitReference split = split_reference_text(record_text(record));
        sheet = std::move(split.sheet);
        address = std::move(split.address);
    } else if (!reference_texts(record, sheet, address)) {
        return false;
    }
    const uint16_t index = root->sheet_index_of(sheet);
    const ParsedRange parsed = parse_range_text(address, index, root->grid);
    if (index == kUnknownSheet || !parsed.ok()) {
        return false;
    }
    range = RangeRef{parsed.first, parsed.last};
    return true;
}

XLOPER* EntryPoints::cells_changed(const XLOPER* argument) {
    try {
        ModelRoot* root = services.root;
        ExcelBridge* bridge = services.bridge;
        RangeRef range;
        if (root == nullptr || bridge == nullptr || argument == nullptr ||
            !record_range(*argument, range)) {
            return &result_d_;
        }
        const uint16_t sheet = range.first.sheet;
        for (uint32_t row = range.first.row(); row <= range.last.row(); ++row) {
            for (uint32_t column = range.first.column(); column <= range.last.column(); ++column) {
                const CellAddress address = CellAddress::make(row, column, sheet);
                Cell& cell = root->workbook.get_or_create_cell(address);
                CellValue now;
                bridge->read_host_cell(address, now);
                if (cell.has(kInput) || cell.value.is_empty() || !same_value(cell.value, now)) {
                    cell.value = now;
                    if (argument_cache(cell) != nullptr && option(option_bit::kInputIntoModel)) {
                        cell.set(kDirty);
                    }
                    changed_cells.push_back(&cell);
                }
            }
        }
        if (!undo_.empty() && !undo_armed) {
            platform::windows().send(
                {services.main_window, service_message::kCommand, deferred_command::kArmUndo, 0});
        }
    } catch (...) {
    }
    return &result_d_;
}

int32_t EntryPoints::repoint_control(const XLOPER* sheet, const XLOPER* control,
                                     const XLOPER* address) {
    try {
        ModelRoot* root = services.root;
        if (root == nullptr || control == nullptr || type_of(*control) != xltype::kText) {
            return entry_status::kWrongArgument;
        }
        uint16_t index = kUnknownSheet;
        if (sheet != nullptr && type_of(*sheet) == xltype::kText) {
            index = root->sheet_index_of(record_text(*sheet));
        }
        const CellAnnotation* found = root->find_annotation(index, record_text(*control));
        if (found == nullptr) {
            return entry_status::kWrongArgument;
        }
        if (address == nullptr || type_of(*address) != xltype::kText) {
            return entry_status::kInvalidAddress;
        }
        const ParsedCell parsed = parse_cell_text(record_text(*address), index, root->grid);
        if (parsed.address.is_null()) {
            return entry_status::kInvalidAddress;
        }
        // The table is the model's own (not const): only the link moves.
        const_cast<CellAnnotation*>(found)->address = parsed.address;
        return 0;
    } catch (...) {
        return entry_status::kFailed;
    }
}

int32_t EntryPoints::refresh_control_links(const XLOPER* sheet) {
    try {
        ExcelBridge* bridge = services.bridge;
        if (services.root == nullptr || bridge == nullptr) {
            return 0;
        }
        if (sheet == nullptr || type_of(*sheet) != xltype::kText) {
            return entry_status::kSheetNotFound;
        }
        const std::u16string name = record_text(*sheet);
        if (name.empty()) {
            return entry_status::kSheetNotFound;
        }
        Variant key[1] = {Variant::string(name)};
        const AutomationObject worksheet = bridge->workbook().get_object(494).get_object(170, key);
        if (!worksheet.bound()) {
            return entry_status::kSheetNotFound;
        }
        bridge->refresh_control_links_of(worksheet);
        return 0;
    } catch (...) {
        return entry_status::kSheetNotFound;
    }
}

int32_t EntryPoints::copy_formulas(const XLOPER* source, const XLOPER* destination,
                                   const XLOPER* move) {
    try {
        ModelRoot* root = services.root;
        RangeRef from;
        RangeRef to;
        if (root == nullptr || source == nullptr || destination == nullptr ||
            !record_range(*source, from) || !record_range(*destination, to)) {
            return 0;
        }
        const bool moving = move != nullptr && truthy(*move);
        // The cells that took or gave up a formula are changes like any
        // other: the next pass carries them on to what reads them.
        for (Cell* cell : vornix::copy_formulas(*root, from, to.first, moving)) {
            changed_cells.push_back(cell);
        }
    } catch (...) {
    }
    return 0;
}

bool EntryPoints::stored_text(int32_t id, bool any_value, std::u16string& text) const {
    const CellValue* value = services.root != nullptr && id >= 0
                                 ? services.root->pool_value(static_cast<size_t>(id))
                                 : nullptr;
    if (value == nullptr) {
        return false;
    }
    if (value->is_text()) {
        text = TextString(value->text_value());
        return true;
    }
    if (!any_value) {
        return false;
    }
    if (value->is_error()) {
        text = TextString(error_name(value->error_value()));
        return true;
    }
    return false;
}

platform::Variant EntryPoints::stored_value(int32_t id) const {
    std::u16string text;
    if (stored_text(id, true, text)) {
        return platform::Variant::string(std::move(text));
    }
    const CellValue* value = services.root != nullptr && id >= 0
                                 ? services.root->pool_value(static_cast<size_t>(id))
                                 : nullptr;
    return value == nullptr ? platform::Variant() : to_variant(*value);
}

}  // namespace vornix
