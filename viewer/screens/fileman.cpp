#include "fileman.h"

#include "painter.h"
#include "childprog.h"
#include "console.h"
#include "fileinfo.h"
#include "filelist.h"
#include "fsops.h"
#include "helpscreen.h"
#include "inputline.h"
#include "keys.h"
#include "pathname.h"
#include "settings.h"
#include "statusline.h"
#include "keytable.h"
#include "session.h"
#include "screenlock.h"
#include "utf8.h"

#include <pellix/date.h>
#include <pellix/dir.h>
#include <pellix/time.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <string>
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

// Text as a row of cells, cut or filled with blanks to width: no byte of a
// name reaches the terminal as a control code.
std::vector<Cell> rowCells(const CString& text, int width, int attribute)
{
    std::vector<Cell> cells = nameCells(text, text.length(), attribute);
    fitCells(cells, width, attribute);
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
    const CString text = entryText(entry);
    std::vector<Cell> cells = nameCells(text, text.length(), attribute);
    if (marked && !cells.empty())
        cells.back().ch = cp437(MarkedSeparator);
    fitCells(cells, EntryWidth, attribute);
    return cells;
}

// The current entry in the title: its whole name; its size (every digit),
// date and time; and where a link points.
struct EntryDetails {
    CString name;
    CString particulars;
    CString link;
};

EntryDetails entryDetails(const Dirent& entry, const CString& directory)
{
    EntryDetails details;
    details.name = isParentEntry(entry) ? CString("..") : entryPathName(entry);
    details.particulars = " " + (isDirectoryEntry(entry) ? CString("<DIR>") : sformat("%llu", entry.size()));
    const CString date = *entry.date();
    if (date.length())
        details.particulars = details.particulars + " " + date;
    details.particulars =
        details.particulars + sformat(" %02i:%02i", entry.time()->hours(), entry.time()->minutes());
    if (isLinkEntry(entry))
        details.link = " -> " + linkTarget(joinName(directory, details.name));
    return details;
}

int cellsOf(const CString& text) { return nameWidth(text, text.length()); }

// text in at most cells cells: whole when it fits, else "..." and as much
// of its end as fits beside it (never half a character).
CString endIn(const CString& text, int cells)
{
    const int length = text.length();
    if (cellsOf(text) <= cells)
        return text;
    const int room = std::max(cells - 3, 0);
    // What must go at least; then a character more while the rest is too wide.
    int from = nameFitting(text, length, cellsOf(text) - room);
    while (from < length && nameWidth(static_cast<const char*>(text) + from, length - from) > room) {
        // The start up to one more character.
        const int shown = nameWidth(text, from);
        int next = from;
        for (int more = 1; next == from && shown + more <= cellsOf(text); ++more)
            next = nameFitting(text, length, shown + more);
        if (next == from)
            break;
        from = next;
    }
    return CString("...") + (static_cast<const char*>(text) + from);
}

// text in at most cells cells: whole when it fits, else its start and a
// right triangle, as the list cuts a long name.
CString startIn(const CString& text, int cells)
{
    if (cellsOf(text) <= cells)
        return text;
    const std::string start(static_cast<const char*>(text),
                            static_cast<std::size_t>(nameFitting(text, text.length(), std::max(cells - 1, 0))));
    return CString(start.c_str()) + glyphText(0x10).c_str();
}

// The least the listed directory and the entry's name are cut down to.
constexpr int LeastPlaceCells = 10;
constexpr int LeastNameCells = 10;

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

void StatusQuestion::paint(unsigned)
{
    if (answered) {
        // The answer takes the question away; a message may follow it.
        StatusLine::refreshBanner();
        StatusLine::holdMessage(MessageHoldTicks);
        return;
    }
    if (name.length())
        StatusLine::showHotkeys(markup, name);
    else
        StatusLine::showHotkeys(markup);
    StatusLine::holdMessage(0);
}

FileManager::FileManager() : FileManager(workingDirectory()) {}

FileManager::FileManager(const CString& dir)
    : list(std::make_unique<FileList>(dir)), path(dir), fileSpec("*")
{
    layout();
}

FileManager::~FileManager() = default;

void FileManager::layout()
{
    rowsPerColumn = std::max(Console::height() - 3, 1);
    columns = std::max(Console::width() / EntryWidth, 1);
    keepCursorVisible();
    // However far the columns moved, the next paint draws the whole list.
    paintedFirstColumn = -1;
}

void FileManager::keepCursorVisible()
{
    const int n = entryCount();
    if (n == 0 || current < 0) {
        firstColumn = 0;
        return;
    }
    const int c = current / rowsPerColumn;
    if (c < firstColumn)
        firstColumn = c;
    else if (c >= firstColumn + columns)
        firstColumn = c - columns + 1;
    // A taller or wider screen shows as many columns as the entries fill.
    const int lastFirst = std::max((n - 1) / rowsPerColumn - (columns - 1), 0);
    firstColumn = std::clamp(firstColumn, 0, std::min(lastFirst, c));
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

int FileManager::markedCount() const { return static_cast<int>(marked.size()); }

unsigned long long FileManager::markedSize() const { return markedBytes; }

void FileManager::clearMarks()
{
    marked.clear();
    markedBytes = 0;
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

void FileManager::reread()
{
    // The commands take names without a directory in the listed one.
    [[maybe_unused]] const int entered = ::chdir(path);
    const bool sameDirectory = list && list->directory() == path;
    list = std::make_unique<FileList>(path);
    // A listing stands for a directory that is gone, never for another one.
    if (fsops::isDirectory(static_cast<const char*>(path)))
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
    markedBytes = 0;
    for (int i = 0; sameDirectory && i < n; ++i)
        if (const Dirent& entry = (*list)[i]; isMarked(entry)) {
            listed.insert(static_cast<const char*>(entry.name()));
            markedBytes += entry.size();
        }
    marked.swap(listed);
    keepCursorVisible();
}

void FileManager::paint(unsigned what)
{
    if (what & PaintStatus) {
        // A buffer's loading is told in its view, not here.
        StatusLine::setWork("");
        StatusLine::refreshBanner();
        blankScrollMarks();
    }
    if (what & (PaintTitle | PaintCursor)) {
        drawDriveBar();
        // The title follows the cursor: its position and the entry's details.
        drawTitle();
    }
    if ((what & PaintBody) || paintedFirstColumn != firstColumn) {
        drawList();
    } else if (what & PaintCursor) {
        if (paintedCursor != current)
            drawEntry(paintedCursor, false);
        drawEntry(current, true);
        paintedCursor = current;
    }
}

void FileManager::placeCursorOn(const CString& listedName)
{
    for (int i = 0; i < entryCount(); ++i)
        if ((*list)[i].name() == listedName) {
            current = i;
            keepCursorVisible();
            return;
        }
}

// The typed text takes a field only while there is one. When the row is too
// narrow for the whole of the entry's time, the listed directory gives up
// its start, then the entry's name its end; where a link points comes last,
// cut at the edge.
CString FileManager::titleText() const
{
    const CString bar = glyphText(0xB3).c_str();
    CString head = sformat("%5i ", current + 1) + bar + sformat(" %5i%c", entryCount(), fileSpec == "*" ? ' ' : '*') +
                   bar + " ";
    if (shownSearch.length() > 0)
        head = head + shownSearch + " " + bar + " ";
    CString place = joinName(path, fileSpec);
    CString marked;
    if (const int n = markedCount())
        marked = " " + bar + sformat(" %i marked, %llu %s", n, markedSize(), markedSize() == 1 ? "byte" : "bytes");
    const Dirent* entry = currentEntry();
    if (!entry)
        return head + place + marked;
    EntryDetails details = entryDetails(*entry, path);
    const CString between = " " + bar + " ";
    const auto excess = [&] {
        return cellsOf(head) + cellsOf(place) + cellsOf(marked) + cellsOf(between) + cellsOf(details.name) +
               cellsOf(details.particulars) - Console::width();
    };
    if (excess() > 0)
        place = endIn(place, std::max(cellsOf(place) - excess(), std::min(cellsOf(place), LeastPlaceCells)));
    if (excess() > 0)
        details.name = startIn(details.name, std::max(cellsOf(details.name) - excess(),
                                                      std::min(cellsOf(details.name), LeastNameCells)));
    return head + place + marked + between + details.name + details.particulars + details.link;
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

// An entry where it stands on the screen; nothing when it is off the screen.
void FileManager::drawEntry(int index, bool cursor)
{
    if (index < 0 || index >= entryCount())
        return;
    const int c = index / rowsPerColumn - firstColumn;
    if (c < 0 || c >= columns)
        return;
    const Dirent& entry = (*list)[index];
    const std::vector<Cell> cells =
        entryCells(entry, cursor ? cursorAttribute() : plainAttribute(index), isMarked(entry));
    const int column = EntryWidth * c + 1;
    const int row = index % rowsPerColumn + FirstListRow;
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
                drawEntry(k, k == current);
            else
                Console::writeCells(column, r + FirstListRow, column + EntryWidth - 1, r + FirstListRow, blank.data());
        }
    // The columns that no list column reaches, right of the last, are blank
    // in the list colours: nothing of an earlier screen stays there.
    const int width = Console::width();
    if (const int rest = width - EntryWidth * columns; rest > 0) {
        const std::vector<Cell> margin(static_cast<std::size_t>(rest), blank.front());
        for (int r = 0; r < rowsPerColumn; ++r)
            Console::writeCells(width - rest + 1, r + FirstListRow, width, r + FirstListRow, margin.data());
    }
    paintedCursor = current;
    paintedFirstColumn = firstColumn;
}

namespace {

// The sort menu: "-" turns the order round and waits for the key; Esc keeps
// the key the listing has.
class SortMenu : public StatusQuestion {
public:
    SortMenu() : StatusQuestion("Sort by: [~-] ~Name ~Ext ~Date ~Size") {}

    Outcome handleKey(int key) override
    {
        using Action = void (*)(SortMenu&);
        static const KeyBinding<Action> keys[] = {
            {Key::Esc, [](SortMenu&) {}},
            {'-', [](SortMenu& m) { m.reverse = true; }},
            {'n', [](SortMenu&) { sortCompare() = compareByName; }},
            {'e', [](SortMenu&) { sortCompare() = compareByExtension; }},
            {'d', [](SortMenu&) { sortCompare() = compareByDate; }},
            {'s', [](SortMenu&) { sortCompare() = compareBySize; }},
        };
        const Action action = findBinding(keys, key < 0x100 ? std::tolower(key) : key);
        if (!action)
            return Outcome::nothing();
        action(*this);
        if (key == '-')
            return Outcome::nothing();
        answered = true;
        return Outcome::finish(PaintStatus);
    }

    bool reverse = false;
};

using Command = Outcome (*)(FileManager&, int key);

// The command menu: a letter picks a command, which runs once the menu is
// gone; Esc picks none.
class CommandMenu : public StatusQuestion {
public:
    CommandMenu() : StatusQuestion("~View ~Edit ~Copy ~Del ~Ren ~Move ~Sort C~hdir M~kdir ~FileSpec ~Look") {}

    Outcome handleKey(int key) override;

    Command chosen = nullptr;
};

} // namespace

Outcome FileManager::sortMenu()
{
    SortMenu menu;
    apply(menu, Outcome::repaint(PaintAll));
    runScreen(menu);
    sortAscending() = !menu.reverse;
    list->sort(sortCompare());
    return Outcome::repaint(PaintTitle | PaintBody);
}

int FileManager::search(int forward, int directories)
{
    const int n = entryCount();
    if (n == 0)
        return 0;
    shownSearch = directories ? dirSearch : fileSearch;
    // The directories stand at the top.
    if (directories && !isDirectoryEntry(*currentEntry()))
        current = 0;
    if (shownSearch.length() == 0) {
        current = 0;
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
    current = found;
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

namespace {

// The text without its last character: a whole UTF-8 sequence, or one byte.
CString withoutLast(const CString& text)
{
    const char* begin = text;
    const char* end = begin + text.length();
    int last = 0;
    for (const char* p = begin; p < end; p += decodeUtf8(p, end).length)
        last = static_cast<int>(p - begin);
    return text.length() ? CString(SubCString(const_cast<CString&>(text), 1, last)) : text;
}

// What a typed key adds to the search text: a character key its UTF-8
// bytes, a byte in lower case (names are matched without case in ASCII).
std::string typedText(int key)
{
    char bytes[4];
    if (Key::isCharacter(key))
        return std::string(bytes, static_cast<std::size_t>(encodeUtf8(Key::codePoint(key), bytes)));
    return std::string(1, static_cast<char>(std::tolower(key)));
}

} // namespace

// A character goes into the directory search with Shift held, else into the
// file search. The cursor stays while its entry still begins with the text;
// a character that would leave no match is not kept, and that is said.
Outcome FileManager::typeAhead(int key)
{
    const int directories = Console::shiftDown() ? 1 : 0;
    CString& text = directories ? dirSearch : fileSearch;
    const CString before = text;
    const CString typed = text + CString(typedText(key).c_str());
    text = typed;
    shownSearch = text;
    const bool stays = currentEntry() && beginsWith(current, directories, text);
    if (!stays && !search(1, directories)) {
        text = before;
        shownSearch = text;
        return Outcome::show(sformat(directories ? "No directory begins with \"%s\"" : "No file begins with \"%s\"",
                                     static_cast<const char*>(typed)),
                             PaintCursor);
    }
    return Outcome::repaint(PaintCursor);
}

// Any key but the type-ahead ones ends the typing: the next letter starts a
// new search.
Outcome FileManager::forgetTypedText()
{
    if (!fileSearch.length() && !dirSearch.length() && !shownSearch.length())
        return Outcome::nothing();
    fileSearch = "";
    dirSearch = "";
    shownSearch = "";
    return Outcome::repaint(PaintTitle);
}

Outcome FileManager::toggleMark()
{
    const Dirent* entry = currentEntry();
    if (!entry)
        return Outcome::nothing();
    if (!isParentEntry(*entry)) {
        const std::string name(entry->name());
        if (marked.erase(name)) {
            markedBytes -= entry->size();
        } else {
            marked.insert(name);
            markedBytes += entry->size();
        }
    }
    // The entry left behind is painted with its mark.
    paintedCursor = current;
    if (current < entryCount() - 1)
        current = moveInListing(Key::Down, current, firstColumn, entryCount(), rowsPerColumn, columns).current;
    return Outcome::repaint(PaintCursor);
}

// Back to the previous match; only when there is none is the text shortened.
Outcome FileManager::typeAheadBack()
{
    const int directories = Console::shiftDown() ? 1 : 0;
    CString& text = directories ? dirSearch : fileSearch;
    if (text.length() && !search(0, directories)) {
        text = withoutLast(text);
        shownSearch = text;
        search(0, directories);
    }
    return Outcome::repaint(PaintCursor);
}

// Going up puts the cursor on the directory just left.
Outcome FileManager::enterDirectory()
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
    return Outcome::repaint(PaintAll);
}

// Esc: back to the viewer and its current buffer. With nothing left to show
// (every buffer was deleted, renamed or moved away) it ends the program as
// the home screen does.
Outcome FileManager::leave()
{
    if (home || !session().currentBuffer())
        return Outcome::quit(Key::Esc);
    // The buffer may have been released by a command that removed another one.
    const LoadResult loaded = session().show(session().current, loadContext());
    Outcome outcome = Outcome::finish();
    if (loaded.problem.length()) {
        outcome.message = loaded.problem;
        outcome.error = true;
    }
    return outcome;
}

namespace {

Outcome viewCommand(FileManager& m, int) { return m.viewEntry(); }
Outcome editCommand(FileManager& m, int) { return m.editEntry(); }
Outcome copyCommand(FileManager& m, int) { return m.copyEntry(); }
Outcome deleteCommand(FileManager& m, int) { return m.deleteEntry(); }
Outcome renameCommand(FileManager& m, int) { return m.renameEntry(); }
Outcome moveCommand(FileManager& m, int) { return m.moveEntry(); }
Outcome sortCommand(FileManager& m, int) { return m.sortMenu(); }
Outcome chdirCommand(FileManager& m, int) { return m.changeDirectory(); }
Outcome mkdirCommand(FileManager& m, int) { return m.makeDirectory(); }
Outcome fileSpecCommand(FileManager& m, int) { return m.setFileSpec(); }
Outcome markCommand(FileManager& m, int) { return m.toggleMark(); }
Outcome markPatternCommand(FileManager& m, int) { return m.markByPattern(); }
Outcome lookCommand(FileManager& m, int) { return m.lookInFiles(); }
Outcome menuCommand(FileManager& m, int) { return m.commandMenu(); }
Outcome escapeCommand(FileManager& m, int) { return m.leave(); }
Outcome backCommand(FileManager& m, int) { return m.typeAheadBack(); }
Outcome quitCommand(FileManager&, int key) { return Outcome::quit(key); }

Outcome enterCommand(FileManager& m, int)
{
    if (const Dirent* entry = m.currentEntry(); entry && isDirectoryEntry(*entry))
        return m.enterDirectory();
    return m.viewEntry();
}

Outcome cursorCommand(FileManager& m, int key)
{
    const ListMove to = moveInListing(key, m.current, m.firstColumn, m.entryCount(), m.rowsPerColumn, m.columns);
    m.current = to.current;
    m.firstColumn = to.firstColumn;
    return Outcome::repaint(PaintCursor);
}

// The mouse wheel moves the cursor one entry a notch.
Outcome wheelCommand(FileManager& m, int key)
{
    return cursorCommand(m, key == Key::WheelUp ? Key::Up : Key::Down);
}

Outcome firstEntry(FileManager& m, int)
{
    m.current = 0;
    m.reread();
    return Outcome::repaint(PaintAll);
}

Outcome help(FileManager&, int) { return runHelpScreen(); }

Outcome helpBook(FileManager&, int)
{
    const Outcome outcome = runHelpBook().outcome();
    Console::setCursorShape(CursorShape::Hidden);
    return outcome;
}

Outcome nextFileSearch(FileManager& m, int)
{
    if (m.fileSearch.length())
        m.search(1, 0);
    return Outcome::repaint(PaintCursor);
}

Outcome nextDirSearch(FileManager& m, int)
{
    if (m.dirSearch.length())
        m.search(1, 1);
    return Outcome::repaint(PaintCursor);
}

// The colour keys: F2-F6 the foregrounds, Shift+F2-F6 the backgrounds, each
// with the parts that show it.
struct ColourKey {
    std::int32_t Settings::*colour;
    unsigned paint;
};

const ColourKey listForeground{&Settings::listForegndColor, PaintBody};
const ColourKey listBackground{&Settings::listBackgndColor, PaintBody};
const ColourKey cursorForeground{&Settings::cursorForegndColor, PaintCursor};
const ColourKey cursorBackground{&Settings::cursorBackgndColor, PaintCursor};
const ColourKey statusForeground{&Settings::statusForegndColor, PaintStatus | PaintTitle};
const ColourKey statusBackground{&Settings::statusBackgndColor, PaintStatus | PaintTitle};
const ColourKey driveBarForeground{&Settings::driveBarForegndColor, PaintTitle};
const ColourKey driveBarBackground{&Settings::driveBarBackgndColor, PaintTitle};
// The highlight foreground also shows the marked entries.
const ColourKey highlightForeground{&Settings::highlightForegndColor, PaintTitle | PaintBody};
const ColourKey highlightBackground{&Settings::highlightBackgndColor, PaintTitle};

const KeyBinding<const ColourKey*> colourKeys[] = {
    {Key::F2, &listForeground},          {Key::ShiftF1 + 1, &listBackground},
    {Key::F3, &cursorForeground},        {Key::ShiftF1 + 2, &cursorBackground},
    {Key::F4, &statusForeground},        {Key::ShiftF1 + 3, &statusBackground},
    {Key::F5, &driveBarForeground},      {Key::ShiftF1 + 4, &driveBarBackground},
    {Key::F6, &highlightForeground},     {Key::ShiftF1 + 5, &highlightBackground},
};

const KeyBinding<Command> keyCommands[] = {
    {Key::Esc, escapeCommand},
    {Key::Enter, enterCommand},
    {'/', menuCommand},
    {':', menuCommand},
    {Key::Backspace, backCommand},
    {Key::Up, cursorCommand},
    {Key::Down, cursorCommand},
    {Key::Left, cursorCommand},
    {Key::Right, cursorCommand},
    {Key::PgUp, cursorCommand},
    {Key::PgDn, cursorCommand},
    {Key::Home, cursorCommand},
    {Key::End, cursorCommand},
    {Key::WheelUp, wheelCommand},
    {Key::WheelDown, wheelCommand},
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
    {Key::alt('l'), lookCommand},
    {Key::AltQ, quitCommand},
    {Key::AltA, quitCommand},
    {Key::AltX, quitCommand},
};

// The command menu's letters; S resets before it sorts.
Outcome resetAndSort(FileManager& m, int key)
{
    m.reset();
    return sortCommand(m, key);
}

const KeyBinding<Command> menuCommands[] = {
    {'v', viewCommand}, {'e', editCommand}, {'c', copyCommand}, {'d', deleteCommand}, {'r', renameCommand},
    {'m', moveCommand}, {'s', resetAndSort}, {'h', chdirCommand}, {'k', mkdirCommand}, {'f', fileSpecCommand},
    {'l', lookCommand},
};

Outcome CommandMenu::handleKey(int key)
{
    if (key != Key::Esc) {
        chosen = findBinding(menuCommands, key < 0x100 ? std::tolower(key) : key);
        if (!chosen)
            return Outcome::nothing();
    }
    answered = true;
    return Outcome::finish(PaintStatus);
}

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
        return (key >= ' ' && key < 0x100) || Key::isCharacter(key);
    }
}

// Two outcomes of one key: both paints, and the later message where it has one.
Outcome merged(const Outcome& first, const Outcome& then)
{
    Outcome outcome = then;
    outcome.paint |= first.paint;
    if (!then.message.length()) {
        outcome.message = first.message;
        outcome.error = first.error;
    }
    return outcome;
}

} // namespace

Outcome FileManager::commandMenu()
{
    CommandMenu menu;
    apply(menu, Outcome::repaint(PaintAll));
    runScreen(menu);
    return menu.chosen ? menu.chosen(*this, 0) : Outcome::nothing();
}

Outcome FileManager::handleKey(int key)
{
    const bool driveKey = key >= 1 && key <= 26 && Console::ctrlDown();
    Outcome outcome;
    // The title drops the typed text at once: a prompt that the command
    // opens stands over the screen as it now is.
    if (driveKey || !isTypeAheadKey(key))
        paint(forgetTypedText().paint);
    // Ctrl with a letter changes the drive, whatever else its code means:
    // Linux has no drive letters, the one drive is the root.
    if (driveKey)
        return merged(outcome, Outcome::fail(sformat("%c: invalid disk", 'A' + key - 1)));
    if (const Command command = findBinding(keyCommands, key))
        outcome = merged(outcome, command(*this, key));
    else if (const ColourKey* colour = findBinding(colourKeys, key)) {
        settings().*colour->colour = nextColour(settings().*colour->colour);
        outcome = merged(outcome, Outcome::repaint(colour->paint));
    } else if (isTypeAheadKey(key))
        outcome = merged(outcome, typeAhead(key));
    if (!outcome.done && !outcome.quitKey) {
        const int first = firstColumn;
        keepCursorVisible();
        if (firstColumn != first)
            outcome.paint |= PaintBody;
    }
    return outcome;
}

void FileManager::run(int homeScreen)
{
    home = homeScreen;
    layout();
    reread();
    apply(*this, Outcome::repaint(PaintAll));
    StatusLine::holdMessage(MessageHoldTicks);
    runScreen(*this);
}
