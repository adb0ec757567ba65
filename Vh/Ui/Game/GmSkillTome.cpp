// The skill tome dialog. See GmSkillTome.h.
//
// Invariants:
// - Learn is enabled only while a skill the character does not know is
//   selected; learning sends the tome and the skill once and closes.
// - The list follows the account's unlocks and the character's known
//   skills, keeping the selection.
#include "Vh/Ui/Game/GmSkillTome.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Text/Text.h"
#include "Vh/Account/AccountCli.h"
#include "Vh/Char/Cli/CharAttrib.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Char/Cli/CharSkill.h"
#include "Vh/Const/Const.h"
#include "Vh/Const/ConstChar.h"
#include "Vh/Const/ConstSkill.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"
#include "Vh/Ui/Game/Controls/GmCtlSkList.h"
#include "Vh/Ui/Game/GmApi.h"
#include "Vh/Ui/Game/GmDialogs.h"

#include <algorithm>
#include <string>

// Runs a dialog that offers one profession's unlocked skills, elite or not, and spends an item to
// learn the chosen one. SkillTomeProc checks the create record and copies it into StmDialog;
// StmCreate then builds the child frames, and StmFill fills the list from the account's unlock
// set. Nothing caches the selection: the list frame holds it, and StmSelection asks for it
// whenever the Learn button or a click needs it. Character and account messages lead back to
// StmFill, while a lost profession or a removed item destroys the dialog. The children must exist
// before StmFill runs, because it finds them by child code.
bool GmSkillTomeLists(uint32_t skill, uint32_t profession, bool elite) {
    if (!skill || skill >= SKILLS)
        return false;
    const ConstSkill* row = ConstSkillGetData(skill);
    // A bar holds one elite skill: the one-per-bar flag marks them.
    return row->profession == profession &&
           ((row->flags & CONST_SKILL_FLAG_ONE_PER_BAR) != 0) == elite;
}

namespace {

constexpr uint32_t STM_BUTTON_STYLES = 0x40100;
constexpr uint32_t STM_TEXT_STYLES = 0x100;
constexpr uint32_t STM_PREF_TYPE = 2;
constexpr uint32_t STM_BUTTON_PLACE = 137;
constexpr uint32_t STM_TEXT_PLACE = 304;
constexpr uint32_t STM_LIST_PLACE = 96;
constexpr float STM_BUTTON_WIDTH = 100;

// The request is held by value, so messages after creation never read the creator's record again.
struct StmDialog {
    FrameId frameId = 0;
    GmSkillTomeRequest tome{};
};

FrameId StmList(const StmDialog* d) {
    return FrameGetChild(d->frameId, GM_SKILL_TOME_CHILD_SKILLS);
}

// Starts from a zeroed entry, so a missing list reads as skill 0, which the callers treat as
// nothing selected.
GmCtlSkListEntryData StmSelection(const StmDialog* d) {
    GmCtlSkListEntryData selection{0, 0};
    if (const FrameId list = StmList(d))
        FrameSendMsg(list, GM_CTL_SK_LIST_MSG_GET_SELECTION, 0,
                     reinterpret_cast<uintptr_t>(&selection));
    return selection;
}

// Must run after anything that changes the selection or the entry flags; StmFill and the list's
// selection notice both call it.
void StmUpdateButton(const StmDialog* d) {
    const GmCtlSkListEntryData selection = StmSelection(d);
    if (const FrameId learn = FrameGetChild(d->frameId, GM_SKILL_TOME_CHILD_LEARN))
        FrameEnable(learn, selection.skillId &&
                               !(selection.entryFlags & GM_CTL_SK_LIST_ENTRY_ANNOTATION_A));
}

void StmFill(const StmDialog* d) {
    const FrameId list = StmList(d);
    if (!list)
        return;
    // Read before the clear below, since the selection lives in the list itself and could not be
    // restored afterwards.
    const GmCtlSkListEntryData selection = StmSelection(d);
    FrameSendMsg(list, GM_CTL_SK_LIST_MSG_CLEAR, 0, 0);
    // Without an unlock set the list simply stays empty.
    if (const CBitArray* unlocked = AccountCliGetSkillUnlockSet()) {
        // Starts at 1 because id 0 means no skill.
        for (uint32_t skill = 1; skill < SKILLS; ++skill) {
            // For a tome with profession 2 and elite 0, an unlocked profession 2 skill flagged
            // one-per-bar is skipped, because its elite test gives true where false is wanted.
            if (!unlocked->BitTest(skill) ||
                !GmSkillTomeLists(skill, d->tome.profession, d->tome.elite != 0))
                continue;
            const GmCtlSkListEntryData entry{
                skill, CharCliSkillIsKnown(skill) ? GM_SKILL_TOME_ENTRY_KNOWN : 0};
            FrameSendMsg(list, GM_CTL_SK_LIST_MSG_ADD, reinterpret_cast<uintptr_t>(&entry), 0);
        }
    }
    // Restored by skill id rather than by row, because a refill can add or drop rows ahead of the
    // old one.
    if (selection.skillId)
        FrameSendMsg(list, GM_CTL_SK_LIST_MSG_SELECT_SKILL, selection.skillId, 0);
    // Needed even when the same skill is selected again: it may have become known since the last
    // fill, which must disable Learn.
    StmUpdateButton(d);
}

void StmCreate(StmDialog* d) {
    const FrameId self = d->frameId;
    // Learn has code 0 and Cancel code 1, so testing the code for non-zero picks the matching
    // frame name; renumbering the children would break that.
    for (const auto& [code, text] :
         {std::pair{GM_SKILL_TOME_CHILD_LEARN, GM_SKILL_TOME_TEXT_LEARN},
          std::pair{GM_SKILL_TOME_CHILD_CANCEL, GM_SKILL_TOME_TEXT_CANCEL}})
        if (const FrameId button = FrameCreate(self, STM_BUTTON_STYLES, code, UiCtlBtnProc, 0,
                                               code ? u"Cancel" : u"Learn"))
            CtlBtnSetText(button, TextEncodeId(text));
    if (const FrameId list =
            FrameCreate(self, 0, GM_SKILL_TOME_CHILD_SKILLS, GmCtlSkListProc, 0, u"Skills")) {
        FrameSendMsg(list, GM_CTL_SK_LIST_MSG_SET_AGENT, CharCliAgentGetControlled(), 0);
        FrameSendMsg(list, GM_CTL_SK_LIST_MSG_SET_PREF_TYPE, STM_PREF_TYPE, 0);
        // Copied into a string because coded text comes back in a scratch buffer that the
        // formatting call below may reuse.
        const std::u16string profession =
            TextEncodeId(ConstCharGetProfessionName(d->tome.profession));
        const std::u16string heading =
            TextEncodeFormat(d->tome.elite ? GM_SKILL_TOME_TEXT_ELITE : GM_SKILL_TOME_TEXT_NORMAL,
                             {TextCoded(TEXT_PARAM_CODED1, profession.c_str())});
        FrameSendMsg(list, GM_CTL_SK_LIST_MSG_SET_LABEL,
                     reinterpret_cast<uintptr_t>(heading.c_str()), 0);
    }
    if (const FrameId text =
            FrameCreate(self, STM_TEXT_STYLES, GM_SKILL_TOME_CHILD_TEXT, CtlTextMlProc, 0, u"Text"))
        CtlTextMlSetText(text, TextEncodeId(GM_SKILL_TOME_TEXT_INTRO));
    // Comes after the list and the Learn button are created; run earlier, it would find no list
    // and return without adding anything.
    StmFill(d);
    // These seven messages match the game cases in SkillTomeProc; a new one has to be added in
    // both places.
    for (const uint32_t msg :
         {uint32_t(CHAR_UI_PROFESSIONS), uint32_t(CHAR_UI_SKILL_COPY_ADDED),
          uint32_t(CHAR_UI_SKILLS_KNOWN), uint32_t(CHAR_UI_SKILL_COPY_GONE),
          uint32_t(ACCOUNT_UI_SKILL_UNLOCKED), uint32_t(ACCOUNT_UI_SKILLS_REPLACED),
          uint32_t(ITEM_UI_ITEM_REMOVED)})
        FrameRegisterMsg(self, FRAME_MSG_GAME + msg);
}

void StmNotify(StmDialog* d, const FrameMsgNotify& n) {
    if (n.childCode == GM_SKILL_TOME_CHILD_LEARN && n.notifyId == CTLBTN_NOTIFY_CLICKED) {
        // The selection is checked again at the click, so a request never depends on the button's
        // enabled state being current. Without a learnable skill the dialog stays open.
        const GmCtlSkListEntryData selection = StmSelection(d);
        if (!selection.skillId || (selection.entryFlags & GM_CTL_SK_LIST_ENTRY_ANNOTATION_A))
            return;
        // The tome may have gone without a bag's notice (its item record
        // dropped): then nothing is sent.
        if (ItemCliValidate(d->tome.tomeItemId))
            ItemCliRequest109(d->tome.tomeItemId, selection.skillId);
        else
            LogMsg(LOG_ERROR, "Skill tome: tome %u is gone; nothing learned", d->tome.tomeItemId);
        // Closes whether or not the request was sent. The dialog state must not be touched after
        // this call.
        FrameDestroy(d->frameId);
    } else if (n.childCode == GM_SKILL_TOME_CHILD_CANCEL && n.notifyId == CTLBTN_NOTIFY_CLICKED) {
        FrameDestroy(d->frameId);
    } else if (n.childCode == GM_SKILL_TOME_CHILD_SKILLS &&
               n.notifyId == GM_CTL_SK_LIST_NOTIFY_SELECTED) {
        StmUpdateButton(d);
    }
}

void StmLayout(const StmDialog* d, float width, float height) {
    if (width <= 0 || height <= 0)
        return;
    // The edges run left, bottom, right, top, and the placing calls below share this one array.
    float margins[4] = {0, 0, width, height};
    float buttons = 0;
    for (const uint32_t code : {GM_SKILL_TOME_CHILD_CANCEL, GM_SKILL_TOME_CHILD_LEARN}) {
        const FrameId button = FrameGetChild(d->frameId, code);
        if (!button)
            continue;
        FrameMarginsParams params{};
        params.inputMask = FrameMarginsParams::INPUT_WIDTH_MIN;
        params.width = STM_BUTTON_WIDTH;
        FrameMarginsPlace(button, STM_BUTTON_PLACE, margins, &params);
        // Keeps the tallest button, as both stand in the same strip.
        buttons = std::max(buttons, GmShownHeight(button, width));
    }
    // Rebuilds the rectangle after the buttons, so that they cost the rest only height. With a
    // height of 200 and a tallest button of 24, the remaining space runs from 24 to 200; buttons
    // taller than the dialog are capped at its height.
    margins[0] = 0;
    margins[1] = std::min(buttons, height);
    margins[2] = width;
    const FrameId text = FrameGetChild(d->frameId, GM_SKILL_TOME_CHILD_TEXT);
    const float half = GmShownHeight(text, width) / 2;
    if (text)
        FrameMarginsPlace(text, STM_TEXT_PLACE, margins, nullptr);
    FrameMarginsInset(half, FRAME_MARGINS_TOP, margins);
    FrameMarginsInset(half, FRAME_MARGINS_BOTTOM, margins);
    // The insets can push the top edge below the bottom one in a small dialog; the list then gets
    // zero height instead of an inverted rectangle.
    if (margins[3] < margins[1])
        margins[3] = margins[1];
    if (const FrameId list = StmList(d))
        FrameMarginsPlace(list, STM_LIST_PLACE, margins, nullptr);
}

}  // namespace

uint32_t SkillTomeProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    // The check has to come before UiCtlDialogLife, whose callback dereferences the record without
    // testing it. Here p1 points to a word that holds the record's address.
    if (hdr->msgId == FRAME_MSG_CREATE) {
        const uintptr_t param = p1 ? *reinterpret_cast<const uintptr_t*>(p1) : 0;
        const auto* tome = reinterpret_cast<const GmSkillTomeRequest*>(param);
        if (!tome || !tome->tomeItemId || tome->profession >= CHAR_PROFESSIONS) {
            LogMsg(LOG_ERROR, "Skill tome: dialog without a usable tome");
            return FrameDefProc(hdr, p1, p2);
        }
    }
    StmDialog* d = UiCtlDialogLife<StmDialog>(hdr, p1, [](StmDialog* made, uintptr_t param) {
        // Copied before StmCreate, which already reads the profession and the elite flag for the
        // heading and the list.
        made->tome = *reinterpret_cast<const GmSkillTomeRequest*>(param);
        StmCreate(made);
    });
    if (!d)
        return FrameDefProc(hdr, p1, p2);
    switch (hdr->msgId) {
        case FRAME_MSG_NOTIFY:
            if (p1)
                StmNotify(d, *reinterpret_cast<const FrameMsgNotify*>(p1));
            return 0;
        case FRAME_MSG_LAYOUT: {
            const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
            StmLayout(d, layout->clientWidth, layout->clientHeight);
            return 0;
        }
        // Either profession slot keeps the dialog open. For a tome of profession 3, a change to
        // primary 1 and secondary 3 leaves it, while primary 1 and secondary 5 closes it. Other
        // agents' changes are ignored.
        case FRAME_MSG_GAME + CHAR_UI_PROFESSIONS: {
            const auto* professions = reinterpret_cast<const CharUiProfessions*>(p1);
            if (professions && professions->agent == CharCliAgentGetControlled() &&
                professions->primary != d->tome.profession &&
                professions->secondary != d->tome.profession)
                FrameDestroy(d->frameId);
            return 0;
        }
        case FRAME_MSG_GAME + ITEM_UI_ITEM_REMOVED: {
            // The second word of the payload is compared with the tome's item id, so the removal
            // of other items has no effect.
            const auto* w = reinterpret_cast<const uint32_t*>(p1);
            if (w && w[1] == d->tome.tomeItemId)
                FrameDestroy(d->frameId);
            return 0;
        }
        case FRAME_MSG_GAME + CHAR_UI_SKILL_COPY_ADDED:
        case FRAME_MSG_GAME + CHAR_UI_SKILLS_KNOWN:
        case FRAME_MSG_GAME + CHAR_UI_SKILL_COPY_GONE:
        case FRAME_MSG_GAME + ACCOUNT_UI_SKILL_UNLOCKED:
        case FRAME_MSG_GAME + ACCOUNT_UI_SKILLS_REPLACED:
            // All five messages can change which skills are listed or marked as known, so the list
            // is rebuilt whole.
            StmFill(d);
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
