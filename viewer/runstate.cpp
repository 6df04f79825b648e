#include "runstate.h"

#include "clock.h"
#include "config.h"
#include "console.h"
#include "fileinfo.h"
#include "filelist.h"
#include "globalcommands.h"
#include "inputline.h"
#include "leaving.h"
#include "loader.h"
#include "pickbuf.h"
#include "program.h"
#include "screenlock.h"
#include "search.h"
#include "session.h"
#include "settings.h"
#include "statusline.h"
#include "style.h"

void resetRun()
{
    // The program and its screens.
    resetProgram();
    resetGlobalCommands();
    resetPickBuffer();
    InputLine::resetInsertMode();
    resetSearchState();

    // The session: the buffers go before the styles they point to.
    resetSession();
    resetSortOrder();
    resetFileManagerHistories();
    resetStyles();

    // STILL TO MOVE: run state that no reset of its own module covers yet
    // (the display externs of filebuffer.h, standard input's descriptor,
    // the loader's hold), set back here by hand until its module's reset
    // takes it over; resetSearchState() above is the search module's.
    globalDisplayMode = 0;
    globalLineNumbers = false;
    globalWrap = false;
    standardInputDescriptor() = 0;
    Loader::holdLinesFromStart(false);

    // The console layer: the clock stops before the lock goes.
    ClockThread::reset();
    StatusLine::reset();
    resetLeaving();
    ScreenLock::reset();
    resetConfig();
    resetSettings();
    Console::reset();
}
