#pragma once
/// \file
/// Reading of dates and times typed as text ("12/5/2020", "5 Dec 2020",
/// "December 5, 2020", "10:30 PM", "2020-12-05 06:00"), following the date
/// order, date separator and month names of the locale in force.

#include <optional>

#include "engine/values/text.h"

namespace vornix {

/// What a date/time text holds. Year, month and day all 0 mean a time alone.
/// The fields are meaningful only when `ok` is true.
struct ParsedDateTime {
    bool ok = false;
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    double seconds = 0;
};

/// Splits `text` into date and time and reads both.
///
/// Dates: two to four tokens separated by "-", "/" or the locale's date
/// separator (and by spaces and tabs when the text holds a letter or a ":").
/// Three tokens follow the locale order, except that a first token of four
/// characters means year-month-day, a month name first means month-day-year
/// (a "," after the day is allowed) and a month name second means
/// day-month-year. Two tokens are a month with a year ("12/2020", "Dec 2020")
/// or a day and month of the current year ("12/5", "5/12" in day-month-year
/// locales, "Dec 5"); a two-character number that cannot be a day of that
/// month is a year ("12/45"). Two-digit years below 30 are 20xx, others 19xx.
/// Years are returned as windowed here; the serial conversion adds its own
/// window for 101 to 199.
///
/// Times: "h", "h:m" or "h:m:s.fff", optionally followed by "AM" or "PM"
/// ("12:30 AM" is 00:30, "12:30 PM" is 12:30); an hour with "AM"/"PM" and no
/// ":" anywhere in the text ("10 PM") is a time too. Seconds and minutes of 60
/// or more carry; hours have no upper limit.
///
/// `date1904` does not change the reading; it is taken for symmetry with
/// date_text_to_serial. Texts longer than 512 code units are not dates.
ParsedDateTime parse_date_time(TextView text, bool date1904);

/// The serial of a date/time text in the given date system: the date's serial
/// plus the time as a fraction of a day, or the time fraction alone (which
/// may exceed 1, "25:00" is 25/24). No value when the text is not a date or
/// time, or when its date lies outside the system's range (before its first
/// day or after 31 December 9999).
std::optional<double> date_text_to_serial(TextView text, bool date1904);

}  // namespace vornix
