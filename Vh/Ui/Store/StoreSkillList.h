// The skill list of a skill pack (StoreSkillListProc): the popup the details
// page opens to list the skills a pack unlocks, grouped by chapter and
// profession under a header each (StoreSkillGroupHeaderProc), two skills a
// row with their icons (StoreSkillRowProc). A group's rows stay nameless
// until every name of the group is decoded; then the group is sorted by
// name and shown. Building answers the two counts the pack's description
// shows: the core skills and the pack's own.
//
// Invariants: chapters are below STORE_SKILL_CHAPTERS, professions below
// STORE_SKILL_PROFESSIONS and skill ids below 0xFFFF (they come from the
// constant tables), so a decode's tag carries all three; a tag that names
// no group, or a skill that group does not hold, is ignored.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

constexpr uint32_t STORE_SKILL_CHAPTERS = 6;
constexpr uint32_t STORE_SKILL_PROFESSIONS = 11;
constexpr uint32_t STORE_SKILL_NAME_CHARS = 128;

struct StoreSkillEntry {
    uint32_t chapter;
    char16_t name[STORE_SKILL_NAME_CHARS];  // empty until decoded
    uint32_t profession;
    uint32_t skillId;
};
static_assert(sizeof(StoreSkillEntry) == 268, "the skill list's entry");

// The popup's messages: build for a store item (p1), p2 a StoreSkillCounts*
// (zeroed first); a row's: p1 two consecutive entries (the second may be all
// zero); p2 a StoreSkillRowState* (tests).
constexpr uint32_t STORE_SKILL_LIST_MSG_BUILD = FRAME_MSG_EX;
constexpr uint32_t STORE_SKILL_ROW_MSG_SET = FRAME_MSG_EX;
constexpr uint32_t STORE_SKILL_ROW_MSG_GET = FRAME_MSG_EX + 1;

struct StoreSkillCounts {
    uint32_t core;
    uint32_t pack;
};
struct StoreSkillRowState {
    uint32_t skillId[2];
    bool iconReady[2];
};

// Children of the popup.
constexpr uint32_t STORE_SKILL_LIST_CHILD_VIEW = 0;
constexpr uint32_t STORE_SKILL_LIST_CHILD_TITLE = 1;

constexpr uint32_t STORE_TEXT_SKILL_LIST = 353;
constexpr uint32_t STORE_SKILL_TITLE_COLOR = 0xffffeab8;
constexpr uint32_t STORE_SKILL_ELITE_COLOR = 0xffe6b932;
constexpr uint32_t STORE_SKILL_NAME_COLOR = 0xfff0f0f0;
// Skills the list leaves out.
constexpr uint32_t STORE_SKILL_HIDDEN_FLAGS = 0x80000 | 0x2000000;
// The overlay art of the icons (256 x 128: five 56 x 56 images).
constexpr uint32_t STORE_SKILL_OVERLAY_ART = 219521;

uint32_t StoreSkillListProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t StoreSkillGroupHeaderProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t StoreSkillRowProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// The pack of a store item: its chapter, the last profession of its groups
// and whether the groups start with the core skills; false for an item that
// is no skill pack.
bool StoreSkillPack(uint32_t item, uint32_t* chapter, uint32_t* lastProfession, bool* core);
// The skills of a (chapter, profession) the list shows, in id order.
void StoreSkillsOf(uint32_t chapter, uint32_t profession, TArray<uint32_t>* skills);
// A decoded name into every entry of the group with the skill id (at most
// STORE_SKILL_NAME_CHARS - 1 characters); true once no entry is nameless.
bool StoreSkillGroupName(TArray<StoreSkillEntry>* group, uint32_t skillId, const char16_t* name);
