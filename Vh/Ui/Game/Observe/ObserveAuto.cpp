// The observer's switch strip (see ObserveAuto.h).
#include "Vh/Ui/Game/Observe/ObserveAuto.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Text/Text.h"
#include "Vh/Char/Gen/CharMsgRecords.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"
#include "Vh/Ui/Game/GmCam.h"

namespace {

// Builds two check controls from stored state, then turns their checked and unchecked
// notifications into preference writes and, for the camera box, a server message and a mode
// request. The child codes tie the steps together: creation assigns them and the later handlers
// look children up by them, so no frame ids are kept. Sizing and layout walk the same children and
// skip the same ones, so the height asked for fits what layout stacks when the client width is
// 130.
constexpr uint32_t OB_STRIP_TEXT_CAMERA = 828;
constexpr uint32_t OB_STRIP_CAMERA_STYLES = 0x10300;
constexpr uint32_t OB_STRIP_HIDE_UI_STYLES = 0x300;
constexpr uint32_t OB_STRIP_BACKGROUND = UI_CTL_BACKGROUND_3;

class CObserveAuto : public CUiCtlInstance {
public:
    void OnFrameCreate(uintptr_t) override {
        const FrameId self = m_frameId;
        FramePushClass(self, UiCtlBackgroundProc, OB_STRIP_BACKGROUND);
        FramePushClass(self, UiCtlFadePanelProc, 0);
        // A zero id means the child was not made. Its setup is skipped here, and the layout and
        // size passes skip it too.
        if (const FrameId camera = FrameCreate(self, OB_STRIP_CAMERA_STYLES, OB_STRIP_CHILD_CAMERA,
                                               UiCtlBtnProc, 0, nullptr)) {
            CtlBtnSetText(camera, TextEncodeId(OB_STRIP_TEXT_CAMERA));
            CtlBtnSetChecked(camera, GmCamGetMode(OB_CAMERA_MODE_OBSERVER) &&
                                         PrefGetFlag(OB_PREF_FLAG_OBSERVER_CAMERA));
        }
        if (const FrameId hide = FrameCreate(self, OB_STRIP_HIDE_UI_STYLES, OB_STRIP_CHILD_HIDE_UI,
                                             UiCtlHideUiProc, 0, nullptr))
            if (PrefGetFlag(OB_PREF_FLAG_HIDE_UI))
                CtlBtnSetChecked(hide, true);
    }
    void OnFrameNotify(uintptr_t p1) override {
        const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
        // Other notification kinds must stop here: the next step reads whatever is not CHECKED as
        // 0, so they would switch the setting off.
        if (!notify || (notify->notifyId != CTLBTN_NOTIFY_CHECKED &&
                        notify->notifyId != CTLBTN_NOTIFY_UNCHECKED))
            return;
        const uint32_t on = notify->notifyId == CTLBTN_NOTIFY_CHECKED ? 1 : 0;
        if (notify->childCode == OB_STRIP_CHILD_CAMERA) {
            CharMsgSend32(on);
            GmCamSetMode(OB_CAMERA_MODE_OBSERVER, on);
            PrefSetFlag(OB_PREF_FLAG_OBSERVER_CAMERA, on);
        } else if (notify->childCode == OB_STRIP_CHILD_HIDE_UI) {
            PrefSetFlag(OB_PREF_FLAG_HIDE_UI, on);
        }
    }
    // Both switches across the top, one below the other.
    void OnFrameLayout(uintptr_t p1) override {
        const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
        // y is the top edge of the free space and moves down. With a client height of 50 and
        // children 20 and 24 high, their rects start at 30 and 6.
        float y = layout->clientHeight;
        for (const uint32_t code : {OB_STRIP_CHILD_CAMERA, OB_STRIP_CHILD_HIDE_UI}) {
            const FrameId child = FrameGetChild(m_frameId, code);
            // A hidden child takes no room, so the one below it moves up.
            if (!child || !FrameIsShown(child))
                continue;
            float size[2] = {layout->clientWidth, 0};
            FrameCalcNaturalSize(child, size);
            const float at[2] = {0, y - size[1]};
            const float extent[2] = {layout->clientWidth, size[1]};
            FrameSetRect(child, at, extent);
            y -= size[1];
        }
    }
    void OnFrameCalcSize(uintptr_t p1) override {
        const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
        float total = 0;
        for (const uint32_t code : {OB_STRIP_CHILD_CAMERA, OB_STRIP_CHILD_HIDE_UI}) {
            const FrameId child = FrameGetChild(m_frameId, code);
            if (!child || !FrameIsShown(child))
                continue;
            float size[2] = {OB_STRIP_WIDTH, 0};
            FrameCalcNaturalSize(child, size);
            total += size[1];
        }
        // The width stays fixed even when no child is shown; the height is then 0.
        calc->outSize[0] = OB_STRIP_WIDTH;
        calc->outSize[1] = total;
    }
};

}  // namespace

uint32_t ObserveAutoProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CObserveAuto>(hdr, p1, p2);
}
