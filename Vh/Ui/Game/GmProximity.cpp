// Proximity interactions: the tracker. See Vh/Ui/Game/GmProximity.h.
#include "Vh/Ui/Game/GmProximity.h"

#include "Base/Rtl/Assert.h"
#include "Vh/AgentView/AgentView.h"
#include "Vh/AgentView/View/AvApi.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Ui/Game/GmCoreAction.h"
#include "Vh/Ui/Game/GmDialogs.h"

namespace {

constexpr unsigned PX_ENTRY_GROWTH = 21;
constexpr unsigned PX_CANDIDATE_GROWTH = 64;
constexpr uint32_t PX_MARK_START = 0x55555555u;
constexpr uint32_t PX_INTERACTION_MASK = 0x2C;

const GmProximityHost PX_DEFAULT_HOST = {
    [] {
        if (!IAgentView::AvIsInitialized())
            return 0u;
        const uint32_t agent = IAgentView::AvGetFocusAgent();
        return agent && IAgentView::AvValidate(agent) ? agent : 0u;
    },
    [] {
        Coord3f point{};
        if (IAgentView::AvIsInitialized())
            IAgentView::AvGetFocusPoint(&point);
        return point;
    },
    [](uint32_t agent) {
        return agent && IAgentView::AvIsInitialized() && IAgentView::AvValidate(agent);
    },
    [](uint32_t agent) {
        Coord3f point{};
        IAgentView::AvAgentGetPosition(&point, agent);
        return point;
    },
    [](float x0, float y0, float x1, float y1, uint32_t mask, TArray<uint32_t>* out) {
        const float rect[4] = {x0, y0, x1, y1};
        AvEnumAgentsInRect(rect, mask, out);
    },
    GmCoreActionGetPrimary,
    MissionCliIsObserver,
};
const GmProximityHost* s_pxHost = &PX_DEFAULT_HOST;

struct PxTracker {
    TArray<GmProximityEntry> entries{PX_ENTRY_GROWTH};
    TArray<uint32_t> candidates{PX_CANDIDATE_GROWTH};
    // The agents a rescan adds {agent, action}, kept between rescans so a
    // steady rescan allocates only the candidates.
    TArray<GmProximityEntry> added{PX_ENTRY_GROWTH};
    float elapsed = 0.0f;
    uint32_t mark = PX_MARK_START;
};
PxTracker* s_pxTracker = nullptr;

PxTracker& Tracker() {
    // The game view ticks the tracker from start-up on; a test or tool
    // that never ran the start-up gets one on first use.
    if (!s_pxTracker)
        s_pxTracker = new PxTracker;
    return *s_pxTracker;
}

float DistanceSq(const Coord3f& a, const Coord3f& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

int FindEntry(const PxTracker& tracker, uint32_t agent) {
    for (unsigned i = 0; i < tracker.entries.Count(); ++i)
        if (tracker.entries[i].agent == agent)
            return int(i);
    return -1;
}

}  // namespace

bool GmProximityIsInteraction(uint32_t action) {
    return action < WORLD_ACTIONS && (PX_INTERACTION_MASK & (1u << action)) != 0;
}

void GmProximitySetHost(const GmProximityHost* host) {
    s_pxHost = host ? host : &PX_DEFAULT_HOST;
}

void GmProximityTrackerInit() {
    Tracker();
}

void GmProximityTrackerDestroy() {
    if (!s_pxTracker)
        return;
    ASSERT_TEXT(s_pxTracker->entries.Count() == 0, "m_list.Count() == 0");
    delete s_pxTracker;
    s_pxTracker = nullptr;
}

unsigned GmProximityTrackerCount() {
    return s_pxTracker ? s_pxTracker->entries.Count() : 0;
}

const GmProximityEntry* GmProximityTrackerGet(unsigned index) {
    return index < GmProximityTrackerCount() ? &s_pxTracker->entries[index] : nullptr;
}

void GmProximityTrackerRemove(unsigned index) {
    PxTracker& tracker = Tracker();
    ASSERT_TEXT(index < tracker.entries.Count(), "index < m_count");
    const GmProximityEntry entry = tracker.entries[index];
    tracker.entries.Delete(index);
    FrameBroadcastWords(GM_PROXIMITY_UI_REMOVED, {entry.agent, entry.action});
}

void GmProximityTrackerClear() {
    if (!s_pxTracker)
        return;
    while (s_pxTracker->entries.Count())
        GmProximityTrackerRemove(s_pxTracker->entries.Count() - 1);
}

bool GmProximityTrackerAdopt(uint32_t agent, uint32_t action) {
    PxTracker& tracker = Tracker();
    if (!agent || FindEntry(tracker, agent) >= 0)
        return false;
    tracker.entries.Add(GmProximityEntry{agent, action, tracker.mark});
    FrameBroadcastWords(GM_PROXIMITY_UI_ADDED, {agent, action});
    return true;
}

void GmProximityGatherCandidates(TArray<uint32_t>* candidates) {
    if (!s_pxHost->focusAgent())
        return;
    const Coord3f focus = s_pxHost->focusPosition();
    s_pxHost->query(focus.x - GM_PROXIMITY_HALF_WIDTH, focus.y - GM_PROXIMITY_HALF_WIDTH,
                    focus.x + GM_PROXIMITY_HALF_WIDTH, focus.y + GM_PROXIMITY_HALF_WIDTH,
                    GM_PROXIMITY_FILTER, candidates);
    for (unsigned i = candidates->Count(); i-- > 0;) {
        const uint32_t agent = (*candidates)[i];
        // The query answers from the view's own list, but a host may hand
        // back an id whose view went since: such a candidate is dropped too.
        if (!s_pxHost->present(agent) ||
            DistanceSq(s_pxHost->position(agent), focus) > GM_PROXIMITY_KEEP_SQ)
            candidates->DeleteUnordered(i);
    }
}

void GmProximityTrackerRescan() {
    if (s_pxHost->observing())
        return;
    PxTracker& tracker = Tracker();
    GmProximityGatherCandidates(&tracker.candidates);
    const Coord3f focus = s_pxHost->focusPosition();
    tracker.added.SetCount(0);
    for (unsigned i = tracker.candidates.Count(); i-- > 0;) {
        const uint32_t agent = tracker.candidates[i];
        if (const int at = FindEntry(tracker, agent); at >= 0) {
            tracker.entries[unsigned(at)].mark = tracker.mark;
            continue;
        }
        if (DistanceSq(s_pxHost->position(agent), focus) > GM_PROXIMITY_ADD_SQ)
            continue;
        const uint32_t action = s_pxHost->primaryAction(agent);
        if (GmProximityIsInteraction(action))
            tracker.added.Add(GmProximityEntry{agent, action, 0});
    }
    for (unsigned i = tracker.entries.Count(); i-- > 0;)
        if (tracker.entries[i].mark != tracker.mark)
            GmProximityTrackerRemove(i);
    for (const GmProximityEntry& entry : tracker.added) {
        tracker.entries.Add(GmProximityEntry{entry.agent, entry.action, tracker.mark});
        FrameBroadcastWords(GM_PROXIMITY_UI_ADDED, {entry.agent, entry.action});
    }
    tracker.added.SetCount(0);
    tracker.candidates.Destroy();
    tracker.mark = ~tracker.mark;
}

void GmProximityTrackerUpdate(float seconds) {
    PxTracker& tracker = Tracker();
    const Coord3f focus = s_pxHost->focusPosition();
    for (unsigned i = tracker.entries.Count(); i-- > 0;) {
        const uint32_t agent = tracker.entries[i].agent;
        if (!s_pxHost->present(agent) ||
            DistanceSq(s_pxHost->position(agent), focus) > GM_PROXIMITY_KEEP_SQ)
            GmProximityTrackerRemove(i);
    }
    tracker.elapsed += seconds;
    if (tracker.elapsed >= GM_PROXIMITY_RESCAN) {
        tracker.elapsed -= GM_PROXIMITY_RESCAN;
        GmProximityTrackerRescan();
    }
}

// The game view's names: its frame tick while the list exists, and the
// list's end (the tracker emptied, its rescan clock back to 0).
void GmProximityTick(float seconds) {
    GmProximityTrackerUpdate(seconds);
}

void GmProximityClear() {
    GmProximityTrackerClear();
    if (s_pxTracker)
        s_pxTracker->elapsed = 0.0f;
}
