// The party window and its HUD frame (see PtFrame.h).
#include "Vh/Ui/Game/Party/PtFrame.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Rand.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameNonclient.h"
#include "Engine/Text/Text.h"
#include "Vh/AgentView/AgentView.h"
#include "Vh/AgentView/View/AvApi.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Const/ConstAppearance.h"
#include "Vh/Const/ConstKey.h"
#include "Vh/Mission/Cli/MissionClient.h"
#include "Vh/Mission/Cli/MissionState.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Party/Cli/PartyClient.h"
#include "Vh/Party/PartyCli.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Game/GmPartyContext.h"
#include "Vh/Ui/Game/Party/PtEntry.h"
#include "Vh/Ui/Game/Party/PtFormation.h"
#include "Vh/Ui/Game/Party/PtInvite.h"
#include "Vh/Ui/Game/Party/PtObserve.h"
#include "Vh/Ui/Game/Party/PtRoster.h"
#include "Vh/Ui/Game/Party/PtUtil.h"

#include <algorithm>

namespace {

// PF_VIEW_STYLES goes to the scrolled roster's view, PF_OBSERVE_STYLES to the observe panel, and
// PF_BODY_STYLES to both children of the HUD frame. The formation panel takes its styles from
// PtFormation.h instead.
constexpr uint32_t PF_VIEW_STYLES = 0x20380;
constexpr uint32_t PF_OBSERVE_STYLES = 0x380;
constexpr uint32_t PF_BODY_STYLES = 0x1300;
constexpr uint32_t PF_SIDE_BACKGROUND = 16;
constexpr uint32_t PF_JOIN_STYLES = 0x300;

// Shared by every party window. While it is null, PtFrameSetPartyColor falls back to the mission
// client's colour for the party.
PtPartyColorFn s_pfColorSource = nullptr;

bool PfCompact(FrameId frameId) {
    return FrameTestStyles(frameId, PT_STYLE_COMPACT) != 0;
}

// The body: the first existing child of 0, 1, 2.
FrameId PfBody(FrameId frameId) {
    for (uint32_t code : {PT_FRAME_CHILD_VIEW, PT_FRAME_CHILD_FORMATION, PT_FRAME_CHILD_OBSERVE})
        if (const FrameId child = FrameGetChild(frameId, code))
            return child;
    return 0;
}

// The message carries the address of the colour, not its value, and the address is good only for
// the length of the send. A colour of 0 is what PtFrameSetPartyColor passes for no tint.
void PfSetFill(FrameId frameId, uint32_t color) {
    FrameSendMsg(frameId, UI_CTL_DLG_MSG_SET_FILL, reinterpret_cast<uintptr_t>(&color), 0);
}

// Picks one of three titles: the observed party's name once the observe panel's user data holds a
// party id, the member count over the size limit for a formation panel with the party UI enabled,
// or the plain title. Since the count is baked into the text, this must run again when the party
// changes; PtFrameProc and PfNotify see to that. The compact window gets no title.
void PfSetTitle(FrameId frameId) {
    if (PfCompact(frameId))
        return;
    const FrameId observe = FrameGetChild(frameId, PT_FRAME_CHILD_OBSERVE);
    if (observe && FrameGetUserData(observe)) {
        TextBuffer name;
        FrameSetTitle(frameId, PtUtilGetPartyName(uint32_t(FrameGetUserData(observe)), &name));
    } else if (FrameGetChild(frameId, PT_FRAME_CHILD_FORMATION) && PtUtilIsPartyUiEnabled()) {
        FrameSetTitle(frameId,
                      TextEncodeFormat(PT_FRAME_TEXT_TITLE_FORMATION,
                                       {TextNum(TEXT_PARAM_NUM1, PtUtilGetMemberCount(0)),
                                        TextNum(TEXT_PARAM_NUM1 + 1, PtUtilGetMaxPartySize())}));
    } else {
        FrameSetTitle(frameId, TextEncodeId(PT_FRAME_TEXT_TITLE));
    }
    // Only on a game map does the title bar show the key of the party command. The first key
    // enumerated is used, and with no key bound the hotkey text is left as it was.
    if (MissionCliGetMap() != MISSION_MAP_GAME)
        return;
    uint32_t index = 0;
    uint32_t osKey = 0;
    if (FrameEnumOsKey(PT_FRAME_KEY_COMMAND, &index, &osKey))
        FrameSetHotkeyText(frameId, ConstKeyGetName(osKey));
}

// Works out the smallest desktop size. The width is a constant; the height depends on the body. A
// formation or observe panel reports its list's height, which is taken off its natural height so
// that the list may shrink while the buttons and panels around it stay whole. With a natural
// height of 300 and a list of 120, the result is 180 plus twice PT_FRAME_MIN_HEIGHT. A roster in a
// view keeps the two constants.
void PfMinSize(FrameId frameId, float size[2]) {
    size[0] = PT_FRAME_MIN_WIDTH;
    size[1] = PT_FRAME_MIN_HEIGHT;
    float listHeight = 0;
    FrameId body = 0;
    if (const FrameId formation = FrameGetChild(frameId, PT_FRAME_CHILD_FORMATION)) {
        FrameSendMsg(formation, PT_FORMATION_MSG_GET_LIST_HEIGHT, 0,
                     reinterpret_cast<uintptr_t>(&listHeight));
        body = formation;
    } else if (const FrameId observe = FrameGetChild(frameId, PT_FRAME_CHILD_OBSERVE)) {
        FrameSendMsg(observe, PT_OBSERVE_MSG_GET_HEIGHT, 0,
                     reinterpret_cast<uintptr_t>(&listHeight));
        body = observe;
    }
    if (!body)
        return;
    const float unlimited[2] = {0, 0};
    float natural[2] = {0, 0};
    FrameCalcSize(body, unlimited, natural);
    // The body less its list, with room for the list and the frame.
    size[1] = std::max(0.0f, natural[1] - listHeight) + 2 * PT_FRAME_MIN_HEIGHT;
}

// Fits the window to its content after a change. The compact window leaves its size to its parent
// and only reports the change. The desktop window keeps its current width, asks for the height
// that width needs, and never goes below PfMinSize. The default size is renewed even when the
// resize itself is skipped.
void PfResize(FrameId frameId) {
    if (PfCompact(frameId)) {
        FrameNotifyParent(frameId, PT_FRAME_NOTIFY_RESIZE, 0, 0);
        return;
    }
    float minimum[2] = {0, 0};
    PfMinSize(frameId, minimum);
    const uint32_t defSize[2] = {MathRoundUnsigned(minimum[0]), MathRoundUnsigned(minimum[1])};
    FrameSetDefSize(frameId, defSize);
    float offset[2] = {0, 0}, size[2] = {0, 0};
    FrameGetPlacement(frameId, offset, size, nullptr, nullptr);
    // A width of 0 means the window has not been placed yet, so there is no width to measure the
    // content against.
    if (size[0] == 0)
        return;
    // The height is passed as 0, which leaves it open: the body answers with the height it wants
    // at this width.
    const float available[2] = {size[0], 0};
    float wanted[2] = {0, 0};
    FrameCalcSize(frameId, available, wanted);
    const float newSize[2] = {std::max(minimum[0], wanted[0]), std::max(minimum[1], wanted[1])};
    FrameSetSize(frameId, newSize);
}

// Builds the window in an order that matters: the dialog class first, then the one body, then
// title and messages, and the size last. Measuring sends FRAME_MSG_CALC_SIZE back to PtFrameProc,
// which asserts that a body exists.
void PfCreate(FrameId frameId) {
    const bool compact = PfCompact(frameId);
    const bool observer = MissionCliIsObserver();
    const uint32_t map = MissionCliGetMap();
    // Observing wins over the map type: an observer gets the observe panel even in an outpost, and
    // the formation panel is made only for a player who is really there.
    const bool outpost = !observer && map == MISSION_MAP_OUTPOST;
    const bool partyUi = PtUtilIsPartyUiEnabled();
    // Pushed before any colour is set, because PtFrameSetPartyColor does nothing on a frame
    // without this class.
    if (!compact)
        FramePushClass(frameId, UiCtlDlgProc,
                       !outpost  ? PT_FRAME_DLG_GAME_MAP
                       : partyUi ? PT_FRAME_DLG_OUTPOST
                                 : PT_FRAME_DLG_OUTPOST_NO_PARTY_UI);
    if (observer) {
        const FrameId observe = FrameCreate(frameId, PF_OBSERVE_STYLES, PT_FRAME_CHILD_OBSERVE,
                                            PtObserveProc, 0, nullptr);
        PtFrameSetPartyColor(frameId, observe ? uint32_t(FrameGetUserData(observe)) : 0);
    } else if (outpost) {
        FrameCreate(frameId, compact ? PT_FORMATION_STYLES_COMPACT : PT_FORMATION_STYLES,
                    PT_FRAME_CHILD_FORMATION, PtFormationProc, 0, nullptr);
    } else {
        const CtlViewChild page{compact ? PT_STYLE_WIDE_ENTRIES : 0u, PtRosterProc, 0};
        FrameCreate(frameId, PF_VIEW_STYLES, PT_FRAME_CHILD_VIEW, UiCtlViewProc,
                    reinterpret_cast<uintptr_t>(&page), nullptr);
        // The server's party record may not have arrived yet: the window
        // stays untinted until the party client reports the own party.
        PtFrameSetPartyColor(frameId, PartyCliGetPlayerPartyId());
        FrameRegisterMsg(frameId, FRAME_MSG_GAME + PARTY_UI_OWN_PARTY);
    }
    LogMsg(LOG_DEBUG, u"Party window: %s of party %u",
           observer  ? u"observe panel"
           : outpost ? u"formation panel"
                     : u"roster",
           PartyCliGetPlayerPartyId());
    PfSetTitle(frameId);
    FrameRegisterMsg(frameId, UI_MSG_PARTY_DEBUG_COLOR);
    PtRegisterPartyMsgs(frameId);
    // These variants have a fixed width, and their height is measured from the body at that width.
    // The other desktop windows start from PfMinSize below.
    if (compact || (outpost && !partyUi)) {
        const uint32_t defSize[2] = {PT_FRAME_COMPACT_WIDTH, PT_FRAME_COMPACT_HEIGHT};
        FrameSetDefSize(frameId, defSize);
        const float available[2] = {float(PT_FRAME_COMPACT_WIDTH), 0};
        float size[2] = {0, 0};
        FrameCalcSize(frameId, available, size);
        FrameSetSize(frameId, size);
    }
    if (compact) {
        FrameSetMouseFlags(frameId, 0, ~0u);
    } else if (!outpost || partyUi) {
        // A desktop window starts at its minimum width; a form or a stored
        // placement its parent applies takes over.
        float minimum[2] = {0, 0};
        PfMinSize(frameId, minimum);
        const uint32_t defSize[2] = {MathRoundUnsigned(minimum[0]), MathRoundUnsigned(minimum[1])};
        FrameSetDefSize(frameId, defSize);
        FrameSetWidth(frameId, minimum[0]);
    }
}

// Fills in the three texts of a question but not its words, which PfAsk adds. The texts are
// encoded into the caller's buffers, so the buffers must live as long as the returned options are
// in use.
GmPartyContextOptions PfQuestion(uint32_t textId, const char16_t* name, uint32_t confirm,
                                 TextBuffer* question, TextBuffer* confirmText,
                                 TextBuffer* cancelText) {
    GmPartyContextOptions options{};
    // A name not known yet is asked for with the placeholder name.
    TextBuffer noName;
    if (!name || !name[0])
        name = TextEncodeIdBuf(&noName, PT_TEXT_NO_NAME);
    options.headerText =
        TextEncodeFormatBuf(question, textId, {TextCoded(TEXT_PARAM_CODED1, name)});
    options.acceptText = TextEncodeIdBuf(confirmText, confirm);
    options.cancelText = TextEncodeIdBuf(cancelText, PT_FRAME_TEXT_CANCEL);
    return options;
}

// Sends a question up to the parent and returns without waiting for the answer. The three words
// travel with it and come back through PT_FRAME_MSG_CONFIRMED to PfConfirmed: the action, the
// member type and an id. The text buffers are locals, so the texts are valid only while the
// notification runs.
void PfAsk(FrameId frameId, uint32_t textId, const char16_t* name, uint32_t confirm, uint32_t kind,
           uint32_t memberType, uint32_t id) {
    TextBuffer question, confirmText, cancelText;
    GmPartyContextOptions options =
        PfQuestion(textId, name, confirm, &question, &confirmText, &cancelText);
    options.words[0] = kind;
    options.words[1] = memberType;
    options.words[2] = id;
    FrameNotifyParent(frameId, PT_FRAME_NOTIFY_QUESTION, reinterpret_cast<uintptr_t>(&options), 0);
}

// One command that does what suits the current target: with no target, or one that is neither a
// player nor a henchman candidate, it opens the party search; for a member of the party it asks to
// remove them; for anyone else it asks to invite them. Nothing is sent to the server here, only a
// question raised. It does nothing on a game map or with the party UI disabled.
void PfActOnTarget(FrameId frameId) {
    if (MissionCliGetMap() == MISSION_MAP_GAME || !PtUtilIsPartyUiEnabled())
        return;
    const uint32_t target = AvSelectGetTarget();
    if (!target) {
        FrameBroadcastWords(PT_UI_PARTY_SEARCH_OPEN, {});
        return;
    }
    const FrameId formation = FrameGetChild(frameId, PT_FRAME_CHILD_FORMATION);
    if (!formation)
        return;
    // The roster inside the formation panel knows which party it shows, so the request is wrapped
    // as {message, parameter} for the panel to forward. The id stays 0 if nobody answers.
    uint32_t partyId = 0;
    const uint32_t ask[2] = {PT_ROSTER_MSG_GET_PARTY, 0};
    FrameSendMsg(formation, PT_FORMATION_MSG_FORWARD, reinterpret_cast<uintptr_t>(ask),
                 reinterpret_cast<uintptr_t>(&partyId));
    // Players are looked up in the party by player id, henchmen by agent id. A target with a
    // player id is never treated as a henchman candidate.
    const uint32_t playerId = AvCharGetPlayerId(target);
    const bool candidate = !playerId && IAgentView::AvAgentIsHenchmanCandidate(target);
    if (!playerId && !candidate) {
        FrameBroadcastWords(PT_UI_PARTY_SEARCH_OPEN, {});
        return;
    }
    // Membership is tested before the invite rule, and a member who may not be removed ends the
    // command here without a question.
    if (playerId && PartyCliFindPlayer(partyId, playerId, nullptr)) {
        if (PtUtilCanRemove({MEMBER_TYPE_PLAYER, 1, playerId}))
            PfAsk(frameId, PT_FRAME_TEXT_ASK_REMOVE_PLAYER, CharCliPlayerGetCodedName(playerId),
                  PT_FRAME_TEXT_REMOVE, PT_FRAME_ACTION_REMOVE, MEMBER_TYPE_PLAYER, playerId);
        return;
    }
    if (candidate && PartyCliFindHenchman(partyId, target, nullptr)) {
        if (PtUtilCanRemove({MEMBER_TYPE_HENCHMAN, 1, target}))
            PfAsk(frameId, PT_FRAME_TEXT_ASK_REMOVE_AGENT, CharCliAgentGetName(target),
                  PT_FRAME_TEXT_REMOVE, PT_FRAME_ACTION_REMOVE, MEMBER_TYPE_HENCHMAN, target);
        return;
    }
    // From here on the question carries the target's agent id for players too, unlike the removal
    // of a player, which carries the player id. PfConfirmed gets the player id back from
    // PtUtilCanInvite.
    if (!PtUtilCanInvite(target, nullptr))
        return;
    if (playerId)
        PfAsk(frameId, PT_FRAME_TEXT_ASK_INVITE_PLAYER, CharCliPlayerGetCodedName(playerId),
              PT_FRAME_TEXT_INVITE, PT_FRAME_ACTION_INVITE, MEMBER_TYPE_PLAYER, target);
    else
        PfAsk(frameId, PT_FRAME_TEXT_ASK_INVITE_AGENT, CharCliAgentGetName(target),
              PT_FRAME_TEXT_INVITE, PT_FRAME_ACTION_INVITE, MEMBER_TYPE_PLAYER, target);
}

// The question was confirmed: the party may have changed since, so the
// rule is asked again before anything is sent.
void PfConfirmed(const uint32_t* words) {
    ASSERT_TEXT(words, "msg");
    switch (words[0]) {
        case PT_FRAME_ACTION_INVITE: {
            uint32_t playerId = 0;
            // PtUtilCanInvite also fills in the player id. If it stays 0 the target is not a
            // player and is invited by its agent id.
            if (!PtUtilCanInvite(words[2], &playerId))
                return;
            if (playerId)
                PartyCliInvitePlayer(playerId);
            else
                PartyCliInviteAgent(words[2]);
            return;
        }
        case PT_FRAME_ACTION_REMOVE: {
            // A member who left meanwhile is not asked for again: the
            // henchman's request toggles, it would hire him back.
            const PartySelection selection{words[1], 1, words[2]};
            // The id is read according to the member type: a player id for players, an agent id
            // for henchmen. Any other type counts as not listed, so nothing is removed.
            const bool listed =
                (words[1] == MEMBER_TYPE_PLAYER && PartyCliFindPlayer(0, words[2], nullptr)) ||
                (words[1] == MEMBER_TYPE_HENCHMAN && PartyCliFindHenchman(0, words[2], nullptr));
            if (listed && PtUtilCanRemove(selection))
                PtUtilRemoveSelection(selection);
            return;
        }
        default:
            return;
    }
}

// Turns the body's notifications into window changes. Child codes decide which set of notification
// ids applies, since the same number can mean different things from different children.
void PfNotify(FrameId frameId, const FrameMsgNotify& notify) {
    switch (notify.childCode) {
        case PT_FRAME_CHILD_VIEW:
            // A new content size alone does not resize the window. The roster is asked whether it
            // really changed, and without a page the flag stays 0.
            if (notify.notifyId == CTL_VIEW_NOTIFY_CONTENT_SIZE) {
                uint32_t changed = 0;
                if (const FrameId roster = CtlViewGetPage(notify.childFrameId))
                    FrameSendMsg(roster, PT_ROSTER_MSG_TAKE_CHANGED, 0,
                                 reinterpret_cast<uintptr_t>(&changed));
                if (changed)
                    PfResize(frameId);
            }
            return;
        case PT_FRAME_CHILD_FORMATION:
            if (notify.notifyId == PT_FORMATION_NOTIFY_JOIN ||
                notify.notifyId == PT_FORMATION_NOTIFY_RESIZE)
                PfResize(frameId);
            return;
        case PT_FRAME_CHILD_OBSERVE:
            if (notify.notifyId == PT_OBSERVE_NOTIFY_PARTY) {
                const auto partyId = uint32_t(notify.notifyData);
                // The party id is stored on the observe panel before the title is set, because
                // PfSetTitle reads it from there.
                FrameSetUserData(notify.childFrameId, partyId);
                PtFrameSetPartyColor(frameId, partyId);
                PfSetTitle(frameId);
            } else if (notify.notifyId == PT_OBSERVE_NOTIFY_EXTRA) {
                FrameNotifyParent(frameId, PT_FRAME_NOTIFY_SPLIT, notify.notifyData, 0);
            } else if (notify.notifyId == PT_OBSERVE_NOTIFY_RESIZE) {
                PfResize(frameId);
            }
            return;
        default:
            return;
    }
}

// The view takes the roster message as it is, while the formation panel needs it wrapped in its
// forward message. With an observe panel nothing happens.
void PfShowMinions(FrameId frameId, uintptr_t show) {
    if (const FrameId view = FrameGetChild(frameId, PT_FRAME_CHILD_VIEW)) {
        FrameSendMsg(view, PT_ROSTER_MSG_SHOW_MINIONS, show, 0);
    } else if (const FrameId formation = FrameGetChild(frameId, PT_FRAME_CHILD_FORMATION)) {
        const uint32_t words[2] = {PT_ROSTER_MSG_SHOW_MINIONS, uint32_t(show)};
        FrameSendMsg(formation, PT_FORMATION_MSG_FORWARD, reinterpret_cast<uintptr_t>(words), 0);
    }
}

// --- HUD frame ---------------------------------------------------------------

bool HdSideShown(FrameId frameId) {
    const FrameId side = FrameGetChild(frameId, PT_FRAME_HUD_CHILD_SIDE);
    return side && FrameIsShown(side);
}

// Gives the body the whole client area and hangs the side panel outside it, aligned to the bottom
// edge. In a 200 by 500 frame, a side panel of 180 by 120 lands at (200, 380) on the right or at
// (-180, 380) on the left.
void HdLayout(FrameId frameId, float width, float height) {
    const float origin[2] = {0, 0};
    const float whole[2] = {width, height};
    if (const FrameId body = FrameGetChild(frameId, PT_FRAME_HUD_CHILD_BODY))
        FrameSetRect(body, origin, whole);
    if (!HdSideShown(frameId))
        return;
    const FrameId side = FrameGetChild(frameId, PT_FRAME_HUD_CHILD_SIDE);
    const float available[2] = {std::max(0.0f, width - PT_FRAME_HUD_GAP), height};
    float size[2] = {0, 0};
    FrameCalcSize(side, available, size);
    const bool right = (FrameGetUserData(frameId) & PT_FRAME_HUD_SIDE_RIGHT) != 0;
    const float at[2] = {right ? width : -size[0], height - size[1]};
    FrameSetRect(side, at, size);
}

// The side panel goes right of the body when the window has less room to
// its left than to its right.
void HdPlaced(FrameId frameId) {
    float offset[2] = {0, 0}, size[2] = {0, 0};
    FrameGetPlacement(frameId, offset, size, nullptr, nullptr);
    float left[2] = {0, 0};
    float right[2] = {size[0], 0};
    FrameMapPoint(frameId, left, 0);
    FrameMapPoint(frameId, right, 0);
    float screen[2] = {0, 0};
    FrameGetScreenExtent(screen);
    const uintptr_t word = FrameGetUserData(frameId);
    // On a screen 1920 wide, a window from 100 to 300 has 100 to its left and 1620 to its right,
    // so the side panel goes right; from 1600 to 1800 it goes left. Equal room also means left.
    // Only this bit of the user data changes, since the full height flag shares the word.
    const uintptr_t wanted = left[0] < screen[0] - right[0]
                                 ? word | PT_FRAME_HUD_SIDE_RIGHT
                                 : word & ~uintptr_t(PT_FRAME_HUD_SIDE_RIGHT);
    // Layout is invalidated only when the side flips, not on every placement.
    if (wanted != word) {
        FrameSetUserData(frameId, wanted);
        FrameInvalidateLayout(frameId);
    }
}

// The width is the body's minimum plus the gap, cut down to the available width if one is given:
// wanting 200 with 150 available gives 150, with 0 available it gives 200. The height is all that
// is available in full height mode, otherwise 0.
void HdCalcSize(FrameId frameId, const FrameMsgCalcSize& calc) {
    float minimum[2] = {0, 0};
    if (const FrameId body = FrameGetChild(frameId, PT_FRAME_HUD_CHILD_BODY))
        FrameSendMsg(body, PT_FRAME_MSG_GET_MIN_SIZE, 0, reinterpret_cast<uintptr_t>(minimum));
    const float width = PT_FRAME_HUD_GAP + minimum[0];
    calc.outSize[0] = calc.availableWidth > 0 ? std::min(calc.availableWidth, width) : width;
    calc.outSize[1] =
        (FrameGetUserData(frameId) & PT_FRAME_HUD_FULL_HEIGHT) ? calc.availableHeight : 0;
}

// Tells the HUD frame whether the join panel is shown. The data is the address of a 0 or 1 word,
// which PtFrameHudProc reads during the notification; it is not the float height that the
// formation panel sends under the same id.
void SdNotifyJoin(FrameId frameId) {
    const FrameId join = FrameGetChild(frameId, PT_FRAME_SIDE_CHILD_JOIN);
    uint32_t shown = join && FrameIsShown(join) ? 1 : 0;
    FrameNotifyParent(frameId, PT_FORMATION_NOTIFY_JOIN, reinterpret_cast<uintptr_t>(&shown), 0);
}

}  // namespace

// Keeps the low 24 bits of the team colour and replaces its top byte with the tint's alpha. If the
// alpha were 0x40, 0xFF3366CC would become 0x403366CC.
uint32_t PtFrameTeamTint(uint32_t colorId) {
    return (ConstColorGetTeamColor(colorId) & 0x00FFFFFFu) | (PT_FRAME_TINT_ALPHA << 24);
}

// Passing null restores the mission client's colours. Windows already tinted keep their fill until
// their party colour is next set.
void PtFrameSetPartyColorSource(PtPartyColorFn source) {
    s_pfColorSource = source;
}

// Does nothing for compact windows or frames without the dialog class. Party 0, or a party whose
// colour id is 0, clears the tint.
void PtFrameSetPartyColor(FrameId frameId, uint32_t partyId) {
    if (!FrameHasClass(frameId, UiCtlDlgProc) || PfCompact(frameId))
        return;
    const uint32_t colorId =
        partyId ? (s_pfColorSource ? s_pfColorSource(partyId) : MissionCliGetPartyColor(partyId))
                : 0;
    PfSetFill(frameId, colorId ? PtFrameTeamTint(colorId) : 0);
}

uint32_t PtFrameProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    const FrameId frameId = hdr->frameId;
    switch (hdr->msgId) {
        // The window does not close itself: the request goes to the parent, and the default
        // handling is skipped.
        case FRAME_MSG_CLOSE:
            FrameNotifyParent(frameId, PT_FRAME_NOTIFY_CLOSED, p2, 0);
            return 0;
        // The default handling runs first, so the frame is set up before PfCreate adds its
        // children; its result is what creation returns.
        case FRAME_MSG_CREATE: {
            const uint32_t result = FrameDefProc(hdr, p1, p2);
            PfCreate(frameId);
            return result;
        }
        case FRAME_MSG_DESTROY:
            LogMsg(LOG_DEBUG, u"Party window: closed");
            return FrameDefProc(hdr, p1, p2);
        case FRAME_MSG_NOTIFY:
            PfNotify(frameId, *reinterpret_cast<const FrameMsgNotify*>(p1));
            return 0;
        case FRAME_MSG_LAYOUT: {
            const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
            if (const FrameId body = PfBody(frameId)) {
                const float origin[2] = {0, 0};
                const float size[2] = {layout->clientWidth, layout->clientHeight};
                FrameSetRect(body, origin, size);
            }
            return 0;
        }
        case FRAME_MSG_CALC_SIZE: {
            const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
            const FrameId body = PfBody(frameId);
            ASSERT_TEXT(body, "childFrame");
            const float available[2] = {calc->availableWidth, calc->availableHeight};
            FrameCalcSize(body, available, calc->outSize);
            return 0;
        }
        case PT_FRAME_MSG_ACT_ON_TARGET:
            PfActOnTarget(frameId);
            return 0;
        case PT_FRAME_MSG_CONFIRMED:
            PfConfirmed(reinterpret_cast<const uint32_t*>(p1));
            return 0;
        case PT_FRAME_MSG_GET_PLACEMENT:
            ASSERT_TEXT(p2, "placement");
            // The formation panel answers with its own codes, 2 to 4 in PtFormation.h. The other
            // bodies are answered here: 1 for the observe panel, 0 for the roster.
            if (const FrameId formation = FrameGetChild(frameId, PT_FRAME_CHILD_FORMATION))
                FrameSendMsg(formation, PT_FORMATION_MSG_GET_PLACEMENT, 0, p2);
            else
                *reinterpret_cast<uint32_t*>(p2) =
                    FrameGetChild(frameId, PT_FRAME_CHILD_OBSERVE) ? 1 : 0;
            return 0;
        case PT_FRAME_MSG_GET_MIN_SIZE:
            ASSERT_TEXT(p2, "size");
            PfMinSize(frameId, reinterpret_cast<float*>(p2));
            return 0;
        case PT_FRAME_MSG_SHOW_MINIONS:
            PfShowMinions(frameId, p1);
            return 0;
        case PT_FRAME_MSG_OBSERVE:
            if (const FrameId observe = FrameGetChild(frameId, PT_FRAME_CHILD_OBSERVE))
                FrameSendMsg(observe, PT_OBSERVE_MSG_SELECT, p1, 0);
            return 0;
        case UI_MSG_PARTY_DEBUG_COLOR:
            ASSERT_TEXT(FrameHasClass(frameId, UiCtlDlgProc), "FrameHasClass(frame, UiCtlDlgProc)");
            // The mask gives 0 to 7, so the colour id is 1 to 8 and never 0, the id that stands
            // for no colour.
            PfSetFill(frameId, PtFrameTeamTint((RandomGetUnsigned() & 7) + 1));
            return 0;
        // Registered only by the roster variant, which may have been created before the own party
        // was known.
        case FRAME_MSG_GAME + PARTY_UI_OWN_PARTY:
            PtFrameSetPartyColor(frameId, PartyCliGetPlayerPartyId());
            return 0;
        default:
            break;
    }
    // Every party change may alter the content's height, so the window is always refitted. The
    // title is renewed only when the message's first word is 0, the same party number whose
    // members PfSetTitle counts. A message without data skips the title.
    if (hdr->msgId > FRAME_MSG_GAME && PtUtilIsPartyChangeMsg(hdr->msgId)) {
        const auto* words = reinterpret_cast<const uint32_t*>(p1);
        if (words && words[0] == 0)
            PfSetTitle(frameId);
        PfResize(frameId);
        return 0;
    }
    return FrameDefProc(hdr, p1, p2);
}

// Wraps the party window for the HUD: the body fills the frame and the side panel with the join
// panel hangs beside it. Messages meant for the party window are passed down to the body, and its
// questions and closes are passed up, so the parent can treat this frame like the window itself.
uint32_t PtFrameHudProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    const FrameId frameId = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const uint32_t result = FrameDefProc(hdr, p1, p2);
            FrameCreate(frameId, PF_BODY_STYLES, PT_FRAME_HUD_CHILD_BODY, PtFrameProc, 0, nullptr);
            const FrameId side = FrameCreate(frameId, PF_BODY_STYLES, PT_FRAME_HUD_CHILD_SIDE,
                                             PtFrameSideProc, 0, nullptr);
            // Starts hidden and is shown once the side panel reports a visible join panel.
            if (side)
                FrameShow(side, false);
            FrameSetMouseFlags(frameId, 0, ~0u);
            return result;
        }
        case FRAME_MSG_NOTIFY: {
            const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
            if (notify->childCode == PT_FRAME_HUD_CHILD_SIDE &&
                notify->notifyId == PT_FORMATION_NOTIFY_JOIN && notify->notifyData) {
                const bool show = *reinterpret_cast<const uint32_t*>(notify->notifyData) != 0;
                // The side panel may report the same state repeatedly, so layout is invalidated
                // only when the visibility differs.
                if (show != HdSideShown(frameId)) {
                    FrameShow(notify->childFrameId, show);
                    FrameInvalidateLayout(frameId);
                }
            } else if (notify->childCode == PT_FRAME_HUD_CHILD_BODY &&
                       notify->notifyId == PT_FRAME_NOTIFY_RESIZE) {
                // The compact body leaves its size to this frame, so its report becomes a layout
                // request here. This test comes before the range below, so a resize is not passed
                // on as it stands.
                FrameRequestLayout(frameId);
            } else if (notify->childCode == PT_FRAME_HUD_CHILD_BODY &&
                       notify->notifyId >= PT_FRAME_NOTIFY_CLOSED &&
                       notify->notifyId <= PT_FRAME_NOTIFY_QUESTION) {
                // The body's questions and closes are the game view's.
                return FrameNotifyParent(frameId, notify->notifyId, notify->notifyData,
                                         notify->notifyParam);
            }
            return 0;
        }
        case FRAME_MSG_PLACED:
            HdPlaced(frameId);
            return FrameDefProc(hdr, p1, p2);
        case FRAME_MSG_LAYOUT: {
            const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
            HdLayout(frameId, layout->clientWidth, layout->clientHeight);
            return 0;
        }
        case FRAME_MSG_CALC_SIZE:
            HdCalcSize(frameId, *reinterpret_cast<const FrameMsgCalcSize*>(p1));
            return 0;
        case PT_FRAME_MSG_FULL_HEIGHT: {
            // Only the lowest bit of p1 counts. The side bit in the same word is preserved, and a
            // new layout is requested because HdCalcSize answers a different height in each mode.
            const uintptr_t word = FrameGetUserData(frameId);
            FrameSetUserData(frameId, (word & ~uintptr_t(PT_FRAME_HUD_FULL_HEIGHT)) | (p1 & 1));
            FrameInvalidateLayout(frameId);
            FrameRequestLayout(frameId);
            return 0;
        }
        default:
            // Relies on the party window's message ids forming one unbroken range from
            // PT_FRAME_MSG_ACT_ON_TARGET to PT_FRAME_MSG_OBSERVE. The body's result is returned,
            // so queries work through this frame too.
            if (hdr->msgId >= PT_FRAME_MSG_ACT_ON_TARGET && hdr->msgId <= PT_FRAME_MSG_OBSERVE) {
                const FrameId body = FrameGetChild(frameId, PT_FRAME_HUD_CHILD_BODY);
                return body ? FrameSendMsg(body, hdr->msgId, p1, p2) : 0;
            }
            return FrameDefProc(hdr, p1, p2);
    }
}

uint32_t PtFrameSideProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    const FrameId frameId = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const uint32_t result = FrameDefProc(hdr, p1, p2);
            FramePushClass(frameId, UiCtlBackgroundProc, PF_SIDE_BACKGROUND);
            // With the party UI disabled there is no join panel and no leader message, so the side
            // panel never asks the HUD frame to show it.
            if (PtUtilIsPartyUiEnabled()) {
                const FrameId join = FrameCreate(frameId, PF_JOIN_STYLES, PT_FRAME_SIDE_CHILD_JOIN,
                                                 PtJoinProc, 0, nullptr);
                if (join)
                    FrameShow(join, PartyCliGetInviteInCount() != 0);
                FrameRegisterMsg(frameId, FRAME_MSG_GAME + PARTY_UI_LEADER);
            }
            return result;
        }
        case FRAME_MSG_NOTIFY: {
            const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
            if (notify->childCode == PT_FRAME_SIDE_CHILD_JOIN &&
                notify->notifyId == PT_NOTIFY_CHANGED) {
                // Here the notification data is the flag itself, not an address as in
                // SdNotifyJoin. The join panel's visibility is changed before the HUD frame is
                // told, because SdNotifyJoin reads it from the panel.
                const bool show = notify->notifyData != 0;
                if (show != FrameIsShown(notify->childFrameId)) {
                    FrameShow(notify->childFrameId, show);
                    FrameInvalidateLayout(frameId);
                    FrameRequestLayout(frameId);
                    SdNotifyJoin(frameId);
                }
            }
            return 0;
        }
        // Sends the current state again although the join panel itself has not changed; the HUD
        // frame ignores it if nothing differs.
        case FRAME_MSG_GAME + PARTY_UI_LEADER:
            SdNotifyJoin(frameId);
            return 0;
        case FRAME_MSG_LAYOUT: {
            const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
            const float origin[2] = {0, 0};
            const float size[2] = {layout->clientWidth, layout->clientHeight};
            for (FrameId child = FrameGetFirstChild(frameId); child;
                 child = FrameGetNextSibling(child))
                FrameSetRect(child, origin, size);
            return 0;
        }
        // Takes the full width offered and the height of the tallest visible child, or 0 if none
        // is visible. HdLayout uses this height to line up the side panel with the bottom of the
        // body.
        case FRAME_MSG_CALC_SIZE: {
            const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
            float height = 0;
            for (FrameId child = FrameGetFirstChild(frameId); child;
                 child = FrameGetNextSibling(child)) {
                if (!FrameIsShown(child))
                    continue;
                float size[2] = {0, 0};
                FrameCalcNaturalSize(child, size);
                height = std::max(height, size[1]);
            }
            calc->outSize[0] = calc->availableWidth;
            calc->outSize[1] = height;
            return 0;
        }
        default:
            return FrameDefProc(hdr, p1, p2);
    }
}
