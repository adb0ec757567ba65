// The group header: an expand button and a name that toggle a group. See
// UiCtlGroupHeader.h.
#include "Vh/Ui/Controls/UiCtlGroupHeader.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameGamepad.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameText.h"
#include "Vh/Ui/Controls/UiCtl.h"

namespace {

// Turns clicks on two child frames into one open or closed notice for the parent. OnFrameCreate
// builds the children, dresses the name and then applies the form; OnFrameNotify translates what
// the children report; OnOwnMessage serves queries and changes from outside by passing them to the
// children. No copy of the state or the name is kept, so each request looks the child up by its
// code and copes with its absence.
constexpr uint32_t GROUP_HEADER_NAME_STYLES = 0xA0000;
constexpr uint32_t GROUP_HEADER_GAMEPAD_FLAGS = 0x30;

}  // namespace

bool CUiCtlGroupHeader::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2,
                                     uint32_t* result) {
    // The range test relies on the four messages being numbered in a row with GET_OPEN first and
    // SET_NAME last. A zero instance word means that no header object exists, so the message is
    // left unhandled.
    if (hdr->msgId < UI_CTL_GROUP_HEADER_MSG_GET_OPEN ||
        hdr->msgId > UI_CTL_GROUP_HEADER_MSG_SET_NAME || !*hdr->param)
        return false;
    const FrameId expand = FrameGetChild(hdr->frameId, UI_CTL_GROUP_HEADER_CHILD_EXPAND);
    const FrameId name = FrameGetChild(hdr->frameId, UI_CTL_GROUP_HEADER_CHILD_NAME);
    *result = 0;
    switch (hdr->msgId) {
        case UI_CTL_GROUP_HEADER_MSG_GET_OPEN:
            ASSERT_TEXT(p2, "isOpen");
            // A missing expand button reads as closed.
            if (p2)
                *reinterpret_cast<bool*>(p2) = expand && CtlBtnGetChecked(expand);
            break;
        case UI_CTL_GROUP_HEADER_MSG_GET_NAME: {
            ASSERT_TEXT(p2, "decodedName");
            auto* out = reinterpret_cast<TArray<char16_t>*>(p2);
            if (!out)
                break;
            const uint32_t length = name ? CtlTextBtnGetTextLength(name) : 0;
            // One more than the length, for the terminator: a name of 5 characters sets a count of
            // 6. Writing the first character at once leaves a valid empty string when there is no
            // name child.
            out->SetCount(length + 1);
            (*out)[0] = 0;
            if (name)
                CtlTextBtnGetText(name, out->Ptr(), length + 1);
            break;
        }
        case UI_CTL_GROUP_HEADER_MSG_SET_OPEN:
            if (expand)
                CtlBtnSetChecked(expand, p1 != 0);
            break;
        // Only SET_NAME gets here, given the range test above; a message added to the range needs
        // its own case or it would be taken for a name.
        default:
            ASSERT_TEXT(p1, "codedName");
            if (p1 && name)
                CtlTextBtnSetText(name, reinterpret_cast<const char16_t*>(p1));
            break;
    }
    return true;
}

void CUiCtlGroupHeader::OnFrameCreate(uintptr_t p1) {
    const FrameId header = m_frameId;
    // The create parameter is reached through two pointers and may be null, in which case the name
    // child is created with 0.
    const auto* words = reinterpret_cast<const uintptr_t*>(*reinterpret_cast<uintptr_t*>(p1));
    const uintptr_t codedName = words ? words[0] : 0;
    FrameCreate(header, 0, UI_CTL_GROUP_HEADER_CHILD_EXPAND, UiCtlBtnExpandProc, 0, u"CheckOpen");
    // Creating a child runs its procedure, which may end in the header's destruction, so the
    // header is tested after each such step.
    if (!FrameIsValid(header))
        return;
    const FrameId name =
        FrameCreate(header, GROUP_HEADER_NAME_STYLES, UI_CTL_GROUP_HEADER_CHILD_NAME,
                    CtlTextBtnProc, codedName, u"TxtName");
    if (!FrameIsValid(header))
        return;
    if (name && FrameIsValid(name)) {
        CtlTextBtnSetColor(name, UI_CTL_GROUP_HEADER_NAME_COLOR);
        CtlTextBtnSetHoverColor(name, UI_CTL_GROUP_HEADER_NAME_HOVER_COLOR);
        FrameSetTextStyle(name, UI_CTL_GROUP_HEADER_NAME_TEXT_STYLE);
        // Clears all mouse flags of the name, so presses on it do not reach OnFrameNotify.
        if (FrameTestStyles(header, UI_CTL_GROUP_HEADER_STYLE_NO_NAME_MOUSE))
            FrameSetMouseFlags(name, 0, ~0u);
    }
    // Applied after both children exist, because the form places them.
    FrameApplyForm(header, u"UiCtlGroupHeader");
    if (!FrameIsValid(header))
        return;
    if (FrameTestStyles(header, UI_CTL_GROUP_HEADER_STYLE_STATIC)) {
        FrameShowOptional(FrameGetChild(header, UI_CTL_GROUP_HEADER_CHILD_EXPAND), false);
        // Looked up again instead of reusing the earlier id, as the child may have gone while the
        // form was applied.
        if (const FrameId shownName = FrameGetChild(header, UI_CTL_GROUP_HEADER_CHILD_NAME))
            FrameEnable(shownName, false);
    } else {
        // Gamepad flags are set only on a header that the user can toggle.
        FrameSetGamepadFlags(header, GROUP_HEADER_GAMEPAD_FLAGS, 0);
    }
}

void CUiCtlGroupHeader::OnFrameNotify(uintptr_t p1) {
    const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
    // Whatever else the expand button reports ends here and is not passed to the parent.
    if (notify->childCode == UI_CTL_GROUP_HEADER_CHILD_EXPAND) {
        if (notify->notifyId == CTLBTN_NOTIFY_CHECKED)
            FrameNotifyParent(m_frameId, UI_CTL_GROUP_HEADER_NOTIFY_OPEN, 1, 0);
        else if (notify->notifyId == CTLBTN_NOTIFY_UNCHECKED)
            FrameNotifyParent(m_frameId, UI_CTL_GROUP_HEADER_NOTIFY_OPEN, 0, 0);
        return;
    }
    if (notify->childCode != UI_CTL_GROUP_HEADER_CHILD_NAME)
        return;
    if (notify->notifyId == FRAME_NOTIFY_MOUSE_DOWN) {
        // A left press on the name (the mouse record's first word is its
        // button); a static header's name toggles nothing.
        if (FrameTestStyles(m_frameId, UI_CTL_GROUP_HEADER_STYLE_STATIC))
            return;
        const auto* press = reinterpret_cast<const uint32_t*>(notify->notifyData);
        // The press is handed to the expand button, whose change of check comes back as a CHECKED
        // or UNCHECKED notice and takes the branch above. Notifying the parent here too would
        // report the toggle twice.
        if (press && *press == 0)
            if (const FrameId expand = FrameGetChild(m_frameId, UI_CTL_GROUP_HEADER_CHILD_EXPAND))
                CtlBtnPress(expand);
    } else if (notify->notifyId == CTLTEXTBTN_NOTIFY_DECODED) {
        FrameNotifyParent(m_frameId, UI_CTL_GROUP_HEADER_NOTIFY_DECODED, notify->notifyData, 0);
    }
}

// Gives the current child looked up by code, so the result should be fetched when needed and not
// kept past the header's life.
void CUiCtlGroupHeader::GetExpandButton(FrameId* out) {
    ASSERT_TEXT(out, "out");
    if (out)
        *out = FrameGetChild(m_frameId, UI_CTL_GROUP_HEADER_CHILD_EXPAND);
}

uint32_t UiCtlGroupHeaderProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CUiCtlGroupHeader>(hdr, p1, p2);
}
