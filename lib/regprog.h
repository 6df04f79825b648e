#pragma once

// What compiling and matching share inside the library: the form of a
// compiled program, the walk over its elements, the UTF-8 characters both
// read, and the count of programs made.

#include <pellix/utf8.h>

#include <cstddef>
#include <cstdint>
#include <memory>

struct RegExpFacts;

// The compiled program is a byte string of elements: an operation code, then
// its operands. A star adds 1 to an element's code, an interval adds 3 and
// appends the lower and upper counts (255: no upper count).
namespace regprog {

enum Code : unsigned char {
    GroupStart = 2,
    Literal = 4,
    Any = 8,
    Set = 12,
    WideSet = 16,
    EndOfText = 20,
    EndOfProgram = 22,
    GroupEnd = 24,
    BackReference = 36,
    NegatedSet = 40,
    // Written only for expressions compiled in UTF-8 mode.
    Utf8Char = 44,
    Utf8Any = 48,
    Utf8Set = 52,
};

// A UTF-8 character: 4 bytes, its code point (high byte first), bit 31 set
// when it is case-folded and texts are folded before comparing.
constexpr int Utf8CharBytes = 4;
constexpr std::uint32_t FoldedMark = 0x80000000u;

// A UTF-8 set: a flags byte, two 2-byte counts (its own ranges, then the
// folded ranges), then the ranges, 8 bytes each (first and last code point).
// The folded ranges hold the case folding of every member, for sets that
// ignore case.
constexpr int Utf8SetHeader = 5;
constexpr int RangeBytes = 8;
constexpr unsigned char SetNegated = 1;
constexpr unsigned char SetFolded = 2;

// A byte that starts no well-formed UTF-8 sequence is a character of its own,
// with a code point above Unicode's so that it equals no real character.
constexpr std::uint32_t StrayByteBase = 0x110000;

constexpr unsigned char Star = 1;
constexpr unsigned char Interval = 3;
constexpr unsigned char NoUpperCount = 255;
constexpr int MaxGroups = 9;

constexpr int SetBytes = 16;
constexpr int WideSetBytes = 32;

// The helpers below are static, so that each half compiles its own copy as
// the one file did: declared inline, they were inlined into the matcher's
// loops, and searches ran slower.

// The character at s: its code point and how many bytes it takes. A NUL is a
// one-byte character of code point 0; the decoder never reads past it, nor
// past the size bytes at s (a sequence cut there is a stray first byte).
static int decodeUtf8(const unsigned char* s, std::uint32_t& cp, std::ptrdiff_t size = 4)
{
    const char* p = reinterpret_cast<const char*>(s);
    const Utf8Sequence c = readUtf8(p, p + size);
    cp = c.kind == Utf8Sequence::Complete ? c.cp : StrayByteBase + s[0];
    return c.length;
}

// Simple case folding; stray bytes fold to themselves.
static std::uint32_t foldChar(std::uint32_t c)
{
    return c > 0x10FFFF ? c : foldUtf8(c);
}

static int readCount16(const unsigned char* p) { return p[0] << 8 | p[1]; }

static unsigned char baseOf(unsigned char code);

// Operand bytes of an element, counts of a star or interval not included.
static int operandBytes(const unsigned char* element)
{
    switch (baseOf(*element)) {
    case GroupStart:
    case Literal:
    case GroupEnd:
    case BackReference:
        return 1;
    case Set:
    case NegatedSet:
        return SetBytes;
    case WideSet:
        return WideSetBytes;
    case Utf8Char:
        return Utf8CharBytes;
    case Utf8Set:
        return Utf8SetHeader + RangeBytes * (readCount16(element + 2) + readCount16(element + 4));
    default:
        return 0;
    }
}

// Codes without their modifier, and which modifier they carry.
static unsigned char baseOf(unsigned char code)
{
    switch (code) {
    case Literal + Star: case Any + Star: case Set + Star: case WideSet + Star:
    case BackReference + Star: case NegatedSet + Star:
    case Utf8Char + Star: case Utf8Any + Star: case Utf8Set + Star:
        return code - Star;
    case Literal + Interval: case Any + Interval: case Set + Interval: case WideSet + Interval:
    case NegatedSet + Interval:
    case Utf8Char + Interval: case Utf8Any + Interval: case Utf8Set + Interval:
        return code - Interval;
    default:
        return code;
    }
}

static bool isInterval(unsigned char code) { return code != baseOf(code) && code - baseOf(code) == Interval; }

// The size of the element at p, modifier counts included.
static int elementSize(const unsigned char* p)
{
    return 1 + operandBytes(p) + (isInterval(*p) ? 2 : 0);
}

// The whole program, up to and including its end element.
static int programLength(const char* program)
{
    const auto* p = reinterpret_cast<const unsigned char*>(program);
    while (*p != EndOfProgram)
        p += elementSize(p);
    return static_cast<int>(p - reinterpret_cast<const unsigned char*>(program)) + 1;
}

// How many programs compile() has begun to write or RegExps have copied: a
// program at the same place as before, with none made since, is the same
// program.
std::uint64_t programsMade();

// What find() needs to know of a program, learnt once when it is made.
std::shared_ptr<const RegExpFacts> learnFacts(const char* program);

} // namespace regprog
