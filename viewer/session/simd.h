#pragma once

// The wide paths of the byte scans: AVX2 on x86-64, taken where the
// processor has it (with POPCNT, which every such processor has), asked
// once. A function that uses them is compiled for them alone:
//     VIDREL_WIDE_TARGET bool f(...);
// and is only called when widePaths() says so.

#if defined(__x86_64__) && defined(__GNUC__)
#include <cpuid.h>
#include <immintrin.h>
#define VIDREL_WIDE 1
#define VIDREL_WIDE_TARGET __attribute__((target("avx2,popcnt")))

// Asked at the first wide scan, not at every start: the processor has
// AVX2 and POPCNT, and the system keeps the wide registers.
inline bool widePaths()
{
    static const bool wide = [] {
        unsigned a = 0, b = 0, c = 0, d = 0;
        if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_OSXSAVE) || !(c & bit_AVX) || !(c & bit_POPCNT))
            return false;
        unsigned low = 0, high = 0;
        __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
        if ((low & 6) != 6)
            return false;
        return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_AVX2);
    }();
    return wide;
}

// The bytes of v that equal a or b, or, and-ed with low, equal c or d: a
// block's look for the bytes it cannot pass over as plain text.
VIDREL_WIDE_TARGET inline __m256i equalToAnyOf(__m256i v, __m256i a, __m256i b, __m256i low, __m256i c, __m256i d)
{
    const __m256i masked = _mm256_and_si256(v, low);
    return _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(v, a), _mm256_cmpeq_epi8(v, b)),
                           _mm256_or_si256(_mm256_cmpeq_epi8(masked, c), _mm256_cmpeq_epi8(masked, d)));
}
#else
#define VIDREL_WIDE 0
#define VIDREL_WIDE_TARGET

inline bool widePaths()
{
    return false;
}
#endif
