// The agent view: what the player sees of the agents of the game state.
// This header holds the services every view shares; the base view object is
// IAgentView::CAgentView (AvAgent.h).
//
// - Triggers (AvTrigger.cpp): work scheduled on the agent view's own clock
//   (seconds as a double, from 0 at the agent view's initialization). A due
//   trigger goes to the view of its agent (OnTrigger) or to its callback,
//   then leaves the queue and its keeper's list and returns to its pool;
//   triggers due at the same time come in no promised order. A delay that
//   is not a finite number at or above 0 counts as 0 (one Error line per
//   trigger type): delays come from server values.
// - Pools: triggers, action records and effect records come from block
//   pools tagged with their type names; a freed record is unlinked first.
// - Manager (AvManager.cpp): the registry of views by agent id, the enable
//   depth, the camera eye, the focus point and agent, cinematic mode, the
//   skill-text mode and the model handles whose release waits for the next
//   frame.
// - Map context (AvMap.cpp): the map kind and mission row of the map on
//   which the agent view was initialized; ground points.
// - Character views (AvChar.h): the character data of every agent, the
//   character view with its actions on these triggers, and the animation
//   data of character models by weapon set (AvCharAnim.h).
// - Sequences and helpers (AvSeq.cpp, AvUtil.cpp): the sequence fallback
//   table (AvInstall builds it and registers the derived sequence types with
//   the model module before any model loads), variants, durations, event
//   times, action points, angle wrapping, the ray-cylinder test, logging.
//   Model data is downloaded: a missing sequence, event or attach point
//   gives -1, +infinity or the zero point.
//
// Invariants:
// - Everything runs on the game thread; nothing locks.
// - A queued trigger is in the queue exactly once and unfired; a trigger is
//   destroyed exactly once, after its delivery or by a cancel before it.
// - A registered view is found under its agent id until it unregisters or
//   is destroyed.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/PriQ.h"
#include "Engine/Map/MapServices.h"
#include "Engine/Model/ModelServices.h"

#include <cstdint>

namespace IAgentView {

class CAgentView;
class CTrigger;

using TriggerProc = void (*)(CTrigger* trigger);

struct ActionChar;

// An effect record of a character view: the view's effect queue and the
// effects of the action it waits for (m_action, null when none).
struct EffectChar {
    TLink<EffectChar> m_link;
    TLink<EffectChar> m_link2;
    ActionChar* m_action = nullptr;
    uint32_t m_code = 0;
    uint32_t m_agentId = 0;    // the view that queued it (0: the world view)
    uint32_t m_param[6] = {};  // integers or float bits by code
};

// An action record of a character view (its codes belong to the character
// view): the view's queue, the module's sequence queue and the action list
// of the trigger it waits on; the effects that wait for it.
struct ActionChar {
    TLink<ActionChar> m_link;
    TLink<ActionChar> m_sequenceLink;
    TLink<ActionChar> m_triggerLink;
    TList<EffectChar> m_effects{&EffectChar::m_link2};
    uint32_t m_code = 0;
    uint32_t m_agentId = 0;
    float m_time = 0;
    uintptr_t m_param[6] = {};
};

// A scheduled event on the agent view's clock; its queue priority is the
// due time in seconds.
class CTrigger : public TPriQNodeP<float> {
public:
    CTrigger() = default;
    ~CTrigger() override = default;

    float DueTime() const {
        return m_priority;
    }

    TLink<CTrigger> m_link;  // the trigger list of the view or ghost keeping it
    uint32_t m_agentId = 0;  // 0: the callback form
    bool m_fired = false;
    uint32_t m_type = 0;
    TriggerProc m_callback = nullptr;
    uintptr_t m_value1 = 0;  // free for the receiver (a ghost's triggers carry the ghost)
    uint32_t m_value2 = 0;
    TList<ActionChar> m_actions{&ActionChar::m_triggerLink};
};

CTrigger* TriggerCreate(uint32_t type, float delay, uintptr_t value1, uint32_t value2,
                        uint32_t agentId);
CTrigger* TriggerCreateCallback(uint32_t type, float delay, uintptr_t value1, uint32_t value2,
                                TriggerProc callback);
// Advances the clock by seconds, then delivers every trigger due by it.
void TriggerRunDue(float seconds);
void TriggerFire(CTrigger* trigger);
// Out of the queue and its list; destroyed unless it has fired (a receiver
// may cancel the trigger it is being given).
void TriggerCancel(CTrigger* trigger);
void TriggerResetClock();
double TriggerGetClock();
// Destroys every queued trigger undelivered; frees the pool and the queue.
void TriggerShutdown();
unsigned TriggerQueuedCount();

ActionChar* ActionCharAlloc();
void ActionCharFree(ActionChar* action);
EffectChar* EffectCharAlloc();
void EffectCharFree(EffectChar* effect);
void ActionPoolsShutdown();

// Manager mode flags.
constexpr uint32_t AV_MODE_CINEMATIC = 0x1;
constexpr uint32_t AV_MODE_NO_PICK = 0x2;    // picking suspended (no hover marks)
constexpr uint32_t AV_MODE_OBSERVING = 0x4;  // the focus is not the player's own agent

// The registry of views by agent id. ManagerInit builds the partition over
// the current map's rectangle (none without a map: every view then counts
// as visible). ManagerRegister refuses, with one log line, ids at or above
// AGENT_MAX_ID (they come from the game server) and an id that already has
// a view; a view of id 0 is not registered. Registering links the view into
// its type list, the partition and the filters.
void ManagerInit();
// A new map under the same agent view: the partition is rebuilt over it with
// every registered view, which counts as culled until the next collection;
// the registry, focus, filters and modes persist.
void ManagerChangeMap();
bool ManagerRegister(CAgentView* view);
// Out of the registry, its list and the partition (the view's destructor
// calls it); the count shrinks past trailing empty slots.
void ManagerUnregister(CAgentView* view);
CAgentView* ManagerFindAgent(uint32_t agentId);
CAgentView* ManagerFindChar(uint32_t agentId);
CAgentView* ManagerFindGadget(uint32_t agentId);
CAgentView* ManagerFindItem(uint32_t agentId);
unsigned ManagerCount();  // one past the highest registered id
// Out of the tab cycle and the hover list, the selection told, pending
// work flushed, unregistered, deleted.
void ManagerDestroy(CAgentView* view);
void ManagerDestroyAll();
// The frame: deferred releases closed, character data advanced (with the
// congestion flush), every view updated and moved in the partition.
void ManagerUpdate(float seconds);
// Culls around the camera eye, collects every view's models and appends
// duplicates of them to drawArray (the manager keeps its own until the next
// collection).
void ManagerCollect(float seconds, TArray<HGrModel>* drawArray);
// The view under the screen point (device coordinates), or null; the ray
// form is the same test for a ray of the given length.
CAgentView* ManagerPick(uint32_t filterMask, const Coord2f& screenPoint);
CAgentView* ManagerPickRay(uint32_t filterMask, const Coord3f& origin, const Coord3f& unitDir,
                           float length);
void ManagerClearHover();
void ManagerEnum(uint32_t filterMask, TArray<uint32_t>* outIds);
// The views of the partition cells the region touches, culled or not; the
// last collection's cull stays what the pick reads.
void ManagerEnumRegion(const MapRectF& region, uint32_t filterMask, TArray<uint32_t>* outIds);
// The enable depth: n disables need n enables; enabling first makes the
// next disable a no-op. AvIsEnabled while it is >= 0.
void ManagerDisable();
void ManagerEnable();
int32_t ManagerGetDisableDepth();
// The point the near-focus labels are measured from, and the focus agent
// (0 unless it has a view) or marker. A marker the character client does
// not know is refused with a log line (false).
void ManagerSetFocusPoint(const Coord3f& point);
const Coord3f& ManagerGetFocusPoint();
void ManagerSetFocusAgent(uint32_t agentId);
uint32_t ManagerGetFocusAgent();
bool ManagerSetFocusMarker(uint32_t markerId);
uint32_t ManagerGetFocusMarker();
// Label filters: 0 and nothing changed when the mask is the current one.
uint32_t ManagerSetFilterA(uint32_t mask);
uint32_t ManagerSetFilterB(uint32_t mask);
void ManagerApplyFilters(CAgentView* view);
void ManagerSetModeFlags(uint32_t bits);
void ManagerClearModeFlags(uint32_t bits);
uint32_t ManagerTestModeFlags(uint32_t bits);
void ManagerSetCinematic(bool on);  // mode flag 1
bool ManagerIsCinematic();
void ManagerAlertAdd();
void ManagerAlertRemove();
uint32_t ManagerAlertActive();
void ManagerSetSkillTextMode(uint32_t mode);
uint32_t ManagerGetSkillTextMode();
// Model handles closed at the start of the next frame (ManagerReleaseDeferred).
void ManagerDeferRelease(HModel model);
void ManagerReleaseDeferred();
// Tab targeting around the focus view (null without one); a view scores
// by its angle off the focus facing, its distance and its filter bias, up
// to 4500.
CAgentView* CycleNearest(uint32_t mask);
CAgentView* CycleNext(uint32_t mask);
CAgentView* CyclePrevious(uint32_t mask);
CAgentView* CycleSide(uint32_t mask, bool towardsPositive);
void CycleReset();
CAgentView* CycleCurrent();
// Every view destroyed, then ManagerReset.
void ManagerShutdown();
// Back to the state of a fresh process (registry unlinked without deleting
// the views, partition deleted, depth, focus, filters, modes reset, handle
// arrays closed and freed).
void ManagerReset();

}  // namespace IAgentView

// The agent view's start-up, before any model loads: the fallback table and
// the derived sequence types (once a process).
void AvInstall();

bool AvIsEnabled();
// The mission client's observer mode, or a focus other than the player's agent.
bool AvIsObserving();
// The camera eye the fade, the floating texts and the cull measure from.
void AvSetCameraEye(const Coord3f& eye);
const Coord3f& AvGetCameraEye();
float AvDistanceToCamera(const Coord3f& point);

// Map context.
void AvMapInit();
void AvMapShutdown();
void AvMapReset();        // back to the state before the first init (tests)
uint32_t AvMapGetKind();  // 0 before the first init, MISSION_MAPS after a shutdown
uint32_t AvMapGetMissionWord2();
uint32_t AvMapGetMissionWord4();
Coord3f* AvMapGroundPoint(Coord3f* out, const MapPoint& point);

// Sequences. Sequence indexes are signed: -1 is "none".
constexpr uint32_t SEQ_FALLBACKS = 2;
constexpr uint32_t SEQ_FALLBACK_ROWS = 57;
constexpr uint32_t SEQ_TYPE_DERIVED = 0x9f04883f;
constexpr uint32_t SEQ_DERIVED_PER_ROW = 9;
// Attempt 0: the key; 1 or 2: the row's fallbacks; -1 (as u32) for none.
uint32_t AvSeqFallback(uint32_t key, uint32_t attempt);
int32_t AvSeqPickVariant(HModel model, uint32_t group, uint32_t variant);
float AvSeqGetDuration(HModel model, int32_t sequence);
float AvSeqGetEventTime(HModel model, int32_t sequence, uint32_t eventKey);

// Action points: 0 and the zero point (none) or 1 and the first (n) points.
uint32_t AvGetActionPoint(HModel model, uint32_t pointKey, Coord3f* point);
uint32_t AvGetActionPoints(HModel model, uint32_t pointKey, Coord3f* points, uint32_t n);
void AvUtilShutdown();  // frees the action-point scratch

void AvAngleWrap(float* angle);
uint32_t AvRayHitCylinder(const Coord2f& base, float radius, float topZ, float bottomZ,
                          const Coord3f& rayOrigin, const Coord3f& rayDir, float* inOutDistance);
void AvLog(unsigned severity, const char* format, ...) __attribute__((format(printf, 2, 3)));
void AvLogCoded(unsigned severity, const char16_t* codedName, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
