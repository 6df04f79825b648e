// The list of every hit: the search over the files with the list growing on
// the screen, and the list's keys and rows.

#include "hitlist.h"

#include "keys.h"
#include "keytable.h"
#include "painter.h"
#include "screenlock.h"
#include "search.h"
#include "session.h"
#include "settings.h"
#include "statusline.h"
#include "view.h"

#include <algorithm>
#include <chrono>

namespace {

// The list kept for the run. listHits moves each new list into it, and listEveryHit moves it back
// out when the same search over the same files asks for it again, so its hits and cursor survive
// between visits.
HitList theEveryHit;

constexpr unsigned char Marker = 0x10; // a right-pointing triangle
// The list is painted again this often while the search fills it.
constexpr auto PaintEvery = std::chrono::milliseconds(100);

// Keys that leave the program from the list; Esc is not among them, since it only leaves the list.
bool isQuitKey(int key)
{
    switch (key) {
    case Key::CtrlX: case 'Q': case 'X': case 'q': case 'x': case Key::AltA: case Key::AltX:
        return true;
    default:
        return false;
    }
}

int normalAttribute() { return colourAttribute(settings().foregndColor, settings().backgndColor); }
int selectedAttribute() { return colourAttribute(settings().selectedForegndColor, settings().selectedBackgndColor); }

} // namespace

HitList& everyHitList() { return theEveryHit; }
void resetEveryHit() { theEveryHit = HitList(); }

CString hitListTitle(const HitSearch& search)
{
    return sformat("Every hit of \"%s\"", search.text.c_str());
}

// The file being searched is searched()+1, held to fileCount, so that once all 12 files are done
// the line reads "12 of 12" rather than "13 of 12".
CString hitProgress(const HitList& hits)
{
    const std::int64_t n = hits.count();
    return sformat("Searching %d of %d files... %s hit%s", std::min(hits.searched() + 1, hits.fileCount()),
                   hits.fileCount(), static_cast<const char*>(groupedCount(n)), n == 1 ? "" : "s");
}

// Rows between the title on row 1 and the status line on the last row, never less than 1, so that
// paging always moves.
int HitListScreen::pageSize() const { return std::max(Console::height() - 2, 1); }

// Patterns are built lazily, one per buffer, because searchPatternFor takes the buffer; each stays
// cached for the screen's life and is shared by matchIn and the row lighting.
SearchPattern& HitListScreen::patternFor(FileBuffer& buffer)
{
    std::unique_ptr<SearchPattern>& p = m_patterns[&buffer];
    if (!p) {
        const HitSearch& s = m_hits.search();
        p = std::make_unique<SearchPattern>(searchPatternFor(s.text.c_str(), s.caseSensitive, s.regular, buffer));
    }
    return *p;
}

// Loads and catches up the hit's buffer as needed, then finds the first match in the hit's line
// from column 0; {0, -1} when the line is not there or nothing matches in it.
std::pair<std::int64_t, std::int64_t> HitListScreen::matchIn(const Hit& hit)
{
    FileBuffer& buffer = *hit.buffer;
    if (!buffer.text.isLoaded())
        buffer.load(loadContext());
    buffer.catchUp();
    if (hit.line >= buffer.text.count && !buffer.waitForLines(hit.line + 1, loadContext()))
        return {0, -1};
    // Checked again after the wait, since the count decides whether line() may be read.
    if (hit.line >= buffer.text.count)
        return {0, -1};
    const LineText text = buffer.text.line(hit.line);
    const SearchMatch match = patternFor(buffer).findInLine(text.text, text.length, 0);
    if (match.line < 0)
        return {0, -1};
    return {match.column, match.length};
}

// A row is the marker, then "name:line:" with the line number 1-based, then a space in the normal
// colours, then the line's text with matches lit; an index past the list gives a blank row.
void HitListScreen::drawRow(std::int64_t index, int row)
{
    const int width = Console::width();
    const int normal = normalAttribute();
    std::vector<Cell> cells;
    if (index < m_hits.count()) {
        const Hit hit = m_hits.at(index);
        FileBuffer& buffer = *hit.buffer;
        const bool isCurrent = index == m_hits.current;
        const int attr = isCurrent ? selectedAttribute() : normal;
        const FileInfo& info = *buffer.text.fileInfo;
        const CString name = buffer.text.isStandardInput() ? CString("<stdin>") : info.name;
        cells.push_back(Cell{cp437(isCurrent ? Marker : ' '), static_cast<std::uint8_t>(attr)});
        const CString head = sformat("%s:%lld:", static_cast<const char*>(name), static_cast<long long>(hit.line + 1));
        const std::vector<Cell> headCells = nameCells(head, head.length(), attr);
        cells.insert(cells.end(), headCells.begin(), headCells.end());
        cells.push_back(Cell{U' ', static_cast<std::uint8_t>(normal)});
        if (!buffer.text.isLoaded())
            buffer.load(loadContext());
        buffer.catchUp();
        if (hit.line < buffer.text.count) {
            // The lighter reaches the same cached pattern that matchIn uses, so the lit spans
            // agree with the picked match.
            const MatchLighter lighter = [this](const FileBuffer& b, const char* text, std::size_t length,
                                                std::size_t from, std::vector<ByteSpan>& spans) {
                matchSpans(patternFor(const_cast<FileBuffer&>(b)), text, length, from, spans);
            };
            ViewOptions options = buffer.options();
            const std::vector<Cell> line = buildTextLine(buffer, hit.line, options, nullptr, width, 0, &lighter);
            cells.insert(cells.end(), line.begin(), line.end());
        }
    }
    // The line was built to the full width after the head, so the row is cut or padded to the
    // console's width here.
    fitCells(cells, width, normal);
    ScreenLockGuard lock;
    Console::writeCells(1, row, width, row, cells.data());
}

// Keeps current within the page [top, top+p-1]. With p = 20, current = 25 and top = 0, top becomes
// 6. When current is above top, top becomes current. top never drops below 0.
void HitListScreen::layout()
{
    const int p = pageSize();
    if (m_hits.current >= m_hits.top + p)
        m_hits.top = m_hits.current - (p - 1);
    m_hits.top = std::max<std::int64_t>(std::min(m_hits.top, m_hits.current), 0);
}

// The title is centred and cut to fit, in the status colours. PaintCursor repaints the whole body,
// because the moving marker and selection touch two rows.
void HitListScreen::paint(unsigned what)
{
    const int width = Console::width();
    const int height = Console::height();
    if (what & PaintTitle) {
        const CString title = hitListTitle(m_hits.search());
        const int shown = nameFitting(title, title.length(), width);
        ScreenLockGuard lock;
        Console::setColour(settings().statusForegndColor, settings().statusBackgndColor);
        Console::moveTo(1, 1);
        Console::write("%*s", width, "");
        Console::moveTo(1, 1);
        Console::write("%*s%.*s", std::max((width - nameWidth(title, shown)) / 2, 0), "", shown,
                       static_cast<const char*>(title));
        Console::setColour(settings().foregndColor, settings().backgndColor);
    }
    if (what & (PaintBody | PaintCursor))
        for (int row = 2; row <= height - 1; ++row)
            drawRow(m_hits.top + row - 2, row);
}

// The list is not empty here, because listHits returns before runScreen when there are no hits, so
// last is at least 0.
Outcome HitListScreen::handleKey(int key)
{
    if (isQuitKey(key))
        return Outcome::quit(key);
    const std::int64_t last = m_hits.count() - 1;
    const int p = pageSize();
    std::int64_t& current = m_hits.current;
    std::int64_t& top = m_hits.top;
    switch (key) {
    case Key::Enter:
        m_picked = current;
        return Outcome::finish();
    case Key::Esc:
        m_picked = -1;
        return Outcome::finish();
    case Key::Up:
        if (current == 0)
            return Outcome::fail("Top of list");
        --current;
        break;
    case Key::Down:
        if (current >= last)
            return Outcome::fail("Bottom of list");
        ++current;
        break;
    case Key::PgUp:
        if (current == 0)
            return Outcome::fail("Top of list");
        current = std::max<std::int64_t>(current - p, 0);
        top = std::max<std::int64_t>(top - p, 0);
        break;
    case Key::PgDn:
        if (current >= last)
            return Outcome::fail("Bottom of list");
        current = std::min(current + p, last);
        // top moves a page but no further than the last full page: with last = 49, p = 20 and top
        // = 25, top becomes min(45, 30) = 30.
        top = std::min(top + p, std::max<std::int64_t>(last - (p - 1), 0));
        break;
    case Key::Home:
        if (current == 0)
            return Outcome::fail("Top of list");
        current = top = 0;
        break;
    case Key::End:
        if (current >= last)
            return Outcome::fail("Bottom of list");
        current = last;
        top = std::max<std::int64_t>(last - (p - 1), 0);
        break;
    default:
        return Outcome::nothing();
    }
    // After the keys have moved current and top, layout brings current back onto the page.
    layout();
    return Outcome::repaint(PaintBody);
}

namespace {

// The search over the files not searched yet, the list and the status line
// painted as it goes; false when the keys stopped it.
bool searchRest(HitList& hits, HitListScreen& screen)
{
    // painted marks the last repaint. searchNext calls stop often, and stop repaints only once
    // PaintEvery has passed before it asks whether the keys have stopped the search.
    auto painted = std::chrono::steady_clock::now();
    const auto paintNow = [&] {
        screen.paint(PaintBody);
        StatusLine::showProgress(hitProgress(hits));
        painted = std::chrono::steady_clock::now();
    };
    const StopCheck stop = [&] {
        if (std::chrono::steady_clock::now() - painted >= PaintEvery)
            paintNow();
        return Console::stopRequested();
    };
    screen.paint(PaintAll);
    StatusLine::showProgress(hitProgress(hits));
    while (!hits.done()) {
        // False from searchNext means the keys stopped it; the hits found so far stay in the list.
        if (!hits.searchNext(stop, loadContext()))
            return false;
        paintNow();
        // Asked between files too: a small file asks nothing inside.
        if (!hits.done() && Console::stopRequested())
            return false;
    }
    return true;
}

CString hitSummary(const HitList& hits, bool stopped)
{
    const std::int64_t n = hits.count();
    return sformat("%s%s hit%s in %d of %d files", stopped ? "Search stopped: " : "",
                   static_cast<const char*>(groupedCount(n)), n == 1 ? "" : "s", hits.filesWithHits(),
                   hits.fileCount());
}

// Shows the hit's file with the hit selected and in view.
Outcome showHit(HitListScreen& screen, const Hit& hit)
{
    // The buffer's position is found by walking the session's list; when the walk ends without
    // meeting hit.buffer, index equals the count.
    BufferList& list = session();
    int index = 0;
    ListIterator<FileBuffer> it(list.buffers);
    for (FileBuffer* b = it.first(); b && b != hit.buffer; b = it.next())
        ++index;
    if (index >= list.count())
        return Outcome::fail("The file is no longer loaded", PaintAll);
    // Taken before switching files; matchIn loads the buffer on its own.
    const auto [column, length] = screen.matchIn(hit);
    FileBuffer* shown = list.currentBuffer();
    LoadResult result;
    // When the hit's file is already shown, result keeps its default, so there is no load message.
    if (shown != hit.buffer)
        result = list.show(index, loadContext());
    FileBuffer& buffer = *hit.buffer;
    buffer.catchUp();
    // A line the file no longer reaches just shows the file, with nothing selected.
    if (hit.line >= buffer.text.count)
        return loaded(result, PaintAll);
    // A filter that hides the hit's line gives way to it.
    const bool unfiltered = buffer.place.filter && !buffer.place.isShown(hit.line);
    if (unfiltered)
        buffer.place.filter.reset();
    buffer.place.selected = hit.line;
    buffer.place.matchColumn = ByteOffset{column};
    buffer.place.matchLength = length < 0 ? -1 : length;
    buffer.showMatch(hit.line);
    // "Every line shown" is given only when the load reported no problem, which otherwise comes
    // first.
    if (unfiltered && result.problem.length() == 0)
        return Outcome::show("Every line shown", PaintAll);
    return loaded(result, PaintAll);
}

} // namespace

Outcome listHits(HitList hits, bool& picked)
{
    picked = false;
    // The list the screen works on is the kept one, so its cursor and any hits added while this
    // call runs remain for the next visit.
    theEveryHit = std::move(hits);
    HitList& list = theEveryHit;
    HitListScreen screen(list);
    screen.layout();
    bool stopped = false;
    if (!list.done())
        stopped = !searchRest(list, screen);
    if (list.count() == 0)
        return Outcome::fail(stopped ? "Search stopped" : "Not found", PaintAll);
    // The kept cursor may come from an earlier visit, so it is held within the list's count.
    list.current = std::min(list.current, list.count() - 1);
    screen.layout();
    screen.paint(PaintAll);
    if (stopped)
        StatusLine::showError(hitSummary(list, true));
    else
        StatusLine::showMessage(hitSummary(list, false));
    runScreen(screen);
    // After Esc, only the screens beneath need painting again.
    if (screen.picked() < 0)
        return Outcome::repaint(PaintAll);
    picked = true;
    return showHit(screen, list.at(screen.picked()));
}

Outcome listEveryHit()
{
    if (lastSearchString().length() == 0)
        return Outcome::fail("No previous search string");
    const HitSearch search{std::string(lastSearchString()), settings().caseSensitiveSearch != 0,
                           settings().regularExpressions != 0};
    std::vector<FileBuffer*> buffers;
    ListIterator<FileBuffer> it(session().buffers);
    for (FileBuffer* b = it.first(); b; b = it.next())
        buffers.push_back(b);
    if (buffers.empty())
        return Outcome::nothing();
    // A bad expression is checked once, against the first buffer, so the user gets one message
    // instead of a failed search in each file.
    if (search.regular) {
        const SearchPattern check = searchPatternFor(search.text.c_str(), search.caseSensitive, true, *buffers[0]);
        if (check.error())
            return Outcome::fail(sformat("Bad regular expression: %s", check.error()));
    }
    bool picked = false;
    // The kept list goes out by value and listHits moves it straight back into theEveryHit.
    if (theEveryHit.isOf(search, buffers))
        return listHits(std::move(theEveryHit), picked);
    return listHits(HitList(search, std::move(buffers)), picked);
}
