// Hero commander slots. See Vh/Ui/Game/GmHeroCommander.h.
#include "Vh/Ui/Game/GmHeroCommander.h"

#include "Base/Rtl/Log.h"
#include "Engine/Frame/FrameMsg.h"
#include "Vh/Char/Cli/CharHero.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Party/Cli/PartyClient.h"
#include "Vh/Party/PartyCli.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Game/GmViewDialogs.h"

namespace {

// A party lists few heroes; a walk stops here whatever the server sent.
constexpr uint32_t HC_PARTY_WALK_MAX = 64;

const GmHeroCommanderHost HC_DEFAULT_HOST = {
    MissionCliGetPlayerId,
    [](uint32_t n, uint32_t* agent, uint32_t* owner, uint32_t* heroId) {
        const uint32_t party = PartyCliGetPlayerPartyId();
        // No own party (id 0) answers like the end of the list, so a walk stops at its first
        // entry.
        const PartyHero* hero = party ? PartyCliGetHero(party, n) : nullptr;
        if (!hero)
            return false;
        *agent = hero->agentId;
        *owner = hero->ownerPlayerId;
        *heroId = hero->heroId;
        return true;
    },
    [](uint32_t heroId) {
        const CharHeroData* hero = heroId ? CharCliHeroPoolFind(heroId) : nullptr;
        return hero ? hero->agent : 0u;
    },
    PrefGetWindowVisible,
};
// Only the pointer is kept, so a host that is set must outlive its use here; it is never null,
// since setting null selects the defaults.
const GmHeroCommanderHost* s_hcHost = &HC_DEFAULT_HOST;

GmContext* HcContext() {
    return GmContextExists() ? GmContextGet() : nullptr;
}

// The party's faults, each logged once per game UI context.
enum EHcFault : uint32_t {
    // The order counts: each value is both the index into HC_FAULT_TEXT and the bit number in
    // heroCommanderLogged.
    HC_FAULT_SLOTS_TAKEN,
    HC_FAULT_NOT_LISTED,
    HC_FAULT_NO_AGENT,
    HC_FAULT_TOO_MANY,
};
constexpr const char* HC_FAULT_TEXT[] = {
    "every slot is taken",
    "the own party does not list the hero",
    "a renumbered hero has no agent",
    "the own party lists more heroes than slots",
};

// The bit stands for the fault, not the hero: HC_FAULT_NO_AGENT (2) sets bit 4, and later heroes
// with that fault stay silent until the context's flags are cleared.
void HcLogOnce(EHcFault fault, uint32_t heroId) {
    GmContext* context = HcContext();
    const uint32_t bit = 1u << fault;
    if (!context || (context->heroCommanderLogged & bit))
        return;
    context->heroCommanderLogged |= bit;
    LogMsg(LOG_ERROR, "Hero commanders: %s (hero %u)", HC_FAULT_TEXT[fault], heroId);
}

// The record's index in the sorted array, or where it would go.
bool HcSearch(const GmContext* context, uint32_t heroId, unsigned* at) {
    // Lower bound search: with ids 3, 8, 12, looking for 9 moves lo to 2 and then hi to 2, so the
    // answer is false with *at = 2, the place that keeps the array sorted.
    unsigned lo = 0, hi = context->heroCommanders.Count();
    while (lo < hi) {
        const unsigned mid = (lo + hi) / 2;
        if (context->heroCommanders[mid].heroId < heroId)
            lo = mid + 1;
        else
            hi = mid;
    }
    *at = lo;
    return lo < context->heroCommanders.Count() && context->heroCommanders[lo].heroId == heroId;
}

// The result points into the sorted array, where an insert or a delete shifts records; don't hold
// it across either.
GmHeroCommander* HcFindMutable(uint32_t heroId) {
    GmContext* context = HcContext();
    unsigned at = 0;
    return context && heroId && HcSearch(context, heroId, &at) ? &context->heroCommanders[at]
                                                               : nullptr;
}

GmHeroCommander* HcAddMutable(uint32_t heroId) {
    GmContext* context = HcContext();
    if (!context || !heroId)
        return nullptr;
    unsigned at = 0;
    // A hero that already has a record keeps its slot and roster index untouched.
    if (HcSearch(context, heroId, &at))
        return &context->heroCommanders[at];
    uint32_t slot = 0;
    while (slot < GM_HERO_COMMANDER_SLOTS && context->heroCommanderSlot[slot])
        ++slot;
    // Giving up here comes before any write, so the slot table and the records still agree.
    if (slot == GM_HERO_COMMANDER_SLOTS) {
        HcLogOnce(HC_FAULT_SLOTS_TAKEN, heroId);
        return nullptr;
    }
    // The slot entry and the record are written as a pair; the index from the search still holds
    // because nothing has touched the array since.
    context->heroCommanderSlot[slot] = heroId;
    context->heroCommanders.Insert(at, GmHeroCommander{GM_HERO_COMMANDER_NO_ROSTER, slot, heroId});
    return &context->heroCommanders[at];
}

void HcDrop(GmContext* context, unsigned at) {
    // The slot number is read from the record, so the slot must be freed before the record is
    // deleted.
    context->heroCommanderSlot[context->heroCommanders[at].slotIndex] = 0;
    context->heroCommanders.Delete(at);
}

// The player's heroes of the own party in party order: their roster index
// is their place in the list.
unsigned HcRoster(uint32_t heroes[GM_HERO_COMMANDER_SLOTS], bool* overflow) {
    const uint32_t player = s_hcHost->playerId();
    unsigned count = 0;
    *overflow = false;
    uint32_t agent = 0, owner = 0, heroId = 0;
    for (uint32_t n = 0;
         n < HC_PARTY_WALK_MAX && s_hcHost->ownPartyHero(n, &agent, &owner, &heroId); ++n) {
        // Skipped entries don't count towards the index: if the list holds own hero 5, another
        // player's hero 9 and own hero 2, the result is {5, 2} and hero 2 has roster index 1.
        if (owner != player || !heroId)
            continue;
        // Tested only when a further own hero turns up, so exactly as many heroes as slots is no
        // overflow.
        if (count == GM_HERO_COMMANDER_SLOTS) {
            *overflow = true;
            break;
        }
        heroes[count++] = heroId;
    }
    return count;
}

}  // namespace

void GmHeroCommanderSetHost(const GmHeroCommanderHost* host) {
    s_hcHost = host ? host : &HC_DEFAULT_HOST;
}

uint32_t GmHeroCommanderWindowPref(uint32_t slot) {
    // The modulo keeps any slot number within the commander dialogs, whose ids must be
    // consecutive.
    return GmViewGetDialogRow(GM_DLG_AGENT_COMMANDER_0 + slot % GM_HERO_COMMANDER_SLOTS).placement;
}

const GmHeroCommander* GmHeroCommanderFind(uint32_t heroId) {
    return HcFindMutable(heroId);
}

const GmHeroCommander* GmHeroCommanderGetSlot(uint32_t slot) {
    const GmContext* context = HcContext();
    if (!context || slot >= GM_HERO_COMMANDER_SLOTS || !context->heroCommanderSlot[slot])
        return nullptr;
    return HcFindMutable(context->heroCommanderSlot[slot]);
}

uint32_t GmHeroCommanderGetAgent(uint32_t slot) {
    const GmHeroCommander* commander = GmHeroCommanderGetSlot(slot);
    return commander ? s_hcHost->heroAgent(commander->heroId) : 0;
}

const GmHeroCommander* GmHeroCommanderEnumNext(uint32_t* enumIndex) {
    if (!enumIndex)
        return nullptr;
    while (*enumIndex < GM_HERO_COMMANDER_SLOTS) {
        // The index moves on before the slot is looked at, so free slots are passed over. With
        // slots 0 and 3 taken, the calls leave it at 1, then 4, then at the end with null. Slots
        // don't shift, so removing the returned hero mid-walk skips nobody.
        if (const GmHeroCommander* commander = GmHeroCommanderGetSlot((*enumIndex)++))
            return commander;
    }
    return nullptr;
}

const GmHeroCommander* GmHeroCommanderAdd(uint32_t heroId) {
    return HcAddMutable(heroId);
}

void GmHeroCommanderAddFromParty(uint32_t heroId) {
    uint32_t heroes[GM_HERO_COMMANDER_SLOTS];
    bool overflow = false;
    const unsigned count = HcRoster(heroes, &overflow);
    for (unsigned i = 0; i < count; ++i) {
        if (heroes[i] != heroId)
            continue;
        // Only this hero's index is set; the other records keep theirs until a sync or a removal.
        if (GmHeroCommander* commander = HcAddMutable(heroId))
            commander->rosterIndex = i;
        return;
    }
    HcLogOnce(HC_FAULT_NOT_LISTED, heroId);
}

void GmHeroCommanderRemove(uint32_t heroId) {
    GmContext* context = HcContext();
    unsigned at = 0;
    if (!context || !heroId || !HcSearch(context, heroId, &at))
        return;
    // Copied first, because the record is gone after the drop.
    const uint32_t removedRoster = context->heroCommanders[at].rosterIndex;
    HcDrop(context, at);
    if (removedRoster == GM_HERO_COMMANDER_NO_ROSTER)
        return;
    for (GmHeroCommander& commander : context->heroCommanders) {
        // The explicit test is needed: GM_HERO_COMMANDER_NO_ROSTER is the largest uint32_t, so it
        // would pass as behind the removed hero and be decremented. Removing index 1 of 0, 1, 2, 3
        // turns 2 into 1 and 3 into 2.
        if (commander.rosterIndex == GM_HERO_COMMANDER_NO_ROSTER ||
            commander.rosterIndex <= removedRoster)
            continue;
        --commander.rosterIndex;
        // The index is already lowered when the broadcast goes out, so a receiver that looks the
        // hero up reads the new one; without an agent the change stands but isn't announced.
        if (const uint32_t agent = s_hcHost->heroAgent(commander.heroId))
            FrameBroadcastWords(GM_HERO_COMMANDER_UI_ROSTER, {agent});
        else
            HcLogOnce(HC_FAULT_NO_AGENT, commander.heroId);
    }
}

void GmHeroCommanderSync() {
    GmContext* context = HcContext();
    if (!context)
        return;
    uint32_t heroes[GM_HERO_COMMANDER_SLOTS];
    bool overflow = false;
    const unsigned count = HcRoster(heroes, &overflow);
    if (overflow)
        HcLogOnce(HC_FAULT_TOO_MANY, 0);
    // Runs backwards because a drop shifts the records behind it. Drops come before the adds below
    // so that a newcomer can take a slot freed in the same sync, even if all were taken.
    for (unsigned at = context->heroCommanders.Count(); at-- > 0;) {
        const uint32_t heroId = context->heroCommanders[at].heroId;
        bool listed = false;
        for (unsigned i = 0; i < count && !listed; ++i)
            listed = heroes[i] == heroId;
        if (!listed)
            HcDrop(context, at);
    }
    for (unsigned i = 0; i < count; ++i) {
        GmHeroCommander* commander = HcAddMutable(heroes[i]);
        if (!commander)
            continue;
        // Indices are overwritten without a GM_HERO_COMMANDER_UI_ROSTER broadcast, unlike in a
        // removal.
        commander->rosterIndex = i;
        // The preference belongs to the slot, so a new hero takes over the window state its slot
        // had before.
        if (!s_hcHost->windowVisible(GmHeroCommanderWindowPref(commander->slotIndex)))
            continue;
        if (const uint32_t agent = s_hcHost->heroAgent(heroes[i]))
            FrameBroadcastWords(GM_HERO_COMMANDER_UI_SHOW, {agent});
    }
}
