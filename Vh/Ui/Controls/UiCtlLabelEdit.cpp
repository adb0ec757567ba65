// The labelled edit box (see UiCtlLabelEdit.h).
#include "Vh/Ui/Controls/UiCtlLabelEdit.h"

#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Vh/Ui/Controls/UiCtl.h"

namespace {

// Builds a label and an edit box as children of one control and makes the pair behave like a
// single edit box. The procedure first lets CtlInstanceProc handle the create, then adds the two
// children itself. From then on OnLayout places them in a row and OnMessage routes traffic:
// messages go down to the edit box, and its notifications go up to the parent. The label's size
// and colour are served here, with the size returned through the caller's p2.
constexpr uint32_t kLabelEditChildStyles = 0x300;
constexpr uint32_t kLabelEditLabelLayoutFlags = 16;
constexpr float kLabelEditLabelGap = 8;

// Pushed onto the label: the mouse passes through it.
uint32_t LabelNoMouseProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    // Both hit tests are answered with 0 and stop here, so the text control below never claims the
    // mouse. A missing structure or result pointer is tolerated.
    if (hdr->msgId == FRAME_MSG_HIT_TEST || hdr->msgId == FRAME_MSG_HIT_TEST_CLIENT) {
        if (const auto* test = reinterpret_cast<const FrameMsgHitTest*>(p1); test && test->result)
            *test->result = 0;
        return 0;
    }
    return FrameDefProc(hdr, p1, p2);
}

// Keeps no state of its own: the children are looked up by their codes whenever a message arrives.
class CUiCtlLabelEdit : public CCtlInstance {
public:
    // The order of the calls is the order in the row. The label and the gap of 8 are placed at the
    // start, and the edit box fills what is left.
    void OnLayout(Ui::CLayout* layout) override {
        layout->BeginRow(Ui::CLayout::PLACE_FILL, Ui::CLayout::PLACE_CENTER, true);
        layout->AddChild(UI_LABEL_EDIT_CHILD_LABEL, Ui::CLayout::PLACE_START,
                         Ui::CLayout::PLACE_CENTER, true);
        layout->AddSpace(kLabelEditLabelGap, Ui::CLayout::PLACE_START, Ui::CLayout::PLACE_CENTER);
        layout->AddChild(UI_LABEL_EDIT_CHILD_EDIT, Ui::CLayout::PLACE_FILL,
                         Ui::CLayout::PLACE_CENTER, true);
        layout->End();
    }

    bool OnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result) override {
        // The children are made only after the create message has passed through here, so either
        // id can be missing; the cases below test before use.
        const FrameId edit = FrameGetChild(m_frameId, UI_LABEL_EDIT_CHILD_EDIT);
        const FrameId label = FrameGetChild(m_frameId, UI_LABEL_EDIT_CHILD_LABEL);
        switch (hdr->msgId) {
            case FRAME_MSG_ENABLE:
                if (edit)
                    FrameEnable(edit, p1 != 0);
                // Left unhandled on purpose, so the control itself is enabled or disabled along
                // with its edit box.
                return false;
            case FRAME_MSG_NOTIFY: {
                const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
                // Both ends of the range count. A notification that fails the test is still
                // reported as handled, which is what stops it here.
                if (notify && notify->childCode == UI_LABEL_EDIT_CHILD_EDIT &&
                    notify->notifyId >= UI_LABEL_EDIT_NOTIFY_FIRST &&
                    notify->notifyId <= UI_LABEL_EDIT_NOTIFY_LAST)
                    FrameNotifyParent(m_frameId, notify->notifyId, notify->notifyData,
                                      notify->notifyParam);
                *result = 0;
                return true;
            }
            case UI_LABEL_EDIT_MSG_GET_LABEL_SIZE: {
                auto* size = reinterpret_cast<float*>(p2);
                if (size) {
                    // Zeroed first, so a missing label or an empty text gives 0 x 0.
                    size[0] = size[1] = 0;
                    TArray<char16_t> coded;
                    if (label)
                        CtlTextMlGetCodedText(label, &coded);
                    // The first character is tested because a control made without a label still
                    // has a label child, holding an empty text.
                    if (label && coded.Count() && coded[0]) {
                        // An offer this large keeps the available space from limiting the measured
                        // size.
                        const float available[2] = {100000, 100000};
                        FrameCalcSize(label, available, size);
                    }
                }
                *result = 0;
                return true;
            }
            case UI_LABEL_EDIT_MSG_SET_LABEL_COLOR: {
                const auto* argb = reinterpret_cast<const uint32_t*>(p1);
                if (label && argb)
                    CtlTextMlSetColor(label, *argb);
                *result = 0;
                return true;
            }
            default:
                // The size and colour messages lie just past this range and have their own cases
                // above. The edit box's answer becomes the control's, or 0 without an edit box.
                if (hdr->msgId >= UI_LABEL_EDIT_MSG_FIRST_EDIT &&
                    hdr->msgId <= UI_LABEL_EDIT_MSG_LAST_EDIT) {
                    *result = edit ? FrameSendMsg(edit, hdr->msgId, p1, p2) : 0;
                    return true;
                }
                return false;
        }
    }
};

}  // namespace

uint32_t UiCtlLabelEditProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    // Must come first, so that the control's object exists before the children are created.
    const uint32_t result = CtlInstanceProc<CUiCtlLabelEdit>(hdr, p1, p2);
    if (hdr->msgId == FRAME_MSG_CREATE && hdr->frameId) {
        // There are two steps of indirection: p1 points to the create parameter word, and that
        // word holds the pointer to the structure. The word may be 0, which gives no extra styles
        // and an empty label.
        const auto* param =
            reinterpret_cast<const UiCtlLabelEditParam*>(*reinterpret_cast<const uintptr_t*>(p1));
        // The child styles are added to the caller's, so 0x10 becomes 0x310.
        const uint32_t editStyles = (param ? param->editStyles : 0) | kLabelEditChildStyles;
        FrameCreate(hdr->frameId, editStyles, UI_LABEL_EDIT_CHILD_EDIT, UiCtlEditProc, 0, nullptr);
        const char16_t* text = param && param->label ? param->label : u"";
        const FrameId label =
            FrameCreate(hdr->frameId, kLabelEditChildStyles, UI_LABEL_EDIT_CHILD_LABEL,
                        CtlTextMlProc, reinterpret_cast<uintptr_t>(text), nullptr);
        if (label) {
            CtlTextMlSetLayoutFlags(label, kLabelEditLabelLayoutFlags);
            // Pushed on top of the text control, so it sees the hit tests before that control
            // does.
            FramePushClass(label, LabelNoMouseProc, 0);
        }
    }
    return result;
}

void UiCtlLabelEditGetLabelSize(FrameId frameId, float size[2]) {
    // Gives the caller a defined 0 x 0 even if the window does not answer the message.
    size[0] = size[1] = 0;
    FrameSendMsg(frameId, UI_LABEL_EDIT_MSG_GET_LABEL_SIZE, 0, reinterpret_cast<uintptr_t>(size));
}
