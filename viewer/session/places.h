#pragma once

#include "viewplace.h"

#include <cstdint>
#include <string>
#include <vector>

class FileBuffer;
struct LoadContext;

// What is kept of a file's view from one run to the next: where its page
// was, how it was shown, its filter, bookmarks and last search. The page is
// anchored by its top line's number and a hash of that line's text.
struct KeptPlace {
    std::string file; // the full name
    std::int64_t used = 0; // when it was kept, in seconds since 1970
    std::int64_t top = 0;
    std::uint64_t topHash = 0;
    std::int64_t left = 0;
    std::int64_t hexTop = 0;
    bool hex = false;
    bool wrap = false;
    std::string encoding; // as encodingName gives it; empty: not kept
    bool filtered = false;
    std::string filterText;
    bool filterInverted = false;
    bool filterCase = true;
    bool filterRegular = false;
    Bookmark bookmarks[10];
    std::string search;
    bool searchCase = true;
    bool searchRegular = false;
};

// The run that ended last, for a run that resumes it: its loaded files in
// their order, the one shown, and the file manager's folder, FileSpec and
// sort (no folder when the run made no file manager).
struct LastRun {
    std::vector<std::string> files;
    int shown = 0;
    bool home = false;
    std::string folder;
    std::string fileSpec = "*";
    std::string sort = "name"; // name, extension, date or size
    bool ascending = true;
};

// The places of this many files are kept, the files used last.
constexpr std::size_t MostKeptPlaces = 1000;

// Whether places are kept and taken: off until the program turns it on.
bool& keepingPlaces();
// $XDG_STATE_HOME/vdr, else ~/.local/state/vdr, and the file in it.
std::string placesDirectory();
std::string placesPath();

// Reads the places file once: empty, or a notice of what was wrong. A file
// that is damaged, or not a places file at all, is set aside (renamed to
// places.bad beside it) and what could be read of it is kept.
std::string readPlaces();
// The kept place of a file; null when there is none.
const KeptPlace* keptPlace(const std::string& file);
// The run that ended last; null when none is kept.
const LastRun* lastRun();

// The hash a page's top line is anchored by.
std::uint64_t lineHash(const char* text, std::size_t length);

// Keeps the place of a buffer's view as it is now: a file's, once its
// first showing took its kept place (a buffer never shown keeps the one it
// has); a stream keeps none.
void keepPlace(const FileBuffer& buffer);
// Writes the places kept in this run, and the run when one is given, into
// the places file as it is on disk now (so that other runs' places stay),
// whole or not at all. False with a notice of why it was not written.
bool savePlaces(const LastRun* run, std::string& notice);

// The first showing of a buffer takes what its keptPlaceUse says of its
// file's kept place. The page goes to the kept top line when it still
// holds the same text; else to the nearest line within 10,000 either way
// that does, moving the bookmarks with it; else to the kept number, inside
// the file. Lines not read yet are waited for, as the context says.
void takeKeptPlace(FileBuffer& buffer, const LoadContext& context);
// The anchor's search: the line nearest to line (within reach either way,
// the earlier first at one distance) whose hash is hash; -1 when none is.
std::int64_t nearestLineWithHash(const FileBuffer& buffer, std::int64_t line, std::uint64_t hash,
                                 std::int64_t reach);

// As at start: off, nothing read or kept (tests).
void resetPlaces();
