// The command dispatcher and the compile and calc commands.

#include "tools/vornix/commands.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <tuple>
#include <unordered_set>

#include "engine/formula/recalc.h"
#include "engine/functions/catalog.h"
#include "engine/model/compressed_block.h"
#include "engine/model/model_stream.h"
#include "tools/vornix/session.h"

namespace vornix::cli {
namespace {

constexpr const char* kUsage =
    "usage: vornix COMMAND ...\n"
    "commands:\n"
    "  dump MODEL                          print a model stream (raw or compressed blocks)\n"
    "  compile BOOK.xlsx -o MODEL [--compressed]\n"
    "                                      compile a workbook into a model stream\n"
    "  calc BOOK.xlsx|MODEL [--set SHEET!A1=VALUE ...] [--print RANGE ...] [--json]\n"
    "                                      calculate, apply edits, print cell values\n"
    "  check BOOK.xlsx ... [--json]        compare the engine with the values the files cache\n";

/// Writes the model chunk by chunk (compressed blocks laid end to end when
/// asked), so that the whole stream is never held twice. Answers the bytes
/// written, or none with an error.
std::optional<uint64_t> write_model_file(const ModelRoot& root, const std::string& path,
                                         bool compressed, std::string& error) {
    // The model goes to a file beside the target first, so a failure part of
    // the way leaves an earlier model at the target as it was.
    const std::string partial = path + ".partial";
    auto fail = [&](std::string why) -> std::optional<uint64_t> {
        error = std::move(why);
        std::error_code ignored;
        std::filesystem::remove(partial, ignored);
        return std::nullopt;
    };
    std::ofstream file(partial, std::ios::binary | std::ios::trunc);
    if (!file) {
        error = "cannot create " + path;
        return std::nullopt;
    }
    uint64_t written = 0;
    bool compressed_ok = true;
    try {
        write_model(root, [&](std::vector<uint8_t>&& chunk) {
            std::vector<uint8_t> piece = std::move(chunk);
            if (compressed) {
                auto block = compress_block(piece);
                if (!block) {
                    compressed_ok = false;
                    return;
                }
                piece = std::move(*block);
            }
            file.write(reinterpret_cast<const char*>(piece.data()),
                       static_cast<std::streamsize>(piece.size()));
            written += piece.size();
        });
    } catch (const std::length_error& e) {
        file.close();
        return fail(std::string("cannot write the model: ") + e.what());
    }
    if (!compressed_ok) {
        file.close();
        return fail("cannot compress the model");
    }
    file.close();
    if (!file) {
        return fail("cannot write " + path);
    }
    std::error_code renamed;
    std::filesystem::rename(partial, path, renamed);
    if (renamed) {
        return fail("cannot write " + path + ": " + renamed.message());
    }
    return written;
}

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
    if (equals == std::string::npos) {
        return false;
    }
    reference = text.substr(0, equals);
    value = text.substr(equals + 1);
    return true;
}

/// Puts a typed value into a cell as a host edit does: a formula typed over
/// is switched off, the value stored.
bool apply_edit(ModelRoot& root, const RangeRef& range, const CellValue& value,
                std::vector<Cell*>& changed, std::string& error) {
    Workbook& workbook = root.workbook;
    Cell& cell = workbook.get_or_create_cell(range.first);
    if (cell.is_array_member() ||
        (cell.has(kArrayFormula) && !cell.array_range().is_single_cell() &&
         cell.array_range().is_valid())) {
        error = "cannot change " + cell_label(root, range.first) + ": part of an array formula";
        return false;
    }
    if (cell.has(kDataTableCell)) {
        error = "cannot change " + cell_label(root, range.first) + ": part of a data table";
        return false;
    }
    if (cell.has_active_formula()) {
        // A value typed over a formula replaces it, and with it what the
        // formula made of the cell.
        root.input_edit = true;
        workbook.unbind_formula(cell);
        cell.clear(kVolatile | kDynamicDependencies | kArrayFormula | kSubtotalFormula);
        workbook.register_cell(cell);
    }
    cell.value = value;
    if (std::find(changed.begin(), changed.end(), &cell) == changed.end()) {
        changed.push_back(&cell);
    }
    return true;
}

void print_cells(ModelRoot& root, const std::vector<Cell*>& cells,
                 const std::vector<Cell*>& reported, bool json, std::ostream& out) {
    Workbook& workbook = root.workbook;
    if (!json) {
        for (Cell* cell : cells) {
            out << cell_label(root, cell->address) << '\t'
                << value_text(shown_value(workbook, *cell)) << '\n';
        }
        return;
    }
    out << "{\"cells\":[";
    for (size_t i = 0; i < cells.size(); ++i) {
        const CellValue value = shown_value(workbook, *cells[i]);
        out << (i == 0 ? "" : ",")
            << "{\"cell\":" << json_string(cell_label(root, cells[i]->address)) << ",\"type\":\""
            << value_kind_name(value) << "\",\"value\":" << json_value(value) << "}";
    }
    out << "],\"changed\":[";
    for (size_t i = 0; i < reported.size(); ++i) {
        out << (i == 0 ? "" : ",") << json_string(cell_label(root, reported[i]->address));
    }
    out << "]}\n";
}

}  // namespace

int run_compile(const Arguments& args, std::ostream& out, std::ostream& err) {
    std::string input;
    std::string output;
    bool compressed = false;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-o" && i + 1 < args.size()) {
            output = args[++i];
        } else if (args[i] == "--compressed") {
            compressed = true;
        } else if (input.empty() && !args[i].empty() && args[i][0] != '-') {
            input = args[i];
        } else {
            err << "vornix compile: unexpected argument '" << args[i] << "'\n";
            err << "usage: vornix compile BOOK.xlsx -o MODEL [--compressed]\n";
            return 2;
        }
    }
    if (input.empty() || output.empty()) {
        err << "usage: vornix compile BOOK.xlsx -o MODEL [--compressed]\n";
        return 2;
    }
    XlsxReadResult read = read_xlsx(input);
    if (!read.ok()) {
        err << "vornix: " << read.error << "\n";
        return 2;
    }
    ModelRoot root;
    const CompileReport report = compile_workbook(*read.workbook, root);
    for (const std::string& warning : report.warnings) {
        err << "vornix: warning: " << warning << "\n";
    }
    std::string error;
    const std::optional<uint64_t> size = write_model_file(root, output, compressed, error);
    if (!size) {
        err << "vornix: " << error << "\n";
        return 2;
    }
    out << "compiled " << input << ": " << report.cells << " cells, " << report.formula_cells
        << " formula cells, " << report.templates << " templates, " << report.names << " names, "
        << report.data_tables << " data tables -> " << output << " (" << *size << " bytes)\n";
    const size_t not_compiled = report.problems[static_cast<size_t>(FormulaProblem::NotParsed)];
    if (not_compiled != 0) {
        out << not_compiled << " formulas do not parse and hold #NAME?\n";
    }
    return 0;
}

int run_calc(const Arguments& args, std::ostream& out, std::ostream& err) {
    std::string input;
    std::vector<std::string> edits;
    std::vector<std::string> prints;
    bool json = false;
    constexpr const char* kCalcUsage =
        "usage: vornix calc BOOK.xlsx|MODEL [--set SHEET!A1=VALUE ...] [--print RANGE ...] "
        "[--json]\n";
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--set" && i + 1 < args.size()) {
            edits.push_back(args[++i]);
        } else if (args[i] == "--print" && i + 1 < args.size()) {
            prints.push_back(args[++i]);
        } else if (args[i] == "--json") {
            json = true;
        } else if (input.empty() && !args[i].empty() && args[i][0] != '-') {
            input = args[i];
        } else {
            err << "vornix calc: unexpected argument '" << args[i] << "'\n" << kCalcUsage;
            return 2;
        }
    }
    if (input.empty()) {
        err << kCalcUsage;
        return 2;
    }
    Session session;
    std::string error;
    if (!open_input(input, CompileOptions{}, session, error)) {
        err << "vornix: " << error << "\n";
        return 2;
    }
    for (const std::string& warning : session.report.warnings) {
        err << "vornix: warning: " << warning << "\n";
    }
    ModelRoot& root = *session.root;
    // Every argument is checked before anything is calculated.
    std::vector<std::pair<RangeRef, CellValue>> assignments;
    for (const std::string& edit : edits) {
        std::string reference;
        std::string value;
        RangeRef range;
        if (!split_assignment(edit, reference, value)) {
            err << "vornix calc: '" << edit << "' is not SHEET!A1=VALUE\n";
            return 2;
        }
        if (!parse_range_argument(root, reference, range, error)) {
            err << "vornix calc: " << error << "\n";
            return 2;
        }
        if (!range.is_single_cell()) {
            err << "vornix calc: --set takes one cell, not '" << reference << "'\n";
            return 2;
        }
        assignments.emplace_back(range, parse_typed_value(value, root.date_system_1904));
    }
    std::vector<RangeRef> ranges;
    for (const std::string& text : prints) {
        RangeRef range;
        if (!parse_range_argument(root, text, range, error)) {
            err << "vornix calc: " << error << "\n";
            return 2;
        }
        ranges.push_back(range);
    }

    calculate(session);
    std::vector<Cell*> changed;
    for (const auto& [range, value] : assignments) {
        if (!apply_edit(root, range, value, changed, error)) {
            err << "vornix calc: " << error << "\n";
            return 2;
        }
    }
    if (!changed.empty()) {
        // As the host bridge does: volatile cells join the changed cells of
        // every recalculation.
        std::unordered_set<Cell*> listed(changed.begin(), changed.end());
        root.workbook.volatile_cells.for_each([&](Cell& cell) {
            if (listed.insert(&cell).second) {
                changed.push_back(&cell);
            }
        });
        recalculate(root, changed);
    }
    std::vector<Cell*> reported;
    std::unordered_set<Cell*> seen;
    for (Cell* cell : session.host->changed_cells()) {
        if (seen.insert(cell).second) {
            reported.push_back(cell);
        }
    }

    Workbook& workbook = root.workbook;
    std::vector<Cell*> cells;
    if (ranges.empty()) {
        workbook.for_each_cell([&](const Cell& cell) {
            Cell& c = const_cast<Cell&>(cell);
            if (!shown_value(workbook, c).is_empty()) {
                cells.push_back(&c);
            }
        });
        // Sheet by sheet, rows before columns, as the sheets read.
        std::sort(cells.begin(), cells.end(), [](const Cell* a, const Cell* b) {
            const auto key = [](const Cell* c) {
                return std::make_tuple(c->address.lookup_sheet(), c->address.row(),
                                       c->address.column());
            };
            return key(a) < key(b);
        });
    } else {
        for (const RangeRef& range : ranges) {
            for (uint32_t r = range.first.row(); r <= range.last.row(); ++r) {
                for (uint32_t c = range.first.column(); c <= range.last.column(); ++c) {
                    cells.push_back(
                        &workbook.get_or_create_cell(CellAddress::make(r, c, range.first.sheet)));
                }
            }
        }
    }
    print_cells(root, cells, reported, json, out);
    return 0;
}

int run_command(const Arguments& args, std::ostream& out, std::ostream& err) {
    if (args.empty()) {
        err << kUsage;
        return 2;
    }
    const std::string& command = args[0];
    const Arguments rest(args.begin() + 1, args.end());
    try {
        install_function_catalog();
        if (command == "dump") {
            out.flush();
            const int status = run_dump(rest);
            std::fflush(stdout);
            return status;
        }
        if (command == "compile") {
            return run_compile(rest, out, err);
        }
        if (command == "calc") {
            return run_calc(rest, out, err);
        }
        if (command == "check") {
            return run_check(rest, out, err);
        }
        if (command == "--help" || command == "-h" || command == "help") {
            out << kUsage;
            return 0;
        }
    } catch (const std::exception& e) {
        err << "vornix: " << e.what() << "\n";
        return 2;
    }
    err << "vornix: unknown command '" << command << "'\n" << kUsage;
    return 2;
}

}  // namespace vornix::cli
