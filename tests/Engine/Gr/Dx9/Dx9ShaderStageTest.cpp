// Texture-stage shaders: stage definitions compiled into the blocks a pass
// replays (as the states the device receives), the generation, layer and
// transform words, the retries with one entry fewer and the refusals of
// definitions the tables do not hold.
#include "Engine/Gr/Dx9/Dx9ShaderStage.h"

#include "Engine/Gr/Dx9/Dx9ShaderGen.h"
#include "tests/Engine/Gr/Dx9/Dx9Fixture.h"
#include "tests/TestUtil/LogCapture.h"

#include <array>
#include <string>
#include <vector>

namespace {

using Dx9StgSet =
    std::array<uint32_t, 4>;  // {kind, stage, state, value}: 0 render, 1 sampler, 2 stage
// All bits set marks an absent value throughout: no transform, no generation word, or no
// ready-made vertex shader.
constexpr uint32_t kDx9StgNone = 0xFFFFFFFF;

// A textured stage: colour and alpha modulate the texture (argument 1) by
// the diffuse colour (argument 2).
DdiStageDef Dx9StgTextured(uint32_t texFlags = 0, uint32_t texArray = 0,
                           uint32_t transform = kDx9StgNone) {
    // The array argument doubles as the coordinate source: small values are coordinate sets, while
    // -1, -2 and -3 passed as unsigned ask for generated coordinates.
    return {0x1 | 0x2 | 0x400 | 0x800, 13, 13, texFlags, 0, texArray, transform, {0, 0}};
}
// This entry closes a pass and describes no texture. Its colorOp field holds the blend mode, and
// both reserved words have to be all ones for it to be accepted as the end.
DdiStageDef Dx9StgTerm(uint32_t blend, uint32_t texFlags = 0) {
    return {0,           blend,       0,           texFlags,
            kDx9StgNone, kDx9StgNone, kDx9StgNone, {kDx9StgNone, kDx9StgNone}};
}

class Dx9ShaderStageTest : public CDx9Test {
protected:
    // The device must be open before its context can be fetched. The states recorded while opening
    // are dropped, so that tests see only what their own passes send. Only the second maker is
    // installed, the one that builds stage shaders.
    void SetUp() override {
        CDx9Test::SetUp();
        ASSERT_EQ(Open(0), DDI_RESULT_OK);
        context = Dx9DdiContext(0);
        ASSERT_TRUE(context && context->d3dDevice);
        fake.stateSets.clear();
        Dx9ShaderSetMakers(nullptr, Dx9ShaderStageCreate);
    }
    // The shaders are destroyed while the context still exists, before the base class takes it
    // down. The makers are cleared because they are not tied to a context and would carry over
    // into the next test.
    void TearDown() override {
        Dx9ShaderDestroyAll(context);
        Dx9ShaderSetMakers(nullptr, nullptr);
        CDx9Test::TearDown();
    }
    // Material `id` answers `passes` (the last one last); every capacity
    // asked is recorded.
    void Script(uint32_t id, std::vector<std::vector<DdiStageDef>> passes,
                uint32_t materialFlags = 0) {
        DdiScriptedMaterial& material = scripted.materials[id];
        material.materialFlags = materialFlags;
        // The passes are captured by value, so the script outlives the caller's list. It is called
        // again for each try, and the record of capacities therefore shows how often and with how
        // much room a pass was asked for.
        material.passes = [this, passes](uint32_t pass, uint32_t capacity,
                                         std::vector<DdiStageDef>* entries, bool* last) {
            asked.push_back(capacity);
            if (pass >= passes.size())
                return false;
            *entries = passes[pass];
            // When the room is short, the stages just before the terminating entry are dropped and
            // that entry is kept. Three entries with a capacity of 2 lose the middle one. The
            // capacity must be at least 1.
            if (entries->size() > capacity)
                entries->erase(entries->begin() + capacity - 1, entries->end() - 1);
            *last = pass + 1 == passes.size();
            return true;
        };
    }
    // Clearing the record first and swapping it out afterwards leaves exactly the states sent by
    // this one pass, in the order the device received them.
    std::vector<Dx9StgSet> Apply(uint32_t id, uint32_t pass, Dx9PassOutputs* outputs) {
        fake.stateSets.clear();
        bool last = false;
        EXPECT_TRUE(Dx9ShaderBeginPass(context, id, pass, outputs, &last));
        std::vector<Dx9StgSet> sets;
        sets.swap(fake.stateSets);
        return sets;
    }
    DxContext* context = nullptr;
    std::vector<uint32_t> asked;
};

// One pass each, applied on a device at its defaults: exactly the
// non-default states of the blocks arrive, stage by stage, then the render
// states (and the fog colour last).
TEST_F(Dx9ShaderStageTest, PassesCompileIntoTheStatesTheyNeed) {
    struct Case {
        const char* what;
        std::vector<DdiStageDef> stages;
        uint32_t materialFlags;
        std::vector<Dx9StgSet> sets;
    };
    constexpr uint32_t kSamplerPlain[][2] = {{5, 2}, {6, 2}, {7, 1}};  // linear, point mip
    // This prefix belongs to a plain textured stage. In Direct3D numbers it sets the second colour
    // argument to diffuse, the alpha operation to modulate and the second alpha argument to
    // diffuse. The colour operation is missing because modulate is already the default of stage 0.
    auto plainSampler = [&](std::vector<Dx9StgSet> sets) {
        std::vector<Dx9StgSet> out = {{2, 0, 3, 0}, {2, 0, 4, 4}, {2, 0, 6, 0}};
        for (auto& s : kSamplerPlain)
            out.push_back({1, 0, s[0], s[1]});
        out.insert(out.end(), sets.begin(), sets.end());
        return out;
    };
    // In Direct3D numbers, render states 19, 20 and 27 are blending, 15, 24 and 25 the alpha test
    // with its reference and comparison, 22 culling, 34 the fog colour, and 55 and 56 stencil. A
    // value equal to the device default is not listed, so 22 is absent when the material flag 4
    // asks for counter-clockwise culling. The lists are compared in order.
    const Case cases[] = {
        {"one stage, no blending",
         {Dx9StgTextured(), Dx9StgTerm(0)},
         0,
         plainSampler({{0, 0, 22, 1}, {0, 0, 34, 0xFF112233}, {0, 0, 55, 3}})},
        {"blend mode 13 with fog: white fog",
         {Dx9StgTextured(), Dx9StgTerm(13)},
         0,
         plainSampler(
             {{0, 0, 19, 9}, {0, 0, 22, 1}, {0, 0, 27, 1}, {0, 0, 34, 0xFFFFFFFF}, {0, 0, 55, 3}})},
        {"blend mode 3 with fog: black fog",
         {Dx9StgTextured(), Dx9StgTerm(3)},
         0,
         plainSampler({{0, 0, 20, 2}, {0, 0, 22, 1}, {0, 0, 27, 1}, {0, 0, 34, 0}, {0, 0, 55, 3}})},
        {"blend mode 7 with fog: the context's fog colour",
         {Dx9StgTextured(), Dx9StgTerm(7)},
         0,
         plainSampler({{0, 0, 15, 1},
                       {0, 0, 19, 5},
                       {0, 0, 20, 6},
                       {0, 0, 22, 1},
                       {0, 0, 24, 1},
                       {0, 0, 25, 7},
                       {0, 0, 27, 1},
                       {0, 0, 34, 0xFF112233},
                       {0, 0, 55, 3}})},
        {"alpha test of mode 8: less-or-equal 254",
         {Dx9StgTextured(), Dx9StgTerm(8)},
         4,  // counter-clockwise culling: the default
         plainSampler({{0, 0, 15, 1},
                       {0, 0, 19, 6},
                       {0, 0, 20, 5},
                       {0, 0, 24, 254},
                       {0, 0, 25, 4},
                       {0, 0, 27, 1},
                       {0, 0, 34, 0xFF112233},
                       {0, 0, 55, 3}})},
        {"high reference of mode 4, wireframe, stencil increment",
         {Dx9StgTextured(0x40000), Dx9StgTerm(4, 0x400000)},
         8 | 0x800000,
         plainSampler({{0, 0, 8, 2},
                       {0, 0, 15, 1},
                       {0, 0, 19, 5},
                       {0, 0, 20, 2},
                       {0, 0, 22, 2},
                       {0, 0, 24, 192},
                       {0, 0, 25, 7},
                       {0, 0, 27, 1},
                       {0, 0, 34, 0},
                       {0, 0, 55, 4}})},
        {"mode 5 tests at 0 (the default reference), stencil less",
         {Dx9StgTextured(), Dx9StgTerm(5)},
         0x2000000,
         plainSampler({{0, 0, 15, 1},
                       {0, 0, 20, 5},
                       {0, 0, 22, 1},
                       {0, 0, 25, 7},
                       {0, 0, 27, 1},
                       {0, 0, 34, 0},
                       {0, 0, 56, 2}})},
        {"an all-default stage sends no stage state",
         {{0x1 | 0x2, 13, 0, 0x20000 | 0x80 | 0x100, 0, 0, kDx9StgNone, {0, 0}}, Dx9StgTerm(0)},
         4,
         {{1, 0, 1, 3},
          {1, 0, 2, 3},
          {1, 0, 5, 2},
          {1, 0, 6, 2},
          {1, 0, 7, 2},
          {0, 0, 34, 0xFF112233},
          {0, 0, 55, 3}}},
        {"swapped op with complemented arguments, alpha takes argument 2",
         {{0x1 | 0x40 | 0x1000, 19, 16, 0x4000, kDx9StgNone, 0, kDx9StgNone, {0, 0}},
          Dx9StgTerm(0)},
         4,
         {{2, 0, 1, 18},
          {2, 0, 2, 0x11},
          {2, 0, 3, 0x12},
          {2, 0, 4, 3},
          {1, 0, 5, 2},
          {1, 0, 6, 2},
          {1, 0, 7, 1},
          {1, 0, 8, 0x3F000000},
          {0, 0, 34, 0xFF112233},
          {0, 0, 55, 3}}},
    };
    // Fog has to be on before the first pass is applied. The colour is an easily recognised value,
    // so that it can be told apart from the white and black that some blend modes put in its
    // place.
    context->fogOn = 1;
    context->fogColor = 0xFF112233;
    uint32_t id = 1;
    for (const Case& c : cases) {
        // Each case takes a fresh id, because a shader stays stored under its id once built and a
        // reused one would replay the previous case.
        Script(id, {c.stages}, c.materialFlags);
        Dx9PassOutputs outputs;
        EXPECT_EQ(Apply(id, 0, &outputs), c.sets) << c.what;
        EXPECT_EQ(outputs.samplerCount, 1u) << c.what;
        EXPECT_EQ(outputs.texCoordCount, 1u) << c.what;
        EXPECT_EQ(Dx9ShaderValidate(context, id), 0u) << c.what;
        // Back to the defaults for the next case.
        Dx9ShaderResetState(context);
        ++id;
    }
}

TEST_F(Dx9ShaderStageTest, CoordinateTransformAndLayerWords) {
    // Five stages are given different coordinate sources: a reflected eye vector with a two-row
    // transform, a position, a normal, a plain set 1, and a stage without a texture.
    Script(1, {{Dx9StgTextured(0x800000, uint32_t(-3), 2),
                Dx9StgTextured(0, uint32_t(-1)),
                Dx9StgTextured(0x1000 | 0x1000000, uint32_t(-2)),
                Dx9StgTextured(0, 1),
                {0x10, 13, 13, 0, kDx9StgNone, 0, kDx9StgNone, {0, 0}},
                Dx9StgTerm(0)}});
    Dx9PassOutputs outputs;
    Apply(1, 0, &outputs);
    ASSERT_EQ(outputs.texCoordCount, 5u);
    // The arrays are checked one entry past the five stages in use, so the entry after the last
    // must also be reset to none. The generated words show the sources -3, -1 and -2 becoming
    // 0x28, 44 and 43.
    const uint32_t gens[] = {SHADER_TEXGEN_REFLECT | 0x28 | SHADER_TEXGEN_TRANSFORM2,
                             44 | SHADER_TEXGEN_THREE,
                             43 | SHADER_TEXGEN_FOUR,
                             1,
                             kDx9StgNone,
                             kDx9StgNone};
    // A textured stage uses layer 0. The stage without a texture and the unused entry have -1.
    const int32_t layers[] = {0, 0, 0, 0, -1, -1};
    const uint32_t transforms[] = {2 | 0x100,   kDx9StgNone, kDx9StgNone,
                                   kDx9StgNone, kDx9StgNone, kDx9StgNone};
    EXPECT_EQ(std::vector<uint32_t>(outputs.texGens, outputs.texGens + 6),
              std::vector<uint32_t>(std::begin(gens), std::end(gens)));
    EXPECT_EQ(std::vector<int32_t>(outputs.layers, outputs.layers + 6),
              std::vector<int32_t>(std::begin(layers), std::end(layers)));
    EXPECT_EQ(std::vector<uint32_t>(outputs.texTransforms, outputs.texTransforms + 6),
              std::vector<uint32_t>(std::begin(transforms), std::end(transforms)));
    EXPECT_EQ(outputs.passFlags, 0x800u | 0x400u);

    uint32_t vertexShaderId = 0, flags = 0, count = 0;
    const uint32_t* texGens = nullptr;
    // The shader object must report the same generation words and count that the pass put into its
    // outputs, as the vertex shader is generated from them.
    context->shaderArray[1]->GetVertexShaderInfo(0, &vertexShaderId, &flags, &count, &texGens);
    EXPECT_EQ(vertexShaderId, kDx9StgNone) << "generated";
    EXPECT_EQ(flags, 1u) << "a stage reads the diffuse colour";
    EXPECT_EQ(count, 5u);
    EXPECT_EQ(texGens[2], gens[2]);
    EXPECT_EQ(scripted.resident, (std::vector<std::pair<uint32_t, uint32_t>>{{7, 1}}));
}

TEST_F(Dx9ShaderStageTest, FilteringFollowsFlagsCapabilitiesAndTheMetric) {
    struct Case {
        const char* what;
        uint32_t texFlags, caps, metric12, mipFiltering, colorOp;
        std::vector<Dx9StgSet> samplers;
    };
    // The two bits stand for separate levels: with 0x2 alone the expected maximum anisotropy is 4,
    // and with 0x4 added it is 8.
    constexpr uint32_t kAniso48 = 0x2 | 0x4;
    const Case cases[] = {
        {"anisotropy wanted, none supported",
         0x2000,
         0,
         0,
         0,
         13,
         {{1, 0, 5, 2}, {1, 0, 6, 2}, {1, 0, 7, 1}}},
        {"anisotropy wanted up to 8",
         0x2000,
         kAniso48,
         0,
         0,
         13,
         {{1, 0, 5, 2}, {1, 0, 6, 3}, {1, 0, 7, 1}, {1, 0, 10, 8}}},
        {"the metric forces anisotropy and linear mips",
         0,
         0x2,
         1,
         0,
         13,
         {{1, 0, 5, 2}, {1, 0, 6, 3}, {1, 0, 7, 2}, {1, 0, 10, 4}}},
        {"bump mapping keeps linear filtering",
         0x2000,
         kAniso48,
         0,
         0,
         23,
         {{1, 0, 5, 2}, {1, 0, 6, 2}, {1, 0, 7, 1}}},
        {"the context's mip flag: linear",
         0,
         0,
         0,
         1,
         13,
         {{1, 0, 5, 2}, {1, 0, 6, 2}, {1, 0, 7, 2}}},
        {"point mips win over the flag",
         0x10000,
         0,
         0,
         1,
         13,
         {{1, 0, 5, 2}, {1, 0, 6, 2}, {1, 0, 7, 1}}},
    };
    uint32_t id = 1;
    for (const Case& c : cases) {
        // Capabilities, the mip flag and the metric are set before the shader is first asked for,
        // since they decide the filters when it is built. A new id per case makes sure that it is
        // built again.
        context->device.caps = c.caps;
        context->mipFiltering = c.mipFiltering;
        scripted.metrics[{scripted.mode, 12}] = c.metric12;
        DdiStageDef stage = Dx9StgTextured(c.texFlags);
        stage.colorOp = c.colorOp;
        Script(id, {{stage, Dx9StgTerm(0)}}, 4);
        Dx9PassOutputs outputs;
        std::vector<Dx9StgSet> samplers;
        // Only sampler states are kept, because the colour operation also changes stage states
        // that this test does not care about.
        for (const Dx9StgSet& set : Apply(id, 0, &outputs))
            if (set[0] == 1)
                samplers.push_back(set);
        EXPECT_EQ(samplers, c.samplers) << c.what;
        Dx9ShaderResetState(context);
        ++id;
    }
}

// Passes that cannot be expressed are asked again with room for one entry
// fewer; when none fits, the shader has no pass and is not valid.
TEST_F(Dx9ShaderStageTest, RetriesWithOneEntryFewer) {
    // One stage that cannot be expressed spoils the pass at every capacity that still includes it.
    DdiStageDef disabled = Dx9StgTextured();
    disabled.colorOp = 1;  // not expressible
    Script(1, {{Dx9StgTextured(), disabled, Dx9StgTerm(0)}});
    Dx9PassOutputs outputs;
    Apply(1, 0, &outputs);
    // The capacity counts the terminating entry. Three entries fit into 7 down to 3, so the same
    // failing pass comes back five times. At 2 the script drops the bad stage and the pass builds
    // with the first stage alone.
    EXPECT_EQ(asked, (std::vector<uint32_t>{7, 6, 5, 4, 3, 2}));
    EXPECT_EQ(outputs.samplerCount, 1u) << "the stage that fit";

    // The device's stages bound the first try.
    asked.clear();
    // Two stages and the terminating entry make 3, which is the first capacity asked, and the pass
    // fits at once.
    context->device.textureStages = 2;
    Script(2, {{Dx9StgTextured(), Dx9StgTextured(), Dx9StgTerm(0)}});
    Dx9ShaderGet(context, 2);
    EXPECT_EQ(asked, (std::vector<uint32_t>{3}));

    // Bump mapping on a device flagged without it: no form works, and the
    // material says so once rather than vanish from every draw.
    CLogCapture log;
    // The bit is added to the flags already set, and it has to be there before the shader is
    // built, because operation 23 is turned down at that point.
    context->device.compatFlags |= 0x400;
    DdiStageDef bump = Dx9StgTextured();
    bump.alphaOp = 23;
    Script(3, {{bump, Dx9StgTerm(0)}});
    EXPECT_EQ(Dx9ShaderValidate(context, 3), 7u);
    bool last = false;
    // Drawing twice after the validation must not log again, so the count of one line below covers
    // all three calls.
    EXPECT_FALSE(Dx9ShaderBeginPass(context, 3, 0, &outputs, &last));
    EXPECT_FALSE(Dx9ShaderBeginPass(context, 3, 0, &outputs, &last));
    const std::vector<std::u16string> lines = log.DrainText();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(u"cannot be drawn"), std::u16string::npos);
}

TEST_F(Dx9ShaderStageTest, LaterPassesAndTheirDepthFlag) {
    DdiStageDef clears = Dx9StgTextured(0x80000);
    // The three passes differ in what matters to the flag: a first pass, a later pass, and a later
    // pass with a stage that carries 0x80000.
    Script(1,
           {{Dx9StgTextured(), Dx9StgTerm(0)},
            {Dx9StgTextured(), Dx9StgTerm(3)},
            {clears, Dx9StgTerm(3)}},
           0x4000000 | 0x40);
    CDx9Shader* shader = Dx9ShaderGet(context, 1);
    EXPECT_EQ(shader->GetPassCount(), 3u);
    uint32_t flags[3];
    for (uint32_t pass = 0; pass < 3; ++pass) {
        Dx9PassOutputs outputs;
        Apply(1, pass, &outputs);
        flags[pass] = outputs.passFlags;
    }
    EXPECT_EQ(flags[0], 0x8u) << "alpha only, first pass";
    // Bit 0x10 comes on top of the 0x8 shared by all passes once the pass is not the first. The
    // third pass would have it too, but for its stage flag.
    EXPECT_EQ(flags[1], 0x18u);
    EXPECT_EQ(flags[2], 0x8u) << "a stage clears the depth flag";
    Dx9PassOutputs outputs;
    // Passes count from zero, so index 3 is the first beyond the end and is refused.
    EXPECT_FALSE(shader->ApplyPass(3, &outputs));
}

// Definitions outside the tables come from material data: refused with a
// line, never an assertion; a bad terminating entry fails quietly.
TEST_F(Dx9ShaderStageTest, DefinitionsOutsideTheTablesAreRefused) {
    CLogCapture log;
    // Each definition breaks one rule: an operation number outside the table, a negative source
    // that is not known, three-component coordinates read from a plain set, a blend mode outside
    // the table, and a terminating entry with a reserved word of 0.
    DdiStageDef badOp = Dx9StgTextured();
    badOp.colorOp = 30;
    DdiStageDef badSource = Dx9StgTextured(0, uint32_t(-7));
    // The same flag is accepted with a generated source in the test of coordinate words, so it is
    // the combination with set 0 that is refused.
    DdiStageDef flatVolume = Dx9StgTextured(0x1000, 0);
    DdiStageDef badTerm = Dx9StgTerm(0);
    badTerm.reserved[1] = 0;
    const std::vector<DdiStageDef> passes[] = {
        {badOp, Dx9StgTerm(0)},      {Dx9StgTextured(), Dx9StgTerm(40)}, {badSource, Dx9StgTerm(0)},
        {flatVolume, Dx9StgTerm(0)}, {Dx9StgTextured(), badTerm},
    };
    uint32_t id = 1;
    for (const auto& pass : passes) {
        Script(id, {pass});
        // The value 7 is the answer for an invalid material, the same one given when no form of a
        // pass could be built.
        EXPECT_EQ(Dx9ShaderValidate(context, id), 7u) << id;
        ++id;
    }
    // Only a lower bound is checked, because the bad terminating entry fails without a line of its
    // own.
    EXPECT_GE(log.DrainText().size(), 1u);
}

// The core's commands: material validation and the release of a shader id.
TEST_F(Dx9ShaderStageTest, ValidationAndReleaseThroughTheEntry) {
    DdiStageDef disabled = Dx9StgTextured();
    // This operation cannot be expressed, which makes material 2 the invalid one.
    disabled.colorOp = 2;
    Script(1, {{Dx9StgTextured(), Dx9StgTerm(0)}});
    Script(2, {{disabled, Dx9StgTerm(0)}});
    // The buffer holds a single command, so the result of the run is the verdict on that material.
    auto validate = [](uint32_t id) {
        CDx9Buffer buffer;
        buffer.Add<DdiCmdValidateMaterial>(DDI_CMD_VALIDATE_MATERIAL).shaderId = id;
        return Run(0, buffer);
    };
    EXPECT_EQ(validate(1), 0u);
    EXPECT_EQ(validate(2), 7u);
    CDx9Buffer release;
    // The reference points into the buffer, so the fields are filled in before the buffer is run.
    auto& cmd = release.Add<DdiCmdReleaseId>(DDI_CMD_RELEASE_ID);
    cmd.idType = DDI_ID_SHADER;
    cmd.id = 1;
    EXPECT_EQ(Run(0, release), 0u);
    // The release must empty slot 1 alone. Slot 2 was filled by the validation above, which shows
    // that an invalid shader is also kept under its id until it is released.
    EXPECT_EQ(context->shaderArray[1], nullptr);
    EXPECT_NE(context->shaderArray[2], nullptr);
}

}  // namespace
