// The frame framework's delivery, each against its peer in the same run:
// - a message through a chain of four classes (each passing it on with
//   FrameDefProc) against four virtual calls of the same depth (target:
//   at most 2x);
// - a broadcast to 1,000 registered frames against a loop over a vector of
//   the same callbacks (target: at most 1.5x);
// - a tick (time event and frame event) with 2,000 idle frames, which must
//   allocate nothing (allocs/tick);
// - the layout pass over a tree of 2,000 frames: a full relayout against a
//   plain recursive placement of the same position records held in vectors
//   (target: at most 2x), a pass with nothing dirty (target: at most 20 us)
//   and with one leaf moved (target: at most 5 us); none may allocate;
// - drawing a tree of 2,000 frames, each with a quad in layer 0 and each
//   leaf an image-list image in layer 4, into the recording back end: a
//   steady tick's content step and render against a plain loop issuing the
//   same GrDeviceRenderModels calls from a prepared vector (target: at most
//   1.2x), which must allocate nothing (allocs/tick); one leaf's invalidated
//   layer rebuilt against building that leaf's models directly (target: at
//   most 2x).
// - the anchored layout of 500 children (25 rows of 20, each row below the
//   one before, each child right of its neighbour, sizes negotiated)
//   against a plain loop that negotiates the same sizes and places the same
//   rectangles with FrameSetRect, as a hand-written layout handler would
//   (target: at most 2x); the anchored layout must allocate nothing;
// - FrameFindAt and FrameFindNearest over the 2,000-frame layout tree
//   against plain loops over the same draw list and rectangles (target: at
//   most 1.5x; each frame the point falls in the visible area of gets the
//   hit-test messages, which the loops do not send).
// The framework runs here without an event context: the root is made as
// FrameInitialize makes it, and the tick's two handlers are called directly
// with the screen not yet valid, so the frame event stops after its
// broadcast and the timers (nothing of the layout or drawing exists yet).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "Engine/Event/Event.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrRender.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "bench/AllocCount.h"
#include "tests/TestUtil/Gr/DdiRecorder.h"

namespace {

uint64_t s_sink;

// A class that counts the message and passes it down.
uint32_t Pass(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    s_sink += p1;
    return FrameDefProc(hdr, p1, p2);
}
template <int N>
uint32_t ClassN(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if constexpr (N > 0) {
        if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
            *reinterpret_cast<FrameClassCreate*>(p1)->baseProc = ClassN<N - 1>;
            return 0;
        }
    }
    return Pass(hdr, p1, p2);
}

// The framework's process-wide state for one benchmark.
class CFrames {
public:
    CFrames() {
        Frame* root = new Frame(nullptr, 0, 0, nullptr);
        FrameStateChange(root, FRAME_STATE_CREATED, 0, 0);
        FrameSetRoot(root);
        FrameBroadcastRegister(FrameTreeReceiver, nullptr);
    }
    ~CFrames() {
        FrameBroadcastUnregister(FrameTreeReceiver, nullptr);
        FrameDestroyRecord(FrameRoot());
        FrameMsgReset();
        FrameResetRecordState();
    }
    CFrames(const CFrames&) = delete;
    CFrames& operator=(const CFrames&) = delete;
};

// The peer: four levels of virtual calls, each calling the next one down.
struct Level {
    virtual ~Level() = default;
    virtual uint32_t Handle(uint32_t msg, uintptr_t p1) = 0;
};
struct Chained : Level {
    explicit Chained(Level* next) : m_next(next) {}
    // Not inlined into its caller, as a frame procedure is not.
    [[gnu::noinline]] uint32_t Handle(uint32_t msg, uintptr_t p1) override {
        s_sink += p1;
        return m_next ? m_next->Handle(msg, p1) : 0;
    }
    Level* m_next;
};

void BM_FrameSendChainOfFour(benchmark::State& state) {
    CFrames frames;
    const FrameId id = FrameCreate(0, 0, 0, ClassN<3>, 0, nullptr);
    uint64_t allocs = s_allocs.load();
    for (auto _ : state)
        benchmark::DoNotOptimize(FrameSendMsg(id, FRAME_MSG_EX, 1, 0));
    state.counters["allocs"] = double(s_allocs.load() - allocs);
}
BENCHMARK(BM_FrameSendChainOfFour);

void BM_VirtualChainOfFour(benchmark::State& state) {
    std::vector<std::unique_ptr<Chained>> levels;
    Level* next = nullptr;
    for (int i = 0; i < 4; ++i) {
        levels.push_back(std::make_unique<Chained>(next));
        next = levels.back().get();
    }
    Level* top = next;
    benchmark::DoNotOptimize(top);
    for (auto _ : state)
        benchmark::DoNotOptimize(top->Handle(FRAME_MSG_EX, 1));
}
BENCHMARK(BM_VirtualChainOfFour);

constexpr unsigned BROADCAST_FRAMES = 1000;
constexpr uint32_t BROADCAST_MSG = FRAME_MSG_GAME + 1;

uint32_t Receiver(const FrameMsgHdr*, uintptr_t p1, uintptr_t) {
    s_sink += p1;
    return 0;
}

void BM_FrameBroadcastToThousand(benchmark::State& state) {
    CFrames frames;
    for (unsigned i = 0; i < BROADCAST_FRAMES; ++i)
        FrameRegisterMsg(FrameCreate(0, 0, 0, Receiver, 0, nullptr), BROADCAST_MSG);
    uint64_t allocs = s_allocs.load();
    for (auto _ : state)
        FrameBroadcastMsg(BROADCAST_MSG, 1, 0);
    state.counters["allocs"] = double(s_allocs.load() - allocs);
}
BENCHMARK(BM_FrameBroadcastToThousand);

void BM_CallbackVectorOfThousand(benchmark::State& state) {
    struct Callback {
        FrameProcFn proc;
        FrameId id;
        uintptr_t param;
    };
    std::vector<Callback> callbacks;
    for (unsigned i = 0; i < BROADCAST_FRAMES; ++i)
        callbacks.push_back({Receiver, i + 2, 0});
    benchmark::DoNotOptimize(callbacks.data());
    for (auto _ : state) {
        for (Callback& callback : callbacks) {
            FrameMsgHdr hdr{callback.id, BROADCAST_MSG, &callback.param, 0, 0, 0};
            callback.proc(&hdr, 1, 0);
        }
    }
}
BENCHMARK(BM_CallbackVectorOfThousand);

void BM_FrameTickOfIdleFrames(benchmark::State& state) {
    CFrames frames;
    for (unsigned i = 0; i < 2000; ++i)
        FrameCreate(0, 0, 0, Receiver, 0, nullptr);
    uint32_t stop = 0;
    EventTickCheck check{};
    const uint32_t ms = 16;
    EventInfo time{0, EVENT_TIME, sizeof(ms), &stop, nullptr};
    EventInfo frame{0, EVENT_FRAME, sizeof(ms), &stop, &check};
    // The first tick on a thread makes that thread's string cache (a
    // thread_local of the text module, once per thread): counted from the
    // second on, the row run alone measures what the run after other rows
    // does.
    FrameOnTime(&time, &ms);
    FrameOnFrame(&frame, &ms);
    uint64_t ticks = 0;
    const uint64_t allocs = s_allocs.load();
    for (auto _ : state) {
        FrameOnTime(&time, &ms);
        FrameOnFrame(&frame, &ms);
        ++ticks;
    }
    const double perTick = double(s_allocs.load() - allocs) / double(ticks ? ticks : 1);
    state.counters["allocs/tick"] = perTick;
    if (perTick != 0)
        state.SkipWithError("a tick of idle frames allocated");
}
BENCHMARK(BM_FrameTickOfIdleFrames);

// The layout tree: 20 windows of 9 panels of 10 leaves (2,000 frames under
// the root), anchored in turn left, right, both and centred.
constexpr unsigned WINDOWS = 20, PANELS = 9, LEAVES = 10;
constexpr uint32_t ANCHORS[4] = {FRAME_POS_LEFT | FRAME_POS_BOTTOM, FRAME_POS_RIGHT | FRAME_POS_TOP,
                                 FRAME_POS_LEFT | FRAME_POS_RIGHT | FRAME_POS_BOTTOM,
                                 FRAME_POS_BOTTOM};

FramePosition PositionFor(unsigned level, unsigned index) {
    const float base = float(index % 7) * 3 + float(level);
    return {ANCHORS[(index + level) % 4], base, base + 1, base + 40, base + 20};
}

struct LayoutTree {
    CFrames frames;
    std::vector<FrameId> leaves;
    explicit LayoutTree(FrameProcFn proc = Receiver) {
        unsigned n = 0;
        for (unsigned w = 0; w < WINDOWS; ++w) {
            const FrameId window = FrameCreate(0, 0, 0, proc, 0, nullptr);
            FramePosition pos = PositionFor(0, n++);
            FrameSetPosition(window, &pos);
            for (unsigned p = 0; p < PANELS; ++p) {
                const FrameId panel = FrameCreate(window, 0, 0, proc, 0, nullptr);
                pos = PositionFor(1, n++);
                FrameSetPosition(panel, &pos);
                for (unsigned l = 0; l < LEAVES; ++l) {
                    const FrameId leaf = FrameCreate(panel, 0, 0, proc, 0, nullptr);
                    pos = PositionFor(2, n++);
                    FrameSetPosition(leaf, &pos);
                    leaves.push_back(leaf);
                }
            }
        }
        FrameLayoutPass();
    }
};

void BM_FrameLayoutFull(benchmark::State& state) {
    LayoutTree tree;
    const uint64_t allocs = s_allocs.load();
    for (auto _ : state) {
        FrameLayoutResetAllRects();
        FrameLayoutPass();
    }
    const uint64_t made = s_allocs.load() - allocs;  // before the counter's own node
    state.counters["allocs"] = double(made);
    if (made)
        state.SkipWithError("the layout pass allocated");
}
BENCHMARK(BM_FrameLayoutFull);

// The peer: the same records placed recursively from vectors, with the
// pass's axis rule: frame, client (no margins) and clip rectangles and the
// outside test, without messages, dirty list or change tests.
struct PlainNode {
    FramePosition pos;
    float rect[4];
    float client[4];
    float clip[4];
    bool outside;
    std::vector<unsigned> children;
};

inline float PlainMax(float a, float b) {
    return a < b ? b : a;
}
inline float PlainMin(float a, float b) {
    return b < a ? b : a;
}

void PlainAxis(bool nearBit, bool farBit, float v0, float v1, float extent, float* lo, float* hi) {
    if (nearBit && farBit) {
        *lo = v0;
        *hi = PlainMax(extent - v1, v0);
    } else if (nearBit) {
        *lo = v0;
        *hi = v1;
    } else if (farBit) {
        *lo = extent - v0;
        *hi = extent - v1;
    } else {
        *lo = extent / 2 - v0;
        *hi = extent / 2 + v1;
    }
    if (*lo > *hi)
        *lo = *hi;
}

void PlainPlace(std::vector<PlainNode>& nodes, unsigned index, const float parent[4],
                const float parentClip[4]) {
    PlainNode& node = nodes[index];
    const uint32_t f = node.pos.flags;
    float l, r, b, t;
    PlainAxis(f & FRAME_POS_LEFT, f & FRAME_POS_RIGHT, node.pos.x0, node.pos.x1,
              parent[2] - parent[0], &l, &r);
    PlainAxis(f & FRAME_POS_BOTTOM, f & FRAME_POS_TOP, node.pos.y0, node.pos.y1,
              parent[3] - parent[1], &b, &t);
    node.rect[0] = parent[0] + l;
    node.rect[1] = parent[1] + b;
    node.rect[2] = parent[0] + r;
    node.rect[3] = parent[1] + t;
    for (unsigned i = 0; i < 4; ++i) {
        node.client[i] = node.rect[i];
        node.clip[i] = parentClip[i];
    }
    node.outside = PlainMax(node.rect[0], parentClip[0]) >= PlainMin(node.rect[2], parentClip[2]) ||
                   PlainMax(node.rect[1], parentClip[1]) >= PlainMin(node.rect[3], parentClip[3]);
    for (unsigned child : node.children)
        PlainPlace(nodes, child, node.client, node.clip);
}

void BM_PlainPlacement(benchmark::State& state) {
    std::vector<PlainNode> nodes;
    nodes.push_back({{0, 0, 0, 0, 0}, {0, 0, 1024, 768}, {}, {}, false, {}});
    unsigned n = 0;
    for (unsigned w = 0; w < WINDOWS; ++w) {
        const unsigned window = unsigned(nodes.size());
        nodes.push_back({PositionFor(0, n++), {}, {}, {}, false, {}});
        nodes[0].children.push_back(window);
        for (unsigned p = 0; p < PANELS; ++p) {
            const unsigned panel = unsigned(nodes.size());
            nodes.push_back({PositionFor(1, n++), {}, {}, {}, false, {}});
            nodes[window].children.push_back(panel);
            for (unsigned l = 0; l < LEAVES; ++l) {
                nodes[panel].children.push_back(unsigned(nodes.size()));
                nodes.push_back({PositionFor(2, n++), {}, {}, {}, false, {}});
            }
        }
    }
    const float screen[4] = {0, 0, 1024, 768};
    for (auto _ : state) {
        for (unsigned child : nodes[0].children)
            PlainPlace(nodes, child, screen, screen);
        benchmark::DoNotOptimize(nodes.data());
    }
}
BENCHMARK(BM_PlainPlacement);

void BM_FrameLayoutNothingDirty(benchmark::State& state) {
    LayoutTree tree;
    const uint64_t allocs = s_allocs.load();
    for (auto _ : state)
        FrameLayoutPass();
    state.counters["allocs"] = double(s_allocs.load() - allocs);
}
BENCHMARK(BM_FrameLayoutNothingDirty);

void BM_FrameLayoutOneLeafMoved(benchmark::State& state) {
    LayoutTree tree;
    const FrameId leaf = tree.leaves[tree.leaves.size() / 2];
    float offset[2] = {5, 5};
    const uint64_t allocs = s_allocs.load();
    for (auto _ : state) {
        offset[0] = offset[0] == 5 ? 6 : 5;
        FrameMove(leaf, offset);
        FrameLayoutPass();
    }
    const uint64_t made = s_allocs.load() - allocs;  // before the counter's own node
    state.counters["allocs"] = double(made);
    if (made)
        state.SkipWithError("moving a leaf allocated");
}
BENCHMARK(BM_FrameLayoutOneLeafMoved);

// 500 children of one 800 x 400 parent, each answering 30 x 12.
constexpr unsigned ANCHOR_ROWS = 25, ANCHOR_COLUMNS = 20;
constexpr float ANCHOR_CHILD[2] = {30, 12};

uint32_t AnchoredChild(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_CALC_SIZE) {
        auto* calc = reinterpret_cast<FrameMsgCalcSize*>(p1);
        calc->outSize[0] = ANCHOR_CHILD[0];
        calc->outSize[1] = ANCHOR_CHILD[1];
        return 0;
    }
    return FrameDefProc(hdr, p1, p2);
}

struct AnchorTree {
    CFrames frames;
    FrameId parent = 0;
    std::vector<FrameId> children;
    explicit AnchorTree(bool anchored) {
        parent = FrameCreate(0, 0, 0, Receiver, 0, nullptr);
        const float offset[2] = {10, 10}, size[2] = {800, 400};
        FrameSetRect(parent, offset, size);
        for (uint32_t i = 0; i < ANCHOR_ROWS * ANCHOR_COLUMNS; ++i)
            children.push_back(FrameCreate(parent, 0, i, AnchoredChild, 0, nullptr));
        if (anchored) {
            for (uint32_t i = 0; i < ANCHOR_ROWS * ANCHOR_COLUMNS; ++i) {
                const uint32_t column = i % ANCHOR_COLUMNS;
                if (i == 0)
                    FrameAddAnchor(parent, i, ANCHOR_PARENT | ANCHOR_LEFT | ANCHOR_TOP,
                                   ANCHOR_SIBLING_PREVIOUS);
                else if (column == 0)
                    FrameAddAnchor(parent, i, ANCHOR_BELOW | ANCHOR_LEFT, i - ANCHOR_COLUMNS);
                else
                    FrameAddAnchor(parent, i, ANCHOR_RIGHT_OF | ANCHOR_TOP, i - 1);
            }
        }
        FrameLayoutPass();
    }
};

void BM_FrameAnchoredLayout(benchmark::State& state) {
    AnchorTree tree(true);
    Frame* parent = FrameGet(tree.parent);
    FrameAnchorsApply(parent);  // the pass states are made once
    const uint64_t allocs = s_allocs.load();
    for (auto _ : state)
        FrameAnchorsApply(parent);
    const uint64_t made = s_allocs.load() - allocs;  // before the counter's own node
    state.counters["allocs"] = double(made);
    if (made)
        state.SkipWithError("the anchored layout allocated");
    // The same rectangles as the peer's.
    float r[4], client[4], clip[4];
    FrameLayoutPass();
    FrameGetRects(tree.children.back(), r, client, clip);
    if (r[0] != 10 + 19 * 30 || r[3] != 10 + 400 - 24 * 12)
        state.SkipWithError("the anchored layout placed the last child elsewhere");
}
BENCHMARK(BM_FrameAnchoredLayout)->Unit(benchmark::kMicrosecond);

void BM_PlainLoopPlacement(benchmark::State& state) {
    AnchorTree tree(false);
    for (auto _ : state) {
        float x = 0, y = 400;
        for (uint32_t i = 0; i < ANCHOR_ROWS * ANCHOR_COLUMNS; ++i) {
            if (i % ANCHOR_COLUMNS == 0) {
                x = 0;
                y -= ANCHOR_CHILD[1];
            }
            const float available[2] = {800 - x, y + ANCHOR_CHILD[1]};
            float size[2];
            FrameCalcSize(tree.children[i], available, size);
            const float offset[2] = {x, y};
            FrameSetRect(tree.children[i], offset, size);
            x += size[0];
        }
        benchmark::DoNotOptimize(x);
    }
    float r[4], client[4], clip[4];
    FrameLayoutPass();
    FrameGetRects(tree.children.back(), r, client, clip);
    if (r[0] != 10 + 19 * 30 || r[3] != 10 + 400 - 24 * 12)
        state.SkipWithError("the plain loop placed the last child elsewhere");
}
BENCHMARK(BM_PlainLoopPlacement)->Unit(benchmark::kMicrosecond);

// The drawn tree: the layout tree's frames painting a solid quad in layer 0
// and, for the leaves, one image of a shared image list in layer 4.
struct DrawnTree {
    CDdiRecorder recorder;
    HGrDevice device = nullptr;
    HGrMaterial material = nullptr;
    HFrameImageList images = nullptr;
    uint32_t image = 0;
    std::unique_ptr<LayoutTree> tree;

    static DrawnTree* s_self;
    static uint32_t Paint(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
        if (hdr->msgId != FRAME_MSG_DRAW)
            return FrameDefProc(hdr, p1, p2);
        const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
        s_self->Build(hdr->frameId, draw->invalidLayers, draw->frame);
        return 0;
    }
    void Build(FrameId id, uint32_t layers, const float rect[4]) {
        const float texPos[2] = {0, 0}, texDims[2] = {1, 1};
        if (layers & 0x1)
            FrameContentAddMaterialQuad(id, rect, material, texPos, texDims, 0, nullptr);
        if ((layers & 0x10) && !FrameGetFirstChild(id))
            FrameContentAddImage(id, rect, images, image, 4, nullptr);
    }

    DrawnTree() {
        s_self = this;
        recorder.traceCalls = false;
        device = GrDeviceCreate(DDI_INTERFACE_GLES3, 0, nullptr);
        GrDeviceValidate(device);
        recorder.playCallbacks = false;
        FrameMainSetDevice(device);
        FrameLayoutApplyScreen(1024, 768, 1.0f);
        material = GrMaterialCreateSolid(0xff404040, FRAME_MATERIAL_FLAGS, 0);
        images = FrameImageListCreate(GR_FORMAT_ARGB8888, 0, 0, Coord2u{16, 16});
        image = FrameImageListAllocImage(images);
        const Coord2u dims{16, 16};
        void** bits = ImgMemAlloc(GR_FORMAT_ARGB8888, dims, 1, nullptr);
        HGrTexture source = GrTextureCreate(bits, GR_FORMAT_ARGB8888, dims, 1,
                                            GR_TEXTURE_BLIT_SOURCE | GR_TEXTURE_NO_MIP_LEVELS);
        GrImageFree(bits);
        FrameImageListSetImage(images, image, source, Coord2u{0, 0}, 0, 0);
        HandleClose(HandleFrom(source));
        tree = std::make_unique<LayoutTree>(Paint);
        // Untimed warm-up: the layers, the lists and the device's bytes grow once.
        for (int i = 0; i < 3; ++i)
            Tick();
    }
    ~DrawnTree() {
        tree.reset();
        HandleClose(HandleFrom(images));
        HandleClose(HandleFrom(material));
        FrameMainSetDevice(nullptr);
        HandleClose(HandleFrom(device));
        GrDeviceShutdown();
        s_self = nullptr;
    }
    // A leaf on the screen, with both its models.
    FrameId VisibleLeaf() const {
        for (FrameId leaf : tree->leaves) {
            uint32_t count = 0;
            FrameContentGetModels(leaf, 4, &count);
            if (count)
                return leaf;
        }
        return 0;
    }
    void Tick() {
        recorder.Clear();
        FrameContentStep(0.016f);
        FrameCacheRender(0.016f);
        GrDeviceEndSubFrame(device);
    }
};
DrawnTree* DrawnTree::s_self;

void BM_FrameRenderSteady(benchmark::State& state) {
    DrawnTree drawn;
    uint64_t allocs = 0, ticks = 0;
    for (auto _ : state) {
        state.PauseTiming();
        drawn.recorder.Clear();
        const uint64_t before = s_allocs.load();
        state.ResumeTiming();
        FrameContentStep(0.016f);
        FrameCacheRender(0.016f);
        state.PauseTiming();
        allocs += s_allocs.load() - before;
        ++ticks;
        GrDeviceEndSubFrame(drawn.device);
        state.ResumeTiming();
    }
    const double perTick = double(allocs) / double(ticks ? ticks : 1);
    state.counters["allocs/tick"] = perTick;
    state.counters["operations"] = double(FrameCacheOperationCount());
    uint32_t drawnFrames = 0;
    FrameCacheDrawList(&drawnFrames);
    state.counters["frames drawn"] = double(drawnFrames);
    if (perTick != 0)
        state.SkipWithError("a steady frame allocated");
}
BENCHMARK(BM_FrameRenderSteady)->Unit(benchmark::kMicrosecond);

void BM_RenderPreparedVector(benchmark::State& state) {
    DrawnTree drawn;
    std::vector<std::vector<HGrModel>> calls;
    for (uint32_t op = 0; op < FrameCacheOperationCount(); ++op) {
        const HGrModel* models = nullptr;
        uint32_t count = 0;
        if (FrameCacheGetDraw(op, &models, &count))
            calls.emplace_back(models, models + count);
    }
    for (auto _ : state) {
        state.PauseTiming();
        drawn.recorder.Clear();
        state.ResumeTiming();
        for (const std::vector<HGrModel>& call : calls)
            GrDeviceRenderModels(drawn.device, uint32_t(call.size()), call.data(), 0);
        state.PauseTiming();
        GrDeviceEndSubFrame(drawn.device);
        state.ResumeTiming();
    }
    state.counters["draw calls"] = double(calls.size());
}
BENCHMARK(BM_RenderPreparedVector)->Unit(benchmark::kMicrosecond);

void BM_FrameRebuildOneLayer(benchmark::State& state) {
    DrawnTree drawn;
    const FrameId leaf = drawn.VisibleLeaf();
    if (!leaf) {
        state.SkipWithError("no leaf on the screen");
        return;
    }
    for (auto _ : state) {
        FrameContentClearLayers(leaf, 0x11);
        FrameContentStep(0.016f);
    }
}
BENCHMARK(BM_FrameRebuildOneLayer)->Unit(benchmark::kMicrosecond);

void BM_BuildLeafModelsDirectly(benchmark::State& state) {
    DrawnTree drawn;
    const FrameId leaf = drawn.VisibleLeaf();
    if (!leaf) {
        state.SkipWithError("no leaf on the screen");
        return;
    }
    float frame[4], client[4], clip[4];
    FrameGetRects(leaf, frame, client, clip);
    const float rect[4] = {0, 0, frame[2] - frame[0], frame[3] - frame[1]};
    const float texPos[2] = {0, 0}, texEnd[2] = {1, 1};
    for (auto _ : state) {
        HGrModel quad = FrameModelCreateQuad(rect, texPos, texEnd, drawn.material);
        Coord2f dims, pos;
        HGrMaterial page = FrameImageListGetImage(drawn.images, drawn.image, &dims, &pos);
        const float end[2] = {pos.x + dims.x, pos.y + dims.y};
        const float at[2] = {pos.x, pos.y};
        HGrModel image = FrameModelCreateQuad(rect, at, end, page);
        HandleClose(HandleFrom(page));
        HandleClose(HandleFrom(quad));
        HandleClose(HandleFrom(image));
    }
}
BENCHMARK(BM_BuildLeafModelsDirectly)->Unit(benchmark::kMicrosecond);

}  // namespace

// A mouse move over the 2,000-frame layout tree, between the centres of two
// leaves, so every move hit-tests in draw order and moves the hover focus;
// against the same walk done by hand (BM_PeerHitWalk, target: at most 1.5x),
// allocating nothing.
struct MoveTargets {
    float points[2][2];  // window units
};

MoveTargets PickTargets(const LayoutTree& tree) {
    MoveTargets targets{};
    float extent[2];
    FrameGetScreenExtent(extent);
    const FrameId ids[2] = {tree.leaves[5], tree.leaves[tree.leaves.size() - 7]};
    for (unsigned i = 0; i < 2; ++i) {
        float clip[4];
        FrameGetClipRect(ids[i], clip);
        targets.points[i][0] = (clip[0] + clip[2]) / 2 / extent[0];
        targets.points[i][1] = (clip[1] + clip[3]) / 2 / extent[1];
    }
    return targets;
}

// Receiver, counting the hit-test messages: each frame whose visible area
// holds the point gets them, which the peer's walk does not send.
uint64_t s_hitTestMsgs;
uint32_t HitTestCounter(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    s_hitTestMsgs += hdr->msgId == FRAME_MSG_HIT_TEST || hdr->msgId == FRAME_MSG_HIT_TEST_CLIENT;
    return Receiver(hdr, p1, p2);
}

void BM_FrameMouseMoveHover(benchmark::State& state) {
    LayoutTree tree(HitTestCounter);
    FrameRoot()->mouse.flags = 0;
    const MoveTargets targets = PickTargets(tree);
    uint32_t count;
    FrameCacheDrawList(&count);
    unsigned turn = 0;
    uint64_t moves = 0;
    s_hitTestMsgs = 0;
    const uint64_t allocs = s_allocs.load();
    for (auto _ : state) {
        const float* at = targets.points[turn++ & 1];
        const EventMousePayload move{EVENT_BUTTON_NONE, 0, at[0], at[1], 0, 0};
        FrameInputEvent(EVENT_MOUSE_MOVE, &move, sizeof(move));
        ++moves;
    }
    const uint64_t made = s_allocs.load() - allocs;
    state.counters["allocs"] = double(made);
    state.counters["frames"] = double(count);
    state.counters["hitMsgs/move"] = double(s_hitTestMsgs) / double(moves ? moves : 1);
    if (made)
        state.SkipWithError("the mouse move allocated");
}
BENCHMARK(BM_FrameMouseMoveHover);

// The fair peer: the same walk from the top of the same draw list of frame
// records, the same flag mask, modal stop and visible-area and rectangle
// tests read from the records, and a call through a pointer when the hover
// changes; without ids, message dispatch or the hit-test messages.
bool PeerStandsAlone(const Frame* frame) {
    return !frame->relation.m_parent ||
           (frame->styles & (FRAME_STYLE_POPUP | FRAME_STYLE_OVERLAY)) != 0;
}

void PeerHover(const Frame** focus, const Frame* next) {
    *focus = next;
}

void BM_PeerHitWalk(benchmark::State& state) {
    LayoutTree tree;
    FrameRoot()->mouse.flags = 0;
    const MoveTargets targets = PickTargets(tree);
    float extent[2];
    FrameGetScreenExtent(extent);
    void (*volatile hover)(const Frame**, const Frame*) = PeerHover;
    uint32_t count;
    Frame* const* list = FrameCacheDrawList(&count);
    unsigned turn = 0;
    const Frame* focus = nullptr;
    constexpr uint32_t MASK = FRAME_MOUSE_HOVER;
    for (auto _ : state) {
        const float* at = targets.points[turn++ & 1];
        const float x = at[0] * extent[0], y = at[1] * extent[1];
        const Frame* hit = nullptr;
        for (uint32_t i = count; i-- > 0;) {
            const Frame* frame = list[i];
            if ((frame->mouse.flags & MASK) == MASK) {
                const float* v =
                    PeerStandsAlone(frame) ? nullptr : frame->relation.m_parent->rect.clipPixels;
                const bool visible = !v || (x >= v[0] && x < v[2] && y >= v[1] && y < v[3]);
                const float* r = frame->rect.frame;
                if (visible && x >= r[0] && x < r[2] && y >= r[1] && y < r[3]) {
                    hit = frame;
                    break;
                }
            }
            if (frame->styles & FRAME_STYLE_MODAL)
                break;
        }
        if (hit != focus)
            hover(&focus, hit);
        benchmark::DoNotOptimize(focus);
    }
    state.counters["frames"] = double(count);
}
BENCHMARK(BM_PeerHitWalk);

// The hit search over the same 2,000-frame tree, at the centres of two
// leaves: FrameFindAt and FrameFindNearest (radius 20) against plain loops
// over the same draw list with the same rectangle, clip, mask and modal
// tests (and, for the nearest, the same enclosing-panel rule), without the
// hit-test messages (target: at most 1.5x each).
void FindPoints(const LayoutTree& tree, float points[2][2]) {
    const MoveTargets targets = PickTargets(tree);
    float extent[2];
    FrameGetScreenExtent(extent);
    for (unsigned i = 0; i < 2; ++i) {
        points[i][0] = targets.points[i][0] * extent[0];
        points[i][1] = targets.points[i][1] * extent[1];
    }
}

void BM_FrameFindAt(benchmark::State& state) {
    LayoutTree tree;
    FrameRoot()->mouse.flags = 0;
    float points[2][2];
    FindPoints(tree, points);
    unsigned turn = 0;
    uint32_t element = 0;
    for (auto _ : state) {
        const FrameId found = FrameFindAt(points[turn++ & 1], FRAME_MOUSE_HOVER, &element);
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_FrameFindAt);

void BM_PeerFindAt(benchmark::State& state) {
    LayoutTree tree;
    FrameRoot()->mouse.flags = 0;
    float points[2][2];
    FindPoints(tree, points);
    uint32_t count;
    Frame* const* list = FrameCacheDrawList(&count);
    unsigned turn = 0;
    constexpr uint32_t MASK = FRAME_MOUSE_HOVER;
    for (auto _ : state) {
        const float* at = points[turn++ & 1];
        const float x = at[0], y = at[1];
        const Frame* hit = nullptr;
        for (uint32_t i = count; i-- > 0;) {
            const Frame* frame = list[i];
            if ((frame->mouse.flags & MASK) == MASK) {
                const float* v =
                    PeerStandsAlone(frame) ? nullptr : frame->relation.m_parent->rect.clipPixels;
                const bool visible = !v || (x >= v[0] && x < v[2] && y >= v[1] && y < v[3]);
                const float* r = frame->rect.frame;
                if (visible && x >= r[0] && x < r[2] && y >= r[1] && y < r[3]) {
                    hit = frame;
                    break;
                }
            }
            if (frame->styles & FRAME_STYLE_MODAL)
                break;
        }
        benchmark::DoNotOptimize(hit);
    }
}
BENCHMARK(BM_PeerFindAt);

void BM_FrameFindNearest(benchmark::State& state) {
    LayoutTree tree;
    FrameRoot()->mouse.flags = 0;
    float points[2][2];
    FindPoints(tree, points);
    unsigned turn = 0;
    uint32_t element = 0;
    for (auto _ : state) {
        const FrameId found = FrameFindNearest(points[turn++ & 1], 20, FRAME_MOUSE_HOVER, &element);
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_FrameFindNearest);

void BM_PeerFindNearest(benchmark::State& state) {
    LayoutTree tree;
    FrameRoot()->mouse.flags = 0;
    float points[2][2];
    FindPoints(tree, points);
    float screen[4] = {0, 0, 0, 0};
    FrameGetScreenExtent(screen + 2);
    uint32_t count;
    Frame* const* list = FrameCacheDrawList(&count);
    unsigned turn = 0;
    constexpr uint32_t MASK = FRAME_MOUSE_HOVER;
    constexpr float RADIUS_SQ = 20 * 20;
    for (auto _ : state) {
        const float* at = points[turn++ & 1];
        const Frame* best = nullptr;
        float bestDist = 3.4e38f;
        uint32_t bestIndex = 0;
        for (uint32_t i = count; i-- > 0;) {
            const Frame* frame = list[i];
            const float* r = frame->rect.frame;
            if (best && i < bestIndex) {
                const float* b = best->rect.frame;
                if (r[0] <= b[0] && r[1] <= b[1] && r[2] >= b[2] && r[3] >= b[3])
                    continue;
            }
            if ((frame->mouse.flags & MASK) == MASK) {
                const float* v =
                    PeerStandsAlone(frame) ? screen : frame->relation.m_parent->rect.clipPixels;
                if (std::max(v[0], r[0]) < std::min(v[2], r[2]) &&
                    std::max(v[1], r[1]) < std::min(v[3], r[3])) {
                    const float vx = std::min(std::max(at[0], v[0]), v[2]);
                    const float vy = std::min(std::max(at[1], v[1]), v[3]);
                    const float ex = at[0] - vx, ey = at[1] - vy;
                    if (ex * ex + ey * ey <= RADIUS_SQ) {
                        const float px = std::min(std::max(vx, r[0]), r[2]);
                        const float py = std::min(std::max(vy, r[1]), r[3]);
                        const float dx = at[0] - px, dy = at[1] - py;
                        const float d = dx * dx + dy * dy;
                        if (d <= RADIUS_SQ && d < bestDist) {
                            best = frame;
                            bestDist = d;
                            bestIndex = i;
                        }
                    }
                }
            }
            if (frame->styles & FRAME_STYLE_MODAL)
                break;
        }
        benchmark::DoNotOptimize(best);
    }
}
BENCHMARK(BM_PeerFindNearest);

BENCHMARK_MAIN();
