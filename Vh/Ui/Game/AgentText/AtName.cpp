// The name label over an agent: a name line, an optional description line
// below it, the player's badge strip and a marker icon; it keeps apart from
// the other labels (CAtAvoid), selects its agent on a click and fades with
// the camera's distance unless preference flag 60 keeps names opaque.
//
// Messages for another agent or player reach every label (they are
// broadcasts); a label ignores them.
//
// A label whose name measures nothing (its coded text not decoded yet, or
// decoded to nothing) stays hidden and out of the overlap pass: drawn, it
// would be a speck of background over the agent and would push real names
// aside.
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameText.h"
#include "Vh/AgentView/AgentView.h"
#include "Vh/AgentView/View/AvAgent.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Game/AgentText/AgentText.h"
#include "Vh/Ui/Game/AgentText/AtBase.h"
#include "Vh/Ui/Game/Controls/GmCtlBadgeList.h"
#include "Vh/Ui/Game/GmCam.h"

#include <algorithm>
#include <bit>

namespace {

// Lays out and draws an agent's name label from child frames that are looked up by code on each
// use. SetTexts fills the two lines and derives the flags which UpdateBadges, OnDraw and the
// message handler then read, so it has to run before UpdateBadges. OnCalcSize asks for a size and
// OnLayout places the children within it, so the spacing numbers of the two belong together.
// Opacity is refreshed on ticks, which are registered only while names may fade.
constexpr uint32_t AT_NAME_CHILD_BADGES = 7;
constexpr uint32_t AT_NAME_TEXT_STYLES = 0x300;
constexpr uint32_t AT_NAME_LAYOUT_FLAGS = 0x10;
constexpr float AT_NAME_MAX_WIDTH = 400.0f;
constexpr uint32_t AT_NAME_MARKER_ART = 379423;
constexpr uint32_t AT_NAME_SLICED_ART = 143005;
constexpr float AT_NAME_ART_SIDE = 32.0f;
constexpr uint32_t AT_NAME_ART_TEX_OP = 7;
constexpr uint32_t AT_NAME_MARKER_LAYER = 5;
constexpr float AT_NAME_SLICED_GROW_X = 7.0f;
constexpr float AT_NAME_SLICED_GROW_Y = 9.0f;
constexpr float AT_NAME_NEAR_SQ = 1000000.0f;  // fully opaque up to 1000 units
constexpr float AT_NAME_FADE_SQ = 8000000.0f;  // 0.55 at 3000 units
constexpr float AT_NAME_MIN_OPACITY = 0.55f;

class CAtName : public CAtAvoid {
public:
    CAtName(FrameId frameId, uint32_t agent) : CAtAvoid(frameId, agent) {}

    bool Layout() override;
    void OnMoved() override;

    FrameId Name() const {
        return FrameGetChild(m_frameId, AT_CHILD_FIRST);
    }
    FrameId Desc() const {
        return FrameGetChild(m_frameId, AT_CHILD_SECOND);
    }
    FrameId Badges() const {
        return FrameGetChild(m_frameId, AT_NAME_CHILD_BADGES);
    }
    bool HasDesc() const {
        return !(m_flags & AT_FLAG_NO_DESC);
    }

    void SetTexts(const AvLabelMsg& msg);
    void UpdateBadges();
    void UpdateOpacity();
    void OnDraw(const FrameMsgDraw& draw);
    void OnLayout(const FrameMsgLayout& layout);
    void OnCalcSize(FrameMsgCalcSize* calc);
    void OnPrefFlag(uint32_t value);

    void LogBox(const char* how);

    // The player's badge bits; zero means no strip is shown. The strip is given this field's
    // address when it is created.
    uint32_t m_badges = 0;
    // Set by the first OnDraw; until then OnMoved logs nothing.
    bool m_drawnOnce = false;
    uint32_t m_movesLogged = 0;
};

// The box in the view's coordinates (y up), for the logs of a run.
void CAtName::LogBox(const char* how) {
    LogMsg(LOG_DEBUG, "Name label: agent %u %s at %.0f,%.0f-%.0f,%.0f", m_agent, how, m_box[0],
           m_box[1], m_box[2], m_box[3]);
}

void CAtName::OnMoved() {
    // A few moves after the first draw: enough to follow a label pushed
    // clear of a newcomer, not every step of a moving camera.
    constexpr uint32_t AT_NAME_MOVES_LOGGED = 4;
    if (m_drawnOnce && m_movesLogged < AT_NAME_MOVES_LOGGED) {
        ++m_movesLogged;
        LogBox("moved");
    }
}

// A colour whose top byte is zero counts as none given and leaves the line's present colour:
// 0x00ffffff is skipped, 0xffff0000 is applied.
void AtNameSetLine(FrameId line, const char16_t* text, uint32_t color, uint32_t layoutFlags,
                   uint32_t style) {
    CtlTextMlSetText(line, text ? text : u"");
    if (color >> 24)
        CtlTextMlSetColor(line, color);
    CtlTextMlSetLayoutFlags(line, layoutFlags | AT_NAME_LAYOUT_FLAGS);
    FrameSetTextStyle(line, int32_t(style));
}

// Used at creation and for each later change. The flags that depend on the record are cleared and
// built anew, while AT_FLAG_MARKED is not in the mask, since it comes from the character's flags
// and must survive a new text.
void CAtName::SetTexts(const AvLabelMsg& msg) {
    AtNameSetLine(Name(), msg.text, msg.color, msg.mouseOver, msg.extra);
    const bool desc = msg.detailText && msg.detailText[0];
    if (desc)
        AtNameSetLine(Desc(), msg.detailText, msg.detailColor, 0, msg.detailExtra);
    // An empty description is only hidden and keeps its old text, so whether there is one must be
    // asked of the flag or of FrameIsShown, not of the line's content.
    FrameShow(Desc(), desc);
    m_flags &= ~(AT_FLAG_DARK | AT_FLAG_BACKGROUND | AT_FLAG_SELECTABLE | AT_FLAG_NO_DESC);
    if (msg.shown)
        m_flags |= AT_FLAG_BACKGROUND;
    if (msg.shown2)
        m_flags |= AT_FLAG_SELECTABLE;
    if (!desc)
        m_flags |= AT_FLAG_NO_DESC;
}

// Brings the strip in line with m_badges. The compact setting is read from AT_FLAG_NO_DESC, so
// this must also follow a change of texts, even when the badges are the same.
void CAtName::UpdateBadges() {
    FrameInvalidateLayout(m_frameId);
    FrameId strip = Badges();
    if (m_badges) {
        // The strip is created with the first badge. Later it is shown or hidden but not
        // destroyed, so an existing one needs the new bits sent to it.
        if (!strip) {
            strip = FrameCreate(m_frameId, 0, AT_NAME_CHILD_BADGES, GmCtlBadgeListProc,
                                reinterpret_cast<uintptr_t>(&m_badges), nullptr);
            if (strip)
                FrameSetMouseFlags(strip, 0, ~0u);
        } else {
            FrameShow(strip, true);
            FrameSendMsg(strip, GM_CTL_BADGE_MSG_SET_BITS, m_badges, 0);
        }
        if (strip)
            FrameSendMsg(strip, GM_CTL_BADGE_MSG_SET_COMPACT, (m_flags & AT_FLAG_NO_DESC) ? 1 : 0,
                         0);
    } else if (strip) {
        FrameShow(strip, false);
    }
}

void CAtName::UpdateOpacity() {
    // Once the agent is no longer valid it has no position to measure from, and the label keeps
    // its last opacity.
    if (!AvValidate(m_agent))
        return;
    Coord3f eye{}, target{};
    float fov = 0;
    GmCamGetView(&eye, &target, &fov);
    AvVec3 position{};
    AvAgentGetPosition(m_agent, &position);
    const float dx = eye.x - position.x, dy = eye.y - position.y, dz = eye.z - position.z;
    // Squared distances are compared, so no root is needed and the fade gets steeper with
    // distance. At 2000 units t is (4000000 - 1000000) / 8000000 = 0.375 and the opacity about
    // 0.83; the halfway value 0.775 comes at about 2236 units.
    const float t =
        std::clamp((dx * dx + dy * dy + dz * dz - AT_NAME_NEAR_SQ) / AT_NAME_FADE_SQ, 0.0f, 1.0f);
    FrameSetOpacity(m_frameId, (1.0f - t) * (1.0f - AT_NAME_MIN_OPACITY) + AT_NAME_MIN_OPACITY);
}

// A set preference stops the ticks, because UpdateOpacity would otherwise overwrite the full
// opacity on the next one. Clearing it updates at once, without waiting for a tick.
void CAtName::OnPrefFlag(uint32_t value) {
    if (value) {
        FrameUnregisterMsg(m_frameId, FRAME_MSG_TICK);
        FrameSetOpacity(m_frameId, 1.0f);
    } else {
        FrameRegisterMsg(m_frameId, FRAME_MSG_TICK);
        UpdateOpacity();
    }
}

// Measures the name before the base class places the label. A missing name line leaves the size at
// zero and is treated like an empty name.
bool CAtName::Layout() {
    float name[2] = {};
    if (const FrameId line = Name()) {
        const float none[2] = {0.0f, 0.0f};
        FrameCalcSizeKept(line, none, name);
    }
    if (name[0] <= 0 || name[1] <= 0) {
        Hide();
        return false;
    }
    return CAtAvoid::Layout();
}

// Adds the marker and the background, each only if its own layer is due for drawing. Both reach
// outside the client area.
void CAtName::OnDraw(const FrameMsgDraw& draw) {
    const float x0 = 0, y0 = 0, x1 = draw.clientWidth, y1 = draw.clientHeight;
    if (!m_drawnOnce) {
        m_drawnOnce = true;
        LogBox("drawn");
    }
    char16_t path[FILE_ID_PATH_CHARS];
    const float dims[2] = {AT_NAME_ART_SIDE, AT_NAME_ART_SIDE};
    // For a client area of 100 by 20 the marker's rectangle runs from 98,-3 to 128,27: a square of
    // 30, the label's height plus 10.
    if ((m_flags & AT_FLAG_MARKED) && (draw.invalidLayers & (1u << AT_NAME_MARKER_LAYER))) {
        // Just past the end of the content, as tall as it plus 10.
        const float rect[4] = {x1 + 3 - 5, y0 + 2 - 5, x1 + 3 + (y1 - y0) + 5, y1 + 2 + 5};
        const float texPos[2] = {0, 0};
        FileIdToPath(AT_NAME_MARKER_ART, path);
        FrameContentAddArt(m_frameId, rect, path, dims, texPos, dims, AT_NAME_ART_TEX_OP, 0,
                           AT_NAME_MARKER_LAYER, nullptr);
    }
    // The background is drawn only behind a label with a visible description. It reaches 7 units
    // past the sides and 9 past the top and bottom.
    if ((m_flags & AT_FLAG_BACKGROUND) && FrameIsShown(Desc()) && (draw.invalidLayers & 1)) {
        const float rect[4] = {x0 - AT_NAME_SLICED_GROW_X, y0 - AT_NAME_SLICED_GROW_Y,
                               x1 + AT_NAME_SLICED_GROW_X, y1 + AT_NAME_SLICED_GROW_Y};
        FileIdToPath(AT_NAME_SLICED_ART, path);
        FrameContentAddArtSlicedThirds(m_frameId, rect, path, dims, AT_NAME_ART_TEX_OP, 0, 0,
                                       nullptr);
    }
}

// The y axis points up, so the name sits at the top and the description starts at y = 1. With the
// 122 by 32 that OnCalcSize asks for a name of 80 by 14 and a description of 120 by 12, the name
// starts at y = 17 and the description gets exactly 120 by 12.
void CAtName::OnLayout(const FrameMsgLayout& layout) {
    const float w = layout.clientWidth, h = layout.clientHeight;
    const float available[2] = {std::min(w - 2, AT_NAME_MAX_WIDTH), h - 1};
    float name[2] = {};
    FrameCalcSizeKept(Name(), available, name);
    const float nameAt[2] = {1, h - name[1] - 1};
    FrameSetRect(Name(), nameAt, name);
    if (const FrameId strip = Badges(); strip && FrameIsShown(strip)) {
        const float at[2] = {name[0] + 3, h - name[1] - 2};
        // The strip gets the width right of the name and 4 units more for each set badge bit. With
        // w = 100, a name 60 wide and two bits set, that is 8 + 100 - 1 - 60 = 47.
        const float size[2] = {4.0f * float(std::popcount(m_badges)) + w - 1 - name[0],
                               name[1] + 4};
        FrameSetRect(strip, at, size);
    }
    if (FrameIsShown(Desc())) {
        const float at[2] = {1, 1};
        const float size[2] = {w - 2, h - name[1] - 6};
        FrameSetRect(Desc(), at, size);
    }
}

// Gives the wider of the name row and the description plus 2, and the heights of both lines plus
// their spacing. A hidden description counts as zero, so its old text takes no room.
void CAtName::OnCalcSize(FrameMsgCalcSize* calc) {
    const FrameId name = Name(), desc = Desc();
    if (!name || !desc) {
        // The child codes are logged before the asserts, so that the log shows which children the
        // frame did have.
        LogMsg(LOG_ERROR, "AtName with no name or desc; child codes:");
        for (FrameId child = FrameGetFirstChild(m_frameId); child;
             child = FrameGetNextSibling(child))
            LogMsg(LOG_ERROR, "%u", FrameGetChildCode(child));
        ASSERT_TEXT(name, "name");
        ASSERT_TEXT(desc, "desc");
    }
    const float w = calc->availableWidth > 0 ? std::min(calc->availableWidth, AT_NAME_MAX_WIDTH)
                                             : AT_NAME_MAX_WIDTH;
    const float available[2] = {w, calc->availableHeight};
    float nameSize[2] = {}, descSize[2] = {};
    FrameCalcSizeKept(name, available, nameSize);
    if (FrameIsShown(desc))
        FrameCalcSizeKept(desc, available, descSize);
    float namePart = nameSize[0];
    if (const FrameId strip = Badges(); strip && FrameIsShown(strip)) {
        // The strip is offered what the name leaves, but at least 1 unit, since a long name could
        // make the rest zero or negative.
        const float rest[2] = {std::max(w - nameSize[0] - 4, 1.0f), calc->availableHeight};
        float stripSize[2] = {};
        FrameCalcSizeKept(strip, rest, stripSize);
        namePart = nameSize[0] + 4 + stripSize[0];
    }
    calc->outSize[0] = std::max(namePart, descSize[0]) + 2;
    // The 5 units between the lines are added only if the description has a height: 12 + 14 + 5 +
    // 1 = 32 with one, 14 + 1 = 15 without.
    calc->outSize[1] = descSize[1] + nameSize[1] + (descSize[1] != 0 ? 5.0f : 0.0f) + 1;
}

// Builds the object and its children; the caller stores the pointer only after this returns. Both
// lines must exist before SetTexts, which writes to them.
CAtName* AtNameCreate(FrameId frameId, const AvLabelMsg* msg) {
    auto* name = new CAtName(frameId, msg ? msg->agentId : 0);
    for (uint32_t code : {AT_CHILD_FIRST, AT_CHILD_SECOND}) {
        const FrameId line =
            FrameCreate(frameId, AT_NAME_TEXT_STYLES, code, CtlTextMlProc, 0, nullptr);
        if (line)
            FrameSetMouseFlags(line, 0, ~0u);
    }
    if (!msg) {
        // The agent view always gives a label record; without one the
        // frame stays an empty hidden label.
        LogMsg(LOG_ERROR, "Agent name label without its record: shown empty");
        // The early return also skips the badges, the opacity and the message registrations below.
        name->m_flags |= AT_FLAG_NO_DESC;
        name->Hide();
        return name;
    }
    name->SetTexts(*msg);
    // The top bit of the flags marks the agent, and read as a signed number it makes the value
    // negative. AT_UI_AGENT_NAME_FLAG tests its second word in the same way.
    if (int32_t(AvCharGetFlags(name->m_agent)) < 0)
        name->m_flags |= AT_FLAG_MARKED;
    // An agent with player id 0 has no player, so its badge bits stay zero and no strip is
    // created.
    if (const uint32_t player = AvCharGetPlayerId(name->m_agent))
        name->m_badges = CharCliPlayerGetFlags(player);
    name->UpdateBadges();
    name->Hide();
    // The opaque case needs no unregistering, since this new frame has not yet registered for
    // ticks here.
    if (PrefGetFlag(AT_NAME_PREF_OPAQUE))
        FrameSetOpacity(frameId, 1.0f);
    else
        name->OnPrefFlag(0);
    FrameRegisterMsg(frameId, AT_UI_AGENT_NAME_SET);
    FrameRegisterMsg(frameId, PREF_MSG_FLAG);
    return name;
}

}  // namespace

uint32_t AtNameProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* name = static_cast<CAtName*>(AtGetObject(hdr));
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERT_TEXT(!name, "!obj");
            const uintptr_t param = p1 ? *reinterpret_cast<const uintptr_t*>(p1) : 0;
            *hdr->param = reinterpret_cast<uintptr_t>(
                AtNameCreate(hdr->frameId, reinterpret_cast<const AvLabelMsg*>(param)));
            return 0;
        }
        case FRAME_MSG_DESTROY:
            delete name;
            *hdr->param = 0;
            return 0;
        default:
            break;
    }
    if (!name)
        return AtBaseProc(hdr, p1, p2);
    switch (hdr->msgId) {
        case FRAME_MSG_DRAW:
            name->OnDraw(*reinterpret_cast<const FrameMsgDraw*>(p1));
            // The default drawing is used only together with the background; otherwise the message
            // goes on to AtBaseProc.
            if (FrameIsShown(name->Desc()) && (name->m_flags & AT_FLAG_BACKGROUND))
                return FrameDefProc(hdr, p1, p2);
            break;
        case FRAME_MSG_LAYOUT:
            name->OnLayout(*reinterpret_cast<const FrameMsgLayout*>(p1));
            return 0;
        case FRAME_MSG_CALC_SIZE:
            name->OnCalcSize(reinterpret_cast<FrameMsgCalcSize*>(p1));
            return 0;
        case FRAME_MSG_TICK:
            name->UpdateOpacity();
            return 0;
        case FRAME_MSG_NOTIFY: {
            const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
            // A child may go only along with the label itself, because OnCalcSize requires both
            // lines for as long as the label lives.
            if (notify && notify->notifyId == FRAME_NOTIFY_DESTROY)
                ASSERT_TEXT(FrameIsDestroying(hdr->frameId), "FrameIsDestroying(hdr.frameId)");
            break;
        }
        case AT_UI_AGENT_NAME_FLAG: {
            const auto* words = reinterpret_cast<const uint32_t*>(p1);
            // The first word names the agent and the second carries its flags.
            if (!words || words[0] != name->m_agent)
                return 0;
            name->m_flags &= ~AT_FLAG_MARKED;
            if (int32_t(words[1]) < 0)
                name->m_flags |= AT_FLAG_MARKED;
            // Only the marker depends on this flag, so the other layers keep their content.
            FrameContentClearLayers(hdr->frameId, 1u << AT_NAME_MARKER_LAYER);
            return 0;
        }
        case AT_UI_AGENT_NAME_SET: {
            const auto* msg = reinterpret_cast<const AvLabelMsg*>(p1);
            if (!msg || msg->agentId != name->m_agent)
                return 0;
            name->SetTexts(*msg);
            name->UpdateBadges();
            // New texts can change the label's size and whether it has a background, so layer 0 is
            // cleared. The marker's place follows from the client size, so its layer is cleared
            // too if it is in use.
            FrameContentClearLayers(hdr->frameId, (name->m_flags & AT_FLAG_MARKED)
                                                      ? 1u | (1u << AT_NAME_MARKER_LAYER)
                                                      : 1u);
            return 0;
        }
        case AT_UI_PLAYER_BADGES: {
            const auto* msg = reinterpret_cast<const CharUiPlayerFlags*>(p1);
            // Player 0 is refused first, because an agent without a player also yields 0 and would
            // otherwise match.
            if (!msg || !msg->player || msg->player != AvCharGetPlayerId(name->m_agent))
                return 0;
            name->m_badges = msg->flags;
            name->UpdateBadges();
            return 0;
        }
        case PREF_MSG_FLAG: {
            const auto* msg = reinterpret_cast<const PrefMsgValue*>(p1);
            if (msg && msg->pref == AT_NAME_PREF_OPAQUE)
                name->OnPrefFlag(msg->value);
            return 0;
        }
        default:
            break;
    }
    return AtBaseProc(hdr, p1, p2);
}
