#pragma once

// The wide paths of the byte scans: AVX2 on x86-64, taken where the
// processor has it (with POPCNT, which every such processor has), asked
// once. A function that uses them is compiled for them alone:
//     VIDREL_WIDE_TARGET bool f(...);
// and is only called when widePaths() says so.

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VIDREL_WIDE 1
#define VIDREL_WIDE_TARGET __attribute__((target("avx2,popcnt")))

inline bool widePaths()
{
    static const bool wide = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
    return wide;
}
#else
#define VIDREL_WIDE 0
#define VIDREL_WIDE_TARGET

inline bool widePaths()
{
    return false;
}
#endif
