// The back ends' shared draw pieces on their own: the 4 x 4 inverse (the
// batch order and the light choice are tested through each back end's
// draws).
#include "Engine/Gr/BackEnd/GrDrawBatch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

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

}  // namespace
