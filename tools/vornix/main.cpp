// vornix: the project's command line. Runs the engine on models and
// workbooks without a host program.

#include <unistd.h>

#include <iostream>

#include "tools/vornix/commands.h"
#include "tools/vornix/files.h"
#include "tools/vornix/huge_pages.h"

int main(int argc, char** argv) {
    vornix::cli::restart_with_huge_pages(argv);
    // Standard output goes through a buffer that keeps the system's reason
    // of a failed write (a full disk, a closed pipe), so that no command
    // reports success when its output was lost.
    vornix::cli::DescriptorBuffer buffer(STDOUT_FILENO);
    std::ostream out(&buffer);
    const vornix::cli::Arguments args(argv + 1, argv + argc);
    int status = vornix::cli::run_command(args, out, std::cerr);
    out.flush();
    if (!buffer.flush_all()) {
        std::cerr << "vornix: cannot write standard output: "
                  << vornix::cli::system_reason(buffer.failure()) << "\n";
        status = vornix::cli::kExitBadInput;
    }
    return status;
}
