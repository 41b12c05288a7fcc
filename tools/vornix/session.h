#pragma once
/// \file
/// What the commands share: opening a workbook (compiled on the fly) or a
/// model stream, running the engine on it with the standalone host, reading
/// cell references from the command line and writing values as text or JSON.

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "compiler/compile.h"
#include "compiler/xlsx_reader.h"
#include "engine/model/model_root.h"
#include "tools/vornix/standalone_host.h"

namespace vornix::cli {

/// An opened input: the model, its host and, for a workbook, what was read
/// and how it compiled.
struct Session {
    std::unique_ptr<StandaloneHost> host;
    std::unique_ptr<ModelRoot> root;
    std::optional<XlsxWorkbook> book;  // set when the input was a workbook
    CompileReport report;
};

/// Whether a file starts like a workbook: a zip archive (a workbook
/// package) or an OLE compound file (an encrypted or a legacy workbook,
/// which the workbook reader names as such).
bool looks_like_workbook(const std::string& path);

/// Opens a workbook (.xlsx, .xlsm: read and compiled) or a model stream (raw
/// or compressed blocks). False with a message naming the file when it is
/// missing, not a regular file, unreadable, neither of the two, or damaged;
/// every command gives the same message for the same file. Unless
/// `keep_cell_records`, a workbook's cell records are released as it is
/// compiled (for commands that do not write it back).
bool open_input(const std::string& path, const CompileOptions& options, Session& session,
                std::string& error, bool keep_cell_records = true);

/// A cell whose value the engine could not compute here, and why.
struct Uncomputed {
    std::string reason;  // the kind of reason, shared by the cells of a group
    std::string detail;  // the particulars (the cell read, the function)
};

using UncomputedCells = std::unordered_map<const Cell*, Uncomputed>;

/// The kind of reason of a cell that reads another that was not computed.
inline constexpr const char* kReadsUncomputed = "reads cells that could not be computed";

/// Adds to `cells` (which may hold the caller's own findings) the formula
/// cells the engine could not compute after the calculation: a formula that
/// did not compile (`problems`: the compile report's cells with a problem;
/// volatile results count only with `volatile_counts`), a function only a
/// host program computes, another workbook, a circular reference while
/// iterative calculation is off; then every cell that reads one of them,
/// with `propagated` as its reason. The cells `typed_over` (an edit put a
/// value over their formula) are inputs now and are left out.
void find_uncomputed(Session& session, const std::vector<CompiledFormulaCell>& problems,
                     bool volatile_counts, const char* propagated,
                     const std::unordered_set<const Cell*>& typed_over, UncomputedCells& cells);

/// Installs the standalone host, attaches it (dependencies, first
/// calculation) and recomputes every formula cell.
void calculate(Session& session);

/// Recalculates after edits of the changed cells, as a host does (the
/// volatile cells join them).
void recalculate_edits(Session& session, std::vector<Cell*> changed);

/// A range of the model named on the command line: "Sheet1!A1",
/// "'My sheet'!B2:C5" or "A1" (first sheet). False with a message.
bool parse_range_argument(const ModelRoot& root, const std::string& text, RangeRef& range,
                          std::string& error);

/// A range named by reference or by a defined name (evaluated as a
/// reference, so the model must be calculated first). False with a message.
bool resolve_range_argument(ModelRoot& root, const std::string& text, RangeRef& range,
                            std::string& error);

/// Whether a cell may take an edit as a host allows it (not a part of an
/// array formula or a data table; a missing cell may); false with a message.
bool editable(const ModelRoot& root, const Cell* cell, const CellAddress& address,
              std::string& error);

/// Puts a typed value into a cell as a host edit does: a formula typed over
/// is switched off, the value stored.
void apply_value(ModelRoot& root, Cell& cell, const CellValue& value);

/// A value as a user types it into a cell: nothing is empty, numbers, dates
/// and times become numbers, TRUE/FALSE booleans, error names errors, a
/// leading apostrophe keeps the rest as text.
CellValue parse_typed_value(const std::string& text, bool date1904);

/// "Sheet1!A1", the sheet name quoted only when it needs quotes.
std::string cell_label(const ModelRoot& root, const CellAddress& address);

/// What a cell shows: array members their element, an array anchor its
/// first element.
CellValue shown_value(Workbook& workbook, Cell& cell);

/// The engine's text form: numbers as format_number writes them, booleans
/// and errors by their literal names, texts as they are, empty as nothing.
std::string value_text(const CellValue& value);

/// A JSON string literal.
std::string json_string(std::string_view text);
/// A value as JSON: numbers as the shortest number that reads back to the
/// same double, booleans, texts and errors as strings, empty as null; a
/// number that is not finite as a string.
std::string json_value(const CellValue& value);
/// The kind of a value for JSON output: "number", "text", "boolean",
/// "error", "empty".
const char* value_kind_name(const CellValue& value);

}  // namespace vornix::cli
