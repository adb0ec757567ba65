// The reconnect dialog (see UiReconnect.h).
#include "Vh/Ui/UiReconnect.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Pregame/PreMath.h"

namespace {

// Asks a yes or no question with an icon and a message, and passes the answer to the parent as a
// notification without acting on it. UiReconnectProc loads and closes the icon list that the
// dialogs share, and hands the other messages to a CUiReconnect belonging to the frame. With a
// countdown, Create disables Yes and registers for the tick; Tick then runs the count to zero,
// removes the timer text, enables Yes and drops the registration.
constexpr uint32_t RECONNECT_TEXT_YES = 25;
constexpr uint32_t RECONNECT_TEXT_NO = 26;
constexpr uint32_t RECONNECT_STYLE_MESSAGE = 0x20000;
constexpr uint32_t RECONNECT_STYLE_TIMER = 0x28000;
constexpr uint32_t RECONNECT_STYLE_YES = 0x444000;
constexpr uint32_t RECONNECT_STYLE_NO = 0x442000;
constexpr uint32_t RECONNECT_ICON_IMAGE = 1;
constexpr float RECONNECT_BUTTON_MIN_WIDTH = 100;
constexpr float RECONNECT_MESSAGE_WIDTH = 300;
constexpr char16_t RECONNECT_FORM[] = u"DlgReconnect";

// Held from procedure initialise to shutdown, not by a single dialog. While it is null, Create
// makes the icon frame without an image.
HFrameImageList s_reconnectImages = nullptr;

class CUiReconnect : public CCtlInstance {
public:
    // Describes one column: icon beside message, the timer centred, then the two buttons at the
    // end side. Children are named by code, so the same description serves with and without a
    // countdown.
    void OnLayout(Ui::CLayout* layout) override {
        using L = Ui::CLayout;
        const float font = FrameGetDefaultFontHeight();
        const float minButton[2] = {RECONNECT_BUTTON_MIN_WIDTH, 0};
        // With a default font height of 16 the message gets at least 300 by 32, and each gap of
        // half a font height is 8.
        const float minMessage[2] = {RECONNECT_MESSAGE_WIDTH, 2 * font};
        layout->BeginColumn(L::PLACE_FILL, L::PLACE_FILL, true);
        layout->BeginRow(L::PLACE_FILL, L::PLACE_START, true);
        layout->AddChild(UI_RECONNECT_CHILD_ICON, L::PLACE_START, L::PLACE_START, true);
        layout->AddSpace(font / 2, L::PLACE_START, L::PLACE_START);
        layout->AddChild(UI_RECONNECT_CHILD_MESSAGE, L::PLACE_FILL, L::PLACE_FILL, true)
            ->SetDims(minMessage, L::DIMS_MIN);
        layout->End();
        layout->AddSpace(font / 2, L::PLACE_START, L::PLACE_START);
        layout->AddChild(UI_RECONNECT_CHILD_TIMER, L::PLACE_CENTER, L::PLACE_START, true);
        layout->AddSpace(font / 2, L::PLACE_START, L::PLACE_START);
        layout->BeginRow(L::PLACE_END, L::PLACE_START, true);
        layout->AddChild(UI_RECONNECT_CHILD_YES, L::PLACE_START, L::PLACE_START, true)
            ->SetDims(minButton, L::DIMS_MIN);
        layout->AddSpace(font / 2, L::PLACE_START, L::PLACE_START);
        layout->AddChild(UI_RECONNECT_CHILD_NO, L::PLACE_START, L::PLACE_START, true)
            ->SetDims(minButton, L::DIMS_MIN);
        layout->End();
        layout->End();
    }

    // A notify message with data is answered with result 0 and true, whichever child sent it. A
    // tick is acted on but still reported as not handled.
    bool OnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t, uint32_t* result) override {
        if (hdr->msgId == FRAME_MSG_NOTIFY && p1) {
            const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
            if (notify->notifyId == CTLBTN_NOTIFY_CLICKED) {
                if (notify->childCode == UI_RECONNECT_CHILD_YES)
                    FrameNotifyParent(m_frameId, UI_RECONNECT_NOTIFY_YES, 0, 0);
                else if (notify->childCode == UI_RECONNECT_CHILD_NO)
                    FrameNotifyParent(m_frameId, UI_RECONNECT_NOTIFY_NO, 0, 0);
            }
            *result = 0;
            return true;
        }
        if (hdr->msgId == FRAME_MSG_TICK && p1) {
            Tick(reinterpret_cast<const FrameMsgTick*>(p1)->elapsed);
            return false;
        }
        return false;
    }

    void Create(const UiReconnectParams* params) {
        ASSERT_TEXT(params, "msg.createParam");
        const FrameId frame = m_frameId;
        FramePushClass(frame, UiCtlDlgProc, 0);
        // Pushing the class may leave the frame invalid, and no child may be created on it then.
        if (!FrameIsValid(frame))
            return;
        TextBuffer coded;
        const FrameId yes = FrameCreate(
            frame, RECONNECT_STYLE_YES, UI_RECONNECT_CHILD_YES, UiCtlBtnProc,
            reinterpret_cast<uintptr_t>(TextEncodeIdBuf(&coded, RECONNECT_TEXT_YES)), u"BtnYes");
        FrameCreate(frame, RECONNECT_STYLE_NO, UI_RECONNECT_CHILD_NO, UiCtlBtnProc,
                    reinterpret_cast<uintptr_t>(TextEncodeIdBuf(&coded, RECONNECT_TEXT_NO)),
                    u"BtnNo");
        // This lives on the stack, so the view has to read it while FrameCreate runs.
        const CtlViewChild page = {0, CtlTextMlProc,
                                   reinterpret_cast<uintptr_t>(params->codedText)};
        FrameCreate(frame, RECONNECT_STYLE_MESSAGE, UI_RECONNECT_CHILD_MESSAGE, UiCtlViewProc,
                    reinterpret_cast<uintptr_t>(&page), u"TxtMessage");
        if (const FrameId icon =
                FrameCreate(frame, 0, UI_RECONNECT_CHILD_ICON, CtlImageListProc, 0, u"ImgIcon"))
            if (s_reconnectImages)
                CtlImageListSetImage(icon, s_reconnectImages, RECONNECT_ICON_IMAGE);
        if (params->withCountdown) {
            // The countdown runs upward from -3 to 0, so a negative value means that there is
            // still time to wait. It is set before the timer text is created because that text is
            // formatted from it.
            CountdownTimerSet(&m_countdown, -UI_RECONNECT_COUNTDOWN_SECONDS);
            if (yes)
                FrameEnable(yes, false);
            FrameCreate(frame, RECONNECT_STYLE_TIMER, UI_RECONNECT_CHILD_TIMER, CtlTextProc,
                        reinterpret_cast<uintptr_t>(CountdownTimerFormat(m_countdown)),
                        u"TxtTimer");
            FrameRegisterMsg(frame, FRAME_MSG_TICK);
        }
        FrameApplyForm(frame, RECONNECT_FORM);
        // OnLayout only adds entries, so an earlier description has to be emptied first or the
        // children would be listed twice.
        m_layout.Clear();
        OnLayout(&m_layout);
        FrameRequestLayout(frame);
    }

private:
    void Tick(float elapsed) {
        bool changed = false;
        CountdownTimerAdvance(&m_countdown, elapsed, &changed);
        const FrameId timer = FrameGetChild(m_frameId, UI_RECONNECT_CHILD_TIMER);
        // Zero ends the wait. Dropping the tick registration here also keeps this branch from
        // running again on later frames.
        if (CountdownTimerSeconds(m_countdown) >= 0) {
            if (timer)
                FrameDestroy(timer);
            if (const FrameId yes = FrameGetChild(m_frameId, UI_RECONNECT_CHILD_YES))
                FrameEnable(yes, true);
            FrameUnregisterMsg(m_frameId, FRAME_MSG_TICK);
        } else if (changed && timer) {
            // The text is rewritten only when the advance reports a change, not on every tick.
            CtlTextSetText(timer, CountdownTimerFormat(m_countdown));
        }
    }

    CountdownTimer m_countdown = {0};
};

}  // namespace

uint32_t UiReconnectProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_PROC_INITIALIZE: {
            ASSERT_TEXT(!s_reconnectImages, "!s_reconnectImages");
            char16_t path[FILE_ID_PATH_CHARS];
            FileIdToPath(UI_RECONNECT_ART, path);
            // Art of 256 by 64 holds four cells of 64 by 64 in a row, which matches the last
            // argument.
            s_reconnectImages =
                FrameImageListCreateFromArt(0, 7, 3, Coord2u{64, 64}, Coord2u{256, 64}, path, 4);
            return 0;
        }
        case FRAME_MSG_PROC_SHUTDOWN:
            if (s_reconnectImages)
                HandleClose(HandleFrom(s_reconnectImages));
            // Back to null, so that a later initialise passes its assertion.
            s_reconnectImages = nullptr;
            return 0;
        default:
            break;
    }
    const uint32_t result = CtlInstanceProc<CUiReconnect>(hdr, p1, p2);
    // The instance that Create is called on comes from CtlInstanceProc, so that call has to run
    // first, and the frame may have become invalid in it. The create parameter is a pointer to a
    // word holding the address of the UiReconnectParams, hence the two reads.
    if (hdr->msgId == FRAME_MSG_CREATE && FrameIsValid(hdr->frameId))
        CtlInstance::Ptr<CUiReconnect>(*hdr)->Create(
            p1 ? reinterpret_cast<const UiReconnectParams*>(*reinterpret_cast<const uintptr_t*>(p1))
               : nullptr);
    return result;
}
