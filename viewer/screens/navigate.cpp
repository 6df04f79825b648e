// The keys that move through a buffer in the text view and in the hex view.
// The two views page and scroll alike; they differ in what they move (the
// top line or the top hex row), how many there are, and how a row is drawn.

#include "filebuffer.h"

#include "keys.h"
#include "keytable.h"
#include "search.h"
#include "settings.h"
#include "statusline.h"
#include "screenlock.h"

#include <algorithm>

namespace {

const char* const BeginningOfFile = "Begining of file";
const char* const EndOfFile = "End of file";
// Right stops where the line of MaxLineCells cells would end.
constexpr int RightLimit = MaxLineCells - 10;
constexpr int ScrollStep = 10;

int pageRows()
{
    return Console::height() - 2;
}

// One view's moving parts: its first shown item, the number of items, and
// how one item is drawn on a screen row.
struct View {
    std::int32_t& first;
    int items;
    void (FileBuffer::*drawItem)(int item, int row);
};

View textView(FileBuffer& buffer)
{
    return View{buffer.top, buffer.count, &FileBuffer::drawLine};
}

View hexView(FileBuffer& buffer)
{
    return View{buffer.hexTop, buffer.hexRowCount(), &FileBuffer::drawHexRow};
}

void moveTo(FileBuffer& buffer, View view, int first, const char* refusal)
{
    if (first == view.first) {
        StatusLine::showError(refusal);
        return;
    }
    view.first = first;
    buffer.drawTopLine(1);
    buffer.redraw();
}

// Page down stops at the last full page.
void pageDown(FileBuffer& buffer, View view)
{
    const int p = pageRows();
    int t = view.first + p;
    if (t + p + 1 >= view.items)
        t = std::max(view.items - p, 0);
    moveTo(buffer, view, t, EndOfFile);
}

void pageUp(FileBuffer& buffer, View view)
{
    moveTo(buffer, view, std::max(view.first - pageRows(), 0), BeginningOfFile);
}

void home(FileBuffer& buffer, View view)
{
    moveTo(buffer, view, 0, BeginningOfFile);
}

void end(FileBuffer& buffer, View view)
{
    moveTo(buffer, view, std::max(view.items - pageRows(), 0), EndOfFile);
}

// One row up or down: the rest of the page moves on the screen and only the
// row that comes into view is drawn. Down goes on until only the last item
// is left on the page.
void scrollRow(FileBuffer& buffer, View view, int step)
{
    const bool up = step < 0;
    if (up ? view.first < 1 : view.first >= view.items - 1) {
        StatusLine::showError(up ? BeginningOfFile : EndOfFile);
        return;
    }
    const int width = Console::width();
    const int height = Console::height();
    ScreenLockGuard lock;
    view.first += step;
    if (up)
        Console::copyCells(1, 2, width, height - 2, 1, 3);
    else
        Console::copyCells(1, 3, width, height - 1, 1, 2);
    buffer.drawTopLine(1);
    if (up)
        (buffer.*view.drawItem)(view.first, 2);
    else
        (buffer.*view.drawItem)(view.first + pageRows() - 1, height - 1);
}

void rowUp(FileBuffer& buffer, View view)
{
    scrollRow(buffer, view, -1);
}

void rowDown(FileBuffer& buffer, View view)
{
    scrollRow(buffer, view, 1);
}

void scrollTo(FileBuffer& buffer, int left)
{
    buffer.left = left;
    buffer.drawTopLine(1);
    buffer.redraw();
}

void scrollLeft(FileBuffer& buffer)
{
    if (buffer.left > 0)
        scrollTo(buffer, buffer.left - ScrollStep);
}

void scrollRight(FileBuffer& buffer)
{
    if (buffer.left < RightLimit - Console::width())
        scrollTo(buffer, buffer.left + ScrollStep);
}

void scrollHome(FileBuffer& buffer)
{
    if (buffer.left > 0)
        scrollTo(buffer, 0);
}

void nextTopLineFormat(FileBuffer& buffer)
{
    std::int32_t& format = settings().topLineFormat;
    format = format >= 2 || format < 0 ? 0 : format + 1;
    buffer.drawTopLine(0);
}

template <int N>
void bookmark(FileBuffer& buffer)
{
    toggleBookmark(buffer, N);
}

using Move = void (*)(FileBuffer&, View);
using Command = void (*)(FileBuffer&);

// The moves that both views share.
const KeyBinding<Move> moves[] = {
    {Key::Enter, pageDown}, {' ', pageDown}, {Key::PgDn, pageDown}, {Key::PgUp, pageUp},
    {Key::Home, home},      {Key::End, end}, {Key::Up, rowUp},      {Key::Down, rowDown},
};

// The text view's own keys: searching is not available in the hex view.
const KeyBinding<Command> textCommands[] = {
    {Key::Left, scrollLeft},     {Key::Right, scrollRight},     {Key::CtrlLeft, scrollHome},
    {Key::AltZ, nextTopLineFormat},
    {'G', goToLine},             {'g', goToLine},
    {'S', scanForward},          {'s', scanForward},            {'/', scanForward},
    {Key::AltS, scanBackward},
    {'F', findForward},          {'f', findForward},            {'\\', findForward},
    {Key::AltF, findBackward},
    {'A', searchAgain},          {'a', searchAgain},            {Key::CtrlL, searchAgain},
    {Key::Alt1, bookmark<1>},    {Key::Alt1 + 1, bookmark<2>},  {Key::Alt1 + 2, bookmark<3>},
    {Key::Alt1 + 3, bookmark<4>}, {Key::Alt1 + 4, bookmark<5>}, {Key::Alt1 + 5, bookmark<6>},
    {Key::Alt1 + 6, bookmark<7>}, {Key::Alt1 + 7, bookmark<8>}, {Key::Alt1 + 8, bookmark<9>},
    {Key::Alt0, bookmark<0>},
    {Key::AltG, goToBookmark},
};

} // namespace

void FileBuffer::handleTextKey(int key)
{
    if (Move move = findBinding(moves, key))
        move(*this, textView(*this));
    else if (Command command = findBinding(textCommands, key))
        command(*this);
    drawScrollMarks();
}

void FileBuffer::handleHexKey(int key)
{
    if (Move move = findBinding(moves, key))
        move(*this, hexView(*this));
    drawScrollMarks();
}

void FileBuffer::clearSelection()
{
    selected = -1;
    matchColumn = 0;
    matchLength = 0;
    redraw();
}
