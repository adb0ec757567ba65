// The chat filter (see ChatFilter.h): owns the player's lists with the change
// time of the file they came from, and the archive's lists.
//
// Invariants:
// - The player's file is looked at when it never was, or when at least
//   CHAT_FILTER_CHECK_MS passed since the last look (a missing file is not
//   looked at again on every text); it is read when its change time is later
//   than the one read last. A read that fails still takes the time, so a
//   broken file is logged once per change, not once a second.
// - The archive's lists are read at most once per process, and only after
//   the download flag cleared; until then a text gets the built-in tables
//   and the player's lists only. A failed read is logged once.
// - Lists are replaced whole: a file that is not text changes nothing.
#include "Vh/Chat/ChatFilter.h"

#include "Base/Os/OsFile.h"
#include "Base/Os/OsPath.h"
#include "Base/Os/UserData.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Time.h"
#include "Vh/Chat/ChatFilterList.h"
#include "Vh/Const/ConstFilterChat.h"
#include "Vh/Net/Cli/GcApi.h"

namespace {

constexpr unsigned PATH_CHARS = 1024;

struct ChatFilterState {
    CChatFilterStage user;
    CChatFilterStage archive;
    bool userLoaded = false;
    bool checked = false;  // the file was looked at once
    uint32_t lastCheckMs = 0;
    bool timeKnown = false;
    uint64_t fileTime = 0;
    uint32_t loggedError = OS_ERROR_SUCCESS;  // the look's failure logged last
    bool archiveLoaded = false;
};

ChatFilterState& FilterState() {
    static ChatFilterState s_state;
    return s_state;
}

ChatFilterHost s_filterHost{};

void LogLoad(const char* what, const ChatFilterLoadResult& result) {
    if (!result.text)
        LogMsg(LOG_ERROR, "Chat filter: %s is not text; the lists stay as they were", what);
    else if (result.skipped)
        LogMsg(LOG_PERF,
               "Chat filter: %s: %u entries read, %u skipped (empty name, unknown list, "
               "pattern over %u characters or list over %u entries)",
               what, result.loaded, result.skipped, CHAT_FILTER_MAX_PATTERN,
               CHAT_FILTER_MAX_ENTRIES);
}

// One line naming why the player's file was not used.
void LogFileError(const char16_t* path, uint32_t error) {
    if (error == OS_ERROR_FILE_TOO_LARGE) {
        LogMsg(LOG_ERROR, u"Chat filter: %s is larger than %u bytes; not read", path,
               unsigned(CHAT_FILTER_MAX_FILE_BYTES));
    } else if (error == OS_ERROR_ACCESS_DENIED) {
        LogMsg(LOG_ERROR,
               u"Chat filter: %s is a link, not a regular file, or not readable; not read", path);
    } else {
        char16_t cause[256];
        OsFormatErrorText(error, 256, cause);
        LogMsg(LOG_ERROR, u"Chat filter: %s cannot be read: %s", path, cause);
    }
}

void CheckUserFile(ChatFilterState& state) {
    const uint32_t now = TimeGetMs();
    if (state.checked && now - state.lastCheckMs < CHAT_FILTER_CHECK_MS)
        return;
    state.checked = true;
    state.lastCheckMs = now;

    char16_t folder[PATH_CHARS];
    char16_t path[PATH_CHARS];
    OsGetUserDataDir(folder, PATH_CHARS);
    PathCombine(path, folder, CHAT_FILTER_FILE_NAME, PATH_CHARS);
    uint64_t time = 0;
    if (!OsFileGetChangeTime(path, &time)) {
        const uint32_t error = OsGetLastError();
        if (error != OS_ERROR_FILE_NOT_FOUND && error != OS_ERROR_PATH_NOT_FOUND &&
            error != state.loggedError)
            LogFileError(path, error);
        state.loggedError = error;
        return;
    }
    state.loggedError = OS_ERROR_SUCCESS;
    if (state.timeKnown && time <= state.fileTime)
        return;
    state.timeKnown = true;
    state.fileTime = time;

    TArray<uint8_t> bytes;
    if (!OsFileReadSmall(path, &bytes, CHAT_FILTER_MAX_FILE_BYTES)) {
        LogFileError(path, OsGetLastError());
        return;
    }
    const ChatFilterLoadResult result = state.user.Load(bytes.Ptr(), bytes.Count());
    LogLoad("ChatFilter.ini", result);
    if (result.text)
        state.userLoaded = true;
}

// True when the archive's lists are ready to use.
bool LoadArchive(ChatFilterState& state) {
    if (state.archiveLoaded)
        return true;
    if ((s_filterHost.downloadPending ? s_filterHost.downloadPending : GcApiGetChatFilterState)())
        return false;
    state.archiveLoaded = true;
    TArray<uint8_t> bytes;
    const bool read = (s_filterHost.readArchiveList ? s_filterHost.readArchiveList
                                                    : GcApiReadChatFilterList)(&bytes);
    if (!read || bytes.Count() > CHAT_FILTER_MAX_FILE_BYTES) {
        LogMsg(LOG_PERF, "Failed to load message of the day file.");
        return true;
    }
    LogLoad("the archive's list", state.archive.Load(bytes.Ptr(), bytes.Count()));
    return true;
}

}  // namespace

void ChatFilterText(char16_t* text, uint32_t level) {
    ASSERT_TEXT(text, "text");
    ConstFilterChatApply(text, level);
    ChatFilterState& state = FilterState();
    CheckUserFile(state);
    if (state.userLoaded)
        state.user.Apply(text);
    if (!level || !LoadArchive(state))
        return;
    state.archive.Apply(text);
}

void ChatFilterSetHost(const ChatFilterHost* host) {
    s_filterHost = host ? *host : ChatFilterHost{};
}

void ChatFilterReset() {
    FilterState() = ChatFilterState{};
}
