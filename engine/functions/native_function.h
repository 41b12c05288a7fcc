#pragma once
/// \file
/// The signature every native implementation has: it reads the evaluated
/// arguments and writes its result; bad data gives an error value, never an
/// exception.

#include "engine/formula/evaluator.h"

#define VORNIX_NATIVE(name) void name(EvaluationContext& context, ArgList args, CellValue& result)
