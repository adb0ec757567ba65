// The select mission dialog: the leader picks one mission of the server's
// offer, or a random one, and an option for the opposing side (a foe
// option), or a random one. The list shows each mission with its picture,
// name and description; the panel below names the chosen mission and offers
// the foe options in a drop list with the chosen option's description.
// Accepting notifies the parent (GM_SELECT_MISSION_NOTIFY_ACCEPT with
// {mission, foe option value}) and closes the dialog; a double click on a
// mission accepts at once.
//
// The offer is the party client's table (PartyCliTables: mission ids, then
// foe option rows {value, label text, description text}), re-broadcast by
// the party window; the game view opens the dialog with it.
//
// Invariants:
// - The offer is outside data: missions not below MISSIONS are left out
//   (logged); an offer left without a mission or without a foe option is
//   refused (GmSelectMissionOfferIsUsable, logged) and opens no dialog.
// - The dialog and the panel keep copies of what they show; the offer may
//   go away after the creation.
// - An accepted mission is always one of the offer (the random entry is
//   resolved with RandomGetUnsigned), an accepted value always an offered
//   option's.
// - Game thread only.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

struct PartyCliTables;

constexpr uint32_t GM_SELECT_MISSION_CHILD_ACCEPT = 0;
constexpr uint32_t GM_SELECT_MISSION_CHILD_CANCEL = 1;
constexpr uint32_t GM_SELECT_MISSION_CHILD_LIST = 2;  // a view; its page the selecting list
constexpr uint32_t GM_SELECT_MISSION_CHILD_FOE = 3;
constexpr uint32_t GM_SELECT_MISSION_RANDOM = 0;         // the random entry's item code
constexpr uint32_t GM_SELECT_MISSION_NOTIFY_ACCEPT = 7;  // p1 const uint32_t[2] {mission, value}

// Texts.
constexpr uint32_t GM_SELECT_MISSION_TEXT_ACCEPT = 31436;
constexpr uint32_t GM_SELECT_MISSION_TEXT_CANCEL = 24;
constexpr uint32_t GM_SELECT_MISSION_TEXT_RANDOM_NAME = 841;
constexpr uint32_t GM_SELECT_MISSION_TEXT_RANDOM_DESC = 840;
constexpr uint32_t GM_SELECT_MISSION_TEXT_FOE_LABEL = 837;
constexpr uint32_t GM_SELECT_MISSION_TEXT_FOE_RANDOM = 838;
constexpr uint32_t GM_SELECT_MISSION_TEXT_FOE_RANDOM_DESC = 839;

// Mission item children.
constexpr uint32_t GM_SELECT_MISSION_ITEM_HIGHLIGHT = 0;
constexpr uint32_t GM_SELECT_MISSION_ITEM_DESC = 1;  // a view of marked-up text
constexpr uint32_t GM_SELECT_MISSION_ITEM_NAME = 2;
constexpr uint32_t GM_SELECT_MISSION_ITEM_PICTURE = 3;
constexpr float GM_SELECT_MISSION_ITEM_HEIGHT = 100;

// Foe-options panel children and messages.
constexpr uint32_t GM_SELECT_MISSION_FOE_LIST = 0;
constexpr uint32_t GM_SELECT_MISSION_FOE_DESC = 1;  // a view of marked-up text
constexpr uint32_t GM_SELECT_MISSION_FOE_LABEL = 2;
constexpr uint32_t GM_SELECT_MISSION_FOE_MISSION = 3;
constexpr float GM_SELECT_MISSION_FOE_HEIGHT = 160;
constexpr uint32_t GM_SELECT_MISSION_FOE_MSG_GET_VALUE = FRAME_MSG_EX;        // p2 uint32_t*
constexpr uint32_t GM_SELECT_MISSION_FOE_MSG_SET_MISSION = FRAME_MSG_EX + 1;  // p1 mission

// Whether the offer leaves at least one mission below MISSIONS and one foe
// option; logs why not.
bool GmSelectMissionOfferIsUsable(const PartyCliTables* offer);

// Create parameter: const PartyCliTables* (the offer).
uint32_t GmSelectMissionProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// A list item; create parameter: the mission (0 the random entry).
uint32_t GmSelectMissionItemProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// The foe-options panel; create parameter: const PartyCliTables* (its rows).
uint32_t GmSelectMissionFoeProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
