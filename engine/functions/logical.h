#pragma once
/// \file
/// Logical functions: native implementations named in the catalog table.

#include "engine/functions/native_function.h"

namespace vornix::functions {

VORNIX_NATIVE(fn_if);

}  // namespace vornix::functions
