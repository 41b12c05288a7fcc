// What the host program shows for formulas whose answer follows from its
// rules of conversion, of errors and of its functions' edge cases: typed
// into a workbook, compiled and calculated, each formula must show the same.

#include "tests/support/typed_book.h"

namespace vornix::testing {
namespace {

/// A sheet with a value of each kind in column A.
TypedBook data_sheet() {
    TypedBook book;
    book.set("A1", "5")
        .set("A2", "TRUE")  // A3 stays blank
        .set("A4", "'#N/A")
        .set("A5", "=1/0")
        .set("A6", "'abc")
        .set("A7", "'2024-01-10")
        .set("A8", "'1/1/1987 02:00 AM")
        .set("A9", "'12:00");
    return book;
}

TEST(HostResults, DateAndTimeTextsAreNumbersWhereNumbersAreWanted) {
    TypedBook book = data_sheet();
    expect_shows(book, {
                           {"=ABS(\"2024-01-10\")", "45301"},
                           {"=ABS(A7)", "45301"},
                           {"=SUM(\"12:00\")", "0.5"},
                           {"=ROUND(A9,2)", "0.5"},
                           {"=INT(\"1/2/2020\")", "43832"},
                           {"=A8*1", "31778.0833333333"},
                           {"=POWER(A9,1)", "0.5"},
                           {"=MODE(1,\"1/2/2020\",\"1/2/2020\")", "43832"},
                           {"=COUNT(\"12:00\",\"x\")", "1"},
                           {"=ABS(\"x\")", "#VALUE!"},
                       });
}

TEST(HostResults, ErrorNamesInTextAreTexts) {
    TypedBook book = data_sheet();
    expect_shows(book, {
                           {"=LEN(A4)", "4"},
                           {"=LEFT(A4,2)", "'#N"},
                           {"=ISERROR(A4)", "FALSE"},
                           {"=ISERR(A4)", "FALSE"},
                           {"=ISNA(A4)", "FALSE"},
                           {"=ISTEXT(A4)", "TRUE"},
                           {"=IFERROR(A4,\"x\")", "'#N/A"},
                           {"=ERROR.TYPE(A4)", "#N/A"},
                           {"=A4+1", "#VALUE!"},
                           {"=A4&\"!\"", "'#N/A!"},
                           {"=SUM(A4,1)", "1"},
                           {"=SUM(\"#N/A\",1)", "#VALUE!"},
                           {"=NOT(A4)", "#VALUE!"},
                           {"=A4=\"#N/A\"", "TRUE"},
                           {"=COUNTIF(A1:A9,\"#DIV/0!\")", "1"},
                       });
}

TEST(HostResults, WhichErrorWins) {
    TypedBook book = data_sheet();
    expect_shows(book, {
                           {"=#N/A=#DIV/0!", "#N/A"},
                           {"=1/0>NA()", "#DIV/0!"},
                           {"=#NUM!+#N/A", "#NUM!"},
                           {"=A5<A4", "#DIV/0!"},
                           {"=A1:A2=5", "#VALUE!"},
                       });
}

TEST(HostResults, ValuesOfCellsInFunctions) {
    TypedBook book = data_sheet();
    expect_shows(book, {
                           {"=AND(\"x\",TRUE)", "#VALUE!"},
                           {"=AND(A6,TRUE)", "TRUE"},
                           {"=OR(A4,FALSE)", "FALSE"},
                           {"=CHOOSE(A2,\"a\",\"b\")", "'a"},
                           {"=CHOOSE(TRUE,\"a\",\"b\")", "'a"},
                           {"=CHOOSE(A5,\"a\")", "#DIV/0!"},
                           {"=ABS(A2)", "1"},
                           {"=ROUND(A2,0)", "1"},
                           {"=T(A6:A7)", "'abc"},
                           {"=T(A1:A2)", ""},
                           {"=N(A1:A2)", "5"},
                           {"=MODE(1,2,2,\"x\")", "#VALUE!"},
                           {"=MODE(1,2,2,\"3\",\"3\",\"3\")", "3"},
                           {"=MODE(2,2,1,1)", "2"},
                           {"=MODE(1,1,2,2)", "1"},
                           {"=INDEX(A1:A3,5)", "#REF!"},
                           {"=INDEX({1,2,3},5)", "#REF!"},
                           {"=INDEX({1,2;3,4},3,1)", "#REF!"},
                           {"=ADDRESS(1,1,1,TRUE,\"\")", "'!$A$1"},
                           {"=ADDRESS(2,3,1,FALSE,\"[Book1]Sheet1\")", "'[Book1]Sheet1!R2C3"},
                           {"=ADDRESS(2,3,1,FALSE,\"EXCEL SHEET\")", "''EXCEL SHEET'!R2C3"},
                           {"=HEX2DEC(A3)", "0"},
                           {"=TYPE(NoSuchName)", "16"},
                           {"=ISERROR(NoSuchName)", "TRUE"},
                       });
}

TEST(HostResults, DateDifferences) {
    TypedBook book;
    expect_shows(book, {
                           {"=DATEDIF(\"2020-01-31\",\"2021-03-15\",\"YD\")", "43"},
                           {"=DATEDIF(\"2020-01-31\",\"2021-03-15\",\"YM\")", "1"},
                           {"=DATEDIF(\"2020-01-31\",\"2021-03-15\",\"MD\")", "12"},
                           {"=DATEDIF(\"2011-01-31\",\"2011-03-01\",\"MD\")", "-2"},
                           {"=DATEDIF(\"2001-06-01\",\"2002-08-15\",\"MD\")", "14"},
                           {"=DATEDIF(\"2001-06-01\",\"2002-08-15\",\"YD\")", "75"},
                       });
}

TEST(HostResults, FractionalCountsAndPositions) {
    TypedBook book = data_sheet();
    expect_shows(book, {
                           {"=LARGE({1,5,3},1.5)", "3"},
                           {"=SMALL({1,5,3},1.5)", "3"},
                           {"=LARGE({1,5,3},0.5)", "5"},
                           {"=LARGE({1,5,3},0)", "#NUM!"},
                           {"=ROWS(OFFSET(A1,1.9,1.2,2.9,1))", "2"},
                           {"=CELL(\"address\",OFFSET(A1,1.9,1.2))", "'$B$2"},
                           {"=CELL(\"address\",OFFSET(C3,-1.9,-1.2))", "'$B$2"},
                           {"=OFFSET(A1,0,0,0.5)", "#REF!"},
                           {"=ROWS((A1:A2,A4:A6))", "#REF!"},
                           {"=COLUMNS((A1:A2,A4:A6))", "#REF!"},
                           {"=ROWS((A1:A3 A2:A6))", "2"},
                           {"=SUM((A1,A1:A3))", "10"},
                       });
}

TEST(HostResults, ApproximateLookupsBisect) {
    TypedBook book;
    book.set("A1", "'x").set("A2", "'y").set("A3", "'x").set("A4", "'y");
    book.set("B1", "10").set("B2", "20").set("B3", "30").set("B4", "40");
    book.set("C1", "1").set("C2", "20").set("C3", "3").set("C4", "4");
    expect_shows(book, {
                           // The last match, found by a key above every 1.
                           {"=LOOKUP(2,1/(A1:A4=\"x\"),B1:B4)", "30"},
                           // The probe on 20 turns the search back to 1,
                           // though 4 at the end is not past the key either.
                           {"=MATCH(10,C1:C4,1)", "1"},
                           {"=VLOOKUP(10,C1:D4,1)", "1"},
                           {"=LOOKUP(10,{1,20,3,4})", "1"},
                           {"=MATCH(25,C1:C4,1)", "4"},
                           {"=MATCH(2,{5,1,1},1)", "#N/A"},
                           {"=MATCH(15,{40,30,20,10},-1)", "3"},
                           {"=MATCH(3,{1,\"a\",3,TRUE,5},1)", "3"},
                       });
}

TEST(HostResults, AnnuityEdges) {
    TypedBook book;
    expect_shows(book, {
                           {"=PMT(0.1,0,100)", "#NUM!"},
                           {"=PMT(0,0,100)", "#NUM!"},
                           {"=PMT(0.1,10,1000,0,2)", "-147.950358984101"},
                           {"=FV(0.1,2,-100,0,-1)", "231"},
                           {"=PV(0.1,0,100)", "0"},
                           // Rates at or below -1 follow the closed forms
                           // while their powers exist.
                           {"=PMT(-1,2,100,50)", "-50"},
                           {"=PMT(-2,3,100)", "100"},
                           {"=PMT(-2,2.5,100)", "#NUM!"},
                           {"=PMT(-2,2,100)", "#DIV/0!"},
                           {"=FV(-1,-2,1)", "#DIV/0!"},
                           {"=FV(-2,3,0,1)", "1"},
                           {"=PV(-1,3,100)", "#DIV/0!"},
                           {"=NPV(-2,1,1)", "0"},
                           {"=NPV(-1,1)", "#DIV/0!"},
                       });
}

// Arguments are read left to right after an error among them, the leftmost,
// has won; a value that cannot be read (#VALUE!) wins over one that reads
// but is out of range (#NUM!, #DIV/0!).
TEST(HostResults, WhichErrorWinsInFinancialFunctions) {
    TypedBook book = data_sheet();
    expect_shows(book, {
                           {"=PMT(\"x\",0,NA())", "#N/A"},
                           {"=PMT(A6,0,100)", "#VALUE!"},
                           {"=PMT(0.1,0,A6)", "#VALUE!"},
                           {"=PMT(A5,0,NA())", "#DIV/0!"},
                           {"=FV(0.1,A6,1,A5)", "#DIV/0!"},
                           {"=IPMT(0.1,5,3,100)", "#NUM!"},
                           {"=IPMT(0.1,5,3,A6)", "#VALUE!"},
                           {"=CUMIPMT(0.1,10,100,0,1,A5)", "#DIV/0!"},
                           {"=CUMIPMT(0.1,10,100,0,1,A6)", "#VALUE!"},
                           {"=NPV(-1,NA())", "#N/A"},
                           {"=NPV(A6,1)", "#VALUE!"},
                           {"=IRR({-1,2},A5)", "#DIV/0!"},
                           {"=IRR({1,2},\"x\")", "#VALUE!"},
                           {"=MIRR({1,2},A6,0.1)", "#VALUE!"},
                           {"=MIRR({1,2},0.1,0.1)", "#DIV/0!"},
                           {"=XIRR({-1,2},{1,2,3},A6)", "#VALUE!"},
                           {"=XIRR({-1,2},{1,2,3},A5)", "#DIV/0!"},
                           {"=XIRR({-1,2},{1,\"x\"})", "#VALUE!"},
                           {"=DB(100,10,0,1,A5)", "#DIV/0!"},
                           {"=DDB(100,10,0,1,A6)", "#VALUE!"},
                           {"=SLN(1,A6,0)", "#VALUE!"},
                           {"=SYD(1,1,0,A5)", "#DIV/0!"},
                       });
}

// SUMPRODUCT: an error argument first, then arrays of different shapes
// (#VALUE!, whatever they hold), then the products position by position,
// each made as the * operator makes it.
TEST(HostResults, WhichErrorWinsInSumproduct) {
    TypedBook book = data_sheet();
    expect_shows(book, {
                           {"=SUMPRODUCT(NA(),{1,2,3})", "#N/A"},
                           {"=SUMPRODUCT({1,2},1/0,NA())", "#DIV/0!"},
                           {"=SUMPRODUCT({1,2},{1,2,3})", "#VALUE!"},
                           {"=SUMPRODUCT({1,#N/A},{1,2,3})", "#VALUE!"},
                           {"=SUMPRODUCT({1,2},A5)", "#VALUE!"},
                           {"=SUMPRODUCT({1,#DIV/0!},{#N/A,2})", "#N/A"},
                           {"=SUMPRODUCT({#NUM!;1},{2;#N/A})", "#NUM!"},
                           {"=SUMPRODUCT({1,2},{\"a\",3})", "6"},
                           {"=SUMPRODUCT(A1:A2,A1:A2)", "25"},
                           {"=SUMPRODUCT(A4:A5,A1:A2)", "#DIV/0!"},
                       });
}

// XIRR pairs each flow with the date in the same position.
TEST(HostResults, XirrPairsFlowsWithTheirDates) {
    TypedBook book;
    book.set("A1", "-1000").set("A3", "1100");  // A2 blank
    book.set("B1", "1").set("B2", "100").set("B3", "366");
    book.set("C1", "-1").set("C3", "2");   // C2 blank
    book.set("D1", "1").set("D3", "366");  // D2 blank
    book.set("E1", "-1").set("E2", "2");   // E3 blank
    book.set("F1", "1").set("F3", "366");  // F2 blank
    expect_shows(book, {
                           // A flow without its date, or a date without its flow.
                           {"=XIRR(A1:A3,B1:B3)", "#NUM!"},
                           {"=XIRR(B1:B3,A1:A3)", "#NUM!"},
                           // Blank on both sides: no flow.
                           {"=XIRR(C1:C3,D1:D3)", "1"},
                           {"=XIRR(C1:C6,D1:D6)", "1"},
                           {"=XIRR(C1:C6,D1:D3)", "1"},
                           // As many flows as dates, but not opposite each other.
                           {"=XIRR(E1:E3,F1:F3)", "#NUM!"},
                           {"=XIRR((C1:C2,C3),D1:D3)", "#VALUE!"},
                       });
}

}  // namespace
}  // namespace vornix::testing
