// The game view's input: what the player's keys, clicks, drags, wheel turns
// and gamepad sticks over the world do when no HUD child or floating dialog
// takes them. GmViewProc hands the input messages to GmViewInputProc, which
// turns them into walk controller and camera input, selection, skill use and
// commands of the character client, floating dialogs toggled by their keys,
// drops of gold and items on the world and, for game masters, the developer
// keys.
//
// Key down runs seven steps in order, the first that takes the key ends it:
// the developer keys, the free camera, the cinematic (swallows every key),
// the start-menu bindings (a key whose bound items are all disabled is
// swallowed), key command 140 and the open observer list, the walk
// controller and the constant command table (keys 128 to 317).
//
// Invariants:
// - Every input path checks the view's state (cinematic, observer list,
//   observing) before it acts: input never reaches an assertion. The
//   assertions of GmViewSelectAgent and GmViewGameMasterKey are the
//   callers' contract (this module's own callers).
// - The held-key flags (0x4000, 0x8000, 0x10000) follow their keys and
//   return to their preference values on release.
// - The outward calls go through one GmViewInputHost (its defaults reach
//   the walk controller, the camera, the clients and the agent view); entries
//   the clients do not offer yet log one line naming the entry and do
//   nothing.
// - Interface thread only; no locks.
#pragma once

#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

struct PartyMember;

// The input bits of the game view's flags word (GmViewGetFlags).
constexpr uint32_t GM_VIEW_FLAG_POINTER_MOVED = 0x1;
constexpr uint32_t GM_VIEW_FLAG_POINTER_INSIDE = 0x100;
constexpr uint32_t GM_VIEW_FLAG_DRAG_HOVER = 0x200;
constexpr uint32_t GM_VIEW_FLAG_NAMES_OVERRIDE = 0x100000;

// Key commands with names of their own.
constexpr uint32_t GM_KEY_ACT_ON_TARGET = 128;
constexpr uint32_t GM_KEY_OBSERVER_LIST = 140;
constexpr uint32_t CONST_KEY_ACTION_CANCEL = 175;
constexpr uint32_t GM_KEY_UNDO = 302;
constexpr uint32_t CONST_KEY_COMMAND_HENCHMEN = 214;
constexpr uint32_t CONST_KEY_COMMAND_PARTY_CANCEL = 219;
// Developer keys (raw key codes, modifiers Ctrl and Shift).
constexpr uint32_t GM_DEV_KEY_CONCISE = 68;
constexpr uint32_t GM_DEV_KEY_FREE_CAMERA = 70;
constexpr uint32_t GM_DEV_MODIFIERS = 6;
// Registration flags: the key commands (any modifiers) and the developer
// keys (over the focus, Ctrl and Shift); the concise toggle's key while it
// is engaged (over the focus, any modifiers, so that its release arrives).
constexpr uint32_t GM_KEY_FLAGS_COMMAND = 4;
constexpr uint32_t GM_KEY_FLAGS_DEV = 41;
constexpr uint32_t GM_KEY_FLAGS_HELD = 5;

// Broadcasts (FRAME_MSG_GAME + n).
constexpr uint32_t GM_MSG_SELECT_AGENT = 0xb3;  // {how, agent}: 2 click, 3 double, 4 key
constexpr uint32_t GM_MSG_SELECT_PLAYER = 0xb4;
constexpr uint32_t GM_MSG_HINT = 0xe1;
constexpr uint32_t GM_MSG_HERO_SELECT = 0x1a3;
constexpr uint32_t GM_MSG_PET_SELECT = 0x1bf;
constexpr uint32_t GM_MSG_TEMPLATE_OPEN = 0x1c4;
constexpr uint32_t GM_MSG_TEMPLATE_QUERY = 0x1c5;  // {kind, handled}
constexpr uint32_t GM_MSG_TEMPLATE_SKILLS = 0x1c6;
constexpr uint32_t GM_MSG_TEMPLATE_CODE = 0x1c7;
constexpr uint32_t GM_MSG_TEMPLATE_EQUIP = 0x1c8;

// Select flags of GmViewSelectAgent.
constexpr uint32_t GM_SELECT_DBL_CLICK = 0x1;
constexpr uint32_t GM_SELECT_DUE_TO_CLICK = 0x2;
constexpr uint32_t GM_SELECT_NO_INTERACT = 0x4;

// The click meter's hint: after this many clicks on agents without action.
constexpr float GM_VIEW_CLICK_METER_HINT = 5.0f;

// The outward calls of the input. Every member is set (the defaults, or a
// test's); GmViewInputSetHost(nullptr) restores the defaults.
struct GmViewInputHost {
    // The walk controller.
    void (*walkKeyDown)(uint32_t key, bool* handled);
    void (*walkKeyUp)(uint32_t key, bool* handled);
    void (*walkRegisterKeys)(FrameId frame);
    void (*walkMouseButton)(uint32_t buttons, bool pressed);
    void (*walkMouseRelease)();
    void (*walkMouseMove)(const float point[2]);
    void (*walkStop)();
    // The controller steers toward the point under the pointer.
    void (*walkClickMove)(const float screenPoint[2]);
    void (*walkCancel)();
    void (*walkGoToDevLocation)(uint32_t index);
    void (*walkDevMoveToPointer)(const float point[2]);
    void (*walkSetStickInput)(const float stick[2]);
    // The camera.
    void (*camSetMode)(uint32_t mode, uint32_t on);
    uint32_t (*camGetMode)(uint32_t mode);
    void (*camZoom)(float delta);
    void (*camRotate)(uint32_t buttons, float x, float y);
    void (*camSetPanInput)(float x, float y);
    void (*camSetLookBehind)(uint32_t on);
    void (*camSetFreeLook)(uint32_t on);
    void (*camSetLookAtAgent)(uint32_t agent);
    void (*camFollowAgent)(uint32_t agent);
    void (*camNoteClickMove)();
    bool (*camFreeKeyDown)(uint32_t key);
    bool (*camFreeKeyUp)(uint32_t key);
    void (*camRegisterFreeKeys)(FrameId frame);
    // The world under the pointer: false without a world position.
    bool (*worldPoint)(const float screenPoint[2], float worldPoint[3]);
    // The agent view.
    bool (*agentValid)(uint32_t agent);
    uint32_t (*agentType)(uint32_t agent);
    uint32_t (*agentAllegiance)(uint32_t agent);
    uint32_t (*agentViewFlags)(uint32_t agent);  // the character view's flags
    uint32_t (*agentDataFlags)(uint32_t agent);
    uint32_t (*pickAgent)(uint32_t mask, const float screenPoint[2]);
    uint32_t (*hoverAgent)();
    uint32_t (*selectNearest)(uint32_t mask);
    uint32_t (*selectNext)(uint32_t mask);
    uint32_t (*selectPrevious)(uint32_t mask);
    uint32_t (*selectRight)(uint32_t mask);
    uint32_t (*selectLeft)(uint32_t mask);
    void (*selectSetTarget)(uint32_t agent);
    void (*selectClear)();
    uint32_t (*getTarget)();
    uint32_t (*getManualTarget)();
    uint32_t (*getAutoTarget)();
    void (*setNameMask)(uint32_t mask);
    void (*writeErrorLog)(const char* fileName);
    // The character client and the core actions.
    uint32_t (*controlledAgent)();
    uint32_t (*carriedGold)();
    void (*discardGold)(uint32_t amount);
    void (*useOnAgent)(uint32_t agent, uint32_t value);
    void (*targetCalledAgent)();
    void (*sendCallout)(uint32_t kind, uint32_t agent);
    void (*sendCancelAction)();
    void (*sendPosition)();
    void (*useSkill)(uint32_t agent, uint32_t slot);
    uint32_t (*coreActionFor)(uint32_t agent);
    void (*coreDoAction)(uint32_t action, uint32_t agent, bool singleClick);
    const char16_t* (*playerPlainName)(uint32_t agent);  // null: none
    // A hero commander's hero agent (0: none), a character's pet (0: none).
    uint32_t (*heroCommanderAgent)(uint32_t commander);
    uint32_t (*petOf)(uint32_t agent);
    // A hero's skill bar: the slot's skill (0: none), whether it is in use,
    // and the requests.
    uint32_t (*heroSkill)(uint32_t hero, uint32_t slot);
    bool (*heroSkillActive)(uint32_t hero, uint32_t slot);
    void (*heroToggleSkill)(uint32_t hero, uint32_t slot);
    void (*heroCancelSkill)(uint32_t hero, uint32_t slot);
    void (*heroUseSkill)(uint32_t hero, uint32_t slot);
    // The party.
    uint32_t (*partyCalledTarget)();
    const PartyMember* (*partyMember)(uint32_t index);
    uint32_t (*partyMemberCount)();
    // Chat: the last whisper partner (null: none), chat commands and the
    // chat modifier.
    const char16_t* (*lastWhisper)();
    void (*sendChatCommand)(const char16_t* text);
    bool (*chatModifierHeld)();
    // The mission.
    bool (*optionBit2)();
    bool (*cinematicRunning)();
    bool (*isSteamDeck)();
    // Children, dialogs and the start menu of the game view.
    uint32_t (*sendChild)(FrameId gameView, uint32_t code, uint32_t msg, uintptr_t p1,
                          uintptr_t p2);
    void (*toggleDialog)(FrameId gameView, uint32_t dialog);
    void (*mobileTab)(FrameId gameView, uint32_t tab);
    void (*closeInteractionDialogs)(FrameId gameView);
    void (*startMenuItem)(FrameId gameView, uint32_t item);
    void (*toggleObserverList)(FrameId gameView);
    void (*togglePartyWindow)(FrameId gameView);
    bool (*startItemExists)(uint32_t item);
    bool (*startItemEnabled)(uint32_t item);
    void (*toggleGamepadCursor)();
    void (*offerItemDiscard)(FrameId gameView, uint32_t item);
    // The engine's debug switches of the developer keys (the raw key).
    void (*debugSwitch)(uint32_t key);
    // The answers to the salvage questions: game message 120, 121 or 122.
    void (*itemSalvageAnswer)(uint32_t message);
    // The start-menu bar's icons.
    void (*startMenuPlaceIcon)(uint32_t item, FrameId gameView, uint32_t code,
                               const float position[2]);
    void (*startMenuRemoveIcon)(uint32_t item, FrameId gameView, uint32_t code);
    // Items: a valid item; moving a count of it into a bag slot.
    bool (*itemValid)(uint32_t item);
    void (*itemMoveToBag)(uint32_t item, uint32_t count, uint32_t bag, uint32_t slot);
    // Discarding a count of an item (the amount dialog).
    void (*discardItemCount)(uint32_t item, uint32_t count);
    // The party's settings: bit 6 (the error box's travel) and flag 7.
    bool (*partyFlag6)();
    bool (*partyFlag7)();
};
// Installs a host (the caller keeps it alive); null restores the defaults.
void GmViewInputSetHost(const GmViewInputHost* host);
const GmViewInputHost& GmViewInputGetDefaultHost();
// The host installed now (the game view's notifications call through it).
const GmViewInputHost& GmViewInputGetHost();

// The game view's input messages; false when the message is not input and
// GmViewProc goes on with it, true with *result when it was handled.
bool GmViewInputProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);
// Resets the input statics for a new game view (at its creation).
void GmViewInputReset(FrameId gameView);
// The click meter (lowered by the game view's tick).
float GmViewGetClickMeter();
void GmViewLowerClickMeter(float seconds);
// The stored pointer over the world.
void GmViewGetPointer(float point[2]);

// The player-versus-monster item dialog: in an outpost, for a character
// that is not a PvP one, toggled (or its mobile menu tab).
void GmViewTogglePvmDialog(FrameId gameView);
// The same dialog asked for by the inventory's "PvpItem" button, which only
// a PvP character has: in an outpost, toggled (or its mobile menu tab).
void GmViewTogglePvpItemDialog(FrameId gameView);

// Key down: the seven steps.
void GmViewKeyDown(FrameId gameView, uint32_t key, uint32_t modifiers);
void GmViewKeyUp(FrameId gameView, uint32_t key);
// The key command table: the action of each named key (GM_VIEW_ACTION_*),
// for tests; 0 for a key without an entry.
uint32_t GmViewGetKeyAction(uint32_t key);
uint32_t GmViewGetKeyActionCount();

// The key registrations of the game view and of its developer keys.
void GmViewRegisterKeys(FrameId gameView);
void GmViewRegisterGameMasterKeys(FrameId gameView);
// The agent view's name mask from the flags.
void GmViewApplyNameDisplay();
// Selection (select flags GM_SELECT_*).
void GmViewSelectAgent(uint32_t agent, bool interact, uint32_t selectFlags);
uint32_t GmViewSelectAction(uint32_t agent, bool interact, uint32_t selectFlags);
// A click on the world (p1 of FRAME_MSG_MOUSE_DOWN).
void GmViewWorldClick(FrameId gameView, const void* mouseRecord);
void GmViewCancelAction(FrameId gameView);
// Closes the open floating dialogs (but 54, and 29 when keep29) that are not
// collapsed; true when one was closed.
bool GmViewCloseDialogs(FrameId gameView, bool keep29);
void GmViewStartWhisper(FrameId gameView, const char16_t* name);
void GmViewHeroSkillKey(uint32_t commander, uint32_t slot);
void GmViewSelectPartyMember(uint32_t index);
void GmViewCyclePartyMember(bool forward);
// The developer keys: 1 when taken (asserts a game master).
uint32_t GmViewGameMasterKey(FrameId gameView, uint32_t key, uint32_t modifiers);
// The discard offer of an item dropped on the world (GmViewMsg.h: the
// item's question or its discard).
void GmViewOfferItemDiscard(FrameId gameView, uint32_t item);
