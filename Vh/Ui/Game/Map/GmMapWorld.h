// The full-screen world map: one world drawn through a CGmMapView, one
// location tag per shown mission (GmMapCtlLocationTag.h), the player arrow,
// the quest markers and, for a mission whose map lies outside the world
// picture, the mission map as an inset (the embedded map window). The game
// view creates it as its child 146 with the world of the player's own
// mission as create parameter. A click on a tag opens the info and travel
// panel (GmMapInfo.h); a double click, the panel's travel button or the
// inset's district chooser travel, as a request to the UI game frame, and
// close the screen 0.5 s later.
//
// Two zoom levels: the overview fits the whole world into the frame, the
// detail view shows one world-map unit per frame unit; animated transitions
// join them. Worlds of at most 2048 units both ways have only the detail
// view.
//
// Invariants:
// - State is one of GM_MAP_WORLD_STATE_*; tags are enabled only in the
//   detail and overview states (never during a transition or a drag).
// - The view's centre stays clamped to the world (a world narrower than the
//   frame keeps its centre).
// - A travel to a port mission (flags 0x10000) sends nothing.
// - What the screen, its tags and its panel read of the game goes through
//   GmMapWorldSources (GmMapWorldSetSources, a test seam); mission rows come
//   from the map rules' state; the current mission, observing, the
//   followed agent's position, the camera direction and the move request
//   from the map window's sources (GmMapWindow.h), the map rectangle from
//   the map view's.
#pragma once

#include "Engine/Frame/FrameMsg.h"
#include "Vh/Ui/Game/Map/GmMapView.h"

#include <cstdint>

template <class T>
class TArray;

enum EGmMapWorldState : uint32_t {
    GM_MAP_WORLD_STATE_DRAGGING = 0,
    GM_MAP_WORLD_STATE_DETAIL = 2,
    GM_MAP_WORLD_STATE_OVERVIEW = 3,
    GM_MAP_WORLD_STATE_ZOOM_IN = 4,
    GM_MAP_WORLD_STATE_ZOOM_OUT = 5,
    GM_MAP_WORLD_STATE_CREATED = 6,
};

// Children by code.
constexpr uint32_t GM_MAP_WORLD_CHILD_CLOSE = 0;
constexpr uint32_t GM_MAP_WORLD_CHILD_GUILD_HALL = 1;
constexpr uint32_t GM_MAP_WORLD_CHILD_INSET_BUTTON = 2;
constexpr uint32_t GM_MAP_WORLD_CHILD_ARROW = 4;
constexpr uint32_t GM_MAP_WORLD_CHILD_INFO = 5;
constexpr uint32_t GM_MAP_WORLD_CHILD_INPUT_GUIDE = 6;
constexpr uint32_t GM_MAP_WORLD_CHILD_INSET = 7;
constexpr uint32_t GM_MAP_WORLD_CHILD_TITLE = 8;
constexpr uint32_t GM_MAP_WORLD_CHILD_TAG_FIRST = 9;  // + mission

constexpr uint32_t GM_MAP_WORLD_MSG_OPEN = FRAME_MSG_EX;  // p1 1 opening, 0 closing
constexpr uint32_t GM_MAP_WORLD_LARGE = 2048;
constexpr float GM_MAP_WORLD_DRAG_START = 3.0f;  // frame units a press moves before a drag
constexpr float GM_MAP_WORLD_TRAVEL_CLOSE = 0.5f;
constexpr float GM_MAP_WORLD_ZOOM_TIME = 0.4f;
constexpr float GM_MAP_WORLD_CLICK_ZOOM_OUT = 0.2f;
constexpr float GM_MAP_WORLD_PANEL_GAP = 28.0f;
constexpr uint32_t GM_MAP_WORLD_KEY_INSET = 182;
constexpr uint32_t GM_MAP_WORLD_KEY_ZOOM = 314;
constexpr uint32_t GM_MAP_WORLD_KEY_GM_MOVE = 84;
constexpr uint32_t GM_MAP_WORLD_PREF_INSET = 70;
constexpr uint32_t GM_MAP_WORLD_FILE_ZOOM_OUT = 52795;
constexpr uint32_t GM_MAP_WORLD_FILE_ZOOM_IN = 52793;

// Travel leaves as the UI game frame's requests (UiGame.h): UI_MSG_TRAVEL_MISSION
// with a District {mission, territory, language, instance}, UI_MSG_TRAVEL_DISTRICT
// with the guild hall's key, UI_MSG_TRAVEL_RETURN.

// The alliance that holds a contested place.
struct GmMapTerritoryHolder {
    const char16_t* name;
    const char16_t* tag;
    uint32_t faction;
    uint32_t points;
    uint32_t emblemFileId;  // 0 when it has none
};

// What the world map screen, its tags and its panel read of the game. Every
// procedure must be set.
struct GmMapWorldSources {
    bool (*hardMode)();  // the party's mode flag
    uint32_t (*mapType)(uint32_t mission);
    bool (*completed)(uint32_t mission, bool hard);
    bool (*bonus)(uint32_t mission, bool hard);
    uint32_t (*missionState)(uint32_t mission, bool hard);  // 0..3
    bool (*hardUnlocked)(uint32_t mission);                 // in the second unlock set
    bool (*questCompleted)(uint32_t quest);
    // Null when no alliance holds it.
    const GmMapTerritoryHolder* (*territoryHolder)(uint32_t mission);
    float (*random)();  // 0..1
    GmMapRectU (*worldRect)(uint32_t world);
    void (*worldMissions)(uint32_t world, TArray<uint32_t>* missions);
    uint32_t (*hallMission)();         // 883 when none
    const uint8_t* (*hallLocation)();  // null when none
    bool (*gameMaster)();
    uint32_t (*prefFlag)(uint32_t flag);
    void (*setPrefFlag)(uint32_t flag, uint32_t value);
    void (*preferredDistrict)(uint32_t mission, int32_t* territory, uint32_t* language);
};
// Installs sources (null puts the game's back); returns the previous ones
// (null for the game's).
const GmMapWorldSources* GmMapWorldSetSources(const GmMapWorldSources* sources);
const GmMapWorldSources& GmMapWorldGetSources();

// A mission's place on the world map: its marker, else the centre of its
// rectangle.
GmMapPos GmMapWorldGetMissionLocation(uint32_t mission);

// The player's last known place, used while no character is controlled,
// goes back to none (a new session; tests).
void GmMapWorldResetLastPlayer();

// What tests read of a screen frame (false for any other frame).
struct GmMapWorldInfo {
    uint32_t state;
    bool large;
    bool outside;
    float amount;
    GmMapPos center;
    GmMapRectF viewRect;
};
bool GmMapWorldGetInfo(FrameId frameId, GmMapWorldInfo* info);

// The game view's child 146.
uint32_t GmMapWorldProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
