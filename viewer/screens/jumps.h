#pragma once

#include "reference.h"
#include "screen.h"
#include "viewplace.h"

#include <cstdint>
#include <string>
#include <vector>

class FileBuffer;

// Jumps and the way back: a jump (following a reference, going to a line,
// an offset or a bookmark, Home, End, switching buffers, a hit chosen from
// the hit list) leaves the place it left on a stack of earlier places, and
// ' goes back to the last of them.

// Where the view of the session's current buffer is: the buffer, its page,
// its sideways scroll and its selection.
struct JumpPlace {
    std::uint64_t serial = 0; // the buffer's; 0 when no buffer is shown
    std::string file;         // its full name, to load it again if it was closed
    LineNumber top = 0;
    LineNumber wrapTopLine = -1;
    std::int32_t wrapTopRow = 0;
    std::int64_t hexTop = 0;
    CellColumn left;
    LineNumber selected = -1;
    ByteOffset matchColumn;
    std::int64_t matchLength = 0;
    std::int64_t hexMatch = -1;
    std::int64_t hexMatchLength = 0;
    bool operator==(const JumpPlace&) const = default;
};
JumpPlace placeNow();

// After a jump: the place it left goes on the stack, unless the jump left
// the view where it was. The stack keeps the last MostEarlierPlaces.
constexpr std::size_t MostEarlierPlaces = 100;
void noteJump(const JumpPlace& left);
// How many places are on the stack (tests).
std::size_t earlierPlaces();

// ': back to the last place on the stack, exactly as it was; it is taken
// off. A buffer closed since is loaded again when its file still exists;
// "No earlier place" when none is left.
Outcome goBack();

// J: follows the reference in the selected line, else the first on the
// page; a second J from the view as the first left it follows the next one
// after it. The file named is shown (loaded as a new buffer when it is not
// one yet) with the line in the top third of the page and the column's
// character, or else the whole line, selected. From then on the view
// underlines the references on its page. On a merged view, J opens the
// selected line, else the top line, in its own file.
Outcome followReference();

// The references of a line of a buffer, as J reads them: paths relative to
// the buffer's folder, else to the start directory.
std::vector<Reference> referencesOf(const FileBuffer& buffer, LineNumber line, std::string* missing = nullptr);

// As at start: no earlier places, no reference followed (tests).
void resetJumps();
