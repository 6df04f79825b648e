#pragma once

#include <array>
#include <string>
#include <vector>

// Whether letters a to z match their upper-case forms (IgnoreCase), or every
// UTF-8 character matches those of the same simple case folding
// (IgnoreCaseUtf8: a with A, ä with Ä, σ with Σ and ς, д with Д).
enum class CaseRule { Exact, IgnoreCase, IgnoreCaseUtf8 };

// Bytes that make a text show otherwise than it is written: a backspace, an
// escape, and the bytes that flip bold or underline once and-ed with low.
struct LayoutBytes {
    unsigned char low;
    unsigned char backspace;
    unsigned char bold;
    unsigned char underline;
    unsigned char escape;

    bool holds(unsigned char c) const
    {
        return c == backspace || c == escape || (c & low) == bold || (c & low) == underline;
    }
};

// A plain text to look for in ranges of bytes, exactly (as strstr), ignoring
// the case of the letters a to z (as strstri), or folding whole UTF-8
// characters. The ranges may hold NUL bytes; the text itself never does.
class TextFinder {
public:
    TextFinder(const char* needle, CaseRule rule);

    // The first place in [begin, end) where the whole text stands, or null.
    const char* find(const char* begin, const char* end) const;
    // The length of the text itself, in bytes.
    std::size_t length() const { return m_needle.size(); }
    // How many bytes the match that find returned at p takes (before end).
    // Folding UTF-8 characters may match a text of another length (k and
    // the Kelvin sign); otherwise it is length().
    std::size_t lengthAt(const char* p, const char* end) const;
    // Whether findBeforeLayout can look: AVX2, and a text that is sifted
    // by its first and last bytes.
    bool findsBeforeLayout() const;
    // As find, in one pass that also looks at every block of 64 bytes for
    // layout bytes: the first match that begins in a block before the first
    // that holds one, else null, with *layoutFrom at that block (end when
    // there is none). A match is given once its own block is looked at:
    // the bytes after that block are not.
    const char* findBeforeLayout(const char* begin, const char* end, const LayoutBytes& layout,
                                 const char** layoutFrom) const;

private:
    bool matchesAt(const char* p) const;
    const char* findFolded(const char* begin, const char* end) const;
    // Folding: a folded ASCII text, which may stand where characters past
    // ASCII that fold to its letters are.
    template <bool Folding>
    const char* findSifted(const char* begin, const char* end) const;
    // The same without folding, 64 bytes at a time where the processor
    // has AVX2 (x86-64 only); findSifted takes the short end.
    const char* findSiftedWide(const char* begin, const char* end) const;
    const char* nextSpecial(const char* from, const char* to) const;
    bool isSpecial(char c) const;
    // Where the folded text ends when it stands at p, or null.
    const char* foldedMatchEnd(const char* p, const char* end) const;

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
    // Folding UTF-8: the text's characters folded, the bytes that can begin
    // a character that folds to its first, and whether its first is a byte
    // that may stand inside a well-formed character (a match must not begin
    // there).
    std::vector<char32_t> m_folded;
    std::array<bool, 256> m_leads{};
    std::vector<unsigned char> m_leadList;
    bool m_firstMayBeInside = false;
    // Folding a text of ASCII alone: the text in upper case (empty when the
    // walk over characters is taken everywhere), and the first bytes of the
    // characters past ASCII that fold to one of its letters.
    std::string m_asciiUpper;
    std::vector<unsigned char> m_specialLeads;
};
