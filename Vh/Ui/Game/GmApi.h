// Helpers that several game windows share: how long a text stays on
// screen, which hint an item slot shows, whether the desktop HUD is on,
// whether the player may give orders to an agent or a player, a 32 x 32
// icon read from the archive, and the height a shown child asks for.
//
// GmCanCommandAgent and GmCanCommandPlayer read the mission client
// (observing, the local player), the character client (the controlled
// agent), the agent view (a character's player and status flags) and the
// own party (its players, heroes and henchmen). While observing every
// agent and player other than 0 may be commanded; otherwise the local
// player's own, and the party's members once the local player's character
// carries GM_CHAR_FLAG_COMMANDS_PARTY.
#pragma once

#include "Engine/Frame/FrameMsgDefs.h"

#include <cstdint>

// Seconds a decoded text stays on screen: 1 + 0.075 per character;
// asserts "text".
float GmTextReadSeconds(const char16_t* text);

// The hint text of an item slot for an item type and the slot's flags;
// GM_TEXT_NONE when the slot shows none.
constexpr uint32_t GM_TEXT_NONE = 100298;
constexpr uint32_t GM_ITEM_SLOT_HINT_ANY = 0x4000000;  // every type: text 39906
constexpr uint32_t GM_ITEM_SLOT_HINT_A = 0x10000;
constexpr uint32_t GM_ITEM_SLOT_HINT_B = 0x100000;
uint32_t GmItemSlotHintText(uint32_t itemType, uint32_t flags);

// True while the server-switched touch HUD (client feature 2) is off.
bool GmIsDesktopHud();

constexpr uint32_t GM_CHAR_FLAG_COMMANDS_PARTY = 0x10;
bool GmCanCommandAgent(uint32_t agent);
bool GmCanCommandPlayer(uint32_t player);

// The archive's picture fileId as 32 x 32 ARGB pixels; false when it does
// not load, does not decode or is another size.
bool GmLoadIcon32(uint32_t fileId, uint32_t argb[32 * 32]);

// The height child asks for at width (up to 4096); 0 when it is missing or
// hidden.
float GmShownHeight(FrameId child, float width);
