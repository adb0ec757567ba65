// The client's start-up, run and shutdown. Start-up runs on the main thread
// and starts the interactive event context; everything from ClientOnCreate
// on runs on the worker bound to that context. The run ends when the last
// context ends (EventQuit from anywhere, or SIGINT/SIGTERM through the
// program entry's quit request), which signals the exit event.
//
// What start-up does today: the watchdog, the command line, then the
// interactive context (recording the run with "record", or replaying a
// record file with "playback"), or the exit with "exit". The crash texts, the log
// file, installation checks and the download system join as their modules
// arrive.
#include "Vh/Main/Main.h"

#include "Base/Os/Install.h"
#include "Base/Os/Io.h"
#include "Base/Os/Thread.h"
#include "Base/Rtl/Log.h"
#include "Vh/Alert/Alert.h"
#include "Vh/Param/Param.h"

#include <cstdio>

void ClientOnQuit(const EventInfo*, const void*) {
    LogMsg(LOG_DEBUG, "Client shutting down");
}

void ClientOnCreate(const EventInfo*, const void*) {
    EventRegisterHandler(EVENT_QUIT, ClientOnQuit, 0);
    EventSetTickRate(60);
    LogMsg(LOG_DEBUG, "Client running without a window; Ctrl+C or SIGTERM quits");
}

static void ClientStartup() {
    OsSetQuitProc(EventQuit);
    // The installer and the folder chooser tell the player through alerts.
    InstallSetMessageProc(AlertInstallMessage);
    ThreadWatchdogStart(THREAD_WATCHDOG_CHORD, 0);
    ParamParse();
    if (ParamGetFlag(PARAM_FLAG_EXIT)) {
        EventQuit();
        return;
    }
    const char16_t* playback = ParamGetString(PARAM_STRING_PLAYBACK_FILE);
    if (playback[0]) {
        char error[512];
        if (!EventContextStartPlayback(ClientOnCreate, playback, error, sizeof(error))) {
            std::fprintf(stderr, "vh: %s\n", error);
            OsSetExitCode(1);
            EventQuit();
            return;
        }
    } else {
        EventContextStart(ClientOnCreate, 0, nullptr, ParamGetString(PARAM_STRING_RECORD_FILE));
    }
    // With no window yet, the terminal is the only place to say how to stop.
    std::printf("Verdanthold client running without a window; Ctrl+C or SIGTERM quits.\n");
    std::fflush(stdout);
}

void MainStartup() {
    ClientStartup();
}

void MainShutdown() {
    // The contexts have ended: a late quit request only needs the exit event.
    OsSetQuitProc(nullptr);
    InstallSetMessageProc(nullptr);
}
