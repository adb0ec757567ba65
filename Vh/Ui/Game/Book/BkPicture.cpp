// A book's page picture. See BkPicture.h.
#include "Vh/Ui/Game/Book/BkPicture.h"

#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTexture.h"
#include "Vh/Composite/Composite.h"

namespace {

// Turns a picture description into a material shown by one image child. A set message chooses the
// look for the form and grey state, loads the texture, recolours it if greyed, wraps it in a
// material and sends that to the child. The child is made on create, and a set without it is
// dropped. The frame stores nothing itself, so each description must be complete; size queries are
// passed to the child, which is why a new picture ends in a layout request.
constexpr uint32_t BKPIC_IMAGE_STYLES = 0x380;
constexpr uint32_t BKPIC_MEASURE_FLAGS = 0x14;
constexpr uint32_t BKPIC_LOAD_FLAGS = 0x30;
constexpr uint32_t BKPIC_LOAD_FLAGS_GREYED = 0x70;
constexpr uint32_t BKPIC_TEX_OP = 7;
constexpr uint32_t BKPIC_TEX_FLAGS = 402;
constexpr uint32_t BKPIC_MATERIAL_FLAGS = 0x20003e0;

// The caller owns the returned texture and must close it; null means there is nothing to close.
HGrTexture BkPictureLoad(const BkPictureSource& source, const BkPictureLook& look) {
    // A page without a picture (id 0) shows an empty one.
    if (!source.id)
        return nullptr;
    if (!source.fromFile)
        return CompositeLoadFileUiTexture(source.id);
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(source.id, path);
    return GrTextureLoad(path, look.loadFlags);
}

void BkPictureSet(FrameId frameId, const BkPictureSource& source) {
    // Tested before anything is loaded, so this return has no handles to release.
    const FrameId image = FrameGetChild(frameId, BK_PICTURE_CHILD_IMAGE);
    if (!image)
        return;
    const BkPictureLook look = BkPictureGetLook(source.form, source.greyed != 0);
    HGrTexture texture = BkPictureLoad(source, look);
    HGrMaterial material = nullptr;
    // Without a texture the material stays null but is still sent below, so id 0 also reaches an
    // image that had a picture before.
    if (texture) {
        // The change is made to the texture itself, before the material is built on it.
        if (source.greyed)
            GrTextureAdjustColor(texture, 0, 1, 0, 0.3f, 0.8f);
        const uint32_t op = BKPIC_TEX_OP, flags = BKPIC_TEX_FLAGS;
        material =
            GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, BKPIC_MATERIAL_FLAGS, 0);
        // Closed whether or not a material was made; from here the material carries the texture.
        HandleClose(HandleFrom(texture));
    }
    // A local passed by address, valid just for the length of the send.
    const CtlImgImage set{material,
                          {look.texExtent[0], look.texExtent[1]},
                          {0, 0},
                          {look.naturalSize[0], look.naturalSize[1]}};
    FrameSendMsg(image, CTLIMG_MSG_SET_IMAGE, reinterpret_cast<uintptr_t>(&set), 0);
    // Must follow the send, which still needs this reference.
    if (material)
        HandleClose(HandleFrom(material));
    // The natural size may have changed, say from 64 x 64 to 240 x 330.
    FrameRequestLayout(frameId);
}

}  // namespace

// The grey state decides the load flags and the form decides the sizes, independently of each
// other.
BkPictureLook BkPictureGetLook(uint32_t form, bool greyed) {
    BkPictureLook look{greyed ? BKPIC_LOAD_FLAGS_GREYED : BKPIC_LOAD_FLAGS, {0, 0}, {0, 0}};
    if (form == BK_PICTURE_FORM_ICON) {
        look.naturalSize[0] = look.naturalSize[1] = 64;
        look.texExtent[0] = look.texExtent[1] = 1;
    } else if (form == BK_PICTURE_FORM_PAGE) {
        look.naturalSize[0] = 240;
        look.naturalSize[1] = 330;
        look.texExtent[0] = 0.9375f;      // 240 of a 256-wide texture
        look.texExtent[1] = 0.64453125f;  // 330 of 512
    }
    return look;
}

uint32_t BkPictureProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            FrameSetMouseFlags(hdr->frameId, 0, ~0u);
            FrameCreate(hdr->frameId, BKPIC_IMAGE_STYLES, BK_PICTURE_CHILD_IMAGE, CtlImgProc, 0,
                        nullptr);
            break;
        case BK_PICTURE_MSG_SET:
            // A null source changes nothing but still counts as handled.
            if (const auto* source = reinterpret_cast<const BkPictureSource*>(p1))
                BkPictureSet(hdr->frameId, *source);
            return 0;
        case FRAME_MSG_LAYOUT:
            if (const FrameId image = FrameGetChild(hdr->frameId, BK_PICTURE_CHILD_IMAGE)) {
                const auto& layout = *reinterpret_cast<const FrameMsgLayout*>(p1);
                const float at[2] = {0, 0};
                const float size[2] = {layout.clientWidth, layout.clientHeight};
                FrameSetRect(image, at, size);
            }
            return 0;
        case FRAME_MSG_CALC_SIZE:
            if (const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
                calc && calc->outSize) {
                // Zeroed first, so a frame without its image reports 0 x 0.
                calc->outSize[0] = calc->outSize[1] = 0;
                if (const FrameId image = FrameGetChild(hdr->frameId, BK_PICTURE_CHILD_IMAGE)) {
                    // The box offered to the image: from the origin to the available width and
                    // height.
                    float margins[4] = {0, 0, calc->availableWidth, calc->availableHeight};
                    FrameMarginsParams params{};
                    FrameMarginsMeasure(image, BKPIC_MEASURE_FLAGS, margins, calc->outSize,
                                        &params);
                }
                return 0;
            }
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
