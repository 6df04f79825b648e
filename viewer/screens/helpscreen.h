#pragma once

#include "filebuffer.h"
#include "screen.h"

#include <memory>

// The help text as a screen: a buffer of its own, shown as text with layout
// and without tab expansion whatever the settings, until Esc; Ctrl+X leaves
// the program; every other key acts as in any buffer.
class HelpScreen : public Screen {
public:
    explicit HelpScreen(std::unique_ptr<FileBuffer> help);
    Outcome handleKey(int key) override;
    void paint(unsigned what) override;
    // News of the help text's loading, taken in as a buffer's view takes it.
    Outcome wake() override;
    FileBuffer& buffer() { return *m_help; }

private:
    std::unique_ptr<FileBuffer> m_help;
};

// Shows the help text until it is left. An error when the help text was not
// found; after it was shown, everything beneath is to be painted again.
Outcome runHelpScreen();
