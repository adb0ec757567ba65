// The per-window object's dispatcher: one operation per message, then the
// classes below.
#include "Vh/Ui/Controls/UiCtlInstance.h"

// Turns a frame message into one virtual call on the window's object and then passes the same
// message to the classes below. The handlers return nothing, so they act through the object's
// state or through the structures that p1 and p2 point at. Each handler runs before the class
// below has seen the message, so it can't rely on that class's work for the same message.
uint32_t CUiCtlInstance::Dispatch(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_FRAME:
            OnFrameUpdate(p1);
            break;
        case FRAME_MSG_TICK:
            OnFrameTick(p1);
            break;
        case FRAME_MSG_DRAW_ELEMENT:
            OnFrameDrawElement(p1);
            break;
        case FRAME_MSG_CHAR:
            OnFrameChar(p1);
            break;
        case FRAME_MSG_CLOSE:
            // Close, like the margins query below, hands on p2 alone; p1 does not reach the
            // handler.
            OnFrameClose(p2);
            break;
        case FRAME_MSG_DRAW:
            OnFrameDraw(p1);
            break;
        case FRAME_MSG_CREATE:
            // The order is fixed: OnFrameCreateEx may use what OnFrameCreate has set up, but not
            // the reverse.
            OnFrameCreate(p1);
            OnFrameCreateEx(p1, hdr->classFlags);
            break;
        case FRAME_MSG_DESTROY:
            // The object is still whole here and stays so through FrameDefProc below;
            // UiCtlInstanceProc deletes it only after Dispatch returns.
            OnFrameDestroy();
            break;
        case FRAME_MSG_ENABLE:
            OnFrameEnable(p1);
            break;
        case FRAME_MSG_GAMEPAD_ACTION:
            OnFrameGamepadButton(p1, p2);
            break;
        case FRAME_MSG_GAMEPAD_TARGET:
            OnFrameGamepadNavigate(p1, p2);
            break;
        case FRAME_MSG_GET_MARGINS:
            // The class below gets the same p2 afterwards and may write to it too, so a handler's
            // margins are not necessarily the final ones.
            OnFrameGetMargins(p2);
            break;
        case FRAME_MSG_KEY_DOWN:
            OnFrameKeyDown(p1);
            break;
        case FRAME_MSG_KEY_BINDINGS:
            OnFrameKeyBindings();
            break;
        case FRAME_MSG_LANGUAGE:
            OnFrameLanguage(p1);
            break;
        case FRAME_MSG_MOUSE_DOWN:
            OnFrameMouseDown(p1);
            break;
        case FRAME_MSG_MOUSE_FOCUS:
            OnFrameMouseFocus(p1);
            break;
        case FRAME_MSG_MOUSE_MOVE:
            OnFrameMouseMove(p1);
            break;
        case FRAME_MSG_MOUSE_UP:
            OnFrameMouseUp(p1);
            break;
        case FRAME_MSG_MOUSE_WHEEL:
            OnFrameMouseWheel(p1);
            break;
        case FRAME_MSG_SCROLL_X:
            OnFrameMouseMoveRaw(p1);
            break;
        case FRAME_MSG_POST:
            // The handler's name differs from the message's: posted messages arrive here.
            OnFrameNet(p1);
            break;
        case FRAME_MSG_NOTIFY:
            OnFrameNotify(p1);
            break;
        case FRAME_MSG_NOTIFY_SELF:
            OnFrameNotifySelf(p1, p2);
            break;
        case FRAME_MSG_PLACED:
            OnFrameRectChanged(p1);
            break;
        case FRAME_MSG_PREPARE:
            OnFramePrepare(p1);
            break;
        case FRAME_MSG_RENDER_3D:
            OnFrameRender3d(p1);
            break;
        case FRAME_MSG_SHOW:
            OnFrameShow(p1);
            break;
        case FRAME_MSG_LAYOUT:
            OnFrameLayout(p1);
            break;
        case FRAME_MSG_CALC_SIZE:
            OnFrameCalcSize(p1);
            break;
        case FRAME_MSG_TEXT_DECODED:
            OnFrameTextDecoded(p1);
            break;
        case FRAME_MSG_TIMER:
            OnFrameTimer(p1);
            break;
        default:
            break;
    }
    // Uses the original p1 and p2, so anything a handler changed in the structures behind them is
    // visible to the classes below.
    return FrameDefProc(hdr, p1, p2);
}
