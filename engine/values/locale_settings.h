#pragma once
/// \file
/// Process-wide number and date conventions of the user's locale. English/US
/// defaults until the platform layer fills them from the real user locale.

#include <array>

#include "engine/values/text.h"

namespace vornix {

struct LocaleSettings {
    TextString language_name = u"English";
    int currency_position = 0;  // 0/2 symbol before the amount, 1/3 after it
    TextString currency_symbol = u"$";
    TextString decimal_separator = u".";
    TextString monetary_decimal_separator = u".";
    std::array<int, 3> grouping = {3, -1, -1};
    TextString thousands_separator = u",";
    TextString list_separator = u",";
    int date_order = 0;  // 0 month-day-year, 1 day-month-year, 2 year-month-day
    TextString date_separator = u"/";
    std::array<TextString, 13> month_names = {
        u"January", u"February",  u"March",   u"April",    u"May",      u"June", u"July",
        u"August",  u"September", u"October", u"November", u"December", u""};
    std::array<TextString, 13> month_abbreviations = {u"Jan", u"Feb", u"Mar", u"Apr", u"May",
                                                      u"Jun", u"Jul", u"Aug", u"Sep", u"Oct",
                                                      u"Nov", u"Dec", u""};

    static LocaleSettings english_us() { return LocaleSettings{}; }
};

/// The settings in force.
const LocaleSettings& locale_settings();
/// Replaces the settings in force (start-up and tests only).
void set_locale_settings(const LocaleSettings& settings);

}  // namespace vornix
