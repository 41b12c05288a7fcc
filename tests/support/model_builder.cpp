#include "tests/support/model_builder.h"

#include "engine/model/reference_text.h"

namespace vornix::testing {

ModelBuilder::ModelBuilder() : owned_(std::make_unique<ModelRoot>()), root_(owned_.get()) {}
ModelBuilder::ModelBuilder(ModelRoot& root) : root_(&root) {}

uint16_t ModelBuilder::add_sheet(TextView name) {
    const auto index = static_cast<uint16_t>(root_->sheets.size());
    Worksheet sheet;
    sheet.name = TextString(name);
    sheet.quoted_name = quote_sheet_name(name);
    sheet.code_name = TextString(name);
    root_->add_sheet(index, std::move(sheet));
    return index;
}

RangeRef ModelBuilder::range(TextView reference) const {
    const SplitReference split = split_reference_text(reference);
    uint16_t sheet = 0;
    if (!split.sheet.empty()) {
        sheet = root_->sheet_index_of(split.sheet);
    }
    const ParsedRange parsed = parse_range_text(split.address, sheet, root_->grid);
    return RangeRef{parsed.first, parsed.last};
}

CellAddress ModelBuilder::address(TextView reference) const {
    return range(reference).first;
}

Cell& ModelBuilder::set(TextView reference, const CellValue& value) {
    Cell& cell = root_->workbook.get_or_create_cell(address(reference));
    cell.value = value;
    return cell;
}

NodePtr ModelBuilder::cell_ref(TextView reference, uint8_t flags) {
    const CellAddress a = address(reference);
    return make_cell_ref(&root_->workbook.get_or_create_cell(a), a, flags);
}

NodePtr ModelBuilder::area(TextView reference) {
    return make_area(range(reference));
}

int32_t ModelBuilder::add_template(NodePtr tree) {
    FormulaTemplate formula;
    formula.index = static_cast<int32_t>(root_->workbook.templates.size());
    formula.root = std::move(tree);
    root_->workbook.templates.push_back(std::move(formula));
    return root_->workbook.templates.back().index;
}

Cell& ModelBuilder::set_formula(TextView reference, int32_t template_index,
                                std::vector<NodePtr> arguments, uint32_t flags) {
    Workbook& wb = root_->workbook;
    Cell& cell = wb.get_or_create_cell(address(reference));
    cell.flags |= flags;
    wb.bind_formula(cell, template_index);
    FormulaBinding& binding = cell.binding_or_create();
    for (NodePtr& argument : arguments) {
        std::vector<const Node*> path;
        walk(*argument, path, [&](const std::vector<const Node*>& p) {
            if (p.back()->kind() == NodeKind::CellRef) {
                if (Cell* precedent = p.back()->as<CellRefNode>().cell()) {
                    wb.add_dependency(cell, *precedent);
                }
            }
            return true;
        });
        binding.arguments.push_back(std::move(argument));
    }
    wb.register_cell(cell);
    return cell;
}

Cell& ModelBuilder::set_formula_tree(TextView reference, NodePtr tree, uint32_t flags) {
    return set_formula(reference, add_template(std::move(tree)), {}, flags);
}

size_t ModelBuilder::add_name(TextView name, NodePtr formula) {
    NameEntry entry;
    entry.name = TextString(name);
    entry.root = std::move(formula);
    return root_->names.add(std::move(entry));
}

void build_example_model(ModelBuilder& b) {
    b.add_sheet(u"Prices");
    b.set_text(u"A1", u"Item");
    b.set_text(u"B1", u"Quantity");
    b.set_text(u"C1", u"Unit price");
    b.set_text(u"D1", u"Total");
    const char16_t* items[] = {u"Apples", u"Pears", u"Plums"};
    const double quantities[] = {12, 7, 30};
    const double prices[] = {0.45, 0.6, 0.25};
    // One template shared by the three rows: quantity * price, with the two
    // cells as each row's own arguments.
    const int32_t product =
        b.add_template(make_arithmetic(ArithmeticOp::Multiply, make_argument(0), make_argument(1)));
    for (int r = 0; r < 3; ++r) {
        const TextString row = integer_text(r + 2);
        b.set_text(TextString(u"A") + row, items[r]);
        for (Cell* input : {&b.set_number(TextString(u"B") + row, quantities[r]),
                            &b.set_number(TextString(u"C") + row, prices[r])}) {
            input->set(kInput);
            b.workbook().register_cell(*input);
        }
        std::vector<NodePtr> args;
        args.push_back(b.cell_ref(TextString(u"B") + row));
        args.push_back(b.cell_ref(TextString(u"C") + row));
        b.set_formula(TextString(u"D") + row, product, std::move(args));
    }
    b.set_text(u"A5", u"Sum");
    std::vector<NodePtr> sum_args;
    sum_args.push_back(b.area(u"D2:D4"));
    b.set_formula_tree(u"D5", make_call(u"SUM", std::move(sum_args)));
    b.add_name(u"GrandTotal", b.cell_ref(u"D5"));
}

}  // namespace vornix::testing
