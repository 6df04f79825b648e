#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// A broken invariant ends the run as a crash, so that libFuzzer keeps the
// input; the line of the check that failed goes to standard error first.
inline void check(bool ok, unsigned line = __builtin_LINE())
{
    if (!ok) {
        std::fprintf(stderr, "check failed at line %u\n", line);
        std::abort();
    }
}

// The input as texts split at its NUL bytes; there is always at least one.
inline std::vector<std::string> splitAtNul(const uint8_t* data, size_t size)
{
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            parts.emplace_back();
        else
            parts.back() += static_cast<char>(data[i]);
    }
    return parts;
}
