#include "textfinder.h"

#include "simd.h"
#include "utf8.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// As the C library upper-cases in the default locale: a to z only.
char foldCase(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool isLetter(unsigned char c)
{
    return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
}

// A byte that starts no well-formed UTF-8 sequence is a character of its own,
// with a code point above Unicode's.
constexpr char32_t StrayByteBase = 0x110000;
// Above this no character has a case mapping.
constexpr char32_t LastCasedCodePoint = 0x1FFFF;

// The character at s, which ends before end: its code point (a byte that
// starts no well-formed sequence as StrayByteBase + the byte) and its length.
int decodeUtf8(const unsigned char* s, const unsigned char* end, char32_t& cp)
{
    const Utf8Char c = ::decodeUtf8(reinterpret_cast<const char*>(s), reinterpret_cast<const char*>(end));
    cp = c.valid ? c.cp : StrayByteBase + c.cp;
    return c.length;
}

// Stray bytes fold to themselves.
char32_t foldChar(char32_t c) { return c >= StrayByteBase ? c : ::foldCase(c); }

// The first byte of the UTF-8 form of c.
unsigned char leadByte(char32_t c)
{
    if (c >= StrayByteBase)
        return static_cast<unsigned char>(c - StrayByteBase);
    if (c < 0x80)
        return static_cast<unsigned char>(c);
    if (c < 0x800)
        return static_cast<unsigned char>(0xC0 | c >> 6);
    if (c < 0x10000)
        return static_cast<unsigned char>(0xE0 | c >> 12);
    return static_cast<unsigned char>(0xF0 | c >> 18);
}

// Every character that folds to another one, as its folding and its first
// byte: worked out once.
struct FoldedFrom {
    char32_t folding;
    unsigned char lead;
};

const std::vector<FoldedFrom>& charactersThatFold()
{
    static const std::vector<FoldedFrom> list = [] {
        std::vector<FoldedFrom> all;
        for (char32_t c = 0; c <= LastCasedCodePoint; ++c)
            if ((c < 0xD800 || c > 0xDFFF) && foldChar(c) != c)
                all.push_back({foldChar(c), leadByte(c)});
        return all;
    }();
    return list;
}

// True when p lies inside a well-formed character that begins after begin.
bool insideCharacter(const char* begin, const char* p, const char* end)
{
    for (int k = 1; k <= 3 && p - k >= begin; ++k) {
        char32_t c;
        if (decodeUtf8(reinterpret_cast<const unsigned char*>(p - k), reinterpret_cast<const unsigned char*>(end), c) > k)
            return true;
    }
    return false;
}

} // namespace

TextFinder::TextFinder(const char* needle, CaseRule rule) : m_needle(needle ? needle : ""), m_rule(rule)
{
    if (rule == CaseRule::IgnoreCase)
        for (char& c : m_needle)
            c = foldCase(c);
    const auto first = static_cast<unsigned char>(m_needle.empty() ? 0 : m_needle.front());
    const auto last = static_cast<unsigned char>(m_needle.empty() ? 0 : m_needle.back());
    const bool ignore = rule == CaseRule::IgnoreCase;
    m_firstOr = ignore && isLetter(first) ? 0x20 : 0;
    m_lastOr = ignore && isLetter(last) ? 0x20 : 0;
    m_firstWanted = first | m_firstOr;
    m_lastWanted = last | m_lastOr;
    if (rule != CaseRule::IgnoreCaseUtf8 || m_needle.empty())
        return;
    const auto* s = reinterpret_cast<const unsigned char*>(m_needle.data());
    const auto* e = s + m_needle.size();
    while (s < e) {
        char32_t c;
        s += decodeUtf8(s, e, c);
        m_folded.push_back(foldChar(c));
    }
    // The first character's folding, and every character that folds to it.
    const char32_t head = m_folded.front();
    m_leads[leadByte(head)] = true;
    for (const FoldedFrom& f : charactersThatFold())
        if (f.folding == head)
            m_leads[f.lead] = true;
    for (unsigned b = 0; b < 256; ++b)
        if (m_leads[b])
            m_leadList.push_back(static_cast<unsigned char>(b));
    m_firstMayBeInside = head >= StrayByteBase + 0x80 && head <= StrayByteBase + 0xBF;

    // A text of ASCII alone is sifted as the ASCII rule does it; only the
    // few characters past ASCII that fold to one of its letters (the Kelvin
    // sign to k, the long s to s, the dotted and dotless I to i) need the
    // slower walk, and only where one of their first bytes stands.
    for (const char c : m_needle)
        if (static_cast<unsigned char>(c) >= 0x80)
            return;
    std::array<bool, 256> special{};
    for (const FoldedFrom& f : charactersThatFold())
        if (f.lead >= 0x80 && std::find(m_folded.begin(), m_folded.end(), f.folding) != m_folded.end())
            special[f.lead] = true;
    for (unsigned b = 0; b < 256; ++b)
        if (special[b])
            m_specialLeads.push_back(static_cast<unsigned char>(b));
    if (m_specialLeads.size() > 4)
        return;
    m_asciiUpper = m_needle;
    for (char& c : m_asciiUpper)
        c = foldCase(c);
    m_firstOr = isLetter(first) ? 0x20 : 0;
    m_lastOr = isLetter(last) ? 0x20 : 0;
    m_firstWanted = first | m_firstOr;
    m_lastWanted = last | m_lastOr;
}

std::size_t TextFinder::lengthAt(const char* p, const char* end) const
{
    if (m_rule != CaseRule::IgnoreCaseUtf8)
        return m_needle.size();
    const char* matchEnd = foldedMatchEnd(p, end);
    return matchEnd ? static_cast<std::size_t>(matchEnd - p) : 0;
}

const char* TextFinder::foldedMatchEnd(const char* p, const char* end) const
{
    const auto* q = reinterpret_cast<const unsigned char*>(p);
    const auto* e = reinterpret_cast<const unsigned char*>(end);
    for (const char32_t wanted : m_folded) {
        if (q >= e)
            return nullptr;
        char32_t c;
        q += decodeUtf8(q, e, c);
        if (foldChar(c) != wanted)
            return nullptr;
    }
    return reinterpret_cast<const char*>(q);
}

// Sixteen places at a time are sifted for the bytes that can begin the first
// character when they are few; each place found is compared in full.
const char* TextFinder::findFolded(const char* begin, const char* end) const
{
    auto matchesHere = [&](const char* p) {
        return foldedMatchEnd(p, end) && !(m_firstMayBeInside && insideCharacter(begin, p, end));
    };
    const char* p = begin;
#if defined(__SSE2__)
    if (m_leadList.size() <= 4) {
        __m128i wanted[4];
        for (std::size_t i = 0; i < 4; ++i)
            wanted[i] = _mm_set1_epi8(static_cast<char>(m_leadList[i < m_leadList.size() ? i : 0]));
        for (; end - p >= 16; p += 16) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i hits = _mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi8(block, wanted[0]), _mm_cmpeq_epi8(block, wanted[1])),
                _mm_or_si128(_mm_cmpeq_epi8(block, wanted[2]), _mm_cmpeq_epi8(block, wanted[3])));
            for (auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits)); mask; mask &= mask - 1)
                if (matchesHere(p + std::countr_zero(mask)))
                    return p + std::countr_zero(mask);
        }
    }
#endif
    for (; p < end; ++p)
        if (m_leads[static_cast<unsigned char>(*p)] && matchesHere(p))
            return p;
    return nullptr;
}

bool TextFinder::matchesAt(const char* p) const
{
    if (m_rule == CaseRule::Exact)
        return std::memcmp(p, m_needle.data(), m_needle.size()) == 0;
    const std::string& upper = m_rule == CaseRule::IgnoreCase ? m_needle : m_asciiUpper;
    for (std::size_t k = 0; k < upper.size(); ++k)
        if (foldCase(p[k]) != upper[k])
            return false;
    return true;
}

// The first byte in [from, to) that may begin a character past ASCII that
// folds to one of the text's letters, or to.
const char* TextFinder::nextSpecial(const char* from, const char* to) const
{
    const char* p = from;
#if defined(__SSE2__)
    __m128i leads[4];
    for (std::size_t i = 0; i < 4; ++i)
        leads[i] = _mm_set1_epi8(static_cast<char>(m_specialLeads[i < m_specialLeads.size() ? i : 0]));
    for (; to - p >= 16; p += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // Every such byte is past ASCII.
        if (_mm_movemask_epi8(block) == 0) [[likely]]
            continue;
        const __m128i found = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, leads[0]), _mm_cmpeq_epi8(block, leads[1])),
                                           _mm_or_si128(_mm_cmpeq_epi8(block, leads[2]), _mm_cmpeq_epi8(block, leads[3])));
        if (const auto mask = static_cast<unsigned>(_mm_movemask_epi8(found)))
            return p + std::countr_zero(mask);
    }
#endif
    for (; p < to; ++p)
        for (unsigned char lead : m_specialLeads)
            if (static_cast<unsigned char>(*p) == lead)
                return p;
    return to;
}

// Sixteen places at a time are sifted by the first and the last byte of the
// text; only the places where both agree are compared in full.
//
// Folding a text of ASCII alone sifts the same way. A match that holds a
// character past ASCII begins at most length() - 1 bytes before that
// character's first byte, as every character before it in the match is
// ASCII: the places that close before such a byte are compared character
// by character instead, and the sift goes on after it.
template <bool Folding>
const char* TextFinder::findSifted(const char* begin, const char* end) const
{
    const std::size_t n = m_needle.size();
    if (static_cast<std::size_t>(end - begin) < n)
        return nullptr;
    // No such byte stands in [begin, clear) after a look at most a few
    // blocks ahead of the sift; clear < end stops at one.
    const char* clear = m_specialLeads.empty() ? end : begin;
    constexpr std::ptrdiff_t LookAhead = 4096;
    const auto specialWithin = [&](const char* from, const char* to) {
        if (clear < from)
            clear = from;
        while (clear < end && clear <= to && !isSpecial(*clear))
            clear = nextSpecial(clear, end - clear > LookAhead ? clear + LookAhead : end);
        return clear < end && clear <= to;
    };
    const char* last = end - n; // the last place where the text fits
    const char* p = begin;
#if defined(__SSE2__)
    const __m128i firstOr = _mm_set1_epi8(static_cast<char>(m_firstOr));
    const __m128i firstWanted = _mm_set1_epi8(static_cast<char>(m_firstWanted));
    const __m128i lastOr = _mm_set1_epi8(static_cast<char>(m_lastOr));
    const __m128i lastWanted = _mm_set1_epi8(static_cast<char>(m_lastWanted));
    for (; last - p >= 15; p += 16) {
        if (Folding && specialWithin(p, p + 15 + (n - 1))) {
            for (const char* q = p; q < p + 16; ++q)
                if (foldedMatchEnd(q, end))
                    return q;
            continue;
        }
        const __m128i a = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), firstOr);
        const __m128i b = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 1)), lastOr);
        auto mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, firstWanted), _mm_cmpeq_epi8(b, lastWanted))));
        for (; mask; mask &= mask - 1)
            if (matchesAt(p + std::countr_zero(mask)))
                return p + std::countr_zero(mask);
    }
#endif
    // Past the last place the text fits, a folded match that holds a longer
    // character may still begin.
    for (; p < end; ++p) {
        if (Folding && specialWithin(p, p + (n - 1))) {
            if (foldedMatchEnd(p, end))
                return p;
        } else if (p <= last && (static_cast<unsigned char>(*p) | m_firstOr) == m_firstWanted && matchesAt(p)) {
            return p;
        }
    }
    return nullptr;
}

#if VIDREL_WIDE
VIDREL_WIDE_TARGET const char* TextFinder::findSiftedWide(const char* begin, const char* end) const
{
    const std::size_t n = m_needle.size();
    if (static_cast<std::size_t>(end - begin) < n)
        return nullptr;
    const char* const last = end - n;
    const __m256i firstOr = _mm256_set1_epi8(static_cast<char>(m_firstOr));
    const __m256i firstWanted = _mm256_set1_epi8(static_cast<char>(m_firstWanted));
    const __m256i lastOr = _mm256_set1_epi8(static_cast<char>(m_lastOr));
    const __m256i lastWanted = _mm256_set1_epi8(static_cast<char>(m_lastWanted));
    const char* p = begin;
    for (; last - p >= 63; p += 64) {
        const __m256i a0 = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), firstOr);
        const __m256i b0 = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + n - 1)), lastOr);
        const __m256i a1 = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)), firstOr);
        const __m256i b1 = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 31 + n)), lastOr);
        const auto low = static_cast<std::uint32_t>(
            _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(a0, firstWanted), _mm256_cmpeq_epi8(b0, lastWanted))));
        const auto high = static_cast<std::uint32_t>(
            _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(a1, firstWanted), _mm256_cmpeq_epi8(b1, lastWanted))));
        for (std::uint64_t mask = low | static_cast<std::uint64_t>(high) << 32; mask; mask &= mask - 1)
            if (matchesAt(p + std::countr_zero(mask)))
                return p + std::countr_zero(mask);
    }
    return findSifted<false>(p, end);
}

VIDREL_WIDE_TARGET const char* TextFinder::findBeforeLayout(const char* begin, const char* end,
                                                           const LayoutBytes& layout, const char** layoutFrom) const
{
    *layoutFrom = end;
    const std::size_t n = m_needle.size();
    const char* p = begin;
    if (static_cast<std::size_t>(end - begin) >= n) {
        const char* const last = end - n;
        const __m256i firstOr = _mm256_set1_epi8(static_cast<char>(m_firstOr));
        const __m256i firstWanted = _mm256_set1_epi8(static_cast<char>(m_firstWanted));
        const __m256i lastOr = _mm256_set1_epi8(static_cast<char>(m_lastOr));
        const __m256i lastWanted = _mm256_set1_epi8(static_cast<char>(m_lastWanted));
        const __m256i low = _mm256_set1_epi8(static_cast<char>(layout.low));
        const __m256i backspace = _mm256_set1_epi8(static_cast<char>(layout.backspace));
        const __m256i bold = _mm256_set1_epi8(static_cast<char>(layout.bold));
        const __m256i underline = _mm256_set1_epi8(static_cast<char>(layout.underline));
        const __m256i escape = _mm256_set1_epi8(static_cast<char>(layout.escape));
        for (; last - p >= 63; p += 64) {
            const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
            const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
            // Each half on its own: a loop over the two keeps them in memory
            // rather than in registers.
            const __m256i shown = _mm256_or_si256(equalToAnyOf(v0, backspace, escape, low, bold, underline),
                                                  equalToAnyOf(v1, backspace, escape, low, bold, underline));
            if (!_mm256_testz_si256(shown, shown)) {
                *layoutFrom = p;
                return nullptr;
            }
            const __m256i a0 = _mm256_or_si256(v0, firstOr);
            const __m256i a1 = _mm256_or_si256(v1, firstOr);
            const __m256i b0 = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + n - 1)), lastOr);
            const __m256i b1 = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 31 + n)), lastOr);
            const auto lowHalf = static_cast<std::uint32_t>(_mm256_movemask_epi8(
                _mm256_and_si256(_mm256_cmpeq_epi8(a0, firstWanted), _mm256_cmpeq_epi8(b0, lastWanted))));
            const auto highHalf = static_cast<std::uint32_t>(_mm256_movemask_epi8(
                _mm256_and_si256(_mm256_cmpeq_epi8(a1, firstWanted), _mm256_cmpeq_epi8(b1, lastWanted))));
            for (std::uint64_t mask = lowHalf | static_cast<std::uint64_t>(highHalf) << 32; mask; mask &= mask - 1)
                if (matchesAt(p + std::countr_zero(mask)))
                    return p + std::countr_zero(mask);
        }
    }
    // The short end: looked at as a whole first.
    for (const char* q = p; q < end; ++q)
        if (layout.holds(static_cast<unsigned char>(*q))) {
            *layoutFrom = p;
            return nullptr;
        }
    return findSifted<false>(p, end);
}
#else
const char* TextFinder::findSiftedWide(const char* begin, const char* end) const
{
    return findSifted<false>(begin, end);
}

const char* TextFinder::findBeforeLayout(const char* begin, const char* end, const LayoutBytes&,
                                         const char** layoutFrom) const
{
    *layoutFrom = begin;
    return nullptr;
}
#endif

bool TextFinder::findsBeforeLayout() const
{
    if (!VIDREL_WIDE || m_needle.empty() || !widePaths())
        return false;
    return m_rule != CaseRule::IgnoreCaseUtf8 || (m_specialLeads.empty() && !m_asciiUpper.empty());
}

bool TextFinder::isSpecial(char c) const
{
    for (unsigned char lead : m_specialLeads)
        if (static_cast<unsigned char>(c) == lead)
            return true;
    return false;
}

const char* TextFinder::find(const char* begin, const char* end) const
{
    if (m_needle.empty())
        return begin;
    if (end < begin)
        return nullptr;
    if (m_rule != CaseRule::IgnoreCaseUtf8)
        return widePaths() ? findSiftedWide(begin, end) : findSifted<false>(begin, end);
    if (!m_specialLeads.empty() && !m_asciiUpper.empty())
        return findSifted<true>(begin, end);
    return m_asciiUpper.empty() ? findFolded(begin, end) : widePaths() ? findSiftedWide(begin, end) : findSifted<false>(begin, end);
}
