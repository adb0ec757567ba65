// The mission picture control.
#include "Vh/Ui/UiMissionImage.h"

#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Text/Text.h"
#include "Vh/Const/Const.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Download/Download.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"

#include <algorithm>

namespace {

// Shows a mission's picture in a square control with an optional caption. Creation makes the child
// frames; a mission given then, or later by UI_MISSION_IMAGE_MSG_SET, goes through SetPicture,
// which turns it into a file id, the file into a material and the material into the picture
// child's image. Each step closes the handle it made or received once the next object has been
// given it.
constexpr uint32_t MISSION_CHILD_PICTURE = 0;
constexpr uint32_t MISSION_CHILD_CAPTION = 1;
constexpr uint32_t MISSION_PICTURE_STYLES = 0x80;
constexpr uint32_t MISSION_CAPTION_STYLES = 0xa4080;
constexpr uint32_t MISSION_CAPTION_TEXT_STYLE = 8;
constexpr uint32_t MISSION_CAPTION_COLOR = 0xFFE6E6E6;
constexpr uint32_t MISSION_TEX_OP = 7;
constexpr uint32_t MISSION_LAYER_FLAGS = 0x192;
constexpr float MISSION_PICTURE_SIZE = 256;

class CUiMissionImage : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t, uint32_t* result) {
        // The instance is reached through hdr->param, so a picture can be set only while that slot
        // is filled; otherwise the message is reported as not handled.
        if (hdr->msgId == UI_MISSION_IMAGE_MSG_SET && *hdr->param) {
            Ptr<CUiMissionImage>(*hdr)->SetPicture(uint32_t(p1));
            *result = 0;
            return true;
        }
        if (hdr->msgId == FRAME_MSG_CALC_SIZE && hdr->frameId) {
            const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
            // The smaller side wins, so that the square fits: 300 by 200 available gives 200 by
            // 200.
            const float side = std::min(calc->availableWidth, calc->availableHeight);
            calc->outSize[0] = side;
            calc->outSize[1] = side;
            *result = 0;
            return true;
        }
        return false;
    }

    void OnFrameCreate(uintptr_t p1) override {
        // p1 points to a word that holds the create parameter, itself a pointer to the mission.
        // Either pointer may be null, and both cases end as no mission.
        const auto* mission =
            reinterpret_cast<const uint32_t*>(p1 ? *reinterpret_cast<const uintptr_t*>(p1) : 0);
        // The mask ~0u asks for all style bits at once, for the two tests below.
        const uint32_t styles = FrameTestStyles(m_frameId, ~0u);
        const FrameId picture = FrameCreate(m_frameId, MISSION_PICTURE_STYLES,
                                            MISSION_CHILD_PICTURE, CtlImgProc, 0, nullptr);
        if (picture) {
            FrameSetLayer(picture, 1);
            if (!(styles & UI_MISSION_IMAGE_STYLE_PLAIN))
                FramePushClass(picture, UiCtlBackgroundProc, 0);
        }
        if (!(styles & UI_MISSION_IMAGE_STYLE_NO_CAPTION)) {
            const FrameId caption = FrameCreate(m_frameId, MISSION_CAPTION_STYLES,
                                                MISSION_CHILD_CAPTION, CtlTextProc, 0, nullptr);
            if (caption) {
                CtlTextSetText(caption, TextEncodeId(UI_MISSION_IMAGE_CAPTION_TEXT));
                CtlTextSetColor(caption, MISSION_CAPTION_COLOR);
                FrameSetTextStyle(caption, MISSION_CAPTION_TEXT_STYLE);
            }
        }
        // This comes after the children are created, because SetPicture looks up the picture child
        // and does nothing without it.
        if (mission && *mission != MISSIONS)
            SetPicture(*mission);
        FrameSetMouseFlags(m_frameId, 0, 0xffffffff);
    }

    void SetPicture(uint32_t mission) {
        const FrameId picture = FrameGetChild(m_frameId, MISSION_CHILD_PICTURE);
        // MISSIONS does not clear the control: a picture set earlier stays.
        if (!picture || mission == MISSIONS)
            return;
        HGrMaterial material = UiMissionGetMaterial(UiMissionGetPictureFile(mission));
        const CtlImgImage image{
            material, {1.0f, 1.0f}, {0.0f, 0.0f}, {MISSION_PICTURE_SIZE, MISSION_PICTURE_SIZE}};
        // The message carries the address of a local, valid only during this call. A null
        // material, from a texture that did not load, is sent as well.
        FrameSendMsg(picture, CTLIMG_MSG_SET_IMAGE, reinterpret_cast<uintptr_t>(&image), 0);
        // Closes the reference that UiMissionGetMaterial handed over. It must come after the send,
        // since the image carries this handle.
        if (material)
            HandleClose(HandleFrom(material));
    }
};

}  // namespace

uint32_t UiMissionImageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CUiMissionImage>(hdr, p1, p2);
}

uint32_t UiMissionGetPictureFile(uint32_t mission) {
    // MISSIONS is tested before the table is read, as it stands for no mission; mission 0 does not
    // use the table either.
    if (mission == MISSIONS)
        return 0;
    if (!mission)
        return UI_MISSION_DEFAULT_PICTURE;
    return ConstMissionGetClientData(mission)->mapFileId;
}

// The caller owns the returned material and must close it, as SetPicture does; null means that the
// texture did not load.
HGrMaterial UiMissionGetMaterial(uint32_t fileId) {
    if (!fileId)
        return GrMaterialCreateSolid(UI_MISSION_MAGENTA, FRAME_MATERIAL_FLAGS, 0);
    // The request goes out before the load. Nothing here waits for it or tries again, so a file
    // that arrives later is shown only by another call.
    DownloadRequest(1, &fileId, DOWNLOAD_FLAG_HIGH_PRIORITY);
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    HGrTexture texture = GrTextureLoad(path, 0);
    if (!texture)
        return nullptr;
    const uint32_t op = MISSION_TEX_OP;
    const uint32_t layerFlags = MISSION_LAYER_FLAGS;
    // The count of 1 makes each address a one-element array, which is why the two constants are
    // first copied into locals.
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, nullptr,
                                            FRAME_MATERIAL_FLAGS, GR_SORT_DEFAULT);
    // The texture handle is closed whether or not the material was created, so neither path leaks
    // it.
    HandleClose(HandleFrom(texture));
    return material;
}
