// The pick list: keys change the list's state and say what to paint; paint
// draws it for the terminal's size of the moment.

#include "picklist.h"

#include "keys.h"
#include "keytable.h"
#include "settings.h"
#include "statusline.h"
#include "screenlock.h"

#include <algorithm>

namespace {

constexpr unsigned char Marker = 0x10; // a right-pointing triangle
constexpr const char* TopOfList = "Top of list";
constexpr const char* BottomOfList = "Bottom of list";

int normalAttribute()
{
    return colourAttribute(settings().foregndColor, settings().backgndColor);
}

int selectedAttribute()
{
    return colourAttribute(settings().selectedForegndColor, settings().selectedBackgndColor);
}

bool isQuitKey(int key)
{
    switch (key) {
    case Key::CtrlX: case 'Q': case 'X': case 'q': case 'x': case Key::AltA: case Key::AltX:
        return true;
    default:
        return false;
    }
}

} // namespace

std::vector<Cell> buildPickRow(const PickItem& item, bool isCurrent, int width)
{
    const auto attr = static_cast<std::uint8_t>(item.selected ? selectedAttribute() : normalAttribute());
    if (width <= 0)
        return {};
    // The entries name files: they show as names do. A text longer than the
    // row is cut at the screen's edge.
    std::vector<Cell> cells{Cell{cp437(isCurrent ? Marker : ' '), attr}};
    const std::vector<Cell> text = nameCells(item.text, item.text.length(), attr);
    cells.insert(cells.end(), text.begin(), text.end());
    fitCells(cells, width, attr);
    return cells;
}

PickList::PickList(int multiSelect) : multiSelect(multiSelect) {}

void PickList::add(const char* text)
{
    items.append(new PickItem{CString(text), 0});
    ++m_count;
}

PickItem* PickList::item(int i) const
{
    return i >= 0 && i < m_count ? items.at(i) : nullptr;
}

// Entries fill rows 2 through height-1, between the title row and the status row, so a 25-row
// screen gives a page of 23; a screen too short still gets 1.
int PickList::pageSize() const
{
    return std::max(Console::height() - 2, 1);
}

// In a single-select list the mark follows the cursor: handleKey clears it on the old current item
// before an action and sets it on the new one after. A multi-select list leaves marks to space().
void PickList::setMark(int on)
{
    if (!multiSelect)
        if (PickItem* it = item(current))
            it->selected = on;
}

// An index outside the list leaves current and top unchanged. Example: page 23, top 0, index 40 in
// 45 entries: 40 > 22, so top becomes 40 - 11 = 29; 29 + 23 > 45, so top is pulled back to 22.
void PickList::place(int index)
{
    if (index < 0 || index > last())
        return;
    current = index;
    const int p = pageSize();
    if (current > top + p - 1) {
        top = std::max(current - p / 2, 0);
        if (top + p > m_count)
            top = std::max(m_count - p, 0);
    }
    // A list run a second time may hold a top below the new entry.
    if (current < top)
        top = current;
}

// Refits top to the page size of the moment, as after a resize, and forgets what was shown, so
// that the next cursor paint falls back to drawing the whole page.
void PickList::layout()
{
    const int p = pageSize();
    if (current > top + p - 1)
        top = current - (p - 1);
    // A taller page shows the list's end without blank rows below it.
    if (top + p > m_count)
        top = std::max(m_count - p, 0);
    top = std::min(top, current);
    m_shownTop = m_shownCurrent = -1;
}

// Top moves only when the cursor leaves the page's first row; asking for just the cursor paint
// lets drawMoves scroll one row instead of redrawing.
Outcome PickList::up()
{
    if (current == 0)
        return Outcome::fail(TopOfList);
    --current;
    top = std::min(top, current);
    return Outcome::repaint(PaintCursor);
}

Outcome PickList::down()
{
    if (current == last())
        return Outcome::fail(BottomOfList);
    ++current;
    if (current - top > pageSize() - 1)
        ++top;
    return Outcome::repaint(PaintCursor);
}

// The first press moves the cursor to the page's first row; a second press, with the cursor
// already there, moves the page back by its size, stopping at 0.
Outcome PickList::pageUp()
{
    if (top == 0 && current == 0)
        return Outcome::fail(TopOfList);
    if (top < current) {
        current = top;
    } else {
        top = std::max(top - pageSize(), 0);
        current = top;
    }
    return Outcome::repaint(PaintBody);
}

// Example with a page of 23: top 0, current 22 gives top 22, current 44; with only 30 entries, top
// becomes 7 and current 29, the last.
Outcome PickList::pageDown()
{
    if (current == last())
        return Outcome::fail(BottomOfList);
    const int p = pageSize();
    // On the page's last row the page turns; elsewhere the cursor goes there.
    if (current == top + p - 1)
        top += p - 1;
    current = top + p - 1;
    if (m_count < top + p) {
        top = std::max(m_count - p, 0);
        current = last();
    }
    return Outcome::repaint(PaintBody);
}

Outcome PickList::home()
{
    if (current == 0)
        return Outcome::fail(TopOfList);
    current = top = 0;
    return Outcome::repaint(PaintBody);
}

// Top is set so that the last entry sits on the page's last row, or 0 when the list fits on one
// page.
Outcome PickList::end()
{
    if (current == last())
        return Outcome::fail(BottomOfList);
    current = last();
    top = std::max(m_count - pageSize(), 0);
    return Outcome::repaint(PaintBody);
}

Outcome PickList::space()
{
    if (!multiSelect)
        return Outcome::nothing();
    // item(current) is used without a null check: run returns before any key for an empty list, so
    // current names an entry.
    PickItem* it = item(current);
    it->selected = it->selected ? 0 : 1;
    // The mark shows even where the cursor cannot move on.
    Outcome moved = down();
    moved.paint |= PaintCursor;
    return moved;
}

// m_picked is what run reads once runScreen returns; pick and cancel both end the screen loop.
Outcome PickList::pick()
{
    m_picked = current;
    return Outcome::finish();
}

Outcome PickList::cancel()
{
    m_picked = -1;
    return Outcome::finish();
}

Outcome PickList::handleKey(int key)
{
    static const KeyBinding<Action> keys[] = {
        {Key::Enter, &PickList::pick},     {Key::Esc, &PickList::cancel},  {' ', &PickList::space},
        {Key::Up, &PickList::up},          {Key::Down, &PickList::down},   {Key::PgUp, &PickList::pageUp},
        {Key::PgDn, &PickList::pageDown},  {Key::Home, &PickList::home},   {Key::End, &PickList::end},
    };
    if (isQuitKey(key))
        return Outcome::quit(key);
    const Action action = findBinding(keys, key);
    if (!action)
        return Outcome::nothing();
    // The mark is cleared and set again around every bound action, including one that fails, so
    // the marked entry and the cursor stay together.
    setMark(0);
    const Outcome outcome = (this->*action)();
    setMark(1);
    return outcome;
}

void PickList::drawItem(int i, int row) const
{
    const PickItem* it = item(i);
    if (!it)
        return;
    // The row is built for the full screen width, so it overwrites whatever the row held before.
    const std::vector<Cell> cells = buildPickRow(*it, i == current, Console::width());
    ScreenLockGuard lock;
    Console::moveTo(1, row);
    Console::writeCells(1, row, static_cast<int>(cells.size()), row, cells.data());
    // The colour is put back to normal so that later plain writes do not take the title's or the
    // selection's colours.
    Console::setColour(settings().foregndColor, settings().backgndColor);
}

void PickList::drawPage() const
{
    const int height = Console::height();
    int row = 2;
    for (int i = top; row <= height - 1 && i < m_count; ++i, ++row)
        drawItem(i, row);
    // Rows below the last entry, up to height-1, are blanked so nothing of an earlier, longer page
    // stays.
    const std::vector<Cell> blank(static_cast<std::size_t>(Console::width()),
                                  Cell{U' ', static_cast<std::uint8_t>(normalAttribute())});
    ScreenLockGuard lock;
    for (; row <= height - 1; ++row)
        Console::writeCells(1, row, Console::width(), row, blank.data());
}

void PickList::drawTitle() const
{
    const int width = Console::width();
    ScreenLockGuard lock;
    Console::setColour(settings().statusForegndColor, settings().statusBackgndColor);
    Console::moveTo(1, 1);
    Console::write("%*s", width, "");
    Console::moveTo(1, 1);
    // The title is centred: on 80 columns a 13-character title gets 33 spaces before it.
    Console::write("%*s%s", std::max((width - m_title.length()) / 2, 0), "", static_cast<const char*>(m_title));
    Console::setColour(settings().foregndColor, settings().backgndColor);
}

// The cursor moved: the row it left and the row it came to. A page that
// moved by one row is scrolled rather than drawn again; one that moved
// further is drawn whole.
void PickList::drawMoves()
{
    const int height = Console::height();
    const int width = Console::width();
    const int shift = top - m_shownTop;
    if (shift < -1 || shift > 1 || m_shownCurrent < 0) {
        drawPage();
        return;
    }
    if (shift == -1) {
        Console::copyCells(1, 2, width, height - 2, 1, 3);
        drawItem(top, 2);
    } else if (shift == 1) {
        Console::copyCells(1, 3, width, height - 1, 1, 2);
        drawItem(top + pageSize() - 1, height - 1);
    }
    // The row the cursor left is drawn again, to clear its marker and mark, only if it is still on
    // the page.
    if (m_shownCurrent >= top && m_shownCurrent < top + pageSize())
        drawItem(m_shownCurrent, m_shownCurrent - top + 2);
    drawItem(current, current - top + 2);
}

void PickList::paint(unsigned what)
{
    if (what & PaintTitle)
        drawTitle();
    if (what & PaintBody)
        drawPage();
    else if (what & PaintCursor)
        drawMoves();
    // What was shown is remembered here so that the next cursor paint can tell how far top moved.
    m_shownTop = top;
    m_shownCurrent = current;
}

int PickList::run(CString title, int& index, int* selectedCount)
{
    // An empty list returns -1 at once and paints nothing.
    if (m_count == 0)
        return -1;
    m_title = title;
    m_picked = -1;
    place(index);
    setMark(1);
    paint(PaintAll);
    runScreen(*this);
    if (m_picked < 0)
        return -1;
    // The count of marked entries is filled only for a multi-select list and only after a pick,
    // not after Esc.
    if (multiSelect && selectedCount) {
        *selectedCount = 0;
        for (int i = 0; i < m_count; ++i)
            *selectedCount += item(i)->selected ? 1 : 0;
    }
    // The picked index goes back through index, so a later run with the same variable opens on it.
    index = current;
    return current;
}
