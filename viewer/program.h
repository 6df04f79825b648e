#pragma once

#include "linkedlist.h"

#include <pellix/cstring.h>

#include <string>

class Dirent;
class FileBuffer;
class FileManager;
struct FileInfo;
struct Style;

// The files beside the program, derived from its own path: the help text, the
// help book (manual page), the styles file and the settings file.
struct ProgramFiles {
    CString helpText;     // vdr.hlp
    CString helpBook;     // vdr.1
    CString styles;       // vdr.set
    CString settingsRead; // vdr.ini to read at start-up
    CString settingsSave; // vdr.ini that Ctrl+S writes
};

// Where each file is looked for: $XDG_CONFIG_HOME/vdr (or ~/.config/vdr), then
// beside the program, then <prefix>/share/vdr. programPath is the real path of
// the program; the name's extension is replaced, or appended when it has none.
ProgramFiles deriveProgramFiles(const char* programPath);
ProgramFiles& programFiles();

// The directory that was current at start-up; leaving returns to it.
CString& startDirectory();

// The style of the buffer drawn last; null when it has none.
Style*& currentStyle();

// The main routine's state, for the global commands, the buffer picker and
// the file manager.
struct ViewerState {
    LinkedList<FileBuffer> buffers;
    int current = -1;
    int lastKey = 27;
    bool quit = false;
    bool home = false;
    // Made on first use and kept to the end of the run.
    FileManager* fileManager = nullptr;
};
ViewerState& viewer();

// A new description of a listed file (not piped).
FileInfo* infoFromEntry(const Dirent& entry);

// Appends a buffer for every file the argument matches, skipping directories,
// system files and files already in the list.
void addFiles(const char* argument, LinkedList<FileBuffer>& list);
// Releases the current buffer (unless files are kept loaded), makes index
// current, loads it, draws its top line and page.
void switchToBuffer(int index);

// $XDG_CONFIG_HOME/vdr, or ~/.config/vdr.
std::string configDirectory();

// What comes before the screen is taken over: the size check, the start
// directory, the derived names, the settings and the styles. Messages go to
// the standard error stream; returns 0, or the exit code to end with.
int startUp(int width, int height, const char* programPath);
// The rest of the program once the console is attached; returns the exit code.
int runViewer(int argc, char** argv);
