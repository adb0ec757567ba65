/*
 * Batches level-0 props into one instanced model per block of cells, textured from a single atlas.
 * ZoneAtlasBuild comes first: it fills the map's atlas and a table from model index to geoset and
 * atlas placement. ZoneClusterBuild reads both to turn a block's props into instance rows, a
 * material and a model. Clusters sit in a wrapping grid on the map, so the block coordinates
 * stored in a slot tell whose it is. Opacity, texture transform and visibility then work on the
 * built slots, and ZoneClustersDestroy releases everything, also at the start of each
 * ZoneAtlasBuild.
 */
#include "Engine/Map/Zones/ZoneCluster.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrConstant.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMatFile.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrStage.h"
#include "Engine/Gr/GrStoredMaterial.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Map/Zones/ZnShaders.inc"
#include "Engine/Map/Zones/ZoneAtlas.h"
#include "Engine/Map/Zones/ZoneMap.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr float kZoneClusterTwoPi = 6.2831855f;
constexpr uint32_t kZoneClusterAtlasFlags = GR_TEXTURE_ENABLE_MODIFICATION;
constexpr uint32_t kZoneClusterDxt3Block = 16;
// The one-layer atlas material: its texture operation and layer flags,
// and the material flags.
constexpr uint32_t kZoneClusterAtlasOp = 7;
constexpr uint32_t kZoneClusterAtlasLayerFlags = 18;
constexpr uint32_t kZoneClusterAtlasMaterialFlags = 0x10080;
constexpr float kZoneClusterFadeBand = 768.0f;
// Device capability bits the program materials need, and the one that
// rules the stored form out.
constexpr uint32_t kZoneCapVertexPrograms = 0x2000000;
constexpr uint32_t kZoneCapPixelPrograms = 0x8000;
constexpr uint32_t kZoneCapNoStored = 0x200;
constexpr uint32_t kZoneMapFlagVariant = 0x20;
constexpr uint32_t kZoneProgramRenderFlags = 0x810080;

// The constants the programs read by name: the core's built-in ones and
// the sway's.
constexpr const char* kZoneProgramConstants[] = {
    "grWorldViewProj",    "grTexTrans0",  "grLightAmbient",
    "grLightDirDiffuse0", "grModelColor", "znConst1",
    "znConst2",           "znConst3",     "znAfs",
};
constexpr uint32_t kZoneProgramConstantCount =
    sizeof(kZoneProgramConstants) / sizeof(*kZoneProgramConstants);

// The layered form of the stored materials, for back ends that fold
// layers: the atlas by set 0, then the light texture's darkness by set 1.
constexpr GrStoredLayer kZoneStoredLayers[2] = {
    {0, 0, 0, 1},  // load
    {6, 0, 1, 0},  // blend by alpha
};

// The light texture's coordinates (set 1, the instances' bases) come
// through the model's texture transform 0 (ZoneClusterSetTextureTransform).
constexpr uint32_t kZoneLightTransform[1] = {0};

struct ZoneProgramTexts {
    TArray<char> vertex, fragment;
};

// sway only adds a define to the vertex text and variant only to the fragment text, so the four
// combinations share the same two sources.
void ZoneComposeTexts(bool sway, bool variant, ZoneProgramTexts* texts) {
    // The variant brightens the lit colour as the terrain's second material
    // variant does.
    GrProgramTextDefine(&texts->vertex, GR_SHADER_ZN_CLUSTER_VERT,
                        sway ? "#define ZN_SWAY 1\n" : "");
    GrProgramTextDefine(&texts->fragment, GR_SHADER_ZN_CLUSTER_FRAG,
                        variant ? "#define ZN_DOUBLE 1\n" : "");
}

// Writes the material in stored form to memory and creates it from there. Null when creation fails
// or the result is invalid, which sends ZoneClusterMaterial on to the plain atlas material.
HGrMaterial ZoneStoredMaterial(HGrTexture atlas, HGrTexture light, bool sway, bool variant) {
    ZoneProgramTexts texts;
    ZoneComposeTexts(sway, variant, &texts);
    const CGrMatFileWriter::Program programs[2] = {
        {0, GR_MATPROG_VERTEX, texts.vertex.Ptr()},
        {0, GR_MATPROG_FRAGMENT, texts.fragment.Ptr()},
    };
    static constexpr const char* kNames[2][2] = {{"ground cover", "ground cover bright"},
                                                 {"ground cover sway", "ground cover sway bright"}};
    const GrStoredMaterialDesc desc{
        kNames[sway][variant], 2, 0, ZONE_CLUSTER_SORT_ORDER, 0, 2, kZoneStoredLayers, 2, programs};
    const HGrTexture textures[2] = {light, atlas};
    // The programs read the light texture's coordinates through grTexTrans0:
    // the material lists the model's texture transform 0 for them.
    CGrMatFileWriter writer;
    GrStoredMaterialWrite(desc, &writer);
    HGrMaterial material = GrMaterialCreateFromMemory(writer.Size(), writer.Bytes(), 2, textures, 1,
                                                      kZoneLightTransform, 0);
    if (material && !GrMaterialIsValid(material)) {
        LogMsg(LOG_ERROR, "Stored material %s is invalid; its next way is used.", desc.name);
        HandleClose(HandleFrom(material));
        return nullptr;
    }
    return material;
}

HGrMaterial ZoneProgramMaterial(HGrTexture atlas, HGrTexture light, bool sway, bool variant) {
    ZoneProgramTexts texts;
    ZoneComposeTexts(sway, variant, &texts);
    HGrMaterialProgram pixel = GrMaterialProgramCreate(
        GR_MATERIAL_PROGRAM_PIXEL, texts.fragment.Count() - 1, texts.fragment.Ptr(),
        kZoneProgramConstantCount, kZoneProgramConstants);
    HGrMaterialProgram vertex = GrMaterialProgramCreate(
        GR_MATERIAL_PROGRAM_VERTEX, texts.vertex.Count() - 1, texts.vertex.Ptr(),
        kZoneProgramConstantCount, kZoneProgramConstants);
    const HGrTexture textures[2] = {light, atlas};
    const uint32_t count = 2;
    // Entry 0 is the light texture, read with coordinate set 1 through texture transform 0; entry
    // 1 is the atlas, read with set 0 and no transform.
    const uint32_t texFlags[2] = {GR_TEXFLAG_TRANSFORM, 0};
    const int32_t texArray[2] = {1, 0};
    const uint32_t texTransform[2] = {kZoneLightTransform[0], 0};
    const uint32_t frameBlend = 0;
    HGrMaterial material = GrMaterialCreateWithProgram(
        1, &pixel, &vertex, &count, textures, texFlags, texArray, texTransform, &frameBlend,
        kZoneProgramRenderFlags, ZONE_CLUSTER_SORT_ORDER);
    HandleClose(HandleFrom(pixel));
    HandleClose(HandleFrom(vertex));
    return material;
}

void ZoneSetConstant(const char* name, float x, float y, float z, float w) {
    const float value[4] = {x, y, z, w};
    GrDeviceSetConstant(nullptr, GrConstantGetIndex(name), value);
}
// Equals 32 cells of 96 units. The two constants must change together, as texOffset is counted in
// cells and the texture scale in units.
constexpr float kZoneTerrainChunk = 3072.0f;
constexpr int32_t kZoneTerrainChunkCells = 32;  // level-0 chunks a side

// Scratch reused by every cluster build.
struct ZoneClusterScratch {
    TArray<const IZones::Prop*> props{256};
    TArray<HGrGeoset> geosets{256};
    TArray<float> rows[5];
};
// One static instance serves every build, so builds cannot overlap.
ZoneClusterScratch& ZoneClusterTemp() {
    static ZoneClusterScratch scratch;
    return scratch;
}

// Rounds towards minus infinity, where plain division rounds towards zero: -5 by 4 gives -((5 + 3)
// / 4) = -2, not -1. d must be positive.
int32_t ZoneFloorDiv(int32_t v, int32_t d) {
    return v >= 0 ? v / d : -((-v + d - 1) / d);
}

int32_t ZoneFloorTo(int32_t v, int32_t d) {
    return ZoneFloorDiv(v, d) * d;
}

// An upright 32 x 32 quad standing on its base, facing -y.
HGrGeoset ZoneClusterPlaceholderQuad() {
    // Each row is position, normal and texture coordinate. Up is negative z, so the vertices at z
    // = -32 are the top and have v = 0.
    const float v[4][8] = {{-16, 0, 0, 0, 0, -1, 0, 1},
                           {-16, 0, -32, 0, 0, -1, 0, 0},
                           {16, 0, 0, 0, 0, -1, 1, 1},
                           {16, 0, -32, 0, 0, -1, 1, 0}};
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    return GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORD0, v, 6, indices, 0);
}

// An opaque white DXT3 texture.
HGrTexture ZoneClusterWhiteTexture(uint32_t width, uint32_t height) {
    // DXT3 stores blocks of 4 x 4 texels, so a smaller side is raised to one whole block.
    const Coord2u dims{std::max(width, 4u), std::max(height, 4u)};
    void** bits = ImgMemAlloc(GR_FORMAT_DXT3, dims, 1, nullptr);
    uint8_t block[kZoneClusterDxt3Block] = {};
    // The other six bytes stay zero, so every texel's index picks colour 0.
    std::memset(block, 0xff, 10);  // alpha all ones, colour 0 white
    const uint64_t blocks = uint64_t(dims.x / 4) * (dims.y / 4);
    for (uint64_t b = 0; b < blocks; ++b)
        std::memcpy(static_cast<uint8_t*>(bits[0]) + b * kZoneClusterDxt3Block, block,
                    kZoneClusterDxt3Block);
    // The flag hands the pixel memory to the texture, which is why nothing frees it here.
    return GrTextureCreate(bits, GR_FORMAT_DXT3, dims, 1, GR_TEXTURE_TRANSFER_OWNERSHIP);
}

}  // namespace

// Rebuilds the atlas and the model table for the cluster models the definitions name. With no
// names the map keeps neither, and ZoneClusterBuild then makes no models.
void ZoneAtlasBuild(CZoneMap* map, const CZoneDefs& defs, const CZoneModels& models) {
    ASSERT_TEXT(map, "map");
    ZoneClustersDestroy(map);
    TArray<const char16_t*> names;
    ZoneDefsCollectClusterNames(defs, true, &names);
    const uint32_t n = names.Count();
    if (!n)
        return;
    TArray<uint32_t> sizes;
    sizes.SetCount(2 * n);
    ZoneModelsGetTexSizes(models, n, names.Ptr(), reinterpret_cast<uint32_t(*)[2]>(sizes.Ptr()));
    TArray<HGrGeoset> geosets;
    TArray<uint32_t> texIndex;
    TArray<uint32_t> clusterFlags;
    geosets.SetCount(n);
    texIndex.SetCount(n);
    clusterFlags.SetCount(n);
    // Set before loading, so that a failed load leaves null geosets, which become placeholders
    // below.
    for (uint32_t i = 0; i < n; ++i) {
        geosets[i] = nullptr;
        texIndex[i] = 0;
        clusterFlags[i] = 0;
    }
    TArray<HGrTexture> textures;
    uint32_t texCount = 0;
    if (!ModelClusterLoad(n, names.Ptr(), geosets.Ptr(), &texCount, texIndex.Ptr(), &textures,
                          clusterFlags.Ptr()))
        texCount = 0;
    // The list and texCount may differ after the load. Both are raised to the larger, with null
    // for the missing textures, so that an index below texCount lies within the list.
    const unsigned loaded = textures.Count();
    textures.SetCount(std::max(loaded, texCount));
    for (unsigned t = loaded; t < textures.Count(); ++t)
        textures[t] = nullptr;
    texCount = textures.Count();
    for (uint32_t i = 0; i < n; ++i) {
        // A model without a mesh, or whose texture the loader did not
        // list, stands as a white quad.
        if (geosets[i] && texIndex[i] < texCount)
            continue;
        // This mesh came without a usable texture index; it is closed before its pointer is
        // overwritten.
        if (geosets[i])
            HandleClose(HandleFrom(geosets[i]));
        geosets[i] = ZoneClusterPlaceholderQuad();
        uint32_t slot = 0;
        while (slot < texCount && textures[slot])
            ++slot;
        if (slot == texCount) {
            textures.Add(nullptr);
            ++texCount;
        }
        textures[slot] = ZoneClusterWhiteTexture(sizes[2 * i], sizes[2 * i + 1]);
        texIndex[i] = slot;
        clusterFlags[i] = 0;
    }
    TArray<ZoneTexSize> texSizes;
    TArray<ZoneTexPos> positions;
    texSizes.SetCount(texCount);
    positions.SetCount(texCount);
    // A texture no model refers to still goes through the packer, at the smallest size. Where
    // models share a texture, the last one's size counts.
    for (uint32_t t = 0; t < texCount; ++t)
        texSizes[t] = {8, 8};
    for (uint32_t i = 0; i < n; ++i)
        texSizes[texIndex[i]] = {sizes[2 * i], sizes[2 * i + 1]};
    const ZoneTexSize atlasSize = ZoneAtlasPack(texCount, texSizes.Ptr(), positions.Ptr());
    map->atlas = GrTextureCreateEmpty(GR_FORMAT_DXT3, {atlasSize.width, atlasSize.height}, 0,
                                      kZoneClusterAtlasFlags);
    // Positions are multiples of 8, as no region is cut smaller than that, so each copy starts on
    // a 4 x 4 block border of the DXT3 atlas.
    for (uint32_t t = 0; t < texCount; ++t)
        if (textures[t] && map->atlas)
            GrTextureBlt(map->atlas, {positions[t].x, positions[t].y}, textures[t], 0);

    // At least one entry, since index 0 stands for no cluster model; a highest index of 7 gives 8
    // entries.
    uint32_t tableSize = 1;
    for (uint32_t i = 0; i < n; ++i)
        if (const IZones::ClusterModel* record = ZoneModelsFindCluster(models, names[i]))
            tableSize = std::max(tableSize, record->index + 1);
    map->clusterModels.SetCount(tableSize);
    for (ZoneClusterModel& entry : map->clusterModels)
        entry = ZoneClusterModel{};
    const float w = float(atlasSize.width), h = float(atlasSize.height);
    for (uint32_t i = 0; i < n; ++i) {
        const IZones::ClusterModel* record = ZoneModelsFindCluster(models, names[i]);
        // Without a table entry nothing else would own the geoset. The others belong to
        // clusterModels until ZoneClustersDestroy.
        if (!record || !record->index) {
            HandleClose(HandleFrom(geosets[i]));
            continue;
        }
        const ZoneTexPos& p = positions[texIndex[i]];
        // The rows scale and shift the mesh's texture coordinates into the atlas. A 64 x 32
        // texture at (128, 0) in a 512 x 256 atlas gets {0.125, 0, 0.25} and {0, 0.125, 0}, so u =
        // 1 lands at 0.375, texel column 192.
        map->clusterModels[record->index] =
            ZoneClusterModel{geosets[i],
                             {float(sizes[2 * i]) / w, 0.0f, float(p.x) / w},
                             {0.0f, float(sizes[2 * i + 1]) / h, float(p.y) / h},
                             clusterFlags[i]};
    }
    for (HGrTexture texture : textures)
        if (texture)
            HandleClose(HandleFrom(texture));
}

// Wraps a cell's block into the fixed grid of slots. Blocks a full grid width or height apart
// share a slot, so a caller looking for a certain block must compare the slot's bx and by, as
// ZoneMapCollectVisibleClusters does.
ZoneCluster* ZoneMapClusterAt(CZoneMap* map, int32_t cx, int32_t cy) {
    const int32_t gw = int32_t(map->clusterColumns), gh = int32_t(map->clusterRows);
    ASSERT_TEXT(gw && gh, "a zone map in full mode");
    int32_t gx = ZoneFloorDiv(cx, ZONE_CLUSTER_BLOCK) % gw;
    int32_t gy = ZoneFloorDiv(cy, ZONE_CLUSTER_BLOCK) % gh;
    // The remainder of a negative block is negative: block -1 in a grid of 10 columns gives -1 and
    // moves to column 9.
    gx += gx < 0 ? gw : 0;
    gy += gy < 0 ? gh : 0;
    return &map->clusters[uint32_t(gx + gw * gy)];
}

// Releases the model and resets the whole slot, so the pointer cannot be closed twice and another
// block can take the slot.
void ZoneClusterClose(ZoneCluster* cluster) {
    if (cluster->model)
        HandleClose(HandleFrom(cluster->model));
    *cluster = ZoneCluster{};
}

// Rebuilds one slot for the block whose lowest cell is (bx, by). The slot is emptied first, so
// each early return leaves it without a model and the visibility pass skips it.
void ZoneClusterBuild(CZoneMap* map, int32_t bx, int32_t by, ZoneCluster* cluster) {
    ASSERT_TEXT(map && cluster, "map && cluster");
    ZoneClusterClose(cluster);
    ZoneClusterScratch& s = ZoneClusterTemp();
    s.props.SetCount(0, 0);
    float sumZ = 0.0f;
    uint32_t all = 0;
    const ZoneWindow& a = map->levels[0].active;
    for (int32_t cy = std::max(by, a.y0); cy < std::min(by + ZONE_CLUSTER_BLOCK, a.y1); ++cy)
        for (int32_t cx = std::max(bx, a.x0); cx < std::min(bx + ZONE_CLUSTER_BLOCK, a.x1); ++cx) {
            uint32_t count = 0, mask = 0;
            const IZones::Prop* props = map->GetSlot(0, cx, cy, &count, &mask);
            for (uint32_t i = 0; i < count; ++i) {
                // The mean height also counts props without a cluster model, so all can exceed n;
                // once n is at least 1, the division by all is never by zero.
                sumZ += props[i].position.z;
                ++all;
                const uintptr_t index = props[i].model;
                if (index && index < map->clusterModels.Count() &&
                    map->clusterModels[unsigned(index)].geoset)
                    s.props.Add(props + i);
            }
        }
    const uint32_t n = s.props.Count();
    if (!n || !map->atlas)
        return;
    cluster->bx = bx;
    cluster->by = by;
    // Cells are 96 units wide and the centre lies two cells in: a block at (40, 8) gives x = 4032
    // and y = 960.
    cluster->centre = {float(bx) * 96.0f + 192.0f, float(by) * 96.0f + 192.0f, sumZ / float(all)};
    const ZoneWindow& mw = map->levels[0].map;
    // Finds the lowest cell of the terrain chunk holding the block. Columns count up from x0, rows
    // down from y1: with x0 = 0 and y1 = 64, a four-cell block at (40, 40) gives tx = 32 and ty =
    // 64 - 0 - 32 = 32, so texOffset is (-3072, -3072).
    const int32_t tx = mw.x0 + ZoneFloorTo(bx - mw.x0, kZoneTerrainChunkCells);
    const int32_t ty = mw.y1 -
                       ZoneFloorTo(mw.y1 - (by + ZONE_CLUSTER_BLOCK), kZoneTerrainChunkCells) -
                       kZoneTerrainChunkCells;
    cluster->texOffset = {-96.0f * float(tx), -96.0f * float(ty)};

    s.geosets.SetCount(n);
    for (TArray<float>& r : s.rows)
        r.SetCount(0, 0);
    uint32_t flags = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const IZones::Prop& p = *s.props[i];
        const ZoneClusterModel& m = map->clusterModels[unsigned(p.model)];
        s.geosets[i] = m.geoset;
        const Coord3f& f = p.forward;
        const Coord3f& u = p.up;
        // r is forward cross up. Each row gives one world coordinate from the mesh's x, y, z and
        // the prop's position; forward (0, 1, 0) with up (0, 0, -1) makes r (-1, 0, 0) and the 3 x
        // 3 part the identity.
        const Coord3f r{f.y * u.z - f.z * u.y, f.z * u.x - f.x * u.z, f.x * u.y - f.y * u.x};
        const float rows[3][4] = {{-r.x, r.y, -r.z, p.position.x},
                                  {-f.x, f.y, -f.z, p.position.y},
                                  {-u.x, u.y, -u.z, p.position.z}};
        for (uint32_t k = 0; k < 3; ++k)
            s.rows[k].Append(rows[k], 4);
        s.rows[3].Append(m.row0, 3);
        s.rows[4].Append(m.row1, 3);
        // One model with bit 0 set gives the whole cluster the second program, as a cluster has a
        // single material.
        flags |= m.flags;
    }
    HGrTexture light = nullptr;
    // The block's cell counted from the map window's top left corner. A block outside the window
    // gets no light texture and so draws with the atlas alone.
    const int32_t col = bx - mw.x0, row = mw.y1 - (by + ZONE_CLUSTER_BLOCK);
    if (map->lightProc && col >= 0 && row >= 0 && col < mw.x1 - mw.x0 && row < mw.y1 - mw.y0)
        light = map->lightProc(map->lightUser, col, row);
    // Must come before the model is created, because it sets the flag that selects multitextured
    // instancing below.
    HGrMaterial material = ZoneClusterMaterial(map, map->atlas, light, cluster, flags & 1);
    if (light)
        HandleClose(HandleFrom(light));
    if (!material)
        return;
    // Matches the opaque colour given to the new model below; ZoneClusterUpdateOpacity sends a
    // colour only when alpha changes.
    cluster->alpha = 255;
    cluster->model = GrModelCreateInstanced(
        n, s.geosets.Ptr(), material, s.rows[0].Ptr(), s.rows[1].Ptr(), s.rows[2].Ptr(),
        s.rows[3].Ptr(), s.rows[4].Ptr(),
        (cluster->flags & ZONE_CLUSTER_MULTITEXTURED) ? GR_MODEL_INSTANCED_MULTITEXTURED : 0);
    HandleClose(HandleFrom(material));
    if (!cluster->model)
        return;  // too many vertices for one model: logged by the core
    GrModelSetSubmodelColor(cluster->model, 0, 0xFFFFFFFF);
    GrTransformPush(GR_TRANSFORM_WORLD);
    // The instance rows already hold world positions, so the model itself gets the identity.
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    GrModelSetTransform(cluster->model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    GrModelSetSortGroup(cluster->model, ZONE_CLUSTER_SORT_GROUP);
}

// Tries a two-texture material, which needs a light texture and both program capabilities, and
// falls back to the one-layer atlas. The cluster's flags are set to match the material returned,
// which the caller owns.
HGrMaterial ZoneClusterMaterial(CZoneMap* map, HGrTexture atlas, HGrTexture light,
                                ZoneCluster* cluster, bool secondProgram) {
    ASSERT_TEXT(map && cluster, "map && cluster");
    const uint32_t caps = GrDeviceExists() ? GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) : 0;
    const bool variant = map->flags & kZoneMapFlagVariant;
    const bool programs =
        light && (caps & kZoneCapVertexPrograms) && (caps & kZoneCapPixelPrograms);
    const uint8_t programFlags =
        ZONE_CLUSTER_MULTITEXTURED | (secondProgram ? ZONE_CLUSTER_SECOND_PROGRAM : 0);
    cluster->flags &= uint8_t(~(ZONE_CLUSTER_MULTITEXTURED | ZONE_CLUSTER_SECOND_PROGRAM));
    // A stored material that fails goes straight to the atlas material; ZoneProgramMaterial is
    // tried only on devices that rule the stored form out.
    if (programs && !(caps & kZoneCapNoStored)) {
        if (HGrMaterial material = ZoneStoredMaterial(atlas, light, secondProgram, variant)) {
            cluster->flags |= programFlags;
            return material;
        }
    } else if (programs && map->materialState) {
        // Read before GrProgramGatePass, which gets the state's address and may change it. The
        // constants are thus sent only after a pass that began unchecked.
        const bool unchecked = map->materialState == GR_PROGRAM_UNCHECKED;
        HGrMaterial material = ZoneProgramMaterial(atlas, light, secondProgram, variant);
        if (GrProgramGatePass(&map->materialState, &material)) {
            cluster->flags |= programFlags;
            if (unchecked) {
                ZoneSetConstant("znConst1", 6.2831855f, -3.1415927f, 1.0f, -0.5f);
                ZoneSetConstant("znConst2", -2.5239851e-07f, 2.4760900e-05f, -1.3888397e-03f,
                                4.1666642e-02f);
                ZoneSetConstant("znConst3", 0.15915494f, 0.25f, 0.001f, 0.0f);
                ZoneSetConstant("znAfs", 0.0f, 0.0f, 0.0f, 0.0f);
            }
            return material;
        }
    }
    const uint32_t op = kZoneClusterAtlasOp;
    const uint32_t layerFlags = kZoneClusterAtlasLayerFlags;
    return GrMaterialCreate(1, &atlas, &op, &layerFlags, nullptr, nullptr,
                            kZoneClusterAtlasMaterialFlags, ZONE_CLUSTER_SORT_ORDER);
}

// Fades a cluster by its horizontal distance from the map's position. Detail 2 gives a far
// distance of (2 * 3840 / 96 + 3) * 96 = 7968 and a near one of 7200; at 7584 t is 0.5 and alpha
// rounds to 128.
void ZoneClusterUpdateOpacity(const CZoneMap& map, ZoneCluster* cluster) {
    const float range = map.detail >= 2 ? 3840.0f : 1920.0f;
    const float farDist = (std::floor(float(map.detail) * range / 96.0f) + 3.0f) * 96.0f;
    const float nearDist = farDist - kZoneClusterFadeBand;
    const float dx = cluster->centre.x - map.position.x;
    const float dy = cluster->centre.y - map.position.y;
    const float d2 = dx * dx + dy * dy;
    uint8_t alpha = 0;
    if (d2 <= farDist * farDist) {
        float t = 1.0f;
        if (d2 > nearDist * nearDist)
            t = std::max(1.0f - (std::sqrt(d2) - nearDist) / (farDist - nearDist), 0.0f);
        alpha = uint8_t(std::lround(t * 255.0f));
    }
    if (alpha == cluster->alpha)
        return;
    cluster->alpha = alpha;
    if (cluster->model)
        GrModelSetSubmodelColor(cluster->model, 0, uint32_t(alpha) << 24 | 0xFFFFFF);
}

// Maps world x and y over the cluster's terrain chunk to the light texture. With texOffset (-3072,
// -3072) the point (3840, 3840) lies 768 into the chunk, giving u = 0.25 and v = 1 - 0.25 = 0.75.
void ZoneClusterSetTextureTransform(ZoneCluster* cluster) {
    ASSERT_TEXT(cluster->flags & ZONE_CLUSTER_MULTITEXTURED,
                "cluster->flags & CLUSTER_FLAG_MULTITEXTURED");
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    GrTransformLoadIdentity(GR_TRANSFORM_TEXTURE);
    GrTransformScaleTranslate(GR_TRANSFORM_TEXTURE,
                              {1.0f / kZoneTerrainChunk, -1.0f / kZoneTerrainChunk, 1.0f},
                              {0.0f, 1.0f, 0.0f});
    GrTransformTranslate(GR_TRANSFORM_TEXTURE, {cluster->texOffset.x, cluster->texOffset.y, 0.0f});
    GrTransformCommit(GR_TRANSFORM_TEXTURE);
    GrModelSetTextureTransform(cluster->model, 0);
    GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
}

void ZoneMapSetWind(CZoneMap* map, float seconds, float windRate) {
    ASSERT_TEXT(map, "map");
    // The remainder keeps the phase within one turn, so it does not grow and lose precision over a
    // long run.
    const float phase = std::fmod(map->windPhase + seconds * windRate, kZoneClusterTwoPi);
    // A wind rate that is no number leaves the phase where it was.
    if (std::isfinite(phase))
        map->windPhase = phase;
    if (!GrDeviceExists())
        return;
    // Holds the constant's index plus one, so zero means it has not been looked up yet.
    if (!map->znAfsIndex)
        map->znAfsIndex = GrConstantGetIndex("znAfs") + 1;
    const float afs[4] = {16.0f, 0.2f, 0.0f, map->windPhase};
    GrDeviceSetConstant(nullptr, map->znAfsIndex - 1, afs);
}

// Fills one list per pass with the built clusters whose bit is set in that pass's visibility grid.
// The lists point into the map's slots, so a later rebuild or close of a slot shows through them.
void ZoneMapCollectVisibleClusters(CZoneMap* map, int32_t terrainCol, int32_t terrainRow) {
    ASSERT_TEXT(map, "map");
    for (TArray<ZoneCluster*>& list : map->visibleClusters)
        list.SetCount(0, 0);
    const ZoneMapLevel& lv = map->levels[0];
    const ZoneWindow& a = lv.active;
    if (a.Empty() || !map->clusterColumns)
        return;
    const uint32_t visLevel = 1;
    const int64_t side = MAP_VIS_CX >> visLevel;
    const int64_t words = (side + 31) / 32;
    const uint32_t* nrmEnd = nullptr;
    const uint32_t* refEnd = nullptr;
    const uint32_t* nrm = map->visLevel(0, visLevel, &nrmEnd);
    const uint32_t* ref = map->visLevel(1, visLevel, &refEnd);
    const int64_t perChunk = kZoneTerrainChunkCells / ZONE_CLUSTER_BLOCK;
    // Starts at the block holding the highest active row and goes down in y, as the grid's rows
    // count down from the map's y1.
    const int32_t top = ZoneFloorTo(a.y1 - 1, ZONE_CLUSTER_BLOCK);
    const int32_t left = ZoneFloorTo(a.x0, ZONE_CLUSTER_BLOCK);
    for (int32_t by = top; by + ZONE_CLUSTER_BLOCK > a.y0; by -= ZONE_CLUSTER_BLOCK) {
        // Grid row 0 lies 12 terrain chunks above terrainRow, and column 0 below 12 to the left of
        // terrainCol. Blocks off the grid are left out.
        const int64_t row = ZoneFloorDiv(lv.map.y1 - by - ZONE_CLUSTER_BLOCK, ZONE_CLUSTER_BLOCK) -
                            (int64_t(terrainRow) - 12) * perChunk;
        if (row < 0 || row >= side)
            continue;
        for (int32_t bx = left; bx < a.x1; bx += ZONE_CLUSTER_BLOCK) {
            const int64_t col = ZoneFloorDiv(bx - lv.map.x0, ZONE_CLUSTER_BLOCK) -
                                (int64_t(terrainCol) - 12) * perChunk;
            if (col < 0 || col >= side)
                continue;
            ZoneCluster* cluster = ZoneMapClusterAt(map, bx, by);
            // The slot may be empty or hold another block that wraps to the same place.
            if (!cluster->model || cluster->bx != bx || cluster->by != by)
                continue;
            // With 7 words a row, row 2 and column 40 make bit 2 * 224 + 40 = 488, which is bit 8
            // of word 15.
            const int64_t bit = row * words * 32 + col;
            const uint32_t* nw = nrm + (bit >> 5);
            const uint32_t* rw = ref + (bit >> 5);
            ASSERT_TEXT(nw < nrmEnd && rw < refEnd, "visNrmPtr / visRefPtr within the grid");
            if ((*nw >> (bit & 31)) & 1)
                map->visibleClusters[ZONE_PASS_NORMAL].Add(cluster);
            if ((*rw >> (bit & 31)) & 1)
                map->visibleClusters[ZONE_PASS_REFLECTION].Add(cluster);
        }
    }
}

// Closes the clusters, the table's geosets and the atlas. The visible lists are emptied too, since
// they point at slots that no longer have models.
void ZoneClustersDestroy(CZoneMap* map) {
    ASSERT_TEXT(map, "map");
    for (ZoneCluster& cluster : map->clusters)
        ZoneClusterClose(&cluster);
    // Entry 0 never owns a geoset, because ZoneAtlasBuild skips index 0.
    for (unsigned i = 1; i < map->clusterModels.Count(); ++i)
        if (map->clusterModels[i].geoset)
            HandleClose(HandleFrom(map->clusterModels[i].geoset));
    map->clusterModels.SetCount(0, 0);
    if (map->atlas)
        HandleClose(HandleFrom(map->atlas));
    map->atlas = nullptr;
    for (TArray<ZoneCluster*>& list : map->visibleClusters)
        list.SetCount(0, 0);
    map->propsInvalid = true;
}
