#pragma once

#include "cell.h"
#include "filebuffer.h"

#include <cstdint>
#include <string>
#include <vector>

// A new buffer that shows the files of paths merged by the times of their
// lines (merge.h), named "merged (3 files)": each file's style gives its
// TIMESTAMP, and each a short name for the gutter. It is read when it is
// first shown, as a pipe is, and never read again; following it follows the
// files.
FileBuffer* newMergedBuffer(const std::vector<std::string>& paths, bool follow = false);
bool isMerged(const FileBuffer& buffer);

// Where a merged view's line came from: its file, its short name, its place
// among the files and its number in the file (0 for the first).
struct LineOrigin {
    std::string path;
    std::string label;
    int source = -1;
    std::int64_t line = -1;
};
// False for a line that is not a merged view's, or not merged yet.
bool originOf(const FileBuffer& buffer, std::int64_t line, LineOrigin& origin);

// The cells of a line's source in the gutter: its short name in its file's
// colour, padded to width cells (the last a blank); blanks for a line
// whose origin is not known (a wrapped line's later rows).
std::vector<Cell> sourceCells(const FileBuffer& buffer, std::int64_t line, int width, bool shown);

// Starts or stops following a merged view: the files are looked at for new
// lines, which come in as they arrive. A merge that ended is merged again,
// following. False with why when it could not start.
bool followMerged(FileBuffer& buffer, bool on, const LoadContext& context, CString& problem);

class BufferList;
// The files an answer names by their buffer numbers ("1 3 4", blanks or
// commas between), else (an empty answer) every file loaded that is read
// by its name: their paths, in the order given. "" when they will do, else
// why not ("No file 7", "File 2 cannot be merged: it is not a file on disk").
std::string filesToMerge(const BufferList& list, const std::string& answer, std::vector<std::string>& paths);
