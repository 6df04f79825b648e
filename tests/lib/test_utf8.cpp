/*
 * Tests readUtf8 and foldUtf8. readUtf8 decodes one UTF-8 sequence from a byte range and tells
 * apart a whole character, a sequence cut by the end of the range and an invalid byte. foldUtf8
 * maps a code point to a single case form.
 */
#include <pellix/utf8.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Each sequence is read with its end right after its last byte.
TEST(ReadUtf8, TellsCharactersCutSequencesAndInvalidBytes)
{
    struct Case {
        std::string bytes;
        Utf8Sequence::Kind kind;
        char32_t cp;
        int length;
    };
    using K = Utf8Sequence;
    // Cut and Invalid both give the lead byte as cp with length 1, so a reader can step past one
    // byte. A prefix that is already overlong or out of range counts as Invalid even when it is
    // cut.
    const Case cases[] = {
        {"a", K::Complete, U'a', 1},
        {"\xC3\xA9", K::Complete, U'\u00E9', 2},
        {"\xE2\x84\xAA", K::Complete, U'\u212A', 3},
        {"\xF0\x9F\x98\x80", K::Complete, U'\U0001F600', 4},
        {"\xF4\x8F\xBF\xBF", K::Complete, U'\U0010FFFF', 4},
        {"\xE2\x84", K::Cut, 0xE2, 1},
        {"\xF0\x9F\x98", K::Cut, 0xF0, 1},
        {"\xC0\xAF", K::Invalid, 0xC0, 1},     // overlong
        {"\xE0\x80\x80", K::Invalid, 0xE0, 1}, // overlong, cut or not
        {"\xE0\x80", K::Invalid, 0xE0, 1},
        {"\xED\xA0\x80", K::Invalid, 0xED, 1}, // a surrogate
        {"\xF4\x90\x80\x80", K::Invalid, 0xF4, 1}, // past U+10FFFF
        {"\xF5\x80\x80\x80", K::Invalid, 0xF5, 1},
        {"\x80", K::Invalid, 0x80, 1},
        {std::string("\xC3\0", 2), K::Invalid, 0xC3, 1}, // a NUL ends it
        {"\xE2\x28\xA1", K::Invalid, 0xE2, 1},
    };
    for (const Case& c : cases) {
        const Utf8Sequence s = readUtf8(c.bytes.data(), c.bytes.data() + c.bytes.size());
        EXPECT_EQ(s.kind, c.kind) << c.bytes;
        EXPECT_EQ(s.cp, c.cp) << c.bytes;
        EXPECT_EQ(s.length, c.length) << c.bytes;
    }
}

TEST(FoldUtf8, MapsEveryCaseOfALetterToOne)
{
    // Upper, lower and special forms of a letter all fold to the small plain letter. Code points
    // without case, such as digits, pass through unchanged.
    for (auto [from, to] : {std::pair{U'A', U'a'}, {U'a', U'a'}, {U'\u00C4', U'\u00E4'}, {U'\u03A3', U'\u03C3'},
                            {U'\u03C2', U'\u03C3'}, {U'\u0414', U'\u0434'}, {U'\u212A', U'k'}, {U'\u017F', U's'},
                            {U'7', U'7'}, {U'\U0001F600', U'\U0001F600'}, {U'\u4E2D', U'\u4E2D'}})
        EXPECT_EQ(foldUtf8(from), to) << std::hex << static_cast<unsigned>(from);
}

} // namespace
