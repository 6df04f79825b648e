#pragma once

#include "linkedlist.h"

#include <pellix/array.h>
#include <pellix/cstring.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

struct Style;

// The styles of one name, case ignored, in file order: a base name in the
// styles file stands for every one of them defined before it.
class StyleNamesakes {
public:
    std::size_t count() const { return m_first ? 1 + m_more.size() : 0; }
    Style* at(std::size_t k) const { return k == 0 ? m_first : m_more[k - 1]; }
    Style* last() const { return m_more.empty() ? m_first : m_more.back(); }
    void add(Style* style)
    {
        if (m_first)
            m_more.push_back(style);
        else
            m_first = style;
    }

    // Where the walk that gathers a style's inherited lists has come to
    // among these styles (the walk numbers its runs).
    mutable std::uint64_t walk = 0;
    mutable std::size_t walked = 0;

private:
    // Most names have one style: it needs no storage of its own.
    Style* m_first = nullptr;
    std::vector<Style*> m_more;
};

// One file type of the styles file: colours, tab handling, display mode,
// syntax rules, external filter and editor. Shared by every buffer of the type.
struct Style {
    Style(const CString& name); // defaults from the current settings

    // Whole lines coloured by how they begin, before any other rule.
    struct LineColour {
        CString start;
        std::int8_t colour;
    };
    // The lists of the syntax rules in use: first what the bases give, each
    // entry once (every lookup takes the first entry that fits), then the
    // style's own entries in file order.
    struct SyntaxLists {
        LinkedList<CString> openComments;
        LinkedList<CString> closeComments;
        LinkedList<CString> singleLineComments;
        LinkedList<CString> numberPrefixes;
        SortableArray<CString> reserved; // upper case, sorted in the lists in use
        std::vector<LineColour> lineColours;
    };

    // The lists an entry of the styles file adds to.
    enum class List : std::int8_t {
        OpenComments,
        CloseComments,
        SingleLineComments,
        NumberPrefixes,
        Reserved,
        LineColours,
    };
    // An entry of the style's own, in file order (a reserved word in upper
    // case); colour is a line colour's.
    struct Entry {
        CString text;
        List list;
        std::int8_t colour;
    };

    // Every field but name and extensions is overwritten with the base's;
    // the base's syntax lists come before the style's own entries. The lists
    // are not copied: they are gathered from the bases when first used, and
    // a style that adds nothing to one base shares that base's. So bases are
    // given before the style's own entries, and live as long as it does.
    // Copying itself changes nothing.
    void copyFrom(const Style& base);
    // The same for each of the first count styles of a name, in their order.
    void copyFrom(const StyleNamesakes& bases, std::size_t count);
    // An entry of the style's own, while it is read.
    void addOwn(List list, const CString& text, std::int8_t colour = 0);

    // The lists in use, gathered on the first call (from any thread).
    const SyntaxLists& lists() const
    {
        const SyntaxLists* l = m_lists.load(std::memory_order_acquire);
        return l ? *l : gatherLists();
    }
    const LinkedList<CString>& openComments() const { return lists().openComments; }
    const LinkedList<CString>& closeComments() const { return lists().closeComments; }
    const LinkedList<CString>& singleLineComments() const { return lists().singleLineComments; }
    const LinkedList<CString>& numberPrefixes() const { return lists().numberPrefixes; }
    const SortableArray<CString>& reserved() const { return lists().reserved; }
    const std::vector<LineColour>& lineColours() const { return lists().lineColours; }

    // Whether the style's own entries have been read. The styles of a file
    // are read whole only as they are first asked for (StyleSet completes
    // them); until then one has its name, extensions and typing entries, and
    // the fields of its bases as they were when it was read.
    bool complete() const { return m_complete.load(std::memory_order_acquire); }
    // Where its own entries begin in the text of its set, while they are not
    // read: the byte that begins the piece of the line, the line's number and
    // the column after the "{".
    struct Body {
        std::size_t piece = 0;
        int line = 0;
        int column = 0;
    };
    const Body& body() const { return m_body; }
    void readLater(const Body& body)
    {
        m_body = body;
        m_complete.store(false, std::memory_order_relaxed);
    }

    // Syntax colouring is on when the style has at least one reserved word
    // or one line colour.
    bool hasSyntax() const;
    // Tokens are coloured, and lines scanned for comments and directives,
    // only with reserved words.
    bool hasTokens() const { return reserved().Size() > 0; }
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
    CString strings;
    char escape = 0;
    CString openPreprocessor;
    CString closePreprocessor;
    std::int32_t commentColumn = 0;
    char lineContinuation = 0;
    CString externalFilter;
    CString editor;
    // Where a line's time is and how it is written: "EXPRESSION => LAYOUT"
    // (timestamp.h); empty for the common forms.
    CString timestamp;
    // Typing by content, for files that no extension types: whole file
    // names, and texts a first line begins with ("#!name" names the
    // interpreter of a "#!" line). Not inherited, as extensions are not.
    LinkedList<CString> fileNames;
    LinkedList<CString> firstLines;
    // Long lines wrap at the screen's edge instead of scrolling sideways.
    std::int32_t wrap = 0;

private:
    friend class StyleSet;

    // A base: one style, or the first count styles of a name.
    struct Base {
        const Style* style;
        const StyleNamesakes* namesakes;
        std::size_t count;
    };

    void copyFields(const Style& base);
    // The fields of the bases copied again, each in turn, as they are now.
    void copyBaseFields();
    // A base whose own entries are not read yet, or null.
    Style* incompleteBase() const;
    void addBase(const Base& base);
    std::size_t baseCount() const { return m_base.count ? 1 + m_moreBases.size() : 0; }
    const Base& baseAt(std::size_t k) const { return k == 0 ? m_base : m_moreBases[k - 1]; }
    // The one style the lists come from, when the style adds nothing of its
    // own to a single base; else null.
    const Style* soleBase() const;
    const SyntaxLists& gatherLists() const;
    void gatherFromBases() const;
    void publish(std::shared_ptr<const SyntaxLists> lists, bool distinct) const;

    // Most styles have one base at most: it needs no storage of its own.
    Base m_base{nullptr, nullptr, 0};
    std::vector<Base> m_moreBases;
    std::vector<Entry> m_own;
    // The lists in use once gathered, perhaps shared with a base; m_lists
    // points at them when they are complete.
    mutable std::shared_ptr<const SyntaxLists> m_held;
    mutable std::atomic<const SyntaxLists*> m_lists{nullptr};
    // No list in use holds an entry twice: a style that adds nothing to
    // this one may share them.
    mutable bool m_distinct = false;
    mutable std::uint64_t m_walk = 0;
    Body m_body;
    std::atomic<bool> m_complete{true};
};

// Every style of the styles file, in file order.
class StyleSet {
public:
    struct LoadResult {
        bool ok = true;
        // On a syntax error: "<path>(<line>): 'Style' expected\n" and the like.
        CString error;
    };

    // A file that cannot be opened, or is no regular file, leaves the set
    // empty, silently.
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
    // Every style, each of them complete.
    const LinkedList<Style>& styles() const;
    void clear();

    // A new style of that name, with the defaults of the settings, after
    // the others.
    Style* append(const CString& name);
    // The styles of a name, case ignored, in file order; null when none.
    // They may not be complete.
    const StyleNamesakes* named(std::string_view name) const;

private:
    StyleNamesakes* namesakes(std::string_view name, bool add);
    // Reads the own entries of the style and of every base it needs that
    // was not read yet; returns the style.
    Style* complete(Style* style) const;
    void completeAll() const;

    // The text of the styles file while any style's own entries are unread,
    // and how many are.
    mutable std::string m_text;
    mutable std::atomic<std::size_t> m_incomplete{0};
    mutable std::mutex m_completing;

    LinkedList<Style> m_styles;
    // The styles by name, case ignored: open addressing over the hashes of
    // the names in upper case. A slot holds the hash's high half and the
    // name's place in m_names plus one; 0 is a free slot.
    std::vector<std::uint64_t> m_slots;
    std::deque<StyleNamesakes> m_names;
};

// The styles of the run.
StyleSet& styleSet();
// No styles, as at start. For tests.
void resetStyles();
