#include "style.h"

#include "config.h"
#include "settings.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

#include <unistd.h>

namespace {

char asciiUpper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool equalsIgnoringCase(const char* a, const char* b)
{
    while (*a && asciiUpper(*a) == asciiUpper(*b)) {
        ++a;
        ++b;
    }
    return asciiUpper(*a) == asciiUpper(*b);
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (asciiUpper(a[i]) != asciiUpper(b[i]))
            return false;
    return true;
}

CString textOf(std::string_view text)
{
    CString s(static_cast<int>(text.size()));
    std::memcpy(&s[1], text.data(), text.size());
    return s;
}

bool holds(const LinkedList<CString>& list, const CString& entry)
{
    for (auto* node = list.head(); node; node = node->next)
        if (*node->item == entry)
            return true;
    return false;
}

void appendWord(SortableArray<CString>& words, const CString& word)
{
    words.SetDynamic(1);
    words[words.UpperBound() + 1] = word;
    words.SetDynamic(0);
}

// ---- Values of the entries ----

const char* const ColourNames[16] = {
    "BLACK", "BLUE", "GREEN", "CYAN", "RED", "MAGENTA", "BROWN", "LIGHTGRAY",
    "DARKGRAY", "LIGHTBLUE", "LIGHTGREEN", "LIGHTCYAN", "LIGHTRED", "LIGHTMAGENTA", "YELLOW", "WHITE",
};

// The whole value names the colour, blanks included; anything else is black.
std::int8_t colourOf(const char* value)
{
    for (int c = 0; c < 16; ++c)
        if (equalsIgnoringCase(value, ColourNames[c]))
            return static_cast<std::int8_t>(c);
    return 0;
}

std::int32_t flagOf(const char* value)
{
    return equalsIgnoringCase(value, "ON") || std::strcmp(value, "1") == 0 ? 1 : 0;
}

// Decimal after leading blanks, an optional sign, up to the first non-digit;
// no digits give 0. Values past the 32-bit range stop at its ends.
std::int32_t numberOf(const char* value)
{
    while (*value == ' ')
        ++value;
    const bool negative = *value == '-';
    if (*value == '-' || *value == '+')
        ++value;
    long long n = 0;
    for (; *value >= '0' && *value <= '9'; ++value)
        if (n <= INT_MAX)
            n = n * 10 + (*value - '0');
    n = negative ? -n : n;
    return static_cast<std::int32_t>(n < INT_MIN ? INT_MIN : n > INT_MAX ? INT_MAX : n);
}

template <std::int8_t Style::*Field>
void setColour(Style& s, const CString& v)
{
    s.*Field = colourOf(v);
}

template <std::int32_t Style::*Field>
void setFlag(Style& s, const CString& v)
{
    s.*Field = flagOf(v);
}

template <std::int32_t Style::*Field>
void setNumber(Style& s, const CString& v)
{
    s.*Field = numberOf(v);
}

template <std::int32_t Style::*Field>
void setNumberIfGiven(Style& s, const CString& v)
{
    if (v.length())
        s.*Field = numberOf(v);
}

template <LinkedList<CString> Style::*Field>
void appendIfGiven(Style& s, const CString& v)
{
    if (v.length())
        (s.*Field).append(new CString(v));
}

template <Style::List List>
void addOwnIfGiven(Style& s, const CString& v)
{
    if (v.length())
        s.addOwn(List, v);
}

template <CString Style::*Field>
void replaceIfGiven(Style& s, const CString& v)
{
    if (v.length())
        s.*Field = v;
}

template <CString Style::*Field>
void replace(Style& s, const CString& v)
{
    s.*Field = v;
}

template <char Style::*Field>
void firstCharIfGiven(Style& s, const CString& v)
{
    if (v.length())
        s.*Field = v[1];
}

void setTabWidth(Style& s, const CString& v)
{
    s.tabWidth = clampTabWidth(numberOf(v));
}

void setDisplayMode(Style& s, const CString& v)
{
    s.displayMode = equalsIgnoringCase(v, "HEX") ? 1 : 0;
}

// Reserved words are searched by bisection in upper case; the lists in use
// are sorted when they are gathered.
void addReserved(Style& s, const CString& v)
{
    if (v.length())
        s.addOwn(Style::List::Reserved, upperCase(v));
}

// "COLOUR text": the colour's name, one blank, then the text a line begins
// with, to the end of the value (blanks included).
void addLineColour(Style& s, const CString& v)
{
    const char* value = v;
    const char* blank = std::strchr(value, ' ');
    if (!blank || !blank[1])
        return;
    const CString name(std::string(value, blank).c_str());
    s.addOwn(Style::List::LineColours, CString(blank + 1), colourOf(name));
}

struct Keyword {
    std::string_view name;
    void (*assign)(Style&, const CString&);
    // Typing entries, which finding a file's style needs, are read with the
    // file; the others when the style is first asked for.
    bool typing = false;
};

// The typing entries come first: the first reading of a file looks up no
// other.
constexpr Keyword Keywords[] = {
    {"FILENAME", appendIfGiven<&Style::fileNames>, true},
    {"FIRSTLINE", appendIfGiven<&Style::firstLines>, true},
    {"FOREGNDCOLOR", setColour<&Style::foreground>},
    {"BACKGNDCOLOR", setColour<&Style::background>},
    {"SELECTEDFOREGNDCOLOR", setColour<&Style::selectedForeground>},
    {"SELECTEDBACKGNDCOLOR", setColour<&Style::selectedBackground>},
    {"BOLDCOLOR", setColour<&Style::boldColour>},
    {"UNDERLINECOLOR", setColour<&Style::underlineColour>},
    {"BOLDUNDERLINECOLOR", setColour<&Style::boldUnderlineColour>},
    {"SYMBOLSCOLOR", setColour<&Style::symbolsColour>},
    {"COMMENTCOLOR", setColour<&Style::commentColour>},
    {"STRINGCOLOR", setColour<&Style::stringColour>},
    {"RESERVEDCOLOR", setColour<&Style::reservedColour>},
    {"PREPROCESSORCOLOR", setColour<&Style::preprocessorColour>},
    {"NUMBERCOLOR", setColour<&Style::numberColour>},
    {"IDENTCOLOR", setColour<&Style::identColour>},
    {"EXPANDTABS", setFlag<&Style::expandTabs>},
    {"HIGHBITFILTER", setFlag<&Style::highBitFilter>},
    {"TEXTWITHLAYOUT", setFlag<&Style::textWithLayout>},
    {"WRAP", setFlag<&Style::wrap>},
    {"TABWIDTH", setTabWidth},
    {"DISPLAYMODE", setDisplayMode},
    {"TOPLINEFORMAT", setNumber<&Style::topLineFormat>},
    {"RESERVED", addReserved},
    {"STRINGS", replaceIfGiven<&Style::strings>},
    {"ESCAPE", firstCharIfGiven<&Style::escape>},
    {"SYMBOLS", replaceIfGiven<&Style::symbols>},
    {"OPENCOMMENT", addOwnIfGiven<Style::List::OpenComments>},
    {"CLOSECOMMENT", addOwnIfGiven<Style::List::CloseComments>},
    {"SINGLELINECOMMENT", addOwnIfGiven<Style::List::SingleLineComments>},
    {"NUMBERPREFIX", addOwnIfGiven<Style::List::NumberPrefixes>},
    {"OPENPREPROCESSOR", replaceIfGiven<&Style::openPreprocessor>},
    {"CLOSEPREPROCESSOR", replaceIfGiven<&Style::closePreprocessor>},
    {"COMMENTCOLUMN", setNumberIfGiven<&Style::commentColumn>},
    {"LINECONTINUATION", firstCharIfGiven<&Style::lineContinuation>},
    {"EXTERNALFILTER", replace<&Style::externalFilter>},
    {"EDITOR", replace<&Style::editor>},
    {"TIMESTAMP", replace<&Style::timestamp>},
    {"LINECOLOR", addLineColour},
};
constexpr std::size_t TypingKeywords = 2;

constexpr bool typingEntriesFirst()
{
    for (std::size_t i = 0; i < std::size(Keywords); ++i)
        if (Keywords[i].typing != (i < TypingKeywords))
            return false;
    return true;
}
static_assert(typingEntriesFirst());

// With typingOnly, the typing entries alone, which the first reading of a
// file looks for.
const Keyword* keywordNamed(std::string_view word, bool typingOnly)
{
    const std::size_t count = typingOnly ? TypingKeywords : std::size(Keywords);
    for (std::size_t i = 0; i < count; ++i)
        if (equalsIgnoringCase(word, Keywords[i].name))
            return &Keywords[i];
    return nullptr;
}

// ---- Lines and tokens ----

enum class TokenKind { Word, Char, Arrow, Bad, End };

// The text is a view of the styles file's text; a token never holds a tab.
struct Token {
    TokenKind kind;
    std::string_view text;
    bool is(char c) const { return kind == TokenKind::Char && text[0] == c; }
};

// Cuts the text of a styles file into lines and tokens. No token spans a
// line end, and a value is the rest of the line after an arrow. The lines
// are read where they stand in the text, never copied.
class TokenReader {
public:
    explicit TokenReader(std::string_view text) : m_text(text) {}

    Token next();
    CString value();
    // The value passed over.
    void skipValue();
    int lineNumber() const { return m_lineNumber; }
    // Where the reader stands, and reading on from such a place.
    Style::Body place() const { return {m_piece, m_lineNumber, static_cast<int>(m_at - m_line)}; }
    void resume(const Style::Body& place);

private:
    // One piece is at most 1023 characters, to its line end: a longer line
    // comes in pieces, each counted as a line.
    static constexpr std::size_t MostPiece = 1023;

    bool readLine();
    void skipBlanks();
    Token word();

    std::string_view m_text;
    // Where the piece at m_line began, and where the next begins.
    std::size_t m_piece = 0;
    std::size_t m_next = 0;
    // The piece as a line: [m_line, m_end), which ends before a NUL, its LF
    // and its last CR. A tab in it reads as a blank.
    const char* m_line = "";
    const char* m_end = m_line;
    const char* m_at = m_line;
    int m_lineNumber = 0;
};

void TokenReader::resume(const Style::Body& place)
{
    m_next = place.piece;
    m_lineNumber = place.line - 1;
    if (readLine())
        m_at = m_line + place.column;
}

bool TokenReader::readLine()
{
    if (m_next >= m_text.size())
        return false;
    const char* from = m_text.data() + m_next;
    std::size_t n = std::min(m_text.size() - m_next, MostPiece);
    if (const void* lf = std::memchr(from, '\n', n))
        n = static_cast<std::size_t>(static_cast<const char*>(lf) - from) + 1;
    m_piece = m_next;
    m_next += n;
    ++m_lineNumber;
    // What stands after a NUL in the piece is never read. (Only the piece is
    // looked at: a style completed later reads a few lines of a long text.)
    std::size_t length = n;
    if (const void* nul = std::memchr(from, 0, n))
        length = static_cast<std::size_t>(static_cast<const char*>(nul) - from);
    if (length > 0 && from[length - 1] == '\n')
        --length;
    if (const void* cr = memrchr(from, '\r', length))
        length = static_cast<std::size_t>(static_cast<const char*>(cr) - from);
    m_line = m_at = from;
    m_end = from + length;
    skipBlanks();
    if (m_at < m_end && *m_at == ';')
        m_at = m_end;
    return true;
}

void TokenReader::skipBlanks()
{
    while (m_at < m_end && (*m_at == ' ' || *m_at == '\t'))
        ++m_at;
}

Token TokenReader::next()
{
    skipBlanks();
    while (m_at >= m_end) {
        if (!readLine())
            return {TokenKind::End, {}};
        skipBlanks();
    }
    const char* start = m_at;
    const char c = *m_at;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.')
        return word();
    if (c == '(' || c == ')' || c == '*' || c == '{' || c == '}') {
        ++m_at;
        return {TokenKind::Char, {start, 1}};
    }
    if (c == '=' && m_end - m_at > 1 && m_at[1] == '>') {
        m_at += 2;
        return {TokenKind::Arrow, {start, 2}};
    }
    ++m_at;
    return {TokenKind::Bad, {start, 1}};
}

// The bytes that end a word.
constexpr std::array<bool, 256> WordEnds = [] {
    std::array<bool, 256> ends{};
    for (const unsigned char c : {' ', '\t', '(', ')', '{', '}', '.'})
        ends[c] = true;
    return ends;
}();

Token TokenReader::word()
{
    const char* start = m_at++;
    while (m_at < m_end && !WordEnds[static_cast<unsigned char>(*m_at)])
        ++m_at;
    return {TokenKind::Word, {start, static_cast<std::size_t>(m_at - start)}};
}

CString TokenReader::value()
{
    skipBlanks();
    std::string text(m_at, m_end);
    std::replace(text.begin(), text.end(), '\t', ' ');
    m_at = m_end;
    return CString(text.c_str());
}

void TokenReader::skipValue()
{
    m_at = m_end;
}

// ---- The structure of a definition ----

enum class Expected { Nothing, Style, OpenParen, Extension };

// Reads the definitions of one styles file into a set. Each step returns what
// it expected when the file does not give it. The whole file is read first
// with each style's typing entries alone; the rest of a style's own entries
// are read when it is completed.
class DefinitionReader {
public:
    DefinitionReader(std::string_view text, StyleSet& styles) : m_tokens(text), m_styles(styles) {}

    Expected readAll();
    int lineNumber() const { return m_tokens.lineNumber(); }
    // The entries of a style that readAll passed over.
    void readOwn(Style& style);

private:
    Expected readDefinition(const Token& first);
    Expected readExtensions(Style& style);
    Expected readBases(Style& style);
    Expected readBody(Style& style, bool typingOnly);

    TokenReader m_tokens;
    StyleSet& m_styles;
};

Expected DefinitionReader::readAll()
{
    for (Token t = m_tokens.next(); t.kind != TokenKind::End; t = m_tokens.next())
        if (Expected e = readDefinition(t); e != Expected::Nothing)
            return e;
    return Expected::Nothing;
}

Expected DefinitionReader::readDefinition(const Token& first)
{
    if (first.kind != TokenKind::Word || !equalsIgnoringCase(first.text, "Style"))
        return Expected::Style;
    // The name stands between "Style" and "(": a missing one is reported as
    // the "(" that should follow it.
    const Token name = m_tokens.next();
    if (name.kind != TokenKind::Word)
        return Expected::OpenParen;
    Style* style = m_styles.append(textOf(name.text));
    // Completing it copies the fields of its bases again, as they are then.
    style->readLater({});
    if (!m_tokens.next().is('('))
        return Expected::OpenParen;
    Expected e = readExtensions(*style);
    if (e == Expected::Nothing)
        e = readBases(*style);
    if (e == Expected::Nothing) {
        style->readLater(m_tokens.place());
        e = readBody(*style, true);
    }
    return e;
}

void DefinitionReader::readOwn(Style& style)
{
    // Line 0: the definition ended before its entries.
    if (style.body().line == 0)
        return;
    m_tokens.resume(style.body());
    readBody(style, false);
}

Expected DefinitionReader::readExtensions(Style& style)
{
    for (Token t = m_tokens.next(); !t.is(')'); t = m_tokens.next()) {
        const bool extension = (t.kind == TokenKind::Word && t.text[0] == '.') || t.is('*');
        if (!extension)
            return Expected::Extension;
        style.extensions.append(new CString(textOf(t.text)));
    }
    return Expected::Nothing;
}

// The format names nothing for a file that ends, or a character that begins
// no token, after the extensions: that is reported as the next "Style" that
// could not be found.
Expected DefinitionReader::readBases(Style& style)
{
    for (Token t = m_tokens.next(); !t.is('{'); t = m_tokens.next()) {
        if (t.kind == TokenKind::End || t.kind == TokenKind::Bad)
            return Expected::Style;
        // Every style of the name so far, this one included, which adds
        // nothing to itself.
        const StyleNamesakes* bases = m_styles.named(t.text);
        if (!bases)
            continue;
        const std::size_t count = bases->count() - (bases->last() == &style ? 1 : 0);
        if (count > 0)
            style.copyFrom(*bases, count);
    }
    return Expected::Nothing;
}

Expected DefinitionReader::readBody(Style& style, bool typingOnly)
{
    // The keyword of the last word before an arrow, if it is one.
    const Keyword* keyword = nullptr;
    for (Token t = m_tokens.next(); !t.is('}'); t = m_tokens.next()) {
        if (t.kind == TokenKind::End || t.kind == TokenKind::Bad)
            return Expected::Style;
        if (t.kind == TokenKind::Word) {
            keyword = keywordNamed(t.text, typingOnly);
        } else if (t.kind == TokenKind::Arrow) {
            if (keyword && keyword->typing == typingOnly) {
                keyword->assign(style, m_tokens.value());
            } else {
                m_tokens.skipValue();
            }
        }
    }
    return Expected::Nothing;
}

CString errorText(Expected e, const char* path, int line)
{
    switch (e) {
    case Expected::Style:
        return sformat("%s(%i): 'Style' expected\n", path, line);
    case Expected::OpenParen:
        return sformat("%s(%i): '(' expected\n", path, line);
    case Expected::Extension:
        return sformat("%s(%i): file extension expected\n", path, line);
    case Expected::Nothing:
        break;
    }
    return CString();
}

// ---- Typing by the first line ----

// The text up to the first line end; an unended line is the whole head.
CString firstLineOf(const char* head, std::size_t n)
{
    std::size_t end = 0;
    while (end < n && head[end] != '\n' && head[end] != '\r' && head[end] != 0)
        ++end;
    return CString(std::string(head, end).c_str());
}

std::string_view baseName(std::string_view path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The program a "#!" line runs: its first word's name, or with env the first
// word after env's options and assignments (#!/usr/bin/env -S python3 -u).
// Empty for any other line.
CString interpreterOf(const CString& line)
{
    std::string_view rest(line);
    if (rest.substr(0, 2) != "#!")
        return CString();
    rest.remove_prefix(2);
    bool afterEnv = false;
    while (!rest.empty()) {
        const std::size_t start = rest.find_first_not_of(" \t");
        if (start == std::string_view::npos)
            break;
        rest.remove_prefix(start);
        const std::size_t length = std::min(rest.find_first_of(" \t"), rest.size());
        const std::string_view word = rest.substr(0, length);
        rest.remove_prefix(length);
        const bool skipped = afterEnv && (word[0] == '-' || word.find('=') != std::string_view::npos);
        if (skipped)
            continue;
        const std::string_view name = baseName(word);
        if (!afterEnv && name == "env") {
            afterEnv = true;
            continue;
        }
        return CString(std::string(name).c_str());
    }
    return CString();
}

// An entry "#!name" names the interpreter, which may carry a version
// (python3, python3.12, perl5); any other entry is a text the line begins with.
bool firstLineMatches(const CString& entry, const CString& line, const CString& interpreter)
{
    const std::string_view e(entry);
    if (e.substr(0, 2) == "#!" && e.find('/') == std::string_view::npos) {
        const std::string_view name = e.substr(2);
        const std::string_view program(interpreter);
        if (name.empty() || program.substr(0, name.size()) != name)
            return false;
        return program.find_first_not_of("0123456789.", name.size()) == std::string_view::npos;
    }
    return std::string_view(line).substr(0, e.size()) == e;
}

} // namespace

Style::Style(const CString& styleName)
    : name(styleName)
{
    const Settings& s = settings();
    foreground = static_cast<std::int8_t>(s.foregndColor);
    background = static_cast<std::int8_t>(s.backgndColor);
    selectedForeground = static_cast<std::int8_t>(s.selectedForegndColor);
    selectedBackground = static_cast<std::int8_t>(s.selectedBackgndColor);
    boldColour = static_cast<std::int8_t>(s.boldColor);
    underlineColour = static_cast<std::int8_t>(s.underlineColor);
    boldUnderlineColour = static_cast<std::int8_t>(s.boldUnderlineColor);
    expandTabs = s.expandTabs;
    highBitFilter = s.highbitFilter;
    textWithLayout = s.textWithLayout;
    tabWidth = s.tabWidth;
    topLineFormat = s.topLineFormat;
}

void Style::copyFrom(const Style& base)
{
    if (&base == this)
        return;
    addBase({&base, nullptr, 1});
    copyFields(base);
}

void Style::copyFrom(const StyleNamesakes& bases, std::size_t count)
{
    count = std::min(count, bases.count());
    // Each copy overwrites the fields of the one before; copying itself
    // changes nothing.
    const Style* last = nullptr;
    for (std::size_t k = count; k > 0 && !last; --k)
        if (bases.at(k - 1) != this)
            last = bases.at(k - 1);
    if (!last)
        return;
    addBase({nullptr, &bases, count});
    copyFields(*last);
}

void Style::addBase(const Base& base)
{
    m_held.reset();
    m_lists.store(nullptr, std::memory_order_relaxed);
    if (m_base.count)
        m_moreBases.push_back(base);
    else
        m_base = base;
}

namespace {

// An equal text is kept rather than copied: a copy of even an empty text
// takes memory of its own.
void copyText(CString& to, const CString& from)
{
    if (to != from)
        to = from;
}

} // namespace

void Style::copyFields(const Style& base)
{
    foreground = base.foreground;
    background = base.background;
    selectedForeground = base.selectedForeground;
    selectedBackground = base.selectedBackground;
    boldColour = base.boldColour;
    underlineColour = base.underlineColour;
    boldUnderlineColour = base.boldUnderlineColour;
    expandTabs = base.expandTabs;
    highBitFilter = base.highBitFilter;
    textWithLayout = base.textWithLayout;
    tabWidth = base.tabWidth;
    displayMode = base.displayMode;
    topLineFormat = base.topLineFormat;
    symbolsColour = base.symbolsColour;
    commentColour = base.commentColour;
    stringColour = base.stringColour;
    reservedColour = base.reservedColour;
    preprocessorColour = base.preprocessorColour;
    numberColour = base.numberColour;
    identColour = base.identColour;
    copyText(symbols, base.symbols);
    copyText(strings, base.strings);
    escape = base.escape;
    copyText(openPreprocessor, base.openPreprocessor);
    copyText(closePreprocessor, base.closePreprocessor);
    commentColumn = base.commentColumn;
    lineContinuation = base.lineContinuation;
    copyText(externalFilter, base.externalFilter);
    copyText(editor, base.editor);
    copyText(timestamp, base.timestamp);
    wrap = base.wrap;
}

void Style::copyBaseFields()
{
    for (std::size_t k = 0; k < baseCount(); ++k) {
        const Base& base = baseAt(k);
        if (base.style) {
            copyFields(*base.style);
            continue;
        }
        // As copyFrom took them: the last of the first count that is not this one.
        for (std::size_t n = base.count; n > 0; --n)
            if (const Style* style = base.namesakes->at(n - 1); style != this) {
                copyFields(*style);
                break;
            }
    }
}

Style* Style::incompleteBase() const
{
    for (std::size_t k = 0; k < baseCount(); ++k) {
        const Base& base = baseAt(k);
        if (base.style) {
            if (!base.style->complete())
                return const_cast<Style*>(base.style);
            continue;
        }
        for (std::size_t n = 0; n < base.count; ++n)
            if (Style* style = base.namesakes->at(n); style != this && !style->complete())
                return style;
    }
    return nullptr;
}

void Style::addOwn(List list, const CString& text, std::int8_t colour)
{
    m_held.reset();
    m_lists.store(nullptr, std::memory_order_relaxed);
    // Room for a few at once rather than a move for each of the first ones.
    if (m_own.empty())
        m_own.reserve(4);
    m_own.push_back({text, list, colour});
}

// ---- Gathering the lists in use ----

namespace {

// Styles are read on one thread, but their lists may first be asked for by
// the indexing thread of a file and by the screen at once.
std::mutex& gatheringLock()
{
    static std::mutex lock;
    return lock;
}

// Each gathering walk marks the styles it visits with a number of its own.
// Never reset: a walk's number only has to be new.
std::uint64_t nextWalk()
{
    static std::uint64_t theWalkCount = 0;
    return ++theWalkCount;
}

// A set of texts by open addressing, sized once: the texts are views of
// entries that outlive it.
class TextSet {
public:
    explicit TextSet(std::size_t most)
    {
        std::size_t size = 16;
        while (size < 2 * most)
            size *= 2;
        m_slots.resize(size);
    }

    // False when the text is there already.
    bool insert(std::string_view text)
    {
        const std::size_t hash = std::hash<std::string_view>()(text);
        const auto check = static_cast<std::uint32_t>(hash >> 32);
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
            Slot& slot = m_slots[at];
            if (!slot.text) {
                slot = {text.data(), static_cast<std::uint32_t>(text.size()), check};
                return true;
            }
            if (slot.check == check && std::string_view(slot.text, slot.length) == text)
                return false;
        }
    }

private:
    // The hash's high half is checked before the texts are compared.
    struct Slot {
        const char* text = nullptr;
        std::uint32_t length = 0;
        std::uint32_t check = 0;
    };
    std::vector<Slot> m_slots;
};

// Builds lists in use: the entries the bases give, each once, then the
// style's own, all of them. Remembers whether one list holds an entry twice.
class Gatherer {
public:
    // most: how many entries may come to each list.
    Gatherer(Style::SyntaxLists& to, const std::size_t (&most)[6])
        : m_to(to), m_held{TextSet(most[0]), TextSet(most[1]), TextSet(most[2]),
                           TextSet(most[3]), TextSet(most[4]), TextSet(most[5])}
    {
        m_to.lineColours.reserve(most[static_cast<std::size_t>(Style::List::LineColours)]);
    }

    void inherit(const std::vector<Style::Entry>& entries)
    {
        for (const Style::Entry& entry : entries)
            add(entry, true);
    }
    void addOwn(const std::vector<Style::Entry>& entries)
    {
        for (const Style::Entry& entry : entries)
            add(entry, false);
    }
    bool distinct() const { return m_distinct; }

private:
    void add(const Style::Entry& entry, bool once)
    {
        const auto list = static_cast<std::size_t>(entry.list);
        const bool fresh = m_held[list].insert(std::string_view(entry.text, static_cast<std::size_t>(entry.text.length())));
        if (!fresh && once)
            return;
        m_distinct = m_distinct && fresh;
        switch (entry.list) {
        case Style::List::OpenComments:
            m_to.openComments.append(new CString(entry.text));
            break;
        case Style::List::CloseComments:
            m_to.closeComments.append(new CString(entry.text));
            break;
        case Style::List::SingleLineComments:
            m_to.singleLineComments.append(new CString(entry.text));
            break;
        case Style::List::NumberPrefixes:
            m_to.numberPrefixes.append(new CString(entry.text));
            break;
        case Style::List::Reserved:
            appendWord(m_to.reserved, entry.text);
            break;
        case Style::List::LineColours:
            m_to.lineColours.push_back({entry.text, entry.colour});
            break;
        }
    }

    Style::SyntaxLists& m_to;
    TextSet m_held[6];
    bool m_distinct = true;
};

} // namespace

const Style* Style::soleBase() const
{
    if (baseCount() != 1 || !m_own.empty())
        return nullptr;
    if (m_base.style)
        return m_base.style;
    return m_base.count == 1 ? m_base.namesakes->at(0) : nullptr;
}

void Style::publish(std::shared_ptr<const SyntaxLists> lists, bool distinct) const
{
    m_distinct = distinct;
    m_held = std::move(lists);
    m_lists.store(m_held.get(), std::memory_order_release);
}

// A chain of styles that each add nothing to the one before share the lists
// of the first that has its own; they are walked without recursion, as a
// styles file may hold any number of them.
const Style::SyntaxLists& Style::gatherLists() const
{
    std::lock_guard<std::mutex> lock(gatheringLock());
    if (const SyntaxLists* lists = m_lists.load(std::memory_order_acquire))
        return *lists;
    std::vector<const Style*> chain;
    const Style* first = this;
    while (!first->m_lists.load(std::memory_order_relaxed)) {
        const Style* base = first->soleBase();
        if (!base)
            break;
        chain.push_back(first);
        first = base;
    }
    if (!first->m_lists.load(std::memory_order_relaxed))
        first->gatherFromBases();
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const Style* base = (*it)->soleBase();
        if (base->m_distinct)
            (*it)->publish(base->m_held, true);
        else
            (*it)->gatherFromBases();
    }
    return *m_lists.load(std::memory_order_relaxed);
}

// The own entries of every style the bases lead to, in the order that
// copying each base in turn would have appended them: a style's bases
// before its own entries. A style met again adds nothing new, so each is
// visited once; of a name's styles, those visited come first, so that each
// name keeps how far the walk has come through them.
void Style::gatherFromBases() const
{
    static const auto none = std::make_shared<const SyntaxLists>();
    if (baseCount() == 0 && m_own.empty()) {
        publish(none, true);
        return;
    }
    // The styles whose own entries come, in their order, then the entries.
    std::vector<const Style*> sources;
    const std::uint64_t walk = nextWalk();
    struct Step {
        const Style* style;
        std::size_t base;
    };
    std::vector<Step> steps{{this, 0}};
    m_walk = walk;
    auto enter = [&](const Style* style) {
        if (style->m_walk != walk) {
            style->m_walk = walk;
            steps.push_back({style, 0});
        }
    };
    while (!steps.empty()) {
        Step& step = steps.back();
        const Style* style = step.style;
        if (step.base == style->baseCount()) {
            if (!style->m_own.empty())
                sources.push_back(style);
            steps.pop_back();
            continue;
        }
        const Base& base = style->baseAt(step.base);
        if (base.style) {
            ++step.base;
            enter(base.style);
            continue;
        }
        const StyleNamesakes& namesakes = *base.namesakes;
        if (namesakes.walk != walk) {
            namesakes.walk = walk;
            namesakes.walked = 0;
        }
        if (namesakes.walked >= base.count) {
            ++step.base;
            continue;
        }
        enter(namesakes.at(namesakes.walked++));
    }
    std::size_t most[6] = {};
    for (const Style* source : sources)
        for (const Entry& entry : source->m_own)
            ++most[static_cast<std::size_t>(entry.list)];
    auto lists = std::make_shared<SyntaxLists>();
    Gatherer gatherer(*lists, most);
    // This style comes last, as its bases were all walked first.
    for (const Style* source : sources)
        if (source != this)
            gatherer.inherit(source->m_own);
    gatherer.addOwn(m_own);
    lists->reserved.sort(nullptr);
    publish(std::move(lists), gatherer.distinct());
}

bool Style::hasSyntax() const
{
    const SyntaxLists& l = lists();
    return l.reserved.Size() > 0 || !l.lineColours.empty();
}

int Style::lineColourOf(const char* text) const
{
    for (const LineColour& entry : lineColours())
        if (std::strncmp(text, entry.start, static_cast<std::size_t>(entry.start.length())) == 0)
            return entry.colour;
    return -1;
}

StyleSet::LoadResult StyleSet::load(const char* path)
{
    std::string notice;
    const int fd = openSettingsFile(path, notice);
    std::FILE* file = fd >= 0 ? ::fdopen(fd, "r") : nullptr;
    if (!file) {
        if (fd >= 0)
            ::close(fd);
        return {};
    }
    LoadResult result = load(file, path);
    std::fclose(file);
    return result;
}

StyleSet::LoadResult StyleSet::load(std::FILE* file, const char* path)
{
    // The styles of an earlier file are read from its text first.
    completeAll();
    std::string text;
    char block[16384];
    for (std::size_t n; (n = std::fread(block, 1, sizeof block, file)) > 0;)
        text.append(block, n);
    LoadResult result;
    {
        std::lock_guard<std::mutex> lock(m_completing);
        m_text = std::move(text);
        DefinitionReader reader(m_text, *this);
        if (const Expected failure = reader.readAll(); failure != Expected::Nothing)
            result = {false, errorText(failure, path, reader.lineNumber())};
        std::size_t incomplete = 0;
        ListIterator<Style> it(m_styles);
        for (Style* style = it.first(); style; style = it.next())
            incomplete += style->complete() ? 0 : 1;
        m_incomplete = incomplete;
        if (m_incomplete == 0)
            std::string().swap(m_text);
    }
    return result;
}

// A style's bases come before it in the file, so they are read first; a
// chain of them is walked without recursion, as a file may hold any number.
Style* StyleSet::complete(Style* style) const
{
    if (!style || style->complete())
        return style;
    std::lock_guard<std::mutex> lock(m_completing);
    DefinitionReader reader(m_text, const_cast<StyleSet&>(*this));
    std::vector<Style*> pending{style};
    while (!pending.empty()) {
        Style* s = pending.back();
        if (s->complete()) {
            pending.pop_back();
        } else if (Style* base = s->incompleteBase()) {
            pending.push_back(base);
        } else {
            s->copyBaseFields();
            reader.readOwn(*s);
            s->m_complete.store(true, std::memory_order_release);
            --m_incomplete;
            pending.pop_back();
        }
    }
    if (m_incomplete == 0)
        std::string().swap(m_text);
    return style;
}

void StyleSet::completeAll() const
{
    ListIterator<Style> it(m_styles);
    for (Style* style = it.first(); style && m_incomplete > 0; style = it.next())
        complete(style);
}

const LinkedList<Style>& StyleSet::styles() const
{
    completeAll();
    return m_styles;
}

Style* StyleSet::find(const char* fileName) const
{
    if (Style* style = findByName(fileName))
        return style;
    return defaultStyle();
}

Style* StyleSet::find(const char* fileName, const char* head, std::size_t n) const
{
    if (Style* style = findByName(fileName))
        return style;
    if (Style* style = findByFirstLine(head, n))
        return style;
    return defaultStyle();
}

Style* StyleSet::findByName(const char* fileName) const
{
    ListIterator<Style> it(m_styles);
    if (const char* extension = std::strrchr(fileName, '.')) {
        for (Style* style = it.first(); style; style = it.next()) {
            ListIterator<CString> ext(style->extensions);
            for (CString* e = ext.first(); e; e = ext.next())
                if (equalsIgnoringCase(*e, extension))
                    return complete(style);
        }
    }
    const char* slash = std::strrchr(fileName, '/');
    const char* name = slash ? slash + 1 : fileName;
    for (Style* style = it.first(); style; style = it.next())
        if (holds(style->fileNames, CString(name)))
            return complete(style);
    return nullptr;
}

Style* StyleSet::findByFirstLine(const char* head, std::size_t n) const
{
    const CString line = firstLineOf(head, n);
    const CString interpreter = interpreterOf(line);
    ListIterator<Style> it(m_styles);
    for (Style* style = it.first(); style; style = it.next()) {
        ListIterator<CString> entries(style->firstLines);
        for (CString* e = entries.first(); e; e = entries.next())
            if (firstLineMatches(*e, line, interpreter))
                return complete(style);
    }
    return nullptr;
}

Style* StyleSet::defaultStyle() const
{
    ListIterator<Style> it(m_styles);
    for (Style* style = it.first(); style; style = it.next())
        if (style->extensions.count() == 1 && *style->extensions.head()->item == "*")
            return complete(style);
    return nullptr;
}

namespace {

// FNV-1a over the name in upper case.
std::uint64_t nameHash(std::string_view name)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : name) {
        hash ^= static_cast<unsigned char>(asciiUpper(c));
        hash *= 1099511628211ull;
    }
    return hash;
}

} // namespace

void StyleSet::clear()
{
    std::lock_guard<std::mutex> lock(m_completing);
    std::string().swap(m_text);
    m_incomplete = 0;
    m_styles.clear();
    m_slots.clear();
    m_names.clear();
}

Style* StyleSet::append(const CString& name)
{
    Style* style = m_styles.append(new Style(name));
    if (style)
        namesakes(std::string_view(name, static_cast<std::size_t>(name.length())), true)->add(style);
    return style;
}

const StyleNamesakes* StyleSet::named(std::string_view name) const
{
    return const_cast<StyleSet*>(this)->namesakes(name, false);
}

StyleNamesakes* StyleSet::namesakes(std::string_view name, bool add)
{
    // At most half the slots are taken.
    if (add && 2 * (m_names.size() + 1) > m_slots.size()) {
        std::vector<std::uint64_t> slots(std::max<std::size_t>(64, 2 * m_slots.size()));
        const std::size_t mask = slots.size() - 1;
        for (const std::uint64_t slot : m_slots) {
            if (!slot)
                continue;
            std::size_t at = (slot >> 32) & mask;
            while (slots[at])
                at = (at + 1) & mask;
            slots[at] = slot;
        }
        m_slots.swap(slots);
    }
    if (m_slots.empty())
        return nullptr;
    const std::uint64_t high = nameHash(name) >> 32;
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t at = high & mask;; at = (at + 1) & mask) {
        const std::uint64_t slot = m_slots[at];
        if (!slot) {
            if (!add)
                return nullptr;
            m_names.emplace_back();
            m_slots[at] = high << 32 | m_names.size();
            return &m_names.back();
        }
        StyleNamesakes& names = m_names[(slot & 0xFFFFFFFFu) - 1];
        if ((slot >> 32) == high && equalsIgnoringCase(std::string_view(names.at(0)->name), name))
            return &names;
    }
}

StyleSet& styleSet()
{
    static StyleSet theStyleSet;
    return theStyleSet;
}

void resetStyles() { styleSet().clear(); }
