// Reads arbitrary texts and numbers as dates and times, in every date order
// and under both clocks, and writes the results out again. A date or time that
// was read must read back from what it writes.
#include "fuzz_check.h"

#include <pellix/cstring.h>
#include <pellix/date.h>
#include <pellix/time.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The input after its two control bytes, read as little-endian numbers.
struct Numbers {
    const uint8_t* data;
    size_t size;
    size_t at = 0;

    long next(int bytes)
    {
        unsigned long v = 0;
        for (int i = 0; i < bytes; ++i)
            v |= static_cast<unsigned long>(at < size ? data[at++] : 0) << (8 * i);
        if (bytes < 8 && (v >> (8 * bytes - 1)) & 1) // sign extension
            v |= ~0UL << (8 * bytes);
        return static_cast<long>(v);
    }
};

void writeOut(const Date& d)
{
    (void)d.shortCString();
    (void)d.longCString();
    (void)d.dayStr();
    (void)d.monthStr();
    (void)d.dayOfWeek();
    (void)d.daysInMonth(0, 0);
    (void)d.daysInYear(0);
    // Day numbers outside the calendar's range give meaningless fields.
    if (short(d) < 1 || short(d) > 32507)
        return;
    check(Date::gIsValidDate(d.shortCString()));
    check(Date(d.shortCString()) == d);
    check(d.dayOfWeek() >= 1 && d.dayOfWeek() <= 7);
    Date later = d;
    later += 1;
    later -= 1;
    check(later == d);
}

void writeOut(const Time& t)
{
    (void)t.shortCString();
    const CString text = t.longCString();
    if (long(t) >= 0 && long(t) < 24 * 3600)
        check(Time(text) == t);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    static const char* const orders[] = {"0", "1", "2", "7"};
    ::setenv("PELLIX_DATE_ORDER", orders[data[0] & 3], 1);
    ::setenv("PELLIX_CLOCK", data[0] & 4 ? "12" : "24", 1);
    const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
    Numbers n{data + 2, size - 2};
    const char* cut = text.c_str(); // the text up to its first NUL

    switch (data[1] % 7) {
    case 0: {
        writeOut(Date(CString(cut)));
        (void)Date::gIsValidDate(CString(cut));
        break;
    }
    case 1:
        writeOut(Time(CString(cut)));
        break;
    case 2: {
        const short day = static_cast<short>(n.next(2));
        const short month = static_cast<short>(n.next(2));
        const short year = static_cast<short>(n.next(2));
        (void)Date::gIsValidDate(day, month, year);
        writeOut(Date(day, month, year));
        break;
    }
    case 3: {
        const short day = static_cast<short>(n.next(2));
        const short year = static_cast<short>(n.next(2));
        const std::string name = text.size() > 4 ? text.substr(4) : std::string();
        (void)Date::gIsValidDate(day, name.c_str(), year);
        writeOut(Date(day, name.c_str(), year));
        break;
    }
    case 4:
        writeOut(Date(static_cast<short>(n.next(2))));
        break;
    case 5: {
        const long t = n.next(8);
        writeOut(Date(t));
        writeOut(Time(t));
        break;
    }
    case 6: {
        const auto h = static_cast<unsigned short>(n.next(2));
        const auto m = static_cast<unsigned short>(n.next(2));
        const auto s = static_cast<unsigned short>(n.next(2));
        writeOut(Time(h, m, s));
        break;
    }
    }
    return 0;
}
