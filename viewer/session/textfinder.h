#pragma once

#include <string>

// Whether letters a to z match their upper-case forms.
enum class CaseRule { Exact, IgnoreCase };

// A plain text to look for in ranges of bytes, exactly (as strstr) or
// ignoring the case of the letters a to z (as strstri). The ranges may hold
// NUL bytes; the text itself never does.
class TextFinder {
public:
    TextFinder(const char* needle, CaseRule rule);

    // The first place in [begin, end) where the whole text stands, or null.
    const char* find(const char* begin, const char* end) const;
    std::size_t length() const { return m_needle.size(); }

private:
    bool matchesAt(const char* p) const;

    // Folded to upper case once when case is ignored.
    std::string m_needle;
    CaseRule m_rule;
    // The first and the last byte of the text as the block scan compares
    // them: a letter is compared with 0x20 set on both sides, so that either
    // case of it passes.
    unsigned char m_firstWanted;
    unsigned char m_firstOr;
    unsigned char m_lastWanted;
    unsigned char m_lastOr;
};
