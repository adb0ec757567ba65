// Quad models for frame content: textured quads, art quads, nine-slice
// panels, stippled outlines and the art texture cache. See
// Engine/Frame/FrameDraw.h.
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Math.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"

#include <cmath>

namespace {

// Builds vertex and index arrays from a rect given as left, bottom, right, top, then joins them
// with a material into a model through Finish. Art models take their texture from s_art, a cache
// keyed by file name that loads a file on first use; outlines build a small pattern texture of
// their own. Functions that make a material here close their handle once the model exists, whereas
// FrameModelCreateQuad leaves the given material to its caller. The array functions touch no
// graphics objects and can be used alone.
constexpr uint32_t ART_QUAD_FLAGS = 0x180;
constexpr uint32_t ART_FLAGS_DEFAULT = 0x12;
constexpr uint32_t ART_FLAGS_KEEP = 0x100000;  // the caller's layer flags stand as given
constexpr uint32_t ART_EFFECT_OPS = 13;        // texture operations from here sort in order 12
constexpr uint32_t ART_EFFECT_SORT = 12;
constexpr uint32_t OUTLINE_TEXOP = 7;

// Owns one texture handle, closed when the entry is deleted. Users get duplicates, so their
// handles do not depend on the entry.
struct ArtEntry : THashKeyStr<char16_t, true> {
    explicit ArtEntry(const char16_t* name) : THashKeyStr(name) {}
    ~ArtEntry() override {
        HandleClose(HandleFrom(texture));
    }
    THashLink<ArtEntry> link;
    HGrTexture texture = nullptr;
};

THash<ArtEntry> s_art{&ArtEntry::link};

// The common last step of the model builders. The material stays the caller's to close; the
// returned model is the caller's too.
HGrModel Finish(uint32_t vertexCount, const FrameQuadVertex* vertices, uint32_t indexCount,
                const uint16_t* indices, HGrMaterial material) {
    HGrGeoset geoset =
        GrGeosetCreate(vertexCount, FRAME_QUAD_FVF, vertices, indexCount, indices, 0);
    ASSERT_TEXT(geoset, "geoset");
    HHandle geometry = HandleFrom(geoset);
    HGrModel model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    // Closed after the model was created from it; without this each model would leave a geoset
    // handle open.
    HandleClose(geometry);
    ASSERT_TEXT(model, "model");
    GrModelSetDebugId(model, FRAME_MODEL_DEBUG_ID);
    GrModelSetSortGroup(model, FRAME_MODEL_SORT_GROUP);
    // The vertices already hold the rect's coordinates, so the world transform is set to identity
    // before the model's transform is set.
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    GrModelSetTransform(model, 0);
    return model;
}

// The dimensions come from the caller and texture coordinates are divided by them, so they are
// checked here: 256 by 128 passes, 128 by 256 fails the last test. Fractions are cut off before
// the power-of-two test.
void CheckArt(const char16_t* artFilename, const float artDims[2]) {
    ASSERT_TEXT(artFilename, "artFilename");
    ASSERT_TEXT(MathIsPow2(uint32_t(artDims[0])), "MathIsPow2(artDims.x)");
    ASSERT_TEXT(MathIsPow2(uint32_t(artDims[1])), "MathIsPow2(artDims.y)");
    ASSERT_TEXT(artDims[0] >= artDims[1], "artDims.x >= artDims.y");
}

// One axis of the nine-slice: the inner edges and their texture coordinates.
void SliceAxis(float lo, float hi, float nearInset, float farInset, float dim, float* innerLo,
               float* innerHi, float* coordLo, float* coordHi) {
    // Half a texel in texture coordinates; it keeps samples on texel centres at the border.
    const float half = 0.5f / dim;
    // A rect may run backwards to mirror the image; the insets then have to point the other way to
    // stay inward.
    const bool mirrored = hi <= lo;
    *innerLo = mirrored ? lo - nearInset : lo + nearInset;
    *innerHi = mirrored ? hi + farInset : hi - farInset;
    const bool ordered = mirrored ? *innerHi <= *innerLo : *innerHi > *innerLo;
    // The insets fit, so they keep their full size. Coordinates are squeezed into the range half
    // to 1 - half: with dim 64 and both insets 16, 0.25 becomes 0.25390625 and 0.75 becomes
    // 0.74609375.
    if (ordered) {
        *coordLo = nearInset / dim * (1 - 2 * half) + half;
        *coordHi = (1 - farInset / dim) * (1 - 2 * half) + half;
        return;
    }
    // The insets meet or overlap, so the middle band shrinks to nothing and the length is shared
    // in proportion to them. From 0 to 20 with insets of 16 each, the split is 10 and with dim 64
    // the coordinates are 0.15625 and 0.84375: the borders are cropped, not squashed. The divisor
    // is above zero, as this case needs insets that together at least fill the length.
    const float split = lo + (hi - lo) * nearInset / (nearInset + farInset);
    *innerLo = *innerHi = split;
    *coordLo = std::fabs(split - lo) / dim;
    *coordHi = 1 - std::fabs(hi - split) / dim;
}

}  // namespace

// The window is left, top, right, bottom in texture space, where v grows downwards, so the rect's
// bottom vertices take window[3]. Both triangles run clockwise with y up.
void FrameQuadArrays(const float rect[4], const float window[4], FrameQuadVertex vertices[4],
                     uint16_t indices[6]) {
    vertices[0] = {rect[0], rect[1], 0, window[0], window[3]};
    vertices[1] = {rect[2], rect[1], 0, window[2], window[3]};
    vertices[2] = {rect[0], rect[3], 0, window[0], window[1]};
    vertices[3] = {rect[2], rect[3], 0, window[2], window[1]};
    const uint16_t order[6] = {0, 2, 1, 1, 2, 3};
    for (unsigned i = 0; i < 6; ++i)
        indices[i] = order[i];
}

void FrameArtWindow(const float artDims[2], const float texPos[2], const float texSize[2],
                    float window[4]) {
    // Moved half a texel inwards on each side so that filtering does not pick up neighbouring art
    // in the same texture. With width 256, position 32 and size 64, u runs from 32.5 / 256 to 95.5
    // / 256; a size of 1 gives the same coordinate twice.
    window[0] = (texPos[0] + 0.5f) / artDims[0];
    window[1] = (texPos[1] + 0.5f) / artDims[1];
    window[2] = (texPos[0] + texSize[0] - 0.5f) / artDims[0];
    window[3] = (texPos[1] + texSize[1] - 0.5f) / artDims[1];
}

void FrameSlicedArrays(const float rect[4], const float insets[4], const float artDims[2],
                       FrameQuadVertex vertices[FRAME_SLICED_VERTICES],
                       uint16_t indices[FRAME_SLICED_INDICES]) {
    const float x0 = rect[0], y0 = rect[1], x1 = rect[2], y1 = rect[3];
    float ix0, ix1, uA, uB, iy0, iy1, vA, vB;
    // The insets follow the rect's order: left, bottom, right, top.
    SliceAxis(x0, x1, insets[0], insets[2], artDims[0], &ix0, &ix1, &uA, &uB);
    SliceAxis(y0, y1, insets[1], insets[3], artDims[1], &iy0, &iy1, &vA, &vB);
    const float hu = 0.5f / artDims[0], hv = 0.5f / artDims[1];
    // The texture's top band (bottom texels tall) goes to the screen's top
    // band: vA belongs to the upper inner edge, vB to the lower one.
    const float xs[4] = {x0, ix0, ix1, x1}, us[4] = {hu, uA, uB, 1 - hu};
    const float ys[4] = {y0, iy0, iy1, y1}, vs[4] = {1 - hv, vB, vA, hv};
    // Each vertex as {column, row} of the grid above.
    const uint8_t grid[FRAME_SLICED_VERTICES][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {2, 0}, {3, 0},
                                                    {3, 1}, {2, 1}, {2, 2}, {3, 2}, {3, 3}, {2, 3},
                                                    {0, 2}, {1, 2}, {1, 3}, {0, 3}};
    for (unsigned i = 0; i < FRAME_SLICED_VERTICES; ++i)
        vertices[i] = {xs[grid[i][0]], ys[grid[i][1]], 0, us[grid[i][0]], vs[grid[i][1]]};
    // Nine cells of two triangles each, with the same winding as FrameQuadArrays; the centre is 2,
    // 8, 7 and 2, 13, 8. The numbers refer to the vertex order in grid, so the two tables must
    // change together. Cells of a collapsed middle band simply have no area.
    const uint16_t order[FRAME_SLICED_INDICES] = {
        0, 2,  1, 0, 3,  2,  1,  7,  4,  1,  2,  7,  2,  8,  7, 2,  13, 8,
        3, 13, 2, 3, 12, 13, 4,  6,  5,  4,  7,  6,  7,  9,  6, 7,  8,  9,
        8, 10, 9, 8, 11, 10, 12, 14, 13, 12, 15, 14, 13, 11, 8, 13, 14, 11};
    for (unsigned i = 0; i < FRAME_SLICED_INDICES; ++i)
        indices[i] = order[i];
}

void FrameOutlineArrays(const float rect[4], FrameQuadVertex vertices[FRAME_OUTLINE_VERTICES],
                        uint16_t indices[FRAME_OUTLINE_INDICES]) {
    const float x0 = rect[0], y0 = rect[1], x1 = rect[2], y1 = rect[3];
    const float dim = float(FRAME_OUTLINE_PATTERN_DIM);
    // Edge lengths in pattern widths: an edge three patterns long runs u from 0 to 3, so the
    // stipple repeats instead of stretching.
    const float across = (x1 - x0) / dim, up = (y1 - y0) / dim;
    // Each edge has its own two vertices, because a corner needs a different u for its horizontal
    // and its vertical edge. v stays 0, since the rows of the pattern are alike.
    vertices[0] = {x0, y0, 0, 0, 0};
    vertices[1] = {x1, y0, 0, across, 0};
    vertices[2] = {x0, y1, 0, 0, 0};
    vertices[3] = {x1, y1, 0, across, 0};
    vertices[4] = {x0, y0, 0, 0, 0};
    vertices[5] = {x0, y1, 0, up, 0};
    vertices[6] = {x1, y0, 0, 0, 0};
    vertices[7] = {x1, y1, 0, up, 0};
    // One degenerate triangle per edge: wireframe fill draws it as the edge.
    const uint16_t order[FRAME_OUTLINE_INDICES] = {0, 1, 1, 2, 3, 3, 4, 5, 5, 6, 7, 7};
    for (unsigned i = 0; i < FRAME_OUTLINE_INDICES; ++i)
        indices[i] = order[i];
}

void FrameOutlinePatternRow(uint32_t argb, uint32_t patternMask,
                            uint32_t row[FRAME_OUTLINE_PATTERN_DIM]) {
    // Bit 0 is the first pixel: mask 0x5 colours pixels 0 and 2 and leaves the others fully
    // transparent.
    for (unsigned i = 0; i < FRAME_OUTLINE_PATTERN_DIM; ++i)
        row[i] = (patternMask >> i) & 1 ? argb : 0;
}

HGrModel FrameModelCreateQuad(const float rect[4], const float texPos[2], const float texEnd[2],
                              HGrMaterial material) {
    // The coordinates are used exactly as given, without the half-texel inset of FrameArtWindow.
    const float window[4] = {texPos[0], texPos[1], texEnd[0], texEnd[1]};
    FrameQuadVertex vertices[4];
    uint16_t indices[6];
    FrameQuadArrays(rect, window, vertices, indices);
    return Finish(4, vertices, 6, indices, material);
}

// Loads a file at most once while its entry lasts. The caller must close the returned handle; the
// entry keeps its own.
HGrTexture FrameArtTexture(const char16_t* artFilename) {
    ASSERT_TEXT(artFilename, "artFilename");
    ArtEntry* entry = s_art.Find(artFilename);
    if (!entry) {
        entry = new ArtEntry(artFilename);
        // A file that cannot be read logs once and shows the transparent placeholder.
        entry->texture = GrTextureLoad(artFilename, FRAME_ART_TEXTURE_FLAGS);
        s_art.Add(entry);
    }
    return HandleAs<HGrTexture>(HandleDuplicate(HandleFrom(entry->texture)));
}

// Looks up without loading and returns null for a name not in the cache. The handle is the entry's
// own: the caller must not close it, and it lasts only until FrameClearArtCache.
HGrTexture FrameArtTextureCached(const char16_t* artFilename) {
    const ArtEntry* entry = s_art.Find(artFilename);
    return entry ? entry->texture : nullptr;
}

HGrMaterial FrameArtMaterialCreate(const char16_t* artFilename, uint32_t texOp, uint32_t flags) {
    HGrTexture texture = FrameArtTexture(artFilename);
    // Unless the keep bit is set, the default bits are added: 0x180 becomes 0x192. With it, the
    // flags go on unchanged, the keep bit included.
    const uint32_t layerFlags = flags & ART_FLAGS_KEEP ? flags : flags | ART_FLAGS_DEFAULT;
    // Operation 12 still sorts by default, 13 is the first with the effect order.
    const uint32_t sortOrder = texOp < ART_EFFECT_OPS ? GR_SORT_DEFAULT : ART_EFFECT_SORT;
    HGrMaterial material = GrMaterialCreate(1, &texture, &texOp, &layerFlags, nullptr, nullptr,
                                            FRAME_MATERIAL_FLAGS, sortOrder);
    // This closes the duplicate from FrameArtTexture, not the cache's handle, so the next request
    // for the file needs no load.
    HandleClose(HandleFrom(texture));
    return material;
}

HGrModel FrameModelCreateArtQuad(const float rect[4], const char16_t* artFilename,
                                 const float artDims[2], const float texPos[2],
                                 const float texSize[2], uint32_t texOp, uint32_t flags) {
    CheckArt(artFilename, artDims);
    float window[4];
    FrameArtWindow(artDims, texPos, texSize, window);
    FrameQuadVertex vertices[4];
    uint16_t indices[6];
    FrameQuadArrays(rect, window, vertices, indices);
    // The quad bits are added even when the caller asks to keep its flags; sliced panels do not
    // get them.
    HGrMaterial material = FrameArtMaterialCreate(artFilename, texOp, flags | ART_QUAD_FLAGS);
    HGrModel model = Finish(4, vertices, 6, indices, material);
    HandleClose(HandleFrom(material));
    return model;
}

HGrModel FrameModelCreateArtSliced(const float rect[4], const float insets[4],
                                   const char16_t* artFilename, const float artDims[2],
                                   uint32_t texOp, uint32_t flags) {
    CheckArt(artFilename, artDims);
    FrameQuadVertex vertices[FRAME_SLICED_VERTICES];
    uint16_t indices[FRAME_SLICED_INDICES];
    // The insets serve both as sizes in the rect's units and as texel counts, so borders are drawn
    // one texel per unit when they fit.
    FrameSlicedArrays(rect, insets, artDims, vertices, indices);
    HGrMaterial material = FrameArtMaterialCreate(artFilename, texOp, flags);
    HGrModel model =
        Finish(FRAME_SLICED_VERTICES, vertices, FRAME_SLICED_INDICES, indices, material);
    HandleClose(HandleFrom(material));
    return model;
}

HGrModel FrameModelCreateOutline(const float rect[4], uint32_t argb, uint32_t patternMask) {
    const Coord2u dims{FRAME_OUTLINE_PATTERN_DIM, FRAME_OUTLINE_PATTERN_DIM};
    void** image = ImgMemAlloc(GR_FORMAT_ARGB8888, dims, 1, nullptr);
    auto* pixels = static_cast<uint32_t*>(image[0]);
    FrameOutlinePatternRow(argb, patternMask, pixels);
    // Row 0 is the source, so copying starts at row 1. With all rows alike, the fixed v of the
    // outline's vertices reads the same pattern wherever it samples.
    for (unsigned y = 1; y < FRAME_OUTLINE_PATTERN_DIM; ++y)
        for (unsigned x = 0; x < FRAME_OUTLINE_PATTERN_DIM; ++x)
            pixels[y * FRAME_OUTLINE_PATTERN_DIM + x] = pixels[x];
    HGrTexture texture =
        GrTextureCreate(image, GR_FORMAT_ARGB8888, dims, 1, FRAME_ART_TEXTURE_FLAGS);
    // Freed only after the texture was created from it, and not needed afterwards.
    GrImageFree(image);
    const uint32_t texOp = OUTLINE_TEXOP, layerFlags = FRAME_OUTLINE_LAYER_FLAGS;
    HGrMaterial material = GrMaterialCreate(1, &texture, &texOp, &layerFlags, nullptr, nullptr,
                                            FRAME_MATERIAL_FLAGS, GR_SORT_DEFAULT);
    // This texture is not in the art cache, so each outline makes its own and this handle must be
    // closed here.
    HandleClose(HandleFrom(texture));
    FrameQuadVertex vertices[FRAME_OUTLINE_VERTICES];
    uint16_t indices[FRAME_OUTLINE_INDICES];
    FrameOutlineArrays(rect, vertices, indices);
    HGrModel model =
        Finish(FRAME_OUTLINE_VERTICES, vertices, FRAME_OUTLINE_INDICES, indices, material);
    HandleClose(HandleFrom(material));
    return model;
}

uint32_t FrameArtCacheCount() {
    uint32_t count = 0;
    // Counts by walking the whole cache, so the cost grows with its size.
    for (ArtEntry* entry = s_art.Head(); entry; entry = s_art.Next(entry))
        ++count;
    return count;
}

void FrameClearArtCache() {
    // Deleting an entry closes its texture handle. Handles from FrameArtTexture are duplicates and
    // still need closing by their holders; those from FrameArtTextureCached must no longer be
    // used. The next request for a file loads it again.
    s_art.DeleteAll();
}
