// The keys that move through a buffer in the text view and in the hex view,
// and the keys of a buffer's own. The views page and scroll alike, by the
// rows a walker walks: hex rows, the shown lines (through a filter), or the
// rows the shown lines wrap into. Every key changes the buffer and says
// what to paint again.

#include "view.h"

#include "painter.h"
#include "childprog.h"
#include "copylines.h"
#include "filter.h"
#include "followall.h"
#include "goto.h"
#include "hexsearch.h"
#include "keys.h"
#include "keytable.h"
#include "mergedview.h"
#include "pathname.h"
#include "search.h"
#include "settings.h"
#include "statusline.h"
#include "terms.h"

#include <algorithm>

namespace {

// Why loading ended early stays on the status line until the next message.
void showLoadProblem(const char* problem)
{
    StatusLine::showError(problem);
    StatusLine::holdMessage(0);
}

const char* const BeginningOfFile = "Begining of file";
const char* const EndOfFile = "End of file";
// Right goes on while a line on the page goes on past the right edge, and
// over short lines as far as a line of MaxLineCells cells would end.
constexpr int RightLimit = MaxLineCells - 10;
constexpr int ScrollStep = 10;
constexpr unsigned PaintPage = PaintTitle | PaintBody;

// One view's moving parts: the buffer, and whether its hex view moves or
// its text view. Both move by the rows the walker walks: the hex rows, or
// the text view's shown lines, a row each unless they wrap, when each takes
// the rows it is wrapped into.
struct View {
    FileBuffer& buffer;
    bool hex;

    ViewPlace& place() const { return buffer.place; }
    RowWalker walker() const { return RowWalker(buffer.place, hex ? RowWalker::Rows::Hex : RowWalker::Rows::Text); }
    bool wrapped() const { return !hex && buffer.place.wraps(); }
    int rows() const { return buffer.place.pageRows(); }
    // The text view of a file whose lines are still being found, through
    // no filter: the moves down wait for the lines they need and End for
    // the last of them; so does a compressed file, read as the stream of
    // its text but with an end to go to. The hex view's rows are all there.
    bool growing() const
    {
        return !hex && !buffer.place.filter && buffer.text.loading() &&
               (!buffer.text.seen.atEnd || buffer.text.decoding);
    }
};

View viewOf(FileBuffer& buffer)
{
    return View{buffer, buffer.currentDisplayMode() == 1};
}

// The page moved from its first row to another; refused when it stays, or
// quietly nothing without a refusal. A filtered page that stays still
// stands on a shown line afterwards.
Outcome moveTo(const View& view, const RowPlace& from, const RowPlace& to, const char* refusal)
{
    ViewPlace& place = view.place();
    const bool stays = to == from;
    if (view.hex) {
        if (!stays)
            place.hexTop = to.at;
    } else if (view.wrapped()) {
        if (!stays)
            place.setTop(place.shownLine(to.at), static_cast<int>(to.row));
    } else if (place.filter) {
        const std::int64_t shown = place.shownCount();
        place.top = shown > 0 ? place.shownLine(std::min(to.at, shown - 1)) : 0;
    } else if (!stays) {
        place.top = to.at;
    }
    if (stays)
        return refusal ? Outcome::fail(refusal) : Outcome::nothing();
    // A page of plain lines keeps the rows still on it and draws the rest.
    return Outcome::repaint(view.hex || view.wrapped() || place.filter ? PaintPage : PaintTitle | PaintRows);
}

// A file whose lines are still being found has at least n of them once
// they are, or all it has.
void waitForLines(const View& view, std::int64_t n)
{
    if (view.growing() && view.buffer.text.count < n)
        view.buffer.waitForLines(n, loadContext());
}

// Page down stops at the last full page. Wrapped, a line more is waited
// for: the rows of the page after the next are looked at.
Outcome pageDown(const View& view)
{
    const int p = view.rows();
    waitForLines(view, view.place().top + 2 * p + (view.wrapped() ? 2 : 1));
    RowWalker walker = view.walker();
    const RowPlace from = walker.top();
    RowPlace to = from;
    walker.forward(to, p);
    if (RowPlace after = to; walker.forward(after, p + 1) < p + 1) {
        to = walker.last();
        walker.backward(to, p - 1);
    }
    return moveTo(view, from, to, EndOfFile);
}

// The page n rows back; at the first row refused, or without a refusal
// quietly nothing.
Outcome rowsBack(const View& view, int n, const char* refusal = BeginningOfFile)
{
    RowWalker walker = view.walker();
    const RowPlace from = walker.top();
    RowPlace to = from;
    walker.backward(to, n);
    return moveTo(view, from, to, refusal);
}

// n rows on, within the last full page (as the last row may have been
// passed by Down, never back from where the page is).
RowPlace rowsOn(const View& view, RowWalker& walker, const RowPlace& from, int n)
{
    RowPlace to = from;
    walker.forward(to, n);
    RowPlace lastTop = walker.last();
    walker.backward(lastTop, view.rows() - 1);
    if (RowWalker::before(lastTop, to))
        to = RowWalker::before(lastTop, from) ? from : lastTop;
    return to;
}

Outcome pageUp(const View& view)
{
    return rowsBack(view, view.rows());
}

Outcome home(const View& view)
{
    RowWalker walker = view.walker();
    return moveTo(view, walker.top(), RowPlace{}, BeginningOfFile);
}

// A mapped file whose lines are still being found shows its last lines at
// once, found back from its end, their numbers to come; another file whose
// lines are still being found has its last page once they all are; a
// stream's is the last page read so far.
Outcome end(const View& view)
{
    if (view.growing() && !view.buffer.showLastLines() && !view.buffer.waitForAllLines(loadContext()))
        return Outcome::fail("Stopped", PaintTitle);
    RowWalker walker = view.walker();
    RowPlace to = walker.last();
    walker.backward(to, view.rows() - 1);
    return moveTo(view, walker.top(), to, EndOfFile);
}

Outcome rowUp(const View& view)
{
    return rowsBack(view, 1);
}

// Down goes on until only the last row is left on the page.
Outcome rowDown(const View& view)
{
    waitForLines(view, view.place().top + 2);
    RowWalker walker = view.walker();
    const RowPlace from = walker.top();
    RowPlace to = from;
    walker.forward(to, 1);
    return moveTo(view, from, to, EndOfFile);
}

// Half a page down or up (d, u, Ctrl+D, Ctrl+U): down stops at the last
// full page, as a page down does.
int halfPage(const View& view)
{
    return std::max(view.rows() / 2, 1);
}

Outcome halfPageDown(const View& view)
{
    waitForLines(view, view.place().top + halfPage(view) + view.rows() + 1);
    RowWalker walker = view.walker();
    const RowPlace from = walker.top();
    return moveTo(view, from, rowsOn(view, walker, from, halfPage(view)), EndOfFile);
}

Outcome halfPageUp(const View& view)
{
    return rowsBack(view, halfPage(view));
}

// The mouse wheel moves three rows a notch, within the first and the last
// full page, and says nothing at either end: a wheel spun on is no mistake.
constexpr int WheelRows = 3;

Outcome wheelDown(const View& view)
{
    waitForLines(view, view.place().top + WheelRows + view.rows());
    RowWalker walker = view.walker();
    const RowPlace from = walker.top();
    return moveTo(view, from, rowsOn(view, walker, from, WheelRows), nullptr);
}

Outcome wheelUp(const View& view)
{
    return rowsBack(view, WheelRows, nullptr);
}

Outcome scrollTo(FileBuffer& buffer, CellColumn left)
{
    buffer.place.left = left;
    return Outcome::repaint(PaintPage);
}

// Wrapped lines have nothing to the right to scroll to: the sideways keys
// do nothing.
Outcome scrollLeft(FileBuffer& buffer)
{
    const CellColumn left = buffer.place.left;
    if (buffer.wraps() || left <= CellColumn{})
        return Outcome::nothing();
    return scrollTo(buffer, std::max(left - CellColumn{ScrollStep}, CellColumn{}));
}

// The most left may become for the page's text to be seen when it moves
// to at most wanted: where the line of MaxLineCells would end, or the page's
// longest line ends at the right edge. Only the cells up to wanted's right
// edge are built.
CellColumn rightmostLeft(const FileBuffer& buffer, CellColumn wanted)
{
    const int columns = buffer.textColumns();
    const ViewPlace& place = buffer.place;
    std::int64_t reach = RightLimit;
    if (wanted.value + columns > reach) {
        const ViewOptions options = buffer.options();
        const std::int64_t limit = std::min<std::int64_t>(wanted.value + columns, MaxShownCells);
        for (int r = 0; r < place.pageRows(); ++r) {
            const std::int64_t line = place.pageLine(r);
            if (line >= buffer.text.count)
                break;
            // Lines that end before left cannot take the page further.
            // Only how far it goes counts: no matches lit.
            const auto cells = buildTextLine(buffer, line, options, nullptr, limit, place.left.value);
            if (!cells.empty())
                reach = std::max(reach, place.left.value + static_cast<std::int64_t>(cells.size()));
        }
    }
    return CellColumn{std::max<std::int64_t>(reach - columns, 0)};
}

Outcome scrollRight(FileBuffer& buffer)
{
    const CellColumn left = buffer.place.left;
    if (buffer.wraps() || left >= rightmostLeft(buffer, left + CellColumn{1}))
        return Outcome::nothing();
    return scrollTo(buffer, left + CellColumn{ScrollStep});
}

// Shift+Right and Shift+Left: half the text's columns sideways, within
// the lines' cells.
CellColumn halfColumns(const FileBuffer& buffer)
{
    return CellColumn{std::max(buffer.textColumns() / 2, 1)};
}

Outcome scrollHalfRight(FileBuffer& buffer)
{
    const CellColumn left = buffer.place.left;
    if (buffer.wraps())
        return Outcome::nothing();
    const CellColumn wanted = left + halfColumns(buffer);
    const CellColumn to = std::min(wanted, rightmostLeft(buffer, wanted));
    return to > left ? scrollTo(buffer, to) : Outcome::nothing();
}

Outcome scrollHalfLeft(FileBuffer& buffer)
{
    const CellColumn left = buffer.place.left;
    if (buffer.wraps())
        return Outcome::nothing();
    const CellColumn to = std::max(left - halfColumns(buffer), CellColumn{});
    return to < left ? scrollTo(buffer, to) : Outcome::nothing();
}

Outcome scrollHome(FileBuffer& buffer)
{
    return !buffer.wraps() && buffer.place.left > CellColumn{} ? scrollTo(buffer, CellColumn{}) : Outcome::nothing();
}

Outcome nextTopLineFormat(FileBuffer&)
{
    std::int32_t& format = settings().topLineFormat;
    format = format >= 2 || format < 0 ? 0 : format + 1;
    return Outcome::repaint(PaintTitle);
}

template <int N>
Outcome bookmark(FileBuffer& buffer)
{
    return toggleBookmark(buffer, N);
}

Outcome toggleLineNumbers(FileBuffer&)
{
    viewChoices().lineNumbers = !viewChoices().lineNumbers;
    return Outcome::show(viewChoices().lineNumbers ? "Line numbers on" : "Line numbers off", PaintBody);
}

// The merged views' gutter of sources, in every merged view.
Outcome toggleSources(FileBuffer& buffer)
{
    if (!isMerged(buffer))
        return Outcome::fail("Sources are shown in a merged view (Alt+M)");
    viewChoices().sources = !viewChoices().sources;
    return Outcome::show(viewChoices().sources ? "Sources shown" : "Sources hidden", PaintBody);
}

// Per buffer: the colours of coloured output shown, or its sequences.
Outcome toggleAnsiColours(FileBuffer& buffer)
{
    buffer.text.ansiColours = !buffer.text.ansiColours;
    buffer.text.ansiChosen = true;
    return Outcome::show(buffer.text.ansiColours ? "ANSI colours on" : "ANSI colours off", PaintBody);
}

using Move = Outcome (*)(const View&);
using Command = Outcome (*)(FileBuffer&);

// The last page of the view as it is (text, filtered, wrapped or hex);
// nothing said when it is there already.
void showEnd(FileBuffer& buffer)
{
    end(viewOf(buffer));
}

// A regular file of a name, not a pipe: it is read again to be followed.
bool followedByName(const FileBuffer& buffer)
{
    return !buffer.text.fileInfo->piped && buffer.text.fileInfo->fullName.length() > 0;
}

// Reads the followed file again from its start, by name: after T, and when
// it was truncated or another file took its name (a log rotated).
Outcome readFollowedFile(FileBuffer& buffer)
{
    buffer.release(1);
    const LoadResult result = buffer.load(loadContext());
    if (result.problem.length() > 0) {
        buffer.following = false;
        return loaded(result, PaintAll);
    }
    showEnd(buffer);
    return Outcome::repaint(PaintAll);
}

} // namespace

Outcome followEnd(FileBuffer& buffer)
{
    // A merged view follows its files: merged again when its merge ended.
    if (isMerged(buffer)) {
        CString problem;
        const bool on = followMerged(buffer, true, loadContext(), problem);
        if (on)
            showEnd(buffer);
        return problem.length() > 0 ? Outcome::fail(problem, PaintAll) : Outcome::repaint(PaintAll);
    }
    buffer.following = true;
    if (followedByName(buffer) && !(buffer.text.loader && buffer.text.loader->following()))
        return readFollowedFile(buffer);
    showEnd(buffer);
    return Outcome::repaint(PaintAll);
}

namespace {

// What loading brought while the end is followed: the new end on view,
// unless the page was moved off the end while every buffer is followed
// (the moving keys go on following then): it stays where it was moved to.
Outcome followingNews(FileBuffer& buffer, const LoadNews& news, bool keptOnTheEnd)
{
    if (followedByName(buffer) && buffer.text.seen.state == LoadState::Replaced)
        return readFollowedFile(buffer);
    Outcome outcome = loadingNews(buffer, news);
    if (news.changed && keptOnTheEnd) {
        showEnd(buffer);
        outcome.paint |= PaintTitle | PaintBody;
    }
    return outcome;
}

// The moves that both views share.
const KeyBinding<Move> moves[] = {
    {Key::Enter, pageDown}, {' ', pageDown}, {Key::PgDn, pageDown}, {Key::PgUp, pageUp},
    {Key::Home, home},      {Key::End, end}, {Key::Up, rowUp},      {Key::Down, rowDown},
    {'d', halfPageDown},    {Key::CtrlD, halfPageDown},              {'u', halfPageUp},
    {Key::CtrlU, halfPageUp}, {Key::WheelDown, wheelDown},           {Key::WheelUp, wheelUp},
};

// The text view's own keys.
const KeyBinding<Command> textCommands[] = {
    {Key::Left, scrollLeft},     {Key::Right, scrollRight},     {Key::CtrlLeft, scrollHome},
    {Key::ShiftLeft, scrollHalfLeft}, {Key::ShiftRight, scrollHalfRight},
    {Key::AltZ, nextTopLineFormat},       {'E', toggleAnsiColours},      {'T', followEnd},
    {'#', toggleLineNumbers},     {'$', toggleSources},
    {'G', goToLine},             {'g', goToLine},
    {'S', scanForward},          {'s', scanForward},            {'/', scanForward},
    {Key::AltS, scanBackward},
    {'F', findForward},          {'f', findForward},            {'\\', findForward},
    {Key::AltF, findBackward},
    {'&', filterLines},
    {'A', searchAgain},          {'a', searchAgain},            {Key::CtrlL, searchAgain},
    {'n', searchAgain},          {'N', searchAgainReversed},    {'M', toggleMatchLighting},
    {'I', lightTerm},            {']', nextTermMatch},          {'[', previousTermMatch},
    {'}', nextSameTermMatch},    {'{', previousSameTermMatch},
    {Key::Alt1, bookmark<1>},    {Key::Alt1 + 1, bookmark<2>},  {Key::Alt1 + 2, bookmark<3>},
    {Key::Alt1 + 3, bookmark<4>}, {Key::Alt1 + 4, bookmark<5>}, {Key::Alt1 + 5, bookmark<6>},
    {Key::Alt1 + 6, bookmark<7>}, {Key::Alt1 + 7, bookmark<8>}, {Key::Alt1 + 8, bookmark<9>},
    {Key::Alt0, bookmark<0>},
    {Key::AltG, goToBookmark},
};

// The hex view's own keys: searching its bytes and going to an offset.
const KeyBinding<Command> hexCommands[] = {
    {'G', goToOffset},           {'g', goToOffset},
    {'S', hexScanForward},       {'s', hexScanForward},         {'/', hexScanForward},
    {Key::AltS, hexScanBackward},
    {'F', hexFindForward},       {'f', hexFindForward},         {'\\', hexFindForward},
    {Key::AltF, hexFindBackward},
    {'A', hexSearchAgain},       {'a', hexSearchAgain},         {Key::CtrlL, hexSearchAgain},
    {'n', hexSearchAgain},       {'N', hexSearchAgainReversed},
};

// The sideways keys of the text view, which move as the moves do.
bool movesSideways(int key)
{
    switch (key) {
    case Key::Left: case Key::Right: case Key::CtrlLeft: case Key::ShiftLeft: case Key::ShiftRight:
        return true;
    default:
        return false;
    }
}

// Whether the page shows the view's last row.
bool pageShowsEnd(const View& view)
{
    RowWalker walker = view.walker();
    RowPlace after = walker.top();
    return walker.forward(after, view.rows()) < view.rows();
}

// Whether a key may act on a followed file's last lines while their
// numbers are not known yet: it needs none, and moves among them alone
// (down, to the end, sideways; up by as much as a page while a page of
// them lies above the page; anywhere in the hex view, which has no lines).
bool keepsToLastLines(const FileBuffer& buffer, int key)
{
    if (buffer.currentDisplayMode() == 1 && findBinding(moves, key))
        return true;
    switch (key) {
    case Key::PgDn: case ' ': case Key::Enter: case Key::Down: case 'd': case Key::CtrlD: case Key::WheelDown:
    case Key::End: case Key::Left: case Key::Right: case Key::CtrlLeft: case Key::ShiftLeft: case Key::ShiftRight:
    case 'T':
        return true;
    case Key::PgUp: case Key::Up: case 'u': case Key::CtrlU: case Key::WheelUp:
        return !buffer.place.filter && buffer.place.top >= buffer.place.pageRows();
    default:
        return false;
    }
}

Outcome showFullPath(FileBuffer& buffer)
{
    const FileInfo& info = *buffer.text.fileInfo;
    const CString path = info.dirName.length() ? joinName(info.dirName, info.name) : info.name;
    // Cut to the status field, between characters when names are UTF-8.
    return Outcome::show(sformat("%.*s", nameFitting(path, path.length(), 70), static_cast<const char*>(path)));
}

// A name cut to fit beside facts, left of the clock, then the facts.
Outcome showBeside(const CString& name, const CString& facts)
{
    const int room = std::max(Console::width() - 10 - static_cast<int>(facts.length()), 8);
    const bool cut = nameFitting(name, name.length(), room) < name.length();
    const int shown = nameFitting(name, name.length(), cut ? room - 3 : room);
    return Outcome::show(sformat("%.*s%s%s", shown, static_cast<const char*>(name), cut ? "..." : "",
                                 static_cast<const char*>(facts)));
}

// A merged view's selected line, else its top line: its file and its
// number there.
Outcome showLineOrigin(const FileBuffer& buffer)
{
    const ViewPlace& place = buffer.place;
    const LineNumber line = place.selectedElseTop();
    LineOrigin origin;
    if (!originOf(buffer, line, origin))
        return Outcome::fail("No line here");
    return showBeside(origin.path.c_str(), sformat(" line %lld (merged line %lld)",
                                                   static_cast<long long>(origin.line + 1),
                                                   static_cast<long long>(line + 1)));
}

// The file at a glance: its name, size, lines, where the page is and how
// its text is shown. While it loads, what has come so far.
Outcome showFileFacts(FileBuffer& buffer)
{
    if (isMerged(buffer) && buffer.currentDisplayMode() == 0)
        return showLineOrigin(buffer);
    const FileInfo& info = *buffer.text.fileInfo;
    const bool hex = buffer.currentDisplayMode() == 1;
    const char* more = buffer.text.loading() ? "+" : "";
    const CString where = hex ? sformat("offset %lld", static_cast<long long>(buffer.place.hexTop * 16))
                              : sformat("line %lld", static_cast<long long>(buffer.place.top + 1));
    CString facts =
        sformat(": %lld%s bytes, %lld%s lines, %s (%d%%), %s", static_cast<long long>(buffer.text.bytes()), more,
                static_cast<long long>(buffer.text.count), more, static_cast<const char*>(where),
                hex ? percentThrough(buffer.hexRowCount(), buffer.place.hexTop)
                    : percentThrough(buffer.text.count, buffer.place.top),
                encodingName(buffer.text.encoding));
    // The terms' counts follow, counted now unless they are.
    countTermsIn(buffer);
    stepTermCount(buffer, 1 << 20);
    const CString counts = termCountText(buffer);
    if (counts.length() > 0)
        facts = facts + ", " + counts;
    const CString name = buffer.text.isStandardInput() ? CString("<stdin>") : info.name;
    // The name gives way to the facts, left of the clock.
    return showBeside(name, facts);
}

Outcome toggleHex(FileBuffer& buffer)
{
    buffer.toggleHexView();
    // Back in the text view, the top line is one the filter shows.
    if (buffer.currentDisplayMode() == 0)
        buffer.place.top = buffer.place.shownFrom(buffer.place.top);
    return Outcome::repaint(PaintPage);
}

// Piped contents have no file to edit, or one that cannot be read again.
// After the editor the file is read again if it changed.
Outcome edit(FileBuffer& buffer)
{
    const FileInfo& info = *buffer.text.fileInfo;
    if (info.piped)
        return Outcome::fail("Can't edit <stdin>");
    const ChildResult editor = runEditor(joinName(info.dirName, info.name));
    // An editor that could not be started changed nothing: it only says so.
    if (!editor || editor.error.length() > 0)
        return editor.outcome();
    return loaded(buffer.load(loadContext()), PaintAll);
}

// UTF-8, Latin-1, bytes, and round again; new buffers follow, and Ctrl+S
// keeps it as the default.
Outcome nextEncodingOf(FileBuffer& buffer)
{
    const TextEncoding e = nextEncoding(buffer.text.encoding);
    buffer.text.setEncoding(e);
    buffer.encodingOfItsOwn = true;
    defaultEncoding() = e;
    return Outcome::show(sformat("Text shown as %s", encodingName(e)), PaintPage);
}

const KeyBinding<Command> bufferCommands[] = {
    {Key::CtrlF, showFullPath},
    {'=', showFileFacts},
    {'U', nextEncodingOf},
    {'*', reloadIfChanged},
    {'H', toggleHex},
    {'h', toggleHex},
    {Key::AltE, edit},
    {'Y', copyOut},
};

// The page moved a row up (rows < 0) or down for a drag past its edge;
// false at either end.
bool scrollForDrag(FileBuffer& buffer, int rows)
{
    const View view = viewOf(buffer);
    return (rows < 0 ? rowsBack(view, 1, nullptr) : rowDown(view)).paint != PaintNothing;
}

} // namespace

bool isMovingKey(int key)
{
    return findBinding(moves, key) || movesSideways(key);
}

Outcome reloadIfChanged(FileBuffer& buffer)
{
    if (!buffer.text.changedOnDisk())
        return Outcome::nothing();
    buffer.release(1);
    return loaded(buffer.load(loadContext()), PaintAll);
}

void endFollowing(FileBuffer& buffer)
{
    if (!buffer.following)
        return;
    buffer.following = false;
    if (buffer.text.loader)
        buffer.text.loader->stopFollowing();
    if (buffer.text.merge)
        buffer.text.merge->stopFollowing();
    StatusLine::setWork(buffer.workText());
    StatusLine::refreshBanner();
}

Outcome loadingNews(FileBuffer& buffer, const LoadNews& news)
{
    StatusLine::setWork(buffer.workText());
    if (news.problem.length() > 0)
        showLoadProblem(news.problem);
    else if (news.message.length() > 0)
        StatusLine::showMessage(news.message);
    return Outcome::repaint(news.changed ? PaintTitle | PaintBody : PaintNothing);
}

Outcome loaded(const LoadResult& result, unsigned what)
{
    return result.problem.length() > 0 ? Outcome::fail(result.problem, what) : Outcome::repaint(what);
}

// Ctrl+C stops reading, keeping what arrived; the end of the reading says so.
Outcome stopReading(FileBuffer& buffer)
{
    buffer.text.stopLoading();
    return Outcome::nothing();
}

Outcome withCutNotice(FileBuffer& buffer, Outcome outcome)
{
    if ((outcome.paint & (PaintBody | PaintRows)) && outcome.message.length() == 0 && !outcome.quitKey) {
        const CString notice = buffer.cutNotice();
        if (notice.length() > 0)
            outcome.message = notice;
    }
    return outcome;
}

namespace {

Outcome bufferKey(FileBuffer& buffer, int key);

} // namespace

Outcome handleBufferKey(FileBuffer& buffer, int key)
{
    // The page as the terminal is now.
    fitPage(buffer.place);
    // A key ends a drag of the mouse over lines, which the wheel may extend.
    const bool dragEnded = !Key::isMouse(key) && key != Key::Wake && key != Key::WheelUp &&
                           key != Key::WheelDown && endDrag(buffer);
    Outcome outcome = bufferKey(buffer, key);
    if (dragEnded)
        outcome.paint |= PaintBody;
    return key == Key::Wake ? outcome : withCutNotice(buffer, outcome);
}

namespace {

Outcome bufferKey(FileBuffer& buffer, int key)
{
    // While every buffer is followed, the page stays on the end only when
    // it showed the end before the new lines came.
    const bool keptOnTheEnd = key != Key::Wake || !followingAll() || pageShowsEnd(viewOf(buffer));
    // Each key sees the lines loading brought since the last.
    buffer.catchUp();
    extendFilter(buffer);
    const LoadNews news = buffer.text.takeNews();
    if (key == Key::Wake) {
        Outcome outcome =
            buffer.following ? followingNews(buffer, news, keptOnTheEnd) : loadingNews(buffer, news);
        // A step of the terms' count, whose figures then show.
        if (stepTermCount(buffer) && outcome.message.length() == 0)
            outcome.message = termCountText(buffer);
        return outcome;
    }
    const bool followedFile = buffer.following && followedByName(buffer);
    // The moving keys go on following every buffer; other keys end it
    // before they come here.
    if (!(followingAll() && isMovingKey(key)))
        endFollowing(buffer);
    // Ctrl+C ends following a file, and no more: its lines are still
    // being found.
    if (key == Key::CtrlC && followedFile)
        return loadingNews(buffer, news);
    if (key == Key::CtrlC && buffer.text.loading())
        return stopReading(buffer);
    // Other keys wait until the lines have their numbers, which an index
    // that stopped before them never gives.
    if (buffer.text.tailOnly() && !keepsToLastLines(buffer, key)) {
        if (!buffer.waitForLineNumbers(loadContext()))
            return Outcome::fail("Stopped", PaintTitle);
        if (buffer.text.tailOnly())
            return Outcome::fail("Line numbers unknown: the line index stopped before the last lines");
    }
    if (news.problem.length() > 0)
        showLoadProblem(news.problem);
    if (Command command = findBinding(bufferCommands, key))
        return command(buffer);
    const View view = viewOf(buffer);
    // The mouse's left button selects lines of the text view only.
    if (Key::isMouse(key))
        return view.hex ? Outcome::nothing() : dragLines(buffer, key, scrollForDrag);
    if (Move move = findBinding(moves, key))
        return move(view);
    if (Command command = view.hex ? findBinding(hexCommands, key) : findBinding(textCommands, key))
        return command(buffer);
    // Any other key puts the scroll marks back.
    return Outcome::repaint(PaintCursor);
}

} // namespace

void paintView(FileBuffer& buffer, unsigned what)
{
    fitPage(buffer.place);
    if (what & (PaintStatus | PaintTitle))
        StatusLine::setWork(buffer.workText());
    if (what & PaintStatus)
        StatusLine::refreshBanner();
    if (what & PaintTitle)
        paintTopLine(buffer, 0);
    if (what & PaintBody)
        paintPage(buffer);
    else if (what & PaintRows)
        paintMovedPage(buffer);
    else if (what)
        paintScrollMarks(buffer);
}
