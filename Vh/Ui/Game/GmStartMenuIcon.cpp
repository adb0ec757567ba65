// The start-menu icon (see GmStartMenuIcon.h).
#include "Vh/Ui/Game/GmStartMenuIcon.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDragModel.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameCursor.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Game/GmHud.h"
#include "Vh/Ui/UiArt.h"
#include "Vh/Ui/UiTip.h"

#include <string>

namespace {

// Runs one start-menu icon as an extension of the stock button control. GmStartMenuIconProc makes
// a record when the frame is created, keeps its address in the frame's parameter and passes later
// messages to SiOnMessage, after which nearly all of them still reach the button's own procedure.
// A press is remembered, a move far enough away from it starts a drag that carries a model of the
// icon, and the end of the drag becomes a notification; placing or removing is left to the parent.
// The icons share one counted image list, so SiCreate and SiDestroy must run in pairs.
constexpr uint32_t SI_IMAGES = 72;
constexpr uint32_t SI_CURSOR_GRAB = 134684;
constexpr uint32_t SI_CURSOR_ARROW = 8957;
constexpr uint32_t SI_CURSOR_NO_DROP = 89820;
constexpr uint32_t SI_CURSOR_DROP = 9075;
constexpr uint32_t SI_BUTTON_STYLES = 0x40000;
constexpr uint32_t SI_LAYER = 5;
constexpr float SI_TEXTURE_SCALE = 0.875f;  // the 21 of 24 pixels the art fills
constexpr uint32_t SI_MODEL_COLOR = 0x80808080;
constexpr uint32_t SI_TEX_OP = 7;
constexpr uint32_t SI_LAYER_FLAGS = 18;
constexpr uint32_t SI_MATERIAL_FLAGS = 0x20003e0;
constexpr uint32_t SI_SORT_ORDER = 9;
constexpr uint32_t SI_FIRST_BUTTON = 0;
// Indexed by item; the value times START_ICON_IMAGES_PER_GROUP is the item's first image. The
// highest group, 17, covers images 68 to 71, the last of SI_IMAGES, so a larger number here would
// run past the art.
constexpr uint32_t SI_GROUPS[START_MENU_ITEMS] = {2,  0,  3,  9,  8,  7,  17, 1, 6,
                                                  12, 14, 15, 11, 13, 13, 5,  10};

uint32_t s_siInstanceCount = 0;
HFrameImageList s_siIcons = nullptr;

struct StartIconRecord {
    // Where the first button went down; the drag distance is measured from this point.
    float press[2] = {0, 0};
    // Keeps one press from starting a second drag. SiBeginDrag sets it; the end of the drag or the
    // next first-button press clears it.
    bool dragging = false;
    FrameId frameId = 0;
    uint32_t highlight = 0;
    uint32_t baseImage = 0;
    // One past the last valid item until creation stores the real one.
    uint32_t item = START_MENU_ITEMS;
};

void SiSetCursorArt(FrameId frameId, uint32_t art, uint32_t x, uint32_t y) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(art, path);
    const uint32_t hot[2] = {x, y};
    FrameSetCursorArt(frameId, path, hot);
}

// The base image gets a power-of-two texture of its own: a quad of the page
// would show the page's neighbouring images once the model is scaled.
HGrModel SiCreateModel(const StartIconRecord& icon, const GmStartMenuIconModel& request) {
    ASSERT_TEXT(s_siInstanceCount, "s_instanceCount");
    ASSERT_TEXT(s_siIcons, "s_icons");
    Coord2f texDims{}, texPos{};
    HGrTexture texture =
        FrameImageListGetImageTexture(s_siIcons, icon.baseImage, &texDims, &texPos);
    // Cuts the sampled area down to the part the art fills: a texture width of 0.75 becomes
    // 0.65625, so the quad has no empty border.
    const float extent[1][2] = {{texDims.x * SI_TEXTURE_SCALE, texDims.y * SI_TEXTURE_SCALE}};
    const float origin[1][2] = {{texPos.x, texPos.y}};
    HGrGeoset geoset = UiArtMakeQuadGeoset(request.size, 1, extent, origin);
    ASSERT_TEXT(geoset, "geoset");
    const uint32_t texOp = SI_TEX_OP, layerFlags = SI_LAYER_FLAGS;
    HGrMaterial material = GrMaterialCreate(1, &texture, &texOp, &layerFlags, nullptr, nullptr,
                                            SI_MATERIAL_FLAGS, SI_SORT_ORDER);
    // The texture, geometry and material handles opened here are closed as soon as the object
    // built from them exists. The model handle is the one left over, and it passes to the caller.
    if (texture)
        HandleClose(HandleFrom(texture));
    HHandle geometry = HandleFrom(geoset);
    HGrModel model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    HandleClose(geometry);
    if (material)
        HandleClose(HandleFrom(material));
    if (!model)
        return nullptr;
    GrModelSetColor(model, SI_MODEL_COLOR);
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    // The offset is the point of the quad that should lie on the model's origin, hence the minus
    // signs. SiBeginDrag passes 12, 12 for a 24 by 24 quad, which centres the picture on the
    // pointer.
    GrTransformTranslate(GR_TRANSFORM_WORLD, Coord3f{-request.offset[0], -request.offset[1], 0});
    GrModelSetTransform(model, 0);
    // The world transform is global state that was borrowed to build the model's transform; it
    // goes back to identity so the translation does not leak into whatever uses it next.
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    return model;
}

void SiBeginDrag(StartIconRecord& icon, uint32_t button) {
    const GmStartMenuIconModel request{{START_ICON_SIZE, START_ICON_SIZE},
                                       {START_ICON_SIZE / 2, START_ICON_SIZE / 2}};
    HGrModel model = SiCreateModel(icon, request);
    const float hotSpot[2] = {0, 0};
    // The drag frame receives the address of the local model handle, so the handle is closed after
    // the frame has been created and not before. If no frame comes back, the drag still begins,
    // without a picture.
    if (const FrameId drag = FrameCreateDragFrame(
            0, CtlDragModelProc, reinterpret_cast<uintptr_t>(&model), hotSpot, nullptr)) {
        const float size[2] = {START_ICON_SIZE, START_ICON_SIZE};
        FrameSetSize(drag, size);
    }
    if (model)
        HandleClose(HandleFrom(model));
    FrameBeginDrag(icon.frameId, button, 0, START_ICON_DRAG_CODE,
                   reinterpret_cast<const void*>(uintptr_t(icon.item)), 0);
    icon.dragging = true;
}

void SiDraw(const StartIconRecord& icon, const FrameMsgDraw& draw) {
    // Draws when the icon's own layer has to be redrawn and the shared list exists; other layers
    // are left alone.
    if (!(draw.invalidLayers & (1u << SI_LAYER)) || !s_siIcons)
        return;
    const bool lit =
        FrameHasMouseFocus(icon.frameId) || FrameHasKeyFocus(icon.frameId) || icon.highlight;
    // Bit 0 stands for lit and bit 1 for pushed. Masking with 1 drops the pushed bit, so the
    // offsets are 0 normal, 1 lit, 2 pushed and 3 pushed and lit. A highlight set by message looks
    // the same as hover or key focus.
    const uint32_t state = lit ? 3 : 2;
    const uint32_t image = icon.baseImage + (CtlBtnGetPushed(icon.frameId) ? state : (state & 1));
    // Widens the image so that the 21 filled pixels of 24 span the client width: a client 24 wide
    // gives about 27.4, of which 21/24 is 24.
    const float rect[4] = {0, -3, draw.clientWidth * START_ICON_SIZE / 21, draw.clientHeight};
    FrameContentAddImage(icon.frameId, rect, s_siIcons, image, SI_LAYER, nullptr);
}

void SiCreate(StartIconRecord& icon, uint32_t styles) {
    FrameSetMouseFlags(icon.frameId, FRAME_MOUSE_DROP, 0);
    // The count rises before the list is made, and the first icon alone makes it; later icons find
    // it ready.
    if (s_siInstanceCount++ == 0) {
        ASSERT_TEXT(!s_siIcons, "!s_icons");
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(START_ICON_ART, path);
        s_siIcons = FrameImageListCreateFromArt(3, 1, 0, Coord2u{24, 24}, Coord2u{256, 256}, path,
                                                SI_IMAGES);
    }
    FrameContentClear(icon.frameId);
    if (!(styles & START_ICON_STYLE_NO_TIP)) {
        const char16_t* name = GmStartMenuGetItemText(icon.item);
        // The size is in bytes and includes the terminating zero: a name of 4 characters gives 10.
        FrameSetTip(icon.frameId, 0, UiTipTextProc, name,
                    uint32_t((std::char_traits<char16_t>::length(name) + 1) * sizeof(char16_t)));
    }
    // Without this registration the icon would not hear that the dragging preference was switched
    // off.
    FrameRegisterMsg(icon.frameId, PREF_MSG_FLAG);
}

void SiDestroy() {
    ASSERT_TEXT(s_siInstanceCount, "s_instanceCount");
    if (--s_siInstanceCount == 0) {
        ASSERT_TEXT(s_siIcons, "s_icons");
        HandleClose(HandleFrom(s_siIcons));
        // SiCreate asserts a null list when the count starts again from 0, so the pointer must not
        // outlive the handle.
        s_siIcons = nullptr;
    }
}

void SiDragEnd(StartIconRecord& icon, const FrameMsgDrag& drag) {
    // The drag picture, cursor and flag are reset before the parent is told, so a parent that
    // reacts at once finds the drag already over. A result other than place or remove ends the
    // drag with no notification.
    FrameDestroyDragFrame();
    FrameClearCursor(icon.frameId);
    icon.dragging = false;
    if (drag.result == START_ICON_DROP_PLACE) {
        // Turns the pointer position into the shortcut's corner, then into the parent's
        // coordinates: a drop at 100, 60 gives 88, 48 before mapping. The array lives on this
        // stack frame, so the parent has to read it during the notification.
        float point[2] = {drag.x - START_ICON_SIZE / 2, drag.y - START_ICON_SIZE / 2};
        if (const FrameId parent = FrameGetParent(icon.frameId))
            FrameMapPoint(icon.frameId, point, parent);
        FrameNotifyParent(icon.frameId, START_ICON_NOTIFY_PLACE, reinterpret_cast<uintptr_t>(point),
                          0);
    } else if (drag.result == START_ICON_DROP_REMOVE) {
        FrameNotifyParent(icon.frameId, START_ICON_NOTIFY_REMOVE, 0, 0);
    }
}

void SiPlaceTip(const StartIconRecord& icon, const FrameMsgPlaced& placed) {
    // Chooses the tip's two placement codes from the quarter of the parent the icon lies in. They
    // differ by 7 and swap with the vertical half: the left half gives 10 and 3 when y is low, 3
    // and 10 otherwise; the right half gives 12 and 5, or 5 and 12. An icon exactly on the middle
    // counts as left and low.
    const uint32_t h = placed.x <= placed.parentClientWidth / 2 ? 3 : 5;
    const bool low = placed.y <= placed.parentClientHeight / 2;
    const float offset[2] = {0, 0};
    FrameSetTipPlacement(icon.frameId, low ? h + 7 : h, low ? h : h + 7, offset);
}

// True when the message is taken here and goes no further.
bool SiOnMessage(StartIconRecord& icon, const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2,
                 uint32_t* result) {
    *result = 0;
    switch (hdr->msgId) {
        case FRAME_MSG_DRAW:
            SiDraw(icon, *reinterpret_cast<const FrameMsgDraw*>(p1));
            return false;
        case FRAME_MSG_MOUSE_DOWN: {
            const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
            if (mouse->button == SI_FIRST_BUTTON) {
                icon.press[0] = mouse->x;
                icon.press[1] = mouse->y;
                icon.dragging = false;
            }
            return false;
        }
        case FRAME_MSG_MOUSE_FOCUS:
            if (hdr->styles & START_ICON_STYLE_GRAB_CURSOR) {
                if (p1)
                    SiSetCursorArt(icon.frameId, SI_CURSOR_GRAB, 7, 14);
                else
                    SiSetCursorArt(icon.frameId, SI_CURSOR_ARROW, 0, 0);
            }
            FrameNotifyParent(icon.frameId, START_ICON_NOTIFY_HOVER, p1, 0);
            return false;
        case FRAME_MSG_MOUSE_MOVE: {
            const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
            if ((mouse->buttons & 1) && !icon.dragging) {
                const float dx = mouse->x - icon.press[0], dy = mouse->y - icon.press[1];
                // Compares squares to avoid a root; the limit is 64. A move of 6, 5 gives 61 and
                // stays a click, 6, 6 gives 72 and starts the drag.
                if (dx * dx + dy * dy >= START_ICON_DRAG_UNITS * START_ICON_DRAG_UNITS)
                    SiBeginDrag(icon, SI_FIRST_BUTTON);
            }
            return false;
        }
        case FRAME_MSG_DRAG_MOVE: {
            const auto* drag = reinterpret_cast<const FrameMsgDrag*>(p1);
            // A result of 0 means nothing under the pointer takes the icon. The plain arrow is set
            // first and the no-drop art is then applied over it. Results other than 0, remove and
            // place leave the cursor as it is.
            if (drag->result == 0) {
                SiSetCursorArt(icon.frameId, SI_CURSOR_ARROW, 0, 0);
                char16_t path[FILE_ID_PATH_CHARS];
                FileIdToPath(SI_CURSOR_NO_DROP, path);
                FrameUpdateCursorArt(icon.frameId, path);
            } else if (drag->result == START_ICON_DROP_REMOVE ||
                       drag->result == START_ICON_DROP_PLACE) {
                SiSetCursorArt(icon.frameId, SI_CURSOR_DROP, 0, 0);
            }
            return false;
        }
        case FRAME_MSG_DRAG_OVER: {
            const auto* drag = reinterpret_cast<const FrameMsgDrag*>(p1);
            // In this message the result field holds the address for the answer, not a drop result
            // as in the other drag messages. Answering place makes an icon a valid target for
            // another icon.
            if (drag->value == START_ICON_DRAG_CODE && drag->result)
                *reinterpret_cast<uint32_t*>(drag->result) = START_ICON_DROP_PLACE;
            return false;
        }
        case FRAME_MSG_DRAG_END:
            SiDragEnd(icon, *reinterpret_cast<const FrameMsgDrag*>(p1));
            return false;
        case FRAME_MSG_PLACED:
            SiPlaceTip(icon, *reinterpret_cast<const FrameMsgPlaced*>(p1));
            return false;
        case FRAME_MSG_CALC_SIZE: {
            const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
            // The size is fixed, and returning true keeps the button's procedure from replacing
            // it.
            calc->outSize[0] = START_ICON_SIZE;
            calc->outSize[1] = START_ICON_SIZE;
            return true;
        }
        // The new model, or null if it could not be made, belongs to the sender; the icon keeps no
        // handle to it.
        case START_ICON_MSG_GET_MODEL:
            *reinterpret_cast<HGrModel*>(p2) =
                SiCreateModel(icon, *reinterpret_cast<const GmStartMenuIconModel*>(p1));
            return false;
        case START_ICON_MSG_SET_HIGHLIGHT:
            icon.highlight = uint32_t(p1);
            // Discards the drawn content so that SiDraw picks the image again with the new
            // highlight.
            FrameContentClear(icon.frameId);
            return false;
        case PREF_MSG_FLAG: {
            const auto* flag = reinterpret_cast<const PrefMsgValue*>(p1);
            // Sent by any icon that hears the preference go off, whether or not it is a shortcut;
            // the parent decides what to remove. Switching it on does nothing here.
            if (flag && flag->pref == PREF_FLAG_START_MENU_DRAGGING && !flag->value)
                FrameNotifyParent(icon.frameId, START_ICON_NOTIFY_REMOVE, 0, 0);
            return false;
        }
        default:
            return false;
    }
}

}  // namespace

uint32_t GmStartMenuIconGroup(uint32_t item) {
    ASSERT_TEXT(item < START_MENU_ITEMS, "m_item < START_MENU_ITEMS");
    return SI_GROUPS[item];
}

uint32_t GmStartMenuIconProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* icon = reinterpret_cast<StartIconRecord*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: {
            const auto* create = reinterpret_cast<const FrameClassCreate*>(p1);
            *create->baseProc = UiCtlBtnProc;
            *create->baseCreateParam = 0;
            *create->styles |= SI_BUTTON_STYLES;
            return 0;
        }
        // Answered here so that the button's procedure does not handle them; the icon draws its
        // own image in SiDraw.
        case FRAME_MSG_DRAW_ELEMENT:
        case FRAME_MSG_GET_MARGINS:
            return 0;
        case FRAME_MSG_CREATE: {
            ASSERT_TEXT(!icon, "!*hdr.param");
            icon = new StartIconRecord;
            icon->frameId = hdr->frameId;
            icon->item = uint32_t(*reinterpret_cast<const uintptr_t*>(p1));
            ASSERT_TEXT(icon->item < START_MENU_ITEMS, "m_item < START_MENU_ITEMS");
            icon->baseImage = START_ICON_IMAGES_PER_GROUP * SI_GROUPS[icon->item];
            *hdr->param = reinterpret_cast<uintptr_t>(icon);
            // The record is complete and stored in the frame's parameter by now, so a message that
            // arrives during the setup already finds it.
            SiCreate(*icon, hdr->styles);
            return FrameDefProc(hdr, p1, p2);
        }
        case FRAME_MSG_DESTROY:
            delete icon;
            *hdr->param = 0;
            SiDestroy();
            return FrameDefProc(hdr, p1, p2);
        default:
            break;
    }
    // The record is null before creation and after destruction; messages at those times go
    // straight to the default procedure.
    if (icon) {
        uint32_t result = 0;
        if (SiOnMessage(*icon, hdr, p1, p2, &result))
            return result;
    }
    return FrameDefProc(hdr, p1, p2);
}
