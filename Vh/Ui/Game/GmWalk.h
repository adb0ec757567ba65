// The movement controller: turns the player's movement input (the eight
// movement key commands, the mouse, the movement stick of the gamepad or the
// touch joystick, and direct calls) into movement requests for the
// controlled character (the character client) and into the camera's walking
// mode requests (3 stick, 4 keyboard, 6 mouse steering).
//
// One controller for the process: file-static state and plain functions,
// driven by the game view on the interface thread (input events, the tick
// once a frame, the controlled player, the key registration). Times are the
// 32-bit millisecond clock (TimeGetMs); a reading of 0 is stored as 1, so 0
// means "none".
//
// Invariants:
// - Each camera request the controller raised is cleared when its reason
//   ends and on every reset; the controller never clears a request it did
//   not raise.
// - A direction send that would repeat the remembered target is dropped, as
//   is a point send to the remembered point.
// - Idle input sends nothing: a keyboard tick with no input now and none
//   before ends early.
// - Device input that is not finite (a stick component) counts as zero.
// - A steady tick allocates nothing.
// - Interface thread only; no locks.
#pragma once

#include "Base/Rtl/Math.h"
#include "Engine/Agent/AgentTypes.h"
#include "Engine/Event/Event.h"
#include "Engine/Frame/Frame.h"

#include <cstdint>

// Movement key commands.
enum : uint32_t {
    GM_WALK_KEY_STRAFE_LEFT = 145,
    GM_WALK_KEY_STRAFE_RIGHT = 146,
    GM_WALK_KEY_TURN_LEFT = 162,
    GM_WALK_KEY_TURN_RIGHT = 163,
    GM_WALK_KEY_BACKWARD = 172,
    GM_WALK_KEY_FORWARD = 173,
    GM_WALK_KEY_TURN_AROUND = 177,
    GM_WALK_KEY_AUTO_RUN = 183,
};

// Mouse button bits of the held mask.
constexpr uint32_t GM_WALK_BUTTON_LEFT = 0x1;
constexpr uint32_t GM_WALK_BUTTON_MIDDLE = 0x2;
constexpr uint32_t GM_WALK_BUTTON_RIGHT = 0x4;

constexpr uint32_t GM_WALK_PREF_DOUBLE_TAP = 66;    // the preference flag of double-tap walking
constexpr uint32_t GM_WALK_KEYSTATES = 7;           // double-tap slots (1 forward, 2 backward)
constexpr float GM_WALK_DOUBLE_TAP_SECONDS = 0.2f;  // window of the second press
constexpr float GM_WALK_AIM_DISTANCE = 768.0f;      // a direction send aims this far ahead
constexpr float GM_WALK_TURN_AROUND_STEP = 2.0f;
constexpr float GM_WALK_RAY_REACH = 25000.0f;
constexpr uint32_t GM_WALK_STEER_START_MS = 750;
constexpr uint32_t GM_WALK_STEER_REAIM_MS = 100;
constexpr uint32_t GM_WALK_STICK_SEND_MS = 100;
constexpr uint32_t GM_WALK_TURN_AROUND_CAMERA_MS = 500;

// The operations (the game view calls them).
void GmWalkReset();
void GmWalkShutdown();
void GmWalkSetPlayer(uint32_t playerId);
void GmWalkSetDoubleTap(bool on);
void GmWalkTick(float elapsedSeconds);
// *handled: 1 for the eight movement commands (release: 145, 146, 162, 163,
// 172, 173), 0 for the others.
void GmWalkKeyDown(uint32_t command, bool* handled);
void GmWalkKeyUp(uint32_t command, bool* handled);
void GmWalkSetStick(const float vector[2]);  // (0, 0): released
void GmWalkClickMove(const float screenPoint[2]);
void GmWalkMouseDown();  // the left button joined another held button
void GmWalkMouseMove(const float screenPoint[2]);
void GmWalkSetMouseButtons(uint32_t heldMask, bool endHold);
void GmWalkMouseUp();
void GmWalkHold();
void GmWalkCancelAutoRun();
void GmWalkMoveToPoint(const AgentPoint& point);
void GmWalkRegisterKeys(FrameId frame);
void GmWalkGmGoToScreenPoint(const float screenPoint[2]);
void GmWalkGmGoToMapPoint(uint32_t index);
// The handler of the double-tap timers (EVENT_TIMER, user value = key
// state slot; a slot of GM_WALK_KEYSTATES or more is a contract fault).
void GmWalkKeyTimer(const EventInfo* info, const void* payload);

// The game view's names for the same operations.
inline void GmWalkCancel() {
    GmWalkHold();
}
inline void GmWalkGoToDevLocation(uint32_t index) {
    GmWalkGmGoToMapPoint(index);
}
inline void GmWalkDevMoveToPointer(const float screenPoint[2]) {
    GmWalkGmGoToScreenPoint(screenPoint);
}
inline void GmWalkMouseButton(uint32_t heldMask, bool pressed) {
    GmWalkSetMouseButtons(heldMask, pressed);
}
inline void GmWalkMouseRelease() {
    GmWalkMouseUp();
}
// The left button went down while another was held (the view's name).
inline void GmWalkStop() {
    GmWalkMouseDown();
}
inline void GmWalkSetAgent(uint32_t playerId) {
    GmWalkSetPlayer(playerId);
}
inline void GmWalkResetMoveFlag() {
    GmWalkCancelAutoRun();
}
inline void GmWalkSetOption(bool on) {
    GmWalkSetDoubleTap(on);
}
inline void GmWalkSetStickInput(const float stick[2]) {
    GmWalkSetStick(stick);
}

// What the controller calls: the camera, the agent view, the character
// client, the world under the pointer, the key state and the event timers.
// GmWalkSetServices(nullptr) puts the product's back; the record is copied.
struct GmWalkServices {
    void (*camSetMode)(uint32_t request, uint32_t on);
    Coord3f (*camGetLook)();  // target minus eye of the current view
    bool (*camIsFreeLook)();
    void (*camSetStick)(const Coord2f& v);
    void (*camClearTurnInput)();
    bool (*avIsPresent)(uint32_t agent);
    Coord3f (*avGetMotion)(uint32_t agent);
    void (*avSetWalkDirection)(const Coord2f& v);
    void (*avShowTargetCursor)(const AgentPoint& point);
    uint32_t (*charGetAgent)(uint32_t playerId);
    void (*charGetPosition)(uint32_t agent, AgentPoint* out);
    void (*charGetFacing)(float out[2]);
    bool (*charIsTurnLocked)();
    void (*charMoveInDirection)(const float unit[2], float distance, float forwardSign,
                                float strafeSign, bool send);
    void (*charMoveToPoint)(const AgentPoint& point);
    void (*charSetTurnRate)(float rate);
    void (*charStop)();
    void (*charSetFacing)(const float unit[2]);
    void (*charGmGoToPoint)(const AgentPoint& point);
    // The pointer ray through a screen point against the map: false on a
    // miss; on a hit x, y and plane are written (fourth word 0).
    bool (*castRay)(const float screenPoint[2], AgentPoint* hit);
    // The map's mission start point of kind 1 at index (false: none).
    bool (*getMissionPoint)(uint32_t index, AgentPoint* out);
    bool (*enumOsKey)(uint32_t command, uint32_t* enumIndex, uint32_t* osKey);
    bool (*isKeyDown)(uint32_t osKey);
    float (*autorunCancelCos)();
    void (*timerAdd)(float seconds, uint32_t slot);
    void (*timerRemove)(uint32_t slot);
};
void GmWalkSetServices(const GmWalkServices* services);
const GmWalkServices& GmWalkGetDefaultServices();

// For tests: every value back to its program-start zero (the remembered
// target and the last values sent too), without calls.
void GmWalkRestoreForTest();
// For tests: the state as it stands.
struct GmWalkDebugState {
    uint32_t playerId;
    uint32_t flags;  // bit 0 double tap, bit 1 hold
    bool forward, backward, strafeLeft, strafeRight, turnLeft, turnRight;
    bool autoRun;
    uint32_t keyStates[GM_WALK_KEYSTATES];
    bool turnAroundRequested;
    uint32_t turnAroundTime;
    float turnRamp;
    bool walkCamera, stickCamera, steering;
    Coord2f stick;
    uint32_t buttons;
    AgentPoint target;
    float lastTurnRate;
    int32_t lastForward, lastStrafe;
    float lastTurnInput;
};
GmWalkDebugState GmWalkGetDebugState();
