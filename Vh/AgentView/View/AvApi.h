// The agent view API: start-up and shutdown (the UI state machine), the
// frame tick, the render collection, the camera, picking and tab cycling
// (the game view), creation and the queries of views (the game state
// clients and windows). The game state modules reach the entries through
// the seam of Vh/AgentView/AgentView.h, whose procedures AvInstall
// installs; the entries live in IAgentView so that the seam's forwarders
// keep their names.
//
// Entries that the clients reach with server agent ids refuse a missing or
// duplicate view (or agent id 0) with one log line naming the entry and the
// id and change nothing; the windows' query forms (AvAgentGetPosition,
// AvAgentGetHeight, ...) assert a missing view: windows call them after
// AvValidate.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"
#include "Engine/Model/ModelServices.h"

#include <cstdint>

struct ItemCliServices;

struct AvCharFloatEvent;
struct AvPoint;
struct AvServices;
using AvIdleProc = void (*)(void* param);  // as Vh/AgentView/AgentView.h
HANDLE_DECLARE(HSound);
HANDLE_DECLARE(HComposite);
struct MapRectF;
struct MapPoint;

// Creation, removal and focus: p1 is the agent id; the others point at
// their words.
constexpr uint32_t AV_EVENT_AGENT_CREATED = 0x10000007;
constexpr uint32_t AV_EVENT_AGENT_DESTROYED = 0x10000008;
constexpr uint32_t AV_EVENT_FOCUS_AGENT = 0x10000022;
constexpr uint32_t AV_EVENT_FOCUS_MARKER = 0x10000070;
constexpr uint32_t AV_EVENT_CHAR_LEVEL = 0x10000014;
constexpr uint32_t AV_ALLEGIANCE_NONE = 7;
constexpr uint32_t UI_MSG_TARGET_CHANGED = 0x10000020;
// The selection's ring art kinds: 0 mouse-over, 1 target, 2 plain.
constexpr uint32_t SELECT_ART = 3;

enum EAvAutoTargetMode : uint32_t {
    AV_AUTO_TARGET_MODE_POINTER = 0,
    AV_AUTO_TARGET_MODE_GAMEPAD = 1,
    AV_AUTO_TARGET_MODES = 2,
};

namespace IAgentView {

// Lifecycle, tick and render. AvInitialize on a running agent view (the
// next map) rebuilds what depends on the map and keeps the rest. The frame
// tick runs the composites' pending model changes, so it comes before the
// device opens a sub-frame (a model made inside one has its materials
// refused); the render only collects.
void AvInitialize();
void AvShutdown();
bool AvIsInitialized();
void AvFrameTick(float seconds);  // nothing for exactly 0
void AvRender(float seconds, TArray<HGrModel>* drawArray, unsigned* outBefore, unsigned* outAdded);
void AvCinematicBegin();
void AvCinematicEnd();
bool AvIsCinematic();
int32_t AvDisable();
int32_t AvEnable();
void AvLogSaved();

// Views.
void AvCharCreate(uint32_t agentId, uint32_t classId);
void AvCharCreateEx(uint32_t agentId, uint32_t classId, uint32_t playerId);
void AvAgentDestroy(uint32_t agentId);
void AvItemCreate(uint32_t agentId, uint32_t itemId);
uint32_t AvItemGetId(uint32_t agentId);  // 0 without an item view
// Each does nothing without an item view.
void AvItemSetOwner(uint32_t agentId, uint32_t ownerId);
void AvItemRefresh(uint32_t agentId);
void AvItemRemove(uint32_t agentId);
// Without a character view of the picker the item leaves at once.
void AvItemStartPickUp(uint32_t agentId, uint32_t pickerId);
// The item agent is dropped by the dropper's character or gadget view at
// its drop moment; nothing when the dropper has no view.
void AvAgentItemChanged(uint32_t itemAgentId, uint32_t dropperAgentId);
void AvGadgetCreate(uint32_t agentId, uint32_t kind);
void AvGadgetDestroy(uint32_t agentId);
void AvGadgetSetTeam(uint32_t agentId, uint32_t team);
void AvGadgetSetValue(uint32_t agentId, uint32_t value);
// Launch does nothing without a gadget view; so does SetInert, which the
// gadget client sends for gadgets that have no view as well.
void AvGadgetLaunch(uint32_t agentId);
void AvGadgetPlay(uint32_t agentId, uint32_t mode);      // the open sequence
void AvGadgetSetState(uint32_t agentId, uint32_t mode);  // the state sequence
void AvGadgetSetInert(uint32_t agentId, bool inert);

// Focus and camera.
void AvSetFocusAgent(uint32_t agentId);
void AvSetFocusMarker(uint32_t markerId);
uint32_t AvGetFocusAgent();
uint32_t AvGetFocusMarker();
void AvGetFocusPoint(Coord3f* out);
void AvSetCamera(const Coord3f& eye, const Coord3f& target);
const Coord3f* AvGetCameraForward2d();  // x, y (z 0)
const Coord3f* AvGetCameraDir();
// Stores the normalized direction when x^2 + y^2 >= 0.04, else clears it.
void AvSetMoveDirection(const Coord2f& direction);
bool AvGetMoveDirection(Coord2f* out);  // false: no valid direction

// Queries.
bool AvValidate(uint32_t agentId);
uint32_t AvAgentGetType(uint32_t agentId);
void AvAgentGetPosition(Coord3f* out, uint32_t agentId);  // asserts "ptr"
float AvAgentGetHeight(uint32_t agentId);                 // asserts "ptr"
bool AvAgentMatches(uint32_t agentId, uint32_t mask);
bool AvIsChar(uint32_t agentId);
// The per-character value that item texts take (255 = none). Least form:
// the character views keep no such value yet, so every character gives 255.
uint32_t AvGetItemTextValue(uint32_t agentId);
uint32_t AvCharGetPlayerId(uint32_t agentId);
// The agent's class can be taken into a party as henchman.
bool AvAgentIsHenchmanCandidate(uint32_t agentId);
bool AvCharHasPlayer(uint32_t agentId);
uint32_t AvCharGetAllegiance(uint32_t agentId);  // 7 without a character view
uint32_t AvCharGetFlags(uint32_t agentId);
// Whether the character's class record has kind flag bit 1 (texts over it
// sit higher); false for any other view.
bool AvCharIsTall(uint32_t agentId);
uint32_t AvCharGetStateFlag(uint32_t agentId);
// The combo stage a character view shows (0..3, its interface mark); 0 for
// the other views. Asserts "agent" without a view.
uint32_t AvAgentGetComboStage(uint32_t agentId);
// What a character view's figures are built from, for a window that builds
// its own copy (the agent doll; the world's figure is never handed out, as
// a window would move, animate and dress it): *outModel the monster class of
// the figure shown (the shape the character is transformed into, else its
// own class), *outSecond its own monster class while it shows another
// shape. 0 for none: both 0 without a character view, and the own class is
// 0 for a player's composite and for a class without a model.
void AvAgentGetModels(uint32_t agentId, uint32_t* outModel, uint32_t* outSecond);
// The footprints' exploration grid of the current map (the world map's
// trail): width x height 16-bit cells row by row, width and height written
// to size; null, and 0 and 0, without one.
const uint16_t* AvFootprintGetGrid(uint32_t size[2]);

// Picking, enumeration, tab targeting.
uint32_t AvPickAgent(uint32_t mask, const Coord2f& screenPoint);
// The agent the pointer rests on (the game view's hover pick; 0: none),
// kept until set again, cleared by AvClearHover and at shutdown.
void AvSetHover(uint32_t agentId);
uint32_t AvGetHover();
void AvClearHover();
void AvEnumAgents(uint32_t mask, TArray<uint32_t>* outIds);
// The compass's ground flags 0..7: shown at a map point (replacing the
// flag's earlier place; nothing outside a map) or taken away. A larger
// number is refused with a log line.
void AvFlagSet(uint32_t flag, const MapPoint& point);
void AvFlagClear(uint32_t flag);
void AvEnumAgentsVisible(const MapRectF& region, uint32_t mask, TArray<uint32_t>* outIds);
uint32_t AvSetLabelFilterA(uint32_t mask);
uint32_t AvSetLabelFilterB(uint32_t mask);
uint32_t AvSelectNearest(uint32_t mask);
uint32_t AvSelectNext(uint32_t mask);
uint32_t AvSelectPrevious(uint32_t mask);
uint32_t AvSelectRight(uint32_t mask);
uint32_t AvSelectLeft(uint32_t mask);
void AvSelectCycleReset();
// The selection (AvSelect.cpp): the manual target (remembered while its
// view is away, saved while the agent view is disabled), the automatic
// target chosen every second frame around the focus agent, the mouse-over
// agent, their marks, message 193 to the server and UI_MSG_TARGET_CHANGED
// (six words: displayed target, changed, automatic, changed, manual,
// changed). The displayed target is the manual target if set, else the
// automatic one. An id without a view is refused with a line.
void AvSelectSetTarget(uint32_t agentId);
void AvSelectSetTargets(uint32_t manualAgentId, uint32_t autoAgentId);
void AvSelectSetMouseOver(uint32_t agentId);
uint32_t AvSelectGetTarget();
uint32_t AvSelectGetManualTarget();
uint32_t AvSelectGetAutoTarget();
uint32_t AvSelectGetMouseOver();
// Actions used without a target take the automatic one while armed.
bool AvSelectIsAutoTargetArmed();
// The options of the game view: choose the automatic target by direction,
// by distance (each evaluates at once when it changes), the input mode
// (asserted below AV_AUTO_TARGET_MODES) and, in gamepad mode, keep
// choosing beside a near manual target.
void AvSelectSetFacingAutoTarget(bool on);
void AvSelectSetNearestAutoTarget(bool on);
void AvSelectSetAutoTargetMode(EAvAutoTargetMode mode);
void AvSelectSetAlwaysAutoTarget(bool on);
// The filter word of the selection's masks (initially all ones).
void AvSetFilterBits(uint32_t set, uint32_t clear);
// A click on the ground: the ground target cursor there (a ghost of its
// effect model playing its sequence once), in place of the last one.
void AvSelectShowTargetCursor(const MapPoint& point);
void AvSetSkillTextMode(uint32_t mode);

// Preferences: 0 is the shadow quality; any other number is a contract
// fault.
uint32_t AvPrefGet(uint32_t pref);
void AvPrefSet(uint32_t pref, uint32_t value);

// The character forwarding entries. Each looks up the agent's character
// view and calls the view's operation of the same name (or the one named);
// without a view it does nothing, unless it is a data entry below, which
// keeps the change in the agent's record. The character client's events
// reach them through AvCharOnEvent by event number (the seam's operation
// numbers: 20 for 20 and 21, 41 for 41 and 42 with the slot, 45 for 45 and
// 57, 22 and its variants for 22 and 28).
void AvCharOnEvent(uint32_t op, uint32_t agentId, uint32_t a, uint32_t b, uint32_t c);
// Events 16-18 (damage), 52-56 (stat change), 61 (activation time), 35
// and 63 (timed pose).
void AvCharOnFloatEvent(const AvCharFloatEvent& event);
// Cinematics and scripts.
void AvCharSetEmblemShown(uint32_t agentId, bool shown);
void AvCharScriptedAnimate(uint32_t agentId, uint32_t hash, bool loop, uint32_t variant);
void AvCharScriptedEnd(uint32_t agentId);
void AvCharOverlayStart(uint32_t agentId, uint32_t hash, bool once);
void AvCharOverlayStop(uint32_t agentId, uint32_t hash);
void AvCharOverlaySetTime(uint32_t agentId, uint32_t hash, float seconds);
void AvCharStartLipSync(uint32_t agentId, HSound sound);
void AvCharStopLipSync(uint32_t agentId);
void AvCharSetOpacityTarget(uint32_t agentId, float alpha, uint32_t milliseconds);  // FadeTo
// Clear: unequips both hands; else equips them with the character
// client's items (each only when there is one).
void AvCharSetWeaponSlots(uint32_t agentId, bool clear);
// Dialogue and doll windows: the outs are cleared first. outComposite
// (optional) gets the composite that builds the model; the caller closes it.
void AvCharCreatePreview(uint32_t agentId, HModel* outModel, float* outScale,
                         HComposite* outComposite = nullptr);
void AvCharRebuildComposite(uint32_t agentId, uint32_t value);
void AvCharRebuildCompositeNow(uint32_t agentId);
// The events.
void AvCharQueueWaitHit(uint32_t agentId);
void AvCharQueueWaitReact(uint32_t agentId);
void AvCharQueueAttackCancel(uint32_t agentId);
void AvCharQueueAttack(uint32_t agentId, uint32_t source);
void AvCharQueueAura(uint32_t agentId, uint32_t aura, bool on);
void AvCharQueueImpactNotice(uint32_t agentId);
void AvCharHoldObject(uint32_t agentId, uint32_t index);
void AvCharReleaseObject(uint32_t agentId);
void AvCharQueueCompositeRefresh(uint32_t agentId);
void AvCharQueueSkillModel(uint32_t agentId, uint32_t target, uint32_t effectId);
void AvCharSetGlow(uint32_t agentId, uint32_t glow);
void AvCharSetEmblemData(uint32_t agentId, uint32_t guildId);  // SetGuild
void AvCharSetEmblemWord(uint32_t agentId, uint32_t guildId);  // SetGuildWord
void AvCharQueueLevel(uint32_t agentId, uint32_t level);
void AvCharQueueHitResult(uint32_t agentId, uint32_t attacker, uint32_t result);
void AvCharQueuePickUp(uint32_t agentId);
void AvCharQueueStatMax(uint32_t agentId, uint32_t stat, uint32_t maxPoints);
void AvCharQueueWaitHitNotify(uint32_t agentId);
void AvCharQueueWaitReactB(uint32_t agentId);
void AvCharQueueSkillCancel(uint32_t agentId);
void AvCharQueueSkillAttack(uint32_t agentId, uint32_t target, uint32_t skill);
void AvCharQueueSkillNotice(uint32_t agentId, uint32_t a, uint32_t kind);  // QueueNumberNotice
void AvCharQueueWaitReleaseNotify(uint32_t agentId);
void AvCharQueueSkillInterrupt(uint32_t agentId);
void AvCharQueueSkillActivate(uint32_t agentId, uint32_t target, uint32_t skill);
void AvCharQueueTimedPose(uint32_t agentId, float seconds);
// Event 19: the next attack of the character is marked.
void AvCharAnnounce(uint32_t agentId);
// The character client's messages.
void AvCharQueueUiMark(uint32_t agentId, uint32_t value);
void AvCharQueueDamage(uint32_t agentId, uint32_t source, float amount, uint32_t type,
                       uint32_t flags);
void AvCharQueueEquip(uint32_t agentId, uint32_t slot, uint32_t item);
void AvCharQueueUnequip(uint32_t agentId, uint32_t slot);
void AvCharQueueGreenText(uint32_t agentId, uint32_t number);
void AvCharQueueColouredText(uint32_t agentId, uint32_t kind, uint32_t number);
void AvCharQueueProjectile(uint32_t agentId, const AvPoint& point, float seconds,
                           uint32_t targetArg, uint32_t effectId);
void AvCharQueueCallback(uint32_t agentId, AvIdleProc callback, void* param);
void AvCharSetDataBytes(uint32_t agentId, uint32_t primary, uint32_t secondary);  // professions
void AvCharQueueAllegiance(uint32_t agentId, uint32_t code);
void AvCharQueueStatChange(uint32_t agentId, uint32_t source, uint32_t stat, float amount,
                           uint32_t type, uint32_t flags);
void AvCharQueueActivationTime(uint32_t agentId, float seconds);
void AvCharQueueStatSet(uint32_t agentId, uint32_t stat, float ceiling, float ceilingRate);
void AvCharQueueEnergyChange(uint32_t agentId, uint32_t stat, float amount);
// The status: QueueStatus always broadcasts without a view, QueueStatusQuiet
// only a change.
void AvCharQueueStatus(uint32_t agentId, uint32_t status);
void AvCharQueueStatusQuiet(uint32_t agentId, uint32_t status);
void AvCharTransform(uint32_t agentId, uint32_t model);
void AvCharUntransform(uint32_t agentId);
void AvCharPlayVoice(uint32_t agentId, const char16_t* path, uint32_t flags);
// Seconds between attacks and the speed factor: both above 0.
void AvCharSetAttackSpeed(uint32_t agentId, float base, float modifier);
void AvCharUpdateCounted(uint32_t agentId);
void AvCharUpdateCountedAll();
// Data setters: the view's reported and shown data, or without a view the
// agent's record. Agent id 0 and a stat other than energy and health are
// refused with a line (so are the data entries above: damage, stat change,
// stat set, maximum, energy change, status, professions; and an energy
// change of another stat).
void AvCharSetLevel(uint32_t agentId, uint32_t level);  // broadcasts AV_EVENT_CHAR_LEVEL
void AvCharSetStatValue(uint32_t agentId, uint32_t stat, float value);
void AvCharQueueStatRate(uint32_t agentId, uint32_t stat, float rate);
void AvCharSetDataByte5(uint32_t agentId, uint32_t teamColor);
void AvCharSetDataByte7(uint32_t agentId, uint32_t idleVariant);
// The windows' stat queries: the view's shown stat, else the record's
// (AvCharGetStat). Answer the status.
struct AvCharStat;
uint32_t AvCharGetEnergy(uint32_t agentId, AvCharStat* out);
uint32_t AvCharGetHealth(uint32_t agentId, AvCharStat* out);
// From the view's shown data, else from the character client.
void AvCharGetProfessions(uint32_t agentId, uint32_t* primary, uint32_t* secondary);
// Windows' query forms (they validate first): assert "agent" without a view.
void AvCharGetNameColor(uint32_t* color, uint32_t agentId, bool light);
uint32_t AvCharGetDotState(uint32_t agentId);

// The seam's record with the agent view's procedures (the composite
// module fills its own members of the same record).
void AvFillServices(AvServices* services);
// Installs the agent view's own record (AvInstall does).
void AvInstallServices();
// The item client's agent members: item agents' views made, removed, given
// their assignee and rebuilt.
void AvFillItemServices(ItemCliServices* services);

}  // namespace IAgentView
