#pragma once
/// \file
/// The arithmetic and comparison operators of formulas, evaluated once on
/// single values (element-wise evaluation over arrays repeats them).

#include "engine/formula/evaluator.h"

namespace vornix {

/// x ^ y as the host computes it: 0^0 is #NUM!, 0 to a negative power is
/// #DIV/0!, and any result that is not a finite number is #NUM!.
void compute_power(double x, double y, CellValue& out);

/// One application of an arithmetic operator (b is null for the unary
/// operators); the result is written into out.
void arithmetic_once(Evaluator& evaluator, ArithmeticOp op, const CellValue* a, const CellValue* b,
                     CellValue& out);

/// One application of a comparison operator; the result is written into out.
void comparison_once(Evaluator& evaluator, ComparisonOp op, const CellValue* a, const CellValue* b,
                     CellValue& out);

/// Evaluates an operator node on its prepared operands, element-wise when an
/// operand is an array (or a range inside an array formula).
const CellValue* evaluate_operator(Evaluator& evaluator, const OperatorNode& node, ArgList args,
                                   CellValue& slot);

}  // namespace vornix
