// The game view frame in its first form. See Vh/Ui/Game/Gm.h.
#include "Vh/Ui/Game/Gm.h"

#include "Base/Rtl/Array.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Gr/Ddi.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrRender.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapRender.h"
#include "Engine/Map/MapServices.h"
#include "Vh/AgentView/View/AvApi.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Dialog/Dlg.h"
#include "Vh/Ui/Game/GmApi.h"
#include "Vh/Ui/Game/GmViewDialogs.h"

#include <cmath>

namespace {

constexpr float FAR_DEPTH = 60000.0f;
// The developer dialogs, opened and closed by their commands.
void ToggleDevDialog(FrameId view, uint32_t code) {
    if (const FrameId child = FrameGetChild(view, code)) {
        if (!FrameIsDestroying(child))
            FrameDestroy(child);
        return;
    }
    if (code == DLG_DEV_SOUND_CHILD)
        FrameCreate(view, 0, code, DlgDevSoundProc, 0, u"GmView-DlgDevSound");
    else
        FrameCreate(view, 0, code, DlgDevTextProc, 0, u"DevText");
}

TArray<HGrModel> s_models{64};
uint32_t s_drawn = 0;

void RenderMap(FrameId frame, float elapsed) {
    s_drawn = 0;
    if (!MapIsCreated() || !MapGetCurrentData())
        return;
    const float seconds = std::isfinite(elapsed) && elapsed > 0.0f ? elapsed : 0.0f;
    Coord3f eye;
    Coord3f lookAt;
    float fov = 0.0f;
    GmCamGetView(&eye, &lookAt, &fov);
    GmCamUpdate(seconds, &eye, &lookAt, &fov);
    const Coord3f up{0.0f, 0.0f, -1.0f};
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformLoadIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, eye, lookAt, up);
    FrameSetPerspective(frame, fov, FAR_DEPTH, 0);
    Coord3f direction;
    MapUpdateView(seconds, eye, lookAt, up, &direction);
    MapRenderReflection(seconds, nullptr, 0);
    s_models.SetCount(0);
    bool clear = false;
    uint32_t colour = 0;
    MapRender(seconds, &s_models, nullptr, &clear, &colour);
    // The agents after the map's passes: the frame's tick, then their
    // models, which are references of our own (closed after drawing).
    const unsigned mapModels = s_models.Count();
    if (IAgentView::AvIsInitialized()) {
        IAgentView::AvSetCamera(eye, lookAt);
        IAgentView::AvFrameTick(seconds);
        IAgentView::AvRender(seconds, &s_models, nullptr, nullptr);
    }
    GrDeviceBeginSubFrame(nullptr, clear ? DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH : DDI_CLEAR_DEPTH,
                          colour);
    GrDeviceRenderModels(nullptr, s_models.Count(), s_models.Ptr(), 0);
    s_drawn = s_models.Count();
    for (unsigned i = mapModels; i < s_models.Count(); ++i)
        HandleClose(HandleFrom(s_models[i]));
    s_models.SetCount(0);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
}

}  // namespace

uint32_t GmViewProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            *hdr->param = p1 ? *reinterpret_cast<const uintptr_t*>(p1) : 0;
            GmViewSetMobileLayout(!GmIsDesktopHud());
            GmViewResetShown();
            GmViewReopenDialogs(hdr->frameId);
            FrameRegisterMsg(hdr->frameId, UI_MSG_GET_MOVABLE_WINDOWS);
            FrameRegisterMsg(hdr->frameId, UI_MSG_DLG_PLACED);
            FrameRegisterMsg(hdr->frameId, FRAME_MSG_KEY_BINDINGS);
            FrameRegisterKey(hdr->frameId, DLG_DEV_SOUND_COMMAND, 0);
            FrameRegisterKey(hdr->frameId, DLG_DEV_TEXT_COMMAND, 0);
            break;
        case FRAME_MSG_KEY_DOWN: {
            const uint32_t key = reinterpret_cast<const FrameMsgKey*>(p1)->key;
            if (key == DLG_DEV_SOUND_COMMAND || key == DLG_DEV_TEXT_COMMAND) {
                ToggleDevDialog(hdr->frameId, key == DLG_DEV_SOUND_COMMAND ? DLG_DEV_SOUND_CHILD
                                                                           : DLG_DEV_TEXT_CHILD);
                return 0;
            }
            break;
        }
        case FRAME_MSG_DESTROY:
            s_models.SetCount(0);
            s_drawn = 0;
            break;
        case FRAME_MSG_RENDER_3D:
            RenderMap(hdr->frameId,
                      p1 ? reinterpret_cast<const FrameMsgRender3d*>(p1)->elapsed : 0.0f);
            return 0;
        case UI_MSG_GET_MOVABLE_WINDOWS:
            GmViewGetCustomizeInfo(hdr->frameId, reinterpret_cast<GmMovableWindows*>(p2));
            return 0;
        case UI_MSG_DLG_PLACED:
            if (p1 && GmViewStorePlacedDialog(hdr->frameId, *reinterpret_cast<const FrameId*>(p1)))
                return 0;
            break;
        case FRAME_MSG_KEY_BINDINGS:
            GmViewRefreshDialogKeys(hdr->frameId);
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

uint32_t GmViewGetDrawnModels() {
    return s_drawn;
}
