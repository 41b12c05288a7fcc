#pragma once
/// \file
/// Start-up of the program with the allocator's heap in transparent huge
/// pages. A large workbook becomes millions of small allocations spread over
/// hundreds of megabytes; in 4 KiB pages every first touch is a page fault
/// and the allocator's walks miss the TLB. With huge pages a million-formula
/// workbook takes about a third less CPU time and a 100 000-formula one half.
/// glibc reads its tunables only when a program starts, so the program
/// starts itself once more with the tunable set.

#include <optional>
#include <string>

namespace vornix::cli {

/// The tunables text to start with: `current` (the GLIBC_TUNABLES value, or
/// null) with the heap's huge pages asked for; none when `current` already
/// says how the heap is to use huge pages (a choice of the user's, and the
/// mark of a program already started again).
std::optional<std::string> tunables_with_huge_pages(const char* current);

/// Starts this program again with the heap in huge pages when the system's
/// C library can do it and nothing says otherwise; returns when it does not
/// (the program then runs as it is, with its environment unchanged).
void restart_with_huge_pages(char** argv);

}  // namespace vornix::cli
