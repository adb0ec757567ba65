// Model material sets (see MdlMtlSet.h).
#include "Engine/Model/MdlMtlSet.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Path.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrConstant.h"
#include "Engine/Model/MdlCmet.h"
#include "Engine/Model/MdlEffect.h"
#include "Engine/Model/MdlLoad.h"
#include "Engine/Model/MdlMaterial.h"
#include "Engine/Model/MdlMtlShader.h"
#include "Engine/Model/MdlTexture.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Indexed by the MDLTEX_SOLID_ values of MdlMtlSet.h, so the order here must follow that enum.
// Entry 4, 0xFF300000, is the one LayerTexture hands out for MDLTEX_SOLID_MISSING, and entries 7
// to 9 are the 0x60 alpha red, green and blue.
constexpr uint32_t SOLID_COLORS[MDLTEX_SOLIDS] = {
    0x00000000, 0xFFA0A0A0, 0xFFC8C8C8, 0xFF003000, 0xFF300000, 0xFFFFFFFF,
    0x99000000, 0x60FF0000, 0x6000FF00, 0x600000FF, 0xFFFF0000, 0xFF00FF00,
};

constexpr uint32_t TEXOP_BLEND_ALPHA = 7;
// As the first layer's operation it keeps effect layers from being merged in BuildGeneral; on
// every layer it opens the recoloured path in BuildKey1.
constexpr uint32_t TEXOP_NO_EFFECTS = 3;
constexpr uint32_t MATERIAL_FLAG_DISABLE_CULLING = 0x80;
constexpr uint32_t MATERIAL_FLAG_NO_LIGHTING = 0x4000;
constexpr uint32_t MATERIAL_FLAG_IMPOSTOR = 0x10;
constexpr uint32_t TEXFLAGS_FALLBACK = 0x400062;
constexpr uint32_t TEXFLAGS_FLAT = 0x1A;
constexpr uint32_t TEXFLAGS_MIP_VIEW = 0x10000;
// Only the low seven bits of a path word are an index: 0x85 selects path 5. The result must still
// be checked against the tables, which may be shorter than 128.
constexpr uint32_t TEXPATH_INDEX_MASK = 0x7F;
constexpr uint32_t BLIT_ID_MASK = 0x1F;

// Process-wide handles made by InitShared at the first set build and closed by MdlTexShutdown.
// Sets never own these handles; a slot that shows one of the materials holds a duplicate from
// NewHandle.
struct Shared {
    bool initialized = false;
    HGrTexture solids[MDLTEX_SOLIDS] = {};
    HGrMaterial red = nullptr, green = nullptr, white = nullptr, white400000 = nullptr;
    HGrMaterial fallback = nullptr, flat = nullptr;
    HGrMaterial translucent[3] = {};
};
Shared s_shared;

// The material clock. It advances only through MdlTexAdvanceTime, and a set is stamped with it
// when its last user lets go.
int64_t s_clock = 0;
// Sets with refCount 0. Releases link at the tail, so the head is the set that was released first
// and the aging loop can stop at the first one that is still too young.
TListDeclare<MdlMtlSet, &MdlMtlSet::unusedLink> s_unused;

// Calls GrMaterialCreate directly, not through MdlTexMaterialCreate, so the lighting mode does not
// alter the texture flags of the shared materials. The arrays are the addresses of locals and
// parameters, which is enough for a count of 1.
HGrMaterial OneLayer(HGrTexture texture, uint32_t texOp, uint32_t texFlags, uint32_t flags) {
    const int32_t texArray = 0;
    const uint32_t transform = 0;
    return GrMaterialCreate(1, &texture, &texOp, &texFlags, &texArray, &transform, flags, 0);
}

void InitShared() {
    ASSERT(!s_shared.initialized && "the shared resources are created once");
    // The solid textures must exist before the materials below, which are built from them.
    for (uint32_t i = 0; i < MDLTEX_SOLIDS; ++i)
        s_shared.solids[i] = GrTextureCreateSolid(SOLID_COLORS[i]);
    const uint32_t cull = MATERIAL_FLAG_DISABLE_CULLING;
    s_shared.red = OneLayer(s_shared.solids[MDLTEX_SOLID_RED], 0, 0, cull);
    s_shared.green = OneLayer(s_shared.solids[MDLTEX_SOLID_GREEN], 0, 0, cull);
    s_shared.white = OneLayer(s_shared.solids[MDLTEX_SOLID_WHITE], 0, 0, cull);
    s_shared.white400000 = OneLayer(s_shared.solids[MDLTEX_SOLID_WHITE], 0, 0x400000, cull);
    s_shared.fallback = OneLayer(s_shared.solids[MDLTEX_SOLID_WHITE], 0, TEXFLAGS_FALLBACK, cull);
    // Relies on the red, green and blue translucent solids being neighbours in the enum: i = 0, 1,
    // 2 picks textures 7, 8 and 9.
    for (uint32_t i = 0; i < 3; ++i)
        s_shared.translucent[i] =
            OneLayer(s_shared.solids[MDLTEX_SOLID_TRANSLUCENT_RED + i], TEXOP_BLEND_ALPHA, 0, cull);
    s_shared.flat =
        OneLayer(s_shared.solids[MDLTEX_SOLID_WHITE], TEXOP_BLEND_ALPHA, TEXFLAGS_FLAT, 0);
    MdlTexShaderInit();
    s_shared.initialized = true;
}

// Gives a set its own handle to a shared material. DestroySet closes every non-null slot, so
// storing the shared handle itself would close it for all other users. A null material stays null.
HGrMaterial NewHandle(HGrMaterial material) {
    return material ? HandleAs<HGrMaterial>(HandleDuplicate(HandleFrom(material))) : nullptr;
}

// Where one set build is: the geometry, the request and whether a refusal
// has been logged for it yet.
struct Build {
    CModelGeom* geom;
    MdlMtlSet* set;
    // Runs parallel to the geometry's m_texturePaths: entry i is the texture of path i.
    const TArray<HGrTexture>* pathTexs;  // base or mip-view textures
    bool mipView;
    // Lives as long as one BuildSet call, which is why the builders take Build by non-const
    // reference: the first refusal logs and the later ones of the same set stay quiet.
    bool refusalLogged;
    const MdlEffectTable* table;
    uint32_t projectionSlot;
};

// The texture of a layer or texture reference (texPathIndex and texBlitId
// words).
HGrTexture LayerTexture(const Build& b, uint32_t pathWord, uint32_t blitWord) {
    const uint32_t idx = pathWord & TEXPATH_INDEX_MASK;
    // Both tables are checked because the index comes from the model file and the texture list may
    // be shorter than the path list. This comes before the replaceable textures, so a bad path
    // index gives the missing texture even when the blit id names a filled slot.
    if (idx >= b.geom->m_texturePaths.Count() || idx >= b.pathTexs->Count())
        return s_shared.solids[MDLTEX_SOLID_MISSING];
    const uint32_t blit = blitWord & BLIT_ID_MASK;
    // A replaceable texture of the instance wins over the geometry's own. Ids 6 to 31 and empty
    // slots fall through to the path texture, and the mip view ignores replacements so that it
    // shows only the textures loaded for it.
    if (!b.mipView && blit < MDLTEX_BLIT_IDS && b.set->blitTexs[blit])
        return b.set->blitTexs[blit];
    HGrTexture texture = (*b.pathTexs)[idx];
    ASSERT(texture && "the geometry's textures are loaded before its sets are built");
    return texture;
}

// The common way out when a material cannot be made: it logs once per build and returns a new
// fallback handle the slot may own. The index is the slot in the set's mtls, so binary materials
// pass the layered count plus their own index.
HGrMaterial Refused(Build& b, uint32_t index) {
    if (!b.refusalLogged) {
        char16_t display[FILE_DISPLAY_NAME_CHARS];
        FileDisplayName(b.geom->m_name, display, FILE_DISPLAY_NAME_CHARS);
        LogMsg(LOG_ERROR,
               "MdlTex: material %u of '%S' cannot be created for key 0x%x; fallback used", index,
               display, b.set->key);
        b.refusalLogged = true;
    }
    return NewHandle(s_shared.fallback);
}

// The layer arrays of one layered material, widened to the 16 entries an
// effect merge may fill.
struct Layers {
    // Zero-initialised throughout, so entries past count read as null textures and operation 0;
    // BuildKey2 leans on this for a material without layers.
    uint32_t count = 0;
    HGrTexture textures[MDLTEX_MAX_LAYERS] = {};
    uint32_t texOp[MDLTEX_MAX_LAYERS] = {};
    uint32_t texFlags[MDLTEX_MAX_LAYERS] = {};
    int32_t texArray[MDLTEX_MAX_LAYERS] = {};
    uint32_t texTransform[MDLTEX_MAX_LAYERS] = {};
};

// Copies a material's run of layers out of the geometry's shared layer table. On false nothing has
// been written to out.
bool GatherLayers(const Build& b, const MdlLayeredMtl& m, Layers* out) {
    const TArray<MdlMtlLayer>& layers = b.geom->m_layers;
    // The limit is 15 layers, not 16, which leaves one free entry for the clear layer BuildKey2
    // appends. The start is tested before the subtraction so that it cannot wrap: with 12 layers
    // and a first layer of 10, a count of 2 passes and 3 is refused.
    if (m.shaderCount >= MDLTEX_MAX_LAYERS || m.firstLayer > layers.Count() ||
        m.shaderCount > layers.Count() - m.firstLayer)
        return false;
    out->count = m.shaderCount;
    for (uint32_t k = 0; k < m.shaderCount; ++k) {
        const MdlMtlLayer& layer = layers[m.firstLayer + k];
        out->textures[k] = LayerTexture(b, layer.texPathIndex, layer.texBlitId);
        out->texOp[k] = layer.texOp;
        out->texFlags[k] = layer.texFlags;
        out->texArray[k] = layer.texArray;
        out->texTransform[k] = layer.texTransform;
    }
    return true;
}

// Holds pointers into l, not copies, so the result must not outlive the Layers it was made from.
MdlShaderLayers View(const Layers& l) {
    return {l.count, l.textures, l.texOp, l.texFlags, l.texArray, l.texTransform};
}

// Materials whose layers a pixel shader draws (pixelShaderId 1 or 2).
bool TakesShader(const MdlLayeredMtl& m) {
    return m.pixelShaderId == 1 || m.pixelShaderId == 2;
}

// Goes through MdlTexMaterialCreate, so these layers do get the lighting-mode copy of their
// texture flags.
HGrMaterial CreateLayers(const Layers& l, uint32_t flags, uint32_t sortOrder) {
    return MdlTexMaterialCreate(l.count, l.textures, l.texOp, l.texFlags, l.texArray,
                                l.texTransform, flags, sortOrder);
}

// The general builder: the effect layers of the key merged on top.
HGrMaterial BuildGeneral(Build& b, uint32_t index, uint32_t key, const Layers& l,
                         const MdlLayeredMtl& m) {
    // A working copy, since the merge writes its layers into these arrays and the caller's are
    // const.
    Layers merged = l;
    uint32_t effectFlags = 0;
    // Effects are merged only when there is a key, the sort code is not 11 and the first layer's
    // operation is not 3. A material with no layers passes the last test, and so may consist of
    // effect layers alone.
    if (key != MDLTEX_KEY_NONE && m.sortCode != MDLTEX_NO_EFFECT_SORT_ORDER &&
        (!l.count || l.texOp[0] != TEXOP_NO_EFFECTS)) {
        // The arrays are passed by pointer and filled in place, but the count is a copy; without
        // writing it back after the merge the added layers would be ignored.
        MdlEffectLayers out{merged.count,    merged.textures, merged.texOp,
                            merged.texFlags, merged.texArray, merged.texTransform};
        // A key without a usable effect is reported at performance level only and gives the
        // fallback directly, so it does not use up the build's one Error line.
        if (!MdlTexMergeEffectLayers(b.table, key, b.projectionSlot, &out, &b.set->modelFlags)) {
            LogMsg(LOG_PERF, "no effect found for 0x%x", key);
            return NewHandle(s_shared.fallback);
        }
        merged.count = out.count;
        effectFlags = MdlTexEffectFlags(b.table, key);
    }
    const uint32_t flags = m.wordA | b.set->mtlFlags;
    // A shader material the device does not accept comes back null, and the same merged layers are
    // then tried as a plain layered material.
    if (TakesShader(m)) {
        if (HGrMaterial material =
                MdlTexCreateShaderMaterial(View(merged), flags, m.sortCode, effectFlags, false))
            return material;
    }
    HGrMaterial material = CreateLayers(merged, flags, m.sortCode);
    return material ? material : Refused(b, index);
}

// The translucent variants: the first of the shader, multipass and detail
// materials the device accepts, else the layers as they are.
HGrMaterial BuildKey1(Build& b, uint32_t index, const Layers& l, const MdlLayeredMtl& m) {
    const uint32_t flags = m.wordA | b.set->mtlFlags;
    if (TakesShader(m)) {
        if (HGrMaterial material =
                MdlTexCreateShaderMaterial(View(l), flags, MDLTEX_KEY1_SORT_ORDER, 0, true))
            return material;
    }
    if (HGrMaterial material = MdlTexCreateMultipassMaterial(View(l), flags, m.sortCode))
        return material;
    if (HGrMaterial material = MdlTexCreateDetailMaterial(View(l), flags, m.sortCode))
        return material;
    // True only when there is at least one layer and each has operation 3 with the low three flag
    // bits clear. A material with no layers therefore goes straight to the general builder.
    bool allNoEffects = l.count > 0;
    for (uint32_t k = 0; k < l.count; ++k)
        allNoEffects = allNoEffects && l.texOp[k] == TEXOP_NO_EFFECTS && !(l.texFlags[k] & 7);
    if (allNoEffects) {
        // The layers are changed in a copy because BuildGeneral still needs the originals if this
        // creation is refused. Each layer gets operation 4 and flag bits 0x12, so flags of 0x20
        // become 0x32.
        Layers copy = l;
        for (uint32_t k = 0; k < l.count; ++k)
            copy.texOp[k] = 4, copy.texFlags[k] |= 0x12;
        // Swaps the two orders: a sort code of 11 becomes 15, and every other code becomes 11.
        const uint32_t sort =
            m.sortCode == MDLTEX_NO_EFFECT_SORT_ORDER ? MDLTEX_KEY1_SORT_ORDER : 11;
        if (HGrMaterial material =
                GrMaterialCreate(copy.count, copy.textures, copy.texOp, copy.texFlags,
                                 copy.texArray, copy.texTransform, flags, sort))
            return material;
    }
    // Passes MDLTEX_KEY_NONE in place of the set's key, so no effect lookup is made for the
    // translucent key.
    return BuildGeneral(b, index, MDLTEX_KEY_NONE, l, m);
}

// Tries three forms in turn: a shader material with the extra clear layer, the plain layers with
// that clear layer when the first operation is not 0, and otherwise a single white layer.
HGrMaterial BuildKey2(Build& b, uint32_t index, const Layers& l, const MdlLayeredMtl& m) {
    const uint32_t flags = m.wordA | b.set->mtlFlags | MATERIAL_FLAG_IMPOSTOR;
    // The layers with a clear one on top that keeps the picture's alpha.
    Layers more = l;
    // GatherLayers admits at most 15 layers, so index l.count is at most 15 and stays inside the
    // arrays.
    more.textures[l.count] = s_shared.solids[MDLTEX_SOLID_CLEAR];
    more.texOp[l.count] = 1;
    more.texFlags[l.count] = 0;
    more.texArray[l.count] = -1;
    more.texTransform[l.count] = 0;
    ++more.count;
    HGrMaterial material = TakesShader(m)
                               ? MdlTexCreateShaderMaterial(View(more), flags, m.sortCode, 0, false)
                               : nullptr;
    if (!material && l.count && l.texOp[0]) {
        material = CreateLayers(more, flags, 0);
    } else if (!material) {
        // Reached when there are no layers or the first has operation 0. The white texture stands
        // in for the picture, while the first layer's flags, array index and transform are kept;
        // without layers these stay 0.
        Layers white;
        white.count = 1;
        white.textures[0] = s_shared.solids[MDLTEX_SOLID_WHITE];
        if (l.count) {
            white.texOp[0] = l.texOp[0], white.texFlags[0] = l.texFlags[0];
            white.texArray[0] = l.texArray[0], white.texTransform[0] = l.texTransform[0];
        }
        material = CreateLayers(white, flags, 0);
    }
    return material ? material : Refused(b, index);
}

// Picks the builder for one layered material from the set's key. The flat view never gets here, as
// BuildSet fills its slots itself.
HGrMaterial BuildLayered(Build& b, uint32_t index) {
    const MdlLayeredMtl& m = b.geom->m_layeredMtls[index];
    Layers l;
    if (!GatherLayers(b, m, &l))
        return Refused(b, index);
    const uint32_t key = b.set->key;
    // Tested before the keys, because the mip-view key would otherwise reach the general builder
    // as an effect key. The set's material flags are left out, so only the material's own wordA
    // applies.
    if (b.mipView) {
        for (uint32_t k = 0; k < l.count; ++k)
            l.texFlags[k] |= TEXFLAGS_MIP_VIEW;
        HGrMaterial material = CreateLayers(l, m.wordA, m.sortCode);
        return material ? material : Refused(b, index);
    }
    if (key == MDLTEX_KEY_TRANSLUCENT)
        return BuildKey1(b, index, l, m);
    if (key == MDLTEX_KEY_IMPOSTOR)
        return BuildKey2(b, index, l, m);
    return BuildGeneral(b, index, key, l, m);
}

// A binary material under an effect key: the replacement material file of
// its effect entry with the entry's textures; the fallback material when
// the entry is missing or asks for a texture the material lacks.
HGrMaterial BuildReplacement(Build& b, uint32_t index, uint32_t firstTexture, const uint32_t* slots,
                             const uint8_t** effect) {
    const CModelGeom* g = b.geom;
    const MdlBinaryMtl& m = g->m_binaryMtls[index];
    const uint32_t materialIndex = g->m_layeredMtls.Count() + index;
    MdlEffectReplacement r;
    MdlTexFindBinaryEffect(b.table, b.set->key, g->m_name, g->m_materialPaths.Name(m.byte1), &r);
    // An effect without an entry for this material is an expected case, so the fallback is used
    // without a log line and effect stays null.
    if (!r.entry)
        return NewHandle(s_shared.fallback);
    // The count comes from the effects file, and the texture array below has room for 16.
    const uint32_t n = MdlTexEffectTextureCount(r.entry);
    if (n > MDLTEX_MAX_LAYERS)
        return Refused(b, materialIndex);
    HGrTexture textures[MDLTEX_MAX_LAYERS];
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t type = 0, at = 0;
        MdlTexEffectTexture(r.entry, i, &type, &at);
        // An effect texture is indexed in the effect table, a material texture within this
        // material's own run. With a firstTexture of 5 and a byte6 of 3, numbers 0 to 2 read
        // binary textures 5 to 7 and number 3 is refused.
        if (type == CMET_TEX_EFFECT) {
            ASSERT(at < b.table->textures.Count() && "CmetLoad checked the texture index");
            textures[i] = b.table->textures[at];
        } else if (type == CMET_TEX_MATERIAL && at < m.byte6) {
            const MdlBinaryTex& t = g->m_binaryTextures[firstTexture + at];
            textures[i] = LayerTexture(b, t.texRef, t.texBlitId);
        } else {
            return Refused(b, materialIndex);  // a texture number past the material's
        }
    }
    *effect = r.entry;
    // The file name and textures come from the effect entry, but the transform slots are still
    // those of the model's material. The entry has already been handed out, so its constants are
    // gathered even if this creation falls back.
    HGrMaterial material = MdlTexCreateFileMaterial(g->m_name, r.name, n, textures, m.byte8, slots,
                                                    m.wordA | b.set->mtlFlags);
    return material ? material : Refused(b, materialIndex);
}

// Binary materials: their material file with their own textures, or under
// an effect key their replacement.
HGrMaterial BuildBinary(Build& b, uint32_t index, uint32_t firstTexture, uint32_t firstTransform,
                        const uint8_t** effect) {
    const CModelGeom* g = b.geom;
    const MdlBinaryMtl& m = g->m_binaryMtls[index];
    const uint32_t materialIndex = g->m_layeredMtls.Count() + index;
    // Everything indexed below is bounded here, including for BuildReplacement, which relies on
    // firstTexture plus byte6 staying inside the table. Each start is checked before it is
    // subtracted, so the differences cannot wrap.
    if (m.byte1 >= g->m_materialPaths.Count() || firstTexture > g->m_binaryTextures.Count() ||
        m.byte6 > g->m_binaryTextures.Count() - firstTexture || m.byte6 > MDLTEX_MAX_LAYERS ||
        firstTransform > g->m_binaryPairs.Count() ||
        m.byte8 > g->m_binaryPairs.Count() - firstTransform || m.byte8 > MDLTEX_MAX_LAYERS)
        return Refused(b, materialIndex);
    HGrTexture textures[MDLTEX_MAX_LAYERS];
    uint32_t slots[MDLTEX_MAX_LAYERS];
    for (uint32_t i = 0; i < m.byte6; ++i) {
        const MdlBinaryTex& t = g->m_binaryTextures[firstTexture + i];
        textures[i] = LayerTexture(b, t.texRef, t.texBlitId);
    }
    for (uint32_t i = 0; i < m.byte8; ++i)
        slots[i] = g->m_binaryPairs[firstTransform + i].zero;
    // Without effect data the material keeps its own file even under a key. The translucent and
    // impostor keys also pass this test, so they look for a replacement like any other effect key.
    if (!b.mipView && b.set->key != MDLTEX_KEY_NONE && MdlTexEffectTableHasData(b.table))
        return BuildReplacement(b, index, firstTexture, slots, effect);
    const uint32_t flags = b.mipView ? m.wordA : m.wordA | b.set->mtlFlags;
    HGrMaterial material = MdlTexCreateFileMaterial(g->m_name, g->m_materialPaths.Name(m.byte1),
                                                    m.byte6, textures, m.byte8, slots, flags);
    return material ? material : Refused(b, materialIndex);
}

// Adds the half-open range from first up to but not including end; equal bounds add nothing.
void AddConstants(MdlMtlSet* set, uint32_t first, uint32_t end) {
    for (uint32_t c = first; c < end; ++c)
        set->constIndices.Add(c);
}

void LoadMipViewTextures(CModelGeom* geom) {
    // Equal counts mean the list was loaded by an earlier mip-view build, so the files are read
    // once per geometry. Any other count drops the list and loads it again.
    if (geom->m_mipViewTexs.Count() == geom->m_texturePaths.Count())
        return;
    for (HGrTexture texture : geom->m_mipViewTexs)
        if (texture)
            HandleClose(HandleFrom(texture));
    geom->m_mipViewTexs.SetCount(0);
    // One entry is added for each path whatever the loader returns, which keeps entry i paired
    // with path i as LayerTexture expects.
    for (uint32_t i = 0; i < geom->m_texturePaths.Count(); ++i)
        geom->m_mipViewTexs.Add(
            MdlTexLoadMipViewTexture(geom->m_name, geom->m_texturePaths.Name(i)));
}

MdlMtlSet* BuildSet(CModelGeom* geom, uint32_t key, const HGrTexture* blitTexs, uint32_t mtlFlags,
                    uint32_t projectionSlot) {
    // The empty braces zero the plain fields, among them modelFlags, which the build only ORs
    // into. The memory comes from MEM_ALLOC, so DestroySet must run the destructor by hand and
    // call MemFree.
    MdlMtlSet* set = new (MEM_ALLOC(sizeof(MdlMtlSet), 0)) MdlMtlSet{};
    set->geom = geom;
    set->key = key;
    std::copy(blitTexs, blitTexs + MDLTEX_BLIT_IDS, set->blitTexs);
    set->mtlFlags = mtlFlags;
    // The new set is born in use, counted for the caller that asked for it, and so does not enter
    // the unused list.
    set->refCount = 1;
    const uint32_t layered = geom->m_layeredMtls.Count(), binary = geom->m_binaryMtls.Count();
    set->mtls.SetCount(layered + binary);
    set->constStart.SetCount(layered + binary);
    set->constEnd.SetCount(layered + binary);
    // Set to null one by one because layered materials and the flat view never write an entry, and
    // MdlTexApplyEffectConstants takes null to mean no effect.
    set->effects.SetCount(layered + binary);
    for (const uint8_t*& effect : set->effects)
        effect = nullptr;
    set->constIndices.SetChunkSize(64);

    const bool mipView = key == MDLTEX_KEY_MIP_VIEW;
    if (mipView)
        LoadMipViewTextures(geom);
    const MdlEffectTable* table =
        MdlTexEffectTable(geom->m_geometryFlags & MODEL_GEOMETRY_FLAG_STANDALONE);
    // Kept so that constant names and values are later read from the same data the entry pointers
    // in effects were taken from.
    set->effectData = table->data;
    Build b{geom,          set,   mipView ? &geom->m_mipViewTexs : &geom->m_baseTexs,
            mipView,       false, table,
            projectionSlot};
    for (uint32_t i = 0; i < layered; ++i) {
        // Layered materials have no constants; equal bounds mark an empty range.
        set->constStart[i] = set->constEnd[i] = 0;
        set->mtls[i] = key == MDLTEX_KEY_FLAT_VIEW ? NewHandle(s_shared.flat) : BuildLayered(b, i);
    }
    // Binary materials store only their counts, so their starts are running sums. Materials with 2
    // and 3 textures begin at 0 and 2, and the next one begins at 5.
    uint32_t firstTexture = 0, firstTransform = 0;
    const uint32_t constCount = geom->m_binaryConsts.Count();
    for (uint32_t i = 0; i < binary; ++i) {
        const MdlBinaryMtl& m = geom->m_binaryMtls[i];
        // The range of a material is whatever the code below appends to constIndices between here
        // and constEnd, so materials must be handled one after another.
        set->constStart[layered + i] = set->constIndices.Count();
        if (key == MDLTEX_KEY_FLAT_VIEW) {
            set->mtls[layered + i] = NewHandle(s_shared.flat);
        } else {
            const uint8_t* effect = nullptr;
            set->mtls[layered + i] = BuildBinary(b, i, firstTexture, firstTransform, &effect);
            set->effects[layered + i] = effect;
            if (!mipView && key != MDLTEX_KEY_TRANSLUCENT && key != MDLTEX_KEY_IMPOSTOR &&
                (MdlTexEffectFlags(b.table, key) & MDLTEX_EFFECT_FLAG_PARAM_COLOR))
                set->modelFlags |= MDL_STATE_PARAM_COLOR;
            if (effect && key != MDLTEX_KEY_IMPOSTOR) {
                // The effect's material constants, counted from the
                // material's first; the translucent set skips those past
                // the geometry's constants, the others write 0 for them.
                for (uint32_t c = 0; c < MdlTexEffectConstantCount(effect); ++c) {
                    uint32_t nameIndex = 0, kind = 0, value = 0;
                    MdlTexEffectConstant(effect, c, &nameIndex, &kind, &value);
                    if (kind != CMET_CONST_MATERIAL)
                        continue;
                    // Added in 64 bits because the value comes from the effects file: 0xFFFFFFFF
                    // plus a firstConst of 10 would wrap to 9 in 32 bits and pass the range test.
                    const uint64_t at = uint64_t(value) + m.firstConst;
                    if (at < constCount)
                        set->constIndices.Add(uint32_t(at));
                    else if (key != MDLTEX_KEY_TRANSLUCENT)
                        set->constIndices.Add(0);
                }
            } else if (!effect && key != MDLTEX_KEY_TRANSLUCENT && key != MDLTEX_KEY_IMPOSTOR &&
                       m.firstConst <= m.endConst && m.endConst <= constCount) {
                AddConstants(set, m.firstConst, m.endConst);
            }
        }
        set->constEnd[layered + i] = set->constIndices.Count();
        // Advanced for refused and flat-view materials too; skipping one would shift the textures
        // and transforms of all that follow.
        firstTexture += m.byte6;
        firstTransform += m.byte8;
    }
    if (key == MDLTEX_KEY_TRANSLUCENT)
        set->modelFlags |= MDL_STATE_TRANSLUCENT_SET;
    // Linked only once complete, so a search of the geometry's list cannot come upon a half-built
    // set.
    geom->m_mtlSets.LinkTail(set);
    return set;
}

// Closes the set's own material handles, then frees it. The blit textures are only borrowed for
// comparison and drawing setup, so they are not closed here.
void DestroySet(MdlMtlSet* set) {
    ASSERT(!set->refCount && "a set in use is never destroyed");
    for (HGrMaterial material : set->mtls)
        if (material)
            HandleClose(HandleFrom(material));
    set->~MdlMtlSet();  // the links unlink themselves
    MemFree(set);
}

}  // namespace

void MdlTexBuildMaterialSet(CModelGeom* geom, uint32_t key,
                            const HGrTexture blitTexs[MDLTEX_BLIT_IDS], uint32_t texAnimCount,
                            MdlMtlSet** slot, uint32_t* stateFlags) {
    const uint32_t mtlFlags = MdlTexMaterialFlags(*stateFlags);
    // The shared resources are made on first use, and must exist before BuildSet since every
    // builder may fall back on them.
    if (!s_shared.initialized)
        InitShared();
    MdlMtlSet* found = nullptr;
    // A set is shared only when key, material flags and all six replaceable textures agree; the
    // textures are compared as handles, not by content.
    for (MdlMtlSet* set : geom->m_mtlSets) {
        if (set->key == key && set->mtlFlags == mtlFlags &&
            std::equal(blitTexs, blitTexs + MDLTEX_BLIT_IDS, set->blitTexs)) {
            found = set;
            break;
        }
    }
    if (found) {
        // A count of 0 means the set was waiting in the unused list, and it must leave that list
        // or the aging loop would destroy it while in use.
        if (!found->refCount++)
            s_unused.Unlink(found);
    } else {
        found = BuildSet(geom, key, blitTexs, mtlFlags, MdlTexProjectionSlot(geom, texAnimCount));
    }
    // The old set is released only after the new one has been counted. When both are the same set
    // its count goes 1, 2, 1 and it never touches the unused list. The old flags are cleared
    // before the new are added, so bits common to both survive.
    if (MdlMtlSet* old = *slot) {
        *stateFlags &= ~old->modelFlags;
        MdlTexReleaseMaterialSet(geom, old);
    }
    *slot = found;
    *stateFlags |= found->modelFlags;
}

uint32_t MdlTexProjectionSlot(const CModelGeom* geom, uint32_t texAnimCount) {
    // With 3 texture animations the projection matrix is in slot 3, or in slot 4 when the geometry
    // reserves slot 3 for the identity.
    return geom->m_geometryFlags & MODEL_GEOMETRY_FLAG_RESERVE_TEX_IDENTITY_TRANSFORM
               ? texAnimCount + 1
               : texAnimCount;
}

void MdlTexReleaseMaterialSet(CModelGeom* geom, MdlMtlSet* set) {
    ASSERT(set->refCount && "a set is released once per use");
    ASSERT(set->geom == geom && geom->m_mtlSets.GetLink(set)->IsLinked() &&
           "a set is released to its own geometry");
    // Moves the set to the tail of its geometry's list on every release, even while others still
    // use it.
    geom->m_mtlSets.Unlink(set);
    geom->m_mtlSets.LinkTail(set);
    // Only the last release stamps the time and queues the set; it stays in the geometry's list
    // too, so a later request can revive it without a rebuild.
    if (!--set->refCount) {
        set->releaseTime = s_clock;
        s_unused.LinkTail(set);
    }
}

void MdlTexAdvanceTime(int64_t ticks) {
    s_clock += ticks;
    // After a reset to 0 the old release times would lie in the future and their sets would not
    // age out for a long while, so all unused sets go at once.
    if (s_clock < 0) {
        s_clock = 0;
        MdlTexPurgeUnusedSets();
        return;
    }
    while (MdlMtlSet* set = s_unused.Head()) {
        // A set released at 500000 is kept at clock 1499999, a difference of 999999, and destroyed
        // at 1500000.
        if (s_clock - set->releaseTime < MDLTEX_UNUSED_TICKS)
            break;
        DestroySet(set);
    }
}

void MdlTexPurgeUnusedSets() {
    // DestroySet unlinks the set it frees, which is what moves the head on and ends the loop.
    while (MdlMtlSet* set = s_unused.Head())
        DestroySet(set);
}

void MdlTexFreeGeometry(CModelGeom* geom) {
    // Sets go before the textures they refer to. DestroySet asserts a count of 0, so every
    // instance must have released its set first.
    while (MdlMtlSet* set = geom->m_mtlSets.Head())
        DestroySet(set);
    for (uint32_t b = 0; b < MDLTEX_BLIT_IDS; ++b) {
        // The per-slot textures are set to null once closed, and the two lists below are emptied,
        // so a second call finds nothing to close.
        for (HGrTexture* texture : {&geom->m_fileTexs[b], &geom->m_secondTexs[b]}) {
            if (*texture)
                HandleClose(HandleFrom(*texture));
            *texture = nullptr;
        }
    }
    for (TArray<HGrTexture>* textures : {&geom->m_mipViewTexs, &geom->m_baseTexs}) {
        for (HGrTexture texture : *textures)
            if (texture)
                HandleClose(HandleFrom(texture));
        textures->Destroy();
    }
}

void MdlTexShutdown() {
    // Reaches only sets that nobody uses; models must release theirs before shutdown.
    MdlTexPurgeUnusedSets();
    MdlTexEffectTableFree(MdlTexEffectTable(false));
    MdlTexEffectTableFree(MdlTexEffectTable(true));
    if (s_shared.initialized) {
        for (HGrMaterial material :
             {s_shared.red, s_shared.green, s_shared.white, s_shared.white400000, s_shared.fallback,
              s_shared.flat, s_shared.translucent[0], s_shared.translucent[1],
              s_shared.translucent[2]})
            if (material)
                HandleClose(HandleFrom(material));
        for (HGrTexture texture : s_shared.solids)
            if (texture)
                HandleClose(HandleFrom(texture));
        // Also clears initialized, so a set build after shutdown creates the shared resources
        // afresh.
        s_shared = Shared{};
    }
    MdlTexShaderShutdown();
    MdlTexReleaseSharedTextures();
    s_clock = 0;
}

HGrTexture MdlTexSolidTexture(uint32_t index) {
    return index < MDLTEX_SOLIDS ? s_shared.solids[index] : nullptr;
}

HGrMaterial MdlTexFallbackMaterial() {
    return s_shared.fallback;
}

HGrMaterial MdlTexFlatMaterial() {
    return s_shared.flat;
}

HGrMaterial MdlTexCreateFileMaterial(const char16_t* modelFile, const char16_t* name,
                                     uint32_t textureCount, const HGrTexture* textures,
                                     uint32_t transformCount, const uint32_t* transforms,
                                     uint32_t flags) {
    char16_t path[MAX_PATH];
    MdlTexResolveName(path, modelFile, name, MAX_PATH);
    // Read at creation time, so a material keeps the lighting choice of the mode it was made in.
    if (!ModelGetLightingMode())
        flags |= MATERIAL_FLAG_NO_LIGHTING;
    return GrMaterialCreateFromFile(path, textureCount, textures, transformCount, transforms,
                                    flags);
}

void MdlTexApplyEffectConstants(const MdlMtlSet* set, const uint32_t* submodelMtls,
                                uint32_t submodelCount, HGrModel model) {
    ASSERT(set && model && "the model has its set and its graphics model");
    for (uint32_t s = 0; s < submodelCount; ++s) {
        const uint32_t mtl = submodelMtls[s];
        // Material indices past the table and layered materials both give null, and such submodels
        // are skipped.
        const uint8_t* effect = mtl < set->effects.Count() ? set->effects[mtl] : nullptr;
        if (!effect)
            continue;
        for (uint32_t c = 0; c < MdlTexEffectConstantCount(effect); ++c) {
            uint32_t nameIndex = 0, kind = 0, value = 0;
            MdlTexEffectConstant(effect, c, &nameIndex, &kind, &value);
            // Only named constants are set here; those of kind CMET_CONST_MATERIAL were already
            // turned into constIndices by BuildSet.
            if (kind != CMET_CONST_NAMED)
                continue;
            const uint32_t constant =
                GrConstantGetIndex(MdlTexEffectConstantName(set->effectData, nameIndex));
            float record[4];  // the file's record may lie unaligned
            std::memcpy(record, MdlTexEffectConstantValue(set->effectData, value), sizeof(record));
            GrModelSetSubmodelConstant(model, s, constant, record);
        }
    }
}
