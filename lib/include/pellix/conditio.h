#pragma once

#include <pellix/export.h>

// One record of the call-stack chain, meant to live as a local object on entry to
// a function; callStack::dump writes the live records to "Call Stack".
class PELLIX_API callStack {
public:
    // The text is "name @ line", cut to 127 characters.
    callStack(const char* name, const long line);
    // Removes the innermost record, which for local objects is this one.
    ~callStack();
    callStack(const callStack&) = delete;
    callStack& operator=(const callStack&) = delete;

    // Writes the chain, innermost first, to "Call Stack"; nothing when it is empty.
    static void dump();

    static callStack* root;

private:
    char* m_text;
    callStack* m_next;
};

// Checks the heap; a damaged heap ends the program with exit code 1.
PELLIX_API void _MemCheck();
// After a heap check, end the program with exit code 1 when the condition failed:
// the message goes to the trace log (when tracing is on), the call stack to
// "Call Stack".
PELLIX_API void _FailIf(unsigned long failed, const char* text, const char* file, long line);
[[noreturn]] PELLIX_API void _Fail(const char* text, const char* file, long line);
PELLIX_API void _Ensure(unsigned long holds, const char* text, const char* file, long line);
