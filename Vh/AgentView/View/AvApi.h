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

struct AvServices;
struct MapRectF;

constexpr uint32_t AV_EVENT_AGENT_CREATED = 0x10000007;
constexpr uint32_t AV_EVENT_AGENT_DESTROYED = 0x10000008;
constexpr uint32_t AV_EVENT_FOCUS_AGENT = 0x10000022;
constexpr uint32_t AV_EVENT_FOCUS_MARKER = 0x10000070;
constexpr uint32_t AV_EVENT_CHAR_LEVEL = 0x10000014;
constexpr uint32_t AV_ALLEGIANCE_NONE = 7;

namespace IAgentView {

// Lifecycle, tick and render. AvInitialize on a running agent view (the
// next map) rebuilds what depends on the map and keeps the rest.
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
uint32_t AvCharGetPlayerId(uint32_t agentId);
bool AvCharHasPlayer(uint32_t agentId);
uint32_t AvCharGetAllegiance(uint32_t agentId);  // 7 without a character view
uint32_t AvCharGetFlags(uint32_t agentId);
uint32_t AvCharGetStateFlag(uint32_t agentId);
// The footprints' exploration grid of the current map (the world map's
// trail): width x height 16-bit cells row by row, width and height written
// to size; null, and 0 and 0, without one.
const uint16_t* AvFootprintGetGrid(uint32_t size[2]);

// Picking, enumeration, tab targeting.
uint32_t AvPickAgent(uint32_t mask, const Coord2f& screenPoint);
void AvClearHover();
void AvEnumAgents(uint32_t mask, TArray<uint32_t>* outIds);
void AvEnumAgentsVisible(const MapRectF& region, uint32_t mask, TArray<uint32_t>* outIds);
uint32_t AvSetLabelFilterA(uint32_t mask);
uint32_t AvSetLabelFilterB(uint32_t mask);
uint32_t AvSelectNearest(uint32_t mask);
uint32_t AvSelectNext(uint32_t mask);
uint32_t AvSelectPrevious(uint32_t mask);
uint32_t AvSelectRight(uint32_t mask);
uint32_t AvSelectLeft(uint32_t mask);
void AvSelectCycleReset();
void AvSetSkillTextMode(uint32_t mode);

// Preferences: 0 is the shadow quality; any other number is a contract
// fault.
uint32_t AvPrefGet(uint32_t pref);
void AvPrefSet(uint32_t pref, uint32_t value);

// The character forwarding entries the clients reach with server ids.
void AvCharOnEvent(uint32_t op, uint32_t agentId, uint32_t a, uint32_t b, uint32_t c);
void AvCharQueueEquip(uint32_t agentId, uint32_t slot, uint32_t item);
void AvCharQueueUnequip(uint32_t agentId, uint32_t slot);
void AvCharTransform(uint32_t agentId, uint32_t model);
void AvCharUntransform(uint32_t agentId);
void AvCharSetAttackSpeed(uint32_t agentId, float speed);
void AvCharUpdateCounted(uint32_t agentId);
void AvCharUpdateCountedAll();
// Data setters: the view's reported and shown data, or without a view the
// agent's record. Agent id 0 and a stat other than energy and health are
// refused with a line.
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

}  // namespace IAgentView
