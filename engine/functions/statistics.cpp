// Statistical functions built on the shared folding of values.

#include "engine/functions/statistics.h"

#include "engine/functions/aggregate.h"
#include "engine/functions/arguments.h"

namespace vornix::functions {
namespace {

/// Values written as arguments: numbers, booleans and texts that read as
/// numbers count; other text is #VALUE!; errors and error texts decide.
constexpr ValueRules kDirect{ValueRules::Text::Number, true, true, true};
/// Cells of references and array elements: numbers only, errors decide.
constexpr AggregateRules kNumberRules{kDirect, kNumbersOnly, kNumbersOnly};
/// The A variants also count the booleans (1, 0) and texts (0) of cells.
constexpr AggregateRules kAllValueRules{
    kDirect, {ValueRules::Text::Zero, true, true, false}, kNumbersOnly};

}  // namespace

void fn_average(EvaluationContext& context, ArgList args, CellValue& result) {
    if (!context.workbook().subtotal_mode && error_precheck(context, args, result)) {
        return;
    }
    fold_arguments(context, args, AggregateOp::Average, kNumberRules, result);
}

void fn_max(EvaluationContext& context, ArgList args, CellValue& result) {
    fold_arguments(context, args, AggregateOp::Max, kNumberRules, result);
}

void fn_min(EvaluationContext& context, ArgList args, CellValue& result) {
    fold_arguments(context, args, AggregateOp::Min, kNumberRules, result);
}

void fn_maxa(EvaluationContext& context, ArgList args, CellValue& result) {
    fold_arguments(context, args, AggregateOp::Max, kAllValueRules, result);
}

void fn_mina(EvaluationContext& context, ArgList args, CellValue& result) {
    fold_arguments(context, args, AggregateOp::Min, kAllValueRules, result);
}

}  // namespace vornix::functions
