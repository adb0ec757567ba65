// The guild client's alliance, invitations, event list and ranking list.
// See Vh/Guild/Cli/GuildCli.h.
#include "Vh/Guild/Cli/GuildCli.h"
#include "Vh/Guild/Cli/GuildCliInt.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/FrameMsg.h"

#include <algorithm>
#include <new>

using namespace GuildClient;

namespace {

// ---------------------------------------------------------------------------
// Alliance

AllianceEntry* EntryNew(uint32_t guildId, uint32_t value, uint32_t rank, const GuildKey& key) {
    // The memory comes from MEM_ALLOC and the constructor runs in place, so an entry must be freed
    // with EntryDelete, which runs the destructor before MemFree.
    auto* entry = new (MEM_ALLOC(sizeof(AllianceEntry), MEM_FLAG_ZERO)) AllianceEntry();
    entry->guildId = guildId;
    entry->value = value;
    entry->rank = rank;
    entry->key = key;
    return entry;
}

void EntryDelete(AllianceEntry* entry) {
    entry->~AllianceEntry();
    MemFree(entry);
}

void AnnounceEntry(const AllianceEntry* entry) {
    Broadcast(GUILD_UI_ALLIANCE_ENTRY, static_cast<const GuildAllianceEntry*>(entry));
}

// Takes the entry out of the list, the hash and the count before the broadcast, so a listener that
// enumerates the alliance no longer meets it. The entry is freed last because its guild id and
// rank are still read. When the leader goes, the own entry is announced again, as the getters now
// fall back to it.
void EntryRemove(Context* context, AllianceEntry* entry) {
    context->allianceList.Unlink(entry);
    context->allianceHash.Unlink(entry);
    --context->allianceCount;
    FrameBroadcastWords(GUILD_UI_ALLIANCE_REMOVED, {entry->guildId});
    if (entry->rank == GUILD_ALLIANCE_LEADER_RANK && context->ownEntry)
        AnnounceEntry(context->ownEntry);
    EntryDelete(entry);
}

// Frees the listed entries without any broadcast and leaves the own entry alone. The loop takes
// the head again each time, so it depends on the entry's destructor unlinking it from
// allianceList.
void ListFree(Context* context) {
    while (AllianceEntry* entry = context->allianceList.Head())
        EntryDelete(entry);
    context->allianceHash.UnlinkAll();
    context->allianceCount = 0;
}

// 279 on the own guild's key: the alliance ends, the own entry stays.
void ListClear(Context* context) {
    ListFree(context);
    // The cleared message goes first; sent after the own entry, it would wipe that entry from a
    // listener's list again.
    Broadcast(GUILD_UI_ALLIANCE_CLEARED, nullptr);
    if (context->ownEntry)
        AnnounceEntry(context->ownEntry);
}

// Empties the slot instead of closing the gap, so the slot numbers of the other invitations stay
// valid. The slot goes to the free list for reuse, and is copied first because the invitation is
// freed before the broadcast names it.
void InviteRemove(Context* context, GuildInvite* invite, bool announce) {
    const uint32_t slot = invite->slot;
    context->invites[slot] = nullptr;
    context->freeInviteSlots.Add(slot);
    --context->inviteCount[invite->kind];
    MemFree(invite);
    if (announce)
        FrameBroadcastWords(GUILD_UI_INVITE_REMOVED, {slot});
}

void InvitesDropKind(Context* context, uint32_t kind, bool announce) {
    // Removing inside the loop is possible because InviteRemove only sets the slot to null and
    // never shrinks the array.
    for (GuildInvite* invite : context->invites)
        if (invite && invite->kind == kind)
            InviteRemove(context, invite, announce);
}

// 278: guild id, key, alliance rank, value.
void RecvEntry(Context* context, const CRecv& r) {
    const uint32_t guildId = r.U(0);
    const GuildKey& key = r.Key(1);
    const uint32_t rank = r.U(2);
    Guild* guild = FindGuild(guildId);
    // The guild must already be in the guild table, since its record gets the allied flag below.
    // An id of 0 or an unknown guild changes nothing.
    if (!guildId || !guild) {
        LogMsg(LOG_ERROR, "Guild: %d Rank: %d", int(guildId), int(rank));
        return;
    }
    // A known key means an update, which replaces its entry, so it is let through even when the
    // alliance is at GUILD_ALLIANCE_MAX.
    AllianceEntry* old = context->allianceHash.Find(key);
    if (!old && context->allianceCount >= GUILD_ALLIANCE_MAX) {
        Refuse(278, "alliance full", context->allianceCount);
        return;
    }
    if (rank == 2)
        InvitesDropKind(context, 0, true);
    // An update reaches listeners as a removal followed by a new entry. The key stays valid here
    // because it belongs to the message, not to the old entry.
    if (old)
        EntryRemove(context, old);
    AllianceEntry* entry = EntryNew(guildId, r.U(3), rank, key);
    // The leader must be at the head: GuildCliGetAllianceLeader looks nowhere else in the list,
    // and GuildCliAllianceGetFaction takes the faction from there.
    if (rank == GUILD_ALLIANCE_LEADER_RANK) {
        // Until now the own entry stood in for the leader, so listeners are told to drop it. The
        // entry itself is kept for the time when the alliance ends.
        if (context->ownEntry)
            FrameBroadcastWords(GUILD_UI_ALLIANCE_REMOVED, {context->ownEntry->guildId});
        context->allianceList.LinkHead(entry);
    } else {
        context->allianceList.LinkTail(entry);
    }
    context->allianceHash.Add(entry, KeyHash(key));
    ++context->allianceCount;
    guild->flags |= GUILD_FLAG_ALLIED;
    AnnounceEntry(entry);
}

void RecvEntryRemoved(Context* context, const CRecv& r) {
    const GuildKey& key = r.Key(0);
    // The message carries a key and no guild id. The flag is cleared even when no alliance entry
    // has this key.
    if (Guild* guild = FindGuildByKey(key))
        guild->flags &= ~GUILD_FLAG_ALLIED;
    // The own entry is in neither the list nor the hash, so its key is compared separately.
    AllianceEntry* entry = context->allianceHash.Find(key);
    if (!entry && context->ownEntry && KeyEqual(context->ownEntry->key, key))
        entry = context->ownEntry;
    if (!entry)
        return;
    // Removing the own guild ends the whole alliance for this client; another guild's removal
    // takes out just its entry.
    if (context->guildId && entry->guildId == context->guildId)
        ListClear(context);
    else
        EntryRemove(context, entry);
}

// ---------------------------------------------------------------------------
// Invitations, events, ranking

// 291: key, guild name, tag, player name, offerA, offerB, kind.
void RecvInvite(Context* context, const CRecv& r) {
    const uint32_t kind = r.U(6);
    // Checked before anything is stored, because kind is the index into inviteCount.
    if (kind >= GUILD_INVITE_KINDS) {
        Refuse(291, "invitation kind out of range", kind);
        return;
    }
    // The array keeps its emptied slots, so these are subtracted: 5 slots with 2 of them free are
    // 3 held invitations.
    const unsigned held = context->invites.Count() - context->freeInviteSlots.Count();
    if (held >= GUILD_INVITES_MAX) {
        Refuse(291, "too many invitations", held);
        return;
    }
    auto* invite = static_cast<GuildInvite*>(MEM_ALLOC(sizeof(GuildInvite), MEM_FLAG_ZERO));
    r.Text(1, invite->guildName, GUILD_NAME_CHARS);
    r.Text(2, invite->tag, GUILD_TAG_CHARS);
    r.Text(3, invite->playerName, GUILD_INVITE_PLAYER_CHARS);
    invite->offerA = r.U(4);
    invite->offerB = r.U(5);
    invite->receivedAt = Now();
    invite->kind = kind;
    invite->key = r.Key(0);
    // The slot is the invitation's handle for the getters, the answers and the removal message, so
    // it is set before the broadcast.
    invite->slot = TakeSlot(&context->invites, &context->freeInviteSlots, invite);
    ++context->inviteCount[kind];
    Broadcast(GUILD_UI_INVITE, invite);
}

// Removes the first invitation that matches in both key and kind; with no match nothing happens
// and nothing is broadcast.
void RecvInviteRemoved(Context* context, const CRecv& r) {
    const GuildKey& key = r.Key(0);
    const uint32_t kind = r.U(1);
    for (GuildInvite* invite : context->invites) {
        if (invite && invite->kind == kind && KeyEqual(invite->key, key)) {
            InviteRemove(context, invite, true);
            return;
        }
    }
}

void RecvEvent(Context* context, const CRecv& r) {
    if (context->events.Count() >= GUILD_EVENTS_MAX) {
        Refuse(287, "event list full", context->events.Count());
        return;
    }
    auto* event = static_cast<GuildEvent*>(MEM_ALLOC(sizeof(GuildEvent), MEM_FLAG_ZERO));
    event->value = r.U(0);
    r.Text(1, event->text, GUILD_EVENT_TEXT_CHARS);
    // The position is the index GuildCliGetEvent takes. Events are only freed all together, so it
    // stays valid until EventsFreeAll.
    event->position = context->events.Add(event);
    Broadcast(GUILD_UI_EVENT, event);
}

// 282: key, value, kind, value2, name, tag, emblem (7).
void RecvRankingEntry(Context* context, const CRecv& r) {
    const uint32_t kind = r.U(2);
    // Comes before the clearing below, so a refused entry leaves a finished ranking in place.
    if (kind >= GUILD_RANKING_KINDS) {
        Refuse(282, "ranking kind out of range", kind);
        return;
    }
    // The first entry after a 283 starts a new ranking. The old one stays readable until then, and
    // RankingClear leaves the flag for this code to reset.
    if (context->rankingComplete) {
        RankingClear(context);
        context->rankingComplete = 0;
    }
    if (context->ranking.Count() >= GUILD_RANKING_MAX) {
        Refuse(282, "ranking list full", context->ranking.Count());
        return;
    }
    // The reference points into the array and holds only until the array grows again. The new
    // element is blanked before its fields are filled.
    GuildRankingEntry& entry = *context->ranking.AddCount(1);
    entry = GuildRankingEntry{};
    entry.key = r.U(0);
    entry.value = r.U(1);
    entry.kind = kind;
    entry.value2 = r.U(3);
    r.Text(4, entry.name, GUILD_NAME_CHARS);
    r.Text(5, entry.tag, GUILD_TAG_CHARS);
    for (unsigned k = 0; k < GUILD_EMBLEM_VALUES; ++k)
        entry.emblem[k] = r.U(6 + k);
    ++context->rankingCount[kind];
}

void RecvRankingDone(Context* context, const CRecv& r) {
    context->rankingValue = r.U(0);
    context->rankingByte = r.U(1);
    context->rankingComplete = 1;
    // GuildCliFindRanking does a binary search, so the list must be in key order. The stable sort
    // keeps equal keys in order of arrival: keys 7, 3, 7 become 3, 7, 7, and a search for 7 finds
    // the one that came first.
    std::stable_sort(
        context->ranking.begin(), context->ranking.end(),
        [](const GuildRankingEntry& a, const GuildRankingEntry& b) { return a.key < b.key; });
    // Sent after the sort and the flag, so listeners can look up entries at once.
    Broadcast(GUILD_UI_RANKING, nullptr);
}

// Answers an invitation with its key and kind. An empty or unknown slot sends nothing to the
// server; the caller gets a local GUILD_UI_RESULT with its cookie instead. Sending does not remove
// the invitation, which stays until something else drops it, such as message 292.
void SendInviteAnswer(uint32_t msgId, uint32_t slot, uint32_t cookie) {
    const GuildInvite* invite = GuildCliGetInvite(slot);
    if (!invite) {
        FrameBroadcastWords(GUILD_UI_RESULT, {cookie, GUILD_RESULT_NO_INVITE});
        return;
    }
    // One record type is filled for both messages, and only the id tells them apart.
    static_assert(sizeof(CharMsgUp182) == sizeof(CharMsgUp183), "the two answers share a layout");
    CharMsgUp182 record{};
    record.id = msgId;
    record.f1 = cookie;
    memcpy(record.f2, invite->key.b, GUILD_KEY_BYTES);
    record.f3 = invite->kind;
    CharMsgSendRecord(&record, sizeof(record));
}

}  // namespace

// ---------------------------------------------------------------------------
// Shared with the guild table

void GuildClient::RecvAlliance(uint32_t msgId, const CRecv& r) {
    Context* context = GetContext();
    switch (msgId) {
        case 278:
            RecvEntry(context, r);
            break;
        case 279:
            RecvEntryRemoved(context, r);
            break;
        case 282:
            RecvRankingEntry(context, r);
            break;
        case 283:
            RecvRankingDone(context, r);
            break;
        case 287:
            RecvEvent(context, r);
            break;
        case 291:
            RecvInvite(context, r);
            break;
        case 292:
            RecvInviteRemoved(context, r);
            break;
        default:
            break;
    }
}

// Rebuilds the own entry, which represents the guild as its own leader while there is no alliance.
// context->guildId must be up to date before the call; when it is 0 there is no own entry and
// guild is not read. Invitations of kind 2 are dropped without a broadcast.
void GuildClient::AllianceOnJoined(const Guild* guild) {
    Context* context = GetContext();
    if (context->ownEntry)
        EntryDelete(context->ownEntry);
    context->ownEntry = context->guildId
                            ? EntryNew(context->guildId, 0, GUILD_ALLIANCE_LEADER_RANK, guild->key)
                            : nullptr;
    InvitesDropKind(context, 2, false);
    context->inviteCount[2] = 0;
}

// The key identifies a guild across changes of its id. A listed entry whose id
// AllianceZeroGuildIds cleared gets the current one here, and the guild record gets its allied
// flag, which it may lack if described after the entry.
void GuildClient::AllianceOnDescribed(Guild* guild) {
    Context* context = GetContext();
    if (AllianceEntry* entry = context->allianceHash.Find(guild->key)) {
        entry->guildId = guild->guildId;
        guild->flags |= GUILD_FLAG_ALLIED;
    }
}

void GuildClient::AllianceFreeAll(Context* context, bool announce) {
    ListFree(context);
    if (context->ownEntry)
        EntryDelete(context->ownEntry);
    // Cleared before the broadcast, so a listener that asks for the alliance finds nothing instead
    // of a freed entry.
    context->ownEntry = nullptr;
    if (announce)
        Broadcast(GUILD_UI_ALLIANCE_CLEARED, nullptr);
}

// Guild ids go to 0 but the keys stay, which lets AllianceOnDescribed match the listed entries
// again.
void GuildClient::AllianceZeroGuildIds(Context* context) {
    if (context->ownEntry)
        context->ownEntry->guildId = 0;
    for (AllianceEntry* entry : context->allianceList)
        entry->guildId = 0;
}

void GuildClient::InvitesFreeAll(Context* context) {
    for (GuildInvite* invite : context->invites)
        MemFree(invite);
    // Both arrays must go together, since the number held is the difference of their counts and a
    // leftover free slot would point outside the new array.
    context->invites.Destroy();
    context->freeInviteSlots.Destroy();
    for (uint32_t& count : context->inviteCount)
        count = 0;
}

void GuildClient::EventsFreeAll(Context* context) {
    for (GuildEvent* event : context->events)
        MemFree(event);
    context->events.Destroy();
}

// Does not touch rankingComplete; a caller that starts a new list resets it.
void GuildClient::RankingClear(Context* context) {
    context->ranking.Destroy();
    for (uint32_t& count : context->rankingCount)
        count = 0;
}

// ---------------------------------------------------------------------------
// Getters and requests

uint32_t GuildCliGetAllianceLeader() {
    const Context* context = GetContext();
    const AllianceEntry* head = context->allianceList.Head();
    if (head && head->rank == GUILD_ALLIANCE_LEADER_RANK)
        return head->guildId;
    return context->ownEntry ? context->ownEntry->guildId : 0;
}

// Needs the top guild rank, GUILD_RANKS - 1. A guild without an alliance leads itself, so its
// top-ranked member gets true as well.
bool GuildCliIsAllianceLeader() {
    const Context* context = GetContext();
    return context->guildId && context->rank == GUILD_RANKS - 1 &&
           GuildCliGetAllianceLeader() == context->guildId;
}

// Pass null to start and the last result to go on; that entry must still exist. With an empty list
// the own entry is the only result. It is not linked in the list, so the walk ends there without
// asking for its successor.
const GuildAllianceEntry* GuildCliAllianceEnum(const GuildAllianceEntry* prev) {
    const Context* context = GetContext();
    if (!prev) {
        const AllianceEntry* head = context->allianceList.Head();
        return head ? head : context->ownEntry;
    }
    if (prev == context->ownEntry)
        return nullptr;
    return context->allianceList.Next(static_cast<const AllianceEntry*>(prev));
}

namespace {
const AllianceEntry* EntryOfGuild(uint32_t guildId) {
    const Context* context = GetContext();
    // An id of 0 asks for the own guild.
    if (!guildId)
        guildId = context->guildId;
    for (const AllianceEntry* entry : context->allianceList)
        if (entry->guildId == guildId)
            return entry;
    // The own entry comes last, so the server's rank and value win over its fixed leader rank and
    // value 0.
    return context->ownEntry && context->ownEntry->guildId == guildId ? context->ownEntry : nullptr;
}
}  // namespace

// The pointer leads into the entry and is valid until that entry is removed or replaced.
const uint8_t* GuildCliAllianceGetKey(uint32_t guildId) {
    const AllianceEntry* entry = EntryOfGuild(guildId);
    return entry ? entry->key.b : nullptr;
}

uint32_t GuildCliAllianceGetRank(uint32_t guildId) {
    const AllianceEntry* entry = EntryOfGuild(guildId);
    return entry ? entry->rank : 0;
}

void GuildCliAllianceGetFaction(uint32_t* faction, uint32_t* points) {
    const Context* context = GetContext();
    *faction = GUILD_DEFAULT_FACTION;
    *points = 0;
    // Without an alliance the faction and points are the own guild's; the defaults stay if that
    // guild is not in the table.
    const AllianceEntry* head = context->allianceList.Head();
    if (!head) {
        if (context->ownEntry)
            if (const Guild* guild = FindGuildByKey(context->ownEntry->key)) {
                *faction = guild->faction;
                *points = guild->factionPoints;
            }
        return;
    }
    // An alliance whose head guild is not known yet reports the defaults.
    const GuildInfo* leader = GuildCliGetGuild(head->guildId);
    if (!head->guildId || !leader)
        return;
    *faction = leader->faction;
    // Adds up the points of guilds above rank 1 that share the head's faction. Say the head has
    // faction 1: guilds of rank 2 with 100 and 50 points in faction 1 count, while one of rank 1
    // with 30 and one of faction 2 with 40 do not, giving 150.
    for (const AllianceEntry* entry : context->allianceList) {
        const GuildInfo* guild = entry->guildId ? GuildCliGetGuild(entry->guildId) : nullptr;
        if (entry->rank > 1 && guild && guild->faction == *faction)
            *points += guild->factionPoints;
    }
}

// Null for a slot past the end and for an emptied one alike.
const GuildInvite* GuildCliGetInvite(uint32_t slot) {
    const Context* context = GetContext();
    return slot < context->invites.Count() ? context->invites[slot] : nullptr;
}

uint32_t GuildCliGetInviteCount(uint32_t kind) {
    return kind < GUILD_INVITE_KINDS ? GetContext()->inviteCount[kind] : 0;
}

const uint8_t* GuildCliGetInviteKey(uint32_t slot) {
    const GuildInvite* invite = GuildCliGetInvite(slot);
    return invite ? invite->key.b : nullptr;
}

// The cursor starts at 0 and is left just past the slot returned. With slots A, empty, B the calls
// give A (cursor 1), B (cursor 3), then null. Removing an invitation between calls shifts nothing,
// so none is skipped.
const GuildInvite* GuildCliEnumInvites(uint32_t* cursor) {
    const Context* context = GetContext();
    while (*cursor < context->invites.Count())
        if (const GuildInvite* invite = context->invites[(*cursor)++])
            return invite;
    return nullptr;
}

const GuildEvent* GuildCliGetEvent(uint32_t position) {
    const Context* context = GetContext();
    return position < context->events.Count() ? context->events[position] : nullptr;
}

uint32_t GuildCliGetEventCount() {
    return GetContext()->events.Count();
}

const GuildRankingEntry* GuildCliFindRanking(uint32_t key) {
    const Context* context = GetContext();
    // While a list is still arriving it is unsorted, and the binary search below would miss
    // entries.
    if (!context->rankingComplete)
        return nullptr;
    const GuildRankingEntry* end = context->ranking.end();
    const GuildRankingEntry* at =
        std::lower_bound(context->ranking.begin(), end, key,
                         [](const GuildRankingEntry& entry, uint32_t k) { return entry.key < k; });
    return at != end && at->key == key ? at : nullptr;
}

// Counts entries as they arrive, so the number can be partial until 283.
uint32_t GuildCliGetRankingCount(uint32_t kind) {
    return kind < GUILD_RANKING_KINDS ? GetContext()->rankingCount[kind] : 0;
}

uint32_t GuildCliGetRankingByte() {
    return GetContext()->rankingByte;
}

uint32_t GuildCliGetRankingValue() {
    return GetContext()->rankingValue;
}

// Reads the same field as GuildCliGetRankingValue, set by 283.
uint32_t GuildCliGetFrontierValue() {
    return GetContext()->rankingValue;
}

void GuildCliInviteAnswer182(uint32_t slot, uint32_t cookie) {
    SendInviteAnswer(182, slot, cookie);
}

void GuildCliInviteAnswer183(uint32_t slot, uint32_t cookie) {
    SendInviteAnswer(183, slot, cookie);
}

void GuildCliRequest188(uint32_t value) {
    const Context* context = GetContext();
    // Nothing is sent when the own guild leads, which includes a guild without an alliance. With
    // no guild and no entries both sides are 0, so that case stops here too.
    if (GuildCliGetAllianceLeader() == context->guildId)
        return;
    CharMsgUp188 record{};
    record.id = 188;
    record.f1 = value;
    CharMsgSendRecord(&record, sizeof(record));
}
