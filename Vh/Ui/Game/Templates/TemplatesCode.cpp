// The template code dialog (floating dialogs 47 for equipment and 48 for
// skills): the code box, the name box, the build's summary, and Apply,
// Save and Chat link for the build the code holds.
//
// Invariants:
// - The record of the dialog's kind is valid only while the code box holds
//   a code of that kind (the codec refuses anything else without asserting)
//   or the build captured from the source agent; while it is not valid
//   both records are zero, the summary is empty and Apply, Save and Chat
//   link are disabled.
// - An equipment build of an agent becomes valid only once the item
//   client's answer for the agent's inventory holds it; an answer without
//   it is logged and the dialog keeps waiting.
// - Apply checks again at the press: a build that stopped fitting (or a
//   skill build while the party record is pending) sends nothing; the apply
//   helpers write the reason to the chat.
// - The name is literal text: it is shown and linked as it is, never
//   decoded, and cut to TEMPLATES_CODE_NAME_CHARS characters.
#include "Vh/Ui/Game/Templates/TemplatesCode.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Account/AccountCli.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Party/Cli/PartyClient.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"
#include "Vh/Ui/Game/GmChat.h"
#include "Vh/Ui/Game/GmItemHelpers.h"
#include "Vh/Ui/Game/Templates/Templates.h"
#include "Vh/Ui/Game/Templates/TemplatesHelpers.h"
#include "Vh/Ui/Game/Templates/TemplatesLoad.h"
#include "Vh/Ui/Game/Templates/TemplatesSave.h"
#include "Vh/Ui/Game/Templates/TemplatesSummary.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

// Builds the chat form "[name;code]": name "Fire" with code "ABC" gives "[Fire;ABC]". A null name
// counts as empty and still leaves the semicolon, giving "[;ABC]". The name is cut before the
// parts are joined, so its limit never shortens the code or drops the closing bracket.
std::u16string TcLink(const char16_t* name, const TArray<char16_t>& code) {
    std::u16string cut = name ? name : u"";
    if (cut.size() > TEMPLATES_CODE_NAME_CHARS)
        cut.resize(TEMPLATES_CODE_NAME_CHARS);
    // An array that holds nothing may have a null pointer, which must not reach the string
    // concatenation. Otherwise the code is read up to its terminating zero.
    return u"[" + cut + u";" + (code.Ptr() ? code.Ptr() : u"") + u"]";
}

}  // namespace

// Encodes a copy in which each skill id has gone through TemplatesOrdinarySkill, so the link can
// carry other ids than the record. The caller's record keeps its own ids, which matters because
// TcChatLink passes the dialog's live build.
std::u16string TemplatesCodeLinkText(const char16_t* name, const AccountTemplateDataSkill& skill) {
    AccountTemplateDataSkill ordinary = skill;
    for (uint32_t& s : ordinary.skill)
        s = TemplatesOrdinarySkill(s);
    TArray<char16_t> code;
    AccountTemplateEncodeSkill(ordinary, &code);
    return TcLink(name, code);
}

// The equipment form needs no substitution of ids, so the record is encoded as it stands.
std::u16string TemplatesCodeLinkText(const char16_t* name, const AccountTemplateDataEquip& equip) {
    TArray<char16_t> code;
    AccountTemplateEncodeEquip(equip, &code);
    return TcLink(name, code);
}

namespace {

// The STYLES values go to FrameCreate when a child is made, the PLACE values to
// TemplatesDialogPlace at each layout; the two sets are not interchangeable.
constexpr uint32_t TC_BUTTON_STYLES = 0x40300;
constexpr uint32_t TC_CODE_STYLES = 0x300;
constexpr uint32_t TC_NAME_STYLES = 0x20300;
constexpr uint32_t TC_LABEL_STYLES = 0x20300 | CTLTEXT_STYLE_SINGLE_LINE;
constexpr uint32_t TC_SUMMARY_STYLES = 0x300;
constexpr uint32_t TC_PLACE_SUMMARY = 0x112;
constexpr uint32_t TC_PLACE_LABEL = 0x94;
constexpr uint32_t TC_PLACE_BOX = 0x114;
constexpr uint32_t TC_PLACE_BUTTON = 0x98;
constexpr uint32_t TC_PLACE_LINK = 0x118;
constexpr float TC_BUTTON_MIN_WIDTH = 100;

// The state of one open dialog. Only the record that matches kind is ever filled; whoever changes
// valid must call TcUpdateButtons afterwards, since that is where the records are cleared and the
// buttons follow.
struct TcDialog {
    FrameId frameId = 0;
    // A missing or refused request leaves this value in place. TcParse then returns at once, so
    // valid can never become true and the dialog stays open with nothing to act on.
    uint32_t kind = ACCOUNT_TEMPLATE_TYPES;  // until created
    // The agent whose build is captured at creation, or 0 when the build comes from the request or
    // from typing. It also decides whether the summary gets a title.
    uint32_t source = 0;
    // Nonzero only between the request to the item client and the accepted answer. TcEquipArrived
    // clears it, so a later announcement for the same inventory is ignored.
    uint32_t inventory = 0;     // the source's, while its equipment is awaited
    std::u16string sourceName;  // coded
    bool valid = false;
    AccountTemplateDataSkill skill{};
    AccountTemplateDataEquip equip{};
};

FrameId TcChild(const TcDialog* d, uint32_t code) {
    return FrameGetChild(d->frameId, code);
}

// Reads a box of at most chars characters. The buffer has one unit more for the terminator, so a
// limit of 10 needs 11 units, and it starts zeroed, so a missing box reads as empty text. The
// result is then shortened to the first zero.
std::u16string TcBoxText(const TcDialog* d, uint32_t code, uint32_t chars) {
    std::u16string text(chars + 1, u'\0');
    if (const FrameId box = TcChild(d, code))
        CtlEditGetText(box, text.data(), chars + 1);
    text.resize(std::char_traits<char16_t>::length(text.c_str()));
    return text;
}

std::u16string TcName(const TcDialog* d) {
    return TcBoxText(d, TEMPLATES_CODE_CHILD_NAME, TEMPLATES_CODE_NAME_CHARS);
}

// Asks whether the controlled character can take the build, which need not be the agent it was
// captured from. Without a controlled character nothing fits. Call it only with a valid build, as
// TcUpdateButtons does.
bool TcFits(const TcDialog* d) {
    const uint32_t target = CharCliAgentGetControlled();
    if (!target)
        return false;
    if (d->kind == ACCOUNT_TEMPLATE_TYPE_EQUIP)
        return TemplatesEquipmentCanApply(target, &d->equip, nullptr, nullptr);
    // A skill change waits for the party's pending record.
    return TemplatesSkillsCanApply(target, &d->skill, nullptr) && !PartyCliHasPendingRecord();
}

// Brings the records and buttons in line with valid. The clearing comes first so that whatever a
// failed decode left in a record cannot be shown or sent later. Apply depends on the game's state
// as well as on the build, so this must run again when that state changes, not just when the text
// does.
void TcUpdateButtons(TcDialog* d) {
    if (!d->valid) {
        d->skill = AccountTemplateDataSkill{};
        d->equip = AccountTemplateDataEquip{};
    }
    if (const FrameId apply = TcChild(d, TEMPLATES_CODE_CHILD_APPLY))
        FrameEnable(apply, d->valid && TcFits(d));
    if (const FrameId save = TcChild(d, TEMPLATES_CODE_CHILD_SAVE))
        FrameEnable(save, d->valid);
    // The link also needs a name, the same condition TcChatLink tests, so this must be refreshed
    // after each change of the name box.
    if (const FrameId link = TcChild(d, TEMPLATES_CODE_CHILD_LINK))
        FrameEnable(link, d->valid && !TcName(d).empty());
}

// Sends the summary its title and the current build, then asks for a new layout because the
// summary's height depends on what it shows. Call it after TcUpdateButtons, which has by then
// zeroed an invalid record.
void TcUpdateSummary(const TcDialog* d) {
    const FrameId summary = TcChild(d, TEMPLATES_CODE_CHILD_SUMMARY);
    if (!summary)
        return;
    if (d->source) {
        const std::u16string title = TextEncodeFormat(
            d->kind == ACCOUNT_TEMPLATE_TYPE_EQUIP ? TEMPLATES_SAVE_TEXT_TITLE_EQUIP
                                                   : TEMPLATES_SAVE_TEXT_TITLE_SKILL,
            {TextCoded(TEXT_PARAM_CODED1, d->sourceName.c_str())});
        FrameSendMsg(summary, TEMPLATES_SUMMARY_MSG_SET_TITLE,
                     reinterpret_cast<uintptr_t>(title.c_str()), 0);
    }
    // The validity test has to come first: a dialog whose kind was refused is never valid, so it
    // ends here and does not fall through to the skill branch.
    if (!d->valid)
        FrameSendMsg(summary, TEMPLATES_SUMMARY_MSG_SET_TEMPLATE, 0, 0);
    else if (d->kind == ACCOUNT_TEMPLATE_TYPE_EQUIP)
        FrameSendMsg(summary, TEMPLATES_SUMMARY_MSG_SET_EQUIP,
                     reinterpret_cast<uintptr_t>(&d->equip), 0);
    else
        FrameSendMsg(summary, TEMPLATES_SUMMARY_MSG_SET_SKILL,
                     reinterpret_cast<uintptr_t>(&d->skill), 0);
    FrameRequestLayout(d->frameId);
}

// The code box's text decoded into the record of the dialog's kind.
void TcParse(TcDialog* d) {
    // Guards the choice below, which would treat an unset kind as a skill build.
    if (d->kind >= ACCOUNT_TEMPLATE_TYPES)
        return;
    const std::u16string code = TcBoxText(d, TEMPLATES_CODE_CHILD_CODE, TEMPLATES_CODE_CODE_CHARS);
    uint32_t error = ACCOUNT_TEMPLATE_ERROR_INVALID;
    // The decoder's answer is the only thing that makes typed text valid. The reason in error is
    // not shown; bad text just empties the summary and disables the buttons.
    d->valid = d->kind == ACCOUNT_TEMPLATE_TYPE_EQUIP
                   ? AccountTemplateDecodeEquip(code.c_str(), &d->equip, &error)
                   : AccountTemplateDecodeSkill(code.c_str(), &d->skill, &error);
    TcUpdateButtons(d);
    TcUpdateSummary(d);
}

// The captured build's code into the code box, and for the controlled
// character a proposed name.
void TcShowCode(TcDialog* d) {
    // Checked before encoding, so that no code is shown for a skill build that a code cannot
    // express. With valid false, TcUpdateButtons also wipes the captured record.
    if (d->kind == ACCOUNT_TEMPLATE_TYPE_SKILL && !TemplatesSkillDataIsEncodable(d->skill)) {
        LogMsg(LOG_ERROR, "Templates: the build of agent %u does not fit a template code",
               d->source);
        d->valid = false;
        TcUpdateButtons(d);
        return;
    }
    TArray<char16_t> code;
    if (d->kind == ACCOUNT_TEMPLATE_TYPE_EQUIP)
        AccountTemplateEncodeEquip(d->equip, &code);
    else
        AccountTemplateEncodeSkill(d->skill, &code);
    if (const FrameId box = TcChild(d, TEMPLATES_CODE_CHILD_CODE))
        CtlEditSetText(box, code.Ptr() ? code.Ptr() : u"");
    // The test for a nonzero source keeps 0 from matching 0 when no character is controlled.
    if (d->source && d->source == CharCliAgentGetControlled()) {
        const std::u16string proposed = TextEncodeFormat(
            d->kind == ACCOUNT_TEMPLATE_TYPE_EQUIP ? TEMPLATES_CODE_TEXT_NAME_EQUIP
                                                   : TEMPLATES_CODE_TEXT_NAME_SKILL,
            {TextCoded(TEXT_PARAM_CODED1, d->sourceName.c_str())});
        // The proposal is coded text, so it cannot go into the name box directly. The decoded text
        // comes back to TemplatesCodeProc as FRAME_MSG_TEXT_DECODED under this tag, and that
        // handler fills the box and enables the link.
        FrameDecodeText(d->frameId, proposed.c_str(), TEMPLATES_CODE_DECODE_NAME);
    }
    d->valid = true;
    TcUpdateButtons(d);
}

// Takes the item client's announcement for the awaited inventory. Announcements for other
// inventories are ignored, and so is the awaited one if a valid code was typed meanwhile: the
// typed build is kept.
void TcEquipArrived(TcDialog* d, uint32_t inventory) {
    if (d->valid || d->kind != ACCOUNT_TEMPLATE_TYPE_EQUIP || !d->inventory ||
        inventory != d->inventory)
        return;
    uint32_t spec[ITEM_EQUIP_SPEC_WORDS] = {};
    // Leaves d->inventory set on failure, so that a later announcement can still deliver the
    // build.
    if (!ItemCliHasEquipSpec(inventory) || !ItemCliGetEquipSpec(inventory, spec)) {
        LogMsg(LOG_ERROR, "Templates: equipment of inventory %u announced but not held; waiting",
               inventory);
        return;
    }
    // Dropped entries do not reject the build: with two bad entries the rest is still shown, and
    // the count goes to the log.
    if (const uint32_t dropped = TemplatesSaveEquipFromSpec(spec, &d->equip))
        LogMsg(LOG_ERROR, "Templates: %u equipment entries of inventory %u left out (bad values)",
               dropped, inventory);
    // Ends the wait before the build is shown, so a second announcement cannot overwrite what the
    // user edits from here on.
    d->inventory = 0;
    TcShowCode(d);
    TcUpdateSummary(d);
}

void TcApply(TcDialog* d) {
    const uint32_t target = CharCliAgentGetControlled();
    if (!d->valid || !target)
        return;
    // The record may have become pending since the buttons were last updated, so the button's
    // state is not relied on. The skill helper is not called in that case.
    if (d->kind == ACCOUNT_TEMPLATE_TYPE_SKILL && PartyCliHasPendingRecord()) {
        LogMsg(LOG_DEBUG, "Templates: code applied while the party record is pending; refused");
    } else if (d->kind == ACCOUNT_TEMPLATE_TYPE_EQUIP) {
        // The helper checks first: a build that stopped fitting sends
        // nothing and the chat says why.
        TemplatesEquipmentApply(target, &d->equip);
    } else {
        TemplatesSkillsApply(target, &d->skill);
    }
    // Applying can change what fits, and a refusal means the Apply button was out of date; either
    // way its state is worked out anew.
    TcUpdateButtons(d);
}

// Hands the build to the save dialog by value, through a broadcast, rather than opening that
// dialog directly.
void TcSave(const TcDialog* d) {
    if (!d->valid)
        return;
    TemplatesSaveRequest request{};
    request.kind = d->kind;
    // Zero because the request carries the build itself, which may have been edited since it was
    // captured from an agent.
    request.sourceAgentId = 0;
    if (d->kind == ACCOUNT_TEMPLATE_TYPE_EQUIP)
        request.equip = d->equip;
    else
        request.skill = d->skill;
    // The request lives on this function's stack, so a receiver may use the pointer only during
    // the broadcast and must copy what it keeps.
    FrameBroadcastMsg(FRAME_MSG_GAME + TEMPLATES_UI_OPEN_SAVE,
                      reinterpret_cast<uintptr_t>(&request), 0);
}

void TcChatLink(const TcDialog* d) {
    const std::u16string name = TcName(d);
    if (!d->valid || name.empty())
        return;
    const std::u16string link = d->kind == ACCOUNT_TEMPLATE_TYPE_EQUIP
                                    ? TemplatesCodeLinkText(name.c_str(), d->equip)
                                    : TemplatesCodeLinkText(name.c_str(), d->skill);
    // The text belongs to the local string, so the pointer is good only until this function
    // returns.
    FrameBroadcastMsg(GM_UI_CHAT_INSERT, reinterpret_cast<uintptr_t>(link.c_str()), 0);
}

FrameId TcButton(FrameId parent, uint32_t code, uint32_t text, const char16_t* name) {
    const FrameId button = FrameCreate(parent, TC_BUTTON_STYLES, code, UiCtlBtnProc, 0, name);
    if (button)
        CtlBtnSetText(button, TextEncodeId(text));
    return button;
}

FrameId TcLabel(FrameId parent, uint32_t code, uint32_t text, const char16_t* name) {
    const FrameId label = FrameCreate(parent, TC_LABEL_STYLES, code, CtlTextProc, 0, name);
    if (label)
        CtlTextSetText(label, TextEncodeId(text));
    return label;
}

// The limit given here must equal the one TcBoxText is called with for the same box; a longer text
// would not fit that function's buffer.
FrameId TcBox(FrameId parent, uint32_t styles, uint32_t code, uint32_t chars,
              const char16_t* name) {
    const FrameId box = FrameCreate(parent, styles, code, UiCtlEditProc, 0, name);
    if (box)
        FrameSendMsg(box, CTL_EDIT_MSG_SET_MAX_CHARS, chars, 0);
    return box;
}

// Builds the children first and then fills them from one of four starts: a skill build read from
// the agent at once, an equipment build requested and shown later, the request's own name and
// code, or nothing for a refused request. The children must exist first because TcShowCode and
// TcParse work through the boxes.
void TcCreate(TcDialog* d, const TemplatesCodeRequest* request) {
    if (!request) {
        LogMsg(LOG_ERROR, "Templates: code dialog without a request");
    } else if (request->templateType >= ACCOUNT_TEMPLATE_TYPES) {
        LogMsg(LOG_ERROR, "Templates: code dialog for kind %u refused", request->templateType);
    } else {
        // The source is taken only together with an accepted kind, so a refused request cannot
        // start a capture.
        d->kind = request->templateType;
        d->source = request->sourceAgentId;
    }
    if (d->source) {
        const char16_t* name = CharCliAgentGetName(d->source);
        if (!name)
            LogMsg(LOG_ERROR, "Templates: code dialog for agent %u without a name", d->source);
        d->sourceName = name ? name : u"";
    }
    const FrameId self = d->frameId;
    TcButton(self, TEMPLATES_CODE_CHILD_CLOSE, TEMPLATES_LOAD_TEXT_CLOSE, u"Close");
    TcButton(self, TEMPLATES_CODE_CHILD_APPLY, TEMPLATES_CODE_TEXT_APPLY, u"Apply");
    TcButton(self, TEMPLATES_CODE_CHILD_SAVE, TEMPLATES_CODE_TEXT_SAVE, u"Save");
    TcButton(self, TEMPLATES_CODE_CHILD_LINK, TEMPLATES_CODE_TEXT_LINK, u"ChatLink");
    TcLabel(self, TEMPLATES_CODE_CHILD_CODE_LABEL, TEMPLATES_CODE_TEXT_CODE_LABEL, u"CodeLabel");
    TcLabel(self, TEMPLATES_CODE_CHILD_NAME_LABEL, TEMPLATES_CODE_TEXT_NAME_LABEL, u"NameLabel");
    TcBox(self, TC_CODE_STYLES, TEMPLATES_CODE_CHILD_CODE, TEMPLATES_CODE_CODE_CHARS, u"Code");
    TcBox(self, TC_NAME_STYLES, TEMPLATES_CODE_CHILD_NAME, TEMPLATES_CODE_NAME_CHARS, u"Name");
    if (const FrameId summary = FrameCreate(self, TC_SUMMARY_STYLES, TEMPLATES_CODE_CHILD_SUMMARY,
                                            TemplatesSummaryProc, 0, u"Summary"))
        FrameSendMsg(summary, TEMPLATES_SUMMARY_MSG_SET_TARGET, d->source, 0);

    if (d->source && d->kind == ACCOUNT_TEMPLATE_TYPE_SKILL) {
        TemplatesSkillDataFromAgent(d->source, &d->skill);
        TcShowCode(d);
    } else if (d->source && d->kind == ACCOUNT_TEMPLATE_TYPE_EQUIP) {
        if (const uint32_t inventory = GmItemGetAgentInventory(d->source)) {
            // Stored before the request, because TcEquipArrived accepts an answer only for the
            // inventory noted here.
            d->inventory = inventory;
            ItemCliRequestEquipSpec(inventory);
        } else {
            // The server has not given the agent an inventory: nothing to show.
            LogMsg(LOG_ERROR, "Templates: agent %u has no inventory to show", d->source);
        }
        // Nothing is valid yet, so this disables Apply, Save and Chat link until the equipment
        // arrives or a code is typed.
        TcUpdateButtons(d);
    } else if (request && d->kind < ACCOUNT_TEMPLATE_TYPES) {
        // The storage menu's Code entry without an agent has neither.
        if (const FrameId summary = TcChild(d, TEMPLATES_CODE_CHILD_SUMMARY))
            FrameSendMsg(summary, TEMPLATES_SUMMARY_MSG_SET_NAME,
                         reinterpret_cast<uintptr_t>(request->name), 0);
        if (const FrameId box = TcChild(d, TEMPLATES_CODE_CHILD_NAME))
            CtlEditSetText(box, request->name ? request->name : u"");
        if (const FrameId box = TcChild(d, TEMPLATES_CODE_CHILD_CODE))
            CtlEditSetText(box, request->code.Ptr() ? request->code.Ptr() : u"");
        // Runs after both boxes are filled, since it reads the code from one and the link button
        // depends on the other.
        TcParse(d);
    } else {
        TcUpdateButtons(d);
    }
    // TcParse has already done this on its path, but the other paths have not; for a pending
    // equipment build it shows the title over an empty summary.
    TcUpdateSummary(d);
    FrameRegisterMsg(self, FRAME_MSG_GAME + ITEM_UI_EQUIP_SPEC);
    FrameRegisterMsg(self, FRAME_MSG_GAME + PARTY_UI_LOCK);
}

// Routes the children's notifications. Close leaves the switch at once, so the dialog's state is
// not touched after FrameDestroy.
void TcNotify(TcDialog* d, const FrameMsgNotify& n) {
    switch (n.childCode) {
        case TEMPLATES_CODE_CHILD_CLOSE:
            if (n.notifyId == CTLBTN_NOTIFY_CLICKED)
                FrameDestroy(d->frameId);
            return;
        case TEMPLATES_CODE_CHILD_APPLY:
            if (n.notifyId == CTLBTN_NOTIFY_CLICKED)
                TcApply(d);
            return;
        case TEMPLATES_CODE_CHILD_SAVE:
            if (n.notifyId == CTLBTN_NOTIFY_CLICKED)
                TcSave(d);
            return;
        case TEMPLATES_CODE_CHILD_LINK:
            if (n.notifyId == CTLBTN_NOTIFY_CLICKED)
                TcChatLink(d);
            return;
        case TEMPLATES_CODE_CHILD_CODE:
        case TEMPLATES_CODE_CHILD_NAME:
            // A change of the name also goes through TcParse. The code text is the same, so the
            // build is too, but the link button has to follow whether the name is empty.
            if (n.notifyId == CTL_EDIT_NOTIFY_CHANGED)
                TcParse(d);
            else if (n.notifyId == CTL_EDIT_NOTIFY_ESCAPE)
                FrameSetKeyFocus(0);
            return;
        default:
            return;
    }
}

// One line of a label beside its box; returns the line's height.
float TcPlaceLine(const TcDialog* d, uint32_t labelCode, uint32_t boxCode, float margins[4]) {
    const FrameId box = TcChild(d, boxCode);
    const float boxHeight = TemplatesDialogHeight(box, margins[2] - margins[0]);
    // A copy, so that placing the label and box cannot change the caller's margins; only the
    // line's height is taken off them below.
    float line[4] = {margins[0], margins[1], margins[2], margins[3]};
    if (const FrameId label = TcChild(d, labelCode)) {
        FrameMarginsParams params{};
        params.inputMask = FrameMarginsParams::INPUT_HEIGHT_MIN;
        // The label is made at least as high as the box, so that both cover the same line.
        params.height = boxHeight;
        TemplatesDialogPlace(label, TC_PLACE_LABEL, line, &params);
    }
    if (box) {
        FrameMarginsParams params{};
        params.inputMask = FrameMarginsParams::INPUT_WIDTH_EXACT;
        params.width = TEMPLATES_CODE_BOX_WIDTH;
        TemplatesDialogPlace(box, TC_PLACE_BOX, line, &params);
    }
    // Margins are {left, bottom, right, top}: the line comes off the top.
    const float height =
        std::max(boxHeight, TemplatesDialogHeight(TcChild(d, labelCode), margins[2]));
    // The top never passes the bottom: with 10 left and a line of 20 it stops at the bottom, while
    // the full 20 is still returned for the wanted height.
    margins[3] = std::max(margins[1], margins[3] - height);
    return height;
}

// Works from the top down through summary, name line, code line and button row, each using what
// the ones before left in margins, so the order of the calls is the order on screen. The heights
// are summed on the way to ask for the height the dialog needs.
void TcLayout(const TcDialog* d, float width, float height) {
    float margins[4] = {0, 0, width, height};
    const FrameId summary = TcChild(d, TEMPLATES_CODE_CHILD_SUMMARY);
    const float summaryWidth = d->kind == ACCOUNT_TEMPLATE_TYPE_SKILL
                                   ? std::min(width, TEMPLATES_CODE_SKILL_SUMMARY_WIDTH)
                                   : width;
    const float summaryHeight = TemplatesDialogHeight(summary, summaryWidth);
    if (summary)
        TemplatesDialogPlace(summary, TC_PLACE_SUMMARY, margins, nullptr);
    // Half a font height between the parts: half a label's line.
    const float gap = TemplatesDialogHeight(TcChild(d, TEMPLATES_CODE_CHILD_NAME_LABEL), width) / 2;
    FrameMarginsInset(gap, FRAME_MARGINS_TOP, margins);
    const float nameLine =
        TcPlaceLine(d, TEMPLATES_CODE_CHILD_NAME_LABEL, TEMPLATES_CODE_CHILD_NAME, margins);
    FrameMarginsInset(gap, FRAME_MARGINS_TOP, margins);
    const float codeLine =
        TcPlaceLine(d, TEMPLATES_CODE_CHILD_CODE_LABEL, TEMPLATES_CODE_CHILD_CODE, margins);
    FrameMarginsInset(gap, FRAME_MARGINS_TOP, margins);
    float buttons = 0;
    for (const uint32_t code :
         {TEMPLATES_CODE_CHILD_CLOSE, TEMPLATES_CODE_CHILD_SAVE, TEMPLATES_CODE_CHILD_APPLY}) {
        const FrameId button = TcChild(d, code);
        if (!button)
            continue;
        // The buttons and the link share one row, so the row counts once, with its tallest member,
        // and not as a sum.
        buttons = std::max(buttons, TemplatesDialogHeight(button, width));
        FrameMarginsParams params{};
        params.inputMask = FrameMarginsParams::INPUT_WIDTH_MIN;
        params.width = TC_BUTTON_MIN_WIDTH;
        TemplatesDialogPlace(button, TC_PLACE_BUTTON, margins, &params);
        // The gap comes off the right margin after each button, so the order of the list above
        // decides where the buttons stand.
        FrameMarginsInset(gap, FRAME_MARGINS_RIGHT, margins);
    }
    if (const FrameId link = TcChild(d, TEMPLATES_CODE_CHILD_LINK)) {
        buttons = std::max(buttons, TemplatesDialogHeight(link, width));
        TemplatesDialogPlace(link, TC_PLACE_LINK, margins, nullptr);
    }
    // Built from measured heights, not from the clamped margins, so a dialog that is too short
    // still asks for its full height. For example a summary of 120, three gaps of 8, two lines of
    // 22 and buttons of 24 give 120 + 24 + 44 + 24 = 212.
    const uint32_t defSize[2] = {
        0, uint32_t(std::lround(summaryHeight + 3 * gap + nameLine + codeLine + buttons))};
    FrameSetDefSize(d->frameId, defSize);
}

}  // namespace

uint32_t TemplatesCodeProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    // UiCtlDialogLife supplies the TcDialog that belongs to this frame; the lambda fills a new one
    // from the create parameter, a TemplatesCodeRequest pointer that may be null. A message
    // without a dialog gets the default handling.
    TcDialog* d = UiCtlDialogLife<TcDialog>(hdr, p1, [](TcDialog* made, uintptr_t param) {
        TcCreate(made, reinterpret_cast<const TemplatesCodeRequest*>(param));
    });
    if (!d)
        return FrameDefProc(hdr, p1, p2);
    switch (hdr->msgId) {
        case FRAME_MSG_NOTIFY:
            if (p1)
                TcNotify(d, *reinterpret_cast<const FrameMsgNotify*>(p1));
            return 0;
        case FRAME_MSG_LAYOUT: {
            const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
            TcLayout(d, layout->clientWidth, layout->clientHeight);
            return 0;
        }
        case FRAME_MSG_TEXT_DECODED: {
            const auto* decoded = reinterpret_cast<const FrameMsgTextDecoded*>(p1);
            // The tag tells the proposed name from any other decoded text. The buttons are updated
            // because the link may now have its name.
            if (decoded && decoded->tag == TEMPLATES_CODE_DECODE_NAME && decoded->text) {
                if (const FrameId box = TcChild(d, TEMPLATES_CODE_CHILD_NAME))
                    CtlEditSetText(box, decoded->text);
                TcUpdateButtons(d);
            }
            return 0;
        }
        case FRAME_MSG_GAME + ITEM_UI_EQUIP_SPEC:
            if (p1)
                TcEquipArrived(d, *reinterpret_cast<const uint32_t*>(p1));
            return 0;
        case FRAME_MSG_GAME + PARTY_UI_LOCK:
            // The party's pending record affects whether a skill build can be applied. Rereading
            // the code box refreshes Apply along with everything else, and an empty box simply
            // stays invalid, so a wait for equipment goes on.
            TcParse(d);
            return 0;
        default:
            return FrameDefProc(hdr, p1, p2);
    }
}
