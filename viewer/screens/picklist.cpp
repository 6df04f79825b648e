// The pick list: keys change the list's state and say what to paint; run
// paints it.

#include "picklist.h"

#include "keys.h"
#include "settings.h"
#include "statusline.h"
#include "leaving.h"
#include "screenlock.h"

#include <algorithm>
#include <cstdlib>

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
    std::vector<Cell> cells(static_cast<std::size_t>(std::max(width, 0)), Cell{U' ', attr});
    if (cells.empty())
        return cells;
    cells[0].ch = cp437(isCurrent ? Marker : ' ');
    // A text longer than the row is cut at the screen's edge.
    const int n = std::min(item.text.length(), width - 1);
    const char* text = item.text;
    for (int i = 0; i < n; ++i)
        cells[static_cast<std::size_t>(i + 1)].ch = cp437(static_cast<unsigned char>(text[i]));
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

int PickList::pageSize() const
{
    return Console::height() - 2;
}

void PickList::setMark(int on)
{
    if (!multiSelect)
        if (PickItem* it = item(current))
            it->selected = on;
}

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

PickList::Step PickList::up()
{
    Step step;
    if (current == 0) {
        step.error = TopOfList;
        return step;
    }
    step.old = current;
    step.oldRow = current - top + 2;
    --current;
    step.paint = Step::OldRow;
    if (current < top) {
        top = current;
        step.paint = Step::ScrollDown;
    }
    return step;
}

PickList::Step PickList::down()
{
    Step step;
    if (current == last()) {
        step.error = BottomOfList;
        return step;
    }
    step.old = current;
    step.oldRow = current - top + 2;
    ++current;
    step.paint = Step::OldRow;
    if (current - top > pageSize() - 1) {
        ++top;
        step.paint = Step::ScrollUp;
    }
    return step;
}

PickList::Step PickList::pageUp()
{
    Step step;
    if (top == 0 && current == 0) {
        step.error = TopOfList;
        return step;
    }
    if (top < current) {
        current = top;
    } else {
        top = std::max(top - pageSize(), 0);
        current = top;
    }
    step.paint = Step::Page;
    return step;
}

PickList::Step PickList::pageDown()
{
    Step step;
    if (current == last()) {
        step.error = BottomOfList;
        return step;
    }
    const int p = pageSize();
    // On the page's last row the page turns; elsewhere the cursor goes there.
    if (current == top + p - 1)
        top += p - 1;
    current = top + p - 1;
    if (m_count < top + p) {
        top = std::max(m_count - p, 0);
        current = last();
    }
    step.paint = Step::Page;
    return step;
}

PickList::Step PickList::home()
{
    Step step;
    if (current == 0) {
        step.error = TopOfList;
        return step;
    }
    current = top = 0;
    step.paint = Step::Page;
    return step;
}

PickList::Step PickList::end()
{
    Step step;
    if (current == last()) {
        step.error = BottomOfList;
        return step;
    }
    current = last();
    top = std::max(m_count - pageSize(), 0);
    step.paint = Step::Page;
    return step;
}

PickList::Step PickList::space()
{
    if (!multiSelect)
        return Step{};
    PickItem* it = item(current);
    it->selected = it->selected ? 0 : 1;
    return down();
}

PickList::Step PickList::act(int key)
{
    Step step;
    switch (key) {
    case Key::Enter: step.picked = true; return step;
    case Key::Esc: step.cancelled = true; return step;
    case ' ': return space();
    case Key::Up: return up();
    case Key::Down: return down();
    case Key::PgUp: return pageUp();
    case Key::PgDn: return pageDown();
    case Key::Home: return home();
    case Key::End: return end();
    default:
        step.quit = isQuitKey(key);
        return step;
    }
}

void PickList::drawItem(int i, int row) const
{
    const PickItem* it = item(i);
    if (!it)
        return;
    const std::vector<Cell> cells = buildPickRow(*it, i == current, Console::width());
    ScreenLockGuard lock;
    Console::moveTo(1, row);
    Console::writeCells(1, row, static_cast<int>(cells.size()), row, cells.data());
    Console::setColour(settings().foregndColor, settings().backgndColor);
}

void PickList::drawPage() const
{
    const int height = Console::height();
    int row = 2;
    for (int i = top; row <= height - 1 && i < m_count; ++i, ++row)
        drawItem(i, row);
    const std::vector<Cell> blank(static_cast<std::size_t>(Console::width()),
                                  Cell{U' ', static_cast<std::uint8_t>(normalAttribute())});
    ScreenLockGuard lock;
    for (; row <= height - 1; ++row)
        Console::writeCells(1, row, Console::width(), row, blank.data());
}

void PickList::drawTitle(const CString& title) const
{
    const int width = Console::width();
    ScreenLockGuard lock;
    Console::setColour(settings().statusForegndColor, settings().statusBackgndColor);
    Console::moveTo(1, 1);
    Console::write("%*s", width, "");
    Console::moveTo(1, 1);
    Console::write("%*s%s", std::max((width - title.length()) / 2, 0), "", static_cast<const char*>(title));
    Console::setColour(settings().foregndColor, settings().backgndColor);
}

void PickList::paint(const Step& step) const
{
    const int height = Console::height();
    const int width = Console::width();
    switch (step.paint) {
    case Step::Nothing:
        break;
    case Step::OldRow:
        drawItem(step.old, step.oldRow);
        break;
    case Step::ScrollDown:
        drawItem(step.old, step.oldRow);
        Console::copyCells(1, 2, width, height - 2, 1, 3);
        drawItem(top, 2);
        break;
    case Step::ScrollUp:
        drawItem(step.old, step.oldRow);
        Console::copyCells(1, 3, width, height - 1, 1, 2);
        drawItem(top + pageSize() - 1, height - 1);
        break;
    case Step::Page:
        drawPage();
        break;
    }
}

int PickList::run(CString title, int& index, int* selectedCount)
{
    place(index);
    drawTitle(title);
    setMark(1);
    drawPage();
    for (;;) {
        drawItem(current, current - top + 2);
        const int key = Console::readKey();
        setMark(0);
        const Step step = act(key);
        if (step.cancelled)
            return -1;
        if (step.quit) {
            leaveProgram(key);
            std::exit(0);
        }
        if (step.error)
            StatusLine::showError(step.error);
        paint(step);
        setMark(1);
        if (step.picked)
            break;
    }
    if (multiSelect && selectedCount) {
        *selectedCount = 0;
        for (int i = 0; i < m_count; ++i)
            *selectedCount += item(i)->selected ? 1 : 0;
    }
    index = current;
    return current;
}
