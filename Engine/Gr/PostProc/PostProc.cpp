// Post-processing passes: the surfaces, the pass cache, and the frame (see
// PostProc.h).
#include "Engine/Gr/PostProc/PostProc.h"
#include "Engine/Gr/PostProc/PostProcInt.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrConstant.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMatFile.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrRender.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/PostProc/PostProcShaders.inc"

#include <cmath>
#include <cstring>

namespace {

// Device metrics read here.
constexpr uint32_t METRIC_MULTISAMPLE = 5;
constexpr uint32_t METRIC_WIDTH = 10;
constexpr uint32_t METRIC_HEIGHT = 11;

// Render flags of the frame (GrRender.h).
constexpr uint32_t RENDER_ALL = 0;
constexpr uint32_t RENDER_PASS = GR_RENDER_KEEP_DEPTHS;
constexpr uint32_t RENDER_OVERLAY = GR_RENDER_ONLY_LAST;
constexpr uint32_t RENDER_BEFORE_OCCLUSION = GR_RENDER_ONLY_FRONT;
constexpr uint32_t RENDER_AFTER_OCCLUSION = GR_RENDER_NO_FRONT;

constexpr uint32_t PASS_MATERIAL_FLAGS = 0x3e0;
constexpr float PI = 3.1415927f;

// Ambient occlusion.
constexpr float AO_RADIUS = 40.0f;
// Given in degrees; AmbientOcclusion converts it before upload, so 15 becomes about 0.262 radians.
constexpr float AO_ANGLE_BIAS_DEGREES = 15.0f;
constexpr float AO_EXPONENT = 0.9f;

// The distortion grid.
constexpr uint32_t GRID_SIDE = 40;

// Surfaces wanted per enabled effect.
constexpr uint32_t SURFACES_ALWAYS =
    1u << POST_SURFACE_QUARTER_A | 1u << POST_SURFACE_QUARTER_B | 1u << POST_SURFACE_FULL_A;
// The bloom chain bounces between these two surfaces, each step reading one and writing the other,
// so one is no use without its partner.
constexpr uint32_t SURFACES_CHAIN = 1u << POST_SURFACE_HALF_A | 1u << POST_SURFACE_HALF_B;
// With antialiasing on, the combined image lands here first, because that pass has to read a
// texture while it writes the back buffer.
constexpr uint32_t SURFACES_ANTIALIAS = 1u << POST_SURFACE_FULL_B;
// Occlusion borrows surfaces of other effects: FULL_B takes the raw result and the half-size pair
// takes its blur. They are free at that point because bloom and antialiasing run later in the
// frame.
constexpr uint32_t SURFACES_OCCLUSION =
    SURFACES_CHAIN | SURFACES_ANTIALIAS | 1u << POST_SURFACE_DEPTH_TEXTURE;

// The named constants, registered in this order.
enum EConstant : uint32_t {
    C_BLOOM_AMOUNT,
    C_BLOOM_DIMS_INV,
    C_BLUR_PARAMS,
    C_DISTORT_AFT,
    C_MOTION_BLUR,
    C_LEVELS,
    C_SATURATION,
    C_SCREEN_DIMS_INV,
    C_SCREEN_VIEWPORT,
    C_TINT_COLOR,
    C_TINT_COLOR_COMP,
    C_TRANSFER_AMOUNT,
    // These four must stay consecutive and in order: AmbientOcclusion addresses them as
    // C_PROJ_INV0 + row.
    C_PROJ_INV0,
    C_PROJ_INV1,
    C_PROJ_INV2,
    C_PROJ_INV3,
    C_PROJ_SCALE,
    C_CAMERA_POSITION,
    C_SSAO_PARAMS,
    CONSTANTS
};
// Indexed by EConstant, so an entry added, removed or moved here needs the same change in the
// enum. PostProcSetEnabled turns these names into device indices.
const char* const CONSTANT_NAMES[CONSTANTS] = {
    "BloomAmount",
    "BloomDimsInv",
    "BlurParams",
    "DistortAFT",
    "MotionBlur",
    "Levels",
    "PostProcSaturation",
    "ScreenDimsInv",
    "ScreenViewport",
    "PostProcTintColor",
    "PostProcTintColorComp",
    "TransferAmount",
    "ProjInv0",
    "ProjInv1",
    "ProjInv2",
    "ProjInv3",
    "ProjScale",
    "CameraPosition",
    "SsaoParams",
};

// Pass programs: a vertex and a fragment program, the textures read, and
// whether the pass blends over its target (source alpha) or overwrites it.
enum EPass : uint32_t {
    PASS_COPY,
    PASS_BLUR_H,
    PASS_BLUR_V,
    PASS_DOWN_QUARTER,
    PASS_CHAIN_DOWN_FIRST,
    PASS_CHAIN_DOWN,
    PASS_CHAIN_UP,
    PASS_COMBINE_ADD,
    PASS_COMBINE_ADD_SMOOTH,
    PASS_COMBINE_SATURATE,
    PASS_COMBINE_TINT,
    // Uses the same fragment program as PASS_COMBINE_TINT with another vertex program, which is
    // why Combine sets the tint and saturation constants for it too.
    PASS_DISTORT,
    PASS_MOTION_BLUR,
    PASS_TRANSFER,
    PASS_OCCLUSION,
    PASS_ANTIALIAS,
    // Besides being the count, this value marks an empty PassSlot, since no real pass has it.
    PASS_KINDS
};
struct PassProgram {
    const char* vertex;
    const char* fragment;
    // Must be 1 or 2, as PassSlot and CreatePassMaterial have room for two. PassModel asserts that
    // the caller passes exactly this many.
    uint32_t textures;
    bool blend;
};
// Indexed by EPass, so rows must keep the order of the enum.
const PassProgram PASS_PROGRAMS[PASS_KINDS] = {
    {GR_SHADER_PASS_VERT, GR_SHADER_PASS_COPY_FRAG, 1, false},
    {GR_SHADER_PASS_VERT, GR_SHADER_PASS_BLUR_H_FRAG, 1, false},
    {GR_SHADER_PASS_VERT, GR_SHADER_PASS_BLUR_V_FRAG, 1, false},
    {GR_SHADER_PASS_VERT, GR_SHADER_PASS_DOWN_QUARTER_FRAG, 1, false},
    {GR_SHADER_PASS_VERT, GR_SHADER_PASS_CHAIN_DOWN_FIRST_FRAG, 1, false},
    {GR_SHADER_PASS_VERT, GR_SHADER_PASS_CHAIN_DOWN_FRAG, 1, false},
    {GR_SHADER_PASS_VERT, GR_SHADER_PASS_CHAIN_UP_FRAG, 1, false},
    {GR_SHADER_PASS_VERT, GR_SHADER_PASS_COMBINE_ADD_FRAG, 2, false},
    {GR_SHADER_PASS_VERT, GR_SHADER_PASS_COMBINE_ADD_SMOOTH_FRAG, 2, false},
    {GR_SHADER_PASS_VERT, GR_SHADER_PASS_COMBINE_SATURATE_FRAG, 2, false},
    {GR_SHADER_PASS_VERT, GR_SHADER_PASS_COMBINE_TINT_FRAG, 2, false},
    {GR_SHADER_PASS_DISTORT_VERT, GR_SHADER_PASS_COMBINE_TINT_FRAG, 2, false},
    {GR_SHADER_PASS_VERT, GR_SHADER_PASS_MOTION_BLUR_FRAG, 1, true},
    {GR_SHADER_PASS_VERT, GR_SHADER_PASS_TRANSFER_FRAG, 1, true},
    {GR_SHADER_PASS_VERT, GR_SHADER_PASS_SSAO_FRAG, 1, false},
    {GR_SHADER_PASS_VERT, GR_SHADER_PASS_FXAA_FRAG, 1, false},
};

// Pass cache slots.
constexpr uint32_t SLOT_COMBINE = 0;
constexpr uint32_t SLOT_DISTORT = 1;
constexpr uint32_t SLOT_BLUR_H = 2;
constexpr uint32_t SLOT_BLUR_V = 3;
constexpr uint32_t SLOT_COPY = 6;
// Slots that serve alternating sources, as this one does during the bloom chain, get a new
// material whenever the source changes; the model itself is kept.
constexpr uint32_t SLOT_DOWN = 8;
constexpr uint32_t SLOT_UP = 9;
constexpr uint32_t SLOT_ANTIALIAS = 10;
constexpr uint32_t SLOT_MOTION_BLUR = 12;
constexpr uint32_t SLOT_TRANSFER = 14;
constexpr uint32_t SLOT_OCCLUSION = 15;
// Size of the slot array, so it must stay above the highest slot number, 15 at present.
constexpr uint32_t SLOTS = 16;

// One cached model together with what it was built from. PassModel compares these fields to decide
// whether the model can be reused. The slot owns the model, while the texture handles are kept for
// comparison and are not closed through it.
struct PassSlot {
    uint32_t kind = PASS_KINDS;
    HGrModel model = nullptr;
    bool grid = false;
    HGrTexture textures[2] = {nullptr, nullptr};
};

// The render targets and the conditions they were made under. ValidateSurfaces compares dims and
// resetCount with the device to see whether anything must be made again.
struct Surfaces {
    // Set when the device could not make the surfaces. It stops a new attempt on every frame, and
    // the simple path is used until PostProcSetEnabled clears it or shutdown resets the state.
    bool failed = false;
    // Back buffer size at the last validation; the sizes of all surfaces derive from it.
    Coord2u dims = {0, 0};
    HGrTexture textures[POST_SURFACES] = {};
    uint32_t resetCount = 0xFFFFFFFF;
    // Bit n is set when surface n is wanted; MakeSurface skips the others.
    uint32_t mask = 0;

    // Halves or quarters the back buffer size by shifting, so odd sizes round down: 1366 by 768
    // gives 683 by 384 for the half surfaces and 341 by 192 for the quarter ones. Any other index,
    // the back buffer included, has full size.
    Coord2u GetDims(uint32_t index) const {
        uint32_t shift = 0;
        if (index == POST_SURFACE_HALF_A || index == POST_SURFACE_HALF_B)
            shift = 1;
        else if (index == POST_SURFACE_QUARTER_A || index == POST_SURFACE_QUARTER_B)
            shift = 2;
        // A tiny back buffer still gets targets of one texel.
        return {dims.x >> shift ? dims.x >> shift : 1, dims.y >> shift ? dims.y >> shift : 1};
    }
};

// Everything the passes share. The functions here take no lock around it.
struct State {
    Surfaces surfaces;
    // What was last bound through Bind. Null means the back buffer, matching what TargetTexture
    // returns for it. Code that sets a target directly must finish with ResetBinding, or the
    // comparisons made before binding go wrong.
    HGrTexture activeTarget = nullptr;
    HGrTexture activeDepth = nullptr;
    // Made ahead of time by PostProcSetEnabled, unlike the grid, which is built when a distorted
    // pass first asks for it.
    HGrGeoset quad = nullptr;
    HGrGeoset grid = nullptr;
    PassSlot slots[SLOTS];
    // Device index of each EConstant, looked up by PostProcSetEnabled; until then all are 0.
    uint32_t constants[CONSTANTS] = {};
    HGrModel fallbackQuad = nullptr;
    // The simple path's model list, kept between frames.
    TArray<HGrModel> simpleModels{64};
};
State s_state;

// ---------------------------------------------------------------------------
// Binding.

HGrTexture TargetTexture(uint32_t index) {
    // Null is how the device calls name the back buffer, so it is a valid result here and not an
    // error.
    return index == POST_SURFACE_BACK_BUFFER ? nullptr : s_state.surfaces.textures[index];
}

// Any index other than the depth texture gives null, which leaves the device's own depth buffer in
// use if one is asked for.
HGrTexture DepthTexture(uint32_t depthIndex) {
    return depthIndex == POST_SURFACE_DEPTH_TEXTURE
               ? s_state.surfaces.textures[POST_SURFACE_DEPTH_TEXTURE]
               : nullptr;
}

// Ends the open sub-frame before the switch, so that what was drawn so far stays with the old
// target, then records the new pair for later comparisons.
void Bind(HGrTexture target, bool depthBuffer, HGrTexture depth) {
    GrDeviceEndSubFrame(nullptr);
    GrDeviceSetRenderTarget(nullptr, target, depthBuffer, depth);
    s_state.activeTarget = target;
    s_state.activeDepth = depth;
}

// Passes run without a depth texture. One that is still bound forces a rebind even if the colour
// target is unchanged, since the occlusion pass reads that same texture.
void BindForPass(uint32_t target) {
    HGrTexture texture = TargetTexture(target);
    if (texture != s_state.activeTarget || s_state.activeDepth)
        Bind(texture, target == POST_SURFACE_BACK_BUFFER, nullptr);
}

// Opens a sub-frame with a clear. The depth texture is attached only when depth is to be cleared;
// with a colour clear alone depthIndex has no effect.
void BindAndClear(uint32_t target, uint32_t depthIndex, uint32_t clearFlags, uint32_t color) {
    HGrTexture texture = TargetTexture(target);
    const bool clearDepth = (clearFlags & DDI_CLEAR_DEPTH) != 0;
    HGrTexture depth = clearDepth ? DepthTexture(depthIndex) : nullptr;
    if (texture != s_state.activeTarget || depth != s_state.activeDepth)
        Bind(texture, clearDepth || target == POST_SURFACE_BACK_BUFFER, depth);
    GrDeviceBeginSubFrame(nullptr, clearFlags, color);
}

// Draws scene models with depth and without clearing, so a second call on the same target
// continues on the depths of the first. The sub-frame is left open: the next Bind, pass or copy
// ends it, or the caller does.
void RenderInto(uint32_t target, uint32_t depthIndex, uint32_t count, const HGrModel* models,
                uint32_t flags) {
    HGrTexture texture = TargetTexture(target);
    HGrTexture depth = DepthTexture(depthIndex);
    if (texture != s_state.activeTarget || depth != s_state.activeDepth)
        Bind(texture, true, depth);
    GrDeviceRenderModels(nullptr, count, models, flags);
}

// Returns to the back buffer with its own depth. It does not end a sub-frame, so callers do that
// first.
void ResetBinding() {
    GrDeviceSetRenderTarget(nullptr, nullptr, true, nullptr);
    s_state.activeTarget = nullptr;
    s_state.activeDepth = nullptr;
}

// ---------------------------------------------------------------------------
// Surfaces.

void ReleaseSurfaces() {
    Surfaces& s = s_state.surfaces;
    // Nulling each entry matters as much as closing it: MakeSurface resizes a texture that is not
    // null and creates one otherwise.
    for (HGrTexture& texture : s.textures) {
        if (texture)
            HandleClose(HandleFrom(texture));
        texture = nullptr;
    }
}

// Binds each colour target once so that the device makes it now.
bool TouchSurfaces() {
    bool ok = true;
    for (uint32_t index : {POST_SURFACE_FULL_A, POST_SURFACE_FULL_B, POST_SURFACE_QUARTER_A,
                           POST_SURFACE_QUARTER_B}) {
        HGrTexture texture = s_state.surfaces.textures[index];
        if (!texture)
            continue;
        GrDeviceSetRenderTarget(nullptr, texture, false, nullptr);
        // Nothing is drawn; ending the sub-frame is what shows whether the device could provide
        // the target.
        if (!GrDeviceEndSubFrame(nullptr)) {
            ok = false;
            break;
        }
    }
    // Needed on success and failure alike, because the loop set targets directly and not through
    // Bind.
    ResetBinding();
    return ok;
}

// An existing texture is resized in place, so its handle stays the same and the pass models cached
// for it still match in PassModel.
void MakeSurface(uint32_t index, uint32_t format) {
    Surfaces& s = s_state.surfaces;
    if (!(s.mask & 1u << index))
        return;
    const Coord2u dims = s.GetDims(index);
    if (s.textures[index])
        GrTextureSetRenderTargetDims(s.textures[index], dims, format);
    else
        s.textures[index] = GrTextureCreateRenderTargetFormat(dims, format, true);
}

// Brings the surfaces in line with the device. Same size and same reset count need no work; the
// same size after a reset first tries the existing surfaces; anything else sets them up at the
// current size. On false the caller must use the simple path.
bool ValidateSurfaces() {
    // The frame before must have ended on the back buffer, which the end of PostProcRender sees
    // to.
    ASSERT_TEXT(!s_state.activeTarget, "!s_activeRenderTarget");
    Surfaces& s = s_state.surfaces;
    if (s.failed)
        return false;
    const uint32_t resetCount = GrDeviceGetResetCount(nullptr);
    const Coord2u dims = {GrDeviceGetMetric(nullptr, METRIC_WIDTH),
                          GrDeviceGetMetric(nullptr, METRIC_HEIGHT)};
    if (dims.x == s.dims.x && dims.y == s.dims.y) {
        if (resetCount == s.resetCount)
            return true;
        // If this fails the code goes on below and specifies the surfaces anew instead of giving
        // up.
        if (TouchSurfaces()) {
            s.resetCount = resetCount;
            return true;
        }
    }
    s.dims = dims;
    s.resetCount = resetCount;
    if (!dims.x || !dims.y)
        return false;
    MakeSurface(POST_SURFACE_FULL_A, GR_FORMAT_XRGB8888);
    MakeSurface(POST_SURFACE_FULL_B, GR_FORMAT_XRGB8888);
    // INTZ is a depth format that shaders can sample, which the occlusion pass depends on.
    MakeSurface(POST_SURFACE_DEPTH_TEXTURE, GR_FORMAT_INTZ);
    MakeSurface(POST_SURFACE_HALF_A, GR_FORMAT_XRGB8888);
    MakeSurface(POST_SURFACE_HALF_B, GR_FORMAT_XRGB8888);
    MakeSurface(POST_SURFACE_QUARTER_A, GR_FORMAT_XRGB8888);
    MakeSurface(POST_SURFACE_QUARTER_B, GR_FORMAT_XRGB8888);
    if (TouchSurfaces()) {
        GrDeviceReset(nullptr);
        // Read again because the reset just made may itself advance the count; with the older
        // value the next frame would take it for a new reset.
        s.resetCount = GrDeviceGetResetCount(nullptr);
        return true;
    }
    // Gives everything back and remembers the failure. With the size at zero and the mask empty, a
    // later PostProcSetEnabled starts from nothing.
    s.failed = true;
    ReleaseSurfaces();
    s.dims = {0, 0};
    s.mask = 0;
    return false;
}

// ---------------------------------------------------------------------------
// Geometry and the pass cache.

void MakeGeometry() {
    // A unit square of two triangles, 0-1-2 and 2-1-3, which share the edge 1-2 and wind the same
    // way. PassModel uses the quad without checking for it, so this must have run before the first
    // pass.
    if (!s_state.quad) {
        const float corners[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
        const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
        s_state.quad = GrGeosetCreate(4, GR_FVF_POSITION, corners, 6, indices, 0);
    }
}

// Covers the same unit square as the quad, but with 40 by 40 vertices, so that the distortion
// vertex program has inner points to move. That makes 1600 vertices and 39 * 39 * 6 = 9126
// indices; the vertex numbers must go on fitting in 16 bits if GRID_SIDE grows.
HGrGeoset Grid() {
    if (!s_state.grid) {
        TArray<float> vertices;
        TArray<uint16_t> indices;
        vertices.SetCount(GRID_SIDE * GRID_SIDE * 3);
        indices.SetCount((GRID_SIDE - 1) * (GRID_SIDE - 1) * 6);
        float* v = vertices.Ptr();
        // Dividing by GRID_SIDE - 1 puts the last row and column at exactly 1, so the grid reaches
        // the edges of the target.
        for (uint32_t row = 0; row < GRID_SIDE; ++row) {
            for (uint32_t column = 0; column < GRID_SIDE; ++column) {
                *v++ = float(column) / float(GRID_SIDE - 1);
                *v++ = float(row) / float(GRID_SIDE - 1);
                *v++ = 0;
            }
        }
        uint16_t* i = indices.Ptr();
        for (uint32_t row = 0; row + 1 < GRID_SIDE; ++row) {
            for (uint32_t column = 0; column + 1 < GRID_SIDE; ++column) {
                // First corner of the cell. Row 1, column 2 gives 42, and the cell's triangles are
                // 42, 43, 82 and 82, 43, 83, wound like those of the quad.
                const uint16_t a = uint16_t(row * GRID_SIDE + column);
                const uint16_t cell[6] = {a,
                                          uint16_t(a + 1),
                                          uint16_t(a + GRID_SIDE),
                                          uint16_t(a + GRID_SIDE),
                                          uint16_t(a + 1),
                                          uint16_t(a + GRID_SIDE + 1)};
                memcpy(i, cell, sizeof(cell));
                i += 6;
            }
        }
        s_state.grid = GrGeosetCreate(GRID_SIDE * GRID_SIDE, GR_FVF_POSITION, vertices.Ptr(),
                                      indices.Count(), indices.Ptr(), 0);
    }
    return s_state.grid;
}

// The pass's serialized material: one pass of its programs, with a layered
// description (load, or an alpha blend, of its textures) for back ends that
// fold layers.
HGrMaterial CreatePassMaterial(uint32_t kind, uint32_t textureCount, const HGrTexture* textures) {
    // The caller owns the returned material and must close its handle.
    const PassProgram& program = PASS_PROGRAMS[kind];
    CGrMatFileWriter writer;
    GrMatHeader header{};
    header.sortOrder = program.blend ? GR_SORT_TRANSLUCENT : GR_SORT_OPAQUE;
    header.texArrayRange = textureCount;
    header.textureCount = textureCount;
    // One bit per texture: 1 for a single texture, 3 for two.
    for (uint32_t& mask : header.textureMask)
        mask = (1u << textureCount) - 1;
    header.flags = program.blend ? GR_MATHDR_TRANSLUCENT : 0;
    // Collage code 3 asks for no cube texture among the first two.
    writer.AddHeader(header, 3);
    // Serialized op codes: 0 load, 3 add, 6 alpha blend.
    const uint32_t ops[2] = {program.blend ? 6u : 0u, 3u};
    const uint32_t flags[2] = {0, 0}, transforms[2] = {GR_STAGE_NONE, GR_STAGE_NONE},
                   texture[2] = {0, 1};
    const int32_t arrays[2] = {0, 1};
    writer.AddLayers(textureCount, ops, flags, arrays, transforms, texture);
    const CGrMatFileWriter::Program programs[2] = {{0, GR_MATPROG_VERTEX, program.vertex},
                                                   {0, GR_MATPROG_FRAGMENT, program.fragment}};
    writer.AddPrograms(2, programs);
    return GrMaterialCreateFromMemory(writer.Size(), writer.Bytes(), textureCount, textures, 0,
                                      nullptr, PASS_MATERIAL_FLAGS);
}

// Returns the slot's model, rebuilding only what differs. The same pass, geometry and textures as
// last time return at once; otherwise a new material is made and the existing model takes it, with
// new geometry only if the grid choice changed. The model remains the slot's, so callers must not
// close it.
HGrModel PassModel(uint32_t slotIndex, uint32_t kind, uint32_t textureCount,
                   const HGrTexture* textures, bool grid) {
    ASSERT_TEXT(textureCount, "texCount");
    ASSERT_TEXT(textureCount == PASS_PROGRAMS[kind].textures,
                "textureCount == the program's textures");
    PassSlot& slot = s_state.slots[slotIndex];
    // The second texture is compared only for passes that read two; for the others the slot holds
    // null there.
    if (slot.model && slot.kind == kind && slot.grid == grid && slot.textures[0] == textures[0] &&
        (textureCount < 2 || slot.textures[1] == textures[1]))
        return slot.model;
    HGrMaterial material = CreatePassMaterial(kind, textureCount, textures);
    HHandle geometry = HandleFrom(grid ? Grid() : s_state.quad);
    if (slot.model) {
        GrModelSetMaterial(slot.model, material);
        if (slot.grid != grid)
            GrModelSetGeometry(slot.model, 0, geometry);
    } else {
        slot.model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
        // The model takes its transform and frustum from the current matrices, so these must be
        // identity before the two calls below. This overwrites the caller's world, view and
        // projection transforms the first time a slot is used.
        GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
        GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
        GrTransformLoadIdentity(GR_TRANSFORM_PROJECTION);
        GrModelSetTransform(slot.model, 0);
        GrModelSetFrustum(slot.model);
    }
    // Gives up the local handle only; the model goes on using the material.
    HandleClose(HandleFrom(material));
    slot.kind = kind;
    slot.grid = grid;
    slot.textures[0] = textures[0];
    slot.textures[1] = textureCount > 1 ? textures[1] : nullptr;
    return slot.model;
}

// Puts every slot back to its empty state, so the next use of one creates a model again. The
// geometry goes too, and the quad returns only through MakeGeometry.
void ReleasePassCache() {
    for (PassSlot& slot : s_state.slots) {
        if (slot.model)
            HandleClose(HandleFrom(slot.model));
        slot = PassSlot{};
    }
    for (HGrGeoset* geoset : {&s_state.quad, &s_state.grid}) {
        if (*geoset)
            HandleClose(HandleFrom(*geoset));
        *geoset = nullptr;
    }
}

// ---------------------------------------------------------------------------
// Passes.

void SetConstant(uint32_t constant, float x, float y, float z, float w) {
    // The first argument is an EConstant, not a device index; the table lookup below translates
    // it.
    const float value[4] = {x, y, z, w};
    GrDeviceSetConstant(nullptr, s_state.constants[constant], value);
}

// Uploads the size of one texel in texture coordinates: a 480 by 270 surface gives 1/480 and
// 1/270. GetDims returns at least 1, so there is no division by zero.
void SetTexelSize(uint32_t constant, uint32_t surface) {
    const Coord2u dims = s_state.surfaces.GetDims(surface);
    SetConstant(constant, 1.0f / float(dims.x), 1.0f / float(dims.y), 0, 0);
}

// Draws one full pass from source, and optionally a second texture, into target. Constants and
// viewport must be set beforehand, as the draw happens here. POST_SURFACES as the second surface
// means none. Source and target should differ, because the source is read while the target is
// written.
void RunPass(uint32_t slot, uint32_t kind, uint32_t target, uint32_t source,
             uint32_t second = POST_SURFACES, bool grid = false) {
    const HGrTexture textures[2] = {TargetTexture(source),
                                    second < POST_SURFACES ? TargetTexture(second) : nullptr};
    HGrModel model = PassModel(slot, kind, second < POST_SURFACES ? 2 : 1, textures, grid);
    BindForPass(target);
    GrDeviceRenderModels(nullptr, 1, &model, RENDER_PASS);
    // Ends the sub-frame at once, so the result is complete before a later pass reads it.
    GrDeviceEndSubFrame(nullptr);
}

// The back buffer cannot be read as a pass texture, since its handle is null, so copying from it
// uses the device's own copy, which here requires equal sizes. Other sources are drawn with the
// copy pass, which can also write to the back buffer.
void Copy(uint32_t source, uint32_t dest) {
    ASSERT_TEXT(source != POST_SURFACE_BACK_BUFFER_DEPTH,
                "source != POST_SURFACE_BACK_BUFFER_DEPTH");
    if (source == POST_SURFACE_BACK_BUFFER) {
        const Coord2u a = s_state.surfaces.GetDims(source), b = s_state.surfaces.GetDims(dest);
        ASSERT_TEXT(a.x == b.x && a.y == b.y,
                    "s_renderTargets.GetDims(source) == s_renderTargets.GetDims(dest)");
        // Finishes the pending drawing first, so that the copy contains it.
        GrDeviceEndSubFrame(nullptr);
        GrDeviceCopyBackBuffer(nullptr, TargetTexture(dest));
        return;
    }
    SetTexelSize(C_SCREEN_DIMS_INV, source);
    RunPass(SLOT_COPY, PASS_COPY, dest, source);
}

// One direction of a separable blur. The step comes from the source's size, and the target may be
// smaller: the occlusion blur goes from full to half size in its horizontal pass.
void Blur(uint32_t kind, uint32_t source, uint32_t dest, float scale) {
    const Coord2u dims = s_state.surfaces.GetDims(source);
    SetConstant(C_BLUR_PARAMS, 1.0f / float(dims.x), 1.0f / float(dims.y), 0, scale);
    RunPass(kind == PASS_BLUR_H ? SLOT_BLUR_H : SLOT_BLUR_V, kind, dest, source);
}

// Two rounds of separable blur between a pair of surfaces, ending in `a`.
void BlurTwice(uint32_t a, uint32_t b) {
    // The horizontal pass always reads `a` and the vertical one `b`, so the second round finds
    // both cached models unchanged.
    for (int round = 0; round < 2; ++round) {
        Blur(PASS_BLUR_H, a, b, 1.0f);
        Blur(PASS_BLUR_V, b, a, 1.0f);
    }
}

// One step of the bloom chain over the region (w, h) of the source; the
// target's viewport covers half the region (down) or twice it (up).
void ChainStep(uint32_t kind, uint32_t source, uint32_t dest, const Coord2u& region) {
    const Coord2u s = s_state.surfaces.GetDims(source), t = s_state.surfaces.GetDims(dest);
    SetTexelSize(C_SCREEN_DIMS_INV, source);
    // The region as fractions of the source, with y anchored at 1. A region of 480 by 270 in a
    // surface of 960 by 540 gives 0, 0.5, 0.5, 1.
    SetConstant(C_SCREEN_VIEWPORT, 0, 1.0f - float(region.y) / float(s.y),
                float(region.x) / float(s.x), 1.0f);
    const float w = kind == PASS_CHAIN_UP ? 2.0f * float(region.x) : float(region.x >> 1);
    const float h = kind == PASS_CHAIN_UP ? 2.0f * float(region.y) : float(region.y >> 1);
    GrDeviceSetViewport(nullptr, 0, 0, w / float(t.x), h / float(t.y));
    RunPass(kind == PASS_CHAIN_UP ? SLOT_UP : SLOT_DOWN, kind, dest, source);
    // The viewport must return to the full target, as the other passes do not set one of their
    // own.
    GrDeviceSetViewport(nullptr, 0, 0, 1, 1);
}

// Returns the surface that holds the blurred image, which Combine then reads. Without the chain
// this is a quarter-size copy blurred twice; with it, the image is repeatedly halved and then
// doubled back to half size.
uint32_t Bloom() {
    const PostProcParams& p = IPostProcParams();
    if (!(p.activeMask & POST_EFFECT_BLOOM_CHAIN)) {
        SetTexelSize(C_SCREEN_DIMS_INV, POST_SURFACE_FULL_A);
        RunPass(SLOT_DOWN, PASS_DOWN_QUARTER, POST_SURFACE_QUARTER_A, POST_SURFACE_FULL_A);
        BlurTwice(POST_SURFACE_QUARTER_A, POST_SURFACE_QUARTER_B);
        return POST_SURFACE_QUARTER_A;
    }
    const Coord2u full = s_state.surfaces.dims;
    const uint32_t levels = PostProcChainLevels(full.x, full.y);
    ChainStep(PASS_CHAIN_DOWN_FIRST, POST_SURFACE_FULL_A, POST_SURFACE_HALF_A, full);
    uint32_t written = POST_SURFACE_HALF_A;
    auto other = [](uint32_t surface) {
        return surface == POST_SURFACE_HALF_A ? POST_SURFACE_HALF_B : POST_SURFACE_HALF_A;
    };
    // At 1920 by 1080 there are 4 levels. The first step wrote 960 by 540, and this loop writes
    // 480 by 270, 240 by 135 and 120 by 67, alternating between the two surfaces.
    for (uint32_t i = 1; i < levels; ++i) {
        ChainStep(PASS_CHAIN_DOWN, written, other(written), {full.x >> i, full.y >> i});
        written = other(written);
    }
    // Climbs back to half size: for 4 levels the source regions are full >> 4, >> 3 and >> 2. Both
    // loops take levels - 1 steps, so the result ends in HALF_A, and with one level neither loop
    // runs.
    for (uint32_t level = levels; level >= 2; --level) {
        ChainStep(PASS_CHAIN_UP, written, other(written), {full.x >> level, full.y >> level});
        written = other(written);
    }
    return written;
}

// Mixes the scene in FULL_A with the bloom surface into output. Distortion takes precedence; then
// the tint effect chooses between tint and saturation alone; without it the bloom is added,
// plainly or smoothly.
void Combine(uint32_t bloom, uint32_t output, uint32_t mask) {
    const PostProcParams& p = IPostProcParams();
    // Set again because the bloom passes left the texel size of their own sources in this
    // constant.
    SetTexelSize(C_SCREEN_DIMS_INV, POST_SURFACE_FULL_A);
    SetTexelSize(C_BLOOM_DIMS_INV, bloom);
    // Maps 0 to 0.008 and 1 to 0.988; the saturation below is mapped the same way.
    const float amount = p.bloomEffective * 0.98f + 0.008f;
    SetConstant(C_BLOOM_AMOUNT, amount, amount, amount, amount);
    const bool distort = (p.overrideFlags & POST_OVERRIDE_DISTORTION) != 0;
    // Distortion counts as tinted whatever the amount, since its fragment program is the tint one
    // and reads these constants.
    const bool tint = distort || ((mask & POST_EFFECT_TINT) && p.tintEffective.x > 0);
    if (distort || (mask & POST_EFFECT_TINT)) {
        const float saturation = p.tintEffective.y * 0.98f + 0.008f;
        SetConstant(C_SATURATION, saturation, saturation, saturation, saturation);
    }
    if (tint) {
        const Coord3f& c = p.tintColorEffective;
        SetConstant(C_TINT_COLOR, c.x, c.y, c.z, p.tintEffective.x);
        SetConstant(C_TINT_COLOR_COMP, 1 - c.x, 1 - c.y, 1 - c.z, p.tintEffective.x);
    }
    uint32_t kind = PASS_COMBINE_ADD;
    if (distort) {
        SetConstant(C_DISTORT_AFT, p.distortion.current.x * p.master.current,
                    p.distortion.current.y * PI, p.distortionPhase, 0);
        RunPass(SLOT_DISTORT, PASS_DISTORT, output, POST_SURFACE_FULL_A, bloom, true);
        return;
    }
    if (mask & POST_EFFECT_TINT)
        kind = tint ? PASS_COMBINE_TINT : PASS_COMBINE_SATURATE;
    else if (p.bloomAddSmooth)
        kind = PASS_COMBINE_ADD_SMOOTH;
    RunPass(SLOT_COMBINE, kind, output, POST_SURFACE_FULL_A, bloom);
}

// The inverse of a row-major 4 x 4 matrix; false (and zeros) when it is
// singular.
bool Invert4x4(const float m[16], float out[16]) {
    // Adjugate over determinant. The cofactors are written already transposed, and the local array
    // keeps the input intact until the end, so out may be the same array as m.
    float inv[16];
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] +
             m[9] * m[7] * m[14] + m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] -
             m[8] * m[7] * m[14] - m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] +
             m[8] * m[7] * m[13] + m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] -
              m[8] * m[6] * m[13] - m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] -
             m[9] * m[3] * m[14] - m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] +
             m[8] * m[3] * m[14] + m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] -
             m[8] * m[3] * m[13] - m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] +
              m[8] * m[2] * m[13] + m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] -
             m[4] * m[3] * m[14] - m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] +
              m[4] * m[3] * m[13] + m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] -
              m[4] * m[2] * m[13] - m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] -
             m[5] * m[3] * m[10] - m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
              m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    // Expansion along the first row, reusing the cofactors in the first column of inv.
    const float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    // The limit is absolute and not relative to the size of the elements: a diagonal matrix of
    // 0.005 has a determinant of 6.25e-10 and counts as singular.
    if (std::fabs(det) <= 1e-8f) {
        memset(out, 0, 16 * sizeof(float));
        return false;
    }
    for (int i = 0; i < 16; ++i)
        out[i] = inv[i] / det;
    return true;
}

// Computes raw occlusion from the depth texture into FULL_B. The depth texture must already hold
// the scene's depths, and FULL_B's earlier content is overwritten; the caller blurs and applies
// the result.
void AmbientOcclusion() {
    SetConstant(C_SSAO_PARAMS, AO_RADIUS, AO_ANGLE_BIAS_DEGREES * PI / 180.0f, AO_EXPONENT, 0);
    SetTexelSize(C_SCREEN_DIMS_INV, POST_SURFACE_FULL_A);
    float view[16], projection[16], inverse[16];
    // Fetched before RunPass, which may load identity transforms when it creates its model.
    GrTransformGetDeviceMatrices(view, projection);
    Invert4x4(projection, inverse);
    // A singular projection leaves zeros in these rows, and the pass still runs.
    for (uint32_t row = 0; row < 4; ++row)
        SetConstant(C_PROJ_INV0 + row, inverse[4 * row], inverse[4 * row + 1], inverse[4 * row + 2],
                    inverse[4 * row + 3]);
    SetConstant(C_PROJ_SCALE, projection[0], projection[5], projection[6], projection[10]);
    RunPass(SLOT_OCCLUSION, PASS_OCCLUSION, POST_SURFACE_FULL_B, POST_SURFACE_DEPTH_TEXTURE);
}

// Blends source over what dest already holds, unlike Copy, which replaces it.
void Transfer(uint32_t source, uint32_t dest, float amount) {
    SetTexelSize(C_SCREEN_DIMS_INV, source);
    SetConstant(C_TRANSFER_AMOUNT, amount, amount, amount, amount);
    RunPass(SLOT_TRANSFER, PASS_TRANSFER, dest, source);
}

void MotionBlur(uint32_t source, uint32_t dest) {
    const Coord2f& blur = IPostProcParams().motionBlurEffective;
    // The first two values are an offset and a scale that leave 0.5 in place: y = 1 gives 0 and 1,
    // while y = 0.98 gives -0.01 and 1.02.
    SetConstant(C_MOTION_BLUR, (blur.y - 1) / 2, 2 - blur.y, 0, blur.x);
    RunPass(SLOT_MOTION_BLUR, PASS_MOTION_BLUR, dest, source);
}

// ---------------------------------------------------------------------------
// The simple path.

HGrModel FallbackQuad() {
    // Stands in for bloom when the passes cannot run. The quad is built once and recoloured on
    // each call from the current bloom amount.
    if (!s_state.fallbackQuad) {
        HGrTexture white = GrTextureCreateSolid(0xFFFFFFFF);
        const uint32_t op = GR_TEXOP_MODULATE_2X, texFlags = 0x1a;
        HGrMaterial material =
            GrMaterialCreate(1, &white, &op, &texFlags, nullptr, nullptr, PASS_MATERIAL_FLAGS, 15);
        s_state.fallbackQuad =
            GrBuildRectModel({0, 0, 1, 1}, 1.0f, GR_BUILD_RECT_TEXTURE, material);
        // The unit orthographic projection matches the rectangle above. The model takes the
        // matrices when the two calls below run, so they must be loaded first, and later frames
        // need not load them.
        GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
        GrTransformLoadIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
        GrTransformOrtho(GR_TRANSFORM_PROJECTION, {0, 0, 1, 1}, 1.0f);
        GrModelArraySetFrustum(1, &s_state.fallbackQuad);
        GrModelSetTransform(s_state.fallbackQuad, 0);
        HandleClose(HandleFrom(white));
        HandleClose(HandleFrom(material));
    }
    const PostProcParams& p = IPostProcParams();
    const float k = p.bloomAddSmooth ? 0.125f : 0.25f;
    // Starts from mid-grey: a bloom of 1 gives floor(63.75 + 128) = 191, or 159 with the smooth
    // setting.
    float grey = std::floor(p.bloomEffective * k * 255.0f + 128.0f);
    // Reached at a bloom of about 2. A value above 255 would spill into the neighbouring byte when
    // packed below.
    if (grey > 255)
        grey = 255;
    const uint32_t v = uint32_t(grey);
    GrModelSetColor(s_state.fallbackQuad, v << 24 | v << 16 | v << 8 | v);
    return s_state.fallbackQuad;
}

// Draws the scene with no passes into the current target, which is the back buffer between frames.
void RenderSimple(uint32_t count, const HGrModel* models, bool withQuad, uint32_t clearFlags,
                  uint32_t color) {
    TArray<HGrModel>& all = s_state.simpleModels;
    all.Trim(0);
    all.Append(models, count);
    // Appended last, after the scene's models, and left out when there is no bloom to show.
    if (withQuad && IPostProcParams().bloomEffective > 0)
        all.Add(FallbackQuad());
    GrDeviceBeginSubFrame(nullptr, clearFlags, color);
    GrDeviceRenderModels(nullptr, all.Count(), all.Ptr(), RENDER_ALL);
    GrDeviceEndSubFrame(nullptr);
    // Empties the list so that no model handles stay in it after the frame.
    all.Trim(0);
}

}  // namespace

// Chooses the depth of the bloom chain from the screen diagonal, so doubling both sides adds one
// level. At 1920 by 1080 the diagonal is about 2203 and the logarithm about 4.01, giving 4; 3840
// by 2160 gives 5.
uint32_t PostProcChainLevels(uint32_t width, uint32_t height) {
    const double diagonal = std::sqrt(double(width) * width + double(height) * height);
    const double levels = std::round(std::log2(diagonal * 0.021875 / 3.0));
    // Below a diagonal of about 194 pixels the formula gives no level; the
    // first downsample alone still runs.
    return levels >= 1 ? uint32_t(levels) : 1;
}

// Decides which effects may run and prepares what they share: geometry, surfaces and constant
// indices. If none is granted, nothing is made and PostProcRender takes the simple path.
void PostProcSetEnabled(uint32_t requestedMask) {
    PostProcParams& p = IPostProcParams();
    const uint32_t caps = GrDeviceGetMetric(nullptr, GR_METRIC_CAPS);
    const uint32_t memory = GrDeviceGetMetric(nullptr, GR_METRIC_VIDEO_MEMORY);
    p.supportedMask = IPostProcSupportedMask(caps, memory);
    // Both masks become the effects that were requested and are also supported.
    p.enabledMask = p.supportedMask = requestedMask & p.supportedMask;
    uint32_t wanted = SURFACES_ALWAYS;
    if (p.enabledMask & POST_EFFECT_BLOOM_CHAIN)
        wanted |= SURFACES_CHAIN;
    if (p.enabledMask & POST_EFFECT_ANTIALIAS)
        wanted |= SURFACES_ANTIALIAS;
    if (p.enabledMask & POST_EFFECT_AMBIENT_OCCLUSION)
        wanted |= SURFACES_OCCLUSION;
    if (p.enabledMask) {
        MakeGeometry();
        // Bits are added and not removed, so turning an effect off keeps its surfaces.
        s_state.surfaces.mask |= wanted;
        // Lets surfaces that failed earlier be tried again.
        s_state.surfaces.failed = false;
        ValidateSurfaces();
        for (uint32_t i = 0; i < CONSTANTS; ++i)
            s_state.constants[i] = GrConstantGetIndex(CONSTANT_NAMES[i]);
    }
    p.initialized = true;
}

// The cached models go before the surfaces their materials use. Resetting the state also drops the
// constant indices and the surface mask, so PostProcSetEnabled must run again before effects can
// be drawn.
void PostProcShutdown() {
    ReleasePassCache();
    ReleaseSurfaces();
    if (s_state.fallbackQuad)
        HandleClose(HandleFrom(s_state.fallbackQuad));
    s_state = State{};
    IPostProcResetParams();
}

// The handle still belongs to this module and may be null if the surface was not made. It should
// not be kept, because a failed validation or a shutdown closes it.
HGrTexture PostProcGetSurface(uint32_t index) {
    ASSERT_TEXT(index < POST_SURFACES, "index < POST_SURFACES");
    return s_state.surfaces.textures[index];
}

// Draws a frame: the scene ends up in FULL_A, either directly or through the back buffer; bloom
// and tint combine it into the output; antialiasing resolves that to the back buffer; overlays go
// on top. Binding state is restored at the end for the next frame.
void PostProcRender(uint32_t modelCount, const HGrModel* models, uint32_t overlayCount,
                    const HGrModel* overlays, bool clearColor, const uint32_t* argb) {
    const PostProcParams& p = IPostProcParams();
    uint32_t mask = p.activeMask | (overlayCount ? POST_EFFECT_OVERLAY : 0);
    mask &= p.enabledMask;
    const uint32_t clearFlags = clearColor ? DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH : DDI_CLEAR_DEPTH;
    const uint32_t color = argb ? *argb : 0;
    const uint32_t debugMode = GrDeviceGetDebugMode(nullptr);
    const bool debugOk = debugMode <= 1;
    // ValidateSurfaces comes last on purpose: it may create surfaces or reset the device, which is
    // not wanted when another condition already rules the passes out.
    if (GrDeviceGetMetric(nullptr, GR_METRIC_MATERIAL_LEVEL) == 0 || !debugOk || !mask ||
        !ValidateSurfaces()) {
        RenderSimple(modelCount, models, debugOk, clearFlags, color);
        return;
    }
    const bool occlusion = (mask & POST_EFFECT_AMBIENT_OCCLUSION) != 0;
    const uint32_t depth = occlusion ? POST_SURFACE_DEPTH_TEXTURE : POST_SURFACE_BACK_BUFFER_DEPTH;
    const uint32_t multisample = GrDeviceGetMetric(nullptr, METRIC_MULTISAMPLE);

    // Without multisampling the scene can go straight into FULL_A. Motion blur also needs the
    // other branch, because FULL_A must keep the previous frame until it has been blended.
    if (!multisample && !(mask & POST_EFFECT_MOTION_BLUR)) {
        BindAndClear(POST_SURFACE_FULL_A, depth, clearFlags, color);
        if (occlusion) {
            RenderInto(POST_SURFACE_FULL_A, depth, modelCount, models, RENDER_BEFORE_OCCLUSION);
            AmbientOcclusion();
            Blur(PASS_BLUR_H, POST_SURFACE_FULL_B, POST_SURFACE_HALF_A, 1.0f);
            Blur(PASS_BLUR_V, POST_SURFACE_HALF_A, POST_SURFACE_HALF_B, 1.0f);
            // The blurred occlusion goes over the first group of models before the rest are drawn,
            // so the second group is not darkened by it.
            Transfer(POST_SURFACE_HALF_B, POST_SURFACE_FULL_A, 1.0f);
            // Binds the depth texture again, as the passes had detached it. It was not cleared, so
            // these models are still tested against the first group.
            RenderInto(POST_SURFACE_FULL_A, depth, modelCount, models, RENDER_AFTER_OCCLUSION);
        } else {
            RenderInto(POST_SURFACE_FULL_A, depth, modelCount, models, RENDER_ALL);
        }
    } else {
        if (occlusion) {
            // Draws the first group once just to fill the depth texture. The colours in FULL_B do
            // not matter, as the occlusion pass overwrites them.
            BindAndClear(POST_SURFACE_FULL_B, POST_SURFACE_DEPTH_TEXTURE, DDI_CLEAR_DEPTH, color);
            RenderInto(POST_SURFACE_FULL_B, POST_SURFACE_DEPTH_TEXTURE, modelCount, models,
                       RENDER_BEFORE_OCCLUSION);
            AmbientOcclusion();
            // The half surfaces are used in the opposite order to the branch above, so the result
            // is in HALF_A.
            Blur(PASS_BLUR_H, POST_SURFACE_FULL_B, POST_SURFACE_HALF_B, 1.0f);
            Blur(PASS_BLUR_V, POST_SURFACE_HALF_B, POST_SURFACE_HALF_A, 1.0f);
        }
        BindAndClear(POST_SURFACE_BACK_BUFFER, POST_SURFACE_BACK_BUFFER_DEPTH, clearFlags, color);
        if (occlusion) {
            RenderInto(POST_SURFACE_BACK_BUFFER, POST_SURFACE_BACK_BUFFER_DEPTH, modelCount, models,
                       RENDER_BEFORE_OCCLUSION);
            Transfer(POST_SURFACE_HALF_A, POST_SURFACE_BACK_BUFFER, 1.0f);
            RenderInto(POST_SURFACE_BACK_BUFFER, POST_SURFACE_BACK_BUFFER_DEPTH, modelCount, models,
                       RENDER_AFTER_OCCLUSION);
        } else {
            RenderInto(POST_SURFACE_BACK_BUFFER, POST_SURFACE_BACK_BUFFER_DEPTH, modelCount, models,
                       RENDER_ALL);
        }
        // Must come before the copy below: FULL_A still holds the image copied in an earlier
        // frame, and the copy then stores this frame with the blur in it, so trails carry on from
        // frame to frame.
        if (mask & POST_EFFECT_MOTION_BLUR)
            MotionBlur(POST_SURFACE_FULL_A, POST_SURFACE_BACK_BUFFER);
        Copy(POST_SURFACE_BACK_BUFFER, POST_SURFACE_FULL_A);
    }

    uint32_t output =
        (mask & POST_EFFECT_ANTIALIAS) ? POST_SURFACE_FULL_B : POST_SURFACE_BACK_BUFFER;
    // Tint alone still runs the bloom passes, because the combine programs read a bloom texture as
    // well.
    if (!(mask & (POST_EFFECT_BLOOM | POST_EFFECT_TINT)))
        Copy(POST_SURFACE_FULL_A, output);
    else
        Combine(Bloom(), output, mask);
    if (mask & POST_EFFECT_ANTIALIAS) {
        SetTexelSize(C_SCREEN_DIMS_INV, POST_SURFACE_FULL_B);
        RunPass(SLOT_ANTIALIAS, PASS_ANTIALIAS, POST_SURFACE_BACK_BUFFER, POST_SURFACE_FULL_B);
        // Overlays then go onto the finished image and are not smoothed.
        output = POST_SURFACE_BACK_BUFFER;
    }
    if (overlayCount) {
        // Uses the depths the scene was drawn with: the back buffer's under multisampling,
        // otherwise the depth texture if occlusion filled it.
        RenderInto(output, multisample ? POST_SURFACE_BACK_BUFFER_DEPTH : depth, overlayCount,
                   overlays, RENDER_OVERLAY);
        GrDeviceEndSubFrame(nullptr);
    }
    // The next frame's ValidateSurfaces asserts that no target is left bound.
    if (s_state.activeTarget || s_state.activeDepth)
        ResetBinding();
}
