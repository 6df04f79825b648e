/*
 * Tests Time, a count of seconds since midnight. It is built from fields, text or a calendar time,
 * and it does arithmetic and comparison on that count. It prints and parses on a 12- or 24-hour
 * clock chosen by PELLIX_CLOCK, or else by the locale, and takes the time of day from a calendar
 * time in the TZ zone. ScopedEnv sets each variable for one scope and then puts it back.
 */
#include <pellix/date.h>
#include <pellix/time.h>

#include "../../lib/country.h"
#include "scoped_env.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

std::string str(const CString& s) { return std::string(static_cast<const char*>(s)); }

TEST(Time, FieldsOfTheCount)
{
    const Time t(13, 5, 9);
    // 13*3600 + 5*60 + 9 = 47109.
    EXPECT_EQ(static_cast<long>(t), 47109);
    EXPECT_EQ(t.hours(), 13);
    EXPECT_EQ(t.minutes(), 5);
    EXPECT_EQ(t.seconds(), 9);
    EXPECT_EQ(static_cast<long>(Time()), 0);
    // No range test and no wrap at midnight.
    EXPECT_EQ(static_cast<long>(Time(25, 99, 0)), 95940);
    // 23:00 plus two hours reads back as hour 25, not hour 1.
    Time late(23, 0, 0);
    late += 7200;
    EXPECT_EQ(late.hours(), 25);
    EXPECT_EQ(late.minutes(), 0);
}

TEST(Time, ArithmeticAndComparisons)
{
    // The difference is in signed seconds, negative when the left time is the earlier one.
    EXPECT_EQ(Time(10, 0, 0) - Time(9, 30, 0), 1800);
    EXPECT_EQ(Time(9, 30, 0) - Time(10, 0, 0), -1800);
    Time t(9, 30, 0);
    t += 90;
    // 9:30 is 34200 seconds; adding 90 gives 34290, and subtracting that brings the count to
    // exactly 0.
    EXPECT_EQ(static_cast<long>(t), 34290);
    t -= 34290;
    EXPECT_EQ(static_cast<long>(t), 0);
    const Time a(9, 0, 0), b(9, 0, 1);
    EXPECT_TRUE(a < b && b > a && a <= b && b >= a && a != b);
    // Equality is on the count, so 8:60:00 equals 9:00:00.
    EXPECT_TRUE(a == Time(8, 60, 0) && a <= a && a >= a);
    EXPECT_FALSE(a < a || a > a || a != a);
}

TEST(Time, TextsFollowTheClock)
{
    struct Case {
        const char* clock;
        unsigned short h, m, s;
        const char* shortText;
        const char* longText;
    } cases[] = {
        {"24", 13, 5, 9, "13:05", "13:05:09"},
        {"24", 0, 0, 0, "00:00", "00:00:00"},
        {"24", 25, 0, 0, "25:00", "25:00:00"},
        {"12", 13, 5, 9, "01:05pm", "01:05:09pm"},
        {"12", 0, 0, 0, "12:00am", "12:00:00am"},
        {"12", 0, 5, 7, "12:05am", "12:05:07am"},
        {"12", 12, 0, 0, "12:00pm", "12:00:00pm"},
        {"12", 9, 30, 0, "09:30am", "09:30:00am"},
        {"12", 11, 59, 59, "11:59am", "11:59:59am"},
        {"12", 23, 59, 59, "11:59pm", "11:59:59pm"},
    };
    // On the 12-hour clock hour 0 prints as 12am, 12 as 12pm and 13 as 01pm; the 24-hour clock
    // prints the hour as stored, 25 included. The CString conversion gives the short text.
    for (const Case& c : cases) {
        ScopedEnv clock("PELLIX_CLOCK", c.clock);
        const Time t(c.h, c.m, c.s);
        EXPECT_EQ(str(t.shortCString()), c.shortText) << c.clock << " " << c.h;
        EXPECT_EQ(str(static_cast<CString>(t)), c.shortText) << c.clock << " " << c.h;
        EXPECT_EQ(str(t.longCString()), c.longText) << c.clock << " " << c.h;
    }
}

TEST(Time, ParsesTheFourForms)
{
    struct Case {
        const char* clock;
        const char* text;
        long seconds;
    } cases[] = {
        {"24", "9:30", 34200},
        {"24", "09:30:15", 34215},
        {"24", "9.30", 34200},
        {"24", "25:99", 95940},
        {"12", "9:30", 34200},
        {"12", "21:30", 77400},
        {"12", "9:30pm", 77400},
        {"12", "9:30PM", 77400},
        {"12", "9:30:15pM", 77415},
        {"12", "12:15am", 900},
        {"12", "12:15:01AM", 901},
        {"12", "12:15pm", 44100},
        {"12", "11:59am", 43140},
        // Texts that match no form.
        {"24", "9:30pm", 0},
        {"24", "9:30:15am", 0},
        {"12", "9:30 pm", 0},
        {"24", "930", 0},
        {"24", "123:00", 0},
        {"24", "9:30:", 0},
        {"24", "", 0},
    };
    // A text is an hour of one or two digits, a separator, two-digit minutes and optional seconds,
    // with am or pm in any case only on the 12-hour clock and only right after the digits. 12am is
    // hour 0, so 12:15am is 900, and 12pm stays 12, so 12:15pm is 44100. A 24-hour text is still
    // read on the 12-hour clock, and a text that matches no form gives 0.
    for (const Case& c : cases) {
        ScopedEnv clock("PELLIX_CLOCK", c.clock);
        EXPECT_EQ(static_cast<long>(Time(CString(c.text))), c.seconds) << "'" << c.text << "' clock " << c.clock;
    }
}

TEST(Time, CountrySettingsAreReadOnEveryUse)
{
    const Time t(13, 5, 0);
    {
        ScopedEnv clock("PELLIX_CLOCK", "12");
        EXPECT_EQ(str(t.shortCString()), "01:05pm");
        // Changing the variable inside the scope changes the very next text, so the setting is not
        // cached.
        setenv("PELLIX_CLOCK", "24", 1);
        EXPECT_EQ(str(t.shortCString()), "13:05");
    }
    // Without the variable, or with a value it does not know, the locale decides;
    // the tests run in the C locale, whose clock has 24 hours.
    for (const char* value : {static_cast<const char*>(nullptr), "", "13", "0", "12h"}) {
        // A null value unsets the variable. On the 24-hour clock a pm suffix matches no form, so
        // "1:05pm" reads as 0.
        ScopedEnv clock("PELLIX_CLOCK", value);
        EXPECT_EQ(str(t.shortCString()), "13:05") << (value ? value : "(unset)");
        EXPECT_EQ(static_cast<long>(Time(CString("1:05pm"))), 0) << (value ? value : "(unset)");
    }
}

TEST(Time, ClockOfTheLocaleTimeFormat)
{
    struct Case {
        const char* format;
        int clock;
    } cases[] = {
        {"%H:%M:%S", 24}, {"%T", 24}, {"%R", 24}, {"%k.%M", 24}, {"%r", 12},
        {"%I:%M:%S %p", 12}, {"%l:%M %p", 12}, {"%p %I\xE6\x99\x82%M\xE5\x88\x86", 12}, {"%-I:%M", 12}, {"", 24},
    };
    // A format that shows the hour with %I, %l or %-I, or that holds %r, counts as a 12-hour
    // clock; any other format, the empty one included, counts as 24.
    for (const Case& c : cases)
        EXPECT_EQ(clockOfFormat(c.format), c.clock) << c.format;
}

TEST(Time, FromCalendarTimeInTheLocalZone)
{
    struct Case {
        const char* zone;
        long t;
        long seconds;
    } cases[] = {
        {"UTC0", 0, 0},
        {"JST-9", 0, 32400},
        {"EST5", 0, 68400},
        {"UTC0", 782784000 + 47109, 47109},
        {"UTC0", 2808604799L, 86399},
    };
    // Only the time of day in TZ is kept. At calendar time 0, JST-9 gives 9:00 (32400) and EST5
    // gives 19:00 of the day before (68400). 2808604799 lies past the 32-bit signed range and ends
    // a day, so it gives 86399.
    for (const Case& c : cases) {
        ScopedEnv zone("TZ", c.zone);
        EXPECT_EQ(static_cast<long>(Time(c.t)), c.seconds) << c.zone << " " << c.t;
    }
}

// Dates and times share the regular-expression machinery, so reading both
// in two threads at once must give the right answers too.
TEST(Time, ParsingBesideDatesInAnotherThread)
{
    // Each thread parses 2000 texts. All three time texts stand for 21:30:15, which is 77415
    // seconds, and all three date texts stand for one day, which counts as 9061.
    ScopedEnv clock("PELLIX_CLOCK", "12");
    ScopedEnv order("PELLIX_DATE_ORDER", "1");
    int wrongTimes = 0, wrongDates = 0;
    std::thread times([&wrongTimes] {
        const char* texts[] = {"9:30:15pm", "21:30:15", "09:30:15PM"};
        for (int i = 0; i < 2000; ++i)
            if (static_cast<long>(Time(CString(texts[i % 3]))) != 77415)
                ++wrongTimes;
    });
    std::thread dates([&wrongDates] {
        const char* texts[] = {"22-10-1994", "Oct 22nd 1994", "22 Oct 1994"};
        for (int i = 0; i < 2000; ++i)
            if (static_cast<short>(Date(CString(texts[i % 3]))) != 9061)
                ++wrongDates;
    });
    times.join();
    dates.join();
    EXPECT_EQ(wrongTimes, 0);
    EXPECT_EQ(wrongDates, 0);
}

} // namespace
