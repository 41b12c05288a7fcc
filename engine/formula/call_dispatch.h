#pragma once
/// \file
/// Evaluating a function call on its prepared arguments: the native
/// implementation called directly or element by element over arrays, the
/// reference-array path of OFFSET, and the routes to the host for functions
/// the engine does not compute itself.

#include "engine/formula/evaluator.h"

namespace vornix {

const CellValue* evaluate_call(Evaluator& evaluator, const CallNode& call, EvaluationMode mode,
                               ArgList args, CellValue& slot);

/// The host routes. Each clears the root's host-call-free flag first. With
/// no host able to answer, the result is #NAME? (the function is not
/// available), never the function's name as text.
void call_host_builtin(Evaluator& evaluator, const CallNode& call, ArgList args, CellValue& result);
void call_host_user_function(Evaluator& evaluator, const CallNode& call, ArgList args,
                             CellValue& result);

}  // namespace vornix
