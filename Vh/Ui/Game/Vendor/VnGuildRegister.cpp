// The guild registrar's page and its name and tag form (see
// VnGuildRegister.h).
#include "Vh/Ui/Game/Vendor/VnGuildRegister.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Char/Cli/CharRequest.h"
#include "Vh/Guild/Cli/GuildCli.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Game/GmGold.h"
#include "Vh/Ui/Game/Vendor/VnFrame.h"
#include "Vh/Ui/UiError.h"
#include "Vh/Ui/UiNameCreator.h"

#include <algorithm>

namespace {

// Runs a vendor page on which a player pays a fee to register a guild. At creation the page checks
// whether the player has a guild and builds either a notice or a form; guild, gold and transaction
// messages then reach OnUi through OnOwnMessage and can switch, update or close it. The form is a
// separate frame inside a view, so the page pulls the name, the tag and their validity from it by
// message, while the form only signals that something changed. A pending flag set by Register ties
// a transaction reply to this page's own request.
constexpr uint32_t VN_GR_TEXT_REGISTER = 35;
constexpr uint32_t VN_GR_TEXT_CLOSE = 967;
constexpr uint32_t VN_GR_TEXT_NAME_LABEL = 1025;
constexpr uint32_t VN_GR_TEXT_TAG_LABEL = 1026;
constexpr uint32_t VN_GR_NOTICE_STYLES = 0x100;
constexpr uint32_t VN_GR_BTN_STYLES = 0x40100;
constexpr uint32_t VN_GR_VIEW_STYLES = 0x20100;
constexpr uint32_t VN_GR_FEE_STYLES = 0x20100;
constexpr uint32_t VN_GR_FORM_STYLES = 0x300;
constexpr uint32_t VN_GR_LABEL_TEXT_STYLE = 7;
constexpr uint32_t VN_GR_LABEL_COLOR = 0xFFFFEAB8;
constexpr uint32_t VN_GR_FLAG_PENDING = 0x1;
// Guild and item events arrive as frame messages numbered from FRAME_MSG_GAME, so the event's own
// number is added to that base. Registering, unregistering and comparing must all use these sums.
constexpr uint32_t VN_GR_UI_JOINED = FRAME_MSG_GAME + GUILD_UI_JOINED;
constexpr uint32_t VN_GR_UI_LEFT = FRAME_MSG_GAME + GUILD_UI_LEFT;
constexpr uint32_t VN_GR_UI_GOLD = FRAME_MSG_GAME + ITEM_UI_GOLD;
constexpr float VN_GR_BUTTON_WIDTH = 100.0f;
constexpr float VN_GR_BUTTON_HEIGHT = 24.0f;
constexpr float VN_GR_LINE = 16.0f;  // one font height of the form

// Coordinates count up from the bottom left corner. A zero frame is skipped, so callers can pass a
// child lookup unchecked, and a negative size is cut to 0: a form spanning from 40 up to 30 gets
// height 0, not -10.
void VnGrPlace(FrameId frame, float left, float bottom, float width, float height) {
    if (!frame)
        return;
    const float at[2] = {left, bottom};
    const float size[2] = {std::max(width, 0.0f), std::max(height, 0.0f)};
    FrameSetRect(frame, at, size);
}

// The height a child asks for at a width.
float VnGrHeight(FrameId frame, float width, float height) {
    // A missing or hidden child counts as having no height, so callers need no check of their own.
    if (!frame || !FrameIsShown(frame))
        return 0;
    const float available[2] = {width, height};
    float size[2] = {0, 0};
    FrameCalcSize(frame, available, size);
    return size[1];
}

// ---------------------------------------------------------------------------
// The form

class CVnGuildRegisterForm : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);

    void OnFrameCreate(uintptr_t p1) override;
    void OnFrameNotify(uintptr_t p1) override;
    void OnFrameLayout(uintptr_t p1) override;
    void OnFrameCalcSize(uintptr_t p1) override;

private:
    // The rows from the top: label, name, label, tag with their gaps; run
    // with place false it only sums the heights.
    float Stack(float width, float top, bool place) const;
};

void CVnGuildRegisterForm::OnFrameCreate(uintptr_t /*p1*/) {
    const FrameId self = m_frameId;
    const auto label = [self](uint32_t code, uint32_t text) {
        if (const FrameId frame =
                FrameCreate(self, VN_GR_FORM_STYLES, code, CtlTextProc,
                            reinterpret_cast<uintptr_t>(TextEncodeId(text)), nullptr)) {
            FrameSetTextStyle(frame, VN_GR_LABEL_TEXT_STYLE);
            CtlTextSetColor(frame, VN_GR_LABEL_COLOR);
        }
    };
    // The creation order does not decide the rows on screen; Stack looks the children up by code
    // and places them in its own order.
    label(VN_GUILD_REGISTER_FORM_CHILD_NAME_LABEL, VN_GR_TEXT_NAME_LABEL);
    // The name creator's create parameter is its type itself.
    const FrameId name = FrameCreate(self, VN_GR_FORM_STYLES, VN_GUILD_REGISTER_FORM_CHILD_NAME,
                                     UiNameCreatorProc, UI_NAME_CREATOR_GUILD, nullptr);
    label(VN_GUILD_REGISTER_FORM_CHILD_TAG_LABEL, VN_GR_TEXT_TAG_LABEL);
    FrameCreate(self, VN_GR_FORM_STYLES, VN_GUILD_REGISTER_FORM_CHILD_TAG, UiNameCreatorProc,
                UI_NAME_CREATOR_TAG, nullptr);
    // Typing starts in the name field. The edit is a child of the name creator, so it can be
    // looked up only once the creator exists and is still valid.
    if (name && FrameIsValid(name))
        if (const FrameId edit = FrameGetChild(name, UI_NAME_CREATOR_CHILD_EDIT))
            FrameSetKeyFocus(edit);
}

// An edit in either field is passed on as a bare notification 7, the id the page's OnFrameNotify
// accepts. No text travels with it; the page asks the form for validity again.
void CVnGuildRegisterForm::OnFrameNotify(uintptr_t p1) {
    const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
    if (notify && notify->notifyId == UI_NAME_CREATOR_NOTIFY_CHANGED &&
        (notify->childCode == VN_GUILD_REGISTER_FORM_CHILD_NAME ||
         notify->childCode == VN_GUILD_REGISTER_FORM_CHILD_TAG))
        FrameNotifyParent(m_frameId, 7, 0, 0);
}

float CVnGuildRegisterForm::Stack(float width, float top, bool place) const {
    const uint32_t rows[4] = {
        VN_GUILD_REGISTER_FORM_CHILD_NAME_LABEL, VN_GUILD_REGISTER_FORM_CHILD_NAME,
        VN_GUILD_REGISTER_FORM_CHILD_TAG_LABEL, VN_GUILD_REGISTER_FORM_CHILD_TAG};
    // The gaps are 8, 32, 8 and 0. With rows 16, 24, 16 and 24 high the total is 80 + 48 = 128;
    // placed from a top of 128, their bottoms lie at 112, 80, 32 and 0.
    const float gaps[4] = {VN_GR_LINE / 2, 2 * VN_GR_LINE, VN_GR_LINE / 2, 0};
    float y = top;
    for (unsigned n = 0; n < 4; ++n) {
        const FrameId child = FrameGetChild(m_frameId, rows[n]);
        // Each child is measured against the whole height, not against what the rows above left
        // over, so a measuring run and a placing run with the same arguments agree.
        const float h = VnGrHeight(child, width, top);
        if (place)
            VnGrPlace(child, 0, y - h, width, h);
        // The gap is subtracted even when the row has no height, so a hidden row still leaves its
        // gap.
        y -= h + gaps[n];
    }
    return top - y;
}

void CVnGuildRegisterForm::OnFrameLayout(uintptr_t p1) {
    const auto& layout = *reinterpret_cast<const FrameMsgLayout*>(p1);
    if (layout.clientWidth > 0 && layout.clientHeight > 0)
        Stack(layout.clientWidth, layout.clientHeight, true);
}

void CVnGuildRegisterForm::OnFrameCalcSize(uintptr_t p1) {
    const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
    if (!calc || !calc->outSize)
        return;
    // The form takes the full width offered and asks for exactly the height its rows need. Stack
    // runs without placing here, so measuring moves nothing.
    calc->outSize[0] = calc->availableWidth;
    calc->outSize[1] = Stack(calc->availableWidth, calc->availableHeight, false);
}

// Answers the page's three questions from the child frames found through hdr, without using the
// instance. Other messages return false with the result left unwritten.
bool CVnGuildRegisterForm::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2,
                                        uint32_t* result) {
    const uint32_t msg = hdr->msgId;
    if (msg != VN_GUILD_REGISTER_FORM_MSG_GET_NAME && msg != VN_GUILD_REGISTER_FORM_MSG_GET_TAG &&
        msg != VN_GUILD_REGISTER_FORM_MSG_IS_VALID)
        return false;
    *result = 0;
    const FrameId name = FrameGetChild(hdr->frameId, VN_GUILD_REGISTER_FORM_CHILD_NAME);
    const FrameId tag = FrameGetChild(hdr->frameId, VN_GUILD_REGISTER_FORM_CHILD_TAG);
    if (msg == VN_GUILD_REGISTER_FORM_MSG_IS_VALID) {
        ASSERT_TEXT(p2, "nameAndTagAreValid");
        auto* valid = reinterpret_cast<uint32_t*>(p2);
        *valid = 0;
        // Both entries answer into the same word. The name is asked only after the tag proved
        // valid, so the final value is the name's answer and is nonzero only if both passed. A
        // missing entry gives 0.
        if (tag)
            FrameSendMsg(tag, UI_NAME_CREATOR_MSG_IS_VALID, 0, p2);
        if (*valid && name)
            FrameSendMsg(name, UI_NAME_CREATOR_MSG_IS_VALID, 0, p2);
        else
            *valid = 0;
        return true;
    }
    ASSERT_TEXT(p2, "dest");
    // The buffer is terminated before the entry is asked, so a missing entry still leaves a
    // terminated text. With a size of 0 there is no room even for the terminator, and nothing is
    // written here.
    if (p1)
        *reinterpret_cast<char16_t*>(p2) = 0;
    const FrameId entry = msg == VN_GUILD_REGISTER_FORM_MSG_GET_NAME ? name : tag;
    if (entry)
        FrameSendMsg(entry, UI_NAME_CREATOR_MSG_GET_NAME, p1, p2);
    return true;
}

// ---------------------------------------------------------------------------
// The page

class CVnGuildRegister : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);

    void OnFrameCreate(uintptr_t p1) override;
    void OnFrameNotify(uintptr_t p1) override;
    void OnFrameLayout(uintptr_t p1) override;

    // Taken from the service record once, then shown, compared with the player's gold and sent
    // with the request, so all three use the same amount.
    uint32_t m_fee = 0;
    // Carries VN_GR_FLAG_PENDING from the sending of a request until its failure or completion.
    uint32_t m_flags = 0;
    uint32_t m_mode = VN_GUILD_REGISTER_MODE_UNINITIALIZED;

private:
    FrameId Child(uint32_t code) const {
        return FrameGetChild(m_frameId, code);
    }
    void EnterMember();
    void EnterForm();
    void UpdateRegisterButton() const;
    void Register();
    void Failed(uint32_t errorCode);
    void OnUi(uint32_t msg, const uint32_t* words);
};

// p1 points to the word that holds the create parameter, and that word is the pointer to the
// service record. The fee must be stored before EnterForm runs, because EnterForm shows it and
// compares it with the player's gold.
void CVnGuildRegister::OnFrameCreate(uintptr_t p1) {
    const auto* service =
        p1 ? reinterpret_cast<const VnServiceDesc*>(*reinterpret_cast<const uintptr_t*>(p1))
           : nullptr;
    ASSERT_TEXT(service, "msg.createParam");
    ASSERT_TEXT(service->kind == CHAR_TRANSACTION_GUILD_REGISTER,
                "tabDesc->service == CHAR_TRANSACTION_GUILD_REGISTER");
    m_fee = service->value;
    if (GuildCliGetPlayerGuildId())
        EnterMember();
    else
        EnterForm();
}

// Builds the notice and the close button and listens only for the player leaving the guild, the
// one event that turns this view into the form.
void CVnGuildRegister::EnterMember() {
    ASSERT_TEXT(m_mode == VN_GUILD_REGISTER_MODE_UNINITIALIZED, "m_mode == MODE_UNINITIALIZED");
    m_mode = VN_GUILD_REGISTER_MODE_MEMBER;
    const FrameId self = m_frameId;
    FrameRegisterMsg(self, VN_GR_UI_LEFT);
    const char16_t* guild = GuildCliGetName(GuildCliGetPlayerGuildId());
    FrameCreate(
        self, VN_GR_NOTICE_STYLES, VN_GUILD_REGISTER_CHILD_NOTICE, CtlTextProc,
        reinterpret_cast<uintptr_t>(TextEncodeFormat(
            VN_GUILD_REGISTER_TEXT_MEMBER, {TextStr(TEXT_PARAM_STR1, guild ? guild : u"")})),
        nullptr);
    if (const FrameId close = FrameCreate(self, VN_GR_BTN_STYLES, VN_GUILD_REGISTER_CHILD_CLOSE,
                                          UiCtlBtnProc, 0, nullptr))
        CtlBtnSetText(close, TextEncodeId(VN_GR_TEXT_CLOSE));
}

// May run only in the uninitialized mode, so a switch from the notice must destroy the old
// children and reset m_mode first. The messages registered here are those that can close the page,
// report on the request or change the button.
void CVnGuildRegister::EnterForm() {
    ASSERT_TEXT(m_mode == VN_GUILD_REGISTER_MODE_UNINITIALIZED, "m_mode == MODE_UNINITIALIZED");
    m_mode = VN_GUILD_REGISTER_MODE_FORM;
    const FrameId self = m_frameId;
    for (const uint32_t msg : {VN_GR_UI_JOINED, VN_GR_UI_LEFT, VN_UI_TRANSACTION_FAILED,
                               VN_UI_TRANSACTION_DONE, VN_GR_UI_GOLD})
        FrameRegisterMsg(self, msg);
    // The descriptor lives only until this method returns, so its address must not be kept beyond
    // the creation of the view.
    const CtlViewChild page{0, VnGuildRegisterFormProc, 0};
    FrameCreate(self, VN_GR_VIEW_STYLES, VN_GUILD_REGISTER_CHILD_FORM, UiCtlViewProc,
                reinterpret_cast<uintptr_t>(&page), nullptr);
    if (const FrameId fee = FrameCreate(self, VN_GR_FEE_STYLES, VN_GUILD_REGISTER_CHILD_FEE,
                                        GmGoldProc, 0, nullptr))
        FrameSendMsg(fee, GOLD_MSG_SET_AMOUNT, m_fee, 0);
    if (const FrameId reg = FrameCreate(self, VN_GR_BTN_STYLES, VN_GUILD_REGISTER_CHILD_REGISTER,
                                        UiCtlBtnProc, 0, nullptr))
        CtlBtnSetText(reg, TextEncodeId(VN_GR_TEXT_REGISTER));
    if (const FrameId close = FrameCreate(self, VN_GR_BTN_STYLES, VN_GUILD_REGISTER_CHILD_CLOSE,
                                          UiCtlBtnProc, 0, nullptr))
        CtlBtnSetText(close, TextEncodeId(VN_GR_TEXT_CLOSE));
    // Creating the children runs their procs, so the button is updated only if the page frame
    // still exists afterwards.
    if (FrameIsValid(self))
        UpdateRegisterButton();
}

// Asks the form afresh on each call instead of storing its answer. The answer starts at 0, so a
// missing view or form disables the button. Gold equal to the fee is enough: 100 carried for a fee
// of 100 passes.
void CVnGuildRegister::UpdateRegisterButton() const {
    const FrameId reg = Child(VN_GUILD_REGISTER_CHILD_REGISTER);
    if (!reg)
        return;
    uint32_t valid = 0;
    const FrameId view = Child(VN_GUILD_REGISTER_CHILD_FORM);
    if (const FrameId form = view ? CtlViewGetPage(view) : 0)
        FrameSendMsg(form, VN_GUILD_REGISTER_FORM_MSG_IS_VALID, 0,
                     reinterpret_cast<uintptr_t>(&valid));
    FrameEnable(reg, !GuildCliGetPlayerGuildId() && ItemCliGetGold() >= m_fee && valid != 0);
}

// Reads the entries at the moment of the click and sends them with the fee. The button is disabled
// first; after a refusal, Failed works out its state again.
void CVnGuildRegister::Register() {
    const FrameId view = Child(VN_GUILD_REGISTER_CHILD_FORM);
    const FrameId form = view ? CtlViewGetPage(view) : 0;
    if (const FrameId reg = Child(VN_GUILD_REGISTER_CHILD_REGISTER))
        FrameEnable(reg, false);
    char16_t name[VN_GUILD_REGISTER_NAME_CHARS] = {};
    char16_t tag[VN_GUILD_REGISTER_TAG_CHARS] = {};
    if (form) {
        FrameSendMsg(form, VN_GUILD_REGISTER_FORM_MSG_GET_NAME, VN_GUILD_REGISTER_NAME_CHARS,
                     reinterpret_cast<uintptr_t>(name));
        FrameSendMsg(form, VN_GUILD_REGISTER_FORM_MSG_GET_TAG, VN_GUILD_REGISTER_TAG_CHARS,
                     reinterpret_cast<uintptr_t>(tag));
    }
    // The last slot of each array is cleared whatever the form wrote, so both texts end inside
    // their arrays.
    name[VN_GUILD_REGISTER_NAME_CHARS - 1] = 0;
    tag[VN_GUILD_REGISTER_TAG_CHARS - 1] = 0;
    CharCliSendMsg54(m_fee, name, tag);
    m_flags |= VN_GR_FLAG_PENDING;
}

void CVnGuildRegister::Failed(uint32_t errorCode) {
    m_flags &= ~VN_GR_FLAG_PENDING;
    UpdateRegisterButton();
    // The form stays open during the request, so the name is read from it again and the message
    // shows what the field holds now. The array starts zeroed in case the form is missing.
    char16_t name[VN_GUILD_REGISTER_NAME_CHARS] = {};
    const FrameId view = Child(VN_GUILD_REGISTER_CHILD_FORM);
    if (const FrameId form = view ? CtlViewGetPage(view) : 0)
        FrameSendMsg(form, VN_GUILD_REGISTER_FORM_MSG_GET_NAME, VN_GUILD_REGISTER_NAME_CHARS,
                     reinterpret_cast<uintptr_t>(name));
    name[VN_GUILD_REGISTER_NAME_CHARS - 1] = 0;
    TextBuffer coded;
    VnGuildRegisterErrorText(errorCode, name, &coded);
    // The new box uses the same child code, so an earlier one is destroyed first and only one
    // error is shown at a time.
    if (const FrameId old = Child(VN_GUILD_REGISTER_CHILD_ERROR))
        FrameDestroy(old);
    UiErrorCreateBox(m_frameId, VN_GUILD_REGISTER_CHILD_ERROR, coded.Ptr(), false, false);
}

void CVnGuildRegister::OnUi(uint32_t msg, const uint32_t* words) {
    switch (msg) {
        case VN_GR_UI_JOINED:
            FrameNotifyParent(m_frameId, VN_PAGE_NOTIFY_CLOSE, 0, 0);
            return;
        case VN_GR_UI_LEFT:
            if (m_mode == VN_GUILD_REGISTER_MODE_MEMBER) {
                // The next sibling is fetched before the child is destroyed, because a destroyed
                // frame can no longer be asked for it.
                for (FrameId child = FrameGetFirstChild(m_frameId); child;) {
                    const FrameId next = FrameGetNextSibling(child);
                    FrameDestroy(child);
                    child = next;
                }
                // EnterForm registers this message itself, so the notice's registration is dropped
                // first. The mode is reset next, because EnterForm asserts it.
                FrameUnregisterMsg(m_frameId, VN_GR_UI_LEFT);
                m_mode = VN_GUILD_REGISTER_MODE_UNINITIALIZED;
                EnterForm();
                FrameRequestLayout(m_frameId);
            } else if (m_mode == VN_GUILD_REGISTER_MODE_UNINITIALIZED) {
                EnterForm();
            }
            return;
        case VN_GR_UI_GOLD:
            UpdateRegisterButton();
            return;
        default:
            break;
    }
    // Only the two transaction messages get this far. Their first word is the kind of transaction;
    // a reply is ignored if it belongs to another service or if this page has no request pending.
    if (!words || words[0] != CHAR_TRANSACTION_GUILD_REGISTER || !(m_flags & VN_GR_FLAG_PENDING))
        return;
    if (msg == VN_UI_TRANSACTION_FAILED) {
        Failed(words[1]);
    } else {
        m_flags &= ~VN_GR_FLAG_PENDING;
        FrameNotifyParent(m_frameId, VN_PAGE_NOTIFY_CLOSE, 0, 0);
    }
}

// Buttons and form are told apart by child code alone, since the same id 7 is required of all of
// them. A change in the form only leads to a new check of the register button.
void CVnGuildRegister::OnFrameNotify(uintptr_t p1) {
    const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
    if (!notify || notify->notifyId != 7)
        return;
    switch (notify->childCode) {
        case VN_GUILD_REGISTER_CHILD_REGISTER:
            Register();
            break;
        case VN_GUILD_REGISTER_CHILD_CLOSE:
            FrameNotifyParent(m_frameId, VN_PAGE_NOTIFY_CLOSE, 0, 0);
            break;
        case VN_GUILD_REGISTER_CHILD_FORM:
            UpdateRegisterButton();
            break;
        default:
            break;
    }
}

void CVnGuildRegister::OnFrameLayout(uintptr_t p1) {
    const auto& layout = *reinterpret_cast<const FrameMsgLayout*>(p1);
    const float w = layout.clientWidth, h = layout.clientHeight;
    if (w <= 0 || h <= 0)
        return;
    // The notice takes space from the top, the buttons and the fee from the bottom, and the form
    // gets the rest. With 400 by 300, no notice and a fee 16 high, the buttons start at x 300 and
    // 200, the fee at y 24, and the form fills y 40 to 300.
    float top = h;
    if (const FrameId notice = Child(VN_GUILD_REGISTER_CHILD_NOTICE)) {
        const float nh = VnGrHeight(notice, w, h);
        VnGrPlace(notice, 0, top - nh, w, nh);
        top -= nh;
    }
    VnGrPlace(Child(VN_GUILD_REGISTER_CHILD_CLOSE), w - VN_GR_BUTTON_WIDTH, 0, VN_GR_BUTTON_WIDTH,
              VN_GR_BUTTON_HEIGHT);
    VnGrPlace(Child(VN_GUILD_REGISTER_CHILD_REGISTER), w - 2 * VN_GR_BUTTON_WIDTH, 0,
              VN_GR_BUTTON_WIDTH, VN_GR_BUTTON_HEIGHT);
    float bottom = VN_GR_BUTTON_HEIGHT;
    if (const FrameId fee = Child(VN_GUILD_REGISTER_CHILD_FEE)) {
        // The fee row is at least one line high, even if the gold control asks for less or is
        // hidden.
        const float fh = std::max(VnGrHeight(fee, w, h), VN_GR_LINE);
        VnGrPlace(fee, 0, bottom, w, fh);
        bottom += fh;
    }
    VnGrPlace(Child(VN_GUILD_REGISTER_CHILD_FORM), 0, bottom, w, top - bottom);
}

bool CVnGuildRegister::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t /*p2*/,
                                    uint32_t* result) {
    const uint32_t msg = hdr->msgId;
    // Sets the dialog proc as the base of the class. This comes before the instance check below,
    // since it concerns the class and uses no instance.
    if (msg == FRAME_MSG_CLASS_CREATE) {
        *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = CtlDefDlgProc;
        *result = 0;
        return true;
    }
    if (msg != VN_GR_UI_JOINED && msg != VN_GR_UI_LEFT && msg != VN_UI_TRANSACTION_FAILED &&
        msg != VN_UI_TRANSACTION_DONE && msg != VN_GR_UI_GOLD)
        return false;
    // A page message that arrives while the frame has no instance is left unhandled, since OnUi
    // needs the object.
    if (!hdr->param || !*hdr->param)
        return false;
    *result = 0;
    Ptr<CVnGuildRegister>(*hdr)->OnUi(msg, reinterpret_cast<const uint32_t*>(p1));
    return true;
}

}  // namespace

// Only the name-taken error has a placeholder to fill, so only that one goes through the
// formatter. A null name is replaced before it reaches TextStr.
const char16_t* VnGuildRegisterErrorText(uint32_t errorCode, const char16_t* name,
                                         TextBuffer* out) {
    const uint32_t text = VnTransactionGetErrorText(CHAR_TRANSACTION_GUILD_REGISTER, errorCode);
    if (errorCode == VN_GUILD_REGISTER_ERROR_NAME_TAKEN)
        return TextEncodeFormatBuf(out, text, {TextStr(TEXT_PARAM_STR1, name ? name : u"")});
    return TextEncodeIdBuf(out, text);
}

uint32_t VnGuildRegisterPageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CVnGuildRegister>(hdr, p1, p2);
}

uint32_t VnGuildRegisterFormProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CVnGuildRegisterForm>(hdr, p1, p2);
}
