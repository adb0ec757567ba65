// The game's tooltip frame (a solid background colour, the border art and
// an optional close box) and the framed button that wears it.
#include "Vh/Ui/Controls/UiCtl.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameNonclient.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/Img/ImgFmt.h"

namespace {

// Draws a tooltip frame in three layers (solid fill, border art, close box) and wraps a game
// button in the same look. The close pictures are one image list shared by the tip frames, made
// when the proc is initialized and released when it shuts down. The frame's param holds the fill
// colour, which also decides which border art is used. The close box takes part in drawing, hit
// testing and margins, and those three have to agree on its place. The button proc uses the tip
// proc as its base and passes sizes, notifications and messages between its child button and the
// outside.
HFrameImageList s_closeImgList = nullptr;

constexpr uint32_t CTL_TIP_ART_TEX_OP = 7;
constexpr float CLOSE_FROM_EDGE = 20;  // the box spans 20 .. 4 from the top-right corner
constexpr float CLOSE_INSET = 4;

// The border sits on layer 1, which is why DrawTip tests bit 0x2 before calling this.
void AddBorder(FrameId frameId, const float rect[4], uint32_t fileId) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    const float dims[2] = {32, 32};
    FrameContentAddArtSlicedThirds(frameId, rect, path, dims, CTL_TIP_ART_TEX_OP, 0, 1, nullptr);
}

// With a close box the fourth margin grows from 9 to 20, the distance at which the box begins, so
// content stays clear of it. The tip button starts from these same numbers.
void TipMargins(uint32_t classFlags, FrameMargins* margins) {
    *margins = {7, 9, 7, (classFlags & UI_CTL_TIP_CLOSE) ? 20.0f : 9.0f};
}

// Each part is added again only when its own layer bit is set: 0x1 for the fill, 0x2 for the
// border, 0x4 for the close box.
void DrawTip(const FrameMsgHdr* hdr, const FrameMsgDraw& draw) {
    const FrameId frameId = hdr->frameId;
    const uint32_t color = uint32_t(*hdr->param);
    const float* r = draw.frame;
    // The top byte of the colour is its alpha. At zero there is no fill and the unfilled border
    // art is used: 0x00FFFFFF draws no fill, while 0x80000000 does.
    if ((draw.invalidLayers & 0x1) && (color >> 24)) {
        // Pulled in by 2 units on each side, so the fill ends short of the frame's outer edge,
        // where the border art is drawn.
        const float rect[4] = {r[0] + 2, r[1] + 2, r[2] - 2, r[3] - 2};
        HGrMaterial material = GrMaterialCreateSolidPlain(color);
        const float texPos[2] = {0, 0}, texDims[2] = {1, 1};
        FrameContentAddMaterialQuad(frameId, rect, material, texPos, texDims, 0, nullptr);
        // A new material is made on each redraw of this layer, so the handle must be closed here
        // or one would be lost per redraw.
        HandleClose(HandleFrom(material));
    }
    if (draw.invalidLayers & 0x2)
        AddBorder(frameId, r, (color >> 24) ? UI_CTL_TIP_ART_BORDER_FILLED : UI_CTL_TIP_ART_BORDER);
    if ((draw.invalidLayers & 0x4) && (hdr->classFlags & UI_CTL_TIP_CLOSE) && s_closeImgList) {
        uint32_t click = 0, track = 0;
        FrameNonclientGetElements(frameId, &click, &track);
        // Image 0 is the resting box, 1 the box under the pointer and 2 the box pressed. The
        // pressed picture needs both click and track on the box, so pressing and then moving off
        // shows 0 again.
        uint32_t image = 0;
        if (track == FRAME_ELEMENT_CLOSE)
            image = click == FRAME_ELEMENT_CLOSE ? 2 : 1;
        // In a frame of 0,0 to 200,100 the box is 180,80 to 196,96. FRAME_MSG_HIT_TEST works out
        // the same square from the frame's width and height.
        const float rect[4] = {r[2] - CLOSE_FROM_EDGE, r[3] - CLOSE_FROM_EDGE, r[2] - CLOSE_INSET,
                               r[3] - CLOSE_INSET};
        FrameContentAddImage(frameId, rect, s_closeImgList, image, 2, nullptr);
    }
}

}  // namespace

uint32_t UiCtlTipProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_PROC_INITIALIZE: {
            // The list may be made once per initialize and shutdown pair. Shutdown sets the
            // pointer back to null, so a later initialize passes this check again.
            ASSERT_TEXT(!s_closeImgList, "!s_closeImgList");
            char16_t path[FILE_ID_PATH_CHARS];
            FileIdToPath(UI_CTL_TIP_ART_CLOSE, path);
            s_closeImgList = FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, CTL_TIP_ART_TEX_OP,
                                                         UI_CTL_IMAGE_LIST_FADES, Coord2u{16, 16},
                                                         Coord2u{128, 16}, path, 3);
            return 0;
        }
        case FRAME_MSG_PROC_SHUTDOWN:
            // The list may be null if its creation gave nothing; DrawTip checks for that as well
            // and then leaves the box out.
            if (s_closeImgList)
                HandleClose(HandleFrom(s_closeImgList));
            s_closeImgList = nullptr;
            return 0;
        case FRAME_MSG_DRAW:
            DrawTip(hdr, *reinterpret_cast<const FrameMsgDraw*>(p1));
            break;
        case FRAME_MSG_GET_MARGINS:
            TipMargins(hdr->classFlags, reinterpret_cast<FrameMargins*>(p2));
            return 0;
        case FRAME_MSG_HIT_TEST: {
            const auto* hit = reinterpret_cast<const FrameMsgHitTest*>(p1);
            // The near edges count and the far ones do not, so at a width of 200 the box takes x
            // from 180 up to but not including 196. Outside it the result is left as it was, and
            // in both cases the default proc still runs.
            if ((hdr->classFlags & UI_CTL_TIP_CLOSE) && hit->width - CLOSE_FROM_EDGE <= hit->x &&
                hit->x < hit->width - CLOSE_INSET && hit->height - CLOSE_FROM_EDGE <= hit->y &&
                hit->y < hit->height - CLOSE_INSET)
                *hit->result = FRAME_ELEMENT_CLOSE;
            break;
        }
        case FRAME_MSG_NONCLIENT_STATE:
            // Only the close box changes its look with this state, so its layer alone is cleared
            // and fill and border are kept.
            if (reinterpret_cast<const FrameMsgNonclientState*>(p1)->changed &
                (1u << FRAME_ELEMENT_CLOSE))
                FrameContentClearLayers(hdr->frameId, 0x4);
            break;
        case UI_CTL_TIP_MSG_SET_COLOR: {
            const uint32_t color = *reinterpret_cast<const uint32_t*>(p1);
            // Setting the same colour again costs no redraw. A real change clears the content as a
            // whole, because both the fill and the choice of border art depend on the colour.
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

// Wears the tip's background and border and holds one game button as child 0. Callers can treat
// the wrapper as the button: its own messages go down to the child and the child's notifications
// come up as the wrapper's.
uint32_t UiCtlTipButtonProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    const FrameId frameId = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = UiCtlTipProc;
            return 0;
        case FRAME_MSG_CREATE: {
            // p1 points at the create parameter, which is itself a pointer to words and may be
            // null. The first word becomes the child button's create parameter, or 0 without one.
            const auto* words =
                reinterpret_cast<const uintptr_t*>(*reinterpret_cast<uintptr_t*>(p1));
            // The child inherits the wrapper's style bits above the low twelve, and those twelve
            // are replaced by 0x280: 0x12345 becomes 0x12280.
            const uint32_t styles = (hdr->styles & ~0xfffu) | 0x280;
            const FrameId button =
                FrameCreate(frameId, styles, 0, UiCtlBtnProc, words ? words[0] : 0, nullptr);
            if (button)
                FrameSetClassFlags(button, UiCtlBtnProc, UI_CTL_BTN_SMALL, 0);
            return 0;
        }
        case FRAME_MSG_ENABLE: {
            const bool enable = p1 != 0;
            const FrameId button = FrameGetChild(frameId, 0);
            if (button)
                FrameEnable(button, enable);
            // Wrapper and button get the same mouse flags, so neither reacts while disabled. A
            // missing button is id 0 and is skipped, and validity is tested after FrameEnable has
            // run, so an id that is no longer valid is not touched.
            for (FrameId id : {frameId, button}) {
                if (!id || !FrameIsValid(id))
                    continue;
                if (enable)
                    FrameSetMouseFlags(id, 17, 0);
                else
                    FrameSetMouseFlags(id, 0, ~0u);
            }
            break;
        }
        case FRAME_MSG_GET_MARGINS: {
            auto* margins = reinterpret_cast<FrameMargins*>(p2);
            TipMargins(hdr->classFlags, margins);
            // The button sits 2 units closer to the border than plain tip content: 7, 9, 7, 9
            // becomes 5, 7, 5, 7, and the 20 for a close box becomes 18.
            margins->left -= 2;
            margins->bottom -= 2;
            margins->right -= 2;
            margins->top -= 2;
            return 0;
        }
        case FRAME_MSG_NOTIFY: {
            const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
            // Notifications from the button with an id of FRAME_NOTIFY_EX or above are sent on
            // with id, data and parameter unchanged, and the parent's answer is returned. Lower
            // ids go to the default proc.
            if (notify->childCode == 0 && notify->notifyId >= FRAME_NOTIFY_EX)
                return FrameNotifyParent(frameId, notify->notifyId, notify->notifyData,
                                         notify->notifyParam);
            break;
        }
        case FRAME_MSG_CALC_SIZE: {
            const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
            const FrameId button = FrameGetChild(frameId, 0);
            // The wrapper reports the button's own size. Without a button the size is left
            // untouched.
            if (button) {
                const float available[2] = {calc->availableWidth, calc->availableHeight};
                FrameCalcSize(button, available, calc->outSize);
            }
            return 0;
        }
        default:
            // Control messages in this range belong to the button, so they are sent on and its
            // answer is returned; without a button the answer is 0.
            if (hdr->msgId >= FRAME_MSG_EX && hdr->msgId < FRAME_MSG_GAME) {
                const FrameId button = FrameGetChild(frameId, 0);
                return button ? FrameSendMsg(button, hdr->msgId, p1, p2) : 0;
            }
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
