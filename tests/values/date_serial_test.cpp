#include "engine/values/date_serial.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>

namespace vornix {

// Found by argument-dependent lookup, so failures show the date.
static void PrintTo(const CivilDate& date, std::ostream* os) {
    *os << date.year << '-' << date.month << '-' << date.day;
}

namespace {

struct DateToSerialCase {
    int year;
    int month;
    int day;
    bool date1904;
    int64_t serial;
};

TEST(DateSerial, DateToSerial) {
    const DateToSerialCase cases[] = {
        // The first days and the leap day the 1900 system counts.
        {1900, 1, 1, false, 1},
        {1899, 12, 31, false, 0},
        {1900, 1, 0, false, 0},
        {1900, 2, 1, false, 32},
        {1900, 2, 28, false, 59},
        {1900, 2, 29, false, 60},
        {1900, 1, 60, false, 60},
        {1900, 3, 0, false, 60},
        {1900, 3, 1, false, 61},
        {1900, 1, 61, false, 61},
        // Ordinary dates.
        {2020, 1, 1, false, 43831},
        {2022, 1, 1, false, 44562},
        {2023, 12, 4, false, 45264},
        {1976, 2, 29, false, 27819},
        {9999, 12, 31, false, 2958465},
        // Exact Gregorian past 2100, which is not a leap year.
        {2100, 2, 28, false, 73109},
        {2100, 3, 1, false, 73110},
        {2100, 2, 29, false, 73110},
        // Month and day overflow.
        {2022, 13, 1, false, 44927},
        {2020, 13, 1, false, 44197},
        {2020, 0, 1, false, 43800},
        {2020, -1, 1, false, 43770},
        {2020, 24, 1, false, 44531},
        {2020, -12, 1, false, 43435},
        {2020, 1, 0, false, 43830},
        {2020, 2, -1, false, 43860},
        {1976, 1, 60, false, 27819},
        {1975, 1, 60, false, 27454},
        {2000, 1, 60, false, 36585},
        {1900, 1, 45000, false, 45000},
        {1899, 12, 30, false, -1},
        // The 1904 system has no leap-day quirk.
        {1904, 1, 1, true, 0},
        {1904, 1, 0, true, -1},
        {2020, 1, 1, true, 42369},
        {1900, 3, 1, true, -1401},
        {9999, 12, 31, true, 2957003},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(date_to_serial(c.year, c.month, c.day, c.date1904), c.serial)
            << c.year << '-' << c.month << '-' << c.day << (c.date1904 ? " (1904)" : "");
    }
}

TEST(DateSerial, ExtremeArgumentsStayDefined) {
    // No overflow for any int input; the results only have to be ordered.
    EXPECT_LT(date_to_serial(std::numeric_limits<int>::min(), std::numeric_limits<int>::min(),
                             std::numeric_limits<int>::min(), false),
              0);
    EXPECT_GT(date_to_serial(std::numeric_limits<int>::max(), std::numeric_limits<int>::max(),
                             std::numeric_limits<int>::max(), true),
              int64_t{std::numeric_limits<int>::max()});
}

struct SerialToDateCase {
    double serial;
    bool date1904;
    CivilDate date;
};

TEST(DateSerial, SerialToDate) {
    const SerialToDateCase cases[] = {
        {0, false, {1900, 1, 0}},         {0.75, false, {1900, 1, 0}},
        {1, false, {1900, 1, 1}},         {32, false, {1900, 2, 1}},
        {33, false, {1900, 2, 2}},        {59, false, {1900, 2, 28}},
        {60, false, {1900, 2, 29}},       {60.5, false, {1900, 2, 29}},
        {61, false, {1900, 3, 1}},        {43831.75, false, {2020, 1, 1}},
        {45351.25, false, {2024, 2, 29}}, {73109, false, {2100, 2, 28}},
        {73110, false, {2100, 3, 1}},     {2958465, false, {9999, 12, 31}},
        {-1, false, {1899, 12, 30}},      {-0.25, false, {1899, 12, 30}},
        {0, true, {1904, 1, 1}},          {-1, true, {1903, 12, 31}},
        {42369, true, {2020, 1, 1}},      {59, true, {1904, 2, 29}},
    };
    for (const auto& c : cases) {
        const auto date = serial_to_date(c.serial, c.date1904);
        ASSERT_TRUE(date.has_value()) << c.serial;
        EXPECT_EQ(*date, c.date) << c.serial << (c.date1904 ? " (1904)" : "");
    }
}

TEST(DateSerial, SerialToDateRejectsNonNumbersAndHugeSerials) {
    const double bad[] = {std::nan(""),
                          std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(),
                          1e12,
                          -1e12,
                          2147483648.0};
    for (const double serial : bad) {
        EXPECT_FALSE(serial_to_date(serial, false).has_value()) << serial;
        EXPECT_FALSE(serial_to_date(serial, true).has_value()) << serial;
    }
    EXPECT_TRUE(serial_to_date(2147483647.0, false).has_value());
    EXPECT_TRUE(serial_to_date(-2147483648.0, true).has_value());
}

// Every serial of the host's range maps to a date that maps back to it, and
// consecutive serials are consecutive calendar days.
TEST(DateSerial, RoundTripOverTheWholeRange) {
    for (const bool date1904 : {false, true}) {
        const int64_t first = date1904 ? 0 : 1;
        const int64_t last = date1904 ? 2957003 : 2958465;
        CivilDate previous{};
        for (int64_t serial = first; serial <= last; ++serial) {
            const auto date = serial_to_date(static_cast<double>(serial), date1904);
            ASSERT_TRUE(date.has_value()) << serial;
            ASSERT_EQ(date_to_serial(date->year, date->month, date->day, date1904), serial)
                << serial << (date1904 ? " (1904)" : "");
            if (serial > first) {
                const bool next_day =
                    date->day == previous.day + 1 && date->month == previous.month;
                const bool next_month =
                    date->day == 1 && previous.day == days_in_month(previous.year, previous.month);
                ASSERT_TRUE(next_day || next_month) << serial;
            }
            previous = *date;
        }
    }
}

struct DaysInMonthCase {
    int year;
    int month;
    int days;
};

TEST(DateSerial, DaysInMonth) {
    const DaysInMonthCase cases[] = {
        {1900, 2, 29},  // the host's calendar keeps the leap day of 1900
        {1904, 2, 29}, {2000, 2, 29}, {2020, 2, 29},  {2021, 2, 28}, {2100, 2, 28}, {1800, 2, 28},
        {2021, 1, 31}, {2021, 4, 30}, {2021, 12, 31}, {2021, 0, 0},  {2021, 13, 0}, {2021, -1, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(days_in_month(c.year, c.month), c.days) << c.year << '-' << c.month;
    }
}

LocalTime fixed_local_time() {
    LocalTime time;
    time.date = CivilDate{2024, 6, 15};
    time.hour = 13;
    time.minute = 45;
    time.seconds = 30.25;
    return time;
}

TEST(DateSerial, LocalClockIsReplaceable) {
    const LocalClock before = set_local_clock(&fixed_local_time);
    EXPECT_EQ(local_today(), (CivilDate{2024, 6, 15}));
    EXPECT_EQ(local_time_now().hour, 13);
    EXPECT_DOUBLE_EQ(local_time_now().seconds, 30.25);
    EXPECT_EQ(set_local_clock(before), &fixed_local_time);

    // Restored: the system clock gives a real local date.
    const CivilDate today = local_today();
    EXPECT_GE(today.year, 2020);
    EXPECT_GE(today.day, 1);
    EXPECT_LE(today.day, days_in_month(today.year, today.month));
    const LocalTime now = system_local_time();
    EXPECT_LT(now.hour, 24);
    EXPECT_LT(now.minute, 60);
    EXPECT_LT(now.seconds, 60.0);
}

}  // namespace
}  // namespace vornix
