// The option, customization, time-out and developer dialogs of the UI
// shell.
//
// - DlgOptionsProc: the options window (root child 0 "Options"; the root's
//   menu class creates it with style DLG_OPTIONS_STYLE_FRONT_END before the
//   game, DLG_OPTIONS_STYLE_CUSTOMIZE for the customization page, pushes the
//   game dialog over it and applies the form "UiOptions"). Child 0 the
//   version line, child 1 the page control with the six pages of
//   EDlgOptionsPage; a page whose procedure does not exist yet keeps its
//   tab, disabled. The page shown last is kept for the run (not by a
//   customization opening). It broadcasts DLG_MSG_CUSTOMIZE_ACTIVE at
//   opening and on every page change, and keeps its placement in window
//   preference 73 (74 before the game): a stored rectangle that does not lie
//   within its parent (a record of a larger screen) is not applied.
// - DlgOptGeneralProc, DlgOptGamepadProc: the general and gamepad pages.
//   Every control writes its preference at once.
// - DlgOptGrProc, DlgOptGrAdvancedProc: the graphics page and its advanced
//   panel (below).
// - DlgOptSoundProc: the sound page.
// - DlgKeyProc, DlgKeyCaptureProc: the key binding page.
// - DlgCustomizeProc, DlgCustomizeListProc: the window customization page
//   and its list of check boxes; the survey UI_MSG_GET_MOVABLE_WINDOWS is
//   answered by the game view.
// - DlgTimeoutProc over UiDlgMsgProc: counts down the seconds of
//   DlgTimeoutStart, the count being the timer's code; at 0 it notifies
//   DLG_TIMEOUT_NOTIFY_EXPIRED and destroys itself.
// - DlgDevSoundProc, DlgDevTextProc: the developer's sound tuning dialog
//   (one at a time) and text style viewer.
//
// The camera setters are reached through the game windows' record
// (UiGameWindows); unset they do nothing.
#pragma once

#include "Engine/Frame/FrameMsg.h"
#include "Vh/Ui/UiGame.h"
#include "Vh/Ui/UiGameWindows.h"

#include <cstdint>

// Options window styles.
constexpr uint32_t DLG_OPTIONS_STYLE_FRONT_END = 0x1000;
constexpr uint32_t DLG_OPTIONS_STYLE_CUSTOMIZE = 0x2000;
constexpr uint32_t DLG_OPTIONS_CHILD_VERSION = 0;
constexpr uint32_t DLG_OPTIONS_CHILD_PAGES = 1;
enum EDlgOptionsPage : uint32_t {
    DLG_OPTIONS_PAGE_GENERAL = 0,
    DLG_OPTIONS_PAGE_GRAPHICS = 1,
    DLG_OPTIONS_PAGE_SOUND = 2,
    DLG_OPTIONS_PAGE_KEYS = 3,
    DLG_OPTIONS_PAGE_CUSTOMIZE = 4,
    DLG_OPTIONS_PAGE_GAMEPAD = 5,
    DLG_OPTIONS_PAGES = 6,
};
// Window preferences of the options window's placement.
constexpr uint32_t DLG_OPTIONS_PREF_WINDOW = 73;
constexpr uint32_t DLG_OPTIONS_PREF_WINDOW_FRONT_END = 74;
// Game UI messages: the customization page is the page shown ({1 or 0});
// the chat filter level changed (p1 const uint32_t*); the customization
// page closed.
constexpr uint32_t DLG_MSG_CUSTOMIZE_ACTIVE = FRAME_MSG_GAME + 0x17d;
constexpr uint32_t DLG_MSG_CHAT_FILTER = FRAME_MSG_GAME + 0x13f;
constexpr uint32_t DLG_MSG_CUSTOMIZE_CLOSED = FRAME_MSG_GAME + 0x17c;

uint32_t DlgOptionsProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// The page shown last (kept for the run); a test seam resets it.
uint32_t DlgOptionsGetLastPage();
void DlgOptionsSetLastPage(uint32_t page);

// The general page's preferences by number (those the preferences do not
// name).
constexpr uint32_t DLG_PREF_VALUE_FLOATER_SCALE = 7;
constexpr uint32_t DLG_PREF_VALUE_CLOCK_MODE = 39;
constexpr uint32_t DLG_PREF_FLAG_GAMEPAD_DYNAMIC_TARGETING = 102;
// General page children (see the table in DlgOptGeneral.cpp).
constexpr uint32_t DLG_GENERAL_FIRST_CHECK = 7;
constexpr uint32_t DLG_GENERAL_LAST_CHECK = 30;
constexpr uint32_t DLG_GENERAL_CHILD_CLOCK_LIST = 4;
constexpr uint32_t DLG_GENERAL_CHILD_SCENE_LIST = 6;
constexpr uint32_t DLG_GENERAL_CHILD_HEADER = 34;
constexpr uint32_t DLG_GENERAL_CHILD_LANGUAGE_LIST = 35;
constexpr uint32_t DLG_GENERAL_CHILD_AUDIO_LIST = 36;
constexpr uint32_t DLG_GENERAL_CHILD_FILTER_LIST = 37;
constexpr uint32_t DLG_GENERAL_CHILD_FLOATER_SLIDER = 38;
constexpr uint32_t DLG_GENERAL_CHILD_FOV_SLIDER = 39;
constexpr uint32_t DLG_GENERAL_CHILD_ROTATE_SLIDER = 40;
// The native names asked for (languages 0..10).
constexpr uint32_t DLG_GENERAL_NATIVE_NAMES = 11;
// The audio list's first entry: audio in the text language.
constexpr uint32_t DLG_GENERAL_AUDIO_MATCH = 0xffff;
// Texts of the language refusals.
constexpr uint32_t DLG_GENERAL_TEXT_RESTRICTED = 1382;
constexpr uint32_t DLG_GENERAL_TEXT_STORE = 40930;
// The child code of the refusal's error box under the page.
constexpr uint32_t DLG_GENERAL_CHILD_ERROR = 41;
uint32_t DlgOptGeneralProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

constexpr uint32_t DLG_GAMEPAD_CHILD_ENABLE_LIST = 2;
constexpr uint32_t DLG_GAMEPAD_CHILD_PRESET_LIST = 4;
constexpr uint32_t DLG_GAMEPAD_CHILD_SLIDER = 5;
constexpr uint32_t DLG_GAMEPAD_CHILD_VALUE = 6;
constexpr uint32_t DLG_GAMEPAD_CHILD_DYNAMIC = 7;
constexpr uint32_t DLG_GAMEPAD_PRESET_CUSTOM = 3;
uint32_t DlgOptGamepadProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// The graphics page (page 1) and its advanced panel (its child 0). Every
// change goes to the device at once and into the preferences; a change of
// the fullscreen size or rate, or a switch to fullscreen, waits in the
// settings time-out dialog (child 8) for DLG_GR_CONFIRM_SECONDS and is
// reverted unless kept; a mode the device refuses is reverted at once with
// the message dialog (child 9). A revert the device refuses too ends the run
// with exit code 1 after an alert. The lists take the device's present mode
// before each layout.
constexpr uint32_t DLG_GR_CHILD_ADVANCED = 0;
constexpr uint32_t DLG_GR_CHILD_TIMEOUT = 8;
constexpr uint32_t DLG_GR_CHILD_FAILED = 9;
constexpr uint32_t DLG_GR_CHILD_HEADER = 10;
constexpr uint32_t DLG_GR_CHILD_RESOLUTION = 11;
constexpr uint32_t DLG_GR_CHILD_REFRESH = 12;
constexpr uint32_t DLG_GR_CHILD_MULTISAMPLE = 13;
constexpr uint32_t DLG_GR_CHILD_QUALITY = 14;
constexpr uint32_t DLG_GR_CHILD_SCALE = 15;
constexpr uint32_t DLG_GR_CHILD_DPI = 16;
constexpr uint32_t DLG_GR_CONFIRM_SECONDS = 15;
constexpr uint32_t DLG_GR_TEXT_FAILED = 1356;
constexpr uint32_t DLG_GR_TEXT_FAILED_EMB = 60;
constexpr uint32_t DLG_GR_QUALITY_LEVELS = 4;
constexpr uint32_t DLG_GR_MULTISAMPLE_ROWS = 6;
// What applying the lists reports.
constexpr uint32_t DLG_GR_APPLY_INVALID = 0x1;
constexpr uint32_t DLG_GR_APPLY_CONFIRM = 0x2;
uint32_t DlgOptGrProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// The quality slider's position for the terrain quality, reflections,
// shadows and whether post-processing runs.
uint32_t DlgOptGrQualityPosition(uint32_t terrain, uint32_t reflections, uint32_t shadows,
                                 bool postProcessing);
// The gamma metric (16.16) of a gamma slider position 0..1000 (0.5..3.5).
uint32_t DlgOptGrGammaValue(int32_t position);

constexpr uint32_t DLG_GR_ADV_CHILD_HEADER = 0;
constexpr uint32_t DLG_GR_ADV_CHILD_GAMMA_LABEL = 7;
constexpr uint32_t DLG_GR_ADV_CHILD_FILTERING = 8;
constexpr uint32_t DLG_GR_ADV_CHILD_HD_UI = 9;
constexpr uint32_t DLG_GR_ADV_CHILD_POST_PROCESS = 10;
constexpr uint32_t DLG_GR_ADV_CHILD_BLOOM = 11;
constexpr uint32_t DLG_GR_ADV_CHILD_SSAO = 12;
constexpr uint32_t DLG_GR_ADV_CHILD_VSYNC = 13;
constexpr uint32_t DLG_GR_ADV_CHILD_PLAYER_RESOLUTION = 14;
constexpr uint32_t DLG_GR_ADV_CHILD_NO_LOD = 15;
constexpr uint32_t DLG_GR_ADV_CHILD_INTERFACE = 16;
constexpr uint32_t DLG_GR_ADV_CHILD_AUTO_DETECT = 17;
constexpr uint32_t DLG_GR_ADV_CHILD_TERRAIN = 18;
constexpr uint32_t DLG_GR_ADV_CHILD_REFLECTIONS = 19;
constexpr uint32_t DLG_GR_ADV_CHILD_TEXTURE = 20;
constexpr uint32_t DLG_GR_ADV_CHILD_SHADOWS = 21;
constexpr uint32_t DLG_GR_ADV_CHILD_SHADER = 22;
constexpr uint32_t DLG_GR_ADV_CHILD_FPS = 23;
constexpr uint32_t DLG_GR_ADV_CHILD_GAMMA = 24;
// Reload from the device and the preferences.
constexpr uint32_t DLG_GR_ADV_MSG_LOAD = FRAME_MSG_EX;
// Raised to the page after every change.
constexpr uint32_t DLG_GR_ADV_NOTIFY_APPLIED = 7;
uint32_t DlgOptGrAdvancedProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// The sound page (page 2): every change goes to the sound layer at once and
// into the preferences. Its plug-in icon (child 22) shows the music
// plug-in's state.
constexpr uint32_t DLG_SOUND_CHILD_MASTER = 2;
constexpr uint32_t DLG_SOUND_CHILD_MUSIC = 4;
constexpr uint32_t DLG_SOUND_CHILD_BACKGROUND = 6;
constexpr uint32_t DLG_SOUND_CHILD_EFFECTS = 8;
constexpr uint32_t DLG_SOUND_CHILD_DIALOG = 10;
constexpr uint32_t DLG_SOUND_CHILD_INTERFACE = 12;
constexpr uint32_t DLG_SOUND_CHILD_BACKGROUND_STOP = 13;  // checked: silent in the background
constexpr uint32_t DLG_SOUND_CHILD_QUALITY = 17;
constexpr uint32_t DLG_SOUND_CHILD_STEREO = 18;
constexpr uint32_t DLG_SOUND_CHILD_SPEAKER = 19;
constexpr uint32_t DLG_SOUND_CHILD_SOFTWARE_3D = 20;
constexpr uint32_t DLG_SOUND_CHILD_DEFAULTS = 21;
constexpr uint32_t DLG_SOUND_CHILD_PLUGIN = 22;
uint32_t DlgOptSoundProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t DlgOptSoundPluginProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// The key binding page (page 3, not before the game): one at a time. The
// bindings are stored (PrefSetKeys) at every change; undo returns to the
// table of the page's opening. The capture field (child 8) notifies
// DLG_KEY_NOTIFY_CAPTURED with the key pressed, or 0xffffffff when cleared
// (Backspace over a captured name); Escape, Enter and Tab over a captured
// name act as in any edit box.
constexpr uint32_t DLG_KEYS = 117;
constexpr uint32_t DLG_KEY_UNKNOWN = 116;  // the code of every unknown key; never bound here
constexpr uint32_t DLG_KEY_CHILD_COMMANDS = 2;
constexpr uint32_t DLG_KEY_CHILD_DESCRIPTION = 3;
constexpr uint32_t DLG_KEY_CHILD_KEYS = 5;
constexpr uint32_t DLG_KEY_CHILD_BINDING = 7;
constexpr uint32_t DLG_KEY_CHILD_CAPTURE = 8;
constexpr uint32_t DLG_KEY_CHILD_ASSIGN = 9;
constexpr uint32_t DLG_KEY_CHILD_UNBIND = 10;
constexpr uint32_t DLG_KEY_CHILD_DEFAULTS = 11;
constexpr uint32_t DLG_KEY_CHILD_UNDO = 12;
constexpr uint32_t DLG_KEY_NOTIFY_CAPTURED = 13;
constexpr uint32_t DLG_KEY_TEXT_NO_KEY = 1;
constexpr uint32_t DLG_KEY_TEXT_UNBOUND = 165;
uint32_t DlgKeyProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t DlgKeyCaptureProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// Customization page children.
constexpr uint32_t DLG_CUSTOMIZE_CHILD_DEFAULTS = 0;
constexpr uint32_t DLG_CUSTOMIZE_CHILD_UNDO = 1;
constexpr uint32_t DLG_CUSTOMIZE_CHILD_VIEW = 5;
// Survey flags of a window.
constexpr uint32_t DLG_CUSTOMIZE_NO_CHECK = 0x1;
constexpr uint32_t DLG_CUSTOMIZE_NOT_PLACED = 0x2;
uint32_t DlgCustomizeProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t DlgCustomizeListProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// The settings time-out dialog.
constexpr uint32_t DLG_TIMEOUT_TEXT = 1416;
constexpr uint32_t DLG_TIMEOUT_NOTIFY_EXPIRED = 10;
uint32_t DlgTimeoutProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
void DlgTimeoutStart(FrameId dialog, uint32_t seconds);

// The developer dialogs: the game view's children and commands.
constexpr uint32_t DLG_DEV_SOUND_CHILD = 17;
constexpr uint32_t DLG_DEV_TEXT_CHILD = 18;
constexpr uint32_t DLG_DEV_SOUND_COMMAND = 36;
constexpr uint32_t DLG_DEV_TEXT_COMMAND = 37;
constexpr uint32_t DLG_DEV_SOUND_ROWS = 23;
constexpr uint32_t DLG_DEV_SOUND_CHILD_MIN_DIST = 12;
constexpr uint32_t DLG_DEV_SOUND_CHILD_MAX_DIST = 13;
uint32_t DlgDevSoundProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t DlgDevTextProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// The description of text style n as the viewer shows it.
struct DlgDevTextStyleInfo {
    uint32_t fontKind;
    uint32_t effects;
    uint32_t color;  // ARGB
    float height;
};
void DlgDevTextDescribe(uint32_t style, const DlgDevTextStyleInfo& info, char* out,
                        uint32_t capacity);
