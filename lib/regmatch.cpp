#include <pellix/regexp.h>

#include "fold.h"
#include "regprog.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Running RegExps: match(), step() and advance() on NUL-terminated texts with
// the process-wide search, find() on texts given by their length with one of
// its own, and what they learn of a program to search it fast.
using namespace regprog;

namespace {

constexpr int UnboundedRepeats = 20000;
// How many of the texts every match holds a search looks for, longest first.
constexpr std::size_t MaxRequiredTexts = 2;
// How many steps (elements tried, characters counted) a find() takes between
// two questions to its interrupt.
constexpr long StepsBetweenQuestions = 1L << 16;

std::uint32_t readCodePoint(const unsigned char* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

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

bool isStarred(unsigned char code) { return code != baseOf(code) && code - baseOf(code) == Star; }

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
        if (p == at && compiles == programsMade() && !program.empty())
            return true;
        const auto* q = reinterpret_cast<const unsigned char*>(p);
        for (size_t i = 0; i < program.size(); ++i)
            if (q[i] != program[i])
                return false;
        at = p;
        compiles = programsMade();
        return !program.empty();
    }
    void learn(const char* p)
    {
        const auto* start = reinterpret_cast<const unsigned char*>(p);
        program.assign(start, start + programLength(p));
        facts.learn(p);
        at = p;
        compiles = programsMade();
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

// The facts of one compiled program, shared by the copies of its RegExp.
struct RegExpFacts : ProgramFacts {
    explicit RegExpFacts(const char* program) { learn(program); }
};

std::shared_ptr<const RegExpFacts> regprog::learnFacts(const char* program)
{
    return std::make_shared<const RegExpFacts>(program);
}

// Here rather than beside the constructors: every search asks them, and
// here they are inlined.
bool RegExp::utf8() const { return m_encoding == Encoding::Utf8; }

bool RegExp::ignoresCase() const { return m_flags != 0; }

int RegExp::operator==(const char* text) { return match(text); }
int RegExp::operator!=(const char* text) { return 1 - match(text); }
const char* RegExp::FirstMatchingChar() const { return m_first; }

const char* RegExp::requiredText() const
{
    return m_facts && !m_facts->requiredTexts.empty() ? m_facts->requiredTexts.front().c_str() : "";
}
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
