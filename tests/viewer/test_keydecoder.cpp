#include "keys.h"
#include "terminal/keydecoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Every key the bytes make, taking the end of the bytes as the end of input.
std::vector<int> decodeAll(const std::string& bytes, bool utf8 = false)
{
    KeyDecoder decoder(utf8);
    decoder.feed(bytes.data(), bytes.size());
    std::vector<int> keys;
    while (const int key = decoder.next())
        keys.push_back(key);
    while (const int key = decoder.expire())
        keys.push_back(key);
    return keys;
}

struct Case {
    const char* bytes;
    std::vector<int> keys;
};

// Test names show the bytes with control codes escaped.
void PrintTo(const Case& c, std::ostream* os)
{
    for (const char* p = c.bytes; *p; ++p)
        if (static_cast<unsigned char>(*p) < 32 || *p == 127)
            *os << "\\x" << std::hex << static_cast<int>(static_cast<unsigned char>(*p)) << std::dec;
        else
            *os << *p;
}


class KeyDecoderTable : public testing::TestWithParam<Case> {};

TEST_P(KeyDecoderTable, DecodesTheBytes)
{
    const Case& c = GetParam();
    EXPECT_EQ(decodeAll(c.bytes), c.keys);
}

const Case cases[] = {
    // Characters; Backspace as the terminal sends it.
    {"aZ\r", {'a', 'Z', Key::Enter}}, {"\x7f", {Key::Backspace}}, {"\x08", {Key::Backspace}},
    {"\x18", {Key::CtrlX}}, {"\x13", {Key::CtrlS}},
    // Cursor keys in normal and application mode, each terminal's Home and End.
    {"\x1b[A\x1b[B\x1b[C\x1b[D", {Key::Up, Key::Down, Key::Right, Key::Left}},
    {"\x1bOA\x1bOB\x1bOC\x1bOD", {Key::Up, Key::Down, Key::Right, Key::Left}},
    {"\x1b[H\x1bOH\x1b[1~\x1b[7~", {Key::Home, Key::Home, Key::Home, Key::Home}},
    {"\x1b[F\x1bOF\x1b[4~\x1b[8~", {Key::End, Key::End, Key::End, Key::End}},
    {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {Key::Ins, Key::Del, Key::PgUp, Key::PgDn}},
    {"\x1b[1;5D\x1b[1;5C", {Key::CtrlLeft, Key::CtrlRight}},
    {"\x1b[5;5~\x1b[6;5~", {Key::CtrlPgUp, Key::CtrlPgDn}},
    {"\x1b[Z", {Key::ShiftTab}},
    {"\x1b[1;2D\x1b[1;2C\x1b[d\x1b[c", {Key::ShiftLeft, Key::ShiftRight, Key::ShiftLeft, Key::ShiftRight}},
    // Mouse reports in SGR form: the wheel's notches (Shift, Alt and Ctrl
    // held or not), the left button's press, drag and release on their row;
    // other buttons, moves without a button and other releases dropped whole.
    {"\x1b[<64;10;5M\x1b[<65;1;1M", {Key::WheelUp, Key::WheelDown}},
    {"\x1b[<68;3;4M\x1b[<81;3;4M", {Key::WheelUp, Key::WheelDown}},
    {"\x1b[<0;3;4Ma\x1b[<32;3;17Mb\x1b[<0;3;120mc",
     {Key::mouse(Key::MouseAction::Press, 4), 'a', Key::mouse(Key::MouseAction::Drag, 17), 'b',
      Key::mouse(Key::MouseAction::Release, 120), 'c'}},
    {"\x1b[<2;3;4Ma\x1b[<2;3;4mb\x1b[<64;3;4mc\x1b[<35;9;9Md", {'a', 'b', 'c', 'd'}},
    {"\x1b[<64;1", {}},
    // Function keys: xterm, the Linux console, and the shifted ones.
    {"\x1bOP\x1bOS\x1b[15~\x1b[21~", {Key::F1, Key::F4, Key::F5, Key::F10}},
    {"\x1b[[A\x1b[[E", {Key::F1, Key::F5}},
    {"\x1b[1;2P\x1b[15;2~\x1b[21;2~", {0xFF54, 0xFF58, 0xFF5D}},
    {"\x1b[23~\x1b[34~", {0xFF54, 0xFF5D}},
    // Alt+letter and Alt+digit arrive as Esc and the key.
    {"\x1bx\x1bq\x1b" "a", {Key::AltX, Key::AltQ, Key::AltA}},
    {"\x1b" "1\x1b" "9\x1b" "0", {Key::Alt1, Key::Alt1 + 8, Key::Alt0}},
    // Esc alone, and Esc before Esc.
    {"\x1b", {Key::Esc}}, {"\x1b\x1b", {Key::Esc, Key::Esc}},
    // Sequences nobody asked for vanish whole; what follows them stays.
    {"\x1b[1;3Ab", {'b'}}, {"\x1b[99~x", {'x'}}, {"\x1b[[Zy", {'y'}}, {"\x1bOxz", {'z'}},
    {"\x1b[1;5", {}}, {"\x1b[", {}},
    // Typed UTF-8 becomes the code page 437 byte of its glyph, if there is one.
    {"\xc3\xa9", {0x82}}, {"\xe2\x94\x82", {0xB3}}, {"\xe2\x82\xac", {}}, {"\xc3", {}},
};

INSTANTIATE_TEST_SUITE_P(Sequences, KeyDecoderTable, testing::ValuesIn(cases));

// On a UTF-8 terminal a typed character is one key of its code point; a
// byte that starts no character arrives as its byte code, and what follows
// it is decoded on its own.
class Utf8KeyDecoderTable : public testing::TestWithParam<Case> {};

TEST_P(Utf8KeyDecoderTable, DecodesTheBytes)
{
    const Case& c = GetParam();
    EXPECT_EQ(decodeAll(c.bytes, true), c.keys);
}

const Case utf8Cases[] = {
    {"a\xc3\xa9z", {'a', Key::character(U'\u00e9'), 'z'}},
    {"\xd0\xb4\xe4\xb8\xad", {Key::character(U'\u0434'), Key::character(U'\u4e2d')}},
    {"\xe2\x82\xac", {Key::character(U'\u20ac')}},
    {"\xf0\x9f\x98\x80", {Key::character(U'\U0001f600')}},
    // An escape sequence right after a character, and Alt+letter.
    {"\xc3\xa9\x1b[A\x1bx", {Key::character(U'\u00e9'), Key::Up, Key::AltX}},
    // Cut sequences: by the end of input, by Esc, by an ASCII byte.
    {"\xe4\xb8", {0xE4, 0xB8}}, {"\xc3\x1b[B", {0xC3, Key::Down}}, {"\xf0\x9f" "a", {0xF0, 0x9F, 'a'}},
    // Invalid bytes: lone continuation, never a lead, overlong, surrogate.
    {"\x80", {0x80}}, {"\xff" "b", {0xFF, 'b'}}, {"\xc0\xaf", {0xC0, 0xAF}},
    {"\xed\xa0\x80", {0xED, 0xA0, 0x80}},
    {"\x7f\r", {Key::Backspace, Key::Enter}},
};

INSTANTIATE_TEST_SUITE_P(Utf8, Utf8KeyDecoderTable, testing::ValuesIn(utf8Cases));

TEST(KeyDecoder, WaitsForTheRestOfACharacterSplitOverReads)
{
    KeyDecoder decoder(true);
    decoder.feed("\xf0\x9f", 2);
    EXPECT_EQ(decoder.next(), 0);
    EXPECT_TRUE(decoder.waiting());
    decoder.feed("\x98\x80", 2);
    EXPECT_EQ(decoder.next(), Key::character(U'\U0001f600'));
    EXPECT_FALSE(decoder.waiting());
}

// Character keys stay clear of bytes and scan codes, and their names are
// the characters themselves.
TEST(KeyNames, CharacterKeysRoundTrip)
{
    for (const char32_t cp : {U'\u0080', U'\u00e9', U'\u0434', U'\u4e2d', U'\U0001f600', U'\U0010ffff'}) {
        const int key = Key::character(cp);
        EXPECT_TRUE(Key::isCharacter(key));
        EXPECT_GT(key, 0xFFFF);
        EXPECT_EQ(Key::codePoint(key), cp);
        EXPECT_EQ(Key::fromName(Key::name(key).c_str()), key) << Key::name(key);
    }
    EXPECT_EQ(Key::name(Key::character(U'\u00e9')), "\xc3\xa9");
    for (const int key : {0xE9, 0xFF, Key::Up, Key::Resize})
        EXPECT_FALSE(Key::isCharacter(key)) << key;
    // Not one character: two of them, a cut one, an invalid byte.
    for (const char* name : {"\xc3\xa9\xc3\xa9", "\xe4\xb8", "\xff\xfe"})
        EXPECT_EQ(Key::fromName(name), 0);
}

TEST(KeyDecoder, WaitsForTheRestOfASequenceSplitOverReads)
{
    KeyDecoder decoder;
    decoder.feed("\x1b[", 2);
    EXPECT_EQ(decoder.next(), 0);
    EXPECT_TRUE(decoder.waiting());
    decoder.feed("6~", 2);
    EXPECT_EQ(decoder.next(), Key::PgDn);
    EXPECT_FALSE(decoder.waiting());
}

TEST(KeyDecoder, EscAloneIsEscOnlyAfterTheWait)
{
    KeyDecoder decoder;
    decoder.feed("\x1b", 1);
    EXPECT_EQ(decoder.next(), 0);
    EXPECT_TRUE(decoder.waiting());
    EXPECT_EQ(decoder.expire(), Key::Esc);
    EXPECT_FALSE(decoder.waiting());
}

} // namespace
