/*
 * Tests the viewer's settings: a fixed record of 26 little-endian 32-bit fields, 104 bytes, and a
 * text file of extra colours. The fixture runs each test in a fresh folder and resets the run
 * state before and after it. Tests build the expected bytes by hand with image() and fill Settings
 * in file order with assign(), so a field that is read or written out of place changes the result.
 * Reading must tolerate missing, short or garbage files, and writing must fail without harming the
 * existing file.
 */
#include "console.h"
#include "memconsole.h"
#include "runstate.h"
#include "settings.h"
#include "statusline.h"
#include "leaving.h"

#include "../lib/cwd_sandbox.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace fs = std::filesystem;

namespace {

// A fresh temporary folder and the built-in defaults for each test.
class SettingsFile : public CwdSandbox {
protected:
    void SetUp() override
    {
        CwdSandbox::SetUp();
        // Reset after the sandbox is in place, so every test starts from the built-in defaults
        // whatever an earlier test changed.
        resetRun();
    }
    void TearDown() override
    {
        // Reset before the sandbox is torn down, so no test's settings carry into the next one.
        resetRun();
        CwdSandbox::TearDown();
    }

    std::string path(const char* name) const { return (m_dir / name).string(); }

    // Little-endian 32-bit values, as the file holds them.
    static std::string image(const std::vector<std::int32_t>& values)
    {
        // Each value gives four bytes, low byte first: 0x01020304 gives 04 03 02 01. The cast to
        // unsigned makes the shifts of negative values well defined, so -1 gives FF FF FF FF.
        std::string bytes;
        for (std::int32_t v : values)
            for (int shift = 0; shift < 32; shift += 8)
                bytes += static_cast<char>(static_cast<std::uint32_t>(v) >> shift & 0xFF);
        return bytes;
    }

};

// Every field, in file order, with a value of its own.
std::vector<std::int32_t> distinctValues()
{
    std::vector<std::int32_t> values;
    // Index 8 is tabWidth, given 17 so that the 1 to 20 clamp leaves it unchanged. The others run
    // from -70000 (k = 0) to -44975 (k = 25), all distinct, so a swapped or shifted field shows.
    // 26 values of 4 bytes make the 104-byte record.
    for (int k = 0; k < 26; ++k)
        values.push_back(k == 8 ? 17 : 1000 * k - 70000 + k);
    return values;
}

void assign(Settings& s, const std::vector<std::int32_t>& v)
{
    // Brace assignment in declaration order, so this holds only while Settings is an aggregate of
    // exactly these 26 fields in file order.
    s = {v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], v[12],
         v[13], v[14], v[15], v[16], v[17], v[18], v[19], v[20], v[21], v[22], v[23], v[24], v[25]};
}

TEST_F(SettingsFile, MissingFileKeepsTheDefaults)
{
    readSettings(path("none.ini").c_str());
    const Settings& s = settings();
    EXPECT_EQ(s.foregndColor, 7);
    EXPECT_EQ(s.backgndColor, 0);
    EXPECT_EQ(s.statusBackgndColor, 7);
    EXPECT_EQ(s.tabWidth, 3);
    EXPECT_EQ(s.expandTabs, 1);
    EXPECT_EQ(s.boldColor, 15);
    EXPECT_EQ(s.underlineColor, 3);
    EXPECT_EQ(s.boldUnderlineColor, 10);
    EXPECT_EQ(s.textWithLayout, 1);
}

TEST_F(SettingsFile, WritesTheRecordLittleEndianAndReadsItBack)
{
    const auto values = distinctValues();
    assign(settings(), values);
    ASSERT_TRUE(writeSettings(path("vdr.ini").c_str()));

    EXPECT_EQ(readFile(path("vdr.ini")), image(values));
    // 26 fields of 4 bytes with nothing added.
    EXPECT_EQ(fs::file_size(path("vdr.ini")), 104u);

    resetSettings();
    readSettings(path("vdr.ini").c_str());
    Settings expected;
    assign(expected, values);
    // A byte-wise compare of the whole struct, which relies on Settings holding only its int32
    // fields with no padding.
    EXPECT_EQ(std::memcmp(&settings(), &expected, sizeof expected), 0);
}

TEST_F(SettingsFile, ShortFileSetsOnlyTheFieldsItReaches)
{
    // 40 bytes: sound to expandTabs.
    const std::vector<std::int32_t> first = {1, 1, 2, 4, 5, 6, 9, 12, 8, 0};
    // Ten values, so every field after expandTabs must keep its default.
    writeFile(path("short.ini"), image(first));
    readSettings(path("short.ini").c_str());

    Settings expected;
    std::vector<std::int32_t> all = first;
    // Built with its default member values, so these are the values a short file must leave alone.
    const Settings defaults;
    all.insert(all.end(), {defaults.caseSensitiveSearch, defaults.keepFilesLoaded,
                           defaults.topLineFormat, defaults.textWithLayout, defaults.boldColor,
                           defaults.underlineColor, defaults.boldUnderlineColor,
                           defaults.highbitFilter, defaults.driveBarForegndColor,
                           defaults.driveBarBackgndColor, defaults.highlightForegndColor,
                           defaults.highlightBackgndColor, defaults.listForegndColor,
                           defaults.listBackgndColor, defaults.cursorForegndColor,
                           defaults.cursorBackgndColor});
    assign(expected, all);
    EXPECT_EQ(std::memcmp(&settings(), &expected, sizeof expected), 0);
}

TEST_F(SettingsFile, TabWidthIsClampedOnReading)
{
    const struct {
        std::int32_t stored;
        std::int32_t read;
    } cases[] = {{0, 1}, {-4, 1}, {INT32_MIN, 1}, {1, 1}, {20, 20}, {21, 20}, {1 << 20, 20}};
    for (const auto& c : cases) {
        // Reset each round, so a case cannot pass on the value the previous case read.
        resetSettings();
        auto values = distinctValues();
        values[8] = c.stored;
        writeFile(path("tab.ini"), image(values));
        readSettings(path("tab.ini").c_str());
        EXPECT_EQ(settings().tabWidth, c.read) << c.stored;
    }
}

// Colours are read unchecked, and fg + 16 * bg of a garbage file overflowed
// an int (the fuzzer found 16 * 167772160). Only the low byte of the sum counts.
TEST_F(SettingsFile, ColoursOutOfRangeGiveTheLowByteOfTheAttribute)
{
    const struct {
        std::int32_t fg, bg;
        int attribute;
    } cases[] = {{7, 0, 0x07},          {16, 0, 0x10},       {-1, 0, 0xFF}, {0, 167772160, 0x00},
                 {INT32_MAX, INT32_MAX, 0xEF}, {INT32_MIN, INT32_MIN, 0x00}, {3, -1, 0xF3}};
    for (const auto& c : cases)
        EXPECT_EQ(colourAttribute(c.fg, c.bg), c.attribute) << c.fg << " " << c.bg;

    auto values = distinctValues();
    // Sum 0xFF + 16 * 167772160, whose low byte is 0xFF.
    values[6] = INT32_MAX;  // statusForegndColor
    values[7] = 167772160;  // statusBackgndColor
    writeFile(path("colours.ini"), image(values));
    readSettings(path("colours.ini").c_str());
    auto screen = std::make_unique<MemoryConsole>(80, 25);
    MemoryConsole* memory = screen.get();
    // The console takes ownership, so memory stays valid only until detach at the end.
    Console::attach(std::move(screen));
    resetStatusLine();
    StatusLine::showError("bad");
    // An error shows the status colours with bit 7 flipped.
    EXPECT_EQ(memory->attrAt(1, 25), 0x7F);
    resetStatusLine();
    Console::detach();
}

TEST_F(SettingsFile, WritingCreatesTheMissingConfigFolder)
{
    // Neither xdg nor xdg/vdr exists yet, so writing must create both levels.
    const std::string target = path("xdg/vdr/vdr.ini");
    settings().topLineFormat = 2;
    ASSERT_TRUE(writeSettings(target.c_str()));
    EXPECT_EQ(fs::file_size(target), 104u);
    EXPECT_EQ(fs::directory_iterator(m_dir / "xdg/vdr")->path().filename(), "vdr.ini");
}

TEST_F(SettingsFile, WritingWhereNoFileCanBeMadeFails)
{
    writeFile(path("plain"), "x");
    // "plain" is a regular file, so no folder can be made under it. errno is checked right away,
    // before another call can change it.
    EXPECT_FALSE(writeSettings(path("plain/vdr/vdr.ini").c_str()));
    EXPECT_EQ(errno, ENOTDIR);
    fs::create_directory(path("folder.ini"));
    // A folder already stands at the target, so the write must fail and leave the folder in place.
    EXPECT_FALSE(writeSettings(path("folder.ini").c_str()));
    EXPECT_TRUE(fs::is_directory(path("folder.ini")));
}

TEST_F(SettingsFile, ALinkedSettingsFileStaysALink)
{
    fs::create_directories(m_dir / "dotfiles");
    writeFile(path("dotfiles/vdr.ini"), std::string(104, '\0'));
    fs::create_directories(m_dir / "xdg");
    // A relative link, resolved from xdg, so it names dotfiles/vdr.ini.
    fs::create_symlink("../dotfiles/vdr.ini", m_dir / "xdg/vdr.ini");
    // A dangling link makes the file it names.
    fs::create_symlink(m_dir / "dotfiles/new.ini", m_dir / "xdg/new.ini");
    const auto values = distinctValues();
    assign(settings(), values);
    const std::string expected = image(values);
    for (const char* name : {"xdg/vdr.ini", "xdg/new.ini"}) {
        // Both links must survive the write with the new bytes readable through them, rather than
        // being replaced by plain files.
        ASSERT_TRUE(writeSettings(path(name).c_str())) << name;
        EXPECT_TRUE(fs::is_symlink(m_dir / name)) << name;
        EXPECT_EQ(readFile(path(name)), expected) << name;
    }
    EXPECT_EQ(readFile(path("dotfiles/new.ini")), expected);
}

// A disk that fills up halfway through the record: the old file must survive
// whole and no partial file may be left behind.
TEST_F(SettingsFile, FailedWriteLeavesTheOldFileIntact)
{
    const std::string old = image(distinctValues());
    writeFile(path("vdr.ini"), old);

    rlimit saved{};
    // The limit is saved so it can be restored right after the single write under test.
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    // 50 bytes is under the 104-byte record, so the write stops partway. The old file was written
    // before the limit was set.
    small.rlim_cur = 50;
    // Ignored, an oversize write fails with an error instead of the signal ending the test
    // process.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    const bool written = writeSettings(path("vdr.ini").c_str());
    // The limit is restored before the handler, so no later write can raise the signal while it is
    // still ignored.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(written);
    EXPECT_EQ(readFile(path("vdr.ini")), old);
    int files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(m_dir))
        ++files;
    // Only vdr.ini is left in the folder, so no partial or temporary file remains.
    EXPECT_EQ(files, 1);
}

} // namespace

namespace {

// The colours beyond the record: each line taken, skipped or named, and
// what Ctrl+S writes reads back the same.
TEST_F(SettingsFile, TheColoursFileTakesItsLinesAndReadsBackWhatItWrites)
{
    const struct {
        const char* text;
        int foreground, background;
        const char* notice; // empty when every line was good
    } cases[] = {
        {"", 0, 14, ""},
        {"match-foreground = 15\nMATCH-BACKGROUND=4\n", 15, 4, ""},
        {"# comment\n\n  match-background = 0  \n", 0, 0, ""},
        {"match-foreground = 16\nmatch-background = 2\n", 0, 2,
         "vdr.col line 1: \"match-foreground\" needs a colour from 0 to 15; ignored"},
        {"match-background = -1\n", 0, 14, "vdr.col line 1: \"match-background\" needs a colour from 0 to 15; ignored"},
        {"match-background = 3x\n", 0, 14, "vdr.col line 1: \"match-background\" needs a colour from 0 to 15; ignored"},
        {"match-foreground = 1\nselection = 4\n", 1, 14, "vdr.col line 2: unknown setting \"selection\"; ignored"},
        {"match-foreground\n", 0, 14, "vdr.col line 1: not \"name = value\"; ignored"},
    };
    for (const auto& c : cases) {
        resetSettings();
        std::string notice;
        // The read returns true exactly when no notice was set. A bad line is skipped while later
        // lines still apply, and an empty text leaves the defaults 0 and 14.
        EXPECT_EQ(readColourText(c.text, "vdr.col", notice), *c.notice == 0) << c.text;
        EXPECT_EQ(notice, c.notice) << c.text;
        EXPECT_EQ(extraColours().matchForeground, c.foreground) << c.text;
        EXPECT_EQ(extraColours().matchBackground, c.background) << c.text;
    }

    // The terms' nine pairs, each by its number.
    resetSettings();
    std::string termNotice;
    // Names run from term-1 to term-9 and map to indexes 0 to 8, so term-10 is unknown and the
    // read returns false.
    EXPECT_FALSE(readColourText("term-3-foreground = 15\nterm-9-background=6\nterm-10-background = 1\n", "vdr.col",
                                termNotice));
    EXPECT_EQ(termNotice, "vdr.col line 3: unknown setting \"term-10-background\"; ignored");
    EXPECT_EQ(extraColours().termForeground[2], 15);
    EXPECT_EQ(extraColours().termBackground[8], 6);
    EXPECT_EQ(extraColours().termForeground[1], ExtraColours{}.termForeground[1]);

    // The aggregate assignment sets the two match colours and gives every other member its
    // default.
    extraColours() = {9, 1};
    extraColours().termBackground[4] = 7;
    // The config folder does not exist yet, and index 4 must be written as term-5-background.
    ASSERT_TRUE(writeColourSettings(path("config/vdr.col").c_str()));
    const std::string written = readFile(path("config/vdr.col"));
    // rfind from position 0 tests that the text begins with this, fixing the order of the first
    // lines.
    EXPECT_EQ(written.rfind("match-foreground = 9\nmatch-background = 1\nterm-1-foreground = ", 0), 0u) << written;
    EXPECT_NE(written.find("\nterm-5-background = 7\n"), std::string::npos) << written;
    resetSettings();
    std::string notice;
    EXPECT_TRUE(readColourSettings(path("config/vdr.col").c_str(), notice));
    EXPECT_EQ(extraColours().matchForeground, 9);
    EXPECT_EQ(extraColours().matchBackground, 1);
    EXPECT_EQ(extraColours().termBackground[4], 7);
    // A missing colours file returns true and leaves the defaults in place.
    EXPECT_TRUE(readColourSettings(path("none.col").c_str(), notice)) << "a missing file is no fault";
}

} // namespace
