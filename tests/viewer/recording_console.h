#pragma once

#include "keys.h"
#include "memconsole.h"
#include "statusline.h"

#include <string>
#include <vector>

// A memory screen that notes what the screen, its status line, the cursor and
// the message countdown were each time a key was awaited: prompts, and what
// they change while open, are seen while they wait.
// It can change its size when it hands out Key::Resize, as a terminal does.
class RecordingConsole : public MemoryConsole {
public:
    using MemoryConsole::MemoryConsole;

    struct Sight {
        std::string statusRow;
        int cursorColumn;
        int ticks;
        std::vector<std::string> rows; // the whole screen, row 1 first
        std::vector<std::vector<int>> attrs; // each cell's attribute, the same way
    };

    int readKey() override
    {
        std::vector<std::string> rows;
        std::vector<std::vector<int>> attrs(static_cast<std::size_t>(height()));
        for (int row = 1; row <= height(); ++row) {
            rows.push_back(rowText(row));
            for (int column = 1; column <= width(); ++column)
                attrs[static_cast<std::size_t>(row - 1)].push_back(attrAt(column, row));
        }
        sights.push_back(
            {rowText(height()), cursorColumn(), StatusLine::messageTicks(), std::move(rows), std::move(attrs)});
        const int key = MemoryConsole::readKey();
        if (key == Key::Resize && m_newWidth > 0)
            resize(m_newWidth, m_newHeight);
        return key;
    }

    // The size the next Key::Resize brings.
    void resizeOnKey(int width, int height)
    {
        m_newWidth = width;
        m_newHeight = height;
    }

    std::vector<Sight> sights;

private:
    int m_newWidth = 0;
    int m_newHeight = 0;
};
