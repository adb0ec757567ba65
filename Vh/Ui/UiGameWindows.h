// The game windows that the game frame's state machine makes and calls: the
// character creation screen, the store, the game view with its camera start, the
// skill icon cache and the pre-game screen's download status. They sit above the shell (Vh/Ui/Game,
// Vh/Ui/Store) and are installed from above (GmInstallShellWindows at start-up; tests install the
// same). Without them, or for a null member, the window is a plain frame and the call does nothing.
#pragma once

#include "Base/Rtl/Math.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

// The game view's child code under the game frame.
constexpr uint32_t CONTROL_GAME_VIEW = 6;
// The character creation screen's notifications to the game frame.
constexpr uint32_t CHAR_CREATE_NOTIFY_LOGOUT = 7;
constexpr uint32_t CHAR_CREATE_NOTIFY_LEAVE = 8;
constexpr uint32_t CHAR_CREATE_NOTIFY_CREATED = 9;
// The store's notification to the game frame: leave the store.
constexpr uint32_t STORE_NOTIFY_LEAVE = 7;

// Game UI message answered by the game view (second parameter the record
// to fill): the movable windows {host frame, the host's first free child
// code, count, per window its child code in the host, flags (0x1 no check
// box, 0x2 not placed) and window preference id}. The arrays stay the
// answerer's and live as long as the host.
constexpr uint32_t UI_MSG_GET_MOVABLE_WINDOWS = FRAME_MSG_GAME + 0x16e;
struct GmMovableWindows {
    FrameId host;
    uint32_t firstFreeCode;
    uint32_t count;
    const uint32_t* childCodes;
    const uint32_t* flags;
    const uint32_t* prefIds;
};

struct UiGameWindows {
    FrameProcFn charCreateProc;
    FrameProcFn gameViewProc;
    // The camera's start at a spawn point: false for a point or heading
    // that is not finite.
    bool (*camDefaultView)(const Coord2f& point, float yaw, Coord3f* eye, Coord3f* lookAt);
    void (*camSetView)(const Coord3f& eye, const Coord3f& lookAt);
    void (*camGetView)(Coord3f* eye, Coord3f* lookAt);
    void (*iconCacheAddRef)();
    void (*iconCacheRelease)();
    void (*iconCacheTrim)();
    void (*iconPreload)(uint32_t count, const uint32_t* iconFileIds);
    // The connection indicator the pre-game screen shows.
    FrameProcFn dnStatProc;
    // The game camera's field of view (degrees) and rotation speed factor.
    void (*camSetFovDegrees)(float degrees);
    void (*camSetRotationSpeed)(float speed);
    // The in-game store's frame and the switch that enables the store
    // module (Vh/Ui/Store).
    FrameProcFn storeProc;
    void (*storeSetEnabled)(bool enabled);
    // A skill's description as a coded text (valid to the next call), given
    // the skill, a reserved word, the text style and the flag.
    const char16_t* (*skillDescription)(uint32_t skill, uint32_t reserved, uint32_t textStyle,
                                        uint32_t flag);
    // The default marker art and its image count.
    void (*defaultMarkerArt)(uint32_t reserved, const uint32_t** art, uint32_t* count);
    // Switches the connection indicator's following of downloads.
    void (*netIndicatorEnable)(bool enable);
};
// Installs the game windows (null: none); the caller keeps the record alive.
void UiGameSetWindows(const UiGameWindows* windows);
// The windows installed (null: none).
const UiGameWindows* UiGameGetWindows();

// ---------------------------------------------------------------------------
// The game UI's entry points for the shell, the HUD and the world map: thin
// calls into the installed game windows. Without them they do nothing and
// answer none (false, null, the empty text).

// The shared skill icon texture cache: Acquire adds a user (the first one
// makes the cache), Release drops one (the last one frees it), Trim keeps
// the newest records (the cache must exist), Preload loads icon files.
void UiGameSkillIconCacheAcquire();
void UiGameSkillIconCacheRelease();
void UiGameSkillIconCacheTrim();
void UiGameSkillIconCachePreload(uint32_t count, const uint32_t* iconFileIds);

// The game camera's settings: field of view in degrees, rotation speed factor.
void UiGameSetCameraFov(float degrees);
void UiGameSetCameraRotationSpeed(float speed);
// The camera's start at a spawn point (false for a point or heading that is
// not finite, or without the game windows).
bool UiGameGetDefaultView(const Coord2f& point, float yaw, Coord3f* eye, Coord3f* lookAt);

// A skill's description (coded; valid to the next call): text style 12 when
// the skill's requirement is an attribute, else 15. The empty text for a
// skill past the table or without the game windows.
constexpr uint32_t UI_GAME_SKILL_DESC_STYLE_ATTRIBUTE = 12;
constexpr uint32_t UI_GAME_SKILL_DESC_STYLE_OTHER = 15;
const char16_t* UiGameGetSkillDescription(uint32_t skill, uint32_t flag);

// The marker art of a kind and its image count: kind 0 the default marker
// art, kinds 16, 17, 18 and 43 art of their own; (null, 0) for any other.
constexpr uint32_t UI_GAME_MARKER_KIND_DEFAULT = 0;
void UiGameGetMarkerArt(uint32_t kind, const uint32_t** art, uint32_t* images);
