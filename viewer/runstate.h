#pragma once

// Run state: what the program keeps for the whole process rather than in an
// object it hands down. Every mutable variable at namespace scope (file
// static, anonymous namespace or extern, thread-local too) and every
// function-local static that holds such state is named the + CamelCase
// (theSettings, theSession, theLastPicked). Constants, tables, caches of
// values worked out once, scratch buffers and locks are not run state.
//
// Each module keeps its reset beside its state, in its own file and declared
// in its header (resetSettings, StatusLine::reset, resetSession, ...): it
// puts back all of the module's state that a test or a second run could
// see. State that needs none says so where it is defined: signal-handler
// state armed once (the terminal backend's signals, the SIGBUS guard),
// counters that only hand out new numbers, and what a scope holds.
//
// resetRun() calls every module's reset, each layer's in turn: the whole
// run as at start, with no console attached. Test fixtures call it rather
// than resetting parts by hand.
void resetRun();
