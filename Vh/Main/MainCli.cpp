// The client's start-up, run and shutdown. Start-up runs on the main thread
// and starts the interactive event context; everything from ClientOnCreate
// on runs on the worker bound to that context. The run ends when the last
// context ends (EventQuit from anywhere, or SIGINT/SIGTERM through the
// program entry's quit request), which signals the exit event.
//
// What start-up does today: the watchdog, the command line, the network
// diagnostic instead of the game with "diag", the download
// system (self-update leftovers, the single-instance check, the data
// archive), then the interactive context (recording the run with "record",
// or replaying a record file with "playback"), or the exit with "exit". The
// create handler brings the archive up to date from the file servers
// before the game goes on ("localservers": the one at 127.0.0.1, on "port"
// or 6112): behind the splash window when there is a display (after the
// install/uninstall choice when the program runs away from its registered
// installation), else headless with progress lines on the terminal. The
// crash texts and the log file join as their modules arrive.
#include "Vh/Main/Main.h"

#include "Base/Os/Install.h"
#include "Base/Os/Io.h"
#include "Base/Os/OsPath.h"
#include "Base/Os/OsWindow.h"
#include "Base/Os/Patch.h"
#include "Base/Os/Thread.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Engine/Model/MdlUiImage.h"
#include "Base/Rtl/Str.h"
#include "Net/DiagLib/Diag.h"
#include "Net/DiagLib/DiagDlg.h"
#include "Net/FileCli/FileCliConn.h"
#include "Vh/Alert/Alert.h"
#include "Vh/Download/Download.h"
#include "Vh/Param/Param.h"

#include <cstdio>

namespace {

constexpr float DOWNLOAD_POLL_SECONDS = 0.01f;

bool s_downloadStarted = false;
uint32_t s_lastSignature = 0;

// Progress goes to the log and, with no window yet, to the terminal.
void Report(unsigned severity, const char* text) {
    LogMsg(severity, "%s", text);
    std::printf("%s\n", text);
    std::fflush(stdout);
}

void GameStart() {
    LogMsg(LOG_DEBUG, "Client running without a window; Ctrl+C or SIGTERM quits");
}

void OnDownloadTimer(const EventInfo*, const void*) {
    char line[128];
    int32_t phase = DownloadHeadlessStep();
    switch (phase) {
        case DOWNLOAD_HEADLESS_PATCHED:
            Report(LOG_DEBUG, "Executable patched, shutting down.");
            DownloadEndProgress();
            EventQuit();
            return;
        case DOWNLOAD_HEADLESS_DONE:
            Report(LOG_DEBUG, "Download complete");
            DownloadEndProgress();
            GameStart();
            return;
        case DOWNLOAD_HEADLESS_FAILED:
            Report(LOG_ERROR, "Download failed, shutting down.");
            DownloadEndProgress();
            OsSetExitCode(1);
            EventQuit();
            return;
        case DOWNLOAD_HEADLESS_EXECUTABLE:
        case DOWNLOAD_HEADLESS_MANIFEST: {
            uint32_t signature, percent, display, bytes, rate;
            int32_t remaining;
            DownloadPollProgress(&signature, &percent, &display, &bytes, &rate, &remaining);
            if (signature != s_lastSignature || percent == 100) {
                s_lastSignature = signature;
                if (phase == DOWNLOAD_HEADLESS_EXECUTABLE)
                    std::snprintf(line, sizeof(line), "Download executable progress: %u%%",
                                  percent);
                else if (remaining < 0)
                    std::snprintf(line, sizeof(line), "Download manifest progress: %u%%", percent);
                else
                    std::snprintf(line, sizeof(line),
                                  "Download manifest progress: %u files remaining (%u%%)",
                                  uint32_t(remaining), percent);
                Report(LOG_DEBUG, line);
            }
            break;
        }
        default:
            break;
    }
    EventTimerAdd(DOWNLOAD_POLL_SECONDS, OnDownloadTimer, 0);
}

// The installation check before the windowed download: a copy running
// away from its registered installation (or asked to uninstall) lets the
// player choose. False: quit (the installed copy was started, the game
// uninstalled, or the window closed).
bool CheckInstallation(bool* installMode) {
    *installMode = false;
    char16_t installed[MAX_PATH], running[MAX_PATH];
    if (!InstallGetPath(MAX_PATH, installed))
        return true;
    PathGetProgramFile(running, MAX_PATH);
    bool uninstallOnly = ParamGetFlag(PARAM_FLAG_UNINSTALL) != 0;
    if (!uninstallOnly && !StrCmp(installed, running))
        return true;
    switch (DownloadInstallSplash(installed, uninstallOnly, false)) {
        case 0:
            if (!OsPatchLaunch(installed, false))
                LogMsg(LOG_ERROR, "The installed copy could not be started");
            return false;
        case 1:
            *installMode = true;
            return true;
        case 2:
            InstallUninstall();
            return false;
        default:
            return false;
    }
}

// The download behind its splash window; the game follows when it ends
// with the data ready.
void StartWindowedDownload() {
    bool installMode = false;
    if (!CheckInstallation(&installMode)) {
        EventQuit();
        return;
    }
    bool updateOrRepair = ParamGetFlag(PARAM_FLAG_UPDATE) || ParamGetFlag(PARAM_FLAG_REPAIR);
    if (!DownloadStart(installMode, ParamGetFlag(PARAM_FLAG_IMAGE) != 0, updateOrRepair, 0,
                       ParamGetFlag(PARAM_FLAG_FQDN))) {
        EventQuit();
        return;
    }
    DownloadCloseSplash();
    GameStart();
}

}  // namespace

void ClientOnQuit(const EventInfo*, const void*) {
    LogMsg(LOG_DEBUG, "Client shutting down");
}

void ClientOnCreate(const EventInfo*, const void*) {
    EventRegisterHandler(EVENT_QUIT, ClientOnQuit, 0);
    EventSetTickRate(60);
    if (!DownloadIsEnabled()) {
        GameStart();
        return;
    }
    // With a display (and unless "nopatchui" asks otherwise) the download
    // runs behind its splash window; else headless, reporting on the
    // terminal.
    char why[256];
    if (!ParamGetFlag(PARAM_FLAG_NOPATCHUI) && OsWindowVideoStartup(why, sizeof(why))) {
        StartWindowedDownload();
        return;
    }
    DownloadStartHeadless(ParamGetFlag(PARAM_FLAG_IMAGE) != 0, 0);
    DownloadBeginProgress(false, false);
    Report(LOG_DEBUG, "Download progress: connecting");
    EventTimerAdd(DOWNLOAD_POLL_SECONDS, OnDownloadTimer, 0);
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
    if (ParamGetFlag(PARAM_FLAG_DIAG)) {
        // The network diagnostic instead of the game, in its dialog when
        // there is a display, else on the terminal; its report goes beside
        // the executable.
        char16_t folder[MAX_PATH], path[MAX_PATH];
        PathGetProgramDir(folder, MAX_PATH);
        PathCombine(path, folder, DiagGetLogFileName(), MAX_PATH);
        char why[256];
        if (OsWindowVideoStartup(why, sizeof(why)))
            DiagRun(path);
        else if (!DiagRunConsole(path, stdout, nullptr))
            OsSetExitCode(1);
        EventQuit();
        return;
    }
    // The graphics core unpacks model files' interface images through the
    // model module.
    ModelInstallGraphicsServices();
    const char16_t* playback = ParamGetString(PARAM_STRING_PLAYBACK_FILE);
    // A replayed run downloads nothing: its events come from the record.
    DownloadSetEnabled(!ParamGetFlag(PARAM_FLAG_NO_DOWNLOAD) && !playback[0]);
    if (ParamGetFlag(PARAM_FLAG_LOCAL_SERVERS)) {
        uint32_t port = ParamGetValue(PARAM_VALUE_PORT);
        DownloadSetServer("127.0.0.1", port && port <= 65535 ? port : FCSRV_PORT);
    }
    s_downloadStarted = true;
    if (!DownloadStartup()) {
        OsSetExitCode(1);
        EventQuit();
        return;
    }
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
    if (s_downloadStarted) {
        DownloadShutdown();
        s_downloadStarted = false;
    }
}
