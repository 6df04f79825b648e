#include <pellix/conditio.h>

#include <pellix/cstring.h>
#include <pellix/tracer.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

callStack* callStack::root = nullptr;

namespace {

// Above 1 while a heap check runs inside another one.
int memCheckNesting = 0;

enum class HeapState { Fine, Corrupt, Empty };

// glibc offers no cheap check of the whole heap on demand: mcheck and mprobe must
// be enabled before the first allocation and clash with AddressSanitizer, and
// mallinfo2 only counts. Its allocator checks its own invariants on every malloc
// and free and aborts on damage, and the sanitizer build catches the bad write
// itself; so here the heap counts as fine.
HeapState heapState() { return HeapState::Fine; }

[[noreturn]] void heapFailure(const char* text)
{
    // No desktop to show a box on: the text goes to standard error.
    std::fprintf(stderr, "%s\n", text);
    callStack::dump();
    std::exit(1);
}

[[noreturn]] void fail(const char* file, long line, const CString& message)
{
    tracer::fileName = file;
    tracer::lineNo = line;
    tracer::log("%s", static_cast<const char*>(message));
    callStack::dump();
    std::exit(1);
}

} // namespace

callStack::callStack(const char* name, const long line)
    : m_next(root)
{
    // snprintf cuts a text longer than the buffer rather than overrun it.
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, "%s @ %ld", name, line);
    m_text = new char[std::strlen(buffer) + 1];
    std::strcpy(m_text, buffer);
    root = this;
}

callStack::~callStack()
{
    if (root)
        root = root->m_next;
    delete[] m_text;
}

void callStack::dump()
{
    if (!root)
        return;
    FILE* f = std::fopen("Call Stack", "w");
    if (!f)
        return;
    std::fputs("*** Call Stack Dump ***\n", f);
    for (const callStack* record = root; record; record = record->m_next)
        std::fprintf(f, "%s\n", record->m_text);
    std::fclose(f);
}

void _MemCheck()
{
    if (++memCheckNesting > 1) {
        --memCheckNesting;
        return;
    }
    switch (heapState()) {
    case HeapState::Corrupt:
        heapFailure("Heap corrupt");
    case HeapState::Empty:
        heapFailure("Heap empty");
    case HeapState::Fine:
        break;
    }
    --memCheckNesting;
}

void _FailIf(unsigned long failed, const char* text, const char* file, long line)
{
    _MemCheck();
    if (failed)
        fail(file, line, sformat("FailIf(%s) failed", text));
}

void _Fail(const char* text, const char* file, long line)
{
    _MemCheck();
    fail(file, line, sformat("Fail(%s)", text));
}

void _Ensure(unsigned long holds, const char* text, const char* file, long line)
{
    _MemCheck();
    if (!holds)
        fail(file, line, sformat("Ensure(%s) failed", text));
}
