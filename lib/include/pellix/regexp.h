#pragma once

#include <pellix/export.h>

#include <cstddef>
#include <memory>

// One compiled regular expression (the simple regular expressions of the
// classic regexp.h interface, with 8-bit sets, "~" for "^" and an optional
// case-insensitive mode), matched against NUL-terminated texts, or against
// texts given by pointer and length with find().
//
// Compilation and match(), step() and advance() share process-wide state (the
// group positions, the interval counters, re_error): they must not run in two
// threads at once. find() keeps all its state in the call and touches nothing
// process-wide: any number of threads may call it at once, on one RegExp or
// on several, beside one thread that compiles or uses the calls above, as long
// as the RegExp searched is not assigned meanwhile.
class PELLIX_API RegExp {
public:
    // Where find() matched: the offset of the first byte and the length in
    // bytes. first is -1 when nothing matched.
    struct Span {
        std::ptrdiff_t first = -1;
        std::ptrdiff_t length = 0;
        // The interrupt below stopped the search before it had an answer.
        bool stopped = false;
        explicit operator bool() const { return first >= 0; }
    };

    // Asked now and then while a find() works (every few hundred thousand
    // steps), with its context: true stops the search, which then gives no
    // match and says it was stopped.
    struct Interrupt {
        bool (*asked)(void* context) = nullptr;
        void* context = nullptr;
    };

    // Flags: any nonzero value ignores case, 0 matches exactly.
    static constexpr unsigned long IgnoreCase = 1;

    // What a character is. In Bytes every byte is one, and ignoring case
    // folds a to z (as the C library upper-cases in the default locale). In
    // Utf8 a character is one whole UTF-8 sequence (a byte that starts none
    // counts alone) for ".", sets and repeats, and ignoring case folds every
    // script with simple Unicode case folding.
    enum class Encoding : unsigned char { Bytes, Utf8 };

    RegExp();
    // In Bytes.
    RegExp(const char* expr, unsigned long flags);
    RegExp(const char* expr, unsigned long flags, Encoding encoding);
    RegExp(const RegExp& other);
    virtual ~RegExp();

    // Both copy the expression's flags and encoding; a text is compiled
    // exactly, in Bytes.
    RegExp& operator=(const RegExp& other);
    RegExp& operator=(const char* expr);

    Encoding encoding() const;

    // 1 when the expression matches in text; the match positions then point into text.
    int match(const char* text);
    int operator==(const char* text);
    int operator!=(const char* text);

    // The first match in the text of length bytes at text, searched from the
    // offset from on; offsets count from text. The text is the bytes
    // [text, text + length): nothing at or past text + length is read, so it
    // may end where its memory ends, and "$" matches at length. A NUL byte
    // inside it is a byte that nothing in an expression matches ("." and
    // negated sets included), and the search goes on past it. On a text
    // without NUL bytes find(text, length) gives what match(text) gives on
    // its NUL-terminated copy. "^" anchors at text itself, so an anchored
    // expression finds nothing when from is not 0; find(text + from,
    // length - from) is match(text + from), with "^" anchoring at from.
    // A null text of length 0 is the empty text. Nothing of the RegExp
    // changes: FirstMatchingChar() and the rest keep what match() left.
    //
    // Before it tries a place, find() makes sure that the literal texts every
    // match holds still stand in the text after it: a line without them costs
    // a look at memchr speed. An expression with no such text (as "b*") may
    // still take time that grows with the square of the length; interrupt
    // lets the caller stop it.
    Span find(const char* text, std::size_t length, std::size_t from = 0) const;
    Span find(const char* text, std::size_t length, std::size_t from, const Interrupt& interrupt) const;

    // The longest run of literal bytes that every match holds, as the
    // program compares them (a to z in upper case when case is ignored in
    // Bytes; in Utf8 only bytes no folding changes); "" when there is none,
    // or the expression did not compile. A caller that searches a long
    // text may look for it first and try find() only around it.
    const char* requiredText() const;

    const char* FirstMatchingChar() const;
    // The position just past the last matching character.
    const char* LastMatchingChar() const;
    int MatchLen() const;

    char* compile(const char* expr, char* out, char* limit, int delim);
    // program: as compile() wrote it. What step() learns of a program is
    // kept for the next call with the same program, and a program that
    // stands where the last one stood is taken for it until compile() runs
    // again: one changed in its place by other means must be compiled anew.
    int step(const char* text, const char* program);
    int advance(const char* text, const char* program);

    // The number of the last compile error; never cleared.
    static int re_error;

private:
    bool utf8() const;
    bool ignoresCase() const;

    char* m_program;
    int m_anchored;
    // In the room after m_anchored, so that the object keeps the size and
    // the layout it had before the encoding was its own.
    Encoding m_encoding;
    unsigned long m_flags;
    const char* m_first;
    const char* m_end;
    // What find() needs to know of m_program, learnt once when it is made
    // and never changed, so that threads may share it.
    std::shared_ptr<const struct RegExpFacts> m_facts;
};
