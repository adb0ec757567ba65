// The skill tome dialog (floating dialog 46, SkillTomeProc in GmDialogs.h):
// shown when the player uses a skill tome, it lists the account's unlocked
// skills of the tome's profession that are elite exactly when the tome is,
// with those the character knows marked, and learns the chosen one with the
// tome. It closes when the tome leaves its bag or the character no longer
// has the tome's profession. Its create parameter is the game view's record
// {tome item id, profession, elite flag}; the game view refuses a tome
// without an item or with a profession past the table (the server's data).
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

struct GmSkillTomeRequest {
    uint32_t tomeItemId;  // not 0
    uint32_t profession;  // below CHAR_PROFESSIONS
    uint32_t elite;
};

enum EGmSkillTomeChild : uint32_t {
    GM_SKILL_TOME_CHILD_LEARN = 0,
    GM_SKILL_TOME_CHILD_CANCEL = 1,
    GM_SKILL_TOME_CHILD_SKILLS = 2,
    GM_SKILL_TOME_CHILD_TEXT = 3,
};

constexpr uint32_t GM_SKILL_TOME_TEXT_LEARN = 58763;
constexpr uint32_t GM_SKILL_TOME_TEXT_CANCEL = 24;
constexpr uint32_t GM_SKILL_TOME_TEXT_INTRO = 58764;
// The list's heading by the tome's kind, with the profession's name.
constexpr uint32_t GM_SKILL_TOME_TEXT_ELITE = 58898;
constexpr uint32_t GM_SKILL_TOME_TEXT_NORMAL = 58899;
// A listed skill the character knows.
constexpr uint32_t GM_SKILL_TOME_ENTRY_KNOWN = 3;

// Whether a skill belongs in a tome's list: its profession, and elite
// exactly when the tome is.
bool GmSkillTomeLists(uint32_t skill, uint32_t profession, bool elite);
