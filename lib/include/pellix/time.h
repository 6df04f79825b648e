#pragma once

#include <pellix/export.h>
#include <pellix/cstring.h>
#include <pellix/regexp.h>

// A time of day as a count of seconds since midnight. Arithmetic does not wrap
// at midnight, so counts outside one day occur and show as they compute.
// Texts are read and written by the 12- or 24-hour clock of the country settings.
class PELLIX_API Time {
public:
    Time();
    // No range test: Time(25, 99, 0) is simply 95940 seconds.
    Time(const unsigned short hours, const unsigned short minutes, const unsigned short seconds);
    // The local time of the calendar time t (seconds since 1 January 1970).
    Time(long t);
    Time(const CString& text);

    Time& operator+=(long s);
    Time& operator-=(long s);
    long operator-(const Time& other) const;
    int operator==(const Time& other) const;
    int operator!=(const Time& other) const;
    int operator<(const Time& other) const;
    int operator>(const Time& other) const;
    int operator<=(const Time& other) const;
    int operator>=(const Time& other) const;

    operator long() const;
    unsigned short hours() const;
    unsigned short minutes() const;
    unsigned short seconds() const;
    // Hours and minutes.
    operator CString() const;
    CString shortCString() const;
    // Hours, minutes and seconds.
    CString longCString() const;

    // The four written forms a time is read from; the last two, with "am" or
    // "pm", only under the 12-hour clock.
    static RegExp timeFormat1;
    static RegExp timeFormat2;
    static RegExp timeFormat3;
    static RegExp timeFormat4;

private:
    int m_seconds;
};

// The current local time.
PELLIX_API Time systemTime();
