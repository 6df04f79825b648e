#include "fileman.h"

#include "childprog.h"
#include "console.h"
#include "filebuffer.h"
#include "fileinfo.h"
#include "filelist.h"
#include "helpscreen.h"
#include "inputline.h"
#include "keys.h"
#include "pathname.h"
#include "settings.h"
#include "statusline.h"
#include "leaving.h"
#include "screenlock.h"

#include <pellix/date.h>
#include <pellix/dir.h>
#include <pellix/time.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

void statusColours() { Console::setColour(settings().statusForegndColor, settings().statusBackgndColor); }
void driveBarColours() { Console::setColour(settings().driveBarForegndColor, settings().driveBarBackgndColor); }
void highlightColours() { Console::setColour(settings().highlightForegndColor, settings().highlightBackgndColor); }
int listAttribute() { return colourAttribute(settings().listForegndColor, settings().listBackgndColor); }
int cursorAttribute() { return colourAttribute(settings().cursorForegndColor, settings().cursorBackgndColor); }
int statusAttribute() { return colourAttribute(settings().statusForegndColor, settings().statusBackgndColor); }
// Marked entries stand out in the highlight foreground on the list background.
int markedAttribute() { return colourAttribute(settings().highlightForegndColor, settings().listBackgndColor); }

// A marked entry's separator becomes a check mark (code page 437 0xFB).
constexpr char MarkedSeparator = '\xFB';

// The last name of a full path; "" for the root.
CString lastName(const CString& path)
{
    const int slash = path.posr('/');
    return CString(static_cast<const char*>(path) + slash);
}

bool isDirectory(const CString& path)
{
    struct stat st;
    return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Where a symbolic link points, as it is written; "" when it cannot be read.
CString linkTarget(const CString& path)
{
    std::vector<char> buffer(PATH_MAX);
    const ssize_t n = ::readlink(path, buffer.data(), buffer.size() - 1);
    if (n < 0)
        return CString();
    buffer[static_cast<std::size_t>(n)] = '\0';
    return CString(buffer.data());
}

// Text as a row of cells, cut or filled with blanks to width: every byte is
// a glyph, so no name reaches the terminal as a control code.
std::vector<Cell> rowCells(const CString& text, int width, int attribute)
{
    std::vector<Cell> cells(static_cast<std::size_t>(std::max(width, 0)),
                            Cell{U' ', static_cast<std::uint8_t>(attribute)});
    const int length = std::min(text.length(), width);
    for (int i = 0; i < length; ++i)
        cells[static_cast<std::size_t>(i)].ch = cp437(static_cast<unsigned char>(text[i + 1]));
    return cells;
}

// The first row of the list, below the title line and the drive bar.
constexpr int FirstListRow = 3;

// The scroll marks of the viewer stand at column W - 9 of the last row; they
// mean nothing here.
void blankScrollMarks()
{
    ScreenLockGuard guard;
    statusColours();
    Console::moveTo(Console::width() - 9, Console::height());
    Console::write("  ");
}

// An entry's column of cells; a marked one ends in a check mark.
std::vector<Cell> entryCells(const Dirent& entry, int attribute, bool marked)
{
    CString text = entryText(entry);
    if (marked)
        text[text.length()] = MarkedSeparator;
    return rowCells(text, EntryWidth, attribute);
}

// The current entry in the title: its whole name, size (every digit), date
// and time, and where a link points.
CString entryDetails(const Dirent& entry, const CString& directory)
{
    const CString name = isParentEntry(entry) ? CString("..") : entryPathName(entry);
    CString text = name + " " +
                   (isDirectoryEntry(entry) ? CString("<DIR>") : sformat("%llu", entry.size()));
    const CString date = *entry.date();
    if (date.length())
        text = text + " " + date;
    text = text + sformat(" %02i:%02i", entry.time()->hours(), entry.time()->minutes());
    if (isLinkEntry(entry))
        text = text + " -> " + linkTarget(joinName(directory, name));
    return text;
}

} // namespace

ListMove moveInListing(int key, int current, int firstColumn, int count, int rows, int columns)
{
    const int n = count;
    const int R = rows;
    const int F = firstColumn;
    ListMove stay{current, firstColumn, false};
    if (n <= 0 || R <= 0)
        return stay;
    // The first column that shows the last entry in the screen's last column.
    const int lastFirst = std::max((n - 1) / R - (columns - 1), 0);
    switch (key) {
    case Key::Up:
        if (current <= 0)
            return stay;
        return current - 1 < F * R ? ListMove{current - 1, F - 1, true} : ListMove{current - 1, F, false};
    case Key::Down:
        if (current >= n - 1)
            return stay;
        return current + 1 >= (F + columns) * R ? ListMove{current + 1, F + 1, true} : ListMove{current + 1, F, false};
    case Key::Left:
        if (current - R < 0)
            return stay;
        return current - R < F * R ? ListMove{current - R, F - 1, true} : ListMove{current - R, F, false};
    case Key::Right: {
        if ((current / R + 1) * R >= n)
            return stay;
        const int to = std::min(current + R, n - 1);
        return to >= (F + columns) * R ? ListMove{to, F + 1, true} : ListMove{to, F, false};
    }
    case Key::PgUp:
        if (current <= 0)
            return stay;
        return ListMove{std::max(current - R, 0), std::max(F - 1, 0), true};
    case Key::PgDn: {
        if (current >= n - 1)
            return stay;
        const int to = current + R;
        // The columns stay where the new place is in the last column or beyond.
        const int first = (to / R + 1) * R >= n ? F : F + 1;
        return ListMove{std::min(to, n - 1), first, true};
    }
    case Key::Home:
        if (current == 0)
            return stay;
        return current == F * R ? ListMove{0, 0, true} : ListMove{F * R, F, false};
    case Key::End: {
        if (current == n - 1)
            return stay;
        const int lastPlace = (F + columns) * R - 1;
        if (current == lastPlace || lastPlace > n - 1)
            return ListMove{n - 1, lastFirst, true};
        return ListMove{lastPlace, F, false};
    }
    default:
        return stay;
    }
}

FileManager::FileManager() : FileManager(workingDirectory()) {}

FileManager::FileManager(const CString& dir)
    : list(std::make_unique<FileList>(dir)), path(dir), fileSpec("*")
{
    takeScreenSize();
}

FileManager::~FileManager() = default;

void FileManager::takeScreenSize()
{
    rowsPerColumn = std::max(Console::height() - 3, 1);
    columns = std::max(Console::width() / EntryWidth, 1);
}

int FileManager::entryCount() const { return list ? list->size() : 0; }

Dirent* FileManager::currentEntry() const
{
    if (current < 0 || current >= entryCount())
        return nullptr;
    return &(*list)[current];
}

bool FileManager::isMarked(const Dirent& entry) const
{
    return !marked.empty() && marked.count(static_cast<const char*>(entry.name())) > 0;
}

int FileManager::markedCount() const
{
    int n = 0;
    for (int i = 0; i < entryCount(); ++i)
        n += isMarked((*list)[i]) ? 1 : 0;
    return n;
}

unsigned long long FileManager::markedSize() const
{
    unsigned long long total = 0;
    for (int i = 0; i < entryCount(); ++i)
        if (const Dirent& entry = (*list)[i]; isMarked(entry))
            total += entry.size();
    return total;
}

std::vector<const Dirent*> FileManager::selectedEntries() const
{
    std::vector<const Dirent*> chosen;
    for (int i = 0; i < entryCount() && !marked.empty(); ++i) {
        const Dirent& entry = (*list)[i];
        if (marked.count(static_cast<const char*>(entry.name())))
            chosen.push_back(&entry);
    }
    if (chosen.empty())
        if (const Dirent* entry = currentEntry())
            chosen.push_back(entry);
    return chosen;
}

void FileManager::reset()
{
    current = 0;
    fileSearch = "";
    dirSearch = "";
    shownSearch = "";
}

void FileManager::refresh()
{
    reread();
    drawScreen();
}

void FileManager::reread()
{
    // The commands take names without a directory in the listed one.
    [[maybe_unused]] const int entered = ::chdir(path);
    const bool sameDirectory = list && list->directory() == path;
    list = std::make_unique<FileList>(path);
    // A listing stands for a directory that is gone, never for another one.
    if (isDirectory(path))
        list->fill(fileSpec);
    list->sort(sortCompare());
    const int n = entryCount();
    if (current >= n)
        current = n - 1;
    // A listing that was empty and has entries again starts at its first.
    if (current < 0 && n > 0)
        current = 0;
    // Marks hold for what is listed: a command never acts on an entry that
    // is gone or no longer shown.
    std::set<std::string> listed;
    for (int i = 0; sameDirectory && i < n; ++i)
        if (const Dirent& entry = (*list)[i]; isMarked(entry))
            listed.insert(static_cast<const char*>(entry.name()));
    marked.swap(listed);
}

void FileManager::drawScreen()
{
    StatusLine::refreshBanner();
    drawDriveBar();
    drawTitle();
    drawList();
}

void FileManager::placeCursorOn(const CString& listedName)
{
    for (int i = 0; i < entryCount(); ++i)
        if ((*list)[i].name() == listedName) {
            // Drawing the list brings its column on the screen.
            current = i;
            return;
        }
}

CString FileManager::titleText() const
{
    CString text = sformat("%5i \xB3 %5i%c\xB3 %-20s \xB3 ", current + 1, entryCount(), fileSpec == "*" ? ' ' : '*',
                           static_cast<const char*>(shownSearch)) +
                   joinName(path, fileSpec);
    if (const int n = markedCount())
        text = text + sformat(" \xB3 %i marked, %llu bytes", n, markedSize());
    if (const Dirent* entry = currentEntry())
        text = text + " \xB3 " + entryDetails(*entry, path);
    return text;
}

// The whole row, cut at the screen's edge however wide or narrow it is.
void FileManager::drawTitle()
{
    const std::vector<Cell> cells = rowCells(titleText(), Console::width(), statusAttribute());
    ScreenLockGuard guard;
    statusColours();
    Console::moveTo(1, 1);
    Console::writeCells(1, 1, Console::width(), 1, cells.data());
}

// Linux has one drive, the root, and it is always the current one.
void FileManager::drawDriveBar()
{
    ScreenLockGuard guard;
    driveBarColours();
    Console::moveTo(1, 2);
    highlightColours();
    Console::write("(/)");
    driveBarColours();
    Console::clearToEndOfRow();
}

int FileManager::plainAttribute(int index) const
{
    return isMarked((*list)[index]) ? markedAttribute() : listAttribute();
}

void FileManager::drawEntry(const Dirent& entry, int column, int row)
{
    const bool marked = isMarked(entry);
    const std::vector<Cell> cells = entryCells(entry, marked ? markedAttribute() : listAttribute(), marked);
    ScreenLockGuard guard;
    Console::writeCells(column, row, column + EntryWidth - 1, row, cells.data());
}

void FileManager::drawList()
{
    ScreenLockGuard guard;
    const int n = entryCount();
    const std::vector<Cell> blank(EntryWidth, Cell{U' ', static_cast<std::uint8_t>(listAttribute())});
    for (int s = 0; s < columns; ++s)
        for (int r = 0; r < rowsPerColumn; ++r) {
            const int k = (firstColumn + s) * rowsPerColumn + r;
            const int column = EntryWidth * s + 1;
            if (k < n)
                drawEntry((*list)[k], column, r + FirstListRow);
            else
                Console::writeCells(column, r + FirstListRow, column + EntryWidth - 1, r + FirstListRow, blank.data());
        }
    markEntry(current, 1);
}

void FileManager::markEntry(int index, int on)
{
    ScreenLockGuard guard;
    // The title follows the cursor: its position and the entry's details.
    if (on)
        drawTitle();
    // An empty listing has no entry to mark.
    if (index < 0 || index >= entryCount())
        return;
    const int c = index / rowsPerColumn;
    if (c < firstColumn) {
        firstColumn = c;
        drawList();
    } else if (c >= firstColumn + columns) {
        firstColumn = std::max(c - columns + 1, 0);
        drawList();
    }
    const int column = EntryWidth * (c - firstColumn) + 1;
    const int row = index % rowsPerColumn + FirstListRow;
    Cell cells[EntryWidth];
    Console::readCells(column, row, column + EntryWidth - 1, row, cells);
    const auto attribute = static_cast<std::uint8_t>(on ? cursorAttribute() : plainAttribute(index));
    for (Cell& cell : cells)
        cell.attr = attribute;
    Console::writeCells(column, row, column + EntryWidth - 1, row, cells);
}

void FileManager::sortMenu()
{
    bool reverse = false;
    for (bool asking = true; asking;) {
        StatusLine::showHotkeys("Sort by: [~-] ~Name ~Ext ~Date ~Size");
        StatusLine::holdMessage(0);
        const int key = Console::readKey();
        asking = false;
        switch (key < 0x100 ? std::tolower(key) : key) {
        case Key::Esc: break;
        case '-': reverse = true; asking = true; break;
        case 'n': sortCompare() = compareByName; break;
        case 'e': sortCompare() = compareByExtension; break;
        case 'd': sortCompare() = compareByDate; break;
        case 's': sortCompare() = compareBySize; break;
        default: asking = true; break;
        }
    }
    sortAscending() = !reverse;
    list->sort(sortCompare());
    // The menu leaves with its answer: nothing of it stays on the status row.
    StatusLine::refreshBanner();
    drawDriveBar();
    drawTitle();
    drawList();
    StatusLine::holdMessage(MessageHoldTicks);
}

int FileManager::search(int forward, int directories)
{
    const int n = entryCount();
    if (n == 0)
        return 0;
    shownSearch = directories ? dirSearch : fileSearch;
    auto moveTo = [this](int i) {
        markEntry(current, 0);
        current = i;
        markEntry(i, 1);
    };
    // The directories stand at the top.
    if (directories && !isDirectoryEntry(*currentEntry()))
        moveTo(0);
    if (shownSearch.length() == 0) {
        moveTo(0);
        return 1;
    }
    auto matches = [&](int i) { return beginsWith(i, directories, shownSearch); };
    int found = -1;
    if (forward) {
        for (int i = current + 1; i < n && found < 0; ++i)
            if (matches(i))
                found = i;
        for (int i = current; i >= 0 && found < 0; --i)
            if (matches(i))
                found = i;
    } else {
        for (int i = current - 1; i >= 0 && found < 0; --i)
            if (matches(i))
                found = i;
    }
    if (found < 0)
        return 0;
    moveTo(found);
    return 1;
}

bool FileManager::beginsWith(int i, int directories, const CString& text) const
{
    const Dirent& entry = (*list)[i];
    if (isDirectoryEntry(entry) != (directories != 0))
        return false;
    const CString name = entryPathName(entry);
    return strstri(name, text) == static_cast<const char*>(name);
}

void FileManager::moveCursor(int key)
{
    const ListMove to = moveInListing(key, current, firstColumn, entryCount(), rowsPerColumn, columns);
    if (to.current == current && to.firstColumn == firstColumn)
        return;
    markEntry(current, 0);
    current = to.current;
    if (to.redraw) {
        firstColumn = to.firstColumn;
        drawList();
    } else {
        markEntry(current, 1);
    }
}

namespace {

CString withoutLast(const CString& text)
{
    return text.length() ? CString(SubCString(const_cast<CString&>(text), 1, text.length() - 1)) : text;
}

} // namespace

// A character goes into the directory search with Shift held, else into the
// file search. The cursor stays while its entry still begins with the text;
// a character that would leave no match is not kept, and that is said.
void FileManager::typeAhead(int key)
{
    const char ch = static_cast<char>(std::tolower(key));
    const int directories = Console::shiftDown() ? 1 : 0;
    CString& text = directories ? dirSearch : fileSearch;
    const CString typed = text + ch;
    text = typed;
    shownSearch = text;
    const bool stays = currentEntry() && beginsWith(current, directories, text);
    if (!stays && !search(1, directories)) {
        text = withoutLast(text);
        shownSearch = text;
        StatusLine::showMessage(sformat(directories ? "No directory begins with \"%s\"" : "No file begins with \"%s\"",
                                        static_cast<const char*>(typed)));
    }
    drawTitle();
}

// Any key but the type-ahead ones ends the typing: the next letter starts a
// new search.
void FileManager::forgetTypedText()
{
    if (!fileSearch.length() && !dirSearch.length() && !shownSearch.length())
        return;
    fileSearch = "";
    dirSearch = "";
    shownSearch = "";
    drawTitle();
}

void FileManager::toggleMark()
{
    const Dirent* entry = currentEntry();
    if (!entry)
        return;
    if (!isParentEntry(*entry)) {
        const std::string name(entry->name());
        if (!marked.erase(name))
            marked.insert(name);
        const int column = current / rowsPerColumn - firstColumn;
        drawEntry(*entry, EntryWidth * column + 1, current % rowsPerColumn + FirstListRow);
    }
    if (current < entryCount() - 1)
        moveCursor(Key::Down);
    else
        markEntry(current, 1);
}

void FileManager::markByPattern()
{
    char answer[60] = "";
    InputLine prompt(59, "Mark", answer, &fileSpecHistory(), 1);
    if (prompt.edit() == Key::Esc)
        return;
    if (!answer[0]) {
        marked.clear();
    } else {
        NamePattern pattern{CString(answer)};
        for (int i = 0; i < entryCount(); ++i)
            if (const Dirent& entry = (*list)[i]; !isParentEntry(entry) && pattern.matches(entryPathName(entry)))
                marked.insert(static_cast<const char*>(entry.name()));
    }
    drawList();
}

// Back to the previous match; only when there is none is the text shortened.
void FileManager::typeAheadBack()
{
    const int directories = Console::shiftDown() ? 1 : 0;
    CString& text = directories ? dirSearch : fileSearch;
    if (text.length() && !search(0, directories)) {
        text = withoutLast(text);
        shownSearch = text;
        search(0, directories);
    }
    drawTitle();
}

// Linux has no drive letters: the one drive is the root.
void FileManager::changeDrive(int code)
{
    StatusLine::showError(sformat("%c: invalid disk", 'A' + code - 1));
}

// Going up puts the cursor on the directory just left.
void FileManager::enterDirectory()
{
    const Dirent& entry = *currentEntry();
    const CString left = isParentEntry(entry) ? lastName(path) : CString();
    const CString before = path;
    directoryHistory().append(new CString(path));
    // Entering may fail; the listing is then read again where we are.
    if (::chdir(joinName(path, entryPathName(entry))) == 0)
        if (const CString now = workingDirectory(); now.length())
            path = now;
    reset();
    reread();
    if (left.length() && path != before)
        placeCursorOn(CString(DirectoryMarker, 1) + left);
    drawScreen();
}

void FileManager::enter()
{
    takeScreenSize();
    blankScrollMarks();
    refresh();
    StatusLine::holdMessage(MessageHoldTicks);
}

void leaveFromFileManager(int key)
{
    ScreenLock::acquire();
    leaveProgram(key);
    std::exit(0);
}

// Esc: back to the viewer and its current buffer. With nothing left to show
// (every buffer was deleted, renamed or moved away) it ends the program as
// the home screen does.
void FileManager::leave(LinkedList<FileBuffer>& buffers, int& currentBuffer, int home)
{
    FileBuffer* buffer = currentBuffer >= 0 ? buffers.at(currentBuffer) : nullptr;
    if (home || !buffer)
        leaveFromFileManager(Key::Esc);
    // The buffer may have been released by a command that removed another one.
    buffer->load();
    buffer->drawTopLine(0);
    buffer->redraw();
}

namespace {

struct RunContext {
    FileManager& manager;
    LinkedList<FileBuffer>& buffers;
    int& currentBuffer;
    int home;
    int key;
};

using Flow = FileManager::Flow;

Flow viewCommand(RunContext& c)
{
    return c.manager.viewEntry(c.buffers, c.currentBuffer) ? Flow::Return : Flow::Stay;
}

using EntryOperation = int (FileManager::*)(LinkedList<FileBuffer>&, int&);

template <EntryOperation operation>
Flow entryCommand(RunContext& c)
{
    (c.manager.*operation)(c.buffers, c.currentBuffer);
    return Flow::Stay;
}

// Delete, rename and move: after a success the listing starts afresh.
template <EntryOperation operation>
Flow changingCommand(RunContext& c)
{
    if ((c.manager.*operation)(c.buffers, c.currentBuffer)) {
        c.manager.reset();
        c.manager.refresh();
    }
    return Flow::Stay;
}

template <void (FileManager::*prompt)()>
Flow listingCommand(RunContext& c)
{
    (c.manager.*prompt)();
    return Flow::Stay;
}

constexpr auto editCommand = entryCommand<&FileManager::editEntry>;
constexpr auto copyCommand = entryCommand<&FileManager::copyEntry>;
constexpr auto deleteCommand = changingCommand<&FileManager::deleteEntry>;
constexpr auto renameCommand = changingCommand<&FileManager::renameEntry>;
constexpr auto moveCommand = changingCommand<&FileManager::moveEntry>;
constexpr auto sortCommand = listingCommand<&FileManager::sortMenu>;
constexpr auto chdirCommand = listingCommand<&FileManager::changeDirectory>;
constexpr auto mkdirCommand = listingCommand<&FileManager::makeDirectory>;
constexpr auto fileSpecCommand = listingCommand<&FileManager::setFileSpec>;
constexpr auto markCommand = listingCommand<&FileManager::toggleMark>;
constexpr auto markPatternCommand = listingCommand<&FileManager::markByPattern>;

Flow quitCommand(RunContext& c) { leaveFromFileManager(c.key); }

Flow firstEntry(RunContext& c)
{
    c.manager.current = 0;
    c.manager.refresh();
    return Flow::Stay;
}

Flow help(RunContext& c)
{
    if (showHelpScreen() == 1) {
        StatusLine::refreshBanner();
        blankScrollMarks();
        c.manager.drawDriveBar();
        c.manager.drawTitle();
        c.manager.drawList();
    }
    return Flow::Stay;
}

Flow helpBook(RunContext&)
{
    openHelpBook();
    Console::setCursorShape(CursorShape::Hidden);
    return Flow::Stay;
}

Flow nextFileSearch(RunContext& c)
{
    if (c.manager.fileSearch.length())
        c.manager.search(1, 0);
    c.manager.drawTitle();
    return Flow::Stay;
}

Flow nextDirSearch(RunContext& c)
{
    if (c.manager.dirSearch.length())
        c.manager.search(1, 1);
    c.manager.drawTitle();
    return Flow::Stay;
}

// The colour keys: F2-F6 the foregrounds, Shift+F2-F6 the backgrounds.
struct ColourKey {
    int key;
    std::int32_t Settings::*colour;
    void (*redraw)(FileManager&);
};

void redrawList(FileManager& m) { m.drawList(); }
void redrawCursor(FileManager& m) { m.markEntry(m.current, 1); }
void redrawStatus(FileManager& m)
{
    StatusLine::refreshBanner();
    m.drawTitle();
}
void redrawDriveBar(FileManager& m) { m.drawDriveBar(); }
// The highlight foreground also shows the marked entries.
void redrawHighlight(FileManager& m)
{
    m.drawDriveBar();
    m.drawList();
}

const ColourKey colourKeys[] = {
    {Key::F2, &Settings::listForegndColor, redrawList},
    {Key::ShiftF1 + 1, &Settings::listBackgndColor, redrawList},
    {Key::F3, &Settings::cursorForegndColor, redrawCursor},
    {Key::ShiftF1 + 2, &Settings::cursorBackgndColor, redrawCursor},
    {Key::F4, &Settings::statusForegndColor, redrawStatus},
    {Key::ShiftF1 + 3, &Settings::statusBackgndColor, redrawStatus},
    {Key::F5, &Settings::driveBarForegndColor, redrawDriveBar},
    {Key::ShiftF1 + 4, &Settings::driveBarBackgndColor, redrawDriveBar},
    {Key::F6, &Settings::highlightForegndColor, redrawHighlight},
    {Key::ShiftF1 + 5, &Settings::highlightBackgndColor, redrawDriveBar},
};

struct Command {
    int key;
    Flow (*handler)(RunContext&);
};

const Command keyCommands[] = {
    {'*', firstEntry},
    {'?', help},
    {Key::F1, helpBook},
    {Key::Tab, nextFileSearch},
    {Key::ShiftTab, nextDirSearch},
    {Key::AltV, viewCommand},
    {Key::AltE, editCommand},
    {Key::alt('c'), copyCommand},
    {Key::Del, deleteCommand},
    {Key::alt('d'), deleteCommand},
    {Key::alt('r'), renameCommand},
    {Key::alt('m'), moveCommand},
    {Key::AltS, sortCommand},
    {Key::alt('h'), chdirCommand},
    {Key::Ins, mkdirCommand},
    {Key::alt('k'), mkdirCommand},
    {Key::AltF, fileSpecCommand},
    {Key::alt('t'), markCommand},
    {Key::AltG, markPatternCommand},
    {Key::AltQ, quitCommand},
    {Key::AltA, quitCommand},
    {Key::AltX, quitCommand},
};

// The command menu's letters; S resets before it sorts.
Flow resetAndSort(RunContext& c)
{
    c.manager.reset();
    return sortCommand(c);
}

const Command menuCommands[] = {
    {'v', viewCommand}, {'e', editCommand}, {'c', copyCommand}, {'d', deleteCommand}, {'r', renameCommand},
    {'m', moveCommand}, {'s', resetAndSort}, {'h', chdirCommand}, {'k', mkdirCommand}, {'f', fileSpecCommand},
};

// The keys of the type-ahead search: they keep the typed text. Control codes
// are no part of a name anyone types.
bool isTypeAheadKey(int key)
{
    switch (key) {
    case Key::Backspace: case Key::Tab: case Key::ShiftTab:
        return true;
    case '*': case '?': case '/': case ':':
        return false;
    default:
        return key >= ' ' && key < 0x100;
    }
}

bool isCursorKey(int key)
{
    switch (key) {
    case Key::Up: case Key::Down: case Key::Left: case Key::Right:
    case Key::PgUp: case Key::PgDn: case Key::Home: case Key::End:
        return true;
    default:
        return false;
    }
}

} // namespace

FileManager::Flow FileManager::commandMenu(LinkedList<FileBuffer>& buffers, int& currentBuffer)
{
    RunContext context{*this, buffers, currentBuffer, 0, 0};
    Flow flow = Flow::Stay;
    for (bool asking = true; asking;) {
        StatusLine::showHotkeys("~View ~Edit ~Copy ~Del ~Ren ~Move ~Sort C~hdir M~kdir ~FileSpec");
        StatusLine::holdMessage(0);
        const int key = Console::readKey();
        context.key = key;
        asking = key != Key::Esc;
        for (const Command& command : menuCommands)
            if (key < 0x100 && std::tolower(key) == command.key) {
                asking = false;
                flow = command.handler(context);
                break;
            }
    }
    StatusLine::holdMessage(MessageHoldTicks);
    return flow;
}

FileManager::Flow FileManager::handleKey(int key, LinkedList<FileBuffer>& buffers, int& currentBuffer, int home)
{
    const bool driveKey = key >= 1 && key <= 26 && Console::ctrlDown();
    if (driveKey || !isTypeAheadKey(key))
        forgetTypedText();
    // Ctrl with a letter changes the drive, whatever else its code means.
    if (driveKey) {
        changeDrive(key);
        return Flow::Stay;
    }
    RunContext context{*this, buffers, currentBuffer, home, key};
    if (key == Key::Esc) {
        leave(buffers, currentBuffer, home);
        return Flow::Return;
    }
    if (key == Key::Enter) {
        if (Dirent* entry = currentEntry(); entry && isDirectoryEntry(*entry)) {
            enterDirectory();
            return Flow::Stay;
        }
        return viewCommand(context);
    }
    if (key == '/' || key == ':')
        return commandMenu(buffers, currentBuffer);
    if (key == Key::Backspace) {
        typeAheadBack();
        return Flow::Stay;
    }
    if (isCursorKey(key)) {
        moveCursor(key);
        return Flow::Stay;
    }
    for (const Command& command : keyCommands)
        if (command.key == key)
            return command.handler(context);
    for (const ColourKey& colour : colourKeys)
        if (colour.key == key) {
            settings().*colour.colour = nextColour(settings().*colour.colour);
            colour.redraw(*this);
            return Flow::Stay;
        }
    if (isTypeAheadKey(key))
        typeAhead(key);
    return Flow::Stay;
}

void FileManager::run(LinkedList<FileBuffer>& buffers, int& currentBuffer, int home)
{
    enter();
    while (handleKey(Console::readKey(), buffers, currentBuffer, home) == Flow::Stay) {
    }
}
