// The game view's per-frame work: what the world under the HUD does each
// frame. GmViewProc hands the per-frame messages to GmViewFrameProc:
// - FRAME_MSG_TICK: the walk tick (unless observing), the agent view's
//   tick, the proximity list's tick, the mission client's tick and the
//   click meter lowered;
// - FRAME_MSG_FRAME (the update): the handheld's disconnect after a gap of
//   more than five seconds, the pending downloads, the message queue's flush
//   period, the camera step with the 3-D view it gives (GmViewSetView) and
//   the agent view's camera, the agent texts and the person queue, and the
//   frame's check words;
// - FRAME_MSG_PREPARE (GmViewPrepare): the model clock, the map's view, the
//   agents and the map collected into the render list, the hover pick on
//   every fourth prepare and the cursor art by the hovered type;
// - FRAME_MSG_RENDER_3D: the render list through post-processing, unless
//   the score summary is raised or the observer game list covers the view;
// - FRAME_MSG_NOTIFY: the children's notifications (GmViewNotify), then
//   FrameDefProc.
// It also keeps the game view's own small windows (GmViewAux.cpp): the party
// window with the observer's party frames, the proximity interactions list,
// the observer game list and the skill event log's chat lines.
// Before each of them the 3-D view is set from the camera's last output
// when its eye and look-at differ; the transforms are put back after the
// message, so the HUD's passes keep their own.
//
// Invariants:
// - Every outward call goes through one GmViewFrameHost (defaults reach the
//   modules; a test installs a recording one).
// - The render list lives from the prepare to the render of one frame; it
//   keeps its room, so a steady frame allocates nothing. Its first models
//   are the agent view's references, closed after the render (or by the
//   next prepare when no render came).
// - An invalid frustum (a corner beyond a million units) is logged and the
//   view returns to identity; the frame goes on.
// - Interface thread only; no locks.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Model/ModelServices.h"

#include <cstdint>

// The game view flag (GmViewGetFlags) that makes the 3-D pass clear the
// colour; agents show in the map's reflection with GM_VIEW_FLAG_MISSION_20000.
constexpr uint32_t GM_VIEW_FLAG_CLEAR_COLOUR = 0x1000;  // the 3-D pass clears the colour

// The far distance of the game view's perspective.
constexpr float GM_VIEW_FAR = 48000.0f;
// The handheld's largest gap between two updates (100 ns units).
constexpr uint64_t GM_VIEW_UPDATE_GAP = 50000000;
// The hover pick's masks: playing, observing, and while a drag hovers.
constexpr uint32_t GM_VIEW_HOVER_MASK = 0x60026db;
constexpr uint32_t GM_VIEW_HOVER_MASK_OBSERVING = 0x40026db;
constexpr uint32_t GM_VIEW_HOVER_MASK_DRAG = 0x2000000;
// The cursor art over a hostile character and over any other agent.
constexpr uint32_t GM_VIEW_CURSOR_HOSTILE = 9077;
constexpr uint32_t GM_VIEW_CURSOR_AGENT = 9075;

// The outward calls of the per-frame work. Every member is set (the
// defaults, or a test's); GmViewFrameSetHost(nullptr) restores the defaults.
struct GmViewFrameHost {
    bool (*observing)();
    bool (*cinematicRunning)();
    bool (*isSteamDeck)();
    bool (*oldFov)();       // command-line flag 25: the perspective of mode 0
    bool (*mapReady)();     // a map is loaded and current
    uint64_t (*timeNow)();  // 100 ns units
    uint32_t (*random)();
    // Tick.
    void (*walkTick)(float seconds);
    void (*agentTick)(float seconds);
    void (*proximityTick)(float seconds);  // called while the list (child 103) exists
    void (*missionTick)(float seconds);
    void (*lowerClickMeter)(float seconds);
    // Update.
    void (*gameDisconnect)(uint32_t reason);
    void (*downloadFlush)();
    int32_t (*configValue)(const char* name, int32_t defaultValue);
    void (*setMsgQueueFlushMs)(uint32_t ms);
    void (*camUpdate)(float seconds, Coord3f* eye, Coord3f* lookAt, float* fov);
    void (*agentSetCamera)(const Coord3f& eye, const Coord3f& lookAt);
    void (*agentTextUpdate)();
    void (*personUpdate)(float seconds);
    // Prepare.
    void (*modelAdvanceTime)(float seconds);
    void (*mapUpdateView)(float seconds, const Coord3f& eye, const Coord3f& lookAt,
                          const Coord3f& up, Coord3f* direction);
    void (*modelViewSetCurrent)(const Coord3f& eye, const Coord3f& direction);
    void (*agentRender)(float seconds, TArray<HGrModel>* list);
    void (*clearCursor)(FrameId gameView);
    bool (*pointerValid)();
    uint32_t (*pickAgent)(uint32_t mask, const float point[2]);
    void (*clearHover)();
    bool (*mouseButtonDown)(uint32_t button);
    void (*setHover)(uint32_t agent);
    uint32_t (*agentType)(uint32_t agent);
    uint32_t (*agentAllegiance)(uint32_t agent);
    void (*setCursorArt)(FrameId gameView, uint32_t fileId);
    void (*mapPasses)(float seconds, const HGrModel* reflected, uint32_t reflectedCount,
                      TArray<HGrModel>* list, bool* clear, uint32_t* colour);
    void (*endSubFrame)();
    // Render.
    void (*postProcRender)(uint32_t count, const HGrModel* models, bool clearColour,
                           uint32_t colour);
    // The gamepad's mode: the agent view's auto-target mode (EAvAutoTargetMode)
    // and the proximity list's re-evaluation.
    void (*setAutoTargetMode)(uint32_t mode);
    void (*proximityUpdate)(FrameId gameView, bool applyForm);
    // The game view's own windows.
    uint32_t (*mapKind)();  // MISSION_MAP_*
    bool (*gamepadActive)();
    // The agent view's interaction marks: a mask added or removed.
    void (*interactionMarks)(uint32_t mask, bool add);
    // The player has a party (observing: the game map has one to observe).
    bool (*hasParty)();
    uint32_t (*partyCount)();                      // the parties of the game map
    uintptr_t (*ownMissionData)();                 // the observer game list's create record
    const char16_t* (*agentName)(uint32_t agent);  // coded; null for no valid agent
    // The mobile layout's measures: one effect icon, the action cluster's
    // natural size (0 x 0: none given).
    float (*effectIconSize)();
    void (*actionClusterSize)(float* width, float* height);
};
// Installs a host (the caller keeps it alive); null restores the defaults.
void GmViewFrameSetHost(const GmViewFrameHost* host);
const GmViewFrameHost& GmViewFrameGetDefaultHost();
const GmViewFrameHost& GmViewFrameGetHost();

// The game view's own windows (GmViewAux.cpp); their state goes with
// GmViewFrameReset.
// - The party window (child 99, with its mission window 100): shown only
//   with a party; an existing one is activated. The toggle (Gm.h) shows and
//   hides it on a game map and activates it in an outpost; observing, it
//   flips the party window's hide byte (reason 0), which the observer party
//   frames (code CONTROL_DIRECTLY_MAPPED_TERM) follow, and keeps preference
//   flag 36.
void GmViewShowPartyWindow(FrameId gameView, bool show);
// The notifications of the party window and the observer party frames while
// observing: 9 opens the party menu, 7 closes a frame, 8 splits off a party
// into a new frame while fewer frames are open than the map has parties.
void GmViewPartyNotify(FrameId gameView, const FrameMsgNotify& notify);
uint32_t GmViewGetObserverFrameCount();
// The proximity interactions list (child 103) shows while the player plays,
// no cinematic runs and a gamepad is active or the layout is mobile; it adds
// its interaction mask to the agent view's marks while shown. Hiding it
// drops the queued proximity records newest first, each broadcast as
// FRAME_MSG_GAME + 0x145 {first two words}.
constexpr uint32_t GM_VIEW_PROXIMITY_MASK_GAME = 1777;
constexpr uint32_t GM_VIEW_PROXIMITY_MASK = 1696;
void GmViewUpdateProximityList(FrameId gameView, bool applyForm);
bool GmViewProximityListShown();
// Lists a record {agent, action, unused} in the proximity tracker as a
// rescan would; false when the agent is listed already.
bool GmViewQueueProximityRecord(const uint32_t record[3]);
// The observer game list (child 146) fades in (state 0), shows over the
// hidden HUD (state 2, set by the view's timer 1) and fades out to its
// destruction (state 1); the state is the list's user data.
constexpr uint32_t GM_VIEW_OBSERVER_LIST_FADING_IN = 0;
constexpr uint32_t GM_VIEW_OBSERVER_LIST_FADING_OUT = 1;
constexpr uint32_t GM_VIEW_OBSERVER_LIST_SHOWN = 2;
void GmViewShowObserverList(FrameId gameView, bool show);
bool GmViewObserverListIsOpen(FrameId gameView);
void GmViewAuxReset();
// Before the HUD is rebuilt in place and when the view goes: the proximity
// list is hidden (its mask and queue dropped) and no observer party frame
// counts as open.
void GmViewAuxDropHud(FrameId gameView);
// The mobile layout (GmViewMobile.cpp) of a view of W x H: the joystick and
// the swipe zone, the proximity list, the centre column (level progress,
// stat bars, target, skill monitors), the right column (action cluster at
// its largest scale s, party window), the left column (chat, weapons,
// compass, task tracker, mission progress, the start menu right of the
// compass with the dialogue lines below), the party's mission window and
// the effects; e = W x 0.0146484375 is the edge. A child that is missing is
// skipped; a size that is not positive does nothing.
void GmViewMobileLayout(FrameId gameView, float width, float height);

// The camera swipe zone's touch record (the value of its notifications):
// the touch, its point in the zone's frame and the motion since the last.
struct GmSwipeTouch {
    uint32_t id;
    float point[2];
    float delta[2];
};
// The broadcasts of the children's notifications (FRAME_MSG_GAME + n).
constexpr uint32_t GM_MSG_START_MENU_MESSAGE = 0x180;
constexpr uint32_t GM_MSG_TRADE_TARGET = 0x1b0;
// The game view's dialog of the level progress.
constexpr uint32_t GM_VIEW_DIALOG_LEVEL = 10;

// The children's notifications (p1 of FRAME_MSG_NOTIFY); the message goes
// on to FrameDefProc afterwards. The floating dialogs answer their close
// (1); the camera swipe zone (12) keeps one touch at a time; the party's
// error box (6: the party battle and the mission status's content), the
// joystick (84), the level progress (85), the mobile action cluster (93)
// and start menu (95), the start-menu message dialog (97), the party window
// and the observer party frames (99, 147, GmViewPartyNotify), the item
// question (102: its confirmation discards the item), the proximity list
// (103: a chosen {agent, action}), "NotifyText" (108), the salvage
// questions (110, 111: game messages 122 / 121, or 120 on refusal), the
// gold and item discard amounts (117, 118; no gold and unknown items are
// dropped), the move amount dialog (119: asked with control message 86 for
// {bag, slot}), the start menu's bar (122: {item, x, y}) and icons (127 to
// 143), the trade button (125) and the observer game list (146: its close).
// Of the dialogs: the inventory (17: its aggregate window's preference and
// state, the equipment sets, the PvM items), the aggregate inventory (19:
// its creation and end told to the inventory), the map window (23), the
// party menu (28), the mission selection (43) and the trade window (its
// change notice 7 starts the item questions' quiet minute; its end, 8,
// shows the inventory and hides the trade button; its destruction shows the
// button again for another player's character as the target).
void GmViewNotify(FrameId gameView, const FrameMsgNotify& notify);

// The per-frame messages; false when the message is none of them.
bool GmViewFrameProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);
// Resets the per-frame statics for a new game view (at its creation and
// when it goes): the previous update's time, the hover state, the list.
void GmViewFrameReset();

// The 3-D view from eye to look-at (up (0, 0, -1)) with the perspective of
// the game view's frame; fov 0 asserts ("fov != 0.0f"). An invalid frustum
// is logged and leaves the identity.
void GmViewSetView(FrameId gameView, const Coord3f& eye, const Coord3f& lookAt, float fov);
// The prepare step (p1 of FRAME_MSG_PREPARE: the elapsed seconds).
void GmViewPrepare(FrameId gameView, float seconds);
