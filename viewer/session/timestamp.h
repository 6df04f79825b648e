#pragma once

#include <pellix/regexp.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

// A moment: nanoseconds since 1 January 1970 UTC.
using Moment = std::int64_t;
// A line that holds no timestamp.
constexpr Moment NoMoment = INT64_MIN;

// A style's own timestamp: the value of its TIMESTAMP entry, "EXPRESSION =>
// LAYOUT" (split at the last " => "). The expression finds the timestamp in a
// line; the layout reads the text it matched, from its start: %Y (four
// digits), %y (two, 1970 to 2069), %m, %d, %e (day, blank-padded), %b (month
// name, three letters, any case), %H, %M, %S, %f (fractions of a second, 1 to
// 9 digits), %z (Z, +hh, +hhmm, +hh:mm), %s (seconds since 1970), %% (a per
// cent sign); a blank matches one or more blanks, any other character itself.
struct TimestampLayout {
    // Whether the value reads: "" when it does, else why not.
    static std::string check(const char* value);
    bool set(const char* value);
    bool empty() const { return !m_expression; }

    std::shared_ptr<RegExp> m_expression;
    std::string m_layout;
};

// Reads the time of a line: the first timestamp in it (in its first
// LookBytes bytes), by the style's layout when it has one, else by the common
// forms: ISO 8601 (date, then T or a blank, hh:mm[:ss[.fraction]], then Z,
// +hh:mm, +hhmm, +hh or no zone); syslog's "Mon dd hh:mm:ss"; the common web
// log's "[dd/Mon/yyyy:hh:mm:ss zone]"; 10 or 13 digits of seconds or
// milliseconds since 1970 at the line's start. A time without a zone is local
// time. A syslog time takes the year that puts it closest before the
// reference (the file's modification time; a day's grace for lines written
// since). Dates outside 1970 to 2058 are not read. Keeps the last day it
// worked out, so that the lines of one day cost little. One reader per thread.
class TimestampReader {
public:
    static constexpr std::size_t LookBytes = 1024;

    explicit TimestampReader(std::time_t reference = std::time(nullptr), TimestampLayout layout = {});
    Moment read(const char* line, std::size_t n);
    void setReference(std::time_t reference);

private:
    Moment readLayout(const char* line, std::size_t n);
    Moment readAt(const char* p, const char* end, const char* line);
    Moment iso(const char* p, const char* end);
    Moment syslog(const char* p, const char* end);
    Moment webLog(const char* p, const char* end);
    Moment epoch(const char* p, const char* end);
    // Seconds since 1970 of a day and a time of day; local time unless
    // zoned (offset seconds east of UTC). NoMoment for a date the
    // calendar does not hold.
    Moment momentOf(int year, int month, int day, int hour, int minute, int second, bool zoned, int offset);
    std::int64_t dayNumber(int year, int month, int day);
    int localOffset(std::int64_t utcSeconds);

    std::time_t m_reference;
    int m_referenceYear;
    TimestampLayout m_layout;
    int m_lastDayKey = -1;
    std::int64_t m_lastDay = 0;
    std::int64_t m_lastHour = INT64_MIN;
    int m_lastOffset = 0;
};
