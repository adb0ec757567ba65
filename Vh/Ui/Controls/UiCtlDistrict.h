// The district chooser: a compact drop list of the current map's districts
// (a territory, a language and, optionally, a numbered district), placed in
// the HUD and in map windows. Its last entry opens a modal selection
// dialog of three lists (region, language, district). A choice is reported
// to the parent (notify 7 with a UiCtlDistrict*, valid during the call) or,
// with UI_CTL_DISTRICT_STYLE_TRAVEL, confirmed by a message dialog and then
// broadcast as UI_CTL_DISTRICT_MSG_TRAVEL (never for the district the player
// is in). The parent sets where the player is with
// UI_CTL_DISTRICT_MSG_SET_CURRENT, which fills the list.
//
// Population counts come from the server through the shell's count cache
// (outside data): a count only bounds the numbered entries (one while the
// counts are unknown, at least one when known) and a district number above
// it still gets its own entry. Opening the list with unknown or stale
// counts asks for them and keeps the list disabled until they arrive; a
// travel request keeps it disabled until the game answers (0x10000119,
// 0x10000176, or 0x10000130 with a zero word).
//
// What the chooser reads of the game, the network client and the shell comes
// through UiCtlDistrictSetHost, which the UI shell fills at start-up; an
// unset member answers nothing known (no counts, account territory 7 and
// so no other territory offered, no present district, English), and the
// plain engine message dialog confirms a travel.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

struct UiCtlDistrict {
    uint32_t mission;   // UI_CTL_DISTRICT_NO_MISSION: none
    int32_t territory;  // UI_CTL_DISTRICT_INTERNATIONAL, 0..6; UI_CTL_DISTRICT_NO_TERRITORY: none
    uint32_t language;  // UI_CTL_DISTRICT_NO_LANGUAGE: none
    uint32_t instance;  // 0: any district; UI_CTL_DISTRICT_NO_INSTANCE: none
};
static_assert(sizeof(UiCtlDistrict) == 16, "four words");
constexpr uint32_t UI_CTL_DISTRICT_NO_MISSION = 883;
constexpr int32_t UI_CTL_DISTRICT_INTERNATIONAL = -2;
constexpr int32_t UI_CTL_DISTRICT_NO_TERRITORY = 7;
constexpr uint32_t UI_CTL_DISTRICT_NO_LANGUAGE = 18;
constexpr uint32_t UI_CTL_DISTRICT_NO_INSTANCE = 0xffffffff;
constexpr UiCtlDistrict UI_CTL_DISTRICT_NONE = {
    UI_CTL_DISTRICT_NO_MISSION, UI_CTL_DISTRICT_NO_TERRITORY, UI_CTL_DISTRICT_NO_LANGUAGE,
    UI_CTL_DISTRICT_NO_INSTANCE};
bool UiCtlDistrictEqual(const UiCtlDistrict& a, const UiCtlDistrict& b);

uint32_t UiCtlDistrictProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t UiCtlDistrictDlgProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// Styles of the chooser.
constexpr uint32_t UI_CTL_DISTRICT_STYLE_FULL_WIDTH = 0x1000;  // the list takes the whole width
constexpr uint32_t UI_CTL_DISTRICT_STYLE_TRAVEL = 0x2000;      // choices travel
constexpr uint32_t UI_CTL_DISTRICT_STYLE_WIDE = 0x4000;        // measured at the available width
// Messages: the chooser's current district (p1 const UiCtlDistrict*), to
// the chooser and to its dialog; the dialog's notifications to the chooser.
constexpr uint32_t UI_CTL_DISTRICT_MSG_SET_CURRENT = FRAME_MSG_EX;
constexpr uint32_t UI_CTL_DISTRICT_MSG_GET_WAIT = FRAME_MSG_EX + 1;      // p2 uint32_t* wait bits
constexpr uint32_t UI_CTL_DISTRICT_NOTIFY_CHOSEN = 7;                    // p1 UiCtlDistrict*
constexpr uint32_t UI_CTL_DISTRICT_DLG_NOTIFY_CONFIRMED = FRAME_MSG_EX;  // p1 UiCtlDistrict*
constexpr uint32_t UI_CTL_DISTRICT_DLG_NOTIFY_CANCELLED = FRAME_MSG_EX + 1;
constexpr uint32_t UI_CTL_DISTRICT_DLG_NOTIFY_CHANGED = FRAME_MSG_EX + 2;  // p1 UiCtlDistrict*
// Children.
constexpr uint32_t UI_CTL_DISTRICT_CHILD_LIST = 0;
constexpr uint32_t UI_CTL_DISTRICT_CHILD_SELECTION_DIALOG = 1;
constexpr uint32_t UI_CTL_DISTRICT_CHILD_CONFIRM = 2;
constexpr uint32_t UI_CTL_DISTRICT_DLG_CHILD_CONFIRM = 0;
constexpr uint32_t UI_CTL_DISTRICT_DLG_CHILD_CANCEL = 1;
constexpr uint32_t UI_CTL_DISTRICT_DLG_CHILD_DISTRICTS = 2;
constexpr uint32_t UI_CTL_DISTRICT_DLG_CHILD_LANGUAGES = 3;
constexpr uint32_t UI_CTL_DISTRICT_DLG_CHILD_REGIONS = 4;

// Game UI messages: the travel request the chooser broadcasts (p1 const
// UiCtlDistrict*; the game frame's mission travel), the counts that arrived
// (p1 const uint32_t[2] {mission, territory}) and the answers that end a
// travel wait.
constexpr uint32_t UI_CTL_DISTRICT_MSG_TRAVEL = FRAME_MSG_GAME + 0x182;
constexpr uint32_t UI_CTL_DISTRICT_MSG_COUNTS = FRAME_MSG_GAME + 0x173;
constexpr uint32_t UI_CTL_DISTRICT_MSG_TRAVEL_END_1 = FRAME_MSG_GAME + 0x119;
constexpr uint32_t UI_CTL_DISTRICT_MSG_TRAVEL_END_2 = FRAME_MSG_GAME + 0x176;
constexpr uint32_t UI_CTL_DISTRICT_MSG_TRAVEL_RESULT = FRAME_MSG_GAME + 0x130;  // p1 uint32_t*

// Wait bits (UiCtlDistrictGetWait).
constexpr uint32_t UI_CTL_DISTRICT_WAIT_COUNTS = 0x1;
constexpr uint32_t UI_CTL_DISTRICT_WAIT_TRAVEL = 0x2;
constexpr uint32_t UI_CTL_DISTRICT_WAIT_DIALOG = 0x4;
constexpr uint32_t UI_CTL_DISTRICT_WAIT_CONFIRM = 0x8;
uint32_t UiCtlDistrictGetWait(FrameId frameId);

// Entry data words of the drop list: territory (bits 24..31, signed),
// language (16..23), type (12..15), number (0..11).
enum EUiCtlDistrictEntry : uint32_t {
    UI_CTL_DISTRICT_ENTRY_ANY = 0,
    UI_CTL_DISTRICT_ENTRY_DIALOG = 1,
    UI_CTL_DISTRICT_ENTRY_MORE = 2,
    UI_CTL_DISTRICT_ENTRY_NUMBERED = 3,
};
constexpr uint32_t UI_CTL_DISTRICT_MORE_DATA = 0x07122000;
uint32_t UiCtlDistrictEntryData(uint32_t type, int32_t territory, uint32_t language,
                                uint32_t number);

// Texts.
constexpr uint32_t UI_CTL_DISTRICT_TEXT_ANY = 68155;
constexpr uint32_t UI_CTL_DISTRICT_TEXT_NUMBER = 68157;        // number 1
constexpr uint32_t UI_CTL_DISTRICT_TEXT_ENTRY = 68159;         // coded 1 label, coded 2 district
constexpr uint32_t UI_CTL_DISTRICT_TEXT_LABEL = 68160;         // coded 1 region, coded 2 language
constexpr uint32_t UI_CTL_DISTRICT_TEXT_REGION_FIRST = 68161;  // regions 0, 1..3, 4, 5: +0..+3
constexpr uint32_t UI_CTL_DISTRICT_TEXT_MORE = 68165;
constexpr uint32_t UI_CTL_DISTRICT_TEXT_CONFIRM_TRAVEL = 1144;
// Preference values of the last district visited outside the international
// territory.
constexpr uint32_t UI_CTL_DISTRICT_PREF_LAST_LANGUAGE = 5;
constexpr uint32_t UI_CTL_DISTRICT_PREF_LAST_TERRITORY = 6;
// Counts older than this are asked again when the list opens.
constexpr uint32_t UI_CTL_DISTRICT_COUNTS_NONE = 0;
constexpr uint32_t UI_CTL_DISTRICT_COUNTS_CURRENT = 1;
constexpr uint32_t UI_CTL_DISTRICT_COUNTS_STALE = 2;

struct UiCtlDistrictHost {
    uint32_t (*countsStatus)(uint32_t mission, int32_t territory);
    uint32_t (*counts)(uint32_t mission, int32_t territory, uint32_t language);  // after status
    void (*countsRequest)(uint32_t mission, int32_t territory);
    uint32_t (*interfaceLanguage)();
    uint32_t (*accountTerritory)();
    void (*presentDistrict)(UiCtlDistrict* out);  // where the player is
    FrameProcFn messageDialogProc;                // the game's message dialog
};
void UiCtlDistrictSetHost(const UiCtlDistrictHost* host);
