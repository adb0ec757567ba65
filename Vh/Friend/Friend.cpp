// The friend table, its requests and the network client's friend notices.
// See Vh/Friend/Friend.h.
#include "Vh/Friend/Friend.h"
#include "Vh/Friend/FriendCli.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Event/Event.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Text/Text.h"
#include "Vh/Comm/CommCli.h"
#include "Vh/Net/Cli/GcApi.h"

#include <cstring>
#include <new>

namespace {

// Keeps a table of friend records that can be found by id, friend name, character name or
// identifier, and keeps it in step with server notices. Requests for server-stored categories go
// out through s_net and leave the record's category alone; the table follows when a posted notice
// reaches FriendOnNotice, which hands it to one handler by its code. The handlers copy the
// payload, bound its names, change the record through CFriendTable's setters and then broadcast a
// UI message. Records of the two local categories skip the server and are added and removed at
// once. FriendInitialize must run before notices can arrive, and FriendShutdown undoes it.
constexpr uint32_t NOTICE_UPDATE = GC_NET_FRIEND_UPDATE;  // 38
constexpr uint32_t NOTICE_RENAME = GC_NET_FRIEND_LOOKUP;  // 39
constexpr uint32_t NOTICE_VALUE = GC_NET_PLAYER_NOTICE;   // 40
constexpr uint32_t NOTICE_STATUS = GC_NET_FRIEND_NOTICE;  // 44

// Declared ahead because the nodes point at their record while the record contains the nodes; the
// KeyEquals bodies need the full type and so follow Entry.
struct Entry;

// The three hashes hold one node each of every record; a node knows its
// record.
struct NameNode {
    THashLink<NameNode> link;
    Entry* owner;
    static uint32_t GetHash(const char16_t* key) {
        return StrHash(key);
    }
    bool KeyEquals(const char16_t* key) const;
};
struct CharacterNode {
    THashLink<CharacterNode> link;
    Entry* owner;
    static uint32_t GetHash(const char16_t* key) {
        return StrHash(key);
    }
    bool KeyEquals(const char16_t* key) const;
};
// Wraps the bytes in a struct so that an identifier can be copied and passed as a hash key by
// reference, which a bare array parameter would not allow.
struct Guid {
    uint8_t b[FRIEND_GUID_BYTES];
};
struct GuidNode {
    THashLink<GuidNode> link;
    Entry* owner;
    static uint32_t GetHash(const Guid& key) {
        return ByteHash(key.b, FRIEND_GUID_BYTES);
    }
    bool KeyEquals(const Guid& key) const;
};

// The nodes live inside the record, so one allocation serves all three hashes and freeing the
// record frees its nodes. The hashes hold the nodes' addresses, so an Entry must stay where it was
// created. Callers outside receive it as its FriendRecord base.
struct Entry : FriendRecord {
    NameNode byName;
    CharacterNode byCharacter;
    GuidNode byGuid;
};

bool NameNode::KeyEquals(const char16_t* key) const {
    return !StrCmp(owner->friendName, key);
}
bool CharacterNode::KeyEquals(const char16_t* key) const {
    return !StrCmp(owner->characterName, key);
}
bool GuidNode::KeyEquals(const Guid& key) const {
    return !memcmp(owner->userGuid, key.b, FRIEND_GUID_BYTES);
}

bool GuidIsZero(const uint8_t* guid) {
    for (unsigned k = 0; k < FRIEND_GUID_BYTES; ++k)
        if (guid[k])
            return false;
    return true;
}

Guid GuidOf(const uint8_t* bytes) {
    Guid guid;
    memcpy(guid.b, bytes, FRIEND_GUID_BYTES);
    return guid;
}

class CFriendTable {
public:
    CFriendTable() {
        // Keeps ids equal to array indices with the first real record at 1, and lets At(0) answer
        // null like a released id.
        m_array.Add(nullptr);  // id 0 is reserved
    }
    CFriendTable(const CFriendTable&) = delete;
    CFriendTable& operator=(const CFriendTable&) = delete;
    ~CFriendTable() {
        Clear();
        // After Clear each slot but the reserved one has its id in the free list: with three
        // records ever live at once, the array counts 4 and the free list 3. A mismatch means an
        // id was lost or released twice.
        ASSERT_TEXT(m_array.Count() == 1 + m_freeId.Count(),
                    "m_array.Count() == (1 + m_freeId.Count())");
        ASSERT_TEXT(!m_characterTable.Head(), "!m_characterTable.Head()");
        ASSERT_TEXT(!m_friendTable.Head(), "!m_friendTable.Head()");
        ASSERT_TEXT(!m_friendUserGuidTable.Head(), "!m_friendUserGuidTable.Head()");
        for (uint32_t count : m_categoryCount)
            ASSERT_TEXT(!count, "!m_categoryCount[index]");
    }

    // Null for id 0, a released id and an id beyond the array alike, so callers need a single
    // test.
    Entry* At(uint32_t friendId) const {
        return friendId < m_array.Count() ? m_array[friendId] : nullptr;
    }
    Entry* FindName(const char16_t* name) const {
        NameNode* node = m_friendTable.Find(name);
        return node ? node->owner : nullptr;
    }
    // Friend names are kept unique by Create and OnRename, but nothing here does that for
    // character names, so the result is one record that bears the name.
    Entry* FindCharacter(const char16_t* name) const {
        CharacterNode* node = m_characterTable.Find(name);
        return node ? node->owner : nullptr;
    }
    Entry* FindGuid(const uint8_t* guid) const {
        GuidNode* node = m_friendUserGuidTable.Find(GuidOf(guid));
        return node ? node->owner : nullptr;
    }

    // A new record; any record of that friend name goes first.
    Entry* Create(uint32_t category, uint32_t status, const uint8_t* guid,
                  const char16_t* friendName, const char16_t* characterName) {
        // The friend name is the unique key, so the old record must leave before the new one is
        // hashed. This removal is not announced; OnUpdate and FriendAdd look the name up first and
        // create only when it is absent.
        if (Entry* old = FindName(friendName))
            Remove(old);
        // The empty parentheses zero the record, so value and, without a guid argument, userGuid
        // start at zero.
        auto* entry = new (MEM_ALLOC(sizeof(Entry), MEM_FLAG_ZERO)) Entry();
        // Must be set before the nodes are hashed, since KeyEquals and the Find methods reach the
        // record through owner.
        entry->byName.owner = entry->byCharacter.owner = entry->byGuid.owner = entry;
        entry->category = category;
        entry->status = status;
        if (guid)
            memcpy(entry->userGuid, guid, FRIEND_GUID_BYTES);
        StrCopy(entry->friendName, friendName, FRIEND_NAME_CHARS);
        StrCopy(entry->characterName, characterName && *characterName ? characterName : friendName,
                FRIEND_NAME_CHARS);
        // Takes the id released last. After records 1, 2 and 3 are cleared in that order, the next
        // record gets id 3, not 1, and the array grows only once the free list is empty.
        if (m_freeId.Count()) {
            entry->friendId = m_freeId.Top();
            m_freeId.Pop();
        } else {
            entry->friendId = m_array.Add(nullptr);
        }
        m_array[entry->friendId] = entry;
        ++m_categoryCount[category];
        // Hashes the stored copies rather than the arguments: StrCopy is bounded by
        // FRIEND_NAME_CHARS, and the node must sit under the hash of the text that KeyEquals
        // compares.
        m_friendTable.Add(&entry->byName, StrHash(entry->friendName));
        m_characterTable.Add(&entry->byCharacter, StrHash(entry->characterName));
        // Records without an identifier stay out of this hash; otherwise they would all share the
        // zero key and a lookup for it would match an arbitrary one.
        if (!GuidIsZero(entry->userGuid))
            m_friendUserGuidTable.Add(&entry->byGuid, GuidNode::GetHash(GuidOf(entry->userGuid)));
        return entry;
    }

    // Frees the record, so pointers handed out earlier by the Find functions, FriendGet or
    // FriendEnum dangle afterwards. The id, slot and counter are settled first because they are
    // read from the record. Sends no UI message; RemoveAnnounced does that.
    void Remove(Entry* entry) {
        m_freeId.Add(entry->friendId);
        m_array[entry->friendId] = nullptr;
        --m_categoryCount[entry->category];
        entry->~Entry();  // the nodes' links leave their hashes
        MemFree(entry);
    }

    // Use this instead of writing entry->category: Remove decrements the counter of whatever
    // category the record then holds, so a direct write would skew two counters.
    void SetCategory(Entry* entry, uint32_t category) {
        --m_categoryCount[entry->category];
        entry->category = category;
        ++m_categoryCount[category];
    }

    // Unlinks before overwriting and links again afterwards, because the node is filed under the
    // hash of its old text. The caller must first remove any other record that has the new name,
    // as OnRename does.
    void SetFriendName(Entry* entry, const char16_t* name) {
        if (!StrCmp(entry->friendName, name))
            return;
        m_friendTable.Unlink(&entry->byName);
        StrCopy(entry->friendName, name, FRIEND_NAME_CHARS);
        m_friendTable.Add(&entry->byName, StrHash(entry->friendName));
    }
    // Only a non-empty name that differs.
    void SetCharacterName(Entry* entry, const char16_t* name) {
        if (!*name || !StrCmp(entry->characterName, name))
            return;
        m_characterTable.Unlink(&entry->byCharacter);
        StrCopy(entry->characterName, name, FRIEND_NAME_CHARS);
        m_characterTable.Add(&entry->byCharacter, StrHash(entry->characterName));
    }
    // Only a non-zero identifier that differs.
    void SetGuid(Entry* entry, const uint8_t* guid) {
        if (GuidIsZero(guid) || !memcmp(entry->userGuid, guid, FRIEND_GUID_BYTES))
            return;
        // The same order as for the names: out of the hash under the old key, then the new bytes,
        // then in under the new hash.
        m_friendUserGuidTable.Unlink(&entry->byGuid);
        memcpy(entry->userGuid, guid, FRIEND_GUID_BYTES);
        m_friendUserGuidTable.Add(&entry->byGuid, GuidNode::GetHash(GuidOf(guid)));
    }

    // Remove nulls slots without resizing the array, so it can run inside this loop. The array
    // keeps its length, and the ids wait in the free list for reuse.
    void Clear() {
        for (Entry* entry : m_array)
            if (entry)
                Remove(entry);
        playerStatus = FRIEND_STATUS_UNKNOWN;
    }

    // The table as built: also the released ids are forgotten.
    void Reset() {
        Clear();
        // The ids must be forgotten together with the slots: a leftover free id would index past
        // the one-element array in Create.
        m_freeId.Destroy();
        m_array.SetCount(1);
    }

    uint32_t Count() const {
        return m_array.Count();
    }
    uint32_t CategoryCount(uint32_t category) const {
        return m_categoryCount[category];
    }

    uint32_t playerStatus = FRIEND_STATUS_UNKNOWN;

private:
    TArray<Entry*> m_array{64};
    TArray<uint32_t> m_freeId;
    uint32_t m_categoryCount[FRIEND_CATEGORIES] = {};
    THashDeclare<NameNode, &NameNode::link> m_friendTable;
    THashDeclare<CharacterNode, &CharacterNode::link> m_characterTable;
    THashDeclare<GuidNode, &GuidNode::link> m_friendUserGuidTable;
};

// Built on first use, destroyed at exit (before the heap's leak report).
CFriendTable& Table() {
    static CFriendTable s_table;
    return s_table;
}

void NetUpdateById(const uint8_t guid[FRIEND_GUID_BYTES], const char16_t* friendName,
                   uint32_t code) {
    GcApiFriendUpdate(guid, friendName, code);
}
constexpr FriendNet s_gcNet = {GcApiFriendUpdateByName, NetUpdateById, GcApiFriendLookup,
                               GcApiSetPlayerStatus};
// Holds the caller's pointer, not a copy, so a record given to FriendSetNet must live as long as
// it is installed.
const FriendNet* s_net = &s_gcNet;

// Categories 0, 1 and 2 are their own update codes; the local ones, 3 and 4, both become 3.
uint32_t UpdateCode(uint32_t category) {
    return category <= FRIEND_CATEGORY_IGNORE ? category : FRIEND_UPDATE_CODE_OTHER;
}
bool IsLocal(uint32_t category) {
    return category == FRIEND_CATEGORY_LOCAL1 || category == FRIEND_CATEGORY_LOCAL2;
}

// For callers that must already hold a live id; an unknown or released one is their error and
// asserts.
Entry* Live(uint32_t friendId) {
    Entry* entry = Table().At(friendId);
    ASSERT_TEXT(entry, "data");
    return entry;
}

// The payloads passed here are locals of the calling functions, so a receiver must copy what it
// wants to keep beyond the message.
void Broadcast(uint32_t n, const void* payload) {
    FrameBroadcastMsg(FRAME_MSG_GAME + n, reinterpret_cast<uintptr_t>(payload), 0);
}
void AnnounceAdded(const Entry* entry) {
    const FriendUiRecord payload{entry};
    Broadcast(FRIEND_UI_ADDED, &payload);
}
void AnnounceChanged(const Entry* entry) {
    const FriendUiChange payload{entry, entry->category, entry->status};
    Broadcast(FRIEND_UI_CHANGED, &payload);
}
// Saves the id before Remove frees the record. Listeners run after the removal, so they get just
// the id and can no longer look the record up.
void RemoveAnnounced(Entry* entry) {
    const uint32_t friendId = entry->friendId;
    Table().Remove(entry);
    FrameBroadcastWords(FRIEND_UI_REMOVED, {friendId});
}

// A name slot of a notice, terminated within its slot.
void CopyName(char16_t (&dest)[FRIEND_NAME_CHARS], const char16_t* src) {
    memcpy(dest, src, sizeof(dest));
    dest[FRIEND_NAME_CHARS - 1] = 0;
}

void Refuse(uint32_t kind, const char* reason) {
    LogMsg(LOG_ERROR, "Friend notice %u refused: %s", kind, reason);
}

// Copies the payload that follows the header into a local, so handlers work on a properly typed
// object of their own. A payload longer than T is accepted and its tail ignored; a shorter one is
// logged and leaves the output untouched.
template <class T>
bool Read(uint32_t kind, const EventPostHdr* hdr, T* out) {
    if (hdr->bytes < sizeof(T)) {
        Refuse(kind, "payload too short");
        return false;
    }
    memcpy(out, hdr + 1, sizeof(T));
    return true;
}

// Applies the server's answer about one friend: it can add, change or remove a record, or report a
// failed request. The record is found by friend name, not by identifier.
void OnUpdate(const EventPostHdr* hdr) {
    GcFriendUpdateResult notice;
    if (!Read(NOTICE_UPDATE, hdr, &notice))
        return;
    char16_t characterName[FRIEND_NAME_CHARS];
    char16_t friendName[FRIEND_NAME_CHARS];
    // In this notice name1 is the character and name2 the friend; the status notice has them the
    // other way round.
    CopyName(characterName, notice.name1);
    CopyName(friendName, notice.name2);
    // Tested before the empty-name check, so a failure is still shown to the player when the
    // notice names nobody.
    if (notice.error) {
        CommCliShowCodedText(FRIEND_ERROR_CHANNEL, FriendGetErrorText(notice.error, friendName));
        Broadcast(FRIEND_UI_ERROR, nullptr);
        return;
    }
    if (!friendName[0]) {
        Refuse(NOTICE_UPDATE, "no friend name");
        return;
    }
    CFriendTable& table = Table();
    Entry* entry = table.FindName(friendName);
    // An unlisted friend is added only for the two server-stored categories. State 0 for one has
    // nothing to remove.
    if (!entry) {
        if (notice.state == FRIEND_CATEGORY_FRIEND || notice.state == FRIEND_CATEGORY_IGNORE)
            AnnounceAdded(table.Create(notice.state, FRIEND_STATUS_UNKNOWN, notice.key, friendName,
                                       characterName));
        return;
    }
    table.SetCharacterName(entry, characterName);
    table.SetGuid(entry, notice.key);
    if (notice.state == FRIEND_CATEGORY_NONE) {
        RemoveAnnounced(entry);
        return;
    }
    if (notice.state == FRIEND_CATEGORY_FRIEND || notice.state == FRIEND_CATEGORY_IGNORE)
        table.SetCategory(entry, notice.state);
    // Announced last, so listeners see names, identifier and category already updated together.
    AnnounceChanged(entry);
}

void OnRename(const EventPostHdr* hdr) {
    GcFriendLookupResult notice;
    if (!Read(NOTICE_RENAME, hdr, &notice))
        return;
    char16_t name[FRIEND_NAME_CHARS];
    CopyName(name, notice.name);
    CFriendTable& table = Table();
    // The old friend name cannot serve as the key here, so the record is found by identifier.
    // Records with a zero identifier are not hashed and can never match.
    Entry* entry = notice.error ? nullptr : table.FindGuid(notice.key);
    if (entry && !name[0]) {
        Refuse(NOTICE_RENAME, "no friend name");
        entry = nullptr;
    }
    if (entry) {
        // The name is the key of the friend-name hash: another record under
        // it gives way, as for a new record.
        Entry* other = table.FindName(name);
        if (other && other != entry)
            RemoveAnnounced(other);
        table.SetFriendName(entry, name);
        AnnounceChanged(entry);
    }
    // Sent whether or not a record changed, so whoever asked through FriendLookup hears about
    // errors and names outside the list as well.
    const FriendUiRename payload{name, notice.error};
    Broadcast(FRIEND_UI_RENAMED, &payload);
}

// Stores the notice's number for the named friend; a name outside the list is ignored without a
// log entry, since it needs no record here.
void OnValue(const EventPostHdr* hdr) {
    GcPlayerNotice notice;
    if (!Read(NOTICE_VALUE, hdr, &notice))
        return;
    char16_t name[FRIEND_NAME_CHARS];
    CopyName(name, notice.name);
    Entry* entry = Table().FindName(name);
    if (!entry)
        return;
    entry->value = notice.a;
    AnnounceChanged(entry);
}

void OnStatus(const EventPostHdr* hdr) {
    GcFriendNotice notice;
    if (!Read(NOTICE_STATUS, hdr, &notice))
        return;
    char16_t friendName[FRIEND_NAME_CHARS];
    char16_t characterName[FRIEND_NAME_CHARS];
    CopyName(friendName, notice.name1);
    CopyName(characterName, notice.name2);
    CFriendTable& table = Table();
    Entry* entry = table.FindName(friendName);
    if (!entry)
        return;
    // Values 0 to 3 are kept and anything larger becomes FRIEND_STATUS_UNKNOWN, so a stored status
    // stays within 0 to 4.
    entry->status = notice.value < FRIEND_STATUSES ? notice.value : FRIEND_STATUS_UNKNOWN;
    table.SetCharacterName(entry, characterName);
    table.SetGuid(entry, notice.key);
    AnnounceChanged(entry);
}

}  // namespace

const char16_t* FriendGetErrorText(uint32_t error, const char16_t* friendName) {
    return TextEncodeFormat(CommCliGetCodeTextId(error),
                            {TextStr(TEXT_PARAM_STR1, friendName ? friendName : u"")});
}

void FriendSetNet(const FriendNet* net) {
    s_net = net ? net : &s_gcNet;
}

const FriendRecord* FriendAdd(const char16_t* characterName, const char16_t* friendName,
                              uint32_t category) {
    ASSERT_TEXT(characterName && *characterName, "characterName && *characterName");
    ASSERT_TEXT(friendName && *friendName, "friendName && *friendName");
    if (IsLocal(category)) {
        CFriendTable& table = Table();
        // A record already under this friend name is returned as it is, whatever its category and
        // character name; nothing is announced.
        if (Entry* entry = table.FindName(friendName))
            return entry;
        // A local record has no server to report its status, so it starts at 1, and it has no
        // identifier, which keeps it out of the identifier hash.
        Entry* entry = table.Create(category, 1, nullptr, friendName, characterName);
        AnnounceAdded(entry);
        return entry;
    }
    // Returns null because no record exists yet on account of this request; OnUpdate creates it if
    // the server answers with category 1 or 2.
    s_net->updateByName(characterName, friendName, UpdateCode(category));
    return nullptr;
}

void FriendSetCategory(uint32_t friendId, uint32_t category) {
    Entry* entry = Live(friendId);
    // Cleared at once, without waiting for the server's answer.
    if (category == FRIEND_CATEGORY_IGNORE)
        entry->value = 0;
    // A local record has no server identifier, so the request goes by name. It must be sent before
    // the removal, since the names are read from the record. When the server answers with category
    // 1 or 2, OnUpdate creates a fresh record, possibly under another id.
    if (IsLocal(entry->category)) {
        s_net->updateByName(entry->characterName, entry->friendName, UpdateCode(category));
        RemoveAnnounced(entry);
        return;
    }
    s_net->updateByGuid(entry->userGuid, entry->friendName, UpdateCode(category));
}

// A local record is gone on return. A server-stored one remains in the table until the answering
// notice with state 0 reaches OnUpdate.
void FriendRemove(uint32_t friendId) {
    Entry* entry = Live(friendId);
    if (IsLocal(entry->category))
        RemoveAnnounced(entry);
    else
        s_net->updateByGuid(entry->userGuid, entry->friendName, FRIEND_CATEGORY_NONE);
}

uint32_t FriendLookup(uint32_t friendId, const char16_t* name) {
    const Entry* entry = Live(friendId);
    if (entry->category == FRIEND_CATEGORY_FRIEND || entry->category == FRIEND_CATEGORY_IGNORE)
        s_net->lookup(entry->userGuid, name);
    return entry->category;
}

void FriendSetPlayerStatus(uint32_t status) {
    // FRIEND_STATUS_UNKNOWN is 4 and so fails this check: it marks a status not yet set and is not
    // one to send.
    ASSERT_TEXT(status < FRIEND_STATUSES, "status < FRIEND_STATUSES");
    Table().playerStatus = status;
    s_net->setPlayerStatus(status);
}

uint32_t FriendGetPlayerStatus() {
    return Table().playerStatus;
}

const FriendRecord* FriendGet(uint32_t friendId) {
    ASSERT_TEXT(friendId < Table().Count(), "friendId < m_array.Count()");
    return Live(friendId);
}

// The cursor is the next id to try and has moved on before the record is returned, so the caller
// may remove that record and continue. Released ids and id 0 are skipped.
const FriendRecord* FriendEnum(uint32_t* cursor) {
    const CFriendTable& table = Table();
    while (*cursor < table.Count())
        if (const Entry* entry = table.At((*cursor)++))
            return entry;
    return nullptr;
}

const FriendRecord* FriendFindByName(const char16_t* friendName) {
    return friendName ? Table().FindName(friendName) : nullptr;
}

const FriendRecord* FriendFindByCharacter(const char16_t* characterName) {
    return characterName ? Table().FindCharacter(characterName) : nullptr;
}

const FriendRecord* FriendFindByGuid(const uint8_t guid[FRIEND_GUID_BYTES]) {
    // An all-zero identifier means unknown, so it finds nobody.
    return guid && !GuidIsZero(guid) ? Table().FindGuid(guid) : nullptr;
}

uint32_t FriendGetCategoryCount(uint32_t category) {
    ASSERT_TEXT(category < FRIEND_CATEGORIES, "category < FRIEND_CATEGORIES");
    return Table().CategoryCount(category);
}

// Matches the character name. A record whose character is unknown carries its friend name there,
// so it answers to that name instead.
bool FriendIsIgnored(const char16_t* characterName) {
    const FriendRecord* entry = FriendFindByCharacter(characterName);
    return entry && entry->category == FRIEND_CATEGORY_IGNORE;
}

// Sends neither requests nor UI messages, so listeners are not told that the records went.
void FriendClear() {
    Table().Clear();
}

void FriendReset() {
    Table().Reset();
}

namespace {

// The character client asks through the friend client's seam whether a
// speaker's name is ignored.
const FriendCliServices s_cliServices = {
    nullptr,
    [](void*, const char16_t* plainName) { return FriendIsIgnored(plainName); },
};

}  // namespace

void FriendInitialize() {
    FriendClear();
    EventRegisterHandler(EVENT_POST, FriendOnNotice, 0);
    FriendCliSetServices(&s_cliServices);
}

void FriendShutdown() {
    // Status 0 is set and sent while s_net is still in use; FriendClear below then puts the local
    // copy back to unknown.
    Table().playerStatus = 0;
    s_net->setPlayerStatus(0);
    FriendCliSetServices(nullptr);
    EventUnregisterHandler(EVENT_POST, FriendOnNotice);
    // Comes after the handler is unregistered, so no later notice can fill the table again.
    FriendClear();
}

void FriendOnNotice(const EventInfo* /*info*/, const void* payload) {
    const auto* hdr = static_cast<const EventPostHdr*>(payload);
    // A non-zero target marks a post addressed to a single handler, whose code may coincide with
    // the numbers below without being a friend notice.
    if (!hdr || hdr->target)
        return;  // a post for one handler only
    switch (hdr->code) {
        case NOTICE_UPDATE:
            OnUpdate(hdr);
            break;
        case NOTICE_RENAME:
            OnRename(hdr);
            break;
        case NOTICE_VALUE:
            OnValue(hdr);
            break;
        case NOTICE_STATUS:
            OnStatus(hdr);
            break;
        default:
            break;
    }
}
