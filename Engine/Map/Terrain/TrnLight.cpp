#include "Engine/Map/Terrain/TrnLight.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Map/Terrain/TrnCodec.h"

namespace {

// Unit normal of the triangle (a, b, p): (p - b) x (a - b).
Coord3f TriangleNormal(const Coord3f& a, const Coord3f& b, const Coord3f& p) {
    const Coord3f u{p.x - b.x, p.y - b.y, p.z - b.z};
    const Coord3f v{a.x - b.x, a.y - b.y, a.z - b.z};
    Coord3f n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
    MathNormalizeFast(&n);
    return n;
}

// Height at (x, y) of a tiled-order field; the caller keeps it inside.
inline float HeightAt(const float* heights, uint32_t tilesPerRow, uint32_t x, uint32_t y) {
    const uint32_t tile = (y / TRN_CHUNK_SIZE) * tilesPerRow + x / TRN_CHUNK_SIZE;
    return heights[size_t(tile) * TRN_TILE_SAMPLES + (y % TRN_CHUNK_SIZE) * TRN_CHUNK_SIZE +
                   x % TRN_CHUNK_SIZE];
}

}  // namespace

uint8_t TrnVertexIntensity(float centre, float prevRow, float nextRow, float prevCol, float nextCol,
                           const Coord3f& light) {
    ASSERT_TEXT(light.y == 0.0f, "the light direction has no y component");
    const Coord3f u{0, -TRN_XY_DIST, prevRow};
    const Coord3f w{-TRN_XY_DIST, 0, prevCol};
    const Coord3f c{0, 0, centre};
    const Coord3f e{TRN_XY_DIST, 0, nextCol};
    const Coord3f d{0, TRN_XY_DIST, nextRow};
    const Coord3f n1 = TriangleNormal(u, c, w);
    const Coord3f n2 = TriangleNormal(u, e, c);
    const Coord3f n3 = TriangleNormal(w, c, d);
    const Coord3f n4 = TriangleNormal(c, e, d);
    Coord3f n{n1.x + n2.x + n3.x + n4.x, n1.y + n2.y + n3.y + n4.y, n1.z + n2.z + n3.z + n4.z};
    MathNormalizeFast(&n);
    float dot = n.x * light.x + n.z * light.z;
    dot = dot < 0.0f ? 0.0f : dot > 1.0f ? 1.0f : dot;
    const float dark = 1.0f - dot;
    const float dark2 = dark * dark;
    return uint8_t(MathRoundUnsigned(255.0f * (1.0f - dark2 * dark2)));
}

void TrnIntensityComputeAll(Coord2u dims, const Coord3f& light, const float* heights,
                            TArray<uint8_t>* out) {
    ASSERT_TEXT(dims.x % TRN_CHUNK_SIZE == 0 && dims.y % TRN_CHUNK_SIZE == 0,
                "dims are whole tiles");
    const uint32_t tilesPerRow = dims.x / TRN_CHUNK_SIZE;
    uint8_t* result = out->AddCount(dims.x * dims.y);
    for (uint32_t ty = 0; ty < dims.y / TRN_CHUNK_SIZE; ++ty) {
        for (uint32_t tx = 0; tx < tilesPerRow; ++tx) {
            for (uint32_t r = 0; r < TRN_CHUNK_SIZE; ++r) {
                const uint32_t y = ty * TRN_CHUNK_SIZE + r;
                for (uint32_t col = 0; col < TRN_CHUNK_SIZE; ++col) {
                    const uint32_t x = tx * TRN_CHUNK_SIZE + col;
                    const float z = HeightAt(heights, tilesPerRow, x, y);
                    const float up = y ? HeightAt(heights, tilesPerRow, x, y - 1) : z;
                    const float down =
                        y + 1 < dims.y ? HeightAt(heights, tilesPerRow, x, y + 1) : z;
                    const float left = x ? HeightAt(heights, tilesPerRow, x - 1, y) : z;
                    const float right =
                        x + 1 < dims.x ? HeightAt(heights, tilesPerRow, x + 1, y) : z;
                    *result++ = TrnVertexIntensity(z, up, down, left, right, light);
                }
            }
        }
    }
}
