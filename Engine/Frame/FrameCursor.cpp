// Cursors: the six system cursor records, each frame's own art, the art
// shown now and who chose it (the mouse focus frame, else the non-client
// layer's request), the show count, the hardware cursor or the software
// cursor model, and the drag image frame. See Engine/Frame/FrameCursor.h.
//
// Invariants:
// - s_active is a system record or the art of a live frame; a frame's art
//   goes with the frame (the owner's being replaced by the non-client
//   request first).
// - Every art record holds its own texture handle; textures from files come
//   from the framework's art cache, so one file is loaded once.
// - Without a hardware cursor a software model exists from start to
//   shutdown; with one the active art is sent to the device when dirty.
#include "Engine/Frame/FrameCursor.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrRender.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"

// One cursor image with its hot spot, used alike for the system records and for a frame's own art.
// The record owns both handles, and the material is built from the texture, so the two must be
// replaced together; SetTexture does that.
struct FrameCursorArt {
    uint32_t hot[2] = {0, 0};
    HGrMaterial material = nullptr;  // of the software cursor, made on demand
    HGrTexture texture = nullptr;
    // Read only on the hardware path: FrameCursorUpdate sends the art to the device while this is
    // set, then clears it. The software path uses CursorState::modelDirty instead.
    bool dirty = true;
    bool arrow = false;
};

namespace {

constexpr uint32_t TEXTURE_FLAGS = 0x30;
constexpr uint32_t CURSOR_TEXOP = 1;
constexpr uint32_t CURSOR_LAYER_FLAGS = 0x300;

struct CursorState {
    bool started = false;
    FrameCursorArt sysArt[FRAME_CURSORS];
    FrameCursorArt* active = nullptr;
    // Null means that no frame chooses the cursor and the non-client record is shown.
    Frame* owner = nullptr;
    uint32_t nonclient = FRAME_CURSOR_ARROW;
    // The cursor is visible while this is zero or more, so the initial 0 means shown.
    int32_t showCount = 0;
    bool software = false;
    HGrModel model = nullptr;
    bool modelDirty = true;
    float pointer[2] = {0.5f, 0.5f};  // normalised, y up
    Frame* dragFrame = nullptr;
    // Offset from the drag frame's position to the pointer, in the units of the screen extent, not
    // normalised like the pointer.
    float dragHot[2] = {0, 0};
};
CursorState s_cursor;

void Release(HGrTexture* texture) {
    if (*texture)
        HandleClose(HandleFrom(*texture));
    *texture = nullptr;
}

void ReleaseMaterial(FrameCursorArt* art) {
    if (art->material)
        HandleClose(HandleFrom(art->material));
    art->material = nullptr;
}

// Takes over the caller's handle, which the record later closes. The cached material goes too, as
// it was made from the old texture. Both dirty marks are needed because Show does nothing for art
// that is already active.
void SetTexture(FrameCursorArt* art, HGrTexture texture) {
    ReleaseMaterial(art);
    Release(&art->texture);
    art->texture = texture;
    art->dirty = true;
    if (&*art == s_cursor.active)
        s_cursor.modelDirty = true;
}

HGrTexture Dup(HGrTexture texture) {
    return texture ? HandleAs<HGrTexture>(HandleDuplicate(HandleFrom(texture))) : nullptr;
}

// The built-in arrow: a white arrow with a black outline, pointing up-left.
HGrTexture DefaultImage() {
    const Coord2u dims{FRAME_CURSOR_DIM, FRAME_CURSOR_DIM};
    void** image = ImgMemAlloc(GR_FORMAT_ARGB8888, dims, 1, nullptr);
    auto* pixels = static_cast<uint32_t*>(image[0]);
    for (uint32_t y = 0; y < FRAME_CURSOR_DIM; ++y)
        for (uint32_t x = 0; x < FRAME_CURSOR_DIM; ++x) {
            // The right edge moves out with the row, using integer division, and is capped at
            // column 12. Row 8 gives 4 + 2 = 6, so columns 0 to 6 are inside, with 0 and 6 black
            // and 1 to 5 white. Row 19 is black throughout and closes the shape.
            const bool inside = y < 20 && x <= y / 2 + y / 4 && x <= 12;
            const bool edge = inside && (x == 0 || x == y / 2 + y / 4 || y == 19 || x == 12);
            pixels[y * FRAME_CURSOR_DIM + x] = !inside ? 0u : edge ? 0xff000000u : 0xffffffffu;
        }
    HGrTexture texture = GrTextureCreate(image, GR_FORMAT_ARGB8888, dims, 1, TEXTURE_FLAGS);
    GrImageFree(image);
    return texture;
}

// Rebuilds the software cursor's quad from the active art, the pointer and the screen extent. The
// old model is closed first, so on an early return there is no model and nothing is drawn.
void BuildModel() {
    if (s_cursor.model) {
        HandleClose(HandleFrom(s_cursor.model));
        s_cursor.model = nullptr;
    }
    // Cleared before the early returns; FrameCursorRender still tries again on its next call
    // because it also tests for a missing model.
    s_cursor.modelDirty = false;
    Frame* root = FrameRoot();
    FrameCursorArt* art = s_cursor.active;
    ASSERT_TEXT(art, "s_activeArt");
    if (!root || !art || !art->texture)
        return;
    if (!art->material) {
        HGrTexture texture = art->texture;
        const uint32_t texOp = CURSOR_TEXOP, layerFlags = CURSOR_LAYER_FLAGS;
        art->material = GrMaterialCreate(1, &texture, &texOp, &layerFlags, nullptr, nullptr,
                                         FRAME_MATERIAL_FLAGS, GR_SORT_DEFAULT);
    }
    float extent[2];
    FrameGetScreenExtent(extent);
    const float size = float(FRAME_CURSOR_DIM) * FrameGetPixelSize();
    // The hot spot, taken at its pixel centre, lands on the pointer.
    const float x = s_cursor.pointer[0] * extent[0] -
                    (float(art->hot[0]) / FRAME_CURSOR_DIM + 1.0f / 64) * size;
    // Hot spots count down from the top of the image while screen y runs up, hence the 1 - term.
    // With hot spot {0, 0}, pointer 0.5 and a height of 600, y is 300 - 63/64 of size, so the
    // quad's top edge lies size/64 above the pointer.
    const float y = s_cursor.pointer[1] * extent[1] -
                    (1 - float(art->hot[1]) / FRAME_CURSOR_DIM - 1.0f / 64) * size;
    const float rect[4] = {x, y, x + size, y + size};
    const float texPos[2] = {0, 0}, texEnd[2] = {1, 1};
    s_cursor.model = FrameModelCreateQuad(rect, texPos, texEnd, art->material);
    FrameSetClientTransforms(root->msg.m_id);
    GrModelSetFrustum(s_cursor.model);
}

// Makes art active and marks whichever output is in use as stale; drawing or sending waits for
// FrameCursorRender or FrameCursorUpdate. The art must not be null, since the hardware branch
// writes to it.
void Show(FrameCursorArt* art) {
    if (art == s_cursor.active)
        return;
    s_cursor.active = art;
    if (s_cursor.software)
        s_cursor.modelDirty = true;
    else
        art->dirty = true;
}

// Creates the frame's record on first use. It is a plain allocation, freed by FrameCursorFree or
// FrameClearCursor.
FrameCursorArt* OwnArt(Frame* frame) {
    if (!frame->cursor)
        frame->cursor = new FrameCursorArt;
    return frame->cursor;
}

HGrTexture FileTexture(const char16_t* filename) {
    ASSERT_TEXT(filename, "filename");
    // The art cache loads each file once; one that cannot be read gives the
    // core's placeholder texture and one logged line.
    return FrameArtTexture(filename);
}

}  // namespace

void FrameCursorStart(HGrDevice device) {
    ASSERT_TEXT(!s_cursor.started, "!s_cursorCount");
    s_cursor = CursorState{};
    s_cursor.started = true;
    HGrTexture image = DefaultImage();
    for (FrameCursorArt& art : s_cursor.sysArt) {
        // Each record gets its own duplicate, so replacing one system image leaves the others
        // intact; the local handle is released after the loop.
        art.texture = Dup(image);
        art.arrow = true;
    }
    Release(&image);
    uint32_t words[2] = {0, 0};
    if (device)
        GrDeviceQuery(device, words);
    // Without a device the words stay zero, which selects the software cursor.
    s_cursor.software = !(words[1] & GR_CAPS_HARDWARE_CURSOR);
    s_cursor.active = &s_cursor.sysArt[s_cursor.nonclient];
    s_cursor.modelDirty = true;
}

void FrameCursorStop() {
    if (!s_cursor.started)
        return;
    // Handles are closed by hand before the state is reset, as the assignment at the end would
    // merely overwrite them. Only system records are released here.
    if (s_cursor.model)
        HandleClose(HandleFrom(s_cursor.model));
    for (FrameCursorArt& art : s_cursor.sysArt) {
        ReleaseMaterial(&art);
        Release(&art.texture);
    }
    s_cursor = CursorState{};
}

// Drops every reference this module holds to the frame before its art is deleted. The active
// pointer has to move to a system record first, or it would point at freed memory.
void FrameCursorFree(Frame* frame) {
    if (frame == s_cursor.dragFrame) {
        s_cursor.dragFrame = nullptr;
        FrameTreeSetDragFrame(nullptr);
    }
    if (frame == s_cursor.owner) {
        s_cursor.owner = nullptr;
        Show(&s_cursor.sysArt[s_cursor.nonclient]);
    }
    FrameCursorArt* art = frame->cursor;
    if (!art)
        return;
    if (s_cursor.active == art)
        Show(&s_cursor.sysArt[s_cursor.nonclient]);
    ReleaseMaterial(art);
    Release(&art->texture);
    delete art;
    frame->cursor = nullptr;
}

void FrameCursorSetOwner(Frame* frame) {
    if (!s_cursor.started)
        return;
    s_cursor.owner = frame;
    FrameGamepadOverlayChanged();
    // An owner without art of its own gets the arrow, not the non-client request.
    if (frame)
        Show(frame->cursor ? frame->cursor : &s_cursor.sysArt[FRAME_CURSOR_ARROW]);
    else
        Show(&s_cursor.sysArt[s_cursor.nonclient]);
}

void FrameCursorNonclient(uint32_t cursor) {
    ASSERT_TEXT(cursor < FRAME_CURSORS, "cursor < arrsize(s_sysArt)");
    if (cursor >= FRAME_CURSORS || !s_cursor.started)
        return;
    // Remembered even while a frame owns the cursor, and shown once the owner becomes null.
    s_cursor.nonclient = cursor;
    if (!s_cursor.owner)
        Show(&s_cursor.sysArt[cursor]);
}

void FrameCursorPointer(float x, float y) {
    s_cursor.pointer[0] = x;
    s_cursor.pointer[1] = y;
    s_cursor.modelDirty = true;
    if (Frame* drag = s_cursor.dragFrame) {
        float extent[2];
        FrameGetScreenExtent(extent);
        // With an extent of 800 by 600, pointer (0.5, 0.25) and drag hot spot {10, 10}, the drag
        // frame moves to {390, 140}.
        const float at[2] = {x * extent[0] - s_cursor.dragHot[0],
                             y * extent[1] - s_cursor.dragHot[1]};
        FrameMove(drag->msg.m_id, at);
    }
}

void FrameCursorScreenChanged() {
    s_cursor.modelDirty = true;
}

// Hardware path only. While the cursor is hidden the dirty mark is left set, so the art is sent
// once it is shown again.
void FrameCursorUpdate() {
    if (!s_cursor.started || s_cursor.software || s_cursor.showCount < 0 || !s_cursor.active ||
        !s_cursor.active->dirty)
        return;
    ASSERT_TEXT(s_cursor.active->texture, "m_texture");
    GrDeviceSetCursor(FrameMainDevice(), s_cursor.active->texture, s_cursor.active->hot[0],
                      s_cursor.active->hot[1]);
    s_cursor.active->dirty = false;
}

void FrameCursorRender() {
    if (!s_cursor.started || !s_cursor.software || s_cursor.showCount < 0)
        return;
    if (s_cursor.modelDirty || !s_cursor.model)
        BuildModel();
    if (s_cursor.model)
        GrDeviceRenderModels(FrameMainDevice(), 1, &s_cursor.model, 0);
}

// Calls nest, and only a crossing between -1 and 0 has any effect. From 0, two hides give -1 and
// -2 with one broadcast of 0; two shows then give -1 and 0 with one broadcast of 1.
void FrameShowCursor(bool show) {
    const bool before = s_cursor.showCount >= 0;
    s_cursor.showCount += show ? 1 : -1;
    const bool after = s_cursor.showCount >= 0;
    if (before == after)
        return;
    if (!s_cursor.software && s_cursor.started) {
        // Hiding clears the device cursor at once, while showing only marks the art for the next
        // FrameCursorUpdate.
        if (!after)
            GrDeviceSetCursor(FrameMainDevice(), nullptr, 0, 0);
        else if (s_cursor.active)
            s_cursor.active->dirty = true;
    }
    FrameBroadcastInternal(FRAME_MSG_CURSOR_SHOW, after ? 1 : 0, 0);
}

bool FrameIsCursorShown() {
    return s_cursor.showCount >= 0;
}

void FrameSetCursor(FrameId frameId, uint32_t cursor) {
    ASSERT_TEXT(cursor < FRAME_CURSORS, "cursor < arrsize(s_sysArt)");
    Frame* frame = FrameGet(frameId);
    if (cursor >= FRAME_CURSORS)
        return;
    const bool had = frame->cursor != nullptr;
    FrameCursorArt* art = OwnArt(frame);
    // Copies the system image as it is now; a later FrameSetDefaultCursorArt does not change this
    // frame's art.
    SetTexture(art, Dup(s_cursor.sysArt[cursor].texture));
    art->hot[0] = s_cursor.sysArt[cursor].hot[0];
    art->hot[1] = s_cursor.sysArt[cursor].hot[1];
    art->arrow = cursor == FRAME_CURSOR_ARROW;
    // If the owner already had a record, it is already active and SetTexture has marked it, so
    // only a new record needs Show.
    if (frame == s_cursor.owner && !had)
        Show(art);
}

void FrameSetCursorArt(FrameId frameId, const char16_t* filename, const uint32_t hotSpot[2]) {
    Frame* frame = FrameGet(frameId);
    FrameCursorArt* art = OwnArt(frame);
    SetTexture(art, FileTexture(filename));
    art->hot[0] = hotSpot ? hotSpot[0] : 0;
    art->hot[1] = hotSpot ? hotSpot[1] : 0;
    art->arrow = false;
    // Unlike the other frame setters, this one makes the frame the owner and shows its art
    // immediately.
    s_cursor.owner = frame;
    Show(art);
}

// Replaces the image but keeps the hot spot; a record created here starts with {0, 0}.
void FrameUpdateCursorArt(FrameId frameId, const char16_t* filename) {
    Frame* frame = FrameGet(frameId);
    const bool had = frame->cursor != nullptr;
    FrameCursorArt* art = OwnArt(frame);
    SetTexture(art, FileTexture(filename));
    if (frame == s_cursor.owner && !had)
        Show(art);
}

void FrameSetCursorTexture(FrameId frameId, HGrTexture texture) {
    ASSERT_TEXT(texture, "texture");
    Frame* frame = FrameGet(frameId);
    const bool had = frame->cursor != nullptr;
    FrameCursorArt* art = OwnArt(frame);
    // Duplicated before SetTexture releases the old handle, so passing the frame's current texture
    // works. The caller keeps its own handle.
    SetTexture(art, Dup(texture));
    if (frame == s_cursor.owner && !had)
        Show(art);
}

void FrameClearCursor(FrameId frameId) {
    Frame* frame = FrameGet(frameId);
    FrameCursorArt* art = frame->cursor;
    if (!art)
        return;
    // The frame may remain the owner, so the arrow is shown, matching FrameCursorSetOwner for a
    // frame without art.
    if (s_cursor.active == art)
        Show(&s_cursor.sysArt[FRAME_CURSOR_ARROW]);
    ReleaseMaterial(art);
    Release(&art->texture);
    delete art;
    frame->cursor = nullptr;
}

void FrameSetDefaultCursorArt(uint32_t cursor, const char16_t* filename,
                              const uint32_t hotSpot[2]) {
    ASSERT_TEXT(cursor < FRAME_CURSORS, "cursor < FRAME_CURSORS");
    ASSERT_TEXT(filename, "filename");
    if (cursor >= FRAME_CURSORS || !s_cursor.started)
        return;
    FrameCursorArt& art = s_cursor.sysArt[cursor];
    SetTexture(&art, FileTexture(filename));
    art.hot[0] = hotSpot ? hotSpot[0] : 0;
    art.hot[1] = hotSpot ? hotSpot[1] : 0;
}

// The handle is not duplicated: it still belongs to the active record and is closed when that
// record's texture is replaced.
HGrTexture FrameGetCursorTexture() {
    return s_cursor.active ? s_cursor.active->texture : nullptr;
}

bool FrameIsSoftwareCursor() {
    return s_cursor.software;
}

FrameId FrameCreateDragFrame(uint32_t styles, FrameProcFn frameProc, uintptr_t createParam,
                             const float hotSpot[2], const float position[2]) {
    ASSERT_TEXT(frameProc && !s_cursor.dragFrame, "frameProc && !s_dragFrame");
    // Only one drag frame exists at a time; a second call returns the existing id and ignores its
    // arguments.
    if (s_cursor.dragFrame)
        return s_cursor.dragFrame->msg.m_id;
    const FrameId id = FrameCreate(0, styles | FRAME_STYLE_POPUP, FRAME_CODE_DRAG_IMAGE, frameProc,
                                   createParam, nullptr);
    if (!CMsg::Validate(id))
        return 0;
    Frame* frame = FrameGet(id);
    frame->mouse.flags = 0;
    s_cursor.dragFrame = frame;
    s_cursor.dragHot[0] = hotSpot ? hotSpot[0] : 0;
    s_cursor.dragHot[1] = hotSpot ? hotSpot[1] : 0;
    FrameTreeSetDragFrame(frame);
    // Position is in screen extent units here, unlike the normalised pointer, and a null position
    // counts as {0, 0}. Later pointer moves reposition the frame.
    const float at[2] = {(position ? position[0] : 0) - s_cursor.dragHot[0],
                         (position ? position[1] : 0) - s_cursor.dragHot[1]};
    FrameMove(id, at);
    return id;
}

void FrameDestroyDragFrame() {
    Frame* frame = s_cursor.dragFrame;
    if (!frame)
        return;
    // Forgotten before the close, so a nested call made while the frame closes finds no drag frame
    // and returns.
    s_cursor.dragFrame = nullptr;
    FrameTreeSetDragFrame(nullptr);
    FrameClose(frame->msg.m_id);
}

FrameId FrameGetDragFrame() {
    return s_cursor.dragFrame ? s_cursor.dragFrame->msg.m_id : 0;
}

// Gives only the frame's own art, with no fallback to a system record. The material is cached in
// the record and shared with BuildModel, so the record keeps ownership and SetTexture discards it.
HGrMaterial FrameCursorArtMaterial(const Frame* frame) {
    FrameCursorArt* art = frame ? frame->cursor : nullptr;
    if (!s_cursor.started || !art || !art->texture)
        return nullptr;
    if (!art->material) {
        HGrTexture texture = art->texture;
        const uint32_t texOp = CURSOR_TEXOP, layerFlags = CURSOR_LAYER_FLAGS;
        art->material = GrMaterialCreate(1, &texture, &texOp, &layerFlags, nullptr, nullptr,
                                         FRAME_MATERIAL_FLAGS, GR_SORT_DEFAULT);
    }
    return art->material;
}
