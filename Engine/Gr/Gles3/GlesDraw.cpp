// Draw batches of the GLES back end: the batch's order, the pass loop and
// the state of each draw.
#include "Engine/Gr/Gles3/GlesDraw.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Engine/Gr/BackEnd/GrBackEnd.h"
#include "Engine/Gr/BackEnd/ShaderConst.h"
#include "Engine/Gr/BackEnd/ShaderLimits.h"
#include "Engine/Gr/Gles3/GlesMaterial.h"
#include "Engine/Gr/Gles3/GlesState.h"
#include "Engine/Gr/Gles3/GlesTexture.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrPerf.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Turns a batch of nested material, texture-set and draw records into GL draws. GlesDrawBatch
// walks the batch twice, first to refuse foreign records, then to build a list of items linked in
// drawing order, and then runs over that list once per material pass. For an item, DrawItem picks
// the program and sends uniforms and state, and Submit issues the draw. The GlDraw owned by the
// context holds the items, the lights, the clip plane and a cache of GL state. Lights and clip
// planes arrive by their own commands and take effect in later draws. GlesDrawResetState brings
// cache and GL back in step.
static_assert(GR_DRAW_LIGHT_DIRECTIONAL == GR_LIGHT_DIRECTIONAL &&
                  GR_DRAW_LIGHT_OMNI == GR_LIGHT_OMNI,
              "the shared light picks read the core's light types");
static_assert(GR_DRAW_NO_SOURCE == DDI_INVALID_ID,
              "the shared coordinate sources use the core's none");

namespace {

// Bones sent per draw at most: far above any palette the generators size.
constexpr uint32_t kGlesDrawMaxBones = 256;
// GL's depth range is [-1, 1], the core's projections give [0, 1].
constexpr float kGlesDepthRange[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2, 0, 0, 0, -1, 1};
constexpr float kGlesZero[4] = {};

const GrGlApi& DrawGl() {
    return GrGlApiGet();
}

// ---- Batch order ----

struct Build {
    GlContext* context = nullptr;
    GlDraw* draw = nullptr;
    // The latest material and texture set seen by the walk; draws that follow take both until
    // another record replaces them. They point into the batch's memory, as the items do.
    const DdiCmdSetShader* shader = nullptr;
    const DdiCmdSetTextureSet* textures = nullptr;
    CGrDrawChains chains;
};

// Gives the chain code the link field of an item by its index. Each call goes through the vector
// afresh, so links survive a reallocation while items are still being added; a returned reference
// does not.
struct NextOf {
    GlDraw* draw;
    int32_t& operator()(int32_t index) const {
        return draw->items[size_t(index)].next;
    }
};

// The records a batch may nest.
uint32_t CheckRecord(void* param, const DdiCommand* record, uint32_t) {
    if (DdiBatchMayNest(record->type))
        return DDI_RESULT_OK;
    *static_cast<uint32_t*>(param) = record->type;
    // The offending type goes out through `param`, which the caller starts at DDI_INVALID_ID, so
    // that value means no foreign record was met.
    return DDI_RESULT_FAILED;
}

uint32_t BuildRecord(void* param, const DdiCommand* record, uint32_t) {
    auto* build = static_cast<Build*>(param);
    switch (record->type) {
        case DDI_CMD_SET_SHADER:
            build->shader = reinterpret_cast<const DdiCmdSetShader*>(record);
            return DDI_RESULT_OK;
        case DDI_CMD_SET_TEXTURE_SET:
            build->textures = reinterpret_cast<const DdiCmdSetTextureSet*>(record);
            return DDI_RESULT_OK;
        default:
            break;
    }
    // Whatever is not a material or texture set is read as a draw. The cast relies on CheckRecord
    // having gone over the whole batch first.
    const auto* draw = reinterpret_cast<const DdiCmdDraw*>(record);
    if (!build->shader) {
        LOG_THROTTLED(LOG_ERROR, "GLES: a draw without a material in its batch is skipped");
        // OK rather than a failure, so the draws after a later material record are still built.
        return DDI_RESULT_OK;
    }
    GlDrawItem item;
    item.draw = draw;
    item.shader = build->shader;
    item.textures = build->textures;
    // The `false` asks for the normal, filled geometry. GlesDrawBatch prepares again with `true`
    // when a pass turns out to be wireframe.
    const bool ok = record->type == DDI_CMD_DRAW_GEOSET
                        ? GlesBufferPrepareGeoset(build->context, build->shader->flags, draw, false,
                                                  &item.geometry)
                        : GlesBufferPrepareDynamic(build->context, draw, false, &item.geometry);
    if (!ok || !item.geometry.vertex)
        return DDI_RESULT_OK;  // nothing to draw: told by the geometry code
    // Taken before push_back, so it is the position the new item gets. Items stay in record order;
    // the drawing order lives only in their `next` links.
    const auto index = int32_t(build->draw->items.size());
    build->draw->items.push_back(item);
    build->chains.Append(index, item.geometry.fvf, draw->orderGroup, NextOf{build->draw});
    return DDI_RESULT_OK;
}

// ---- Uniforms ----

struct Uniforms {
    const GlesProgram* record;
    GlesUniformCache* cache;

    // `registers` vec4s of a built-in constant, at most as many as the
    // program declares.
    void Send(uint32_t id, const float* values, uint32_t registers = 1) const {
        const int32_t word = record->builtins[id];
        if (word < 0)
            return;
        // A word holds the uniform's location in its low 16 bits and the declared register count
        // above them; a negative word means the program lacks the constant. 0x00030005 is location
        // 5 with 3 registers, so a request for 4 sends 3. A count of 0 is taken as 1.
        const uint32_t declared = std::max<uint32_t>(uint32_t(word) >> 16, 1);
        GlesUniformSend(cache, GLint(word & 0xFFFF), std::min(registers, declared), values);
    }
    // A row-vector 4 x 4 matrix, transposed, as its first `registers` rows.
    void Matrix(uint32_t id, const float m[16], uint32_t registers) const {
        if (record->builtins[id] < 0)
            return;
        // The transpose works in place, hence the copy. It moves the translation from m[12..14]
        // into the w of the first three rows, so an affine matrix needs only 3 registers; a
        // projection needs all 4.
        float t[16];
        std::memcpy(t, m, sizeof(t));
        MatrixTranspose44(t);
        Send(id, t, registers);
    }
    bool Has(uint32_t id) const {
        return record->builtins[id] >= 0;
    }
};

// Reads the pick in d.state.lights, which DrawItem must have renewed for this very draw. The picks
// are indices into d.lights.
void SendLights(const GlDraw& d, const Uniforms& u) {
    const GrDrawLightPick& pick = d.state.lights;
    u.Send(SHADER_CONST_LIGHT_AMBIENT, pick.ambient);
    // A GL program keeps its uniforms between draws, so without these zeros a draw with no
    // directional light would be lit by the one an earlier draw left behind.
    if (!pick.dirCount) {
        u.Send(SHADER_CONST_LIGHT_DIR_DIR0, kGlesZero);
        u.Send(SHADER_CONST_LIGHT_DIR_DIFFUSE0, kGlesZero);
    }
    for (uint32_t k = 0; k < pick.dirCount; ++k) {
        const GrDrawLight& light = d.lights[pick.dir[k]];
        const float dir[4] = {light.vector[0], light.vector[1], light.vector[2], 0};
        u.Send(SHADER_CONST_LIGHT_DIR_DIR0 + k, dir);
        u.Send(SHADER_CONST_LIGHT_DIR_DIFFUSE0 + k, light.diffuse);
    }
    for (uint32_t k = 0; k < pick.pointCount; ++k) {
        const GrDrawLight& light = d.lights[pick.point[k]];
        // The range travels in the spare fourth components: a range of 64 sends 2 with the
        // position and 64 with the diffuse color.
        const float pos[4] = {light.vector[0], light.vector[1], light.vector[2],
                              light.range / 32.0f};
        const float diffuse[4] = {light.diffuse[0], light.diffuse[1], light.diffuse[2],
                                  light.range};
        u.Send(SHADER_CONST_LIGHT_PT_POS0 + k, pos);
        u.Send(SHADER_CONST_LIGHT_PT_DIFFUSE0 + k, diffuse);
    }
}

// ---- GL state ----

void SetColorMask(GlContext* context, uint32_t passFlags) {
    // Bit 0 is red and bit 3 alpha, so 0x8 writes alpha alone. With both flags set,
    // GLES_PASS_NO_COLOR wins.
    uint32_t mask = 0xF;
    if (passFlags & GLES_PASS_NO_COLOR)
        mask = 0;
    else if (passFlags & GLES_PASS_ALPHA_ONLY)
        mask = 0x8;
    if (mask == context->cache.colorMask)
        return;
    context->cache.colorMask = mask;
    DrawGl().glColorMask(GLboolean(mask & 1), GLboolean(mask >> 1 & 1), GLboolean(mask >> 2 & 1),
                         GLboolean(mask >> 3 & 1));
}

void SetDepth(GlContext* context, GlDrawState& s, const GlDrawItem& item, uint32_t passFlags) {
    const GrGlApi& gl = DrawGl();
    const uint32_t shaderFlags = item.shader->flags;
    const uint32_t drawFlags = item.draw->drawFlags;
    // Later passes test for EQUAL, so they touch only pixels whose depth matches their own, as
    // laid down before. A pass or draw flag can lift that, back to LEQUAL. DDI_DRAW_DEPTH_EQUAL
    // asks for EQUAL in the first pass too, and a disabled depth buffer overrides everything with
    // ALWAYS.
    GLenum func = GL_LEQUAL;
    if (context->depthDisabled)
        func = GL_ALWAYS;
    else if ((drawFlags & DDI_DRAW_DEPTH_EQUAL) ||
             (s.pass > 0 && !(passFlags & GLES_PASS_LESS_EQUAL) &&
              !(drawFlags & DDI_DRAW_NO_EQUAL_LATER)))
        func = GL_EQUAL;
    if (func != s.depthFunc) {
        gl.glDepthFunc(func);
        s.depthFunc = func;
    }

    // Writing starts allowed and each rule below can only take it away, so their order does not
    // matter.
    bool write = !context->depthDisabled;
    if (shaderFlags & GLES_SHADER_DEPTH_WRITE_OFF)
        write = false;
    // SORTED alone stops depth writes for each draw of the material. Together with KEEP it stops
    // them only for draws that carry a sort bit, so an unsorted draw still writes.
    if ((shaderFlags & GLES_SHADER_DEPTH_WRITE_SORTED) &&
        (!(shaderFlags & GLES_SHADER_DEPTH_WRITE_KEEP) || (drawFlags & DDI_DRAW_SORT_MASK)))
        write = false;
    if ((shaderFlags & GLES_SHADER_NO_DEPTH_WRITE) || (passFlags & GLES_PASS_NO_DEPTH_WRITE))
        write = false;
    if (write != context->cache.depthWrite) {
        gl.glDepthMask(write ? GL_TRUE : GL_FALSE);
        context->cache.depthWrite = write;
    }

    const bool test =
        !(shaderFlags & GLES_SHADER_NO_DEPTH_TEST) && !(passFlags & GLES_PASS_NO_DEPTH_TEST);
    if (test != s.depthTest) {
        test ? gl.glEnable(GL_DEPTH_TEST) : gl.glDisable(GL_DEPTH_TEST);
        s.depthTest = test;
    }

    // The bias grows with the pass: pass 0 has none, pass 2 has -2 units, which pulls it toward
    // the viewer.
    const float bias = (shaderFlags & GLES_SHADER_DEPTH_BIAS) && s.pass > 0 ? -float(s.pass) : 0;
    if (bias != s.depthBias) {
        if (bias == 0) {
            gl.glDisable(GL_POLYGON_OFFSET_FILL);
        } else {
            // The offset is enabled only on the way from zero; going from -1 to -2 changes just
            // the amount.
            if (s.depthBias == 0)
                gl.glEnable(GL_POLYGON_OFFSET_FILL);
            gl.glPolygonOffset(1.0f, bias);
        }
        s.depthBias = bias;
    }

    // The scene's depth, sampled by soft edges, while drawing into the
    // back buffer (never into the framebuffer object it may belong to).
    const GLuint sampled =
        test && !context->boundFramebuffer && context->depthTexture ? context->depthTexture : 0;
    if (sampled != s.depthSampled) {
        // Compares only whether a texture is bound at all. The flag in the uniform block is
        // uploaded when that flips; a change from one depth texture to another just rebinds.
        if (!sampled != !s.depthSampled) {
            context->states.block[GLES_BLOCK_DEPTH_BOUND] = sampled ? 1.0f : 0.0f;
            GlesRenderStateUploadBlock(context);
        }
        gl.glActiveTexture(GL_TEXTURE0 + GLES_DEPTH_UNIT);
        gl.glBindTexture(GL_TEXTURE_2D, sampled);
        // The unit was switched behind the texture code's back. Its record has to follow, or a
        // later bind could skip glActiveTexture and land on the depth unit.
        if (context->textures)
            context->textures->activeUnit = GLES_DEPTH_UNIT;
        s.depthSampled = sampled;
    }
}

// ---- Transforms ----

void SetTransforms(GlContext* context, GlDraw& d, const GlDrawItem& item, const Uniforms& u) {
    GlDrawState& s = d.state;
    const DdiCallbacks& cb = GlesCallbacks();
    const DdiCmdDraw* draw = item.draw;
    // The matrices are kept while draws share a frustum id. GlesDrawBatch and
    // GlesDrawSetClipPlanes clear frustumKnown to force a new fetch.
    if (!s.frustumKnown || draw->frustumId != s.frustumId) {
        Coord3f eye{};
        // Identity stands in when the core gives no GetFrustumMatrices callback.
        GrDrawIdentity44(s.view);
        GrDrawIdentity44(s.projection);
        if (cb.GetFrustumMatrices)
            cb.GetFrustumMatrices(draw->frustumId, s.view, s.projection, &eye);
        s.eye[0] = eye.x;
        s.eye[1] = eye.y;
        s.eye[2] = eye.z;
        s.eye[3] = 1;
        if (context->clipPlanes) {
            if (context->clipPlanes > 1 && !d.loggedPlanes) {
                d.loggedPlanes = true;
                LogMsg(LOG_ERROR, "GLES: %u clip planes in force; the first one is drawn",
                       context->clipPlanes);
            }
            // The plane is folded in before the depth remap, while the projection still has the
            // core's [0, 1] depth. viewProj comes last so that it holds both changes.
            GrDrawFoldClipPlane(s.view, s.projection, d.clipPlane);
        }
        // With row vectors this makes z' = 2z - w: at w = 1, depth 0 becomes -1, 0.5 becomes 0 and
        // 1 stays 1. The result overwrites the left operand, so GrDrawMultiply44 has to allow
        // that.
        GrDrawMultiply44(s.projection, kGlesDepthRange, s.projection);
        GrDrawMultiply44(s.view, s.projection, s.viewProj);
        s.frustumId = draw->frustumId;
        s.frustumKnown = true;
    }
    u.Matrix(SHADER_CONST_VIEW, s.view, 3);
    u.Matrix(SHADER_CONST_PROJECTION, s.projection, 4);
    u.Matrix(SHADER_CONST_VIEW_PROJ, s.viewProj, 4);

    float world[16];
    GrDrawIdentity44(world);
    // Software-processed geometry and geometry marked identityWorld keep the identity world
    // matrix, and no bones are fetched or sent for them.
    if (!item.geometry.software && !item.geometry.identityWorld) {
        uint32_t count = 0;
        const float* matrices = nullptr;
        if (cb.GetBoneMatrices4x4)
            cb.GetBoneMatrices4x4(draw->modelId, draw->submodel, &count, &matrices);
        if (!count || !matrices) {
            if (!d.loggedBones) {
                d.loggedBones = true;
                LogMsg(LOG_ERROR, "GLES: model %u has no transform: drawn untransformed",
                       draw->modelId);
            }
        } else {
            // The first bone matrix doubles as the model's world matrix, for programs with or
            // without a bone palette.
            std::memcpy(world, matrices, sizeof(world));
            const int32_t word = u.record->builtins[SHADER_CONST_BONES];
            if (word >= 0) {
                // A bone takes 3 registers. If the program declares 75, it has room for 25 bones,
                // and a model with 40 sends its first 25.
                const uint32_t bones =
                    std::min({count, (uint32_t(word) >> 16) / 3, kGlesDrawMaxBones});
                // One static buffer of 3072 floats serves each call, so two threads must not be in
                // here at once.
                static float s_bones[kGlesDrawMaxBones * 12];
                for (uint32_t b = 0; b < bones; ++b) {
                    float t[16];
                    std::memcpy(t, matrices + 16 * size_t(b), sizeof(t));
                    MatrixTranspose44(t);
                    // Only the first three rows of the transposed matrix are kept, 12 floats per
                    // bone, packed without gaps.
                    std::memcpy(s_bones + 12 * size_t(b), t, 12 * sizeof(float));
                }
                GlesUniformSend(u.cache, GLint(word & 0xFFFF), 3 * bones, s_bones);
            }
        }
    }
    u.Send(SHADER_CONST_CAMERA_POSITION, s.eye);
    u.Matrix(SHADER_CONST_WORLD, world, 3);
    // The two products are worked out only if the program reads at least one; Matrix drops the
    // other.
    if (u.Has(SHADER_CONST_WORLD_VIEW) || u.Has(SHADER_CONST_WORLD_VIEW_PROJ)) {
        float worldView[16], worldViewProj[16];
        GrDrawMultiply44(world, s.view, worldView);
        GrDrawMultiply44(world, s.viewProj, worldViewProj);
        u.Matrix(SHADER_CONST_WORLD_VIEW, worldView, 3);
        u.Matrix(SHADER_CONST_WORLD_VIEW_PROJ, worldViewProj, 4);
    }
}

void SetTexTransforms(const GlDrawItem& item, const GlesPassOutputs& pass, const Uniforms& u) {
    const DdiCallbacks& cb = GlesCallbacks();
    // Clamped because the arrays below have room for SHADER_MAX_STAGES sets only.
    const uint32_t count = std::min<uint32_t>(pass.texCoordCount, SHADER_MAX_STAGES);
    if (!count || !pass.texTransforms || !cb.GetTexCoordMatrices)
        return;
    uint32_t sources[SHADER_MAX_STAGES], projected[SHADER_MAX_STAGES];
    GrDrawTexCoordSources(count, pass.texGens, pass.texTransforms, sources, projected);
    float matrices[SHADER_MAX_STAGES][16] = {};
    cb.GetTexCoordMatrices(item.draw->modelId, count, sources, projected, &matrices[0][0]);
    // A set without a source sends nothing, so its uniform is left as it was.
    for (uint32_t i = 0; i < count; ++i)
        if (sources[i] != DDI_INVALID_ID)
            u.Matrix(SHADER_CONST_TEX_TRANS0 + i, matrices[i], 3);
}

void SetPerturbations(GlContext* context, GlDraw& d, const GlDrawItem& item,
                      const GlesPassOutputs& pass) {
    const DdiCallbacks& cb = GlesCallbacks();
    const uint32_t count = std::min<uint32_t>(pass.texCoordCount, SHADER_MAX_STAGES);
    if (!count || !pass.texTransforms || !cb.GetPerturbMatrices)
        return;
    uint32_t sources[SHADER_MAX_STAGES];
    GrDrawBumpSources(count, pass.texTransforms, sources);
    float values[SHADER_MAX_STAGES][4];
    // Fills each float with the bits 0xFFFFFFFF as a mark for "not written by the callback". That
    // pattern is a NaN, which never compares equal to itself, so the check below looks at the raw
    // bits.
    std::memset(values, 0xFF, sizeof(values));
    cb.GetPerturbMatrices(item.draw->modelId, count, sources, &values[0][0]);
    bool changed = false;
    for (uint32_t set = 0; set < count; ++set) {
        if (sources[set] == DDI_INVALID_ID)
            continue;
        uint32_t first;
        std::memcpy(&first, &values[set][0], 4);
        if (first == 0xFFFFFFFF)
            continue;  // the model has none for the set
        float* block = context->states.block + GLES_BLOCK_BUMP + 4 * set;
        for (uint32_t e = 0; e < 4; ++e) {
            float v = values[set][e];
            // Written as a negated test so that NaN fails it too. 1.5 becomes 1, -3 becomes -1 and
            // NaN becomes 0; the message is logged once only.
            if (!(std::fabs(v) <= 1.0f)) {
                if (!d.loggedPerturb) {
                    d.loggedPerturb = true;
                    LogMsg(LOG_ERROR, "GLES: perturbation value %g of model %u clamped to [-1, 1]",
                           double(v), item.draw->modelId);
                }
                v = std::isnan(v) ? 0.0f : std::clamp(v, -1.0f, 1.0f);
            }
            if (block[e] != v) {
                block[e] = v;
                changed = true;
            }
        }
    }
    // The block is uploaded at most once per call, after all sets, and not at all if the draw
    // repeats the values already there.
    if (changed)
        GlesRenderStateUploadBlock(context);
}

// The built-in constants a pass lists for its own shaders.
void SetPassConstants(GlContext* context, const GlDraw& d, const GlDrawItem& item,
                      const GlesPassOutputs& pass, const Uniforms& u) {
    const GrDrawLightPick& pick = d.state.lights;
    for (const std::vector<uint32_t>* listed : {pass.pixelConstants, pass.vertexConstants}) {
        if (!listed)
            continue;
        const std::vector<uint32_t>& list = *listed;
        // The lists hold pairs whose first entry is the constant's id; the second is not used
        // here. The i + 1 bound also copes with an empty list or an odd leftover entry.
        for (size_t i = 0; i + 1 < list.size(); i += 2) {
            const uint32_t id = list[i];
            // Starts at zero for each constant, so a light constant is sent as zeros when no
            // directional light was picked, instead of keeping an old value.
            float value[4] = {};
            switch (id) {
                case SHADER_CONST_LIGHT_AMBIENT:
                    std::memcpy(value, pick.ambient, sizeof(value));
                    break;
                case SHADER_CONST_LIGHT_DIR_DIFFUSE0:
                    if (pick.dirCount && !(item.draw->drawFlags & DDI_DRAW_NO_DIRECTIONAL))
                        std::memcpy(value, d.lights[pick.dir[0]].diffuse, sizeof(value));
                    break;
                case SHADER_CONST_LIGHT_DIR_DIR0:
                    if (pick.dirCount)
                        std::memcpy(value, d.lights[pick.dir[0]].vector, 3 * sizeof(float));
                    break;
                case SHADER_CONST_MODEL_COLOR:
                    GrDrawColorVector(item.draw->color, value);
                    break;
                case SHADER_CONST_HAZE_COLOR:
                    std::memcpy(value, context->fog.color, sizeof(value));
                    break;
                default:
                    // `continue` goes to the next pair and so passes over the Send below; a
                    // `break` would overwrite the constant with zeros.
                    continue;  // material constants went with the program's choice
            }
            u.Send(id, value);
        }
    }
}

// Everything a draw needs after its pass is applied; false skips it.
bool DrawItem(GlContext* context, GlDraw& d, const GlDrawItem& item, const GlesPassOutputs& pass) {
    GlDrawState& s = d.state;
    const DdiCmdDraw* draw = item.draw;
    const uint32_t shaderFlags = item.shader->flags;
    // Vertices that bring their own diffuse color are not lit, even if the material asks for
    // lighting.
    const bool lit = (shaderFlags & GLES_SHADER_LIT) && !(item.geometry.fvf & GR_FVF_DIFFUSE);
    if (lit) {
        GrDrawPickLights(d.lights, draw->lightMask, draw->drawFlags & DDI_DRAW_NO_DIRECTIONAL,
                         &s.lights);
    } else {
        // Clears the previous draw's pick, which program selection and SetPassConstants read for
        // unlit draws too.
        s.lights = GrDrawLightPick{};
    }
    const auto* constants = DdiAddrGet<const DdiConstantEntry>(draw->constants);
    // The light counts take part in choosing the program, so the lights must be picked first. All
    // uniforms below go to the program chosen here.
    const GlesProgram* record = GlesMaterialSelectForDraw(
        context, draw->drawFlags, item.geometry.fvf, s.lights.dirCount, s.lights.pointCount,
        constants, constants ? draw->constantCount : 0);
    // Leaves before any uniform or state is sent; the batch goes on with the next item.
    if (!record)
        return false;
    const Uniforms u{record, record->uniforms.get()};
    if (lit)
        SendLights(d, u);
    SetColorMask(context, pass.passFlags);
    // FACTOR_ZERO wins over FACTOR_COLOR. With neither flag the texture factor stays as it is.
    if (shaderFlags & GLES_SHADER_FACTOR_ZERO)
        GlesRenderStateSet(context, GLES_RS_TEXTURE_FACTOR, 0);
    else if (shaderFlags & GLES_SHADER_FACTOR_COLOR)
        GlesRenderStateSet(context, GLES_RS_TEXTURE_FACTOR, draw->color);
    float color[4];
    GrDrawColorVector(draw->color, color);
    u.Send(SHADER_CONST_MODEL_COLOR, color);
    const bool fog = context->fog.enabled && !(draw->drawFlags & DDI_DRAW_NO_FOG);
    GlesRenderStateSet(context, GLES_RS_FOG, fog ? 1 : 0);
    SetDepth(context, s, item, pass.passFlags);
    u.Send(SHADER_CONST_HAZE_COLOR, context->fog.color);
    u.Send(SHADER_CONST_HAZE_HEIGHT, context->haze.params);
    u.Send(SHADER_CONST_HAZE_PARAMS, context->fog.params);
    SetTransforms(context, d, item, u);
    // Comes after the general constants, so where a pass lists one of them, the value from here is
    // the one that stands.
    SetPassConstants(context, d, item, pass, u);
    if (u.Has(SHADER_CONST_TIME)) {
        // The remainder is taken on the integer, before the conversion, because a float could not
        // hold the full clock with useful precision. 25,000,000 ticks become 2.5.
        const float t = float(double(TimeGetFileTime() % GR_DRAW_TIME_PERIOD) / 1e7);
        const float time[4] = {t, t, t, t};
        u.Send(SHADER_CONST_TIME, time);
    }
    if (pass.passFlags & GLES_PASS_TEX_TRANSFORM)
        SetTexTransforms(item, pass, u);
    if (pass.passFlags & GLES_PASS_PERTURB)
        SetPerturbations(context, d, item, pass);
    return true;
}

// Binds the draw's geometry and draws: 0, or the GL error of the draw.
GLenum Submit(GlContext* context, const GlesGeometryDraw& geometry) {
    const GrGlApi& gl = DrawGl();
    GlesBufferBindForDraw(context, geometry);
    if (geometry.index) {
        uint32_t first = 0, count = 0;
        GlesBufferDrawRange(geometry.index, &first, &count);
        // The range starts at an index, while GL wants a byte offset into the bound buffer: with
        // 16-bit indices, first = 6 gives 12.
        gl.glDrawElements(geometry.mode, GLsizei(count), GL_UNSIGNED_SHORT,
                          reinterpret_cast<const void*>(uintptr_t(first) * 2));
    } else {
        gl.glDrawArrays(geometry.mode, 0, GLsizei(geometry.vertexCount));
    }
    // GL keeps an error until it is asked for, so one raised by the state calls before the draw
    // can show up here as well.
    return gl.glGetError();
}

// The textures of a pass: per sampler the layer the pass names of the
// material's texture set.
void BindTextures(GlContext* context, GlDraw& d, const GlDrawItem& item,
                  const GlesPassOutputs& pass) {
    const DdiCallbacks& cb = GlesCallbacks();
    uint32_t count = 0;
    const uint32_t* ids = nullptr;
    if (item.textures && cb.TextureSetGetTextures)
        cb.TextureSetGetTextures(item.textures->textureSetId, &count, &ids);
    // Without ids the set counts as empty, so the loop below never reads through the null pointer.
    if (!ids)
        count = 0;
    const uint32_t samplers = std::min<uint32_t>(pass.samplerCount, GLES_TEXTURE_UNITS);
    uint32_t bound[GLES_TEXTURE_UNITS];
    for (uint32_t i = 0; i < samplers; ++i) {
        const uint32_t layer = pass.layers ? pass.layers[i] : DDI_INVALID_ID;
        bound[i] = DDI_INVALID_ID;
        // With layers {0, 2} and a set of two textures, sampler 0 gets ids[0], while sampler 1
        // gets none and logs once. A layer of DDI_INVALID_ID means no texture on purpose and stays
        // silent.
        if (layer < count) {
            bound[i] = ids[layer];
        } else if (layer != DDI_INVALID_ID && !d.loggedLayer) {
            d.loggedLayer = true;
            LogMsg(LOG_ERROR,
                   "GLES: material %u reads layer %u of a texture set of %u: no texture bound",
                   item.shader->shaderId, layer, count);
        }
    }
    GlesTexBindForDraw(context, samplers, bound);
}

}  // namespace

// Created on first use, so lights or clip planes may be set before any batch is drawn. The context
// owns it until GlesDrawShutdown.
GlDraw& GlesDraw(GlContext* context) {
    if (!context->draw)
        context->draw = new GlDraw;
    return *context->draw;
}

uint32_t GlesDrawBatch(GlContext* context, const DdiCmdDrawBatch* batch, uint32_t extent) {
    // This walk ends before anything is changed, so a refused batch leaves items and state alone.
    // If the walk itself fails, `foreign` may still be DDI_INVALID_ID in the message.
    uint32_t foreign = DDI_INVALID_ID;
    if (DdiWalkBatch(&batch->hdr, extent, CheckRecord, &foreign) != DDI_RESULT_OK ||
        foreign != DDI_INVALID_ID) {
        LOG_THROTTLED(LOG_ERROR, "GLES: a draw batch holding command %u is refused", foreign);
        return DDI_RESULT_FAILED;
    }
    GlDraw& d = GlesDraw(context);
    GlDrawState& s = d.state;
    d.items.clear();
    Build build;
    build.context = context;
    build.draw = &d;
    DdiWalkBatch(&batch->hdr, extent, BuildRecord, &build);
    // The chains are flushed before Head is read. A negative head means that no draw yielded an
    // item.
    build.chains.Flush(NextOf{&d});
    if (build.chains.Head() < 0)
        return DDI_RESULT_OK;

    uint32_t drawCalls = 0, materials = 0, passes = 0;
    uint32_t result = DDI_RESULT_OK;
    // Set for the whole loop. The loop is left by `break`, never by `return`, so that the reset
    // below is reached.
    context->drawInBatch = 1;
    GlesPassOutputs pass;
    bool lastPass = true, havePass = false, texturesBound = false;
    int32_t runFirst = -1;
    int32_t at = build.chains.Head();
    // A run is a stretch of linked items sharing one material record, drawn whole in one pass
    // before the next pass begins. For items A1 A2 B, with two passes in A, the order is A1 A2, A1
    // A2, B. Records are compared by address, so two records naming the same material make two
    // runs.
    for (;;) {
        const GlDrawItem* item = at >= 0 ? &d.items[size_t(at)] : nullptr;
        if (!item || item->shader != s.shader) {
            // The end of the list comes through here as well: a null item ends the loop only when
            // the last run has no pass left, otherwise the run starts over.
            if (lastPass || !havePass) {
                if (!item)
                    break;
                runFirst = at;
                s.shader = item->shader;
                s.pass = 0;
            } else {
                at = runFirst;
                item = &d.items[size_t(at)];
                ++s.pass;
            }
            havePass = GlesMaterialBeginPass(context, s.shader->shaderId, s.pass, &pass, &lastPass);
            if (!havePass) {
                // The run draws no more: its items are passed over.
                const DdiCmdSetShader* failed = s.shader;
                while (at >= 0 && d.items[size_t(at)].shader == failed)
                    at = d.items[size_t(at)].next;
                // No current material and lastPass set make the next item open a new run at pass
                // 0. Passes of the failed run that were already drawn stay in the picture.
                s.shader = nullptr;
                lastPass = true;
                continue;
            }
            ++passes;
            if (s.pass == 0)
                ++materials;
            // Each pass names its own layers, so textures are bound anew even if the texture set
            // is the same.
            texturesBound = false;
        }
        if (!texturesBound || item->textures != s.textures) {
            texturesBound = true;
            s.textures = item->textures;
            BindTextures(context, d, *item, pass);
        }
        // A copy, because the wireframe branch replaces it for this draw only; the item must keep
        // its filled geometry for later passes.
        GlesGeometryDraw geometry = item->geometry;
        bool ready = true;
        // OpenGL ES has no polygon mode, so wireframe needs geometry made of lines. The mode is
        // read after the pass has begun, for each item; geometry that is already lines is used as
        // it is.
        if (GlesRenderStateGet(context, GLES_RS_FILL_MODE) == GLES_FILL_WIREFRAME &&
            geometry.mode != GL_LINES)
            ready = item->draw->hdr.type == DDI_CMD_DRAW_GEOSET
                        ? GlesBufferPrepareGeoset(context, item->shader->flags, item->draw, true,
                                                  &geometry)
                        : GlesBufferPrepareDynamic(context, item->draw, true, &geometry);
        if (ready && DrawItem(context, d, *item, pass)) {
            const GLenum error = Submit(context, geometry);
            if (error == GL_NO_ERROR) {
                // Only draws that GL accepted are counted; skipped and failed ones are not.
                ++drawCalls;
            } else if (error == GL_OUT_OF_MEMORY) {
                LOG_THROTTLED(LOG_ERROR, "GLES: out of memory in a draw; the batch stops");
                GlesDrainErrors();
                result = DDI_RESULT_OUT_OF_VIDMEM;
                // Drops the rest of the batch but still runs the cleanup and counters below. Other
                // GL errors cost only the one draw.
                break;
            } else {
                LOG_THROTTLED(LOG_ERROR, "GLES: a draw failed with GL error 0x%04x",
                              unsigned(error));
                GlesDrainErrors();
            }
        }
        at = item->next;
    }

    context->drawInBatch = 0;
    // Textures, program and vertex array stay bound: the next batch
    // compares against them instead of binding them again.
    s.shader = nullptr;
    s.textures = nullptr;
    // Makes the next batch fetch its matrices again, even for the same frustum id.
    s.frustumKnown = false;
    const DdiCallbacks& cb = GlesCallbacks();
    if (cb.PerfAddCounter) {
        cb.PerfAddCounter(GR_COUNTER_DRAW_CALLS, drawCalls);
        cb.PerfAddCounter(GR_COUNTER_MATERIALS, materials);
        cb.PerfAddCounter(GR_COUNTER_MATERIAL_PASSES, passes);
    }
    return result;
}

uint32_t GlesDrawSetLight(GlContext* context, const DdiCmdSetLight* cmd) {
    // Only stores the light. It reaches a program when DrawItem next picks lights for a lit draw.
    if (!GrDrawLightStore(GlesDraw(context).lights, cmd->slot, cmd->lightType, cmd->diffuse,
                          cmd->ambient, cmd->vector, cmd->farDist)) {
        LOG_THROTTLED(LOG_ERROR, "GLES: light slot %u of type %u refused", cmd->slot,
                      cmd->lightType);
        return DDI_RESULT_FAILED;
    }
    return DDI_RESULT_OK;
}

uint32_t GlesDrawSetClipPlanes(GlContext* context, const DdiCmdSetClipPlanes* cmd,
                               uint32_t extent) {
    // The planes follow directly after the fixed part of the record; the division counts whole
    // planes and drops a partial one.
    const uint32_t room = (extent - sizeof(DdiCmdSetClipPlanes)) / sizeof(DdiClipPlane);
    if (cmd->count > room) {
        LOG_THROTTLED(LOG_ERROR, "GLES: %u clip planes in a record holding %u refused", cmd->count,
                      room);
        return DDI_RESULT_FAILED;
    }
    GlDraw& d = GlesDraw(context);
    if (cmd->count) {
        // Only the first plane is kept, as that is the one SetTransforms folds in. The copy goes
        // by bytes and so needs no alignment.
        DdiClipPlane plane;
        std::memcpy(&plane, reinterpret_cast<const uint8_t*>(cmd) + sizeof(*cmd), sizeof(plane));
        std::memcpy(d.clipPlane, plane.v, sizeof(d.clipPlane));
    }
    // Without applyNow the plane is stored, but the count in force stays. With it, a count of 0
    // turns clipping off, and the projection is rebuilt for the next draw without the plane.
    if (cmd->applyNow) {
        context->clipPlanes = cmd->count;
        d.state.frustumKnown = false;
    }
    return DDI_RESULT_OK;
}

void GlesDrawResetState(GlContext* context) {
    // SetDepth calls GL only when a value differs from this cache, so cache and GL must start out
    // equal. Lights and the clip plane lie outside `state` and survive the reset.
    GlesDraw(context).state = GlDrawState{};
    // GL's own defaults, which a kept GL context may no longer hold.
    const GrGlApi& gl = DrawGl();
    gl.glDepthFunc(GL_LESS);
    gl.glDisable(GL_DEPTH_TEST);
    gl.glDisable(GL_POLYGON_OFFSET_FILL);
    gl.glPolygonOffset(0.0f, 0.0f);
    gl.glActiveTexture(GL_TEXTURE0 + GLES_DEPTH_UNIT);
    gl.glBindTexture(GL_TEXTURE_2D, 0);
    if (context->textures)
        context->textures->activeUnit = GLES_DEPTH_UNIT;
}

void GlesDrawShutdown(GlContext* context) {
    delete context->draw;
    // Cleared so that a later GlesDraw call makes a new object instead of using the deleted one.
    context->draw = nullptr;
}
