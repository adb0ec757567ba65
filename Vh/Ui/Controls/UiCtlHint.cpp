// The game's hint bubble: the tooltip's idea in three looks (standard,
// warning, third) with a larger close box area.
#include "Vh/Ui/Controls/UiCtl.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameNonclient.h"
#include "Engine/Gr/Img/ImgFmt.h"

namespace {

// Draws the hint bubble and its optional close box, choosing art by the window's class flags. The
// three close image lists are shared by the windows of this procedure: they are made on the
// initialize message, released on shutdown, and only read in between. A draw fills layer 1 with
// the sliced background and layer 2 with the close image, each only when its bit is invalid. The
// hit test names the close element, and a later state change of that element clears layer 2, so
// that the next draw can pick the other image.
HFrameImageList s_closeStandardImgList = nullptr;
HFrameImageList s_closeThirdImgList = nullptr;
HFrameImageList s_closeWarningImgList = nullptr;

constexpr uint32_t CTL_HINT_ART_TEX_OP = 7;

// Cuts a 32 x 16 piece of art into two 16 x 16 images; the draw code picks index 0 at rest and 1
// while the close element is active.
HFrameImageList CloseList(uint32_t fileId) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    return FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, CTL_HINT_ART_TEX_OP, 0, Coord2u{16, 16},
                                       Coord2u{32, 16}, path, 2);
}

// Clears the caller's variable as well as closing the handle, so a later initialize passes its
// assertion. A list that is already null is skipped.
void Release(HFrameImageList* list) {
    if (*list)
        HandleClose(HandleFrom(*list));
    *list = nullptr;
}

// Half-open on both axes, which gives exactly 16 x 16: in a 100 x 60 frame x runs from 82 up to
// but not including 98, and y from 34 up to 50. The offsets must match the image rectangle in the
// draw code, or the visible box and the clickable one drift apart.
bool InClose(float x, float y, float w, float h) {
    return w - 18 <= x && x < w - 2 && h - 26 <= y && y < h - 10;
}

}  // namespace

uint32_t UiCtlHintProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    const uint32_t flags = hdr->classFlags;
    switch (hdr->msgId) {
        case FRAME_MSG_PROC_INITIALIZE:
            ASSERT_TEXT(!s_closeStandardImgList, "!s_closeStandardImgList");
            s_closeStandardImgList = CloseList(UI_CTL_HINT_ART_CLOSE);
            s_closeThirdImgList = CloseList(UI_CTL_HINT_ART_CLOSE_WARNING);
            s_closeWarningImgList = CloseList(UI_CTL_HINT_ART_CLOSE_WARNING);
            return 0;
        case FRAME_MSG_PROC_SHUTDOWN:
            Release(&s_closeStandardImgList);
            Release(&s_closeThirdImgList);
            Release(&s_closeWarningImgList);
            return 0;
        case FRAME_MSG_DRAW: {
            const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
            const float* r = draw->frame;
            if (draw->invalidLayers & 0x2) {
                // The warning flag wins when both look flags are set; the close image below is
                // chosen in the same order.
                const uint32_t art = (flags & UI_CTL_HINT_WARNING) ? UI_CTL_HINT_ART_WARNING
                                     : (flags & UI_CTL_HINT_THIRD) ? UI_CTL_HINT_ART_THIRD
                                                                   : UI_CTL_HINT_ART_STANDARD;
                char16_t path[FILE_ID_PATH_CHARS];
                FileIdToPath(art, path);
                const float dims[2] = {32, 32};
                FrameContentAddArtSlicedThirds(hdr->frameId, r, path, dims, CTL_HINT_ART_TEX_OP, 0,
                                               1, nullptr);
            }
            if ((draw->invalidLayers & 0x4) && (flags & UI_CTL_HINT_CLOSE)) {
                HFrameImageList list = (flags & UI_CTL_HINT_WARNING) ? s_closeWarningImgList
                                       : (flags & UI_CTL_HINT_THIRD) ? s_closeThirdImgList
                                                                     : s_closeStandardImgList;
                uint32_t click = 0, track = 0;
                FrameNonclientGetElements(hdr->frameId, &click, &track);
                // Either state alone lights the box: a click held on it or the mouse tracking over
                // it.
                const uint32_t image =
                    (click == FRAME_ELEMENT_CLOSE || track == FRAME_ELEMENT_CLOSE) ? 1 : 0;
                const float rect[4] = {r[2] - 18, r[3] - 26, r[2] - 2, r[3] - 10};
                if (list)
                    FrameContentAddImage(hdr->frameId, rect, list, image, 2, nullptr);
            }
            break;
        }
        // Answered without the class below. The last margin grows from 12 to 26 with a close box,
        // the same 26 that places the box, so the content stays out of its strip.
        case FRAME_MSG_GET_MARGINS:
            *reinterpret_cast<FrameMargins*>(p2) = {10, 12, 10,
                                                    (flags & UI_CTL_HINT_CLOSE) ? 26.0f : 12.0f};
            return 0;
        case FRAME_MSG_HIT_TEST: {
            const auto* hit = reinterpret_cast<const FrameMsgHitTest*>(p1);
            // Outside the box the result is left as it was, and the message goes on to the class
            // below either way.
            if ((flags & UI_CTL_HINT_CLOSE) && InClose(hit->x, hit->y, hit->width, hit->height))
                *hit->result = FRAME_ELEMENT_CLOSE;
            break;
        }
        // The changed field holds one bit per element, so changes to other elements do not cause a
        // redraw of the close box.
        case FRAME_MSG_NONCLIENT_STATE:
            if (reinterpret_cast<const FrameMsgNonclientState*>(p1)->changed &
                (1u << FRAME_ELEMENT_CLOSE))
                FrameContentClearLayers(hdr->frameId, 0x4);
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
