// The delete character dialog (see UiChDelete.h).
#include "Vh/Ui/Char/UiChDelete.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Net/GameLib/NameRules.h"
#include "Vh/Ui/Controls/UiCtl.h"

namespace {

constexpr uint32_t CHDELETE_TEXT_PROMPT = 469;  // tag 1 the name
constexpr uint32_t CHDELETE_TEXT_DELETE = 448;
constexpr uint32_t CHDELETE_TEXT_CANCEL = 24;
constexpr uint32_t CHDELETE_STYLE_TEXT = 768;
constexpr uint32_t CHDELETE_STYLE_EDIT = 0x2c300;
constexpr uint32_t CHDELETE_STYLE_DELETE = 0x44300;
constexpr uint32_t CHDELETE_STYLE_CANCEL = 0x42300;
constexpr int32_t CHDELETE_TEXT_STYLE = 8;
constexpr float CHDELETE_TEXT_WIDTH = 300;
constexpr float CHDELETE_BUTTON_MIN_WIDTH = 120;

// Asks for the character's name to be typed before a delete can be confirmed. UiChDeleteProc
// routes the frame's messages here and calls Create once the object exists. After that the
// children drive it through notifications: each edit change re-evaluates the delete button, and a
// click on either button goes through Close, which tells the parent the outcome and then takes the
// frame down. m_name is the state that links these steps.
class CUiChDelete : public CCtlInstance {
public:
    void OnLayout(Ui::CLayout* layout) override {
        using L = Ui::CLayout;
        // Gaps scale with the default font height: a full height between the rows, half of it
        // between the two buttons.
        const float font = FrameGetDefaultFontHeight();
        // These pairs are width then height, used as minimums. The zero height sets no floor, so
        // only the widths of 300 and 120 constrain the children.
        const float minText[2] = {CHDELETE_TEXT_WIDTH, 0};
        const float minButton[2] = {CHDELETE_BUTTON_MIN_WIDTH, 0};
        layout->BeginColumn(L::PLACE_FILL, L::PLACE_FILL, true);
        layout->AddChild(CHDELETE_CHILD_TEXT, L::PLACE_FILL, L::PLACE_START, true)
            ->SetDims(minText, L::DIMS_MIN);
        layout->AddSpace(font, L::PLACE_START, L::PLACE_START);
        layout->AddChild(CHDELETE_CHILD_EDIT, L::PLACE_FILL, L::PLACE_START, true)
            ->SetDims(minText, L::DIMS_MIN);
        layout->AddSpace(font, L::PLACE_START, L::PLACE_START);
        layout->BeginRow(L::PLACE_CENTER, L::PLACE_START, true);
        layout->AddChild(CHDELETE_CHILD_DELETE, L::PLACE_START, L::PLACE_START, true)
            ->SetDims(minButton, L::DIMS_MIN);
        layout->AddSpace(font / 2, L::PLACE_START, L::PLACE_START);
        layout->AddChild(CHDELETE_CHILD_CANCEL, L::PLACE_START, L::PLACE_START, true)
            ->SetDims(minButton, L::DIMS_MIN);
        // The first End closes the button row and the second the column, so the calls must stay
        // paired with BeginRow and BeginColumn.
        layout->End();
        layout->End();
    }

    bool OnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result) override {
        (void)p2;
        // The p1 test matters because OnNotify dereferences the payload at once.
        if (hdr->msgId == FRAME_MSG_NOTIFY && p1) {
            OnNotify(reinterpret_cast<const FrameMsgNotify*>(p1));
            *result = 0;
            return true;
        }
        return false;
    }

    void Create(const char16_t* name) {
        CreateChildren(name);
    }

private:
    // Yields 0 for a child that is absent or already being destroyed, so callers test the result
    // before using it.
    FrameId Child(uint32_t code) const {
        const FrameId child = FrameGetChild(m_frameId, code);
        return child && !FrameIsDestroying(child) ? child : 0;
    }

    void CreateChildren(const char16_t* name) {
        ASSERT_TEXT(name, "msg.createParam");
        // The copy comes before the prompt is built, since the prompt, the later comparison and
        // the delete notification all read m_name.
        StrCopy(m_name, name, CHDELETE_NAME_CHARS + 1);
        FrameSetTextStyle(m_frameId, CHDELETE_TEXT_STYLE);
        // One buffer serves the prompt and both captions, so each encoded text is valid only until
        // the next encode or the return.
        TextBuffer coded;
        FrameCreate(m_frameId, CHDELETE_STYLE_TEXT, CHDELETE_CHILD_TEXT, CtlTextProc,
                    reinterpret_cast<uintptr_t>(TextEncodeFormatBuf(
                        &coded, CHDELETE_TEXT_PROMPT, {TextStr(TEXT_PARAM_STR1, m_name)})),
                    nullptr);
        const FrameId edit = FrameCreate(m_frameId, CHDELETE_STYLE_EDIT, CHDELETE_CHILD_EDIT,
                                         UiCtlEditProc, 0, nullptr);
        // Delete starts disabled because nothing has been typed yet; only a matching edit change
        // in OnNotify enables it.
        if (const FrameId remove = FrameCreate(
                m_frameId, CHDELETE_STYLE_DELETE, CHDELETE_CHILD_DELETE, UiCtlBtnProc,
                reinterpret_cast<uintptr_t>(TextEncodeIdBuf(&coded, CHDELETE_TEXT_DELETE)),
                nullptr))
            FrameEnable(remove, false);
        FrameCreate(m_frameId, CHDELETE_STYLE_CANCEL, CHDELETE_CHILD_CANCEL, UiCtlBtnProc,
                    reinterpret_cast<uintptr_t>(TextEncodeIdBuf(&coded, CHDELETE_TEXT_CANCEL)),
                    nullptr);
        if (edit)
            FrameSetKeyFocus(edit);
    }

    void Close(uint32_t notifyId, uintptr_t data) {
        // The id is kept in a local because m_frameId goes away with the object if the parent
        // destroys the dialog during the notification. No member may be touched after that call.
        const FrameId frame = m_frameId;
        FrameNotifyParent(frame, notifyId, data, 0);
        // The parent may have destroyed the dialog (and this object) already.
        if (FrameIsValid(frame) && !FrameIsDestroying(frame))
            FrameDestroy(frame);
    }

    void OnNotify(const FrameMsgNotify* notify) {
        switch (notify->childCode) {
            case CHDELETE_CHILD_EDIT:
                if (notify->notifyId == CTL_EDIT_NOTIFY_CHANGED) {
                    // Zero-filled so that a missing edit child compares as empty text instead of
                    // uninitialised memory.
                    char16_t typed[CHDELETE_NAME_CHARS + 1] = {};
                    if (const FrameId edit = Child(CHDELETE_CHILD_EDIT))
                        CtlEditGetText(edit, typed, CHDELETE_NAME_CHARS + 1);
                    // Runs on every change, so altering a name that had matched disables the
                    // button again.
                    if (const FrameId remove = Child(CHDELETE_CHILD_DELETE))
                        FrameEnable(remove, UiChDeleteNameMatches(typed, m_name));
                }
                return;
            case CHDELETE_CHILD_DELETE:
                if (notify->notifyId == CTLBTN_NOTIFY_CLICKED) {
                    // The parent receives a pointer to this stack copy, which outlives the object
                    // if the dialog is destroyed while the parent handles the notification. The
                    // pointer is good only until Close returns, so a parent that needs the name
                    // later must copy it.
                    char16_t name[CHDELETE_NAME_CHARS + 1];
                    StrCopy(name, m_name, CHDELETE_NAME_CHARS + 1);
                    Close(CHDELETE_NOTIFY_DELETE, reinterpret_cast<uintptr_t>(name));
                }
                return;
            case CHDELETE_CHILD_CANCEL:
                if (notify->notifyId == CTLBTN_NOTIFY_CLICKED)
                    Close(CHDELETE_NOTIFY_CANCEL, 0);
                return;
            default:
                return;
        }
    }

    // Set once in CreateChildren. While it is empty, UiChDeleteNameMatches returns false for any
    // input.
    char16_t m_name[CHDELETE_NAME_CHARS + 1] = {};
};

}  // namespace

uint32_t UiChDeleteProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    // Class creation only fills in the base procedure through the supplied pointer and returns
    // before any instance handling.
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE && p1) {
        *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = CtlDefDlgProc;
        return 0;
    }
    // Must run before Create, which needs the object this call sets up. The frame is then checked
    // for validity before the instance pointer is fetched.
    const uint32_t result = CtlInstanceProc<CUiChDelete>(hdr, p1, p2);
    if (hdr->msgId == FRAME_MSG_CREATE && FrameIsValid(hdr->frameId))
        CtlInstance::Ptr<CUiChDelete>(*hdr)->Create(
            p1 ? reinterpret_cast<const char16_t*>(*reinterpret_cast<const uintptr_t*>(p1))
               : nullptr);
    return result;
}

// Normalizes a local copy of the typed text, as NameNormalize works in place and the input is
// const. The name itself is compared as given, so it has to be in normalized form already to
// match. Null typed text counts as empty, and a null or empty name never matches.
bool UiChDeleteNameMatches(const char16_t* typed, const char16_t* name) {
    char16_t normal[CHDELETE_NAME_CHARS + 1];
    StrCopy(normal, typed ? typed : u"", CHDELETE_NAME_CHARS + 1);
    NameNormalize(normal);
    return name && name[0] && !StrCmp(normal, name);
}
