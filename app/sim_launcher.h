#pragma once
/// \file
/// The application's launcher on the simulated host, doing what the real
/// launcher does: it places the application file as the executable, takes
/// the workbook out of it, writes the start-up file beside the runtime
/// library, opens the workbook in the host, has the host load the runtime
/// and sends the start-up messages in their order. It then acts as the end
/// user would: typing into cells (through the host's change events and the
/// workbook's relay of them), closing the workbook, ending the launcher.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/app_file.h"
#include "app/application.h"
#include "platform/sim/sim_host.h"

namespace vornix::app {

struct LaunchOptions {
    /// The executable's path; its folder holds the runtime library.
    std::u16string executable = u"C:\\Apps\\Application.exe";
    /// Arguments after the executable's path on the command line.
    std::u16string arguments;
    uint32_t launcher_process = 5150;
    /// The host's version text.
    std::u16string host_version = u"16.0";
    /// The language identifier of the host's user interface (0: not given).
    int32_t interface_language = 0;
};

class SimLauncher {
public:
    SimLauncher(sim::SimHost& host, Application& application, LaunchOptions options = {});

    /// Places the application and its workbook; false with a reason when the
    /// application file carries no readable workbook.
    bool install(const AppFile& file, std::string& error);
    /// Opens the workbook, loads the runtime and sends the start-up messages.
    void start();

    /// Types a value into a cell of the workbook as the user does: the host
    /// takes it, raises its change event, and the workbook's own event code
    /// relays the change to the runtime.
    void type(std::u16string_view sheet, std::u16string_view cell, const platform::Variant& value);
    /// The user picks the host's Undo item: the procedure the runtime named
    /// for it runs; false when the item is not armed with one of the
    /// module's procedures.
    bool undo();
    /// The user closes the workbook: the host asks the runtime's before-close
    /// handler; answers whether the close went ahead.
    bool close_workbook();
    /// The launcher process ends.
    void end();

    /// Sends a service message as the workbook's code does.
    intptr_t send(uint32_t message, uintptr_t first = 0, intptr_t second = 0);

    sim::SimWorkbook* workbook() const { return workbook_; }
    const std::u16string& workbook_path() const { return workbook_path_; }
    platform::WindowHandle main_window() const { return main_window_; }

private:
    /// Binds the module's procedures the host calls by their registered
    /// names, as the module's export table does.
    void bind_procedures();
    /// The workbook an application keeping its state beside its executable
    /// saved there; none when there is no such file or it cannot be read.
    std::optional<std::vector<uint8_t>> saved_workbook(const AppFile& file) const;
    /// The host's change event and the workbook's relay of it to the runtime.
    void relay_change(sim::SimWorksheet& sheet, std::u16string_view address);
    /// Runs what the runtime posted meanwhile.
    void deliver_posted();

    sim::SimHost& host_;
    Application& application_;
    LaunchOptions options_;
    std::u16string workbook_path_;
    sim::SimWorkbook* workbook_ = nullptr;
    platform::WindowHandle main_window_ = 0;
};

/// The sheets and values of a workbook's file bytes as the simulated host
/// opens them; false with a reason.
bool workbook_from_bytes(std::span<const uint8_t> bytes, sim::SimBookFile& book,
                         std::string& error);
/// The bytes of a workbook file (taken from `original`, whose sheets it
/// has) holding the sheets' values now; none when they cannot be written.
std::optional<std::vector<uint8_t>> workbook_to_bytes(std::span<const uint8_t> original,
                                                      const sim::SimBookFile& book);

}  // namespace vornix::app
