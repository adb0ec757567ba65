// The skill card beside a skill list. See GmCtlSkList.h.
#include "Vh/Ui/Game/Controls/GmCtlSkList.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameCursor.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Char/Cli/CharAttrib.h"
#include "Vh/Char/Cli/CharNotice.h"
#include "Vh/Const/ConstSkill.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Game/Controls/GmCtlSkImage.h"
#include "Vh/Ui/Game/Controls/GmCtlSkStat.h"
#include "Vh/Ui/Game/GmDialogs.h"
#include "Vh/Ui/Game/GmSkSlot.h"
#include "Vh/Ui/Game/GmSkillText.h"

namespace {

constexpr uint32_t SKCARD_DESC_STYLES = CTL_VIEW_STYLE_SCROLL_ON_RIGHT;
constexpr uint32_t SKCARD_NAME_STYLES = 0x80000;
constexpr uint32_t SKCARD_TAG_STYLES = 0x88000;
constexpr int32_t SKCARD_NAME_TEXT_STYLE = 8;
constexpr int32_t SKCARD_TAG_TEXT_STYLE = 2;
constexpr uint32_t SKCARD_LIST_HOT_KEY = 8;
// Either bit brings up the tag line and the card form that has room for it. SkCardSetFlags tests
// the same pair to decide whether a flag change needs a text refresh.
constexpr uint32_t SKCARD_TAGS =
    GM_CTL_SK_LIST_ENTRY_ANNOTATION_A | GM_CTL_SK_LIST_ENTRY_ANNOTATION_B;

// One card's state, allocated by SkCardCreate, kept in the frame's param slot and deleted on the
// destroy message. Frame calls can run handlers that destroy the card, so the functions below copy
// frameId first and test it with FrameIsValid before they touch this object again.
struct SkCardObject {
    FrameId frameId = 0;
    // Zero means no skill: the card then shows the "none" text, has no stat children and cannot be
    // dragged.
    uint32_t skillId = 0;
    uint32_t entryFlags = 0;
    // Zero means no agent, in which case the description covers the range of ranks instead of one
    // agent's rank.
    uint32_t agent = 0;
};

SkCardObject* SkCardGet(const FrameMsgHdr* hdr) {
    return reinterpret_cast<SkCardObject*>(*hdr->param);
}

// Rewrites description, name and tag from the stored state and picks the matching form. The
// setters store their new value first and then call this, so it takes no values of its own. The
// validity checks between the steps stop it once a call has taken the card down.
void SkCardUpdateDescription(const SkCardObject& obj) {
    const FrameId card = obj.frameId;
    if (const FrameId view = FrameGetChild(card, GM_CTL_SK_CARD_CHILD_DESC))
        if (const FrameId page = CtlViewGetPage(view)) {
            // Three cases: no skill gives the "none" text, a skill with an agent gives the text at
            // that agent's attribute rank, and a skill without an agent gives the text for the
            // whole range.
            const char16_t* text =
                !obj.skillId ? TextEncodeId(GM_CTL_SK_CARD_TEXT_NONE)
                : obj.agent
                    ? GmSkGetDescriptionAt(obj.skillId, GmSkGetAttribRank(obj.skillId, obj.agent))
                    : GmSkGetDescriptionRange(obj.skillId);
            // The description's helpers answer an empty text when they have
            // none; the marked-up text wants a coded one.
            CtlTextMlSetText(page, text && text[0] ? text : TextEncodeId(GM_CTL_SK_CARD_TEXT_NONE));
        }
    if (!FrameIsValid(card))
        return;
    if (const FrameId name = FrameGetChild(card, GM_CTL_SK_CARD_CHILD_NAME))
        CtlTextSetText(name, TextEncodeId(obj.skillId ? ConstSkillGetData(obj.skillId)->nameTextId
                                                      : GM_CTL_SK_CARD_TEXT_NONE));
    if (!FrameIsValid(card))
        return;
    const FrameId tag = FrameGetChild(card, GM_CTL_SK_CARD_CHILD_TAG);
    if (obj.entryFlags & SKCARD_TAGS) {
        if (tag) {
            // Annotation A wins when both bits are set, as there is one tag line for the two.
            CtlTextSetText(tag, TextEncodeId((obj.entryFlags & GM_CTL_SK_LIST_ENTRY_ANNOTATION_A)
                                                 ? GM_CTL_SK_LIST_ENTRY_TEXT_ANNOTATION_A
                                                 : GM_CTL_SK_LIST_ENTRY_TEXT_ANNOTATION_B));
            FrameShowOptional(FrameGetChild(card, GM_CTL_SK_CARD_CHILD_TAG), true);
        }
        if (FrameIsValid(card))
            FrameApplyForm(card, GM_CTL_SK_CARD_FORM_TAG);
    } else {
        // The tag is hidden and the plain form applied, which undoes an earlier tagged state. The
        // id may be zero here, hence the optional variant of the call.
        FrameShowOptional(tag, false);
        if (FrameIsValid(card))
            FrameApplyForm(card, GM_CTL_SK_CARD_FORM);
    }
}

// Creates one stat child. The child code doubles as the index into kNames, so it must stay below 5
// and the name table must follow the order of the child codes.
void SkCardCreateStat(FrameId card, uint32_t skill, uint32_t code, uint32_t statType) {
    // This lives on the stack, so it is valid only while FrameCreate runs.
    const GmCtlSkStatCreate create{skill, statType};
    static constexpr const char16_t* kNames[5] = {nullptr, u"SkillStat2", u"SkillStat3",
                                                  u"SkillStat4", u"SkillStat1"};
    FrameCreate(card, 0, code, GmCtlSkStatProc, reinterpret_cast<uintptr_t>(&create), kNames[code]);
}

// The stats the skill has, under the same rules as a list row's.
void SkCardCreateStats(FrameId card, uint32_t skill) {
    // Callers must pass a nonzero skill, since the row is dereferenced without a test.
    const ConstSkill& row = *ConstSkillGetData(skill);
    const uint32_t energyCost = *ConstSkillGetEnergy(row.energy);
    // The low 16 bits alone count as the adrenaline cost; a value of 0x10000 would give 0 here and
    // create no cost stat.
    const uint32_t adrenaline = row.adrenaline & 0xFFFF;
    // Energy and adrenaline share the one cost child, so a skill may have just one of them. If
    // both were set, the energy branch would take the place.
    ASSERT_TEXT(!(energyCost && adrenaline), "!(energyCost && skillData.adrenaline)");
    if (energyCost)
        SkCardCreateStat(card, skill, GM_CTL_SK_CARD_CHILD_COST, GM_CTL_SK_STAT_ENERGY);
    else if (adrenaline)
        SkCardCreateStat(card, skill, GM_CTL_SK_CARD_CHILD_COST, GM_CTL_SK_STAT_ADRENALINE);
    if (row.activation != 0.0f && FrameIsValid(card))
        SkCardCreateStat(card, skill, GM_CTL_SK_CARD_CHILD_ACTIVATION, GM_CTL_SK_STAT_ACTIVATION);
    // Both zero and the "no recharge" marker mean that there is nothing to show.
    if (row.recharge && row.recharge != CONST_SKILL_NO_RECHARGE && FrameIsValid(card))
        SkCardCreateStat(card, skill, GM_CTL_SK_CARD_CHILD_RECHARGE, GM_CTL_SK_STAT_RECHARGE);
    if (!FrameIsValid(card))
        return;
    const bool energyUpkeep = row.scale3[0] == CONST_SKILL_UPKEEP;
    // Upkeep and sacrifice share the upkeep child in the same way as the two costs share theirs.
    ASSERT_TEXT(!(energyUpkeep && row.healthSacrifice),
                "!(hasEnergyUpkeep && skillData.healthSacrifice)");
    if (energyUpkeep)
        SkCardCreateStat(card, skill, GM_CTL_SK_CARD_CHILD_UPKEEP, GM_CTL_SK_STAT_ENERGY_UPKEEP);
    else if (row.healthSacrifice)
        SkCardCreateStat(card, skill, GM_CTL_SK_CARD_CHILD_UPKEEP, GM_CTL_SK_STAT_SACRIFICE);
}

// Switches the card to another skill: icon, then stats, then texts, then scroll position. Setting
// the skill already shown does nothing, so the reader's scroll position survives a repeated
// message.
void SkCardSetSkill(SkCardObject* obj, uint32_t skill) {
    if (skill == obj->skillId)
        return;
    // Stored before any message goes out, because SkCardUpdateDescription reads the skill from the
    // object.
    obj->skillId = skill;
    const FrameId card = obj->frameId;
    if (const FrameId icon = FrameGetChild(card, GM_CTL_SK_CARD_CHILD_ICON)) {
        FrameSendMsg(icon, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, skill, 0);
        // The icon is tested again because the first message may have led to its removal.
        if (FrameIsValid(icon))
            FrameSendMsg(icon, GM_CTL_SKILL_IMAGE_MSG_SET_NOT_ALLOWED,
                         GmSkIsAvailable(skill) ? 0 : 1, 0);
    }
    const uint32_t stats[] = {GM_CTL_SK_CARD_CHILD_UPKEEP, GM_CTL_SK_CARD_CHILD_RECHARGE,
                              GM_CTL_SK_CARD_CHILD_ACTIVATION, GM_CTL_SK_CARD_CHILD_COST};
    // Old stats go before new ones are made, since the new children reuse these codes. A skill
    // lacking a stat thus leaves its place empty rather than showing the last skill's value.
    for (const uint32_t code : stats) {
        if (!FrameIsValid(card))
            return;
        if (const FrameId stat = FrameGetChild(card, code))
            FrameDestroy(stat);
    }
    if (!FrameIsValid(card))
        return;
    if (skill)
        SkCardCreateStats(card, skill);
    if (!FrameIsValid(card))
        return;
    SkCardUpdateDescription(*obj);
    // A new text starts at the top; otherwise the view would keep the offset scrolled to in the
    // previous skill's description.
    if (FrameIsValid(card))
        if (const FrameId view = FrameGetChild(card, GM_CTL_SK_CARD_CHILD_DESC))
            CtlViewSetVertScrollPos(view, 0);
}

void SkCardSetFlags(SkCardObject* obj, uint32_t flags) {
    if (flags == obj->entryFlags)
        return;
    // Exclusive or leaves just the bits that differ. Going from A alone to A with darkened, for
    // instance, messages the icon but leaves the texts as they are.
    const uint32_t changed = flags ^ obj->entryFlags;
    obj->entryFlags = flags;
    const FrameId card = obj->frameId;
    if (changed & GM_CTL_SK_LIST_ENTRY_DARKENED)
        if (const FrameId icon = FrameGetChild(card, GM_CTL_SK_CARD_CHILD_ICON))
            FrameSendMsg(icon, GM_CTL_SKILL_IMAGE_MSG_SET_DARKENED,
                         (flags & GM_CTL_SK_LIST_ENTRY_DARKENED) ? 1 : 0, 0);
    if ((changed & SKCARD_TAGS) && FrameIsValid(card))
        SkCardUpdateDescription(*obj);
}

void SkCardCreate(const FrameMsgHdr* hdr) {
    // The slot must be empty. If it is not, the existing object is kept and nothing is created, so
    // it is neither leaked nor replaced.
    ASSERT_TEXT(!*hdr->param, "!obj");
    if (*hdr->param)
        return;
    auto* obj = new SkCardObject;
    const FrameId card = hdr->frameId;
    // The object is complete and stored in the slot before the first child is made, so messages
    // that arrive during creation already find it.
    obj->frameId = card;
    *hdr->param = reinterpret_cast<uintptr_t>(obj);
    const FrameId icon =
        FrameCreate(card, 0, GM_CTL_SK_CARD_CHILD_ICON, GmCtlSkImageProc, 0, u"ImgIcon");
    if (icon && FrameIsValid(icon))
        FrameSetMouseFlags(icon, 0, ~0u);
    // The view creates this text control as its page; SkCardUpdateDescription later reaches it
    // through CtlViewGetPage.
    const CtlViewChild page{0, CtlTextMlProc, 0};
    if (FrameIsValid(card))
        FrameCreate(card, SKCARD_DESC_STYLES, GM_CTL_SK_CARD_CHILD_DESC, UiCtlViewProc,
                    reinterpret_cast<uintptr_t>(&page), u"TxtDesc");
    if (!FrameIsValid(card))
        return;
    const FrameId name = FrameCreate(card, SKCARD_NAME_STYLES, GM_CTL_SK_CARD_CHILD_NAME,
                                     CtlTextProc, 0, u"TxtName");
    if (name && FrameIsValid(name))
        FrameSetTextStyle(name, SKCARD_NAME_TEXT_STYLE);
    if (!FrameIsValid(card))
        return;
    const FrameId tag =
        FrameCreate(card, SKCARD_TAG_STYLES, GM_CTL_SK_CARD_CHILD_TAG, CtlTextProc, 0, u"TxtTag");
    if (tag && FrameIsValid(tag)) {
        FrameSetTextStyle(tag, SKCARD_TAG_TEXT_STYLE);
        // Hidden until an annotation flag arrives, which fits the plain form applied below.
        FrameShow(tag, false);
    }
    if (!FrameIsValid(card))
        return;
    FrameApplyForm(card, GM_CTL_SK_CARD_FORM);
    if (!FrameIsValid(card))
        return;
    // With no skill stored yet, this fills in the "none" texts.
    SkCardUpdateDescription(*obj);
    if (!FrameIsValid(card))
        return;
    // Registered last, when the children exist. These three messages can change the description
    // text while the skill stays the same: attribute ranks, titles and the description preference.
    FrameRegisterMsg(card, FRAME_MSG_GAME + CHAR_UI_ATTRIB);
    FrameRegisterMsg(card, FRAME_MSG_GAME + CHAR_UI_TITLE);
    FrameRegisterMsg(card, PREF_MSG_FLAG);
}

// Starts dragging the shown skill. The parent decides whether that is allowed and how large the
// drag image is; the drag frame is put up before the drag operation itself begins.
void SkCardBeginDrag(const SkCardObject& obj, uint32_t button) {
    const FrameId card = obj.frameId;
    // Stays zero when the parent does not answer, so dragging is refused by default.
    uint32_t allow = 0;
    FrameNotifyParent(card, GM_CTL_SK_CARD_NOTIFY_ALLOW_DRAG, 0,
                      reinterpret_cast<uintptr_t>(&allow));
    if (!allow || !FrameIsValid(card))
        return;
    // The default size, which the parent may overwrite through the pointer.
    float size[2] = {GM_CTL_SK_LIST_ENTRY_DRAG_SIDE, GM_CTL_SK_LIST_ENTRY_DRAG_SIDE};
    FrameNotifyParent(card, GM_CTL_SK_CARD_NOTIFY_DRAG_SIZE, 0, reinterpret_cast<uintptr_t>(size));
    if (!FrameIsValid(card))
        return;
    // Half the size holds the image by its centre: a size of 40 by 40 gives the hot spot 20, 20.
    const float hotSpot[2] = {size[0] * 0.5f, size[1] * 0.5f};
    if (const FrameId drag = FrameCreateDragFrame(0, GmCtlSkImageProc, 0, hotSpot, nullptr)) {
        float offset[2] = {0, 0};
        // The present offset is read back so that FrameSetRect can change the size without moving
        // the frame.
        FrameGetPlacement(drag, offset, nullptr, nullptr, nullptr);
        FrameSetRect(drag, offset, size);
        FrameSendMsg(drag, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, obj.skillId, 0);
    }
    if (!FrameIsValid(card))
        return;
    // Carries the skill and the agent it is shown for; the agent may be zero.
    const SkillDragData data{obj.skillId, obj.agent, SKCARD_LIST_HOT_KEY};
    FrameBeginDrag(card, button, 0, MOUSE_OP_DRAG_SKILL, &data, sizeof(data));
}

}  // namespace

// Frame procedure of the card. Creation is handled before the null test because the object does
// not exist yet; any other message without an object goes to the default procedure.
uint32_t GmCtlSkCardProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    SkCardObject* obj = SkCardGet(hdr);
    if (hdr->msgId == FRAME_MSG_CREATE) {
        SkCardCreate(hdr);
        return 0;
    }
    if (!obj)
        return FrameDefProc(hdr, p1, p2);
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY:
            delete obj;
            *hdr->param = 0;
            return 0;
        case FRAME_MSG_MOUSE_DOWN: {
            const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
            // Button 0 starts a drag, and only when there is a skill to drag. Other presses are
            // consumed without effect.
            if (obj->skillId && mouse && mouse->button == 0)
                SkCardBeginDrag(*obj, mouse->button);
            return 0;
        }
        case FRAME_MSG_DRAG_END:
            // Removes the image that SkCardBeginDrag put up.
            FrameDestroyDragFrame();
            return 0;
        case GM_CTL_SK_CARD_MSG_SET_AGENT:
            if (obj->agent != uint32_t(p1)) {
                obj->agent = uint32_t(p1);
                SkCardUpdateDescription(*obj);
            }
            return 0;
        case GM_CTL_SK_CARD_MSG_SET_FLAGS:
            SkCardSetFlags(obj, uint32_t(p1));
            return 0;
        case GM_CTL_SK_CARD_MSG_SET_SKILL:
            SkCardSetSkill(obj, uint32_t(p1));
            return 0;
        case FRAME_MSG_GAME + CHAR_UI_ATTRIB: {
            const auto* msg = reinterpret_cast<const CharUiAttrib*>(p1);
            // The text depends on one attribute of one agent, so changes to other agents or other
            // attributes are ignored.
            if (obj->skillId && msg && msg->attrib && msg->agent == obj->agent &&
                msg->attrib->id == ConstSkillGetData(obj->skillId)->attribute)
                SkCardUpdateDescription(*obj);
            return 0;
        }
        case FRAME_MSG_GAME + CHAR_UI_TITLE:
            // The message's first word names the title; the text is rewritten only if the skill is
            // tied to that title.
            if (obj->skillId && p1 &&
                *reinterpret_cast<const uint32_t*>(p1) == ConstSkillGetData(obj->skillId)->title)
                SkCardUpdateDescription(*obj);
            return 0;
        case PREF_MSG_FLAG: {
            const auto* msg = reinterpret_cast<const PrefMsgValue*>(p1);
            if (msg && msg->pref == GM_CTL_SK_CARD_PREF_FLAG_DESCRIPTION)
                SkCardUpdateDescription(*obj);
            return 0;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
