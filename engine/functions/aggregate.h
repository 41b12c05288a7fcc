#pragma once
/// \file
/// Aggregating functions (sums, counts, products): native implementations named in the catalog table.

#include "engine/functions/native_function.h"

namespace vornix::functions {

VORNIX_NATIVE(fn_sum);

}  // namespace vornix::functions
