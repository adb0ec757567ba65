// Rules of model material sets: material flags, sort order, the
// lighting-mode copy of texture flags, effect-id lists and the flat view's
// colour ramp.
#include "Engine/Model/MdlMaterial.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

// Puts the process-wide switches back.
class MdlMaterial : public ::testing::Test {
protected:
    void TearDown() override {
        ModelSetLightingMode(0);
        // The texture-wait switch is a counter: passing false moves it down and true moves it up.
        // A test that stops between its two calls can leave it off zero on either side, hence one
        // loop for each direction.
        while (ModelTextureWaitCounter() > 0)
            ModelDisableTextureWait(false);
        while (ModelTextureWaitCounter() < 0)
            ModelDisableTextureWait(true);
    }
};

TEST_F(MdlMaterial, MaterialFlagsFromTheModelState) {
    EXPECT_EQ(MdlTexMaterialFlags(0), 2u);
    EXPECT_EQ(MdlTexMaterialFlags(MDL_STATE_NO_TEXTURE_WAIT), 0u);
    EXPECT_EQ(MdlTexMaterialFlags(0x40 | 0x80 | 0x100), 2u | 0x1000 | 0x100 | 0x800);
    ModelDisableTextureWait(true);
    // While waiting is disabled, bit 2 drops out although the model state did not ask for that;
    // the 0x100 that comes from state 0x80 stays.
    EXPECT_EQ(MdlTexMaterialFlags(0x80), 0x100u);
    ModelDisableTextureWait(false);
    EXPECT_EQ(MdlTexMaterialFlags(0x80), 0x102u);
}

TEST_F(MdlMaterial, SortOrder) {
    for (uint32_t op = 0; op < 16; ++op) {
        const bool blends = op == 1 || op == 2 || op == 7 || op == 8;
        EXPECT_EQ(MdlTexSortOrder(0, op), blends ? 15u : 11u) << op;
        // This first argument overrides the choice by operation, so even non-blending operations
        // give 15.
        EXPECT_EQ(MdlTexSortOrder(MDLTEX_NO_EFFECT_SORT_ORDER, op), 15u) << op;
    }
}

TEST_F(MdlMaterial, LightingModeCopiesDoubledTextureFlags) {
    const uint32_t flags[] = {0x22, 0x20, 0x2, 0x400063, 0x10};
    uint32_t out[5];
    // In mode 0 the flags are still written to the output; false only reports that none was
    // altered.
    EXPECT_FALSE(MdlTexLightingTexFlags(5, flags, out));
    EXPECT_EQ((std::array<uint32_t, 5>{out[0], out[1], out[2], out[3], out[4]}),
              (std::array<uint32_t, 5>{0x22, 0x20, 0x2, 0x400063, 0x10}));
    ModelSetLightingMode(1);
    // Only entries holding both 0x20 and 0x2 change, with 0x2 moving up to 0x4: 0x22 becomes 0x24
    // and 0x400063 becomes 0x400065. Either bit alone is left as it is.
    EXPECT_TRUE(MdlTexLightingTexFlags(5, flags, out));
    EXPECT_EQ((std::array<uint32_t, 5>{out[0], out[1], out[2], out[3], out[4]}),
              (std::array<uint32_t, 5>{0x24, 0x20, 0x2, 0x400065, 0x10}));
    // Skipping the first entry leaves 0x20 and 0x2, which do not qualify, so the result is false
    // even in mode 1.
    EXPECT_FALSE(MdlTexLightingTexFlags(2, flags + 1, out));
}

TEST_F(MdlMaterial, EffectIdLists) {
    using Ids = std::array<uint8_t, 4>;
    struct Case {
        const char* name;
        Ids before;
        bool add;
        uint8_t id;
        bool changed;
        Ids after;
    };
    // Ids stay in descending order with zeros filling the free slots at the end.
    const Case cases[] = {
        {"into an empty list", {0, 0, 0, 0}, true, 9, true, {9, 0, 0, 0}},
        {"kept largest first", {9, 5, 0, 0}, true, 7, true, {9, 7, 5, 0}},
        {"a larger fifth drops the smallest", {9, 7, 5, 3}, true, 8, true, {9, 8, 7, 5}},
        {"smaller than a full list", {9, 7, 5, 3}, true, 2, false, {9, 7, 5, 3}},
        {"already present", {9, 7, 5, 0}, true, 7, false, {9, 7, 5, 0}},
        {"remove from the middle", {9, 7, 5, 3}, false, 7, true, {9, 5, 3, 0}},
        {"remove the last", {9, 7, 5, 3}, false, 3, true, {9, 7, 5, 0}},
        {"remove an absent id", {9, 7, 0, 0}, false, 5, false, {9, 7, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both functions edit the list in place, so each case works on a copy.
        Ids ids = c.before;
        EXPECT_EQ(
            c.add ? MdlTexAddEffectId(ids.data(), c.id) : MdlTexRemoveEffectId(ids.data(), c.id),
            c.changed);
        EXPECT_EQ(ids, c.after);
    }
    const uint8_t ids[4] = {9, 7, 5, 3};
    // The first id lands in the lowest byte: 9 | 7<<8 | 5<<16 | 3<<24.
    EXPECT_EQ(MdlTexEffectKey(ids), 0x03050709u);
}

TEST_F(MdlMaterial, FlatViewColourRamp) {
    struct Case {
        uint32_t n, argb;
    };
    // Each step moves a channel by 0x33: white loses red and blue until 5 (green), gains red until
    // 10 (yellow), then loses green until 15 (red), where it stays.
    const Case cases[] = {
        {0, 0xFFFFFFFF},  {1, 0xFFCCFFCC},  {5, 0xFF00FF00},  {6, 0xFF33FF00},
        {10, 0xFFFFFF00}, {11, 0xFFFFCC00}, {15, 0xFFFF0000}, {20, 0xFFFF0000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MdlTexFlatViewColor(c.n), c.argb) << c.n;
}

}  // namespace
