#pragma once
/// \file
/// The simulated window system: a tree of windows with classes and texts,
/// window procedures replaced and restored by handle, one message queue for
/// the thread (post, send, take, dispatch), activation hooks, timers on the
/// simulated clock, and message boxes answered from a script (an unexpected
/// message box is a problem the test fails on).

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "platform/window_system.h"

namespace vornix::sim {

class SimHost;

class SimWindows final : public platform::WindowSystem {
public:
    using WindowHandle = platform::WindowHandle;
    using ProcedureHandle = platform::ProcedureHandle;
    using WindowMessage = platform::WindowMessage;

    struct MessageBoxCall {
        std::u16string text;
        std::u16string caption;
        uint32_t style = 0;
        int answer = 0;
    };

    /// The host's window tree as the runtime finds it.
    struct HostWindows {
        WindowHandle main = 0;         // "XLMAIN"
        WindowHandle desk = 0;         // "XLDESK", inside the main window
        WindowHandle workbook = 0;     // "EXCEL7", a workbook window in the desk
        WindowHandle cell_editor = 0;  // "EXCEL6", the in-cell editor
        WindowHandle formula_bar = 0;  // "EXCEL<", the formula bar's editor
    };
    /// A window closed while it ran modally, where it was at the time.
    struct ClosedDialog {
        std::u16string title;
        int x = 0, y = 0, width = 0, height = 0;
    };

    explicit SimWindows(SimHost& host) : host_(host) {}

    // ---- test set-up ----
    /// A window of this process (or another, by process id) with a default
    /// procedure that records the messages it receives.
    WindowHandle create(std::u16string class_name, std::u16string text, WindowHandle parent = 0,
                        uint32_t process_id = 0);
    void destroy(WindowHandle window);
    /// Messages that reached a window's original procedure, in order.
    const std::vector<WindowMessage>& received(WindowHandle window) const;
    /// Runs the activation hooks for a window (as the system does before
    /// activating it).
    void activate(WindowHandle window);
    /// Answers for the next message boxes, in order.
    void script_message_box(int answer) { answers_.push_back(answer); }
    const std::vector<MessageBoxCall>& message_boxes() const { return boxes_; }
    size_t queued() const { return queue_.size(); }
    /// Posts the timer messages that are due at the simulated time.
    void fire_timers(uint64_t now_milliseconds);
    /// Shown state by window (the last show command).
    int shown_state(WindowHandle window) const;
    /// Sets what a window's placement reports as its show state.
    void set_placement(WindowHandle window, int show_state);
    /// Builds the host's windows (the main window titled "Microsoft Excel").
    HostWindows create_host_windows();
    /// Runs a modal window of a class with a title: it is created, activated
    /// (the activation hooks see it) and runs until a close message posted
    /// to it arrives; one that is never closed is a problem.
    void run_modal(const std::u16string& class_name, const std::u16string& title);
    const std::vector<ClosedDialog>& closed_dialogs() const { return closed_dialogs_; }
    /// The window last brought to the foreground (0: none yet).
    WindowHandle foreground() const { return foreground_; }
    /// The icons of an executable (large, small).
    void set_icons(const std::u16string& executable, platform::IconHandle large,
                   platform::IconHandle small);
    /// The window's procedure is the one it was created with (nothing
    /// replaces it any more).
    bool procedure_is_original(WindowHandle window) const;
    /// Activation hooks installed and not removed.
    size_t hook_count() const { return hooks_.size(); }

    // ---- WindowSystem ----
    std::vector<WindowHandle> top_level_windows() override;
    std::vector<WindowHandle> child_windows(WindowHandle parent) override;
    bool is_window(WindowHandle window) override;
    std::u16string class_name(WindowHandle window) override;
    std::u16string window_text(WindowHandle window) override;
    uint32_t process_of(WindowHandle window) override;
    ProcedureHandle window_procedure(WindowHandle window) override;
    ProcedureHandle install_procedure(WindowHandle window,
                                      platform::WindowProcedure procedure) override;
    bool set_window_procedure(WindowHandle window, ProcedureHandle procedure) override;
    intptr_t call_procedure(ProcedureHandle procedure, const WindowMessage& message) override;
    bool post(const WindowMessage& message) override;
    intptr_t send(const WindowMessage& message) override;
    bool take_message(WindowMessage& message) override;
    void dispatch(const WindowMessage& message) override;
    void post_quit(int exit_code) override;
    uintptr_t install_activation_hook(platform::ActivationHook hook) override;
    void remove_hook(uintptr_t hook) override;
    bool set_timer(WindowHandle window, uintptr_t id, uint32_t milliseconds) override;
    void kill_timer(WindowHandle window, uintptr_t id) override;
    void show(WindowHandle window, int command) override;
    int placement_show_state(WindowHandle window) override;
    void move(WindowHandle window, int x, int y, int width, int height) override;
    void set_foreground(WindowHandle window) override;
    int message_box(WindowHandle owner, const std::u16string& text, const std::u16string& caption,
                    uint32_t style) override;
    int dpi_x() override { return 96; }
    platform::IconHandle first_icon(const std::u16string& executable, bool large) override;

private:
    struct Window {
        std::u16string class_name;
        std::u16string text;
        WindowHandle parent = 0;
        uint32_t process_id = 0;
        ProcedureHandle procedure = 0;
        int shown = 1;
        int placement = 1;
        int x = 0, y = 0, width = 0, height = 0;
        std::vector<WindowMessage> received;
    };
    struct Timer {
        uint32_t interval = 0;
        uint64_t due = 0;
    };

    SimHost& host_;
    std::map<WindowHandle, Window> windows_;
    std::map<ProcedureHandle, platform::WindowProcedure> procedures_;
    std::deque<WindowMessage> queue_;
    std::map<uintptr_t, platform::ActivationHook> hooks_;
    std::map<std::pair<WindowHandle, uintptr_t>, Timer> timers_;
    std::deque<int> answers_;
    WindowHandle foreground_ = 0;
    std::vector<MessageBoxCall> boxes_;
    std::vector<ClosedDialog> closed_dialogs_;
    std::map<std::u16string, std::pair<platform::IconHandle, platform::IconHandle>> icons_;
    std::map<WindowHandle, ProcedureHandle> originals_;
    WindowHandle next_window_ = 0x10010;
    ProcedureHandle next_procedure_ = 0x7000;
    uintptr_t next_hook_ = 1;
};

}  // namespace vornix::sim
