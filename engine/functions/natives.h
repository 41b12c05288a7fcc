#pragma once
/// \file
/// The native implementations named in the catalog table, by family. Each
/// takes the evaluated arguments and writes its result; none throws for bad
/// data.

#include "engine/formula/evaluator.h"

namespace vornix::functions {

#define VORNIX_NATIVE(name) void name(EvaluationContext& context, ArgList args, CellValue& result)

// Math (math.cpp)
VORNIX_NATIVE(fn_abs);
VORNIX_NATIVE(fn_power);

// Aggregation (aggregate.cpp)
VORNIX_NATIVE(fn_sum);

// Logical (logical.cpp)
VORNIX_NATIVE(fn_if);

// Information (information.cpp)
VORNIX_NATIVE(fn_type);

// Lookup and reference (lookup.cpp)
VORNIX_NATIVE(fn_transpose);

#undef VORNIX_NATIVE

}  // namespace vornix::functions
