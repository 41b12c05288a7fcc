#include "bridge/excel_bridge.h"

#include "bridge/excel_application.h"
#include "bridge/host_rows.h"
#include "bridge/member_catalog.h"
#include "bridge/variant_conversion.h"
#include "engine/formula/evaluator.h"
#include "engine/model/reference_text.h"
#include "engine/values/conversions.h"
#include "platform/platform.h"

namespace vornix {

namespace {

/// Arguments a host function called by name takes; Run's 30 less the name
/// the runtime's user-function call reserves.
constexpr size_t kNamedCallArguments = 29;
/// Arguments of a built-in called through the worksheet-function object.
constexpr size_t kWorksheetFunctionArguments = 30;
/// Longest full path a file hyperlink gets.
constexpr size_t kMaxHyperlinkPath = 1024;
/// The user-interface language of the language settings.
constexpr int32_t kLanguageOfUserInterface = 2;

std::vector<Variant> one(Variant v) {
    std::vector<Variant> args;
    args.push_back(std::move(v));
    return args;
}

/// "A1" or "A1:C3" of a range on its sheet.
TextString address_text(const RangeRef& range) {
    TextString text = cell_a1_text(range.first);
    if (!range.last.is_null() && !range.first.same_cell(range.last)) {
        text += u':';
        text += cell_a1_text(range.last);
    }
    return text;
}

/// A range of a host address text ("$A$1:$B$2") on a sheet; null corners
/// when the text is not one area.
RangeRef parse_host_address(const TextString& text, uint16_t sheet, const GridLimits& grid) {
    TextString plain;
    for (char16_t c : text) {
        if (c != u'$') {
            plain.push_back(c);
        }
    }
    const ParsedRange parsed = parse_range_text(plain, sheet, grid);
    return RangeRef{parsed.first, parsed.last};
}

/// Makes calls that need an object: false when it is unbound or a call
/// fails, true when all went through.
template <typename Calls>
bool attempt(const AutomationObject& needed, Calls&& calls) {
    if (!needed.bound()) {
        return false;
    }
    try {
        calls();
        return true;
    } catch (const AutomationError&) {
        return false;
    }
}

/// Visits the items of a collection of the workbook; an automation error
/// of one item does not stop the others, one of the collection ends the walk.
void each_item(const AutomationObject& workbook, DispatchId collection,
               const std::function<void(const AutomationObject&)>& visit) {
    try {
        workbook.get_object(collection).for_each_indexed([&](const AutomationObject& item) {
            try {
                visit(item);
            } catch (const AutomationError&) {
                // The other items still get theirs.
            }
            return true;
        });
    } catch (const AutomationError&) {
        // Nothing to visit.
    }
}

}  // namespace

ExcelBridge::ExcelBridge(ModelRoot& root, AutomationObject application, AutomationObject workbook)
    : root_(root),
      application_(std::move(application)),
      workbook_(std::move(workbook)),
      dde_(platform::system().dde()) {}

ExcelBridge::~ExcelBridge() = default;

DispatchId ExcelBridge::index_id(const AutomationObject& sheet) {
    if (!index_id_) {
        index_id_ = sheet.id_of(member::kIndexName);
    }
    return *index_id_;
}

// ---------------------------------------------------------------------------
// 1, 2: sheets and host information

bool ExcelBridge::refresh_sheet_list() {
    sheets_.clear();
    sheet_indexes_.clear();
    if (!workbook_.bound()) {
        return false;
    }
    try {
        workbook_name_ = workbook_.get_text(member::kName);
        workbook_.get_object(member::kWorksheets)
            .for_each_indexed([&](const AutomationObject& sheet) {
                const int32_t index = sheet.get_integer(index_id(sheet)) - 1;
                if (index < 0 || index >= 0xFFFF) {
                    return true;
                }
                sheet_indexes_[to_upper(sheet.get_text(member::kName))] =
                    static_cast<uint16_t>(index);
                if (sheets_.size() <= static_cast<size_t>(index)) {
                    sheets_.resize(static_cast<size_t>(index) + 1);
                }
                sheets_[static_cast<size_t>(index)] = sheet;
                return true;
            });
    } catch (const AutomationError&) {
        // A half-read list would send writes to the wrong sheets.
        sheets_.clear();
        sheet_indexes_.clear();
        return false;
    }
    return !sheets_.empty();
}

void ExcelBridge::host_information(TextView what, CellValue& result) {
    if (!equals_case_insensitive(what, u"ver") || !application_.bound()) {
        return;
    }
    try {
        result.set_numeric(application_.get_number(member::kVersion));
    } catch (const AutomationError&) {
        // The result stays as it was.
    }
}

AutomationObject ExcelBridge::sheet_object(uint16_t index) {
    if (sheets_.empty()) {
        refresh_sheet_list();
    }
    return index < sheets_.size() ? sheets_[index] : AutomationObject();
}

RowShown ExcelBridge::row_visibility(uint16_t sheet, uint32_t row) {
    return host_rows_of(root_.workbook).row(sheet, sheet_object(sheet), row, root_.grid.last_row());
}

AutomationObject ExcelBridge::range_object(const RangeRef& range) {
    const AutomationObject sheet = sheet_object(range.first.lookup_sheet());
    if (!sheet.bound()) {
        return {};
    }
    Variant args[2] = {Variant::string(address_text(range)), Variant::missing()};
    return sheet.get_object(member::kRange, args);
}

uint16_t ExcelBridge::sheet_index(std::u16string_view qualified_name) {
    TextView sheet = qualified_name;
    const size_t close = qualified_name.rfind(u']');
    if (close != std::u16string_view::npos) {
        sheet = qualified_name.substr(close + 1);
        const size_t open = qualified_name.rfind(u'[', close);
        const TextView book = open == std::u16string_view::npos
                                  ? TextView()
                                  : qualified_name.substr(open + 1, close - open - 1);
        if (sheets_.empty()) {
            refresh_sheet_list();
        }
        // A sheet of another workbook is no sheet of the model, even when
        // its name is the same.
        if (!book.empty() && !workbook_name_.empty() &&
            !equals_case_insensitive(book, workbook_name_)) {
            return kUnknownSheet;
        }
    }
    const TextString key = to_upper(sheet);
    auto it = sheet_indexes_.find(key);
    if (it == sheet_indexes_.end()) {
        refresh_sheet_list();  // a sheet added or renamed since the list was read
        it = sheet_indexes_.find(key);
    }
    return it == sheet_indexes_.end() ? kUnknownSheet : it->second;
}

// ---------------------------------------------------------------------------
// 3: reporting a changed cell

AutomationObject ExcelBridge::add_hyperlink(const AutomationObject& links,
                                            const AutomationObject& range) {
    std::vector<Variant> args;
    args.push_back(Variant::object(range.ref()));
    args.push_back(Variant::string(u""));
    args.resize(5, Variant::missing());
    const Variant added = links.call(member::kAdd, args);
    if (!added.is_object()) {
        throw AutomationError(platform::kTypeMismatch, member::kAdd, {});
    }
    return AutomationObject(added.object_value());
}

void ExcelBridge::synchronise_hyperlink(Cell& cell, const AutomationObject& range) {
    if (cell.has(kAlwaysReport)) {
        // The formula produced a hyperlink: the host cell gets it.
        const AutomationObject links = range.get_object(member::kHyperlinks);
        AutomationObject link;
        if (links.get_integer(member::kCount) > 0) {
            std::vector<Variant> first = one(Variant::i4(1));
            link = links.get_object(member::kItem, first);
        } else {
            link = add_hyperlink(links, range);
        }
        std::unique_ptr<HyperlinkInfo>& info = cell.extras_or_create().hyperlink;
        if (!info) {
            info = std::make_unique<HyperlinkInfo>();
        }
        TextString address;
        switch (info->kind) {
            case HyperlinkInfo::kLocation:
                if (!info->location.empty()) {
                    link.put(member::kSubAddress, Variant::string(info->location));
                }
                break;
            case HyperlinkInfo::kOther:
                address = platform::files().full_path(info->address, executable_folder_);
                if (address.size() > kMaxHyperlinkPath) {
                    address.resize(kMaxHyperlinkPath);
                }
                break;
            default:
                address = info->address;
                break;
        }
        link.put(member::kAddress, Variant::string(address));
        const TextString shown = to_text(cell.value.scalar());
        if (links.get_integer(member::kCount) > 0 && !shown.empty()) {
            link.put(member::kTextToDisplay, Variant::string(shown));
        }
        cell.clear(kAlwaysReport);
        info->kind = kHyperlinkSynchronised;
        return;
    }
    HyperlinkInfo* info = cell.hyperlink();
    if (info == nullptr) {
        return;
    }
    if (info->kind == kHyperlinkSynchronised) {
        // This evaluation produced no hyperlink: the host cell loses its
        // hyperlinks but keeps its look, which deleting them resets.
        const AutomationObject links = range.get_object(member::kHyperlinks);
        const int32_t count = links.get_integer(member::kCount);
        if (count <= 0) {
            return;
        }
        const AutomationObject font = range.get_object(member::kFont);
        const AutomationObject interior = range.get_object(member::kInterior);
        const Variant font_colour = font.get(member::kColor);
        const Variant fill_colour = interior.get(member::kColor);
        for (int32_t i = count; i >= 1; --i) {
            try {
                std::vector<Variant> item = one(Variant::i4(i));
                links.get_object(member::kItem, item).call(member::kDelete);
            } catch (const AutomationError&) {
                // One hyperlink that will not go does not stop the others.
            }
        }
        font.put(member::kColor, font_colour);
        interior.put(member::kColor, fill_colour);
    } else if (info->kind == HyperlinkInfo::kLocation) {
        const AutomationObject links = range.get_object(member::kHyperlinks);
        if (links.get_integer(member::kCount) > 0) {
            return;
        }
        const AutomationObject link = add_hyperlink(links, range);
        link.put(member::kTextToDisplay, Variant::string(to_text(cell.value.scalar())));
        if (!info->location.empty()) {
            link.put(member::kSubAddress, Variant::string(info->location));
        }
    }
}

int ExcelBridge::report_changed_cell(Cell& cell) {
    if (cell.has(kSilent) || !workbook_.bound()) {
        return 0;  // a proxy's cell gets its value as the proxy's result
    }
    AutomationObject range;
    try {
        range = range_object(RangeRef::cell(cell.address));
    } catch (const AutomationError&) {
        return 0;
    }
    if (!range.bound()) {
        return 0;
    }
    try {
        synchronise_hyperlink(cell, range);
        const CellValue& value = cell.value.scalar();
        std::optional<bool> wrap;
        if (value.is_text() && value.text_value().find(u'\n') != TextView::npos) {
            wrap = range.get_boolean(member::kWrapText);
        }
        try {
            if (before_write) {
                before_write();
            }
        } catch (...) {
            // The write goes ahead.
        }
        range.put(member::kValue2, to_variant(value, true));
        try {
            if (after_write) {
                after_write();
            }
        } catch (...) {
            // The value is written.
        }
        // The host switches wrapping on by itself for a text with a line feed.
        if (wrap && range.get_boolean(member::kWrapText) != *wrap) {
            range.put(member::kWrapText, Variant::boolean(*wrap));
        }
        return 1;
    } catch (const AutomationError&) {
        return -1;
    }
}

// ---------------------------------------------------------------------------
// 4 to 6: host cells

int ExcelBridge::read_host_cell(const CellAddress& address, CellValue& result) {
    AutomationObject range;
    try {
        range = range_object(RangeRef::cell(address));
    } catch (const AutomationError&) {
        return 0;
    }
    if (!range.bound()) {
        return 0;
    }
    try {
        to_cell_value(range.get(member::kValue2), result);
        return 1;
    } catch (const AutomationError&) {
        return -1;
    }
}

void ExcelBridge::set_colour(const CellAddress& address, DispatchId part, uint32_t colour) {
    try {
        const AutomationObject range = range_object(RangeRef::cell(address));
        if (range.bound()) {
            range.get_object(part).put(member::kColor, Variant::i4(static_cast<int32_t>(colour)));
        }
    } catch (const AutomationError&) {
        // The colour stays as it was.
    }
}

void ExcelBridge::set_fill_colour(const CellAddress& address, uint32_t colour) {
    set_colour(address, member::kInterior, colour);
}

void ExcelBridge::set_font_colour(const CellAddress& address, uint32_t colour) {
    set_colour(address, member::kFont, colour);
}

// ---------------------------------------------------------------------------
// 7, 8, 11, 12, 13: host functions

Variant ExcelBridge::automation_argument(const CellValue& value, ArgumentStyle style) {
    switch (value.kind()) {
        case ValueKind::Empty:
            return style == ArgumentStyle::WorksheetFunction ? Variant::missing() : Variant();
        case ValueKind::Integer:
        case ValueKind::Number:
            return Variant::r8(value.number_value());
        case ValueKind::ShortText:
        case ValueKind::Text:
            return Variant::string(TextString(value.text_value()));
        case ValueKind::Reference: {
            const AutomationObject range = range_object(normalize_range(value.range_value()));
            return range.bound() ? Variant::object(range.ref()) : Variant::missing();
        }
        case ValueKind::ReferenceList:
        case ValueKind::Array: {
            if (value.is_array() && style == ArgumentStyle::Run) {
                return to_variant(value);
            }
            const uint32_t rows = value.rows();
            const uint32_t columns = value.columns();
            Variant out = Variant::array(rows, columns, rows == 1 ? 1 : 2);
            for (uint32_t r = 0; r < rows; ++r) {
                for (uint32_t c = 0; c < columns; ++c) {
                    const CellValue* element = value.element(c, r);
                    if (element != nullptr && !element->has_elements()) {
                        out.element(r, c) =
                            element->is_empty() ? Variant() : automation_argument(*element, style);
                    }
                }
            }
            return out;
        }
        default:
            return to_variant(value);
    }
}

bool ExcelBridge::call_function_by_name(TextView name, ArgList args, CellValue& result) {
    return attempt(application_, [&] {
        std::vector<Variant> passed;
        for (size_t i = 0; i < args.size() && i < kNamedCallArguments; ++i) {
            passed.push_back(automation_argument(*args[i], ArgumentStyle::Run));
        }
        to_cell_value(run_macro(application_, name, passed), result);
    });
}

bool ExcelBridge::call_function_by_name_nodes(TextView name, std::span<const Node* const> args,
                                              CellValue& result) {
    return attempt(application_, [&] {
        Evaluator& evaluator = Evaluator::of(root_.workbook);
        std::vector<Variant> passed;
        for (size_t i = 0; i < args.size() && i < kNamedCallArguments; ++i) {
            if (args[i] == nullptr) {
                passed.push_back(Variant::missing());
                continue;
            }
            // A reference node is passed as its range; the value is copied
            // before the next node may reuse its slot.
            const CellValue* value = evaluator.evaluate_node(*args[i], EvaluationMode::Reference);
            const CellValue copy = value != nullptr ? *value : CellValue();
            passed.push_back(automation_argument(copy, ArgumentStyle::Run));
        }
        to_cell_value(run_macro(application_, name, passed), result);
    });
}

bool ExcelBridge::evaluate_formula_text(TextView text, bool english, CellValue& result) {
    return attempt(application_, [&] {
        Variant answer = evaluate(application_, text, english);
        if (answer.is_object() && answer.object_value().bound()) {
            // A range: its values.
            answer = AutomationObject(answer.object_value()).get(member::kValue2);
        }
        to_cell_value(answer, result);
    });
}

bool ExcelBridge::call_builtin(int number, ArgList args, CellValue& result) {
    if (!application_.bound()) {
        return false;
    }
    if (sheets_.empty()) {
        refresh_sheet_list();
    }
    try {
        if (!worksheet_function_.bound()) {
            worksheet_function_ = application_.get_object(member::kWorksheetFunction);
        }
    } catch (const AutomationError&) {
        return false;
    }
    try {
        std::vector<Variant> passed;
        for (size_t i = 0; i < args.size() && i < kWorksheetFunctionArguments; ++i) {
            passed.push_back(automation_argument(*args[i], ArgumentStyle::WorksheetFunction));
        }
        to_cell_value(worksheet_function_.call(member::worksheet_function(number), passed), result);
    } catch (const AutomationError&) {
        // The host refused the call (its functions raise their error values).
        result.set_error(ErrorCode::Value);
    }
    return true;
}

bool ExcelBridge::call_builtin_c_api(const Cell* current, int number, ArgList args,
                                     CellValue& result) {
    RecordContext context{root_, *this,
                          current != nullptr ? current->address.sheet : kUnknownSheet};
    return call_builtin_through_callback(number, args, context, result);
}

// ---------------------------------------------------------------------------
// 9, 10: cells the host computes

bool ExcelBridge::visit_host_precedents(const CellAddress& address,
                                        const std::function<void(const RangeRef&)>& visit) {
    try {
        const AutomationObject range = range_object(RangeRef::cell(address));
        if (!range.bound()) {
            return false;
        }
        const AutomationObject precedents = range.get_object(member::kDirectPrecedents);
        std::vector<RangeRef> found;
        precedents.get_object(member::kAreas).for_each_indexed([&](const AutomationObject& area) {
            Variant absolute[2] = {Variant::boolean(true), Variant::boolean(true)};
            const RangeRef r = parse_host_address(area.get_text(member::kAddress, absolute),
                                                  address.sheet, root_.grid);
            if (r.is_valid()) {
                found.push_back(r);
            }
            return true;
        });
        for (const RangeRef& r : found) {
            visit(r);
        }
        return true;
    } catch (const AutomationError&) {
        return false;  // no precedents the host knows of (or no answer)
    }
}

int ExcelBridge::recalculate_host_cell(const CellAddress& address, CellValue& result) {
    AutomationObject range;
    try {
        range = range_object(RangeRef::cell(address));
    } catch (const AutomationError&) {
        return 0;
    }
    if (!range.bound()) {
        return 0;
    }
    // A failing Calculate is raised to the engine, which then reads the cell
    // as it is (operation 4).
    if (!calculate_id_) {
        calculate_id_ = range.id_of(member::kCalculateName);
    }
    range.call(*calculate_id_);
    try {
        to_cell_value(range.get(member::kValue2), result);
        return 1;
    } catch (const AutomationError&) {
        return -1;
    }
}

// ---------------------------------------------------------------------------
// 14 to 18: language, other workbooks

int ExcelBridge::language() {
    if (!application_.bound()) {
        return 0;
    }
    try {
        const AutomationObject settings = application_.get_object(member::kLanguageSettings);
        std::vector<Variant> which = one(Variant::i4(kLanguageOfUserInterface));
        return settings.get_integer(member::kLanguageId, which) & 0xFF;
    } catch (const AutomationError&) {
        return 0;
    }
}

void ExcelBridge::open_external_workbooks() {
    platform::Files& files = platform::files();
    for (ExternalLink& link : root_.external_links) {
        const TextString& path = link.full_path;
        const std::optional<platform::FileAttributes> attributes = files.attributes(path);
        if (path.empty() || !attributes || attributes->directory) {
            continue;
        }
        if (external_.count(path) != 0) {
            link.state = ExternalLink::kThroughExecutable;
            continue;
        }
        try {
            const TextString key = files.long_path(files.short_path(path));
            AutomationObject book = find_running_object([&](const AutomationObject& candidate) {
                try {
                    return equals_case_insensitive(candidate.get_text(member::kFullName), key);
                } catch (const AutomationError&) {
                    return false;  // not a workbook, or gone
                }
            });
            if (!book.bound()) {
                if (!separate_tried_) {
                    separate_tried_ = true;
                    separate_instance_ = create_separate_instance(separate_status_);
                }
                if (!separate_instance_.bound()) {
                    // References to the external workbooks keep what the
                    // model stored.
                    return;
                }
                const AutomationObject books = separate_instance_.get_object(member::kWorkbooks);
                std::vector<Variant> file = one(Variant::string(path));
                const Variant opened = books.call(books.id_of(member::kOpenName), file);
                if (!opened.is_object()) {
                    continue;
                }
                book = AutomationObject(opened.object_value());
            }
            external_[path] = std::move(book);
            link.state = ExternalLink::kThroughExecutable;
        } catch (const AutomationError&) {
            // This workbook stays as the model stored it.
        }
    }
}

void ExcelBridge::linked_workbook_opened(TextView full_name, const AutomationObject& workbook) {
    external_[TextString(full_name)] = workbook;
}

void ExcelBridge::linked_workbook_closed(const AutomationObject& workbook) {
    std::erase_if(external_, [&](const auto& entry) { return entry.second.same(workbook); });
}

AutomationObject ExcelBridge::external_workbook(TextView path) {
    for (const auto& [opened, book] : external_) {
        if (equals_case_insensitive(opened, path)) {
            return book;
        }
        // Resolved links are read by their executable's path (the link's
        // path with the extension "exe").
        const size_t dot = opened.rfind(u'.');
        if (dot != TextString::npos &&
            equals_case_insensitive(opened.substr(0, dot) + u".exe", path)) {
            return book;
        }
    }
    return {};
}

bool ExcelBridge::read_external(TextView workbook_path, TextView reference, CellValue& result) {
    try {
        AutomationObject range;
        const SplitReference split = split_reference_text(reference);
        TextString sheet = split.sheet;
        TextString address = split.address;
        AutomationObject book;
        if (!workbook_path.empty()) {
            book = external_workbook(workbook_path);
        } else {
            // "'C:\dir\[Book.xlsx]Sheet1'!A1": the workbook in brackets.
            const size_t open = sheet.find(u'[');
            const size_t close = sheet.find(u']');
            if (open != TextString::npos && close != TextString::npos && close > open) {
                book = external_workbook(sheet.substr(0, open) +
                                         sheet.substr(open + 1, close - open - 1));
                if (book.bound()) {
                    sheet = sheet.substr(close + 1);
                }
            }
        }
        if (book.bound()) {
            const AutomationObject sheets = book.get_object(member::kWorksheets);
            std::vector<Variant> name = one(Variant::string(sheet));
            const AutomationObject ws = sheets.get_object(member::kItem, name);
            Variant args[2] = {Variant::string(address), Variant::missing()};
            range = ws.get_object(member::kRange, args);
        } else if (application_.bound() && workbook_path.empty()) {
            // A workbook open in the host itself.
            Variant args[2] = {Variant::string(TextString(reference)), Variant::missing()};
            range = application_.get_object(member::kRange, args);
        } else {
            return false;
        }
        if (range.get_integer(member::kCount) != 1) {
            return false;
        }
        to_cell_value(range.get(member::kValue2), result);
        return true;
    } catch (const AutomationError&) {
        return false;
    }
}

bool ExcelBridge::is_workbook_open(TextView path) {
    if (!application_.bound()) {
        return false;
    }
    try {
        bool open = false;
        application_.get_object(member::kWorkbooks)
            .for_each_indexed([&](const AutomationObject& book) {
                open = equals_case_insensitive(book.get_text(member::kFullName), path);
                return !open;
            });
        return open;
    } catch (const AutomationError&) {
        // Not known to be open.
    }
    return false;
}

bool ExcelBridge::open_workbook(TextView path) {
    return attempt(application_, [&] {
        const AutomationObject books = application_.get_object(member::kWorkbooks);
        std::vector<Variant> file = one(Variant::string(TextString(path)));
        books.call(books.id_of(member::kOpenName), file);
    });
}

// ---------------------------------------------------------------------------
// 19 to 22: DDE

int ExcelBridge::dde_open(TextView service, TextView topic) {
    if (!application_.bound()) {
        return -1;
    }
    int channel = -1;
    try {
        Variant args[2] = {Variant::string(TextString(service)),
                           Variant::string(TextString(topic))};
        channel = variant_to_integer(application_.call(member::kDdeInitiate, args));
    } catch (const AutomationError&) {
        return -1;
    }
    // The runtime's own client joins the same conversation, so that the
    // item's updates reach it.
    CellValue ignored;
    dde_.request(service, topic, TextView(), CellAddress::null(), ignored);
    return channel;
}

bool ExcelBridge::dde_close(int channel) {
    return attempt(application_, [&] {
        std::vector<Variant> args = one(Variant::i4(channel));
        application_.call(member::kDdeTerminate, args);
    });
}

bool ExcelBridge::dde_request_host(int channel, TextView item, CellValue& result) {
    return attempt(application_, [&] {
        Variant args[2] = {Variant::i4(channel), Variant::string(TextString(item))};
        to_cell_value(application_.call(member::kDdeRequest, args), result);
    });
}

bool ExcelBridge::dde_request_own(TextView service, TextView topic, TextView item,
                                  CellValue& result) {
    const Cell* current = Evaluator::current_cell();
    return dde_.request(service, topic, item,
                        current != nullptr ? current->address : CellAddress::null(), result);
}

// ---------------------------------------------------------------------------
// 23, 24, 30: after loading

void ExcelBridge::handle_shape(const AutomationObject& shape, uint16_t sheet_index,
                               const TextString& sheet_name) {
    const int32_t type = shape.get_integer(member::kType);
    if (type == 6) {
        // A group: its shapes are the controls.
        const AutomationObject items = shape.get_object(member::kGroupItems);
        items.for_each_item([&](const Variant& item) {
            if (item.is_object()) {
                handle_shape(AutomationObject(item.object_value()), sheet_index, sheet_name);
            }
            return true;
        });
        return;
    }
    const TextString name = shape.get_text(member::kName);
    const auto group = root_.annotations.groups.find(sheet_index);
    if (name.empty() || group == root_.annotations.groups.end()) {
        return;
    }
    const auto found = group->second.by_name.find(name);
    if (found == group->second.by_name.end()) {
        return;
    }
    CellAnnotation& annotation = found->second;
    TextString text;
    if (type == 8) {
        text = shape.get_object(member::kControlFormat).get_text(member::kLinkedCell);
    } else if (type == 12) {
        try {
            text = shape.get_object(member::kControlObject).get_text(member::kControlLinkedCell);
        } catch (const AutomationError&) {
            // The control's object cannot be bound: no linked cell.
        }
    }
    CellAddress address = CellAddress::null();
    if (!text.empty()) {
        TextString plain;
        for (char16_t c : text) {
            if (c != u'$') {
                plain.push_back(c);
            }
        }
        const SplitReference split = split_reference_text(plain);
        uint16_t index = sheet_index;
        if (!split.sheet.empty() && !equals_case_insensitive(split.sheet, sheet_name)) {
            index = root_.sheet_index_of(split.sheet);
        }
        if (index != 0xFFFF) {
            address = parse_range_text(split.address, index, root_.grid).first;
        }
    }
    if (address == annotation.address || (address.is_null() && annotation.address.is_null())) {
        return;
    }
    if (!address.is_null()) {
        root_.workbook.get_or_create_cell(address).set(kGrouped);
    }
    annotation.address = address;
}

void ExcelBridge::refresh_control_links_of(const AutomationObject& worksheet) {
    const int32_t index = worksheet.get_integer(index_id(worksheet)) - 1;
    if (index < 0 || index >= 0xFFFF) {
        return;
    }
    const TextString name = worksheet.get_text(member::kName);
    const AutomationObject shapes = worksheet.get_object(member::kShapes);
    shapes.for_each_item([&](const Variant& item) {
        if (item.is_object()) {
            handle_shape(AutomationObject(item.object_value()), static_cast<uint16_t>(index), name);
        }
        return true;
    });
}

void ExcelBridge::refresh_control_links() {
    if (workbook_.bound()) {
        each_item(workbook_, member::kWorksheets,
                  [&](const AutomationObject& sheet) { refresh_control_links_of(sheet); });
    }
}

void ExcelBridge::restore_control_macros() {
    if (!workbook_.bound()) {
        return;
    }
    each_item(workbook_, member::kSheets, [&](const AutomationObject& sheet) {
        if (sheet.get_number(member::kType) == kWorksheetType) {
            return;
        }
        const int32_t index = sheet.get_integer(index_id(sheet)) - 1;
        const auto group = root_.annotations.groups.find(static_cast<uint16_t>(index));
        if (index < 0 || group == root_.annotations.groups.end()) {
            return;
        }
        const AutomationObject shapes = sheet.get_object(member::kShapes);
        for (const auto& [name, annotation] : group->second.by_name) {
            try {
                std::vector<Variant> key = one(Variant::string(annotation.control_name));
                const AutomationObject shape = shapes.get_object(member::kItem, key);
                if (shape.get_text(member::kOnAction).empty()) {
                    shape.put(member::kOnAction, Variant::string(annotation.macro_name));
                }
            } catch (const AutomationError&) {
                // A shape that is gone keeps nothing.
            }
        }
    });
}

void ExcelBridge::refresh_pass() {
    if (!workbook_.bound()) {
        return;
    }
    each_item(workbook_, member::kWorksheets, [&](const AutomationObject& sheet) {
        sheet.get_object(member::kRefreshItems).for_each_indexed([&](const AutomationObject& item) {
            if (item.get_boolean(member::kRefreshEnabled) &&
                !item.get_boolean(member::kRefreshing)) {
                item.call(member::kRefreshMethod);
            }
            return true;
        });
    });
}

// ---------------------------------------------------------------------------
// 25 to 29, 31: workbook options, calculation mode, protection, references

bool ExcelBridge::date_system_1904() {
    if (!workbook_.bound()) {
        return false;
    }
    try {
        return workbook_.get_boolean(member::kDate1904);
    } catch (const AutomationError&) {
        return false;
    }
}

int ExcelBridge::calculation_mode() {
    if (kept_mode_) {
        return *kept_mode_;
    }
    if (!application_.bound()) {
        return 0;
    }
    try {
        return application_.get_integer(member::kCalculation);
    } catch (const AutomationError&) {
        return 0;
    }
}

bool ExcelBridge::switch_to_manual_calculation() {
    remembered_mode_.reset();
    if (!application_.bound()) {
        return false;
    }
    try {
        const int mode = application_.get_integer(member::kCalculation);
        remembered_mode_ = mode;
        if (mode != calculation::kManual) {
            application_.put(member::kCalculation, Variant::i4(calculation::kManual));
        }
        return mode != calculation::kAutomatic;
    } catch (const AutomationError&) {
        return false;
    }
}

bool ExcelBridge::restore_calculation_mode() {
    if (!remembered_mode_ || !application_.bound()) {
        return false;
    }
    try {
        if (application_.get_integer(member::kCalculation) != *remembered_mode_) {
            application_.put(member::kCalculation, Variant::i4(*remembered_mode_));
        }
        return true;
    } catch (const AutomationError&) {
        return false;
    }
}

void ExcelBridge::keep_protection_data(std::span<const uint8_t> data) {
    protection_data_.assign(data.begin(), data.end());
}

bool ExcelBridge::resolve_reference_text(TextView text, RangeRef& range) {
    if (!application_.bound()) {
        return false;
    }
    try {
        Variant args[2] = {Variant::string(TextString(text)), Variant::missing()};
        const AutomationObject found = application_.get_object(member::kRange, args);
        const AutomationObject sheet = found.get_object(member::kWorksheet);
        if (!sheet.get_object(member::kParent).same(workbook_)) {
            return false;  // a range of another workbook
        }
        const int32_t index = sheet.get_integer(index_id(sheet)) - 1;
        if (index < 0 || index >= 0xFFFF) {
            return false;
        }
        Variant absolute[2] = {Variant::boolean(true), Variant::boolean(true)};
        const RangeRef r = parse_host_address(found.get_text(member::kAddress, absolute),
                                              static_cast<uint16_t>(index), root_.grid);
        if (!r.is_valid()) {
            return false;
        }
        range = r;
        return true;
    } catch (const AutomationError&) {
        return false;
    }
}

}  // namespace vornix
