// Performance counters, their frame history, and performance graphs.
#include "Engine/Gr/GrPerf.h"

#include "Base/Os/ErrDump.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrId.h"

namespace {

constexpr uint32_t HISTORY_MS = 1000;

struct Snapshot {
    uint32_t counter[GR_COUNTERS];
    uint32_t time;
};

// Built on first use: other modules may count from their static
// initialisers. The history holds at most one snapshot per millisecond: a
// frame ending in the millisecond of the newest snapshot overwrites it
// (unless that one is the oldest kept), which keeps "the newest snapshot at
// least a second old" exactly what it would be with every frame kept, while
// the history stays near a thousand snapshots whatever the frame rate. The
// last frame's period reads `previous`, the counters at the frame end
// before the newest. The history array keeps its storage when the oldest
// snapshots are dropped, so it stops allocating once it spans its second;
// dropped snapshots stay before `oldest` until they are half the array, so
// that a frame moves no more than a few snapshots on average.
struct PerfState {
    uint32_t counter[GR_COUNTERS] = {};
    TArray<Snapshot> history;
    unsigned oldest = 0;  // the oldest snapshot kept
    Snapshot previous = {};
    bool hasPrevious = false;

    PerfState() {
        Start();
    }
    void Start() {
        std::memset(counter, 0, sizeof(counter));
        history.SetCount(0);
        oldest = 0;
        hasPrevious = false;
        Snapshot first = {};
        first.time = TimeGetMs();
        history.Add(first);
    }
};

PerfState& State() {
    static PerfState s_state;
    return s_state;
}

class CIGrPerfGraph : public CIGrIdObject {
public:
    CIGrPerfGraph() : CIGrIdObject(DDI_ID_PERF_GRAPH) {}
    ~CIGrPerfGraph() override {
        MemFree(m_title);
        for (char16_t* name : m_seriesNames)
            MemFree(name);
        for (char16_t* name : m_toggleNames)
            MemFree(name);
    }

    char16_t* m_title = nullptr;
    TArray<char16_t*> m_seriesNames;
    TArray<uint32_t> m_seriesColors;
    float m_range[2] = {};
    TArray<char16_t*> m_toggleNames;
    uint32_t m_toggles = 0xFFFFFFFF;
    TArray<float> m_values;
};

CIGrPerfGraph* PerfGet(HGrPerfGraph graph) {
    return IGrIdFromHandleAs<CIGrPerfGraph>(HandleFrom(graph), GR_PERF_GRAPH_TAG,
                                            DDI_ID_PERF_GRAPH);
}

CIGrPerfGraph* PerfGetById(uint32_t id) {
    return static_cast<CIGrPerfGraph*>(IGrIdGetObject(DDI_ID_PERF_GRAPH, id));
}

void GraphGetInfo(uint32_t graphId, const char16_t** title, uint32_t* seriesCount,
                  const char16_t* const** seriesNames, const uint32_t** seriesColors,
                  float range[2], uint32_t* toggleCount, const char16_t* const** toggleNames,
                  uint32_t* toggleState) {
    // A graph destroyed while its values were under way answers no series.
    if (!IGrIdIsLive(DDI_ID_PERF_GRAPH, graphId)) {
        *seriesCount = 0;
        *toggleCount = 0;
        return;
    }
    CIGrPerfGraph* graph = PerfGetById(graphId);
    *title = graph->m_title;
    *seriesCount = graph->m_seriesNames.Count();
    *seriesNames = graph->m_seriesNames.Ptr();
    *seriesColors = graph->m_seriesColors.Ptr();
    range[0] = graph->m_range[0];
    range[1] = graph->m_range[1];
    *toggleCount = graph->m_toggleNames.Count();
    *toggleNames = graph->m_toggleNames.Ptr();
    *toggleState = graph->m_toggles;
}

void GraphSetToggles(uint32_t graphId, uint32_t toggleState) {
    PerfGetById(graphId)->m_toggles = toggleState;
}

}  // namespace

uint32_t GrPerfGetCounter(uint32_t counter, uint32_t period) {
    ASSERT_TEXT(counter < GR_COUNTERS, "counter < GR_COUNTERS");
    ASSERT_TEXT(period < GR_PERIODS, "period < GR_PERIODS");
    PerfState& state = State();
    const Snapshot& oldest = state.history[state.oldest];
    const Snapshot& newest = state.history.Top();
    switch (period) {
        case GR_PERIOD_AVERAGE: {
            uint32_t frames = newest.counter[GR_COUNTER_FRAMES] - oldest.counter[GR_COUNTER_FRAMES];
            ASSERT_TEXT(frames, "frames");
            return (newest.counter[counter] - oldest.counter[counter] + frames / 2) / frames;
        }
        case GR_PERIOD_CURRENT:
            return state.counter[counter] - newest.counter[counter];
        case GR_PERIOD_LAST_FRAME:
            return state.hasPrevious ? newest.counter[counter] - state.previous.counter[counter]
                                     : 0;
        case GR_PERIOD_HISTORY:
            return newest.counter[counter] - oldest.counter[counter];
        case GR_PERIOD_TOTAL:
            return newest.counter[counter];
        default:
            FATAL_SWITCH(period);
    }
}

void IGrPerfAddCounter(uint32_t counter, uint32_t value) {
    ASSERT_TEXT((counter == GR_COUNTER_DRAW_CALLS) || (counter == GR_COUNTER_MATERIALS) ||
                    (counter == GR_COUNTER_MATERIAL_PASSES) ||
                    (counter == GR_COUNTER_VERTICES_HARDWARE_TRANSFORM) ||
                    (counter == GR_COUNTER_VERTICES_SOFTWARE_TRANSFORM) ||
                    (counter == GR_COUNTER_VIDMEM_RESOURCES) ||
                    (counter == GR_COUNTER_VIDMEM_TOTAL),
                "(counter == GR_COUNTER_DRAW_CALLS) || (counter == GR_COUNTER_MATERIALS) || "
                "(counter == GR_COUNTER_MATERIAL_PASSES) || "
                "(counter == GR_COUNTER_VERTICES_HARDWARE_TRANSFORM) || "
                "(counter == GR_COUNTER_VERTICES_SOFTWARE_TRANSFORM) || "
                "(counter == GR_COUNTER_VIDMEM_RESOURCES) || (counter == GR_COUNTER_VIDMEM_TOTAL)");
    State().counter[counter] += value;
}

void IGrPerfAdd(uint32_t counter, uint32_t value) {
    ASSERT_TEXT(counter < GR_COUNTERS, "counter < GR_COUNTERS");
    State().counter[counter] += value;
}

void IGrPerfFrameEnd() {
    PerfState& state = State();
    ++state.counter[GR_COUNTER_FRAMES];
    ASSERT_TEXT(
        state.counter[GR_COUNTER_FRAMES] == state.history.Top().counter[GR_COUNTER_FRAMES] + 1,
        "counter[GR_COUNTER_FRAMES] == m_frameList.Tail()->counter[GR_COUNTER_FRAMES] + 1");
    uint32_t now = TimeGetMs();
    state.previous = state.history.Top();
    state.hasPrevious = true;
    unsigned count = state.history.Count();
    Snapshot* snapshot = state.history.Top().time == now && count - 1 > state.oldest
                             ? &state.history.Top()
                             : state.history.AddCount(1);
    std::memcpy(snapshot->counter, state.counter, sizeof(state.counter));
    snapshot->time = now;
    // Keep the newest snapshot that is at least a second old: drop the
    // oldest while its successor is old enough too.
    unsigned first = state.oldest;
    count = state.history.Count();
    while (first + 1 < count && int32_t(now - state.history[first + 1].time) >= int32_t(HISTORY_MS))
        ++first;
    if (first * 2 >= count) {
        state.history.Move(0, first, count - first);
        state.history.Trim(count - first);
        first = 0;
    }
    state.oldest = first;
}

HGrPerfGraph GrPerfGraphCreate(const char16_t* title, uint32_t seriesCount,
                               const char16_t* const* seriesNames, const uint32_t* seriesColors,
                               const float (&range)[2], uint32_t toggleCount,
                               const char16_t* const* toggleNames) {
    ASSERT_TEXT(title, "title");
    ASSERT_TEXT(seriesCount, "seriesCount");
    ASSERT_TEXT(seriesNames, "seriesName");
    ASSERT_TEXT(seriesColors, "seriesColor");
    ASSERT_TEXT(toggleCount <= GR_PERF_GRAPH_TOGGLES, "toggleCount <= 32");
    ASSERT_TEXT(!toggleCount || toggleNames, "toggleNames");
    auto* graph = new CIGrPerfGraph;
    graph->m_title = StrDup(title);
    for (uint32_t i = 0; i < seriesCount; ++i) {
        ASSERT_TEXT(seriesNames[i], "seriesName");
        graph->m_seriesNames.Add(StrDup(seriesNames[i]));
    }
    graph->m_seriesColors.Append(seriesColors, seriesCount);
    graph->m_range[0] = range[0];
    graph->m_range[1] = range[1];
    for (uint32_t i = 0; i < toggleCount; ++i) {
        ASSERT_TEXT(toggleNames[i], "toggleName");
        graph->m_toggleNames.Add(StrDup(toggleNames[i]));
    }
    graph->m_values.SetCount(seriesCount);
    graph->m_values.Zero(0, seriesCount);
    return HandleAs<HGrPerfGraph>(HandleCreate(graph, "HGrPerfGraph", GR_PERF_GRAPH_TAG));
}

void GrPerfGraphSetValues(HGrPerfGraph graph, const float* values) {
    CIGrPerfGraph* ptr = PerfGet(graph);
    ASSERT_TEXT(ptr, "ptr");
    ASSERT_TEXT(values, "values");
    std::memcpy(ptr->m_values.Ptr(), values, ptr->m_values.Count() * sizeof(float));
    uint32_t deviceId = IGrDeviceGetGraphTargetId();
    if (deviceId == DDI_INVALID_ID)
        return;
    auto* cmd = static_cast<DdiCmdPerfGraph*>(
        IGrDeviceQueueAlloc(deviceId, GR_QUEUE_MAIN, sizeof(DdiCmdPerfGraph)));
    cmd->hdr.type = DDI_CMD_PERF_GRAPH;
    cmd->graphId = ptr->m_id;
    DdiAddrSet(cmd->values, ptr->m_values.Ptr());
}

uint32_t GrPerfGraphGetToggles(HGrPerfGraph graph) {
    return PerfGet(graph)->m_toggles;
}

void IGrPerfFillServices(DdiCallbacks& table) {
    table.PerfAddCounter = IGrPerfAddCounter;
    table.PerfGraphGetInfo = GraphGetInfo;
    table.PerfGraphSetToggles = GraphSetToggles;
}

void GrPerfReset() {
    State().Start();
}
