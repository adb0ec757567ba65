// The pet commander: the floating dialog (31 for the player's pet, 32..38
// for the heroes' pets) that commands one pet, its agent id the create
// parameter. Three behaviour buttons (children 0..2) choose the pet's mode;
// the first (aggressive, mode 0) also locks the pet on the current target
// and a second click on the same target releases the lock, keeping the
// mode. The dialog also shows the pet's picture (4), effects (5), health
// (6) and maintained effects (7).
//
// Invariants:
// - A dialog commands one pet for its whole life; the pet's removal (UI
//   0x4a) destroys it. A pet without a record when the dialog opens closes
//   the dialog at once (one debug line).
// - The buttons reach the dialog only through notifications 7..10 (pet,
//   current mode, lock target, set the lock target).
// - Interface thread only; no locks.
#pragma once

#include "Engine/Frame/FrameMsg.h"
#include "Vh/Char/Cli/CharHero.h"

#include <cstdint>

constexpr uint32_t GM_PET_COMMANDER_NOTIFY_PET = 7;
constexpr uint32_t GM_PET_COMMANDER_NOTIFY_MODE = 8;
constexpr uint32_t GM_PET_COMMANDER_NOTIFY_LOCK = 9;
constexpr uint32_t GM_PET_COMMANDER_NOTIFY_SET_LOCK = 10;
constexpr uint32_t GM_PET_COMMANDER_UI_NAME = 0xad;
constexpr uint32_t GM_PET_COMMANDER_UI_REMOVED = 0x4a;
constexpr uint32_t GM_PET_COMMANDER_UI_MODE = 0x4b;
constexpr uint32_t GM_PET_COMMANDER_UI_TARGET = 0x4c;
constexpr uint32_t GM_PET_COMMANDER_UI_QUERY = 0x1bc;
constexpr uint32_t GM_PET_COMMANDER_UI_OPENED = 0x1be;
constexpr uint32_t GM_PET_COMMANDER_UI_CLOSED = 0x1bb;
constexpr uint32_t GM_PET_COMMANDER_UI_NUMBER = 0x1b4;
constexpr uint32_t GM_PET_COMMANDER_TITLE = 63271;
constexpr uint32_t GM_PET_COMMANDER_TIP_LOCKED = 56286;
constexpr uint32_t GM_PET_COMMANDER_TIP_HOSTILE = 56285;
constexpr uint32_t GM_PET_COMMANDER_TIP_NO_TARGET = 56287;
constexpr uint32_t GM_PET_COMMANDER_TIP_MODE[CHAR_AI_MODES] = {58774, 58775, 58776};

uint32_t GmPetCommanderProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t GmPetCommanderModeProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// The text id of a behaviour button's tooltip (0 for none).
uint32_t GmPetCommanderButtonTip(FrameId button);

// What the dialog reads and sends. Every member is set;
// GmPetCommanderSetHost(nullptr) restores the character client's and the
// agent view's.
struct GmPetCommanderHost {
    bool (*petData)(uint32_t pet, CharPetData* out);
    void (*setTarget)(uint32_t pet, uint32_t target);  // 0 clears
    void (*setMode)(uint32_t pet, uint32_t mode);
    uint32_t (*currentTarget)();
    // A live character view of allegiance 2 or 3.
    bool (*hostile)(uint32_t agent);
    // The picture, effects, health and upkeep children of a pet's dialog.
    void (*makeParts)(FrameId dialog, uint32_t pet);
};
void GmPetCommanderSetHost(const GmPetCommanderHost* host);
