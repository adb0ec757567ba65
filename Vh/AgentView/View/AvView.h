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

// An action record of a character view (its codes belong to the character
// view). Three links: the view's queue, another action's sub-list and a
// trigger's action list.
struct ActionChar {
    TLink<ActionChar> m_link;
    TLink<ActionChar> m_subLink;
    TLink<ActionChar> m_triggerLink;
    TList<ActionChar> m_subActions{&ActionChar::m_subLink};
    uint32_t m_code = 0;
};

// An effect record of a character view: two links.
struct EffectChar {
    TLink<EffectChar> m_link;
    TLink<EffectChar> m_link2;
    uint32_t m_code = 0;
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

// The registry of views by agent id (ids below AGENT_MAX_ID; a view of id 0
// is not registered).
void ManagerRegister(CAgentView* view);
void ManagerUnregister(CAgentView* view);
CAgentView* ManagerFindAgent(uint32_t agentId);
// The enable depth: ManagerDisable nests; AvIsEnabled while it is >= 0.
void ManagerDisable();
void ManagerEnable();
// The point the near-focus labels are measured from, and the focus agent.
void ManagerSetFocusPoint(const Coord3f& point);
const Coord3f& ManagerGetFocusPoint();
void ManagerSetFocusAgent(uint32_t agentId);
uint32_t ManagerGetFocusAgent();
void ManagerSetCinematic(bool on);
bool ManagerIsCinematic();
void ManagerSetSkillTextMode(uint32_t mode);
uint32_t ManagerGetSkillTextMode();
// Model handles closed at the start of the next frame (ManagerReleaseDeferred).
void ManagerDeferRelease(HModel model);
void ManagerReleaseDeferred();
// Back to the state of a fresh process (registry, depth, focus, modes,
// deferred handles released).
void ManagerReset();

}  // namespace IAgentView

// The agent view's start-up, before any model loads: the fallback table and
// the derived sequence types (once a process).
void AvInstall();

bool AvIsEnabled();
// The camera eye the fade and the floating texts measure from.
void AvSetCameraEye(const Coord3f& eye);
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
