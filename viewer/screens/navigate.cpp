// The keys that move through a buffer in the text view and in the hex view,
// and the keys of a buffer's own. The two views page and scroll alike; they
// differ in what they move (the top line or the top hex row) and how many
// there are. Every key changes the buffer and says what to paint again.

#include "view.h"

#include "childprog.h"
#include "filter.h"
#include "hexsearch.h"
#include "keys.h"
#include "keytable.h"
#include "pathname.h"
#include "search.h"
#include "settings.h"
#include "statusline.h"
#include "wrapview.h"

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

// One view's moving parts: its first shown item and the number of items.
struct View {
    std::int64_t& first;
    std::int64_t items;
    // The buffer of a text view whose lines are still being found: End
    // waits for the last of them. Null for the hex view, whose rows are
    // all there.
    FileBuffer* growing = nullptr;
};

View textView(FileBuffer& buffer)
{
    return View{buffer.top, buffer.count, buffer.loading() && !buffer.seen.atEnd ? &buffer : nullptr};
}

View hexView(FileBuffer& buffer)
{
    return View{buffer.hexTop, buffer.hexRowCount()};
}

Outcome moveTo(View view, std::int64_t first, const char* refusal)
{
    if (first == view.first)
        return Outcome::fail(refusal);
    view.first = first;
    return Outcome::repaint(PaintPage);
}

// A file whose lines are still being found has at least n of them once
// they are, or all it has.
bool waitForItems(View& view, std::int64_t n)
{
    if (!view.growing || view.items >= n)
        return true;
    const bool waited = view.growing->waitForLines(n);
    view.items = view.growing->count;
    return waited;
}

// Page down stops at the last full page.
Outcome pageDown(View view)
{
    const int p = pageRows();
    waitForItems(view, view.first + 2 * p + 1);
    std::int64_t t = view.first + p;
    if (t + p + 1 >= view.items)
        t = std::max<std::int64_t>(view.items - p, 0);
    return moveTo(view, t, EndOfFile);
}

Outcome pageUp(View view)
{
    return moveTo(view, std::max<std::int64_t>(view.first - pageRows(), 0), BeginningOfFile);
}

Outcome home(View view)
{
    return moveTo(view, 0, BeginningOfFile);
}

// A file whose lines are still being found has its last page once they all
// are; a stream's is the last page read so far.
Outcome end(View view)
{
    if (view.growing) {
        FileBuffer& buffer = *view.growing;
        if (!buffer.waitForAllLines())
            return Outcome::fail("Stopped", PaintTitle);
        view.items = buffer.count;
    }
    return moveTo(view, std::max<std::int64_t>(view.items - pageRows(), 0), EndOfFile);
}

// Down goes on until only the last item is left on the page.
Outcome rowUp(View view)
{
    if (view.first < 1)
        return Outcome::fail(BeginningOfFile);
    --view.first;
    return Outcome::repaint(PaintPage);
}

Outcome rowDown(View view)
{
    waitForItems(view, view.first + 2);
    if (view.first >= view.items - 1)
        return Outcome::fail(EndOfFile);
    ++view.first;
    return Outcome::repaint(PaintPage);
}

// Half a page down or up (d, u, Ctrl+D, Ctrl+U): down stops at the last
// full page, as a page down does.
Outcome halfPageDown(View view)
{
    const int p = pageRows();
    const int half = std::max(p / 2, 1);
    waitForItems(view, view.first + half + p + 1);
    std::int64_t t = view.first + half;
    if (t + p >= view.items)
        t = std::max<std::int64_t>(std::max<std::int64_t>(view.items - p, 0), std::min(view.first, t));
    return moveTo(view, t, EndOfFile);
}

Outcome halfPageUp(View view)
{
    return moveTo(view, std::max<std::int64_t>(view.first - std::max(pageRows() / 2, 1), 0), BeginningOfFile);
}

// The mouse wheel moves three rows a notch, within the first and the last
// full page, and says nothing at either end: a wheel spun on is no mistake.
constexpr int WheelRows = 3;

Outcome wheelDown(View view)
{
    const int p = pageRows();
    waitForItems(view, view.first + WheelRows + p);
    const std::int64_t last = std::max<std::int64_t>(view.items - p, 0);
    const std::int64_t t = std::min(view.first + WheelRows, std::max(last, view.first));
    return t == view.first ? Outcome::nothing() : moveTo(view, t, EndOfFile);
}

Outcome wheelUp(View view)
{
    const std::int64_t t = std::max<std::int64_t>(view.first - WheelRows, 0);
    return t == view.first ? Outcome::nothing() : moveTo(view, t, BeginningOfFile);
}

// The text view under a filter moves through the places of the lines it
// shows; top stays a line of the buffer. Nothing shown leaves top at 0.
Outcome moveFiltered(FileBuffer& buffer, Outcome (*move)(View))
{
    std::int64_t at = buffer.shownIndex(buffer.top);
    const std::int64_t shown = buffer.shownCount();
    const Outcome outcome = move(View{at, shown});
    buffer.top = shown > 0 ? buffer.shownLine(std::min(at, shown - 1)) : 0;
    return outcome;
}

Outcome scrollTo(FileBuffer& buffer, std::int64_t left)
{
    buffer.left = left;
    return Outcome::repaint(PaintPage);
}

Outcome scrollLeft(FileBuffer& buffer)
{
    return buffer.left > 0 ? scrollTo(buffer, std::max<std::int64_t>(buffer.left - ScrollStep, 0))
                           : Outcome::nothing();
}

// The most left may become for the page's text to be seen when it moves
// to at most wanted: where the line of MaxLineCells would end, or the page's
// longest line ends at the right edge. Only the cells up to wanted's right
// edge are built.
std::int64_t rightmostLeft(const FileBuffer& buffer, std::int64_t wanted)
{
    const int columns = buffer.textColumns();
    std::int64_t reach = RightLimit;
    if (wanted + columns > reach) {
        const ViewOptions options = buffer.options();
        const std::int64_t limit = std::min<std::int64_t>(wanted + columns, MaxShownCells);
        for (int r = 0; r < pageRows(); ++r) {
            const std::int64_t line = buffer.pageLine(r);
            if (line >= buffer.count)
                break;
            // Lines that end before left cannot take the page further.
            // Only how far it goes counts: no matches lit.
            const auto cells = buildTextLine(buffer, line, options, nullptr, limit, buffer.left, false);
            if (!cells.empty())
                reach = std::max(reach, buffer.left + static_cast<std::int64_t>(cells.size()));
        }
    }
    return std::max<std::int64_t>(reach - columns, 0);
}

Outcome scrollRight(FileBuffer& buffer)
{
    return buffer.left < rightmostLeft(buffer, buffer.left + 1) ? scrollTo(buffer, buffer.left + ScrollStep)
                                                                 : Outcome::nothing();
}

// Shift+Right and Shift+Left: half the text's columns sideways, within
// the lines' cells.
Outcome scrollHalfRight(FileBuffer& buffer)
{
    const std::int64_t wanted = buffer.left + std::max(buffer.textColumns() / 2, 1);
    const std::int64_t to = std::min(wanted, rightmostLeft(buffer, wanted));
    return to > buffer.left ? scrollTo(buffer, to) : Outcome::nothing();
}

Outcome scrollHalfLeft(FileBuffer& buffer)
{
    const std::int64_t to = std::max<std::int64_t>(buffer.left - std::max(buffer.textColumns() / 2, 1), 0);
    return to < buffer.left ? scrollTo(buffer, to) : Outcome::nothing();
}

Outcome scrollHome(FileBuffer& buffer)
{
    return buffer.left > 0 ? scrollTo(buffer, 0) : Outcome::nothing();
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
    globalLineNumbers = !globalLineNumbers;
    return Outcome::show(globalLineNumbers ? "Line numbers on" : "Line numbers off", PaintBody);
}

// Per buffer: the colours of coloured output shown, or its sequences.
Outcome toggleAnsiColours(FileBuffer& buffer)
{
    buffer.ansiColours = !buffer.ansiColours;
    buffer.ansiChosen = true;
    return Outcome::show(buffer.ansiColours ? "ANSI colours on" : "ANSI colours off", PaintBody);
}

using Move = Outcome (*)(View);
using Command = Outcome (*)(FileBuffer&);

// The last page of the view as it is (text, filtered, wrapped or hex);
// nothing said when it is there already.
void showEnd(FileBuffer& buffer)
{
    const bool hex = buffer.currentDisplayMode() == 1;
    if (!hex && buffer.wraps())
        wrappedMove(buffer, Key::End);
    else if (!hex && buffer.filter)
        moveFiltered(buffer, end);
    else
        end(hex ? hexView(buffer) : textView(buffer));
}

// A regular file of a name, not a pipe: it is read again to be followed.
bool followedByName(const FileBuffer& buffer)
{
    return !buffer.fileInfo->piped && buffer.fileInfo->fullName.length() > 0;
}

// Reads the followed file again from its start, by name: after T, and when
// it was truncated or another file took its name (a log rotated).
Outcome readFollowedFile(FileBuffer& buffer)
{
    buffer.release(1);
    const LoadResult result = buffer.load();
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
    buffer.following = true;
    if (followedByName(buffer) && !(buffer.loader && buffer.loader->following()))
        return readFollowedFile(buffer);
    showEnd(buffer);
    return Outcome::repaint(PaintAll);
}

namespace {

// What loading brought while the end is followed: the new end on view.
Outcome followingNews(FileBuffer& buffer, const LoadNews& news)
{
    if (followedByName(buffer) && buffer.seen.state == LoadState::Replaced)
        return readFollowedFile(buffer);
    Outcome outcome = loadingNews(buffer, news);
    if (news.changed) {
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
    {'#', toggleLineNumbers},
    {'G', goToLine},             {'g', goToLine},
    {'S', scanForward},          {'s', scanForward},            {'/', scanForward},
    {Key::AltS, scanBackward},
    {'F', findForward},          {'f', findForward},            {'\\', findForward},
    {Key::AltF, findBackward},
    {'&', filterLines},
    {'A', searchAgain},          {'a', searchAgain},            {Key::CtrlL, searchAgain},
    {'n', searchAgain},          {'N', searchAgainReversed},    {'M', toggleMatchLighting},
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
        return !buffer.filter && buffer.top >= pageRows();
    default:
        return false;
    }
}

Outcome showFullPath(FileBuffer& buffer)
{
    const FileInfo& info = *buffer.fileInfo;
    const CString path = info.dirName.length() ? joinName(info.dirName, info.name) : info.name;
    // Cut to the status field, between characters when names are UTF-8.
    return Outcome::show(sformat("%.*s", nameFitting(path, path.length(), 70), static_cast<const char*>(path)));
}

// The file at a glance: its name, size, lines, where the page is and how
// its text is shown. While it loads, what has come so far.
Outcome showFileFacts(FileBuffer& buffer)
{
    const FileInfo& info = *buffer.fileInfo;
    const bool hex = buffer.currentDisplayMode() == 1;
    const char* more = buffer.loading() ? "+" : "";
    const CString where = hex ? sformat("offset %lld", static_cast<long long>(buffer.hexTop * 16))
                              : sformat("line %lld", static_cast<long long>(buffer.top + 1));
    const CString facts =
        sformat(": %lld%s bytes, %lld%s lines, %s (%d%%), %s", static_cast<long long>(buffer.bytes()), more,
                static_cast<long long>(buffer.count), more, static_cast<const char*>(where),
                hex ? percentThrough(buffer.hexRowCount(), buffer.hexTop) : percentThrough(buffer.count, buffer.top),
                encodingName(buffer.encoding));
    const CString name = buffer.isStandardInput() ? CString("<stdin>") : info.name;
    // The name gives way to the facts, left of the clock.
    const int room = std::max(Console::width() - 10 - static_cast<int>(facts.length()), 8);
    const bool cut = nameFitting(name, name.length(), room) < name.length();
    const int shown = nameFitting(name, name.length(), cut ? room - 3 : room);
    return Outcome::show(sformat("%.*s%s%s", shown, static_cast<const char*>(name), cut ? "..." : "",
                                 static_cast<const char*>(facts)));
}

Outcome toggleHex(FileBuffer& buffer)
{
    buffer.toggleHexView();
    // Back in the text view, the top line is one the filter shows.
    if (buffer.currentDisplayMode() == 0)
        buffer.top = buffer.shownFrom(buffer.top);
    return Outcome::repaint(PaintPage);
}

// Piped contents have no file to edit, or one that cannot be read again.
// After the editor the file is read again if it changed.
Outcome edit(FileBuffer& buffer)
{
    const FileInfo& info = *buffer.fileInfo;
    if (info.piped)
        return Outcome::fail("Can't edit <stdin>");
    const ChildResult editor = runEditor(joinName(info.dirName, info.name));
    // An editor that could not be started changed nothing: it only says so.
    if (!editor || editor.error.length() > 0)
        return editor.outcome();
    return loaded(buffer.load(), PaintAll);
}

// UTF-8, Latin-1, bytes, and round again; new buffers follow, and Ctrl+S
// keeps it as the default.
Outcome nextEncodingOf(FileBuffer& buffer)
{
    const TextEncoding e = nextEncoding(buffer.encoding);
    buffer.setEncoding(e);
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
};

} // namespace

Outcome reloadIfChanged(FileBuffer& buffer)
{
    if (!buffer.changedOnDisk())
        return Outcome::nothing();
    buffer.release(1);
    return loaded(buffer.load(), PaintAll);
}

void endFollowing(FileBuffer& buffer)
{
    if (!buffer.following)
        return;
    buffer.following = false;
    if (buffer.loader)
        buffer.loader->stopFollowing();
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
    buffer.stopLoading();
    return Outcome::nothing();
}

Outcome withCutNotice(FileBuffer& buffer, Outcome outcome)
{
    if ((outcome.paint & PaintBody) && outcome.message.length() == 0 && !outcome.quitKey) {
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
    const Outcome outcome = bufferKey(buffer, key);
    return key == Key::Wake ? outcome : withCutNotice(buffer, outcome);
}

namespace {

Outcome bufferKey(FileBuffer& buffer, int key)
{
    // Each key sees the lines loading brought since the last.
    buffer.catchUp();
    extendFilter(buffer);
    const LoadNews news = buffer.takeNews();
    if (key == Key::Wake)
        return buffer.following ? followingNews(buffer, news) : loadingNews(buffer, news);
    const bool followedFile = buffer.following && followedByName(buffer);
    endFollowing(buffer);
    // Ctrl+C ends following a file, and no more: its lines are still
    // being found.
    if (key == Key::CtrlC && followedFile)
        return loadingNews(buffer, news);
    if (key == Key::CtrlC && buffer.loading())
        return stopReading(buffer);
    // Other keys wait until the lines have their numbers, which an index
    // that stopped before them never gives.
    if (buffer.tailOnly() && !keepsToLastLines(buffer, key)) {
        if (!buffer.waitForLineNumbers())
            return Outcome::fail("Stopped", PaintTitle);
        if (buffer.tailOnly())
            return Outcome::fail("Line numbers unknown: the line index stopped before the last lines");
    }
    if (news.problem.length() > 0)
        showLoadProblem(news.problem);
    if (Command command = findBinding(bufferCommands, key))
        return command(buffer);
    const bool hex = buffer.currentDisplayMode() == 1;
    if (!hex && buffer.wraps())
        if (const std::optional<Outcome> moved = wrappedMove(buffer, key))
            return *moved;
    if (Move move = findBinding(moves, key)) {
        if (!hex && buffer.filter)
            return moveFiltered(buffer, move);
        return move(hex ? hexView(buffer) : textView(buffer));
    }
    if (Command command = hex ? findBinding(hexCommands, key) : findBinding(textCommands, key))
        return command(buffer);
    // Any other key puts the scroll marks back.
    return Outcome::repaint(PaintCursor);
}

} // namespace

void paintView(FileBuffer& buffer, unsigned what)
{
    if (what & (PaintStatus | PaintTitle))
        StatusLine::setWork(buffer.workText());
    if (what & PaintStatus)
        StatusLine::refreshBanner();
    if (what & PaintTitle)
        buffer.drawTopLine(0);
    if (what & PaintBody)
        buffer.redraw();
    else if (what)
        buffer.drawScrollMarks();
}
