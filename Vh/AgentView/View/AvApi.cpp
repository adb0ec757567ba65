// The agent view API. See Vh/AgentView/View/AvApi.h.
#include "Vh/AgentView/View/AvApi.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Agent/AgentApi.h"
#include "Engine/Agent/AgentContext.h"
#include "Engine/Agent/AgentTypes.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Map/MapServices.h"
#include "Vh/AgentView/AgentView.h"
#include "Vh/AgentView/View/AvAgent.h"
#include "Vh/AgentView/View/AvChar.h"
#include "Vh/AgentView/View/AvModules.h"
#include "Vh/AgentView/View/AvView.h"
#include "Vh/Char/Cli/CharAttrib.h"
#include "Vh/Char/Cli/CharQuest.h"
#include "Vh/Composite/Composite.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

namespace IAgentView {

namespace {

constexpr float MOVE_MIN_SQ = 0.04f;

bool s_initialized = false;
Coord3f s_cameraTarget{};
Coord3f s_cameraDir{1, 0, 0};
Coord3f s_cameraDir2d{1, 0, 0};
struct MoveDir {
    bool valid;
    float x;
    float y;
};
MoveDir s_moveDir{};
uint32_t s_savedShadowPref = 0;
TArray<uint32_t> s_enumScratch;

void Broadcast(uint32_t msgId, std::initializer_list<uint32_t> words) {
    FrameBroadcastWords(msgId - FRAME_MSG_GAME, words);
}

// The refusal of an entry the clients reach with a server agent id.
void Refuse(const char* entry, uint32_t agentId, const char* why) {
    AvLog(LOG_ERROR, "Warning: %s for agent %u refused: %s", entry, agentId, why);
}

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

void CreateChar(uint32_t agentId, uint32_t classId, uint32_t playerId) {
    if (!agentId) {
        Refuse("AvCharCreate", agentId, "agent id 0");
        return;
    }
    auto* view = new CCharView(agentId, classId, AV_ALLEGIANCE_NONE, playerId);
    if (!ManagerRegister(view)) {
        delete view;
        return;
    }
    AvSelectOnAgentCreated(agentId);
    Broadcast(AV_EVENT_AGENT_CREATED, {agentId});
}

}  // namespace

// --- Lifecycle ---------------------------------------------------------------

void AvInitialize() {
    // A map change under a running agent view keeps its views and state.
    if (s_initialized) {
        ManagerChangeMap();
        AvMapInit();
        return;
    }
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

void AvShutdown() {
    // The agents run where an agent context is (the game's thread).
    if (AgentContextGet())
        AgentClearAll(true);
    AvUtilShutdown();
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
    s_enumScratch.SetAlloc(0, 0);
    s_initialized = false;
}

bool AvIsInitialized() {
    return s_initialized;
}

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
}

void AvRender(float seconds, TArray<HGrModel>* drawArray, unsigned* outBefore, unsigned* outAdded) {
    ASSERT_TEXT(drawArray, "drawArray");
    CompositeProcessPending();
    AvShadowUpdateProximity();
    AvFootprintCollect(drawArray);
    GhostUpdateAll(seconds, drawArray);
    const unsigned before = drawArray->Count();
    ManagerCollect(seconds, drawArray);
    if (outBefore)
        *outBefore = before;
    if (outAdded)
        *outAdded = drawArray->Count() - before;
    AvProjUpdateAll(seconds, drawArray);
    AvStreakUpdateAll(seconds, drawArray);
}

void AvCinematicBegin() {
    ManagerSetModeFlags(AV_MODE_CINEMATIC);
    ManagerDisable();
    s_savedShadowPref = AvShadowGetQuality();
    AvShadowSetQuality(1);
}

void AvCinematicEnd() {
    ManagerClearModeFlags(AV_MODE_CINEMATIC);
    ManagerEnable();
    ManagerEnum(AV_TYPE_CHAR, &s_enumScratch);
    for (uint32_t id : s_enumScratch) {
        CCharView* view = AsChar(ManagerFindAgent(id));
        ASSERT_TEXT(view, "charAgent");
        view->ScriptedEnd();
    }
    s_enumScratch.SetCount(0);
    AvShadowSetQuality(s_savedShadowPref);
}

bool AvIsCinematic() {
    return ManagerTestModeFlags(AV_MODE_CINEMATIC) != 0;
}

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

void AvAgentDestroy(uint32_t agentId) {
    if (CAgentView* view = ManagerFindChar(agentId))
        ManagerDestroy(view);
    Broadcast(AV_EVENT_AGENT_DESTROYED, {agentId});
}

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
    if (!ManagerRegister(view))
        delete view;
}

uint32_t AvItemGetId(uint32_t agentId) {
    CAgentView* view = ManagerFindItem(agentId);
    return view ? static_cast<CItemView*>(view)->m_itemId : 0;
}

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

void AvItemStartPickUp(uint32_t agentId, uint32_t pickerId) {
    CItemView* view = FindItem(agentId);
    if (!view)
        return;
    if (ManagerFindChar(pickerId))
        view->StartPickUp(pickerId);
    else
        view->Remove();
}

void AvAgentItemChanged(uint32_t itemAgentId, uint32_t dropperAgentId) {
    CAgentView* dropper = ManagerFindAgent(dropperAgentId);
    if (!dropper)
        return;
    AvItemQueueDrop(itemAgentId);
    if (dropper->m_type == AV_TYPE_CHAR)
        AvCharAddItemDrop(dropperAgentId, itemAgentId);
    else if (dropper->m_type == AV_TYPE_GADGET)
        AvGadgetAddItemDrop(itemAgentId, dropperAgentId);
}

void AvGadgetCreate(uint32_t agentId, uint32_t kind) {
    if (!agentId) {
        Refuse("AvGadgetCreate", agentId, "agent id 0");
        return;
    }
    if (ManagerFindAgent(agentId)) {
        Refuse("AvGadgetCreate", agentId, "the agent has a view");
        return;
    }
    auto* view = new CGadgetView(agentId, kind);
    if (!ManagerRegister(view))
        delete view;
}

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
        view->m_team = team;
}

void AvGadgetSetValue(uint32_t agentId, uint32_t value) {
    if (CGadgetView* view = FindGadgetOrRefuse("AvGadgetSetValue", agentId))
        view->m_value = value;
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
    Broadcast(AV_EVENT_FOCUS_AGENT, {agentId});
}

void AvSetFocusMarker(uint32_t markerId) {
    if (!ManagerSetFocusMarker(markerId))
        return;
    CharMarkerView marker{};
    CharCliMarkerGet(markerId, &marker);
    uint32_t x = 0, y = 0;
    static_assert(sizeof(float) == sizeof(uint32_t));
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

void AvSetCamera(const Coord3f& eye, const Coord3f& target) {
    AvSetCameraEye(eye);
    s_cameraTarget = target;
    const Coord3f d{target.x - eye.x, target.y - eye.y, target.z - eye.z};
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (length > 0 && std::isfinite(length))
        s_cameraDir = {d.x / length, d.y / length, d.z / length};
    const float length2d = std::sqrt(d.x * d.x + d.y * d.y);
    if (length2d > 0 && std::isfinite(length2d))
        s_cameraDir2d = {d.x / length2d, d.y / length2d, 0};
}

const Coord3f* AvGetCameraForward2d() {
    return &s_cameraDir2d;
}

const Coord3f* AvGetCameraDir() {
    return &s_cameraDir;
}

void AvSetMoveDirection(const Coord2f& direction) {
    const float sq = direction.x * direction.x + direction.y * direction.y;
    if (!(sq >= MOVE_MIN_SQ) || !std::isfinite(sq)) {
        s_moveDir.valid = false;
        return;
    }
    const float length = std::sqrt(sq);
    s_moveDir = {true, direction.x / length, direction.y / length};
}

bool AvGetMoveDirection(Coord2f* out) {
    if (!s_moveDir.valid)
        return false;
    *out = {s_moveDir.x, s_moveDir.y};
    return true;
}

// --- Queries -----------------------------------------------------------------

bool AvValidate(uint32_t agentId) {
    return ManagerFindAgent(agentId) && AgentContextGet() && AgentIsValid(agentId);
}

uint32_t AvAgentGetType(uint32_t agentId) {
    CAgentView* view = ManagerFindAgent(agentId);
    return view ? view->m_type : 0;
}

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

bool AvAgentMatches(uint32_t agentId, uint32_t mask) {
    CAgentView* view = ManagerFindAgent(agentId);
    float bias = 0;
    return view && view->Matches(mask, &bias);
}

bool AvIsChar(uint32_t agentId) {
    return ManagerFindChar(agentId) != nullptr;
}

uint32_t AvCharGetPlayerId(uint32_t agentId) {
    CCharView* view = AsChar(ManagerFindAgent(agentId));
    return view ? view->m_playerId : 0;
}

bool AvCharHasPlayer(uint32_t agentId) {
    return AvCharGetPlayerId(agentId) != 0;
}

uint32_t AvCharGetAllegiance(uint32_t agentId) {
    CCharView* view = AsChar(ManagerFindAgent(agentId));
    return view ? view->m_allegiance & 0xff : AV_ALLEGIANCE_NONE;
}

uint32_t AvCharGetFlags(uint32_t agentId) {
    CCharView* view = AsChar(ManagerFindAgent(agentId));
    return view ? view->m_statusFlags : 0;
}

uint32_t AvCharGetStateFlag(uint32_t agentId) {
    CCharView* view = AsChar(ManagerFindAgent(agentId));
    return view ? (view->m_stateFlags >> 1) & 1 : 0;
}

// --- Picking, enumeration, tab targeting --------------------------------------

uint32_t AvPickAgent(uint32_t mask, const Coord2f& screenPoint) {
    CAgentView* view = ManagerPick(mask, screenPoint);
    return view ? view->m_agentId : 0;
}

void AvClearHover() {
    ManagerClearHover();
}

void AvEnumAgents(uint32_t mask, TArray<uint32_t>* outIds) {
    ManagerEnum(mask, outIds);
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

void AvCharOnEvent(uint32_t op, uint32_t agentId, uint32_t a, uint32_t b, uint32_t c) {
    CCharView* view = AsChar(ManagerFindAgent(agentId));
    if (!view) {
        // The no-view handlers keep the agent's record.
        if (op == 65)
            AvCharSetDataByte5(agentId, a);
        else if (op == 66)
            AvCharSetDataByte7(agentId, a);
        return;
    }
    switch (op) {
        case 1:
            view->QueueWaitHit();
            break;
        case 2:
            view->QueueWaitReact();
            break;
        case 3:
            view->QueueAttackCancel();
            break;
        case 4:
            view->QueueAttack(a, 0);
            break;
        case 13:
            view->QueueCompositeRefresh();
            break;
        case 19:
            AvCharSetPendingHit(1);
            break;
        case 39:
            view->QueuePickUp();
            break;
        case 46:
            view->QueueWaitHitNotify();
            break;
        case 47:
            view->QueueWaitReactB();
            break;
        case 49:
            view->QueueSkillCancel();
            break;
        case 50:
            view->QueueSkillAttack(a, b);
            break;
        case 58:
            view->QueueWaitReleaseNotify();
            break;
        case 59:
            view->QueueSkillInterrupt();
            break;
        case 60:
            view->QueueSkillActivate(a, b);
            break;
        case 65:
            view->SetTeamColor(a);
            break;
        case 66:
            view->SetIdleVariant(a);
            break;
        case 22:
            view->QueueEmote(a, b, c);
            break;
        case AV_CHAR_OP_22_BY_25:
            view->QueueProfessionEmote(a, b);
            break;
        case AV_CHAR_OP_22_BY_26:
            view->QueueGradedEmoteA(a, b);
            break;
        case AV_CHAR_OP_22_BY_27:
            view->QueueGradedEmoteB(a, b);
            break;
        default:
            break;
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

void AvCharSetAttackSpeed(uint32_t agentId, float speed) {
    if (CCharView* view = FindCharOrRefuse("AvCharSetAttackSpeed", agentId))
        view->SetAttackSpeed(speed);
}

void AvCharUpdateCounted(uint32_t agentId) {
    if (!AvMapGetKind())
        return;
    if (CCharView* view = AsChar(ManagerFindAgent(agentId)))
        view->UpdateCounted();
}

void AvCharUpdateCountedAll() {
    if (!AvMapGetKind())
        return;
    ManagerEnum(AV_TYPE_CHAR, &s_enumScratch);
    for (uint32_t id : s_enumScratch)
        if (CCharView* view = AsChar(ManagerFindAgent(id)))
            view->UpdateCounted();
    s_enumScratch.SetCount(0);
}

void AvCharSetLevel(uint32_t agentId, uint32_t level) {
    if (!CheckDataEntry("AvCharSetLevel", agentId))
        return;
    if (CCharView* view = AsChar(ManagerFindAgent(agentId)))
        view->SetLevelNow(level);
    else
        AvCharDataGet(agentId)->level = uint8_t(level);
    Broadcast(AV_EVENT_CHAR_LEVEL, {agentId, level & 0xff});
}

void AvCharSetStatValue(uint32_t agentId, uint32_t stat, float value) {
    if (!CheckDataEntry("AvCharSetStatValue", agentId, stat))
        return;
    if (CCharView* view = AsChar(ManagerFindAgent(agentId)))
        view->SetStatFraction(stat, value);
    else
        AvCharDataGet(agentId)->stats[stat].fraction = value;
}

void AvCharQueueStatRate(uint32_t agentId, uint32_t stat, float rate) {
    if (!CheckDataEntry("AvCharQueueStatRate", agentId, stat))
        return;
    if (CCharView* view = AsChar(ManagerFindAgent(agentId)))
        view->SetStatRate(stat, rate);
    else
        AvCharDataGet(agentId)->stats[stat].fractionRate = rate;
}

void AvCharSetDataByte5(uint32_t agentId, uint32_t teamColor) {
    if (!CheckDataEntry("AvCharSetDataByte5", agentId))
        return;
    if (CCharView* view = AsChar(ManagerFindAgent(agentId)))
        view->SetTeamColor(teamColor);
    else
        AvCharDataGet(agentId)->teamColor = uint8_t(teamColor);
}

void AvCharSetDataByte7(uint32_t agentId, uint32_t idleVariant) {
    if (!CheckDataEntry("AvCharSetDataByte7", agentId))
        return;
    if (CCharView* view = AsChar(ManagerFindAgent(agentId)))
        view->SetIdleVariant(idleVariant);
    else
        AvCharDataGet(agentId)->idleVariant = uint8_t(idleVariant);
}

static uint32_t GetStatOf(uint32_t agentId, uint32_t stat, AvCharStat* out) {
    ASSERT_TEXT(out, "stat");
    CCharView* view = AsChar(ManagerFindAgent(agentId));
    if (!view)
        return AvCharGetStat(agentId, stat, out);
    const CharStat& s = view->m_dataVisible.stats[stat];
    const uint32_t status = view->m_dataVisible.status;
    if (status & CHAR_STATUS_DEAD) {
        *out = {0, s.maxPoints, 0, 1.0f, status};
        return status;
    }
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
    services->charSetEquipment = [](void*, uint32_t agent, uint32_t slot, uint32_t item) {
        if (item)
            AvCharQueueEquip(agent, slot, item);
        else
            AvCharQueueUnequip(agent, slot);
    };
    services->callWhenIdle = [](void*, AvIdleProc proc, void* param) {
        AvCharQueueGlobalCallback(proc, param);
    };
    services->queueAction11 = [](void*, bool gadget, uint32_t agent, const AvPoint* point,
                                 float seconds, uint32_t a, uint32_t b) {
        if (gadget)
            return;
        if (CCharView* view = AsChar(ManagerFindAgent(agent)))
            view->QueueProjectile(*point, seconds, a, b);
    };
    services->charSetLevel = [](void*, uint32_t agent, uint32_t level, bool gain) {
        // The shown gain is an effect of the character's actions (not yet
        // played): the level is stored as reported.
        if (gain) {
            if (CheckDataEntry("AvCharQueueLevel", agent))
                AvCharDataGet(agent)->level = uint8_t(level);
            return;
        }
        AvCharSetLevel(agent, level);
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
    services->agentGetFacing = [](void*, uint32_t agent, AvVec2* facing) {
        CAgentView* view = ManagerFindAgent(agent);
        if (!view)
            return false;
        *facing = AvVec2{view->m_facing.x, view->m_facing.y};
        return true;
    };
    services->getPickedAgent = [](void*) { return IAgentView::AvGetFocusAgent(); };
    services->agentSetAlpha = [](void*, uint32_t agent, uint8_t alpha) {
        if (CAgentView* view = ManagerFindAgent(agent))
            view->SetOpacityTarget(alpha);
    };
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

void AvInstallServices() {
    static AvServices s_services{};
    AvFillServices(&s_services);
    AvSetServices(&s_services);
}

}  // namespace IAgentView
