// The skill place dialog and its slot icons. See GmSkillPlace.h.
//
// Invariants:
// - The server hears exactly one answer: Equip sends the picked slot and
//   destroys the dialog (no close follows); any close sends -1.
// - Equip is enabled only while a slot is picked; picking the picked slot
//   again changes nothing; a skill bar change refreshes the slots and keeps
//   the pick.
#include "Vh/Ui/Game/GmSkillPlace.h"

#include "Base/Rtl/Log.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Char/Cli/CharEvent.h"
#include "Vh/Char/Cli/CharRequest.h"
#include "Vh/Char/Cli/CharSkill.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"
#include "Vh/Ui/Game/Controls/GmCtl.h"
#include "Vh/Ui/Game/Controls/GmCtlSkImage.h"
#include "Vh/Ui/Game/GmDialogs.h"
#include "Vh/Ui/Game/GmTipSkill.h"

#include <string>

namespace {

// Builds and drives a dialog that puts a new skill into one of the eight bar slots. SkpCreate
// makes the child frames from the record, and from then on frame messages do the work: a press on
// a slot icon reaches SkpPick through SkpNotify, and the pick rests in the dialog's state until
// Equip sends it. Skill bar messages only refill the icons. GmSkPlaceIconProc is a procedure of
// its own for each slot icon and shares no state with the dialog; it learns its skill through the
// set-skill message.
constexpr uint32_t SKP_EQUIP_STYLES = 0x44000;
constexpr uint32_t SKP_CANCEL_STYLES = 0x40000;
constexpr int32_t SKP_TITLE_TEXT_STYLE = 8;
constexpr uint32_t SKP_INFO_CLASS_PARAM = 2;
constexpr uint32_t SKP_TIP_PLACEMENT = 12;
constexpr uint32_t SKP_TIP_ALIGNMENT = 3;

struct SkpDialog {
    FrameId frameId = 0;
    // A slot index, not a child code. GM_SKILL_PLACE_NONE lies above every slot, so a single test
    // against GM_SKILL_PLACE_SLOTS tells whether anything is picked.
    uint32_t selected = GM_SKILL_PLACE_NONE;
    uint32_t skill = 0;
};

// Returns 0 when the frame could not be made, so a caller must test the id before it styles the
// text.
FrameId SkpText(FrameId parent, uint32_t code, uint32_t text, const char16_t* name) {
    const FrameId id = FrameCreate(parent, 0, code, CtlTextProc, 0, name);
    if (id)
        CtlTextSetText(id, TextEncodeId(text));
    return id;
}

FrameId SkpButton(FrameId parent, uint32_t styles, uint32_t code, uint32_t text,
                  const char16_t* name) {
    const FrameId id = FrameCreate(parent, styles, code, UiCtlBtnProc, 0, name);
    if (id)
        CtlBtnSetText(id, TextEncodeId(text));
    return id;
}

void SkpFillSlots(const SkpDialog* d) {
    const uint32_t agent = CharCliAgentGetControlled();
    for (uint32_t hotKey = 0; hotKey < GM_SKILL_PLACE_SLOTS; ++hotKey) {
        // Reset on each pass, so a slot never inherits the skill of the one before it. Without a
        // controlled agent all eight icons are sent skill 0, which also clears their tooltips.
        uint32_t skill = 0, copy = 0;
        if (agent)
            CharCliSkillBarGetSkill(agent, hotKey, &skill, &copy);
        if (const FrameId icon = FrameGetChild(d->frameId, GM_SKILL_PLACE_CHILD_SLOT + hotKey))
            FrameSendMsg(icon, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, skill, 0);
    }
}

void SkpPick(SkpDialog* d, uint32_t code) {
    // Turns the child code into a slot: code 12 gives slot 3. A code below 9 wraps to a huge
    // unsigned number and falls to the range test.
    const uint32_t slot = code - GM_SKILL_PLACE_CHILD_SLOT;
    if (slot >= GM_SKILL_PLACE_SLOTS || slot == d->selected)
        return;
    // Both frames are looked up before anything changes, so a missing one leaves the old pick, its
    // mark and the Equip button as they were.
    const FrameId icon = FrameGetChild(d->frameId, code);
    const FrameId image = FrameGetChild(d->frameId, GM_SKILL_PLACE_CHILD_NEW_SKILL);
    if (!icon || !image)
        return;
    FrameSendMsg(icon, GM_CTL_SKILL_IMAGE_MSG_SET_MARK, 1, 0);
    // The new skill stands above the slot it replaces (y grows upwards).
    float frame[4], client[4], clip[4], parent[4], parentClient[4], parentClip[4];
    // Rectangles run from the low corner (0, 1) to the high corner (2, 3). With an icon from (100,
    // 50) to (148, 98) and the dialog's client area starting at (20, 10), the size is 48 by 48 and
    // the image goes to (80, 90): 40 for the icon's own offset, 48 for its height and 2 as a gap.
    FrameGetRects(icon, frame, client, clip);
    FrameGetRects(d->frameId, parent, parentClient, parentClip);
    const float size[2] = {frame[2] - frame[0], frame[3] - frame[1]};
    const float at[2] = {frame[0] - parentClient[0], frame[1] - parentClient[1] + size[1] + 2};
    FrameSetRect(image, at, size);
    FrameShow(image, true);
    // The first pick has no old mark to remove. On later picks the old slot differs from the new
    // one, because the early return rejected an equal slot, so this cannot wipe the mark just set.
    if (d->selected < GM_SKILL_PLACE_SLOTS)
        if (const FrameId old = FrameGetChild(d->frameId, GM_SKILL_PLACE_CHILD_SLOT + d->selected))
            FrameSendMsg(old, GM_CTL_SKILL_IMAGE_MSG_SET_MARK, 0, 0);
    if (const FrameId equip = FrameGetChild(d->frameId, GM_SKILL_PLACE_CHILD_EQUIP))
        FrameEnable(equip, true);
    d->selected = slot;
}

// A null record is logged but the dialog is still built, with skill 0 and the texts for a skill
// that is not owned.
void SkpCreate(SkpDialog* d, const CharUiSkillShown* shown) {
    if (!shown)
        LogMsg(LOG_ERROR, "Skill place: dialog without a record");
    d->skill = shown ? shown->skill : 0;
    // The index is inverted against the flag: a known skill gives 0 and so text 871 for the
    // learned line, an unknown one gives 1 and text 56176.
    const uint32_t owned = shown && shown->known ? 0 : 1;  // index of the texts by ownership
    const FrameId self = d->frameId;
    FramePushClass(self, CtlDefProc, 0);
    if (const FrameId title =
            SkpText(self, GM_SKILL_PLACE_CHILD_TITLE, GM_SKILL_PLACE_TEXT_TITLE, u"TxtTitle"))
        FrameSetTextStyle(title, SKP_TITLE_TEXT_STYLE);
    SkpText(self, GM_SKILL_PLACE_CHILD_LEARNED, GM_SKILL_PLACE_TEXT_LEARNED[owned], u"TxtLearned");
    SkpText(self, GM_SKILL_PLACE_CHILD_NO_ROOM, GM_SKILL_PLACE_TEXT_NO_ROOM[owned], u"TxtNoRoom");
    if (owned == 0)
        SkpText(self, GM_SKILL_PLACE_CHILD_LATER, GM_SKILL_PLACE_TEXT_LATER, u"TxtLater");
    if (const FrameId info =
            FrameCreate(self, 0, GM_SKILL_PLACE_CHILD_INFO, GmCtlSkInfoProc, 0, u"SkillInfo")) {
        FramePushClass(info, CtlDefProc, SKP_INFO_CLASS_PARAM);
        FrameSendMsg(info, GM_CTL_SK_INFO_MSG_SET_AGENT, CharCliAgentGetControlled(), 0);
        FrameSendMsg(info, GM_CTL_SK_INFO_MSG_SET_SKILL, d->skill, 0);
    }
    // Names count from 1 and codes from 0: hot key 0 is SkillIcon1 with child code 9, hot key 7 is
    // SkillIcon8 with code 16.
    for (uint32_t hotKey = 0; hotKey < GM_SKILL_PLACE_SLOTS; ++hotKey) {
        const std::u16string name = u"SkillIcon" + std::u16string(1, char16_t(u'1' + hotKey));
        FrameCreate(self, 0, GM_SKILL_PLACE_CHILD_SLOT + hotKey, GmSkPlaceIconProc, 0,
                    name.c_str());
    }
    if (const FrameId image = FrameCreate(self, 0, GM_SKILL_PLACE_CHILD_NEW_SKILL, GmCtlSkImageProc,
                                          0, u"NewSkill")) {
        FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, d->skill, 0);
        // Hidden until the first pick, since only SkpPick gives it a place and a size.
        FrameShow(image, false);
    }
    if (const FrameId equip = SkpButton(self, SKP_EQUIP_STYLES, GM_SKILL_PLACE_CHILD_EQUIP,
                                        GM_SKILL_PLACE_TEXT_EQUIP[owned], u"BtnEquip"))
        FrameEnable(equip, false);
    SkpButton(self, SKP_CANCEL_STYLES, GM_SKILL_PLACE_CHILD_CANCEL,
              GM_SKILL_PLACE_TEXT_CANCEL[owned], u"BtnCancel");
    if (const FrameId border =
            FrameCreate(self, 0, GM_SKILL_PLACE_CHILD_BORDER, FrameDefProc, 0, u"IconBorder"))
        FrameSetMouseFlags(border, 0, ~0u);
    SkpFillSlots(d);
    // The form follows the same flag as the texts and the optional later text, so the three must
    // change together. It is applied once all the children exist.
    FrameApplyForm(self, owned == 0 ? u"GmSkillPlace" : u"GmSkillPlace-NotOwned");
    // Asks for the bar change message that DlgSkillPlaceProc handles; the slots would otherwise
    // keep the skills they had at creation.
    FrameRegisterMsg(self, FRAME_MSG_GAME + CHAR_UI_SKILL_BAR);
}

void SkpNotify(SkpDialog* d, const FrameMsgNotify& n) {
    if (n.childCode == GM_SKILL_PLACE_CHILD_EQUIP && n.notifyId == CTLBTN_NOTIFY_CLICKED) {
        // Keeps GM_SKILL_PLACE_NONE from going out through Equip, where it would read as a
        // refusal.
        if (d->selected >= GM_SKILL_PLACE_SLOTS)
            return;
        CharCliSendMsg60(d->selected);
        FrameDestroy(d->frameId);
    } else if (n.childCode == GM_SKILL_PLACE_CHILD_CANCEL && n.notifyId == CTLBTN_NOTIFY_CLICKED) {
        // Sends nothing itself: the close message that follows gives the answer, so the button and
        // every other way of closing share one path.
        FrameClose(d->frameId);
    } else if (n.childCode >= GM_SKILL_PLACE_CHILD_SLOT &&
               n.childCode < GM_SKILL_PLACE_CHILD_SLOT + GM_SKILL_PLACE_SLOTS &&
               n.notifyId == FRAME_NOTIFY_MOUSE_DOWN) {
        SkpPick(d, n.childCode);
    }
}

}  // namespace

uint32_t DlgSkillPlaceProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    SkpDialog* d = UiCtlDialogLife<SkpDialog>(hdr, p1, [](SkpDialog* made, uintptr_t param) {
        SkpCreate(made, reinterpret_cast<const CharUiSkillShown*>(param));
    });
    // Without dialog state there is nothing to act on, so the message gets the default handling.
    if (!d)
        return FrameDefProc(hdr, p1, p2);
    switch (hdr->msgId) {
        case FRAME_MSG_CLOSE:
            CharCliSendMsg60(GM_SKILL_PLACE_NONE);
            // Breaks rather than returns, so the default handling of the close still runs after
            // the answer is sent.
            break;
        case FRAME_MSG_NOTIFY:
            if (p1)
                SkpNotify(d, *reinterpret_cast<const FrameMsgNotify*>(p1));
            return 0;
        case FRAME_MSG_GAME + CHAR_UI_SKILL_BAR: {
            const auto* bar = reinterpret_cast<const CharUiAgent*>(p1);
            // The message names the agent whose bar changed; bars of other agents are not shown
            // here.
            if (bar && bar->agent == CharCliAgentGetControlled())
                SkpFillSlots(d);
            return 0;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

uint32_t GmSkPlaceIconProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = GmCtlSkImageProc;
            return 0;
        case FRAME_MSG_CREATE: {
            const float offset[2] = {-4, -4};
            FrameSetTipPlacement(hdr->frameId, SKP_TIP_PLACEMENT, SKP_TIP_ALIGNMENT, offset);
            FrameSetMouseFlags(hdr->frameId, FRAME_MOUSE_LEFT | FRAME_MOUSE_HOVER, 0);
            break;
        }
        case FRAME_MSG_MOUSE_FOCUS:
            FrameSetLayer(hdr->frameId, p1 ? 1 : 0);
            FrameContentClear(hdr->frameId);
            break;
        case GM_CTL_SKILL_IMAGE_MSG_SET_SKILL:
            if (p1) {
                const TipSkillMsgCreate tip{uint32_t(p1), 0, TIP_SKILL_POWER_AGENT_RANK,
                                            CharCliAgentGetControlled(), 0};
                FrameSetTip(hdr->frameId, 0, GmTipSkillProc, &tip, sizeof(tip));
            } else {
                // Skill 0 is an empty slot; without this the tooltip of the skill that left it
                // would stay.
                FrameClearTip(hdr->frameId);
            }
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
