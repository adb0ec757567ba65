/*
 * Implements models: lists of submodels, each pairing a geoset or dynaset with a material, placed
 * by world matrices the model holds. A geometry group draws with the average of one to four world
 * matrices, so the build step turns the groups into a small program over one array of matrix
 * slots. Setting a world transform only stores it and marks the model dirty; the next query runs
 * the program and refreshes the bounds. Whatever changes the geometry must rebuild the program,
 * because slots and ranges follow from the groups. The build works in arrays shared by all models,
 * so two builds must not overlap.
 */
#include "Engine/Gr/GrModel.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrFvfVertex.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTransform.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

// What the combiner needs of a submodel's geometry.
struct GeometryGroups {
    uint32_t groupCount;
    // One entry per group, saying how many of the following indices belong to it. With counts {1,
    // 2} and indices {4, 0, 3}, group 0 uses world matrix 4 and group 1 averages 0 and 3.
    const uint32_t* transformCounts;
    uint32_t indexCount;
    const uint32_t* indices;
    // World matrices the geometry declares. The build raises its own total above this when an
    // index asks for more.
    uint32_t worldCount;
};

// The pointers returned are borrowed from the geometry, so they are to be used up before that
// geometry changes or is released. A submodel without a geoset must have a dynaset, which is read
// without a test.
GeometryGroups GroupsOf(const GrSubmodel& s) {
    GeometryGroups g;
    if (s.geoset) {
        const CIGrGeosetData* data = s.geoset->m_data;
        g = {data->m_groupCount, data->m_groupTransformCount.Ptr(), data->m_transformIndex.Count(),
             data->m_transformIndex.Ptr(), data->m_transformCount};
    } else {
        s.dynaset->GetGroupTransforms(&g.groupCount, &g.transformCounts, &g.indexCount, &g.indices);
        g.worldCount = s.dynaset->m_matrixCount;
    }
    return g;
}

// One group's inputs: the first n entries of world are valid, with n from 1 to 4, and the rest
// stay zero.
struct Group {
    uint32_t n;
    uint32_t world[4];
};

// Scratch of IGrCombinerBuild, one entry per group over all submodels, in slot order. It is
// refilled by each build and means nothing between builds.
TArray<Group> s_groups;
// For each world index the slot of the group it may live in, or MODEL_NONE when no group uses it.
TArray<uint32_t> s_best;
// World matrices held by ChangeGeometry while the rebuild clears and reorders the slots.
TArray<GrMatrix> s_saved;
// Counts bad transforms over all models, so one broken caller cannot flood the log.
std::atomic<uint32_t> s_badTransforms{0};

constexpr uint32_t MODEL_NONE = DDI_INVALID_ID;

// Judges by the flags alone. A slot that was never set is all zeros with flags 0 and so counts as
// a move by (0, 0, 0): a fresh model is bounded by its geometry as it stands instead of collapsing
// to a point.
bool TranslationOnly(const GrMatrix& m) {
    return !(m.flags & (GR_MATRIX_ROTATE | GR_MATRIX_SCALE));
}

// Guards changes to what a queued render may still refer to: geometry, materials, frustum and
// light zones. Matrices, colours and enable flags are changed without it.
void AssertIdle(const CIGrModel* model) {
    ASSERT_TEXT(model->m_renderRefCount == 0, "m_renderRefCount == 0");
}

GrSubmodel& SubmodelOf(CIGrModel* model, uint32_t index) {
    ASSERT_TEXT(index < model->m_submodel.Count(), "index < m_submodel.Count()");
    return model->m_submodel[index];
}

// Accepts either kind of geometry under the one tag; m_type is what later tells SetGeometry which
// cast is valid.
CIGrIdObject* GeometryOf(HHandle handle) {
    auto* object = static_cast<CIGrIdObject*>(HandleGetObject(handle, GR_GEOMETRY_TAG));
    ASSERT_TEXT(object && (object->m_type == DDI_ID_GEOSET || object->m_type == DDI_ID_DYNASET),
                "result");
    return object;
}

// Leaves geosetId and dynasetId as they were; SetGeometry writes both right after.
void ReleaseGeometry(GrSubmodel& s) {
    if (s.geoset)
        s.geoset->Release();
    if (s.dynaset)
        s.dynaset->Release();
    s.geoset = nullptr;
    s.dynaset = nullptr;
}

// Takes a reference but does not drop the one held before, so an occupied submodel must go through
// ReleaseGeometry first. Exactly one of geoset and dynaset is set afterwards, and the id of the
// other becomes DDI_INVALID_ID.
void SetGeometry(GrSubmodel& s, CIGrIdObject* object) {
    object->AddRef();
    if (object->m_type == DDI_ID_GEOSET) {
        s.geoset = static_cast<CIGrGeoset*>(object);
        s.geosetId = object->m_id;
        s.dynaset = nullptr;
        s.dynasetId = DDI_INVALID_ID;
    } else {
        s.dynaset = static_cast<CIGrDynamic*>(object);
        s.dynasetId = object->m_id;
        s.geoset = nullptr;
        s.geosetId = DDI_INVALID_ID;
    }
}

void SetMaterial(GrSubmodel& s, CIGrMaterial* material) {
    // The new reference comes before the old one is dropped: when both are the same material,
    // releasing first could destroy it.
    IGrMaterialAddRef(material);
    if (s.material)
        IGrMaterialRelease(s.material);
    s.material = material;
    // The sort and shader words are copied into the submodel, so they are a snapshot from the
    // moment the material was set.
    GrMaterialWords words;
    IGrMaterialGetWords(material, &words);
    s.sortOrder = words.sortOrder;
    s.shaderId = words.shaderId;
    s.shaderFlags = words.shaderFlags;
    s.textureSetId = words.textureSetId;
    s.materialFlags = words.materialFlags;
}

// Only ever grows, so matrices already stored survive a change of material. New entries are all
// zeros, not identity, until someone sets them.
void GrowZeroed(TArray<GrMatrix>& array, uint32_t count) {
    uint32_t have = array.Count();
    if (count <= have)
        return;
    array.SetCount(count);
    // The pointer is fetched after SetCount, since growing may move the storage.
    std::memset(array.Ptr() + have, 0, sizeof(GrMatrix) * (count - have));
}

// Sizes the texture and perturbation matrix arrays for the materials.
void GrowMatrixArrays(CIGrModel* model) {
    uint32_t textures = 0;
    uint32_t perturb = 0;
    for (GrSubmodel& s : model->m_submodel) {
        GrMaterialWords words;
        IGrMaterialGetWords(s.material, &words);
        textures = words.texTransformCount > textures ? words.texTransformCount : textures;
        // Perturbation matrices are counted only for shaders that use them. Submodels with 2 and 4
        // texture transforms, of which only the first perturbs, give 4 texture matrices and 2
        // perturbation matrices.
        if ((s.shaderFlags & GR_SHADER_PERTURB) && words.texTransformCount > perturb)
            perturb = words.texTransformCount;
    }
    GrowZeroed(model->m_texture, textures);
    GrowZeroed(model->m_perturb, perturb);
}

// Runs the combine program; false (logged) at an index beyond the slots.
bool ModelExecute(CIGrModel* model) {
    GrCombiner& c = model->m_combiner;
    const uint32_t* p = c.program.Ptr();
    uint32_t count = c.program.Count();
    uint32_t slots = c.combined.Count();
    uint32_t pos = 0;
    // Indexed by the number of inputs, giving a plain average; entry 0 is a filler and entry 1 is
    // not reached, as a single input is copied.
    static const float FACTOR[5] = {0.0f, 1.0f, 0.5f, 0.33333334f, 0.25f};
    // The program holds four sections, for 4, 3, 2 and 1 inputs, each closed by GR_COMBINE_END.
    // The input count is therefore never stored, and this order must match the one
    // IGrCombinerBuild writes.
    for (uint32_t inputs = 4; inputs >= 1; --inputs) {
        for (;;) {
            bool bad = pos >= count;
            if (!bad && p[pos] == GR_COMBINE_END) {
                ++pos;
                break;
            }
            // An instruction is one destination slot followed by its inputs, so all inputs + 1
            // words must lie inside the program and name existing slots before anything is read or
            // written. Running out of words before the fourth end mark is caught here too.
            bad = bad || pos + inputs + 1 > count;
            for (uint32_t k = 0; !bad && k <= inputs; ++k)
                bad = p[pos + k] >= slots;
            if (bad) {
                LogMsg(LOG_ERROR,
                       "GrCombiner: Invalid combine instruction at %u of %u for model 0x%x", pos,
                       count, model->m_debugId);
                char line[160];
                int used;
                // A program of up to 7 words is printed whole, a longer one as at most 8 words
                // from the failing position.
                uint32_t first = count > 7 ? pos : 0;
                uint32_t last = count > 7 ? (pos + 8 < count ? pos + 8 : count) : count;
                used = std::snprintf(
                    line, sizeof(line), "%s",
                    count > 7 ? "GrCombiner: Instructions: " : "GrCombiner: All instructions: ");
                // snprintf returns the length it wanted to write, so used can pass the buffer size
                // on truncation; the test ends the loop before the remaining size would wrap.
                for (uint32_t i = first; i < last && used > 0 && used < (int)sizeof(line); ++i)
                    used += std::snprintf(line + used, sizeof(line) - (size_t)used, "%08x ", p[i]);
                LogMsg(LOG_ERROR, "%s", line);
                return false;
            }
            // The result is gathered in a local matrix, so the inputs are read in full before the
            // destination slot is written.
            GrMatrix out{};
            if (inputs == 1) {
                out = c.combined[p[pos + 1]];
            } else {
                for (uint32_t k = 1; k <= inputs; ++k) {
                    const GrMatrix& in = c.combined[p[pos + k]];
                    for (int r = 0; r < 3; ++r)
                        for (int col = 0; col < 4; ++col)
                            out.m[r][col] += in.m[r][col];
                    // Flags are OR-ed, so the average is treated as rotated or scaled as soon as
                    // one input is.
                    out.flags |= in.flags;
                }
                for (int r = 0; r < 3; ++r)
                    for (int col = 0; col < 4; ++col)
                        out.m[r][col] *= FACTOR[inputs];
            }
            c.combined[p[pos]] = out;
            pos += inputs + 1;
        }
    }
    return true;
}

CIGrModel* ModelOfId(uint32_t modelId) {
    return static_cast<CIGrModel*>(IGrIdGetObject(DDI_ID_MODEL, modelId));
}

// Hands out a submodel's group matrices and, through IGrModelGetCombined, may run a pending
// update. The two sources below return their arrays as they are, for the model as a whole.
void SourceBones(uint32_t modelId, uint32_t submodel, uint32_t* count, const GrMatrix** matrices) {
    *matrices = IGrModelGetCombined(ModelOfId(modelId), submodel, count);
}

void SourcePerturb(uint32_t modelId, uint32_t* count, const GrMatrix** matrices) {
    CIGrModel* model = ModelOfId(modelId);
    *count = model->m_perturb.Count();
    *matrices = model->m_perturb.Ptr();
}

void SourceTexCoord(uint32_t modelId, uint32_t* count, const GrMatrix** matrices) {
    CIGrModel* model = ModelOfId(modelId);
    *count = model->m_texture.Count();
    *matrices = model->m_texture.Ptr();
}

const GrTransformModelSource s_source = {SourceBones, SourcePerturb, SourceTexCoord};

// Registers the callbacks each time a handle is made, so they are in place before a model can be
// reached through its handle.
HGrModel ModelMakeHandle(CIGrModel* model) {
    GrTransformSetModelSource(&s_source);
    return HandleAs<HGrModel>(HandleCreate(model, "HGrModel", GR_MODEL_TAG));
}

// Copies the current matrix of that kind, growing the array to index + 1. Storing at index 3 in an
// empty array leaves entries 0 to 2 zero.
void StoreMatrix(TArray<GrMatrix>& array, uint32_t index, uint32_t kind) {
    GrowZeroed(array, index + 1);
    array[index] = *GrTransformGetMatrix(kind);
}

// Binds whatever frustum is current at the time of the call; with none current the model loses its
// own. The new reference is taken first, as old and new may be the same object.
void ReplaceFrustum(CIGrModel* model) {
    AssertIdle(model);
    CGrFrustum* frustum = GrTransformGetFrustum();
    if (frustum)
        frustum->AddRef();
    if (model->m_frustum)
        GrTransformReleaseFrustum(model->m_frustum);
    model->m_frustum = frustum;
}

// Works for setting, swapping and clearing: a null zone only releases, which is how the destructor
// uses it. The reference is added before the release so that replacing a zone by itself cannot
// free it.
void ReplaceZone(CIGrLightZone*& slot, CIGrLightZone* zone) {
    if (zone)
        IGrLightZoneAddRef(zone);
    if (slot)
        IGrLightZoneRelease(slot);
    slot = zone;
}

}  // namespace

CIGrModel::CIGrModel() : CIGrIdObject(DDI_ID_MODEL) {
    ASSERT_TEXT(PropIsInteractive(), "PropIsInteractive()");
}

// A model must have left the render queue and every cache before it dies. Each error is logged
// before its assertion, so the debug id is on record when the assertion stops the program.
CIGrModel::~CIGrModel() {
    if (m_renderRefCount)
        LogMsg(LOG_ERROR, "Model 0x%x closed while queued for render.\n", m_debugId);
    ASSERT_TEXT(!m_renderRefCount, "Model closed while in render queue");
    if (m_cachedCount)
        LogMsg(LOG_ERROR, "Model 0x%x closed while cached.\n", m_debugId);
    ASSERT_TEXT(!m_cachedCount, "Model closed while cached");
    for (uint32_t i = m_submodel.Count(); i-- > 0;) {
        ReleaseGeometry(m_submodel[i]);
        // No null test is needed: creation and cloning both give every submodel a material.
        IGrMaterialRelease(m_submodel[i].material);
    }
    if (m_frustum)
        GrTransformReleaseFrustum(m_frustum);
    ReplaceZone(m_lightZone, nullptr);
    ReplaceZone(m_privateZone, nullptr);
}

// Gives every group a slot and every world index a place to live, then writes the program joining
// them. Example: groups {0} and {0, 1} take slots 0 and 1; world 0 lives in slot 0, world 1 gets
// the extra slot 2, and the only instruction is 1, 0, 2, which averages slots 0 and 2 into slot 1.
// All matrices are cleared, so a caller that wants to keep them must save them first.
void IGrCombinerBuild(CIGrModel* model) {
    GrCombiner& c = model->m_combiner;
    uint32_t count = model->m_submodel.Count();
    // Running sums with one entry more than there are submodels: submodels of 2 and 1 groups give
    // 0, 2, 3, so the groups of submodel i are slots ranges[i] up to, but not including, ranges[i
    // + 1].
    c.ranges.SetCount(count + 1);
    c.ranges[0] = 0;
    s_groups.SetCount(0);
    uint32_t worlds = 0;
    for (uint32_t i = 0; i < count; ++i) {
        GeometryGroups g = GroupsOf(model->m_submodel[i]);
        worlds = g.worldCount > worlds ? g.worldCount : worlds;
        uint32_t at = 0;
        for (uint32_t k = 0; k < g.groupCount; ++k) {
            Group group{};
            group.n = g.transformCounts[k];
            ASSERT_TEXT(group.n, "transformCount");
            ASSERT_TEXT(group.n <= 4, "transformCount <= 4");
            for (uint32_t j = 0; j < group.n; ++j, ++at) {
                // An index list shorter than the counts ask for is filled up with world matrix 0.
                group.world[j] = at < g.indexCount ? g.indices[at] : 0;
                // The total covers every index really used, which keeps the s_best accesses below
                // in range even if the geometry declares too few matrices.
                worlds = group.world[j] + 1 > worlds ? group.world[j] + 1 : worlds;
            }
            s_groups.Add(group);
        }
        c.ranges[i + 1] = c.ranges[i] + g.groupCount;
    }
    uint32_t groups = c.ranges[count];
    ASSERT_TEXT(groups, "combinedTransformRange");

    // The group each world index is kept for: the fewest inputs, then the
    // highest slot.
    s_best.SetCount(worlds);
    for (uint32_t& b : s_best)
        b = MODEL_NONE;
    uint32_t totalInputs = 0;
    for (uint32_t slot = 0; slot < groups; ++slot) {
        const Group& group = s_groups[slot];
        totalInputs += group.n;
        for (uint32_t j = 0; j < group.n; ++j) {
            uint32_t& b = s_best[group.world[j]];
            // Fewest inputs wins because only a group of one can host the matrix itself. The equal
            // case moves on to the later slot: if slots 0 and 1 both use world 0 alone, it lives
            // in slot 1 and slot 0 receives a copy.
            if (b == MODEL_NONE || group.n <= s_groups[b].n)
                b = slot;
        }
    }

    c.worldToCombined.SetCount(worlds);
    uint32_t slots = groups;
    uint32_t direct = 0;
    // A world matrix used alone by a group lives in that group's slot, which
    // no instruction writes. Every other one gets a slot of its own: kept in
    // a blending group's slot it would be overwritten by the blend, and a
    // later update that sets only some world matrices would blend stale ones.
    for (uint32_t w = worlds; w-- > 0;) {
        uint32_t b = s_best[w];
        // A world index used by no group still gets a slot, so setting and loading it work like
        // any other.
        if (b != MODEL_NONE && s_groups[b].n == 1) {
            c.worldToCombined[w] = b;
            ++direct;
        } else {
            c.worldToCombined[w] = slots++;
        }
    }
    // Slots below groups are the matrices handed out for drawing; those from groups upwards only
    // feed the program.
    c.combined.SetCount(slots);
    std::memset(c.combined.Ptr(), 0, sizeof(GrMatrix) * slots);
    c.spheres.SetCount(groups);
    c.groupBounds.SetCount(groups);
    c.dynasetBounds.SetCount(0);
    for (uint32_t i = 0; i < count; ++i) {
        GrSubmodel& s = model->m_submodel[i];
        GrBound* bounds = c.groupBounds.Ptr() + c.ranges[i];
        if (s.geoset) {
            IGrGeosetComputeGroupBounds(s.geoset, bounds);
        } else {
            // Dynaset bounds are also listed in dynasetBounds to be copied again at each update,
            // while those of a geoset are computed here once and stay until the next build.
            s.dynaset->CopyBounds(bounds);
            c.dynasetBounds.Add({s.dynaset, c.ranges[i]});
        }
    }

    ASSERT_TEXT(groups >= direct, "combinedTransformRange >= directPlacements");
    ASSERT_TEXT(totalInputs >= groups, "totalTransformCount >= combinedTransformRange");
    // One destination word per group that is not direct, one word per input of those groups, and
    // four end marks. The example of groups {0} and {0, 1} gives (2 - 1) + (3 - 1) + 4 = 7 words.
    uint32_t expected = (groups - direct) + (totalInputs - direct) + 4;
    c.program.SetCount(0);
    for (uint32_t n = 4; n >= 1; --n) {
        for (uint32_t slot = 0; slot < groups; ++slot) {
            const Group& group = s_groups[slot];
            // A lone group whose slot is the home of its world matrix needs no instruction. Other
            // lone groups fall through and become copies in the last section.
            if (group.n != n || (n == 1 && c.worldToCombined[group.world[0]] == slot))
                continue;
            c.program.Add(slot);
            for (uint32_t j = 0; j < n; ++j)
                c.program.Add(c.worldToCombined[group.world[j]]);
        }
        // Written even for an empty section, because ModelExecute expects exactly four end marks.
        c.program.Add(GR_COMBINE_END);
    }
    ASSERT_TEXT(c.program.Count() == expected, "instruction == instructionCount");
    // The slots were just cleared, so the program has to run again before matrices or bounds are
    // used.
    c.dirty = true;
}

// A model with a dynaset answers true at every call, as its bounds are fetched afresh each time;
// the program itself still runs only when the model is dirty.
bool IGrModelNeedsUpdate(const CIGrModel* model) {
    return model->m_combiner.dirty || model->m_combiner.dynasetBounds.Count();
}

// Runs in a fixed order: matrices, then group bounds, then one sphere per group, then one bound
// per submodel, each stage reading the one before.
void IGrModelUpdate(CIGrModel* model) {
    GrCombiner& c = model->m_combiner;
    ASSERT_TEXT(IGrModelNeedsUpdate(model), "m_combinedDirty || m_dynasetToBound.Count()");
    if (c.dirty) {
        if (!ModelExecute(model)) {
            // A program that fails is built anew from the geometry. That clears the world matrices
            // and leaves the model dirty, so the new program runs at the next query and the
            // submodel bounds keep their old values for now.
            IGrCombinerBuild(model);
            return;
        }
        c.dirty = false;
    }
    for (const GrCombiner::DynasetBound& pair : c.dynasetBounds)
        pair.dynaset->CopyBounds(&c.groupBounds[pair.group]);
    uint32_t groups = c.groupBounds.Count();
    for (uint32_t g = 0; g < groups; ++g) {
        const GrBound& b = c.groupBounds[g];
        const GrMatrix& m = c.combined[g];
        GrSphere& out = c.spheres[g];
        // A pure move keeps the radius exactly and avoids the scale computation. Otherwise the
        // radius grows by the largest scale, so the sphere still encloses a group that is
        // stretched unevenly.
        if (TranslationOnly(m)) {
            out = {{b.center.x + m.m[0][3], b.center.y + m.m[1][3], b.center.z + m.m[2][3]},
                   b.m_sphereRadius};
        } else {
            out = {GrMatrixTransformPoint(m, b.center), b.m_sphereRadius * GrMatrixGetMaxScale(m)};
        }
    }
    for (uint32_t i = 0; i < model->m_submodel.Count(); ++i) {
        GrSubmodel& s = model->m_submodel[i];
        uint32_t first = c.ranges[i];
        uint32_t n = c.ranges[i + 1] - first;
        // With a single group that is only moved, the whole bound of the geometry stays valid and
        // just its centre shifts. In other cases the bound is rebuilt from the group spheres.
        if (n == 1 && TranslationOnly(c.combined[first])) {
            s.bound = c.groupBounds[first];
            s.bound.center = c.spheres[first].center;
        } else if (!GrBoundFromSpheres(&s.bound, n, &c.spheres[first])) {
            GrBoundSetEmpty(&s.bound);
        }
    }
}

// Brings the model up to date first, then returns the submodel's run of slots. The pointer leads
// into the model's own array, so it holds only until the next rebuild, and later transforms change
// what it shows.
const GrMatrix* IGrModelGetCombined(CIGrModel* model, uint32_t submodel, uint32_t* count) {
    ASSERT_TEXT(submodel < model->m_submodel.Count(), "submodel < m_submodel.Count()");
    if (IGrModelNeedsUpdate(model))
        IGrModelUpdate(model);
    const GrCombiner& c = model->m_combiner;
    *count = c.ranges[submodel + 1] - c.ranges[submodel];
    return c.combined.Ptr() + c.ranges[submodel];
}

uint32_t IGrModelGetWorldCount(const CIGrModel* model) {
    return model->m_combiner.worldToCombined.Count();
}

CIGrModel* IGrModelFromHandle(HGrModel model) {
    return IGrIdFromHandleAs<CIGrModel>(HandleFrom(model), GR_MODEL_TAG, DDI_ID_MODEL);
}

// Geometry and material are required; null enabled means all submodels on, and null colors means
// opaque white.
HGrModel GrModelCreate(uint32_t count, const HHandle* geometry, const HGrMaterial* material,
                       const uint32_t* enabled, const uint32_t* colors) {
    ASSERT_TEXT(geometry, "geoset");
    ASSERT_TEXT(material, "material");
    auto* model = new CIGrModel;
    model->m_submodel.SetCount(count);
    for (uint32_t i = 0; i < count; ++i) {
        GrSubmodel& s = model->m_submodel[i];
        s.modelId = model->m_id;
        s.index = i;
        s.depth = 0.0f;
        s.frustumId = DDI_INVALID_ID;
        s.color = colors ? colors[i] : 0xFFFFFFFF;
        s.lightZone = nullptr;
        s.privateZone = nullptr;
        GrBoundSetEmpty(&s.bound);
        s.enabled = enabled ? enabled[i] : 1;
        s.geoset = nullptr;
        s.dynaset = nullptr;
        // Must be null before SetMaterial, which releases any material it finds here. The geometry
        // pointers above are cleared likewise before use.
        s.material = nullptr;
        SetGeometry(s, GeometryOf(geometry[i]));
        SetMaterial(s, IGrMaterialFromHandle(material[i]));
    }
    GrowMatrixArrays(model);
    IGrCombinerBuild(model);
    return ModelMakeHandle(model);
}

namespace {

// The merge of GrModelCreateMerged and GrModelCreateInstanced: with a sway
// set, one more texture set (the last) holds each vertex's height above its
// geoset's translation (z grows downwards) and the translation's x + y.
HGrModel MergeGeosets(uint32_t count, const HGrGeoset* geosets, HGrMaterial material,
                      const float* xWorldRows, const float* yWorldRows, const float* zWorldRows,
                      const float* xTextureRows, const float* yTextureRows, uint32_t texCoordGen,
                      bool swaySet) {
    ASSERT_TEXT(geosets, "geoset");
    ASSERT_TEXT(xWorldRows, "xWorldTransform");
    ASSERT_TEXT(yWorldRows, "yWorldTransform");
    ASSERT_TEXT(zWorldRows, "zWorldTransform");
    ASSERT_TEXT(xTextureRows, "xTextureTransform");
    ASSERT_TEXT(yTextureRows, "yTextureTransform");
    uint32_t genFields = 0;
    // Each hex digit of texCoordGen is the mode of one texture set, lowest digit first. The loop
    // counts up to the highest digit that is not zero: 0x10 gives 2 sets, set 0 with mode 0 (left
    // alone) and set 1 with mode 1.
    for (uint32_t word = texCoordGen; word; word >>= 4)
        ++genFields;
    uint32_t texCount = std::max(GrMaterialGetTexArrayRange(material), genFields);
    // At least one ordinary set is kept in front of the sway set, and the total is capped at what
    // the vertex format can hold.
    if (swaySet)
        texCount = std::min(std::max(texCount, 1u) + 1, GR_FVF_TEXCOORD_SETS);
    uint32_t vertexSize = 0;
    const uint32_t fvf = GrFvfBuildModelFormat(true, texCount, 1, &vertexSize);

    // Summed in 64 bits so that many large geosets cannot wrap past the limit test below.
    uint64_t vertexCount = 0;
    uint64_t indexCount = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const CIGrGeoset* geoset = IGrGeosetFromHandle(geosets[i]);
        ASSERT_TEXT(IGrGeosetGetGroupCount(geoset) <= 1,
                    "IGrGeosetGetGroupCount(**geosetCurr) <= 1");
        vertexCount += GrGeosetGetVertexCount(geosets[i]);
        indexCount += GrGeosetGetIndexCount(geosets[i]);
    }
    // Exactly 0x10000 vertices still fit, as the highest index is then 0xFFFF. Beyond that nothing
    // is created and the caller gets null.
    if (vertexCount > 0x10000) {
        LogMsg(LOG_ERROR,
               "Merged model of %u geosets refused: %llu vertices do not fit 16-bit indices", count,
               static_cast<unsigned long long>(vertexCount));
        return nullptr;
    }

    TArray<uint8_t> vertices;
    vertices.SetCount(uint32_t(vertexCount) * vertexSize);
    // Fields of the merged format that no later step writes stay zero.
    vertices.Zero(0, vertices.Count());
    TArray<uint16_t> indices;
    indices.SetCount(uint32_t(indexCount));
    uint32_t vertexOffset = 0;
    uint32_t indexOffset = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const CIGrGeoset* geoset = IGrGeosetFromHandle(geosets[i]);
        GrMatrix world, texture;
        GrMatrixSetRows(&world, xWorldRows + 4 * i, yWorldRows + 4 * i, zWorldRows + 4 * i);
        GrMatrixSet2d(&texture, xTextureRows + 3 * i, yTextureRows + 3 * i);
        // Taken before the append, which moves vertexOffset on; from here to the new vertexOffset
        // are this geoset's vertices.
        const uint32_t first = vertexOffset;
        GrGeosetAppendTo(geoset, vertices.Ptr(), fvf, indices.Ptr(), &vertexOffset, &indexOffset,
                         &world, texture);
        uint8_t* merged = vertices.Ptr() + size_t(first) * vertexSize;
        // Read from the world matrix of this instance, so all its vertices receive the same pair.
        const float translation[2] = {world.m[0][3], world.m[1][3]};
        for (uint32_t field = 0; field < genFields; ++field) {
            const uint32_t mode = (texCoordGen >> (4 * field)) & 0xf;
            if (mode == 1)
                GrGeosetFillTexCoords(geoset, merged, fvf, vertexSize, translation, field);
            else if (mode == 2)
                GrGeosetClearTexCoords(geoset, merged, fvf, vertexSize, field);
        }
        if (swaySet) {
            // The sway pair goes into the last texture set, and its offset comes from the format
            // because the sets before it vary in number.
            const uint32_t at = GrFvfGetOffset(fvf, GR_FVF_TEXCOORD0 << (texCount - 1));
            const float seed = world.m[0][3] + world.m[1][3];
            for (uint32_t v = first; v < vertexOffset; ++v) {
                uint8_t* vertex = vertices.Ptr() + size_t(v) * vertexSize;
                const Coord3f p = GrFvfReadVec3(vertex);
                // With a translation z of 10 and a vertex at z 7 the height is 3. The seed is
                // equal for all vertices of an instance and differs between instances whose x + y
                // differ.
                const float sway[2] = {world.m[2][3] - p.z, seed};
                memcpy(vertex + at, sway, sizeof(sway));
            }
        }
    }
    ASSERT_TEXT(vertexOffset == vertexCount, "vertexOffset == vertexCount");
    ASSERT_TEXT(indexOffset == indexCount, "indexOffset == indexCount");

    HGrGeoset merged =
        GrGeosetCreate(vertexOffset, fvf, vertices.Ptr(), indexOffset, indices.Ptr(), 0);
    ASSERT_TEXT(merged, "result");
    HHandle geometry = HandleFrom(merged);
    HGrModel model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    HandleClose(geometry);  // the model holds its own reference
    return model;
}

}  // namespace

HGrModel GrModelCreateMerged(uint32_t count, const HGrGeoset* geosets, HGrMaterial material,
                             const float* xWorldRows, const float* yWorldRows,
                             const float* zWorldRows, const float* xTextureRows,
                             const float* yTextureRows, uint32_t texCoordGen) {
    return MergeGeosets(count, geosets, material, xWorldRows, yWorldRows, zWorldRows, xTextureRows,
                        yTextureRows, texCoordGen, false);
}

HGrModel GrModelCreateInstanced(uint32_t count, const HGrGeoset* geosets, HGrMaterial material,
                                const float* xWorldRows, const float* yWorldRows,
                                const float* zWorldRows, const float* xTextureRows,
                                const float* yTextureRows, uint32_t flags) {
    // All bits of the mask must be set. The mode word 0x10 then fills texture set 1 with the
    // instance's x and y translation and leaves set 0 to the geoset.
    const bool multitextured =
        (flags & GR_MODEL_INSTANCED_MULTITEXTURED) == GR_MODEL_INSTANCED_MULTITEXTURED;
    return MergeGeosets(count, geosets, material, xWorldRows, yWorldRows, zWorldRows, xTextureRows,
                        yTextureRows, multitextured ? 0x10 : 0, true);
}

// The clone shares geometry, materials, frustum and light zone by reference but has its own
// matrices, program and bounds, so moving one does not move the other. The combiner is copied
// instead of rebuilt, which also keeps the dirty state.
HGrModel GrModelClone(HGrModel handle) {
    CIGrModel* source = IGrModelFromHandle(handle);
    auto* model = new CIGrModel;
    GrCombiner& c = model->m_combiner;
    const GrCombiner& from = source->m_combiner;
    c.dynasetBounds.Copy(from.dynasetBounds);
    c.groupBounds.Copy(from.groupBounds);
    c.dirty = from.dirty;
    c.ranges.Copy(from.ranges);
    c.combined.Copy(from.combined);
    c.spheres.Copy(from.spheres);
    c.program.Copy(from.program);
    c.worldToCombined.Copy(from.worldToCombined);
    model->m_perturb.Copy(source->m_perturb);
    model->m_texture.Copy(source->m_texture);
    model->m_submodel.SetCount(source->m_submodel.Count());
    for (uint32_t i = 0; i < source->m_submodel.Count(); ++i) {
        const GrSubmodel& f = source->m_submodel[i];
        GrSubmodel& s = model->m_submodel[i];
        // The submodel must carry the id of its new owner, not that of the source.
        s.modelId = model->m_id;
        s.index = f.index;
        s.dynasetId = f.dynasetId;
        s.geosetId = f.geosetId;
        s.sortOrder = f.sortOrder;
        s.depth = f.depth;
        s.shaderId = f.shaderId;
        s.shaderFlags = f.shaderFlags;
        s.textureSetId = f.textureSetId;
        s.materialFlags = f.materialFlags;
        s.frustumId = f.frustumId;
        s.color = f.color;
        s.lightZone = nullptr;
        s.privateZone = nullptr;
        s.bound = f.bound;
        s.constants.Copy(f.constants);
        s.dynaset = f.dynaset;
        s.geoset = f.geoset;
        s.material = f.material;
        s.enabled = f.enabled;
        // The pointers were copied raw above; these references balance the releases in the
        // destructor.
        if (s.geoset)
            s.geoset->AddRef();
        if (s.dynaset)
            s.dynaset->AddRef();
        IGrMaterialAddRef(s.material);
    }
    model->m_frustum = source->m_frustum;
    if (model->m_frustum)
        model->m_frustum->AddRef();
    ReplaceZone(model->m_lightZone, source->m_lightZone);
    // The private zone is duplicated, unlike the shared m_lightZone, so edits to one model's zone
    // leave the other's alone.
    if (source->m_privateZone)
        model->m_privateZone = GrLightZoneClone(source->m_privateZone);
    return ModelMakeHandle(model);
}

// Stores the current world matrix. The slot written is never the destination of an instruction, so
// the matrix stays intact through updates and can be read back or blended again later.
void GrModelSetTransform(HGrModel handle, uint32_t index) {
    CIGrModel* model = IGrModelFromHandle(handle);
    GrMatrix m = *GrTransformGetMatrix(GR_TRANSFORM_WORLD);
    ASSERT_TEXT(!(m.flags & GR_MATRIX_SHEAR), "!(m.flags & GR_MATRIX_SHEAR)");
    ASSERT_TEXT(index < model->m_combiner.worldToCombined.Count(),
                "index < m_worldToCombined.Count()");
    float lengths[3];
    bool bad = false;
    for (int r = 0; r < 3; ++r) {
        // Squared length can overflow although the elements are finite: an element of 1e20 squares
        // beyond the float range and the row is rejected.
        lengths[r] = m.m[r][0] * m.m[r][0] + m.m[r][1] * m.m[r][1] + m.m[r][2] * m.m[r][2];
        // Not-a-number fails these tests as well as infinity and runaway moves.
        bad |= !(lengths[r] < std::numeric_limits<float>::infinity());
        bad |= !(std::fabs(m.m[r][3]) < GR_MODEL_MAX_TRANSLATION);
    }
    if (bad) {
        // fetch_add returns the count before this call, so exactly the first
        // GR_MODEL_BAD_TRANSFORM_LOGS cases are reported.
        if (s_badTransforms.fetch_add(1) < GR_MODEL_BAD_TRANSFORM_LOGS) {
            LogMsg(LOG_ERROR, "Bad transform (index %d) set on model 0x%x. (%f, %f, %f)",
                   (int)index, model->m_debugId, (double)lengths[0], (double)lengths[1],
                   (double)lengths[2]);
            for (const auto& row : m.m)
                LogMsg(LOG_ERROR, "(%f, %f, %f, %f)", (double)row[0], (double)row[1],
                       (double)row[2], (double)row[3]);
        }
        // Identity replaces the bad matrix so that a NaN cannot spread into the blends and the
        // bounds; the object then appears at the origin.
        GrMatrixSetIdentity(&m);
    }
    model->m_combiner.combined[model->m_combiner.worldToCombined[index]] = m;
    model->m_combiner.dirty = true;
}

// The counterpart of GrModelSetTransform. It reads the stored matrix and not the blended result,
// so no update is needed; after a rejected transform it loads identity.
void GrModelLoadTransform(HGrModel handle, uint32_t index) {
    const CIGrModel* model = IGrModelFromHandle(handle);
    ASSERT_TEXT(index < model->m_combiner.worldToCombined.Count(),
                "index < m_worldToCombined.Count()");
    const uint32_t slot = model->m_combiner.worldToCombined[index];
    GrMatrix m;
    if (slot < model->m_combiner.combined.Count())
        m = model->m_combiner.combined[slot];
    else
        GrMatrixSetIdentity(&m);  // an unused world index holds no matrix
    GrTransformLoadMatrix(GR_TRANSFORM_WORLD, m);
}

void GrModelSetTextureTransform(HGrModel handle, uint32_t index) {
    StoreMatrix(IGrModelFromHandle(handle)->m_texture, index, GR_TRANSFORM_TEXTURE);
}

void GrModelSetPerturbTransform(HGrModel handle, uint32_t index) {
    StoreMatrix(IGrModelFromHandle(handle)->m_perturb, index, GR_TRANSFORM_PERTURB);
}

void GrModelSetFrustum(HGrModel handle) {
    ReplaceFrustum(IGrModelFromHandle(handle));
}

void GrModelArraySetFrustum(uint32_t count, const HGrModel* models) {
    for (uint32_t i = 0; i < count; ++i)
        ReplaceFrustum(IGrModelFromHandle(models[i]));
}

// A null zone clears the zone of every model listed. Each model takes its own reference.
void GrModelArraySetLightZone(uint32_t count, const HGrModel* models, HGrLightZone zone) {
    CIGrLightZone* z = zone ? IGrLightZoneFromHandle(zone) : nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        CIGrModel* model = IGrModelFromHandle(models[i]);
        AssertIdle(model);
        ReplaceZone(model->m_lightZone, z);
    }
}

void GrModelArraySetCurrentLightZone(uint32_t count, const HGrModel* models) {
    CIGrLightZone* z = GrLightZoneGetCurrent();
    for (uint32_t i = 0; i < count; ++i) {
        CIGrModel* model = IGrModelFromHandle(models[i]);
        AssertIdle(model);
        ReplaceZone(model->m_lightZone, z);
    }
}

void GrModelSetPrivateLightZone(HGrModel handle, HGrLightZone zone) {
    CIGrModel* model = IGrModelFromHandle(handle);
    AssertIdle(model);
    ReplaceZone(model->m_privateZone, zone ? IGrLightZoneFromHandle(zone) : nullptr);
}

// Replaces the geometry of submodels first..first+count-1 and rebuilds the
// combiner, keeping every world matrix that still has a slot.
static void ChangeGeometry(CIGrModel* model, uint32_t first, uint32_t count,
                           const HHandle* geometry) {
    // Called with a count of 0 this only rebuilds, which is how new vertices in an unchanged
    // geoset reach the group bounds.
    AssertIdle(model);
    GrCombiner& c = model->m_combiner;
    uint32_t worlds = c.worldToCombined.Count();
    s_saved.SetCount(worlds);
    // World indices can move to other slots in the rebuild, so the matrices are saved by world
    // index and not by slot.
    for (uint32_t w = 0; w < worlds; ++w)
        s_saved[w] = c.combined[c.worldToCombined[w]];
    for (uint32_t i = 0; i < count; ++i) {
        CIGrIdObject* object = GeometryOf(geometry[i]);
        GrSubmodel& s = model->m_submodel[first + i];
        // The array's own reference also covers the time between ReleaseGeometry and SetGeometry,
        // when the submodel holds none.
        object->AddRef();  // before the old one goes: it may be the same
        ReleaseGeometry(s);
        SetGeometry(s, object);
        object->Release();
    }
    IGrCombinerBuild(model);
    // Going from 5 world matrices to 3 keeps the first 3; going from 3 to 5 leaves the last two
    // zero until they are set. The rebuild has already marked the model dirty, so the restored
    // matrices are blended at the next query.
    uint32_t kept = worlds < c.worldToCombined.Count() ? worlds : c.worldToCombined.Count();
    for (uint32_t w = 0; w < kept; ++w)
        c.combined[c.worldToCombined[w]] = s_saved[w];
    IGrIdReleaseResidency(DDI_ID_MODEL, model->m_id);
}

void GrModelSetVertices(HGrModel handle, uint32_t submodel, uint32_t vertexCount,
                        const void* vertices) {
    CIGrModel* model = IGrModelFromHandle(handle);
    // Only a geoset submodel can take vertices this way. The geoset is edited in place, so other
    // models that share the object share the new vertices.
    CIGrGeoset* geoset = SubmodelOf(model, submodel).geoset;
    ASSERT_TEXT(geoset, "a geoset submodel");
    IGrGeosetSetVertices(geoset, vertexCount, vertices);
    ChangeGeometry(model, 0, 0, nullptr);
}

void GrModelSetGeometry(HGrModel handle, uint32_t submodel, HHandle geometry) {
    CIGrModel* model = IGrModelFromHandle(handle);
    ASSERT_TEXT(submodel < model->m_submodel.Count(), "index < m_submodel.Count()");
    ASSERT_TEXT(geometry, "geometryPtr");
    ChangeGeometry(model, submodel, 1, &geometry);
}

void GrModelSetGeometries(HGrModel handle, uint32_t count, const HHandle* geometry) {
    CIGrModel* model = IGrModelFromHandle(handle);
    ASSERT_TEXT(count, "count");
    ASSERT_TEXT(count <= model->m_submodel.Count(), "count <= m_submodel.Count()");
    ASSERT_TEXT(geometry, "geoset");
    ChangeGeometry(model, 0, count, geometry);
}

// The combiner is left alone, since groups and slots depend on geometry only. The matrix arrays
// may have to grow for a material with more texture transforms.
static void ChangeMaterial(CIGrModel* model, uint32_t submodel, CIGrMaterial* material) {
    AssertIdle(model);
    SetMaterial(SubmodelOf(model, submodel), material);
    GrowMatrixArrays(model);
    IGrIdReleaseResidency(DDI_ID_MODEL, model->m_id);
}

void GrModelSetSubmodelMaterial(HGrModel handle, uint32_t submodel, HGrMaterial material) {
    ASSERT_TEXT(material, "materialPtr");
    ChangeMaterial(IGrModelFromHandle(handle), submodel, IGrMaterialFromHandle(material));
}

void GrModelSetMaterial(HGrModel handle, HGrMaterial material) {
    ASSERT_TEXT(material, "materialPtr");
    CIGrModel* model = IGrModelFromHandle(handle);
    CIGrMaterial* object = IGrMaterialFromHandle(material);
    for (uint32_t i = model->m_submodel.Count(); i-- > 0;)
        ChangeMaterial(model, i, object);
}

void GrModelSetColor(HGrModel handle, uint32_t argb) {
    for (GrSubmodel& s : IGrModelFromHandle(handle)->m_submodel)
        s.color = argb;
}

void GrModelSetSubmodelColor(HGrModel handle, uint32_t submodel, uint32_t argb) {
    SubmodelOf(IGrModelFromHandle(handle), submodel).color = argb;
}

void GrModelSetAlpha(HGrModel handle, uint32_t alpha) {
    // Only the top byte changes and just the low 8 bits of alpha count: 0xFF112233 with alpha 0x80
    // becomes 0x80112233.
    for (GrSubmodel& s : IGrModelFromHandle(handle)->m_submodel)
        s.color = (s.color & 0x00FFFFFF) | (alpha & 0xFF) << 24;
}

void GrModelEnable(HGrModel handle, bool enable) {
    for (GrSubmodel& s : IGrModelFromHandle(handle)->m_submodel)
        s.enabled = enable;
}

void GrModelEnableSubmodel(HGrModel handle, uint32_t submodel, bool enable) {
    SubmodelOf(IGrModelFromHandle(handle), submodel).enabled = enable;
}

// Keeps the list sorted by constant index with no index twice. With entries 1 and 5, setting 3
// inserts between them, while setting 5 overwrites the existing entry.
void GrModelSetSubmodelConstant(HGrModel handle, uint32_t submodel, uint32_t constant,
                                const float value[4]) {
    TArray<DdiConstantEntry>& entries = SubmodelOf(IGrModelFromHandle(handle), submodel).constants;
    uint32_t at = 0;
    while (at < entries.Count() && entries[at].index < constant)
        ++at;
    DdiConstantEntry entry{constant, {value[0], value[1], value[2], value[3]}};
    if (at < entries.Count() && entries[at].index == constant)
        entries[at] = entry;
    else
        entries.Insert(at, entry);
}

void GrModelSetSortGroup(HGrModel handle, uint32_t sortGroup) {
    IGrModelFromHandle(handle)->m_sortGroup = sortGroup;
}

void GrModelSetDebugId(HGrModel handle, uint32_t debugId) {
    IGrModelFromHandle(handle)->m_debugId = debugId;
}

// A count and not a flag, because a model may be in several caches at once; each add needs one
// remove before the model closes.
void GrModelArrayAddCache(uint32_t count, const HGrModel* models) {
    for (uint32_t i = 0; i < count; ++i)
        ++IGrModelFromHandle(models[i])->m_cachedCount;
}

void GrModelArrayRemoveCache(uint32_t count, const HGrModel* models) {
    for (uint32_t i = 0; i < count; ++i) {
        CIGrModel* model = IGrModelFromHandle(models[i]);
        // Catches an unmatched remove before the unsigned count would wrap.
        ASSERT_TEXT(model->m_cachedCount, "m_cachedCount");
        --model->m_cachedCount;
    }
}

// The caller must initialise nearest, which is read as the limit when maxDist is 0. Submodels with
// a dynaset are never hit.
bool GrModelIntersectRay(HGrModel handle, const Coord3f& origin, const Coord3f& direction,
                         float maxDist, float* nearest, uint32_t flags) {
    float lengthSq =
        direction.x * direction.x + direction.y * direction.y + direction.z * direction.z;
    // The squared length may be off by 0.02, about 1 percent in length. Written as a negated test
    // so that a NaN direction fails as well.
    if (!(std::fabs(lengthSq - 1.0f) <= 0.02f)) {
        LogMsg(LOG_ERROR, "(%g, %g, %g) magnitude %g", (double)direction.x, (double)direction.y,
               (double)direction.z, (double)std::sqrt(lengthSq));
        ASSERT_TEXT(false, "Invalid unit vector");
    }
    CIGrModel* model = IGrModelFromHandle(handle);
    // Bounds and matrices must both be current, or the ray would be tested against the previous
    // pose.
    if (IGrModelNeedsUpdate(model))
        IGrModelUpdate(model);
    bool hit = false;
    for (uint32_t i = model->m_submodel.Count(); i-- > 0;) {
        const GrSubmodel& s = model->m_submodel[i];
        if (!s.enabled || !s.geoset ||
            ((s.shaderFlags & GR_SHADER_NO_PICK) && (flags & GR_RAY_SKIP_UNPICKABLE)))
            continue;
        float dist = GrBoundRayDistance(s.bound, origin, direction);
        // Cheap rejection by the bound: without a maxDist it must be nearer than the best hit so
        // far, otherwise within maxDist. Both tests are negated, so a NaN distance skips the
        // submodel.
        if (maxDist == 0.0f ? !(dist < *nearest) : !(dist <= maxDist))
            continue;
        // The matrices passed start at the submodel's first group slot. The loop goes on after a
        // hit, so every remaining submodel is still tried.
        hit |= IGrGeosetIntersect(s.geoset,
                                  model->m_combiner.combined.Ptr() + model->m_combiner.ranges[i],
                                  origin, direction, 0.0f, nearest);
    }
    return hit;
}

void GrBoundModelsCylinder(uint32_t count, const HGrModel* models, const Coord2f& point,
                           float* radius, float zRange[2]) {
    *radius = 0.0f;
    // Starts as an inverted range so that the first sphere sets both ends. If no submodel counts,
    // the radius stays 0 and the range stays inverted, which callers can test for.
    zRange[0] = std::numeric_limits<float>::infinity();
    zRange[1] = -std::numeric_limits<float>::infinity();
    for (uint32_t m = 0; m < count; ++m) {
        CIGrModel* model = IGrModelFromHandle(models[m]);
        if (IGrModelNeedsUpdate(model))
            IGrModelUpdate(model);
        for (const GrSubmodel& s : model->m_submodel) {
            const GrBound& b = s.bound;
            // A bound of radius 0 is left out, as its centre would otherwise stretch the cylinder.
            // Disabled submodels do count.
            if (b.m_sphereRadius == 0.0f)
                continue;
            float dx = b.center.x - point.x, dy = b.center.y - point.y;
            // The farthest point of the sphere from the axis: a centre 3 and 4 away in x and y
            // with radius 2 reaches 5 + 2 = 7.
            float reach = std::sqrt(dx * dx + dy * dy) + b.m_sphereRadius;
            *radius = std::max(*radius, reach);
            zRange[0] = std::min(zRange[0], b.center.z - b.m_sphereRadius);
            zRange[1] = std::max(zRange[1], b.center.z + b.m_sphereRadius);
        }
    }
}

uint32_t IGrModelCbGetDebugId(uint32_t modelId) {
    return ModelOfId(modelId)->m_debugId;
}
