/*
 * Converts between a time of day held as seconds since midnight and its text. Text is parsed by
 * matching it against four shared anchored expressions under a lock; the form that matches,
 * together with the country's clock, picks the sscanf layout. Printing writes two-digit fields and
 * adds am or pm under the 12-hour clock. Arithmetic and comparisons work on the seconds count
 * alone, and hours, minutes and seconds are derived from it by division.
 */
#include <pellix/time.h>

#include "country.h"

#include <cstdio>
#include <ctime>

// Compiled when the library is loaded; compiling touches neither disk nor terminal.
RegExp Time::timeFormat1("^[0-9]\\{1,2\\}[^0-9][0-9]\\{1,2\\}$", 0);
// Each expression is anchored at both ends, and any single non-digit separates the numbers, so
// "7.30" and "07:30" both fit the first form.
RegExp Time::timeFormat2("^[0-9]\\{1,2\\}[^0-9][0-9]\\{1,2\\}[^0-9][0-9]\\{1,2\\}$", 0);
// The marker forms need "am" or "pm" in either case straight after the last number, with no space
// between them.
RegExp Time::timeFormat3("^[0-9]\\{1,2\\}[^0-9][0-9]\\{1,2\\}[APap][mM]$", 0);
RegExp Time::timeFormat4("^[0-9]\\{1,2\\}[^0-9][0-9]\\{1,2\\}[^0-9][0-9]\\{1,2\\}[APap][mM]$", 0);

namespace {

enum TimeForm { noForm, hoursMinutesForm, withSecondsForm, hoursMinutesMarkerForm, withSecondsMarkerForm };

// The forms with "am" or "pm" count only under the 12-hour clock.
TimeForm formOf(const char* text, int clock)
{
    // The four expressions are shared static objects, so every match against them runs while
    // holding dateTimeTextLock.
    std::lock_guard<std::mutex> guard(dateTimeTextLock());
    if (Time::timeFormat1.match(text))
        return hoursMinutesForm;
    if (Time::timeFormat2.match(text))
        return withSecondsForm;
    // Under any other clock, text with a marker matches no form and parses as midnight.
    if (clock != 12)
        return noForm;
    if (Time::timeFormat3.match(text))
        return hoursMinutesMarkerForm;
    if (Time::timeFormat4.match(text))
        return withSecondsMarkerForm;
    return noForm;
}

// The expressions allow two digits per number, so the count cannot overflow.
long parse(const char* text)
{
    // Text that fits no form leaves every field at zero, so it parses as midnight.
    long hours = 0, minutes = 0, seconds = 0;
    char marker = '\0';
    switch (formOf(text, countryClock())) {
    case hoursMinutesForm:
        // %*c skips the one separator character without storing it.
        std::sscanf(text, "%ld%*c%ld", &hours, &minutes);
        break;
    case withSecondsForm:
        std::sscanf(text, "%ld%*c%ld%*c%ld", &hours, &minutes, &seconds);
        break;
    case hoursMinutesMarkerForm:
        // The trailing %c reads the first letter of the marker, for example 'p' from "7:30pm".
        std::sscanf(text, "%ld%*c%ld%c", &hours, &minutes, &marker);
        break;
    case withSecondsMarkerForm:
        std::sscanf(text, "%ld%*c%ld%*c%ld%c", &hours, &minutes, &seconds, &marker);
        break;
    case noForm:
        break;
    }
    // "7:30pm" gives 7 + 12 = 19 hours, so the result is 19 * 3600 + 30 * 60 = 70200. "12:15am"
    // gives 0 hours and a result of 900; 12 pm is left as 12.
    if ((marker == 'p' || marker == 'P') && hours < 12)
        hours += 12;
    else if ((marker == 'a' || marker == 'A') && hours == 12)
        hours = 0;
    return 60 * minutes + seconds + 3600 * hours;
}

// Under the 12-hour clock midnight and noon are both 12, hours past noon count
// from 1 again, and "am" or "pm" follows the last number. The separator is
// always ":", whatever the country writes between the numbers.
CString clockText(const Time& t, bool withSeconds)
{
    int h = t.hours();
    const char* marker = "";
    if (countryClock() == 12) {
        // For example, 13:05 becomes "01:05pm", 00:20 becomes "12:20am", and 12:00 stays 12 with
        // "pm".
        marker = h < 12 ? "am" : "pm";
        h = h == 0 || h == 12 ? 12 : h > 12 ? h - 12 : h;
    }
    if (withSeconds)
        return sformat("%02i%s%02i%s%02i%s", h, ":", t.minutes(), ":", t.seconds(), marker);
    return sformat("%02i%s%02i%s", h, ":", t.minutes(), marker);
}

} // namespace

Time::Time() : m_seconds(0) {}

Time::Time(const unsigned short hours, const unsigned short minutes, const unsigned short seconds)
    : m_seconds(seconds + 60 * minutes + 3600 * hours)
{
}

// If localTimeOf reports failure, the time stays at midnight.
Time::Time(long t) : m_seconds(0)
{
    struct tm local;
    if (localTimeOf(t, local))
        m_seconds = local.tm_sec + 60 * local.tm_min + 3600 * local.tm_hour;
}

// Text that fits none of the accepted forms gives midnight.
Time::Time(const CString& text) : m_seconds(static_cast<int>(parse(text))) {}

// Takes the current calendar time and keeps only its local time of day.
Time systemTime() { return Time(static_cast<long>(std::time(nullptr))); }

Time& Time::operator+=(long s)
{
    // The sum is not reduced to a single day, so 23:00 plus 7200 holds 90000 seconds and hours()
    // then reports 25.
    m_seconds = static_cast<int>(m_seconds + s);
    return *this;
}

Time& Time::operator-=(long s)
{
    m_seconds = static_cast<int>(m_seconds - s);
    return *this;
}

// The difference is computed in long and is in seconds; it is negative when other is later.
long Time::operator-(const Time& other) const { return static_cast<long>(m_seconds) - other.m_seconds; }

// This comparison and the five after it compare the seconds count alone.
int Time::operator==(const Time& other) const { return m_seconds == other.m_seconds; }

int Time::operator!=(const Time& other) const { return m_seconds != other.m_seconds; }

int Time::operator<(const Time& other) const { return m_seconds < other.m_seconds; }

int Time::operator>(const Time& other) const { return m_seconds > other.m_seconds; }

int Time::operator<=(const Time& other) const { return m_seconds <= other.m_seconds; }

int Time::operator>=(const Time& other) const { return m_seconds >= other.m_seconds; }

Time::operator long() const { return m_seconds; }

unsigned short Time::hours() const { return static_cast<unsigned short>(m_seconds / 3600); }

// Minutes and seconds are taken from what is left after the whole hours; for example, 3725 seconds
// gives 1 hour, 2 minutes and 5 seconds.
unsigned short Time::minutes() const { return static_cast<unsigned short>((m_seconds - 3600 * hours()) / 60); }

unsigned short Time::seconds() const
{
    return static_cast<unsigned short>(m_seconds - 3600 * hours() - 60 * minutes());
}

// The conversion gives the form without seconds, the same as shortCString().
Time::operator CString() const { return shortCString(); }

CString Time::shortCString() const { return clockText(*this, false); }

CString Time::longCString() const { return clockText(*this, true); }
