#pragma once

#include "linkedlist.h"
#include "screen.h"

#include <pellix/cstring.h>

#include <cstdint>
#include <string>
#include <vector>

class FileBuffer;

// The lit terms: a set of texts, each lit on the page in a colour of its
// own (the nine term colours of the colours file), with jumps to their
// matches and a count of them in the file. The set belongs to the run: it
// lights every buffer, those loaded later too. The terms are not the last
// search: n and N go on following that.

// One term: its text, matched as a search was when it was added (exactly
// after Scan, any case after Find, an expression with R on), and its colour
// (0 .. TermColourCount - 1).
struct LitTerm {
    std::string text;
    bool caseSensitive = false;
    bool regular = false;
    int colour = 0;
    // Tells terms apart while the set changes.
    std::uint64_t id = 0;
};

// The set, in the order the terms were added: where matches overlap, the
// later term's colour shows.
const std::vector<LitTerm>& litTerms();
// Adds a term, or removes the term of the same text; an empty text clears
// the set. The outcome says what became of it (an error for a tenth term
// or an expression that does not compile). The count of the terms in the
// buffer starts over.
Outcome changeTerms(FileBuffer& buffer, const char* text);
// The answers typed at the Light prompt, kept for the run.
LinkedList<CString>& termHistory();

// The text-view commands: I asks "Light:" for a text and changes the set
// with it; ] and [ go to the next or previous match of any term, } and {
// to that of the term of the selected match. A match found is selected and
// brought into view; past the last one the view stays ("No more matches").
Outcome lightTerm(FileBuffer& buffer);
Outcome nextTermMatch(FileBuffer& buffer);
Outcome previousTermMatch(FileBuffer& buffer);
Outcome nextSameTermMatch(FileBuffer& buffer);
Outcome previousSameTermMatch(FileBuffer& buffer);

// The counts of the terms in a buffer, found in the background a step at a
// time while keys work, as grep -o counts them. A count is made for one
// buffer at a time: the one shown when the set changed, or when = asked.
//
// Whether a count of the buffer has steps left to make.
bool termCountDue(const FileBuffer& buffer);
// Makes one step of the buffer's count (up to most bytes, to a line end;
// by default some megabytes); true when it made one.
bool stepTermCount(FileBuffer& buffer, std::int64_t most = 16 << 20);
// Starts a count of the buffer unless one of it is under way or done.
void countTermsIn(FileBuffer& buffer);
// The terms with their counts in the buffer: "1 ERROR 730,058 · 2 req=42
// 17", a + after a figure still growing; "" without terms, or when no count
// of the buffer was made.
CString termCountText(const FileBuffer& buffer);
// The counts themselves, in the set's order; empty when no count of the
// buffer was made. complete tells whether it is done.
std::vector<std::int64_t> termCounts(const FileBuffer& buffer, bool* complete = nullptr);

// No terms, no history and no count, as at start (tests).
void resetTerms();
