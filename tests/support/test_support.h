#pragma once
/// \file
/// Small helpers shared by the test programs.

#include <string>

#include "engine/values/text.h"

namespace vornix::testing {

/// Path of the conformance workbooks beside the repository; empty when absent.
std::string conformance_dir();

}  // namespace vornix::testing
