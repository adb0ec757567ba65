/*
 * Draws the compass's ground picture and its face as two separate models. The ground is a disc
 * over a DXT1 texture used as a torus: each map texel has a fixed place in it, modulo the
 * texture's size, so when the centre moves only newly exposed strips are copied.
 * CCompassMap::Update works out the texel rectangle around the centre, refills the buffer and
 * recreates the texture if that rectangle is not covered, then places and turns the disc. Blocks
 * come from a mission image, cached chunk images or a tiled fallback, all reached through one
 * replaceable table of source functions. CCompassModel only turns and places its layered art.
 */
#include "Vh/Ui/Game/Compass/CompassMap.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrStage.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgLoad.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Map/MapServices.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Mission/Cli/MissionClient.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Ui/Game/Compass/CompassSources.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr uint32_t CMAP_BLOCK_BYTES = 8;
constexpr uint32_t CMAP_BLOCKS = COMPASS_MAP_TEXELS / 4;  // blocks per side of the texture
constexpr uint32_t CMAP_WORLDS = 9;
constexpr uint32_t CMAP_DISC_SEGMENTS = 16;
constexpr uint32_t CMAP_DISC_LAYER_FLAGS = 3584;
// Texel coordinates are clamped to plus or minus 16777216, a value float holds exactly and which
// leaves int room for the later rounding and additions.
constexpr int CMAP_TEXEL_LIMIT = 1 << 24;  // centres beyond this are refused
const uint8_t kCmapWhiteBlock[CMAP_BLOCK_BYTES] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};

uint32_t CmapModuleWorld() {
    return MissionCliGetWorld();
}
// The mission table rows the client has carry no minimap image of their own.
uint32_t CmapModuleMissionImage() {
    return 0;
}
// Zero stands for no file, and ChunkFor then marks the chunk unusable. The world is checked before
// its data is fetched, the cell before its file is looked up.
uint32_t CmapModuleChunkFile(uint32_t world, uint32_t x, uint32_t y) {
    if (world >= CMAP_WORLDS)
        return 0;
    const ConstWorld* data = ConstWorldGetData(world);
    if (x >= data->chunkCX || y >= data->chunkCY)
        return 0;
    return ConstArchiveNameFileId(ConstWorldMapGetChunkFile(world, ConstWorldCell{x, y}));
}
// An image in another format still returns true, but with no bytes, so that LoadDxt1 can report
// the format rather than a failed read.
bool CmapModuleLoadImage(uint32_t fileId, CompassMapImage* image) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    void** bits = nullptr;
    uint32_t format = 0, levels = 0;
    Coord2u dims{0, 0};
    if (!GrImageLoadFile(path, &bits, nullptr, &format, &dims, &levels) || !bits)
        return false;
    image->format = format;
    image->width = dims.x;
    image->height = dims.y;
    image->bytes.SetCount(0);
    if (format == GR_FORMAT_DXT1) {
        // Partial blocks count as whole ones: 10 by 4 texels take 3 * 1 blocks, 24 bytes. Only the
        // first level is copied, and that must happen before the bits are freed.
        const size_t bytes = size_t((dims.x + 3) / 4) * ((dims.y + 3) / 4) * CMAP_BLOCK_BYTES;
        image->bytes.Append(static_cast<const uint8_t*>(bits[0]), unsigned(bytes));
    }
    GrImageFree(bits);
    return true;
}
const CompassMapSources kCmapModuleSources = {CmapModuleWorld,        CompassGameMapRect,
                                              CompassGameMissionRect, CmapModuleMissionImage,
                                              CmapModuleChunkFile,    CmapModuleLoadImage};
const CompassMapSources* s_cmapSources = &kCmapModuleSources;

// Rounds down to a multiple of step, also below zero, where plain division would round towards
// zero: with step 4, 5 gives 4 and -5 gives -((5 + 3) / 4) * 4 = -8. The step must be positive.
int CmapFloorTo(int v, int step) {
    return v >= 0 ? v / step * step : -((-v + step - 1) / step) * step;
}
int CmapCeilTo(int v, int step) {
    return -CmapFloorTo(-v, step);
}
// The remainder in 0..n-1 for negative values too, so that tiling carries on across zero: -1
// modulo 4 is 3, where % alone gives -1.
int CmapMod(int v, int n) {
    const int m = v % n;
    return m < 0 ? m + n : m;
}
bool CmapIsPow2(uint32_t v) {
    return v && !(v & (v - 1));
}
// Clamping comes before the conversion because turning an out-of-range float into int is
// undefined. A NaN would pass through the clamp, so callers must keep it out.
int CmapClampTexel(float v) {
    return int(std::clamp(v, float(-CMAP_TEXEL_LIMIT), float(CMAP_TEXEL_LIMIT)));
}

}  // namespace

// Returns null when the built-in table was in use, so the result can be handed back later to
// restore the earlier state. The pointer itself is kept, so the table must outlive its use. All
// maps share it.
const CompassMapSources* CompassMapSetSources(const CompassMapSources* sources) {
    const CompassMapSources* old = s_cmapSources == &kCmapModuleSources ? nullptr : s_cmapSources;
    s_cmapSources = sources ? sources : &kCmapModuleSources;
    return old;
}

// The disc starts with a plain black material, which the first successful MakeTexture replaces. If
// the model cannot be built, m_disc is null and the other methods skip their work on it.
CCompassMap::CCompassMap(const CompassRect& rect) : m_rect(rect) {
    HGrMaterial black = GrMaterialCreateSolidPlain(0xff000000);
    m_disc = GrBuildDiscModel(Coord3f{0, 0, 0}, COMPASS_DISC_RADIUS, CMAP_DISC_SEGMENTS,
                              GR_BUILD_DISC_UV_UNIT, black);
    if (black)
        HandleClose(HandleFrom(black));
    if (m_disc)
        GrModelSetSortGroup(m_disc, COMPASS_SORT_GROUP);
}

CCompassMap::~CCompassMap() {
    if (m_disc)
        HandleClose(HandleFrom(m_disc));
}

// Takes effect at the next Update, when PlaceDisc reads the rectangle again.
void CCompassMap::SetRect(const CompassRect& rect) {
    m_rect = rect;
}

// The model is added only while its content layer is being rebuilt; Update changes the same
// model's texture and transforms without adding it again.
void CCompassMap::Draw(FrameId frameId) {
    if (m_disc && FrameContentIsRebuilding(frameId, COMPASS_MAP_CONTENT_LAYER))
        FrameContentAddModels(frameId, 1, &m_disc, COMPASS_MAP_CONTENT_LAYER);
}

// Loads an image and accepts it only if whole DXT1 blocks can be read from it. With width 0 any
// size passes whose sides are multiples of 4 and at least 4, which also keeps the block counts
// used as divisors above zero. A 64 by 32 image needs 16 * 8 * 8 = 1024 bytes. On failure the
// bytes are emptied and the caller must fall back.
bool CCompassMap::LoadDxt1(uint32_t fileId, CompassMapImage* image, uint32_t width, uint32_t height,
                           const char* what) {
    const bool read = s_cmapSources->loadImage(fileId, image);
    const char* fault = nullptr;
    if (!read)
        fault = "cannot be read";
    else if (image->format != GR_FORMAT_DXT1)
        fault = "is not DXT1";
    else if ((width && (image->width != width || image->height != height)) ||
             (!width &&
              (image->width < 4 || image->height < 4 || (image->width & 3) || (image->height & 3))))
        fault = "has the wrong size";
    else if (image->bytes.Count() <
             size_t(image->width / 4) * (image->height / 4) * CMAP_BLOCK_BYTES)
        fault = "is shorter than its blocks";
    if (!fault)
        return true;
    // Each file id is logged once per map object, since a chunk that has left the cache may be
    // tried and fail again.
    bool logged = false;
    for (uint32_t id : m_loggedFiles)
        logged |= id == fileId;
    if (!logged) {
        m_loggedFiles.Add(fileId);
        LogMsg(LOG_ERROR, "CompassMap: %s image %u %s; the fallback shows instead", what, fileId,
               fault);
    }
    image->bytes.SetCount(0);
    return false;
}

// Runs once, at the first Update with a finite centre. The map rectangle, world and mission
// rectangle are read here and then kept, so later changes in the sources do not reach this object.
void CCompassMap::FirstUpdate() {
    m_started = true;
    m_buffer.SetCount(CMAP_BLOCKS * CMAP_BLOCKS * CMAP_BLOCK_BYTES);
    m_buffer.Zero(0, m_buffer.Count());
    MapRectF map{0, 0, 0, 0};
    // Without a map rectangle the grid becomes 0 by 0, and SourceBlock then answers every texel
    // with the fallback.
    if (!s_cmapSources->mapRect(&map))
        map = MapRectF{0, 0, 0, 0};
    // Texel (0, 0) is the map's corner at smallest x and largest y: texel x grows with world x,
    // texel y grows as world y falls.
    m_mapX0 = map.x0;
    m_mapY1 = map.y1;
    const float gw = std::round((map.x1 - map.x0) / COMPASS_MAP_TEXEL_UNITS);
    const float gh = std::round((map.y1 - map.y0) / COMPASS_MAP_TEXEL_UNITS);
    m_gridW = gw > 0 ? CmapClampTexel(gw) : 0;
    m_gridH = gh > 0 ? CmapClampTexel(gh) : 0;
    m_world = s_cmapSources->world();
    s_cmapSources->missionRect(m_missionRect);
    // Blocks are copied whole: the mission's corner is taken on the block grid.
    m_missionRect[0] &= ~3u;
    // Example: a corner at 10 becomes 8, so that corner plus any block-aligned tx is itself
    // block-aligned.
    m_missionRect[1] &= ~3u;
    // An empty rectangle makes the first Update fill everything it needs.
    m_valid = CompassTexRect{0, 0, 0, 0};
    if (uint32_t file = s_cmapSources->missionImage())
        m_hasMissionImage = LoadDxt1(file, &m_missionImage, 0, 0, "mission minimap");
    // The fallback is tiled by its own sides, which must be powers of two.
    if (!LoadDxt1(COMPASS_MAP_FALLBACK_ART, &m_fallback, 0, 0, "fallback") ||
        !CmapIsPow2(m_fallback.width) || !CmapIsPow2(m_fallback.height)) {
        m_fallback.format = GR_FORMAT_DXT1;
        m_fallback.width = m_fallback.height = 4;
        // An image that loaded but has sides that are not powers of two still holds its bytes
        // here; they must go before the single block is put in.
        m_fallback.bytes.SetCount(0);
        m_fallback.bytes.Append(kCmapWhiteBlock, CMAP_BLOCK_BYTES);
        m_fallbackMissing = true;
    }
}

// Tiles the fallback over the whole plane, negative texels included: with an image 64 texels wide,
// 16 blocks, tx = -4 is block -1 and reads block 15. tx and ty must be multiples of 4, as the
// division would otherwise round negative values towards zero.
const uint8_t* CCompassMap::FallbackBlock(int tx, int ty) const {
    const int bw = int(m_fallback.width / 4), bh = int(m_fallback.height / 4);
    const int bx = CmapMod(tx / 4, bw), by = CmapMod(ty / 4, bh);
    return m_fallback.bytes.Ptr() + (size_t(by) * size_t(bw) + size_t(bx)) * CMAP_BLOCK_BYTES;
}

// Finds a chunk in the small cache or loads it over the slot with the lowest stamp; among equal
// stamps the first slot goes. Stamps are rebuild numbers, so chunks used in the current rebuild
// rank as newest. The returned pointer holds good only until a later call reuses the slot.
CCompassMap::Chunk* CCompassMap::ChunkFor(int cx, int cy) {
    Chunk* oldest = &m_cache[0];
    for (Chunk& c : m_cache) {
        if (c.x == cx && c.y == cy) {
            c.stamp = m_rebuildCount;
            return &c;
        }
        if (c.stamp < oldest->stamp)
            oldest = &c;
    }
    oldest->x = cx;
    oldest->y = cy;
    oldest->stamp = m_rebuildCount;
    oldest->image.bytes.SetCount(0);
    const uint32_t file = s_cmapSources->chunkFile(m_world, uint32_t(cx), uint32_t(cy));
    // A missing or faulty chunk keeps its slot as unusable, so its other blocks do not each try
    // the file again.
    oldest->usable = file && LoadDxt1(file, &oldest->image, COMPASS_MAP_CHUNK_TEXELS,
                                      COMPASS_MAP_CHUNK_TEXELS, "chunk");
    return oldest;
}

// Picks the source of one block: outside the grid the fallback, then the mission image if there is
// one, then the chunk under the texel, with the fallback again where there is no mission rectangle
// or usable chunk. The pointer may lead into the chunk cache, so it must be used before the next
// call.
const uint8_t* CCompassMap::SourceBlock(int tx, int ty) {
    if (tx < 0 || ty < 0 || tx >= m_gridW || ty >= m_gridH)
        return FallbackBlock(tx, ty);
    if (m_hasMissionImage) {
        const int bw = int(m_missionImage.width / 4), bh = int(m_missionImage.height / 4);
        const int bx = CmapMod(tx / 4, bw), by = CmapMod(ty / 4, bh);
        return m_missionImage.bytes.Ptr() +
               (size_t(by) * size_t(bw) + size_t(bx)) * CMAP_BLOCK_BYTES;
    }
    if (m_missionRect[2] <= m_missionRect[0] || m_missionRect[3] <= m_missionRect[1])
        return FallbackBlock(tx, ty);
    // Grid texels become world texels by adding the mission's corner. The quotient then names the
    // chunk and the remainder the block inside it: wx = COMPASS_MAP_CHUNK_TEXELS + 4 is chunk 1,
    // block 1.
    const uint32_t wx = m_missionRect[0] + uint32_t(tx), wy = m_missionRect[1] + uint32_t(ty);
    const Chunk* chunk =
        ChunkFor(int(wx / COMPASS_MAP_CHUNK_TEXELS), int(wy / COMPASS_MAP_CHUNK_TEXELS));
    if (!chunk->usable)
        return FallbackBlock(tx, ty);
    const uint32_t bx = (wx % COMPASS_MAP_CHUNK_TEXELS) / 4,
                   by = (wy % COMPASS_MAP_CHUNK_TEXELS) / 4;
    return chunk->image.bytes.Ptr() +
           (size_t(by) * (COMPASS_MAP_CHUNK_TEXELS / 4) + bx) * CMAP_BLOCK_BYTES;
}

// Copies a half-open texel rectangle into the buffer, each block at its place modulo the texture's
// size. A band larger than the texture would overwrite its own blocks; Update limits the rectangle
// to prevent that.
void CCompassMap::FillBand(const CompassTexRect& band) {
    ASSERT_TEXT(((band.x0 | band.y0 | band.x1 | band.y1) & 3) == 0,
                "bands lie on the 4-texel block grid");
    for (int ty = band.y0; ty < band.y1; ty += 4) {
        uint8_t* row =
            m_buffer.Ptr() + size_t(CmapMod(ty / 4, CMAP_BLOCKS)) * CMAP_BLOCKS * CMAP_BLOCK_BYTES;
        for (int tx = band.x0; tx < band.x1; tx += 4) {
            std::memcpy(row + size_t(CmapMod(tx / 4, CMAP_BLOCKS)) * CMAP_BLOCK_BYTES,
                        SourceBlock(tx, ty), CMAP_BLOCK_BYTES);
            ++m_blocksCopied;
        }
    }
}

// Gives the buffer's block for a texel, or null before the first Update. The texel is not checked
// against m_valid: outside it, the block belongs to another texel that shares the same place.
const uint8_t* CCompassMap::BlockAt(int tx, int ty) const {
    if (m_buffer.Count() == 0)
        return nullptr;
    return m_buffer.Ptr() + (size_t(CmapMod(ty / 4, CMAP_BLOCKS)) * CMAP_BLOCKS +
                             size_t(CmapMod(tx / 4, CMAP_BLOCKS))) *
                                CMAP_BLOCK_BYTES;
}

// Builds a new texture from the whole buffer, even when only one band changed, and gives it to the
// disc. The handles made here are closed here.
void CCompassMap::MakeTexture() {
    if (!m_disc)
        return;
    void* levels[1] = {m_buffer.Ptr()};
    HGrTexture texture = GrTextureCreate(levels, GR_FORMAT_DXT1,
                                         Coord2u{COMPASS_MAP_TEXELS, COMPASS_MAP_TEXELS}, 1, 0);
    // The stand-in block is DXT1's transparent entry: without the fallback
    // image the layer blends by the texture's alpha, so the areas it stands
    // in for show what lies under the compass, as the graphics core's
    // placeholders do. Chunk images are opaque and look the same either way.
    const uint32_t op = m_fallbackMissing ? GR_TEXOP_BLEND_ALPHA : GR_TEXOP_LOAD;
    const uint32_t flags = CMAP_DISC_LAYER_FLAGS;
    HGrMaterial material =
        GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, COMPASS_MATERIAL_FLAGS, 0);
    if (material) {
        GrModelSetMaterial(m_disc, material);
        HandleClose(HandleFrom(material));
    }
    if (texture)
        HandleClose(HandleFrom(texture));
}

void CCompassMap::PlaceDisc(CompassVec centre, CompassVec rotation) {
    if (!m_disc)
        return;
    // The disc is scaled by the rectangle's side and centred in it. The model takes its transform
    // while the pushed one is current, so the pop has to come last.
    const float side = m_rect.Side();
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    GrTransformScaleTranslate(GR_TRANSFORM_WORLD, Coord3f{side, side, side},
                              Coord3f{(m_rect.x0 + m_rect.x1) / 2, (m_rect.y0 + m_rect.y1) / 2, 0});
    GrModelSetTransform(m_disc, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);

    // The disc onto the torus of texels, turned with the compass.
    const float n = COMPASS_MAP_TEXEL_UNITS * float(COMPASS_MAP_TEXELS);
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    GrTransformLoadIdentity(GR_TRANSFORM_TEXTURE);
    // n is the world length one texture width covers. The calls act on a coordinate in reverse
    // order: scale to the compass radius, turn, then move to the centre. A centre 1.25 n from
    // m_mapX0 gives 1.25, a quarter across the second repeat, which is where FillBand's modulo
    // puts those texels.
    GrTransformTranslate(GR_TRANSFORM_TEXTURE,
                         Coord3f{(centre.x - m_mapX0) / n, (m_mapY1 - centre.y) / n, 0});
    // The rotation must have length 1, or it would scale the picture as well. (1, 0) leaves it
    // unturned and (0, 1) is a quarter turn.
    const float row0[4] = {rotation.x, -rotation.y, 0, 0};
    const float row1[4] = {rotation.y, rotation.x, 0, 0};
    const float row2[4] = {0, 0, 1, 0};
    GrTransformApplyAxes(GR_TRANSFORM_TEXTURE, row0, row1, row2);
    GrTransformScaleUniform(GR_TRANSFORM_TEXTURE, COMPASS_WORLD_RADIUS / n);
    GrTransformCommit(GR_TRANSFORM_TEXTURE);
    GrModelSetTextureTransform(m_disc, 0);
    GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
}

// Brings the texture and the disc's placement up to date. A centre that is not finite leaves both
// as they were, because it could not be converted to texels.
void CCompassMap::Update(CompassVec centre, CompassVec rotation) {
    if (!std::isfinite(centre.x) || !std::isfinite(centre.y))
        return;
    if (!m_started)
        FirstUpdate();
    const float r = COMPASS_WORLD_RADIUS, u = COMPASS_MAP_TEXEL_UNITS;
    const int band = int(COMPASS_MAP_BAND);
    // The square around the centre in texels, widened outwards to whole bands so that small moves
    // stay inside m_valid and copy nothing. With a band of 16, for instance, 5..130 would become
    // 0..144. The band must be a multiple of 4 to satisfy FillBand's assertion.
    CompassTexRect need{CmapFloorTo(CmapClampTexel(std::floor((centre.x - m_mapX0 - r) / u)), band),
                        CmapFloorTo(CmapClampTexel(std::floor((m_mapY1 - centre.y - r) / u)), band),
                        CmapCeilTo(CmapClampTexel(std::ceil((centre.x - m_mapX0 + r) / u)), band),
                        CmapCeilTo(CmapClampTexel(std::ceil((m_mapY1 - centre.y + r) / u)), band)};
    // The texture holds at most n texels per side.
    need.x1 = std::min(need.x1, need.x0 + int(COMPASS_MAP_TEXELS));
    need.y1 = std::min(need.y1, need.y0 + int(COMPASS_MAP_TEXELS));
    if (!m_valid.Contains(need) || m_valid.x1 <= m_valid.x0) {
        // Counted up before any block is fetched, so that chunks used in this rebuild get a newer
        // stamp than those left from earlier ones.
        ++m_rebuildCount;
        // The part already in the buffer. If nothing overlaps, as after a long jump, the whole
        // rectangle is filled.
        const CompassTexRect o{std::max(need.x0, m_valid.x0), std::max(need.y0, m_valid.y0),
                               std::min(need.x1, m_valid.x1), std::min(need.y1, m_valid.y1)};
        if (o.x0 >= o.x1 || o.y0 >= o.y1) {
            FillBand(need);
        } else {
            // The strips above and below run the full width, those left and right only the
            // overlap's height, so no block is copied twice. Moving from 0..128 to 16..144 in x
            // with y unchanged at 0..128 leaves only the strip 128..144, 128 blocks instead of
            // 1024.
            const CompassTexRect bands[4] = {{need.x0, need.y0, need.x1, o.y0},
                                             {need.x0, o.y1, need.x1, need.y1},
                                             {need.x0, o.y0, o.x0, o.y1},
                                             {o.x1, o.y0, need.x1, o.y1}};
            for (const CompassTexRect& b : bands)
                if (b.x0 < b.x1 && b.y0 < b.y1)
                    FillBand(b);
        }
        // Replaced, not merged with the old rectangle: the new bands may have overwritten blocks
        // outside need.
        m_valid = need;
        MakeTexture();
    }
    PlaceDisc(centre, rotation);
}

// Builds a unit rectangle with three texture layers, then places it and gives it a first rotation.
// Whether the art is present is decided here, and Draw leaves the model out if it is not.
CCompassModel::CCompassModel(const CompassRect& rect) : m_rect(rect) {
    // Without its art the face has nothing to show: its layers would blend
    // the graphics core's placeholders into an opaque square.
    m_artPresent = CompassArtPresent(COMPASS_FACE_ART[0]);
    HGrTexture textures[3] = {nullptr, nullptr, nullptr};
    for (uint32_t i = 0; i < 3; ++i) {
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(COMPASS_FACE_ART[i], path);
        textures[i] = GrTextureLoad(path, 0);
    }
    // The arrays run in parallel with textures, one entry per layer. Layer 0 uses texture
    // transform 0, which Update turns; layer 1 uses transform 1, which is set once below.
    const uint32_t ops[3] = {7, 7, 14};
    const uint32_t flags[3] = {2432, 2432, 1051008};
    const uint32_t transforms[3] = {0, 1, 0xffffffffu};
    HGrMaterial material =
        GrMaterialCreate(3, textures, ops, flags, nullptr, transforms, COMPASS_MATERIAL_FLAGS, 15);
    m_model = GrBuildRectModel(GrBuildRectDesc{0, 0, 1, 1}, 0, GR_BUILD_RECT_TEXTURE, material);
    for (HGrTexture t : textures)
        if (t)
            HandleClose(HandleFrom(t));
    if (material)
        HandleClose(HandleFrom(material));
    if (!m_model)
        return;
    GrModelSetSortGroup(m_model, COMPASS_SORT_GROUP);
    // Layer 1 stands still.
    CompassFlipTextureUpright(m_model, 1);
    Place();
    Update(CompassVec{0, 1});
}

CCompassModel::~CCompassModel() {
    if (m_model)
        HandleClose(HandleFrom(m_model));
}

// Scales by the width alone from the rectangle's x0, y0 corner, so the rectangle is taken to be
// square. The model must exist; both callers check that first.
void CCompassModel::Place() {
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    const float w = m_rect.Width();
    GrTransformScaleTranslate(GR_TRANSFORM_WORLD, Coord3f{w, w, w},
                              Coord3f{m_rect.x0, m_rect.y0, 0});
    GrModelSetTransform(m_model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

// Unlike the map's SetRect this moves the model at once, because Update changes only the texture
// transform.
void CCompassModel::SetRect(const CompassRect& rect) {
    m_rect = rect;
    if (m_model)
        Place();
}

void CCompassModel::Draw(FrameId frameId) {
    if (m_model && m_artPresent && FrameContentIsRebuilding(frameId, COMPASS_FACE_CONTENT_LAYER))
        FrameContentAddModels(frameId, 1, &m_model, COMPASS_FACE_CONTENT_LAYER);
}

// Turns the layer on texture transform 0 about the texture's middle: coordinates are halved,
// rotated and then moved by 0.5, so the origin stays at (0.5, 0.5) for any rotation. The rotation
// must have length 1 here too.
void CCompassModel::Update(CompassVec rotation) {
    if (!m_model)
        return;
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    GrTransformLoadIdentity(GR_TRANSFORM_TEXTURE);
    GrTransformTranslate(GR_TRANSFORM_TEXTURE, Coord3f{0.5f, 0.5f, 0});
    const float row0[4] = {rotation.x, -rotation.y, 0, 0};
    const float row1[4] = {rotation.y, rotation.x, 0, 0};
    const float row2[4] = {0, 0, 1, 0};
    GrTransformApplyAxes(GR_TRANSFORM_TEXTURE, row0, row1, row2);
    GrTransformScaleUniform(GR_TRANSFORM_TEXTURE, 0.5f);
    GrTransformCommit(GR_TRANSFORM_TEXTURE);
    GrModelSetTextureTransform(m_model, 0);
    GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
}
