#include "tools/vornix/session.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <unordered_set>

#include "engine/formula/engine_state.h"
#include "engine/formula/evaluator.h"
#include "engine/formula/recalc.h"
#include "engine/model/model_stream.h"
#include "engine/model/reference_text.h"
#include "engine/values/conversions.h"
#include "engine/values/date_text.h"
#include "tools/vornix/files.h"
#include "tools/vornix/output.h"

namespace vornix::cli {
namespace {

bool is_plain_sheet_name(TextView name) {
    if (name.empty() || (name[0] >= u'0' && name[0] <= u'9')) {
        return false;
    }
    for (char16_t c : name) {
        const bool plain = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ||
                           (c >= u'0' && c <= u'9') || c == u'_' || c == u'.' || c > 0x7F;
        if (!plain) {
            return false;
        }
    }
    // A name that reads as a cell reference (A1, R1C1) needs quotes too.
    return parse_cell_text(name, 0, GridLimits{}).address.is_null() &&
           !is_r1c1_text(name, GridLimits{});
}

}  // namespace

bool looks_like_workbook(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    unsigned char magic[4] = {};
    in.read(reinterpret_cast<char*>(magic), sizeof magic);
    if (in.gcount() != 4) {
        return false;
    }
    const bool zip = magic[0] == 'P' && magic[1] == 'K' && (magic[2] == 3 || magic[2] == 5);
    const bool compound =
        magic[0] == 0xD0 && magic[1] == 0xCF && magic[2] == 0x11 && magic[3] == 0xE0;
    return zip || compound;
}

bool open_input(const std::string& path, const CompileOptions& options, Session& session,
                std::string& error, bool keep_cell_records) {
    if (!check_input_file(path, error)) {
        return false;
    }
    session.root = std::make_unique<ModelRoot>();
    if (looks_like_workbook(path)) {
        XlsxReadResult read = read_xlsx(path);
        if (!read.ok()) {
            error = read.error;
            return false;
        }
        session.book = std::move(read.workbook);
        session.report = keep_cell_records ? compile_workbook(*session.book, *session.root, options)
                                           : compile_workbook_releasing_cells(
                                                 *session.book, *session.root, options);
        return true;
    }
    std::vector<unsigned char> bytes;
    if (!read_file(path, bytes, error)) {
        return false;
    }
    const LoadResult loaded = load_model_file_bytes(*session.root, bytes);
    if (!loaded.ok()) {
        if (loaded.status == LoadStatus::NotAModel) {
            error = path + ": neither a workbook (.xlsx) nor a model stream";
        } else {
            error = path + ": damaged model stream (" + load_status_name(loaded.status) +
                    " at offset " + std::to_string(loaded.offset) + ": " + loaded.message + ")";
        }
        return false;
    }
    apply_workbook_settings(*session.root);
    return true;
}

void find_uncomputed(Session& session, const std::vector<CompiledFormulaCell>& problems,
                     bool volatile_counts, const char* propagated,
                     const std::unordered_set<const Cell*>& typed_over, UncomputedCells& cells) {
    ModelRoot& root = *session.root;
    Workbook& workbook = root.workbook;
    std::deque<Cell*> pending;
    for (const auto& [cell, why] : cells) {
        pending.push_back(const_cast<Cell*>(cell));
    }
    auto mark = [&](Cell* cell, std::string reason, std::string detail) {
        if (cell != nullptr && typed_over.count(cell) == 0 &&
            cells.try_emplace(cell, Uncomputed{std::move(reason), std::move(detail)}).second) {
            pending.push_back(cell);
        }
    };
    for (const CompiledFormulaCell& formula : problems) {
        if (formula.problem == FormulaProblem::None ||
            (formula.problem == FormulaProblem::Volatile && !volatile_counts)) {
            continue;
        }
        mark(workbook.find_cell(formula.address), formula.detail, formula.detail);
    }
    if (session.host != nullptr) {
        for (const auto& [cell, what] : session.host->cells_needing_host()) {
            mark(const_cast<Cell*>(cell), what, what);
        }
    }
    if (!root.iteration_enabled) {
        for (const auto& [group, members] : workbook.cycles) {
            // A value typed into the circle breaks it.
            const bool broken = std::any_of(members.begin(), members.end(), [&](const Cell* c) {
                return typed_over.count(c) != 0;
            });
            for (Cell* cell : broken ? std::vector<Cell*>() : members) {
                mark(cell, "a circular reference while iterative calculation is off",
                     cell_label(root, members.front()->address));
            }
        }
    }
    // Every cell that reads one of them.
    EngineState& state = EngineState::of(workbook);
    RangeIndex& ranges = state.ranges(workbook);
    while (!pending.empty()) {
        Cell* cell = pending.front();
        pending.pop_front();
        const std::string source = cell_label(root, cell->address);
        for (Cell* dependent : cell->dependents) {
            mark(dependent, propagated, source);
        }
        ranges.for_each_containing(cell->address, [&](RangeIndex::Entry& entry) {
            for (Cell* reader : entry.second.readers) {
                mark(reader, propagated, source);
            }
        });
    }
}

void calculate(Session& session) {
    ModelRoot& root = *session.root;
    session.host = std::make_unique<StandaloneHost>(root.date_system_1904, &root.workbook);
    if (session.book) {
        // The compiled model numbers its sheets as the workbook file does.
        const auto& sheets = session.book->sheets;
        for (size_t s = 0; s < sheets.size(); ++s) {
            if (!sheets[s].hidden_rows.empty()) {
                session.host->set_hidden_rows(static_cast<uint16_t>(s), sheets[s].hidden_rows,
                                              sheets[s].filter_mode);
            }
        }
    }
    root.set_host(session.host.get());
    session.host->keep_changed_cells(false);
    attach_host(root);
    calculate_everything(root);
    session.host->keep_changed_cells(true);
}

/// Whether a cell may take an edit as a host allows it.
bool editable(const ModelRoot& root, const Cell* cell, const CellAddress& address,
              std::string& error) {
    if (cell == nullptr) {
        return true;
    }
    if (cell->is_array_member() ||
        (cell->has(kArrayFormula) && !cell->array_range().is_single_cell() &&
         cell->array_range().is_valid())) {
        error = "cannot change " + cell_label(root, address) + ": part of an array formula";
        return false;
    }
    if (cell->has(kDataTableCell)) {
        error = "cannot change " + cell_label(root, address) + ": part of a data table";
        return false;
    }
    return true;
}

/// Puts a typed value into a cell as a host edit does: a formula typed over
/// is switched off, the value stored.
void apply_value(ModelRoot& root, Cell& cell, const CellValue& value) {
    Workbook& workbook = root.workbook;
    if (cell.has_active_formula()) {
        // A value typed over a formula replaces it, and with it what the
        // formula made of the cell.
        root.input_edit = true;
        workbook.unbind_formula(cell);
        cell.clear(kVolatile | kDynamicDependencies | kArrayFormula | kSubtotalFormula);
        workbook.register_cell(cell);
    }
    cell.value = value;
}

void recalculate_edits(Session& session, std::vector<Cell*> changed) {
    if (changed.empty()) {
        return;
    }
    // As the host bridge does: volatile cells join the changed cells of
    // every recalculation.
    std::unordered_set<Cell*> listed(changed.begin(), changed.end());
    session.root->workbook.volatile_cells.for_each([&](Cell& cell) {
        if (listed.insert(&cell).second) {
            changed.push_back(&cell);
        }
    });
    recalculate(*session.root, changed);
}

bool parse_range_argument(const ModelRoot& root, const std::string& text, RangeRef& range,
                          std::string& error) {
    const TextString wide = utf16(text);
    const SplitReference split = split_reference_text(wide);
    uint16_t sheet = 0;
    if (!split.sheet.empty()) {
        sheet = root.sheet_index_of(split.sheet);
        if (sheet == 0xFFFF) {
            error = "no sheet named '" + utf8(split.sheet) + "' in '" + text + "'";
            return false;
        }
    } else if (root.sheets.empty()) {
        error = "the model has no sheets";
        return false;
    } else {
        sheet = root.sheets.begin()->first;
    }
    const ParsedRange parsed = parse_range_text(split.address, sheet, root.grid);
    if (!parsed.ok() || split.address.empty()) {
        error = "'" + text + "' is not a cell or range such as Sheet1!A1 or Sheet1!A1:C3";
        return false;
    }
    range = normalize_range(RangeRef{parsed.first, parsed.last});
    return true;
}

bool resolve_range_argument(ModelRoot& root, const std::string& text, RangeRef& range,
                            std::string& error) {
    if (parse_range_argument(root, text, range, error)) {
        return true;
    }
    const NameEntry* name = root.names.find(utf16(text));
    if (name == nullptr || name->root == nullptr) {
        error += " nor a defined name";
        return false;
    }
    const CellValue* value = Evaluator::of(root.workbook)
                                 .evaluate_formula(nullptr, *name->root, EvaluationMode::Reference);
    if (value == nullptr || !value->is_reference()) {
        error = "the name '" + text + "' does not refer to cells";
        return false;
    }
    range = normalize_range(value->range_value());
    return true;
}

CellValue parse_typed_value(const std::string& text, bool date1904) {
    const TextString wide = utf16(text);
    if (wide.empty()) {
        return CellValue();
    }
    if (wide[0] == u'\'') {
        return CellValue::text(TextView(wide).substr(1));
    }
    if (const std::optional<ErrorCode> error = error_of_text(to_upper(wide))) {
        return CellValue::error(*error);
    }
    if (is_boolean_text(wide)) {
        return CellValue::boolean(equals_case_insensitive(wide, literal_names().true_text));
    }
    if (const std::optional<double> number = text_to_number(wide)) {
        return CellValue::numeric(*number);
    }
    if (const std::optional<double> serial = date_text_to_serial(wide, date1904)) {
        return CellValue::numeric(*serial);
    }
    return CellValue::text(wide);
}

std::string cell_label(const ModelRoot& root, const CellAddress& address) {
    const Worksheet* sheet = root.sheet(address.sheet);
    std::string out;
    if (sheet == nullptr) {
        out = "#REF";
    } else if (is_plain_sheet_name(sheet->name)) {
        out = utf8(sheet->name);
    } else {
        out = utf8(quote_sheet_name(sheet->name));
    }
    return out + "!" + utf8(cell_a1_text(address));
}

CellValue shown_value(Workbook& workbook, Cell& cell) {
    const CellValue& value = workbook.cell_value(cell);
    if (value.has_elements()) {
        const CellValue* first = value.element(0, 0);
        return first != nullptr ? *first : CellValue();
    }
    return value;
}

std::string value_text(const CellValue& value) {
    return value.is_empty() ? std::string() : utf8(to_text(value));
}

std::string json_string(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                    out += escaped;
                } else {
                    out += c;
                }
                break;
        }
    }
    return out + "\"";
}

const char* value_kind_name(const CellValue& value) {
    if (value.is_numeric()) {
        return "number";
    }
    if (value.is_text()) {
        return "text";
    }
    if (value.is_boolean()) {
        return "boolean";
    }
    if (value.is_error()) {
        return "error";
    }
    if (value.is_empty()) {
        return "empty";
    }
    return "other";
}

std::string json_value(const CellValue& value) {
    if (value.is_empty()) {
        return "null";
    }
    if (value.is_boolean()) {
        return value.boolean_value() ? "true" : "false";
    }
    if (value.is_numeric() && std::isfinite(value.number_value())) {
        return shortest_number(value.number_value());
    }
    return json_string(value_text(value));
}

}  // namespace vornix::cli
