#pragma once

#include "linkedlist.h"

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

// The full-screen directory browser: one object for the whole run, so that
// the directory, the FileSpec pattern, the cursor and the search texts
// survive from one visit to the next.
class FileManager {
public:
    FileManager();                         // the current directory
    explicit FileManager(const CString& dir);
    ~FileManager();
    FileManager(const FileManager&) = delete;
    FileManager& operator=(const FileManager&) = delete;

    // The key loop. With home set, Esc ends the program; a view returns with
    // that buffer loaded and current.
    void run(LinkedList<FileBuffer>& buffers, int& currentBuffer, int home);

    // The listing and its screen.
    void refresh();
    // The title row's text (bytes, shown as code page 437 glyphs): position,
    // count, typed text and listed path, then the marked entries' count and
    // size and the current entry's name, size, date, time and link target.
    CString titleText() const;
    // The cursor to the first entry, the search texts empty.
    void reset();
    void drawTitle();
    void drawDriveBar();
    void drawList();
    void drawEntry(const Dirent& entry, int column, int row);
    void markEntry(int index, int on);
    void sortMenu();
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
    void toggleMark();
    void markByPattern();
    bool isMarked(const Dirent& entry) const;
    int markedCount() const;
    unsigned long long markedSize() const;

    // The file operations: view, edit and rename act on the current entry;
    // copy, move and delete on selectedEntries(), with one question for all
    // of them. Then the prompts that change what is listed.
    int viewEntry(LinkedList<FileBuffer>& buffers, int& currentBuffer);
    int editEntry(LinkedList<FileBuffer>& buffers, int& currentBuffer);
    int copyEntry(LinkedList<FileBuffer>& buffers, int& currentBuffer);
    int deleteEntry(LinkedList<FileBuffer>& buffers, int& currentBuffer);
    int renameEntry(LinkedList<FileBuffer>& buffers, int& currentBuffer);
    int moveEntry(LinkedList<FileBuffer>& buffers, int& currentBuffer);
    void changeDirectory();
    void makeDirectory();
    void setFileSpec();

    // What a key of the loop leads to.
    enum class Flow { Stay, Return };
    Flow handleKey(int key, LinkedList<FileBuffer>& buffers, int& currentBuffer, int home);

    std::unique_ptr<FileList> list;
    CString path;     // the listed directory, a full path
    CString fileSpec; // filters the files; "*" at the start
    int current = 0;
    int firstColumn = 0;
    int rowsPerColumn = 0;
    int columns = 0;
    CString fileSearch;
    CString dirSearch;
    CString shownSearch;
    // The marked entries of the listed directory, by listed name (marker
    // included); forgotten when another directory is listed.
    std::set<std::string> marked;

private:
    // refresh is these two: the listing read again, and the screen drawn.
    void reread();
    void drawScreen();
    // The cursor on the entry of that listed name.
    void placeCursorOn(const CString& listedName);
    // 1 when entry i is of the kind asked for and its name begins with text.
    bool beginsWith(int i, int directories, const CString& text) const;
    void forgetTypedText();
    int plainAttribute(int index) const;
    void takeScreenSize();
    void enter();
    void moveCursor(int key);
    void changeDrive(int code);
    void typeAhead(int key);
    void typeAheadBack();
    Flow commandMenu(LinkedList<FileBuffer>& buffers, int& currentBuffer);
    void leave(LinkedList<FileBuffer>& buffers, int& currentBuffer, int home);
    void enterDirectory();
    // A name typed at a prompt, taken in the listed directory when relative.
    CString inListedDirectory(const CString& name) const;
    // The copy or move prompt's answer as a full name: "~" and "$HOME" for
    // the home directory, the root for an empty answer.
    std::string answeredPlace(const char* answer) const;
};

// Ends the program from the file manager: leaves the screen as the key asks
// and exits with code 0.
[[noreturn]] void leaveFromFileManager(int key);
