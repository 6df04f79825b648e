/*
 * Tests Date, which holds a day as a short day number: 1 is 1 January 1970, 32507 is 31 December
 * 2058, and 0 is the invalid date. Fields, weekday and texts are derived from that number. The
 * short and long texts and the numeric parse follow a date order read from PELLIX_DATE_ORDER on
 * each use. When the variable is missing or unknown, the locale's date format decides. ScopedEnv
 * sets or clears a variable for one scope. Other cases cover calendar rules, day arithmetic,
 * ordinal suffixes, conversion from calendar time in the TZ zone, and parsing from two threads.
 */
#include <pellix/date.h>

#include "../../lib/country.h"
#include "scoped_env.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string str(const CString& s) { return std::string(static_cast<const char*>(s)); }

TEST(Date, EveryDayNumberMatchesTheCalendar)
{
    // The C library's UTC calendar is the reference: day number n is n - 1
    // days after 1 January 1970.
    ScopedEnv order("PELLIX_DATE_ORDER", "2");
    // Every valid day number, up to 31 December 2058, is checked in both directions.
    for (int n = 1; n <= 32507; ++n) {
        // The cast to time_t matters: 32507 * 86400 is about 2.8 billion, which would overflow a
        // 32-bit int.
        const time_t t = static_cast<time_t>(n - 1) * 86400;
        struct tm utc;
        ASSERT_TRUE(gmtime_r(&t, &utc));
        char expected[16];
        std::strftime(expected, sizeof expected, "%Y-%m-%d", &utc);
        const Date byNumber{static_cast<short>(n)};
        ASSERT_EQ(str(byNumber.shortCString()), expected) << n;
        ASSERT_EQ(byNumber.month(), utc.tm_mon + 1) << n;
        ASSERT_EQ(byNumber.year(), utc.tm_year + 1900) << n;
        // tm_wday counts Sunday as 0, while dayOfWeek counts Monday 1 to Sunday 7. (w + 6) % 7 + 1
        // maps Sunday 0 to 7 and Monday 1 to 1.
        ASSERT_EQ(byNumber.dayOfWeek(), (utc.tm_wday + 6) % 7 + 1) << n;
        const Date byFields(static_cast<short>(utc.tm_mday), static_cast<short>(utc.tm_mon + 1),
                            static_cast<short>(utc.tm_year + 1900));
        ASSERT_EQ(static_cast<short>(byFields), n) << expected;
    }
}

TEST(Date, ConstructionFromFields)
{
    struct Case {
        short day, month, year;
        short number, keptMonth, keptYear;
    } cases[] = {
        {1, 1, 1970, 1, 1, 1970},
        {31, 12, 2058, 32507, 12, 2058},
        {22, 10, 1994, 9061, 10, 1994},
        {29, 2, 2000, 11017, 2, 2000},
        // Out of the years: nothing is kept.
        {1, 1, 2059, 0, 0, 0},
        {31, 12, 1969, 0, 0, 0},
        // A year in range keeps the rejected fields.
        {29, 2, 1994, 0, 2, 1994},
        {0, 1, 1994, 0, 1, 1994},
        {32, 1, 1994, 0, 1, 1994},
        {1, 13, 1994, 0, 13, 1994},
    };
    for (const Case& c : cases) {
        const Date d(c.day, c.month, c.year);
        EXPECT_EQ(static_cast<short>(d), c.number) << c.day << "." << c.month << "." << c.year;
        EXPECT_EQ(d.month(), c.keptMonth) << c.day << "." << c.month << "." << c.year;
        EXPECT_EQ(d.year(), c.keptYear) << c.day << "." << c.month << "." << c.year;
        // gIsValidDate agrees with the constructor: a date is valid exactly when it gets a nonzero
        // day number.
        EXPECT_EQ(Date::gIsValidDate(c.day, c.month, c.year), c.number != 0);
    }
}

TEST(Date, InvalidDatesHaveNoTexts)
{
    ScopedEnv order("PELLIX_DATE_ORDER", "1");
    // Default construction, day number 0 and an impossible date all give the invalid date, and
    // every text of it is empty.
    for (const Date& d : {Date(), Date(static_cast<short>(0)), Date(29, 2, 1994)}) {
        EXPECT_EQ(static_cast<short>(d), 0);
        EXPECT_EQ(str(d.monthStr()), "");
        EXPECT_EQ(str(d.shortCString()), "");
        EXPECT_EQ(str(d.longCString()), "");
        EXPECT_EQ(str(static_cast<CString>(d)), "");
    }
}

TEST(Date, MonthNamesIgnoreCaseButMustBeExact)
{
    const Date oct(22, 10, 1994);
    EXPECT_TRUE(Date(22, "oct", 1994) == oct);
    EXPECT_TRUE(Date(22, "OCT", 1994) == oct);
    EXPECT_EQ(static_cast<short>(Date(22, "October", 1994)), 0);
    EXPECT_EQ(static_cast<short>(Date(22, "Oc", 1994)), 0);
    // A null month name gives the invalid date.
    EXPECT_EQ(static_cast<short>(Date(22, static_cast<const char*>(nullptr), 1994)), 0);
    EXPECT_EQ(Date::gIsValidDate(29, "feb", 1996), 1);
    EXPECT_EQ(Date::gIsValidDate(29, "feb", 1997), 0);
    EXPECT_EQ(Date::gIsValidDate(1, "xyz", 1997), 0);
}

TEST(Date, CalendarRules)
{
    struct Case {
        short year;
        int leap;
        short days, february;
    } cases[] = {{1994, 0, 365, 28}, {1996, 1, 366, 29}, {2000, 1, 366, 29}, {2100, 0, 365, 28}, {2400, 1, 366, 29}};
    for (const Case& c : cases) {
        EXPECT_EQ(Date::gIsLeapYear(c.year), c.leap) << c.year;
        EXPECT_EQ(Date::gDaysInYear(c.year), c.days) << c.year;
        EXPECT_EQ(Date::gDaysInMonth(2, c.year), c.february) << c.year;
    }
    EXPECT_EQ(Date::gDaysInMonth(12, 1994), 31);
    // Month numbers outside 1 to 12 have 0 days.
    EXPECT_EQ(Date::gDaysInMonth(0, 1994), 0);
    EXPECT_EQ(Date::gDaysInMonth(13, 1994), 0);

    // The member forms stand in this date's month or year for a 0.
    const Date d(10, 2, 1996);
    EXPECT_EQ(d.daysInMonth(0, 0), 29);
    EXPECT_EQ(d.daysInMonth(2, 1997), 28);
    EXPECT_EQ(d.daysInMonth(4, 0), 30);
    EXPECT_EQ(d.daysInYear(0), 366);
    EXPECT_EQ(d.isLeapYear(0), 1);
    EXPECT_EQ(d.isLeapYear(1997), 0);
}

TEST(Date, WeekdaysAndNames)
{
    // 1 January 1970 was a Thursday (4). 6 January 1980 was a Sunday (7), and the next day a
    // Monday (1).
    struct Case {
        short day, month, year, weekday;
        const char* name;
    } cases[] = {
        {1, 1, 1970, 4, "Thu"}, {6, 1, 1980, 7, "Sun"}, {7, 1, 1980, 1, "Mon"},
        {22, 10, 1994, 6, "Sat"}, {31, 12, 2058, 2, "Tue"},
    };
    for (const Case& c : cases) {
        const Date d(c.day, c.month, c.year);
        EXPECT_EQ(d.dayOfWeek(), c.weekday) << c.day << "." << c.month << "." << c.year;
        EXPECT_EQ(str(d.dayStr()), c.name);
    }
    EXPECT_EQ(str(Date(22, 10, 1994).monthStr()), "Oct");
    EXPECT_EQ(str(Date(1, 12, 1994).monthStr()), "Dec");
}

TEST(Date, TextsFollowTheDateOrder)
{
    // Order 0 gives month-day-year, 1 day-month-year and 2 year-month-day in the short text. The
    // long text puts the month before the day only for order 0.
    struct Case {
        const char* order;
        const char* shortText;
        const char* longText;
    } cases[] = {
        {"0", "10-22-1994", "Sat Oct 22nd 1994"},
        {"1", "22-10-1994", "Sat 22nd Oct 1994"},
        {"2", "1994-10-22", "Sat 22nd Oct 1994"},
    };
    const Date d(22, 10, 1994);
    for (const Case& c : cases) {
        ScopedEnv order("PELLIX_DATE_ORDER", c.order);
        EXPECT_EQ(str(d.shortCString()), c.shortText) << c.order;
        // Converting to CString gives the short text.
        EXPECT_EQ(str(static_cast<CString>(d)), c.shortText) << c.order;
        EXPECT_EQ(str(d.longCString()), c.longText) << c.order;
    }
}

TEST(Date, OrdinalSuffixes)
{
    ScopedEnv order("PELLIX_DATE_ORDER", "1");
    // Days are zero-padded to two digits. 1, 21 and 31 take "st"; 2 and 22 take "nd"; 3 and 23
    // take "rd"; every other day, including 11 to 13, takes "th".
    struct Case {
        short day;
        const char* longText;
    } cases[] = {
        {1, "Fri 01st Jul 1994"}, {2, "Sat 02nd Jul 1994"}, {3, "Sun 03rd Jul 1994"}, {4, "Mon 04th Jul 1994"},
        {11, "Mon 11th Jul 1994"}, {12, "Tue 12th Jul 1994"}, {13, "Wed 13th Jul 1994"}, {21, "Thu 21st Jul 1994"},
        {22, "Fri 22nd Jul 1994"}, {23, "Sat 23rd Jul 1994"}, {30, "Sat 30th Jul 1994"}, {31, "Sun 31st Jul 1994"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(str(Date(c.day, 7, 1994).longCString()), c.longText);

    // setTH writes two characters in place and never past the end of the text.
    CString text("12345678");
    // Position 2 is 1-based, so the 3rd's "rd" overwrites the second and third characters.
    Date(3, 1, 1995).setTH(text, 2);
    EXPECT_EQ(str(text), "1rd45678");
    // At position 8 the suffix would run past the eighth and last character, so nothing is
    // written.
    Date(3, 1, 1995).setTH(text, 8);
    EXPECT_EQ(str(text), "1rd45678");
    CString empty;
    Date(3, 1, 1995).setTH(empty, 1);
    EXPECT_EQ(str(empty), "");
}

TEST(Date, DayArithmetic)
{
    Date d(31, 12, 1994);
    d += 1;
    EXPECT_TRUE(d == Date(1, 1, 1995));
    Date leap(1, 3, 1996);
    leap -= 1;
    EXPECT_TRUE(leap == Date(29, 2, 1996));
    Date far(1, 1, 1970);
    // 32506 days after day 1 is day 32507, the last day in range.
    far += 32506;
    EXPECT_TRUE(far == Date(31, 12, 2058));
    // 1996 is a leap year, so February has 29 days. The difference turns negative when the later
    // date is on the left.
    EXPECT_EQ(Date(1, 3, 1996) - Date(1, 2, 1996), 29);
    EXPECT_EQ(Date(1, 2, 1996) - Date(1, 3, 1996), -29);
}

TEST(Date, ComparisonsOrderByDayNumberWithInvalidFirst)
{
    const Date a(1, 1, 1970), b(2, 1, 1970), invalid;
    EXPECT_TRUE(a < b && b > a && a <= b && b >= a && a != b);
    EXPECT_TRUE(a <= a && a >= a && a == Date(1, "jan", 1970));
    EXPECT_FALSE(a < a || a > a || a != a);
    // The invalid date's 0 sorts before every valid day number, and any two invalid dates compare
    // equal.
    EXPECT_TRUE(invalid < a);
    EXPECT_TRUE(invalid == Date(29, 2, 1994));
}

TEST(Date, DayNumbersOutOfRangeDoNotReadPastTheTables)
{
    // Arithmetic may leave the range; the fields are meaningless but the day
    // number is kept and nothing is read outside the month table.
    Date early(1, 1, 1970);
    // Day 1 minus 1000 is day -999.
    early -= 1000;
    EXPECT_EQ(static_cast<short>(early), -999);
    Date earliest{static_cast<short>(-32768)};
    EXPECT_EQ(static_cast<short>(earliest), -32768);
    // Even the lowest short value gives a weekday from 1 to 7.
    EXPECT_GE(earliest.dayOfWeek(), 1);
    EXPECT_LE(earliest.dayOfWeek(), 7);
}

struct ParseCase {
    const char* order;
    const char* text;
    short day, month, year; // 0, 0, 0: the invalid date
};

TEST(Date, ParsesTheFiveForms)
{
    // The numeric forms follow the date order, so under order 0 "22/10/1994" reads 22 as the month
    // and fails. Forms with a month name take the day before or after a three-letter month, with
    // an optional suffix, under any order. Years need four digits.
    const ParseCase cases[] = {
        {"1", "22-10-1994", 22, 10, 1994},
        {"1", "22/10/1994", 22, 10, 1994},
        {"1", "1.1.1995", 1, 1, 1995},
        {"0", "10/22/1994", 22, 10, 1994},
        {"2", "1994-10-22", 22, 10, 1994},
        {"1", "1st Jan 1995", 1, 1, 1995},
        {"1", "1 jan 1995", 1, 1, 1995},
        {"1", "JAN 1st 1995", 1, 1, 1995},
        {"1", "Jan 1 1995", 1, 1, 1995},
        {"2", "22nd Oct 1994", 22, 10, 1994},
        // The suffix is not checked against the day.
        {"1", "22st Oct 1994", 22, 10, 1994},
        {"0", "Oct 22nd 1994", 22, 10, 1994},
        // Texts that match no form, or give no valid date.
        {"1", "Jan 1, 1995", 0, 0, 0},
        {"1", "1.1.95", 0, 0, 0},
        {"1", "22-10-94", 0, 0, 0},
        {"0", "22/10/1994", 0, 0, 0},
        {"1", "31-02-1994", 0, 0, 0},
        {"1", "1 Foo 1995", 0, 0, 0},
        {"1", "1 October 1995", 0, 0, 0},
        {"1", " 1 Jan 1995", 0, 0, 0},
        {"1", "", 0, 0, 0},
        // 67506 must not wrap round to 1970.
        {"1", "1-1-67506", 0, 0, 0},
        {"1", "1 Jan 67506", 0, 0, 0},
        {"1", "1-1-99999999999999999999", 0, 0, 0},
    };
    // Each text is checked with both the parsing constructor and gIsValidDate.
    for (const ParseCase& c : cases) {
        ScopedEnv order("PELLIX_DATE_ORDER", c.order);
        const Date parsed{CString(c.text)};
        const Date expected = c.year ? Date(c.day, c.month, c.year) : Date();
        EXPECT_EQ(static_cast<short>(parsed), static_cast<short>(expected)) << "'" << c.text << "' order " << c.order;
        EXPECT_EQ(Date::gIsValidDate(CString(c.text)), c.year ? 1 : 0) << "'" << c.text << "'";
    }
}

TEST(Date, CountrySettingsAreReadOnEveryUse)
{
    const Date d(22, 10, 1994);
    {
        ScopedEnv order("PELLIX_DATE_ORDER", "2");
        EXPECT_EQ(str(d.shortCString()), "1994-10-22");
        // setenv inside the scope takes effect at the very next call, so the order is not cached.
        setenv("PELLIX_DATE_ORDER", "1", 1);
        EXPECT_EQ(str(d.shortCString()), "22-10-1994");
    }
    // Without the variable, or with a value it does not know, the locale decides;
    // the tests run in the C locale, whose dates are month-day-year.
    for (const char* value : {static_cast<const char*>(nullptr), "", "3", "-1", "1x", "day"}) {
        ScopedEnv order("PELLIX_DATE_ORDER", value);
        EXPECT_EQ(str(d.shortCString()), "10-22-1994") << (value ? value : "(unset)");
    }
}

TEST(Date, OrderOfTheLocaleDateFormat)
{
    // The order comes from whichever day, month or year conversion appears first in a
    // strftime-style format. "%D" counts as month first and "%F" as year first. "%%" is a literal
    // percent, not a conversion. A format with none of these falls back to month-day-year.
    struct Case {
        const char* format;
        int order;
    } cases[] = {
        {"%m/%d/%y", monthDayYear}, {"%D", monthDayYear}, {"%b %e %Y", monthDayYear}, {"%d/%m/%Y", dayMonthYear},
        {"%d.%m.%Y", dayMonthYear}, {"%e. %B %Y", dayMonthYear}, {"%-d/%-m/%Y", dayMonthYear},
        {"%Y-%m-%d", yearMonthDay}, {"%F", yearMonthDay}, {"%Y\xE5\xB9\xB4%m\xE6\x9C\x88%d\xE6\x97\xA5", yearMonthDay},
        {"%Ey", yearMonthDay}, {"100%% %d", dayMonthYear}, {"", monthDayYear}, {"%", monthDayYear},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dateOrderOfFormat(c.format), c.order) << c.format;
}

TEST(Date, FromCalendarTimeInTheLocalZone)
{
    // The date is the local date in TZ. At t = 0 it is still 31 December 1969 in EST5, which is
    // out of range, and 18000 seconds (five hours) later it is 1 January 1970. 2808604800 is 32507
    // * 86400, the start of day 32508, one past the last.
    struct Case {
        const char* zone;
        long t;
        short day, month, year; // 0, 0, 0: the invalid date
    } cases[] = {
        {"UTC0", 0, 1, 1, 1970},
        {"JST-9", 0, 1, 1, 1970},
        {"EST5", 0, 0, 0, 0},
        {"EST5", 18000, 1, 1, 1970},
        {"UTC0", 782784000, 22, 10, 1994},
        {"EST5", 782784000, 21, 10, 1994},
        {"UTC0", 2808604800L, 0, 0, 0},
    };
    for (const Case& c : cases) {
        ScopedEnv zone("TZ", c.zone);
        const Date expected = c.year ? Date(c.day, c.month, c.year) : Date();
        EXPECT_EQ(static_cast<short>(Date(c.t)), static_cast<short>(expected)) << c.zone << " " << c.t;
    }
}

TEST(Date, ParsingFromTwoThreadsAtOnce)
{
    // Each thread parses five forms of 22 October 1994, day 9061, 2000 times. Any other result is
    // counted, so parse state shared between threads would show up in the sum.
    ScopedEnv order("PELLIX_DATE_ORDER", "1");
    const char* texts[] = {"22-10-1994", "Oct 22nd 1994", "22 Oct 1994", "Oct 22 1994", "22nd Oct 1994"};
    auto parseMany = [&texts](int* wrong) {
        for (int i = 0; i < 2000; ++i)
            if (static_cast<short>(Date(CString(texts[i % 5]))) != 9061)
                ++*wrong;
    };
    int wrongA = 0, wrongB = 0;
    std::thread a(parseMany, &wrongA), b(parseMany, &wrongB);
    a.join();
    b.join();
    EXPECT_EQ(wrongA + wrongB, 0);
}

} // namespace
