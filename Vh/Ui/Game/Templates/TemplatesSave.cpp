// The template save dialog: the template browser of one kind without a
// target, a name box, the build's summary, and Save, which writes the build
// under the typed name in the folder shown (overwriting a template of that
// name), tells the chat and closes the dialog.
//
// Invariants:
// - Save is enabled only while the record is valid and the name box holds a
//   name; the store sanitises the name, so what the player typed never
//   steers a path outside the template folder.
// - An equipment record of an agent is valid only once the item client's
//   answer for the agent's inventory holds it; an answer without it (the
//   item client dropped the inventory meanwhile) is logged and the dialog
//   keeps waiting.
// - Typing selects: a folder name with a trailing backslash or ".." moves
//   the selection there and empties the box; a template's name in any case
//   selects that template. While the dialog itself changes the box or the
//   selection, the notifications that follow do not change them again.
#include "Vh/Ui/Game/Templates/TemplatesSave.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Text/Text.h"
#include "Vh/Account/AccountCli.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Char/Cli/CharHero.h"
#include "Vh/Chat/ChatLog.h"
#include "Vh/Comm/CommCli.h"
#include "Vh/Const/ConstItem.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"
#include "Vh/Ui/Game/GmItemHelpers.h"
#include "Vh/Ui/Game/Templates/Templates.h"
#include "Vh/Ui/Game/Templates/TemplatesHelpers.h"
#include "Vh/Ui/Game/Templates/TemplatesList.h"
#include "Vh/Ui/Game/Templates/TemplatesLoad.h"
#include "Vh/Ui/Game/Templates/TemplatesSummary.h"
#include "Vh/Ui/UiError.h"

#include <algorithm>
#include <cmath>
#include <string>

// Keeps a dialog's captured build in one TsvDialog and turns it into a stored template.
// TemplatesSaveProc creates that state and routes messages to the Tsv helpers: TsvCreate takes the
// build from the request or from an agent, and equipment of an agent arrives later through
// TsvEquipArrived. The name box and the list drive each other through TsvNotify, with the quiet
// flag stopping the echo. Changes to name, selection or validity end in TsvUpdateButtons, which
// decides whether Save or Open is on show, and mostly in TsvUpdateSummary too.
uint32_t TemplatesSaveResultTextId(uint32_t storeError) {
    switch (storeError) {
        case ACCOUNT_TEMPLATE_ERROR_NONE:
            return TEMPLATES_SAVE_TEXT_DONE;
        case ACCOUNT_TEMPLATE_ERROR_FILE:
            return TEMPLATES_SAVE_TEXT_ERROR_FILE;
        // Takes in ACCOUNT_TEMPLATE_ERROR_INVALID, which TsvSave puts in when the store fails
        // without giving a reason.
        default:
            return TEMPLATES_SAVE_TEXT_ERROR_OTHER;
    }
}

// Copies the item client's word array into a template record and returns how many entries were
// refused. The record is reset first, so nothing of its earlier content survives. Word 0 is the
// entry count and entries of 7 words follow. For example, three entries with slots 0, 7 and 9,
// otherwise in range, give itemCount 1 and a return of 1: slot 7 is skipped uncounted and slot 9
// is refused.
uint32_t TemplatesSaveEquipFromSpec(const uint32_t* spec, AccountTemplateDataEquip* data) {
    *data = AccountTemplateDataEquip{};
    // The count comes from the data, so it is capped before it steers any read from the array.
    const uint32_t count = std::min(spec[0], ITEM_EQUIP_SPEC_ENTRIES);
    uint32_t dropped = 0;
    for (uint32_t e = 0; e < count; ++e) {
        // Entry 0 starts at word 1, entry 2 at word 15. Within an entry the order is slot, item
        // index, unlock count, unlock ids from word 3, and colour at word 6.
        const uint32_t* entry = spec + 1 + 7 * e;
        AccountTemplateItem item{};
        item.slot = entry[0];
        item.pvpItemIndex = entry[1];
        item.unlockCount = entry[2];
        for (uint32_t u = 0; u < ACCOUNT_TEMPLATE_UNLOCKS; ++u)
            item.unlockId[u] = entry[3 + u];
        item.color = entry[6];
        // This test comes before the range check, so that costume pieces are not reported as bad
        // values.
        if (item.slot == 7 || item.slot == 8)
            continue;  // costume pieces are not part of a build
        // The fields are unsigned, so upper bounds are enough. Colour 1 is refused although it
        // lies within the range.
        bool fits = item.slot < 7 && item.pvpItemIndex < ITEM_PVP_ITEM_COUNT &&
                    item.unlockCount <= ACCOUNT_TEMPLATE_UNLOCKS &&
                    item.color < ACCOUNT_TEMPLATE_COLORS && item.color != 1;
        // Runs only if the checks above passed, which bounds unlockCount by the size of unlockId.
        // Ids beyond the count are not judged, so a stray value there does not cost the item.
        for (uint32_t u = 0; fits && u < item.unlockCount; ++u)
            fits = item.unlockId[u] < ITEM_PVP_UNLOCK_COUNT;
        if (!fits) {
            ++dropped;
            continue;
        }
        // With an unlockCount of 1, the ids from index 1 on become 0, so unused words of the
        // source do not end up in the saved template.
        for (uint32_t u = item.unlockCount; u < ACCOUNT_TEMPLATE_UNLOCKS; ++u)
            item.unlockId[u] = 0;
        // Kept items are packed without gaps: a skipped or refused entry does not advance
        // itemCount, so an item's index here may be lower than its entry's index in the source.
        data->item[data->itemCount++] = item;
    }
    return dropped;
}

namespace {

constexpr uint32_t TSV_BUTTON_STYLES = 0x40100;
constexpr uint32_t TSV_EDIT_STYLES = 0x40100;
constexpr uint32_t TSV_LABEL_STYLES = 0x100;
constexpr uint32_t TSV_NOTICE_MOUSE_FLAGS = 17;
constexpr int32_t TSV_NOTICE_LAYER = 1;
constexpr uint32_t TSV_BUTTON_ROW = 0x89;
constexpr uint32_t TSV_BUTTON_LEFT = 0x85;
constexpr uint32_t TSV_SUMMARY_PLACE = 0x130;
constexpr uint32_t TSV_LIST_PLACE = 0x60;
constexpr float TSV_BUTTON_MIN_WIDTH = 100;

// The state of one open dialog. The kind says which of the two records counts; the other keeps its
// defaults. Once valid is set after creation nothing clears it, so the captured build outlives its
// source.
struct TsvDialog {
    FrameId frameId = 0;
    // ACCOUNT_TEMPLATE_TYPES is one past the real kinds and stays in place when the request is
    // absent or refused. The dialog then still opens, but never becomes valid.
    uint32_t kind = ACCOUNT_TEMPLATE_TYPES;
    // The agent the build is read from. It is 0 when the request carries the build itself, and
    // again once the agent is gone.
    uint32_t source = 0;
    uint32_t inventory = 0;     // the source's, while its equipment is awaited
    std::u16string sourceName;  // coded
    bool valid = false;
    bool quiet = false;  // the dialog itself is changing the box or the selection
    // The text id last put on the Open button, kept so that TEMPLATES_LOAD_MSG_GET_OPEN_TEXT can
    // be answered without asking the button.
    uint32_t openText = TEMPLATES_LOAD_TEXT_OPEN;
    AccountTemplateDataSkill skill{};
    AccountTemplateDataEquip equip{};
};

FrameId TsvChild(const TsvDialog* d, uint32_t code) {
    return FrameGetChild(d->frameId, code);
}

// Reads the box afresh each time, so there is no second copy of the name to keep in step. The
// buffer has one character more than the limit TsvCreate sets on the box, for the terminator. A
// missing box reads as an empty name.
std::u16string TsvName(const TsvDialog* d) {
    char16_t name[TEMPLATES_SAVE_NAME_CHARS + 1] = {};
    if (const FrameId box = TsvChild(d, TEMPLATES_SAVE_CHILD_NAME))
        CtlEditGetText(box, name, TEMPLATES_SAVE_NAME_CHARS + 1);
    return name;
}

// Changes the box on the dialog's own behalf. An equal text is not set again, which spares a
// needless change. The old quiet value is restored rather than cleared, so a call made while the
// flag is already set does not end the outer quiet stretch early.
void TsvSetName(TsvDialog* d, const char16_t* name) {
    const FrameId box = TsvChild(d, TEMPLATES_SAVE_CHILD_NAME);
    if (!box || TsvName(d) == name)
        return;
    const bool quiet = d->quiet;
    d->quiet = true;
    CtlEditSetText(box, name);
    d->quiet = quiet;
}

std::u16string TsvPath(const TsvDialog* d) {
    // The root stands in when there is no list to ask.
    char16_t path[TEMPLATES_LIST_PATH_CHARS] = u"\\";
    if (const FrameId list = TsvChild(d, TEMPLATES_SAVE_CHILD_LIST))
        FrameSendMsg(list, TEMPLATES_LIST_MSG_GET_PATH, reinterpret_cast<uintptr_t>(path), 0);
    return path;
}

TemplatesListSelection TsvSelection(const TsvDialog* d) {
    // The pair has four readings: id with 1 is a template, id with 0 a folder, 0 with 0 the parent
    // folder, and 0 with 1 no selection. The last is the default, so a missing list counts as
    // nothing selected.
    TemplatesListSelection selection{0, 1};
    if (const FrameId list = TsvChild(d, TEMPLATES_SAVE_CHILD_LIST))
        FrameSendMsg(list, TEMPLATES_LIST_MSG_GET_SELECTION,
                     reinterpret_cast<uintptr_t>(&selection), 0);
    return selection;
}

// Moves the list's selection with quiet set, so that a selection notice raised during the call
// refreshes the buttons and summary but does not write to the name box. TsvSetName guards the
// opposite direction.
void TsvSelect(TsvDialog* d, uint32_t id, uint32_t isTemplate) {
    const bool quiet = d->quiet;
    d->quiet = true;
    const TemplatesListSelection selection{id, isTemplate};
    if (const FrameId list = TsvChild(d, TEMPLATES_SAVE_CHILD_LIST))
        FrameSendMsg(list, TEMPLATES_LIST_MSG_SELECT, reinterpret_cast<uintptr_t>(&selection), 0);
    d->quiet = quiet;
}

void TsvUpdateButtons(TsvDialog* d) {
    const FrameId save = TsvChild(d, TEMPLATES_SAVE_CHILD_SAVE);
    const FrameId open = TsvChild(d, TEMPLATES_SAVE_CHILD_OPEN);
    if (!save || !open)
        return;
    const TemplatesListSelection selection = TsvSelection(d);
    // Open takes the place of Save while a folder or the parent is selected. Before the record is
    // valid Save stays on show, disabled, whatever is selected.
    if (d->valid && !selection.isTemplate) {
        d->openText = selection.id ? TEMPLATES_LOAD_TEXT_OPEN : TEMPLATES_LOAD_TEXT_OPEN_PARENT;
        CtlBtnSetText(open, TextEncodeId(d->openText));
        FrameShow(open, true);
        FrameShow(save, false);
        FrameEnable(save, false);
    } else {
        FrameShow(open, false);
        FrameShow(save, true);
        FrameEnable(save, d->valid && !TsvName(d).empty());
    }
    // TsvLayout places only the one of the two buttons that is shown, so a swap needs a new
    // layout.
    FrameRequestLayout(d->frameId);
}

void TsvUpdateSummary(const TsvDialog* d) {
    const FrameId summary = TsvChild(d, TEMPLATES_SAVE_CHILD_SUMMARY);
    if (!summary)
        return;
    const std::u16string name = TsvName(d);
    // The typed name wins, then the source's name, then a general text. The typed name is plain
    // and goes in as a string parameter, while sourceName is already coded and must go in as a
    // coded one.
    std::u16string title;
    if (!name.empty())
        title = TextEncodeFormat(UI_TEXT_LITERAL, {TextStr(TEXT_PARAM_STR1, name.c_str())});
    else if (!d->sourceName.empty())
        title = TextEncodeFormat(d->kind == ACCOUNT_TEMPLATE_TYPE_EQUIP
                                     ? TEMPLATES_SAVE_TEXT_TITLE_EQUIP
                                     : TEMPLATES_SAVE_TEXT_TITLE_SKILL,
                                 {TextCoded(TEXT_PARAM_CODED1, d->sourceName.c_str())});
    else
        title = TextEncodeId(TEMPLATES_TEXT_LOCATION);
    FrameSendMsg(summary, TEMPLATES_SUMMARY_MSG_SET_TITLE,
                 reinterpret_cast<uintptr_t>(title.c_str()), 0);
    if (!d->valid)
        FrameSendMsg(summary, TEMPLATES_SUMMARY_MSG_SET_TEMPLATE, 0, 0);
    else if (d->kind == ACCOUNT_TEMPLATE_TYPE_EQUIP)
        FrameSendMsg(summary, TEMPLATES_SUMMARY_MSG_SET_EQUIP,
                     reinterpret_cast<uintptr_t>(&d->equip), 0);
    else
        FrameSendMsg(summary, TEMPLATES_SUMMARY_MSG_SET_SKILL,
                     reinterpret_cast<uintptr_t>(&d->skill), 0);
}

// The typed name moves the selection (see the invariants).
void TsvMatchName(TsvDialog* d) {
    // Handles a change the player made to the box. A trailing backslash asks for a folder, ".."
    // for the parent, and anything else is looked up as a template name. The buttons and summary
    // are refreshed at the end on every path, also when nothing matched.
    std::u16string name = TsvName(d);
    const std::u16string path = TsvPath(d);
    const char16_t* filter = TemplatesListStoreFilter(path.c_str());
    if (!name.empty() && name.back() == u'\\') {
        name.pop_back();
        uint32_t found = 0;
        // The store's walk uses dir as its cursor, starting from 0, and found doubles as the stop
        // condition. It is tested before the cursor moves on, so the first match is kept.
        for (uint32_t dir = 0; !found && AccountCliTemplateNextDir(d->kind, filter, &dir);) {
            const char16_t* dirName = AccountCliTemplateGetDirName(dir);
            // The walk may also yield folders deeper down; only direct children of the folder
            // shown can be meant by a bare name.
            if (!TemplatesListIsDirectlyIn(path.c_str(), dirName))
                continue;
            // Only the last part of the path is compared: for a folder "Pvp\Monk" that is "Monk",
            // which a typed "monk\" matches after its backslash has been removed.
            const char16_t* last = StrRChr(dirName, u'\\');
            if (StrCmpI(last ? last + 1 : dirName, name.c_str()) == 0)
                found = dir;
        }
        if (found) {
            TsvSelect(d, found, 0);
            // The emptying has to be quiet. Treated as typing, an empty box would come back here,
            // find no template and clear the folder selection just made.
            TsvSetName(d, u"");
        } else if (StrCmpI(name.c_str(), u"..") == 0 && path != u"\\") {
            TsvSelect(d, 0, 0);
            TsvSetName(d, u"");
        }
    } else if (StrCmpI(name.c_str(), u"..") == 0 && path != u"\\") {
        TsvSelect(d, 0, 0);
        TsvSetName(d, u"");
    } else {
        uint32_t found = 0;
        for (uint32_t id = 0; !found && AccountCliTemplateNextInDir(d->kind, filter, &id);)
            if (TemplatesListIsDirectlyIn(path.c_str(), AccountCliTemplateGetFullName(id)) &&
                StrCmpI(AccountCliTemplateGetName(id), name.c_str()) == 0)
                found = id;
        // With no match found is 0, which clears the selection. That also gives Save back to a
        // player who had a folder selected and then typed a new name. The call is quiet, so a
        // typed "monk" is not rewritten to the template's own "Monk" during typing.
        TsvSelect(d, found, 1);
    }
    TsvUpdateButtons(d);
    TsvUpdateSummary(d);
}

void TsvSave(TsvDialog* d) {
    const std::u16string name = TsvName(d);
    // Checked here as well as through the button's state, because Enter and a list activation also
    // lead to a save by pressing a button from code.
    if (!d->valid || name.empty())
        return;
    const std::u16string path = TsvPath(d);
    const std::u16string fullName = std::u16string(TemplatesListStoreFilter(path.c_str())) + name;
    uint32_t error = ACCOUNT_TEMPLATE_ERROR_NONE;
    const bool saved = d->kind == ACCOUNT_TEMPLATE_TYPE_EQUIP
                           ? AccountCliTemplateSaveEquip(ACCOUNT_TEMPLATE_STORE_LOCAL,
                                                         fullName.c_str(), d->equip, &error)
                           : AccountCliTemplateSaveSkill(ACCOUNT_TEMPLATE_STORE_LOCAL,
                                                         fullName.c_str(), d->skill, &error);
    if (saved)
        error = ACCOUNT_TEMPLATE_ERROR_NONE;
    else if (error == ACCOUNT_TEMPLATE_ERROR_NONE)
        error = ACCOUNT_TEMPLATE_ERROR_INVALID;  // a failure without a reason is still one
    // Held in a local because the text parameters below take only a pointer to its characters.
    const std::u16string kindName = TemplatesGetTypeName(TEMPLATES_STORE_LOCAL, d->kind);
    CommCliShowCodedText(CHAT_CHANNEL_SYSTEM,
                         TextEncodeFormat(TemplatesSaveResultTextId(error),
                                          {TextCoded(TEXT_PARAM_CODED1, kindName.c_str()),
                                           TextStr(TEXT_PARAM_STR1, fullName.c_str())}));
    // Closes the dialog on failure as well; the chat line is then the only report. It stays last,
    // and the callers return without using the dialog's state again.
    FrameDestroy(d->frameId);
}

// Called when the source agent is deactivated. Clearing source makes later notices of this kind
// pass by, and clearing inventory makes TsvEquipArrived ignore an answer still under way. Without
// a valid record Save can no longer become enabled, so a notice tells the player why; sourceName
// is kept for its text.
void TsvSourceGone(TsvDialog* d) {
    d->source = 0;
    d->inventory = 0;
    if (d->valid)
        return;  // the captured build can still be saved
    if (!TsvChild(d, TEMPLATES_SAVE_CHILD_NOTICE)) {
        if (const FrameId notice =
                FrameCreate(d->frameId, TEMPLATES_LOAD_NOTICE_STYLES, TEMPLATES_SAVE_CHILD_NOTICE,
                            CtlTextProc, 0, u"Notice")) {
            FramePushClass(notice, UiCtlTipProc, 0);
            FrameSetMouseFlags(notice, TSV_NOTICE_MOUSE_FLAGS, 0);
            FrameSetLayer(notice, TSV_NOTICE_LAYER);
            CtlTextSetColor(notice, TEMPLATES_LOAD_NOTICE_COLOR);
            CtlTextSetText(notice,
                           TextEncodeFormat(TEMPLATES_SAVE_TEXT_GONE,
                                            {TextCoded(TEXT_PARAM_CODED1, d->sourceName.c_str())}));
        }
    }
    if (const FrameId list = TsvChild(d, TEMPLATES_SAVE_CHILD_LIST))
        FrameSendMsg(list, TEMPLATES_LIST_MSG_SET_TARGET, 0, 0);
    TsvUpdateButtons(d);
}

void TsvEquipArrived(TsvDialog* d, uint32_t inventory) {
    // Takes just the one answer waited for: other inventories are passed over, and so is a repeat
    // after the record became valid, so later equipment changes do not alter the captured build.
    if (d->valid || d->kind != ACCOUNT_TEMPLATE_TYPE_EQUIP || !d->inventory ||
        inventory != d->inventory)
        return;
    uint32_t spec[ITEM_EQUIP_SPEC_WORDS] = {};
    if (!ItemCliHasEquipSpec(inventory) || !ItemCliGetEquipSpec(inventory, spec)) {
        LogMsg(LOG_ERROR, "Templates: equipment of inventory %u announced but not held; waiting",
               inventory);
        // Leaves inventory set, so the next announcement for it is tried again.
        return;
    }
    // Refused entries do not block the save. Six build items with one bad value still make a valid
    // record of five.
    if (const uint32_t dropped = TemplatesSaveEquipFromSpec(spec, &d->equip))
        LogMsg(LOG_ERROR, "Templates: %u equipment entries of inventory %u left out (bad values)",
               dropped, inventory);
    d->valid = true;
    d->inventory = 0;
    TsvUpdateButtons(d);
    TsvUpdateSummary(d);
}

FrameId TsvButton(FrameId parent, uint32_t code, uint32_t text, const char16_t* name) {
    const FrameId button = FrameCreate(parent, TSV_BUTTON_STYLES, code, UiCtlBtnProc, 0, name);
    if (button)
        CtlBtnSetText(button, TextEncodeId(text));
    return button;
}

// Fills the state first, then creates the children, then brings them in line with it. A request
// that is absent or has an unknown kind is logged and leaves a dialog that can be browsed but not
// saved from.
void TsvCreate(TsvDialog* d, const TemplatesSaveRequest* request) {
    if (!request) {
        LogMsg(LOG_ERROR, "Templates: save dialog without a request");
    } else if (request->kind >= ACCOUNT_TEMPLATE_TYPES) {
        LogMsg(LOG_ERROR, "Templates: save dialog for kind %u refused", request->kind);
    } else {
        d->kind = request->kind;
        d->source = request->sourceAgentId;
    }
    if (d->source) {
        // Taken now, since the notice in TsvSourceGone needs the name when the agent is no longer
        // there to ask.
        d->sourceName = CharCliAgentGetName(d->source);
        if (d->kind == ACCOUNT_TEMPLATE_TYPE_SKILL) {
            // Skills are captured at once, unlike equipment. A build that cannot be encoded is
            // reset, so no partial data stays behind in the record.
            TemplatesSkillDataFromAgent(d->source, &d->skill);
            d->valid = TemplatesSkillDataIsEncodable(d->skill);
            if (!d->valid) {
                LogMsg(LOG_ERROR, "Templates: the build of agent %u does not fit a template",
                       d->source);
                d->skill = AccountTemplateDataSkill{};
            }
        } else if (const uint32_t inventory = GmItemGetAgentInventory(d->source)) {
            // Marks the equipment as awaited. The record stays invalid, and Save disabled, until
            // TsvEquipArrived gets this inventory's answer.
            d->inventory = inventory;
            ItemCliRequestEquipSpec(inventory);
        } else {
            // The server has not given the agent an inventory: nothing to save.
            LogMsg(LOG_ERROR, "Templates: agent %u has no inventory to save", d->source);
        }
    } else if (request && d->kind < ACCOUNT_TEMPLATE_TYPES) {
        if (d->kind == ACCOUNT_TEMPLATE_TYPE_EQUIP)
            d->equip = request->equip;
        else
            d->skill = request->skill;
        d->valid = true;
    }
    const FrameId self = d->frameId;
    TsvButton(self, TEMPLATES_SAVE_CHILD_CLOSE, TEMPLATES_LOAD_TEXT_CLOSE, u"Close");
    TsvButton(self, TEMPLATES_SAVE_CHILD_SAVE, TEMPLATES_SAVE_TEXT_SAVE, u"Save");
    TsvButton(self, TEMPLATES_SAVE_CHILD_OPEN, TEMPLATES_LOAD_TEXT_OPEN, u"Open");
    if (const FrameId box = FrameCreate(self, TSV_EDIT_STYLES, TEMPLATES_SAVE_CHILD_NAME,
                                        UiCtlEditProc, 0, u"Name"))
        FrameSendMsg(box, CTL_EDIT_MSG_SET_MAX_CHARS, TEMPLATES_SAVE_NAME_CHARS, 0);
    if (const FrameId list =
            FrameCreate(self, 0, TEMPLATES_SAVE_CHILD_LIST, TemplatesListProc, 0, u"List"))
        FrameSendMsg(list, TEMPLATES_LIST_MSG_SET_KIND, d->kind, 0);
    FrameCreate(self, TEMPLATES_LOAD_SUMMARY_STYLES, TEMPLATES_SAVE_CHILD_SUMMARY,
                TemplatesSummaryProc, 0, u"Summary");
    TsvButton(self, TEMPLATES_SAVE_CHILD_REFRESH, TEMPLATES_LOAD_TEXT_REFRESH, u"Refresh");
    if (const FrameId label = FrameCreate(self, TSV_LABEL_STYLES, TEMPLATES_SAVE_CHILD_LABEL,
                                          CtlTextProc, 0, u"NameLabel")) {
        CtlTextSetText(label, TextEncodeId(TEMPLATES_SAVE_TEXT_LABEL));
        CtlTextSetColor(label, TEMPLATES_SAVE_LABEL_COLOR);
    }
    // Has to follow the creation of both buttons, because TsvUpdateButtons does nothing while
    // either is missing.
    TsvUpdateButtons(d);
    TsvUpdateSummary(d);
    FrameRegisterMsg(self, FRAME_MSG_GAME + CHAR_UI_HERO_DEACTIVATED);
    FrameRegisterMsg(self, FRAME_MSG_GAME + ITEM_UI_EQUIP_SPEC);
}

// Lets Enter in the name box do what the button on show would do: save, or open the selected
// folder. The loop stops after the first press, because that press can swap the buttons or close
// the dialog.
void TsvPressVisible(const TsvDialog* d) {
    for (const uint32_t code : {TEMPLATES_SAVE_CHILD_SAVE, TEMPLATES_SAVE_CHILD_OPEN}) {
        const FrameId button = TsvChild(d, code);
        if (button && FrameIsShown(button)) {
            FrameSendMsg(button, CTLBTN_MSG_PRESS, 0, 0);
            return;
        }
    }
}

void TsvNotify(TsvDialog* d, const FrameMsgNotify& n) {
    const FrameId list = TsvChild(d, TEMPLATES_SAVE_CHILD_LIST);
    switch (n.childCode) {
        case TEMPLATES_SAVE_CHILD_CLOSE:
            if (n.notifyId == CTLBTN_NOTIFY_CLICKED)
                FrameDestroy(d->frameId);
            return;
        case TEMPLATES_SAVE_CHILD_SAVE:
            if (n.notifyId == CTLBTN_NOTIFY_CLICKED)
                TsvSave(d);
            return;
        case TEMPLATES_SAVE_CHILD_OPEN:
            if (n.notifyId == CTLBTN_NOTIFY_CLICKED) {
                FrameSendMsg(list, TEMPLATES_LIST_MSG_OPEN_SELECTED, 0, 0);
                // Opening a folder changes what is selected, so the choice between Save and Open
                // is made again.
                TsvUpdateButtons(d);
            }
            return;
        case TEMPLATES_SAVE_CHILD_REFRESH:
            if (n.notifyId == CTLBTN_NOTIFY_CLICKED)
                FrameSendMsg(list, TEMPLATES_LIST_MSG_RELOAD, 0, 0);
            return;
        case TEMPLATES_SAVE_CHILD_NAME:
            if (n.notifyId == CTL_EDIT_NOTIFY_CHANGED) {
                // A change made by TsvSetName only refreshes the display; a change by the player
                // also moves the selection.
                if (d->quiet) {
                    TsvUpdateButtons(d);
                    TsvUpdateSummary(d);
                } else {
                    TsvMatchName(d);
                }
            } else if (n.notifyId == CTL_EDIT_NOTIFY_ENTER) {
                TsvPressVisible(d);
            } else if (n.notifyId == CTL_EDIT_NOTIFY_ESCAPE) {
                // Escape here only gives up the keyboard focus; the dialog stays open.
                FrameSetKeyFocus(0);
            }
            return;
        case TEMPLATES_SAVE_CHILD_LIST:
            break;
        default:
            return;
    }
    switch (n.notifyId) {
        case TEMPLATES_LIST_NOTIFY_DESELECTED:
            TsvUpdateButtons(d);
            TsvUpdateSummary(d);
            return;
        case TEMPLATES_LIST_NOTIFY_ACTIVATED:
            FrameSendMsg(TsvChild(d, TEMPLATES_SAVE_CHILD_SAVE), CTLBTN_MSG_PRESS, 0, 0);
            return;
        case TEMPLATES_LIST_NOTIFY_SELECTED: {
            const auto* selection = reinterpret_cast<const TemplatesListSelection*>(n.notifyData);
            // A selection made by the player fills the box: a template gives its name, ready to be
            // overwritten, and a folder empties it. The parent entry and a cleared selection have
            // id 0 and leave the typed text alone.
            if (selection && !d->quiet) {
                if (selection->isTemplate && selection->id &&
                    AccountCliTemplateIsValid(selection->id))
                    TsvSetName(d, AccountCliTemplateGetName(selection->id));
                else if (!selection->isTemplate && selection->id)
                    TsvSetName(d, u"");
            }
            TsvUpdateButtons(d);
            TsvUpdateSummary(d);
            return;
        }
        default:
            return;
    }
}

// Stacks the dialog from the bottom up: buttons, name line, then list and summary in what remains.
// With buttons 20 high, a label 10 and a box 16, the name line starts at 22 and is 16 high, the
// label sits at 25, the line ends at 38, and the area above begins at 41.
void TsvLayout(const TsvDialog* d, float width, float height) {
    float margins[4] = {0, 0, width, height};
    const FrameId save = TsvChild(d, TEMPLATES_SAVE_CHILD_SAVE);
    // Save and Open share one place in the row, so just the visible one is laid out.
    const FrameId second =
        save && FrameIsShown(save) ? save : TsvChild(d, TEMPLATES_SAVE_CHILD_OPEN);
    const FrameId refresh = TsvChild(d, TEMPLATES_SAVE_CHILD_REFRESH);
    for (const FrameId button : {TsvChild(d, TEMPLATES_SAVE_CHILD_CLOSE), second, refresh}) {
        if (!button)
            continue;
        FrameMarginsParams params{};
        params.inputMask = FrameMarginsParams::INPUT_WIDTH_MIN;
        params.width = TSV_BUTTON_MIN_WIDTH;
        TemplatesDialogPlace(button, button == refresh ? TSV_BUTTON_LEFT : TSV_BUTTON_ROW, margins,
                             &params);
    }
    const float buttons =
        std::max(TemplatesDialogHeight(TsvChild(d, TEMPLATES_SAVE_CHILD_CLOSE), width),
                 TemplatesDialogHeight(refresh, width));
    float bottom = buttons + 2;
    // The name line: the label 2 units in, the box 5 units after it.
    const FrameId label = TsvChild(d, TEMPLATES_SAVE_CHILD_LABEL);
    const FrameId box = TsvChild(d, TEMPLATES_SAVE_CHILD_NAME);
    float labelSize[2] = {0, 0};
    TemplatesDialogMeasure(label, width, labelSize);
    // The taller of label and box sets the line's height, and each is centred in it.
    const float line = std::max(labelSize[1], TemplatesDialogHeight(box, width));
    if (label) {
        const float at[2] = {2, bottom + (line - labelSize[1]) / 2};
        FrameSetRect(label, at, labelSize);
    }
    if (box) {
        const float boxHeight = TemplatesDialogHeight(box, width);
        const float left = 2 + labelSize[0] + 5;
        const float at[2] = {left, bottom + (line - boxHeight) / 2};
        // A label wider than the dialog would make this negative, so the width stops at 0.
        const float size[2] = {std::max(0.0f, width - left), boxHeight};
        FrameSetRect(box, at, size);
    }
    bottom += line;
    // The button placement worked on the same array, so it is filled anew for the area above the
    // name line.
    margins[0] = 0;
    margins[1] = bottom + 3;
    margins[2] = width;
    margins[3] = height;
    const FrameId summary = TsvChild(d, TEMPLATES_SAVE_CHILD_SUMMARY);
    if (summary)
        TemplatesDialogPlace(summary, TSV_SUMMARY_PLACE, margins, nullptr);
    FrameMarginsInset(4, FRAME_MARGINS_TOP, margins);
    if (const FrameId list = TsvChild(d, TEMPLATES_SAVE_CHILD_LIST))
        TemplatesDialogPlace(list, TSV_LIST_PLACE, margins, nullptr);
    // Laid over the top edge at full width, without taking space from the list or the summary.
    if (const FrameId notice = TsvChild(d, TEMPLATES_SAVE_CHILD_NOTICE)) {
        const float noticeHeight = TemplatesDialogHeight(notice, width);
        const float at[2] = {0, height - noticeHeight};
        const float size[2] = {width, noticeHeight};
        FrameSetRect(notice, at, size);
    }
    // Adds up the same parts as the layout above, with its gaps of 2, 3 and 4, and a fixed height
    // for the list. A change to a gap there has to be made here too.
    const uint32_t defSize[2] = {
        0, uint32_t(std::lround(buttons + TEMPLATES_LOAD_LIST_HEIGHT + 2 + line +
                                TemplatesDialogHeight(summary, width) + 4 + 3))};
    FrameSetDefSize(d->frameId, defSize);
}

}  // namespace

// UiCtlDialogLife ties the state to the frame and runs TsvCreate with the create parameter. While
// it yields no state, messages go to the default procedure.
uint32_t TemplatesSaveProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    TsvDialog* d = UiCtlDialogLife<TsvDialog>(hdr, p1, [](TsvDialog* made, uintptr_t param) {
        TsvCreate(made, reinterpret_cast<const TemplatesSaveRequest*>(param));
    });
    if (!d)
        return FrameDefProc(hdr, p1, p2);
    switch (hdr->msgId) {
        case FRAME_MSG_NOTIFY:
            if (p1)
                TsvNotify(d, *reinterpret_cast<const FrameMsgNotify*>(p1));
            return 0;
        case FRAME_MSG_LAYOUT: {
            const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
            TsvLayout(d, layout->clientWidth, layout->clientHeight);
            return 0;
        }
        case FRAME_MSG_GAME + CHAR_UI_HERO_DEACTIVATED: {
            const auto* hero = reinterpret_cast<const CharHeroActive*>(p1);
            // The source test matters once the agent is gone: source is 0 then, and a message
            // naming agent 0 must not match it.
            if (hero && d->source && hero->agent == d->source)
                TsvSourceGone(d);
            return 0;
        }
        case FRAME_MSG_GAME + ITEM_UI_EQUIP_SPEC:
            if (p1)
                TsvEquipArrived(d, *reinterpret_cast<const uint32_t*>(p1));
            return 0;
        // The caller passes the address for the text id in p2. The return of 1 is given even when
        // p2 is null.
        case TEMPLATES_LOAD_MSG_GET_OPEN_TEXT:
            if (p2)
                *reinterpret_cast<uint32_t*>(p2) = d->openText;
            return 1;
        default:
            return FrameDefProc(hdr, p1, p2);
    }
}
