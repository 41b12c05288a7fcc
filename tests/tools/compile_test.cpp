// The workbook compiler: workbooks written by the project's xlsx writer are
// read, compiled, written as model streams, loaded again and calculated.

#include "compiler/compile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "engine/formula/recalc.h"
#include "engine/model/formula_text.h"
#include "engine/model/model_stream.h"
#include "tests/tools/tools_fixture.h"
#include "tools/vornix/commands.h"

namespace vornix::testing {
namespace {

using V = XlsxValue;

class Compile : public ::testing::Test {
protected:
    /// Saves and compiles the builder's workbook.
    cli::Session& compile(const XlsxBuilder& book) {
        session_ = std::make_unique<cli::Session>();
        open_workbook(save_workbook(book, folder_), *session_);
        return *session_;
    }
    ModelRoot& root() { return *session_->root; }
    Workbook& wb() { return session_->root->workbook; }
    Cell& cell(const std::string& reference) { return cell_at(*session_, reference); }
    std::string formula_of(const std::string& reference) {
        Cell& c = cell(reference);
        const Node* tree = wb().template_root(c.formula_index());
        if (tree == nullptr) {
            return {};
        }
        return utf8(formula_text(*tree, FormulaTextContext{root(), &c, true}));
    }
    const CompiledFormulaCell* compiled(const std::string& reference) {
        const CellAddress address = cell(reference).address;
        for (const CompiledFormulaCell& f : session_->report.formula_list) {
            if (f.address == address) {
                return &f;
            }
        }
        return nullptr;
    }

    ScratchFolder folder_;
    std::unique_ptr<cli::Session> session_;
};

TEST_F(Compile, OneTemplatePerShape) {
    XlsxBuilder book;
    const size_t s = book.add_sheet("Data");
    for (int row = 1; row <= 1000; ++row) {
        const std::string r = std::to_string(row);
        book.set_number(s, "A" + r, row);
        // Written one by one, as some programs do...
        book.set_formula(s, "B" + r, "A" + r + "*2+$D$1", V::of(row * 2.0));
        // ... and as the host writes a filled column.
        if (row == 1) {
            book.set_shared_master(s, "C1", "C1:C1000", 0, "A1-B1", V::of(-1));
        } else {
            book.set_shared_member(s, "C" + r, 0, V::of(-row));
        }
    }
    book.set_formula(s, "E1", "SUM(B1:B1000)", V::of(1001000));
    compile(book);
    EXPECT_EQ(wb().templates.size(), 3u);
    EXPECT_EQ(session_->report.formula_cells, 2001u);
    EXPECT_EQ(cell("Data!B500").formula_index(), cell("Data!B1").formula_index());
    EXPECT_EQ(cell("Data!C1000").formula_index(), cell("Data!C2").formula_index());
    EXPECT_EQ(formula_of("Data!B500"), "'Data'!A500*2+'Data'!$D$1");
    EXPECT_EQ(formula_of("Data!C77"), "'Data'!A77-'Data'!B77");
    // The references of each cell are its own argument expressions.
    ASSERT_NE(cell("Data!B7").binding(), nullptr);
    EXPECT_EQ(cell("Data!B7").binding()->arguments.size(), 2u);
    EXPECT_TRUE(cell("Data!B7").precedents().contains(&cell("Data!A7")));

    cli::calculate(*session_);
    EXPECT_EQ(shown(*session_, "Data!C1000"), "-1000");
    EXPECT_EQ(shown(*session_, "Data!E1"), "1001000");
}

TEST_F(Compile, PlainCopiesDownAColumnKeepTheirOwnReferences) {
    // A column's formula is parsed once and its copies bound to its
    // template; texts that only look alike are parsed themselves.
    struct Row {
        const char* text;
        const char* compiled;
    };
    const std::vector<Row> rows = {
        {"A1*2", "'Data'!A1*2"},           {"A2*2", "'Data'!A2*2"},
        {"A2*2", "'Data'!A2*2"},  // not moved: still the row above
        {"A4*2", "'Data'!A4*2"},           {"$A$1*2", "'Data'!$A$1*2"},
        {"$A$1*2", "'Data'!$A$1*2"},       {"SUM(A:A)", "SUM('Data'!A:A)"},
        {"SUM(A:A)", "SUM('Data'!A:A)"},   {"\"A8\"&A8", "\"A8\"&'Data'!A8"},
        {"\"A8\"&A9", "\"A8\"&'Data'!A9"}, {"A10 : A11", "'Data'!A10:A11"},
        {"A11 : A12", "'Data'!A11:A12"},
    };
    XlsxBuilder book;
    const size_t s = book.add_sheet("Data");
    for (size_t i = 0; i < rows.size(); ++i) {
        const std::string r = std::to_string(i + 1);
        book.set_number(s, "A" + r, static_cast<double>(i + 1));
        book.set_formula(s, "B" + r, rows[i].text, V::of(0));
    }
    compile(book);
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(formula_of("Data!B" + std::to_string(i + 1)), rows[i].compiled) << rows[i].text;
    }
    EXPECT_EQ(cell("Data!B4").formula_index(), cell("Data!B1").formula_index());
    EXPECT_TRUE(cell("Data!B3").precedents().contains(&cell("Data!A2")));
    EXPECT_FALSE(cell("Data!B3").precedents().contains(&cell("Data!A3")));
    cli::calculate(*session_);
    EXPECT_EQ(shown(*session_, "Data!B3"), "4");
    EXPECT_EQ(shown(*session_, "Data!B6"), "2");
    EXPECT_EQ(shown(*session_, "Data!B10"), "A89");
}

TEST_F(Compile, WriteLoadAndDumpKeepTheModel) {
    XlsxBuilder book;
    const size_t s = book.add_sheet("Sheet1");
    const size_t t = book.add_sheet("My 'Q1' data");
    book.set_number(s, "A1", 1.5);
    book.set_text(s, "A2", "text");
    book.set_value(s, "A3", V::of_boolean(true));
    book.set_value(s, "A4", V::of_error("#N/A"));
    book.set_text(s, "A5", "x < y & \"z\"");
    book.set_formula(s, "B1", "A1*2+'My ''Q1'' data'!B2", V::of(5));
    book.set_formula(t, "B2", "Rate", V::of(2));
    book.set_number(t, "C1", 2);
    book.define_name("Rate", "'My ''Q1'' data'!$C$1");
    book.add_hyperlink(s, "A2", "https://example.com/");
    book.date1904 = true;
    book.iterate = true;
    book.iterate_count = 50;
    book.iterate_delta = 0.0001;
    compile(book);

    EXPECT_EQ(shown(*session_, "Sheet1!A5"), "x < y & \"z\"");
    const std::vector<uint8_t> first = write_model_bytes(root());
    ModelRoot loaded;
    ASSERT_TRUE(load_model(loaded, first).ok());
    apply_workbook_settings(loaded);
    EXPECT_EQ(write_model_bytes(loaded), first);
    EXPECT_TRUE(loaded.date_system_1904);
    EXPECT_TRUE(loaded.iteration_enabled);
    EXPECT_EQ(loaded.maximum_iterations, 50);
    EXPECT_DOUBLE_EQ(loaded.maximum_change, 0.0001);

    const std::string model = folder_.file("book.model");
    {
        std::ofstream(model, std::ios::binary)
            .write(reinterpret_cast<const char*>(first.data()),
                   static_cast<std::streamsize>(first.size()));
    }
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(cli::run_dump(model, out, err), 0) << err.str();
    const std::string dump = out.str();
    for (const char* line : {
             "model: 2 sheets,",
             "sheet 1 'My ''Q1'' data' code name My 'Q1' data",
             "name Rate = 'My ''Q1'' data'!$C$1",
             "'Sheet1'!A1\t\tnumber 1.5\n",
             "'Sheet1'!A2\t\ttext \"text\"\tlink https://example.com/\n",
             "'Sheet1'!A3\t\tboolean TRUE\n",
             "'Sheet1'!A4\t\terror #N/A\n",
             "'Sheet1'!B1\t\tnumber 5\t='Sheet1'!A1*2+'My ''Q1'' data'!B2\n",
             "'My ''Q1'' data'!B2\t\tnumber 2\t=Rate\n",
         }) {
        EXPECT_NE(dump.find(line), std::string::npos) << line << "\n" << dump;
    }
}

TEST_F(Compile, ArrayFormulaAnchorsAndMembers) {
    XlsxBuilder book;
    const size_t s = book.add_sheet("S");
    for (int i = 1; i <= 3; ++i) {
        book.set_number(s, "A" + std::to_string(i), i);
    }
    book.set_array_formula(s, "B1:B3", "A1:A3*10", V::of(10));
    book.set_number(s, "B2", 20);
    book.set_number(s, "B3", 30);
    compile(book);

    const RangeRef range{cell("S!B1").address, cell("S!B3").address};
    for (const char* member : {"S!B1", "S!B2", "S!B3"}) {
        EXPECT_TRUE(cell(member).has(kArrayFormula)) << member;
        EXPECT_EQ(cell(member).array_range(), range) << member;
        EXPECT_EQ(cell(member).formula_index(), cell("S!B1").formula_index()) << member;
        EXPECT_EQ(compiled(member)->formula, u"{=A1:A3*10}") << member;
    }
    EXPECT_TRUE(cell("S!B3").precedents().contains(&cell("S!B1")));
    // The model carries the file's values: the anchor holds the whole array.
    EXPECT_EQ(shown(*session_, "S!B2"), "20");
    EXPECT_EQ(cell("S!B1").value.columns(), 1u);
    EXPECT_EQ(cell("S!B1").value.rows(), 3u);

    cli::calculate(*session_);
    cell("S!A2").value = CellValue::integer(7);
    recalculate(root(), {&cell("S!A2")});
    EXPECT_EQ(shown(*session_, "S!B1"), "10");
    EXPECT_EQ(shown(*session_, "S!B2"), "70");
    EXPECT_EQ(shown(*session_, "S!B3"), "30");

    // The range survives the model stream.
    ModelRoot loaded;
    ASSERT_TRUE(load_model(loaded, write_model_bytes(root())).ok());
    EXPECT_EQ(loaded.workbook.find_cell(cell("S!B3").address)->array_range(), range);
}

TEST_F(Compile, DataTableNamesItsInputsAndFillsItsInterior) {
    // A two-input table over B2:E5: the corner computes H1*H2+H3, the row
    // values C2:E2 go into H1, the column values B3:B5 into H2.
    XlsxBuilder book;
    const size_t s = book.add_sheet("T");
    book.set_number(s, "H1", 1);
    book.set_number(s, "H2", 1);
    book.set_number(s, "H3", 100);
    book.set_formula(s, "B2", "H1*H2+H3", V::of(101));
    for (int i = 0; i < 3; ++i) {
        book.set_number(s, std::string(1, static_cast<char>('C' + i)) + "2", i + 1);
        book.set_number(s, "B" + std::to_string(3 + i), 10 * (i + 1));
    }
    book.set_data_table(s, "C3:E5", "H1", "H2", V::of(0));
    compile(book);

    const RangeRef table{cell("T!B2").address, cell("T!E5").address};
    ASSERT_EQ(wb().data_table_ranges.size(), 1u);
    EXPECT_EQ(wb().data_table_ranges[0], table);
    for (const char* interior : {"T!C3", "T!E3", "T!D4", "T!E5"}) {
        EXPECT_TRUE(cell(interior).has(kDataTableCell)) << interior;
        EXPECT_FALSE(cell(interior).has(kArrayFormula)) << interior;
        EXPECT_EQ(cell(interior).array_range(), table) << interior;
        EXPECT_EQ(compiled(interior)->formula, u"{=TABLE(H1,H2)}") << interior;
    }
    const FormulaBinding* first = cell("T!C3").binding();
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first->arguments.size(), 2u);
    EXPECT_EQ(first->arguments[0]->as<CellRefNode>().cell(), &cell("T!H1"));
    EXPECT_EQ(first->arguments[1]->as<CellRefNode>().cell(), &cell("T!H2"));

    cli::calculate(*session_);
    EXPECT_EQ(shown(*session_, "T!C3"), "110");
    EXPECT_EQ(shown(*session_, "T!E5"), "190");
    EXPECT_EQ(shown(*session_, "T!B2"), "101");
    cell("T!H3").value = CellValue::integer(0);
    recalculate(root(), {&cell("T!H3")});
    EXPECT_EQ(shown(*session_, "T!D4"), "40");

    ModelRoot loaded;
    ASSERT_TRUE(load_model(loaded, write_model_bytes(root())).ok());
    ASSERT_EQ(loaded.workbook.data_table_ranges.size(), 1u);
    const Cell* reloaded = loaded.workbook.find_cell(cell("T!C3").address);
    ASSERT_NE(reloaded->binding(), nullptr);
    EXPECT_EQ(reloaded->binding()->arguments.size(), 2u);
}

TEST_F(Compile, OneInputDataTableTakesItsInputFromTheOrientation) {
    XlsxBuilder book;
    const size_t s = book.add_sheet("T");
    book.set_number(s, "H2", 5);
    // Column input: values down B3:B4, formulas across C2:D2.
    book.set_formula(s, "C2", "H2*2", V::of(10));
    book.set_formula(s, "D2", "H2+1", V::of(6));
    book.set_number(s, "B3", 7);
    book.set_number(s, "B4", 8);
    book.set_data_table(s, "C3:D4", "", "H2");
    compile(book);
    const FormulaBinding* first = cell("T!C3").binding();
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first->arguments.size(), 2u);
    EXPECT_EQ(first->arguments[0]->kind(), NodeKind::Missing);
    EXPECT_EQ(first->arguments[1]->as<CellRefNode>().cell(), &cell("T!H2"));
    cli::calculate(*session_);
    EXPECT_EQ(shown(*session_, "T!C3"), "14");
    EXPECT_EQ(shown(*session_, "T!D4"), "9");
    EXPECT_EQ(shown(*session_, "T!H2"), "5");
}

TEST_F(Compile, NamesResolveByScope) {
    XlsxBuilder book;
    const size_t one = book.add_sheet("One");
    const size_t two = book.add_sheet("Two");
    book.set_number(one, "B1", 3);
    book.set_number(two, "B1", 4);
    book.define_name("Twice", "Rate*2");  // refers to a name defined after it
    book.define_name("rate", "Two!$B$1", two);
    book.define_name("Rate", "One!$B$1");
    book.set_formula(one, "A1", "Rate*10", V::of(30));
    book.set_formula(two, "A1", "Rate*10", V::of(40));
    book.set_formula(one, "A2", "Two!Rate+Twice", V::of(10));
    book.set_formula(one, "A3", "Missing+1", V::of_error("#NAME?"));
    compile(book);

    // The workbook-wide name takes the name's slot in the table.
    ASSERT_EQ(root().names.size(), 3u);
    EXPECT_EQ(root().names.entry(0)->name, u"Twice");
    EXPECT_EQ(root().names.find(u"RATE")->name, u"Rate");
    EXPECT_NE(cell("One!A1").formula_index(), cell("Two!A1").formula_index());
    cli::calculate(*session_);
    EXPECT_EQ(shown(*session_, "One!A1"), "30");
    EXPECT_EQ(shown(*session_, "Two!A1"), "40");
    EXPECT_EQ(shown(*session_, "One!A2"), "10");
    EXPECT_EQ(shown(*session_, "One!A3"), "#NAME?");
    // A name's formula refers to cells directly, with no placeholders.
    std::vector<const Node*> path;
    bool placeholder = false;
    walk(*root().names.entry(1)->root, path, [&](const std::vector<const Node*>& p) {
        placeholder = placeholder || p.back()->kind() == NodeKind::Argument;
        return true;
    });
    EXPECT_FALSE(placeholder);
}

struct FlagCase {
    const char* formula;
    uint32_t flags;
};

void PrintTo(const FlagCase& c, std::ostream* out) {
    *out << c.formula;
}

class CompileFlags : public Compile, public ::testing::WithParamInterface<FlagCase> {};

TEST_P(CompileFlags, FollowTheFunctionsCalled) {
    XlsxBuilder book;
    const size_t s = book.add_sheet("S");
    book.define_name("Later", "RAND()");
    book.set_formula(s, "A1", GetParam().formula);
    compile(book);
    constexpr uint32_t kCompiled = kVolatile | kDynamicDependencies | kSubtotalFormula;
    EXPECT_EQ(cell("S!A1").flags & kCompiled, GetParam().flags) << GetParam().formula;
    EXPECT_EQ(cell("S!A1").has(kVolatile), wb().volatile_cells.contains(cell("S!A1")));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, CompileFlags, ::testing::Values(
    FlagCase{"SUM(B1:B3)", 0},
    FlagCase{"NOW()", kVolatile},
    FlagCase{"TODAY()+1", kVolatile},
    FlagCase{"RANDBETWEEN(1,6)", kVolatile},
    FlagCase{"INDIRECT(\"B1\")", kVolatile | kDynamicDependencies},
    FlagCase{"SUM(OFFSET(B1,1,0,2,1))", kVolatile | kDynamicDependencies},
    FlagCase{"CELL(\"type\",B1)", kVolatile},
    FlagCase{"INFO(\"osversion\")", kVolatile},
    FlagCase{"SUBTOTAL(9,B1:B3)", kSubtotalFormula},
    FlagCase{"IF(B1,SUBTOTAL(9,B2:B3),_xlfn.RANDARRAY())", kSubtotalFormula},
    FlagCase{"Later*2", kVolatile}));
// clang-format on

TEST_F(Compile, CallsAreBuiltInWhenCatalogued) {
    XlsxBuilder book;
    const size_t s = book.add_sheet("S");
    book.set_formula(s, "A1", "_xlfn.STDEV.S(B1:B2)+SUM(B1)");
    book.set_formula(s, "A2", "MYMACRO(B1)");
    compile(book);
    const Node* a1 = wb().template_root(cell("S!A1").formula_index());
    ASSERT_NE(a1, nullptr);
    const auto& stdev = a1->child(0)->as<CallNode>();
    EXPECT_EQ(stdev.name(), u"STDEV.S");
    EXPECT_TRUE(stdev.is_builtin());
    const auto& user = wb().template_root(cell("S!A2").formula_index())->as<CallNode>();
    EXPECT_EQ(user.name(), u"MYMACRO");
    EXPECT_FALSE(user.is_builtin());
    EXPECT_EQ(compiled("S!A2")->problem, FormulaProblem::NoImplementation);
    cli::calculate(*session_);
    EXPECT_EQ(shown(*session_, "S!A2"), "#NAME?");
}

TEST_F(Compile, FormulasThatCannotBeCompiledHoldAnError) {
    XlsxBuilder book;
    const size_t s = book.add_sheet("S");
    book.set_formula(s, "A1", "SUM(B1:B2", V::of(3));
    book.set_formula(s, "A2", "A1+1", V::of(4));
    book.set_formula(s, "A3", "@B1:B2", V::of(1));
    book.set_formula(s, "A4", "Other!B1", V::of(1));
    book.set_raw(s, "A5", "cm=\"1\"", "<f t=\"array\" ref=\"A5\">SEQUENCE(2)</f><v>1</v>");
    compile(book);
    EXPECT_EQ(shown(*session_, "S!A1"), "#NAME?");
    EXPECT_FALSE(cell("S!A1").has_active_formula());
    EXPECT_EQ(compiled("S!A1")->problem, FormulaProblem::NotParsed);
    ASSERT_EQ(session_->report.warnings.size(), 1u);
    EXPECT_EQ(session_->report.warnings[0].rfind("S!A1: ", 0), 0u) << session_->report.warnings[0];
    EXPECT_EQ(compiled("S!A2")->problem, FormulaProblem::None);
    EXPECT_EQ(compiled("S!A3")->problem, FormulaProblem::Unsupported);
    EXPECT_EQ(compiled("S!A5")->problem, FormulaProblem::Unsupported);
    // A sheet the workbook does not have is a #REF! reference.
    cli::calculate(*session_);
    EXPECT_EQ(shown(*session_, "S!A4"), "#REF!");
}

TEST_F(Compile, RangesOfMillionsOfCellsAreRefused) {
    // A damaged file must not make a cell of every position of the grid.
    XlsxBuilder book;
    const size_t s = book.add_sheet("S");
    book.set_number(s, "A1", 1);
    book.set_array_formula(s, "C1:D1048576", "A1*2", V::of(2));
    book.set_data_table(s, "G2:XFD1048576", "A1", "");
    compile(book);
    EXPECT_EQ(compiled("S!C1")->problem, FormulaProblem::Unsupported);
    EXPECT_TRUE(cell("S!C1").has(kArrayFormula));
    EXPECT_FALSE(cell("S!C1").array_range().is_valid());
    EXPECT_EQ(compiled("S!G2")->problem, FormulaProblem::Unsupported);
    EXPECT_TRUE(wb().data_table_ranges.empty());
    EXPECT_LT(wb().cell_count(), 10u);
}

TEST_F(Compile, ArrayConstantsLongerThanARecordAreRefused) {
    // A node record holds at most 32767 bytes, an array constant with all its
    // elements: 2047 numbers fit, 2048 do not. A longer constant must not
    // reach the stream, where its length would wrap and the model not load.
    auto ones = [](size_t n) {
        std::string text = "SUM({1";
        for (size_t i = 1; i < n; ++i) {
            text += ",1";
        }
        return text + "})";
    };
    XlsxBuilder book;
    const size_t s = book.add_sheet("S");
    book.set_formula(s, "A1", ones(2047), V::of(2047));
    book.set_formula(s, "A2", ones(2048), V::of(2048));
    book.define_name("Many", "{" + ones(3000).substr(5));
    compile(book);
    EXPECT_EQ(compiled("S!A1")->problem, FormulaProblem::None);
    EXPECT_EQ(compiled("S!A2")->problem, FormulaProblem::Unsupported);
    EXPECT_EQ(compiled("S!A2")->detail, "an array constant too large for the model stream");
    EXPECT_EQ(shown(*session_, "S!A2"), "#NAME?");

    ModelRoot loaded;
    ASSERT_TRUE(load_model(loaded, write_model_bytes(root())).ok());
    calculate_everything(loaded);
    EXPECT_EQ(loaded.workbook.value_at(CellAddress::make(0, 0, 0)).number_value(), 2047);
}

TEST_F(Compile, SharedFormulaMovedOffTheGridIsARefError) {
    XlsxBuilder book;
    const size_t s = book.add_sheet("S");
    book.set_number(s, "A1", 5);
    book.set_shared_master(s, "B2", "B2:B3", 0, "A1*2", V::of(10));
    book.set_shared_member(s, "B3", 0, V::of(0));
    book.set_shared_master(s, "D2", "D2:E2", 1, "C1+1", V::of(1));
    book.set_shared_member(s, "E2", 1, V::of(1));
    // Column A moved one column left leaves the grid.
    book.set_shared_master(s, "G1", "F1:G1", 2, "A1", V::of(5));
    book.set_shared_member(s, "F1", 2, V::of_error("#REF!"));
    compile(book);
    EXPECT_EQ(formula_of("S!B3"), "'S'!A2*2");
    EXPECT_EQ(formula_of("S!E2"), "'S'!D1+1");
    EXPECT_NE(cell("S!F1").formula_index(), cell("S!G1").formula_index());
    cli::calculate(*session_);
    EXPECT_EQ(shown(*session_, "S!B3"), "0");
    EXPECT_EQ(shown(*session_, "S!F1"), "#REF!");
}

TEST_F(Compile, ExternalReferencesGoThroughTheirLink) {
    XlsxBuilder book;
    const size_t s = book.add_sheet("S");
    book.add_external_link("file:///C:/data/prices.xlsx", {"Prices"});
    book.add_external_link("file:///C:/DATA/PRICES.xlsx", {"Prices"});
    book.set_formula(s, "A1", "[1]Prices!$B$2*2", V::of(4));
    book.set_formula(s, "A2", "[2]Prices!B3", V::of(1));
    compile(book);
    ASSERT_EQ(root().external_links.size(), 1u);
    EXPECT_EQ(root().external_links[0].directory, u"C:/data/");
    EXPECT_EQ(root().external_links[0].file_name, u"prices.xlsx");
    const Node& argument = *cell("S!A2").binding()->arguments[0];
    ASSERT_EQ(argument.kind(), NodeKind::ExternalRef);
    EXPECT_EQ(argument.as<ExternalRefNode>().link(), 0u);
    EXPECT_EQ(argument.as<ExternalRefNode>().text(), u"'Prices'!B3");
    EXPECT_EQ(compiled("S!A1")->problem, FormulaProblem::ExternalWorkbook);
    ModelRoot loaded;
    ASSERT_TRUE(load_model(loaded, write_model_bytes(root())).ok());
    EXPECT_EQ(loaded.external_links.size(), 1u);
}

TEST_F(Compile, HyperlinksBelongToTheirCells) {
    XlsxBuilder book;
    const size_t s = book.add_sheet("S");
    book.set_text(s, "A1", "go");
    book.set_text(s, "B2", "there");
    book.add_hyperlink(s, "A1", "", "S!B2");
    book.add_hyperlink(s, "B1:C3", "mailto:someone@example.com");
    compile(book);
    ASSERT_NE(cell("S!A1").hyperlink(), nullptr);
    EXPECT_EQ(cell("S!A1").hyperlink()->kind, HyperlinkInfo::kLocation);
    EXPECT_EQ(cell("S!A1").hyperlink()->location, u"S!B2");
    ASSERT_NE(cell("S!B1").hyperlink(), nullptr);  // the first cell of the range
    EXPECT_EQ(cell("S!B1").hyperlink()->kind, HyperlinkInfo::kMail);
    ASSERT_NE(cell("S!B2").hyperlink(), nullptr);  // a cell of the range with a value
    EXPECT_EQ(wb().find_cell(cell("S!A1").address)->hyperlink()->stored, u"#S!B2");
}

TEST(WorkbookSettings, SurviveTheHeaderWord) {
    struct Case {
        bool date1904;
        bool iterate;
        int32_t iterations;
        double change;
    };
    for (const Case c :
         {Case{false, false, 0, 0}, Case{true, true, 100, 0.001}, Case{false, true, 32767, 0.05},
          Case{true, false, 1, 1000}, Case{false, true, 7, 1e-9}}) {
        ModelRoot root;
        root.date_system_1904 = c.date1904;
        root.iteration_enabled = c.iterate;
        root.maximum_iterations = c.iterations;
        root.maximum_change = c.change;
        ModelRoot copy;
        copy.header_word = encode_workbook_settings(root);
        apply_workbook_settings(copy);
        EXPECT_EQ(copy.date_system_1904, c.date1904);
        EXPECT_EQ(copy.iteration_enabled, c.iterate);
        EXPECT_EQ(copy.maximum_iterations, c.iterations);
        EXPECT_NEAR(copy.maximum_change, c.change, c.change * 1e-3);
    }
}

}  // namespace
}  // namespace vornix::testing
