#include <pellix/regexp.h>

#include "fold.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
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
};

constexpr unsigned char Star = 1;
constexpr unsigned char Interval = 3;
constexpr unsigned char NoUpperCount = 255;
constexpr int UnboundedRepeats = 20000;
constexpr int MaxGroups = 9;
constexpr int WorkBufferSize = 2000;

constexpr int SetBytes = 16;
constexpr int WideSetBytes = 32;

bool inSet(const unsigned char* bitmap, unsigned char c)
{
    return bitmap[c >> 3] & (1u << (c & 7));
}

void addToSet(unsigned char* bitmap, unsigned char c)
{
    bitmap[c >> 3] |= static_cast<unsigned char>(1u << (c & 7));
}

// Operand bytes of an element, counts of a star or interval not included.
int operandBytes(unsigned char base)
{
    switch (base) {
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
        return code - Star;
    case Literal + Interval: case Any + Interval: case Set + Interval: case WideSet + Interval:
    case NegatedSet + Interval:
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
    return 1 + operandBytes(baseOf(*p)) + (isInterval(*p) ? 2 : 0);
}

// The whole program, up to and including its end element.
int programLength(const char* program)
{
    const auto* p = reinterpret_cast<const unsigned char*>(program);
    while (*p != EndOfProgram)
        p += elementSize(p);
    return static_cast<int>(p - reinterpret_cast<const unsigned char*>(program)) + 1;
}

char* copyProgram(const char* program)
{
    if (!program)
        return nullptr;
    const int n = programLength(program);
    char* copy = new char[n];
    std::memcpy(copy, program, n);
    return copy;
}

// Where the groups of the match in progress began and ended; back-references
// compare against them.
const char* groupStart[MaxGroups];
const char* groupEnd[MaxGroups];

// The compilation in progress: groups opened, groups closed, and the stack of
// open groups.
int groupsOpened;
int groupsClosed;
int openGroups[MaxGroups];
int openDepth;

// True when the program from rest on refers back only to groups that it
// captures itself.
bool restStandsAlone(const unsigned char* rest)
{
    bool captured[MaxGroups] = {};
    for (const unsigned char* p = rest; *p != EndOfProgram; p += elementSize(p)) {
        if (*p == GroupStart)
            captured[p[1]] = true;
        else if (baseOf(*p) == BackReference && !captured[p[1]])
            return false;
    }
    return true;
}

// What a search needs to know of its program, worked out once for a run of
// searches with the same program (a file searched line by line): the memo's
// row for each rest that may be remembered, and the literal characters the
// program begins with.
struct ProgramFacts {
    std::vector<unsigned char> program;
    std::vector<int> rowOfOffset;
    size_t rows = 0;
    std::string leadingLiterals;

    // Byte by byte, stopping at the first difference: a program that agrees
    // up to the stored one's end element is the same program, and one that
    // differs is read no further than where it differs.
    bool describes(const char* p) const
    {
        const auto* q = reinterpret_cast<const unsigned char*>(p);
        for (size_t i = 0; i < program.size(); ++i)
            if (q[i] != program[i])
                return false;
        return !program.empty();
    }
    void learn(const char* p);
};

ProgramFacts facts;

void ProgramFacts::learn(const char* p)
{
    const auto* start = reinterpret_cast<const unsigned char*>(p);
    program.assign(start, start + programLength(p));
    rowOfOffset.assign(program.size(), -1);
    rows = 0;
    for (const auto* e = start; *e != EndOfProgram; e += elementSize(e)) {
        const unsigned char* rest = e + elementSize(e);
        if (baseOf(*e) != *e && restStandsAlone(rest))
            rowOfOffset[rest - start] = static_cast<int>(rows++);
    }
    leadingLiterals.clear();
    for (const auto* e = start; *e == Literal; e += 2)
        leadingLiterals += static_cast<char>(e[1]);
}

// Failed attempts of the match in progress, so that nested stars backtrack in
// polynomial rather than exponential time. Whether the rest of a program
// matches at a text position depends on nothing else unless the rest refers
// back to a group captured before it; a failure found once then holds for the
// whole search. Rests that do refer back are not remembered.
struct FailureMemo {
    bool active = false;
    bool allocated = false;
    const char* program = nullptr;
    const char* text = nullptr;
    size_t columns = 0;
    std::vector<std::uint64_t> bits;

    long index(const char* rest, const char* p) const;
    bool knownToFail(const char* rest, const char* p) const;
    void recordFailure(const char* rest, const char* p);
};

FailureMemo failures;

constexpr size_t MemoBitLimit = size_t(1) << 26;
// A table larger than this is given back after each search.
constexpr size_t MemoKeptWords = size_t(1) << 14;

long FailureMemo::index(const char* rest, const char* p) const
{
    const long offset = rest - program;
    if (offset < 0 || offset >= static_cast<long>(facts.rowOfOffset.size()) || facts.rowOfOffset[offset] < 0)
        return -1;
    const long column = p - text;
    if (column < 0 || column >= static_cast<long>(columns))
        return -1;
    return facts.rowOfOffset[offset] * static_cast<long>(columns) + column;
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
        columns = std::strlen(text) + 1;
        if (facts.rows * columns > MemoBitLimit) {
            active = false;
            return;
        }
    }
    const long i = index(rest, p);
    if (i < 0)
        return;
    if (!allocated) {
        bits.assign((facts.rows * columns + 63) / 64, 0);
        allocated = true;
    }
    bits[i >> 6] |= std::uint64_t(1) << (i & 63);
}

// Prepares the memo for one search of program in a text.
void startMemo(const char* program, const char* text)
{
    if (!facts.describes(program))
        facts.learn(program);
    failures.active = false;
    failures.allocated = false;
    failures.program = program;
    failures.text = text;
    failures.columns = 0;
    failures.active = facts.rows > 0;
}

void stopMemo()
{
    failures.active = false;
    if (failures.bits.capacity() > MemoKeptWords) {
        failures.bits.clear();
        failures.bits.shrink_to_fit();
    }
}

// The working copy of a text for a case-insensitive match, kept from one
// match to the next.
std::vector<char> foldedText;

} // namespace

int RegExp::re_error = 0;

RegExp::RegExp() : m_program(nullptr), m_anchored(0), m_flags(0), m_first(nullptr), m_end(nullptr) {}

RegExp::RegExp(const char* expr, unsigned long flags)
    : m_program(nullptr), m_anchored(0), m_flags(flags), m_first(nullptr), m_end(nullptr)
{
    std::vector<char> source(expr ? expr : "", expr ? expr + std::strlen(expr) + 1 : nullptr);
    if (!expr)
        source.assign(1, '\0');
    if (flags)
        for (char& c : source)
            c = foldCase(c);
    // The compiler may write one byte past its limit.
    std::vector<char> work(WorkBufferSize);
    char* last = compile(source.data(), work.data(), work.data() + WorkBufferSize - 1, '\0');
    if (last) {
        m_program = new char[last - work.data() + 1];
        std::memcpy(m_program, work.data(), last - work.data());
        m_program[last - work.data()] = '\0';
    }
}

RegExp::RegExp(const RegExp& other)
    : m_program(copyProgram(other.m_program)), m_anchored(other.m_anchored), m_flags(other.m_flags),
      m_first(nullptr), m_end(nullptr)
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
        m_flags = other.m_flags;
    }
    return *this;
}

RegExp& RegExp::operator=(const char* expr)
{
    return *this = RegExp(expr, 0);
}

int RegExp::operator==(const char* text) { return match(text); }
int RegExp::operator!=(const char* text) { return 1 - match(text); }
const char* RegExp::FirstMatchingChar() const { return m_first; }
const char* RegExp::LastMatchingChar() const { return m_end; }

int RegExp::MatchLen() const
{
    return m_first && m_end ? static_cast<int>(m_end - m_first) : 0;
}

// An exact match runs on the caller's text itself: nothing in it is changed.
int RegExp::match(const char* text)
{
    if (!m_program || !text)
        return 0;
    if (!m_flags)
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

// A star or an interval applies once, and only to an element that can repeat.
bool canRepeat(const unsigned char* last, unsigned char modifier)
{
    if (!last)
        return false;
    switch (*last) {
    case Literal: case Any: case Set: case WideSet: case NegatedSet:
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

    if (endsHere(*sp))
        return re_error = 41, nullptr;
    m_anchored = 0;
    if (*sp == '^' || *sp == '~') {
        m_anchored = 1;
        ++sp;
    }
    groupsOpened = groupsClosed = openDepth = 0;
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
            *ep++ = Any;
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
            ep = compileSet(sp, ep, end);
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
                *ep++ = Literal;
                *ep++ = static_cast<unsigned char>(d);
                continue;
            }
        }
        default:
            break;
        }
        *ep++ = Literal;
        *ep++ = static_cast<unsigned char>(c);
    }
}

namespace {

// The length of what group n matched. A group that is still open, or was not
// reached in this match, counts as empty: a reference may name a group whose
// closing comes later (the check at compile time counts closed groups, not
// which ones).
long groupLength(int n)
{
    if (!groupStart[n] || !groupEnd[n] || groupEnd[n] < groupStart[n])
        return 0;
    return groupEnd[n] - groupStart[n];
}

// How many characters from p, at most max, the single-character element
// matches one after another.
int countRun(const unsigned char* element, const char* p, int max)
{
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

} // namespace

int RegExp::advance(const char* text, const char* program)
{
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
                const unsigned char* counts = ep + 1 + operandBytes(base);
                least = counts[0];
                most = counts[1] == NoUpperCount ? least + UnboundedRepeats : counts[1];
            }
            // Every single-character element stops at the terminating NUL.
            const int run = countRun(ep, p, most < 0 ? INT_MAX : most);
            if (run < least)
                return 0;
            for (int k = run; k >= least; --k) {
                if (failures.knownToFail(rest, p + k))
                    continue;
                if (advance(p + k, rest))
                    return 1;
                failures.recordFailure(rest, p + k);
            }
            return 0;
        }
        switch (code) {
        case EndOfProgram:
            m_end = p;
            return 1;
        case EndOfText:
            if (*p)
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
        case BackReference: {
            const long n = groupLength(ep[1]);
            if (n > 0 && std::strncmp(groupStart[ep[1]], p, n) != 0)
                return 0;
            p += n;
            ep += 2;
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
int RegExp::advanceRepeatedGroup(const char* p, int group, const char* rest)
{
    const char* start = groupStart[group];
    const long n = groupLength(group);
    if (n == 0)
        return advance(p, rest);
    const char* q = p;
    while (std::strncmp(start, q, n) == 0)
        q += n;
    for (; q >= p; q -= n)
        if (advance(q, rest))
            return 1;
    return 0;
}

int RegExp::step(const char* text, const char* program)
{
    for (int i = 0; i < MaxGroups; ++i)
        groupStart[i] = groupEnd[i] = nullptr;
    startMemo(program, text);
    const int found = findMatch(text, program);
    stopMemo();
    return found;
}

int RegExp::findMatch(const char* text, const char* program)
{
    if (m_anchored) {
        m_first = text;
        return advance(text, program);
    }
    if (static_cast<unsigned char>(*program) == Literal) {
        // A match can only begin where the program's leading literals stand.
        const std::string& lead = facts.leadingLiterals;
        if (lead.size() > 1) {
            for (const char* p = text; (p = std::strstr(p, lead.c_str())) != nullptr; ++p)
                if (advance(p, program))
                    return m_first = p, 1;
            return 0;
        }
        const char c = program[1];
        for (const char* p = text; (p = std::strchr(p, c)) != nullptr && *p; ++p)
            if (advance(p, program))
                return m_first = p, 1;
        return 0;
    }
    for (const char* p = text;; ++p) {
        if (advance(p, program))
            return m_first = p, 1;
        if (!*p)
            return 0;
    }
}
