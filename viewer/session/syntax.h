#pragma once

#include <cstddef>
#include <cstdint>

struct Style;

// Compares a reserved word, held in upper case, with the start of a text
// whose letters count in upper case: 0 when the word stands there, otherwise
// the difference of the two characters where the comparison stopped. In
// UTF-8 text a byte past ASCII goes on a word, so the word does not stand
// before it.
int compareWord(const char* word, const char* text, bool utf8 = false);

// Where the colourer puts a line's colours: characters from .. to - 1 of the
// line, all in one foreground.
class ColourSink {
public:
    virtual ~ColourSink() = default;
    // False when the line needs no more characters.
    virtual bool paint(std::size_t from, std::size_t to, int colour) = 0;
    // A run begins at p, with the colourer in these states before it.
    virtual void runStarts(std::size_t p, bool inComment, bool inDirective)
    {
        (void)p, (void)inComment, (void)inDirective;
    }
};

// Colours one line of text by the lexical rules of a style, starting in the
// comment or directive state the line index recorded for the line.
class SyntaxColourer {
public:
    // baseColour: what characters of no token get (the row's foreground).
    // utf8: the text is UTF-8, whose characters past ASCII are letters.
    SyntaxColourer(const Style& style, int baseColour, bool inComment, bool inDirective, bool utf8 = false);

    void colour(const char* text, ColourSink& sink);
    // The runs of text by the rules of the tokens alone, from the state the
    // colourer is in: text may start anywhere a run starts in a line whose
    // start colour() would give to the tokens.
    void colourRuns(const char* text, ColourSink& sink);
    bool inComment() const { return m_inComment; }
    bool inDirective() const { return m_inDirective; }

private:
    struct Run {
        std::size_t end;
        int colour;
    };

    Run next(const char* text, std::size_t p);
    Run directiveRun(const char* text, std::size_t p);
    Run stringRun(const char* text, std::size_t p) const;
    Run numberRun(const char* text, std::size_t p, std::size_t prefixLength) const;
    Run wordRun(const char* text, std::size_t p) const;

    const Style& m_style;
    const int m_base;
    bool m_inComment;
    bool m_inDirective;
    const bool m_utf8;
};

// The syntax half of the line-start scan that runs when a file is indexed:
// fed every character of the file that is not a line end, it finds the lines
// that begin inside a block comment or a continued preprocessor directive.
// Strings and single-line comments end with their line.
class LineStartScan {
public:
    explicit LineStartScan(const Style& style);

    // One character that is not a line end; text runs from it to the end of
    // the data. A directive that begins the line marks lineState InDirective.
    void advance(const char* text, std::int32_t& lineState);
    // At a line end: the next line's start state when syntax decides it (a
    // continued directive or an open block comment). last is the line's last
    // character, 0 for an empty line.
    bool carriesOver(char last, std::int32_t& state) const;
    // The state a new line begins in, from its recorded start state.
    void startLine(std::int32_t lineState);
    // The line's state can no longer change: its first non-blank character
    // is behind.
    bool lineStateDecided() const { return m_nonBlank > 0; }

private:
    enum State { Plain, String, Directive, LineComment, BlockComment };

    void advancePlain(const char* text, std::int32_t& lineState);
    void advanceString(const char* text);

    const Style& m_style;
    State m_state = Plain;
    char m_delimiter = 0;
    bool m_skipNext = false;
    int m_nonBlank = 0;
    // Per state, the characters that may change it; every other character
    // passes with one look-up.
    bool m_plainStarts[256] = {};
    bool m_directiveStarts[256] = {};
    bool m_commentEnds[256] = {};
};
