// The lit terms: the set, its lighting on the page, the jumps between the
// terms' matches and their counts in a buffer.

#include "terms.h"

#include "cell.h"
#include "console.h"
#include "filebuffer.h"
#include "inputline.h"
#include "keys.h"
#include "painter.h"
#include "search.h"
#include "searchengine.h"
#include "settings.h"
#include "termcount.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// Run state: the set, the answers typed, where the colours go on, the
// patterns that light the page, the term of the match a jump selected and
// the count under way.
std::vector<LitTerm> theTerms;
LinkedList<CString> theTermHistory;
std::uint64_t theLastTermId = 0;

// How a buffer reads its text, which its patterns depend on.
struct TextKey {
    TextEncoding encoding;
    bool layout, colours;
    bool operator==(const TextKey&) const = default;
};

TextKey textKeyOf(const FileBuffer& buffer)
{
    return TextKey{buffer.text.encoding, layoutShown(buffer), buffer.text.ansiColours};
}

// The patterns the page is lit with, one for each term, made again when the
// set or the way a buffer reads its text changes.
struct LitPatterns {
    std::optional<TextKey> key;
    std::vector<std::unique_ptr<SearchPattern>> patterns;
};
LitPatterns theLitPatterns;

// The term whose match a jump selected, and where.
struct JumpedTo {
    const FileBuffer* buffer = nullptr;
    std::uint64_t term = 0;
    std::int64_t line = -1, column = 0, length = 0;
};
JumpedTo theJumpedTo;

// The count of the terms in one buffer.
std::optional<TextCount> theCount;

constexpr int TermWidth = SearchWidth;
// The step made at once when the set changes: a small file is counted
// whole, a big one goes on in the background.
constexpr std::int64_t FirstStepBytes = 1 << 20;
constexpr unsigned PaintPage = PaintTitle | PaintBody;

SearchPattern patternOf(const LitTerm& term, const FileBuffer& buffer)
{
    return searchPatternFor(term.text.c_str(), term.caseSensitive, term.regular, buffer);
}

int attributeOf(const LitTerm& term)
{
    const ExtraColours& colours = extraColours();
    return colourAttribute(colours.termForeground[term.colour], colours.termBackground[term.colour]);
}

// Each term's matches in the piece, laid over those of the terms before.
void litTermSpans(const FileBuffer& buffer, const char* text, std::size_t length, std::size_t from,
                  std::vector<ByteSpan>& spans)
{
    if (theTerms.empty())
        return;
    const TextKey key = textKeyOf(buffer);
    if (!theLitPatterns.key || !(*theLitPatterns.key == key) || theLitPatterns.patterns.size() != theTerms.size()) {
        theLitPatterns.patterns.clear();
        for (const LitTerm& term : theTerms) {
            auto pattern = std::make_unique<SearchPattern>(patternOf(term, buffer));
            // A quick look, as the page is drawn: it gives way to a key.
            pattern->lookOnlyNear();
            pattern->stopWhen(Console::keyPending);
            theLitPatterns.patterns.push_back(std::move(pattern));
        }
        theLitPatterns.key = key;
    }
    std::vector<ByteSpan> lit;
    std::vector<ByteSpan> found;
    for (std::size_t k = 0; k < theTerms.size(); ++k) {
        SearchPattern& pattern = *theLitPatterns.patterns[k];
        if (pattern.error())
            continue;
        found.clear();
        matchSpans(pattern, text, length, from, found);
        const int attribute = attributeOf(theTerms[k]);
        for (ByteSpan& span : found)
            span.attribute = attribute;
        overlaySpans(lit, found);
    }
    spans.insert(spans.end(), lit.begin(), lit.end());
}

// The set changed: what lights the page, and the count, start over.
void setChanged(FileBuffer& buffer)
{
    theLitPatterns = {};
    setLitTerms(theTerms.empty() ? MatchLighter() : MatchLighter(litTermSpans));
    theCount.reset();
    if (!theTerms.empty()) {
        countTermsIn(buffer);
        stepTermCount(buffer, FirstStepBytes);
    }
}

// The colour after the last term's that no term has.
int freeColour()
{
    int colour = theTerms.empty() ? -1 : theTerms.back().colour;
    for (int i = 0; i < TermColourCount; ++i) {
        colour = (colour + 1) % TermColourCount;
        if (std::none_of(theTerms.begin(), theTerms.end(), [colour](const LitTerm& t) { return t.colour == colour; }))
            return colour;
    }
    return -1;
}

bool countOf(const FileBuffer& buffer)
{
    return theCount && theCount->countsIn(buffer);
}

// The matches of a pattern in a whole line, in order.
std::vector<ByteSpan> spansOfLine(SearchPattern& pattern, const FileBuffer& buffer, std::int64_t line)
{
    std::vector<ByteSpan> spans;
    const LineText text = buffer.text.line(line);
    matchSpans(pattern, text.text, text.length, 0, spans);
    return spans;
}

// A match of a term found by a jump.
struct Found {
    std::int64_t line = -1;
    std::int64_t column = 0;
    std::int64_t length = 0;
    bool stopped = false;
};

// The first match after column after of line (any column: -1), else in the
// shown lines below it.
Found nextOf(SearchPattern& pattern, FileBuffer& buffer, std::int64_t line, std::int64_t after)
{
    if (line >= 0 && line < buffer.text.count && buffer.place.isShown(line))
        for (const ByteSpan& span : spansOfLine(pattern, buffer, line))
            if (static_cast<std::int64_t>(span.first) > after)
                return Found{line, static_cast<std::int64_t>(span.first), static_cast<std::int64_t>(span.end - span.first)};
    for (std::int64_t from = line + 1; from < buffer.text.count;) {
        const SearchMatch match = findInShownLines(pattern, buffer, from, buffer.text.count - 1, Direction::Forward);
        if (match.stopped)
            return Found{-1, 0, 0, true};
        if (match.line < 0)
            return {};
        const std::vector<ByteSpan> spans = spansOfLine(pattern, buffer, match.line);
        if (!spans.empty())
            return Found{match.line, static_cast<std::int64_t>(spans.front().first),
                         static_cast<std::int64_t>(spans.front().end - spans.front().first)};
        from = match.line + 1;
    }
    return {};
}

// The last match before column before of line, else in the shown lines
// above it.
Found previousOf(SearchPattern& pattern, FileBuffer& buffer, std::int64_t line, std::int64_t before)
{
    if (line >= 0 && line < buffer.text.count && buffer.place.isShown(line)) {
        const std::vector<ByteSpan> spans = spansOfLine(pattern, buffer, line);
        for (auto span = spans.rbegin(); span != spans.rend(); ++span)
            if (static_cast<std::int64_t>(span->first) < before)
                return Found{line, static_cast<std::int64_t>(span->first), static_cast<std::int64_t>(span->end - span->first)};
    }
    for (std::int64_t from = std::min(line, buffer.text.count) - 1; from >= 0;) {
        const SearchMatch match = findInShownLines(pattern, buffer, from, 0, Direction::Backward);
        if (match.stopped)
            return Found{-1, 0, 0, true};
        if (match.line < 0)
            return {};
        const std::vector<ByteSpan> spans = spansOfLine(pattern, buffer, match.line);
        if (!spans.empty())
            return Found{match.line, static_cast<std::int64_t>(spans.back().first),
                         static_cast<std::int64_t>(spans.back().end - spans.back().first)};
        from = match.line - 1;
    }
    return {};
}

bool matchSelected(const FileBuffer& buffer)
{
    const ViewPlace& place = buffer.place;
    return place.selected >= 0 && place.selected < buffer.text.count && place.matchLength >= 0 &&
           place.isShown(place.selected);
}

// The term whose match is selected: the one a jump selected it for, else
// the latest whose match stands just there; none (0) when no term's does.
std::uint64_t termOfSelection(FileBuffer& buffer)
{
    if (!matchSelected(buffer))
        return 0;
    const ViewPlace& place = buffer.place;
    const auto known = std::find_if(theTerms.begin(), theTerms.end(),
                                    [](const LitTerm& t) { return t.id == theJumpedTo.term; });
    if (known != theTerms.end() && theJumpedTo.buffer == &buffer && theJumpedTo.line == place.selected &&
        theJumpedTo.column == place.matchColumn.value && theJumpedTo.length == place.matchLength)
        return known->id;
    for (auto term = theTerms.rbegin(); term != theTerms.rend(); ++term) {
        SearchPattern pattern = patternOf(*term, buffer);
        if (pattern.error())
            continue;
        for (const ByteSpan& span : spansOfLine(pattern, buffer, place.selected))
            if (static_cast<std::int64_t>(span.first) == place.matchColumn.value &&
                static_cast<std::int64_t>(span.end - span.first) == place.matchLength)
                return term->id;
    }
    return 0;
}

// The jumps: from the selected match, else from the top of the page, to
// the nearest match of the terms (of one term when only is not 0) in the
// direction. Matches that start at the same place go to the later term.
Outcome jump(FileBuffer& buffer, Direction direction, std::uint64_t only)
{
    if (theTerms.empty())
        return Outcome::fail("No terms lit: I lights one");
    const bool forward = direction == Direction::Forward;
    const ViewPlace& place = buffer.place;
    const bool selected = matchSelected(buffer);
    const std::int64_t line = selected ? place.selected : place.top;
    const std::int64_t column = selected ? place.matchColumn.value : forward ? -1 : 0;
    Found best;
    std::uint64_t bestTerm = 0;
    for (const LitTerm& term : theTerms) {
        if (only != 0 && term.id != only)
            continue;
        SearchPattern pattern = patternOf(term, buffer);
        if (pattern.error())
            continue;
        pattern.stopWhen(Console::stopRequested);
        pattern.waitWith(loadContext());
        const Found found = forward ? nextOf(pattern, buffer, line, column) : previousOf(pattern, buffer, line, column);
        if (found.stopped)
            return Outcome::fail("Search stopped", PaintStatus);
        if (found.line < 0)
            continue;
        const bool nearer = best.line < 0 ||
                            (forward ? std::pair(found.line, found.column) <= std::pair(best.line, best.column)
                                     : std::pair(found.line, found.column) >= std::pair(best.line, best.column));
        if (nearer) {
            best = found;
            bestTerm = term.id;
        }
    }
    if (best.line < 0)
        return Outcome::fail("No more matches");
    buffer.place.selected = best.line;
    buffer.place.matchColumn = ByteOffset{best.column};
    buffer.place.matchLength = best.length;
    theJumpedTo = JumpedTo{&buffer, bestTerm, best.line, best.column, best.length};
    if (!buffer.showMatch(best.line)) {
        const CString cells = groupedCount(buffer.wraps() ? MaxWrappedCells : MaxShownCells);
        return Outcome::show(sformat("match past %s cells: H shows it", static_cast<const char*>(cells)),
                             PaintStatus | PaintPage);
    }
    return Outcome::repaint(PaintStatus | PaintPage);
}

Outcome jumpSame(FileBuffer& buffer, Direction direction)
{
    return jump(buffer, direction, termOfSelection(buffer));
}

const char* middleDot() { return Console::namesAreUtf8() ? "\xC2\xB7" : "\xFA"; }

} // namespace

const std::vector<LitTerm>& litTerms() { return theTerms; }
LinkedList<CString>& termHistory() { return theTermHistory; }

Outcome changeTerms(FileBuffer& buffer, const char* text)
{
    const unsigned paint = PaintStatus | PaintBody;
    if (!*text) {
        const bool had = !theTerms.empty();
        theTerms.clear();
        setChanged(buffer);
        return had ? Outcome::show("No terms lit", paint) : Outcome::nothing();
    }
    const auto same = std::find_if(theTerms.begin(), theTerms.end(), [text](const LitTerm& t) { return t.text == text; });
    if (same != theTerms.end()) {
        theTerms.erase(same);
    } else {
        const int colour = freeColour();
        if (colour < 0)
            return Outcome::fail(sformat("%d terms at most: an answer equal to one takes it away", TermColourCount));
        LitTerm term{text, settings().caseSensitiveSearch != 0, settings().regularExpressions != 0, colour, ++theLastTermId};
        const SearchPattern pattern = patternOf(term, buffer);
        if (pattern.error())
            return Outcome::fail(sformat("Bad regular expression: %s", pattern.error()));
        theTerms.push_back(std::move(term));
    }
    setChanged(buffer);
    if (theTerms.empty())
        return Outcome::show("No terms lit", paint);
    return Outcome::show(termCountText(buffer), paint);
}

Outcome lightTerm(FileBuffer& buffer)
{
    char text[TermWidth + 1] = "";
    {
        InputLine input(TermWidth, "Light", text, &theTermHistory, 1);
        if (input.edit() == Key::Esc)
            return Outcome::repaint(PaintStatus);
    }
    return changeTerms(buffer, text);
}

Outcome nextTermMatch(FileBuffer& buffer) { return jump(buffer, Direction::Forward, 0); }
Outcome previousTermMatch(FileBuffer& buffer) { return jump(buffer, Direction::Backward, 0); }
Outcome nextSameTermMatch(FileBuffer& buffer) { return jumpSame(buffer, Direction::Forward); }
Outcome previousSameTermMatch(FileBuffer& buffer) { return jumpSame(buffer, Direction::Backward); }

void countTermsIn(FileBuffer& buffer)
{
    if (theTerms.empty() || !buffer.text.data || countOf(buffer))
        return;
    std::vector<CountedText> texts;
    for (const LitTerm& term : theTerms)
        texts.push_back(CountedText{term.text, term.caseSensitive, term.regular});
    theCount.emplace(buffer, texts);
}

bool termCountDue(const FileBuffer& buffer)
{
    return theCount && theCount->isOf(buffer) && !(theCount->countsIn(buffer) && theCount->done());
}

bool stepTermCount(FileBuffer& buffer, std::int64_t most)
{
    if (!termCountDue(buffer))
        return false;
    // The buffer reads its text otherwise now (U, E, L): the count starts over.
    if (!theCount->countsIn(buffer)) {
        theCount.reset();
        countTermsIn(buffer);
    }
    // A key gives the step up: it is made again when the keys rest.
    theCount->step(buffer, most, Console::keyPending);
    return true;
}

std::vector<std::int64_t> termCounts(const FileBuffer& buffer, bool* complete)
{
    if (!countOf(buffer) || theCount->counts().size() != theTerms.size())
        return {};
    if (complete)
        *complete = theCount->done();
    return theCount->counts();
}

CString termCountText(const FileBuffer& buffer)
{
    bool complete = false;
    const std::vector<std::int64_t> counts = termCounts(buffer, &complete);
    if (theTerms.empty() || counts.empty())
        return "";
    std::string text;
    for (std::size_t k = 0; k < theTerms.size(); ++k) {
        if (k > 0)
            text += std::string(" ") + middleDot() + " ";
        text += std::to_string(theTerms[k].colour + 1) + " " + theTerms[k].text + " " +
                static_cast<const char*>(groupedCount(counts[k])) + (complete ? "" : "+");
    }
    return text.c_str();
}

void resetTerms()
{
    theTerms.clear();
    theTermHistory.clear();
    theLastTermId = 0;
    theLitPatterns = {};
    theJumpedTo = {};
    theCount.reset();
    setLitTerms(nullptr);
}
