// The skill trainer page (see VnLearnSkill.h).
#include "Vh/Ui/Game/Vendor/VnLearnSkill.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Text/Text.h"
#include "Vh/Char/CharData.h"
#include "Vh/Char/Cli/CharAttrib.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Char/Cli/CharEvent.h"
#include "Vh/Char/Cli/CharRequest.h"
#include "Vh/Char/Cli/CharSkill.h"
#include "Vh/Const/Const.h"
#include "Vh/Const/ConstChar.h"
#include "Vh/Const/ConstSkill.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Mission/Cli/MissionClient.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Game/Controls/GmCtlSkList.h"
#include "Vh/Ui/Game/Vendor/VnFrame.h"
#include "Vh/Ui/Game/Vendor/VnItem.h"
#include "Vh/Ui/Game/Vendor/VnProfessionButton.h"
#include "Vh/Ui/UiApi.h"
#include "Vh/Ui/UiError.h"

namespace {

constexpr uint32_t VN_LEARN_SKILL_TEXT_ACCEPT = 1039;
constexpr uint32_t VN_LEARN_SKILL_TEXT_EXIT = 967;
constexpr uint32_t VN_LEARN_SKILL_TEXT_HEADER_BOTH = 58900;  // ids 1, 2: the professions
constexpr uint32_t VN_LEARN_SKILL_TEXT_HEADER_ONE = 58901;   // id 1: the primary profession
constexpr uint32_t VN_LEARN_SKILL_BTN_STYLES = 0x440000;
constexpr uint32_t VN_LEARN_SKILL_COST_COLOR = 0xFFF0F0F0;
// uint32_t(-3) is 0xFFFFFFFD: each option bit is set except bit 1.
constexpr uint32_t VN_LEARN_SKILL_LIST_OPTIONS = uint32_t(-3);
constexpr uint32_t VN_LEARN_SKILL_LIST_PREF_TYPE = 3;
constexpr uint32_t VN_LEARN_SKILL_MISSION_SPLIT = 0x40000;
constexpr uint32_t VN_LEARN_SKILL_MISSION_TYPE_SPLIT = 4;
constexpr uint32_t VN_LEARN_SKILL_NOT_LEARNED = 3;  // a skill id the learned message skips
constexpr uint32_t VN_LEARN_SKILL_STAT_UNSPENT = 13;
constexpr uint32_t VN_LEARN_SKILL_STAT_TOTAL = 14;
constexpr uint32_t VN_LEARN_SKILL_PLAYER_HALF_PRICE = 0x4;

// Client events reach the page as frame messages numbered FRAME_MSG_GAME plus the event code.
// OnFrameCreate registers with these sums and OnOwnMessage compares against them, so a new event
// has to be added in both places.
constexpr uint32_t VN_LEARN_SKILL_UI_PROFESSIONS = FRAME_MSG_GAME + CHAR_UI_PROFESSIONS;
constexpr uint32_t VN_LEARN_SKILL_UI_LEARNED = FRAME_MSG_GAME + CHAR_UI_SKILL_COPY_ADDED;
constexpr uint32_t VN_LEARN_SKILL_UI_STAT = FRAME_MSG_GAME + CHAR_UI_STAT;
constexpr uint32_t VN_LEARN_SKILL_UI_GOLD = FRAME_MSG_GAME + ITEM_UI_GOLD;

bool SplitMode() {
    return (MissionCliGetMissionFlags() & VN_LEARN_SKILL_MISSION_SPLIT) ||
           MissionCliGetMissionType() == VN_LEARN_SKILL_MISSION_TYPE_SPLIT;
}

// The id a skill is listed under.
uint32_t ListedSkill(uint32_t skill) {
    // Outside split mode ListedSkill and LearnedSkill both return the id unchanged, so listing,
    // request and answer then share one id.
    if (!SplitMode())
        return skill;
    const ConstSkill* data = ConstSkillGetData(skill);
    // A pairedSkill equal to SKILLS means there is no counterpart. Take a plain skill A paired
    // with B, where B has CONST_SKILL_FLAG_PAIRED_FORM: A is listed as B, and B stays B because of
    // its flag.
    if (data->pairedSkill != SKILLS && !(data->flags & CONST_SKILL_FLAG_PAIRED_FORM))
        return data->pairedSkill;
    return skill;
}

// The id a selected (listed) skill is learned as.
uint32_t LearnedSkill(uint32_t skill) {
    if (!SplitMode())
        return skill;
    const ConstSkill* data = ConstSkillGetData(skill);
    // The flag test is the reverse of the one in ListedSkill. With the same pair, a selected B is
    // learned as A, while a plain A stays A.
    if (data->pairedSkill != SKILLS && (data->flags & CONST_SKILL_FLAG_PAIRED_FORM))
        return data->pairedSkill;
    return skill;
}

uint32_t KnownFlags(uint32_t skill) {
    if (!CharCliSkillIsKnown(skill))
        return 0;
    // A repeatable skill gets no known flag even when the player has it, so its entry does not
    // count as already learned and can be bought again.
    return (ConstSkillGetData(skill)->flags & CONST_SKILL_FLAG_REPEATABLE)
               ? 0
               : VN_LEARN_SKILL_ENTRY_KNOWN;
}

// The page object behind the trainer frame. OnFrameCreate builds the children and fills the list;
// from then on clicks and selections arrive through OnFrameNotify and client events through
// OnOwnMessage. Learn sends a request and marks it pending, and OnLearned or OnFailed ends it.
// Whatever can change the price or the accept button ends in Update, which works both out again
// from current state.
class CVnLearnSkillPage : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);

    void OnFrameCreate(uintptr_t p1) override;
    void OnFrameNotify(uintptr_t p1) override;

    // Zero means no request is pending. Learn sets it, a matching OnLearned or any OnFailed clears
    // it, and Update keeps the accept button disabled while it is set.
    uint32_t m_transactionSkillId = 0;

private:
    FrameId Child(uint32_t code) const {
        return FrameGetChild(m_frameId, code);
    }
    GmCtlSkListEntryData Selection() const;
    bool IsListed(uint32_t skill) const;
    void Add(uint32_t skill, uint32_t flags) const;
    void SetHeader() const;
    void Update() const;
    void Learn();
    void OnLearned(uint32_t skill);
    void OnFailed(uint32_t errorCode);
};

// The result starts zeroed, so without a list child skillId is 0, which Update and Learn both read
// as nothing selected.
GmCtlSkListEntryData CVnLearnSkillPage::Selection() const {
    GmCtlSkListEntryData selection{};
    if (const FrameId list = Child(VN_LEARN_SKILL_CHILD_LIST))
        FrameSendMsg(list, GM_CTL_SK_LIST_MSG_GET_SELECTION, 0,
                     reinterpret_cast<uintptr_t>(&selection));
    return selection;
}

bool CVnLearnSkillPage::IsListed(uint32_t skill) const {
    uint32_t copies = 0;
    if (const FrameId list = Child(VN_LEARN_SKILL_CHILD_LIST))
        FrameSendMsg(list, GM_CTL_SK_LIST_MSG_GET_COPY_COUNT, skill,
                     reinterpret_cast<uintptr_t>(&copies));
    return copies != 0;
}

// The list receives the address of a local entry, which is valid only until the send returns.
void CVnLearnSkillPage::Add(uint32_t skill, uint32_t flags) const {
    const GmCtlSkListEntryData entry{skill, flags};
    if (const FrameId list = Child(VN_LEARN_SKILL_CHILD_LIST))
        FrameSendMsg(list, GM_CTL_SK_LIST_MSG_ADD, reinterpret_cast<uintptr_t>(&entry), 0);
}

void CVnLearnSkillPage::OnFrameCreate(uintptr_t p1) {
    // p1 points to a word that in turn holds the address of the service record, hence the two
    // steps of indirection.
    const auto* service =
        p1 ? reinterpret_cast<const VnServiceDesc*>(*reinterpret_cast<const uintptr_t*>(p1))
           : nullptr;
    ASSERT_TEXT(service, "service");
    ASSERT_TEXT(service->kind == CHAR_TRANSACTION_LEARN_SKILL,
                "service.service == CHAR_TRANSACTION_LEARN_SKILL");
    if (!service)
        return;
    // The id is kept in a local so that the FrameIsValid test at the end does not have to read it
    // from the object.
    const FrameId self = m_frameId;
    if (const FrameId accept =
            FrameCreate(self, VN_LEARN_SKILL_BTN_STYLES, VN_LEARN_SKILL_CHILD_ACCEPT, UiCtlBtnProc,
                        0, u"BtnAccept")) {
        CtlBtnSetText(accept, TextEncodeId(VN_LEARN_SKILL_TEXT_ACCEPT));
        // Nothing is selected yet; Update decides later whether the button may be used.
        FrameEnable(accept, false);
    }
    if (const FrameId cancel =
            FrameCreate(self, VN_LEARN_SKILL_BTN_STYLES, VN_LEARN_SKILL_CHILD_CANCEL, UiCtlBtnProc,
                        0, u"BtnCancel"))
        CtlBtnSetText(cancel, TextEncodeId(VN_LEARN_SKILL_TEXT_EXIT));
    // The list has to exist before the stock loop below, because IsListed and Add look it up by
    // child code and do nothing without it.
    if (const FrameId list =
            FrameCreate(self, 0, VN_LEARN_SKILL_CHILD_LIST, GmCtlSkillListProc, 0, u"ListStock")) {
        FrameSendMsg(list, GM_CTL_SK_LIST_MSG_SET_OPTIONS, VN_LEARN_SKILL_LIST_OPTIONS, 0);
        FrameSendMsg(list, GM_CTL_SK_LIST_MSG_SET_AGENT, CharCliAgentGetControlled(), 0);
        FrameSendMsg(list, GM_CTL_SK_LIST_MSG_SET_PREF_TYPE, VN_LEARN_SKILL_LIST_PREF_TYPE, 0);
    }
    if (const FrameId cost =
            FrameCreate(self, 0, VN_LEARN_SKILL_CHILD_COST, CtlTextMlProc, 0, u"TxtCost"))
        FrameSendMsg(cost, CTLML_MSG_SET_COLOR,
                     reinterpret_cast<uintptr_t>(&VN_LEARN_SKILL_COST_COLOR), 0);
    // The entries are the server's {skill, flag} pairs.
    for (uint32_t i = 0; service->list && i < service->count; ++i) {
        // The count is in pairs, not words: entry 3 takes its skill from word 6 and its mark from
        // word 7.
        const uint32_t skill = service->list[2 * i];
        const uint32_t marked = service->list[2 * i + 1];
        // This test has to come before ListedSkill, which in split mode looks the id up in the
        // skill table.
        if (!skill || skill >= SKILLS) {
            LogMsg(LOG_DEBUG, "Vendor: skill trainer skill %u outside the skill table; not listed",
                   skill);
            continue;
        }
        const uint32_t listed = ListedSkill(skill);
        // In split mode a skill and its counterpart can both be in the record and map to the same
        // listed id. The first one gets the entry, along with its mark; the later one is dropped.
        if (IsListed(listed))
            continue;
        // The flags combine: a marked skill that the player knows, and that is not repeatable,
        // gets 0x4 | 0x3 = 0x7.
        Add(listed, (marked ? VN_LEARN_SKILL_ENTRY_MARKED : 0) | KnownFlags(listed));
    }
    // The first price and button state are set here, since the events that call Update later only
    // report changes.
    Update();
    SetHeader();
    // Registration waits until the children exist, so the handlers these messages lead to can find
    // them.
    FrameRegisterMsg(self, VN_LEARN_SKILL_UI_PROFESSIONS);
    FrameRegisterMsg(self, VN_LEARN_SKILL_UI_LEARNED);
    FrameRegisterMsg(self, VN_LEARN_SKILL_UI_STAT);
    FrameRegisterMsg(self, VN_UI_TRANSACTION_FAILED);
    FrameRegisterMsg(self, VN_LEARN_SKILL_UI_GOLD);
    if (FrameIsValid(self))
        FrameApplyForm(self, u"VnLearnSkill");
}

void CVnLearnSkillPage::SetHeader() const {
    const FrameId list = Child(VN_LEARN_SKILL_CHILD_LIST);
    const uint32_t agent = CharCliAgentGetControlled();
    // Without a controlled agent there are no professions to name, and the label is left as it is.
    if (!list || !agent)
        return;
    const uint32_t primary = CharCliAgentGetPrimaryProfession(agent);
    const uint32_t secondary = CharCliAgentGetSecondaryProfession(agent);
    // A secondary profession of 0 means the character has none, which picks the text with a single
    // name.
    const char16_t* header =
        secondary
            ? TextEncodeFormat(VN_LEARN_SKILL_TEXT_HEADER_BOTH,
                               {TextNum(TEXT_PARAM_ID1, ConstCharGetProfessionName(primary)),
                                TextNum(TEXT_PARAM_ID1 + 1, ConstCharGetProfessionName(secondary))})
            : TextEncodeFormat(VN_LEARN_SKILL_TEXT_HEADER_ONE,
                               {TextNum(TEXT_PARAM_ID1, ConstCharGetProfessionName(primary))});
    FrameSendMsg(list, GM_CTL_SK_LIST_MSG_SET_LABEL, reinterpret_cast<uintptr_t>(header), 0);
}

// Reads price, points, gold and selection afresh on each call and keeps nothing between calls, so
// it can be called after any change and in any order.
void CVnLearnSkillPage::Update() const {
    const uint32_t price = VnLearnSkillGetPrice();
    const uint32_t unspent = CharCliGetStat(VN_LEARN_SKILL_STAT_UNSPENT);
    if (const FrameId accept = Child(VN_LEARN_SKILL_CHILD_ACCEPT)) {
        const GmCtlSkListEntryData selection = Selection();
        // The inventory test comes first, so gold is only asked for when there is an inventory;
        // without one the player counts as unable to pay.
        const bool gold = ItemCliHasInventory() && ItemCliGetGold() >= price;
        FrameEnable(accept, selection.skillId && !m_transactionSkillId &&
                                !(selection.entryFlags & GM_CTL_SK_LIST_ENTRY_DARKENED) && gold &&
                                unspent != 0);
    }
    if (const FrameId cost = Child(VN_LEARN_SKILL_CHILD_COST)) {
        TextBuffer costText;
        // The cost is formatted into its own coded text first and then inserted as a parameter of
        // the surrounding text, so costText has to outlive the send below.
        VnFormatCost(&costText, price, 1, true);
        FrameSendMsg(cost, CTLML_MSG_SET_TEXT,
                     reinterpret_cast<uintptr_t>(TextEncodeFormat(
                         VN_LEARN_SKILL_TEXT_COST, {TextCoded(TEXT_PARAM_CODED1, costText.Ptr())})),
                     0);
    }
}

// Checks again that nothing is pending and something is selected, instead of relying on the button
// having been disabled.
void CVnLearnSkillPage::Learn() {
    ASSERT_TEXT(!m_transactionSkillId, "!m_transactionSkillId");
    const GmCtlSkListEntryData selection = Selection();
    ASSERT_TEXT(selection.skillId, "selection.skillId");
    if (m_transactionSkillId || !selection.skillId)
        return;
    // Skill 100 is sent as 0x0A000000 | 0x64 = 0x0A000064. The id sent is the learned form,
    // whereas the id stored next is the listed one, which OnLearned compares with.
    CharCliSendMsg59(VN_LEARN_SKILL_ANSWER | LearnedSkill(selection.skillId));
    m_transactionSkillId = selection.skillId;
    if (const FrameId accept = Child(VN_LEARN_SKILL_CHILD_ACCEPT))
        FrameEnable(accept, false);
}

// Runs for each learned message, whether or not this page asked for the skill. The entry is
// updated either way, but only the answer to the page's own request ends the pending state and
// plays the sound.
void CVnLearnSkillPage::OnLearned(uint32_t skill) {
    if (skill == VN_LEARN_SKILL_NOT_LEARNED || !skill || skill >= SKILLS)
        return;
    // Example in split mode, with A listed as B: Learn stores B and sends A. An answer naming A
    // maps to B here and matches through listed; an answer naming B matches directly.
    const uint32_t listed = ListedSkill(skill);
    if (IsListed(listed)) {
        if (const FrameId list = Child(VN_LEARN_SKILL_CHILD_LIST)) {
            // The entry's flags are changed by removing it and adding it again with the known
            // flag.
            FrameSendMsg(list, GM_CTL_SK_LIST_MSG_REMOVE, listed, 0);
            Add(listed, VN_LEARN_SKILL_ENTRY_KNOWN);
        }
    }
    // The request names the skill as listed; the server's answer may name
    // its counterpart.
    if (m_transactionSkillId && (skill == m_transactionSkillId || listed == m_transactionSkillId)) {
        m_transactionSkillId = 0;
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(VN_LEARN_SKILL_SOUND_DONE, path);
        UiPlaySound(path, 0);
    }
    Update();
}

// The pending id is cleared before Update, since Update would otherwise leave the accept button
// disabled and the player could not try again.
void CVnLearnSkillPage::OnFailed(uint32_t errorCode) {
    if (m_transactionSkillId) {
        m_transactionSkillId = 0;
        Update();
    }
    // The new box uses the same child code, so an earlier one has to go first.
    if (const FrameId old = Child(VN_LEARN_SKILL_CHILD_ERROR))
        FrameDestroy(old);
    UiErrorCreateBox(
        m_frameId, VN_LEARN_SKILL_CHILD_ERROR,
        TextEncodeId(VnTransactionGetErrorText(CHAR_TRANSACTION_LEARN_SKILL, errorCode)), false,
        false);
}

void CVnLearnSkillPage::OnFrameNotify(uintptr_t p1) {
    const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
    if (!notify || notify->notifyId < FRAME_NOTIFY_EX)
        return;
    switch (notify->childCode) {
        case VN_LEARN_SKILL_CHILD_ACCEPT:
            if (notify->notifyId == CTLBTN_NOTIFY_CLICKED)
                Learn();
            break;
        case VN_LEARN_SKILL_CHILD_CANCEL:
            // The page does not close itself; it asks its parent to.
            if (notify->notifyId == CTLBTN_NOTIFY_CLICKED)
                FrameNotifyParent(m_frameId, VN_PAGE_NOTIFY_CLOSE, 0, 0);
            break;
        case VN_LEARN_SKILL_CHILD_LIST:
            if (notify->notifyId == GM_CTL_SK_LIST_NOTIFY_SELECTED)
                Update();
            break;
        default:
            break;
    }
}

bool CVnLearnSkillPage::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t /*p2*/,
                                     uint32_t* result) {
    const uint32_t msgId = hdr->msgId;
    if (msgId != VN_LEARN_SKILL_UI_PROFESSIONS && msgId != VN_LEARN_SKILL_UI_LEARNED &&
        msgId != VN_LEARN_SKILL_UI_STAT && msgId != VN_UI_TRANSACTION_FAILED &&
        msgId != VN_LEARN_SKILL_UI_GOLD)
        return false;
    // The header's param slot holds the page object. While it is empty there is nothing to act on,
    // and the message is reported as not handled.
    if (!hdr->param || !*hdr->param)
        return false;
    *result = 0;
    CVnLearnSkillPage* page = Ptr<CVnLearnSkillPage>(*hdr);
    // The meaning of p1 depends on the message: the statistic event carries the statistic's number
    // in p1 itself, while the profession, learned and failed events pass a pointer to words. It
    // may therefore only be dereferenced inside the matching case.
    const auto* words = reinterpret_cast<const uint32_t*>(p1);
    switch (msgId) {
        case VN_LEARN_SKILL_UI_PROFESSIONS:
            // The event names the agent whose professions changed; those of other agents do not
            // concern the header.
            if (words && words[0] == CharCliAgentGetControlled()) {
                page->SetHeader();
                page->Update();
            }
            break;
        case VN_LEARN_SKILL_UI_LEARNED:
            if (words)
                page->OnLearned(words[0]);
            break;
        case VN_LEARN_SKILL_UI_STAT:
            // Both statistics feed the price, and the unspent count also decides whether the
            // accept button is enabled.
            if (uint32_t(p1) == VN_LEARN_SKILL_STAT_UNSPENT ||
                uint32_t(p1) == VN_LEARN_SKILL_STAT_TOTAL)
                page->Update();
            break;
        case VN_UI_TRANSACTION_FAILED:
            if (words && words[0] == CHAR_TRANSACTION_LEARN_SKILL)
                page->OnFailed(words[1]);
            break;
        // The test at the top lets just five ids through, so gold is the only one left here. A
        // sixth id added there without its own case would land here too.
        default:  // gold
            page->Update();
            break;
    }
    return true;
}

}  // namespace

uint32_t VnLearnSkillGetPrice() {
    const uint32_t unspent = CharCliGetStat(VN_LEARN_SKILL_STAT_UNSPENT);
    const uint32_t total = CharCliGetStat(VN_LEARN_SKILL_STAT_TOTAL);
    // Both statistics are the server's: more unspent than earned counts as
    // nothing spent.
    const uint32_t spent = total > unspent ? total - unspent : 0;
    const uint32_t playerId = MissionCliGetPlayerId();
    // Player id 0 means there is no player to ask about, and the full price applies.
    const bool half =
        playerId && (CharCliPlayerGetFlags(playerId) & VN_LEARN_SKILL_PLAYER_HALF_PRICE);
    return CharDataGetSkillPrice(spent, half);
}

uint32_t VnLearnSkillPageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CVnLearnSkillPage>(hdr, p1, p2);
}
