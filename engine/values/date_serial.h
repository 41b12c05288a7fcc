#pragma once
/// \file
/// Date serials of the host program: day numbers with the time of day as the
/// fraction, in the 1900 system (serial 1 is 1 January 1900 and serial 60 the
/// nonexistent 29 February 1900 the host has always counted) or the 1904
/// system (serial 0 is 1 January 1904). One exact Gregorian calendar is used
/// both ways; the 1900 leap day is the only irregularity.
///
/// Also the local clock, which is replaceable so that "today" can be fixed.

#include <cstdint>
#include <optional>

namespace vornix {

/// A calendar date. Day 0 appears only for the 1900 system's serial 0, which
/// the host shows as "0 January 1900".
struct CivilDate {
    int year = 0;
    int month = 0;
    int day = 0;

    friend bool operator==(const CivilDate&, const CivilDate&) = default;
};

/// The last year a date serial can reach: dates run to 31 December 9999.
inline constexpr int kLastYear = 9999;

/// Days of month `month` (1 to 12) of `year` in the host's calendar: Gregorian,
/// except that February 1900 has 29 days. A month outside 1 to 12 gives 0.
int days_in_month(int year, int month);

/// Serial of day `day` of month `month` of `year`. Months outside 1 to 12 move
/// the year (month 0 is December of the year before, 13 January of the year
/// after, -1 November of the year before); days outside the month simply add
/// (day 0 is the last day of the month before). Years are taken as given, with
/// no two-digit window. Dates before the system's first day give serials
/// below its first serial (negative ones included); range checks belong to
/// the callers.
int64_t date_to_serial(int year, int month, int day, bool date1904);

/// Calendar date of the day that holds `serial` (its integer part, rounded
/// down). In the 1900 system serial 60 is 29 February 1900 and serial 0 is
/// 0 January 1900; serials below 0 continue backwards from 31 December 1899.
/// Not a number, an infinity, or a day number beyond 32 bits gives no date.
std::optional<CivilDate> serial_to_date(double serial, bool date1904);

/// The local wall-clock time.
struct LocalTime {
    CivilDate date;
    int hour = 0;
    int minute = 0;
    double seconds = 0;  // with the milliseconds of the clock
};

/// Source of the local time. Tests install a fixed one.
using LocalClock = LocalTime (*)();

/// The system's local time, read through the C library.
LocalTime system_local_time();

/// The local time from the installed clock (the system's unless replaced).
LocalTime local_time_now();
/// Today's date from the installed clock.
CivilDate local_today();

/// Installs `clock` (nullptr restores the system's) and returns the clock that
/// was installed before. Not thread-safe, like everything on the calculation
/// thread.
LocalClock set_local_clock(LocalClock clock);

}  // namespace vornix
