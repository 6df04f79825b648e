#pragma once

#include "keys.h"
#include "memconsole.h"
#include "statusline.h"

#include <string>
#include <vector>

// A memory screen that notes what the status line, the cursor and the message
// countdown were each time a key was awaited: prompts are seen while they wait.
// It can change its size when it hands out Key::Resize, as a terminal does.
class RecordingConsole : public MemoryConsole {
public:
    using MemoryConsole::MemoryConsole;

    struct Sight {
        std::string statusRow;
        int cursorColumn;
        int ticks;
    };

    int readKey() override
    {
        sights.push_back({rowText(height()), cursorColumn(), StatusLine::messageTicks()});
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
