#include "engine/model/node_records.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "engine/model/workbook.h"

namespace vornix {
namespace {

constexpr size_t kMaxRecordLength = kMaxNodeRecordLength;
// Code units of text that a Text record (8-byte prefix) can carry.
constexpr size_t kMaxTextUnits = (kMaxRecordLength - 8) / 2;
// DDE and external-reference records are read through a 1024-byte buffer.
constexpr size_t kMaxLinkRecordLength = 1024;

template <typename T>
void put(std::vector<uint8_t>& out, T value) {
    uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.insert(out.end(), bytes, bytes + sizeof(T));
}

template <typename T>
T get(const uint8_t* p) {
    T value;
    std::memcpy(&value, p, sizeof(T));
    return value;
}

void put_address(std::vector<uint8_t>& out, const CellAddress& a) {
    put<uint32_t>(out, a.row_word);
    put<uint16_t>(out, a.column_word);
    put<uint16_t>(out, a.sheet);
}

CellAddress get_address(const uint8_t* p) {
    CellAddress a;
    a.row_word = get<uint32_t>(p);
    a.column_word = get<uint16_t>(p + 4);
    a.sheet = get<uint16_t>(p + 6);
    return a;
}

void put_text(std::vector<uint8_t>& out, TextView text, size_t max_units) {
    const size_t n = std::min(text.size(), max_units);
    for (size_t i = 0; i < n; ++i) {
        put<uint16_t>(out, text[i]);
    }
}

TextString get_text(const uint8_t* p, size_t bytes) {
    TextString text(bytes / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<char16_t>(get<uint16_t>(p + 2 * i));
    }
    return text;
}

/// Starts a record: writes the prefix with a placeholder length.
size_t begin_record(std::vector<uint8_t>& out, NodeKind kind, int32_t parent) {
    const size_t start = out.size();
    put<uint16_t>(out, 0);
    put<uint16_t>(out, static_cast<uint16_t>(kind));
    put<int32_t>(out, parent);
    return start;
}

void end_record(std::vector<uint8_t>& out, size_t start) {
    // A longer record cannot be expressed: its length would wrap and the
    // stream would no longer load.
    if (out.size() - start > kMaxRecordLength) {
        throw std::length_error("a formula node record longer than 32767 bytes");
    }
    const auto length = static_cast<uint16_t>(out.size() - start);
    std::memcpy(out.data() + start, &length, sizeof length);
}

void put_zeros(std::vector<uint8_t>& out, size_t n) {
    out.insert(out.end(), n, 0);
}

/// The node type an element of an array constant is written as.
NodeKind element_kind(const CellValue& v) {
    switch (v.kind()) {
        case ValueKind::Integer:
        case ValueKind::Number:
            return NodeKind::Number;
        case ValueKind::Boolean:
            return NodeKind::Boolean;
        case ValueKind::Error:
            return NodeKind::Error;
        default:
            return NodeKind::Text;
    }
}

/// One element of an array constant as its own record.
void append_array_element(const CellValue& v, std::vector<uint8_t>& out) {
    const NodeKind kind = element_kind(v);
    const size_t start = begin_record(out, kind, -1);
    switch (kind) {
        case NodeKind::Number:
            put<double>(out, v.number_value());
            break;
        case NodeKind::Boolean:
            out.push_back(v.boolean_value() ? 1 : 0);
            put_zeros(out, 3);
            break;
        case NodeKind::Error:
            put<int32_t>(out, static_cast<int32_t>(v.error_value()));
            break;
        default:
            put_text(out, v.text_value(), kMaxTextUnits);
            break;
    }
    end_record(out, start);
}

size_t array_element_record_length(const CellValue& v) {
    const NodeKind kind = element_kind(v);
    const size_t fixed = node_record_fixed_size(static_cast<uint16_t>(kind));
    return kind == NodeKind::Text ? fixed + 2 * std::min(v.text_value().size(), kMaxTextUnits)
                                  : fixed;
}

void append_one(const Node& node, int32_t parent, std::vector<uint8_t>& out) {
    const size_t start = begin_record(out, node.kind(), parent);
    switch (node.kind()) {
        case NodeKind::Area: {
            const auto& area = node.as<AreaNode>();
            put_address(out, area.range().first);
            put_address(out, area.range().last);
            out.push_back(area.flags_a());
            out.push_back(area.flags_b());
            put_zeros(out, 6);
            break;
        }
        case NodeKind::Number: {
            put<double>(out, node.as<ConstantNode>().value().number_value());
            break;
        }
        case NodeKind::Missing:
        case NodeKind::Union:
        case NodeKind::Intersection:
            break;
        case NodeKind::Call: {
            const auto& call = node.as<CallNode>();
            put<uint32_t>(out, call.flag_word());
            put_text(out, call.name(), (kMaxRecordLength - 12) / 2);
            break;
        }
        case NodeKind::Argument:
        case NodeKind::TemplateRef:
        case NodeKind::SharedRef:
            put<uint32_t>(out, node.as<IndexNode>().index());
            break;
        case NodeKind::NameRef:
            put<uint32_t>(out, node.as<NameRefNode>().index());
            break;
        case NodeKind::Array: {
            const CellValue& value = node.as<ConstantNode>().value();
            const ValueArray* array = value.array_value();
            const uint32_t columns = array != nullptr ? array->columns() : 0;
            put<uint32_t>(out, columns);
            if (array != nullptr) {
                for (const CellValue& element : array->elements()) {
                    append_array_element(element, out);
                }
            }
            break;
        }
        case NodeKind::Error: {
            const CellValue& value = node.as<ConstantNode>().value();
            put<int32_t>(out, value.is_error() ? static_cast<int32_t>(value.error_value()) : 0);
            break;
        }
        case NodeKind::Arithmetic:
        case NodeKind::Comparison:
            out.push_back(static_cast<uint8_t>(node.as<OperatorNode>().op()));
            put_zeros(out, 3);
            break;
        case NodeKind::Boolean:
            out.push_back(node.as<ConstantNode>().value().boolean_value() ? 1 : 0);
            put_zeros(out, 3);
            break;
        case NodeKind::Dde: {
            const auto& dde = node.as<DdeNode>();
            put<uint32_t>(out, dde.link());
            put<uint32_t>(out, dde.item());
            put_text(out, dde.extra(), (kMaxLinkRecordLength - 16) / 2);
            break;
        }
        case NodeKind::Text:
            put_text(out, node.as<ConstantNode>().value().text_value(), kMaxTextUnits);
            break;
        case NodeKind::ExternalRef: {
            const auto& ext = node.as<ExternalRefNode>();
            put<uint16_t>(out, ext.link());
            put_text(out, ext.text(), (kMaxLinkRecordLength - 10) / 2);
            break;
        }
        case NodeKind::CellRef: {
            const auto& ref = node.as<CellRefNode>();
            put_address(out, ref.cell() != nullptr ? ref.cell()->address : ref.address());
            out.push_back(ref.flags());
            put_zeros(out, 7);
            break;
        }
    }
    end_record(out, start);
}

}  // namespace

size_t array_constant_record_length(const ValueArray& elements) {
    size_t length = node_record_fixed_size(static_cast<uint16_t>(NodeKind::Array));
    for (const CellValue& element : elements.elements()) {
        length += array_element_record_length(element);
    }
    return length;
}

void append_tree_records(const Node& root, int32_t parent, int32_t& next_index,
                         std::vector<uint8_t>& out) {
    // Explicit stack: trees from outside may be deep.
    struct Pending {
        const Node* node;
        int32_t parent;
    };
    std::vector<Pending> stack{{&root, parent}};
    while (!stack.empty()) {
        const Pending p = stack.back();
        stack.pop_back();
        const int32_t index = next_index++;
        append_one(*p.node, p.parent, out);
        const auto& children = p.node->children();
        for (size_t i = children.size(); i-- > 0;) {
            stack.push_back({children[i].get(), index});
        }
    }
}

size_t node_record_fixed_size(uint16_t type) {
    switch (static_cast<NodeKind>(type)) {
        case NodeKind::Area:
            return 32;
        case NodeKind::Number:
            return 16;
        case NodeKind::Missing:
        case NodeKind::Union:
        case NodeKind::Intersection:
        case NodeKind::Text:
            return 8;
        case NodeKind::Call:
        case NodeKind::Argument:
        case NodeKind::Array:
        case NodeKind::Error:
        case NodeKind::Arithmetic:
        case NodeKind::Boolean:
        case NodeKind::TemplateRef:
        case NodeKind::SharedRef:
        case NodeKind::NameRef:
        case NodeKind::Comparison:
            return 12;
        case NodeKind::Dde:
            return 16;
        case NodeKind::ExternalRef:
            return 10;
        case NodeKind::CellRef:
            return 24;
    }
    return 0;
}

namespace {

bool read_array_elements(const uint8_t* p, size_t length, uint32_t columns, ValueArray& array,
                         std::string& error) {
    std::vector<CellValue> elements;
    size_t at = 0;
    while (at < length) {
        if (length - at < 8) {
            error = "array constant element cut short";
            return false;
        }
        const uint16_t element_length = get<uint16_t>(p + at);
        const uint16_t type = get<uint16_t>(p + at + 2);
        const size_t fixed = node_record_fixed_size(type);
        if (element_length > kMaxRecordLength || element_length > length - at || fixed == 0 ||
            element_length < fixed) {
            error = "array constant element has a bad length";
            return false;
        }
        const uint8_t* body = p + at + 8;
        CellValue v;
        switch (static_cast<NodeKind>(type)) {
            case NodeKind::Number: {
                const double d = get<double>(body);
                v.set_number(std::isfinite(d) ? d : 0.0);
                break;
            }
            case NodeKind::Error:
                v.set_error_code(get<int32_t>(body));
                break;
            case NodeKind::Boolean:
                v.set_boolean(body[0] != 0);
                break;
            case NodeKind::Text:
                v.set_text(get_text(body, element_length - 8u));
                break;
            default:
                error = "array constant element of an unexpected type";
                return false;
        }
        elements.push_back(std::move(v));
        at += element_length;
        if (elements.size() > ValueArray::kMaxElements) {
            error = "array constant too large";
            return false;
        }
    }
    if (columns == 0 || elements.empty() || elements.size() % columns != 0) {
        error = "array constant does not fill whole rows";
        return false;
    }
    array = ValueArray(columns, static_cast<uint32_t>(elements.size() / columns));
    array.elements() = std::move(elements);
    return true;
}

}  // namespace

NodePtr parse_node_record(const uint8_t* record, size_t length, const NodeReadContext& context,
                          std::string& error) {
    error.clear();
    const uint16_t type = get<uint16_t>(record + 2);
    const uint8_t* body = record + 8;
    const size_t body_length = length - 8;
    switch (static_cast<NodeKind>(type)) {
        case NodeKind::Area:
            return make_area(RangeRef{get_address(body), get_address(body + 8)}, body[16],
                             body[17]);
        case NodeKind::Number: {
            const double d = get<double>(body);
            return make_number(std::isfinite(d) ? d : 0.0);
        }
        case NodeKind::Missing:
            return make_missing();
        case NodeKind::Call:
            return std::make_unique<CallNode>(get_text(body + 4, body_length - 4),
                                              get<uint32_t>(body));
        case NodeKind::Argument:
            return make_argument(get<uint32_t>(body));
        case NodeKind::Union:
            return make_union({});
        case NodeKind::Array: {
            ValueArray array;
            if (!read_array_elements(body + 4, body_length - 4, get<uint32_t>(body), array,
                                     error)) {
                return nullptr;
            }
            return make_array(array);
        }
        case NodeKind::Error:
            return make_error_code(get<int32_t>(body));
        case NodeKind::Arithmetic: {
            const uint8_t op = body[0];
            if (op < 1 || op > 8) {
                error = "unknown arithmetic operator";
                return nullptr;
            }
            return std::make_unique<OperatorNode>(NodeKind::Arithmetic, op);
        }
        case NodeKind::Boolean:
            return make_boolean(body[0] != 0);
        case NodeKind::Intersection:
            return make_intersection({});
        case NodeKind::Dde:
            if (length > kMaxLinkRecordLength) {
                error = "DDE reference record longer than 1024 bytes";
                return nullptr;
            }
            return std::make_unique<DdeNode>(get<uint32_t>(body), get<uint32_t>(body + 4),
                                             get_text(body + 8, body_length - 8));
        case NodeKind::TemplateRef:
            return make_template_ref(get<uint32_t>(body));
        case NodeKind::Text:
            return make_text(get_text(body, body_length));
        case NodeKind::SharedRef:
            return make_shared_ref(get<uint32_t>(body));
        case NodeKind::NameRef:
            return make_name_ref(get<uint32_t>(body));
        case NodeKind::Comparison: {
            const uint8_t op = body[0];
            if (op < 1 || op > 6) {
                error = "unknown comparison operator";
                return nullptr;
            }
            return std::make_unique<OperatorNode>(NodeKind::Comparison, op);
        }
        case NodeKind::ExternalRef: {
            if (length > kMaxLinkRecordLength) {
                error = "external reference record longer than 1024 bytes";
                return nullptr;
            }
            uint16_t link = get<uint16_t>(body);
            if (context.external_link_map != nullptr) {
                const auto& map = *context.external_link_map;
                link = link < map.size() && map[link] >= 0 ? static_cast<uint16_t>(map[link])
                                                           : uint16_t{0xFFFF};
            }
            return make_external_ref(link, get_text(body + 2, body_length - 2));
        }
        case NodeKind::CellRef: {
            const CellAddress address = get_address(body);
            Cell* cell = nullptr;
            if (!address.is_null() && context.workbook != nullptr) {
                cell = &context.workbook->get_or_create_cell(address);
            }
            return make_cell_ref(cell, address, body[8]);
        }
    }
    return nullptr;  // unknown type: no node
}

}  // namespace vornix
