// Content layers: rebuilds of invalidated layers, adding models, opacity
// and fades, the dimmed background of modal frames and the blinking focus
// layer. See Engine/Frame/FrameDraw.h.
//
// Invariants:
// - Models are added only while their layer is being rebuilt
//   (s_layerInvalid); outside a rebuild it is 0.
// - Before a layer gains or loses a model the render cache drops its
//   operation list, so the cache never holds a handle a layer released.
// - Every model of a frame has the alpha of the frame's opacity along the
//   tree (content.alpha) unless the frame handles opacity itself.
// - A model still queued on the device (a frame destroyed or cleared by a
//   handler after the render and before the frame ends) is released at the
//   next content step, never while the device holds it.
// - A rebuild starts with the invalid layers' models as spares: a request
//   with the same key (what the model was made from) takes its spare back
//   when nobody else holds it, reset to a new model's colour, visibility and
//   transform; a glyph request of another text takes a free glyph spare of
//   the same engine and font when the engine can draw the text into it;
//   the rest are released when the rebuild ends. Spares exist only during
//   a rebuild.
// - A content step empties the frames that no longer show before it
//   rebuilds the others; their free glyph models (up to RECYCLE_MAX) stay
//   through the step's rebuilds, for a glyph request that found no spare of
//   its own frame to be drawn into (a line of a long list that scrolls out
//   gives its models to the one that scrolls in), and are released when
//   the step's rebuilds end. Recycled models exist only during a step. A modal frame's dim keeps
//   its quad while nobody else holds it, refilled over the root at each rebuild.
// - A frame is rebuilt at most REBUILDS_PER_TICK times in one tick: a
//   handler that invalidates its own layers on every rebuild is logged and
//   waits for the next tick instead of stalling the interface.
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"

#include <cmath>

struct FrameModalBackground {
    float elapsed = 0;
    HGrModel model = nullptr;
    TLink<FrameModalBackground> link;
};

namespace {

constexpr uint32_t REBUILDS_PER_TICK = 4;
constexpr uint32_t MODAL_TEXOP = 7;
constexpr uint32_t MODAL_LAYER_FLAGS = 0x12;
constexpr uint32_t MODAL_SORT_ORDER = 10;
constexpr uint32_t MODAL_COLOR = 0xff000000;
constexpr uint32_t LAYER_COLORS[FRAME_CONTENT_LAYERS] = {
    0xff000000, 0xff202020, 0xff808080, 0xffffffff, 0xff808080,
    0xff808080, 0xffffffff, 0xffffffff, 0x20000000, 0x20000000};

TList<Frame> s_rebuild{ListMemberOffset(&Frame::content) +
                       ListMemberOffset(&FrameContent::rebuildLink)};
TList<Frame> s_fades{ListMemberOffset(&Frame::content) + ListMemberOffset(&FrameContent::fadeLink)};
TList<Frame> s_destroy{ListMemberOffset(&Frame::content) +
                       ListMemberOffset(&FrameContent::fadeLink)};
TList<FrameModalBackground> s_dims{&FrameModalBackground::link};
uint32_t s_modalCount;
HGrMaterial s_material;
uint32_t s_layerInvalid;
Frame* s_rebuilding;  // the frame whose layers are being rebuilt
Frame* s_focus;
float s_blink;
uint32_t s_blinkPhase;  // 1: the focus layer is shown
uint32_t s_tick;
TArray<HGrModel> s_queued{16};  // released models the device still renders
// The models of the layers being rebuilt, with their keys: a request for the
// same model takes it back; what is left is released after the rebuild.
// Their storage stays from rebuild to rebuild.
TArray<HGrModel> s_spare[FRAME_CONTENT_LAYERS];
TArray<FrameModelKey> s_spareKeys[FRAME_CONTENT_LAYERS];
TArray<char16_t> s_spareTexts[FRAME_CONTENT_LAYERS];
unsigned s_spareNext[FRAME_CONTENT_LAYERS];  // where the next request most likely matches
// The glyph models of the frames emptied in this step, with their keys.
constexpr unsigned RECYCLE_MAX = 16;
TArray<HGrModel> s_recycled{RECYCLE_MAX};
TArray<FrameModelKey> s_recycledKeys{RECYCLE_MAX};

enum : uint32_t {
    KEY_NONE,
    KEY_MATERIAL_QUAD,
    KEY_ART_QUAD,
    KEY_ART_SLICED,
    KEY_OUTLINE,
    KEY_GLYPHS
};

void ContentRelease(HGrModel model) {
    if (IGrModelFromHandle(model)->m_renderRefCount)
        s_queued.Add(model);
    else
        HandleClose(HandleFrom(model));
}

void ReleaseQueued() {
    unsigned kept = 0;
    for (HGrModel model : s_queued) {
        if (IGrModelFromHandle(model)->m_renderRefCount)
            s_queued[kept++] = model;
        else
            HandleClose(HandleFrom(model));
    }
    s_queued.Trim(kept);
}

Frame* Of(FrameId frameId) {
    ASSERT_TEXT(frameId, "frameId");
    return FrameGet(frameId);
}

uint32_t AlphaOf(float opacity) {
    const float e = opacity < 0 ? 0 : opacity > 1 ? 1 : opacity;
    return uint32_t(std::lround(e * 255));
}

uint32_t DimAlpha(float elapsed) {
    float c = (FRAME_MODAL_DIM_SECONDS - elapsed) * 4;
    if (c < 0)
        c = 0;
    return uint32_t(std::lround((0.2f - 0.2f * c * c) * 255));
}

void EmptyLayer(FrameContent& content, uint32_t index) {
    TArray<HGrModel>& layer = content.layers[index];
    content.keys[index].Trim(0);
    content.texts[index].Trim(0);
    if (!layer.Count())
        return;
    FrameCacheResetOperations();
    for (unsigned i = layer.Count(); i-- > 0;)
        if (layer[i])
            ContentRelease(layer[i]);
    layer.Trim(0);
}

void EmptyLayers(FrameContent& content) {
    for (uint32_t layer = 0; layer < FRAME_CONTENT_LAYERS; ++layer)
        EmptyLayer(content, layer);
}

// The layer's models become the rebuild's spares.
void SpareLayer(FrameContent& content, uint32_t index) {
    TArray<HGrModel>& layer = content.layers[index];
    TArray<FrameModelKey>& keys = content.keys[index];
    ASSERT_TEXT(keys.Count() == layer.Count(), "a key for each model");
    TArray<char16_t>& texts = content.texts[index];
    s_spareNext[index] = 0;
    if (!layer.Count())
        return;
    FrameCacheResetOperations();
    for (unsigned i = 0; i < layer.Count(); ++i) {
        s_spare[index].Add(layer[i]);
        s_spareKeys[index].Add(keys[i]);
    }
    if (texts.Count())
        s_spareTexts[index].Append(texts.Ptr(), texts.Count());
    layer.Trim(0);
    keys.Trim(0);
    texts.Trim(0);
}

void ReleaseSpares() {
    for (uint32_t index = 0; index < FRAME_CONTENT_LAYERS; ++index) {
        TArray<HGrModel>& spare = s_spare[index];
        for (unsigned i = spare.Count(); i-- > 0;)
            if (spare[i])
                ContentRelease(spare[i]);
        spare.Trim(0);
        s_spareKeys[index].Trim(0);
        s_spareTexts[index].Trim(0);
    }
}

// text: the glyph key's text (b's is in the spares' text store).
bool SameKey(const FrameModelKey& a, const FrameModelKey& b, const char16_t* text,
             const char16_t* spareTexts) {
    if (a.kind != b.kind || a.source != b.source || a.words[0] != b.words[0] ||
        a.words[1] != b.words[1] || a.engine != b.engine || a.textLength != b.textLength)
        return false;
    for (uint32_t i = 0; i < a.textLength; ++i)
        if (text[i] != spareTexts[b.textStart + i])
            return false;
    for (unsigned i = 0; i < 12; ++i)
        if (a.values[i] != b.values[i])
            return false;
    return true;
}

// The same quad but for its rectangle (values 0 to 3).
bool SameShape(const FrameModelKey& a, const FrameModelKey& b) {
    if (a.kind != b.kind || a.kind == KEY_GLYPHS || a.source != b.source ||
        a.words[0] != b.words[0] || a.words[1] != b.words[1])
        return false;
    for (unsigned i = 4; i < 12; ++i)
        if (a.values[i] != b.values[i])
            return false;
    return true;
}

// Whether a model can be changed in place: nobody else holds it and the
// device does not hold it queued.
bool IsFree(HGrModel model) {
    const CIGrModel* object = IGrModelFromHandle(model);
    return !object->m_renderRefCount && object->RefCount() == 1;
}

// Empties a frame that no longer shows; its free glyph models go to the
// step's recycled models while there is room.
void RecycleLayers(FrameContent& content) {
    for (uint32_t index = 0; index < FRAME_CONTENT_LAYERS; ++index) {
        TArray<HGrModel>& layer = content.layers[index];
        const TArray<FrameModelKey>& keys = content.keys[index];
        for (unsigned i = 0; i < layer.Count() && s_recycled.Count() < RECYCLE_MAX; ++i) {
            if (keys[i].kind != KEY_GLYPHS || !IsFree(layer[i]))
                continue;
            s_recycled.Add(layer[i]);
            s_recycledKeys.Add(keys[i]);
            layer[i] = nullptr;
        }
        EmptyLayer(content, index);
    }
}

void ReleaseRecycled() {
    for (unsigned i = s_recycled.Count(); i-- > 0;)
        ContentRelease(s_recycled[i]);
    s_recycled.Trim(0);
    s_recycledKeys.Trim(0);
}

// A recycled glyph model of the key's engine and font that nobody else
// holds: the one made for the shortest text at least as long as the key's,
// else for the longest; its index, or the count.
unsigned RecycledGlyphs(const FrameModelKey& key) {
    const unsigned count = s_recycled.Count();
    unsigned best = count;
    for (unsigned i = 0; i < count; ++i) {
        const FrameModelKey& k = s_recycledKeys[i];
        if (k.engine != key.engine || k.source != key.source || !IsFree(s_recycled[i]))
            continue;
        if (best == count) {
            best = i;
            continue;
        }
        const uint32_t length = k.textLength, bestLength = s_recycledKeys[best].textLength;
        const bool fits = length >= key.textLength, bestFits = bestLength >= key.textLength;
        if (fits != bestFits ? fits : fits ? length < bestLength : length > bestLength)
            best = i;
    }
    return best;
}

// Takes spare i of the layer, back in the state a new model starts in.
HGrModel Reclaim(uint32_t index, unsigned i, const FrameModelKey& key) {
    HGrModel model = s_spare[index][i];
    s_spare[index][i] = nullptr;
    s_spareNext[index] = i + 1;
    GrModelSetColor(model, 0xffffffff);
    GrModelEnable(model, true);
    if (key.kind != KEY_GLYPHS) {
        GrModelSetDebugId(model, FRAME_MODEL_DEBUG_ID);
        GrModelSetSortGroup(model, FRAME_MODEL_SORT_GROUP);
        GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
        GrModelSetTransform(model, 0);
    }
    return model;
}

// A spare of the layer made from the same key that nobody else holds, back
// in the state a new model starts in; or null. Given vertices, a quad that
// differs only in its rectangle is taken too, with these vertices.
HGrModel TakeSpare(FrameId frameId, uint32_t index, const FrameModelKey& key,
                   const char16_t* text = nullptr, uint32_t vertexCount = 0,
                   const FrameQuadVertex* vertices = nullptr) {
    if (key.kind == KEY_NONE || Of(frameId) != s_rebuilding)
        return nullptr;
    TArray<HGrModel>& spare = s_spare[index];
    const TArray<FrameModelKey>& keys = s_spareKeys[index];
    const unsigned count = spare.Count();
    if (!count)
        return nullptr;
    for (unsigned n = 0; n < 2 * count; ++n) {
        const bool refill = n >= count;
        if (refill && !vertices)
            break;
        const unsigned i = (s_spareNext[index] + n) % count;
        HGrModel model = spare[i];
        if (!model || (refill ? !SameShape(key, keys[i])
                              : !SameKey(key, keys[i], text, s_spareTexts[index].Ptr())))
            continue;
        if (!IsFree(model))
            continue;
        const CIGrModel* object = IGrModelFromHandle(model);
        if (refill) {
            const GrSubmodel& sub = object->m_submodel[0];
            if (object->m_submodel.Count() != 1 || !sub.geoset ||
                sub.geoset->m_data->m_vertexCount != vertexCount)
                continue;
            GrModelSetVertices(model, 0, vertexCount, vertices);
        }
        return Reclaim(index, i, key);
    }
    return nullptr;
}

// A spare glyph model of the layer from the same engine and font that
// nobody else holds, whatever its text: its index, or the spare count.
unsigned GlyphSpare(FrameId frameId, uint32_t index, const FrameModelKey& key) {
    const TArray<HGrModel>& spare = s_spare[index];
    const TArray<FrameModelKey>& keys = s_spareKeys[index];
    const unsigned count = spare.Count();
    if (key.kind != KEY_GLYPHS || Of(frameId) != s_rebuilding)
        return count;
    for (unsigned n = 0; n < count; ++n) {
        const unsigned i = (s_spareNext[index] + n) % count;
        if (spare[i] && keys[i].kind == KEY_GLYPHS && keys[i].engine == key.engine &&
            keys[i].source == key.source && IsFree(spare[i]))
            return i;
    }
    return count;
}

void Invalidate(Frame* frame, uint32_t layers) {
    frame->content.invalid |= layers;
    s_rebuild.LinkTail(frame);
}

void InvalidateTree(Frame* frame) {
    Invalidate(frame, FRAME_LAYERS_ALL);
    const TList<Frame>& children = frame->relation.m_children;
    for (Frame* child = children.Head(); child; child = children.Next(child))
        InvalidateTree(child);
}

bool ShowsFocusLayer(const Frame* frame) {
    return frame == s_focus && s_blinkPhase == 1;
}

void EnableLayer(Frame* frame, uint32_t layer, bool enable) {
    for (HGrModel model : frame->content.layers[layer])
        GrModelEnable(model, enable);
}

void TakeTransforms(Frame* frame, uint32_t layers) {
    FrameContent& content = frame->content;
    const FrameId id = frame->msg.m_id;
    for (uint32_t group = 0; group < 2; ++group) {
        const uint32_t mask = layers & (group ? FRAME_LAYERS_CLIENT : ~FRAME_LAYERS_CLIENT);
        bool any = false;
        for (uint32_t layer = 0; layer < FRAME_CONTENT_LAYERS; ++layer)
            any |= (mask >> layer & 1) && content.layers[layer].Count();
        if (!any)
            continue;
        group ? FrameSetClientTransforms(id) : FrameSetFrameTransforms(id);
        for (uint32_t layer = 0; layer < FRAME_CONTENT_LAYERS; ++layer)
            if (mask >> layer & 1 && content.layers[layer].Count())
                GrModelArraySetFrustum(content.layers[layer].Count(), content.layers[layer].Ptr());
    }
}

void RebuildModal(Frame* frame) {
    FrameModalBackground* modal = frame->content.modal;
    ASSERT_TEXT(s_material, "s_material");
    Frame* root = FrameRoot();
    const float* f = root->rect.frame;
    const float* c = root->rect.client;
    const float rect[4] = {f[0] - c[0], f[1] - c[1], f[2] - c[0], f[3] - c[1]};
    const float texPos[2] = {0, 0}, texEnd[2] = {1, 1};
    FrameCacheResetOperations();
    if (modal->model && IsFree(modal->model)) {
        // The dim quad of the last rebuild, over the root as it is now.
        const float window[4] = {texPos[0], texPos[1], texEnd[0], texEnd[1]};
        FrameQuadVertex vertices[4];
        uint16_t indices[6];
        FrameQuadArrays(rect, window, vertices, indices);
        GrModelSetVertices(modal->model, 0, 4, vertices);
    } else {
        if (modal->model)
            ContentRelease(modal->model);
        modal->model = FrameModelCreateQuad(rect, texPos, texEnd, s_material);
        ASSERT_TEXT(modal->model, "m_model");
    }
    FrameSetClientTransforms(root->msg.m_id);
    GrModelSetFrustum(modal->model);
    GrModelSetAlpha(modal->model,
                    modal->link.IsLinked() ? DimAlpha(modal->elapsed) : FRAME_MODAL_DIM_ALPHA);
}

void Rebuild(Frame* frame) {
    FrameContent& content = frame->content;
    const FrameId id = frame->msg.m_id;
    if (content.rebuildTick != s_tick) {
        content.rebuildTick = s_tick;
        content.rebuilds = 0;
    }
    const float* f = frame->rect.frame;
    const float* c = frame->rect.client;
    ASSERT_TEXT(c[0] <= c[2] && c[1] <= c[3], "MathRectIsValid(client)");
    ASSERT_TEXT(f[0] <= f[2] && f[1] <= f[3], "MathRectIsValid(frame)");
    FrameMsgDraw draw{content.invalid,
                      c[2] - c[0],
                      c[3] - c[1],
                      {0, 0, c[2] - c[0], c[3] - c[1]},
                      {f[0] - c[0], f[1] - c[1], f[2] - c[0], f[3] - c[1]}};
    if (!FrameIsVisible(id) || f[2] <= f[0] || f[3] <= f[1]) {
        // Kept invalid: the frame is rebuilt when it shows again.
        RecycleLayers(content);
        return;
    }
    const uint32_t layers = content.invalid;
    for (uint32_t layer = 0; layer < FRAME_CONTENT_LAYERS; ++layer)
        if (layers >> layer & 1)
            SpareLayer(content, layer);
    ++content.rebuilds;
    s_layerInvalid = layers;
    s_rebuilding = frame;
    content.invalid = 0;
    if (layers & 1) {
        if (content.modal)
            RebuildModal(frame);
        FrameMsgDrawElement element{FRAME_ELEMENT_BACKGROUND, 0, {}, 0, nullptr};
        for (unsigned i = 0; i < 4; ++i)
            element.rect[i] = draw.frame[i];
        FrameSendTop(frame, FRAME_MSG_DRAW_ELEMENT, reinterpret_cast<uintptr_t>(&element), 0);
    }
    if (CMsg::Validate(id))
        FrameSendTop(frame, FRAME_MSG_DRAW, reinterpret_cast<uintptr_t>(&draw), 0);
    if (CMsg::Validate(id)) {
        TakeTransforms(frame, layers);
        if (content.invalid)
            LogMsg(LOG_PERF, "Frame: Cyclical model invalidation detected (layers:%u)",
                   content.invalid);
    }
    s_layerInvalid = 0;
    s_rebuilding = nullptr;
    ReleaseSpares();
}

void Propagate(Frame* frame, float effective);

bool PropagateChild(void* user, FrameId child) {
    Frame* frame = FrameGet(child);
    if (!(frame->styles & (FRAME_STYLE_POPUP | FRAME_STYLE_OVERLAY)))
        Propagate(frame, *static_cast<float*>(user) * frame->content.opacity);
    return true;
}

// Opacity from the frame down its tree (not into popups and overlays).
void Propagate(Frame* frame, float effective) {
    float e = effective < 0 ? 0 : effective > 1 ? 1 : effective;
    FrameContent& content = frame->content;
    const FrameId id = frame->msg.m_id;
    content.alpha = AlphaOf(e);
    const bool transparent = content.alpha == 0;
    if (transparent != ((frame->state & FRAME_STATE_TRANSPARENT) != 0))
        FrameStateChange(frame, 0, 0, FRAME_STATE_TRANSPARENT);
    if (frame->state & FRAME_STATE_CUSTOM_OPACITY) {
        FrameSendTop(frame, FRAME_MSG_OPACITY, reinterpret_cast<uintptr_t>(&e), 0);
        if (!CMsg::Validate(id))
            return;
    } else {
        for (TArray<HGrModel>& layer : content.layers)
            for (HGrModel model : layer)
                GrModelSetAlpha(model, content.alpha);
    }
    FrameWalkChildren(id, FRAME_RELATION_FIRST_CHILD, PropagateChild, &e);
}

// The product of the opacities up to and including the nearest popup or overlay.
float EffectiveOpacity(const Frame* frame) {
    float e = 1;
    for (; frame; frame = frame->relation.m_parent) {
        e *= frame->content.opacity;
        if (frame->styles & (FRAME_STYLE_POPUP | FRAME_STYLE_OVERLAY))
            break;
    }
    return e;
}

void ApplyOpacity(Frame* frame) {
    Propagate(frame, EffectiveOpacity(frame));
}

void AddOwned(Frame* frame, HGrModel model, uint32_t layer, HGrModel* outModel,
              const FrameModelKey& key = {}) {
    ASSERT_TEXT(layer < FRAME_CONTENT_LAYERS, "layer < FRAME_CONTENT_LAYERS");
    ASSERT_TEXT(s_layerInvalid & 1 << layer, "s_layerInvalid & 1 << layer");
    ASSERT_TEXT(frame == s_rebuilding, "the frame is being rebuilt");
    FrameContent& content = frame->content;
    FrameCacheResetOperations();
    if (outModel)
        *outModel = HandleAs<HGrModel>(HandleDuplicate(HandleFrom(model)));
    content.layers[layer].Add(model);
    content.keys[layer].Add(key);
    if (key.kind == KEY_GLYPHS)
        content.keys[layer][content.keys[layer].Count() - 1].textStart =
            content.texts[layer].Count();
    if (content.alpha != 255 && !(frame->state & FRAME_STATE_CUSTOM_OPACITY))
        GrModelSetAlpha(model, content.alpha);
    if (layer == FRAME_LAYER_FOCUS)
        EnableLayer(frame, layer, ShowsFocusLayer(frame));
}

void CheckAdd(FrameId frameId, uint32_t layer) {
    ASSERT_TEXT(frameId, "frameId");
    ASSERT_TEXT(layer < FRAME_CONTENT_LAYERS, "layer < FRAME_CONTENT_LAYERS");
    ASSERT_TEXT(s_layerInvalid & 1 << layer, "s_layerInvalid & 1 << layer");
}

void Snapped(const float rect[4], float out[4]) {
    for (unsigned i = 0; i < 4; ++i)
        out[i] = rect[i];
    FrameSnapRect(out);
}

void ReleaseModal(FrameContent& content) {
    FrameModalBackground* modal = content.modal;
    if (!modal)
        return;
    content.modal = nullptr;
    if (modal->model) {
        FrameCacheResetOperations();
        ContentRelease(modal->model);
    }
    delete modal;
    ASSERT_TEXT(s_modalCount, "s_modalCount");
    if (!--s_modalCount) {
        HandleClose(HandleFrom(s_material));
        s_material = nullptr;
    }
}

}  // namespace

FrameContent::FrameContent() {
    for (TArray<HGrModel>& layer : layers)
        layer.SetChunkSize(16);
    for (TArray<FrameModelKey>& layer : keys)
        layer.SetChunkSize(16);
}

HGrModel FrameContentAddGlyphs(FrameId frameId, uint32_t layer, const FrameFontEngine* engine,
                               HGrFont font, const char16_t* text, uint32_t length, float height,
                               const Coord3f& origin, uint32_t color, uint32_t effect,
                               bool reusable) {
    FrameModelKey key{reusable ? KEY_GLYPHS : KEY_NONE,
                      font,
                      {height, origin.x, origin.y, origin.z},
                      {color, effect},
                      engine,
                      0,
                      length};
    HGrModel model = TakeSpare(frameId, layer, key, text);
    bool built = model != nullptr;
    const TArray<HGrModel>& spare = s_spare[layer];
    const unsigned earlier = built || !engine->rebuild ? 0 : GlyphSpare(frameId, layer, key);
    if (!built && engine->rebuild && earlier < spare.Count()) {
        // Another text in the same font: the engine draws it into the spare
        // when it can, or makes a new model and leaves the spare.
        model = engine->rebuild(engine->user, spare[earlier], font, text, length, height, origin,
                                color, effect);
        if (model && model == spare[earlier])
            Reclaim(layer, earlier, key);
        built = true;
    }
    if (!built && engine->rebuild && key.kind == KEY_GLYPHS && Of(frameId) == s_rebuilding) {
        // A model of a frame that stopped showing in this step.
        const unsigned r = RecycledGlyphs(key);
        if (r < s_recycled.Count()) {
            HGrModel recycled = s_recycled[r];
            model = engine->rebuild(engine->user, recycled, font, text, length, height, origin,
                                    color, effect);
            if (model && model == recycled) {
                s_recycled.DeleteUnordered(r);
                s_recycledKeys.DeleteUnordered(r);
                GrModelSetColor(model, 0xffffffff);
                GrModelSetAlpha(model, 255);
                GrModelEnable(model, true);
            }
            built = true;
        }
    }
    if (!built)
        model = engine->build(engine->user, font, text, length, height, origin, color, effect);
    if (!model)
        return nullptr;
    CheckAdd(frameId, layer);
    AddOwned(Of(frameId), model, layer, nullptr, key);
    if (key.kind == KEY_GLYPHS)
        Of(frameId)->content.texts[layer].Append(text, length);
    return model;
}

FrameContent::~FrameContent() {
    EmptyLayers(*this);
    ReleaseModal(*this);
}

void FrameContentCreate(Frame* frame) {
    s_rebuild.LinkTail(frame);
    if (!(frame->styles & FRAME_STYLE_MODAL))
        return;
    if (!s_modalCount++) {
        HGrTexture texture = GrTextureCreateSolidEx(MODAL_COLOR, 0);
        const uint32_t op = MODAL_TEXOP, flags = MODAL_LAYER_FLAGS;
        s_material = GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr,
                                      FRAME_MATERIAL_FLAGS, MODAL_SORT_ORDER);
        HandleClose(HandleFrom(texture));
    }
    frame->content.modal = new FrameModalBackground;
    s_dims.LinkTail(frame->content.modal);
}

void FrameContentDestroy(Frame* frame) {
    if (s_focus == frame)
        s_focus = nullptr;
    if (s_rebuilding == frame)
        s_rebuilding = nullptr;
    FrameContent& content = frame->content;
    EmptyLayers(content);
    ReleaseModal(content);
    content.fadeLink.Unlink();
    content.rebuildLink.Unlink();
}

void FrameContentPlaced(Frame* frame, uint32_t element, uint32_t layers) {
    switch (element) {
        case FRAME_PLACED_CLIENT_EXTENT:
        case FRAME_PLACED_FRAME_EXTENT:
            Invalidate(frame, FRAME_LAYERS_ALL);
            break;
        case FRAME_PLACED_CLIENT_MOVED:
        case FRAME_PLACED_FRAME_MOVED:
            TakeTransforms(frame, FRAME_LAYERS_ALL);
            break;
        case FRAME_PLACED_EXPLICIT:
            Invalidate(frame, layers);
            break;
        default:
            ASSERT_TEXT(false, "No valid case for switch variable 'element'");
    }
}

void FrameContentVisibilityChanged(Frame* frame) {
    InvalidateTree(frame);
    FrameCacheVisibilityChanged(frame);
}

void FrameContentFocusChanged(Frame* frame, bool gained) {
    if (gained) {
        if (s_focus && s_focus != frame)
            EnableLayer(s_focus, FRAME_LAYER_FOCUS, false);
        s_focus = frame;
        s_blinkPhase = 1;
    } else if (s_focus == frame) {
        s_focus = nullptr;
        s_blinkPhase = 0;
    }
    s_blink = 0;
    EnableLayer(frame, FRAME_LAYER_FOCUS, gained);
}

void FrameContentStep(float elapsed) {
    ++s_tick;
    ReleaseQueued();
    // Rebuilds; a frame invalidated again by its own handler comes round
    // again in this loop, up to the limit.
    TList<Frame> later{ListMemberOffset(&Frame::content) +
                       ListMemberOffset(&FrameContent::rebuildLink)};
    // The frames that no longer show first: they give up their models.
    for (Frame* frame = s_rebuild.Head(); frame;) {
        Frame* next = s_rebuild.Next(frame);
        const float* f = frame->rect.frame;
        if (!FrameIsVisible(frame->msg.m_id) || f[2] <= f[0] || f[3] <= f[1]) {
            s_rebuild.Unlink(frame);
            Rebuild(frame);
        }
        frame = next;
    }
    while (Frame* frame = s_rebuild.Head()) {
        s_rebuild.Unlink(frame);
        FrameContent& content = frame->content;
        if (content.rebuildTick == s_tick && content.rebuilds >= REBUILDS_PER_TICK) {
            later.LinkTail(frame);
            continue;
        }
        Rebuild(frame);
    }
    while (Frame* frame = later.Head())
        s_rebuild.LinkTail(frame);
    ReleaseRecycled();

    while (Frame* frame = s_destroy.Head()) {
        s_destroy.Unlink(frame);
        FrameDestroyRecord(frame);
    }

    s_blink += elapsed;
    if (s_blink > FRAME_BLINK_SECONDS) {
        if (s_focus)
            EnableLayer(s_focus, FRAME_LAYER_FOCUS, s_blinkPhase == 0);
        s_blink = 0;
        s_blinkPhase ^= 1;
    }

    // Handlers may create, destroy and fade frames: walk a copy of the ids.
    static TArray<FrameId> s_fading{16};
    s_fading.Trim(0);
    for (Frame* frame = s_fades.Head(); frame; frame = s_fades.Next(frame))
        s_fading.Add(frame->msg.m_id);
    for (FrameId id : s_fading) {
        if (!CMsg::Validate(id))
            continue;
        Frame* frame = FrameGet(id);
        FrameContent& content = frame->content;
        if (!content.fadeLink.IsLinked() || content.doomed)
            continue;
        content.fadeElapsed += elapsed;
        const float d = content.fadeDuration;
        const float t = d > 0 ? std::fmin(content.fadeElapsed / d, 1.0f) : 1.0f;
        const float opacity =
            d > 0 ? content.fadeSource + (content.fadeTarget - content.fadeSource) * t
                  : content.fadeTarget;
        content.opacity = opacity < 0 ? 0 : opacity > 1 ? 1 : opacity;
        ApplyOpacity(frame);
        if (!CMsg::Validate(id) || content.fadeElapsed < d)
            continue;
        // Taking the focus calls out to the frames that lose and gain it,
        // which may destroy this one.
        if (content.fadeFlags & FRAME_FADE_FOCUS) {
            FrameSetKeyFocus(id);
            if (!CMsg::Validate(id) || content.doomed || !content.fadeLink.IsLinked())
                continue;
        }
        if (content.fadeFlags & FRAME_FADE_DESTROY) {
            content.doomed = true;
            s_destroy.LinkTail(frame);
        } else {
            content.fadeLink.Unlink();
        }
    }

    for (FrameModalBackground* dim = s_dims.Head(); dim;) {
        FrameModalBackground* next = s_dims.Next(dim);
        dim->elapsed += elapsed;
        if (dim->model)
            GrModelSetAlpha(dim->model, DimAlpha(dim->elapsed));
        if (dim->elapsed >= FRAME_MODAL_DIM_SECONDS)
            dim->link.Unlink();
        dim = next;
    }
}

void FrameContentReset() {
    ASSERT_TEXT(!s_modalCount, "!s_modalCount");
    ReleaseQueued();
    ASSERT_TEXT(!s_queued.Count(), "the device holds no frame model at shutdown");
    s_queued.Destroy();
    s_layerInvalid = 0;
    s_rebuilding = nullptr;
    s_focus = nullptr;
    s_blink = 0;
    s_blinkPhase = 0;
    s_tick = 0;
}

bool FrameContentIsEmpty(const Frame* frame) {
    if (frame->content.modal && frame->content.modal->model)
        return false;
    for (const TArray<HGrModel>& layer : frame->content.layers)
        if (layer.Count())
            return false;
    return true;
}

HGrModel FrameContentModalModel(const Frame* frame) {
    return frame->content.modal ? frame->content.modal->model : nullptr;
}

void FrameContentAddModels(FrameId frameId, uint32_t modelCount, const HGrModel* models,
                           uint32_t layer) {
    CheckAdd(frameId, layer);
    ASSERT_TEXT(modelCount, "modelCount");
    ASSERT_TEXT(models, "models");
    Frame* frame = Of(frameId);
    for (uint32_t i = 0; i < modelCount; ++i)
        AddOwned(frame, HandleAs<HGrModel>(HandleDuplicate(HandleFrom(models[i]))), layer, nullptr);
}

void FrameContentAddMaterialQuad(FrameId frameId, const float rect[4], HGrMaterial material,
                                 const float texPos[2], const float texDims[2], uint32_t layer,
                                 HGrModel* outModel) {
    CheckAdd(frameId, layer);
    float r[4];
    Snapped(rect, r);
    const float texEnd[2] = {texPos[0] + texDims[0], texPos[1] + texDims[1]};
    const FrameModelKey key{KEY_MATERIAL_QUAD,
                            material,
                            {r[0], r[1], r[2], r[3], texPos[0], texPos[1], texEnd[0], texEnd[1]}};
    const float window[4] = {texPos[0], texPos[1], texEnd[0], texEnd[1]};
    FrameQuadVertex vertices[4];
    uint16_t indices[6];
    FrameQuadArrays(r, window, vertices, indices);
    HGrModel model = TakeSpare(frameId, layer, key, nullptr, 4, vertices);
    if (!model) {
        model = FrameModelCreateQuad(r, texPos, texEnd, material);
        GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
        GrModelSetTransform(model, 0);
    }
    AddOwned(Of(frameId), model, layer, outModel, key);
}

void FrameContentAddArt(FrameId frameId, const float rect[4], const char16_t* artFilename,
                        const float artDims[2], const float texPos[2], const float texSize[2],
                        uint32_t texOp, uint32_t flags, uint32_t layer, HGrModel* outModel) {
    CheckAdd(frameId, layer);
    float r[4];
    Snapped(rect, r);
    // The cached texture stands for the file: a spare holds it through its
    // material, so it cannot stand for another file meanwhile.
    const FrameModelKey key{KEY_ART_QUAD,
                            FrameArtTextureCached(artFilename),
                            {r[0], r[1], r[2], r[3], artDims[0], artDims[1], texPos[0], texPos[1],
                             texSize[0], texSize[1]},
                            {texOp, flags}};
    HGrModel model = nullptr;
    if (key.source) {
        float window[4];
        FrameArtWindow(artDims, texPos, texSize, window);
        FrameQuadVertex vertices[4];
        uint16_t indices[6];
        FrameQuadArrays(r, window, vertices, indices);
        model = TakeSpare(frameId, layer, key, nullptr, 4, vertices);
    }
    if (!model)
        model = FrameModelCreateArtQuad(r, artFilename, artDims, texPos, texSize, texOp, flags);
    AddOwned(Of(frameId), model, layer, outModel, key);
}

void FrameContentAddArtSliced(FrameId frameId, const float rect[4], const float insets[4],
                              const char16_t* artFilename, const float artDims[2], uint32_t texOp,
                              uint32_t flags, uint32_t layer, HGrModel* outModel) {
    CheckAdd(frameId, layer);
    float r[4];
    Snapped(rect, r);
    const FrameModelKey key{KEY_ART_SLICED,
                            FrameArtTextureCached(artFilename),
                            {r[0], r[1], r[2], r[3], insets[0], insets[1], insets[2], insets[3],
                             artDims[0], artDims[1]},
                            {texOp, flags}};
    HGrModel model = nullptr;
    if (key.source) {
        FrameQuadVertex vertices[FRAME_SLICED_VERTICES];
        uint16_t indices[FRAME_SLICED_INDICES];
        FrameSlicedArrays(r, insets, artDims, vertices, indices);
        model = TakeSpare(frameId, layer, key, nullptr, FRAME_SLICED_VERTICES, vertices);
    }
    if (!model)
        model = FrameModelCreateArtSliced(r, insets, artFilename, artDims, texOp, flags);
    AddOwned(Of(frameId), model, layer, outModel, key);
}

void FrameContentAddArtSlicedThirds(FrameId frameId, const float rect[4],
                                    const char16_t* artFilename, const float artDims[2],
                                    uint32_t texOp, uint32_t flags, uint32_t layer,
                                    HGrModel* outModel) {
    const float insets[4] = {artDims[0] / 3, artDims[1] / 3, artDims[0] / 3, artDims[1] / 3};
    FrameContentAddArtSliced(frameId, rect, insets, artFilename, artDims, texOp, flags, layer,
                             outModel);
}

void FrameContentAddOutline(FrameId frameId, const float rect[4], uint32_t argb,
                            uint32_t patternMask, uint32_t layer, HGrModel* outModel) {
    CheckAdd(frameId, layer);
    float r[4];
    Snapped(rect, r);
    const FrameModelKey key{KEY_OUTLINE, nullptr, {r[0], r[1], r[2], r[3]}, {argb, patternMask}};
    FrameQuadVertex vertices[FRAME_OUTLINE_VERTICES];
    uint16_t indices[FRAME_OUTLINE_INDICES];
    FrameOutlineArrays(r, vertices, indices);
    HGrModel model = TakeSpare(frameId, layer, key, nullptr, FRAME_OUTLINE_VERTICES, vertices);
    if (!model)
        model = FrameModelCreateOutline(r, argb, patternMask);
    AddOwned(Of(frameId), model, layer, outModel, key);
}

void FrameContentClear(FrameId frameId) {
    FrameContentPlaced(Of(frameId), FRAME_PLACED_EXPLICIT, FRAME_LAYERS_ALL);
}

void FrameContentClearLayers(FrameId frameId, uint32_t layerFlags) {
    ASSERT_TEXT(layerFlags, "layerFlags");
    FrameContentPlaced(Of(frameId), FRAME_PLACED_EXPLICIT, layerFlags & FRAME_LAYERS_ALL);
}

const HGrModel* FrameContentGetModels(FrameId frameId, uint32_t layer, uint32_t* count) {
    ASSERT_TEXT(layer < FRAME_CONTENT_LAYERS, "layer < FRAME_CONTENT_LAYERS");
    const TArray<HGrModel>& models = Of(frameId)->content.layers[layer];
    *count = models.Count();
    return models.Ptr();
}

uint32_t FrameContentGetInvalidLayers(FrameId frameId) {
    return Of(frameId)->content.invalid;
}

bool FrameContentIsRebuilding(FrameId frameId, uint32_t layer) {
    return layer < FRAME_CONTENT_LAYERS && Of(frameId) == s_rebuilding &&
           (s_layerInvalid & 1u << layer) != 0;
}

void FrameSetOpacity(FrameId frameId, float opacity) {
    ASSERT_TEXT(opacity >= 0.0f, "opacity >= 0.0f");
    ASSERT_TEXT(opacity <= 1.0f, "opacity <= 1.0f");
    Frame* frame = Of(frameId);
    FrameContent& content = frame->content;
    if (content.opacity == opacity)
        return;
    content.opacity = opacity;
    if (content.fadeLink.IsLinked() && content.fadeDuration > 0 &&
        content.fadeSource != content.fadeTarget)
        content.fadeElapsed = content.fadeDuration * (opacity - content.fadeSource) /
                              (content.fadeTarget - content.fadeSource);
    ApplyOpacity(frame);
}

float FrameGetOpacity(FrameId frameId) {
    return Of(frameId)->content.opacity;
}

void FrameFadeOpacity(FrameId frameId, float sourceOpacity, float targetOpacity, float seconds,
                      uint32_t flags) {
    ASSERT_TEXT(seconds >= 0.0f, "seconds >= 0.0f");
    ASSERT_TEXT(sourceOpacity >= 0.0f, "sourceOpacity >= 0.0f");
    ASSERT_TEXT(sourceOpacity <= 1.0f, "sourceOpacity <= 1.0f");
    ASSERT_TEXT(targetOpacity >= 0.0f, "targetOpacity >= 0.0f");
    ASSERT_TEXT(targetOpacity <= 1.0f, "targetOpacity <= 1.0f");
    Frame* frame = Of(frameId);
    FrameContent& content = frame->content;
    if (content.doomed)
        return;
    if (flags & FRAME_FADE_FROM_SOURCE)
        FrameSetOpacity(frameId, sourceOpacity);
    if (!CMsg::Validate(frameId))
        return;
    content.fadeDuration = seconds;
    content.fadeFlags = flags;
    content.fadeSource = sourceOpacity;
    content.fadeTarget = targetOpacity;
    content.fadeElapsed =
        seconds > 0 && targetOpacity != sourceOpacity
            ? seconds * (content.opacity - sourceOpacity) / (targetOpacity - sourceOpacity)
            : seconds;
    s_fades.LinkTail(frame);
}

void FrameDrawElement(FrameId frameId, uint32_t elementCode, uint32_t param, const float rect[4],
                      uint32_t layer, HGrModel* outModel) {
    ASSERT_TEXT(layer < FRAME_CONTENT_LAYERS, "layer < FRAME_CONTENT_LAYERS");
    FrameMsgDrawElement element{
        elementCode, param, {rect[0], rect[1], rect[2], rect[3]}, layer, outModel};
    FrameSendTop(Of(frameId), FRAME_MSG_DRAW_ELEMENT, reinterpret_cast<uintptr_t>(&element), 0);
}

uint32_t FrameLayerDefaultColor(uint32_t layer) {
    ASSERT_TEXT(layer < FRAME_CONTENT_LAYERS, "layer < FRAME_CONTENT_LAYERS");
    return LAYER_COLORS[layer];
}

uint32_t FrameLayerColorProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId != FRAME_MSG_DRAW_ELEMENT)
        return FrameDefProc(hdr, p1, p2);
    const auto* element = reinterpret_cast<const FrameMsgDrawElement*>(p1);
    ASSERT_TEXT(element->layer < FRAME_CONTENT_LAYERS, "layer < FRAME_CONTENT_LAYERS");
    HGrMaterial material =
        GrMaterialCreateSolid(LAYER_COLORS[element->layer], FRAME_MATERIAL_FLAGS, 0);
    const float texPos[2] = {0, 0}, texDims[2] = {1, 1};
    FrameContentAddMaterialQuad(hdr->frameId, element->rect, material, texPos, texDims,
                                element->layer, static_cast<HGrModel*>(element->outModel));
    HandleClose(HandleFrom(material));
    return 0;
}
