#pragma once

#include <ctime>
#include <mutex>

// The country settings that dates and times are read and written by. They come
// from the locale's LC_TIME formats, and the environment variables
// PELLIX_DATE_ORDER and PELLIX_CLOCK override them; both are read anew on
// every call, so a change takes effect at the next text.

// Date orders: month-day-year, day-month-year, year-month-day.
enum DateOrder { monthDayYear = 0, dayMonthYear = 1, yearMonthDay = 2 };

int countryDateOrder();
// 12 or 24.
int countryClock();

// The conversion letter of the strftime directive at format (which holds a
// '%'), past its flags, width and E or O modifier; NUL at the end of format.
// next is set just past the letter.
inline char directiveLetter(const char* format, const char*& next)
{
    const char* p = format + 1;
    while (*p == '-' || *p == '_' || *p == '^' || *p == '#' || *p == 'E' || *p == 'O' || (*p >= '0' && *p <= '9'))
        ++p;
    next = *p ? p + 1 : p;
    return *p;
}

// What the first directive of a strftime format that classify knows says (a
// letter it does not know gives -1); fallback when no directive is known.
template <typename Classify>
int firstKnownDirective(const char* format, Classify classify, int fallback)
{
    for (const char* p = format; *p;) {
        if (*p != '%') {
            ++p;
            continue;
        }
        const int answer = classify(directiveLetter(p, p));
        if (answer >= 0)
            return answer;
    }
    return fallback;
}

// The order of a strftime date format such as "%d.%m.%Y": whichever of day,
// month and year it names first decides; month-day-year when it names none.
inline int dateOrderOfFormat(const char* format)
{
    return firstKnownDirective(format, [](char letter) -> int {
        switch (letter) {
        case 'd': case 'e':
            return dayMonthYear;
        case 'm': case 'b': case 'B': case 'h': case 'D':
            return monthDayYear;
        case 'y': case 'Y': case 'C': case 'G': case 'F':
            return yearMonthDay;
        default:
            return -1;
        }
    }, monthDayYear);
}

// The clock of a strftime time format: 12 when it shows the hours of a 12-hour
// clock ("%I", "%l", "%r") before any of a 24-hour clock, else 24.
inline int clockOfFormat(const char* format)
{
    return firstKnownDirective(format, [](char letter) -> int {
        switch (letter) {
        case 'I': case 'l': case 'r':
            return 12;
        case 'H': case 'k': case 'R': case 'T':
            return 24;
        default:
            return -1;
        }
    }, 24);
}

// The date and time expressions are shared by every thread, and matching
// writes state that all regular expressions share: reading a date or time
// text holds this lock.
std::mutex& dateTimeTextLock();

// The local calendar fields of the calendar time t; false when t has none.
// localtime_r, not ctime or localtime: the clock thread and the main thread
// both convert. Unlike localtime, localtime_r need not look at TZ again, so
// tzset makes a change of zone count from the next conversion on.
inline bool localTimeOf(long t, struct tm& local)
{
    const time_t calendarTime = t;
    tzset();
    return localtime_r(&calendarTime, &local) != nullptr;
}
