#include "engine/values/date_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/values/date_serial.h"
#include "engine/values/locale_settings.h"

namespace vornix {
namespace {

// Longer texts are not dates; reading only their beginning would take a
// prefix for the whole.
constexpr size_t kMaxTextLength = 512;
constexpr size_t kMaxDateTokens = 4;
// Nine digits keep every value and every carry well inside an int.
constexpr int kMaxTokenValue = 999'999'999;
constexpr double kSecondsLimit = 10000;

enum DateOrder { kMonthDayYear = 0, kDayMonthYear = 1, kYearMonthDay = 2 };

bool is_blank(char16_t c) {
    return c == u' ' || c == u'\t';
}

bool is_digit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// Letters are the characters that have case; that covers the scripts whose
// month names the case folding knows.
bool is_letter(char16_t c) {
    return fold_lower(c) != c || fold_upper(c) != c;
}

TextView trim(TextView text) {
    while (!text.empty() && is_blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// A whole token of decimal digits (surrounding blanks allowed).
std::optional<int> parse_integer(TextView token) {
    token = trim(token);
    if (token.empty()) {
        return std::nullopt;
    }
    int64_t value = 0;
    for (const char16_t c : token) {
        if (!is_digit(c)) {
            return std::nullopt;
        }
        value = value * 10 + (c - u'0');
        if (value > kMaxTokenValue) {
            return std::nullopt;
        }
    }
    return static_cast<int>(value);
}

// Seconds: digits with an optional decimal fraction, "." or the locale's
// decimal separator.
std::optional<double> parse_seconds(TextView part) {
    part = trim(part);
    const TextView decimal = locale_settings().decimal_separator;
    std::string ascii;
    bool seen_point = false;
    bool seen_digit = false;
    for (size_t i = 0; i < part.size(); ++i) {
        const char16_t c = part[i];
        if (is_digit(c)) {
            ascii.push_back(static_cast<char>(c));
            seen_digit = true;
            if (ascii.size() > 32) {
                return std::nullopt;
            }
            continue;
        }
        if (seen_point) {
            return std::nullopt;
        }
        if (c == u'.') {
            seen_point = true;
        } else if (!decimal.empty() && part.substr(i).starts_with(decimal)) {
            seen_point = true;
            i += decimal.size() - 1;
        } else {
            return std::nullopt;
        }
        ascii.push_back('.');
    }
    if (!seen_digit) {
        return std::nullopt;
    }
    double value = 0;
    const auto [end, error] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    if (error != std::errc() || end != ascii.data() + ascii.size()) {
        return std::nullopt;
    }
    return value;
}

enum class Marker { kNone, kAm, kPm };

Marker marker_of(TextView token) {
    if (equals_case_insensitive(token, u"AM")) {
        return Marker::kAm;
    }
    if (equals_case_insensitive(token, u"PM")) {
        return Marker::kPm;
    }
    return Marker::kNone;
}

// 12 AM is the hour after midnight's start and 12 PM noon, as clocks read.
int apply_marker(int hour, Marker marker) {
    if (marker == Marker::kAm && hour == 12) {
        return 0;
    }
    if (marker == Marker::kPm && hour != 12) {
        return hour + 12;
    }
    return hour;
}

struct TimeOfDay {
    int hour = 0;
    int minute = 0;
    double seconds = 0;
};

std::optional<TimeOfDay> parse_time(TextView token, Marker marker) {
    std::vector<TextView> parts;
    size_t start = 0;
    for (size_t i = 0; i <= token.size(); ++i) {
        if (i == token.size() || token[i] == u':') {
            if (i > start) {
                parts.push_back(token.substr(start, i - start));
            }
            start = i + 1;
        }
    }
    if (parts.empty() || (parts.size() == 1 && marker != Marker::kNone)) {
        return std::nullopt;
    }
    const auto hour = parse_integer(parts[0]);
    if (!hour) {
        return std::nullopt;
    }
    TimeOfDay time;
    time.hour = apply_marker(*hour, marker);
    if (parts.size() > 1) {
        const auto minute = parse_integer(parts[1]);
        if (!minute) {
            return std::nullopt;
        }
        time.minute = *minute;
    }
    if (parts.size() > 2) {
        const auto seconds = parse_seconds(parts[2]);
        if (!seconds || *seconds >= kSecondsLimit) {
            return std::nullopt;
        }
        time.seconds = *seconds;
    }
    if (time.seconds >= 60) {
        const double whole_minutes = std::floor(time.seconds / 60);
        time.minute += static_cast<int>(whole_minutes);
        time.seconds -= whole_minutes * 60;
    }
    if (time.minute >= 60) {
        time.hour += time.minute / 60;
        time.minute %= 60;
    }
    return time;
}

// "Feb", "feb" or "Febr": the first abbreviation equal to the token, else the
// first full name the token begins (three characters at least). 0 when none.
int month_of_name(TextView token) {
    const LocaleSettings& locale = locale_settings();
    for (size_t i = 0; i < locale.month_abbreviations.size(); ++i) {
        const TextView abbreviation = locale.month_abbreviations[i];
        if (!abbreviation.empty() && equals_case_insensitive(token, abbreviation)) {
            return static_cast<int>(i) + 1;
        }
    }
    if (token.size() < 3) {
        return 0;
    }
    for (size_t i = 0; i < locale.month_names.size(); ++i) {
        const TextView name = locale.month_names[i];
        if (token.size() <= name.size() &&
            compare_folded(token, name.substr(0, token.size())) == 0) {
            return static_cast<int>(i) + 1;
        }
    }
    return 0;
}

struct DateToken {
    int value = 0;
    size_t length = 0;  // characters of the number as typed; 0 for a month name
};

int windowed_year(int year) {
    if (year < 30) {
        return 2000 + year;
    }
    if (year < 100) {
        return 1900 + year;
    }
    return year;
}

struct YearDay {
    int year = 0;
    int day = 0;
};

// With the month known, the other token of a two-token date is a day of the
// current year, unless it has two characters and cannot be a day of that
// month (00 or above the month's length), in which case it is a two-digit
// year; with four characters it is always a year.
YearDay resolve_day_or_year(int month, const DateToken& other) {
    if (other.length == 4) {
        return {other.value, 0};
    }
    if (other.length == 2 && month >= 1 && month <= 12) {
        if (other.value == 0) {
            return {2000, 0};
        }
        if (other.value > days_in_month(windowed_year(other.value), month)) {
            return {other.value, 0};
        }
    }
    return {local_today().year, other.value};
}

struct Split {
    std::vector<TextView> tokens;
    bool has_letter = false;
    bool has_colon = false;
};

Split split_tokens(TextView text) {
    Split split;
    for (const char16_t c : text) {
        split.has_letter = split.has_letter || is_letter(c);
        split.has_colon = split.has_colon || c == u':';
    }
    const bool blanks_separate = split.has_letter || split.has_colon;
    const TextView locale_separator = locale_settings().date_separator;
    auto separator_length = [&](size_t at) -> size_t {
        if (!locale_separator.empty() && text.substr(at).starts_with(locale_separator)) {
            return locale_separator.size();
        }
        const char16_t c = text[at];
        return (c == u'-' || c == u'/' || (blanks_separate && is_blank(c))) ? 1 : 0;
    };
    size_t start = 0;
    size_t i = 0;
    while (i < text.size()) {
        const size_t length = separator_length(i);
        if (length == 0) {
            ++i;
            continue;
        }
        if (i > start) {
            split.tokens.push_back(trim(text.substr(start, i - start)));
        }
        i += length;
        start = i;
    }
    if (start < text.size()) {
        split.tokens.push_back(trim(text.substr(start)));
    }
    return split;
}

// The time (the first "h:m..." token with its AM/PM marker, or an hour with
// a marker) and the remaining date tokens in text order.
struct SortedTokens {
    std::optional<TimeOfDay> time;
    std::vector<TextView> date_texts;
};

std::optional<SortedTokens> sort_tokens(const Split& split) {
    SortedTokens sorted;
    bool seen_time_token = false;
    for (size_t i = 0; i < split.tokens.size(); ++i) {
        const TextView token = split.tokens[i];
        if (token.find(u':') != TextView::npos) {
            Marker marker = Marker::kNone;
            if (i + 1 < split.tokens.size()) {
                marker = marker_of(split.tokens[i + 1]);
                if (marker != Marker::kNone) {
                    ++i;
                }
            }
            // Only the first time counts; later ones are skipped unread.
            if (!seen_time_token) {
                seen_time_token = true;
                sorted.time = parse_time(token, marker);
                if (!sorted.time) {
                    return std::nullopt;
                }
            }
            continue;
        }
        // "10 PM": an hour with a marker, when the text holds no ":" at all.
        const Marker marker = marker_of(token);
        if (marker != Marker::kNone && !split.has_colon && !sorted.time &&
            !sorted.date_texts.empty()) {
            const auto hour = parse_integer(sorted.date_texts.back());
            if (hour && *hour <= 12) {
                sorted.date_texts.pop_back();
                sorted.time = TimeOfDay{apply_marker(*hour, marker), 0, 0};
                continue;
            }
        }
        sorted.date_texts.push_back(token);
    }
    return sorted;
}

// Reads the date tokens as numbers and month names; `order` starts as the
// locale's and is changed by what the tokens show.
std::optional<std::vector<DateToken>> read_date_tokens(const std::vector<TextView>& texts,
                                                       bool has_letter, int& order) {
    std::vector<DateToken> tokens;
    bool month_name_first = false;
    bool earlier_four_characters = false;
    for (size_t i = 0; i < texts.size(); ++i) {
        TextView token = texts[i];
        DateToken date_token;
        if (has_letter && !token.empty() && is_letter(token.front())) {
            // One month name, first or second: "Dec 5, 2020" or "5 Dec 2020".
            // A name after a four-character year, a second name or a name in
            // third place leaves no sensible reading.
            if (earlier_four_characters || i > 1 || month_name_first) {
                return std::nullopt;
            }
            date_token.value = month_of_name(token);
            if (date_token.value == 0) {
                return std::nullopt;
            }
            if (i == 0) {
                month_name_first = true;
                order = kMonthDayYear;
            } else if (order == kMonthDayYear) {
                order = kDayMonthYear;
            }
            tokens.push_back(date_token);
            continue;
        }
        // The day after a leading month name may carry one comma.
        if (i == 1 && month_name_first && token.size() > 1 && token.size() - 1 < 4 &&
            token.back() == u',') {
            token = trim(token.substr(0, token.size() - 1));
        }
        const auto value = parse_integer(token);
        if (!value) {
            return std::nullopt;
        }
        date_token.value = *value;
        date_token.length = token.size();
        if (i == 0 && token.size() == 4) {
            order = kYearMonthDay;
        }
        earlier_four_characters = earlier_four_characters || token.size() == 4;
        tokens.push_back(date_token);
    }
    return tokens;
}

struct DateFields {
    int year = 0;
    int month = 0;
    int day = 0;  // 0 when the text named no day
};

DateFields assign_date(const std::vector<DateToken>& tokens, int order) {
    if (tokens.size() >= 3) {
        // A fourth token is read but not used.
        switch (order) {
            case kMonthDayYear:
                return {tokens[2].value, tokens[0].value, tokens[1].value};
            case kDayMonthYear:
                return {tokens[2].value, tokens[1].value, tokens[0].value};
            default:
                return {tokens[0].value, tokens[1].value, tokens[2].value};
        }
    }
    if (order == kYearMonthDay) {
        return {tokens[0].value, tokens[1].value, 0};
    }
    if (order == kMonthDayYear) {
        const YearDay rest = resolve_day_or_year(tokens[0].value, tokens[1]);
        return {rest.year, tokens[0].value, rest.day};
    }
    // Day-month-year locales read "12/2020" and "5/45" as a month and a year,
    // like month-day-year ones, and "5/12" as 5 December of the current year.
    if (tokens[1].length == 4 || tokens[1].value < 1 || tokens[1].value > 12) {
        return {tokens[1].value, tokens[0].value, 0};
    }
    const YearDay rest = resolve_day_or_year(tokens[1].value, tokens[0]);
    return {rest.year, tokens[1].value, rest.day};
}

}  // namespace

ParsedDateTime parse_date_time(TextView text, bool /*date1904*/) {
    if (text.empty() || text.size() > kMaxTextLength) {
        return {};
    }
    const Split split = split_tokens(text);
    const auto sorted = sort_tokens(split);
    if (!sorted || sorted->date_texts.size() > kMaxDateTokens) {
        return {};
    }
    int order = locale_settings().date_order;
    if (order < kMonthDayYear || order > kYearMonthDay) {
        order = kMonthDayYear;
    }
    const auto tokens = read_date_tokens(sorted->date_texts, split.has_letter, order);
    if (!tokens) {
        return {};
    }

    ParsedDateTime result;
    if (sorted->time) {
        result.hour = sorted->time->hour;
        result.minute = sorted->time->minute;
        result.seconds = sorted->time->seconds;
    }
    // A time with at most one date token is the time alone ("5 10:30").
    if (tokens->size() < 2) {
        result.ok = sorted->time.has_value();
        return result.ok ? result : ParsedDateTime{};
    }

    DateFields date = assign_date(*tokens, order);
    // The two-digit window comes before the checks, so that year 00 is 2000
    // rather than an invalid year 0.
    date.year = windowed_year(date.year);
    const bool needs_day = tokens->size() >= 3;
    if (date.year <= 0 || date.month < 1 || date.month > 12 || date.day < 0 ||
        (needs_day && date.day == 0) || date.day > days_in_month(date.year, date.month)) {
        return {};
    }
    result.ok = true;
    result.year = date.year;
    result.month = date.month;
    result.day = date.day == 0 ? 1 : date.day;
    return result;
}

std::optional<double> date_text_to_serial(TextView text, bool date1904) {
    const ParsedDateTime parsed = parse_date_time(text, date1904);
    if (!parsed.ok) {
        return std::nullopt;
    }
    const double time = (parsed.hour * 3600.0 + parsed.minute * 60.0 + parsed.seconds) / 86400.0;
    if (parsed.year == 0 && parsed.month == 0 && parsed.day == 0) {
        return time;
    }
    int year = parsed.year;
    if ((year >= 30 && year <= 99) || (year >= 101 && year <= 199)) {
        year += 1900;
    } else if (year < 30) {
        year += 2000;
    }
    if (year > kLastYear) {
        return std::nullopt;
    }
    const int64_t serial = date_to_serial(year, parsed.month, parsed.day, date1904);
    // The host has no dates before its first serial (1 January 1900, or
    // 1 January 1904 as serial 0).
    if (serial < (date1904 ? 0 : 1)) {
        return std::nullopt;
    }
    return static_cast<double>(serial) + time;
}

}  // namespace vornix
