#include "utf8.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <iterator>
#include <locale.h>
#include <wctype.h>

namespace {

// A range of code points that does not take one cell.
struct WidthRange {
    char32_t first;
    char32_t last;
    int width;
};

constexpr WidthRange WidthRanges[] = {
#include "utf8_widths.inc"
};

// Below this every character takes one cell; the first combining marks
// start at U+0300.
constexpr char32_t FirstNotSingle = 0x300;

// The lookup is a binary search: the ranges must be in order and apart.
constexpr bool rangesInOrder()
{
    for (std::size_t i = 0; i < std::size(WidthRanges); ++i) {
        if (WidthRanges[i].first > WidthRanges[i].last)
            return false;
        if (i > 0 && WidthRanges[i].first <= WidthRanges[i - 1].last)
            return false;
    }
    return true;
}

static_assert(WidthRanges[0].first >= FirstNotSingle);
static_assert(rangesInOrder());

// How a lead byte goes on: the length of its sequence and the range its
// second byte must fall in. The narrow second-byte ranges are what rule out
// overlong forms (E0, F0), surrogates (ED) and code points past U+10FFFF
// (F4); C0, C1 and F5..FF never lead a valid sequence.
struct Lead {
    int length;
    unsigned char low;
    unsigned char high;
};

Lead leadOf(unsigned char b)
{
    if (b < 0x80)
        return {1, 0, 0};
    if (b >= 0xC2 && b <= 0xDF)
        return {2, 0x80, 0xBF};
    if (b == 0xE0)
        return {3, 0xA0, 0xBF};
    if (b == 0xED)
        return {3, 0x80, 0x9F};
    if (b >= 0xE1 && b <= 0xEF)
        return {3, 0x80, 0xBF};
    if (b == 0xF0)
        return {4, 0x90, 0xBF};
    if (b >= 0xF1 && b <= 0xF3)
        return {4, 0x80, 0xBF};
    if (b == 0xF4)
        return {4, 0x80, 0x8F};
    return {0, 0, 0};
}

enum class Sequence { Complete, Cut, Invalid };

// Checks the sequence at p: complete (its code point in cp), a good start
// that the end cuts short, or invalid.
Sequence readSequence(const unsigned char* p, const unsigned char* end, Lead lead, char32_t& cp)
{
    if (lead.length == 0)
        return Sequence::Invalid;
    if (lead.length == 1) {
        cp = p[0];
        return Sequence::Complete;
    }
    cp = p[0] & (0x7F >> lead.length);
    for (int i = 1; i < lead.length; ++i) {
        if (p + i == end)
            return Sequence::Cut;
        const unsigned char low = i == 1 ? lead.low : 0x80;
        const unsigned char high = i == 1 ? lead.high : 0xBF;
        if (p[i] < low || p[i] > high)
            return Sequence::Invalid;
        cp = cp << 6 | (p[i] & 0x3F);
    }
    return Sequence::Complete;
}

} // namespace

Utf8Char decodeUtf8(const char* p, const char* end)
{
    assert(p < end);
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    const auto* uend = reinterpret_cast<const unsigned char*>(end);
    const Lead lead = leadOf(u[0]);
    char32_t cp = 0;
    if (readSequence(u, uend, lead, cp) == Sequence::Complete)
        return {cp, lead.length, true};
    return {u[0], 1, false};
}

int encodeUtf8(char32_t cp, char* out)
{
    auto* o = reinterpret_cast<unsigned char*>(out);
    if (cp < 0x80) {
        o[0] = static_cast<unsigned char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        o[0] = static_cast<unsigned char>(0xC0 | cp >> 6);
        o[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > MaxCodePoint)
        return 0;
    if (cp < 0x10000) {
        o[0] = static_cast<unsigned char>(0xE0 | cp >> 12);
        o[1] = static_cast<unsigned char>(0x80 | (cp >> 6 & 0x3F));
        o[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        return 3;
    }
    o[0] = static_cast<unsigned char>(0xF0 | cp >> 18);
    o[1] = static_cast<unsigned char>(0x80 | (cp >> 12 & 0x3F));
    o[2] = static_cast<unsigned char>(0x80 | (cp >> 6 & 0x3F));
    o[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    return 4;
}

bool isValidUtf8(const char* p, std::size_t size)
{
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    const auto* end = u + size;
    while (u < end) {
        const Lead lead = leadOf(*u);
        char32_t cp = 0;
        switch (readSequence(u, end, lead, cp)) {
        case Sequence::Complete:
            u += lead.length;
            break;
        case Sequence::Cut:
            return true;
        case Sequence::Invalid:
            return false;
        }
    }
    return true;
}

int cellWidth(char32_t cp)
{
    if (cp < FirstNotSingle)
        return 1;
    // The first range whose last code point is not below cp.
    const auto* range = std::lower_bound(std::begin(WidthRanges), std::end(WidthRanges), cp,
                                         [](const WidthRange& r, char32_t c) { return r.last < c; });
    if (range != std::end(WidthRanges) && range->first <= cp)
        return range->width;
    return 1;
}

int cellsOf(const Utf8Char& c)
{
    if (!c.valid || c.cp < 0x20 || c.cp == 0x7F)
        return 1;
    return cellWidth(c.cp);
}

namespace {

// Case mappings of a UTF-8 locale, made once.
locale_t utf8Locale()
{
    static const locale_t locale = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
        if (!l)
            l = newlocale(LC_CTYPE_MASK, "en_US.UTF-8", locale_t(0));
        return l;
    }();
    return locale;
}

// Above this no character has a case mapping.
constexpr char32_t LastCasedCodePoint = 0x1FFFF;

} // namespace

char32_t foldCase(char32_t c)
{
    if (c < 0x80)
        return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
    if (c > LastCasedCodePoint)
        return c;
    const locale_t locale = utf8Locale();
    if (!locale)
        return c;
    return static_cast<char32_t>(towlower_l(towupper_l(static_cast<wint_t>(c), locale), locale));
}
