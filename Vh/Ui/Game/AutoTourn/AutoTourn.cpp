// The automated tournament window. See AutoTourn.h.
#include "Vh/Ui/Game/AutoTourn/AutoTourn.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Frame/Frame.h"
#include "Vh/Ui/Game/AutoTourn/AtnModel.h"

namespace {

class CAtnMain : public CCtlInstance {
    CAtnWindow m_window;
    bool m_backShown = true;  // the list page is always there to go back to

public:
    void Start() {
        for (uint32_t msgId : {ATN_UI_PARTY_BATTLES_CHANGED, ATN_UI_TOURN_CHANGED,
                               ATN_UI_TOURN_PARTIES, ATN_UI_IS_SHOWN})
            FrameRegisterMsg(m_frameId, msgId);
        FrameBroadcastMsg(ATN_UI_SHOWN, 1, 0);
        m_window.ShowList();
        RestartTimer();
    }

    bool OnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result) override {
        *result = 0;
        switch (hdr->msgId) {
            case FRAME_MSG_TIMER:
                if (reinterpret_cast<const FrameMsgTimer*>(p1)->code != ATN_TIMER_REFRESH)
                    return false;
                m_window.OnTimer();
                RestartTimer();
                return true;
            case ATN_MSG_VIEW:
                ASSERT_TEXT(p1, "tournament id");
                m_window.View(*reinterpret_cast<const uint32_t*>(p1), 0);
                RestartTimer();
                return true;
            case ATN_UI_TOURN_CHANGED:
                switch (m_window.CheckVanished(m_backShown)) {
                    case CAtnWindow::BACK_TO_LIST:
                        m_window.ShowList();
                        break;
                    case CAtnWindow::CLOSE:
                        FrameClose(m_frameId);
                        return true;
                    case CAtnWindow::STAYS:
                        break;
                }
                RestartTimer();
                return true;
            case ATN_UI_TOURN_PARTIES: {
                const auto* words = reinterpret_cast<const uint32_t*>(p1);
                if (words && m_window.Mode() == CAtnWindow::MODE_VIEW &&
                    words[0] == m_window.TournId() && words[1] == m_window.InstanceId())
                    RestartTimer();
                return true;
            }
            case ATN_UI_IS_SHOWN:
                ASSERT_TEXT(p2, "isShown");
                *reinterpret_cast<uint32_t*>(p2) = 1;
                return true;
            default:
                return false;
        }
    }

private:
    void RestartTimer() {
        FrameKillTimer(m_frameId, ATN_TIMER_REFRESH);
        FrameSetTimer(m_frameId, ATN_TIMER_REFRESH, ATN_REFRESH_MS / 1000.0f);
    }
};

}  // namespace

uint32_t AtnMainProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_DESTROY && hdr->param && *hdr->param)
        FrameBroadcastMsg(ATN_UI_SHOWN, 0, 0);
    const uint32_t result = CtlInstanceProc<CAtnMain>(hdr, p1, p2);
    if (hdr->msgId == FRAME_MSG_CREATE)
        CtlInstance::Ptr<CAtnMain>(*hdr)->Start();
    return result;
}
