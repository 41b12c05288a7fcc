#pragma once
/// \file
/// A host for tests: keeps every report and host call, answers reads of
/// host cells from a table, and counts calls, so that what the engine asks of
/// its host can be checked exactly.

#include <map>
#include <string>
#include <vector>

#include "engine/model/host_interface.h"
#include "engine/model/model_root.h"

namespace vornix::testing {

class RecordingHost : public HostInterface {
public:
    struct Call {
        std::string route;  // "builtin", "user", "text"
        int number = -1;
        TextString name;
        std::vector<CellValue> args;
    };

    bool is_real_host() const override { return real_host; }

    int report_changed_cell(Cell& cell) override;
    int read_host_cell(const CellAddress& address, CellValue& result) override;
    int recalculate_host_cell(const CellAddress& address, CellValue& result) override;
    bool call_builtin(int number, ArgList args, CellValue& result) override;
    bool call_function_by_name(TextView name, ArgList args, CellValue& result) override;
    bool evaluate_formula_text(TextView text, bool english, CellValue& result) override;
    bool date_system_1904() override { return date1904; }
    bool switch_to_manual_calculation() override {
        ++manual_switches;
        return false;
    }
    bool restore_calculation_mode() override {
        ++mode_restores;
        return true;
    }
    RowShown row_visibility(uint16_t sheet, uint32_t row) override {
        const auto it = hidden_rows.find({sheet, row});
        return it == hidden_rows.end() ? RowShown::Shown : it->second;
    }

    /// Reported cells in report order, with the value each had when reported.
    std::vector<std::pair<CellAddress, CellValue>> reports;
    /// Values of host cells, read for Input cells.
    std::map<std::tuple<uint16_t, uint32_t, uint32_t>, CellValue> host_cells;
    std::vector<Call> calls;
    std::vector<TextString> texts;
    /// What host functions answer (by number, then by name); unanswered
    /// calls report failure.
    std::map<int, CellValue> builtin_answers;
    std::map<TextString, CellValue> user_answers;
    /// Hidden rows by sheet and row (from 0); the others show.
    std::map<std::pair<uint16_t, uint32_t>, RowShown> hidden_rows;
    /// Whether the host stands for the host program (whose own functions
    /// then answer what only it knows).
    bool real_host = true;
    bool date1904 = false;
    int manual_switches = 0;
    int mode_restores = 0;
    int host_reads = 0;

    void set_host_cell(const CellAddress& address, const CellValue& value) {
        host_cells[key(address)] = value;
    }
    static std::tuple<uint16_t, uint32_t, uint32_t> key(const CellAddress& a) {
        return {a.lookup_sheet(), a.row(), a.column()};
    }
};

}  // namespace vornix::testing
