// The game camera: one object for the process (constructed on first use)
// that owns the camera state (GmCamState.h) and one controller
// (GmCamController.h). Eleven mode requests resolve by a fixed priority to
// one controller kind; the controller is rebuilt when that kind, the
// followed agent, the watched marker or the second agent changes, and the
// tracked records are replayed into every new follow-family controller.
// Once per frame the game view calls GmCamUpdate, which advances the
// controller and writes the eye, look-at and field of view; the walk code,
// the world map, the compass and the texts over agents read the view
// through GmCamGetView and GmCamGetViewDir. The camera also shakes and
// fades the player's character when it comes within 65 of it.
//
// Priority (first raised wins): request 2 free fly, 8 overview, 7 watch, 0
// cinematic, 1 orbit, 10 pair, 6 facing, 3 steer, 4 heading; none of them:
// follow. Requests 5 and 9 are only stored.
//
// Invariants:
// - A request index above 10 and null outputs of GmCamGetView are contract
//   faults (asserted).
// - Setting a request that leaves the resolved kind unchanged does not
//   rebuild the controller.
// - A view whose eye and look-at share x and y repeats the last other view.
// - Interface thread only; no locks.
#pragma once

#include "Base/Rtl/Math.h"
#include "Engine/Frame/Frame.h"

#include <cstdint>

class CGmCamState;

// Mode requests.
enum : uint32_t {
    GM_CAM_REQUEST_CINEMATIC = 0,
    GM_CAM_REQUEST_ORBIT = 1,
    GM_CAM_REQUEST_FREE = 2,
    GM_CAM_REQUEST_STEER = 3,
    GM_CAM_REQUEST_HEADING = 4,
    GM_CAM_REQUEST_DRAG = 5,
    GM_CAM_REQUEST_FACING = 6,
    GM_CAM_REQUEST_WATCH = 7,
    GM_CAM_REQUEST_OVERVIEW = 8,
    GM_CAM_REQUEST_OUTPOST = 9,
    GM_CAM_REQUEST_PAIR = 10,
    GM_CAM_REQUESTS = 11,
};

// A record the game view hands over for the player's controlled agent.
struct GmCamTracked {
    uint32_t type;
    uint32_t value;
    uint32_t key;
};

void GmCamSetMode(uint32_t mode, uint32_t on);
uint32_t GmCamGetMode(uint32_t mode);
// The controller kind in effect (GmCamController.h kinds).
uint32_t GmCamGetKind();
// Whether a controller exists (kinds 7 and 8 without agent or marker have
// none).
bool GmCamHasController();
void GmCamFollowAgent(uint32_t agent);
void GmCamFollowMarker(uint32_t marker);
// The marker the camera watches; 0 when it follows an agent or nothing.
uint32_t GmCamGetMarker();
void GmCamAgentRemoved(uint32_t agent);
void GmCamSetLookAtAgent(uint32_t agent);
void GmCamReset();
void GmCamSetLookBehind(uint32_t on);
// The per-frame step: the outputs keep their values when no controller
// exists or its update fails.
void GmCamUpdate(float dt, Coord3f* eye, Coord3f* lookAt, float* fov);
void GmCamGetView(Coord3f* position, Coord3f* target, float* fov);
Coord3f GmCamGetViewDir(uint32_t useLookBehind);
// The camera's start from a spawn point and heading (radians): the look-at
// 80 above the ground at the point, the eye 400 back along the heading at a
// rise of 0.224 radians. False (a log line, outputs untouched) for a point
// or heading that is not finite; a point off the map (or before a map
// shows) stands on altitude 0.
constexpr float GM_CAM_LOOK_AT_HEIGHT = 80.0f;
constexpr float GM_CAM_START_DISTANCE = 400.0f;
constexpr float GM_CAM_START_PITCH = 0.224f;
bool GmCamGetDefaultView(const Coord2f& point, float yaw, Coord3f* eye, Coord3f* lookAt);
// The view shown until a controller writes one (the start of a map load):
// kept as the remembered view.
void GmCamSetStartView(const Coord3f& eye, const Coord3f& lookAt);
void GmCamSetFovDegrees(float degrees);
float GmCamGetFov();  // radians
void GmCamSetRotationSpeed(float speed);
float GmCamGetRotationSpeed();
void GmCamShake(float amplitude, float duration);
void GmCamShakeSmooth(float amplitude, float period, float duration);
void GmCamAddTracked(const GmCamTracked& record);
void GmCamRemoveTracked(uint32_t key);
void GmCamSetPanInput(const Coord2f& v);
void GmCamRotate(uint32_t source, const Coord2f& v);
void GmCamZoom(float delta);
void GmCamSetDirection(const Coord2f& v);
// The movement controller's keyboard turning started: the pending pan
// input (the right stick's) is dropped.
void GmCamClearTurnInput();
void GmCamSetFreeLook(uint32_t on);
uint32_t GmCamGetFreeLook();
void GmCamSetInvertY(uint32_t on);
void GmCamNoteMoveInput();
void GmCamNoteClickMove();
void GmCamNoteAgentClick();
// While request 2 is raised, registers the free-fly keys for the frame
// (mode 4); the game view offers them GmCamFreeKeyDown and GmCamFreeKeyUp
// (GmCamController.h).
void GmCamRegisterFreeKeys(FrameId frame);

// For tests: the reset of every request and of the state to its
// construction values (tests share the one camera).
void GmCamRestoreForTest();
// For tests and the benchmark: the camera's state and second agent.
const CGmCamState* GmCamGetState();
uint32_t GmCamGetLookAtAgent();
