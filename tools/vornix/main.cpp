// vornix: the project's command line. Runs the engine on models and
// workbooks without a host program.

#include <iostream>

#include "tools/vornix/commands.h"

int main(int argc, char** argv) {
    const vornix::cli::Arguments args(argv + 1, argv + argc);
    const int status = vornix::cli::run_command(args, std::cout, std::cerr);
    std::cout.flush();
    return status;
}
