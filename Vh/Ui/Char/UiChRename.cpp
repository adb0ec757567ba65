// The forced rename dialog and the rename dialogs' shared part (see
// UiChRename.h).
#include "Vh/Ui/Char/UiChRename.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Net/Cli/GcApi.h"
#include "Vh/Ui/Char/UiChRenameInt.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Dialog/DlgNetCancel.h"
#include "Vh/Ui/UiError.h"
#include "Vh/Ui/UiNameCreator.h"

#include <cstring>

namespace {

// Holds the plain rename dialog, which sends on the first click, and the base class it shares with
// the paid one. The base takes the old name, reads and checks the new one, and allows one request
// at a time: StartRequest disables the dialog and calls Send, and OnNet accepts only the reply for
// the names asked for. UiChRenameSend passes requests to an optional host or to GcApi. Subclasses
// supply Refresh, Send and OnNotify, and may act on success in OnRenamed.
constexpr uint32_t CHRENAME_TEXT_CANCEL = 444;
constexpr uint32_t CHRENAME_TEXT_RENAME = 445;
constexpr uint32_t CHRENAME_TEXT_OLD = 446;  // tag 1 the old name
constexpr uint32_t CHRENAME_STYLE_CANCEL = 0x442300;
constexpr uint32_t CHRENAME_STYLE_RENAME = 0x444300;
constexpr uint32_t CHRENAME_STYLE_PLAIN = 768;
constexpr float CHRENAME_BUTTON_MIN_WIDTH = 100;
constexpr float CHRENAME_MAX_WIDTH = 450;

// Not owned. Null, or a host whose callback is null, means the request goes to GcApi.
const UiChRenameHost* s_renameHost = nullptr;

// The bounded, terminated copy of a reply's name.
void ReplyName(char16_t out[CHSELECT_NAME_CHARS + 1], const char16_t (&name)[20]) {
    // Copies all 20 units whether or not the name is terminated, so CHSELECT_NAME_CHARS must be at
    // least 19 for them to fit.
    std::memcpy(out, name, sizeof(name));
    out[CHSELECT_NAME_CHARS] = 0;
}

class CUiChRename : public CUiChRenameBase {
public:
    // The net code picks the replies this dialog listens to; the child code tells the base where
    // the new name is entered.
    CUiChRename() : CUiChRenameBase(GC_NET_CHAR_RENAME, CHRENAME_CHILD_NAME) {}

    // Uses a full font height between rows and half of it between the buttons: at a height of 16,
    // 16 and 8. The column grows to at most CHRENAME_MAX_WIDTH.
    void OnLayout(Ui::CLayout* layout) override {
        using L = Ui::CLayout;
        const float font = FrameGetDefaultFontHeight();
        const float minButton[2] = {CHRENAME_BUTTON_MIN_WIDTH, 0};
        const float maxWidth[2] = {CHRENAME_MAX_WIDTH, 0};
        layout->BeginColumn(L::PLACE_FILL, L::PLACE_FILL, true)->SetDims(maxWidth, L::DIMS_MAX);
        layout->AddChild(CHRENAME_CHILD_TEXT, L::PLACE_FILL, L::PLACE_START, true);
        layout->AddSpace(font, L::PLACE_START, L::PLACE_START);
        layout->AddChild(CHRENAME_CHILD_NAME, L::PLACE_FILL, L::PLACE_START, true);
        layout->AddSpace(font, L::PLACE_START, L::PLACE_START);
        layout->BeginRow(L::PLACE_CENTER, L::PLACE_START, true);
        layout->AddChild(CHRENAME_CHILD_RENAME, L::PLACE_START, L::PLACE_START, true)
            ->SetDims(minButton, L::DIMS_MIN);
        layout->AddSpace(font / 2, L::PLACE_START, L::PLACE_START);
        layout->AddChild(CHRENAME_CHILD_CANCEL, L::PLACE_START, L::PLACE_START, true)
            ->SetDims(minButton, L::DIMS_MIN);
        layout->End();
        layout->End();
    }

    // The old name comes first because the text child shows it. Refresh follows the last
    // FrameCreate, since it finds the buttons and the name field by child code.
    void Create(uintptr_t createParam) {
        TakeOldName(createParam);
        TextBuffer coded;
        FrameCreate(m_frameId, CHRENAME_STYLE_CANCEL, CHRENAME_CHILD_CANCEL, UiCtlBtnProc,
                    reinterpret_cast<uintptr_t>(TextEncodeIdBuf(&coded, CHRENAME_TEXT_CANCEL)),
                    nullptr);
        FrameCreate(m_frameId, CHRENAME_STYLE_RENAME, CHRENAME_CHILD_RENAME, UiCtlBtnProc,
                    reinterpret_cast<uintptr_t>(TextEncodeIdBuf(&coded, CHRENAME_TEXT_RENAME)),
                    nullptr);
        const FrameId name = FrameCreate(m_frameId, CHRENAME_STYLE_PLAIN, CHRENAME_CHILD_NAME,
                                         UiNameCreatorProc, UI_NAME_CREATOR_CHARACTER, nullptr);
        FrameCreate(m_frameId, CHRENAME_STYLE_PLAIN, CHRENAME_CHILD_TEXT, CtlTextProc,
                    reinterpret_cast<uintptr_t>(TextEncodeFormatBuf(
                        &coded, CHRENAME_TEXT_OLD, {TextStr(TEXT_PARAM_STR1, m_oldName)})),
                    nullptr);
        Refresh();
        // Replies to the request are posted; this registration is what lets them reach OnMessage
        // and OnNet.
        FrameRegisterMsg(m_frameId, FRAME_MSG_POST);
        if (name)
            FrameSetKeyFocus(name);
    }

private:
    // Cancel follows the enabled state of the dialog alone, while rename also needs a usable new
    // name. Both are therefore off while a request has the dialog disabled.
    void Refresh() override {
        const bool enabled = FrameIsEnabled(m_frameId);
        if (const FrameId cancel = Child(CHRENAME_CHILD_CANCEL))
            FrameEnable(cancel, enabled);
        if (const FrameId rename = Child(CHRENAME_CHILD_RENAME))
            FrameEnable(rename, enabled && NewNameUsable());
    }
    void Send(const char16_t* oldName, const char16_t* newName) override {
        UiChRenameSend(false, oldName, newName);
    }
    // The rename click goes straight to StartRequest, which checks the name again, so a click that
    // arrives with an unusable name sends nothing.
    void OnNotify(const FrameMsgNotify* notify) override {
        switch (notify->childCode) {
            case CHRENAME_CHILD_RENAME:
                if (notify->notifyId == CTLBTN_NOTIFY_CLICKED)
                    StartRequest();
                return;
            case CHRENAME_CHILD_CANCEL:
                if (notify->notifyId == CTLBTN_NOTIFY_CLICKED)
                    Close(CHRENAME_NOTIFY_CANCEL, 0);
                return;
            case CHRENAME_CHILD_NAME:
                if (notify->notifyId == UI_NAME_CREATOR_NOTIFY_CHANGED)
                    Refresh();
                return;
            default:
                return;
        }
    }
};

}  // namespace

// Returns true only for notifications, with *result set; for the others false reports them as not
// consumed. A null payload is skipped.
bool CUiChRenameBase::OnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t, uint32_t* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_ENABLE:
            Refresh();
            // Refresh covers the buttons but not the name field, so the new state in p1 is passed
            // on to it here.
            if (const FrameId name = Child(m_nameChild))
                FrameEnable(name, p1 != 0);
            return false;
        case FRAME_MSG_POST:
            if (const auto* post = reinterpret_cast<const FrameMsgPost*>(p1))
                OnNet(post);
            return false;
        case FRAME_MSG_NOTIFY:
            if (const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1))
                OnNotify(notify);
            *result = 0;
            return true;
        default:
            return false;
    }
}

// Treats a child that is being destroyed as absent, so callers need only test for zero.
FrameId CUiChRenameBase::Child(uint32_t code) const {
    const FrameId child = FrameGetChild(m_frameId, code);
    return child && !FrameIsDestroying(child) ? child : 0;
}

// createParam is a pointer to the old name's text, not a number. The text is copied, so the dialog
// does not depend on the caller's string afterwards.
void CUiChRenameBase::TakeOldName(uintptr_t createParam) {
    ASSERT_TEXT(createParam, "msg.createParam");
    StrCopy(m_oldName, reinterpret_cast<const char16_t*>(createParam), CHSELECT_NAME_CHARS + 1);
}

// Always leaves a terminated string: empty when the name child is gone, cut at CHSELECT_NAME_CHARS
// when the buffer was filled to the end.
void CUiChRenameBase::NewName(char16_t out[CHSELECT_NAME_CHARS + 1]) const {
    out[0] = 0;
    if (const FrameId name = Child(m_nameChild))
        FrameSendMsg(name, UI_NAME_CREATOR_MSG_GET_NAME, CHSELECT_NAME_CHARS + 1,
                     reinterpret_cast<uintptr_t>(out));
    out[CHSELECT_NAME_CHARS] = 0;
}

bool CUiChRenameBase::NewNameUsable() const {
    const FrameId name = Child(m_nameChild);
    if (!name)
        return false;
    // Starts at 0, so a name control that does not answer counts as invalid.
    uint32_t valid = 0;
    FrameSendMsg(name, UI_NAME_CREATOR_MSG_IS_VALID, 0, reinterpret_cast<uintptr_t>(&valid));
    char16_t newName[CHSELECT_NAME_CHARS + 1];
    NewName(newName);
    // Besides being valid, the name must be non-empty and differ from the old one; entering the
    // old name again is not a rename.
    return valid && newName[0] && StrCmp(m_oldName, newName) != 0;
}

// Does nothing while a request is pending, so a second click cannot send twice. OnNet clears the
// flag when the matching reply comes.
void CUiChRenameBase::StartRequest() {
    if (m_pending || !NewNameUsable())
        return;
    char16_t newName[CHSELECT_NAME_CHARS + 1];
    NewName(newName);
    // Set before Send, so that a reply arriving during that call would already find the request
    // pending.
    m_pending = true;
    FrameEnable(m_frameId, false);
    // The wait dialog has a fixed child code; one left from before makes way for the new one.
    if (const FrameId wait = FrameGetChild(m_frameId, CHRENAME_CHILD_WAIT))
        FrameDestroy(wait);
    FrameCreate(m_frameId, 0, CHRENAME_CHILD_WAIT, DlgNetCancelProc, 0, nullptr);
    Send(m_oldName, newName);
}

// The parent is told first, while the frame and the data still exist. Its handler may destroy the
// frame, and this object with it, so only the local id is used afterwards and is checked before
// the destroy.
void CUiChRenameBase::Close(uint32_t notifyId, uintptr_t data) {
    const FrameId frame = m_frameId;
    FrameNotifyParent(frame, notifyId, data, 0);
    if (FrameIsValid(frame) && !FrameIsDestroying(frame))
        FrameDestroy(frame);
}

void CUiChRenameBase::OnNet(const FrameMsgPost* post) {
    // Only posts with no handler set and with this dialog's own net code are replies to it.
    if (post->handler || post->code != m_netCode)
        return;
    GcRenameResult reply{};
    // Copies no more than the struct holds. A shorter post leaves the remaining fields zero, and
    // one without data gives empty names.
    if (post->data)
        std::memcpy(&reply, post->data, post->bytes < sizeof(reply) ? post->bytes : sizeof(reply));
    char16_t oldName[CHSELECT_NAME_CHARS + 1];
    char16_t newName[CHSELECT_NAME_CHARS + 1];
    ReplyName(oldName, reply.oldName);
    ReplyName(newName, reply.newName);
    char16_t entered[CHSELECT_NAME_CHARS + 1];
    NewName(entered);
    // The reply must fit the pending request in both names. If "Old One" to "New One" was asked
    // for, a reply for "Old One" to "New Two" is logged and dropped, and the request stays
    // pending.
    if (!m_pending || StrCmp(m_oldName, oldName) != 0 || StrCmp(entered, newName) != 0) {
        LogMsg(LOG_ERROR,
               "Rename dialog: a rename reply for \"%s\" to \"%s\" is not the one asked for; "
               "ignored",
               oldName, newName);
        return;
    }
    m_pending = false;
    if (const FrameId wait = FrameGetChild(m_frameId, CHRENAME_CHILD_WAIT))
        FrameDestroy(wait);
    // Enabling the frame runs message handlers that could destroy it, so the id is kept locally
    // and tested before any member is used again.
    const FrameId frame = m_frameId;
    FrameEnable(frame, true);
    if (!FrameIsValid(frame))
        return;
    if (reply.error == GC_TRANS_ERROR_NONE) {
        // Must precede Close, after which this object may no longer exist.
        OnRenamed();
        ChSelectRename names{};
        std::memcpy(names.oldName, oldName, sizeof(names.oldName));
        std::memcpy(names.newName, newName, sizeof(names.newName));
        // names lives on this stack frame, so the pointer is good only during the notification; a
        // parent that needs the names later has to copy them.
        Close(CHRENAME_NOTIFY_RENAMED, reinterpret_cast<uintptr_t>(&names));
    } else if (reply.error != GC_TRANS_ERROR_CANCELLED) {
        if (const FrameId error = FrameGetChild(frame, CHRENAME_CHILD_ERROR))
            FrameDestroy(error);
        UiErrorShowCode(frame, CHRENAME_CHILD_ERROR, m_netCode, &reply, sizeof(reply));
    }
}

// A missing callback falls back to GcApi for that kind of request only: a host with rename but no
// paidRename gets the plain requests, while paid ones go to GcApiPaidRenameCharacter.
void UiChRenameSend(bool paid, const char16_t* oldName, const char16_t* newName) {
    if (paid) {
        if (s_renameHost && s_renameHost->paidRename)
            s_renameHost->paidRename(oldName, newName);
        else
            GcApiPaidRenameCharacter(oldName, newName);
    } else if (s_renameHost && s_renameHost->rename) {
        s_renameHost->rename(oldName, newName);
    } else {
        GcApiRenameCharacter(oldName, newName);
    }
}

uint32_t UiChRenameProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE && p1) {
        *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = CtlDefDlgProc;
        return 0;
    }
    // The template runs first so that the instance exists when Create is called. A null p1 gives
    // Create a zero parameter, which TakeOldName asserts against.
    const uint32_t result = CtlInstanceProc<CUiChRename>(hdr, p1, p2);
    if (hdr->msgId == FRAME_MSG_CREATE && FrameIsValid(hdr->frameId))
        CtlInstance::Ptr<CUiChRename>(*hdr)->Create(p1 ? *reinterpret_cast<const uintptr_t*>(p1)
                                                       : 0);
    return result;
}

// Keeps the pointer, not a copy, so the host must stay alive until it is replaced. Null returns to
// GcApi.
void UiChRenameSetHost(const UiChRenameHost* host) {
    s_renameHost = host;
}

uint32_t UiChPaidRenamesLeft() {
    const uint32_t bought = GcApiGetAccountContentCount(CHPAIDRENAME_CONTENT_RENAMES);
    const uint32_t used = GcApiGetRenamesUsed();
    // The counts are unsigned, so the comparison prevents a wrap: 5 bought and 2 used give 3, but
    // 2 bought and 3 used give 0 instead of a huge number.
    return bought > used ? bought - used : 0;
}
