// The pre-game screen "Pregame": the full-screen frame behind the login
// screen, the character selection and the first step of character
// creation (child 5 of the game frame, style 0x80). It owns one slot per
// character of the account with the character's preview model, the camera's
// springs, the chapter scene, the title sound and music, and hosts three
// children in turn: the login frame (child 0), the selection frame
// (child 1) and the character-type choice panel (child 2); the download
// status "DnStat" is its child 3. It turns their notifications into its own
// for the state machine and answers the control messages 86..99 below.
//
// A non-null create parameter (the account name to log in with) starts at
// the login frame, which gets it; null starts at character selection.
//
// The chapter scene chosen by PREF_VALUE_PREGAME_SCENE stands behind it;
// the orbit camera (springs, modes, mouse drag and wheel) frames the focused
// character, and the login camera follows a scene's scripted path where it
// has one. A creation request from the selection opens the type choice
// panel (CharTypeChoice.h), whose choice goes on to the state machine.
//
// Invariants:
// - One pre-game screen at a time (asserted at creation).
// - Slots keep their indices: a deleted character leaves an empty slot; only
//   a list reset or the return to login empties the array.
// - Every deferred-equipment node names an existing slot with a model; timer
//   1 runs exactly while such nodes exist.
// - Event thread only.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Frame/Frame.h"

#include <cstdint>

class CUiChModel;
class CPreEnvironment;

// Control messages (p1 in, p2 out).
constexpr uint32_t PREGAME_MSG_CREATE_END = 86;
constexpr uint32_t PREGAME_MSG_CREATE_BEGIN = 87;
constexpr uint32_t PREGAME_MSG_GET_CREATE_HEIGHT = 88;  // p2 float*
constexpr uint32_t PREGAME_MSG_GET_CREATE_EXTENT = 89;  // p2 float[2]
constexpr uint32_t PREGAME_MSG_SET_CREATE_APPEARANCE = 90;
constexpr uint32_t PREGAME_MSG_SET_CREATE_ITEM = 91;  // p1 uint32_t[2] {item, slot}
constexpr uint32_t PREGAME_MSG_FOCUS_CREATE = 92;
constexpr uint32_t PREGAME_MSG_GET_CREATE_SLOT = 93;  // p2 uint32_t*
constexpr uint32_t PREGAME_MSG_GET_STATE = 94;        // p2 uint32_t* (also the result)
constexpr uint32_t PREGAME_MSG_LOGIN_FORWARD = 95;  // p1 const char16_t*[3] {name, password, char}
constexpr uint32_t PREGAME_MSG_LOGIN_DONE = 96;
constexpr uint32_t PREGAME_MSG_SET_CAMERA_MODE = 97;
constexpr uint32_t PREGAME_MSG_SELECT_FORWARD = 98;
constexpr uint32_t PREGAME_MSG_SHOW_ACTIVE = 99;  // p1 show flag

// Children by code.
constexpr uint32_t PREGAME_CHILD_LOGIN = 0;
constexpr uint32_t PREGAME_CHILD_SELECT = 1;
constexpr uint32_t PREGAME_CHILD_TYPE_CHOICE = 2;
constexpr uint32_t PREGAME_CHILD_DNSTAT = 3;

// Notifications to the state machine.
constexpr uint32_t PREGAME_NOTIFY_EDIT_ACCOUNT = 8;
constexpr uint32_t PREGAME_NOTIFY_EDIT_ACCOUNT_LOGIN = 10;
constexpr uint32_t PREGAME_NOTIFY_STORE = 11;
constexpr uint32_t PREGAME_NOTIFY_LOGGED_IN = 12;
constexpr uint32_t PREGAME_NOTIFY_PLAY = 13;
constexpr uint32_t PREGAME_NOTIFY_ACCOUNT_NAME = 14;
constexpr uint32_t PREGAME_NOTIFY_CREATE = 15;

// Timers.
constexpr uint32_t PREGAME_TIMER_EQUIPMENT = 1;
constexpr uint32_t PREGAME_TIMER_MUSIC = 2;

// Archive files.
constexpr uint32_t PREGAME_MUSIC_FILE = 134812;
constexpr uint32_t PREGAME_SOUND_FILE = 96693;
constexpr uint32_t PREGAME_MUSIC_REQUEST_FLAGS = 0x11;
constexpr uint32_t PREGAME_EQUIPMENT_REQUEST_FLAGS = 0x10;
// The owner tag of the screen's downloads: what it still waits for when it
// closes is cancelled with it.
constexpr uint32_t PREGAME_DOWNLOAD_OWNER = 18;
constexpr uint32_t PREGAME_SOUND_FLAGS = 0x41;
constexpr uint32_t PREGAME_MUSIC_FLAGS = 0x43;

// Camera modes.
enum EPregameCameraMode : int32_t {
    PREGAME_CAM_LOGIN = 0,
    PREGAME_CAM_CREATE_WIDE = 1,
    PREGAME_CAM_CREATE_CLOSE = 2,
    PREGAME_CAM_SELECT = 3,
};

uint32_t UiPregameProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// The screen's state: 1 login, 2 selection, 3 creation (type choice
// panel), 5 none (also without a screen).
uint32_t PregameGetState();

// What the screen asks of the download, sound and composite systems (a
// test seam; null members keep DownloadRequest, SndPlay, CompositeIsItem
// and CompositeManifestOf).
struct UiPregameHost {
    void (*request)(unsigned count, const uint32_t* ids, uint32_t flags);
    void (*play)(const char16_t* path, uint32_t flags);
    bool (*isItem)(uint32_t compositeId);
    void (*manifest)(uint32_t count, const uint32_t* compositeIds, TArray<uint32_t>* files);
};
void UiPregameSetHost(const UiPregameHost* host);

// What the screen holds, for its tests and the windows over it (-1 / null /
// 0 without a screen or for an index past the slots).
uint32_t PregameSlotCount();
CUiChModel* PregameSlotModel(uint32_t slot);
const char16_t* PregameSlotName(uint32_t slot);
uint32_t PregameGetCreationSlot();
uint32_t PregameGetFocusSlot();
uint32_t PregameDeferredCount();
// The chapter scene's index (0..3; -1 without a screen) and the scene.
int32_t PregameGetChapter();
CPreEnvironment* PregameGetScene();
int32_t PregameGetCameraMode();
// The camera's springs (values and targets) and the last rendered view.
struct PregameCameraState {
    float pitch, pitchTarget;
    float yaw, yawTarget;
    float distance, distanceTarget;
    float fov, fovTarget;
    Coord2f lookOffsetTarget;
    float modelHeight;
    Coord3f eye, lookAt;
};
void PregameGetCamera(PregameCameraState* out);
