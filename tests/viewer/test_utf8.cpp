#include "utf8.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

bool operator==(const Utf8Char& a, const Utf8Char& b)
{
    return a.cp == b.cp && a.length == b.length && a.valid == b.valid;
}

void PrintTo(const Utf8Char& c, std::ostream* os)
{
    *os << "{U+" << std::hex << static_cast<unsigned long>(c.cp) << std::dec << ", " << c.length
        << (c.valid ? ", valid}" : ", invalid}");
}

namespace {

using namespace std::string_literals;

// Every character of the bytes, decoded one after the other.
std::vector<Utf8Char> decodeAll(const std::string& bytes)
{
    std::vector<Utf8Char> chars;
    const char* end = bytes.data() + bytes.size();
    for (const char* p = bytes.data(); p < end; p += chars.back().length)
        chars.push_back(decodeUtf8(p, end));
    return chars;
}

Utf8Char ok(char32_t cp, int length) { return {cp, length, true}; }
Utf8Char bad(unsigned char byte) { return {byte, 1, false}; }

struct DecodeCase {
    const char* name;
    std::string bytes;
    std::vector<Utf8Char> chars;
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class DecodeTable : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTable, DecodesEachCharacterAndEveryByte)
{
    const DecodeCase& c = GetParam();
    EXPECT_EQ(decodeAll(c.bytes), c.chars);
}

// A valid character encodes back to the very bytes it came from.
TEST_P(DecodeTable, ValidCharactersEncodeToTheirBytes)
{
    const DecodeCase& c = GetParam();
    const char* p = c.bytes.data();
    for (const Utf8Char& ch : decodeAll(c.bytes)) {
        if (ch.valid) {
            char out[4];
            ASSERT_EQ(encodeUtf8(ch.cp, out), ch.length);
            EXPECT_EQ(std::string(out, ch.length), std::string(p, ch.length));
        }
        p += ch.length;
    }
}

const DecodeCase decodeCases[] = {
    {"Ascii", "A~\x7f", {ok('A', 1), ok('~', 1), ok(0x7F, 1)}},
    {"NulByte", "a\0b"s, {ok('a', 1), ok(0, 1), ok('b', 1)}},
    {"TwoBytes", "\xC2\x80\xC3\xA9\xDF\xBF", {ok(0x80, 2), ok(0xE9, 2), ok(0x7FF, 2)}},
    {"ThreeBytes", "\xE0\xA0\x80\xE2\x82\xAC\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF",
     {ok(0x800, 3), ok(0x20AC, 3), ok(0xD7FF, 3), ok(0xE000, 3), ok(0xFFFF, 3)}},
    {"FourBytes", "\xF0\x90\x80\x80\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF",
     {ok(0x10000, 4), ok(0x1F600, 4), ok(0x10FFFF, 4)}},
    {"LoneContinuation", "\x80" "A\xBF", {bad(0x80), ok('A', 1), bad(0xBF)}},
    {"OverlongTwoBytes", "\xC0\xAF\xC1\xBF", {bad(0xC0), bad(0xAF), bad(0xC1), bad(0xBF)}},
    {"OverlongThreeBytes", "\xE0\x9F\xBF", {bad(0xE0), bad(0x9F), bad(0xBF)}},
    {"OverlongFourBytes", "\xF0\x8F\xBF\xBF", {bad(0xF0), bad(0x8F), bad(0xBF), bad(0xBF)}},
    {"Surrogates", "\xED\xA0\x80\xED\xBF\xBF",
     {bad(0xED), bad(0xA0), bad(0x80), bad(0xED), bad(0xBF), bad(0xBF)}},
    {"PastLastCodePoint", "\xF4\x90\x80\x80", {bad(0xF4), bad(0x90), bad(0x80), bad(0x80)}},
    {"NeverLeads", "\xF5\x80\xFE\xFF", {bad(0xF5), bad(0x80), bad(0xFE), bad(0xFF)}},
    {"CutAtEnd", "A\xE2\x82", {ok('A', 1), bad(0xE2), bad(0x82)}},
    {"CutFourAtEnd", "\xF0\x9F\x98", {bad(0xF0), bad(0x9F), bad(0x98)}},
    // A sequence broken off by a byte that cannot continue it loses only its
    // own bytes; the character that broke it in comes through whole.
    {"BrokenByAscii", "\xE2\x82" "A", {bad(0xE2), bad(0x82), ok('A', 1)}},
    {"BrokenByLead", "\xC3\xC3\xA9", {bad(0xC3), ok(0xE9, 2)}},
    {"BrokenInThirdByte", "\xF0\x9F\xE2\x82\xAC", {bad(0xF0), bad(0x9F), ok(0x20AC, 3)}},
};

INSTANTIATE_TEST_SUITE_P(Utf8, DecodeTable, testing::ValuesIn(decodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Utf8Encode, EveryCodePointRoundTripsAndNoOtherValueEncodes)
{
    for (char32_t cp = 0; cp <= MaxCodePoint + 0x100; ++cp) {
        char out[4];
        const int length = encodeUtf8(cp, out);
        if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > MaxCodePoint) {
            ASSERT_EQ(length, 0) << std::hex << static_cast<unsigned long>(cp);
            continue;
        }
        ASSERT_EQ(length, cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4) << std::hex << static_cast<unsigned long>(cp);
        const Utf8Char back = decodeUtf8(out, out + length);
        ASSERT_EQ(back, ok(cp, length)) << std::hex << static_cast<unsigned long>(cp);
        ASSERT_TRUE(isValidUtf8(out, length));
    }
}

struct ValidCase {
    const char* name;
    std::string bytes;
    bool valid;
};

void PrintTo(const ValidCase& c, std::ostream* os) { *os << c.name; }

class ValidTable : public testing::TestWithParam<ValidCase> {};

TEST_P(ValidTable, JudgesTheSample)
{
    const ValidCase& c = GetParam();
    EXPECT_EQ(isValidUtf8(c.bytes.data(), c.bytes.size()), c.valid);
}

const ValidCase validCases[] = {
    {"Empty", "", true},
    {"AsciiWithNul", "plain\0text\n"s, true},
    {"Mixed", "caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80", true},
    // The sample ends inside a character that the rest of the file completes.
    {"CutTwoOfThree", "caf\xC3\xA9 \xE2\x82", true},
    {"CutOneOfFour", "\xF0", true},
    {"CutThreeOfFour", "x\xF0\x9F\x98", true},
    // A start that no continuation could make valid is invalid even at the end.
    {"CutButOverlong", "x\xE0\x80", false},
    {"CutButPastLast", "x\xF4\x90", false},
    {"CutByAscii", "\xE2\x82" "A", false},
    {"LoneContinuation", "abc\x80" "def", false},
    {"Overlong", "\xC0\xAF", false},
    {"Surrogate", "\xED\xA0\x80", false},
    {"PastLastCodePoint", "\xF4\x90\x80\x80", false},
    {"Latin1", "caf\xE9 au lait", false},
    {"InvalidLastByte", "ok\xFF", false},
};

INSTANTIATE_TEST_SUITE_P(Utf8, ValidTable, testing::ValuesIn(validCases),
                         [](const auto& info) { return std::string(info.param.name); });

std::string times(const std::string& text, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += text;
    return s;
}

// Whether a file's start is taken as UTF-8: one stray byte among many good
// characters is, a share of bad ones or text with no good one is not.
class ReadsAsTable : public testing::TestWithParam<ValidCase> {};

TEST_P(ReadsAsTable, JudgesTheSample)
{
    const ValidCase& c = GetParam();
    EXPECT_EQ(readsAsUtf8(c.bytes.data(), c.bytes.size()), c.valid);
}

const ValidCase readsAsCases[] = {
    {"Empty", "", true},
    {"PureAscii", "plain text\n", true},
    {"AllValid", "caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80", true},
    {"CutAtTheEnd", "caf\xC3\xA9 \xE2\x82", true},
    // 99 good characters for one bad byte is the least that passes.
    {"OneBadByteAmong99Good", times("\xC3\xA9", 99) + "\xFF", true},
    {"OneBadByteAmong98Good", times("\xC3\xA9", 98) + "\xFF", false},
    {"TwoBadBytesAmong198Good", "\x80" + times("\xD0\xB4 ", 198) + "\xFE", true},
    {"TwoBadBytesAmong197Good", "\x80" + times("\xD0\xB4 ", 197) + "\xFE", false},
    // A bad byte cuts the character it breaks into: that one is no good one.
    {"BrokenCharactersAreBad", times("\xE4\xB8\xAD", 98) + "\xE4\xB8" "x", false},
    {"Latin1Text", "caf\xE9 cr\xE8me br\xFBl\xE9" "e", false},
    {"OneBadByteNoGoodOne", "plain text \xFF", false},
    {"BinaryData", "\x7F" "ELF\x02\x01\x01\0\0\0\x03\0>\0\x01\0\0\0\x80\x10\0\0\xE8\xFF\xFF\x90"s, false},
    {"NulsAmongAscii", "a\0b\0c\0"s, true},
    // Characters and bad bytes at every place among long runs of ASCII.
    {"GoodCharactersAmongAsciiRuns", times("abcdefghi\xC3\xA9", 99) + "0123456789abcdef\xFF", true},
    {"BadBytesAmongAsciiRuns", times("abcdefghi\xC3\xA9", 98) + "0123456789abcdef\xFF", false},
};

INSTANTIATE_TEST_SUITE_P(Utf8, ReadsAsTable, testing::ValuesIn(readsAsCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct WidthCase {
    char32_t cp;
    int width;
};

void PrintTo(const WidthCase& c, std::ostream* os)
{
    *os << "U+" << std::hex << static_cast<unsigned long>(c.cp);
}

class WidthTable : public testing::TestWithParam<WidthCase> {};

TEST_P(WidthTable, GivesTheCells)
{
    EXPECT_EQ(cellWidth(GetParam().cp), GetParam().width);
}

const WidthCase widthCases[] = {
    // One cell: Latin, Greek, Cyrillic, Hebrew and Arabic letters, symbols
    // shown as text, halfwidth forms, private use, the last code point.
    {U'A', 1}, {U'\u00E9', 1}, {U'\u02FF', 1}, {U'\u03A9', 1}, {U'\u0416', 1}, {U'\u05D0', 1},
    {U'\u0627', 1}, {U'\u00AD', 1}, {U'\u2764', 1}, {U'\uFF71', 1}, {U'\uE000', 1},
    {U'\U0001F1E6', 1}, {U'\U0010FFFF', 1},
    // Two: CJK ideographs (also unassigned ones in the ideograph planes),
    // kana, Hangul syllables and leading jamo, fullwidth forms, emoji.
    {U'\u4E2D', 2}, {U'\u3042', 2}, {U'\u30AB', 2}, {U'\u3000', 2}, {U'\uAC00', 2},
    {U'\uD7A3', 2}, {U'\u1100', 2}, {U'\uFF21', 2}, {U'\U00020000', 2}, {U'\U0002FFF0', 2},
    {U'\u231A', 2}, {U'\U0001F300', 2}, {U'\U0001F600', 2}, {U'\U0001F9D1', 2},
    // Zero: marks that join the character before, the invisible joiners and
    // direction marks, variation selectors, Hangul vowel and final jamo.
    {U'\u0300', 0}, {U'\u0301', 0}, {U'\u036F', 0}, {U'\u0483', 0}, {U'\u05B0', 0},
    {U'\u20DD', 0}, {U'\u302A', 0}, {U'\u3099', 0}, {U'\u200B', 0}, {U'\u200D', 0},
    {U'\u200F', 0}, {U'\u2060', 0}, {U'\uFEFF', 0}, {U'\uFE00', 0}, {U'\uFE0F', 0},
    {U'\U000E0100', 0}, {U'\u1161', 0}, {U'\u11A8', 0},
};

INSTANTIATE_TEST_SUITE_P(Utf8, WidthTable, testing::ValuesIn(widthCases));

TEST(Utf8Width, EveryCodePointTakesZeroToTwoCells)
{
    for (char32_t cp = 0; cp <= MaxCodePoint; ++cp) {
        const int width = cellWidth(cp);
        ASSERT_TRUE(width >= 0 && width <= 2) << std::hex << static_cast<unsigned long>(cp);
    }
}

struct CellsCase {
    const char* name;
    std::string bytes;
    int cells;
};

void PrintTo(const CellsCase& c, std::ostream* os) { *os << c.name; }

class CellsTable : public testing::TestWithParam<CellsCase> {};

TEST_P(CellsTable, CountsTheCellsOnScreen)
{
    int cells = 0;
    for (const Utf8Char& c : decodeAll(GetParam().bytes))
        cells += cellsOf(c);
    EXPECT_EQ(cells, GetParam().cells);
}

const CellsCase cellsCases[] = {
    {"Ascii", "abc", 3},
    // C0 controls and DEL keep their code page 437 glyph, one cell each.
    {"Controls", "\x01\x1B\x7F"s, 3},
    {"NulByte", "\0"s, 1},
    {"InvalidBytesOneEach", "\xC0\xAF\xFF\xE2\x82", 5},
    {"CombiningJoins", "e\xCC\x81", 1},
    {"Wide", "\xE4\xB8\xAD\xE6\x96\x87", 4},
    {"EmojiWithSelector", "\xF0\x9F\x98\x80\xEF\xB8\x8F", 2},
    {"Mixed", "a\xE4\xB8\xAD\x80" "b", 5},
};

INSTANTIATE_TEST_SUITE_P(Utf8, CellsTable, testing::ValuesIn(cellsCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

TEST(Utf8Fold, TakesEachScriptsOtherCaseToOneForm)
{
    const struct {
        char32_t in;
        char32_t folded;
    } cases[] = {
        {U'A', U'a'}, {U'z', U'z'}, {U'\u00c4', U'\u00e4'}, {U'\u00e4', U'\u00e4'},
        {U'\u03a3', U'\u03c3'}, {U'\u03c2', U'\u03c3'}, {U'\u0414', U'\u0434'},
        {U'\u4e2d', U'\u4e2d'}, {U'\U0001F600', U'\U0001F600'}, {U'1', U'1'},
    };
    for (const auto& c : cases)
        EXPECT_EQ(foldCase(c.in), c.folded) << std::hex << static_cast<unsigned>(c.in);
}

} // namespace

namespace {

// What reaches a terminal through standard error: C0, DEL and C1 as "?"
// (the screen shows C1 so too), whether C1 comes encoded in UTF-8 or as a
// byte that starts no character; for a terminal of 8-bit characters every
// byte 0x80-0x9F is C1, 0x9B its CSI.
TEST(PrintableText, ControlsOfEveryKindShowAsQuestionMarks)
{
    const struct {
        const char* text;
        const char* utf8;
        const char* eightBit;
    } cases[] = {
        {"notes.txt", "notes.txt", "notes.txt"},
        {"a\x1b[2Jb\tc\n", "a?[2Jb?c?", "a?[2Jb?c?"},
        {"\x7f", "?", "?"},
        // U+009B (CSI), U+0080 and U+009F in UTF-8; U+00A0 is no control.
        {"x\xC2\x9B" "31m", "x?31m", "x\xC2?31m"},
        {"\xC2\x80\xC2\x9F\xC2\xA0", "??\xC2\xA0", "\xC2?\xC2?\xC2\xA0"},
        // Raw C1 bytes, which start no UTF-8 character.
        {"\x9B" "31m\x90", "?31m?", "?31m?"},
        // Characters whose later bytes lie in 0x80-0x9F pass in UTF-8.
        {"\xC4\x80\xE2\x80\x9B\xF0\x9F\x98\x80", "\xC4\x80\xE2\x80\x9B\xF0\x9F\x98\x80", "\xC4?\xE2??\xF0???"},
        // Other invalid bytes, and Latin-1 letters, are no controls.
        {"caf\xE9 \xFF\xC2", "caf\xE9 \xFF\xC2", "caf\xE9 \xFF\xC2"},
        {"\xC2" "a", "\xC2" "a", "\xC2" "a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(printableText(c.text, true), c.utf8) << c.text;
        EXPECT_EQ(printableText(c.text, false), c.eightBit) << c.text;
    }
}

} // namespace
