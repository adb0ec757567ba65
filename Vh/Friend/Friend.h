// The friend list: the other accounts the player has put in a category
// (friends and ignored players stored by the authentication server, and two
// categories kept only by this client), each with its friend name, current
// character name, user identifier and online status, and the player's own
// status as others see it. Changes go to the authentication server through
// the network client's friend transactions; its answers and notices arrive
// as posted events (EVENT_POST, kinds 38, 39, 40 and 44), which
// FriendOnNotice applies. Every change is announced as a game UI message
// (FRAME_MSG_GAME + FRIEND_UI_*).
//
// Invariants:
// - One table per process (a file-static object), used by the interface's
//   event-context thread only; no locks.
// - Friend id 0 is never used; a released id is handed out again (last
//   released first) before the table grows: the id array always holds one
//   more entry than the released ids plus the live records.
// - Every record sits in the friend-name and character-name hashes, and in
//   the identifier hash exactly when its identifier is non-zero; a changed
//   name or identifier is re-hashed only when it differs.
// - Each category's counter equals its records.
// - Notices from the servers never assert: a short payload, an empty friend
//   name or a category code the client does not have is logged (without
//   names or identifiers: friend identifiers and account names are never
//   logged) and changes nothing.
// - The notice handler is registered for EVENT_POST at priority 0 before the
//   chat modules' handlers (same priority, registration order), so chat name
//   completion never sees stale friend data: the start-up registers it first
//   (FriendInitialize, called by ClientGameStart before anything else
//   registers for posts at priority 0).
//
// The friend list (Vh/Friend) is one process-wide table. Its requests go to the network client's
// friend transactions through a FriendNet record of procedures (FriendSetNet is a test seam; unset,
// the network client's GcApiFriendUpdate..., GcApiFriendLookup, GcApiSetPlayerStatus); its notices
// arrive as the network client's untargeted EVENT_POST posts (38, 39, 40, 44). Notice handlers of
// the social modules share priority 0 and run in registration order, so the order is fixed in one
// place: RegisterNoticeHandlers() in Vh/Main/MainCli.cpp runs FriendInitialize() first, and the
// chat modules register after it there (their name completion must never see stale friend data);
// UnregisterNoticeHandlers() runs FriendShutdown() before the network client stops. FriendReset
// gives tests a fresh table.
#pragma once

#include <cstdint>

constexpr uint32_t FRIEND_CATEGORIES = 5;
constexpr uint32_t FRIEND_CATEGORY_NONE = 0;    // used to remove a friend
constexpr uint32_t FRIEND_CATEGORY_FRIEND = 1;  // stored by the server
constexpr uint32_t FRIEND_CATEGORY_IGNORE = 2;  // stored by the server; chat is dropped
constexpr uint32_t FRIEND_CATEGORY_LOCAL1 = 3;  // this client only
constexpr uint32_t FRIEND_CATEGORY_LOCAL2 = 4;  // this client only
constexpr uint32_t FRIEND_STATUSES = 4;         // 0..3
constexpr uint32_t FRIEND_STATUS_UNKNOWN = 4;
// The update code of a category the server does not store.
constexpr uint32_t FRIEND_UPDATE_CODE_OTHER = 3;
constexpr unsigned FRIEND_NAME_CHARS = 20;
constexpr unsigned FRIEND_GUID_BYTES = 16;
constexpr uint32_t FRIEND_ERROR_CHANNEL = 7;  // chat channel of the servers' error texts

// Game UI messages (FRAME_MSG_GAME + N) and their first parameter.
enum EFriendUiMsg : uint32_t {
    FRIEND_UI_ADDED = 0x87,    // FriendUiRecord
    FRIEND_UI_ERROR = 0x88,    // 0: an update failed (its text is in the chat)
    FRIEND_UI_REMOVED = 0x89,  // {friend id}
    FRIEND_UI_RENAMED = 0x8a,  // FriendUiRename
    FRIEND_UI_CHANGED = 0x8b,  // FriendUiChange
};

struct FriendRecord {
    uint32_t category;
    uint32_t status;  // 0..3 as the server sent it, FRIEND_STATUS_UNKNOWN when unknown
    uint8_t userGuid[FRIEND_GUID_BYTES];  // zero when unknown
    char16_t friendName[FRIEND_NAME_CHARS];
    char16_t characterName[FRIEND_NAME_CHARS];  // the friend name when none is known
    uint32_t friendId;
    uint32_t value;
};

struct FriendUiRecord {
    const FriendRecord* record;
};
struct FriendUiChange {
    const FriendRecord* record;
    uint32_t category;
    uint32_t status;
};
struct FriendUiRename {
    const char16_t* name;
    uint32_t error;
};

// The network client's friend requests and status (test seam: FriendSetNet;
// the default is the network client's).
struct FriendNet {
    void (*updateByName)(const char16_t* characterName, const char16_t* friendName, uint32_t code);
    void (*updateByGuid)(const uint8_t guid[FRIEND_GUID_BYTES], const char16_t* friendName,
                         uint32_t code);
    void (*lookup)(const uint8_t guid[FRIEND_GUID_BYTES], const char16_t* name);
    void (*setPlayerStatus)(uint32_t status);
};
// null restores the network client's.
void FriendSetNet(const FriendNet* net);

// Categories 3 and 4: the record of that friend name, or a new local one.
// Categories 0-2: the server's update by name with that code; others with
// code 3. Both names must be non-empty (asserts).
const FriendRecord* FriendAdd(const char16_t* characterName, const char16_t* friendName,
                              uint32_t category);
void FriendSetCategory(uint32_t friendId, uint32_t category);
void FriendRemove(uint32_t friendId);
// The record's category; for categories 1 and 2 the server's lookup of the
// name starts too (its answer is notice 39).
uint32_t FriendLookup(uint32_t friendId, const char16_t* name);
void FriendSetPlayerStatus(uint32_t status);
uint32_t FriendGetPlayerStatus();

const FriendRecord* FriendGet(uint32_t friendId);  // asserts a live id
const FriendRecord* FriendEnum(uint32_t* cursor);  // *cursor 0 to start; null at the end
const FriendRecord* FriendFindByName(const char16_t* friendName);
const FriendRecord* FriendFindByCharacter(const char16_t* characterName);
const FriendRecord* FriendFindByGuid(const uint8_t guid[FRIEND_GUID_BYTES]);
uint32_t FriendGetCategoryCount(uint32_t category);
bool FriendIsIgnored(const char16_t* characterName);
// The coded text of a server's error code for a friend request, naming the
// friend (literal parameter 1), in a scratch buffer.
const char16_t* FriendGetErrorText(uint32_t error, const char16_t* friendName);

// Removes every record; the player's status becomes unknown.
void FriendClear();
// The table as the process starts with it (ids from 1 again). A test seam.
void FriendReset();
// When the game interface starts: clears the table and registers the notice
// handler (EVENT_POST, priority 0) on the active event context.
void FriendInitialize();
// When it ends: the player's status 0 (sent), the handler unregistered, the
// table cleared.
void FriendShutdown();

// The EVENT_POST handler FriendInitialize registers (for tests and fuzz
// targets that feed notices directly).
struct EventInfo;
void FriendOnNotice(const EventInfo* info, const void* payload);
