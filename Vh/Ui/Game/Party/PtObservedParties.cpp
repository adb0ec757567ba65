// The observed parties HUD (see PtObservedParties.h).
#include "Vh/Ui/Game/Party/PtObservedParties.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Vh/Char/Cli/CharScore.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Party/Cli/PartyClient.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"
#include "Vh/Ui/Game/Party/PtRoster.h"

#include <algorithm>
#include <cmath>

namespace {

// Shows the rosters of the observed teams' parties side by side. The outer frame waits for the
// party data, makes one panel and keeps it in a corner. The panel turns a team ranking into a list
// of party ids, and only its layout pass acts on that list: it creates, reorders, shows and hides
// the roster frames, then places them. Size flows the other way: the outer frame's layout asks the
// panel for its natural size, which depends on the rosters shown at that moment, so a change of
// rosters requests a further layout.
constexpr uint32_t PT_OBSERVED_BACKGROUND = UI_CTL_BACKGROUND_3 | UI_CTL_BACKGROUND_TINT;
constexpr uint32_t PT_OBSERVED_PANEL_STYLES = 0x300;
// Bit 0 of a roster frame's user data. Layout marks with it the rosters that have no column in the
// current pass and leaves the other bits alone.
constexpr uintptr_t PT_OBSERVED_STALE = 0x1;
constexpr uint32_t PT_OBSERVED_UI_TEAMS = FRAME_MSG_GAME + CHAR_UI_OBSERVER_RANKING;
constexpr uint32_t PT_OBSERVED_UI_DATA_READY = FRAME_MSG_GAME + PARTY_UI_NOTICE;

bool PtObservedIsRoster(FrameId child) {
    return FrameGetChildCode(child) >= PT_OBSERVED_CODE_BASE;
}

float PtObservedNaturalHeight(FrameId frame, float width) {
    const float available[2] = {width, 0};
    float size[2] = {0, 0};
    FrameCalcSize(frame, available, size);
    return size[1];
}

// ---------------------------------------------------------------------------
// The panel

class CObservedParties : public CUiCtlInstance {
public:
    // Mouse focus is only noted and still reported as unhandled; a ranking and the party query end
    // here with a result of 0.
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result) {
        if (!hdr->param || !*hdr->param)
            return false;
        auto* panel = Ptr<CObservedParties>(*hdr);
        switch (hdr->msgId) {
            case FRAME_MSG_MOUSE_FOCUS_CHANGED: {
                // {new focus frame, old focus frame}.
                const auto* words = reinterpret_cast<const uint32_t*>(p1);
                // A message without words counts as the pointer being outside, which lets rankings
                // through again.
                panel->m_mouseInside = words && FrameIsAncestor(panel->m_frameId, words[0]);
                return false;
            }
            case PT_OBSERVED_UI_TEAMS:
                panel->Update(reinterpret_cast<const CharUiObserverRanking*>(p1));
                break;
            case PT_OBSERVED_MSG_GET_PARTIES:
                if (auto* out = reinterpret_cast<TArray<uint32_t>*>(p2))
                    for (const uint32_t party : panel->m_partyIds)
                        out->Add(party);
                break;
            default:
                return false;
        }
        *result = 0;
        return true;
    }

    void OnFrameCreate(uintptr_t) override {
        const FrameId self = m_frameId;
        FrameShow(self, false);
        FrameRegisterMsg(self, FRAME_MSG_MOUSE_FOCUS_CHANGED);
        FrameRegisterMsg(self, PT_OBSERVED_UI_TEAMS);
        // The refresh follows the registration, so a ranking sent at once would already be heard.
        // The panel stays hidden until a ranking yields a party.
        CharCliObserverRefresh();
    }
    // Wants 280 per party, cut to the available width if one is given. Three parties with 600
    // available: 840 becomes 600, Columns gives 3, and each shown roster is measured at 200. The
    // tallest sets the height, so before the first layout has made any roster the height is 0.
    void OnFrameCalcSize(uintptr_t p1) override {
        const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
        float width = float(m_partyIds.Count()) * PT_OBSERVED_NATURAL_COLUMN;
        if (calc->availableWidth > 0)
            width = std::min(width, calc->availableWidth);
        const uint32_t columns = Columns(width);
        float height = 0;
        for (FrameId child = FrameGetFirstChild(m_frameId); child;
             child = FrameGetNextSibling(child))
            if (PtObservedIsRoster(child) && FrameIsShown(child) && columns)
                height = std::max(height, PtObservedNaturalHeight(child, width / float(columns)));
        calc->outSize[0] = width;
        calc->outSize[1] = height;
    }
    void OnFrameLayout(uintptr_t p1) override {
        const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
        Layout(layout->clientWidth, layout->clientHeight);
    }

private:
    // A width of 440 gives 2 columns and 441 gives 3, if there are that many parties. The clamp to
    // 0 comes before the cast because converting a negative float to an unsigned integer is
    // undefined.
    uint32_t Columns(float width) const {
        const auto columns = uint32_t(std::max(0.0f, std::ceil(width / PT_OBSERVED_COLUMN)));
        return std::min(columns, m_partyIds.Count());
    }

    void Update(const CharUiObserverRanking* teams) {
        if (m_mouseInside || !teams)
            return;
        ASSERT_TEXT(!teams->count || teams->teamTokens, "msg.teamToken");
        if (teams->count && !teams->teamTokens)
            return;
        TArray<uint32_t> parties;
        // A token that resolves to party 0 is left out, so the list can be shorter than the
        // ranking.
        for (uint32_t i = 0; i < teams->count; ++i)
            if (const uint32_t party = MissionCliGetTeamPartyId(teams->teamTokens[i], 0))
                parties.Add(party);
        // Nothing in this class hides the panel again; an empty list later gives zero columns, and
        // Layout then hides the rosters instead.
        if (parties.Count())
            FrameShow(m_frameId, true);
        // Order counts as well as content. The counts are compared first because std::equal takes
        // its length from the first range alone.
        if (parties.Count() == m_partyIds.Count() &&
            std::equal(parties.begin(), parties.end(), m_partyIds.begin()))
            return;
        m_partyIds.Trim(0);
        for (const uint32_t party : parties)
            m_partyIds.Add(party);
        FrameInvalidateLayout(m_frameId);
        FrameRequestLayout(m_frameId);
    }

    // Position 0 starts the search at the first child; a result of 0 means that no stale roster
    // follows.
    FrameId FirstStaleAfter(FrameId position) const {
        FrameId child = position ? FrameGetNextSibling(position) : FrameGetFirstChild(m_frameId);
        for (; child; child = FrameGetNextSibling(child))
            if (PtObservedIsRoster(child) && (FrameGetUserData(child) & PT_OBSERVED_STALE))
                return child;
        return 0;
    }

    // Works in passes: mark every roster stale, unmark those with a column, create or move the
    // missing ones, bring visibility in line with the marks, then place what is shown.
    void Layout(float width, float height) {
        const FrameId self = m_frameId;
        const uint32_t columns = Columns(width);
        for (FrameId child = FrameGetFirstChild(self); child; child = FrameGetNextSibling(child))
            if (PtObservedIsRoster(child))
                FrameSetUserData(child, FrameGetUserData(child) | PT_OBSERVED_STALE);
        // All wanted rosters are unmarked before any is moved; otherwise FirstStaleAfter could
        // take a wanted roster further on for a free place.
        for (uint32_t i = 0; i < columns; ++i)
            if (const FrameId roster = FrameGetChild(self, m_partyIds[i] + PT_OBSERVED_CODE_BASE))
                FrameSetUserData(roster, FrameGetUserData(roster) & ~PT_OBSERVED_STALE);
        bool changed = false;
        FrameId position = 0;
        for (uint32_t i = 0; i < columns; ++i) {
            const uint32_t party = m_partyIds[i];
            FrameId roster = FrameGetChild(self, party + PT_OBSERVED_CODE_BASE);
            const bool made = !roster;
            if (made) {
                roster = FrameCreate(self, PT_OBSERVED_ROSTER_STYLES, party + PT_OBSERVED_CODE_BASE,
                                     PtRosterProc, party, nullptr);
                // The panel's members are not touched again if its frame did not survive the
                // creation.
                if (!roster || !FrameIsValid(self))
                    return;
                FrameShow(roster, false);
                changed = true;
            }
            // With children A, B, C and new parties A, D, C, only B is stale: D goes in before B,
            // A and C stay put, and B is hidden below.
            if (made || !FrameIsShown(roster)) {
                const FrameId stale = FirstStaleAfter(position);
                FrameReorder(roster, FRAME_REORDER_BEFORE, stale);
            }
            position = roster;
        }
        for (FrameId child = FrameGetFirstChild(self); child; child = FrameGetNextSibling(child)) {
            if (!PtObservedIsRoster(child))
                continue;
            const bool show = !(FrameGetUserData(child) & PT_OBSERVED_STALE);
            // Only real differences set changed. A pass that alters nothing requests no further
            // layout, which ends the chain.
            if (show != FrameIsShown(child)) {
                FrameShow(child, show);
                changed = true;
            }
        }
        if (changed)
            FrameRequestLayout(self);
        // Also keeps the division below from dividing by zero.
        if (!columns)
            return;
        const float columnWidth = width / float(columns);
        float x = 0;
        bool first = true;
        // Goes by child order, not by m_partyIds: two shown rosters that swap ranks keep their
        // places. At width 600 with three columns they start at 0, 204 and 408.
        for (FrameId child = FrameGetFirstChild(self); child; child = FrameGetNextSibling(child)) {
            if (!PtObservedIsRoster(child) || !FrameIsShown(child))
                continue;
            if (!first)
                x += PT_OBSERVED_GAP;
            first = false;
            const float h = std::min(height, PtObservedNaturalHeight(child, columnWidth));
            // Y grows upwards, so height - h lines the rosters up along the panel's top edge.
            const float at[2] = {x, height - h};
            const float size[2] = {columnWidth, h};
            FrameSetRect(child, at, size);
            x += columnWidth;
        }
    }

    // In ranking order; it may hold more parties than there are columns.
    TArray<uint32_t> m_partyIds{64};
    bool m_mouseInside = false;
};

// ---------------------------------------------------------------------------
// The outer frame

class CObservedPartiesHud : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t, uintptr_t, uint32_t* result) {
        if (!hdr->param || !*hdr->param || hdr->msgId != PT_OBSERVED_UI_DATA_READY)
            return false;
        Ptr<CObservedPartiesHud>(*hdr)->MakePanel();
        *result = 0;
        return true;
    }

    void OnFrameCreate(uintptr_t) override {
        FrameSetMouseFlags(m_frameId, 0, ~0u);
        // The party data may have come before the HUD was (re)built.
        if (PartyCliIsFlag8Set())
            MakePanel();
        else
            FrameRegisterMsg(m_frameId, PT_OBSERVED_UI_DATA_READY);
    }
    void OnFrameRectChanged(uintptr_t p1) override {
        const auto* placed = reinterpret_cast<const FrameMsgPlaced*>(p1);
        if (!placed)
            return;
        // Compares centres, with y measured from the bottom. In a parent 1000 high, a frame at y
        // 100 with height 200 has its centre at 200, below 500, so it counts as bottom. An exact
        // tie counts as top and right.
        const bool bottom = placed->parentClientHeight / 2 > placed->y + placed->height / 2;
        const bool left = placed->x + placed->width / 2 < placed->parentClientWidth / 2;
        if (bottom == m_alignBottom && left == m_alignLeft)
            return;
        m_alignBottom = bottom;
        m_alignLeft = left;
        FrameInvalidateLayout(m_frameId);
    }
    // The panel at its natural size in the corner nearest the screen's edges.
    void OnFrameLayout(uintptr_t p1) override {
        const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
        const FrameId panel = FrameGetChild(m_frameId, PT_OBSERVED_HUD_CHILD_PANEL);
        if (!panel)
            return;
        const float available[2] = {layout->clientWidth, 0};
        float size[2] = {0, 0};
        FrameCalcSize(panel, available, size);
        // A panel 560 wide in a client area of 800 stands at x 240 when aligned right and at 0
        // when aligned left.
        const float at[2] = {m_alignLeft ? 0 : layout->clientWidth - size[0],
                             m_alignBottom ? 0 : layout->clientHeight - size[1]};
        FrameSetRect(panel, at, size);
    }

private:
    void MakePanel() {
        FrameUnregisterMsg(m_frameId, PT_OBSERVED_UI_DATA_READY);
        // A repeated call must not make a second panel under the same child code.
        if (FrameGetChild(m_frameId, PT_OBSERVED_HUD_CHILD_PANEL))
            return;
        if (const FrameId panel =
                FrameCreate(m_frameId, PT_OBSERVED_PANEL_STYLES, PT_OBSERVED_HUD_CHILD_PANEL,
                            PtObservedPartiesProc, 0, nullptr))
            FramePushClass(panel, UiCtlBackgroundProc, PT_OBSERVED_BACKGROUND);
    }

    // Both false means the top right corner, which holds until a rect change says otherwise.
    bool m_alignBottom = false;
    bool m_alignLeft = false;
};

}  // namespace

uint32_t PtObservedPartiesProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CObservedParties>(hdr, p1, p2);
}

uint32_t PtObservedPartiesHudProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CObservedPartiesHud>(hdr, p1, p2);
}
