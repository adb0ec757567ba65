// The skill image's effects. See GmCtlSkImageEffect.h.
#include "Vh/Ui/Game/Controls/GmCtlSkImageEffect.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Rand.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameGamepad.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Vh/Char/Cli/CharQuest.h"
#include "Vh/Const/Const.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Ui/Controls/UiCtlProgress.h"
#include "Vh/Ui/Game/Controls/GmCtlSkImage.h"
#include "Vh/Ui/Game/GmClock.h"
#include "Vh/Ui/UiInput.h"

#include <cmath>
#include <limits>

namespace {

constexpr float SKEFFECT_FRAME_SECONDS = 0.0625f;  // 16 animation images a second
// The image count must stay a power of two, because the random start image is cut from a random
// number with a mask of this value less one. It also has to match the sixteen images of the fill
// and sparkle art.
constexpr uint32_t SKEFFECT_ANIMATION_IMAGES = 16;
// Asks the fill and the clock for their state (p2 the answer; inspection).
constexpr uint32_t SKEFFECT_MSG_INSPECT = FRAME_MSG_EX + 9;

// An image list of an art file: image and art sizes, image count and the
// creation words (format, texture operation, layer flags).
struct SkEffectArt {
    uint32_t fileId;
    uint32_t imageSize[2];
    uint32_t artSize[2];
    uint32_t images;
    uint32_t format, texOp, flags;
};

// The caller owns the list that comes back and gives it up through SkEffectCloseList. The path
// lives only in the local buffer for the length of the call.
HFrameImageList SkEffectCreateList(const SkEffectArt& art) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(art.fileId, path);
    return FrameImageListCreateFromArt(art.format, art.texOp, art.flags,
                                       Coord2u{art.imageSize[0], art.imageSize[1]},
                                       Coord2u{art.artSize[0], art.artSize[1]}, path, art.images);
}

// The lists belong to a procedure and not to a frame, so this runs on the procedure's initialize
// message. A second initialize without a shutdown between would drop the only handle to the first
// list, hence the assertion.
void SkEffectCreateListOnce(HFrameImageList* list, const SkEffectArt& art) {
    ASSERT_TEXT(!*list, "!sm_imageList");
    *list = SkEffectCreateList(art);
}

// Clearing the pointer lets a later initialize pass its own assertion and build the list afresh.
void SkEffectCloseList(HFrameImageList* list) {
    ASSERT_TEXT(*list, "sm_imageList");
    HandleClose(HandleFrom(*list));
    *list = nullptr;
}

// The frame's parameter slot holds the effect's record. The slot is 0 before the create message
// and after the destroy message, so the result may be null. Several procedures call this before
// their switch, so hdr->param itself must be readable for whatever message they get, the
// procedure-wide ones included.
template <class T>
T* SkEffectRecord(const FrameMsgHdr* hdr) {
    return reinterpret_cast<T*>(*hdr->param);
}

// T needs a default constructor and a frameId member. The frame owns the record through its slot
// until SkEffectFreeRecord, and an occupied slot is asserted because overwriting it would lose the
// earlier record.
template <class T>
T* SkEffectCreateRecord(const FrameMsgHdr* hdr) {
    ASSERT_TEXT(!*hdr->param, "!*hdr.param");
    T* record = new T;
    record->frameId = hdr->frameId;
    *hdr->param = reinterpret_cast<uintptr_t>(record);
    return record;
}

// Deletes the record only; handles kept in it as raw members must be closed first, as the
// adrenaline and recharge procedures do. A null record is harmless to delete, and zeroing the slot
// makes later lookups return null.
template <class T>
void SkEffectFreeRecord(const FrameMsgHdr* hdr) {
    delete SkEffectRecord<T>(hdr);
    *hdr->param = 0;
}

// Filters a draw message by content layer: bit n of the mask stands for layer n, so 0x1 is layer 0
// and 0x20 is layer 5. It returns null when there is no draw data or when none of the asked layers
// is being rebuilt, and the callers then add nothing.
const FrameMsgDraw* SkEffectDraw(uintptr_t p1, uint32_t layers) {
    const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
    return draw && (draw->invalidLayers & layers) ? draw : nullptr;
}

// ---------------------------------------------------------------------------
// Static overlays.

struct SkEffectStaticKind {
    SkEffectArt art;
    // Index of the picture within the art's own list, so it must be below art.images.
    uint32_t image;
};
// The row number is the KIND argument of SkEffectStaticProc, and the exported wrappers further
// down name it as a literal, so moving a row changes which effect shows which picture. Rows 0 and
// 3 cut the same 64 x 64 sheet into four 32 x 32 images and differ only in the image they pick, 3
// against 1.
constexpr SkEffectStaticKind SKEFFECT_STATIC[6] = {
    {{GM_CTL_SK_ART_STATES, {32, 32}, {64, 64}, 4, 0, 7, 410}, 3},
    {{GM_CTL_SK_ART_MARK, {56, 56}, {64, 64}, 1, 2, 7, 384}, 0},
    {{GM_CTL_SK_ART_HIGHLIGHT, {64, 64}, {64, 64}, 1, 21, 14, 0x100180}, 0},
    {{GM_CTL_SK_ART_STATES, {32, 32}, {64, 64}, 4, 0, 7, 410}, 1},
    {{GM_CTL_SK_ART_USABLE, {64, 64}, {64, 64}, 1, 21, 14, 0x100180}, 0},
    {{GM_CTL_SK_ART_DROP_HIGHLIGHT, {56, 56}, {64, 64}, 1, 2, 7, 410}, 0},
};

struct SkEffectPlain {
    FrameId frameId = 0;
};

// One procedure body serves the overlays that only show a fixed picture. The picture never changes
// after creation, so no message here clears the content; a redraw comes only from the framework.
template <unsigned KIND>
uint32_t SkEffectStaticProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    // A static local of a template exists once per instance, so each KIND has its own list, shared
    // by all frames of that kind. Rows 0 and 3 therefore hold separate lists although they use the
    // same art.
    static HFrameImageList sm_imageList = nullptr;
    const SkEffectStaticKind& kind = SKEFFECT_STATIC[KIND];
    switch (hdr->msgId) {
        case FRAME_MSG_PROC_INITIALIZE:
            SkEffectCreateListOnce(&sm_imageList, kind.art);
            break;
        case FRAME_MSG_PROC_SHUTDOWN:
            SkEffectCloseList(&sm_imageList);
            break;
        case FRAME_MSG_CREATE:
            SkEffectCreateRecord<SkEffectPlain>(hdr);
            break;
        case FRAME_MSG_DESTROY:
            SkEffectFreeRecord<SkEffectPlain>(hdr);
            break;
        case FRAME_MSG_DRAW:
            ASSERT_TEXT(*hdr->param, "ptr");
            if (const FrameMsgDraw* draw = SkEffectDraw(p1, 0x1))
                FrameContentAddImage(hdr->frameId, draw->client, sm_imageList, kind.image, 0,
                                     nullptr);
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

// Animation of the fill and the sparkle: one image per sixteenth second.
struct SkEffectAnimation {
    // The mask keeps the start image in 0..15, and the random phase lies within one image's time.
    // Effects created together therefore usually do not step in unison.
    uint32_t image = RandomGetUnsigned() & (SKEFFECT_ANIMATION_IMAGES - 1);
    float phase = RandomGetFloatRange(0, SKEFFECT_FRAME_SECONDS);
};

// True when the animation moved on to its next image.
bool SkEffectAnimate(SkEffectAnimation* animation, float dt) {
    // At most one image passes per call and the surplus time is dropped. A tick of 0.2 s moves on
    // by one image and sets the phase to 0, so after a long stall the animation goes on from where
    // it was and does not skip ahead.
    animation->phase += dt;
    if (animation->phase < SKEFFECT_FRAME_SECONDS)
        return false;
    animation->image = (animation->image + 1) % SKEFFECT_ANIMATION_IMAGES;
    animation->phase = 0;
    return true;
}

float SkEffectTickSeconds(uintptr_t p1) {
    return reinterpret_cast<const FrameMsgTick*>(p1)->elapsed;
}

// ---------------------------------------------------------------------------
// Adrenaline fill.

// The fill is one model over a vertex set of two quads (six vertices each,
// no indices) that every change rewrites in place: the drained part above
// the fill line shows the image's top row, the filled part below it the
// image down to the fill. The layer is rebuilt only by the framework's own
// reasons (a new size, opacity, ...); the model and set are made by the
// first draw and kept until the fill goes.
struct SkEffectAdrenaline {
    FrameId frameId = 0;
    // Share of the image that is filled, 0 to 1; the fill message clamps it, and the vertex
    // arithmetic relies on that range.
    float fill = 1.0f;
    SkEffectAnimation animation;
    // Seconds left before the fill goes blank. Infinity means no countdown: subtracting tick time
    // leaves it infinite, so it never reaches the threshold and the fill never blinks. Zero also
    // stops the countdown, since the tick handles the timer only while it is positive.
    float timer = std::numeric_limits<float>::infinity();
    // Timer value at or below which the next blink toggle happens; it moves down with each toggle.
    float blinkThreshold = 0;
    // While set, the whole rectangle is drawn as drained, whatever the fill is. Only the timer
    // message clears it once the countdown has ended.
    bool blanked = false;
    HGrDynaset vertexSet = nullptr;
    HGrModel model = nullptr;
    // Kept so that ticks and messages between draws can rewrite the vertices without a draw
    // message at hand.
    float rect[4] = {0, 0, 0, 0};  // the client rectangle of the last draw
    uint32_t writes = 0;           // rewrites of the vertex set (inspection)
};

HFrameImageList s_skEffectAdrenalineList = nullptr;
constexpr SkEffectArt SKEFFECT_ADRENALINE_ART = {
    GM_CTL_SK_ART_ADRENALINE, {64, 64}, {256, 256}, 16, 15, 13, 394};

// One quad of the fill as two triangles, corners as the framework's quads.
FrameQuadVertex* SkEffectAdrenalineQuad(FrameQuadVertex* out, const float rect[4],
                                        const float window[4]) {
    float r[4] = {rect[0], rect[1], rect[2], rect[3]};
    FrameSnapRect(r);
    FrameQuadVertex corners[4];
    uint16_t indices[6];
    FrameQuadArrays(r, window, corners, indices);
    for (const uint16_t index : indices)
        *out++ = corners[index];
    return out;
}

// Rewrites the fill's two quads for its image, line and blanking.
void SkEffectAdrenalineWrite(SkEffectAdrenaline* fill) {
    // Before the first draw there is no vertex set. The messages and ticks have then only stored
    // their state, and the first draw writes it out.
    if (!fill->vertexSet)
        return;
    ++fill->writes;
    Coord2f size{0, 0}, position{0, 0};
    // An art list is one page: every image shares the material the model holds.
    HGrMaterial material =
        FrameImageListGetImage(s_skEffectAdrenalineList, fill->animation.image, &size, &position);
    // The image is fetched here only for its size and position on the page. The material handle
    // that comes with it has to be closed again, or each rewrite would leave one open.
    if (material)
        HandleClose(HandleFrom(material));
    const float* r = fill->rect;
    // The line is measured up from r[1], the lower edge. With a rectangle from 0 to 56 and a fill
    // of 0.25 it lies at 14: the drained quad covers 14 to 56 and the filled one 0 to 14. When
    // blanked the line drops to r[1], so the filled quad has no height and the drained one covers
    // everything.
    const float line = fill->blanked ? r[1] : r[1] + (r[3] - r[1]) * fill->fill;
    const float above[4] = {r[0], line, r[2], r[3]};
    // Both vertical coordinates are the same, so a single row of the image is stretched over the
    // drained part.
    const float aboveWindow[4] = {position.x, position.y, position.x + size.x, position.y};
    const float below[4] = {r[0], r[1], r[2], line};
    // The window shrinks with the quad, so the picture is uncovered and not squeezed: at a fill of
    // 0.25 a quarter of the image's height lies on a quarter of the rectangle.
    const float belowWindow[4] = {position.x, position.y, position.x + size.x,
                                  position.y + size.y * fill->fill};
    // Twelve vertices are two quads of six. The inner call writes the drained quad and hands its
    // end to the outer one.
    if (auto* v = static_cast<FrameQuadVertex*>(GrDynasetLockVertices(fill->vertexSet, 12)))
        SkEffectAdrenalineQuad(SkEffectAdrenalineQuad(v, above, aboveWindow), below, belowWindow);
    GrDynasetUnlockVertices(fill->vertexSet, Coord3f{r[0], r[1], 0}, Coord3f{r[2], r[3], 0});
}

// Advances the animation and the blinking, then rewrites the vertices at most once however many of
// them changed. The content layer is not cleared, since the model already in it draws from the
// rewritten set.
void SkEffectAdrenalineTick(SkEffectAdrenaline* fill, float dt) {
    bool changed = SkEffectAnimate(&fill->animation, dt);
    if (fill->timer > 0) {
        fill->timer -= dt;
        if (fill->timer <= 0) {
            // At the end of the countdown the fill stays blank. The timer is now zero or less, so
            // later ticks skip this block and only the animation goes on.
            fill->blanked = true;
            changed = true;
        } else if (fill->timer <= fill->blinkThreshold) {
            fill->blanked = !fill->blanked;
            // The next toggle is set from the timer as it stands now, not from the old threshold,
            // so a long tick causes one toggle and no burst of late ones. With 2 s left the gap is
            // 0.25 s and the next toggle comes at 1.75 s. The floor of 0 leaves the last step to
            // the expiry branch above.
            const float next = fill->timer - GmCtlSkAdrenalineBlinkGap(fill->timer);
            fill->blinkThreshold = next > 0 ? next : 0;
            changed = true;
        }
    }
    if (changed)
        SkEffectAdrenalineWrite(fill);
}

// The rectangle must be stored before any write, because SkEffectAdrenalineWrite places both quads
// by it. The first draw builds the set and model; later draws rewrite the vertices for the new
// rectangle and add the same model again.
void SkEffectAdrenalineDraw(SkEffectAdrenaline* fill, const FrameMsgDraw* draw) {
    for (unsigned i = 0; i < 4; ++i)
        fill->rect[i] = draw->client[i];
    if (!fill->model) {
        Coord2f size{0, 0}, position{0, 0};
        HGrMaterial material = FrameImageListGetImage(s_skEffectAdrenalineList,
                                                      fill->animation.image, &size, &position);
        // Without a material no model is made, and a later draw tries again because the model is
        // still null.
        if (!material)
            return;
        fill->vertexSet = GrDynasetCreate(FRAME_QUAD_FVF, 0);
        SkEffectAdrenalineWrite(fill);
        HHandle geometry = HandleFrom(fill->vertexSet);
        fill->model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
        // The local material handle is closed whether or not the model was made.
        HandleClose(HandleFrom(material));
        if (!fill->model)
            return;
        GrModelSetDebugId(fill->model, FRAME_MODEL_DEBUG_ID);
        GrModelSetSortGroup(fill->model, FRAME_MODEL_SORT_GROUP);
        // The vertices are already in client coordinates, so the model takes its transform under
        // an identity world matrix. Push and pop leave the surrounding world transform as it was.
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
        GrModelSetTransform(fill->model, 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
    } else {
        SkEffectAdrenalineWrite(fill);
    }
    FrameContentAddModels(fill->frameId, 1, &fill->model, 0);
}

// The record keeps its own handles to the model and the set across draws, so this must run before
// the record is deleted.
void SkEffectAdrenalineRelease(SkEffectAdrenaline* fill) {
    if (fill->model)
        HandleClose(HandleFrom(fill->model));
    if (fill->vertexSet)
        HandleClose(HandleFrom(fill->vertexSet));
    fill->model = nullptr;
    fill->vertexSet = nullptr;
}

// ---------------------------------------------------------------------------
// Progress bar.

struct SkEffectProgress {
    FrameId frameId = 0;
};

// The bar is child 0 of the progress frame. It can be missing when its creation failed, so callers
// check for 0.
FrameId SkEffectProgressBar(FrameId frameId) {
    return FrameGetChild(frameId, 0);
}

// Centres a bar of 85 % of the width and leaves its height to the bar's own size calculation. On a
// 56 x 56 client the bar is 47.6 wide at offset 4.2.
void SkEffectProgressLayout(FrameId frameId, const FrameMsgLayout* layout) {
    const FrameId bar = SkEffectProgressBar(frameId);
    if (!bar)
        return;
    const float w = layout->clientWidth, h = layout->clientHeight;
    float asked[2] = {0, 0};
    const float unlimited[2] = {0, 0};
    FrameCalcSize(bar, unlimited, asked);
    const float p = FrameGetPixelSize();
    // The vertical offset is rounded down to a whole pixel: 0.04 of 56 is 2.24, which gives 2 with
    // a pixel size of 1. The test of p avoids a division by zero.
    const float size[2] = {0.85f * w, asked[1]};
    const float offset[2] = {0.5f * w - 0.5f * 0.85f * w,
                             p > 0 ? std::floor(0.04f * h / p) * p : 0.04f * h};
    FrameSetRect(bar, offset, size);
}

// Turns a remaining and total time into a bar value and a rate per second, so that the bar runs
// down by itself between messages. With a maximum of 1000, 30 s of 120 s gives the value 250 and a
// rate of about -8.33. A null time leaves the bar as it is.
void SkEffectProgressTime(FrameId frameId, const GmCtlSkImageTime* time) {
    const FrameId bar = SkEffectProgressBar(frameId);
    if (!bar || !time)
        return;
    uint32_t maximum = 0, current = 0;
    FrameSendMsg(bar, CTL_PROGRESS_MSG_GET_MAX, 0, reinterpret_cast<uintptr_t>(&maximum));
    FrameSendMsg(bar, CTL_PROGRESS_MSG_GET_VALUE, 0, reinterpret_cast<uintptr_t>(&current));
    const auto m = float(maximum);
    uint32_t value = 0;
    float rate = 0;
    // An endless time shows a full bar that stands still, as the rate stays 0. It is tested first
    // because dividing infinity by the total would give no usable value. A total or remaining time
    // of zero or less falls through both branches and empties the bar.
    if (std::isinf(time->remaining) && time->remaining > 0) {
        value = maximum;
    } else if (time->total > 0 && time->remaining > 0) {
        const float v = std::floor(time->remaining / time->total * m);
        // A remaining time above the total is held at the maximum, which also keeps the conversion
        // to an integer in range.
        value = v >= m ? maximum : uint32_t(v);
        rate = -(m / time->total);
    }
    // The bar flashes only when the new value lies above the one it shows, that is when time was
    // added. The old value was read above, so the comparison must stay ahead of the message that
    // sets the new one.
    if (current < value)
        FrameSendMsg(bar, UI_CTL_PROGRESS_RECT_MSG_FLASH, 0, 0);
    FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_VALUE, value, 0);
    FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_RATE, reinterpret_cast<uintptr_t>(&rate), 0);
}

// ---------------------------------------------------------------------------
// Hot-key glyph.

struct SkEffectHotkey {
    FrameId frameId = 0;
    // The key action shown; 0 means none, and then nothing is drawn.
    uint32_t actionId = 0;
};

// The range is half open: the first key is allowed and the end marker is not. Zero passes as the
// request to show no key.
void SkEffectCheckAction(uint32_t actionId) {
    ASSERT_TEXT((actionId >= GM_CTL_SK_KEY_FIRST && actionId < GM_CTL_SK_KEY_TERM) || actionId == 0,
                "(actionId >= CONST_KEY_FIRST && actionId < CONST_KEY_TERM) || actionId == 0");
}

// Looks the action's picture up afresh at each draw, so a changed binding or input device shows
// once the layer is rebuilt. An action without a command picture leaves the glyph empty.
void SkEffectHotkeyDraw(const SkEffectHotkey* glyph, const FrameMsgDraw* draw) {
    if (!glyph->actionId)
        return;
    HFrameImageList list = nullptr;
    uint32_t index = 0;
    UiInputBinding binding{};
    uint8_t kind = 0;
    if (!UiInputGetCommandArt(glyph->actionId, &list, &index, nullptr, &binding, &kind) || !list)
        return;
    // A gamepad binding is drawn at full strength only while its modifier layer is the current
    // one, otherwise at half. Other input kinds are always at full strength.
    const bool full = kind != UI_INPUT_KIND_GAMEPAD || FrameGamepadIsModifierCurrent(binding.layer);
    FrameSetOpacity(glyph->frameId, full ? 1.0f : 0.5f);
    FrameContentAddImage(glyph->frameId, draw->client, list, index, 0, nullptr);
}

// ---------------------------------------------------------------------------
// Download marker.

struct SkEffectDownload {
    FrameId frameId = 0;
    // The file the marker waits for; never 0, which the create message asserts.
    uint32_t pendingFileId = 0;
};

HFrameImageList s_skEffectDownloadList = nullptr;
constexpr SkEffectArt SKEFFECT_DOWNLOAD_ART = {
    GM_CTL_SK_ART_DOWNLOAD, {56, 56}, {64, 64}, 1, 19, 7, 410};

// ---------------------------------------------------------------------------
// Pending sparkle.

struct SkEffectPending {
    FrameId frameId = 0;
    SkEffectAnimation animation;
};

HFrameImageList s_skEffectPendingList = nullptr;
constexpr SkEffectArt SKEFFECT_PENDING_ART = {
    GM_CTL_SK_ART_PENDING, {64, 64}, {256, 256}, 16, 21, 14, 0x100180};

// ---------------------------------------------------------------------------
// Recharge clock.

struct SkEffectRecharge {
    FrameId frameId = 0;
    GmClock clock;
    // Owned by the record and closed on destroy, before the clock it was made from is released.
    HGrModel model = nullptr;
};

// Sets the clock from a remaining and a total time. 5 s of 20 s gives 15 s elapsed; 8 s with a
// total of 0 becomes a full recharge of 8 s with nothing elapsed. A null time changes nothing, so
// a running clock goes on.
void SkEffectRechargeSet(const FrameMsgHdr* hdr, SkEffectRecharge* recharge,
                         const GmCtlSkImageTime* time) {
    if (!time)
        return;
    // A total below the remaining time (or none) is a recharge of the
    // remaining time: the clock starts full.
    const float total = time->total >= time->remaining ? time->total : time->remaining;
    float elapsed = 0;
    // Equal times are not subtracted. For two infinite times the difference would not be a number,
    // while this way the elapsed time stays 0.
    if (time->remaining != total) {
        elapsed = total - time->remaining;
        elapsed = elapsed > 0 ? elapsed : 0;
    }
    GmClockSet(&recharge->clock, elapsed, total);
    // Ticks are asked for with every new time, because the tick handler signs off when the clock
    // has run out.
    FrameRegisterMsg(hdr->frameId, FRAME_MSG_TICK);
}

// ---------------------------------------------------------------------------
// Requirement overlay.

struct SkEffectRequirements {
    FrameId frameId = 0;
    // The start state has no marks but counts as failed. Until a set message arrives a draw shows
    // the failed picture, and a first message with exactly this state is reported as no change.
    GmCtlSkRequirements shown{GM_CTL_SK_LINK_NONE, GM_CTL_SK_LINK_NONE,
                              SKILL_STIPULATIONS_WEAPON_TYPES, 1};
};

HFrameImageList s_skEffectProvidedList = nullptr;
HFrameImageList s_skEffectRequiredList = nullptr;
HFrameImageList s_skEffectWeaponList = nullptr;
HFrameImageList s_skEffectFailedList = nullptr;
constexpr SkEffectArt SKEFFECT_PROVIDED_ART = {
    GM_CTL_SK_ART_PROVIDED_LINK, {32, 32}, {128, 64}, 6, 0, 7, 410};
constexpr SkEffectArt SKEFFECT_REQUIRED_ART = {
    GM_CTL_SK_ART_REQUIRED_LINK, {32, 32}, {128, 64}, 6, 0, 7, 410};
constexpr SkEffectArt SKEFFECT_WEAPON_ART = {
    GM_CTL_SK_ART_WEAPON, {21, 64}, {128, 128}, 9, 19, 7, 410};
constexpr SkEffectArt SKEFFECT_FAILED_ART = {
    GM_CTL_SK_ART_FAILED, {56, 56}, {64, 64}, 1, 0, 7, 410};
// The three tables turn a link or weapon value into its place on the sheet, whose order differs:
// provided link 0 is image 3 and link 1 is image 0. Their lengths match the valid values, 0..5,
// 0..8 and 0..4, so the "none" values 6 and 9 must be sorted out before indexing.
constexpr uint32_t SKEFFECT_PROVIDED_IMAGE[6] = {3, 0, 1, 2, 4, 5};
constexpr uint32_t SKEFFECT_WEAPON_IMAGE[9] = {3, 0, 4, 2, 5, 7, 8, 6, 1};
constexpr uint32_t SKEFFECT_REQUIRED_IMAGE[5] = {3, 0, 1, 2, 4};

// Spreads the overlay over two content layers, the failed picture in layer 0 and the marks in
// layer 5. Each is added only when its own layer is being rebuilt, since either can be invalid
// without the other.
void SkEffectRequirementsDraw(const SkEffectRequirements* overlay, const FrameMsgDraw* draw) {
    const GmCtlSkRequirements& s = overlay->shown;
    const float* r = draw->client;
    if ((draw->invalidLayers & 0x1) && s.failed)
        FrameContentAddImage(overlay->frameId, r, s_skEffectFailedList, 0, 0, nullptr);
    if (!(draw->invalidLayers & 0x20))
        return;
    ASSERT_TEXT(r[2] >= r[0] && r[3] >= r[1], "MathRectIsValid(rect)");
    const float w = r[2] - r[0], h = r[3] - r[1];
    if (s.providedLink != GM_CTL_SK_LINK_NONE) {
        ASSERT_TEXT(s.providedLink < 6, "No valid case for switch variable '\"\"'");
        // Four sevenths of the side make the corner 32 x 32 on a 56 x 56 image, which is the size
        // of the link pictures.
        const float corner[4] = {r[2] - 4 * w / 7, r[3] - 4 * h / 7, r[2], r[3]};
        FrameContentAddImage(overlay->frameId, corner, s_skEffectProvidedList,
                             SKEFFECT_PROVIDED_IMAGE[s.providedLink], 5, nullptr);
    }
    if (s.weaponType != SKILL_STIPULATIONS_WEAPON_TYPES) {
        // On a 56 x 56 image the strip is 21 wide and 64 high, the size of the weapon pictures. It
        // ends at the upper edge and so reaches 8 below the lower one.
        const float strip[4] = {0, r[3] - 8 * h / 7, 0.375f * w, r[3]};
        FrameContentAddImage(overlay->frameId, strip, s_skEffectWeaponList,
                             SKEFFECT_WEAPON_IMAGE[s.weaponType], 5, nullptr);
        // The weapon strip and the required link use the same left side, so a skill with a weapon
        // mark does not show its required link.
        return;
    }
    if (s.requiredLink != GM_CTL_SK_LINK_NONE) {
        ASSERT_TEXT(s.requiredLink < 5, "No valid case for switch variable '\"\"'");
        const float corner[4] = {0, r[3] - 4 * h / 7, 4 * w / 7, r[3]};
        FrameContentAddImage(overlay->frameId, corner, s_skEffectRequiredList,
                             SKEFFECT_REQUIRED_IMAGE[s.requiredLink], 5, nullptr);
    }
}

}  // namespace

// Time until the next blink toggle: an eighth of the time left, held between a sixteenth and a
// third of a second. 4 s gives 1/3, 2 s gives 0.25, and 0.3 s would give 0.0375 and is raised to
// 0.0625. The blinking thus speeds up towards the end.
float GmCtlSkAdrenalineBlinkGap(float t) {
    float gap = t * 0.125f;
    gap = gap > SKEFFECT_FRAME_SECONDS ? gap : SKEFFECT_FRAME_SECONDS;
    return gap < 1.0f / 3 ? gap : 1.0f / 3;
}

// Here and in the wrappers below, the template argument is the row of SKEFFECT_STATIC, and the
// pair must be kept in step.
uint32_t GmCtlSkEffectDisabledProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return SkEffectStaticProc<0>(hdr, p1, p2);
}
uint32_t GmCtlSkEffectMarkProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return SkEffectStaticProc<1>(hdr, p1, p2);
}
uint32_t GmCtlSkEffectHighlightProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return SkEffectStaticProc<2>(hdr, p1, p2);
}
uint32_t GmCtlSkEffectActiveProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return SkEffectStaticProc<3>(hdr, p1, p2);
}
uint32_t GmCtlSkEffectUsableProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return SkEffectStaticProc<4>(hdr, p1, p2);
}
uint32_t GmCtlSkEffectDropHighlightProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return SkEffectStaticProc<5>(hdr, p1, p2);
}

// Works like the static overlays but needs its own procedure: its list is put together from a
// whole texture, and its model is tinted after it is added.
uint32_t GmCtlSkEffectNotAllowedProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    static HFrameImageList sm_imageList = nullptr;
    switch (hdr->msgId) {
        case FRAME_MSG_PROC_INITIALIZE: {
            ASSERT_TEXT(!sm_imageList, "!sm_imageList");
            sm_imageList = FrameImageListCreate(15, 7, 410, Coord2u{56, 56});
            // The draw below asks for image 0, so this list must go on holding just this one
            // image.
            const uint32_t index = FrameImageListAllocImage(sm_imageList);
            char16_t path[FILE_ID_PATH_CHARS];
            FileIdToPath(GM_CTL_SK_ART_NOT_ALLOWED, path);
            // If the texture does not load, the list still exists with its image unset, so the
            // shutdown message finds a list to close.
            if (HGrTexture texture = GrTextureLoad(path, 16)) {
                FrameImageListSetImage(sm_imageList, index, texture, Coord2u{0, 0}, 0, 0);
                HandleClose(HandleFrom(texture));
            }
            break;
        }
        case FRAME_MSG_PROC_SHUTDOWN:
            SkEffectCloseList(&sm_imageList);
            break;
        case FRAME_MSG_CREATE:
            SkEffectCreateRecord<SkEffectPlain>(hdr);
            break;
        case FRAME_MSG_DESTROY:
            SkEffectFreeRecord<SkEffectPlain>(hdr);
            break;
        case FRAME_MSG_DRAW:
            ASSERT_TEXT(*hdr->param, "ptr");
            if (const FrameMsgDraw* draw = SkEffectDraw(p1, 0x1)) {
                HGrModel model = nullptr;
                // The model is asked for so that its colour can be set. The handle handed back is
                // ours to close, and the content keeps showing the model.
                FrameContentAddImage(hdr->frameId, draw->client, sm_imageList, 0, 0, &model);
                if (model) {
                    GrModelSetColor(model, 0x80FFFFFF);
                    HandleClose(HandleFrom(model));
                }
            }
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

uint32_t GmCtlSkEffectAdrenalineProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    // May be null here, as the procedure-wide messages have no record. The cases that need one
    // assert it.
    auto* fill = SkEffectRecord<SkEffectAdrenaline>(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_PROC_INITIALIZE:
            SkEffectCreateListOnce(&s_skEffectAdrenalineList, SKEFFECT_ADRENALINE_ART);
            break;
        case FRAME_MSG_PROC_SHUTDOWN:
            SkEffectCloseList(&s_skEffectAdrenalineList);
            break;
        case FRAME_MSG_CREATE:
            SkEffectCreateRecord<SkEffectAdrenaline>(hdr);
            // The fill ticks for its whole life, since its picture is animated even without a
            // countdown.
            FrameRegisterMsg(hdr->frameId, FRAME_MSG_TICK);
            break;
        case FRAME_MSG_DESTROY:
            // The handles are reachable only through the record, so they are closed before it is
            // freed.
            if (fill)
                SkEffectAdrenalineRelease(fill);
            SkEffectFreeRecord<SkEffectAdrenaline>(hdr);
            break;
        case FRAME_MSG_TICK:
            ASSERT_TEXT(fill, "ptr");
            SkEffectAdrenalineTick(fill, SkEffectTickSeconds(p1));
            return 0;
        case FRAME_MSG_DRAW:
            ASSERT_TEXT(fill, "ptr");
            if (const FrameMsgDraw* draw = SkEffectDraw(p1, 0x1))
                SkEffectAdrenalineDraw(fill, draw);
            return 0;
        case GM_CTL_SK_ADRENALINE_MSG_FILL: {
            ASSERT_TEXT(fill, "ptr");
            float value = *reinterpret_cast<const float*>(p1);
            // Holds the value within 0..1, so 1.5 becomes 1. The comparisons are ordered so that a
            // value that is not a number ends as 0.
            value = value > 0 ? (value < 1 ? value : 1) : 0;
            // An unchanged fill costs no rewrite. A changed one is written straight into the
            // vertex set, without a new draw.
            if (value != fill->fill) {
                fill->fill = value;
                SkEffectAdrenalineWrite(fill);
            }
            return 0;
        }
        case SKEFFECT_MSG_INSPECT:
            if (!fill)
                return 0;
            *reinterpret_cast<GmCtlSkAdrenalineState*>(p2) = {
                fill->fill,    fill->timer,           fill->blinkThreshold,
                fill->blanked, fill->animation.image, fill->writes};
            return 1;
        case GM_CTL_SK_ADRENALINE_MSG_TIMER: {
            ASSERT_TEXT(fill, "ptr");
            const float value = *reinterpret_cast<const float*>(p1);
            // Starts a countdown or replaces the running one. Zero or a negative time ends it with
            // the fill shown steadily, and infinity restores the state without a countdown.
            fill->timer = value > 0 ? value : 0;
            // The threshold is the smaller of the timer and the blink limit. A countdown that
            // starts below the limit therefore toggles on its very next tick, and a longer one
            // waits until it has come down to the limit.
            fill->blinkThreshold = fill->timer < GM_CTL_SK_ADRENALINE_BLINK_FROM
                                       ? fill->timer
                                       : GM_CTL_SK_ADRENALINE_BLINK_FROM;
            fill->blanked = false;
            SkEffectAdrenalineWrite(fill);
            return 0;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

// Returns false when the frame gives no answer, for example because it has no record; the state is
// then left untouched.
bool GmCtlSkAdrenalineGetState(FrameId frameId, GmCtlSkAdrenalineState* state) {
    return FrameSendMsg(frameId, SKEFFECT_MSG_INSPECT, 0, reinterpret_cast<uintptr_t>(state)) != 0;
}

uint32_t GmCtlSkEffectProgressProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            SkEffectCreateRecord<SkEffectProgress>(hdr);
            const FrameId bar =
                FrameCreate(hdr->frameId, 256, 0, UiCtlProgressRectProc, 0, nullptr);
            if (bar) {
                FrameSetMouseFlags(bar, 0, 0xffffffff);
                // The maximum comes before the value. SkEffectProgressTime later reads the maximum
                // back from the bar, so this is the one place that fixes the scale.
                FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_MAX, GM_CTL_SK_PROGRESS_MAX, 0);
                FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_VALUE, 0, 0);
            }
            break;
        }
        case FRAME_MSG_DESTROY:
            SkEffectFreeRecord<SkEffectProgress>(hdr);
            break;
        case FRAME_MSG_LAYOUT:
            // The default handling runs first and the bar is placed after it. The case then
            // returns, so that the default does not run a second time.
            FrameDefProc(hdr, p1, p2);
            SkEffectProgressLayout(hdr->frameId, reinterpret_cast<const FrameMsgLayout*>(p1));
            return 0;
        case GM_CTL_SK_PROGRESS_MSG_COLOR:
            if (const FrameId bar = SkEffectProgressBar(hdr->frameId))
                FrameSendMsg(bar, UI_CTL_PROGRESS_RECT_MSG_COLOR, p1, 0);
            return 0;
        case GM_CTL_SK_PROGRESS_MSG_TIME:
            SkEffectProgressTime(hdr->frameId, reinterpret_cast<const GmCtlSkImageTime*>(p1));
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

uint32_t GmCtlSkEffectHotkeyProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* glyph = SkEffectRecord<SkEffectHotkey>(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            SkEffectCreateRecord<SkEffectHotkey>(hdr);
            // A gamepad mode or modifier change can alter the picture or its opacity without any
            // message from the owner, so the glyph listens for both itself.
            FrameRegisterMsg(hdr->frameId, FRAME_MSG_GAMEPAD_MODE);
            FrameRegisterMsg(hdr->frameId, FRAME_MSG_GAMEPAD_MODIFIER);
            break;
        case FRAME_MSG_DESTROY:
            SkEffectFreeRecord<SkEffectHotkey>(hdr);
            break;
        case FRAME_MSG_CALC_SIZE: {
            const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
            const float w = calc->availableWidth, h = calc->availableHeight;
            // Each side is limited on its own, so the glyph asks for all the space offered up to
            // the maximum size.
            calc->outSize[0] = w < GM_CTL_SK_HOTKEY_MAX_SIZE ? w : GM_CTL_SK_HOTKEY_MAX_SIZE;
            calc->outSize[1] = h < GM_CTL_SK_HOTKEY_MAX_SIZE ? h : GM_CTL_SK_HOTKEY_MAX_SIZE;
            return 0;
        }
        case FRAME_MSG_DRAW:
            ASSERT_TEXT(glyph, "ptr");
            if (const FrameMsgDraw* draw = SkEffectDraw(p1, 0x1))
                SkEffectHotkeyDraw(glyph, draw);
            return 0;
        case FRAME_MSG_GAMEPAD_MODE:
        case FRAME_MSG_GAMEPAD_MODIFIER:
            // A glyph without an action draws nothing and needs no redraw. The message still goes
            // on to the default handling.
            if (glyph && glyph->actionId)
                FrameContentClearLayers(hdr->frameId, 0x1);
            break;
        case GM_CTL_SK_HOTKEY_MSG_ACTION:
            ASSERT_TEXT(glyph, "ptr");
            SkEffectCheckAction(uint32_t(p1));
            if (glyph->actionId != uint32_t(p1)) {
                glyph->actionId = uint32_t(p1);
                FrameContentClear(hdr->frameId);
            }
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

uint32_t GmCtlSkEffectDownloadProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* marker = SkEffectRecord<SkEffectDownload>(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_PROC_INITIALIZE:
            SkEffectCreateListOnce(&s_skEffectDownloadList, SKEFFECT_DOWNLOAD_ART);
            break;
        case FRAME_MSG_PROC_SHUTDOWN:
            SkEffectCloseList(&s_skEffectDownloadList);
            break;
        case FRAME_MSG_CREATE: {
            // The create parameter points to a word that holds the file id. The id is copied into
            // the record, so the caller's word is not needed after creation.
            const auto* createParam = reinterpret_cast<const uintptr_t*>(p1);
            marker = SkEffectCreateRecord<SkEffectDownload>(hdr);
            marker->pendingFileId = uint32_t(createParam ? *createParam : 0);
            ASSERT_TEXT(marker->pendingFileId, "m_pendingFileId");
            FrameSetTimer(hdr->frameId, 0, GM_CTL_SK_DOWNLOAD_POLL_SECONDS);
            break;
        }
        case FRAME_MSG_DESTROY:
            SkEffectFreeRecord<SkEffectDownload>(hdr);
            break;
        case FRAME_MSG_TIMER:
            ASSERT_TEXT(marker, "ptr");
            // Timer code 0 is the marker's own poll; any other code is left to the default
            // handling.
            if (reinterpret_cast<const FrameMsgTimer*>(p1)->code != 0)
                break;
            // Once the file is there, the marker fades out and the fade destroys the frame, so no
            // further poll is set. Until then each poll arms the next one.
            if (FileExists(nullptr, marker->pendingFileId, 0))
                FrameFadeOpacity(hdr->frameId, 1.0f, 0.0f, GM_CTL_SK_DOWNLOAD_FADE_SECONDS,
                                 FRAME_FADE_DESTROY);
            else
                FrameSetTimer(hdr->frameId, 0, GM_CTL_SK_DOWNLOAD_POLL_SECONDS);
            return 0;
        case FRAME_MSG_DRAW:
            ASSERT_TEXT(marker, "ptr");
            if (const FrameMsgDraw* draw = SkEffectDraw(p1, 0x1))
                FrameContentAddImage(hdr->frameId, draw->client, s_skEffectDownloadList, 0, 0,
                                     nullptr);
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

uint32_t GmCtlSkEffectPendingProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* sparkle = SkEffectRecord<SkEffectPending>(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_PROC_INITIALIZE:
            SkEffectCreateListOnce(&s_skEffectPendingList, SKEFFECT_PENDING_ART);
            break;
        case FRAME_MSG_PROC_SHUTDOWN:
            SkEffectCloseList(&s_skEffectPendingList);
            break;
        case FRAME_MSG_CREATE:
            SkEffectCreateRecord<SkEffectPending>(hdr);
            FrameRegisterMsg(hdr->frameId, FRAME_MSG_TICK);
            break;
        case FRAME_MSG_DESTROY:
            SkEffectFreeRecord<SkEffectPending>(hdr);
            break;
        case FRAME_MSG_TICK:
            ASSERT_TEXT(sparkle, "ptr");
            // The layer is cleared only when the image changes, so ticks that fall within one
            // image cause no redraw.
            if (SkEffectAnimate(&sparkle->animation, SkEffectTickSeconds(p1)))
                FrameContentClearLayers(hdr->frameId, 0x1);
            return 0;
        case FRAME_MSG_DRAW:
            ASSERT_TEXT(sparkle, "ptr");
            if (const FrameMsgDraw* draw = SkEffectDraw(p1, 0x1))
                FrameContentAddImage(hdr->frameId, draw->client, s_skEffectPendingList,
                                     sparkle->animation.image, 0, nullptr);
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

uint32_t GmCtlSkEffectRechargeProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* recharge = SkEffectRecord<SkEffectRecharge>(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            recharge = SkEffectCreateRecord<SkEffectRecharge>(hdr);
            GmClockInit(&recharge->clock, 0);
            // The clock's model is built over a unit square and stretched to the client size at
            // draw, so a new size needs no new model.
            const float unit[4] = {0, 0, 1, 1};
            recharge->model = GmClockCreateModel(&recharge->clock, unit);
            break;
        }
        case FRAME_MSG_DESTROY:
            if (recharge) {
                if (recharge->model)
                    HandleClose(HandleFrom(recharge->model));
                GmClockRelease(&recharge->clock);
            }
            SkEffectFreeRecord<SkEffectRecharge>(hdr);
            break;
        case GM_CTL_SK_RECHARGE_MSG_SET:
            ASSERT_TEXT(recharge, "ptr");
            SkEffectRechargeSet(hdr, recharge, reinterpret_cast<const GmCtlSkImageTime*>(p1));
            return 0;
        case SKEFFECT_MSG_INSPECT:
            if (!recharge)
                return 0;
            reinterpret_cast<float*>(p2)[0] = recharge->clock.elapsedSeconds;
            reinterpret_cast<float*>(p2)[1] = recharge->clock.seconds;
            return 1;
        case FRAME_MSG_TICK:
            ASSERT_TEXT(recharge, "ptr");
            // When the clock has run out, the frame stops its ticks first and then tells its
            // parent, so one recharge gives one notice. The next set message starts the ticks
            // again.
            if (!GmClockAdvance(&recharge->clock, SkEffectTickSeconds(p1))) {
                FrameUnregisterMsg(hdr->frameId, FRAME_MSG_TICK);
                FrameNotifyParent(hdr->frameId, FRAME_NOTIFY_EX, 0, 0);
            }
            return 0;
        case FRAME_MSG_DRAW:
            ASSERT_TEXT(recharge, "ptr");
            if (const FrameMsgDraw* draw = SkEffectDraw(p1, 0x1); draw && recharge->model) {
                FrameContentAddModels(hdr->frameId, 1, &recharge->model, 0);
                GrTransformPush(GR_TRANSFORM_WORLD);
                GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
                // Scales the unit model to the client area. The world transform is restored
                // afterwards, so nothing else drawn is affected.
                GrTransformScale(GR_TRANSFORM_WORLD,
                                 Coord3f{draw->clientWidth, draw->clientHeight, 1});
                GrModelSetTransform(recharge->model, 0);
                GrTransformPop(GR_TRANSFORM_WORLD, 1);
            }
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

// The answer goes into a local pair first, so the caller's values stay untouched when the frame
// does not answer.
bool GmCtlSkRechargeGetTime(FrameId frameId, float* elapsed, float* total) {
    float time[2] = {0, 0};
    if (!FrameSendMsg(frameId, SKEFFECT_MSG_INSPECT, 0, reinterpret_cast<uintptr_t>(time)))
        return false;
    *elapsed = time[0];
    *total = time[1];
    return true;
}

uint32_t GmCtlSkEffectRequirementsProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* overlay = SkEffectRecord<SkEffectRequirements>(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_PROC_INITIALIZE:
            SkEffectCreateListOnce(&s_skEffectProvidedList, SKEFFECT_PROVIDED_ART);
            SkEffectCreateListOnce(&s_skEffectRequiredList, SKEFFECT_REQUIRED_ART);
            SkEffectCreateListOnce(&s_skEffectWeaponList, SKEFFECT_WEAPON_ART);
            SkEffectCreateListOnce(&s_skEffectFailedList, SKEFFECT_FAILED_ART);
            break;
        case FRAME_MSG_PROC_SHUTDOWN:
            SkEffectCloseList(&s_skEffectProvidedList);
            SkEffectCloseList(&s_skEffectRequiredList);
            SkEffectCloseList(&s_skEffectWeaponList);
            SkEffectCloseList(&s_skEffectFailedList);
            break;
        case FRAME_MSG_CREATE:
            SkEffectCreateRecord<SkEffectRequirements>(hdr);
            break;
        case FRAME_MSG_DESTROY:
            SkEffectFreeRecord<SkEffectRequirements>(hdr);
            break;
        case FRAME_MSG_DRAW:
            ASSERT_TEXT(overlay, "ptr");
            // 0x21 joins layers 0 and 5; SkEffectRequirementsDraw then sorts out which of the two
            // is invalid.
            if (const FrameMsgDraw* draw = SkEffectDraw(p1, 0x21))
                SkEffectRequirementsDraw(overlay, draw);
            return 0;
        case GM_CTL_SK_REQ_MSG_GET_FAILED:
            ASSERT_TEXT(overlay, "ptr");
            ASSERT_TEXT(p2, "requirementsFailed");
            *reinterpret_cast<uint32_t*>(p2) = overlay->shown.failed;
            return 0;
        case GM_CTL_SK_REQ_MSG_SET: {
            ASSERT_TEXT(overlay, "ptr");
            const auto& msg = *reinterpret_cast<const GmCtlSkRequirements*>(p1);
            // The draw indexes the weapon table with this value without a check of its own. The
            // "none" value 9 is allowed here because the draw skips it.
            ASSERT_TEXT(msg.weaponType <= SKILL_STIPULATIONS_WEAPON_TYPES,
                        "msg.requiredWeaponType <= SKILL_STIPULATIONS_WEAPON_TYPES");
            GmCtlSkRequirements& s = overlay->shown;
            // An equal state keeps the content, so owners may send the marks as often as they like
            // without causing redraws.
            const bool same = s.providedLink == msg.providedLink &&
                              s.requiredLink == msg.requiredLink &&
                              s.weaponType == msg.weaponType && s.failed == msg.failed;
            if (!same) {
                s = msg;
                FrameContentClear(hdr->frameId);
            }
            // The caller may pass a place for the answer, which gets 1 when the marks changed and
            // 0 when they did not; null is accepted.
            if (p2)
                *reinterpret_cast<uint32_t*>(p2) = same ? 0 : 1;
            return 0;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

namespace {

// Mission GM_MISSION_ICON_SPECIAL's marks: bits of word 3 of the character's
// mission bit sets. A set with fewer than four words holds none of them.
constexpr uint32_t SKEFFECT_SPECIAL_WORD = 3;
constexpr uint32_t SKEFFECT_SPECIAL_MARKS[] = {0x100000, 0x200000, 0x400000};
constexpr uint32_t SKEFFECT_MISSION_FLAG_GATED = 0x100;

bool SkEffectHasMark(const CBitArray& bits, uint32_t mark) {
    // The count is tested before the word is read, so a short set is never indexed past its end.
    return bits.Count() > SKEFFECT_SPECIAL_WORD && (bits[SKEFFECT_SPECIAL_WORD] & mark);
}

}  // namespace

uint32_t GmMissionGetAreaKind(uint32_t mission) {
    return ConstMissionGetClientData(mission)->kind[1];
}

// Gives the icon kind of a mission: locked, done, or the kind in its table row. The special
// mission is decided by its marks alone and its row is not read.
uint32_t GmMissionGetIconKind(uint32_t mission) {
    ASSERT_TEXT(mission < MISSIONS, "mission < MISSIONS");
    if (mission == GM_MISSION_ICON_SPECIAL) {
        const CBitArray& normal = CharCliGetMissionBits(0);
        const CBitArray& alternate = CharCliGetMissionCompleteBitsAlt();
        // Each of the three marks must be in at least one of the two sets, not all in the same
        // one. Normal 0x300000 with alternate 0x400000 is done; without the alternate mark it is
        // locked.
        for (const uint32_t mark : SKEFFECT_SPECIAL_MARKS)
            if (!SkEffectHasMark(normal, mark) && !SkEffectHasMark(alternate, mark))
                return GM_MISSION_ICON_KIND_LOCKED;
        return GM_MISSION_ICON_KIND_DONE;
    }
    const ConstMission* row = ConstMissionGetClientData(mission);
    // The row's word 1 is the mission's kind; kinds 4 and 5 may be gated by a
    // required bit.
    const uint32_t kind = row->world;
    // Locked needs all of these at once: kind 4 or 5, the gate flag, not completed yet, a required
    // bit named, and that bit not held. A completed mission is thus never shown as locked, even if
    // its required bit is missing.
    if ((kind == 4 || kind == 5) && (row->flags & SKEFFECT_MISSION_FLAG_GATED) &&
        !CharCliGetMissionCompleted(mission) && row->requiredBit != GM_MISSION_REQUIRED_BIT_NONE &&
        !CharCliGetMissionRequirementBits().BitTest(row->requiredBit))
        return GM_MISSION_ICON_KIND_LOCKED;
    return row->kind[1];
}
