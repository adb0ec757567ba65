// The gold split dialog (see GmGoldSplit.h).
#include "Vh/Ui/Game/GmGoldSplit.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Text/Text.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"
#include "Vh/Ui/Game/GmGoldEdit.h"

namespace {

// Wraps a gold entry in a small dialog with a prompt and three buttons, and reports the chosen
// amount to the parent. OnFrameCreate builds the children and picks the entry's limit from the
// dialog's own style; from then on OnFrameNotify drives everything. Value changes in the entry
// switch the OK button, maximum changes relabel the maximum button, and OK reads the amount back
// from the entry. No amount is stored here: the entry holds it, so each use asks the entry or
// takes the number from its notification.
constexpr uint32_t GOLD_SPLIT_CLASS_FLAGS = 0x30;
constexpr uint32_t GOLD_SPLIT_BTN_MAX_STYLES = 0x40000;
constexpr uint32_t GOLD_SPLIT_BTN_OK_STYLES = 0x44000;
constexpr uint32_t GOLD_SPLIT_BTN_CANCEL_STYLES = 0x42000;
constexpr uint32_t GOLD_SPLIT_TEXT_CANCEL = 24;

class CGmGoldSplit : public CUiCtlInstance {
public:
    // Answers messages that need no instance, hence static; a false return tells the caller that
    // the message was not handled here.
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);

    void OnFrameCreate(uintptr_t p1) override;
    void OnFrameNotify(uintptr_t p1) override;

private:
    // Looks the child up afresh on each call instead of caching ids, so callers test the result
    // for 0 before using it.
    FrameId Child(uint32_t code) const {
        return FrameGetChild(m_frameId, code);
    }
    void EnableOk(bool enable) const {
        if (const FrameId ok = Child(GOLD_SPLIT_CHILD_OK))
            FrameEnable(ok, enable);
    }
};

// The parameter is reached through two pointers: p1 points to a word, and that word holds the
// address of the GmGoldSplitCreate. Both text ids are read from it below, so an owner must supply
// it.
void CGmGoldSplit::OnFrameCreate(uintptr_t p1) {
    const auto* create = reinterpret_cast<const GmGoldSplitCreate*>(
        p1 ? *reinterpret_cast<const uintptr_t*>(p1) : 0);
    ASSERT_TEXT(create, "msg.createParam");
    // A mask of all ones reads every style bit at once; the storage bits are picked out further
    // down.
    const uint32_t styles = FrameTestStyles(m_frameId, ~0u);
    FrameSetClassFlags(m_frameId, GmGoldSplitProc, GOLD_SPLIT_CLASS_FLAGS, 0);
    if (const FrameId prompt =
            FrameCreate(m_frameId, 0, GOLD_SPLIT_CHILD_PROMPT, CtlTextProc, 0, u"TxtPrompt"))
        CtlTextSetText(prompt, TextEncodeId(create->promptText));
    FrameCreate(m_frameId, GOLD_SPLIT_BTN_MAX_STYLES, GOLD_SPLIT_CHILD_MAX, UiCtlBtnProc, 0,
                u"BtnMax");
    if (const FrameId ok = FrameCreate(m_frameId, GOLD_SPLIT_BTN_OK_STYLES, GOLD_SPLIT_CHILD_OK,
                                       UiCtlBtnProc, 0, u"BtnOk"))
        CtlBtnSetText(ok, TextEncodeId(create->okText));
    if (const FrameId cancel = FrameCreate(m_frameId, GOLD_SPLIT_BTN_CANCEL_STYLES,
                                           GOLD_SPLIT_CHILD_CANCEL, UiCtlBtnProc, 0, u"BtnCancel"))
        CtlBtnSetText(cancel, TextEncodeId(GOLD_SPLIT_TEXT_CANCEL));
    // The to-storage style is tested first and wins if both bits are set: 0x3000 gives the
    // to-storage entry. With neither bit the entry is bounded by the carried gold.
    const uint32_t editStyles = (styles & GOLD_SPLIT_STYLE_TO_STORAGE) ? GOLD_EDIT_STYLE_TO_STORAGE
                                : (styles & GOLD_SPLIT_STYLE_FROM_STORAGE)
                                    ? GOLD_EDIT_STYLE_FROM_STORAGE
                                    : GOLD_EDIT_STYLE_CARRIED;
    // Created after the buttons, so that a notification the entry sends while it is being set up
    // already finds the maximum and OK buttons.
    const FrameId edit =
        FrameCreate(m_frameId, editStyles, GOLD_SPLIT_CHILD_EDIT, GmGoldEditProc, 0, u"GoldEdit");
    // OK starts disabled and waits for a value notification with a non-zero amount, or for the
    // maximum button.
    EnableOk(false);
    if (edit)
        FrameSetKeyFocus(edit);
    FrameApplyForm(m_frameId, u"GmGoldSplit");
}

void CGmGoldSplit::OnFrameNotify(uintptr_t p1) {
    const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
    if (!notify)
        return;
    // A local copy, because the dialog can be destroyed while a case below is still running, and
    // m_frameId must not be read after that.
    const FrameId self = m_frameId;
    switch (notify->childCode) {
        case GOLD_SPLIT_CHILD_EDIT:
            if (notify->notifyId == GOLD_EDIT_NOTIFY_VALUE) {
                EnableOk(notify->notifyData != 0);
            } else if (notify->notifyId == GOLD_EDIT_NOTIFY_MAX) {
                // The button's label carries the new maximum as formatted gold, so it is rebuilt
                // on each maximum notification.
                if (const FrameId max = Child(GOLD_SPLIT_CHILD_MAX))
                    CtlBtnSetText(
                        max, TextEncodeFormat(
                                 GOLD_SPLIT_TEXT_MAX,
                                 {TextCoded(TEXT_PARAM_CODED1,
                                            ItemCliFormatGold(uint32_t(notify->notifyData), 1))}));
            } else if (notify->notifyId == GOLD_EDIT_NOTIFY_MAX_BELOW_MIN) {
                // After this call the instance may be gone, so the path to the end of the function
                // touches no member.
                FrameDestroy(self);
            }
            break;
        case GOLD_SPLIT_CHILD_MAX:
            if (notify->notifyId == CTLBTN_NOTIFY_CLICKED) {
                if (const FrameId edit = Child(GOLD_SPLIT_CHILD_EDIT))
                    FrameSendMsg(edit, GOLD_EDIT_MSG_SET_TO_MAX, 0, 0);
                // The entry changes its value silently when told to by a message, so no value
                // notification will come to enable OK; it has to be done here.
                EnableOk(true);
            }
            break;
        case GOLD_SPLIT_CHILD_OK:
            if (notify->notifyId == CTLBTN_NOTIFY_CLICKED) {
                // Starts at 0 so that a missing entry reports 0. The entry writes the amount
                // through the pointer in p2 before FrameSendMsg returns.
                uint32_t value = 0;
                if (const FrameId edit = Child(GOLD_SPLIT_CHILD_EDIT))
                    FrameSendMsg(edit, GOLD_EDIT_MSG_GET_VALUE, 0,
                                 reinterpret_cast<uintptr_t>(&value));
                FrameNotifyParent(self, GOLD_SPLIT_NOTIFY_DONE, value, 0);
                // The parent runs its own code during the notification and may already have
                // destroyed this dialog, so the id is checked before destroying it.
                if (FrameIsValid(self))
                    FrameDestroy(self);
            }
            break;
        case GOLD_SPLIT_CHILD_CANCEL:
            if (notify->notifyId == CTLBTN_NOTIFY_CLICKED)
                FrameDestroy(self);
            break;
        default:
            break;
    }
}

bool CGmGoldSplit::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t /*p2*/,
                                uint32_t* result) {
    if (hdr->msgId != FRAME_MSG_CLASS_CREATE)
        return false;
    // Sets the default dialog procedure as the base that this class is built on. The slot to fill
    // is reached through the create record, which is skipped if null.
    if (const auto* create = reinterpret_cast<const FrameClassCreate*>(p1))
        *create->baseProc = CtlDefDlgProc;
    *result = 0;
    return true;
}

}  // namespace

uint32_t GmGoldSplitProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CGmGoldSplit>(hdr, p1, p2);
}
