// The game's floating dialog in its first form: the engine's dialog
// procedure below it, the game dialog's margins, the title text in the
// title bar and the close keys.
#include "Vh/Ui/Controls/UiCtl.h"

#include "Base/Os/Input.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Frame/FrameNonclient.h"
#include "Engine/Frame/FrameText.h"
#include "Vh/Pref/Pref.h"

namespace {

constexpr float TITLE_HEIGHT = 20;
constexpr float TITLE_INSET = 16;
constexpr uint32_t TITLE_LAYER = 3;
constexpr uint32_t TITLE_COLOR = 0xffffffff;

bool HasTitle(uint32_t style) {
    return (style &
            (UI_CTL_DLG_STYLE_TITLE | UI_CTL_DLG_STYLE_RESIZE_X | UI_CTL_DLG_STYLE_RESIZE_Y)) != 0;
}

bool TakesCloseKeys(uint32_t style) {
    return (style & UI_CTL_DLG_STYLE_CLOSE) && !(style & UI_CTL_DLG_STYLE_NO_KEYS);
}

bool EscapeCloses() {
    return !PrefIsInitialized() || !PrefGetFlag(UI_CTL_DLG_PREF_FLAG_NO_ESCAPE);
}

void Margins(uint32_t style, FrameMargins* margins) {
    *margins = {9, 10, 9, 3};
    if (!(style & UI_CTL_DLG_STYLE_THIN)) {
        margins->left += 5;
        margins->right += 5;
        margins->bottom += 6;
        margins->top += 7;
    }
    if (HasTitle(style))
        margins->top += TITLE_HEIGHT;
    else if (style & UI_CTL_DLG_STYLE_CLOSE)
        margins->top = 16;
}

void DrawTitle(FrameId frameId, const FrameMsgDraw& draw) {
    const char16_t* title = FrameGetTitle(frameId);
    if (!title || !title[0])
        return;
    const float rect[4] = {draw.frame[0] + TITLE_INSET, draw.frame[3] - TITLE_HEIGHT,
                           draw.frame[2] - TITLE_INSET, draw.frame[3]};
    FrameContentAddText(frameId, title, StrLen(title), rect,
                        FRAME_TEXT_VCENTER | FRAME_TEXT_SINGLE_LINE, FRAME_TEXT_STYLE_DEFAULT, 0,
                        TITLE_COLOR, nullptr, nullptr, TITLE_LAYER);
}

}  // namespace

uint32_t UiCtlDlgProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = CtlDefDlgProc;
            return 0;
        case FRAME_MSG_CREATE:
            if (TakesCloseKeys(hdr->classFlags)) {
                FrameRegisterKey(hdr->frameId, UI_CTL_DLG_KEY_CLOSE, 0);
                if (EscapeCloses())
                    FrameRegisterKey(hdr->frameId, OS_KEY_ESC, 0);
            }
            return 0;
        case FRAME_MSG_KEY_DOWN: {
            const auto* key = reinterpret_cast<const FrameMsgKey*>(p1);
            if (TakesCloseKeys(hdr->classFlags) &&
                (key->key == UI_CTL_DLG_KEY_CLOSE || (key->key == OS_KEY_ESC && EscapeCloses()))) {
                FrameClose(hdr->frameId);
                return 1;
            }
            break;
        }
        case FRAME_MSG_GET_MARGINS:
            Margins(hdr->classFlags, reinterpret_cast<FrameMargins*>(p2));
            return 0;
        case FRAME_MSG_DRAW: {
            const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
            if (HasTitle(hdr->classFlags) && (draw->invalidLayers & (1u << TITLE_LAYER)))
                DrawTitle(hdr->frameId, *draw);
            break;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
