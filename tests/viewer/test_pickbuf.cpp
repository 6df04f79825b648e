#include "viewer_fixture.h"

#include "keys.h"

namespace {

class BufferPicker : public ViewerFixture {};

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

TEST_F(BufferPicker, EntriesShowDateTimeAndSize)
{
    add("a.txt", "12345\n");
    at(0).load();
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
    start();
    const std::string top = row(1);
    m_screen->pushKeys({Key::Enter});
    selectBuffer(session().buffers, session().current);
    EXPECT_TRUE(statusHas("** can't choose, no other files loaded **")) << status();
    EXPECT_EQ(row(1), top);
    EXPECT_EQ(m_screen->pendingKeys(), 1u);
}

TEST_F(BufferPicker, OpensOnTheEntryPickedLast)
{
    add("a.txt", "first\n");
    add("b.txt", "second\n");
    add("c.txt", "third\n");
    start();
    m_screen->pushKeys({Key::Down, Key::Down, Key::Enter});
    handleGlobalKey('B');
    EXPECT_EQ(current(), 2);
    EXPECT_EQ(lastPicked(), 2);
    EXPECT_EQ(row(2).substr(0, 5), "third");
    EXPECT_FALSE(at(0).isLoaded());

    start(0);
    m_screen->pushKeys({Key::Enter});
    handleGlobalKey('b');
    EXPECT_EQ(current(), 2);
}

TEST_F(BufferPicker, EscRedrawsTheCurrentBufferUnchanged)
{
    add("a.txt", "first\n");
    add("b.txt", "second\n");
    start(1);
    const std::string top = row(1);
    const std::string page = row(2);
    m_screen->pushKeys({Key::Up, Key::Esc});
    selectBuffer(session().buffers, session().current);
    EXPECT_EQ(current(), 1);
    EXPECT_EQ(row(1), top);
    EXPECT_EQ(row(2), page);
    EXPECT_EQ(lastPicked(), 0);
}

} // namespace
