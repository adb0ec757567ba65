// Location tags of the full-screen world map: one tag frame per shown
// mission (GmMapLocationTagProc) holding an image control
// (GmMapLocationImageProc, child 0) and the place's name (child 1). The
// image control draws a stack of images chosen from 58 shared image lists by
// the mission's kind, the character's progress there, the party's mode, the
// faction holding a contested place and whether the overview look is on.
// A click on the image reaches the tag's parent as notification 7, a double
// click as 8.
//
// Invariants:
// - The stack is a list of tokens (GmMapImageToken); image child i (code
//   GM_MAP_CHILD_IMAGE_FIRST + i, layer i) shows token i, the first at the
//   bottom. A token that did not change leaves its child alone.
// - An unknown kind or world shows the placeholder square, never an
//   assertion: kinds and worlds come from tables and servers.
// - Pulse images fade between 0.2 and 0.5 on the control's timers 0 and 1
//   while the stack holds one; a stack without one kills both timers.
// - The 58 image lists live from the image control procedure's first use to
//   its shutdown.
// - What the tags read of the game goes through GmMapWorldSources
//   (GmMapWorld.h); mission rows through the map rules' state.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

struct GmMapImageToken {
    uint32_t imageTokenType;
    uint32_t imageListIndex;
    uint32_t imageIndex;
    uint32_t pulse;
    bool operator==(const GmMapImageToken&) const = default;
};
static_assert(sizeof(GmMapImageToken) == 16, "a token is four words");

enum EGmMapImageTokenType : uint32_t {
    IMAGE_TOKEN_TYPE_CHAPTER2_FACTION_FILL_BACKGROUND = 0,
    IMAGE_TOKEN_TYPE_CHAPTER2_FACTION_FILL_EMBLEM = 1,
    IMAGE_TOKEN_TYPE_PLACEHOLDER = 2,
    IMAGE_TOKEN_TYPE_LIST_IMAGE = 3,
};

constexpr uint32_t LOCATION_IMAGE_LISTS = 58;
constexpr uint32_t GM_MAP_FACTION_FILL_LIST = 14;   // the fill's image list
constexpr uint32_t GM_MAP_FACTION_TOKEN_LIST = 58;  // the list word of the two faction tokens
constexpr uint32_t GM_MAP_CHILD_IMAGE_FIRST = 0x1000000;
constexpr uint32_t GM_MAP_CHILD_IMAGE_TERM = 0x1FFFFFF;
constexpr uint32_t GM_MAP_TAG_CHILD_IMAGE = 0;
constexpr uint32_t GM_MAP_TAG_CHILD_NAME = 1;
constexpr uint32_t GM_MAP_TAG_NOTIFY_CLICK = 7;
constexpr uint32_t GM_MAP_TAG_NOTIFY_DOUBLE_CLICK = 8;
constexpr uint32_t GM_MAP_TAG_MSG_GET_MISSION = FRAME_MSG_EX;       // returns the mission
constexpr uint32_t GM_MAP_TAG_MSG_SET_OVERVIEW = FRAME_MSG_EX + 1;  // p1 0 or 1
constexpr uint32_t GM_MAP_TAG_NAME_ACTIVE_QUEST = 0xFF00FF00;
constexpr uint32_t GM_MAP_FILE_HAND_CURSOR = 36880;
constexpr float GM_MAP_PULSE_LOW = 0.2f;
constexpr float GM_MAP_PULSE_HIGH = 0.5f;
constexpr float GM_MAP_PULSE_UP = 0.2f;
constexpr float GM_MAP_PULSE_DOWN = 1.1f;

// Game UI messages the tags follow (FRAME_MSG_GAME + n).
constexpr uint32_t GM_MAP_UI_PARTY_MODE_CHANGED = FRAME_MSG_GAME + 0x11a;
constexpr uint32_t GM_MAP_UI_QUEST_ACTIVE_CLEARED = FRAME_MSG_GAME + 0x150;
constexpr uint32_t GM_MAP_UI_QUEST_REMOVED = FRAME_MSG_GAME + 0x152;  // p1 {quest, ..}
constexpr uint32_t GM_MAP_UI_QUEST_ACTIVE_SET = FRAME_MSG_GAME + 0x153;
constexpr uint32_t GM_MAP_UI_MISSION_RESULT_1 = FRAME_MSG_GAME + 0x157;
constexpr uint32_t GM_MAP_UI_MISSION_RESULT_2 = FRAME_MSG_GAME + 0x158;
constexpr uint32_t GM_MAP_UI_TERRITORY = FRAME_MSG_GAME + 0xcd;

// The stack of a mission's tag: overview look, and whether the image
// control has the mouse focus.
void GmMapLocationBuildTokens(uint32_t mission, bool overview, bool hover,
                              TArray<GmMapImageToken>* tokens);
// Whether a mission's place pulses in the current party mode.
bool GmMapLocationIsPulsing(uint32_t mission);

// One of the 58 image lists: layout and the archive art it is cut from.
struct GmMapImageListInfo {
    uint32_t artFileId;
    bool wholeArt;
    uint32_t artWidth, artHeight;
    uint32_t imageWidth, imageHeight;
    float margins[4];  // left, top, right, bottom
    float anchor[2];
};
GmMapImageListInfo GmMapGetImageListInfo(uint32_t list);

// The image control's current tokens (empty for any other frame).
void GmMapLocationGetTokens(FrameId imageControl, TArray<GmMapImageToken>* tokens);

uint32_t GmMapLocationTagProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t GmMapLocationImageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
