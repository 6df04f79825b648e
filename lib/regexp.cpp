#include <pellix/regexp.h>

#include "fold.h"
#include "regprog.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

// Making RegExps: the compiler of expressions into programs, and the
// construction and copying of the objects that hold them. The searches are in
// regmatch.cpp.
using namespace regprog;

namespace {

constexpr int WorkBufferSize = 2000;

void writeCodePoint(unsigned char* p, std::uint32_t v)
{
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

void addToSet(unsigned char* bitmap, unsigned char c)
{
    bitmap[c >> 3] |= static_cast<unsigned char>(1u << (c & 7));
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

int RegExp::re_error = 0;

std::uint64_t regprog::programsMade()
{
    return theCompiles.load(std::memory_order_relaxed);
}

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
        m_facts = learnFacts(m_program);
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
