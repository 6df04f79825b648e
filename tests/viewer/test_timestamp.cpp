// The time of a log line: the common forms, zones, fractions, local time,
// syslog's missing year, a style's own layout, and lines without a time.

#include "timestamp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

// One second in Moment units. The fraction cases add nanoseconds (.5 becomes 500000000), so
// 1709633472 * S is that second as a Moment.
constexpr Moment S = 1000000000;

// A fixed local zone (no tz database needed) for the test's time, the old
// one back after it.
class LocalZone {
public:
    // The old TZ is copied into m_old before setenv, since setenv may overwrite what getenv
    // pointed to. tzset then makes the C library's local-time functions reread TZ.
    explicit LocalZone(const char* zone)
    {
        if (const char* old = std::getenv("TZ"))
            m_old = old, m_had = true;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // Puts back the saved TZ, or removes TZ if there was none, and calls tzset again so later
    // tests see the zone they started with.
    ~LocalZone()
    {
        if (m_had)
            ::setenv("TZ", m_old.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::string m_old;
    // Tells a TZ that was unset apart from one that was saved, so the destructor unsets rather
    // than sets.
    bool m_had = false;
};

struct Case {
    const char* line;
    Moment expected;
};

// One reader reads every case in order, so each line is read after the earlier ones on the same
// reader. The line itself becomes the failure message.
void expectTimes(TimestampReader& reader, const Case* cases, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        const std::string line = cases[i].line;
        EXPECT_EQ(reader.read(line.data(), line.size()), cases[i].expected) << line;
    }
}

// 2024-01-10 12:00:00 UTC.
constexpr std::time_t Reference = 1704888000;

} // namespace

TEST(Timestamps, CommonFormsZonesAndFractions)
{
    // With EST5EDT, a zoneless 12:00 on 15 January is 17:00 UTC (1705338000). On 1 July it is
    // 16:00 UTC under summer time (1719849600).
    const LocalZone zone("EST5EDT,M3.2.0,M11.1.0");
    TimestampReader reader(Reference);
    // Offsets are subtracted to reach UTC. For example, 10:11:12+01:00 is 1709633472 - 3600 =
    // 1709629872, and -0530 adds 19800 to give 1709653272.
    const Case cases[] = {
        {"2024-03-05T10:11:12Z GET /", 1709633472 * S},
        {"2024-03-05T10:11:12+01:00 x", 1709629872 * S},
        {"2024-03-05 10:11:12-0530 x", 1709653272 * S},
        {"2024-02-29T00:00:00+05 leap day", 1709146800 * S},
        {"2024-03-05T10:11:12.5Z", 1709633472 * S + 500000000},
        {"2024-03-05T10:11:12,123456789Z", 1709633472 * S + 123456789},
        {"2024-03-05T10:11:12.1234567891Z", 1709633472 * S + 123456789},
        {"2024-03-05T10:11Z", 1709633460 * S},
        // No zone: local time, standard and summer time.
        {"2024-01-15 12:00:00 local", 1705338000 * S},
        {"2024-07-01T12:00:00", 1719849600 * S},
        // The first timestamp, wherever it stands.
        {"INFO [main] 2024-03-05T10:11:12Z then 2025-01-01T00:00:00Z", 1709633472 * S},
        {"127.0.0.1 - - [10/Oct/2000:13:55:36 -0700] \"GET /\" 200", 971211336 * S},
        {"[10/oct/2000:20:55:36 +0000]", 971211336 * S},
        {"1709633472 epoch seconds", 1709633472 * S},
        {"1709633472.25 with a fraction", 1709633472 * S + 250000000},
        {"1709633472123 epoch milliseconds", 1709633472123 * 1000000},
    };
    expectTimes(reader, cases, std::size(cases));
}

TEST(Timestamps, LinesWithoutATime)
{
    TimestampReader reader(Reference);
    // The timestamp starts LookBytes + 1 bytes into the line, past the part the reader looks at,
    // so it must not be found.
    const std::string pastTheLook = std::string(TimestampReader::LookBytes, 'x') + " 2024-03-05T10:11:12Z";
    const Case cases[] = {
        {"", NoMoment},
        {"    at com.example.Main.run(Main.java:42)", NoMoment},
        {"2024-13-05T10:11:12Z month 13", NoMoment},
        {"2024-02-30T10:11:12Z no such day", NoMoment},
        {"2024-03-05T25:11:12Z hour 25", NoMoment},
        {"2024-03-05 alone, no time", NoMoment},
        {"12024-03-05T10:11:12Z part of a longer number", NoMoment},
        {"x1709633472 not at the start", NoMoment},
        {"170963347 nine digits", NoMoment},
        {"17096334721 eleven digits", NoMoment},
        {"1969-12-31T23:59:59Z before the calendar", NoMoment},
        {"Janitor 12 10:11:12 not a month", NoMoment},
        {"[10/Oct/2000:13:55:36 -0700 unclosed", NoMoment},
        {pastTheLook.c_str(), NoMoment},
    };
    for (const Case& c : cases) {
        const std::string line = c.line;
        // Every case here expects NoMoment. The message is cut to 60 bytes because one line is
        // LookBytes long.
        EXPECT_EQ(reader.read(line.data(), line.size()), NoMoment) << line.substr(0, 60);
    }
}

TEST(Timestamps, SyslogTakesTheYearClosestBeforeTheReference)
{
    // UTC0 makes the zoneless syslog times read as UTC. Jan 10 11:00:00 is 1704884400, an hour
    // before Reference.
    const LocalZone zone("UTC0");
    TimestampReader reader(Reference);
    // Feb 1 lies weeks past the reference date, so it takes the year before: 1675209600 is
    // 2023-02-01 00:00 UTC.
    const Case cases[] = {
        {"Jan 10 11:00:00 host sshd[1]: before the reference", 1704884400 * S},
        {"Dec 31 23:00:00 host cron: last year", 1704063600 * S},
        // Written an hour after the file's time was taken: this year still.
        {"Jan 10 13:00:00 host app: just after", 1704891600 * S},
        {"Feb  1 00:00:00 host app: weeks after is last year", 1675209600 * S},
        {"Feb 01 00:00:00 host app: zero-padded", 1675209600 * S},
        {"<13>Jan 10 11:00:00 host with a priority", 1704884400 * S},
    };
    expectTimes(reader, cases, std::size(cases));
}

TEST(Timestamps, MixedFormsInOneFileShareTheClock)
{
    const LocalZone zone("UTC0");
    TimestampReader reader(Reference);
    // All five lines name the same instant, 2024-01-10 11:00 UTC. The zoned one reads 12:00+01:00.
    const Case cases[] = {
        {"2024-01-10T11:00:00Z iso", 1704884400 * S},
        {"Jan 10 11:00:00 host syslog", 1704884400 * S},
        {"[10/Jan/2024:11:00:00 +0000] web", 1704884400 * S},
        {"1704884400 epoch", 1704884400 * S},
        {"2024-01-10T12:00:00+01:00 zoned iso", 1704884400 * S},
    };
    expectTimes(reader, cases, std::size(cases));
}

TEST(Timestamps, AStyleLayout)
{
    const LocalZone zone("UTC0");
    struct LayoutCase {
        const char* value;
        const char* line;
        Moment expected;
    };
    // Each value is a pattern, then "=>", then a layout of % fields. For example, T240305101112
    // under T%y%m%d%H%M%S is 2024-03-05 10:11:12 UTC, which is 1709633472.
    const LayoutCase cases[] = {
        {"[0-9][0-9]/[0-9][0-9]/[0-9]* [0-9:]* => %d/%m/%Y %H:%M:%S", "job 3 05/03/2024 10:11:12 done",
         1709633472 * S},
        {"t=[0-9.]* => t=%s.%f", "level=info t=1709633472.5 msg=x", 1709633472 * S + 500000000},
        {"@ .* => @ %b %e %H:%M:%S %Y %z", "@ mar  5 11:11:12 2024 +01:00", 1709633472 * S},
        {"T[0-9]* => T%y%m%d%H%M%S", "id T240305101112", 1709633472 * S},
        // The layout and the text disagree: no time, whatever the common forms say.
        {"D[0-9]* => D%Y-%m", "D2024 2024-03-05T10:11:12Z", NoMoment},
        {"nothing => %Y", "2024-03-05T10:11:12Z", NoMoment},
    };
    for (const LayoutCase& c : cases) {
        TimestampLayout layout;
        // Stops the case if the layout is refused, printing the message that check gives for it.
        ASSERT_TRUE(layout.set(c.value)) << c.value << ": " << TimestampLayout::check(c.value);
        // A fresh reader per case, built with that case's layout.
        TimestampReader reader(Reference, layout);
        const std::string line = c.line;
        EXPECT_EQ(reader.read(line.data(), line.size()), c.expected) << c.value;
    }
    // Each malformed value must draw a non-empty message from check.
    for (const char* bad : {"", "no arrow", "x => ", " => %Y", "x => %Q", "\\(x => %Y"})
        EXPECT_NE(TimestampLayout::check(bad), "") << bad;
}
