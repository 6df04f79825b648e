#include "buffer_fixture.h"
#include "painter.h"

#include "keys.h"
#include "pickbuf.h"
#include "screen.h"
#include "session.h"

#include <memory>
#include <sys/stat.h>
#include <vector>

namespace {

// Buffers of files in a temporary folder, in the session's list.
class BufferPicker : public BufferFixture {
protected:
    FileBuffer& add(const std::string& name, const std::string& bytes)
    {
        write(name, bytes);
        auto* info = new FileInfo;
        info->name = name.c_str();
        info->dirName = m_dir.c_str();
        info->fullName = path(name).c_str();
        return *session().buffers.append(new FileBuffer(info));
    }
    static FileBuffer& at(int i) { return *session().buffers.at(i); }

    // Three files, the first one shown.
    void addThree()
    {
        add("a.txt", "first\n");
        add("b.txt", "second\n");
        add("c.txt", "third\n");
        session().show(0, loadContext());
    }
};

// Only the label is checked: it follows date, time and size.
std::string labelOf(const CString& entry)
{
    const std::string text(entry);
    EXPECT_GE(text.size(), 30u);
    return text.substr(30);
}

FileBuffer& named(const std::string& fullName, std::vector<std::unique_ptr<FileBuffer>>& keep)
{
    auto* info = new FileInfo;
    const std::size_t slash = fullName.rfind('/');
    info->dirName = fullName.substr(0, slash).c_str();
    info->name = fullName.substr(slash + 1).c_str();
    info->fullName = fullName.c_str();
    keep.push_back(std::make_unique<FileBuffer>(info));
    return *keep.back();
}

// A name wider than the limit keeps its end from a separator on: the
// folders nearest the file, a separator, the file's name.
TEST_F(BufferPicker, LongNamesKeepTheirEnd)
{
    const std::string n40(40, 'n');
    const struct {
        std::string full;
        std::string label;
    } cases[] = {
        {"/a/b.txt", "/a/b.txt"},
        {"/home/user/abcdefgh/Makefile", "/home/user/abcdefgh/Makefile"},     // 28: whole
        {"/home/user/abcdefghij/Makefile", "/home/user/abcdefghij/Makefile"}, // 30: whole
        {"/home/user/abcdefghijk/Makefile", ".../user/abcdefghijk/Makefile"}, // 31
        {"/home/user/projects/vidrel/viewer/Makefile", ".../vidrel/viewer/Makefile"},
        {"/home/user/projects/python/Makefile", ".../projects/python/Makefile"},
        // A name too wide for the limit is cut at its end.
        {"/x/" + n40, ".../" + n40.substr(0, 26)},
    };
    std::vector<std::unique_ptr<FileBuffer>> keep;
    for (const auto& c : cases)
        EXPECT_EQ(labelOf(pickerEntry(named(c.full, keep), 30)), c.label) << c.full;
}

// With names as UTF-8 the limit is in cells, and names are cut between
// characters.
TEST_F(BufferPicker, Utf8NamesAreShortenedByCells)
{
    std::string e20, e18, wide30, wide23;
    for (int i = 0; i < 20; ++i)
        e20 += "\u00e9";
    for (int i = 0; i < 18; ++i)
        e18 += "\u00e9";
    for (int i = 0; i < 30; ++i)
        wide30 += "\u4e2d";
    for (int i = 0; i < 23; ++i)
        wide23 += "\u4e2d";
    const std::string dir = "/" + e20 + "/" + e18; // 40 cells
    const struct {
        std::string full;
        std::string label;
    } cases[] = {
        {dir + "/\u4e2d\u6587\u4e2d", dir + "/\u4e2d\u6587\u4e2d"},                          // 47 cells
        {dir + "/\u4e2d\u6587\u4e2d\u6587\u4e2d", ".../" + e18 + "/\u4e2d\u6587\u4e2d\u6587\u4e2d"}, // 51
        {"/x/" + wide30, ".../" + wide23},
    };
    Console::setNamesAreUtf8(true);
    std::vector<std::unique_ptr<FileBuffer>> keep;
    for (const auto& c : cases)
        EXPECT_EQ(labelOf(pickerEntry(named(c.full, keep), 50)), c.label) << c.full;
    Console::setNamesAreUtf8(false);
}

// The label takes the width the row leaves: a wide screen shows the whole
// name, and on any screen the row ends with the file's name.
TEST_F(BufferPicker, LabelsFillTheWidth)
{
    const std::string name = "a-file-with-a-longer-name.txt";
    const std::string deep = std::string(30, 'd') + "/" + std::string(30, 'e');
    ::mkdir(path(std::string(30, 'd')).c_str(), 0755);
    ::mkdir(path(deep).c_str(), 0755);
    add(deep + "/" + name, "x\n");
    add("b.txt", "y\n");
    session().show(0, loadContext());
    for (int width : {80, 100, 160}) {
        attachScreen(width, 25);
        EXPECT_EQ(pickerLabelLimit(), width - 31);
        m_screen->pushKeys({Key::Esc});
        EXPECT_EQ(selectBuffer(), -1);
        // The label's columns, as the row shows them.
        std::string shown = text(2, 32, width);
        shown.erase(shown.find_last_not_of(' ') + 1);
        const std::string full = path(deep + "/" + name);
        if (31 + static_cast<int>(full.size()) <= width) {
            EXPECT_EQ(shown, full) << width;
        } else {
            EXPECT_EQ(shown.substr(0, 4), ".../") << width;
            EXPECT_EQ(full.substr(full.size() - (shown.size() - 3)), shown.substr(3)) << width;
            EXPECT_LE(static_cast<int>(shown.size()), width - 31) << width;
            EXPECT_GT(static_cast<int>(shown.size()), width - 31 - 31) << width;
        }
    }
}

TEST_F(BufferPicker, EntriesShowDateTimeAndSize)
{
    add("a.txt", "12345\n");
    session().show(0, loadContext());
    const std::string entry(pickerEntry(at(0), pickerLabelLimit()));
    EXPECT_EQ(entry.substr(19, 10), "         6");
    EXPECT_EQ(entry.substr(30), path("a.txt"));
    EXPECT_EQ(entry.substr(0, 10),
              std::string(sformat("%10s", static_cast<const char*>(CString(at(0).text.fileInfo->date)))));
}

TEST_F(BufferPicker, PipedContentsShowTheirName)
{
    auto* info = new FileInfo;
    info->name = "<stdin>";
    info->piped = 1;
    FileBuffer b(info);
    EXPECT_EQ(labelOf(pickerEntry(b, 49)), "<stdin>");
}

TEST_F(BufferPicker, OneBufferIsNoChoice)
{
    add("a.txt", "first\n");
    session().show(0, loadContext());
    const std::string top = row(1);
    m_screen->pushKeys({Key::Enter});
    EXPECT_EQ(selectBuffer(), NoChoice);
    EXPECT_NE(status().find("** can't choose, no other files loaded **"), std::string::npos) << status();
    EXPECT_EQ(row(1), top);
    EXPECT_EQ(m_screen->pendingKeys(), 1u);
}

// The list names every buffer in order and opens on the current buffer;
// picking switches nothing.
TEST_F(BufferPicker, OpensOnTheCurrentBufferAndSwitchesNothing)
{
    addThree();
    m_screen->pushKeys({Key::Down, Key::Down, Key::Enter});
    EXPECT_EQ(selectBuffer(), 2);
    EXPECT_NE(row(1).find("Select Buffer"), std::string::npos) << row(1);
    int r = 2;
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        EXPECT_EQ(text(r++, 32, 31 + static_cast<int>(path(name).size())), path(name)) << name;
    EXPECT_EQ(session().current, 0);
    EXPECT_TRUE(at(0).text.isLoaded());
    EXPECT_FALSE(at(2).text.isLoaded());

    const int opensOn[] = {0, 1, 2};
    for (int current : opensOn) {
        session().show(current, loadContext());
        m_screen->pushKeys({Key::Enter});
        EXPECT_EQ(selectBuffer(), current);
    }
}

TEST_F(BufferPicker, EscChoosesNothing)
{
    addThree();
    m_screen->pushKeys({Key::Down, Key::Esc});
    EXPECT_EQ(selectBuffer(), -1);
    EXPECT_EQ(session().current, 0);
}

TEST_F(BufferPicker, AQuitKeyAsksToLeave)
{
    addThree();
    m_screen->pushKeys({Key::Down, Key::AltX});
    int asked = 0;
    try {
        selectBuffer();
    } catch (const LeaveRequest& request) {
        asked = request.key;
    }
    EXPECT_EQ(asked, Key::AltX);
    EXPECT_EQ(lastPicked(), 0);
}

} // namespace
