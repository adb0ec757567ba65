// The mission status panel. See Vh/Ui/Game/GmMissionStatus.h.
#include "Vh/Ui/Game/GmMissionStatus.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Const/ConstTime.h"
#include "Vh/Mission/Cli/MissionClient.h"
#include "Vh/Mission/Cli/MissionState.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Party/Cli/PartyClient.h"
#include "Vh/Party/PartyCli.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Game/Score/Score.h"

#include <algorithm>
#include <cmath>

namespace {

// Turns game messages into child line frames of one panel frame and keeps those lines sized,
// placed and ticking. GmMissionStatusProc hands a game message to MsGameMessage, which reads the
// record behind p1 and creates, replaces or removes a line. A new line gets its
// GmMissionStatusContent by message, and MsLineContent builds text, clock and buttons from it;
// after that the line lives by its own timer. The panel keeps no list of lines but looks them up
// by child code, so lines must be created or destroyed before the score box's visibility is worked
// out. Party and mission state is read through s_statusHost.
constexpr uint32_t MS_CHILD_STYLES = 0x300;
constexpr uint32_t MS_BUTTON_STYLES = 0x40300;
constexpr uint32_t MS_CLOCK_STYLES = 0x80300;
constexpr uint32_t MS_TEXT_STYLES = 0x4300;
constexpr int32_t MS_TEXT_STYLE = 8;
constexpr uint32_t MS_TEXT_LAYOUT = 8;
// Indexed by button number, as is MS_BUTTON_FLAGS below: MsLineButtons uses one index for the
// text, the flag and the child code, so the two arrays must keep the same order.
constexpr uint32_t MS_BUTTON_TEXTS[3] = {1210, 24, 63139};
constexpr uint32_t MS_BUTTON_FLAGS[3] = {MISSION_STATUS_BUTTON_0, MISSION_STATUS_BUTTON_1,
                                         MISSION_STATUS_BUTTON_2};
constexpr float MS_FLASH_SECONDS = 0.5f;
constexpr float MS_TICK_SECONDS = 0.25f;
constexpr float MS_FADE_SECONDS = 0.25f;
constexpr uint32_t MS_FLASH_FROM = 30;  // seconds left
constexpr float MS_TEXT_MAX_WIDTH = 300;
constexpr float MS_BUTTON_MIN_WIDTH = 100;
constexpr float MS_GAP = 4;
// The wide layout writes half of this gap as a literal 5 on either side of the panel's middle, so
// the two numbers belong together.
constexpr float MS_LINE_GAP = 10;
constexpr float MS_PLAIN_MARGINS[4] = {7, 9, 7, 9};
constexpr uint32_t MS_RED_TINT = 0x40ff0000;
constexpr uint32_t MS_PLACE = FRAME_MARGINS_TAKE_HEIGHT | FRAME_MARGINS_TOP | FRAME_MARGINS_CENTRE;
constexpr uint32_t MS_TEXT_LEADER = 59834;
constexpr uint32_t MS_TEXT_NO_NAME = 3;
constexpr uint32_t MS_MISSION_TYPE_NO_ENTER = 4;
// The order lines are laid out in.
constexpr uint32_t MS_LINE_ORDER[] = {MISSION_STATUS_REDIRECT, MISSION_STATUS_GAME_CLOCK,
                                      MISSION_STATUS_PARTY_WAIT};
// Registered one by one when the panel is created. The list mirrors the cases of MsGameMessage,
// and a new case there needs its entry here.
constexpr uint32_t MS_UI_MESSAGES[] = {
    MISSION_STATUS_UI_REDIRECT,   MISSION_STATUS_UI_LEADER, MISSION_STATUS_UI_REDIRECT_PHASE,
    MISSION_STATUS_UI_PARTY_WAIT, MISSION_STATUS_UI_CLOCK,  MISSION_STATUS_UI_CLOCK_REMOVED,
};

// Returns null when the party has no first player; MsLeaderLine then puts a fixed text in place of
// the name.
const char16_t* MsLeaderName() {
    const PartyPlayer* first = PartyCliGetPlayer(0, 0);
    return first ? CharCliPlayerGetCodedName(first->playerId) : nullptr;
}

const GmMissionStatusHost MS_DEFAULT_HOST = {
    PartyCliIsFlag6Set,
    PartyCliIsFlag7Set,
    PartyCliHasState,
    [] { PartyCliRequestEnter(); },
    MsLeaderName,
    [] {
        // Starts at 0 so that the clock reads 0:00 worth of time, not garbage, if the call leaves
        // the value unwritten.
        uint32_t ms = 0;
        MissionCliClockGet(&ms);
        return ms;
    },
    MissionCliGetMap,
    MissionCliGetMissionType,
};
// Points at the host in use and is never null, since GmMissionStatusSetHost swaps a null for the
// defaults. H() can therefore dereference it unchecked.
const GmMissionStatusHost* s_statusHost = &MS_DEFAULT_HOST;

const GmMissionStatusHost& H() {
    return *s_statusHost;
}

// ---------------------------------------------------------------------------
// A line

struct MsLine {
    FrameId frameId = 0;
    // Carried from the content to the broadcasts of buttons 0 and 2 without being looked at here.
    uint32_t extra = 0;
    // Copied from the content, but the MISSION_STATUS_FLASH bit is then kept up to date by
    // MsLineClock on a countdown with button 0.
    uint32_t flags = 0;
    uint32_t timerType = MISSION_STATUS_TIMER_MISSION;
    // Kept as a fraction of seconds: ticks take off about a quarter second each, and rounding
    // happens only for display.
    double timeSec = 0;
    uint32_t shown = UINT32_MAX;  // the whole seconds on the clock text
};

// Brings the buttons in step with line.flags by destroying all three and creating the flagged ones
// afresh. It runs once for the content and again whenever the flash bit flips, because the flash
// is only started on a newly made button.
void MsLineButtons(const MsLine& line) {
    for (uint32_t b = 0; b < 3; ++b) {
        if (const FrameId old = FrameGetChild(line.frameId, b))
            FrameDestroy(old);
        if (!(line.flags & MS_BUTTON_FLAGS[b]))
            continue;
        const FrameId button =
            FrameCreate(line.frameId, MS_BUTTON_STYLES, b, UiCtlBtnProc,
                        reinterpret_cast<uintptr_t>(TextEncodeId(MS_BUTTON_TEXTS[b])), nullptr);
        if (!button)
            continue;
        if (b == 2) {
            // The window's state is asked for by broadcast, with the address of this variable as
            // the reply slot. If nobody answers it stays 0 and the button is enabled. Later
            // changes arrive at the line as MISSION_STATUS_UI_TOURNAMENT_OPEN.
            uint32_t open = 0;
            FrameBroadcastMsg(FRAME_MSG_GAME + MISSION_STATUS_UI_TOURNAMENT_QUERY, 0,
                              reinterpret_cast<uintptr_t>(&open));
            FrameEnable(button, open == 0);
        }
        if (b == 0 && (line.flags & MISSION_STATUS_FLASH)) {
            const float period = MS_FLASH_SECONDS;
            FrameSendMsg(button, CTLBTN_MSG_FLASH, reinterpret_cast<uintptr_t>(&period), 0);
        }
    }
}

// Finds or creates a text child, for the clock as well as the message text. The styles count only
// on creation; an existing child is returned as it is. The result is 0 if the frame can't be
// created.
FrameId MsLineText(FrameId line, uint32_t code, uint32_t styles) {
    if (const FrameId text = FrameGetChild(line, code))
        return text;
    const FrameId text = FrameCreate(line, styles, code, CtlTextProc, 0, nullptr);
    if (text) {
        FrameSetTextStyle(text, MS_TEXT_STYLE);
        CtlTextSetLayoutFlags(text, MS_TEXT_LAYOUT);
    }
    return text;
}

// Advances the time by dt for a countdown, or reads it afresh from the mission clock, then updates
// the text and re-arms the timer. The mission clock ignores dt, so late ticks add no drift.
// Passing force rewrites the text even when the second is unchanged, which MsLineContent needs for
// a new clock child.
void MsLineClock(MsLine& line, float dt, bool force) {
    if (line.timerType == MISSION_STATUS_TIMER_COUNTDOWN)
        line.timeSec = std::max(0.0, line.timeSec - double(dt));
    else if (line.timerType == MISSION_STATUS_TIMER_MISSION)
        line.timeSec = double(H().missionClockMs()) / 1000.0;
    // Rounds to the nearest second instead of cutting off: 30.6 shows as 31 and 30.4 as 30. The
    // flash test below uses the same rounded value, so flashing begins exactly when the text
    // reaches 30.
    const auto whole = uint32_t(std::lround(float(line.timeSec)));
    if (whole != line.shown || force) {
        line.shown = whole;
        if ((line.flags & MISSION_STATUS_BUTTON_0) &&
            line.timerType == MISSION_STATUS_TIMER_COUNTDOWN) {
            const bool flash = whole <= MS_FLASH_FROM;
            // Acts only on a change of state, so the buttons aren't rebuilt every second. Going
            // from 31 to 30 sets the bit and rebuilds once; 29 and below find it already set.
            if (flash != bool(line.flags & MISSION_STATUS_FLASH)) {
                line.flags ^= MISSION_STATUS_FLASH;
                MsLineButtons(line);
            }
        }
        if (const FrameId clock = FrameGetChild(line.frameId, MISSION_STATUS_LINE_CLOCK))
            CtlTextSetText(clock, ConstTimeFormatDuration(whole));
    }
    // Each tick arms the next one, so a line keeps ticking until its frame goes or MsLineContent
    // kills the timer.
    FrameSetTimer(line.frameId, 0, MS_TICK_SECONDS);
}

// Applies a whole content record in a fixed order: flags and look, then the clock child, the text
// and the buttons, and MsLineClock last because it writes into the clock child and may rebuild the
// buttons for flashing.
void MsLineContent(MsLine& line, const GmMissionStatusContent& content) {
    // Seconds without a timer type would have no clock to show them, so callers pass
    // MISSION_STATUS_TIMER_NONE together with 0 seconds.
    ASSERT_TEXT(content.clockSeconds == 0 || content.timerType != MISSION_STATUS_TIMER_NONE,
                "msg.clockSeconds == 0 || msg.timerType != TIMER_TYPE_NONE");
    line.flags = content.flags;
    line.extra = content.extra;
    if (line.flags & MISSION_STATUS_TIP_LOOK) {
        // The tooltip class sits on top of the line: its margins and frame
        // replace the plain look.
        if (!FrameHasClass(line.frameId, UiCtlTipProc))
            FramePushClass(line.frameId, UiCtlTipProc, 0);
        // Sent even when it is 0, so a line that isn't red clears any tint the tooltip class had.
        const uint32_t tint = (line.flags & MISSION_STATUS_RED) ? MS_RED_TINT : 0;
        FrameSendMsg(line.frameId, UI_CTL_TIP_MSG_SET_COLOR, reinterpret_cast<uintptr_t>(&tint), 0);
    }
    FrameInvalidateLayout(line.frameId);
    // Stops a tick left from earlier content; MsLineClock at the end arms the timer again.
    FrameKillTimer(line.frameId, 0);
    line.timerType = content.timerType;
    if (line.timerType == MISSION_STATUS_TIMER_NONE) {
        if (const FrameId clock = FrameGetChild(line.frameId, MISSION_STATUS_LINE_CLOCK))
            FrameDestroy(clock);
    } else {
        // A countdown from 0 is a notice with nothing left to count.
        line.timeSec =
            line.timerType == MISSION_STATUS_TIMER_COUNTDOWN ? double(content.clockSeconds) : 0;
        // Must exist before MsLineClock runs below, which fills the clock only if it finds this
        // child.
        MsLineText(line.frameId, MISSION_STATUS_LINE_CLOCK, MS_CLOCK_STYLES);
    }
    if (content.text && content.text[0]) {
        if (const FrameId text = MsLineText(line.frameId, MISSION_STATUS_LINE_TEXT, MS_TEXT_STYLES))
            CtlTextSetText(text, content.text);
    } else if (const FrameId text = FrameGetChild(line.frameId, MISSION_STATUS_LINE_TEXT)) {
        // Without a message text the child is removed altogether, because an existing child would
        // still be laid out and followed by a gap.
        FrameDestroy(text);
    }
    MsLineButtons(line);
    // No real time rounds to this value, so the first clock pass treats its second as new.
    line.shown = UINT32_MAX;
    MsLineClock(line, 0, true);
}

// Handles a click by child code: buttons 0 and 2 broadcast the line's extra word, and button 1
// asks the party client to enter. Other notifications are ignored here.
void MsLineClicked(MsLine& line, const FrameMsgNotify& notify) {
    if (notify.notifyId != CTLBTN_NOTIFY_CLICKED)
        return;
    const uint32_t extra[1] = {line.extra};
    switch (notify.childCode) {
        case 0:
            FrameBroadcastMsg(FRAME_MSG_GAME + MISSION_STATUS_UI_BUTTON_0,
                              reinterpret_cast<uintptr_t>(extra), 0);
            break;
        case 1:
            // Disabled before the request goes out, so the same button can't ask a second time
            // while the first request is pending.
            FrameEnable(notify.childFrameId, false);
            H().partyRequestEnter();
            break;
        case 2:
            FrameBroadcastMsg(FRAME_MSG_GAME + MISSION_STATUS_UI_BUTTON_2,
                              reinterpret_cast<uintptr_t>(extra), 0);
            break;
        default:
            break;
    }
}

// The children in layout order: message text, clock, buttons 2, 0, 1.
template <class Fn>
void MsLineEach(FrameId line, Fn&& fn) {
    // Buttons use codes 0 to 2, below the clock's 3 and the text's 4. The sizing code relies on
    // this when it takes code < 3 to mean a button.
    const uint32_t order[] = {MISSION_STATUS_LINE_TEXT, MISSION_STATUS_LINE_CLOCK, 2, 0, 1};
    for (const uint32_t code : order)
        if (const FrameId child = FrameGetChild(line, code))
            fn(code, child);
}

// Gives the width rule for one child. A text with a natural width of 420 gets exactly 300, one of
// 180 keeps 180, and a button gets at least 100. The clock falls through with empty parameters, so
// no width is forced on it.
FrameMarginsParams MsLineParams(uint32_t code, FrameId child) {
    FrameMarginsParams params{};
    if (code == MISSION_STATUS_LINE_TEXT) {
        const float unlimited[2] = {0, 0};
        float natural[2] = {};
        FrameCalcSize(child, unlimited, natural);
        params.inputMask = FrameMarginsParams::INPUT_WIDTH_EXACT;
        params.width = std::min(natural[0], MS_TEXT_MAX_WIDTH);
    } else if (code < 3) {
        params.inputMask = FrameMarginsParams::INPUT_WIDTH_MIN;
        params.width = MS_BUTTON_MIN_WIDTH;
    }
    return params;
}

void MsLineLayout(FrameId line, const FrameMsgLayout& layout) {
    // The area still free, shared by all the placements: each child is placed into it and the gap
    // after text and clock is cut off its top. The order of MsLineEach is therefore the visual
    // order.
    float margins[4] = {0, 0, layout.clientWidth, layout.clientHeight};
    MsLineEach(line, [&](uint32_t code, FrameId child) {
        FrameMarginsParams params = MsLineParams(code, child);
        FrameMarginsPlace(child, MS_PLACE, margins, &params);
        if (code == MISSION_STATUS_LINE_TEXT || code == MISSION_STATUS_LINE_CLOCK)
            FrameMarginsInset(MS_GAP, FRAME_MARGINS_TOP, margins);
    });
}

// The children's natural sizes stacked as the layout places them: the
// text at most 300 wide, 4 after it and after the clock, buttons at least
// 100 wide.
void MsLineCalcSize(FrameId line, const FrameMsgCalcSize& calc) {
    // Must follow the same rules as MsLineParams and MsLineLayout. A text of 180 by 40, a clock of
    // 60 by 20 and a button of 80 by 24 give a width of 180 and a height of 40 + 4 + 20 + 4 + 24 =
    // 92.
    float width = 0, height = 0;
    MsLineEach(line, [&](uint32_t code, FrameId child) {
        const float unlimited[2] = {0, 0};
        float natural[2] = {};
        FrameCalcSize(child, unlimited, natural);
        // A negative measurement counts as 0, so it can't shrink the sum built from the other
        // children.
        natural[1] = std::max(natural[1], 0.0f);
        if (code == MISSION_STATUS_LINE_TEXT)
            natural[0] = std::clamp(natural[0], 0.0f, MS_TEXT_MAX_WIDTH);
        else if (code < 3)
            natural[0] = std::max(natural[0], MS_BUTTON_MIN_WIDTH);
        width = std::max(width, natural[0]);
        height += natural[1];
        if (code == MISSION_STATUS_LINE_TEXT || code == MISSION_STATUS_LINE_CLOCK)
            height += MS_GAP;
    });
    calc.outSize[0] = width;
    calc.outSize[1] = height;
}

// ---------------------------------------------------------------------------
// The panel

void MsScoreBoxVisibility(FrameId panel) {
    // Shows the score box only while neither notice line exists. The game clock line isn't asked
    // about and can stand beside the score. Callers run this after changing the lines, since it
    // goes by which children are there.
    if (const FrameId score = FrameGetChild(panel, MISSION_STATUS_SCORE))
        FrameShow(score, !FrameGetChild(panel, MISSION_STATUS_REDIRECT) &&
                             !FrameGetChild(panel, MISSION_STATUS_PARTY_WAIT));
}

void MsRemoveLine(FrameId panel, uint32_t code) {
    if (const FrameId line = FrameGetChild(panel, code))
        FrameDestroy(line);
    MsScoreBoxVisibility(panel);
    FrameRequestLayout(panel);
}

// Replaces the line with this code by a fresh frame and sends it its content. Starting anew means
// no tooltip class, text or running timer carries over. MISSION_STATUS_TIP_LOOK is added whatever
// the caller's flags say.
void MsShowLine(FrameId panel, uint32_t code, const char16_t* text, uint32_t seconds,
                uint32_t timerType, uint32_t flags, uint32_t extra) {
    if (const FrameId old = FrameGetChild(panel, code))
        FrameDestroy(old);
    const FrameId line =
        FrameCreate(panel, MS_CHILD_STYLES, code, GmMissionStatusLineProc, 0, nullptr);
    if (line) {
        const GmMissionStatusContent content{seconds, 0,         flags | MISSION_STATUS_TIP_LOOK,
                                             text,    timerType, extra};
        FrameSendMsg(line, MISSION_STATUS_MSG_CONTENT, reinterpret_cast<uintptr_t>(&content), 0);
    }
    MsScoreBoxVisibility(panel);
    FrameRequestLayout(panel);
}

// Shares child MISSION_STATUS_REDIRECT with the redirect notice, so whichever comes last replaces
// the other. While partyFlag7 holds, the call changes nothing, not even removing a line for value
// 0.
void MsLeaderLine(FrameId panel, uintptr_t value) {
    if (H().partyFlag7())
        return;
    if (!value) {
        MsRemoveLine(panel, MISSION_STATUS_REDIRECT);
        return;
    }
    const char16_t* name = H().leaderName();
    const char16_t* coded = TextEncodeFormat(
        MS_TEXT_LEADER,
        {TextCoded(TEXT_PARAM_CODED1, name ? name : TextEncodeId(MS_TEXT_NO_NAME))});
    MsShowLine(panel, MISSION_STATUS_REDIRECT, coded, 0, MISSION_STATUS_TIMER_NONE,
               MISSION_STATUS_LEADER | MISSION_STATUS_TIP_LOOK, 0);
}

void MsGameClock(FrameId panel, const GmMissionStatusClock& clock) {
    // The tooltip look is optional here, unlike in MsShowLine, which forces it; that is why this
    // line is created by its own code.
    uint32_t flags = clock.tip ? MISSION_STATUS_TIP_LOOK : 0;
    // Button 1 needs all four conditions together. They are tested only when the clock message
    // arrives, so a later change of party state shows after the next such message.
    if (H().mapKind() == MISSION_MAP_OUTPOST && H().missionType() != MS_MISSION_TYPE_NO_ENTER &&
        H().partyHasState() && H().partyFlag7())
        flags |= MISSION_STATUS_BUTTON_1;
    if (const FrameId old = FrameGetChild(panel, MISSION_STATUS_GAME_CLOCK))
        FrameDestroy(old);
    const FrameId line = FrameCreate(panel, MS_CHILD_STYLES, MISSION_STATUS_GAME_CLOCK,
                                     GmMissionStatusLineProc, 0, nullptr);
    FrameRequestLayout(panel);
    if (line) {
        const GmMissionStatusContent content{
            0,
            0,
            flags,
            clock.text,
            clock.noClock ? MISSION_STATUS_TIMER_NONE : MISSION_STATUS_TIMER_MISSION,
            0};
        FrameSendMsg(line, MISSION_STATUS_MSG_CONTENT, reinterpret_cast<uintptr_t>(&content), 0);
    }
    MsScoreBoxVisibility(panel);
}

bool MsEmpty(const char16_t* text) {
    return !text || !text[0];
}

// Maps one game message to a line. A missing record or empty text for the redirect and party-wait
// notices means removal, and 0 seconds means a line without a clock, which also satisfies the
// assertion in MsLineContent.
void MsGameMessage(FrameId panel, uint32_t n, uintptr_t p1) {
    const auto* words = reinterpret_cast<const uint32_t*>(p1);
    switch (n) {
        case MISSION_STATUS_UI_REDIRECT: {
            const auto* notice = reinterpret_cast<const GmMissionStatusRedirect*>(p1);
            if (!notice || MsEmpty(notice->text)) {
                MsRemoveLine(panel, MISSION_STATUS_REDIRECT);
                break;
            }
            MsShowLine(panel, MISSION_STATUS_REDIRECT, notice->text, notice->seconds,
                       notice->seconds ? MISSION_STATUS_TIMER_COUNTDOWN : MISSION_STATUS_TIMER_NONE,
                       MISSION_STATUS_TIP_LOOK | (notice->button ? MISSION_STATUS_BUTTON_1 : 0), 0);
            break;
        }
        case MISSION_STATUS_UI_LEADER:
            MsLeaderLine(panel, words ? words[0] : 0);
            break;
        case MISSION_STATUS_UI_REDIRECT_PHASE:
            // Only an explicit phase of 0 ends the redirect; the leader line then takes the freed
            // place if partyFlag6 is set.
            if (words && words[0] == 0) {
                MsRemoveLine(panel, MISSION_STATUS_REDIRECT);
                if (H().partyFlag6())
                    MsLeaderLine(panel, 1);
            }
            break;
        case MISSION_STATUS_UI_PARTY_WAIT: {
            const auto* notice = reinterpret_cast<const GmMissionStatusPartyWait*>(p1);
            if (!notice || MsEmpty(notice->text)) {
                MsRemoveLine(panel, MISSION_STATUS_PARTY_WAIT);
                break;
            }
            // The notice's bits are numbered differently from the line's and have to be
            // translated: 0x4 means button 1 in the notice but MISSION_STATUS_FLASH on a line. A
            // notice with 0x6 becomes 0x10 | 0x8 | 0x1 | 0x2 = 0x1b.
            uint32_t flags = MISSION_STATUS_TIP_LOOK;
            if (notice->flags & 0x4)
                flags |= MISSION_STATUS_BUTTON_1;
            if (notice->flags & 0x10)
                flags |= MISSION_STATUS_BUTTON_2;
            if (notice->flags & 0x2)
                flags |= MISSION_STATUS_RED | MISSION_STATUS_BUTTON_0;
            MsShowLine(panel, MISSION_STATUS_PARTY_WAIT, notice->text, notice->seconds,
                       notice->seconds ? MISSION_STATUS_TIMER_COUNTDOWN : MISSION_STATUS_TIMER_NONE,
                       flags, notice->extra);
            break;
        }
        case MISSION_STATUS_UI_CLOCK:
            if (p1)
                MsGameClock(panel, *reinterpret_cast<const GmMissionStatusClock*>(p1));
            break;
        case MISSION_STATUS_UI_CLOCK_REMOVED:
            MsRemoveLine(panel, MISSION_STATUS_GAME_CLOCK);
            break;
        default:
            break;
    }
}

// The lines present, in layout order, with their natural sizes.
struct MsPlaced {
    FrameId frame;
    uint32_t code;
    float size[2];
};
// Writes at most three entries, one for each code in MS_LINE_ORDER, and returns how many lines
// exist. Missing lines leave no hole, so an index alone doesn't tell which line it is; the code
// does.
uint32_t MsLines(FrameId panel, MsPlaced out[3]) {
    uint32_t count = 0;
    const float unlimited[2] = {0, 0};
    for (const uint32_t code : MS_LINE_ORDER)
        if (const FrameId line = FrameGetChild(panel, code)) {
            out[count] = {line, code, {0, 0}};
            FrameCalcSize(line, unlimited, out[count].size);
            // A text still waiting for its decode measures nothing.
            out[count].size[0] = std::max(out[count].size[0], 0.0f);
            out[count].size[1] = std::max(out[count].size[1], 0.0f);
            ++count;
        }
    return count;
}

bool MsScoreShown(FrameId panel, float size[2]) {
    const FrameId score = FrameGetChild(panel, MISSION_STATUS_SCORE);
    // The size is reported even when the result is false. Both callers pass it to MsWide, so a
    // measured but hidden score box still decides between stacked lines and lines side by side.
    size[0] = size[1] = 0;
    if (!score)
        return false;
    const float unlimited[2] = {0, 0};
    FrameCalcSize(score, unlimited, size);
    // The container without a box measures nothing and takes no gap either.
    return FrameIsShown(score) && size[1] > 0;
}

bool MsWide(const float score[2]) {
    // A missing box measures 0 by 0, which isn't wide, so the lines are stacked.
    return score[1] < score[0];
}

void MsPanelLayout(FrameId panel, const FrameMsgLayout& layout) {
    // This H hides the host accessor of the same name throughout the method.
    const float W = layout.clientWidth, H = layout.clientHeight;
    MsPlaced lines[3];
    const uint32_t count = MsLines(panel, lines);
    float score[2];
    const bool scoreShown = MsScoreShown(panel, score);
    float used = 0;
    if (!MsWide(score)) {
        for (uint32_t i = 0; i < count; ++i) {
            const float at[2] = {(W - lines[i].size[0]) / 2, H - used - lines[i].size[1]};
            FrameSetRect(lines[i].frame, at, lines[i].size);
            used += lines[i].size[1] + MS_LINE_GAP;
        }
    } else {
        const bool redirect = FrameGetChild(panel, MISSION_STATUS_REDIRECT) != 0;
        float tallest = 0;
        for (uint32_t i = 0; i < count; ++i) {
            const float w = lines[i].size[0], h = lines[i].size[1];
            // The right half is the default. With W at 400, a line on the left 120 wide starts at
            // 200 - 120 - 5 = 75 and ends at 195, and its neighbour starts at 205, leaving the gap
            // of 10.
            float x = W / 2 + 5;
            float y = H - h;
            if (count == 1) {
                x = (W - w) / 2;
            } else if (lines[i].code == MISSION_STATUS_REDIRECT) {
                x = W / 2 - w - 5;
            } else if (lines[i].code == MISSION_STATUS_PARTY_WAIT) {
                if (count == 3) {
                    // All three: the third centred below the first two.
                    x = (W - w) / 2;
                    y = H - std::max(lines[0].size[1], lines[1].size[1]) - MS_LINE_GAP - h;
                } else if (!redirect) {
                    // Without a redirect line the party wait takes the left place, and the game
                    // clock keeps the right one.
                    x = W / 2 - w - 5;
                }
            }
            const float at[2] = {x, y};
            FrameSetRect(lines[i].frame, at, lines[i].size);
            tallest = std::max(tallest, h);
        }
        used = count ? tallest + MS_LINE_GAP : 0;
        if (count == 3)
            used += lines[2].size[1] + MS_LINE_GAP;
    }
    if (scoreShown) {
        const float at[2] = {(W - score[0]) / 2, H - used - score[1]};
        FrameSetRect(FrameGetChild(panel, MISSION_STATUS_SCORE), at, score);
    }
}

void MsPanelCalcSize(FrameId panel, const FrameMsgCalcSize& calc) {
    MsPlaced lines[3];
    const uint32_t count = MsLines(panel, lines);
    float score[2];
    const bool scoreShown = MsScoreShown(panel, score);
    float w = 0, h = 0;
    if (!MsWide(score)) {
        for (uint32_t i = 0; i < count; ++i) {
            w = std::max(w, lines[i].size[0]);
            // The gap comes before each line but the first: heights 40 and 30 give 80, and a score
            // box 60 high brings it to 150, matching the stacked layout.
            h += lines[i].size[1] + (i ? MS_LINE_GAP : 0);
        }
    } else {
        for (uint32_t i = 0; i < count && i < 2; ++i) {
            w += lines[i].size[0] + (i ? MS_LINE_GAP : 0);
            h = std::max(h, lines[i].size[1]);
        }
        if (count == 3) {
            w = std::max(w, lines[2].size[0]);
            h += MS_LINE_GAP + lines[2].size[1];
        }
    }
    if (scoreShown) {
        w = std::max(w, score[0]);
        h += score[1] + MS_LINE_GAP;
    }
    // Never smaller than the size the request comes with. That is the out
    // size as the sender preset it, not the available size: the framework
    // offers 100000 for "unlimited", and the placement container offers its
    // whole client area, which would blow the panel up over the HUD.
    calc.outSize[0] = std::max(w, calc.outSize[0]);
    calc.outSize[1] = std::max(h, calc.outSize[1]);
}

// The panel's own timer 0 fades the score box and the game clock line in.
void MsPanelTimer(FrameId panel, const FrameMsgTimer* timer) {
    // Runs once for each arming, because the timer is killed on its first tick. Timers with
    // another code are left alone.
    if (!timer || timer->code != 0)
        return;
    FrameKillTimer(panel, 0);
    for (const uint32_t code : {MISSION_STATUS_SCORE, MISSION_STATUS_GAME_CLOCK})
        if (const FrameId child = FrameGetChild(panel, code))
            FrameFadeOpacity(child, 0, 1, MS_FADE_SECONDS, FRAME_FADE_FROM_SOURCE);
}

}  // namespace

// Messages from FRAME_MSG_GAME up are all consumed here with result 0 and don't reach the default
// procedure, whether MsGameMessage knows them or not.
uint32_t GmMissionStatusProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId >= FRAME_MSG_GAME) {
        MsGameMessage(hdr->frameId, hdr->msgId - FRAME_MSG_GAME, p1);
        return 0;
    }
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            // The score boxes' container; it measures nothing until a box
            // comes.
            FrameCreate(hdr->frameId, MS_CHILD_STYLES, MISSION_STATUS_SCORE, ScoreBoxListProc, 0,
                        nullptr);
            for (const uint32_t n : MS_UI_MESSAGES)
                FrameRegisterMsg(hdr->frameId, FRAME_MSG_GAME + n);
            return 0;
        case MISSION_STATUS_MSG_CONTENT:
            // To the panel this message carries a plain on/off value in p1; to a line the same
            // message id carries a pointer to a content record.
            MsLeaderLine(hdr->frameId, p1);
            return 0;
        case FRAME_MSG_LAYOUT:
            MsPanelLayout(hdr->frameId, *reinterpret_cast<const FrameMsgLayout*>(p1));
            return 0;
        case FRAME_MSG_CALC_SIZE:
            MsPanelCalcSize(hdr->frameId, *reinterpret_cast<const FrameMsgCalcSize*>(p1));
            return 0;
        case FRAME_MSG_TIMER:
            MsPanelTimer(hdr->frameId, reinterpret_cast<const FrameMsgTimer*>(p1));
            return 0;
        default:
            return FrameDefProc(hdr, p1, p2);
    }
}

// Keeps one MsLine for each line frame, with its pointer in the frame's parameter word. It is
// allocated on create and deleted on destroy, which also zeroes the word so that anything arriving
// later takes the default path.
uint32_t GmMissionStatusLineProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* line = reinterpret_cast<MsLine*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            line = new MsLine;
            line->frameId = hdr->frameId;
            *hdr->param = reinterpret_cast<uintptr_t>(line);
            FrameSetMouseFlags(hdr->frameId, 0, ~0u);
            FrameRegisterMsg(hdr->frameId, FRAME_MSG_GAME + MISSION_STATUS_UI_TOURNAMENT_OPEN);
            return FrameDefProc(hdr, p1, p2);
        case FRAME_MSG_DESTROY:
            delete line;
            *hdr->param = 0;
            return FrameDefProc(hdr, p1, p2);
        default:
            break;
    }
    if (!line)
        return FrameDefProc(hdr, p1, p2);
    switch (hdr->msgId) {
        case MISSION_STATUS_MSG_CONTENT:
            if (p1)
                MsLineContent(*line, *reinterpret_cast<const GmMissionStatusContent*>(p1));
            return 0;
        case FRAME_MSG_GAME + MISSION_STATUS_UI_TOURNAMENT_OPEN:
            // p1 is the window's open state: the button is usable only while the window is closed,
            // the same rule as in MsLineButtons.
            if (const FrameId button = FrameGetChild(line->frameId, 2))
                FrameEnable(button, p1 == 0);
            return 0;
        case FRAME_MSG_NOTIFY:
            MsLineClicked(*line, *reinterpret_cast<const FrameMsgNotify*>(p1));
            return FrameDefProc(hdr, p1, p2);
        case FRAME_MSG_TIMER: {
            const auto* timer = reinterpret_cast<const FrameMsgTimer*>(p1);
            if (timer && timer->code == 0)
                MsLineClock(*line, timer->time, false);
            return 0;
        }
        case FRAME_MSG_GET_MARGINS:
            // The plain margins are filled in only for a line without the tooltip look, whose
            // margins come from the tooltip class instead.
            if (!(line->flags & MISSION_STATUS_TIP_LOOK))
                if (auto* margins = reinterpret_cast<FrameMargins*>(p2))
                    *margins = FrameMargins{MS_PLAIN_MARGINS[0], MS_PLAIN_MARGINS[1],
                                            MS_PLAIN_MARGINS[2], MS_PLAIN_MARGINS[3]};
            return FrameDefProc(hdr, p1, p2);
        case FRAME_MSG_LAYOUT:
            MsLineLayout(line->frameId, *reinterpret_cast<const FrameMsgLayout*>(p1));
            return 0;
        case FRAME_MSG_CALC_SIZE:
            MsLineCalcSize(line->frameId, *reinterpret_cast<const FrameMsgCalcSize*>(p1));
            return 0;
        default:
            return FrameDefProc(hdr, p1, p2);
    }
}

void GmMissionStatusSetHost(const GmMissionStatusHost* host) {
    // Only the pointer is kept, so the caller's host must stay alive until another one, or null,
    // is set.
    s_statusHost = host ? host : &MS_DEFAULT_HOST;
}

const GmMissionStatusHost& GmMissionStatusGetDefaultHost() {
    return MS_DEFAULT_HOST;
}
