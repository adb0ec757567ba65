// The observable games list's rules (see ObGameList.h). The windows that
// show the list build on these.
#include "Vh/Ui/Game/Observe/ObGameList.h"

#include "Base/Rtl/Assert.h"

namespace {

// Display category of game categories 1..9 (0 depends on the event).
constexpr uint32_t OB_CATEGORY_OF_GAME[OB_GAME_CATEGORIES] = {
    OB_CATEGORY_NONE, 7, 3, 4, 5, 8, 9, 6, 2, 1};

constexpr uint32_t OB_MISSION_KIND_ICON_0 = 3;
constexpr uint32_t OB_MISSION_KIND_ICON_30 = 16;
// Series positions 1 to 6 get icon 1 and later ones icon 2.
constexpr uint32_t OB_SERIES_FIRST_HALF_LAST = 6;

}  // namespace

// The range check comes first because the value is used as a table index below. Category 0 has no
// fixed entry and is split by event id: 0 gives 10, 24 gives 0, 25 gives 12.
uint32_t ObGameCategoryOf(uint32_t gameCategory, uint32_t eventId) {
    if (gameCategory >= OB_GAME_CATEGORIES)
        return OB_CATEGORY_UNKNOWN;
    if (gameCategory != 0)
        return OB_CATEGORY_OF_GAME[gameCategory];
    if (eventId == 0)
        return OB_CATEGORY_NO_EVENT;
    return eventId <= OB_EVENT_SPECIAL_LAST ? OB_CATEGORY_EVENT : OB_CATEGORY_LATER_EVENT;
}

// Category 3 gives flag 30. Categories above 8 give 0, which callers must read as "not
// remembered", not as a flag number.
uint32_t ObGameCategoryPrefFlag(uint32_t displayCategory) {
    if (displayCategory > OB_PREF_FLAG_LAST_STORED_CATEGORY)
        return 0;
    return OB_PREF_FLAG_FIRST_CATEGORY + displayCategory;
}

// The event decides first; the mission counts only for event 0 or ids above 14. Event 2 gives icon
// 23, event 7 gives icon 7.
uint32_t ObGameEntryIcon(uint32_t eventId, const ObMissionIconRow& mission) {
    switch (eventId) {
        case 1:
        case 2:
        case 3:
            return 21 + eventId;
        case 13:
            return 29;
        case 14:
            return 28;
        default:
            if (eventId >= 4 && eventId <= 12)
                return eventId;
            break;
    }
    if (mission.kind == OB_MISSION_KIND_ICON_0)
        return 0;
    if (mission.kind == OB_MISSION_KIND_ICON_30)
        return 30;
    if (mission.missionId == OB_MISSION_ID_ICON_3)
        return 3;
    if (mission.seriesPosition == 0)
        return OB_ICON_NONE;
    return mission.seriesPosition <= OB_SERIES_FIRST_HALF_LAST ? 1 : 2;
}

bool ObGameCardAdvance(ObCardClock* clock, uint32_t nowMs) {
    ASSERT_TEXT(clock, "clock");
    // Unsigned: a millisecond counter that wrapped still gives the time passed.
    const uint32_t passed = nowMs - clock->lastUpdateMs;
    if (passed < OB_CARD_MINUTE_MS)
        return false;
    // 150000 ms passed adds 2 minutes.
    clock->minutes += passed / OB_CARD_MINUTE_MS;
    clock->lastUpdateMs = nowMs;
    return true;
}
