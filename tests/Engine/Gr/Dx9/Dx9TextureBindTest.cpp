// Texture binding and the memory budget: the stage cache, use marks and
// priorities, residency requests, the budget step over budget (a golden
// trace of three frames) and after the calm, its limits, and the global
// reduction.
#include "Engine/Gr/Dx9/Dx9TextureBind.h"

#include "Engine/Gr/Dx9/Dx9Texture.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "tests/Engine/Gr/Dx9/Dx9Fixture.h"
#include "tests/TestUtil/Golden.h"

#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

class Dx9TexBindTest : public CDx9Test {
protected:
    void OpenDevice() {
        ASSERT_EQ(Open(0), 0u);
        context = Dx9DdiContext(0);
        fake.trace.clear();
    }
    // A 256 x 256 ARGB 8888 texture with 9 levels (349525 bytes at lod 0).
    void Texture(uint32_t id, uint32_t flags = 0, Coord2u dims = {256, 256}, uint32_t levels = 9) {
        DdiScriptedTexture& t = scripted.textures[id];
        t.dims = dims;
        t.levels = levels;
        t.formats = {GR_FORMAT_ARGB8888};
        t.flags = flags;
    }
    void Bind(std::vector<uint32_t> ids, float priority) {
        Dx9TexSetStages(context, uint32_t(ids.size()), ids.data(), priority);
    }
    // What the present step does for the textures: the budget, then the
    // next frame.
    void EndFrame(uint32_t surfaces = 0) {
        Dx9TexBudget(context, surfaces);
        context->frame = context->frame == 0xFFFFFFFF ? 1 : context->frame + 1;
        context->frameResourceMemory = 0;
    }
    DxTexture* Tex(uint32_t id) {
        return Dx9TexFind(context, id);
    }
    // The SetTexture lines of the trace.
    std::vector<std::string> SetTextures() const {
        std::vector<std::string> lines;
        for (const std::string& line : fake.trace)
            if (line.rfind("SetTexture ", 0) == 0)
                lines.push_back(line);
        return lines;
    }

    DxContext* context = nullptr;
};

TEST_F(Dx9TexBindTest, StagesChangeOnlyWhatDiffersFromTheHighest) {
    OpenDevice();
    for (uint32_t id = 1; id <= 6; ++id)
        Texture(id);
    Bind({1, 2, 3, 4, 5}, 1);
    EXPECT_EQ(SetTextures(),
              (std::vector<std::string>{"SetTexture 4", "SetTexture 3", "SetTexture 2",
                                        "SetTexture 1", "SetTexture 0"}));
    fake.trace.clear();
    Bind({1, 6, 3}, 1);
    EXPECT_EQ(SetTextures(),
              (std::vector<std::string>{"SetTexture 4 null", "SetTexture 3 null", "SetTexture 1"}));
    EXPECT_EQ(context->texStageCount, 5u);
    EXPECT_EQ(context->texStageIds[3], DDI_INVALID_ID);
    EXPECT_EQ(context->texStageIds[4], DDI_INVALID_ID);
    EXPECT_EQ(fake.stages[1], Tex(6)->Base());
    fake.trace.clear();
    Bind({1, 6, 3}, 1);
    Bind({1, DDI_INVALID_ID}, 1);
    EXPECT_EQ(SetTextures(), (std::vector<std::string>{"SetTexture 2 null", "SetTexture 1 null"}));
    fake.trace.clear();
    Dx9TexUnbindAll(context);
    EXPECT_EQ(SetTextures(), std::vector<std::string>{"SetTexture 0 null"});
    EXPECT_EQ(context->texStageCount, 0u);
}

TEST_F(Dx9TexBindTest, StageOfATextureWithoutDeviceTextureIsCleared) {
    OpenDevice();
    Texture(1);
    Texture(2);
    Bind({1}, 1);
    EXPECT_NE(fake.stages[0], nullptr);
    fake.FailCall("CreateTexture", 1, D3DERR_OUTOFVIDEOMEMORY);
    Bind({2}, 1);
    EXPECT_EQ(Tex(2)->Base(), nullptr);
    EXPECT_EQ(fake.stages[0], nullptr);  // not texture 1 any more
    EXPECT_EQ(context->texStageIds[0], 2u);
    // Releasing a bound texture clears its stage, so binding the id again
    // reaches the device.
    Bind({1}, 1);
    CDx9Buffer release;
    auto& cmd = release.Add<DdiCmdReleaseId>(DDI_CMD_RELEASE_ID);
    cmd.idType = DDI_ID_TEXTURE;
    cmd.id = 1;
    ASSERT_EQ(Run(0, release), 0u);
    EXPECT_EQ(fake.stages[0], nullptr);
    Bind({1}, 1);
    EXPECT_NE(fake.stages[0], nullptr);
    EXPECT_EQ(fake.stages[0], Tex(1)->Base());
}

TEST_F(Dx9TexBindTest, PriorityIsTheFramesSmallestAndBytesCountOnce) {
    OpenDevice();
    Texture(1);
    Texture(2);
    Bind({1}, 20);
    // Made in this frame, so already used in it: its bytes wait for the
    // next frame, its priority is the bind's.
    EXPECT_EQ(context->frameResourceMemory, 0u);
    EXPECT_EQ(Tex(1)->priority, 20.0f);
    Bind({2}, 1);
    Bind({1}, 5);
    Bind({2}, 1);
    Bind({1}, 30);
    EXPECT_EQ(Tex(1)->priority, 5.0f);
    EndFrame();
    Bind({2}, 1);
    Bind({1}, 30);
    EXPECT_EQ(Tex(1)->priority, 30.0f);
    Bind({2}, 1);
    Bind({1}, 40);
    EXPECT_EQ(Tex(1)->priority, 30.0f);
    EXPECT_EQ(context->frameResourceMemory, 2u * 349525);
    EXPECT_EQ(context->texTail, Tex(1));  // most recently used last
}

TEST_F(Dx9TexBindTest, ResidencyMakesAndMarksInBitOrder) {
    OpenDevice();
    for (uint32_t id : {1u, 31u, 33u})
        Texture(id);
    CDx9Buffer buffer;
    auto& cmd = buffer.Add<DdiCmdTextureReferences>(DDI_CMD_TEXTURE_REFERENCES, 20);
    cmd.wordCount = 2;
    auto* words = reinterpret_cast<uint32_t*>(&cmd + 1);
    words[0] = 1u << 1 | 1u << 31;
    words[1] = 1u << 1;
    ASSERT_EQ(Run(0, buffer), 0u);
    EXPECT_EQ(scripted.resident,
              (std::vector<std::pair<uint32_t, uint32_t>>{
                  {DDI_ID_TEXTURE, 31}, {DDI_ID_TEXTURE, 1}, {DDI_ID_TEXTURE, 33}}));
    EXPECT_GE(context->texArray.size(), 65u);  // 32 x words + 1
    EndFrame();
    ASSERT_EQ(Run(0, buffer), 0u);
    EXPECT_EQ(context->frameResourceMemory, 3u * 349525);
    EXPECT_EQ(Tex(1)->priority, std::numeric_limits<float>::infinity());  // not touched
    // Nothing happens on a lost device.
    context->devLost = 1;
    scripted.textures[2] = scripted.textures[1];
    words[0] = 1u << 2;
    ASSERT_EQ(Run(0, buffer), 0u);
    EXPECT_EQ(Tex(2), nullptr);
}

// Eight textures used every frame with priorities 0, 10, ..., 70, and a
// budget the targets and textures exceed for three frames: four textures
// lose a level in each, the sharpest with the largest priority first.
TEST_F(Dx9TexBindTest, ThreeFramesOverBudget) {
    OpenDevice();
    context->device.videoMemory = 3u << 20;
    const uint32_t surfaces = 2700000;
    for (uint32_t id = 1; id <= 8; ++id)
        Texture(id);
    std::ostringstream trace;
    for (uint32_t frame = 0; frame < 5; ++frame) {
        for (uint32_t id = 1; id <= 8; ++id)
            Bind({id}, float(10 * (id - 1)));
        fake.trace.clear();
        const uint32_t demand = context->frameResourceMemory + surfaces;
        EndFrame(surfaces);
        trace << "frame " << frame << " demand " << demand << "\n";
        for (const std::string& line : fake.trace)
            trace << "  " << line << "\n";
        for (uint32_t id = 1; id <= 8; ++id)
            trace << "  texture " << id << " lod " << Tex(id)->lod << " bytes " << Tex(id)->bytes
                  << "\n";
    }
    GoldenCompare(GoldenPath("tests/Engine/Gr/Dx9/Golden", "TextureBudgetOver"), trace.str());
    EXPECT_EQ(context->texRaisedCount, 8u);
    EXPECT_EQ(context->texLastOverBudgetFrame, context->frame - 2);  // frames 2, 3 and 4 of 5
}

TEST_F(Dx9TexBindTest, OverBudgetPicksTheSharpestWithTheLargestPriority) {
    OpenDevice();
    context->device.videoMemory = 64u << 20;
    Texture(1);
    Texture(2);
    Texture(3, 0, {256, 256}, 1);  // one level: at its smallest already
    EndFrame();
    Bind({1}, 5);
    Bind({2}, 9);
    Bind({3}, 50);
    context->frameResourceMemory += (64u << 20) + 1000;  // the rest of the frame
    EndFrame();
    EXPECT_EQ(Tex(2)->lod, 1u);
    EXPECT_EQ(Tex(1)->lod, 0u);  // one level was enough
    EXPECT_EQ(Tex(3)->lod, 0u);
    EXPECT_EQ(context->texLastOverBudgetFrame, context->frame - 1);

    // Targets taking 7/8 of the budget leave it alone.
    Bind({1}, 5);
    context->frameResourceMemory += 64u << 20;
    EndFrame(56u << 20);
    EXPECT_EQ(Tex(1)->lod, 0u);
}

TEST_F(Dx9TexBindTest, RestorationWaitsForTheCalmThenOneAFrame) {
    OpenDevice();
    context->device.videoMemory = 64u << 20;
    for (uint32_t id = 1; id <= 3; ++id)
        Texture(id);
    EndFrame();
    for (uint32_t id = 1; id <= 3; ++id)
        Bind({id}, float(id));
    ASSERT_EQ(Dx9TexSetLod(Tex(1), 2), 1u);
    ASSERT_EQ(Dx9TexSetLod(Tex(2), 2), 1u);
    ASSERT_EQ(Dx9TexSetLod(Tex(3), 1), 1u);
    EXPECT_EQ(context->texRaisedCount, 3u);
    context->texLastOverBudgetFrame = context->frame - 600;
    auto frame = [&] {
        for (uint32_t id = 1; id <= 3; ++id)
            Bind({id}, float(id));
        EndFrame();
        return std::vector<uint32_t>{Tex(1)->lod, Tex(2)->lod, Tex(3)->lod};
    };
    EXPECT_EQ(frame(), (std::vector<uint32_t>{2, 2, 1}));  // 600 frames are not yet the calm
    EXPECT_EQ(frame(), (std::vector<uint32_t>{1, 2, 1}));  // the most reduced, smallest priority
    EXPECT_EQ(frame(), (std::vector<uint32_t>{1, 1, 1}));
    EXPECT_EQ(frame(), (std::vector<uint32_t>{0, 1, 1}));
    EXPECT_EQ(frame(), (std::vector<uint32_t>{0, 0, 1}));
    EXPECT_EQ(frame(), (std::vector<uint32_t>{0, 0, 0}));
    EXPECT_EQ(context->texRaisedCount, 0u);
    // No room of 1 MB: nothing comes back.
    ASSERT_EQ(Dx9TexSetLod(Tex(1), 1), 1u);
    context->device.videoMemory = 3u << 19;
    EXPECT_EQ(frame(), (std::vector<uint32_t>{1, 0, 0}));
}

TEST_F(Dx9TexBindTest, SomeTexturesNeverChangeLevel) {
    OpenDevice();
    Texture(1, 0, {4, 4}, 3);
    Texture(2, DX9_TEXTURE_NEVER_REDUCED);
    Texture(3, DDI_TEXTURE_RENDER_TARGET, {256, 256}, 1);
    Texture(4, 0, {8, 2}, 4);
    Bind({1, 2, 3, 4}, 1);
    for (uint32_t id : {1u, 2u, 3u})
        EXPECT_EQ(Dx9TexSetLod(Tex(id), 1), 0u) << id;
    EXPECT_EQ(Dx9TexSetLod(Tex(4), 9), 1u);  // cut at its last level
    EXPECT_EQ(Tex(4)->lod, 3u);
    EXPECT_EQ(Tex(4)->bytes, 1u * 1 * 4 * 4 / 3);
    EXPECT_EQ(Dx9TexSetLod(Tex(4), 3), 0u);
    EXPECT_EQ(fake.trace.back(), "SetLOD 3");
}

TEST_F(Dx9TexBindTest, GlobalReductionSetsEveryEligibleTexture) {
    OpenDevice();
    Texture(1);
    Texture(2, DX9_TEXTURE_REDUCE_ONE_LESS);
    Texture(3, DX9_TEXTURE_NEVER_REDUCED);
    Bind({1, 2, 3}, 1);
    ASSERT_EQ(Dx9TexSetLod(Tex(1), 4), 1u);
    scripted.metrics[{GR_MODE_WINDOWED, DX9_METRIC_TEXTURE_DETAIL}] = 2;
    ASSERT_EQ(Validate(0, DX9_PENDING_TEXTURE_DETAIL), 0u);
    EXPECT_EQ(context->texLodReduction, 2u);
    EXPECT_EQ(Tex(1)->lod, 2u);
    EXPECT_EQ(Tex(2)->lod, 1u);
    EXPECT_EQ(Tex(3)->lod, 0u);
    EXPECT_EQ(context->texRaisedCount, 0u);
    fake.trace.clear();
    Dx9TexSetLodReduction(context, 2);
    EXPECT_TRUE(fake.trace.empty());

    // Textures made afterwards start at the setting.
    Texture(4);
    Bind({4}, 1);
    EXPECT_EQ(Tex(4)->lod, 2u);
    EXPECT_EQ(Tex(4)->bytes, 64u * 64 * 4 * 4 / 3);

    // While lost, levels stay and the count follows the new setting.
    context->devLost = 1;
    Dx9TexSetLodReduction(context, 0);
    EXPECT_EQ(Tex(1)->lod, 2u);
    EXPECT_EQ(context->texRaisedCount, 3u);
}

TEST_F(Dx9TexBindTest, PresentRunsTheBudget) {
    OpenDevice();
    context->device.videoMemory = 64u << 20;
    for (uint32_t id = 1; id <= 4; ++id)
        Texture(id);
    for (uint32_t id = 1; id <= 4; ++id)
        Bind({id}, 1);
    context->frameResourceMemory += 64u << 20;
    const uint32_t frame = context->frame;
    ASSERT_EQ(Present(0), 0u);
    EXPECT_EQ(fake.calls["SetLOD"], 4u);
    EXPECT_EQ(context->texLastOverBudgetFrame, frame);
}

}  // namespace
