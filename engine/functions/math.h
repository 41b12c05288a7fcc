#pragma once
/// \file
/// Elementary math, rounding and combinatorics: native implementations named in the catalog table.

#include "engine/functions/native_function.h"

namespace vornix::functions {

VORNIX_NATIVE(fn_abs);
VORNIX_NATIVE(fn_power);

}  // namespace vornix::functions
