// The equipment colour step. See CrItemColor.h.
#include "Vh/Ui/Game/CharCreate/CrItemColor.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Const/ConstAppearance.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Game/CharCreate/CrContext.h"
#include "Vh/Ui/Game/Controls/GmCtlColorPick.h"
#include "Vh/Ui/Game/Controls/GmCtlItemImage.h"
#include "Vh/Ui/UiApi.h"

namespace {

constexpr uint32_t CRIC_INSTANCE_CHANGED = FRAME_MSG_GAME + 0x110;
constexpr uint32_t CRIC_KEY_FOCUS_MOVED = 78;
constexpr uint32_t CRIC_LABEL_TEXT_STYLE = 8;
constexpr uint32_t CRIC_LABEL_COLOR = 0xffffeab8;
constexpr uint32_t CRIC_PICKER_STYLES = 256;
constexpr uint32_t CRIC_SHOW_HEAD_TEXT = 409;
constexpr uint32_t CRIC_SLOT_HEAD = 0;
constexpr uint32_t CRIC_CLICK_SOUND = 175328;  // the interface's press sound
// Item types, compared with ItemData::type. CrIcProfessionWithoutHelm tests the same two numbers,
// but as professions, so changing one does not call for changing the other.
constexpr uint32_t CRIC_NO_DYE_TYPES[2] = {6, 9};

struct CrIcSlotRow {
    const char16_t* name;
    const char16_t* label;
    uint32_t labelText;
};
// Indexed by creation slot, in the order CrContext uses. The index is also the slot frame's child
// code in the group; its label has the code index + CR_ITEM_COLOR_SLOTS, so the two ranges never
// meet. Reordering rows changes which context slot each name and label stands for.
constexpr CrIcSlotRow CRIC_SLOTS[CR_ITEM_COLOR_SLOTS] = {
    {u"Head", u"HeadLabel", 385},   {u"Torso", u"TorsoLabel", 386}, {u"Legs", u"LegsLabel", 387},
    {u"Hands", u"HandsLabel", 388}, {u"Feet", u"FeetLabel", 389},
};

// One table shared by every slot's picker. A picker position is an index into it, so both
// directions rely on its order: a pick becomes a dye value in CrIcGroupNotify, and a dye value
// becomes a position in CR_ITEM_COLOR_SLOT_MSG_SET_DYE. It holds zeros until CrIcCreate first
// fills it.
uint32_t s_crIcDyes[CR_ITEM_COLOR_DYES];

// State of the group frame, kept in the frame's param from FRAME_MSG_CREATE to FRAME_MSG_DESTROY.
// The context is borrowed: the group never deletes it, so it must outlive the frame.
struct CrIcGroup {
    FrameId frameId;
    CrContext* context;
    uint32_t lit;  // the slot at opacity 1
};
// State of one slot frame. It has no context pointer: items and dyes come down from the group as
// messages, and the player's choices go up as notifications.
struct CrIcSlot {
    FrameId frameId;
    uint32_t slot;
};

bool CrIcProfessionWithoutHelm(uint32_t profession) {
    return profession == 6 || profession == 9;
}

// Only the head slot has a second form; for other slots the flag is ignored. Callers derive the
// flag in two ways: CrIcSetItem from the item's type, the group's profession change from the
// profession.
const char16_t* CrIcSlotForm(uint32_t slot, bool noHelmColor) {
    if (slot != CRIC_SLOT_HEAD)
        return u"CharCreate-ItemColorPick";
    return noHelmColor ? u"CharCreate-ItemColorNoHelmColor" : u"CharCreate-ItemColorPickHead";
}

const char16_t* CrIcGroupForm(const CrContext& context) {
    return CrIcProfessionWithoutHelm(context.GetProfession())
               ? u"CharCreate-ItemColorGroupNoHelmColor"
               : u"CharCreate-ItemColorGroup";
}

// Whether an item takes no dye on the head (unknown items take one).
bool CrIcHeadTakesNoDye(uint32_t item) {
    // Validation comes before the data lookup. An empty slot or an id that fails it counts as
    // dyeable, so the picker stays visible.
    if (!item || !ItemCliValidate(item))
        return false;
    const ItemData* data = ItemCliGetData(item);
    return data && (data->type == CRIC_NO_DYE_TYPES[0] || data->type == CRIC_NO_DYE_TYPES[1]);
}

// Puts an item, or 0 for none, into the slot's icon, then matches the picker and the form to it.
// For the head slot an item of type 6 or 9 hides the picker and selects the form without a helm
// colour; a later item of another type brings both back.
void CrIcSetItem(const CrIcSlot& slot, uint32_t item) {
    const GmCtlItemImageSetItem set{0, item, GM_CTL_ITEM_TYPE_ITEM};
    if (const FrameId icon = FrameGetChild(slot.frameId, CR_ITEM_COLOR_CHILD_ICON))
        FrameSendMsg(icon, GM_ITEM_IMAGE_MSG_SET_ITEM, reinterpret_cast<uintptr_t>(&set), 0);
    const bool noDye = slot.slot == CRIC_SLOT_HEAD && CrIcHeadTakesNoDye(item);
    if (const FrameId colors = FrameGetChild(slot.frameId, CR_ITEM_COLOR_CHILD_COLORS))
        FrameShow(colors, !noDye);
    FrameApplyForm(slot.frameId, CrIcSlotForm(slot.slot, noDye));
    FrameRequestLayout(slot.frameId);
}

void CrIcSlotCreate(const FrameMsgHdr* hdr, uintptr_t p1) {
    ASSERT_TEXT(!*hdr->param, "!*hdr.param");
    // The create parameter arrives by address: p1 points at the value the group passed to
    // FrameCreate. A null p1 means slot 0, the head.
    const auto slotIndex = p1 ? uint32_t(*reinterpret_cast<const uintptr_t*>(p1)) : 0;
    ASSERT_TEXT(slotIndex < CR_ITEM_COLOR_SLOTS, "m_slot < EQUIPMENT_SLOTS");
    auto* slot = new CrIcSlot{hdr->frameId, slotIndex};
    *hdr->param = reinterpret_cast<uintptr_t>(slot);
    // Only the head slot gets this check box. CrIcSlotNotify relies on that: finding the child is
    // its test for the head slot.
    if (slotIndex == CRIC_SLOT_HEAD) {
        if (const FrameId box =
                FrameCreate(hdr->frameId, CTLBTN_STYLE_CHECK, CR_ITEM_COLOR_CHILD_SHOW_HEAD,
                            UiCtlBtnProc, 0, u"ShowHead")) {
            TextBuffer caption;
            FrameSendMsg(
                box, CTLBTN_MSG_SET_TEXT,
                reinterpret_cast<uintptr_t>(TextEncodeIdBuf(&caption, CRIC_SHOW_HEAD_TEXT)), 0);
        }
    }
    const GmCtlItemImageCreate image{2, 0, 0, 0};  // no background frame
    if (const FrameId icon =
            FrameCreate(hdr->frameId, 0, CR_ITEM_COLOR_CHILD_ICON, GmCtlItemImageProc,
                        reinterpret_cast<uintptr_t>(&image), u"ItemIcon"))
        FrameSetMouseFlags(icon, 0, ~0u);
    // The picker is given the shared dye table itself, so the position it reports can be used
    // directly as an index into s_crIcDyes.
    const GmCtlColorPickCreate colors{
        s_crIcDyes, GM_CTL_COLOR_KIND_ITEM_DYE, 0, CR_ITEM_COLOR_DYES, 2, -1};
    FrameCreate(hdr->frameId, CRIC_PICKER_STYLES, CR_ITEM_COLOR_CHILD_COLORS, GmCtlColorPickProc,
                reinterpret_cast<uintptr_t>(&colors), u"Colors");
    // A starting form, as no item is known yet. The group calls CrIcRefreshSlot right after
    // creating the slot, and CrIcSetItem then chooses the form by the item.
    FrameApplyForm(hdr->frameId, CrIcSlotForm(slotIndex, false));
    FrameRegisterMsg(hdr->frameId, CRIC_INSTANCE_CHANGED);
}

void CrIcSlotNotify(const CrIcSlot& slot, const FrameMsgNotify& notify) {
    if (notify.childCode == CR_ITEM_COLOR_CHILD_COLORS &&
        notify.notifyId == GM_CTL_COLOR_PICK_NOTIFY_PICKED) {
        // Slot and picker position reach the group as notifyData and notifyParam. Picking position
        // 3 in slot 2 arrives as (2, 3), and the group turns it into SetSlotColor(2,
        // s_crIcDyes[3]).
        FrameNotifyParent(slot.frameId, CR_ITEM_COLOR_NOTIFY_DYE, slot.slot, notify.notifyData);
        // A dyed head item is one the player wants to see.
        if (const FrameId box = FrameGetChild(slot.frameId, CR_ITEM_COLOR_CHILD_SHOW_HEAD)) {
            CtlBtnSetChecked(box, true);
            // Sent explicitly, so the context's flag is set along with the box and does not depend
            // on the button reporting a change made by code.
            FrameNotifyParent(slot.frameId, CR_ITEM_COLOR_NOTIFY_SHOW_HEAD, 1, 0);
        }
    } else if (notify.childCode == CR_ITEM_COLOR_CHILD_SHOW_HEAD &&
               (notify.notifyId == CTLBTN_NOTIFY_CHECKED ||
                notify.notifyId == CTLBTN_NOTIFY_UNCHECKED)) {
        FrameNotifyParent(slot.frameId, CR_ITEM_COLOR_NOTIFY_SHOW_HEAD,
                          notify.notifyId == CTLBTN_NOTIFY_CHECKED ? 1 : 0, 0);
    }
}

// Resets the highlight: slot 1 for profession 6, otherwise slot 0. Start and end opacity are
// equal, so each slot goes to its value whatever it showed before. This sets up what
// CrIcFocusMoved assumes: the lit slot is at 1 and the others are dimmed.
void CrIcSetOpacity(CrIcGroup* group) {
    group->lit = group->context->GetProfession() == 6 ? 1 : 0;
    for (uint32_t s = 0; s < CR_ITEM_COLOR_SLOTS; ++s)
        if (const FrameId slot = FrameGetChild(group->frameId, s)) {
            const float opacity = s == group->lit ? 1.0f : CR_ITEM_COLOR_DIMMED;
            FrameFadeOpacity(slot, opacity, opacity, CR_ITEM_COLOR_FADE, 0);
        }
}

// The pointer moved onto a frame: the slot that is or holds it lights up
// and the lit one dims.
void CrIcFocusMoved(CrIcGroup* group, FrameId focus) {
    // Climbs from the focused frame to the direct child of the group that holds it. Focus outside
    // the group, or on the group itself, runs out of parents and ends at 0, which leaves the
    // highlight alone.
    FrameId slotFrame = focus;
    while (slotFrame && FrameGetParent(slotFrame) != group->frameId)
        slotFrame = FrameGetParent(slotFrame);
    if (!slotFrame)
        return;
    for (uint32_t s = 0; s < CR_ITEM_COLOR_SLOTS; ++s) {
        // Labels are direct children too but match no slot code, so pointing at one changes
        // nothing; neither does the slot already lit. With slot 0 lit and the pointer on slot 2's
        // icon, the climb ends at slot 2, slot 0 fades down, slot 2 fades up and lit becomes 2.
        if (FrameGetChild(group->frameId, s) != slotFrame || s == group->lit)
            continue;
        if (const FrameId old = FrameGetChild(group->frameId, group->lit))
            FrameFadeOpacity(old, 1.0f, CR_ITEM_COLOR_DIMMED, CR_ITEM_COLOR_FADE, 0);
        FrameFadeOpacity(slotFrame, CR_ITEM_COLOR_DIMMED, 1.0f, CR_ITEM_COLOR_FADE, 0);
        group->lit = s;
        return;
    }
}

// Copies one slot's item and dye from the context to its frame. A slot whose frame does not exist
// is skipped.
void CrIcRefreshSlot(const CrIcGroup& group, uint32_t s) {
    const FrameId slot = FrameGetChild(group.frameId, s);
    if (!slot)
        return;
    FrameSendMsg(slot, CR_ITEM_COLOR_SLOT_MSG_SET_ITEM, group.context->GetSlotItem(s), 0);
    FrameSendMsg(slot, CR_ITEM_COLOR_SLOT_MSG_SET_DYE, group.context->GetSlotColor(s), 0);
}

void CrIcCreate(const FrameMsgHdr* hdr, uintptr_t p1) {
    ASSERT_TEXT(!*hdr->param, "!*hdr.param");
    auto* context =
        p1 ? reinterpret_cast<CrContext*>(*reinterpret_cast<const uintptr_t*>(p1)) : nullptr;
    ASSERT_TEXT(context, "m_context");
    auto* group = new CrIcGroup{hdr->frameId, context, 0};
    *hdr->param = reinterpret_cast<uintptr_t>(group);
    // Must run before the slots are created: each picker is handed this table, and the refresh
    // below searches it for the slot's current dye.
    for (uint32_t i = 0; i < CR_ITEM_COLOR_DYES; ++i)
        s_crIcDyes[i] = ConstItemColorGetStarterDye(i);
    for (uint32_t s = 0; s < CR_ITEM_COLOR_SLOTS; ++s) {
        FrameCreate(hdr->frameId, 0, s, CrItemColorSlotProc, s, CRIC_SLOTS[s].name);
        if (const FrameId label = FrameCreate(hdr->frameId, 0, s + CR_ITEM_COLOR_SLOTS, CtlTextProc,
                                              0, CRIC_SLOTS[s].label)) {
            FrameSetTextStyle(label, CRIC_LABEL_TEXT_STYLE);
            CtlTextSetText(label, TextEncodeId(CRIC_SLOTS[s].labelText));
            const uint32_t color = CRIC_LABEL_COLOR;
            FrameSendMsg(label, CTLTEXT_MSG_SET_COLOR, reinterpret_cast<uintptr_t>(&color), 0);
        }
        CrIcRefreshSlot(*group, s);
    }
    // Needs the slot frames in place, since it finds them by child code.
    CrIcSetOpacity(group);
    FrameRegisterMsg(hdr->frameId, CR_MSG_SEX_CHANGED);
    FrameRegisterMsg(hdr->frameId, FRAME_MSG_MOUSE_FOCUS_CHANGED);
    FrameRegisterMsg(hdr->frameId, CR_MSG_SLOT_ITEM_CHANGED);
    FrameRegisterMsg(hdr->frameId, CR_MSG_PROFESSION_CHANGED);
    FrameApplyForm(hdr->frameId, CrIcGroupForm(*context));
}

void CrIcGroupNotify(const CrIcGroup& group, const FrameMsgNotify& notify) {
    // Drops notifications from the labels, whose child codes start at CR_ITEM_COLOR_SLOTS.
    if (notify.childCode >= CR_ITEM_COLOR_SLOTS)
        return;
    // The step only decides whether the sound plays; the choice below is applied in any state.
    if (group.context->GetState() == CREATE_STATE_BODY) {
        char16_t sound[FILE_ID_PATH_CHARS];
        FileIdToPath(CRIC_CLICK_SOUND, sound);
        UiPlaySound(sound, 0);
    }
    if (notify.notifyId == CR_ITEM_COLOR_NOTIFY_SHOW_HEAD) {
        if (notify.notifyData)
            group.context->SetFlags(CR_FLAG_SHOW_HEAD);
        else
            group.context->ClearFlags(CR_FLAG_SHOW_HEAD);
    } else if (notify.notifyId == CR_ITEM_COLOR_NOTIFY_DYE &&
               notify.notifyData < CR_ITEM_COLOR_SLOTS && notify.notifyParam < CR_ITEM_COLOR_DYES) {
        group.context->SetSlotColor(uint32_t(notify.notifyData), s_crIcDyes[notify.notifyParam]);
    }
}

}  // namespace

// Entries are in picker order, CR_ITEM_COLOR_DYES of them, and are filled in when a group frame is
// created.
const uint32_t* CrItemColorDyes() {
    return s_crIcDyes;
}

uint32_t CrItemColorProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    // Null until CrIcCreate has stored the group and again after FRAME_MSG_DESTROY, hence the
    // checks in the cases below.
    auto* group = reinterpret_cast<CrIcGroup*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            CrIcCreate(hdr, p1);
            break;
        case FRAME_MSG_DESTROY:
            delete group;
            *hdr->param = 0;
            break;
        case FRAME_MSG_NOTIFY:
            if (group && p1) {
                CrIcGroupNotify(*group, *reinterpret_cast<const FrameMsgNotify*>(p1));
                return 0;
            }
            break;
        case FRAME_MSG_MOUSE_FOCUS_CHANGED:
            // Here p1 points at an array whose first word is the frame now under the pointer.
            if (group && p1)
                CrIcFocusMoved(group, reinterpret_cast<const uint32_t*>(p1)[0]);
            break;
        // Items and dyes are not sent again; the icons only have their content cleared.
        case CR_MSG_SEX_CHANGED:
            for (uint32_t s = 0; s < CR_ITEM_COLOR_SLOTS; ++s)
                if (const FrameId slot = FrameGetChild(hdr->frameId, s))
                    FrameSendMsg(slot, CR_ITEM_COLOR_SLOT_MSG_REDRAW, 0, 0);
            break;
        case CR_MSG_SLOT_ITEM_CHANGED:
            // This broadcast carries the creation slot in p1 itself, not a pointer to it.
            if (group && p1 < CR_ITEM_COLOR_SLOTS) {
                CrIcRefreshSlot(*group, uint32_t(p1));
                if (const FrameId slot = FrameGetChild(hdr->frameId, uint32_t(p1)))
                    FrameSendMsg(slot, CR_ITEM_COLOR_SLOT_MSG_REDRAW, 0, 0);
            }
            break;
        case CR_MSG_PROFESSION_CHANGED:
            if (group) {
                const bool noHelm = CrIcProfessionWithoutHelm(group->context->GetProfession());
                for (uint32_t s = 0; s < CR_ITEM_COLOR_SLOTS; ++s) {
                    if (group->context->GetSlotItem(s))
                        CrIcRefreshSlot(*group, s);
                    if (const FrameId slot = FrameGetChild(hdr->frameId, s)) {
                        // Has to follow the refresh, which applies a form chosen by the item; the
                        // last form applied wins. With profession 9 the head slot therefore ends
                        // on the form without a helm colour, whatever item it holds.
                        FrameApplyForm(slot, CrIcSlotForm(s, noHelm));
                        FrameSendMsg(slot, CR_ITEM_COLOR_SLOT_MSG_REDRAW, 0, 0);
                    }
                }
                // Starts the highlight afresh for the new profession, even if the pointer rests on
                // another slot.
                CrIcSetOpacity(group);
                FrameApplyForm(hdr->frameId, CrIcGroupForm(*group->context));
            }
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

uint32_t CrItemColorSlotProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* slot = reinterpret_cast<CrIcSlot*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            CrIcSlotCreate(hdr, p1);
            break;
        case FRAME_MSG_DESTROY:
            delete slot;
            *hdr->param = 0;
            break;
        case FRAME_MSG_NOTIFY:
            if (slot && p1) {
                CrIcSlotNotify(*slot, *reinterpret_cast<const FrameMsgNotify*>(p1));
                return 0;
            }
            break;
        // Turns a dye value back into a picker position; the first match wins. A value missing
        // from the table sends nothing, so the picker keeps its selection.
        case CR_ITEM_COLOR_SLOT_MSG_SET_DYE:
            if (const FrameId colors = FrameGetChild(hdr->frameId, CR_ITEM_COLOR_CHILD_COLORS))
                for (uint32_t i = 0; i < CR_ITEM_COLOR_DYES; ++i)
                    if (s_crIcDyes[i] == uint32_t(p1)) {
                        FrameSendMsg(colors, GM_CTL_COLOR_PICK_MSG_SELECT, i, 0);
                        break;
                    }
            return 0;
        case CR_ITEM_COLOR_SLOT_MSG_SET_ITEM:
            if (slot)
                CrIcSetItem(*slot, uint32_t(p1));
            return 0;
        case CR_ITEM_COLOR_SLOT_MSG_REDRAW:
            if (const FrameId icon = FrameGetChild(hdr->frameId, CR_ITEM_COLOR_CHILD_ICON))
                FrameContentClear(icon);
            return 0;
        // Empties the slot until the group sends the next item. As 0 counts as dyeable, the head
        // slot also gets its picker and normal form back.
        case CRIC_INSTANCE_CHANGED:
            if (slot)
                CrIcSetItem(*slot, 0);
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
