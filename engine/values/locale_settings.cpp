#include "engine/values/locale_settings.h"

namespace vornix {
namespace {
LocaleSettings& current() {
    static LocaleSettings settings;
    return settings;
}
}  // namespace

const LocaleSettings& locale_settings() {
    return current();
}
void set_locale_settings(const LocaleSettings& settings) {
    current() = settings;
}

}  // namespace vornix
