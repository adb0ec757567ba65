// The agent status control, its party mark, the target frame and its clear
// button (see GmAgentStatus.h).
#include "Vh/Ui/Game/GmAgentStatus.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Text/Text.h"
#include "Vh/AgentView/AgentView.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Char/Cli/CharRequest.h"
#include "Vh/Comm/CommCli.h"
#include "Vh/Mission/Cli/MissionClient.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Party/Cli/PartyClient.h"
#include "Vh/Party/PartyCli.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"
#include "Vh/Ui/Controls/UiCtlProgress.h"
#include "Vh/Ui/Game/GmAgentInfo.h"
#include "Vh/Ui/Game/GmAgentLabel.h"
#include "Vh/Ui/Game/GmAgentStatusDot.h"
#include "Vh/Ui/Game/GmChat.h"
#include "Vh/Ui/Game/GmCoreAction.h"

#include <cfloat>
#include <cmath>

namespace {

// Runs the status bar of one agent and the target frame built around such a bar. Setting an agent
// derives the state flags anew and passes the agent to the children. Afterwards game messages
// change single flags, while the tick polls the stats and sends a bar just the values that differ
// from the last ones sent. Name colour and highlight follow from the flags, so code that changes a
// flag must run the matching refresh. The target frame has no object of its own: it reads the
// selection again at each target message and hands the agent to its status child.
constexpr uint32_t AS_UI_PRESENT = FRAME_MSG_GAME + 0x07;      // p1 agent id
constexpr uint32_t AS_UI_ABSENT = FRAME_MSG_GAME + 0x08;       // p1 agent id
constexpr uint32_t AS_UI_VIEW_FLAGS = FRAME_MSG_GAME + 0x09;   // {agent, flags, changed}
constexpr uint32_t AS_UI_TARGET = FRAME_MSG_GAME + 0x20;       // six words, manual in [4]
constexpr uint32_t AS_UI_PARTY_MARK = FRAME_MSG_GAME + 0x129;  // {0, const uint32_t* player}
constexpr uint32_t AS_VIEW_FLAG_DEAD = 0x10;
constexpr uint32_t AS_FEATURE_MOBILE_HUD = 2;

// Stat flags.
constexpr uint32_t AS_STAT_DEAD = 0x10;
constexpr uint32_t AS_STAT_SKIN_7 = 0x40;
constexpr uint32_t AS_STAT_SKIN_0 = 0x01;
constexpr uint32_t AS_STAT_SKIN_1 = 0x400;
constexpr uint32_t AS_STAT_SCALED = 0x20;
constexpr float AS_STAT_SCALE = 0.8f;

constexpr uint32_t AS_SKIN_DISABLED = 2;
constexpr uint32_t AS_SKIN_ENERGY = 3;
constexpr uint32_t AS_SKIN_HEALTH = 5;
constexpr uint32_t AS_SKIN_NONE = 8;
constexpr uint32_t AS_COLOR_NONE = 8;
constexpr uint32_t AS_COLOR_ABSENT_TEAM = 7;
constexpr uint32_t AS_NUMBER_TEXT = 4;

constexpr uint32_t AS_BAR_STYLES = 0x8100;
constexpr uint32_t AS_BAR_STYLES_THIN = 0x18100;
constexpr uint32_t AS_NAME_STYLES = 256;
constexpr uint32_t AS_NAME_STYLES_TOUCH = 4352;
constexpr uint32_t AS_NAME_LAYOUT_FLAGS = 0x10;
constexpr uint32_t AS_BUTTON_STYLES = 256;
constexpr uint32_t AS_MOUSE_FLAGS = 17;

constexpr uint32_t AS_PLACE_LEFT =
    FRAME_MARGINS_TAKE_WIDTH | FRAME_MARGINS_LEFT | FRAME_MARGINS_CENTRE;  // 134
constexpr uint32_t AS_PLACE_RIGHT =
    FRAME_MARGINS_TAKE_WIDTH | FRAME_MARGINS_RIGHT | FRAME_MARGINS_CENTRE;                // 138
constexpr uint32_t AS_PLACE_FILL = FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_FILL_HEIGHT;  // 96
constexpr uint32_t AS_PLACE_BOTTOM_STRIP =
    FRAME_MARGINS_TAKE_HEIGHT | FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_BOTTOM;  // 289
constexpr float AS_ENERGY_STRIP = 12;
constexpr float AS_HEIGHT = 22;
constexpr float AS_BOTH_BARS_EXTRA = 12;
constexpr float AS_THIN_RATIO = 0.08f;
constexpr float AS_MAX_WIDTH = 320;

constexpr uint32_t AS_SELECTION_PANEL_STYLES = 128;
constexpr uint32_t AS_SELECTION_TOUCH = 4096;
constexpr float AS_SELECTION_RATIO = 0.2f;
constexpr uint32_t AS_TEAM_NONE_A = 0x6e6f6e63;
constexpr uint32_t AS_TEAM_NONE_B = 0x6e6f6e6e;
constexpr uint32_t AS_MISSION_FLAG_NO_TINT = 0x20000;
constexpr uint32_t AS_TINT_ALPHA = 0x80000000;

// Each image list is shared by all frames of its kind. The first frame created makes it and the
// last one destroyed closes it, so creation and destruction have to stay paired.
HFrameImageList s_clearImageList = nullptr;
uint32_t s_clearFrames = 0;
HFrameImageList s_markImageList = nullptr;
uint32_t s_markFrames = 0;

// A value that is not finite gives 0, and that includes positive infinity, which does not become
// 1.
float AsClamp01(float value) {
    if (!std::isfinite(value) || value < 0)
        return 0;
    return value > 1 ? 1 : value;
}

bool AsOutpost() {
    return MissionCliGetMap() == MISSION_MAP_OUTPOST;
}

// True for an agent with a valid view of the character type. It guards the stat and flag queries
// below, which are meant for characters.
bool AsIsChar(uint32_t agent) {
    return agent && AvValidate(agent) && AvAgentGetKind(agent) == GM_AGENT_TYPE_CHARACTER;
}

// Makes a list of count images cut from one art file. The count may be less than the art has room
// for: the clear button takes 3 images of 16 by 16 from an art of 64 by 16.
HFrameImageList AsMakeList(uint32_t art, uint32_t format, Coord2u image, Coord2u whole,
                           uint32_t count) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(art, path);
    return FrameImageListCreateFromArt(format, 7, 18, image, whole, path, count);
}

// The pointer is cleared after closing, because the next first frame asserts that no list is left
// over.
void AsCloseList(HFrameImageList* list) {
    if (*list)
        HandleClose(HandleFrom(*list));
    *list = nullptr;
}

// ---------------------------------------------------------------------------
// The status control.

class CGmAgentStatus : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);

    void OnFrameCreate(uintptr_t p1) override;
    // Stats are polled at each tick. This stays cheap because the refreshes compare with the
    // values last sent and stay silent when nothing moved.
    void OnFrameTick(uintptr_t /*p1*/) override {
        RefreshEnergy();
        RefreshHealth();
    }
    void OnFrameEnable(uintptr_t p1) override {
        SetMouse(p1 != 0);
    }
    void OnFrameMouseFocus(uintptr_t p1) override {
        SetFlag(AGENT_STATUS_FLAG_HOVER, p1 != 0, [this] { RefreshHighlight(); });
    }
    void OnFrameMouseDown(uintptr_t p1) override;
    void OnFrameLayout(uintptr_t p1) override;
    void OnFrameCalcSize(uintptr_t p1) override;

    void SetAgent(uint32_t agent, uint32_t player);
    void SetPlayer(uint32_t player);
    void Enable(bool enable);
    void TargetCheck(uint32_t manual);
    void OnPresence(uint32_t agent, bool present);
    void OnViewFlags(const uint32_t* words);
    void RefreshPartyMark();

private:
    bool Style(uint32_t bits) const {
        return FrameTestStyles(m_frameId, bits) != 0;
    }
    FrameId Child(uint32_t code) const {
        return FrameGetChild(m_frameId, code);
    }
    // Changes one flag and runs the callback only if the flags really changed, so repeated
    // messages cost nothing. The new flags are stored first, since the refreshes called from the
    // callback read them.
    template <class F>
    void SetFlag(uint32_t flag, bool on, F changed) {
        const uint32_t next = on ? (m_flags | flag) : (m_flags & ~flag);
        if (next == m_flags)
            return;
        m_flags = next;
        changed();
    }
    // Turning the mouse off clears all mouse flags, not just the ones that turning it on sets.
    void SetMouse(bool enabled) {
        if (enabled)
            FrameSetMouseFlags(m_frameId, AS_MOUSE_FLAGS, 0);
        else
            FrameSetMouseFlags(m_frameId, 0, ~0u);
    }
    void RefreshHighlight();
    void RefreshNameColor();
    void RefreshEnergy();
    void RefreshHealth();
    void UpdateBar(FrameId bar, uint32_t skin, uint32_t color, const AvStat& stat, float divisor,
                   float minimum, float scale);
    void EmptyBar(FrameId bar, uint32_t skin);
    void DropPartyMark();

    uint32_t m_agent = 0;
    // Non-zero when the control was set by player. It then decides which click message is
    // broadcast and which party mark messages apply.
    uint32_t m_player = 0;
    uint32_t m_flags = 0;
    // Kept apart from the mark child, because the message is registered even if creating the child
    // fails.
    bool m_markRegistered = false;
    // The last values sent to each bar (health, energy): a steady frame
    // sends nothing.
    struct BarSent {
        // The start values are ones that a real update does not produce, so the first update after
        // a reset sends whatever it computes.
        uint32_t fill = ~0u;
        uint32_t mark = ~0u;
        uint32_t number = ~0u;
        // Rates are cut to -10 through 10 before they are compared, so this value can never match
        // one.
        int32_t rate = 0x7fffffff;
        uint32_t skin = ~0u;
        uint32_t color = ~0u;
    } m_sent[2];
};

void CGmAgentStatus::OnFrameCreate(uintptr_t p1) {
    // The creation data points to a word holding the agent id. Without it the control starts with
    // agent 0.
    const uint32_t agent = p1 ? uint32_t(*reinterpret_cast<const uintptr_t*>(p1)) : 0;
    const bool touch = Style(AGENT_STATUS_STYLE_TOUCH);
    if (Style(AGENT_STATUS_STYLE_CORE_ACTION))
        FrameCreate(m_frameId, AS_BUTTON_STYLES, AGENT_STATUS_CHILD_CORE_ACTION, GmCoreActionProc,
                    0, nullptr);
    // In the numbers style the bars carry the values as text, and neither the name nor the context
    // dot is made.
    if (!Style(AGENT_STATUS_STYLE_NUMBERS)) {
        uint32_t styles = touch ? AS_NAME_STYLES_TOUCH : AS_NAME_STYLES;
        if (Style(AGENT_STATUS_STYLE_NAME_LEVEL_ONLY))
            styles |= AGENT_LABEL_STYLE_LEVEL_ONLY;
        if (Style(AGENT_STATUS_STYLE_BAR_DIMMED))
            styles |= AGENT_LABEL_STYLE_FADED;
        // Makes the label treat an agent without a view as a character too, in line with the bar
        // that this style shows for such agents.
        if (Style(AGENT_STATUS_STYLE_FULL_OTHERS))
            styles |= AGENT_LABEL_STYLE_ALL_CHARACTERS;
        if (const FrameId name = FrameCreate(m_frameId, styles, AGENT_STATUS_CHILD_NAME,
                                             GmAgentLabelProc, 0, nullptr)) {
            FrameSendMsg(name, AGENT_LABEL_MSG_SET_LAYOUT_FLAGS, AS_NAME_LAYOUT_FLAGS, 0);
            // Clicks on the name are the control's.
            FrameSetMouseFlags(name, 0, ~0u);
        }
    }
    uint32_t barStyles =
        Style(AGENT_STATUS_STYLE_SIZE_BY_WIDTH) ? AS_BAR_STYLES_THIN : AS_BAR_STYLES;
    if (Style(AGENT_STATUS_STYLE_BAR_DIMMED))
        barStyles |= UI_CTL_PROGRESS_STYLE_DIMMED;
    if (Style(AGENT_STATUS_STYLE_BAR_RIGHT_END))
        barStyles |= UI_CTL_PROGRESS_STYLE_RIGHT_END;
    if (Style(AGENT_STATUS_STYLE_BAR_LEFT_END))
        barStyles |= UI_CTL_PROGRESS_STYLE_LEFT_END;
    for (const auto& [style, code] :
         {std::pair{AGENT_STATUS_STYLE_SHOW_HEALTH, AGENT_STATUS_CHILD_HEALTH},
          std::pair{AGENT_STATUS_STYLE_SHOW_ENERGY, AGENT_STATUS_CHILD_ENERGY}}) {
        if (!Style(style))
            continue;
        if (const FrameId bar =
                FrameCreate(m_frameId, barStyles, code, UiCtlProgressProc, 0, nullptr)) {
            // The bars lie a layer below the name, which is placed over the same area, and they
            // leave the mouse to the control.
            FrameSetLayer(bar, -1);
            FrameSetMouseFlags(bar, 0, ~0u);
            // Has to be the range that GmAgentStatusBarFillOf scales to, as fills and marks are
            // sent in these units.
            FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_MAX, AGENT_STATUS_BAR_RANGE, 0);
        }
    }
    if (!Style(AGENT_STATUS_STYLE_NUMBERS) && !touch)
        FrameCreate(m_frameId, 0, AGENT_STATUS_CHILD_CONTEXT, GmAgentStatusDotProc, 0, nullptr);
    // Comes after the children are made, because it finds them by code and skips those that do not
    // exist. Called earlier, it would leave them without an agent.
    SetAgent(agent, 0);
    // A control without bars has nothing to poll and does without the tick.
    if (Style(AGENT_STATUS_STYLE_SHOW_ENERGY | AGENT_STATUS_STYLE_SHOW_HEALTH))
        FrameRegisterMsg(m_frameId, FRAME_MSG_TICK);
    for (uint32_t msg : {AS_UI_PRESENT, AS_UI_ABSENT, AS_UI_VIEW_FLAGS, AS_UI_TARGET})
        FrameRegisterMsg(m_frameId, msg);
}

// Setting the same agent again skips just the bar reset. The flags are still derived anew and the
// children are told again.
void CGmAgentStatus::SetAgent(uint32_t agent, uint32_t player) {
    // A new agent must not inherit the old one's bar look. The record of sent values goes with it,
    // or the next update would take the old values as still shown and skip sending them.
    if (agent != m_agent)
        for (uint32_t code : {AGENT_STATUS_CHILD_HEALTH, AGENT_STATUS_CHILD_ENERGY})
            if (const FrameId bar = Child(code)) {
                FrameSendMsg(bar, UI_CTL_PROGRESS_MSG_COLOR, AS_COLOR_NONE, 0);
                FrameSendMsg(bar, UI_CTL_PROGRESS_MSG_SKIN, UI_CTL_PROGRESS_STAT_SKINS, 0);
                // The index relies on the energy code following the health code directly: health
                // gives 0 and energy 1, the same slots that UpdateBar and EmptyBar pick.
                m_sent[code - AGENT_STATUS_CHILD_HEALTH] = BarSent{};
            }
    m_agent = agent;
    m_player = player;
    const bool valid = agent && AvValidate(agent);
    // Being disabled is the caller's choice and survives a change of agent. The other flags
    // describe the agent or the mouse and are worked out again below.
    const uint32_t keep = m_flags & AGENT_STATUS_FLAG_DISABLED;
    m_flags = keep;
    if (AsIsChar(agent) && (AvCharGetFlags(agent) & AS_VIEW_FLAG_DEAD))
        m_flags |= AGENT_STATUS_FLAG_DEAD;
    if (agent && agent == AvSelectGetManualTarget())
        m_flags |= AGENT_STATUS_FLAG_TARGET;
    if (FrameHasMouseFocus(m_frameId))
        m_flags |= AGENT_STATUS_FLAG_HOVER;
    // Agent 0 is not valid either, so with this style an empty control counts as absent too.
    if (Style(AGENT_STATUS_STYLE_GREY_ABSENT) && !valid)
        m_flags |= AGENT_STATUS_FLAG_ABSENT;
    RefreshHighlight();
    RefreshNameColor();
    if (const FrameId button = Child(AGENT_STATUS_CHILD_CORE_ACTION))
        FrameSendMsg(button, GM_CORE_ACTION_MSG_SET_AGENT, agent, 0);
    if (const FrameId name = Child(AGENT_STATUS_CHILD_NAME)) {
        // A player is passed on as a player, so the label can show its name even when its agent
        // has no view or is 0.
        if (player)
            FrameSendMsg(name, AGENT_LABEL_MSG_SET_PLAYER, player, 0);
        else
            FrameSendMsg(name, AGENT_LABEL_MSG_SET_AGENT, agent, 0);
    }
    if (const FrameId context = Child(AGENT_STATUS_CHILD_CONTEXT)) {
        FrameSendMsg(context, STATUS_DOT_MSG_SET_AGENT, agent, 0);
        FrameShow(context, !(m_flags & AGENT_STATUS_FLAG_DISABLED));
    }
    SetMouse(true);
    TargetCheck(AvSelectGetManualTarget());
    // Refreshed at once, so the new agent's values do not wait for the next tick. The flags have
    // to be complete by now, because the disabled flag decides what a bar shows.
    RefreshEnergy();
    RefreshHealth();
    FrameInvalidateLayout(m_frameId);
}

// Undoes both halves of the mark, the child and the message registration. With neither present it
// does nothing, so it can be called freely.
void CGmAgentStatus::DropPartyMark() {
    if (const FrameId mark = Child(AGENT_STATUS_CHILD_PARTY_MARK))
        FrameDestroy(mark);
    if (m_markRegistered) {
        FrameUnregisterMsg(m_frameId, AS_UI_PARTY_MARK);
        m_markRegistered = false;
    }
}

void CGmAgentStatus::SetPlayer(uint32_t player) {
    SetAgent(player ? CharCliPlayerGetAgent(player) : 0, player);
    // The old mark goes before the conditions are tested. A player that does not qualify thus ends
    // up without one, and a player that does finds the child code free.
    DropPartyMark();
    const uint32_t party = PartyCliGetPlayerPartyId();
    uint32_t index = 0;
    // The mark is for other members of the player's own party, in an outpost, and not while
    // observing or with the mobile display feature on. The controlled character gets none.
    if (player && !ClientFeatureIsEnabled(AS_FEATURE_MOBILE_HUD) && party &&
        PartyCliFindPlayer(party, player, &index) &&
        CharCliPlayerGetAgent(player) != CharCliAgentGetControlled() && AsOutpost() &&
        !MissionCliIsObserver()) {
        if (const FrameId mark = FrameCreate(m_frameId, 0, AGENT_STATUS_CHILD_PARTY_MARK,
                                             GmAgentStatusPartyMarkProc, 0, nullptr))
            FrameSetLayer(mark, 1);
        // Registered along with the mark and remembered, so that DropPartyMark can take it back
        // before the next player registers again.
        FrameRegisterMsg(m_frameId, AS_UI_PARTY_MARK);
        m_markRegistered = true;
        RefreshPartyMark();
    }
}

// The party client keeps no mark per member yet: the icon stays hidden.
void CGmAgentStatus::RefreshPartyMark() {
    if (const FrameId mark = Child(AGENT_STATUS_CHILD_PARTY_MARK))
        FrameShow(mark, false);
}

// Runs its steps only on a real change. Disabling hides the context dot, freezes the label so that
// it keeps its last texts, and empties the bars.
void CGmAgentStatus::Enable(bool enable) {
    SetFlag(AGENT_STATUS_FLAG_DISABLED, !enable, [&] {
        if (const FrameId context = Child(AGENT_STATUS_CHILD_CONTEXT))
            FrameShow(context, enable);
        if (const FrameId name = Child(AGENT_STATUS_CHILD_NAME))
            FrameSendMsg(name, AGENT_LABEL_MSG_SET_LIVE, enable ? 1 : 0, 0);
        // A disabled control still takes the mouse on a game map, but not in an outpost.
        SetMouse(enable || !AsOutpost());
        // These read the disabled flag, which SetFlag has already stored, and switch the bars now
        // instead of at the next tick.
        RefreshEnergy();
        RefreshHealth();
        RefreshNameColor();
    });
}

// Follows the manual target differently by map. With agent 5 marked and the target moving to 9, a
// game map clears the mark, while an outpost keeps it until it is taken off by message or another
// agent is set.
void CGmAgentStatus::TargetCheck(uint32_t manual) {
    const bool was = (m_flags & AGENT_STATUS_FLAG_TARGET) != 0;
    bool now = was;
    if (m_agent && m_agent == manual)
        now = true;
    else if (!AsOutpost())
        now = false;
    if (now == was)
        return;
    // Toggling is enough here, because the test above has shown that the flag has to change.
    m_flags ^= AGENT_STATUS_FLAG_TARGET;
    RefreshHighlight();
    RefreshNameColor();
    // The parent is told when the mark is gained, never when it is lost, and only in an outpost.
    if (now && AsOutpost())
        FrameNotifyParent(m_frameId, AGENT_STATUS_NOTIFY_ACTIVATE, 1, 0);
}

void CGmAgentStatus::OnPresence(uint32_t agent, bool present) {
    // Absence is tracked only with this style, and only for the agent shown. SetAgent works out
    // the starting state, and these messages keep it current.
    if (!Style(AGENT_STATUS_STYLE_GREY_ABSENT) || !agent || agent != m_agent)
        return;
    SetFlag(AGENT_STATUS_FLAG_ABSENT, !present, [this] { RefreshNameColor(); });
}

void CGmAgentStatus::OnViewFlags(const uint32_t* words) {
    // The third word says which flags changed. A message whose dead bit did not change is ignored,
    // whatever the second word holds.
    if (!words || !m_agent || words[0] != m_agent || !(words[2] & AS_VIEW_FLAG_DEAD))
        return;
    SetFlag(AGENT_STATUS_FLAG_DEAD, (words[1] & AS_VIEW_FLAG_DEAD) != 0,
            [this] { RefreshNameColor(); });
}

void CGmAgentStatus::RefreshHighlight() {
    if (!Style(AGENT_STATUS_STYLE_HIGHLIGHT))
        return;
    for (uint32_t code : {AGENT_STATUS_CHILD_HEALTH, AGENT_STATUS_CHILD_ENERGY})
        if (const FrameId bar = Child(code)) {
            // The masked bit itself is sent as the on or off value, so the bar has to read it as
            // zero or non-zero.
            FrameSendMsg(bar, UI_CTL_PROGRESS_MSG_OVERLAY, m_flags & AGENT_STATUS_FLAG_HOVER, 0);
            FrameSendMsg(bar, UI_CTL_PROGRESS_MSG_OVERLAY_2, m_flags & AGENT_STATUS_FLAG_TARGET, 0);
        }
}

void CGmAgentStatus::RefreshNameColor() {
    const FrameId name = Child(AGENT_STATUS_CHILD_NAME);
    if (!name)
        return;
    // The first state that applies wins, in the order disabled, dead, absent, target. A dead agent
    // that is also the target is therefore shown in the dead colour.
    uint32_t color = AGENT_STATUS_COLOR_NORMAL;
    if (m_flags & AGENT_STATUS_FLAG_DISABLED)
        color = AGENT_STATUS_COLOR_DISABLED;
    else if (m_flags & AGENT_STATUS_FLAG_DEAD)
        color = AGENT_STATUS_COLOR_DEAD;
    else if (m_flags & AGENT_STATUS_FLAG_ABSENT)
        color = AGENT_STATUS_COLOR_ABSENT;
    else if ((m_flags & AGENT_STATUS_FLAG_TARGET) && Style(AGENT_STATUS_STYLE_HIGHLIGHT))
        color = AGENT_STATUS_COLOR_TARGET;
    // The label reads the colour through this pointer while it handles the message, so the address
    // of a local is enough.
    FrameSendMsg(name, AGENT_LABEL_MSG_SET_COLOR, reinterpret_cast<uintptr_t>(&color), 0);
}

// Sends a bar the parts of a stat that differ from the last sent. The divisor is the points of
// change worth one arrow, the minimum is the lowest number shown for an agent that is not dead,
// and a negative scale leaves the fill unscaled.
void CGmAgentStatus::UpdateBar(FrameId bar, uint32_t skin, uint32_t color, const AvStat& stat,
                               float divisor, float minimum, float scale) {
    BarSent& sent = m_sent[bar == Child(AGENT_STATUS_CHILD_HEALTH) ? 0 : 1];
    const GmAgentStatusBarFill fill = GmAgentStatusBarFillOf(stat.fill, stat.ceiling, scale);
    if (Style(AGENT_STATUS_STYLE_NUMBERS)) {
        // The number obeys the ceiling just as the fill does: fill 0.5 under a ceiling of 0.4 with
        // 500 points counts as 200.
        const float low = std::fmin(AsClamp01(stat.fill), AsClamp01(stat.ceiling));
        // The minimum keeps a living agent from reading 0: with a minimum of 1, a remainder of 0.3
        // points is shown as 1. The dead flag overrides it and gives 0.
        const float points = std::fmax(minimum, low * float(stat.maxPoints));
        // The small addition covers rounding in the multiplication, so that 199.9999 reads as 200
        // and not 199.
        const uint32_t number =
            (stat.flags & AS_STAT_DEAD) ? 0 : uint32_t(std::floor(points + 0.001f));
        // Compared before the text is built, so an unchanged number costs no formatting either.
        if (number != sent.number) {
            sent.number = number;
            FrameSendMsg(
                bar, CTL_PROGRESS_MSG_SET_TEXT,
                reinterpret_cast<uintptr_t>(TextEncodeFormat(AS_NUMBER_TEXT, {TextNum(1, number)})),
                0);
        }
        // The rate is a fraction of the maximum. For example, -0.01 on 400 points is -4, and with
        // a divisor of 2 that makes -2 arrows. A rate that is not finite counts as 0.
        const float arrows = std::isfinite(stat.rate)
                                 ? std::round(stat.rate * float(stat.maxPoints) / divisor)
                                 : 0.0f;
        // The limits have to be applied before the conversion, because converting a float that
        // does not fit an int32_t is undefined.
        const int32_t rate = int32_t(std::fmax(-10.0f, std::fmin(10.0f, arrows)));
        if (rate != sent.rate) {
            sent.rate = rate;
            // Widened as a signed value first, so a negative rate can be read back from the
            // message word.
            FrameSendMsg(bar, UI_CTL_PROGRESS_MSG_RATE, uintptr_t(intptr_t(rate)), 0);
        }
    }
    if (fill.fill != sent.fill) {
        sent.fill = fill.fill;
        FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_VALUE, fill.fill, 0);
    }
    if (fill.mark != sent.mark) {
        sent.mark = fill.mark;
        FrameSendMsg(bar, UI_CTL_PROGRESS_MSG_CAP, fill.mark, 0);
    }
    if (color != sent.color) {
        sent.color = color;
        FrameSendMsg(bar, UI_CTL_PROGRESS_MSG_COLOR, color, 0);
    }
    if (skin != sent.skin) {
        sent.skin = skin;
        FrameSendMsg(bar, UI_CTL_PROGRESS_MSG_SKIN, skin, 0);
    }
}

// Puts a bar into the empty state with the given skin. It is reached at each tick while there is
// nothing to show, so it returns early once the record already holds that state.
void CGmAgentStatus::EmptyBar(FrameId bar, uint32_t skin) {
    BarSent& sent = m_sent[bar == Child(AGENT_STATUS_CHILD_HEALTH) ? 0 : 1];
    if (sent.fill == 0 && sent.mark == AGENT_STATUS_BAR_RANGE && sent.number == 0 &&
        sent.rate == 0 && sent.skin == skin && sent.color == AS_COLOR_NONE)
        return;
    // The values follow the member order: fill, mark, number, rate, skin, colour. A member added
    // to the record needs its place here too. The full mark means that no ceiling is shown.
    sent = BarSent{0, AGENT_STATUS_BAR_RANGE, 0, 0, skin, AS_COLOR_NONE};
    FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_VALUE, 0, 0);
    FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_TEXT, 0, 0);
    FrameSendMsg(bar, UI_CTL_PROGRESS_MSG_CAP, AGENT_STATUS_BAR_RANGE, 0);
    FrameSendMsg(bar, UI_CTL_PROGRESS_MSG_RATE, 0, 0);
    FrameSendMsg(bar, UI_CTL_PROGRESS_MSG_SKIN, skin, 0);
    FrameSendMsg(bar, UI_CTL_PROGRESS_MSG_COLOR, AS_COLOR_NONE, 0);
}

void CGmAgentStatus::RefreshEnergy() {
    if (!Style(AGENT_STATUS_STYLE_SHOW_ENERGY))
        return;
    const FrameId bar = Child(AGENT_STATUS_CHILD_ENERGY);
    ASSERT_TEXT(bar, "energyFrame");
    if (!bar)
        return;
    AvStat stat{};
    // Disabled comes before any stat. An agent that is no character, or whose energy cannot be
    // read, gets an empty bar without a skin.
    if (m_flags & AGENT_STATUS_FLAG_DISABLED)
        EmptyBar(bar, AS_SKIN_DISABLED);
    else if (AsIsChar(m_agent) && AvGetEnergyStat(m_agent, &stat))
        UpdateBar(bar, AS_SKIN_ENERGY, AS_COLOR_NONE, stat, 0.33f, 0, -1);
    else
        EmptyBar(bar, AS_SKIN_NONE);
}

// Works like the energy bar but picks a skin, a colour and a scale first. They are chosen anew at
// each tick, so a change in the stat flags shows without a message.
void CGmAgentStatus::RefreshHealth() {
    if (!Style(AGENT_STATUS_STYLE_SHOW_HEALTH))
        return;
    const FrameId bar = Child(AGENT_STATUS_CHILD_HEALTH);
    ASSERT_TEXT(bar, "healthFrame");
    if (!bar)
        return;
    AvStat stat{};
    if (m_flags & AGENT_STATUS_FLAG_DISABLED) {
        EmptyBar(bar, AS_SKIN_DISABLED);
    } else if (AsIsChar(m_agent) && AvGetHealthStat(m_agent, &stat)) {
        uint32_t skin = AS_SKIN_HEALTH;
        uint32_t color = AS_COLOR_NONE;
        float scale = -1;
        // With this style the bar carries the team colour. The stat flags then change neither skin
        // nor scale, and health keeps its ordinary skin.
        if (Style(AGENT_STATUS_STYLE_TEAM_COLOR)) {
            color = AvValidate(m_agent) ? AvCharGetTeamColor(m_agent) : AS_COLOR_ABSENT_TEAM;
            // Colours above the mark for none are folded into it, so the bar is never sent a
            // larger index.
            if (color > AS_COLOR_NONE)
                color = AS_COLOR_NONE;
        } else {
            // A bar has one skin, so the order is a ranking: with several of these flags set, the
            // first one tested wins.
            if (stat.flags & AS_STAT_SKIN_7)
                skin = 7;
            else if (stat.flags & AS_STAT_SKIN_0)
                skin = 0;
            else if (stat.flags & AS_STAT_SKIN_1)
                skin = 1;
            // The whole bar then ends at 0.8 of its length: full health fills up to there and half
            // health fills 0.4.
            if (stat.flags & AS_STAT_SCALED)
                scale = AS_STAT_SCALE;
        }
        // One health arrow is 2 points, and an agent that is not dead reads at least 1.
        UpdateBar(bar, skin, color, stat, 2, 1, scale);
    } else if (Style(AGENT_STATUS_STYLE_FULL_OTHERS)) {
        // With this style an agent whose health cannot be read is drawn from a fixed stat and not
        // left empty.
        UpdateBar(bar, AS_SKIN_HEALTH, AS_COLOR_NONE, AvStat{1, 1, 0, 1, 0}, 2, 1, -1);
    } else {
        EmptyBar(bar, AS_SKIN_NONE);
    }
}

void CGmAgentStatus::OnFrameMouseDown(uintptr_t p1) {
    const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
    // Reacts to button 0 pressed inside the control. Any other press ends here without a
    // broadcast.
    if (!mouse || mouse->button != 0 || !mouse->inside)
        return;
    uint32_t action = 0;
    if (Style(AGENT_STATUS_STYLE_NUMBERS)) {
        const bool bar = Child(AGENT_STATUS_CHILD_HEALTH) || Child(AGENT_STATUS_CHILD_ENERGY);
        // With the modifier held, the click also calls out the agent's state. A dead agent is
        // called out as dead, otherwise health goes before energy. The click is still broadcast
        // below.
        if (bar && GmChatIsCalloutModifierDown() && AsIsChar(m_agent)) {
            if (m_flags & AGENT_STATUS_FLAG_DEAD)
                CharCliSendCallout(AGENT_STATUS_CALLOUT_DEAD, m_agent);
            else
                CharCliSendCallout(Child(AGENT_STATUS_CHILD_HEALTH) ? AGENT_STATUS_CALLOUT_HEALTH
                                                                    : AGENT_STATUS_CALLOUT_ENERGY,
                                   m_agent);
        }
        // In the numbers style bit 0 of the mouse flags is added to 6, which gives 6 or 7.
        action = 6 | (mouse->flags & 1);
    } else {
        // Here the same bit chooses between two actions: 3 when it is set, 6 when it is not.
        action = (mouse->flags & 1) ? 3 : 6;
    }
    // The player id goes out when there is one, so a click works for a player whose agent is 0.
    // The broadcast takes ids relative to FRAME_MSG_GAME, hence the subtraction.
    if (m_player)
        FrameBroadcastWords(AGENT_STATUS_UI_CLICK_PLAYER - FRAME_MSG_GAME, {action, m_player});
    else
        FrameBroadcastWords(AGENT_STATUS_UI_CLICK_AGENT - FRAME_MSG_GAME, {action, m_agent});
    // Sent for each accepted click in an outpost, even if the agent is already marked. TargetCheck
    // notifies only when the mark is gained.
    if (AsOutpost())
        FrameNotifyParent(m_frameId, AGENT_STATUS_NOTIFY_ACTIVATE, 1, 0);
}

void CGmAgentStatus::OnFrameLayout(uintptr_t p1) {
    const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
    // An area without width or height has nothing to place in, and the children keep the places
    // they had.
    if (!layout || layout->clientWidth <= 0 || layout->clientHeight <= 0)
        return;
    // The rectangle still free. Placements that take space and the insets narrow it step by step,
    // so the order of the steps below decides who gets which part.
    float margins[4] = {0, 0, layout->clientWidth, layout->clientHeight};
    auto place = [&](FrameId child, uint32_t flags, FrameMarginsParams* params = nullptr) {
        FrameMarginsParams none{};
        FrameMarginsPlace(child, flags, margins, params ? params : &none);
    };
    if (const FrameId button = Child(AGENT_STATUS_CHILD_CORE_ACTION)) {
        place(button, AS_PLACE_LEFT);
        FrameMarginsInset(3, FRAME_MARGINS_LEFT, margins);
    }
    const FrameId health = Child(AGENT_STATUS_CHILD_HEALTH);
    const FrameId energy = Child(AGENT_STATUS_CHILD_ENERGY);
    // The energy bar must come first: it takes a strip of fixed height at the bottom, and the
    // health bar fills what is left. In the other order health would cover the strip.
    if (health && energy) {
        FrameMarginsParams strip{};
        strip.inputMask = FrameMarginsParams::INPUT_HEIGHT_EXACT;
        strip.height = AS_ENERGY_STRIP;
        place(energy, AS_PLACE_BOTTOM_STRIP, &strip);
        place(health, AS_PLACE_FILL);
    } else if (health || energy) {
        place(health ? health : energy, AS_PLACE_FILL);
    }
    // The bars are done, and from here on the rectangle is for what lies over them. These insets
    // keep it off the bar's ends.
    FrameMarginsInset(3, FRAME_MARGINS_LEFT, margins);
    FrameMarginsInset(4, FRAME_MARGINS_RIGHT, margins);
    if (const FrameId mark = Child(AGENT_STATUS_CHILD_PARTY_MARK))
        place(mark, AS_PLACE_LEFT);
    const FrameId context = Child(AGENT_STATUS_CHILD_CONTEXT);
    // A hidden dot gives up its room, so the name can run further to the right.
    if (context && FrameIsShown(context)) {
        place(context, AS_PLACE_RIGHT);
        FrameMarginsInset(4, FRAME_MARGINS_RIGHT, margins);
    }
    if (const FrameId name = Child(AGENT_STATUS_CHILD_NAME)) {
        // Characters have their name at the left and other agents in the centre. The style that
        // treats all agents as characters puts all names at the left.
        if (Style(AGENT_STATUS_STYLE_FULL_OTHERS) || AsIsChar(m_agent)) {
            FrameMarginsInset(2, FRAME_MARGINS_LEFT, margins);
            place(name, FRAME_MARGINS_CENTRE | FRAME_MARGINS_LEFT);
        } else {
            place(name, FRAME_MARGINS_CENTRE);
        }
    }
}

void CGmAgentStatus::OnFrameCalcSize(uintptr_t p1) {
    const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
    if (!calc || !calc->outSize)
        return;
    // An available extent of 0 is unlimited, and a bar is never asked to be
    // wider than AS_MAX_WIDTH: a window placed without its form (which gives
    // the rectangle itself) takes that width, not the whole view's.
    const float w =
        calc->availableWidth > 0 ? std::fmin(calc->availableWidth, AS_MAX_WIDTH) : AS_MAX_WIDTH;
    const float h = calc->availableHeight > 0 ? calc->availableHeight : FLT_MAX;
    float* size = calc->outSize;
    if (Style(AGENT_STATUS_STYLE_SIZE_BY_WIDTH)) {
        // Lying, unless given less width than height.
        if (!(calc->availableWidth > 0) || calc->availableWidth >= calc->availableHeight) {
            // A thin bar is 0.08 of its length but at least 4 thick: a width of 200 gives 16,
            // while a width of 40 would give 3.2 and gets 4.
            size[0] = w;
            size[1] = std::fmax(4.0f, std::fmin(h, AS_THIN_RATIO * w));
        } else {
            // The standing form swaps the roles: 20 by 200 available gives a bar 16 wide and 200
            // high.
            size[0] = std::fmax(4.0f, std::fmin(w, AS_THIN_RATIO * h));
            size[1] = h;
        }
    } else {
        // The ordinary bar has a fixed height and does not look at the available one.
        size[0] = w;
        size[1] = AS_HEIGHT;
    }
    // Room for the energy strip that the layout takes off: an ordinary control grows from 22 to
    // 34, which leaves the health bar its 22.
    if (Child(AGENT_STATUS_CHILD_HEALTH) && Child(AGENT_STATUS_CHILD_ENERGY))
        size[1] += AS_BOTH_BARS_EXTRA;
}

bool CGmAgentStatus::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t /*p2*/,
                                  uint32_t* result) {
    // Without an object there is no state to act on, and the message is reported as not handled.
    if (!hdr->param || !*hdr->param)
        return false;
    auto* self = Ptr<CGmAgentStatus>(*hdr);
    switch (hdr->msgId) {
        case AGENT_STATUS_MSG_SET_AGENT:
            self->SetAgent(uint32_t(p1), 0);
            break;
        case AGENT_STATUS_MSG_ENABLE:
            self->Enable(p1 != 0);
            break;
        case AGENT_STATUS_MSG_SET_PLAYER:
            self->SetPlayer(uint32_t(p1));
            break;
        case AGENT_STATUS_MSG_SET_TARGET:
            // Sets the mark directly, without looking at the real target and without notifying the
            // parent.
            self->SetFlag(AGENT_STATUS_FLAG_TARGET, p1 != 0, [self] {
                self->RefreshHighlight();
                self->RefreshNameColor();
            });
            break;
        case AGENT_STATUS_MSG_SET_NAME:
        case AGENT_STATUS_MSG_SET_NAME_2:
            // Both messages pass their payload on to the label unchanged, so it has to be in the
            // form the label reads. Without a name child they are dropped.
            if (const FrameId name = self->Child(AGENT_STATUS_CHILD_NAME))
                FrameSendMsg(name,
                             hdr->msgId == AGENT_STATUS_MSG_SET_NAME
                                 ? AGENT_LABEL_MSG_SET_NAME
                                 : AGENT_LABEL_MSG_SET_PROFESSIONS,
                             p1, 0);
            break;
        case AS_UI_PRESENT:
        case AS_UI_ABSENT:
            self->OnPresence(uint32_t(p1), hdr->msgId == AS_UI_PRESENT);
            break;
        case AS_UI_VIEW_FLAGS:
            self->OnViewFlags(reinterpret_cast<const uint32_t*>(p1));
            break;
        case AS_UI_TARGET:
            // The fifth word is the manual target. A message without data counts as no target,
            // which clears the mark on a game map.
            self->TargetCheck(p1 ? reinterpret_cast<const uint32_t*>(p1)[4] : 0);
            break;
        case AS_UI_PARTY_MARK: {
            const auto* words = reinterpret_cast<const uintptr_t*>(p1);
            // The words here are pointer-sized, and the second one points to the player id.
            // Messages about other players are ignored.
            if (words && words[0] == 0 && words[1] &&
                *reinterpret_cast<const uint32_t*>(words[1]) == self->m_player)
                self->RefreshPartyMark();
            break;
        }
        default:
            return false;
    }
    *result = 0;
    return true;
}

// ---------------------------------------------------------------------------
// The target frame.

void AsSelectionRefresh(FrameId frame) {
    const FrameId status = FrameGetChild(frame, AGENT_SELECTION_CHILD_STATUS);
    const FrameId panel = FrameGetChild(frame, AGENT_SELECTION_CHILD_PANEL);
    const FrameId clear = FrameGetChild(frame, AGENT_SELECTION_CHILD_CLEAR);
    const uint32_t target = AvSelectGetTarget();
    const uint32_t manual = AvSelectGetManualTarget();
    // The frame's user data holds the agent shown last. It is read before it is overwritten,
    // because the log line and the fade depend on telling a new target from a repeated message.
    const uint32_t previous = uint32_t(FrameGetUserData(frame));
    FrameSetUserData(frame, target);
    if (target != previous)
        LogMsg(LOG_DEBUG, "Target frame: agent %u", target);
    // Sent even for an unchanged target or for 0, so the status child always derives its flags
    // again.
    if (status)
        FrameSendMsg(status, AGENT_STATUS_MSG_SET_AGENT, target, 0);
    const bool shown = target != 0;
    if (shown && status) {
        // A bar that is already visible fades in when the target changes. One that was hidden is
        // set to full opacity at once, whatever an earlier fade left behind.
        if (FrameIsShown(status)) {
            if (target != previous)
                FrameFadeOpacity(status, AGENT_SELECTION_FADE_FROM, 1, AGENT_SELECTION_FADE_SECONDS,
                                 4);
        } else {
            FrameSetOpacity(status, 1);
        }
    }
    if (shown && panel) {
        // A tint of 0 is the plain panel. It stays 0 in an outpost, for an agent that is no
        // character, and, under the mission flag, for characters of an allegiance other than 3.
        uint32_t tint = 0;
        if (!AsOutpost() && AsIsChar(target) &&
            (!(MissionCliGetMissionFlags() & AS_MISSION_FLAG_NO_TINT) ||
             AvCharGetAllegiance(target) == 3)) {
            const uint32_t team = AvAgentGetTeamToken(target);
            // Keeps the red, green and blue of the name colour and replaces its alpha: 0xffaa3300
            // becomes 0x80aa3300. The two excluded team values leave the panel plain.
            if (team != AS_TEAM_NONE_A && team != AS_TEAM_NONE_B)
                tint = (AvCharGetNameColor(target) & 0x00ffffff) | AS_TINT_ALPHA;
        }
        // Sent in the untinted case too, as the previous target's tint would otherwise remain.
        FrameSendMsg(panel, UI_CTL_TIP_MSG_SET_COLOR, reinterpret_cast<uintptr_t>(&tint), 0);
    }
    for (FrameId child : {status, panel})
        if (child)
            FrameShow(child, shown);
    // Only a manual target can be cleared.
    if (clear)
        FrameShow(clear, shown && manual != 0);
}

void AsSelectionLayout(FrameId frame, const FrameMsgLayout& layout) {
    float margins[4] = {0, 0, layout.clientWidth, layout.clientHeight};
    const bool touch = FrameTestStyles(frame, AS_SELECTION_TOUCH) != 0;
    FrameMarginsInset(touch ? 3 : 7, FRAME_MARGINS_LEFT | FRAME_MARGINS_RIGHT, margins);
    FrameMarginsInset(touch ? 3 : 9, FRAME_MARGINS_BOTTOM | FRAME_MARGINS_TOP, margins);
    FrameMarginsParams params{};
    // The clear button is placed before the status control, which then fills the width left of it.
    if (const FrameId clear = FrameGetChild(frame, AGENT_SELECTION_CHILD_CLEAR))
        FrameMarginsPlace(clear, AS_PLACE_RIGHT, margins, &params);
    // Fresh parameters, so nothing from the first placement carries over into the second.
    params = FrameMarginsParams{};
    if (const FrameId status = FrameGetChild(frame, AGENT_SELECTION_CHILD_STATUS))
        FrameMarginsPlace(status, AS_PLACE_FILL, margins, &params);
}

}  // namespace

GmAgentStatusBarFill GmAgentStatusBarFillOf(float fraction, float ceiling, float scale) {
    const float second = AsClamp01(ceiling);
    const float low = std::fmin(AsClamp01(fraction), second);
    const float range = float(AGENT_STATUS_BAR_RANGE);
    // Scaled, the mark is the scale itself and the ceiling only limits the fill: fraction 0.5 at
    // scale 0.8 gives a fill of 0.4 and a mark of 0.8 of the range. Scales above 1 count as 1.
    if (scale > 0) {
        const float s = scale > 1 ? 1 : scale;
        return {uint32_t(std::lround(s * low * range)), uint32_t(std::lround(s * range))};
    }
    GmAgentStatusBarFill out{uint32_t(std::lround(low * range)),
                             uint32_t(std::lround(second * range))};
    // Holds because the fraction was already cut to the ceiling and rounding keeps the order of
    // the two.
    ASSERT_TEXT(out.fill <= out.mark, "progressCurr <= progressLowMax");
    return out;
}

uint32_t GmAgentStatusProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CGmAgentStatus>(hdr, p1, p2);
}

uint32_t GmAgentStatusPartyMarkProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            // The count goes up after the test, so only the first mark loads the art and later
            // ones share it.
            if (!s_markFrames++) {
                ASSERT_TEXT(!s_markImageList, "!s_imageList");
                s_markImageList = AsMakeList(AGENT_STATUS_PARTY_MARK_ART, 2, Coord2u{32, 32},
                                             Coord2u{128, 32}, 4);
            }
            FrameSetMouseFlags(hdr->frameId, 0, ~0u);
            break;
        case FRAME_MSG_DESTROY:
            if (s_markFrames && !--s_markFrames)
                AsCloseList(&s_markImageList);
            break;
        case FRAME_MSG_DRAW: {
            const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
            // Draws when layer 0 has to be redrawn, and does nothing if the list could not be
            // made.
            if (draw && (draw->invalidLayers & 1) && s_markImageList)
                FrameContentAddImage(hdr->frameId, draw->frame, s_markImageList, 1, 0, nullptr);
            return 0;
        }
        case FRAME_MSG_CALC_SIZE:
            if (const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1)) {
                calc->outSize[0] = 24;
                calc->outSize[1] = 24;
            }
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

uint32_t GmTargetClearButtonProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        // Takes the standard button as base, which provides the pressing and the notifications.
        // This procedure replaces the look and the size.
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = CtlBtnProc;
            return 0;
        case FRAME_MSG_CREATE:
            if (!s_clearFrames++) {
                ASSERT_TEXT(!s_clearImageList, "!s_imageList");
                s_clearImageList =
                    AsMakeList(AGENT_SELECTION_CLEAR_ART, 0, Coord2u{16, 16}, Coord2u{64, 16}, 3);
            }
            break;
        case FRAME_MSG_DESTROY:
            ASSERT_TEXT(s_clearFrames, "s_imageList");
            if (s_clearFrames && !--s_clearFrames)
                AsCloseList(&s_clearImageList);
            break;
        case FRAME_MSG_DRAW: {
            const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
            if (draw && (draw->invalidLayers & 1) && s_clearImageList) {
                // Being pushed wins over hovering: image 2 when pushed, 1 with the mouse over it,
                // 0 otherwise.
                const uint32_t image = CtlBtnGetPushed(hdr->frameId)      ? 2
                                       : FrameHasMouseFocus(hdr->frameId) ? 1
                                                                          : 0;
                FrameContentAddImage(hdr->frameId, draw->frame, s_clearImageList, image, 0,
                                     nullptr);
            }
            return 0;
        }
        // Answered here so that the base button does not draw its own parts around the image.
        case FRAME_MSG_DRAW_ELEMENT:
            return 0;
        case FRAME_MSG_GET_MARGINS:
            if (p2)
                *reinterpret_cast<FrameMargins*>(p2) = {0, 0, 0, 0};
            return 0;
        case FRAME_MSG_CALC_SIZE:
            if (const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1)) {
                calc->outSize[0] = 16;
                calc->outSize[1] = 16;
            }
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

uint32_t GmAgentSelectionProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    const FrameId frame = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            // The target frame itself takes no mouse input. Clicks are handled by its status
            // control and its clear button.
            FrameSetMouseFlags(frame, 0, ~0u);
            const uint32_t touch =
                FrameTestStyles(frame, AS_SELECTION_TOUCH) ? AGENT_STATUS_STYLE_TOUCH : 0;
            // The touch style of the frame has a different bit from that of the status control, so
            // it is translated and not passed through.
            FrameCreate(frame, AGENT_SELECTION_STATUS_STYLES | touch, AGENT_SELECTION_CHILD_STATUS,
                        GmAgentStatusProc, 0, nullptr);
            if (const FrameId panel =
                    FrameCreate(frame, AS_SELECTION_PANEL_STYLES, AGENT_SELECTION_CHILD_PANEL,
                                UiCtlTipProc, 0, nullptr))
                FrameSetLayer(panel, -1);
            if (const FrameId clear =
                    FrameCreate(frame, AS_BUTTON_STYLES, AGENT_SELECTION_CHILD_CLEAR,
                                GmTargetClearButtonProc, 0, nullptr))
                FrameSetLayer(clear, 1);
            // Shows a target chosen before the frame existed, since the message registered next
            // tells only of later changes. It needs the children made above.
            AsSelectionRefresh(frame);
            FrameRegisterMsg(frame, AS_UI_TARGET);
            break;
        }
        case FRAME_MSG_GET_MARGINS:
            ASSERT_TEXT(p2, "clientBorder");
            if (p2)
                *reinterpret_cast<FrameMargins*>(p2) = {0, 1, 0, 2};
            return 0;
        case FRAME_MSG_NOTIFY: {
            const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
            // Acts on notification 7 of the clear button by dropping the target. The children are
            // not touched here: AS_UI_TARGET brings the refresh.
            if (notify && notify->childCode == AGENT_SELECTION_CHILD_CLEAR && notify->notifyId == 7)
                AvSelectSetTarget(0);
            return 0;
        }
        case FRAME_MSG_LAYOUT:
            if (p1)
                AsSelectionLayout(frame, *reinterpret_cast<const FrameMsgLayout*>(p1));
            return 0;
        case FRAME_MSG_CALC_SIZE:
            if (const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1)) {
                // As the status control: 0 is unlimited, and at most
                // AS_MAX_WIDTH.
                const float w = calc->availableWidth > 0
                                    ? std::fmin(calc->availableWidth, AS_MAX_WIDTH)
                                    : AS_MAX_WIDTH;
                const float h = calc->availableHeight > 0 ? calc->availableHeight : FLT_MAX;
                calc->outSize[0] = w;
                // The height is a fifth of the width unless less is available: the full width of
                // 320 gives 64.
                calc->outSize[1] = std::fmin(h, AS_SELECTION_RATIO * w);
            }
            return 0;
        case AS_UI_TARGET:
            AsSelectionRefresh(frame);
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
