// The character info panel's first form (see UiChInfo.h).
#include "Vh/Ui/Char/UiChInfo.h"

#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/Frame.h"

namespace {

constexpr unsigned INFO_NAME_CHARS = 64;
constexpr uint32_t NAME_STYLES = CTLTEXT_STYLE_CENTER | FRAME_STYLE_FILL_PARENT;

void ShowName(FrameId frame, const char16_t* name) {
    char16_t copy[INFO_NAME_CHARS + 1] = {};
    StrCopy(copy, name ? name : u"", INFO_NAME_CHARS + 1);
    if (const FrameId text = FrameGetChild(frame, UI_CH_INFO_CHILD_NAME))
        CtlTextSetDecodedText(text, copy);
}

}  // namespace

uint32_t UiChInfoProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            FrameCreate(hdr->frameId, NAME_STYLES, UI_CH_INFO_CHILD_NAME, CtlTextProc, 0, u"Name");
            ShowName(hdr->frameId,
                     p1 ? reinterpret_cast<const char16_t*>(*reinterpret_cast<const uintptr_t*>(p1))
                        : nullptr);
            break;
        case UI_CH_INFO_MSG_SET_NAME:
            ShowName(hdr->frameId, reinterpret_cast<const char16_t*>(p1));
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
