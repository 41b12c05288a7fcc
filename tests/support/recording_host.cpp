#include "tests/support/recording_host.h"

#include "engine/model/cell.h"

namespace vornix::testing {

int RecordingHost::report_changed_cell(Cell& cell) {
    reports.emplace_back(cell.address, cell.value);
    return 1;
}

int RecordingHost::read_host_cell(const CellAddress& address, CellValue& result) {
    ++host_reads;
    const auto it = host_cells.find(key(address));
    if (it == host_cells.end()) {
        return 0;
    }
    result = it->second;
    return 1;
}

int RecordingHost::recalculate_host_cell(const CellAddress& address, CellValue& result) {
    return read_host_cell(address, result);
}

bool RecordingHost::call_builtin(int number, ArgList args, CellValue& result) {
    Call call{"builtin", number, {}, {}};
    for (const CellValue* a : args) {
        call.args.push_back(*a);
    }
    calls.push_back(std::move(call));
    const auto it = builtin_answers.find(number);
    if (it == builtin_answers.end()) {
        return false;
    }
    result = it->second;
    return true;
}

bool RecordingHost::call_function_by_name(TextView name, ArgList args, CellValue& result) {
    Call call{"user", -1, TextString(name), {}};
    for (const CellValue* a : args) {
        call.args.push_back(*a);
    }
    calls.push_back(std::move(call));
    const auto it = user_answers.find(TextString(name));
    if (it == user_answers.end()) {
        return false;
    }
    result = it->second;
    return true;
}

bool RecordingHost::evaluate_formula_text(TextView text, bool, CellValue&) {
    texts.emplace_back(text);
    calls.push_back(Call{"text", -1, TextString(text), {}});
    return false;
}

}  // namespace vornix::testing
