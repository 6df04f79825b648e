#include <pellix/regexp.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Where an expression matched in a text: offset and length, or -1 when it did not.
struct Found {
    int at;
    int length;
    bool operator==(const Found&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Found& f) { return os << "{" << f.at << "," << f.length << "}"; }

Found find(const char* expr, const char* text, unsigned long flags = 0)
{
    RegExp re(expr, flags);
    if (!re.match(text))
        return {-1, 0};
    return {static_cast<int>(re.FirstMatchingChar() - text), re.MatchLen()};
}

constexpr Found none{-1, 0};

struct Case {
    const char* expr;
    const char* text;
    Found found;
};

void expectAll(const std::initializer_list<Case>& cases, unsigned long flags = 0)
{
    for (const auto& c : cases)
        EXPECT_EQ(find(c.expr, c.text, flags), c.found) << "'" << c.expr << "' in '" << c.text << "'";
}

TEST(RegExp, LiteralsAnyAndStars)
{
    expectAll({
        {"abc", "xxabcxx", {2, 3}},
        {"abc", "ab", none},
        {"a.c", "abc", {0, 3}},
        {"a.c", "ac", none},
        {"a*", "", {0, 0}},
        {"a*", "bbb", {0, 0}},
        {"ba*", "xbaaay", {1, 4}},
        {"a*b", "aaab", {0, 4}},
        {".*x", "abxcdx", {0, 6}},
        {"*a", "*a", {0, 2}},
        {"\\(*a\\)", "*a", {0, 2}},
        {"a**", "aaa", {0, 3}},
        {"\\.", "a.b", {1, 1}},
        {"\\*", "a*", {1, 1}},
        {"\\\\", "a\\", {1, 1}},
        {"a\\nb", "a\nb", {0, 3}},
        {"ab\\", "xab\\", {1, 3}},
    });
}

TEST(RegExp, Anchors)
{
    expectAll({
        {"^ab", "abc", {0, 2}},
        {"~ab", "abc", {0, 2}},
        {"^ab", "cab", none},
        {"~ab", "cab", none},
        {"b$", "ab", {1, 1}},
        {"b$", "ba", none},
        {"a$b", "a$b", {0, 3}},
        {"^", "xyz", {0, 0}},
        {"$", "xyz", {3, 0}},
        {"^$", "", {0, 0}},
        {"x\ny", "ax", {1, 1}}, // a newline ends the expression
    });
}

TEST(RegExp, Sets)
{
    expectAll({
        {"[]a]", "]", {0, 1}},
        {"[]a]", "a", {0, 1}},
        {"[a-]", "-", {0, 1}},
        {"[-a]", "-", {0, 1}},
        {"[z-a]", "z", {0, 1}},
        {"[z-a]", "a", {0, 1}},
        {"[z-a]", "m", none},
        {"[a-c]*", "abcd", {0, 3}},
        {"[^a]", "b", {0, 1}},
        {"[^a]", "a", none},
        {"[^a]", "", none},
        {"[~a]", "ab", {1, 1}},
        {"x[^a]", "x", none},
        {"[^]]", "]x", {1, 1}},
        {"[\\]", "\\", {0, 1}},
        {"[^a]", "\xe9", {0, 1}},
        {"[\xe0-\xef]", "a\xe9", {1, 1}},
        {"[a\xe9]*", "a\xe9z", {0, 2}},
        {"[^\xe9]", "\xe9" "b", {1, 1}},
        {"[^\xe9]", "\xe9", none},
        {"[a-\xff]", "\x80", {0, 1}},
    });
}

TEST(RegExp, Intervals)
{
    expectAll({
        {"x\\{2,3\\}", "xx", {0, 2}},
        {"x\\{2,3\\}", "xxxx", {0, 3}},
        {"x\\{2,3\\}", "x", none},
        {"x\\{2,\\}", "xxxxx", {0, 5}},
        {"x\\{2\\}", "xxxxx", {0, 2}},
        {"x\\{0,1\\}y", "y", {0, 1}},
        {"[ab]\\{3\\}", "zabab", {1, 3}},
        {"a.\\{2\\}b", "axxb", {0, 4}},
        {"^x\\{0,\\}$", std::string(30000, 'x').c_str(), none}, // at most 20000 more
        {"\\{", "a{", {1, 1}},
    });
    EXPECT_EQ(find("x\\{0,\\}", std::string(30000, 'x').c_str()), (Found{0, 20000}));
}

TEST(RegExp, GroupsAndBackReferences)
{
    expectAll({
        {"\\(ab\\)\\1", "abab", {0, 4}},
        {"\\(ab\\)\\1", "abac", none},
        {"\\(a*\\)b\\1", "aabaa", {0, 5}},
        {"\\(a*\\)b\\1$", "aaba", {1, 3}},
        {"\\(.\\)\\1*", "xaaab", {0, 1}},
        {"\\(a\\)\\1*", "aaab", {0, 3}},
        {"\\(x*\\)\\1*", "y", {0, 0}},
        {"\\(a\\(b\\)\\)\\2", "abb", {0, 3}},
        {"\\(a\\)\\(b\\)\\2\\1", "abba", {0, 4}},
        // A reference to a group that is still open sees it empty.
        {"\\(x\\(y\\)\\1z\\)", "xyz", {0, 3}},
        {"\\(\\(\\)\\1\\1\\)\\1", "", {0, 0}},
    });
}

TEST(RegExp, CaseInsensitiveMatchesInTheCallersText)
{
    const char* text = "xAbx";
    RegExp re("ab", 1);
    ASSERT_EQ(re.match(text), 1);
    EXPECT_EQ(re.FirstMatchingChar(), text + 1);
    EXPECT_EQ(re.LastMatchingChar(), text + 3);
    EXPECT_EQ(re.MatchLen(), 2);
    expectAll({{"[a-c]x", "BX", {0, 2}}, {"AB", "ab", {0, 2}}, {"a\\nb", "aNb", {0, 3}}}, 1);
    EXPECT_EQ(find("AB", "ab", 0), none);
}

struct ErrorCase {
    const char* expr;
    int error;
};

TEST(RegExp, CompileErrorsLeaveNoProgram)
{
    const ErrorCase cases[] = {
        {"x\\{255\\}", 11}, {"x\\{1,999\\}", 11},
        {"x\\{a\\}", 16}, {"x\\{\\}", 16}, {"x\\{,2\\}", 16}, {"x\\{1", 16},
        {"\\(a\\)\\2", 25}, {"\\1", 25}, {"\\(a\\1\\)", 25},
        {"a\\\nb", 36},
        {"", 41}, {"\nabc", 41},
        {"\\(a", 42}, {"a\\)", 42},
        {"\\(\\(\\(\\(\\(\\(\\(\\(\\(\\(a\\)\\)\\)\\)\\)\\)\\)\\)\\)\\)", 43},
        {"x\\{1,2,3\\}", 44},
        {"x\\{1\\)", 45}, {"x\\{1,2", 16}, {"x\\{1,\\", 45},
        {"x\\{3,2\\}", 46},
        {"[", 49}, {"[abc", 49}, {"[a\nb]", 49}, {"[a-", 49},
    };
    for (const auto& c : cases) {
        RegExp::re_error = 0;
        RegExp re(c.expr, 0);
        EXPECT_EQ(RegExp::re_error, c.error) << "'" << c.expr << "'";
        EXPECT_EQ(re.match(""), 0);
        EXPECT_EQ(re.match(c.expr), 0);
    }
}

TEST(RegExp, LongestProgramsFitAndLargerOnesFail)
{
    // A literal is two bytes: 999 of them and the end element fill 1999 bytes.
    RegExp::re_error = 0;
    RegExp fits(std::string(999, 'a').c_str(), 0);
    EXPECT_EQ(RegExp::re_error, 0);
    EXPECT_EQ(fits.match(std::string(999, 'a').c_str()), 1);
    RegExp tooLong(std::string(1000, 'a').c_str(), 0);
    EXPECT_EQ(RegExp::re_error, 50);
    EXPECT_EQ(tooLong.match(std::string(1000, 'a').c_str()), 0);
    // A set takes 17 bytes: 117 of them fit, 118 do not.
    std::string sets;
    for (int i = 0; i < 117; ++i)
        sets += "[ab]";
    RegExp::re_error = 0;
    RegExp fitting(sets.c_str(), 0);
    EXPECT_EQ(RegExp::re_error, 0);
    RegExp tooMany((sets + "[ab]").c_str(), 0);
    EXPECT_EQ(RegExp::re_error, 50);
    RegExp wide((sets.substr(4) + "[\xe9]").c_str(), 0);
    EXPECT_EQ(RegExp::re_error, 50);
}

TEST(RegExp, ErrorNumberIsNotClearedBySuccess)
{
    RegExp bad("[", 0);
    RegExp good("a", 0);
    EXPECT_EQ(RegExp::re_error, 49);
}

TEST(RegExp, CopiesAndAssignmentsMatchAlike)
{
    RegExp original("^\\([a-c\xe9]*\\)x\\1", 1);
    RegExp copy(original);
    RegExp assigned;
    assigned = original;
    for (RegExp* re : {&original, &copy, &assigned}) {
        EXPECT_EQ(re->match("ABxAB"), 1);
        EXPECT_EQ(re->MatchLen(), 5);
        EXPECT_EQ(re->match("zABxAB"), 0);
    }
    RegExp self("a", 0);
    self = self;
    EXPECT_EQ(self.match("a"), 1);
    // Assigning a text compiles it case-sensitively.
    RegExp re("x", 1);
    re = "ab";
    EXPECT_EQ(re.match("AB"), 0);
    EXPECT_EQ(re.match("ab"), 1);
    RegExp empty;
    EXPECT_EQ(empty.match("a"), 0);
    EXPECT_EQ(empty.MatchLen(), 0);
    RegExp copyOfEmpty(empty);
    EXPECT_EQ(copyOfEmpty.match(""), 0);
    EXPECT_EQ(RegExp("a", 0) == "ba", 1);
    EXPECT_EQ(RegExp("a", 0) != "b", 1);
}

TEST(RegExp, CompiledProgramFormat)
{
    RegExp re;
    char out[64] = {};
    char* end = re.compile("\\(a*\\)[^b]x\\{2,\\}\\1$", out, out + 63, 0);
    ASSERT_NE(end, nullptr);
    const unsigned char expected[] = {2, 0, 5, 'a', 24, 0, 40};
    EXPECT_EQ(0, memcmp(out, expected, sizeof expected));
    // The negated set holds NUL (bit 0 of byte 0) and 'b' (98: bit 2 of byte 12).
    EXPECT_EQ(static_cast<unsigned char>(out[7]), 1);
    EXPECT_EQ(static_cast<unsigned char>(out[7 + 12]), 4);
    const unsigned char tail[] = {7, 'x', 2, 255, 36, 0, 20, 22};
    EXPECT_EQ(0, memcmp(out + 23, tail, sizeof tail));
    EXPECT_EQ(end, out + 31);
    // With a delimiter other than NUL, the expression ends there.
    char out2[16] = {};
    EXPECT_EQ(re.compile("ab/cd", out2, out2 + 15, '/'), out2 + 5);
}

TEST(RegExp, StepAndAdvance)
{
    RegExp re;
    char program[64];
    ASSERT_NE(re.compile("b*c", program, program + 63, 0), nullptr);
    const char* text = "abbc";
    EXPECT_EQ(re.advance(text, program), 0);
    EXPECT_EQ(re.advance(text + 1, program), 1);
    EXPECT_EQ(re.LastMatchingChar(), text + 4);
    EXPECT_EQ(re.step(text, program), 1);
    EXPECT_EQ(re.FirstMatchingChar(), text + 1);
}

TEST(RegExp, NestedStarsBacktrackInReasonableTime)
{
    // Without remembering failures this takes about 3000^4 steps.
    const std::string text(3000, 'a');
    EXPECT_EQ(find("a*a*a*a*b", text.c_str()), none);
    EXPECT_EQ(find(".*.*.*=", (text + "=").c_str()), (Found{0, 3001}));
    // A group and a reference to it after the stars do not make them exponential.
    EXPECT_EQ(find("a*a*a*a*\\(b\\)\\1", text.c_str()), none);
    EXPECT_EQ(find("a*a*a*a*\\(b\\)\\1", (text + "bb").c_str()), (Found{0, 3002}));
}

// Offsets and lengths are in bytes of the caller's text; a character of the
// texts below takes 2 bytes (Latin, Greek, Cyrillic), 3 (CJK, U+212A) or 4
// (emoji).
TEST(RegExp, Utf8ModeTakesWholeCharacters)
{
    expectAll({
        {".", "é", {0, 2}},
        {"a.b", "a日b", {0, 5}},
        {"^.$", "日", {0, 3}},
        {"^.$", "😀", {0, 4}},
        {"^..$", "😀", none},
        {"x.*y", "xαβγy", {0, 8}},
        {"é*", "ééé", {0, 6}},
        {"xé*", "xé\xc3", {0, 3}},
        {"日\\{2\\}", "日日日", {0, 6}},
        {"^日\\{2,\\}$", "日日日", {0, 9}},
        {"\\(é\\)\\1", "éé", {0, 4}},
        // A combining mark is a character of its own.
        {"^e.$", "e\xcc\x81", {0, 3}},
        // A byte that starts no well-formed sequence counts alone.
        {"^.$", "\xff", {0, 1}},
        {"a.b", "a\xc3" "b", {0, 3}},
        {"^.$", "\xe6\x97", none},
        {"^..$", "\xe6\x97", {0, 2}},
        {"^.$", "\xed\xa0\x80", none}, // an encoded surrogate is three stray bytes
        {"[\xff]", "a\xff", {1, 1}},
        // A match never begins inside a character.
        {"\x97", "日", none},
        {"\x97", "\x97", {0, 1}},
    }, RegExp::Utf8);
    // Byte by byte the same expressions see bytes.
    expectAll({
        {"^.$", "日", none},
        {"é*", "ééé", {0, 2}},
        {"\x97", "日", {1, 1}},
    });
}

TEST(RegExp, Utf8SetsHoldCharacters)
{
    expectAll({
        {"[αβγ]", "xβ", {1, 2}},
        {"[а-я]*", "привет!", {0, 12}},
        {"[а-я]", "ПРИВЕТ", none},
        {"[^а-я]", "приBет", {6, 1}},
        {"[^а-я]", "при", none},
        {"[^a]", "é", {0, 2}},
        {"[^é]", "éè", {2, 2}},
        {"[😀-😂]", "a😁", {1, 4}},
        {"[😂-😀]", "😁😀", {4, 4}},
        {"[]é]", "é]", {0, 2}},
        {"[é-]", "-", {0, 1}},
        {"[a-é]", "ä", {0, 2}},
        {"[^\xff]", "\xff" "ä", {1, 2}},
    }, RegExp::Utf8);
}

TEST(RegExp, Utf8ModeIgnoresCaseInEveryScript)
{
    const unsigned long flags = RegExp::Utf8 | RegExp::IgnoreCase;
    expectAll({
        {"ä", "Ä", {0, 2}},
        {"Ä", "xä", {1, 2}},
        {"σ", "Σ", {0, 2}},
        {"ς", "σ", {0, 2}},
        {"Σ", "ς", {0, 2}},
        {"д", "Д", {0, 2}},
        {"ab", "xAbx", {1, 2}},
        {"k", "\xe2\x84\xaa", {0, 3}}, // KELVIN SIGN folds to k
        {"[а-я]*", "ПРИВЕТ", {0, 12}},
        {"[^а-я]", "ПРИ1", {6, 1}},
        {"[Α-Ω]", "ς", {0, 2}},
        {"[ς]", "Σ", {0, 2}},
        {"[^д]", "Дa", {2, 1}},
        {"\\(ä\\)\\1", "äÄ", {0, 4}},
        {"\\(ä\\)\\1*x", "äÄäx", {0, 7}},
        {"é\\{2\\}", "Éé", {0, 4}},
        // The expression is not upper-cased: \n stays a newline.
        {"a\\nb", "A\nB", {0, 3}},
        {"a\\nb", "aNb", none},
    }, flags);
    expectAll({{"ä", "Ä", none}, {"д", "Д", none}, {"ab", "AB", none}}, RegExp::Utf8);
    // Without the UTF-8 flag every nonzero value still ignores case, a to z only.
    expectAll({{"ab", "AB", {0, 2}}, {"ä", "Ä", none}}, 4);
}

TEST(RegExp, Utf8ProgramsCopyAndFailLikeOthers)
{
    RegExp re("[а-я]\\{2\\}x", RegExp::Utf8 | RegExp::IgnoreCase);
    const RegExp copy(re);
    RegExp assigned;
    assigned = re;
    for (RegExp* r : {&re, const_cast<RegExp*>(&copy), &assigned}) {
        const char* text = "яЯX";
        ASSERT_EQ(r->match(text), 1);
        EXPECT_EQ(r->MatchLen(), 5);
    }
    RegExp open("[é", RegExp::Utf8);
    EXPECT_EQ(RegExp::re_error, 49);
    EXPECT_EQ(open.match("é"), 0);
    std::string fits, tooLong;
    for (int i = 0; i < 399; ++i)
        fits += "日";
    tooLong = fits + "日";
    EXPECT_EQ(find(fits.c_str(), fits.c_str(), RegExp::Utf8), (Found{0, 3 * 399}));
    RegExp big(tooLong.c_str(), RegExp::Utf8);
    EXPECT_EQ(RegExp::re_error, 50);
    EXPECT_EQ(big.match(tooLong.c_str()), 0);
    // Nested stars over whole characters still backtrack in reasonable time.
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += "é";
    EXPECT_EQ(find(".*.*.*=", (text + "=").c_str(), RegExp::Utf8), (Found{0, 6001}));
}

} // namespace
