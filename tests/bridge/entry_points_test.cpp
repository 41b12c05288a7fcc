// The module's entry points against the simulated host: the registration
// table and its C API sequence, the formula proxies computing cells of the
// host through the engine, the command and query entries, and the undo of
// cell changes.

#include "bridge/entry_points.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "bridge/xl_records.h"
#include "engine/model/node.h"
#include "tests/bridge/bridge_fixture.h"

namespace vornix::testing {
namespace {

using platform::XLOPER;
using platform::XLOPER12;
namespace xltype = platform::xltype;

class EntryPointsTest : public BridgeFixture {
protected:
    EntryPointsTest() {
        main_window = host.windows().create_host_windows().main;
        entry.services.root = &model.root();
        entry.services.bridge = bridge.get();
        entry.services.host_major_version = 16;
        entry.services.main_window = main_window;
        // The host calls the library's procedures by the names registered.
        auto& library = host.c_api().library;
        library.functions[u"DummyFunc10"] = [this](std::span<XLOPER12* const> args) {
            return entry.proxy(false, args[0], {args.begin() + 1, args.end()});
        };
        library.functions[u"DummyFunc18"] = [this](std::span<XLOPER12* const> args) {
            return entry.proxy(true, args[0], {args.begin() + 1, args.end()});
        };
        library.free_extended = [](XLOPER12* record) { release_record(*record); };
        library.commands[u"DummyFunc6"] = [this] { entry.note_data_entry(); };
        library.commands[u"DummyFunc15"] = [this] { entry.full_recalculation(); };
    }

    /// The messages waiting in the host's queue, in order (taken).
    std::vector<platform::WindowMessage> posted() {
        std::vector<platform::WindowMessage> out;
        platform::WindowMessage m;
        while (host.windows().take_message(m)) {
            out.push_back(m);
        }
        return out;
    }

    static XLOPER text_record(std::u16string_view text) {
        XLOPER r{};
        set_byte_text(r, text);
        return r;
    }

    EntryPoints entry;
    platform::WindowHandle main_window = 0;
};

TEST(EntryPointRegistryTest, TheTableHoldsBothFormsInKeyOrder) {
    const EntryPointRegistry registry;
    std::vector<int32_t> keys;
    int extended = 0;
    for (const RegistrationEntry& row : registry.rows()) {
        keys.push_back(row.key);
        extended += row.form == RecordForm::Extended ? 1 : 0;
    }
    EXPECT_EQ(keys, (std::vector<int32_t>{0, 1, 2, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
                                          16, 17}));
    EXPECT_EQ(extended, 4);

    struct Expected {
        int32_t key;
        const char16_t* procedure;
        const char16_t* function_text;  // null: not fixed
        size_t type_length;
        const char16_t* macro_type;
    };
    const Expected expected[] = {
        {6, u"DummyFunc6", u"DummyFunc6", 1, u"0"}, {8, u"DummyFunc8", nullptr, 3, u"2"},
        {9, u"DummyFunc10", u"FU", 254, u"1"},      {15, u"DummyFunc18", u"VFU", 255, u"1"},
        {10, u"DummyFunc4", nullptr, 1, u"2"},      {11, u"DummyFunc14", nullptr, 3, u"2"},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.key);
        const RegistrationEntry* row = registry.row(e.key);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->procedure, e.procedure);
        if (e.function_text != nullptr) {
            EXPECT_EQ(row->function_text, e.function_text);
        }
        EXPECT_EQ(row->type_text.size(), e.type_length);
        EXPECT_EQ(row->macro_type, e.macro_type);
    }
    EXPECT_EQ(registry.row(15)->type_text.back(), u'!');
    EXPECT_NE(registry.rows()[2].function_text, registry.rows()[3].function_text);
}

TEST_F(EntryPointsTest, RegistrationAndUnregistrationThroughTheCallback) {
    const RegistrationReport done = entry.register_entry_points(u"C:\\App\\vornixstub.dll");
    EXPECT_EQ(done.failures, 0);
    const auto& registered = host.c_api().registrations();
    ASSERT_EQ(registered.size(), 19u);
    EXPECT_NE(host.c_api().registration(u"FU"), nullptr);
    EXPECT_TRUE(host.c_api().registration(u"VFU")->extended);
    for (const auto& r : registered) {
        EXPECT_EQ(r.module, u"C:\\App\\vornixstub.dll");
    }
    const std::u16string none = entry.registry().row(1)->function_text;
    const std::u16string full = entry.registry().row(12)->function_text;
    EXPECT_EQ(host.c_api().key_assignments(),
              (std::map<std::u16string, std::u16string>{
                  {u"{F9}", none}, {u"+{F9}", none}, {u"^%{F9}", full}}));
    EXPECT_EQ(host.c_api().entry_procedure(), u"DummyFunc6");
    EXPECT_TRUE(host.c_api().finish_entry());
    EXPECT_TRUE(entry.data_entry);

    // The host removes the module of a workbook closed unsaved: the
    // registrations stay, the default save format goes back.
    bool bound = false;
    int host_ends = 0;
    entry.services.workbook_bound = [&] { return bound; };
    entry.services.end_host = [&] { ++host_ends; };
    entry.services.saved_save_format = 51;
    book->saved = false;
    EXPECT_EQ(entry.auto_close(), 0);
    EXPECT_EQ(host_ends, 0);
    EXPECT_EQ(host.c_api().registrations().size(), 19u);
    EXPECT_EQ(host.excel().properties[1209].integer_value(), 51);
    EXPECT_FALSE(host.excel().properties[356].boolean_value());

    // Everything goes back, the third key and the entry hook included.
    book->saved = true;
    EXPECT_EQ(entry.auto_close(), 0);
    EXPECT_TRUE(host.c_api().registrations().empty());
    EXPECT_TRUE(host.c_api().key_assignments().empty());
    EXPECT_TRUE(host.c_api().entry_procedure().empty());
    EXPECT_EQ(host_ends, 0);

    // Removed while the workbook is open, or failing on the way, the module
    // ends the host.
    bound = true;
    EXPECT_EQ(entry.auto_close(), 0);
    EXPECT_EQ(host_ends, 1);
    bound = false;
    entry.services.close_down = [] { throw std::runtime_error("the host went away"); };
    EXPECT_EQ(entry.auto_close(), 0);
    EXPECT_EQ(host_ends, 2);
}

TEST_F(EntryPointsTest, AModulePathBeyondTheCodePageRegistersTheRecordRowsByItsShortForm) {
    const std::u16string path = u"C:\\Users\\J\u00f6rg\\vornixstub.dll";
    const std::u16string short_form = u"C:\\Users\\JRG~1\\VORNIX~1.DLL";
    host.files().add_file(path);
    host.files().add_short_alias(short_form, path);
    EXPECT_EQ(entry.register_entry_points(path).failures, 0);
    const auto& registered = host.c_api().registrations();
    ASSERT_EQ(registered.size(), 19u);
    for (const auto& r : registered) {
        // File names compare without case, as the file system does.
        EXPECT_TRUE(equals_case_insensitive(r.module, r.extended ? path : short_form))
            << std::string(r.module.begin(), r.module.end());
    }
    entry.registry().unregister_all(16);
}

TEST_F(EntryPointsTest, AnOldHostGetsTheRecordFormRowsOnly) {
    entry.services.host_major_version = 11;
    entry.register_entry_points(u"C:\\App\\vornixstub.dll");
    EXPECT_EQ(host.c_api().registrations().size(), 15u);
    EXPECT_EQ(host.c_api().registration(u"FU"), nullptr);
    EXPECT_EQ(host.c_api().registration(u"VFU"), nullptr);
}

TEST(FormulaCodeTest, CodesDecodeThroughAnUnsignedWord) {
    struct Case {
        uint32_t type;
        double number;
        int32_t integer;
        bool valid;
        int32_t id;
        int count;
    };
    const Case cases[] = {
        {xltype::kNumber, 50331653.7, 0, true, 5, 3},
        {xltype::kNumber, 5, 0, true, 5, 0},
        {xltype::kInteger, 0, 0x02000007, true, 7, 2},
        // 128 arguments: the word is above the signed range.
        {xltype::kNumber, 2147483648.0 + 9, 0, true, 9, 128},
        // More arguments than the proxies take are cut.
        {xltype::kNumber, 4278190081.0, 0, true, 1, kMaxProxyArguments},
        {xltype::kNumber | xltype::kFreeThroughHost, 16777217, 0, true, 1, 1},
        {xltype::kNumber, -1, 0, false, 0, 0},
        {xltype::kNumber, 4294967296.0, 0, false, 0, 0},
        {xltype::kText, 0, 0, false, 0, 0},
        {xltype::kBoolean, 0, 1, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number + c.integer);
        XLOPER12 record{};
        record.type = c.type;
        if ((c.type & xltype::kTypeMask) == xltype::kNumber) {
            record.value.number = c.number;
        } else {
            record.value.integer = c.integer;
        }
        const std::optional<FormulaCode> code = decode_formula_code(record);
        ASSERT_EQ(code.has_value(), c.valid);
        if (c.valid) {
            EXPECT_EQ(code->formula_id, c.id);
            EXPECT_EQ(code->argument_count, c.count);
        }
    }
}

TEST_F(EntryPointsTest, ProxyCellsOfTheHostAreComputedByTheEngine) {
    model.set_number(u"Sheet1!A1", 2);
    model.set_number(u"Sheet1!B1", 3);
    const int32_t product =
        model
            .set_formula_tree(u"Sheet1!C1",
                              make_arithmetic(ArithmeticOp::Multiply, model.cell_ref(u"Sheet1!A1"),
                                              model.cell_ref(u"Sheet1!B1")))
            .binding()
            ->formula_index;
    const int32_t repeated =
        model
            .set_formula_tree(u"Sheet1!D1",
                              make_call(u"REPT",
                                        [&] {
                                            std::vector<NodePtr> args;
                                            args.push_back(make_text(u"ab"));
                                            args.push_back(model.cell_ref(u"Sheet1!A1"));
                                            return args;
                                        }()))
            .binding()
            ->formula_index;
    entry.register_entry_points(u"C:\\App\\vornixstub.dll");
    sheet1->set(u"A1", Variant::r8(2));
    sheet1->set(u"B1", Variant::r8(3));

    auto formula = [](const char16_t* name, int32_t id, int count, const char16_t* args) {
        const double code = double(count) * 16777216 + id;
        std::u16string text = u"=" + std::u16string(name) + u"(";
        const std::string digits = std::to_string(static_cast<int64_t>(code));
        text.append(digits.begin(), digits.end());
        return text + args + u")";
    };
    sheet1->enter(0, 2, Variant::string(formula(u"FU", product, 2, u",A1,B1")));
    sheet1->enter(0, 3, Variant::string(formula(u"VFU", repeated, 1, u",A1")));
    EXPECT_EQ(sheet1->value(u"C1").real_value(), 6);
    EXPECT_EQ(sheet1->value(u"D1").text(), u"abab");
    // The text went back through the library's free entry.
    EXPECT_EQ(host.c_api().library_frees(), 1u);

    Cell& c1 = cell(u"Sheet1!C1");
    EXPECT_TRUE(c1.has(kSilent));
    ASSERT_NE(entry.argument_cache(c1), nullptr);
    EXPECT_EQ(entry.argument_cache(c1)->size(), 2u);
    EXPECT_EQ(entry.argument_cache(cell(u"Sheet1!D1"))->size(), 1u);

    // Codes that do not name the cell's own formula, and codes that are no
    // numbers, compute nothing.
    sheet1->enter(1, 2, Variant::string(formula(u"FU", 9999, 0, u"")));
    sheet1->enter(0, 3, Variant::string(formula(u"FU", product, 0, u"")));
    sheet1->enter(2, 2, Variant::string(u"=FU(\"x\")"));
    EXPECT_EQ(sheet1->value(u"C2").type(), platform::VarType::Error);
    EXPECT_EQ(sheet1->value(u"D1").type(), platform::VarType::Error);
    EXPECT_EQ(sheet1->value(u"C3").type(), platform::VarType::Error);

    // A proxy in another workbook whose sheet has the same name binds
    // nothing of the compiled workbook.
    sim::SimWorkbook& other = host.excel().add_workbook(u"C:\\Data\\Other.xlsx");
    sim::SimWorksheet& same_name = other.add_sheet(u"Sheet1");
    same_name.enter(0, 4, Variant::string(formula(u"FU", product, 0, u"")));
    EXPECT_EQ(same_name.value(u"E1").type(), platform::VarType::Error);
    EXPECT_EQ(model.workbook().find_cell(model.address(u"Sheet1!E1")), nullptr);

    // Outside a cell there is no caller: the record comes back as it was.
    XLOPER12 code = nil_record12();
    code.type = xltype::kNumber;
    code.value.number = product;
    const XLOPER12 before = *entry.proxy(false, &code, {});
    EXPECT_EQ(std::memcmp(entry.proxy(false, &code, {}), &before, sizeof before), 0);
    EXPECT_EQ(host.c_api().library_frees(), 1u);
}

TEST_F(EntryPointsTest, TheCommandEntryAnswersItsCodes) {
    entry.services.application_name = u"Planner";
    entry.services.packed_version = 0x01020304;
    entry.services.command_line = u"/x";
    entry.services.executable_path = u"C:\\App\\Planner.exe";
    entry.services.launcher_number = 42;
    const std::vector<std::u16string> keys = query_keys();

    struct Case {
        int32_t code;
        XLOPER argument;
        uint32_t type;
        double number;
        const char16_t* text;
    };
    XLOPER number{};
    number.type = xltype::kNumber;
    number.value.number = 3;
    const Case cases[] = {
        {3, number, xltype::kInteger, entry_status::kWrongArgument, nullptr},
        {12, number, xltype::kInteger, entry_status::kNotRecognised, nullptr},
        {1, text_record(u"out.dat"), xltype::kInteger, entry_status::kNotRecognised, nullptr},
        {3, text_record(keys[0]), xltype::kNumber, 42, nullptr},
        {3, text_record(keys[2]), xltype::kText, 0, u"Planner"},
        {3, text_record(keys[3]), xltype::kText, 0, u"1.2.3"},
        {3, text_record(keys[4]), xltype::kText, 0, u"/x"},
        {3, text_record(u"nothing"), xltype::kInteger, entry_status::kNotRecognised, nullptr},
        {9, number, xltype::kInteger, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        XLOPER argument = c.argument;
        XLOPER* result = entry.command(c.code, &argument);
        ASSERT_EQ(result->type & xltype::kTypeMask, c.type);
        if (c.type == xltype::kText) {
            EXPECT_EQ(record_text(*result), c.text);
            EXPECT_NE(result->type & xltype::kFreeByLibrary, 0u);
        } else if (c.type == xltype::kNumber) {
            EXPECT_EQ(result->value.number, c.number);
        } else {
            EXPECT_EQ(result->value.integer, c.number);
        }
        release_record(argument);
    }
    // Code 9 posted the About command to the host's main window.
    const auto messages = posted();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].window, main_window);
    EXPECT_EQ(messages[0].message, service_message::kCommand);
    EXPECT_EQ(messages[0].first, deferred_command::kShowAbout);

    XLOPER on{};
    on.type = xltype::kBoolean;
    on.value.boolean = 1;
    entry.command(8, &on);
    EXPECT_TRUE(entry.macro_run_in_progress);

    // The export runs when it is offered, with the file given.
    std::u16string exported;
    entry.services.options = 1u << option_bit::kDataExchange;
    entry.services.export_data = [&](bool, const std::u16string& file) {
        exported = file;
        return false;
    };
    XLOPER file = text_record(u"out.dat");
    EXPECT_EQ(entry.command(1, &file)->value.integer, entry_status::kFailed);
    EXPECT_EQ(exported, u"out.dat");
    release_record(file);
    // A number that names no live object is never taken for one.
    XLOPER bogus{};
    bogus.type = xltype::kNumber;
    bogus.value.number = 123456;
    EXPECT_EQ(entry.command(10, &bogus)->value.integer, 0);
}

TEST_F(EntryPointsTest, TheExtendedQueryAnswersTwoKeys) {
    entry.services.command_line = u"/x";
    entry.services.executable_path = u"C:\\App\\Planner.exe";
    const std::vector<std::u16string> keys = query_keys();
    struct Case {
        int32_t code;
        std::u16string key;  // empty: a number
        uint32_t type;
        int32_t status;
        const char16_t* text;
    };
    const Case cases[] = {
        {3, keys[4], xltype::kText, 0, u"/x"},
        {3, keys[1], xltype::kText, 0, u"C:\\App\\Planner.exe"},
        {3, keys[2], xltype::kInteger, entry_status::kNotRecognised, nullptr},
        {3, u"", xltype::kInteger, entry_status::kWrongArgument, nullptr},
        {4, keys[4], xltype::kInteger, entry_status::kNotRecognised, nullptr},
    };
    for (const Case& c : cases) {
        XLOPER12 key = nil_record12();
        if (c.key.empty()) {
            key.type = xltype::kNumber;
        } else {
            set_wide_text(key, c.key);
        }
        XLOPER12* result = entry.query(c.code, &key);
        ASSERT_EQ(result->type & xltype::kTypeMask, c.type);
        if (c.text != nullptr) {
            EXPECT_EQ(record_text(*result), c.text);
        } else {
            EXPECT_EQ(result->value.integer, c.status);
        }
        release_record(key);
    }
}

TEST_F(EntryPointsTest, UndoTakesBackTheNewestOfAtMostAHundredChanges) {
    EXPECT_EQ(entry.undo_last_change(), 0);
    EXPECT_TRUE(posted().empty());

    for (int i = 0; i <= 100; ++i) {
        entry.undo().push({model.address(u"Sheet1!A1"), Variant::r8(i), 0});
    }
    EXPECT_EQ(entry.undo().size(), UndoStack::kCapacity);

    // Into the host's cell, and the undo command armed again.
    entry.undo_last_change();
    EXPECT_EQ(sheet1->value(u"A1").real_value(), 100);
    auto messages = posted();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].first, deferred_command::kArmUndo);

    // Into the model when input goes there.
    entry.services.options = 1u << option_bit::kInputIntoModel;
    entry.undo_last_change();
    EXPECT_EQ(cell(u"Sheet1!A1").value.number_value(), 99);
    EXPECT_EQ(entry.changed_cells, std::vector<Cell*>{&cell(u"Sheet1!A1")});
    messages = posted();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].first, deferred_command::kApplyUndoValue);
    EXPECT_EQ(messages[0].second, 1);

    while (!entry.undo().empty()) {
        entry.undo_last_change();
    }
    EXPECT_EQ(cell(u"Sheet1!A1").value.number_value(), 1);
}

TEST_F(EntryPointsTest, RelayedMessagesAreSentSoWhatTheyPointAtIsReadInTime) {
    std::vector<std::pair<uintptr_t, intptr_t>> received;
    host.windows().install_procedure(main_window, [&](const platform::WindowMessage& m) {
        received.emplace_back(m.first, m.second);
        return intptr_t{7};
    });
    EXPECT_EQ(entry.relay(service_message::kRelay, 5, 6), 7);
    EXPECT_EQ(entry.relay(1282, 8, 9), 7);
    EXPECT_EQ(received, (std::vector<std::pair<uintptr_t, intptr_t>>{{5, 6}, {8, 9}}));
    EXPECT_TRUE(posted().empty());
}

TEST_F(EntryPointsTest, MacrosRunWithTheirFlagsAndQuotedPaths) {
    std::vector<std::pair<std::u16string, bool>> ran;  // macro, closing flag
    for (const char16_t* name : {u"Main", u"First", u"Second"}) {
        host.excel().macros[name] = [&, name](std::span<const Variant>) {
            ran.emplace_back(name, entry.closing);
            return Variant();
        };
    }
    host.excel().add_ins.emplace_back(u"Other.xlam", u"C:\\Add\\Other.xlam");
    host.excel().add_ins.emplace_back(u"VornixHelper.xlam", u"C:\\O'Brien\\VornixHelper.xlam");
    entry.services.closing_macros[0] = u"First";
    entry.services.closing_macros[1] = u"Second";

    EXPECT_EQ(entry.run_companion_main(), 0);
    EXPECT_EQ(entry.run_closing_macros(), 0);
    EXPECT_EQ(ran, (std::vector<std::pair<std::u16string, bool>>{
                       {u"Main", false}, {u"First", true}, {u"Second", false}}));
    EXPECT_FALSE(entry.closing);
    bool quoted = false;
    for (const sim::SimCallRecord& call : host.calls()) {
        if (call.id == 259 && !call.arguments.empty() &&
            call.arguments[0].text() == u"'C:\\O''Brien\\VornixHelper.xlam'!Main") {
            quoted = true;
        }
    }
    EXPECT_TRUE(quoted);
}

TEST_F(EntryPointsTest, ChangedHostCellsGoIntoTheModel) {
    model.set_number(u"Sheet1!A1", 1);
    model.set_number(u"Sheet1!A2", 5);
    sheet1->set(u"A1", Variant::r8(4));
    sheet1->set(u"A2", Variant::r8(5));
    XLOPER text = text_record(u"Sheet1!A1:A2");
    entry.cells_changed(&text);
    release_record(text);
    EXPECT_EQ(cell(u"Sheet1!A1").value.number_value(), 4);
    // Only the cell whose value differs is listed.
    EXPECT_EQ(entry.changed_cells, std::vector<Cell*>{&cell(u"Sheet1!A1")});
}

TEST_F(EntryPointsTest, ControlsArePointedAtOtherCellsAndTheirLinksRefreshed) {
    CellAnnotation spinner;
    spinner.control_name = u"Spinner";
    spinner.address = model.address(u"Sheet1!A1");
    model.root().annotations.groups[0].by_name[u"Spinner"] = spinner;

    XLOPER sheet = text_record(u"Sheet1");
    XLOPER name = text_record(u"Spinner");
    XLOPER unknown = text_record(u"Nothing");
    XLOPER good = text_record(u"B7");
    XLOPER bad = text_record(u"B7:");
    XLOPER number{};
    number.type = xltype::kNumber;
    struct Case {
        XLOPER* control;
        XLOPER* address;
        int32_t status;
    };
    const Case cases[] = {
        {&number, &good, entry_status::kWrongArgument},
        {&unknown, &good, entry_status::kWrongArgument},
        {&name, &bad, entry_status::kInvalidAddress},
        {&name, &number, entry_status::kInvalidAddress},
        {&name, &good, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(entry.repoint_control(&sheet, c.control, c.address), c.status);
    }
    EXPECT_EQ(model.root().find_annotation(0, u"Spinner")->address, model.address(u"Sheet1!B7"));

    EXPECT_EQ(entry.refresh_control_links(&number), entry_status::kSheetNotFound);
    EXPECT_EQ(entry.refresh_control_links(&unknown), entry_status::kSheetNotFound);
    EXPECT_EQ(entry.refresh_control_links(&sheet), 0);
    for (XLOPER* r : {&sheet, &name, &unknown, &good, &bad}) {
        release_record(*r);
    }
}

TEST_F(EntryPointsTest, StoredValuesAreHandedOutAsTextsOrAutomationValues) {
    auto& pool = model.root().value_pool;
    pool = {CellValue::text(u"Gross"),       CellValue::number(2.5), CellValue::boolean(true),
            CellValue::error(ErrorCode::NA), CellValue::integer(7),  CellValue()};
    const platform::Variant values[] = {entry.stored_value(0), entry.stored_value(1),
                                        entry.stored_value(2), entry.stored_value(3),
                                        entry.stored_value(4)};
    EXPECT_EQ(values[0].text(), u"Gross");
    EXPECT_EQ(values[1].type(), platform::VarType::R8);
    EXPECT_EQ(values[1].real_value(), 2.5);
    EXPECT_EQ(values[2].type(), platform::VarType::Bool);
    EXPECT_TRUE(values[2].boolean_value());
    EXPECT_EQ(values[3].text(), u"#N/A");
    EXPECT_EQ(variant_to_number(values[4]), 7);
    for (const int32_t none : {5, 6, -1}) {
        EXPECT_TRUE(entry.stored_value(none).is_empty()) << none;
    }
    // The text-only form answers texts alone.
    std::u16string text;
    EXPECT_TRUE(entry.stored_text(0, false, text));
    EXPECT_FALSE(entry.stored_text(1, false, text));
    EXPECT_FALSE(entry.stored_text(3, false, text));
}

}  // namespace
}  // namespace vornix::testing

namespace vornix::testing {
namespace {

TEST_F(EntryPointsTest, CopiedAndMovedProxyFormulasReadWhereTheHostShowsThem) {
    model.set_number(u"Sheet1!A1", 2);
    model.set_number(u"Sheet1!A2", 5);
    const int32_t tens = model.add_template(
        make_arithmetic(ArithmeticOp::Multiply, make_argument(0), make_number(10)));
    std::vector<NodePtr> reads;
    reads.push_back(model.cell_ref(u"Sheet1!A1"));
    model.set_formula(u"Sheet1!B1", tens, std::move(reads));
    entry.register_entry_points(u"C:\\App\\vornixstub.dll");
    sheet1->set(u"A1", Variant::r8(2));
    sheet1->set(u"A2", Variant::r8(5));
    const std::string code = std::to_string(16777216 + tens);
    auto proxy = [&](std::u16string_view argument) {
        return Variant::string(u"=FU(" + std::u16string(code.begin(), code.end()) + u"," +
                               std::u16string(argument) + u")");
    };
    sheet1->enter(0, 1, proxy(u"A1"));
    EXPECT_EQ(sheet1->value(u"B1").real_value(), 20);

    struct Flag {
        uint32_t type;
        int value;
    };
    auto copy = [&](std::u16string_view from, std::u16string_view to, Flag move) {
        OwnedRecord<XLOPER> source;
        OwnedRecord<XLOPER> destination;
        set_byte_text(source.record, from);
        set_byte_text(destination.record, to);
        XLOPER flag{};
        flag.type = move.type;
        if (move.type == xltype::kBoolean) {
            flag.value.boolean = static_cast<uint16_t>(move.value);
        } else {
            flag.value.number = move.value;
        }
        entry.changed_cells.clear();
        EXPECT_EQ(entry.copy_formulas(&source.record, &destination.record, &flag), 0);
    };

    // The host pasted a copy of B1 into B2 (its proxy reads A2 there).
    copy(u"Sheet1!B1", u"Sheet1!B2", {xltype::kBoolean, 0});
    EXPECT_EQ(entry.changed_cells, std::vector<Cell*>{&cell(u"Sheet1!B2")});
    sheet1->enter(1, 1, proxy(u"A2"));
    EXPECT_EQ(sheet1->value(u"B2").real_value(), 50);

    // The host moved B1:B2 one row down, onto itself: both formulas arrive.
    copy(u"Sheet1!B1:B2", u"Sheet1!B2", {xltype::kNumber, 1});
    sheet1->enter(1, 1, proxy(u"A1"));
    sheet1->enter(2, 1, proxy(u"A2"));
    EXPECT_EQ(sheet1->value(u"B2").real_value(), 20);
    EXPECT_EQ(sheet1->value(u"B3").real_value(), 50);
    EXPECT_FALSE(cell(u"Sheet1!B1").has_active_formula());

    // Names of nothing the model knows, and the same cell, change nothing.
    copy(u"Nowhere!B2", u"Sheet1!D1", {xltype::kBoolean, 1});
    copy(u"Sheet1!B2", u"Sheet1!B2", {xltype::kBoolean, 1});
    EXPECT_TRUE(entry.changed_cells.empty());
    EXPECT_TRUE(cell(u"Sheet1!B2").has_active_formula());
}

/// A report table of the host: property 700 answers the range it covers.
class SimReportTable final : public sim::SimObject {
public:
    SimReportTable(sim::SimInstance& instance, Variant range)
        : SimObject(instance), range_(std::move(range)) {}
    const char16_t* class_name() const override { return u"ReportTable"; }
    platform::HResult invoke(sim::SimCall& call) override {
        if (call.id != 700 || call.kind != platform::InvokeKind::PropertyGet) {
            return platform::kMemberNotFound;
        }
        call.result = range_;
        return platform::kOk;
    }
    bool id_of(std::u16string_view, platform::DispatchId&) const override { return false; }

private:
    Variant range_;
};

TEST_F(EntryPointsTest, AReportTableThatGrewGrowsTheModelsLabelledRange) {
    RangeLabel label;
    label.range = model.range(u"Sheet2!B2:C4");
    model.root().range_labels.emplace(u"Sales", label);
    const AutomationObject worksheet(ObjectRef(sheet2->shared_from_this()));
    std::vector<ObjectRef> tables;  // the host hands out addresses of live objects only
    auto table_over = [&](std::u16string_view address) {
        Variant where[1] = {Variant::string(std::u16string(address))};
        const AutomationObject range = worksheet.get_object(197, where);
        tables.emplace_back(
            std::make_shared<SimReportTable>(host.excel(), Variant::object(range.ref())));
        return host.address_of(tables.back());
    };
    struct Case {
        const char16_t* covers;
        const char16_t* label_after;
    };
    const Case cases[] = {
        {u"B2:C3", u"Sheet2!B2:C4"},  // within the label: nothing to grow
        {u"C2:F9", u"Sheet2!B2:C4"},  // starts elsewhere: another table
        {u"B2:C6", u"Sheet2!B2:C6"},
        {u"B2:E5", u"Sheet2!B2:E5"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(entry.relay(service_message::kTableGrown, table_over(c.covers), 0), 0);
        EXPECT_EQ(model.root().range_labels.at(u"Sales").range, model.range(c.label_after))
            << utf8(c.covers);
    }
    // An address that names no live object is ignored, and the message is
    // never relayed to the host's window.
    EXPECT_EQ(entry.relay(service_message::kTableGrown, 12345, 0), 0);
    EXPECT_EQ(model.root().range_labels.at(u"Sales").range, model.range(u"Sheet2!B2:E5"));
    EXPECT_TRUE(posted().empty());
}

}  // namespace
}  // namespace vornix::testing
