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

int pageRows()
{
    return std::max(Console::height() - 2, 1);
}

// A file whose lines are still being found (not a stream, and no filter
// over it) waits for lines enough to page over: rows are at least lines.
bool growing(const FileBuffer& buffer)
{
    return buffer.loading() && !buffer.loader->streaming() && !buffer.filter;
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

Outcome pageUp(FileBuffer& buffer)
{
    RowWalker walker(buffer);
    const RowPlace from = walker.top();
    RowPlace to = from;
    walker.backward(to, pageRows());
    return moveTo(buffer, from, to, BeginningOfFile);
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
    RowWalker walker(buffer);
    const RowPlace from = walker.top();
    RowPlace to = from;
    walker.backward(to, 1);
    return moveTo(buffer, from, to, BeginningOfFile);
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

Outcome noSideways(FileBuffer&)
{
    return Outcome::nothing();
}

using Move = Outcome (*)(FileBuffer&);

const KeyBinding<Move> wrappedMoves[] = {
    {Key::Enter, pageDown}, {' ', pageDown},       {Key::PgDn, pageDown},      {Key::PgUp, pageUp},
    {Key::Home, home},      {Key::End, end},       {Key::Up, rowUp},           {Key::Down, rowDown},
    {Key::Left, noSideways}, {Key::Right, noSideways}, {Key::CtrlLeft, noSideways},
};

} // namespace

std::optional<Outcome> wrappedMove(FileBuffer& buffer, int key)
{
    if (Move move = findBinding(wrappedMoves, key))
        return move(buffer);
    return std::nullopt;
}
