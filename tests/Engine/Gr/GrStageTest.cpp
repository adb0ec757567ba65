// The stage fold: layer lists into passes for devices of different stage
// counts, the carried flags, the completion of the records, and the lists
// the fold refuses.
#include "Engine/Gr/GrStage.h"

#include "tests/TestUtil/DeathPattern.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr uint32_t GrStgX = GR_STAGE_NONE;

// A record as (colour op, alpha op, texture layer); closing records have
// alpha op GR_TEXOPS.
struct Rec {
    uint32_t colorOp, alphaOp, texLayer;
    bool operator==(const Rec& o) const {
        return colorOp == o.colorOp && alphaOp == o.alphaOp && texLayer == o.texLayer;
    }
};
std::ostream& operator<<(std::ostream& out, const Rec& r) {
    return out << "{" << r.colorOp << "," << r.alphaOp << "," << int32_t(r.texLayer) << "}";
}

// Folds every pass of a list with the capacity.
std::vector<std::vector<DdiStageDef>> FoldAll(const std::vector<uint32_t>& ops,
                                              const std::vector<uint32_t>& flags,
                                              uint32_t capacity) {
    std::vector<std::vector<DdiStageDef>> passes;
    uint32_t counts[40] = {};
    bool last = false;
    for (uint32_t pass = 0; !last && pass < 40; ++pass) {
        std::vector<DdiStageDef> stages(capacity);
        counts[pass] = capacity;
        EXPECT_TRUE(GrStageFold(uint32_t(ops.size()), ops.data(),
                                flags.empty() ? nullptr : flags.data(), pass, counts, stages.data(),
                                &last));
        stages.resize(counts[pass]);
        passes.push_back(stages);
    }
    EXPECT_TRUE(last);
    return passes;
}

std::vector<std::vector<Rec>> Simplify(const std::vector<std::vector<DdiStageDef>>& passes) {
    std::vector<std::vector<Rec>> out;
    for (const auto& pass : passes) {
        out.emplace_back();
        for (const DdiStageDef& s : pass)
            out.back().push_back({s.colorOp, s.alphaOp, s.textureSlot});
    }
    return out;
}

struct FoldCase {
    const char* name;
    std::vector<uint32_t> ops;
    std::vector<uint32_t> flags;
    uint32_t capacity;
    std::vector<std::vector<Rec>> passes;
};

class GrStageFoldTest : public ::testing::TestWithParam<FoldCase> {};

TEST_P(GrStageFoldTest, Passes) {
    const FoldCase& c = GetParam();
    EXPECT_EQ(Simplify(FoldAll(c.ops, c.flags, c.capacity)), c.passes);
}

const FoldCase FOLD_CASES[] = {
    // Three plain textures on a device with four stages: one pass.
    {"LoadModulateModulate4",
     {0, 13, 13},
     {},
     4,
     {{{0, 16, 0}, {13, 16, 1}, {13, 16, 2}, {0, 24, GrStgX}}}},
    // The same with one stage a pass: the later passes blend with op 13.
    {"LoadModulateModulate2",
     {0, 13, 13},
     {},
     2,
     {{{0, 16, 0}, {0, 24, GrStgX}},
      {{0, 16, 1}, {13, 24, GrStgX}},
      {{0, 16, 2}, {13, 24, GrStgX}}}},
    // Op 7 is neither load-type nor commutative: a pass per layer, its
    // alpha loaded with the colour.
    {"BlendAlphaPerLayer",
     {7, 7},
     {},
     4,
     {{{0, 0, 0}, {7, 24, GrStgX}}, {{0, 0, 1}, {7, 24, GrStgX}}}},
    // Adds merge into one pass that adds to the frame.
    {"AddsMerge", {3, 3, 3}, {}, 4, {{{0, 16, 0}, {3, 16, 1}, {3, 16, 2}, {3, 24, GrStgX}}}},
    // A break flag ends the group before it; its own pass closes at once.
    {"BreakFlag",
     {0, 13, 13},
     {0, 0, GR_TEXFLAG_CARRIED_BREAK},
     8,
     {{{0, 16, 0}, {13, 16, 1}, {0, 24, GrStgX}}, {{0, 16, 2}, {13, 24, GrStgX}}}},
    // A load with its texture modulated by the vertex colour: the argument
    // combine is the stage's op.
    {"LoadWithVertexColor",
     {0},
     {GR_TEXFLAG_OP_ARG_MODULATE | GR_TEXFLAG_ARG_COLOR_VERTEX},
     4,
     {{{13, 16, 0}, {0, 24, GrStgX}}}},
    // A later layer whose texture is added to the constant colour: its
    // argument goes first, the loaded layer follows with the reversed op.
    {"ReversedLoad",
     {0, 3},
     {0, GR_TEXFLAG_OP_ARG_ADD | GR_TEXFLAG_ARG_COLOR_CONSTANT},
     4,
     {{{3, 16, 1}, {3, 16, 0}, {0, 24, GrStgX}}}},
    // An identity layer stands for its argument alone: a stage without texture.
    {"Identity",
     {0, 13},
     {0, GR_TEXFLAG_TEXTURE_IDENTITY | GR_TEXFLAG_OP_ARG_MODULATE | GR_TEXFLAG_ARG_COLOR_CONSTANT},
     4,
     {{{0, 16, 0}, {13, 16, GrStgX}, {0, 24, GrStgX}}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, GrStageFoldTest, ::testing::ValuesIn(FOLD_CASES),
                         [](const ::testing::TestParamInfo<FoldCase>& param) {
                             return std::string(param.param.name);
                         });

TEST(GrStage, CheckLoadOpAndReversedOps) {
    const bool expected[GR_TEXOPS] = {false, true,  true,  false, true, true,  false, true,
                                      true,  false, false, true,  true, false, false, true,
                                      true,  true,  true,  true,  true, true,  true,  true};
    for (uint32_t op = 0; op < GR_TEXOPS; ++op)
        EXPECT_EQ(GrStageCheckLoadOp(op), expected[op]) << op;
    // Reversing twice gives the op back wherever the reversed op is a stage op.
    for (uint32_t op = 0; op < 15; ++op) {
        uint32_t reversed = GrStageReversedOp(op);
        if (reversed < GR_TEXOP_FIRST_EFFECT) {
            EXPECT_EQ(GrStageReversedOp(reversed), op) << op;
        }
    }
    EXPECT_EQ(GrStageReversedOp(15), GR_TEXOPS);
    EXPECT_EQ(GrStageArgOp(GR_TEXFLAG_DXTL | GR_TEXFLAG_OP_ARG_MODULATE), GR_TEXOP_BLEND_ALPHA);
    EXPECT_EQ(GrStageArgOp(GR_TEXFLAG_DXTL), GR_TEXOP_BLEND_ALPHA);
    EXPECT_EQ(GrStageArgOp(GR_TEXFLAG_ARG_COLOR_CONSTANT), GR_TEXOPS);
}

TEST(GrStage, CarriedFlagsReachLaterStagesAndTheClosingRecord) {
    std::vector<uint32_t> ops = {0, 13, 13};
    std::vector<uint32_t> flags = {0, GR_TEXFLAG_CARRIED_LOW, 0};
    auto passes = FoldAll(ops, flags, 8);
    ASSERT_EQ(passes.size(), 1u);
    ASSERT_EQ(passes[0].size(), 4u);
    EXPECT_EQ(passes[0][0].texFlags & GR_TEXFLAG_CARRIED_LOW, 0u);
    EXPECT_NE(passes[0][1].texFlags & GR_TEXFLAG_CARRIED_LOW, 0u);
    EXPECT_NE(passes[0][2].texFlags & GR_TEXFLAG_CARRIED_LOW, 0u);
    EXPECT_EQ(passes[0][3].texFlags, GR_TEXFLAG_CARRIED_LOW);
}

void Lookup(void*, uint32_t layer, uint32_t* texArray, uint32_t* texTransform) {
    *texArray = layer + 10;
    *texTransform = layer + 20;
}

TEST(GrStage, CompleteSetsArgumentsCoordinatesAndTransforms) {
    DdiStageDef stages[4] = {
        // First stage: texture combined with the vertex colour, alpha kept.
        {0, 13, 16, GR_TEXFLAG_OP_ARG_MODULATE | GR_TEXFLAG_ARG_COLOR_VERTEX, 0, 0, 0, {0, 0}},
        // Plain texture on a later stage, alpha loaded.
        {0, 13, 0, 0, 1, 0, 0, {0, 0}},
        // No texture: the constant colour and the vertex alpha.
        {0,
         13,
         13,
         GR_TEXFLAG_ARG_COLOR_CONSTANT | GR_TEXFLAG_ARG_ALPHA_VERTEX,
         GrStgX,
         0,
         0,
         {0, 0}},
        {0, 0, GR_TEXOPS, 0, GrStgX, 0, 0, {0, 0}},
    };
    GrStageComplete(stages, 4, Lookup, nullptr);
    EXPECT_EQ(stages[0].argFlags, 0x401u);
    EXPECT_EQ(stages[0].colorOp, 13u);
    EXPECT_EQ(stages[0].texArray, 10u);
    EXPECT_EQ(stages[0].transformSlot, 20u);
    EXPECT_EQ(stages[1].argFlags, 0x3u);
    EXPECT_EQ(stages[1].texArray, 11u);
    EXPECT_EQ(stages[2].argFlags, 0x24u);
    EXPECT_EQ(stages[2].texArray, GR_STAGE_NO_ARRAY);
    EXPECT_EQ(stages[2].transformSlot, GrStgX);
    EXPECT_EQ(stages[3].argFlags, 0u);
    for (const DdiStageDef& s : stages)
        EXPECT_EQ(s.reserved[0], GrStgX);
    // A first stage with a plain texture just loads it; without texture or
    // argument the stage keeps the current colour.
    DdiStageDef plain[3] = {{0, 13, 13, 0, 0, 0, 0, {0, 0}},
                            {0, 13, 13, 0, GrStgX, 0, 0, {0, 0}},
                            {0, 0, 24, 0, GrStgX, 0, 0, {0, 0}}};
    GrStageComplete(plain, 3, Lookup, nullptr);
    EXPECT_EQ(plain[0].colorOp, GR_TEXOP_LOAD);
    EXPECT_EQ(plain[0].alphaOp, GR_TEXOP_LOAD);
    EXPECT_EQ(plain[1].colorOp, GR_TEXOP_KEEP);
    EXPECT_EQ(plain[1].alphaOp, GR_TEXOP_KEEP);
}

TEST(GrStage, RefusesAnIdentityWithoutArgumentCombine) {
    uint32_t ops[2] = {0, 13}, flags[2] = {0, GR_TEXFLAG_TEXTURE_IDENTITY};
    uint32_t counts[1] = {4};
    DdiStageDef stages[4];
    bool last = true;
    EXPECT_FALSE(GrStageFold(2, ops, flags, 0, counts, stages, &last));
    EXPECT_EQ(counts[0], 0u);
}

TEST(GrStageDeathTest, EarlierPassCountsMustMatch) {
    uint32_t ops[3] = {0, 13, 13};
    uint32_t counts[2] = {5, 2};  // pass 0 has 4 records, not 5
    DdiStageDef stages[2];
    bool last = false;
    EXPECT_DEATH(GrStageFold(3, ops, nullptr, 1, counts, stages, &last),
                 Literal("state.currentStage == stageCount[state.currentPass]"));
}

}  // namespace
