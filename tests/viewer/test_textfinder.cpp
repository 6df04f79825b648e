#include "textfinder.h"

#include <pellix/regexp.h>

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
// from a letter only in bit 0x20) and lengths around the 16- and 64-byte
// blocks, with now and then a needle longer than a block's reach.
TEST(TextFinder, FindsWhatTheByteByByteSearchFinds)
{
    const char alphabet[] = {'a', 'A', 'b', 'B', '\0', '@', '`', '[', '{', '\xe1', '\xc1', '-'};
    std::mt19937 random(7);
    auto pick = [&] { return alphabet[random() % sizeof alphabet]; };
    for (int round = 0; round < 4000; ++round) {
        std::string hay(random() % 200, ' ');
        for (char& c : hay)
            c = pick();
        std::string needle(1 + random() % (round % 8 == 0 ? 40 : 4), ' ');
        for (char& c : needle)
            do
                c = pick();
            while (c == '\0');
        // Half the time the needle stands somewhere, so that long ones match too.
        if (round % 2 && needle.size() <= hay.size())
            hay.replace(random() % (hay.size() - needle.size() + 1), needle.size(), needle);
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

struct FoldedCase {
    const char* needle;
    std::string hay;
    int at; // -1: not found
    int length;
};

// Offsets and lengths in bytes: ä, σ, д take 2, 日 and the Kelvin sign 3.
TEST(TextFinder, FoldingUtf8MatchesEveryScriptsOtherCase)
{
    const FoldedCase cases[] = {
        {"ä", "xÄ", 1, 2},
        {"Ä", "ä", 0, 2},
        {"σ", "ΣΑΣ", 0, 2},
        {"ς", "aσ", 1, 2},
        {"Σ", "ς", 0, 2},
        {"д", "ДОМ", 0, 2},
        {"привет", "--ПРИВЕТ--", 2, 12},
        {"Straße", "STRAßE", 0, 7},
        {"abc", "xxABC", 2, 3},
        {"k", "\xe2\x84\xaa", 0, 3}, // KELVIN SIGN
        {"\xe2\x84\xaa", "K", 0, 1},
        {"ä", "a\xcc\x88", -1, 0}, // a and a combining diaeresis are two characters
        {"ä", "ö", -1, 0},
        {"日本", "日日本", 3, 6},
        {"😀", "a😀", 1, 4},
        // A NUL in the range is a character like any other.
        {"äb", std::string("\0ÄB", 4), 1, 3},
        // Stray bytes match themselves, never a part of a character.
        {"\x97", "日", -1, 0},
        {"\x97", "日\x97", 3, 1},
        {"\xc3", "\xc3x", 0, 1},
        {"é", std::string("\xc3"), -1, 0}, // cut short by the range's end
        // Past the 16-byte blocks.
        {"ÄÖÜ", std::string(40, '-') + "äöü", 40, 6},
        {"ÄÖÜ", std::string(40, '-') + "äöü" + std::string(20, '-'), 40, 6},
    };
    for (const auto& c : cases) {
        const TextFinder finder(c.needle, CaseRule::IgnoreCaseUtf8);
        const char* begin = c.hay.data();
        const char* end = begin + c.hay.size();
        const char* found = finder.find(begin, end);
        EXPECT_EQ(found ? found - begin : -1, c.at) << c.needle << " in " << c.hay;
        if (found) {
            EXPECT_EQ(finder.lengthAt(found, end), static_cast<std::size_t>(c.length)) << c.needle << " in " << c.hay;
        }
    }
    // The byte rules keep their ASCII folding.
    const std::string hay = "xÄ";
    EXPECT_EQ(TextFinder("ä", CaseRule::IgnoreCase).find(hay.data(), hay.data() + hay.size()), nullptr);
}

// Random texts of characters that fold into one another, stray bytes
// included, searched both by the finder and by the UTF-8 expression matcher.
TEST(TextFinder, FoldingUtf8FindsWhatTheExpressionMatcherFinds)
{
    const char* const units[] = {"a", "A", "ä", "Ä", "σ", "Σ", "ς", "д", "Д", "k", "K", "\xe2\x84\xaa", "\x97", "\xe6",
                                 "日", "-", "s", "S", "ſ", "i", "I", "ı", "İ", "x"};
    // Texts of ASCII alone take the ASCII sift, which must hand over to the
    // walk over characters wherever a Kelvin sign, a long s or an I with or
    // without its dot may stand, sixteen bytes at a time or in the tail.
    const char* const ascii[] = {"a", "A", "k", "K", "-", "s", "S", "i", "I", "x"};
    std::mt19937 random(11);
    auto text = [&](const auto& from, std::size_t most) {
        std::string s;
        for (std::size_t n = random() % most; n > 0; --n)
            s += from[random() % std::size(from)];
        return s;
    };
    for (int round = 0; round < 6000; ++round) {
        std::string hay = text(units, round % 2 ? 30 : 70);
        if (round % 4 == 0) {
            // Long runs of ASCII with now and then one character past it.
            hay = text(ascii, 120);
            hay.insert(random() % (hay.size() + 1), units[random() % std::size(units)]);
        }
        std::string needle;
        while (needle.empty())
            needle = round % 3 ? text(ascii, 4) : text(units, 4);
        RegExp expression(needle.c_str(), RegExp::IgnoreCase, RegExp::Encoding::Utf8);
        const char* expected = expression.match(hay.c_str()) ? expression.FirstMatchingChar() : nullptr;
        const TextFinder finder(needle.c_str(), CaseRule::IgnoreCaseUtf8);
        const char* end = hay.data() + hay.size();
        const char* found = finder.find(hay.data(), end);
        ASSERT_EQ(found, expected) << "'" << needle << "' in '" << hay << "'";
        if (found) {
            ASSERT_EQ(finder.lengthAt(found, end), static_cast<std::size_t>(expression.MatchLen()));
        }
    }
}

} // namespace
