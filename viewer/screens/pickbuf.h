#pragma once

#include <pellix/cstring.h>

class FileBuffer;

// What selectBuffer returns when there was nothing to choose from.
constexpr int NoChoice = -2;

// The buffer picker: one line per buffer of the session in a pick list
// titled "Select Buffer", opened on the current buffer. Returns the index
// picked, or -1 after Esc. It switches nothing: the caller shows the buffer
// picked, and after a pick or Esc paints the whole screen again, which the
// list covered. With one buffer or none there is no choice: the error
// "can't choose, no other files loaded" is on the status line, no list
// covered the screen, and NoChoice is returned (a repaint would hide the
// error). A quit key throws LeaveRequest.
int selectBuffer();

// The entry picked last (0 at start).
int& lastPicked();
// The first entry picked last, as at start. For tests.
void resetPickBuffer();

// The picker's line for one buffer: date, time, size and a label of at most
// labelLimit cells: the full name, or "..." and the end of it that fits.
CString pickerEntry(const FileBuffer& buffer, int labelLimit);
// The label limit that fills the screen's width.
int pickerLabelLimit();
