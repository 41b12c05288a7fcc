// ExcelBridge's host operations on the simulated host: what each writes and
// reads in the host, which members it calls, and how each ends when the
// host fails.

#include "bridge/excel_bridge.h"

#include <gtest/gtest.h>

#include "bridge/excel_application.h"
#include "bridge/member_catalog.h"
#include "engine/formula/recalc.h"
#include "tests/bridge/bridge_fixture.h"
#include "tests/values/values_test_util.h"

namespace vornix {
namespace {

using platform::InvokeKind;
using platform::Variant;
using platform::VarType;
using testing::BridgeFixture;

using ExcelBridgeTest = BridgeFixture;

// Sheet names are compared without regard to case, and the workbook part in brackets must name the
// model's workbook. Here Sheet2 is the host's second sheet and gets index 1. The spelling "sheet1"
// in a differently cased "BOOK.XLSX" still gets index 0.
TEST_F(ExcelBridgeTest, SheetsAreKnownByTheHostsIndexLessOne) {
    EXPECT_TRUE(bridge->refresh_sheet_list());
    EXPECT_EQ(bridge->sheet_index(u"[Book.xlsx]Sheet2"), 1);
    EXPECT_EQ(bridge->sheet_index(u"[BOOK.XLSX]sheet1"), 0);
    // A sheet of the same name in another workbook is not the model's.
    EXPECT_EQ(bridge->sheet_index(u"[Other.xlsx]Sheet1"), kUnknownSheet);
    EXPECT_EQ(bridge->sheet_index(u"[Book.xlsx]Missing"), kUnknownSheet);
    // A sheet added later is found by reading the list again.
    book->add_sheet(u"Added");
    // No refresh_sheet_list call comes before this lookup, so it passes only if sheet_index reads
    // the host's list again when a name is not found.
    EXPECT_EQ(bridge->sheet_index(u"[Book.xlsx]Added"), 2);
}

// host_information fills the value only for the request text it recognises, shown here with "VER"
// and "os". For any other text the caller's value is left exactly as it was.
TEST_F(ExcelBridgeTest, HostInformationAnswersTheVersionForVer) {
    CellValue version;
    // The simulated host reports 16 as its version, and that number arrives as a plain number.
    bridge->host_information(u"VER", version);
    EXPECT_EQ(version.number_value(), 16);
    CellValue other = CellValue::text(u"unchanged");
    bridge->host_information(u"os", other);
    EXPECT_EQ(other.text_value(), u"unchanged");
}

// Each successful report returns 1 and makes one Value2 put on a Range. That gives three puts for
// the three cells below.
TEST_F(ExcelBridgeTest, ReportingWritesTheValueWithExcelSafeText) {
    Cell& digits = model.set_text(u"A1", u"0012");
    Cell& number = model.set_number(u"Sheet2!C3", 2.5);
    Cell& empty_text = model.set_text(u"A2", u"");
    EXPECT_EQ(bridge->report_changed_cell(digits), 1);
    EXPECT_EQ(bridge->report_changed_cell(number), 1);
    EXPECT_EQ(bridge->report_changed_cell(empty_text), 1);
    // A digit-only text such as "0012" stays text in the host rather than becoming the number 12,
    // because the host cell gets a text marker with it.
    EXPECT_EQ(sheet1->value(u"A1").text(), u"0012");  // still a text in the host
    EXPECT_TRUE(sheet1->find(u"A1")->text_marker);
    EXPECT_EQ(sheet2->value(u"C3").real_value(), 2.5);
    // An empty text is still written as a String. It does not leave the host cell empty.
    EXPECT_EQ(sheet1->value(u"A2").type(), VarType::String);
    EXPECT_EQ(host.count_calls(u"Range", member::kValue2, InvokeKind::PropertyPut), 3u);
}

// A 2-by-1 array is not written as a block; only cell (0,0) reaches the host cell, so "second" is
// lost.
TEST_F(ExcelBridgeTest, AnArrayValueIsWrittenAsItsFirstElement) {
    CellValue array;
    ValueArray* a = array.set_array(2, 1);
    a->cell(0, 0).set_text(u"first");
    a->cell(1, 0).set_text(u"second");
    Cell& c = model.set(u"B2", array);
    EXPECT_EQ(bridge->report_changed_cell(c), 1);
    EXPECT_EQ(sheet1->value(u"B2").text(), u"first");
}

// Two cases report nothing and return 0: a cell flagged kSilent, and a cell on sheet index 7,
// which the host does not have. Neither case makes any Value2 put.
TEST_F(ExcelBridgeTest, AProxyCellAndAnUnknownSheetAreNotWritten) {
    Cell& silent = model.set_number(u"A1", 1);
    silent.set(kSilent);
    EXPECT_EQ(bridge->report_changed_cell(silent), 0);
    Cell& nowhere = model.workbook().get_or_create_cell(CellAddress::make(0, 0, 7));
    nowhere.value.set_integer(3);
    EXPECT_EQ(bridge->report_changed_cell(nowhere), 0);
    EXPECT_EQ(host.count_calls(u"Range", member::kValue2, InvokeKind::PropertyPut), 0u);
}

// The bridge puts the host cell's wrapping back to what it was before the write. The after_write
// callback imitates the host turning wrapping on.
TEST_F(ExcelBridgeTest, WritingATextWithALineFeedKeepsTheCellsWrapping) {
    Cell& c = model.set_text(u"A1", u"two\nlines");
    // The host switches wrapping on when such a text arrives.
    bridge->after_write = [&] { sheet1->at(u"A1").wrap_text = true; };
    EXPECT_EQ(bridge->report_changed_cell(c), 1);
    // Wrapping was off before this first write, so it is switched back off after it.
    EXPECT_FALSE(sheet1->find(u"A1")->wrap_text);
    sheet1->at(u"A1").wrap_text = true;
    // Wrapping was on before this second write, so it stays on.
    EXPECT_EQ(bridge->report_changed_cell(c), 1);
    EXPECT_TRUE(sheet1->find(u"A1")->wrap_text);
}

// An exception thrown by before_write does not stop the write. after_write still runs, the value
// still lands in the host, and the report still returns 1.
TEST_F(ExcelBridgeTest, WriteCallbacksRunAroundTheWriteAndTheirExceptionsAreSwallowed) {
    std::vector<std::string> order;
    bridge->before_write = [&] {
        order.push_back("before");
        throw std::runtime_error("ignored");
    };
    bridge->after_write = [&] { order.push_back("after"); };
    Cell& c = model.set_number(u"A1", 4);
    EXPECT_EQ(bridge->report_changed_cell(c), 1);
    EXPECT_EQ(order, (std::vector<std::string>{"before", "after"}));
    EXPECT_EQ(sheet1->value(u"A1").real_value(), 4);
}

// kAlwaysReport forces a report that carries the hyperlink. The host link gets the classified
// address, and its display text is the cell's text.
TEST_F(ExcelBridgeTest, AFormulasHyperlinkIsGivenToTheHostCellOnce) {
    Cell& c = model.set_text(u"C1", u"Prices");
    c.set(kAlwaysReport);
    c.extras_or_create().hyperlink =
        std::make_unique<HyperlinkInfo>(HyperlinkInfo::classify(u"https://example.com/p"));
    EXPECT_EQ(bridge->report_changed_cell(c), 1);
    const sim::SimCell* host_cell = sheet1->find(u"C1");
    ASSERT_TRUE(host_cell->hyperlink.has_value());
    EXPECT_EQ(host_cell->hyperlink->address, u"https://example.com/p");
    EXPECT_EQ(host_cell->hyperlink->text_to_display, u"Prices");
    // Once the link is in the host, the flag is cleared and the link's kind becomes
    // kHyperlinkSynchronised. That keeps the link from being sent again.
    EXPECT_FALSE(c.has(kAlwaysReport));
    EXPECT_EQ(c.hyperlink()->kind, kHyperlinkSynchronised);
}

// A link classified kOther is joined to the executable folder with a backslash. For example,
// "docs\manual.pdf" with "C:\App" becomes "C:\App\docs\manual.pdf".
TEST_F(ExcelBridgeTest, AFileHyperlinkBecomesAFullPathBesideTheExecutable) {
    bridge->set_executable_folder(u"C:\\App");
    Cell& c = model.set_text(u"C2", u"Manual");
    c.set(kAlwaysReport);
    c.extras_or_create().hyperlink =
        std::make_unique<HyperlinkInfo>(HyperlinkInfo::classify(u"docs\\manual.pdf"));
    ASSERT_EQ(c.hyperlink()->kind, HyperlinkInfo::kOther);
    EXPECT_EQ(bridge->report_changed_cell(c), 1);
    EXPECT_EQ(sheet1->find(u"C2")->hyperlink->address, u"C:\\App\\docs\\manual.pdf");
}

// The first report puts the link in the host. Then formatting is changed directly in the host, and
// the font is recorded. The second report, with new text, deletes the host link but keeps that
// fill and font.
TEST_F(ExcelBridgeTest, AHyperlinkTheFormulaNoLongerGivesIsDeletedAndTheLookKept) {
    Cell& c = model.set_text(u"C1", u"Prices");
    c.set(kAlwaysReport);
    c.extras_or_create().hyperlink =
        std::make_unique<HyperlinkInfo>(HyperlinkInfo::classify(u"https://example.com/p"));
    ASSERT_EQ(bridge->report_changed_cell(c), 1);
    sheet1->at(u"C1").fill = 0x00FFFF;  // the author's formatting
    const int32_t font = sheet1->find(u"C1")->font;
    c.value.set_text(u"no link");
    ASSERT_EQ(bridge->report_changed_cell(c), 1);
    const sim::SimCell* host_cell = sheet1->find(u"C1");
    EXPECT_FALSE(host_cell->hyperlink.has_value());
    EXPECT_EQ(host_cell->fill, 0x00FFFF);
    EXPECT_EQ(host_cell->font, font);
    EXPECT_EQ(host_cell->value.text(), u"no link");
}

// This cell has no kAlwaysReport flag. The location link is still added because the host cell has
// none yet.
TEST_F(ExcelBridgeTest, ALocationHyperlinkIsAddedWhenTheHostCellHasNone) {
    Cell& c = model.set_text(u"D1", u"Go");
    c.extras_or_create().hyperlink =
        std::make_unique<HyperlinkInfo>(HyperlinkInfo::classify(u"#Sheet2!A1"));
    ASSERT_EQ(c.hyperlink()->kind, HyperlinkInfo::kLocation);
    EXPECT_EQ(bridge->report_changed_cell(c), 1);
    const sim::SimCell* host_cell = sheet1->find(u"D1");
    ASSERT_TRUE(host_cell->hyperlink.has_value());
    // The leading "#" of the classified text is not part of the sub-address.
    EXPECT_EQ(host_cell->hyperlink->sub_address, u"Sheet2!A1");
    EXPECT_EQ(host_cell->hyperlink->text_to_display, u"Go");
}

// CellAddress::make takes (row, column, sheet), so (3,1,1) is B4 on Sheet2. read_host_cell returns
// 1 on success and 0 for an unknown sheet. It returns -1 when the host's Value2 get fails, and in
// that case the value passed in is left untouched.
TEST_F(ExcelBridgeTest, ReadingHostCells) {
    sheet2->set(u"B4", Variant::string(u"host text"));
    CellValue v;
    EXPECT_EQ(bridge->read_host_cell(CellAddress::make(3, 1, 1), v), 1);
    EXPECT_EQ(v.text_value(), u"host text");
    EXPECT_EQ(bridge->read_host_cell(CellAddress::make(0, 0, 9), v), 0);
    host.fail(u"Range", member::kValue2, InvokeKind::PropertyGet);
    v.set_integer(1);
    EXPECT_EQ(bridge->read_host_cell(CellAddress::make(3, 1, 1), v), -1);
    EXPECT_EQ(v.integer_value(), 1);
}

// The colours are written straight to the host cell, with no model cell involved.
TEST_F(ExcelBridgeTest, ColoursOfCells) {
    bridge->set_fill_colour(CellAddress::make(0, 0, 0), 0x0000FF);
    bridge->set_font_colour(CellAddress::make(0, 0, 0), 0x00FF00);
    EXPECT_EQ(sheet1->find(u"A1")->fill, 0x0000FF);
    EXPECT_EQ(sheet1->find(u"A1")->font, 0x00FF00);
}

// A model integer reaches the macro as a double (R8), and a model reference reaches it as a host
// Range object.
TEST_F(ExcelBridgeTest, HostFunctionsByNameRunAsMacrosWithRangesAndDoubles) {
    std::vector<Variant> received;
    host.excel().macros[u"MyFunction"] = [&](std::span<const Variant> args) {
        received.assign(args.begin(), args.end());
        return Variant::string(u"answer");
    };
    sheet1->set(u"A1", Variant::r8(7));
    const CellValue number = CellValue::integer(3);
    const CellValue range = CellValue::reference(RangeRef::cell(CellAddress::make(0, 0, 0)));
    const CellValue* args[] = {&number, &range};
    CellValue result;
    ASSERT_TRUE(bridge->call_function_by_name(u"MyFunction", args, result));
    EXPECT_EQ(result.text_value(), u"answer");
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].type(), VarType::R8);
    ASSERT_TRUE(received[1].is_object());
    // Functions called by name go through Application.Run as a single call with 31 arguments: the
    // name plus 30 slots.
    EXPECT_EQ(host.count_calls(u"Application", member::kRun, InvokeKind::Method), 1u);
    EXPECT_EQ(host.calls().back().arguments.size(), 31u);
    // An unknown macro name makes call_function_by_name return false instead of throwing.
    EXPECT_FALSE(bridge->call_function_by_name(u"NoSuchMacro", args, result));
}

// run_macro pads the given arguments with missing values up to 30 and puts the macro name first.
// With two arguments, slots 1 and 2 hold them and slots 3 to 30 are missing. Passing more than 30
// arguments throws AutomationError.
TEST_F(ExcelBridgeTest, RunPassesTheNameAndThirtyArguments) {
    const std::vector<Variant> two = {Variant::i4(1), Variant::string(u"x")};
    host.excel().macros[u"Echo"] = [](std::span<const Variant> args) {
        return Variant::i4(static_cast<int32_t>(args.size()));
    };
    const Variant answer = run_macro(bridge->application(), u"Echo", two);
    EXPECT_EQ(answer.integer_value(), 2);  // the simulated host drops trailing missing ones
    const std::vector<Variant>& passed = host.calls().back().arguments;
    ASSERT_EQ(passed.size(), 31u);
    EXPECT_EQ(passed[0].text(), u"Echo");
    EXPECT_TRUE(passed[3].is_missing());
    EXPECT_TRUE(passed[30].is_missing());
    const std::vector<Variant> too_many(31, Variant::i4(0));
    EXPECT_THROW(run_macro(bridge->application(), u"Echo", too_many), AutomationError);
}

// Precedents are visited in the order they appear in the formula text. The single cell A1 comes
// out as a one-cell range, and B2:B3 as rows 1 to 2 of column 1.
TEST_F(ExcelBridgeTest, PrecedentsOfAHostCellAreItsFormulasAreas) {
    sheet1->at(u"E5").formula = u"=A1+SUM(B2:B3)";
    std::vector<RangeRef> seen;
    ASSERT_TRUE(bridge->visit_host_precedents(CellAddress::make(4, 4, 0),
                                              [&](const RangeRef& r) { seen.push_back(r); }));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], RangeRef::cell(CellAddress::make(0, 0, 0)));
    EXPECT_EQ(seen[1], (RangeRef{CellAddress::make(1, 1, 0), CellAddress::make(2, 1, 0)}));
    // A cell without precedents: the host has none to give.
    EXPECT_FALSE(bridge->visit_host_precedents(CellAddress::make(0, 0, 0), [](const RangeRef&) {}));
}

// The cell is calculated first and then read, so the formula's value appears without a full
// recalculation. Here 2*10 gives 20.
TEST_F(ExcelBridgeTest, RecalculatingAHostCellCalculatesItThenReadsIt) {
    sheet1->set(u"A1", Variant::r8(2));
    sheet1->at(u"A2").formula = u"=A1*10";
    CellValue v;
    EXPECT_EQ(bridge->recalculate_host_cell(CellAddress::make(1, 0, 0), v), 1);
    EXPECT_EQ(v.number_value(), 20);
    host.fail_named(u"Range", member::kCalculateName, InvokeKind::Method);
    // Unlike read_host_cell, a failed Calculate is not turned into a return code; it throws
    // HostFailure.
    EXPECT_THROW(bridge->recalculate_host_cell(CellAddress::make(1, 0, 0), v), HostFailure);
}

// English text (true) is evaluated with the en-US locale, which uses "," as the separator. Local
// text (false) uses the user default locale, which in this simulated host takes ";" as the
// separator.
TEST_F(ExcelBridgeTest, EnglishFormulaTextIsEvaluatedWithTheEnglishLocale) {
    host.excel().localised_notation = true;
    CellValue v;
    ASSERT_TRUE(bridge->evaluate_formula_text(u"=SUM(1,2)", true, v));
    EXPECT_EQ(v.number_value(), 3);
    EXPECT_EQ(host.calls().back().locale, platform::kLocaleEnglishUnitedStates);
    ASSERT_TRUE(bridge->evaluate_formula_text(u"=SUM(1;2)", false, v));
    EXPECT_EQ(v.number_value(), 3);
    EXPECT_EQ(host.calls().back().locale, platform::kLocaleUserDefault);
    // A range answer is read.
    sheet2->set(u"A1", Variant::string(u"in a range"));
    // When the evaluated text is a reference, the answer is the value read from that range, not
    // the range object.
    ASSERT_TRUE(bridge->evaluate_formula_text(u"Sheet2!A1", true, v));
    EXPECT_EQ(v.text_value(), u"in a range");
}

// An empty model value is passed to the host as a missing argument, and it keeps its position
// among the others. So AVERAGE(2, missing, 4) gives 3.
TEST_F(ExcelBridgeTest, BuiltinsByNumberGoThroughTheWorksheetFunctionObject) {
    const CellValue a = CellValue::integer(2);
    const CellValue none;
    const CellValue b = CellValue::integer(4);
    const CellValue* args[] = {&a, &none, &b};
    CellValue result;
    ASSERT_TRUE(bridge->call_builtin(5, args, result));  // AVERAGE
    EXPECT_EQ(result.number_value(), 3);
    const sim::SimCallRecord& call = host.calls().back();
    EXPECT_EQ(call.object, u"WorksheetFunction");
    // The builtin is called on the WorksheetFunction object under dispatch id 16389, with the
    // system default locale.
    EXPECT_EQ(call.id, 16389);
    EXPECT_EQ(call.locale, platform::kLocaleSystemDefault);
    ASSERT_EQ(call.arguments.size(), 3u);
    EXPECT_TRUE(call.arguments[1].is_missing());
    // A call the host rejects gives #VALUE!, whatever the result held.
    const CellValue text = CellValue::text(u"x");
    const CellValue* bad[] = {&text};
    result.set_integer(1);
    // The return value is still true. Only the result shows the host's rejection.
    ASSERT_TRUE(bridge->call_builtin(354, bad, result));  // ROMAN("x")
    EXPECT_EQ(result.error_value(), ErrorCode::Value);
}

// A reference argument becomes a Range object. Here SUM over A1:A2 holding 10 and 20 gives 30.
TEST_F(ExcelBridgeTest, ReferencesArePassedToTheWorksheetFunctionObjectAsRanges) {
    sheet1->set(u"A1", Variant::r8(10));
    sheet1->set(u"A2", Variant::r8(20));
    const CellValue range =
        CellValue::reference(RangeRef{CellAddress::make(0, 0, 0), CellAddress::make(1, 0, 0)});
    const CellValue* args[] = {&range};
    CellValue result;
    ASSERT_TRUE(bridge->call_builtin(4, args, result));  // SUM
    EXPECT_EQ(result.number_value(), 30);
    EXPECT_TRUE(host.calls().back().arguments[0].is_object());
}

// The answer is the primary-language part of the host's language id: 1036 keeps its low ten bits,
// which is 12.
TEST_F(ExcelBridgeTest, TheLanguageIsTheUserInterfacesPrimaryLanguage) {
    host.excel().language = 1036;  // French (France)
    EXPECT_EQ(bridge->language(), 12);
}

// open_workbook returns false for a file that does not exist instead of throwing. A workbook it
// opens is reported as open afterwards.
TEST_F(ExcelBridgeTest, WorkbooksOpenInTheHost) {
    EXPECT_TRUE(bridge->is_workbook_open(u"c:\\app\\book.xlsx"));
    EXPECT_FALSE(bridge->is_workbook_open(u"C:\\Data\\Prices.xlsx"));
    host.files().add_workbook(u"C:\\Data\\Prices.xlsx", {{{u"S", {{u"A1", Variant::r8(1)}}}}});
    EXPECT_TRUE(bridge->open_workbook(u"C:\\Data\\Prices.xlsx"));
    EXPECT_TRUE(bridge->is_workbook_open(u"C:\\Data\\Prices.xlsx"));
    EXPECT_FALSE(bridge->open_workbook(u"C:\\Data\\Missing.xlsx"));
}

// A host-channel request returns the served data unchanged as text, including the CRLF. The
// runtime's own client turns the same data into the number 1.0875. An unknown topic gives -1 from
// dde_open and false from dde_request_own.
TEST_F(ExcelBridgeTest, DdeThroughTheHostAndThroughTheRuntimesOwnClient) {
    host.dde().serve(u"Quotes", u"Live", u"EUR", "1.0875\r\n");
    const int channel = bridge->dde_open(u"Quotes", u"Live");
    ASSERT_GE(channel, 0);
    CellValue v;
    ASSERT_TRUE(bridge->dde_request_host(channel, u"EUR", v));
    EXPECT_EQ(v.text_value(), u"1.0875\r\n");
    EXPECT_TRUE(bridge->dde_close(channel));
    EXPECT_EQ(bridge->dde_open(u"Quotes", u"Nothing"), -1);

    CellValue own;
    ASSERT_TRUE(bridge->dde_request_own(u"Quotes", u"Live", u"EUR", own));
    EXPECT_EQ(own.number_value(), 1.0875);
    EXPECT_FALSE(bridge->dde_request_own(u"Quotes", u"Nothing", u"EUR", own));
}

TEST_F(ExcelBridgeTest, AnAdviseUpdateMarksTheCellsOfItsItemWhenTheGateIsOpen) {
    host.dde().serve(u"Quotes", u"Live", u"EUR", "1.08");
    Cell& reader = model.set_number(u"B1", 0);
    CellValue v;
    {
        // The cell that is current during the request is recorded as a reader of the EUR item.
        // That recorded link is how later updates find it.
        ScopedCurrentCell current(&reader);
        ASSERT_TRUE(bridge->dde_request_own(u"Quotes", u"Live", u"EUR", v));
    }
    std::vector<CellAddress> updated;
    bool open = false;
    bridge->dde().set_update_handler(
        [&] { return open; }, [&](const std::vector<CellAddress>& cells) { updated = cells; });
    host.dde().update(u"Quotes", u"Live", u"EUR", "1.09");
    EXPECT_TRUE(updated.empty());  // a recalculation runs, or an edit: not now
    open = true;
    host.dde().update(u"Quotes", u"Live", u"EUR", "1.10");
    ASSERT_EQ(updated.size(), 1u);
    EXPECT_TRUE(updated[0].same_cell(reader.address));
}

// Each shape whose name matches a control annotation gets that annotation's address from the
// shape's linked cell. Shapes with unknown names are skipped, and the items inside a group are
// searched too.
TEST_F(ExcelBridgeTest, ControlLinksFollowTheShapesLinkedCells) {
    CellAnnotation annotation;
    annotation.control_name = u"Spinner";
    model.root().annotations.groups[0].by_name[u"Spinner"] = annotation;
    CellAnnotation grouped;
    grouped.control_name = u"Inner";
    model.root().annotations.groups[0].by_name[u"Inner"] = grouped;
    sheet1->shapes.push_back(sim::SimShape{u"Spinner", 8, u"$C$4", u"", {}});
    sheet1->shapes.push_back(sim::SimShape{u"Unknown", 8, u"A1", u"", {}});
    sim::SimShape group{u"Group 1", 6, u"", u"", {}};
    group.group_items.push_back(sim::SimShape{u"Inner", 12, u"Sheet2!B2", u"", {}});
    sheet1->shapes.push_back(group);
    bridge->refresh_control_links();
    const AnnotationGroup& g = model.root().annotations.groups[0];
    // "$C$4" is read as row 3, column 2 on the first sheet. "Sheet2!B2" resolves to sheet 1.
    EXPECT_EQ(g.by_name.at(u"Spinner").address, CellAddress::make(3, 2, 0));
    EXPECT_EQ(g.by_name.at(u"Inner").address, CellAddress::make(1, 1, 1));
    // The linked cell is created in the model if needed and flagged kGrouped.
    EXPECT_TRUE(model.workbook().find_cell(CellAddress::make(3, 2, 0))->has(kGrouped));
}

// Each item lists enabled, refreshing now, and refresh count. Only the enabled item that is not
// already refreshing is refreshed once.
TEST_F(ExcelBridgeTest, RefreshPassRefreshesEnabledItemsThatAreNotRefreshing) {
    sheet1->refresh_items = {sim::SimRefreshItem{true, false, 0},
                             sim::SimRefreshItem{false, false, 0},
                             sim::SimRefreshItem{true, true, 0}};
    bridge->refresh_pass();
    EXPECT_EQ(sheet1->refresh_items[0].refreshes, 1);
    EXPECT_EQ(sheet1->refresh_items[1].refreshes, 0);
    EXPECT_EQ(sheet1->refresh_items[2].refreshes, 0);
}

// switch_to_manual_calculation returns true when the host was not automatic before.
// restore_calculation_mode writes the kept mode back to the host.
TEST_F(ExcelBridgeTest, CalculationModeIsSwitchedToManualAndRestored) {
    host.excel().calculation = calculation::kSemiautomatic;
    EXPECT_TRUE(bridge->switch_to_manual_calculation());  // it was not automatic
    EXPECT_EQ(host.excel().calculation, calculation::kManual);
    EXPECT_TRUE(bridge->restore_calculation_mode());
    EXPECT_EQ(host.excel().calculation, calculation::kSemiautomatic);
    host.excel().calculation = calculation::kAutomatic;
    // Starting from automatic, the switch returns false, and the kept mode then reads as manual.
    // Setting the kept mode to automatic explicitly makes restore put automatic back.
    EXPECT_FALSE(bridge->switch_to_manual_calculation());
    EXPECT_EQ(bridge->calculation_mode(), calculation::kManual);
    bridge->set_kept_calculation_mode(calculation::kAutomatic);
    EXPECT_EQ(bridge->calculation_mode(), calculation::kAutomatic);
    EXPECT_TRUE(bridge->restore_calculation_mode());
    EXPECT_EQ(host.excel().calculation, calculation::kAutomatic);
}

// The flag is read from the workbook on each call, so a change in the host shows at once.
TEST_F(ExcelBridgeTest, TheDateSystemIsTheWorkbooks) {
    EXPECT_FALSE(bridge->date_system_1904());
    book->date1904 = true;
    EXPECT_TRUE(bridge->date_system_1904());
}

// B2:C5 on Sheet2 becomes rows 1 to 4 and columns 1 to 2 on sheet 1. A sheet in another workbook
// and text that is not a reference both give false.
TEST_F(ExcelBridgeTest, AReferenceTextResolvesToASheetOfTheModelAndItsRange) {
    RangeRef r;
    ASSERT_TRUE(bridge->resolve_reference_text(u"Sheet2!B2:C5", r));
    EXPECT_EQ(r, (RangeRef{CellAddress::make(1, 1, 1), CellAddress::make(4, 2, 1)}));
    host.excel().add_workbook(u"C:\\Other.xlsx").add_sheet(u"Elsewhere");
    EXPECT_FALSE(bridge->resolve_reference_text(u"'[Other.xlsx]Elsewhere'!A1", r));
    EXPECT_FALSE(bridge->resolve_reference_text(u"not a reference", r));
}

// Each (object, id) pair appears at most once in the catalogue, and it holds more than 80 pairs.
TEST_F(ExcelBridgeTest, TheCatalogueHoldsEachIdOnceForItsObject) {
    std::set<std::pair<std::string, DispatchId>> seen;
    for (const MemberEntry& m : member_catalog()) {
        EXPECT_TRUE(seen.insert({m.object, m.id}).second) << m.object << " " << m.id;
    }
    EXPECT_GT(seen.size(), 80u);
}

}  // namespace
}  // namespace vornix

namespace vornix {
namespace {

using ExcelApplicationTest = testing::BridgeFixture;

// Adding a workbook makes it the active one, so it is found first. When ActiveWorkbook fails, the
// first item of Workbooks is used. When Workbooks fails as well, nothing is found.
TEST_F(ExcelApplicationTest, TheCompiledWorkbookIsTheActiveOneElseTheFirst) {
    const AutomationObject application(host.excel().application());
    sim::SimWorkbook& second = host.excel().add_workbook(u"C:\\Second.xlsx");  // now active
    std::optional<AutomationObject> found = find_compiled_workbook(application);
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->same(AutomationObject(ObjectRef(second.shared_from_this()))));
    host.fail(u"Application", member::kActiveWorkbook, InvokeKind::PropertyGet);
    found = find_compiled_workbook(application);
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->same(bridge->workbook()));  // item 1
    host.fail(u"Application", member::kWorkbooks, InvokeKind::PropertyGet);
    EXPECT_FALSE(find_compiled_workbook(application));
}

// A link whose path is a folder and a link whose file is missing are both skipped. No separate
// host instance is started, no external workbook is kept, and the link's state stays 0.
TEST_F(ExcelApplicationTest, OpeningExternalWorkbooksSkipsFoldersAndMissingFiles) {
    host.files().add_directory(u"C:\\Data\\Folder.xlsx");
    ExternalLink folder;
    folder.full_path = u"C:\\Data\\Folder.xlsx";
    ExternalLink missing;
    missing.full_path = u"C:\\Data\\Missing.xlsx";
    model.root().external_links = {folder, missing};
    bridge->open_external_workbooks();
    EXPECT_EQ(host.instances().size(), 1u);  // nothing was worth a separate instance
    EXPECT_TRUE(bridge->external_workbooks().empty());
    EXPECT_EQ(model.root().external_links[0].state, 0);
}

}  // namespace
}  // namespace vornix
