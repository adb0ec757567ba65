// The windowless download: the executable first when the server announces a
// newer one, then the base files, one step per call.
#include "Vh/Download/Download.h"

#include "Base/Os/Io.h"
#include "Base/Os/Patch.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Net/FileCli/FileCli.h"
#include "Net/FileCli/FileCliWatch.h"
#include "Vh/Const/ConstManifest.h"
#include "Vh/Download/DnApiInt.h"
#include "Vh/Download/DnArchive.h"
#include "Vh/Download/DnTrack.h"

#include <cstdio>

namespace {

// Starts at "done" so that with download disabled the first step reports done.
int32_t s_phase = DOWNLOAD_HEADLESS_DONE;
bool s_image = false;
uint32_t s_sequence = 0;

constexpr uint32_t MANIFEST_BASE = 0;
constexpr uint32_t HEADLESS_REQUEST_HIGH = 0x02;
constexpr uint32_t HEADLESS_REQUEST_HIGH_ALL = 0x42;  // a full image of the archive
constexpr uint32_t HEADLESS_STEP_MS = 10;

char16_t s_patchTarget[MAX_PATH];  // empty: the running executable
char s_failure[MAX_PATH * 3 + 128];

// The same limits as every other download that must end on its own: a dead
// or stalled server, or one that never sends the file it announced, does
// not hold the start-up for ever.
FileCliWatch s_watch;
uint32_t s_faultsAtStart = 0;  // FileCliGetDataFaults when the watch started

int32_t Fail(const char* why) {
    LogMsg(LOG_ERROR, "Download: %s", why);
    StrCopy(s_failure, why, sizeof(s_failure));
    s_sequence = 0;
    return s_phase = DOWNLOAD_HEADLESS_FAILED;
}

void WatchStart() {
    FileCliProgress progress{};
    FileCliGetProgress(&progress);
    s_watch = FileCliWatch{};
    FileCliWatchStart(&s_watch, DnTrackNow(), progress, FileCliGetServerLosses());
    s_faultsAtStart = FileCliGetDataFaults(nullptr, 0);
}

// Fails the download when the watch gives up on it.
bool WatchFailed() {
    FileCliProgress progress{};
    FileCliGetProgress(&progress);
    EFileCliWatch verdict =
        FileCliWatchCheck(&s_watch, DnTrackNow(), progress, FileCliGetServerLosses());
    if (verdict == FILECLI_WATCH_GOING)
        return false;
    // A server whose data was bad (a malformed file header, a file that
    // failed its check) stalls the download too: that fault is the cause.
    char why[160];
    if (FileCliGetDataFaults(why, sizeof(why)) == s_faultsAtStart || !why[0])
        FileCliWatchDescribe(s_watch, verdict, why, sizeof(why));
    Fail(why);
    return true;
}

}  // namespace

void DnHeadlessReset() {
    s_phase = DOWNLOAD_HEADLESS_DONE;
    s_image = false;
    s_sequence = 0;
    s_failure[0] = 0;
}

void DownloadStartHeadless(bool image, uint32_t fqdn) {
    ASSERT_TEXT(PropContextGet() != nullptr, "!PropIsDefault()");
    ASSERT_TEXT(PropIsInteractive(), "PropIsInteractive()");
    if (!DownloadIsEnabled())
        return;
    DnApiAttach(fqdn);
    s_image = image;
    s_sequence = 0;
    s_failure[0] = 0;
    s_phase = DOWNLOAD_HEADLESS_CONNECTING;
    WatchStart();
}

int32_t DownloadHeadlessStep() {
    ASSERT_TEXT(PropContextGet() != nullptr, "!PropIsDefault()");
    ASSERT_TEXT(PropIsInteractive(), "PropIsInteractive()");
    if (s_phase >= DOWNLOAD_HEADLESS_PATCHED)
        return s_phase;
    FileCliPoll();
    char failure[sizeof(s_failure)];
    switch (s_phase) {
        case DOWNLOAD_HEADLESS_CONNECTING: {
            FileCliPoll();
            uint32_t programFileId = 0;
            EFileCliState state = FileCliGetState(&programFileId);
            if (state < FILECLI_STATE_COMPLETE) {
                if (WatchFailed())
                    return s_phase;
                break;
            }
            if (!programFileId)
                return Fail("no file server can be reached");
            if (programFileId != ConstGetProgramFileId()) {
                LogMsg(LOG_DEBUG, "Download: the server offers program file %u, this is %u",
                       programFileId, ConstGetProgramFileId());
                s_sequence = FileCliRequestProgram();
                s_phase = DOWNLOAD_HEADLESS_EXECUTABLE;
            } else {
                uint32_t count = 0;
                const uint32_t* ids = ConstManifestGet(MANIFEST_BASE, &count);
                s_sequence = FileCliRequest(
                    ids, count, s_image ? HEADLESS_REQUEST_HIGH_ALL : HEADLESS_REQUEST_HIGH);
                s_phase = DOWNLOAD_HEADLESS_MANIFEST;
            }
            FileCliPoll();
            break;
        }
        case DOWNLOAD_HEADLESS_EXECUTABLE:
        case DOWNLOAD_HEADLESS_MANIFEST: {
            // A fault that stops the download for good would leave the task
            // waiting for ever.
            if (FileCliGetFailure(failure, sizeof(failure)))
                return Fail(failure);
            EFileCliState state = FileCliGetTaskState(s_sequence);
            if (state > FILECLI_STATE_COMPLETE)
                return Fail("the file server was lost and no other answers");
            if (state < FILECLI_STATE_COMPLETE) {
                if (WatchFailed())
                    return s_phase;
                break;
            }
            // The files count as downloaded once the archive has committed
            // them: a full disk must not start the game on missing files.
            int committed = DnArchiveCheckCommit(failure, sizeof(failure));
            if (committed < 0)
                return Fail(failure);
            if (!committed)
                break;
            s_sequence = 0;
            if (s_phase == DOWNLOAD_HEADLESS_MANIFEST) {
                s_phase = DOWNLOAD_HEADLESS_DONE;
            } else if (DnHeadlessPatch(s_image)) {
                s_phase = DOWNLOAD_HEADLESS_PATCHED;
            } else {
                return Fail("the new executable could not be installed");
            }
            break;
        }
        default:
            FATAL_SWITCH(s_phase);
    }
    return s_phase;
}

const char* DownloadGetHeadlessFailure() {
    return s_failure;
}

bool DnCopyProgramFile(uint32_t programFileId, TArray<uint8_t>* bytes) {
    uint32_t error = 0;
    HFile file = programFileId ? FileOpenId(programFileId, FILE_OPEN_READ, &error) : nullptr;
    if (!file) {
        if (error == FILE_ERROR_NOT_FOUND || !programFileId)
            LogMsg(LOG_ERROR, "Download: program file %u is not in the archive", programFileId);
        else
            LogMsg(LOG_ERROR, "Download: program file %u cannot be read from the archive: %s",
                   programFileId, DnArchiveDescribeError(u"", error));
        return false;
    }
    uint32_t size = 0;
    const uint8_t* data = FileLock(file, &size);
    bytes->Trim(0);
    bytes->Append(data, size);
    FileUnlock(file, data);
    HandleClose(HandleFrom(file));
    return true;
}

bool DnApplyPatch(const TArray<uint8_t>& bytes, bool image) {
    // An empty file is no update (the self-update refuses it too); the line
    // names where it came from.
    if (!bytes.Count()) {
        LogMsg(LOG_ERROR, "Download: the server's new executable is empty; refused");
        return false;
    }
    // The program updates where it stands: the running executable is replaced.
    return OsPatchApply(bytes.Ptr(), bytes.Count(), s_patchTarget[0] ? s_patchTarget : nullptr,
                        image);
}

bool DnHeadlessPatch(bool image) {
    uint32_t programFileId = 0;
    FileCliGetState(&programFileId);
    TArray<uint8_t> copy;
    return DnCopyProgramFile(programFileId, &copy) && DnApplyPatch(copy, image);
}

void DownloadSetPatchTarget(const char16_t* path) {
    StrCopy(s_patchTarget, path ? path : u"", MAX_PATH);
}

bool DnHeadlessRun(bool image, bool updateOrRepair, uint32_t fqdn) {
    if (updateOrRepair && !DnArchiveSeed())
        return false;
    DownloadStartHeadless(image, fqdn);
    DownloadBeginProgress(false, false);
    int32_t phase;
    while ((phase = DownloadHeadlessStep()) < DOWNLOAD_HEADLESS_PATCHED)
        IoSleep(HEADLESS_STEP_MS);
    DownloadEndProgress();
    return phase == DOWNLOAD_HEADLESS_DONE && !image;
}
