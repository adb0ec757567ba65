// What the back ends share.
#include "Engine/Gr/BackEnd/GrBackEnd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

TEST(GrBackEnd, TransposeSwapsRowsAndColumnsInPlace) {
    float m[16];
    for (int i = 0; i < 16; ++i)
        m[i] = float(i);
    MatrixTranspose44(m);
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            EXPECT_EQ(m[row * 4 + column], float(column * 4 + row));
}

TEST(GrBackEnd, TextureBytesOfTheSelectedLevel) {
    struct Case {
        uint32_t width, height, levels, bits, level;
        uint64_t bytes;
    } cases[] = {
        {256, 256, 1, 32, 0, 262144},              // one level: no chain, level ignored
        {256, 256, 1, 32, 3, 262144},              // one level: level 0 whatever is asked
        {256, 256, 9, 32, 0, 349525},              // 4/3 rounded down
        {256, 128, 8, 32, 1, 43690},               // 128 x 64 x 4 x 4/3
        {256, 16, 9, 16, 6, 10},                   // 4 x 1 x 2 x 4/3 = 10.67
        {4, 4, 3, 4, 5, 0},                        // 1 x 1 x 4 bits is less than a byte
        {65536, 65536, 1, 32, 0, 17179869184ull},  // beyond 32 bits
    };
    for (const Case& c : cases)
        EXPECT_EQ(Dx9TexBytesAtLod(c.width, c.height, c.levels, c.bits, c.level), c.bytes)
            << c.width << " x " << c.height << " level " << c.level;
}

TEST(GrBackEnd, TriangleComparisonsTellKeysThenIndices) {
    const float depths[] = {1, 2, 3, 4, 5, 6};
    const uint16_t low[] = {0, 1, 5};                      // sum 10, max 6, min 1
    const uint16_t high[] = {2, 3, 4};                     // sum 12, max 5, min 3
    EXPECT_EQ(TriangleCompareSum(low, high, depths), 1u);  // high's key is greater
    EXPECT_EQ(TriangleCompareSum(high, low, depths), 0u);
    EXPECT_EQ(TriangleCompareMax(low, high, depths), 0u);
    EXPECT_EQ(TriangleCompareMax(high, low, depths), 1u);
    EXPECT_EQ(TriangleCompareMin(low, high, depths), 1u);
    // Equal keys: the lexicographically smaller triangle sorts first.
    const float flat[] = {0, 0, 0, 0, 0, 0};
    const uint16_t a[] = {1, 2, 3}, b[] = {1, 2, 4};
    EXPECT_EQ(TriangleCompareSum(b, a, flat), 1u);
    EXPECT_EQ(TriangleCompareSum(a, b, flat), 0u);
    EXPECT_EQ(TriangleCompareSum(a, a, flat), 0u);
}

// The sort against a library sort over the same comparison, for every key,
// with many equal keys and NaN depths among them.
TEST(GrBackEnd, TriangleSortMatchesALibrarySortWithTheSameComparison) {
    std::mt19937 random(87);
    constexpr uint32_t VERTICES = 300, TRIANGLES = 2000;
    std::vector<float> depths(VERTICES);
    for (uint32_t v = 0; v < VERTICES; ++v)
        depths[v] = float(random() % 16) - 8.0f;  // few values: ties everywhere
    depths[7] = std::numeric_limits<float>::quiet_NaN();
    depths[8] = -0.0f;
    std::vector<uint16_t> source(TRIANGLES * 3);
    for (uint16_t& index : source)
        index = uint16_t(random() % VERTICES);
    struct Key {
        ETriangleKey key;
        uint32_t (*compare)(const uint16_t*, const uint16_t*, const float*);
    } keys[] = {{TRIANGLE_KEY_MIN, TriangleCompareMin},
                {TRIANGLE_KEY_SUM, TriangleCompareSum},
                {TRIANGLE_KEY_MAX, TriangleCompareMax}};
    TArray<TriangleSortEntry> scratch;
    for (const Key& k : keys) {
        struct Tri {
            uint16_t i[3];
        };
        std::vector<Tri> expected(TRIANGLES);
        std::memcpy(expected.data(), source.data(), source.size() * 2);
        std::stable_sort(expected.begin(), expected.end(), [&](const Tri& a, const Tri& b) {
            return k.compare(b.i, a.i, depths.data()) != 0;
        });
        std::vector<uint16_t> sorted = source;
        TriangleSort(sorted.data(), TRIANGLES, depths.data(), k.key, &scratch);
        EXPECT_EQ(std::memcmp(sorted.data(), expected.data(), sorted.size() * 2), 0)
            << "key " << k.key;
    }
}

TEST(GrBackEnd, BufferRecordsLiveReleaseAndReturnToThePool) {
    Dx9BufferPool pool;
    Dx9BufferAlloc* a = Dx9BufferNewRecord(&pool);
    Dx9BufferAlloc* b = Dx9BufferNewRecord(&pool);
    Dx9BufferAlloc* c = Dx9BufferNewRecord(&pool);
    EXPECT_EQ(a->guard, DX9_BUFFER_GUARD);
    EXPECT_EQ(pool.live, 3u);
    b->fvf = 0x103;
    EXPECT_EQ(Dx9BufferGetFvf(b), 0x103u);
    Dx9BufferRingInsert(a, b);
    Dx9BufferRingInsert(a, c);
    Dx9BufferRelease(&pool, b);
    Dx9BufferRelease(&pool, c);
    Dx9BufferRelease(&pool, b);  // once only
    ASSERT_EQ(pool.releaseHead, b);
    EXPECT_EQ(b->releaseNext, c);
    EXPECT_EQ(pool.releaseTail, c);
    // Freeing the head of the release list and a ring member leaves the rest
    // linked.
    Dx9BufferFreeRecord(&pool, b);
    EXPECT_EQ(b->guard, DX9_BUFFER_GUARD_FREED);
    EXPECT_EQ(pool.releaseHead, c);
    EXPECT_EQ(a->ringNext, c);
    EXPECT_EQ(c->ringNext, a);
    EXPECT_EQ(pool.live, 2u);
    // The freed record is reused, fresh.
    Dx9BufferAlloc* d = Dx9BufferNewRecord(&pool);
    EXPECT_EQ(d, b);
    EXPECT_EQ(d->fvf, 0u);
    EXPECT_FALSE(d->released);
    EXPECT_EQ(d->ringNext, d);
    Dx9BufferPoolDestroy(&pool);
    EXPECT_EQ(pool.all, nullptr);
}
