#include <pellix/tracer.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

const char* tracer::fileName = nullptr;
long tracer::lineNo = 0;
int tracer::indent = 0;
int tracer::tracingIsOn = 0;

namespace {

const char* const LogName = "trace.log";

// The log stays open between lines; null until the first line of a run.
FILE* logFile = nullptr;

// Only the first line of a run truncates the file, and it starts with the date.
FILE* openNewLog()
{
    FILE* f = std::fopen(LogName, "w");
    if (!f)
        return nullptr;
    time_t now = std::time(nullptr);
    char stamp[64];
    std::fprintf(f, "Started %s", ctime_r(&now, stamp));
    return f;
}

// The part of a source path after its last separator, whichever kind it uses.
const char* baseName(const char* path)
{
    if (!path)
        return "";
    const char* base = path;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/')
            base = p + 1;
    return base;
}

void writeLine(FILE* f, const char* fmt, va_list args)
{
    for (int i = 0; i < tracer::indent; ++i)
        std::fputc('\t', f);
    std::fprintf(f, "%14s %4ld: ", baseName(tracer::fileName), tracer::lineNo);
    std::vfprintf(f, fmt, args);
    std::fputc('\n', f);
}

} // namespace

tracer::tracer() { ++indent; }

tracer::~tracer() { --indent; }

void tracer::traceOn() { tracingIsOn = 1; }

void tracer::traceOff() { tracingIsOn = 0; }

void tracer::log(const char* fmt, ...)
{
    if (!tracingIsOn)
        return;
    if (!logFile)
        logFile = openNewLog();
    if (!logFile)
        return;
    va_list args;
    va_start(args, fmt);
    writeLine(logFile, fmt, args);
    va_end(args);
    // Closing puts the line on disk before the caller goes on, should it crash next.
    std::fclose(logFile);
    logFile = std::fopen(LogName, "a");
}

void tracer::closeLog()
{
    if (logFile)
        std::fclose(logFile);
    logFile = nullptr;
}
