// vornix check: the engine against the results the host program cached.

#include "tools/vornix/check.h"

#include <cmath>
#include <deque>
#include <filesystem>
#include <map>
#include <ostream>
#include <unordered_map>

#include "compiler/formula_ast.h"
#include "engine/formula/engine_state.h"
#include "engine/values/conversions.h"
#include "tools/vornix/commands.h"
#include "tools/vornix/session.h"

namespace vornix::cli {
namespace {

constexpr const char* kReadsUnsupported = "reads cells that are not supported";

std::string expected_text(const XlsxWorkbook& book, const XlsxCell* cell) {
    if (cell == nullptr) {
        return {};
    }
    switch (cell->kind) {
        case CachedKind::None:
            return {};
        case CachedKind::Number:
            return utf8(format_number(cell->number));
        case CachedKind::Text:
            return utf8(book.text(*cell));
        case CachedKind::Boolean:
            return cell->boolean() ? "TRUE" : "FALSE";
        case CachedKind::Error:
            return utf8(formula_error_text(cell->error()));
    }
    return {};
}

bool matches(const XlsxWorkbook& book, const XlsxCell* expected, const CellValue& got) {
    const CachedKind kind = expected != nullptr ? expected->kind : CachedKind::None;
    const bool got_nothing = got.is_empty() || (got.is_text() && got.text_value().empty());
    switch (kind) {
        case CachedKind::None:
            return got_nothing;
        case CachedKind::Number:
            return got.is_numeric() && numbers_match(expected->number, got.number_value());
        case CachedKind::Text: {
            const TextView text = book.text(*expected);
            return text.empty() ? got_nothing : got.is_text() && got.text_value() == text;
        }
        case CachedKind::Boolean:
            return got.is_boolean() && got.boolean_value() == expected->boolean();
        case CachedKind::Error: {
            const std::optional<ErrorCode> code = engine_error_code(expected->error());
            return code.has_value() && got.is_error() && got.error_value() == *code;
        }
    }
    return false;
}

const XlsxCell* cached_cell(const XlsxWorkbook& book, const CellAddress& address) {
    if (address.sheet >= book.sheets.size()) {
        return nullptr;
    }
    return book.sheets[address.sheet].find(address.row(), address.column());
}

struct Unsupported {
    std::string reason;
    std::string detail;
};

}  // namespace

bool numbers_match(double expected, double got) {
    const double difference = std::fabs(expected - got);
    return difference <= 1e-12 ||
           difference <= 1e-9 * std::max(std::fabs(expected), std::fabs(got));
}

FileCheck check_workbook(const std::string& path, const std::string& label) {
    FileCheck result;
    result.file = label;
    std::error_code code;
    if (!std::filesystem::exists(path, code)) {
        result.error = path + ": no such file";
        return result;
    }
    if (!looks_like_zip(path)) {
        result.error = path + ": not a workbook (.xlsx)";
        return result;
    }
    Session session;
    CompileOptions options;
    options.collect_formula_cells = true;
    std::string error;
    if (!open_input(path, options, session, error)) {
        result.error = error;
        return result;
    }
    calculate(session);
    ModelRoot& root = *session.root;
    Workbook& workbook = root.workbook;
    const XlsxWorkbook& book = *session.book;

    // Cells the engine cannot reproduce by themselves...
    std::unordered_map<const Cell*, Unsupported> unsupported;
    std::deque<Cell*> pending;
    auto mark = [&](Cell* cell, std::string reason, std::string detail) {
        if (cell != nullptr &&
            unsupported.try_emplace(cell, Unsupported{std::move(reason), std::move(detail)})
                .second) {
            pending.push_back(cell);
        }
    };
    for (const CompiledFormulaCell& formula : session.report.formula_list) {
        Cell* cell = workbook.find_cell(formula.address);
        if (formula.problem != FormulaProblem::None) {
            mark(cell, formula.detail, formula.detail);
            continue;
        }
        const XlsxCell* cached = cached_cell(book, formula.address);
        if (cached != nullptr && cached->kind == CachedKind::Error &&
            !engine_error_code(cached->error())) {
            const std::string name = utf8(formula_error_text(cached->error()));
            mark(cell, "the host's result " + name + " has no counterpart in the engine", name);
        }
    }
    for (const auto& [cell, what] : session.host->cells_needing_host()) {
        mark(const_cast<Cell*>(cell), what, what);
    }
    // ... and every cell that reads one of them.
    EngineState& state = EngineState::of(workbook);
    RangeIndex& ranges = state.ranges(workbook);
    while (!pending.empty()) {
        Cell* cell = pending.front();
        pending.pop_front();
        const std::string source = cell_label(root, cell->address);
        for (Cell* dependent : cell->dependents) {
            mark(dependent, kReadsUnsupported, source);
        }
        ranges.for_each_containing(cell->address, [&](RangeIndex::Entry& entry) {
            for (Cell* reader : entry.second.readers) {
                mark(reader, kReadsUnsupported, source);
            }
        });
    }

    for (const CompiledFormulaCell& formula : session.report.formula_list) {
        ++result.formula_cells;
        Cell* cell = workbook.find_cell(formula.address);
        const XlsxCell* cached = cached_cell(book, formula.address);
        CheckedCell checked;
        checked.cell = cell_label(root, formula.address);
        checked.formula = utf8(formula.formula);
        checked.expected = expected_text(book, cached);
        const CellValue got = cell != nullptr ? shown_value(workbook, *cell) : CellValue();
        checked.got = value_text(got);
        if (auto it = unsupported.find(cell); it != unsupported.end()) {
            checked.reason = it->second.reason;
            checked.detail = it->second.detail;
            result.not_supported.push_back(std::move(checked));
        } else if (matches(book, cached, got)) {
            ++result.matched;
        } else {
            result.mismatched.push_back(std::move(checked));
        }
    }
    return result;
}

int run_check(const Arguments& args, std::ostream& out, std::ostream& err) {
    std::vector<std::string> files;
    bool json = false;
    for (const std::string& arg : args) {
        if (arg == "--json") {
            json = true;
        } else if (!arg.empty() && arg[0] == '-') {
            err << "vornix check: unexpected argument '" << arg << "'\n"
                << "usage: vornix check BOOK.xlsx ... [--json]\n";
            return 2;
        } else {
            files.push_back(arg);
        }
    }
    if (files.empty()) {
        err << "usage: vornix check BOOK.xlsx ... [--json]\n";
        return 2;
    }
    size_t total = 0;
    size_t matched = 0;
    size_t mismatched = 0;
    size_t not_supported = 0;
    bool unreadable = false;
    std::string json_files;
    for (const std::string& file : files) {
        const FileCheck check = check_workbook(file, file);
        if (!check.error.empty()) {
            unreadable = true;
            err << "vornix: " << check.error << "\n";
        }
        total += check.formula_cells;
        matched += check.matched;
        mismatched += check.mismatched.size();
        not_supported += check.not_supported.size();
        if (json) {
            auto cells = [](const std::vector<CheckedCell>& list, bool with_reason) {
                std::string text = "[";
                for (size_t i = 0; i < list.size(); ++i) {
                    const CheckedCell& c = list[i];
                    text += (i == 0 ? "{" : ",{");
                    text += "\"cell\":" + json_string(c.cell) +
                            ",\"formula\":" + json_string(c.formula) +
                            ",\"expected\":" + json_string(c.expected) +
                            ",\"got\":" + json_string(c.got);
                    if (with_reason) {
                        text += ",\"reason\":" + json_string(c.reason) +
                                ",\"detail\":" + json_string(c.detail);
                    }
                    text += "}";
                }
                return text + "]";
            };
            json_files += (json_files.empty() ? "{" : ",{");
            json_files += "\"file\":" + json_string(check.file);
            if (!check.error.empty()) {
                json_files += ",\"error\":" + json_string(check.error);
            }
            json_files += ",\"formula_cells\":" + std::to_string(check.formula_cells) +
                          ",\"matched\":" + std::to_string(check.matched) +
                          ",\"mismatched\":" + cells(check.mismatched, false) +
                          ",\"not_supported\":" + cells(check.not_supported, true) + "}";
            continue;
        }
        if (!check.error.empty()) {
            continue;
        }
        out << check.file << ": " << check.matched << " of " << check.formula_cells
            << " formula cells match, " << check.mismatched.size() << " mismatch, "
            << check.not_supported.size() << " not supported\n";
        for (const CheckedCell& c : check.mismatched) {
            out << "  mismatch " << c.cell << " " << c.formula << ": expected '" << c.expected
                << "', got '" << c.got << "'\n";
        }
        std::map<std::string, size_t> reasons;
        for (const CheckedCell& c : check.not_supported) {
            ++reasons[c.reason];
        }
        for (const auto& [reason, count] : reasons) {
            out << "  not supported: " << count << (count == 1 ? " cell: " : " cells: ") << reason
                << "\n";
        }
    }
    if (json) {
        out << "{\"files\":[" << json_files << "],\"formula_cells\":" << total
            << ",\"matched\":" << matched << ",\"mismatched\":" << mismatched
            << ",\"not_supported\":" << not_supported << "}\n";
    } else {
        out << "check: " << matched << " of " << total << " formula cells match, " << mismatched
            << " mismatch, " << not_supported << " not supported\n";
    }
    if (unreadable) {
        return 2;
    }
    return mismatched != 0 ? 1 : 0;
}

}  // namespace vornix::cli
