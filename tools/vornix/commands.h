#pragma once
/// \file
/// The subcommands of the vornix command line. Each takes the arguments
/// after its name and answers the process exit status; compile, calc and
/// check write to the given streams.

#include <iosfwd>
#include <string>
#include <vector>

namespace vornix::cli {

using Arguments = std::vector<std::string>;

/// Runs a whole command line without the program name (args[0] is the
/// command). Installs the function catalog first.
int run_command(const Arguments& args, std::ostream& out, std::ostream& err);

/// vornix dump MODEL: prints a model stream as text.
int run_dump(const Arguments& args);

/// vornix compile BOOK.xlsx -o MODEL [--compressed]: writes the model
/// stream of a workbook (as compressed blocks with --compressed). Exit 0,
/// or 2 when the workbook cannot be read or the model not written.
int run_compile(const Arguments& args, std::ostream& out, std::ostream& err);

/// vornix calc BOOK.xlsx|MODEL [--set SHEET!A1=VALUE ...] [--print RANGE ...]
/// [--json]: calculates, applies the edits as a host would (then
/// recalculates) and prints "SHEET!A1<TAB>VALUE" per cell. Exit 0, or 2 on
/// bad arguments or an input that cannot be read.
int run_calc(const Arguments& args, std::ostream& out, std::ostream& err);

/// vornix check BOOK.xlsx ... [--json]: compares every formula cell with
/// the value the file caches. Exit 0 when nothing mismatches, 1 when some
/// cell mismatches, 2 when an input could not be read.
int run_check(const Arguments& args, std::ostream& out, std::ostream& err);

/// Reads a whole file; false with a message when it cannot be read.
bool read_file(const std::string& path, std::vector<unsigned char>& bytes, std::string& error);

}  // namespace vornix::cli
