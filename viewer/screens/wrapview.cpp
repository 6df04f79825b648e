// Moving through wrapped rows. Each move finds the page's new first row from
// the rows near it, laying out only the lines it passes.

#include "wrapview.h"

#include "keys.h"
#include "keytable.h"

#include <algorithm>

namespace {

const char* const BeginningOfFile = "Begining of file";
const char* const EndOfFile = "End of file";
constexpr unsigned PaintPage = PaintTitle | PaintBody;

// A file whose lines are still being found (not a stream, and no filter
// over it) waits for lines enough to page over: rows are at least lines.
bool growing(const FileBuffer& buffer)
{
    return buffer.loading() && !buffer.seen.atEnd && !buffer.filter;
}

void waitForLines(FileBuffer& buffer, std::int64_t n)
{
    if (growing(buffer) && buffer.count < n)
        buffer.waitForLines(n);
}

Outcome moveTo(FileBuffer& buffer, const RowPlace& from, const RowPlace& to, const char* refusal)
{
    if (buffer.shownCount() == 0 || to == from)
        return Outcome::fail(refusal);
    buffer.setTop(buffer.shownLine(to.at), to.row);
    return Outcome::repaint(PaintPage);
}

// Page down stops at the last full page.
Outcome pageDown(FileBuffer& buffer)
{
    const int p = pageRows();
    waitForLines(buffer, buffer.top + 2 * p + 2);
    RowWalker walker(buffer);
    const RowPlace from = walker.top();
    RowPlace to = from;
    walker.forward(to, p);
    if (RowPlace after = to; walker.forward(after, p + 1) < p + 1) {
        to = walker.last();
        walker.backward(to, p - 1);
    }
    return moveTo(buffer, from, to, EndOfFile);
}

// The page n rows back; at the first row refused, or quietly nothing.
Outcome rowsBack(FileBuffer& buffer, int n, bool quiet = false)
{
    RowWalker walker(buffer);
    const RowPlace from = walker.top();
    RowPlace to = from;
    walker.backward(to, n);
    return quiet && to == from ? Outcome::nothing() : moveTo(buffer, from, to, BeginningOfFile);
}

Outcome pageUp(FileBuffer& buffer)
{
    return rowsBack(buffer, pageRows());
}

Outcome home(FileBuffer& buffer)
{
    RowWalker walker(buffer);
    return moveTo(buffer, walker.top(), RowPlace{}, BeginningOfFile);
}

Outcome end(FileBuffer& buffer)
{
    if (growing(buffer) && !buffer.waitForAllLines())
        return Outcome::fail("Stopped", PaintTitle);
    RowWalker walker(buffer);
    RowPlace to = walker.last();
    walker.backward(to, pageRows() - 1);
    return moveTo(buffer, walker.top(), to, EndOfFile);
}

Outcome rowUp(FileBuffer& buffer)
{
    return rowsBack(buffer, 1);
}

// Down goes on until only the last row is left on the page.
Outcome rowDown(FileBuffer& buffer)
{
    waitForLines(buffer, buffer.top + 2);
    RowWalker walker(buffer);
    const RowPlace from = walker.top();
    RowPlace to = from;
    walker.forward(to, 1);
    return moveTo(buffer, from, to, EndOfFile);
}

// n rows on, within the last full page (as the last row may have been
// passed by Down, never back from where the page is).
RowPlace rowsOn(RowWalker& walker, const RowPlace& from, int n)
{
    RowPlace to = from;
    walker.forward(to, n);
    RowPlace lastTop = walker.last();
    walker.backward(lastTop, pageRows() - 1);
    if (RowWalker::before(lastTop, to))
        to = RowWalker::before(lastTop, from) ? from : lastTop;
    return to;
}

int halfPage()
{
    return std::max(pageRows() / 2, 1);
}

Outcome halfPageDown(FileBuffer& buffer)
{
    waitForLines(buffer, buffer.top + halfPage() + pageRows() + 1);
    RowWalker walker(buffer);
    const RowPlace from = walker.top();
    return moveTo(buffer, from, rowsOn(walker, from, halfPage()), EndOfFile);
}

Outcome halfPageUp(FileBuffer& buffer)
{
    return rowsBack(buffer, halfPage());
}

// The wheel: three rows a notch, and nothing said at either end.
constexpr int WheelRows = 3;

Outcome wheelDown(FileBuffer& buffer)
{
    waitForLines(buffer, buffer.top + WheelRows + pageRows());
    RowWalker walker(buffer);
    const RowPlace from = walker.top();
    const RowPlace to = rowsOn(walker, from, WheelRows);
    return to == from ? Outcome::nothing() : moveTo(buffer, from, to, EndOfFile);
}

Outcome wheelUp(FileBuffer& buffer)
{
    return rowsBack(buffer, WheelRows, true);
}

Outcome noSideways(FileBuffer&)
{
    return Outcome::nothing();
}

using Move = Outcome (*)(FileBuffer&);

const KeyBinding<Move> wrappedMoves[] = {
    {Key::Enter, pageDown}, {' ', pageDown},       {Key::PgDn, pageDown},      {Key::PgUp, pageUp},
    {Key::Home, home},      {Key::End, end},       {Key::Up, rowUp},           {Key::Down, rowDown},
    {Key::Left, noSideways}, {Key::Right, noSideways}, {Key::CtrlLeft, noSideways},
    {Key::ShiftLeft, noSideways}, {Key::ShiftRight, noSideways},
    {'d', halfPageDown},    {Key::CtrlD, halfPageDown}, {'u', halfPageUp},     {Key::CtrlU, halfPageUp},
    {Key::WheelDown, wheelDown}, {Key::WheelUp, wheelUp},
};

} // namespace

std::optional<Outcome> wrappedMove(FileBuffer& buffer, int key)
{
    if (Move move = findBinding(wrappedMoves, key))
        return move(buffer);
    return std::nullopt;
}
