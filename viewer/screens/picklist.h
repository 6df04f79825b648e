#pragma once

#include "console.h"
#include "linkedlist.h"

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
// reports the ends of the list.
class PickList {
public:
    // What a key did: the list's state has changed, this tells what to paint.
    struct Step {
        enum Paint { Nothing, OldRow, ScrollDown, ScrollUp, Page };
        Paint paint = Nothing;
        int old = 0;                 // the entry that was current
        int oldRow = 0;              // and where it stood
        const char* error = nullptr; // shown on the status line
        bool picked = false;         // Enter
        bool cancelled = false;      // Esc
        bool quit = false;           // a quit key: the program ends
    };

    explicit PickList(int multiSelect);

    void add(const char* text);
    PickItem* item(int i) const;
    int count() const { return m_count; }
    int currentIndex() const { return current; }

    // Shows the list and reads keys until Enter (returns the picked index and
    // stores it into index) or Esc (returns -1, index unchanged). The list must
    // not be empty. In multi-select mode selectedCount, when given, receives
    // the number of marked entries.
    int run(CString title, int& index, int* selectedCount = nullptr);

    // Opens the page on index when it lies within the list.
    void place(int index);
    // Acts on one key without drawing.
    Step act(int key);

    void drawItem(int i, int row) const;
    void drawPage() const;

    const std::int32_t multiSelect;
    std::int32_t top = 0;
    std::int32_t current = 0;
    LinkedList<PickItem> items;

private:
    int pageSize() const;
    int last() const { return m_count - 1; }
    void setMark(int on);
    void paint(const Step& step) const;
    void drawTitle(const CString& title) const;

    Step up();
    Step down();
    Step pageUp();
    Step pageDown();
    Step home();
    Step end();
    Step space();

    // The list is walked from its head for each item; a count kept here
    // spares the walk for the size.
    int m_count = 0;
};

// The cells of one entry row: the marker (a right triangle for the current
// entry), then the text left-aligned, width cells in all.
std::vector<Cell> buildPickRow(const PickItem& item, bool isCurrent, int width);
