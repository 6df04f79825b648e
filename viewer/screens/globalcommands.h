#pragma once

#include "screen.h"

#include <pellix/cstring.h>

// The view of the session's current buffer: the keys that act on the whole
// viewer (settings and the current style, the buffer list, the other
// screens, the shell and leaving), then the buffer's own keys. Its state is
// the session's; it paints the banner, the top line, the page and the marks.
class ViewScreen : public Screen {
public:
    Outcome handleKey(int key) override;
    void paint(unsigned what) override;
    Outcome wake() override;
    // A count of the terms in the buffer shown goes on (terms.h): the loop
    // is woken for its next step.
    void idle() override;
};

// Alt+T: follows every loaded file and pipe at once (followall.h), the
// buffer shown on its end as T follows it. Buffer keys (1..9, Alt+N, Alt+P,
// B) then show their buffer on its end, still following; the moving keys go
// on following; any other key ends the following of all of them.
Outcome followEveryBuffer();
// Ends following every buffer, the one shown too; nothing when not
// following all.
void stopFollowingAll();

// The view handles key as the key loop would, the outcome applied (tests).
// A quit throws LeaveRequest.
void handleGlobalKey(int key);

// How the global keys reach the file manager: by default the file manager
// of the run (made on the current directory on first use), on the session's
// buffers. It returns when a file was viewed (the session's current buffer,
// loaded) or, not at home, on Esc. Tests put their own in place; null puts
// the default back.
using FileManagerEntry = void (*)(int home);
void setFileManagerEntry(FileManagerEntry entry);
// The file manager of the run is made on directory (empty: the current one).
void startFileManager(const CString& directory);
// The file manager of the run; null until it is made.
class FileManager;
FileManager* fileManagerOfRun();
// Runs the file manager through the entry.
void enterFileManager(int home);
// The file manager of the run is gone (at the end of the run).
void endFileManager();
// As at start: no file manager made, and the default entry. For tests.
void resetGlobalCommands();
