// The inside of the game's tooltips: a marked-up text kept current by its
// content object, or a fixed text.
#include "Vh/Ui/UiTip.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Vh/Ui/Controls/UiCtl.h"

#include <algorithm>

namespace {

// Runs two kinds of tooltip frame that share the making and measuring of one text child. UiTipProc
// keeps this record in the frame's parameter word from create to destroy, asks its content object
// about the messages it doesn't handle itself, and sets the child's text again when the answer is
// yes. UiTipTextProc sets its text once and has no content object.
struct TipObject {
    FrameId frameId;
    CUiTip* content;
};

// The child is made under this id and found again by it for measuring and for new text, so the
// uses must agree.
constexpr uint32_t TIP_CHILD_TEXT = 0;
constexpr unsigned TIP_MSG_LIST_GROWTH = 64;

// Returns 0 if the child could not be made. The tip then lives on without text, which is why
// TipCalcSize and the update in UiTipProc test for the child.
FrameId TipMakeText(FrameId frameId, const char16_t* coded) {
    const FrameId text =
        FrameCreate(frameId, UI_TIP_TEXT_STYLES, TIP_CHILD_TEXT, CtlTextMlProc, 0, nullptr);
    if (!text)
        return 0;
    FrameSetMouseFlags(text, 0, 0xffffffff);
    CtlTextMlSetText(text, coded);
    return text;
}

void TipCalcSize(const FrameMsgHdr* hdr, const FrameMsgCalcSize& calc) {
    float limit = UI_TIP_WIDTH;
    if (hdr->styles & UI_TIP_STYLE_NARROW)
        limit = UI_TIP_WIDTH_NARROW;
    else if (hdr->styles & UI_TIP_STYLE_WIDE)
        limit = UI_TIP_WIDTH_WIDE;
    const FrameId text = FrameGetChild(hdr->frameId, TIP_CHILD_TEXT);
    // Leaves outSize as the caller set it.
    if (!text)
        return;
    // With 500 units offered, a plain tip is measured at 400 and a narrow one at 200; with 150
    // offered, both get 150. The height is passed on unlimited.
    const float available[2] = {std::min(limit, calc.availableWidth), calc.availableHeight};
    FrameCalcSize(text, available, calc.outSize);
}

void TipOnCreate(const FrameMsgHdr* hdr, uintptr_t p1) {
    ASSERT_TEXT(!*hdr->param, "!obj");
    ASSERT_TEXT(p1 && *reinterpret_cast<const uintptr_t*>(p1), "msg.createParam");
    // p1 points to a word that holds the record's address, hence the two steps. The factory
    // receives the record itself, so a longer record beginning with UiTipCreate can carry data for
    // it.
    const auto* create =
        reinterpret_cast<const UiTipCreate*>(*reinterpret_cast<const uintptr_t*>(p1));
    ASSERT_TEXT(create->factory, "createParam.factory");
    // The record is stored in the frame before the child is made and messages are registered, so a
    // message arriving during those steps already finds the content object. One sent while the
    // factory runs finds null, which UiTipProc tests for.
    auto* obj = new TipObject{hdr->frameId, create->factory(create)};
    *hdr->param = reinterpret_cast<uintptr_t>(obj);
    TipMakeText(hdr->frameId, obj->content->GetText());
    TArray<uint32_t> msgIds;
    msgIds.SetChunkSize(TIP_MSG_LIST_GROWTH);
    obj->content->GetMessages(&msgIds);
    for (uint32_t msgId : msgIds)
        FrameRegisterMsg(hdr->frameId, msgId);
}

}  // namespace

uint32_t UiTipProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* obj = reinterpret_cast<TipObject*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = UiCtlTipProc;
            return 0;
        case FRAME_MSG_CREATE:
            TipOnCreate(hdr, p1);
            return 0;
        case FRAME_MSG_DESTROY:
            // The content object was made by the factory but is owned here, so it must come from
            // new.
            if (obj) {
                delete obj->content;
                delete obj;
            }
            *hdr->param = 0;
            return 0;
        case FRAME_MSG_CALC_SIZE:
            TipCalcSize(hdr, *reinterpret_cast<const FrameMsgCalcSize*>(p1));
            return 0;
        default:
            // Asked for every message without a case above, registered or not, so IsStaleFor must
            // answer false for ids it doesn't know. The message goes on to FrameDefProc either
            // way.
            if (obj && obj->content->IsStaleFor(hdr->msgId, p1, p2))
                if (const FrameId text = FrameGetChild(hdr->frameId, TIP_CHILD_TEXT))
                    CtlTextMlSetText(text, obj->content->GetText());
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

uint32_t UiTipTextProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = UiCtlTipProc;
            return 0;
        case FRAME_MSG_CREATE:
            // The parameter word serves as a mark that the frame was created: it takes the frame
            // id, and a second create without a destroy between them trips this assertion.
            ASSERT_TEXT(!*hdr->param, "!obj");
            ASSERT_TEXT(p1 && *reinterpret_cast<const uintptr_t*>(p1), "msg.createParam");
            *hdr->param = hdr->frameId;
            TipMakeText(hdr->frameId,
                        reinterpret_cast<const char16_t*>(*reinterpret_cast<const uintptr_t*>(p1)));
            return 0;
        case FRAME_MSG_DESTROY:
            *hdr->param = 0;
            return 0;
        case FRAME_MSG_CALC_SIZE:
            TipCalcSize(hdr, *reinterpret_cast<const FrameMsgCalcSize*>(p1));
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
