// Model combining: the driver, the input checks, the transform remap and
// the outputs; see MdlCombine.h.
#include "Engine/Model/MdlCombine.h"

#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Model/MdlCloth.h"
#include "Engine/Model/MdlCombineTypes.h"
#include "Engine/Model/MdlLoad.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

using namespace MdlCombine;

namespace {

// Record layout as this code reads it: a word at 0 that must be nonzero for the point to enter a
// visibility list, 12 bytes copied whole at 4, the transform index at 16, and the visibility track
// at 20, counted from 1 with 0 for no track.
constexpr uint32_t AP_BYTES = 24;
// Three words carried over unchanged, then a flags word at offset 12.
constexpr uint32_t BONE_HEAD_BYTES = 16;
// The low byte of a flags word has two meanings. Read from a head it is the parent, counted from 1
// with 0 for a root; in the flags RemapTransforms writes it is the number of levels to pop.
constexpr uint32_t POP_MASK = 0xFF;
// Tested with >=, so 30 action points on one transform still pass. The count goes into the rebuilt
// flags from bit 8 up.
constexpr uint32_t MAX_ANIM_ACTIONPOINTS = 31;
// Set on a transform that is kept for its children or its action points but gets no matrix number.
constexpr uint32_t NO_MATRIX = 0x10000000;
// The two bits of the input flags word that RemapTransforms copies into the new one; the rest of
// that word is built afresh.
constexpr uint32_t CARRIED_FLAGS = 0xC0000000;
constexpr uint32_t REQUIRED_FVF = GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_NORMAL;

// BuildGeosets copies its index and group arrays with memcpy, while Put32 writes the low byte
// first. The two agree only on a little-endian machine.
static_assert(std::endian::native == std::endian::little, "index lists are written as they lie");

// The bytes of record i of a block of variable records.
uint32_t RecordBytes(const MdlBlock& block, uint32_t i) {
    // A record has no stored length: it runs to the next record's offset, and the last one to the
    // end of the bytes. With offsets {0, 10} and 25 bytes the records are 10 and 15 bytes long.
    // The index must be below the count.
    const uint32_t end = i + 1 < block.count ? block.offsets[i + 1] : block.bytes.Count();
    return end - block.offsets[i];
}

// --- Input checks -------------------------------------------------------------------------

uint32_t CombineMaterialCount(const CModelGeom* g) {
    // Geosets, clouds and cloths name materials by one index that spans both kinds, so the bound
    // is the sum.
    return g->m_layeredMtls.Count() + g->m_binaryMtls.Count();
}

bool PathIndexBad(const CModelGeom* g, uint32_t pathWord, uint32_t texFlags) {
    // The low 7 bits of the word are the path index, which is why a model cannot use more than 128
    // paths. A texture flagged as having no path may hold any index there.
    return (pathWord & 0x7F) >= g->m_texturePaths.Count() && !(texFlags & TEXFLAG_NO_PATH);
}

// Returns the first fault found as text for the log, or null, as the other checks do. Append and
// the table builders index by these fields without testing them again.
const char* CheckMaterials(const CModelGeom* g) {
    for (const MdlLayeredMtl& m : g->m_layeredMtls) {
        // Layered materials stop at 15 layers here, while the binary ones below may have the full
        // 16 references.
        if (m.shaderCount >= MAX_LAYERS)
            return "a material has 16 or more layers";
        // Added in 64 bits: a first layer of 0xFFFFFFFF with 2 layers would wrap to 1 in 32 bits
        // and pass.
        if (uint64_t(m.firstLayer) + m.shaderCount > g->m_layers.Count())
            return "a material's layers lie past the layers";
        for (uint32_t i = 0; i < m.shaderCount; ++i) {
            const MdlMtlLayer& layer = g->m_layers[m.firstLayer + i];
            if (PathIndexBad(g, layer.texPathIndex, layer.texFlags))
                return "a layer names a texture past the texture paths";
            if (layer.texTransformHash && !(layer.texFlags & TEXFLAG_TRANSFORM))
                return "a layer has a texture animation without the transform flag";
        }
    }
    // Binary materials store how many texture references and pairs they use but not where these
    // begin. They lie in material order, so running totals give the start of each material's
    // share.
    uint64_t textures = 0, pairs = 0;
    for (const MdlBinaryMtl& m : g->m_binaryMtls) {
        if (m.byte1 >= g->m_materialPaths.Count())
            return "a material names a material file past the material paths";
        if (m.byte6 > MAX_LAYERS)
            return "a material has more than 16 texture references";
        // The constants form a half-open range, so equal ends mean a material without constants.
        if (m.firstConst > m.endConst || m.endConst > g->m_binaryConsts.Count())
            return "a material's constants lie past the constants";
        if (textures + m.byte6 > g->m_binaryTextures.Count() ||
            pairs + m.byte8 > g->m_binaryPairs.Count())
            return "a material's references lie past the references";
        // The range was tested just above, so the running total fits in 32 bits here and the index
        // stays inside the array.
        for (uint32_t i = 0; i < m.byte6; ++i) {
            const MdlBinaryTex& t = g->m_binaryTextures[uint32_t(textures) + i];
            if (PathIndexBad(g, t.texRef, t.texFlags))
                return "a texture reference names a texture past the texture paths";
        }
        textures += m.byte6;
        pairs += m.byte8;
    }
    return nullptr;
}

// Checks a group table, for geosets and cloths alike. The transform ids of all groups lie packed
// one after another, so counts {2, 1} need exactly 3 ids: the first two for group 0 and the third
// for group 1.
const char* CheckGroups(const uint8_t* counts, uint32_t groupCount, const uint8_t* ids,
                        uint32_t idCount, uint32_t transforms) {
    uint64_t used = 0;
    for (uint32_t g = 0; g < groupCount; ++g) {
        const uint32_t n = MdlGet32(counts + 4 * g);
        if (!n || n > MAX_TRANSFORM_IDS)
            return "a group names no transform or more than 4";
        if (used + n > idCount)
            return "a group's transforms lie past the transform list";
        for (uint32_t k = 0; k < n; ++k)
            if (MdlGet32(ids + 4 * (used + k)) >= transforms)
                return "a group names a transform past the skeleton's";
        // Kept in 64 bits together with the test above, so that large counts cannot wrap back into
        // range.
        used += n;
    }
    // Ids left over after the last group are refused too, so that the id count and the group
    // counts describe the same list.
    if (used != idCount)
        return "the groups do not use the transform list exactly";
    return nullptr;
}

// The order matters: the vertex format is tested before the group word's offset is taken from it,
// and the group table before the vertices are held against its size.
const char* CheckGeosets(const CModelGeom* g, uint32_t transforms) {
    const uint8_t* bytes = g->m_geosetBytes.Ptr();
    for (const MdlGeoset& s : g->m_geosets) {
        const MdlGeosetHead& h = s.head;
        if (h.materialIndex >= CombineMaterialCount(g))
            return "a geoset names a material past the materials";
        // Triangle indices are 16 bits wide, so a geoset past this could not be addressed. Append
        // applies the same limit to the sum of a combined set.
        if (h.vertexCount > MAX_COMBO_VERTICES)
            return "a geoset has more than 65535 vertices";
        if ((h.modelFvf & REQUIRED_FVF) != REQUIRED_FVF || (h.modelFvf & GR_FVF_DIFFUSE))
            return "a geoset lacks position, group or normal, or has a diffuse colour";
        if (h.seamCount && !GR_FVF_TEXCOORD_COUNT(h.modelFvf))
            return "a geoset has seams but no texture coordinates";
        if (const char* bad = CheckGroups(bytes + s.groupCounts, h.groupCount,
                                          bytes + s.transformIds, h.transformIdCount, transforms))
            return bad;
        // Start at the group word of the first vertex and step by the stride, so the loop reads
        // one word per vertex.
        const uint8_t* vertex = bytes + s.vertices + GrFvfGetOffset(h.modelFvf, GR_FVF_GROUP);
        for (uint32_t v = 0; v < h.vertexCount; ++v, vertex += s.stride)
            if (MdlGet32(vertex) >= h.groupCount)
                return "a vertex names a group past the group table";
        const uint8_t* seams = bytes + s.seams;
        // Seam entries are 12 bytes and begin with their vertex. The vertices must rise strictly,
        // so a repeated vertex is refused as well; the first entry has no predecessor to compare
        // with.
        for (uint32_t k = 0; k < h.seamCount; ++k) {
            const uint32_t v = MdlGet32(seams + 12 * k);
            if (v >= h.vertexCount || (k && v <= MdlGet32(seams + 12 * (k - 1))))
                return "seam entries are out of order or past the vertices";
        }
    }
    return nullptr;
}

// One block holds the cloud records, then the emitters, then the obstacles' planes, drags and
// types. In a cloud record the transform is at 4, the material at 8, the scale at 16, the emitter
// count at 80 and the obstacle count at 84.
const char* CheckClouds(const CModelGeom* g, uint32_t transforms) {
    const uint8_t* clouds = g->m_clouds.Ptr();
    const uint8_t* emitters = clouds + CLOUD_BYTES * size_t(g->m_cloudCount);
    uint64_t emitterSum = 0, obstacleSum = 0;
    for (uint32_t c = 0; c < g->m_cloudCount; ++c) {
        const uint8_t* r = clouds + CLOUD_BYTES * c;
        float scale;
        std::memcpy(&scale, r + 16, 4);
        // Written as a negated >= so that a NaN, which fails every comparison, is refused along
        // with negative scales.
        if (!(scale >= 0))
            return "a cloud has a negative scale";
        // The index is signed. Zero and negative values need no range test, and EmitClouds copies
        // them unchanged.
        const int32_t transform = int32_t(MdlGet32(r + 4));
        if (transform > 0 && uint32_t(transform) >= transforms)
            return "a cloud names a transform past the skeleton's";
        if (MdlGet32(r + 8) >= CombineMaterialCount(g))
            return "a cloud names a material past the materials";
        emitterSum += MdlGet32(r + 80);
        obstacleSum += MdlGet32(r + 84);
    }
    // Emitters must add up exactly, because each one is placed in its cloud by index. Obstacles
    // are handed out in cloud order, so some may be left over at the end but none may be lacking.
    if (emitterSum != g->m_emitterCount || obstacleSum > g->m_obstacleCount ||
        g->m_emitterCloud.Count() != g->m_emitterCount ||
        g->m_emitterInCloud.Count() != g->m_emitterCount)
        return "the clouds' emitters or obstacles do not add up";
    // The slot at which each cloud's emitters begin when they are laid out cloud by cloud: clouds
    // with 2, 0 and 3 emitters start at 0, 2 and 2.
    TArray<uint32_t> firstEmitter;
    uint32_t running = 0;
    for (uint32_t c = 0; c < g->m_cloudCount; ++c) {
        firstEmitter.Add(running);
        running += MdlGet32(clouds + CLOUD_BYTES * c + 80);
    }
    // One bit per slot. The emitter counts add up to the number of emitters, so if no slot is
    // taken twice then every slot is filled. Append relies on this: its emitterAt table is not
    // cleared and must end up with each entry written.
    CBitArray taken;
    for (uint32_t e = 0; e < g->m_emitterCount; ++e) {
        const uint32_t cloud = g->m_emitterCloud[e];
        if (cloud >= g->m_cloudCount ||
            g->m_emitterInCloud[e] >= MdlGet32(clouds + CLOUD_BYTES * cloud + 80))
            return "an emitter belongs to no cloud";
        const uint32_t slot = firstEmitter[cloud] + g->m_emitterInCloud[e];
        if (taken.BitTest(slot))
            return "two emitters take one place in their cloud";
        taken.SetBit(slot, true);
        // Combine uses this index on the remap directly, to keep the transform and count the
        // emitter's action point.
        if (MdlGet32(emitters + EMITTER_BYTES * e) >= transforms)
            return "an emitter names a transform past the skeleton's";
    }
    return nullptr;
}

// The cloth view turns a record's counts into offsets and refuses a record too short for them, so
// it has to succeed before the groups and shapes are read through it.
const char* CheckCloths(const CModelGeom* g, uint32_t transforms) {
    for (uint32_t i = 0; i < g->m_cloths.count; ++i) {
        const uint8_t* r = g->m_cloths.Record(i);
        ClothView view{};
        if (!MdlCombineClothView(r, RecordBytes(g->m_cloths, i), &view))
            return "a cloth is shorter than its counts";
        if (view.material >= CombineMaterialCount(g))
            return "a cloth names a material past the materials";
        if (const char* bad = CheckGroups(r + view.groupsAt, view.groupCount, r + view.idsAt,
                                          view.transCount, transforms))
            return bad;
        for (uint32_t s = 0; s < view.shapeCount; ++s)
            if (MdlGet32(r + view.shapesAt + MDL_CLOTH_SHAPE_BYTES * s) >= transforms)
                return "a cloth shape names a transform past the skeleton's";
    }
    return nullptr;
}

const char* CheckVisibility(const CModelGeom* g) {
    // Append stores the track number plus one in a byte, with 0 for no track, so track 254 becomes
    // 255 and a 256th track would wrap to 0.
    if (g->m_visObjects.count > 255)
        return "more than 255 visibility tracks";
    // Table sizes by object kind: 0 geosets, 2 clouds, 3 action points, 4 cloths. Kind 1 is
    // refused below. Kind 3 gets no real bound because Append passes over those entries, and
    // BuildVisibility makes new ones from the merged action points.
    const uint32_t targets[5] = {g->m_geosets.Count(), 0, g->m_cloudCount, ~0u, g->m_cloths.count};
    for (uint32_t t = 0; t < g->m_visObjects.count; ++t) {
        if (uint64_t(g->m_visObjects.offsets[t]) + 4 > g->m_visObjects.bytes.Count())
            return "a visibility track is cut short";
        const uint8_t* track = g->m_visObjects.Record(t);
        const uint32_t k = MdlGet32(track);
        // A track is a count followed by 8-byte pairs of kind and index. The product is taken in
        // 64 bits so that a huge count cannot wrap and seem to fit.
        if (g->m_visObjects.offsets[t] + 4 + 8 * uint64_t(k) > g->m_visObjects.bytes.Count())
            return "a visibility track is cut short";
        for (uint32_t j = 0; j < k; ++j) {
            const uint32_t kind = MdlGet32(track + 4 + 8 * j);
            const uint32_t index = MdlGet32(track + 8 + 8 * j);
            // Must come before the lookup below, since targets has just 5 entries.
            if (kind == 1 || kind >= 5)
                return "a visibility object is a light or of no kind";
            if (index >= targets[kind])
                return "a visibility object names an object past its table";
        }
    }
    return nullptr;
}

// Why the input cannot be combined, or null. Nothing here depends on the
// inputs gathered before it.
const char* CheckInput(const CModelGeom* g, uint32_t transforms) {
    // Gathering has lists for clouds, cloths and geosets alone. An input with one of these other
    // systems is refused as a whole, so that it is not combined with parts left out.
    if (g->m_lights.count)
        return "it has lights";
    if (g->m_lightnings.count)
        return "it has lightning systems";
    if (g->m_streakCount || g->m_streakPointCount)
        return "it has streak systems";
    if (const char* bad = CheckVisibility(g))
        return bad;
    if (const char* bad = CheckMaterials(g))
        return bad;
    if (const char* bad = CheckClouds(g, transforms))
        return bad;
    if (const char* bad = CheckCloths(g, transforms))
        return bad;
    return CheckGeosets(g, transforms);
}

// The text is formatted twice: the doubled percent sign leaves a %S in the result, which is filled
// with the model's name by the second call. The reason becomes part of that second format, so a
// reason must not contain a percent sign.
void LogRefused(const CModelGeom* g, const char* why) {
    char format[256];
    std::snprintf(format, sizeof(format), "Model: part file '%%S' cannot be combined: %s", why);
    MdlLogNamed(LOG_ERROR, format, g->m_name);
}

// --- Gathering ----------------------------------------------------------------------------

// What an input may have appended, to be taken back when it is refused.
struct ComboMark {
    // Lengths are as the lists count them: geosets, cloths and emitterCloud in entries; clouds,
    // emitters, planes, drags and types in bytes.
    uint32_t geosets, vertexTotal, indexCounts[3], cloths, clouds, emitters, planes, drags, types,
        emitterCloud, fvf, vertexSize;
};
// The table-wide half of the saved state; sets[i] belongs to combos[i]. The path tables and lists
// need just a length because they grow at the end, but the blit arrays can change in place and are
// copied whole.
struct Mark {
    uint32_t combos, texPaths, cmatPaths, geometryFlags;
    int32_t blitPath[BLIT_IDS];
    bool blitUsed[BLIT_IDS];
    uint32_t blitUsedCount, counters[6];
    TArray<ComboMark> sets;
};

// Called before each Append with the same Mark. State that Append changes must be saved here and
// put back in Restore, or a refused input leaves traces in the combination.
void CombineTake(const Table& t, Mark* m) {
    m->combos = t.combos.Count();
    m->texPaths = t.texPaths.order.Count();
    m->cmatPaths = t.cmatPaths.order.Count();
    m->geometryFlags = t.geometryFlags;
    std::memcpy(m->blitPath, t.blitPath, sizeof(m->blitPath));
    std::memcpy(m->blitUsed, t.blitUsed, sizeof(m->blitUsed));
    m->blitUsedCount = t.blitUsedCount;
    // Restore reads these back by position, so the order here and there must be the same.
    const uint32_t counters[6] = {t.layeredMtlCount,     t.shaderCount,
                                  t.binaryMtlCount,      t.binaryTextureCount,
                                  t.binaryMtlConstCount, t.binaryMtlUVAnimCount};
    std::memcpy(m->counters, counters, sizeof(counters));
    // The Mark still holds the previous input's sets; without this the new ones would go behind
    // them and no longer match the combos by index.
    m->sets.SetCount(0);
    for (const ComboSet* c : t.combos)
        m->sets.Add({c->geosets.Count(),
                     c->vertexTotal,
                     {c->indexCounts[0], c->indexCounts[1], c->indexCounts[2]},
                     c->cloths.Count(),
                     c->clouds.Count(),
                     c->emitters.Count(),
                     c->obPlanes.Count(),
                     c->obDrags.Count(),
                     c->obTypes.Count(),
                     c->emitterCloud.Count(),
                     c->fvf,
                     c->vertexSize});
}

// Undoes a failed Append, which may have stopped at any point. Sets made since the mark are
// deleted from the end, then those that existed before are cut back to their saved lengths.
void Restore(Table* t, const Mark& m) {
    while (t->combos.Count() > m.combos) {
        delete t->combos.Top();  // unlinks itself from the hash
        t->combos.Pop();
    }
    for (uint32_t i = 0; i < m.combos; ++i) {
        ComboSet* c = t->combos[i];
        const ComboMark& s = m.sets[i];
        c->geosets.Trim(s.geosets);
        // The totals are not derived from the geoset list, so trimming it does not correct them.
        c->vertexTotal = s.vertexTotal;
        std::memcpy(c->indexCounts, s.indexCounts, sizeof(c->indexCounts));
        c->cloths.Trim(s.cloths);
        c->clouds.SetCount(s.clouds);
        c->emitters.SetCount(s.emitters);
        c->obPlanes.SetCount(s.planes);
        c->obDrags.SetCount(s.drags);
        c->obTypes.SetCount(s.types);
        c->emitterCloud.SetCount(s.emitterCloud);
        c->fvf = s.fvf;
        c->vertexSize = s.vertexSize;
    }
    t->texPaths.Truncate(m.texPaths);
    t->cmatPaths.Truncate(m.cmatPaths);
    t->geometryFlags = m.geometryFlags;
    std::memcpy(t->blitPath, m.blitPath, sizeof(m.blitPath));
    std::memcpy(t->blitUsed, m.blitUsed, sizeof(m.blitUsed));
    t->blitUsedCount = m.blitUsedCount;
    t->layeredMtlCount = m.counters[0];
    t->shaderCount = m.counters[1];
    t->binaryMtlCount = m.counters[2];
    t->binaryTextureCount = m.counters[3];
    t->binaryMtlConstCount = m.counters[4];
    t->binaryMtlUVAnimCount = m.counters[5];
}

// Appends the input to the table; the reason when it does not fit.
const char* Append(Table* table, const CModelGeom* g, const HGrTexture blitTexs[MDLTEX_BLIT_IDS]) {
    // One byte per object: its visibility track plus one, or 0 for none. If the third track lists
    // geoset 5, geosetVis[5] becomes 3. The value goes into the set lookup, so that visibility as
    // well as material decides which set an object joins.
    TArray<uint8_t> geosetVis, cloudVis, clothVis;
    geosetVis.SetCount(g->m_geosets.Count());
    cloudVis.SetCount(g->m_cloudCount);
    clothVis.SetCount(g->m_cloths.count);
    for (auto* vis : {&geosetVis, &cloudVis, &clothVis})
        if (vis->Count())
            std::memset(vis->Ptr(), 0, vis->Count());
    for (uint32_t t = 0; t < g->m_visObjects.count; ++t) {
        const uint8_t* track = g->m_visObjects.Record(t);
        for (uint32_t j = 0; j < MdlGet32(track); ++j) {
            const uint32_t kind = MdlGet32(track + 4 + 8 * j);
            const uint32_t index = MdlGet32(track + 8 + 8 * j);
            TArray<uint8_t>* vis = kind == 0   ? &geosetVis
                                   : kind == 2 ? &cloudVis
                                   : kind == 4 ? &clothVis
                                               : nullptr;
            // An object listed on several tracks keeps the last one.
            if (vis)
                (*vis)[index] = uint8_t(t + 1);
        }
    }
    // Done before the sets are made; when the input is refused further down, Restore puts the old
    // flags back.
    table->geometryFlags |= g->m_geometryFlags;
    // Finds or makes the set for a material and track. Callers must tell two outcomes apart: a
    // reason means the whole input is refused, while no reason with a null set means that this one
    // object is left out and the input goes on.
    auto find = [&](uint32_t mtl, uint8_t vis, ComboSet** combo) -> const char* {
        switch (ComboSetCreate(table, g, mtl, vis, blitTexs, combo)) {
            case ComboResult::Full:
                return "the combined texture paths would pass 128";
            case ComboResult::Dropped:
                *combo = nullptr;
                return nullptr;
            case ComboResult::Ok:
                return nullptr;
        }
        return nullptr;
    };

    // Clouds with their emitters (by position within their cloud) and obstacles.
    const uint8_t* clouds = g->m_clouds.Ptr();
    // The five arrays follow one another in the block, so each start is the previous one plus that
    // array's size.
    const uint8_t* emitters = clouds + CLOUD_BYTES * size_t(g->m_cloudCount);
    const uint8_t* planes = emitters + EMITTER_BYTES * size_t(g->m_emitterCount);
    const uint8_t* drags = planes + PLANE_BYTES * size_t(g->m_obstacleCount);
    const uint8_t* types = drags + 4 * size_t(g->m_obstacleCount);
    TArray<uint32_t> firstEmitter, emitterAt;
    uint32_t running = 0;
    for (uint32_t c = 0; c < g->m_cloudCount; ++c) {
        firstEmitter.Add(running);
        running += MdlGet32(clouds + CLOUD_BYTES * c + 80);
    }
    // Inverts the emitters' cloud and place into a list by slot. Clouds with 2 and 1 emitters
    // start at slots 0 and 2; if the file holds them as (cloud 1, place 0), (cloud 0, place 1),
    // (cloud 0, place 0), the list becomes {2, 1, 0}.
    emitterAt.SetCount(g->m_emitterCount);
    for (uint32_t e = 0; e < g->m_emitterCount; ++e)
        emitterAt[firstEmitter[g->m_emitterCloud[e]] + g->m_emitterInCloud[e]] = e;
    uint32_t obstacle = 0;
    for (uint32_t c = 0; c < g->m_cloudCount; ++c) {
        const uint8_t* r = clouds + CLOUD_BYTES * c;
        const uint32_t own = MdlGet32(r + 80), obstacles = MdlGet32(r + 84);
        ComboSet* combo = nullptr;
        if (const char* bad = find(MdlGet32(r + 8), cloudVis[c], &combo))
            return bad;
        if (combo) {
            // Taken before the record is appended, so it is the new cloud's own position in the
            // set. EmitClouds adds the number of clouds in earlier sets to get the final index.
            const uint32_t index = combo->CloudCount();
            combo->clouds.Append(r, CLOUD_BYTES);
            for (uint32_t k = 0; k < own; ++k) {
                combo->emitters.Append(
                    emitters + EMITTER_BYTES * size_t(emitterAt[firstEmitter[c] + k]),
                    EMITTER_BYTES);
                combo->emitterCloud.Add(index);
            }
            combo->obPlanes.Append(planes + PLANE_BYTES * size_t(obstacle),
                                   PLANE_BYTES * obstacles);
            combo->obDrags.Append(drags + 4 * size_t(obstacle), 4 * obstacles);
            combo->obTypes.Append(types + 4 * size_t(obstacle), 4 * obstacles);
        }
        // Advances for a left-out cloud too. Obstacles are found only by counting, so skipping
        // this would give the following clouds the wrong ones.
        obstacle += obstacles;
    }
    for (uint32_t i = 0; i < g->m_cloths.count; ++i) {
        const uint8_t* r = g->m_cloths.Record(i);
        ComboSet* combo = nullptr;
        if (const char* bad = find(MdlGet32(r + 8), clothVis[i], &combo))
            return bad;
        if (combo) {
            // The cloth is not copied: the reference points into the input's bytes, so the input
            // must stay loaded and unchanged until EmitCloths has run. The geoset references below
            // borrow in the same way.
            ClothRef* ref = combo->cloths.AddCount(1);
            ref->record = r;
            ref->bytes = RecordBytes(g->m_cloths, i);
        }
    }
    for (uint32_t i = 0; i < g->m_geosets.Count(); ++i) {
        const MdlGeoset& s = g->m_geosets[i];
        ComboSet* combo = nullptr;
        if (const char* bad = find(s.head.materialIndex, geosetVis[i], &combo))
            return bad;
        if (!combo)
            continue;
        // Zero means that no geoset has set the format yet. CheckGeosets demands position, group
        // and normal, so a real format is not zero. Clouds or cloths may have made the set earlier
        // without setting it.
        if (!combo->fvf) {
            combo->fvf = s.head.modelFvf;
            combo->vertexSize = GrFvfGetVertexSize(s.head.modelFvf);
        } else if (combo->fvf != s.head.modelFvf) {
            return "a geoset's vertex format differs from its material's first geoset";
        }
        // Vertices of a set share one 16-bit index range: 40000 already gathered and 30000 more
        // make 70000, and the input is refused. Both terms are at most 65535, so the sum cannot
        // wrap.
        if (combo->vertexTotal + s.head.vertexCount > MAX_COMBO_VERTICES)
            return "its geosets would take a material past 65535 vertices";
        GeosetRef* ref = combo->geosets.AddCount(1);
        ref->geom = g;
        ref->geoset = &s;
        combo->vertexTotal += s.head.vertexCount;
        // One total for each of the three index lists of a geoset, kept apart because their
        // lengths may differ.
        combo->indexCounts[0] += s.head.indexCount;
        combo->indexCounts[1] += s.head.firstLevelIndexCount;
        combo->indexCounts[2] += s.head.secondLevelIndexCount;
    }
    return nullptr;
}

void DisplayName(const char16_t* name, char16_t* out) {
    FileDisplayName(name, out, FILE_DISPLAY_NAME_CHARS);
}

// --- Transforms ---------------------------------------------------------------------------

// Whether the skeleton's hierarchy and action points can be combined: every
// parent comes before its child, every action point names a transform.
bool SkeletonUsable(const CModelSkel* skel) {
    const uint32_t n = skel->m_boneTracks.count;
    // Sizes are multiplied in 64 bits and tested first, since the loops below and Combine read the
    // heads and points without further bounds.
    if (skel->m_boneTrackHeads.Count() < uint64_t(n) * BONE_HEAD_BYTES ||
        skel->m_actionPoints.Count() < uint64_t(skel->m_actionPointCount) * AP_BYTES)
        return false;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t parent =
            MdlGet32(skel->m_boneTrackHeads.Ptr() + BONE_HEAD_BYTES * i + 12) & POP_MASK;
        // The parent counts from 1, so a parent of i means transform i - 1. For transform 3 a
        // parent of 3 is its direct predecessor, while 4 would be itself and is refused.
        if (parent > i)
            return false;
    }
    // Combine indexes the remap with this transform.
    for (uint32_t p = 0; p < skel->m_actionPointCount; ++p)
        if (MdlGet32(skel->m_actionPoints.Ptr() + AP_BYTES * p + 16) >= n)
            return false;
    return true;
}

// The backward and forward passes; false when a limit is passed.
bool RemapTransforms(TArray<TransformRemap>* remap, uint32_t* kept, uint32_t* matrices) {
    TArray<TransformRemap>& r = *remap;
    const uint32_t n = r.Count();
    // Runs from the last transform to the first. Parents come before children, so a parent marked
    // here is visited later and marks its own parent in turn; one pass reaches the root. The value
    // 2 keeps a parent without giving it a matrix.
    for (uint32_t i = n; i-- > 0;) {
        const uint32_t parent = r[i].flagsIn & POP_MASK;
        if (r[i].boneFlags && parent && !r[parent - 1].boneFlags)
            r[parent - 1].boneFlags = 2;
        if (!r[i].boneFlags)
            r[i].transform = -1;
    }
    // The kept transforms from a root down to the current one, counted from 1 to compare directly
    // with the parent byte.
    TArray<uint32_t> stack;
    *kept = *matrices = 0;
    // Gives out two numberings: newIndex counts the kept transforms, transform counts just those
    // with a matrix. It changes nothing but the remap and the two counts, so on failure the
    // caller's skeleton is untouched.
    for (uint32_t i = 0; i < n; ++i) {
        TransformRemap& t = r[i];
        uint32_t flags = 0;
        switch (t.boneFlags) {
            case 0:
                t.newIndex = -1;
                t.transform = -1;
                continue;
            case 1:
                t.transform = int32_t((*matrices)++);
                break;
            case 2:
                t.transform = -1;
                flags = NO_MATRIX;
                break;
            default:
                ASSERT_TEXT(false, "No valid case for switch variable 'BoneFlags'");
        }
        t.newIndex = int32_t((*kept)++);
        const uint32_t parent = t.flagsIn & POP_MASK;
        // A root pops the whole stack.
        uint32_t pop = stack.Count();
        if (parent) {
            int32_t top = int32_t(stack.Count()) - 1;
            while (top >= 0 && stack[uint32_t(top)] != parent)
                --top;
            if (top < 0)
                return false;  // the parent's branch was left: not a depth-first order
            // Levels to leave before the parent is on top. With 1, 2 and 3 stacked and transform 4
            // a child of 1, the parent is found at 0, so pop is 3 - 1 - 0 = 2 and the stack
            // becomes {1, 4}.
            pop = stack.Count() - 1 - uint32_t(top);
        }
        // Keeps both numbers inside their fields: pop in the low byte, the action point count in
        // the bits above it.
        if (pop > POP_MASK || t.actionPtCount >= MAX_ANIM_ACTIONPOINTS)
            return false;
        stack.Trim(stack.Count() - pop);
        stack.Add(i + 1);
        // A transform with a matrix, a pop of 2 and 3 action points gets 0x302, plus the carried
        // top bits.
        t.flags = (t.flagsIn & CARRIED_FLAGS) | flags | pop | (t.actionPtCount << 8);
    }
    // The depth left at the end has to fit a pop byte as well, although no later transform pops
    // it.
    return stack.Count() <= POP_MASK;
}

// The kept transforms' heads (from the remap) and their key tracks (from
// the skeleton's own); a skeleton with fewer tracks gets empty ones.
void RebuildBones(CModelSkel* s, const TArray<TransformRemap>& remap, uint32_t kept) {
    // Built aside and moved in at the end, because the old tracks are the source of the copy.
    MdlBlock tracks;
    TArray<uint8_t> heads;
    static const uint8_t EMPTY_TRACK[6] = {};
    for (uint32_t i = 0; i < remap.Count(); ++i) {
        const TransformRemap& t = remap[i];
        if (!t.boneFlags)
            continue;
        uint8_t* head = heads.AddCount(BONE_HEAD_BYTES);
        // The head comes from the remap even when s is one of the animation skeletons, so these
        // end up with the same hierarchy as the main skeleton.
        for (unsigned w = 0; w < 3; ++w)
            for (unsigned b = 0; b < 4; ++b)
                head[4 * w + b] = uint8_t(t.base[w] >> (8 * b));
        for (unsigned b = 0; b < 4; ++b)
            head[12 + b] = uint8_t(t.flags >> (8 * b));
        // The offset is taken before the append, so it marks where this track starts.
        tracks.offsets.Add(tracks.bytes.Count());
        if (i < s->m_boneTracks.count)
            tracks.bytes.Append(s->m_boneTracks.Record(i), RecordBytes(s->m_boneTracks, i));
        else
            tracks.bytes.Append(EMPTY_TRACK, sizeof(EMPTY_TRACK));
    }
    tracks.count = tracks.offsets.Count();
    // RemapTransforms counted the same transforms, those with nonzero boneFlags.
    ASSERT_TEXT(tracks.count == kept, "animCount==dstAnimCount");
    s->m_boneTracks = static_cast<MdlBlock&&>(tracks);
    s->m_boneTrackHeads = static_cast<TArray<uint8_t>&&>(heads);
}

// Rewrites the transform indices in place, which works because no record changes its size. A
// record has its index count at 4 and the indices from 12 on.
void RemapTransformSets(CModelSkel* s, const TArray<TransformRemap>& remap) {
    MdlBlock& sets = s->m_transformSets;
    for (uint32_t i = 0; i < sets.count; ++i) {
        uint8_t* r = sets.bytes.Ptr() + sets.offsets[i];
        const uint32_t n = MdlGet32(r + 4);
        for (uint32_t k = 0; k < n; ++k) {
            uint8_t* at = r + 12 + 4 * k;
            const uint32_t index = MdlGet32(at);
            uint32_t to = 0;
            // Indices count from 1, with 0 for none. Index 5 whose transform now has newIndex 3
            // becomes 4; a dropped transform has newIndex -1 and so becomes 0. An index past the
            // remap becomes 0 as well.
            if (index >= 1 && index <= remap.Count())
                to = uint32_t(remap[index - 1].newIndex + 1);
            for (unsigned b = 0; b < 4; ++b)
                at[b] = uint8_t(to >> (8 * b));
        }
    }
}

// Keeps the skeleton's texture animations that a combined material still
// names (the first with each key), with their tracks at the same places;
// the model build finds the slots again by key.
void FilterTexAnims(CModelSkel* s, const CModelGeom& target) {
    const MdlBlock& sets = s->m_transformSets;
    // Read from the target's finished materials, so the layered and binary tables must be built
    // first. A zero key means no animation. Repeats do no harm: they mark the same set again.
    TArray<uint32_t> keys;
    for (const MdlMtlLayer& layer : target.m_layers)
        if (layer.texTransformHash)
            keys.Add(layer.texTransformHash);
    for (const MdlBinaryPair& pair : target.m_binaryPairs)
        if (pair.value2)
            keys.Add(pair.value2);
    TArray<uint8_t> keep;
    keep.SetCount(sets.count);
    if (sets.count)
        std::memset(keep.Ptr(), 0, sets.count);
    for (uint32_t key : keys)
        for (uint32_t i = 0; i < sets.count; ++i)
            if (RecordBytes(sets, i) >= 4 && MdlGet32(sets.Record(i)) == key) {
                // Stops at the first match, so later sets with the same key are dropped unless
                // another key needs them.
                keep[i] = 1;
                break;
            }
    MdlBlock newSets, newTracks;
    TArray<uint8_t> newHeads;
    const MdlBlock& tracks = s->m_secondary;
    for (uint32_t i = 0; i < sets.count; ++i) {
        if (!keep[i])
            continue;
        newSets.offsets.Add(newSets.bytes.Count());
        newSets.bytes.Append(sets.Record(i), RecordBytes(sets, i));
        // Once this fails for one i it fails for the following ones too, so the kept tracks and
        // heads match the first kept sets one to one. The sets after that stay without a track.
        if (i < tracks.count && s->m_secondaryHeads.Count() >= 20 * (i + 1)) {
            newTracks.offsets.Add(newTracks.bytes.Count());
            newTracks.bytes.Append(tracks.Record(i), RecordBytes(tracks, i));
            newHeads.Append(s->m_secondaryHeads.Ptr() + 20 * i, 20);
        }
    }
    newSets.count = newSets.offsets.Count();
    newTracks.count = newTracks.offsets.Count();
    // Tracks past the animations (a damaged file) are never animated: they go.
    s->m_transformSets = static_cast<MdlBlock&&>(newSets);
    s->m_secondary = static_cast<MdlBlock&&>(newTracks);
    s->m_secondaryHeads = static_cast<TArray<uint8_t>&&>(newHeads);
}

// Writes the low byte first, one byte at a time, so the address needs no alignment.
void Put32(uint8_t* at, uint32_t value) {
    for (unsigned b = 0; b < 4; ++b)
        at[b] = uint8_t(value >> (8 * b));
}

// --- Outputs ------------------------------------------------------------------------------

void BuildGeosets(const Table& table, const TArray<TransformRemap>& remap, CModelGeom* target) {
    target->m_geosetBytes.SetCount(0);
    target->m_geosets.SetCount(0);
    TArray<uint8_t>& out = target->m_geosetBytes;
    // Adds up the vertex bytes, two bytes per triangle index and an allowance for the group lists,
    // in 64 bits.
    uint64_t total = 0;
    for (const ComboSet* combo : table.combos)
        total +=
            combo->verts.Count() +
            2 * uint64_t(combo->tris[0].Count() + combo->tris[1].Count() + combo->tris[2].Count()) +
            8 * uint64_t(combo->groupCount + combo->groupTransformTotal);
    out.SetCount(uint32_t(total), 0);  // room for all: no regrowth
    // Appends the bytes and returns where they start. A geoset stores offsets into the block and
    // not pointers, so they stay valid if the block moves. An empty list returns the current end.
    auto put = [&out](const void* bytes, uint32_t count) -> uint32_t {
        const uint32_t at = out.Count();
        if (count)
            std::memcpy(out.AddCount(count), bytes, count);
        return at;
    };
    for (const ComboSet* combo : table.combos) {
        ASSERT_TEXT(combo->geosets.Count() || combo->cloths.Count() || combo->clouds.Count(),
                    "combo.cloths.Count() || combo.clouds.Count()");
        // A set made by clouds or cloths alone has no geoset. BuildVisibility skips such sets in
        // the same way, which keeps its geoset numbers right.
        if (!combo->geosets.Count())
            continue;
        TArray<uint32_t> groupCounts, transforms;
        MdlCombineGroupLists(*combo, remap, &groupCounts, &transforms);
        ASSERT_TEXT(groupCounts.Count(), "groupCounts.Count()");
        ASSERT_TEXT(transforms.Count(), "transforms.Count()");
        MdlGeoset s{};
        MdlGeosetHead& h = s.head;
        h.materialIndex = uint16_t(combo->outIndex);
        h.indexCount = combo->tris[0].Count();
        // A level marked as shared has no list of its own to count, so it takes the count of the
        // level before it.
        h.firstLevelIndexCount = combo->trisShared[1] ? h.indexCount : combo->tris[1].Count();
        h.secondLevelIndexCount =
            combo->trisShared[2] ? h.firstLevelIndexCount : combo->tris[2].Count();
        h.vertexCount = combo->verts.Count() / combo->vertexSize;
        h.modelFvf = combo->fvf;
        h.groupCount = groupCounts.Count();
        h.transformIdCount = transforms.Count();
        s.stride = combo->vertexSize;
        s.indices = put(combo->tris[0].Ptr(), 2 * h.indexCount);
        // An equal count makes the level point at the previous list's bytes, so a shared list is
        // stored once.
        s.firstLevel = h.firstLevelIndexCount == h.indexCount
                           ? s.indices
                           : put(combo->tris[1].Ptr(), 2 * h.firstLevelIndexCount);
        s.secondLevel = h.secondLevelIndexCount == h.firstLevelIndexCount
                            ? s.firstLevel
                            : put(combo->tris[2].Ptr(), 2 * h.secondLevelIndexCount);
        s.vertices = put(combo->verts.Ptr(), combo->verts.Count());
        s.groupCounts = put(groupCounts.Ptr(), 4 * groupCounts.Count());
        s.transformIds = put(transforms.Ptr(), 4 * transforms.Count());
        // The combined geoset keeps a seam count of 0 from its initialisation, so this offset
        // marks an empty list at the end.
        s.seams = out.Count();
        target->m_geosets.Add(s);
    }
}

void EmitClouds(const Table& table, const TArray<TransformRemap>& remap,
                const TArray<uint32_t>& emitterActPtMap, CModelGeom* target) {
    // Totals of clouds, emitters and obstacles over all sets. Drags are 4 bytes per obstacle,
    // hence the division.
    uint32_t c = 0, e = 0, b = 0;
    for (const ComboSet* combo : table.combos) {
        c += combo->CloudCount();
        e += combo->EmitterCount();
        b += combo->obDrags.Count() / 4;
    }
    target->m_clouds.SetCount(0);
    target->m_emitterCloud.SetCount(0);
    target->m_emitterInCloud.SetCount(0);
    target->m_cloudCount = target->m_emitterCount = target->m_obstacleCount = 0;
    // With nothing to write the target is left with empty arrays and zero counts.
    if (!c && !e && !b)
        return;
    struct Emitter {
        uint32_t point, cloud;
        const uint8_t* record;
    };
    TArray<Emitter> sorted;
    TArray<uint8_t> cloudBytes, planes, drags, types;
    // j numbers the emitters across the sets in the order in which Combine numbered them, set by
    // set. If one of the two loops changes its order, emitters get other emitters' action points.
    uint32_t cloudBase = 0, j = 0;
    for (const ComboSet* combo : table.combos) {
        for (uint32_t k = 0; k < combo->CloudCount(); ++k) {
            uint8_t* r = cloudBytes.AddCount(CLOUD_BYTES);
            std::memcpy(r, combo->clouds.Ptr() + CLOUD_BYTES * k, CLOUD_BYTES);
            const int32_t transform = int32_t(MdlGet32(r + 4));
            // Positive transforms are turned into matrix numbers; the others are kept as they
            // came.
            if (transform > 0)
                Put32(r + 4, uint32_t(remap[uint32_t(transform)].transform));
            Put32(r + 8, uint32_t(combo->outIndex));
        }
        for (uint32_t k = 0; k < combo->EmitterCount(); ++k, ++j)
            sorted.Add({emitterActPtMap[j], cloudBase + combo->emitterCloud[k],
                        combo->emitters.Ptr() + EMITTER_BYTES * k});
        ASSERT_TEXT(combo->obPlanes.Count() / PLANE_BYTES == combo->obDrags.Count() / 4,
                    "combo.obPlanes.Count()==combo.obDrags.Count()");
        ASSERT_TEXT(combo->obDrags.Count() == combo->obTypes.Count(),
                    "combo.obDrags.Count()==combo.obTypes.Count()");
        planes.Append(combo->obPlanes.Ptr(), combo->obPlanes.Count());
        drags.Append(combo->obDrags.Ptr(), combo->obDrags.Count());
        types.Append(combo->obTypes.Ptr(), combo->obTypes.Count());
        cloudBase += combo->CloudCount();
    }
    ASSERT_TEXT(j == emitterActPtMap.Count(), "j==emitterActPtMap.Count()");
    // Emitters are written in the order of their action points. Clouds, planes, drags and types
    // stay in set order.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Emitter& x, const Emitter& y) { return x.point < y.point; });
    TArray<uint8_t>& out = target->m_clouds;
    out.Append(cloudBytes.Ptr(), cloudBytes.Count());
    TArray<uint32_t> perCloud;
    perCloud.SetCount(c);
    if (c)
        std::memset(perCloud.Ptr(), 0, perCloud.Bytes());
    for (const Emitter& em : sorted) {
        uint8_t* r = out.AddCount(EMITTER_BYTES);
        std::memcpy(r, em.record, EMITTER_BYTES);
        // The emitter is tied to its place in the merged action point table.
        Put32(r + 16, em.point);
        target->m_emitterCloud.Add(em.cloud);
        // Places within a cloud are given anew in the sorted order: if a cloud's emitters have
        // points 9 and 4, the one at 4 gets place 0 and the one at 9 place 1.
        target->m_emitterInCloud.Add(perCloud[em.cloud]++);
    }
    // Same order of arrays as CheckClouds and Append read from an input.
    out.Append(planes.Ptr(), planes.Count());
    out.Append(drags.Ptr(), drags.Count());
    out.Append(types.Ptr(), types.Count());
    target->m_cloudCount = c;
    target->m_emitterCount = e;
    target->m_obstacleCount = b;
}

void EmitCloths(const Table& table, const TArray<TransformRemap>& remap, CModelGeom* target) {
    MdlBlock& out = target->m_cloths;
    out.Clear();
    for (const ComboSet* combo : table.combos) {
        for (const ClothRef& cloth : combo->cloths) {
            out.offsets.Add(out.bytes.Count());
            uint8_t* r = out.bytes.AddCount(cloth.bytes);
            // The record is copied before it is changed, so the input model keeps its own
            // transforms and material.
            std::memcpy(r, cloth.record, cloth.bytes);
            ClothView view{};
            // The result needs no test: CheckCloths made the same view of the same bytes before
            // the cloth was gathered.
            MdlCombineClothView(r, cloth.bytes, &view);
            for (uint32_t k = 0; k < view.transCount; ++k) {
                uint8_t* at = r + view.idsAt + 4 * k;
                // Ids become matrix numbers, not newIndex values, which count the kept transforms
                // without a matrix too.
                Put32(at, uint32_t(remap[MdlGet32(at)].transform));
            }
            Put32(r + 8, uint32_t(combo->outIndex));
            for (uint32_t s = 0; s < view.shapeCount; ++s) {
                uint8_t* at = r + view.shapesAt + MDL_CLOTH_SHAPE_BYTES * s;
                Put32(at, uint32_t(remap[MdlGet32(at)].transform));
            }
        }
    }
    out.count = out.offsets.Count();
}

// The visibility lists: per track its action points (by their index in the
// merged table, which the skeleton holds now), then per combo set on it its
// geoset, cloths and clouds.
void BuildVisibility(const Table& table, const CModelSkel* skel, bool blitSlots,
                     const TArray<uint32_t>& pointAt, CModelGeom* target) {
    // The number of tracks is the highest track number in use. On blit-slot geometry the
    // skeleton's points were not merged, so they are not looked at.
    uint32_t tracks = 0;
    if (!blitSlots)
        for (uint32_t p = 0; p < pointAt.Count(); ++p) {
            const uint8_t* r = skel->m_actionPoints.Ptr() + AP_BYTES * size_t(pointAt[p]);
            if (MdlGet32(r))
                tracks = std::max(tracks, MdlGet32(r + 20));
        }
    for (const ComboSet* combo : table.combos)
        tracks = std::max<uint32_t>(tracks, combo->vis);
    // Each list is a flat run of kind and index pairs. They are all made before pointers to them
    // are taken below, so no later growth can move them.
    TArray<TArray<uint32_t>> lists;
    for (uint32_t t = 0; t < tracks; ++t)
        lists.AddCount(1);
    if (!blitSlots)
        for (uint32_t p = 0; p < pointAt.Count(); ++p) {
            const uint8_t* r = skel->m_actionPoints.Ptr() + AP_BYTES * size_t(pointAt[p]);
            const uint32_t track = MdlGet32(r + 20);
            if (MdlGet32(r) && track) {
                // Kind 3, then the point's index after the sort, not the one it had in the
                // skeleton.
                lists[track - 1].Add(3);
                lists[track - 1].Add(pointAt[p]);
            }
        }
    // These counters must follow the order in which BuildGeosets, EmitCloths and EmitClouds write
    // their objects, set by set, and advance for sets without a track too. Otherwise the tracks
    // would name the wrong objects.
    uint32_t geoset = 0, cloth = 0, cloud = 0;
    for (const ComboSet* combo : table.combos) {
        TArray<uint32_t>* list = combo->vis ? &lists[combo->vis - 1u] : nullptr;
        if (combo->geosets.Count()) {
            if (list) {
                list->Add(0);
                list->Add(geoset);
            }
            ++geoset;
        }
        for (uint32_t k = 0; k < combo->cloths.Count(); ++k, ++cloth)
            if (list) {
                list->Add(4);
                list->Add(cloth);
            }
        for (uint32_t k = 0; k < combo->CloudCount(); ++k, ++cloud)
            if (list) {
                list->Add(2);
                list->Add(cloud);
            }
    }
    MdlBlock& out = target->m_visObjects;
    out.Clear();
    for (const TArray<uint32_t>& list : lists) {
        out.offsets.Add(out.bytes.Count());
        uint8_t* r = out.bytes.AddCount(4 + 4 * list.Count());
        // Two words make one object: a list of {3, 7, 0, 2} is written as count 2 and takes 4 + 16
        // = 20 bytes.
        Put32(r, list.Count() / 2);
        for (uint32_t k = 0; k < list.Count(); ++k)
            Put32(r + 4 + 4 * k, list[k]);
    }
    // A track with no objects still gets a record with count 0, so the tracks after it keep their
    // numbers.
    out.count = tracks;
}

// Empties the pools behind the table's groups and seams. IMdlCombine calls it after the table's
// scope has closed, on success and on failure, so that the next run starts with empty pools.
void FreeRun() {
    Pools& pools = MdlCombinePools();
    pools.groups.FreeAll();
    pools.runs.FreeAll();
    pools.seamVerts.FreeAll();
    pools.seamGroups.FreeAll();
    pools.seamCmds.FreeAll();
}

// The combination after gathering; false when the skeleton's remap
// exceeds its limits (nothing of the skeleton or target written).
bool Combine(Table* table, CModelGeom* target, CModelSkel* skel) {
    const uint32_t n = skel->m_boneTracks.count;
    TArray<TransformRemap> remap;
    remap.SetCount(n);
    // The remap starts as a copy of the skeleton's heads. RebuildBones later writes new heads from
    // it alone.
    for (uint32_t i = 0; i < n; ++i) {
        TransformRemap& t = remap[i];
        t = TransformRemap{};
        const uint8_t* head = skel->m_boneTrackHeads.Ptr() + BONE_HEAD_BYTES * i;
        for (unsigned w = 0; w < 3; ++w)
            t.base[w] = MdlGet32(head + 4 * w);
        t.flagsIn = MdlGet32(head + 12);
    }
    // These steps receive the remap because a transform's matrix mark, boneFlags 1, has to be set
    // by the time RemapTransforms runs; the code further down adds just the value 2.
    MdlCombineMarkGroups(table, &remap);
    MdlCombineBuildSeams(table, &remap);
    MdlCombineSeamGroups(table, &remap);
    if (!MdlCombineNumberGroups(table))
        MdlLogNamed(LOG_ERROR, "Too many groups for '%S'", skel->m_name);

    // Action points: the skeleton's (not on blit-slot geometry), then every
    // emitter, sorted by transform.
    const bool blitSlots = table->geometryFlags & MDL_COMBINE_BLIT_SLOT_GEOMETRY;
    struct Entry {
        uint8_t record[AP_BYTES];
        uint32_t transform;
        int32_t emitter;  // -1 for a skeleton point
        uint32_t point;   // the skeleton point's index before the merge
    };
    TArray<Entry> entries;
    if (!blitSlots)
        for (uint32_t p = 0; p < skel->m_actionPointCount; ++p) {
            Entry* e = entries.AddCount(1);
            std::memcpy(e->record, skel->m_actionPoints.Ptr() + AP_BYTES * p, AP_BYTES);
            e->transform = MdlGet32(e->record + 16);
            e->emitter = -1;
            e->point = p;
        }
    // Counts emitters set by set, the same numbering that EmitClouds follows with j.
    int32_t emitterCount = 0;
    for (const ComboSet* combo : table->combos)
        for (uint32_t k = 0; k < combo->EmitterCount(); ++k) {
            const uint8_t* em = combo->emitters.Ptr() + EMITTER_BYTES * k;
            Entry* e = entries.AddCount(1);
            // An emitter's action point has its position and transform but a zero first word and
            // no visibility track.
            std::memset(e->record, 0, AP_BYTES);
            std::memcpy(e->record + 4, em + 4, 12);
            e->transform = MdlGet32(em);
            Put32(e->record + 16, e->transform);
            e->emitter = emitterCount++;
            e->point = 0;
        }
    // A transform that carries a point is kept even if no vertex uses it, though without a matrix.
    // This has to precede RemapTransforms, which then keeps its parents and checks the point
    // count.
    for (const Entry& e : entries) {
        TransformRemap& t = remap[e.transform];
        if (!t.boneFlags)
            t.boneFlags = 2;
        ++t.actionPtCount;
    }
    // The flags word stores how many points a transform has, so the points must lie in transform
    // order. Being stable, the sort leaves the skeleton's points ahead of emitters on the same
    // transform and in their old order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.transform < b.transform; });

    uint32_t kept = 0, matrices = 0;
    if (!RemapTransforms(&remap, &kept, &matrices))
        return false;

    // From here on the skeleton and the target are written.
    TArray<uint8_t> points;
    TArray<uint32_t> emitterActPtMap, pointAt;
    emitterActPtMap.SetCount(uint32_t(emitterCount));
    pointAt.SetCount(blitSlots ? 0 : skel->m_actionPointCount);
    // Records where each point went. With skeleton points on transforms 5 and 2 and one emitter on
    // 2, the order becomes point 1, emitter 0, point 0, so pointAt is {2, 0} and emitterActPtMap
    // is {1}.
    for (uint32_t i = 0; i < entries.Count(); ++i) {
        points.Append(entries[i].record, AP_BYTES);
        if (entries[i].emitter >= 0)
            emitterActPtMap[uint32_t(entries[i].emitter)] = i;
        else
            pointAt[entries[i].point] = i;
    }
    skel->m_actionPoints = static_cast<TArray<uint8_t>&&>(points);
    skel->m_actionPointCount = entries.Count();

    RebuildBones(skel, remap, kept);
    RemapTransformSets(skel, remap);
    // The animation skeletons are indexed by the same transforms, so they must be cut down with
    // the same remap. Empty places in the list are skipped.
    for (CModelSkel* kin : skel->m_animSkels)
        if (kin) {
            RebuildBones(kin, remap, kept);
            RemapTransformSets(kin, remap);
        }

    // Comes first because the material tables and the later outputs depend on the sets' material
    // numbers.
    MdlCombineNumberMaterials(table);
    MdlCombinePathTable(table->texPaths, &target->m_texturePaths);
    MdlCombinePathTable(table->cmatPaths, &target->m_materialPaths);
    MdlCombineLayeredTable(*table, target);
    MdlCombineBinaryTable(*table, target);
    FilterTexAnims(skel, *target);

    // BuildGeosets reads the vertices and triangles that these two calls put into the sets.
    // BuildVisibility needs the merged action points already stored in the skeleton.
    MdlCombineCopyVertices(table);
    MdlCombineBuildTris(table);
    BuildVisibility(*table, skel, blitSlots, pointAt, target);
    BuildGeosets(*table, remap, target);
    EmitClouds(*table, remap, emitterActPtMap, target);
    EmitCloths(*table, remap, target);
    // Inputs with lightning were refused, so the target has none.
    target->m_lightnings.Clear();
    target->m_lightningSources.SetCount(0);
    target->m_lightningTargets.SetCount(0);
    // At least one transform, even if nothing in the combination needed a matrix.
    target->m_transformCount = std::max(matrices, 1u);
    return true;
}

}  // namespace

// Combines the usable inputs into an empty target and rewrites the skeleton to fit. An input that
// does not match or cannot be combined is logged and skipped without failing the call; its entry
// in results stays 0, while a combined one gets its class flags. False means that the skeleton
// could not be used or its limits were passed.
bool IMdlCombine(CModelGeom* target, uint32_t count, CModelGeom* const* geomPtrs, CModelSkel* skel,
                 const HGrTexture blitTexs[MDLTEX_BLIT_IDS], uint32_t* results) {
    ASSERT_TEXT(!target->m_geosets.Count(), "!m_geoCount");
    ASSERT_TEXT(!target->m_cloths.count, "!m_clothCount");
    ASSERT_TEXT(!target->m_lightnings.count, "!m_lightningSystemCount");
    for (uint32_t i = 0; i < count; ++i)
        results[i] = 0;
    target->m_modelSignature = skel->m_modelSignature;
    target->m_visSignature = skel->m_visSignature;
    // Tested before the inputs, since their checks and the remap take the transform count and the
    // hierarchy as sound.
    if (!SkeletonUsable(skel)) {
        MdlLogNamed(LOG_ERROR, "Model: skeleton '%S' cannot be combined: its hierarchy is damaged",
                    skel->m_name);
        return false;
    }
    const uint32_t transforms = skel->m_boneTracks.count;
    bool combined = false;
    uint32_t classFlags = 0, geometryFlags = 0;
    {
        Table table;
        char16_t skelName[FILE_DISPLAY_NAME_CHARS], partName[FILE_DISPLAY_NAME_CHARS];
        DisplayName(skel->m_name, skelName);
        Mark mark;
        for (uint32_t i = 0; i < count; ++i) {
            const CModelGeom* g = geomPtrs[i];
            // A part made for another skeleton or other visibility tracks is passed over with a
            // debug message, not an error.
            if (g->m_modelSignature != skel->m_modelSignature ||
                g->m_visSignature != skel->m_visSignature) {
                DisplayName(g->m_name, partName);
                LogMsg(LOG_DEBUG,
                       g->m_modelSignature != skel->m_modelSignature
                           ? "Unmatched skeletons for '%S' and '%S'"
                           : "Unmatched visability for '%S' and '%S'",
                       skelName, partName);
                continue;
            }
            if (const char* bad = CheckInput(g, transforms)) {
                LogRefused(g, bad);
                continue;
            }
            // Marked after CheckInput, which changes nothing, and right before Append, which may
            // fail with half of the input already in the table.
            CombineTake(table, &mark);
            if (const char* bad = Append(&table, g, blitTexs)) {
                Restore(&table, mark);
                LogRefused(g, bad);
                continue;
            }
            results[i] = g->m_classFlags;
            // Collected outside the table, which is gone by the time the target's flags are set.
            classFlags |= g->m_classFlags;
            geometryFlags |= g->m_geometryFlags;
        }
        // Runs inside the scope because the table's sets must still exist; they are released when
        // it closes.
        combined = Combine(&table, target, skel);
    }
    FreeRun();
    if (!combined) {
        // Inputs accepted earlier were reported in results, but nothing of them reached the
        // target, so their entries are cleared again.
        for (uint32_t i = 0; i < count; ++i)
            results[i] = 0;
        target->FreeLoaded();
        MdlLogNamed(LOG_ERROR,
                    "Model: skeleton '%S' cannot be combined: a transform would go back more "
                    "than 255 levels or carry 31 or more action points",
                    skel->m_name);
        return false;
    }
    // Added to the flags the target already has, and just when the combination succeeded.
    target->m_classFlags |= classFlags;
    target->m_geometryFlags |= geometryFlags;
    return true;
}

// Adapts IMdlCombine to the signature of the combine hook. The skeleton list is not used: the
// instance's own skeleton is the one rewritten.
bool MdlCombineModel(CModel* m, uint32_t count, CModelGeom* const* geoms,
                     CModelSkel* const* /*skels*/, uint32_t* out) {
    // ModelSetGeometryFiles gives the instance a derived skeleton, put back
    // to the file's tables, before it calls here.
    ASSERT_TEXT(m->m_skel->m_parent, "combining writes only a derived skeleton");
    return IMdlCombine(m->m_geom, count, geoms, m->m_skel, m->m_blitTexs, out);
}

// Has to be called before a model is combined through the hook, as nothing else here registers it.
void ModelInstallCombine() {
    ModelSetCombineProc(MdlCombineModel);
}
