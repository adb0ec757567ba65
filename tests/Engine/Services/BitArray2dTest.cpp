// The 2-D word array: pairs of agents written in random order read back as a
// plain map says, rows and columns grow zeroed, a missing row asserts.
#include "Engine/Services/BitArray2d.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <utility>

namespace {

TEST(BitArray2d, PairsMatchAPlainMap) {
    CBitArray2d bits;
    std::map<std::pair<unsigned, unsigned>, unsigned> model;
    std::mt19937 rng(2);
    for (int i = 0; i < 3000; ++i) {
        unsigned a = rng() % 70, b = rng() % 90, v = rng() % 4;
        bits.SetPair(a, b, v);
        model[{a, b}] = v;
    }
    for (unsigned a = 0; a < 80; ++a)
        for (unsigned b = 0; b < 100; ++b) {
            auto it = model.find({a, b});
            ASSERT_EQ(bits.GetPair(a, b), it == model.end() ? 0u : it->second) << a << "," << b;
        }
}

TEST(BitArray2d, RowsAndColumnsGrowZeroed) {
    CBitArray2d bits;
    bits.EnsureColumns(9);
    bits.GetRow(0)[9] = 0xFFFFFFFFu;
    bits.EnsureRows(2);
    EXPECT_EQ(bits.GetRow(2).Count(), 10u);
    EXPECT_EQ(bits.GetRow(2)[9], 0u);
    bits.EnsureColumns(20);
    for (unsigned r = 0; r <= 2; ++r) {
        ASSERT_EQ(bits.GetRow(r).Count(), 21u);
        EXPECT_EQ(bits.GetRow(r)[20], 0u);
    }
    EXPECT_EQ(bits.GetRow(0)[9], 0xFFFFFFFFu);
    EXPECT_DEATH(bits.GetRow(3), "array");
}

}  // namespace
