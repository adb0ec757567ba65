// The party mission panel (see PtMission.h).
#include "Vh/Ui/Game/Party/PtMission.h"

#include "Base/Rtl/Log.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Vh/Char/Cli/CharNotice.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Party/Cli/PartyClient.h"
#include "Vh/Party/PartyCli.h"
#include "Vh/Ui/Game/Party/PtFormation.h"
#include "Vh/Ui/Game/Party/PtInvite.h"
#include "Vh/Ui/Game/Party/PtUtil.h"

#include <algorithm>

namespace {

// The pending tournament key lives in the panel's user word (0: none).
uint32_t MsPending(FrameId frameId) {
    return uint32_t(FrameGetUserData(frameId));
}
// The panel has one word for the key, so a later key replaces an earlier one, and writing 0
// forgets it.
void MsSetPending(FrameId frameId, uint32_t key) {
    FrameSetUserData(frameId, key);
}

// Needed whenever a child appears, vanishes or is shown or hidden, because MsCalcSize and MsLayout
// count only children that exist and are shown.
void MsRelayout(FrameId frameId) {
    FrameInvalidateLayout(frameId);
    FrameRequestLayout(frameId);
}

// Only shows or hides a start panel that MsCreate made; where none was made it does nothing. The
// relayout runs only when visibility really changes, so repeated messages cost nothing.
void MsEvaluateStart(FrameId frameId) {
    const FrameId start = FrameGetChild(frameId, PT_MISSION_CHILD_START);
    if (!start)
        return;
    const bool show = PartyCliIsFlag7Set() && !PartyCliHasPendingRecord();
    if (FrameIsShown(start) != show) {
        FrameShow(start, show);
        MsRelayout(frameId);
    }
}

// The HUD's mode toggle: only in an outpost whose character may choose a
// party mode.
void MsEvaluateMode(FrameId frameId) {
    if (!FrameTestStyles(frameId, PT_STYLE_COMPACT) || !PtUtilIsPartyUiEnabled())
        return;
    // From here on the child is created, kept or destroyed to match the current map and server
    // value. Calling this repeatedly is harmless: an existing child is reused and a missing one is
    // not destroyed twice.
    FrameId mode = FrameGetChild(frameId, PT_MISSION_CHILD_MODE);
    const bool wanted =
        CharCliGetServerValue112() != 0 && MissionCliGetMap() == MISSION_MAP_OUTPOST;
    if (!wanted) {
        if (mode) {
            FrameDestroy(mode);
            MsRelayout(frameId);
        }
        return;
    }
    if (!mode) {
        mode = FrameCreate(frameId, PT_MISSION_MODE_STYLES, PT_MISSION_CHILD_MODE, PtModePanelProc,
                           0, nullptr);
        MsRelayout(frameId);
    }
    // Reached for a new child and for one that already existed, so the enabled state and the shown
    // mode follow each message that leads here.
    FrameEnable(mode, PartyCliIsFlag7Set() && !PartyCliHasPendingRecord());
    FrameSendMsg(mode, PT_MODE_PANEL_MSG_REFRESH, 0, 0);
}

void MsCreate(FrameId frameId) {
    // The map and the right to start are tested once, at creation. Later messages can hide or show
    // the start panel but not make one, and the messages that serve a start are registered only
    // along with it.
    if (MissionCliGetMap() == MISSION_MAP_OUTPOST && PtUtilCanStartMission()) {
        FrameCreate(frameId, PT_MISSION_START_STYLES, PT_MISSION_CHILD_START, PtMissionStartProc, 0,
                    nullptr);
        for (uint32_t msg :
             {PT_UI_TOURNAMENT_ENTER, uint32_t(PARTY_UI_SELECTION), uint32_t(PARTY_UI_RESULT),
              uint32_t(PARTY_UI_TABLES), uint32_t(PARTY_UI_TRAVEL_RESULT)})
            FrameRegisterMsg(frameId, FRAME_MSG_GAME + msg);
    }
    if (PtUtilIsPartyUiEnabled()) {
        FrameRegisterMsg(frameId, FRAME_MSG_GAME + PARTY_UI_LEADER);
        FrameRegisterMsg(frameId, FRAME_MSG_GAME + PARTY_UI_LOCK);
        // MsEvaluateMode returns at once without the compact style, so only a compact panel needs
        // these two messages.
        if (FrameTestStyles(frameId, PT_STYLE_COMPACT)) {
            FrameRegisterMsg(frameId, FRAME_MSG_GAME + PT_UI_PARTY_MODE_AVAILABLE);
            FrameRegisterMsg(frameId, FRAME_MSG_GAME + PARTY_UI_OPTION);
        }
    }
    // Brings both children into their proper state now, as the messages registered above report
    // only later changes.
    MsEvaluateStart(frameId);
    MsEvaluateMode(frameId);
}

void MsStartRequest(FrameId frameId) {
    if (const FrameId start = FrameGetChild(frameId, PT_MISSION_CHILD_START))
        FrameSendMsg(start, PT_MISSION_START_MSG_START, 0, 0);
}

// Takes one of two paths. With flag 6 set the key goes out at once and the battle show message
// carries 0; otherwise the key is stored and a start is requested, and MsStarted sends the key
// later. A null pointer or a key of 0 is ignored.
void MsTournament(FrameId frameId, const uint32_t* words) {
    if (!words || !words[0])
        return;
    if (PartyCliIsFlag6Set()) {
        PartyCliBattleChooseTournament(words[0]);
        FrameBroadcastWords(PT_UI_PARTY_BATTLE_SHOW, {0});
        return;
    }
    // The key must be stored before the request: an answer arriving during the send would
    // otherwise find no key in MsStarted.
    MsSetPending(frameId, words[0]);
    MsStartRequest(frameId);
}

void MsStarted(FrameId frameId, const uint32_t* words) {
    if (const uint32_t key = MsPending(frameId)) {
        // Cleared before the key is sent, so a message arriving during the call cannot send the
        // same key twice.
        MsSetPending(frameId, 0);
        PartyCliBattleChooseTournament(key);
        return;
    }
    // Without a waiting key this was an ordinary selection; it is announced only when its first
    // word is not 0.
    if (words && words[0])
        FrameBroadcastWords(PT_UI_PARTY_BATTLE_SHOW, {1});
}

void MsNotice(FrameId frameId, const PartyUiIndexResult* msg) {
    // The party client answers a refused start here (not as a party
    // result): a tournament key waiting for that start goes with it.
    MsSetPending(frameId, 0);
    // These tests come after the key is dropped, so a quiet refusal or a null message still ends
    // the wait for the start.
    if (!msg || !PartyCliIsFlag7Set() || msg->index == PT_MISSION_NOTICE_KIND_QUIET)
        return;
    if (!msg->text || !msg->text[0]) {
        // The party client words every refusal; an empty one is its fault.
        LogMsg(LOG_ERROR, "Party notice %u without a text", msg->code);
        return;
    }
    // Confirming this message comes back as a notification in PtMissionProc, which requests the
    // start again.
    PtCreateMsgDialog(frameId, PT_MISSION_CHILD_MESSAGE, msg->text);
}

float MsNaturalHeight(FrameId child) {
    float size[2] = {0, 0};
    FrameCalcNaturalSize(child, size);
    return size[1];
}

bool MsShown(FrameId child) {
    return child && FrameIsShown(child);
}

// The margins array is handed from one placement to the next, so the start panel must be placed
// before the mode toggle. A hidden start panel leaves no gap behind.
void MsLayout(FrameId frameId, float width, float height) {
    float margins[4] = {0, 0, width, height};
    const FrameId start = FrameGetChild(frameId, PT_MISSION_CHILD_START);
    if (MsShown(start)) {
        FrameMarginsPlace(start, 0x112, margins, nullptr);
        FrameMarginsInset(PT_MISSION_GAP, 0x10, margins);
    }
    if (const FrameId mode = FrameGetChild(frameId, PT_MISSION_CHILD_MODE); MsShown(mode))
        FrameMarginsPlace(mode, 0x114, margins, nullptr);
}

// Adds up the shown children, with the gap only between two of them. A start of 30 and a mode of
// 20 give 30 + 4 + 20 = 54; the start alone gives 30.
void MsCalcSize(FrameId frameId, const FrameMsgCalcSize& calc) {
    const FrameId start = FrameGetChild(frameId, PT_MISSION_CHILD_START);
    const FrameId mode = FrameGetChild(frameId, PT_MISSION_CHILD_MODE);
    float height = 0;
    if (MsShown(start))
        height += MsNaturalHeight(start);
    if (MsShown(start) && MsShown(mode))
        height += PT_MISSION_GAP;
    if (MsShown(mode))
        height += MsNaturalHeight(mode);
    calc.outSize[0] = calc.availableWidth;
    // With nothing shown the sum is 0, and the panel still reports a height of 4.
    calc.outSize[1] = std::max(height, PT_MISSION_GAP);
}

}  // namespace

uint32_t PtMissionProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    const FrameId frameId = hdr->frameId;
    const auto* words = reinterpret_cast<const uint32_t*>(p1);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const uint32_t result = FrameDefProc(hdr, p1, p2);
            MsCreate(frameId);
            return result;
        }
        case FRAME_MSG_GAME + PARTY_UI_SELECTION:
            MsStarted(frameId, words);
            return 0;
        case FRAME_MSG_GAME + PARTY_UI_RESULT:
            // The request is over, so a key still waiting must not be sent by a later, unrelated
            // start.
            MsSetPending(frameId, 0);
            return 0;
        case FRAME_MSG_GAME + PARTY_UI_LEADER:
        case FRAME_MSG_GAME + PARTY_UI_LOCK:
            // Both children depend on flag 7 and on the pending record, so they are evaluated
            // together.
            MsEvaluateStart(frameId);
            MsEvaluateMode(frameId);
            return 0;
        case FRAME_MSG_GAME + PT_UI_PARTY_MODE_AVAILABLE:
        case FRAME_MSG_GAME + PARTY_UI_OPTION:
            MsEvaluateMode(frameId);
            return 0;
        case FRAME_MSG_GAME + PARTY_UI_TABLES:
            // Passes p1 on unchanged under another message number, so receivers read the same
            // data.
            FrameBroadcastMsg(FRAME_MSG_GAME + PT_UI_MISSION_OFFER, p1, 0);
            return 0;
        case FRAME_MSG_GAME + PARTY_UI_TRAVEL_RESULT:
            MsNotice(frameId, reinterpret_cast<const PartyUiIndexResult*>(p1));
            return 0;
        case FRAME_MSG_GAME + PT_UI_TOURNAMENT_ENTER:
            MsTournament(frameId, words);
            return 0;
        case FRAME_MSG_NOTIFY: {
            const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
            // The notice that opened this message also dropped the waiting key, so the start
            // requested here carries no tournament unless a new key was entered meanwhile.
            if (notify->childCode == PT_MISSION_CHILD_MESSAGE &&
                notify->notifyId == PT_MISSION_NOTIFY_MESSAGE_CONFIRM)
                MsStartRequest(frameId);
            return 0;
        }
        case FRAME_MSG_LAYOUT: {
            const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
            MsLayout(frameId, layout->clientWidth, layout->clientHeight);
            return 0;
        }
        case FRAME_MSG_CALC_SIZE:
            MsCalcSize(frameId, *reinterpret_cast<const FrameMsgCalcSize*>(p1));
            return 0;
        default:
            return FrameDefProc(hdr, p1, p2);
    }
}
