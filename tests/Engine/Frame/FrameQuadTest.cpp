// Quad models: the exact vertex and index arrays of quads, art quads,
// nine-slice panels and outlines, and the art texture cache.
#include "Engine/Frame/FrameDraw.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTextureInt.h"
#include "tests/TestUtil/Frame/FrameHarness.h"
#include "tests/TestUtil/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Vertex = FrameQuadVertex;

// Compares as many vertices as want holds, so got must point to at least that many; the pointer
// carries no length. Positions and texture coordinates may differ by float rounding, but z has to
// be exactly 0, whatever want says.
void ExpectVertices(const Vertex* got, const std::vector<Vertex>& want) {
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE("vertex " + std::to_string(i));
        EXPECT_FLOAT_EQ(got[i].x, want[i].x);
        EXPECT_FLOAT_EQ(got[i].y, want[i].y);
        EXPECT_EQ(got[i].z, 0.0f);
        EXPECT_FLOAT_EQ(got[i].u, want[i].u);
        EXPECT_FLOAT_EQ(got[i].v, want[i].v);
    }
}

TEST(FrameQuad, QuadMapsTheWindowWithVDownward) {
    const float rect[4] = {10, 20, 30, 60}, window[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    Vertex v[4];
    uint16_t idx[6];
    FrameQuadArrays(rect, window, v, idx);
    // The rectangle is x0, y0, x1, y1 and the window u0, v0, u1, v1. The edge at y = 20 takes the
    // larger v, 1.0, and the edge at y = 60 takes 0.5, so v falls as y rises.
    ExpectVertices(v, {{10, 20, 0, 0.25f, 1.0f},
                       {30, 20, 0, 0.75f, 1.0f},
                       {10, 60, 0, 0.25f, 0.5f},
                       {30, 60, 0, 0.75f, 0.5f}});
    // The two triangles share the edge from 1 to 2 and turn the same way, so neither would be
    // culled without the other.
    EXPECT_EQ(std::vector<uint16_t>(idx, idx + 6), (std::vector<uint16_t>{0, 2, 1, 1, 2, 3}));
}

TEST(FrameQuad, ArtWindowIsTexelCentred) {
    const float dims[2] = {64, 64}, pos[2] = {0, 0}, size[2] = {32, 32};
    float window[4];
    FrameArtWindow(dims, pos, size, window);
    // The window runs from the middle of the first texel to the middle of the last: 0 + 0.5 and 0
    // + 32 - 0.5, each over 64. Sampling at its edge then does not blend in texels beyond the
    // part.
    EXPECT_FLOAT_EQ(window[0], 0.5f / 64);
    EXPECT_FLOAT_EQ(window[1], 0.5f / 64);
    EXPECT_FLOAT_EQ(window[2], 31.5f / 64);
    EXPECT_FLOAT_EQ(window[3], 31.5f / 64);
    const float wide[2] = {128, 32}, at[2] = {32, 8}, part[2] = {16, 8};
    // Art that is not square and a part away from the origin show that each axis uses its own
    // size: the right edge is (32 + 16 - 0.5) / 128 and the far v edge (8 + 8 - 0.5) / 32.
    FrameArtWindow(wide, at, part, window);
    EXPECT_FLOAT_EQ(window[0], 32.5f / 128);
    EXPECT_FLOAT_EQ(window[1], 8.5f / 32);
    EXPECT_FLOAT_EQ(window[2], 47.5f / 128);
    EXPECT_FLOAT_EQ(window[3], 15.5f / 32);
}

// Nine cells of two triangles give 18 triangles, 54 indices. The centre cell, for one, is 2, 8, 7
// and 2, 13, 8.
const std::vector<uint16_t> SLICED_INDICES = {
    0, 2, 1, 0, 3, 2, 1, 7, 4, 1, 2,  7, 2, 8,  7,  2,  13, 8,  3,  13, 2,  3,  12, 13, 4,  6,  5,
    4, 7, 6, 7, 9, 6, 7, 8, 9, 8, 10, 9, 8, 11, 10, 12, 14, 13, 12, 15, 14, 13, 11, 8,  13, 14, 11};

// The vertices of a grid {xs} x {ys} in the panel's numbering.
std::vector<Vertex> Grid(const float xs[4], const float us[4], const float ys[4],
                         const float vs[4]) {
    // Pairs of column and row. The vertices come in fours, one corner patch after another: 0 to 3
    // lower left, 4 to 7 lower right, 8 to 11 upper right, 12 to 15 upper left. Vertex 13 is
    // column 1, row 2, so it takes xs[1] and ys[2].
    const int cells[16][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {2, 0}, {3, 0}, {3, 1}, {2, 1},
                              {2, 2}, {3, 2}, {3, 3}, {2, 3}, {0, 2}, {1, 2}, {1, 3}, {0, 3}};
    std::vector<Vertex> out;
    for (const auto& c : cells)
        out.push_back({xs[c[0]], ys[c[1]], 0, us[c[0]], vs[c[1]]});
    return out;
}

TEST(FrameQuad, NineSliceWithRoomForTheCentre) {
    // 64 x 32 art, insets left 8, bottom 4, right 16, top 12.
    const float rect[4] = {100, 200, 300, 260}, insets[4] = {8, 4, 16, 12}, dims[2] = {64, 32};
    Vertex v[16];
    uint16_t idx[54];
    FrameSlicedArrays(rect, insets, dims, v, idx);
    const float hu = 0.5f / 64, hv = 0.5f / 32;
    // The insets are taken off in units of the rectangle: 100 + 8 and 300 - 16 here, 200 + 4 and
    // 260 - 12 for the rows.
    const float xs[4] = {100, 108, 284, 300};
    // Inner coordinates are squeezed into the range between the outer half texels. The left inset
    // is 8 / 64 = 0.125, and 0.125 x (1 - 1/64) + 1/128 gives about 0.1309.
    const float us[4] = {hu, 8.0f / 64 * (1 - 2 * hu) + hu, (1 - 16.0f / 64) * (1 - 2 * hu) + hu,
                         1 - hu};
    const float ys[4] = {200, 204, 248, 260};
    // The lower inner edge takes the top band's coordinate and the upper one the bottom band's.
    const float vs[4] = {1 - hv, (1 - 12.0f / 32) * (1 - 2 * hv) + hv,
                         4.0f / 32 * (1 - 2 * hv) + hv, hv};
    ExpectVertices(v, Grid(xs, us, ys, vs));
    EXPECT_EQ(std::vector<uint16_t>(idx, idx + 54), SLICED_INDICES);
}

TEST(FrameQuad, NineSliceTooNarrowSplitsProportionally) {
    // 12 units wide against insets 8 + 16: split at 12 x 8 / 24 = 4, no centre column.
    const float rect[4] = {0, 0, 12, 100}, insets[4] = {8, 10, 16, 10}, dims[2] = {64, 64};
    Vertex v[16];
    uint16_t idx[54];
    FrameSlicedArrays(rect, insets, dims, v, idx);
    const float hu = 0.5f / 64, hv = 0.5f / 64;
    // The two inner columns meet at x = 4 but keep different u. The left band shows 4 texels and
    // the right one 8, as many as they are units wide, so the art is cropped and not squashed.
    // These two values carry no half-texel scaling.
    const float xs[4] = {0, 4, 4, 12}, us[4] = {hu, 4.0f / 64, 1 - 8.0f / 64, 1 - hu};
    // 100 units have room for 10 + 10, so the rows are laid out as usual; the two axes are decided
    // separately.
    const float ys[4] = {0, 10, 90, 100};
    const float vs[4] = {1 - hv, (1 - 10.0f / 64) * (1 - 2 * hv) + hv,
                         10.0f / 64 * (1 - 2 * hv) + hv, hv};
    ExpectVertices(v, Grid(xs, us, ys, vs));
    // Too low as well: the rows meet at the proportional point too.
    const float flat[4] = {0, 0, 200, 10}, low[4] = {8, 9, 8, 3};
    FrameSlicedArrays(flat, low, dims, v, idx);
    EXPECT_FLOAT_EQ(v[2].y, 7.5f);  // 10 x 9 / 12
    EXPECT_FLOAT_EQ(v[13].y, 7.5f);
    // Of the 10 units the bottom band gets 7.5 and the top band 2.5. The lower inner row carries
    // the top band's coordinate, hence 2.5 here and 7.5 for vertex 13.
    EXPECT_FLOAT_EQ(v[2].v, 1 - 2.5f / 64);
    EXPECT_FLOAT_EQ(v[13].v, 7.5f / 64);
}

TEST(FrameQuad, NineSliceMirrored) {
    // x0 lies right of x1, so the insets are applied towards the other side.
    const float rect[4] = {100, 0, 0, 50}, insets[4] = {10, 5, 20, 5}, dims[2] = {64, 64};
    Vertex v[16];
    uint16_t idx[54];
    FrameSlicedArrays(rect, insets, dims, v, idx);
    EXPECT_FLOAT_EQ(v[1].x, 90);  // ix0 = x0 - left
    EXPECT_FLOAT_EQ(v[4].x, 20);  // ix1 = x1 + right
    // The u values do not swap with the edges: vertex 0, now at x = 100, still has the left end of
    // the art, and so the picture is mirrored.
    EXPECT_FLOAT_EQ(v[0].u, 0.5f / 64);
    EXPECT_FLOAT_EQ(v[5].u, 1 - 0.5f / 64);
}

TEST(FrameQuad, OutlineEdgesAreDegenerateTriangles) {
    const float rect[4] = {0, 0, 64, 16};
    Vertex v[8];
    uint16_t idx[12];
    FrameOutlineArrays(rect, v, idx);
    // Each edge has two vertices of its own, eight in all, because u starts again at 0 along each
    // one. It grows by 1 in 32 units: the edge of 64 ends at 2, the edge of 16 at 0.5.
    ExpectVertices(v, {{0, 0, 0, 0, 0},
                       {64, 0, 0, 2, 0},
                       {0, 16, 0, 0, 0},
                       {64, 16, 0, 2, 0},
                       {0, 0, 0, 0, 0},
                       {0, 16, 0, 0.5f, 0},
                       {64, 0, 0, 0, 0},
                       {64, 16, 0, 0.5f, 0}});
    EXPECT_EQ(std::vector<uint16_t>(idx, idx + 12),
              (std::vector<uint16_t>{0, 1, 1, 2, 3, 3, 4, 5, 5, 6, 7, 7}));
}

TEST(FrameQuad, OutlinePatterns) {
    uint32_t row[32];
    FrameOutlinePatternRow(0xff112233, 0xffffffff, row);
    for (unsigned i = 0; i < 32; ++i)
        EXPECT_EQ(row[i], 0xff112233u) << i;
    // The sixteen low bits of the mask colour the first sixteen entries; entries under clear bits
    // become 0, fully transparent, and not a second colour.
    FrameOutlinePatternRow(0xff112233, 0x0000ffff, row);
    for (unsigned i = 0; i < 32; ++i)
        EXPECT_EQ(row[i], i < 16 ? 0xff112233u : 0u) << i;
}

// The models themselves, on the harness's recorded device.
class FrameQuadModels : public CFrameHarness {};

TEST_F(FrameQuadModels, ModelsCarryTheFrameMarks) {
    Run([] {
        const float rect[4] = {0, 0, 10, 10}, dims[2] = {64, 64}, pos[2] = {0, 0},
                    size[2] = {32, 32}, insets[4] = {4, 4, 4, 4};
        HGrModel models[3] = {
            FrameModelCreateArtQuad(rect, u"ui\\panel.tga", dims, pos, size, 7, 0),
            FrameModelCreateArtSliced(rect, insets, u"ui\\panel.tga", dims, 7, 0),
            FrameModelCreateOutline(rect, 0xffffffff, 0x0000ffff)};
        for (HGrModel model : models) {
            // A plain pointer taken from the handle, so the checks come before the handle is
            // closed.
            CIGrModel* object = IGrModelFromHandle(model);
            EXPECT_EQ(object->m_debugId, FRAME_MODEL_DEBUG_ID);
            EXPECT_EQ(object->m_sortGroup, FRAME_MODEL_SORT_GROUP);
            EXPECT_EQ(object->m_submodel.Count(), 1u);
            HandleClose(HandleFrom(model));
        }
    });
}

TEST_F(FrameQuadModels, ArtCacheIgnoresCaseAndMissingArtIsLoggedNotAsserted) {
    Run([] {
        // The capture has to be in place before the first request, or the report of the absent
        // file could go by unseen.
        CLogCapture log;
        HGrTexture a = FrameArtTexture(u"Ui\\Missing.tga");
        HGrTexture b = FrameArtTexture(u"UI\\MISSING.TGA");
        EXPECT_EQ(FrameArtCacheCount(), 1u);
        // Both spellings lead to the same texture data, not just to equal contents.
        EXPECT_EQ(IGrTextureFromHandle(HandleFrom(a))->m_data,
                  IGrTextureFromHandle(HandleFrom(b))->m_data);
        // Asking for its size completes the read still in progress.
        Coord2u dims{};
        uint32_t levels = 0, flags = 0;
        const uint32_t id = IGrTextureFromHandle(HandleFrom(a))->m_data->m_id;
        IGrDeviceCallbacks().TextureGetDesc(id, &dims, &levels, &flags);
        EXPECT_EQ(dims.x, 4u);
        unsigned missing = 0;
        // The pattern leaves out the first letter to match "Missing" as well as "missing". Each
        // hit adds 1, and one line is expected although the art was asked for twice.
        for (const std::u16string& line : log.DrainText())
            missing += line.find(u"issing") != std::u16string::npos;
        EXPECT_EQ(missing, 1u);
        // Both results are closed, one per request, even though they share their data; the cache
        // entry itself goes with FrameClearArtCache.
        HandleClose(HandleFrom(a));
        HandleClose(HandleFrom(b));
        FrameClearArtCache();
        EXPECT_EQ(FrameArtCacheCount(), 0u);
    });
}

}  // namespace
