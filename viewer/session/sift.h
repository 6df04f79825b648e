#pragma once

#include "filebuffer.h"
#include "searchengine.h"

// The filter's sifting of a buffer's lines: the filter keeps the ascending
// list of the lines it shows (LineFilter, the place's filter), found with the
// searches' byte search over the buffer's data.

// The pattern a filter picks its lines with, as searches match them.
SearchPattern filterPattern(const LineFilter& filter, const FileBuffer& buffer);

// The lines found so far, and of a file whose lines are still being found
// those found meanwhile, until they all are: the filter works beside the
// search for line ends. A stream is filtered as far as it came (and later
// as it comes). The pattern's stop check is asked between pieces and
// between waits; false when it stopped the sifting.
bool siftFoundLines(FileBuffer& buffer, SearchPattern& pattern, LineFilter& filter);

// The buffer's filter, if any, looks at the lines that arrived since it last
// looked. It is not stopped between pieces (it cannot be given up half done);
// stop is the pattern's stop check inside a long line. A view that showed
// nothing shows the first lines that came.
void siftArrivedLines(FileBuffer& buffer, const StopCheck& stop);
