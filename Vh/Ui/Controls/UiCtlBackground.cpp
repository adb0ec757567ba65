// The standard background: nine-sliced art by the class flags, drawn
// behind the content (or over it, as an overlay), and the margins inside
// its border.
#include "Vh/Ui/Controls/UiCtl.h"

#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Gr/GrModel.h"

namespace {

// Answers the frame messages that give a control its backdrop or a dividing line, and keeps
// nothing from one message to the next. On a draw the class flags pick one art record, and its
// layer bit decides whether art is added at all. The margins reply reads the same flags, so border
// and content stay in step. The stat variant runs the plain background first and then adjusts its
// margins, while the divider takes its look from the styles. Messages not settled here go on to
// FrameDefProc.
struct BackgroundArt {
    uint32_t fileId;
    uint32_t drawFlag;  // the invalid-layer bit the request must carry
    uint32_t texOp;
    uint32_t layer;
};

// The tests run in order and the first flag set wins, so overlay together with inset gives the
// overlay art. In each record drawFlag is 1 shifted left by layer, 0x200 for layer 9 and 0x1 for
// layer 0; the two have to change together.
BackgroundArt ArtOf(uint32_t classFlags) {
    if (classFlags & UI_CTL_BACKGROUND_OVERLAY)
        return {UI_CTL_BACKGROUND_ART_OVERLAY, 0x200, 7, 9};
    if (classFlags & UI_CTL_BACKGROUND_INSET)
        return {UI_CTL_BACKGROUND_ART_INSET, 0x1, 4, 0};
    if (classFlags & UI_CTL_BACKGROUND_2)
        return {UI_CTL_BACKGROUND_ART_2, 0x1, 7, 0};
    if (classFlags & UI_CTL_BACKGROUND_3)
        return {UI_CTL_BACKGROUND_ART_3, 0x1, 7, 0};
    if (classFlags & UI_CTL_BACKGROUND_4)
        return {UI_CTL_BACKGROUND_ART_4, 0x1, 7, 0};
    return {UI_CTL_BACKGROUND_ART, 0x1, 7, 0};
}

constexpr uint32_t BACKGROUND_TINT_COLOR = 0x80ffffff;
constexpr float BACKGROUND_ART_SIZE = 32;

// The divider's art runs along x; a vertical divider takes it over its own
// rectangle with the fixed borders across (the art is symmetric across its
// run, so only the caps need turning).
void AddDivider(FrameId frameId, uint32_t styles, const float rect[4]) {
    char16_t path[FILE_ID_PATH_CHARS];
    const bool vertical = (styles & UI_CTL_DIVIDER_VERTICAL) != 0;
    if (styles & UI_CTL_DIVIDER_GAP) {
        FileIdToPath(UI_CTL_DIVIDER_ART_GAP, path);
        // The gap art reaches past the rectangle along its run, by 7 at the low end and 8 at the
        // high end: a horizontal {10, 0, 110, 12} becomes {3, 0, 118, 12}.
        const float wide[4] = {vertical ? rect[0] : rect[0] - 7, vertical ? rect[1] - 7 : rect[1],
                               vertical ? rect[2] : rect[2] + 8, vertical ? rect[3] + 8 : rect[3]};
        const float along[4] = {5, 0, 5, 0}, across[4] = {0, 5, 0, 5}, dims[2] = {32, 16};
        FrameContentAddArtSliced(frameId, wide, vertical ? across : along, path, dims, 7, 0, 0,
                                 nullptr);
        return;
    }
    FileIdToPath((styles & UI_CTL_DIVIDER_ALT) ? UI_CTL_DIVIDER_ART_ALT : UI_CTL_DIVIDER_ART, path);
    // Takes a 32 by 1 strip out of the 32 by 4 art, to suit the one-pixel thickness set in the
    // divider's size reply.
    const float dims[2] = {32, 4}, texPos[2] = {0, 0}, texSize[2] = {32, 1};
    FrameContentAddArt(frameId, rect, path, dims, texPos, texSize, 7, 0, 0, nullptr);
}

}  // namespace

uint32_t UiCtlBackgroundProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_DRAW: {
            const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
            const BackgroundArt art = ArtOf(hdr->classFlags);
            if (!(draw->invalidLayers & art.drawFlag))
                break;
            char16_t path[FILE_ID_PATH_CHARS];
            FileIdToPath(art.fileId, path);
            const float dims[2] = {BACKGROUND_ART_SIZE, BACKGROUND_ART_SIZE};
            HGrModel model = nullptr;
            FrameContentAddArtSlicedThirds(hdr->frameId, draw->frame, path, dims, art.texOp, 0,
                                           art.layer, &model);
            // The handle is ours to close, tinted or not; it is still null if no model was handed
            // back.
            if (model) {
                if (hdr->classFlags & UI_CTL_BACKGROUND_TINT)
                    GrModelSetColor(model, BACKGROUND_TINT_COLOR);
                HandleClose(HandleFrom(model));
            }
            return 0;
        }
        case FRAME_MSG_GET_MARGINS: {
            if (hdr->classFlags & UI_CTL_BACKGROUND_OVERLAY)
                break;
            auto* margins = reinterpret_cast<FrameMargins*>(p2);
            if (hdr->classFlags & UI_CTL_BACKGROUND_INSET)
                *margins = {4, 9, 4, 10};
            else
                *margins = {6, 4, 6, 4};
            return 0;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

uint32_t UiCtlStatBackgroundProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    const uint32_t result = UiCtlBackgroundProc(hdr, p1, p2);
    // Has to match the overlay test in UiCtlBackgroundProc, which writes no margins of its own for
    // an overlay and so leaves nothing to trim.
    if (hdr->msgId == FRAME_MSG_GET_MARGINS && !(hdr->classFlags & UI_CTL_BACKGROUND_OVERLAY))
        reinterpret_cast<FrameMargins*>(p2)->bottom -= 2;
    return result;
}

uint32_t UiCtlDividerProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    const float pixel = FrameGetPixelSize();
    const bool gap = (hdr->styles & UI_CTL_DIVIDER_GAP) != 0;
    const bool vertical = (hdr->styles & UI_CTL_DIVIDER_VERTICAL) != 0;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            FrameSetMouseFlags(hdr->frameId, 0, ~0u);
            break;
        case FRAME_MSG_DRAW: {
            const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
            const float* r = draw->frame;
            // An empty or inverted rectangle is dropped before AddDivider widens it; otherwise a
            // gap divider of zero length would still get art 15 units long.
            if ((draw->invalidLayers & 0x1) && r[2] > r[0] && r[3] > r[1])
                AddDivider(hdr->frameId, hdr->styles, r);
            break;
        }
        case FRAME_MSG_GET_MARGINS: {
            auto* margins = reinterpret_cast<FrameMargins*>(p2);
            if (gap)
                *margins = {0, 0, 0, 0};
            else if (vertical)
                *margins = {3 * pixel, 0, 3 * pixel, 0};
            else
                *margins = {0, 3 * pixel, 0, 4 * pixel};
            return 0;
        }
        case FRAME_MSG_CALC_SIZE: {
            const uint32_t result = FrameDefProc(hdr, p1, p2);
            float* size = reinterpret_cast<const FrameMsgCalcSize*>(p1)->outSize;
            // The default sizes the frame first, then the thickness alone is overwritten: x for a
            // vertical divider, y for a horizontal one. With a pixel size of 0.5 a gap divider is
            // 6 thick and a plain one 0.5.
            size[vertical ? 0 : 1] = gap ? 12 * pixel : pixel;
            return result;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
