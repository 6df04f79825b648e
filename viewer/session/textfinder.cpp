#include "textfinder.h"

#include <bit>
#include <cstring>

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
}

bool TextFinder::matchesAt(const char* p) const
{
    if (m_rule == CaseRule::Exact)
        return std::memcmp(p, m_needle.data(), m_needle.size()) == 0;
    for (std::size_t k = 0; k < m_needle.size(); ++k)
        if (foldCase(p[k]) != m_needle[k])
            return false;
    return true;
}

// Sixteen places at a time are sifted by the first and the last byte of the
// text; only the places where both agree are compared in full.
const char* TextFinder::find(const char* begin, const char* end) const
{
    const std::size_t n = m_needle.size();
    if (n == 0)
        return begin;
    if (end < begin || static_cast<std::size_t>(end - begin) < n)
        return nullptr;
    const char* last = end - n; // the last place where the text fits
    const char* p = begin;
#if defined(__SSE2__)
    const __m128i firstOr = _mm_set1_epi8(static_cast<char>(m_firstOr));
    const __m128i firstWanted = _mm_set1_epi8(static_cast<char>(m_firstWanted));
    const __m128i lastOr = _mm_set1_epi8(static_cast<char>(m_lastOr));
    const __m128i lastWanted = _mm_set1_epi8(static_cast<char>(m_lastWanted));
    for (; last - p >= 15; p += 16) {
        const __m128i a = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), firstOr);
        const __m128i b = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 1)), lastOr);
        auto mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, firstWanted), _mm_cmpeq_epi8(b, lastWanted))));
        for (; mask; mask &= mask - 1)
            if (matchesAt(p + std::countr_zero(mask)))
                return p + std::countr_zero(mask);
    }
#endif
    for (; p <= last; ++p)
        if ((static_cast<unsigned char>(*p) | m_firstOr) == m_firstWanted && matchesAt(p))
            return p;
    return nullptr;
}
