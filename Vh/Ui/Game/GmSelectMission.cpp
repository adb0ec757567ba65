// The select mission dialog (see GmSelectMission.h).
#include "Vh/Ui/Game/GmSelectMission.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Rand.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Const/Const.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Party/Cli/PartyClient.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Game/Controls/GmCtl.h"
#include "Vh/Ui/UiMissionImage.h"

#include <algorithm>

namespace {

// Styles handed to FrameCreate and CtlViewChild below, one constant for each kind of child.
constexpr uint32_t SM_BTN_STYLES = 0x40100;
constexpr uint32_t SM_VIEW_STYLES = 0x20000;
constexpr uint32_t SM_LIST_STYLES = 0x18000;
constexpr uint32_t SM_FOE_STYLES = 0x100;
constexpr uint32_t SM_MISSION_GROWTH = 64;
constexpr uint32_t SM_FOE_GROWTH = 21;
constexpr float SM_BUTTON_MIN_WIDTH = 100;
constexpr uint32_t SM_BUTTON_MARGINS = 0x89;
constexpr uint32_t SM_TEXT_VIEW_STYLES = 0x20100;
constexpr uint32_t SM_TEXT_STYLES = 0x80100;
constexpr int32_t SM_NAME_TEXT_STYLE = 8;
constexpr uint32_t SM_PICTURE_STYLES = 256;
constexpr uint32_t SM_DROP_STYLES = 256;
constexpr int32_t SM_HIGHLIGHT_LAYER = -1;
// Bit tested in a mouse message's flags; an item turns it into a second notice on top of the
// selection request.
constexpr uint32_t SM_DOUBLE_CLICK = 0x1;

// The dialog's state. It is allocated on FRAME_MSG_CREATE, reached through the frame's param word
// and deleted on FRAME_MSG_DESTROY, so no reference to it may be used once the frame has been
// destroyed.
struct SmDialog {
    FrameId frameId = 0;
    // Holds only ids that passed SmMissionOffered, in the offer's order. The random entry is not
    // among them, so a random draw from this array always gives a real mission. A duplicate in the
    // offer stays and is drawn more often.
    TArray<uint32_t> missions{SM_MISSION_GROWTH};
};

// State of the foe-options panel. The rows are copied from the offer, so later messages don't
// depend on the offer still existing. In a row, v[0] is the value reported on accept, v[1] the
// text id of the name and v[2] that of the description.
struct SmFoe {
    FrameId frameId = 0;
    TArray<PartyTableRow> options{SM_FOE_GROWTH};
};

// On FRAME_MSG_CREATE p1 points to the word that holds the creator's parameter, so callers
// dereference the result once to get the value given to FrameCreate. They test p1 for null first.
const uintptr_t* SmCreateParam(uintptr_t p1) {
    return reinterpret_cast<const uintptr_t*>(p1);
}

// Both ends are checked: id 0 is refused as well as anything from MISSIONS up. The usability check
// counts with this same test, so the count it logs matches what the dialog lists.
bool SmMissionOffered(uint32_t mission) {
    return mission && mission < MISSIONS;
}

// A mission without a client data row gets the random entry's name, so an item always has a text
// id to show. SmDescText falls back in the same way.
uint32_t SmNameText(uint32_t mission) {
    if (mission == GM_SELECT_MISSION_RANDOM)
        return GM_SELECT_MISSION_TEXT_RANDOM_NAME;
    const ConstMission* row = ConstMissionGetClientData(mission);
    return row ? row->nameTextId : GM_SELECT_MISSION_TEXT_RANDOM_NAME;
}

uint32_t SmDescText(uint32_t mission) {
    if (mission == GM_SELECT_MISSION_RANDOM)
        return GM_SELECT_MISSION_TEXT_RANDOM_DESC;
    const ConstMission* row = ConstMissionGetClientData(mission);
    return row ? row->descTextId : GM_SELECT_MISSION_TEXT_RANDOM_DESC;
}

// The page description lives on this stack frame, so its address is good only while FrameCreate
// runs. The text sits in the view's page, not in the view, which is why SmSetViewText has to fetch
// the page first.
FrameId SmTextView(FrameId parent, uint32_t code, uint32_t textId) {
    const CtlViewChild page{0, CtlTextMlProc, reinterpret_cast<uintptr_t>(TextEncodeId(textId))};
    return FrameCreate(parent, SM_TEXT_VIEW_STYLES, code, UiCtlViewProc,
                       reinterpret_cast<uintptr_t>(&page), nullptr);
}

// Does nothing when the view or its page is missing, so callers may pass the result of
// FrameGetChild unchecked.
void SmSetViewText(FrameId view, uint32_t textId) {
    if (const FrameId page = view ? CtlViewGetPage(view) : 0)
        CtlTextMlSetText(page, TextEncodeId(textId));
}

// The coded text may be null; the foe panel creates its mission line that way and fills it when a
// mission is selected.
FrameId SmText(FrameId parent, uint32_t code, const char16_t* coded) {
    const FrameId text = FrameCreate(parent, SM_TEXT_STYLES, code, CtlTextProc,
                                     reinterpret_cast<uintptr_t>(coded), nullptr);
    // Leaves the text with no mouse flags, so that the frame beneath it handles the mouse.
    FrameSetMouseFlags(text, 0, ~0u);
    return text;
}

float SmFontHeight(FrameId frameId) {
    return FrameTextStyleGetHeight(frameId, FRAME_TEXT_STYLE_DEFAULT);
}

// Places one child inside margins. With a TAKE flag the child's extent is also cut from margins,
// so the order of calls decides what is left for the next child. A missing child is skipped and
// leaves margins as they were. Pass params to set a minimum size or to read the resulting one.
void SmPlace(FrameId parent, uint32_t code, uint32_t flags, float margins[4],
             FrameMarginsParams* params = nullptr) {
    FrameMarginsParams local{};
    if (const FrameId child = FrameGetChild(parent, code))
        FrameMarginsPlace(child, flags, margins, params ? params : &local);
}

// ---------------------------------------------------------------------------
// The dialog

void SmDialogCreate(FrameId frameId, const PartyCliTables* offer, SmDialog* dialog) {
    // Expects an offer that GmSelectMissionOfferIsUsable accepted: ids is read here without a null
    // check. The missions are gathered first because the list below is filled from them.
    dialog->frameId = frameId;
    for (uint32_t i = 0; i < offer->idCount; ++i)
        if (SmMissionOffered(offer->ids[i]))
            dialog->missions.Add(offer->ids[i]);
    if (const FrameId accept = FrameCreate(frameId, SM_BTN_STYLES, GM_SELECT_MISSION_CHILD_ACCEPT,
                                           UiCtlBtnProc, 0, nullptr))
        CtlBtnSetText(accept, TextEncodeId(GM_SELECT_MISSION_TEXT_ACCEPT));
    if (const FrameId cancel = FrameCreate(frameId, SM_BTN_STYLES, GM_SELECT_MISSION_CHILD_CANCEL,
                                           UiCtlBtnProc, 0, nullptr))
        CtlBtnSetText(cancel, TextEncodeId(GM_SELECT_MISSION_TEXT_CANCEL));
    const CtlViewChild page{SM_LIST_STYLES, CtlFrameListSelectProc, 0};
    const FrameId view = FrameCreate(frameId, SM_VIEW_STYLES, GM_SELECT_MISSION_CHILD_LIST,
                                     UiCtlViewProc, reinterpret_cast<uintptr_t>(&page), nullptr);
    if (view) {
        FramePushClass(view, UiCtlBackgroundProc, 0);
        // The random entry comes first. Each item's code is its mission id, which is why the
        // list's selection can be read back directly as a mission; the same id is also the item's
        // create parameter.
        if (const FrameId list = CtlViewGetPage(view)) {
            CtlFrameListAddItem(list, 0, GM_SELECT_MISSION_RANDOM, GmSelectMissionItemProc,
                                GM_SELECT_MISSION_RANDOM);
            for (const uint32_t mission : dialog->missions)
                CtlFrameListAddItem(list, 0, mission, GmSelectMissionItemProc, mission);
        }
    }
    // The panel gets the whole offer and copies the rows while it is being created.
    FrameCreate(frameId, SM_FOE_STYLES, GM_SELECT_MISSION_CHILD_FOE, GmSelectMissionFoeProc,
                reinterpret_cast<uintptr_t>(offer), nullptr);
}

// Settles the mission and the foe value, reports both to the parent and closes the dialog. Without
// a selection or without missions it returns and leaves the dialog open.
void SmDialogAccept(const SmDialog& dialog) {
    const FrameId view = FrameGetChild(dialog.frameId, GM_SELECT_MISSION_CHILD_LIST);
    const FrameId list = view ? CtlViewGetPage(view) : 0;
    uint32_t mission = 0;
    // Nothing is chosen until an entry is selected.
    if (!list || !CtlFrameListGetSelection(list, &mission) || !dialog.missions.Count())
        return;
    // The random entry is resolved only now. With missions {5, 9, 12} and a random number of 7, 7
    // % 3 = 1 picks mission 9. The count was checked above, so the remainder never divides by
    // zero.
    if (mission == GM_SELECT_MISSION_RANDOM)
        mission = dialog.missions[RandomGetUnsigned() % dialog.missions.Count()];
    // ~0u is what the parent receives if the panel is missing or holds no options, since the panel
    // then leaves the value alone or writes ~0u itself.
    uint32_t value = ~0u;
    if (const FrameId foe = FrameGetChild(dialog.frameId, GM_SELECT_MISSION_CHILD_FOE))
        FrameSendMsg(foe, GM_SELECT_MISSION_FOE_MSG_GET_VALUE, 0,
                     reinterpret_cast<uintptr_t>(&value));
    // Copied because the parent may destroy the dialog while handling the notice, which deletes
    // the object behind the reference. From the notice on, only this local copy is used.
    const FrameId frameId = dialog.frameId;
    // Lives on the stack, so the parent must copy the two words before it returns from the notice.
    const uint32_t choice[2] = {mission, value};
    FrameNotifyParent(frameId, GM_SELECT_MISSION_NOTIFY_ACCEPT, reinterpret_cast<uintptr_t>(choice),
                      0);
    // Skipped when the parent has already closed the dialog in its handler.
    if (FrameIsValid(frameId))
        FrameDestroy(frameId);
}

// Cancel and accept can end in FrameDestroy, after which the dialog reference is dead; nothing may
// be added that reads it after those branches.
void SmDialogNotify(const SmDialog& dialog, const FrameMsgNotify& n) {
    if (n.childCode == GM_SELECT_MISSION_CHILD_CANCEL && n.notifyId == CTLBTN_NOTIFY_CLICKED) {
        FrameDestroy(dialog.frameId);
    } else if (n.childCode == GM_SELECT_MISSION_CHILD_ACCEPT &&
               n.notifyId == CTLBTN_NOTIFY_CLICKED) {
        SmDialogAccept(dialog);
    } else if (n.childCode == GM_SELECT_MISSION_CHILD_LIST) {
        // Only a notice passed on from an item carries a nested notice in notifyData. For the
        // list's own selection notice the same field is the mission id, so the pointer must not be
        // read before notifyId has been checked.
        const auto* item = reinterpret_cast<const FrameMsgNotify*>(n.notifyData);
        if (n.notifyId == CTL_FRAME_LIST_NOTIFY_ITEM && item &&
            item->notifyId == CTL_FRAME_LIST_NOTIFY_SELECTED) {
            // A double-click on an item presses the accept button instead of calling
            // SmDialogAccept, so both ways of accepting run through the button.
            if (const FrameId accept =
                    FrameGetChild(dialog.frameId, GM_SELECT_MISSION_CHILD_ACCEPT))
                CtlBtnPress(accept);
        } else if (n.notifyId == CTL_FRAME_LIST_NOTIFY_SELECTED) {
            // The list's own notice: the selection changed, and notifyData is the id of the entry,
            // which the panel shows by name.
            if (const FrameId foe = FrameGetChild(dialog.frameId, GM_SELECT_MISSION_CHILD_FOE))
                FrameSendMsg(foe, GM_SELECT_MISSION_FOE_MSG_SET_MISSION, n.notifyData, 0);
        }
    }
}

// Works from the bottom up: buttons, then the foe panel, then the list in whatever height is left.
// The list fills its space without taking it, so it has to come last.
void SmDialogLayout(FrameId frameId, float width, float height) {
    float margins[4] = {0, 0, width, height};
    float buttons = 0;
    for (const uint32_t code : {GM_SELECT_MISSION_CHILD_CANCEL, GM_SELECT_MISSION_CHILD_ACCEPT}) {
        FrameMarginsParams params{};
        params.inputMask = FrameMarginsParams::INPUT_WIDTH_MIN;
        params.width = SM_BUTTON_MIN_WIDTH;
        SmPlace(frameId, code, SM_BUTTON_MARGINS, margins, &params);
        // The taller button decides the height of the strip. With heights 28 and 30 in a dialog
        // 400 high, 370 remain for the panel and the list.
        buttons = std::max(buttons, params.outHeight);
    }
    // Starts again from the full client area, because placing the buttons may have changed
    // margins.
    float rest[4] = {0, 0, width, height};
    FrameMarginsInset(buttons, FRAME_MARGINS_BOTTOM, rest);
    SmPlace(frameId, GM_SELECT_MISSION_CHILD_FOE,
            FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_BOTTOM | FRAME_MARGINS_TAKE_HEIGHT, rest);
    SmPlace(frameId, GM_SELECT_MISSION_CHILD_LIST,
            FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_FILL_HEIGHT, rest);
}

// ---------------------------------------------------------------------------
// A mission item

void SmItemCreate(FrameId frameId, uint32_t mission) {
    // The highlight, the texts and the picture are all left without mouse flags, so that a press
    // anywhere on the entry reaches the item's own procedure.
    if (const FrameId highlight = FrameCreate(frameId, 0, GM_SELECT_MISSION_ITEM_HIGHLIGHT,
                                              GmCtlSelectionProc, 0, nullptr)) {
        FrameSetLayer(highlight, SM_HIGHLIGHT_LAYER);
        FrameSetMouseFlags(highlight, 0, ~0u);
    }
    if (const FrameId desc =
            SmTextView(frameId, GM_SELECT_MISSION_ITEM_DESC, SmDescText(mission))) {
        FrameSetMouseFlags(desc, 0, ~0u);
        // The page is a frame of its own, so clearing the flags of the view alone would leave the
        // page catching the mouse.
        if (const FrameId page = CtlViewGetPage(desc))
            FrameSetMouseFlags(page, 0, ~0u);
    }
    if (const FrameId name =
            SmText(frameId, GM_SELECT_MISSION_ITEM_NAME, TextEncodeId(SmNameText(mission))))
        FrameSetTextStyle(name, SM_NAME_TEXT_STYLE);
    // Passes the address of the local mission id, not the id itself; it is valid only during the
    // creation.
    if (const FrameId picture =
            FrameCreate(frameId, SM_PICTURE_STYLES, GM_SELECT_MISSION_ITEM_PICTURE,
                        UiMissionImageProc, reinterpret_cast<uintptr_t>(&mission), nullptr))
        FrameSetMouseFlags(picture, 0, ~0u);
}

// The highlight covers the whole entry because it is placed before anything is taken from margins.
// The picture then takes its width, which puts the name and the description beside it. With a font
// height of 17 the half step b is MathCeilf(8.5) = 9.
void SmItemLayout(FrameId frameId, float width, float height) {
    const float f = SmFontHeight(frameId);
    const float b = MathCeilf(f / 2);
    float margins[4] = {0, 0, width, height};
    SmPlace(frameId, GM_SELECT_MISSION_ITEM_HIGHLIGHT,
            FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_FILL_HEIGHT, margins);
    SmPlace(frameId, GM_SELECT_MISSION_ITEM_PICTURE,
            FRAME_MARGINS_LEFT | FRAME_MARGINS_FILL_HEIGHT | FRAME_MARGINS_TAKE_WIDTH, margins);
    FrameMarginsInset(b, FRAME_MARGINS_LEFT | FRAME_MARGINS_TOP, margins);
    FrameMarginsInset(f, FRAME_MARGINS_BOTTOM, margins);
    SmPlace(frameId, GM_SELECT_MISSION_ITEM_NAME,
            FRAME_MARGINS_LEFT | FRAME_MARGINS_TOP | FRAME_MARGINS_TAKE_HEIGHT, margins);
    // Leaves one font height between the name, whose height was just taken, and the description.
    FrameMarginsInset(f, FRAME_MARGINS_TOP, margins);
    SmPlace(frameId, GM_SELECT_MISSION_ITEM_DESC,
            FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_TOP | FRAME_MARGINS_TAKE_HEIGHT, margins);
}

void SmSendHighlight(FrameId item, uint32_t msg, uintptr_t flag) {
    if (const FrameId highlight = FrameGetChild(item, GM_SELECT_MISSION_ITEM_HIGHLIGHT))
        FrameSendMsg(highlight, msg, flag, 0);
}

// ---------------------------------------------------------------------------
// The foe-options panel

void SmFoeCreate(FrameId frameId, const PartyCliTables& offer, SmFoe* foe) {
    // Expects rows to be non-null, which the panel's procedure checks. The object is already
    // stored in the frame's param word, so notices from the drop list during creation can find it.
    foe->frameId = frameId;
    for (uint32_t i = 0; i < offer.rowCount; ++i)
        foe->options.Add(offer.rows[i]);
    if (const FrameId drop = FrameCreate(frameId, SM_DROP_STYLES, GM_SELECT_MISSION_FOE_LIST,
                                         UiCtlDropListProc, 0, nullptr)) {
        // An entry's data is its option's index plus one; 0 is the random entry.
        CtlDropListAddItem(drop, TextEncodeId(GM_SELECT_MISSION_TEXT_FOE_RANDOM), 0);
        // With three options the entries carry 0 (random), 1, 2 and 3. SmFoeChosen and its callers
        // undo the shift by one.
        for (uint32_t i = 0; i < foe->options.Count(); ++i)
            CtlDropListAddItem(drop, TextEncodeId(foe->options[i].v[1]), i + 1);
        // The description view does not exist yet. It is created just below with the random
        // entry's text, which matches this selection.
        CtlDropListSelect(drop, 0);
    }
    SmTextView(frameId, GM_SELECT_MISSION_FOE_DESC, GM_SELECT_MISSION_TEXT_FOE_RANDOM_DESC);
    SmText(frameId, GM_SELECT_MISSION_FOE_LABEL, TextEncodeId(GM_SELECT_MISSION_TEXT_FOE_LABEL));
    if (const FrameId mission = SmText(frameId, GM_SELECT_MISSION_FOE_MISSION, nullptr))
        FrameSetTextStyle(mission, SM_NAME_TEXT_STYLE);
}

// The chosen option's index plus one (0: the random entry).
uint32_t SmFoeChosen(const SmFoe& foe) {
    // The selection is a position in the drop list; the option is found through the entry's data,
    // not through that position. No drop list or no selection counts as the random entry.
    const FrameId drop = FrameGetChild(foe.frameId, GM_SELECT_MISSION_FOE_LIST);
    const uint32_t entry = drop ? CtlDropListGetSelection(drop) : CTL_DROPLIST_INDEX_NULL;
    if (entry == CTL_DROPLIST_INDEX_NULL)
        return 0;
    const uint32_t chosen = CtlDropListGetItemData(drop, entry);
    // Data beyond the options is treated as random, so callers may index options[chosen - 1]
    // whenever the result is not 0.
    return chosen <= foe.options.Count() ? chosen : 0;
}

// Entry data 2 gives options[1].v[0]. For the random entry each call draws anew, so two calls may
// differ; accepting therefore asks once and keeps the answer. The early return for an empty array
// also keeps the remainder from dividing by zero.
uint32_t SmFoeValue(const SmFoe& foe) {
    if (!foe.options.Count())
        return ~0u;
    const uint32_t chosen = SmFoeChosen(foe);
    const uint32_t index = chosen ? chosen - 1 : RandomGetUnsigned() % foe.options.Count();
    return foe.options[index].v[0];
}

// Places the mission name, then one row with the label and the drop list, then the description in
// the height that the row leaves.
void SmFoeLayout(FrameId frameId, float width, float height) {
    const float f = SmFontHeight(frameId);
    const float b = MathCeilf(f / 2);
    float margins[4] = {0, 0, width, height};
    FrameMarginsInset(b, FRAME_MARGINS_LEFT, margins);
    FrameMarginsInset(f, FRAME_MARGINS_TOP, margins);
    FrameMarginsInset(b, FRAME_MARGINS_BOTTOM, margins);
    SmPlace(frameId, GM_SELECT_MISSION_FOE_MISSION,
            FRAME_MARGINS_LEFT | FRAME_MARGINS_TOP | FRAME_MARGINS_TAKE_HEIGHT, margins);
    FrameMarginsInset(b, FRAME_MARGINS_LEFT | FRAME_MARGINS_TOP, margins);
    // The label and the drop list share one row as high as the drop list.
    float row[4] = {margins[0], margins[1], margins[2], margins[3]};
    if (const FrameId drop = FrameGetChild(frameId, GM_SELECT_MISSION_FOE_LIST)) {
        float natural[2] = {0, 0};
        FrameCalcNaturalSize(drop, natural);
        // Shrinks the row to the drop list's natural height without leaving margins. With
        // margins[1] = 10, margins[3] = 100 and a natural height of 24, row[1] becomes 76; with a
        // natural height of 120 it stays 10 and the row uses everything.
        row[1] = std::max(row[1], row[3] - natural[1]);
    }
    SmPlace(frameId, GM_SELECT_MISSION_FOE_LABEL,
            FRAME_MARGINS_LEFT | FRAME_MARGINS_CENTRE | FRAME_MARGINS_TAKE_WIDTH, row);
    FrameMarginsInset(b, FRAME_MARGINS_LEFT, row);
    SmPlace(frameId, GM_SELECT_MISSION_FOE_LIST,
            FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_TOP | FRAME_MARGINS_TAKE_HEIGHT, row);
    // Gives the description the part outside the row, 10 to 76 in the example above. The outer max
    // keeps the rectangle from turning inside out; without a drop list the row covers everything
    // and no height remains.
    margins[3] = std::max(margins[1], std::min(margins[3], row[1]));
    FrameMarginsInset(b, FRAME_MARGINS_LEFT | FRAME_MARGINS_RIGHT | FRAME_MARGINS_TOP, margins);
    SmPlace(frameId, GM_SELECT_MISSION_FOE_DESC,
            FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_TOP | FRAME_MARGINS_TAKE_HEIGHT, margins);
}

// Reads the object from the frame's param word. The result is null for a frame whose offer was
// refused, so message handlers test it before use; deleting null does nothing.
template <class T>
T* SmObject(const FrameMsgHdr* hdr) {
    return reinterpret_cast<T*>(*hdr->param);
}

}  // namespace

// An offer needs at least one mission in range and at least one foe option. Bad ids alone don't
// refuse it: {0, 5, MISSIONS} logs 2 of 3 left out and is still usable with mission 5.
bool GmSelectMissionOfferIsUsable(const PartyCliTables* offer) {
    if (!offer) {
        LogMsg(LOG_ERROR, "Mission offer refused: none");
        return false;
    }
    uint32_t offered = 0;
    // A null ids array counts as no missions, whatever idCount says, and so leads to the refusal
    // below.
    for (uint32_t i = 0; offer->ids && i < offer->idCount; ++i)
        offered += SmMissionOffered(offer->ids[i]) ? 1 : 0;
    if (offered < offer->idCount)
        LogMsg(LOG_ERROR, "Mission offer: %u of %u missions out of range left out",
               offer->idCount - offered, offer->idCount);
    if (!offered || !offer->rows || !offer->rowCount) {
        LogMsg(LOG_ERROR, "Mission offer refused: %u missions, %u foe options", offered,
               offer->rows ? offer->rowCount : 0);
        return false;
    }
    return true;
}

uint32_t GmSelectMissionProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = CtlDefProc;
            return 0;
        case FRAME_MSG_CREATE: {
            const auto* offer =
                reinterpret_cast<const PartyCliTables*>(p1 ? *SmCreateParam(p1) : 0);
            // The game view opens no dialog for such an offer; another opener
            // gets an empty dialog.
            if (!GmSelectMissionOfferIsUsable(offer))
                break;
            auto* dialog = new SmDialog;
            *hdr->param = reinterpret_cast<uintptr_t>(dialog);
            // The object is stored in the param word before the children are made, so a notice
            // sent during their creation already finds it.
            SmDialogCreate(hdr->frameId, offer, dialog);
            break;
        }
        case FRAME_MSG_NOTIFY:
            // A dialog created without a usable offer has no object; its notices go to the default
            // procedure.
            if (const SmDialog* dialog = SmObject<SmDialog>(hdr); dialog && p1) {
                SmDialogNotify(*dialog, *reinterpret_cast<const FrameMsgNotify*>(p1));
                return 0;
            }
            break;
        case FRAME_MSG_LAYOUT:
            if (const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1))
                SmDialogLayout(hdr->frameId, layout->clientWidth, layout->clientHeight);
            return 0;
        case FRAME_MSG_DESTROY:
            // The param word is cleared after the delete, so a later message finds null, not a
            // dead object.
            delete SmObject<SmDialog>(hdr);
            *hdr->param = 0;
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

uint32_t GmSelectMissionItemProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = CtlDefProc;
            return 0;
        case FRAME_MSG_CREATE: {
            const uint32_t mission = p1 ? uint32_t(*SmCreateParam(p1)) : 0;
            // Only the upper bound is checked, unlike in SmMissionOffered, because the random
            // entry is created through here too; its id has to stay below MISSIONS to be shown.
            if (mission >= MISSIONS) {
                LogMsg(LOG_ERROR, "Mission item refused: mission %u", mission);
                break;
            }
            SmItemCreate(hdr->frameId, mission);
            break;
        }
        case FRAME_MSG_MOUSE_DOWN: {
            const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
            if (!mouse || mouse->button != 0)
                break;
            // The first notice may destroy the item, so the handle is kept and tested before the
            // second one is sent.
            const FrameId frameId = hdr->frameId;
            FrameNotifyParent(frameId, CTL_FRAME_LIST_ITEM_NOTIFY_SELECT_REQUEST, 0, 0);
            // Reaches the dialog wrapped in the list's item notice, where SmDialogNotify turns it
            // into a press of accept. The dialog may be gone afterwards, so nothing but the return
            // follows.
            if (FrameIsValid(frameId) && (mouse->flags & SM_DOUBLE_CLICK))
                FrameNotifyParent(frameId, CTL_FRAME_LIST_NOTIFY_SELECTED, 0, 0);
            return 0;
        }
        case FRAME_MSG_MOUSE_FOCUS:
            // Passes the focus state on as the highlight flag, and still lets the default
            // procedure see the message.
            SmSendHighlight(hdr->frameId, GM_CTL_SELECTION_MSG_HIGHLIGHT, p1);
            break;
        case CTL_FRAME_LIST_ITEM_MSG_DESELECT:
        case CTL_FRAME_LIST_ITEM_MSG_SELECT:
            // One path for both messages: the flag is 1 on select and 0 on deselect, so the
            // pressed look follows the list's selection and not the click itself.
            SmSendHighlight(hdr->frameId, GM_CTL_SELECTION_MSG_PRESSED,
                            hdr->msgId == CTL_FRAME_LIST_ITEM_MSG_SELECT);
            return 0;
        case FRAME_MSG_LAYOUT:
            if (const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1))
                SmItemLayout(hdr->frameId, layout->clientWidth, layout->clientHeight);
            return 0;
        case FRAME_MSG_CALC_SIZE:
            if (const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1)) {
                // An entry takes all the width on offer and a fixed height, whatever the length of
                // its texts.
                calc->outSize[0] = calc->availableWidth;
                calc->outSize[1] = GM_SELECT_MISSION_ITEM_HEIGHT;
            }
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

uint32_t GmSelectMissionFoeProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = CtlDefProc;
            return 0;
        case FRAME_MSG_CREATE: {
            const auto* offer =
                reinterpret_cast<const PartyCliTables*>(p1 ? *SmCreateParam(p1) : 0);
            // Checks only the rows, as the panel doesn't use the missions. A refused panel has no
            // object and no children, and its later messages do nothing harmful to the caller's
            // values.
            if (!offer || !offer->rows || !offer->rowCount) {
                LogMsg(LOG_ERROR, "Foe options refused: none");
                break;
            }
            auto* foe = new SmFoe;
            *hdr->param = reinterpret_cast<uintptr_t>(foe);
            SmFoeCreate(hdr->frameId, *offer, foe);
            break;
        }
        case FRAME_MSG_NOTIFY: {
            const SmFoe* foe = SmObject<SmFoe>(hdr);
            const auto* n = reinterpret_cast<const FrameMsgNotify*>(p1);
            if (!foe || !n || n->childCode != GM_SELECT_MISSION_FOE_LIST ||
                n->notifyId != CTL_DROPLIST_NOTIFY_SELECTION)
                break;
            // The text is looked up from the current selection, so the description follows the
            // drop list; the random entry has its own text because it has no row.
            const uint32_t chosen = SmFoeChosen(*foe);
            SmSetViewText(
                FrameGetChild(hdr->frameId, GM_SELECT_MISSION_FOE_DESC),
                chosen ? foe->options[chosen - 1].v[2] : GM_SELECT_MISSION_TEXT_FOE_RANDOM_DESC);
            return 0;
        }
        case GM_SELECT_MISSION_FOE_MSG_GET_VALUE:
            // The result goes through the pointer in p2. Without an object it is left untouched,
            // so the sender has to preset it, as SmDialogAccept does with ~0u.
            if (auto* out = reinterpret_cast<uint32_t*>(p2); out && SmObject<SmFoe>(hdr))
                *out = SmFoeValue(*SmObject<SmFoe>(hdr));
            return 0;
        case GM_SELECT_MISSION_FOE_MSG_SET_MISSION:
            // Needs only the child text, not the panel's object. Ids from MISSIONS up are ignored
            // and the previous name stays.
            if (const FrameId text = FrameGetChild(hdr->frameId, GM_SELECT_MISSION_FOE_MISSION);
                text && p1 < MISSIONS)
                CtlTextSetText(text, TextEncodeId(SmNameText(uint32_t(p1))));
            return 0;
        case FRAME_MSG_LAYOUT:
            if (const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1))
                SmFoeLayout(hdr->frameId, layout->clientWidth, layout->clientHeight);
            return 0;
        case FRAME_MSG_CALC_SIZE:
            if (const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1)) {
                calc->outSize[0] = calc->availableWidth;
                // This fixed height is what the dialog's layout takes for the panel before the
                // list gets the rest.
                calc->outSize[1] = GM_SELECT_MISSION_FOE_HEIGHT;
            }
            return 0;
        case FRAME_MSG_DESTROY:
            delete SmObject<SmFoe>(hdr);
            *hdr->param = 0;
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
