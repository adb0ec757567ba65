// Draw order and the render cache: the draw keys, the draw list, the
// operation list and the per-tick render. See Engine/Frame/FrameDraw.h.
//
// Invariants:
// - The draw list holds exactly the frames that the key walk reached, in
//   ascending key order, equal keys in walk order (a stable sort). A frame
//   without children that shows or hides changes no other frame's key: it is
//   entered or taken out in place; other changes build the list again.
// - Every handle in the model batch array holds one render reference of its
//   model (GrModelArrayAddCache), dropped when the operation list is reset;
//   the list is reset before any layer gains or loses a model and whenever
//   the draw list is invalidated, so it never refers to a released model or
//   a destroyed frame.
// - A modal frame's dim is the only model of its draw operation, and every
//   frame drawn before the modal frame is in an earlier operation.
// - A steady tick (nothing invalidated) only executes the operation list:
//   no allocation, no sorting.
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Gr/GrRender.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr uint32_t OP_DRAW = 0;
constexpr uint32_t OP_RENDER_3D = 1;
constexpr uint32_t OP_CLIENT_VIEWPORT = 2;
constexpr uint32_t OP_FRAME_VIEWPORT = 3;
constexpr uint32_t GROUPS = 3;
constexpr uint32_t GROUP_LAYERS[GROUPS] = {FRAME_LAYERS_OUTER, FRAME_LAYERS_CLIENT,
                                           FRAME_LAYERS_TOP};

struct Op {
    uint32_t kind;
    uint32_t index;
    uint32_t count;
};

struct Cache {
    uint32_t count = 0;  // live cache members
    bool listValid = false;
    TArray<Frame*> drawList{256};
    TArray<Op> ops{256};
    TArray<Frame*> opFrames{256};
    TArray<HGrModel> batch{1024};
    TArray<HGrModel> pending[FRAME_CONTENT_LAYERS + 1];
    uint32_t generation = 0;  // counts resets of the operation list
};
Cache s_cache;

const uint32_t HIDING = FRAME_STATE_VISIBILITY;

bool CacheStandsAlone(const Frame* frame) {
    return !frame->relation.m_parent || (frame->styles & (FRAME_STYLE_POPUP | FRAME_STYLE_OVERLAY));
}

void CacheScreen(float r[4]) {
    float extent[2];
    FrameGetScreenExtent(extent);
    r[0] = r[1] = 0;
    r[2] = extent[0];
    r[3] = extent[1];
}

void CacheSnapOut(float r[4]) {
    const float p = FrameGetPixelSize();
    constexpr float SLACK = 0.01f;
    r[0] = std::floor(r[0] / p + SLACK) * p;
    r[1] = std::floor(r[1] / p + SLACK) * p;
    r[2] = std::ceil(r[2] / p - SLACK) * p;
    r[3] = std::ceil(r[3] / p - SLACK) * p;
}

// The rectangle of a layer group: the visible area for groups 0 and 2, the
// frame's own clip for group 1, snapped outward.
void GroupRect(const Frame* frame, uint32_t group, float r[4]) {
    if (group == 1) {
        for (unsigned i = 0; i < 4; ++i)
            r[i] = frame->rect.clip[i];
        CacheSnapOut(r);
    } else if (CacheStandsAlone(frame)) {
        CacheScreen(r);
    } else {
        for (unsigned i = 0; i < 4; ++i)
            r[i] = frame->relation.m_parent->rect.clipPixels[i];
    }
}

bool Hidden(const Frame* frame) {
    for (; frame; frame = frame->relation.m_parent)
        if (frame->state & HIDING)
            return true;
    return false;
}

void Walk(Frame* frame, uint32_t key, uint32_t* largest) {
    if (frame->state & HIDING)
        return;
    if (!((frame->state & FRAME_STATE_HIDE_WITH_INTERFACE) && !FrameIsInterfaceShown())) {
        frame->cache = key;
        s_cache.drawList.Add(frame);
    }
    uint32_t below = key;  // the largest key used below the frame so far
    uint32_t childKey = key + 1;
    bool first = true;
    bool afterModal = false;
    int32_t layer = 0;
    const TList<Frame>& children = frame->relation.m_depthList;
    for (Frame* child = children.Head(); child; child = children.Next(child)) {
        if (child->styles & (FRAME_STYLE_POPUP | FRAME_STYLE_OVERLAY))
            continue;
        // A modal frame shares its key with no sibling: it comes after
        // everything walked before it (its dim covers all of that) and
        // before everything after it.
        const bool modal = (child->styles & FRAME_STYLE_MODAL) != 0;
        if (!first && (child->relation.m_layer != layer || modal || afterModal))
            childKey = below + 1;
        first = false;
        afterModal = modal;
        layer = child->relation.m_layer;
        uint32_t used = childKey;
        Walk(child, childKey, &used);
        below = std::max(below, used);
    }
    *largest = std::max(*largest, below);
}

// A stable sort of the walked frames by key: a merge of runs through a
// scratch array that the cache keeps (std::stable_sort takes a buffer of
// the heap on every rebuild).
void SortByKey(TArray<Frame*>* list) {
    const unsigned count = list->Count();
    const auto byKey = [](const Frame* a, const Frame* b) { return a->cache < b->cache; };
    if (std::is_sorted(list->Ptr(), list->Ptr() + count, byKey))
        return;
    static TArray<Frame*> s_scratch{256};
    s_scratch.SetCount(count);
    Frame** from = list->Ptr();
    Frame** to = s_scratch.Ptr();
    for (unsigned width = 1; width < count; width *= 2) {
        for (unsigned lo = 0; lo < count; lo += 2 * width) {
            const unsigned mid = std::min(lo + width, count), hi = std::min(lo + 2 * width, count);
            unsigned i = lo, j = mid, k = lo;
            while (i < mid && j < hi)
                to[k++] = byKey(from[j], from[i]) ? from[j++] : from[i++];
            while (i < mid)
                to[k++] = from[i++];
            while (j < hi)
                to[k++] = from[j++];
        }
        std::swap(from, to);
    }
    if (from != list->Ptr())
        std::copy(from, from + count, list->Ptr());
    s_scratch.Trim(0);
}

void BuildDrawList() {
    s_cache.drawList.Trim(0);
    Frame* root = FrameRoot();
    if (!root) {
        s_cache.listValid = true;
        return;
    }
    uint32_t largest = 0;
    Walk(root, 0, &largest);
    const TList<Frame>& popups = FrameTreePopups();
    for (Frame* popup = popups.Head(); popup; popup = popups.Next(popup))
        if (!Hidden(popup)) {
            const uint32_t key = largest + 1;
            Walk(popup, key, &largest);
            largest = std::max(largest, key);
        }
    // Overlays by layer, equal layers in creation order.
    static TArray<Frame*> s_overlays{16};
    s_overlays.Trim(0);
    const TList<Frame>& overlays = FrameTreeOverlays();
    for (Frame* overlay = overlays.Head(); overlay; overlay = overlays.Next(overlay))
        s_overlays.Add(overlay);
    std::stable_sort(s_overlays.begin(), s_overlays.end(), [](const Frame* a, const Frame* b) {
        return a->relation.m_layer < b->relation.m_layer;
    });
    for (Frame* overlay : s_overlays)
        if (!Hidden(overlay)) {
            const uint32_t key = largest + 1;
            Walk(overlay, key, &largest);
            largest = std::max(largest, key);
        }
    SortByKey(&s_cache.drawList);
    s_cache.listValid = true;
}

// The index of a frame in the draw list, or -1: the list is sorted by key,
// so only the run of its key is searched.
int32_t ListIndex(const Frame* frame) {
    Frame* const* list = s_cache.drawList.Ptr();
    Frame* const* end = list + s_cache.drawList.Count();
    Frame* const* at = std::lower_bound(
        list, end, frame->cache, [](const Frame* f, uint32_t key) { return f->cache < key; });
    for (; at != end && (*at)->cache == frame->cache; ++at)
        if (*at == frame)
            return int32_t(at - list);
    return -1;
}

// The nearest listed sibling of a frame in its parent's depth order within
// its layer, looked for on both sides at once and only so far; null when
// none is found. *after tells on which side it lies, *index where it is.
const Frame* ListedNeighbour(const Frame* frame, bool* after, int32_t* index) {
    constexpr unsigned STEPS = 32;
    const TList<Frame>& siblings = frame->relation.m_parent->relation.m_depthList;
    const Frame* side[2] = {frame, frame};  // before, after
    for (unsigned step = 0; step < STEPS && (side[0] || side[1]); ++step)
        for (unsigned k = 0; k < 2; ++k) {
            const Frame* f = side[k];
            if (!f)
                continue;
            f = k ? siblings.Next(f) : siblings.Prev(f);
            // Popups and overlays are drawn on their own and break no run.
            while (f && (f->styles & (FRAME_STYLE_POPUP | FRAME_STYLE_OVERLAY)))
                f = k ? siblings.Next(f) : siblings.Prev(f);
            // A modal frame starts a key of its own and ends the run.
            if (f &&
                (f->relation.m_layer != frame->relation.m_layer || (f->styles & FRAME_STYLE_MODAL)))
                f = nullptr;
            side[k] = f;
            if (!f || (f->state & HIDING))
                continue;
            *index = ListIndex(f);
            if (*index >= 0) {
                *after = k != 0;
                return f;
            }
        }
    return nullptr;
}

// Brings the valid draw list up to date after a frame without children
// showed or hid, in place; false when the list has to be built again. A
// frame without children uses no key but its own either way, and siblings
// of one layer share their key: a shown one goes beside a listed neighbour
// of its layer, with that neighbour's key (equal keys stay in walk order,
// and nothing listed with that key lies between the two in the walk).
bool UpdateLeafInPlace(Frame* frame) {
    if (!s_cache.listValid || !frame->relation.m_parent || frame->relation.m_depthList.Head() ||
        (frame->styles & (FRAME_STYLE_POPUP | FRAME_STYLE_OVERLAY | FRAME_STYLE_MODAL)))
        return false;
    const bool listed = !Hidden(frame) && !((frame->state & FRAME_STATE_HIDE_WITH_INTERFACE) &&
                                            !FrameIsInterfaceShown());
    // A valid list holds every listed frame under its key: one not found in
    // it was not listed.
    int32_t at = ListIndex(frame);
    if (!listed) {
        if (at >= 0)
            s_cache.drawList.Delete(uint32_t(at));
        return true;
    }
    if (at >= 0)
        return true;
    bool after = false;
    const Frame* neighbour = ListedNeighbour(frame, &after, &at);
    if (!neighbour)
        return false;
    frame->cache = neighbour->cache;
    s_cache.drawList.Insert(uint32_t(after ? at : at + 1), frame);
    return true;
}

uint32_t AddFrame(Frame* frame) {
    return s_cache.opFrames.Add(frame);
}

void FlushPending() {
    for (TArray<HGrModel>& pending : s_cache.pending) {
        if (!pending.Count())
            continue;
        const uint32_t first = s_cache.batch.Count();
        s_cache.batch.Append(pending.Ptr(), pending.Count());
        GrModelArrayAddCache(pending.Count(), s_cache.batch.Ptr() + first);
        s_cache.ops.Add({OP_DRAW, first, pending.Count()});
        pending.Trim(0);
    }
}

bool SameRect(const float a[4], const float b[4]) {
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == b[3];
}

void BuildOperations() {
    float screen[4];
    CacheScreen(screen);
    bool anyFrame = false;
    uint32_t key = 0;
    bool haveRect = false, visible = false;
    float rect[4] = {};
    for (Frame* frame : s_cache.drawList) {
        if (anyFrame && frame->cache != key)
            FlushPending();
        anyFrame = true;
        key = frame->cache;
        const FrameContent& content = frame->content;
        uint32_t lastLayer = 0;  // one past the last layer with models
        for (uint32_t layer = 0; layer < FRAME_CONTENT_LAYERS; ++layer)
            if (content.layers[layer].Count() || (layer == 0 && FrameContentModalModel(frame)))
                lastLayer = layer + 1;
        const bool viewport = (frame->styles & FRAME_STYLE_VIEWPORT) != 0;
        bool render3d = false;
        uint32_t nextBatch = 0;
        for (uint32_t group = 0; group < GROUPS; ++group) {
            const uint32_t firstLayer = uint32_t(__builtin_ctz(GROUP_LAYERS[group]));
            if (firstLayer >= lastLayer && !(viewport && !render3d && group <= 1))
                break;
            float r[4];
            GroupRect(frame, group, r);
            if (!haveRect || !SameRect(r, rect)) {
                haveRect = true;
                for (unsigned i = 0; i < 4; ++i)
                    rect[i] = r[i];
                visible = std::max(0.0f, r[0]) < std::min(screen[2], r[2]) &&
                          std::max(0.0f, r[1]) < std::min(screen[3], r[3]);
                if (visible) {
                    FlushPending();
                    s_cache.ops.Add(
                        {group == 1 ? OP_CLIENT_VIEWPORT : OP_FRAME_VIEWPORT, AddFrame(frame), 0});
                }
            }
            if (!visible)
                continue;
            if (group == 1 && viewport && !render3d) {
                s_cache.ops.Add({OP_RENDER_3D, AddFrame(frame), 0});
                render3d = true;
            }
            for (uint32_t layer = firstLayer; layer < FRAME_CONTENT_LAYERS; ++layer) {
                if (!(GROUP_LAYERS[group] >> layer & 1))
                    continue;
                const TArray<HGrModel>& models = content.layers[layer];
                HGrModel modal = layer == 0 ? FrameContentModalModel(frame) : nullptr;
                if (modal) {
                    // The dim is a render call of its own: in one call with
                    // other models the core would order it among them by
                    // sort order, over some of the modal frame's own
                    // content and under some of what it should cover.
                    FlushPending();
                    s_cache.pending[0].Add(modal);
                    FlushPending();
                }
                if (!models.Count())
                    continue;
                s_cache.pending[nextBatch++].Append(models.Ptr(), models.Count());
            }
        }
    }
    FlushPending();
}

// The viewport of an operation in unit coordinates; false when it is not a rectangle.
bool UnitViewport(const Op& op, float unit[4]) {
    const Frame* frame = s_cache.opFrames[op.index];
    float r[4];
    GroupRect(frame, op.kind == OP_CLIENT_VIEWPORT ? 1 : 0, r);
    float extent[2];
    FrameGetScreenExtent(extent);
    unit[0] = std::max(0.0f, r[0] / extent[0]);
    unit[1] = std::max(0.0f, r[1] / extent[1]);
    unit[2] = std::min(1.0f, r[2] / extent[0]);
    unit[3] = std::min(1.0f, r[3] / extent[1]);
    if (unit[2] < unit[0] || unit[3] < unit[1]) {
        LogMsg(LOG_PERF,
               op.kind == OP_CLIENT_VIEWPORT
                   ? "FrCache: ignored invalid client viewport rect (%0.6f,%0.6f,%0.6f,%0.6f)"
                   : "FrCache: ignored invalid frame viewport rect (%0.6f,%0.6f,%0.6f,%0.6f)",
               double(unit[0]), double(unit[1]), double(unit[2]), double(unit[3]));
        return false;
    }
    return true;
}

void Execute(float param) {
    HGrDevice device = FrameMainDevice();
    float current[4] = {0, 0, 1, 1};
    const uint32_t generation = s_cache.generation;
    for (uint32_t i = 0; i < s_cache.ops.Count() && s_cache.generation == generation; ++i) {
        const Op op = s_cache.ops[i];
        switch (op.kind) {
            case OP_DRAW:
                GrDeviceRenderModels(device, op.count, s_cache.batch.Ptr() + op.index, 0);
                break;
            case OP_RENDER_3D: {
                Frame* frame = s_cache.opFrames[op.index];
                if (frame->state & FRAME_STATE_NO_RENDER_3D)
                    break;
                FrameMsgRender3d msg{param, {current[0], current[1], current[2], current[3]}};
                FrameSendTop(frame, FRAME_MSG_RENDER_3D, reinterpret_cast<uintptr_t>(&msg), 0);
                break;
            }
            default: {
                float unit[4];
                if (!UnitViewport(op, unit))
                    break;
                for (unsigned k = 0; k < 4; ++k)
                    current[k] = unit[k];
                GrDeviceSetViewport(device, unit[0], unit[1], unit[2], unit[3]);
                break;
            }
        }
    }
    // A handler that changed the tree or the content dropped the list; the
    // rest is drawn at the next tick.
    GrDeviceSetViewport(device, 0, 0, 1, 1);
}

}  // namespace

void FrameCacheCreate(Frame* frame) {
    frame->cache = 0;
    ++s_cache.count;
    FrameCacheInvalidateDrawList();
}

void FrameCacheDestroy(Frame*) {
    FrameCacheInvalidateDrawList();
    ASSERT_TEXT(s_cache.count, "s_cacheCount");
    if (--s_cache.count)
        return;
    s_cache.drawList.Destroy();
    s_cache.ops.Destroy();
    s_cache.opFrames.Destroy();
    s_cache.batch.Destroy();
    for (TArray<HGrModel>& pending : s_cache.pending)
        pending.Destroy();
}

void FrameCacheInvalidateDrawList() {
    s_cache.listValid = false;
    FrameCacheResetOperations();
    FrameMouseRefocus();
}

void FrameCacheVisibilityChanged(Frame* frame) {
    if (!UpdateLeafInPlace(frame)) {
        FrameCacheInvalidateDrawList();
        return;
    }
    FrameCacheResetOperations();
    FrameMouseRefocus();
}

void FrameCacheResetOperations() {
    if (!s_cache.ops.Count() && !s_cache.batch.Count())
        return;
    ++s_cache.generation;
    if (s_cache.batch.Count())
        GrModelArrayRemoveCache(s_cache.batch.Count(), s_cache.batch.Ptr());
    s_cache.batch.Trim(0);
    s_cache.ops.Trim(0);
    s_cache.opFrames.Trim(0);
}

Frame* const* FrameCacheDrawList(uint32_t* count) {
    if (!s_cache.listValid) {
        FrameCacheResetOperations();
        BuildDrawList();
    }
    *count = s_cache.drawList.Count();
    return s_cache.drawList.Ptr();
}

void FrameCacheRender(float elapsed) {
    if (!s_cache.listValid) {
        FrameCacheResetOperations();
        BuildDrawList();
    }
    if (!s_cache.ops.Count())
        BuildOperations();
    Execute(elapsed);
}

void FrameRenderContent(float param) {
    FrameCacheRender(param);
}

uint32_t FrameCacheOperationCount() {
    return s_cache.ops.Count();
}

bool FrameCacheGetDraw(uint32_t op, const HGrModel** models, uint32_t* count) {
    if (op >= s_cache.ops.Count() || s_cache.ops[op].kind != OP_DRAW)
        return false;
    *models = s_cache.batch.Ptr() + s_cache.ops[op].index;
    *count = s_cache.ops[op].count;
    return true;
}

uint32_t FrameGetDrawKey(FrameId frameId) {
    Frame* frame = FrameGet(frameId);
    uint32_t count;
    FrameCacheDrawList(&count);
    return frame->cache;
}

uint32_t FrameGetDrawList(FrameId* ids, uint32_t max) {
    uint32_t count;
    Frame* const* list = FrameCacheDrawList(&count);
    for (uint32_t i = 0; i < count && i < max; ++i)
        ids[i] = list[i]->msg.m_id;
    return count;
}
