#include "engine/model/reference_shift.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/model/reference_text.h"
#include "tests/support/model_builder.h"
#include "tests/support/test_support.h"

namespace vornix {
namespace {

using testing::ModelBuilder;

class ReferenceShiftTest : public ::testing::Test {
protected:
    ReferenceShiftTest() {
        b.add_sheet(u"One");
        b.add_sheet(u"Two");
        b.add_sheet(u"Three");
    }

    /// A reference node from its text ("$B2", "Two!A1:$C$3", "C:D").
    NodePtr reference(TextView text) {
        const SplitReference split = split_reference_text(text);
        const uint16_t sheet = split.sheet.empty() ? 0 : root().sheet_index_of(split.sheet);
        if (split.address.find(u':') == TextString::npos) {
            const ParsedCell cell = parse_cell_text(split.address, sheet, root().grid);
            return make_cell_ref(&root().workbook.get_or_create_cell(cell.address), cell.address,
                                 cell.flags);
        }
        const ParsedRange range = parse_range_text(split.address, sheet, root().grid);
        return make_area(normalize_range(RangeRef{range.first, range.last}), range.flags);
    }

    /// The text of a shifted reference, with its sheet.
    std::string text(const Node& node) {
        switch (node.kind()) {
            case NodeKind::CellRef: {
                const auto& ref = node.as<CellRefNode>();
                EXPECT_EQ(ref.cell(), root().workbook.find_cell(ref.address()));
                return sheet(ref.address().sheet) + utf8(cell_a1_text(ref.address(), ref.flags()));
            }
            case NodeKind::Area: {
                const auto& ref = node.as<AreaNode>();
                return sheet(ref.range().first.sheet) +
                       utf8(range_a1_text(ref.range(), ref.flags_a(), root().grid));
            }
            case NodeKind::Error:
                return "#REF!";
            default:
                return "?";
        }
    }

    std::string sheet(uint16_t index) { return utf8(root().sheet(index)->name) + "!"; }
    ModelRoot& root() { return b.root(); }

    ModelBuilder b;
};

TEST_F(ReferenceShiftTest, RelativePartsMoveAbsolutePartsStayOffTheGridIsRef) {
    struct Case {
        const char16_t* reference;
        int64_t rows;
        int64_t columns;
        const char* expected;
    };
    const Case cases[] = {
        {u"B2", 1, 1, "One!C3"},
        {u"B2", -1, -1, "One!A1"},
        {u"$B$2", 5, 5, "One!$B$2"},
        {u"$B2", 3, 3, "One!$B5"},
        {u"B$2", 3, 3, "One!E$2"},
        {u"B2", -2, 0, "#REF!"},
        {u"B2", 0, -2, "#REF!"},
        {u"$B$2", -9, -9, "One!$B$2"},  // absolute: nowhere to fall off
        {u"XFD1", 0, 1, "#REF!"},
        {u"A1048576", 1, 0, "#REF!"},
        {u"A1:B3", 2, 1, "One!B3:C5"},
        {u"$A$1:B3", 2, 1, "One!$A$1:C5"},
        {u"A1:B3", -1, 0, "#REF!"},        // one corner off is the whole reference off
        {u"A$5:A6", -3, 0, "One!A3:A$5"},  // corners that pass each other are put in order
        {u"$C1:D1", 0, 4, "One!$C1:H1"},
        {u"$E1:F1", 0, -3, "One!C1:$E1"},
        {u"C:D", 100, 1, "One!D:E"},  // whole columns keep every row
        {u"$C:D", 100, 1, "One!$C:E"},
        {u"3:4", 2, 50, "One!5:6"},  // whole rows keep every column
        {u"3:4", -3, 0, "#REF!"},
        {u"Two!B2", 1, 0, "Two!B3"},  // another sheet keeps its sheet and shifts
        {u"Two!$B$2:C3", 1, 1, "Two!$B$2:D4"},
    };
    for (const Case& c : cases) {
        const NodePtr tree = reference(c.reference);
        const NodePtr shifted =
            shift_references(*tree, ReferenceShift{c.rows, c.columns, 0, 0}, root().workbook);
        EXPECT_EQ(text(*shifted), c.expected)
            << utf8(c.reference) << " by " << c.rows << "," << c.columns;
    }
}

TEST_F(ReferenceShiftTest, ReferencesToTheSheetLeftFollowTheCopyOthersKeepTheirSheet) {
    const ReferenceShift to_three{1, 0, 0, 2};
    EXPECT_EQ(text(*shift_references(*reference(u"A1"), to_three, root().workbook)), "Three!A2");
    EXPECT_EQ(text(*shift_references(*reference(u"$A$1:B2"), to_three, root().workbook)),
              "Three!$A$1:B3");
    EXPECT_EQ(text(*shift_references(*reference(u"Two!A1"), to_three, root().workbook)), "Two!A2");
}

TEST_F(ReferenceShiftTest, ReferencesInsideAFormulaShiftAndTheRestIsCopied) {
    std::vector<NodePtr> union_parts;
    union_parts.push_back(reference(u"A1"));
    union_parts.push_back(reference(u"$B$1"));
    std::vector<NodePtr> arguments;
    arguments.push_back(make_union(std::move(union_parts)));
    arguments.push_back(make_range_operator(reference(u"C1"), reference(u"D2")));
    arguments.push_back(make_arithmetic(ArithmeticOp::Add, reference(u"A1"), make_number(2)));
    arguments.push_back(make_name_ref(0));
    const NodePtr tree = make_call(u"SUM", std::move(arguments));
    const NodePtr shifted = shift_references(*tree, ReferenceShift{2, 0, 0, 0}, root().workbook);

    ASSERT_EQ(shifted->kind(), NodeKind::Call);
    ASSERT_EQ(shifted->child_count(), 4u);
    const Node& parts = *shifted->child(0);
    EXPECT_EQ(text(*parts.child(0)), "One!A3");
    EXPECT_EQ(text(*parts.child(1)), "One!$B$1");
    const Node& range = *shifted->child(1);
    EXPECT_EQ(text(*range.child(0)), "One!C3");
    EXPECT_EQ(text(*range.child(1)), "One!D4");
    EXPECT_EQ(text(*shifted->child(2)->child(0)), "One!A3");
    EXPECT_EQ(shifted->child(2)->child(1)->as<ConstantNode>().value().number_value(), 2);
    EXPECT_EQ(shifted->child(3)->kind(), NodeKind::NameRef);
    // The original is untouched.
    EXPECT_EQ(text(*tree->child(0)->child(0)), "One!A1");
}

}  // namespace
}  // namespace vornix
