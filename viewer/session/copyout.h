#pragma once

#include "filebuffer.h"
#include "fsops.h"

#include <pellix/cstring.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// Copying out what a view shows: a range of lines of the text view (or of
// bytes of the hex view) as text, handed on in pieces to wherever it goes:
// the clipboard, a file, a command's standard input. Nothing here draws.

// Lines first..last of the text (numbered from 0, both included), or with
// bytes set the bytes first..last of the hex view.
struct CopyRange {
    bool bytes = false;
    std::int64_t first = 0;
    std::int64_t last = -1;
};

// An answer to the range prompt read for a view: the range, or why the
// answer gives none.
struct RangeReading {
    CopyRange range;
    CString error; // "" when there is a range
};

// The text view's answers: "120-180", "120+10" (ten lines from 120), "120",
// "." (the selected line, else the top line), "'3" (from bookmark 3 to the
// selected or the top line), "" (the lines on the page). The hex view's
// take byte offsets (0x3e0, or decimal) in the same forms; "." is the
// selected match, else the top row; "" the page's bytes. Line numbers are
// counted from 1 as the file's own; a range may reach past the end (the
// copy stops at the last line or byte).
RangeReading readCopyRange(const FileBuffer& buffer, const char* answer, bool hex);

// A line's text as the text view shows it as text: with ANSI colours on
// the colour sequences are taken out, with text with layout on the
// overstrikes (X BS Y leaves Y) and the bold and underline codes. Tabs,
// UTF-8 and every other byte stay as the file holds them. Appended to out,
// without a line end.
void appendShownText(std::string& out, const char* text, std::size_t length, bool layout, bool ansi,
                     TextEncoding encoding);

// What a copy handed on: the lines (0 for bytes) and bytes; whether the
// stop check ended it, or the sink's error (an errno).
struct CopyCount {
    std::int64_t lines = 0;
    std::int64_t bytes = 0;
    bool stopped = false;
    int error = 0;
};

// Takes a piece of the text; 0, or an errno that ends the copy.
using CopySink = std::function<int(const char* bytes, std::size_t n)>;

// Hands the text of the range to sink in pieces of some hundreds of KiB:
// each line (through the view's filter, only the lines it shows) with a
// newline after it, or the bytes themselves. The range is cut at the end of
// the text. The stop check is asked between pieces.
CopyCount copyRange(const FileBuffer& buffer, const CopyRange& range, const CopySink& sink,
                    const fsops::StopCheck& stop = {});

// The whole text of a range in memory, at most limit bytes: past it the
// copy ends with EFBIG and the text is left empty.
CopyCount gatherRange(const FileBuffer& buffer, const CopyRange& range, std::string& text, std::size_t limit,
                      const fsops::StopCheck& stop = {});

// The text of the range written to a new file at target, which takes the
// name only when whole (fsops::writeFile); count says what went. A stop
// gives fsops::Stopped, and nothing is left of the file.
fsops::Result writeRange(const FileBuffer& buffer, const CopyRange& range, const std::string& target,
                         fsops::Replace replace, CopyCount& count, const fsops::StopCheck& stop = {});

// What running a command on copied text came to.
struct CommandRun {
    bool started = false;
    bool stopped = false;
    int status = -1;      // as waitpid gives it
    std::string output;   // its standard output, whole
    CString firstError;   // the first line of its error output
    CopyCount fed;        // what reached its standard input
};

// Runs /bin/sh -c command (in a process group of its own) with the text of
// the range on its standard input, its output and errors kept in memory
// files; the text never appears on a command line. A command that stops
// reading early is no fault. The stop check ends the feeding and the wait:
// the command's group is then ended (SIGTERM) and nothing is kept.
CommandRun pipeRange(const FileBuffer& buffer, const CopyRange& range, const char* command,
                     const fsops::StopCheck& stop = {});
