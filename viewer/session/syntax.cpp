// Syntax colouring: the lexical tests of a style, the colourer that walks one
// line when it is drawn, and the scan that records at load time which lines
// begin inside a block comment or a continued directive.

#include "syntax.h"

#include "filebuffer.h"
#include "style.h"

#include <cstring>

namespace {

// Character classes are ASCII whatever the locale: a file's bytes above 127
// are never letters or digits here.
bool isLetter(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isDigit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

bool isHexDigit(unsigned char c)
{
    return isDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

bool isWordCharacter(unsigned char c)
{
    return isLetter(c) || c == '_';
}

bool isBlank(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

unsigned char upper(unsigned char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

bool beginsWith(const char* text, const CString& s)
{
    return std::strncmp(text, s, static_cast<std::size_t>(s.length())) == 0;
}

const CString* firstBeginning(const LinkedList<CString>& list, const char* text)
{
    for (auto* node = list.head(); node; node = node->next)
        if (beginsWith(text, *node->item))
            return node->item;
    return nullptr;
}

void markFirstCharacters(bool (&starts)[256], const LinkedList<CString>& list)
{
    for (auto* node = list.head(); node; node = node->next)
        starts[static_cast<unsigned char>((*node->item)[1])] = true;
}

} // namespace

int compareWord(const char* word, const char* text, bool utf8)
{
    const auto* w = reinterpret_cast<const unsigned char*>(word);
    const auto* t = reinterpret_cast<const unsigned char*>(text);
    std::size_t i = 0;
    while (w[i] == upper(t[i]) && w[i] != 0 && isWordCharacter(w[i]))
        ++i;
    const int wc = w[i];
    const int tc = upper(t[i]);
    if (wc == 0 && !isWordCharacter(static_cast<unsigned char>(tc)) && !(utf8 && tc >= 0x80))
        return 0;
    return wc - tc;
}

// ---- The tests of a style ----

bool Style::isStringDelimiter(char c) const
{
    return c != 0 && std::strchr(strings, c) != nullptr;
}

bool Style::isSymbol(char c) const
{
    return c != 0 && std::strchr(symbols, c) != nullptr;
}

bool Style::startsLineComment(const char* text) const
{
    return firstBeginning(singleLineComments(), text) != nullptr;
}

bool Style::startsBlockComment(const char* text) const
{
    return firstBeginning(openComments(), text) != nullptr;
}

const CString* Style::closingCommentAt(const char* text) const
{
    return firstBeginning(closeComments(), text);
}

const CString* Style::numberPrefixAt(const char* text) const
{
    return firstBeginning(numberPrefixes(), text);
}

// A bisection over the words, sorted in byte order when the style was read.
// A word that holds a character other than a letter or "_" matches any text
// that agrees with it up to that character (the word X86 matches x8).
const CString* Style::reservedWordAt(const char* text, bool utf8) const
{
    const SortableArray<CString>& reserved = lists().reserved;
    const int n = reserved.Size();
    const int first = reserved.LowerBound();
    int low = 0;
    int high = n;
    while (high >= low) {
        const int mid = (low + high) / 2;
        if (mid == n)
            return nullptr;
        const CString& word = reserved[first + mid];
        const int r = compareWord(word, text, utf8);
        if (r == 0)
            return &word;
        if (r < 0)
            low = mid + 1;
        else
            high = mid - 1;
    }
    return nullptr;
}

// ---- The colourer ----

SyntaxColourer::SyntaxColourer(const Style& style, int baseColour, bool inComment, bool inDirective, bool utf8)
    : m_style(style), m_base(baseColour), m_inComment(inComment), m_inDirective(inDirective), m_utf8(utf8)
{
}

void SyntaxColourer::colour(const char* text, ColourSink& sink)
{
    // A line colour takes the whole line, before every other rule.
    if (const int whole = m_style.lineColourOf(text); whole >= 0) {
        if (text[0])
            sink.paint(0, std::strlen(text), whole);
        return;
    }
    // A style of line colours alone leaves every other line as it is.
    if (!m_style.hasTokens()) {
        if (text[0])
            sink.paint(0, std::strlen(text), m_base);
        return;
    }
    colourRuns(text, sink);
}

void SyntaxColourer::colourRuns(const char* text, ColourSink& sink)
{
    std::size_t p = 0;
    while (text[p]) {
        sink.runStarts(p, m_inComment, m_inDirective);
        const Run run = next(text, p);
        if (!sink.paint(p, run.end, run.colour))
            return;
        p = run.end;
    }
}

// The first rule that applies at p; every run holds at least one character.
SyntaxColourer::Run SyntaxColourer::next(const char* text, std::size_t p)
{
    const char* at = text + p;
    const int comment = m_style.commentColour;
    if (m_inComment) {
        const CString* close = m_style.closingCommentAt(at);
        m_inComment = close == nullptr;
        return {p + (close ? static_cast<std::size_t>(close->length()) : 1), comment};
    }
    if (m_style.startsLineComment(at))
        return {p + std::strlen(at), comment};
    // Only the opener's first character: the rest of it is read in comment,
    // so that an opener and a closer may share characters, as in /*/.
    if (m_style.startsBlockComment(at)) {
        m_inComment = true;
        return {p + 1, comment};
    }
    if (m_inDirective)
        return directiveRun(text, p);
    if (m_style.isStringDelimiter(*at))
        return stringRun(text, p);
    if (m_style.isSymbol(*at))
        return {p + 1, m_style.symbolsColour};
    if (const CString* prefix = m_style.numberPrefixAt(at))
        return numberRun(text, p, static_cast<std::size_t>(prefix->length()));
    if (isDigit(static_cast<unsigned char>(*at))) {
        std::size_t q = p;
        while (isDigit(static_cast<unsigned char>(text[q])))
            ++q;
        return {q, m_style.numberColour};
    }
    return wordRun(text, p);
}

// Up to the directive's closer (included), the next comment or the line end;
// a comment does not end the directive, which goes on after it closes.
SyntaxColourer::Run SyntaxColourer::directiveRun(const char* text, std::size_t p)
{
    const CString& close = m_style.closePreprocessor;
    std::size_t q = p;
    for (; text[q]; ++q) {
        if (close.length() && beginsWith(text + q, close)) {
            m_inDirective = false;
            return {q + static_cast<std::size_t>(close.length()), m_style.preprocessorColour};
        }
        if (q > p && (m_style.startsLineComment(text + q) || m_style.startsBlockComment(text + q)))
            break;
    }
    return {q, m_style.preprocessorColour};
}

// From the delimiter to the next same one, both included, or to the line
// end. The escape takes whatever character follows it along.
SyntaxColourer::Run SyntaxColourer::stringRun(const char* text, std::size_t p) const
{
    const char delimiter = text[p];
    const char escape = m_style.escape;
    std::size_t q = p + 1;
    while (text[q]) {
        if (escape && text[q] == escape) {
            q += text[q + 1] ? 2 : 1;
            continue;
        }
        if (text[q++] == delimiter)
            break;
    }
    return {q, m_style.stringColour};
}

// The prefix, the character after it whatever it is, then hex digits.
SyntaxColourer::Run SyntaxColourer::numberRun(const char* text, std::size_t p, std::size_t prefixLength) const
{
    std::size_t q = p + prefixLength;
    if (text[q])
        ++q;
    while (isHexDigit(static_cast<unsigned char>(text[q])))
        ++q;
    return {q, m_style.numberColour};
}

// A reserved word, an identifier, or one character of no token. A word whose
// match stopped at a character that is not a letter (X86 against x8) may be
// longer than what is left of the line: it is coloured to the line end.
SyntaxColourer::Run SyntaxColourer::wordRun(const char* text, std::size_t p) const
{
    if (const CString* word = m_style.reservedWordAt(text + p, m_utf8)) {
        const std::size_t length = static_cast<std::size_t>(word->length());
        std::size_t q = p;
        while (q < p + length && text[q])
            ++q;
        return {q, m_style.reservedColour};
    }
    // In UTF-8 text every byte of a character past ASCII belongs to a word,
    // so that a word of any script is one identifier.
    const auto inWord = [this](unsigned char c) { return isWordCharacter(c) || (m_utf8 && c >= 0x80); };
    if (!inWord(static_cast<unsigned char>(text[p])))
        return {p + 1, m_base};
    std::size_t q = p + 1;
    while (inWord(static_cast<unsigned char>(text[q])) || isDigit(static_cast<unsigned char>(text[q])))
        ++q;
    return {q, m_style.identColour};
}

// ---- The line-start scan ----

LineStartScan::LineStartScan(const Style& style) : m_style(style)
{
    for (const char* d = style.strings; *d; ++d)
        m_plainStarts[static_cast<unsigned char>(*d)] = true;
    if (style.openPreprocessor.length())
        m_plainStarts[static_cast<unsigned char>(style.openPreprocessor[1])] = true;
    markFirstCharacters(m_plainStarts, style.singleLineComments());
    markFirstCharacters(m_plainStarts, style.openComments());
    markFirstCharacters(m_directiveStarts, style.singleLineComments());
    markFirstCharacters(m_directiveStarts, style.openComments());
    markFirstCharacters(m_commentEnds, style.closeComments());
}

void LineStartScan::advance(const char* text, std::int32_t& lineState)
{
    const auto c = static_cast<unsigned char>(*text);
    if (m_skipNext) {
        m_skipNext = false;
    } else {
        switch (m_state) {
        case Plain:
            if (m_plainStarts[c])
                advancePlain(text, lineState);
            break;
        case String:
            advanceString(text);
            break;
        case Directive:
            if (m_directiveStarts[c] && m_style.startsLineComment(text))
                m_state = LineComment;
            else if (m_directiveStarts[c] && m_style.startsBlockComment(text))
                m_state = BlockComment;
            break;
        case BlockComment:
            if (m_commentEnds[c] && m_style.closingCommentAt(text))
                m_state = Plain;
            break;
        case LineComment:
            break;
        }
    }
    if (!isBlank(c))
        ++m_nonBlank;
}

void LineStartScan::advancePlain(const char* text, std::int32_t& lineState)
{
    if (m_style.isStringDelimiter(*text)) {
        m_state = String;
        m_delimiter = *text;
        return;
    }
    // Only a directive opener that is the line's first non-blank counts.
    const CString& opener = m_style.openPreprocessor;
    if (opener.length() && m_nonBlank == 0 && beginsWith(text, opener)) {
        lineState = InDirective;
        m_state = Directive;
        return;
    }
    if (m_style.startsLineComment(text))
        m_state = LineComment;
    else if (m_style.startsBlockComment(text))
        m_state = BlockComment;
}

// Unlike the colourer, the scan skips only an escaped delimiter: after an
// escaped escape before the delimiter it stays in the string.
void LineStartScan::advanceString(const char* text)
{
    if (*text == m_delimiter)
        m_state = Plain;
    if (m_style.escape && *text == m_style.escape && text[1] == m_delimiter)
        m_skipNext = true;
}

bool LineStartScan::carriesOver(char last, std::int32_t& state) const
{
    if (m_state == Directive && m_style.lineContinuation && last == m_style.lineContinuation) {
        state = InDirective;
        return true;
    }
    if (m_state == BlockComment) {
        state = InComment;
        return true;
    }
    return false;
}

void LineStartScan::startLine(std::int32_t lineState)
{
    m_state = lineState == InDirective ? Directive : lineState == InComment ? BlockComment : Plain;
    m_nonBlank = 0;
    m_skipNext = false;
}
