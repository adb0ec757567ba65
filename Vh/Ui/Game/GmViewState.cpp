// The game view's state that its parts share: the layout flag, the hide
// bytes and the HUD customisation tables. See Vh/Ui/Game/Gm.h.
#include "Vh/Ui/Game/Gm.h"

#include "Base/Rtl/Assert.h"
#include "Vh/Mission/Cli/MissionClient.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Game/GmHud.h"
#include "Vh/Ui/Game/GmViewDialogs.h"

namespace {

// Kept apart from the rest: GmViewInitState does not reset it, so the layout choice outlives a
// reset of the view state.
bool s_mobileLayout = false;
// One byte per child code, and the one byte the observer party frames
// (code CONTROL_DIRECTLY_MAPPED_TERM) share.
uint8_t s_hideBytes[CONTROL_DIRECTLY_MAPPED_TERM + 1] = {};
uint32_t s_flags = 0;
float s_size[2] = {};
GmViewCamera s_camera = {};
uint32_t s_createTime = 0;

// The customisation titles of the HUD children (text ids).
struct ChildTitle {
    uint32_t code;
    uint32_t title;
};
constexpr ChildTitle s_titles[] = {
    {GM_VIEW_CODE_BUNDLE, 734},
    {GM_VIEW_CODE_NPC_DIALOGUE_1, 731},
    {GM_VIEW_CODE_NPC_DIALOGUE_2, 732},
    {GM_VIEW_CODE_COMPASS, 735},
    {GM_VIEW_CODE_EFFECTS, 737},
    {GM_VIEW_CODE_HINT, 741},
    {GM_VIEW_CODE_LEVEL_PROGRESS, 739},
    {GM_VIEW_CODE_MISSION_PROGRESS, 742},
    {GM_VIEW_CODE_SKILL_BAR, 745},
    {GM_VIEW_CODE_SKILL_WARMUP, 747},
    {GM_VIEW_CODE_SKILL_UPKEEP, 748},
    {GM_VIEW_CODE_STAT_ENERGY, 738},
    {GM_VIEW_CODE_STAT_HEALTH, 740},
    {GM_VIEW_CODE_TRADE_BUTTON, 39368},
    {GM_VIEW_CODE_WEAPON_BAR, 752},
    {GM_VIEW_CODE_TASK_TRACKER, 79570},
    {GM_VIEW_CODE_INPUT_GUIDE, 79568},
    {GM_VIEW_CODE_OBSERVE_AUTO, 743},
    {GM_VIEW_CODE_OBSERVED_PARTIES, 744},
    {GM_VIEW_CODE_BLURB, 733},
    {GM_VIEW_CODE_CHAT, 845},
    {GM_VIEW_CODE_DAMAGE_MONITOR, 51742},
    {GM_VIEW_CODE_DISTRICT, 736},
    {GM_VIEW_CODE_DNSTAT, 57883},
    {GM_VIEW_CODE_CLOCK, 78872},
    {GM_VIEW_CODE_MISSION_STATUS, 59866},
    {GM_VIEW_CODE_NOTIFY_TEXT, 51771},
    {GM_VIEW_CODE_SKILL_MONITOR, 746},
    {GM_VIEW_CODE_START_MENU, 749},
    {GM_VIEW_CODE_TARGET, 750},
    {GM_VIEW_CODE_PROXIMITY, 79569},
};

// The HUD children the player can place: child code, window preference and
// table flags (0x1 no check box, 0x2 not placed, 0x4 always shown) of each,
// in the order they are placed.
constexpr uint32_t PLAYING_COUNT = 30;
// The three playing arrays are parallel, so a row must be inserted or moved in all of them. Index
// 28, for example, is code 124 with preference 36 and flag 4.
constexpr uint32_t s_playingCodes[PLAYING_COUNT] = {
    11,  13,  14,  15,  16,  78,  79,  77,  85,  90,  91,  100, 103, 104, 105,
    106, 107, 108, 113, 114, 115, 116, 122, 120, 121, 123, 125, 126, 124, 82};
constexpr uint32_t s_playingPrefs[PLAYING_COUNT] = {3,  4,  7,  8,  6,  10, 11, 12, 32, 15,
                                                    16, 21, 22, 0,  1,  2,  13, 18, 23, 24,
                                                    26, 27, 29, 31, 33, 34, 37, 38, 36, 14};
constexpr uint32_t s_playingFlags[PLAYING_COUNT] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0,
                                                    0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 4, 2};
constexpr uint32_t OBSERVING_COUNT = 9;
constexpr uint32_t s_observingCodes[OBSERVING_COUNT] = {13, 15, 91, 96, 98, 114, 116, 122, 123};
// No preference here also occurs in s_playingPrefs, so a child found in both modes keeps a
// separate placement for each. Code 13 uses preference 4 while playing and 5 while observing.
constexpr uint32_t s_observingPrefs[OBSERVING_COUNT] = {5, 9, 17, 19, 20, 25, 28, 30, 35};
constexpr uint32_t s_observingFlags[OBSERVING_COUNT] = {0, 0, 0, 0, 0, 0, 0, 1, 0};

}  // namespace

bool GmViewIsMobileLayout() {
    return s_mobileLayout;
}

void GmViewSetMobileLayout(bool mobile) {
    s_mobileLayout = mobile;
}

// Keeps one hide bit per show type, so independent reasons to hide a child add up and it is
// visible only when no bit is left. Hiding with types 1 and 3 gives 0x02 | 0x08 = 0x0A; showing
// type 1 again leaves 0x08, and the child stays hidden.
void GmViewSetShown(FrameId gameView, uint32_t code, bool show, uint32_t showType) {
    ASSERT_TEXT(code < CONTROL_DIRECTLY_MAPPED_TERM, "controlCode < CONTROL_DIRECTLY_MAPPED_TERM");
    ASSERT_TEXT(showType < SHOW_TYPES, "showType < SHOW_TYPES");
    uint8_t& byte = s_hideBytes[code];
    const auto bit = uint8_t(1u << showType);
    byte = show ? uint8_t(byte & ~bit) : uint8_t(byte | bit);
    // The byte is updated even when the child does not exist, so the state is kept and
    // GmViewIsCodeHidden can report it later.
    if (const FrameId child = FrameGetChild(gameView, code))
        FrameShow(child, byte == 0);
}

// Accepts the code CONTROL_DIRECTLY_MAPPED_TERM itself, which GmViewSetShown rejects, because the
// observer party frames have their byte there. Larger codes count as not hidden instead of reading
// past the array.
bool GmViewIsCodeHidden(FrameId /*gameView*/, uint32_t code) {
    return code <= CONTROL_DIRECTLY_MAPPED_TERM && s_hideBytes[code] != 0;
}

// Clears the bytes only. Frames that are already hidden stay so until a later call shows them.
void GmViewResetShown() {
    for (uint8_t& byte : s_hideBytes)
        byte = 0;
}

namespace {

struct ObserverFrameWalk {
    bool show;
};
// Tests the code of each child visited because several party frames can carry the same one.
// Returning true after a match lets the walk go on to the others.
bool ShowObserverFrame(void* user, FrameId child) {
    if (FrameGetChildCode(child) == CONTROL_DIRECTLY_MAPPED_TERM)
        FrameShow(child, static_cast<ObserverFrameWalk*>(user)->show);
    return true;
}

}  // namespace

// Sets or clears one show type's bit over a fixed range of codes. Type 1 covers 10 to 146 and type
// 2 the slightly smaller 11 to 144, so codes 10, 145 and 146 react to type 1 alone. Other types,
// including the 3 used for placement, assert and change nothing.
void GmViewSetShownAll(FrameId gameView, uint32_t showType, bool show) {
    uint32_t first = 0;
    uint32_t last = 0;
    switch (showType) {
        case 1:
            first = 10;
            last = 146;
            break;
        case 2:
            first = 11;
            last = 144;
            break;
        default:
            ASSERT_TEXT(false, "No valid case for switch variable");
            return;
    }
    for (uint32_t code = first; code <= last; ++code)
        GmViewSetShown(gameView, code, show, showType);
    // Must come after the loop, which may have changed the party window's byte. The whole byte is
    // copied, so hide bits of other types carry over to the split-off frames as well.
    if (MissionCliIsObserver()) {
        // The party frames split off the party window share its byte.
        s_hideBytes[CONTROL_DIRECTLY_MAPPED_TERM] = s_hideBytes[GM_VIEW_CODE_PARTY];
        ObserverFrameWalk walk{s_hideBytes[GM_VIEW_CODE_PARTY] == 0};
        FrameWalkChildren(gameView, FRAME_RELATION_FIRST_CHILD, ShowObserverFrame, &walk);
    }
}

uint32_t GmViewGetFlags() {
    return s_flags;
}

// Clears first and sets afterwards, so a bit given in both arguments ends up set. With flags 0x5,
// set 0x4 and clear 0x5 the result is 0x4.
void GmViewSetFlags(uint32_t set, uint32_t clear) {
    s_flags = set | (s_flags & ~clear);
}

const GmViewCamera& GmViewGetCamera() {
    return s_camera;
}

void GmViewSetCamera(const GmViewCamera& camera) {
    s_camera = camera;
}

// Resets the flags, size, camera and hide bytes, but not the creation time or the mobile layout
// flag.
void GmViewInitState() {
    s_flags = 0;
    s_size[0] = s_size[1] = 0.0f;
    s_camera = {};
    GmViewResetShown();
}

uint32_t GmViewGetCreateTime() {
    return s_createTime;
}

void GmViewSetCreateTime(uint32_t ms) {
    s_createTime = ms;
}

void GmViewGetSize(float size[2]) {
    size[0] = s_size[0];
    size[1] = s_size[1];
}

void GmViewSetSize(const float size[2]) {
    s_size[0] = size[0];
    s_size[1] = size[1];
}

// Returns 0 for a code without a title, so callers must treat 0 as "no title" and not as a text
// id.
uint32_t GmViewGetChildTitle(uint32_t code) {
    for (const ChildTitle& entry : s_titles)
        if (entry.code == code)
            return entry.title;
    return 0;
}

// Applies one stored window preference to its child: first the position, then the visibility. The
// index refers to the table of the current mode, so 20 is valid while playing (30 rows) but
// asserts while observing (9 rows).
void GmViewApplyPlacement(FrameId gameView, uint32_t index) {
    GmMovableWindows table{};
    GmViewGetCustomizeInfo(gameView, &table);
    ASSERT_TEXT(index < table.count, "customizeIndex < create.codeCount");
    const uint32_t code = table.childCodes[index];
    PrefWindow window{};
    PrefGetWindow(table.prefIds[index], &window);
    // The record's anchor bits and numbers as the frame keeps them (the
    // same conversion that stored them).
    PrefFramePosition stored{};
    PrefPositionFromWindow(window, &stored);
    const FramePosition position{stored.flags, stored.p[0], stored.p[1], stored.p[2], stored.p[3]};
    // A child the mobile layout leaves unnamed keeps the place that layout
    // gives it.
    const FrameId child = FrameGetChild(gameView, code);
    const char16_t* name = child ? FrameGetName(child) : nullptr;
    // Outside the mobile layout every existing child is moved; in it, only a child with a
    // non-empty name. The visibility below is applied either way.
    if (child && !(GmViewIsMobileLayout() && !(name && *name)))
        FrameSetPosition(child, &position);
    // Mask 0x5 joins flags 0x1 and 0x4: a child without a check box, or one that is always shown,
    // ignores the stored PREF_WINDOW_SHOWN bit. Code 11 has flag 1 and is therefore shown whatever
    // the preference says.
    const bool shown = (table.flags[index] & 0x5) != 0 || (window.flags & PREF_WINDOW_SHOWN) != 0;
    // Show type 3 holds the player's own choice. Showing here clears only that bit, so a child
    // hidden by type 1 or 2 stays hidden.
    GmViewSetShown(gameView, code, shown, 3);
}

// Finds the row by preference in the current mode's table. A preference that belongs to the other
// mode matches no row, and the call does nothing.
void GmViewApplyPlacementOfPref(FrameId gameView, uint32_t pref) {
    GmMovableWindows table{};
    GmViewGetCustomizeInfo(gameView, &table);
    for (uint32_t i = 0; i < table.count; ++i)
        if (table.prefIds[i] == pref) {
            GmViewApplyPlacement(gameView, i);
            return;
        }
}

void GmViewCreateStartMenuIcons(FrameId gameView) {
    // Counts down without the unsigned index wrapping: the test sees the old value and the body
    // the decremented one, so the last pass has item 0.
    for (uint32_t item = START_MENU_ITEMS; item-- > 0;) {
        const uint32_t code = GM_VIEW_CODE_START_ICON_FIRST + item;
        // Skipping a code that already has a child makes repeated calls harmless. Icons that are
        // no longer wanted are not removed here.
        if (GmStartMenuIsItemVisible(item) && GmStartMenuIsIconPlaced(item) &&
            !FrameGetChild(gameView, code))
            GmStartMenuCreateIcon(item, gameView, code);
    }
}

// Destroys the one child FrameGetChild finds. For a code that several children share, use
// GmViewDestroyAllChildren.
bool GmViewDestroyChild(FrameId gameView, uint32_t code) {
    const FrameId child = FrameGetChild(gameView, code);
    if (!child)
        return false;
    FrameDestroy(child);
    return true;
}

namespace {

struct DestroyWalk {
    uint32_t code;
};
bool DestroyOfCode(void* user, FrameId child) {
    // A frame already being destroyed can still turn up in the walk, and must not be destroyed a
    // second time.
    if (FrameGetChildCode(child) == static_cast<DestroyWalk*>(user)->code &&
        !FrameIsDestroying(child))
        FrameDestroy(child);
    return true;
}

}  // namespace

void GmViewDestroyAllChildren(FrameId gameView, uint32_t code) {
    DestroyWalk walk{code};
    FrameWalkChildren(gameView, FRAME_RELATION_FIRST_CHILD, DestroyOfCode, &walk);
}

// Chooses the table by whether the player is observing at the time of the call, so an index must
// not be kept across a change of mode. The record points at the constant arrays above; nothing is
// allocated and the caller frees nothing.
void GmViewGetCustomizeInfo(FrameId gameView, GmMovableWindows* out) {
    ASSERT_TEXT(out, "create");
    if (MissionCliIsObserver())
        *out = {gameView,         GM_VIEW_FIRST_FREE_CODE, OBSERVING_COUNT,
                s_observingCodes, s_observingFlags,        s_observingPrefs};
    else
        *out = {gameView,       GM_VIEW_FIRST_FREE_CODE, PLAYING_COUNT,
                s_playingCodes, s_playingFlags,          s_playingPrefs};
}
