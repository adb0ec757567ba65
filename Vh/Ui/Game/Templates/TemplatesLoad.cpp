// The template load dialog: the template browser of one kind, the chosen
// template's summary, and Load, which applies it to the target agent, tells
// the chat and closes the dialog.
//
// Invariants:
// - Load is enabled only for a readable template that fits the target now;
//   a press re-checks, so a state that changed since the buttons were last
//   updated never applies a wrong build (the explanation goes to the chat
//   and the dialog stays open).
// - Once the target is gone (a deactivated hero) it stays 0: Load is
//   disabled for good and the notice says why.
// - The request comes from the game view; a missing or bad one is logged
//   and leaves a dialog without a target rather than asserting.
#include "Vh/Ui/Game/Templates/TemplatesLoad.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Text/Text.h"
#include "Vh/Account/AccountCli.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Char/Cli/CharHero.h"
#include "Vh/Chat/ChatLog.h"
#include "Vh/Comm/CommCli.h"
#include "Vh/Const/Const.h"
#include "Vh/Party/Cli/PartyClient.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"
#include "Vh/Ui/Game/Templates/Templates.h"
#include "Vh/Ui/Game/Templates/TemplatesHelpers.h"
#include "Vh/Ui/Game/Templates/TemplatesList.h"
#include "Vh/Ui/Game/Templates/TemplatesSummary.h"
#include "Vh/Ui/UiTip.h"

#include <algorithm>
#include <cmath>
#include <string>

// TemplatesLoadProc turns frame messages into calls on one TldDialog: TldCreate builds the
// children, TldNotify reacts to them and TldLayout places them. The dialog state holds no
// selection; TldSelection asks the list at the moment of need, and TldUpdateButtons and TldLoad
// both put the answer through TldRead and then TldCanApply, so button state and press follow the
// same rules. TldTargetGone clears the target that those checks depend on. The functions outside
// the unnamed namespace turn a store error into a chat text and give layouts their placing and
// measuring, which the manage dialog shares.
uint32_t TemplatesLoadResultTextId(uint32_t storeError) {
    switch (storeError) {
        case ACCOUNT_TEMPLATE_ERROR_NONE:
            return TEMPLATES_LOAD_TEXT_DONE;
        case ACCOUNT_TEMPLATE_ERROR_INVALID:
            return TEMPLATES_LOAD_TEXT_ERROR_DATA;
        case ACCOUNT_TEMPLATE_ERROR_FILE:
            return TEMPLATES_LOAD_TEXT_ERROR_FILE;
        default:
            return TEMPLATES_LOAD_TEXT_ERROR_OTHER;
    }
}

// The caller's array itself is corrected, so children placed afterwards start from the collapsed
// rectangle too. With left 80 and right 50, right becomes 80 and the width left is 0. The
// correction happens even when child is 0.
void TemplatesDialogPlace(FrameId child, uint32_t marginsFlags, float margins[4],
                          FrameMarginsParams* params) {
    margins[2] = std::max(margins[0], margins[2]);
    margins[3] = std::max(margins[1], margins[3]);
    if (child)
        FrameMarginsPlace(child, marginsFlags, margins, params);
}

// The zero size is written first, so the early return for a hidden or missing child still leaves a
// usable answer.
void TemplatesDialogMeasure(FrameId child, float width, float size[2]) {
    size[0] = size[1] = 0;
    if (!child || !FrameIsShown(child))
        return;
    // Offering at least 1 unit of width keeps the upper bound of the clamp below above its lower
    // bound of 0, as std::clamp requires. A width of -20 is measured as 1.
    const float available[2] = {std::max(width, 1.0f), TEMPLATES_DIALOG_MEASURE_LIMIT};
    FrameCalcSize(child, available, size);
    for (int axis = 0; axis < 2; ++axis)
        size[axis] = std::clamp(size[axis], 0.0f, available[axis]);
}

// Layouts can add these heights without first testing whether the child exists or is shown,
// because such a child adds 0.
float TemplatesDialogHeight(FrameId child, float width) {
    float size[2] = {0, 0};
    TemplatesDialogMeasure(child, width, size);
    return size[1];
}

namespace {

constexpr uint32_t TLD_BUTTON_STYLES = 0x40100;
constexpr uint32_t TLD_NOTICE_MOUSE_FLAGS = 17;
constexpr int32_t TLD_NOTICE_LAYER = 1;
constexpr uint32_t TLD_BUTTON_ROW = 0x89;
constexpr uint32_t TLD_BUTTON_LEFT = 0x85;
constexpr uint32_t TLD_SUMMARY_PLACE = 0x121;
constexpr uint32_t TLD_LIST_PLACE = 0x60;
constexpr float TLD_BUTTON_MIN_WIDTH = 100;

struct TldDialog {
    FrameId frameId = 0;
    // One past the last valid kind. It stays here when the request is missing or refused, and
    // target then stays 0 as well, which keeps TldUpdateButtons and TldLoad from reading a
    // template.
    uint32_t kind = ACCOUNT_TEMPLATE_TYPES;
    // 0 means no agent. It is set once in TldCreate and goes back to 0 in TldTargetGone; nothing
    // sets it again after that.
    uint32_t target = 0;
    // The text id last given to the Open button, kept so that TEMPLATES_LOAD_MSG_GET_OPEN_TEXT can
    // answer without asking the button.
    uint32_t openText = TEMPLATES_LOAD_TEXT_OPEN;
    // Taken while the agent is known and kept as a copy, because the notice and the chat line need
    // the name when the target may already be gone.
    std::u16string targetName;  // coded
};

FrameId TldChild(const TldDialog* d, uint32_t code) {
    return FrameGetChild(d->frameId, code);
}

// A template's data by the dialog's kind; the store's error otherwise.
struct TldData {
    // TldRead fills just the member that matches the dialog's kind; the other stays zeroed and
    // must not be used.
    AccountTemplateDataSkill skill{};
    AccountTemplateDataEquip equip{};
};
bool TldRead(const TldDialog* d, uint32_t templateId, TldData* data, uint32_t* error) {
    *error = ACCOUNT_TEMPLATE_ERROR_FILE;
    // The error was set to the file error above, so this early return already carries a reason
    // that TldLoad can report.
    if (!AccountCliTemplateIsValid(templateId))
        return false;  // forgotten by a reload elsewhere: as if the file vanished
    // A kind other than equipment is read as a skill template. A refused kind does not get this
    // far, since both callers test the target first and it is 0 then.
    return d->kind == ACCOUNT_TEMPLATE_TYPE_EQUIP
               ? AccountCliTemplateGetEquip(templateId, &data->equip, error)
               : AccountCliTemplateGetSkill(templateId, &data->skill, error);
}

// Whether the data fits the target; else the Load button's explanation.
bool TldCanApply(const TldDialog* d, const TldData& data, const char16_t** why) {
    // primary starts out of range, so if the equipment check does not fill it in, the test for a
    // named explanation fails and the location text is used.
    uint32_t flags = 0;
    uint32_t primary = CHAR_PROFESSIONS;
    uint32_t secondary = CHAR_PROFESSION_NONE;
    bool fits = false;
    if (d->kind == ACCOUNT_TEMPLATE_TYPE_EQUIP) {
        // The equipment check reports the profession itself through primary, while for skills both
        // professions are taken from the template.
        fits = TemplatesEquipmentCanApply(d->target, &data.equip, &flags, &primary);
    } else {
        fits = TemplatesSkillsCanApply(d->target, &data.skill, &flags);
        primary = data.skill.profPrimary;
        secondary = data.skill.profSecondary;
    }
    *why = nullptr;
    // why is null here, and TldSetTip takes null as the order to remove an older explanation.
    if (fits)
        return true;
    // The explanations name professions; the location alone has its own line.
    const bool named =
        (flags & (TEMPLATES_CAN_APPLY_ERROR_PROFESSION | TEMPLATES_CAN_APPLY_ERROR_SECONDARY)) &&
        primary < CHAR_PROFESSIONS && secondary < CHAR_PROFESSIONS;
    *why = named ? TemplatesGetApplyErrorText(d->target, flags, primary, secondary)
                 : TextEncodeId(TEMPLATES_TEXT_LOCATION);
    return false;
}

// Callers read the answer in four ways: a template with an id is a chosen template, a template
// with id 0 is no choice, a folder with an id can be opened, and a folder with id 0 is the way to
// the parent. If there is no list, the starting value is returned unchanged.
TemplatesListSelection TldSelection(const TldDialog* d) {
    TemplatesListSelection selection{0, 1};
    if (const FrameId list = TldChild(d, TEMPLATES_LOAD_CHILD_LIST))
        FrameSendMsg(list, TEMPLATES_LIST_MSG_GET_SELECTION,
                     reinterpret_cast<uintptr_t>(&selection), 0);
    return selection;
}

void TldSetTip(FrameId button, const char16_t* tip) {
    if (!tip) {
        FrameClearTip(button);
        return;
    }
    // The size is in bytes and includes the terminator: a tip of 5 characters gives (5 + 1) * 2 =
    // 12.
    FrameSetTip(button, 0, UiTipTextProc, tip, uint32_t((StrLen(tip) + 1) * sizeof(char16_t)));
}

// Derives the state of Load and Open afresh from the selection, the target, the store and the
// party, so it can be called after any change without knowing what changed. It does nothing until
// both buttons exist.
void TldUpdateButtons(TldDialog* d) {
    const FrameId load = TldChild(d, TEMPLATES_LOAD_CHILD_LOAD);
    const FrameId open = TldChild(d, TEMPLATES_LOAD_CHILD_OPEN);
    if (!load || !open)
        return;
    const TemplatesListSelection selection = TldSelection(d);
    if (!selection.isTemplate) {
        d->openText = selection.id ? TEMPLATES_LOAD_TEXT_OPEN : TEMPLATES_LOAD_TEXT_OPEN_PARENT;
        CtlBtnSetText(open, TextEncodeId(d->openText));
        FrameShow(open, true);
        FrameShow(load, false);
        // Disabled as well as hidden, because TldNotify passes an activated list entry on to Load
        // as a press.
        FrameEnable(load, false);
        TldSetTip(load, nullptr);
        // TldLayout gives the second place in the row to whichever of Load and Open is shown, so a
        // swap needs a new layout.
        FrameRequestLayout(d->frameId);
        return;
    }
    FrameShow(open, false);
    FrameShow(load, true);
    bool enable = false;
    const char16_t* why = nullptr;
    TldData data;
    uint32_t error = 0;
    // The tests run from left to right, so the store is not read without an id and a target. If
    // reading fails, why stays null and Load is disabled without a tip; error is not used here.
    if (selection.id && d->target && TldRead(d, selection.id, &data, &error)) {
        enable = TldCanApply(d, data, &why);
        // A skill change waits for the party's pending record.
        if (enable && d->kind == ACCOUNT_TEMPLATE_TYPE_SKILL && PartyCliHasPendingRecord())
            enable = false;
    }
    // A pending party record also ends here with why null, so Load is grey without a tip until
    // PARTY_UI_LOCK or another update runs this function again.
    FrameEnable(load, enable);
    TldSetTip(load, why);
    FrameRequestLayout(d->frameId);
}

// Asks for the selection and checks everything again rather than relying on the button. There are
// three ways out: nothing to load, which returns silently; a refused load, which keeps the dialog
// open; and an applied or unreadable template, which is reported before the dialog closes.
void TldLoad(TldDialog* d) {
    const TemplatesListSelection selection = TldSelection(d);
    if (!selection.isTemplate || !selection.id || !d->target)
        return;
    TldData data;
    uint32_t error = 0;
    // A failed read skips the block with the store's reason in error, which then picks the chat
    // line below.
    if (TldRead(d, selection.id, &data, &error)) {
        const char16_t* why = nullptr;
        const bool pending = d->kind == ACCOUNT_TEMPLATE_TYPE_SKILL && PartyCliHasPendingRecord();
        // When pending is true TldCanApply is not called, so the template may well fit; that is
        // why the branch below logs instead of calling an apply function.
        if (pending || !TldCanApply(d, data, &why)) {
            // The state changed since the buttons were updated: the apply
            // tells the chat why (and sends nothing); the dialog stays.
            if (pending)
                LogMsg(LOG_DEBUG, "Templates: load refused while the party record is pending");
            else if (d->kind == ACCOUNT_TEMPLATE_TYPE_EQUIP)
                TemplatesEquipmentApply(d->target, &data.equip);
            else
                TemplatesSkillsApply(d->target, &data.skill);
            // The buttons still showed the old state, or the press would not have come this far;
            // bring them in line with the refusal.
            TldUpdateButtons(d);
            return;
        }
        if (d->kind == ACCOUNT_TEMPLATE_TYPE_EQUIP)
            TemplatesEquipmentApply(d->target, &data.equip);
        else
            TemplatesSkillsApply(d->target, &data.skill);
        // TldRead puts the file error into this variable before it reads, so it is set explicitly
        // here to select the text for an applied template.
        error = ACCOUNT_TEMPLATE_ERROR_NONE;
    }
    // The read may have failed because the store no longer knows the id, so the name is asked for
    // only after a new check and is empty otherwise.
    const char16_t* name =
        AccountCliTemplateIsValid(selection.id) ? AccountCliTemplateGetName(selection.id) : u"";
    // Held in a local string because the text parameter below takes a pointer into it, which must
    // stay valid until the text is encoded.
    const std::u16string kindName = TemplatesGetTypeName(TEMPLATES_STORE_LOCAL, d->kind);
    CommCliShowCodedText(CHAT_CHANNEL_SYSTEM,
                         TextEncodeFormat(TemplatesLoadResultTextId(error),
                                          {TextCoded(TEXT_PARAM_CODED1, d->targetName.c_str()),
                                           TextCoded(TEXT_PARAM_CODED1 + 1, kindName.c_str()),
                                           TextStr(TEXT_PARAM_STR1, name)}));
    // Comes last because the chat line above still reads the target's name from d.
    FrameDestroy(d->frameId);
}

// Clearing the target first matters: the update at the end then finds no target and disables Load,
// and a repeated deactivation message no longer matches in TemplatesLoadProc.
void TldTargetGone(TldDialog* d) {
    d->target = 0;
    // The notice is created once; if it already exists, its text and colour are left as they are.
    if (!TldChild(d, TEMPLATES_LOAD_CHILD_NOTICE)) {
        if (const FrameId notice =
                FrameCreate(d->frameId, TEMPLATES_LOAD_NOTICE_STYLES, TEMPLATES_LOAD_CHILD_NOTICE,
                            CtlTextProc, 0, u"Notice")) {
            FramePushClass(notice, UiCtlTipProc, 0);
            FrameSetMouseFlags(notice, TLD_NOTICE_MOUSE_FLAGS, 0);
            FrameSetLayer(notice, TLD_NOTICE_LAYER);
            CtlTextSetColor(notice, TEMPLATES_LOAD_NOTICE_COLOR);
            CtlTextSetText(notice,
                           TextEncodeFormat(TEMPLATES_LOAD_TEXT_GONE,
                                            {TextCoded(TEXT_PARAM_CODED1, d->targetName.c_str())}));
        }
    }
    if (const FrameId list = TldChild(d, TEMPLATES_LOAD_CHILD_LIST))
        FrameSendMsg(list, TEMPLATES_LIST_MSG_SET_TARGET, 0, 0);
    if (const FrameId summary = TldChild(d, TEMPLATES_LOAD_CHILD_SUMMARY))
        FrameSendMsg(summary, TEMPLATES_SUMMARY_MSG_SET_TARGET, 0, 0);
    // Besides disabling Load this requests a layout, which is what gives the new notice its
    // rectangle over the list.
    TldUpdateButtons(d);
}

// The code becomes the childCode by which TldNotify tells the buttons apart, so it must be the
// ETemplatesLoadChild value of that button.
FrameId TldButton(FrameId parent, uint32_t code, uint32_t text, const char16_t* name) {
    const char16_t* caption = TextEncodeId(text);
    const FrameId button = FrameCreate(parent, TLD_BUTTON_STYLES, code, UiCtlBtnProc,
                                       reinterpret_cast<uintptr_t>(caption), name);
    if (button)
        CtlBtnSetText(button, TextEncodeId(text));
    return button;
}

// The children are created even when the request is refused, so the user gets a dialog that can be
// closed. kind and target are copied, and the request is not kept after this call.
void TldCreate(TldDialog* d, const TemplatesLoadRequest* request) {
    if (!request) {
        LogMsg(LOG_ERROR, "Templates: load dialog without a request");
    } else if (request->kind >= ACCOUNT_TEMPLATE_TYPES) {
        LogMsg(LOG_ERROR, "Templates: load dialog for kind %u refused", request->kind);
    } else {
        d->kind = request->kind;
        d->target = request->targetAgentId;
        if (!d->target)
            LogMsg(LOG_ERROR, "Templates: load dialog without a target");
        else
            d->targetName = CharCliAgentGetName(d->target);
    }
    const FrameId self = d->frameId;
    TldButton(self, TEMPLATES_LOAD_CHILD_CLOSE, TEMPLATES_LOAD_TEXT_CLOSE, u"Close");
    TldButton(self, TEMPLATES_LOAD_CHILD_LOAD, TEMPLATES_LOAD_TEXT_LOAD, u"Load");
    TldButton(self, TEMPLATES_LOAD_CHILD_OPEN, TEMPLATES_LOAD_TEXT_OPEN, u"Open");
    TldButton(self, TEMPLATES_LOAD_CHILD_REFRESH, TEMPLATES_LOAD_TEXT_REFRESH, u"Refresh");
    if (const FrameId summary =
            FrameCreate(self, TEMPLATES_LOAD_SUMMARY_STYLES, TEMPLATES_LOAD_CHILD_SUMMARY,
                        TemplatesSummaryProc, 0, u"Summary"))
        FrameSendMsg(summary, TEMPLATES_SUMMARY_MSG_SET_TARGET, d->target, 0);
    if (const FrameId list =
            FrameCreate(self, 0, TEMPLATES_LOAD_CHILD_LIST, TemplatesListProc, 0, u"List")) {
        FrameSendMsg(list, TEMPLATES_LIST_MSG_SET_TARGET, d->target, 0);
        // A refused request lists nothing.
        FrameSendMsg(list, TEMPLATES_LIST_MSG_SET_KIND, d->kind, 0);
    }
    // Has to follow the creation of the buttons and the list: it gives up without both buttons and
    // reads the selection from the list.
    TldUpdateButtons(d);
    // These two sums are matched again in TemplatesLoadProc. The first tells that a hero was
    // deactivated, the second is the cue to look at the pending party record again.
    FrameRegisterMsg(self, FRAME_MSG_GAME + CHAR_UI_HERO_DEACTIVATED);
    FrameRegisterMsg(self, FRAME_MSG_GAME + PARTY_UI_LOCK);
}

// The first switch deals with the buttons and returns; a notification from the list is the one
// case that goes on to the second switch.
void TldNotify(TldDialog* d, const FrameMsgNotify& n) {
    switch (n.childCode) {
        case TEMPLATES_LOAD_CHILD_CLOSE:
            if (n.notifyId == CTLBTN_NOTIFY_CLICKED)
                FrameDestroy(d->frameId);
            return;
        // TldLoad may have destroyed the dialog, so d must not be used after it returns.
        case TEMPLATES_LOAD_CHILD_LOAD:
            if (n.notifyId == CTLBTN_NOTIFY_CLICKED)
                TldLoad(d);
            return;
        case TEMPLATES_LOAD_CHILD_OPEN:
            if (n.notifyId == CTLBTN_NOTIFY_CLICKED) {
                FrameSendMsg(TldChild(d, TEMPLATES_LOAD_CHILD_LIST),
                             TEMPLATES_LIST_MSG_OPEN_SELECTED, 0, 0);
                // Opening a folder changes what the list shows, so the choice between Load and
                // Open is made again.
                TldUpdateButtons(d);
            }
            return;
        case TEMPLATES_LOAD_CHILD_REFRESH:
            if (n.notifyId == CTLBTN_NOTIFY_CLICKED)
                FrameSendMsg(TldChild(d, TEMPLATES_LOAD_CHILD_LIST), TEMPLATES_LIST_MSG_RELOAD, 0,
                             0);
            return;
        case TEMPLATES_LOAD_CHILD_LIST:
            break;
        default:
            return;
    }
    const FrameId summary = TldChild(d, TEMPLATES_LOAD_CHILD_SUMMARY);
    switch (n.notifyId) {
        case TEMPLATES_LIST_NOTIFY_DESELECTED:
            TldUpdateButtons(d);
            // Template id 0 tells the summary that nothing is chosen.
            FrameSendMsg(summary, TEMPLATES_SUMMARY_MSG_SET_TEMPLATE, 0, 0);
            return;
        case TEMPLATES_LIST_NOTIFY_ACTIVATED:
            // A disabled Load ignores the press.
            FrameSendMsg(TldChild(d, TEMPLATES_LOAD_CHILD_LOAD), CTLBTN_MSG_PRESS, 0, 0);
            return;
        case TEMPLATES_LIST_NOTIFY_SELECTED: {
            TldUpdateButtons(d);
            const auto* selection = reinterpret_cast<const TemplatesListSelection*>(n.notifyData);
            // A selected folder sends nothing to the summary from here; just a template's id is
            // passed on.
            if (selection && selection->isTemplate)
                FrameSendMsg(summary, TEMPLATES_SUMMARY_MSG_SET_TEMPLATE, selection->id, 0);
            return;
        }
        default:
            return;
    }
}

// margins holds left, bottom, right and top, with y growing upwards. Each placed child takes its
// share, so the order counts: the button row, then the summary above it, then the list in what
// remains.
void TldLayout(const TldDialog* d, float width, float height) {
    float margins[4] = {0, 0, width, height};
    FrameMarginsParams params{};
    const FrameId load = TldChild(d, TEMPLATES_LOAD_CHILD_LOAD);
    const FrameId open = TldChild(d, TEMPLATES_LOAD_CHILD_OPEN);
    const FrameId second = load && FrameIsShown(load) ? load : open;
    for (const FrameId button : {TldChild(d, TEMPLATES_LOAD_CHILD_CLOSE), second}) {
        if (!button)
            continue;
        // Rebuilt for each button, so nothing left over from the previous placement carries into
        // the next.
        params = FrameMarginsParams{};
        params.inputMask = FrameMarginsParams::INPUT_WIDTH_MIN;
        params.width = TLD_BUTTON_MIN_WIDTH;
        TemplatesDialogPlace(button, TLD_BUTTON_ROW, margins, &params);
    }
    const FrameId refresh = TldChild(d, TEMPLATES_LOAD_CHILD_REFRESH);
    if (refresh) {
        params = FrameMarginsParams{};
        params.inputMask = FrameMarginsParams::INPUT_WIDTH_MIN;
        params.width = TLD_BUTTON_MIN_WIDTH;
        TemplatesDialogPlace(refresh, TLD_BUTTON_LEFT, margins, &params);
    }
    // The row is as tall as the taller of Close and Refresh; a missing one counts 0.
    const float buttons =
        std::max(TemplatesDialogHeight(TldChild(d, TEMPLATES_LOAD_CHILD_CLOSE), width),
                 TemplatesDialogHeight(refresh, width));
    // The buttons used up width in their row; the parts above it span the whole dialog again.
    margins[0] = 0;
    margins[2] = width;
    // One unit separates the row from the summary: buttons 24 high give an inset of 25.
    FrameMarginsInset(buttons + 1, FRAME_MARGINS_BOTTOM, margins);
    const FrameId summary = TldChild(d, TEMPLATES_LOAD_CHILD_SUMMARY);
    if (summary)
        TemplatesDialogPlace(summary, TLD_SUMMARY_PLACE, margins, nullptr);
    FrameMarginsInset(3, FRAME_MARGINS_BOTTOM, margins);
    if (const FrameId list = TldChild(d, TEMPLATES_LOAD_CHILD_LIST))
        TemplatesDialogPlace(list, TLD_LIST_PLACE, margins, nullptr);
    if (const FrameId notice = TldChild(d, TEMPLATES_LOAD_CHILD_NOTICE)) {
        // Over the top of the list, across the dialog.
        const float noticeHeight = TemplatesDialogHeight(notice, width);
        // y grows upwards, so this puts the notice against the top edge: a height of 300 and a
        // notice of 40 give 260.
        const float at[2] = {0, height - noticeHeight};
        const float size[2] = {width, noticeHeight};
        FrameSetRect(notice, at, size);
    }
    // Adds up the same parts and gaps as the placement above, so a changed gap must be changed
    // here too. Buttons of 24, the list's 120, a summary of 60 and the gaps 1 and 3 give 208. The
    // measured heights are bounded, so the rounded sum fits the integer.
    const uint32_t defSize[2] = {0,
                                 uint32_t(std::lround(buttons + TEMPLATES_LOAD_LIST_HEIGHT + 1 +
                                                      TemplatesDialogHeight(summary, width) + 3))};
    FrameSetDefSize(d->frameId, defSize);
}

}  // namespace

// UiCtlDialogLife supplies the dialog state and takes the function that fills it in from the
// create parameter. While it returns null there is no state to work on and the message goes to the
// default handling.
uint32_t TemplatesLoadProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    TldDialog* d = UiCtlDialogLife<TldDialog>(hdr, p1, [](TldDialog* made, uintptr_t param) {
        TldCreate(made, reinterpret_cast<const TemplatesLoadRequest*>(param));
    });
    if (!d)
        return FrameDefProc(hdr, p1, p2);
    switch (hdr->msgId) {
        case FRAME_MSG_NOTIFY:
            if (p1)
                TldNotify(d, *reinterpret_cast<const FrameMsgNotify*>(p1));
            return 0;
        case FRAME_MSG_LAYOUT: {
            const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
            TldLayout(d, layout->clientWidth, layout->clientHeight);
            return 0;
        }
        case FRAME_MSG_GAME + CHAR_UI_HERO_DEACTIVATED: {
            const auto* hero = reinterpret_cast<const CharHeroActive*>(p1);
            // Without the test for a target, a dialog that has none would match a message for
            // agent 0.
            if (hero && d->target && hero->agent == d->target)
                TldTargetGone(d);
            return 0;
        }
        case TEMPLATES_LOAD_MSG_GET_OPEN_TEXT:
            if (p2)
                *reinterpret_cast<uint32_t*>(p2) = d->openText;
            return 1;
        // The party's pending record may have come or gone, and a skill template's Load button
        // depends on it.
        case FRAME_MSG_GAME + PARTY_UI_LOCK:
            TldUpdateButtons(d);
            return 0;
        default:
            return FrameDefProc(hdr, p1, p2);
    }
}
