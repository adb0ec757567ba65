// Impostors: far away, an impostor-capable model is drawn as one textured
// quad showing a picture of the model taken from the viewer's direction.
//
// Owns: the render-target sheets (created at interface start-up when the
// device has render targets), the impostor records (one per model instance
// that may have one), the target sets shared by every impostor of one key
// (geometry, skeleton, facing octant, variant) with their eight views
// (targets), the pictures' rectangles in the sheets, the quads and the
// counters.
//
// Invariants:
// - Impostor id 0 and target-set index 0 are reserved and never handed out.
// - A target is IMP_STATUS_READY exactly while it holds a rectangle of a
//   sheet (renderTarget); its material exists once its picture is rendered.
// - Counter IMP_COUNTER_TARGETS is the number of targets holding a rectangle.
// - Every model-clock time is compared by signed difference: the clock wraps.
// - Everything runs on the thread that owns the graphics device.
#pragma once

#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"

#include <cstdint>

struct CModelGeom;
struct CModelSkel;
struct MdlBounds;

constexpr uint32_t MODEL_IMPOSTOR_ANGLES = 8;
constexpr int32_t IMPOSTOR_FADE_TICKS = 150000;        // 1.5 s of model clock
constexpr int32_t IMPOSTOR_MAINTENANCE_TICKS = 50000;  // half a second
constexpr uint32_t IMPOSTOR_SHEETS = 14;
constexpr uint32_t IMPOSTOR_SHEET_SIZE = 256;
constexpr uint32_t IMPOSTOR_SORT_GROUP = 3;
constexpr uint32_t IMPOSTOR_QUAD_FVF = 0x101;  // position and one texture-coordinate pair
constexpr uint32_t IMPOSTOR_SEQUENCE_KEY = 0x8985FC36;
constexpr uint32_t IMPOSTOR_HASH_SEED = 0x325D1EAE;

constexpr uint32_t IMP_STATUS_NOT_AVAILABLE = 0;
constexpr uint32_t IMP_STATUS_READY = 1;

// ImpostorUpdate flags.
constexpr uint32_t IMP_UPDATE_NOT_NEAR = 1;    // never draw it nearer than the switch distance
constexpr uint32_t IMP_UPDATE_NO_ADVANCE = 2;  // keep the fade and count no use

// Counters (ImpostorGetCounter).
constexpr uint32_t IMP_COUNTER_NO_LAYERED =
    0;  // targets with a rectangle, set without layered materials
constexpr uint32_t IMP_COUNTER_LAYERED = 1;   // targets with a rectangle of other sets
constexpr uint32_t IMP_COUNTER_RENDERED = 2;  // pictures rendered in the current half second
constexpr uint32_t IMP_COUNTER_32 = 3;        // 32 x 32 targets with a rectangle
constexpr uint32_t IMP_COUNTER_64 = 4;        // 64 x 64 targets with a rectangle
constexpr uint32_t IMP_COUNTER_OTHER = 5;     // targets of other sizes with a rectangle
constexpr uint32_t IMP_COUNTER_TARGETS = 6;   // all targets with a rectangle
constexpr uint32_t IMP_COUNTERS = 7;

// Octant 0..7 of a horizontal direction; a zero direction counts as (0, 1).
// On a diagonal (|x| = |y|) the octant is 1, 2, 5 or 6; y = 0 is not above.
uint32_t ImpostorAngleIndex(float x, float y);
// The view direction of an octant (from the model towards the camera), of
// length cos 15°: the camera's horizontal share of the impostor distance.
Coord2f ImpostorViewDirection(uint32_t octant);
// Picture size of a model with these bounds: 32 x 32 when small, else
// 64 x 64 with the height halved for flat wide and the width for tall thin.
void ImpostorPictureSize(const MdlBounds& bounds, uint32_t* width, uint32_t* height);

// Sheets (interface start-up and shutdown). Initialize leaves impostors
// disabled on a device without render targets.
void ImpostorInitialize(uint32_t count, uint32_t width, uint32_t height);
void ImpostorShutdown();
bool ImpostorsEnabled();

// An impostor of an instance of geometry and skeleton at position, facing
// forward, with the model's up vector; never 0.
uint32_t ImpostorCreate(const CModelGeom* geom, const CModelSkel* skel, const Coord3f& position,
                        const Coord3f& forward, const Coord3f& up, uint32_t angles, bool variant);
void ImpostorRelease(uint32_t impostorId);  // 0 is ignored
void ImpostorSetPosition(uint32_t impostorId, const Coord3f& position, const Coord3f& forward,
                         const Coord3f& up);  // 0 is ignored
// Whether the impostor is to be drawn this frame instead of the model;
// *engaged is set when the impostor system took the decision.
bool ImpostorUpdate(uint32_t impostorId, const Coord3f& viewer, float switchDistanceSq, int32_t now,
                    uint32_t flags, bool* engaged);
int32_t ImpostorGetFade(uint32_t impostorId);
HGrModel ImpostorGetModel(uint32_t impostorId);
// The quad's world transform for this draw: the billboard basis (rows of
// four floats) at the impostor's position, tilted by the model's up vector
// for the horizontal view direction, scaled by the model scale.
void ImpostorSetTransform(uint32_t impostorId, const float basis[3][4], const Coord2f& viewDir,
                          float scale);
// Splits opacity (0..255) between the quad (its colour's alpha) and the
// model (*remaining); true once the fade is complete.
bool ImpostorApplyFade(uint32_t impostorId, float opacity, uint8_t* remaining);
// On every model-clock advance: device resets and the half-second
// maintenance (sheet lists, eviction).
void ImpostorAdvanceTime(int32_t now);
void ImpostorDeviceReset();

uint32_t ImpostorGetCounter(uint32_t counter);

// Inspection (tests, diagnostics).
struct ImpostorTargetInfo {
    uint32_t status, width, height, useCount;
    int32_t lastFrame, largestFade;
    Coord3f eye;
    float rect[4];  // left, top, right, bottom in texture units
    HGrTexture renderTarget;
    HGrMaterial mtl;
};
uint32_t ImpostorGetTargetSet(uint32_t impostorId);
uint32_t ImpostorTargetSetRefs(uint32_t setIndex);
uint32_t ImpostorTargetSetOctant(uint32_t setIndex);
bool ImpostorGetTarget(uint32_t setIndex, uint32_t angle, ImpostorTargetInfo* out);
// Free and full sheets.
void ImpostorGetSheetCounts(uint32_t* freeSheets, uint32_t* fullSheets);
