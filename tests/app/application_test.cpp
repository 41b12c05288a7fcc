// A compiled application on the simulated host, one test per scenario:
// start-up as the launcher drives it, an edit typed into an input cell and
// undone, a damaged model refused, the close question, close-down leaving
// nothing behind, the add-ins, and the launcher's watchdog.

#include "app/application.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "app/addin_lists.h"
#include "app/data_file.h"
#include "app/event_rules.h"
#include "app/external_data_file.h"
#include "app/protection_rules.h"
#include "app/save_rules.h"
#include "app/service_tables.h"
#include "app/settings_record.h"
#include "app/sim_launcher.h"
#include "bridge/variant_conversion.h"
#include "compiler/xlsx_writer.h"
#include "engine/formula/evaluator.h"
#include "engine/functions/catalog.h"
#include "engine/model/compressed_block.h"
#include "engine/values/locale_settings.h"
#include "platform/sim/sim_addins.h"
#include "tools/vornix/app_command.h"

namespace vornix::app {
namespace {

using platform::Variant;

/// Prices!B2 * C2 = D2, D2 + D3 = D4; the host shows what the engine computes.
AppFile package(uint32_t options, int32_t calculation = -4105) {
    XlsxBuilder builder;
    const size_t s = builder.add_sheet("Prices");
    builder.set_number(s, "B2", 12);
    builder.set_number(s, "C2", 0.5);
    builder.set_number(s, "B3", 4);
    builder.set_formula(s, "D2", "B2*C2");
    builder.set_formula(s, "D3", "B3*2");
    builder.set_formula(s, "D4", "D2+D3");
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("vornix_app_test_" + std::to_string(::getpid()) + ".xlsx");
    std::string error;
    EXPECT_TRUE(builder.save(path.string(), error)) << error;
    cli::PackageSettings settings;
    settings.name = u"Prices";
    settings.options = options;
    settings.calculation_mode = calculation;
    AppFile file;
    EXPECT_TRUE(cli::package_application(path.string(), settings, file, error)) << error;
    std::filesystem::remove(path);
    return file;
}

/// An application on a host of its own, started on a host version.
struct SeparateRun {
    explicit SeparateRun(std::u16string_view version, std::u16string arguments = {},
                         int32_t language = 0)
        : scoped(host.platform()) {
        LaunchOptions launch;
        launch.host_version = std::u16string(version);
        launch.arguments = std::move(arguments);
        launch.interface_language = language;
        run = std::make_unique<SimLauncher>(host, app, launch);
    }
    void start(const AppFile& file) {
        std::string error;
        ASSERT_TRUE(run->install(file, error)) << error;
        run->start();
    }
    sim::SimHost host;
    platform::ScopedPlatform scoped;
    EntryPoints entry;
    Application app{entry};
    std::unique_ptr<SimLauncher> run;
};

class AppRun : public ::testing::Test {
public:
    AppRun() : scoped_(host.platform()) { install_function_catalog(); }
    ~AppRun() override {
        for (const std::string& problem : host.problems()) {
            ADD_FAILURE() << problem;
        }
    }

    void start(const AppFile& file) {
        launcher = std::make_unique<SimLauncher>(host, application);
        std::string error;
        ASSERT_TRUE(launcher->install(file, error)) << error;
        application.trace = [this](std::string_view line) { log.emplace_back(line); };
        launcher->start();
    }
    Variant shown(std::u16string_view cell) const {
        return launcher->workbook()->sheet(u"Prices")->value(cell);
    }
    bool logged(std::string_view text) const {
        return std::any_of(log.begin(), log.end(), [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        });
    }

    sim::SimHost host;
    platform::ScopedPlatform scoped_;
    EntryPoints entry_points;
    Application application{entry_points};
    std::unique_ptr<SimLauncher> launcher;
    std::vector<std::string> log;
};

TEST_F(AppRun, StartUpBindsTheWorkbookAndRunsTheModel) {
    start(package(0, -4135));
    ASSERT_TRUE(application.state().initialised);
    EXPECT_EQ(application.state().executable_path, u"C:\\Apps\\Application.exe");
    EXPECT_EQ(application.state().workbook_path, launcher->workbook_path());
    EXPECT_EQ(application.state().settings.name, u"Prices");
    ASSERT_NE(application.model(), nullptr);
    EXPECT_TRUE(application.sink_connected());
    EXPECT_EQ(host.connected_sinks(), 1u);
    // The application's calculation mode, the start-up event, the mutex.
    EXPECT_EQ(host.excel().calculation, -4135);
    EXPECT_EQ(host.system().signalled, std::vector<std::u16string>{u"VornixStarted.5150"});
    EXPECT_FALSE(host.system().create_mutex(u"C:_Apps_Application.exe"));
    // The host shows the values the workbook was packaged with.
    EXPECT_EQ(shown(u"D2").real_value(), 6);
    EXPECT_EQ(shown(u"D4").real_value(), 14);
    EXPECT_TRUE(host.excel().enable_events);
    EXPECT_TRUE(host.excel().screen_updating);
    // The entry points are registered, with their keys and data-entry hook.
    EXPECT_EQ(host.c_api().registrations().size(),
              application.entry_points().registry().rows().size());
    EXPECT_FALSE(host.c_api().key_assignments().empty());
    EXPECT_FALSE(host.c_api().entry_procedure().empty());
    // The steps in the order the launcher sent them.
    const std::vector<std::string> order = {"attach", "start-up file", "settings",     "model",
                                            "events", "initialise",    "calculation:", "launcher"};
    size_t at = 0;
    for (const std::string& line : log) {
        if (at < order.size() && line.rfind(order[at], 0) == 0) {
            ++at;
        }
    }
    EXPECT_EQ(at, order.size());
}

TEST_F(AppRun, EveryMainWindowOfTheHostsProcessIsSubclassedNoneOfAnother) {
    launcher = std::make_unique<SimLauncher>(host, application);
    std::string error;
    ASSERT_TRUE(launcher->install(package(0), error));
    sim::SimWindows& windows = host.windows();
    const platform::WindowHandle first = windows.create(u"XLMAIN", u"Microsoft Excel");
    const platform::WindowHandle second = windows.create(u"XLMAIN", u"Microsoft Excel");
    const platform::WindowHandle foreign =
        windows.create(u"XLMAIN", u"Microsoft Excel", 0, host.system().process_id() + 1);
    application.load();
    EXPECT_EQ(application.state().main_window, first);
    EXPECT_FALSE(windows.procedure_is_original(first));
    EXPECT_FALSE(windows.procedure_is_original(second));
    EXPECT_TRUE(windows.procedure_is_original(foreign));
    application.unload();
    EXPECT_TRUE(windows.procedure_is_original(first));
    EXPECT_TRUE(windows.procedure_is_original(second));
}

TEST_F(AppRun, AStartUpStepWithoutItsPredecessorDoesNothing) {
    const AppFile file = package(0);
    launcher = std::make_unique<SimLauncher>(host, application);
    std::string error;
    ASSERT_TRUE(launcher->install(file, error));
    host.windows().create(u"XLMAIN", u"Microsoft Excel");
    application.load();
    const platform::WindowHandle main = application.state().main_window;
    // The model before the settings, the settings before the launcher's id.
    EXPECT_EQ(host.windows().send({main, message::kLoadModel, 0, 0}), 0);
    EXPECT_EQ(application.model(), nullptr);
    EXPECT_EQ(host.windows().send({main, message::kSettings, 0, 0}), 0);
    EXPECT_FALSE(application.state().settings_read);
    // Messages that need the host's application are not handled before it.
    EXPECT_EQ(host.windows().send({main, message::kWorkbookAttached, 0, 0}), 0);
    // 1152 with a first parameter of 0 answers 1 and does nothing.
    EXPECT_EQ(host.windows().send({main, message::kInitialise, 0, 0}), 0);
}

TEST_F(AppRun, AnEditRecalculatesThroughTheChangeEventAndUndoes) {
    start(package(0));
    host.clear_calls();
    launcher->type(u"Prices", u"B2", Variant::string(u"20"));
    EXPECT_EQ(shown(u"D2").real_value(), 10);
    EXPECT_EQ(shown(u"D4").real_value(), 18);
    EXPECT_EQ(application.passes(), 1u);
    ASSERT_EQ(application.undo_stack().size(), 1u);
    EXPECT_TRUE(application.undo_armed());
    // The host's Undo item names the registered undo entry point.
    ASSERT_FALSE(host.excel().undo_calls.empty());
    const sim::SimCApi::Registration* undo =
        host.c_api().registration(host.excel().undo_calls.back().second);
    ASSERT_NE(undo, nullptr);
    EXPECT_EQ(undo->procedure, u"DummyFunc4");

    // The user picks Undo: the entry point writes the earlier value into the
    // host's cell, the workbook relays that change and the pass follows.
    EXPECT_TRUE(launcher->undo());
    EXPECT_EQ(shown(u"B2").real_value(), 12);
    EXPECT_EQ(shown(u"D2").real_value(), 6);
    EXPECT_EQ(shown(u"D4").real_value(), 14);
    EXPECT_EQ(application.passes(), 2u);
    EXPECT_TRUE(application.undo_stack().empty());
    EXPECT_FALSE(application.undo_last());
}

TEST_F(AppRun, TypingTheValueACellHoldsOrIntoAnUnknownEmptyCellChangesNothing) {
    start(package(0));
    launcher->type(u"Prices", u"B2", Variant::string(u"12"));
    launcher->type(u"Prices", u"H9", Variant::string(u""));
    EXPECT_EQ(application.passes(), 0u);
    EXPECT_TRUE(application.undo_stack().empty());
}

TEST_F(AppRun, ADamagedModelIsRefusedWithItsMessage) {
    struct Case {
        const char* what;
        void (*damage)(AppFile&);
        const char16_t* expected;
    };
    const Case cases[] = {
        {"a piece that does not inflate",
         [](AppFile& f) {
             auto& bytes = f.resources[1].bytes;  // the first model piece
             for (size_t i = 30; i < bytes.size(); i += 7) {
                 bytes[i] ^= 0x5A;
             }
         },
         u"piece 1200"},
        {"a truncated model",
         [](AppFile& f) {
             std::vector<uint8_t> stream = *decompress_block(f.resources[1].bytes);
             stream.resize(stream.size() / 2);
             f.resources[1].bytes = *compress_block(stream);
         },
         u"the application cannot start"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::SimHost other;
        platform::ScopedPlatform scoped(other.platform());
        EntryPoints entry;
        Application app{entry};
        SimLauncher run(other, app);
        AppFile file = package(0);
        ASSERT_EQ(file.resources[1].id, resource::kFirstModelPiece);
        c.damage(file);
        std::string error;
        ASSERT_TRUE(run.install(file, error));
        other.windows().script_message_box(platform::message_box::kAnswerOk);
        run.start();
        ASSERT_EQ(other.windows().message_boxes().size(), 1u);
        const auto& box = other.windows().message_boxes()[0];
        EXPECT_NE(box.text.find(c.expected), std::u16string::npos) << utf8(box.text);
        EXPECT_EQ(box.caption, u"Prices");
        EXPECT_EQ(app.model(), nullptr);
        EXPECT_FALSE(app.state().initialised);
        EXPECT_TRUE(other.excel().quit);  // a failed start-up closes down
        EXPECT_TRUE(other.problems().empty());
    }
}

TEST_F(AppRun, ClosingAsksAboutUnexportedDataAndHonoursTheAnswer) {
    struct Case {
        int answer;
        bool export_succeeds;
        bool closes;
    };
    const Case cases[] = {
        {platform::message_box::kAnswerYes, true, true},
        {platform::message_box::kAnswerYes, false, false},
        {platform::message_box::kAnswerNo, false, true},
        {platform::message_box::kAnswerCancel, false, false},
    };
    for (const Case& c : cases) {
        sim::SimHost other;
        platform::ScopedPlatform scoped(other.platform());
        EntryPoints entry;
        Application app{entry};
        SimLauncher run(other, app);
        std::string error;
        ASSERT_TRUE(run.install(package(option::kDataExport), error));
        run.start();
        int exports = 0;
        app.entry_points().services.export_data = [&](bool alternate, const std::u16string& file) {
            EXPECT_FALSE(alternate);
            EXPECT_TRUE(file.empty());  // the user picks the file
            ++exports;
            return c.export_succeeds;
        };
        run.type(u"Prices", u"B2", Variant::string(u"3"));
        run.workbook()->saved = false;
        other.windows().script_message_box(c.answer);
        EXPECT_EQ(run.close_workbook(), c.closes) << c.answer;
        ASSERT_EQ(other.windows().message_boxes().size(), 1u);
        EXPECT_EQ(other.windows().message_boxes()[0].style,
                  platform::message_box::kIconWarning | platform::message_box::kYesNoCancel);
        EXPECT_EQ(exports, c.answer == platform::message_box::kAnswerYes ? 1 : 0);
        EXPECT_TRUE(other.excel().enable_events);
        EXPECT_TRUE(other.problems().empty());
    }
}

TEST_F(AppRun, AfterAnExportWithoutChangesTheWorkbookClosesWithoutAQuestion) {
    start(package(option::kDataExport));
    launcher->type(u"Prices", u"B2", Variant::string(u"3"));
    application.set_exported(true);
    launcher->workbook()->saved = false;
    EXPECT_TRUE(launcher->close_workbook());
    EXPECT_TRUE(host.windows().message_boxes().empty());
}

TEST_F(AppRun, SavingTheWorkbookIsRefusedAndExplained) {
    start(package(option::kDataExport));
    Variant cancel = Variant::boolean(false);
    std::vector<Variant> arguments = {
        Variant::object(ObjectRef(launcher->workbook()->shared_from_this())),
        Variant::boolean(false), Variant::reference_to(cancel)};
    host.windows().script_message_box(platform::message_box::kAnswerOk);
    host.raise_event(host.excel().application(), 0x623, arguments);
    EXPECT_TRUE(cancel.boolean_value());
    ASSERT_EQ(host.windows().message_boxes().size(), 1u);
    EXPECT_NE(host.windows().message_boxes()[0].text.find(u"cannot be saved"),
              std::u16string::npos);
}

TEST(LocalisedRun, AHostInAnotherLanguageShowsTheRuntimesTextsInIt) {
    const std::string table =
        "Number;English;German\r\n7;Application;Anwendung\r\n22;Not saved;Nicht gespeichert\r\n";
    struct Case {
        int32_t language;
        const char16_t* text;
    };
    const Case cases[] = {{7, u"Nicht gespeichert"},
                          {9, u"This workbook cannot be saved."},
                          {0, u"This workbook cannot be saved."}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        SeparateRun run(u"16.0", {}, c.language);
        AppFile file = package(option::kDataExport);
        file.set(kApplicationResourceType, resource::kLocalisedTexts,
                 std::vector<uint8_t>(table.begin(), table.end()));
        run.start(file);
        Variant cancel = Variant::boolean(false);
        std::vector<Variant> arguments = {
            Variant::object(ObjectRef(run.run->workbook()->shared_from_this())),
            Variant::boolean(false), Variant::reference_to(cancel)};
        run.host.windows().script_message_box(platform::message_box::kAnswerOk);
        run.host.raise_event(run.host.excel().application(), 0x623, arguments);
        ASSERT_EQ(run.host.windows().message_boxes().size(), 1u);
        // The caption is the application's own text, which comes first.
        EXPECT_EQ(run.host.windows().message_boxes()[0].caption, u"Prices");
        EXPECT_EQ(run.host.windows().message_boxes()[0].text.rfind(c.text, 0), 0u);
    }
}

TEST_F(AppRun, CloseDownLeavesNothingInstalled) {
    start(package(0));
    EXPECT_GT(platform::interception().installed_count(), 0u);
    const platform::WindowHandle main = application.state().main_window;
    const platform::ProcedureHandle before = host.windows().window_procedure(main);
    EXPECT_THROW(launcher->send(message::kCommand, command::kCloseDown), sim::SimProcessEnded);
    EXPECT_EQ(host.connected_sinks(), 0u);
    EXPECT_FALSE(application.sink_connected());
    EXPECT_EQ(application.model(), nullptr);
    EXPECT_EQ(application.bridge(), nullptr);
    EXPECT_TRUE(host.excel().quit);
    EXPECT_EQ(platform::interception().installed_count(), 0u);
    EXPECT_TRUE(host.c_api().registrations().empty());
    EXPECT_TRUE(host.c_api().key_assignments().empty());
    EXPECT_TRUE(host.c_api().entry_procedure().empty());
    ASSERT_FALSE(host.excel().undo_calls.empty());
    EXPECT_EQ(host.excel().undo_calls.back(), (std::pair<std::u16string, std::u16string>{}));
    ASSERT_EQ(host.system().spawned.size(), 1u);
    EXPECT_EQ(host.system().spawned[0].first, u"C:\\Apps\\Application.exe");
    EXPECT_EQ(host.system().spawned[0].second,
              u"-clnx \"C:\\Apps\\vornixrt.dll\" -clnd \"" + launcher->workbook_path() + u"\"");
    // Close-down again finds nothing to do; unloading gives the window its procedure back.
    application.close_down();
    EXPECT_EQ(host.system().spawned.size(), 1u);
    application.unload();
    EXPECT_NE(host.windows().window_procedure(main), before);
    // After close-down the handlers find no application and leave the messages to the host.
    EXPECT_EQ(host.windows().send({main, message::kCellsChanged, 0, 0}), 0);
}

TEST_F(AppRun, TheHostsWindowsAreWatchedFromStartUpToCloseDown) {
    struct Case {
        uint32_t options;
        size_t hooks;  // the dialog hook, and the visibility hook of a hidden host
    };
    for (const Case c : {Case{0, 1}, Case{option::kHiddenHost, 2}}) {
        SCOPED_TRACE(c.options);
        SeparateRun run(u"16.0");
        run.start(package(c.options));
        sim::SimWindows& windows = run.host.windows();
        const platform::WindowHandle main = run.run->main_window();
        std::map<std::u16string, platform::WindowHandle> child;
        for (const platform::WindowHandle w : windows.child_windows(main)) {
            child[windows.class_name(w)] = w;
        }
        // The workbook window and both edit windows carry the runtime's procedures.
        for (const char16_t* name : {u"EXCEL7", u"EXCEL6", u"EXCEL<"}) {
            EXPECT_FALSE(windows.procedure_is_original(child[name])) << utf8(name);
        }
        EXPECT_EQ(windows.hook_count(), c.hooks);
        EXPECT_EQ(run.app.window_hooks()->subclassed_count(), 3u);

        // The close box of the workbook window with events off turns them on.
        run.host.excel().enable_events = false;
        windows.send({child[u"EXCEL7"], platform::window_message::kSystemCommand, 0xF060, 0});
        EXPECT_TRUE(run.host.excel().enable_events);
        // A hidden host shown behind the application's back is hidden again.
        run.host.excel().visible = true;
        windows.activate(main);
        EXPECT_EQ(run.host.excel().visible, c.options == 0);

        EXPECT_THROW(run.run->send(message::kCommand, command::kCloseDown), sim::SimProcessEnded);
        for (const char16_t* name : {u"EXCEL7", u"EXCEL6", u"EXCEL<"}) {
            EXPECT_TRUE(windows.procedure_is_original(child[name])) << utf8(name);
        }
        EXPECT_EQ(windows.hook_count(), 0u);
        EXPECT_EQ(run.app.window_hooks(), nullptr);
        EXPECT_TRUE(run.host.problems().empty());
    }
}

TEST_F(AppRun, ADdeUpdateRecalculatesUnlessTheUserEditsOrCalculationIsManual) {
    start(package(0));
    host.dde().serve(u"Quotes", u"Live", u"EUR", "1.08");
    Cell* reader = application.model()->workbook.find_cell(CellAddress::make(1, 3, 0));  // D2
    ASSERT_NE(reader, nullptr);
    CellValue value;
    {
        ScopedCurrentCell current(reader);
        ASSERT_TRUE(application.bridge()->dde_request_own(u"Quotes", u"Live", u"EUR", value));
    }
    const platform::WindowHandle main = launcher->main_window();
    platform::WindowHandle editor = 0;
    for (const platform::WindowHandle w : host.windows().child_windows(main)) {
        editor = host.windows().class_name(w) == u"EXCEL6" ? w : editor;
    }
    const auto update = [&](const char* data) {
        const size_t before = application.passes();
        host.dde().update(u"Quotes", u"Live", u"EUR", data);
        platform::WindowMessage waiting;
        while (host.windows().take_message(waiting)) {
            host.windows().dispatch(waiting);
        }
        return application.passes() - before;
    };
    EXPECT_EQ(update("1.09"), 1u);
    // The user edits in a cell: the focus, then a move of the in-cell editor.
    host.windows().send({editor, platform::window_message::kSetFocus, 0, 0});
    host.windows().send({editor, platform::window_message::kWindowPositionChanging, 0, 0});
    EXPECT_EQ(update("1.10"), 0u);
    host.windows().send({editor, platform::window_message::kKillFocus, 0, 0});
    host.windows().send({editor, platform::window_message::kWindowPositionChanging, 0, 0});
    EXPECT_EQ(update("1.11"), 1u);
    host.excel().calculation = -4135;
    EXPECT_EQ(update("1.12"), 0u);
}

TEST(AppEnd, TheUsersOtherWorkbooksKeepTheHostRunning) {
    enum class End { CloseDown, MacroQuits };
    struct Case {
        const char* what;
        bool other_workbook;
        bool host_visible;
        End end;
        bool process_ends;
        bool host_quits;
    };
    const Case cases[] = {
        {"nothing else open", false, true, End::CloseDown, true, true},
        {"the user's workbook open", true, true, End::CloseDown, false, false},
        {"a workbook in a hidden host", true, false, End::CloseDown, true, true},
        {"a macro quits beside the user's workbook", true, true, End::MacroQuits, false, true},
        {"a macro quits alone", false, true, End::MacroQuits, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::SimHost host;
        platform::ScopedPlatform scoped(host.platform());
        install_function_catalog();
        EntryPoints entry;
        Application app{entry};
        SimLauncher run(host, app);
        std::string error;
        ASSERT_TRUE(run.install(package(0), error)) << error;
        run.start();
        ASSERT_TRUE(app.state().initialised);
        sim::SimWorkbook* notes = nullptr;
        if (c.other_workbook) {
            notes = &host.excel().add_workbook(u"C:\\Users\\Notes.xlsx");
            notes->saved = false;
        }
        host.excel().visible = c.host_visible;
        // The process ends where the runtime ends it, even where a hook
        // swallows the simulated end on its way out.
        bool ended = false;
        app.trace = [&](std::string_view line) { ended = ended || line == "end of host"; };
        try {
            if (c.end == End::CloseDown) {
                run.send(message::kCommand, command::kCloseDown);
            } else {
                host.call_early_bound(host.excel().application(), 302,
                                      platform::InvokeKind::Method);
            }
        } catch (const sim::SimProcessEnded&) {
            ended = true;
        }
        EXPECT_EQ(ended, c.process_ends);
        EXPECT_EQ(host.excel().quit, c.host_quits);
        EXPECT_EQ(app.model(), nullptr);
        EXPECT_EQ(platform::interception().installed_count(), 0u);
        EXPECT_EQ(host.windows().hook_count(), 0u);
        if (!c.process_ends) {
            // The user's workbook and its events stay; unless the host was
            // asked to quit, only ours left it.
            EXPECT_EQ(run.workbook()->closed, !c.host_quits);
            EXPECT_FALSE(notes->closed);
            EXPECT_FALSE(notes->saved);
            EXPECT_EQ(host.excel().enable_events, !c.host_quits);
        }
        EXPECT_TRUE(host.problems().empty());
    }
}

TEST_F(AppRun, AFailedEditKeepsTheApplicationRunning) {
    start(package(0));
    host.fail(u"Range", 1388, platform::InvokeKind::PropertyGet, platform::kException, 1);
    launcher->type(u"Prices", u"B2", Variant::string(u"20"));
    ASSERT_NE(application.model(), nullptr);
    EXPECT_FALSE(host.excel().quit);
    EXPECT_TRUE(host.windows().message_boxes().empty());
    launcher->type(u"Prices", u"B2", Variant::string(u"30"));
    EXPECT_EQ(shown(u"D2").real_value(), 15);
}

TEST_F(AppRun, AddInsAreInstalledAndWrittenOnlyInTheirFolder) {
    AppFile file = package(option::kInstallAddIns);
    const std::u16string required[] = {u"tool.xll", u"other.xla", u"evil.xll", u"absent.xll"};
    const std::vector<std::pair<std::u16string, std::vector<uint8_t>>> packaged = {
        {u"tool.xll", {1, 2, 3}}, {u"..\\evil.xll", {6, 6, 6}}};
    file.set(kApplicationResourceType, resource::kRequiredAddIns, write_required_addins(required));
    file.set(kApplicationResourceType, resource::kPackagedAddIns, write_packaged_addins(packaged));
    sim::SimAddIns& addins = sim::install_addins_collection(host.excel());
    sim::SimAddIn& other = addins.add(u"OTHER.XLA", u"C:\\Office\\Library", true);
    start(file);

    const std::u16string folder =
        u"C:\\Users\\user\\AppData\\Roaming\\Korvel\\Vornix Compiler\\AddIns";
    EXPECT_EQ(application.addin_folder(), folder);
    // Listed from another folder: switched off and on again, never overwritten.
    EXPECT_EQ(other.installs, 1);
    EXPECT_EQ(other.folder, u"C:\\Office\\Library");
    // Missing: written from the package into the add-in folder and added.
    const auto* written = host.files().entry(folder + u"\\tool.xll");
    ASSERT_NE(written, nullptr);
    EXPECT_EQ(written->bytes, (std::vector<uint8_t>{1, 2, 3}));
    ASSERT_NE(addins.find(u"tool.xll"), nullptr);
    EXPECT_TRUE(addins.find(u"tool.xll")->installed);
    // A packaged name that leaves the folder is never written.
    EXPECT_EQ(
        host.files().entry(u"C:\\Users\\user\\AppData\\Roaming\\Korvel\\Vornix Compiler\\evil.xll"),
        nullptr);
    EXPECT_EQ(addins.added, std::vector<std::u16string>{folder + u"\\tool.xll"});
}

TEST_F(AppRun, TheRuntimesOwnCopyInTheAddInFolderIsRefreshed) {
    AppFile file = package(option::kInstallAddIns);
    const std::u16string required[] = {u"tool.xll"};
    const std::vector<std::pair<std::u16string, std::vector<uint8_t>>> packaged = {
        {u"tool.xll", {9}}};
    file.set(kApplicationResourceType, resource::kRequiredAddIns, write_required_addins(required));
    file.set(kApplicationResourceType, resource::kPackagedAddIns, write_packaged_addins(packaged));
    const std::u16string folder =
        u"C:\\Users\\user\\AppData\\Roaming\\Korvel\\Vornix Compiler\\AddIns";
    host.files().add_directory(u"C:\\Users\\user\\AppData\\Roaming\\Korvel");
    host.files().add_directory(u"C:\\Users\\user\\AppData\\Roaming\\Korvel\\Vornix Compiler");
    host.files().add_directory(folder);
    host.files().add_file(folder + u"\\tool.xll", {1});
    sim::SimAddIns& addins = sim::install_addins_collection(host.excel());
    addins.add(u"tool.xll", folder, true);
    start(file);
    EXPECT_EQ(host.files().entry(folder + u"\\tool.xll")->bytes, std::vector<uint8_t>{9});
    EXPECT_EQ(addins.added, std::vector<std::u16string>{folder + u"\\tool.xll"});
}

TEST(AddInRun, AHiddenLaterHostKeepsItsOwnAnalysisAddInAndAReadOnlyCopyStays) {
    struct Case {
        uint32_t options;
        const char16_t* version;
        bool analysis_written;
    };
    const Case cases[] = {
        {option::kInstallAddIns | option::kHiddenHost, u"12.0", false},
        {option::kInstallAddIns | option::kHiddenHost, u"11.0", true},
        {option::kInstallAddIns, u"16.0", true},
    };
    const std::u16string folder =
        u"C:\\Users\\user\\AppData\\Roaming\\Korvel\\Vornix Compiler\\AddIns";
    for (const Case& c : cases) {
        SCOPED_TRACE(utf8(c.version));
        SeparateRun run(c.version);
        AppFile file = package(c.options);
        const std::u16string required[] = {u"ANALYS32.XLL", u"tool.xll"};
        const std::vector<std::pair<std::u16string, std::vector<uint8_t>>> packaged = {
            {u"analys32.xll", {5}}, {u"tool.xll", {9}}};
        file.set(kApplicationResourceType, resource::kRequiredAddIns,
                 write_required_addins(required));
        file.set(kApplicationResourceType, resource::kPackagedAddIns,
                 write_packaged_addins(packaged));
        sim::SimFiles& files = run.host.files();
        for (const std::u16string part :
             {u"C:\\Users\\user\\AppData\\Roaming\\Korvel",
              u"C:\\Users\\user\\AppData\\Roaming\\Korvel\\Vornix Compiler", folder.c_str()}) {
            files.add_directory(part);
        }
        files.add_file(folder + u"\\tool.xll", {1});
        const_cast<sim::SimFiles::Entry*>(files.entry(folder + u"\\tool.xll"))->read_only = true;
        sim::SimAddIns& addins = sim::install_addins_collection(run.host.excel());
        run.start(file);
        EXPECT_EQ(files.entry(folder + u"\\analys32.xll") != nullptr, c.analysis_written);
        EXPECT_EQ(addins.find(u"analys32.xll") != nullptr, c.analysis_written);
        // The read-only copy is not replaced, but it is added all the same.
        EXPECT_EQ(files.entry(folder + u"\\tool.xll")->bytes, std::vector<uint8_t>{1});
        EXPECT_NE(std::find(addins.added.begin(), addins.added.end(), folder + u"\\tool.xll"),
                  addins.added.end());
    }
}

TEST_F(AppRun, ProtectedSheetsAreUnprotectedForTheFirstCalculationAndProtectedAgain) {
    AppFile file = package(0);
    const AppResource* stored = file.find(kApplicationResourceType, resource::kSettings);
    SettingsRecord settings = read_settings_record(*decompress_block(stored->bytes)).record;
    ProtectionData protection;
    protection.sheet(0) = SheetProtection{(1u << 5) | (1u << 3), u"secret"};
    settings.protection = protection;
    file.set(kApplicationResourceType, resource::kSettings,
             *compress_block(write_settings_record(settings)));
    start(file);
    EXPECT_TRUE(launcher->workbook()->sheet(u"Prices")->protected_contents);
    size_t unprotects = 0;
    const sim::SimCallRecord* protect = nullptr;
    for (const sim::SimCallRecord& call : host.calls()) {
        unprotects += call.object == u"Worksheet" && call.id == 285 ? 1 : 0;
        if (call.object == u"Worksheet" && call.id == 2029) {
            protect = &call;
        }
    }
    EXPECT_EQ(unprotects, 1u);
    ASSERT_NE(protect, nullptr);
    ASSERT_EQ(protect->arguments.size(), 16u);
    EXPECT_EQ(protect->arguments[0].text(), u"secret");
    EXPECT_FALSE(protect->arguments[1].boolean_value());  // DrawingObjects
    EXPECT_TRUE(protect->arguments[2].boolean_value());   // Contents
    EXPECT_TRUE(protect->arguments[4].boolean_value());   // UserInterfaceOnly
}

TEST_F(AppRun, TheWatchdogEndsTheApplicationWhenItsLauncherEnds) {
    start(package(option::kExternalDataFile));
    EXPECT_TRUE(application.state().watchdog_started);
    const uint64_t before = host.system().now();
    EXPECT_THROW(launcher->end(), sim::SimProcessEnded);
    // It waited its two seconds (on the simulated clock) before it acted.
    EXPECT_EQ(host.system().now() - before, 2000u);
    EXPECT_TRUE(launcher->workbook()->closed);
    EXPECT_TRUE(host.excel().enable_events);
}

TEST(ExternalDataRun, TheDataFileBesideTheExecutableCarriesTheSettingsAndTheModel) {
    // The executable carries its settings but no model: the model is in the file.
    AppFile file = package(option::kExternalDataFile);
    const SettingsRecord packaged =
        read_settings_record(
            *decompress_block(file.find(kApplicationResourceType, resource::kSettings)->bytes))
            .record;
    std::vector<uint8_t> model;
    std::erase_if(file.resources, [&](const AppResource& r) {
        const bool piece = r.id >= resource::kFirstModelPiece && r.id <= resource::kLastModelPiece;
        if (piece) {
            model = r.bytes;
        }
        return piece;
    });
    SettingsRecord saved = packaged;
    saved.name = u"Saved prices";
    const ExternalDataFile data{*compress_block(write_settings_record(saved)), {}, model};
    const uint32_t check = external_check_word(packaged.application_id());
    const std::vector<uint8_t> sound = write_external_data_file(data, check);
    std::vector<uint8_t> bad_model = model;
    bad_model.back() ^= 0xFF;

    struct Case {
        const char* what;
        std::optional<std::vector<uint8_t>> bytes;
        const char16_t* name;  // none: start-up refused
        bool model;
    };
    const Case cases[] = {
        {"a sound file", sound, u"Saved prices", true},
        {"another application's file", write_external_data_file(data, check + 1), u"Prices", false},
        {"no file", std::nullopt, u"Prices", false},
        {"a file cut short", std::vector<uint8_t>(sound.begin(), sound.end() - 3), nullptr, false},
        {"settings that are no settings", write_external_data_file({{1, 2, 3}, {}, model}, check),
         nullptr, false},
        {"a model that does not inflate",
         write_external_data_file({data.settings, {}, bad_model}, check), nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SeparateRun run(u"16.0");
        if (c.bytes) {
            run.host.files().add_file(u"C:\\Apps\\Application.wbst", *c.bytes);
        }
        if (c.name == nullptr) {
            run.host.windows().script_message_box(platform::message_box::kAnswerOk);
        }
        run.start(file);
        if (c.name == nullptr) {
            ASSERT_EQ(run.host.windows().message_boxes().size(), 1u);
            EXPECT_NE(run.host.windows().message_boxes()[0].text.find(u"damaged"),
                      std::u16string::npos);
            EXPECT_FALSE(run.app.state().initialised);
            EXPECT_EQ(run.app.model(), nullptr);
            continue;
        }
        EXPECT_TRUE(run.app.state().initialised);
        EXPECT_EQ(run.app.state().settings.name, c.name);
        EXPECT_EQ(run.app.model()->workbook.formula_cells.size() == 0, !c.model);
        if (c.model) {
            EXPECT_EQ(run.run->workbook()->sheet(u"Prices")->value(u"D4").real_value(), 14);
        }
        EXPECT_TRUE(run.host.problems().empty());
    }
}

TEST_F(AppRun, StartUpShowsTheHostAsTheApplicationAsks) {
    struct Case {
        uint32_t options;
        const char16_t* version;
        bool visible;
        bool workbook_added_and_closed;
    };
    const Case cases[] = {
        {0, u"16.0", true, false},
        {option::kHiddenHost, u"16.0", false, true},
        {option::kHiddenHost, u"14.0", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(utf8(c.version) + (c.visible ? " shown" : " hidden"));
        SeparateRun separate(c.version);
        sim::SimHost& other = separate.host;
        SimLauncher& run = *separate.run;
        other.windows().set_icons(u"C:\\Apps\\Application.exe", 71, 72);
        separate.start(package(c.options));
        ASSERT_TRUE(separate.app.state().initialised);
        EXPECT_EQ(other.excel().visible, c.visible);
        EXPECT_EQ(other.windows().foreground(), c.visible ? run.main_window() : 0);
        const auto& books = other.excel().workbooks();
        ASSERT_EQ(books.size(), c.workbook_added_and_closed ? 2u : 1u);
        EXPECT_EQ(books.back()->closed, c.workbook_added_and_closed);
        EXPECT_EQ(other.excel().active_workbook(), run.workbook());
        // The workbook's window in the host's desk shows the application's icon.
        platform::WindowHandle desk = 0, window = 0;
        for (platform::WindowHandle w : other.windows().child_windows(run.main_window())) {
            desk = other.windows().class_name(w) == u"XLDESK" ? w : desk;
        }
        ASSERT_NE(desk, 0u);
        window = other.windows().child_windows(desk).at(0);
        std::vector<std::pair<uintptr_t, intptr_t>> icons;
        for (const platform::WindowMessage& m : other.windows().received(window)) {
            if (m.message == platform::window_message::kSetIcon) {
                icons.emplace_back(m.first, m.second);
            }
        }
        EXPECT_EQ(icons, (std::vector<std::pair<uintptr_t, intptr_t>>{
                             {platform::window_message::kLargeIcon, 71},
                             {platform::window_message::kSmallIcon, 71}}));
        EXPECT_TRUE(other.problems().empty());
    }
}

TEST_F(AppRun, TheHostsOwnDecimalSeparatorIsTakenWhenItIgnoresTheSystems) {
    struct RestoreLocale {
        ~RestoreLocale() { set_locale_settings(LocaleSettings::english_us()); }
    } restore;
    host.excel().use_system_separators = false;
    host.excel().localised_notation = true;  // the host answers ","
    start(package(0));
    EXPECT_EQ(locale_settings().decimal_separator, u",");
}

TEST_F(AppRun, AMacrosChangesAreComputedEvenUnderManualCalculation) {
    struct Case {
        int32_t calculation;
        bool macro;
        const char16_t* version;
        const char16_t* typed;
        size_t passes;
    };
    const Case cases[] = {
        {-4135, false, u"16.0", u"20", 0},
        {-4135, true, u"16.0", u"20", 1},
        {-4135, true, u"12.0", u"20", 1},
        // The value B2 holds: irrelevant, except to a later host's macro.
        {-4105, true, u"12.0", u"12", 0},
        {-4105, true, u"16.0", u"12", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(utf8(c.version) + " " + utf8(c.typed));
        SeparateRun separate(c.version);
        separate.start(package(0, c.calculation));
        separate.entry.macro_run_in_progress = c.macro;
        separate.run->type(u"Prices", u"B2", Variant::string(c.typed));
        EXPECT_EQ(separate.app.passes(), c.passes);
    }
}

TEST_F(AppRun, LinkedWorkbooksAreMarkedOpenAndClosedAsTheHostOpensAndClosesThem) {
    start(package(0));
    ExternalLink first;
    first.full_path = u"C:\\Data\\Rates.xlsx";
    first.state = ExternalLink::kOpenOnFirstUse;
    ExternalLink second;
    second.full_path = u"C:\\Data\\Other.xlsx";
    second.state = ExternalLink::kThroughExecutable;
    application.model()->external_links = {first, second};
    const auto raise = [&](platform::DispatchId id, sim::SimWorkbook& book) {
        Variant cancel = Variant::boolean(false);
        std::vector<Variant> arguments = {Variant::object(ObjectRef(book.shared_from_this()))};
        if (id == event::kWorkbookBeforeClose) {
            arguments.push_back(Variant::reference_to(cancel));
        }
        host.raise_event(host.excel().application(), id, arguments);
        EXPECT_FALSE(cancel.boolean_value());
    };
    sim::SimWorkbook& rates = host.excel().add_workbook(u"C:\\DATA\\rates.xlsx");
    sim::SimWorkbook& other = host.excel().add_workbook(u"C:\\Data\\Other.xlsx");
    raise(event::kWorkbookOpen, rates);
    raise(event::kWorkbookOpen, other);
    const std::vector<ExternalLink>& links = application.model()->external_links;
    EXPECT_EQ(links[0].state, ExternalLink::kOpenInHost);
    EXPECT_EQ(links[1].state, ExternalLink::kThroughExecutable);  // read through its application
    // The bridge reads the opened workbook's cells, until it closes.
    rates.add_sheet(u"Rates").set(u"B2", Variant::r8(0.25));
    CellValue read;
    ASSERT_TRUE(application.bridge()->read_external(u"C:\\Data\\Rates.xlsx", u"Rates!B2", read));
    EXPECT_EQ(read.number_value(), 0.25);
    raise(event::kWorkbookBeforeClose, rates);
    raise(event::kWorkbookBeforeClose, other);
    EXPECT_EQ(links[0].state, ExternalLink::kOpenOnFirstUse);
    EXPECT_EQ(links[1].state, ExternalLink::kThroughExecutable);
    EXPECT_TRUE(application.bridge()->external_workbooks().empty());
}

TEST_F(AppRun, NewSheetsChangesInLinkedWorkbooksAndOtherWorkbooksActivatedAreFollowed) {
    start(package(0));
    const auto object = [](auto& sim_object) {
        return Variant::object(ObjectRef(sim_object.shared_from_this()));
    };
    const auto raise = [&](platform::DispatchId id, std::vector<Variant> arguments) {
        host.raise_event(host.excel().application(), id, arguments);
    };
    // A sheet the user adds to the application's workbook joins the model.
    sim::SimWorksheet& notes = launcher->workbook()->add_sheet(u"Notes");
    raise(0x625, {object(*launcher->workbook()), object(notes)});
    EXPECT_EQ(application.model()->sheet_index_of(u"Notes"), 1u);

    // A change in a workbook the model links recalculates; in another, not.
    ExternalLink link;
    link.full_path = u"C:\\Data\\Rates.xlsx";
    application.model()->external_links = {link};
    sim::SimWorksheet& rates = host.excel().add_workbook(u"C:\\Data\\Rates.xlsx").add_sheet(u"R");
    sim::SimWorksheet& other = host.excel().add_workbook(u"C:\\Data\\Other.xlsx").add_sheet(u"O");
    const size_t before = application.passes();
    application.entry_points().data_entry = true;
    raise(0x61C, {object(other), Variant()});
    EXPECT_EQ(application.passes(), before);
    EXPECT_FALSE(application.entry_points().data_entry);
    raise(0x61C, {object(rates), Variant()});
    EXPECT_EQ(application.passes(), before + 1);
    EXPECT_TRUE(host.excel().enable_events);

    // Another workbook activated once the application's is closed: the host
    // asks its own questions again.
    host.excel().display_alerts = false;
    raise(0x620, {object(rates.workbook())});
    EXPECT_FALSE(host.excel().display_alerts);  // the application's workbook is still open
    launcher->workbook()->closed = true;
    raise(0x620, {object(rates.workbook())});
    EXPECT_TRUE(host.excel().display_alerts);
}

TEST_F(AppRun, TheWorkbooksMacrosRenamingAndProtectingItsSheetsKeepTheApplicationInStep) {
    start(package(0));
    const ObjectRef sheet(launcher->workbook()->sheet(u"Prices")->shared_from_this());
    // Early bound, as a macro's code calls them.
    EXPECT_EQ(host.call_early_bound(sheet, 110, platform::InvokeKind::PropertyPut,
                                    {Variant::string(u"Costs")}),
              platform::kOk);
    EXPECT_EQ(application.model()->sheet_index_of(u"Costs"), 0);
    EXPECT_EQ(application.model()->sheet_index_of(u"Prices"), 0xFFFF);
    EXPECT_EQ(
        host.call_early_bound(sheet, 2029, platform::InvokeKind::Method, {Variant::string(u"pw")}),
        platform::kOk);
    const std::optional<ProtectionData>& recorded = application.state().settings.protection;
    ASSERT_TRUE(recorded.has_value());
    ASSERT_EQ(recorded->sheets.size(), 1u);
    EXPECT_NE(recorded->sheets[0].word & kProtectedMarker, 0u);
    EXPECT_EQ(recorded->sheets[0].password, u"pw");
    // The protection is given back by the macro: only the selection bits stay.
    EXPECT_EQ(
        host.call_late_bound(sheet, 285, platform::InvokeKind::Method, {Variant::string(u"pw")}),
        platform::kOk);
    EXPECT_EQ(recorded->sheets[0].word, (1u << 2) | (1u << 3));
}

/// The application file as the executable at `path` now carries it.
AppFile stored_application(sim::SimHost& host, const std::u16string& path) {
    AppFile file;
    for (const auto& [key, bytes] : host.resources().executables.at(to_lower(path))) {
        file.set(key.first, key.second, bytes);
    }
    return file;
}

Variant started_value(const AppFile& file, std::u16string_view cell) {
    SeparateRun next(u"16.0");
    next.start(file);
    EXPECT_TRUE(next.app.state().initialised);
    if (next.run->workbook() == nullptr) {
        return Variant();
    }
    return next.run->workbook()->sheet(u"Prices")->value(cell);
}

TEST_F(AppRun, AMacrosSaveStoresTheApplicationAndTheNextStartShowsIt) {
    start(package(option::kSavesData));
    const std::u16string executable = LaunchOptions().executable;
    launcher->type(u"Prices", u"B2", Variant::string(u"20"));
    // A piece of an earlier, larger model must not be read as part of this one.
    host.resources().executables[to_lower(executable)][{kApplicationResourceType, 1201}] = {1, 2};
    const ObjectRef workbook(launcher->workbook()->shared_from_this());
    EXPECT_EQ(host.call_early_bound(workbook, 283, platform::InvokeKind::Method), platform::kOk);
    EXPECT_TRUE(host.windows().message_boxes().empty());
    const AppFile saved = stored_application(host, executable);
    EXPECT_EQ(saved.find(kApplicationResourceType, 1201), nullptr);
    EXPECT_EQ(started_value(saved, u"B2").real_value(), 20);
    EXPECT_EQ(started_value(saved, u"D4").real_value(), 18);
}

TEST_F(AppRun, AMacrosSaveAsWritesANewExecutableAndTheApplicationGoesOnAsIt) {
    start(package(option::kSavesData));
    const std::u16string original = LaunchOptions().executable;
    const std::u16string previous_workbook = launcher->workbook_path();
    launcher->type(u"Prices", u"B2", Variant::string(u"20"));
    const ObjectRef workbook(launcher->workbook()->shared_from_this());
    const auto save_as = [&] {
        return host.call_early_bound(workbook, 3174, platform::InvokeKind::Method,
                                     {Variant::string(u"C:\\Out\\Copy")});
    };
    // An existing file is replaced only when the user agrees.
    host.files().add_file(u"C:\\Out\\Copy.exe", {'M', 'Z'});
    host.windows().script_message_box(platform::message_box::kAnswerNo);
    EXPECT_EQ(save_as(), kSaveFailed);
    EXPECT_EQ(application.state().executable_path, original);
    EXPECT_FALSE(host.resources().executables.contains(u"c:\\out\\copy.exe"));

    host.windows().script_message_box(platform::message_box::kAnswerYes);
    EXPECT_EQ(save_as(), platform::kOk);
    ASSERT_EQ(host.windows().message_boxes().size(), 2u);
    EXPECT_EQ(host.windows().message_boxes()[1].text,
              u"The file 'C:\\Out\\Copy.exe' already exists. Do you want to replace the existing "
              u"file?");
    EXPECT_EQ(application.state().executable_path, u"C:\\Out\\Copy.exe");
    EXPECT_EQ(launcher->workbook()->full_name(), u"C:\\Temp\\Copy");
    EXPECT_EQ(host.files().entry(previous_workbook), nullptr);
    EXPECT_EQ(started_value(stored_application(host, u"C:\\Out\\Copy.exe"), u"B2").real_value(),
              20);
    EXPECT_EQ(started_value(stored_application(host, original), u"B2").real_value(), 12);

    // Later saves go into the new executable.
    launcher->type(u"Prices", u"B2", Variant::string(u"30"));
    EXPECT_EQ(host.call_early_bound(workbook, 283, platform::InvokeKind::Method), platform::kOk);
    EXPECT_EQ(started_value(stored_application(host, u"C:\\Out\\Copy.exe"), u"B2").real_value(),
              30);
    EXPECT_EQ(started_value(stored_application(host, original), u"B2").real_value(), 12);
}

TEST_F(AppRun, SaveAsFromTheHostsMenuOpensTheApplicationsOwnDialog) {
    start(package(option::kSavesData));
    launcher->type(u"Prices", u"B2", Variant::string(u"20"));
    const auto save_as_from_menu = [&] {
        Variant cancel = Variant::boolean(false);
        std::vector<Variant> arguments = {
            Variant::object(ObjectRef(launcher->workbook()->shared_from_this())),
            Variant::boolean(true), Variant::reference_to(cancel)};
        host.raise_event(host.excel().application(), 0x623, arguments);
        return cancel.boolean_value();
    };
    // The user cancels the dialog: nothing is saved, and the host's own
    // Save As never runs.
    host.dialogs().file_answers.push_back(std::nullopt);
    EXPECT_TRUE(save_as_from_menu());
    ASSERT_EQ(host.dialogs().requests.size(), 1u);
    EXPECT_EQ(host.dialogs().requests[0].title, u"Save As");
    EXPECT_EQ(host.dialogs().requests[0].filter_pattern, u"*.exe;");
    EXPECT_EQ(host.dialogs().requests[0].initial_path, LaunchOptions().executable);
    EXPECT_EQ(application.state().executable_path, LaunchOptions().executable);

    host.dialogs().file_answers.push_back(u"C:\\Out\\Second");
    EXPECT_TRUE(save_as_from_menu());
    EXPECT_EQ(application.state().executable_path, u"C:\\Out\\Second.exe");
    EXPECT_EQ(started_value(stored_application(host, u"C:\\Out\\Second.exe"), u"B2").real_value(),
              20);
}

TEST(ExternalDataRun, ASaveGoesIntoTheDataFileAndTheNextStartShowsIt) {
    const AppFile file = package(option::kExternalDataFile | option::kSavesData);
    const std::u16string path = u"C:\\Apps\\Application.wbst";
    std::vector<uint8_t> saved;
    {
        SeparateRun first(u"16.0");
        first.start(file);
        first.run->type(u"Prices", u"B2", Variant::string(u"20"));
        const ObjectRef workbook(first.run->workbook()->shared_from_this());
        EXPECT_EQ(first.host.call_early_bound(workbook, 283, platform::InvokeKind::Method),
                  platform::kOk);
        EXPECT_TRUE(first.host.windows().message_boxes().empty());
        // The executable keeps what it was built with.
        EXPECT_EQ(stored_application(first.host, LaunchOptions().executable).resources.size(),
                  file.resources.size());
        ASSERT_NE(first.host.files().entry(path), nullptr);
        saved = first.host.files().entry(path)->bytes;
    }
    SeparateRun next(u"16.0");
    next.host.files().add_file(path, saved);
    next.start(file);
    ASSERT_TRUE(next.app.state().initialised);
    EXPECT_EQ(next.run->workbook()->sheet(u"Prices")->value(u"B2").real_value(), 20);
    EXPECT_EQ(next.run->workbook()->sheet(u"Prices")->value(u"D4").real_value(), 18);
}

TEST_F(AppRun, ASaveThatCannotBeWrittenWarnsAndChangesNothing) {
    struct Case {
        const char* what;
        void (*prevent)(sim::SimHost&, const std::u16string&);
        std::u16string_view warning;
    };
    const Case cases[] = {
        {"read-only executable",
         [](sim::SimHost& h, const std::u16string& exe) {
             sim::SimFiles::Entry entry = *h.files().entry(exe);
             h.files().add_file(exe, entry.bytes);
             const_cast<sim::SimFiles::Entry*>(h.files().entry(exe))->read_only = true;
         },
         u"is read-only"},
        {"locked executable",
         [](sim::SimHost& h, const std::u16string&) { h.resources().refuse_updates = true; },
         u"could not be saved"},
        {"unreadable workbook file",
         [](sim::SimHost& h, const std::u16string&) {
             h.files().workbook_encoder = [](const sim::SimBookFile&) {
                 return std::optional<std::vector<uint8_t>>(std::vector<uint8_t>{});
             };
         },
         u"cannot be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SeparateRun run(u"16.0");
        run.start(package(option::kSavesData));
        const std::u16string exe = LaunchOptions().executable;
        const auto before = run.host.resources().executables.at(to_lower(exe));
        run.run->type(u"Prices", u"B2", Variant::string(u"20"));
        c.prevent(run.host, exe);
        run.host.dialogs().file_answers.push_back(std::nullopt);
        const ObjectRef workbook(run.run->workbook()->shared_from_this());
        EXPECT_EQ(run.host.call_early_bound(workbook, 283, platform::InvokeKind::Method),
                  kSaveFailed);
        ASSERT_FALSE(run.host.windows().message_boxes().empty());
        EXPECT_NE(run.host.windows().message_boxes()[0].text.find(c.warning), std::u16string::npos);
        EXPECT_EQ(run.host.resources().executables.at(to_lower(exe)), before);
    }
}

TEST(SaveRules, NamesOfTheNewExecutableAndOfItsWorkbook) {
    EXPECT_EQ(executable_name(u"C:\\Out\\Copy"), u"C:\\Out\\Copy.exe");
    EXPECT_EQ(executable_name(u"C:\\Out\\COPY.EXE"), u"C:\\Out\\COPY.EXE");
    EXPECT_EQ(executable_name(u"C:\\Out\\Copy.xls"), u"C:\\Out\\Copy.xls.exe");
    EXPECT_EQ(short_name(u"C:\\Out\\Copy.Exe"), u"Copy");
    EXPECT_EQ(short_name(u"Copy.exe"), u"Copy");

    struct Case {
        std::vector<std::u16string> taken;
        bool new_executable;
        std::u16string expected;
    };
    const Case cases[] = {
        {{}, true, u"C:\\Temp\\Copy"},
        {{u"C:\\Temp\\Copy", u"C:\\Temp\\Copy(1)"}, true, u"C:\\Temp\\Copy(2)"},
        {{u"C:\\Temp\\Copy.xls"}, true, u"C:\\Temp\\Copy(1)"},
        {{u"C:\\Temp\\Copy"}, false, u"C:\\Temp\\Copy"},
    };
    for (const Case& c : cases) {
        const auto exists = [&](const std::u16string& name) {
            return std::find(c.taken.begin(), c.taken.end(), name) != c.taken.end();
        };
        EXPECT_EQ(temporary_workbook_name(u"C:\\Temp", u"Copy", c.new_executable, exists),
                  c.expected);
    }
}

TEST_F(AppRun, TheStartUpSwitchImportsADataFileAndRefusesADamagedOne) {
    DataFile data;
    data.version = 0x02040000;
    data.records.push_back({CellAddress::make(1, 1, 0), CellValue::number(20)});
    const std::vector<uint8_t> good = *write_data_file(data);
    data.records.push_back({CellAddress::make(1, 2, 9), CellValue::number(1)});
    struct Case {
        const char* what;
        std::optional<std::vector<uint8_t>> file;
        double b2, d4;
        std::u16string message;
    };
    const std::u16string path = u"C:\\Data\\in.dat";
    const Case cases[] = {
        {"good", good, 20, 18, u""},
        {"truncated", std::vector<uint8_t>(good.begin(), good.end() - 4), 12, 14,
         u"Data file 'C:\\Data\\in.dat' is not a vaild file format or corrupted."},
        {"a sheet the application lacks", write_data_file(data), 12, 14,
         u"Data file 'C:\\Data\\in.dat' is not a vaild file format or corrupted."},
        {"missing", std::nullopt, 12, 14, u"Cannot open file 'C:\\Data\\in.dat'."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SeparateRun run(u"16.0", u"-l " + path);
        if (c.file) {
            run.host.files().add_file(path, *c.file);
        }
        run.start(package(option::kDataExport));
        EXPECT_TRUE(run.app.state().initialised);
        const sim::SimWorksheet& sheet = *run.run->workbook()->sheet(u"Prices");
        EXPECT_EQ(sheet.value(u"B2").real_value(), c.b2);
        EXPECT_EQ(sheet.value(u"D4").real_value(), c.d4);
        const auto& boxes = run.host.windows().message_boxes();
        if (c.message.empty()) {
            EXPECT_TRUE(boxes.empty());
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, c.message);
        }
    }
}

}  // namespace
}  // namespace vornix::app
