// The game camera's controllers: what the camera looks at and how it turns,
// one class per kind (follow, cinematic, orbit, free fly, steer, heading,
// facing, watch, overview, pair). The camera object (GmCam.h) owns one at a
// time and replaces it when the resolved kind changes. Every controller but
// the cinematic one ends its update with the state's motion step.
//
// Shared between the controllers, as file statics: the tunables of the
// follow family's framing variants and the pair, the free-fly field of view
// and speed factor, the first-person state and the free-fly key word.
//
// Invariants:
// - An update returns false (the camera keeps its last output) without a
//   live followed agent, except the cinematic, watch and overview ones.
// - The watch and overview controllers are only updated with the agent they
//   were built for (asserted).
// - A field of view from a cinematic script that is zero or not finite
//   keeps the previous one (logged once per cinematic).
// - Interface thread only; no locks.
#pragma once

#include "Base/Rtl/Math.h"
#include "Vh/Ui/Game/GmCamState.h"

#include <cstdint>

// Controller kinds.
enum : uint32_t {
    GM_CAM_KIND_FOLLOW = 0,
    GM_CAM_KIND_CINEMATIC = 1,
    GM_CAM_KIND_ORBIT = 2,
    GM_CAM_KIND_FREE = 3,
    GM_CAM_KIND_STEER = 4,
    GM_CAM_KIND_HEADING = 5,
    GM_CAM_KIND_FACING = 6,
    GM_CAM_KIND_WATCH = 7,
    GM_CAM_KIND_OVERVIEW = 8,
    GM_CAM_KIND_PAIR = 9,
    GM_CAM_KINDS = 10,
};

// Rotate sources.
constexpr uint32_t GM_CAM_ROTATE_ZOOM_STICK = 0x2;
constexpr uint32_t GM_CAM_ROTATE_DELTAS = 0x4;

// Tracked record types the follow family frames by.
constexpr uint32_t GM_CAM_TRACK_VARIANT_A = 2504;
constexpr uint32_t GM_CAM_TRACK_VARIANT_B = 3401;

// The wheel notch in world units and the first-person distance.
constexpr float GM_CAM_ZOOM_STEP = 93.75f;
constexpr float GM_CAM_FIRST_PERSON_DISTANCE = 25.0f;

class CGmCamController {
public:
    CGmCamController() = default;
    CGmCamController(const CGmCamController&) = delete;
    CGmCamController& operator=(const CGmCamController&) = delete;
    virtual ~CGmCamController() = default;

    virtual bool Update(CGmCamState* state, float dt, uint32_t agent) = 0;
    virtual void AddTracked(uint32_t /*type*/) {}
    virtual void Deactivate(CGmCamState* /*state*/) {}
    virtual void SetDirection(const Coord2f& /*v*/) {}
    virtual void Rotate(CGmCamState* state, uint32_t source, const Coord2f& v);
    virtual void Zoom(CGmCamState* state, float delta);
    virtual void RemoveTracked(uint32_t /*type*/) {}
};

// A new controller of the kind over the state (created with new; the
// camera deletes it). agent and marker: what the watch and overview
// controllers look at; lookAtAgent: the second agent of the follow family.
CGmCamController* GmCamCreateController(uint32_t kind, CGmCamState* state, uint32_t agent,
                                        uint32_t marker, uint32_t lookAtAgent);

// The first-person state (for the camera's tests and reset).
bool GmCamIsFirstPerson();
float GmCamGetFirstPersonAccumulator();
void GmCamResetFirstPerson();

// The free-fly key word: key-down sets a key's bit (and clears its
// opposite), key-up clears it; keys 7 and 8 change the speed factor. True
// when the key is consumed (every key of the table but 0 down; a key with a
// bit but 0 up).
constexpr uint32_t GM_CAM_FREE_KEYS = 13;
const uint32_t* GmCamGetFreeKeyCodes();  // GM_CAM_FREE_KEYS codes
bool GmCamFreeKeyDown(uint32_t key);
bool GmCamFreeKeyUp(uint32_t key);
uint32_t GmCamGetFreeKeyBits();
float GmCamGetFreeSpeedFactor();
void GmCamResetFreeKeys();

// The cinematic camera's source: fills the camera for seconds (the
// cinematic client by default; tests script it). Null restores the client.
struct GmCamCinematicFrame {
    float eye[3];
    float lookAt[3];
    float fov;
    uint32_t flags;  // 0x1 ended, 0x2 glide
};
using GmCamCinematicProc = void (*)(float seconds, GmCamCinematicFrame* frame);
void GmCamSetCinematicProc(GmCamCinematicProc proc);
