#pragma once

#include "buffer_fixture.h"
#include "globalcommands.h"
#include "pickbuf.h"

// The viewer's buffer list over files of a temporary folder, with the file
// manager replaced by a recorder of its calls.
class ViewerFixture : public BufferFixture {
protected:
    void SetUp() override
    {
        BufferFixture::SetUp();
        resetViewer();
        fileManagerCalls().clear();
        setFileManagerEntry([](LinkedList<FileBuffer>&, int&, int home) { fileManagerCalls().push_back(home); });
        lastPicked() = 0;
    }

    void TearDown() override
    {
        resetViewer();
        setFileManagerEntry(nullptr);
        BufferFixture::TearDown();
    }

    static void resetViewer()
    {
        ViewerState& v = viewer();
        v.buffers.clear();
        v.current = -1;
        v.quit = false;
        v.home = false;
    }

    static std::vector<int>& fileManagerCalls()
    {
        static std::vector<int> calls;
        return calls;
    }

    FileBuffer& add(const std::string& name, const std::string& bytes, Style* style = nullptr)
    {
        write(name, bytes);
        auto* info = new FileInfo;
        info->name = name.c_str();
        info->dirName = m_dir.c_str();
        info->fullName = path(name).c_str();
        FileBuffer* b = viewer().buffers.append(new FileBuffer(info));
        b->style = style;
        return *b;
    }

    // The first buffer shown, as the start-up shows it.
    void start(int index = 0)
    {
        viewer().current = index;
        FileBuffer* b = viewer().buffers.at(index);
        b->load();
        b->drawTopLine(0);
        b->redraw();
    }

    static int current() { return viewer().current; }
    static int count() { return viewer().buffers.count(); }
    static FileBuffer& at(int i) { return *viewer().buffers.at(i); }

    void press(std::initializer_list<int> keys)
    {
        for (int key : keys)
            handleGlobalKey(key);
    }

    bool statusHas(const std::string& text) const { return status().find(text) != std::string::npos; }
};
