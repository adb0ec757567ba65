// Values the interface shell holds for windows of other modules: the store's
// scene per interface state, the keywords of the quest entries' groups and
// the states in which three rows of the account settings screen show. They
// are constant data, or made on first use, so no start-up order matters.
//
// The other start-up values of the shell's group live with their modules:
// the client system reports (messages 10 and 11 of the game protocol's
// channel 0, module "game-reports" of Vh/Char/CharMsgTables.txt, sent by the
// game connection once per process), the property slots of the party and
// trade clients (their TPropModule), the dye colour packing
// (Vh/Const/ConstAppearance.cpp) and the constant tables' lookups. The
// Windows-9x flag has no counterpart: its branch is never taken.
#pragma once

#include "Base/Services/TokenTable.h"

#include <cstdint>

// The store's scene when its page gives no colour: a scene kind (stored
// with the store's data) and a colour in the store's 0..255 units.
struct UiStoreScene {
    uint32_t kind;
    float red;
    float green;
    float blue;
};
constexpr uint32_t UI_STORE_SCENES = 11;
// The row of a store interface state; null (logged) past the table.
const UiStoreScene* UiStoreGetScene(uint32_t state);

// The group keywords of quest entry texts: "{s}" 0, "{sc}" 1.
constexpr int32_t UI_QUEST_GROUP_S = 0;
constexpr int32_t UI_QUEST_GROUP_SC = 1;
const CTokenTable& UiQuestGetGroupKeywords();

// The account settings screen's rows by state mask (bit s: shown in
// state s), from the two mask words stored beside its row table.
constexpr uint32_t UI_ACT_EDIT_MASK_LATE = 0x7f8000;  // states 15-22
constexpr uint32_t UI_ACT_EDIT_MASK_EARLY = 0x7f0;    // states 4-10
constexpr uint32_t UI_ACT_EDIT_BORDER_STATES = UI_ACT_EDIT_MASK_LATE;
constexpr uint32_t UI_ACT_EDIT_CANCEL_STATES = UI_ACT_EDIT_MASK_LATE | 0x1007000;
constexpr uint32_t UI_ACT_EDIT_PREV_STATES = UI_ACT_EDIT_MASK_EARLY | 0x80080f;
static_assert(UI_ACT_EDIT_CANCEL_STATES == 0x17ff000, "states 12-22 and 24");
static_assert(UI_ACT_EDIT_PREV_STATES == 0x800fff, "states 0-11 and 23");
