// The skill lists' memory of open groups: for each skill list user (the
// controlled character, user 0, and each hero, user hero id + 1) and each
// kind of list (pref type) and grouping (sort method), which groups the
// player opened or closed. A group without an entry has its default: open,
// except the attribute groups (key 50 or less) of pref type 1 grouped by
// attribute (sort method 0), which start closed. Those attribute groups
// also open when the user's agent gets points in the attribute and close
// when it loses the last ones; an entry is stored only when a toggle or
// such a change departs from the default.
//
// Every change of an entry's open flag is announced with the game UI
// message GM_CTL_SK_LIST_MSG_GROUP_OPEN {agent, pref type, sort method,
// group key, open}.
//
// Invariants:
// - One static instance for the process, on the interface's thread; Reset
//   (run when the game UI context resets) empties every user's entries and
//   attribute bits.
// - A list without an agent or without a pref type
//   (GM_CTL_SKILL_LIST_PREF_NONE) has every group open and stores nothing.
// - Pref types below GM_CTL_SKILL_LIST_PREF_TYPES and sort methods below
//   SKILL_LIST_SORT_METHODS; anything else is the caller's fault
//   (asserted). A list whose agent is no user (any more: a hero that left
//   the party) has the default open groups, and its toggles change nothing.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

constexpr uint32_t GM_CTL_SKILL_LIST_PREF_TYPES = 5;
constexpr uint32_t GM_CTL_SKILL_LIST_PREF_NONE = 5;
constexpr uint32_t SKILL_LIST_SORT_METHODS = 8;
constexpr uint32_t GM_CTL_SK_LIST_MSG_GROUP_OPEN = FRAME_MSG_GAME + 0x1c3;
struct GmCtlSkListGroupOpen {
    uint32_t agent;
    uint32_t prefType;
    uint32_t sortMethod;
    uint32_t groupKey;
    uint32_t open;
};

// The group code of an attribute (CHAR_ATTRIBS = none) or a title (TITLES =
// none): the attribute; CHAR_ATTRIBS for neither; title + 52 for a title
// alone. Both given, or one out of range, is asserted and gives 0xffffffff.
uint32_t GmCtlSkAttribGroupCode(uint32_t attrib, uint32_t title);

class SkillListContext {
public:
    static constexpr uint32_t SKILL_LIST_USERS = 41;

    static bool IsOpen(uint32_t agent, uint32_t prefType, uint32_t sortMethod, uint32_t groupKey);
    static void Toggle(uint32_t agent, uint32_t prefType, uint32_t sortMethod, uint32_t groupKey);
    // The agent's total of attribute changed (or may have).
    static void AttribChanged(uint32_t agent, uint32_t attrib);
    // Every attribute of one agent, of the controlled character and the
    // active heroes, of a hero that joined the party (when its owner is the
    // local player).
    static void RefreshAgent(uint32_t agent);
    static void RefreshAll();
    static void RefreshOnHeroAdded(uint32_t agent, uint32_t ownerPlayerId);
    static void Reset();
    // The stored entries of all users (tests).
    static uint32_t EntryCount();
};
