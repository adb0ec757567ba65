// The skill capture dialog. See GmSkillCapture.h.
//
// Invariants:
// - The server hears one answer: Capture (91) and Cancel (90) destroy the
//   dialog without a close; only a close sends 90 by itself; the end of the
//   offer (UI 0x10000053) sends nothing.
// - Capture is enabled only while a skill the character does not have is
//   selected.
// - The offer is the server's: an offer without bosses opens with an empty
//   boss list (logged); ids are only shown, never used as indexes.
#include "Vh/Ui/Game/GmSkillCapture.h"

#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Char/Cli/CharAttrib.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Char/Cli/CharSkill.h"
#include "Vh/Char/Cli/CharText.h"
#include "Vh/Char/Gen/CharMsgRecords.h"
#include "Vh/Const/Const.h"
#include "Vh/Const/ConstChar.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"
#include "Vh/Ui/Game/Controls/GmCtlSkList.h"
#include "Vh/Ui/Game/GmApi.h"
#include "Vh/Ui/Game/GmDialogs.h"

#include <algorithm>
#include <string>

// Shows a server's offer of bosses and skills, lets the player choose one skill and sends back the
// answer. SkcCreate builds the children from the offer passed at creation. From then on the skill
// list control holds the selection, and SkcSelection asks it anew for each decision. A selection
// change goes through SkcNotify to SkcUpdateButton, and a click on Capture sends the chosen skill.
// Game messages mark an offered skill as known or end the dialog. The state line depends on how
// many skills were offered and how many of them are known.
uint32_t GmSkillCaptureStateText(uint32_t offered, uint32_t known) {
    // Tested first, because with nothing offered the comparison below would read 0 >= 0 and claim
    // that all are known.
    if (!offered)
        return GM_SKILL_CAPTURE_TEXT_NONE;
    // Three offered and two known gives the choose text; three and three gives the all-known text.
    return known >= offered ? GM_SKILL_CAPTURE_TEXT_ALL_KNOWN : GM_SKILL_CAPTURE_TEXT_CHOOSE;
}

namespace {

constexpr uint32_t SKC_BUTTON_STYLES = 0x440000;
constexpr uint32_t SKC_BOSS_STYLES = 0x80000;
constexpr int32_t SKC_INTRO_TEXT_STYLE = 8;
constexpr uint32_t SKC_BUTTON_PLACE = 137;
constexpr uint32_t SKC_TEXT_PLACE = 276;
constexpr uint32_t SKC_LIST_PLACE = 96;
constexpr float SKC_BUTTON_WIDTH = 120;
constexpr float SKC_BOSS_INSET = 20;

// Only the frame is kept; the offer is not, so anything needed later has to be in the child
// controls.
struct SkcDialog {
    FrameId frameId = 0;
};

FrameId SkcList(const SkcDialog* d) {
    return FrameGetChild(d->frameId, GM_SKILL_CAPTURE_CHILD_SKILLS);
}

// Returns skill 0 when the list is missing or leaves the selection unfilled, which callers treat
// as nothing chosen.
GmCtlSkListEntryData SkcSelection(const SkcDialog* d) {
    GmCtlSkListEntryData selection{0, 0};
    if (const FrameId list = SkcList(d))
        FrameSendMsg(list, GM_CTL_SK_LIST_MSG_GET_SELECTION, 0,
                     reinterpret_cast<uintptr_t>(&selection));
    return selection;
}

// Has to run after anything that can change the selection or the flags of the selected entry. Bit
// 0 of the flags bars the capture; SkcNotify applies the same test, so the two must change
// together.
void SkcUpdateButton(const SkcDialog* d) {
    const GmCtlSkListEntryData selection = SkcSelection(d);
    if (const FrameId capture = FrameGetChild(d->frameId, GM_SKILL_CAPTURE_CHILD_CAPTURE)) {
        FrameEnable(capture, selection.skillId && !(selection.entryFlags & 1));
        FrameClearTip(capture);
    }
}

// Creates one text child; it gives back 0 if the frame could not be made, so callers check before
// styling it.
FrameId SkcText(FrameId parent, uint32_t code, const char16_t* coded, const char16_t* name) {
    const FrameId id = FrameCreate(parent, 0, code, CtlTextMlProc, 0, name);
    if (id)
        CtlTextMlSetText(id, coded);
    return id;
}

// Builds all children from the offer: list 0 holds the bosses' agent ids, list 1 the skill ids.
// The offer is read only during this call.
void SkcCreate(SkcDialog* d, const CharUiLists* offer) {
    // A missing list counts as empty whatever its count says, so the loops below never read
    // through a null list.
    const uint32_t bossCount = offer->list[0] ? offer->count[0] : 0;
    const uint32_t skillCount = offer->list[1] ? offer->count[1] : 0;
    if (!bossCount)
        LogMsg(LOG_ERROR, "Skill capture: an offer without a boss");
    const FrameId self = d->frameId;
    // The frame's name is chosen by whether the code is zero, so the names fit only while Capture
    // is child 0.
    for (const auto& [code, text] :
         {std::pair{GM_SKILL_CAPTURE_CHILD_CAPTURE, GM_SKILL_CAPTURE_TEXT_CAPTURE},
          std::pair{GM_SKILL_CAPTURE_CHILD_CANCEL, GM_SKILL_CAPTURE_TEXT_CANCEL}})
        if (const FrameId button = FrameCreate(self, SKC_BUTTON_STYLES, code, UiCtlBtnProc, 0,
                                               code ? u"Cancel" : u"Capture"))
            CtlBtnSetText(button, TextEncodeId(text));
    if (const FrameId bosses =
            FrameCreate(self, 0, GM_SKILL_CAPTURE_CHILD_BOSSES, CtlFrameListProc, 0, u"Bosses")) {
        for (uint32_t i = 0; i < bossCount; ++i) {
            const char16_t* name = CharCliAgentGetName(offer->list[0][i]);
            const FrameId item = CtlFrameListAddItem(bosses, SKC_BOSS_STYLES, i, CtlTextMlProc, 0);
            // A boss without a known name still keeps its item, only without text, so item codes
            // go on matching positions in the offer.
            if (item && name && *name)
                CtlTextMlSetText(item, name);
        }
    }
    uint32_t known = 0;
    if (const FrameId list =
            FrameCreate(self, 0, GM_SKILL_CAPTURE_CHILD_SKILLS, GmCtlSkListProc, 0, u"Skills")) {
        const uint32_t agent = CharCliAgentGetControlled();
        FrameSendMsg(list, GM_CTL_SK_LIST_MSG_SET_AGENT, agent, 0);
        // Without a profession record the client answers CHAR_PROFESSIONS:
        // named as no profession.
        uint32_t primary = CharCliAgentGetPrimaryProfession(agent);
        uint32_t secondary = CharCliAgentGetSecondaryProfession(agent);
        // Anything outside the table of professions becomes 0 before the name lookup; a secondary
        // of 0 also selects the heading with one profession.
        primary = primary < CHAR_PROFESSIONS ? primary : 0;
        secondary = secondary < CHAR_PROFESSIONS ? secondary : 0;
        // The encoded names are held in strings of their own, so the pointers handed to TextCoded
        // stay valid until the heading has been formatted.
        const std::u16string primaryName = TextEncodeId(ConstCharGetProfessionName(primary));
        std::u16string heading;
        if (secondary) {
            const std::u16string secondaryName =
                TextEncodeId(ConstCharGetProfessionName(secondary));
            heading = TextEncodeFormat(GM_SKILL_CAPTURE_TEXT_TWO_PROFESSIONS,
                                       {TextCoded(TEXT_PARAM_CODED1, primaryName.c_str()),
                                        TextCoded(TEXT_PARAM_CODED1 + 1, secondaryName.c_str())});
        } else {
            heading = TextEncodeFormat(GM_SKILL_CAPTURE_TEXT_ONE_PROFESSION,
                                       {TextCoded(TEXT_PARAM_CODED1, primaryName.c_str())});
        }
        FrameSendMsg(list, GM_CTL_SK_LIST_MSG_SET_LABEL,
                     reinterpret_cast<uintptr_t>(heading.c_str()), 0);
        for (uint32_t i = 0; i < skillCount; ++i) {
            const uint32_t skill = offer->list[1][i];
            // Valid ids run from 1 to SKILLS - 1. One bad id is logged and skipped, and the rest
            // of the offer is still shown.
            if (!skill || skill >= SKILLS) {
                LogMsg(LOG_ERROR, "Skill capture: skill %u of the offer left out", skill);
                continue;
            }
            const bool has = CharCliSkillIsKnown(skill);
            known += has ? 1 : 0;
            // The entry is a local passed by pointer, so it is good only during the send.
            const GmCtlSkListEntryData entry{skill, has ? GM_SKILL_CAPTURE_ENTRY_KNOWN : 0};
            FrameSendMsg(list, GM_CTL_SK_LIST_MSG_ADD, reinterpret_cast<uintptr_t>(&entry), 0);
        }
    }
    if (const FrameId intro = SkcText(self, GM_SKILL_CAPTURE_CHILD_INTRO,
                                      TextEncodeId(GM_SKILL_CAPTURE_TEXT_INTRO), u"Intro"))
        FrameSetTextStyle(intro, SKC_INTRO_TEXT_STYLE);
    // Comes after the skill loop because the text depends on the finished count of known skills.
    SkcText(self, GM_SKILL_CAPTURE_CHILD_STATE,
            TextEncodeId(GmSkillCaptureStateText(skillCount, known)), u"State");
    // Needs both the list and the Capture button to exist, so that the button starts out matching
    // the selection.
    SkcUpdateButton(d);
    FrameRegisterMsg(self, FRAME_MSG_GAME + CHAR_UI_SKILL_COPY_ADDED);
    FrameRegisterMsg(self, FRAME_MSG_GAME + CHAR_UI_MSG_213);
}

void SkcNotify(SkcDialog* d, const FrameMsgNotify& n) {
    if (n.childCode == GM_SKILL_CAPTURE_CHILD_CAPTURE && n.notifyId == CTLBTN_NOTIFY_CLICKED) {
        // The selection is read and tested again at the click instead of relying on the button's
        // state, so neither skill 0 nor a known skill is ever sent.
        const GmCtlSkListEntryData selection = SkcSelection(d);
        if (!selection.skillId || (selection.entryFlags & 1))
            return;
        CharMsgSend91(selection.skillId);
        // Sent first, destroyed last: nothing may use the dialog once its frame is gone.
        FrameDestroy(d->frameId);
    } else if (n.childCode == GM_SKILL_CAPTURE_CHILD_CANCEL &&
               n.notifyId == CTLBTN_NOTIFY_CLICKED) {
        CharMsgSend90();
        FrameDestroy(d->frameId);
    } else if (n.childCode == GM_SKILL_CAPTURE_CHILD_SKILLS &&
               n.notifyId == GM_CTL_SK_LIST_NOTIFY_SELECTED) {
        SkcUpdateButton(d);
    }
}

// A skill of the offer became the character's: marked as known.
void SkcSkillKnown(SkcDialog* d, uint32_t skill) {
    const FrameId list = SkcList(d);
    uint32_t copies = 0;
    if (!list || !skill)
        return;
    // The count stays 0 for a skill that is not in the list, so learning something outside the
    // offer changes nothing here.
    FrameSendMsg(list, GM_CTL_SK_LIST_MSG_GET_COPY_COUNT, skill,
                 reinterpret_cast<uintptr_t>(&copies));
    if (!copies)
        return;
    // The flag is changed by replacing the entry: the old one is removed and the same skill added
    // again as known. Adding without removing would list the skill twice.
    FrameSendMsg(list, GM_CTL_SK_LIST_MSG_REMOVE, skill, 0);
    const GmCtlSkListEntryData entry{skill, GM_SKILL_CAPTURE_ENTRY_KNOWN};
    FrameSendMsg(list, GM_CTL_SK_LIST_MSG_ADD, reinterpret_cast<uintptr_t>(&entry), 0);
    // The replaced entry may have been the selected one, in which case Capture must not stay
    // enabled.
    SkcUpdateButton(d);
}

// Buttons go at the bottom, then state, intro, bosses and skill list share what is above them. The
// margins are left, bottom, right, top and are passed from step to step, so the order of the calls
// decides the result.
void SkcLayout(const SkcDialog* d, float width, float height) {
    if (width <= 0 || height <= 0)
        return;
    float margins[4] = {0, 0, width, height};
    float buttons = 0;
    for (const uint32_t code : {GM_SKILL_CAPTURE_CHILD_CANCEL, GM_SKILL_CAPTURE_CHILD_CAPTURE}) {
        const FrameId button = FrameGetChild(d->frameId, code);
        if (!button)
            continue;
        FrameMarginsParams params{};
        params.inputMask = FrameMarginsParams::INPUT_WIDTH_MIN;
        params.width = SKC_BUTTON_WIDTH;
        FrameMarginsPlace(button, SKC_BUTTON_PLACE, margins, &params);
        // Keeps the taller of the two buttons, so the area above clears both.
        buttons = std::max(buttons, GmShownHeight(button, width));
    }
    margins[0] = 0;
    // Left, bottom and right are set afresh, whatever placing the buttons did to them. In a dialog
    // 400 high with 30 high buttons the bottom becomes 30; a dialog lower than its buttons caps it
    // at its own height.
    margins[1] = std::min(buttons, height);
    margins[2] = width;
    // The intro's shown height serves as the step between text rows, both below the state line and
    // above the skill list.
    const float font =
        GmShownHeight(FrameGetChild(d->frameId, GM_SKILL_CAPTURE_CHILD_INTRO), width);
    if (const FrameId state = FrameGetChild(d->frameId, GM_SKILL_CAPTURE_CHILD_STATE))
        FrameMarginsPlace(state, SKC_TEXT_PLACE, margins, nullptr);
    FrameMarginsInset(font, FRAME_MARGINS_TOP, margins);
    if (const FrameId intro = FrameGetChild(d->frameId, GM_SKILL_CAPTURE_CHILD_INTRO))
        FrameMarginsPlace(intro, SKC_TEXT_PLACE, margins, nullptr);
    // Indents the bosses only; the left margin goes back to 0 before the skill list is placed.
    FrameMarginsInset(SKC_BOSS_INSET, FRAME_MARGINS_LEFT, margins);
    if (const FrameId bosses = FrameGetChild(d->frameId, GM_SKILL_CAPTURE_CHILD_BOSSES))
        FrameMarginsPlace(bosses, SKC_TEXT_PLACE, margins, nullptr);
    margins[0] = 0;
    FrameMarginsInset(font, FRAME_MARGINS_TOP, margins);
    // In a low dialog the insets can push the top below the bottom. With the bottom at 30 and the
    // top down at 20, the top becomes 30 and the list gets an empty area, not an inverted one.
    if (margins[3] < margins[1])
        margins[3] = margins[1];
    if (const FrameId list = SkcList(d))
        FrameMarginsPlace(list, SKC_LIST_PLACE, margins, nullptr);
}

}  // namespace

// Handles the dialog's messages once UiCtlDialogLife yields its object; without one the default
// procedure answers.
uint32_t DlgSkillCaptureProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    SkcDialog* d = UiCtlDialogLife<SkcDialog>(hdr, p1, [](SkcDialog* made, uintptr_t param) {
        // Without an offer nothing is built and no game message is registered, so the dialog stays
        // empty; the helpers cope because they check each child before use.
        if (param)
            SkcCreate(made, reinterpret_cast<const CharUiLists*>(param));
        else
            LogMsg(LOG_ERROR, "Skill capture: dialog without an offer");
    });
    if (!d)
        return FrameDefProc(hdr, p1, p2);
    switch (hdr->msgId) {
        case FRAME_MSG_CLOSE:
            // Leaves by break, so that FrameDefProc still gets the close after the cancel has been
            // sent.
            CharMsgSend90();
            break;
        case FRAME_MSG_NOTIFY:
            if (p1)
                SkcNotify(d, *reinterpret_cast<const FrameMsgNotify*>(p1));
            return 0;
        case FRAME_MSG_LAYOUT: {
            const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
            SkcLayout(d, layout->clientWidth, layout->clientHeight);
            return 0;
        }
        case FRAME_MSG_GAME + CHAR_UI_SKILL_COPY_ADDED:
            if (p1)
                SkcSkillKnown(d, reinterpret_cast<const CharUiSkillCopyAdded*>(p1)->skill);
            return 0;
        case FRAME_MSG_GAME + CHAR_UI_MSG_213:
            // Returns at once, since the dialog must not be used after its frame is destroyed.
            FrameDestroy(d->frameId);
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
