#include "Base/Os/Random.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(OsRandom, FillsEveryByteWithFreshValues) {
    uint8_t a[16384], b[16384];
    std::memset(a, 0, sizeof(a));
    std::memset(b, 0, sizeof(b));
    ASSERT_TRUE(OsRandomGet(a, sizeof(a)));
    ASSERT_TRUE(OsRandomGet(b, sizeof(b)));
    EXPECT_NE(std::memcmp(a, b, sizeof(a)), 0);
    // Every byte value shows up in 16 KB of random bytes (a miss has a
    // probability of about 256 x e^-64).
    bool seen[256] = {};
    for (uint8_t byte : a)
        seen[byte] = true;
    for (int v = 0; v < 256; ++v)
        EXPECT_TRUE(seen[v]) << v;
    EXPECT_TRUE(OsRandomGet(nullptr, 0));
}

}  // namespace
