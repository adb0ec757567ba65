// libFuzzer target: the guild client's message handlers (receives 278-308)
// with records as the message layer hands them over, on a clock the input
// moves. After every message: the per-rank counters equal the roster's
// ranks, every member sits in its slot and under its name, the invitation
// and ranking counters equal their lists, every guild record sits at its id
// and is found by its key, the alliance's count equals its list, and no
// list is beyond its cap.
//
// Input: steps of [message u8][clock step u8][fields...], the fields as
// GameRecordFuzz.h reads them.
#include "fuzz/GameRecordFuzz.h"

#include "Vh/Char/CharMsg.h"
#include "Vh/Guild/Cli/GuildCli.h"
#include "Vh/Guild/Cli/GuildCliInt.h"
#include "tests/TestUtil/TestClock.h"

#include <vector>

namespace {

using namespace GuildClient;

// The program's clock for the whole run (never taken out again).
CTestClock* s_clock;

void CheckInvariants() {
    const Context* context = GetContext();
    uint32_t ranks[GUILD_RANKS] = {};
    uint32_t members = 0;
    for (unsigned slot = 0; slot < context->members.Count(); ++slot) {
        const GuildMember* member = context->members[slot];
        if (!member)
            continue;
        ++members;
        FUZZ_CHECK(member->slot == slot);
        FUZZ_CHECK(member->rank < GUILD_RANKS);
        ++ranks[member->rank];
        FUZZ_CHECK(GuildCliFindMember(member->name) == member);
    }
    FUZZ_CHECK(members == context->memberCount);
    FUZZ_CHECK(members + context->freeMemberSlots.Count() == context->members.Count());
    FUZZ_CHECK(members <= GUILD_ROSTER_MAX);
    for (uint32_t rank = 0; rank < GUILD_RANKS; ++rank)
        FUZZ_CHECK(ranks[rank] == context->rankCount[rank]);

    uint32_t kinds[GUILD_INVITE_KINDS] = {};
    uint32_t invites = 0;
    for (unsigned slot = 0; slot < context->invites.Count(); ++slot) {
        if (const GuildInvite* invite = context->invites[slot]) {
            FUZZ_CHECK(invite->slot == slot && invite->kind < GUILD_INVITE_KINDS);
            ++kinds[invite->kind];
            ++invites;
        }
    }
    FUZZ_CHECK(invites + context->freeInviteSlots.Count() == context->invites.Count());
    FUZZ_CHECK(invites <= GUILD_INVITES_MAX);
    for (uint32_t kind = 0; kind < GUILD_INVITE_KINDS; ++kind)
        FUZZ_CHECK(kinds[kind] == context->inviteCount[kind]);

    uint32_t rankingKinds[GUILD_RANKING_KINDS] = {};
    for (const GuildRankingEntry& entry : context->ranking) {
        FUZZ_CHECK(entry.kind < GUILD_RANKING_KINDS);
        ++rankingKinds[entry.kind];
    }
    for (uint32_t kind = 0; kind < GUILD_RANKING_KINDS; ++kind)
        FUZZ_CHECK(rankingKinds[kind] == context->rankingCount[kind]);
    FUZZ_CHECK(context->ranking.Count() <= GUILD_RANKING_MAX);
    FUZZ_CHECK(context->events.Count() <= GUILD_EVENTS_MAX);

    unsigned guilds = 0;
    for (unsigned id = 0; id < context->guilds.Count(); ++id) {
        if (const Guild* guild = context->guilds[id]) {
            ++guilds;
            FUZZ_CHECK(guild->guildId == id);
            const Guild* byKey = FindGuildByKey(guild->key);
            FUZZ_CHECK(byKey && KeyEqual(byKey->key, guild->key));
        }
    }
    unsigned hashed = 0;
    for (const Guild* guild : context->guildHash) {
        (void)guild;
        ++hashed;
    }
    FUZZ_CHECK(hashed == guilds);

    unsigned alliance = 0;
    for (const AllianceEntry* entry : context->allianceList) {
        (void)entry;
        ++alliance;
    }
    FUZZ_CHECK(alliance == context->allianceCount && alliance <= GUILD_ALLIANCE_MAX);
    FUZZ_CHECK(context->rank < GUILD_RANKS);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    s_clock = new CTestClock;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzUtil::CInput in(data, size);
    std::vector<uint8_t> record(MSG_MAX_BUFFER_SIZE);
    s_clock->SetMs(0xffff0000);
    for (int steps = 0; in.Left() && steps < 1024; ++steps) {
        const uint32_t id = 278 + in.U8() % 31;
        s_clock->Advance(in.U8());
        const MsgRecvDef* def = CharMsgFindRecvDef(id);
        FUZZ_CHECK(def);
        GameRecordFuzz::Make(in, *def, record);
        FUZZ_CHECK(GuildCliRecv(record.data(), nullptr) == 1);
        CheckInvariants();
    }
    GuildCliShutdown();
    FuzzUtil::DrainLog();
    return 0;
}
