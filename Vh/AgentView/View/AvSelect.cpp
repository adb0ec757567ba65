// The selection: the player's manual target, the automatic target the
// client proposes around the focus agent, the agent under the mouse cursor,
// their marks on the views, the ground ring art the views draw under a
// marked agent and the ground target cursor. The displayed target (manual,
// else automatic) and the secondary automatic-target mark go to the game
// server (message 193); every change of the targets is broadcast
// (UI_MSG_TARGET_CHANGED).
//
// The automatic target is chosen every second frame: by the movement or the
// camera direction (the direction scorer, with a stickiness bias that keeps
// a new automatic target for a moment), by distance, or in gamepad mode by
// the movement direction and the nearby scorer.
//
// Ids reach the selection from the game windows and the character client
// (server agent ids): an id without a view is refused with one line and
// changes nothing. Ring textures come from the archive (downloaded data):
// without them no ring is made (null art), logged once at start.
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapOverlay.h"
#include "Vh/AgentView/View/AvAgent.h"
#include "Vh/AgentView/View/AvApi.h"
#include "Vh/AgentView/View/AvChar.h"
#include "Vh/AgentView/View/AvGhost.h"
#include "Vh/AgentView/View/AvModules.h"
#include "Vh/AgentView/View/AvView.h"
#include "Vh/Char/CharMsg.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Comm/CommCli.h"
#include "Vh/Mission/MissionCli.h"

#include <algorithm>
#include <cmath>

namespace IAgentView {

namespace {

// Scores the views around the focus point and turns changes of target into marks, a server message
// and a broadcast. AvSelectTick drives SelectEvaluate, which asks the scorers for a best agent and
// passes it on. AvSelectSetTargets is where both targets change outside of init and reset: it
// compares the old pair with the new one, so callers may repeat a pair at no cost. The agent hooks
// and AvSelectSuspend go through it too. An id of 0 means none, and marking an agent requires that
// it has a view.
constexpr uint32_t SELECT_TEX_RING = 9089;
constexpr uint32_t SELECT_TEX_RING_DASHED = 9091;
constexpr uint32_t SELECT_CURSOR_MODEL = 9097;
constexpr uint32_t SELECT_TEX_FLAGS = 0x20;
constexpr uint32_t SELECT_EVAL_FRAMES = 2;
constexpr float SELECT_STICKY_SECONDS = 0.2f;
constexpr float SELECT_ARM_SECONDS = 0.5f;
// The square of a length of 0.2; shorter movement directions are ignored.
constexpr float SELECT_DIR_MIN_SQ = 0.04f;
constexpr float SELECT_DIR_REACH_SQ = 1562500;  // 1250 units
constexpr float SELECT_NEAR = 168;
constexpr float SELECT_FAR = 12499.9970703125f;
constexpr float SELECT_NEARBY = 200;
constexpr float SELECT_NEARBY_SQ = 40000;
constexpr float SELECT_MANUAL_NEAR_SQ = 4700224;  // 2168 units
constexpr float SELECT_CONE_COS = 0.93969f;       // 20 degrees
// 1 less SELECT_CONE_COS, so the facing term runs from 0 at the cone's edge to 1 dead ahead.
constexpr float SELECT_CONE_SPAN = 0.06031f;
constexpr float SELECT_ARM_FACING = 0.25f;
constexpr uint32_t SELECT_ALLEGIANCE_HOSTILE = 3;
constexpr uint32_t SELECT_CLASS_UNTARGETABLE = 0x10000;  // class summary word 4

struct SelectState {
    uint32_t autoTarget;
    uint32_t manual;
    uint32_t remembered;  // a manual target whose view went away
    uint32_t mouseOver;
    // Seconds gathered over the skipped frames, handed to the next evaluation.
    float accumulated;
    bool facingOption;
    bool nearestOption;
    // Gamepad mode reads this: scoring goes on even with a manual target close by.
    bool alwaysAuto;
    EAvAutoTargetMode mode;
    // Ticks until the next evaluation; 0 evaluates on the next tick.
    uint32_t countdown;
    // Seconds left of the bias for the current automatic target.
    float sticky;
    // Seconds the automatic target stays armed once no movement direction is valid; it may fall
    // below zero.
    float arm;
    uint32_t savedManual;  // while the agent view is disabled
    uint32_t savedMouseOver;
};

SelectState s_select{};
uint32_t s_selectFilter = 0xffffffff;
HGrTexture s_texSelect = nullptr;
HGrTexture s_texSelectDashed = nullptr;
Ghost* s_targetCursor = nullptr;  // the ground cursor's ghost
// Shared by the scorers, so each clears it before enumerating and none may run inside another's
// loop.
TArray<uint32_t> s_selectCandidates;

HGrTexture SelectLoadTexture(uint32_t fileId) {
    uint32_t error = 0;
    HFile file = FileOpenId(fileId, FILE_OPEN_READ_ONLY, &error);
    if (!file)
        return nullptr;
    // The file is opened just to learn whether it exists; the texture is then loaded by path.
    HandleClose(HandleFrom(file));
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    return GrTextureLoad(path, SELECT_TEX_FLAGS);
}

void SelectCloseTexture(HGrTexture* texture) {
    if (*texture)
        HandleClose(HandleFrom(*texture));
    *texture = nullptr;
}

float SelectStickyBias() {
    // 1.1 right after a change, 1.05 when half of the 0.2 s has passed, and 1 once it is over.
    return s_select.sticky > 0 ? 1 + 0.1f * (s_select.sticky / SELECT_STICKY_SECONDS) : 1;
}

CAgentView* SelectView(uint32_t agentId) {
    CAgentView* view = ManagerFindAgent(agentId);
    ASSERT_TEXT(view, "agent");
    return view;
}

// The direction score of the views of the direction mask around the focus
// point, continuing from *bestId and *bestScore.
void SelectScoreDirection(const Coord2f& dir, uint32_t* bestId, float* bestScore,
                          float* bestFacing) {
    const float bias = SelectStickyBias();
    const Coord3f& ref = ManagerGetFocusPoint();
    s_selectCandidates.SetCount(0);
    ManagerEnum((s_selectFilter & 0x8) | 0x1f800, &s_selectCandidates);
    for (uint32_t id : s_selectCandidates) {
        const CAgentView* view = SelectView(id);
        const float dx = view->m_pos.x - ref.x;
        const float dy = view->m_pos.y - ref.y;
        const float sq = dx * dx + dy * dy;
        // Written as a negation so that a NaN position is skipped as well.
        if (!(sq <= SELECT_DIR_REACH_SQ))
            continue;
        const float dist = std::sqrt(sq);
        const float nearPart = std::max((SELECT_NEAR - dist) / SELECT_NEAR, 0.0f);
        const float farPart = std::max((SELECT_FAR - dist) / SELECT_FAR, 0.0f);
        // The length of dir counts, since it is not normalised here: a direction of length 0.5 or
        // less never earns a facing part. An agent exactly at the focus point gets 0, which avoids
        // a division by zero.
        const float dot = dist > 0 ? (dx * dir.x + dy * dir.y) / dist : 0;
        float facing = 0;
        // Facing starts within 60 degrees for a unit direction and grows with the cube: a dot of
        // 0.75 gives 0.125, a dot of 1 gives 1.
        if (dot > 0.5f) {
            const float f = (dot - 0.5f) * 2;
            facing = f * f * f;
        }
        const float ease = 1 - (1 - nearPart) * (1 - nearPart);
        // Facing moves the score from the steep near part to the almost flat far part. An agent
        // dead ahead at 1000 units scores 0.92 / 1.2 = 0.77 and beats one at 84 units behind, with
        // (0.5 + 0.15) / 1.2 = 0.54. Beyond 168 units an agent without facing scores 0 and cannot
        // be chosen. The division by 1.2 makes an agent at distance 0 score 1.
        const float score = (nearPart + (farPart - nearPart) * facing + 0.2f * ease) / 1.2f;
        float best = *bestScore;
        // The bias works in both directions, so the order of enumeration does not matter. At 1.1,
        // an automatic target scoring 0.70 replaces a rival below 0.77 when it comes later, and a
        // later rival needs more than 0.77 to replace it.
        if (id == s_select.autoTarget)
            best /= bias;
        else if (*bestId && *bestId == s_select.autoTarget)
            best *= bias;
        if (best < score) {
            *bestId = id;
            *bestScore = score;
            if (bestFacing)
                *bestFacing = facing;
        }
    }
    // The strict comparison never accepts a score of 0, so an id without a score means that the
    // caller passed in a mismatched pair.
    ASSERT_TEXT((!*bestId && !*bestScore) || (*bestId && *bestScore),
                "(!*bestAgentId && !*bestScore) || (*bestAgentId && *bestScore)");
}

void SelectScoreMoveDirection(uint32_t* bestId, float* bestScore, float* bestFacing) {
    Coord2f dir{};
    AvPeekMoveDirection(&dir);
    // Leaves the caller's best untouched, so the nearby scorer can still start from zero.
    if (dir.x * dir.x + dir.y * dir.y < SELECT_DIR_MIN_SQ)
        return;
    SelectScoreDirection(dir, bestId, bestScore, bestFacing);
}

// Pointer mode's use of the direction scorer, with the camera's horizontal forward in place of the
// movement direction.
uint32_t SelectFindInView() {
    const Coord3f* forward = AvGetCameraForward2d();
    uint32_t bestId = 0;
    float bestScore = 0;
    SelectScoreDirection(Coord2f{forward->x, forward->y}, &bestId, &bestScore, nullptr);
    return bestId;
}

// The gamepad's nearby score (no bias) of the views of one mask.
void SelectScoreNearby(uint32_t mask, uint32_t* bestId, float* bestScore, float* bestFacing) {
    Coord2f dir{};
    AvPeekMoveDirection(&dir);
    const Coord3f& ref = ManagerGetFocusPoint();
    s_selectCandidates.SetCount(0);
    ManagerEnum(mask, &s_selectCandidates);
    for (uint32_t id : s_selectCandidates) {
        const CAgentView* view = SelectView(id);
        const float dx = view->m_pos.x - ref.x;
        const float dy = view->m_pos.y - ref.y;
        const float dz = view->m_pos.z - ref.z;
        // The height difference counts here, unlike in SelectScoreDirection.
        const float sq = dx * dx + dy * dy + dz * dz;
        if (!(sq <= SELECT_NEARBY_SQ))
            continue;
        const float dist = std::sqrt(sq);
        const float w0 = std::max((SELECT_NEARBY - dist) / SELECT_NEARBY, 0.0f);
        const float w = w0 * w0;
        const float nearPart = std::max((SELECT_NEAR - dist) / SELECT_NEAR, 0.0f);
        const float ease = 1 - (1 - nearPart) * (1 - nearPart);
        const float flat = std::sqrt(dx * dx + dy * dy);
        const float dot = flat > 0 ? (dx * dir.x + dy * dir.y) / flat : 0;
        const float f = std::max((dot - SELECT_CONE_COS) / SELECT_CONE_SPAN, 0.0f);
        const float g = 1 - f;
        // The fifth power makes facing rise steeply just inside the cone: halfway in, f = 0.5
        // already gives 0.97.
        const float facing = 1 - g * g * g * g * g;
        // Facing blends from the plain closeness w to the more generous ease. At 100 units an
        // agent outside the cone scores 0.25 and one dead ahead 0.65.
        const float score = w + (ease - w) * facing;
        if (*bestScore < score) {
            *bestId = id;
            *bestScore = score;
            *bestFacing = facing;
        }
    }
}

uint32_t SelectFindNearest() {
    const Coord3f& ref = ManagerGetFocusPoint();
    s_selectCandidates.SetCount(0);
    ManagerEnum((s_selectFilter & 0x680) | 0x301f800, &s_selectCandidates);
    uint32_t best = 0;
    float bestSq = SELECT_NEARBY_SQ;
    for (uint32_t id : s_selectCandidates) {
        const CAgentView* view = SelectView(id);
        const float dx = view->m_pos.x - ref.x;
        const float dy = view->m_pos.y - ref.y;
        const float dz = view->m_pos.z - ref.z;
        const float sq = dx * dx + dy * dy + dz * dz;
        // The second test lets in an agent at exactly 200 units while nothing has been found;
        // later ties keep the first.
        if (sq < bestSq || (!best && sq == bestSq)) {
            best = id;
            bestSq = sq;
        }
    }
    return best;
}

void SelectEvaluateGamepad(float seconds) {
    uint32_t best = 0;
    float bestScore = 0;
    float facing = 0;
    Coord2f unused{};
    const bool dirValid = AvGetMoveDirection(&unused);
    if (AvIsEnabled()) {
        bool scoring = true;
        if (!s_select.alwaysAuto && s_select.manual) {
            if (const CAgentView* view = ManagerFindAgent(s_select.manual)) {
                const Coord3f& ref = ManagerGetFocusPoint();
                const float dx = view->m_pos.x - ref.x;
                const float dy = view->m_pos.y - ref.y;
                // A manual target nearer than 2168 units stops the scoring, so best stays 0 and
                // the automatic target is dropped below. If it has no view, scoring goes on.
                scoring = !(dx * dx + dy * dy < SELECT_MANUAL_NEAR_SQ);
            }
        }
        if (scoring) {
            // The three passes share best, bestScore and facing, so a later one wins only with a
            // higher score, and facing belongs to the final winner.
            if (s_select.facingOption)
                SelectScoreMoveDirection(&best, &bestScore, &facing);
            if (s_select.nearestOption) {
                SelectScoreNearby((s_selectFilter & 0x680) | 0x301f800, &best, &bestScore, &facing);
                SelectScoreNearby((s_selectFilter & 0x131) | 0x301f800, &best, &bestScore, &facing);
            }
        }
    }
    // Steering clearly towards another agent while a manual target is held makes that agent the
    // manual target. The automatic one is cleared in the same call, so the two do not name the
    // same agent.
    if (ClientFeatureIsEnabled(CLIENT_FEATURE_GAMEPAD_AUTO_TARGET) && dirValid &&
        facing >= SELECT_ARM_FACING && s_select.manual && best && best != s_select.manual) {
        s_select.sticky = SELECT_STICKY_SECONDS;
        AvSelectSetTargets(best, 0);
    } else if (best != s_select.autoTarget) {
        s_select.sticky = SELECT_STICKY_SECONDS;
        AvSelectSetTargets(s_select.manual, best);
    }
    // This comes after the target change because AvSelectSetTargets zeroes arm when the secondary
    // mark changes. A valid direction sets the timer anew or clears it; without one it runs down.
    if (dirValid)
        s_select.arm = s_select.autoTarget && facing >= SELECT_ARM_FACING ? SELECT_ARM_SECONDS : 0;
    else
        s_select.arm -= seconds;
}

void SelectEvaluate(float seconds) {
    if (s_select.mode == AV_AUTO_TARGET_MODE_GAMEPAD) {
        SelectEvaluateGamepad(seconds);
        return;
    }
    uint32_t best = 0;
    if (AvIsEnabled()) {
        if (s_select.facingOption)
            best = SelectFindInView();
        // Nearness is a fallback for when the view direction finds nobody. With both options off
        // best stays 0, which clears the automatic target.
        if (!best && s_select.nearestOption)
            best = SelectFindNearest();
    }
    if (best != s_select.autoTarget) {
        s_select.sticky = SELECT_STICKY_SECONDS;
        AvSelectSetTargets(s_select.manual, best);
    }
}

// The secondary mark: the automatic target beside a different manual
// target that is no hostile character (in pointer mode).
uint32_t SelectSecondary(uint32_t manual, uint32_t autoTarget) {
    if (!manual || manual == autoTarget)
        return 0;
    if (s_select.mode != AV_AUTO_TARGET_MODE_GAMEPAD && AsChar(ManagerFindAgent(manual)) &&
        AvCharGetAllegiance(manual) == SELECT_ALLEGIANCE_HOSTILE)
        return 0;
    return autoTarget;
}

// Accepts 0 as nothing to mark; any other id must still have its view, so marks have to be cleared
// before the view goes.
void SelectMark(uint32_t agentId, void (CAgentView::*mark)(bool), bool on) {
    if (!agentId)
        return;
    CAgentView* view = ManagerFindAgent(agentId);
    ASSERT_TEXT(view, "ptr");
    (view->*mark)(on);
}

// A view that may take back a saved or remembered target: not on an
// outpost, and no character of an untargetable class.
bool SelectMayRestore(uint32_t agentId) {
    if (!agentId || AvMapGetKind() == MISSION_MAP_OUTPOST)
        return false;
    CAgentView* view = ManagerFindAgent(agentId);
    if (!view)
        return false;
    if (const CCharView* character = AsChar(view)) {
        // The class of the view (the character client's record of the
        // agent asserts its object, which a view may outlive).
        const uint32_t* data = CharCliClassGetData(character->m_classId);
        // A class without data does not prevent the restore.
        if (data && (data[4] & SELECT_CLASS_UNTARGETABLE))
            return false;
    }
    return true;
}

// Returns true when the caller has to stop. 0 passes, since it is how a target is cleared.
bool SelectRefuse(const char* entry, uint32_t agentId) {
    if (!agentId || ManagerFindAgent(agentId))
        return false;
    AvLog(LOG_ERROR, "Warning: %s for agent %u refused: no view", entry, agentId);
    return true;
}

}  // namespace

void AvSelectInit() {
    // The mode and the always-automatic switch survive a new start; the facing and nearest
    // options, the targets and the timers do not. The filter word lies outside the struct and is
    // kept too.
    const EAvAutoTargetMode mode = s_select.mode;
    const bool always = s_select.alwaysAuto;
    s_select = {};
    s_select.mode = mode;
    s_select.alwaysAuto = always;
    // Closes textures left from an earlier init before their handles are overwritten.
    SelectCloseTexture(&s_texSelect);
    SelectCloseTexture(&s_texSelectDashed);
    s_texSelect = SelectLoadTexture(SELECT_TEX_RING);
    s_texSelectDashed = SelectLoadTexture(SELECT_TEX_RING_DASHED);
    if (!s_texSelect || !s_texSelectDashed)
        AvLog(LOG_ERROR, "Warning: selection ring texture %u missing; no target rings drawn",
              s_texSelect ? SELECT_TEX_RING_DASHED : SELECT_TEX_RING);
}

void AvSelectShutdown() {
    SelectCloseTexture(&s_texSelect);
    SelectCloseTexture(&s_texSelectDashed);
    s_targetCursor = nullptr;
    s_selectCandidates.SetAlloc(0, 0);
}

void AvSelectReset() {
    AvSelectShutdown();
    s_select = {};
    s_selectFilter = 0xffffffff;
}

void AvSelectTick(float seconds) {
    s_select.sticky = seconds < s_select.sticky ? s_select.sticky - seconds : 0;
    s_select.accumulated += seconds;
    // After an evaluation the countdown is 2: the next tick lowers it to 1 and returns, the one
    // after reaches 0 and evaluates. A fresh state starts at 0 and evaluates at once.
    if (s_select.countdown && --s_select.countdown)
        return;
    SelectEvaluate(s_select.accumulated);
    s_select.accumulated = 0;
    s_select.countdown = SELECT_EVAL_FRAMES;
    // The direction ends here and not on skipped ticks, so one that arrives between two
    // evaluations is still seen by the next.
    AvInvalidateMoveDirection();
}

// Both ids are checked before anything changes, so a refused one leaves the pair as it was. While
// the agent view is disabled the call has no effect beyond forgetting the remembered target.
void AvSelectSetTargets(uint32_t manual, uint32_t autoTarget) {
    if (SelectRefuse("AvSelectSetTargets", manual) ||
        SelectRefuse("AvSelectSetTargets", autoTarget))
        return;
    if (manual)
        s_select.remembered = 0;
    if (!AvIsEnabled())
        return;
    const bool autoChanged = autoTarget != s_select.autoTarget;
    const bool manualChanged = manual != s_select.manual;
    if (!autoChanged && !manualChanged)
        return;
    // The manual target hides the automatic one. Going from manual 5, automatic 7 to manual 0,
    // automatic 7 changes the shown agent from 5 to 7, although the automatic target is the same.
    const uint32_t shownBefore = s_select.manual ? s_select.manual : s_select.autoTarget;
    const uint32_t shownAfter = manual ? manual : autoTarget;
    const bool shownChanged = shownBefore != shownAfter;
    if (shownChanged) {
        SelectMark(shownBefore, &CAgentView::SetTargetMark, false);
        SelectMark(shownAfter, &CAgentView::SetTargetMark, true);
    }
    // Both values are worked out before the new pair is stored, as the old one is still needed. In
    // the example, with 5 not hostile, the secondary goes from 7 to 0.
    const uint32_t secondBefore = SelectSecondary(s_select.manual, s_select.autoTarget);
    const uint32_t secondAfter = SelectSecondary(manual, autoTarget);
    if (secondBefore != secondAfter) {
        s_select.arm = 0;
        SelectMark(secondBefore, &CAgentView::SetAutoTargetMark, false);
        SelectMark(secondAfter, &CAgentView::SetAutoTargetMark, true);
        // One message carries both ids, so the second branch sends it when the shown target alone
        // has changed.
        CharMsgSend193(shownAfter, secondAfter);
    } else if (shownChanged) {
        CharMsgSend193(shownAfter, secondAfter);
    }
    s_select.autoTarget = autoTarget;
    s_select.manual = manual;
    const uint32_t words[6] = {shownAfter, uint32_t(shownChanged),
                               autoTarget, uint32_t(autoChanged),
                               manual,     uint32_t(manualChanged)};
    // Broadcast after the pair is stored, so a receiver that calls the getters reads the new
    // targets. The example sends {7, 1, 7, 0, 0, 1}.
    FrameBroadcastWords(UI_MSG_TARGET_CHANGED - FRAME_MSG_GAME, words, 6);
}

void SelectSetTarget(uint32_t agentId) {
    if (SelectRefuse("AvSelectSetTarget", agentId))
        return;
    AvSelectSetTargets(agentId, s_select.autoTarget);
}

void AvSelectSetTarget(uint32_t agentId) {
    SelectSetTarget(agentId);
}

// Mouse-over is separate from the targets: it changes a mark on the views and is neither sent nor
// broadcast here.
void SelectSetMouseOver(uint32_t agentId) {
    if (SelectRefuse("AvSelectSetMouseOver", agentId))
        return;
    if (!AvIsEnabled() || agentId == s_select.mouseOver)
        return;
    SelectMark(s_select.mouseOver, &CAgentView::SetMouseOverMark, false);
    SelectMark(agentId, &CAgentView::SetMouseOverMark, true);
    s_select.mouseOver = agentId;
}

void AvSelectSetMouseOver(uint32_t agentId) {
    SelectSetMouseOver(agentId);
}

uint32_t AvSelectGetTarget() {
    return s_select.manual ? s_select.manual : s_select.autoTarget;
}

uint32_t AvSelectGetManualTarget() {
    return s_select.manual;
}

uint32_t AvSelectGetAutoTarget() {
    return s_select.autoTarget;
}

uint32_t AvSelectGetMouseOver() {
    return s_select.mouseOver;
}

bool AvSelectIsAutoTargetArmed() {
    return s_select.arm > 0;
}

void AvSelectSetFacingAutoTarget(bool on) {
    if (s_select.facingOption == on)
        return;
    s_select.facingOption = on;
    // Evaluates at once, so a switched-off option drops its target without waiting for a tick.
    // Zero seconds leave the arm timer unshortened.
    SelectEvaluate(0);
}

void AvSelectSetNearestAutoTarget(bool on) {
    if (s_select.nearestOption == on)
        return;
    s_select.nearestOption = on;
    SelectEvaluate(0);
}

// Unlike the two option setters this does not evaluate; the new mode applies from the next
// evaluation.
void AvSelectSetAutoTargetMode(EAvAutoTargetMode mode) {
    ASSERT_TEXT(mode >= EAvAutoTargetMode(0) && mode < AV_AUTO_TARGET_MODES,
                "mode >= (EAvAutoTargetMode)0 && mode < AV_AUTO_TARGET_MODES");
    s_select.mode = mode;
}

void AvSelectSetAlwaysAutoTarget(bool on) {
    s_select.alwaysAuto = on;
}

void AvSetFilterBits(uint32_t set, uint32_t clear) {
    // Clearing comes first, so a bit given in both masks ends up set.
    s_selectFilter = (s_selectFilter & ~clear) | set;
}

void AvSelectShowTargetCursor(const MapPoint& point) {
    if (s_targetCursor) {
        // The pointer is still set during this call because the destroy callback asserts that it
        // matches the ghost.
        GhostDestroy(s_targetCursor);
        s_targetCursor = nullptr;
    }
    // While disabled, the old cursor is gone and no new one appears.
    if (!AvIsEnabled())
        return;
    Coord3f ground{};
    AvMapGroundPoint(&ground, point);
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(SELECT_CURSOR_MODEL, path);
    s_targetCursor = GhostCreate(path, 0, 0, ground, GHOST_FLAG_NO_PRELOAD);
    ASSERT_TEXT(s_targetCursor, "s_targetCursor");
    GhostSetDestroyCallback(s_targetCursor,
                            [](Ghost* ghost) { AvSelectOnTargetCursorDestroyed(ghost); });
}

void AvSelectOnTargetCursorDestroyed(void* ghost) {
    ASSERT_TEXT(ghost == s_targetCursor, "ghost == s_targetCursor");
    s_targetCursor = nullptr;
}

// Call this while the agent still has its view, since taking its marks off asserts one. An agent
// that is both targets is cleared from both in one call, giving one broadcast.
void AvSelectOnAgentRemoved(uint32_t agentId, bool remember) {
    const bool wasManual = agentId == s_select.manual;
    if (wasManual || agentId == s_select.autoTarget)
        AvSelectSetTargets(wasManual ? 0 : s_select.manual,
                           agentId == s_select.autoTarget ? 0 : s_select.autoTarget);
    // Set after the targets are cleared; it lasts until some manual target is set.
    if (wasManual && remember)
        s_select.remembered = agentId;
    if (agentId == s_select.mouseOver && AvIsEnabled()) {
        SelectMark(agentId, &CAgentView::SetMouseOverMark, false);
        s_select.mouseOver = 0;
    }
}

void AvSelectOnAgentCreated(uint32_t agentId) {
    ASSERT_TEXT(agentId, "agentId");
    // Setting the target also empties the remembered id, so it is restored once.
    if (agentId == s_select.remembered && SelectMayRestore(agentId))
        AvSelectSetTargets(agentId, s_select.autoTarget);
}

void AvSelectRefreshAgent(uint32_t agentId) {
    if (!agentId || !ManagerFindAgent(agentId))
        return;
    // AvSelectSetTargets ignores an unchanged pair, so each target is taken away and given back to
    // make it mark the rebuilt view. Listeners therefore see two changes for a target.
    if (agentId == s_select.autoTarget) {
        AvSelectSetTargets(s_select.manual, 0);
        AvSelectSetTargets(s_select.manual, agentId);
    }
    if (agentId == s_select.manual) {
        AvSelectSetTargets(0, s_select.autoTarget);
        AvSelectSetTargets(agentId, s_select.autoTarget);
    }
    if (agentId == s_select.mouseOver) {
        SelectMark(agentId, &CAgentView::SetMouseOverMark, false);
        // Cleared first, or the setter would ignore the same id.
        s_select.mouseOver = 0;
        AvSelectSetMouseOver(agentId);
    }
}

// Both directions need the agent view enabled, since the setters do nothing otherwise: suspend
// before disabling, restore after enabling.
void AvSelectSuspend(bool suspend) {
    if (suspend) {
        // Saved before the calls below clear them. The automatic target is not saved, as the next
        // evaluation proposes one again.
        s_select.savedManual = s_select.manual;
        s_select.savedMouseOver = s_select.mouseOver;
        AvSelectSetTargets(0, 0);
        if (AvIsEnabled() && s_select.mouseOver) {
            SelectMark(s_select.mouseOver, &CAgentView::SetMouseOverMark, false);
            s_select.mouseOver = 0;
        }
        return;
    }
    if (SelectMayRestore(s_select.savedManual))
        AvSelectSetTargets(s_select.savedManual, 0);
    if (SelectMayRestore(s_select.savedMouseOver))
        AvSelectSetMouseOver(s_select.savedMouseOver);
    // Emptied even when a restore was declined, so a second call brings nothing back.
    s_select.savedManual = s_select.savedMouseOver = 0;
}

}  // namespace IAgentView

// The ring art: an overlay of the current map of the kind's layers, null
// without the ring textures or a map.
HHandle AvSelectCreateArt(float size, uint32_t kind) {
    using namespace IAgentView;
    ASSERT_TEXT(kind < SELECT_ART, "art < SELECT_ART");
    HGrTexture texture = kind == 0 ? s_texSelectDashed : s_texSelect;
    if (!texture || !MapGetCurrentData())
        return nullptr;
    // Keeps the ring at a radius of at least 1, also for a zero or negative size.
    const float radius = std::max(size, 1.0f);
    HMapOverlay overlay = nullptr;
    if (kind == 0) {
        const uint32_t flags[1] = {MAP_OVERLAY_SPIN | MAP_OVERLAY_ALT_TEXFLAGS};
        overlay = MapOverlayCreateSized(radius, 1, &texture, flags);
        const MapOverlayParam params[1] = {{0, MAP_OVERLAY_SPIN_RATE, 0.7853982f}};
        MapOverlaySetParams(overlay, 1, params);
    } else if (kind == 1) {
        // Two pulsing layers of one texture; the phase given to layer 1 below keeps them from
        // swelling together.
        const HGrTexture textures[2] = {texture, texture};
        const uint32_t flags[2] = {MAP_OVERLAY_SIZE_PULSE | MAP_OVERLAY_ALT_TEXFLAGS,
                                   MAP_OVERLAY_SIZE_PULSE | MAP_OVERLAY_ALT_TEXFLAGS};
        overlay = MapOverlayCreateSized(radius, 2, textures, flags);
        const MapOverlayParam params[5] = {{0, MAP_OVERLAY_SIZE_DEPTH, 0.25f},
                                           {0, MAP_OVERLAY_SIZE_FREQUENCY, 0.33333334f},
                                           {1, MAP_OVERLAY_SIZE_DEPTH, 0.25f},
                                           {1, MAP_OVERLAY_SIZE_FREQUENCY, 0.33333334f},
                                           {1, MAP_OVERLAY_SIZE_PHASE, 1.5f}};
        MapOverlaySetParams(overlay, 5, params);
    } else {
        const uint32_t flags[1] = {MAP_OVERLAY_ALT_TEXFLAGS};
        overlay = MapOverlayCreateSized(radius, 1, &texture, flags);
    }
    return HandleFrom(overlay);
}

void AvSelectPlaceArt(HHandle art, const Coord3f& position, uint32_t plane, const Coord2f& facing) {
    // A null art, which AvSelectCreateArt may return, is accepted here and in AvSelectSetArtColor,
    // so callers need no test of their own.
    if (!art)
        return;
    MapOverlaySetPosition(HandleAs<HMapOverlay>(art),
                          MapOverlayPosition{position.x, position.y, plane, 0}, facing);
}

void AvSelectSetArtColor(HHandle art, uint32_t color) {
    if (art)
        MapOverlaySetColor(HandleAs<HMapOverlay>(art), color);
}
