#pragma once

#include "filebuffer.h"
#include "screen.h"

#include <optional>

// The text view's moves while long lines wrap: paging and scrolling go by
// screen rows through the rows of the shown lines, and the page may begin
// inside a line. Sideways scrolling does nothing. Empty for other keys.
std::optional<Outcome> wrappedMove(FileBuffer& buffer, int key);
