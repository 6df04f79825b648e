#pragma once

#include "filebuffer.h"
#include "linkedlist.h"

#include <pellix/cstring.h>

// The files beside the program, derived from its own path: the help text, the
// help book (manual page), the styles file and the settings file.
struct ProgramFiles {
    CString helpText;     // vdr.hlp
    CString helpBook;     // vdr.1
    CString styles;       // vdr.set
    CString settingsRead; // vdr.ini to read at start-up
    CString settingsSave; // vdr.ini that Ctrl+S writes
    CString encodingRead; // vdr.enc, the default encoding, read at start-up
    CString encodingSave; // vdr.enc that Ctrl+S writes
    CString coloursRead;  // vdr.col, colours beyond the record, read at start-up
    CString coloursSave;  // vdr.col that Ctrl+S writes
    CString config;       // vdr.conf, the settings written by hand, read at start-up
};

// The loaded files of the run and which of them is shown. Every screen
// reaches the buffers through this one list: switching, closing, finding a
// file's buffer, and the rule that a buffer left behind gives up its memory
// unless files are kept loaded.
class BufferList {
public:
    BufferList() = default;
    BufferList(const BufferList&) = delete;
    BufferList& operator=(const BufferList&) = delete;

    int count() const { return buffers.count(); }
    // Null when no buffer is current.
    FileBuffer* currentBuffer() const;
    // The index of the first buffer of the file; -1 when none is loaded.
    int find(const CString& fullName) const;
    // A buffer left behind gives up its contents unless files are kept
    // loaded (piped contents are always kept), or every buffer is followed.
    static void release(FileBuffer& buffer);
    // Makes index current and loads it, releasing the buffer left behind
    // (not when it is index itself). What loading found to tell; the
    // context is what loading is given (filebuffer.h).
    LoadResult show(int index, const LoadContext& context);
    // Removes the current buffer; the next one (or the last) becomes current.
    void closeCurrent();
    // A file that was deleted, renamed or moved loses its buffer. The buffer
    // that was current stays current where it still exists; when it was the
    // one removed, the one that took its place (or the last) is current.
    void forget(const CString& fullName);
    // A loaded buffer of the file is read again: released now, and loaded
    // again at once when it is the current one.
    void reload(const CString& fullName, const LoadContext& context);
    void clear();

    LinkedList<FileBuffer> buffers;
    int current = -1;
    // The file manager is the home screen: Esc in the viewer goes back to it.
    bool home = false;
};

// The run's session: its buffers, the program's files, the start directory.
BufferList& session();
ProgramFiles& programFiles();
// The directory that was current at start-up; leaving returns to it.
CString& startDirectory();
// As at start: no buffers, none current, no home screen, no program files
// derived and no start directory. For tests.
void resetSession();
