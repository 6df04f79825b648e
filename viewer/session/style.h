#pragma once

#include "linkedlist.h"

#include <pellix/array.h>
#include <pellix/cstring.h>

#include <cstdint>
#include <cstdio>

// One file type of the styles file: colours, tab handling, display mode,
// syntax rules, external filter and editor. Shared by every buffer of the type.
struct Style {
    Style(const CString& name); // defaults from the current settings

    // Every field but name and extensions; lists and reserved words are appended.
    void copyFrom(const Style& base);
    // Syntax colouring is on when the style has at least one reserved word.
    bool hasSyntax() const;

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
    // By extension (case ignored), else the first style whose only extension
    // is "*", else null.
    Style* find(const char* fileName) const;
    const LinkedList<Style>& styles() const { return m_styles; }
    void clear() { m_styles.clear(); }

private:
    LinkedList<Style> m_styles;
};

// The styles of the run.
StyleSet& styleSet();
