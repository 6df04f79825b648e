// The time of a log line, read from the first timestamp in it.

#include "timestamp.h"

#include <pellix/date.h>

#include <cstring>

namespace {

// Moment counts nanoseconds, so whole seconds are multiplied by this before being returned.
constexpr std::int64_t Billion = 1000000000;

// ASCII digits only, so the result does not depend on the locale.
bool digit(char c)
{
    return c >= '0' && c <= '9';
}

// n digits at p (all of them inside end): their value, else -1.
int digits(const char* p, const char* end, int n)
{
    // -1 both when fewer than n bytes remain and when any of them is not a digit. Callers can test
    // for a negative value alone, since n digits give at least 0.
    if (end - p < n)
        return -1;
    int v = 0;
    for (int i = 0; i < n; ++i) {
        if (!digit(p[i]))
            return -1;
        v = v * 10 + (p[i] - '0');
    }
    return v;
}

// A month's three-letter English name at p, any case: 1 to 12, else 0.
int monthAt(const char* p, const char* end)
{
    if (end - p < 3)
        return 0;
    // The terminating 0 is upper-cased along with the letters, which leaves it unchanged. Only the
    // first three bytes are compared, so "mar" becomes "MAR" and gives 3.
    char name[4] = {p[0], p[1], p[2], 0};
    for (char& c : name)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    static const char* const Months[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                         "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    for (int m = 0; m < 12; ++m)
        if (std::memcmp(name, Months[m], 3) == 0)
            return m + 1;
    return 0;
}

// Fraction digits at p (1 to 9 count, more are read past): nanoseconds.
std::int64_t fraction(const char*& p, const char* end)
{
    // Only the first nine digits count, and later ones are passed over without rounding. For
    // "345", ns is 345 after the loop and 345000000 after padding to nine places.
    std::int64_t ns = 0;
    int n = 0;
    for (; p < end && digit(*p); ++p, ++n)
        if (n < 9)
            ns = ns * 10 + (*p - '0');
    for (; n < 9; ++n)
        ns *= 10;
    return ns;
}

// A zone at p: Z, +hh, +hhmm, +hh:mm (or -): true with its offset east of
// UTC in seconds, p past it.
bool zone(const char*& p, const char* end, int& offset)
{
    // p moves only on success, so a failed zone leaves the caller's position where it was.
    if (p < end && *p == 'Z') {
        ++p;
        offset = 0;
        return true;
    }
    if (p >= end || (*p != '+' && *p != '-'))
        return false;
    // Each form is traced here with p at the sign. "+0530" gives hours 5, then minutes 30 read
    // without a colon, so q ends five bytes on. "+05:30" gives the same through the colon branch,
    // ending six bytes on. "+05" leaves minutes at 0.
    const int sign = *p == '-' ? -1 : 1;
    const int hours = digits(p + 1, end, 2);
    if (hours < 0 || hours > 23)
        return false;
    const char* q = p + 3;
    int minutes = 0;
    if (q < end && *q == ':' && digits(q + 1, end, 2) >= 0) {
        minutes = digits(q + 1, end, 2);
        q += 3;
    } else if (digits(q, end, 2) >= 0) {
        minutes = digits(q, end, 2);
        q += 2;
    }
    // More digits than a zone has: not a zone.
    if (q < end && digit(*q))
        return false;
    if (minutes > 59)
        return false;
    // "-07:00" gives -(7*3600) = -25200, seconds east of UTC.
    offset = sign * (hours * 3600 + minutes * 60);
    p = q;
    return true;
}

// hh:mm[:ss] at p: false when it is not there or out of range.
bool clock(const char*& p, const char* end, int& h, int& m, int& s, bool secondsNeeded)
{
    // Hours are checked before the colon because digits already returns -1 on a short range. The
    // check end - p < 5 then makes sure the minutes' two bytes are there.
    h = digits(p, end, 2);
    if (h < 0 || h > 23 || end - p < 5 || p[2] != ':')
        return false;
    m = digits(p + 3, end, 2);
    if (m < 0 || m > 59)
        return false;
    s = 0;
    const char* q = p + 5;
    if (q < end && *q == ':') {
        s = digits(q + 1, end, 2);
        // 60 is allowed for a leap second.
        if (s < 0 || s > 60)
            return false;
        q += 3;
    } else if (secondsNeeded) {
        return false;
    }
    p = q;
    return true;
}

} // namespace

std::string TimestampLayout::check(const char* value)
{
    const char* arrow = nullptr;
    // The last " => " is taken, so the expression itself may contain " => ". An arrow at value's
    // start means an empty expression, and !arrow[4] means an empty layout.
    for (const char* at = std::strstr(value, " => "); at; at = std::strstr(at + 1, " => "))
        arrow = at;
    if (!arrow || arrow == value || !arrow[4])
        return "expected: expression => layout";
    const std::string expression(value, arrow);
    // re_error is a static flag that is cleared before compiling, so only this expression's
    // failure is seen.
    RegExp::re_error = 0;
    const RegExp compiled(expression.c_str(), 0);
    if (RegExp::re_error != 0)
        return "the expression cannot be read";
    // Every '%' must be followed by one of the known conversions. readLayout relies on this when
    // it steps past a '%' without checking for the end of the string.
    for (const char* l = arrow + 4; *l; ++l) {
        if (*l != '%')
            continue;
        ++l;
        if (!*l || !std::strchr("YymdebHMSfzs%", *l))
            return std::string("unknown conversion in the layout: %") + (*l ? std::string(1, *l) : "");
    }
    return "";
}

bool TimestampLayout::set(const char* value)
{
    // The reader is cleared first, so a value that fails leaves the layout empty and read falls
    // back to the common forms.
    m_expression.reset();
    m_layout.clear();
    if (!value || !*value || !check(value).empty())
        return false;
    // The arrow is found again the same way check finds it. That keeps the split identical to the
    // one that was validated.
    const char* arrow = nullptr;
    for (const char* at = std::strstr(value, " => "); at; at = std::strstr(at + 1, " => "))
        arrow = at;
    m_expression = std::make_shared<RegExp>(std::string(value, arrow).c_str(), 0);
    m_layout = arrow + 4;
    return true;
}

TimestampReader::TimestampReader(std::time_t reference, TimestampLayout layout) : m_layout(std::move(layout))
{
    setReference(reference);
}

void TimestampReader::setReference(std::time_t reference)
{
    m_reference = reference;
    struct tm local {};
    // The year comes from the local calendar, the same one momentOf uses for times without a zone.
    localtime_r(&reference, &local);
    m_referenceYear = local.tm_year + 1900;
}

std::int64_t TimestampReader::dayNumber(int year, int month, int day)
{
    // The date is packed into one int, with 4 bits for the month and 5 for the day. For 2024-03-05
    // this is (2024*16+3)*32+5 = 1036389.
    const int key = (year * 16 + month) * 32 + day;
    // Only dates that passed validation are ever stored, so a cache hit needs no further check.
    // The starting key of -1 never matches a real date.
    if (key == m_lastDayKey)
        return m_lastDay;
    if (year < 1970 || year > 2058 || !Date::gIsValidDate(static_cast<short>(day), static_cast<short>(month),
                                                          static_cast<short>(year)))
        return -1;
    const Date date(static_cast<short>(day), static_cast<short>(month), static_cast<short>(year));
    m_lastDayKey = key;
    // momentOf multiplies this by 86400 to get seconds since 1970, so it is used as the day count
    // from 1 January 1970.
    m_lastDay = static_cast<short>(date) - 1;
    return m_lastDay;
}

int TimestampReader::localOffset(std::int64_t seconds)
{
    // The offset is cached per hour of the local-clock seconds. Lines within the same local hour
    // then reuse it without calling localtime_r.
    const std::int64_t hour = seconds / 3600;
    if (hour == m_lastHour)
        return m_lastOffset;
    // The offset where the local clock shows those fields: looked up at
    // the moment they would be with the offset found first, once more.
    auto offsetAt = [](std::int64_t at) {
        // tm_gmtoff is the POSIX extension of struct tm that gives seconds east of UTC.
        const auto t = static_cast<std::time_t>(at);
        struct tm local {};
        localtime_r(&t, &local);
        return static_cast<int>(local.tm_gmtoff);
    };
    int offset = offsetAt(seconds);
    // The fields are first read as if they were UTC, then looked up again at the instant that
    // shift gives. In a +01:00 zone, 10:00 first gives 3600, and the lookup at 09:00 UTC confirms
    // 3600. Near a daylight-saving change, the second lookup picks the offset that is in force at
    // the real instant.
    offset = offsetAt(seconds - offset);
    m_lastHour = hour;
    m_lastOffset = offset;
    return offset;
}

Moment TimestampReader::momentOf(int year, int month, int day, int hour, int minute, int second, bool zoned,
                                 int offset)
{
    const std::int64_t days = dayNumber(year, month, day);
    if (days < 0)
        return NoMoment;
    // This is the time the fields would show in UTC. For 10:11:12 +01:00 it is days*86400 + 36672,
    // and subtracting 3600 gives the instant.
    std::int64_t seconds = days * 86400 + hour * 3600 + minute * 60 + second;
    seconds -= zoned ? offset : localOffset(seconds);
    return seconds * Billion;
}

// 2024-03-05T10:11:12.345+01:00, the T or a blank between date and time.
Moment TimestampReader::iso(const char* p, const char* end)
{
    const int year = digits(p, end, 4);
    // The length check of 16 covers "YYYY-MM-DDTHH:MM". Clock checks the seconds and anything
    // after them against end itself.
    if (year < 0 || end - p < 16 || p[4] != '-' || p[7] != '-' || (p[10] != 'T' && p[10] != ' '))
        return NoMoment;
    const int month = digits(p + 5, end, 2);
    const int day = digits(p + 8, end, 2);
    // Only the upper bound of 31 is checked here. dayNumber rejects dates such as 02-30.
    if (month < 1 || month > 12 || day < 1 || day > 31)
        return NoMoment;
    const char* q = p + 11;
    int h, m, s;
    if (!clock(q, end, h, m, s, false))
        return NoMoment;
    std::int64_t ns = 0;
    if (q + 1 < end && (*q == '.' || *q == ',') && digit(q[1])) {
        ++q;
        ns = fraction(q, end);
    }
    int offset = 0;
    const bool zoned = zone(q, end, offset);
    const Moment at = momentOf(year, month, day, h, m, s, zoned, offset);
    // The fraction is added only to a real moment, so NoMoment is never shifted.
    return at == NoMoment ? at : at + ns;
}

// Mar  5 10:11:12: no year, which the reference gives.
Moment TimestampReader::syslog(const char* p, const char* end)
{
    const int month = monthAt(p, end);
    // 15 is the length of "Mar  5 10:11:12", which also makes the reads of q and q[1] below stay
    // in range.
    if (!month || end - p < 15 || p[3] != ' ')
        return NoMoment;
    const char* q = p + 4;
    int day = 0;
    // The day may be a blank and one digit (" 5") or two digits ("05", "15").
    if (*q == ' ' && digit(q[1]))
        day = q[1] - '0';
    else if (digits(q, end, 2) >= 0)
        day = digits(q, end, 2);
    else
        return NoMoment;
    q += 2;
    if (day < 1 || day > 31 || q >= end || *q != ' ')
        return NoMoment;
    ++q;
    int h, m, s;
    if (!clock(q, end, h, m, s, true))
        return NoMoment;
    std::int64_t ns = 0;
    if (q + 1 < end && *q == '.' && digit(q[1])) {
        ++q;
        ns = fraction(q, end);
    }
    // The year that puts it closest before the reference; lines written
    // since the reference was taken are a day's grace after it.
    constexpr std::int64_t Grace = 86400 * Billion;
    const Moment reference = static_cast<Moment>(m_reference) * Billion;
    Moment at = momentOf(m_referenceYear, month, day, h, m, s, false, 0);
    // For example, a reference of 2 January 2024 with the line "Dec 31 …" lands far past the grace
    // in 2024, so it becomes 2023. A line of Feb 29 whose reference year has none also falls back
    // to the year before.
    if (at == NoMoment || at > reference + Grace)
        at = momentOf(m_referenceYear - 1, month, day, h, m, s, false, 0);
    return at == NoMoment ? at : at + ns;
}

// [10/Oct/2000:13:55:36 -0700]
Moment TimestampReader::webLog(const char* p, const char* end)
{
    // 22 is the length of the form with no zone, "[10/Oct/2000:13:55:36]". With " -0700" it is 28.
    if (end - p < 22 || p[0] != '[' || p[3] != '/' || p[7] != '/' || p[12] != ':')
        return NoMoment;
    const int day = digits(p + 1, end, 2);
    const int month = monthAt(p + 4, end);
    const int year = digits(p + 8, end, 4);
    if (day < 1 || !month || year < 0)
        return NoMoment;
    const char* q = p + 13;
    int h, m, s;
    if (!clock(q, end, h, m, s, true))
        return NoMoment;
    int offset = 0;
    bool zoned = false;
    // A blank that is not followed by a zone leaves q on the blank, so the ']' test below rejects
    // the line.
    if (q < end && *q == ' ') {
        const char* z = q + 1;
        zoned = zone(z, end, offset);
        if (zoned)
            q = z;
    }
    if (q >= end || *q != ']')
        return NoMoment;
    return momentOf(year, month, day, h, m, s, zoned, offset);
}

// 1700000000 or 1700000000123 (and a fraction after ten digits) at the
// line's start, then no other digit.
Moment TimestampReader::epoch(const char* p, const char* end)
{
    const char* q = p;
    std::int64_t v = 0;
    // The run stops at 14 digits, so a longer run fails the check for a following digit. For
    // example, "1700000000123" has 13 digits and is read as milliseconds, 1700000000123*1000000
    // ns.
    while (q < end && digit(*q) && q - p < 14)
        v = v * 10 + (*q++ - '0');
    const auto n = q - p;
    if ((n != 10 && n != 13) || (q < end && digit(*q)))
        return NoMoment;
    if (n == 13)
        return v * 1000000;
    std::int64_t ns = 0;
    if (q + 1 < end && *q == '.' && digit(q[1])) {
        ++q;
        ns = fraction(q, end);
    }
    return v * Billion + ns;
}

Moment TimestampReader::readAt(const char* p, const char* end, const char* line)
{
    // A timestamp begins a word: no digit or letter just before it.
    if (p > line) {
        // A letter or digit just before p means the text is in the middle of a word or number.
        // This also stops matches inside runs such as "x2024-…".
        const char before = p[-1];
        if (digit(before) || (before >= 'A' && before <= 'Z') || (before >= 'a' && before <= 'z'))
            return NoMoment;
    }
    const char c = *p;
    if (digit(c)) {
        // The epoch form is tried only at the line's start, and ISO is tried anywhere.
        if (p == line) {
            const Moment e = epoch(p, end);
            if (e != NoMoment)
                return e;
        }
        return iso(p, end);
    }
    if (c == '[')
        return webLog(p, end);
    // 'A' to 'S' spans the first letters of all twelve month names in upper case. monthAt accepts
    // any case, but only upper-case starts reach it from here.
    if (c >= 'A' && c <= 'S')
        return syslog(p, end);
    return NoMoment;
}

Moment TimestampReader::read(const char* line, std::size_t n)
{
    if (!m_layout.empty())
        return readLayout(line, n);
    // end limits where a timestamp may begin to the first LookBytes bytes. stop lets one that
    // begins near the limit be read in full.
    const char* end = line + (n < LookBytes ? n : LookBytes);
    // The forms' texts reach past the look's end when the line does.
    const char* stop = line + n;
    for (const char* p = line; p < end; ++p) {
        const char c = *p;
        // This is the same test readAt uses to choose a form, applied here so that readAt is
        // called only where a form can begin.
        if (!digit(c) && c != '[' && !(c >= 'A' && c <= 'S'))
            continue;
        const Moment at = readAt(p, stop, line);
        if (at != NoMoment)
            return at;
    }
    return NoMoment;
}

Moment TimestampReader::readLayout(const char* line, std::size_t n)
{
    const std::size_t look = n < LookBytes ? n : LookBytes;
    // Only the first LookBytes bytes are searched. The layout is then read from the start of the
    // match and may run past it, up to the end of the line.
    const RegExp::Span span = m_layout.m_expression->find(line, look);
    if (!span)
        return NoMoment;
    const char* p = line + span.first;
    const char* end = line + n;
    // Fields the layout does not name keep these values. For example, a layout without %H reads as
    // midnight.
    int year = 1970, month = 1, day = 1, h = 0, m = 0, s = 0, offset = 0;
    bool zoned = false, yearGiven = false;
    std::int64_t ns = 0;
    std::int64_t epochSeconds = -1;
    // n digits, or up to n when the field may be shorter.
    auto number = [&](int most, int& out) {
        int v = 0, k = 0;
        for (; k < most && p < end && digit(*p); ++k, ++p)
            v = v * 10 + (*p - '0');
        // number fails only when there are no digits at all, so %m accepts "3" as well as "03".
        // Ranges are checked after the whole layout has been read.
        out = v;
        return k > 0;
    };
    for (const char* l = m_layout.m_layout.c_str(); *l; ++l) {
        if (*l == ' ') {
            if (p >= end || *p != ' ')
                return NoMoment;
            while (p < end && *p == ' ')
                ++p;
            continue;
        }
        if (*l != '%') {
            if (p >= end || *p != *l)
                return NoMoment;
            ++p;
            continue;
        }
        bool ok = true;
        switch (*++l) {
        case 'Y': ok = number(4, year); yearGiven = true; break;
        // 69 becomes 2069 and 70 becomes 1970.
        case 'y': ok = number(2, year); year += year < 70 ? 2000 : 1900; yearGiven = true; break;
        case 'm': ok = number(2, month); break;
        case 'e':
            if (p < end && *p == ' ')
                ++p;
            ok = number(2, day);
            break;
        case 'd': ok = number(2, day); break;
        case 'b': month = monthAt(p, end); ok = month > 0; p += ok ? 3 : 0; break;
        case 'H': ok = number(2, h); break;
        case 'M': ok = number(2, m); break;
        case 'S': ok = number(2, s); break;
        case 'f': ok = p < end && digit(*p); ns = ok ? fraction(p, end) : 0; break;
        case 'z': ok = zoned = zone(p, end, offset); break;
        case 's': {
            std::int64_t v = 0;
            ok = p < end && digit(*p);
            for (; p < end && digit(*p); ++p)
                v = v * 10 + (*p - '0');
            epochSeconds = v;
            break;
        }
        // p moves even on a mismatch, but ok is then false and the function returns at once.
        case '%': ok = p < end && *p == '%'; ++p; break;
        default: ok = false;
        }
        if (!ok)
            return NoMoment;
    }
    // Once %s has been read, it decides the moment on its own. Every other field except %f is
    // ignored.
    if (epochSeconds >= 0)
        return epochSeconds * Billion + ns;
    if (month < 1 || month > 12 || day < 1 || day > 31 || h > 23 || m > 59 || s > 60)
        return NoMoment;
    Moment at = NoMoment;
    if (yearGiven) {
        at = momentOf(year, month, day, h, m, s, zoned, offset);
    } else {
        const Moment reference = static_cast<Moment>(m_reference) * Billion;
        at = momentOf(m_referenceYear, month, day, h, m, s, zoned, offset);
        if (at == NoMoment || at > reference + 86400 * Billion)
            at = momentOf(m_referenceYear - 1, month, day, h, m, s, zoned, offset);
    }
    return at == NoMoment ? at : at + ns;
}
