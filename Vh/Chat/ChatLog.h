// The chat log: the last 512 chat lines (coded text, channel, time), chat
// dumps to numbered files in the user-data folder, and the whisper and
// chat-service notices of the network client. Everything runs on the game
// thread.
//
// Whispers (notice 45) are filtered (ChatFilterText at the preference's
// level; a whisper whose name or text the filter empties is dropped), held
// back while the chat window is not ready (ChatLogHold / ChatLogSetReady),
// dropped when the player takes whispers from friends only and the sender
// is neither in the own party nor a friend (categories 1 and 3, or 4 while
// trading with the player), and shown on channel 14. A sender not heard
// from for CHAT_WHISPERER_MS gets the notification sound once.
//
// A dump ("vh001.txt".."vh999.txt" in CHAT_DUMP_FOLDER of the user-data
// folder) is UTF-16LE without a byte-order mark, with CR LF line ends and
// the terminating zero character included. The number after the highest one
// present is taken (only names of "vh", three digits and ".txt" count),
// else the lowest free one; the file is created new, never over another,
// and when the number was taken meanwhile the next free one is tried. The
// text is decoded asynchronously (TextDecode); the file is written on the
// game thread, from a post to the event context that asked for the dump.
// With no decoder installed (TextHasDecoder) a dump is refused with one
// Error line and nothing else happens.
//
// Invariants:
// - The log, its handler and the dump writes run on the game thread and
//   take no locks; only the hand-over of a decoded dump (which may come from
//   another thread) is locked.
// - Lines, held-back whispers, whisperers and dumps still being decoded are
//   owned by the log and freed by ChatShutdown.
// - Whisper texts never reach the program's log, and names only at Debug
//   level; a notice that does not fit its kind's layout (a length past the
//   posted block, an unterminated name or text) is refused with one Error
//   line and changes nothing.
//
// The chat log (Vh/Chat/ChatLog.h) keeps the last 512 chat lines and takes the network client's
// whisper and chat-service notices (45-50); its handlers register in ChatInitialize (called from
// RegisterNoticeHandlers() after FriendInitialize(), and undone by ChatShutdown() before
// FriendShutdown()). It reaches its clock, the character client's name lookup, the portal's login
// again, the network client's identity records, the dump file's create and the chat filter through
// one ChatLogHost record (ChatLogSetHost; a null member keeps the program's own). Whisper texts are
// never logged, names only at Debug level. A dump is decoded through TextDecode
// (Engine/Text/Text.h), which hands coded text to the decoder the string files install
// (TextSetDecoder; until then a decode fails at once); the decoder may answer on any thread, so the
// log posts the text to the event context that asked (post target "ChDp") and writes the file
// there. Dumps are "ChatDumps/vh001.txt".."vh999.txt" in the user-data folder: UTF-16LE without a
// byte-order mark, CR LF, the terminating zero included, mode 0600; the number after the highest
// "vh" + three digits + ".txt" present (else the lowest free one); the file is created with
// OsFileWriteNew (Base/Os/OsFile.h: O_EXCL, never over a file or link), and a number taken
// meanwhile moves the dump to the next free one. Tests and fuzz targets of modules that register
// handlers run their steps on a real event context with CGameThread
// (tests/TestUtil/Event/GameThread.h).
#pragma once

#include <cstdint>

struct EventContext;
struct EventInfo;

// Chat channels (comm types) 0..COMM_TYPES-1; COMM_TYPES is "none".
constexpr uint32_t COMM_TYPES = 15;
constexpr uint32_t CHAT_LOG_LINES = 512;
constexpr uint32_t CHAT_CHANNEL_NEVER_LOGGED = 7;
constexpr uint32_t CHAT_CHANNEL_SYSTEM = 10;
constexpr uint32_t CHAT_CHANNEL_NOTICE = 13;
constexpr uint32_t CHAT_CHANNEL_WHISPER = 14;
// The preference id that stands for "no hide preference".
constexpr uint32_t CHAT_PREF_NONE = 109;
// The flag preference: whispers only from friends and the own party.
constexpr uint32_t CHAT_PREF_FRIENDS_ONLY = 85;
constexpr uint32_t CHAT_WHISPERER_MS = 180000;
constexpr uint32_t CHAT_WHISPER_SOUND_FILE = 152357;
constexpr uint32_t CHAT_WHISPER_NAME_CHARS = 20;
constexpr const char16_t* CHAT_DUMP_FOLDER = u"ChatDumps";
constexpr uint32_t CHAT_DUMP_MAX_NUMBER = 999;

// Notice kinds of EVENT_POST the log takes. 45, 46, 48 and 50 are the
// network client's (GC_NET_*); the payloads of 47 and 49 are {u32 value} and
// {u32 code, text with terminator}.
constexpr uint32_t CHAT_NOTICE_WHISPER = 45;  // {u32 header, wide[20] name, text with terminator}
constexpr uint32_t CHAT_NOTICE_SERVICE_ERROR = 46;  // GcServerText
constexpr uint32_t CHAT_NOTICE_VALUE = 47;          // {u32 value}
constexpr uint32_t CHAT_NOTICE_IDENTITY = 48;       // {16-byte identifier}
constexpr uint32_t CHAT_NOTICE_CODE_TEXT = 49;      // {u32 code, text with terminator}
constexpr uint32_t CHAT_NOTICE_COUNT = 50;          // {u32 count}

// Game UI message (FRAME_MSG_GAME + N) of service error 231: words {0, 0, 1}.
constexpr uint32_t CHAT_UI_SERVICE_231 = 0x14b;

// The post of a decoded dump to the game thread: EVENT_POST {code, job id}
// to ChatLogOnDumpDecoded on the event context that asked for the dump (the
// code is the post target's id too).
constexpr uint32_t CHAT_POST_DUMP_DECODED = 0x43684470;  // "ChDp"

// What the log reaches outside itself. A null member keeps the program's
// own (in brackets). The whisperers' window runs on the process clock
// (TimeGetMs).
struct ChatLogHost {
    // The player id of a plain character name, 0 when unknown
    // (CharCliPlayerFindByName).
    uint32_t (*findPlayer)(const char16_t* name);
    // Restarts the portal login with the stored credentials
    // (GcApiPortalLogin with no name, password or character).
    void (*portalRestart)();
    // The name the network client knows for an identifier
    // (GcApiFindIdentity); false when none.
    bool (*findIdentity)(const uint8_t key[16], char16_t name[CHAT_WHISPER_NAME_CHARS]);
    // Creates a dump file that must not exist yet (OsFileWriteNew, private).
    bool (*createNew)(const char16_t* path, const void* data, uint32_t bytes);
    // Filters an incoming whisper's name and text in place (ChatFilterText).
    void (*filter)(char16_t* text, uint32_t level);
};
// Installs the host (null: the program's own); the caller keeps it alive.
void ChatLogSetHost(const ChatLogHost* host);

// Creates the log and registers its notice handler (EVENT_POST, priority
// 0), then the edit line's state (ChatEditInitialize).
void ChatInitialize();
// Frees the log (held-back whispers, lines, whisperers, dumps not written
// yet), unregisters its handler and resets the edit line (ChatEditReset).
void ChatShutdown();
// The session's end (logout): the lines, held-back whispers and whisperers
// are freed and whispers are held back again, while the log and its
// handlers stay for the next login. Nothing before ChatInitialize.
void ChatLogShutdown();

// Nothing for channel 7, an invalid text or before ChatInitialize.
void ChatLogAdd(const char16_t* text, uint32_t commType);
// From the oldest line: the next stored line at or after *position (which is
// moved past it), with its channel and time; null, COMM_TYPES and 0 at the
// end.
const char16_t* ChatLogEnum(uint32_t* position, uint32_t* commType, uint64_t* time);
bool ChatLogIsChannelHidden(uint32_t commType);
uint32_t ChatLogGetChannelPref(uint32_t commType);
void ChatLogDump();
void ChatLogSetReady();
void ChatLogHold();
// Whether ChatInitialize has made the log, and whether it delivers whispers
// (false without a log).
bool ChatLogExists();
bool ChatLogIsReady();

// The EVENT_POST handlers ChatInitialize registers: the network client's
// notices (for tests and fuzz targets that feed them directly) and the
// decoded dumps posted to the log itself.
void ChatLogOnNotice(const EventInfo* info, const void* payload);
void ChatLogOnDumpDecoded(const EventInfo* info, const void* payload);
