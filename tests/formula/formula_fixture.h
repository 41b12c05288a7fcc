#pragma once
/// \file
/// A workbook with two sheets, the function catalog, a recording host and
/// shorthands for building formula trees in tests.

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "engine/formula/evaluator.h"
#include "engine/functions/catalog.h"
#include "engine/values/conversions.h"
#include "tests/support/model_builder.h"
#include "tests/support/recording_host.h"

namespace vornix::testing {

inline CellValue num_v(double v) {
    return CellValue::numeric(v);
}
inline CellValue text_v(TextView t) {
    return CellValue::text(t);
}
inline CellValue error_v(ErrorCode e) {
    return CellValue::error(e);
}
inline CellValue bool_v(bool b) {
    return CellValue::boolean(b);
}

/// One formula and what its cell shows; a relative tolerance for results
/// whose last digits depend on the order of floating-point steps.
struct Row {
    const char* label;
    NodePtr tree;
    CellValue expected;
    double tolerance = 0;
};

inline ::testing::AssertionResult same_value(const CellValue& actual, const CellValue& expected);

class FormulaTest : public ::testing::Test {
public:
    FormulaTest() {
        install_function_catalog();
        b.add_sheet(u"Sheet1");
        b.add_sheet(u"Sheet2");
        b.root().set_host(&host);
    }

    ModelRoot& root() { return b.root(); }
    Workbook& wb() { return b.workbook(); }
    Evaluator& evaluator() { return Evaluator::of(wb()); }

    static NodePtr num(double v) { return make_number(v); }
    static NodePtr str(TextView t) { return make_text(t); }
    static NodePtr boolean(bool v) { return make_boolean(v); }
    static NodePtr err(ErrorCode e) { return make_error(e); }
    static NodePtr missing() { return make_missing(); }
    NodePtr ref(TextView a1) { return b.cell_ref(a1); }
    NodePtr area(TextView a1) { return b.area(a1); }
    static NodePtr op(ArithmeticOp o, NodePtr x, NodePtr y = nullptr) {
        return make_arithmetic(o, std::move(x), std::move(y));
    }
    static NodePtr cmp(ComparisonOp o, NodePtr x, NodePtr y) {
        return make_comparison(o, std::move(x), std::move(y));
    }
    template <typename... Args>
    static NodePtr call(TextView name, Args&&... args) {
        std::vector<NodePtr> list;
        (list.push_back(std::forward<Args>(args)), ...);
        return make_call(name, std::move(list));
    }
    static NodePtr array(uint32_t columns, std::vector<CellValue> values) {
        ValueArray a(columns, static_cast<uint32_t>(values.size() / columns));
        a.elements() = std::move(values);
        return make_array(a);
    }

    /// Evaluates a tree outside any cell (the raw result, arrays kept).
    CellValue eval(NodePtr tree) {
        const int32_t index = b.add_template(std::move(tree));
        const CellValue* result = evaluator().evaluate_formula(nullptr, *wb().template_root(index));
        return result != nullptr ? *result : CellValue();
    }

    /// Puts the tree as the formula of a cell and computes it.
    CellValue eval_at(TextView cell, NodePtr tree) {
        Cell& c = b.set_formula_tree(cell, std::move(tree));
        CellValue result;
        evaluator().compute_cell_formula(c, result);
        return result;
    }
    /// The same as an array formula over `range` anchored at its first cell.
    CellValue eval_array(TextView range, NodePtr tree) {
        const RangeRef r = b.range(range);
        Cell& c =
            b.set_formula_tree(range.substr(0, range.find(u':')), std::move(tree), kArrayFormula);
        c.set_array_range(r);
        CellValue result;
        evaluator().compute_cell_formula(c, result);
        return result;
    }

    /// Runs rows as the formulas of fresh cells in column Z.
    template <size_t N>
    void check(Row (&rows)[N]) {
        for (size_t i = 0; i < N; ++i) {
            const TextString cell = u"Z" + integer_text(static_cast<int64_t>(i) + 1);
            const CellValue actual = eval_at(cell, std::move(rows[i].tree));
            const Row& row = rows[i];
            if (row.tolerance > 0 && actual.is_numeric()) {
                const double want = row.expected.number_value();
                EXPECT_NEAR(actual.number_value(), want, std::fabs(want) * row.tolerance)
                    << row.label;
                continue;
            }
            EXPECT_TRUE(same_value(actual, row.expected)) << row.label;
        }
    }

    ModelBuilder b;
    RecordingHost host;
};

/// Readable comparison of values in assertions.
inline std::string show(const CellValue& v) {
    std::string kind;
    switch (v.kind()) {
        case ValueKind::Empty:
            kind = "Empty";
            break;
        case ValueKind::Integer:
            kind = "Integer";
            break;
        case ValueKind::Number:
            kind = "Number";
            break;
        case ValueKind::ShortText:
        case ValueKind::Text:
            kind = "Text";
            break;
        case ValueKind::Boolean:
            kind = "Boolean";
            break;
        case ValueKind::Reference:
            kind = "Reference";
            break;
        case ValueKind::ReferenceList:
            kind = "ReferenceList";
            break;
        case ValueKind::Array:
            kind = "Array";
            break;
        case ValueKind::Error:
            kind = "Error";
            break;
    }
    std::string text;
    if (v.is_numeric()) {
        text = std::to_string(v.number_value());
    } else if (v.is_text() || v.is_error()) {
        text = utf8(v.text_value());
    } else if (v.is_boolean()) {
        text = v.boolean_value() ? "TRUE" : "FALSE";
    } else if (v.is_array()) {
        text = std::to_string(v.columns()) + "x" + std::to_string(v.rows());
    }
    return kind + "(" + text + ")";
}

inline ::testing::AssertionResult same_value(const CellValue& actual, const CellValue& expected) {
    if (actual.kind() == expected.kind() && compare(actual, expected, true) == 0) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "got " << show(actual) << ", want " << show(expected);
}

}  // namespace vornix::testing
