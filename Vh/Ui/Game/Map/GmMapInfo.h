// The info and travel panel of the world map screen (GmMapWorld.h, its
// child 5): the clicked place's picture, name and description with the
// holder of a contested territory, a district chooser (none for a guild
// hall) or, for a port, the ports of the other worlds, and the travel and
// cancel buttons. A translucent wedge joins the panel to the clicked place.
// The panel never travels itself: its travel button (or a double click on a
// port) notifies the screen (notification 7), which asks for the
// destination with GM_MAP_INFO_MSG_GET_DESTINATION.
//
// Invariants:
// - The destination is always a whole District; before a choice it is the
//   clicked mission (or the selected port) in the preferred territory and
//   language, any instance.
// - A port whose list is empty (every port lies in the clicked place's own
//   world) has no destination: the travel button is disabled and a travel
//   notification is never sent.
#pragma once

#include "Engine/Frame/FrameMsg.h"
#include "Vh/Ui/Controls/UiCtlDistrict.h"

#include <cstdint>

template <class T>
class TArray;

// Create parameter (a pointer to one).
struct GmMapInfoCreate {
    uint32_t mission;
    float anchor[2];  // the clicked place in the screen's frame units
};

enum EGmMapInfoChild : uint32_t {
    GM_MAP_INFO_CHILD_BORDER = 0,
    GM_MAP_INFO_CHILD_CANCEL = 1,
    GM_MAP_INFO_CHILD_TRAVEL = 2,
    GM_MAP_INFO_CHILD_DISTRICT = 3,
    GM_MAP_INFO_CHILD_GAP_PORTS = 4,
    GM_MAP_INFO_CHILD_PORTS = 5,
    GM_MAP_INFO_CHILD_PICTURE = 6,
    GM_MAP_INFO_CHILD_TABARD = 7,
    GM_MAP_INFO_CHILD_DESC = 8,
    GM_MAP_INFO_CHILD_PORTS_TITLE = 9,
    GM_MAP_INFO_CHILD_TITLE = 10,
};

// p2 UiCtlDistrict* (the destination); returns 1 when there is one.
constexpr uint32_t GM_MAP_INFO_MSG_GET_DESTINATION = FRAME_MSG_EX;
constexpr uint32_t GM_MAP_INFO_NOTIFY_TRAVEL = 7;

constexpr uint32_t GM_MAP_INFO_TEXT_TRAVEL = 687;
constexpr uint32_t GM_MAP_INFO_TEXT_CANCEL = 24;
constexpr uint32_t GM_MAP_INFO_TEXT_HOLDER = 692;
constexpr uint32_t GM_MAP_INFO_TEXT_NO_HOLDER = 693;
constexpr uint32_t GM_MAP_INFO_TEXT_FACTION = 694;
constexpr uint32_t GM_MAP_INFO_TEXT_ALLIANCE = 510;
constexpr uint32_t GM_MAP_INFO_TEXT_PORTS = 697;

// The description's coded text for a mission (the holder of a contested
// place, then the mission's description).
void GmMapInfoBuildDescription(uint32_t mission, TArray<char16_t>* coded);

uint32_t GmMapInfoProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
