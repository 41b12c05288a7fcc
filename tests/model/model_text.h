/*
 * Builds one string for a whole model by printing each part in a fixed sequence: sheets,
 * annotations, pooled values, external and DDE links, range labels, names, index blocks, counts,
 * cells, data tables, shared expressions and templates. Addresses, ranges and values are printed
 * by small helpers that the later functions reuse. tree_text walks a formula tree recursively, and
 * sorted_cells fixes the order in which cells are printed. Lists kept per cell, such as precedents
 * and dependents, are sorted as text before printing, so the order in which links were made does
 * not change the output.
 */
#pragma once
/// \file
/// A canonical text form of a whole model for tests: everything the model
/// stream carries, in an order that does not depend on the order in which
/// cells happened to be created. Two models with the same text are the same
/// model as far as the stream is concerned.

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "engine/model/formula_text.h"
#include "engine/model/model_root.h"
#include "engine/model/reference_text.h"
#include "engine/values/conversions.h"

namespace vornix::testing {

inline std::string address_text(const CellAddress& a) {
    // A null address prints as a fixed word, so a missing corner or target still fills its slot on
    // the line.
    if (a.is_null()) {
        return "null";
    }
    // The sheet index, the A1 text and the high parts of the row and column words are all printed,
    // so two addresses with the same A1 text but different upper bits in those words still give
    // different text.
    return std::to_string(a.sheet) + ":" + utf8(cell_a1_text(a)) + "/" +
           std::to_string(a.row_word >> 20) + "/" + std::to_string(a.column_word >> 14);
}

inline std::string range_text(const RangeRef& r) {
    return address_text(r.first) + ".." + address_text(r.last);
}

inline std::string value_text(const CellValue& v) {
    // The numeric kind comes first, so two values whose literal text matches but whose kinds
    // differ still print differently.
    std::string out = "k" + std::to_string(static_cast<int>(v.kind())) + " ";
    switch (v.kind()) {
        case ValueKind::Reference:
            // A reference value prints as its range rather than as a literal.
            return out + range_text(v.range_value());
        case ValueKind::Array: {
            // Shape as well as the elements: value_literal hides empty rows.
            out += std::to_string(v.columns()) + "x" + std::to_string(v.rows()) + " [";
            // Elements are printed recursively, each followed by ";", so nested arrays keep their
            // structure and an empty array prints as "[]".
            for (const CellValue& e : v.array_value()->elements()) {
                out += value_text(e) + ";";
            }
            return out + "]";
        }
        default:
            return out + utf8(value_literal(v));
    }
}

/// The structure of a tree: kind, the fields of the kind, then the children.
inline std::string tree_text(const Node* node) {
    // A null node prints as "-", so a missing child keeps its place in the list of children.
    if (node == nullptr) {
        return "-";
    }
    // The output is the kind number, then the kind's own fields in parentheses, then the children
    // in brackets. The brackets appear only when the node has children, so a leaf ends at ")".
    std::string out = std::to_string(static_cast<int>(node->kind())) + "(";
    switch (node->kind()) {
        case NodeKind::Area: {
            const auto& area = node->as<AreaNode>();
            out += range_text(area.range()) + " " + std::to_string(area.flags_a()) + " " +
                   std::to_string(area.flags_b());
            break;
        }
        case NodeKind::Number:
        case NodeKind::Missing:
        case NodeKind::Array:
        case NodeKind::Error:
        case NodeKind::Boolean:
        case NodeKind::Text:
            out += value_text(node->as<ConstantNode>().value());
            break;
        case NodeKind::Call: {
            const auto& call = node->as<CallNode>();
            out += utf8(call.name()) + " " + std::to_string(call.flag_word());
            break;
        }
        case NodeKind::Argument:
        case NodeKind::TemplateRef:
        case NodeKind::SharedRef:
            out += std::to_string(node->as<IndexNode>().index());
            break;
        case NodeKind::NameRef: {
            const auto& ref = node->as<NameRefNode>();
            // Only whether a target is bound is printed, not the target itself, so two models
            // whose bound targets are separate objects can still compare equal.
            out += std::to_string(ref.index()) + (ref.target() != nullptr ? " bound" : " unbound");
            break;
        }
        case NodeKind::Arithmetic:
        case NodeKind::Comparison:
            out += std::to_string(node->as<OperatorNode>().op());
            break;
        case NodeKind::Dde: {
            const auto& dde = node->as<DdeNode>();
            out += std::to_string(dde.link()) + " " + std::to_string(dde.item()) + " " +
                   utf8(dde.extra());
            break;
        }
        case NodeKind::ExternalRef: {
            const auto& ext = node->as<ExternalRefNode>();
            out += std::to_string(ext.link()) + " " + utf8(ext.text());
            break;
        }
        case NodeKind::CellRef: {
            const auto& ref = node->as<CellRefNode>();
            // A cell reference prints the address of the cell it points at. A reference with no
            // cell prints "no cell" and is followed by its flags.
            out += (ref.cell() != nullptr ? address_text(ref.cell()->address) : "no cell") + " " +
                   std::to_string(ref.flags());
            break;
        }
        // These kinds carry no fields of their own, so only the kind number and the children tell
        // them apart.
        case NodeKind::Union:
        case NodeKind::Intersection:
            break;
    }
    out += ")";
    // Each child is followed by a comma, including the last one. A node with one null child prints
    // as "k()[-,]".
    if (!node->children().empty()) {
        out += "[";
        for (const NodePtr& child : node->children()) {
            out += tree_text(child.get()) + ",";
        }
        out += "]";
    }
    return out;
}

inline std::vector<const Cell*> sorted_cells(const Workbook& wb) {
    std::vector<const Cell*> cells;
    wb.for_each_cell([&](const Cell& cell) { cells.push_back(&cell); });
    // The sort key is sheet, then column, then row, so cells come out column by column. A cell in
    // the first column at any row comes before any cell in the second column of the same sheet.
    std::sort(cells.begin(), cells.end(), [](const Cell* a, const Cell* b) {
        return std::make_tuple(a->address.lookup_sheet(), a->address.column(), a->address.row()) <
               std::make_tuple(b->address.lookup_sheet(), b->address.column(), b->address.row());
    });
    return cells;
}

inline std::string model_text(const ModelRoot& root) {
    const Workbook& wb = root.workbook;
    // The header word comes first, so a model that differs only in its header still gives
    // different text.
    std::string out = "header word " + std::to_string(root.header_word) + "\n";
    for (const auto& [index, sheet] : root.sheets) {
        out += "sheet " + std::to_string(index) + " " + utf8(sheet.name) + " " +
               utf8(sheet.quoted_name) + " " + utf8(sheet.code_name) + " " +
               address_text(sheet.first_corner) + " " + address_text(sheet.last_corner) + " " +
               std::to_string(sheet.flag) + "\n";
    }
    for (const auto& [id, group] : root.annotations.groups) {
        for (const auto& [name, a] : group.by_name) {
            out += "annotation " + std::to_string(id) + " " + std::to_string(a.group) + " " +
                   std::to_string(a.carried_value1) + " " + std::to_string(a.carried_value2) + " " +
                   address_text(a.address) + " " + utf8(a.control_name) + "|" +
                   utf8(a.carried_text) + "|" + utf8(a.macro_name) + "|" + utf8(a.group_text) +
                   "\n";
        }
        // This second map is printed after the names in the group, as key -> value pairs.
        for (const auto& [d, a] : group.by_group_text) {
            out += "annotation group text " + utf8(d) + " -> " + utf8(a) + "\n";
        }
    }
    for (const CellValue& v : root.value_pool) {
        out += "pool " + value_text(v) + "\n";
    }
    for (const ExternalLink& link : root.external_links) {
        out += "external " + utf8(link.full_path) + " dir " + utf8(link.directory) + " file " +
               utf8(link.file_name) + "\n";
    }
    for (const DdeLink& link : root.dde_links) {
        out += "dde " + utf8(link.service) + "|" + utf8(link.topic) + "\n";
        for (const DdeItem& item : link.items) {
            out += "  item " + utf8(item.item);
            for (const CellAddress& a : item.cells) {
                out += " " + address_text(a);
            }
            out += "\n";
        }
    }
    for (const auto& [text, label] : root.range_labels) {
        out += "label " + utf8(text) + " " + range_text(label.range) + "\n";
    }
    // Name formulas are rendered with a context that has no current cell. A name with no tree
    // prints "-" for the tree and nothing after "=".
    const FormulaTextContext named{root, nullptr, true};
    for (const NameEntry& entry : root.names.entries()) {
        out += "name " + utf8(entry.name) + " id " + std::to_string(entry.id) + " " +
               tree_text(entry.root.get()) + " = " +
               (entry.root ? utf8(formula_text(*entry.root, named)) : "") + "\n";
    }
    // Each block is printed as sheet, column and a row span, in the order the index visits them.
    wb.index.for_each_block([&](uint16_t sheet, uint16_t column, uint32_t first, uint32_t last) {
        out += "block " + std::to_string(sheet) + " " + std::to_string(column) + " " +
               std::to_string(first) + ".." + std::to_string(last) + "\n";
    });
    // The counts are printed on their own, so a cell missing from the formula or volatile set
    // shows up even if the cell lines agree.
    out += "cells " + std::to_string(wb.cell_count()) + " formula cells " +
           std::to_string(wb.formula_cells.size()) + " volatile " +
           std::to_string(wb.volatile_cells.size()) + "\n";
    for (const Cell* cell : sorted_cells(wb)) {
        out += "cell " + address_text(cell->address) + " flags " +
               std::to_string(cell->flags & (kStoredCellFlags | kInFormulaSet | kInVolatileSet)) +
               " deferred " + std::to_string(cell->deferred_formula()) + " formula " +
               std::to_string(cell->formula_index()) + " " + value_text(cell->value);
        const RangeRef range = cell->array_range();
        // Array ranges that cover a single cell or are not valid are left out; only multi-cell
        // ranges are printed.
        if (range.is_valid() && !range.is_single_cell()) {
            out += " array " + range_text(range);
        }
        if (const HyperlinkInfo* link = cell->hyperlink()) {
            out += " link " + std::to_string(link->kind) + " " + utf8(link->stored);
        }
        if (const FormulaBinding* binding = cell->binding()) {
            for (const NodePtr& argument : binding->arguments) {
                out += " arg " + tree_text(argument.get());
            }
        }
        std::vector<std::string> precedents;
        for (const Cell* p : cell->precedents()) {
            precedents.push_back(address_text(p->address));
        }
        // Precedents are sorted as strings rather than by position. The order is only meant to be
        // fixed, not to follow sheet order.
        std::sort(precedents.begin(), precedents.end());
        for (const std::string& p : precedents) {
            out += " <- " + p;
        }
        std::vector<std::string> dependents;
        for (const Cell* d : cell->dependents) {
            dependents.push_back(address_text(d->address));
        }
        std::sort(dependents.begin(), dependents.end());
        for (const std::string& d : dependents) {
            out += " -> " + d;
        }
        // Only a cell whose formula index yields a template root gets an "=" part. That formula is
        // rendered in a context bound to the cell itself.
        if (const Node* tree = wb.template_root(cell->formula_index())) {
            const FormulaTextContext context{root, cell, true};
            out += " =" + utf8(formula_text(*tree, context));
        }
        out += "\n";
    }
    for (const RangeRef& table : wb.data_table_ranges) {
        out += "data table " + range_text(table) + "\n";
    }
    for (const NodePtr& tree : wb.shared_expressions) {
        out += "shared " + tree_text(tree.get()) + "\n";
    }
    for (const FormulaTemplate& formula : wb.templates) {
        out += "template " + std::to_string(formula.index) + " " + tree_text(formula.root.get()) +
               " bytes";
        // Template bytes are printed as space-separated decimal numbers, so any change in the
        // encoded formula changes the text.
        for (const uint8_t b : formula.bytes) {
            out += " " + std::to_string(b);
        }
        out += "\n";
    }
    return out;
}

}  // namespace vornix::testing
