// Transforms: one matrix stack per transform kind (projection, view, world,
// texture coordinates, bump perturbation) in the manner of a fixed-function
// pipeline, the frustum object built from the current view and projection,
// the conversions to the back ends' 4 x 4 device matrices, screen/world
// conversions, and the back-end callbacks that deliver frustum, bone,
// perturbation and texture-coordinate matrices in device layout.
//
// Invariants:
// - Each kind's bank holds GR_TRANSFORM_MATRICES matrices; slot 0 is the
//   identity and never written. A multiplying operation writes C x N into
//   the slot after the current one, so a level's base matrix (and those of
//   the enclosing levels) is never overwritten; only translate and strip
//   change a slot in place, never the one saved by the current level.
// - Nesting that data sets (a model's tree) never stops the program: a
//   change that needs a slot past the bank, or one after a level saved in
//   the bank's last, is refused with a logged line and leaves the current
//   matrix; a push past the last level is refused, logged and counted, so
//   that its pop is absorbed and the levels below stay balanced (leaving
//   the first refused level restores the matrix it was pushed from); a pop
//   of more levels than were pushed stops at level 0, logged.
// - A sixth, internal stack mirrors every change of the projection with the
//   analytic inverse of each factor, so that it always holds the inverse of
//   the current projection.
// - The current frustum follows the view and projection: any change of
//   either drops it, and the next GrTransformGetFrustum builds a new one
//   (holders of the old one keep seeing the old matrices). Released frusta
//   are recycled through a spare list; no allocation in the steady state.
// - The module is used on the render thread only; only the frustum's
//   reference count is atomic.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/List.h"
#include "Engine/Gr/GrBound.h"
#include "Engine/Gr/GrId.h"
#include "Engine/Gr/GrMatrix.h"

#include <cstdint>

constexpr uint32_t GR_TRANSFORM_PROJECTION = 0;
constexpr uint32_t GR_TRANSFORM_VIEW = 1;
constexpr uint32_t GR_TRANSFORM_WORLD = 2;
constexpr uint32_t GR_TRANSFORM_TEXTURE = 3;
constexpr uint32_t GR_TRANSFORM_PERTURB = 4;
constexpr uint32_t GR_TRANSFORMS = 5;

constexpr uint32_t GR_TRANSFORM_PUSHES = 30;    // push levels 0..29
constexpr uint32_t GR_TRANSFORM_MATRICES = 96;  // bank slots per kind

enum EGrPerspectiveType : uint32_t {
    GR_PERSPECTIVE_DIAGONAL = 0,
    GR_PERSPECTIVE_HORIZONTAL = 1,
    GR_PERSPECTIVE_VERTICAL = 2,
};

// The frustum of a view and projection: an id object of type
// DDI_ID_FRUSTUM while it is in use.
class CGrFrustum : public CIGrIdObject {
public:
    float m_depth = 0;  // near-plane centre to the centre of the far rectangle
    GrMatrix m_view{};
    GrMatrix m_projection{};
    MathPlane m_planes[GR_FRUSTUM_PLANES]{};  // normals out; sides 0-3, far plane 4
    Coord3f m_points[5]{};                    // eye (ortho: near-face centre), far corners 1-4
    TArray<MathPlane> m_occluders{16};        // five per occluder quad
    TLink<CGrFrustum> m_spareLink;
};

// Stack operations.
void GrTransformLoadIdentity(uint32_t kind);
// Loads a matrix as the current one. For the projection the inverse stack
// gets its general inverse; for projection and view the frustum is dropped.
void GrTransformLoadMatrix(uint32_t kind, const GrMatrix& matrix);
const GrMatrix* GrTransformGetMatrix(uint32_t kind);
void GrTransformPush(uint32_t kind);
void GrTransformPop(uint32_t kind, uint32_t popCount);
// A push, then popCount levels up to the matrix saved there (0: a plain
// push; 1: back to the matrix of the latest push, a sibling in a tree).
void GrTransformPushPop(uint32_t kind, uint32_t popCount);
// How much of a kind's stack is in use: the push level (below
// GR_TRANSFORM_PUSHES) and the current bank slot (below
// GR_TRANSFORM_MATRICES), for callers whose nesting comes from data.
void GrTransformGetUse(uint32_t kind, uint32_t* pushes, uint32_t* slot);
// Pops one level and makes the current matrix inverse(popped) x restored.
void GrTransformPopInvert(uint32_t kind);
void GrTransformStrip(uint32_t kind, uint32_t strip);

// Multiplying operations: current := current x N.
void GrTransformApplyAxes(uint32_t kind, const float row0[4], const float row1[4],
                          const float row2[4]);
void GrTransformTranslate(uint32_t kind, const Coord3f& t);
void GrTransformScale(uint32_t kind, const Coord3f& s);
void GrTransformScaleUniform(uint32_t kind, float s);
void GrTransformScaleTranslate(uint32_t kind, const Coord3f& s, const Coord3f& t);
// Completes a matrix built on a texture kind before a model stores it. The
// models' store already converts texture matrices to their 2-D form, so
// this only checks the kind; callers keep the step for back ends that need
// it.
void GrTransformCommit(uint32_t kind);
void GrTransformRotate(uint32_t kind, float angle, const Coord3f& axis);
void GrTransformLookAt(uint32_t kind, const Coord3f& eye, const Coord3f& target, const Coord3f& up);
void GrTransformMultiplyInverseView(uint32_t kind);
// The rectangle is the frustum's cross-section at distance farDepth (w = 1).
void GrTransformFrustum(uint32_t kind, const MathRect& rect, float farDepth);
void GrTransformOrtho(uint32_t kind, const MathRect& rect, float depth);
void GrTransformMapRect(uint32_t kind, const MathRect& source, const MathRect& dest,
                        const Coord2f& offset, const Coord2f& scale, bool depthProportional);

// Projection helpers.
void GrTransformPerspective(uint32_t kind, float fov, float farDepth, float aspect, uint32_t type);
void GrTransformPerspectiveDevice(uint32_t kind, float fov, float farDepth, uint32_t type);
float GrTransformConvertFov(float fov, float aspect, uint32_t fromType, uint32_t toType);
void GrTransformGetFovTangents(float out[2]);

// Points and the screen.
void GrTransformInversePoints(uint32_t kind, bool inverse, uint32_t count, Coord3f* points);
void GrTransformInverseVectors(uint32_t kind, bool inverse, uint32_t count, Coord3f* vectors);
Coord3f* GrTransformUnprojectPoint(Coord3f* out, float x, float y, bool far);
Coord3f* GrTransformUnprojectDirection(Coord3f* out, float x, float y);
void GrTransformProjectPoint(float out[2], const Coord3f& world);
void GrTransformProjectPoints4(uint32_t count, float (*points)[4]);
void GrTransformGetDeviceMatrices(float view[16], float projection[16]);

// Device matrices: 4 x 4 row-vector layout (p' = p x D), row-major.
void GrProjectionToDeviceOrtho(const GrMatrix& matrix, float out[16]);
void GrProjectionToDevicePerspective(const GrMatrix& matrix, float out[16]);

// Frustum objects. The caller that keeps one adds its own reference
// (AddRef) and gives it back with GrTransformReleaseFrustum.
CGrFrustum* GrTransformGetFrustum();
void GrTransformReleaseFrustum(CGrFrustum* frustum);
void GrTransformGetFrustumPlanes(const CGrFrustum* frustum, const MathPlane** planes,
                                 const Coord3f** points);
void GrTransformGetFrustumInfo(const CGrFrustum* frustum, uint32_t* id, const MathPlane** planes,
                               float* depth, uint32_t* occluderPlaneCount,
                               const MathPlane** occluders);
const GrMatrix* GrTransformGetFrustumView(const CGrFrustum* frustum);
// Replaces the current frustum's occluder planes by five per quad (corners
// 0-3 in order): the quad's plane facing the eye, then one per edge.
void GrTransformSetOccluders(uint32_t count, const Coord3f (*quads)[4]);
// Drops the current frustum and frees the spare ones (the last device is gone).
void GrTransformShutdown();
// Back to the start-up state: every stack at the identity, no frustum.
void GrTransformReset();

// Where the callbacks find models' matrices: installed by the models module
// (null: models have no bone, perturbation or texture-coordinate matrices).
struct GrTransformModelSource {
    void (*bones)(uint32_t modelId, uint32_t submodel, uint32_t* count, const GrMatrix** matrices);
    void (*perturb)(uint32_t modelId, uint32_t* count, const GrMatrix** matrices);
    void (*texCoord)(uint32_t modelId, uint32_t* count, const GrMatrix** matrices);
};
void GrTransformSetModelSource(const GrTransformModelSource* source);

// Back-end callbacks (slots of DdiCallbacks) and the direct one. Each
// answers in an array of its own, valid until its next call.
void DdiGetFrustumMatrices(uint32_t frustumId, float view[16], float projection[16], Coord3f* eye);
void DdiGetBoneDepthPlanes(uint32_t frustumId, uint32_t modelId, uint32_t submodel,
                           const float** planes);
void DdiGetBoneMatrixArray(uint32_t modelId, uint32_t submodel, const GrMatrix** matrices);
void DdiGetBoneMatrices4x4(uint32_t modelId, uint32_t submodel, uint32_t* count,
                           const float** matrices);
void DdiGetPerturbMatrices(uint32_t modelId, uint32_t count, const uint32_t* indices, float* out);
void DdiGetTexCoordMatrices(uint32_t modelId, uint32_t count, const uint32_t* indices,
                            const uint32_t* projected, float* out);
void DdiGetBoneMatrices(uint32_t modelId, uint32_t submodel, uint32_t* count,
                        const float** matrices);
