// The agent view API. See Vh/AgentView/View/AvApi.h.
#include "Vh/AgentView/View/AvApi.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Agent/AgentApi.h"
#include "Engine/Agent/AgentContext.h"
#include "Engine/Agent/AgentTypes.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Map/MapServices.h"
#include "Vh/AgentView/AgentView.h"
#include "Vh/AgentView/View/AvAgent.h"
#include "Vh/AgentView/View/AvChar.h"
#include "Vh/AgentView/View/AvGhost.h"
#include "Vh/AgentView/View/AvModules.h"
#include "Vh/AgentView/View/AvView.h"
#include "Vh/Char/Cli/CharAttrib.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Char/Cli/CharQuest.h"
#include "Vh/Composite/Composite.h"
#include "Vh/Item/ItemCli.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

namespace IAgentView {

namespace {

// This is a squared length, so AvSetMoveDirection can compare it before taking any root: the
// shortest direction it accepts is 0.2 long, because 0.2 x 0.2 = 0.04. A change to the limit has
// to be squared here as well.
constexpr float MOVE_MIN_SQ = 0.04f;

bool s_initialized = false;
// The camera state starts with usable values: both direction vectors are the unit vector (1, 0,
// 0), so the getters return a normalised direction even before the first AvSetCamera call.
Coord3f s_cameraTarget{};
Coord3f s_cameraDir{1, 0, 0};
Coord3f s_cameraDir2d{1, 0, 0};
// The last accepted movement direction, normalised. The flag is kept apart from the components, so
// clearing it leaves x and y as they were: AvGetMoveDirection honours the flag, while
// AvPeekMoveDirection reads the components regardless.
struct MoveDir {
    bool valid;
    float x;
    float y;
};
MoveDir s_moveDir{};
uint32_t s_hoverAgent = 0;
// Shadow quality in force before the cinematic, written by AvCinematicBegin and restored by
// AvCinematicEnd. There is one slot and no depth count, so a begin must be matched by its end
// before the next begin; otherwise the cinematic's own quality of 1 is saved over the user's.
uint32_t s_savedShadowPref = 0;
// Id list reused by AvCinematicEnd, which empties it with SetCount(0) after use. AvShutdown is
// what gives the storage back, through SetAlloc(0, 0).
TArray<uint32_t> s_enumScratch;

// Sends a payload of 32-bit words. FrameBroadcastWords takes the number relative to
// FRAME_MSG_GAME, so an id of FRAME_MSG_GAME + 0x19 is passed as 0x19. BroadcastAgent below uses
// the other call and hands over the full id, so the two must not be swapped without adjusting the
// number.
void Broadcast(uint32_t msgId, std::initializer_list<uint32_t> words) {
    FrameBroadcastWords(msgId - FRAME_MSG_GAME, words);
}

// The agent's creation, removal and focus carry the agent id itself as the
// message's first parameter (the game windows read it so), not a payload.
void BroadcastAgent(uint32_t msgId, uint32_t agentId) {
    FrameBroadcastMsg(msgId, agentId, 0);
}

// The refusal of an entry the clients reach with a server agent id.
void Refuse(const char* entry, uint32_t agentId, const char* why) {
    AvLog(LOG_ERROR, "Warning: %s for agent %u refused: %s", entry, agentId, why);
}

// Lookup for entries where a missing character view is worth a log line. It returns null in both
// refusal cases, with agent id 0 reported under its own reason, so callers need just one null
// test. Entries that should ignore a missing view silently go through Forward instead.
CCharView* FindCharOrRefuse(const char* entry, uint32_t agentId) {
    if (!agentId) {
        Refuse(entry, agentId, "agent id 0");
        return nullptr;
    }
    CCharView* view = AsChar(ManagerFindAgent(agentId));
    if (!view)
        Refuse(entry, agentId, "no character view");
    return view;
}

// The character client's items of the two hands, equipped (for agents the
// character client keeps).
void EquipHands(CCharView* view) {
    uint32_t def = 0;
    void* user = nullptr;
    if (!AgentGetDef(view->m_agentId, &def, &user) || def != CHAR_CLI_AGENT_DEF || !user)
        return;
    for (uint32_t slot = 0; slot < 2; ++slot)
        if (const uint32_t item = CharCliAgentGetEquipment(view->m_agentId, slot))
            view->QueueEquip(slot, item);
}

// Shared path of AvCharCreate and AvCharCreateEx, which differ only in the player id (0 for the
// former). The allegiance has to be known before construction because the view's constructor takes
// it. Once ManagerRegister accepts the view, it belongs to the manager and is removed through
// ManagerDestroy.
void CreateChar(uint32_t agentId, uint32_t classId, uint32_t playerId) {
    if (!agentId) {
        Refuse("AvCharCreate", agentId, "agent id 0");
        return;
    }
    // The character client's allegiance for its agents; none for others.
    uint32_t allegiance = AV_ALLEGIANCE_NONE;
    uint32_t def = 0;
    void* user = nullptr;
    if (AgentGetDef(agentId, &def, &user) && def == CHAR_CLI_AGENT_DEF && user)
        allegiance = CharCliAgentGetAllegiance(agentId);
    auto* view = new CCharView(agentId, classId, allegiance, playerId);
    // A rejected view is still ours, so it is deleted here. The early return also keeps the
    // selection and the game windows from hearing of an agent whose view was not registered.
    if (!ManagerRegister(view)) {
        delete view;
        return;
    }
    // The selection module is told before the broadcast, so a window that reacts to the creation
    // message finds the selection already aware of the agent.
    AvSelectOnAgentCreated(agentId);
    BroadcastAgent(AV_EVENT_AGENT_CREATED, agentId);
}

}  // namespace

// --- Lifecycle ---------------------------------------------------------------

void AvInitialize() {
    // A map change under a running agent view keeps its views and state.
    if (s_initialized) {
        // A second call without AvShutdown in between is the map change: only the manager and the
        // map module are renewed. Running the full sequence here would initialise the decal,
        // shadow, sound and other modules twice.
        ManagerChangeMap();
        AvMapInit();
        return;
    }
    // The manager comes first and the map second, ahead of the modules that follow. The
    // initialised flag is set as the last step, so AvIsInitialized answers false while this
    // sequence is still running.
    ManagerInit();
    AvMapInit();
    AvDecalInit();
    AvFootprintInit();
    AvShadowInit();
    AvCharInitialize();
    AvSelectInit();
    AvSoundInit();
    AvMusicInit();
    TriggerResetClock();
    s_moveDir = {};
    s_initialized = true;
}

// Tears everything down in dependency order. Agents are cleared first, while the view modules
// still exist to receive what the clearing triggers; the manager goes last, after every module
// that may look views up in it. Resetting the flag at the end makes the next AvInitialize take the
// full path again.
void AvShutdown() {
    // The agents run where an agent context is (the game's thread).
    if (AgentContextGet())
        AgentClearAll(true);
    AvUtilShutdown();
    // The dancers' and pending effect models' records first: they name ghosts.
    AvCharGhostShutdown();
    GhostShutdown();
    AvStreakShutdown();
    AvProjShutdown();
    AvMusicShutdown();
    AvSoundShutdown();
    TriggerShutdown();
    AvSelectShutdown();
    AvFlagShutdown();
    AvItemDropShutdown();
    AvCharShutdown();
    AvMannequinShutdown();
    AvCharAnimShutdown();
    AvGadgetListShutdown();
    AvShadowShutdown();
    AvFootprintShutdown();
    AvDecalShutdown();
    AvMapShutdown();
    ActionPoolsShutdown();
    ManagerShutdown();
    // File-level state that outlives the modules is dropped by hand: the scratch list's storage
    // and the hovered id, which would otherwise name an agent of the previous session. The
    // movement direction is cleared by AvInitialize instead.
    s_enumScratch.SetAlloc(0, 0);
    s_hoverAgent = 0;
    s_initialized = false;
}

bool AvIsInitialized() {
    return s_initialized;
}

// Advances the view by one step, before AvRender collects the models. A step of exactly 0 skips
// the whole tick, pending composite work included, so a paused frame changes nothing here. Due
// triggers run before ManagerUpdate, and the shadow transitions finish after the views and the
// selection have moved on.
void AvFrameTick(float seconds) {
    if (seconds == 0)
        return;
    AvCharPreloadPendingGhosts();
    AvDecalUpdate(seconds);
    AvMusicUpdate(seconds);
    TriggerRunDue(seconds);
    ManagerUpdate(seconds);
    AvSelectTick(seconds);
    AvShadowFinishTransitions(seconds);
    // The composites' model changes, this tick's equipment among them, before
    // anything draws: a model made while the device draws a sub-frame has
    // its materials refused.
    CompositeProcessPending();
}

// Appends this frame's models to drawArray, which may already hold others. The two optional
// results describe just the part that ManagerCollect added. For example, with 10 models on entry,
// 5 from footprints and ghosts and 20 from the views, outBefore is 15 and outAdded is 20.
// Projectiles and streaks follow that range and are not counted in it.
void AvRender(float seconds, TArray<HGrModel>* drawArray, unsigned* outBefore, unsigned* outAdded) {
    ASSERT_TEXT(drawArray, "drawArray");
    const unsigned first = drawArray->Count();
    AvShadowUpdateProximity();
    AvFootprintCollect(drawArray);
    GhostUpdateAll(seconds, drawArray);
    // Taken between the ghosts and the views, so it marks the index of the first model that
    // ManagerCollect appends. Any new collector placed between this line and the two results below
    // would shift or widen the reported range.
    const unsigned before = drawArray->Count();
    ManagerCollect(seconds, drawArray);
    if (outBefore)
        *outBefore = before;
    if (outAdded)
        *outAdded = drawArray->Count() - before;
    AvProjUpdateAll(seconds, drawArray);
    AvStreakUpdateAll(seconds, drawArray);
    // Every model drawn is culled against the camera's frustum: footprints,
    // ghosts, projectiles and streaks get it here as the characters' models
    // get it while they collect.
    if (drawArray->Count() > first)
        GrModelArraySetFrustum(drawArray->Count() - first, drawArray->Ptr() + first);
}

// Sets the cinematic flag, disables the manager and lowers the shadow quality to 1. The quality
// has to be read before it is set, as the saved value is what AvCinematicEnd puts back.
void AvCinematicBegin() {
    ManagerSetModeFlags(AV_MODE_CINEMATIC);
    ManagerDisable();
    s_savedShadowPref = AvShadowGetQuality();
    AvShadowSetQuality(1);
}

// Undoes AvCinematicBegin and also cleans up what the scripted entries left on the characters:
// each enumerated character ends its scripted animation and has its hand items queued again, which
// restores weapons hidden through AvCharSetWeaponSlots.
void AvCinematicEnd() {
    ManagerClearModeFlags(AV_MODE_CINEMATIC);
    ManagerEnable();
    // Ids are collected first and looked up one by one afterwards, so the loop does not walk the
    // manager's own structures while ScriptedEnd and EquipHands act on the views. The assertion
    // relies on an id from the character mask still having a character view.
    ManagerEnum(AV_TYPE_CHAR, &s_enumScratch);
    for (uint32_t id : s_enumScratch) {
        CCharView* view = AsChar(ManagerFindAgent(id));
        ASSERT_TEXT(view, "charAgent");
        view->ScriptedEnd();
        EquipHands(view);
    }
    s_enumScratch.SetCount(0);
    AvShadowSetQuality(s_savedShadowPref);
}

bool AvIsCinematic() {
    return ManagerTestModeFlags(AV_MODE_CINEMATIC) != 0;
}

// The depth is read after the change, so the caller gets the depth its own call produced. AvEnable
// does the same, which lets a caller check whether its enable has matched the outstanding
// disables.
int32_t AvDisable() {
    ManagerDisable();
    return ManagerGetDisableDepth();
}

int32_t AvEnable() {
    ManagerEnable();
    return ManagerGetDisableDepth();
}

void AvLogSaved() {
    AvLog(LOG_ERROR, "AgentView log saved to disk");
}

// --- Views -------------------------------------------------------------------

void AvCharCreate(uint32_t agentId, uint32_t classId) {
    CreateChar(agentId, classId, 0);
}

void AvCharCreateEx(uint32_t agentId, uint32_t classId, uint32_t playerId) {
    CreateChar(agentId, classId, playerId);
}

// Looks for a character view only, so item and gadget views are left to their own removal entries.
// The view is destroyed before the broadcast, so windows handling the message no longer find it.
// The message goes out even if there was no view to destroy.
void AvAgentDestroy(uint32_t agentId) {
    if (CAgentView* view = ManagerFindChar(agentId))
        ManagerDestroy(view);
    BroadcastAgent(AV_EVENT_AGENT_DESTROYED, agentId);
}

// An agent that already has a view of whatever type has it replaced, with a log line;
// AvGadgetCreate refuses in the same situation. The old view is destroyed before the new one is
// built and registered, so two views do not compete for one agent id.
void AvItemCreate(uint32_t agentId, uint32_t itemId) {
    if (!agentId) {
        Refuse("AvItemCreate", agentId, "agent id 0");
        return;
    }
    if (CAgentView* old = ManagerFindAgent(agentId)) {
        AvLog(LOG_ERROR, "Agentview type %d replaced by item", int(old->m_type));
        ManagerDestroy(old);
    }
    auto* view = new CItemView(agentId, itemId);
    // Ownership passes to the manager only on success. After a rejection the new view is deleted
    // and the agent has none, since an earlier view was destroyed above.
    if (!ManagerRegister(view))
        delete view;
}

uint32_t AvItemGetId(uint32_t agentId) {
    CAgentView* view = ManagerFindItem(agentId);
    return view ? static_cast<CItemView*>(view)->m_itemId : 0;
}

// The unchecked cast depends on ManagerFindItem returning item views and nothing else. Callers
// test the result for null, which makes the item entries do nothing for agents without an item
// view.
static CItemView* FindItem(uint32_t agentId) {
    return static_cast<CItemView*>(ManagerFindItem(agentId));
}

void AvItemSetOwner(uint32_t agentId, uint32_t ownerId) {
    if (CItemView* view = FindItem(agentId))
        view->SetOwner(ownerId);
}

void AvItemRefresh(uint32_t agentId) {
    if (CItemView* view = FindItem(agentId))
        view->Rebuild();
}

void AvItemRemove(uint32_t agentId) {
    if (CItemView* view = FindItem(agentId))
        view->Remove();
}

// The pick-up needs a character view for the picker. If that character has no view, the item is
// removed straight away, so it does not stay in the world after somebody took it.
void AvItemStartPickUp(uint32_t agentId, uint32_t pickerId) {
    CItemView* view = FindItem(agentId);
    if (!view)
        return;
    if (ManagerFindChar(pickerId))
        view->StartPickUp(pickerId);
    else
        view->Remove();
}

// Ties a dropped item to the agent that dropped it. The item is queued first and then added to the
// list of the dropper's type, character or gadget; a dropper of another type leaves it merely
// queued. Without a view for the dropper nothing is recorded at all.
void AvAgentItemChanged(uint32_t itemAgentId, uint32_t dropperAgentId) {
    CAgentView* dropper = ManagerFindAgent(dropperAgentId);
    if (!dropper)
        return;
    AvItemQueueDrop(itemAgentId);
    if (dropper->m_type == AV_TYPE_CHAR)
        AvCharAddItemDrop(itemAgentId, dropperAgentId);
    else if (dropper->m_type == AV_TYPE_GADGET)
        AvGadgetAddItemDrop(itemAgentId, dropperAgentId);
}

void AvGadgetCreate(uint32_t agentId, uint32_t kind) {
    if (!agentId) {
        Refuse("AvGadgetCreate", agentId, "agent id 0");
        return;
    }
    // An existing view blocks the creation, whatever its type. The caller must destroy it first,
    // because a gadget does not replace a view the way an item does.
    if (ManagerFindAgent(agentId)) {
        Refuse("AvGadgetCreate", agentId, "the agent has a view");
        return;
    }
    auto* view = new CGadgetView(agentId, kind);
    if (!ManagerRegister(view))
        delete view;
}

// Logs when the gadget view is missing and returns null, so the entries below need a single test.
// AvGadgetLaunch and AvGadgetSetInert call ManagerFindGadget directly instead and ignore a missing
// view without logging.
static CGadgetView* FindGadgetOrRefuse(const char* entry, uint32_t agentId) {
    CAgentView* view = ManagerFindGadget(agentId);
    if (!view)
        Refuse(entry, agentId, "no gadget view");
    return static_cast<CGadgetView*>(view);
}

void AvGadgetDestroy(uint32_t agentId) {
    if (CGadgetView* view = FindGadgetOrRefuse("AvGadgetDestroy", agentId))
        ManagerDestroy(view);
}

void AvGadgetSetTeam(uint32_t agentId, uint32_t team) {
    if (CGadgetView* view = FindGadgetOrRefuse("AvGadgetSetTeam", agentId))
        view->SetTeamTexture(team);
}

// The names cross over here: this entry calls the view's SetTeam, while AvGadgetSetTeam calls
// SetTeamTexture. Follow the calls and not the names when tracing either value.
void AvGadgetSetValue(uint32_t agentId, uint32_t value) {
    if (CGadgetView* view = FindGadgetOrRefuse("AvGadgetSetValue", agentId))
        view->SetTeam(value);
}

void AvGadgetLaunch(uint32_t agentId) {
    if (CAgentView* view = ManagerFindGadget(agentId))
        static_cast<CGadgetView*>(view)->Launch();
}

void AvGadgetPlay(uint32_t agentId, uint32_t mode) {
    if (CGadgetView* view = FindGadgetOrRefuse("AvGadgetPlay", agentId))
        view->Play(mode);
}

void AvGadgetSetState(uint32_t agentId, uint32_t mode) {
    if (CGadgetView* view = FindGadgetOrRefuse("AvGadgetSetState", agentId))
        view->SetState(mode);
}

void AvGadgetSetInert(uint32_t agentId, bool inert) {
    if (CAgentView* view = ManagerFindGadget(agentId))
        static_cast<CGadgetView*>(view)->SetInert(inert);
}

// --- Focus and camera --------------------------------------------------------

void AvSetFocusAgent(uint32_t agentId) {
    ManagerSetFocusAgent(agentId);
    BroadcastAgent(AV_EVENT_FOCUS_AGENT, agentId);
}

void AvSetFocusMarker(uint32_t markerId) {
    if (!ManagerSetFocusMarker(markerId))
        return;
    // Cleared before the query, so the message carries zeros and not leftover stack contents for
    // whatever the character client does not fill in.
    CharMarkerView marker{};
    CharCliMarkerGet(markerId, &marker);
    uint32_t x = 0, y = 0;
    static_assert(sizeof(float) == sizeof(uint32_t));
    // The payload consists of 32-bit words, so the coordinates travel as their bit patterns: 1.0f
    // is sent as 0x3f800000. An ordinary conversion to uint32_t would drop the fraction and cannot
    // represent negative positions. The static_assert keeps the two sizes equal for memcpy.
    std::memcpy(&x, &marker.point.x, sizeof(x));
    std::memcpy(&y, &marker.point.y, sizeof(y));
    Broadcast(AV_EVENT_FOCUS_MARKER, {markerId, x, y, marker.values[0], marker.values[1]});
}

uint32_t AvGetFocusAgent() {
    return ManagerGetFocusAgent();
}

uint32_t AvGetFocusMarker() {
    return ManagerGetFocusMarker();
}

void AvGetFocusPoint(Coord3f* out) {
    *out = ManagerGetFocusPoint();
}

// Stores the camera and derives two unit vectors from eye to target, one in 3-D and one flattened
// to the ground plane. With eye (0, 0, 0) and target (3, 4, 12) the lengths are 13 and 5, giving
// about (0.23, 0.31, 0.92) and (0.6, 0.8, 0).
void AvSetCamera(const Coord3f& eye, const Coord3f& target) {
    AvSetCameraEye(eye);
    s_cameraTarget = target;
    const Coord3f d{target.x - eye.x, target.y - eye.y, target.z - eye.z};
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // With eye and target at the same point, or with a length that is not finite, the previous
    // direction stays. The flat vector has its own test because a camera looking straight up or
    // down has a valid 3-D direction but a horizontal length of 0.
    if (length > 0 && std::isfinite(length))
        s_cameraDir = {d.x / length, d.y / length, d.z / length};
    const float length2d = std::sqrt(d.x * d.x + d.y * d.y);
    if (length2d > 0 && std::isfinite(length2d))
        s_cameraDir2d = {d.x / length2d, d.y / length2d, 0};
}

// Returns the address of the file's own vector, as AvGetCameraDir does. The contents change with
// the next AvSetCamera, so a caller that needs the value of this moment has to copy it.
const Coord3f* AvGetCameraForward2d() {
    return &s_cameraDir2d;
}

const Coord3f* AvGetCameraDir() {
    return &s_cameraDir;
}

// Normalises the direction or marks it invalid. (0.3, 0.4) has the square 0.25 and length 0.5 and
// is stored as (0.6, 0.8); (0.1, 0.1) has the square 0.02, below the limit, and only clears the
// flag, leaving the earlier components for AvPeekMoveDirection.
void AvSetMoveDirection(const Coord2f& direction) {
    const float sq = direction.x * direction.x + direction.y * direction.y;
    // The negated comparison is deliberate in effect: a NaN fails every comparison, so !(sq >=
    // limit) rejects it where sq < limit would let it through. The isfinite test then catches
    // components so large that the square overflows to infinity.
    if (!(sq >= MOVE_MIN_SQ) || !std::isfinite(sq)) {
        s_moveDir.valid = false;
        return;
    }
    const float length = std::sqrt(sq);
    s_moveDir = {true, direction.x / length, direction.y / length};
}

// Ignores the valid flag and returns the last accepted direction, even after
// AvInvalidateMoveDirection. Before the first accepted direction that is (0, 0), so the result is
// not guaranteed to be a unit vector.
void AvPeekMoveDirection(Coord2f* out) {
    *out = {s_moveDir.x, s_moveDir.y};
}

void AvInvalidateMoveDirection() {
    s_moveDir.valid = false;
}

bool AvGetMoveDirection(Coord2f* out) {
    if (!s_moveDir.valid)
        return false;
    *out = {s_moveDir.x, s_moveDir.y};
    return true;
}

// --- Queries -----------------------------------------------------------------

bool AvValidate(uint32_t agentId) {
    // The order of the tests matters: AgentIsValid is reached only when a view exists and an agent
    // context is present. The context test guards calls from places where no agent context is
    // running.
    return ManagerFindAgent(agentId) && AgentContextGet() && AgentIsValid(agentId);
}

uint32_t AvAgentGetType(uint32_t agentId) {
    CAgentView* view = ManagerFindAgent(agentId);
    return view ? view->m_type : 0;
}

// The caller must know that the agent has a view; a missing one is an assertion, not an error
// result. Callers that cannot know this use the agentGetPosition service, which does its own
// lookup and returns false.
void AvAgentGetPosition(Coord3f* out, uint32_t agentId) {
    CAgentView* view = ManagerFindAgent(agentId);
    ASSERT_TEXT(view, "ptr");
    *out = view->m_pos;
}

float AvAgentGetHeight(uint32_t agentId) {
    CAgentView* view = ManagerFindAgent(agentId);
    ASSERT_TEXT(view, "ptr");
    return view->CollisionHeight();
}

// Matches also reports a bias through its second argument. It is of no use for a yes or no answer,
// so a local takes it and is thrown away.
bool AvAgentMatches(uint32_t agentId, uint32_t mask) {
    CAgentView* view = ManagerFindAgent(agentId);
    float bias = 0;
    return view && view->Matches(mask, &bias);
}

bool AvIsChar(uint32_t agentId) {
    return ManagerFindChar(agentId) != nullptr;
}

uint32_t AvGetItemTextValue(uint32_t agentId) {
    (void)agentId;
    return 255;
}

uint32_t AvCharGetPlayerId(uint32_t agentId) {
    CCharView* view = AsChar(ManagerFindAgent(agentId));
    return view ? view->m_playerId : 0;
}

bool AvAgentIsHenchmanCandidate(uint32_t agentId) {
    // Word 4 of a class summary holds the class flags; 0x10 marks a class
    // that a party can take as henchman. Only a character has a class.
    if (!AsChar(ManagerFindAgent(agentId)))
        return false;
    const uint32_t* summary = CharCliAgentGetClassData(agentId);
    return summary && (summary[4] & 0x10) != 0;
}

bool AvCharHasPlayer(uint32_t agentId) {
    return AvCharGetPlayerId(agentId) != 0;
}

// Only the low byte of the stored allegiance is returned, so a stored 0x0103 reads as 3. Without a
// character view the answer is AV_ALLEGIANCE_NONE, whereas the charGetAllegiance service answers 0
// for the same agent.
uint32_t AvCharGetAllegiance(uint32_t agentId) {
    CCharView* view = AsChar(ManagerFindAgent(agentId));
    return view ? view->m_allegiance & 0xff : AV_ALLEGIANCE_NONE;
}

uint32_t AvCharGetFlags(uint32_t agentId) {
    CCharView* view = AsChar(ManagerFindAgent(agentId));
    return view ? view->m_statusFlags : 0;
}

bool AvCharIsTall(uint32_t agentId) {
    CCharView* view = AsChar(ManagerFindAgent(agentId));
    return view && (view->KindFlags() & AV_CHAR_KIND_TALL);
}

uint32_t AvCharGetStateFlag(uint32_t agentId) {
    CCharView* view = AsChar(ManagerFindAgent(agentId));
    // Extracts bit 1 as 0 or 1: state flags of 6 give (6 >> 1) & 1 = 1, while 5 gives 0.
    return view ? (view->m_stateFlags >> 1) & 1 : 0;
}

// --- Picking, enumeration, tab targeting --------------------------------------

uint32_t AvPickAgent(uint32_t mask, const Coord2f& screenPoint) {
    CAgentView* view = ManagerPick(mask, screenPoint);
    return view ? view->m_agentId : 0;
}

// Only remembers the id for AvGetHover; neither the manager nor the view is told. AvClearHover is
// not simply this call with 0, because it also clears the hover kept by the manager.
void AvSetHover(uint32_t agentId) {
    s_hoverAgent = agentId;
}

uint32_t AvGetHover() {
    return s_hoverAgent;
}

void AvClearHover() {
    ManagerClearHover();
    s_hoverAgent = 0;
}

void AvEnumAgents(uint32_t mask, TArray<uint32_t>* outIds) {
    ManagerEnum(mask, outIds);
}

void AvFlagSet(uint32_t flag, const MapPoint& point) {
    // The index is checked before the map, so a bad flag number is logged even outside a map. A
    // valid flag outside a map is dropped silently.
    if (flag >= AV_FLAGS) {
        LogMsg(LOG_ERROR, "Agent view: compass flag %u refused (flags 0 to %u)", flag,
               AV_FLAGS - 1);
        return;
    }
    // Outside a map there is no ground to stand on.
    if (!MapIsCreated())
        return;
    AvFlagAdd(flag, point);
}

void AvFlagClear(uint32_t flag) {
    AvFlagRemove(flag);
}

void AvEnumAgentsVisible(const MapRectF& region, uint32_t mask, TArray<uint32_t>* outIds) {
    ManagerEnumRegion(region, mask, outIds);
}

uint32_t AvSetLabelFilterA(uint32_t mask) {
    return ManagerSetFilterA(mask);
}

uint32_t AvSetLabelFilterB(uint32_t mask) {
    return ManagerSetFilterB(mask);
}

// Common end of the tab-targeting entries: the view picked by the cycle becomes the target and its
// id is returned. A cycle that finds nothing gives null, which becomes id 0 and is still passed to
// SelectSetTarget, so an unsuccessful cycle clears the target and does not keep the old one.
static uint32_t Selected(CAgentView* view) {
    const uint32_t id = view ? view->m_agentId : 0;
    SelectSetTarget(id);
    return id;
}

uint32_t AvSelectNearest(uint32_t mask) {
    return Selected(CycleNearest(mask));
}

uint32_t AvSelectNext(uint32_t mask) {
    return Selected(CycleNext(mask));
}

uint32_t AvSelectPrevious(uint32_t mask) {
    return Selected(CyclePrevious(mask));
}

uint32_t AvSelectRight(uint32_t mask) {
    return Selected(CycleSide(mask, true));
}

uint32_t AvSelectLeft(uint32_t mask) {
    return Selected(CycleSide(mask, false));
}

void AvSelectCycleReset() {
    CycleReset();
    SelectSetTarget(0);
    SelectSetMouseOver(0);
}

void AvSetSkillTextMode(uint32_t mode) {
    ManagerSetSkillTextMode(mode);
}

// --- Character forwarding ------------------------------------------------------

// The character data entries refuse what the server may send wrong: agent
// id 0 and stats other than energy and health.
static bool CheckDataEntry(const char* entry, uint32_t agentId, uint32_t stat = 0) {
    if (!agentId) {
        Refuse(entry, agentId, "agent id 0");
        return false;
    }
    if (agentId >= AGENT_MAX_ID) {
        Refuse(entry, agentId, "agent id out of range");
        return false;
    }
    if (stat > AV_CHAR_STAT_HEALTH) {
        Refuse(entry, agentId, "no such stat");
        return false;
    }
    return true;
}

namespace {

CCharView* FindChar(uint32_t agentId) {
    return AsChar(ManagerFindAgent(agentId));
}

// The forwarding of one entry: the view's operation when the agent has a
// character view.
template <typename Op>
void Forward(uint32_t agentId, Op op) {
    // The operation runs before Forward returns, which is why the lambdas below may capture their
    // arguments by reference. Keeping op for later would leave those references dangling. Without
    // a character view the call is dropped with neither a log line nor a record.
    if (CCharView* view = FindChar(agentId))
        op(view);
}

}  // namespace

void AvCharSetEmblemShown(uint32_t agentId, bool shown) {
    Forward(agentId, [&](CCharView* v) { v->SetEmblemShown(shown); });
}

void AvCharScriptedAnimate(uint32_t agentId, uint32_t hash, bool loop, uint32_t variant) {
    Forward(agentId, [&](CCharView* v) { v->ScriptedAnimate(hash, loop, variant); });
}

void AvCharScriptedEnd(uint32_t agentId) {
    Forward(agentId, [&](CCharView* v) { v->ScriptedEnd(); });
}

void AvCharOverlayStart(uint32_t agentId, uint32_t hash, bool once) {
    Forward(agentId, [&](CCharView* v) { v->OverlayStart(hash, once); });
}

void AvCharOverlayStop(uint32_t agentId, uint32_t hash) {
    Forward(agentId, [&](CCharView* v) { v->OverlayStop(hash); });
}

void AvCharOverlaySetTime(uint32_t agentId, uint32_t hash, float seconds) {
    Forward(agentId, [&](CCharView* v) { v->OverlaySetTime(hash, seconds); });
}

void AvCharStartLipSync(uint32_t agentId, HSound sound) {
    Forward(agentId, [&](CCharView* v) { v->StartLipSync(sound); });
}

void AvCharStopLipSync(uint32_t agentId) {
    Forward(agentId, [&](CCharView* v) { v->StopLipSync(); });
}

void AvCharSetOpacityTarget(uint32_t agentId, float alpha, uint32_t milliseconds) {
    Forward(agentId, [&](CCharView* v) { v->FadeTo(alpha, milliseconds); });
}

void AvCharSetWeaponSlots(uint32_t agentId, bool clear) {
    // Clearing queues an unequip for both hands. The other direction does not remember what was
    // taken away: EquipHands asks the character client again, so items changed in the meantime
    // come back as they are now.
    Forward(agentId, [&](CCharView* v) {
        if (!clear) {
            EquipHands(v);
            return;
        }
        v->QueueUnequip(0);
        v->QueueUnequip(1);
    });
}

void AvCharCreatePreview(uint32_t agentId, HModel* outModel, float* outScale,
                         HComposite* outComposite) {
    *outModel = nullptr;
    *outScale = 0;
    // The outputs are cleared before the lookup, so an agent without a character view yields a
    // null model and scale 0. Only outComposite may be null; the other two pointers are written
    // unconditionally.
    if (outComposite)
        *outComposite = nullptr;
    Forward(agentId, [&](CCharView* v) { v->CreatePreview(outModel, outScale, outComposite); });
}

// The look value reaches the composite the rebuild reads from the
// character client.
void AvCharRebuildComposite(uint32_t agentId, uint32_t /*value*/) {
    Forward(agentId, [&](CCharView* v) { v->RebuildComposite(); });
}

// Does exactly what AvCharRebuildComposite does, minus the value that one ignores; both call the
// view's RebuildComposite directly.
void AvCharRebuildCompositeNow(uint32_t agentId) {
    Forward(agentId, [&](CCharView* v) { v->RebuildComposite(); });
}

void AvCharQueueWaitHit(uint32_t agentId) {
    Forward(agentId, [&](CCharView* v) { v->QueueWaitHit(); });
}

void AvCharQueueWaitReact(uint32_t agentId) {
    Forward(agentId, [&](CCharView* v) { v->QueueWaitReact(); });
}

void AvCharQueueAttackCancel(uint32_t agentId) {
    Forward(agentId, [&](CCharView* v) { v->QueueAttackCancel(); });
}

void AvCharQueueAttack(uint32_t agentId, uint32_t source) {
    Forward(agentId, [&](CCharView* v) { v->QueueAttack(source, 0); });
}

void AvCharQueueAura(uint32_t agentId, uint32_t aura, bool on) {
    Forward(agentId, [&](CCharView* v) { v->QueueAura(aura, on); });
}

void AvCharQueueImpactNotice(uint32_t agentId) {
    Forward(agentId, [&](CCharView* v) { v->QueueImpactNotice(); });
}

void AvCharHoldObject(uint32_t agentId, uint32_t index) {
    Forward(agentId, [&](CCharView* v) { v->HoldObject(index); });
}

void AvCharReleaseObject(uint32_t agentId) {
    Forward(agentId, [&](CCharView* v) { v->ReleaseObject(); });
}

void AvCharQueueCompositeRefresh(uint32_t agentId) {
    Forward(agentId, [&](CCharView* v) { v->QueueCompositeRefresh(); });
}

void AvCharQueueSkillModel(uint32_t agentId, uint32_t target, uint32_t effectId) {
    Forward(agentId, [&](CCharView* v) { v->QueueSkillModel(target, effectId); });
}

void AvCharSetGlow(uint32_t agentId, uint32_t glow) {
    Forward(agentId, [&](CCharView* v) { v->SetGlow(glow); });
}

void AvCharSetEmblemData(uint32_t agentId, uint32_t guildId) {
    if (!CheckDataEntry("AvCharSetEmblemData", agentId))
        return;
    // The pattern of the data entries: with a character view the view takes the value, otherwise
    // it goes into the record kept by agent id, and never into both from here. The record's guild
    // id has 16 bits, so just the low 16 bits of the argument are kept there.
    if (CCharView* view = FindChar(agentId))
        view->SetGuild(guildId);
    else
        AvCharDataGet(agentId)->guildId = uint16_t(guildId);
}

// Unlike AvCharSetEmblemData this writes no record, so the value is lost when the agent has no
// character view at the time of the call.
void AvCharSetEmblemWord(uint32_t agentId, uint32_t guildId) {
    Forward(agentId, [&](CCharView* v) { v->SetGuildWord(guildId); });
}

void AvCharQueueLevel(uint32_t agentId, uint32_t level) {
    if (!CheckDataEntry("AvCharQueueLevel", agentId))
        return;
    if (CCharView* view = FindChar(agentId))
        view->QueueLevel(level);
    else
        AvCharRecordLevel(agentId, level);
}

void AvCharQueueHitResult(uint32_t agentId, uint32_t attacker, uint32_t result) {
    Forward(agentId, [&](CCharView* v) { v->QueueHitResult(attacker, result); });
}

void AvCharQueuePickUp(uint32_t agentId) {
    Forward(agentId, [&](CCharView* v) { v->QueuePickUp(); });
}

void AvCharQueueStatMax(uint32_t agentId, uint32_t stat, uint32_t maxPoints) {
    if (!CheckDataEntry("AvCharQueueStatMax", agentId, stat))
        return;
    if (CCharView* view = FindChar(agentId))
        view->QueueStatMax(stat, maxPoints);
    else
        AvCharRecordStatMax(agentId, stat, maxPoints);
}

void AvCharQueueWaitHitNotify(uint32_t agentId) {
    Forward(agentId, [&](CCharView* v) { v->QueueWaitHitNotify(); });
}

void AvCharQueueWaitReactB(uint32_t agentId) {
    Forward(agentId, [&](CCharView* v) { v->QueueWaitReactB(); });
}

void AvCharQueueSkillCancel(uint32_t agentId) {
    Forward(agentId, [&](CCharView* v) { v->QueueSkillCancel(); });
}

void AvCharQueueSkillAttack(uint32_t agentId, uint32_t target, uint32_t skill) {
    Forward(agentId, [&](CCharView* v) { v->QueueSkillAttack(target, skill); });
}

void AvCharQueueSkillNotice(uint32_t agentId, uint32_t a, uint32_t kind) {
    Forward(agentId, [&](CCharView* v) { v->QueueNumberNotice(a, kind); });
}

void AvCharQueueWaitReleaseNotify(uint32_t agentId) {
    Forward(agentId, [&](CCharView* v) { v->QueueWaitReleaseNotify(); });
}

void AvCharQueueSkillInterrupt(uint32_t agentId) {
    Forward(agentId, [&](CCharView* v) { v->QueueSkillInterrupt(); });
}

void AvCharQueueSkillActivate(uint32_t agentId, uint32_t target, uint32_t skill) {
    Forward(agentId, [&](CCharView* v) { v->QueueSkillActivate(target, skill); });
}

void AvCharQueueTimedPose(uint32_t agentId, float seconds) {
    Forward(agentId, [&](CCharView* v) { v->QueueTimedPose(seconds); });
}

// The agent serves only as a condition: a character view must exist, but the pending hit is set
// without an agent id and is therefore not tied to this character.
void AvCharAnnounce(uint32_t agentId) {
    if (FindChar(agentId))
        AvCharSetPendingHit(1);
}

void AvCharQueueUiMark(uint32_t agentId, uint32_t value) {
    Forward(agentId, [&](CCharView* v) { v->QueueUiMark(value); });
}

void AvCharQueueDamage(uint32_t agentId, uint32_t source, float amount, uint32_t type,
                       uint32_t flags) {
    if (!CheckDataEntry("AvCharQueueDamage", agentId))
        return;
    // The record keeps less than the view is given: the amount and the flags are stored, while the
    // source and the damage type are dropped when no view exists.
    if (CCharView* view = FindChar(agentId))
        view->QueueDamage(source, amount, type, flags);
    else
        AvCharRecordDamage(agentId, amount, flags);
}

void AvCharQueueGreenText(uint32_t agentId, uint32_t number) {
    Forward(agentId, [&](CCharView* v) { v->QueueGreenText(number); });
}

void AvCharQueueColouredText(uint32_t agentId, uint32_t kind, uint32_t number) {
    Forward(agentId, [&](CCharView* v) { v->QueueColouredText(kind, number); });
}

void AvCharQueueProjectile(uint32_t agentId, const AvPoint& point, float seconds,
                           uint32_t targetArg, uint32_t effectId) {
    Forward(agentId,
            [&](CCharView* v) { v->QueueProjectile(point, seconds, targetArg, effectId); });
}

// Without a character view the callback is neither queued nor run. A caller whose param is
// released by the callback must therefore make sure the view exists. For a callback not bound to
// an agent, the callWhenIdle service uses the global queue.
void AvCharQueueCallback(uint32_t agentId, AvIdleProc callback, void* param) {
    Forward(agentId, [&](CCharView* v) { v->QueueCallback(callback, param); });
}

void AvCharSetDataBytes(uint32_t agentId, uint32_t primary, uint32_t secondary) {
    if (!CheckDataEntry("AvCharSetDataBytes", agentId))
        return;
    if (CCharView* view = FindChar(agentId))
        view->SetProfessions(primary, secondary);
    else
        AvCharRecordProfessions(agentId, primary, secondary);
}

void AvCharQueueAllegiance(uint32_t agentId, uint32_t code) {
    Forward(agentId, [&](CCharView* v) { v->QueueAllegiance(code); });
}

void AvCharQueueStatChange(uint32_t agentId, uint32_t source, uint32_t stat, float amount,
                           uint32_t type, uint32_t flags) {
    if (!CheckDataEntry("AvCharQueueStatChange", agentId, stat))
        return;
    if (CCharView* view = FindChar(agentId))
        view->QueueStatChange(source, stat, amount, type, flags);
    else
        AvCharRecordStatChange(agentId, stat, amount);
}

void AvCharQueueActivationTime(uint32_t agentId, float seconds) {
    Forward(agentId, [&](CCharView* v) { v->QueueActivationTime(seconds); });
}

void AvCharQueueStatSet(uint32_t agentId, uint32_t stat, float ceiling, float ceilingRate) {
    if (!CheckDataEntry("AvCharQueueStatSet", agentId, stat))
        return;
    if (CCharView* view = FindChar(agentId))
        view->QueueStatSet(stat, ceiling, ceilingRate);
    else
        AvCharRecordStatSet(agentId, stat, ceiling, ceilingRate);
}

void AvCharQueueEnergyChange(uint32_t agentId, uint32_t stat, float amount) {
    if (!CheckDataEntry("AvCharQueueEnergyChange", agentId, stat))
        return;
    // The general check above also admits the health stat, so this second test narrows the entry
    // to energy. It stands before the view lookup, so neither the view nor the record can be
    // changed through here for another stat.
    if (stat != AV_CHAR_STAT_ENERGY) {
        Refuse("AvCharQueueEnergyChange", agentId, "not the energy");
        return;
    }
    if (CCharView* view = FindChar(agentId))
        view->QueueEnergyChange(stat, amount);
    else
        AvCharRecordStatChange(agentId, stat, amount);
}

void AvCharQueueStatus(uint32_t agentId, uint32_t status) {
    if (!CheckDataEntry("AvCharQueueStatus", agentId))
        return;
    // The record call differs from the quiet entry below in its last two arguments, which are
    // false, true here and true, false there. The view makes the same distinction through two
    // separate operations, so the pairs must stay matched if either side changes.
    if (CCharView* view = FindChar(agentId))
        view->QueueStatus(status);
    else
        AvCharRecordStatus(agentId, status, false, true);
}

void AvCharQueueStatusQuiet(uint32_t agentId, uint32_t status) {
    if (!CheckDataEntry("AvCharQueueStatusQuiet", agentId))
        return;
    if (CCharView* view = FindChar(agentId))
        view->QueueStatusQuiet(status);
    else
        AvCharRecordStatus(agentId, status, true, false);
}

void AvCharPlayVoice(uint32_t agentId, const char16_t* path, uint32_t flags) {
    Forward(agentId, [&](CCharView* v) { v->PlayVoice(path, flags); });
}

// The character client's event numbers (see AvApi.h for the seam's
// operation numbers); the data events keep the agent's record without a
// view.
void AvCharOnEvent(uint32_t op, uint32_t agentId, uint32_t a, uint32_t b, uint32_t c) {
    // Dispatches the numbered events. Each case passes on just the words its operation takes: 1
    // needs only the agent, 4 also uses a, and 22 uses all three. Numbers without a case are
    // ignored without a log line, so a newly added event has no effect until it gets a case here.
    switch (op) {
        case 1:
            return AvCharQueueWaitHit(agentId);
        case 2:
            return AvCharQueueWaitReact(agentId);
        case 3:
            return AvCharQueueAttackCancel(agentId);
        case 4:
            return AvCharQueueAttack(agentId, a);
        case 9:
            return AvCharQueueImpactNotice(agentId);
        case 11:
            return AvCharHoldObject(agentId, a);
        case 12:
            return AvCharReleaseObject(agentId);
        case 13:
            return AvCharQueueCompositeRefresh(agentId);
        case 19:
            return AvCharAnnounce(agentId);
        case 20:
            return AvCharQueueSkillModel(agentId, a, b);
        case 22:
            return Forward(agentId, [&](CCharView* v) { v->QueueEmote(a, b, c); });
        // These three cases take two words and lead to view operations of their own, separate from
        // the plain emote of case 22, which takes three.
        case AV_CHAR_OP_22_BY_25:
            return Forward(agentId, [&](CCharView* v) { v->QueueProfessionEmote(a, b); });
        case AV_CHAR_OP_22_BY_26:
            return Forward(agentId, [&](CCharView* v) { v->QueueGradedEmoteA(a, b); });
        case AV_CHAR_OP_22_BY_27:
            return Forward(agentId, [&](CCharView* v) { v->QueueGradedEmoteB(a, b); });
        case 29:
            return AvCharSetGlow(agentId, a);
        case 30:
            return AvCharSetEmblemData(agentId, a);
        case 31:
            return AvCharSetEmblemWord(agentId, a);
        case 38:
            return AvCharQueueHitResult(agentId, a, b);
        case 39:
            return AvCharQueuePickUp(agentId);
        case 41:
            return AvCharQueueStatMax(agentId, a, b);
        case 45:
            FindChar(agentId);  // the lookup only
            return;
        case 46:
            return AvCharQueueWaitHitNotify(agentId);
        case 47:
            return AvCharQueueWaitReactB(agentId);
        case 49:
            return AvCharQueueSkillCancel(agentId);
        case 50:
            return AvCharQueueSkillAttack(agentId, a, b);
        case 54:
            return AvCharQueueSkillNotice(agentId, a, b);
        case 58:
            return AvCharQueueWaitReleaseNotify(agentId);
        case 59:
            return AvCharQueueSkillInterrupt(agentId);
        case 60:
            return AvCharQueueSkillActivate(agentId, a, b);
        case 65:
            return AvCharSetDataByte5(agentId, a);
        case 66:
            return AvCharSetDataByte7(agentId, a);
        default:
            return;
    }
}

void AvCharOnFloatEvent(const AvCharFloatEvent& event) {
    // The same fields mean different things per operation, so they cannot be forwarded in a
    // uniform way. For op 16, pending 3 and kind 1 become damage type 3 with flags 1. For op 52
    // the same values mean stat 1 and type 3, with the flags taken from the separate flag field.
    switch (event.op) {
        case 16:  // the kind is the damage's flags
            return AvCharQueueDamage(event.agent, event.source, event.value, event.pending,
                                     event.kind);
        case 52:  // the kind is the stat
            return AvCharQueueStatChange(event.agent, event.source, event.kind, event.value,
                                         event.pending, event.flag);
        case 61:
            return AvCharQueueActivationTime(event.agent, event.value);
        case 35:
            return AvCharQueueTimedPose(event.agent, event.value);
        default:
            return;
    }
}

void AvCharQueueEquip(uint32_t agentId, uint32_t slot, uint32_t item) {
    if (CCharView* view = FindCharOrRefuse("AvCharQueueEquip", agentId))
        view->QueueEquip(slot, item);
}

void AvCharQueueUnequip(uint32_t agentId, uint32_t slot) {
    if (CCharView* view = FindCharOrRefuse("AvCharQueueUnequip", agentId))
        view->QueueUnequip(slot);
}

void AvCharTransform(uint32_t agentId, uint32_t model) {
    if (CCharView* view = FindCharOrRefuse("AvCharTransform", agentId))
        view->Transform(model);
}

void AvCharUntransform(uint32_t agentId) {
    if (CCharView* view = FindCharOrRefuse("AvCharUntransform", agentId))
        view->Untransform();
}

void AvCharSetAttackSpeed(uint32_t agentId, float base, float modifier) {
    CCharView* view = FindCharOrRefuse("AvCharSetAttackSpeed", agentId);
    if (!view)
        return;
    // Both factors must be finite and above 0. Writing !(x > 0) also turns away NaN, and isfinite
    // turns away infinity. The check covers the pair, so a bad modifier leaves the old base speed
    // in place too instead of applying half of the change.
    if (!(base > 0) || !(modifier > 0) || !std::isfinite(base) || !std::isfinite(modifier)) {
        Refuse("AvCharSetAttackSpeed", agentId, "speed not above 0");
        return;
    }
    view->SetAttackSpeed(base, modifier);
}

void AvCharUpdateCounted(uint32_t agentId) {
    // A map kind of 0 means no counting is done, so the lookup is skipped. AvCharUpdateCountedAll
    // makes the same test once before its loop.
    if (!AvMapGetKind())
        return;
    if (CCharView* view = AsChar(ManagerFindAgent(agentId)))
        view->UpdateCounted();
}

void AvCharUpdateCountedAll() {
    if (!AvMapGetKind())
        return;
    // The dead count as well: every character view, not those a filter finds.
    for (unsigned id = 1; id < ManagerCount(); ++id)
        if (CCharView* view = AsChar(ManagerFindAgent(id)))
            view->UpdateCounted();
}

void AvCharSetLevel(uint32_t agentId, uint32_t level) {
    if (!CheckDataEntry("AvCharSetLevel", agentId))
        return;
    // Applied at once, through SetLevelNow or straight into the record, whereas AvCharQueueLevel
    // queues the change on the view.
    if (CCharView* view = AsChar(ManagerFindAgent(agentId)))
        view->SetLevelNow(level);
    else
        AvCharDataGet(agentId)->level = uint8_t(level);
    // Sent whether or not the agent has a view. The level is cut to its low byte, the same width
    // as in the record, so both agree: 300 becomes 44 in either place.
    Broadcast(AV_EVENT_CHAR_LEVEL, {agentId, level & 0xff});
}

void AvCharSetStatValue(uint32_t agentId, uint32_t stat, float value) {
    if (!CheckDataEntry("AvCharSetStatValue", agentId, stat))
        return;
    // CheckDataEntry has already bounded stat, which is what allows the record's array to be
    // indexed here without another test. AvCharQueueStatRate relies on the same check.
    if (CCharView* view = AsChar(ManagerFindAgent(agentId)))
        view->SetStatFraction(stat, value);
    else
        AvCharDataGet(agentId)->stats[stat].fraction = value;
}

void AvCharQueueStatRate(uint32_t agentId, uint32_t stat, float rate) {
    if (!CheckDataEntry("AvCharQueueStatRate", agentId, stat))
        return;
    if (CCharView* view = AsChar(ManagerFindAgent(agentId)))
        view->QueueStatRate(stat, rate);
    else
        AvCharDataGet(agentId)->stats[stat].fractionRate = rate;
}

void AvCharSetDataByte5(uint32_t agentId, uint32_t teamColor) {
    if (!CheckDataEntry("AvCharSetDataByte5", agentId))
        return;
    if (CCharView* view = AsChar(ManagerFindAgent(agentId)))
        view->SetTeamColor(teamColor);
    else {
        AvCharDataGet(agentId)->teamColor = uint8_t(teamColor);
        // Comes after the write, so a reader of the record during this call already gets the new
        // colour. This step belongs to the record branch only; with a view, SetTeamColor takes
        // over.
        AvSelectUpdateAgent(agentId);
    }
}

void AvCharSetDataByte7(uint32_t agentId, uint32_t idleVariant) {
    if (!CheckDataEntry("AvCharSetDataByte7", agentId))
        return;
    if (CCharView* view = AsChar(ManagerFindAgent(agentId)))
        view->SetIdleVariant(idleVariant);
    else
        AvCharDataGet(agentId)->idleVariant = uint8_t(idleVariant);
}

// Reads a stat as it is shown: from the view's visible data if there is a character view, else
// from the record through AvCharGetStat. It does not check the stat index itself; both callers
// pass a fixed constant. The status word is returned and also stored in the result.
static uint32_t GetStatOf(uint32_t agentId, uint32_t stat, AvCharStat* out) {
    ASSERT_TEXT(out, "stat");
    CCharView* view = AsChar(ManagerFindAgent(agentId));
    if (!view)
        return AvCharGetStat(agentId, stat, out);
    const CharStat& s = view->m_dataVisible.stats[stat];
    const uint32_t status = view->m_dataVisible.status;
    // A dead character shows an empty bar without a rate and with a full ceiling of 1, whatever
    // its stored fraction says. The maximum is kept, so a display can still print it.
    if (status & CHAR_STATUS_DEAD) {
        *out = {0, s.maxPoints, 0, 1.0f, status};
        return status;
    }
    // The fill is the smaller of fraction and ceiling, then limited to 0 to 1. A fraction of 0.8
    // under a ceiling of 0.5 shows 0.5; a fraction of 1.2 under a ceiling of 1.5 shows 1. The
    // ceiling itself is only limited from below, so in the second case it is still reported as
    // 1.5.
    const float shown = s.ceiling < s.fraction ? s.ceiling : s.fraction;
    *out = {shown < 0   ? 0
            : shown > 1 ? 1
                        : shown,
            s.maxPoints, s.fractionRate, s.ceiling < 0 ? 0 : s.ceiling, status};
    return status;
}

uint32_t AvCharGetEnergy(uint32_t agentId, AvCharStat* out) {
    return GetStatOf(agentId, AV_CHAR_STAT_ENERGY, out);
}

uint32_t AvCharGetHealth(uint32_t agentId, AvCharStat* out) {
    return GetStatOf(agentId, AV_CHAR_STAT_HEALTH, out);
}

// The view's visible data wins over the character client, so the result matches the character on
// screen. Both pointers are written in either branch and must not be null.
void AvCharGetProfessions(uint32_t agentId, uint32_t* primary, uint32_t* secondary) {
    if (CCharView* view = AsChar(ManagerFindAgent(agentId))) {
        *primary = view->m_dataVisible.primaryProfession;
        *secondary = view->m_dataVisible.secondaryProfession;
        return;
    }
    *primary = CharCliAgentGetPrimaryProfession(agentId);
    *secondary = CharCliAgentGetSecondaryProfession(agentId);
}

void AvCharGetNameColor(uint32_t* color, uint32_t agentId, bool light) {
    CCharView* view = AsChar(ManagerFindAgent(agentId));
    ASSERT_TEXT(view, "agent");
    *color = view->GetNameColor(light);
}

uint32_t AvCharGetDotState(uint32_t agentId) {
    CCharView* view = AsChar(ManagerFindAgent(agentId));
    ASSERT_TEXT(view, "agent");
    return view->m_uiMark;
}

// Works for an agent of whatever view type, with 0 for those that are not characters, but some
// view must exist. It returns the same field as AvCharGetDotState, which insists on a character.
uint32_t AvAgentGetComboStage(uint32_t agentId) {
    CAgentView* view = ManagerFindAgent(agentId);
    ASSERT_TEXT(view, "agent");
    const CCharView* character = AsChar(view);
    return character ? character->m_uiMark : 0;
}

// Reports the model class shown and, for a transformed character, the class beneath it. Class 50
// changed to 80 gives 80 and 50; untransformed it gives 50 and 0. A player transformed to 80 gives
// 80 and 0, because players have no class of their own here.
void AvAgentGetModels(uint32_t agentId, uint32_t* outModel, uint32_t* outSecond) {
    *outModel = 0;
    *outSecond = 0;
    const CCharView* view = AsChar(ManagerFindAgent(agentId));
    if (!view)
        return;
    // The view's own class counts only if its composite exists and it has no player id; in other
    // cases it is reported as 0.
    const uint32_t own = view->m_composite && !view->m_playerId ? view->m_classId : 0;
    if (view->m_transformComposite) {
        *outModel = view->m_transformClass;
        *outSecond = own;
        return;
    }
    *outModel = own;
}

// --- The seam ------------------------------------------------------------------

void AvFillServices(AvServices* services) {
    services->charCreateMonster = [](void*, uint32_t agent, uint32_t classId) {
        AvCharCreate(agent, classId);
    };
    services->charCreatePlayer = [](void*, uint32_t agent, uint32_t classId, uint32_t playerId) {
        AvCharCreateEx(agent, classId, playerId);
    };
    services->charDestroy = [](void*, uint32_t agent) { AvAgentDestroy(agent); };
    services->charOnEvent = [](void*, uint32_t op, uint32_t agent, uint32_t a, uint32_t b,
                               uint32_t c) { AvCharOnEvent(op, agent, a, b, c); };
    // Item id 0 stands for an empty slot and is turned into an unequip. Both branches log if the
    // agent has no character view.
    services->charSetEquipment = [](void*, uint32_t agent, uint32_t slot, uint32_t item) {
        if (item)
            AvCharQueueEquip(agent, slot, item);
        else
            AvCharQueueUnequip(agent, slot);
    };
    // Not bound to an agent, so it does not depend on a character view existing, unlike
    // AvCharQueueCallback.
    services->callWhenIdle = [](void*, AvIdleProc proc, void* param) {
        AvCharQueueGlobalCallback(proc, param);
    };
    // The two last words change places with the kind of agent: a character receives them as a, b
    // and a gadget as b, a. The point is passed as a pointer and dereferenced here, so the caller
    // must supply one whenever the agent has a view.
    services->queueAction11 = [](void*, bool gadget, uint32_t agent, const AvPoint* point,
                                 float seconds, uint32_t a, uint32_t b) {
        if (!gadget)
            AvCharQueueProjectile(agent, *point, seconds, a, b);
        else if (CAgentView* view = ManagerFindGadget(agent))
            static_cast<CGadgetView*>(view)->QueueProjectile(*point, seconds, b, a);
    };
    // A gained level is queued on the view, while a level that is merely being set takes effect at
    // once and is broadcast. Passing the wrong flag changes both the timing and whether windows
    // hear of it here.
    services->charSetLevel = [](void*, uint32_t agent, uint32_t level, bool gain) {
        if (gain)
            AvCharQueueLevel(agent, level);
        else
            AvCharSetLevel(agent, level);
    };
    services->charOnFloatEvent = [](void*, const AvCharFloatEvent* event) {
        IAgentView::AvCharOnFloatEvent(*event);
    };
    services->charApplyLook = [](void*, uint32_t agent, uint32_t value) {
        AvCharRebuildComposite(agent, value);
    };
    services->charSetAura = [](void*, uint32_t agent, uint32_t aura, uint32_t on) {
        AvCharQueueAura(agent, aura, on != 0);
    };
    // Despite the general name, this ends in AvCharQueueEnergyChange, which refuses every stat but
    // energy.
    services->charChangeStat = [](void*, uint32_t agent, uint32_t stat, float value) {
        AvCharQueueEnergyChange(agent, stat, value);
    };
    services->charShowStatGain = [](void*, uint32_t agent, uint32_t kind, uint32_t amount) {
        // The all-ones kind, 0xffffffff, is a marker and not a colour: it selects the green text.
        // Other kinds are handed on for the coloured text to interpret.
        if (kind == ~0u)
            AvCharQueueGreenText(agent, amount);
        else
            AvCharQueueColouredText(agent, kind, amount);
    };
    services->charSetStatPair = [](void*, uint32_t agent, uint32_t stat, float value,
                                   float second) {
        AvCharQueueStatSet(agent, stat, value, second);
    };
    services->charSetStatusFlags = [](void*, uint32_t agent, uint32_t flags) {
        AvCharQueueStatus(agent, flags);
    };
    services->charUpdateStatusFlags = [](void*, uint32_t agent, uint32_t flags) {
        AvCharQueueStatusQuiet(agent, flags);
    };
    services->charSetAllegiance = [](void*, uint32_t agent, uint32_t allegiance) {
        AvCharQueueAllegiance(agent, allegiance);
    };
    // An agent that never had data keeps none.
    services->charResetPending = [](void*, uint32_t agent) {
        if (AvCharDataFind(agent))
            AvCharDataReset(agent);
    };
    services->charSetPlayerInfo = [](void*, uint32_t agent, uint32_t a, uint32_t b) {
        AvCharSetDataBytes(agent, a, b);
    };
    services->charSetClassOverride = [](void*, uint32_t agent, uint32_t classId) {
        AvCharTransform(agent, classId);
    };
    services->charClearClassOverride = [](void*, uint32_t agent) { AvCharUntransform(agent); };
    services->charSetBaseModifier = [](void*, uint32_t agent, float base, float modifier) {
        AvCharSetAttackSpeed(agent, base, modifier);
    };
    services->charPlayFile = [](void*, uint32_t agent, const char16_t* path, uint32_t mode) {
        AvCharPlayVoice(agent, path, mode);
    };
    services->agentAttachSound = [](void*, uint32_t agent, HSound sound) {
        if (CCharView* view = AsChar(ManagerFindAgent(agent)))
            view->AttachSound(sound);
    };
    // The sound is let go by whichever character it follows.
    services->agentReleaseSound = [](void*, HSound sound) {
        for (unsigned id = 1; id < ManagerCount(); ++id)
            if (CCharView* view = AsChar(ManagerFindAgent(id)))
                view->ReleaseSound(sound);
    };
    services->cineAnimate = [](void*, uint32_t agent, uint32_t animation, bool loop,
                               uint32_t offset) {
        AvCharScriptedAnimate(agent, animation, loop, offset);
    };
    services->cineEndLoop = [](void*, uint32_t agent) { AvCharScriptedEnd(agent); };
    services->cineFade = [](void*, uint32_t agent, float opacity, uint32_t ms) {
        AvCharSetOpacityTarget(agent, opacity, ms);
    };
    services->cinePlaySequence = [](void*, uint32_t agent, uint32_t sequence, bool loop) {
        // The sense is inverted on purpose of the interface: the service says whether to loop, and
        // AvCharOverlayStart wants to know whether to play once. Loop true becomes once false.
        AvCharOverlayStart(agent, sequence, !loop);
    };
    services->cineSequenceValue = [](void*, uint32_t agent, uint32_t sequence, float fraction) {
        AvCharOverlaySetTime(agent, sequence, fraction);
    };
    services->cineStopSequence = [](void*, uint32_t agent, uint32_t sequence) {
        AvCharOverlayStop(agent, sequence);
    };
    services->cineWeapons = [](void*, uint32_t agent, bool hide) {
        AvCharSetWeaponSlots(agent, hide);
    };
    services->musicPlayTheme = [](void*, uint32_t theme) { AvMusicSetMood(theme); };
    // Receive 135: the appearance word, the item count, then the composite
    // ids, dyes and materials of the items.
    services->mannequinSet = [](void*, uint32_t index, const AvMannequin* values) {
        AvMannequinCreate(index, values->words[0], values->words[1], &values->words[2],
                          values->shorts, values->bytes);
    };
    services->mannequinRemove = [](void*, uint32_t index) { AvMannequinDestroy(index); };
    // Receive 137: the position, then the facing.
    services->mannequinPlace = [](void*, uint32_t index, const float values[3], float x, float y) {
        AvMannequinUpdate(index, x, y, Coord3f{values[0], values[1], values[2]});
    };
    services->charSetStatValue = [](void*, uint32_t agent, uint32_t stat, float value) {
        AvCharSetStatValue(agent, stat, value);
    };
    services->charSetStatRate = [](void*, uint32_t agent, uint32_t stat, float rate) {
        AvCharQueueStatRate(agent, stat, rate);
    };
    services->setFocusAgent = [](void*, uint32_t agent) { AvSetFocusAgent(agent); };
    services->setFocusMarker = [](void*, uint32_t marker) { AvSetFocusMarker(marker); };
    services->validate = [](void*, uint32_t agent) { return AvValidate(agent); };
    services->agentGetPosition = [](void*, uint32_t agent, AvVec3* position) {
        // Own lookup instead of AvAgentGetPosition, which asserts on a missing view. On false the
        // position is left untouched, so the caller must test the result before using it.
        CAgentView* view = ManagerFindAgent(agent);
        if (!view)
            return false;
        *position = {view->m_pos.x, view->m_pos.y, view->m_pos.z};
        return true;
    };
    services->agentGetHeight = [](void*, uint32_t agent) {
        CAgentView* view = ManagerFindAgent(agent);
        return view ? view->CollisionHeight() : 0.0f;
    };
    services->agentRefresh = [](void*, uint32_t agent) { AvCharUpdateCounted(agent); };
    services->agentRefreshAll = [](void*) { AvCharUpdateCountedAll(); };
    services->cinematicBegin = [](void*) { AvCinematicBegin(); };
    services->cinematicEnd = [](void*) { AvCinematicEnd(); };
    services->charGetPlayerId = [](void*, uint32_t agent) { return AvCharGetPlayerId(agent); };
    services->charGetFlags = [](void*, uint32_t agent) { return AvCharGetFlags(agent); };
    services->charIsTall = [](void*, uint32_t agent) { return AvCharIsTall(agent); };
    // The lookup is repeated here to answer 0 for an agent without a character view, where
    // AvCharGetAllegiance would answer AV_ALLEGIANCE_NONE.
    services->charGetAllegiance = [](void*, uint32_t agent) {
        return AsChar(ManagerFindAgent(agent)) ? AvCharGetAllegiance(agent) : 0u;
    };
    services->agentGetComboStage = [](void*, uint32_t agent) {
        // The test in front is required, because AvAgentGetComboStage asserts that the agent has a
        // view.
        return ManagerFindAgent(agent) ? AvAgentGetComboStage(agent) : 0u;
    };
    services->selectSetTarget = [](void*, uint32_t agent) { AvSelectSetTarget(agent); };
    services->selectGetManualTarget = [](void*) { return AvSelectGetManualTarget(); };
    services->selectGetTarget = [](void*) { return AvSelectGetTarget(); };
    services->selectGetAutoTarget = [](void*) { return AvSelectGetAutoTarget(); };
    // Hot-key skills take the automatic target first while it is armed.
    services->selectAutoTargetHasPriority = [](void*) { return AvSelectIsAutoTargetArmed(); };
    services->agentGetType = [](void*, uint32_t agent) {
        return ManagerFindAgent(agent) ? AvAgentGetType(agent) : 0u;
    };
    // Fails with false, leaving the output unwritten, if the agent has no character view; the
    // record fallback of GetStatOf is thus not reached through this service. Energy is the only
    // stat compared, so every other number answers with health.
    services->charGetStat = [](void*, uint32_t agent, uint32_t stat, AvStat* out) {
        if (!AsChar(ManagerFindAgent(agent)))
            return false;
        AvCharStat shown{};
        if (stat == AV_CHAR_STAT_ENERGY)
            AvCharGetEnergy(agent, &shown);
        else
            AvCharGetHealth(agent, &shown);
        *out = AvStat{shown.fill, shown.maxPoints, shown.rate, shown.level, shown.status};
        return true;
    };
    services->charGetNameColor = [](void*, uint32_t agent) {
        const CCharView* view = AsChar(ManagerFindAgent(agent));
        return view ? view->GetNameColor(false) : 0u;
    };
    services->charGetTeamColor = [](void*, uint32_t agent) {
        const CCharView* view = AsChar(ManagerFindAgent(agent));
        return view ? uint32_t(view->m_dataVisible.teamColor) : 0u;
    };
    // The character records keep no data flags; bit 4 reads clear.
    services->charGetDataFlag4 = [](void*, uint32_t) { return false; };
    services->agentGetFacing = [](void*, uint32_t agent, AvVec2* facing) {
        CAgentView* view = ManagerFindAgent(agent);
        if (!view)
            return false;
        *facing = AvVec2{view->m_facing.x, view->m_facing.y};
        return true;
    };
    // Returns the focus agent. It is neither the hovered agent of AvGetHover nor a new pick under
    // the cursor.
    services->getPickedAgent = [](void*) { return IAgentView::AvGetFocusAgent(); };
    // Sets the opacity target of whichever view the agent has, character or not.
    // AvCharSetOpacityTarget, used by cineFade, is the timed fade and exists for characters only.
    services->agentSetAlpha = [](void*, uint32_t agent, uint8_t alpha) {
        if (CAgentView* view = ManagerFindAgent(agent))
            view->SetOpacityTarget(alpha);
    };
    // The team token comes from the agent module and not from the view, but it is asked for only
    // while the agent has a view.
    services->agentGetTeamToken = [](void*, uint32_t agent) {
        return ManagerFindAgent(agent) ? AgentGetTeamToken(agent) : 0u;
    };
    services->enumAgents = [](void*, uint32_t mask, TArray<uint32_t>* ids) {
        IAgentView::AvEnumAgents(mask, ids);
    };
    services->enumAgentsInRect = [](void*, const float rect[4], uint32_t mask,
                                    TArray<uint32_t>* ids) {
        IAgentView::AvEnumAgentsVisible(MapRectF{rect[0], rect[1], rect[2], rect[3]}, mask, ids);
    };
    services->gadgetCreate = [](void*, uint32_t agent, uint32_t kind) {
        AvGadgetCreate(agent, kind);
    };
    services->gadgetDestroy = [](void*, uint32_t agent) { AvGadgetDestroy(agent); };
    services->gadgetSetTeam = [](void*, uint32_t agent, uint32_t team) {
        AvGadgetSetTeam(agent, team);
    };
    services->gadgetSetValue = [](void*, uint32_t agent, uint32_t value) {
        AvGadgetSetValue(agent, value);
    };
    services->gadgetLaunch = [](void*, uint32_t agent) { AvGadgetLaunch(agent); };
    // The gadget's state word: bit 0 opens it (the open sequence) or closes
    // it (the state sequence); bit 5 makes it inert.
    services->gadgetSetOn = [](void*, uint32_t agent, uint32_t state) {
        AvGadgetPlay(agent, state);
    };
    services->gadgetSetOff = [](void*, uint32_t agent, uint32_t state) {
        AvGadgetSetState(agent, state);
    };
    services->gadgetSetBit5 = [](void*, uint32_t agent, bool on) { AvGadgetSetInert(agent, on); };
}

// The same arrangement as AvFillServices, for the item client's table. Apart from the creation,
// these entries do nothing if the agent has no item view.
void AvFillItemServices(ItemCliServices* services) {
    services->agentItemCreate = [](void*, uint32_t agent, uint32_t item) {
        AvItemCreate(agent, item);
    };
    services->agentItemRemove = [](void*, uint32_t agent) { AvItemRemove(agent); };
    services->agentItemSetAssignee = [](void*, uint32_t agent, uint32_t assignee) {
        AvItemSetOwner(agent, assignee);
    };
    services->agentItemRefresh = [](void*, uint32_t agent) { AvItemRefresh(agent); };
}

void AvInstallServices() {
    // Static storage keeps the table's address valid after this function returns, which a local
    // table would not. Calling again refills the same table and hands over the same address.
    static AvServices s_services{};
    AvFillServices(&s_services);
    AvSetServices(&s_services);
}

}  // namespace IAgentView
