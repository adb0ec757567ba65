// The agent manager: the registry of views by agent id, their partition,
// update, collection, picking, enumeration and tab cycling, the focus, the
// label filters, the enable depth, the mode flags and the deferred model
// releases. See Vh/AgentView/View/AvView.h.
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Agent/AgentTypes.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapAccess.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Services/Partition.h"
#include "Vh/AgentView/View/AvAgent.h"
#include "Vh/AgentView/View/AvChar.h"
#include "Vh/AgentView/View/AvModules.h"
#include "Vh/AgentView/View/AvView.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Char/Cli/CharQuest.h"
#include "Vh/Mission/Cli/MissionClient.h"
#include "Vh/Mission/MissionCli.h"

#include <algorithm>
#include <cmath>

namespace IAgentView {

namespace {

constexpr float PI = 3.14159265358979f;
constexpr float TWO_PI = 2 * PI;
constexpr unsigned CELL_TILES = 8;
// Turned into whole cells, rounded up: with cells 1000 units wide the query radius is 5, with
// cells of 768 units it is 7.
constexpr float CULL_UNITS = 5000;
// Tags a partition cell makes room for at once: views walk from cell to
// cell every frame, and a cell with room for a crowd moves its tags within
// the partition's storage less often.
constexpr unsigned CELL_TAG_RESERVE = 16;
constexpr float MIN_PARTITION_RADIUS = 1;
constexpr float PICK_LENGTH = 5000;
// Cylinder hits must lie beyond this distance when there is no focus agent. With one, the bound is
// PICK_FOCUS_FRACTION of the way from the ray's origin to it, so views standing in between are not
// picked by their cylinders.
constexpr float PICK_NO_FOCUS_LIMIT = 500;
constexpr float PICK_FOCUS_FRACTION = 0.9f;
constexpr float PICK_BIAS_UNITS = 200;
constexpr float PICK_MODEL_MIN = 20;
// Scores are in world units. The angle weight is 10 divided by pi, so a view straight behind the
// focus costs just 10 units more than one straight ahead: the distance decides and the angle
// breaks near ties. A bias of 1 costs 750 units.
constexpr float CYCLE_SCORE_MAX = 4500;
constexpr float CYCLE_ANGLE_WEIGHT = 3.183099f;
constexpr float CYCLE_BIAS_WEIGHT = 750;

// The index is the agent id, so there are null slots in between and each loop must test for them.
// Slot 0 stays null, as id 0 is refused.
TArray<CAgentView*> s_agents;  // by agent id
// Both lists use the same link member, so a view can be in only one of them; ListOf chooses by
// type.
TList<CAgentView> s_charList{&CAgentView::m_link};
TList<CAgentView> s_otherList{&CAgentView::m_link};
// Plain pointers that own nothing; DropHover must take a view out before it is deleted.
TArray<CAgentView*> s_hoverList;
// Holds a reference of each model of the last collect until the next one. The views' m_drawFirst
// and m_drawCount index into it, which is how ManagerPickRay finds a view's models.
TArray<HGrModel> s_drawHandles;
TArray<HModel> s_deferredRelease;
// Empty between calls; only its storage is kept.
TArray<CAgentView*> s_reusableAgentArray;
TArray<void*> s_regionScratch;
CPartition* s_partition = nullptr;
bool s_partitionOffsetSet = false;
unsigned s_cullCells = 0;
int32_t s_frameStamp = 0;  // the stamp of the last cull
uint32_t s_flags = 0;
// 0 or more is enabled, below 0 disabled. Positive values are surplus enables, which later
// disables use up first.
int32_t s_disableDepth = 0;
Coord3f s_cameraEye{};
Coord3f s_focusPoint{};
uint32_t s_focusAgent = 0;
uint32_t s_focusMarker = 0;
uint32_t s_filterA = 0;
uint32_t s_filterB = 0;
int32_t s_refCountAlert = 0;
uint32_t s_skillTextMode = 0;

// State of the tab cycling. The visited list holds the views in the order they were selected, and
// a view is in it exactly while its m_selectLink is linked, which is how CycleStep tells new views
// from old ones.
struct SelectCycle {
    CAgentView* current = nullptr;
    uint32_t mask = 0;
    Coord2f origin{};
    float angle = 0;
    TList<CAgentView> visited{&CAgentView::m_selectLink};
};
SelectCycle s_cycle;

TList<CAgentView>& ListOf(const CAgentView* view) {
    return view->m_type == AV_TYPE_CHAR ? s_charList : s_otherList;
}

void PartitionMove(CAgentView* view) {
    if (!s_partition)
        return;
    // The entry's place inside the view, set before the first registration
    // (the views are not standard-layout, so offsetof does not apply).
    if (!s_partitionOffsetSet) {
        // The offset is measured on one view and used for them all, since the entry is a member of
        // their common base. A new partition has to be told again, hence the flag's reset wherever
        // the partition is deleted.
        s_partition->SetEntryOffset(unsigned(reinterpret_cast<char*>(&view->m_partitionEntry) -
                                             reinterpret_cast<char*>(view)));
        s_partitionOffsetSet = true;
    }
    // A view without bounds yet (no model) still stands in its cell.
    s_partition->InsertCircle(view, view->m_pos.x, view->m_pos.y,
                              std::max(view->CollisionRadius(), MIN_PARTITION_RADIUS));
}

bool Matching(CAgentView* view, uint32_t mask, float* bias) {
    *bias = 0;
    return view->Matches(mask, bias) != 0;
}

void ApplyFilter(CAgentView* view, uint32_t flag, uint32_t mask) {
    float bias = 0;
    // A mask of 0 clears the flag without asking the view.
    view->SetFlags(flag, mask && Matching(view, mask, &bias));
}

// Compares with the stamp of the last collect, so picking between two collects works on what was
// visible in the frame last drawn. Either stamp is enough.
bool VisibleThisFrame(const CAgentView* view) {
    return view->m_visibleStamp[0] == s_frameStamp || view->m_visibleStamp[1] == s_frameStamp;
}

PartitionVisGrid VisGrid(uint32_t kind, unsigned level) {
    // Each level halves the side of the grid: level 2 has a quarter of MAP_VIS_CX.
    const uint32_t side = MAP_VIS_CX >> level;
    return PartitionVisGrid{MapGetVisLevelRange(kind, level, nullptr), side, side,
                            MapVisLevelRowWords(level)};
}

void SetCharFocusBit(uint32_t agentId, bool on) {
    if (CCharView* view = AsChar(ManagerFindAgent(agentId)))
        view->m_stateFlags =
            on ? view->m_stateFlags | CHAR_STATE_FOCUS : view->m_stateFlags & ~CHAR_STATE_FOCUS;
}

// --- Tab cycling -------------------------------------------------------------

float WrapAngle(float angle) {
    // fmod keeps the sign of its argument, so a negative rest is shifted up: -pi/2 becomes 3 pi/2.
    // The result lies in one turn from 0.
    angle = std::fmod(angle, TWO_PI);
    return angle < 0 ? angle + TWO_PI : angle;
}

// False when the view does not score (null, not matching, above the bound).
bool Score(CAgentView* view, uint32_t mask, float* score) {
    float bias = 0;
    if (!view || !Matching(view, mask, &bias))
        return false;
    const float dx = view->m_pos.x - s_cycle.origin.x, dy = view->m_pos.y - s_cycle.origin.y;
    // The difference is folded to at most half a turn: a facing of 350 degrees and a view at 10
    // degrees give 340, then 20.
    float diff = WrapAngle(s_cycle.angle - WrapAngle(std::atan2(dy, dx)));
    if (diff > PI)
        diff = TWO_PI - diff;
    *score = diff * CYCLE_ANGLE_WEIGHT + std::sqrt(dx * dx + dy * dy) + bias * CYCLE_BIAS_WEIGHT;
    // For example, a view 1000 units away straight behind the focus with a bias of 1 scores 10 +
    // 1000 + 750 = 1760 and passes.
    return *score <= CYCLE_SCORE_MAX;
}

bool Scores(CAgentView* view, uint32_t mask) {
    float score = 0;
    return Score(view, mask, &score);
}

void CycleEmpty() {
    // The mask stays, so the next step with the same mask starts a new history without clearing
    // again.
    s_cycle.current = nullptr;
    s_cycle.visited.UnlinkAll();
}

// The origin from the focus view; false without one.
bool CycleBegin(uint32_t mask) {
    // Each cycling call starts here, so scores follow the focus view as it moves and turns.
    // Without a focus view nothing is changed.
    CAgentView* focus = ManagerFindAgent(ManagerGetFocusAgent());
    if (!focus)
        return false;
    // The history was gathered under another mask and would mix in views of the wrong kind.
    if (mask != s_cycle.mask) {
        CycleEmpty();
        s_cycle.mask = mask;
    }
    s_cycle.origin = {focus->m_pos.x, focus->m_pos.y};
    s_cycle.angle = WrapAngle(std::atan2(focus->m_facing.y, focus->m_facing.x));
    return true;
}

void MakeCurrent(CAgentView* view) {
    // Unlinking first moves a view that was visited before to the end instead of linking it twice.
    s_cycle.visited.Unlink(view);
    s_cycle.visited.LinkTail(view);
    s_cycle.current = view;
}

// Walks the visited list from the current view (forward or backward): the
// first that still scores, unlinking those that do not.
CAgentView* WalkVisited(uint32_t mask, bool forward) {
    // Without a linked current view there is no place to walk from, and CycleStep goes on to the
    // unvisited views.
    if (!s_cycle.current || !s_cycle.current->m_selectLink.IsLinked())
        return nullptr;
    CAgentView* view =
        forward ? s_cycle.visited.Next(s_cycle.current) : s_cycle.visited.Prev(s_cycle.current);
    while (view) {
        // Read before the unlink, which loses the neighbors.
        CAgentView* following = forward ? s_cycle.visited.Next(view) : s_cycle.visited.Prev(view);
        if (Scores(view, mask))
            return view;
        s_cycle.visited.Unlink(view);
        view = following;
    }
    return nullptr;
}

// Tries three sources in turn: the neighbors in the history, then the views not visited yet, then
// the oldest visited one again. With A, B, C visited and C current, a step forward takes a new
// view D if there is one; otherwise A moves to the end, giving B, C, A, and a step back from there
// returns to C.
CAgentView* CycleStep(uint32_t mask, bool forward) {
    if (!CycleBegin(mask))
        return nullptr;
    if (CAgentView* view = WalkVisited(mask, forward)) {
        s_cycle.current = view;
        return view;
    }
    CAgentView* best = nullptr;
    // Forward takes the lowest score among the unvisited views, backward the highest. On equal
    // scores the higher agent id wins, as the comparison includes equality.
    float bestScore = forward ? INFINITY : 0;
    for (CAgentView* view : s_agents) {
        float score = 0;
        if (!view || view->m_selectLink.IsLinked() || !Score(view, mask, &score))
            continue;
        if (forward ? score <= bestScore : score >= bestScore) {
            best = view;
            bestScore = score;
        }
    }
    if (best) {
        MakeCurrent(best);
        return best;
    }
    for (CAgentView* view = s_cycle.visited.Head(); view;) {
        CAgentView* next = s_cycle.visited.Next(view);
        if (Scores(view, mask)) {
            MakeCurrent(view);
            return view;
        }
        s_cycle.visited.Unlink(view);
        view = next;
    }
    // Every visited view has failed its score and been unlinked, so the history is empty here.
    s_cycle.current = nullptr;
    return nullptr;
}

// The view-space point of a view; false behind the eye.
Coord3f ViewSpace(const CAgentView* view) {
    // Without a view matrix the result is the zero point, whose z makes CycleSide skip the view.
    const GrMatrix* matrix = GrTransformGetMatrix(GR_TRANSFORM_VIEW);
    return matrix ? GrMatrixTransformPoint(*matrix, view->m_pos) : Coord3f{0, 0, 0};
}

// The current view leaves the cycle: the current moves to the nearest
// visited view that still scores, successors first.
void CycleRemove(CAgentView* view) {
    ASSERT_TEXT(view->m_selectLink.IsLinked(), "agent->m_selectLink.IsLinked()");
    if (s_cycle.current == view) {
        s_cycle.current = nullptr;
        // With A, B, C, D visited and B leaving, C is tried first, then D, then A. Those that no
        // longer score are unlinked on the way. If none is left, the current view stays null.
        for (bool forward : {true, false}) {
            CAgentView* other = forward ? s_cycle.visited.Next(view) : s_cycle.visited.Prev(view);
            while (other && !s_cycle.current) {
                CAgentView* following =
                    forward ? s_cycle.visited.Next(other) : s_cycle.visited.Prev(other);
                if (Scores(other, s_cycle.mask))
                    s_cycle.current = other;
                else
                    s_cycle.visited.Unlink(other);
                other = following;
            }
            if (s_cycle.current)
                break;
        }
    }
    // Comes last because the search above starts from this view's neighbors.
    s_cycle.visited.Unlink(view);
}

// Off the hover list (the last entry takes its place).
void DropHover(CAgentView* view) {
    // Views without the flag skip the search through the list.
    if (!(view->m_flags & AV_FLAG_HOVER))
        return;
    for (unsigned i = 0; i < s_hoverList.Count(); ++i) {
        if (s_hoverList[i] == view) {
            s_hoverList[i] = s_hoverList[s_hoverList.Count() - 1];
            s_hoverList.SetCount(s_hoverList.Count() - 1);
            return;
        }
    }
}

}  // namespace

// --- Registry ----------------------------------------------------------------

static void BuildPartition() {
    // Without a map, or with a rectangle the partition cannot hold, s_partition stays null.
    // PartitionMove then does nothing, ManagerCollect stamps every view as visible and
    // ManagerEnumRegion falls back to ManagerEnum.
    MapRectF rect{};
    if (MapIsCreated() && MapGetRect(&rect)) {
        const float cell = CELL_TILES * PARTITION_TILE_SIZE;
        const float cx = (rect.x1 - rect.x0) / cell, cy = (rect.y1 - rect.y0) / cell;
        if (cx > 0 && cy > 0 && cx < PARTITION_MAX_DIM - 1 && cy < PARTITION_MAX_DIM - 1) {
            s_partition = new CPartition;
            s_partition->Create(rect, CELL_TILES);
            s_partition->SetCellTagReserve(CELL_TAG_RESERVE);
            s_cullCells = unsigned(std::ceil(CULL_UNITS / cell));
            s_partition->SetQueryRadius(s_cullCells);
            // On a map change the views are already registered and must be put into the new cells;
            // at ManagerInit the registry has just been emptied.
            for (CAgentView* view : s_agents)
                if (view)
                    PartitionMove(view);
        } else {
            AvLog(LOG_ERROR,
                  "Agent view: the map's rectangle (%g x %g) has no partition; "
                  "every view counts as visible",
                  double(rect.x1 - rect.x0), double(rect.y1 - rect.y0));
        }
    }
}

void ManagerInit() {
    // The reset must come first: it deletes the old partition, which BuildPartition would
    // otherwise overwrite.
    ManagerReset();
    BuildPartition();
}

void ManagerChangeMap() {
    // The new partition counts its culls from 1 again: the stamps of the
    // old one would mark culled views visible when the counts meet.
    for (CAgentView* view : s_agents)
        if (view) {
            // The views leave the old partition before it is deleted, and their entries are
            // cleared so that nothing in them refers to its storage.
            if (s_partition)
                s_partition->Remove(view);
            view->m_partitionEntry = IPartition::Entry{};
            // -1 is no stamp of a cull, so with a partition the views stay invisible until the
            // next collect stamps them.
            view->m_visibleStamp[0] = view->m_visibleStamp[1] = -1;
        }
    delete s_partition;
    s_partition = nullptr;
    s_partitionOffsetSet = false;
    BuildPartition();
}

// A false result leaves the registry unchanged: id 0, an id of AGENT_MAX_ID or more, or an agent
// that already has a view. The view is then in no list and cannot be found by its id.
bool ManagerRegister(CAgentView* view) {
    ASSERT_TEXT(view, "view");
    const uint32_t id = view->m_agentId;
    if (!id)
        return false;
    if (id >= AGENT_MAX_ID) {
        AvLog(LOG_ERROR, "Warning: agent view for agent %u refused: id beyond %u", id,
              AGENT_MAX_ID - 1);
        return false;
    }
    if (id < s_agents.Count() && s_agents[id]) {
        AvLog(LOG_ERROR, "Warning: agent view for agent %u refused: the agent has a view", id);
        return false;
    }
    if (id >= s_agents.Count()) {
        const unsigned old = s_agents.Count();
        s_agents.SetCount(id + 1);
        // New slots must be null, as the loops take anything else for a view. With a count of 3
        // and id 7, the 5 slots from 3 to 7 are cleared and the last one is filled just below.
        s_agents.Zero(old, id + 1 - old);
    }
    s_agents[id] = view;
    // Every registered view may be on the hover list at once: its room grows
    // with the registry's, never inside a pick.
    if (s_hoverList.Alloc() < s_agents.Alloc())
        s_hoverList.SetAlloc(s_agents.Alloc(), s_hoverList.Count());
    ListOf(view).LinkTail(view);
    PartitionMove(view);
    // No cull will run to stamp the view, so it counts as visible from now on.
    if (!s_partition) {
        view->m_visibleStamp[0] = s_frameStamp;
    }
    // The filter setters touch only the views registered at that time; a later one picks up the
    // current masks here.
    ApplyFilter(view, AV_FLAG_FILTER_A, s_filterA);
    ApplyFilter(view, AV_FLAG_FILTER_B, s_filterB);
    return true;
}

void ManagerUnregister(CAgentView* view) {
    ASSERT_TEXT(view, "view");
    const uint32_t id = view->m_agentId;
    // A view that was refused as a duplicate shares its id with the registered one; the pointer
    // test keeps that one in place.
    if (id >= s_agents.Count() || s_agents[id] != view)
        return;
    // A view deleted without ManagerDestroy leaves no pointer behind.
    DropHover(view);
    view->m_link.Unlink();
    s_agents[id] = nullptr;
    // The table ends at its highest used id: with views 3 and 7, removing 7 shrinks the count from
    // 8 to 4. Loops over s_agents must therefore not keep an old count.
    unsigned count = s_agents.Count();
    while (count && !s_agents[count - 1])
        --count;
    s_agents.SetCount(count);
    if (s_partition)
        s_partition->Remove(view);
}

CAgentView* ManagerFindAgent(uint32_t agentId) {
    return agentId < s_agents.Count() ? s_agents[agentId] : nullptr;
}

// A view of another type counts as not found, which is what makes the callers' static casts to the
// concrete view types valid.
static CAgentView* FindTyped(uint32_t agentId, uint32_t type) {
    CAgentView* view = ManagerFindAgent(agentId);
    return view && view->m_type == type ? view : nullptr;
}

CAgentView* ManagerFindChar(uint32_t agentId) {
    return FindTyped(agentId, AV_TYPE_CHAR);
}

CAgentView* ManagerFindGadget(uint32_t agentId) {
    return FindTyped(agentId, AV_TYPE_GADGET);
}

CAgentView* ManagerFindItem(uint32_t agentId) {
    return FindTyped(agentId, AV_TYPE_ITEM);
}

// One more than the highest registered id, null slots included; it is a bound for walking ids, not
// the number of views.
unsigned ManagerCount() {
    return s_agents.Count();
}

// The view first leaves the cycling, the hover list and the selection and flushes its pending
// work, all while it can still be found by its id. Only then is it unregistered and deleted. The
// pointer is dead afterwards.
void ManagerDestroy(CAgentView* view) {
    ASSERT_TEXT(view, "view");
    const uint32_t id = view->m_agentId;
    ASSERT_TEXT(id < s_agents.Count(), "index < m_count");
    if (view->m_selectLink.IsLinked())
        CycleRemove(view);
    DropHover(view);
    AvSelectOnAgentRemoved(id, view->m_type == AV_TYPE_CHAR);
    view->FlushPending();
    ManagerUnregister(view);
    delete view;
}

void ManagerDestroyAll() {
    // The count is read at each step because every destruction may shorten the table.
    for (unsigned id = 0; id < s_agents.Count(); ++id)
        if (CAgentView* view = s_agents[id])
            ManagerDestroy(view);
}

// --- Frame -------------------------------------------------------------------

void ManagerUpdate(float seconds) {
    // Models handed to ManagerDeferRelease live until the next update begins.
    ManagerReleaseDeferred();
    AvCharUpdateAllData(seconds);
    // When the sequence queue is congested, the backlog is flushed for the world and for each
    // character before any view is updated.
    if (AvCharSequenceCongested()) {
        AvLog(LOG_ERROR, "Sequence queue congestion");
        AvCharFlushWorld();
        for (CAgentView* view = s_charList.Head(); view; view = s_charList.Next(view))
            view->FlushPending();
    }
    // A view's update may destroy views of higher ids; the count is read each step.
    for (unsigned id = 0; id < s_agents.Count(); ++id) {
        CAgentView* view = s_agents[id];
        if (!view)
            continue;
        view->Update(seconds);
        // The update may have destroyed this very view, so the pointer is only compared until the
        // table confirms it. The view may have moved, hence the new place in the partition.
        if (id < s_agents.Count() && s_agents[id] == view)
            PartitionMove(view);
    }
}

void ManagerCollect(float seconds, TArray<HGrModel>* drawArray) {
    AvCharAdvanceAnimClock(seconds);
    // The references of the previous collect end here; the views' draw ranges are written anew
    // further down.
    for (HGrModel model : s_drawHandles)
        HandleClose(HandleFrom(model));
    s_drawHandles.SetCount(0);

    // Cull: stamp the views of the cells visible from the eye.
    if (s_partition && MapIsCreated()) {
        const unsigned level = s_partition->VisLevel();
        s_partition->QueryVisible(Coord2f{s_cameraEye.x, s_cameraEye.y}, VisGrid(1, level),
                                  VisGrid(0, level));
        // Taken after the query, so that it differs from the previous cull's stamp. Views not
        // stamped below count as culled without having to be reset.
        s_frameStamp = s_partition->NextQueryStamp();
        for (CPartition::Cell* cell : s_partition->ResultCells()) {
            const IPartition::Tag* tags = cell->tags.Ptr();
            for (unsigned i = 0; i < cell->tags.Count(); ++i) {
                auto* view = static_cast<CAgentView*>(tags[i].object);
                // The two lowest bits of the cell's user value each lead to a stamp of their own.
                // A view in several cells may be stamped more than once, which changes nothing.
                if (cell->user & 1)
                    view->m_visibleStamp[0] = s_frameStamp;
                if (cell->user & 2)
                    view->m_visibleStamp[1] = s_frameStamp;
            }
        }
    } else {
        // Without a partition every view counts as visible.
        ++s_frameStamp;
        for (CAgentView* view : s_agents)
            if (view)
                view->m_visibleStamp[0] = s_frameStamp;
    }

    // Culled views are asked too and are told so, leaving the choice to the view. A view that
    // returns true after adding 3 handles to 10 gets first 10 and count 3; one that returns false
    // gets an empty range, or a pick would read models of other views.
    auto collect = [seconds](TList<CAgentView>& list) {
        for (CAgentView* view = list.Head(); view; view = list.Next(view)) {
            const unsigned before = s_drawHandles.Count();
            if (view->CollectModels(!VisibleThisFrame(view), seconds, &s_drawHandles)) {
                view->m_drawFirst = uint16_t(before);
                view->m_drawCount = uint16_t(s_drawHandles.Count() - before);
            } else {
                view->m_drawFirst = 0;
                view->m_drawCount = 0;
            }
        }
    };
    const unsigned charFirst = s_drawHandles.Count();
    GrTransformPush(GR_TRANSFORM_WORLD);
    collect(s_charList);
    // Character views may draw into textures of their own while they
    // collect; the frame's target is selected again before the scene.
    GrDeviceSetRenderTarget(nullptr, nullptr, true, nullptr);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    // Only the characters' handles, the part of the array from charFirst on, get this frustum
    // pass, so it must come before the other views add theirs.
    if (s_drawHandles.Count() > charFirst)
        GrModelArraySetFrustum(s_drawHandles.Count() - charFirst, s_drawHandles.Ptr() + charFirst);
    collect(s_otherList);
    AvMannequinCollect(&s_drawHandles);
    // The caller gets references of its own, because s_drawHandles keeps the originals for picking
    // until the next collect.
    for (HGrModel model : s_drawHandles)
        drawArray->Add(HandleAs<HGrModel>(HandleDuplicate(HandleFrom(model))));
}

// --- Picking and enumeration -------------------------------------------------

CAgentView* ManagerPick(uint32_t filterMask, const Coord2f& screenPoint) {
    Coord3f nearPoint{}, farPoint{};
    GrTransformUnprojectPoint(&nearPoint, screenPoint.x, screenPoint.y, false);
    GrTransformUnprojectPoint(&farPoint, screenPoint.x, screenPoint.y, true);
    Coord3f dir{farPoint.x - nearPoint.x, farPoint.y - nearPoint.y, farPoint.z - nearPoint.z};
    const float norm = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
    // Written as a negation so that a norm that is not a number is refused as well.
    if (!(norm > 0) || !std::isfinite(norm))
        return nullptr;
    dir = {dir.x / norm, dir.y / norm, dir.z / norm};
    float length = PICK_LENGTH;
    // The terrain ends the ray, so views behind a hill cannot be picked.
    if (MapIsCreated()) {
        float t = length;
        if (MapIntersectTerrain(nearPoint, dir, &t) && t < length)
            length = t;
    }
    return ManagerPickRay(filterMask, nearPoint, dir, length);
}

CAgentView* ManagerPickRay(uint32_t filterMask, const Coord3f& origin, const Coord3f& dir,
                           float length) {
    float limit = PICK_NO_FOCUS_LIMIT;
    if (CAgentView* focus = ManagerFindAgent(ManagerGetFocusAgent())) {
        const float dx = focus->m_pos.x - origin.x, dy = focus->m_pos.y - origin.y,
                    dz = focus->m_pos.z - origin.z;
        // With the focus 1000 units from the ray's origin, cylinder hits up to 900 are ignored.
        limit = PICK_FOCUS_FRACTION * std::sqrt(dx * dx + dy * dy + dz * dz);
    }
    // The cone test needs a ray that is not vertical.
    const bool coneUsable = dir.x != 0 || dir.y != 0;
    const bool hoverOn = AvIsEnabled() && !(s_flags & AV_MODE_NO_PICK);

    // Hover has two tests: a view that already has it keeps it by the stay slope, a new one gains
    // it by the enter slope. This first pass only clears flags; the list is emptied and filled
    // again from the flags in the loop over all views.
    for (CAgentView* view : s_hoverList) {
        float bias = 0;
        const bool stays = VisibleThisFrame(view) && Matching(view, filterMask, &bias) &&
                           AvIsEnabled() && coneUsable &&
                           view->HitCursorCone(origin, dir, length, AV_HOVER_STAY_SLOPE);
        if (!stays)
            view->SetFlags(AV_FLAG_HOVER, false);
    }
    s_hoverList.SetCount(0);

    CAgentView* cylinder = nullptr;
    CAgentView* model = nullptr;
    float bestCylinder = INFINITY, bestModel = INFINITY;
    for (CAgentView* view : s_agents) {
        float bias = 0;
        if (!view || !VisibleThisFrame(view) || !Matching(view, filterMask, &bias))
            continue;
        if (hoverOn) {
            if (view->m_flags & AV_FLAG_HOVER) {
                s_hoverList.Add(view);
            } else if (coneUsable &&
                       view->HitCursorCone(origin, dir, length, AV_HOVER_ENTER_SLOPE)) {
                s_hoverList.Add(view);
                view->SetFlags(AV_FLAG_HOVER, true);
            }
        }
        float h = length;
        if (view->IntersectRay(origin, dir, &h)) {
            // A bias pushes a view back: a hit at 700 with a bias of 0.5 competes as 800. The cap
            // at the ray's length keeps a biased hit within the pick.
            const float d = std::min(bias * PICK_BIAS_UNITS + h, length);
            if (d > limit && d <= bestCylinder) {
                cylinder = view;
                bestCylinder = d;
            }
        } else if (!cylinder && view->m_opacity && (view->m_flags & AV_FLAG_MODEL_DRAWN)) {
            // Drawn models are tested only when the ray missed this view's cylinder and no
            // cylinder has been accepted so far, since a cylinder wins in the end anyway. The
            // range refers to the last collect, hence the second bound against the array's count.
            for (unsigned i = view->m_drawFirst;
                 i < unsigned(view->m_drawFirst) + view->m_drawCount && i < s_drawHandles.Count();
                 ++i) {
                // The model test's fourth value is how far along the ray
                // the models' bounds are tested (0: without end): the whole
                // ray. A value of 0.01 there would test only the ray's first
                // hundredth of a unit.
                float hit = length;
                if (!GrModelIntersectRay(s_drawHandles[i], origin, dir, length, &hit, 0))
                    continue;
                const float d = std::min(bias * PICK_BIAS_UNITS + hit, length);
                // Model hits have their own small minimum distance and ignore the focus bound used
                // for cylinders.
                if (d > PICK_MODEL_MIN && d <= bestModel) {
                    model = view;
                    bestModel = d;
                }
            }
        }
    }
    // A cylinder hit wins even over a nearer model hit.
    return cylinder ? cylinder : model;
}

void ManagerClearHover() {
    for (CAgentView* view : s_hoverList)
        view->SetFlags(AV_FLAG_HOVER, false);
    s_hoverList.SetCount(0);
}

// Adds to the array without emptying it, in order of agent id, and takes views that are not
// visible too.
void ManagerEnum(uint32_t filterMask, TArray<uint32_t>* outIds) {
    for (CAgentView* view : s_agents) {
        float bias = 0;
        if (view && Matching(view, filterMask, &bias))
            outIds->Add(view->m_agentId);
    }
}

void ManagerEnumRegion(const MapRectF& region, uint32_t filterMask, TArray<uint32_t>* outIds) {
    // The scratch array is shared, so this function must not be entered again from a view's
    // Matches.
    ASSERT_TEXT(!s_reusableAgentArray.Count(), "!s_reusableAgentArray.Count()");
    if (!s_partition) {
        ManagerEnum(filterMask, outIds);
        return;
    }
    // The region is rounded to whole cells and not tested again: a view in a touched cell is
    // reported even if it stands just outside the rectangle.
    s_partition->QueryCells(s_partition->GetCellRange(region));
    // The visited mark is the partition entry's free stamp: the views'
    // visibility stamps keep the last cull's, which the pick reads.
    const int32_t stamp = s_partition->NextQueryStamp();
    for (CPartition::Cell* cell : s_partition->ResultCells()) {
        const IPartition::Tag* tags = cell->tags.Ptr();
        for (unsigned i = 0; i < cell->tags.Count(); ++i) {
            auto* view = static_cast<CAgentView*>(tags[i].object);
            // A view that overlaps several cells has a tag in each; the stamp lets it through
            // once.
            if (view->m_partitionEntry.stamp2 == stamp)
                continue;
            view->m_partitionEntry.stamp2 = stamp;
            s_reusableAgentArray.Add(view);
        }
    }
    for (CAgentView* view : s_reusableAgentArray) {
        float bias = 0;
        if (Matching(view, filterMask, &bias))
            outIds->Add(view->m_agentId);
    }
    s_reusableAgentArray.SetCount(0);
}

// --- Focus, filters, modes ---------------------------------------------------

void ManagerSetFocusPoint(const Coord3f& point) {
    s_focusPoint = point;
}

const Coord3f& ManagerGetFocusPoint() {
    return s_focusPoint;
}

// The id is kept even if the agent has no view yet; ManagerGetFocusAgent gives 0 until there is
// one. The old bit is cleared before the new one is set, so choosing the same agent again keeps
// its bit.
void ManagerSetFocusAgent(uint32_t agentId) {
    const uint32_t old = s_focusAgent;
    SetCharFocusBit(old, false);
    SetCharFocusBit(agentId, true);
    s_focusAgent = agentId;
    s_focusMarker = 0;
    // Any focus other than the player's own agent, 0 included, counts as observing.
    if (agentId && agentId == CharCliPlayerGetAgent(MissionCliGetPlayerId()))
        s_flags &= ~AV_MODE_OBSERVING;
    else
        s_flags |= AV_MODE_OBSERVING;
    for (CAgentView* view = s_otherList.Head(); view; view = s_otherList.Next(view))
        if (view->m_type == AV_TYPE_ITEM)
            AvItemOnFocusChanged(view);
    // Runs after s_focusAgent is set, because a view's Matches may depend on the focus, as it does
    // for items. Both the old and the new view are filtered again.
    for (uint32_t id : {old, agentId})
        if (CAgentView* view = ManagerFindAgent(id))
            ManagerApplyFilters(view);
}

bool ManagerSetFocusMarker(uint32_t markerId) {
    CharMarkerView marker{};
    // An unknown marker is refused before anything is changed, so the previous focus stays.
    if (!CharCliMarkerGet(markerId, &marker)) {
        AvLog(LOG_ERROR,
              "Warning: focus marker %u refused: the character client has no such "
              "marker",
              markerId);
        return false;
    }
    const uint32_t old = s_focusAgent;
    SetCharFocusBit(old, false);
    s_flags |= AV_MODE_OBSERVING;
    // Agent and marker exclude each other: setting one clears the other.
    s_focusAgent = 0;
    s_focusMarker = markerId;
    const MapPoint point{marker.point.x, marker.point.y, 0, 0};
    s_focusPoint = {marker.point.x, marker.point.y, MapIsCreated() ? MapGetAltitude(point, 0) : 0};
    for (CAgentView* view = s_otherList.Head(); view; view = s_otherList.Next(view))
        if (view->m_type == AV_TYPE_ITEM)
            AvItemOnFocusChanged(view);
    if (CAgentView* view = ManagerFindAgent(old))
        ManagerApplyFilters(view);
    return true;
}

uint32_t ManagerGetFocusMarker() {
    return s_focusMarker;
}

uint32_t ManagerGetFocusAgent() {
    // Checked at each call, so a focus agent whose view was destroyed reads as 0 without anyone
    // clearing it.
    return ManagerFindAgent(s_focusAgent) ? s_focusAgent : 0;
}

static uint32_t SetFilter(uint32_t* filter, uint32_t flag, uint32_t mask) {
    // 0 means the mask was already set and no view was asked again; 1 means that the flags of all
    // views were renewed.
    if (mask == *filter)
        return 0;
    for (CAgentView* view : s_agents)
        if (view)
            ApplyFilter(view, flag, mask);
    *filter = mask;
    return 1;
}

uint32_t ManagerSetFilterA(uint32_t mask) {
    return SetFilter(&s_filterA, AV_FLAG_FILTER_A, mask);
}

uint32_t ManagerSetFilterB(uint32_t mask) {
    return SetFilter(&s_filterB, AV_FLAG_FILTER_B, mask);
}

void ManagerApplyFilters(CAgentView* view) {
    ApplyFilter(view, AV_FLAG_FILTER_A, s_filterA);
    ApplyFilter(view, AV_FLAG_FILTER_B, s_filterB);
}

void ManagerSetModeFlags(uint32_t bits) {
    s_flags |= bits;
}

void ManagerClearModeFlags(uint32_t bits) {
    s_flags &= ~bits;
}

uint32_t ManagerTestModeFlags(uint32_t bits) {
    return s_flags & bits;
}

// Only the step from 0 to -1 hides the views, and only the step back to 0 shows them. Two disables
// lead to -2 and need two enables. An enable at 0 gives 1, and the next disable just takes that
// back.
void ManagerDisable() {
    if (s_disableDepth > 0) {
        --s_disableDepth;
        return;
    }
    if (s_disableDepth == 0) {
        AvSelectSuspend(true);
        for (CAgentView* view : s_agents)
            if (view)
                view->SetFlags(AV_FLAG_HIDDEN, true);
    }
    --s_disableDepth;
}

void ManagerEnable() {
    ++s_disableDepth;
    // Compared with 0 exactly: a surplus enable that reaches 1 has nothing to show again.
    if (s_disableDepth == 0) {
        for (CAgentView* view : s_agents)
            if (view)
                view->SetFlags(AV_FLAG_HIDDEN, false);
        AvSelectSuspend(false);
    }
}

int32_t ManagerGetDisableDepth() {
    return s_disableDepth;
}

void ManagerAlertAdd() {
    ++s_refCountAlert;
}

// Must pair with ManagerAlertAdd; the alert is active while the count is not 0.
void ManagerAlertRemove() {
    ASSERT_TEXT(s_refCountAlert > 0, "s_refCountAlert");
    --s_refCountAlert;
}

uint32_t ManagerAlertActive() {
    return s_refCountAlert != 0;
}

void ManagerSetCinematic(bool on) {
    if (on)
        s_flags |= AV_MODE_CINEMATIC;
    else
        s_flags &= ~AV_MODE_CINEMATIC;
}

bool ManagerIsCinematic() {
    return (s_flags & AV_MODE_CINEMATIC) != 0;
}

void ManagerSetSkillTextMode(uint32_t mode) {
    s_skillTextMode = mode;
}

uint32_t ManagerGetSkillTextMode() {
    return s_skillTextMode;
}

// Takes over the caller's reference, which ManagerReleaseDeferred closes.
void ManagerDeferRelease(HModel model) {
    s_deferredRelease.Add(model);
}

void ManagerReleaseDeferred() {
    for (HModel model : s_deferredRelease)
        HandleClose(HandleFrom(model));
    s_deferredRelease.SetCount(0);
}

// --- Tab cycling -------------------------------------------------------------

CAgentView* CycleNearest(uint32_t mask) {
    if (!CycleBegin(mask))
        return nullptr;
    // Starts a fresh history, so that the next CycleNext counts only this view as visited.
    CycleEmpty();
    CAgentView* best = nullptr;
    float bestScore = CYCLE_SCORE_MAX;
    for (CAgentView* view : s_agents) {
        float score = 0;
        // The strict comparison leaves out a score of exactly CYCLE_SCORE_MAX and gives equal
        // scores to the lower agent id.
        if (Score(view, mask, &score) && score < bestScore) {
            best = view;
            bestScore = score;
        }
    }
    if (best)
        MakeCurrent(best);
    return best;
}

CAgentView* CycleNext(uint32_t mask) {
    return CycleStep(mask, true);
}

CAgentView* CyclePrevious(uint32_t mask) {
    return CycleStep(mask, false);
}

CAgentView* CycleSide(uint32_t mask, bool towardsPositive) {
    if (!CycleBegin(mask))
        return nullptr;
    CAgentView* current = s_cycle.current;
    float currentX = 0;
    if (current) {
        const Coord3f p = ViewSpace(current);
        // Dividing by the depth gives the place across the screen. A current view behind the eye
        // counts as being in the middle.
        currentX = p.z < 0 ? 0 : p.x / p.z;
    }
    // The sign mirrors the comparisons, so one loop serves both directions.
    const float s = towardsPositive ? 1.0f : -1.0f;
    CAgentView* side = nullptr;
    CAgentView* wrap = nullptr;
    float bestSide = s, bestWrap = s;
    for (CAgentView* view : s_agents) {
        if (!view || view == current || !Scores(view, mask))
            continue;
        const Coord3f p = ViewSpace(view);
        if (!(p.z > 0))
            continue;
        const float x = p.x / p.z, y = p.y / p.z;
        // Only views within a slope of 1 to each side and up or down of the view axis take part.
        if (x < -1 || x > 1 || y < -1 || y > 1)
            continue;
        // Next to the current view on the wanted side comes first; otherwise the search wraps to
        // the far end of the other side. Towards positive from 0.1, views at 0.3 and 0.6 give 0.3;
        // with only -0.2 and -0.5 the result is -0.5.
        if (s * (x - currentX) > 0) {
            if (s * x < bestSide * s || !side) {
                side = view;
                bestSide = x;
            }
        } else if (s * x < bestWrap * s || !wrap) {
            wrap = view;
            bestWrap = x;
        }
    }
    CAgentView* result = side ? side : wrap;
    if (!result)
        return current;
    MakeCurrent(result);
    return result;
}

void CycleReset() {
    CycleEmpty();
    s_cycle.mask = 0;
}

CAgentView* CycleCurrent() {
    return s_cycle.current;
}

// --- Lifetime ----------------------------------------------------------------

void ManagerShutdown() {
    // ManagerReset alone deletes no views, it only lets go of them; they have to be destroyed
    // first.
    ManagerDestroyAll();
    ManagerReset();
}

void ManagerReset() {
    for (CAgentView* view : s_agents)
        if (view)
            view->m_selectLink.Unlink();
    CycleReset();
    // The handles must be closed before the arrays below give up their storage, or their
    // references would be lost.
    ManagerReleaseDeferred();
    for (HGrModel model : s_drawHandles)
        HandleClose(HandleFrom(model));
    s_drawHandles.SetAlloc(0, 0);
    s_deferredRelease.SetAlloc(0, 0);
    s_hoverList.SetAlloc(0, 0);
    s_reusableAgentArray.SetAlloc(0, 0);
    s_regionScratch.SetAlloc(0, 0);
    // The views leave the list and the partition while the table still names them and the
    // partition still exists.
    for (CAgentView* view : s_agents)
        if (view) {
            view->m_link.Unlink();
            if (s_partition)
                s_partition->Remove(view);
        }
    s_agents.SetAlloc(0, 0);
    s_charList.UnlinkAll();
    s_otherList.UnlinkAll();
    delete s_partition;
    s_partition = nullptr;
    s_partitionOffsetSet = false;
    s_cullCells = 0;
    s_flags = 0;
    s_disableDepth = 0;
    s_cameraEye = {};
    s_focusPoint = {};
    s_focusAgent = 0;
    s_focusMarker = 0;
    s_filterA = 0;
    s_filterB = 0;
    s_refCountAlert = 0;
    s_skillTextMode = 0;
}

}  // namespace IAgentView

bool AvIsEnabled() {
    return IAgentView::s_disableDepth >= 0;
}

bool AvIsObserving() {
    // Either source is enough: the mission client's observer state or a focus that is not the
    // player's own agent.
    return MissionCliIsObserver() || (IAgentView::s_flags & IAgentView::AV_MODE_OBSERVING);
}

void AvSetCameraEye(const Coord3f& eye) {
    // Takes effect in the next ManagerCollect, which culls from this point.
    IAgentView::s_cameraEye = eye;
}

const Coord3f& AvGetCameraEye() {
    return IAgentView::s_cameraEye;
}

float AvDistanceToCamera(const Coord3f& point) {
    const Coord3f& eye = IAgentView::s_cameraEye;
    const float dx = point.x - eye.x, dy = point.y - eye.y, dz = point.z - eye.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}
