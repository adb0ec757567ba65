// The button.
#include "Engine/Controls/CtlBtn.h"

#include "Base/Os/Input.h"
#include "Base/Rtl/Assert.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameGamepad.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Frame/FrameText.h"

namespace {

constexpr uint32_t CTLBTN_CHECKED = 0x1;
constexpr uint32_t CTLBTN_PUSHED = 0x4;
constexpr uint32_t CTLBTN_KEY_ESCAPE = 9, CTLBTN_KEY_ENTER = 20, CTLBTN_KEY_SPACE = 21,
                   CTLBTN_KEY_PAD_ENTER = 105;

struct CtlBtnRecord {
    uint32_t state = 0;
    CCtlTextBuffer caption;
    uint32_t mnemonicKey = 0;  // registered, 0 none
};

constexpr uint32_t CTLBTN_MNEMONIC_FLAGS[2] = {0, FRAME_KEY_OVERRIDE_FOCUS | FRAME_KEY_ALT};

// The key that types the character on the user's layout; the key of the
// same US position when no key types it.
uint32_t CtlBtnKeyForChar(char16_t ch) {
    for (uint32_t key = 1; key < 256; ++key)
        if (OsInputKeyToChar(key) == ch)
            return key;
    return ch;
}

void CtlBtnUnregisterMnemonic(FrameId frameId, CtlBtnRecord* record) {
    if (!record->mnemonicKey)
        return;
    for (uint32_t flags : CTLBTN_MNEMONIC_FLAGS)
        FrameUnregisterKey(frameId, record->mnemonicKey, flags);
    record->mnemonicKey = 0;
}

// The character after the caption's first '_', when a digit or an ASCII
// letter, matched by the character the user's layout types.
void CtlBtnRegisterMnemonic(FrameId frameId, CtlBtnRecord* record) {
    CtlBtnUnregisterMnemonic(frameId, record);
    const char16_t* caption = record->caption.Decoded();
    if (!caption)
        return;
    while (*caption && *caption != u'_')
        ++caption;
    if (!*caption)
        return;
    char16_t ch = caption[1];
    if (ch >= u'a' && ch <= u'z')
        ch = char16_t(ch - u'a' + u'A');
    if (!((ch >= u'0' && ch <= u'9') || (ch >= u'A' && ch <= u'Z')))
        return;
    record->mnemonicKey = CtlBtnKeyForChar(ch);
    for (uint32_t flags : CTLBTN_MNEMONIC_FLAGS)
        FrameRegisterKey(frameId, record->mnemonicKey, flags);
}

void CtlBtnRedraw(FrameId frameId) {
    FrameContentClear(frameId);
    FrameInvalidateLayout(frameId);
}

void CtlBtnSetState(FrameId frameId, CtlBtnRecord* record, uint32_t bit, bool on) {
    const uint32_t state = on ? record->state | bit : record->state & ~bit;
    if (state == record->state)
        return;
    record->state = state;
    CtlBtnRedraw(frameId);
}

bool CtlBtnIsRadio(FrameId frameId) {
    return FrameHasClass(frameId, CtlBtnProc) && FrameTestStyles(frameId, CTLBTN_STYLE_RADIO);
}

void CtlBtnUncheckGroup(FrameId frameId) {
    const FrameId parent = FrameGetParent(frameId);
    for (FrameId at = frameId; !FrameTestStyles(at, CTLBTN_STYLE_GROUP_START);) {
        at = FrameGetRelative(parent, FRAME_RELATION_PREV_SIBLING, at);
        if (!at || !FrameHasClass(at, CtlBtnProc))
            break;
        if (CtlBtnIsRadio(at))
            FrameSendMsg(at, CTLBTN_MSG_SET_CHECKED, 0, 0);
    }
    for (FrameId at = FrameGetRelative(parent, FRAME_RELATION_NEXT_SIBLING, frameId);
         at && FrameHasClass(at, CtlBtnProc) && !FrameTestStyles(at, CTLBTN_STYLE_GROUP_START);
         at = FrameGetRelative(parent, FRAME_RELATION_NEXT_SIBLING, at))
        if (CtlBtnIsRadio(at))
            FrameSendMsg(at, CTLBTN_MSG_SET_CHECKED, 0, 0);
}

// Notifications may destroy the button: nothing of it is read after them.
void CtlBtnClick(FrameId frameId, uint32_t styles, CtlBtnRecord* record) {
    if (!FrameIsEnabled(frameId))
        return;
    if (styles & CTLBTN_STYLE_CHECK) {
        const bool checked = !(record->state & CTLBTN_CHECKED);
        CtlBtnSetState(frameId, record, CTLBTN_CHECKED, checked);
        FrameNotifyParent(frameId, checked ? CTLBTN_NOTIFY_CHECKED : CTLBTN_NOTIFY_UNCHECKED, 0, 0);
    } else if (styles & CTLBTN_STYLE_RADIO) {
        const bool wasChecked = (record->state & CTLBTN_CHECKED) != 0;
        if (!wasChecked) {
            CtlBtnSetState(frameId, record, CTLBTN_CHECKED, true);
            FrameNotifyParent(frameId, CTLBTN_NOTIFY_CHECKED, 0, 0);
        }
        if (!FrameIsValid(frameId))
            return;
        CtlBtnUncheckGroup(frameId);
    }
    if (FrameIsValid(frameId))
        FrameNotifyParent(frameId, CTLBTN_NOTIFY_CLICKED, 0, 0);
}

void CtlBtnDraw(const FrameMsgHdr* hdr, const CtlBtnRecord* record, const FrameMsgDraw* draw) {
    if (!(draw->invalidLayers & 0x40) || !record->caption.HasDecoded())
        return;
    const float rect[4] = {0, 0, draw->clientWidth, draw->clientHeight};
    const uint32_t color = !FrameIsEnabled(hdr->frameId)      ? 0xff808080
                           : FrameHasMouseFocus(hdr->frameId) ? 0xffffffff
                                                              : 0xffdcdcdc;
    FrameContentAddText(hdr->frameId, record->caption.Decoded(), GR_FONT_TEXT_NUL, rect, 5, -1, 2,
                        color, nullptr, nullptr, 6);
}

}  // namespace

uint32_t CtlBtnProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* record = hdr->param ? reinterpret_cast<CtlBtnRecord*>(*hdr->param) : nullptr;
    const FrameId frameId = hdr->frameId;
    if (!record && hdr->msgId != FRAME_MSG_CLASS_CREATE && hdr->msgId != FRAME_MSG_CREATE)
        return FrameDefProc(hdr, p1, p2);
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = CtlDefProc;
            break;
        case FRAME_MSG_CREATE: {
            record = new CtlBtnRecord;
            *hdr->param = reinterpret_cast<uintptr_t>(record);
            const auto* coded =
                reinterpret_cast<const char16_t*>(*reinterpret_cast<uintptr_t*>(p1));
            if (coded) {
                record->caption.SetCoded(coded);
                FrameDecodeText(frameId, record->caption.Coded(), 0);
            }
            FrameSetGamepadFlags(frameId, 0x39, 0);
            FrameRegisterMsg(frameId, FRAME_MSG_LANGUAGE);
            if (hdr->styles & CTLBTN_STYLE_KEYS_UNFOCUSED)
                for (uint32_t key : {CTLBTN_KEY_ENTER, CTLBTN_KEY_PAD_ENTER, CTLBTN_KEY_SPACE})
                    FrameRegisterKey(frameId, key, 0);
            if (hdr->styles & CTLBTN_STYLE_DEFAULT) {
                FrameRegisterKey(frameId, CTLBTN_KEY_ENTER, FRAME_KEY_OVERRIDE_FOCUS);
                FrameRegisterKey(frameId, CTLBTN_KEY_PAD_ENTER, FRAME_KEY_OVERRIDE_FOCUS);
                FrameRegisterKey(frameId, CTLBTN_KEY_SPACE, 0);
            }
            if (hdr->styles & CTLBTN_STYLE_CANCEL)
                FrameRegisterKey(frameId, CTLBTN_KEY_ESCAPE, FRAME_KEY_OVERRIDE_FOCUS);
            break;
        }
        case FRAME_MSG_DESTROY:
            delete record;
            *hdr->param = 0;
            break;
        case FRAME_MSG_DRAW:
            CtlBtnDraw(hdr, record, reinterpret_cast<const FrameMsgDraw*>(p1));
            break;
        case FRAME_MSG_ENABLE:
        case FRAME_MSG_KEY_FOCUS:
        case FRAME_MSG_MOUSE_FOCUS:
        case FRAME_MSG_SHOW:
            FrameContentClear(frameId);
            break;
        case FRAME_MSG_KEY_DOWN: {
            CtlBtnClick(frameId, hdr->styles, record);
            if (!FrameIsValid(frameId))
                return 0;
            break;
        }
        case FRAME_MSG_MOUSE_DOWN:
            if (reinterpret_cast<const FrameMsgMouse*>(p1)->button == 0 &&
                FrameIsEnabled(frameId) && !(record->state & CTLBTN_PUSHED)) {
                CtlBtnSetState(frameId, record, CTLBTN_PUSHED, true);
                if (hdr->styles & CTLBTN_STYLE_CLICK_ON_PRESS) {
                    CtlBtnClick(frameId, hdr->styles, record);
                    if (!FrameIsValid(frameId))
                        return 0;
                }
            }
            break;
        case FRAME_MSG_MOUSE_MOVE: {
            const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
            if (mouse->buttons & 0x1)
                CtlBtnSetState(frameId, record, CTLBTN_PUSHED,
                               mouse->inside && FrameIsEnabled(frameId));
            break;
        }
        case FRAME_MSG_MOUSE_UP: {
            const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
            if (mouse->button == 0 && (record->state & CTLBTN_PUSHED)) {
                CtlBtnSetState(frameId, record, CTLBTN_PUSHED, false);
                if (mouse->inside && !(hdr->styles & CTLBTN_STYLE_CLICK_ON_PRESS)) {
                    CtlBtnClick(frameId, hdr->styles, record);
                    if (!FrameIsValid(frameId))
                        return 0;
                }
            }
            break;
        }
        case FRAME_MSG_GET_MARGINS:
            *reinterpret_cast<FrameMargins*>(p2) = {4, 4, 4, 4};
            return 0;
        case FRAME_MSG_TEXT_STYLE:
            FrameContentClearLayers(frameId, 0x50);
            FrameRequestLayout(frameId);
            break;
        case FRAME_MSG_TEXT_DECODED:
            record->caption.AppendDecoded(reinterpret_cast<const FrameMsgTextDecoded*>(p1)->text);
            FrameContentClearLayers(frameId, 0x40);
            FrameRequestLayout(frameId);
            CtlBtnRegisterMnemonic(frameId, record);
            break;
        case FRAME_MSG_LANGUAGE:
            if (record->caption.ForgetDecoded()) {
                CtlBtnUnregisterMnemonic(frameId, record);
                FrameDecodeText(frameId, record->caption.Coded(), 0);
            }
            break;
        case CTLBTN_MSG_PRESS:
            if (!(record->state & CTLBTN_PUSHED))
                CtlBtnClick(frameId, hdr->styles, record);
            return 0;
        case CTLBTN_MSG_SET_CHECKED:
            CtlBtnSetState(frameId, record, CTLBTN_CHECKED, p1 != 0);
            return 0;
        case CTLBTN_MSG_GET_CHECKED:
            ASSERT_TEXT(p2, "checked");
            *reinterpret_cast<uint32_t*>(p2) = record->state & CTLBTN_CHECKED;
            return 0;
        case CTLBTN_MSG_GET_PUSHED:
            ASSERT_TEXT(p2, "pushed");
            *reinterpret_cast<uint32_t*>(p2) = (record->state & CTLBTN_PUSHED) ? 1 : 0;
            return 0;
        case CTLBTN_MSG_SET_TEXT:
            ASSERT_TEXT(p1, "codedText");
            CtlBtnUnregisterMnemonic(frameId, record);
            record->caption.SetCoded(reinterpret_cast<const char16_t*>(p1));
            FrameDecodeText(frameId, record->caption.Coded(), 0);
            return 0;
        case CTLBTN_MSG_SET_DECODED_TEXT:
            ASSERT_TEXT(p1, "text");
            record->caption.SetPlain(reinterpret_cast<const char16_t*>(p1));
            FrameContentClearLayers(frameId, 0x40);
            FrameRequestLayout(frameId);
            CtlBtnRegisterMnemonic(frameId, record);
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

void CtlBtnPress(FrameId frameId) {
    FrameSendMsg(frameId, CTLBTN_MSG_PRESS, 0, 0);
}

void CtlBtnSetChecked(FrameId frameId, bool checked) {
    FrameSendMsg(frameId, CTLBTN_MSG_SET_CHECKED, checked ? 1 : 0, 0);
}

bool CtlBtnGetChecked(FrameId frameId) {
    uint32_t checked = 0;
    FrameSendMsg(frameId, CTLBTN_MSG_GET_CHECKED, 0, reinterpret_cast<uintptr_t>(&checked));
    return checked != 0;
}

bool CtlBtnGetPushed(FrameId frameId) {
    uint32_t pushed = 0;
    FrameSendMsg(frameId, CTLBTN_MSG_GET_PUSHED, 0, reinterpret_cast<uintptr_t>(&pushed));
    return pushed != 0;
}

void CtlBtnSetDecodedText(FrameId frameId, const char16_t* text) {
    ASSERT_TEXT(text, "text");
    FrameSendMsg(frameId, CTLBTN_MSG_SET_DECODED_TEXT, reinterpret_cast<uintptr_t>(text), 0);
}
