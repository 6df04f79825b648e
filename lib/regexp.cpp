#include <pellix/regexp.h>
#include <pellix/utf8.h>

#include "fold.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

// The compiled program is a byte string of elements: an operation code, then
// its operands. A star adds 1 to an element's code, an interval adds 3 and
// appends the lower and upper counts (255: no upper count).
namespace {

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
constexpr int UnboundedRepeats = 20000;
constexpr int MaxGroups = 9;
constexpr int WorkBufferSize = 2000;

constexpr int SetBytes = 16;
// How many of the texts every match holds a search looks for, longest first.
constexpr std::size_t MaxRequiredTexts = 2;
// How many steps (elements tried, characters counted) a find() takes between
// two questions to its interrupt.
constexpr long StepsBetweenQuestions = 1L << 16;
constexpr int WideSetBytes = 32;

// The character at s: its code point and how many bytes it takes. A NUL is a
// one-byte character of code point 0; the decoder never reads past it, nor
// past the size bytes at s (a sequence cut there is a stray first byte).
int decodeUtf8(const unsigned char* s, std::uint32_t& cp, std::ptrdiff_t size = 4)
{
    const char* p = reinterpret_cast<const char*>(s);
    const Utf8Sequence c = readUtf8(p, p + size);
    cp = c.kind == Utf8Sequence::Complete ? c.cp : StrayByteBase + s[0];
    return c.length;
}

// Simple case folding; stray bytes fold to themselves.
std::uint32_t foldChar(std::uint32_t c)
{
    return c > 0x10FFFF ? c : foldUtf8(c);
}

std::uint32_t readCodePoint(const unsigned char* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

void writeCodePoint(unsigned char* p, std::uint32_t v)
{
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

int readCount16(const unsigned char* p) { return p[0] << 8 | p[1]; }

bool inRanges(const unsigned char* ranges, int count, std::uint32_t c)
{
    for (int i = 0; i < count; ++i, ranges += RangeBytes)
        if (c >= readCodePoint(ranges) && c <= readCodePoint(ranges + 4))
            return true;
    return false;
}

bool inSet(const unsigned char* bitmap, unsigned char c)
{
    return bitmap[c >> 3] & (1u << (c & 7));
}

void addToSet(unsigned char* bitmap, unsigned char c)
{
    bitmap[c >> 3] |= static_cast<unsigned char>(1u << (c & 7));
}

unsigned char baseOf(unsigned char code);

// Operand bytes of an element, counts of a star or interval not included.
int operandBytes(const unsigned char* element)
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
unsigned char baseOf(unsigned char code)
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

bool isStarred(unsigned char code) { return code != baseOf(code) && code - baseOf(code) == Star; }
bool isInterval(unsigned char code) { return code != baseOf(code) && code - baseOf(code) == Interval; }

// The size of the element at p, modifier counts included.
int elementSize(const unsigned char* p)
{
    return 1 + operandBytes(p) + (isInterval(*p) ? 2 : 0);
}

// The whole program, up to and including its end element.
int programLength(const char* program)
{
    const auto* p = reinterpret_cast<const unsigned char*>(program);
    while (*p != EndOfProgram)
        p += elementSize(p);
    return static_cast<int>(p - reinterpret_cast<const unsigned char*>(program)) + 1;
}

// How many programs compile() has begun to write or copyProgram() to copy:
// a program at the same place as before, with none made since, is the same
// program, as a new one is the only thing that can take a place that one
// held before.
// Atomic, as RegExps may be copied in several threads at once.
std::atomic<std::uint64_t> theCompiles{0};

char* copyProgram(const char* program)
{
    if (!program)
        return nullptr;
    theCompiles.fetch_add(1, std::memory_order_relaxed);
    const int n = programLength(program);
    char* copy = new char[n];
    std::memcpy(copy, program, n);
    return copy;
}

// The compilation in progress: groups opened, groups closed, and the stack of
// open groups.
int groupsOpened;
int groupsClosed;
int openGroups[MaxGroups];
int openDepth;

// What a search needs to know of its program: the memo's row for each rest
// that may be remembered, and the literal characters the program begins with.
struct ProgramFacts {
    std::vector<int> rowOfOffset;
    size_t rows = 0;
    std::string leadingLiterals;
    // The longest runs of literal characters that every match holds, longest
    // first: elements that are neither repeated nor optional, with nothing
    // between them but the zero-width group marks.
    std::vector<std::string> requiredTexts;

    void learn(const char* p);
};

// The rest after a repeated element may be remembered when it refers back
// only to groups that it captures itself. One pass from the end finds them
// all: going backwards, a reference wants its group, and the group's start
// gives it.
void ProgramFacts::learn(const char* p)
{
    const auto* start = reinterpret_cast<const unsigned char*>(p);
    std::vector<const unsigned char*> elements;
    for (const auto* e = start; *e != EndOfProgram; e += elementSize(e))
        elements.push_back(e);
    rowOfOffset.assign(programLength(p), -1);
    rows = 0;
    unsigned wanted = 0;
    for (auto i = elements.size(); i-- > 0;) {
        const unsigned char* e = elements[i];
        if (baseOf(*e) != *e && wanted == 0)
            rowOfOffset[e + elementSize(e) - start] = static_cast<int>(rows++);
        if (*e == GroupStart)
            wanted &= ~(1u << e[1]);
        else if (baseOf(*e) == BackReference)
            wanted |= 1u << e[1];
    }
    leadingLiterals.clear();
    for (const auto* e = start; *e == Literal; e += 2)
        leadingLiterals += static_cast<char>(e[1]);
    requiredTexts.clear();
    std::string run;
    for (const unsigned char* e : elements) {
        if (*e == Literal) {
            run += static_cast<char>(e[1]);
            continue;
        }
        if (*e == GroupStart || *e == GroupEnd)
            continue;
        if (!run.empty())
            requiredTexts.push_back(run);
        run.clear();
    }
    if (!run.empty())
        requiredTexts.push_back(run);
    std::stable_sort(requiredTexts.begin(), requiredTexts.end(),
                     [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    if (requiredTexts.size() > MaxRequiredTexts)
        requiredTexts.resize(MaxRequiredTexts);
}

// The facts of the program that step() ran last, kept for a run of searches
// with the same program (a file searched line by line).
struct KnownProgram {
    std::vector<unsigned char> program;
    ProgramFacts facts;
    const char* at = nullptr;
    std::uint64_t compiles = 0;

    // The same place with no compile since; else byte by byte, stopping at
    // the first difference: a program that agrees up to the stored one's end
    // element is the same program, and one that differs is read no further
    // than where it differs.
    bool describes(const char* p)
    {
        if (p == at && compiles == theCompiles.load(std::memory_order_relaxed) && !program.empty())
            return true;
        const auto* q = reinterpret_cast<const unsigned char*>(p);
        for (size_t i = 0; i < program.size(); ++i)
            if (q[i] != program[i])
                return false;
        at = p;
        compiles = theCompiles.load(std::memory_order_relaxed);
        return !program.empty();
    }
    void learn(const char* p)
    {
        const auto* start = reinterpret_cast<const unsigned char*>(p);
        program.assign(start, start + programLength(p));
        facts.learn(p);
        at = p;
        compiles = theCompiles.load(std::memory_order_relaxed);
    }
};

KnownProgram knownProgram;

// Failed attempts of the match in progress, so that nested stars backtrack in
// polynomial rather than exponential time. Whether the rest of a program
// matches at a text position depends on nothing else unless the rest refers
// back to a group captured before it; a failure found once then holds for the
// whole search. Rests that do refer back are not remembered.
struct FailureMemo {
    bool active = false;
    bool allocated = false;
    const ProgramFacts* facts = nullptr;
    const char* program = nullptr;
    const char* text = nullptr;
    // The end of a text given by its length; null when it ends at its NUL.
    const char* limit = nullptr;
    size_t columns = 0;
    std::vector<std::uint64_t> bits;

    void start(const ProgramFacts& f, const char* program, const char* text, const char* limit);
    void stop();
    long index(const char* rest, const char* p) const;
    bool knownToFail(const char* rest, const char* p) const;
    void recordFailure(const char* rest, const char* p);
};

constexpr size_t MemoBitLimit = size_t(1) << 26;
// A table larger than this is given back after each search.
constexpr size_t MemoKeptWords = size_t(1) << 14;

// Prepares the memo for one search of a program in a text.
void FailureMemo::start(const ProgramFacts& f, const char* p, const char* t, const char* l)
{
    facts = &f;
    allocated = false;
    program = p;
    text = t;
    limit = l;
    columns = 0;
    active = f.rows > 0;
}

void FailureMemo::stop()
{
    active = false;
    if (bits.capacity() > MemoKeptWords) {
        bits.clear();
        bits.shrink_to_fit();
    }
}

long FailureMemo::index(const char* rest, const char* p) const
{
    const long offset = rest - program;
    if (offset < 0 || offset >= static_cast<long>(facts->rowOfOffset.size()) || facts->rowOfOffset[offset] < 0)
        return -1;
    const long column = p - text;
    if (column < 0 || column >= static_cast<long>(columns))
        return -1;
    return facts->rowOfOffset[offset] * static_cast<long>(columns) + column;
}

bool FailureMemo::knownToFail(const char* rest, const char* p) const
{
    if (!active || !allocated)
        return false;
    const long i = index(rest, p);
    return i >= 0 && (bits[i >> 6] >> (i & 63)) & 1;
}

// The table is made on the first failure, so that searches that never
// backtrack (most lines of a file) allocate nothing and need not measure
// their text.
void FailureMemo::recordFailure(const char* rest, const char* p)
{
    if (!active)
        return;
    if (columns == 0) {
        columns = (limit ? static_cast<size_t>(limit - text) : std::strlen(text)) + 1;
        if (facts->rows * columns > MemoBitLimit) {
            active = false;
            return;
        }
    }
    const long i = index(rest, p);
    if (i < 0)
        return;
    if (!allocated) {
        bits.assign((facts->rows * columns + 63) / 64, 0);
        allocated = true;
    }
    bits[i >> 6] |= std::uint64_t(1) << (i & 63);
}

// The working copy of a text for a case-insensitive match(), kept from one
// match to the next.
std::vector<char> foldedText;

} // namespace

int RegExp::re_error = 0;

namespace {

// The members RegExp had before its encoding was a member of its own.
// Programs built against libpellix.so.2 make the objects themselves, so the
// encoding lies in room that was left unused and the size stays.
struct EarlierRegExp {
    virtual ~EarlierRegExp();
    char* program;
    int anchored;
    unsigned long flags;
    const char* first;
    const char* end;
    std::shared_ptr<const void> facts;
};

} // namespace

static_assert(sizeof(RegExp) == sizeof(EarlierRegExp), "RegExp changed its size: its library needs a new SONAME");

// The facts of one compiled program, shared by the copies of its RegExp.
struct RegExpFacts : ProgramFacts {
    explicit RegExpFacts(const char* program) { learn(program); }
};

RegExp::RegExp()
    : m_program(nullptr), m_anchored(0), m_encoding(Encoding::Bytes), m_flags(0), m_first(nullptr), m_end(nullptr)
{
}

RegExp::RegExp(const char* expr, unsigned long flags) : RegExp(expr, flags, Encoding::Bytes) {}

RegExp::RegExp(const char* expr, unsigned long flags, Encoding encoding)
    : m_program(nullptr), m_anchored(0), m_encoding(encoding), m_flags(flags), m_first(nullptr), m_end(nullptr)
{
    std::vector<char> source(expr ? expr : "", expr ? expr + std::strlen(expr) + 1 : nullptr);
    if (!expr)
        source.assign(1, '\0');
    if (flags && !utf8())
        for (char& c : source)
            c = foldCase(c);
    // The compiler may write one byte past its limit.
    std::vector<char> work(WorkBufferSize);
    char* last = compile(source.data(), work.data(), work.data() + WorkBufferSize - 1, '\0');
    if (last) {
        m_program = new char[last - work.data() + 1];
        std::memcpy(m_program, work.data(), last - work.data());
        m_program[last - work.data()] = '\0';
        m_facts = std::make_shared<const RegExpFacts>(m_program);
    }
}

RegExp::RegExp(const RegExp& other)
    : m_program(copyProgram(other.m_program)), m_anchored(other.m_anchored), m_encoding(other.m_encoding),
      m_flags(other.m_flags), m_first(nullptr), m_end(nullptr), m_facts(other.m_facts)
{
}

RegExp::~RegExp() { delete[] m_program; }

RegExp& RegExp::operator=(const RegExp& other)
{
    if (this != &other) {
        char* program = copyProgram(other.m_program);
        delete[] m_program;
        m_program = program;
        m_anchored = other.m_anchored;
        m_encoding = other.m_encoding;
        m_flags = other.m_flags;
        m_facts = other.m_facts;
    }
    return *this;
}

RegExp& RegExp::operator=(const char* expr)
{
    return *this = RegExp(expr, 0);
}

RegExp::Encoding RegExp::encoding() const { return m_encoding; }

bool RegExp::utf8() const { return m_encoding == Encoding::Utf8; }

bool RegExp::ignoresCase() const { return m_flags != 0; }

int RegExp::operator==(const char* text) { return match(text); }
int RegExp::operator!=(const char* text) { return 1 - match(text); }
const char* RegExp::FirstMatchingChar() const { return m_first; }
const char* RegExp::LastMatchingChar() const { return m_end; }

int RegExp::MatchLen() const
{
    return m_first && m_end ? static_cast<int>(m_end - m_first) : 0;
}

// An exact match runs on the caller's text itself: nothing in it is changed.
// So does every UTF-8 match: its program folds each character as it compares.
int RegExp::match(const char* text)
{
    if (!m_program || !text)
        return 0;
    if (!m_flags || utf8())
        return step(text, m_program);
    const size_t length = std::strlen(text);
    foldedText.resize(length + 1);
    for (size_t i = 0; i <= length; ++i)
        foldedText[i] = foldCase(text[i]);
    const char* copy = foldedText.data();
    if (!step(copy, m_program))
        return 0;
    m_first = text + (m_first - copy);
    m_end = text + (m_end - copy);
    return 1;
}

namespace {

// Reads one count of an interval: digits up to "," or a backslash. Returns the
// count, or -1 with the error number set.
int readCount(const unsigned char*& sp, int& c)
{
    int value = 0;
    c = *sp;
    do {
        if (c < '0' || c > '9')
            return RegExp::re_error = 16, -1;
        if (value < NoUpperCount)
            value = value * 10 + (c - '0');
        c = *++sp;
    } while (c != '\\' && c != ',' );
    ++sp;
    if (value >= NoUpperCount)
        return RegExp::re_error = 11, -1;
    return value;
}

// Compiles "\{m,n\}" (the "\{" already read) after the element at last.
unsigned char* compileInterval(const unsigned char*& sp, unsigned char* ep)
{
    int c = 0;
    const int lower = readCount(sp, c);
    if (lower < 0)
        return nullptr;
    *ep++ = static_cast<unsigned char>(lower);
    int upper = lower;
    if (c == ',') {
        if (*sp == '\\') {
            ++sp;
            upper = NoUpperCount;
        } else {
            upper = readCount(sp, c);
            if (upper < 0)
                return nullptr;
            if (c == ',')
                return RegExp::re_error = 44, nullptr;
        }
    }
    if (*sp != '}')
        return RegExp::re_error = 45, nullptr;
    ++sp;
    *ep++ = static_cast<unsigned char>(upper);
    if (upper < lower)
        return RegExp::re_error = 46, nullptr;
    return ep;
}

// Compiles a set (the "[" already read). The set starts in the 7-bit form and
// widens to 256 codes at its first member of 128 or more.
unsigned char* compileSet(const unsigned char*& sp, unsigned char* ep, const unsigned char* limit)
{
    if (limit - ep < SetBytes + 1)
        return RegExp::re_error = 50, nullptr;
    unsigned char* element = ep;
    *ep = Set;
    std::memset(ep + 1, 0, SetBytes);
    unsigned char* bitmap = ep + 1;
    bool negated = false;
    if (*sp == '^' || *sp == '~') {
        negated = true;
        ++sp;
    }
    auto add = [&](unsigned c) {
        if (c >= 128 && *element == Set) {
            if (limit - ep < WideSetBytes + 1)
                return false;
            *element = WideSet;
            std::memset(bitmap + SetBytes, 0, WideSetBytes - SetBytes);
        }
        addToSet(bitmap, static_cast<unsigned char>(c));
        return true;
    };
    int previous = -1;
    for (bool first = true;; first = false) {
        unsigned c = *sp++;
        if (c == '\0' || c == '\n')
            return RegExp::re_error = 49, nullptr;
        if (c == ']' && !first)
            break;
        if (c == '-' && previous >= 0) {
            if (*sp == ']') {
                if (!add('-'))
                    return RegExp::re_error = 50, nullptr;
                ++sp;
                break;
            }
            const unsigned to = *sp++;
            if (to == '\0' || to == '\n')
                return RegExp::re_error = 49, nullptr;
            for (unsigned r = previous; r < to; ++r)
                if (!add(r))
                    return RegExp::re_error = 50, nullptr;
            c = to;
        }
        if (!add(c))
            return RegExp::re_error = 50, nullptr;
        previous = static_cast<int>(c);
    }
    if (*element == WideSet) {
        if (negated) {
            for (int i = 0; i < WideSetBytes; ++i)
                bitmap[i] = static_cast<unsigned char>(~bitmap[i]);
            bitmap[0] &= 0xFE;
        }
        return ep + 1 + WideSetBytes;
    }
    if (negated) {
        *element = NegatedSet;
        bitmap[0] |= 1;
    }
    return ep + 1 + SetBytes;
}

using Ranges = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// Sorted, with overlapping and adjoining ranges joined.
void joinRanges(Ranges& ranges)
{
    std::sort(ranges.begin(), ranges.end());
    Ranges joined;
    for (const auto& r : ranges)
        if (!joined.empty() && r.first <= joined.back().second + 1)
            joined.back().second = std::max(joined.back().second, r.second);
        else
            joined.push_back(r);
    ranges.swap(joined);
}

// Above this no character has a case mapping; its folding is itself.
constexpr std::uint32_t LastCasedCodePoint = 0x1FFFF;

Ranges foldedRanges(const Ranges& ranges)
{
    Ranges folded;
    for (const auto& [first, last] : ranges) {
        for (std::uint32_t c = first; c <= std::min(last, LastCasedCodePoint); ++c) {
            const std::uint32_t f = foldChar(c);
            if (!folded.empty() && folded.back().second + 1 == f)
                folded.back().second = f;
            else
                folded.emplace_back(f, f);
        }
        if (last > LastCasedCodePoint)
            folded.emplace_back(std::max(first, LastCasedCodePoint + 1), last);
    }
    joinRanges(folded);
    return folded;
}

// Compiles a set of whole UTF-8 characters (the "[" already read).
unsigned char* compileUtf8Set(const unsigned char*& sp, unsigned char* ep, const unsigned char* limit, bool fold)
{
    bool negated = false;
    if (*sp == '^' || *sp == '~') {
        negated = true;
        ++sp;
    }
    Ranges members;
    std::int64_t previous = -1;
    for (bool first = true;; first = false) {
        std::uint32_t c;
        sp += decodeUtf8(sp, c);
        if (c == '\0' || c == '\n')
            return RegExp::re_error = 49, nullptr;
        if (c == ']' && !first)
            break;
        if (c == '-' && previous >= 0) {
            if (*sp == ']') {
                members.emplace_back('-', '-');
                ++sp;
                break;
            }
            std::uint32_t to;
            sp += decodeUtf8(sp, to);
            if (to == '\0' || to == '\n')
                return RegExp::re_error = 49, nullptr;
            if (previous < to)
                members.emplace_back(static_cast<std::uint32_t>(previous), to);
            c = to;
        }
        members.emplace_back(c, c);
        previous = c;
    }
    joinRanges(members);
    const Ranges folded = fold ? foldedRanges(members) : Ranges();
    const long size = 1 + Utf8SetHeader + RangeBytes * static_cast<long>(members.size() + folded.size());
    if (limit - ep < size)
        return RegExp::re_error = 50, nullptr;
    *ep++ = Utf8Set;
    *ep++ = static_cast<unsigned char>((negated ? SetNegated : 0) | (fold ? SetFolded : 0));
    for (const std::size_t n : {members.size(), folded.size()}) {
        *ep++ = static_cast<unsigned char>(n >> 8);
        *ep++ = static_cast<unsigned char>(n);
    }
    for (const Ranges* list : {static_cast<const Ranges*>(&members), &folded})
        for (const auto& [first, last] : *list) {
            writeCodePoint(ep, first);
            writeCodePoint(ep + 4, last);
            ep += RangeBytes;
        }
    return ep;
}

// A literal character of a UTF-8 expression, from its first byte at sp.
// ASCII that no folding changes stays a plain literal, so that searches can
// look for it byte by byte.
unsigned char* compileUtf8Char(const unsigned char*& sp, unsigned char* ep, const unsigned char* limit, bool fold)
{
    std::uint32_t c;
    sp += decodeUtf8(sp, c);
    const bool letter = (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
    if (c < 0x80 && !(fold && letter)) {
        *ep++ = Literal;
        *ep++ = static_cast<unsigned char>(c);
        return ep;
    }
    if (limit - ep < Utf8CharBytes)
        return RegExp::re_error = 50, nullptr;
    *ep++ = Utf8Char;
    writeCodePoint(ep, fold ? foldChar(c) | FoldedMark : c);
    return ep + Utf8CharBytes;
}

// A star or an interval applies once, and only to an element that can repeat.
bool canRepeat(const unsigned char* last, unsigned char modifier)
{
    if (!last)
        return false;
    switch (*last) {
    case Literal: case Any: case Set: case WideSet: case NegatedSet:
    case Utf8Char: case Utf8Any: case Utf8Set:
        return true;
    case BackReference:
        return modifier == Star;
    default:
        return false;
    }
}

} // namespace

char* RegExp::compile(const char* expr, char* out, char* limit, int delim)
{
    const auto* sp = reinterpret_cast<const unsigned char*>(expr);
    auto* ep = reinterpret_cast<unsigned char*>(out);
    const auto* end = reinterpret_cast<const unsigned char*>(limit);
    const unsigned char delimiter = static_cast<unsigned char>(delim);
    // The delimiter ends the expression, and so do a newline and the NUL.
    auto endsHere = [delimiter](unsigned c) { return c == delimiter || c == '\n' || c == '\0'; };

    theCompiles.fetch_add(1, std::memory_order_relaxed);
    if (endsHere(*sp))
        return re_error = 41, nullptr;
    m_anchored = 0;
    if (*sp == '^' || *sp == '~') {
        m_anchored = 1;
        ++sp;
    }
    groupsOpened = groupsClosed = openDepth = 0;
    const bool wide = utf8();
    const bool fold = wide && ignoresCase();
    unsigned char* last = nullptr;
    for (;;) {
        if (ep >= end)
            return re_error = 50, nullptr;
        const unsigned c = *sp++;
        if (c != '*' && !(c == '\\' && *sp == '{'))
            last = ep;
        if (endsHere(c)) {
            *ep++ = EndOfProgram;
            if (openDepth > 0)
                return re_error = 42, nullptr;
            return reinterpret_cast<char*>(ep);
        }
        switch (c) {
        case '.':
            *ep++ = wide ? Utf8Any : Any;
            continue;
        case '*':
            if (!last || *last == GroupStart || *last == GroupEnd)
                break;
            // A second star on one element changes nothing.
            if (canRepeat(last, Star))
                *last += Star;
            continue;
        case '$':
            if (!endsHere(*sp))
                break;
            *ep++ = EndOfText;
            continue;
        case '[':
            ep = wide ? compileUtf8Set(sp, ep, end, fold) : compileSet(sp, ep, end);
            if (!ep)
                return nullptr;
            continue;
        case '\\': {
            const unsigned d = *sp;
            if (d == '\0')
                break; // a lone backslash at the end is itself
            ++sp;
            switch (d) {
            case '(':
                if (groupsOpened == MaxGroups)
                    return re_error = 43, nullptr;
                *ep++ = GroupStart;
                *ep++ = static_cast<unsigned char>(groupsOpened);
                openGroups[openDepth++] = groupsOpened++;
                continue;
            case ')':
                if (openDepth == 0)
                    return re_error = 42, nullptr;
                *ep++ = GroupEnd;
                *ep++ = static_cast<unsigned char>(openGroups[--openDepth]);
                ++groupsClosed;
                continue;
            case '{':
                if (!canRepeat(last, Interval)) {
                    *ep++ = Literal;
                    *ep++ = '{';
                    continue;
                }
                *last += Interval;
                ep = compileInterval(sp, ep);
                if (!ep)
                    return nullptr;
                continue;
            case 'n':
                *ep++ = Literal;
                *ep++ = '\n';
                continue;
            case '\n':
                return re_error = 36, nullptr;
            default:
                if (d >= '1' && d <= '9') {
                    if (static_cast<int>(d - '0') > groupsClosed)
                        return re_error = 25, nullptr;
                    *ep++ = BackReference;
                    *ep++ = static_cast<unsigned char>(d - '1');
                    continue;
                }
                if (wide) {
                    --sp;
                    if (!(ep = compileUtf8Char(sp, ep, end, fold)))
                        return nullptr;
                    continue;
                }
                *ep++ = Literal;
                *ep++ = static_cast<unsigned char>(d);
                continue;
            }
        }
        default:
            break;
        }
        if (wide) {
            --sp;
            if (!(ep = compileUtf8Char(sp, ep, end, fold)))
                return nullptr;
            continue;
        }
        *ep++ = Literal;
        *ep++ = static_cast<unsigned char>(c);
    }
}

namespace {

bool isUtf8Element(unsigned char base) { return base == Utf8Char || base == Utf8Any || base == Utf8Set; }

// One search of a program in a text: where the text ends, the groups of the
// match in progress, the failures remembered so far and where the match
// ended. find() makes one for each call; match(), step() and advance() share
// the process-wide one below, whose groups outlive a call.
//
// A text given by its length ends there, and a NUL byte inside it is a byte
// that no element matches (no expression can hold one): "$" does not match
// before it, and a search goes on past it.
struct Search {
    // The end of a text given by its length; null for one that ends at its NUL.
    const char* limit = nullptr;
    // Characters are whole UTF-8 sequences; copies of groups compare folded
    // characters.
    bool wide = false;
    bool foldsCopies = false;
    const char* groupStart[MaxGroups] = {};
    const char* groupEnd[MaxGroups] = {};
    FailureMemo failures;
    // The position just past the match, set when the program reaches its end.
    const char* matchEnd = nullptr;
    // For a text given by its length: the texts every match holds, and where
    // each was last seen (null before it is looked for).
    const std::vector<std::string>* required = nullptr;
    const char* requiredAt[MaxRequiredTexts] = {};
    // The caller's interrupt, the steps taken and when it is asked next;
    // stopped once it said so, and every level then gives up.
    RegExp::Interrupt interrupt;
    long steps = 0;
    long nextQuestion = StepsBetweenQuestions;
    bool stopped = false;

    bool atEnd(const char* p) const { return limit ? p == limit : *p == '\0'; }
    // Counts steps of work; true once the interrupt asks to stop.
    bool spend(long n)
    {
        steps += n;
        if (steps >= nextQuestion && interrupt.asked) {
            nextQuestion = steps + StepsBetweenQuestions;
            stopped = stopped || interrupt.asked(interrupt.context);
        }
        return stopped;
    }
    bool requiredTextsFrom(const char* p);
    // The character at p, which is not the end.
    int decode(const char* p, std::uint32_t& c) const
    {
        return decodeUtf8(reinterpret_cast<const unsigned char*>(p), c, limit ? limit - p : 4);
    }

    void clearGroups();
    long groupLength(int n) const;
    int countRun(const unsigned char* element, const char* p, int max) const;
    int utf8CharAt(const unsigned char* element, const char* p) const;
    const char* foldedCopyEnd(const char* group, long n, const char* p) const;
    const char* copyOfGroupEnd(int group, const char* p) const;
    int advance(const char* text, const char* program);
    int advanceRepeatedGroup(const char* p, int group, const char* rest);
    const char* findFirst(const char* text, const char* start, bool anchored, const char* program,
                          const std::string& lead);
};

Search sharedSearch;

void Search::clearGroups()
{
    for (int i = 0; i < MaxGroups; ++i)
        groupStart[i] = groupEnd[i] = nullptr;
}

// The length of what group n matched. A group that is still open, or was not
// reached in this match, counts as empty: a reference may name a group whose
// closing comes later (the check at compile time counts closed groups, not
// which ones).
long Search::groupLength(int n) const
{
    if (!groupStart[n] || !groupEnd[n] || groupEnd[n] < groupStart[n])
        return 0;
    return groupEnd[n] - groupStart[n];
}

// How many characters from p, at most max, the single-character element
// matches one after another. No element matches a NUL, so a NUL-terminated
// text is read no further than its end.
int Search::countRun(const unsigned char* element, const char* p, int max) const
{
    if (limit && limit - p < max)
        max = static_cast<int>(limit - p);
    const unsigned char base = baseOf(*element);
    const unsigned char* operand = element + 1;
    int n = 0;
    for (; n < max; ++n) {
        const unsigned char c = static_cast<unsigned char>(p[n]);
        bool ok = false;
        switch (base) {
        case Literal: ok = c == *operand; break;
        case Any: ok = c != '\0'; break;
        case Set: ok = c < 128 && inSet(operand, c); break;
        case NegatedSet: ok = c >= 128 || !inSet(operand, c); break;
        case WideSet: ok = c != '\0' && inSet(operand, c); break;
        default: break;
        }
        if (!ok)
            break;
    }
    return n;
}

// How many bytes the UTF-8 element matches at p (one whole character), or 0.
int Search::utf8CharAt(const unsigned char* element, const char* p) const
{
    if (atEnd(p))
        return 0;
    std::uint32_t c;
    const int n = decode(p, c);
    if (c == 0)
        return 0;
    switch (baseOf(*element)) {
    case Utf8Char: {
        const std::uint32_t wanted = readCodePoint(element + 1);
        if (wanted & FoldedMark)
            return foldChar(c) == (wanted & ~FoldedMark) ? n : 0;
        return c == wanted ? n : 0;
    }
    case Utf8Any:
        return n;
    case Utf8Set: {
        const unsigned char flags = element[1];
        const int own = readCount16(element + 2);
        const int folded = readCount16(element + 4);
        const unsigned char* ranges = element + 1 + Utf8SetHeader;
        bool member = inRanges(ranges, own, c);
        if (!member && (flags & SetFolded))
            member = inRanges(ranges + RangeBytes * own, folded, foldChar(c));
        return member != ((flags & SetNegated) != 0) ? n : 0;
    }
    default:
        return countRun(element, p, 1);
    }
}

// Where a copy of the n bytes at group begins at p ends, comparing folded
// characters; null when the text at p is no copy. An empty group is copied
// by nothing.
const char* Search::foldedCopyEnd(const char* group, long n, const char* p) const
{
    const char* gEnd = group + n;
    while (group < gEnd) {
        std::uint32_t a, b;
        group += decodeUtf8(reinterpret_cast<const unsigned char*>(group), a, limit ? gEnd - group : 4);
        if (atEnd(p))
            return nullptr;
        p += decode(p, b);
        if (foldChar(a) != foldChar(b))
            return nullptr;
    }
    return p;
}

// The end of a copy at p of what group n matched, or null.
const char* Search::copyOfGroupEnd(int group, const char* p) const
{
    const long n = groupLength(group);
    if (n == 0)
        return p;
    if (foldsCopies)
        return foldedCopyEnd(groupStart[group], n, p);
    if (limit)
        return limit - p >= n && std::memcmp(groupStart[group], p, n) == 0 ? p + n : nullptr;
    return std::strncmp(groupStart[group], p, n) == 0 ? p + n : nullptr;
}

int Search::advance(const char* text, const char* program)
{
    if (spend(1))
        return 0;
    const char* p = text;
    const auto* ep = reinterpret_cast<const unsigned char*>(program);
    for (;;) {
        const unsigned char code = *ep;
        const unsigned char base = baseOf(code);
        if (isStarred(code) || isInterval(code)) {
            const char* rest = reinterpret_cast<const char*>(ep + elementSize(ep));
            if (base == BackReference)
                return advanceRepeatedGroup(p, ep[1], rest);
            int least = 0;
            int most = -1;
            if (isInterval(code)) {
                const unsigned char* counts = ep + 1 + operandBytes(ep);
                least = counts[0];
                most = counts[1] == NoUpperCount ? least + UnboundedRepeats : counts[1];
            }
            if (isUtf8Element(base)) {
                // Where each count of whole characters ends, so that
                // backtracking gives them back one at a time.
                std::vector<const char*> ends{p};
                for (const char* q = p; most < 0 || static_cast<int>(ends.size()) <= most;) {
                    const int n = utf8CharAt(ep, q);
                    if (n == 0)
                        break;
                    ends.push_back(q += n);
                }
                if (spend(static_cast<long>(ends.size())))
                    return 0;
                for (int k = static_cast<int>(ends.size()) - 1; k >= least; --k) {
                    if (failures.knownToFail(rest, ends[k]))
                        continue;
                    if (advance(ends[k], rest))
                        return 1;
                    if (stopped)
                        return 0;
                    failures.recordFailure(rest, ends[k]);
                }
                return 0;
            }
            // Every single-character element stops at the end of the text.
            const int run = countRun(ep, p, most < 0 ? INT_MAX : most);
            if (run < least || spend(run))
                return 0;
            for (int k = run; k >= least; --k) {
                if (failures.knownToFail(rest, p + k))
                    continue;
                if (advance(p + k, rest))
                    return 1;
                if (stopped)
                    return 0;
                failures.recordFailure(rest, p + k);
            }
            return 0;
        }
        switch (code) {
        case EndOfProgram:
            matchEnd = p;
            return 1;
        case EndOfText:
            if (!atEnd(p))
                return 0;
            ++ep;
            continue;
        case GroupStart:
            groupStart[ep[1]] = p;
            groupEnd[ep[1]] = nullptr; // open again: a reference inside sees it empty
            ep += 2;
            continue;
        case GroupEnd:
            groupEnd[ep[1]] = p;
            ep += 2;
            continue;
        case BackReference:
            if (!(p = copyOfGroupEnd(ep[1], p)))
                return 0;
            ep += 2;
            continue;
        case Utf8Char: case Utf8Any: case Utf8Set: {
            const int n = utf8CharAt(ep, p);
            if (n == 0)
                return 0;
            p += n;
            ep += elementSize(ep);
            continue;
        }
        case Literal: case Any: case Set: case NegatedSet: case WideSet:
            if (countRun(ep, p, 1) != 1)
                return 0;
            ++p;
            ep += elementSize(ep);
            continue;
        default:
            ++ep; // not a code the compiler writes: stepped over
            continue;
        }
    }
}

// A starred back-reference: as many whole copies of the group's text as
// follow, then the rest of the program after each count, most first. A group
// that matched nothing counts as one empty copy.
int Search::advanceRepeatedGroup(const char* p, int group, const char* rest)
{
    if (groupLength(group) == 0)
        return advance(p, rest);
    // Folded copies need not be as long as the group: each end is kept.
    std::vector<const char*> ends{p};
    for (const char* q = p; (q = copyOfGroupEnd(group, q)) != nullptr;)
        ends.push_back(q);
    for (auto k = ends.size(); k-- > 0;)
        if (advance(ends[k], rest))
            return 1;
        else if (stopped || spend(1))
            return 0;
    return 0;
}

// The first position from start on where the program matches, or null. An
// anchored program matches only at the text's start; lead holds the literal
// characters the program begins with.
const char* Search::findFirst(const char* text, const char* start, bool anchored, const char* program,
                              const std::string& lead)
{
    if (anchored)
        return start == text && requiredTextsFrom(text) && advance(text, program) ? text : nullptr;
    if (static_cast<unsigned char>(*program) == Literal) {
        // A match can only begin where the program's leading literals stand.
        auto next = [&](const char* p) -> const char* {
            if (limit)
                return lead.size() > 1 ? static_cast<const char*>(memmem(p, limit - p, lead.data(), lead.size()))
                                       : static_cast<const char*>(std::memchr(p, lead[0], limit - p));
            if (lead.size() > 1)
                return std::strstr(p, lead.c_str());
            const char* q = std::strchr(p, lead[0]);
            return q && *q ? q : nullptr;
        };
        for (const char* p = start; (p = next(p)) != nullptr; ++p) {
            if (!requiredTextsFrom(p))
                return nullptr;
            if (advance(p, program))
                return p;
            if (stopped)
                return nullptr;
        }
        return nullptr;
    }
    // A program that begins with a starred byte element, as "b*X", tried at p
    // in vain, has tried the rest at every place its run from p reaches. A
    // place inside that run would try the rest at some of the same places
    // only; and the rest, which refers to no group before it, fails at a place
    // whatever came before. The next place worth a try is past the run.
    const auto* head = reinterpret_cast<const unsigned char*>(program);
    const bool skipsRuns = isStarred(*head) && !isUtf8Element(baseOf(*head)) && baseOf(*head) != BackReference;
    // A UTF-8 match begins at a character, never inside one.
    for (const char* p = start;;) {
        if (!requiredTextsFrom(p))
            return nullptr;
        if (advance(p, program))
            return p;
        if (stopped || atEnd(p))
            return nullptr;
        if (skipsRuns) {
            const int run = countRun(head, p, INT_MAX);
            if (spend(run))
                return nullptr;
            p += run;
            if (atEnd(p))
                return nullptr;
        }
        std::uint32_t c;
        p += wide ? decode(p, c) : 1;
    }
}

// Whether each text every match holds stands somewhere at p or after it: a
// match that begins at p holds them all. Each is looked for again only once
// p has passed where it was seen, so that a whole search reads the text once
// for each.
bool Search::requiredTextsFrom(const char* p)
{
    if (!required || !limit)
        return true;
    for (std::size_t i = 0; i < required->size(); ++i) {
        if (requiredAt[i] && requiredAt[i] >= p)
            continue;
        const std::string& wanted = (*required)[i];
        requiredAt[i] = static_cast<const char*>(memmem(p, static_cast<std::size_t>(limit - p), wanted.data(), wanted.size()));
        if (!requiredAt[i])
            return false;
    }
    return true;
}

} // namespace

int RegExp::advance(const char* text, const char* program)
{
    Search& search = sharedSearch;
    search.limit = nullptr;
    search.wide = utf8();
    search.foldsCopies = utf8() && ignoresCase();
    if (!search.advance(text, program))
        return 0;
    m_end = search.matchEnd;
    return 1;
}

int RegExp::step(const char* text, const char* program)
{
    Search& search = sharedSearch;
    search.limit = nullptr;
    search.wide = utf8();
    search.foldsCopies = utf8() && ignoresCase();
    search.clearGroups();
    if (!knownProgram.describes(program))
        knownProgram.learn(program);
    search.failures.start(knownProgram.facts, program, text, nullptr);
    if (m_anchored)
        m_first = text; // even when the match fails
    const char* first = search.findFirst(text, text, m_anchored, program, knownProgram.facts.leadingLiterals);
    search.failures.stop();
    if (!first)
        return 0;
    m_first = first;
    m_end = search.matchEnd;
    return 1;
}

// Everything here lives in this call or in this thread: the folded copy of
// the text and the search with its groups and memo; the facts of the
// program were learnt when it was made and are only read. A NUL-terminated
// text is never read past its NUL, and a text given by its length never
// past that length.
RegExp::Span RegExp::find(const char* text, std::size_t length, std::size_t from) const
{
    return find(text, length, from, Interrupt{});
}

RegExp::Span RegExp::find(const char* text, std::size_t length, std::size_t from, const Interrupt& interrupt) const
{
    if (!m_program || from > length || (!text && length > 0))
        return {};
    if (!text)
        text = "";
    // The folded copy keeps its room from call to call in each thread.
    thread_local std::string folded;
    const char* subject = text;
    if (ignoresCase() && !utf8()) {
        folded.assign(text, length);
        for (char& c : folded)
            c = foldCase(c);
        subject = folded.data();
    }
    const ProgramFacts& facts = *m_facts;
    Search search;
    search.limit = subject + length;
    search.wide = utf8();
    search.foldsCopies = utf8() && ignoresCase();
    search.failures.start(facts, m_program, subject, search.limit);
    search.required = &facts.requiredTexts;
    search.interrupt = interrupt;
    const char* first = search.findFirst(subject, subject + from, m_anchored, m_program, facts.leadingLiterals);
    if (search.stopped) {
        Span span;
        span.stopped = true;
        return span;
    }
    if (!first)
        return {};
    return {first - subject, search.matchEnd - first};
}
