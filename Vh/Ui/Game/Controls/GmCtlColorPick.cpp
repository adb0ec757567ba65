// The colour picker. See GmCtlColorPick.h.
#include "Vh/Ui/Game/Controls/GmCtlColorPick.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Gr/GrTexture.h"
#include "Vh/Const/ConstAppearance.h"
#include "Vh/Ui/Controls/UiCtl.h"

#include <cmath>

namespace {

// Lays out, tints and animates a grid of colour swatch buttons and keeps track of the picked one.
// The picker's proc owns a record and an image list; a rebuild tints one copy of the blank cell
// per colour and sends each swatch its image through GM_CTL_COLOR_SWATCH_MSG_SET. A swatch is a
// child button whose code equals its colour index, so a click notification carries the pick
// directly. Drawing a swatch chooses its target scale, and the tick moves the scale towards it and
// asks for redraws until it settles. The cell art is shared by the swatches, loaded and closed by
// the swatch proc's initialize and shutdown messages.
constexpr uint32_t COLORPICK_SWATCH_STYLES =
    CTLBTN_STYLE_CLICK_ON_PRESS | CTLBTN_STYLE_NO_BOX | CTLBTN_STYLE_RADIO;
constexpr uint32_t COLORPICK_ART_FORMAT = 2;
constexpr uint32_t COLORPICK_ART_OP = 7;
constexpr uint32_t COLORPICK_ART_FLAGS = 18;
constexpr uint32_t COLORPICK_SIDE = 32;
constexpr uint32_t COLORPICK_ART_CELLS = 4;
// Scale differences up to this count as settled. In a 32 unit cell it is 0.016 units, too little
// to see.
constexpr float COLORPICK_SCALE_EPSILON = 0.0005f;

HFrameImageList s_colorPickArt = nullptr;  // the shared art list of the swatches

struct ColorPickRecord {
    FrameId frameId;
    // Index of the picked swatch, or -1 for none; test the sign before using it as a child code.
    int32_t selection;
    uint32_t count;
    // Owned: created with the picker and closed when it is destroyed. The swatches only borrow the
    // handle.
    HFrameImageList imageList;
    // Non-zero makes swatch 0 draw without a colour; the other swatches ignore it.
    uint32_t firstIsNone;
    uint32_t colorKind;
    uint32_t rows;
};

struct ColorSwatchRecord {
    FrameId frameId;
    // Borrowed, as is imageList: destroying a swatch closes neither. Both stay null until the
    // first SET message, and the swatch then draws no images.
    HFrameImageList art;
    uint32_t index;
    HFrameImageList imageList;
    uint32_t noColor;
    float scale;
    // Written while drawing and read by the tick, so a change of state takes effect only after a
    // redraw.
    float targetScale;
    float velocity;
};

}  // namespace

// What the picker hands each swatch (EX 97).
struct GmCtlColorSwatchSet {
    HFrameImageList art;
    uint32_t index;
    HFrameImageList imageList;
    uint32_t noColor;
};

namespace {

// Null colours leave the images as they are and only refresh the swatches and the selection. A
// selection of -1 matches no index, which makes this the way to clear the pick.
void ColorPickRebuild(ColorPickRecord* picker, const uint32_t* colors, int32_t selection) {
    // The old mark goes first, while picker->selection still names it. On creation it is -1 and
    // there is nothing to uncheck.
    if (picker->selection >= 0)
        if (const FrameId old = FrameGetChild(picker->frameId, uint32_t(picker->selection)))
            CtlBtnSetChecked(old, false);
    Coord2f dims{}, pos{};
    HGrTexture blank = s_colorPickArt
                           ? FrameImageListGetImageTexture(
                                 s_colorPickArt, GM_CTL_COLOR_PICK_CELL_BLANK, &dims, &pos)
                           : nullptr;
    for (uint32_t i = 0; i < picker->count; ++i) {
        if (blank && colors) {
            // Each colour tints a fresh copy, because the blank cell is the source for the next
            // colours too. If the copy fails, the slot keeps its former image.
            if (HGrTexture tinted = GrTextureCopy(blank)) {
                ConstColorTransform transform = CONST_COLOR_IDENTITY;
                // Dye entries are unpacked with the new dye packing flag; any other kind takes the
                // guild path.
                if (picker->colorKind == GM_CTL_COLOR_KIND_ITEM_DYE)
                    ConstItemColorGetTransform(colors[i], ITEM_FLAG_NEW_DYE_PACKING, 0, &transform);
                else
                    ConstColorGetGuildTransformPacked(colors[i], &transform);
                GrTextureAdjustColor(tinted, transform.t[0], transform.t[1], transform.t[2],
                                     transform.t[3], transform.t[4]);
                FrameImageListSetImage(picker->imageList, i, tinted, Coord2u{0, 0}, 0, 0);
                // Closes this function's handle on every round, so that the copies don't pile up
                // over the loop.
                HandleClose(HandleFrom(tinted));
            }
        }
        const FrameId swatch = FrameGetChild(picker->frameId, i);
        if (!swatch)
            continue;
        // Lives on the stack only for the send below; the swatch copies the four fields while
        // handling the message.
        const GmCtlColorSwatchSet set{s_colorPickArt, i, picker->imageList,
                                      i == 0 ? picker->firstIsNone : 0};
        FrameSendMsg(swatch, GM_CTL_COLOR_SWATCH_MSG_SET, reinterpret_cast<uintptr_t>(&set), 0);
        if (int32_t(i) == selection)
            CtlBtnSetChecked(swatch, true);
    }
    if (blank)
        HandleClose(HandleFrom(blank));
    picker->selection = selection;
}

void ColorPickCreate(const FrameMsgHdr* hdr, uintptr_t p1) {
    ASSERT_TEXT(!*hdr->param, "!*hdr.param");
    // p1 points to a slot that holds the create pointer, so both levels must be non-null.
    ASSERT_TEXT(p1 && *reinterpret_cast<const uintptr_t*>(p1), "createParam");
    const auto& create =
        *reinterpret_cast<const GmCtlColorPickCreate*>(*reinterpret_cast<const uintptr_t*>(p1));
    // The row count is a divisor in the grid and size calculations.
    ASSERT_TEXT(create.rows, "m_rows");
    // The record goes into the frame's slot before any child exists, so messages that reach the
    // picker while its children are created find it.
    auto* picker = new ColorPickRecord{
        hdr->frameId, -1, create.count, nullptr, create.firstIsNone, create.colorKind, create.rows};
    *hdr->param = reinterpret_cast<uintptr_t>(picker);
    picker->imageList =
        FrameImageListCreate(COLORPICK_ART_FORMAT, COLORPICK_ART_OP, COLORPICK_ART_FLAGS,
                             Coord2u{COLORPICK_SIDE, COLORPICK_SIDE});
    // One image slot and one child per colour, both in index order. The shared index ties a swatch
    // to its tint and to the code in its notifications.
    for (uint32_t i = 0; i < create.count; ++i) {
        FrameImageListAllocImage(picker->imageList);
        FrameCreate(hdr->frameId, 0, i, GmCtlColorSwatchProc, i, nullptr);
    }
    // Runs last because it fills the image slots and messages the children made above.
    ColorPickRebuild(picker, create.colors, create.selection);
}

void ColorPickArrange(const ColorPickRecord& picker, const FrameMsgLayout& layout) {
    uint32_t columns = 0;
    float side = 0;
    GmCtlColorPickGrid(picker.count, picker.rows, layout.clientWidth, layout.clientHeight, &columns,
                       &side);
    for (uint32_t i = 0; i < picker.count; ++i) {
        const FrameId swatch = FrameGetChild(picker.frameId, i);
        if (!swatch)
            continue;
        const uint32_t row = i / columns;
        // Offsets are measured from the bottom edge, hence the subtraction to put row 0 at the
        // top. With 4 columns, side 30 and height 90, swatch 5 is in row 1, column 1 and lands at
        // (30, 30).
        const float offset[2] = {float(i % columns) * side,
                                 layout.clientHeight - side - float(row) * side};
        const float size[2] = {side, side};
        FrameSetRect(swatch, offset, size);
    }
}

void ColorSwatchDraw(ColorSwatchRecord* swatch, const FrameMsgDraw& draw) {
    const FrameId frame = swatch->frameId;
    uint32_t pushed = 0;
    // The button writes its pushed state through the pointer. Starting at 0 keeps the swatch
    // unpushed if nothing is written.
    FrameSendMsg(frame, CTLBTN_MSG_GET_PUSHED, 0, reinterpret_cast<uintptr_t>(&pushed));
    const bool selected = CtlBtnGetChecked(frame) || pushed;
    const bool lit = selected || FrameHasMouseFocus(frame) || FrameHasKeyFocus(frame);
    // Child 0 is the ring made on creation. It follows the checked or pushed state only, so
    // hovering enlarges a swatch without showing the ring.
    if (const FrameId ring = FrameGetChild(frame, 0))
        FrameShow(ring, selected);
    // A lit swatch moves up a layer so that its grown face isn't covered by neighbours at layer 0.
    FrameSetLayer(frame, lit ? 1 : 0);
    const uint32_t border = lit ? GM_CTL_COLOR_PICK_CELL_HIGHLIGHT : GM_CTL_COLOR_PICK_CELL_BORDER;
    swatch->targetScale = lit ? 1.0f : GM_CTL_COLOR_PICK_SCALE_REST;
    const float w = draw.clientWidth * swatch->scale, h = draw.clientHeight * swatch->scale;
    // Centres the scaled face in its cell: at scale 0.85 a 32 unit cell gives a 27.2 unit face
    // from 2.4 to 29.6.
    const float x0 = (draw.clientWidth - w) / 2, y0 = (draw.clientHeight - h) / 2;
    const float rect[4] = {x0, y0, x0 + w, y0 + h};
    // Bit n of invalidLayers stands for layer n. The border goes to layer 1 and the colour to
    // layer 0, and each is added only when its own layer needs content.
    if (swatch->art && (draw.invalidLayers & 0x2))
        FrameContentAddImage(frame, rect, swatch->art, border, 1, nullptr);
    if (swatch->imageList && !swatch->noColor && (draw.invalidLayers & 0x1))
        FrameContentAddImage(frame, rect, swatch->imageList, swatch->index, 0, nullptr);
}

void ColorSwatchTick(ColorSwatchRecord* swatch, float dt) {
    const float before = swatch->scale;
    GmCtlColorPickSpringStep(&swatch->scale, &swatch->velocity, swatch->targetScale, dt);
    // Redraws while the scale still moves or is still off its target. Testing both matters: a
    // spring starting from rest may barely move in a short step though it has far to go.
    if (std::fabs(swatch->scale - before) > COLORPICK_SCALE_EPSILON ||
        std::fabs(swatch->scale - swatch->targetScale) > COLORPICK_SCALE_EPSILON)
        FrameContentClear(swatch->frameId);
}

}  // namespace

void GmCtlColorPickGrid(uint32_t count, uint32_t rows, float width, float height, uint32_t* columns,
                        float* side) {
    ASSERT_TEXT(rows, "m_rows");
    *columns = count ? (count + rows - 1) / rows : 1;
    // For 4 columns and 3 rows in 200 by 90, across is 50 and down is 30, so the side is 30.
    const float across = width / float(*columns), down = height / float(rows);
    *side = across < down ? across : down;
}

// Advances a critically damped spring in closed form, with a cubic polynomial in place of exp(x).
// A long step therefore settles near the target instead of overshooting wildly, and a dt of 0
// changes nothing.
void GmCtlColorPickSpringStep(float* scale, float* velocity, float target, float dt) {
    const float omega = 2.0f / GM_CTL_COLOR_PICK_SPRING_TIME;
    const float x = omega * dt;
    // From scale 0.85 at rest towards 1 with dt 0.0375: x is 1, e is 0.375, d and t are both
    // -0.15, so the scale becomes 0.8875 and the velocity 1.5.
    const float e = 1.0f / (1.0f + x + 0.5f * x * x + x * x * x / 6.0f);
    const float d = *scale - target;
    // Needs the old velocity and the old distance, so it is computed before either output is
    // overwritten.
    const float t = (*velocity + omega * d) * dt;
    *scale = target + (d + t) * e;
    *velocity = (*velocity - omega * t) * e;
}

uint32_t GmCtlColorPickProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* picker = reinterpret_cast<ColorPickRecord*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            ColorPickCreate(hdr, p1);
            break;
        case FRAME_MSG_DESTROY:
            if (picker && picker->imageList)
                HandleClose(HandleFrom(picker->imageList));
            delete picker;
            *hdr->param = 0;
            break;
        case FRAME_MSG_NOTIFY:
            if (picker && p1) {
                const auto& notify = *reinterpret_cast<const FrameMsgNotify*>(p1);
                // The bound keeps the stored selection a valid swatch index. Other notifications
                // go on to the default handling.
                if (notify.notifyId == CTLBTN_NOTIFY_CLICKED && notify.childCode < picker->count) {
                    // Stored before the parent is told, so a parent that asks for the selection in
                    // its handler gets the new one.
                    picker->selection = int32_t(notify.childCode);
                    FrameNotifyParent(hdr->frameId, GM_CTL_COLOR_PICK_NOTIFY_PICKED,
                                      notify.childCode, 0);
                    return 0;
                }
            }
            break;
        case FRAME_MSG_LAYOUT:
            if (picker && p1)
                ColorPickArrange(*picker, *reinterpret_cast<const FrameMsgLayout*>(p1));
            break;
        case FRAME_MSG_CALC_SIZE:
            if (picker && p1) {
                const auto& calc = *reinterpret_cast<const FrameMsgCalcSize*>(p1);
                // The same column rule as GmCtlColorPickGrid, at 32 units a cell: 10 swatches in 3
                // rows ask for 128 by 96.
                const uint32_t columns =
                    picker->count ? (picker->count + picker->rows - 1) / picker->rows : 1;
                calc.outSize[0] = float(columns * COLORPICK_SIDE);
                calc.outSize[1] = float(picker->rows * COLORPICK_SIDE);
                return 0;
            }
            break;
        case GM_CTL_COLOR_PICK_MSG_GET_SELECTION:
            ASSERT_TEXT(picker, "ptr");
            if (p2)
                *reinterpret_cast<int32_t*>(p2) = picker->selection;
            return 0;
        case GM_CTL_COLOR_PICK_MSG_SELECT:
            ASSERT_TEXT(picker, "ptr");
            // Excludes -1 as well, since p1 is unsigned; clearing the selection takes a rebuild.
            ASSERT_TEXT(p1 < picker->count, "colorIndex < m_colorCount");
            if (const FrameId swatch = FrameGetChild(hdr->frameId, uint32_t(p1))) {
                // Skips the uncheck when the same swatch is selected again.
                if (picker->selection >= 0 && uint32_t(picker->selection) != p1)
                    if (const FrameId old =
                            FrameGetChild(hdr->frameId, uint32_t(picker->selection)))
                        CtlBtnSetChecked(old, false);
                CtlBtnSetChecked(swatch, true);
            }
            picker->selection = int32_t(p1);
            return 0;
        case GM_CTL_COLOR_PICK_MSG_REBUILD:
            ASSERT_TEXT(picker && p1, "ptr");
            ColorPickRebuild(picker, reinterpret_cast<const GmCtlColorPickRebuild*>(p1)->colors,
                             reinterpret_cast<const GmCtlColorPickRebuild*>(p1)->selection);
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

uint32_t GmCtlColorSwatchProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* swatch = reinterpret_cast<ColorSwatchRecord*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: {
            // Makes the swatch a button: messages passed to FrameDefProc reach CtlBtnProc, which
            // the checked and pushed queries rely on. The styles are added to those the caller
            // gave.
            const auto* create = reinterpret_cast<const FrameClassCreate*>(p1);
            *create->styles |= COLORPICK_SWATCH_STYLES;
            *create->baseProc = CtlBtnProc;
            *create->baseCreateParam = 0;
            return 0;
        }
        case FRAME_MSG_PROC_INITIALIZE: {
            // One list serves the whole class, so initialize and shutdown must alternate.
            ASSERT_TEXT(!s_colorPickArt, "!sm_artList");
            char16_t path[FILE_ID_PATH_CHARS];
            FileIdToPath(GM_CTL_COLOR_PICK_ART, path);
            s_colorPickArt = FrameImageListCreateFromArt(
                COLORPICK_ART_FORMAT, COLORPICK_ART_OP, COLORPICK_ART_FLAGS,
                Coord2u{COLORPICK_SIDE, COLORPICK_SIDE},
                Coord2u{COLORPICK_SIDE * COLORPICK_ART_CELLS, COLORPICK_SIDE}, path,
                COLORPICK_ART_CELLS);
            break;
        }
        case FRAME_MSG_PROC_SHUTDOWN:
            ASSERT_TEXT(s_colorPickArt, "sm_artList");
            HandleClose(HandleFrom(s_colorPickArt));
            s_colorPickArt = nullptr;
            break;
        case FRAME_MSG_CREATE: {
            ASSERT_TEXT(!swatch, "!*hdr.param");
            // The picker passes the index itself as the create value, not a pointer to it.
            const uint32_t index = p1 ? uint32_t(*reinterpret_cast<const uintptr_t*>(p1)) : 0;
            swatch = new ColorSwatchRecord{hdr->frameId,
                                           nullptr,
                                           index,
                                           nullptr,
                                           0,
                                           GM_CTL_COLOR_PICK_SCALE_REST,
                                           GM_CTL_COLOR_PICK_SCALE_REST,
                                           0};
            *hdr->param = reinterpret_cast<uintptr_t>(swatch);
            if (const FrameId ring =
                    FrameCreate(hdr->frameId, 0, 0, UiCtlAnimSelectionProc, 0, nullptr)) {
                FrameShow(ring, false);
                // Above both layers that ColorSwatchDraw gives the swatch itself.
                FrameSetLayer(ring, 2);
                FrameSetMouseFlags(ring, 0, ~0u);
            }
            // The spring advances only on ticks; without this the swatch would stay at its resting
            // scale.
            FrameRegisterMsg(hdr->frameId, FRAME_MSG_TICK);
            break;
        }
        case FRAME_MSG_DESTROY:
            delete swatch;
            *hdr->param = 0;
            break;
        case FRAME_MSG_DRAW_ELEMENT:
            return 0;  // the swatch draws its own face
        case FRAME_MSG_DRAW:
            if (swatch && p1)
                ColorSwatchDraw(swatch, *reinterpret_cast<const FrameMsgDraw*>(p1));
            break;
        case FRAME_MSG_LAYOUT:
            if (const FrameId ring = FrameGetChild(hdr->frameId, 0); ring && p1) {
                const auto& layout = *reinterpret_cast<const FrameMsgLayout*>(p1);
                // The ring covers the whole cell, whatever the current scale of the face.
                const float offset[2] = {0, 0}, size[2] = {layout.clientWidth, layout.clientHeight};
                FrameSetRect(ring, offset, size);
            }
            break;
        case FRAME_MSG_MOUSE_FOCUS:
        case FRAME_MSG_KEY_FOCUS:
            // Forces a redraw, which reads the new focus state and sets the scale target for the
            // tick.
            FrameContentClear(hdr->frameId);
            break;
        case FRAME_MSG_TICK:
            if (swatch && p1)
                ColorSwatchTick(swatch, reinterpret_cast<const FrameMsgTick*>(p1)->elapsed);
            break;
        case GM_CTL_COLOR_SWATCH_MSG_SET:
            if (swatch && p1) {
                const auto& set = *reinterpret_cast<const GmCtlColorSwatchSet*>(p1);
                swatch->art = set.art;
                swatch->index = set.index;
                swatch->imageList = set.imageList;
                swatch->noColor = set.noColor;
                FrameContentClear(hdr->frameId);
            }
            return 0;
        case GM_CTL_COLOR_SWATCH_MSG_GET_SCALE:
            if (swatch && p2)
                *reinterpret_cast<float*>(p2) = swatch->scale;
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
