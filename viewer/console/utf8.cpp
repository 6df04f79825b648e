/*
 * Decodes, encodes and measures UTF-8 text, and makes outside text fit to print on a terminal. The
 * byte-level reading is done by readUtf8, and the functions here read its result kinds: Complete
 * is a character, Cut is a sequence stopped by the end, and anything else is an invalid byte. Cell
 * widths come from a table of ranges that is checked at compile time and searched by binary
 * search. printableText replaces control characters with "?", and asks the user's locale once per
 * run whether the terminal reads UTF-8.
 */
#include "utf8.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include <langinfo.h>
#include <locale.h>
#include <strings.h>

#include <pellix/utf8.h>

namespace {

// A range of code points that does not take one cell.
struct WidthRange {
    // Inclusive bounds: first and last both belong to the range.
    char32_t first;
    char32_t last;
    // The cells taken by every code point from first through last.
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
    // Each range must be non-empty and must start after the previous one ends, or lower_bound in
    // cellWidth could miss a range.
    for (std::size_t i = 0; i < std::size(WidthRanges); ++i) {
        if (WidthRanges[i].first > WidthRanges[i].last)
            return false;
        if (i > 0 && WidthRanges[i].first <= WidthRanges[i - 1].last)
            return false;
    }
    return true;
}

// No range may start below FirstNotSingle, or the early return in cellWidth would give 1 to a code
// point the table lists.
static_assert(WidthRanges[0].first >= FirstNotSingle);
static_assert(rangesInOrder());

} // namespace

// Only a Complete sequence is valid; a Cut one at the end of the text counts as invalid, like any
// other bad byte.
Utf8Char decodeUtf8(const char* p, const char* end)
{
    assert(p < end);
    const Utf8Sequence c = readUtf8(p, end);
    return {c.cp, c.length, c.kind == Utf8Sequence::Complete};
}

// The byte count follows the range of cp: U+00E4 writes 0xC3 0xA4 and returns 2.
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
    // Tested only here because every surrogate is at or above 0x800.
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

// Stops at the first sequence that is not Complete. A Cut one can only stand at the end, so it
// gives true, and an empty sample is true as well.
bool isValidUtf8(const char* p, std::size_t size)
{
    const char* end = p + size;
    while (p < end) {
        const Utf8Sequence c = readUtf8(p, end);
        if (c.kind != Utf8Sequence::Complete)
            return c.kind == Utf8Sequence::Cut;
        p += c.length;
    }
    return true;
}

bool readsAsUtf8(const char* p, std::size_t size)
{
    const char* end = p + size;
    std::size_t valid = 0;
    std::size_t invalid = 0;
    while (p < end) {
        // Plain ASCII, most of any text, is passed over a word at a time.
        std::uint64_t word;
        // Tests the top bit of all eight bytes at once; memcpy avoids an unaligned read.
        if (end - p >= 8 && (std::memcpy(&word, p, sizeof word), (word & 0x8080808080808080ULL) == 0)) {
            p += 8;
            continue;
        }
        if (static_cast<unsigned char>(*p) < 0x80) {
            ++p;
            continue;
        }
        const Utf8Sequence c = readUtf8(p, end);
        // A cut sequence at the end counts as neither valid nor invalid.
        if (c.kind == Utf8Sequence::Cut)
            break;
        ++(c.kind == Utf8Sequence::Complete ? valid : invalid);
        p += c.length;
    }
    // One invalid with 99 valid gives true, one with 98 gives false, and pure ASCII gives true.
    return invalid == 0 || (valid > 0 && valid >= MinValidPerInvalid * invalid);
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
    // Invalid bytes, C0 controls and DEL never reach the table.
    if (!c.valid || c.cp < 0x20 || c.cp == 0x7F)
        return 1;
    return cellWidth(c.cp);
}

char32_t foldCase(char32_t c)
{
    return foldUtf8(c);
}

namespace {

bool isControl(char32_t c)
{
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0);
}

// Whether the user's locale names UTF-8: asked of the C library, or read
// from the variables when it does not know the locale.
bool userLocaleIsUtf8()
{
    // The "" locale is built from the environment; it is freed before the answer is returned.
    if (locale_t user = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0))) {
        const char* codeset = ::nl_langinfo_l(CODESET, user);
        const bool utf8 = codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
        ::freelocale(user);
        return utf8;
    }
    // The first variable that is set and non-empty decides, in the precedence order LC_ALL,
    // LC_CTYPE, LANG.
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"})
        if (const char* value = std::getenv(name); value && *value)
            return strcasestr(value, "UTF-8") || strcasestr(value, "utf8");
    return false;
}

} // namespace

std::string printableText(std::string_view text, bool utf8)
{
    std::string shown;
    shown.reserve(text.size());
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        // Without UTF-8, each byte is a character of its own, so every byte from 0x80 to 0x9F is
        // C1. With UTF-8, the pair C2 85 becomes one "?" for two bytes, and a lone 0x85 is invalid
        // with cp 0x85, so it becomes "?" too.
        const Utf8Char c = utf8 ? decodeUtf8(p, end) : Utf8Char{static_cast<unsigned char>(*p), 1, true};
        if (isControl(c.cp))
            shown += '?';
        else
            shown.append(p, static_cast<std::size_t>(c.length));
        p += c.length;
    }
    return shown;
}

std::string printableText(std::string_view text)
{
    // Asked on the first call only; later changes to the environment are not seen.
    static const bool utf8 = userLocaleIsUtf8();
    return printableText(text, utf8);
}
