#include "engine/values/date_serial.h"

#include <chrono>
#include <cmath>
#include <ctime>

namespace vornix {
namespace {

constexpr int64_t floor_div(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Days since 1 January 1970 of a proleptic Gregorian date (month 1 to 12).
// Counting years from March puts the leap day at the end of the year, so one
// formula serves every month.
constexpr int64_t days_from_civil(int64_t year, int64_t month, int64_t day) {
    year -= month <= 2 ? 1 : 0;
    const int64_t era = floor_div(year, 400);
    const int64_t year_of_era = year - era * 400;
    const int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t day_of_era =
        year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
}

CivilDate civil_from_days(int64_t days) {
    days += 719468;
    const int64_t era = floor_div(days, 146097);
    const int64_t day_of_era = days - era * 146097;
    const int64_t year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const int64_t day_of_year =
        day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const int64_t month_from_march = (5 * day_of_year + 2) / 153;
    const int64_t day = day_of_year - (153 * month_from_march + 2) / 5 + 1;
    const int64_t month = month_from_march < 10 ? month_from_march + 3 : month_from_march - 9;
    const int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
    return CivilDate{static_cast<int>(year), static_cast<int>(month), static_cast<int>(day)};
}

// Day numbers of the day before serial 1 (1900) and of serial 0 (1904).
constexpr int64_t kDay1900Base = days_from_civil(1899, 12, 31);
constexpr int64_t kDay1904Base = days_from_civil(1904, 1, 1);
// Exact (leap-day-free) serial of 1 March 1900; from there on the host's
// serials are one higher because they count 29 February 1900.
constexpr int64_t kFirstMarch1900Exact = 60;
constexpr int64_t kLeapDay1900Serial = 60;

bool is_gregorian_leap_year(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

LocalClock installed_clock = nullptr;

}  // namespace

int days_in_month(int year, int month) {
    static constexpr int kLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) {
        return 0;
    }
    if (month == 2 && (is_gregorian_leap_year(year) || year == 1900)) {
        return 29;
    }
    return kLengths[month - 1];
}

int64_t date_to_serial(int year, int month, int day, bool date1904) {
    const int64_t months = int64_t{year} * 12 + (int64_t{month} - 1);
    const int64_t y = floor_div(months, 12);
    const int64_t m = months - y * 12 + 1;
    const int64_t first_of_month = days_from_civil(y, m, 1);
    int64_t serial = 0;
    if (date1904) {
        serial = first_of_month - kDay1904Base;
    } else {
        serial = first_of_month - kDay1900Base;
        if (serial >= kFirstMarch1900Exact) {
            ++serial;
        }
    }
    // The day is an offset from the first of the month, so days beyond the
    // month's end run on through the (host's) calendar: 60 January 1900 is
    // serial 60 just like 29 February 1900.
    return serial + int64_t{day} - 1;
}

std::optional<CivilDate> serial_to_date(double serial, bool date1904) {
    if (!std::isfinite(serial)) {
        return std::nullopt;
    }
    const double whole = std::floor(serial);
    if (whole < -2147483648.0 || whole > 2147483647.0) {
        return std::nullopt;
    }
    const auto n = static_cast<int64_t>(whole);
    if (date1904) {
        return civil_from_days(kDay1904Base + n);
    }
    if (n == 0) {
        return CivilDate{1900, 1, 0};
    }
    if (n == kLeapDay1900Serial) {
        return CivilDate{1900, 2, 29};
    }
    return civil_from_days(kDay1900Base + (n > kLeapDay1900Serial ? n - 1 : n));
}

LocalTime system_local_time() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds_since_epoch = std::chrono::system_clock::to_time_t(now);
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm parts{};
#if defined(_WIN32)
    localtime_s(&parts, &seconds_since_epoch);
#else
    localtime_r(&seconds_since_epoch, &parts);
#endif
    LocalTime result;
    result.date = CivilDate{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday};
    result.hour = parts.tm_hour;
    result.minute = parts.tm_min;
    // A leap second (tm_sec 60) is folded into the last ordinary second.
    const int whole_seconds = parts.tm_sec > 59 ? 59 : parts.tm_sec;
    result.seconds =
        whole_seconds + static_cast<double>(milliseconds < 0 ? 0 : milliseconds) / 1000;
    return result;
}

LocalTime local_time_now() {
    return installed_clock != nullptr ? installed_clock() : system_local_time();
}

CivilDate local_today() {
    return local_time_now().date;
}

LocalClock set_local_clock(LocalClock clock) {
    const LocalClock previous = installed_clock;
    installed_clock = clock;
    return previous;
}

}  // namespace vornix
