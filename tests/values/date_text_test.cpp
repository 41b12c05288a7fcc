#include "engine/values/date_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine/values/date_serial.h"
#include "engine/values/locale_settings.h"

namespace vornix {
namespace {

enum class Locale { kUs, kDayMonthYear, kYearMonthDay, kDotDayMonthYear };

LocaleSettings make_locale(Locale which) {
    LocaleSettings locale = LocaleSettings::english_us();
    switch (which) {
        case Locale::kUs:
            break;
        case Locale::kDayMonthYear:
            locale.date_order = 1;
            break;
        case Locale::kYearMonthDay:
            locale.date_order = 2;
            break;
        case Locale::kDotDayMonthYear:
            locale.date_order = 1;
            locale.date_separator = u".";
            locale.decimal_separator = u",";
            break;
    }
    return locale;
}

// "Today" for every text that names no year.
LocalTime fixed_now() {
    LocalTime time;
    time.date = CivilDate{2024, 6, 15};
    time.hour = 9;
    return time;
}

class DateText : public ::testing::Test {
protected:
    void SetUp() override { previous_clock_ = set_local_clock(&fixed_now); }
    void TearDown() override {
        set_locale_settings(LocaleSettings::english_us());
        set_local_clock(previous_clock_);
    }

private:
    LocalClock previous_clock_ = nullptr;
};

struct ParseCase {
    Locale locale;
    const char* text;
    bool ok;
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    double seconds = 0;
};

constexpr bool kFails = false;
constexpr bool kReads = true;

void check(const ParseCase& c) {
    set_locale_settings(make_locale(c.locale));
    const ParsedDateTime parsed = parse_date_time(utf16(c.text), false);
    SCOPED_TRACE(std::string("\"") + c.text + "\" in locale " +
                 std::to_string(static_cast<int>(c.locale)));
    ASSERT_EQ(parsed.ok, c.ok);
    if (!c.ok) {
        return;
    }
    EXPECT_EQ(parsed.year, c.year);
    EXPECT_EQ(parsed.month, c.month);
    EXPECT_EQ(parsed.day, c.day);
    EXPECT_EQ(parsed.hour, c.hour);
    EXPECT_EQ(parsed.minute, c.minute);
    EXPECT_DOUBLE_EQ(parsed.seconds, c.seconds);
    // The parse does not depend on the date system.
    const ParsedDateTime in1904 = parse_date_time(utf16(c.text), true);
    EXPECT_EQ(in1904.day, parsed.day);
    EXPECT_EQ(in1904.year, parsed.year);
}

TEST_F(DateText, MonthDayYearDates) {
    const ParseCase cases[] = {
        {Locale::kUs, "12/5/2020", kReads, 2020, 12, 5},
        {Locale::kUs, "12-5-2020", kReads, 2020, 12, 5},
        {Locale::kUs, "12/5", kReads, 2024, 12, 5},
        {Locale::kUs, "12/05", kReads, 2024, 12, 5},
        {Locale::kUs, "12/45", kReads, 1945, 12, 1},
        {Locale::kUs, "12/00", kReads, 2000, 12, 1},
        {Locale::kUs, "12/2020", kReads, 2020, 12, 1},
        {Locale::kUs, "2/28", kReads, 2024, 2, 28},
        // A two-character value above the month's length (in the year it
        // would stand for) is that year.
        {Locale::kUs, "2/29", kReads, 2029, 2, 1},
        {Locale::kUs, "2020/12/5", kReads, 2020, 12, 5},
        {Locale::kUs, "2020-12", kReads, 2020, 12, 1},
        {Locale::kUs, "1/2/3/4", kReads, 2003, 1, 2},
        {Locale::kUs, "1/1/00", kReads, 2000, 1, 1},
        {Locale::kUs, "1/1/29", kReads, 2029, 1, 1},
        {Locale::kUs, "1/1/30", kReads, 1930, 1, 1},
        {Locale::kUs, "1/1/99", kReads, 1999, 1, 1},
        {Locale::kUs, "1/1/150", kReads, 150, 1, 1},
        {Locale::kUs, "2/29/1900", kReads, 1900, 2, 29},
        {Locale::kUs, "2/29/2024", kReads, 2024, 2, 29},
        {Locale::kUs, " 1/1/2020 ", kReads, 2020, 1, 1},
        {Locale::kUs, "13/1/2020", kFails},
        {Locale::kUs, "2/30/2020", kFails},
        {Locale::kUs, "2/29/2021", kFails},
        {Locale::kUs, "0/5/2020", kFails},
        {Locale::kUs, "12/0/2020", kFails},
        {Locale::kUs, "12/32/2020", kFails},
        {Locale::kUs, "13/5", kFails},
        {Locale::kUs, "2020", kFails},
        {Locale::kUs, "1/2/3/4/5", kFails},
        {Locale::kUs, "1/1/2020,", kFails},
        {Locale::kUs, "1//2020", kReads, 2020, 1, 1},
        {Locale::kUs, "1/ /2020", kFails},
        {Locale::kUs, "1 1 2020", kFails},
        {Locale::kUs, "12.5.2020", kFails},
        {Locale::kUs, "1/1/9999999999", kFails},
        {Locale::kUs, "", kFails},
        {Locale::kUs, "   ", kFails},
        {Locale::kUs, "/", kFails},
    };
    for (const auto& c : cases) {
        check(c);
    }
}

TEST_F(DateText, MonthNames) {
    const ParseCase cases[] = {
        {Locale::kUs, "5 Dec 2020", kReads, 2020, 12, 5},
        {Locale::kUs, "5-dec-2020", kReads, 2020, 12, 5},
        {Locale::kUs, "29-Feb-1900", kReads, 1900, 2, 29},
        {Locale::kUs, "Dec 2020", kReads, 2020, 12, 1},
        {Locale::kUs, "December 5, 2020", kReads, 2020, 12, 5},
        {Locale::kUs, "December 5 2020", kReads, 2020, 12, 5},
        {Locale::kUs, "Dec 5 2020", kReads, 2020, 12, 5},
        {Locale::kUs, "DEC 05, 20", kReads, 2020, 12, 5},
        {Locale::kUs, "Sept 5 2020", kReads, 2020, 9, 5},
        {Locale::kUs, "Dec 5", kReads, 2024, 12, 5},
        {Locale::kUs, "Dec 5,", kReads, 2024, 12, 5},
        {Locale::kUs, "5 Dec", kReads, 2024, 12, 5},
        {Locale::kUs, "Dec 45", kReads, 1945, 12, 1},
        {Locale::kUs, "Se 5 2020", kFails},
        {Locale::kUs, "Decembers 5 2020", kFails},
        {Locale::kUs, "29-Feb-2021", kFails},
        {Locale::kUs, "Dec 5,, 2020", kFails},
        {Locale::kUs, "Dec 2020, 5", kFails},
        {Locale::kUs, "5, Dec 2020", kFails},
        {Locale::kUs, "2020 Dec 5", kFails},
        {Locale::kUs, "Dec Jan 5", kFails},
        {Locale::kUs, "1 2 Dec", kFails},
        {Locale::kUs, "Dec", kFails},
        {Locale::kUs, "12/5/2020x", kFails},
    };
    for (const auto& c : cases) {
        check(c);
    }
}

TEST_F(DateText, Times) {
    const ParseCase cases[] = {
        {Locale::kUs, "10:30 PM", kReads, 0, 0, 0, 22, 30},
        {Locale::kUs, "10:30 pm", kReads, 0, 0, 0, 22, 30},
        {Locale::kUs, "10:30 AM", kReads, 0, 0, 0, 10, 30},
        {Locale::kUs, "12:30 AM", kReads, 0, 0, 0, 0, 30},
        {Locale::kUs, "12:30 PM", kReads, 0, 0, 0, 12, 30},
        {Locale::kUs, "10:75", kReads, 0, 0, 0, 11, 15},
        {Locale::kUs, "1:2:3.5", kReads, 0, 0, 0, 1, 2, 3.5},
        {Locale::kUs, "10:30:75", kReads, 0, 0, 0, 10, 31, 15},
        {Locale::kUs, "1:2:9999.5", kReads, 0, 0, 0, 3, 48, 39.5},
        {Locale::kUs, "25:00", kReads, 0, 0, 0, 25, 0},
        {Locale::kUs, "10:", kReads, 0, 0, 0, 10, 0},
        {Locale::kUs, "10::30", kReads, 0, 0, 0, 10, 30},
        {Locale::kUs, " 1:30 ", kReads, 0, 0, 0, 1, 30},
        {Locale::kUs, "5 10:30", kReads, 0, 0, 0, 10, 30},
        {Locale::kUs, "10:30 11:xx", kReads, 0, 0, 0, 10, 30},
        {Locale::kUs, "10 PM", kReads, 0, 0, 0, 22, 0},
        {Locale::kUs, "10 am", kReads, 0, 0, 0, 10, 0},
        {Locale::kUs, "12 AM", kReads, 0, 0, 0, 0, 0},
        {Locale::kUs, "12 PM", kReads, 0, 0, 0, 12, 0},
        {Locale::kUs, "12/5/2020 10:30 PM", kReads, 2020, 12, 5, 22, 30},
        {Locale::kUs, "12/5/2020 10 PM", kReads, 2020, 12, 5, 22, 0},
        {Locale::kUs, "5 Dec 2020 10 PM", kReads, 2020, 12, 5, 22, 0},
        {Locale::kUs, "12/5 10 PM", kReads, 2024, 12, 5, 22, 0},
        {Locale::kUs, "2020-12-05 06:00", kReads, 2020, 12, 5, 6, 0},
        {Locale::kUs, "13 PM", kFails},
        {Locale::kUs, "PM", kFails},
        {Locale::kUs, "10 PM 11:00", kFails},
        {Locale::kUs, "10: PM", kFails},
        {Locale::kUs, ":", kFails},
        {Locale::kUs, "10:xx", kFails},
        {Locale::kUs, "1:2:10000", kFails},
        {Locale::kUs, "1:2:3.4.5", kFails},
        {Locale::kUs, "1:2:.", kFails},
        {Locale::kUs, "10:30PM", kFails},
        {Locale::kUs, "abc 10:30", kFails},
        {Locale::kUs, "12/5/2020 25:xx", kFails},
    };
    for (const auto& c : cases) {
        check(c);
    }
}

TEST_F(DateText, OtherLocales) {
    const ParseCase cases[] = {
        {Locale::kDayMonthYear, "5/12/2020", kReads, 2020, 12, 5},
        {Locale::kDayMonthYear, "5/12", kReads, 2024, 12, 5},
        {Locale::kDayMonthYear, "13/12", kReads, 2024, 12, 13},
        {Locale::kDayMonthYear, "12/2020", kReads, 2020, 12, 1},
        {Locale::kDayMonthYear, "5/45", kReads, 1945, 5, 1},
        {Locale::kDayMonthYear, "12/13", kReads, 2013, 12, 1},
        {Locale::kDayMonthYear, "45/12", kReads, 1945, 12, 1},
        {Locale::kDayMonthYear, "1/1/00", kReads, 2000, 1, 1},
        {Locale::kDayMonthYear, "2020-12-05", kReads, 2020, 12, 5},
        {Locale::kDayMonthYear, "5 Dec 2020", kReads, 2020, 12, 5},
        {Locale::kDayMonthYear, "December 5, 2020", kReads, 2020, 12, 5},
        {Locale::kDayMonthYear, "5 Dec", kReads, 2024, 12, 5},
        {Locale::kDayMonthYear, "12/5/2020", kReads, 2020, 5, 12},
        {Locale::kDayMonthYear, "45/13", kFails},
        {Locale::kDayMonthYear, "31/4/2020", kFails},
        {Locale::kYearMonthDay, "2020/12/5", kReads, 2020, 12, 5},
        {Locale::kYearMonthDay, "20/12/5", kReads, 2020, 12, 5},
        {Locale::kYearMonthDay, "2020/12", kReads, 2020, 12, 1},
        {Locale::kYearMonthDay, "Dec 5, 2020", kReads, 2020, 12, 5},
        // Two tokens in this order are a year and a month.
        {Locale::kYearMonthDay, "12/5", kReads, 2012, 5, 1},
        {Locale::kYearMonthDay, "12/5/2020", kFails},
        {Locale::kDotDayMonthYear, "5.12.2020", kReads, 2020, 12, 5},
        {Locale::kDotDayMonthYear, "5.12.", kReads, 2024, 12, 5},
        {Locale::kDotDayMonthYear, "5/12/2020", kReads, 2020, 12, 5},
        {Locale::kDotDayMonthYear, "5.12.2020 1:2:3,5", kReads, 2020, 12, 5, 1, 2, 3.5},
        {Locale::kDotDayMonthYear, "1:2:3,5", kReads, 0, 0, 0, 1, 2, 3.5},
        // The "." splits the seconds, so only the whole seconds are read.
        {Locale::kDotDayMonthYear, "1:2:3.5", kReads, 0, 0, 0, 1, 2, 3},
        {Locale::kDotDayMonthYear, "5.13.2020", kFails},
    };
    for (const auto& c : cases) {
        check(c);
    }
}

TEST_F(DateText, LocaleMonthNames) {
    LocaleSettings locale = make_locale(Locale::kDotDayMonthYear);
    locale.month_names = {u"Januar",   u"Februar",  u"M\u00e4rz", u"April",     u"Mai",
                          u"Juni",     u"Juli",     u"August",    u"September", u"Oktober",
                          u"November", u"Dezember", u""};
    locale.month_abbreviations = {u"Jan", u"Feb", u"M\u00e4r", u"Apr", u"Mai", u"Jun", u"Jul",
                                  u"Aug", u"Sep", u"Okt",      u"Nov", u"Dez", u""};
    set_locale_settings(locale);
    const ParsedDateTime march = parse_date_time(u"5 M\u00c4RZ 2020", false);
    ASSERT_TRUE(march.ok);
    EXPECT_EQ(march.month, 3);
    EXPECT_EQ(march.day, 5);
    const ParsedDateTime december = parse_date_time(u"5. Dezember 2020", false);
    ASSERT_TRUE(december.ok);
    EXPECT_EQ(december.month, 12);
    EXPECT_FALSE(parse_date_time(u"5 Dec 2020", false).ok);
}

TEST_F(DateText, OverlongTextsAreNotDates) {
    // Trailing blanks are ignored, up to the length limit; a longer text is
    // rejected instead of being read by its beginning.
    const TextString date = u"1/1/2020";
    const TextString longest = date + TextString(512 - date.size(), u' ');
    EXPECT_TRUE(parse_date_time(longest, false).ok);
    EXPECT_FALSE(parse_date_time(longest + u" ", false).ok);
    EXPECT_FALSE(date_text_to_serial(longest + u" ", false).has_value());
}

struct SerialCase {
    const char* text;
    bool date1904;
    std::optional<double> serial;
};

TEST_F(DateText, SerialOfText) {
    const SerialCase cases[] = {
        {"1/1/2020", false, 43831},
        {"1/1/2020", true, 42369},
        {"1/1/00", false, 36526},
        {"25:00", false, 25.0 / 24},
        {"12:00 PM", false, 0.5},
        {"12:00 AM", false, 0},
        {"6:00", true, 0.25},
        {"29-Feb-1900", false, 60},
        {"1-Mar-1900", false, 61},
        {"2/28/1900", false, 59},
        {"1/1/1900", false, 1},
        {"2024-02-29 06:00", false, 45351.25},
        {"3/1/2100", false, 73110},
        {"12/31/9999", false, 2958465},
        {"12/5", false, 45631},
        {"1/1/150", false, 54789},  // years 101 to 199 are read as 20xx
        {"1/1/1904", true, 0},
        // Outside the host's range.
        {"1/1/10000", false, std::nullopt},
        {"1/1/1899", false, std::nullopt},
        {"1/1/1800", false, std::nullopt},
        {"1/1/100", false, std::nullopt},
        {"29-Feb-1900", true, std::nullopt},
        {"12/31/1903", true, std::nullopt},
        // Not dates at all.
        {"x", false, std::nullopt},
        {"", false, std::nullopt},
        {"2/30/2020", false, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto serial = date_text_to_serial(utf16(c.text), c.date1904);
        SCOPED_TRACE(std::string("\"") + c.text + "\"" + (c.date1904 ? " (1904)" : ""));
        ASSERT_EQ(serial.has_value(), c.serial.has_value());
        if (c.serial) {
            EXPECT_DOUBLE_EQ(*serial, *c.serial);
        }
    }
}

}  // namespace
}  // namespace vornix
