#pragma once

#include <pellix/export.h>

// One compiled regular expression (the simple regular expressions of the
// classic regexp.h interface, with 8-bit sets, "~" for "^" and an optional
// case-insensitive mode), matched against NUL-terminated texts.
//
// Compilation and matching share process-wide state (the group positions, the
// interval counters, re_error): they must not run in two threads at once.
class PELLIX_API RegExp {
public:
    // Flags. Without Utf8, any nonzero value ignores case (a to z, as the
    // C library upper-cases in the default locale) and every byte is one
    // character. With Utf8, a character is one whole UTF-8 sequence (a byte
    // that starts none counts alone) for ".", sets and repeats, and
    // IgnoreCase folds every script with simple Unicode case folding.
    static constexpr unsigned long IgnoreCase = 1;
    static constexpr unsigned long Utf8 = 2;

    RegExp();
    RegExp(const char* expr, unsigned long flags);
    RegExp(const RegExp& other);
    virtual ~RegExp();

    RegExp& operator=(const RegExp& other);
    RegExp& operator=(const char* expr);

    // 1 when the expression matches in text; the match positions then point into text.
    int match(const char* text);
    int operator==(const char* text);
    int operator!=(const char* text);

    const char* FirstMatchingChar() const;
    // The position just past the last matching character.
    const char* LastMatchingChar() const;
    int MatchLen() const;

    char* compile(const char* expr, char* out, char* limit, int delim);
    int step(const char* text, const char* program);
    int advance(const char* text, const char* program);

    // The number of the last compile error; never cleared.
    static int re_error;

private:
    int advanceRepeatedGroup(const char* p, int group, const char* rest);
    bool utf8() const;
    const char* copyOfGroupEnd(int group, const char* p) const;
    bool ignoresCase() const;
    int findMatch(const char* text, const char* program);

    char* m_program;
    int m_anchored;
    unsigned long m_flags;
    const char* m_first;
    const char* m_end;
};
