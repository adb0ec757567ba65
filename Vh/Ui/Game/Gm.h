// The game view: the game UI context (GmContext.h), the camera (GmCam.h),
// and the game view frame (CONTROL_GAME_VIEW, child 6 of the game frame;
// create parameter a pointer to the mission connect flags). The frame builds
// the HUD when it is created (desktop or mobile layout, playing or
// observing), places the customisable children from the window preferences,
// keeps their hide bytes, applies its layout forms, fades the error line and
// the observer game list on its timers, rebuilds the HUD in place on
// UI_MSG_GAME_VIEW_REBUILD and says UI_MSG_GAME_LEAVE when it goes. Each
// frame it does the per-frame work of GmViewFrame.h.
//
// Invariants:
// - There is one game view at a time: its state lives in this module's
//   statics, reset by GmViewInitState at creation; its mobile flag is fixed
//   for its life.
// - The camera (GmCam.h) is the one view the game view renders from: each
//   frame it steps the camera and draws from its output.
// - A timer whose child is gone (a rebuild took it) does nothing.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameMsg.h"
#include "Vh/Ui/Game/GmCam.h"
#include "Vh/Ui/Game/GmContext.h"
#include "Vh/Ui/UiGameWindows.h"

#include <cstdint>

// CONTROL_GAME_VIEW.
uint32_t GmViewProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// The game view's children by child code: the HUD elements and popups below
// CONTROL_DIRECTLY_MAPPED_TERM (the floating dialogs 19 to 76 among them,
// GmViewDialogs.h), the observer party frames at that code, and the
// agent-bound frames in four ranges of their own.
enum EGmViewCode : uint32_t {
    GM_VIEW_CODE_ANIM_MONITOR = 0,
    GM_VIEW_CODE_CINEMATIC = 1,
    GM_VIEW_CODE_CREDITS = 2,
    GM_VIEW_CODE_CREDITS_2 = 3,
    GM_VIEW_CODE_ERROR_LINE = 4,
    GM_VIEW_CODE_PERF = 7,
    GM_VIEW_CODE_QUEST_COMPLETE = 8,
    GM_VIEW_CODE_OVERLAY = 9,
    GM_VIEW_CODE_BOOK = 10,
    GM_VIEW_CODE_BUNDLE = 11,
    GM_VIEW_CODE_CAMERA_SWIPE = 12,
    GM_VIEW_CODE_CHAT = 13,
    GM_VIEW_CODE_COMPASS = 14,
    GM_VIEW_CODE_DAMAGE_MONITOR = 15,
    GM_VIEW_CODE_CLOCK = 16,
    GM_VIEW_CODE_DEV_SOUND = 17,
    GM_VIEW_CODE_DEV_TEXT = 18,
    GM_VIEW_CODE_EFFECTS = 77,
    GM_VIEW_CODE_DISTRICT = 78,
    GM_VIEW_CODE_DNSTAT = 79,
    GM_VIEW_CODE_INPUT_GUIDE = 82,
    GM_VIEW_CODE_JOYSTICK = 84,
    GM_VIEW_CODE_LEVEL_PROGRESS = 85,
    GM_VIEW_CODE_MISSION_PROGRESS = 90,
    GM_VIEW_CODE_MISSION_STATUS = 91,
    GM_VIEW_CODE_MOBILE_ACTIONS = 93,
    GM_VIEW_CODE_MOBILE_WEAPONS = 94,
    GM_VIEW_CODE_MOBILE_START_MENU = 95,
    GM_VIEW_CODE_OBSERVE_AUTO = 96,
    GM_VIEW_CODE_OBSERVED_PARTIES = 98,
    GM_VIEW_CODE_PARTY_MISSION = 100,
    GM_VIEW_CODE_REDIRECT = 101,
    GM_VIEW_CODE_ITEM_CONFIRM = 102,
    GM_VIEW_CODE_PROXIMITY = 103,
    GM_VIEW_CODE_NPC_DIALOGUE_1 = 104,
    GM_VIEW_CODE_NPC_DIALOGUE_2 = 105,
    GM_VIEW_CODE_BLURB = 106,
    GM_VIEW_CODE_HINT = 107,
    GM_VIEW_CODE_NOTIFY_TEXT = 108,
    GM_VIEW_CODE_UNLOCK_BLURB = 109,
    GM_VIEW_CODE_SCORE_SUMMARY = 112,
    GM_VIEW_CODE_SKILL_BAR = 113,
    GM_VIEW_CODE_SKILL_MONITOR = 114,
    GM_VIEW_CODE_SKILL_UPKEEP = 115,
    GM_VIEW_CODE_SKILL_WARMUP = 116,
    GM_VIEW_CODE_GOLD_SPLIT = 117,
    GM_VIEW_CODE_ITEM_SPLIT = 118,
    GM_VIEW_CODE_ITEM_AMOUNT = 119,
    GM_VIEW_CODE_STAT_ENERGY = 120,
    GM_VIEW_CODE_STAT_HEALTH = 121,
    GM_VIEW_CODE_START_MENU = 122,
    GM_VIEW_CODE_TARGET = 123,
    GM_VIEW_CODE_TASK_TRACKER = 124,
    GM_VIEW_CODE_TRADE_BUTTON = 125,
    GM_VIEW_CODE_WEAPON_BAR = 126,
    GM_VIEW_CODE_START_ICON_FIRST = 127,  // start-menu item n at 127 + n
    GM_VIEW_CODE_OBSERVER_GAMES = 146,
    CONTROL_DIRECTLY_MAPPED_TERM = 147,  // also the observer party frames
    GM_VIEW_CODE_HINT_BOX = 296,
    GM_VIEW_RANGE_AGENT_FLOAT = 0x1000000,
    GM_VIEW_RANGE_AGENT_MONOLOGUE = 0x2000000,
    GM_VIEW_RANGE_AGENT_NAME = 0x3000000,
    GM_VIEW_RANGE_PARTY_LABEL = 0x4000000,
    GM_VIEW_RANGE_SIZE = 0x1000000,
};

// The game view's flags word (GmViewGetFlags).
constexpr uint32_t GM_VIEW_FLAG_HIGHLIGHT = 0x2;  // the agent view highlights an agent
constexpr uint32_t GM_VIEW_FLAG_SKILL_LOG = 0x4;
constexpr uint32_t GM_VIEW_FLAG_EXAMINE = 0x8;          // a game master's examine mode
constexpr uint32_t GM_VIEW_FLAG_LEVEL_LABEL = 0x10;     // the level progress label was made
constexpr uint32_t GM_VIEW_FLAG_HUD_HIDDEN = 0x20;      // the HUD started hidden
constexpr uint32_t GM_VIEW_FLAG_OWN_MISSION = 0x40;     // mission kind 4 or its own flag
constexpr uint32_t GM_VIEW_FLAG_NO_PREF_21 = 0x80;      // preference flag 21 off
constexpr uint32_t GM_VIEW_FLAG_NO_PREF_23 = 0x400;     // preference flag 23 off
constexpr uint32_t GM_VIEW_FLAG_MISSION_20000 = 0x800;  // game map, mission flag 0x20000
constexpr uint32_t GM_VIEW_FLAG_PREF_89 = 0x4000;
constexpr uint32_t GM_VIEW_FLAG_PREF_90 = 0x8000;
constexpr uint32_t GM_VIEW_FLAG_NO_INTERACT = 0x10000;   // interactions blocked
constexpr uint32_t GM_VIEW_FLAG_CONCISE = 0x20000;       // concise skill descriptions
constexpr uint32_t GM_VIEW_FLAG_SCORE_RAISED = 0x40000;  // the score summary is raised
constexpr uint32_t GM_VIEW_FLAG_GAMES_FADED = 0x80000;   // the observer game list faded out
uint32_t GmViewGetFlags();
void GmViewSetFlags(uint32_t set, uint32_t clear);

// Bit 0 of the game view's create parameter (the mission connect flags):
// the HUD starts hidden.
constexpr uint32_t GM_VIEW_CREATE_HUD_HIDDEN = 0x1;
// The rebuild of the whole HUD in place (p1: {kind}; kind 2 rebuilds).
constexpr uint32_t UI_MSG_GAME_VIEW_REBUILD = FRAME_MSG_GAME + 0x86;
// The game view's timers: the error line fades in, the observer game list
// fades out.
constexpr uint32_t GM_VIEW_TIMER_ERROR_LINE = 0;
constexpr uint32_t GM_VIEW_TIMER_OBSERVER_GAMES = 1;
// The camera's output of the last update.
struct GmViewCamera {
    Coord3f eye;
    Coord3f lookAt;
    float fov;
};
const GmViewCamera& GmViewGetCamera();
void GmViewSetCamera(const GmViewCamera& camera);

// Resets the statics for a new game view: flags, hide bytes, camera output
// and size.
void GmViewInitState();
// The last layout size {width, height}; 0 x 0 without a game view.
void GmViewGetSize(float size[2]);
void GmViewSetSize(const float size[2]);
// The title naming a HUD child in the customisation (text id), 0 for none.
uint32_t GmViewGetChildTitle(uint32_t code);
// The large touch layout (client feature 2), fixed when the game view is
// created.
bool GmViewIsMobileLayout();
void GmViewSetMobileLayout(bool mobile);
// The hide bytes: one bit per show type (reason) for each child code; a
// child shows only while its byte is zero. GmViewSetShown asserts the code
// ("controlCode < CONTROL_DIRECTLY_MAPPED_TERM") and the show type
// ("showType < SHOW_TYPES") and shows or hides an existing child by the new
// byte; GmViewResetShown clears every byte (a new game view).
constexpr uint32_t SHOW_TYPES = 4;
void GmViewSetShown(FrameId gameView, uint32_t code, bool show, uint32_t showType);
bool GmViewIsCodeHidden(FrameId gameView, uint32_t code);
void GmViewResetShown();
// GmViewSetShown for codes 10 to 146 (show type 1) or 11 to 144 (show type
// 2); any other type asserts. While observing, the observer party frames
// (code CONTROL_DIRECTLY_MAPPED_TERM) then follow the party window's byte.
void GmViewSetShownAll(FrameId gameView, uint32_t showType, bool show);
// Places the index-th customisable child of the current mode from its window
// preference (asserts "customizeIndex < create.codeCount") and shows it for
// show type 3 by the table flag or the preference's shown bit.
void GmViewApplyPlacement(FrameId gameView, uint32_t index);
void GmViewApplyPlacementOfPref(FrameId gameView, uint32_t pref);
// Creates the start-menu icons that exist, show and are missing (items 16
// down to 0, child 127 + item).
void GmViewCreateStartMenuIcons(FrameId gameView);
// Destroys the first child of the code (true when there was one), or every
// child of the code.
bool GmViewDestroyChild(FrameId gameView, uint32_t code);
void GmViewDestroyAllChildren(FrameId gameView, uint32_t code);
// The HUD children the player can place, for the window customization page
// (UI_MSG_GET_MOVABLE_WINDOWS): 30 while playing, 9 while observing; handles
// go from child code GM_VIEW_FIRST_FREE_CODE on. Asserts "create".
constexpr uint32_t GM_VIEW_FIRST_FREE_CODE = 148;
void GmViewGetCustomizeInfo(FrameId gameView, GmMovableWindows* out);
// The party window and the observer game list, toggled by their start-menu
// items (GmViewAux.cpp; see GmViewFrame.h).
void GmViewTogglePartyWindow(FrameId gameView);
void GmViewToggleObserverList(FrameId gameView);
// Rebuilds the whole HUD in place (the create parameter: the mission
// connect flags the view was created with).
void GmViewRebuild(FrameId gameView, uintptr_t createParam);
// The map's models the game view queued in its last frame (for tests and
// the frame statistics).
uint32_t GmViewGetDrawnModels();

// What the game view's creation asks of the item client and the heroes,
// and where it says what it finds (GmViewSetEntryHost; null restores the
// program's own).
struct GmViewEntryHero {
    uint32_t agent;
    uint32_t pointsUnspent;
    uint32_t pointsTotal;
    bool skillBarEmpty;
    bool weaponSlotEmpty;
};
struct GmViewEntryHost {
    // The item client's report at entry: the three outpost values (0: not
    // reported) and its condition. The item client reports neither yet:
    // the program's own answers nothing reported.
    void (*itemReport)(uint32_t values[3], uint32_t* condition);
    // The active hero of an index (false past the last).
    bool (*hero)(uint32_t index, GmViewEntryHero* out);
    // A line for the chat (CommCliShowCodedText).
    void (*chatLine)(uint32_t channel, const char16_t* coded);
    // The agents of the world's characters (the agent view's, while it
    // runs).
    void (*characters)(TArray<uint32_t>* out);
};
void GmViewSetEntryHost(const GmViewEntryHost* host);
// The agent view's mask of characters (the party labels' agents).
constexpr uint32_t GM_VIEW_AGENT_MASK_CHARACTERS = 0xdb;
// The texts the entry shows in the chat, and the condition of the item
// client's report that opens the auxiliary inventory.
constexpr uint32_t GM_VIEW_TEXT_ITEM_REPORT[3] = {32923, 32921, 32922};
constexpr uint32_t GM_VIEW_TEXT_HERO_POINTS = 56362;
constexpr uint32_t GM_VIEW_TEXT_HERO_NO_SKILLS = 56560;
constexpr uint32_t GM_VIEW_TEXT_HERO_NO_WEAPON = 56561;
constexpr uint32_t GM_VIEW_ENTRY_CHAT_CHANNEL = 10;
constexpr uint32_t GM_VIEW_ITEM_CONDITION_AUXILIARY = 6;
// The mission kind (the client data's first kind word) whose missions draw
// no game view label (flag GM_VIEW_FLAG_OWN_MISSION), and the kind that
// tells the help guide nothing.
constexpr uint32_t GM_VIEW_MISSION_KIND_OWN = 4;
constexpr uint32_t GM_VIEW_MISSION_KIND_NO_GUIDE = 14;
// The agent view's display mask (full labels near the focus): the default,
// and with preference flag 59 on a game map of a mission of flag 0x40000.
constexpr uint32_t GM_VIEW_DISPLAY_MASK = 0x404;
constexpr uint32_t GM_VIEW_DISPLAY_MASK_OBSERVING = 0x800249F;
constexpr uint32_t GM_VIEW_DISPLAY_MASK_PLAYING = 0xA00249F;
constexpr uint32_t GM_VIEW_PREF_FLAG_DISPLAY = 59;
// The sound of leaving the world (an interface sound; the archive names
// it).
constexpr const char16_t* GM_VIEW_SOUND_LEAVE = u"Ui\\GameLeave";
// The mobile start menu's art: twelve 64 x 64 images side by side (the
// archive's file; this id stands for it until the art is named).
constexpr uint32_t GM_VIEW_ART_MOBILE_START_MENU = 143782;
constexpr uint32_t GM_VIEW_MOBILE_START_MENU_IMAGES = 12;
constexpr uint32_t GM_VIEW_MOBILE_START_MENU_ART_WIDTH = 1024;
// The creation time of the game view (TimeGetMs).
uint32_t GmViewGetCreateTime();
void GmViewSetCreateTime(uint32_t ms);

// Hands the game frame's state machine the game windows it makes and calls
// (UiGameSetWindows): creation, the game view, the camera start and the
// skill icon cache; the login screen's account choice its alias compare
// (VnAcctNameCompare); and the interface's context the game UI context's
// create, reset and destroy (UiContextSetGameHooks). Called before the
// interface's context is made.
void GmInstallShellWindows();
