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
    };

    int readKey() override
    {
        std::vector<std::string> rows;
        for (int row = 1; row <= height(); ++row)
            rows.push_back(rowText(row));
        sights.push_back({rowText(height()), cursorColumn(), StatusLine::messageTicks(), std::move(rows)});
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
