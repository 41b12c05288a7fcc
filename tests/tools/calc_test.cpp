// vornix calc as scripts use it: what it reports, the layouts it writes,
// the cells it takes, and the workbook it writes back.

#include <gtest/gtest.h>
#include <zip.h>

#include "compiler/xlsx_reader.h"
#include "tests/tools/tools_fixture.h"

namespace vornix::testing {
namespace {

using V = XlsxValue;
using Calc = CommandTest;

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST_F(Calc, ReportsWhatItCouldNotComputeByReason) {
    XlsxBuilder book;
    const size_t s = book.add_sheet("S");
    for (const char* cell : {"A1", "A2", "A3", "A4", "A5"}) {
        book.set_formula(s, cell, "NOSUCHFUNCTION(1)");
    }
    book.set_formula(s, "B1", "A1+1");
    book.set_formula(s, "C1", "WEBSERVICE(\"http://example.com/\")");
    book.set_formula(s, "D1", "E1+1");  // a circular reference, iteration off
    book.set_formula(s, "E1", "D1+1");
    book.set_formula(s, "F1", "1/0");
    book.set_number(s, "G1", 2);
    book.set_formula(s, "G2", "G1*2");
    const std::string path = save_workbook(book, folder_);

    CommandRun run = vornix({"calc", path, "--print", "G2"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "S!G2\t4\n");
    EXPECT_TRUE(contains(run.err, "vornix: 9 cells could not be computed:\n")) << run.err;
    EXPECT_TRUE(contains(run.err,
                         "  5 cells: the function NOSUCHFUNCTION is not in the function catalog: "
                         "S!A1, S!A2, S!A3 and 2 more\n"))
        << run.err;
    EXPECT_TRUE(contains(
        run.err,
        "  2 cells: a circular reference while iterative calculation is off: S!D1, S!E1\n"))
        << run.err;
    EXPECT_TRUE(contains(run.err, "  1 cell: reads cells that could not be computed: S!B1\n"))
        << run.err;
    EXPECT_TRUE(contains(run.err, ": S!C1\n")) << run.err;  // only a host program computes it

    // --strict: error values count too; the exit status tells.
    run = vornix({"calc", path, "--strict", "--print", "G2"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(contains(run.err, "#DIV/0!: S!F1\n")) << run.err;

    // A value typed over a cell that could not be computed makes it an input.
    run = vornix({"calc",  path,   "--set",    "A1=1",    "--set", "A2=1",    "--set", "A3=1",
                  "--set", "A4=1", "--set",    "A5=1",    "--set", "C1=3",    "--set", "D1=0",
                  "--set", "F1=1", "--strict", "--print", "B1",    "--print", "E1"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "S!B1\t2\nS!E1\t1\n");

    run = vornix({"calc", path, "--json", "--print", "G2"});
    EXPECT_TRUE(contains(run.out,
                         "{\"cell\":\"S!D1\",\"reason\":\"a circular reference while "
                         "iterative calculation is off\"}"))
        << run.out;
}

TEST_F(Calc, SubtotalLeavesOutTheRowsTheWorkbookHides) {
    // Row 2 is hidden on both sheets; on the second a filter is on, so the
    // row counts as filtered out. A4 holds a subtotal, which is left out.
    XlsxBuilder book;
    for (const char* name : {"Hand", "Filtered"}) {
        const size_t s = book.add_sheet(name);
        book.set_number(s, "A1", 1);
        book.set_number(s, "A2", 10);
        book.set_number(s, "A3", 100);
        book.set_formula(s, "A4", "SUBTOTAL(9,A1:A3)");
        book.set_formula(s, "C1", "SUBTOTAL(9,A1:A4)");
        book.set_formula(s, "C3", "SUBTOTAL(109,A1:A4)");
        book.set_formula(s, "C4", "SUM(A1:A3)");
        book.hide_row(s, 2);
    }
    book.set_filter(1, "A1:A3");
    book.set_formula(0, "D1", "SUBTOTAL(2,Filtered!A1:A3)");
    const std::string path = save_workbook(book, folder_);

    std::vector<std::string> args = {"calc", path};
    for (const char* cell :
         {"Hand!C1", "Hand!D1", "Hand!C3", "Hand!C4", "Filtered!C1", "Filtered!C3"}) {
        args.insert(args.end(), {"--print", cell});
    }
    const CommandRun run = vornix(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "Hand!C1\t111\nHand!D1\t2\nHand!C3\t101\nHand!C4\t111\n"
              "Filtered!C1\t101\nFiltered!C3\t101\n");
}

TEST_F(Calc, LayoutsEscapeWhatTheirReadersWouldMisread) {
    XlsxBuilder book;
    const size_t s = book.add_sheet("Data");
    book.set_text(s, "A1", "tab\there");
    book.set_text(s, "B1", "line\nbreak \\ and \"quotes\", commas");
    book.set_formula(s, "C1", "0.1+0.2", V::of(0.3));
    book.set_formula(s, "D1", "1/3", V::of(0.333333333333333));
    book.set_number(s, "A2", 1.5);
    book.set_number(s, "D3", -0.0);
    const size_t other = book.add_sheet("Other");
    book.set_text(other, "B2", "x");
    book.set_number(other, "A9", 1e300);
    const std::string path = save_workbook(book, folder_);

    CommandRun run = vornix({"calc", path, "--print", "A1:D1"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "Data!A1\ttab\\there\n"
              "Data!B1\tline\\nbreak \\\\ and \"quotes\", commas\n"
              "Data!C1\t0.3\nData!D1\t0.333333333333333\n");

    run = vornix({"calc", path, "--json", "--print", "C1:D1", "--print", "Other!A9"});
    EXPECT_TRUE(contains(run.out, "\"value\":0.30000000000000004}")) << run.out;
    EXPECT_TRUE(contains(run.out, "\"value\":0.3333333333333333}")) << run.out;
    EXPECT_TRUE(contains(run.out, "\"value\":1e+300}")) << run.out;

    // CSV: one sheet from A1 to its last cell, as displayed (General here),
    // RFC 4180 quoting, CRLF.
    const std::string csv = folder_.file("data.csv");
    run = vornix({"calc", path, "-o", csv});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read(csv),
              "tab\there,\"line\nbreak \\ and \"\"quotes\"\", commas\",0.3,0.333333333\r\n"
              "1.5,,,\r\n,,,0\r\n");
    // -o - writes standard output, in the layout asked for.
    run = vornix({"calc", path, "-o", "-", "--to", "csv", "--sheet", "Other", "--print", "A1"});
    EXPECT_EQ(run.status, 2);
    run = vornix({"calc", path, "-o", "-", "--to", "csv", "--sheet", "Other"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.substr(0, 7), ",\r\n,x\r\n");
}

TEST_F(Calc, FormatShowsValuesWithTheirNumberFormats) {
    XlsxBuilder book;
    const size_t s = book.add_sheet("F");
    book.set_number(s, "A1", 0.125);
    book.set_number_format(s, "A1", "0.0%");
    book.set_number(s, "B1", 45306);
    book.set_number_format(s, "B1", "d-mmm-yy");
    book.set_number(s, "C1", -1234.5);
    book.set_number_format(s, "C1", "$#,##0.00_);($#,##0.00)");
    book.set_text(s, "D1", "abc");
    book.set_number_format(s, "D1", "\"<\"@\">\"");
    book.set_formula(s, "E1", "A1*2", V::of(0.25));
    book.set_number_format(s, "E1", "0.000");
    book.set_formula(s, "F1", "1/3", V::of(1.0 / 3));
    const std::string path = save_workbook(book, folder_);

    CommandRun run = vornix({"calc", path, "--format"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "F!A1\t12.5%\nF!B1\t15-Jan-24\nF!C1\t($1,234.50)\nF!D1\t<abc>\nF!E1\t0.250\n"
              "F!F1\t0.333333333\n");
    // Without --format the raw values; JSON adds the displayed text.
    run = vornix({"calc", path, "--print", "B1"});
    EXPECT_EQ(run.out, "F!B1\t45306\n");
    run = vornix({"calc", path, "--print", "B1", "--json", "--format", "--set", "A1=1"});
    EXPECT_TRUE(contains(run.out,
                         "{\"cell\":\"F!B1\",\"type\":\"number\",\"value\":45306,"
                         "\"text\":\"15-Jan-24\"}"))
        << run.out;
    // An edited cell keeps its format; CSV always shows what the host shows.
    run = vornix({"calc", path, "--set", "A1=0.5", "-o", "-", "--to", "csv"});
    EXPECT_EQ(run.out, "50.0%,15-Jan-24,\"($1,234.50)\",<abc>,1.000,0.333333333\r\n");
}

TEST_F(Calc, TakesNamesWholeColumnsFormulasAndLocales) {
    XlsxBuilder book = price_list();
    book.define_name("Rate", "Prices!$C$1");
    book.define_name("Totals", "Prices!$D$1:$D$3");
    const std::string path = save_workbook(book, folder_);

    // Whole columns and rows are limited to the used range A1:G3.
    CommandRun run = vornix({"calc", path, "--print", "Prices!A:XFD", "--print", "3:3"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 21 + 7);
    run = vornix({"calc", path, "--set", "Rate=2", "--print", "Totals"});
    EXPECT_EQ(run.out, "Prices!D1\t24\nPrices!D2\t1\nPrices!D3\t25\n");

    // "=" starts a formula, compiled as the workbook's own; "'=" keeps a text.
    run = vornix(
        {"calc", path, "--set", "B2==B1*Rate", "--set", "A2='=text", "--print", "A2:D2", "--json"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(contains(run.out, "{\"cell\":\"Prices!A2\",\"type\":\"text\",\"value\":\"=text\"}"))
        << run.out;
    EXPECT_TRUE(contains(run.out, "{\"cell\":\"Prices!B2\",\"type\":\"number\",\"value\":6}"));
    EXPECT_TRUE(contains(run.out, "{\"cell\":\"Prices!D2\",\"type\":\"number\",\"value\":1.5}"));
    for (const char* changed : {"\"Prices!B2\"", "\"Prices!D2\"", "\"Prices!D3\""}) {
        EXPECT_TRUE(contains(run.out.substr(run.out.find("\"changed\"")), changed)) << run.out;
    }

    run = vornix({"calc", path, "--set", "B1=10", "--eval", "SUM(Totals)*2", "--eval", "=Rate"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "=SUM(Totals)*2\t24\n=Rate\t0.5\n");
    run = vornix({"calc", path, "--eval", "INFO(\"recalc\")"});
    EXPECT_EQ(run.out, "=INFO(\"recalc\")\tAutomatic\n");
    run = vornix({"calc", path, "--eval", "SUM(", "--strict"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "=SUM(\t#NAME?\n");

    // Typed dates follow the locale asked for.
    run = vornix({"calc", path, "--set", "B1=3/4/2024", "--print", "B1"});
    EXPECT_EQ(run.out, "Prices!B1\t45355\n");
    run = vornix({"calc", path, "--set", "B1=3/4/2024", "--print", "B1", "--locale", "en-GB"});
    EXPECT_EQ(run.out, "Prices!B1\t45385\n");
    run = vornix({"calc", path, "--set", "B1=3.4.2024", "--print", "B1", "--locale", "de-DE"});
    EXPECT_EQ(run.out, "Prices!B1\t45385\n");
    EXPECT_EQ(vornix({"calc", path, "--locale", "xx"}).status, 2);
}

/// The bytes of a part of a package.
std::string part_of(const std::string& path, const std::string& name) {
    int code = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY, &code);
    if (zip == nullptr) {
        return "<no package>";
    }
    std::string bytes = "<no part>";
    zip_stat_t stat;
    if (zip_stat(zip, name.c_str(), 0, &stat) == 0) {
        bytes.assign(static_cast<size_t>(stat.size), '\0');
        zip_file_t* file = zip_fopen(zip, name.c_str(), 0);
        zip_fread(file, bytes.data(), bytes.size());
        zip_fclose(file);
    }
    zip_discard(zip);
    return bytes;
}

/// Adds parts the project's writer does not make, as the host program's
/// files have them.
void add_parts(const std::string& path, const std::map<std::string, std::string>& parts) {
    int code = 0;
    zip_t* zip = zip_open(path.c_str(), 0, &code);
    ASSERT_NE(zip, nullptr);
    for (const auto& [name, bytes] : parts) {
        zip_source_t* source = zip_source_buffer(zip, bytes.data(), bytes.size(), 0);
        ASSERT_GE(zip_file_add(zip, name.c_str(), source, ZIP_FL_OVERWRITE), 0);
    }
    ASSERT_EQ(zip_close(zip), 0);
}

TEST_F(Calc, WritesTheWorkbookBackWithCurrentValues) {
    XlsxBuilder book = price_list();
    book.set_shared_master(0, "H1", "H1:H3", 0, "B1*2", V::of(24));
    book.set_shared_member(0, "H2", 0, V::of(8));
    book.set_shared_member(0, "H3", 0, V::of(0));
    book.set_array_formula(0, "I1:I2", "B1:B2*10", V::of(120));
    book.set_value(0, "I2", V::of(40));
    const std::string path = save_workbook(book, folder_);
    const std::string styles = "<styleSheet>kept as it is</styleSheet>";
    add_parts(path, {{"xl/styles.xml", styles}, {"xl/calcChain.xml", "<calcChain/>"}});

    // New values only: every formula stays, and so does the calculation chain.
    const std::string out = folder_.file("out.xlsx");
    CommandRun run = vornix({"calc", path, "--set", "B2=5", "-o", out});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(part_of(out, "xl/styles.xml"), styles);
    EXPECT_EQ(part_of(out, "xl/calcChain.xml"), "<calcChain/>");
    run = vornix({"check", out});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(contains(run.out, "check: 11 of 11 formula cells match")) << run.out;
    run = vornix({"calc", out, "--print", "B2:D2", "--print", "H2", "--print", "I2"});
    EXPECT_EQ(run.out,
              "Prices!B2\t5\nPrices!C2\t0.25\nPrices!D2\t1.25\nPrices!H2\t10\n"
              "Prices!I2\t50\n");

    // A value over a shared formula's master gives its members formulas of
    // their own; a formula typed in is written as one; the chain goes.
    run = vornix({"calc", path, "--set", "H1=7", "--set", "J5==SUM(H1:H3)", "-o", out});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(part_of(out, "xl/calcChain.xml"), "<no part>");
    const XlsxReadResult read = read_xlsx(out);
    ASSERT_TRUE(read.ok()) << read.error;
    const XlsxSheet& sheet = read.workbook->sheets[0];
    auto formula = [&](uint32_t row, uint32_t column) {
        const XlsxCell* cell = sheet.find(row, column);
        const XlsxFormula* f = cell != nullptr ? sheet.formula_of(*cell) : nullptr;
        return f != nullptr ? utf8(sheet.formula_text(*f)) : std::string("<none>");
    };
    EXPECT_EQ(formula(0, 7), "<none>");
    EXPECT_EQ(formula(1, 7), "B2*2");
    EXPECT_EQ(formula(2, 7), "B3*2");
    EXPECT_EQ(formula(4, 9), "SUM(H1:H3)");
    EXPECT_EQ(sheet.find(4, 9)->number, 7 + 8 + 0);
    run = vornix({"check", out});
    EXPECT_EQ(run.status, 0) << run.out;

    // The output is never the input itself.
    run = vornix({"calc", path, "-o", path});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(contains(run.err, "is the input itself")) << run.err;
    run = vornix({"calc", out, "--to", "xlsx", "-o", folder_.file("x.model")});
    EXPECT_EQ(run.status, 0) << run.err;
    run = vornix({"compile", path, "-o", folder_.file("m.model")});
    run = vornix({"calc", folder_.file("m.model"), "-o", folder_.file("back.xlsx")});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(contains(run.err, "only a workbook can be written back")) << run.err;
}

TEST_F(Calc, CellsNotComputedKeepTheirValuesAndTheHostRecalculates) {
    XlsxBuilder book = price_list();
    book.set_formula(0, "K1", "WEBSERVICE(\"http://example.com/\")", V::of_text("cached"));
    book.set_formula(0, "K2", "LEN(K1)", V::of(6));
    const std::string path = save_workbook(book, folder_);
    const std::string out = folder_.file("out.xlsx");
    CommandRun run = vornix({"calc", path, "--set", "B1=1", "-o", out});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(contains(run.err, "2 cells could not be computed")) << run.err;
    EXPECT_TRUE(contains(part_of(out, "xl/workbook.xml"), "<calcPr calcId=\"191029\""));
    EXPECT_TRUE(contains(part_of(out, "xl/workbook.xml"), " fullCalcOnLoad=\"1\"/>"))
        << part_of(out, "xl/workbook.xml");
    const XlsxReadResult read = read_xlsx(out);
    ASSERT_TRUE(read.ok()) << read.error;
    const XlsxWorkbook& written = *read.workbook;
    EXPECT_EQ(written.text(*written.sheets[0].find(0, 10)), u"cached");
    EXPECT_EQ(written.sheets[0].find(1, 10)->number, 6);
    EXPECT_EQ(written.sheets[0].find(0, 3)->number, 0.5);  // D1 = B1*C1, computed
}

TEST_F(Calc, CheckCountsFormulasSavedWithoutResults) {
    XlsxBuilder book = price_list();
    book.set_raw(0, "H1", "", "<f>B1+1</f><v></v>");
    book.set_raw(0, "H2", "", "<f>B2+1</f><v>n/a</v>");
    const std::string path = save_workbook(book, folder_);
    CommandRun run = vornix({"check", path});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(contains(run.out,
                         "check: 6 of 8 formula cells match, 0 mismatch, 0 not "
                         "supported, 2 no cached value\n"))
        << run.out;
    run = vornix({"calc", path, "--print", "H1:H2"});
    EXPECT_EQ(run.out, "Prices!H1\t13\nPrices!H2\t5\n");
}

TEST_F(Calc, FunctionsTellHowEachIsComputed) {
    CommandRun run = vornix({"functions"});
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(contains(run.out, "\nSUM\tnative\n")) << run.out;
    EXPECT_TRUE(contains(run.err, " functions: ")) << run.err;
    run = vornix({"functions", "sum", "NoSuchThing", "--json"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out,
              "{\"functions\":[{\"name\":\"SUM\",\"number\":4,\"status\":\"native\",\"reason\":"
              "\"\"},{\"name\":\"NOSUCHTHING\",\"number\":-1,\"status\":\"unknown\",\"reason\":"
              "\"not in the function catalog\"}],\"counts\":{\"native\":1,\"computed outside the "
              "host\":0,\"needs a host program\":0,\"unknown\":1}}\n");
}

}  // namespace
}  // namespace vornix::testing
