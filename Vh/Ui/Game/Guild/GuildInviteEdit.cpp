// The invite edit: a name field with "+" that sends a guild, guest or
// member invitation, paid in gold. See Vh/Ui/Game/Guild/Guild.h.
#include "Base/Rtl/Assert.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Text/Text.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"
#include "Vh/Ui/Game/Controls/GmCtl.h"
#include "Vh/Ui/Game/GmGold.h"
#include "Vh/Ui/Game/Guild/Guild.h"
#include "Vh/Ui/Game/Guild/GuildTransaction.h"
#include "Vh/Ui/UiDlgMsg.h"
#include "Vh/Ui/UiError.h"

namespace {

// Carries one invitation from a typed name to a guild transaction. The control takes its invite
// type when it is created and from then on reads cost, texts, name length and transaction from
// that type's row in s_inviteDef. Child notifications drive it: a text change enables or disables
// the button, a click leads to Confirm, which checks the gold and asks, and the dialog's yes leads
// to Send. The name is not stored in between; Confirm and Send both read it from the field through
// Name.
struct GuildInviteDef {
    uint32_t inviteType;
    uint32_t goldCost;
    uint32_t noGoldText;
    uint32_t maxChars;
    uint32_t hintText;  // 100298: none
    uint32_t transactionType;
    uint32_t confirmText;
};
constexpr uint32_t GE_NO_HINT = 100298;
// Indexed directly by the invite type, so the rows must stay in the order of the GUILD_INVITE_
// values. A row with cost 0 or confirm text 0 is sent without a question, and a maximum above 32
// needs a larger GE_NAME_CHARS.
constexpr GuildInviteDef s_inviteDef[3] = {
    {GUILD_INVITE_ALLIANCE, 1000, 28231, 32, GE_NO_HINT, GUILD_TRANSACTION_INVITE_GUILD, 523},
    {GUILD_INVITE_GUEST, 100, 28232, 20, GE_NO_HINT, GUILD_TRANSACTION_INVITE_GUEST, 524},
    {GUILD_INVITE_MEMBER, 100, 28233, 20, GE_NO_HINT, GUILD_TRANSACTION_INVITE_MEMBER, 525},
};
constexpr uint32_t GE_TEXT_YES = 25;
constexpr uint32_t GE_TEXT_NO = 26;
constexpr uint32_t GE_CONFIRM_STYLES = 0x254030;
constexpr unsigned GE_NAME_CHARS = 33;  // the longest maximum and the terminator

constexpr uint32_t IE_FORM_SIZE[2] = {300, 24};
// The three children share the width of 300 with gaps of 4: 0 to 180, 184 to 268 and 272 to 300.
// Without the gold the name field takes over its place and ends at 268.
constexpr uint32_t IE_FORM_GOLD[3][8] = {
    {GUILD_INVITE_EDIT_NAME, 0, 0, 180, 24, FRAME_FORM_LEFT | FRAME_FORM_RIGHT | FRAME_FORM_TOP,
     180, 24},
    {GUILD_INVITE_EDIT_GOLD, 184, 0, 84, 24, FRAME_FORM_RIGHT | FRAME_FORM_TOP, 84, 24},
    {GUILD_INVITE_EDIT_BUTTON, 272, 0, 28, 24, FRAME_FORM_RIGHT | FRAME_FORM_TOP, 28, 24},
};
constexpr uint32_t IE_FORM_NO_GOLD[2][8] = {
    {GUILD_INVITE_EDIT_NAME, 0, 0, 268, 24, FRAME_FORM_LEFT | FRAME_FORM_RIGHT | FRAME_FORM_TOP,
     268, 24},
    {GUILD_INVITE_EDIT_BUTTON, 272, 0, 28, 24, FRAME_FORM_RIGHT | FRAME_FORM_TOP, 28, 24},
};

class CGuildInviteEdit : public CUiCtlInstance {
public:
    // p1 points at the create parameter, which in turn points at the invite type. A missing or out
    // of range type falls back to the member invitation after the assertion, so later code can
    // index s_inviteDef without a check.
    void OnFrameCreate(uintptr_t p1) override {
        const auto* type =
            p1 ? reinterpret_cast<const uint32_t*>(*reinterpret_cast<const uintptr_t*>(p1))
               : nullptr;
        ASSERT_TEXT(type && *type < 3, "(unsigned)inviteType < arrsize(s_inviteDef)");
        m_inviteType = type && *type < 3 ? *type : GUILD_INVITE_MEMBER;
        const GuildInviteDef& def = s_inviteDef[m_inviteType];
        // The field is created without text, so the button starts disabled; a change notification
        // with text in the field enables it.
        if (const FrameId button =
                FrameCreate(m_frameId, 0, GUILD_INVITE_EDIT_BUTTON, UiCtlBtnProc,
                            reinterpret_cast<uintptr_t>(TextEncodeFormat(
                                UI_TEXT_LITERAL, {TextStr(TEXT_PARAM_STR1, u"+")})),
                            u"BtnInvite"))
            FrameEnable(button, false);
        if (const FrameId edit = FrameCreate(m_frameId, 0x92E000, GUILD_INVITE_EDIT_NAME,
                                             GmCtlEditProc, 0, u"EditInvite")) {
            FrameSendMsg(edit, CTL_EDIT_MSG_SET_MAX_CHARS, def.maxChars, 0);
            FrameSetMouseFlags(edit, 0, ~0u);
        }
        if (def.goldCost) {
            if (const FrameId gold =
                    FrameCreate(m_frameId, 0x21000, GUILD_INVITE_EDIT_GOLD, GmGoldProc, 0, u"Gold"))
                FrameSendMsg(gold, GOLD_MSG_SET_AMOUNT, def.goldCost, 0);
            // The row count is passed apart from the table and must match it: 3 with the gold, 2
            // without.
            FrameRegisterForm(m_frameId, u"GuildInviteEdit", IE_FORM_SIZE, 3, IE_FORM_GOLD);
        } else {
            FrameRegisterForm(m_frameId, u"GuildInviteEdit-NoGold", IE_FORM_SIZE, 2,
                              IE_FORM_NO_GOLD);
        }
    }

    void OnFrameNotify(uintptr_t p1) override {
        const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
        if (!notify)
            return;
        const FrameId button = FrameGetChild(m_frameId, GUILD_INVITE_EDIT_BUTTON);
        switch (notify->childCode) {
            // Enter only presses the button, which leaves the clicked case below as the one place
            // that calls Confirm.
            case GUILD_INVITE_EDIT_NAME:
                if (notify->notifyId == CTL_EDIT_NOTIFY_CHANGED && button)
                    FrameEnable(button, CtlEditGetTextLength(notify->childFrameId) != 0);
                else if (notify->notifyId == CTL_EDIT_NOTIFY_ENTER && button)
                    CtlBtnPress(button);
                return;
            case GUILD_INVITE_EDIT_BUTTON:
                if (notify->notifyId == CTLBTN_NOTIFY_CLICKED)
                    Confirm();
                return;
            case GUILD_INVITE_EDIT_CONFIRM:
                if (notify->notifyId == DLG_MSG_NOTIFY_BTN_6)
                    Send();
                return;
            default:
                return;
        }
    }

private:
    // Terminated before the lookup, so a missing field gives an empty name. The size passed
    // includes the terminator: a maximum of 20 asks for 21, and 32 fills the whole buffer of 33.
    void Name(char16_t name[GE_NAME_CHARS]) const {
        name[0] = 0;
        if (const FrameId edit = FrameGetChild(m_frameId, GUILD_INVITE_EDIT_NAME))
            CtlEditGetText(edit, name, s_inviteDef[m_inviteType].maxChars + 1);
    }

    // Both boxes sit on fixed child codes, so an earlier one has to go before a new click opens
    // its successor.
    void DestroyBoxes() {
        for (const uint32_t code : {GUILD_INVITE_EDIT_ERROR, GUILD_INVITE_EDIT_CONFIRM})
            if (const FrameId box = FrameGetChild(m_frameId, code))
                FrameDestroy(box);
    }

    void Confirm() {
        DestroyBoxes();
        const GuildInviteDef& def = s_inviteDef[m_inviteType];
        char16_t name[GE_NAME_CHARS];
        Name(name);
        const uint32_t gold = GuildWindowGetHost().gold();
        // The subtraction cannot wrap, because this branch has less gold than the cost: with 640
        // gold against 1000 the error names 360 as missing.
        if (gold < def.goldCost) {
            TextBuffer missing;
            TextConcatBuf(&missing, ItemCliFormatGold(def.goldCost - gold, 0));
            GuildWindowGetHost().errorBox(
                m_frameId, GUILD_INVITE_EDIT_ERROR,
                TextEncodeFormat(def.noGoldText, {TextCoded(TEXT_PARAM_CODED1, missing.Ptr()),
                                                  TextStr(TEXT_PARAM_STR1 + 1, name)}));
            return;
        }
        if (!def.goldCost || !def.confirmText) {
            Send();
            return;
        }
        TextBuffer cost;
        TextConcatBuf(&cost, ItemCliFormatGold(def.goldCost, 0));
        const char16_t* question = TextEncodeFormat(
            def.confirmText,
            {TextCoded(TEXT_PARAM_CODED1, cost.Ptr()), TextStr(TEXT_PARAM_STR1 + 1, name)});
        const FrameId box =
            FrameCreate(m_frameId, GE_CONFIRM_STYLES, GUILD_INVITE_EDIT_CONFIRM, UiDlgMsgProc,
                        reinterpret_cast<uintptr_t>(question), nullptr);
        if (!box || !FrameIsValid(box))
            return;
        FramePushClass(box, UiCtlDlgProc, 0);
        FrameSendMsg(box, DLG_MSG_MSG_SET_BTN_6_TEXT,
                     reinterpret_cast<uintptr_t>(TextEncodeId(GE_TEXT_YES)), 0);
        FrameSendMsg(box, DLG_MSG_MSG_SET_BTN_4_TEXT,
                     reinterpret_cast<uintptr_t>(TextEncodeId(GE_TEXT_NO)), 0);
    }

    void Send() {
        const GuildInviteDef& def = s_inviteDef[m_inviteType];
        char16_t name[GE_NAME_CHARS];
        Name(name);
        // The frame may be gone once the transaction has started, so its id is copied first and
        // checked before the children are touched. No member of this object is read after the
        // call.
        const FrameId frameId = m_frameId;
        GuildTransactionBegin(def.transactionType, {name, 0}, name);
        if (!FrameIsValid(frameId))
            return;
        // An empty field and a disabled button belong together; this restores the state of a newly
        // created edit.
        if (const FrameId edit = FrameGetChild(frameId, GUILD_INVITE_EDIT_NAME))
            CtlEditSetText(edit, u"");
        if (const FrameId button = FrameGetChild(frameId, GUILD_INVITE_EDIT_BUTTON))
            FrameEnable(button, false);
    }

    uint32_t m_inviteType = GUILD_INVITE_MEMBER;
};

}  // namespace

uint32_t GuildInviteEditProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CGuildInviteEdit>(hdr, p1, p2);
}
