#pragma once

#include "filebuffer.h"
#include "keys.h"
#include "screen.h"

// Paints parts of a buffer's view from its state: the banner (PaintStatus),
// the top line (PaintTitle), the page (PaintBody); the scroll marks go with
// any of them, after the banner.
void paintView(FileBuffer& buffer, unsigned what);

// The keys of a buffer's own view: moving, and in the text view the top
// line's format, searching, going to a line and the bookmarks; the switch
// between the text and the hex view, the full path, reading a changed file
// again and editing it. A key of none of them does nothing.
Outcome handleBufferKey(FileBuffer& buffer, int key);
// An outcome that paints the page gets the view's notice of a line cut at
// the cells it shows, when the page shows that end and nothing else is said.
Outcome withCutNotice(FileBuffer& buffer, Outcome outcome);

// What the view does with news from loading in the background: the page
// and the top line painted again, a message or a problem shown.
Outcome loadingNews(FileBuffer& buffer, const LoadNews& news);

// The view stays on the buffer's end and shows what is added to its file
// or pipe as it comes (T): a regular file is read again for it.
Outcome followEnd(FileBuffer& buffer);
// A key ends the following of the buffer's end (T), before it does what it
// does: the file is then read to its end as it is and no further.
void endFollowing(FileBuffer& buffer);

// The keys that move the page: up and down (the moves both views share)
// and sideways; while every buffer is followed they go on following.
bool isMovingKey(int key);

// Shows a buffer's problem from loading, if any, with the paint.
Outcome loaded(const LoadResult& result, unsigned what);

// Reads the buffer's file again when it changed on disk, and paints it all;
// nothing when it did not change.
Outcome reloadIfChanged(FileBuffer& buffer);

// One buffer's view as a screen, its keys only.
class BufferScreen : public Screen {
public:
    explicit BufferScreen(FileBuffer& buffer) : m_buffer(buffer) {}
    Outcome handleKey(int key) override { return handleBufferKey(m_buffer, key); }
    void paint(unsigned what) override { paintView(m_buffer, what); }
    Outcome wake() override { return handleBufferKey(m_buffer, Key::Wake); }

private:
    FileBuffer& m_buffer;
};
