// The game's floating dialog: the background art with its title bar, the
// title and hotkey text, the close and collapse buttons, the hit regions
// that let the framework move, resize, close and collapse the frame, the
// close keys, the placement notice after the player moved it, and in the
// large layout the placement over the screen above one dimming backdrop.
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlDlgInt.h"

#include "Base/Os/Input.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameGamepad.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Frame/FrameNonclient.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Vh/Comm/CommCli.h"
#include "Vh/Pref/Pref.h"

#include <algorithm>

namespace {

// One strip for the whole dialog class, made when the class initializes and closed when it shuts
// down; a dialog only borrows it while drawing.
HFrameImageList s_imgList = nullptr;
// 0 while no backdrop exists. It is a sibling of the dialog that created it, not a child, so it
// has to be destroyed explicitly.
FrameId s_backdrop = 0;
// May be null; the pad glyph is then left out.
UiCtlCommandArtProc s_commandArt = nullptr;

}  // namespace

namespace UiCtlDlgShared {

// Images of the button strip.
constexpr uint32_t IMAGE_CLOSE = 0;
// The hovered image follows each of these two directly: 3 and 4 for collapse, 5 and 6 for expand.
// Close takes 0 to 2, so the order in the art is fixed by this code.
constexpr uint32_t IMAGE_COLLAPSE = 3;
constexpr uint32_t IMAGE_EXPAND = 5;

constexpr uint32_t TITLE_COLOR = 0xffdcdcdc;
constexpr uint32_t TINT_COLOR = 0x50ffffff;
constexpr uint32_t BACKDROP_COLOR = 0x9f000000;
constexpr uint32_t TITLE_CHARS = 64;
constexpr uint32_t TITLE_LAYOUT = FRAME_TEXT_VCENTER | FRAME_TEXT_SINGLE_LINE;
constexpr uint32_t TITLE_EXTRA = 0x40;

// The layout numbers for untitled, large and normal titled dialogs. Margins, HitTest and Draw all
// read them from here, so a changed value moves the drawn art and its hit region together. Offsets
// are relative to the top right corner, with y growing upwards.
Sizes SizesOf(uint32_t style) {
    if (!(style & UI_CTL_DLG_STYLE_TITLE))
        return {16, 0, 0, 2, -10, 0, -28};
    if (style & UI_CTL_DLG_STYLE_LARGE)
        return {24, 38, 48, -6, -8, 8, -26};
    return {16, 20, 32, -2, -8, 0, -26};
}

bool IsLarge(uint32_t stored) {
    return (stored & UI_CTL_DLG_STYLE_TITLE) && ClientFeatureIsEnabled(CLIENT_FEATURE_MOBILE_HUD);
}

// Turns the stored class flags into the style to work with. A resize bit brings in the title bar,
// but the large layout is decided from the stored flags, so a dialog with only resize bits gets a
// title without becoming large. Only these two bits are ever added; the others can be read from
// either form.
uint32_t EffectiveStyle(uint32_t stored) {
    uint32_t style = stored;
    if (style & (UI_CTL_DLG_STYLE_RESIZE_X | UI_CTL_DLG_STYLE_RESIZE_Y))
        style |= UI_CTL_DLG_STYLE_TITLE;
    if (IsLarge(stored))
        style |= UI_CTL_DLG_STYLE_LARGE;
    return style;
}

void ArtPath(uint32_t fileId, char16_t path[FILE_ID_PATH_CHARS]) {
    FileIdToPath(fileId, path);
}

// Computes the space between the frame edge and the client area. The title is tested first because
// a title bar already makes room for the buttons, so close and collapse affect the top only on
// untitled dialogs. There they replace the top margin instead of adding to it, which makes it the
// same for thin and normal borders.
void Margins(uint32_t style, FrameMargins* margins) {
    *margins = {9, 10, 9, 3};
    if (!(style & UI_CTL_DLG_STYLE_THIN)) {
        margins->left += 5;
        margins->right += 5;
        margins->bottom += 6;
        margins->top += 7;
    }
    const Sizes sizes = SizesOf(style);
    if (style & UI_CTL_DLG_STYLE_TITLE)
        margins->top += sizes.title;
    else if (style & UI_CTL_DLG_STYLE_CLOSE)
        margins->top = sizes.button - sizes.buttonTop + 2;
    else if (style & UI_CTL_DLG_STYLE_COLLAPSE)
        margins->top = 16 - sizes.buttonTop + 2;
}

// Half-open on both axes: the lower edge belongs to the rectangle and the upper one does not, so
// two rectangles that share an edge never both claim a point.
bool Inside(float x, float y, float x0, float x1, float y0, float y1) {
    return x0 <= x && x < x1 && y0 <= y && y < y1;
}

// The first region that matches wins. The title bar comes last because the buttons lie on top of
// it; tested earlier, it would turn a click on them into a drag. When nothing matches, the result
// is left as the sender set it.
void HitTest(uint32_t style, const FrameMsgHitTest& hit) {
    const float x = hit.x, y = hit.y, w = hit.width, h = hit.height;
    const Sizes s = SizesOf(style);
    const uint32_t resize = style & (UI_CTL_DLG_STYLE_RESIZE_X | UI_CTL_DLG_STYLE_RESIZE_Y);
    // The grip is the bottom right corner, 28 wide and 24 high. In a frame 300 wide it covers x
    // from 272 up to but not including 300, and y from 0 up to 24. One corner serves all three
    // cases; the resize bits choose which edges it drags.
    if (resize && Inside(x, y, w - 28, w, 0, 24)) {
        *hit.result = resize == (UI_CTL_DLG_STYLE_RESIZE_X | UI_CTL_DLG_STYLE_RESIZE_Y)
                          ? FRAME_ELEMENT_SIZE_BOTTOMRIGHT
                      : resize == UI_CTL_DLG_STYLE_RESIZE_X ? FRAME_ELEMENT_SIZE_RIGHT
                                                            : FRAME_ELEMENT_SIZE_BOTTOM;
        return;
    }
    // The slop widens the region on all four sides, so the button can be hit slightly outside its
    // image.
    if ((style & UI_CTL_DLG_STYLE_CLOSE) &&
        Inside(x, y, w + s.closeHitRight - s.button - s.slop, w + s.closeHitRight + s.slop,
               h + s.buttonTop - s.button - s.slop, h + s.buttonTop + s.slop)) {
        *hit.result = FRAME_ELEMENT_CLOSE;
        return;
    }
    if ((style & UI_CTL_DLG_STYLE_COLLAPSE) &&
        Inside(x, y, w + s.collapseRight - 16, w + s.collapseRight, h + s.buttonTop - 16,
               h + s.buttonTop)) {
        *hit.result = FRAME_ELEMENT_TOGGLE;
        return;
    }
    if ((style & UI_CTL_DLG_STYLE_TITLE) && Inside(x, y, 0, w, h - s.title, h))
        *hit.result = FRAME_ELEMENT_CAPTION;
}

// The body art of a titled dialog: one of five by the resize bits and the
// fill colour.
uint32_t BodyArt(uint32_t style, uint32_t fill) {
    const uint32_t resize = style & (UI_CTL_DLG_STYLE_RESIZE_X | UI_CTL_DLG_STYLE_RESIZE_Y);
    if (!resize)
        return UI_CTL_DLG_ART_BODY;
    // A nonzero fill outranks the resize direction, so all resizable dialogs with a fill share one
    // art.
    if (fill)
        return UI_CTL_DLG_ART_BODY_FILLED;
    if (resize == UI_CTL_DLG_STYLE_RESIZE_X)
        return UI_CTL_DLG_ART_BODY_RESIZE_X;
    if (resize == UI_CTL_DLG_STYLE_RESIZE_Y)
        return UI_CTL_DLG_ART_BODY_RESIZE_Y;
    return UI_CTL_DLG_ART_BODY_RESIZE;
}

// Adds art stretched over the rectangle in sliced thirds. A color of 0 means untinted: the model
// is then not requested and there is no handle to close.
void AddSliced(FrameId frameId, const float rect[4], uint32_t fileId, float artW, float artH,
               uint32_t layer, uint32_t color) {
    char16_t path[FILE_ID_PATH_CHARS];
    ArtPath(fileId, path);
    const float dims[2] = {artW, artH};
    HGrModel model = nullptr;
    FrameContentAddArtSlicedThirds(frameId, rect, path, dims, ART_TEX_OP, 0, layer,
                                   color ? &model : nullptr);
    if (model) {
        GrModelSetColor(model, color);
        HandleClose(HandleFrom(model));
    }
}

// Adds a one-color quad. The material is created for this call and its handle closed at the end,
// as otherwise each redraw would leave one behind.
void AddSolid(FrameId frameId, const float rect[4], uint32_t argb, uint32_t layer) {
    HGrMaterial material = GrMaterialCreateSolidPlain(argb);
    const float texPos[2] = {0, 0}, texDims[2] = {1, 1};
    FrameContentAddMaterialQuad(frameId, rect, material, texPos, texDims, layer, nullptr);
    HandleClose(HandleFrom(material));
}

// Writes the title, with the hotkey behind it as in "Map  [M]". The hotkey is dropped while a
// gamepad is in use, and a missing title counts as empty. Text beyond the 64 character buffer does
// not fit.
void DrawTitle(FrameId frameId, uint32_t style, const Sizes& s, const float f[4]) {
    const char16_t* title = FrameGetTitle(frameId);
    const char16_t* hotkey = FrameGetHotkeyText(frameId);
    char16_t text[TITLE_CHARS + 1];
    if (hotkey && hotkey[0] && !FrameGamepadIsActive())
        StrPrintf(text, TITLE_CHARS + 1, u"%s  [%s]", title ? title : u"", hotkey);
    else
        StrCopy(text, title ? title : u"", TITLE_CHARS + 1);
    if (!text[0])
        return;
    // Keeps the text clear of the buttons: with a close button 16 wide, 46 units stay free on the
    // right, without one only 16.
    const float right = (style & UI_CTL_DLG_STYLE_CLOSE) ? s.button + 30 : 16;
    const float rect[4] = {f[0] + 16, f[3] - s.title, f[2] - right, f[3]};
    const int32_t textStyle = (style & UI_CTL_DLG_STYLE_LARGE) ? 8 : 1;
    FrameContentAddText(frameId, text, StrLen(text), rect, TITLE_LAYOUT, textStyle, TITLE_EXTRA,
                        TITLE_COLOR, nullptr, nullptr, 3);
}

// Rebuilds only the layers marked invalid. Bit n of the mask stands for layer n, so each test must
// match the layer number passed to the add call below it: 0x2 goes with layer 1, 0x20 with layer
// 5. A mismatch would add content twice or leave it missing after a partial clear.
void Draw(const FrameMsgHdr* hdr, uint32_t style, const FrameMsgDraw& draw, uint32_t fill,
          HFrameImageList imgList, bool titleText) {
    const FrameId frameId = hdr->frameId;
    const uint32_t layers = draw.invalidLayers;
    const float* f = draw.frame;
    const Sizes s = SizesOf(style);
    const bool titled = (style & UI_CTL_DLG_STYLE_TITLE) != 0;
    // The background reaches beyond the frame on every side. A frame from (0, 0) to (200, 100)
    // gets art from (-3, -5) to (203, 112).
    const float back[4] = {f[0] - 3, f[1] - 5, f[2] + 3, f[3] + 12};
    if (layers & 0x2) {
        if (!titled) {
            AddSliced(frameId, back, UI_CTL_DLG_ART_PLAIN, 128, 128, 1,
                      (style & UI_CTL_DLG_STYLE_TINT) ? TINT_COLOR : 0);
        } else {
            // Strip and body meet at one y and do not overlap. With a strip of 32 and a background
            // top of 112, the strip covers 80 to 112 and the body everything below 80.
            const float strip[4] = {back[0], back[3] - s.titleStrip, back[2], back[3]};
            const float body[4] = {back[0], back[1], back[2], back[3] - s.titleStrip};
            AddSliced(frameId, strip, UI_CTL_DLG_ART_TITLE, 128, 32, 1, 0);
            AddSliced(frameId, body, BodyArt(style, fill), 128, 128, 1, 0);
        }
    }
    // The fill needs a nonzero alpha byte: 0x00ff0000 adds no quad, although BodyArt still picks
    // the filled art for it on a resizable dialog.
    if ((layers & 0x1) && titled && (fill >> 24)) {
        const float rect[4] = {back[0] + 10, back[1] + 14, back[2] - 10, back[3] - s.titleStrip};
        AddSolid(frameId, rect, fill, 0);
    }
    if ((layers & 0x8) && titled && titleText)
        DrawTitle(frameId, style, s, f);
    uint32_t click = 0, track = 0;
    FrameNonclientGetElements(frameId, &click, &track);
    const bool collapsed = UiCtlDlgIsCollapsed(frameId);
    if ((layers & 0x4) && (style & UI_CTL_DLG_STYLE_CLOSE) && imgList) {
        // Image 0 is idle, 1 hovered, 2 hovered and pressed. Dragging a pressed pointer off the
        // button shows 0 again, since the hover is tested first.
        uint32_t image = IMAGE_CLOSE;
        if (track == FRAME_ELEMENT_CLOSE)
            image = click == FRAME_ELEMENT_CLOSE ? 2 : 1;
        const float rect[4] = {f[2] - s.button - 8, f[3] + s.buttonTop - s.button, f[2] - 8,
                               f[3] + s.buttonTop};
        FrameContentAddImage(frameId, rect, imgList, image, 2, nullptr);
    }
    // The glyph follows the conditions under which UiCtlDlgSetCloseKeys registers the close key,
    // so it is not shown for a key that would do nothing.
    if ((layers & 0x20) && (style & UI_CTL_DLG_STYLE_CLOSE) && FrameGamepadIsActive() &&
        !(hdr->classFlags & UI_CTL_DLG_STYLE_NO_KEYS) && !collapsed && s_commandArt) {
        // The glyph of the pad input bound to the close key command.
        HFrameImageList list = nullptr;
        uint32_t index = 0;
        if (s_commandArt(UI_CTL_DLG_KEY_CLOSE, &list, &index) && list) {
            const float rect[4] = {f[2] - 16, f[3] - 22, f[2] - 3, f[3] - 9};
            FrameContentAddImage(frameId, rect, list, index, 5, nullptr);
        }
    }
    if ((layers & 0x4) && (style & UI_CTL_DLG_STYLE_COLLAPSE) && imgList) {
        uint32_t image = collapsed ? IMAGE_EXPAND : IMAGE_COLLAPSE;
        // Only a hover without a press moves on to the next image; pressing goes back to the idle
        // one.
        if (track == FRAME_ELEMENT_TOGGLE && click != FRAME_ELEMENT_TOGGLE)
            ++image;
        const float rect[4] = {f[2] + s.collapseRight - 16, f[3] + s.buttonTop - 16,
                               f[2] + s.collapseRight, f[3] + s.buttonTop};
        FrameContentAddImage(frameId, rect, imgList, image, 2, nullptr);
    }
}

void NotifyPlacement(FrameId frameId) {
    // Receivers get a pointer to this local, so they must copy the id and not keep the pointer.
    FrameId id = frameId;
    FrameBroadcastMsg(UI_MSG_DLG_PLACED, reinterpret_cast<uintptr_t>(&id), 0);
}

}  // namespace UiCtlDlgShared

using namespace UiCtlDlgShared;

// Stores the lookup without redrawing anything; a dialog already on screen picks it up the next
// time its glyph layer is rebuilt.
void UiCtlSetCommandArtProc(UiCtlCommandArtProc proc) {
    s_commandArt = proc;
}

// The collapsed state lives only in the frame's position flags, so there is no second copy here to
// keep in step.
bool UiCtlDlgIsCollapsed(FrameId frameId) {
    FramePosition position{};
    FrameGetPosition(frameId, &position);
    return (position.flags & FRAME_POS_TOGGLED) != 0;
}

// Brings the registered keys in line with the current state and can be called repeatedly. It has
// to run again whenever the collapsed state or the preference changes. A collapsed dialog gives up
// both keys.
void UiCtlDlgSetCloseKeys(FrameId frameId, bool closable, bool keysAllowed) {
    if (closable && keysAllowed && !UiCtlDlgIsCollapsed(frameId)) {
        FrameRegisterKey(frameId, UI_CTL_DLG_KEY_CLOSE, 0);
        // The preference takes away only Escape; the close command stays registered. Until
        // preferences are initialized Escape closes the dialog, and a later PREF_MSG_FLAG corrects
        // that, which is why this branch must unregister and not merely skip.
        if (PrefIsInitialized() && PrefGetFlag(UI_CTL_DLG_PREF_FLAG_NO_ESCAPE))
            FrameUnregisterKey(frameId, OS_KEY_ESC, 0);
        else
            FrameRegisterKey(frameId, OS_KEY_ESC, 0);
    } else {
        FrameUnregisterKey(frameId, UI_CTL_DLG_KEY_CLOSE, 0);
        FrameUnregisterKey(frameId, OS_KEY_ESC, 0);
    }
}

void UiCtlDlgUpdateCloseKeys(FrameId frameId, uint32_t style) {
    UiCtlDlgSetCloseKeys(frameId, (style & UI_CTL_DLG_STYLE_CLOSE) != 0,
                         !(style & UI_CTL_DLG_STYLE_NO_KEYS));
}

// Sizes the dialog from the screen, with its bottom at y 0. Wide screens get larger side margins:
// 1920 by 1080 has a ratio of 1.78, so x is 120, the width 1680 and the height 1063.8. At 1024 by
// 768 the ratio is 1.33, giving x 5.12 and a width of 1013.76. The height test keeps an empty
// screen from dividing by zero.
void UiCtlDlgPlaceLarge(FrameId frameId) {
    float offset[2], size[2], extent[2];
    uint32_t flags = 0;
    FrameGetPlacement(0, offset, size, extent, &flags);
    const float w = size[0], h = size[1];
    float a = 0.005f, c = 0.005f, d = 0.01f;
    if (h > 0 && w / h >= 1.618f) {
        a = 0.0625f;
        c = 0.0625f;
        d = 0.015f;
    }
    const float at[2] = {a * w, 0}, extentOut[2] = {(1 - a - c) * w, (1 - d) * h};
    FrameSetRect(frameId, at, extentOut);
}

void UiCtlPlaceFullScreen(FrameId frameId) {
    float offset[2], size[2], extent[2];
    uint32_t flags = 0;
    FrameGetPlacement(0, offset, size, extent, &flags);
    // Taken from the shorter side, so the margin is equally wide all round. The clamps below keep
    // the size from going negative.
    const float margin = UI_CTL_FULL_SCREEN_MARGIN * std::min(size[0], size[1]);
    const float at[2] = {margin, margin};
    const float inner[2] = {std::max(size[0] - 2 * margin, 0.0f),
                            std::max(size[1] - 2 * margin, 0.0f)};
    FrameSetRect(frameId, at, inner);
}

// The dimming frame behind a large dialog. Its parameter word holds the id of the dialog that
// created it, and releasing the mouse over it closes that dialog. The backdrop is not destroyed
// here but in the dialog's own destroy message.
uint32_t UiCtlDlgBackdropProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            *hdr->param = *reinterpret_cast<const uintptr_t*>(p1);
            FrameSetMouseFlags(hdr->frameId, 1, 0);
            break;
        case FRAME_MSG_DRAW: {
            const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
            if (!(draw->invalidLayers & 0x1))
                break;
            float offset[2], size[2], extent[2];
            uint32_t flags = 0;
            FrameGetPlacement(0, offset, size, extent, &flags);
            // Covers the larger of the screen and the backdrop's own frame, so no undimmed border
            // remains when the two differ.
            const float rect[4] = {0, 0, std::max(size[0], draw->frame[2]),
                                   std::max(size[1], draw->frame[3])};
            AddSolid(hdr->frameId, rect, BACKDROP_COLOR, 0);
            break;
        }
        case FRAME_MSG_MOUSE_UP:
            ASSERT_TEXT(*hdr->param, "hdr.param");
            FrameClose(FrameId(*hdr->param));
            break;
        default:
            break;
    }
    return 0;
}

// The frame's parameter word holds the fill color. Cases that break go on to FrameDefProc; those
// that return have answered the message completely. The style is worked out anew for each message,
// so a change of the mobile HUD feature takes effect without recreating the dialog.
uint32_t UiCtlDlgProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    const uint32_t style = EffectiveStyle(hdr->classFlags);
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = CtlDefDlgProc;
            return 0;
        case FRAME_MSG_PROC_INITIALIZE: {
            ASSERT_TEXT(!s_imgList, "!s_imgList");
            char16_t path[FILE_ID_PATH_CHARS];
            ArtPath(UI_CTL_DLG_ART_BUTTONS, path);
            // The 128 by 16 strip holds eight images of 16 by 16.
            s_imgList = FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, 0, 0, Coord2u{16, 16},
                                                    Coord2u{128, 16}, path, 8);
            return 0;
        }
        case FRAME_MSG_PROC_SHUTDOWN:
            if (s_imgList)
                HandleClose(HandleFrom(s_imgList));
            // Cleared so that a later initialize passes its assertion.
            s_imgList = nullptr;
            return 0;
        case FRAME_MSG_DRAW:
            Draw(hdr, style, *reinterpret_cast<const FrameMsgDraw*>(p1), uint32_t(*hdr->param),
                 s_imgList, true);
            break;
        case FRAME_MSG_CREATE:
            UiCtlDlgUpdateCloseKeys(hdr->frameId, hdr->classFlags);
            FrameRegisterMsg(hdr->frameId, PREF_MSG_FLAG);
            FrameRegisterMsg(hdr->frameId, FRAME_MSG_GAMEPAD_MODE);
            // A single backdrop is enough: a second one would darken the screen twice.
            if ((style & UI_CTL_DLG_STYLE_LARGE) && !s_backdrop) {
                s_backdrop = FrameCreate(FrameGetParent(hdr->frameId), 0x80, 0,
                                         UiCtlDlgBackdropProc, hdr->frameId, nullptr);
                // One depth layer below the dialog: siblings of one layer are
                // drawn layer by layer together, which would put the dim over
                // the dialog's own background and fill and let the backdrop
                // take the pointer over the dialog's title bar.
                if (s_backdrop)
                    FrameSetLayer(s_backdrop, FrameGetLayer(hdr->frameId) - 1);
            }
            break;
        case FRAME_MSG_DESTROY:
            if (s_backdrop) {
                // The static is cleared before the destroy call, so nothing that runs during it
                // sees a dying id. The validity check matters because the backdrop shares the
                // dialog's parent and may already be gone when that parent is torn down.
                const FrameId backdrop = s_backdrop;
                s_backdrop = 0;
                if (FrameIsValid(backdrop))
                    FrameDestroy(backdrop);
            }
            break;
        case FRAME_MSG_GET_MARGINS:
            Margins(style, reinterpret_cast<FrameMargins*>(p2));
            return 0;
        case FRAME_MSG_HIT_TEST:
            HitTest(style, *reinterpret_cast<const FrameMsgHitTest*>(p1));
            return 0;
        case FRAME_MSG_KEY_DOWN: {
            const uint32_t key = reinterpret_cast<const FrameMsgKey*>(p1)->key;
            if (key == OS_KEY_ESC || key == UI_CTL_DLG_KEY_CLOSE) {
                FrameClose(hdr->frameId);
                // Reports the key as handled, so it does not reach the default processing as well.
                return 1;
            }
            break;
        }
        case FRAME_MSG_NONCLIENT_STATE: {
            const uint32_t changed = reinterpret_cast<const FrameMsgNonclientState*>(p1)->changed;
            // Each element number is a bit position in the changed mask. 0x24 clears layers 2 and
            // 5, the buttons and the pad glyph; background and title do not depend on hover and
            // are kept.
            if (changed & ((1u << FRAME_ELEMENT_CLOSE) | (1u << FRAME_ELEMENT_TOGGLE)))
                FrameContentClearLayers(hdr->frameId, 0x24);
            break;
        }
        case FRAME_MSG_NONCLIENT_TOGGLE:
            NotifyPlacement(hdr->frameId);
            // A receiver of the broadcast may have destroyed the dialog, so its id is checked
            // before the keys are touched. They need updating because collapsing releases them and
            // expanding takes them back.
            if (FrameIsValid(hdr->frameId))
                UiCtlDlgUpdateCloseKeys(hdr->frameId, hdr->classFlags);
            break;
        case FRAME_MSG_PLACED:
            // A position can carry the collapsed flag to a dialog that has no collapse button, and
            // the player could not expand it again. The flag is removed before the close keys are
            // updated, as they depend on it. A placed message caused by this change finds the flag
            // clear and does not repeat it.
            if (!(style & UI_CTL_DLG_STYLE_COLLAPSE) && UiCtlDlgIsCollapsed(hdr->frameId)) {
                FramePosition position{};
                FrameGetPosition(hdr->frameId, &position);
                position.flags &= ~FRAME_POS_TOGGLED;
                FrameSetPosition(hdr->frameId, &position);
            }
            UiCtlDlgUpdateCloseKeys(hdr->frameId, hdr->classFlags);
            break;
        case FRAME_MSG_LAYOUT:
            // Each layout pass sets the rectangle from the screen again, so a large dialog does
            // not keep any other placement.
            if (style & UI_CTL_DLG_STYLE_LARGE)
                UiCtlDlgPlaceLarge(hdr->frameId);
            break;
        case FRAME_MSG_MOVE_END:
        case FRAME_MSG_RESIZE_END:
            if (!(style & UI_CTL_DLG_STYLE_NO_NOTICE))
                NotifyPlacement(hdr->frameId);
            break;
        case FRAME_MSG_GAMEPAD_MODE:
            // Everything is cleared because the mode affects both the title's hotkey text and the
            // pad glyph.
            FrameContentClear(hdr->frameId);
            break;
        case PREF_MSG_FLAG:
            if (reinterpret_cast<const PrefMsgValue*>(p1)->pref == UI_CTL_DLG_PREF_FLAG_NO_ESCAPE)
                UiCtlDlgUpdateCloseKeys(hdr->frameId, hdr->classFlags);
            break;
        case UI_CTL_DLG_MSG_SET_FILL: {
            const uint32_t color = *reinterpret_cast<const uint32_t*>(p1);
            // Setting the same color again costs no redraw. A new one clears all layers, not just
            // the fill, because the body art may change with it.
            if (color != uint32_t(*hdr->param)) {
                *hdr->param = color;
                FrameContentClear(hdr->frameId);
            }
            return 0;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
