#include "engine/model/record_store.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/model/cell.h"
#include "engine/model/node.h"

namespace vornix {
namespace {

// Records made in a store keep their contents across many slabs; deleting
// some of them (nodes with children made on their own, details holding
// arguments) runs their destructors, and what they own is freed: a
// sanitized run reports anything left behind or touched twice.
TEST(RecordStore, RecordsLiveAcrossSlabsAndDeleteWhatTheyOwn) {
    RecordStore store;
    std::vector<NodePtr> nodes;
    std::vector<std::unique_ptr<CellDetails>> details;
    for (uint32_t i = 0; i < 20000; ++i) {
        const CellAddress at = CellAddress::make(i, i % 7, 0);
        nodes.emplace_back(store.make<CellRefNode>(nullptr, at, static_cast<uint8_t>(i % 4)));
        if (i % 100 == 0) {
            NodePtr area(store.make<AreaNode>(RangeRef{at, at}, uint8_t{1}, uint8_t{2}));
            area->add_child(make_number(i));
            area->add_child(make_text(u"a text long enough to be allocated on its own"));
            nodes.push_back(std::move(area));
            details.emplace_back(store.make<CellDetails>());
            details.back()->binding.arguments.push_back(make_number(i));
            details.back()->binding.arguments.push_back(
                NodePtr(store.make<CellRefNode>(nullptr, at, uint8_t{0})));
            details.back()->has_binding = true;
        }
    }
    EXPECT_GT(store.slab_bytes(), 20000 * sizeof(CellRefNode));
    for (size_t i = 0; i < nodes.size(); i += 2) {
        nodes[i].reset();
    }
    details.resize(details.size() / 2);
    uint32_t checked = 0;
    for (const NodePtr& node : nodes) {
        if (node == nullptr) {
            continue;
        }
        if (node->kind() == NodeKind::CellRef) {
            const CellAddress& at = node->as<CellRefNode>().address();
            EXPECT_EQ(node->as<CellRefNode>().flags(), at.row() % 4);
            EXPECT_EQ(at.column(), at.row() % 7);
        } else {
            ASSERT_EQ(node->child_count(), 2u);
            EXPECT_EQ(node->child(0)->kind(), NodeKind::Number);
        }
        ++checked;
    }
    EXPECT_EQ(checked, nodes.size() / 2);
    for (const auto& d : details) {
        ASSERT_EQ(d->binding.arguments.size(), 2u);
        EXPECT_EQ(d->binding.arguments[1]->kind(), NodeKind::CellRef);
    }
    // The records still alive go before the store does, as a workbook's
    // cells go before its store.
    nodes.clear();
    details.clear();
}

}  // namespace
}  // namespace vornix
