#pragma once

#include "copyout.h"
#include "linkedlist.h"
#include "screen.h"

#include <pellix/cstring.h>

#include <cstddef>

class FileBuffer;

// Y in the text and the hex view: asks "Copy lines" (in the hex view "Copy
// bytes") for a range, then "Copy to: ~Clipboard ~File ~Pipe", and copies
// the range's text there: to the terminal's clipboard (8 MiB at most), to a
// file written whole (an existing one replaced only after a question), or
// to a shell command's standard input, whose output opens as a new buffer
// named after the command. Esc stops a long copy, and nothing partial is
// kept.
Outcome copyOut(FileBuffer& buffer);

// The range to the clipboard, with the count said on the status line.
Outcome copyToClipboard(FileBuffer& buffer, const CopyRange& range);

// The mouse over the text view (keys.h's mouse codes): a drag over rows
// selects their lines, scrolling a row when it passes the top or the
// bottom row of the page (scroll moves the page: -1 up, 1 down, and says
// whether it moved), and its release copies them to the clipboard.
// The lines dragged over are drawn selected (the place's drag lines) until
// the release, or until endDrag, which says whether any were.
using ScrollPage = bool (*)(FileBuffer& buffer, int rows);
Outcome dragLines(FileBuffer& buffer, int key, ScrollPage scroll);
bool endDrag(FileBuffer& buffer);

// The range prompt's answers, kept for the run; and as at start (tests).
LinkedList<CString>& copyRangeHistory();
void resetCopyOut();

// Clipboard text beyond this is refused whole.
constexpr std::size_t MaxClipboardBytes = 8 << 20;
