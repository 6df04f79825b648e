#pragma once

#include "childproc.h"
#include "console.h"
#include "screen.h"

#include <pellix/cstring.h>

#include <cstdio>

// What running a child program came to. The child programs draw nothing of
// the screens below them: when one had the terminal, the caller paints
// everything again, and shows the error, if any.
struct ChildResult {
    bool ran = false; // the child had the terminal
    CString error;    // why it did not run, or could not be started; "" when none

    explicit operator bool() const { return ran; }
    // A repaint of everything when the child ran, and the error.
    Outcome outcome() const;
};

// The editor of the file's style, else $VISUAL, else $EDITOR, on the quoted
// name. Without one it does not run, and the error says why.
ChildResult runEditor(const CString& name);
// An interactive shell ($SHELL, else /bin/sh) under the view, below a notice
// on row 1.
ChildResult runShell();
// The manual page: "man vdr", or "man -l" on the vdr.1 found beside the
// program. Without man or a page it does not run, and the error says so.
ChildResult runHelpBook();
