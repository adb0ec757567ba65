// The start menu's items and the shortcut icons. See Vh/Ui/Game/GmStartMenu.h.
#include "Vh/Ui/Game/GmStartMenu.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Text/Text.h"
#include "Vh/Char/Cli/CharScore.h"
#include "Vh/Mission/Cli/MissionClient.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Net/Cli/GcPlatform.h"
#include "Vh/Party/PartyCli.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Game/GmStartMenuIcon.h"

#include <cmath>

namespace {

// Drives a fixed menu from a table: each row gives an item's key command, label, preference
// record, rule bits and touch page. The visibility and enabling functions test those bits against
// the mission state, read through the shared s_world pointer, and an item is usable only when both
// agree. Shortcut icons take a second path, in which a placed icon's anchors and offsets are
// converted to a preference record and converted back when the icon is next created. Both
// conversions must use the same flag table and the same order of values.
struct SmItem {
    uint32_t keyCommand;
    uint32_t textId;
    uint32_t pref;
    uint32_t rules;
    uint32_t touchPage;
};

// Rule bits: visibility.
constexpr uint32_t SM_SHOW_GAME_MAP = 0x10;
constexpr uint32_t SM_SHOW_OUTPOST = 0x200;
constexpr uint32_t SM_SHOW_OBSERVING = 0x100;
constexpr uint32_t SM_HIDE_OBSERVING = 0x80;
constexpr uint32_t SM_HIDE_HANDHELD = 0x4000;
// Rule bits: enabling.
constexpr uint32_t SM_NEED_OUTPOST = 0x400;
constexpr uint32_t SM_OFF_OBSERVING = 0x40;
constexpr uint32_t SM_OFF_MISSION_TYPE_4 = 0x4;
constexpr uint32_t SM_OFF_MISSION_FLAG = 0x1000;
constexpr uint32_t SM_NEED_SCORES = 0x2000;
constexpr uint32_t SM_OFF_CHAPTER_FIVE = 0x8;

constexpr uint32_t SM_MISSION_TYPE_OFF = 4;
constexpr uint32_t SM_MISSION_FLAG_OFF = 0x80000;
constexpr uint32_t SM_MISSION_FLAG_SCORES = 0x40000;

// The row position is the item number, so inserting or moving a row also shifts SM_ITEM_DECK and
// SM_ITEM_PARTY_SEARCH. Rules combine by OR: item 0 has 0x4048, which is hidden on the handheld
// (0x4000), off while observing (0x40) and off in chapter five (0x8). Items 10 and 11 share
// preference 49, and items 13 and 14 share 51, so each pair has a single stored icon place.
constexpr SmItem SM_ITEMS[START_MENU_ITEMS] = {
    {184, 843, 39, 0x4048, 5}, {138, 844, 40, 0x48, 4},     {143, 35893, 41, 0x40, 15},
    {135, 846, 42, 0, 0},      {185, 847, 43, 0, 1},        {186, 848, 44, 0, 2},
    {228, 69098, 45, 0, 3},    {139, 849, 46, 0x48, 5},     {140, 850, 47, 0, 0},
    {182, 851, 48, 0x4, 8},    {194, 852, 49, 0x480, 9},    {194, 853, 49, 0x100, 0},
    {141, 854, 50, 0, 0},      {191, 855, 51, 0x10, 0},     {191, 47732, 51, 0x1200, 11},
    {142, 856, 53, 0x40, 13},  {189, 1151, 54, 0x2000, 14},
};
constexpr uint32_t SM_ITEM_DECK = 2;
constexpr uint32_t SM_TEXT_DECK_CHAPTER_FIVE = 78943;
constexpr uint32_t SM_ITEM_PARTY_SEARCH = 14;

// Preference window flags of a placed icon and the frame position flags
// they stand for.
constexpr uint32_t SM_PREF_LEFT = 0x4;
constexpr uint32_t SM_PREF_TOP = 0x8;
constexpr uint32_t SM_PREF_RIGHT = 0x10;
constexpr uint32_t SM_PREF_BOTTOM = 0x20;
// Read in both directions: GmStartMenuCreateIcon turns preference flags into frame flags, and
// GmStartMenuPlaceIcon does the reverse.
constexpr struct {
    uint32_t pref;
    uint32_t frame;
} SM_POSITION_BITS[] = {
    {START_MENU_PREF_NOT_PLACED, FRAME_POS_FORM},
    {SM_PREF_LEFT, FRAME_POS_LEFT},
    {SM_PREF_TOP, FRAME_POS_TOP},
    {SM_PREF_RIGHT, FRAME_POS_RIGHT},
    {SM_PREF_BOTTOM, FRAME_POS_BOTTOM},
};

bool SmHasScores() {
    // A cursor of 0 starts the enumeration afresh, so one step is enough to tell whether an entry
    // exists.
    uint32_t cursor = 0;
    return CharCliScoreEnum(&cursor) != 0;
}

// Filled by position, so the order must follow the fields of GmStartMenuWorld. Several fields have
// the same function type, and swapping two of them would still compile.
const GmStartMenuWorld SM_DEFAULT_WORLD = {
    MissionCliGetMap,
    MissionCliIsObserver,
    MissionCliGetMissionType,
    MissionCliGetMissionFlags,
    MissionCliIsChapterFive,
    PartyCliGetPlayerPartyId,
    SmHasScores,
    GcPlatformIsSteamDeck,
};
// Never null, since GmStartMenuSetWorld replaces null with the defaults; the rule functions rely
// on this and call through it unchecked.
const GmStartMenuWorld* s_world = &SM_DEFAULT_WORLD;

const SmItem& Item(uint32_t item) {
    ASSERT_TEXT(item < START_MENU_ITEMS, "item < START_MENU_ITEMS");
    return SM_ITEMS[item];
}

FrameId SmMakeIcon(uint32_t item, FrameId parent, uint32_t code) {
    // An old child with this code goes first, so that later lookups by code find the new icon.
    if (const FrameId old = FrameGetChild(parent, code))
        FrameDestroy(old);
    return FrameCreate(parent, 0, code, GmStartMenuIconProc, item, nullptr);
}

// Of three distances (near edge, far edge, centre) the strictly smallest,
// the earlier one on a tie: the anchor bits of that choice.
uint32_t SmNearest(float toNear, float toFar, float toCentre, uint32_t nearBit, uint32_t farBit) {
    // With distances 30 to the near edge, 10 to the far edge and 10 to the centre, the far edge
    // wins: it beats 30, and the centre is not strictly smaller than 10.
    uint32_t bits = nearBit;
    float best = toNear;
    if (toFar < best) {
        bits = farBit;
        best = toFar;
    }
    // The centre has no bit of its own; zero on an axis means that neither edge is the anchor.
    if (toCentre < best)
        bits = 0;
    return bits;
}

}  // namespace

uint32_t GmStartMenuGetItemPref(uint32_t item) {
    return Item(item).pref;
}

uint32_t GmStartMenuGetItemTouchPage(uint32_t item) {
    return Item(item).touchPage;
}

const char16_t* GmStartMenuGetItemText(uint32_t item) {
    const SmItem& row = Item(item);
    return TextEncodeId(item == SM_ITEM_DECK && s_world->chapterFive() ? SM_TEXT_DECK_CHAPTER_FIVE
                                                                       : row.textId);
}

// Each show or hide bit can only rule an item out, so an item with rules 0 is always visible. Item
// 10 (0x480) hides while observing and item 11 (0x100) shows only then, which keeps the two apart.
bool GmStartMenuIsItemVisible(uint32_t item) {
    const uint32_t rules = Item(item).rules;
    const uint32_t map = s_world->mapKind();
    if ((rules & SM_SHOW_GAME_MAP) && map != MISSION_MAP_GAME)
        return false;
    if ((rules & SM_SHOW_OUTPOST) && map != MISSION_MAP_OUTPOST)
        return false;
    if ((rules & (SM_SHOW_OBSERVING | SM_HIDE_OBSERVING)) != 0) {
        const bool observing = s_world->observing();
        if ((rules & SM_SHOW_OBSERVING) && !observing)
            return false;
        if ((rules & SM_HIDE_OBSERVING) && observing)
            return false;
    }
    return !(rules & SM_HIDE_HANDHELD) || !s_world->handheld();
}

// Ignores the visibility bits: item 11 counts as enabled even when nobody is observing. Callers
// that need both answers use GmStartMenuIsItemUsable.
bool GmStartMenuIsItemEnabled(uint32_t item) {
    const uint32_t rules = Item(item).rules;
    const uint32_t map = s_world->mapKind();
    if ((rules & SM_NEED_OUTPOST) && map != MISSION_MAP_OUTPOST)
        return false;
    if ((rules & SM_OFF_OBSERVING) && s_world->observing())
        return false;
    if ((rules & SM_OFF_MISSION_TYPE_4) && s_world->missionType() == SM_MISSION_TYPE_OFF)
        return false;
    if ((rules & SM_OFF_MISSION_FLAG) && (s_world->missionFlags() & SM_MISSION_FLAG_OFF))
        return false;
    // Either condition is enough: a game map whose mission has the scores flag, or an existing
    // score entry. In an outpost the flag does not count, so item 16 then needs an entry.
    if ((rules & SM_NEED_SCORES) &&
        !(map == MISSION_MAP_GAME && (s_world->missionFlags() & SM_MISSION_FLAG_SCORES)) &&
        !s_world->hasScores())
        return false;
    // Disabled only when the rule bit, a game map and chapter five all hold together.
    return !(rules & SM_OFF_CHAPTER_FIVE) || map != MISSION_MAP_GAME || !s_world->chapterFive();
}

bool GmStartMenuIsItemUsable(uint32_t item) {
    if (!GmStartMenuIsItemVisible(item) || !GmStartMenuIsItemEnabled(item))
        return false;
    return item != SM_ITEM_PARTY_SEARCH || s_world->partyId() != 0;
}

void GmStartMenuGetItemKey(uint32_t item, uint32_t* keyCommand, uint32_t* osKey) {
    const uint32_t command = Item(item).keyCommand;
    if (keyCommand)
        *keyCommand = command;
    if (osKey) {
        // Index 0 asks for the first key bound to the command. A key of 117 or above is reported
        // as START_MENU_NO_KEY, the same as no binding.
        uint32_t index = 0;
        uint32_t key = 0;
        *osKey = FrameEnumOsKey(command, &index, &key) && key < START_MENU_NO_KEY
                     ? key
                     : START_MENU_NO_KEY;
    }
}

uint32_t GmStartMenuFindItemByKey(uint32_t keyCommand, uint32_t* enumIndex) {
    ASSERT_TEXT(enumIndex, "enumIndex");
    uint32_t count = 0;
    for (uint32_t item = 0; item < START_MENU_ITEMS; ++item) {
        if (SM_ITEMS[item].keyCommand != keyCommand)
            continue;
        // Counts matches, not rows. For command 194 and index 0 this returns item 10 and sets the
        // index to 1; the next call returns item 11 and sets 2; a third finds nothing and leaves
        // it at 2.
        if (count++ == *enumIndex) {
            ++*enumIndex;
            return item;
        }
    }
    return START_MENU_NONE;
}

bool GmStartMenuIsIconPlaced(uint32_t item) {
    PrefWindow window{};
    PrefGetWindow(Item(item).pref, &window);
    return !(window.flags & START_MENU_PREF_NOT_PLACED);
}

void GmStartMenuCreateIcon(uint32_t item, FrameId parent, uint32_t code) {
    PrefWindow window{};
    PrefGetWindow(Item(item).pref, &window);
    const FrameId icon = SmMakeIcon(item, parent, code);
    if (!icon)
        return;
    FramePosition position{};
    for (const auto& bit : SM_POSITION_BITS)
        if (window.flags & bit.pref)
            position.flags |= bit.frame;
    // The record keeps the second and fourth values exchanged.
    position.x0 = window.v[0];
    // A record of {10, 50, 60, 20} gives x0 10, y0 20, x1 60 and y1 50.
    position.y0 = window.v[3];
    position.x1 = window.v[2];
    position.y1 = window.v[1];
    FrameSetPosition(icon, &position);
}

void GmStartMenuPlaceIcon(uint32_t item, FrameId parent, uint32_t code, const float point[2]) {
    const uint32_t pref = Item(item).pref;
    const FrameId icon = SmMakeIcon(item, parent, code);
    // Leaving here keeps the stored record as it was, since nothing has been written yet.
    if (!icon)
        return;
    float extent[2] = {};
    FrameGetPlacement(parent, nullptr, extent, nullptr, nullptr);
    const float unlimited[2] = {0, 0};
    float size[2] = {};
    FrameCalcSize(icon, unlimited, size);
    const float x = point[0], y = point[1];
    // Each axis is decided separately. In a parent 1000 wide, a 50 wide icon at x 900 is 900 from
    // the left, 50 from the right and 425 from the centre, so it anchors right. On the y axis the
    // near edge is the bottom.
    const uint32_t anchors =
        SmNearest(std::fabs(x), std::fabs(x + size[0] - extent[0]),
                  std::fabs(x + size[0] / 2 - extent[0] / 2), FRAME_POS_LEFT, FRAME_POS_RIGHT) |
        SmNearest(std::fabs(y), std::fabs(y + size[1] - extent[1]),
                  std::fabs(y + size[1] / 2 - extent[1] / 2), FRAME_POS_BOTTOM, FRAME_POS_TOP);
    FrameSetRectAnchored(icon, point, size, anchors);

    // Read back from the frame because the record needs the position as stored for the chosen
    // anchors, not the raw point.
    FramePosition position{};
    FrameGetPosition(icon, &position);
    // Exchanges y0 and y1 just as GmStartMenuCreateIcon expects; changing the order on one side
    // only would misplace restored icons.
    PrefWindow window{START_MENU_PREF_WRITTEN,
                      {position.x0, position.y1, position.x1, position.y0}};
    // The not-placed entry is skipped, so a position carrying FRAME_POS_FORM cannot mark a just
    // placed icon as removed.
    for (const auto& bit : SM_POSITION_BITS)
        if (bit.pref != START_MENU_PREF_NOT_PLACED && (position.flags & bit.frame))
            window.flags |= bit.pref;
    PrefSetWindow(pref, window);
}

void GmStartMenuRemoveIcon(uint32_t item, FrameId parent, uint32_t code) {
    const uint32_t pref = Item(item).pref;
    if (const FrameId icon = FrameGetChild(parent, code))
        FrameDestroy(icon);
    // For an item that shares its preference with another, this clears the stored place for both.
    const PrefWindow window{START_MENU_PREF_WRITTEN | START_MENU_PREF_NOT_PLACED, {0, 0, 0, 0}};
    PrefSetWindow(pref, window);
}

// Keeps the pointer rather than a copy, so an installed world must outlive its use.
void GmStartMenuSetWorld(const GmStartMenuWorld* world) {
    s_world = world ? world : &SM_DEFAULT_WORLD;
}

const GmStartMenuWorld& GmStartMenuGetDefaultWorld() {
    return SM_DEFAULT_WORLD;
}
