#include "textfinder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// The plain definition: every place in turn, compared byte by byte.
const char* naiveFind(const char* begin, const char* end, const std::string& needle, CaseRule rule)
{
    for (const char* p = begin; p + needle.size() <= end; ++p) {
        std::size_t k = 0;
        while (k < needle.size() && (rule == CaseRule::Exact ? p[k] == needle[k] : upper(p[k]) == upper(needle[k])))
            ++k;
        if (k == needle.size())
            return p;
    }
    return nullptr;
}

// Random haystacks of a small alphabet (both cases, NULs, bytes that differ
// from a letter only in bit 0x20) and lengths around the 16-byte blocks.
TEST(TextFinder, FindsWhatTheByteByByteSearchFinds)
{
    const char alphabet[] = {'a', 'A', 'b', 'B', '\0', '@', '`', '[', '{', '\xe1', '\xc1', '-'};
    std::mt19937 random(7);
    auto pick = [&] { return alphabet[random() % sizeof alphabet]; };
    for (int round = 0; round < 4000; ++round) {
        std::string hay(random() % 70, ' ');
        for (char& c : hay)
            c = pick();
        std::string needle(1 + random() % 4, ' ');
        for (char& c : needle)
            do
                c = pick();
            while (c == '\0');
        for (CaseRule rule : {CaseRule::Exact, CaseRule::IgnoreCase}) {
            const TextFinder finder(needle.c_str(), rule);
            const std::size_t from = hay.empty() ? 0 : random() % hay.size();
            const char* begin = hay.data() + from;
            const char* end = hay.data() + hay.size();
            ASSERT_EQ(finder.find(begin, end), naiveFind(begin, end, needle, rule))
                << "round " << round << (rule == CaseRule::Exact ? " exact" : " ignoring case");
        }
    }
}

TEST(TextFinder, AMatchMustEndInsideTheRange)
{
    const std::string hay = "0123456789abcdefghijklmnopqrstuvwxyz";
    const TextFinder finder("xyz", CaseRule::Exact);
    EXPECT_EQ(finder.find(hay.data(), hay.data() + hay.size()), hay.data() + 33);
    EXPECT_EQ(finder.find(hay.data(), hay.data() + hay.size() - 1), nullptr);
    EXPECT_EQ(TextFinder("XYZ", CaseRule::IgnoreCase).find(hay.data(), hay.data() + hay.size()), hay.data() + 33);
}

} // namespace
