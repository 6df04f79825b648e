#pragma once

#include "console.h"
#include "painter.h"
#include "filebuffer.h"
#include "memconsole.h"
#include "program.h"
#include "runstate.h"
#include "settings.h"
#include "statusline.h"
#include "leaving.h"
#include "style.h"
#include "view.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

// The run as at start (fresh settings, no styles), a memory screen, and a
// temporary folder for the files the buffers read; everything is put back
// afterwards.
class BufferFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetRun();
        attachScreen(80, 25);
        char pattern[] = "/tmp/vdr-buffer-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }

    void TearDown() override
    {
        m_buffers.clear();
        resetRun();
        std::system(("rm -rf '" + m_dir + "'").c_str());
    }

    void attachScreen(int width, int height)
    {
        auto screen = std::make_unique<MemoryConsole>(width, height);
        m_screen = screen.get();
        Console::attach(std::move(screen));
    }

    std::string path(const std::string& name) const { return m_dir + "/" + name; }

    std::string write(const std::string& name, const std::string& bytes) const
    {
        std::ofstream(path(name), std::ios::binary | std::ios::trunc) << bytes;
        return path(name);
    }

    // A buffer for a file of the folder, as the start-up makes one; its size,
    // date and time come from the listing when it loads.
    FileBuffer& buffer(const std::string& name)
    {
        auto* info = new FileInfo;
        info->name = name.c_str();
        info->dirName = m_dir.c_str();
        info->fullName = path(name).c_str();
        m_buffers.push_back(std::make_unique<FileBuffer>(info));
        return *m_buffers.back();
    }

    // A buffer of a file written with bytes, loaded and its lines all found.
    FileBuffer& loaded(const std::string& name, const std::string& bytes)
    {
        write(name, bytes);
        FileBuffer& b = buffer(name);
        b.load(loadContext());
        b.waitForAllLines(loadContext());
        return b;
    }

    // A buffer for standard input from a pipe that a writer fills with the
    // pieces in turn and closes; loaded whole. The caller puts
    // standardInputDescriptor() back.
    FileBuffer& fromPipe(const std::vector<std::string>& pieces)
    {
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        std::thread writer([fds, pieces] {
            for (const std::string& piece : pieces)
                for (std::size_t done = 0; done < piece.size();) {
                    const ssize_t n = ::write(fds[1], piece.data() + done, piece.size() - done);
                    if (n <= 0)
                        break;
                    done += static_cast<std::size_t>(n);
                }
            ::close(fds[1]);
        });
        standardInputDescriptor() = fds[0];
        FileBuffer& b = stdinBuffer();
        b.load(loadContext());
        writer.join();
        b.waitForAllLines(loadContext());
        return b;
    }

    // A buffer for standard input, read from standardInputDescriptor().
    FileBuffer& stdinBuffer()
    {
        auto* info = new FileInfo;
        info->name = "<stdin>";
        info->piped = 1;
        m_buffers.push_back(std::make_unique<FileBuffer>(info));
        return *m_buffers.back();
    }

    // A buffer over the given bytes, indexed without touching the disk.
    FileBuffer& indexed(const std::string& bytes)
    {
        auto* info = new FileInfo;
        info->name = "<stdin>";
        info->piped = 1;
        info->size = static_cast<std::int64_t>(bytes.size());
        m_buffers.push_back(std::make_unique<FileBuffer>(info));
        FileBuffer& b = *m_buffers.back();
        b.loadBytes(bytes.data(), bytes.size(), loadContext());
        return b;
    }

    static std::vector<std::string> lineTexts(const FileBuffer& b)
    {
        std::vector<std::string> texts;
        for (std::int64_t i = 0; i < b.text.count; ++i)
            texts.push_back(lineString(b, i));
        return texts;
    }

    // The buffer's view handles key as the key loop would.
    static void viewKey(FileBuffer& b, int key)
    {
        BufferScreen view(b);
        apply(view, view.handleKey(key));
    }

    std::string row(int r) const { return m_screen->rowText(r); }
    std::string status() const { return m_screen->rowText(m_screen->height()); }
    std::string text(int r, int first, int last) const { return m_screen->text(r, first, last); }

    MemoryConsole* m_screen = nullptr;
    std::string m_dir;
    std::vector<std::unique_ptr<FileBuffer>> m_buffers;
};

// The file's bytes as they would stand in a row of the screen.
inline std::string glyphText(const std::string& bytes)
{
    std::string s;
    for (unsigned char c : bytes)
        s += utf8(cp437(c));
    return s;
}

inline std::string cellText(const std::vector<Cell>& cells)
{
    std::string s;
    for (const Cell& c : cells)
        s += utf8(c.ch);
    return s;
}
