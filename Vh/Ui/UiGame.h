// The game frame "Game" (child 2 of the root): the interface's state
// machine. It leads the player from the login through character selection,
// the store and character creation to the loading screen and the game view,
// and back when the player leaves the game, logs out or loses the
// connection. It chooses where a character enters the world, sends the map
// connection and travel requests, loads the map when the server says so,
// applies the download mode of each phase (on the second tick after it was
// chosen), answers UI_MSG_GET_STATE and sends the character summary when
// the player leaves a map or the game server asks for it.
//
// The loading screen is LdFrameProc (Vh/Ui/Loading/LdFrame.h), the pre-game
// screen UiPregameProc (Vh/Ui/Pregame/UiPregame.h), the network wait boxes
// DlgNetCancelProc (Vh/Ui/Dialog/DlgNetCancel.h). Children that later
// windows fill in (the reconnect dialogs, the options window, the account
// editor, the concise-skill offer) are created through their procedures
// below, which are plain frames in their first form and log their creation
// at Debug.
//
// Everything the frame reads from a broadcast comes from a server reply:
// map ids and missions are checked against the tables (a mission of
// MISSIONS or more, or of type 21, becomes mission 0), a spawn point or
// heading that is not finite refuses the camera start with a log line, a
// district language or territory out of range leaves the district
// preferences unchanged, a summary with a profession above 10 or a
// component that is not an item is not sent (one Error line), and result
// codes it does not know go to the error box.
//
// Invariants:
// - One game frame at a time (asserted at creation and destruction).
// - A download mode chosen for a phase is applied on the second tick after
//   it was chosen, once; a newer choice restarts the count.
// - Event thread only.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

// The interface's states (the answer of UI_MSG_GET_STATE).
enum EUiState : uint32_t {
    UI_STATE_ACCOUNT_EDIT = 0,
    UI_STATE_PREGAME_LOGIN = 1,
    UI_STATE_PREGAME_CHAR_SELECT = 2,
    UI_STATE_PREGAME_CHAR_CREATE_PREPARE = 3,
    UI_STATE_CHAR_CREATE = 4,
    UI_STATE_PREGAME = 5,
    UI_STATE_STORE = 6,
    UI_STATE_LOADING = 7,
    UI_STATE_GAME = 8,
    UI_STATE_GAME_LEAVING = 9,
    UI_STATE_NONE = 10,
};

// Game UI messages of the state machine (FRAME_MSG_GAME + n).
constexpr uint32_t UI_MSG_GAME_VIEW_READY = FRAME_MSG_GAME + 0x70;
constexpr uint32_t UI_MSG_LOADING_PROGRESS = FRAME_MSG_GAME + 0x76;
constexpr uint32_t UI_MSG_GAME_LEAVING = FRAME_MSG_GAME + 0x8f;
// Whisper to a character: p1 its name (the game view hands it to the chat;
// the friends list sends the same number as GM_FRIENDS_UI_WHISPER).
constexpr uint32_t UI_MSG_CHAT_WHISPER_TO = FRAME_MSG_GAME + 0x92;
constexpr uint32_t UI_MSG_CHAR_CREATE_BEGIN = FRAME_MSG_GAME + 0x95;
constexpr uint32_t UI_MSG_MAP_LOAD = FRAME_MSG_GAME + 0x98;
constexpr uint32_t UI_MSG_SUMMARY_REQUEST = FRAME_MSG_GAME + 0x9b;
constexpr uint32_t UI_MSG_MESSAGE_BOX_1 = FRAME_MSG_GAME + 0xaa;  // p1 coded text
constexpr uint32_t UI_MSG_CONNECTION_CLOSED = FRAME_MSG_GAME + 0x110;
constexpr uint32_t UI_MSG_LOADING_SCREEN = FRAME_MSG_GAME + 0x111;
constexpr uint32_t UI_MSG_MAP_CONNECT_RESULT = FRAME_MSG_GAME + 0x112;
constexpr uint32_t UI_MSG_PRELOAD_SKILL_ICONS = FRAME_MSG_GAME + 0x113;
constexpr uint32_t UI_MSG_MESSAGE_BOX_2 = FRAME_MSG_GAME + 0x13e;  // p1 {.., coded text}
constexpr uint32_t UI_MSG_FRONT_END_LEFT = FRAME_MSG_GAME + 0x16c;
constexpr uint32_t UI_MSG_KEEPS_FRONT_END = FRAME_MSG_GAME + 0x16d;  // p2 uint32_t* answer
constexpr uint32_t UI_MSG_REENTER = FRAME_MSG_GAME + 0x174;
constexpr uint32_t UI_MSG_GET_STATE = FRAME_MSG_GAME + 0x175;  // p2 uint32_t* state
constexpr uint32_t UI_MSG_TRAVEL_CANCELLED = FRAME_MSG_GAME + 0x176;
constexpr uint32_t UI_MSG_TRAVEL_MISSION_549 = FRAME_MSG_GAME + 0x17e;
constexpr uint32_t UI_MSG_TRAVEL_DISTRICT = FRAME_MSG_GAME + 0x17f;  // p1 District*
constexpr uint32_t UI_MSG_TRAVEL_OWN_MISSION = FRAME_MSG_GAME + 0x180;
constexpr uint32_t UI_MSG_TRAVEL_RETURN = FRAME_MSG_GAME + 0x181;
constexpr uint32_t UI_MSG_TRAVEL_MISSION = FRAME_MSG_GAME + 0x182;  // p1 {mission, territory,
                                                                    // language, district number}
constexpr uint32_t UI_MSG_OPEN_GAME_MENU = FRAME_MSG_GAME + 0x171;
constexpr uint32_t UI_MSG_OPEN_OPTIONS = FRAME_MSG_GAME + 0x172;

// Children of the game frame by code.
enum EUiGameChild : uint32_t {
    UI_GAME_CHILD_LOADING = 0,
    UI_GAME_CHILD_ACCOUNT_EDIT = 2,
    UI_GAME_CHILD_CHAR_CREATE = 3,
    UI_GAME_CHILD_STORE = 4,
    UI_GAME_CHILD_PREGAME = 5,
    UI_GAME_CHILD_GAME_VIEW = 6,
    UI_GAME_CHILD_SKILL_OFFER = 7,
    UI_GAME_CHILD_NET_WAIT = 8,
    UI_GAME_CHILD_RECONNECT = 9,
    UI_GAME_CHILD_RECONNECT_OFFER = 10,
    UI_GAME_CHILD_MSG_BOX_1 = 11,
    UI_GAME_CHILD_MSG_BOX_2 = 12,
    UI_GAME_CHILD_CONNECTING = 13,
    UI_GAME_CHILD_ERROR = 16,
    UI_GAME_CHILD_ERROR_CLOSED = 17,
    UI_GAME_CHILD_LANGUAGE_NOTICE = 18,  // a language the account may not use (text 1382)
};
// Error box kinds of the connection results.
constexpr uint32_t UI_GAME_ERROR_KIND_CONNECT = 29;
constexpr uint32_t UI_GAME_ERROR_KIND_CLOSED = 31;

// The pre-game frame's messages the state machine sends.
constexpr uint32_t UI_PREGAME_MSG_RESUME = 86;
constexpr uint32_t UI_PREGAME_MSG_CREATE_BEGIN = 87;
constexpr uint32_t UI_PREGAME_MSG_GET_STATE = 94;  // answers 1, 2, 3 or 5
// p1 const char16_t*[3] {name, password, character}; the password is wiped
// after the call: the frame copies what it keeps.
constexpr uint32_t UI_PREGAME_MSG_AUTO_LOGIN = 95;
constexpr uint32_t UI_PREGAME_MSG_LOGGED_IN = 96;  // p1 login info
constexpr uint32_t UI_PREGAME_MSG_STORE_LEFT = 98;
constexpr uint32_t UI_PREGAME_MSG_SHOW = 99;  // p1 0 hidden, 1 shown
// The loading screen's message once the view exists.
constexpr uint32_t UI_LOADING_MSG_DONE = 86;

// A travel request: where the character goes next.
enum EUiTravelKind : uint32_t {
    UI_TRAVEL_DISTRICT = 0,
    UI_TRAVEL_MISSION = 1,
    UI_TRAVEL_RETURN = 2,
    UI_TRAVEL_NONE = 3,
};
struct UiTravelRequest {
    uint32_t district[4];  // mission, territory, language, instance
    uint32_t districtNumber;
    int32_t language;   // -1: any
    uint32_t mission;   // MISSIONS: none
    int32_t territory;  // -3: unchanged
    uint32_t kind;      // EUiTravelKind
};
static_assert(sizeof(UiTravelRequest) == 36, "nine words");
void UiTravelRequestInitNone(UiTravelRequest* request);
void UiTravelRequestInitDistrict(UiTravelRequest* request, const uint32_t district[4]);
void UiTravelRequestInitMission(UiTravelRequest* request, uint32_t mission);
void UiTravelRequestInitMissionEx(UiTravelRequest* request, uint32_t mission,
                                  uint32_t districtNumber, int32_t language, int32_t territory);

// The pre-game notifications' records.
struct UiLoginInfo {
    uint32_t accountKey[4];
    const char16_t* accountName;
    uint32_t lastDistrict[4];
};

// The state (UI_MSG_GET_STATE broadcast with UI_STATE_NONE as default).
uint32_t UiGetState();

// Entering the game with a character: mission (MISSIONS: none), district
// record (null or empty: none), friend status, the character's summary
// record.
void UiGameEnterGame(FrameId frame, uint32_t mission, const uint32_t* district, uint32_t status,
                     uint32_t summaryBytes, const void* summary);
void UiGameTravel(FrameId frame, const UiTravelRequest* request, uint32_t flag);
// The last request UiGameTravel was given.
const UiTravelRequest& UiGameGetLastTravel();
// Sends the character summary of the controlled player for a mission
// (MISSIONS: the current one) and location code when it changed.
void UiGameSendCharacterSummary(uint32_t mission, uint32_t locationCode);

// Keeps the district the server put the player in as the last visited one
// (preference values 3 and 4, and 5 and 6 unless it is international);
// false, with a log line and the preferences unchanged, when its language or
// territory is out of range.
bool UiGameKeepDistrict(uint32_t language, int32_t territory);

// The controlled player's look for the character summary. The character
// composites answer it once they are built; until then (null) there is none
// and no summary is sent.
struct UiGameSummaryLook {
    uint32_t appearance;  // packed appearance word
    uint32_t count;       // components, at most 5
    uint32_t ids[5];
    uint32_t colors[5];
    uint32_t extras[5];
    bool isItem[5];
};
using UiGameSummaryLookProc = bool (*)(UiGameSummaryLook* out);
void UiGameSetSummaryLookProc(UiGameSummaryLookProc proc);

// Where the summary goes (a test seam; null: GcApiSetCharacterSummary).
using UiGameSummarySendProc = void (*)(const char16_t* name, const uint8_t district[16],
                                       uint32_t bytes, const void* data);
void UiGameSetSummarySendProc(UiGameSummarySendProc proc);

// The download layer as the state machine uses it (a test seam; null
// members keep the real ones).
struct UiGameDownload {
    void (*setMode)(uint32_t mode);
    void (*requestManifestAll)();
    void (*cancelAll)();
};
void UiGameSetDownload(const UiGameDownload* download);

// The game frame's procedure, the message boxes and the root's menu class.
uint32_t UiGameProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t UiGameMsgBox1Proc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t UiGameMsgBox2Proc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t UiRootMenuProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t UiGameMenuProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// Root children of the menu class.
constexpr uint32_t UI_ROOT_CHILD_OPTIONS = 0;
constexpr uint32_t UI_ROOT_CHILD_GAME_MENU = 1;
// Keys of the root menu.
constexpr uint32_t UI_KEY_GAME_MENU = 135;
constexpr uint32_t UI_KEY_OPTIONS = 141;
constexpr uint32_t UI_KEY_OPTIONS_GAME = 193;
