#include "compiler/formula_ast.h"

#include <gtest/gtest.h>

#include <string>

#include "compiler/formula_parser.h"

namespace vornix {
namespace {

using namespace syntax;

FormulaNodePtr parse(const char* text) {
    ParseResult result = parse_formula(utf16(text));
    EXPECT_TRUE(result.ok()) << text << ": " << result.error.message;
    return std::move(result.tree);
}

struct ShiftCase {
    const char* formula;
    int32_t rows;
    int32_t columns;
    const char* expected;
};

void PrintTo(const ShiftCase& c, std::ostream* out) {
    *out << c.formula;
}

class ShiftRelative : public ::testing::TestWithParam<ShiftCase> {};

TEST_P(ShiftRelative, MovesRelativePartsOnly) {
    const ShiftCase& c = GetParam();
    auto tree = parse(c.formula);
    ASSERT_TRUE(tree);
    shift_relative(*tree, c.rows, c.columns);
    EXPECT_EQ(utf8(print_formula(*tree)), c.expected) << c.formula;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, ShiftRelative, ::testing::Values(
    ShiftCase{"A1", 1, 1, "B2"},
    ShiftCase{"$A$1", 5, 5, "$A$1"},
    ShiftCase{"$A1+A$1", 2, 3, "$A3+D$1"},
    ShiftCase{"B3", -2, -1, "A1"},
    ShiftCase{"A1", -1, 0, "#REF!"},
    ShiftCase{"A1", 0, -1, "#REF!"},
    ShiftCase{"XFD1", 0, 1, "#REF!"},
    ShiftCase{"A1048576", 1, 0, "#REF!"},
    ShiftCase{"$A1048576", 0, 1, "$A1048576"},
    ShiftCase{"SUM(A1:B2)", 1, 0, "SUM(A2:B3)"},
    ShiftCase{"SUM(A1:B2)", -1, 0, "SUM(#REF!)"},
    ShiftCase{"SUM(A:B)", 5, 1, "SUM(B:C)"},
    ShiftCase{"SUM($A:B)", 5, 1, "SUM($A:C)"},
    ShiftCase{"SUM(A:A)", 0, -1, "SUM(#REF!)"},
    ShiftCase{"SUM(1:2)", 1, 5, "SUM(2:3)"},
    ShiftCase{"SUM($A$1:A3)", -2, 0, "SUM($A$1:A1)"},
    ShiftCase{"SUM($A$5:A10)", -7, 0, "SUM($A3:A$5)"},
    ShiftCase{"Sheet2!B2+[1]Sheet1!C3", 1, 1, "Sheet2!C3+[1]Sheet1!D4"},
    ShiftCase{"A1:INDEX(B1:B5,2)", 1, 0, "A2:INDEX(B2:B6,2)"},
    ShiftCase{"IF(A1>0,A1,-A1)", -1, 0, "IF(#REF!>0,#REF!,-#REF!)"},
    ShiftCase{"Rate*A1+{1,2}", 1, 0, "Rate*A2+{1,2}"},
    ShiftCase{"SUM((A1,B1) C1)", 2, 0, "SUM((A3,B3) C3)"}));
// clang-format on

TEST(FormulaAst, CloneIsIndependent) {
    auto master = parse("=SUM(A1:A3)*$B$1+Rate");
    auto copy = clone_tree(*master);
    shift_relative(*copy, 4, 2);
    EXPECT_EQ(print_formula(*master), u"SUM(A1:A3)*$B$1+Rate");
    EXPECT_EQ(print_formula(*copy), u"SUM(C5:C7)*$B$1+Rate");
}

TEST(FormulaAst, FindsUnsupportedConstructs) {
    struct Case {
        const char* formula;
        const char* found;  // nullptr: supported
    };
    const Case cases[] = {
        {"=SUM(A1:B2,[1]Sheet1!A1,Rate)", nullptr},
        {"=1+SUM(Sheet1:Sheet3!A1)", "the reference Sheet1:Sheet3!A1 spans several sheets"},
        {"=@A1:A3", "the implicit intersection operator '@' (@A1:A3)"},
        {"=SUM(_xlfn.ANCHORARRAY(B2))", "the spilled range operator '#' (B2#)"},
    };
    for (const Case& c : cases) {
        auto tree = parse(c.formula);
        ASSERT_TRUE(tree);
        const auto found = find_unsupported(*tree);
        if (c.found == nullptr) {
            EXPECT_FALSE(found) << c.formula << ": " << *found;
        } else {
            ASSERT_TRUE(found) << c.formula;
            EXPECT_NE(found->find(c.found), std::string::npos) << *found;
        }
    }
    const auto error = find_unsupported(*make_error(FormulaError::Spill));
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, "the error value #SPILL! is not supported");
}

TEST(FormulaAst, ErrorNamesAndEngineCodes) {
    EXPECT_EQ(formula_error_from_text(u"#n/a"), FormulaError::NA);
    EXPECT_EQ(formula_error_from_text(u"#GETTING_DATA"), FormulaError::GettingData);
    EXPECT_FALSE(formula_error_from_text(u"#N/A!"));
    EXPECT_EQ(formula_error_text(FormulaError::Div0), u"#DIV/0!");
    EXPECT_EQ(engine_error_code(FormulaError::Name), ErrorCode::Name);
    EXPECT_FALSE(engine_error_code(FormulaError::Calc));
}

TEST(FormulaAst, NormalisesFunctionNames) {
    EXPECT_EQ(normalize_function_name(u"_xlfn.STDEV.S"), u"STDEV.S");
    EXPECT_EQ(normalize_function_name(u"_xlfn._xlws.sort"), u"SORT");
    EXPECT_EQ(normalize_function_name(u"_XLWS._XLFN.Filter"), u"FILTER");
    EXPECT_EQ(normalize_function_name(u"_xlpm.area"), u"_XLPM.AREA");
    EXPECT_EQ(normalize_function_name(u"_xlfn."), u"_XLFN.");
}

TEST(FormulaAst, PrintsBuiltTrees) {
    // Trees the compiler builds by hand print as the parser would read them.
    std::vector<FormulaNodePtr> elements;
    elements.push_back(make_number(-1.5));
    elements.push_back(make_text(u"say \"hi\""));
    auto call = make_call(u"_xlfn.CONCAT", {});
    call->children.push_back(make_array(2, std::move(elements)));
    call->children.push_back(make_missing());
    RefQualifier sheet;
    sheet.sheet = u"O'Brien's";
    call->children.push_back(
        make_area_ref(sheet, RefCorner{4, 1, true, false}, RefCorner{0, 0, false, true}));
    EXPECT_EQ(print_formula(*call), u"CONCAT({-1.5,\"say \"\"hi\"\"\"},,'O''Brien''s'!$A1:B$5)");
    EXPECT_EQ(print_formula(*make_binary(ArithmeticOp::Power, make_number(-2), make_number(2))),
              u"-2^2");  // the host negates before it raises
    EXPECT_EQ(print_formula(
                  *make_unary_plus(make_binary(ArithmeticOp::Add, make_number(1), make_number(2)))),
              u"+(1+2)");
}

}  // namespace
}  // namespace vornix
