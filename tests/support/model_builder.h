#pragma once
/// \file
/// Builds models in code, as the workbook compiler would, for tests, the
/// benchmarks and the example model: sheets, values, formula templates with
/// per-cell argument expressions, names.

#include <vector>

#include "engine/model/model_root.h"
#include "engine/model/model_stream.h"

namespace vornix::testing {

class ModelBuilder {
public:
    ModelBuilder();
    explicit ModelBuilder(ModelRoot& root);

    ModelRoot& root() { return *root_; }
    Workbook& workbook() { return root_->workbook; }

    /// Adds a sheet under the next free index and answers the index.
    uint16_t add_sheet(TextView name);
    /// Address of "A1" (first sheet) or "Sheet2!B3".
    CellAddress address(TextView reference) const;
    RangeRef range(TextView reference) const;

    Cell& set(TextView reference, const CellValue& value);
    Cell& set_number(TextView reference, double value) {
        return set(reference, CellValue::numeric(value));
    }
    Cell& set_text(TextView reference, TextView text) {
        return set(reference, CellValue::text(text));
    }

    NodePtr cell_ref(TextView reference, uint8_t flags = 0);
    NodePtr area(TextView reference);

    /// Adds a formula template and answers its index.
    int32_t add_template(NodePtr root);
    /// Binds a formula cell: template, argument expressions, flags; the cells
    /// its argument expressions refer to become its precedents.
    Cell& set_formula(TextView reference, int32_t template_index,
                      std::vector<NodePtr> arguments = {}, uint32_t flags = 0);
    /// A formula of its own: the tree becomes a template of its own.
    Cell& set_formula_tree(TextView reference, NodePtr tree, uint32_t flags = 0);

    size_t add_name(TextView name, NodePtr formula);

    std::vector<uint8_t> bytes() const { return write_model_bytes(*root_); }

private:
    std::unique_ptr<ModelRoot> owned_;
    ModelRoot* root_;
};

/// The example model shipped with the README: a small price list.
void build_example_model(ModelBuilder& builder);

}  // namespace vornix::testing
