// The hero sub-entry of a player entry: the hero's bar, its profession
// icons in the wide layout and, for the local player's own heroes, the
// commander button numbered by the hero's slot.
#include "Vh/Ui/Game/Party/PtEntry.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Text/Text.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Party/Cli/PartyClient.h"
#include "Vh/Ui/Game/GmAgentStatus.h"
#include "Vh/Ui/Game/Party/PtEntryInt.h"

namespace {

// Builds a hero's row and keeps its commander button in step with the rest of the game UI.
// Creation records the hero's ids and makes the bar, then adds the profession icons and the
// commander button only where they apply, so later code looks each child up before using it.
// Clicking the button broadcasts an open or close request by hero id, and the opened and closed
// reports come back by agent id to set the button's check. Selection travels through the bar in
// both directions under an id packed from owner and agent.
constexpr uint32_t HE_HERO_NONE = 40;
constexpr uint32_t HE_BAR_GREY_ABSENT = 0x40000;
constexpr float HE_COMMANDER_INSET = 20;
constexpr float HE_PROFESSIONS_GAP = 2;

// agentId identifies the hero to the bar, in selections and in commander reports; heroId goes out
// in the open and close requests. The slot is -1 until PT_HERO_MSG_SET_SLOT delivers it, since the
// create record is not read for one.
struct HeHero {
    uint32_t agentId = 0;
    uint32_t heroId = HE_HERO_NONE;
    int32_t slot = -1;
    uint32_t ownerPlayerId = 0;
};

void HeCreate(const FrameMsgHdr* hdr, const PartyUiHero* msg) {
    ASSERT_TEXT(msg, "msg.createParam");
    ASSERT_TEXT(msg->hero, "uiMsg.hero");
    HeHero* hero = PtEntry::Make<HeHero>(hdr);
    hero->agentId = msg->hero->agentId;
    hero->heroId = msg->hero->heroId;
    hero->ownerPlayerId = msg->hero->ownerPlayerId;
    const FrameId frameId = hdr->frameId;
    uint32_t styles = PtEntry::BarStyles(frameId, true);
    // In an outpost this bit is masked out whatever BarStyles returned; on other map types its
    // choice stands.
    if (MissionCliGetMap() == MISSION_MAP_OUTPOST)
        styles &= ~HE_BAR_GREY_ABSENT;
    PtEntry::CreateBar(frameId, styles, hero->agentId, 0);
    if (FrameTestStyles(frameId, PT_STYLE_WIDE_ENTRIES)) {
        const FrameId prof =
            FrameCreate(frameId, 0, PT_HERO_CHILD_PROFESSIONS, PtProfessionsProc, 0, nullptr);
        FrameSendMsg(prof, PT_PROF_MSG_SET_AGENT, hero->agentId, 0);
    }
    // Only the owner's client gets the button and the two registrations below. They belong
    // together: the handler for those messages asserts that the button exists.
    if (hero->ownerPlayerId == MissionCliGetPlayerId()) {
        const FrameId button =
            FrameCreate(frameId, 0, PT_HERO_CHILD_COMMANDER, PtAgentCommanderBtnProc, 0, nullptr);
        uint32_t checked = 0;
        // The commander may already be open when this row is built, so its state is asked for. The
        // second word is the address of a local, so an answer has to be written before the
        // broadcast returns. With no answer, checked stays 0 and the button is left unchecked.
        const uintptr_t query[2] = {hero->agentId, reinterpret_cast<uintptr_t>(&checked)};
        FrameBroadcastMsg(FRAME_MSG_GAME + PT_UI_HERO_COMMANDER_QUERY,
                          reinterpret_cast<uintptr_t>(query), 0);
        if (checked)
            CtlBtnSetChecked(button, true);
        FrameRegisterMsg(frameId, FRAME_MSG_GAME + PT_UI_HERO_COMMANDER_CLOSED);
        FrameRegisterMsg(frameId, FRAME_MSG_GAME + PT_UI_HERO_COMMANDER_OPENED);
    }
}

// Slots count from 0 and the label from 1, so slot 0 reads "1". For another player's hero there is
// no button, and just the number is stored.
void HeSetSlot(FrameId frameId, HeHero* hero, uint32_t slot) {
    hero->slot = int32_t(slot);
    if (const FrameId button = FrameGetChild(frameId, PT_HERO_CHILD_COMMANDER))
        CtlBtnSetText(button,
                      TextEncodeFormat(PT_TEXT_NUMBER, {TextNum(TEXT_PARAM_NUM1, slot + 1)}));
}

// Child 2 at the left, centred, or an inset of 20; an inset of 2; child 1
// as a square at the left; the bar in the rest.
void HeLayout(FrameId frameId, const FrameMsgLayout& layout) {
    // Each placement takes its share from margins, so the order of the steps fixes the order from
    // left to right. Without a button, the insets of 20 and 2 start the bar at 22, so a client 200
    // wide and 20 high gives it 22 to 200. With the profession icons present, their 20 wide square
    // comes first and the bar runs from 42.
    float margins[4] = {0, 0, layout.clientWidth, layout.clientHeight};
    if (const FrameId button = FrameGetChild(frameId, PT_HERO_CHILD_COMMANDER))
        FrameMarginsPlace(button, 0x86, margins, nullptr);
    else
        FrameMarginsInset(HE_COMMANDER_INSET, FRAME_MARGINS_LEFT, margins);
    FrameMarginsInset(HE_PROFESSIONS_GAP, FRAME_MARGINS_LEFT, margins);
    if (const FrameId prof = FrameGetChild(frameId, PT_HERO_CHILD_PROFESSIONS)) {
        // The width is taken from the client height, which keeps the icons square when the row
        // height changes.
        FrameMarginsParams square = PtEntry::Fixed(layout.clientHeight, 0);
        FrameMarginsPlace(prof, 0xC4, margins, &square);
    }
    if (const FrameId bar = FrameGetChild(frameId, PT_PLAYER_CHILD_BAR))
        FrameMarginsPlace(bar, 0x60, margins, nullptr);
}

void HeCalcSize(FrameId frameId, const FrameMsgCalcSize& calc) {
    // Takes the button, or the inset in its place, and then the gap in the same order as HeLayout,
    // so that the bar is measured against the width left after them. A change to either inset
    // there has to be matched here.
    float margins[4] = {0, 0, calc.availableWidth, calc.availableHeight};
    float used[2] = {0, 0};
    if (const FrameId button = FrameGetChild(frameId, PT_HERO_CHILD_COMMANDER))
        FrameMarginsMeasure(button, 0x86, margins, used, nullptr);
    else
        FrameMarginsReserve(margins, used, HE_COMMANDER_INSET, FRAME_MARGINS_LEFT);
    FrameMarginsReserve(margins, used, HE_PROFESSIONS_GAP, FRAME_MARGINS_LEFT);
    if (const FrameId bar = FrameGetChild(frameId, PT_PLAYER_CHILD_BAR))
        FrameMarginsMeasure(bar, 0x22, margins, used, nullptr);
    calc.outSize[0] = used[0];
    calc.outSize[1] = used[1];
}

}  // namespace

uint32_t PtHeroProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            HeCreate(hdr, reinterpret_cast<const PartyUiHero*>(PtEntry::CreateParam(p1)));
            return FrameDefProc(hdr, p1, p2);
        case FRAME_MSG_DESTROY:
            PtEntry::Free<HeHero>(hdr);
            return FrameDefProc(hdr, p1, p2);
        case FRAME_MSG_ENABLE:
            PtEntry::Enable(hdr->frameId, p1 != 0);
            return FrameDefProc(hdr, p1, p2);
        case FRAME_MSG_LAYOUT:
            HeLayout(hdr->frameId, *reinterpret_cast<const FrameMsgLayout*>(p1));
            return 0;
        case FRAME_MSG_CALC_SIZE:
            HeCalcSize(hdr->frameId, *reinterpret_cast<const FrameMsgCalcSize*>(p1));
            return 0;
        case PT_ENTRY_MSG_SELECT: {
            const auto* selection = reinterpret_cast<const PartySelection*>(p1);
            const HeHero* hero = PtEntry::Obj<HeHero>(hdr);
            // The agent id alone is not compared: the selection carries owner and agent packed
            // together, built by the same function as in the notify case below. Both places must
            // keep the same packing, or the row would stop recognising its own selection.
            if (selection && selection->memberType == MEMBER_TYPE_HERO &&
                selection->id == PtUtilPackHeroId(hero->ownerPlayerId, hero->agentId))
                if (const FrameId bar = FrameGetChild(hdr->frameId, PT_PLAYER_CHILD_BAR))
                    FrameSendMsg(bar, AGENT_STATUS_MSG_SET_TARGET, selection->valid, 0);
            return 0;
        }
        case PT_HERO_MSG_SET_SLOT:
            HeSetSlot(hdr->frameId, PtEntry::Obj<HeHero>(hdr), uint32_t(p1));
            return 0;
        case FRAME_MSG_GAME + PT_UI_HERO_COMMANDER_CLOSED:
        case FRAME_MSG_GAME + PT_UI_HERO_COMMANDER_OPENED: {
            const HeHero* hero = PtEntry::Obj<HeHero>(hdr);
            // The report is a broadcast, so each row of the player's own heroes receives it. Only
            // the one with the reported agent may change its check.
            if (uint32_t(p1) != hero->agentId)
                return 0;
            const FrameId button = FrameGetChild(hdr->frameId, PT_HERO_CHILD_COMMANDER);
            ASSERT_TEXT(button, "commanderBtnFrame");
            // Both reports share this case, and the message id gives the new state: opened checks
            // the button, closed unchecks it.
            CtlBtnSetChecked(button, hdr->msgId == FRAME_MSG_GAME + PT_UI_HERO_COMMANDER_OPENED);
            return 0;
        }
        case FRAME_MSG_NOTIFY: {
            const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
            const HeHero* hero = PtEntry::Obj<HeHero>(hdr);
            if (notify->childCode == PT_PLAYER_CHILD_BAR &&
                notify->notifyId == AGENT_STATUS_NOTIFY_ACTIVATE) {
                PtEntry::NotifySelection(hdr->frameId, MEMBER_TYPE_HERO, notify->notifyData ? 1 : 0,
                                         PtUtilPackHeroId(hero->ownerPlayerId, hero->agentId));
                return 0;
            }
            // The button is only a request here; the hero id goes out for others to act on. Its
            // remaining notifications end here too and do not reach the default handler.
            if (notify->childCode == PT_HERO_CHILD_COMMANDER) {
                if (notify->notifyId == CTLBTN_NOTIFY_CHECKED)
                    FrameBroadcastMsg(FRAME_MSG_GAME + PT_UI_HERO_COMMANDER_OPEN, hero->heroId, 0);
                else if (notify->notifyId == CTLBTN_NOTIFY_UNCHECKED)
                    FrameBroadcastMsg(FRAME_MSG_GAME + PT_UI_HERO_COMMANDER_CLOSE, hero->heroId, 0);
                return 0;
            }
            return FrameDefProc(hdr, p1, p2);
        }
        default:
            return FrameDefProc(hdr, p1, p2);
    }
}
