// Information functions, and the functions that hand their work to the host.

#include "engine/functions/information.h"

#include <memory>

#include "engine/formula/call_dispatch.h"
#include "engine/functions/aggregate.h"
#include "engine/functions/arguments.h"
#include "engine/model/formula_text.h"
#include "engine/model/reference_text.h"
#include "engine/values/conversions.h"

namespace vornix::functions {
namespace {

ApplicationInfo& application_info_storage() {
    static ApplicationInfo info;
    return info;
}

/// The first argument, or Empty when the call has none.
const CellValue& first_argument(ArgList args) {
    return args.empty() ? CellValue::shared_empty() : *args[0];
}

/// A reference or a list of references: what a value argument cannot take.
bool is_reference_like(const CellValue& value) {
    return value.is_reference() || value.is_reference_list();
}

void type_test(ArgList args, CellValue& result, bool (*test)(const CellValue&)) {
    result.set_boolean(test(first_argument(args)));
}

// ---------------------------------------------------------------------------
// CELL

/// Whether the host writes "[book]sheet" inside quotes: a character other
/// than a letter, digit, "_" or ".", a sheet that does not begin with a
/// letter or "_", or a sheet name that reads as a cell address.
bool qualifier_needs_quotes(TextView book, TextView sheet) {
    auto is_letter = [](char16_t c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c >= 0x80;
    };
    auto is_digit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
    auto plain = [&](TextView text) {
        for (const char16_t c : text) {
            if (!is_letter(c) && !is_digit(c) && c != u'_' && c != u'.') {
                return false;
            }
        }
        return true;
    };
    if (sheet.empty() || !plain(book) || !plain(sheet) ||
        (!is_letter(sheet[0]) && sheet[0] != u'_')) {
        return true;
    }
    // Letters then digits (A1, XFD10) or the R1C1 forms (R, C, R2, RC3, R2C3).
    size_t i = 0;
    while (i < sheet.size() && is_letter(sheet[i])) {
        ++i;
    }
    const bool a1 = i <= 3 && i < sheet.size() &&
                    sheet.substr(i).find_first_not_of(u"0123456789") == TextView::npos;
    auto r1c1_part = [&](size_t& at, char16_t letter) {
        if (at >= sheet.size() || fold_upper(sheet[at]) != letter) {
            return false;
        }
        ++at;
        while (at < sheet.size() && is_digit(sheet[at])) {
            ++at;
        }
        return true;
    };
    size_t at = 0;
    const bool row = r1c1_part(at, u'R');
    const bool column = r1c1_part(at, u'C');
    return a1 || ((row || column) && at == sheet.size());
}

/// The file name of the workbook the model belongs to (empty when unknown).
TextView workbook_file_name(const ModelRoot& root) {
    const TextView path = root.document_path;
    const size_t slash = path.find_last_of(u"\\/");
    return slash == TextView::npos ? path : path.substr(slash + 1);
}

/// CELL("address"): "$A$1" for the calling sheet, else with the workbook and
/// sheet in front, as in "[Book.xlsx]Sheet2!$A$1", quoted like a formula's
/// reference when the names need it ("'[Book.xlsx]My Sheet'!$A$1").
void cell_address_text(EvaluationContext& context, const RangeRef& range, CellValue& result) {
    const TextString a1 = cell_a1_text(range.first, kRowAbsolute | kColumnAbsolute);
    const Cell* current = context.current_cell();
    if (current != nullptr && current->address.lookup_sheet() == range.first.lookup_sheet()) {
        result.set_text(a1);
        return;
    }
    const Worksheet* sheet = context.root().sheet(range.first.sheet);
    if (sheet == nullptr) {
        result.set_error(ErrorCode::Ref);
        return;
    }
    const TextView book = workbook_file_name(context.root());
    TextString qualifier;
    if (!book.empty()) {
        qualifier = u"[" + TextString(book) + u"]";
    }
    qualifier += sheet->name;
    TextString text;
    if (qualifier_needs_quotes(book, sheet->name)) {
        text = u"'";
        for (const char16_t c : qualifier) {
            text += c;
            if (c == u'\'') {
                text += c;
            }
        }
        text += u"'";
    } else {
        text = std::move(qualifier);
    }
    result.set_text(text + u"!" + a1);
}

/// CELL("type") of a value: "b" blank, "l" text (label), "v" anything else.
void cell_type_text(const CellValue& value, CellValue& result) {
    if (value.is_empty()) {
        result.set_text(u"b");
    } else if (value.is_text()) {
        result.set_text(u"l");
    } else {
        result.set_text(u"v");
    }
}

// ---------------------------------------------------------------------------
// The host's work

/// Has the host evaluate formula text; #NAME? when no host can.
void evaluate_by_host(EvaluationContext& context, TextView text, bool english, CellValue& result) {
    ModelRoot& root = context.root();
    root.host_call_free = false;
    if (!root.host().evaluate_formula_text(text, english, result)) {
        result.set_error(ErrorCode::Name);
    }
}

// INFO answers of the calculation mode.
constexpr int kCalculationAutomatic = -4105;
constexpr int kCalculationSemiautomatic = 2;
constexpr int kCalculationManual = -4135;
constexpr int kLanguageFrench = 12;

}  // namespace

const ApplicationInfo& application_info() {
    return application_info_storage();
}

void set_application_info(ApplicationInfo info) {
    application_info_storage() = std::move(info);
}

// ---------------------------------------------------------------------------
// Type tests

void fn_isblank(EvaluationContext&, ArgList args, CellValue& result) {
    type_test(args, result, [](const CellValue& v) { return v.is_empty(); });
}

void fn_iserr(EvaluationContext&, ArgList args, CellValue& result) {
    type_test(args, result, [](const CellValue& v) {
        return is_reference_like(v) || (v.is_error() && v.error_value() != ErrorCode::NA);
    });
}

void fn_iserror(EvaluationContext&, ArgList args, CellValue& result) {
    type_test(args, result,
              [](const CellValue& v) { return is_reference_like(v) || v.is_error(); });
}

void fn_islogical(EvaluationContext&, ArgList args, CellValue& result) {
    type_test(args, result, [](const CellValue& v) { return v.is_boolean(); });
}

void fn_isna(EvaluationContext&, ArgList args, CellValue& result) {
    type_test(args, result,
              [](const CellValue& v) { return v.is_error() && v.error_value() == ErrorCode::NA; });
}

void fn_isnontext(EvaluationContext&, ArgList args, CellValue& result) {
    type_test(args, result, [](const CellValue& v) { return !v.is_text(); });
}

void fn_isnumber(EvaluationContext&, ArgList args, CellValue& result) {
    type_test(args, result, [](const CellValue& v) { return v.is_numeric(); });
}

void fn_isref(EvaluationContext&, ArgList args, CellValue& result) {
    type_test(args, result, is_reference_like);
}

void fn_istext(EvaluationContext&, ArgList args, CellValue& result) {
    type_test(args, result, [](const CellValue& v) { return v.is_text(); });
}

// ---------------------------------------------------------------------------
// N, NA, TYPE, ERROR.TYPE

void fn_n(EvaluationContext& context, ArgList args, CellValue& result) {
    const CellValue* value = first_cell_value(context, first_argument(args));
    if (value == nullptr) {
        result.set_error(ErrorCode::Ref);
        return;
    }
    switch (value->kind()) {
        case ValueKind::Error:
            result.set_error(value->error_value());
            return;
        case ValueKind::Integer:
        case ValueKind::Number:
            result.set_numeric(value->number_value());
            return;
        case ValueKind::Boolean:
            result.set_integer(value->boolean_value() ? 1 : 0);
            return;
        default:
            result.set_integer(0);
            return;
    }
}

void fn_na(EvaluationContext&, ArgList, CellValue& result) {
    result.set_error(ErrorCode::NA);
}

void fn_type(EvaluationContext& context, ArgList args, CellValue& result) {
    if (args.empty()) {
        result.set_error(ErrorCode::Value);
        return;
    }
    const CellValue* v = args[0];
    if (v->is_reference()) {
        const RangeRef range = normalize_range(v->range_value());
        if (context.in_array_formula() || !range.is_valid()) {
            result.set_integer(64);
            return;
        }
        v = &context.value_at(range.first);
    }
    switch (v->kind()) {
        case ValueKind::Empty:
        case ValueKind::Integer:
        case ValueKind::Number:
            result.set_integer(1);
            return;
        case ValueKind::ShortText:
        case ValueKind::Text:
            result.set_integer(2);
            return;
        case ValueKind::Boolean:
            result.set_integer(4);
            return;
        case ValueKind::Array:
            result.set_integer(64);
            return;
        default:
            result.set_integer(16);
            return;
    }
}

void fn_error_type(EvaluationContext&, ArgList args, CellValue& result) {
    const CellValue& value = first_argument(args);
    for (size_t i = 0; value.is_error() && i < kAllErrors.size(); ++i) {
        if (kAllErrors[i] == value.error_value()) {
            result.set_integer(static_cast<int32_t>(i) + 1);
            return;
        }
    }
    result.set_error(ErrorCode::NA);
}

// ---------------------------------------------------------------------------
// CELL, INFO

void fn_cell(EvaluationContext& context, ArgList args, CellValue& result) {
    const CellValue& info = first_argument(args);
    const CellValue* reference = arg(args, 1);
    const bool has_reference = reference != nullptr && !reference->is_empty();
    std::optional<RangeRef> range;
    if (has_reference && reference->is_reference()) {
        const RangeRef r = normalize_range(reference->range_value());
        if (r.is_valid()) {
            range = r;
        }
    }
    if (info.is_text()) {
        const TextView type = info.text_value();
        if (equals_case_insensitive(type, u"type") && (range || !has_reference)) {
            if (range) {
                cell_type_text(context.value_at(range->first), result);
            } else {
                Cell* current = context.current_cell();
                cell_type_text(current != nullptr ? context.workbook().cell_value(*current)
                                                  : CellValue::shared_empty(),
                               result);
            }
            return;
        }
        if (equals_case_insensitive(type, u"address") && range) {
            cell_address_text(context, *range, result);
            return;
        }
        if (equals_case_insensitive(type, u"row") && range) {
            result.set_integer(static_cast<int32_t>(range->first.row()) + 1);
            return;
        }
        if (equals_case_insensitive(type, u"col") && range) {
            result.set_integer(static_cast<int32_t>(range->first.column()) + 1);
            return;
        }
    }
    call_host_function(context, args, result);
}

void fn_info(EvaluationContext& context, ArgList args, CellValue& result) {
    const CellValue& type_value = first_argument(args);
    if (type_value.is_error()) {
        result.set_error(type_value.error_value());
        return;
    }
    if (!type_value.is_text()) {
        result.set_error(ErrorCode::Value);
        return;
    }
    const TextView type = type_value.text_value();
    auto is = [&](TextView key) { return equals_case_insensitive(type, key); };
    if (is(u"system")) {
        // The host program runs on Windows.
        result.set_text(u"pcdos");
        return;
    }
    if (is(u"isexe")) {
        // The workbook runs inside the compiled application.
        result.set_boolean(true);
        return;
    }
    if (is(u"appname") || is(u"appver")) {
        const ApplicationInfo& app = application_info();
        const TextString& text = is(u"appname") ? app.name : app.version;
        if (!text.empty()) {
            result.set_text(text);
        }
        return;
    }
    if (is(u"recalc") || is(u"recalcul")) {
        HostInterface& host = context.root().host();
        const int mode = host.calculation_mode();
        const bool french = host.language() == kLanguageFrench;
        if (mode == kCalculationAutomatic || mode == kCalculationSemiautomatic) {
            result.set_text(french ? u"Automatique" : u"Automatic");
        } else if (mode == kCalculationManual) {
            result.set_text(french ? u"Sur ordre" : u"Manual");
        }
        return;
    }
    call_host_function(context, args, result);
}

// ---------------------------------------------------------------------------
// HYPERLINK, GETPIVOTDATA, EVALUATE

void fn_hyperlink(EvaluationContext& context, ArgList args, CellValue& result) {
    if (args.empty()) {
        result.set_error(ErrorCode::Value);
        return;
    }
    if (error_precheck(context, args, result)) {
        return;
    }
    const CellValue& location = dereference_single(context, *args[0]);
    if (Cell* cell = context.current_cell()) {
        // The host turns the cell into a link when the cell is next reported.
        cell->set(kAlwaysReport);
        cell->extras_or_create().hyperlink = std::make_unique<HyperlinkInfo>(
            HyperlinkInfo::classify(location.is_text() ? location.text_value() : TextView()));
    }
    result = args.size() > 1 ? dereference_single(context, *args[1]) : location;
}

void fn_getpivotdata(EvaluationContext& context, ArgList args, CellValue& result) {
    if (args.size() < 2) {
        result.set_error(ErrorCode::Value);
        return;
    }
    if (propagate_error(*args[0], result) || propagate_error(*args[1], result)) {
        return;
    }
    const CellValue& pivot = *args[1];
    if (!pivot.is_reference() || !normalize_range(pivot.range_value()).is_valid()) {
        result.set_error(ErrorCode::Ref);
        return;
    }
    const CallNode* call = context.call();
    if (call == nullptr) {
        result.set_error(ErrorCode::Name);
        return;
    }
    // The host finds the pivot table from the reference's text, so it gets
    // the whole call as formula text.
    const FormulaTextContext text_context{context.root(), context.current_cell(), false};
    evaluate_by_host(context, u"=" + call_text_with_values(*call, args, text_context), true,
                     result);
}

void fn_evaluate(EvaluationContext& context, ArgList args, CellValue& result) {
    const CellValue& value = first_argument(args);
    if (value.is_error()) {
        result.set_error(value.error_value());
        return;
    }
    // The text is the workbook's own, written in the user's notation.
    evaluate_by_host(context, to_text(value), false, result);
}

}  // namespace vornix::functions
