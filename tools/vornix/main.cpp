// vornix: the project's command line. Runs the engine on models and
// workbooks without a host program.

#include <cstdio>
#include <cstring>
#include <exception>

#include "tools/vornix/commands.h"

namespace {

void usage() {
    std::fprintf(stderr,
                 "usage: vornix COMMAND ...\n"
                 "commands:\n"
                 "  dump MODEL      print a model stream (raw or compressed blocks) as text\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        usage();
        return 2;
    }
    const std::string command = argv[1];
    vornix::cli::Arguments args(argv + 2, argv + argc);
    try {
        if (command == "dump") {
            return vornix::cli::run_dump(args);
        }
        if (command == "--help" || command == "-h" || command == "help") {
            usage();
            return 0;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vornix: %s\n", e.what());
        return 2;
    }
    std::fprintf(stderr, "vornix: unknown command '%s'\n", command.c_str());
    usage();
    return 2;
}
