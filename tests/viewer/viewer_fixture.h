#pragma once

#include "buffer_fixture.h"
#include "painter.h"
#include "globalcommands.h"
#include "pickbuf.h"
#include "session.h"

// The viewer's buffer list over files of a temporary folder, with the file
// manager replaced by a recorder of its calls.
class ViewerFixture : public BufferFixture {
protected:
    void SetUp() override
    {
        BufferFixture::SetUp();
        fileManagerCalls().clear();
        setFileManagerEntry([](int home) { fileManagerCalls().push_back(home); });
    }

    // An empty buffer list, for the next case of a test.
    static void resetViewer()
    {
        session().clear();
        session().home = false;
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
        FileBuffer* b = session().buffers.append(new FileBuffer(info));
        b->text.style = style;
        return *b;
    }

    // The first buffer shown, as the start-up shows it.
    void start(int index = 0)
    {
        ViewScreen view;
        apply(view, ::loaded(session().show(index, loadContext()), PaintAll));
    }

    static int current() { return session().current; }
    static int count() { return session().buffers.count(); }
    static FileBuffer& at(int i) { return *session().buffers.at(i); }

    void press(std::initializer_list<int> keys)
    {
        for (int key : keys)
            handleGlobalKey(key);
    }

    // Waits until the buffer on view has all its lines, then gives the view
    // the loader's news as the key loop does: what a key drew before the
    // lines arrived is drawn again.
    void settle()
    {
        if (session().buffers.count() == 0)
            return;
        at(current()).waitForAllLines(loadContext());
        ViewScreen view;
        apply(view, view.wake());
    }

    bool statusHas(const std::string& text) const { return status().find(text) != std::string::npos; }
};
