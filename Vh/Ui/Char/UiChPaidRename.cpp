// The paid rename dialog (see UiChRename.h).
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Net/GameLib/NameRules.h"
#include "Vh/Net/Cli/GcApi.h"
#include "Vh/Ui/Char/UiChRename.h"
#include "Vh/Ui/Char/UiChRenameInt.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/UiDlgMsg.h"
#include "Vh/Ui/UiNameCreator.h"

namespace {

// Runs a dialog that asks for the old name typed again and a new name, then sends a rename after a
// confirmation box. UiChPaidRenameProc builds the class-wide image list, lets the control template
// make the instance, then calls Create to fill it. Edits and enable changes lead to Refresh, which
// decides whether the rename button works. A click goes through Confirm to the inherited
// StartRequest, which calls Send; the base class matches the reply, calls OnRenamed and closes the
// dialog.
constexpr uint32_t PAID_TEXT_CANCEL = 444;
constexpr uint32_t PAID_TEXT_RENAME = 445;
constexpr uint32_t PAID_TEXT_INTRO = 87530;  // tag 1 the name, number tag 1 the renames left
constexpr uint32_t PAID_TEXT_LABEL_RETYPE = 87531;
constexpr uint32_t PAID_TEXT_LABEL_NAME = 87532;
constexpr uint32_t PAID_TEXT_AVAILABLE = 87734;
constexpr uint32_t PAID_TEXT_NONE_LEFT = 87733;
constexpr uint32_t PAID_TEXT_MATCH = 87736;
constexpr uint32_t PAID_TEXT_NO_MATCH = 87735;
constexpr uint32_t PAID_TEXT_CONFIRM = 87755;
constexpr uint32_t PAID_TEXT_YES = 25;
constexpr uint32_t PAID_TEXT_NO = 26;
constexpr uint32_t PAID_STYLE_CANCEL = 0x442300;
constexpr uint32_t PAID_STYLE_RENAME = 0x444300;
constexpr uint32_t PAID_STYLE_EDIT = 0x2c300;
constexpr uint32_t PAID_STYLE_PLAIN = 768;
constexpr uint32_t PAID_STYLE_STATE_TEXT = 0x20300;
constexpr uint32_t PAID_STYLE_CONFIRM = 0x254000;
constexpr uint32_t PAID_ART = 157942;
constexpr float PAID_BUTTON_MIN_WIDTH = 100;
constexpr float PAID_EDIT_MIN_WIDTH = 250;
constexpr float PAID_MAX_WIDTH = 450;
constexpr float PAID_STATE_TEXT_INDENT = 32;

// One list for all instances: made at FRAME_MSG_PROC_INITIALIZE, closed and cleared at
// FRAME_MSG_PROC_SHUTDOWN. While it is null, SetImage leaves the images alone.
HFrameImageList s_paidRenameImages = nullptr;

class CUiChPaidRename : public CUiChRenameBase {
public:
    // The two arguments tie the shared code to this dialog: the net code selects the posts OnNet
    // accepts, the child code is where NewName and NewNameUsable look for the new name.
    CUiChPaidRename() : CUiChRenameBase(GC_NET_CHAR_PAID_RENAME, CHPAIDRENAME_CHILD_NAME) {}

    // Rows are stacked in the order of the calls here, which differs from the order Create makes
    // the children in; the child codes are the only link between the two.
    void OnLayout(Ui::CLayout* layout) override {
        using L = Ui::CLayout;
        // Half a line of text between rows: a font height of 16 gives a gap of 8.
        const float gap = FrameGetDefaultFontHeight() / 2;
        const float minButton[2] = {PAID_BUTTON_MIN_WIDTH, 0};
        const float minEdit[2] = {PAID_EDIT_MIN_WIDTH, 0};
        const float maxWidth[2] = {PAID_MAX_WIDTH, 0};
        const float indent[4] = {PAID_STATE_TEXT_INDENT, 0, 0, 0};
        const auto stateRow = [&](uint32_t image, uint32_t text) {
            layout->BeginRow(L::PLACE_FILL, L::PLACE_START, true);
            layout->AddChild(image, L::PLACE_START, L::PLACE_CENTER, true);
            layout->AddChild(text, L::PLACE_FILL, L::PLACE_CENTER, true)->SetPadding(indent);
            layout->End();
            layout->AddSpace(gap, L::PLACE_START, L::PLACE_START);
        };
        // A null minDims leaves the child without a minimum. The space is added after the child,
        // so the last call also separates the name field from the button row.
        const auto add = [&](uint32_t code, const float* minDims) {
            L::SizeNode* node = layout->AddChild(code, L::PLACE_FILL, L::PLACE_START, true);
            if (minDims)
                node->SetDims(minDims, L::DIMS_MIN);
            layout->AddSpace(gap, L::PLACE_START, L::PLACE_START);
        };
        layout->BeginColumn(L::PLACE_FILL, L::PLACE_FILL, true)->SetDims(maxWidth, L::DIMS_MAX);
        add(CHPAIDRENAME_CHILD_TEXT, nullptr);
        stateRow(CHPAIDRENAME_CHILD_AVAILABLE_IMAGE, CHPAIDRENAME_CHILD_AVAILABLE_TEXT);
        add(CHPAIDRENAME_CHILD_LABEL_RETYPE, nullptr);
        add(CHPAIDRENAME_CHILD_RETYPE, minEdit);
        stateRow(CHPAIDRENAME_CHILD_MATCH_IMAGE, CHPAIDRENAME_CHILD_MATCH_TEXT);
        add(CHPAIDRENAME_CHILD_LABEL_NAME, nullptr);
        add(CHPAIDRENAME_CHILD_NAME, nullptr);
        layout->BeginRow(L::PLACE_CENTER, L::PLACE_START, true);
        layout->AddChild(CHRENAME_CHILD_RENAME, L::PLACE_START, L::PLACE_START, true)
            ->SetDims(minButton, L::DIMS_MIN);
        layout->AddSpace(gap, L::PLACE_START, L::PLACE_START);
        layout->AddChild(CHRENAME_CHILD_CANCEL, L::PLACE_START, L::PLACE_START, true)
            ->SetDims(minButton, L::DIMS_MIN);
        layout->End();
        layout->End();
    }

    // Called once the instance exists. The old name must be taken first because the intro text
    // shows it, and Refresh must come after the children because it looks them up by code.
    void Create(uintptr_t createParam) {
        TakeOldName(createParam);
        const FrameId frame = m_frameId;
        // Read once for the intro and the "available" row, which Refresh does not touch. The
        // button and the confirmation ask for the count again.
        const uint32_t left = UiChPaidRenamesLeft();
        TextBuffer coded;
        const auto text = [&](uint32_t code, uint32_t styles, FrameProcFn proc, const char16_t* t) {
            return FrameCreate(frame, styles, code, proc, reinterpret_cast<uintptr_t>(t), nullptr);
        };
        text(CHRENAME_CHILD_CANCEL, PAID_STYLE_CANCEL, UiCtlBtnProc,
             TextEncodeIdBuf(&coded, PAID_TEXT_CANCEL));
        text(CHRENAME_CHILD_RENAME, PAID_STYLE_RENAME, UiCtlBtnProc,
             TextEncodeIdBuf(&coded, PAID_TEXT_RENAME));
        const FrameId retype = FrameCreate(frame, PAID_STYLE_EDIT, CHPAIDRENAME_CHILD_RETYPE,
                                           UiCtlEditProc, 0, nullptr);
        FrameCreate(frame, PAID_STYLE_PLAIN, CHPAIDRENAME_CHILD_NAME, UiNameCreatorProc,
                    UI_NAME_CREATOR_CHARACTER, nullptr);
        text(CHPAIDRENAME_CHILD_TEXT, PAID_STYLE_PLAIN, CtlTextMlProc,
             TextEncodeFormatBuf(
                 &coded, PAID_TEXT_INTRO,
                 {TextStr(TEXT_PARAM_STR1, m_oldName), TextNum(TEXT_PARAM_NUM1, left)}));
        text(CHPAIDRENAME_CHILD_LABEL_RETYPE, PAID_STYLE_PLAIN, CtlTextProc,
             TextEncodeIdBuf(&coded, PAID_TEXT_LABEL_RETYPE));
        text(CHPAIDRENAME_CHILD_LABEL_NAME, PAID_STYLE_PLAIN, CtlTextProc,
             TextEncodeIdBuf(&coded, PAID_TEXT_LABEL_NAME));
        // Image and text of this row follow the same test: with 0 left the image is the unmet one
        // and the text is PAID_TEXT_NONE_LEFT.
        SetImage(FrameCreate(frame, PAID_STYLE_PLAIN, CHPAIDRENAME_CHILD_AVAILABLE_IMAGE,
                             CtlImageListProc, 0, nullptr),
                 left > 0);
        text(CHPAIDRENAME_CHILD_AVAILABLE_TEXT, PAID_STYLE_STATE_TEXT, CtlTextProc,
             TextEncodeIdBuf(&coded, left > 0 ? PAID_TEXT_AVAILABLE : PAID_TEXT_NONE_LEFT));
        SetImage(FrameCreate(frame, PAID_STYLE_PLAIN, CHPAIDRENAME_CHILD_MATCH_IMAGE,
                             CtlImageListProc, 0, nullptr),
                 false);
        // The text given here only fills the control until the Refresh below replaces it with the
        // match or no-match text.
        text(CHPAIDRENAME_CHILD_MATCH_TEXT, PAID_STYLE_STATE_TEXT, CtlTextProc,
             TextEncodeIdBuf(&coded, PAID_TEXT_LABEL_NAME));
        // Sets the starting state: an empty retype field does not match a non-empty old name, so
        // the rename button starts disabled.
        Refresh();
        // The answer to the request comes as a posted message, which the base's OnMessage hands to
        // OnNet.
        FrameRegisterMsg(frame, FRAME_MSG_POST);
        if (retype)
            FrameSetKeyFocus(retype);
    }

private:
    // Does nothing for a zero frame, so callers may pass the result of Child or FrameCreate
    // unchecked.
    static void SetImage(FrameId image, bool met) {
        if (image && s_paidRenameImages)
            CtlImageListSetImage(image, s_paidRenameImages,
                                 met ? CHPAIDRENAME_IMAGE_MET : CHPAIDRENAME_IMAGE_UNMET);
    }

    // Normalizes the typed text, but not m_oldName, before the exact comparison. An empty old name
    // never matches; without that test an empty field would count as a correct retype.
    bool RetypedMatches() const {
        // Zero-filled, so a missing edit control reads as an empty name. The extra unit holds the
        // terminator.
        char16_t typed[CHSELECT_NAME_CHARS + 1] = {};
        if (const FrameId retype = Child(CHPAIDRENAME_CHILD_RETYPE))
            CtlEditGetText(retype, typed, CHSELECT_NAME_CHARS + 1);
        NameNormalize(typed);
        return m_oldName[0] && !StrCmp(typed, m_oldName);
    }

    // Recomputes all state from the controls and keeps nothing, so it can be called at any time:
    // by Create, by the base on FRAME_MSG_ENABLE and after each edit.
    void Refresh() override {
        const bool enabled = FrameIsEnabled(m_frameId);
        if (const FrameId cancel = Child(CHRENAME_CHILD_CANCEL))
            FrameEnable(cancel, enabled);
        const bool matches = RetypedMatches();
        SetImage(Child(CHPAIDRENAME_CHILD_MATCH_IMAGE), matches);
        if (const FrameId text = Child(CHPAIDRENAME_CHILD_MATCH_TEXT)) {
            TextBuffer coded;
            CtlTextSetText(text,
                           TextEncodeIdBuf(&coded, matches ? PAID_TEXT_MATCH : PAID_TEXT_NO_MATCH));
        }
        // All four conditions must hold. With 3 renames bought and 3 used the button stays off
        // even when both names are right.
        if (const FrameId rename = Child(CHRENAME_CHILD_RENAME))
            FrameEnable(rename, enabled && matches && NewNameUsable() && UiChPaidRenamesLeft() > 0);
    }

    // True selects the paid route, which goes to the host's paidRename if there is one and to
    // GcApi otherwise.
    void Send(const char16_t* oldName, const char16_t* newName) override {
        UiChRenameSend(true, oldName, newName);
    }

    // Reached from OnNet only for a matched reply without error, and before Close, so the rename
    // is counted before the parent hears of it.
    void OnRenamed() override {
        GcApiAddRenameUsed();
    }

    // Sends nothing itself. The answer arrives later in OnNotify under CHPAIDRENAME_CHILD_CONFIRM.
    void Confirm() {
        // The box uses a fixed child code, so an earlier one is destroyed before the next is made.
        if (const FrameId old = FrameGetChild(m_frameId, CHPAIDRENAME_CHILD_CONFIRM))
            FrameDestroy(old);
        TextBuffer coded;
        const FrameId box = FrameCreate(
            m_frameId, PAID_STYLE_CONFIRM, CHPAIDRENAME_CHILD_CONFIRM, UiDlgMsgProc,
            reinterpret_cast<uintptr_t>(TextEncodeIdBuf(&coded, PAID_TEXT_CONFIRM)), nullptr);
        // Without a box there is no answer, and so no request is sent.
        if (!box)
            return;
        FramePushClass(box, UiCtlDlgProc, 0);
        // Button 6 carries the yes text and button 4 the no text. OnNotify starts the request on
        // button 6 alone, so the two must not be swapped here without changing it there.
        FrameSendMsg(box, DLG_MSG_MSG_SET_BTN_6_TEXT,
                     reinterpret_cast<uintptr_t>(TextEncodeIdBuf(&coded, PAID_TEXT_YES)), 0);
        FrameSendMsg(box, DLG_MSG_MSG_SET_BTN_4_TEXT,
                     reinterpret_cast<uintptr_t>(TextEncodeIdBuf(&coded, PAID_TEXT_NO)), 0);
    }

    // The rename button leads only to Confirm; the request starts from the confirmation's
    // notification. Both name fields end in Refresh, since either can change whether the button is
    // allowed.
    void OnNotify(const FrameMsgNotify* notify) override {
        switch (notify->childCode) {
            case CHRENAME_CHILD_CANCEL:
                if (notify->notifyId == CTLBTN_NOTIFY_CLICKED)
                    Close(CHRENAME_NOTIFY_CANCEL, 0);
                return;
            case CHRENAME_CHILD_RENAME:
                if (notify->notifyId == CTLBTN_NOTIFY_CLICKED)
                    Confirm();
                return;
            case CHPAIDRENAME_CHILD_RETYPE:
                if (notify->notifyId == CTL_EDIT_NOTIFY_CHANGED)
                    Refresh();
                return;
            case CHPAIDRENAME_CHILD_NAME:
                if (notify->notifyId == UI_NAME_CREATOR_NOTIFY_CHANGED)
                    Refresh();
                return;
            // The new name is not tested here because StartRequest does that itself, along with
            // refusing a second request while one is pending. Any other answer leaves the dialog
            // as it was.
            case CHPAIDRENAME_CHILD_CONFIRM:
                // The conditions are read again: the counts may have changed
                // while the confirmation was open.
                if (notify->notifyId == DLG_MSG_NOTIFY_BTN_6 && RetypedMatches() &&
                    UiChPaidRenamesLeft() > 0)
                    StartRequest();
                return;
            default:
                return;
        }
    }
};

}  // namespace

// Class-wide messages are answered here and return early; the rest go to the instance through
// CtlInstanceProc.
uint32_t UiChPaidRenameProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            if (p1)
                *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = CtlDefDlgProc;
            return 0;
        case FRAME_MSG_PROC_INITIALIZE: {
            // The list must not exist yet: a second initialize without a shutdown between would
            // overwrite the handle and lose the first list.
            ASSERT_TEXT(!s_paidRenameImages, "!sm_imageList");
            char16_t path[FILE_ID_PATH_CHARS];
            FileIdToPath(PAID_ART, path);
            s_paidRenameImages =
                FrameImageListCreateFromArt(0, 7, 26, Coord2u{32, 32}, Coord2u{64, 64}, path, 4);
            return 0;
        }
        case FRAME_MSG_PROC_SHUTDOWN:
            ASSERT_TEXT(s_paidRenameImages, "sm_imageList");
            HandleClose(HandleFrom(s_paidRenameImages));
            // Cleared so that a later initialize passes its assert and SetImage does not use a
            // closed handle.
            s_paidRenameImages = nullptr;
            return 0;
        default:
            break;
    }
    // Must run before Create, because on FRAME_MSG_CREATE it sets up the instance that Ptr then
    // returns. The frame is checked again in case it did not survive that step.
    const uint32_t result = CtlInstanceProc<CUiChPaidRename>(hdr, p1, p2);
    if (hdr->msgId == FRAME_MSG_CREATE && FrameIsValid(hdr->frameId))
        CtlInstance::Ptr<CUiChPaidRename>(*hdr)->Create(p1 ? *reinterpret_cast<const uintptr_t*>(p1)
                                                           : 0);
    return result;
}
