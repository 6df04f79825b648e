/*
 * Date keeps a day number alongside the day, month and year it stands for; the number is 1 for 1
 * January 1970 and counts up through 2058, and 0 marks the invalid date. Comparisons and
 * differences use only the number. Constructors turn day, month and year into the number by
 * summing whole years and months, and setDayMonthYear turns a number back by the same sums. The
 * text constructor recognises five written forms through shared regular expressions held under the
 * date-time lock. The country date order, from PELLIX_DATE_ORDER or the locale's date format,
 * decides both how numeric texts are read and how dates are written.
 */
#include <pellix/date.h>

#include "country.h"
#include "fold.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <langinfo.h>

// With maxYear 2058 the last day number is 89 * 365 + 22 leap days = 32507, below the 32767 a
// short holds.
const short Date::startYear = 1970;
const short Date::maxYear = 2058;
const short Date::monthsPerYear = 12;
const short Date::daysPerWeek = 7;
// February's entry is 28; gDaysInMonth adds the leap day.
const short Date::numDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
// dayName starts on Monday, matching dayOfWeek's 1 for Monday.
const char* const Date::dayName[7] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
const char* const Date::monthName[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Compiled when the library is loaded; compiling touches neither disk nor terminal.
RegExp Date::ddmmyyFormat("^[0-9]\\{1,\\}[^0-9][0-9]\\{1,\\}[^0-9][0-9]\\{1,\\}$", 0);
RegExp Date::ddmmmyyFormat1("^[0-9]\\{1,\\}[nstr]\\{1\\}[dht]\\{1\\} [a-zA-Z]\\{3\\} [0-9]\\{1,\\}$", 0);
RegExp Date::ddmmmyyFormat2("^[0-9]\\{1,\\} [a-zA-Z]\\{3\\} [0-9]\\{1,\\}$", 0);
RegExp Date::ddmmmyyFormat3("^[a-zA-Z]\\{3\\} [0-9]\\{1,\\}[nstr]\\{1\\}[dht]\\{1\\} [0-9]\\{1,\\}$", 0);
RegExp Date::ddmmmyyFormat4("^[a-zA-Z]\\{3\\} [0-9]\\{1,\\} [0-9]\\{1,\\}$", 0);

namespace {

std::mutex textLock;

// The value of a country variable when it is one of the two or three allowed
// ones; -1 when it is unset or holds anything else, so that the locale decides.
int environmentChoice(const char* name, const int* allowed, int count)
{
    const char* value = std::getenv(name);
    if (!value || !*value)
        return -1;
    char* end = nullptr;
    const long n = std::strtol(value, &end, 10);
    // strtol must consume the whole value, so "24h" or "12.5" gives -1 and the locale decides.
    if (*end)
        return -1;
    for (int i = 0; i < count; ++i)
        if (n == allowed[i])
            return allowed[i];
    return -1;
}

// 1 to 12 for a month's abbreviation in any case; 0 for anything else.
short monthNumber(const char* name)
{
    if (!name)
        return 0;
    for (short m = 0; m < Date::monthsPerYear; ++m) {
        const char* a = Date::monthName[m];
        const char* b = name;
        // Each letter goes through foldCase before comparing, and both texts must end together, so
        // "Ja" or "January" gives 0.
        while (*a && foldCase(*a) == foldCase(*b))
            ++a, ++b;
        if (!*a && !*b)
            return static_cast<short>(m + 1);
    }
    return 0;
}

// Days in the whole years from 1970 up to, but not including, year: 730 for 1972.
int daysBeforeYear(short year)
{
    int days = 0;
    for (short y = Date::startYear; y < year; ++y)
        days += Date::gDaysInYear(y);
    return days;
}

// Days in the months of year before month: 60 for March 1972, a leap year.
int daysBeforeMonth(short month, short year)
{
    int days = 0;
    for (short m = 1; m < month; ++m)
        days += Date::gDaysInMonth(m, year);
    return days;
}

bool fitsShort(long n) { return n >= SHRT_MIN && n <= SHRT_MAX; }

// Numbers too large for a date's fields would wrap into other, valid looking
// values (67506 into 1970); they give the invalid date instead.
Date fromNumbers(long day, long month, long year)
{
    if (!fitsShort(day) || !fitsShort(month) || !fitsShort(year))
        return Date();
    return Date(static_cast<short>(day), static_cast<short>(month), static_cast<short>(year));
}

Date fromName(long day, const char* name, long year)
{
    return fromNumbers(day, monthNumber(name), year);
}

enum DateForm { noForm, numericForm, dayTHMonthForm, dayMonthForm, monthDayTHForm, monthDayForm };

// The forms are tried in a fixed order under the shared lock. Numbers with single separators come
// first, then the four forms with a month abbreviation, with or without an ordinal suffix after
// the day, such as "7th Jan 1980" or "Jan 7 1980".
DateForm formOf(const char* text)
{
    std::lock_guard<std::mutex> guard(dateTimeTextLock());
    if (Date::ddmmyyFormat.match(text))
        return numericForm;
    if (Date::ddmmmyyFormat1.match(text))
        return dayTHMonthForm;
    if (Date::ddmmmyyFormat2.match(text))
        return dayMonthForm;
    if (Date::ddmmmyyFormat3.match(text))
        return monthDayTHForm;
    if (Date::ddmmmyyFormat4.match(text))
        return monthDayForm;
    return noForm;
}

Date fromNumericText(const char* text, int order)
{
    long a = 0, b = 0, c = 0;
    // Each %*c skips exactly one separator, so "7.1.1980" reads 7, 1 and 1980; the order then
    // decides which number is the day.
    std::sscanf(text, "%ld%*c%ld%*c%ld", &a, &b, &c);
    switch (order) {
    case monthDayYear:
        return fromNumbers(b, a, c);
    case dayMonthYear:
        return fromNumbers(a, b, c);
    case yearMonthDay:
        return fromNumbers(c, b, a);
    default:
        return Date();
    }
}

Date parse(const char* text)
{
    const int order = countryDateOrder();
    long day = 0, year = 0;
    // Zero-filled, so the three letters %3c reads stay NUL-terminated.
    char name[4] = {};
    switch (formOf(text)) {
    case numericForm:
        return fromNumericText(text, order);
    case dayTHMonthForm:
        // The two %*c skip the ordinal suffix, such as "th" in "7th Jan 1980".
        std::sscanf(text, "%ld%*c%*c %3c %ld", &day, name, &year);
        return fromName(day, name, year);
    case dayMonthForm:
        std::sscanf(text, "%ld %3c %ld", &day, name, &year);
        return fromName(day, name, year);
    case monthDayTHForm:
        std::sscanf(text, "%3c %ld%*c%*c %ld", name, &day, &year);
        return fromName(day, name, year);
    case monthDayForm:
        std::sscanf(text, "%3c %ld %ld", name, &day, &year);
        return fromName(day, name, year);
    case noForm:
        break;
    }
    return Date();
}

// Days 11, 12 and 13 fall to the default and get "th".
const char* ordinalSuffix(short day)
{
    switch (day) {
    case 1: case 21: case 31:
        return "st";
    case 2: case 22:
        return "nd";
    case 3: case 23:
        return "rd";
    default:
        return "th";
    }
}

} // namespace

std::mutex& dateTimeTextLock() { return textLock; }

int countryDateOrder()
{
    static const int orders[] = {monthDayYear, dayMonthYear, yearMonthDay};
    const int order = environmentChoice("PELLIX_DATE_ORDER", orders, 3);
    // Without a valid override the order comes from the locale's D_FMT, so "%d.%m.%Y" gives
    // dayMonthYear.
    return order >= 0 ? order : dateOrderOfFormat(nl_langinfo(D_FMT));
}

int countryClock()
{
    static const int clocks[] = {12, 24};
    const int clock = environmentChoice("PELLIX_CLOCK", clocks, 2);
    return clock >= 0 ? clock : clockOfFormat(nl_langinfo(T_FMT));
}

// Number 0 with zero fields is the invalid date, which writes as the empty string.
Date::Date() : m_number(0), m_day(0), m_month(0), m_year(0) {}

// The number is taken as given and the fields are computed from it, with no range check.
Date::Date(short number) : m_number(number), m_day(0), m_month(0), m_year(0) { setDayMonthYear(); }

// Day, month and year are kept even when they do not make a date, as long as
// the year lies in range.
Date::Date(short day, short month, short year) : Date()
{
    // A year out of range leaves the whole date invalid with all fields 0. A bad day or month
    // keeps the fields but leaves the number 0, since gDaysInMonth gives 0 for a bad month. 15
    // March 1972 gives 730 + 60 + 15 = 805.
    if (year < startYear || year > maxYear)
        return;
    m_day = day;
    m_month = month;
    m_year = year;
    if (month < 1 || month > monthsPerYear || day < 1 || day > gDaysInMonth(month, year))
        return;
    m_number = static_cast<short>(daysBeforeYear(year) + daysBeforeMonth(month, year) + day);
}

Date::Date(short day, const char* name, short year) : Date(day, monthNumber(name), year) {}

Date::Date(long t) : Date()
{
    struct tm local;
    if (!localTimeOf(t, local))
        return;
    // tm_year counts from 1900 and tm_mon from 0.
    const long year = local.tm_year + 1900L;
    if (year >= startYear && year <= maxYear)
        *this = Date(static_cast<short>(local.tm_mday), static_cast<short>(local.tm_mon + 1), static_cast<short>(year));
}

// A text that no form matches gives the invalid date.
Date::Date(const CString& text) : Date(parse(text)) {}

Date systemDate() { return Date(static_cast<long>(std::time(nullptr))); }

Date::operator short() const { return m_number; }

short Date::year() const { return m_year; }

short Date::month() const { return m_month; }

// Counted from Monday 7 January 1980; earlier dates count back into 0 to 6.
short Date::dayOfWeek() const
{
    // 7 January 1980 is day number 3652 + 7 = 3659; the static is computed on the first call.
    static const short monday = Date(7, 1, 1980).m_number;
    // C++ % keeps the sign of a negative left side, so adding daysPerWeek once more maps the
    // offset into 0 to 6. Day 3658, a Sunday, gives offset -1 and returns 7.
    const int offset = (m_number - monday) % daysPerWeek;
    return static_cast<short>((offset + daysPerWeek) % daysPerWeek + 1);
}

CString Date::dayStr() const { return dayName[dayOfWeek() - 1]; }

CString Date::monthStr() const
{
    // The invalid date has no month name.
    if (m_number == 0 || m_month < 1 || m_month > monthsPerYear)
        return CString();
    return monthName[m_month - 1];
}

Date::operator CString() const { return shortCString(); }

// The separator is always "-", whatever the country writes between the numbers.
CString Date::shortCString() const
{
    if (m_number == 0)
        return CString();
    // 7 January 1980 gives "01-07-1980", "07-01-1980" or "1980-01-07", depending on the order.
    switch (countryDateOrder()) {
    case monthDayYear:
        return sformat("%02d%s%02d%s%04d", m_month, "-", m_day, "-", m_year);
    case dayMonthYear:
        return sformat("%02d%s%02d%s%04d", m_day, "-", m_month, "-", m_year);
    case yearMonthDay:
        return sformat("%04d%s%02d%s%02d", m_year, "-", m_month, "-", m_day);
    default:
        return CString();
    }
}

// The day is followed by three blanks; its ordinal suffix goes over the first two.
CString Date::longCString() const
{
    if (m_number == 0)
        return CString();
    CString text;
    switch (countryDateOrder()) {
    case monthDayYear:
        // For 7 January 1980 this gives "Mon Jan 07   1980", with its blanks at 11 to 13; setTH
        // makes it "Mon Jan 07th 1980".
        text = sformat("%s %s %02d   %04d", static_cast<const char*>(dayStr()), static_cast<const char*>(monthStr()), m_day, m_year);
        setTH(text, 11);
        return text;
    case dayMonthYear:
    // Year-month-day shares the day-first long form: "Mon 07   Jan 1980" becomes "Mon 07th Jan
    // 1980", with the suffix at 7.
    case yearMonthDay:
        text = sformat("%s %02d   %s %04d", static_cast<const char*>(dayStr()), m_day, static_cast<const char*>(monthStr()), m_year);
        setTH(text, 7);
        return text;
    default:
        return CString();
    }
}

// A zero argument stands for this date's own month or year.
short Date::daysInMonth(short month, short year) const
{
    return gDaysInMonth(month ? month : m_month, year ? year : m_year);
}

short Date::daysInYear(short year) const { return gDaysInYear(year ? year : m_year); }

int Date::isLeapYear(short year) const { return gIsLeapYear(year ? year : m_year); }

void Date::setTH(CString& text, int pos) const
{
    // Both suffix positions must lie inside the text, or the text stays as it is.
    if (pos < 1 || pos + 1 > text.length())
        return;
    const char* suffix = ordinalSuffix(m_day);
    text[pos] = suffix[0];
    text[pos + 1] = suffix[1];
}

Date& Date::operator+=(short days)
{
    // The sum is cast back to short, and the fields are recomputed from the new number.
    m_number = static_cast<short>(m_number + days);
    setDayMonthYear();
    return *this;
}

Date& Date::operator-=(short days)
{
    m_number = static_cast<short>(m_number - days);
    setDayMonthYear();
    return *this;
}

// The difference in days is one day number minus the other, cast to short.
short Date::operator-(const Date& other) const { return static_cast<short>(m_number - other.m_number); }

int Date::operator==(const Date& other) const { return m_number == other.m_number; }

int Date::operator!=(const Date& other) const { return m_number != other.m_number; }

int Date::operator<(const Date& other) const { return m_number < other.m_number; }

int Date::operator>(const Date& other) const { return m_number > other.m_number; }

int Date::operator<=(const Date& other) const { return m_number <= other.m_number; }

int Date::operator>=(const Date& other) const { return m_number >= other.m_number; }

// Whole years first, then whole months of the last year; the rest is the day.
// Day numbers outside the range of dates give fields without meaning.
short Date::setDayMonthYear()
{
    if (m_number == 0)
        return m_number;
    // Day 805: the year sums reach 1096 in 1972, and stepping one year back leaves 730. The month
    // sums then reach 821 at March, and 805 - (821 - 31) gives day 15.
    short year = startYear - 1;
    int sum = 0;
    while (sum < m_number)
        sum += gDaysInYear(++year);
    sum -= gDaysInYear(year);
    short month = 0;
    while (sum < m_number)
        sum += gDaysInMonth(++month, year);
    m_day = static_cast<short>(m_number - (sum - gDaysInMonth(month, year)));
    m_month = month;
    m_year = year;
    return m_number;
}

// Gregorian rule: 2000 is a leap year, while 1900 and 2100 are not.
int Date::gIsLeapYear(short year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

short Date::gDaysInYear(short year) { return gIsLeapYear(year) ? 366 : 365; }

short Date::gDaysInMonth(short month, short year)
{
    // A month outside 1 to 12 has 0 days, so every day fails the day check against it.
    if (month < 1 || month > monthsPerYear)
        return 0;
    return static_cast<short>(numDays[month - 1] + (month == 2 && gIsLeapYear(year) ? 1 : 0));
}

int Date::gIsValidDate(short day, short month, short year)
{
    return year >= startYear && year <= maxYear && month >= 1 && month <= monthsPerYear && day >= 1
        && day <= gDaysInMonth(month, year);
}

int Date::gIsValidDate(short day, const char* name, short year) { return gIsValidDate(day, monthNumber(name), year); }

// Valid exactly when the text parses to a nonzero day number.
int Date::gIsValidDate(const CString& text) { return Date(text).m_number != 0; }
