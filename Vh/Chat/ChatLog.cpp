// The chat log, whispers and chat dumps. See Vh/Chat/ChatLog.h.
#include "Vh/Chat/ChatLog.h"

#include "Base/Os/OsFile.h"
#include "Base/Os/OsPath.h"
#include "Base/Os/UserData.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/CritSect.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Engine/Event/Event.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Text/Text.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Chat/ChatEdit.h"
#include "Vh/Chat/ChatFilter.h"
#include "Vh/Comm/CommCli.h"
#include "Vh/Friend/Friend.h"
#include "Vh/Net/Cli/GcApi.h"
#include "Vh/Party/PartyCli.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Trade/Cli/TradeCli.h"

#include <cstddef>
#include <cstring>
#include <utility>

namespace {

// Text ids of the notices and the dump.
constexpr uint32_t TEXT_WHISPER = 1645;
constexpr uint32_t TEXT_ERROR_118 = 1917;
constexpr uint32_t TEXT_VALUE = 1925;
constexpr uint32_t TEXT_IDENTITY = 1891;
constexpr uint32_t TEXT_CODE_0 = 1890;
constexpr uint32_t TEXT_COUNT = 1892;
constexpr uint32_t TEXT_COUNT_HIGH = 1926;
constexpr uint32_t COUNT_HIGH = 30;
constexpr uint32_t TEXT_DUMP_WRITTEN = 37650;
constexpr uint32_t TEXT_DUMP_FOLDER_FULL = 37651;
constexpr uint32_t TEXT_LINE_BREAK = 2;

// Service error codes with a meaning of their own.
constexpr uint32_t ERROR_NOT_ONLINE = 2;
constexpr uint32_t ERROR_WHISPER_118 = 118;
constexpr uint32_t ERROR_PORTAL_RELOGIN = 123;
constexpr uint32_t ERROR_231 = 231;

constexpr uint32_t NAME_CHARS = CHAT_WHISPER_NAME_CHARS;

// ---------------------------------------------------------------------------
// Host

uint32_t HostFindPlayer(const char16_t* name) {
    // The result 0 means no such player; MayWhisper then skips the party test and goes on to the
    // friend list.
    return CharCliPlayerFindByName(name);
}
void HostPortalRestart() {
    GcApiPortalLogin(nullptr, nullptr, nullptr);
}
bool HostFindIdentity(const uint8_t key[16], char16_t name[NAME_CHARS]) {
    GcAccountMessage record;
    if (!GcApiFindIdentity(key, &record))
        return false;
    StrCopy(name, record.name1, NAME_CHARS);
    return true;
}
bool HostCreateNew(const char16_t* path, const void* data, uint32_t bytes) {
    return OsFileWriteNew(path, data, bytes, true);
}

constexpr ChatLogHost s_programHost = {HostFindPlayer, HostPortalRestart, HostFindIdentity,
                                       HostCreateNew, ChatFilterText};
// Every call out of the log that a host may replace goes through this copy; ChatLogSetHost resets
// it from s_programHost before it overlays anything.
ChatLogHost s_host = s_programHost;

// ---------------------------------------------------------------------------
// The log

struct LogLine {
    uint32_t commType;
    uint64_t time;     // 100-ns units since 1601
    char16_t text[1];  // coded, terminated; allocated to its length
};

struct Whisperer : THashKeyStr<char16_t> {
    explicit Whisperer(const char16_t* name) : THashKeyStr<char16_t>(name) {}
    THashLink<Whisperer> link;
    uint32_t timeMs = 0;  // of the last whisper
};

struct HeldWhisper {
    uint32_t header;
    char16_t name[NAME_CHARS];
    char16_t text[1];  // allocated to its length
};

struct ChatLogState {
    // ChatLogAdd writes at head and then advances it, so head is also the next slot to be
    // overwritten. Until the ring has wrapped once, that slot is null.
    uint32_t head = 0;   // the oldest line's slot
    uint32_t ready = 0;  // 0: whispers are held back
    LogLine* lines[CHAT_LOG_LINES] = {};
    // The table's list of all entries is kept in order of the last whisper
    // (each whisper moves its sender to the tail).
    THashDeclare<Whisperer, &Whisperer::link> whisperers;
    // Owns its blocks until ChatLogSetReady delivers and frees them, or the destructor does.
    TArray<HeldWhisper*> pendingWhispers;

    ~ChatLogState() {
        for (LogLine*& line : lines) {
            MemFree(line);
            line = nullptr;
        }
        for (HeldWhisper* held : pendingWhispers)
            MemFree(held);
        whisperers.DeleteAll();
    }
};

// Null before ChatInitialize and after ChatShutdown; ChatLogShutdown swaps in a new state. The
// entry points test it, or assert it, before use.
ChatLogState* s_log = nullptr;

// ---------------------------------------------------------------------------
// Dumps being decoded: the decoder may answer on another thread, so the
// hand-over is locked; everything else about a dump runs on the game thread.

struct DumpJob {
    // The decoder and the post carry this id instead of the pointer, so an answer that comes after
    // FreeAllJobs finds no job rather than freed memory.
    uint32_t id;
    EventContext* context;  // of the thread that asked; null: none
    // Stays false when the decoder answers with null; WriteDecodedDump then frees the job without
    // writing a file.
    bool decoded;
    TArray<char16_t> text;
};

CCritSect s_jobLock;
TArray<DumpJob*> s_jobs;   // guarded by s_jobLock
uint32_t s_nextJobId = 1;  // game thread only

// Takes the job out of the list; null when there is none.
DumpJob* TakeJob(uint32_t id) {
    // Removal under the lock hands the job to the caller, who must delete it. Two callers can't
    // both get the same job.
    CCritSectLock lock(s_jobLock);
    for (unsigned i = 0; i < s_jobs.Count(); ++i)
        if (s_jobs[i]->id == id) {
            DumpJob* job = s_jobs[i];
            s_jobs.Delete(i);
            return job;
        }
    return nullptr;
}

void FreeAllJobs() {
    CCritSectLock lock(s_jobLock);
    for (DumpJob* job : s_jobs)
        delete job;
    s_jobs.Destroy();
}

// ---------------------------------------------------------------------------
// Helpers

void Show(uint32_t channel, const char16_t* coded) {
    CommCliShowCodedText(channel, coded);
}

// Before the preferences are initialized every flag reads 0: whispers are not limited to friends
// and no channel counts as hidden.
uint32_t Flag(uint32_t pref) {
    return PrefIsInitialized() ? PrefGetFlag(pref) : 0;
}

uint32_t FilterLevel() {
    return PrefIsInitialized() ? PrefGetChatFilterLevel() : 1;
}

void Refuse(uint32_t kind, const char* reason) {
    LogMsg(LOG_ERROR, "Chat notice %u refused: %s", kind, reason);
}

// A terminated wide text of at most maxChars characters (terminator
// included) at offset of the block; false when it runs past the block or
// the limit without its terminator.
bool ReadText(const uint8_t* data, uint32_t bytes, uint32_t offset, uint32_t maxChars,
              TArray<char16_t>* out) {
    // On success the terminator is part of out, so Ptr() is a complete string and Count() is its
    // length plus one. On failure out may hold the characters read so far and must not be used.
    out->SetCount(0);
    // Has to come before the subtraction below, which would wrap to a huge unsigned count if
    // offset lay past the end.
    if (offset > bytes)
        return false;
    // Whole characters only: with 7 bytes left, 3 characters are available and the odd last byte
    // is not read.
    const uint32_t available = (bytes - offset) / 2;
    const uint32_t limit = available < maxChars ? available : maxChars;
    for (uint32_t i = 0; i < limit; ++i) {
        char16_t ch;
        // Copied bytewise because the payload gives no promise of alignment for char16_t.
        memcpy(&ch, data + offset + 2 * i, 2);
        out->Add(ch);
        if (!ch)
            return true;
    }
    return false;
}

template <size_t N>
bool Terminated(const char16_t (&text)[N]) {
    for (char16_t ch : text)
        if (!ch)
            return true;
    return false;
}

// Assembles the value low byte first, at any alignment and on any host: the bytes 76 00 00 00
// (hex) give 0x76 = 118.
uint32_t ReadU32(const uint8_t* data) {
    return uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 |
           uint32_t(data[3]) << 24;
}

// ---------------------------------------------------------------------------
// Whispers

bool MayWhisper(const char16_t* name) {
    // With the friends-only flag off everybody passes. With it on, the sender must be a party
    // member or have a friend record of a fitting category; a LOCAL2 record counts only while the
    // sender is the trade partner.
    if (!Flag(CHAT_PREF_FRIENDS_ONLY))
        return true;
    if (const uint32_t playerId = s_host.findPlayer(name);
        playerId && PartyCliFindMemberPlayer(playerId))
        return true;
    const FriendRecord* record = FriendFindByCharacter(name);
    if (!record)
        return false;
    return record->category == FRIEND_CATEGORY_FRIEND ||
           record->category == FRIEND_CATEGORY_LOCAL1 ||
           (record->category == FRIEND_CATEGORY_LOCAL2 && TradeCliIsPartner(name));
}

// Needs s_log. The friend test comes first, so a refused sender leaves no trace: no whisperer
// entry, no sound, no name in the chat edit.
void Deliver(const char16_t* name, const char16_t* text) {
    if (!MayWhisper(name)) {
        LogMsg(LOG_DEBUG, "Whisper dropped: the sender is not a friend");
        return;
    }
    const uint32_t now = TimeGetMs();
    auto& whisperers = s_log->whisperers;
    // Drops the senders who have been silent for longer than CHAT_WHISPERER_MS. The list is
    // ordered by last whisper, so the first recent entry ends the search. The unsigned difference
    // also holds across a wrap of the millisecond clock: now = 5 and timeMs = 0xFFFFFFFB give 10.
    while (Whisperer* oldest = whisperers.Head()) {
        if (now - oldest->timeMs <= CHAT_WHISPERER_MS)
            break;
        // The loop depends on the deletion also unlinking the entry; Head() must give the next
        // one.
        delete oldest;
    }
    Whisperer* entry = whisperers.Find(name);
    // The sound plays only for a name without an entry, that is for the first whisper or the first
    // after a long enough silence. Each further whisper renews the time, so a running conversation
    // stays quiet.
    if (!entry) {
        entry = new Whisperer(name);
        whisperers.Add(entry, Whisperer::GetHash(name));
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(CHAT_WHISPER_SOUND_FILE, path);
        SndPlay(path, SND_FLAG_NO_HANDLE);
    }
    entry->timeMs = now;
    // Keeps the list in the order of timeMs, which the expiry loop above relies on to stop early.
    whisperers.MoveToTail(entry);
    ChatEditAddWhisperName(name);
    Show(CHAT_CHANNEL_WHISPER,
         TextEncodeFormat(TEXT_WHISPER,
                          {TextStr(TEXT_PARAM_STR1, name), TextStr(TEXT_PARAM_STR1 + 1, text)}));
}

// Payload: 4 header bytes, a name field of fixed size NAME_CHARS, then the text up to its
// terminator. Everything is checked and filtered here, before the choice between delivering and
// holding, so a held whisper needs no second check of its form.
void OnWhisper(const uint8_t* data, uint32_t bytes) {
    constexpr uint32_t NAME_OFFSET = 4;
    constexpr uint32_t TEXT_OFFSET = NAME_OFFSET + 2 * NAME_CHARS;
    TArray<char16_t> name;
    TArray<char16_t> text;
    // The 2 extra bytes are the least a text can take, its terminator alone.
    if (bytes < TEXT_OFFSET + 2)
        return Refuse(CHAT_NOTICE_WHISPER, "payload too short");
    // The limit NAME_CHARS makes the name end within its own field; without it an unterminated
    // name would run on into the text.
    if (!ReadText(data, bytes, NAME_OFFSET, NAME_CHARS, &name))
        return Refuse(CHAT_NOTICE_WHISPER, "unterminated sender name");
    if (!name[0])
        return Refuse(CHAT_NOTICE_WHISPER, "no sender name");
    // ~0u sets no limit of its own, so only the end of the payload bounds the text.
    if (!ReadText(data, bytes, TEXT_OFFSET, ~0u, &text))
        return Refuse(CHAT_NOTICE_WHISPER, "unterminated text");

    // The name is filtered only to decide; the whisper keeps the name sent.
    char16_t filteredName[NAME_CHARS];
    StrCopy(filteredName, name.Ptr(), NAME_CHARS);
    const uint32_t level = FilterLevel();
    s_host.filter(filteredName, level);
    // Filtered in place, so the text shown or held is already the filtered one, at the level in
    // force on arrival.
    s_host.filter(text.Ptr(), level);
    // An empty result is how the filter says that the text is suppressed. A text sent empty is
    // dropped the same way.
    if (!filteredName[0] || !text[0]) {
        LogMsg(LOG_DEBUG, "Whisper dropped by the chat filter");
        return;
    }
    if (s_log->ready) {
        Deliver(name.Ptr(), text.Ptr());
        return;
    }
    // Measured after the filter, which may have shortened the string; text.Count() would still
    // give the length as sent.
    const uint32_t textChars = StrLen(text.Ptr()) + 1;
    auto* held = static_cast<HeldWhisper*>(
        MEM_ALLOC(offsetof(HeldWhisper, text) + sizeof(char16_t) * textChars, MEM_FLAG_ZERO));
    held->header = ReadU32(data);
    StrCopy(held->name, name.Ptr(), NAME_CHARS);
    memcpy(held->text, text.Ptr(), sizeof(char16_t) * textChars);
    s_log->pendingWhispers.Add(held);
}

// ---------------------------------------------------------------------------
// Chat-service notices

void OnServiceError(const uint8_t* data, uint32_t bytes) {
    GcServerText notice;
    if (bytes < sizeof(notice))
        return Refuse(CHAT_NOTICE_SERVICE_ERROR, "payload too short");
    // Copied into a local so that the fields can be read whatever the payload's alignment. Bytes
    // beyond the structure are ignored.
    memcpy(&notice, data, sizeof(notice));
    // Both texts are fixed arrays filled from the payload, so each must hold a terminator before
    // it is passed on as a string.
    if (!Terminated(notice.text1))
        return Refuse(CHAT_NOTICE_SERVICE_ERROR, "unterminated name");
    if (!Terminated(notice.text2))
        return Refuse(CHAT_NOTICE_SERVICE_ERROR, "unterminated text");
    // Answered by a new portal login alone; the return keeps the code from being shown as an
    // error.
    if (notice.code == ERROR_PORTAL_RELOGIN) {
        s_host.portalRestart();
        return;
    }
    // This line comes in addition to the general one at the end, so code 118 shows two lines and
    // the other codes shown get one.
    if (notice.code == ERROR_WHISPER_118)
        Show(CHAT_CHANNEL_SYSTEM,
             TextEncodeFormat(TEXT_ERROR_118, {TextStr(TEXT_PARAM_STR1, notice.text1)}));
    // Code 2 or 118 with a name also offers that name to the chat edit, as Deliver does for a
    // sender.
    if ((notice.code == ERROR_WHISPER_118 || notice.code == ERROR_NOT_ONLINE) && notice.text1[0])
        ChatEditAddWhisperName(notice.text1);
    if (notice.code == ERROR_231)
        FrameBroadcastWords(CHAT_UI_SERVICE_231, {0, 0, 1});
    Show(CHAT_CHANNEL_SYSTEM, TextEncodeFormat(CommCliGetCodeTextId(notice.code),
                                               {TextNum(TEXT_PARAM_NUM1, notice.value),
                                                TextStr(TEXT_PARAM_STR1, notice.text1),
                                                TextStr(TEXT_PARAM_STR1 + 1, notice.text2)}));
}

void OnIdentity(const uint8_t* data, uint32_t bytes) {
    if (bytes < 16)
        return Refuse(CHAT_NOTICE_IDENTITY, "payload too short");
    uint8_t key[16];
    memcpy(key, data, sizeof(key));
    char16_t name[NAME_CHARS] = {};
    // An unknown key is passed over silently, since there is no name to show.
    if (!s_host.findIdentity(key, name))
        return;
    // findIdentity can be replaced through ChatLogSetHost, so the terminator is set here whatever
    // it wrote.
    name[NAME_CHARS - 1] = 0;
    Show(CHAT_CHANNEL_SYSTEM, TextEncodeFormat(TEXT_IDENTITY, {TextStr(TEXT_PARAM_STR1, name)}));
}

void OnCodeText(const uint8_t* data, uint32_t bytes) {
    TArray<char16_t> text;
    // 4 bytes of code and at least the terminator of the text.
    if (bytes < 6)
        return Refuse(CHAT_NOTICE_CODE_TEXT, "payload too short");
    if (!ReadText(data, bytes, 4, ~0u, &text))
        return Refuse(CHAT_NOTICE_CODE_TEXT, "unterminated text");
    const uint32_t code = ReadU32(data);
    // Code 0 has a text id of its own and bypasses the code lookup.
    const uint32_t textId = code ? CommCliGetCodeTextId(code) : TEXT_CODE_0;
    Show(CHAT_CHANNEL_SYSTEM, TextEncodeFormat(textId, {TextStr(TEXT_PARAM_STR1, text.Ptr())}));
}

// ---------------------------------------------------------------------------
// Dump files

// The number of a dump file's name ("vh" and three digits, ".txt"; letters
// of either case, as the search matches them), or -1.
int DumpNumber(const char16_t* name) {
    // The length 9 is 2 letters, 3 digits and 4 characters of extension, and it is tested first so
    // that the fixed indexes below stay inside the name. Setting bit 0x20 folds the case: 'V'
    // (0x56) becomes 'v' (0x76). "VH042.txt" gives 42.
    if (StrLen(name) != 9 || (name[0] | 0x20) != u'v' || (name[1] | 0x20) != u'h' ||
        StrCmpI(name + 5, u".txt"))
        return -1;
    int number = 0;
    for (unsigned i = 2; i < 5; ++i) {
        if (name[i] < u'0' || name[i] > u'9')
            return -1;
        number = number * 10 + (name[i] - u'0');
    }
    return number;
}

// The number after the highest one used, else the lowest free one; 0 when
// every number is used.
uint32_t ChooseNumber(const bool (&used)[CHAT_DUMP_MAX_NUMBER + 1]) {
    // Going on after the highest number keeps new dumps behind old ones even where files were
    // deleted: with 0, 3 and 7 used the result is 8, not 1. Only when the last number is taken are
    // the gaps filled from 1 up.
    uint32_t highest = 0;
    for (uint32_t n = 0; n <= CHAT_DUMP_MAX_NUMBER; ++n)
        if (used[n])
            highest = n;
    if (highest < CHAT_DUMP_MAX_NUMBER)
        return highest + 1;
    for (uint32_t n = 1; n <= CHAT_DUMP_MAX_NUMBER; ++n)
        if (!used[n])
            return n;
    return 0;
}

// The path as the user's system writes it, for the texts that name it.
void DisplayPath(const char16_t* path, char16_t* out, unsigned outChars) {
    char native[4 * MAX_PATH];
    if (OsPathToNative(path, native, sizeof(native)))
        OsStrAnsiToWide(out, native, outChars);
    else
        StrCopy(out, path, outChars);
}

// Picks a free number from the files present, then tries to create the file and moves on to
// another number if that name was taken in between. The outcome is shown in the chat when the file
// is written or the numbers are used up; other failures go to the log.
void WriteDump(const char16_t* text) {
    char16_t userData[MAX_PATH];
    char16_t folder[MAX_PATH];
    OsGetUserDataDir(userData, MAX_PATH);
    // The arguments are in order; their names only look alike.
    // NOLINTNEXTLINE(readability-suspicious-call-argument)
    PathCombine(folder, userData, CHAT_DUMP_FOLDER, MAX_PATH);
    if (PathCreateDirectory(folder, PATH_CREATE_ALL_LEVELS) != PATH_CREATE_OK) {
        LogMsg(LOG_ERROR, "Chat dump not written: the dump folder cannot be created (error %#x)",
               OsGetLastError());
        return;
    }

    bool used[CHAT_DUMP_MAX_NUMBER + 1] = {};
    // Number 0 is never given out, because ChooseNumber returns 0 for "none free". In an empty
    // folder the first dump is therefore vh001.txt.
    used[0] = true;
    char16_t pattern[MAX_PATH];
    PathCombine(pattern, folder, u"vh???.txt", MAX_PATH);
    TArray<PathFindResult> found;
    // Hidden files are included because they occupy their numbers too.
    PathFindFiles(&found, pattern, PATH_FIND_FILES | PATH_FIND_HIDDEN);
    for (const PathFindResult& result : found)
        if (const int number = DumpNumber(PathFindFileName(result.path)); number >= 0)
            used[number] = true;

    // UTF-16LE, line feeds as CR LF, the terminator included.
    TArray<uint8_t> bytes;
    auto put = [&bytes](char16_t ch) {
        bytes.Add(uint8_t(ch));
        bytes.Add(uint8_t(ch >> 8));
    };
    // The text "A" and a line feed become the bytes 41 00 0D 00 0A 00, followed by 00 00 for the
    // terminator.
    for (const char16_t* p = text; *p; ++p) {
        if (*p == u'\n')
            put(u'\r');
        put(*p);
    }
    put(0);

    char16_t displayFolder[MAX_PATH];
    // Each repeat marks one more number as used, so the loop ends at the latest when ChooseNumber
    // returns 0.
    for (;;) {
        const uint32_t number = ChooseNumber(used);
        if (!number) {
            DisplayPath(folder, displayFolder, MAX_PATH);
            Show(CHAT_CHANNEL_SYSTEM, TextEncodeFormat(TEXT_DUMP_FOLDER_FULL,
                                                       {TextStr(TEXT_PARAM_STR1, displayFolder)}));
            return;
        }
        char16_t name[16];
        StrPrintf(name, 16, u"vh%03u.txt", number);
        char16_t path[MAX_PATH];
        PathCombine(path, folder, name, MAX_PATH);
        // createNew must fail on an existing file rather than replace it; the search above is only
        // a snapshot, and this call decides who owns the name.
        if (s_host.createNew(path, bytes.Ptr(), bytes.Count())) {
            char16_t displayPath[MAX_PATH];
            DisplayPath(path, displayPath, MAX_PATH);
            Show(CHAT_CHANNEL_SYSTEM,
                 TextEncodeFormat(TEXT_DUMP_WRITTEN, {TextStr(TEXT_PARAM_STR1, displayPath)}));
            return;
        }
        // Only a name already taken is worth another number. Any other error would most likely
        // meet the next name as well, so it ends the dump.
        if (OsGetLastError() != OS_ERROR_ALREADY_EXISTS) {
            LogMsg(LOG_ERROR, "Chat dump %u not written (error %#x)", number, OsGetLastError());
            return;
        }
        used[number] = true;  // taken meanwhile: the next free number
    }
}

// Takes the job out first, so the file is written without s_jobLock held and the job is freed on
// both paths. A job that is already gone is no error.
void WriteDecodedDump(uint32_t jobId) {
    DumpJob* job = TakeJob(jobId);
    if (!job)
        return;
    if (job->decoded)
        WriteDump(job->text.Ptr());
    delete job;
}

// Any thread: the decoder's answer.
void OnDumpDecoded(void* param, const char16_t* text) {
    // param is the id itself cast to a pointer by ChatLogDump; it must not be dereferenced.
    const auto id = uint32_t(reinterpret_cast<uintptr_t>(param));
    bool found = false;
    EventContext* context = nullptr;
    {
        // The block ends the lock before WriteDecodedDump or TakeJob below takes it again, and
        // before the post.
        CCritSectLock lock(s_jobLock);
        for (DumpJob* job : s_jobs)
            if (job->id == id) {
                if (text) {
                    // Copied because the file is usually written later, on the game thread, after
                    // this call has returned. The count includes the terminator that WriteDump
                    // stops at.
                    job->text.SetCount(StrLen(text) + 1);
                    memcpy(job->text.Ptr(), text, sizeof(char16_t) * job->text.Count());
                    job->decoded = true;
                }
                context = job->context;
                found = true;
                break;
            }
    }
    if (!found)
        return;  // the log was shut down meanwhile
    // A failed decode is logged but still goes on below, since the job has to be taken and freed
    // there.
    if (!text)
        LogMsg(LOG_ERROR, "Chat dump %u not written: the text could not be decoded", id);
    // Without an event context there is no thread to post to, so the job is finished on the
    // decoder's own thread.
    if (!context)
        WriteDecodedDump(id);
    else if (!EventPost(context, ChatLogOnDumpDecoded, CHAT_POST_DUMP_DECODED, &id, sizeof(id))) {
        LogMsg(LOG_ERROR, "Chat dump %u not written: the post to the game thread failed", id);
        // No event will come to collect the job, so it is freed here. TakeJob may return null if a
        // shutdown was faster, and deleting null does nothing.
        delete TakeJob(id);
    }
}

}  // namespace

// ---------------------------------------------------------------------------

void ChatLogSetHost(const ChatLogHost* host) {
    // Each call starts from the program's functions, so calls don't add up: a host with only
    // filter set, installed after one with only createNew set, brings the program's createNew
    // back. Null restores everything.
    s_host = s_programHost;
    if (!host)
        return;
    if (host->findPlayer)
        s_host.findPlayer = host->findPlayer;
    if (host->portalRestart)
        s_host.portalRestart = host->portalRestart;
    if (host->findIdentity)
        s_host.findIdentity = host->findIdentity;
    if (host->createNew)
        s_host.createNew = host->createNew;
    if (host->filter)
        s_host.filter = host->filter;
}

void ChatInitialize() {
    // A repeated call keeps the log and does not register the handlers twice.
    if (!s_log) {
        s_log = new ChatLogState;
        // Both handlers listen to the same event and part the work by hdr->target: ChatLogOnNotice
        // takes posts without a target, ChatLogOnDumpDecoded those addressed to itself.
        EventRegisterHandler(EVENT_POST, ChatLogOnNotice, 0);
        EventRegisterHandler(EVENT_POST, ChatLogOnDumpDecoded, 0);
        EventRegisterPostTarget(CHAT_POST_DUMP_DECODED, ChatLogOnDumpDecoded);
    }
    ChatEditInitialize();
}

void ChatShutdown() {
    if (s_log) {
        // The handlers go before the state they work on.
        EventUnregisterHandler(EVENT_POST, ChatLogOnNotice);
        EventUnregisterHandler(EVENT_POST, ChatLogOnDumpDecoded);
        delete s_log;
        s_log = nullptr;
    }
    // Dumps still being decoded are given up: their answers later find no job with their id and
    // end there.
    FreeAllJobs();
    ChatEditReset();
}

void ChatLogShutdown() {
    if (!s_log)
        return;
    // A fresh state: nothing of this session's lines, held whispers or
    // whisperers is left for the next login; the handlers stay registered.
    delete s_log;
    // ready is 0 again, so whispers are held until the next ChatLogSetReady. The dump jobs are not
    // part of this state and stay in s_jobs.
    s_log = new ChatLogState;
}

void ChatLogAdd(const char16_t* text, uint32_t commType) {
    ASSERT_TEXT(text, "text");
    ASSERT_TEXT(commType < COMM_TYPES, "commType < COMM_TYPES");
    // Before initialization a line is dropped without an error.
    if (commType == CHAT_CHANNEL_NEVER_LOGGED || !s_log)
        return;
    // Checked on entry because ChatLogDump later joins the stored lines into one coded text
    // without looking at them again.
    if (!TextValidateCoded(text)) {
        LogMsg(LOG_ERROR, "Chat line refused: the coded text is not well formed");
        return;
    }
    const uint32_t chars = StrLen(text) + 1;
    // The block is not zeroed, so every field has to be set below.
    auto* line =
        static_cast<LogLine*>(MEM_ALLOC(offsetof(LogLine, text) + sizeof(char16_t) * chars, 0));
    line->commType = commType;
    line->time = TimeGetFileTime();
    memcpy(line->text, text, sizeof(char16_t) * chars);
    // Once the ring is full this slot holds the oldest line, which gives way to the new one. The
    // advance below then makes the next oldest the head; after the last slot it returns to 0.
    MemFree(s_log->lines[s_log->head]);
    s_log->lines[s_log->head] = line;
    s_log->head = (s_log->head + 1) % CHAT_LOG_LINES;
}

// Start with *position = 0 and pass it back unchanged; lines come oldest first until null. The
// text stays owned by the log and lasts until its slot is reused or the state is deleted. A
// ChatLogAdd between two calls moves head and with it the meaning of the position.
const char16_t* ChatLogEnum(uint32_t* position, uint32_t* commType, uint64_t* time) {
    ASSERT_TEXT(position, "index");
    ASSERT_TEXT(commType, "type");
    // The position counts from head, not from slot 0, and empty slots are skipped. After three
    // lines in a new log head is 3: the first CHAT_LOG_LINES - 3 positions are empty, and the next
    // one wraps to slot 0, the oldest line.
    for (uint32_t p = *position; s_log && p < CHAT_LOG_LINES; ++p)
        if (const LogLine* line = s_log->lines[(s_log->head + p) % CHAT_LOG_LINES]) {
            *position = p + 1;
            *commType = line->commType;
            if (time)
                *time = line->time;
            return line->text;
        }
    *commType = COMM_TYPES;
    if (time)
        *time = 0;
    return nullptr;
}

// Types 1 and 11 share one preference. A type that falls to the default has none, so
// ChatLogIsChannelHidden never reports it hidden.
uint32_t ChatLogGetChannelPref(uint32_t commType) {
    switch (commType) {
        case 0:
            return 4;
        case 1:
        case 11:
            return 9;
        case 3:
            return 8;
        case 6:
            return 6;
        case 9:
            return 7;
        case 12:
            return 10;
        default:
            return CHAT_PREF_NONE;
    }
}

bool ChatLogIsChannelHidden(uint32_t commType) {
    ASSERT_TEXT(commType < COMM_TYPES, "commType < COMM_TYPES");
    const uint32_t pref = ChatLogGetChannelPref(commType);
    // A set flag means hidden. The test for CHAT_PREF_NONE comes first so that this marker is not
    // looked up as a preference.
    return pref != CHAT_PREF_NONE && Flag(pref);
}

void ChatLogDump() {
    if (!s_log)
        return;
    // The program installs no decoder of the string files yet: say so once
    // instead of starting a dump that can only fail.
    if (!TextHasDecoder()) {
        LogMsg(LOG_ERROR,
               "Chat dump refused: no text decoder is installed to turn the chat "
               "lines into text");
        return;
    }
    TextBuffer coded;
    bool kept = false;
    uint32_t position = 0;
    uint32_t commType;
    // Hidden channels are judged by the preferences at the time of the dump; their lines remain in
    // the log and appear in a later dump if the channel is shown again.
    while (const char16_t* line = ChatLogEnum(&position, &commType, nullptr)) {
        if (ChatLogIsChannelHidden(commType))
            continue;
        TextConcatBuf(&coded, line);
        // Two breaks leave an empty line after each entry.
        TextAppendIdBuf(&coded, TEXT_LINE_BREAK);
        TextAppendIdBuf(&coded, TEXT_LINE_BREAK);
        kept = true;
    }
    if (!kept)
        return;
    // Remembers the calling thread's event context, to which OnDumpDecoded posts the answer.
    auto* job = new DumpJob{s_nextJobId++, EventContextGetActive(), false, {}};
    {
        // The job must be listed before TextDecode starts, because the answer may arrive on
        // another thread, or even before that call returns, and is looked up by id.
        CCritSectLock lock(s_jobLock);
        s_jobs.Add(job);
    }
    TextDecode(coded.Ptr(), OnDumpDecoded, reinterpret_cast<void*>(uintptr_t(job->id)));
}

void ChatLogSetReady() {
    ASSERT_TEXT(s_log, "s_log");
    s_log->ready = 1;
    // Delivery never holds a whisper back again, so the list only shrinks.
    TArray<HeldWhisper*> held(std::move(s_log->pendingWhispers));
    s_log->pendingWhispers = TArray<HeldWhisper*>();
    // Delivered in order of arrival. The friend test and the whisper time are taken now, not at
    // arrival, so several held whispers from one new sender normally play the sound once.
    for (HeldWhisper* whisper : held) {
        Deliver(whisper->name, whisper->text);
        MemFree(whisper);
    }
}

// Only whispers that arrive from now on are held; the lines and the known whisperers stay.
void ChatLogHold() {
    if (s_log)
        s_log->ready = 0;
}

bool ChatLogExists() {
    return s_log != nullptr;
}

bool ChatLogIsReady() {
    return s_log && s_log->ready;
}

void ChatLogOnNotice(const EventInfo* info, const void* payload) {
    const auto* hdr = static_cast<const EventPostHdr*>(payload);
    if (!hdr || hdr->target || !s_log)
        return;
    if (hdr->code < CHAT_NOTICE_WHISPER || hdr->code > CHAT_NOTICE_COUNT)
        return;
    // The size test comes first so that the subtraction can't wrap. With 10 bytes posted behind
    // the header, a stated length of 10 passes and 11 is refused; the handlers below can then rely
    // on bytes.
    if (!info || info->bytes < sizeof(EventPostHdr) ||
        hdr->bytes > info->bytes - sizeof(EventPostHdr))
        return Refuse(hdr->code, "length past the posted block");
    const auto* data = reinterpret_cast<const uint8_t*>(hdr + 1);
    const uint32_t bytes = hdr->bytes;
    switch (hdr->code) {
        case CHAT_NOTICE_WHISPER:
            OnWhisper(data, bytes);
            break;
        case CHAT_NOTICE_SERVICE_ERROR:
            OnServiceError(data, bytes);
            break;
        case CHAT_NOTICE_VALUE:
            if (bytes < 4)
                return Refuse(hdr->code, "payload too short");
            // A value of 0 is a valid notice that shows nothing.
            if (ReadU32(data))
                Show(CHAT_CHANNEL_NOTICE, TextEncodeId(TEXT_VALUE));
            break;
        case CHAT_NOTICE_IDENTITY:
            OnIdentity(data, bytes);
            break;
        case CHAT_NOTICE_CODE_TEXT:
            OnCodeText(data, bytes);
            break;
        case CHAT_NOTICE_COUNT: {
            if (bytes < 4)
                return Refuse(hdr->code, "payload too short");
            const uint32_t count = ReadU32(data);
            Show(CHAT_CHANNEL_SYSTEM,
                 TextEncodeFormat(TEXT_COUNT, {TextNum(TEXT_PARAM_NUM1, count)}));
            // A count of 29 shows one line, a count of 30 shows this second one too.
            if (count >= COUNT_HIGH)
                Show(CHAT_CHANNEL_SYSTEM, TextEncodeId(TEXT_COUNT_HIGH));
            break;
        }
        default:
            break;
    }
}

void ChatLogOnDumpDecoded(const EventInfo* info, const void* payload) {
    const auto* hdr = static_cast<const EventPostHdr*>(payload);
    if (!hdr || hdr->target != ChatLogOnDumpDecoded)
        return;
    // Set before the checks below, so a malformed post addressed to this handler is stopped as
    // well.
    if (info && info->stop)
        *info->stop = 1;
    if (hdr->code != CHAT_POST_DUMP_DECODED || !info || info->bytes < sizeof(EventPostHdr) + 4 ||
        hdr->bytes < 4)
        return;
    // The post carries only the id; if ChatShutdown has freed the job meanwhile, nothing is
    // written.
    WriteDecodedDump(ReadU32(reinterpret_cast<const uint8_t*>(hdr + 1)));
}
