#pragma once

#include "screen.h"

#include <pellix/cstring.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

class Dirent;
class FileBuffer;
class FileList;

// Where the cursor of the listing goes for one key: the new current entry and
// first column on the screen, and whether the whole list is to be drawn again.
struct ListMove {
    int current;
    int firstColumn;
    bool redraw;
};

// The cursor keys over columns of rows entries, columns of them on the screen:
// Up, Down, Left, Right, PgUp, PgDn, Home and End. A key that does not apply
// (or an empty listing) leaves current and firstColumn as they are.
ListMove moveInListing(int key, int current, int firstColumn, int count, int rows, int columns);

// A question or menu on the status line: its hotkey markup stays there (the
// name, when there is one, shown as it is in place of the markup's "%s")
// until a key answers it; then the banner comes back. Each kind handles its
// keys through its own key table.
class StatusQuestion : public Screen {
public:
    explicit StatusQuestion(CString markup, CString name = CString()) : markup(markup), name(name) {}
    void paint(unsigned what) override;

protected:
    CString markup;
    CString name;
    bool answered = false;
};

// The full-screen directory browser: one object for the whole run, so that
// the directory, the FileSpec pattern, the cursor and the search texts
// survive from one visit to the next. It works on session()'s buffers.
class FileManager : public Screen {
public:
    FileManager();                         // the current directory
    explicit FileManager(const CString& dir);
    ~FileManager() override;
    FileManager(const FileManager&) = delete;
    FileManager& operator=(const FileManager&) = delete;

    // The key loop. With home set, Esc ends the program; a view returns with
    // that buffer loaded and current.
    void run(int home);

    // One key: the state changed, and what is to be painted or shown.
    Outcome handleKey(int key) override;
    // Rows and columns of the listing for the console's size, the cursor's
    // entry kept on the screen.
    void layout() override;
    void paint(unsigned what) override;

    // The listing read again (the cursor kept in it); nothing is drawn.
    void reread();
    // The title row's text (bytes, shown as code page 437 glyphs): position,
    // count, typed text and listed path, then the marked entries' count and
    // size and the current entry's name, size, date, time and link target.
    CString titleText() const;
    // The cursor to the first entry, the search texts empty.
    void reset();
    // The first column moved so that the current entry is on the screen.
    void keepCursorVisible();
    int entryCount() const;
    // Null when the listing is empty.
    Dirent* currentEntry() const;
    // What copy, move and delete act on: the marked entries in listing order,
    // else the current entry alone; empty when there is neither.
    std::vector<const Dirent*> selectedEntries() const;

    // One step of the type-ahead search; 1 when the cursor was placed.
    int search(int forward, int directories);

    // Marking: the current entry on or off (never the parent entry), then the
    // cursor one down; by a FileSpec pattern typed at a prompt, an empty
    // answer unmarking all.
    Outcome toggleMark();
    Outcome markByPattern();
    bool isMarked(const Dirent& entry) const;
    int markedCount() const;
    // The marked entries' sizes added, kept as the marks change.
    unsigned long long markedSize() const;
    void clearMarks();

    // The file operations: view, edit and rename act on the current entry;
    // copy, move and delete on selectedEntries(), with one question for all
    // of them. Then the prompts and the menu that change what is listed.
    Outcome viewEntry();
    Outcome editEntry();
    Outcome copyEntry();
    Outcome deleteEntry();
    Outcome renameEntry();
    Outcome moveEntry();
    Outcome changeDirectory();
    Outcome makeDirectory();
    Outcome setFileSpec();
    // Asks for a text and lists every line of the marked files, or of every
    // file listed, that holds it; a file becomes a buffer only when it
    // holds a hit. Enter on a hit shows it, and the file manager is done.
    Outcome lookInFiles();
    Outcome sortMenu();
    Outcome commandMenu();
    // Esc: back to the viewer, or, at home or with nothing to show, out of
    // the program.
    Outcome leave();
    Outcome enterDirectory();
    Outcome typeAhead(int key);
    Outcome typeAheadBack();
    Outcome forgetTypedText();

    std::unique_ptr<FileList> list;
    CString path;     // the listed directory, a full path
    CString fileSpec; // filters the files; "*" at the start
    int current = 0;
    int firstColumn = 0;
    int rowsPerColumn = 0;
    int columns = 0;
    // Set by run: Esc ends the program.
    int home = 0;
    CString fileSearch;
    CString dirSearch;
    CString shownSearch;
    // The marked entries of the listed directory, by listed name (marker
    // included); forgotten when another directory is listed. Changed by
    // toggleMark, markByPattern, clearMarks and reread, which keep
    // markedSize.
    std::set<std::string> marked;

private:
    unsigned long long markedBytes = 0;
    void drawTitle();
    void drawDriveBar();
    void drawList();
    void drawEntry(int index, bool cursor);
    // The cursor as it was last painted, so that a move paints two entries.
    int paintedCursor = -1;
    int paintedFirstColumn = -1;
    // The cursor on the entry of that listed name.
    void placeCursorOn(const CString& listedName);
    // 1 when entry i is of the kind asked for and its name begins with text.
    bool beginsWith(int i, int directories, const CString& text) const;
    int plainAttribute(int index) const;
    // A name typed at a prompt, taken in the listed directory when relative.
    CString inListedDirectory(const CString& name) const;
    // The copy or move prompt's answer as a full name: "~" and "$HOME" for
    // the home directory, the root for an empty answer.
    std::string answeredPlace(const char* answer) const;
};
