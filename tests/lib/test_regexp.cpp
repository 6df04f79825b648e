#include <pellix/regexp.h>

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

// Where an expression matched in a text: offset and length, or -1 when it did not.
struct Found {
    int at;
    int length;
    bool operator==(const Found&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Found& f) { return os << "{" << f.at << "," << f.length << "}"; }

constexpr Found none{-1, 0};

Found foundBy(const RegExp::Span& s) { return {static_cast<int>(s.first), static_cast<int>(s.length)}; }

Found matchAt(RegExp& re, const char* text)
{
    if (!re.match(text))
        return none;
    return {static_cast<int>(re.FirstMatchingChar() - text), re.MatchLen()};
}

// A read-only copy of a text that ends where readable memory ends, as a line
// at the end of a mapped file does: the page after it is inaccessible, so
// reading a byte past the text kills the test.
class GuardedText {
public:
    explicit GuardedText(std::string_view text)
    {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        m_size = (text.size() + page - 1) / page * page + page;
        void* base = mmap(nullptr, m_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED)
            throw std::runtime_error("mmap failed");
        m_base = static_cast<char*>(base);
        char* guard = m_base + m_size - page;
        m_text = guard - text.size();
        std::memcpy(m_text, text.data(), text.size());
        if (mprotect(guard, page, PROT_NONE) != 0 || mprotect(m_base, m_size - page, PROT_READ) != 0)
            throw std::runtime_error("mprotect failed");
        m_length = text.size();
    }
    GuardedText(const GuardedText&) = delete;
    GuardedText& operator=(const GuardedText&) = delete;
    ~GuardedText() { munmap(m_base, m_size); }

    const char* data() const { return m_text; }
    size_t size() const { return m_length; }

private:
    char* m_base;
    size_t m_size;
    char* m_text;
    size_t m_length;
};

// Where match() finds the expression in text. Every call also checks that
// find() agrees on the same bytes given by length at the very end of readable
// memory, and, for short texts, from every offset: find(text + i, n - i) is
// match(text + i), and so is find(text, n, i) but that "^" anchors at 0.
// The tests' shorthand for a mode: the flags, and this bit for the UTF-8
// encoding, which is no flag of RegExp's.
constexpr unsigned long Utf8 = 0x10000;

RegExp compiled(const char* expr, unsigned long mode)
{
    return RegExp(expr, mode & ~Utf8, mode & Utf8 ? RegExp::Encoding::Utf8 : RegExp::Encoding::Bytes);
}

Found find(const char* expr, const char* text, unsigned long flags = 0)
{
    RegExp re = compiled(expr, flags);
    const Found found = matchAt(re, text);
    const GuardedText guarded(text);
    const size_t n = guarded.size();
    EXPECT_EQ(foundBy(re.find(guarded.data(), n)), found) << "'" << expr << "' in '" << text << "' by length";
    if (n > 64)
        return found;
    const bool anchored = expr[0] == '^' || expr[0] == '~';
    for (size_t i = 1; i <= n; ++i) {
        const Found rest = matchAt(re, text + i);
        EXPECT_EQ(foundBy(re.find(guarded.data() + i, n - i)), rest)
            << "'" << expr << "' in '" << text << "' + " << i << " by length";
        const Found shifted = anchored || rest == none ? none : Found{rest.at + static_cast<int>(i), rest.length};
        EXPECT_EQ(foundBy(re.find(guarded.data(), n, i)), shifted)
            << "'" << expr << "' in '" << text << "' from " << i;
    }
    return found;
}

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
    }, Utf8);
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
    }, Utf8);
}

TEST(RegExp, Utf8ModeIgnoresCaseInEveryScript)
{
    const unsigned long flags = Utf8 | RegExp::IgnoreCase;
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
    expectAll({{"ä", "Ä", none}, {"д", "Д", none}, {"ab", "AB", none}}, Utf8);
    // In bytes every nonzero value ignores case too, a to z only.
    expectAll({{"ab", "AB", {0, 2}}, {"ä", "Ä", none}}, 4);
}

// Whatever the encoding, every nonzero flags value ignores case: the UTF-8
// mode is not a flag, so that a program that passes 2, or any other bits,
// gets what the library has always promised.
TEST(RegExp, EveryNonzeroFlagsValueIgnoresCase)
{
    for (const RegExp::Encoding encoding : {RegExp::Encoding::Bytes, RegExp::Encoding::Utf8})
        for (const unsigned long flags : {1UL, 2UL, 3UL, 4UL, 0x100UL, 0xFFFF0000UL, ~0UL}) {
            RegExp re("ab", flags, encoding);
            EXPECT_EQ(re.match("xAB"), 1) << flags;
            EXPECT_EQ(RegExp("a.", flags, encoding).match("A\xc3\xa9"), 1) << flags;
        }
    EXPECT_EQ(RegExp("ab", 2).match("AB"), 1);
    EXPECT_EQ(RegExp("ab", 0).match("AB"), 0);
    EXPECT_EQ(RegExp("ab", 0, RegExp::Encoding::Utf8).match("AB"), 0);
    EXPECT_EQ(RegExp("ä", 2, RegExp::Encoding::Utf8).match("Ä"), 1);
    EXPECT_EQ(RegExp("ä", 2).match("Ä"), 0);
}

// A copy and an assignment keep the encoding; a text assigned is compiled
// exactly, in bytes, as before.
TEST(RegExp, CopiesKeepTheEncoding)
{
    const RegExp wide("^.$", 0, RegExp::Encoding::Utf8);
    RegExp copy(wide);
    RegExp assigned;
    assigned = wide;
    for (RegExp* r : {&copy, &assigned}) {
        EXPECT_EQ(r->encoding(), RegExp::Encoding::Utf8);
        EXPECT_EQ(r->match("é"), 1);
        EXPECT_EQ(r->MatchLen(), 2);
    }
    assigned = "^.$";
    EXPECT_EQ(assigned.encoding(), RegExp::Encoding::Bytes);
    EXPECT_EQ(assigned.match("é"), 0);
    EXPECT_EQ(RegExp().encoding(), RegExp::Encoding::Bytes);
    EXPECT_EQ(RegExp("x", 1).encoding(), RegExp::Encoding::Bytes);
}

TEST(RegExp, Utf8ProgramsCopyAndFailLikeOthers)
{
    RegExp re = compiled("[а-я]\\{2\\}x", Utf8 | RegExp::IgnoreCase);
    const RegExp copy(re);
    RegExp assigned;
    assigned = re;
    for (RegExp* r : {&re, const_cast<RegExp*>(&copy), &assigned}) {
        const char* text = "яЯX";
        ASSERT_EQ(r->match(text), 1);
        EXPECT_EQ(r->MatchLen(), 5);
    }
    RegExp open = compiled("[é", Utf8);
    EXPECT_EQ(RegExp::re_error, 49);
    EXPECT_EQ(open.match("é"), 0);
    std::string fits, tooLong;
    for (int i = 0; i < 399; ++i)
        fits += "日";
    tooLong = fits + "日";
    EXPECT_EQ(find(fits.c_str(), fits.c_str(), Utf8), (Found{0, 3 * 399}));
    RegExp big = compiled(tooLong.c_str(), Utf8);
    EXPECT_EQ(RegExp::re_error, 50);
    EXPECT_EQ(big.match(tooLong.c_str()), 0);
    // Nested stars over whole characters still backtrack in reasonable time.
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += "é";
    EXPECT_EQ(find(".*.*.*=", (text + "=").c_str(), Utf8), (Found{0, 6001}));
}

struct LengthCase {
    const char* expr;
    unsigned long flags;
    std::string_view bytes;
    size_t length;
    Found found;
};

TEST(RegExp, FindReadsNothingPastTheLength)
{
    const unsigned long wide = Utf8;
    const unsigned long wideFold = Utf8 | RegExp::IgnoreCase;
    // The bytes after the length would change each result if they were read.
    const LengthCase cases[] = {
        {"abc", 0, "abc", 2, none},
        {"b$", 0, "abc", 2, {1, 1}},
        {"$", 0, "abc", 1, {1, 0}},
        {".*", 0, "abc", 2, {0, 2}},
        {"a.*c", 0, "abbc", 3, none},
        {"[a-c]*", 0, "abc", 2, {0, 2}},
        {"[^x]*$", 0, "abc", 2, {0, 2}},
        {"[\xe0-\xef]*", 0, "\xe9\xe9\xe9", 2, {0, 2}},
        {"b\\{2,\\}", 0, "abbb", 3, {1, 2}},
        {"x\\{3\\}", 0, "xxx", 2, none},
        {"\\(ab\\)\\1", 0, "abab", 3, none},
        {"\\(a\\)\\1*$", 0, "aaaa", 3, {0, 3}},
        {"\\(ab\\)\\1*", 0, "ababab", 5, {0, 4}},
        {"AB", 1, "xab", 2, none},
        {"b*", 1, "BBB", 2, {0, 2}},
        {"a*", 0, "aaa", 0, {0, 0}},
        {"^$", 0, "x", 0, {0, 0}},
        // A UTF-8 character cut by the end is a stray first byte and what follows.
        {"é", wide, "é", 1, none},
        {"^.$", wide, "é", 1, {0, 1}},
        {"x.", wide, "x日", 3, {0, 2}},
        {"x.$", wide, "x日", 3, none},
        {"日", wide, "日", 2, none},
        {"[^a]*$", wide, "é日", 4, {0, 4}},
        {"😀", wide, "😀", 3, none},
        {"\\(é\\)\\1", wideFold, "éÉ", 3, none},
        {"\\(é\\)\\1*", wideFold, "éÉ", 3, {0, 2}},
    };
    for (const auto& c : cases) {
        const std::string prefix(c.bytes.substr(0, c.length));
        // match() on the prefix, and find() on it at the end of memory.
        EXPECT_EQ(find(c.expr, prefix.c_str(), c.flags), c.found) << "'" << c.expr << "' in '" << prefix << "'";
        const RegExp re = compiled(c.expr, c.flags);
        EXPECT_EQ(foundBy(re.find(c.bytes.data(), c.length)), c.found)
            << "'" << c.expr << "' in the first " << c.length << " bytes of '" << c.bytes << "'";
    }
}

struct NulCase {
    const char* expr;
    unsigned long flags;
    std::string_view text;
    Found found;
};

TEST(RegExp, FindTakesANulByteAsOneThatNothingMatches)
{
    using namespace std::string_view_literals;
    const NulCase cases[] = {
        {"a.b", 0, "a\0b"sv, none},
        {"b", 0, "a\0b"sv, {2, 1}},
        {"$", 0, "a\0b"sv, {3, 0}},
        {"a$", 0, "a\0"sv, none},
        {"a*", 0, "\0a"sv, {0, 0}},
        {"[^x]", 0, "\0y"sv, {1, 1}},
        {"[^\xe9]", 0, "\0y"sv, {1, 1}},
        {"B", 1, "a\0b"sv, {2, 1}},
        {"\\(.*\\)x\\1", 0, "ab\0abxab"sv, {3, 5}},
        {".", Utf8, "\0é"sv, {1, 2}},
        {"[^a]", Utf8, "\0"sv, none},
    };
    for (const auto& c : cases) {
        const GuardedText guarded(c.text);
        EXPECT_EQ(foundBy(compiled(c.expr, c.flags).find(guarded.data(), guarded.size())), c.found)
            << "'" << c.expr << "' in " << c.text.size() << " bytes";
    }
}

TEST(RegExp, FindFromAnOffsetAnchorsAtTheTextsStart)
{
    const GuardedText text("aXaa");
    EXPECT_EQ(foundBy(RegExp("a", 0).find(text.data(), 4, 1)), (Found{2, 1}));
    EXPECT_EQ(foundBy(RegExp("^a", 0).find(text.data(), 4, 0)), (Found{0, 1}));
    EXPECT_EQ(foundBy(RegExp("^a", 0).find(text.data(), 4, 2)), none);
    EXPECT_EQ(foundBy(RegExp("\\(a\\)\\1", 0).find(text.data(), 4, 1)), (Found{2, 2}));
    EXPECT_EQ(foundBy(RegExp("$", 0).find(text.data(), 4, 4)), (Found{4, 0}));
    EXPECT_EQ(foundBy(RegExp("$", 0).find(text.data(), 4, 5)), none);
    // A null text of length 0 is the empty text.
    EXPECT_EQ(foundBy(RegExp("a*", 0).find(nullptr, 0)), (Found{0, 0}));
    EXPECT_EQ(foundBy(RegExp("a", 0).find(nullptr, 0)), none);
    EXPECT_EQ(foundBy(RegExp().find("a", 1)), none);
}

TEST(RegExp, FindRunsInSeveralThreadsAtOnce)
{
    // Backtracking with remembered failures, a folded copy of the text,
    // back-references, and UTF-8 characters folded as they compare.
    const RegExp expressions[] = {
        RegExp("x*x*x*y", 0),
        RegExp("\\([a-z]*\\)=\\1d", RegExp::IgnoreCase),
        compiled("\\(é\\)\\1*[а-я]\\{2,\\}", Utf8 | RegExp::IgnoreCase),
    };
    const RegExp shared("\\(.\\)\\1", 0);
    std::vector<std::string> texts;
    for (int i = 0; i < 6; ++i) {
        std::string t(40 * i, 'x');
        t += i % 2 ? "y" : "";
        t += std::string(i, 'q') + "abC=AbC" + (i % 3 ? "" : "d");
        for (int k = 0; k < i; ++k)
            t += "éÉ";
        t += i % 2 ? "ПРи" : "п";
        texts.push_back(t);
    }
    // What match() finds, one search at a time, is what every thread must find.
    auto expected = [&](const RegExp& re, const std::string& t) {
        RegExp copy(re);
        return matchAt(copy, t.c_str());
    };
    std::vector<std::vector<Found>> wanted(4);
    for (const std::string& t : texts) {
        for (int e = 0; e < 3; ++e)
            wanted[e].push_back(expected(expressions[e], t));
        wanted[3].push_back(expected(shared, t));
    }
    std::vector<Found> oldWanted;
    for (const std::string& t : texts)
        oldWanted.push_back(expected(RegExp("x*x*q*a", 0), t));
    std::atomic<int> wrong{0};
    auto run = [&](int e) {
        for (int round = 0; round < 300; ++round)
            for (size_t i = 0; i < texts.size(); ++i) {
                const std::string& t = texts[i];
                if (foundBy(expressions[e].find(t.data(), t.size())) != wanted[e][i])
                    ++wrong;
                if (foundBy(shared.find(t.data(), t.size())) != wanted[3][i])
                    ++wrong;
            }
    };
    std::vector<std::thread> threads;
    for (int e = 0; e < 3; ++e)
        threads.emplace_back(run, e);
    // Meanwhile this thread compiles, and match() keeps its process-wide state.
    for (int round = 0; round < 300; ++round) {
        RegExp old("x*x*q*a", 0);
        for (size_t i = 0; i < texts.size(); ++i)
            if (matchAt(old, texts[i].c_str()) != oldWanted[i])
                ++wrong;
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
    // Each expression matches some of the texts and misses others.
    for (const auto& w : wanted) {
        const auto misses = std::count(w.begin(), w.end(), none);
        EXPECT_GT(misses, 0);
        EXPECT_LT(misses, static_cast<long>(w.size()));
    }
}

} // namespace

namespace {

// What step() learns of a program is kept for the next call: a copy of
// another expression made where the last copy stood must not be taken for it.
TEST(RegExpPrograms, ACopyWhereAnotherStoodIsLearnedAnew)
{
    const RegExp first("abc.*z", 0);
    const RegExp second("xyz", 0);
    for (int round = 0; round < 20; ++round) {
        RegExp copy(round % 2 ? second : first);
        const bool matched = copy.match("--xyz-- abc z");
        ASSERT_TRUE(matched) << round;
        EXPECT_EQ(copy.MatchLen(), round % 2 ? 3 : 5) << round;
    }
}

} // namespace

namespace {

// find() from every offset, against match() on the text from that offset:
// the places find() passes over for want of a text every match holds must be
// places where nothing matches.
void expectFindAgreesWithMatch(const char* expr, unsigned long flags, const std::string& text)
{
    RegExp re = compiled(expr, flags);
    const bool anchored = expr[0] == '^' || expr[0] == '~';
    for (size_t from = 0; from <= text.size(); ++from) {
        const GuardedText guarded(text);
        Found expected = anchored && from > 0 ? none : matchAt(re, text.c_str() + from);
        if (expected.at >= 0)
            expected.at += static_cast<int>(from);
        EXPECT_EQ(foundBy(re.find(guarded.data(), guarded.size(), from)), expected)
            << "'" << expr << "' flags " << flags << " in '" << text << "' from " << from;
    }
}

} // namespace

TEST(RegExp, FindSkipsOnlyPlacesWhereNothingMatches)
{
    const char* const expressions[] = {
        "b*X", "b*Xc", "ab*c", "a.*bc", "x\\(ab\\)c", "\\(a\\)\\(b\\)c\\1", "\\(ab*\\)x\\1", "a\\{2\\}bc",
        "a\\{0,1\\}bc", "[ab]*cd", "^b*X", "cd$", "c.d", "BC", "a*", "\\(.\\)\\1x", "é*xé",
        "b*[XY]", "b*b[XY]", "[ab]*b$", ".*c", "[^c]*cx", "a*\\(b\\)\\1", "b*\\(b*\\)X\\1",
    };
    const std::string texts[] = {
        "", "X", "bbbX", "bbbb", "abbbc", "abcabc", "xxabcab", "ababcx", "aabcbc", "cdab", "abcd",
        "xabcABC", "aabbcx", "abxab", "ééxéb", "zzxzz", "XCbcbx", "bbbY", "bbabbbX", "abab", "bbXbbX",
        "bbbXb", "cabbcx",
    };
    for (const char* expr : expressions)
        for (const unsigned long flags : {0UL, RegExp::IgnoreCase, Utf8, Utf8 | RegExp::IgnoreCase})
            for (const std::string& text : texts)
                expectFindAgreesWithMatch(expr, flags, text);
}

namespace {

// An interrupt that says stop once it has been asked limit times; it records
// how often it was asked.
struct CountedStop {
    int limit;
    int asked = 0;
    static bool ask(void* self)
    {
        auto* stop = static_cast<CountedStop*>(self);
        return ++stop->asked >= stop->limit;
    }
};

} // namespace

TEST(RegExp, AnInterruptStopsALongFindAndIsNotAskedWhereTheLineHasNoRequiredText)
{
    const std::string line(200000, 'b');
    struct Case {
        const char* expr;
        int stopAt;       // how many questions the interrupt answers with "go on"
        bool stopped;
        bool asked;
    };
    const Case cases[] = {
        // No text every match holds, and each place tried to the line's end:
        // stopped at the first "stop".
        {"\\(b*\\)[XY]", 1, true, true},
        {"\\(b*\\)[XY]", 3, true, true},
        // Past the run a failed place has tried: once through the line, a few
        // questions where every place to the end would take a hundred thousand.
        {"b*[XY]", 100, false, true},
        // "X" is nowhere in the line: no place is tried, the interrupt never asked.
        {"b*X", 1, false, false},
        {"\\(b*\\)b*X\\1", 1, false, false},
        // A match at once needs no question.
        {"bb", 1, false, false},
    };
    for (const Case& c : cases) {
        const RegExp re(c.expr, 0);
        CountedStop stop{c.stopAt};
        const RegExp::Span span = re.find(line.data(), line.size(), 0, RegExp::Interrupt{CountedStop::ask, &stop});
        EXPECT_EQ(span.stopped, c.stopped) << c.expr;
        EXPECT_EQ(stop.asked > 0, c.asked) << c.expr;
        if (c.stopped) {
            EXPECT_EQ(stop.asked, c.stopAt) << c.expr;
            EXPECT_FALSE(span) << c.expr;
        }
    }
    // An interrupt that never says stop changes no answer.
    const std::string tail = line.substr(0, 3000) + "X";
    CountedStop never{INT32_MAX};
    const RegExp::Span span = RegExp("\\(b*\\)[XY]", 0).find(tail.data(), tail.size(), 0,
                                                      RegExp::Interrupt{CountedStop::ask, &never});
    EXPECT_EQ(foundBy(span), (Found{0, 3001}));
    EXPECT_FALSE(span.stopped);
}
