// The game view's own small windows: the party window with the observer's
// party frames, the proximity interactions list and the observer game
// list. See Vh/Ui/Game/GmViewFrame.h.
#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameGamepad.h"
#include "Engine/Frame/FrameNonclient.h"
#include "Engine/Text/Text.h"
#include "Vh/Char/Cli/CharText.h"
#include "Vh/Const/ConstSkill.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Game/Gm.h"
#include "Vh/Ui/Game/GmChatLog.h"
#include "Vh/Ui/Game/GmDialogs.h"
#include "Vh/Ui/Game/GmProximity.h"
#include "Vh/Ui/Game/GmViewDialogs.h"
#include "Vh/Ui/Game/GmViewFrame.h"
#include "Vh/Ui/Game/Map/GmMapWorld.h"
#include "Vh/Ui/Game/Observe/Observe.h"
#include "Vh/Ui/Game/Party/Party.h"

#include <cstring>

namespace {

constexpr uint32_t GVA_CTL_SET = FRAME_MSG_EX;              // 86
constexpr uint32_t GVA_CTL_MOBILE = FRAME_MSG_EX + 4;       // 90
constexpr uint32_t GVA_CTL_RECT = FRAME_MSG_EX + 5;         // 91
constexpr uint32_t GVA_CTL_FULL_HEIGHT = FRAME_MSG_EX + 6;  // 92
constexpr uint32_t GVA_PARTY_STYLES = 0x20;
// The desktop styles plus 0x2000; the touch layout also uses another frame procedure,
// GmViewShowPartyWindow picks both together.
constexpr uint32_t GVA_PARTY_STYLES_MOBILE = 0x2020;
constexpr uint32_t GVA_PARTY_MISSION_STYLES_MOBILE = 0x1000;
constexpr uint32_t GVA_PARTY_GAMEPAD_FLAGS = 64;
constexpr int32_t GVA_PARTY_MOBILE_SCROLL_STEP = 1;
constexpr int32_t GVA_PARTY_MISSION_LAYER = 4;
constexpr uint32_t GVA_PARTY_MISSION_TITLE = 31437;
constexpr uint32_t GVA_PREF_WINDOW_PARTY_MISSION = 21;
constexpr uint32_t GVA_PREF_WINDOW_PARTY = 76;
constexpr uint32_t GVA_PREF_FLAG_PARTY_SHOWN = 36;
constexpr uint32_t GVA_HIDE_REASON = 0;
constexpr uint32_t GVA_MSG_MISSION_SELECT_CLOSED = 0x17a;
constexpr uint32_t GVA_PROXIMITY_TITLE = 79569;
constexpr uint32_t GVA_OBSERVER_LIST_STYLES = 0xa0;
// Also the length of the timer started with the fade-in, so that GmView's timer handler runs as
// the fade ends. Both uses have to change together.
constexpr float GVA_OBSERVER_LIST_FADE = 0.3f;

// State that belongs to the one game view. The mask is remembered when the marks are switched on,
// so that hiding switches off the same ones even if the kind of map has changed since.
struct GvaState {
    bool proximityShown = false;
    uint32_t proximityMask = 0;
    uint32_t observerFrames = 0;  // the open frames of code 147
};
GvaState s_gva;

// Fetched anew at each use, so a host that is replaced takes effect with the next call.
const GmViewFrameHost& GvaH() {
    return GmViewFrameGetHost();
}

// The state is kept in the list's own user data and disappears with the frame. GmView's timer
// handler writes there as well when the fade-in is over.
uint32_t GvaListState(FrameId list) {
    return uint32_t(FrameGetUserData(list));
}

void GvaSetListState(FrameId list, uint32_t state) {
    FrameSetUserData(list, state);
}

// Every observer party frame shows with the party window's hide byte.
struct GvaShowWalk {
    bool show;
};
// Returns true for other children too, since the walk must pass over them to reach every observer
// frame.
bool GvaShowObserverFrame(void* user, FrameId child) {
    if (FrameGetChildCode(child) == CONTROL_DIRECTLY_MAPPED_TERM)
        FrameShow(child, static_cast<GvaShowWalk*>(user)->show);
    return true;
}

// Both tests are needed: a hidden party window still exists, and a window that was closed has no
// frame but need not be marked as hidden.
bool GvaPartyShown(FrameId view) {
    const FrameId party = FrameGetChild(view, GM_VIEW_CODE_PARTY);
    return party && !GmViewIsCodeHidden(view, GM_VIEW_CODE_PARTY);
}

void GvaSplitOff(FrameId view, FrameId from, uintptr_t rect) {
    // A shown party window counts as one open frame. With two parties, the window and one split
    // frame make 1 + 1 = 2, so a further request is ignored; with the window hidden, a second
    // frame is still allowed.
    const uint32_t open = s_gva.observerFrames + (GvaPartyShown(view) ? 1u : 0u);
    if (open >= GvaH().partyCount())
        return;
    const FrameId frame =
        FrameCreate(view, GVA_PARTY_STYLES, CONTROL_DIRECTLY_MAPPED_TERM, PtFrameProc, 0, nullptr);
    if (!frame)
        return;
    // Counted only after the frame exists. GmViewPartyNotify takes the count down again when such
    // a frame reports its closing.
    ++s_gva.observerFrames;
    FrameSendMsg(frame, GVA_CTL_RECT, rect, 0);
    // Centred on the party's rectangle, below the frame it split from, with
    // that frame's default size.
    uint32_t defSize[2] = {0, 0};
    FrameGetDefSize(from, defSize);
    FrameSetDefSize(frame, defSize);
    float fromRect[4] = {}, viewRect[4] = {}, client[4] = {}, clip[4] = {};
    FrameGetRects(from, fromRect, client, clip);
    FrameGetRects(view, viewRect, client, clip);
    const auto* party = reinterpret_cast<const float*>(rect);
    // A null rectangle is allowed: the new frame is then centred on the one it was split from.
    const float middle = party ? (party[0] + party[2]) / 2.0f : (fromRect[0] + fromRect[2]) / 2.0f;
    const float size[2] = {float(defSize[0]), float(defSize[1])};
    // Subtracting the view's corner turns the coordinates into offsets within the view. With the
    // view at 0, 0, a party from x = 100 to 300, a source frame whose lower edge is at 400 and a
    // size of 150 by 120, the offset is 200 - 75 = 125 and 400 - 120 = 280.
    const float offset[2] = {middle - size[0] / 2.0f - viewRect[0],
                             fromRect[1] - size[1] - viewRect[1]};
    FrameSetRect(frame, offset, size);
}

void GvaHideProximity(FrameId view) {
    const FrameId list = FrameGetChild(view, GM_VIEW_CODE_PROXIMITY);
    // During tear-down the list may already be on its way out, and it must not be destroyed a
    // second time. The marks and the tracker are cleared in either case.
    if (list && !FrameIsDestroying(list))
        FrameDestroy(list);
    GvaH().interactionMarks(s_gva.proximityMask, false);
    s_gva.proximityShown = false;
    // The tracker's entries go with the list, each announced.
    GmProximityClear();
}

}  // namespace

// Only forgets the state: no frame is destroyed and no mark is switched off. GmViewAuxDropHud is
// the call that does so.
void GmViewAuxReset() {
    s_gva = GvaState{};
}

// --- Party window ----------------------------------------------------------

void GmViewShowPartyWindow(FrameId view, bool show) {
    // Closing always takes both windows, the party and its mission panel, which were created
    // together.
    if (!show) {
        GmViewDestroyChild(view, GM_VIEW_CODE_PARTY);
        GmViewDestroyChild(view, GM_VIEW_CODE_PARTY_MISSION);
        return;
    }
    if (!GvaH().hasParty())
        return;
    // An existing window is brought forward instead of being created twice under the same code.
    if (const FrameId party = FrameGetChild(view, GM_VIEW_CODE_PARTY)) {
        FrameActivate(party);
        return;
    }
    const bool mobile = GmViewIsMobileLayout();
    const FrameId party =
        mobile ? FrameCreate(view, GVA_PARTY_STYLES_MOBILE, GM_VIEW_CODE_PARTY, PtFrameHudProc, 0,
                             nullptr)
               : FrameCreate(view, GVA_PARTY_STYLES, GM_VIEW_CODE_PARTY, PtFrameProc, 0, u"Party");
    if (!party)
        return;
    FrameSetGamepadFlags(party, GVA_PARTY_GAMEPAD_FLAGS, 0);
    if (mobile) {
        // The mobile window is a scrolling view that moves member by member.
        FrameSendMsg(party, GVA_CTL_MOBILE, 1, 0);
        FrameSendMsg(party, GVA_CTL_FULL_HEIGHT, 1, 0);
        CtlViewSetScrollStep(party, GVA_PARTY_MOBILE_SCROLL_STEP);
    }
    // The hidden state is recorded by code and can be older than the frame, so the new window has
    // to be brought in line with it.
    if (GmViewIsCodeHidden(view, GM_VIEW_CODE_PARTY))
        FrameShow(party, false);
    if (DialogGetFrame(view, GM_DLG_SELECT_MISSION))
        FrameBroadcastWords(GVA_MSG_MISSION_SELECT_CLOSED, {1});
    const FrameId mission =
        FrameCreate(view, mobile ? GVA_PARTY_MISSION_STYLES_MOBILE : 0, GM_VIEW_CODE_PARTY_MISSION,
                    PtMissionProc, 0, mobile ? nullptr : u"PartyMission");
    if (!mission)
        return;
    FrameSetLayer(mission, GVA_PARTY_MISSION_LAYER);
    FrameSetTitle(mission, TextEncodeId(GVA_PARTY_MISSION_TITLE));
    // What follows concerns the desktop only: the touch window takes neither the party form nor a
    // stored place.
    if (mobile)
        return;
    GmViewApplyPlacementOfPref(view, GVA_PREF_WINDOW_PARTY_MISSION);
    FrameApplyForm(view, u"GmView-Party");
    // The party window where the player left it, as high as its members.
    PrefWindow window{};
    PrefGetWindow(GVA_PREF_WINDOW_PARTY, &window);
    // A placement never stored has no extent: the window keeps the form's
    // place and its own size.
    if (window.v[0] != 0 || window.v[1] != 0 || window.v[2] != 0 || window.v[3] != 0) {
        PrefFramePosition stored{};
        PrefPositionFromWindow(window, &stored);
        const FramePosition position{stored.flags, stored.p[0], stored.p[1], stored.p[2],
                                     stored.p[3]};
        FrameSetPosition(party, &position);
    }
    // Done after the stored place is set, because its height may date from a party of another
    // size. The height comes from the members there are now; the rest of the stored place is kept.
    float natural[2] = {0.0f, 0.0f};
    FrameCalcNaturalSize(party, natural);
    FrameSetHeight(party, natural[1]);
}

void GmViewTogglePartyWindow(FrameId view) {
    // A player opens and closes the window on game maps. In an outpost the toggle only brings an
    // existing window forward and does not close it.
    if (!GvaH().observing()) {
        const uint32_t map = GvaH().mapKind();
        const FrameId party = FrameGetChild(view, GM_VIEW_CODE_PARTY);
        if (map == MISSION_MAP_GAME)
            GmViewShowPartyWindow(view, party == 0);
        else if (map == MISSION_MAP_OUTPOST && party)
            FrameActivate(party);
        return;
    }
    const bool wasShown = !GmViewIsCodeHidden(view, GM_VIEW_CODE_PARTY);
    GmViewSetShown(view, GM_VIEW_CODE_PARTY, !wasShown, GVA_HIDE_REASON);
    // Read back instead of taken from !wasShown: the window may be hidden for another reason as
    // well, and then lifting this one does not show it. The observer frames and the preference
    // follow the real outcome.
    const bool shown = !GmViewIsCodeHidden(view, GM_VIEW_CODE_PARTY);
    GvaShowWalk walk{shown};
    FrameWalkChildren(view, FRAME_RELATION_FIRST_CHILD, GvaShowObserverFrame, &walk);
    PrefSetFlag(GVA_PREF_FLAG_PARTY_SHOWN, shown ? 1 : 0);
    // With neither a split frame nor a party window left, showing would have nothing to show, so
    // the window is created.
    if (shown && !s_gva.observerFrames && !FrameGetChild(view, GM_VIEW_CODE_PARTY))
        GmViewShowPartyWindow(view, true);
}

void GmViewPartyNotify(FrameId view, const FrameMsgNotify& n) {
    const bool fromParty = n.childCode == GM_VIEW_CODE_PARTY;
    // The party window's question (remove or invite its target) is asked
    // in an outpost as well; the confirmation comes back as its EX 87.
    if (n.notifyId == 9) {
        if (fromParty)
            GmViewShowDialog(view, GM_DLG_PARTY_CONTEXT_MENU, true, n.notifyData);
        return;
    }
    // The remaining notices concern the observer's frames; a player's party window has no use for
    // them here.
    if (!GvaH().observing())
        return;
    switch (n.notifyId) {
        case 7:
            if (!fromParty) {
                // The test keeps the unsigned count from wrapping. GmViewAuxDropHud sets it to 0,
                // after which a closing notice could still come in.
                if (s_gva.observerFrames)
                    --s_gva.observerFrames;
            } else {
                // The main party window is only hidden, so the toggle can bring it back; a split
                // frame is just counted out.
                GmViewSetShown(view, GM_VIEW_CODE_PARTY, false, GVA_HIDE_REASON);
            }
            // Once nothing of the party display is left on the screen, the preference records it
            // as closed.
            if (!s_gva.observerFrames && !GvaPartyShown(view))
                PrefSetFlag(GVA_PREF_FLAG_PARTY_SHOWN, 0);
            break;
        case 8:
            GvaSplitOff(view, n.childFrameId, n.notifyData);
            break;
        default:
            break;
    }
}

uint32_t GmViewGetObserverFrameCount() {
    return s_gva.observerFrames;
}

// --- Proximity interactions list -------------------------------------------

void GmViewUpdateProximityList(FrameId view, bool applyForm) {
    // The list is shown to a player outside cinematics who uses a gamepad or the touch layout;
    // with mouse and keyboard it stays away.
    const bool show = !GvaH().observing() && !GvaH().cinematicRunning() &&
                      (GvaH().gamepadActive() || GmViewIsMobileLayout());
    // Makes repeated calls cheap and keeps the marks from being switched on twice. After a rebuild
    // the flag is false again, so the new HUD is set up afresh.
    if (show == s_gva.proximityShown)
        return;
    if (show) {
        // The mobile HUD is built with the list: that one is taken on.
        FrameId list = FrameGetChild(view, GM_VIEW_CODE_PROXIMITY);
        if (!list)
            list = FrameCreate(view, 0, GM_VIEW_CODE_PROXIMITY, GmProximityPanelProc, 0,
                               GmViewIsMobileLayout() ? nullptr : u"ProximityInteractions");
        if (list)
            FrameSetTitle(list, TextEncodeId(GVA_PROXIMITY_TITLE));
        s_gva.proximityMask = GvaH().mapKind() == MISSION_MAP_GAME ? GM_VIEW_PROXIMITY_MASK_GAME
                                                                   : GM_VIEW_PROXIMITY_MASK;
        GvaH().interactionMarks(s_gva.proximityMask, true);
        s_gva.proximityShown = true;
        // CreateView passes false because it has already applied the form; later callers need it
        // for a list that was created just now.
        if (applyForm)
            FrameApplyForm(view, u"GmView");
        return;
    }
    GvaHideProximity(view);
}

// Called by GmView before a rebuild and on destruction. The observer frames are children of the
// view and go with it, so here only their count is cleared.
void GmViewAuxDropHud(FrameId view) {
    if (s_gva.proximityShown)
        GvaHideProximity(view);
    s_gva.observerFrames = 0;
}

bool GmViewProximityListShown() {
    return s_gva.proximityShown;
}

bool GmViewQueueProximityRecord(const uint32_t record[3]) {
    return GmProximityTrackerAdopt(record[0], record[1]);
}

// --- Observer game list ----------------------------------------------------

void GmViewShowObserverList(FrameId view, bool show) {
    FrameId list = FrameGetChild(view, GM_VIEW_CODE_OBSERVER_GAMES);
    if (show) {
        // A list that is fading in or already shown needs nothing. One that is fading out is
        // reused, and the new fade below turns it around.
        if (list && GvaListState(list) != GM_VIEW_OBSERVER_LIST_FADING_OUT)
            return;
        if (!list) {
            // The full-screen world map of the own mission's world.
            const auto* row = reinterpret_cast<const ConstMission*>(GvaH().ownMissionData());
            // A missing mission or a world number outside the table falls back to world 0.
            const uintptr_t world = row && row->world < WORLDS ? row->world : 0;
            list = FrameCreate(view, GVA_OBSERVER_LIST_STYLES, GM_VIEW_CODE_OBSERVER_GAMES,
                               GmMapWorldProc, world, nullptr);
            if (!list)
                return;
            // A new list must start transparent, because the fade below begins at the current
            // opacity. A list caught while fading out at 0.4 therefore goes on from 0.4 without a
            // jump.
            FrameSetOpacity(list, 0.0f);
            FrameGamepadRequestFocus(list);
        }
        GvaSetListState(list, GM_VIEW_OBSERVER_LIST_FADING_IN);
        FrameFadeOpacity(list, FrameGetOpacity(list), 1.0f, GVA_OBSERVER_LIST_FADE, 0);
        FrameSetTimer(view, GM_VIEW_TIMER_OBSERVER_GAMES, GVA_OBSERVER_LIST_FADE);
        FrameSendMsg(list, GVA_CTL_SET, 1, 0);
        return;
    }
    if (!list)
        return;
    const uint32_t state = GvaListState(list);
    // The HUD is hidden only when the timer expires. Closing during the fade-in therefore just
    // stops the timer, while closing a fully shown list has to bring the HUD back.
    if (state == GM_VIEW_OBSERVER_LIST_FADING_IN) {
        FrameKillTimer(view, GM_VIEW_TIMER_OBSERVER_GAMES);
    } else if (state == GM_VIEW_OBSERVER_LIST_SHOWN) {
        GmViewSetFlags(0, GM_VIEW_FLAG_GAMES_FADED);
        GmViewSetShownAll(view, 2, true);
    }
    FrameSendMsg(list, GVA_CTL_SET, 0, 0);
    GvaSetListState(list, GM_VIEW_OBSERVER_LIST_FADING_OUT);
    // The frame is destroyed at the end of the fade. Until then it can still be found under its
    // code, and the state set above tells that it is closing.
    FrameFadeOpacity(list, FrameGetOpacity(list), 0.0f, GVA_OBSERVER_LIST_FADE, FRAME_FADE_DESTROY);
}

void GmViewToggleObserverList(FrameId view) {
    const FrameId list = FrameGetChild(view, GM_VIEW_CODE_OBSERVER_GAMES);
    // A missing list is treated like one that is fading out, so both cases lead to opening it.
    const uint32_t state = list ? GvaListState(list) : GM_VIEW_OBSERVER_LIST_FADING_OUT;
    switch (state) {
        case GM_VIEW_OBSERVER_LIST_FADING_IN:
        case GM_VIEW_OBSERVER_LIST_SHOWN:
            GmViewShowObserverList(view, false);
            break;
        case GM_VIEW_OBSERVER_LIST_FADING_OUT:
            GmViewShowObserverList(view, true);
            break;
        default:
            // The list's state is the game view's own word: any other value
            // is a fault of ours.
            LogMsg(LOG_ERROR, "No valid case for switch variable");
            break;
    }
}

// True only once the fade-in is complete; during either fade the list does not count as open.
bool GmViewObserverListIsOpen(FrameId view) {
    const FrameId list = FrameGetChild(view, GM_VIEW_CODE_OBSERVER_GAMES);
    return list && GvaListState(list) == GM_VIEW_OBSERVER_LIST_SHOWN;
}
