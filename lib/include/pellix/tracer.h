#pragma once

#include <pellix/export.h>

// The trace log: a tracer object marks one level of indentation while it lives,
// and tracer::log appends a source-located line to "trace.log" when tracing is on.
class PELLIX_API tracer {
public:
    tracer();
    ~tracer();
    tracer(const tracer&) = delete;
    tracer& operator=(const tracer&) = delete;

    static void traceOn();
    static void traceOff();
    // Writes one line: a tab per live tracer, the header with fileName and lineNo,
    // then fmt formatted like printf. The first line of a run truncates the file.
    static void log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
    // Closes the log, so that the next line starts "trace.log" afresh, like the
    // first line of a run.
    static void closeLog();

    // Source file shown in the next line; the part after the last "/" or "\".
    static const char* fileName;
    static long lineNo;
    // Number of live tracer objects.
    static int indent;
    static int tracingIsOn;
};
