#pragma once
/// \file
/// Date and time functions: native implementations named in the catalog table.

#include "engine/functions/native_function.h"

namespace vornix::functions {

VORNIX_NATIVE(fn_now);
VORNIX_NATIVE(fn_today);

}  // namespace vornix::functions
