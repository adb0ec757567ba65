// The back ends' shared draw pieces on their own: the 4 x 4 inverse and the
// reading of a pass's coordinate words (the batch order and the light choice are tested through
// each back end's draws).
#include "Engine/Gr/BackEnd/GrDrawBatch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

namespace {

const float s_grDrawBatchIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

TEST(GrDrawBatch, MirroredViewsInvertAndSingularOnesGiveZero) {
    // A mirrored view (negative determinant) keeps its inverse, so a
    // reflection's folded clip plane survives.
    const float mirrored[16] = {-2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 0, 0, 1};
    float inverse[16], product[16] = {};
    ASSERT_TRUE(GrDrawInvert44(mirrored, inverse));
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k)
                product[4 * i + j] += mirrored[4 * i + k] * inverse[4 * k + j];
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(product[i], s_grDrawBatchIdentity[i], 1e-6f) << i;
    // Tiny but regular scales invert; a singular or non-finite matrix does not.
    const float tiny[16] = {1e-4f, 0, 0, 0, 0, 1e-4f, 0, 0, 0, 0, 1e-4f, 0, 0, 0, 0, 1};
    EXPECT_TRUE(GrDrawInvert44(tiny, inverse));
    const float singular[16] = {1, 2, 3, 4, 2, 4, 6, 8, 0, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_FALSE(GrDrawInvert44(singular, inverse));
    EXPECT_EQ(inverse[0], 0.0f);
    float infinite[16];
    std::memcpy(infinite, s_grDrawBatchIdentity, sizeof(infinite));
    infinite[3] = std::numeric_limits<float>::infinity();
    EXPECT_FALSE(GrDrawInvert44(infinite, inverse));
}

// The core is asked by the transform words only: generated coordinates
// (44, 0x2028), four-component ones (0x100) and 3-D ones (0x10000) in the
// generation words never reach it as indices; 0x100 marks a bump stage only
// in a transform word.
TEST(GrDrawBatch, CoordinateWordsGiveTheCoreTransformWords) {
    const uint32_t none = GR_DRAW_NO_SOURCE;
    const uint32_t gens[6] = {44, 0x2028, 0x100, 0x10000 | 3, none, 0x10044};
    const uint32_t transforms[6] = {2, none, 0x101, 0x100, 1, none};
    uint32_t sources[6], projected[6];
    GrDrawTexCoordSources(6, gens, transforms, sources, projected);
    EXPECT_EQ(std::vector<uint32_t>(sources, sources + 6),
              std::vector<uint32_t>(transforms, transforms + 6));
    EXPECT_EQ(std::vector<uint32_t>(projected, projected + 6),
              (std::vector<uint32_t>{0, 0, 0, 1, 0, 1}));
    // No generation words: nothing is three-dimensional.
    GrDrawTexCoordSources(6, nullptr, transforms, sources, projected);
    EXPECT_EQ(std::vector<uint32_t>(projected, projected + 6), std::vector<uint32_t>(6, 0));

    uint32_t bump[6];
    GrDrawBumpSources(6, transforms, bump);
    EXPECT_EQ(std::vector<uint32_t>(bump, bump + 6),
              (std::vector<uint32_t>{none, none, 0x101, 0x100, none, none}));
}

}  // namespace
