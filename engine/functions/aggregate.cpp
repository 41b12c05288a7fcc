// Aggregating functions over values, references and arrays, and the folding
// of values they share with the statistics, conditional aggregates and
// database functions.

#include "engine/functions/aggregate.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/formula/call_dispatch.h"
#include "engine/functions/arguments.h"
#include "engine/functions/statistics.h"
#include "engine/model/model_root.h"
#include "engine/values/conversions.h"

namespace vornix::functions {

// ---------------------------------------------------------------------------
// Aggregate

bool Aggregate::add_other(const CellValue& value, const ValueRules& rules) {
    if (decided()) {
        return false;
    }
    switch (value.kind()) {
        case ValueKind::Empty:
        case ValueKind::Reference:
        case ValueKind::ReferenceList:
        case ValueKind::Array:
            return true;
        default:
            break;
    }
    if (op_ == AggregateOp::CountA) {
        ++count_;
        return true;
    }
    switch (value.kind()) {
        case ValueKind::Integer:
        case ValueKind::Number:
            add_number(value.number_value());
            return true;
        case ValueKind::Boolean:
            if (rules.booleans) {
                add_number(value.boolean_value() ? 1.0 : 0.0);
            }
            return true;
        case ValueKind::Error:
            if (rules.errors) {
                outcome_ = value;
                return false;
            }
            return true;
        default:
            break;
    }
    // Text.
    switch (rules.text) {
        case ValueRules::Text::Skip:
            return true;
        case ValueRules::Text::Zero:
            add_number(0);
            return true;
        case ValueRules::Text::Number:
        case ValueRules::Text::Optional:
            if (const auto n = text_as_number(value.text_value())) {
                add_number(*n);
            } else if (rules.text == ValueRules::Text::Number) {
                outcome_.set_error(ErrorCode::Value);
                return false;
            }
            return true;
    }
    return true;
}

void Aggregate::finish(CellValue& result) const {
    if (decided()) {
        result = outcome_;
        return;
    }
    switch (op_) {
        case AggregateOp::Sum:
            set_number_result(result, sum_);
            return;
        case AggregateOp::Product:
            set_number_result(result, count_ == 0 ? 0.0 : product_);
            return;
        case AggregateOp::Count:
        case AggregateOp::CountA:
            result.set_numeric(static_cast<double>(count_));
            return;
        case AggregateOp::Average:
            if (count_ == 0) {
                result.set_error(ErrorCode::Div0);
                return;
            }
            set_number_result(result, sum_ / static_cast<double>(count_));
            return;
        case AggregateOp::Min:
            set_number_result(result, min_);
            return;
        case AggregateOp::Max:
            set_number_result(result, max_);
            return;
    }
}

// ---------------------------------------------------------------------------
// Walking arguments

namespace {

/// Whether subtotal mode leaves a cell out.
bool left_out_of_subtotal(const Workbook& workbook, const Cell& cell) {
    if (cell.has(kSubtotalFormula)) {
        return true;
    }
    if (workbook.subtotal_rows == SubtotalRows::AllCounted) {
        return false;
    }
    const RowShown shown =
        workbook.owner().host().row_visibility(cell.address.lookup_sheet(), cell.address.row());
    return shown == RowShown::HiddenByFilter ||
           (shown == RowShown::HiddenByHand && workbook.subtotal_rows == SubtotalRows::ShownOnly);
}

}  // namespace

bool skipped_in_subtotal(const EvaluationContext& context, const Cell& cell) {
    const Workbook& workbook = context.workbook();
    return workbook.subtotal_mode && left_out_of_subtotal(workbook, cell);
}

bool aggregate_range(EvaluationContext& context, const RangeRef& range, const ValueRules& rules,
                     Aggregate& aggregate) {
    if (!range.is_valid()) {
        aggregate.decide(CellValue::error(ErrorCode::Ref));
        return false;
    }
    Workbook& workbook = context.workbook();
    const bool subtotal = workbook.subtotal_mode;
    bool go = !aggregate.decided();
    workbook.index.for_each_in(range, [&](Cell* cell) {
        if (!go || (subtotal && left_out_of_subtotal(workbook, *cell))) {
            return;
        }
        go = aggregate.add(workbook.cell_value(*cell).scalar(), rules);
    });
    return go;
}

void aggregate_arguments(EvaluationContext& context, ArgList args, const AggregateRules& rules,
                         Aggregate& aggregate) {
    for (const CellValue* argument : args) {
        const CellValue& v = *argument;
        switch (v.kind()) {
            case ValueKind::Reference:
                aggregate_range(context, normalize_range(v.range_value()), rules.cells, aggregate);
                break;
            case ValueKind::ReferenceList:
                for (const CellValue& area : v.array_value()->elements()) {
                    if (!area.is_reference() ||
                        !aggregate_range(context, normalize_range(area.range_value()), rules.cells,
                                         aggregate)) {
                        break;
                    }
                }
                break;
            case ValueKind::Array:
                for (const CellValue& element : v.array_value()->elements()) {
                    if (!aggregate.add(element, rules.elements)) {
                        break;
                    }
                }
                break;
            default:
                aggregate.add(v, rules.direct);
                break;
        }
        if (aggregate.decided()) {
            return;
        }
    }
}

void fold_arguments(EvaluationContext& context, ArgList args, AggregateOp op,
                    const AggregateRules& rules, CellValue& result) {
    Aggregate aggregate(op);
    aggregate_arguments(context, args, rules, aggregate);
    aggregate.finish(result);
}

// ---------------------------------------------------------------------------
// Native functions

namespace {

/// Direct values of SUM and PRODUCT: numbers, booleans and texts that read as
/// numbers; other text is #VALUE!, errors decide.
constexpr ValueRules kDirectNumbers{ValueRules::Text::Number, true, true};
constexpr AggregateRules kSumRules{kDirectNumbers, kNumbersOnly, kNumbersOnly};

/// COUNT counts what reads as a number when written directly and only the
/// numbers of cells and arrays; errors are not counted and decide nothing.
constexpr ValueRules kCountNumbers{ValueRules::Text::Skip, false, false};
constexpr AggregateRules kCountRules{
    {ValueRules::Text::Optional, true, false}, kCountNumbers, kCountNumbers};

bool is_blank(const CellValue& value) {
    return value.is_empty() || (value.is_text() && value.text_length() == 0);
}

/// Blank positions of a range: all positions less the stored non-blank cells.
double count_blank_positions(Workbook& workbook, const RangeRef& range) {
    uint64_t filled = 0;
    workbook.index.for_each_in(range, [&](Cell* cell) {
        if (!is_blank(workbook.cell_value(*cell).scalar())) {
            ++filled;
        }
    });
    const uint64_t positions = static_cast<uint64_t>(range.rows()) * range.columns();
    return static_cast<double>(positions - filled);
}

}  // namespace

void fn_sum(EvaluationContext& context, ArgList args, CellValue& result) {
    if (!context.workbook().subtotal_mode && error_precheck(context, args, result)) {
        return;
    }
    // Text and booleans inside arrays are ignored, as arrays built by
    // IF(condition, values, "") rely on.
    fold_arguments(context, args, AggregateOp::Sum, kSumRules, result);
}

void fn_product(EvaluationContext& context, ArgList args, CellValue& result) {
    fold_arguments(context, args, AggregateOp::Product, kSumRules, result);
}

void fn_count(EvaluationContext& context, ArgList args, CellValue& result) {
    fold_arguments(context, args, AggregateOp::Count, kCountRules, result);
}

void fn_counta(EvaluationContext& context, ArgList args, CellValue& result) {
    fold_arguments(context, args, AggregateOp::CountA, kCountRules, result);
}

void fn_countblank(EvaluationContext& context, ArgList args, CellValue& result) {
    if (args.empty()) {
        result.set_error(ErrorCode::Value);
        return;
    }
    const CellValue& v = *args[0];
    switch (v.kind()) {
        case ValueKind::Reference: {
            const RangeRef range = normalize_range(v.range_value());
            if (!range.is_valid()) {
                result.set_error(ErrorCode::Ref);
                return;
            }
            result.set_numeric(count_blank_positions(context.workbook(), range));
            return;
        }
        case ValueKind::ReferenceList: {
            double blanks = 0;
            for (const CellValue& area : v.array_value()->elements()) {
                const RangeRef range = normalize_range(area.range_value());
                if (!area.is_reference() || !range.is_valid()) {
                    result.set_error(ErrorCode::Ref);
                    return;
                }
                blanks += count_blank_positions(context.workbook(), range);
            }
            result.set_numeric(blanks);
            return;
        }
        case ValueKind::Array: {
            double blanks = 0;
            for (const CellValue& element : v.array_value()->elements()) {
                blanks += is_blank(element) ? 1 : 0;
            }
            result.set_numeric(blanks);
            return;
        }
        case ValueKind::Error:
            result = v;
            return;
        default:
            result.set_numeric(is_blank(v) ? 1 : 0);
            return;
    }
}

void fn_sumproduct(EvaluationContext& context, ArgList args, CellValue& result) {
    if (args.empty()) {
        result.set_error(ErrorCode::Value);
        return;
    }
    // An argument that is an error (a reference to no cells among them)
    // wins over every other complaint, the leftmost first.
    for (const CellValue* v : args) {
        if (propagate_error(*v, result)) {
            return;
        }
        if (v->is_reference() && !normalize_range(v->range_value()).is_valid()) {
            result.set_error(ErrorCode::Ref);
            return;
        }
    }
    // Each argument as a grid: arrays as they are, references read into
    // arrays, other values as one element.
    std::vector<CellValue> read(args.size());
    std::vector<const CellValue*> grids(args.size());
    for (size_t i = 0; i < args.size(); ++i) {
        const CellValue& v = *args[i];
        grids[i] = &v;
        if (v.is_reference()) {
            context.evaluator().range_to_array(normalize_range(v.range_value()), read[i]);
            if (!read[i].is_array()) {
                result = read[i];  // too large to read
                return;
            }
            grids[i] = &read[i];
        } else if (v.is_reference_list()) {
            result.set_error(ErrorCode::Value);
            return;
        }
    }
    auto columns_of = [](const CellValue& g) { return g.is_array() ? g.columns() : 1u; };
    auto rows_of = [](const CellValue& g) { return g.is_array() ? g.rows() : 1u; };
    const uint32_t columns = columns_of(*grids[0]);
    const uint32_t rows = rows_of(*grids[0]);
    // Arrays of different shapes have no corresponding elements: #VALUE!,
    // whatever errors they hold.
    for (const CellValue* g : grids) {
        if (columns_of(*g) != columns || rows_of(*g) != rows) {
            result.set_error(ErrorCode::Value);
            return;
        }
    }
    // The product of each position's elements, as the * operator makes it
    // (the leftmost error among them wins), then their sum, whose first error
    // in row order wins.
    double total = 0;
    for (uint32_t r = 0; r < rows; ++r) {
        for (uint32_t c = 0; c < columns; ++c) {
            double product = 1;
            for (const CellValue* g : grids) {
                const CellValue* e = g->is_array() ? g->array_value()->at(c, r) : g;
                if (e != nullptr && e->is_numeric()) {
                    product *= e->number_value();
                } else if (e != nullptr && e->is_error()) {
                    result = *e;
                    return;
                } else {
                    product = 0;  // blanks, booleans and texts count as 0
                }
            }
            total += product;
        }
    }
    set_number_result(result, total);
}

void fn_subtotal(EvaluationContext& context, ArgList args, CellValue& result) {
    if (args.empty()) {
        result.set_error(ErrorCode::Value);
        return;
    }
    const auto code = index_number(context, *args[0], result);
    if (!code) {
        return;
    }
    const double n = std::trunc(*code);
    if (!((n >= 1 && n <= 11) || (n >= 101 && n <= 111))) {
        result.set_error(ErrorCode::Value);
        return;
    }
    HostInterface& host = context.root().host();
    if (n > 100 && host.is_real_host()) {
        // The host program's own answer, which knows the rows hidden by hand
        // even where the host interface does not tell them.
        call_host_function(context, args, result);
        return;
    }
    static constexpr NativeFunction kByCode[] = {fn_average, fn_count,   fn_counta, fn_max,
                                                 fn_min,     fn_product, fn_stdev,  fn_stdevp,
                                                 fn_sum,     fn_var,     fn_varp};
    const auto code_index = static_cast<size_t>(std::fmod(n, 100) - 1);
    SubtotalScope scope(context.workbook(),
                        n > 100 ? SubtotalRows::ShownOnly : SubtotalRows::FilterShown);
    kByCode[code_index](context, args.subspan(1), result);
}

void fn_aggregate(EvaluationContext& context, ArgList args, CellValue& result) {
    if (args.empty()) {
        result.set_error(ErrorCode::Value);
        return;
    }
    if (propagate_error(*args[0], result)) {
        return;
    }
    call_host_function(context, args, result);
}

}  // namespace vornix::functions
