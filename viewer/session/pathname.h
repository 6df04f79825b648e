#pragma once

#include <pellix/cstring.h>

#include <string>

// Linux file names as they are: every byte but '/' and NUL belongs to a name,
// so a backslash, '[', '*' or '?' is never rewritten or read as a pattern.
// (pellix's path helpers turn a backslash into the separator; real names must
// not go through them.)

// dir + "/" + name, with no separator doubled; a name that is already
// absolute is returned as it is.
CString joinName(const CString& dir, const CString& name);

// The last part of a name: what follows its last '/' ("" for the root).
CString lastName(const CString& name);

// The current directory exactly as the system names it ("" when it cannot
// be had): pellix's queryCurrentDir rewrites a backslash in a real name.
CString workingDirectory();

// The user's home directory: $HOME, else the password database's; "" when
// neither gives one.
std::string userHomeDirectory();
