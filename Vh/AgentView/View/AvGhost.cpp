// Ghosts: effect models standing free in the world. A ghost plays one
// sequence of its model, may follow an agent (or an action point of the
// agent's model), face another agent or stretch as a beam to it, and ends
// after its lifetime through a destroy phase in which its model's particles
// run out.
//
// Invariants:
// - A record is in exactly one of the active, destroyed and free lists;
//   destroyed records become free at the next update, so a ghost destroyed
//   during the update is never reused within it.
// - An active ghost holds one reference of its model; its trigger list
//   holds exactly its queued triggers, each carrying the ghost as value 1.
// - The agent-to-ghost table holds water-effect ghosts only, and only
//   active ones.
#include "Vh/AgentView/View/AvGhost.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Map/MapAccess.h"
#include "Engine/Model/MdlAnimate.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/MdlInterface.h"
#include "Engine/Model/MdlPreload.h"
#include "Engine/Model/MdlSequence.h"
#include "Vh/AgentView/View/AvAgent.h"
#include "Vh/AgentView/View/AvModules.h"
#include "Vh/Const/ConstAppearance.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace IAgentView {

// Records are recycled through the free list, and these initialisers run only for a new one. A
// field added here must also be reset in GhostStart.
struct Ghost {
    uint32_t followAgent = 0;
    // Zero means the ghost follows the agent's position, not an action point.
    uint32_t attachKey = 0;
    // Called when the destroy phase begins. GhostDestroy called directly does not run it.
    GhostDestroyProc destroyProc = nullptr;
    Coord2f facing{1, 0};
    uint32_t flags = 0;
    HModel model = nullptr;
    // Shared by GhostSetBeamTarget and GhostFaceAgent, so a ghost that does both uses the agent
    // set last.
    uint32_t targetAgent = 0;
    Coord3f position{};
    TList<CTrigger> triggers{&CTrigger::m_link};
    TLink<Ghost> link;
};

namespace {

constexpr uint32_t GHOST_SORT_GROUP = 2;
// Subtracted from the water level, because smaller z is higher here; GhostViewPoint subtracts for
// the same reason.
constexpr float GHOST_WATER_RISE = 0.5f;

struct GhostTableEntry {
    uint32_t agentId;
    Ghost* ghost;
};

TList<Ghost> s_ghostActive{&Ghost::link};
TList<Ghost> s_ghostDestroyed{&Ghost::link};
TList<Ghost> s_ghostFree{&Ghost::link};
TArray<GhostTableEntry> s_ghostTable;
// Optional replacement for ModelPreload; null means the preload itself decides.
AvModelReadyProc s_modelReady = nullptr;

void GhostTrigger(CTrigger* trigger);

Coord3f GhostViewPoint(const CAgentView* view, bool midHeight) {
    Coord3f point = view->m_pos;
    // Half the collision height is taken off z to reach the middle of the body: z 0 and height 80
    // give -40.
    if (midHeight)
        point.z -= view->CollisionHeight() * 0.5f;
    return point;
}

void GhostSchedule(Ghost* ghost, uint32_t type, float delay) {
    // The ghost's address travels as value 1 and comes back in GhostTrigger. A trigger must
    // therefore not outlive the ghost's use of the record, which is why GhostCleanup cancels what
    // is still queued.
    CTrigger* trigger =
        TriggerCreateCallback(type, delay, reinterpret_cast<uintptr_t>(ghost), 0, GhostTrigger);
    ghost->triggers.LinkTail(trigger);
}

void GhostUnregister(Ghost* ghost) {
    // Goes through the whole table, since following several agents adds an entry each time. The
    // last entry fills the hole, so the index moves on only when nothing was removed.
    for (unsigned i = 0; i < s_ghostTable.Count();) {
        if (s_ghostTable[i].ghost == ghost) {
            s_ghostTable[i] = s_ghostTable[s_ghostTable.Count() - 1];
            s_ghostTable.Trim(s_ghostTable.Count() - 1);
        } else {
            ++i;
        }
    }
}

void GhostFreeActions(CTrigger* trigger) {
    while (ActionChar* action = trigger->m_actions.Head()) {
        // Ghost actions are linked into their trigger only, so this one link is all there is to
        // undo.
        action->m_triggerLink.Unlink();
        ActionCharFree(action);
    }
}

// Gives up what the ghost holds: the model reference, the queued triggers with their actions, and
// the table entries. It leaves the ghost lists alone; GhostDestroy and GhostShutdown move or
// delete the record themselves.
void GhostCleanup(Ghost* ghost) {
    HandleCloseSafe(HandleFrom(ghost->model));
    ghost->model = nullptr;
    while (CTrigger* trigger = ghost->triggers.Head()) {
        GhostFreeActions(trigger);
        // Taken off the list before the cancel, so each round is sure to shorten the list.
        trigger->m_link.Unlink();
        TriggerCancel(trigger);
    }
    if (ghost->flags & GHOST_FLAG_WATER_EFFECT)
        GhostUnregister(ghost);
}

// Takes over the caller's model reference, which GhostCleanup later closes. GhostCreate passes the
// one it has just made, GhostCreateFromModel a duplicate.
Ghost* GhostStart(HModel model, uint32_t sequenceKey, float lifetime, const Coord3f& point,
                  uint32_t flags) {
    ASSERT_TEXT(!(flags & GHOST_FLAG_CENTER_ON_BODY) || !(flags & GHOST_FLAG_WATER_EFFECT),
                "!(flags & GHOST_FLAG_CENTER_ON_BODY) || !(flags & GHOST_FLAG_WATER_EFFECT)");
    Ghost* ghost = s_ghostFree.Head();
    if (ghost)
        s_ghostFree.Unlink(ghost);
    else
        ghost = new Ghost;
    ghost->followAgent = 0;
    ghost->attachKey = 0;
    ghost->targetAgent = 0;
    ghost->destroyProc = nullptr;
    ghost->facing = {1, 0};
    ghost->flags = flags;
    ghost->position = point;
    ghost->model = model;

    uint32_t count = 0, first = 0;
    ModelGetSequenceRange(model, sequenceKey, &count, &first);
    // A key with several variants plays its first one. A key the model lacks falls back to
    // sequence 0.
    const uint32_t index = count ? first : 0;
    uint32_t play = MODEL_SEQ_NO_CROSSFADE;
    // A lifetime of 0 means "as long as the sequence": a sequence of 2.5 seconds plays once and
    // the destroy phase starts after 2.5 seconds.
    if (lifetime == 0) {
        ModelSequenceInfo info{};
        ModelGetSequenceInfo(model, index, &info);
        lifetime = info.duration;
        play |= MODEL_SEQ_ONCE;
    }
    ModelPlaySequenceIndex(model, index, play);
    // An infinite lifetime schedules nothing, so the ghost stays until GhostDestroy,
    // GhostDestroyAfter or the shutdown ends it.
    if (lifetime != std::numeric_limits<float>::infinity())
        GhostSchedule(ghost, TRIGGER_TYPE_GHOST_DESTROY_START, lifetime);
    s_ghostActive.LinkTail(ghost);
    return ghost;
}

void GhostBeginDestroyPhase(Ghost* ghost, CTrigger* trigger) {
    // Runs first, while the ghost still has its model and is in the active list.
    if (ghost->destroyProc)
        ghost->destroyProc(ghost);
    // The firing trigger leaves the list before GhostDestroy can run; otherwise GhostCleanup would
    // cancel it while it is being handled.
    trigger->m_link.Unlink();
    const float endTime = ModelGetEffectTimeLeft(ghost->model, 1);
    // With no effect time left there is nothing to wait for, and the ghost goes at once. Otherwise
    // it stays active with its geosets hidden in GhostUpdate until the final trigger. With 1.2
    // seconds left, that trigger is queued 1.2 seconds ahead.
    if (endTime == 0) {
        GhostDestroy(ghost);
        return;
    }
    ghost->flags |= GHOST_FLAG_DESTROYING;
    GhostSchedule(ghost, TRIGGER_TYPE_GHOST_DESTROY_FINAL, endTime);
}

void GhostTrigger(CTrigger* trigger) {
    ASSERT_TEXT(trigger->m_type == TRIGGER_TYPE_GHOST_DESTROY_START ||
                    trigger->m_type == TRIGGER_TYPE_GHOST_DESTROY_FINAL ||
                    trigger->m_type == TRIGGER_TYPE_SEQUENCE_CHANGE,
                "trigger->GetType() == TRIGGER_TYPE_GHOST_DESTROY_START || "
                "trigger->GetType() == TRIGGER_TYPE_GHOST_DESTROY_FINAL || "
                "trigger->GetType() == TRIGGER_TYPE_SEQUENCE_CHANGE");
    auto* ghost = reinterpret_cast<Ghost*>(trigger->m_value1);
    switch (trigger->m_type) {
        case TRIGGER_TYPE_GHOST_DESTROY_FINAL:
            // Unlinked first for the same reason as in the start phase: GhostCleanup cancels
            // whatever is still in the list.
            trigger->m_link.Unlink();
            GhostDestroy(ghost);
            break;
        case TRIGGER_TYPE_GHOST_DESTROY_START:
            GhostBeginDestroyPhase(ghost, trigger);
            break;
        default:
            // Handles the delayed sequence change; the actions hold the keys to play and are freed
            // as they are used.
            while (ActionChar* action = trigger->m_actions.Head()) {
                ASSERT_TEXT(action->m_code == ACTION_GHOST_CHANGE_SEQUENCE,
                            "ptr->code == ACTION_GHOST_CHANGE_SEQUENCE");
                MdlPlaySequence(ghost->model, uint32_t(action->m_param[0]), 0);
                action->m_triggerLink.Unlink();
                ActionCharFree(action);
            }
            trigger->m_link.Unlink();
            break;
    }
}

// The followed agent's place this frame (step a of the update).
void GhostFollow(Ghost* ghost) {
    ASSERT_TEXT(ghost->flags & GHOST_FLAG_FOLLOW_AGENT, "m_flags & GHOST_FLAG_FOLLOW_AGENT");
    CAgentView* view = ManagerFindAgent(ghost->followAgent);
    // When the agent is gone the ghost keeps its last position and is not marked as moved.
    if (!view)
        return;
    ghost->flags |= GHOST_FLAG_MOVED;
    const bool centered = (ghost->flags & GHOST_FLAG_CENTER_ON_BODY) != 0;
    const bool drawn = view->m_model && (view->m_flags & AV_FLAG_MODEL_DRAWN);
    // Action points are used only for a model that was drawn. Until then the ghost follows the
    // view's position instead.
    if (ghost->attachKey && drawn) {
        CAgentView* target = (ghost->flags & GHOST_FLAG_BEAM) && ghost->targetAgent
                                 ? ManagerFindAgent(ghost->targetAgent)
                                 : nullptr;
        const bool targetDrawn =
            target && target->m_model && (target->m_flags & AV_FLAG_MODEL_DRAWN);
        Coord3f point{};
        if (targetDrawn) {
            Coord3f source{}, end{};
            // A missing action point falls back to the middle of that agent's body, so the beam
            // has two ends either way.
            if (!AvGetActionPoint(view->m_model, ghost->attachKey, &source))
                source = GhostViewPoint(view, true);
            if (!AvGetActionPoint(target->m_model, ghost->attachKey, &end))
                end = GhostViewPoint(target, true);
            // The ends go to model parameters 1 and 2 as four words each, the fourth being 0. The
            // copy keeps the float bits unchanged.
            const float ends[2][4] = {{source.x, source.y, source.z, 0}, {end.x, end.y, end.z, 0}};
            for (uint32_t i = 0; i < 2; ++i) {
                uint32_t words[4];
                std::memcpy(words, ends[i], sizeof(words));
                ModelSetParam(ghost->model, i + 1, words);
            }
            // The beam's shape comes from the parameters, so the ghost itself simply sits at the
            // followed agent.
            ghost->position = view->m_pos;
        } else if (AvGetActionPoint(view->m_model, ghost->attachKey, &point)) {
            ghost->position = point;
        }
    } else {
        ghost->position = GhostViewPoint(view, centered);
    }
    // Only the height is replaced; x and y still follow the agent. A water level of -100 gives z
    // -100.5.
    if (ghost->flags & GHOST_FLAG_WATER_EFFECT)
        ghost->position.z = MapGetWaterLevel() - GHOST_WATER_RISE;
}

void GhostUpdate(Ghost* ghost, float seconds, TArray<HGrModel>* drawArray) {
    // Following comes first, because the direction to the target is measured from the new
    // position.
    if (ghost->flags & GHOST_FLAG_FOLLOW_AGENT)
        GhostFollow(ghost);
    CAgentView* target =
        (ghost->flags & GHOST_FLAG_FACE_TARGET) ? ManagerFindAgent(ghost->targetAgent) : nullptr;
    CAgentView* followed =
        (ghost->flags & GHOST_FLAG_FOLLOW_AGENT) ? ManagerFindAgent(ghost->followAgent) : nullptr;
    if (target) {
        const float dx = target->m_pos.x - ghost->position.x;
        const float dy = target->m_pos.y - ghost->position.y;
        const float squared = dx * dx + dy * dy;
        // Normalised by hand: dx 3 and dy 4 give {0.6, 0.8}. A target at the same spot gives {0,
        // 0} instead of a division by zero, and the check below replaces that.
        ghost->facing =
            squared > 0 ? Coord2f{dx / std::sqrt(squared), dy / std::sqrt(squared)} : Coord2f{0, 0};
        ghost->flags |= GHOST_FLAG_MOVED;
    } else if (followed) {
        // Also reached when a face target is set but no longer exists: the ghost then turns with
        // the agent it follows.
        ghost->facing = followed->m_facing;
        ghost->flags |= GHOST_FLAG_MOVED;
    }
    // Catches a zero direction from any source, the target, the followed agent or GhostSetFacing,
    // so the model never gets a zero forward vector.
    if (ghost->facing.x == 0 && ghost->facing.y == 0)
        ghost->facing = {1, 0};
    if (ghost->flags & GHOST_FLAG_MOVED)
        MdlSetPositionForward(ghost->model, ghost->position,
                              Coord3f{ghost->facing.x, ghost->facing.y, 0});
    const unsigned first = drawArray->Count();
    ModelAnimate(
        ghost->model, seconds, drawArray,
        (ghost->flags & GHOST_FLAG_DESTROYING) ? uint32_t(MODEL_ANIMATE_HIDE_GEOSETS) : 0u);
    // The entries this model appended get duplicated handles, so the draw list holds references of
    // its own and the ghost keeps its model's.
    for (unsigned i = first; i < drawArray->Count(); ++i)
        (*drawArray)[i] = HandleAs<HGrModel>(HandleDuplicate(HandleFrom((*drawArray)[i])));
    // Cleared last, so a ghost that stands still is not repositioned on the next update.
    ghost->flags &= ~GHOST_FLAG_MOVED;
}

}  // namespace

uint32_t AvModelReady(const char16_t* path) {
    return s_modelReady ? s_modelReady(path) : ModelPreload(path);
}

void AvSetModelReadyProc(AvModelReadyProc proc) {
    s_modelReady = proc;
}

Ghost* GhostCreate(const char16_t* modelFile, uint32_t sequenceKey, float lifetime,
                   const Coord3f& point, uint32_t flags) {
    // Returns null, with nothing created, when the model is not ready. GHOST_FLAG_NO_PRELOAD skips
    // the question and goes straight to ModelCreate. Callers must expect null in both cases.
    if (!(flags & GHOST_FLAG_NO_PRELOAD) && !AvModelReady(modelFile))
        return nullptr;
    HModel model =
        ModelCreate(modelFile, &point, (flags & GHOST_FLAG_MODEL_FLAGS_10) ? 10 : 2, nullptr);
    if (!model)
        return nullptr;
    MdlSetSortGroup(model, GHOST_SORT_GROUP);
    return GhostStart(model, sequenceKey, lifetime, point, flags);
}

Ghost* GhostCreateFromModel(HModel model, uint32_t sequenceKey, float lifetime,
                            const Coord3f& point, uint32_t flags) {
    ASSERT_TEXT(model, "model");
    // The ghost gets a duplicate of the handle, so the caller keeps its own reference and still
    // has to close it.
    return GhostStart(HandleAs<HModel>(HandleDuplicate(HandleFrom(model))), sequenceKey, lifetime,
                      point, flags);
}

Ghost* GhostCreateAtAgent(uint32_t agentId, HModel model, uint32_t sequenceKey, float lifetime,
                          uint32_t flags) {
    const CAgentView* view = ManagerFindAgent(agentId);
    const Coord3f point =
        view ? GhostViewPoint(view, (flags & GHOST_FLAG_CENTER_ON_BODY) != 0) : Coord3f{0, 0, 0};
    // Moves the caller's model itself, since the ghost shares it. An unknown agent puts it at the
    // origin.
    ModelSetPositionOnly(model, point);
    return GhostCreateFromModel(model, sequenceKey, lifetime, point, flags);
}

void GhostDestroy(Ghost* ghost) {
    ASSERT_TEXT(ghost, "ghost");
    // Works on ghosts in the active list only, as the unlink below requires. The record goes to
    // the destroyed list, not the free one, so an update in progress cannot hand it out again; the
    // ghost's model is null from here on.
    GhostCleanup(ghost);
    s_ghostActive.Unlink(ghost);
    s_ghostDestroyed.LinkTail(ghost);
}

void GhostDestroyAfter(Ghost* ghost, float seconds) {
    // Taken out of the table now, not when the time is up, so GhostFindByAgent stops returning a
    // ghost that is on its way out.
    if (ghost->flags & GHOST_FLAG_WATER_EFFECT)
        GhostUnregister(ghost);
    // Added beside any lifetime trigger from GhostStart, so the earlier of the two starts the
    // destroy phase.
    GhostSchedule(ghost, TRIGGER_TYPE_GHOST_DESTROY_START, seconds);
}

void GhostFollowAgent(Ghost* ghost, uint32_t agentId) {
    ghost->followAgent = agentId;
    // The key comes from the ghost's own model and is looked up on the followed agent's model in
    // GhostFollow.
    ghost->attachKey = ModelGetAttachKey(ghost->model);
    ghost->flags |= GHOST_FLAG_FOLLOW_AGENT | GHOST_FLAG_MOVED;
    if (ghost->flags & GHOST_FLAG_WATER_EFFECT)
        s_ghostTable.Add(GhostTableEntry{agentId, ghost});
}

Ghost* GhostFindByAgent(uint32_t agentId) {
    // With several entries for one agent, the first in table order is returned; GhostUnregister
    // can change that order.
    for (const GhostTableEntry& entry : s_ghostTable)
        if (entry.agentId == agentId)
            return entry.ghost;
    return nullptr;
}

void GhostSetBeamTarget(Ghost* ghost, uint32_t agentId) {
    ghost->targetAgent = agentId;
    // The beam is drawn from within GhostFollow, so it also needs GhostFollowAgent, a non-zero
    // attach key and both models drawn.
    ghost->flags |= GHOST_FLAG_BEAM | GHOST_FLAG_MOVED;
}

void GhostFaceAgent(Ghost* ghost, uint32_t agentId) {
    ghost->targetAgent = agentId;
    ghost->flags |= GHOST_FLAG_FACE_TARGET | GHOST_FLAG_MOVED;
}

void GhostSetFacing(Ghost* ghost, const Coord2f& direction) {
    ghost->facing = direction;
    // The face flag is cleared because the next update would otherwise turn the ghost back to its
    // target. A ghost that follows an agent still takes that agent's facing.
    ghost->flags = (ghost->flags & ~GHOST_FLAG_FACE_TARGET) | GHOST_FLAG_MOVED;
}

void GhostPlaySequence(Ghost* ghost, uint32_t sequenceKey) {
    MdlPlaySequence(ghost->model, sequenceKey, 0);
}

void GhostChangeSequenceAfter(Ghost* ghost, float seconds, uint32_t sequenceKey) {
    GhostSchedule(ghost, TRIGGER_TYPE_SEQUENCE_CHANGE, seconds);
    ActionChar* action = ActionCharAlloc();
    action->m_code = ACTION_GHOST_CHANGE_SEQUENCE;
    action->m_param[0] = sequenceKey;
    // GhostSchedule links at the tail, so the tail is the trigger just made. Nothing may be
    // scheduled between the two steps.
    ghost->triggers.Tail()->m_actions.LinkTail(action);
}

void GhostSetTeamColor(Ghost* ghost, uint32_t team) {
    HGrTexture current = nullptr, source = nullptr;
    ModelGetTexture(ghost->model, 0, &current, &source);
    // The source texture is not needed, but its handle was handed out and must be closed, also on
    // the early return below.
    HandleCloseSafe(HandleFrom(source));
    if (!current)
        return;
    const ConstColorTransform* t = ConstColorGetTeamTransform(team);
    GrTextureAdjustColor(current, t->t[0], t->t[1], t->t[2], t->t[3], t->t[4]);
    HandleClose(HandleFrom(current));
}

void GhostSetScale(Ghost* ghost, float scale) {
    // A scale of 0 means "leave the model's scale as it is".
    if (scale != 0)
        MdlSetScale(ghost->model, scale);
}

void GhostSetDestroyCallback(Ghost* ghost, GhostDestroyProc proc) {
    ghost->destroyProc = proc;
}

HModel GhostGetModel(const Ghost* ghost) {
    // The reference stays with the ghost; a caller that needs the model for longer must duplicate
    // the handle.
    return ghost->model;
}

const Coord3f& GhostGetPosition(const Ghost* ghost) {
    return ghost->position;
}

const Coord2f& GhostGetFacing(const Ghost* ghost) {
    return ghost->facing;
}

uint32_t GhostGetFlags(const Ghost* ghost) {
    return ghost->flags;
}

unsigned GhostActiveCount() {
    unsigned count = 0;
    // Ghosts in their destroy phase are still in the active list and are counted.
    for (const Ghost* ghost = s_ghostActive.Head(); ghost; ghost = s_ghostActive.Next(ghost))
        ++count;
    return count;
}

Ghost* GhostNewest() {
    // Ghosts are linked at the tail when started, so the tail is the latest still active; null
    // when there is none.
    return s_ghostActive.Tail();
}

void GhostUpdateAll(float seconds, TArray<HGrModel>* drawArray) {
    // Recycling happens before the active ghosts are updated, so what is destroyed during this
    // update waits for the next one.
    while (Ghost* ghost = s_ghostDestroyed.Head()) {
        s_ghostDestroyed.Unlink(ghost);
        s_ghostFree.LinkTail(ghost);
    }
    for (Ghost* ghost = s_ghostActive.Head(); ghost;) {
        // Read before the update, so the walk does not depend on the ghost still being linked
        // afterwards.
        Ghost* next = s_ghostActive.Next(ghost);
        GhostUpdate(ghost, seconds, drawArray);
        ghost = next;
    }
}

void GhostShutdown() {
    while (Ghost* ghost = s_ghostActive.Head()) {
        // Only active ghosts need the cleanup; the other two lists hold records that GhostDestroy
        // has already cleaned. Destroy callbacks are not run here.
        GhostCleanup(ghost);
        s_ghostActive.Unlink(ghost);
        delete ghost;
    }
    for (TList<Ghost>* list : {&s_ghostDestroyed, &s_ghostFree})
        while (Ghost* ghost = list->Head()) {
            list->Unlink(ghost);
            delete ghost;
        }
    s_ghostTable.SetAlloc(0, 0);
}

}  // namespace IAgentView
