#pragma once

// The help text shown in a temporary buffer, as text with layout and without
// tab expansion, until Esc; every other key acts as in any buffer. Returns 1
// after it was shown, 0 when the help text was not found (an error is on the
// status line then). The caller redraws its own screen after a 1.
int showHelpScreen();
