// The skill unlock page (see VnUnlockSkill.h).
#include "Vh/Ui/Game/Vendor/VnUnlockSkill.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Account/AccountCli.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Char/Cli/CharEvent.h"
#include "Vh/Char/Cli/CharRequest.h"
#include "Vh/Char/Cli/CharText.h"
#include "Vh/Const/Const.h"
#include "Vh/Const/ConstChar.h"
#include "Vh/Const/ConstSkill.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Game/Controls/GmCtlSkList.h"
#include "Vh/Ui/Game/Controls/GmCtlSkListContext.h"
#include "Vh/Ui/Game/Vendor/VnFrame.h"
#include "Vh/Ui/Game/Vendor/VnProfessionButton.h"
#include "Vh/Ui/Game/Vendor/VnRewardPoints.h"
#include "Vh/Ui/UiApi.h"
#include "Vh/Ui/UiError.h"

#include <algorithm>

namespace {

constexpr uint32_t kUsTextUnlock = 1078;
constexpr uint32_t kUsTextClose = 967;
constexpr uint32_t kUsTextHelp = 1079;
constexpr uint32_t kUsButtonStyles = 0x40100;
constexpr uint32_t kUsListStyles = 0x100;
constexpr uint32_t kUsPointsStyles = 0x2100;
constexpr uint32_t kUsPriceStyles = 0x1100;
constexpr uint32_t kUsHelpStyles = 0x100;
constexpr uint32_t kUsProfessionStyles = 0x80100;
constexpr uint32_t kUsProfessionFirstStyles = 0x180100;  // the row's first (code 17)
constexpr uint32_t kUsListPrefType = 4;
constexpr uint32_t kUsUnlockTypeSkill = 2;
constexpr uint32_t kUsUnlockTypeElite = 3;
constexpr float kUsRowGap = 4;
constexpr float kUsRowBelow = 12;
constexpr float kUsPriceBelow = 5;
constexpr float kUsButtonMinWidth = 100;
// Game UI events reach a frame as messages numbered FRAME_MSG_GAME plus the event code. The same
// sums are used to register for the events and to tell them apart in OnUi, so both sides must use
// these constants.
constexpr uint32_t kUsUiStat = FRAME_MSG_GAME + CHAR_UI_STAT;
constexpr uint32_t kUsUiOffered = FRAME_MSG_GAME + CHAR_UI_LISTS_225;
constexpr uint32_t kUsUiUnlocked = FRAME_MSG_GAME + ACCOUNT_UI_SKILL_UNLOCKED;

// Child code 8..17 → profession.
constexpr uint32_t kUsButtonProfessions[] = {1, 2, 3, 4, 5, 6, 7, 8, 10, 9};

// Id 0 means no skill. The id functions below read the skill table without a check of their own,
// so an id from the server has to pass here before it reaches them.
bool UsKnownSkill(uint32_t skill) {
    return skill && skill < SKILLS;
}

// Absent and hidden children are skipped, so they take no room. The params go in by value and
// their measured size is lost; callers that need the width or height call FrameMarginsPlace
// directly.
void UsPlace(FrameId child, uint32_t flags, float margins[4], FrameMarginsParams params = {}) {
    if (child && FrameIsShown(child))
        FrameMarginsPlace(child, flags, margins, &params);
}

// The page keeps almost no state of its own: the selection lives in the skill list, the
// affordability rule in the price display, and both are asked when needed. Choosing a profession
// or pressing unlock only sends a dialogue answer. The server's replies come back as registered
// messages through OnOwnMessage to OnUi, which fills the list, marks a skill unlocked or ends the
// transaction. Children are looked up by code each time, and one that could not be created is
// tolerated.
class CVnUnlockSkill : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);

    void OnFrameCreate(uintptr_t p1) override;
    void OnFrameNotify(uintptr_t p1) override;
    void OnFrameLayout(uintptr_t p1) override;

private:
    FrameId Child(uint32_t code) const {
        return FrameGetChild(m_frameId, code);
    }
    GmCtlSkListEntryData Selection() const;
    void SetHeader(uint32_t profession);
    void ChooseProfession(FrameId button);
    void Offered(const CharUiLists& lists);
    void Selected(const GmCtlSkListEntryData* selection);
    void ShowPrice(bool shown, uint32_t unlockType, uint32_t price);
    void UpdateButton();
    void Unlock();
    void SkillUnlocked(uint32_t skill);
    void OnUi(uint32_t msg, uintptr_t p1);

    // Set by Unlock and cleared in OnUi by a done or failed result for this service. Choosing
    // another profession meanwhile leaves it set, so the unlock button stays disabled until the
    // result arrives.
    bool m_pending = false;
};

void CVnUnlockSkill::OnFrameCreate(uintptr_t p1) {
    // p1 is the address of a word that itself holds the address of the service description, hence
    // the two steps. A null p1 yields a null service and stops at the assert.
    const auto* service =
        p1 ? reinterpret_cast<const VnServiceDesc*>(*reinterpret_cast<const uintptr_t*>(p1))
           : nullptr;
    ASSERT_TEXT(service, "msg.createParam");
    ASSERT_TEXT(service->kind == CHAR_TRANSACTION_UNLOCK_SKILL,
                "CHAR_TRANSACTION_UNLOCK_SKILL == createParam.service");
    const FrameId self = m_frameId;
    if (const FrameId unlock = FrameCreate(self, kUsButtonStyles, VN_UNLOCK_SKILL_CHILD_UNLOCK,
                                           UiCtlBtnProc, 0, nullptr))
        CtlBtnSetText(unlock, TextEncodeId(kUsTextUnlock));
    if (const FrameId close = FrameCreate(self, kUsButtonStyles, VN_UNLOCK_SKILL_CHILD_CLOSE,
                                          UiCtlBtnProc, 0, nullptr))
        CtlBtnSetText(close, TextEncodeId(kUsTextClose));
    if (const FrameId list = FrameCreate(self, kUsListStyles, VN_UNLOCK_SKILL_CHILD_LIST,
                                         GmCtlSkillListProc, 0, nullptr)) {
        FrameSendMsg(list, GM_CTL_SK_LIST_MSG_SET_AGENT, CharCliAgentGetControlled(), 0);
        FrameSendMsg(list, GM_CTL_SK_LIST_MSG_SET_PREF_TYPE, kUsListPrefType, 0);
    }
    FrameCreate(self, kUsPointsStyles, VN_UNLOCK_SKILL_CHILD_POINTS, VnRewardPointsProc, 0,
                nullptr);
    if (const FrameId price = FrameCreate(self, kUsPriceStyles, VN_UNLOCK_SKILL_CHILD_PRICE,
                                          VnRewardPointsProc, 0, nullptr))
        FrameShow(price, false);
    if (const FrameId help =
            FrameCreate(self, kUsHelpStyles, VN_UNLOCK_SKILL_CHILD_HELP, CtlTextMlProc, 0, nullptr))
        CtlTextMlSetText(help, TextEncodeId(kUsTextHelp));
    // The player's own profession is the one offered first.
    const uint32_t* summary = CharCliPlayerGetCharData(MissionCliGetPlayerId());
    // Word 5 of the character data is used as the profession. Without data it is 0, which matches
    // no button, since the buttons carry 1 to 10, so none starts out checked.
    const uint32_t playerProfession = summary ? summary[5] : 0;
    // Counting down makes code 17 the first created, which is why it gets the row's first style.
    // The unsigned counter ends at 7, so the loop cannot wrap. The professions are created in the
    // order 9, 10, 8, 7 and so on down to 1.
    for (uint32_t code = VN_UNLOCK_SKILL_CHILD_PROFESSION_LAST;
         code >= VN_UNLOCK_SKILL_CHILD_PROFESSION_FIRST; --code) {
        const uint32_t styles = code == VN_UNLOCK_SKILL_CHILD_PROFESSION_LAST
                                    ? kUsProfessionFirstStyles
                                    : kUsProfessionStyles;
        const FrameId button = FrameCreate(self, styles, code, VnProfessionButtonProc, 0, nullptr);
        if (!button)
            continue;
        const uint32_t profession = VnUnlockSkillButtonProfession(code);
        // The button must know its profession before it can be checked, because ChooseProfession
        // reads the profession back from the button.
        FrameSendMsg(button, VN_PROFESSION_BUTTON_MSG_SET, profession, 0);
        if (profession == playerProfession)
            CtlBtnSetChecked(button, true);
    }
    // Nothing is listed yet, so this disables the unlock button. The list itself stays empty until
    // the server's offer arrives.
    UpdateButton();
    SetHeader(playerProfession);
    for (const uint32_t msg :
         {kUsUiStat, VN_UI_TRANSACTION_FAILED, kUsUiOffered, VN_UI_TRANSACTION_DONE, kUsUiUnlocked})
        FrameRegisterMsg(self, msg);
}

// The result starts as zeros, so a missing list reads as skill 0, which the callers take as
// nothing selected.
GmCtlSkListEntryData CVnUnlockSkill::Selection() const {
    GmCtlSkListEntryData selection{0, 0};
    if (const FrameId list = Child(VN_UNLOCK_SKILL_CHILD_LIST))
        FrameSendMsg(list, GM_CTL_SK_LIST_MSG_GET_SELECTION, 0,
                     reinterpret_cast<uintptr_t>(&selection));
    return selection;
}

void CVnUnlockSkill::SetHeader(uint32_t profession) {
    const FrameId list = Child(VN_UNLOCK_SKILL_CHILD_LIST);
    if (!list)
        return;
    // The player's profession is the server's.
    if (profession >= CHAR_PROFESSIONS) {
        LogMsg(LOG_DEBUG, "Skill unlock: profession %u unknown; no list header", profession);
        return;
    }
    TextBuffer name;
    TextEncodeIdBuf(&name, ConstCharGetProfessionName(profession));
    FrameSendMsg(list, GM_CTL_SK_LIST_MSG_SET_LABEL,
                 reinterpret_cast<uintptr_t>(TextEncodeFormat(
                     VN_UNLOCK_SKILL_TEXT_HEADER, {TextCoded(TEXT_PARAM_CODED1, name.Ptr())})),
                 0);
}

// Must run before UpdateButton, which asks this display whether the points pay. The unlock type is
// sent even when hiding, so that a hidden display does not keep the type of the last selected
// skill; the price is sent only when shown.
void CVnUnlockSkill::ShowPrice(bool shown, uint32_t unlockType, uint32_t price) {
    const FrameId display = Child(VN_UNLOCK_SKILL_CHILD_PRICE);
    if (!display)
        return;
    FrameSendMsg(display, VN_REWARD_POINTS_MSG_SET_UNLOCK_TYPE, unlockType, 0);
    if (shown)
        FrameSendMsg(display, VN_REWARD_POINTS_MSG_SET_PRICE, price, 0);
    FrameShow(display, shown);
}

// Clears the page first and asks the server afterwards, so the former profession's skills are not
// on offer while the reply is under way. Profession 9, for example, is asked for with (0x09 |
// 0x1000) << 16 = 0x10090000.
void CVnUnlockSkill::ChooseProfession(FrameId button) {
    uint32_t profession = VN_PROFESSION_NONE;
    FrameSendMsg(button, VN_PROFESSION_BUTTON_MSG_GET, 0, reinterpret_cast<uintptr_t>(&profession));
    if (const FrameId list = Child(VN_UNLOCK_SKILL_CHILD_LIST))
        FrameSendMsg(list, GM_CTL_SK_LIST_MSG_CLEAR, 0, 0);
    ShowPrice(false, VN_REWARD_POINTS_NO_PRICE, 0);
    UpdateButton();
    CharCliSendMsg59(VnUnlockSkillProfessionAnswer(profession));
    SetHeader(profession);
}

// Each offer replaces the whole list. List 0 holds the unlocked skills and list 1 the locked ones;
// either pointer may be null and is then skipped.
void CVnUnlockSkill::Offered(const CharUiLists& lists) {
    const FrameId list = Child(VN_UNLOCK_SKILL_CHILD_LIST);
    if (!list)
        return;
    FrameSendMsg(list, GM_CTL_SK_LIST_MSG_CLEAR, 0, 0);
    for (uint32_t which = 0; which < 2; ++which) {
        if (!lists.list[which])
            continue;
        // The unlocked value 5 has bit 0 set, and that is the bit Selected and UpdateButton test
        // to refuse a price and a purchase. Locked skills get 0.
        const uint32_t flags = which == 0 ? VN_UNLOCK_SKILL_ENTRY_UNLOCKED : 0;
        for (uint32_t i = 0; i < lists.count[which]; ++i) {
            const uint32_t skill = lists.list[which][i];
            if (!UsKnownSkill(skill)) {
                LogMsg(LOG_DEBUG, "Skill unlock: offered skill %u unknown; not listed", skill);
                continue;
            }
            // Entries carry the listed id, not the server's. Code that takes a skill from the
            // selection has to turn it back with VnUnlockSkillRequestedId before sending it.
            const GmCtlSkListEntryData entry{VnUnlockSkillListedId(skill), flags};
            FrameSendMsg(list, GM_CTL_SK_LIST_MSG_ADD, reinterpret_cast<uintptr_t>(&entry), 0);
        }
    }
}

// A null selection, skill 0 and an already unlocked skill all hide the price.
void CVnUnlockSkill::Selected(const GmCtlSkListEntryData* selection) {
    if (selection && selection->skillId && !(selection->entryFlags & 1)) {
        // The elite flag is read from the row of the listed id, so a linked skill is priced by its
        // variant's row. With the flag the display gets type 3 and 3000, otherwise type 2 and
        // 1000.
        const bool elite =
            (ConstSkillGetData(selection->skillId)->flags & VN_UNLOCK_SKILL_FLAG_ELITE) != 0;
        ShowPrice(true, elite ? kUsUnlockTypeElite : kUsUnlockTypeSkill,
                  elite ? VN_UNLOCK_SKILL_PRICE_ELITE : VN_UNLOCK_SKILL_PRICE);
    } else {
        ShowPrice(false, VN_REWARD_POINTS_NO_PRICE, 0);
    }
    UpdateButton();
}

// Works the state out afresh from the pending flag, the selection and the price display, so it can
// be called after a change to any of them. It has to be called after each such change, as nothing
// else enables the button.
void CVnUnlockSkill::UpdateButton() {
    const FrameId unlock = Child(VN_UNLOCK_SKILL_CHILD_UNLOCK);
    if (!unlock)
        return;
    // Stays false unless the price display writes its answer here through the pointer, so without
    // that display nothing can be unlocked.
    bool enable = false;
    const GmCtlSkListEntryData selection = Selection();
    if (!m_pending && selection.skillId && !(selection.entryFlags & 1)) {
        if (const FrameId price = Child(VN_UNLOCK_SKILL_CHILD_PRICE))
            FrameSendMsg(price, VN_REWARD_POINTS_MSG_CAN_AFFORD, 0,
                         reinterpret_cast<uintptr_t>(&enable));
    }
    FrameEnable(unlock, enable);
}

// Relies on UpdateButton having enabled the button only when a purchase is possible; the asserts
// check just the pending flag and the selection, not the price.
void CVnUnlockSkill::Unlock() {
    ASSERT_TEXT(!m_pending, "!m_transactionPending");
    const GmCtlSkListEntryData selection = Selection();
    ASSERT_TEXT(selection.skillId, "selection.skillId");
    // The mask keeps the id within the low 16 bits, so the sum cannot spill into the bits that
    // carry a profession in the other answer. Skill 300 is sent as 0x1000012c.
    CharCliSendMsg59((VnUnlockSkillRequestedId(selection.skillId) & 0xffff) +
                     VN_UNLOCK_SKILL_ANSWER);
    m_pending = true;
    if (const FrameId unlock = Child(VN_UNLOCK_SKILL_CHILD_UNLOCK))
        FrameEnable(unlock, false);
}

// Marks an entry as unlocked by removing it and adding it again with the new flags. It leaves
// m_pending alone; the transaction result clears that.
void CVnUnlockSkill::SkillUnlocked(uint32_t skill) {
    const FrameId list = Child(VN_UNLOCK_SKILL_CHILD_LIST);
    if (!list || !UsKnownSkill(skill))
        return;
    // The list knows only listed ids, so the reported skill is translated the same way as in
    // Offered, or a linked skill would not be found.
    const uint32_t listed = VnUnlockSkillListedId(skill);
    uint32_t copies = 0;
    FrameSendMsg(list, GM_CTL_SK_LIST_MSG_GET_COPY_COUNT, listed,
                 reinterpret_cast<uintptr_t>(&copies));
    // A skill that is not in the list, such as one of another profession, must not be added by the
    // unlock message.
    if (!copies)
        return;
    FrameSendMsg(list, GM_CTL_SK_LIST_MSG_REMOVE, listed, 0);
    const GmCtlSkListEntryData entry{listed, VN_UNLOCK_SKILL_ENTRY_UNLOCKED};
    FrameSendMsg(list, GM_CTL_SK_LIST_MSG_ADD, reinterpret_cast<uintptr_t>(&entry), 0);
}

// Notification ids below FRAME_NOTIFY_EX are ignored; the rest are sorted by the child that sent
// them.
void CVnUnlockSkill::OnFrameNotify(uintptr_t p1) {
    const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
    if (!notify || notify->notifyId < FRAME_NOTIFY_EX)
        return;
    const uint32_t code = notify->childCode;
    if (code >= VN_UNLOCK_SKILL_CHILD_PROFESSION_FIRST &&
        code <= VN_UNLOCK_SKILL_CHILD_PROFESSION_LAST) {
        // Only a button becoming checked asks the server. Its other notifications end here too and
        // never reach the switch.
        if (notify->notifyId == CTLBTN_NOTIFY_CHECKED)
            ChooseProfession(notify->childFrameId);
        return;
    }
    switch (code) {
        case VN_UNLOCK_SKILL_CHILD_UNLOCK:
            if (notify->notifyId == CTLBTN_NOTIFY_CLICKED)
                Unlock();
            break;
        case VN_UNLOCK_SKILL_CHILD_CLOSE:
            if (notify->notifyId == CTLBTN_NOTIFY_CLICKED)
                FrameNotifyParent(m_frameId, VN_PAGE_NOTIFY_CLOSE, 0, 0);
            break;
        case VN_UNLOCK_SKILL_CHILD_LIST:
            if (notify->notifyId == GM_CTL_SK_LIST_NOTIFY_SELECTED)
                Selected(reinterpret_cast<const GmCtlSkListEntryData*>(notify->notifyData));
            break;
        default:
            break;
    }
}

// Works inwards from both ends: help, points and the profession row from the top, then the two
// buttons and the price from the bottom. The list comes last because it gets whatever is left.
void CVnUnlockSkill::OnFrameLayout(uintptr_t p1) {
    const auto& layout = *reinterpret_cast<const FrameMsgLayout*>(p1);
    float margins[4] = {0, 0, layout.clientWidth, layout.clientHeight};
    const float font = FrameGetDefaultFontHeight();
    UsPlace(Child(VN_UNLOCK_SKILL_CHILD_HELP), 0x114, margins);
    FrameMarginsInset(font / 2, FRAME_MARGINS_TOP, margins);
    UsPlace(Child(VN_UNLOCK_SKILL_CHILD_POINTS), 0x118, margins);
    FrameMarginsInset(kUsRowGap, FRAME_MARGINS_TOP, margins);
    // The profession buttons side by side, the first created at the left.
    float x = margins[0], tallest = 0;
    // Runs in the same descending order as the creation loop, so the placement matches the order
    // in which the buttons were made.
    for (uint32_t code = VN_UNLOCK_SKILL_CHILD_PROFESSION_LAST;
         code >= VN_UNLOCK_SKILL_CHILD_PROFESSION_FIRST; --code) {
        const FrameId button = Child(code);
        if (!button)
            continue;
        // Each button gets a fresh copy of the margins with its own left edge, so placing one does
        // not disturb the next. With buttons 32 wide and a left margin of 0, x runs 0, 36, 72.
        float row[4] = {x, margins[1], margins[2], margins[3]};
        FrameMarginsParams params{};
        FrameMarginsPlace(button, 0x94, row, &params);
        x += params.outWidth + kUsRowGap;
        tallest = std::max(tallest, params.outHeight);
    }
    FrameMarginsInset(tallest + kUsRowBelow, FRAME_MARGINS_TOP, margins);
    // Both buttons are placed against a copy, and the page's own margins shrink once, by the
    // taller of the two.
    float buttons[4] = {margins[0], margins[1], margins[2], margins[3]};
    // The params carry the minimum width in and the measured size out, so unlock is copied before
    // close is used. The heights start at 0, so a missing button adds nothing to the maximum
    // below.
    FrameMarginsParams close{FrameMarginsParams::INPUT_WIDTH_MIN, kUsButtonMinWidth, 0, 0, 0, 0, 0};
    FrameMarginsParams unlock = close;
    if (const FrameId button = Child(VN_UNLOCK_SKILL_CHILD_CLOSE))
        FrameMarginsPlace(button, 0x89, buttons, &close);
    if (const FrameId button = Child(VN_UNLOCK_SKILL_CHILD_UNLOCK))
        FrameMarginsPlace(button, 0x89, buttons, &unlock);
    FrameMarginsInset(std::max({0.0f, close.outHeight, unlock.outHeight}), FRAME_MARGINS_BOTTOM,
                      margins);
    UsPlace(Child(VN_UNLOCK_SKILL_CHILD_PRICE), 0x109, margins);
    FrameMarginsInset(kUsPriceBelow, FRAME_MARGINS_BOTTOM, margins);
    UsPlace(Child(VN_UNLOCK_SKILL_CHILD_LIST), 0x60, margins);
}

void CVnUnlockSkill::OnUi(uint32_t msg, uintptr_t p1) {
    // For this message p1 is the number of the changed stat, not a pointer, so it is handled
    // before the null check and the casts. A change in reward points can make the selected skill
    // affordable or not.
    if (msg == kUsUiStat) {
        if (p1 == VN_REWARD_POINTS_STAT)
            UpdateButton();
        return;
    }
    if (!p1)
        return;
    if (msg == kUsUiOffered) {
        const auto& lists = *reinterpret_cast<const CharUiLists*>(p1);
        // The offer message names the service it belongs to; lists for another service are
        // ignored.
        if (lists.value == CHAR_TRANSACTION_UNLOCK_SKILL)
            Offered(lists);
        return;
    }
    if (msg == kUsUiUnlocked) {
        SkillUnlocked(*reinterpret_cast<const uint32_t*>(p1));
        return;
    }
    // Only the done and failed messages get here. Word 0 is the service and, on failure, word 1 is
    // the error code. A result that no request of this page is waiting for is dropped.
    const auto* words = reinterpret_cast<const uint32_t*>(p1);
    if (words[0] != CHAR_TRANSACTION_UNLOCK_SKILL || !m_pending)
        return;
    // Must be cleared before UpdateButton, which keeps the button disabled while it is set.
    m_pending = false;
    UpdateButton();
    if (msg == VN_UI_TRANSACTION_FAILED) {
        // The new box takes the same child code, so a box left from an earlier failure has to go
        // first.
        if (const FrameId old = Child(VN_UNLOCK_SKILL_CHILD_ERROR))
            FrameDestroy(old);
        UiErrorCreateBox(
            m_frameId, VN_UNLOCK_SKILL_CHILD_ERROR,
            TextEncodeId(VnTransactionGetErrorText(CHAR_TRANSACTION_UNLOCK_SKILL, words[1])), false,
            false);
    } else {
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(VN_UNLOCK_SKILL_SOUND_DONE, path);
        UiPlaySound(path, 0);
    }
}

// Takes only the five messages registered in OnFrameCreate and returns true once one is handled;
// false leaves the message to the caller.
bool CVnUnlockSkill::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t /*p2*/,
                                  uint32_t* result) {
    const uint32_t msg = hdr->msgId;
    if (msg != kUsUiStat && msg != kUsUiOffered && msg != kUsUiUnlocked &&
        msg != VN_UI_TRANSACTION_FAILED && msg != VN_UI_TRANSACTION_DONE)
        return false;
    // Without an instance behind the frame there is nothing to call.
    if (!hdr->param || !*hdr->param)
        return false;
    *result = 0;
    Ptr<CVnUnlockSkill>(*hdr)->OnUi(msg, p1);
    return true;
}

}  // namespace

uint32_t VnUnlockSkillButtonProfession(uint32_t childCode) {
    ASSERT_TEXT(childCode >= VN_UNLOCK_SKILL_CHILD_PROFESSION_FIRST &&
                    childCode <= VN_UNLOCK_SKILL_CHILD_PROFESSION_LAST,
                "profession button code");
    // Code 8 is index 0 and gives profession 1. The last two are swapped: code 16 gives 10 and
    // code 17 gives 9.
    return kUsButtonProfessions[childCode - VN_UNLOCK_SKILL_CHILD_PROFESSION_FIRST];
}

// A paired id of SKILLS or above means no link. If skill 100 is paired with variant 200, 100 is
// listed as 200, while 200 has the variant flag and stays 200.
uint32_t VnUnlockSkillListedId(uint32_t skill) {
    const ConstSkill* row = ConstSkillGetData(skill);
    if (row->pairedSkill < SKILLS && !(row->flags & CONST_SKILL_FLAG_PAIRED_FORM))
        return row->pairedSkill;
    return skill;
}

// The inverse step, told apart only by the flag: with the same pair, 200 is asked for as 100, and
// 100 stays 100.
uint32_t VnUnlockSkillRequestedId(uint32_t skill) {
    const ConstSkill* row = ConstSkillGetData(skill);
    if (row->pairedSkill < SKILLS && (row->flags & CONST_SKILL_FLAG_PAIRED_FORM))
        return row->pairedSkill;
    return skill;
}

uint32_t VnUnlockSkillProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CVnUnlockSkill>(hdr, p1, p2);
}
