#pragma once

#include "everyhit.h"
#include "screen.h"

#include <map>
#include <memory>

// The list of every line of the loaded files that holds a match of the last
// search (V), kept for the run: V again with the same search over the same
// files brings it back as it was left, its cursor included.
HitList& everyHitList();
// No list kept, as at start.
void resetEveryHit();

// The list's title: "Every hit of ..." and the text.
CString hitListTitle(const HitSearch& search);
// "Searching 3 of 12 files... 1,204 hits" while the search goes on.
CString hitProgress(const HitList& hits);

// The list as a screen: a row for each hit, with the file's name, the line's
// number and its text, the match lit; the keys of a pick list. Enter picks
// the hit under the cursor, Esc leaves the list; the cursor stays in the
// list's state either way.
class HitListScreen : public Screen {
public:
    explicit HitListScreen(HitList& hits) : m_hits(hits) {}

    Outcome handleKey(int key) override;
    void layout() override;
    void paint(unsigned what) override;

    // The hit picked with Enter; -1 after Esc.
    std::int64_t picked() const { return m_picked; }
    // The match of the hit in its line: offset and length (length -1: none).
    std::pair<std::int64_t, std::int64_t> matchIn(const Hit& hit);

private:
    int pageSize() const;
    void drawRow(std::int64_t index, int row);
    SearchPattern& patternFor(FileBuffer& buffer);

    HitList& m_hits;
    std::int64_t m_picked = -1;
    std::map<const FileBuffer*, std::unique_ptr<SearchPattern>> m_patterns;
};

// V: searches every loaded file for the last search's text as that search
// matched it, the list growing on the screen while it runs (Esc or Ctrl+C
// stops it, what was found staying), then lets the user pick a hit: Enter
// shows its file with the hit selected and in view.
Outcome listEveryHit();
// The same over a list of its own, which becomes the list kept: the file
// manager's search of files. picked tells whether a hit's file was shown.
Outcome listHits(HitList hits, bool& picked);
