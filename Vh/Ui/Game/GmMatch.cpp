// The match team introduction. See GmMatch.h.
#include "Vh/Ui/Game/GmMatch.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Const/ConstAppearance.h"
#include "Vh/Mission/Cli/MissionClient.h"
#include "Vh/Mission/Cli/MissionState.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"
#include "Vh/Ui/Game/GmDoll.h"
#include "Vh/Ui/UiApi.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Introduces the teams of a match with a ring of cards that fade in, stay and fade out.
// GmMatchCreate gathers the teams that have a party and creates the display; CGmMatch sorts them
// by rating and creates one card each, with the team token as the card's child code. Each
// CGmMatchTeam looks its party up from that token, builds its texts and emblem, and runs on two
// timers until it destroys itself. The last card's destroy notification closes the display. Create
// parameters point to the caller's locals, so they must be read during creation.
constexpr uint32_t MATCH_CARD_STYLES = FRAME_STYLE_RELAYOUT_PARENT;
constexpr uint32_t MATCH_TEXT_STYLES = FRAME_STYLE_RELAYOUT_PARENT;
constexpr uint32_t MATCH_TERRITORY_STYLES = CTLTEXT_STYLE_SINGLE_LINE | MATCH_TEXT_STYLES;
constexpr uint32_t MATCH_EMBLEM_STYLES = 0xF100;
constexpr int32_t MATCH_NAME_TEXT_STYLE = 8;
constexpr int32_t MATCH_TERRITORY_TEXT_STYLE = 7;
constexpr int32_t MATCH_STANDING_TEXT_STYLE = 0;
constexpr uint32_t MATCH_EMBLEM_BACKGROUND = 1;
// Every bit set except the one worth 128: 0xFFFFFF7F.
constexpr uint32_t MATCH_EMBLEM_ITEM_MASK = uint32_t(-129);
constexpr uint32_t MATCH_EMBLEM_PRESET = 1;
constexpr uint32_t MATCH_MISSION_TYPE_16 = 16;
constexpr float MATCH_TEXT_X = GM_MATCH_EMBLEM_SIZE + 4;
constexpr float MATCH_TEXT_GAP = 4;
constexpr uint32_t MATCH_TIMER_SHOW = 0;
constexpr uint32_t MATCH_TIMER_HIDE = 1;

bool MatchMissionTypeShows(uint32_t type) {
    return type == 3 || type == 12 || type == MATCH_MISSION_TYPE_16;
}

class CGmMatch : public CUiCtlInstance {
public:
    void OnFrameCreate(uintptr_t p1) override;
    void OnFrameNotify(uintptr_t p1) override;
    void OnFrameLayout(uintptr_t p1) override;

private:
    // Radians between neighbouring cards, a full turn divided by their number. This and the radius
    // stay 0 until all cards exist, so a layout before then would put them all in the middle.
    float m_angleStep = 0.0f;
    float m_radius = 0.0f;
};

class CGmMatchTeam : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);
    void OnFrameCreate(uintptr_t p1) override;
    void OnFrameTick(uintptr_t p1) override;
    void OnFrameLayout(uintptr_t p1) override;
    void OnFrameCalcSize(uintptr_t p1) override;
    void OnFrameTimer(uintptr_t p1) override;

private:
    void CreateChildren(uint32_t partyId);
};

void CGmMatch::OnFrameCreate(uintptr_t p1) {
    FrameSetMouseFlags(m_frameId, 0, ~0u);
    // The message carries a pointer to the create parameter, which is itself the pointer to the
    // teams, hence the two steps.
    const auto* teams =
        p1 ? reinterpret_cast<const GmMatchTeams*>(*reinterpret_cast<const uintptr_t*>(p1))
           : nullptr;
    ASSERT_TEXT(teams, "data.createParam");
    if (!teams)
        return;
    // An empty list must stop here, as the count is a divisor below.
    ASSERT_TEXT(teams->count, "teamCount");
    if (!teams->count)
        return;
    struct Entry {
        uint32_t token;
        uint32_t key;
    };
    std::vector<Entry> order;
    order.reserve(teams->count);
    for (uint32_t i = 0; i < teams->count; ++i) {
        const uint32_t token = teams->tokens[i];
        const uint32_t rating = MissionCliGetTeamRating(MissionCliGetTeamPartyId(token, 0));
        // Rating 0 means unrated and is turned into the largest key, so ratings 1200, 0 and 900
        // come out as 900, 1200, 0. The stable sort keeps teams with equal keys in the order they
        // were given.
        order.push_back({token, rating ? rating : UINT32_MAX});
    }
    std::stable_sort(order.begin(), order.end(),
                     [](const Entry& a, const Entry& b) { return a.key < b.key; });
    const uint32_t count = uint32_t(order.size());
    float delay = GM_MATCH_FIRST_DELAY;
    for (const Entry& entry : order) {
        // The card copies the delay while it is being created; the variable changes again on the
        // next turn of the loop.
        FrameCreate(m_frameId, MATCH_CARD_STYLES, entry.token, GmMatchTeamProc,
                    reinterpret_cast<uintptr_t>(&delay), nullptr);
        if (!FrameIsValid(m_frameId))
            return;
        // Two teams appear together. From three on, each card starts GM_MATCH_NEXT_DELAY after the
        // one before.
        if (count >= 3)
            delay += GM_MATCH_NEXT_DELAY;
    }
    m_angleStep = 6.2831855f / float(count);
    m_radius = GmMatchRingRadius(count);
}

void CGmMatch::OnFrameNotify(uintptr_t p1) {
    const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
    if (!notify || notify->notifyId != FRAME_NOTIFY_DESTROY)
        return;
    // The card being destroyed is still linked: it is the last one when it
    // is the only child.
    const FrameId first = FrameGetFirstChild(m_frameId);
    // The display is ended by a fade of zero length with the destroy flag, not by a direct destroy
    // from inside its child's notification.
    if (first && !FrameGetNextSibling(first))
        FrameFadeOpacity(m_frameId, 0.0f, 0.0f, 0.0f, FRAME_FADE_DESTROY);
}

// Spreads the cards over the ring by their place in the child list, starting at angle 0, which is
// straight along +y. Four cards at radius 200 have their centres at (0, 200), (200, 0), (0, -200)
// and (-200, 0) from the middle; two at radius 100 sit at (0, 100) and (0, -100).
void CGmMatch::OnFrameLayout(uintptr_t p1) {
    const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
    const float width = layout->clientWidth, height = layout->clientHeight;
    float angle = 0.0f;
    for (FrameId card = FrameGetFirstChild(m_frameId); card;) {
        const FrameId next = FrameGetNextSibling(card);
        const float available[2] = {width, height};
        float size[2] = {};
        FrameCalcSize(card, available, size);
        const float centre[2] = {width / 2 + m_radius * std::sin(angle),
                                 height / 2 + m_radius * std::cos(angle)};
        const float offset[2] = {centre[0] - size[0] / 2, centre[1] - size[1] / 2};
        FrameSetRect(card, offset, size);
        angle += m_angleStep;
        card = next;
    }
}

// Answers the class creation message by naming UiCtlTipProc as the base procedure, with result 0.
// For every other message it returns false and leaves the result untouched.
bool CGmMatchTeam::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t /*p2*/,
                                uint32_t* result) {
    if (hdr->msgId != FRAME_MSG_CLASS_CREATE)
        return false;
    *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = UiCtlTipProc;
    *result = 0;
    return true;
}

// Creates one text child and returns 0 if it could not be made or did not survive. A null text
// leaves the child in place, styled but without text set.
FrameId MatchText(FrameId card, uint32_t code, uint32_t styles, int32_t textStyle,
                  const char16_t* text) {
    const FrameId child = FrameCreate(card, styles, code, CtlTextProc, 0, nullptr);
    if (!child || !FrameIsValid(child))
        return 0;
    FrameSetTextStyle(child, textStyle);
    if (text && FrameIsValid(child))
        CtlTextSetText(child, text);
    return child;
}

// Builds the name, the territory, the standing and then the emblem. Each step can run other
// handlers, so the card is checked before the next one; if it is gone, the rest is skipped.
void CGmMatchTeam::CreateChildren(uint32_t partyId) {
    const FrameId card = m_frameId;
    MatchText(card, GM_MATCH_CHILD_NAME, MATCH_TEXT_STYLES, MATCH_NAME_TEXT_STYLE,
              MissionCliGetTeamName(partyId));
    if (!FrameIsValid(card))
        return;
    MatchText(card, GM_MATCH_CHILD_TERRITORY, MATCH_TERRITORY_STYLES, MATCH_TERRITORY_TEXT_STYLE,
              TextEncodeId(UiGetTerritoryTextId(MissionCliGetTeamTerritory(partyId))));
    if (!FrameIsValid(card))
        return;
    // Built in buffers of their own: the rating text is a parameter of the
    // standing text.
    TextBuffer rating, standing;
    const uint32_t value = MissionCliGetTeamRating(partyId);
    if (value)
        TextEncodeFormatBuf(&rating, GM_MATCH_TEXT_RATING, {TextNum(TEXT_PARAM_NUM1, value)});
    else
        TextEncodeIdBuf(&rating, GM_MATCH_TEXT_NO_RATING);
    const uint32_t rank = MissionCliGetTeamRank(partyId);
    const uint32_t standingText = MissionCliGetMissionType() == MATCH_MISSION_TYPE_16
                                      ? GM_MATCH_TEXT_STANDING_TYPE_16
                                      : GM_MATCH_TEXT_STANDING;
    // The finished rating text goes in as a coded parameter, next to the rank. A rank of 0 is
    // replaced by GM_MATCH_RANK_NONE.
    TextEncodeFormatBuf(&standing, standingText,
                        {TextCoded(TEXT_PARAM_CODED1, rating.Ptr()),
                         TextNum(TEXT_PARAM_NUM1, rank ? rank : GM_MATCH_RANK_NONE)});
    MatchText(card, GM_MATCH_CHILD_STANDING, MATCH_TEXT_STYLES, MATCH_STANDING_TEXT_STYLE,
              standing.Ptr());
    if (!FrameIsValid(card))
        return;

    const FrameId emblem =
        FrameCreate(card, MATCH_EMBLEM_STYLES, GM_MATCH_CHILD_EMBLEM, GmDollProc, 0, nullptr);
    if (!emblem || !FrameIsValid(emblem))
        return;
    FramePushClass(emblem, UiCtlBackgroundProc, MATCH_EMBLEM_BACKGROUND);
    FrameSetMouseFlags(emblem, 0, ~0u);
    const float offset[2] = {0.0f, 0.0f};
    const float size[2] = {GM_MATCH_EMBLEM_SIZE, GM_MATCH_EMBLEM_SIZE};
    // The emblem's place is fixed here once; OnFrameLayout places the name, territory and
    // standing.
    FrameSetRect(emblem, offset, size);
    const uint32_t colourId = MissionCliGetPartyColor(partyId);
    const uint32_t argb = ConstColorGetTeamColor(colourId);
    // Splits the packed colour into bytes: 0x80FF4020 is passed as 0xFF, 0x40, 0x20 and then 0x80
    // for alpha. The casts drop the higher bits.
    const GmDollColor colour{uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb),
                             uint8_t(argb >> 24), 1};
    // The emblem starts invisible like its card; OnFrameTick raises it later. The message takes
    // the address of the value, not the value itself.
    const float opacity = 0.0f;
    FrameSendMsg(emblem, DOLL_MSG_SET_ITEM_MASK, MATCH_EMBLEM_ITEM_MASK, 0);
    if (FrameIsValid(emblem))
        FrameSendMsg(emblem, DOLL_MSG_SET_BACKGROUND_COLOR, reinterpret_cast<uintptr_t>(&colour),
                     0);
    if (FrameIsValid(emblem))
        FrameSendMsg(emblem, DOLL_MSG_SET_DISPLAY_RECORD,
                     reinterpret_cast<uintptr_t>(MissionCliGetPartyEmblem(partyId)), 0);
    if (FrameIsValid(emblem))
        FrameSendMsg(emblem, DOLL_MSG_SET_DISPLAY_VALUE, colourId, 0);
    if (FrameIsValid(emblem))
        FrameSendMsg(emblem, DOLL_MSG_SET_FRAMING, MATCH_EMBLEM_PRESET, 1);
    if (FrameIsValid(emblem))
        FrameSendMsg(emblem, DOLL_MSG_SET_OPACITY, reinterpret_cast<uintptr_t>(&opacity), 0);
}

// A card whose team has no party gets no children but still gets its timer, so it ends like the
// others and does not keep the display open.
void CGmMatchTeam::OnFrameCreate(uintptr_t p1) {
    const auto* delay =
        p1 ? reinterpret_cast<const float*>(*reinterpret_cast<const uintptr_t*>(p1)) : nullptr;
    ASSERT_TEXT(delay, "data.createParam");
    const FrameId card = m_frameId;
    const uint32_t token = FrameGetChildCode(card);
    const uint32_t partyId = MissionCliGetTeamPartyId(token, 0);
    FrameSetMouseFlags(card, 0, ~0u);
    if (partyId)
        CreateChildren(partyId);
    else
        LogMsg(LOG_ERROR, "Match: team %u has no party; its card stays empty", unsigned(token));
    if (!FrameIsValid(card))
        return;
    // The card stays transparent until the show timer runs out. A missing delay falls back to
    // GM_MATCH_FIRST_DELAY.
    FrameSetOpacity(card, 0.0f);
    FrameRegisterMsg(card, FRAME_MSG_TICK);
    FrameSetTimer(card, MATCH_TIMER_SHOW, delay ? *delay : GM_MATCH_FIRST_DELAY);
}

// Hands the card's current opacity to the emblem on each tick, so that the emblem fades in and out
// together with the texts.
void CGmMatchTeam::OnFrameTick(uintptr_t /*p1*/) {
    if (const FrameId emblem = FrameGetChild(m_frameId, GM_MATCH_CHILD_EMBLEM)) {
        const float opacity = FrameGetOpacity(m_frameId);
        FrameSendMsg(emblem, DOLL_MSG_SET_OPACITY, reinterpret_cast<uintptr_t>(&opacity), 0);
    }
}

// Stacks the texts from the card's full height towards 0. The extra gap in the starting value
// cancels the one subtracted for the first text, which so ends flush with the card. With a name 30
// high and a territory 16 high, they start 30 and 50 below the full height. A missing child takes
// no room.
void CGmMatchTeam::OnFrameLayout(uintptr_t p1) {
    const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
    const float available[2] = {layout->clientWidth - GM_MATCH_EMBLEM_SIZE - 4, 0.0f};
    float top = GM_MATCH_CARD_HEIGHT + MATCH_TEXT_GAP;
    for (uint32_t code = GM_MATCH_CHILD_NAME; code <= GM_MATCH_CHILD_STANDING; ++code) {
        const FrameId text = FrameGetChild(m_frameId, code);
        if (!text)
            continue;
        float size[2] = {};
        FrameCalcSize(text, available, size);
        if (code == GM_MATCH_CHILD_NAME) {
            // A negative style would become a huge number in the unsigned cast, so it is raised to
            // 0. The name gets at most two lines of that style's font height.
            const int32_t style = std::max(FrameGetTextStyle(m_frameId), 0);
            size[1] = std::min(size[1], 2 * FrameGetFontHeight(uint32_t(style)));
        }
        const float offset[2] = {MATCH_TEXT_X, top - MATCH_TEXT_GAP - size[1]};
        FrameSetRect(text, offset, size);
        top = offset[1];
    }
}

void CGmMatchTeam::OnFrameCalcSize(uintptr_t p1) {
    const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
    calc->outSize[0] = GM_MATCH_CARD_WIDTH;
    calc->outSize[1] = GM_MATCH_CARD_HEIGHT;
}

// The hide timer starts together with the fade in, so GM_MATCH_HOLD includes the time the fade
// takes. The fade out destroys the card at its end, which sends the notification CGmMatch waits
// for.
void CGmMatchTeam::OnFrameTimer(uintptr_t p1) {
    const auto* timer = reinterpret_cast<const FrameMsgTimer*>(p1);
    if (timer->code == MATCH_TIMER_SHOW) {
        FrameFadeOpacity(m_frameId, 0.0f, 1.0f, GM_MATCH_FADE_IN, 0);
        FrameSetTimer(m_frameId, MATCH_TIMER_HIDE, GM_MATCH_HOLD);
    } else if (timer->code == MATCH_TIMER_HIDE) {
        FrameFadeOpacity(m_frameId, 1.0f, 0.0f, GM_MATCH_FADE_OUT, FRAME_FADE_DESTROY);
    }
}

}  // namespace

// Two teams get 100, three or four get 200, five or more get 240.
float GmMatchRingRadius(uint32_t teamCount) {
    return teamCount < 3 ? 100.0f : teamCount <= 4 ? 200.0f : 240.0f;
}

// Shows nothing unless the game map is loaded, the mission type is one of the three accepted and
// at least two teams have a party.
void GmMatchCreate(FrameId parent) {
    if (MissionCliGetMap() != MISSION_MAP_GAME ||
        !MatchMissionTypeShows(MissionCliGetMissionType()))
        return;
    TArray<uint32_t> all;
    MissionCliGetTeams(&all);
    std::vector<uint32_t> tokens;
    for (const uint32_t token : all) {
        if (MissionCliGetTeamPartyId(token, 0))
            tokens.push_back(token);
        else
            LogMsg(LOG_ERROR, "Match: team %u has no party; it gets no card", unsigned(token));
    }
    if (tokens.size() < 2)
        return;
    // Points into the local vector, which lives until FrameCreate returns; CGmMatch reads the
    // tokens in its create handler and keeps no pointer to them.
    const GmMatchTeams teams{tokens.data(), uint32_t(tokens.size())};
    LogMsg(LOG_DEBUG, "Match introduction: %u teams", unsigned(tokens.size()));
    FrameCreate(parent, GM_MATCH_DISPLAY_STYLES, 0, GmMatchProc,
                reinterpret_cast<uintptr_t>(&teams), nullptr);
}

uint32_t GmMatchProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CGmMatch>(hdr, p1, p2);
}

uint32_t GmMatchTeamProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CGmMatchTeam>(hdr, p1, p2);
}
