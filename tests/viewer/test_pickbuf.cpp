#include "buffer_fixture.h"

#include "keys.h"
#include "pickbuf.h"
#include "screen.h"
#include "session.h"

namespace {

// Buffers of files in a temporary folder, in the session's list.
class BufferPicker : public BufferFixture {
protected:
    void SetUp() override
    {
        BufferFixture::SetUp();
        session().clear();
        lastPicked() = 0;
    }
    void TearDown() override
    {
        session().clear();
        lastPicked() = 0;
        BufferFixture::TearDown();
    }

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
        session().show(0);
    }
};

// Only the label is checked: it follows date, time and size.
std::string labelOf(const CString& entry)
{
    const std::string text(entry);
    EXPECT_GE(text.size(), 30u);
    return text.substr(30);
}

TEST_F(BufferPicker, LongNamesAreShortenedFromTheDirectorysStart)
{
    struct Case {
        std::string name;
        std::string label;
    };
    const std::string dir = "/" + std::string(39, 'd');
    const std::string name46(46, 'n');
    const Case cases[] = {
        // 50 characters in all: shown whole.
        {"123456789", dir + "/123456789"},
        // 51: "..." and the separator, the directory's first 46 - 10 characters, the name.
        {"1234567890", ".../" + dir.substr(0, 36) + "1234567890"},
        {std::string(45, 'n'), ".../" + dir.substr(0, 1) + std::string(45, 'n')},
        // A name of 46 characters or more leaves nothing of the directory.
        {name46, ".../" + name46},
        {name46 + "1234", ".../" + name46 + "1234"},
    };
    for (const Case& c : cases) {
        auto* info = new FileInfo;
        info->dirName = dir.c_str();
        info->name = c.name.c_str();
        info->fullName = (dir + "/" + c.name).c_str();
        FileBuffer b(info);
        EXPECT_EQ(labelOf(pickerEntry(b)), c.label) << c.name;
    }
}

// With names as UTF-8 the label's 50 are cells, and the directory is cut
// between characters.
TEST_F(BufferPicker, Utf8NamesAreShortenedByCells)
{
    std::string dir = "/";
    for (int i = 0; i < 39; ++i)
        dir += "\u00e9";
    std::string cut = "/";
    for (int i = 0; i < 35; ++i)
        cut += "\u00e9";
    const struct {
        std::string name;
        std::string label;
    } cases[] = {
        {"\u4e2d\u6587\u4e2d", dir + "/\u4e2d\u6587\u4e2d"},                           // 47 cells
        {"\u4e2d\u6587\u4e2d\u6587\u4e2d", ".../" + cut + "\u4e2d\u6587\u4e2d\u6587\u4e2d"}, // 51
    };
    Console::setNamesAreUtf8(true);
    for (const auto& c : cases) {
        auto* info = new FileInfo;
        info->dirName = dir.c_str();
        info->name = c.name.c_str();
        info->fullName = (dir + "/" + c.name).c_str();
        FileBuffer b(info);
        EXPECT_EQ(labelOf(pickerEntry(b)), c.label) << c.name;
    }
    Console::setNamesAreUtf8(false);
}

TEST_F(BufferPicker, EntriesShowDateTimeAndSize)
{
    add("a.txt", "12345\n");
    session().show(0);
    const std::string entry(pickerEntry(at(0)));
    EXPECT_EQ(entry.substr(19, 10), "         6");
    EXPECT_EQ(entry.substr(30), path("a.txt"));
    EXPECT_EQ(entry.substr(0, 10), std::string(sformat("%10s", static_cast<const char*>(CString(at(0).fileInfo->date)))));
}

TEST_F(BufferPicker, PipedContentsShowTheirName)
{
    auto* info = new FileInfo;
    info->name = "<stdin>";
    info->piped = 1;
    FileBuffer b(info);
    EXPECT_EQ(labelOf(pickerEntry(b)), "<stdin>");
}

TEST_F(BufferPicker, OneBufferIsNoChoice)
{
    add("a.txt", "first\n");
    session().show(0);
    const std::string top = row(1);
    m_screen->pushKeys({Key::Enter});
    EXPECT_EQ(selectBuffer(), NoChoice);
    EXPECT_NE(status().find("** can't choose, no other files loaded **"), std::string::npos) << status();
    EXPECT_EQ(row(1), top);
    EXPECT_EQ(m_screen->pendingKeys(), 1u);
}

// The list names every buffer in order and opens on the entry picked last,
// whichever buffer is current; picking switches nothing.
TEST_F(BufferPicker, OpensOnTheEntryPickedLastAndSwitchesNothing)
{
    addThree();
    m_screen->pushKeys({Key::Down, Key::Down, Key::Enter});
    EXPECT_EQ(selectBuffer(), 2);
    EXPECT_EQ(lastPicked(), 2);
    EXPECT_NE(row(1).find("Select Buffer"), std::string::npos) << row(1);
    int r = 2;
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        EXPECT_EQ(text(r++, 32, 31 + static_cast<int>(path(name).size())), path(name)) << name;
    EXPECT_EQ(session().current, 0);
    EXPECT_TRUE(at(0).isLoaded());
    EXPECT_FALSE(at(2).isLoaded());

    m_screen->pushKeys({Key::Enter});
    EXPECT_EQ(selectBuffer(), 2);
    // An entry past the list's end opens it on the first one.
    lastPicked() = 7;
    m_screen->pushKeys({Key::Enter});
    EXPECT_EQ(selectBuffer(), 0);
}

TEST_F(BufferPicker, EscChoosesNothing)
{
    addThree();
    lastPicked() = 1;
    m_screen->pushKeys({Key::Down, Key::Esc});
    EXPECT_EQ(selectBuffer(), -1);
    EXPECT_EQ(lastPicked(), 1);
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
