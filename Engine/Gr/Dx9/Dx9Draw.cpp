// Draw batches of the Direct3D 9 back end.
//
// Owns the batch's item list (context->drawItems, reused from batch to
// batch), the light slots and the draw state's caches.
//
// Invariants:
// - context->vsConstants and psConstants hold what the device holds in the
//   cached registers: every write to them goes to the device too.
// - A state cache of the draw state equals the device's state; the shader
//   state tables (Dx9Shader.h) never manage these states.
// - Everything read from a batch is checked before use: records by the
//   walk, register words against the device's registers, light slots,
//   group counts and matrices from the core.
#include "Engine/Gr/Dx9/Dx9Draw.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Engine/Gr/Dx9/Dx9Bind.h"
#include "Engine/Gr/Dx9/Dx9Buffer.h"
#include "Engine/Gr/Dx9/Dx9Context.h"
#include "Engine/Gr/Dx9/Dx9Ddi.h"
#include "Engine/Gr/Dx9/Dx9Geometry.h"
#include "Engine/Gr/Dx9/Dx9Shader.h"
#include "Engine/Gr/Dx9/Dx9ShaderConst.h"
#include "Engine/Gr/Dx9/Dx9ShaderGen.h"
#include "Engine/Gr/Dx9/Dx9TextureBind.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrPerf.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Direct3D 9 numbers of the states this file sets.
constexpr uint32_t kRsZEnable = 7;
constexpr uint32_t kRsZWrite = 14;
constexpr uint32_t kRsZFunc = 23;
constexpr uint32_t kRsFogEnable = 28;
constexpr uint32_t kRsTextureFactor = 60;
constexpr uint32_t kRsAmbient = 139;
constexpr uint32_t kRsMultisample = 161;
constexpr uint32_t kRsColorWrite = 168;
constexpr uint32_t kRsDepthBias = 195;
constexpr uint32_t kCmpEqual = 3;
constexpr uint32_t kCmpLessEqual = 4;
constexpr uint32_t kCmpAlways = 8;
constexpr uint32_t kTssBumpMat00 = 7;
constexpr uint32_t kTriangleList = 4;
// One order group keeps at most this many chains open at a time. A fifth vertex block in the group
// shares the last chain.
constexpr uint32_t kChains = 4;

// DrawItem and SetPixelConstants read a draw's DdiConstantEntry array through a Dx9ShaderConstant
// pointer, so size and value offset must agree or every entry after the first would be misread.
static_assert(sizeof(DdiConstantEntry) == sizeof(Dx9ShaderConstant) &&
                  offsetof(DdiConstantEntry, value) == offsetof(Dx9ShaderConstant, value),
              "a draw's constants are handed to the shader code as they are");
// The source arrays filled by GrDrawTexCoordSources and GrDrawBumpSources are tested against
// DDI_INVALID_ID here, so both names must stand for one number.
static_assert(GR_DRAW_NO_SOURCE == DDI_INVALID_ID,
              "the shared coordinate sources use the core's none");

// SetRenderState and SetTextureStageState take 32-bit integers. A float state such as the depth
// bias has to be passed as its bits, not converted to a whole number.
uint32_t FloatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

IDirect3DDevice9* Dev(DxContext* context) {
    return context->d3dDevice;
}

// A render state through one of the draw state's caches.
void SetCached(DxContext* context, uint32_t* cache, uint32_t state, uint32_t value) {
    // An equal value costs no call to the device. This holds only while nothing else sets the same
    // state behind the cache's back.
    if (*cache == value)
        return;
    *cache = value;
    DX9_CHECK(Dev(context)->SetRenderState(state, value));
}

// The register word of a built-in constant, or -1 when the pass does not
// use it.
uint32_t Reg(const DxContext* context, uint32_t id) {
    // The table belongs to the vertex shader set last. DrawItem has it filled by
    // Dx9ShaderSetVertexShader, so a read before that call would give the registers of an earlier
    // draw's shader. The low 16 bits of a word are the first register, the high 16 bits the
    // register count.
    return context->draw.builtinRegisters[id];
}

void SetBuiltin(DxContext* context, uint32_t id, const float value[4]) {
    // The count in the high half is ignored: one register is sent, even when the constant's run is
    // longer.
    uint32_t word = Reg(context, id);
    if (word != 0xFFFFFFFF)
        Dx9DrawSetVsConstant(context, word & 0xFFFF, value);
}

// A 4 x 4 matrix, transposed, into the run of a built-in constant (at most
// the run's register count of its rows).
void SetMatrix(DxContext* context, uint32_t id, const float m[16]) {
    uint32_t word = Reg(context, id);
    if (word == 0xFFFFFFFF)
        return;
    // Transposed in a copy, because the callers keep using their matrices in the untransposed form
    // for further products.
    float t[16];
    std::memcpy(t, m, sizeof(t));
    MatrixTranspose44(t);
    // A count of 0 is taken as 1 and one above 4 as 4. The word 0x0003000A thus sends three rows
    // to registers 10 to 12. After the transpose, the row left out is the fourth column of the
    // matrix.
    uint32_t count = std::min<uint32_t>(std::max<uint32_t>(word >> 16, 1), 4);
    Dx9DrawSetVsRun(context, (word & 0xFFFF) | count << 16, t);
}

// ---- Batch build ----

// Whether a draw's state comes from the same inputs as another's: then,
// within one pass and texture binding, it sends what the other sent (the
// core's answers do not change during a batch).
bool SameState(const DxDrawItem& a, const DxDrawItem& b) {
    // Shader and texture records are compared by address, so two records with equal contents still
    // count as different. The last test likewise compares the reference to the constants, not the
    // values behind it. Buffers and vertex counts are left out, as Submit handles them for each
    // draw.
    const DdiCmdDraw& x = *a.draw;
    const DdiCmdDraw& y = *b.draw;
    return a.shader == b.shader && a.textures == b.textures && a.fvf == b.fvf &&
           a.softwareTransformed == b.softwareTransformed && x.frustumId == y.frustumId &&
           x.drawFlags == y.drawFlags && x.color == y.color && x.lightMask == y.lightMask &&
           x.modelId == y.modelId && x.submodel == y.submodel &&
           x.constantCount == y.constantCount &&
           std::memcmp(&x.constants, &y.constants, sizeof(x.constants)) == 0;
}

// A linked list of the group's items that were filed under one vertex block. The members first and
// last are indices into drawItems, joined through the items' next; a negative first marks the slot
// as free.
struct Chain {
    const void* key = nullptr;
    int32_t first = -1;
    int32_t last = -1;
};

// What the second walk carries from record to record. The shader and texture pointers refer to
// records inside the batch and stay in force until another such record replaces them. The tail is
// the last item already linked into the final draw list.
struct Build {
    DxContext* context = nullptr;
    const DdiCmdSetShader* shader = nullptr;
    const DdiCmdSetTextureSet* textures = nullptr;
    uint32_t group = 0;
    bool haveGroup = false;
    Chain chains[kChains];
    int32_t tail = -1;
    int32_t count = 0;  // items made
};

// Appends the group's chains to the draw list, one after the other in slot order. Draws of blocks
// A, B, A as items 0, 1, 2 come out as 0, 2, 1: fewer buffer changes, at the price of batch order
// inside the group. The order between groups is kept.
void CloseGroup(Build* build) {
    std::vector<DxDrawItem>& items = build->context->drawItems;
    for (Chain& chain : build->chains) {
        if (chain.first >= 0) {
            if (build->tail < 0)
                build->context->drawHead = chain.first;
            else
                items[size_t(build->tail)].next = chain.first;
            build->tail = chain.last;
        }
        // Frees the slot. Otherwise the next group would add to a chain that is already linked,
        // and its draws would move ahead of their group.
        chain = Chain{};
    }
}

// The records a batch may nest.
uint32_t CheckRecord(void* param, const DdiCommand* record, uint32_t) {
    if (DdiBatchMayNest(record->type))
        return DDI_RESULT_OK;
    *static_cast<bool*>(param) = true;
    // The caller tests both the flag and the result of the walk, so a record that may not nest
    // refuses the batch just as a malformed one does.
    return DDI_RESULT_FAILED;
}

// Run by the second walk, after CheckRecord has passed the whole batch. State records are only
// remembered; a draw record becomes an item with the shader and textures in force at that point. A
// draw that cannot be made is skipped with DDI_RESULT_OK, so the draws after it are still built.
uint32_t BuildRecord(void* param, const DdiCommand* record, uint32_t) {
    auto* build = static_cast<Build*>(param);
    DxContext* context = build->context;
    switch (record->type) {
        case DDI_CMD_SET_SHADER:
            build->shader = reinterpret_cast<const DdiCmdSetShader*>(record);
            return DDI_RESULT_OK;
        case DDI_CMD_SET_TEXTURE_SET:
            build->textures = reinterpret_cast<const DdiCmdSetTextureSet*>(record);
            return DDI_RESULT_OK;
        case DDI_CMD_DRAW_DYNASET:
        case DDI_CMD_DRAW_GEOSET:
            break;
        default:  // refused by the check before
            return DDI_RESULT_FAILED;
    }
    const auto* draw = reinterpret_cast<const DdiCmdDraw*>(record);
    // A missing texture set is accepted, unlike a missing shader: the draw loop then binds its
    // layers with no texture ids.
    if (!build->shader) {
        LOG_THROTTLED(LOG_ERROR, "Dx9: a draw without a material in its batch is skipped");
        return DDI_RESULT_OK;
    }
    // Only the group of the draw before is compared, so groups 1, 2, 1 make three separate groups
    // and the last draws are not moved up to the first. Closing the first time finds no chains and
    // changes nothing.
    if (!build->haveGroup || draw->orderGroup != build->group) {
        CloseGroup(build);
        build->group = draw->orderGroup;
        build->haveGroup = true;
    }
    Dx9GeometryDraw geometry;
    bool ok = record->type == DDI_CMD_DRAW_GEOSET
                  ? Dx9BufferDrawGeoset(context, build->shader->flags, draw, &geometry)
                  : Dx9BufferDrawDynamic(context, draw, &geometry);
    if (!ok || !geometry.vertex)
        return DDI_RESULT_OK;  // nothing to draw: told by the geometry code
    // The position the new item takes in drawItems, which the batch emptied before this walk.
    // Links are indices rather than pointers because growing the vector moves its items. The
    // number is taken only after the geometry succeeded, so count and vector size stay equal.
    const int32_t index = build->count++;
    // Filled in place (a copy through the stack stalls on the large array).
    DxDrawItem& item = context->drawItems.emplace_back();
    item.draw = draw;
    item.textures = build->textures;
    item.shader = build->shader;
    item.vertex = geometry.vertex;
    item.index = geometry.index;
    item.fvf = geometry.fvf;
    item.vertexCount = geometry.vertexCount;
    item.softwareTransformed = geometry.softwareTransformed;

    // Items are gathered by the block that holds their vertices, so that draws from one vertex
    // buffer follow each other. The index buffer plays no part in the choice.
    const void* key = Dx9BufferBlock(geometry.vertex);
    Chain* chain = nullptr;
    for (Chain& c : build->chains)
        if (c.first >= 0 && c.key == key) {
            chain = &c;
            break;
        }
    if (!chain)
        for (Chain& c : build->chains)
            if (c.first < 0) {
                chain = &c;
                break;
            }
    // With all four chains taken by other blocks, the last one takes this draw and its new key.
    // Blocks A, B, C, D, E in one group leave D and E together in the fourth chain. This costs
    // buffer changes but no correctness, since Submit binds the buffers of the item it draws.
    if (!chain)
        chain = &build->chains[kChains - 1];
    chain->key = key;
    if (chain->first < 0) {
        chain->first = index;
    } else {
        // The new item is already in the vector and nothing is added below, so this reference
        // stays valid while both items are compared.
        DxDrawItem& previous = context->drawItems[size_t(chain->last)];
        previous.next = index;
        // Decided here, where both records are at hand: the walk then
        // repeats such a draw without reading its record again.
        context->drawItems.back().repeats = SameState(previous, context->drawItems.back());
    }
    chain->last = index;
    return DDI_RESULT_OK;
}

// ---- Per-draw state ----

void CollectLights(DxContext* context, const DxDrawItem& item) {
    // Must run before the vertex shader is chosen, because the numbers of directional and point
    // lights in the pick are part of that choice.
    GrDrawLightPick& pick = context->draw.lights;
    // An unlit material, or vertices that bring their own diffuse color, get an empty pick: both
    // light counts are then 0.
    if (!(item.shader->flags & DX9_SHADER_LIT) || (item.fvf & D3DFVF_DIFFUSE)) {
        pick = GrDrawLightPick{};
        return;
    }
    GrDrawPickLights(context->lights, item.draw->lightMask,
                     item.draw->drawFlags & DDI_DRAW_NO_DIRECTIONAL, &pick);
}

// Reads the pick CollectLights made for this draw and sends it through the built-in registers, so
// it has to follow the setting of the vertex shader. Lights whose constants the shader does not
// use are dropped by SetBuiltin.
void SendLights(DxContext* context) {
    const GrDrawLightPick& s = context->draw.lights;
    SetBuiltin(context, DX9_CONST_LIGHT_AMBIENT, s.ambient);
    static const float kZero[4] = {};
    // Without a directional light the first one is sent as black. Its registers could otherwise
    // still hold the light of an earlier draw.
    if (!s.dirCount) {
        SetBuiltin(context, DX9_CONST_LIGHT_DIR_DIR0, kZero);
        SetBuiltin(context, DX9_CONST_LIGHT_DIR_DIFFUSE0, kZero);
    }
    for (uint32_t k = 0; k < s.dirCount; ++k) {
        const GrDrawLight& light = context->lights[s.dir[k]];
        const float dir[4] = {light.vector[0], light.vector[1], light.vector[2], 0};
        const float diffuse[4] = {light.diffuse[0], light.diffuse[1], light.diffuse[2], 0};
        SetBuiltin(context, DX9_CONST_LIGHT_DIR_DIR0 + k, dir);
        SetBuiltin(context, DX9_CONST_LIGHT_DIR_DIFFUSE0 + k, diffuse);
    }
    // The range travels in the fourth components, which position and color leave free: a range of
    // 64 gives 2 beside the position and 64 beside the color. Point lights past the count are not
    // zeroed.
    for (uint32_t k = 0; k < s.pointCount; ++k) {
        const GrDrawLight& light = context->lights[s.point[k]];
        const float pos[4] = {light.vector[0], light.vector[1], light.vector[2],
                              light.range / 32.0f};
        const float diffuse[4] = {light.diffuse[0], light.diffuse[1], light.diffuse[2],
                                  light.range};
        SetBuiltin(context, DX9_CONST_LIGHT_PT_POS0 + k, pos);
        SetBuiltin(context, DX9_CONST_LIGHT_PT_DIFFUSE0 + k, diffuse);
    }
}

void SetDepthStates(DxContext* context, const DxDrawItem& item, uint32_t passFlags) {
    DxDrawState& s = context->draw;
    const uint32_t shaderFlags = item.shader->flags;
    const uint32_t drawFlags = item.draw->drawFlags;
    const uint32_t pass = s.pass;
    // The tests below run in order of precedence. A disabled depth buffer passes everything, even
    // a draw that asks for equality. Next comes the draw's own wish for equality, which holds in
    // pass 0 too. Otherwise the first pass compares less-or-equal, and later passes stay at equal,
    // touching only pixels at the depth already stored, unless the pass or the draw asks for
    // less-or-equal.
    uint32_t func = kCmpEqual;
    if (context->depthDisabled)
        func = kCmpAlways;
    else if (drawFlags & DDI_DRAW_DEPTH_EQUAL)
        func = kCmpEqual;
    else if (pass == 0 || (passFlags & DX9_PASS_LESS_EQUAL) ||
             (drawFlags & DDI_DRAW_NO_EQUAL_LATER))
        func = kCmpLessEqual;
    SetCached(context, &s.depthFunc, kRsZFunc, func);

    // Starts from the context and can only be turned off by the tests that follow, so their order
    // does not matter.
    bool write = !context->depthDisabled;
    if (shaderFlags & DX9_SHADER_DEPTH_WRITE_OFF)
        write = false;
    // A material with the sorted flag stops writing depth, with one exception: if it also has the
    // keep flag and the draw's sort bits are all zero, it still writes.
    if ((shaderFlags & DX9_SHADER_DEPTH_WRITE_SORTED) &&
        (!(shaderFlags & DX9_SHADER_DEPTH_WRITE_KEEP) || (drawFlags & DDI_DRAW_SORT_MASK)))
        write = false;
    if ((shaderFlags & DX9_SHADER_NO_DEPTH_WRITE) || (passFlags & DX9_PASS_NO_DEPTH_WRITE))
        write = false;
    SetCached(context, &s.depthWrite, kRsZWrite, write ? 1 : 0);

    const bool test =
        !(shaderFlags & DX9_SHADER_NO_DEPTH_TEST) && !(passFlags & DX9_PASS_NO_DEPTH_TEST);
    SetCached(context, &s.depthEnable, kRsZEnable, test ? 1 : 0);

    // Later passes of a biased material are pulled a little nearer, more with each pass: pass 2
    // gets -2/65535, about -0.0000305. Pass 0 and materials without the flag get 0, which also
    // undoes the bias of an earlier draw.
    const float bias =
        (shaderFlags & DX9_SHADER_DEPTH_BIAS) && pass > 0 ? -float(pass) / 65535.0f : 0.0f;
    if (FloatBits(bias) != FloatBits(s.depthBias)) {
        s.depthBias = bias;
        DX9_CHECK(Dev(context)->SetRenderState(kRsDepthBias, FloatBits(bias)));
    }
}

// The projection with the context's clip plane folded in as the near plane.
void FoldClipPlane(DxContext* context) {
    // With no plane in force the projection stays as the core gave it. Otherwise the first plane
    // alone is used, whatever else is set.
    DxDrawState& s = context->draw;
    if (!context->clipPlanes || context->planes.empty())
        return;
    if (context->clipPlanes != 1)
        LOG_THROTTLED(LOG_ERROR, "Dx9: %u clip planes in force; the first one is drawn",
                      context->clipPlanes);
    GrDrawFoldClipPlane(s.view, s.projection, context->planes[0].v);
}

// Works out the draw's matrices in two cached steps, one by frustum and one by model matrix, then
// sends them. The sends are repeated even when the products are reused, because another shader may
// keep the same matrix in other registers; the register cache drops the ones that change nothing.
void SetTransforms(DxContext* context, const DxDrawItem& item) {
    DxDrawState& s = context->draw;
    const DdiCallbacks& cb = Dx9DdiCallbacks();
    const DdiCmdDraw* draw = item.draw;
    if (draw->frustumId != s.frustumId) {
        Coord3f eye{};
        // Set first so that a core without the callback leaves identity matrices and an eye at the
        // origin, not those of the last frustum.
        GrDrawIdentity44(s.view);
        GrDrawIdentity44(s.projection);
        if (cb.GetFrustumMatrices)
            cb.GetFrustumMatrices(draw->frustumId, s.view, s.projection, &eye);
        s.eye[0] = eye.x;
        s.eye[1] = eye.y;
        s.eye[2] = eye.z;
        s.eye[3] = 1;
        // Has to come between fetching the projection and multiplying: viewProj, and worldViewProj
        // later, must be built from the projection that already contains the plane.
        FoldClipPlane(context);
        GrDrawMultiply44(s.view, s.projection, s.viewProj);
        s.frustumId = draw->frustumId;
        // The world products depend on the view and projection just replaced, so an unchanged
        // model matrix must not let them be reused.
        s.worldKnown = false;
    }
    SetMatrix(context, DX9_CONST_VIEW, s.view);
    SetMatrix(context, DX9_CONST_PROJECTION, s.projection);
    SetMatrix(context, DX9_CONST_VIEW_PROJ, s.viewProj);

    float model[16];
    GrDrawIdentity44(model);
    // For vertices already transformed in software the model matrix stays the identity and no
    // bones are sent; a second transform would move them twice.
    if (!item.softwareTransformed) {
        uint32_t count = 0;
        const float* matrices = nullptr;
        if (cb.GetBoneMatrices4x4)
            cb.GetBoneMatrices4x4(draw->modelId, draw->submodel, &count, &matrices);
        if (!count || !matrices) {
            LOG_THROTTLED(LOG_ERROR, "Dx9: model %u has no transform: drawn untransformed",
                          draw->modelId);
        } else {
            // The first matrix of the palette also serves as the world matrix, for shaders that
            // use no bones.
            std::memcpy(model, matrices, sizeof(model));
            uint32_t word = Reg(context, DX9_CONST_BONES);
            if (word != 0xFFFFFFFF) {
                const uint32_t reg = word & 0xFFFF;
                // Bones beyond the context's palette size are not sent, so a model with more bones
                // cannot write over the registers behind the palette.
                const uint32_t room = std::min(context->bonePaletteSize, count);
                for (uint32_t b = 0; b < room; ++b) {
                    float t[16];
                    std::memcpy(t, matrices + 16 * b, sizeof(t));
                    MatrixTranspose44(t);
                    // A bone takes three registers, the first three rows of its transposed matrix.
                    // With the palette at register 10, bone 2 goes to registers 16 to 18. The 3 in
                    // the high half of the word is the count that Dx9DrawSetVsRun reads.
                    Dx9DrawSetVsRun(context, (reg + 3 * b) | 3u << 16, t);
                }
            }
        }
    }
    SetBuiltin(context, DX9_CONST_CAMERA_POSITION, s.eye);
    SetMatrix(context, DX9_CONST_WORLD, model);
    // Draws of one model under one frustum share their products.
    // A change cache: bits that differ (-0, NaN) only cost a recomputation.
    // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison)
    if (!s.worldKnown || std::memcmp(model, s.world, sizeof(model)) != 0) {
        std::memcpy(s.world, model, sizeof(model));
        GrDrawMultiply44(model, s.view, s.worldView);
        GrDrawMultiply44(s.worldView, s.projection, s.worldViewProj);
        s.worldKnown = true;
    }
    SetMatrix(context, DX9_CONST_WORLD_VIEW, s.worldView);
    SetMatrix(context, DX9_CONST_WORLD_VIEW_PROJ, s.worldViewProj);
}

// Walks the pass's map of constant ids and register words and sends a value for each entry it
// knows. User constants come from the draw or the device; the others come from the light pick, the
// draw's color and the fog. The pick must already be that of this draw.
void SetPixelConstants(DxContext* context, const DxDrawItem& item, const Dx9PassOutputs& pass) {
    DxDrawState& s = context->draw;
    const DdiCmdDraw* draw = item.draw;
    const auto* entries = DdiAddrGet<const Dx9ShaderConstant>(draw->constants);
    const uint32_t entryCount = entries ? draw->constantCount : 0;
    uint32_t globalCount = 0;
    const float* globals = nullptr;
    bool globalsAsked = false;
    const DdiCallbacks& cb = Dx9DdiCallbacks();
    // The draw's value, else the device's (asked once, when first needed).
    const auto userValue = [&](uint32_t index) {
        if (const float* value = Dx9ShaderConstantValue(entries, entryCount, nullptr, 0, index))
            return value;
        if (!globalsAsked && cb.DeviceGetConstants)
            cb.DeviceGetConstants(context->deviceId, &globalCount, &globals);
        // Set even when there is no callback or it gave nothing, so a missing value does not cause
        // the question to be asked again for this draw.
        globalsAsked = true;
        return globals && index < globalCount ? globals + 4 * size_t(index) : nullptr;
    };
    // The map holds pairs, and the bound i + 1 keeps a lone last word from being read as one.
    for (uint32_t i = 0; i + 1 < pass.pixelConstantWords; i += 2) {
        const uint32_t id = pass.pixelConstantMap[i];
        const uint32_t word = pass.pixelConstantMap[i + 1];
        const uint32_t reg = word & 0xFFFF;
        float value[4] = {};
        if (id >= DX9_CONST_USER) {
            // A register without a value is sent as zeros; an array's later
            // registers take the indices after its first, up to the first
            // that has no value.
            const uint32_t u = id - DX9_CONST_USER;
            const uint32_t registers = std::max<uint32_t>(word >> 16, 1);
            for (uint32_t r = 0; r < registers; ++r) {
                const float* found = userValue(u + r);
                // Take a run of four registers from user constant 5. If 5 and 6 have values and 7
                // has none, two registers are sent and the other two keep what they held. If 5
                // itself has none, zeros go to the first register and the search goes on with 6.
                if (!found && r)
                    break;
                if (found)
                    std::memcpy(value, found, sizeof(value));
                Dx9DrawSetPsConstant(context, reg + r, value);
            }
            continue;
        }
        if (id == DX9_CONST_LIGHT_AMBIENT) {
            std::memcpy(value, s.lights.ambient, sizeof(value));
        } else if (id == DX9_CONST_LIGHT_DIR_DIFFUSE0) {
            // Without a usable directional light the zeros set above are sent, so the register
            // does not keep the color of an earlier draw's light.
            if (s.lights.dirCount && !(draw->drawFlags & DDI_DRAW_NO_DIRECTIONAL))
                std::memcpy(value, context->lights[s.lights.dir[0]].diffuse, sizeof(value));
        } else if (id == DX9_CONST_LIGHT_DIR_DIR0) {
            if (s.lights.dirCount)
                std::memcpy(value, context->lights[s.lights.dir[0]].vector, 3 * sizeof(float));
        } else if (id == DX9_CONST_MODEL_COLOR) {
            GrDrawColorVector(draw->color, value);
        } else if (id == DX9_CONST_HAZE_COLOR) {
            std::memcpy(value, context->fogColorVector, sizeof(value));
        } else {
            // An id this code has no value for leaves its register untouched.
            continue;
        }
        Dx9DrawSetPsConstant(context, reg, value);
    }
}

void SetTexCoordTransforms(DxContext* context, const DxDrawItem& item, const Dx9PassOutputs& pass) {
    const DdiCallbacks& cb = Dx9DdiCallbacks();
    // The core finds a coordinate's matrix by its texture-transform word
    // (the transform index in the low byte, -1 none); the generation word
    // tells a three-dimensional transform (0x10000) from a 2-D one.
    const uint32_t count = std::min<uint32_t>(pass.texCoordCount, SHADER_MAX_STAGES);
    if (!count || !pass.texTransforms || !cb.GetTexCoordMatrices)
        return;
    uint32_t sources[SHADER_MAX_STAGES], projected[SHADER_MAX_STAGES];
    GrDrawTexCoordSources(count, pass.texGens, pass.texTransforms, sources, projected);
    float matrices[SHADER_MAX_STAGES][16] = {};
    cb.GetTexCoordMatrices(item.draw->modelId, count, sources, projected, &matrices[0][0]);
    for (uint32_t i = 0; i < count; ++i)
        if (sources[i] != DDI_INVALID_ID)
            SetMatrix(context, DX9_CONST_TEX_TRANS0 + i, matrices[i]);
}

void SetBumpMatrices(DxContext* context, const DxDrawItem& item, const Dx9PassOutputs& pass) {
    const DdiCallbacks& cb = Dx9DdiCallbacks();
    // A bump stage is marked in its texture-transform word (0x100 beside the
    // transform index, which the core reads from the low byte); 0x100 in a
    // generation word means four-component coordinates, not bump mapping.
    const uint32_t count = std::min({pass.samplerCount, pass.texCoordCount, SHADER_MAX_STAGES});
    if (!count || !pass.texTransforms || !cb.GetPerturbMatrices)
        return;
    uint32_t sources[SHADER_MAX_STAGES];
    GrDrawBumpSources(count, pass.texTransforms, sources);
    float matrices[SHADER_MAX_STAGES][4];
    // Fills the elements with the bit pattern 0xFFFFFFFF, a NaN. A stage whose first element still
    // has these bits after the callback was given no matrix, and is reported and skipped below.
    std::memset(matrices, 0xFF, sizeof(matrices));
    cb.GetPerturbMatrices(item.draw->modelId, count, sources, &matrices[0][0]);
    for (uint32_t stage = 0; stage < count; ++stage) {
        if (sources[stage] == DDI_INVALID_ID)
            continue;
        if (FloatBits(matrices[stage][0]) == 0xFFFFFFFF) {
            LOG_THROTTLED(LOG_ERROR, "Dx9: no bump matrix for stage %u of model %u", stage,
                          item.draw->modelId);
            continue;
        }
        for (uint32_t e = 0; e < 4; ++e) {
            float v = matrices[stage][e];
            // Written as a negated comparison so that a NaN, which fails every comparison, is
            // caught as well. An element of 1.5 becomes 1, -3 becomes -1 and a NaN becomes 0.
            if (!(std::fabs(v) <= 1.0f)) {
                LOG_THROTTLED(LOG_ERROR, "Dx9: bump matrix element %g clamped to [-1, 1]",
                              double(v));
                v = std::isnan(v) ? 0.0f : std::clamp(v, -1.0f, 1.0f);
            }
            // These texture stage states have no cache here. Counting the send keeps the batch
            // loop from treating this draw as one whose state the next draw can repeat.
            ++context->draw.uncachedSends;
            DX9_CHECK(Dev(context)->SetTextureStageState(stage, kTssBumpMat00 + e, FloatBits(v)));
        }
    }
}

void SendTime(DxContext* context) {
    if (Reg(context, DX9_CONST_TIME) != 0xFFFFFFFF) {
        // The remainder is taken in whole ticks before the conversion, because a float could not
        // hold a full file time with useful fractions. A remainder of 25,000,000 ticks gives 2.5
        // seconds.
        const float t = float(double(TimeGetFileTime() % GR_DRAW_TIME_PERIOD) / 1e7);
        const float time[4] = {t, t, t, t};
        SetBuiltin(context, DX9_CONST_TIME, time);
    }
}

// Everything a draw needs after its pass is applied; false skips it.
bool DrawItem(DxContext* context, const DxDrawItem& item, const Dx9PassOutputs& pass) {
    // The order matters: the light pick decides the vertex shader, and the vertex shader decides
    // the registers that all built-in constants below are sent to. A false return happens before
    // any render state is touched here, and the batch loop then goes on with the next item.
    DxDrawState& s = context->draw;
    const DdiCmdDraw* draw = item.draw;
    const uint32_t shaderFlags = item.shader->flags;
    CollectLights(context, item);
    const auto* entries = DdiAddrGet<const Dx9ShaderConstant>(draw->constants);
    if (!Dx9ShaderSetVertexShader(context, item.shader->shaderId, draw->drawFlags, s.pass, item.fvf,
                                  s.lights.dirCount, s.lights.pointCount, entries,
                                  entries ? draw->constantCount : 0, s.builtinRegisters))
        return false;
    if (shaderFlags & DX9_SHADER_LIT)
        SendLights(context);

    // The mask has one bit for each channel: 15 writes all four, 8 writes alpha alone and 0 none.
    // When a pass has both flags, writing no color wins.
    uint32_t colorWrite = 15;
    if (pass.passFlags & DX9_PASS_NO_COLOR)
        colorWrite = 0;
    else if (pass.passFlags & DX9_PASS_ALPHA_ONLY)
        colorWrite = 8;
    if (colorWrite != s.colorWrite) {
        s.colorWrite = colorWrite;
        Dev(context)->SetRenderState(kRsColorWrite, colorWrite);
    }
    // The zero flag wins over the color flag. A material with neither leaves the factor of an
    // earlier draw in place.
    if (shaderFlags & DX9_SHADER_FACTOR_ZERO) {
        if (s.textureFactor != 0) {
            s.textureFactor = 0;
            Dev(context)->SetRenderState(kRsTextureFactor, 0);
        }
    } else if ((shaderFlags & DX9_SHADER_FACTOR_COLOR) && s.textureFactor != draw->color) {
        s.textureFactor = draw->color;
        Dev(context)->SetRenderState(kRsTextureFactor, draw->color);
    }
    if (Reg(context, DX9_CONST_MODEL_COLOR) != 0xFFFFFFFF) {
        float color[4];
        GrDrawColorVector(draw->color, color);
        SetBuiltin(context, DX9_CONST_MODEL_COLOR, color);
    }

    // Fog switched off in the context is folded into the draw's own flag, so one comparison covers
    // both. If the draw flags stay the same but the context's fog goes off, the fog bit differs
    // and the state is sent.
    uint32_t flags = draw->drawFlags | (context->fogOn ? 0 : DDI_DRAW_NO_FOG);
    uint32_t changed = flags ^ s.drawFlags;
    if (changed) {
        if (changed & DDI_DRAW_NO_FOG)
            DX9_CHECK(
                Dev(context)->SetRenderState(kRsFogEnable, (flags & DDI_DRAW_NO_FOG) ? 0 : 1));
        // The state is set only on a multisampled target, though the flags are recorded below in
        // either case.
        if ((changed & DDI_DRAW_NO_MULTISAMPLE) && context->multisampleType)
            DX9_CHECK(Dev(context)->SetRenderState(kRsMultisample,
                                                   (flags & DDI_DRAW_NO_MULTISAMPLE) ? 0 : 1));
        s.drawFlags = flags;
    }
    SetDepthStates(context, item, pass.passFlags);
    SetBuiltin(context, DX9_CONST_HAZE_COLOR, context->fogColorVector);
    SetBuiltin(context, DX9_CONST_HAZE_HEIGHT, context->hazeVector);
    SetBuiltin(context, DX9_CONST_HAZE_PARAMS, context->fogVector);

    SetTransforms(context, item);
    SetPixelConstants(context, item, pass);
    SendTime(context);
    if (pass.passFlags & DX9_PASS_TEX_TRANSFORM)
        SetTexCoordTransforms(context, item, pass);
    if (pass.passFlags & DX9_PASS_BUMP)
        SetBumpMatrices(context, item, pass);
    return true;
}

// Binds the item's buffers and draws; false after a driver error.
bool Submit(DxContext* context, const DxDrawItem& item) {
    // A block can go while later geometry of the batch is uploaded.
    if (!Dx9BufferBlock(item.vertex) || (item.index && !Dx9BufferBlock(item.index))) {
        // Returning true drops this draw alone; false would end the batch.
        LOG_THROTTLED(LOG_ERROR, "Dx9: a draw lost its buffer during its batch");
        return true;
    }
    Dx9BufferSetVertices(context, item.vertex);
    // The first vertex only (the count drawn is the item's): an
    // allocation's offset is a whole number of strides from its reservation.
    const uint32_t firstVertex = item.vertex->offset / item.vertex->stride;
    HRESULT result;
    if (item.index) {
        uint32_t firstIndex = 0, indexCount = 0;
        Dx9BufferSetIndices(context, item.index);
        Dx9BufferGetRange(item.index, &firstIndex, &indexCount);
        // Three indices make a triangle, so 36 indices draw 12 primitives.
        result = Dev(context)->DrawIndexedPrimitive(kTriangleList, int32_t(firstVertex), 0,
                                                    item.vertexCount, firstIndex, indexCount / 3);
    } else {
        result = Dev(context)->DrawPrimitive(kTriangleList, firstVertex, item.vertexCount / 3);
    }
    if (result == D3DERR_DRIVERINTERNALERROR) {
        // The flag ends the draw loop and turns the batch's result into DDI_RESULT_NEEDS_RESET.
        // Later batches draw nothing while it is set.
        context->driverError = 1;
        return false;
    }
    return true;
}

}  // namespace

void Dx9DrawSetVsConstant(DxContext* context, uint32_t reg, const float value[4]) {
    // Register words come from material files: one past the cached area is
    // sent uncached, one past the device's registers not at all.
    if (reg >= SHADER_MAX_VS_CONST) {
        // Besides counting, this tells the batch loop that the draw sent something the cache does
        // not know, so the next draw must not skip its own sends.
        ++context->draw.uncachedSends;
        if (reg < context->device.vsConstants)
            DX9_CHECK(Dev(context)->SetVertexShaderConstantF(reg, value, 1));
        else
            LOG_THROTTLED(LOG_ERROR, "Dx9: a shader constant names register %u of %u", reg,
                          context->device.vsConstants);
        return;
    }
    float* cached = context->vsConstants[reg];
    // Bits compared: a register whose bits differ (-0, NaN) is only sent again.
    // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison)
    if (std::memcmp(cached, value, 16) == 0)
        return;
    // The cache must change together with the device, or a later equal value would be dropped
    // while the device held another.
    std::memcpy(cached, value, 16);
    DX9_CHECK(Dev(context)->SetVertexShaderConstantF(reg, value, 1));
}

// Sends the run from its first changed register to its end in one call, not just the registers
// that differ. For a run of four at register 10 where 10 and 11 are unchanged, registers 12 and 13
// are sent. An empty run does nothing.
void Dx9DrawSetVsRun(DxContext* context, uint32_t word, const float* values) {
    const uint32_t reg = word & 0xFFFF;
    uint32_t count = word >> 16;
    // Register words come from shader data: never past the device's registers.
    if (reg >= context->device.vsConstants)
        return;
    count = std::min(count, context->device.vsConstants - reg);
    if (!count)
        return;
    if (reg >= SHADER_MAX_VS_CONST) {
        ++context->draw.uncachedSends;
        DX9_CHECK(Dev(context)->SetVertexShaderConstantF(reg, values, count));
        return;
    }
    // A run may cross the end of the cached area. The part below is compared and stored; the part
    // above has no copy to compare with, so it is sent every time.
    const uint32_t cachedEnd = std::min(reg + count, SHADER_MAX_VS_CONST);
    if (cachedEnd < reg + count)
        ++context->draw.uncachedSends;
    uint32_t first = reg;
    while (first < cachedEnd &&
           // Bits compared, as above.
           // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison)
           std::memcmp(context->vsConstants[first], values + 4 * (first - reg), 16) == 0)
        ++first;
    // Nothing is sent only when the whole run lies in the cached area and matches it.
    if (first == cachedEnd && cachedEnd == reg + count)
        return;
    if (first < cachedEnd)
        std::memcpy(context->vsConstants[first], values + 4 * (first - reg),
                    size_t(cachedEnd - first) * 16);
    DX9_CHECK(Dev(context)->SetVertexShaderConstantF(first, values + 4 * (first - reg),
                                                     reg + count - first));
}

void Dx9DrawSetPsConstant(DxContext* context, uint32_t reg, const float value[4]) {
    if (reg >= SHADER_PS_CONST) {
        ++context->draw.uncachedSends;
        // Register numbers come from material files: the runtime refuses
        // one past the pixel-shader model's registers, which would stop
        // the program in the result check.
        const uint32_t limit =
            context->device.pixelShaderVersion >= D3DPS_VERSION(3, 0) ? 224u : 32u;
        if (reg >= limit) {
            LOG_THROTTLED(LOG_ERROR, "Dx9: pixel-shader constant %u is past the device's %u", reg,
                          limit);
            return;
        }
        DX9_CHECK(Dev(context)->SetPixelShaderConstantF(reg, value, 1));
        return;
    }
    float* cached = context->psConstants[reg];
    // Compares values, not bits, unlike the vertex side: -0 and 0 count as equal and are not sent
    // again, while a NaN never equals itself and is sent each time.
    if (cached[0] == value[0] && cached[1] == value[1] && cached[2] == value[2] &&
        cached[3] == value[3])
        return;
    std::memcpy(cached, value, 16);
    DX9_CHECK(Dev(context)->SetPixelShaderConstantF(reg, value, 1));
}

// Only stores the light in its slot. The device sees it later, when a lit draw's mask picks the
// slot and SendLights runs.
uint32_t Dx9DrawSetLight(DxContext* context, const DdiCmdSetLight* cmd) {
    if (!GrDrawLightStore(context->lights, cmd->slot, cmd->lightType, cmd->diffuse, cmd->ambient,
                          cmd->vector, cmd->farDist)) {
        LOG_THROTTLED(LOG_ERROR, "Dx9: light slot %u of type %u refused", cmd->slot,
                      cmd->lightType);
        return DDI_RESULT_FAILED;
    }
    return DDI_RESULT_OK;
}

void Dx9DrawResetState(DxContext* context) {
    // Puts the state caches back to their defaults without a call to the device. Since an equal
    // value is not sent, the device must then be in the state those defaults describe. The copies
    // of the shader constants lie outside this structure and are not touched.
    context->draw = DxDrawState{};
}

// Works in three steps: one walk checks the records, a second makes and links the items, and a
// loop draws the list. The loop goes over a run of items with the same shader record once per
// pass, then unbinds what the batch bound. The results tell apart a refused batch, a driver error
// and a lost device.
uint32_t Dx9DrawBatch(DxContext* context, const DdiCmdDrawBatch* batch, uint32_t extent) {
    if (!context->d3dDevice)
        return DDI_RESULT_NO_CONTEXT;
    // A bad record anywhere refuses the whole batch before anything is drawn
    // or uploaded.
    bool foreign = false;
    if (DdiWalkBatch(&batch->hdr, extent, CheckRecord, &foreign) != DDI_RESULT_OK || foreign) {
        LOG_THROTTLED(LOG_ERROR, "Dx9: a draw batch with a bad record is refused");
        return DDI_RESULT_FAILED;
    }
    DxDrawState& s = context->draw;
    // The separate flag is needed because any 32-bit value can be a valid ambient color, so none
    // could mean that nothing was sent yet.
    if (!s.ambientKnown || s.ambient != batch->light) {
        DX9_CHECK(Dev(context)->SetRenderState(kRsAmbient, batch->light));
        s.ambient = batch->light;
        s.ambientKnown = true;
    }
    context->drawItems.clear();
    // A negative head means an empty list; the first group that closes with an item in it sets the
    // head.
    context->drawHead = -1;
    Build build;
    build.context = context;
    uint32_t vertexCounts[2] = {};
    // Points at a local array, so it is set only for the length of the build walk and must be
    // cleared before this function returns.
    context->batchVertexCounts = vertexCounts;
    DdiWalkBatch(&batch->hdr, extent, BuildRecord, &build);
    context->batchVertexCounts = nullptr;
    // A group is otherwise closed by the first draw of the next one. Without this call the last
    // group would never reach the list.
    CloseGroup(&build);
    const DdiCallbacks& cb = Dx9DdiCallbacks();
    if (cb.PerfAddCounter) {
        if (vertexCounts[0])
            cb.PerfAddCounter(GR_COUNTER_VERTICES_HARDWARE_TRANSFORM, vertexCounts[0]);
        if (vertexCounts[1])
            cb.PerfAddCounter(GR_COUNTER_VERTICES_SOFTWARE_TRANSFORM, vertexCounts[1]);
    }
    if (context->drawHead < 0)
        return DDI_RESULT_OK;
    // Tested after the build, so the batch's geometry has been prepared and counted but nothing is
    // drawn.
    if (context->driverError)
        return DDI_RESULT_NEEDS_RESET;

    uint32_t drawCalls = 0, materials = 0, passes = 0;
    context->drawInBatch = 1;
    Dx9PassOutputs pass;
    // With these starting values the first item is taken as the start of a new run, with pass 0.
    bool lastPass = true, havePass = false, texturesBound = false;
    int32_t runFirst = -1;
    int32_t at = context->drawHead;
    // The item drawn last in this pass and binding whose state sends
    // reached only the caches: the next item in the list repeats its
    // state when the build found them the same.
    const DxDrawItem* repeatable = nullptr;
    while (!context->devLost && !context->driverError) {
        const DxDrawItem* item = at >= 0 ? &context->drawItems[size_t(at)] : nullptr;
        // A run ends at the end of the list or at another shader record. If its last pass is done,
        // the next run starts here; if not, the list position goes back to the run's first item. A
        // shader of two passes over items 4, 7, 9 draws 4, 7, 9 and then 4, 7, 9 again before
        // anything after them.
        if (!item || item->shader != s.shader) {
            if (lastPass || !havePass) {
                if (!item)
                    break;
                runFirst = at;
                s.shader = item->shader;
                s.pass = 0;
            } else {
                at = runFirst;
                item = &context->drawItems[size_t(at)];
                ++s.pass;
            }
            havePass = Dx9ShaderBeginPass(context, s.shader->shaderId, s.pass, &pass, &lastPass);
            if (!havePass) {
                // The rest of this run draws nothing: the next item starts another.
                s.shader = nullptr;
                lastPass = true;
                at = item->next;
                continue;
            }
            // Counted as the pass begins: a run of three passes adds three passes but one
            // material.
            ++passes;
            if (s.pass == 0)
                ++materials;
            // Which layers a pass needs depends on the pass, so the textures are bound again even
            // if the texture set stays the same. For the same reason no draw of the pass before
            // can be repeated.
            texturesBound = false;
            repeatable = nullptr;
        }
        if (!havePass) {
            at = item->next;
            continue;
        }
        if (!texturesBound || item->textures != s.textures) {
            texturesBound = true;
            repeatable = nullptr;
            s.textures = item->textures;
            uint32_t count = 0;
            const uint32_t* ids = nullptr;
            // Without a texture set the ids stay null, and the layers are bound with a count of 0
            // and a depth of 0.
            if (s.textures && cb.TextureSetGetTextures)
                cb.TextureSetGetTextures(s.textures->textureSetId, &count, &ids);
            Dx9ShaderBindLayers(context, pass, ids, ids ? count : 0,
                                s.textures ? s.textures->depth : 0.0f);
        }
        bool ready;
        // Three things must hold: the previous draw completed its state with cached sends only, it
        // directly precedes this item in the list, and the build found both alike. Then only the
        // time, which moves on between draws, and the buffers are left to send.
        if (repeatable && repeatable->next == at && item->repeats) {
            SendTime(context);
            ready = true;
            repeatable = item;
        } else {
            const uint32_t uncached = s.uncachedSends;
            ready = DrawItem(context, *item, pass);
            repeatable = ready && s.uncachedSends == uncached ? item : nullptr;
        }
        if (ready) {
            ++drawCalls;
            // A driver error leaves the loop but not the function, so the unbinding below still
            // runs.
            if (!Submit(context, *item))
                break;
        }
        at = item->next;
    }

    // The batch's buffers are let go (only when bound: no redundant call).
    if (context->drawStreamBlock)
        DX9_CHECK(Dev(context)->SetStreamSource(0, nullptr, 0, 0));
    if (context->drawIndexBlock)
        DX9_CHECK(Dev(context)->SetIndices(nullptr));
    // Cleared along with the device's bindings, so that the next batch does not take a buffer for
    // bound when it no longer is.
    context->drawStreamBlock = nullptr;
    context->drawStreamStride = 0;
    context->drawIndexBlock = nullptr;
    context->drawInBatch = 0;
    Dx9TexUnbindAll(context);
    if (context->pixelShader)
        Dev(context)->SetPixelShader(nullptr);
    if (context->vertexShader)
        Dev(context)->SetVertexShader(nullptr);
    context->pixelShader = context->vertexShader = nullptr;
    // The shader and texture pointers refer to records of this batch and must not outlive it: a
    // record of the next batch at the same address would look like the same state.
    s.textures = nullptr;
    // Makes the next batch ask for its matrices again, even under the same frustum id. The caches
    // of render states are kept, as the device keeps those states too.
    s.frustumId = DDI_INVALID_ID;
    s.worldKnown = false;
    s.shader = nullptr;
    if (cb.PerfAddCounter) {
        cb.PerfAddCounter(GR_COUNTER_DRAW_CALLS, drawCalls);
        cb.PerfAddCounter(GR_COUNTER_MATERIALS, materials);
        cb.PerfAddCounter(GR_COUNTER_MATERIAL_PASSES, passes);
    }
    // A driver error is reported ahead of a lost device when both are set.
    if (context->driverError)
        return DDI_RESULT_NEEDS_RESET;
    return context->devLost ? DDI_RESULT_DEVICE_LOST : DDI_RESULT_OK;
}
