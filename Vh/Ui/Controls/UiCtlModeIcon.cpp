// The mode icon: one of the game modes' icons (none yet drawn) and its lit
// state, kept by a per-frame object with a layout.
#include "Vh/Ui/Controls/UiCtl.h"

#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlInstance.h"

namespace {

class CModeIcon : public CCtlInstance {
public:
    bool OnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result) override {
        switch (hdr->msgId) {
            case FRAME_MSG_CREATE:
                return false;
            case UI_CTL_MODE_ICON_MSG_SET_ICON:
                if (p1 > UI_MODE_ICONS) {
                    LogMsg(LOG_ERROR, "UI: mode icon %lu is none of the %u icons",
                           static_cast<unsigned long>(p1), UI_MODE_ICONS);
                    p1 = UI_MODE_ICONS;
                }
                m_icon = static_cast<uint32_t>(p1);
                break;
            case UI_CTL_MODE_ICON_MSG_SET_LIT:
                m_lit = p1 != 0;
                break;
            case UI_CTL_MODE_ICON_MSG_GET: {
                auto* out = reinterpret_cast<uint32_t*>(p2);
                out[0] = m_icon;
                out[1] = m_lit ? 1 : 0;
                break;
            }
            default:
                return false;
        }
        *result = 0;
        return true;
    }

    uint32_t m_icon = UI_MODE_ICONS;
    bool m_lit = false;
};

}  // namespace

uint32_t UiCtlModeIconProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    const uint32_t result = CtlInstanceProc<CModeIcon>(hdr, p1, p2);
    if (hdr->msgId == FRAME_MSG_CREATE && p1 && *hdr->param) {
        const uintptr_t icon = *reinterpret_cast<const uintptr_t*>(p1);
        FrameSendMsg(hdr->frameId, UI_CTL_MODE_ICON_MSG_SET_ICON, icon, 0);
    }
    return result;
}
