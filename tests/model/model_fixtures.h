#pragma once
/// \file
/// Models for stream tests: one that uses every part of the format, and
/// small helpers to load bytes and compare models through their text.

#include <memory>
#include <string>
#include <vector>

#include "engine/model/compressed_block.h"
#include "engine/model/model_stream.h"
#include "tests/model/model_text.h"
#include "tests/support/model_builder.h"
#include "tests/values/values_test_util.h"

namespace vornix {

inline void PrintTo(const LoadResult& r, std::ostream* os) {
    *os << load_status_name(r.status) << " at " << r.offset << ": " << r.message;
}

}  // namespace vornix

namespace vornix::testing {

/// Name nodes get their targets while loading; a model built in code gets
/// them here so that both read alike.
inline void resolve_name_targets(ModelRoot& root) {
    auto resolve = [&](Node& node, auto& self) -> void {
        if (node.kind() == NodeKind::NameRef) {
            auto& ref = node.as<NameRefNode>();
            const NameEntry* entry = root.names.entry(ref.index());
            ref.set_target(entry != nullptr ? entry->root.get() : nullptr);
        }
        for (const NodePtr& child : node.children()) {
            self(*child, self);
        }
    };
    for (NameEntry& entry : root.names.entries()) {
        if (entry.root) {
            resolve(*entry.root, resolve);
        }
    }
    for (FormulaTemplate& formula : root.workbook.templates) {
        if (formula.root) {
            resolve(*formula.root, resolve);
        }
    }
    for (NodePtr& tree : root.workbook.shared_expressions) {
        if (tree) {
            resolve(*tree, resolve);
        }
    }
}

template <typename... Nodes>
std::vector<NodePtr> list_of(Nodes... nodes) {
    std::vector<NodePtr> out;
    (out.push_back(std::move(nodes)), ...);
    return out;
}

/// A model that uses every section, record and node kind of the format.
inline void build_rich_model(ModelBuilder& b) {
    ModelRoot& root = b.root();
    Workbook& wb = b.workbook();
    root.header_word = 0xC0FFEE;
    b.add_sheet(u"Sheet1");
    b.add_sheet(u"Q1's Data");
    Worksheet& first = root.sheets.at(0);
    first.code_name = u"wsMain";
    first.first_corner = CellAddress::make(0, 0, 0);
    first.last_corner = CellAddress::make(70000, 6, 0);
    first.flag = 1;

    // Values of every kind a cell stores.
    b.set_number(u"A1", 1.5);
    Cell& input = b.set(u"A2", CellValue::integer(42));
    input.set(kInput);
    wb.register_cell(input);
    b.set_text(u"A3", u"abc").extras_or_create().hyperlink =
        std::make_unique<HyperlinkInfo>(HyperlinkInfo::classify(u"https://example.com/"));
    b.set_text(u"A4", u"a text longer than four");
    b.set(u"A5", CellValue::boolean(true)).set(kSilent);  // run-time flag: not stored
    b.set(u"A6", CellValue::error(ErrorCode::Div0));
    b.set(u"A7", CellValue::reference(b.range(u"'Q1''s Data'!B2:C3"))).set(kGrouped);
    b.set_text(u"A8", u"\u00e9\u00e8 \u20ac \U0001F600").extras_or_create().hyperlink =
        std::make_unique<HyperlinkInfo>(HyperlinkInfo::classify(u"#'Q1''s Data'!A1"));
    b.set_number(u"A70000", -0.125);  // a second row block
    b.set_number(u"'Q1''s Data'!B2", 10).set(kTouched);
    b.set_number(u"'Q1''s Data'!C3", 20);

    // A template shared by three cells, each with its own arguments.
    const int32_t product =
        b.add_template(make_arithmetic(ArithmeticOp::Multiply, make_argument(0), make_argument(1)));
    wb.templates[static_cast<size_t>(product)].bytes = {1, 2, 3};
    for (int r = 1; r <= 3; ++r) {
        const TextString row = integer_text(r);
        std::vector<NodePtr> args;
        args.push_back(b.cell_ref(u"A" + row));
        args.push_back(
            make_arithmetic(ArithmeticOp::Add, b.cell_ref(u"'Q1''s Data'!B2", 3), make_number(r)));
        b.set_formula(u"C" + row, product, std::move(args));
    }

    // Shared expressions, used from a template.
    wb.shared_expressions.push_back(
        make_comparison(ComparisonOp::GreaterEqual, b.cell_ref(u"A1"), make_number(1)));
    wb.shared_expressions.push_back(make_text(u"shared \"quoted\""));

    // Names, one of them referring to a name defined after it.
    b.add_name(u"GrandTotal", b.cell_ref(u"C3", 3));
    b.add_name(u"Twice", make_arithmetic(ArithmeticOp::Multiply, make_name_ref(2), make_number(2)));
    b.add_name(u"Base", make_area(b.range(u"A1:A4"), 0xF));
    b.add_name(u"NoFormula", nullptr);
    root.names.entries()[0].id = 7;

    // A template with every kind of node.
    ValueArray constant(2, 2);
    constant.cell(0, 0).set_number(1.25);
    constant.cell(1, 0).set_text(u"x\"y");
    constant.cell(0, 1).set_boolean(false);
    constant.cell(1, 1).set_error(ErrorCode::NA);
    NodePtr parts[] = {
        make_area(b.range(u"A:A")),
        make_range_operator(b.cell_ref(u"A1"), b.cell_ref(u"B2")),
        make_union(list_of(b.area(u"A1:A2"), b.area(u"B1:B2"))),
        make_intersection(list_of(b.area(u"A1:C3"), b.area(u"2:2"))),
        make_array(constant),
        make_missing(),
        make_error(ErrorCode::Ref),
        make_error_code(99),
        make_boolean(true),
        make_text(u""),
        make_text(TextString(300, u'L')),
        make_shared_ref(0),
        make_template_ref(static_cast<uint32_t>(product)),
        make_name_ref(1),
        make_name_ref(42),
        make_external_ref(1, u"!Rates'!B2"),
        make_dde(0, 1),
        make_arithmetic(ArithmeticOp::Percent, make_number(50)),
        make_arithmetic(ArithmeticOp::Negate, make_argument(0)),
        make_arithmetic(ArithmeticOp::Concatenate, make_text(u"a"), make_shared_ref(1)),
        make_comparison(ComparisonOp::NotEqual, b.cell_ref(u"A70000"), make_number(-1e-300)),
    };
    std::vector<NodePtr> everything;
    for (NodePtr& part : parts) {
        everything.push_back(std::move(part));
    }
    const int32_t big = b.add_template(make_call(u"CHOOSE", std::move(everything), false));
    std::vector<NodePtr> big_args;
    big_args.push_back(make_number(3));
    b.set_formula(u"F1", big, std::move(big_args), kVolatile | kSubtotalFormula);

    // An array formula over D1:E2 anchored at D1.
    const int32_t array_formula =
        b.add_template(make_call(u"TRANSPOSE", list_of(b.area(u"A1:B2"))));
    const RangeRef range = b.range(u"D1:E2");
    for (TextView reference : {u"D1", u"E1", u"D2", u"E2"}) {
        Cell& cell = b.set_formula(reference, array_formula, {}, kArrayFormula);
        cell.set_array_range(range);
    }
    b.set(u"D1", array_of({{CellValue::integer(1), CellValue::text(u"b")},
                           {CellValue(), CellValue::number(2.5)}}));

    // A deferred formula (bound only once input edits are on).
    b.set_number(u"G9", 5).set_deferred_formula(product);
    b.set(u"G10", CellValue()).set(kDynamicDependencies | kAlwaysReport | kDataTableCell);

    // The tables of the root.
    root.value_pool.push_back(CellValue::integer(1));
    root.value_pool.push_back(CellValue::text(u"pooled text"));
    root.value_pool.push_back(
        array_of({{CellValue::boolean(true), CellValue::error(ErrorCode::Num)}}));
    ExternalLink book;
    book.directory = u"C:\\data";
    book.file_name = u"book.xlsx";
    book.full_path = u"C:\\data\\book.xlsx";
    root.external_links.push_back(book);
    ExternalLink rates;
    rates.directory = u"D:\\shared\\";
    rates.file_name = u"rates.xlsx";
    rates.full_path = u"D:\\shared\\rates.xlsx";
    root.external_links.push_back(rates);
    DdeLink dde;
    dde.service = u"Excel";
    dde.topic = u"[Other.xlsx]Sheet1";
    dde.items.push_back(DdeItem{u"R1C1", false, {CellAddress::make(0, 0, 0)}});
    dde.items.push_back(
        DdeItem{u"R2C2", false, {CellAddress::make(1, 1, 0), CellAddress::make(2, 1, 0)}});
    root.dde_links.push_back(dde);
    CellAnnotation button;
    button.group = 1;
    button.carried_value1 = 3;
    button.carried_value2 = 0xFFFF;
    button.address = CellAddress::make(4, 4, 1);
    button.control_name = u"Button 1";
    button.carried_text = u"b text";
    button.macro_name = u"Macro1";
    button.group_text = u"GroupA";
    root.annotations.groups[1].by_name.emplace(button.control_name, button);
    root.annotations.groups[1].by_group_text.emplace(button.group_text, button.control_name);
    CellAnnotation plain;
    plain.group = 1;
    plain.control_name = u"Check 2";
    root.annotations.groups[1].by_name.emplace(plain.control_name, plain);
    root.range_labels[u"Prices"].range = b.range(u"A1:B9");
    root.range_labels[u"Q"].range = b.range(u"'Q1''s Data'!B2:C3");
    wb.data_table_ranges.push_back(b.range(u"H1:J5"));
    wb.data_table_ranges.push_back(b.range(u"'Q1''s Data'!A10:B12"));

    resolve_name_targets(root);
}

inline std::unique_ptr<ModelRoot> rich_model() {
    auto root = std::make_unique<ModelRoot>();
    ModelBuilder b(*root);
    build_rich_model(b);
    return root;
}

/// Loads bytes into a fresh root.
struct Loaded {
    std::unique_ptr<ModelRoot> root = std::make_unique<ModelRoot>();
    LoadResult result;
};

inline Loaded load_bytes(const std::vector<uint8_t>& bytes) {
    Loaded out;
    out.result = load_model(*out.root, std::span<const uint8_t>(bytes));
    return out;
}

inline Loaded load_chunks(const std::vector<std::vector<uint8_t>>& chunks) {
    Loaded out;
    out.result = load_model(*out.root, std::span<const std::vector<uint8_t>>(chunks));
    return out;
}

/// The bytes cut into chunks of the given sizes in turn.
inline std::vector<std::vector<uint8_t>> cut(const std::vector<uint8_t>& bytes,
                                             std::initializer_list<size_t> sizes) {
    std::vector<std::vector<uint8_t>> chunks;
    size_t at = 0;
    auto size = sizes.begin();
    while (at < bytes.size()) {
        const size_t n = std::min(*size, bytes.size() - at);
        chunks.emplace_back(bytes.begin() + static_cast<ptrdiff_t>(at),
                            bytes.begin() + static_cast<ptrdiff_t>(at + n));
        at += n;
        if (++size == sizes.end()) {
            size = sizes.begin();
        }
    }
    return chunks;
}

}  // namespace vornix::testing
