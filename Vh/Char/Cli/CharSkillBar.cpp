// The skill bars: per followed agent eight hot keys with their adrenaline,
// recharge, flag bits, active hot key and the skill copies with requests in
// flight; the player's bar edits and uses, and the server's updates. See
// Vh/Char/Cli/CharSkill.h.
//
// Invariants:
// - m_states is sorted by agent; a state comes only from a server bar with
//   its reset flag and goes with Remove (or the context's reset).
// - A state's pending array is sorted by key and holds no zero refCount.
// - rechargeEndMs is 0 (ready), CHAR_SKILL_RECHARGE_NEVER (disabled) or a
//   time; a time never equals either of the two.
// - Every skill on a bar is below SKILLS (the receive handlers refuse
//   others; the program's own edits assert).
#include "Vh/Char/Cli/CharCliInt.h"
#include "Vh/Char/Cli/CharSkillInt.h"
#include "Vh/Char/Cli/CharSorted.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Time.h"
#include "Engine/Model/MdlPreload.h"
#include "Vh/AgentView/AgentView.h"
#include "Vh/Char/CharMsgSend.h"
#include "Vh/Char/Gen/CharMsgRecords.h"
#include "Vh/Const/ConstEffect.h"
#include "Vh/Const/ConstSkill.h"
#include "Vh/Mission/MissionCli.h"

#include <limits>

using namespace CharClient;

namespace {

// Stands for both the remaining and the total time when DisableRecharge announces a disabled hot
// key.
constexpr float INFINITE_SECONDS = std::numeric_limits<float>::infinity();

// Packs a skill copy into one sortable number: skill 5, copy 2 gives 5 * 65536 + 2 = 327682. The
// copy must stay below 65536, or it would run into the next skill's keys, and so must the skill
// for the product to fit 32 bits.
uint32_t PendingKey(uint32_t skill, uint32_t copy) {
    return skill * CHAR_SKILL_COPY_LIMIT + copy;
}

bool SkillBarOnGameMap() {
    return MissionCliGetMap() == MISSION_MAP_GAME;
}

// Bar edits are the player's in an outpost, or a synthetic client's.
bool BarEditAllowed() {
    return MissionCliGetMap() == MISSION_MAP_OUTPOST ||
           (CharCliGetClientFlags() & CHAR_CLIENT_FLAG_SYNTH);
}

// Callers go on to use the number as an array index and as a shift count, so the check has to come
// first.
void CheckHotKey(uint32_t hotKey) {
    ASSERT_TEXT(hotKey < CHAR_SKILL_HOTKEYS, "hotKey < arrsize(hotKeyState->hotKey)");
}

// A recharge end `ms` from now, stepped past the two reserved values.
uint32_t RechargeEnd(uint32_t ms) {
    // The sum may wrap. From 0xfffffff0, 15 ms gives 0xffffffff, which steps to 0 and then to 1.
    // The end therefore moves by at most 2 ms, and a running recharge cannot be mistaken for a
    // ready or a disabled hot key.
    uint32_t end = TimeGetMs() + ms;
    while (end == 0 || end == CHAR_SKILL_RECHARGE_NEVER)
        ++end;
    return end;
}

// The low 16 bits are the amount needed. AddAdrenaline takes 0 to mean that the skill gathers
// none.
uint32_t AdrenalineRequired(uint32_t skill) {
    return ConstSkillGetData(skill)->adrenaline & 0xffff;
}

void PreloadOnGameMap(uint32_t skill) {
    if (skill && SkillBarOnGameMap())
        CharCliSkillPreloadEffects(skill);
}

// The message carries just the agent, so a receiver has to query the bar for the new contents.
// Change the state before calling this; the same holds for BroadcastAdrenaline.
void BroadcastBar(uint32_t agent) {
    BroadcastPayload(CHAR_UI_SKILL_BAR, CharUiAgent{agent});
}

void BroadcastAdrenaline(uint32_t agent) {
    BroadcastPayload(CHAR_UI_ADRENALINE, CharUiAgent{agent});
}

CHotKeyTable& HotKeys() {
    return CharCliGetContext()->hotKeys;
}

}  // namespace

namespace CharClient {

// The pointer leads into m_states. Adding or removing a bar can move the elements, so do not keep
// it across such a call.
HotKeyState* CHotKeyTable::Find(uint32_t agent) {
    return SortedFind(m_states, agent, ByAgent);
}

// The index is checked before the lookup, so a wrong one is caught even for an agent without a
// bar.
HotKeyState* CHotKeyTable::FindForQuery(uint32_t agent, uint32_t hotKey) {
    CheckHotKey(hotKey);
    return Find(agent);
}

// Finds the first hot key with exactly this skill and copy. Skill 0, copy 0 matches an empty hot
// key, which is why the adrenaline setters assert a skill first. stateOut is written just on a
// hit, so callers start it at null.
HotKey* CHotKeyTable::FindCopy(uint32_t agent, uint32_t skill, uint32_t copy,
                               HotKeyState** stateOut) {
    HotKeyState* state = Find(agent);
    if (!state)
        return nullptr;
    for (HotKey& key : state->hotKey)
        if (key.skill == skill && key.copy == copy) {
            if (stateOut)
                *stateOut = state;
            return &key;
        }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Queries

void CHotKeyTable::GetSkill(uint32_t agent, uint32_t hotKey, uint32_t* skill, uint32_t* copy) {
    *skill = *copy = 0;
    if (const HotKeyState* state = FindForQuery(agent, hotKey)) {
        *skill = state->hotKey[hotKey].skill;
        *copy = state->hotKey[hotKey].copy;
    }
}

// Reads the shown amount, which can lag behind the gathered one until CommitAdrenaline has run.
uint32_t CHotKeyTable::GetAdrenaline(uint32_t agent, uint32_t hotKey) {
    const HotKeyState* state = FindForQuery(agent, hotKey);
    return state ? state->hotKey[hotKey].adrenalineShown : 0;
}

uint32_t CHotKeyTable::GetRechargeRemaining(uint32_t agent, uint32_t hotKey) {
    const HotKeyState* state = FindForQuery(agent, hotKey);
    if (!state)
        return 0;
    const uint32_t end = state->hotKey[hotKey].rechargeEndMs;
    if (end == 0)
        return 0;
    if (end == CHAR_SKILL_RECHARGE_NEVER)
        return CHAR_SKILL_RECHARGE_ENDLESS;
    // The signed difference survives a wrap of the clock: an end of 0x64 seen from 0xffffff9c
    // leaves 200 ms. It also means that an end more than about 24.8 days ahead would look past.
    const int32_t left = int32_t(end - TimeGetMs());
    // Past its end the hot key still recharges until the server says so.
    return left > 0 ? uint32_t(left) : 1;
}

bool CHotKeyTable::GetHotKeyFlag(uint32_t agent, uint32_t bit) {
    const HotKeyState* state = FindForQuery(agent, bit);
    return state && ((state->hotKeyFlags >> bit) & 1);
}

// Without an active hot key the field holds 8, which no checked index can equal.
bool CHotKeyTable::IsActive(uint32_t agent, uint32_t hotKey) {
    const HotKeyState* state = FindForQuery(agent, hotKey);
    return state && state->activeHotKey == hotKey;
}

// Requests are recorded by skill copy and not by hot key, so the answer follows the copy when it
// moves on the bar.
bool CHotKeyTable::IsPending(uint32_t agent, uint32_t hotKey) {
    HotKeyState* state = FindForQuery(agent, hotKey);
    if (!state)
        return false;
    const HotKey& key = state->hotKey[hotKey];
    return SortedFind(state->pending, PendingKey(key.skill, key.copy),
                      [](const PendingCopy& p) { return p.key; }) != nullptr;
}

// ---------------------------------------------------------------------------
// Player requests

void CHotKeyTable::UseSkill(uint32_t agent, uint32_t hotKey, uint32_t target) {
    // GetSkill gives skill 0 both for an empty hot key and for an agent without a bar, so one test
    // covers both. This just sends the request: the local state is not changed, and recharge and
    // adrenaline are not consulted.
    uint32_t skill, copy;
    GetSkill(agent, hotKey, &skill, &copy);
    if (skill && SkillBarOnGameMap())
        CharMsgSend28(agent, skill, copy, target);
}

void CHotKeyTable::UseSkillAgain(uint32_t agent, uint32_t hotKey) {
    uint32_t skill, copy;
    GetSkill(agent, hotKey, &skill, &copy);
    if (skill && SkillBarOnGameMap())
        CharMsgSend29(agent, skill, copy);
}

// Sends the edit and applies it locally without waiting for an answer. The new skill starts
// without adrenaline or recharge.
void CHotKeyTable::SetHotKeySkill(uint32_t agent, uint32_t hotKey, uint32_t skill, uint32_t copy) {
    CheckHotKey(hotKey);
    ASSERT_TEXT(skill < SKILLS, "skill < SKILLS");
    HotKeyState* state = Find(agent);
    if (!state || !BarEditAllowed())
        return;
    CharMsgSend92(agent, hotKey, skill, copy);
    state->hotKey[hotKey] = HotKey{0, 0, 0, skill, copy};
    // The flag bit belonged to the skill that was replaced. The other hot keys keep theirs.
    state->hotKeyFlags &= ~(1u << hotKey);
    BroadcastBar(agent);
}

void CHotKeyTable::SetSkillBar(uint32_t agent, unsigned count, const uint32_t* skills) {
    HotKeyState* state = Find(agent);
    if (!state || !BarEditAllowed())
        return;
    if (count > CHAR_SKILL_HOTKEYS)
        count = CHAR_SKILL_HOTKEYS;
    // All skills are checked before the message leaves and before the first hot key is changed.
    for (unsigned i = 0; i < count; ++i)
        ASSERT_TEXT(skills[i] < SKILLS, "skill < SKILLS");
    CharMsgSend93(agent, skills, count);
    // Runs over all eight places, so those beyond count become empty instead of keeping their old
    // skill.
    for (unsigned i = 0; i < CHAR_SKILL_HOTKEYS; ++i) {
        HotKey& key = state->hotKey[i];
        key = HotKey{};
        if (i >= count)
            continue;
        key.skill = skills[i];
        // Counts the earlier places with the same skill: skills 7, 9, 7, 7 get the copies 0, 0, 1,
        // 2.
        for (unsigned k = 0; k < i; ++k)
            key.copy += skills[k] == skills[i];
    }
    state->hotKeyFlags = 0;
    BroadcastBar(agent);
}

void CHotKeyTable::SwapHotKeys(uint32_t agent, uint32_t hotKey1, uint32_t hotKey2) {
    ASSERT_TEXT(hotKey1 < CHAR_SKILL_HOTKEYS, "hotKey1 < arrsize(hotKeyState->hotKey)");
    ASSERT_TEXT(hotKey2 < CHAR_SKILL_HOTKEYS, "hotKey2 < arrsize(hotKeyState->hotKey)");
    HotKeyState* state = Find(agent);
    if (!state)
        return;
    HotKey& a = state->hotKey[hotKey1];
    HotKey& b = state->hotKey[hotKey2];
    // Two filled hot keys are sent as an exchange of two copies. With one filled, its copy is sent
    // with the other hot key as its destination; with both empty nothing is sent.
    if (a.skill && b.skill)
        CharMsgSend94(agent, a.skill, a.copy, b.skill, b.copy);
    else if (a.skill)
        CharMsgSend95(agent, a.skill, a.copy, hotKey2);
    else if (b.skill)
        CharMsgSend95(agent, b.skill, b.copy, hotKey1);
    std::swap(a, b);
    // The flag bits travel with the skills. For hot keys 0 and 2 with flags 0b0001, both bits are
    // cleared and then set crosswise, which gives 0b0100.
    const uint32_t flags = state->hotKeyFlags;
    const uint32_t bit1 = (flags >> hotKey1) & 1, bit2 = (flags >> hotKey2) & 1;
    state->hotKeyFlags =
        (flags & ~((1u << hotKey1) | (1u << hotKey2))) | (bit2 << hotKey1) | (bit1 << hotKey2);
    BroadcastBar(agent);
}

// ---------------------------------------------------------------------------
// Server updates

void CHotKeyTable::ServerSetSkillBar(uint32_t agent, unsigned count, const uint32_t* skills,
                                     const uint32_t* copies, bool reset) {
    // With the reset flag the bar is created if missing and filled afresh. Without it, an agent
    // that has no bar is ignored, and an existing bar keeps the live state of the copies that
    // remain.
    HotKeyState* state = Find(agent);
    HotKey old[CHAR_SKILL_HOTKEYS] = {};
    const bool keepOld = state && !reset;
    if (!state) {
        if (!reset)
            return;
        state =
            &SortedInsertAt(m_states, SortedLowerBound(m_states, agent, ByAgent), HotKeyState{});
        // The element was inserted at the place for this agent but with a default value. The agent
        // must be filled in before the next lookup, or the order of m_states would not hold.
        state->agent = agent;
    } else if (keepOld) {
        // The old hot keys have to be saved before the memset below wipes them.
        memcpy(old, state->hotKey, sizeof(old));
    }
    // The active hot key and the flags are not carried over, even for copies that stay. They
    // remain clear until SetActive or one of the flag setters runs again.
    state->activeHotKey = CHAR_SKILL_NO_HOTKEY;
    state->hotKeyFlags = 0;
    memset(state->hotKey, 0, sizeof(state->hotKey));
    if (count > CHAR_SKILL_HOTKEYS)
        count = CHAR_SKILL_HOTKEYS;
    for (unsigned i = 0; i < count; ++i) {
        HotKey& key = state->hotKey[i];
        key.skill = skills[i];
        key.copy = copies[i];
        // A copy that stays on the bar keeps its adrenaline and recharge,
        // wherever it moved.
        if (keepOld)
            for (const HotKey& was : old)
                if (was.skill == key.skill && was.copy == key.copy) {
                    // Skill and copy are equal, so taking the whole record changes nothing but the
                    // live values.
                    key = was;
                    break;
                }
        PreloadOnGameMap(key.skill);
    }
    BroadcastBar(agent);
}

// The server's counterpart of SetHotKeySkill: it sends nothing and works on every map. The hot key
// starts without adrenaline or recharge, even if the same copy was there before.
void CHotKeyTable::ServerSetHotKey(uint32_t agent, uint32_t hotKey, uint32_t skill, uint32_t copy) {
    CheckHotKey(hotKey);
    HotKeyState* state = Find(agent);
    if (!state)
        return;
    state->hotKey[hotKey] = HotKey{0, 0, 0, skill, copy};
    PreloadOnGameMap(skill);
    BroadcastBar(agent);
}

// Adrenaline commits already queued for this agent may remain; CommitAdrenaline passes over them
// when it finds no bar.
void CHotKeyTable::Remove(uint32_t agent) {
    if (HotKeyState* state = Find(agent))
        m_states.Delete(unsigned(state - m_states.Ptr()));
}

// Raises the gathered amount at once but leaves the shown amount to a later commit, which waits
// until the agent view is idle.
void CHotKeyTable::AddAdrenaline(uint32_t agent, uint32_t amount) {
    HotKeyState* state = Find(agent);
    if (!state)
        return;
    bool changed = false;
    for (HotKey& key : state->hotKey) {
        // A hot key that is recharging or disabled has a non-zero end and gathers nothing, nor
        // does an empty one.
        if (key.rechargeEndMs || !key.skill)
            continue;
        const uint32_t required = AdrenalineRequired(key.skill);
        if (!required)
            continue;
        // Capped at what the skill needs: with 90 of 100 gathered, 25 more gives 100. The 64-bit
        // sum keeps a large amount from wrapping to a small value.
        const uint64_t sum = uint64_t(key.adrenaline) + amount;
        const uint32_t value = sum < required ? uint32_t(sum) : required;
        changed |= value != key.adrenaline;
        key.adrenaline = value;
    }
    // When every skill is already full there is neither a message nor a commit.
    if (!changed)
        return;
    BroadcastPayload(CHAR_UI_ADRENALINE_GAINED,
                     CharUiAdrenalineGained{agent, float(CHAR_SKILL_STRIKE_ADRENALINE)});
    // Each queue entry is paired with one idle call, and each call takes one entry. Add them
    // together, or commits would be left over or missing.
    m_adrenalineCommits.Add(agent);
    AvCallWhenIdle(&CHotKeyTable::CommitAdrenaline, nullptr);
}

void CHotKeyTable::CommitAdrenaline(void*) {
    CHotKeyTable& table = HotKeys();
    // A reset of the world empties the queue while the view may still hold
    // its call: such a late commit has nothing left to show.
    if (!table.m_adrenalineCommits.Count())
        return;
    // Oldest entry first. The bar may have been removed since it was queued.
    const uint32_t agent = table.m_adrenalineCommits[0];
    table.m_adrenalineCommits.Delete(0);
    HotKeyState* state = table.Find(agent);
    if (!state)
        return;
    // Copies whatever is gathered by now, including gains that came after this entry was queued. A
    // later entry for the same agent may therefore change nothing.
    for (HotKey& key : state->hotKey)
        key.adrenalineShown = key.adrenaline;
    BroadcastAdrenaline(agent);
}

// Sets both amounts at once, without a commit. One still queued would copy the current amount and
// cannot bring back the old one.
void CHotKeyTable::ClearAdrenaline(uint32_t agent) {
    HotKeyState* state = Find(agent);
    if (!state)
        return;
    for (HotKey& key : state->hotKey)
        key.adrenaline = key.adrenalineShown = 0;
    BroadcastAdrenaline(agent);
}

// Stores the server's value as it is, without the cap of AddAdrenaline, and shows it immediately.
void CHotKeyTable::SetAdrenaline(uint32_t agent, uint32_t skill, uint32_t copy, uint32_t value) {
    ASSERT_TEXT(skill, "skill");
    HotKey* key = FindCopy(agent, skill, copy);
    if (!key)
        return;
    key->adrenaline = key->adrenalineShown = value;
    BroadcastAdrenaline(agent);
}

// The used copy drops to 0 and every other filled hot key loses one strike: 60 becomes 35 and 20
// becomes 0.
void CHotKeyTable::SpendAdrenaline(uint32_t agent, uint32_t skill, uint32_t copy) {
    ASSERT_TEXT(skill, "skill");
    HotKeyState* state = nullptr;
    const HotKey* spent = FindCopy(agent, skill, copy, &state);
    if (!spent)
        return;
    for (HotKey& key : state->hotKey) {
        if (!key.skill)
            continue;
        if (&key == spent) {
            key.adrenaline = key.adrenalineShown = 0;
            continue;
        }
        // Both amounts are lowered separately because the shown one may lag: 50 gathered and 25
        // shown become 25 and 0. The comparison keeps the unsigned subtraction from wrapping.
        for (uint32_t* value : {&key.adrenaline, &key.adrenalineShown})
            *value =
                *value > CHAR_SKILL_STRIKE_ADRENALINE ? *value - CHAR_SKILL_STRIKE_ADRENALINE : 0;
    }
    BroadcastAdrenaline(agent);
}

// Announces the value even when the bit already had it, unlike SetHotKeyFlags, which reports
// differences.
void CHotKeyTable::SetHotKeyFlag(uint32_t agent, uint32_t hotKey, bool value) {
    CheckHotKey(hotKey);
    HotKeyState* state = Find(agent);
    if (!state)
        return;
    state->hotKeyFlags = (state->hotKeyFlags & ~(1u << hotKey)) | (uint32_t(value) << hotKey);
    BroadcastPayload(CHAR_UI_HOTKEY_FLAG, CharUiHotKeyFlag{agent, hotKey, uint32_t(value)});
}

void CHotKeyTable::SetHotKeyFlags(uint32_t agent, uint32_t mask) {
    HotKeyState* state = Find(agent);
    if (!state)
        return;
    // The exclusive or picks out the bits that differ. Going from 0b0011 to 0b0110 changes bits 0
    // and 2, so two messages go out: hot key 0 off and hot key 2 on.
    const uint32_t changed = state->hotKeyFlags ^ mask;
    state->hotKeyFlags = mask;
    for (uint32_t i = 0; i < CHAR_SKILL_HOTKEYS; ++i)
        if ((changed >> i) & 1)
            BroadcastPayload(CHAR_UI_HOTKEY_FLAG, CharUiHotKeyFlag{agent, i, (mask >> i) & 1});
}

// False means the copy is not on the bar, and the active hot key then stays as it was. A copy that
// is already active returns true without a message.
bool CHotKeyTable::SetActive(uint32_t agent, uint32_t skill, uint32_t copy) {
    HotKeyState* state = nullptr;
    const HotKey* key = FindCopy(agent, skill, copy, &state);
    if (!key)
        return false;
    const uint32_t index = uint32_t(key - state->hotKey);
    const uint32_t old = state->activeHotKey;
    if (index == old)
        return true;
    state->activeHotKey = index;
    // The previous hot key is announced as off before the new one is announced as on. It is named
    // by the skill it holds now.
    if (old != CHAR_SKILL_NO_HOTKEY)
        BroadcastPayload(CHAR_UI_SKILL_ACTIVE, CharUiSkillCopyState{agent, state->hotKey[old].skill,
                                                                    state->hotKey[old].copy, 0});
    BroadcastPayload(CHAR_UI_SKILL_ACTIVE, CharUiSkillCopyState{agent, skill, copy, 1});
    return true;
}

void CHotKeyTable::ClearActive(uint32_t agent) {
    HotKeyState* state = Find(agent);
    if (!state || state->activeHotKey == CHAR_SKILL_NO_HOTKEY)
        return;
    // The hot key must be looked up before the index is overwritten, as the message still names
    // its skill.
    const HotKey& key = state->hotKey[state->activeHotKey];
    state->activeHotKey = CHAR_SKILL_NO_HOTKEY;
    BroadcastPayload(CHAR_UI_SKILL_ACTIVE, CharUiSkillCopyState{agent, key.skill, key.copy, 0});
}

void CHotKeyTable::PendingAdd(uint32_t agent, uint32_t skill, uint32_t copy) {
    HotKeyState* state = Find(agent);
    if (!state)
        return;
    const uint32_t key = PendingKey(skill, copy);
    const auto keyOf = [](const PendingCopy& p) { return p.key; };
    // Requests for the same copy are counted. Two adds give one "on" message, and the "off"
    // message follows the second remove.
    if (PendingCopy* pending = SortedFind(state->pending, key, keyOf)) {
        ++pending->refCount;
        return;
    }
    // Inserted in key order, because the lookups here, in PendingRemove and in IsPending expect a
    // sorted array.
    SortedInsertAt(state->pending, SortedLowerBound(state->pending, key, keyOf),
                   PendingCopy{key, 1});
    BroadcastPayload(CHAR_UI_SKILL_PENDING, CharUiSkillCopyState{agent, skill, copy, 1});
}

void CHotKeyTable::PendingRemove(uint32_t agent, uint32_t skill, uint32_t copy) {
    HotKeyState* state = Find(agent);
    if (!state)
        return;
    PendingCopy* pending = SortedFind(state->pending, PendingKey(skill, copy),
                                      [](const PendingCopy& p) { return p.key; });
    // A remove without a matching add is logged and changes nothing, so the count cannot fall
    // below zero.
    if (!pending) {
        LogMsg(LOG_ERROR, "Pending skill %u copy %d not found", skill, int(copy));
        return;
    }
    ASSERT_TEXT(pending->refCount, "pending->refCount");
    if (--pending->refCount)
        return;
    // The entry goes as soon as its count reaches 0, since IsPending takes the mere presence of an
    // entry as a request in flight.
    state->pending.Delete(unsigned(pending - state->pending.Ptr()));
    BroadcastPayload(CHAR_UI_SKILL_PENDING, CharUiSkillCopyState{agent, skill, copy, 0});
}

void CHotKeyTable::StartRecharge(uint32_t agent, uint32_t skill, uint32_t copy, uint32_t seconds) {
    HotKey* key = FindCopy(agent, skill, copy);
    if (!key)
        return;
    // Remembered before the reset, so that the adrenaline message goes out just when the display
    // really changes.
    const bool shown = key->adrenalineShown != 0;
    key->adrenaline = key->adrenalineShown = 0;
    if (shown)
        BroadcastAdrenaline(agent);
    // Zero seconds makes the hot key ready at once; the recharge message is still sent. Remaining
    // and total time are equal because the recharge starts now.
    key->rechargeEndMs = seconds ? RechargeEnd(seconds * 1000) : 0;
    BroadcastPayload(CHAR_UI_SKILL_RECHARGE,
                     CharUiSkillRecharge{agent, skill, copy, float(seconds), float(seconds)});
}

// Makes the hot key ready, whether its time has run out or it was disabled. Until this or another
// recharge update, an expired recharge reads as 1 ms left.
void CHotKeyTable::ClearRecharge(uint32_t agent, uint32_t skill, uint32_t copy) {
    if (HotKey* key = FindCopy(agent, skill, copy))
        key->rechargeEndMs = 0;
}

void CHotKeyTable::DisableRecharge(uint32_t agent, uint32_t skill, uint32_t copy) {
    HotKey* key = FindCopy(agent, skill, copy);
    if (!key)
        return;
    const bool shown = key->adrenalineShown != 0;
    key->adrenaline = key->adrenalineShown = 0;
    // The reserved value makes GetRechargeRemaining report an endless recharge and keeps
    // AddAdrenaline away from the hot key.
    key->rechargeEndMs = CHAR_SKILL_RECHARGE_NEVER;
    if (shown)
        BroadcastAdrenaline(agent);
    BroadcastPayload(CHAR_UI_SKILL_RECHARGE,
                     CharUiSkillRecharge{agent, skill, copy, INFINITE_SECONDS, INFINITE_SECONDS});
}

// Sets a recharge that may already be partly over, so the remaining time and the total are given
// separately. Unlike StartRecharge, it leaves the adrenaline alone.
void CHotKeyTable::SetRecharge(uint32_t agent, uint32_t skill, uint32_t copy, uint32_t total,
                               float seconds) {
    ASSERT_TEXT(seconds >= 0.0f, "a recharge time of zero or more seconds");
    HotKey* key = FindCopy(agent, skill, copy);
    if (!key)
        return;
    // 2.5 seconds become 2500 ms. A tiny positive time may round to 0 ms, but the end is still a
    // non-zero time, so the hot key counts as recharging until it is cleared.
    key->rechargeEndMs = seconds == 0.0f ? 0 : RechargeEnd(MathRoundUnsigned(seconds * 1000.0f));
    BroadcastPayload(CHAR_UI_SKILL_RECHARGE,
                     CharUiSkillRecharge{agent, skill, copy, seconds, float(total)});
}

void CHotKeyTable::ReplaceSkillCopy(uint32_t agent, uint32_t targetSkill, uint32_t sourceSkill,
                                    uint32_t sourceCopy) {
    HotKeyState* state = Find(agent);
    if (!state)
        return;
    // Closes the gap in the source skill's numbering. If copies 0, 1 and 2 are on the bar and copy
    // 1 is replaced, copy 0 stays, copy 1 becomes copy 0 of the target skill, and copy 2 becomes
    // copy 1.
    for (HotKey& key : state->hotKey) {
        if (key.skill != sourceSkill)
            continue;
        if (key.copy == sourceCopy)
            key = HotKey{0, 0, 0, targetSkill, 0};
        else if (key.copy > sourceCopy)
            --key.copy;
    }
    // Unlike the other bar updates, this loads the effects on every map, even when no hot key held
    // the source copy.
    CharCliSkillPreloadEffects(targetSkill);
    BroadcastBar(agent);
}

// Drops every bar and every queued commit without a message.
void CHotKeyTable::Reset() {
    m_states.Trim(0);
    m_adrenalineCommits.Trim(0);
}

}  // namespace CharClient

// ---------------------------------------------------------------------------
// API

namespace {

// Used by the queries, where agent 0 is accepted from a synthetic client alone. The requests below
// go to the table directly and do nothing for an agent without a bar.
CHotKeyTable& QueryTable(uint32_t agent) {
    ASSERT_TEXT(agent || (CharCliGetClientFlags() & CHAR_CLIENT_FLAG_SYNTH),
                "agent || (context->clientFlags & CHAR_CLIENT_FLAG_SYNTH)");
    return HotKeys();
}

}  // namespace

void CharCliSkillBarGetSkill(uint32_t agent, uint32_t hotKey, uint32_t* skill, uint32_t* copy) {
    QueryTable(agent).GetSkill(agent, hotKey, skill, copy);
}
uint32_t CharCliSkillBarGetAdrenaline(uint32_t agent, uint32_t hotKey) {
    return QueryTable(agent).GetAdrenaline(agent, hotKey);
}
uint32_t CharCliSkillBarGetRechargeRemaining(uint32_t agent, uint32_t hotKey) {
    return QueryTable(agent).GetRechargeRemaining(agent, hotKey);
}
bool CharCliSkillBarGetHotKeyFlag(uint32_t agent, uint32_t hotKey) {
    return QueryTable(agent).GetHotKeyFlag(agent, hotKey);
}
bool CharCliSkillBarIsActive(uint32_t agent, uint32_t hotKey) {
    return QueryTable(agent).IsActive(agent, hotKey);
}
bool CharCliSkillBarIsPending(uint32_t agent, uint32_t hotKey) {
    return QueryTable(agent).IsPending(agent, hotKey);
}

void CharCliSkillBarUse(uint32_t agent, uint32_t hotKey, uint32_t targetAgent) {
    HotKeys().UseSkill(agent, hotKey, targetAgent);
}
void CharCliSkillBarUseAgain(uint32_t agent, uint32_t hotKey) {
    HotKeys().UseSkillAgain(agent, hotKey);
}
void CharCliSkillBarSetHotKey(uint32_t agent, uint32_t hotKey, uint32_t skill, uint32_t copy) {
    HotKeys().SetHotKeySkill(agent, hotKey, skill, copy);
}
void CharCliSkillBarSet(uint32_t agent, unsigned count, const uint32_t* skills) {
    HotKeys().SetSkillBar(agent, count, skills);
}
void CharCliSkillBarSwap(uint32_t agent, uint32_t hotKey1, uint32_t hotKey2) {
    HotKeys().SwapHotKeys(agent, hotKey1, hotKey2);
}

void CharCliSkillPreloadEffects(uint32_t skill) {
    for (const uint32_t effect : ConstSkillGetData(skill)->effects) {
        // EFFECTS marks an unused place and must not be looked up in the effect table. The loop
        // goes on after it, so used places may follow unused ones.
        if (effect == EFFECTS)
            continue;
        const uint32_t fileId = ConstEffectGetData(effect)->modelFileId;
        // An effect without a model file has nothing to load.
        if (!fileId)
            continue;
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(fileId, path);
        ModelPreload(path);
    }
}
