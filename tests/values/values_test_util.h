#pragma once
/// \file
/// Helpers for tests of values: readable printing of values and guards that
/// install locale settings or literal names for one test and restore them.

#include <ostream>

#include "engine/values/cell_value.h"
#include "engine/values/conversions.h"
#include "engine/values/error_code.h"
#include "engine/values/locale_settings.h"

namespace vornix {

/// GoogleTest prints values by kind and text instead of raw bytes.
inline void PrintTo(const CellValue& value, std::ostream* os) {
    *os << "kind " << static_cast<int>(value.kind()) << " \"" << utf8(to_text(value)) << '"';
}

namespace testing {

class LocaleGuard {
public:
    explicit LocaleGuard(const LocaleSettings& settings) : saved_(locale_settings()) {
        set_locale_settings(settings);
    }
    ~LocaleGuard() { set_locale_settings(saved_); }
    LocaleGuard(const LocaleGuard&) = delete;
    LocaleGuard& operator=(const LocaleGuard&) = delete;

private:
    LocaleSettings saved_;
};

class LiteralNamesGuard {
public:
    explicit LiteralNamesGuard(const LiteralNames& names) : saved_(literal_names()) {
        apply_literal_names(names);
    }
    ~LiteralNamesGuard() { set_literal_names(saved_); }
    LiteralNamesGuard(const LiteralNamesGuard&) = delete;
    LiteralNamesGuard& operator=(const LiteralNamesGuard&) = delete;

private:
    LiteralNames saved_;
};

/// Settings of a locale that writes 1.234,5 and puts its currency after the
/// amount, as many European locales do.
inline LocaleSettings european_locale() {
    LocaleSettings s;
    s.language_name = u"German";
    s.currency_position = 3;
    s.currency_symbol = u"kr";
    s.decimal_separator = u",";
    s.monetary_decimal_separator = u",";
    s.thousands_separator = u".";
    s.list_separator = u";";
    return s;
}

/// An array value from rows of values.
inline CellValue array_of(std::initializer_list<std::initializer_list<CellValue>> rows) {
    const uint32_t height = static_cast<uint32_t>(rows.size());
    const uint32_t width = height == 0 ? 0 : static_cast<uint32_t>(rows.begin()->size());
    CellValue v;
    ValueArray* array = v.set_array(width, height);
    uint32_t r = 0;
    for (const auto& row : rows) {
        uint32_t c = 0;
        for (const CellValue& element : row) {
            array->cell(c++, r) = element;
        }
        ++r;
    }
    return v;
}

}  // namespace testing
}  // namespace vornix
