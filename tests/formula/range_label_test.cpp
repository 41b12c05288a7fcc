// A labelled range (a report table of the host) that grows: the formulas
// that read it follow it.

#include <gtest/gtest.h>

#include "engine/formula/dependencies.h"
#include "tests/formula/formula_fixture.h"

namespace vornix::testing {
namespace {

class RangeLabelTest : public FormulaTest {
protected:
    RangeLabelTest() {
        RangeLabel label;
        label.range = b.range(u"Sheet2!B2:C4");
        root().range_labels.emplace(u"Sales", label);
    }

    std::vector<RangeRef> ranges_read(const Cell& cell) {
        std::vector<RangeRef> out;
        for (const RangePrecedent& p : cell.details->range_precedents) {
            out.push_back(p.range);
        }
        return out;
    }
};

TEST_F(RangeLabelTest, AGrownLabelIsReadAtItsNewSize) {
    Cell& reader = b.set_formula_tree(
        u"E1", call(u"GETPIVOTDATA", str(u"Sales"), ref(u"Sheet2!B2"), str(u"Region")));
    derive_dependencies(wb(), reader);
    ASSERT_EQ(ranges_read(reader), std::vector<RangeRef>{b.range(u"Sheet2!B2:C4")});

    EXPECT_TRUE(enlarge_range_label(root(), b.range(u"Sheet2!B2:D9")));
    EXPECT_EQ(root().range_labels.at(u"Sales").range, b.range(u"Sheet2!B2:D9"));
    EXPECT_EQ(ranges_read(reader), std::vector<RangeRef>{b.range(u"Sheet2!B2:D9")});
    EXPECT_EQ(wb().range_dependencies.count(b.range(u"Sheet2!B2:C4")), 0u);
    EXPECT_EQ(wb().range_dependencies.count(b.range(u"Sheet2!B2:D9")), 1u);
}

TEST_F(RangeLabelTest, OnlyALabelStartingAtTheRectangleAndExceededByItGrows) {
    struct Case {
        const char16_t* rectangle;
        bool grows;
    };
    const Case cases[] = {
        {u"Sheet2!B2:C3", false},  // covered already
        {u"Sheet2!C2:F9", false},  // starts elsewhere
        {u"Sheet1!B2:F9", false},  // the same place on another sheet
        {u"Sheet2!B2:C5", true},   // one more row
        {u"Sheet2!B2:D3", true},   // one more column, fewer rows: takes the rectangle
    };
    RangeRef& label = root().range_labels.at(u"Sales").range;
    for (const Case& c : cases) {
        label = b.range(u"Sheet2!B2:C4");
        EXPECT_EQ(enlarge_range_label(root(), b.range(c.rectangle)), c.grows) << utf8(c.rectangle);
        EXPECT_EQ(label, b.range(c.grows ? c.rectangle : u"Sheet2!B2:C4")) << utf8(c.rectangle);
    }
}

}  // namespace
}  // namespace vornix::testing
