#pragma once
/// \file
/// The subcommands of the vornix command line.

#include <string>
#include <vector>

namespace vornix::cli {

using Arguments = std::vector<std::string>;

/// vornix dump MODEL: prints a model stream as text.
int run_dump(const Arguments& args);

/// Reads a whole file; false with a message when it cannot be read.
bool read_file(const std::string& path, std::vector<unsigned char>& bytes, std::string& error);

}  // namespace vornix::cli
