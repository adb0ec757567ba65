// The guild client's context, the guild table, the own guild, the roster
// with its staged updates, the requests and the resets. See
// Vh/Guild/Cli/GuildCli.h.
#include "Vh/Guild/Cli/GuildCli.h"
#include "Vh/Guild/Cli/GuildCliInt.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Text/Text.h"
#include "Vh/Comm/CommCli.h"
#include "Vh/Mission/Cli/MissionClient.h"
#include "Vh/Net/Cli/GcApi.h"

#include <iterator>
#include <new>

using namespace GuildClient;

namespace {

// Keeps the client's guild state in one context and changes it from server messages. GuildCliRecv
// reads the message id and hands the record to a description, roster, alliance or own-guild
// handler; the handler checks what it must, writes the context and then broadcasts a UI message,
// so a listener that calls the getters sees the new state. A guild has to be described before
// messages can update it or make it the player's own. Member changes are staged piece by piece and
// take effect with a separate apply message. Requests check the stored rank first and change no
// guild state themselves.
void* ContextCreate() {
    return PropObjectCreate<Context>();
}
// Ties creation and destruction of the context to the property slot. GetContext uses the same
// ContextCreate when the slot is still empty, so both ways give the same kind of object.
const TPropModule<PROP_SLOT_GUILD, ContextCreate, PropObjectDestroy<Context>> s_propModule;

// Both ends are inclusive: install and uninstall walk 278 to 308, which is 31 handlers. An id
// added outside this range would not reach GuildCliRecv.
constexpr uint32_t RECV_FIRST = 278;
constexpr uint32_t RECV_LAST = 308;
constexpr uint32_t ANNOUNCEMENT_TEXT_ID = 532;
constexpr uint32_t ANNOUNCEMENT_CHANNEL = 10;
constexpr uint32_t EMBLEM_LEVEL = 20;
constexpr uint32_t HALL_LEVEL = 40;

const char16_t s_empty[1] = {};

// The player's character name, kept with the own guild.
void CopyPlayerName() {
    // A missing character name is stored as an empty string, which GuildCliGetPlayerName later
    // reports as null.
    const char16_t* name = MissionCliGetCharacterName();
    StrCopy(GetContext()->playerName, name ? name : s_empty, GUILD_PLAYER_NAME_CHARS);
}

// What the mission client calls: the top value it sends with every game
// connect, the whole guild state before a reconnect, the own guild when a
// game connect succeeds.
constexpr MissionCliGuildProcs s_missionProcs = {
    nullptr,
    [](void*) { return GuildCliGetTopValue(); },
    [](void*) { GuildCliShutdown(); },
    [](void*) { GuildCliClearPlayerGuild(); },
};

// ---------------------------------------------------------------------------
// Guild table

Guild* GuildAt(uint32_t guildId) {
    // Ids past the end of the table and ids whose entry is empty both give null, so callers need
    // only one check.
    const Context* context = GetContext();
    return guildId < context->guilds.Count() ? context->guilds[guildId] : nullptr;
}

// Empties the table entry before the record goes back to the pool, so GuildAt cannot hand out a
// freed guild. The record was built with placement new, so its destructor has to be called by hand
// before the block is returned.
void GuildFree(Context* context, Guild* guild) {
    context->guilds[guild->guildId] = nullptr;
    guild->~Guild();
    context->guildPool.Free(guild);
}

// GuildFree only nulls entries and leaves the array's size alone, so the loop can free while it
// walks. The own guild id is not touched here; callers that need it gone clear it themselves.
void GuildsFreeAll(Context* context) {
    for (Guild* guild : context->guilds)
        if (guild)
            GuildFree(context, guild);
    context->guilds.Destroy();
    context->flaggedGuildId = 0;
}

// The record for a description: the existing one at the id, else a new one.
// The record leaves the key hash until the caller adds it again.
Guild* GuildForDescription(uint32_t guildId) {
    Context* context = GetContext();
    // The table is indexed directly by guild id, so it grows to reach the id and the new entries
    // are nulled. With a count of 3 and id 7 the count becomes 8 and entries 3 to 7 start as null.
    if (context->guilds.Count() <= guildId) {
        const unsigned old = context->guilds.Count();
        context->guilds.SetCount(guildId + 1);
        for (unsigned id = old; id <= guildId; ++id)
            context->guilds[id] = nullptr;
    }
    // Taken only after the table has grown, because growing may move the array and leave an
    // earlier reference dangling.
    Guild*& slot = context->guilds[guildId];
    if (!slot) {
        void* block = context->guildPool.Alloc(sizeof(Guild), "GuildClient::Guild");
        slot = new (block) Guild();
        // These two defaults are not zero, so they are set by hand; a 288 description carries no
        // infoD and relies on this one.
        slot->faction = GUILD_DEFAULT_FACTION;
        slot->infoD = GUILD_DEFAULT_INFO_D;
    }
    // The caller is about to overwrite the key. A record still linked under its old key's hash
    // could no longer be found by the new one, so it leaves here and DescribeDone adds it back.
    context->guildHash.Unlink(slot);
    return slot;
}

// The emblem is sent as seven consecutive fields. The start differs by message: fields 5 to 11 in
// 288, and 6 to 12 in 289, where infoD comes first.
void StoreEmblem(Guild* guild, const CRecv& r, unsigned first) {
    for (unsigned k = 0; k < GUILD_EMBLEM_VALUES; ++k)
        guild->emblem[k] = r.U(first + k);
}

// Moves the sent bits to their places in the flags: byte 3 sets 0x4 and 0x8. It only adds bits, so
// what was set earlier stays unless the caller cleared the flags first.
void ApplyFlagByte(Guild* guild, uint32_t flagByte) {
    if (flagByte & 0x1)
        guild->flags |= GUILD_FLAG_SENT_BIT0;
    if (flagByte & 0x2)
        guild->flags |= GUILD_FLAG_SENT_BIT1;
}

// Common end of both descriptions. It needs key, id and flags already stored: the key decides the
// hash chain and the id goes into the payload. The alliance code runs before the broadcast, so
// listeners see its changes too.
void DescribeDone(Guild* guild, uint32_t n) {
    Context* context = GetContext();
    context->guildHash.Add(guild, KeyHash(guild->key));
    // One id is kept, so the last guild described with bit 1 wins.
    if (guild->flags & GUILD_FLAG_SENT_BIT1)
        context->flaggedGuildId = guild->guildId;
    AllianceOnDescribed(guild);
    const GuildUiGuild payload{guild->guildId, guild};
    Broadcast(n, &payload);
}

// 288: id, key, name, tag, level, emblem (7), faction, points, flag byte.
void RecvDescribe(const CRecv& r) {
    const uint32_t guildId = r.U(0);
    const GuildKey& key = r.Key(1);
    Guild* guild = GuildForDescription(guildId);
    // A different key at the same id means another guild now holds the id. Values that 288 does
    // not carry would otherwise be inherited from the previous guild; with an unchanged key they
    // are kept.
    if (!KeyEqual(guild->key, key)) {
        guild->flags = 0;
        guild->infoA = 0;
        guild->infoD = GUILD_DEFAULT_INFO_D;
        guild->infoB = 0;
    }
    guild->key = key;
    guild->level = r.U(4);
    StoreEmblem(guild, r, 5);
    guild->faction = r.U(12);
    guild->factionPoints = r.U(13);
    guild->guildId = guildId;
    r.Text(2, guild->name, GUILD_NAME_CHARS);
    r.Text(3, guild->tag, GUILD_TAG_CHARS);
    // Cleared on every short description, even when the key is the same, unlike infoA, infoB and
    // infoD above.
    guild->infoC = 0;
    ApplyFlagByte(guild, r.U(14));
    DescribeDone(guild, GUILD_UI_DESCRIBED);
}

// 289: id, key, name, tag, level, infoD, emblem (7), faction, points, infoC,
// infoB, infoA, flag byte.
void RecvDescribeFull(const CRecv& r) {
    const uint32_t guildId = r.U(0);
    Guild* guild = GuildForDescription(guildId);
    guild->key = r.Key(1);
    guild->guildId = guildId;
    r.Text(2, guild->name, GUILD_NAME_CHARS);
    r.Text(3, guild->tag, GUILD_TAG_CHARS);
    guild->level = r.U(4);
    guild->infoD = r.U(5);
    StoreEmblem(guild, r, 6);
    guild->faction = r.U(13);
    guild->factionPoints = r.U(14);
    guild->infoC = r.U(15);
    guild->infoB = r.U(16);
    guild->infoA = r.U(17);
    // Assigned, not added, so all earlier flags go, the allied one included, before the flag byte
    // is applied.
    guild->flags = GUILD_FLAG_FULL;
    ApplyFlagByte(guild, r.U(18));
    DescribeDone(guild, GUILD_UI_DESCRIBED_FULL);
}

// A known guild for a message that updates one, else the message is refused.
Guild* KnownGuild(uint32_t msgId, uint32_t guildId) {
    // Handlers call this before they write anything, so a message about an undescribed guild is
    // logged and leaves the state as it was.
    Guild* guild = GuildAt(guildId);
    if (!guild)
        Refuse(msgId, "unknown guild", guildId);
    return guild;
}

bool IsOwn(const Guild* guild) {
    return guild->guildId == GetContext()->guildId;
}

// ---------------------------------------------------------------------------
// Roster

GuildMember* MemberFind(const char16_t* name) {
    return GetContext()->memberHash.Find(name);
}

// Everything that depends on the member's slot and rank is done before the destructor, since both
// are read from the record. The slot goes on the free list for the next member, and the rank
// counter falls together with the total.
void MemberFree(Context* context, GuildMember* member) {
    context->freeMemberSlots.Add(member->slot);
    context->members[member->slot] = nullptr;
    --context->memberCount;
    --context->rankCount[member->rank];
    member->~GuildMember();
    MemFree(member);
}

void RosterClear(Context* context) {
    for (GuildMember* member : context->members)
        if (member)
            MemberFree(context, member);
    // Freeing the members has put their slots on the free list, so the list must go together with
    // the array; slots left over would point past the end of the new, empty roster.
    context->members.Destroy();
    context->freeMemberSlots.Destroy();
    // A half-built update belongs to the old roster and must not be applied to a member of the
    // next guild.
    MemFree(context->memberUpdate);
    context->memberUpdate = nullptr;
}

// 295: name, display name, other name, text, (unused), valueA, valueC,
// valueB, rank.
void RecvMemberAdd(const CRecv& r) {
    Context* context = GetContext();
    const uint32_t rank = r.U(8);
    // Checked first because the rank indexes rankCount, here and again when the member is freed.
    if (rank >= GUILD_RANKS) {
        Refuse(295, "member rank out of range", rank);
        return;
    }
    char16_t name[GUILD_PLAYER_NAME_CHARS];
    r.Text(0, name, GUILD_PLAYER_NAME_CHARS);
    // Adding a name that is already present replaces that member, so it is exempt from the cap:
    // with 1024 members a known name is still accepted and a new one is refused. The replacement
    // is announced as an addition only, with no removal message.
    GuildMember* old = MemberFind(name);
    if (!old && context->memberCount >= GUILD_ROSTER_MAX) {
        Refuse(295, "roster full", context->memberCount);
        return;
    }
    if (old)
        MemberFree(context, old);
    // Allocated only after all checks have passed, so a refused message leaves nothing to free.
    auto* member = new (MEM_ALLOC(sizeof(GuildMember), MEM_FLAG_ZERO)) GuildMember();
    StrCopy(member->name, name, GUILD_PLAYER_NAME_CHARS);
    member->SetString(member->name);
    r.Text(1, member->displayName, GUILD_PLAYER_NAME_CHARS);
    // An empty display name falls back to the character name, so the roster has something to show.
    if (!member->displayName[0])
        StrCopy(member->displayName, member->name, GUILD_PLAYER_NAME_CHARS);
    r.Text(2, member->otherName, GUILD_PLAYER_NAME_CHARS);
    r.Text(3, member->text, GUILD_MEMBER_TEXT_CHARS);
    member->valueA = r.U(5);
    // The fields arrive in the order A, C, B, so the indexes do not follow the letters.
    member->valueC = r.U(6);
    member->valueB = r.U(7);
    member->rank = rank;
    member->changedAt = Now();
    member->slot = TakeSlot(&context->members, &context->freeMemberSlots, member);
    context->memberHash.Add(member);
    ++context->memberCount;
    ++context->rankCount[rank];
    // The payload is on the stack and points into the member, so a listener must copy what it
    // wants to keep after the broadcast returns.
    const GuildUiName payload{member->name};
    Broadcast(GUILD_UI_MEMBER_ADDED, &payload);
}

void RecvMemberRemove(const CRecv& r) {
    char16_t name[GUILD_PLAYER_NAME_CHARS];
    r.Text(0, name, GUILD_PLAYER_NAME_CHARS);
    GuildMember* member = MemberFind(name);
    if (!member)
        return;
    // Saved before the member is freed, because the message names the slot. By the time listeners
    // hear of it the slot is already empty.
    const uint32_t slot = member->slot;
    MemberFree(GetContext(), member);
    FrameBroadcastWords(GUILD_UI_MEMBER_REMOVED, {slot});
}

// Returns the one pending update, created zeroed on first use. The parts carry flags of their own
// and gather here until 298 names the member they are for; a part sent twice overwrites the first.
MemberUpdate* Staged() {
    Context* context = GetContext();
    if (!context->memberUpdate)
        context->memberUpdate =
            static_cast<MemberUpdate*>(MEM_ALLOC(sizeof(MemberUpdate), MEM_FLAG_ZERO));
    return context->memberUpdate;
}

void RecvMemberApply(const CRecv& r) {
    Context* context = GetContext();
    char16_t name[GUILD_PLAYER_NAME_CHARS];
    r.Text(0, name, GUILD_PLAYER_NAME_CHARS);
    GuildMember* member = MemberFind(name);
    if (!member)
        return;  // the staged parts wait for the next apply
    MemberUpdate* update = context->memberUpdate;
    if (!update) {
        Refuse(298, "member update with nothing staged", member->slot);
        return;
    }
    // Built before the changes so that changedAt and valueB hold the old values, which a listener
    // can compare with the new ones in the roster.
    const GuildUiMemberUpdate payload{member->name, member->changedAt, member->valueB};
    if (update->flags & UPDATE_NAME)
        StrCopy(member->displayName, update->name, GUILD_PLAYER_NAME_CHARS);
    if (update->flags & UPDATE_TEXT)
        StrCopy(member->text, update->text, GUILD_MEMBER_TEXT_CHARS);
    if (update->flags & UPDATE_VALUES) {
        member->valueA = update->valueA;
        member->valueB = update->valueB;
        member->changedAt = Now();
    }
    // The member moves from one counter to the other. From rank 2 to 4, rankCount[2] falls and
    // rankCount[4] rises, and GuildCliGetMemberCount goes up by one because it counts ranks 3 to
    // 5. The staged rank was range-checked when 301 arrived.
    if (update->flags & UPDATE_RANK) {
        --context->rankCount[member->rank];
        member->rank = update->rank;
        ++context->rankCount[member->rank];
    }
    // Dropped after use, so the next member starts with no flags set and cannot inherit parts of
    // this update.
    MemFree(update);
    context->memberUpdate = nullptr;
    Broadcast(GUILD_UI_MEMBER_UPDATED, &payload);
}

// ---------------------------------------------------------------------------
// The own guild

void RecvJoined(const CRecv& r) {
    Context* context = GetContext();
    const uint32_t guildId = r.U(0);
    const uint32_t rank = r.U(2);
    if (rank >= GUILD_RANKS) {
        Refuse(280, "rank out of range", rank);
        return;
    }
    const Guild* guild = KnownGuild(280, guildId);
    if (!guild)
        return;
    context->guildId = guildId;
    context->guildKey = r.Key(1);
    context->rank = rank;
    CopyPlayerName();
    AllianceOnJoined(guild);
    const GuildUiJoined payload{guild->name, guild->tag, guild->emblem};
    Broadcast(GUILD_UI_JOINED, &payload);
}

// 281 and 305: the own guild ends.
void Leave(bool copyName) {
    Context* context = GetContext();
    context->guildKey = GuildKey{};
    context->guildId = 0;
    context->hallMission = GUILD_NO_MISSION;
    context->announcement[0] = 0;
    context->announcementAuthor[0] = 0;
    context->rank = 0;
    AllianceFreeAll(context, true);
    EventsFreeAll(context);
    RosterClear(context);
    if (copyName)
        CopyPlayerName();
}

void RecvAnnouncement(const CRecv& r) {
    Context* context = GetContext();
    r.Text(0, context->announcement, GUILD_ANNOUNCEMENT_CHARS);
    r.Text(1, context->announcementAuthor, GUILD_PLAYER_NAME_CHARS);
    // An empty text means the announcement was removed: nothing goes to the chat, but the
    // broadcast below still tells the windows to clear it.
    if (context->announcement[0])
        CommCliShowCodedText(
            ANNOUNCEMENT_CHANNEL,
            TextEncodeFormat(ANNOUNCEMENT_TEXT_ID,
                             {TextStr(TEXT_PARAM_STR1, context->announcementAuthor),
                              TextStr(TEXT_PARAM_STR1 + 1, context->announcement)}));
    // An author can arrive with an empty text, so the payload hides the author then, as
    // GuildCliGetAnnouncementAuthor does.
    const GuildUiAnnouncement payload{
        context->announcement, context->announcement[0] ? context->announcementAuthor : s_empty};
    Broadcast(GUILD_UI_ANNOUNCEMENT, &payload);
}

// 286, 290, 293, 304: a value of a known guild, announced for the own one.
void RecvGuildValue(uint32_t msgId, const CRecv& r) {
    Guild* guild = KnownGuild(msgId, r.U(0));
    if (!guild)
        return;
    const uint32_t value = r.U(1);
    switch (msgId) {
        case 286:
            guild->infoC = value;
            if (IsOwn(guild))
                FrameBroadcastWords(GUILD_UI_INFO_C, {value});
            break;
        case 290:
            guild->faction = value;
            guild->factionPoints = r.U(2);
            if (IsOwn(guild))
                FrameBroadcastWords(GUILD_UI_FACTION, {value, guild->factionPoints});
            break;
        case 293:
            guild->infoA = value;
            if (IsOwn(guild))
                FrameBroadcastWords(GUILD_UI_INFO_A, {value});
            break;
        case 304:
            guild->infoB = value;
            if (IsOwn(guild))
                FrameBroadcastWords(GUILD_UI_INFO_B, {value});
            break;
        default:
            break;
    }
}

void RecvOwn(uint32_t msgId, const CRecv& r) {
    Context* context = GetContext();
    switch (msgId) {
        case 280:
            RecvJoined(r);
            break;
        case 281:
            Leave(true);
            Broadcast(GUILD_UI_LEFT, nullptr);
            break;
        case 284:
            // The error query runs on the first 284 only; later ones just repeat the broadcast
            // until GuildCliShutdown clears the mark.
            if (!context->serverQueried)
                GcApiQueryError();
            context->serverQueried = 1;
            Broadcast(GUILD_UI_SERVER_QUERIED, nullptr);
            break;
        case 285:
            if (r.U(0) >= GUILD_RANKS) {
                Refuse(msgId, "rank out of range", r.U(0));
                break;
            }
            context->rank = r.U(0);
            FrameBroadcastWords(GUILD_UI_RANK, {context->rank});
            break;
        // Unlike the value messages above, a level change is broadcast for any known guild, so the
        // payload carries the guild id.
        case 294:
            if (Guild* guild = KnownGuild(msgId, r.U(0))) {
                guild->level = r.U(1);
                FrameBroadcastWords(GUILD_UI_LEVEL, {guild->guildId, guild->level});
            }
            break;
        case 302:
            // Stored whatever the guild's level is; GuildCliGetHallMission hides it below level
            // 40, so it shows up once the level is reached.
            context->hallMission = r.U(0);
            FrameBroadcastWords(GUILD_UI_HALL, {context->hallMission});
            break;
        case 303:
            RecvAnnouncement(r);
            break;
        // Goes further than 281: the top value and the invitations are cleared too, and the
        // player's name is not read again.
        case 305:
            Leave(false);
            context->topValue = 0;
            InvitesFreeAll(context);
            Broadcast(GUILD_UI_LEFT, nullptr);
            break;
        case 306:
            FrameBroadcastWords(GUILD_UI_RESULT, {r.U(0), r.U(1)});
            break;
        case 307: {
            const uint32_t value = r.U(0);
            // The value only rises, except that zero resets it. With 12 stored, 9 leaves 12, 15
            // gives 15 and 0 gives 0.
            context->topValue =
                !value ? 0 : (value > context->topValue ? value : context->topValue);
            break;
        }
        case 308:
            Broadcast(GUILD_UI_NOTICE, nullptr);
            break;
        default:
            break;
    }
}

void RecvRoster(uint32_t msgId, const CRecv& r) {
    switch (msgId) {
        case 295:
            RecvMemberAdd(r);
            break;
        case 296:
            RecvMemberRemove(r);
            break;
        case 297: {
            MemberUpdate* update = Staged();
            r.Text(0, update->name, GUILD_PLAYER_NAME_CHARS);
            update->flags |= UPDATE_NAME;
            break;
        }
        case 298:
            RecvMemberApply(r);
            break;
        case 299: {
            MemberUpdate* update = Staged();
            r.Text(1, update->text, GUILD_MEMBER_TEXT_CHARS);
            update->flags |= UPDATE_TEXT;
            break;
        }
        case 300: {
            MemberUpdate* update = Staged();
            update->valueA = r.U(0);
            update->valueB = r.U(1);
            update->flags |= UPDATE_VALUES;
            break;
        }
        case 301: {
            // Checked before Staged() is called, so a bad rank does not create an empty update
            // that would let a later 298 pass its check for nothing staged.
            if (r.U(0) >= GUILD_RANKS) {
                Refuse(msgId, "member rank out of range", r.U(0));
                break;
            }
            MemberUpdate* update = Staged();
            update->rank = r.U(0);
            update->flags |= UPDATE_RANK;
            break;
        }
        default:
            break;
    }
}

// ---------------------------------------------------------------------------
// Requests

bool RankAllows(uint32_t required, uint32_t cookie) {
    if (GetContext()->rank >= required)
        return true;
    FrameBroadcastWords(GUILD_UI_RESULT, {cookie, GUILD_RESULT_RANK});
    return false;
}

// Serves the records that consist of id, cookie and one text. The text limit comes from the
// record's own array, so each message type keeps its own length.
template <class R>
void SendName(uint32_t msgId, uint32_t required, const char16_t* name, uint32_t cookie) {
    if (!RankAllows(required, cookie))
        return;
    // Zeroed first, so the unused rest of the text field does not carry old stack contents to the
    // server.
    R record{};
    record.id = msgId;
    record.f1 = cookie;
    StrCopy(record.f2, name ? name : s_empty, unsigned(std::size(record.f2)));
    CharMsgSendRecord(&record, sizeof(record));
}

// One message serves three requests told apart by kind: 0 needs rank 5, while 1 and 2 need rank 4.
void Send181(uint32_t kind, uint32_t required, const char16_t* guildName, uint32_t cookie) {
    if (!RankAllows(required, cookie))
        return;
    CharMsgUp181 record{};
    record.id = 181;
    record.f1 = cookie;
    StrCopy(record.f2, guildName ? guildName : s_empty, GUILD_NAME_CHARS);
    record.f3 = kind;
    CharMsgSendRecord(&record, sizeof(record));
}

void Send191(uint32_t kind, const char16_t* guildName, uint32_t cookie) {
    if (!RankAllows(4, cookie))
        return;
    CharMsgUp191 record{};
    record.id = 191;
    record.f1 = cookie;
    // The kind comes before the name here, the reverse of 181.
    record.f2 = kind;
    StrCopy(record.f3, guildName ? guildName : s_empty, GUILD_NAME_CHARS);
    CharMsgSendRecord(&record, sizeof(record));
}

const GuildInfo* GuildOrNull(uint32_t guildId) {
    return FindGuild(guildId);
}

// Reads one numeric field through a member pointer, so the simple getters share the lookup and
// differ only in field and default.
uint32_t GuildValue(uint32_t guildId, uint32_t GuildInfo::*field, uint32_t unknown) {
    const GuildInfo* guild = GuildOrNull(guildId);
    return guild ? guild->*field : unknown;
}

}  // namespace

// ---------------------------------------------------------------------------
// Shared

GuildClient::Context::~Context() {
    // Everything 305 clears, then the pools, arrays and hashes; the
    // interface is not told any more.
    AllianceFreeAll(this, false);
    // These helpers take the context as an argument, so they work on the object being destroyed
    // and do not fetch one from the slot.
    EventsFreeAll(this);
    RosterClear(this);
    InvitesFreeAll(this);
    RankingClear(this);
    GuildsFreeAll(this);
}

// Creates the context on first use and stores it in the slot, so callers never have to test for
// null.
Context* GuildClient::GetContext() {
    auto* context = static_cast<Context*>(PropGet(PROP_SLOT_GUILD));
    if (!context) {
        // The default context has no objects until a module asks.
        context = static_cast<Context*>(ContextCreate());
        PropSet(PROP_SLOT_GUILD, context);
    }
    return context;
}

uint32_t GuildClient::Now() {
    return TimeGetMs();
}

void GuildClient::Refuse(uint32_t msgId, const char* reason, uint32_t value) {
    LogMsg(LOG_ERROR, "Guild message %u refused: %s (%u)", msgId, reason, value);
}

// Id 0 stands for the own guild, which is how the getters get that meaning. The result is null
// when the guild has not been described.
Guild* GuildClient::FindGuild(uint32_t guildId) {
    return GuildAt(guildId ? guildId : GetContext()->guildId);
}

Guild* GuildClient::FindGuildByKey(const GuildKey& key) {
    return GetContext()->guildHash.Find(key);
}

void GuildClient::Broadcast(uint32_t n, const void* payload) {
    FrameBroadcastMsg(FRAME_MSG_GAME + n, reinterpret_cast<uintptr_t>(payload), 0);
}

// Hands out a reference without copying, so it is good only as long as the record; handlers that
// keep a key assign it to their own field.
const GuildKey& GuildClient::CRecv::Key(unsigned field) const {
    uint32_t bytes = 0;
    const void* key = Ptr(field, &bytes);
    ASSERT_TEXT(bytes == GUILD_KEY_BYTES, "the handler reads a key where the definition has one");
    return *static_cast<const GuildKey*>(key);
}

// ---------------------------------------------------------------------------
// Context

void GuildCliInstall() {
    for (uint32_t id = RECV_FIRST; id <= RECV_LAST; ++id)
        CharMsgSetRecvHandler(id, GuildCliRecv);
    MissionCliSetGuildProcs(&s_missionProcs);
    MissionCliJoinReset(MISSION_RESET_GUILD, GuildCliReset);
}

// Takes out the handlers, the mission procs and the reset, but leaves the context and its contents
// alone.
void GuildCliUninstall() {
    for (uint32_t id = RECV_FIRST; id <= RECV_LAST; ++id)
        CharMsgSetRecvHandler(id, nullptr);
    MissionCliSetGuildProcs(nullptr);
    MissionCliJoinReset(MISSION_RESET_GUILD, nullptr);
}

uint32_t GuildCliRecv(const void* record, void* /*param*/) {
    ASSERT_TEXT(record, "record");
    // The id sits at position 0 of the raw record, while CRecv counts the values after it: r.U(0)
    // in a handler is the first value, not the id.
    const uint32_t msgId = CharMsgRecU32(record, 0);
    const CRecv r(record);
    switch (msgId) {
        case 278:
        case 279:
        case 282:
        case 283:
        case 287:
        case 291:
        case 292:
            RecvAlliance(msgId, r);
            break;
        case 288:
            RecvDescribe(r);
            break;
        case 289:
            RecvDescribeFull(r);
            break;
        case 286:
        case 290:
        case 293:
        case 304:
            RecvGuildValue(msgId, r);
            break;
        case 295:
        case 296:
        case 297:
        case 298:
        case 299:
        case 300:
        case 301:
            RecvRoster(msgId, r);
            break;
        // Takes the remaining own-guild ids; RecvOwn ignores an id it has no case for.
        default:
            RecvOwn(msgId, r);
            break;
    }
    // Refused messages return 1 as well; a refusal is logged, not reported to the caller.
    return 1;
}

// Key, hall mission, announcement and roster stay as they are; only the id and the rank stop
// counting.
void GuildCliClearPlayerGuild() {
    Context* context = GetContext();
    context->guildId = 0;
    context->rank = 0;
}

void GuildCliReset() {
    GuildCliClearPlayerGuild();
    Context* context = GetContext();
    // Done along with freeing the guild table, so no alliance entry keeps an id whose record is
    // gone.
    AllianceZeroGuildIds(context);
    GuildsFreeAll(context);
}

void GuildCliShutdown() {
    Context* context = GetContext();
    context->playerName[0] = 0;
    context->serverQueried = 0;
    context->guildId = 0;
    context->topValue = 0;
    context->rank = 0;
    context->guildKey = GuildKey{};
    context->announcement[0] = 0;
    context->announcementAuthor[0] = 0;
    context->hallMission = GUILD_NO_MISSION;
    AllianceFreeAll(context, true);
    EventsFreeAll(context);
    GuildsFreeAll(context);
    InvitesFreeAll(context);
    RosterClear(context);
    // Sent last, when everything above is already empty, so a window that redraws on this message
    // does not read the old guild.
    Broadcast(GUILD_UI_LEFT, nullptr);
}

// ---------------------------------------------------------------------------
// Getters

uint32_t GuildCliGetPlayerGuildId() {
    return GetContext()->guildId;
}
// Points into the context, so it is never null, and its bytes change when the own guild does.
const uint8_t* GuildCliGetHallLocation() {
    return GetContext()->guildKey.b;
}
uint32_t GuildCliGetPlayerRank() {
    return GetContext()->rank;
}
const char16_t* GuildCliGetPlayerName() {
    const Context* context = GetContext();
    return context->playerName[0] ? context->playerName : nullptr;
}
const GuildInfo* GuildCliGetGuild(uint32_t guildId) {
    return GuildOrNull(guildId);
}
const char16_t* GuildCliGetName(uint32_t guildId) {
    const GuildInfo* guild = GuildOrNull(guildId);
    return guild ? guild->name : nullptr;
}
const char16_t* GuildCliGetTag(uint32_t guildId) {
    const GuildInfo* guild = GuildOrNull(guildId);
    return guild ? guild->tag : nullptr;
}
uint32_t GuildCliGetLevel(uint32_t guildId) {
    return GuildValue(guildId, &GuildInfo::level, 0);
}
const uint32_t* GuildCliGetEmblem(uint32_t guildId) {
    const GuildInfo* guild = GuildOrNull(guildId);
    // A guild at level 19 gives null even though its emblem values are stored; at 20 they become
    // visible. The pointer leads into the guild record and ends with it.
    return guild && guild->level >= EMBLEM_LEVEL ? guild->emblem : nullptr;
}
uint32_t GuildCliGetHallMission() {
    const GuildInfo* guild = GuildOrNull(0);
    return guild && guild->level >= HALL_LEVEL ? GetContext()->hallMission : GUILD_NO_MISSION;
}
uint32_t GuildCliGetHallGuildId() {
    const uint32_t guildId = GetContext()->guildId;
    // The level is checked through the hall mission getter, so a guild below 40 counts as having
    // no hall.
    return guildId && GuildCliGetHallMission() != GUILD_NO_MISSION ? guildId : 0;
}
uint32_t GuildCliGetMissionGuild(uint32_t missionId) {
    // Asking for the "none" mission gives 0 and does not match a guild without a hall.
    return missionId != GUILD_NO_MISSION && GuildCliGetHallMission() == missionId
               ? GuildCliGetHallGuildId()
               : 0;
}
void GuildCliGetFaction(uint32_t guildId, uint32_t* faction, uint32_t* points) {
    const GuildInfo* guild = GuildOrNull(guildId);
    *faction = guild ? guild->faction : GUILD_DEFAULT_FACTION;
    *points = guild ? guild->factionPoints : 0;
}
uint32_t GuildCliGetInfoA(uint32_t guildId) {
    return GuildValue(guildId, &GuildInfo::infoA, 0);
}
uint32_t GuildCliGetInfoB(uint32_t guildId) {
    return GuildValue(guildId, &GuildInfo::infoB, 0);
}
uint32_t GuildCliGetInfoC(uint32_t guildId) {
    return GuildValue(guildId, &GuildInfo::infoC, 0);
}
uint32_t GuildCliGetInfoD(uint32_t guildId) {
    return GuildValue(guildId, &GuildInfo::infoD, GUILD_DEFAULT_INFO_D);
}
bool GuildCliIsAllied(uint32_t guildId) {
    const GuildInfo* guild = GuildOrNull(guildId);
    return guild && (guild->flags & GUILD_FLAG_ALLIED);
}
bool GuildCliGetFlag2(uint32_t guildId) {
    const GuildInfo* guild = GuildOrNull(guildId);
    return guild && (guild->flags & GUILD_FLAG_SENT_BIT0);
}
uint32_t GuildCliGetFlaggedGuildId() {
    return GetContext()->flaggedGuildId;
}
const char16_t* GuildCliGetAnnouncement() {
    return GetContext()->announcement;
}
const char16_t* GuildCliGetAnnouncementAuthor() {
    const Context* context = GetContext();
    return context->announcement[0] ? context->announcementAuthor : context->announcement;
}
uint32_t GuildCliGetTopValue() {
    return GetContext()->topValue;
}
uint32_t GuildCliGetServerQueried() {
    return GetContext()->serverQueried;
}
uint32_t GuildCliGetMemberCount() {
    const Context* context = GetContext();
    // Ranks 0 to 2 are left out. With counts 1, 2, 0, 5, 3, 1 for ranks 0 to 5 the result is 9,
    // although the roster holds 12.
    return context->rankCount[3] + context->rankCount[4] + context->rankCount[5];
}
uint32_t GuildCliGetRankCount(uint32_t rank) {
    return rank < GUILD_RANKS ? GetContext()->rankCount[rank] : 0;
}
const char16_t* GuildCliGetMember(uint32_t slot) {
    const Context* context = GetContext();
    return slot < context->members.Count() && context->members[slot] ? context->members[slot]->name
                                                                     : nullptr;
}
const char16_t* GuildCliEnumMembers(uint32_t* cursor) {
    const Context* context = GetContext();
    while (*cursor < context->members.Count()) {
        // The cursor is a slot index and moves past the slot before it is tested, so empty slots
        // are skipped and the returned member's slot is the cursor minus one. Removing that member
        // between calls does not upset the walk.
        const GuildMember* member = context->members[(*cursor)++];
        if (member)
            return member->name;
    }
    return nullptr;
}
const GuildMember* GuildCliFindMember(const char16_t* name) {
    return MemberFind(name ? name : s_empty);
}
// The three texts are pointers into the member, not copies, so the view must not be kept once the
// member is removed or added again. The values are filled by position, so their order has to match
// the struct.
GuildMemberView GuildCliViewMember(const GuildMember* member) {
    ASSERT_TEXT(member, "member");
    return {member->displayName, member->otherName, member->text,
            member->valueA,      member->valueB,    member->valueC,
            member->rank,        member->changedAt, member->slot};
}

// ---------------------------------------------------------------------------
// Requests

void GuildCliRequest179(const char16_t* name, uint32_t cookie) {
    SendName<CharMsgUp179>(179, 5, name, cookie);
}
void GuildCliRequest180(const char16_t* name, uint32_t cookie) {
    SendName<CharMsgUp180>(180, 5, name, cookie);
}
void GuildCliRequest181A(const char16_t* guildName, uint32_t cookie) {
    Send181(1, 4, guildName, cookie);
}
void GuildCliRequest181B(const char16_t* guildName, uint32_t cookie) {
    Send181(0, 5, guildName, cookie);
}
void GuildCliRequest181C(const char16_t* guildName, uint32_t cookie) {
    Send181(2, 4, guildName, cookie);
}
void GuildCliRequest184(const char16_t* name, uint32_t cookie) {
    SendName<CharMsgUp184>(184, 4, name, cookie);
}
void GuildCliRequest185(uint32_t value, uint32_t cookie) {
    if (!RankAllows(5, cookie))
        return;
    CharMsgUp185 record{};
    record.id = 185;
    record.f1 = cookie;
    // Only the low 16 bits are sent: 70000 would go out as 4464.
    record.f2 = value & 0xffff;
    CharMsgSendRecord(&record, sizeof(record));
}
void GuildCliRequest186(const char16_t* name, uint32_t cookie) {
    SendName<CharMsgUp186>(186, 4, name, cookie);
}
// Has neither a rank check nor a cookie, so it is sent at any rank and cannot produce a local
// refusal.
void GuildCliRequest187(uint32_t value) {
    CharMsgUp187 record{};
    record.id = 187;
    record.f1 = value;
    CharMsgSendRecord(&record, sizeof(record));
}
void GuildCliRequest189(const char16_t* name, uint32_t cookie) {
    SendName<CharMsgUp189>(189, 4, name, cookie);
}
// Only sends the text. The stored announcement stays as it is until the server answers with
// message 303.
void GuildCliSetAnnouncement(const char16_t* text, uint32_t cookie) {
    SendName<CharMsgUp190>(190, 4, text, cookie);
}
// The A and B forms differ only in the kind sent, 2 here and 0 below; both need rank 4.
void GuildCliRequest191A(const char16_t* guildName, uint32_t cookie) {
    Send191(2, guildName, cookie);
}
void GuildCliRequest191B(const char16_t* guildName, uint32_t cookie) {
    Send191(0, guildName, cookie);
}
