#pragma once

#include "memconsole.h"
#include "statusline.h"

#include <string>
#include <vector>

// A memory screen that notes what the status line, the cursor and the message
// countdown were each time a key was awaited: prompts are seen while they wait.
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
        return MemoryConsole::readKey();
    }

    std::vector<Sight> sights;
};
