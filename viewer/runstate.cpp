#include "runstate.h"

#include "clock.h"
#include "config.h"
#include "console.h"
#include "copylines.h"
#include "fileinfo.h"
#include "filelist.h"
#include "followall.h"
#include "globalcommands.h"
#include "goto.h"
#include "inputline.h"
#include "jumps.h"
#include "leaving.h"
#include "loader.h"
#include "pickbuf.h"
#include "places.h"
#include "program.h"
#include "screenlock.h"
#include "search.h"
#include "session.h"
#include "settings.h"
#include "statusline.h"
#include "style.h"
#include "terms.h"
#include "hitlist.h"

void resetRun()
{
    // The program and its screens.
    resetProgram();
    resetGlobalCommands();
    resetPickBuffer();
    InputLine::resetInsertMode();
    resetSearchState();
    resetTerms();
    resetEveryHit();
    resetGoTo();
    resetJumps();
    resetCopyOut();

    // The session: the buffers go before the styles they point to.
    resetFollowingAll();
    resetSession();
    resetPlaces();
    resetSortOrder();
    resetFileManagerHistories();
    resetStyles();

    resetViewChoices();
    resetStandardInput();
    Loader::reset();

    // The console layer: the clock stops before the lock goes.
    ClockThread::reset();
    StatusLine::reset();
    resetLeaving();
    ScreenLock::reset();
    resetConfig();
    resetSettings();
    Console::reset();
}
