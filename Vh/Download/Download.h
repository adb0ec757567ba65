// The download front end: the one door through which the client asks for
// game content. It owns the opened data archive (DnArchive.h), attaches the
// file client to it, brings the executable and the base files up to date at
// start-up (behind the splash window, or without any window: the headless
// path), and afterwards lets game modules request files by id, singly or
// batched, cancelable or not, with three priorities. Progress goes through
// the tracker (DnTrack.h).
//
// Invariants:
// - Everything here runs on the interactive event context's thread (the
//   start-up and shutdown calls on a thread without a property context); the
//   file client's own work runs inside its poll call.
// - A batch holds requests of one flags word; every public call except the
//   start-up ones flushes it first.
// - Cancelable requests are remembered in one of two waiter lists until the
//   file client reports everything complete (unless paused), download is
//   disabled, DownloadCancelAll, DownloadCancelOwner of its owner or shutdown.
// - A waiter carries the owner tag of its request; DownloadCancelOwner
//   touches no waiter of another owner (nor the untagged ones).
//
// The download front end's test seams: DnArchiveSetFolder (where Vh.dat lives instead of beside the
// executable), DnArchiveSetSleepProc (the wait between open attempts), DnArchiveSetSourceFolder and
// DnArchiveSetPromptProc (the installation discs and the player's answer to a disc prompt),
// DnTrackSetClock (also the clock of the splash pages' pacing and animation), DnSplashSetScreenSize
// (the screen the picture splash must fit), DnSplashSetShownProc (scripted input for a start-up
// window once shown), DnDlgSetPumpWaits (pumps that never block), DownloadSetRequestProc (who
// takes the requests); DownloadSetServer names the one
// file server to use ("localservers") instead of the published names. A module that cancels its own
// downloads tags its requests with an owner tag (DownloadRequestOwned) and cancels with
// DownloadCancelOwner, which leaves every other module's requests alone; DownloadCancelAll is for
// the download layer's own users that mean everything. The network diagnostic's hosts are a setting
// (DiagSetHosts); its dialog's run takes a procedure called on every pass (DiagSetPassProc) to
// script input.
#pragma once

#include <cstdint>

// Request flags.
constexpr uint32_t DOWNLOAD_FLAG_CANCELABLE = 0x1;
constexpr uint32_t DOWNLOAD_FLAG_BEGINS_PROGRESS = 0x2;
constexpr uint32_t DOWNLOAD_FLAG_NO_DEPENDENCIES = 0x4;
constexpr uint32_t DOWNLOAD_FLAG_LOW_PRIORITY = 0x8;    // only with a cancelable flag
constexpr uint32_t DOWNLOAD_FLAG_HIGH_PRIORITY = 0x10;  // wins over low
constexpr uint32_t DOWNLOAD_FLAG_ALL_FILES = 0x20;
constexpr uint32_t DOWNLOAD_FLAG_CANCELABLE_EXTRA = 0x10000;

// Phases of the headless download (DownloadHeadlessStep).
enum EDownloadHeadless : int32_t {
    DOWNLOAD_HEADLESS_CONNECTING = 0,
    DOWNLOAD_HEADLESS_EXECUTABLE = 1,
    DOWNLOAD_HEADLESS_MANIFEST = 2,
    DOWNLOAD_HEADLESS_PATCHED = 3,  // final: the new executable was started, quit
    DOWNLOAD_HEADLESS_DONE = 4,     // final: start the game
    DOWNLOAD_HEADLESS_FAILED = 5,   // final: quit
};

// --- Start-up and shutdown ----------------------------------------------------

void DownloadSetEnabled(bool enabled);
bool DownloadIsEnabled();
// On a thread without a property context: the self-update's start-up step,
// the single-instance check, then the archive. False: the program ends.
bool DownloadStartup();
// The download behind the splash window (without a display: the headless
// path, stepped until it ends); true: start the game, false: quit.
// installMode: install the executable to the chosen installation folder;
// updateOrRepair: seed the archive from the installation discs first.
bool DownloadStart(bool installMode, bool image, bool updateOrRepair, uint32_t patchArg,
                   uint32_t fqdn);
// The windowless download: attaches the file client and starts at phase 0.
void DownloadStartHeadless(bool image, uint32_t fqdn);
// One step of the windowless download; returns the phase. A download that
// stalls (FileCliWatch's limits, on the download's clock DnTrackNow) fails.
int32_t DownloadHeadlessStep();
// Why the windowless download failed, in one line ("" unless it failed).
const char* DownloadGetHeadlessFailure();
// Why DownloadStartup failed to open the data archive, in one line naming it
// ("" when it did not fail so).
const char* DownloadGetArchiveFailure();
void DownloadCloseSplash();
// The choice shown when the program does not run from its registered
// installation (installedPath): 0 run the installed copy, 1 install here
// again, 2 uninstall, 3 the window was closed (or none could be shown).
// uninstallOnly leaves out the first row; patchVariant names it "Patch".
int32_t DownloadInstallSplash(const char16_t* installedPath, bool uninstallOnly, bool patchVariant);
// On a thread without a property context: the file client, the archive
// reference and the waiters.
void DownloadShutdown();

// Where the file client finds its servers. port 0 (the default): by name,
// as the game's servers are published; else only the server at address
// (IPv4 text) and port ("localservers": 127.0.0.1).
void DownloadSetServer(const char* address, uint32_t port);

// --- Requests ------------------------------------------------------------------

void DownloadRequest(unsigned count, const uint32_t* ids, uint32_t flags);
// A request tagged with the requesting module's owner tag (a non-zero value
// of the module's choosing), so that the module can cancel its own
// cancelable requests and nobody else's with DownloadCancelOwner.
constexpr uint32_t DOWNLOAD_OWNER_NONE = 0;
void DownloadRequestOwned(unsigned count, const uint32_t* ids, uint32_t flags, uint32_t owner);
// Issues one request; its task sequence, or -1 when refused while paused.
int32_t IDownloadRequest(unsigned count, const uint32_t* ids, uint32_t flags);
void DownloadFlushBatch();
void DownloadFlush();
bool DownloadPump();
void DownloadRequestManifestFirst();
void DownloadRequestManifestAll();
void DownloadCancelAll();
// Cancels the pending cancelable requests of one owner (both waiter lists).
void DownloadCancelOwner(uint32_t owner);
void DownloadSetPaused(bool paused);
// Mode 0..4; any mode but 0 batches requests.
void DownloadSetMode(uint32_t mode);
bool DownloadIsActive();

// --- Callbacks and progress ---------------------------------------------------------

using DownloadCallback = void (*)();
// Called at once when nothing is active; else once when everything
// requested has arrived (onCompletion false) or the file client reports
// every task complete (true).
void DownloadAddCallback(DownloadCallback procedure, bool onCompletion);
void DownloadRemoveCallback(DownloadCallback procedure);
void DownloadBeginProgress(bool waitForRequest, bool loadingScreen);
void DownloadEndProgress();
void DownloadGetProgress(uint32_t* bytes);
void DownloadPollProgress(uint32_t* signature, uint32_t* percent, uint32_t* displayState,
                          uint32_t* bytes, uint32_t* rate, int32_t* filesRemaining);
bool DownloadIsLoadingScreenActive();

// Installs the program file that arrived: copies it out of the archive and
// hands it to the self-update, which checks its signature, writes it over
// the running executable and starts it. False when that failed.
bool DnHeadlessPatch(bool image);

// Test seam: the executable the self-update replaces (null: the running one).
void DownloadSetPatchTarget(const char16_t* path);

// Test seam: a procedure that takes every request of DownloadRequest and
// DownloadRequestOwned in place of the file client (null: the file client).
using DownloadRequestProc = void (*)(unsigned count, const uint32_t* ids, uint32_t flags,
                                     uint32_t owner);
void DownloadSetRequestProc(DownloadRequestProc proc);

// Test seam: the number of waiters in the cancelable and the extra list.
void DownloadGetWaiterCounts(unsigned* cancelable, unsigned* extra);
