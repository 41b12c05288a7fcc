// vornix calc: calculate, edit as a host would, and hand the results out.

#include <algorithm>
#include <map>
#include <optional>
#include <ostream>
#include <tuple>
#include <unordered_set>

#include "engine/formula/dependencies.h"
#include "engine/formula/evaluator.h"
#include "engine/formula/recalc.h"
#include "engine/values/locale_settings.h"
#include "tools/vornix/commands.h"
#include "tools/vornix/display.h"
#include "tools/vornix/files.h"
#include "tools/vornix/output.h"
#include "tools/vornix/progress.h"
#include "tools/vornix/session.h"
#include "tools/vornix/write_back.h"

namespace vornix::cli {
namespace {

// ---- locales ------------------------------------------------------------

struct LocaleEntry {
    const char* name;
    int date_order;  // 0 month-day-year, 1 day-month-year, 2 year-month-day
    const char16_t* date_separator;
};
constexpr LocaleEntry kLocales[] = {
    {"en-US", 0, u"/"}, {"en-GB", 1, u"/"}, {"fr-FR", 1, u"/"},
    {"de-DE", 1, u"."}, {"ja-JP", 2, u"/"},
};

/// Puts a locale in force for the command and the previous one back after it.
class LocaleScope {
public:
    LocaleScope() : saved_(locale_settings()) {}
    ~LocaleScope() { set_locale_settings(saved_); }
    LocaleScope(const LocaleScope&) = delete;
    LocaleScope& operator=(const LocaleScope&) = delete;

    bool select(const std::string& name, std::string& error) {
        for (const LocaleEntry& entry : kLocales) {
            if (name == entry.name) {
                LocaleSettings settings = saved_;
                settings.date_order = entry.date_order;
                settings.date_separator = entry.date_separator;
                set_locale_settings(settings);
                return true;
            }
        }
        error = "unknown locale '" + name + "' (en-US, en-GB, fr-FR, de-DE or ja-JP)";
        return false;
    }

private:
    LocaleSettings saved_;
};

// ---- targets: references and defined names ------------------------------

/// A cell or range named on the command line, by reference or by a defined
/// name (whose range is known only once the model is calculated).
struct Target {
    std::string text;
    RangeRef range;
    const NameEntry* name = nullptr;
};

bool parse_target(const ModelRoot& root, const std::string& text, Target& target,
                  std::string& error) {
    target.text = text;
    if (parse_range_argument(root, text, target.range, error)) {
        return true;
    }
    target.name = root.names.find(utf16(text));
    if (target.name != nullptr && target.name->root != nullptr) {
        return true;
    }
    error += " nor a defined name";
    return false;
}

/// The range of a name, once the model is calculated.
bool resolve_name(ModelRoot& root, Target& target, std::string& error) {
    return target.name == nullptr || resolve_range_argument(root, target.text, target.range, error);
}

// ---- edits ----------------------------------------------------------------

struct Edit {
    std::string argument;
    Target target;
    std::string value;  // as typed; a formula without its "="
    bool formula = false;
};

/// Splits "SHEET!A1=VALUE" at the "=" that follows the reference (a quoted
/// sheet name may hold "=" itself).
bool split_assignment(const std::string& text, std::string& reference, std::string& value) {
    size_t from = 0;
    if (!text.empty() && text[0] == '\'') {
        const size_t close = text.find("'!");
        if (close == std::string::npos) {
            return false;
        }
        from = close + 2;
    }
    const size_t equals = text.find('=', from);
    if (equals == std::string::npos || equals == 0) {
        return false;
    }
    reference = text.substr(0, equals);
    value = text.substr(equals + 1);
    return true;
}

// ---- what is printed ------------------------------------------------------

/// The rectangle of each sheet's cells that hold a value or a formula.
std::map<uint16_t, RangeRef> used_ranges(Workbook& workbook) {
    std::map<uint16_t, RangeRef> used;
    workbook.for_each_cell([&](const Cell& cell) {
        if (cell.value.is_empty() && !cell.has_active_formula() && !cell.is_array_member()) {
            return;
        }
        const CellAddress& a = cell.address;
        auto [it, fresh] = used.try_emplace(a.sheet, RangeRef{a, a});
        if (!fresh) {
            RangeRef& r = it->second;
            r.first = CellAddress::make(std::min(r.first.row(), a.row()),
                                        std::min(r.first.column(), a.column()), a.sheet);
            r.last = CellAddress::make(std::max(r.last.row(), a.row()),
                                       std::max(r.last.column(), a.column()), a.sheet);
        }
    });
    return used;
}

/// The cells of a printed range: a range of several cells is limited to
/// the used range of its sheet (A:XFD lists the cells there are), a single
/// cell is printed wherever it is.
void append_range_cells(const RangeRef& range, const std::map<uint16_t, RangeRef>& used,
                        std::vector<CellAddress>& cells) {
    uint32_t first_row = range.first.row();
    uint32_t last_row = range.last.row();
    uint32_t first_column = range.first.column();
    uint32_t last_column = range.last.column();
    if (!range.is_single_cell()) {
        const auto it = used.find(range.first.sheet);
        if (it == used.end()) {
            return;
        }
        const RangeRef& box = it->second;
        first_row = std::max(first_row, box.first.row());
        last_row = std::min(last_row, box.last.row());
        first_column = std::max(first_column, box.first.column());
        last_column = std::min(last_column, box.last.column());
    }
    for (uint32_t r = first_row; r <= last_row && first_row <= last_row; ++r) {
        for (uint32_t c = first_column; c <= last_column; ++c) {
            cells.push_back(CellAddress::make(r, c, range.first.sheet));
        }
    }
}

CellValue value_at(Workbook& workbook, const CellAddress& address) {
    Cell* cell = workbook.find_cell(address);
    return cell != nullptr ? shown_value(workbook, *cell) : CellValue();
}

// ---- the report on standard error ------------------------------------------

constexpr size_t kNamesPerGroup = 3;

/// "N cells: REASON: A1, A2, A3 and 5 more", the largest groups first.
void report_groups(std::ostream& err,
                   const std::map<std::string, std::vector<std::string>>& groups) {
    std::vector<const std::pair<const std::string, std::vector<std::string>>*> order;
    for (const auto& entry : groups) {
        order.push_back(&entry);
    }
    std::stable_sort(order.begin(), order.end(), [](const auto* a, const auto* b) {
        return a->second.size() > b->second.size();
    });
    for (const auto* group : order) {
        const std::vector<std::string>& cells = group->second;
        err << "  " << cells.size() << (cells.size() == 1 ? " cell: " : " cells: ") << group->first
            << ": ";
        for (size_t i = 0; i < cells.size() && i < kNamesPerGroup; ++i) {
            err << (i == 0 ? "" : ", ") << cells[i];
        }
        if (cells.size() > kNamesPerGroup) {
            err << " and " << cells.size() - kNamesPerGroup << " more";
        }
        err << "\n";
    }
}

std::vector<const Cell*> in_sheet_order(std::vector<const Cell*> cells) {
    std::sort(cells.begin(), cells.end(), [](const Cell* a, const Cell* b) {
        const auto key = [](const Cell* c) {
            return std::make_tuple(c->address.lookup_sheet(), c->address.row(),
                                   c->address.column());
        };
        return key(a) < key(b);
    });
    return cells;
}

enum class Layout { Tsv, Json, Csv, Xlsx };

bool choose_layout(const ParsedOptions& options, Layout& layout, std::string& error) {
    static constexpr std::pair<const char*, Layout> kNames[] = {
        {"tsv", Layout::Tsv}, {"json", Layout::Json}, {"csv", Layout::Csv}, {"xlsx", Layout::Xlsx}};
    static constexpr std::pair<const char*, Layout> kExtensions[] = {
        {".tsv", Layout::Tsv}, {".txt", Layout::Tsv},   {".json", Layout::Json},
        {".csv", Layout::Csv}, {".xlsx", Layout::Xlsx}, {".xlsm", Layout::Xlsx},
    };
    layout = options.has("--json") ? Layout::Json : Layout::Tsv;
    if (const auto to = options.value("--to")) {
        const auto it = std::find_if(std::begin(kNames), std::end(kNames),
                                     [&](const auto& entry) { return *to == entry.first; });
        if (it == std::end(kNames)) {
            error = "--to takes tsv, json, csv or xlsx, not '" + *to + "'";
            return false;
        }
        layout = it->second;
    } else if (const auto output = options.value("-o"); output && *output != "-") {
        std::string lower = *output;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        const auto it =
            std::find_if(std::begin(kExtensions), std::end(kExtensions), [&](const auto& entry) {
                const std::string_view ext = entry.first;
                return lower.size() > ext.size() &&
                       lower.compare(lower.size() - ext.size(), ext.size(), ext) == 0;
            });
        if (it == std::end(kExtensions)) {
            error = "cannot tell the layout of '" + *output +
                    "' from its name (.xlsx, .csv, .tsv, .json) - say it with --to";
            return false;
        }
        layout = it->second;
    }
    if (options.has("--json") && layout != Layout::Json) {
        error = "--json does not go with another output layout";
        return false;
    }
    const bool file_layout = layout == Layout::Csv || layout == Layout::Xlsx;
    if (file_layout && (options.has("--print") || options.has("--eval"))) {
        error =
            "--print and --eval choose printed lines; they do not go with CSV or workbook output";
        return false;
    }
    if (options.has("--sheet") && layout != Layout::Csv) {
        error = "--sheet chooses the sheet of CSV output";
        return false;
    }
    return true;
}

}  // namespace

int run_calc(const ParsedOptions& options, std::ostream& out, std::ostream& err) {
    const std::string& input = options.operands.front();
    auto refuse = [&](const std::string& message) {
        err << "vornix calc: " << message << "\n";
        return kExitBadInput;
    };
    Layout layout = Layout::Tsv;
    std::string error;
    if (!choose_layout(options, layout, error)) {
        return refuse(error);
    }
    const std::optional<std::string> output = options.value("-o");
    if (output && *output != "-" && same_file(input, *output)) {
        return refuse("the output " + *output + " is the input itself");
    }
    LocaleScope locale;
    if (const auto name = options.value("--locale"); name && !locale.select(*name, error)) {
        return refuse(error);
    }

    Progress progress(options.has("--progress"));
    progress.phase("reading " + input);
    Session session;
    CompileOptions compile_options;
    compile_options.collect_problem_cells = true;
    // Compiled, the file's cells are read again only to write it back;
    // releasing them as they are compiled keeps them out of the peak memory.
    const bool write_back = layout == Layout::Xlsx;
    if (!open_input(input, compile_options, session, error, write_back)) {
        progress.done();
        err << "vornix: " << error << "\n";
        return kExitBadInput;
    }
    if (layout == Layout::Xlsx && !session.book) {
        progress.done();
        return refuse(input + " is a model stream; only a workbook can be written back as one");
    }
    ModelRoot& root = *session.root;
    const XlsxWorkbook* book = session.book ? &*session.book : nullptr;

    // Every argument is checked before anything is calculated.
    std::vector<Edit> edits;
    for (const std::string& argument : options.all("--set")) {
        Edit edit;
        edit.argument = argument;
        std::string reference;
        if (!split_assignment(argument, reference, edit.value)) {
            progress.done();
            return refuse("'" + argument + "' is not CELL=VALUE");
        }
        if (!parse_target(root, reference, edit.target, error)) {
            progress.done();
            return refuse(error);
        }
        if (edit.target.name == nullptr && !edit.target.range.is_single_cell()) {
            progress.done();
            return refuse("--set takes one cell, not '" + reference + "'");
        }
        edit.formula = edit.value.size() > 1 && edit.value[0] == '=';
        if (edit.formula) {
            edit.value.erase(0, 1);
        }
        edits.push_back(std::move(edit));
    }
    std::vector<Target> prints;
    for (const std::string& text : options.all("--print")) {
        Target target;
        if (!parse_target(root, text, target, error)) {
            progress.done();
            return refuse(error);
        }
        prints.push_back(std::move(target));
    }
    std::optional<uint16_t> csv_sheet;
    if (layout == Layout::Csv) {
        if (root.sheets.empty()) {
            progress.done();
            return refuse(input + " has no sheets");
        }
        csv_sheet = root.sheets.begin()->first;
        if (const auto name = options.value("--sheet")) {
            csv_sheet = root.sheet_index_of(utf16(*name));
            if (*csv_sheet == 0xFFFF) {
                progress.done();
                return refuse("no sheet named '" + *name + "'");
            }
        }
    }

    progress.phase("calculating " + input);
    calculate(session);
    Workbook& workbook = root.workbook;
    std::vector<Cell*> changed;
    std::unordered_set<const Cell*> listed;  // in changed
    std::vector<CompiledFormulaCell> edit_problems;
    std::vector<EditedCell> edited;
    std::unordered_set<const Cell*> typed_over;
    for (Edit& edit : edits) {
        if (!resolve_name(root, edit.target, error)) {
            progress.done();
            return refuse(error);
        }
        if (!edit.target.range.is_single_cell()) {
            progress.done();
            return refuse("--set takes one cell; the name '" + edit.target.text +
                          "' refers to several");
        }
        const CellAddress address = edit.target.range.first;
        if (!editable(root, workbook.find_cell(address), address, error)) {
            progress.done();
            return refuse(error);
        }
        Cell* cell = nullptr;
        if (edit.formula) {
            const AddedFormula added = compile_cell_formula(root, book, address, utf16(edit.value));
            cell = workbook.find_cell(address);
            derive_dependencies(workbook, *cell);
            typed_over.erase(cell);
            if (added.problem != FormulaProblem::None) {
                edit_problems.push_back(
                    {address, u"=" + utf16(edit.value), added.problem, added.detail});
            }
        } else {
            cell = &workbook.get_or_create_cell(address);
            apply_value(root, *cell, parse_typed_value(edit.value, root.date_system_1904));
            typed_over.insert(cell);
        }
        if (listed.insert(cell).second) {
            changed.push_back(cell);
        }
        edited.push_back(
            {address, edit.formula ? std::optional<std::string>(edit.value) : std::nullopt});
    }
    recalculate_edits(session, std::move(changed));
    std::vector<std::string> reported;
    std::unordered_set<Cell*> seen;
    for (Cell* cell : session.host->changed_cells()) {
        if (seen.insert(cell).second) {
            reported.push_back(cell_label(root, cell->address));
        }
    }

    // Formulas evaluated once, against the edited workbook.
    std::vector<PrintedValue> evaluated;
    std::map<std::string, std::vector<std::string>> failed_groups;
    const uint16_t first_sheet = root.sheets.empty() ? 0 : root.sheets.begin()->first;
    for (const std::string& text : options.all("--eval")) {
        std::string formula = text;
        if (!formula.empty() && formula[0] == '=') {
            formula.erase(0, 1);
        }
        CompiledExpression compiled = compile_expression(root, book, first_sheet, utf16(formula));
        PrintedValue line;
        line.label = "=" + formula;
        if (compiled.tree == nullptr) {
            line.value = CellValue::error(ErrorCode::Name);
        } else {
            const CellValue* value = Evaluator::of(workbook).evaluate_formula(
                nullptr, *compiled.tree, EvaluationMode::Value);
            line.value = value != nullptr ? value->scalar() : CellValue();
        }
        if (compiled.problem != FormulaProblem::None &&
            compiled.problem != FormulaProblem::Volatile) {
            failed_groups[compiled.detail].push_back(line.label);
        }
        evaluated.push_back(std::move(line));
    }
    progress.done();

    // What could not be computed, on standard error.
    UncomputedCells uncomputed;
    // The problems of the formulas compiled, less those an edit replaced.
    std::vector<CompiledFormulaCell> problems;
    for (const CompiledFormulaCell& formula : session.report.formula_list) {
        const bool replaced = std::any_of(edited.begin(), edited.end(), [&](const EditedCell& e) {
            return e.address == formula.address;
        });
        if (!replaced) {
            problems.push_back(formula);
        }
    }
    problems.insert(problems.end(), edit_problems.begin(), edit_problems.end());
    find_uncomputed(session, problems, false, kReadsUncomputed, typed_over, uncomputed);
    std::vector<const Cell*> failed_cells;
    for (const auto& [cell, why] : uncomputed) {
        failed_cells.push_back(cell);
    }
    std::vector<NotComputed> not_computed;
    for (const Cell* cell : in_sheet_order(std::move(failed_cells))) {
        const Uncomputed& why = uncomputed.at(cell);
        const std::string label = cell_label(root, cell->address);
        failed_groups[why.reason].push_back(label);
        not_computed.push_back({label, why.reason});
    }
    size_t failed_count = 0;
    for (const auto& [reason, labels] : failed_groups) {
        failed_count += labels.size();
    }
    if (failed_count != 0) {
        err << "vornix: " << failed_count
            << (failed_count == 1 ? " cell could not be computed:\n"
                                  : " cells could not be computed:\n");
        report_groups(err, failed_groups);
    }
    size_t error_cells = 0;
    if (options.has("--strict")) {
        std::map<std::string, std::vector<std::string>> errors;
        std::vector<const Cell*> computed;
        workbook.for_each_cell([&](const Cell& cell) {
            if ((cell.has_active_formula() || cell.is_array_member() || cell.has(kDataTableCell)) &&
                uncomputed.count(&cell) == 0) {
                computed.push_back(&cell);
            }
        });
        for (const Cell* cell : in_sheet_order(std::move(computed))) {
            const CellValue value = shown_value(workbook, const_cast<Cell&>(*cell));
            if (value.is_error()) {
                errors[value_text(value)].push_back(cell_label(root, cell->address));
                ++error_cells;
            }
        }
        for (const PrintedValue& line : evaluated) {
            if (line.value.is_error()) {
                errors[value_text(line.value)].push_back(line.label);
                ++error_cells;
            }
        }
        if (error_cells != 0) {
            err << "vornix: " << error_cells
                << (error_cells == 1 ? " formula holds an error value:\n"
                                     : " formulas hold error values:\n");
            report_groups(err, errors);
        }
    }

    // The results.
    OutputFile file;
    const bool to_file = output && *output != "-";
    if (to_file && !file.open(*output, error)) {
        err << "vornix: " << error << "\n";
        return kExitBadInput;
    }
    std::ostream& sink = to_file ? file.stream() : out;
    const bool formatted = options.has("--format");
    auto printed = [&](const CellAddress& address) {
        PrintedValue line;
        line.label = cell_label(root, address);
        line.value = value_at(workbook, address);
        if (formatted) {
            line.display = displayed_text(session, address, line.value);
            line.formatted = true;
        }
        return line;
    };
    if (formatted) {
        for (PrintedValue& line : evaluated) {
            line.display = displayed_text(session, std::nullopt, line.value);
            line.formatted = true;
        }
    }
    switch (layout) {
        case Layout::Tsv:
        case Layout::Json: {
            std::vector<CellAddress> addresses;
            if (prints.empty() && evaluated.empty()) {
                std::vector<const Cell*> cells;
                workbook.for_each_cell([&](const Cell& cell) {
                    if (!shown_value(workbook, const_cast<Cell&>(cell)).is_empty()) {
                        cells.push_back(&cell);
                    }
                });
                for (const Cell* cell : in_sheet_order(std::move(cells))) {
                    addresses.push_back(cell->address);
                }
            } else {
                const std::map<uint16_t, RangeRef> used = used_ranges(workbook);
                for (Target& target : prints) {
                    if (!resolve_name(root, target, error)) {
                        return refuse(error);
                    }
                    append_range_cells(target.range, used, addresses);
                }
            }
            std::vector<PrintedValue> lines;
            lines.reserve(addresses.size());
            for (const CellAddress& address : addresses) {
                lines.push_back(printed(address));
            }
            if (layout == Layout::Json) {
                write_json(sink, lines, evaluated, reported, not_computed);
            } else {
                write_tsv(sink, lines);
                write_tsv(sink, evaluated);
            }
            break;
        }
        case Layout::Csv: {
            std::vector<std::vector<std::string>> rows;
            const std::map<uint16_t, RangeRef> used = used_ranges(workbook);
            if (const auto it = used.find(*csv_sheet); it != used.end()) {
                // From A1, so that a cell keeps its position in the grid.
                const RangeRef& box = it->second;
                for (uint32_t r = 0; r <= box.last.row(); ++r) {
                    std::vector<std::string>& row = rows.emplace_back();
                    for (uint32_t c = 0; c <= box.last.column(); ++c) {
                        const CellAddress address = CellAddress::make(r, c, *csv_sheet);
                        row.push_back(
                            displayed_text(session, address, value_at(workbook, address)));
                    }
                }
            }
            write_csv(sink, rows);
            break;
        }
        case Layout::Xlsx:
            if (!write_workbook_back(session, input, uncomputed, edited, sink, error)) {
                err << "vornix: " << error << "\n";
                return kExitBadInput;
            }
            break;
    }
    if (to_file && !file.commit(error)) {
        err << "vornix: " << error << "\n";
        return kExitBadInput;
    }
    const bool findings = failed_count != 0 || error_cells != 0;
    return options.has("--strict") && findings ? kExitFindings : kExitOk;
}

}  // namespace vornix::cli
