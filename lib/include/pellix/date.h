#pragma once

#include <pellix/export.h>
#include <pellix/cstring.h>
#include <pellix/regexp.h>

// A calendar date from 1 January 1970 to 31 December 2058, held both as a day
// number (1 for the first day, 0 for no valid date) and as day, month and year.
// Texts are read and written in the date order of the user's country settings.
class PELLIX_API Date {
public:
    Date();
    Date(short number);
    Date(short day, short month, short year);
    // The month is named by its three-letter English abbreviation, in any case.
    Date(short day, const char* monthName, short year);
    // The local date of the calendar time t (seconds since 1 January 1970).
    Date(long t);
    Date(const CString& text);

    operator short() const;
    short year() const;
    short month() const;
    // 1 for Monday up to 7 for Sunday.
    short dayOfWeek() const;
    CString dayStr() const;
    CString monthStr() const;
    operator CString() const;
    CString shortCString() const;
    CString longCString() const;

    // A month or year of 0 stands for this date's own.
    short daysInMonth(short month, short year) const;
    short daysInYear(short year) const;
    int isLeapYear(short year) const;
    // Writes this date's ordinal suffix ("st", "nd", "rd", "th") over the
    // characters at positions pos and pos + 1 of text.
    void setTH(CString& text, int pos) const;

    // Day arithmetic does not validate: it may leave the range 1970 to 2058.
    Date& operator+=(short days);
    Date& operator-=(short days);
    short operator-(const Date& other) const;
    int operator==(const Date& other) const;
    int operator!=(const Date& other) const;
    int operator<(const Date& other) const;
    int operator>(const Date& other) const;
    int operator<=(const Date& other) const;
    int operator>=(const Date& other) const;
    // Recomputes day, month and year from the day number.
    short setDayMonthYear();

    static int gIsLeapYear(short year);
    static short gDaysInYear(short year);
    // 0 for a month outside 1 to 12.
    static short gDaysInMonth(short month, short year);
    static int gIsValidDate(short day, short month, short year);
    static int gIsValidDate(short day, const char* monthName, short year);
    static int gIsValidDate(const CString& text);

    static const short startYear;
    static const short maxYear;
    static const short monthsPerYear;
    static const short daysPerWeek;
    static const short numDays[12];
    static const char* const dayName[7];
    static const char* const monthName[12];

    // The five written forms a date is read from, tried in this order.
    static RegExp ddmmyyFormat;
    static RegExp ddmmmyyFormat1;
    static RegExp ddmmmyyFormat2;
    static RegExp ddmmmyyFormat3;
    static RegExp ddmmmyyFormat4;

private:
    short m_number;
    short m_day;
    short m_month;
    short m_year;
};

// Today's local date.
PELLIX_API Date systemDate();
