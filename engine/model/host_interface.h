#pragma once
/// \file
/// The engine's abstract view of the host spreadsheet. The model holds a
/// pointer to one; the host bridge implements it on the real host, tests and
/// the command line implement it without one. Every operation answers its
/// failure value in this base class, so a host implements only what it can.

#include <cstdint>
#include <functional>
#include <span>

#include "engine/model/function_directory.h"
#include "engine/values/cell_value.h"

namespace vornix {

class Cell;
class Node;

/// The host operations by number: the order of the interface below, and
/// the numbers by which the host bridge's tables and the engine's
/// documentation name them.
enum class HostOperation : int {
    RefreshSheetList = 1,
    HostInformation = 2,
    ReportChangedCell = 3,
    ReadHostCell = 4,
    SetFillColour = 5,
    SetFontColour = 6,
    CallFunctionByName = 7,
    CallFunctionByNameNodes = 8,
    VisitHostPrecedents = 9,
    RecalculateHostCell = 10,
    EvaluateFormulaText = 11,
    CallBuiltin = 12,
    CallBuiltinCApi = 13,
    Language = 14,
    OpenExternalWorkbooks = 15,
    ReadExternal = 16,
    IsWorkbookOpen = 17,
    OpenWorkbook = 18,
    DdeOpen = 19,
    DdeClose = 20,
    DdeRequestHost = 21,
    DdeRequestOwn = 22,
    RefreshControlLinks = 23,
    RestoreControlMacros = 24,
    DateSystem1904 = 25,
    CalculationMode = 26,
    SwitchToManualCalculation = 27,
    RestoreCalculationMode = 28,
    KeepProtectionData = 29,
    RefreshPass = 30,
    ResolveReferenceText = 31,
    RowVisibility = 32,
};
inline constexpr int kHostOperationCount = 32;

/// Whether a worksheet row shows: SUBTOTAL's codes 1 to 11 leave out the
/// rows a filter hides, 101 to 111 every hidden row.
enum class RowShown : uint8_t { Shown, HiddenByHand, HiddenByFilter };

class HostInterface {
public:
    virtual ~HostInterface() = default;

    /// Whether a real host program stands behind this interface.
    virtual bool is_real_host() const { return false; }

    // RefreshSheetList (1): drops cached sheet objects and re-reads the sheets; any sheet known?
    virtual bool refresh_sheet_list() { return false; }
    // HostInformation (2): host information ("ver" answers the version number); result unchanged
    // otherwise.
    virtual void host_information(TextView /*what*/, CellValue& /*result*/) {}
    // ReportChangedCell (3): report a changed cell: 1 written, 0 nothing to write, -1 host failure.
    virtual int report_changed_cell(Cell& /*cell*/) { return 0; }
    // ReadHostCell (4): read the host cell at an address: 1 read, 0 not bound, -1 host failure.
    virtual int read_host_cell(const CellAddress& /*address*/, CellValue& /*result*/) { return 0; }
    // SetFillColour (5), SetFontColour (6): cell colours.
    virtual void set_fill_colour(const CellAddress& /*address*/, uint32_t /*colour*/) {}
    virtual void set_font_colour(const CellAddress& /*address*/, uint32_t /*colour*/) {}
    // CallFunctionByName (7): call a host (user-defined) function by name with evaluated arguments.
    virtual bool call_function_by_name(TextView /*name*/, ArgList /*args*/, CellValue& /*result*/) {
        return false;
    }
    // CallFunctionByNameNodes (8): the same with the call's argument nodes (references passed as
    // ranges).
    virtual bool call_function_by_name_nodes(TextView /*name*/,
                                             std::span<const Node* const> /*args*/,
                                             CellValue& /*result*/) {
        return false;
    }
    // VisitHostPrecedents (9): visit the direct precedents of a host cell (address by address).
    virtual bool visit_host_precedents(const CellAddress& /*address*/,
                                       const std::function<void(const RangeRef&)>& /*visit*/) {
        return false;
    }
    // RecalculateHostCell (10): recalculate a host cell and read it (same answers as
    // ReadHostCell). May throw, after which the caller falls back to
    // ReadHostCell.
    virtual int recalculate_host_cell(const CellAddress& /*address*/, CellValue& /*result*/) {
        return 0;
    }
    // EvaluateFormulaText (11): evaluate formula text (English notation when `english`).
    virtual bool evaluate_formula_text(TextView /*text*/, bool /*english*/, CellValue& /*result*/) {
        return false;
    }
    // CallBuiltin (12): compute a built-in function by number through automation.
    virtual bool call_builtin(int /*number*/, ArgList /*args*/, CellValue& /*result*/) {
        return false;
    }
    // CallBuiltinCApi (13): compute a built-in function by number through the C API.
    virtual bool call_builtin_c_api(const Cell* /*current*/, int /*number*/, ArgList /*args*/,
                                    CellValue& /*result*/) {
        return false;
    }
    // Language (14): user-interface language of the host (0 when unknown).
    virtual int language() { return 0; }
    // OpenExternalWorkbooks (15): open the external workbooks the model refers to.
    virtual void open_external_workbooks() {}
    // ReadExternal (16): read a value from an external workbook (path empty: through the host).
    virtual bool read_external(TextView /*workbook_path*/, TextView /*reference*/,
                               CellValue& /*result*/) {
        return false;
    }
    // IsWorkbookOpen (17), OpenWorkbook (18): external workbooks in the host.
    virtual bool is_workbook_open(TextView /*path*/) { return false; }
    virtual bool open_workbook(TextView /*path*/) { return false; }
    // DdeOpen (19): open a DDE conversation; the channel, negative on failure.
    virtual int dde_open(TextView /*service*/, TextView /*topic*/) { return -1; }
    // DdeClose (20): close a DDE conversation.
    virtual bool dde_close(int /*channel*/) { return false; }
    // DdeRequestHost (21): request a DDE item through the host's channel.
    virtual bool dde_request_host(int /*channel*/, TextView /*item*/, CellValue& /*result*/) {
        return false;
    }
    // DdeRequestOwn (22): request a DDE item through the runtime's own client.
    virtual bool dde_request_own(TextView /*service*/, TextView /*topic*/, TextView /*item*/,
                                 CellValue& /*result*/) {
        return false;
    }
    // RefreshControlLinks (23), RestoreControlMacros (24): after loading, refresh
    // control links and restore control macros.
    virtual void refresh_control_links() {}
    virtual void restore_control_macros() {}
    // DateSystem1904 (25): the workbook's 1904 date system.
    virtual bool date_system_1904() { return false; }
    // CalculationMode (26): the host's calculation mode.
    virtual int calculation_mode() { return 0; }
    // SwitchToManualCalculation (27): switch to manual calculation; whether the previous mode was
    // not automatic.
    virtual bool switch_to_manual_calculation() { return false; }
    // RestoreCalculationMode (28): restore the calculation mode remembered by
    // SwitchToManualCalculation.
    virtual bool restore_calculation_mode() { return false; }
    // KeepProtectionData (29): keep (or, with an empty span, clear) the pass's protection data.
    virtual void keep_protection_data(std::span<const uint8_t> /*data*/) {}
    // RefreshPass (30): after loading, the refresh pass over the sheets' refreshable items.
    virtual void refresh_pass() {}
    // ResolveReferenceText (31): resolve a reference text to a sheet and a range.
    virtual bool resolve_reference_text(TextView /*text*/, RangeRef& /*range*/) { return false; }
    // RowVisibility (32): whether a row (from 0) of a sheet (by index) shows, and if hidden,
    // whether a filter hid it. A host that does not know answers that every row shows.
    virtual RowShown row_visibility(uint16_t /*sheet*/, uint32_t /*row*/) {
        return RowShown::Shown;
    }
};

/// A host failure (automation error, lost host) raised by a host operation.
/// The engine catches it (and anything else an operation throws) per cell
/// while computing and reporting cells; from the other operations it leaves
/// the engine's entry points after they have restored their state (see
/// recalc.h). Host implementations may throw this or any other exception.
class HostFailure : public std::exception {
public:
    const char* what() const noexcept override { return "host failure"; }
};

/// Answers every operation with its failure value: the engine runs without a host.
class NullHost : public HostInterface {};

}  // namespace vornix
