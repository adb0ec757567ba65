// The item split dialog (see GmItemSplit.h).
#include "Vh/Ui/Game/GmItemSplit.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlEditModel.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Text/Text.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Ui/Controls/UiCtl.h"

#include <cstdio>

namespace {

// Runs a small dialog that keeps one number, the count to take, in step with an edit box, a
// spinner, the OK and Max buttons and the stack's current quantity. GmItemSplitProc owns a heap
// SplitRecord through the frame's parameter word, from the create message to the destroy message.
// Input from the children goes through SplitNotify and item updates through SplitRefreshMax; both
// change the count only by SplitSetCount, which rewrites the edit and the OK state along with it.
// Confirming hands the item and count to the parent frame.
constexpr uint32_t SPLIT_UI_ITEM_REMOVED = FRAME_MSG_GAME + ITEM_UI_ITEM_REMOVED;
constexpr uint32_t SPLIT_UI_ITEM_CHANGED = FRAME_MSG_GAME + ITEM_UI_ITEM_CHANGED;
constexpr uint32_t SPLIT_CLASS_FLAGS = 0x30;
// Seven digits allow at most 9999999, well inside 32 bits.
constexpr uint32_t SPLIT_EDIT_CHARS = 7;
constexpr uint32_t SPLIT_BTN_OK_STYLES = 0x444000;
constexpr uint32_t SPLIT_BTN_MAX_STYLES = 0x440000;
constexpr uint32_t SPLIT_BTN_CANCEL_STYLES = 0x442000;
constexpr uint32_t SPLIT_BTN_CLASS_FLAG = 1;
// Room for the longest 32-bit number, 4294967295 with ten digits, and its terminator.
constexpr uint32_t SPLIT_TEXT_CHARS = 16;

struct SplitRecord {
    uint32_t itemId = 0;
    uint32_t count = 1;
    // Starts at a value no ordinary stack has, so the first SplitRefreshMax sees a change and
    // writes the Max button's caption.
    uint32_t maxCount = UINT32_MAX;
    uint32_t place[2] = {};
    FrameId frameId = 0;
    // Set during creation and acted on in FRAME_MSG_POST_CREATE, so that the frame is not
    // destroyed while it is still being built.
    bool nothingToSplit = false;
};

FrameId SplitChild(const SplitRecord& split, uint32_t child) {
    return FrameGetChild(split.frameId, child);
}

void SplitSetCount(SplitRecord* split, uint32_t n) {
    split->count = n;
    // Zero-filled, which both terminates the copied digits and leaves an empty string for 0: a
    // count of 0 shows as a blank edit, not as "0".
    char16_t wide[SPLIT_TEXT_CHARS] = {};
    if (n) {
        char text[SPLIT_TEXT_CHARS];
        const int written = std::snprintf(text, sizeof(text), "%u", n);
        for (int i = 0; i < written && i < int(SPLIT_TEXT_CHARS) - 1; ++i)
            wide[i] = char16_t(text[i]);
    }
    if (const FrameId edit = SplitChild(*split, ITEM_SPLIT_CHILD_EDIT))
        CtlEditSetText(edit, wide);
    if (const FrameId ok = SplitChild(*split, ITEM_SPLIT_CHILD_OK))
        FrameEnable(ok, n != 0);
}

// Takes over the stack's present quantity, reading an item the client no longer knows as 0. With a
// count of 8, a stack shrinking from 10 to 5 pulls the count to 5; growing to 12 changes only the
// caption. At 0 the edit goes blank and OK is disabled.
void SplitRefreshMax(SplitRecord* split) {
    const uint32_t quantity =
        ItemCliValidate(split->itemId) ? ItemCliGetQuantity(split->itemId) : 0;
    if (quantity == split->maxCount)
        return;
    split->maxCount = quantity;
    if (const FrameId max = SplitChild(*split, ITEM_SPLIT_CHILD_MAX))
        CtlBtnSetText(max, TextEncodeFormat(ITEM_SPLIT_TEXT_MAX, {TextNum(1, quantity)}));
    if (split->maxCount < split->count)
        SplitSetCount(split, split->maxCount);
}

void SplitCreate(const FrameMsgHdr* hdr, SplitRecord* split, const GmItemSplitCreate& create) {
    const FrameId self = hdr->frameId;
    // Must be set before anything calls SplitChild, which finds the children through this id.
    split->frameId = self;
    split->itemId = uint32_t(create.itemId);
    if (const FrameId prompt =
            FrameCreate(self, 0, ITEM_SPLIT_CHILD_PROMPT, CtlTextProc, 0, u"TxtPrompt"))
        CtlTextSetText(prompt, TextEncodeId(uint32_t(create.promptText)));
    if (const FrameId edit = FrameCreate(self, CTL_EDIT_STYLE_NUMERIC, ITEM_SPLIT_CHILD_EDIT,
                                         UiCtlEditProc, 0, u"EditValue"))
        FrameSendMsg(edit, CTL_EDIT_MSG_SET_MAX_CHARS, SPLIT_EDIT_CHARS, 0);
    if (const FrameId spinner =
            FrameCreate(self, CTL_SCROLL_STYLE_ARROWS_ONLY, ITEM_SPLIT_CHILD_SPINNER,
                        UiCtlScrollProc, 0, u"Spinner")) {
        // Not the stack's range: the dialog reacts only to the spinner's line steps and checks the
        // bounds itself in SplitNotify.
        const CtlScrollRange range{0, 1};
        FrameSendMsg(spinner, CTL_SCROLL_MSG_SET_RANGE, reinterpret_cast<uintptr_t>(&range), 0);
    }
    struct Button {
        uint32_t child, styles;
        const char16_t* name;
    };
    const Button buttons[] = {
        {ITEM_SPLIT_CHILD_OK, SPLIT_BTN_OK_STYLES, u"BtnOk"},
        {ITEM_SPLIT_CHILD_MAX, SPLIT_BTN_MAX_STYLES, u"BtnMax"},
        {ITEM_SPLIT_CHILD_CANCEL, SPLIT_BTN_CANCEL_STYLES, u"BtnCancel"},
    };
    // The Max button gets no text here, because its caption holds the quantity and is written by
    // SplitRefreshMax.
    for (const Button& b : buttons) {
        const FrameId btn = FrameCreate(self, b.styles, b.child, UiCtlBtnProc, 0, b.name);
        if (!btn)
            continue;
        FrameSetClassFlags(btn, UiCtlBtnProc, SPLIT_BTN_CLASS_FLAG, 0);
        if (b.child == ITEM_SPLIT_CHILD_OK)
            CtlBtnSetText(btn, TextEncodeId(uint32_t(create.okText)));
        else if (b.child == ITEM_SPLIT_CHILD_CANCEL)
            CtlBtnSetText(btn, TextEncodeId(ITEM_SPLIT_TEXT_CANCEL));
    }
    FrameApplyForm(self, u"GmItemSplit");
    FrameRegisterMsg(self, SPLIT_UI_ITEM_CHANGED);
    FrameRegisterMsg(self, SPLIT_UI_ITEM_REMOVED);
    // Has to follow the creation of the buttons: a later call with the same quantity returns early
    // and would leave Max without a caption.
    SplitRefreshMax(split);
    // The server may have shrunk the stack to one between the drag and this
    // dialog: with nothing left to split the owner hears nothing.
    if (split->maxCount == 1) {
        LogMsg(LOG_DEBUG, "Item split: item %u holds %u; nothing to split", split->itemId,
               split->maxCount);
        split->nothingToSplit = true;  // gone once its creation is complete
        return;
    }
    // The record already starts at 1, but for a stack of two or more this call is what first fills
    // the edit and enables OK.
    SplitSetCount(split, 1);
    if (const FrameId edit = SplitChild(*split, ITEM_SPLIT_CHILD_EDIT))
        FrameSetKeyFocus(edit);
}

void SplitNotify(SplitRecord* split, const FrameMsgNotify& notify) {
    // Copied out because the record can be freed by the frame's destruction, after which the split
    // pointer must not be read.
    const FrameId self = split->frameId;
    switch (notify.childCode) {
        case ITEM_SPLIT_CHILD_EDIT:
            if (notify.notifyId == CTL_EDIT_NOTIFY_CHANGED) {
                char16_t text[SPLIT_TEXT_CHARS] = {};
                CtlEditGetText(notify.childFrameId, text, SPLIT_TEXT_CHARS);
                uint32_t value = GmItemSplitParse(text);
                // A number above the stack restores the previous count: with 20 in the stack and a
                // count of 5, typing 50 puts 5 back. An empty edit or 0 is accepted as 0 and
                // disables OK; "007" is rewritten as 7.
                if (value > split->maxCount)
                    value = split->count;
                SplitSetCount(split, value);
            }
            break;
        case ITEM_SPLIT_CHILD_SPINNER:
            if (notify.notifyId == CTL_SCROLL_NOTIFY_LINE_FORWARD ||
                notify.notifyId == CTL_SCROLL_NOTIFY_LINE_BACK) {
                // The backward line step raises the count and the forward one lowers it.
                const int64_t step = notify.notifyId == CTL_SCROLL_NOTIFY_LINE_BACK ? 1 : -1;
                // Signed 64-bit arithmetic, so stepping down from 0 gives -1 and stepping up from
                // UINT32_MAX does not wrap; the range test then rejects both.
                const int64_t next = int64_t(split->count) + step;
                if (next > 0 && next <= int64_t(split->maxCount))
                    SplitSetCount(split, uint32_t(next));
            }
            break;
        case ITEM_SPLIT_CHILD_OK:
            if (notify.notifyId == CTLBTN_NOTIFY_CLICKED && split->count) {
                // A local copy, so the parent's pointer stays readable during the notification
                // even if the handler destroys the dialog and its record with it.
                const uint32_t answer[2] = {split->itemId, split->count};
                FrameNotifyParent(self, ITEM_SPLIT_NOTIFY_DONE, reinterpret_cast<uintptr_t>(answer),
                                  0);
                // The parent may already have destroyed the dialog while handling the
                // notification.
                if (FrameIsValid(self))
                    FrameDestroy(self);
            }
            break;
        case ITEM_SPLIT_CHILD_MAX:
            if (notify.notifyId == CTLBTN_NOTIFY_CLICKED) {
                SplitSetCount(split, split->maxCount);
                if (const FrameId edit = SplitChild(*split, ITEM_SPLIT_CHILD_EDIT))
                    FrameSetKeyFocus(edit);
            }
            break;
        case ITEM_SPLIT_CHILD_CANCEL:
            if (notify.notifyId == CTLBTN_NOTIFY_CLICKED)
                FrameDestroy(self);
            break;
        default:
            break;
    }
}

}  // namespace

// A null or empty text, or one that starts with another character, gives 0; "12a" gives 12.
uint32_t GmItemSplitParse(const char16_t* text) {
    uint64_t value = 0;
    for (const char16_t* p = text; p && *p >= u'0' && *p <= u'9'; ++p) {
        value = value * 10 + uint64_t(*p - u'0');
        // Checked after each digit, so the value is never above UINT32_MAX before the next
        // multiplication and the 64-bit sum cannot overflow, however long the text is.
        if (value > UINT32_MAX)
            return UINT32_MAX;
    }
    return uint32_t(value);
}

uint32_t GmItemSplitProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    // Null until FRAME_MSG_CREATE stores a record and again after FRAME_MSG_DESTROY, which is why
    // the later cases test it.
    auto* split = reinterpret_cast<SplitRecord*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            if (const auto* create = reinterpret_cast<const FrameClassCreate*>(p1))
                *create->baseProc = CtlDefDlgProc;
            return 0;
        case FRAME_MSG_CREATE: {
            // The first parameter points to a word that holds the create parameter, hence the
            // double step; a null at either level ends in the assertion.
            const auto* create = reinterpret_cast<const GmItemSplitCreate*>(
                p1 ? *reinterpret_cast<const uintptr_t*>(p1) : 0);
            ASSERT_TEXT(create, "msg.createParam");
            ASSERT_TEXT(create->itemId, "param->itemId");
            // Stored in the frame before SplitCreate runs, so messages that arrive while the
            // children are being made already find the record.
            split = new SplitRecord;
            *hdr->param = reinterpret_cast<uintptr_t>(split);
            FrameSetClassFlags(hdr->frameId, GmItemSplitProc, SPLIT_CLASS_FLAGS, 0);
            SplitCreate(hdr, split, *create);
            return 0;
        }
        case FRAME_MSG_POST_CREATE:
            if (split && split->nothingToSplit) {
                FrameDestroy(hdr->frameId);
                return 0;
            }
            break;
        case FRAME_MSG_DESTROY:
            delete split;
            *hdr->param = 0;
            break;
        case FRAME_MSG_NOTIFY:
            if (split && p1) {
                SplitNotify(split, *reinterpret_cast<const FrameMsgNotify*>(p1));
                return 0;
            }
            break;
        case ITEM_SPLIT_MSG_GET_PLACE: {
            // The game view hands its out words as p1.
            auto* out = reinterpret_cast<uint32_t*>(p2 ? p2 : p1);
            ASSERT_TEXT(out, "inventorySlot");
            // Without a record the output words are left as the caller set them.
            if (split) {
                out[0] = split->place[0];
                out[1] = split->place[1];
            }
            return 0;
        }
        case ITEM_SPLIT_MSG_SET_PLACE:
            if (split && p1) {
                split->place[0] = reinterpret_cast<const uint32_t*>(p1)[0];
                split->place[1] = reinterpret_cast<const uint32_t*>(p1)[1];
            }
            return 0;
        case SPLIT_UI_ITEM_REMOVED:
            // The removal message carries the item id in its second word, the change message below
            // in its first; the two indexes are not interchangeable.
            if (split && p1 && reinterpret_cast<const uint32_t*>(p1)[1] == split->itemId)
                FrameDestroy(hdr->frameId);
            return 0;
        case SPLIT_UI_ITEM_CHANGED:
            if (split && p1 && reinterpret_cast<const uint32_t*>(p1)[0] == split->itemId)
                SplitRefreshMax(split);
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
