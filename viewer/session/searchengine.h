#pragma once

#include "filebuffer.h"
#include "textfinder.h"

#include <pellix/regexp.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum class Direction { Forward, Backward };
Direction reversed(Direction d);

// Asked now and then during long work: true when the work is to stop (the
// caller knows what stops it: a key, a signal). An empty one never stops it.
using StopCheck = std::function<bool()>;

// Where a search found its text: a line, the offset of the match in its
// text and its length; line -1 when nothing was found.
struct SearchMatch {
    std::int64_t line = -1;
    std::int64_t column = 0;
    std::int64_t length = 0;
    // The pattern's stop check stopped the search first.
    bool stopped = false;
};

// A match in a range of bytes: where it begins and how long it is; at is
// null when there is none, or when the look was stopped first.
struct ByteMatch {
    const char* at = nullptr;
    std::int64_t length = 0;
    bool stopped = false;
};

// The lines of a range of bytes that hold a match, as a look shared among
// threads found them, piece by piece: the numbers of each piece's lines
// from its first line (0), and the line ends it holds (a CR LF is one). A
// line's number from the range's first line is thus its number in its
// piece plus the line ends of the pieces before.
struct MatchedLines {
    std::vector<std::vector<std::uint32_t>> lines;
    std::vector<std::int64_t> lineEnds;
    // The stop check stopped the look: the lines are not all there.
    bool stopped = false;

    // Calls each with the number of every line, from the range's first, in order.
    template <class Each>
    void forEach(Each each) const
    {
        std::int64_t first = 0;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            for (const std::uint32_t line : lines[i])
                each(first + line);
            first += lineEnds[i];
        }
    }
    std::int64_t allLineEnds() const
    {
        std::int64_t n = 0;
        for (const std::int64_t ends : lineEnds)
            n += ends;
        return n;
    }
};

// What a search looks for in the lines of a buffer: a plain text, exactly or
// ignoring case, or a regular expression; utf8 makes an expression take
// whole UTF-8 characters. The pattern reads no keys and draws nothing: long
// work asks its stop check whether to go on.
class SearchPattern {
public:
    enum Kind { Plain, Regular };
    SearchPattern(const char* text, CaseRule rule, Kind kind, bool utf8 = false);

    // The first match met going from line from in the direction, a line's
    // match being its first one: forwards to the end of what the buffer has
    // read (ahead of its line index, which is waited for only to number
    // the line found), backwards down to line to.
    SearchMatch findInLines(FileBuffer& buffer, std::int64_t from, std::int64_t to, Direction direction);
    // A match in one line's text (the whole line, so that "^" anchors at
    // its start) from the given offset on.
    SearchMatch findInLine(const char* text, std::size_t length, std::int64_t offset);
    // Why a regular expression did not compile; null when it did (or the
    // pattern is a plain text).
    const char* error() const { return m_error; }
    // With layout shown, lines are matched as they are displayed: X BS Y is
    // Y and the bold and underline codes are gone; a match still gives the
    // offsets of the bytes it was shown from.
    void matchDisplayed(bool on) { m_layout = on; }
    // Text read as Latin-1: only 0x02 and 0x13 themselves are layout codes,
    // and a backspace next to a C1 control writes nothing over anything.
    void matchLatin1(bool on) { m_latin1 = on; }
    // With colour sequences read, they are not part of the text matched.
    void matchColoured(bool on) { m_colours = on; }
    // Whether lines are matched otherwise than as their bytes.
    bool matchesDisplayed() const { return m_layout || m_colours; }
    // Whether [begin, end) holds a byte that is shown otherwise than as
    // itself (layout, or a colour sequence), as the pattern reads them.
    bool layoutIn(const char* begin, const char* end) const { return shownOtherwise(begin, end); }
    // The first match in the bytes [begin, end), which start a line and end
    // at a line end; null when there is none, or when the look was stopped
    // inside a line (stopped() tells).
    const char* firstMatchIn(const char* begin, const char* end)
    {
        const ByteMatch match = scan(begin, end, m_stop, false);
        m_stopped = match.stopped;
        return match.at;
    }
    bool stopped() const { return m_stopped; }
    // The first match in [begin, end) (which start a line and end at a line
    // end) as a forward search finds it: in one pass in this thread, or in
    // pieces cut at line ends that several threads take in file order (as
    // shareWork says), the first match in file order winning. The stop
    // check is asked every few milliseconds, here in the calling thread.
    ByteMatch firstMatchInBytes(const char* begin, const char* end);
    // The lines of [begin, end) (which start a line and end at a line end)
    // that hold a match, the line ends counted as the line index counts
    // them (LF, CR, CR LF and NUL each end a line): shared among threads
    // in pieces as firstMatchInBytes is (each line looked at once, every
    // piece searched to its end), or in one pass in this thread. The stop
    // check is asked every few milliseconds, in the calling thread.
    MatchedLines linesWithMatchIn(const char* begin, const char* end);
    // Adds to count the matches in [begin, end) (which start a line and end
    // at a line end) as grep -o counts them: each line on its own, every
    // match that is not empty, each looked for after the one before (they
    // do not overlap). In one pass of the calling thread; stop is asked
    // between blocks and inside long lines, and false tells it stopped the
    // count. It reads nothing the pattern changes: threads may share it.
    bool countIn(const char* begin, const char* end, const StopCheck& stop, std::int64_t& count) const;
    // How a forward search over many bytes is shared: that many threads
    // (1: one pass here), taking pieces of about pieceBytes each. By
    // default every core, in pieces of a few MiB. The filter's sifting
    // shares its work the same way.
    void shareWork(int threads, std::size_t pieceBytes)
    {
        m_threads = threads;
        m_pieceBytes = pieceBytes;
    }
    bool sharesWork() const { return m_threads > 1; }
    int threads() const { return m_threads; }
    std::size_t pieceBytes() const { return m_pieceBytes; }
    // A quick look, as the text is typed: forwards one piece of the bytes
    // at most, backwards a few thousand lines, no asking between pieces,
    // and a long match in one line given up after a few questions (or as
    // soon as the stop check says so).
    void lookOnlyNear() { m_near = true; }
    bool looksOnlyNear() const { return m_near; }
    // What is asked between pieces of the bytes and lines, and now and then
    // during a long match in one line; never asked, nothing stops the work.
    void stopWhen(StopCheck stop) { m_stop = std::move(stop); }
    const StopCheck& stopCheck() const { return m_stop; }
    // How a wait for the lines index to reach a match goes: where it tells
    // its progress, and what stops it (the stop check when it names none).
    void waitWith(LoadContext wait) { m_wait = std::move(wait); }

private:
    // The first match in [begin, end), which start a line and end at a line
    // end, in one pass of the calling thread: blocks of lines, each looked
    // at for bytes shown otherwise while it is in the cache, then searched.
    // stop is asked inside long lines, and between blocks when between is.
    // It reads nothing the pattern changes: threads may share it.
    ByteMatch scan(const char* begin, const char* end, const StopCheck& stop, bool between) const;
    // A block that holds nothing shown otherwise than as its bytes.
    ByteMatch scanBytes(const char* begin, const char* end, const StopCheck& stop) const;
    // A block line by line, each as it is shown.
    ByteMatch scanLines(const char* begin, const char* end, const StopCheck& stop) const;
    // The scan shared among threads (see shareWork).
    ByteMatch scanShared(const char* begin, const char* end);
    // The lines with a match in [begin, end), numbered from its first
    // (0), and the line ends it holds; false when stop stopped the look.
    bool linesWithMatch(const char* begin, const char* end, const StopCheck& stop, std::vector<std::uint32_t>& lines,
                        std::int64_t& lineEnds) const;
    SearchMatch forward(FileBuffer& buffer, std::int64_t from);
    SearchMatch lastInRange(FileBuffer& buffer, std::int64_t from, std::int64_t to);
    SearchMatch lineMatch(const char* text, std::size_t length, std::int64_t offset, const StopCheck& stop) const;
    SearchMatch regularInLine(const char* text, std::size_t length, std::int64_t offset, const StopCheck& stop) const;
    // A match in the displayed text of one line, at offset or after.
    SearchMatch displayedInLine(const char* text, std::size_t length, std::int64_t offset, const StopCheck& stop) const;
    // Whether [begin, end) is shown otherwise than its bytes: layout or
    // colour sequences, as the pattern reads them.
    bool shownOtherwise(const char* begin, const char* end) const;
    LayoutBytes layoutBytes() const;
    // The first match in a block of whole lines, shown as it is or otherwise.
    ByteMatch scanBlock(const char* begin, const char* end, const StopCheck& stop) const;
    bool stopAsked() const { return m_stop && m_stop(); }
    bool countInLine(const char* text, std::size_t length, const StopCheck& stop, std::int64_t& count) const;

    Kind m_kind;
    bool m_utf8;
    bool m_latin1 = false;
    bool m_layout = false;
    bool m_colours = false;
    bool m_near = false;
    // A match in one line was stopped.
    bool m_stopped = false;
    StopCheck m_stop;
    LoadContext m_wait;
    TextFinder m_finder;
    RegExp m_expression;
    // The text every match of the expression holds, as the expression
    // compares it; empty when there is none (each line is then tried).
    std::string m_required;
    TextFinder m_requiredFinder;
    int m_threads;
    std::size_t m_pieceBytes;
    const char* m_error = nullptr;
};

// The first match in the shown lines, from line from in the direction (as
// findInLines): a match in a line the buffer's filter hides is passed over.
SearchMatch findInShownLines(SearchPattern& pattern, FileBuffer& buffer, std::int64_t from, std::int64_t to,
                             Direction direction);
// Whether the text view shows the buffer's bold and underline: not in a
// binary buffer, nor under syntax colouring, which draws the bytes as they are.
bool layoutShown(const FileBuffer& buffer);
// The pattern searches of the buffer use for text: exactly or ignoring
// case, plain or a regular expression, matched as displayed with layout.
// Scan matches the exact bytes; Find folds ASCII letters, or every
// character of a buffer shown as UTF-8, where a regular expression also
// takes whole characters.
SearchPattern searchPatternFor(const char* text, bool caseSensitive, bool regular, const FileBuffer& buffer);
// The matches of the pattern in a piece of a line, from byte from to byte
// length, added to spans: every one that is not empty, each looked for
// after the one before. A line matched as displayed is read from the
// piece's start.
void matchSpans(SearchPattern& pattern, const char* text, std::size_t length, std::size_t from,
                std::vector<ByteSpan>& spans);

// The matches of each of the patterns in [begin, end) (which start a line
// and end at a line end), counted as countIn counts them: in pieces cut at
// line ends, each piece counted for every pattern in turn while it is at
// hand, the pieces shared among as many threads as the first pattern
// shares its work with (in one pass here for one thread or a short range).
// The stop check is asked every few milliseconds; stopped, the counts are
// not all there.
struct MatchCounts {
    std::vector<std::int64_t> counts;
    bool stopped = false;
};
MatchCounts countMatchesIn(const std::vector<const SearchPattern*>& patterns, const char* begin, const char* end,
                           const StopCheck& stop);

// What a compile error number of RegExp means, in words.
const char* regularExpressionError(int number);
