#include "tests/formula/formula_fixture.h"

namespace vornix::testing {
namespace {

class Dispatch : public FormulaTest {
public:
    NodePtr square() {
        return array(2, {CellValue::integer(-1), CellValue::integer(2), CellValue::integer(-3),
                         CellValue::integer(4)});
    }
};

TEST_F(Dispatch, ValueFunctionsGoElementWiseOverArrays) {
    const CellValue result = eval(call(u"ABS", square()));
    ASSERT_TRUE(result.is_array());
    EXPECT_EQ(result.columns(), 2u);
    EXPECT_EQ(result.rows(), 2u);
    EXPECT_TRUE(same_value(*result.element(0, 1), CellValue::integer(3)));
}

TEST_F(Dispatch, ReferenceClassFunctionsAreCalledOnce) {
    EXPECT_TRUE(same_value(eval(call(u"SUM", square())), CellValue::integer(2)));
    // TYPE looks at the whole argument.
    EXPECT_TRUE(same_value(eval(call(u"TYPE", square())), CellValue::integer(64)));
}

TEST_F(Dispatch, ElementWiseBroadcastsOneRowAndOneColumn) {
    // {1,2,3} + {10;20} is 3 x 2; a missing position would be #N/A.
    const CellValue sum = eval(make_arithmetic(
        ArithmeticOp::Add,
        array(3, {CellValue::integer(1), CellValue::integer(2), CellValue::integer(3)}),
        array(1, {CellValue::integer(10), CellValue::integer(20)})));
    ASSERT_TRUE(sum.is_array());
    EXPECT_EQ(sum.columns(), 3u);
    EXPECT_EQ(sum.rows(), 2u);
    EXPECT_TRUE(same_value(*sum.element(2, 1), CellValue::integer(23)));
    const CellValue ragged = eval(make_arithmetic(
        ArithmeticOp::Add,
        array(3, {CellValue::integer(1), CellValue::integer(2), CellValue::integer(3)}),
        array(2, {CellValue::integer(1), CellValue::integer(1)})));
    EXPECT_TRUE(same_value(*ragged.element(2, 0), CellValue::error(ErrorCode::NA)));
}

TEST_F(Dispatch, HostFunctionsGoToTheHostByNumber) {
    host.builtin_answers[482] = CellValue::integer(42);  // SUMIFS
    EXPECT_TRUE(
        same_value(eval_at(u"A1", call(u"SUMIFS", area(u"B1:B3"), area(u"C1:C3"), str(u"x"))),
                   CellValue::integer(42)));
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(host.calls[0].route, "builtin");
    // The ranges reach the host as ranges.
    EXPECT_TRUE(host.calls[0].args[0].is_reference());
    EXPECT_FALSE(root().host_call_free);
}

TEST_F(Dispatch, UserFunctionsGoToTheHostByName) {
    host.user_answers[u"MYFUNC"] = CellValue::text(u"ok");
    EXPECT_TRUE(
        same_value(eval_at(u"A1", make_call(u"MYFUNC", {}, false)), CellValue::text(u"ok")));
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(host.calls[0].name, u"MYFUNC");
}

TEST_F(Dispatch, WithoutAHostAFunctionIsNotAvailable) {
    root().set_host(nullptr);
    // An error, not the function's name as text that SUM would skip.
    EXPECT_TRUE(same_value(eval_at(u"A1", call(u"SUMIFS", area(u"B1:B3"), area(u"C1:C3"), num(1))),
                           CellValue::error(ErrorCode::Name)));
    EXPECT_TRUE(same_value(eval_at(u"A2", call(u"SUM", make_call(u"NOSUCH", {}, false), num(1))),
                           CellValue::error(ErrorCode::Name)));
}

TEST_F(Dispatch, TransposeNeedsAnArrayFormula) {
    b.set_number(u"B1", 1);
    b.set_number(u"C1", 2);
    EXPECT_TRUE(same_value(eval_at(u"A1", call(u"TRANSPOSE", area(u"B1:C1"))),
                           CellValue::error(ErrorCode::Value)));
    const CellValue column = eval_array(u"A2:A3", call(u"TRANSPOSE", area(u"B1:C1")));
    ASSERT_TRUE(column.is_array());
    EXPECT_EQ(column.columns(), 1u);
    EXPECT_EQ(column.rows(), 2u);
    EXPECT_TRUE(same_value(*column.element(0, 1), CellValue::integer(2)));
}

TEST_F(Dispatch, OffsetWithArrayArgumentsGivesAnArrayOfReferences) {
    for (int r = 1; r <= 3; ++r) {
        b.set_number(u"A" + integer_text(r), 10 * r);
    }
    // {=SUM(OFFSET(A1,{0,1,2},0))}: each element of OFFSET's array is one
    // cell, and SUM runs element by element over them.
    const CellValue sums = eval_array(
        u"C1:E1",
        call(u"SUM",
             call(u"OFFSET", ref(u"A1"),
                  array(3, {CellValue::integer(0), CellValue::integer(1), CellValue::integer(2)}),
                  num(0))));
    ASSERT_TRUE(sums.is_array());
    EXPECT_EQ(sums.columns(), 3u);
    EXPECT_TRUE(same_value(*sums.element(0, 0), CellValue::integer(10)));
    EXPECT_TRUE(same_value(*sums.element(2, 0), CellValue::integer(30)));
}

TEST_F(Dispatch, PowerFollowsTheHostsRules) {
    EXPECT_TRUE(same_value(eval(call(u"POWER", num(0), num(0))), CellValue::error(ErrorCode::Num)));
    EXPECT_TRUE(
        same_value(eval(call(u"POWER", num(0), num(-1))), CellValue::error(ErrorCode::Div0)));
    EXPECT_TRUE(same_value(eval(call(u"POWER", num(2), num(10))), CellValue::integer(1024)));
    EXPECT_TRUE(
        same_value(eval(call(u"POWER", num(-8), num(1.0 / 3))), CellValue::error(ErrorCode::Num)));
}

TEST_F(Dispatch, SumRules) {
    b.set_number(u"B1", 1);
    b.set_text(u"B2", u"2");
    b.set(u"B3", CellValue::boolean(true));
    EXPECT_TRUE(same_value(eval_at(u"A1", call(u"SUM", area(u"B1:B3"))), CellValue::integer(1)));
    EXPECT_TRUE(same_value(eval_at(u"A2", call(u"SUM", num(1), str(u"2"))), CellValue::integer(3)));
    EXPECT_TRUE(same_value(eval_at(u"A3", call(u"SUM", num(1), str(u"x"))),
                           CellValue::error(ErrorCode::Value)));
    b.set(u"B4", CellValue::error(ErrorCode::Div0));
    EXPECT_TRUE(same_value(eval_at(u"A4", call(u"SUM", area(u"B1:B4"))),
                           CellValue::error(ErrorCode::Div0)));
}

}  // namespace
}  // namespace vornix::testing
