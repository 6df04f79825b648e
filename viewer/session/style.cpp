#include "style.h"

#include "settings.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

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

bool holds(const LinkedList<CString>& list, const CString& entry)
{
    for (auto* node = list.head(); node; node = node->next)
        if (*node->item == entry)
            return true;
    return false;
}

bool holds(const SortableArray<CString>& words, const CString& word)
{
    for (int k = words.LowerBound(); k <= words.UpperBound(); ++k)
        if (words[k] == word)
            return true;
    return false;
}

// Appends copies of the entries the list holds now that it lacks. Every
// lookup in these lists takes the first entry that fits, so a second copy
// would change nothing; copying them anyway doubles a list each time a style
// names itself or a namesake as its base, and a few dozen such lines would
// exhaust the memory. A style may inherit from itself: the copies must not be
// copied again.
void appendCopies(LinkedList<CString>& to, const LinkedList<CString>& from)
{
    auto* node = from.head();
    for (int n = from.count(); n > 0; --n, node = node->next)
        if (!holds(to, *node->item))
            to.append(new CString(*node->item));
}

void appendWord(SortableArray<CString>& words, const CString& word)
{
    words.SetDynamic(1);
    words[words.UpperBound() + 1] = word;
    words.SetDynamic(0);
}

void appendCopies(SortableArray<CString>& to, const SortableArray<CString>& from)
{
    const int first = from.LowerBound();
    const int last = from.UpperBound();
    for (int k = first; k <= last; ++k) {
        const CString word = from[k];
        if (!holds(to, word))
            appendWord(to, word);
    }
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

void addReserved(Style& s, const CString& v)
{
    if (v.length())
        appendWord(s.reserved, v);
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
    s.lineColours.push_back({CString(blank + 1), colourOf(name)});
}

struct Keyword {
    const char* name;
    void (*assign)(Style&, const CString&);
};

const Keyword Keywords[] = {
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
    {"OPENCOMMENT", appendIfGiven<&Style::openComments>},
    {"CLOSECOMMENT", appendIfGiven<&Style::closeComments>},
    {"SINGLELINECOMMENT", appendIfGiven<&Style::singleLineComments>},
    {"NUMBERPREFIX", appendIfGiven<&Style::numberPrefixes>},
    {"OPENPREPROCESSOR", replaceIfGiven<&Style::openPreprocessor>},
    {"CLOSEPREPROCESSOR", replaceIfGiven<&Style::closePreprocessor>},
    {"COMMENTCOLUMN", setNumberIfGiven<&Style::commentColumn>},
    {"LINECONTINUATION", firstCharIfGiven<&Style::lineContinuation>},
    {"EXTERNALFILTER", replace<&Style::externalFilter>},
    {"EDITOR", replace<&Style::editor>},
    {"FILENAME", appendIfGiven<&Style::fileNames>},
    {"FIRSTLINE", appendIfGiven<&Style::firstLines>},
    {"LINECOLOR", addLineColour},
};

const Keyword* keywordNamed(const char* word)
{
    for (const Keyword& k : Keywords)
        if (equalsIgnoringCase(word, k.name))
            return &k;
    return nullptr;
}

// ---- Lines and tokens ----

enum class TokenKind { Word, Char, Arrow, Bad, End };

struct Token {
    TokenKind kind;
    CString text;
    bool is(char c) const { return kind == TokenKind::Char && text[1] == c; }
};

// Cuts the styles file into lines and tokens. No token spans a line end, and
// a value is the rest of the line after an arrow.
class TokenReader {
public:
    explicit TokenReader(std::FILE* file) : m_file(file) {}

    Token next();
    CString value();
    int lineNumber() const { return m_lineNumber; }

private:
    bool readLine();
    void skipBlanks();
    Token word();

    std::FILE* m_file;
    // One read takes at most 1023 characters; a longer line comes in pieces.
    char m_line[1024] = "";
    const char* m_at = m_line;
    int m_lineNumber = 0;
};

bool TokenReader::readLine()
{
    if (!std::fgets(m_line, sizeof m_line, m_file))
        return false;
    ++m_lineNumber;
    for (char* p = m_line; *p; ++p)
        if (*p == '\t')
            *p = ' ';
    if (char* lf = std::strrchr(m_line, '\n'))
        *lf = 0;
    if (char* cr = std::strrchr(m_line, '\r'))
        *cr = 0;
    m_at = m_line;
    skipBlanks();
    if (*m_at == ';')
        m_at += std::strlen(m_at);
    return true;
}

void TokenReader::skipBlanks()
{
    while (*m_at == ' ')
        ++m_at;
}

Token TokenReader::next()
{
    skipBlanks();
    while (!*m_at) {
        if (!readLine())
            return {TokenKind::End, CString()};
        skipBlanks();
    }
    const char c = *m_at;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.')
        return word();
    if (std::strchr("()*{}", c)) {
        ++m_at;
        return {TokenKind::Char, CString(c, 1)};
    }
    if (c == '=' && m_at[1] == '>') {
        m_at += 2;
        return {TokenKind::Arrow, CString("=>")};
    }
    ++m_at;
    return {TokenKind::Bad, CString(c, 1)};
}

Token TokenReader::word()
{
    const char* start = m_at++;
    while (*m_at && !std::strchr(" (){}.", *m_at))
        ++m_at;
    CString text(static_cast<int>(m_at - start));
    std::memcpy(&text[1], start, m_at - start);
    return {TokenKind::Word, text};
}

CString TokenReader::value()
{
    skipBlanks();
    CString text(m_at);
    m_at += text.length();
    return text;
}

// ---- The structure of a definition ----

enum class Expected { Nothing, Style, OpenParen, Extension };

// Reads the definitions of one styles file into a set. Each step returns what
// it expected when the file does not give it.
class DefinitionReader {
public:
    DefinitionReader(std::FILE* file, LinkedList<Style>& styles) : m_tokens(file), m_styles(styles) {}

    Expected readAll();
    int lineNumber() const { return m_tokens.lineNumber(); }

private:
    Expected readDefinition(const Token& first);
    Expected readExtensions(Style& style);
    Expected readBases(Style& style);
    Expected readBody(Style& style);
    static void finish(Style& style);

    TokenReader m_tokens;
    LinkedList<Style>& m_styles;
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
    Style* style = m_styles.append(new Style(name.text));
    if (!m_tokens.next().is('('))
        return Expected::OpenParen;
    Expected e = readExtensions(*style);
    if (e == Expected::Nothing)
        e = readBases(*style);
    if (e == Expected::Nothing)
        e = readBody(*style);
    return e;
}

Expected DefinitionReader::readExtensions(Style& style)
{
    for (Token t = m_tokens.next(); !t.is(')'); t = m_tokens.next()) {
        const bool extension = (t.kind == TokenKind::Word && t.text[1] == '.') || t.is('*');
        if (!extension)
            return Expected::Extension;
        style.extensions.append(new CString(t.text));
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
        ListIterator<Style> it(m_styles);
        for (Style* base = it.first(); base; base = it.next())
            if (equalsIgnoringCase(base->name, t.text))
                style.copyFrom(*base);
    }
    return Expected::Nothing;
}

Expected DefinitionReader::readBody(Style& style)
{
    const Keyword* keyword = nullptr;
    for (Token t = m_tokens.next(); !t.is('}'); t = m_tokens.next()) {
        if (t.kind == TokenKind::End || t.kind == TokenKind::Bad)
            return Expected::Style;
        if (t.kind == TokenKind::Word)
            keyword = keywordNamed(t.text);
        else if (t.kind == TokenKind::Arrow) {
            const CString value = m_tokens.value();
            if (keyword)
                keyword->assign(style, value);
        }
    }
    finish(style);
    return Expected::Nothing;
}

// Reserved words are searched by bisection in upper case.
void DefinitionReader::finish(Style& style)
{
    for (int k = style.reserved.LowerBound(); k <= style.reserved.UpperBound(); ++k)
        style.reserved[k] = upperCase(style.reserved[k]);
    style.reserved.sort(nullptr);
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
    appendCopies(openComments, base.openComments);
    appendCopies(closeComments, base.closeComments);
    appendCopies(singleLineComments, base.singleLineComments);
    appendCopies(numberPrefixes, base.numberPrefixes);
    appendCopies(reserved, base.reserved);
    const std::size_t lineColourCount = base.lineColours.size();
    for (std::size_t k = 0; k < lineColourCount; ++k) {
        const LineColour entry = base.lineColours[k];
        bool held = false;
        for (const LineColour& own : lineColours)
            held = held || own.start == entry.start;
        if (!held)
            lineColours.push_back(entry);
    }
    if (&base == this)
        return;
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
    symbols = base.symbols;
    strings = base.strings;
    escape = base.escape;
    openPreprocessor = base.openPreprocessor;
    closePreprocessor = base.closePreprocessor;
    commentColumn = base.commentColumn;
    lineContinuation = base.lineContinuation;
    externalFilter = base.externalFilter;
    editor = base.editor;
    wrap = base.wrap;
}

bool Style::hasSyntax() const
{
    return reserved.Size() > 0 || !lineColours.empty();
}

int Style::lineColourOf(const char* text) const
{
    for (const LineColour& entry : lineColours)
        if (std::strncmp(text, entry.start, static_cast<std::size_t>(entry.start.length())) == 0)
            return entry.colour;
    return -1;
}

StyleSet::LoadResult StyleSet::load(const char* path)
{
    std::FILE* file = path ? std::fopen(path, "r") : nullptr;
    if (!file)
        return {};
    LoadResult result = load(file, path);
    std::fclose(file);
    return result;
}

StyleSet::LoadResult StyleSet::load(std::FILE* file, const char* path)
{
    DefinitionReader reader(file, m_styles);
    const Expected failure = reader.readAll();
    if (failure == Expected::Nothing)
        return {};
    return {false, errorText(failure, path, reader.lineNumber())};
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
                    return style;
        }
    }
    const char* slash = std::strrchr(fileName, '/');
    const char* name = slash ? slash + 1 : fileName;
    for (Style* style = it.first(); style; style = it.next())
        if (holds(style->fileNames, CString(name)))
            return style;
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
                return style;
    }
    return nullptr;
}

Style* StyleSet::defaultStyle() const
{
    ListIterator<Style> it(m_styles);
    for (Style* style = it.first(); style; style = it.next())
        if (style->extensions.count() == 1 && *style->extensions.head()->item == "*")
            return style;
    return nullptr;
}

StyleSet& styleSet()
{
    static StyleSet set;
    return set;
}
