// Proximity interactions: the tracker. See Vh/Ui/Game/GmProximity.h.
#include "Vh/Ui/Game/GmProximity.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Agent/AgentApi.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameGamepad.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMouse.h"
#include "Vh/AgentView/AgentView.h"
#include "Vh/AgentView/View/AvApi.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Item/ItemTimer.h"
#include "Vh/Mission/Cli/MissionClient.h"
#include "Vh/Ui/Game/Controls/GmCtlItemImage.h"
#include "Vh/Ui/Game/GmAgentLabel.h"
#include "Vh/Ui/Game/GmCoreAction.h"
#include "Vh/Ui/Game/GmDialogs.h"
#include "Vh/Ui/UiInput.h"

#include <algorithm>

namespace {

// Keeps a list of nearby agents the player can act on and shows it as rows with one selected. The
// tracker half reads the world through the function table in s_pxHost and announces each change by
// broadcast. The panel half holds its own copy of the list, filled once from the tracker at
// creation and from then on by those broadcasts. Each tick first drops entries that are gone or
// out of reach, and then, when enough time has built up, a rescan confirms the rest and adds new
// ones. Both the activate key and a click on a row end in PxPanelActivate, which notifies the
// parent frame and leaves the action to it.
constexpr unsigned PX_ENTRY_GROWTH = 21;
constexpr unsigned PX_CANDIDATE_GROWTH = 64;
// Any start value would do, because a mark is only compared for equality and the value in use
// alternates between this one and its complement.
constexpr uint32_t PX_MARK_START = 0x55555555u;
// One bit per world action index: 0x2C is binary 101100, so bits 2, 3 and 5 are set.
constexpr uint32_t PX_INTERACTION_MASK = 0x2C;

// The functions are listed in the member order of GmProximityHost, so a change to the order there
// has to be made here too.
const GmProximityHost PX_DEFAULT_HOST = {
    [] {
        if (!IAgentView::AvIsInitialized())
            return 0u;
        const uint32_t agent = IAgentView::AvGetFocusAgent();
        return agent && IAgentView::AvValidate(agent) ? agent : 0u;
    },
    [] {
        // Before the agent view is up this answers with the origin instead of calling into it.
        // GmProximityTrackerUpdate asks for the focus on every tick without testing first.
        Coord3f point{};
        if (IAgentView::AvIsInitialized())
            IAgentView::AvGetFocusPoint(&point);
        return point;
    },
    [](uint32_t agent) {
        return agent && IAgentView::AvIsInitialized() && IAgentView::AvValidate(agent);
    },
    [](uint32_t agent) {
        // Makes no check of its own: callers have to ask present() first, as the tracker does
        // before each distance test.
        Coord3f point{};
        IAgentView::AvAgentGetPosition(&point, agent);
        return point;
    },
    [](float x0, float y0, float x1, float y1, uint32_t mask, TArray<uint32_t>* out) {
        const float rect[4] = {x0, y0, x1, y1};
        AvEnumAgentsInRect(rect, mask, out);
    },
    GmCoreActionGetPrimary,
    MissionCliIsObserver,
};
const GmProximityHost* s_pxHost = &PX_DEFAULT_HOST;

// The mark tells a rescan which entries it has seen without a second list: entries seen get the
// tracker's mark, entries left with another one are removed, and the tracker's mark is then
// inverted for the next round.
struct PxTracker {
    TArray<GmProximityEntry> entries{PX_ENTRY_GROWTH};
    TArray<uint32_t> candidates{PX_CANDIDATE_GROWTH};
    // The agents a rescan adds {agent, action}, kept between rescans so a
    // steady rescan allocates only the candidates.
    TArray<GmProximityEntry> added{PX_ENTRY_GROWTH};
    // Seconds since the last rescan fell due, including what was left over from it.
    float elapsed = 0.0f;
    uint32_t mark = PX_MARK_START;
};
// Tracker() creates the object on demand. Functions that must not bring it into being, such as the
// count, the clear and the destroy, test this pointer instead.
PxTracker* s_pxTracker = nullptr;

PxTracker& Tracker() {
    // The game view ticks the tracker from start-up on; a test or tool
    // that never ran the start-up gets one on first use.
    if (!s_pxTracker)
        s_pxTracker = new PxTracker;
    return *s_pxTracker;
}

// Stays squared to save the root, so it has to be compared with the _SQ limits. Height counts as
// well: an agent straight above the focus can be out of reach though its x and y match.
float DistanceSq(const Coord3f& a, const Coord3f& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

// Linear search by agent id, -1 when it is not listed. The index holds only until the next
// removal.
int FindEntry(const PxTracker& tracker, uint32_t agent) {
    for (unsigned i = 0; i < tracker.entries.Count(); ++i)
        if (tracker.entries[i].agent == agent)
            return int(i);
    return -1;
}

}  // namespace

// The bound is tested before the shift, since shifting by 32 or more is undefined. Action 3 gives
// 1 << 3 = 8, which is in 0x2C, so it counts; action 4 gives 16, which is not.
bool GmProximityIsInteraction(uint32_t action) {
    return action < WORLD_ACTIONS && (PX_INTERACTION_MASK & (1u << action)) != 0;
}

// Keeps the pointer and not a copy, so the table has to outlive its use as host.
void GmProximitySetHost(const GmProximityHost* host) {
    s_pxHost = host ? host : &PX_DEFAULT_HOST;
}

void GmProximityTrackerInit() {
    Tracker();
}

// The list has to be emptied first, with GmProximityTrackerClear, so that every removal has been
// announced by the time the tracker goes.
void GmProximityTrackerDestroy() {
    if (!s_pxTracker)
        return;
    ASSERT_TEXT(s_pxTracker->entries.Count() == 0, "m_list.Count() == 0");
    delete s_pxTracker;
    s_pxTracker = nullptr;
}

unsigned GmProximityTrackerCount() {
    return s_pxTracker ? s_pxTracker->entries.Count() : 0;
}

// Points into the tracker's array, so the result must not be held across an addition or removal.
// An index past the end, or no tracker at all, gives null.
const GmProximityEntry* GmProximityTrackerGet(unsigned index) {
    return index < GmProximityTrackerCount() ? &s_pxTracker->entries[index] : nullptr;
}

void GmProximityTrackerRemove(unsigned index) {
    PxTracker& tracker = Tracker();
    ASSERT_TEXT(index < tracker.entries.Count(), "index < m_count");
    // Copied because the slot is gone after Delete. The broadcast comes last, so a listener that
    // reads the tracker already finds the list without this entry.
    const GmProximityEntry entry = tracker.entries[index];
    tracker.entries.Delete(index);
    FrameBroadcastWords(GM_PROXIMITY_UI_REMOVED, {entry.agent, entry.action});
}

void GmProximityTrackerClear() {
    if (!s_pxTracker)
        return;
    // The count is read afresh on each turn, so the loop still ends correctly if a listener
    // changes the list during a broadcast.
    while (s_pxTracker->entries.Count())
        GmProximityTrackerRemove(s_pxTracker->entries.Count() - 1);
}

// Checks neither the distance nor the kind of action; those are left to the caller and to later
// ticks. Agent 0 is refused like a duplicate, with false.
bool GmProximityTrackerAdopt(uint32_t agent, uint32_t action) {
    PxTracker& tracker = Tracker();
    if (!agent || FindEntry(tracker, agent) >= 0)
        return false;
    // Taking the current mark lets the entry pass the next rescan even if that rescan does not
    // find the agent. From the second one on it has to be found like the others.
    tracker.entries.Add(GmProximityEntry{agent, action, tracker.mark});
    FrameBroadcastWords(GM_PROXIMITY_UI_ADDED, {agent, action});
    return true;
}

// Appends to the array, so the caller passes an empty one. Without a focus agent nothing is added,
// and a rescan then takes this as nobody in reach.
void GmProximityGatherCandidates(TArray<uint32_t>* candidates) {
    if (!s_pxHost->focusAgent())
        return;
    const Coord3f focus = s_pxHost->focusPosition();
    // The square just encloses the circle of reach, so the query misses nobody inside it, and the
    // loop below cuts off the corners. An agent 120 away on both axes is in the square, but 120² +
    // 120² = 28800 is over 24336 and it is dropped.
    s_pxHost->query(focus.x - GM_PROXIMITY_HALF_WIDTH, focus.y - GM_PROXIMITY_HALF_WIDTH,
                    focus.x + GM_PROXIMITY_HALF_WIDTH, focus.y + GM_PROXIMITY_HALF_WIDTH,
                    GM_PROXIMITY_FILTER, candidates);
    // Counts down, so a deletion at i does not disturb the lower indices still to be tested. With
    // 3 candidates i runs 2, 1, 0, and with none the body is not entered.
    for (unsigned i = candidates->Count(); i-- > 0;) {
        const uint32_t agent = (*candidates)[i];
        // The query answers from the view's own list, but a host may hand
        // back an id whose view went since: such a candidate is dropped too.
        if (!s_pxHost->present(agent) ||
            DistanceSq(s_pxHost->position(agent), focus) > GM_PROXIMITY_KEEP_SQ)
            candidates->DeleteUnordered(i);
    }
}

// Works in a fixed order: gather, mark the listed agents found, collect the new ones, remove the
// unmarked, add the new, invert the mark. Listeners therefore hear of removals before additions.
// While observing it returns before touching anything, so the list then shrinks only through the
// per-tick test in GmProximityTrackerUpdate.
void GmProximityTrackerRescan() {
    if (s_pxHost->observing())
        return;
    PxTracker& tracker = Tracker();
    GmProximityGatherCandidates(&tracker.candidates);
    const Coord3f focus = s_pxHost->focusPosition();
    tracker.added.SetCount(0);
    for (unsigned i = tracker.candidates.Count(); i-- > 0;) {
        const uint32_t agent = tracker.candidates[i];
        if (const int at = FindEntry(tracker, agent); at >= 0) {
            // Found again, so the entry survives the removal pass below. The distance for adding
            // is not applied to it.
            tracker.entries[unsigned(at)].mark = tracker.mark;
            continue;
        }
        // The smaller limit for new agents keeps one at the edge from flickering in and out. At
        // 150 units the square is 22500: over 19044, so a new agent is not added, but under 24336,
        // so a listed one stays.
        if (DistanceSq(s_pxHost->position(agent), focus) > GM_PROXIMITY_ADD_SQ)
            continue;
        // Asked last, and only for agents that are new and near enough, so listed agents cost no
        // such query.
        const uint32_t action = s_pxHost->primaryAction(agent);
        // Held back in added and not listed yet, because the removals below must be announced
        // first. The mark of 0 is a placeholder, replaced when the entry is listed.
        if (GmProximityIsInteraction(action))
            tracker.added.Add(GmProximityEntry{agent, action, 0});
    }
    // An entry with the other mark was not among the candidates. With no focus agent there are no
    // candidates, so every entry that lacks the current mark goes here.
    for (unsigned i = tracker.entries.Count(); i-- > 0;)
        if (tracker.entries[i].mark != tracker.mark)
            GmProximityTrackerRemove(i);
    for (const GmProximityEntry& entry : tracker.added) {
        tracker.entries.Add(GmProximityEntry{entry.agent, entry.action, tracker.mark});
        // A listener must not start a rescan from this broadcast, since that would empty
        // tracker.added while this loop is walking it.
        FrameBroadcastWords(GM_PROXIMITY_UI_ADDED, {entry.agent, entry.action});
    }
    tracker.added.SetCount(0);
    // The gathering appends, so the array has to be empty again before the next rescan.
    tracker.candidates.Destroy();
    // Entries just marked 0x55555555 now face a tracker mark of 0xAAAAAAAA, so the next rescan has
    // to confirm each of them again. Without this step no entry would ever look stale.
    tracker.mark = ~tracker.mark;
}

void GmProximityTrackerUpdate(float seconds) {
    PxTracker& tracker = Tracker();
    const Coord3f focus = s_pxHost->focusPosition();
    // Presence is tested first because position() may be asked only for a present agent. Counting
    // down keeps the remaining indices valid when an entry is removed.
    for (unsigned i = tracker.entries.Count(); i-- > 0;) {
        const uint32_t agent = tracker.entries[i].agent;
        if (!s_pxHost->present(agent) ||
            DistanceSq(s_pxHost->position(agent), focus) > GM_PROXIMITY_KEEP_SQ)
            GmProximityTrackerRemove(i);
    }
    tracker.elapsed += seconds;
    if (tracker.elapsed >= GM_PROXIMITY_RESCAN) {
        // Subtracts the interval instead of resetting to 0, so the remainder counts towards the
        // next rescan: 0.22 s leaves 0.02. There is at most one rescan per call, so after a tick
        // of 1 s about 0.8 s is left and the following ticks each rescan until it is used up.
        tracker.elapsed -= GM_PROXIMITY_RESCAN;
        GmProximityTrackerRescan();
    }
}

// The game view's names: its frame tick while the list exists, and the
// list's end (the tracker emptied, its rescan clock back to 0).
void GmProximityTick(float seconds) {
    GmProximityTrackerUpdate(seconds);
}

void GmProximityClear() {
    GmProximityTrackerClear();
    if (s_pxTracker)
        s_pxTracker->elapsed = 0.0f;
}

// --- The panel and its rows ------------------------------------------------

namespace {

constexpr uint32_t PX_PANEL_CHILD_GLYPH = 0;
constexpr uint32_t PX_PANEL_CHILD_LIST = 2;
constexpr uint32_t PX_ROW_CHILD_ICON = 0;
constexpr uint32_t PX_ROW_CHILD_LABEL = 1;
constexpr uint32_t PX_MSG_SET_SELECTED = FRAME_MSG_EX;  // 86, p1 the selected flag
// FrameBroadcastWords takes the bare id, while a frame registers for and receives it offset by
// FRAME_MSG_GAME.
constexpr uint32_t PX_UI_ADDED = FRAME_MSG_GAME + GM_PROXIMITY_UI_ADDED;
constexpr uint32_t PX_UI_REMOVED = FRAME_MSG_GAME + GM_PROXIMITY_UI_REMOVED;
constexpr uint32_t PX_ART_TALK = 151338;
constexpr uint32_t PX_ART_INTERACT = 382152;
constexpr uint32_t PX_ART_BACKGROUND = 382150;
constexpr uint32_t PX_LABEL_STYLE_TALK = 0x9000;
constexpr uint32_t PX_LABEL_STYLE = 0x1000;
constexpr uint32_t PX_LABEL_TEXT_STYLE = 7;
constexpr uint32_t PX_ITEM_STYLES = 0x80;
constexpr uint32_t PX_ITEM_DISPLAY = 0x402;
constexpr float PX_GLYPH_SIZE = 28.0f;
constexpr float PX_ROW_HEIGHT = 28.8f;
constexpr float PX_ROW_ICON = 24.0f;
constexpr float PX_ROW_INSET = 2.4f;
constexpr float PX_ROW_BACKGROUND_SHIFT = 9.6f;
constexpr uint32_t PX_ROW_KEY_LAYER = 5;
// The bit of PX_ROW_KEY_LAYER: 1 << 5 = 0x20. The two have to change together.
constexpr uint32_t PX_ROW_REDRAW_LAYERS = 0x20;

// The key names the row in the list control. Unlike an index it stays the same when other entries
// are removed.
struct PxPanelEntry {
    uint32_t agent;
    uint32_t action;
    uint32_t key;
};

struct PxPanel {
    FrameId frame = 0;
    FrameId list = 0;
    // Counts up and is not set back, so an agent that leaves and returns gets a new key and cannot
    // be mistaken for its old row.
    uint32_t nextKey = 0;
    TArray<PxPanelEntry> entries{PX_ENTRY_GROWTH};
    // An index into entries, -1 for none. It has to be corrected whenever an earlier entry is
    // removed, as PxPanelRemove does.
    int32_t selected = -1;
};

struct PxRow {
    FrameId frame = 0;
    uint32_t agent = 0;
    uint32_t action = 0;
    bool selected = false;
};

// Shared by all rows: loaded when the row procedure is initialized and closed at its shutdown. A
// null list leaves the icon empty.
HFrameImageList s_pxRowTalk = nullptr;
HFrameImageList s_pxRowInteract = nullptr;

// Succeeds only with a list that is not null, so callers can use the art without a further test.
bool PxCommandArt(uint32_t key, HFrameImageList* list, uint32_t* index) {
    return UiInputGetCommandArt(key, list, index, nullptr, nullptr, nullptr) && *list;
}

// A key without a row frame is passed over quietly.
void PxSendRow(const PxPanel& panel, uint32_t key, bool selected) {
    if (const FrameId row = CtlFrameListGetItemFrameId(panel.list, key))
        FrameSendMsg(row, PX_MSG_SET_SELECTED, selected ? 1 : 0, 0);
}

// Shows the cycle key's picture while a gamepad is active and there are at least two entries to
// cycle through. It returns early when the state is already right, which spares a layout. Without
// art the glyph stays hidden, and the next call tries again.
void PxPanelUpdateGlyph(PxPanel& panel) {
    const FrameId glyph = FrameGetChild(panel.frame, PX_PANEL_CHILD_GLYPH);
    if (!glyph)
        return;
    const bool wanted = FrameGamepadIsActive() && panel.entries.Count() > 1;
    if (wanted == FrameIsShown(glyph))
        return;
    HFrameImageList art = nullptr;
    uint32_t index = 0;
    if (wanted && PxCommandArt(GM_PROXIMITY_KEY_CYCLE, &art, &index)) {
        CtlImageListSetImage(glyph, art, index);
        FrameShow(glyph, true);
    } else {
        FrameShow(glyph, false);
    }
    // PxPanelLayout places the glyph only while it is shown, so showing it calls for a new layout.
    FrameRequestLayout(panel.frame);
}

// Expects an index inside entries, or -1 for no selection. The old row is told first and the new
// one second, so selecting the same index again still leaves its row selected. The broadcast goes
// out in every case, with zeros for none.
void PxPanelSelect(PxPanel& panel, int32_t index) {
    if (panel.selected >= 0 && unsigned(panel.selected) < panel.entries.Count())
        PxSendRow(panel, panel.entries[unsigned(panel.selected)].key, false);
    panel.selected = index;
    uint32_t words[2] = {0, 0};
    if (index >= 0) {
        const PxPanelEntry& entry = panel.entries[unsigned(index)];
        PxSendRow(panel, entry.key, true);
        words[0] = entry.agent;
        words[1] = entry.action;
    }
    FrameBroadcastWords(GM_PROXIMITY_UI_SELECTED, words, 2);
}

void PxPanelActivate(const PxPanel& panel, unsigned index) {
    if (index >= panel.entries.Count())
        return;
    const PxPanelEntry& entry = panel.entries[index];
    // The agent may have gone since the last tick while its entry is still listed, so nothing is
    // sent for it.
    if (!s_pxHost->present(entry.agent))
        return;
    // The words are on the stack, so the parent has to read them during the notification.
    const uint32_t words[2] = {entry.agent, entry.action};
    FrameNotifyParent(panel.frame, GM_PROXIMITY_NOTIFY_ACTIVATE, reinterpret_cast<uintptr_t>(words),
                      0);
}

// The entry and its row are created before any selection, because PxPanelSelect needs both: it
// reads the entry and sends to the row by key.
void PxPanelAdd(PxPanel& panel, const uint32_t* words) {
    const uint32_t key = panel.nextKey++;
    panel.entries.Add(PxPanelEntry{words[0], words[1], key});
    const uint32_t create[2] = {words[0], words[1]};
    CtlFrameListAddItem(panel.list, 0, key, GmProximityRowProc,
                        reinterpret_cast<uintptr_t>(create));
    // With nothing selected the oldest entry is chosen, which need not be the one just added.
    if (panel.selected < 0)
        PxPanelSelect(panel, 0);
    PxPanelUpdateGlyph(panel);
}

// Finds the entry by agent, and one that is not listed changes nothing but the glyph check. The
// selection stays with the same agent where it can: with entries A, B, C and C selected, removing
// A turns index 2 into 1 and sends no broadcast.
void PxPanelRemove(PxPanel& panel, uint32_t agent) {
    unsigned at = 0;
    while (at < panel.entries.Count() && panel.entries[at].agent != agent)
        ++at;
    if (at < panel.entries.Count()) {
        CtlFrameListRemoveItem(panel.list, panel.entries[at].key);
        panel.entries.Delete(at);
        const int32_t i = int32_t(at);
        if (panel.selected > i) {
            --panel.selected;
        } else if (panel.selected == i) {
            // Cleared first so that PxPanelSelect does not deselect whichever row has moved into
            // the removed index.
            panel.selected = -1;
            const int32_t last = int32_t(panel.entries.Count()) - 1;
            // Takes the entry that moved up, or else the new last one. Removing index 1 of three
            // leaves last = 1 and selects 1; removing index 2 selects 1; removing the sole entry
            // gives last = -1, so none is selected.
            PxPanelSelect(panel, i < last ? i : last);
        }
    }
    PxPanelUpdateGlyph(panel);
}

void PxPanelLayout(const PxPanel& panel, const FrameMsgLayout& layout) {
    const float w = layout.clientWidth, h = layout.clientHeight;
    const FrameId glyph = FrameGetChild(panel.frame, PX_PANEL_CHILD_GLYPH);
    if (glyph && FrameIsShown(glyph)) {
        // Lies 71.6 below the full height: 128.4 for a height of 200.
        const float offset[2] = {0.0f, h - 57.6f - 14.0f};
        const float size[2] = {PX_GLYPH_SIZE, PX_GLYPH_SIZE};
        FrameSetRect(glyph, offset, size);
    }
    // The glyph's column of 28 is left free even while the glyph is hidden, so the rows do not
    // shift when it appears. The width is kept to at least 1 for very narrow panels.
    const float offset[2] = {PX_GLYPH_SIZE, 0.0f};
    const float size[2] = {std::max(w - PX_GLYPH_SIZE, 1.0f), h};
    FrameSetRect(panel.list, offset, size);
}

HFrameImageList PxRowList(uint32_t art, uint32_t format, Coord2u image, Coord2u whole,
                          uint32_t count) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(art, path);
    return FrameImageListCreateFromArt(format, 7, 0, image, whole, path, count);
}

// The icon depends on the action: a shared picture for talk and interact, a nested item image for
// picking up, and an empty frame for anything else. Without creation words the row stands for
// agent 0 and action 0.
void PxRowCreate(PxRow& row, const uint32_t* words) {
    row.agent = words ? words[0] : 0;
    row.action = words ? words[1] : 0;
    const FrameId icon = FrameCreate(row.frame, 0, PX_ROW_CHILD_ICON, CtlImageListProc, 0, nullptr);
    if (icon && row.action == WORLD_ACTION_TALK && s_pxRowTalk)
        CtlImageListSetImage(icon, s_pxRowTalk, 0);
    else if (icon && row.action == WORLD_ACTION_INTERACT && s_pxRowInteract)
        CtlImageListSetImage(icon, s_pxRowInteract, 0);
    else if (icon && row.action == WORLD_ACTION_PICK_UP) {
        // The item client asserts an item agent; the agent may have gone
        // or be of another kind by now: an empty picture then.
        uint32_t def = 0;
        void* user = nullptr;
        const uint32_t itemId = AgentGetDef(row.agent, &def, &user) && def == VH_AGENTDEF_ITEM
                                    ? ItemCliGetAgentItem(row.agent)
                                    : 0;
        const GmCtlItemImageCreate item{PX_ITEM_DISPLAY, 0, itemId, 0};
        FrameCreate(icon, PX_ITEM_STYLES, 0, GmCtlItemImageProc, reinterpret_cast<uintptr_t>(&item),
                    nullptr);
    }
    const uint32_t labelStyle =
        row.action == WORLD_ACTION_TALK ? PX_LABEL_STYLE_TALK : PX_LABEL_STYLE;
    if (const FrameId label =
            FrameCreate(row.frame, labelStyle, PX_ROW_CHILD_LABEL, GmAgentLabelProc, 0, nullptr)) {
        FrameSendMsg(label, AGENT_LABEL_MSG_SET_AGENT, row.agent, 0);
        FrameSendMsg(label, AGENT_LABEL_MSG_SET_TEXT_STYLE, PX_LABEL_TEXT_STYLE, 0);
    }
}

// Adds content only for the layers reported invalid, as the others still hold theirs.
void PxRowDraw(const PxRow& row, const FrameMsgDraw& draw) {
    const float w = draw.clientWidth, h = draw.clientHeight;
    if (draw.invalidLayers & 1) {
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(PX_ART_BACKGROUND, path);
        // Moved right as a whole, so for a width of 200 the art runs from 9.6 to 209.6, past the
        // row's right edge.
        const float rect[4] = {PX_ROW_BACKGROUND_SHIFT, 0.0f, w + PX_ROW_BACKGROUND_SHIFT, h};
        const float dims[2] = {256.0f, 64.0f}, pos[2] = {0.0f, 0.0f}, size[2] = {256.0f, 64.0f};
        FrameContentAddArt(row.frame, rect, path, dims, pos, size, 7, 0, 0, nullptr);
    }
    HFrameImageList art = nullptr;
    uint32_t index = 0;
    // A row that is no longer selected adds nothing after its layer was cleared, and that is how
    // the key picture disappears.
    if (row.selected && (draw.invalidLayers & PX_ROW_REDRAW_LAYERS) &&
        PxCommandArt(GM_PROXIMITY_KEY_ACTIVATE, &art, &index)) {
        const float rect[4] = {0.0f, PX_ROW_INSET, PX_ROW_ICON, PX_ROW_ICON + PX_ROW_INSET};
        FrameContentAddImage(row.frame, rect, art, index, PX_ROW_KEY_LAYER, nullptr);
    }
}

}  // namespace

// The first switch handles the messages that create or delete the panel record; everything after
// the null test may rely on it.
uint32_t GmProximityPanelProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* panel = reinterpret_cast<PxPanel*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERT_TEXT(!*hdr->param, "!*hdr.param");
            panel = new PxPanel;
            panel->frame = hdr->frameId;
            *hdr->param = reinterpret_cast<uintptr_t>(panel);
            HFrameImageList art = nullptr;
            uint32_t index = 0;
            if (const FrameId glyph = FrameCreate(hdr->frameId, 0, PX_PANEL_CHILD_GLYPH,
                                                  CtlImageListProc, 0, nullptr)) {
                if (PxCommandArt(GM_PROXIMITY_KEY_CYCLE, &art, &index))
                    CtlImageListSetImage(glyph, art, index);
                FrameShow(glyph, false);
            }
            panel->list =
                FrameCreate(hdr->frameId, 0, PX_PANEL_CHILD_LIST, CtlFrameListProc, 0, nullptr);
            FrameSetMouseFlags(panel->list, 0, 0xffffffffu);
            FrameRegisterMsg(hdr->frameId, FRAME_MSG_GAMEPAD_MODE);
            FrameRegisterMsg(hdr->frameId, PX_UI_ADDED);
            FrameRegisterMsg(hdr->frameId, PX_UI_REMOVED);
            FrameSetMouseFlags(hdr->frameId, 0, 0xffffffffu);
            FrameRegisterKey(hdr->frameId, GM_PROXIMITY_KEY_CYCLE, 0);
            FrameRegisterKey(hdr->frameId, GM_PROXIMITY_KEY_ACTIVATE, 0);
            // Entries listed before the panel came are shown at once.
            for (unsigned i = 0; i < GmProximityTrackerCount(); ++i) {
                const GmProximityEntry* entry = GmProximityTrackerGet(i);
                const uint32_t words[2] = {entry->agent, entry->action};
                PxPanelAdd(*panel, words);
            }
            FrameRequestLayout(hdr->frameId);
            return FrameDefProc(hdr, p1, p2);
        }
        case FRAME_MSG_DESTROY:
            if (panel) {
                // Listeners keep the last selection they heard of, so they have to be told that it
                // ends with the panel.
                if (panel->selected >= 0)
                    FrameBroadcastWords(GM_PROXIMITY_UI_SELECTED, {0, 0});
                delete panel;
                *hdr->param = 0;
            }
            return FrameDefProc(hdr, p1, p2);
        default:
            break;
    }
    if (!panel)
        return FrameDefProc(hdr, p1, p2);
    switch (hdr->msgId) {
        case FRAME_MSG_KEY_DOWN: {
            const auto* key = reinterpret_cast<const FrameMsgKey*>(p1);
            if (key && key->key == GM_PROXIMITY_KEY_ACTIVATE) {
                // Returns 1 even with nothing selected, so the key does not reach FrameDefProc
                // while the panel exists.
                if (panel->selected >= 0)
                    PxPanelActivate(*panel, unsigned(panel->selected));
                return 1;
            }
            if (key && key->key == GM_PROXIMITY_KEY_CYCLE) {
                // The count is tested first, as a remainder by 0 is undefined. From -1 the step
                // gives index 0, and with three entries index 2 gives 3 % 3 = 0, so the cycle
                // wraps.
                if (const unsigned count = panel->entries.Count())
                    PxPanelSelect(*panel, int32_t((unsigned(panel->selected + 1)) % count));
                return 1;
            }
            break;
        }
        case FRAME_MSG_NOTIFY: {
            const auto* n = reinterpret_cast<const FrameMsgNotify*>(p1);
            if (n && n->childCode == PX_PANEL_CHILD_LIST &&
                n->notifyId == GM_PROXIMITY_NOTIFY_ACTIVATE) {
                // The list passes a row's notification on as its own, the
                // row's (with the row's key as its code) behind it.
                const auto* item = reinterpret_cast<const FrameMsgNotify*>(n->notifyData);
                for (unsigned i = 0; item && item->notifyId == GM_PROXIMITY_NOTIFY_ACTIVATE &&
                                     i < panel->entries.Count();
                     ++i)
                    if (panel->entries[i].key == item->childCode) {
                        // A click acts on its row at once and leaves the selection where it was.
                        PxPanelActivate(*panel, i);
                        break;
                    }
                return 0;
            }
            break;
        }
        case FRAME_MSG_LAYOUT:
            if (p1)
                PxPanelLayout(*panel, *reinterpret_cast<const FrameMsgLayout*>(p1));
            return 0;
        case FRAME_MSG_GAMEPAD_MODE:
            PxPanelUpdateGlyph(*panel);
            // Entering gamepad mode starts at the first entry whatever was selected before;
            // leaving it, or having no entries, clears the selection.
            if (FrameGamepadIsActive() && panel->entries.Count())
                PxPanelSelect(*panel, 0);
            else if (panel->selected >= 0)
                PxPanelSelect(*panel, -1);
            return 0;
        case PX_UI_ADDED:
            if (p1)
                PxPanelAdd(*panel, reinterpret_cast<const uint32_t*>(p1));
            return 0;
        case PX_UI_REMOVED:
            if (p1)
                PxPanelRemove(*panel, reinterpret_cast<const uint32_t*>(p1)[0]);
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

uint32_t GmProximityRowProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* row = reinterpret_cast<PxRow*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_PROC_INITIALIZE:
            // Four images of 32 x 16 fill the 64 x 32 art in two rows of two; the interact art
            // below is a single image.
            s_pxRowTalk = PxRowList(PX_ART_TALK, 19, Coord2u{32, 16}, Coord2u{64, 32}, 4);
            s_pxRowInteract = PxRowList(PX_ART_INTERACT, 17, Coord2u{64, 64}, Coord2u{64, 64}, 1);
            return 0;
        case FRAME_MSG_PROC_SHUTDOWN:
            for (HFrameImageList* list : {&s_pxRowTalk, &s_pxRowInteract})
                if (*list) {
                    HandleClose(HandleFrom(*list));
                    *list = nullptr;
                }
            return 0;
        case FRAME_MSG_CREATE: {
            ASSERT_TEXT(!*hdr->param, "!*hdr.param");
            row = new PxRow;
            row->frame = hdr->frameId;
            *hdr->param = reinterpret_cast<uintptr_t>(row);
            // p1 points to a word that holds the creation parameter, hence the second dereference
            // to reach the agent and action.
            const auto* param = reinterpret_cast<const uintptr_t*>(p1);
            PxRowCreate(*row, param ? reinterpret_cast<const uint32_t*>(*param) : nullptr);
            FrameRequestLayout(hdr->frameId);
            return FrameDefProc(hdr, p1, p2);
        }
        case FRAME_MSG_DESTROY:
            delete row;
            *hdr->param = 0;
            return FrameDefProc(hdr, p1, p2);
        default:
            break;
    }
    if (!row)
        return FrameDefProc(hdr, p1, p2);
    switch (hdr->msgId) {
        case PX_MSG_SET_SELECTED:
            // Only a real change clears the layer, and just that of the key picture, so the
            // background is not rebuilt.
            if (row->selected != (p1 != 0)) {
                row->selected = p1 != 0;
                FrameContentClearLayers(hdr->frameId, PX_ROW_REDRAW_LAYERS);
            }
            return 0;
        case FRAME_MSG_DRAW:
            if (p1)
                PxRowDraw(*row, *reinterpret_cast<const FrameMsgDraw*>(p1));
            break;
        case FRAME_MSG_MOUSE_DOWN: {
            const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
            // Carries no data: the list passes this on with the row's key, from which the panel
            // finds the entry.
            if (mouse && mouse->button == 0 && !(mouse->flags & 2) && mouse->inside)
                FrameNotifyParent(hdr->frameId, GM_PROXIMITY_NOTIFY_ACTIVATE, 0, 0);
            return 0;
        }
        case FRAME_MSG_LAYOUT:
            if (const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1)) {
                // The first 24 units are left to the key picture from PxRowDraw, the icon takes 24
                // to 48 and the label starts at 48.
                const float iconAt[2] = {PX_ROW_ICON, PX_ROW_INSET};
                const float iconSize[2] = {PX_ROW_ICON, PX_ROW_ICON};
                FrameSetRect(FrameGetChild(hdr->frameId, PX_ROW_CHILD_ICON), iconAt, iconSize);
                const float labelAt[2] = {2 * PX_ROW_ICON, PX_ROW_INSET};
                const float labelSize[2] = {layout->clientWidth - PX_ROW_ICON,
                                            layout->clientHeight - 2 * PX_ROW_INSET};
                FrameSetRect(FrameGetChild(hdr->frameId, PX_ROW_CHILD_LABEL), labelAt, labelSize);
            }
            return 0;
        case FRAME_MSG_CALC_SIZE:
            if (const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
                calc && calc->outSize) {
                calc->outSize[0] = std::max(calc->availableWidth, PX_ROW_ICON);
                // Fixed height: the 24 of the icon plus an inset of 2.4 above and below gives
                // 28.8.
                calc->outSize[1] = PX_ROW_HEIGHT;
            }
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
