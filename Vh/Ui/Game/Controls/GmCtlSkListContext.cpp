// The skill lists' open groups. See GmCtlSkListContext.h.
#include "Vh/Ui/Game/Controls/GmCtlSkListContext.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Engine/Frame/Frame.h"
#include "Vh/Char/Cli/CharAttrib.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Char/Cli/CharHero.h"
#include "Vh/Const/Const.h"
#include "Vh/Mission/MissionCli.h"

namespace {

// Each user slot holds a hash of group states plus one bit per attribute saying whether the
// agent's total was non-zero when last read. A query maps the agent to its slot and reads without
// adding anything. A toggle or an attribute refresh finds or adds the state and then goes through
// SetOpen, which changes the stored flag and broadcasts the change. Attribute refreshes compare
// the new total with the stored bit, so they touch a group only when the total passes between zero
// and non-zero.
constexpr uint32_t SK_LIST_PREF_BY_ATTRIB = 1;
constexpr uint32_t SK_LIST_SORT_BY_ATTRIB = 0;
// Equal to the array size, so the test user >= SKILL_LIST_USERS made before indexing s_users
// catches it.
constexpr uint32_t SK_LIST_NO_USER = SkillListContext::SKILL_LIST_USERS;

struct GroupKey {
    uint32_t prefType;
    uint32_t sortMethod;
    uint32_t groupKey;
};

struct GroupState : THashKeyVal<GroupKey> {
    explicit GroupState(const GroupKey& key) : THashKeyVal<GroupKey>(key) {}
    THashLink<GroupState> link;
    bool open = true;
};

struct UserState {
    UserState() {
        attribs.SetChunkSize(64);
    }
    ~UserState() {
        // The states come from new in FindOrAdd and the hash links them through their own link
        // member, so they are deleted here.
        groups.DeleteAll();
    }
    UserState(const UserState&) = delete;
    UserState& operator=(const UserState&) = delete;

    THash<GroupState> groups{&GroupState::link};
    CBitArray attribs;  // one bit per attribute with a non-zero total
};

UserState s_users[SkillListContext::SKILL_LIST_USERS];

// Title groups have codes from 52 up (GmCtlSkAttribGroupCode), so they fall outside the closed
// range and start open.
bool DefaultOpen(uint32_t prefType, uint32_t sortMethod, uint32_t groupKey) {
    return !(prefType == SK_LIST_PREF_BY_ATTRIB && sortMethod == SK_LIST_SORT_BY_ATTRIB &&
             groupKey <= 50);
}

// The user of an agent: 0 the controlled character, hero id + 1 an active
// hero, SK_LIST_NO_USER anything else.
uint32_t UserOf(uint32_t agent) {
    // The test for 0 comes first so that agent 0 cannot match when there is no controlled
    // character.
    if (agent && agent == CharCliAgentGetControlled())
        return 0;
    const CharHeroActive* hero = CharCliHeroFindByAgent(agent);
    // Hero 39 gets slot 40, the last one; hero 40 would need slot 41 and is turned away.
    if (hero && hero->hero + 1 < SkillListContext::SKILL_LIST_USERS)
        return hero->hero + 1;
    return SK_LIST_NO_USER;
}

void CheckRanges(uint32_t prefType, uint32_t sortMethod) {
    ASSERT_TEXT(prefType < GM_CTL_SKILL_LIST_PREF_TYPES, "prefType < GM_CTL_SKILL_LIST_PREF_TYPES");
    ASSERT_TEXT(sortMethod < SKILL_LIST_SORT_METHODS, "sortMethod < SKILL_LIST_SORT_METHODS");
}

// A new state starts at the group's default, so a first toggle flips what the list has been
// showing until then.
GroupState* FindOrAdd(uint32_t user, const GroupKey& key) {
    THash<GroupState>& groups = s_users[user].groups;
    GroupState* state = groups.Find(key);
    if (!state) {
        state = new GroupState(key);
        state->open = DefaultOpen(key.prefType, key.sortMethod, key.groupKey);
        groups.Add(state);
    }
    return state;
}

void SetOpen(uint32_t agent, GroupState* state, bool open) {
    if (state->open == open)
        return;
    // Stored before the broadcast, so a receiver that asks IsOpen gets the new value. The record
    // is a local, good only during the broadcast.
    state->open = open;
    const GroupKey& key = state->GetKey();
    const GmCtlSkListGroupOpen record{agent, key.prefType, key.sortMethod, key.groupKey,
                                      open ? 1u : 0u};
    FrameBroadcastMsg(GM_CTL_SK_LIST_MSG_GROUP_OPEN, reinterpret_cast<uintptr_t>(&record), 0);
}

// Acts on the change between no points and some, not on the amount. Going from 3 to 5 leaves the
// bit as it is, so a group the player closed by hand stays closed; 0 to 1 opens it and 1 to 0
// closes it.
void AttribStep(uint32_t user, uint32_t agent, uint32_t attrib) {
    ASSERT_TEXT(agent, "currentAgentId");
    const CharAttrib* total = CharCliAgentGetAttrib(agent, attrib);
    const bool has = total && total->value;
    CBitArray& bits = s_users[user].attribs;
    if (bits.BitTest(attrib) == has)
        return;
    // The bit is updated even when no group state follows, since the next call compares with it.
    bits.SetBit(attrib, has);
    bits.Trim();
    const GroupKey key{SK_LIST_PREF_BY_ATTRIB, SK_LIST_SORT_BY_ATTRIB,
                       GmCtlSkAttribGroupCode(attrib, TITLES)};
    GroupState* state = s_users[user].groups.Find(key);
    if (!state && has == DefaultOpen(key.prefType, key.sortMethod, key.groupKey))
        return;
    if (!state)
        state = FindOrAdd(user, key);
    SetOpen(agent, state, has);
}

}  // namespace

uint32_t GmCtlSkAttribGroupCode(uint32_t attrib, uint32_t title) {
    if (title == TITLES) {
        ASSERT_TEXT(attrib <= CHAR_ATTRIBS, "attrib < CHAR_ATTRIBS");
        return attrib <= CHAR_ATTRIBS ? attrib : 0xffffffffu;
    }
    ASSERT_TEXT(title < TITLES, "title < TITLES");
    if (attrib == CHAR_ATTRIBS && title < TITLES)
        return title + 52;
    ASSERT_TEXT(false, "an attribute and a title");
    return 0xffffffffu;
}

// A plain lookup: asking about a group never stores a state for it.
bool SkillListContext::IsOpen(uint32_t agent, uint32_t prefType, uint32_t sortMethod,
                              uint32_t groupKey) {
    if (!agent || prefType == GM_CTL_SKILL_LIST_PREF_NONE)
        return true;
    CheckRanges(prefType, sortMethod);
    const uint32_t user = UserOf(agent);
    // A list may outlive its agent's standing (a hero leaving the party, a
    // new controlled character): it shows the defaults.
    if (user >= SKILL_LIST_USERS)
        return DefaultOpen(prefType, sortMethod, groupKey);
    const GroupState* state = s_users[user].groups.Find(GroupKey{prefType, sortMethod, groupKey});
    return state ? state->open : DefaultOpen(prefType, sortMethod, groupKey);
}

void SkillListContext::Toggle(uint32_t agent, uint32_t prefType, uint32_t sortMethod,
                              uint32_t groupKey) {
    if (!agent || prefType == GM_CTL_SKILL_LIST_PREF_NONE)
        return;
    CheckRanges(prefType, sortMethod);
    const uint32_t user = UserOf(agent);
    if (user >= SKILL_LIST_USERS) {
        LogMsg(LOG_DEBUG, "Skill lists: agent %u is no list user; the group stays as it is", agent);
        return;
    }
    GroupState* state = FindOrAdd(user, GroupKey{prefType, sortMethod, groupKey});
    SetOpen(agent, state, !state->open);
}

void SkillListContext::AttribChanged(uint32_t agent, uint32_t attrib) {
    const uint32_t user = UserOf(agent);
    // An attribute equal to CHAR_ATTRIBS means none and has no bit, so it is dropped here with
    // anything above it.
    if (user >= SKILL_LIST_USERS || attrib >= CHAR_ATTRIBS)
        return;
    AttribStep(user, agent, attrib);
}

void SkillListContext::RefreshAgent(uint32_t agent) {
    const uint32_t user = UserOf(agent);
    ASSERT_TEXT(SKILL_LIST_USERS != user, "SkillListContext::SKILL_LIST_USERS != skillListUser");
    if (user >= SKILL_LIST_USERS)
        return;
    for (uint32_t attrib = CHAR_ATTRIBS; attrib-- > 0;)
        AttribStep(user, agent, attrib);
}

// The agents are gathered before the first refresh because a refresh can broadcast, and the hero
// enumeration should be finished before receivers run.
void SkillListContext::RefreshAll() {
    TArray<uint32_t> agents;
    if (const uint32_t controlled = CharCliAgentGetControlled())
        agents.Add(controlled);
    unsigned index = 0;
    while (const CharHeroActive* hero = CharCliHeroEnumActive(&index))
        agents.Add(hero->agent);
    for (uint32_t agent : agents)
        RefreshAgent(agent);
}

void SkillListContext::RefreshOnHeroAdded(uint32_t agent, uint32_t ownerPlayerId) {
    if (ownerPlayerId && ownerPlayerId == MissionCliGetPlayerId())
        RefreshAgent(agent);
}

// The bits must go together with the states. A bit left set would make the next refresh see no
// change and leave that attribute's group closed although the agent has points in it. Nothing is
// broadcast.
void SkillListContext::Reset() {
    for (UserState& user : s_users) {
        user.groups.DeleteAll();
        user.attribs.Destroy();
    }
}

uint32_t SkillListContext::EntryCount() {
    uint32_t count = 0;
    for (const UserState& user : s_users)
        count += user.groups.Count();
    return count;
}
