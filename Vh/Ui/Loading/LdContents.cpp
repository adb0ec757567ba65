// The loading screen's fixed children. See Vh/Ui/Loading/LdFrame.h.
#include "Vh/Ui/Loading/LdFrame.h"

#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Text/Text.h"
#include "Vh/Const/Const.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/UiArt.h"

namespace {

// Fills the loading frame with its fixed children: mission title, progress bar, two text lines,
// bottom bar and banner. LdContentsCreate is the entry point and reads the mission through
// LdFrameGetMission, so the loading frame has to store its mission id before calling it. The texts
// set here are only starting values, since the loading frame finds the status and files lines by
// child code on later ticks and overwrites them. LdBottomBarProc runs afterwards, whenever the bar
// gets a message.
constexpr uint32_t MISSION_STYLES = 0x24000;  // centred both ways
constexpr uint32_t PROGRESS_STYLES = 0x2100;
constexpr uint32_t STATUS_STYLES = 0x80100;
constexpr uint32_t FILES_STYLES = 0x8100;
constexpr uint32_t BOTTOM_BAR_STYLES = FRAME_STYLE_FILL_PARENT;
constexpr uint32_t BANNER_STYLES = FRAME_STYLE_RELAYOUT_PARENT;
constexpr uint32_t MISSION_TEXT_STYLE = 8;
constexpr uint32_t MISSION_COLOUR = 0xFFFFFFFF;
constexpr uint32_t LINE_LAYOUT_FLAGS = 8;
constexpr int32_t CONTENT_LAYER = 1;
constexpr uint32_t PROGRESS_MSG_SKIN = 98;
constexpr uint32_t BANNER_TEXTURE_FLAGS = 0x30;
constexpr uint32_t BANNER_TEX_OP = 7;
constexpr uint32_t BANNER_LAYER_FLAGS = 0x112;
constexpr uint32_t BANNER_MATERIAL_FLAGS = 0x20003e0;

FrameId TextLine(FrameId frame, uint32_t styles, uint32_t code, const char16_t* name) {
    const FrameId text = FrameCreate(frame, styles, code, CtlTextProc, 0, name);
    FrameSetLayer(text, CONTENT_LAYER);
    return text;
}

void CreateBanner(FrameId frame) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(LD_ART_BANNER, path);
    HGrTexture texture = GrTextureLoad(path, BANNER_TEXTURE_FLAGS);
    const uint32_t op = BANNER_TEX_OP;
    const uint32_t layerFlags = BANNER_LAYER_FLAGS;
    // Without a texture no material is made, yet the banner child is still created with parameter
    // 0, so the layout still finds a child to place.
    HGrMaterial material = texture
                               ? GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, nullptr,
                                                  BANNER_MATERIAL_FLAGS, GR_SORT_DEFAULT)
                               : nullptr;
    // This record is a local, so its address is good only while the FrameCreate call below runs.
    const CtlImgImage image{material, {1.0f, 1.0f}, {0.0f, 0.0f}, {8.0f, 32.0f}};
    FrameCreate(frame, BANNER_STYLES, LD_CHILD_BANNER, CtlImgProc,
                material ? reinterpret_cast<uintptr_t>(&image) : 0, nullptr);
    if (material)
        HandleClose(HandleFrom(material));
    if (texture)
        HandleClose(HandleFrom(texture));
}

}  // namespace

uint32_t LdBottomBarProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            FrameSetMouseFlags(hdr->frameId, 0, 0xffffffff);
            break;
        case FRAME_MSG_DRAW: {
            const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
            // Only bit 0 matters: a draw with mask 0x2 adds no bar art, one with 0x3 does.
            if (draw->invalidLayers & 0x1) {
                const float size[2] = {draw->clientWidth, draw->clientHeight};
                UiArtAddBottomBar(hdr->frameId, size, 0);
            }
            break;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

void LdContentsCreate(FrameId frame) {
    const FrameId mission = TextLine(frame, MISSION_STYLES, LD_CHILD_MISSION, u"Mission");
    FrameSetTextStyle(mission, int32_t(MISSION_TEXT_STYLE));
    CtlTextSetColor(mission, MISSION_COLOUR);
    const uint32_t missionId = LdFrameGetMission();
    // An id outside the table leaves the title without text, and so does a row whose name id is 0.
    if (missionId < MISSIONS) {
        const uint32_t name = ConstMissionGetClientData(missionId)->nameTextId;
        if (name)
            CtlTextSetText(mission, TextEncodeId(name));
    }

    const FrameId progress =
        FrameCreate(frame, PROGRESS_STYLES, LD_CHILD_PROGRESS, UiCtlProgressProc, 0, nullptr);
    FrameSetLayer(progress, CONTENT_LAYER);
    FrameSendMsg(progress, PROGRESS_MSG_SKIN, 1, 0);

    for (const auto& [code, styles] :
         {std::pair{LD_CHILD_STATUS, STATUS_STYLES}, std::pair{LD_CHILD_FILES, FILES_STYLES}}) {
        const FrameId line = TextLine(frame, styles, code, nullptr);
        // Both lines start with the connecting text; the first progress update replaces it, and
        // clears the files line when no count is known.
        CtlTextSetText(line, TextEncodeId(LD_TEXT_CONNECTING));
        CtlTextSetLayoutFlags(line, LINE_LAYOUT_FLAGS);
    }

    FrameCreate(frame, BOTTOM_BAR_STYLES, LD_CHILD_BOTTOM_BAR, LdBottomBarProc, 0, nullptr);
    CreateBanner(frame);
    // The form comes last, when the children created above exist for it to act on.
    FrameApplyForm(frame, u"Loading");
}
