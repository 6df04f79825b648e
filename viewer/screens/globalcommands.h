#pragma once

#include "linkedlist.h"

class FileBuffer;

// The keys that act on the whole viewer; every other key goes to the current
// buffer. Returns 1 when the key was a global command.
int handleGlobalKey(int key);

// How the global keys reach the file manager: by default FileManager::run on
// the viewer's file manager, made on the current directory on first use.
// Tests put their own in place; null puts the default back.
using FileManagerEntry = void (*)(LinkedList<FileBuffer>& buffers, int& current, int home);
void setFileManagerEntry(FileManagerEntry entry);
