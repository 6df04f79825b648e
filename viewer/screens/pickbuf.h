#pragma once

#include "linkedlist.h"

#include <pellix/cstring.h>

class FileBuffer;

// The buffer picker: one line per loaded buffer in a pick list titled
// "Select Buffer". A pick makes that buffer current; the view is redrawn
// either way, because the list covered the screen.
void selectBuffer(LinkedList<FileBuffer>& buffers, int& current);

// The entry the picker opened on last; it opens there next time (0 at start).
int& lastPicked();

// The picker's line for one buffer: date, time, size and a label of at most
// 50 characters for a name that leaves room for it.
CString pickerEntry(const FileBuffer& buffer);
