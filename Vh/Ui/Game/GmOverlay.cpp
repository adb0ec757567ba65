// The screen flash. See Vh/Ui/Game/GmOverlay.h.
#include "Vh/Ui/Game/GmOverlay.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTexture.h"

namespace {

// The HUD pictures' texture operation: the texture's colour and alpha
// modulated by the frame's opacity.
constexpr uint32_t OVERLAY_TEX_OP = 7;

// Builds a single-texture material from a solid texture of the ARGB value. A failed texture gives
// null, which the create branch stores like any other result, so drawing has to test for it.
HGrMaterial OverlayMaterial(uint32_t argb) {
    HGrTexture texture = GrTextureCreateSolid(argb);
    if (!texture)
        return nullptr;
    const uint32_t texOp = OVERLAY_TEX_OP, layerFlags = 0;
    HGrMaterial material = GrMaterialCreate(1, &texture, &texOp, &layerFlags, nullptr, nullptr,
                                            FRAME_MATERIAL_FLAGS, GR_SORT_DEFAULT);
    // The local texture handle is closed whether or not the material was made, so only the
    // material is left for the frame to own.
    HandleClose(HandleFrom(texture));
    return material;
}

// Zeroing the word after the close means a repeated call finds nothing to close again.
void OverlayRelease(FrameId frame) {
    if (auto* material = reinterpret_cast<HGrMaterial>(FrameGetUserData(frame)))
        HandleClose(HandleFrom(material));
    FrameSetUserData(frame, 0);
}

}  // namespace

uint32_t GmOverlayProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const auto* request =
                reinterpret_cast<const GmOverlayRequest*>(*reinterpret_cast<uintptr_t*>(p1));
            ASSERT_TEXT(request, "msg.createParam");
            FrameSetMouseFlags(hdr->frameId, 0, ~0u);
            FrameSetUserData(hdr->frameId,
                             reinterpret_cast<uintptr_t>(OverlayMaterial(request->argb)));
            return 0;
        }
        case FRAME_MSG_DRAW: {
            const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
            auto* material = reinterpret_cast<HGrMaterial>(FrameGetUserData(hdr->frameId));
            // Content is added only when this layer is marked invalid: GM_OVERLAY_LAYER 8 gives
            // bit 0x100, so a mask of 0x0FF adds nothing.
            if (material && (draw->invalidLayers & (1u << GM_OVERLAY_LAYER))) {
                const float rect[4] = {0, 0, draw->clientWidth, draw->clientHeight};
                // The texture has one colour throughout, so the full 0 to 1 range gives an even
                // fill at whatever size the frame has.
                const float texPos[2] = {0, 0}, texDims[2] = {1, 1};
                FrameContentAddMaterialQuad(hdr->frameId, rect, material, texPos, texDims,
                                            GM_OVERLAY_LAYER, nullptr);
            }
            return 0;
        }
        case FRAME_MSG_DESTROY:
            OverlayRelease(hdr->frameId);
            return 0;
        default:
            return 0;
    }
}
