// The guild client's context and what its two source files share.
#pragma once

#include "Vh/Guild/Cli/GuildCli.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/List.h"
#include "Vh/Char/CharMsg.h"

#include <cstdint>
#include <cstring>

namespace GuildClient {

// Guild records and alliance entries are hashed by key: the byte hash of
// its 16 bytes, compared bytewise.
inline uint32_t KeyHash(const GuildKey& key) {
    return ByteHash(key.b, GUILD_KEY_BYTES);
}
inline bool KeyEqual(const GuildKey& a, const GuildKey& b) {
    return !memcmp(a.b, b.b, GUILD_KEY_BYTES);
}

struct Guild : GuildInfo {
    THashLink<Guild> hashLink;
    static uint32_t GetHash(const GuildKey& k) {
        return KeyHash(k);
    }
    bool KeyEquals(const GuildKey& k) const {
        return KeyEqual(key, k);
    }
};

struct AllianceEntry : GuildAllianceEntry {
    TLink<AllianceEntry> link;
    THashLink<AllianceEntry> hashLink;
    static uint32_t GetHash(const GuildKey& k) {
        return KeyHash(k);
    }
    bool KeyEquals(const GuildKey& k) const {
        return KeyEqual(key, k);
    }
};

}  // namespace GuildClient

struct GuildMember : THashKey<char16_t> {
    char16_t name[GUILD_PLAYER_NAME_CHARS];  // the hash key
    char16_t displayName[GUILD_PLAYER_NAME_CHARS];
    char16_t otherName[GUILD_PLAYER_NAME_CHARS];
    char16_t text[GUILD_MEMBER_TEXT_CHARS];
    uint32_t valueA;
    uint32_t changedAt;
    uint32_t valueC;
    uint32_t rank;
    uint32_t valueB;
    uint32_t slot;
    THashLink<GuildMember> hashLink;
};

namespace GuildClient {

// A member update staged by 297, 299, 300 and 301, applied by 298.
constexpr uint32_t UPDATE_NAME = 0x1;
constexpr uint32_t UPDATE_TEXT = 0x2;
constexpr uint32_t UPDATE_VALUES = 0x4;
constexpr uint32_t UPDATE_RANK = 0x8;
struct MemberUpdate {
    uint32_t flags;
    char16_t name[GUILD_PLAYER_NAME_CHARS];
    char16_t text[GUILD_MEMBER_TEXT_CHARS];
    uint32_t valueA;
    uint32_t rank;
    uint32_t valueB;
};

struct Context {
    char16_t playerName[GUILD_PLAYER_NAME_CHARS];
    uint32_t serverQueried;
    uint32_t guildId;
    GuildKey guildKey;
    uint32_t hallMission = GUILD_NO_MISSION;
    char16_t announcement[GUILD_ANNOUNCEMENT_CHARS];
    char16_t announcementAuthor[GUILD_PLAYER_NAME_CHARS];
    uint32_t rank;
    uint32_t topValue;

    // Guilds by id and by key; the records come from the pool.
    TArray<Guild*> guilds{64};
    THashDeclare<Guild, &Guild::hashLink> guildHash;
    CBlockAlloc guildPool;
    uint32_t flaggedGuildId;

    // The roster by slot and by name.
    TArray<GuildMember*> members{64};
    TArray<uint32_t> freeMemberSlots;
    THashDeclare<GuildMember, &GuildMember::hashLink> memberHash;
    uint32_t memberCount;
    uint32_t rankCount[GUILD_RANKS];
    MemberUpdate* memberUpdate;

    // Alliance.
    TListDeclare<AllianceEntry, &AllianceEntry::link> allianceList;
    THashDeclare<AllianceEntry, &AllianceEntry::hashLink> allianceHash;
    unsigned allianceCount;
    AllianceEntry* ownEntry;

    // Invitations by slot.
    TArray<GuildInvite*> invites{64};
    TArray<uint32_t> freeInviteSlots;
    uint32_t inviteCount[GUILD_INVITE_KINDS];

    // Events in arrival order.
    TArray<GuildEvent*> events{64};

    // Ranking list, sorted by key once complete.
    TArray<GuildRankingEntry> ranking{2};
    uint32_t rankingCount[GUILD_RANKING_KINDS];
    uint32_t rankingByte;
    uint32_t rankingValue;
    uint32_t rankingComplete = 1;

    ~Context();
};

Context* GetContext();

// Puts item into the last freed slot, else a new one at the end; its slot.
template <class T>
uint32_t TakeSlot(TArray<T*>* slots, TArray<uint32_t>* freed, T* item) {
    uint32_t slot;
    if (freed->Count()) {
        slot = freed->Top();
        freed->Pop();
    } else {
        slot = slots->Add(nullptr);
    }
    (*slots)[slot] = item;
    return slot;
}
uint32_t Now();
// A refused server message: one Error line.
void Refuse(uint32_t msgId, const char* reason, uint32_t value);
// The guild of an id (0: the own guild), null when unknown.
Guild* FindGuild(uint32_t guildId);
Guild* FindGuildByKey(const GuildKey& key);

// The fields of a received record, with the guild keys.
class CRecv : public CCharMsgRecv {
public:
    using CCharMsgRecv::CCharMsgRecv;
    const GuildKey& Key(unsigned field) const;
};

void Broadcast(uint32_t n, const void* payload);

// The alliance, invitation, event and ranking handlers (GuildAlliance.cpp).
void RecvAlliance(uint32_t msgId, const CRecv& r);
// After 280: the own alliance entry rebuilt, kind-2 invitations dropped.
void AllianceOnJoined(const Guild* guild);
// After 288/289: an alliance entry with the guild's key takes its id.
void AllianceOnDescribed(Guild* guild);
// Frees the alliance entries and ownEntry (announcing
// GUILD_UI_ALLIANCE_CLEARED when told to).
void AllianceFreeAll(Context* context, bool announce);
void AllianceZeroGuildIds(Context* context);
void InvitesFreeAll(Context* context);
void EventsFreeAll(Context* context);
void RankingClear(Context* context);

}  // namespace GuildClient
