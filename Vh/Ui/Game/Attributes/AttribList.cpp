// The attribute list with its lower and raise buttons and rank. See
// Vh/Ui/Game/Attributes/Attributes.h.
#include "Vh/Ui/Game/Attributes/Attributes.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Text/Text.h"
#include "Vh/Char/CharData.h"
#include "Vh/Char/Cli/CharAttrib.h"
#include "Vh/Const/Const.h"
#include "Vh/Const/ConstSkill.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Mission/Cli/MissionClient.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Game/GmTipCharAttrib.h"

#include <algorithm>

namespace {

constexpr uint32_t ALIST_VIEW_STYLES = 0x20280;
// Tested on the list frame itself, not on the view: when the creator sets this bit, AttribListProc
// leaves the background class off the view.
constexpr uint32_t ALIST_NO_BACKGROUND = 0x1000;
constexpr uint32_t ALIST_BTN_STYLES = 0x40080;
constexpr uint32_t ALIST_NAME_STYLES = 0xA0000;
constexpr uint32_t ALIST_LEVEL_STYLES = 0xA4000;
constexpr uint32_t ALIST_NAME_COLOR = 0xFFFFEAB8;
constexpr uint32_t ALIST_TEXT_NUMBER = 4;
// The three colours compare the rank on show with the base rank; AlistLevelUpdate picks one of
// them on each refresh.
constexpr uint32_t ALIST_COLOR_BELOW = 0xFFE65046;
constexpr uint32_t ALIST_COLOR_ABOVE = 0xFF4BB3F6;
constexpr uint32_t ALIST_COLOR_EVEN = 0xFFF0F0F0;

const char16_t* AlistNumber(uint32_t n) {
    return TextEncodeFormat(ALIST_TEXT_NUMBER, {TextNum(TEXT_PARAM_NUM1, n)});
}

// In a create message p1 points to a word, and that word holds the creator's parameter, so two
// steps lead to the record. The record belongs to the creator: AlistAddRow builds it on its stack.
// Handlers must therefore copy what they need while the create message runs and must not keep this
// pointer.
const AttribItemCreate* AlistCreate(uintptr_t p1) {
    ASSERT_TEXT(p1 && *reinterpret_cast<const uintptr_t*>(p1), "msg.createParam");
    return reinterpret_cast<const AttribItemCreate*>(*reinterpret_cast<const uintptr_t*>(p1));
}

void AlistSetTip(FrameId frameId, const AttribItemCreate& item, uint32_t styles, float dx) {
    const GmTipCharAttribCreate create{item.agent, item.attrib};
    FrameSetTip(frameId, styles, GmTipCharAttribProc, &create, sizeof(create));
    const float offset[2] = {dx, 0};
    // Sets a placement along with the tip. A caller that wants another one has to set it after
    // this call, as the name text does in AttribListItemProc.
    FrameSetTipPlacement(frameId, 10, 5, offset);
}

// --- Lower and raise buttons ----------------------------------------------------

struct AlistBtn {
    // The outer frame that holds the button, not the button itself, which is its child
    // ATTRIB_BTN_CHILD. The tip and the message registrations belong to this frame.
    FrameId frameId;
    uint32_t agent;
    uint32_t attrib;
    // Fixed at creation. It selects the state function in AlistBtnUpdate and the request sent on a
    // click.
    bool raise;
};

// Works out the whole state afresh from the client's attribute record, so it can be called after
// any change without knowing what changed.
void AlistBtnUpdate(const AlistBtn& btn) {
    const FrameId button = FrameGetChild(btn.frameId, ATTRIB_BTN_CHILD);
    if (!button)
        return;
    const AttribBtnState state = btn.raise ? AttribRaiseState(btn.agent, btn.attrib)
                                           : AttribLowerState(btn.agent, btn.attrib);
    // Hides the outer frame, so the button goes with it. Enabling below acts on the inner button
    // alone and leaves the frame that carries the tip as it is.
    FrameShow(btn.frameId, state.shown);
    if (!state.shown)
        return;  // the enabled state and the text keep their last values
    FrameEnable(button, state.enabled);
    CtlBtnSetText(button, AlistNumber(state.points));
}

// Shared by both buttons. The raise argument matters in the create case alone; later messages go
// by btn->raise. The frame's word holds the AlistBtn from create to destroy and is null outside
// that span, which is why the message cases test btn first.
uint32_t AlistBtnProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, bool raise) {
    auto* btn = reinterpret_cast<AlistBtn*>(*hdr->param);
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERT_TEXT(!btn, "!*hdr.param");
            const AttribItemCreate& item = *AlistCreate(p1);
            // Copies the agent and attribute out of the creator's record, which does not outlast
            // the create message.
            btn = new AlistBtn{self, item.agent, item.attrib, raise};
            *hdr->param = reinterpret_cast<uintptr_t>(btn);
            if (const FrameId button =
                    FrameCreate(self, ALIST_BTN_STYLES, ATTRIB_BTN_CHILD, UiCtlBtnProc, 0, nullptr))
                FrameSetUserData(button, raise ? 1 : 0);
            // Has to follow the creation of the child, since the update returns early when there
            // is no button to fill.
            AlistBtnUpdate(*btn);
            AlistSetTip(self, item, raise ? GM_TIP_ATTRIB_STYLE_RAISE : GM_TIP_ATTRIB_STYLE_LOWER,
                        raise ? -46.0f : -13.0f);
            // Two messages can change a button: spending points on one attribute alters what is
            // left for raising the others, and a change to the attribute itself alters its cost,
            // refund and rank.
            FrameRegisterMsg(self, FRAME_MSG_GAME + CHAR_UI_ATTRIB_POINTS_AVAIL);
            FrameRegisterMsg(self, FRAME_MSG_GAME + CHAR_UI_ATTRIB);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            // The word is cleared after the delete so that a later message finds null instead of a
            // dead pointer; the message then goes on to FrameDefProc.
            delete btn;
            *hdr->param = 0;
            break;
        case FRAME_MSG_NOTIFY: {
            const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
            if (btn && notify && notify->childCode == ATTRIB_BTN_CHILD &&
                notify->notifyId == CTLBTN_NOTIFY_CLICKED) {
                // A click only sends the request. The number and the enabled state are not touched
                // here; they follow when one of the registered messages arrives.
                if (btn->raise)
                    CharCliAgentIncreaseAttrib(btn->agent, btn->attrib);
                else
                    CharCliAgentDecreaseAttrib(btn->agent, btn->attrib);
            }
            return 0;
        }
        case FRAME_MSG_LAYOUT:
            if (const FrameId button = FrameGetChild(self, ATTRIB_BTN_CHILD); button && p1) {
                const auto& layout = *reinterpret_cast<const FrameMsgLayout*>(p1);
                float margins[4] = {0, 0, layout.clientWidth, layout.clientHeight};
                FrameMarginsPlace(button, 0x60, margins, nullptr);
            }
            return 0;
        case FRAME_MSG_GAME + CHAR_UI_ATTRIB_POINTS_AVAIL:
            // No attribute is compared, because the free points belong to the agent as a whole and
            // affect the buttons of all its attributes.
            if (btn && p1 && reinterpret_cast<const CharUiAgentValue*>(p1)->agent == btn->agent)
                AlistBtnUpdate(*btn);
            return 0;
        case FRAME_MSG_GAME + CHAR_UI_ATTRIB:
            if (btn && p1) {
                const auto& msg = *reinterpret_cast<const CharUiAttrib*>(p1);
                // The message is sent for any agent and attribute, so both must match before this
                // button is refreshed.
                if (msg.agent == btn->agent && msg.attrib && msg.attrib->id == btn->attrib)
                    AlistBtnUpdate(*btn);
            }
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

uint32_t AttribBtnDecProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return AlistBtnProc(hdr, p1, p2, false);
}

uint32_t AttribBtnIncProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return AlistBtnProc(hdr, p1, p2, true);
}

// --- The rank ------------------------------------------------------------------------

void AlistLevelUpdate(FrameId level, uint32_t agent, uint32_t attrib) {
    const FrameId text = FrameGetChild(level, 0);
    const CharAttrib* record = CharCliAgentGetAttrib(agent, attrib);
    if (!text || !record)
        return;
    // A negative rank is shown as 0: a stored value of -2 becomes 0, and the cast after the clamp
    // cannot wrap to a huge number.
    const uint32_t shown = uint32_t(std::max(int32_t(record->value), 0));
    CtlTextSetText(text, AlistNumber(shown));
    // The colour follows the clamped number, not the stored one. With a base rank of 10, a shown 8
    // takes the below colour, 12 the above colour and 10 the even one.
    CtlTextSetColor(text, shown < record->baseValue   ? ALIST_COLOR_BELOW
                          : shown > record->baseValue ? ALIST_COLOR_ABOVE
                                                      : ALIST_COLOR_EVEN);
}

// Shows one attribute's rank in child 0. Its state is a heap copy of the creator's record, held in
// the frame's word and freed on destroy.
uint32_t AttribLevelProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* item = reinterpret_cast<AttribItemCreate*>(*hdr->param);
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        // Names the background control as the base of this frame class, which is done in the class
        // message, apart from the creation of a single frame.
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = UiCtlBackgroundProc;
            return 0;
        case FRAME_MSG_CREATE: {
            ASSERT_TEXT(!item, "!*hdr.param");
            item = new AttribItemCreate(*AlistCreate(p1));
            *hdr->param = reinterpret_cast<uintptr_t>(item);
            if (const FrameId text =
                    FrameCreate(self, ALIST_LEVEL_STYLES, 0, CtlTextProc, 0, nullptr))
                CtlTextSetLayoutFlags(text, 64);
            AlistLevelUpdate(self, item->agent, item->attrib);
            AlistSetTip(self, *item, GM_TIP_ATTRIB_STYLE_VALUE, -79.0f);
            FrameRegisterMsg(self, FRAME_MSG_GAME + CHAR_UI_ATTRIB);
            // Unlike the button frames, this one leaves the switch, so FrameDefProc handles the
            // create message as well.
            break;
        }
        case FRAME_MSG_DESTROY:
            delete item;
            *hdr->param = 0;
            break;
        case FRAME_MSG_LAYOUT:
            if (const FrameId text = FrameGetChild(self, 0); text && p1) {
                const auto& layout = *reinterpret_cast<const FrameMsgLayout*>(p1);
                // Both vertical bounds move by the same unit, so the text is shifted but not
                // squeezed: a client height of 20 gives -1 to 19, still 20 high.
                float margins[4] = {0, -1, layout.clientWidth, layout.clientHeight - 1};
                FrameMarginsPlace(text, 0x60, margins, nullptr);
            }
            return 0;
        case FRAME_MSG_GAME + CHAR_UI_ATTRIB:
            if (item && p1) {
                const auto& msg = *reinterpret_cast<const CharUiAttrib*>(p1);
                if (msg.agent == item->agent && msg.attrib && msg.attrib->id == item->attrib)
                    AlistLevelUpdate(self, item->agent, item->attrib);
            }
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

// --- The list ------------------------------------------------------------------------

struct AlistObject {
    FrameId frameId;
    // Zero means no agent is set. The list then stays empty and the game message cases ignore what
    // they hear.
    uint32_t agent;
};

// The rows live in the view's page, two levels below the list frame. The page is looked up on each
// use instead of being stored, and 0 comes back when there is no view.
FrameId AlistList(FrameId frameId) {
    const FrameId view = FrameGetChild(frameId, ATTRIB_LIST_CHILD_VIEW);
    return view ? CtlViewGetPage(view) : 0;
}

// Uses the attribute id as the item code, which is how later messages find the row. Ids out of
// range and ids that already have a row are ignored, so the rebuild and the change message can
// both call this without making duplicates.
void AlistAddRow(FrameId list, uint32_t agent, uint32_t attrib) {
    if (attrib >= CHAR_ATTRIBS || CtlFrameListGetItemFrameId(list, attrib))
        return;
    const AttribItemCreate create{agent, attrib};
    // The record's address is passed as the create word; the row and its children read it before
    // this call returns.
    CtlFrameListAddItem(list, 0, attrib, AttribListItemProc, reinterpret_cast<uintptr_t>(&create));
}

void AlistRebuild(const AlistObject& obj) {
    const FrameId list = AlistList(obj.frameId);
    if (!list)
        return;
    // Cleared before the agent is tested, so that setting agent 0 empties the list instead of
    // leaving the former agent's rows.
    CtlFrameListClear(list);
    if (!obj.agent)
        return;
    // Zero starts the enumeration; the call moves the cursor on and returns null at the end.
    uint32_t cursor = 0;
    while (const CharAttrib* record = CharCliAgentEnumListedAttribs(obj.agent, &cursor))
        AlistAddRow(list, obj.agent, record->id);
}

}  // namespace

// Hidden when the id is out of range, there is no record or the base rank is 0, as nothing could
// be taken back. Otherwise the button shows the refund, even where lowering is barred: a base rank
// of 5 with a refund of 6 outside an outpost and outside PvP gives shown, disabled, 6.
AttribBtnState AttribLowerState(uint32_t agent, uint32_t attrib) {
    const CharAttrib* record =
        attrib < CHAR_ATTRIBS ? CharCliAgentGetAttrib(agent, attrib) : nullptr;
    if (!record || !record->baseValue)
        return {false, false, 0};
    const bool enabled = MissionCliGetMap() == MISSION_MAP_OUTPOST || MissionCliIsPvp();
    return {true, enabled, record->pointsRefund};
}

// Hidden when there is no record or no further step exists. Otherwise it shows the cost of the
// next rank and is disabled when the points fall short or the mission forbids raising.
AttribBtnState AttribRaiseState(uint32_t agent, uint32_t attrib) {
    const CharAttrib* record =
        attrib < CHAR_ATTRIBS ? CharCliAgentGetAttrib(agent, attrib) : nullptr;
    if (!record || record->pointsNext == CHAR_ATTRIB_NO_STEP)
        return {false, false, 0};
    const uint32_t missionFlags = ConstMissionGetClientData(MissionCliGetMissionId())->flags;
    // The mission flag has no effect on an outpost map; both conditions must hold to block.
    const bool blocked =
        (missionFlags & ATTRIB_MISSION_FLAG_NO_RAISE) && MissionCliGetMap() != MISSION_MAP_OUTPOST;
    // Exactly enough points will do: with a cost of 6, 6 available points enable the button and 5
    // do not.
    const bool enabled = !(CharCliAgentGetAttribPointsAvail(agent) < record->pointsNext || blocked);
    return {true, enabled, record->pointsNext};
}

// The row keeps no state of its own. It builds four children on create and leaves every other
// message to FrameDefProc; the buttons and the rank listen for changes themselves.
uint32_t AttribListItemProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId != FRAME_MSG_CREATE)
        return FrameDefProc(hdr, p1, p2);
    const AttribItemCreate& item = *AlistCreate(p1);
    ASSERT_TEXT(item.attrib < CHAR_ATTRIBS, "createParam.attrib < (unsigned)CHAR_ATTRIBS");
    const FrameId self = hdr->frameId;
    // The creator's record is handed on to three children, each of which copies it during its own
    // create message.
    const uintptr_t itemWord = reinterpret_cast<uintptr_t>(&item);
    FrameCreate(self, 0, ATTRIB_ITEM_CHILD_DEC, AttribBtnDecProc, itemWord, u"BtnDec");
    FrameCreate(self, 0, ATTRIB_ITEM_CHILD_INC, AttribBtnIncProc, itemWord, u"BtnInc");
    FrameCreate(self, 0, ATTRIB_ITEM_CHILD_LEVEL, AttribLevelProc, itemWord, u"Level");
    if (const FrameId name = FrameCreate(
            self, ALIST_NAME_STYLES, ATTRIB_ITEM_CHILD_NAME, CtlTextProc,
            reinterpret_cast<uintptr_t>(TextEncodeId(ConstAttribGetNameTextId(item.attrib))),
            u"Name")) {
        CtlTextSetColor(name, ALIST_NAME_COLOR);
        CtlTextSetLayoutFlags(name, 64);
        FrameSetMouseFlags(name, 16, 0);
        AlistSetTip(name, item, 0, 0);
        const float offset[2] = {0, 0};
        // Replaces the placement that AlistSetTip has just set, so the two calls must stay in this
        // order.
        FrameSetTipPlacement(name, 10, 3, offset);
    }
    // This proc has no layout code; the form is applied once all the named children have been
    // created.
    FrameApplyForm(self, u"Attributes-ListItem");
    return FrameDefProc(hdr, p1, p2);
}

uint32_t AttribListProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* obj = reinterpret_cast<AlistObject*>(*hdr->param);
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERT_TEXT(!obj, "!*hdr.param");
            // Starts without an agent, so the rebuild below adds no rows. They come with
            // ATTRIB_LIST_MSG_SET_AGENT.
            obj = new AlistObject{self, 0};
            *hdr->param = reinterpret_cast<uintptr_t>(obj);
            const CtlViewChild page{0, CtlFrameListProc, 0};
            if (const FrameId view =
                    FrameCreate(self, ALIST_VIEW_STYLES, ATTRIB_LIST_CHILD_VIEW, UiCtlViewProc,
                                reinterpret_cast<uintptr_t>(&page), nullptr))
                if (!FrameTestStyles(self, ALIST_NO_BACKGROUND))
                    FramePushClass(view, UiCtlBackgroundProc, 0);
            AlistRebuild(*obj);
            // These three messages keep the rows in step with the agent: one removes a row, one
            // adds a missing row and one rebuilds the list.
            FrameRegisterMsg(self, FRAME_MSG_GAME + CHAR_UI_ATTRIB_UNLISTED);
            FrameRegisterMsg(self, FRAME_MSG_GAME + CHAR_UI_ATTRIB);
            FrameRegisterMsg(self, FRAME_MSG_GAME + CHAR_UI_PROFESSIONS);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            delete obj;
            *hdr->param = 0;
            break;
        case FRAME_MSG_CALC_SIZE:
            ASSERT_TEXT(obj, "ptr");
            // The list asks for whatever size its view asks for; the view's answer goes straight
            // into the caller's outSize.
            if (const FrameId view = FrameGetChild(self, ATTRIB_LIST_CHILD_VIEW); view && p1) {
                const auto& calc = *reinterpret_cast<const FrameMsgCalcSize*>(p1);
                const float available[2] = {calc.availableWidth, calc.availableHeight};
                FrameCalcSize(view, available, calc.outSize);
            }
            return 0;
        case FRAME_MSG_LAYOUT:
            if (const FrameId view = FrameGetChild(self, ATTRIB_LIST_CHILD_VIEW); view && p1) {
                const auto& layout = *reinterpret_cast<const FrameMsgLayout*>(p1);
                float margins[4] = {0, 0, layout.clientWidth, layout.clientHeight};
                FrameMarginsPlace(view, 0x60, margins, nullptr);
            }
            return 0;
        case ATTRIB_LIST_MSG_SET_AGENT:
            ASSERT_TEXT(obj, "ptr");
            // Setting the same agent again is ignored, which spares the rows a needless rebuild. A
            // p1 of 0 removes the agent and empties the list.
            if (uint32_t(p1) != obj->agent) {
                obj->agent = uint32_t(p1);
                AlistRebuild(*obj);
            }
            return 0;
        case FRAME_MSG_GAME + CHAR_UI_ATTRIB_UNLISTED:
            if (obj && p1) {
                const auto& msg = *reinterpret_cast<const CharUiAgentValue*>(p1);
                const FrameId list = AlistList(self);
                // Here msg.value is the attribute id. It is checked against the range and against
                // the rows present before removal.
                if (list && obj->agent && msg.agent == obj->agent && msg.value < CHAR_ATTRIBS &&
                    CtlFrameListGetItemFrameId(list, msg.value))
                    CtlFrameListRemoveItem(list, msg.value);
            }
            return 0;
        case FRAME_MSG_GAME + CHAR_UI_ATTRIB:
            if (obj && p1) {
                const auto& msg = *reinterpret_cast<const CharUiAttrib*>(p1);
                if (const FrameId list = AlistList(self);
                    list && obj->agent && msg.agent == obj->agent && msg.attrib)
                    AlistAddRow(list, obj->agent, msg.attrib->id);
            }
            return 0;
        // A change of profession can alter which attributes are listed, so the rows are rebuilt
        // instead of being patched one by one.
        case FRAME_MSG_GAME + CHAR_UI_PROFESSIONS:
            if (obj && p1 && obj->agent &&
                reinterpret_cast<const CharUiProfessions*>(p1)->agent == obj->agent)
                AlistRebuild(*obj);
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
