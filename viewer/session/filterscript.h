#pragma once

#include <pellix/cstring.h>

// A filter's command template made into a script for /bin/sh -c that takes
// the file name as its first argument ($1). The template is read as the
// shell will read it, command substitutions $( ) and `...` with their own
// quoting, and every "%s" becomes a reference to the name that is right
// where it stands: "${1}" outside quotes, ${1} inside double quotes, and
// inside single quotes the quotes closed around "${1}". "%%" is "%";
// nothing else of the template is changed. The name never becomes part of
// the command text, so nothing in it is ever run.
//
// A template whose reading is not certain is refused rather than guessed
// at: a quote, $( or ` left open; "%s" right after a backslash or a "$",
// inside ${ } or arithmetic; `...` holding "%s" or a double quote inside
// double quotes; case inside $( ); a here-document; $[ ]; a backslash in
// $'...'; nesting past 32 levels.
struct FilterScript {
    // The script; empty when the template is refused.
    CString script;
    // Why the template cannot be read; empty when it can.
    CString problem;
};
FilterScript filterScript(const char* templ);
