#pragma once
/// \file
/// Formula expression trees. Every formula of the model (a template, a
/// cell's argument expressions, a defined name, a shared expression) is a
/// tree of Nodes read from node records. Trees are shared between cells: the
/// per-cell differences are reached through argument placeholders, so nodes
/// hold no per-evaluation state; results live in the evaluator.

#include <cassert>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/model/compact_list.h"
#include "engine/model/function_directory.h"
#include "engine/model/record_store.h"
#include "engine/values/cell_value.h"

namespace vornix {

class Cell;

/// Node kinds: the record type numbers of the model stream.
enum class NodeKind : uint16_t {
    Area = 16,
    Number = 17,
    Missing = 18,
    Call = 19,
    Argument = 20,
    Union = 21,
    Array = 22,
    Error = 24,
    Arithmetic = 25,
    Boolean = 26,
    Intersection = 27,
    Dde = 28,
    TemplateRef = 29,
    Text = 30,
    SharedRef = 31,
    NameRef = 32,
    Comparison = 33,
    ExternalRef = 34,
    CellRef = 35,
};

bool is_known_node_kind(uint16_t type);

enum class ArithmeticOp : int32_t {
    Add = 1,
    Subtract = 2,
    Multiply = 3,
    Divide = 4,
    Power = 5,
    Negate = 6,
    Concatenate = 7,
    Percent = 8,
};

enum class ComparisonOp : int32_t {
    Less = 1,
    Greater = 2,
    LessEqual = 3,
    GreaterEqual = 4,
    Equal = 5,
    NotEqual = 6,
};

class Node;
using NodePtr = std::unique_ptr<Node>;

/// The children of a compound node, in order. A formula cell's area
/// references are compound nodes with none, made by the million.
using NodeList = CompactList<NodePtr>;

class Node {
public:
    explicit Node(NodeKind kind) : kind_(kind), compound_(compound_kind(kind)) {}
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    virtual ~Node() = default;
    /// A node made in a RecordStore leaves its bytes to the store; a shared
    /// one is left as it is.
    static void operator delete(Node* node, std::destroying_delete_t) {
        if (node->shared_) {
            return;
        }
        const bool stored = node->stored_;
        node->~Node();
        if (stored) {
            RecordStore::release(node, sizeof(Node));
        } else {
            ::operator delete(node);
        }
    }

    NodeKind kind() const { return kind_; }

    /// Lets several formula cells hold this node as an argument: deleting
    /// it through any of them leaves it in place, and the store returns its
    /// bytes with the workbook. Only for a stored node that owns nothing (a
    /// cell reference, an area without operands): its destructor never runs.
    void share() {
        assert(stored_ && children().empty());
        shared_ = true;
    }

    /// Deep copy.
    virtual NodePtr clone() const = 0;

    /// Children of compound nodes (empty for leaves).
    inline const NodeList& children() const;
    bool is_compound() const { return compound_; }
    static constexpr bool compound_kind(NodeKind kind) {
        return kind == NodeKind::Area || kind == NodeKind::Call || kind == NodeKind::Union ||
               kind == NodeKind::Arithmetic || kind == NodeKind::Intersection ||
               kind == NodeKind::Comparison;
    }
    size_t child_count() const { return children().size(); }
    Node* child(size_t i) const { return children()[i].get(); }
    /// Appends a child (compound nodes only).
    void add_child(NodePtr child);

    bool is_forwarding() const {
        return kind_ == NodeKind::Argument || kind_ == NodeKind::TemplateRef ||
               kind_ == NodeKind::SharedRef || kind_ == NodeKind::NameRef;
    }

    template <typename T>
    T& as() {
        return static_cast<T&>(*this);
    }
    template <typename T>
    const T& as() const {
        return static_cast<const T&>(*this);
    }

protected:
    NodeKind kind_;
    bool compound_;
    /// Two bytes for a kind's own small fields, in what would otherwise be
    /// padding: a formula cell has a reference node per reference it makes,
    /// so their size counts.
    uint8_t small_a_ = 0;
    uint8_t small_b_ = 0;
    /// Made in a RecordStore (set by the store only).
    bool stored_ = false;
    bool shared_ = false;

private:
    friend class RecordStore;
    void mark_stored() { stored_ = true; }
    static const NodeList& no_children();
};

/// A leaf holding a constant: numbers, booleans, errors, texts, missing
/// arguments and array constants.
class ConstantNode : public Node {
public:
    ConstantNode(NodeKind kind, CellValue value) : Node(kind), value_(std::move(value)) {}
    const CellValue& value() const { return value_; }
    NodePtr clone() const override { return std::make_unique<ConstantNode>(kind_, value_); }

private:
    CellValue value_;
};

/// Nodes with children: calls, operators, unions, intersections, ranges.
class CompoundNode : public Node {
public:
    explicit CompoundNode(NodeKind kind) : Node(kind) {}
    NodeList children_;

protected:
    void clone_children_into(CompoundNode& copy) const;
};

inline const NodeList& Node::children() const {
    return compound_ ? static_cast<const CompoundNode*>(this)->children_ : no_children();
}

/// Area reference (a stored range) or, with children, the range operator.
class AreaNode : public CompoundNode {
public:
    AreaNode(RangeRef range, uint8_t flags_a, uint8_t flags_b)
        : CompoundNode(NodeKind::Area), range_(range) {
        small_a_ = flags_a;
        small_b_ = flags_b;
    }
    const RangeRef& range() const { return range_; }
    /// Absolute flags of the corners (bits 0/1 last corner row/column,
    /// bits 2/3 first corner row/column), as stored.
    uint8_t flags_a() const { return small_a_; }
    uint8_t flags_b() const { return small_b_; }
    bool is_range_operator() const { return !children_.empty(); }
    NodePtr clone() const override;

private:
    RangeRef range_;
};

class CallNode : public CompoundNode {
public:
    CallNode(TextString name, uint32_t flag_word);
    const TextString& name() const { return name_; }
    uint32_t flag_word() const { return flag_word_; }
    /// The host is to call the function by number rather than by name.
    bool is_builtin() const { return (flag_word_ & 1) != 0; }
    int number() const { return number_; }
    NativeFunction native() const { return native_; }
    const FunctionDescriptor* descriptor() const { return descriptor_; }
    bool is_bound() const { return bound_; }
    /// Binds the call through the function directory in force (no-op when
    /// none is installed yet).
    void bind();
    NodePtr clone() const override;

private:
    TextString name_;
    uint32_t flag_word_;
    int number_ = -1;
    NativeFunction native_ = nullptr;
    const FunctionDescriptor* descriptor_ = nullptr;
    bool bound_ = false;
};

class OperatorNode : public CompoundNode {
public:
    OperatorNode(NodeKind kind, int32_t op) : CompoundNode(kind), op_(op) {}
    int32_t op() const { return op_; }
    ArithmeticOp arithmetic_op() const { return static_cast<ArithmeticOp>(op_); }
    ComparisonOp comparison_op() const { return static_cast<ComparisonOp>(op_); }
    NodePtr clone() const override;

private:
    int32_t op_;
};

/// Union (",") and intersection (" ") of references.
class ReferenceOperatorNode : public CompoundNode {
public:
    explicit ReferenceOperatorNode(NodeKind kind) : CompoundNode(kind) {}
    NodePtr clone() const override;
};

/// Forwarding nodes: a placeholder for the current cell's argument
/// expression, a template, a shared expression or a defined name.
class IndexNode : public Node {
public:
    IndexNode(NodeKind kind, uint32_t index) : Node(kind), index_(index) {}
    uint32_t index() const { return index_; }
    NodePtr clone() const override { return std::make_unique<IndexNode>(kind_, index_); }

private:
    uint32_t index_;
};

/// Reference to a defined name; the target (the name's formula root) is
/// resolved after all names are read.
class NameRefNode : public Node {
public:
    explicit NameRefNode(uint32_t index) : Node(NodeKind::NameRef), index_(index) {}
    uint32_t index() const { return index_; }
    const Node* target() const { return target_; }
    void set_target(const Node* target) { target_ = target; }
    NodePtr clone() const override;

private:
    uint32_t index_;
    const Node* target_ = nullptr;
};

class CellRefNode : public Node {
public:
    /// `address` is kept only while no cell is given: a cell's address
    /// never changes, so a resolved reference holds the cell alone.
    CellRefNode(Cell* cell, CellAddress address, uint8_t flags) : Node(NodeKind::CellRef) {
        small_a_ = flags & 0x0F;
        if (cell != nullptr) {
            small_b_ = 1;
            target_.cell = cell;
        } else {
            target_.address = address;
        }
    }
    Cell* cell() const { return small_b_ != 0 ? target_.cell : nullptr; }
    /// The address referred to (the cell's own address once resolved).
    CellAddress address() const;
    /// Bit 0 row absolute, bit 1 column absolute.
    uint8_t flags() const { return small_a_; }
    NodePtr clone() const override {
        return std::make_unique<CellRefNode>(cell(), address(), flags());
    }

private:
    union Target {
        Cell* cell;
        CellAddress address;
    } target_{};
};

class DdeNode : public Node {
public:
    DdeNode(uint32_t link, uint32_t item, TextString extra)
        : Node(NodeKind::Dde), link_(link), item_(item), extra_(std::move(extra)) {}
    uint32_t link() const { return link_; }
    uint32_t item() const { return item_; }
    const TextString& extra() const { return extra_; }
    NodePtr clone() const override { return std::make_unique<DdeNode>(link_, item_, extra_); }

private:
    uint32_t link_;
    uint32_t item_;
    TextString extra_;
};

class ExternalRefNode : public Node {
public:
    ExternalRefNode(uint16_t link, TextString text)
        : Node(NodeKind::ExternalRef), link_(link), text_(std::move(text)) {}
    uint16_t link() const { return link_; }
    const TextString& text() const { return text_; }
    NodePtr clone() const override { return std::make_unique<ExternalRefNode>(link_, text_); }

private:
    uint16_t link_;
    TextString text_;
};

// ---- construction helpers (used by the stream reader, the compiler and tests) ----

NodePtr make_number(double value);
NodePtr make_missing();
NodePtr make_boolean(bool value);
NodePtr make_error(ErrorCode code);
/// Error constant from a stored code; an unknown code gives an empty constant.
NodePtr make_error_code(int64_t code);
NodePtr make_text(TextView text);
/// Array constant; elements row by row (numbers, texts, booleans, errors).
NodePtr make_array(const ValueArray& elements);
NodePtr make_area(RangeRef range, uint8_t flags_a = 0, uint8_t flags_b = 0);
NodePtr make_range_operator(NodePtr left, NodePtr right);
NodePtr make_call(TextView name, std::vector<NodePtr> args, bool builtin = true);
NodePtr make_argument(uint32_t index);
NodePtr make_union(std::vector<NodePtr> parts);
NodePtr make_intersection(std::vector<NodePtr> parts);
NodePtr make_arithmetic(ArithmeticOp op, NodePtr a, NodePtr b = nullptr);
NodePtr make_comparison(ComparisonOp op, NodePtr a, NodePtr b);
NodePtr make_template_ref(uint32_t index);
NodePtr make_shared_ref(uint32_t index);
NodePtr make_name_ref(uint32_t index);
NodePtr make_cell_ref(Cell* cell, CellAddress address, uint8_t flags = 0);
NodePtr make_dde(uint32_t link, uint32_t item);
NodePtr make_external_ref(uint16_t link, TextView text);

/// Depth-first walk. The visitor receives the path (root first, the current
/// node last) and answers whether to descend into the current node.
template <typename Visitor>
void walk(const Node& node, std::vector<const Node*>& path, Visitor&& visitor) {
    path.push_back(&node);
    if (visitor(path)) {
        for (const NodePtr& child : node.children()) {
            walk(*child, path, visitor);
        }
    }
    path.pop_back();
}

/// Number of nodes and depth of a tree (for limits and diagnostics).
struct TreeShape {
    size_t nodes = 0;
    size_t depth = 0;
};
TreeShape tree_shape(const Node& root);

}  // namespace vornix
