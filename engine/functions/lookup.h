#pragma once
/// \file
/// Lookup and reference functions: native implementations named in the catalog table.

#include "engine/functions/native_function.h"

namespace vornix::functions {

VORNIX_NATIVE(fn_transpose);

}  // namespace vornix::functions
