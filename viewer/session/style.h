#pragma once

#include "linkedlist.h"

#include <pellix/array.h>
#include <pellix/cstring.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

// One file type of the styles file: colours, tab handling, display mode,
// syntax rules, external filter and editor. Shared by every buffer of the type.
struct Style {
    Style(const CString& name); // defaults from the current settings

    // Every field but name and extensions; lists and reserved words are appended.
    void copyFrom(const Style& base);
    // Syntax colouring is on when the style has at least one reserved word
    // or one line colour.
    bool hasSyntax() const;
    // Tokens are coloured, and lines scanned for comments and directives,
    // only with reserved words.
    bool hasTokens() const { return reserved.Size() > 0; }
    // The colour of a line that begins with one of the line colours' texts
    // (the first in list order), or -1.
    int lineColourOf(const char* text) const;

    // Lexical tests at a place in a line's text (syntax.cpp). The texts are
    // NUL-terminated; the strings returned belong to the style, null is none.
    bool isStringDelimiter(char c) const;
    bool isSymbol(char c) const;
    bool startsLineComment(const char* text) const;
    bool startsBlockComment(const char* text) const;
    // The first closing comment, in list order, that the text begins with.
    const CString* closingCommentAt(const char* text) const;
    const CString* numberPrefixAt(const char* text) const;
    // The reserved word at the text, found by bisection.
    const CString* reservedWordAt(const char* text, bool utf8 = false) const;

    CString name;
    std::int8_t foreground;
    std::int8_t background;
    std::int8_t selectedForeground;
    std::int8_t selectedBackground;
    std::int8_t boldColour;
    std::int8_t underlineColour;
    std::int8_t boldUnderlineColour;
    std::int32_t expandTabs;
    std::int32_t highBitFilter;
    std::int32_t textWithLayout;
    std::int32_t tabWidth;
    std::int32_t displayMode = 0; // 0 text, 1 hex
    std::int32_t topLineFormat;
    std::int8_t symbolsColour = 0;
    std::int8_t commentColour = 0;
    std::int8_t stringColour = 0;
    std::int8_t reservedColour = 0;
    std::int8_t preprocessorColour = 0;
    std::int8_t numberColour = 0;
    std::int8_t identColour = 0;
    CString symbols;
    LinkedList<CString> extensions;
    LinkedList<CString> openComments;
    LinkedList<CString> closeComments;
    LinkedList<CString> singleLineComments;
    CString strings;
    char escape = 0;
    LinkedList<CString> numberPrefixes;
    SortableArray<CString> reserved; // upper case, sorted after loading
    CString openPreprocessor;
    CString closePreprocessor;
    std::int32_t commentColumn = 0;
    char lineContinuation = 0;
    CString externalFilter;
    CString editor;
    // Typing by content, for files that no extension types: whole file
    // names, and texts a first line begins with ("#!name" names the
    // interpreter of a "#!" line). Not inherited, as extensions are not.
    LinkedList<CString> fileNames;
    LinkedList<CString> firstLines;
    // Whole lines coloured by how they begin, before any other rule.
    struct LineColour {
        CString start;
        std::int8_t colour;
    };
    std::vector<LineColour> lineColours;
    // Long lines wrap at the screen's edge instead of scrolling sideways.
    std::int32_t wrap = 0;
};

// Every style of the styles file, in file order.
class StyleSet {
public:
    struct LoadResult {
        bool ok = true;
        // On a syntax error: "<path>(<line>): 'Style' expected\n" and the like.
        CString error;
    };

    // A file that cannot be opened leaves the set empty, silently.
    LoadResult load(const char* path);
    // The same from an open stream; path only names it in an error.
    LoadResult load(std::FILE* file, const char* path);
    // By extension (case ignored), else by the whole file name (case kept),
    // else the first style whose only extension is "*", else null.
    Style* find(const char* fileName) const;
    // The same with the file's first bytes, which type it after its name and
    // before the default.
    Style* find(const char* fileName, const char* head, std::size_t n) const;
    // By extension or whole name only; null when neither types it.
    Style* findByName(const char* fileName) const;
    // By the first line of head (n bytes); null when no style claims it.
    Style* findByFirstLine(const char* head, std::size_t n) const;
    // The first style whose only extension is "*", or null.
    Style* defaultStyle() const;
    const LinkedList<Style>& styles() const { return m_styles; }
    void clear() { m_styles.clear(); }

private:
    LinkedList<Style> m_styles;
};

// The styles of the run.
StyleSet& styleSet();
