#include "tools/vornix/huge_pages.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace vornix::cli {

namespace {

constexpr std::string_view kHugePagesTunable = "glibc.malloc.hugetlb";

}  // namespace

std::optional<std::string> tunables_with_huge_pages(const char* current) {
    const std::string_view text = current != nullptr ? current : "";
    // Tunables are "name=value" items separated by colons.
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = std::min(text.find(':', start), text.size());
        const std::string_view item = text.substr(start, end - start);
        if (item.substr(0, item.find('=')) == kHugePagesTunable) {
            return std::nullopt;
        }
        start = end + 1;
    }
    std::string tunables(text);
    if (!tunables.empty()) {
        tunables += ':';
    }
    tunables += kHugePagesTunable;
    tunables += "=1";
    return tunables;
}

void restart_with_huge_pages(char** argv) {
#if defined(__linux__) && defined(__GLIBC__)
    const char* current = std::getenv("GLIBC_TUNABLES");
    const std::optional<std::string> tunables = tunables_with_huge_pages(current);
    if (!tunables) {
        return;
    }
    const std::string saved = current != nullptr ? current : "";
    if (setenv("GLIBC_TUNABLES", tunables->c_str(), 1) != 0) {
        return;
    }
    execv("/proc/self/exe", argv);
    // Not started again (no /proc, say): run as we are.
    if (current != nullptr) {
        setenv("GLIBC_TUNABLES", saved.c_str(), 1);
    } else {
        unsetenv("GLIBC_TUNABLES");
    }
#else
    (void)argv;
#endif
}

}  // namespace vornix::cli
