// The game view's reactions to game UI messages: what the HUD does when the
// game state modules, the agent view and the other windows broadcast what
// happened (FRAME_MSG_GAME + n). GmViewProc hands each message to
// GmViewMsgProc after the input and the per-frame work; a message it takes
// is not passed on, one it passes on (or whose condition fails) goes on to
// FrameDefProc.
//
// The handlers, grouped as the rows of the one constant table:
// - agents and texts: floating texts, monologues, name texts, party labels,
//   non-player dialogue lines;
// - camera: follow, shakes, tracked records, the orbit camera's fade;
// - cinematics, HUD state and layout: cinematic start and end, rebuild,
//   preference flags, the customisation survey;
// - dialogs and windows: the floating dialogs, trade, vendors, templates,
//   pet and hero commanders;
// - start menu, popups and notices: overlay, target, label, presets, chat
//   lines, queues, item questions, the error line, hints.
//
// Invariants:
// - One constant table of (message, handler, when) drives both the
//   registration (GmViewRegisterMessages) and the dispatch, so they cannot
//   drift apart.
// - Values from server records that become child codes or table indices are
//   checked first: an agent id of GM_VIEW_RANGE_SIZE or more makes no child
//   (one log line), a hero behaviour outside 0..2 writes no chat line, an
//   unknown preset does nothing. A missing agent, player or item is
//   "nothing to show".
// - Every outward call except the frame tree goes through one
//   GmViewMsgHost (its defaults reach the modules; a test installs a
//   recording one). Entries no module offers yet log one line naming the
//   entry and do nothing.
// - Interface thread only; no locks.
#pragma once

#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameMsg.h"
#include "Vh/Ui/Game/GmCam.h"

#include <cstdint>

// The rows' conditions of registration.
constexpr uint32_t GM_VIEW_MSG_ALWAYS = 0;
constexpr uint32_t GM_VIEW_MSG_PLAYING = 1;    // not while observing
constexpr uint32_t GM_VIEW_MSG_OBSERVING = 2;  // only while observing
constexpr uint32_t GM_VIEW_MSG_SKILL_LOG = 3;  // only while the skill event log is on
constexpr uint32_t GM_VIEW_MSG_SELF = 4;       // registered by the handlers themselves

// One row: the message, its handler, the registration condition.
using GmViewMsgFn = bool (*)(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
struct GmViewMsgRow {
    uint32_t msg;
    GmViewMsgFn handler;  // true: taken (not passed on)
    uint32_t when;
};
const GmViewMsgRow* GmViewGetMsgTable(uint32_t* count);

// Registers the game view for its game UI messages (by the table and the
// mode: playing or observing, the skill event log flag) and for the frame
// broadcasts it answers.
void GmViewRegisterMessages(FrameId gameView);
// The game UI messages of the table; false when the message is none of
// them or is passed on.
bool GmViewMsgProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);
// Resets the values kept for the messages and the refusals logged (a new
// game view).
void GmViewMsgReset();

// The post-processing preset table (preset < GM_VIEW_PRESETS): the motion
// blur's amount and zoom, the distortion's amplitude, frequency and speed,
// the tint's amount and its colour, stored blue, green, red.
constexpr uint32_t GM_VIEW_PRESETS = 9;
struct GmViewPreset {
    float a, b, c, d, e, f;
    uint8_t colour[3];
};
const GmViewPreset& GmViewGetPreset(uint32_t preset);
void GmViewApplyPreset(uint32_t preset, float strength);

// The helpers the handlers share (the record words as the messages carry
// them).
struct GmViewMonologue {
    uint32_t agent;
    const char16_t* text;  // coded
    uint32_t durationMs;
    uint32_t flag;
};
void GmViewShowMonologue(FrameId gameView, const GmViewMonologue& record);
void GmViewShowPartyLabel(FrameId gameView, uint32_t agent);
void GmViewRefreshPlayerLabel(uint32_t player, uint32_t mark);
struct CharUiDialogElement;
void GmViewShowVendor(FrameId gameView, const CharUiDialogElement& record);
void GmViewShowProximityHint(FrameId gameView, uint32_t kind, uintptr_t record);
void GmViewShowInputHint(FrameId gameView, uint32_t agent, uint32_t code, uint32_t key);
FrameId GmViewConfirmItem(FrameId gameView, uint32_t item);
void GmViewAskAmount(FrameId gameView, uint32_t item, uint32_t bag, uint32_t slot);
void GmViewShowErrorLine(FrameId gameView, const char16_t* coded);
// The trade window reported a change (its notification 7): a single item
// dropped within the next minute asks before it is discarded.
void GmViewNoteTradeChange();
// The item question was confirmed: the item is discarded (on a game map).
void GmViewDiscardItem(uint32_t item);
// Whether the agent is another player's character one may trade with: a
// player's agent, not the controlled one, of an allegiance other than 3.
bool GmViewIsOtherPlayer(uint32_t agent);
// A child code in an agent range for an id from a server record; false
// (one log line) when the id does not fit the range.
bool GmViewAgentCode(uint32_t rangeBegin, uint32_t agent, uint32_t* code);

// The outward calls. Every member is set (the defaults, or a test's);
// GmViewMsgSetHost(nullptr) restores the defaults.
struct GmViewMsgHost {
    // The mission and the local player.
    bool (*observing)();
    bool (*gameMaster)();
    uint32_t (*mapKind)();  // MISSION_MAP_*
    uint32_t (*missionFlags)();
    uint32_t (*missionId)();
    uint32_t (*missionType)();
    uint32_t (*world)();
    uint32_t (*localPlayer)();
    uint32_t (*controlledAgent)();
    // Agents and players: 0 for none.
    bool (*agentValid)(uint32_t agent);
    uint32_t (*agentPlayer)(uint32_t agent);
    uint32_t (*playerAgent)(uint32_t player);
    uint32_t (*playerTeam)(uint32_t player);
    bool (*agentShown)(uint32_t agent);
    uint32_t (*agentAllegiance)(uint32_t agent);
    bool (*agentPosition)(uint32_t agent, float position[3]);
    const char16_t* (*agentName)(uint32_t agent);    // coded, null: none
    const char16_t* (*playerName)(uint32_t player);  // plain, null: none
    uint32_t (*target)();
    void (*setTarget)(uint32_t agent);
    uint32_t (*charStat)(uint32_t stat);
    // The camera and the walk controller.
    void (*camFollowAgent)(uint32_t agent);
    void (*camFollowMarker)(uint32_t marker);
    void (*camAgentRemoved)(uint32_t agent);
    void (*camShake)(float strength, float duration);
    void (*camShakeSmooth)(float strength, float period, float duration);
    void (*camAddTracked)(const GmCamTracked& record);
    void (*camRemoveTracked)(uint32_t key);
    void (*camSetMode)(uint32_t mode, uint32_t on);
    void (*camGetView)(float eye[3], float lookAt[3], float* fov);
    void (*camSetLookAtAgent)(uint32_t agent);
    void (*camNoteAgentClick)();
    void (*camSetInvertY)(uint32_t on);
    void (*camSetPanInput)(float x, float y);
    void (*walkSetPlayer)(uint32_t player);
    void (*walkResetMoveFlag)();
    void (*walkCancel)();
    void (*walkHold)();
    void (*walkSetOption)(bool on);
    void (*walkSetStick)(float x, float y);
    // The agent view.
    void (*avEnable)(bool enable);
    void (*avHighlight)(uint32_t agent);  // 0: none
    void (*avMark)(uint32_t agent);
    void (*avPreference)(uint32_t pref, uint32_t value);
    // Post-processing.
    bool (*postAvailable)();
    void (*postSetLevel)(float level);
    void (*postFadeLevel)(float level);
    void (*postSetParamsA)(float amount, float zoom);
    void (*postSetParamsB)(float amplitude, float frequency, float speed);
    void (*postSetTint)(float amount, const uint8_t bgr[3], float saturation);
    // Sounds: the orbit camera's on and off, the error line, the trade
    // prompt.
    void (*playSound)(uint32_t sound);
    // Chat.
    void (*chatLine)(uint32_t channel, const char16_t* coded);
    void (*chatCommand)(const char16_t* text);
    // The friend list's mark of a player's name.
    void (*friendMark)(const char16_t* name, uint32_t mark);
    // The HUD's label and the proximity list.
    void (*labelCreate)(FrameId gameView);
    void (*labelRemove)();
    void (*labelShow)(FrameId gameView, uintptr_t record);
    void (*levelProgressLabel)(FrameId gameView);
    void (*proximityUpdate)(FrameId gameView, bool applyForm);
    // Trade, items and the server.
    bool (*partyFlag7)();
    bool (*partyFlag6)();
    void (*tradeRequest)(uint32_t agent);
    void (*tradeCancel)();
    bool (*itemValid)(uint32_t item);
    uint32_t (*itemQuantity)(uint32_t item);
    const char16_t* (*itemName)(uint32_t item);  // coded
    void (*itemDiscard)(uint32_t item);
    void (*itemMoveToBag)(uint32_t item, uint32_t quantity, uint32_t bag, uint32_t slot);
    void (*itemUseOnAgent)(uint32_t item, uint32_t agent);
    bool (*canCommandPlayer)(uint32_t player);
    bool (*canCommandAgent)(uint32_t agent);
    void (*sendSelectPlayer)(uint32_t player);
    void (*sendSelectAgent)(uint32_t agent);
    uint64_t (*nowMs)();
    // A row whose module is not built yet: one log line per message.
    void (*notYet)(uint32_t msg);
    // The current mission's client data kind (its first kind word) and an
    // item's kind (0 for an unknown item).
    uint32_t (*missionKind)();
    uint32_t (*itemKind)(uint32_t item);
    // The skill lists' memory of open groups: an agent's attribute changed,
    // a hero joined a party with its owner.
    void (*skillAttribChanged)(uint32_t agent, uint32_t attrib);
    void (*skillHeroAdded)(uint32_t agent, uint32_t ownerPlayer);
    // The icon lists drop an item's picture.
    void (*iconRelease)(uint32_t item);
    // An error box as the view's child; flag: the box's link.
    void (*errorBox)(FrameId gameView, uint32_t childCode, const char16_t* coded, bool flag);
    // A quest's name, coded; null without one.
    const char16_t* (*questName)(uint32_t quest);
    // The party search's party by its search id: its name, plain; null
    // when the list has no such party.
    const char16_t* (*partySearchName)(uint32_t searchId);
    // The answer to the salvage question the server closed (game message
    // 121).
    void (*itemSend121)();
    // The district the player is in: {mission, territory, language,
    // instance}; false without one.
    bool (*district)(uint32_t words[4]);
    // The hero commander slots: brought in line with the own party, a hero
    // of the player added or removed (by hero id), and the slot of a hero
    // (GM_HERO_COMMANDER_SLOTS for none).
    void (*heroCommanderSync)();
    void (*heroCommanderAdd)(uint32_t heroId);
    void (*heroCommanderRemove)(uint32_t heroId);
    uint32_t (*heroCommanderSlot)(uint32_t heroId);
    // The online notice queue (GmPerson.h): a person came online or went
    // offline.
    void (*personNotice)(uint32_t type, const char16_t* characterName, const char16_t* friendName,
                         const char16_t* guildMemberName);
    // A member of the player's guild by name: its status (0 offline) and
    // character name; false when the roster has no such member. The
    // player's own member name, null when none.
    bool (*guildMember)(const char16_t* name, uint32_t* status, const char16_t** characterName);
    const char16_t* (*guildPlayerName)();
    // A preference flag set or cleared.
    void (*prefSetFlag)(uint32_t flag, uint32_t value);
    // The item client's upgrade request (game message 127 {value, upgrade
    // item}); the item is one the item client knows.
    void (*itemRequestUpgrade)(uint32_t value, uint32_t upgradeItem);
    // An item's crafting formula (ITEM_FORMULAS for none or an unknown
    // item).
    uint32_t (*itemFormula)(uint32_t item);
};
void GmViewMsgSetHost(const GmViewMsgHost* host);
const GmViewMsgHost& GmViewMsgGetDefaultHost();

// The sounds of GmViewMsgHost::playSound.
constexpr uint32_t GM_VIEW_SOUND_ORBIT_ON = 1;
constexpr uint32_t GM_VIEW_SOUND_ORBIT_OFF = 2;
constexpr uint32_t GM_VIEW_SOUND_ERROR = 3;
constexpr uint32_t GM_VIEW_SOUND_TRADE_PROMPT = 4;
