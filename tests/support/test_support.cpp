#include "tests/support/test_support.h"

#include <filesystem>

namespace vornix::testing {

std::string conformance_dir() {
#ifdef VORNIX_CONFORMANCE_DIR
    const std::filesystem::path dir(VORNIX_CONFORMANCE_DIR);
    if (std::filesystem::is_directory(dir)) {
        return dir.string();
    }
#endif
    return {};
}

}  // namespace vornix::testing
