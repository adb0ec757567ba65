// The standard background: nine-sliced art by the class flags, drawn
// behind the content (or over it, as an overlay), and the margins inside
// its border.
#include "Vh/Ui/Controls/UiCtl.h"

#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Gr/GrModel.h"

namespace {

struct BackgroundArt {
    uint32_t fileId;
    uint32_t drawFlag;  // the invalid-layer bit the request must carry
    uint32_t texOp;
    uint32_t layer;
};

BackgroundArt ArtOf(uint32_t classFlags) {
    if (classFlags & UI_CTL_BACKGROUND_OVERLAY)
        return {144524, 0x200, 7, 9};
    if (classFlags & UI_CTL_BACKGROUND_INSET)
        return {156340, 0x1, 4, 0};
    if (classFlags & UI_CTL_BACKGROUND_2)
        return {134696, 0x1, 7, 0};
    if (classFlags & UI_CTL_BACKGROUND_3)
        return {134697, 0x1, 7, 0};
    if (classFlags & UI_CTL_BACKGROUND_4)
        return {191395, 0x1, 7, 0};
    return {134698, 0x1, 7, 0};
}

constexpr uint32_t BACKGROUND_TINT_COLOR = 0x80ffffff;
constexpr float BACKGROUND_ART_SIZE = 32;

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
