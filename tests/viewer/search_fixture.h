#pragma once

#include "painter.h"
#include "buffer_fixture.h"
#include "inputline.h"
#include "recording_console.h"
#include "search.h"

#include <string>
#include <vector>

// Buffers on a screen that records what each prompt showed, with no last
// search, no histories and the input line inserting, as at start.
class SearchFixture : public BufferFixture {
protected:
    void SetUp() override
    {
        BufferFixture::SetUp();
        auto screen = std::make_unique<RecordingConsole>();
        m_recorder = screen.get();
        m_screen = screen.get();
        Console::attach(std::move(screen));
    }

    // A file of the lines, loaded and drawn.
    FileBuffer& file(const std::vector<std::string>& lines)
    {
        std::string bytes;
        for (const std::string& line : lines)
            bytes += line + "\n";
        FileBuffer& b = loaded("f.txt", bytes);
        paintTopLine(b, 0);
        paintPage(b);
        return b;
    }

    RecordingConsole* m_recorder = nullptr;
};
