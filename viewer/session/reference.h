#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// A place in another file that a line of text names: "path:line" or
// "path:line:column" (grep -n, ripgrep, compilers), or File "path", line N
// (Python's tracebacks).
struct Reference {
    // The bytes of the line that name it: [first, end).
    std::size_t first = 0;
    std::size_t end = 0;
    // The path as the line spells it, and the file it names (empty while
    // none is known).
    std::string path;
    std::string file;
    // From 1; the column 0 when the line names none.
    std::int64_t line = 0;
    std::int64_t column = 0;
};

// Only the start of a long line is read for references.
constexpr std::size_t ReferenceBytes = 4096;

// Every way the text can be read as a reference, by where each starts; at
// one start the longer path first. A path may hold colons and blanks: a
// name that starts the line reaches back to its start. A path of digits
// (and colons) alone, or one that starts with a drive letter ("C:\", "C:/"), is none.
std::vector<Reference> referenceForms(std::string_view text);

// The file a path names, as a name to open; empty when it names no regular
// file.
using FileFinder = std::function<std::string(const std::string& path)>;

// The references of a text whose paths name files: of the forms that
// overlap, the one that starts first, and at one start the longest path
// that names a file. With missing, the path of the first form that names
// no file and overlaps none that does goes there (empty when there is none).
std::vector<Reference> readReferences(std::string_view text, const FileFinder& find,
                                      std::string* missing = nullptr);

// A finder for paths relative to the first of folders where a regular file
// of that path exists (an absolute path as it is).
FileFinder filesUnder(std::vector<std::string> folders);
