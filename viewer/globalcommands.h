#pragma once

// The keys that act on the whole viewer; every other key goes to the current
// buffer. Returns 1 when the key was a global command.
int handleGlobalKey(int key);
