#pragma once

#include "console.h"
#include "linkedlist.h"
#include "screen.h"

#include <pellix/cstring.h>

#include <cstdint>
#include <vector>

// One entry of a pick list: its text and whether it is marked.
struct PickItem {
    CString text;
    std::int32_t selected = 0;
};

// A full-screen list to pick one entry from (single-pick mode, where the
// current entry is always shown marked) or to mark several with Space. The
// title stands on row 1, the entries on rows 2 to H - 1, and the status line
// reports the ends of the list. Keys change the list's state; paint draws it
// for the terminal's size of the moment.
class PickList : public Screen {
public:
    explicit PickList(int multiSelect);

    void add(const char* text);
    PickItem* item(int i) const;
    int count() const { return m_count; }
    int currentIndex() const { return current; }

    // Shows the list and reads keys until Enter (returns the picked index and
    // stores it into index) or Esc (returns -1, index unchanged); an empty
    // list returns -1 at once. In multi-select mode selectedCount, when
    // given, receives the number of marked entries. A quit key throws
    // LeaveRequest. The screen below is left for its owner to paint again.
    int run(CString title, int& index, int* selectedCount = nullptr);

    // Opens the page on index when it lies within the list.
    void place(int index);

    // Enter and Esc finish the list; a quit key is a quit outcome.
    Outcome handleKey(int key) override;
    // The page follows the height, and the current entry stays on it.
    void layout() override;
    // PaintTitle: row 1; PaintBody: the page; PaintCursor: the rows of the
    // entries that were and are current, the page scrolled by one row when
    // the cursor went past its edge.
    void paint(unsigned what) override;

    void drawItem(int i, int row) const;
    void drawPage() const;
    // The entries a page holds: H - 2.
    int pageSize() const;

    const std::int32_t multiSelect;
    std::int32_t top = 0;
    std::int32_t current = 0;
    LinkedList<PickItem> items;

private:
    using Action = Outcome (PickList::*)();

    int last() const { return m_count - 1; }
    void setMark(int on);
    void drawTitle() const;
    void drawMoves();

    Outcome up();
    Outcome down();
    Outcome pageUp();
    Outcome pageDown();
    Outcome home();
    Outcome end();
    Outcome space();
    Outcome pick();
    Outcome cancel();

    // The list is walked from its head for each item; a count kept here
    // spares the walk for the size.
    int m_count = 0;
    CString m_title;
    int m_picked = -1;
    // What the screen shows: the page's first entry and the current one
    // as they were painted last (-1: nothing painted yet).
    int m_shownTop = -1;
    int m_shownCurrent = -1;
};

// The cells of one entry row: the marker (a right triangle for the current
// entry), then the text left-aligned, width cells in all.
std::vector<Cell> buildPickRow(const PickItem& item, bool isCurrent, int width);
