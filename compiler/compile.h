#pragma once
/// \file
/// The model compiler: turns a workbook read from an .xlsx file into the
/// engine's model, ready to be calculated or written as a model stream.
///
/// Every formula becomes a shared formula template in which each cell or
/// range reference is an argument placeholder; the references themselves are
/// the cell's own argument expressions. All formulas of the same shape (the
/// cells of a shared formula, a column of copied formulas) therefore share
/// one template, which keeps a model of a million formula cells small.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "compiler/xlsx_reader.h"
#include "engine/model/model_root.h"

namespace vornix {

/// Why the engine cannot reproduce a formula's result on this machine, from
/// the least to the most serious; a formula carries the most serious one.
enum class FormulaProblem : uint8_t {
    None = 0,
    /// The result changes from run to run (NOW, TODAY, RAND, RANDBETWEEN).
    Volatile,
    /// Calls a function that neither the engine nor a host can compute here
    /// (not catalogued, or computed only by the host program).
    NoImplementation,
    /// Reads another workbook.
    ExternalWorkbook,
    /// Uses a construct the engine does not have: dynamic arrays, "@", "#",
    /// references across several sheets, the newer error values.
    Unsupported,
    /// The formula text does not parse; the cell holds #NAME?.
    NotParsed,
};
inline constexpr size_t kFormulaProblemCount = 6;

/// A short English name of a problem ("not parsed", "external workbook" ...).
const char* formula_problem_name(FormulaProblem problem);

/// One formula cell as compiled (collected only when asked for).
struct CompiledFormulaCell {
    CellAddress address;
    /// The formula as the host shows it: "=..." for a formula, "{=...}" for
    /// the cells of an array formula, "{=TABLE(row,column)}" for the
    /// interior of a data table.
    TextString formula;
    FormulaProblem problem = FormulaProblem::None;
    std::string detail;  // what the problem is about; empty without one
};

struct CompileOptions {
    /// Fill CompileReport::formula_cells (costs memory on large workbooks).
    bool collect_formula_cells = false;
    /// Fill CompileReport::formula_list with the cells that have a problem
    /// only (what a calculation reports as not computed).
    bool collect_problem_cells = false;
    /// At most this many parse failures are described in the warnings.
    size_t max_warnings = 20;
};

struct CompileReport {
    size_t cells = 0;          // cells of the model
    size_t formula_cells = 0;  // cells computed by formulas, array members and tables included
    size_t templates = 0;
    size_t names = 0;
    size_t data_tables = 0;
    /// Formula cells per problem (index: FormulaProblem).
    std::array<size_t, kFormulaProblemCount> problems{};
    /// Formulas that do not parse, as "Sheet1!C5: message"; at most
    /// CompileOptions::max_warnings of them.
    std::vector<std::string> warnings;
    /// The formula cells collected (CompileOptions::collect_formula_cells,
    /// collect_problem_cells).
    std::vector<CompiledFormulaCell> formula_list;
};

/// Compiles a workbook into an empty root: sheets, cell values (a formula
/// cell keeps the value cached in the file), formula templates and bindings,
/// array formulas, data tables, defined names, hyperlinks, external links,
/// the date system and the iteration settings (also encoded into the
/// root's header word, see encode_workbook_settings). Functions are looked
/// up in the installed function directory (install_function_catalog()), so
/// that catalogued calls are marked built-in and the others go to the host
/// as user-defined functions. A formula that does not parse leaves #NAME?
/// in its cell; compiling never fails.
CompileReport compile_workbook(const XlsxWorkbook& book, ModelRoot& root,
                               const CompileOptions& options = {});

/// Compiles like compile_workbook and releases the workbook's cell records
/// (release_cell_records) as compiling passes them, so that a large
/// workbook's records and its model are not held in memory together. For
/// callers that will not write the workbook back.
CompileReport compile_workbook_releasing_cells(XlsxWorkbook& book, ModelRoot& root,
                                               const CompileOptions& options = {});

/// A formula added to a compiled root, and why the engine cannot compute
/// it here (FormulaProblem::None when it can).
struct AddedFormula {
    FormulaProblem problem = FormulaProblem::None;
    std::string detail;
};

/// Puts a formula (its text without "=") into a cell of a root compiled from
/// `book`, as if the workbook had held it there: the cell is created when
/// absent and a formula it held is replaced. `book` gives the scope of
/// sheet-level names and the links to other workbooks; null for a root
/// loaded from a model, whose bare names mean their first definition. A
/// formula that does not parse leaves #NAME? in the cell. The caller
/// derives the cell's dependencies once the root is attached to a host.
AddedFormula compile_cell_formula(ModelRoot& root, const XlsxWorkbook* book,
                                  const CellAddress& address, TextView formula);

/// A formula compiled to be evaluated outside any cell, as defined names
/// are: its references stand in the tree itself. No tree when it does not
/// parse or is too deep.
struct CompiledExpression {
    NodePtr tree;
    FormulaProblem problem = FormulaProblem::None;
    std::string detail;
};
CompiledExpression compile_expression(ModelRoot& root, const XlsxWorkbook* book, uint16_t sheet,
                                      TextView formula);

/// The workbook settings that the host would otherwise supply, packed into
/// the model stream's free header word: bit 0 the 1904 date system, bit 1
/// iterative calculation, bits 2-15 the maximum change (a 10-bit mantissa
/// times a power of ten, bits 2-11 and 12-15), bits 16-31 the maximum
/// number of iterations (at most 65535).
uint32_t encode_workbook_settings(const ModelRoot& root);
/// Sets the date system and iteration settings of a loaded root from its
/// header word.
void apply_workbook_settings(ModelRoot& root);

}  // namespace vornix
