#include "engine/model/node.h"

#include <algorithm>
#include <cassert>

#include "engine/model/cell.h"

namespace vornix {

bool is_known_node_kind(uint16_t type) {
    return type >= 16 && type <= 35 && type != 23;
}

const NodeList& Node::no_children() {
    static const NodeList kNone;
    return kNone;
}

void Node::add_child(NodePtr child) {
    assert(is_compound() && "add_child on a leaf node");
    static_cast<CompoundNode*>(this)->children_.push_back(std::move(child));
}

void CompoundNode::clone_children_into(CompoundNode& copy) const {
    copy.children_.reserve(children_.size());
    for (const NodePtr& child : children_) {
        copy.add_child(child->clone());
    }
}

NodePtr AreaNode::clone() const {
    auto copy = std::make_unique<AreaNode>(range_, flags_a(), flags_b());
    clone_children_into(*copy);
    return copy;
}

CallNode::CallNode(TextString name, uint32_t flag_word)
    : CompoundNode(NodeKind::Call), name_(std::move(name)), flag_word_(flag_word) {
    bind();
}

void CallNode::bind() {
    const FunctionDirectory* directory = function_directory();
    if (directory == nullptr) {
        return;
    }
    number_ = directory->number_of(name_);
    native_ = directory->native_of(name_);
    descriptor_ = directory->descriptor_of(number_);
    bound_ = true;
}

NodePtr CallNode::clone() const {
    auto copy = std::make_unique<CallNode>(name_, flag_word_);
    clone_children_into(*copy);
    return copy;
}

NodePtr OperatorNode::clone() const {
    auto copy = std::make_unique<OperatorNode>(kind_, op_);
    clone_children_into(*copy);
    return copy;
}

NodePtr ReferenceOperatorNode::clone() const {
    auto copy = std::make_unique<ReferenceOperatorNode>(kind_);
    clone_children_into(*copy);
    return copy;
}

CellAddress CellRefNode::address() const {
    return small_b_ != 0 ? target_.cell->address : target_.address;
}

NodePtr NameRefNode::clone() const {
    auto copy = std::make_unique<NameRefNode>(index_);
    copy->set_target(target_);
    return copy;
}

NodePtr make_number(double value) {
    // Integral constants are integers, so that integer arithmetic stays exact.
    return std::make_unique<ConstantNode>(NodeKind::Number, CellValue::numeric(value));
}
NodePtr make_missing() {
    return std::make_unique<ConstantNode>(NodeKind::Missing, CellValue());
}
NodePtr make_boolean(bool value) {
    return std::make_unique<ConstantNode>(NodeKind::Boolean, CellValue::boolean(value));
}
NodePtr make_error(ErrorCode code) {
    return std::make_unique<ConstantNode>(NodeKind::Error, CellValue::error(code));
}
NodePtr make_error_code(int64_t code) {
    CellValue v;
    v.set_error_code(code);
    return std::make_unique<ConstantNode>(NodeKind::Error, std::move(v));
}
NodePtr make_text(TextView text) {
    return std::make_unique<ConstantNode>(NodeKind::Text, CellValue::text(text));
}
NodePtr make_array(const ValueArray& elements) {
    CellValue v;
    v.adopt_array(new ValueArray(elements));
    return std::make_unique<ConstantNode>(NodeKind::Array, std::move(v));
}
NodePtr make_area(RangeRef range, uint8_t flags_a, uint8_t flags_b) {
    return std::make_unique<AreaNode>(range, flags_a, flags_b);
}
NodePtr make_range_operator(NodePtr left, NodePtr right) {
    auto node = std::make_unique<AreaNode>(RangeRef::null(), 0, 0);
    node->add_child(std::move(left));
    node->add_child(std::move(right));
    return node;
}
NodePtr make_call(TextView name, std::vector<NodePtr> args, bool builtin) {
    auto node = std::make_unique<CallNode>(TextString(name), builtin ? 1u : 0u);
    for (NodePtr& arg : args) {
        node->add_child(std::move(arg));
    }
    return node;
}
NodePtr make_argument(uint32_t index) {
    return std::make_unique<IndexNode>(NodeKind::Argument, index);
}
NodePtr make_union(std::vector<NodePtr> parts) {
    auto node = std::make_unique<ReferenceOperatorNode>(NodeKind::Union);
    for (NodePtr& part : parts) {
        node->add_child(std::move(part));
    }
    return node;
}
NodePtr make_intersection(std::vector<NodePtr> parts) {
    auto node = std::make_unique<ReferenceOperatorNode>(NodeKind::Intersection);
    for (NodePtr& part : parts) {
        node->add_child(std::move(part));
    }
    return node;
}
NodePtr make_arithmetic(ArithmeticOp op, NodePtr a, NodePtr b) {
    auto node = std::make_unique<OperatorNode>(NodeKind::Arithmetic, static_cast<int32_t>(op));
    node->add_child(std::move(a));
    if (b) {
        node->add_child(std::move(b));
    }
    return node;
}
NodePtr make_comparison(ComparisonOp op, NodePtr a, NodePtr b) {
    auto node = std::make_unique<OperatorNode>(NodeKind::Comparison, static_cast<int32_t>(op));
    node->add_child(std::move(a));
    node->add_child(std::move(b));
    return node;
}
NodePtr make_template_ref(uint32_t index) {
    return std::make_unique<IndexNode>(NodeKind::TemplateRef, index);
}
NodePtr make_shared_ref(uint32_t index) {
    return std::make_unique<IndexNode>(NodeKind::SharedRef, index);
}
NodePtr make_name_ref(uint32_t index) {
    return std::make_unique<NameRefNode>(index);
}
NodePtr make_cell_ref(Cell* cell, CellAddress address, uint8_t flags) {
    return std::make_unique<CellRefNode>(cell, address, flags);
}
NodePtr make_dde(uint32_t link, uint32_t item) {
    return std::make_unique<DdeNode>(link, item, TextString());
}
NodePtr make_external_ref(uint16_t link, TextView text) {
    return std::make_unique<ExternalRefNode>(link, TextString(text));
}

TreeShape tree_shape(const Node& root) {
    TreeShape shape;
    std::vector<std::pair<const Node*, size_t>> stack{{&root, 1}};
    while (!stack.empty()) {
        auto [node, depth] = stack.back();
        stack.pop_back();
        ++shape.nodes;
        shape.depth = std::max(shape.depth, depth);
        for (const NodePtr& child : node->children()) {
            stack.emplace_back(child.get(), depth + 1);
        }
    }
    return shape;
}

}  // namespace vornix
