// A real model on the Direct3D 9 back end: the graphics core's device runs
// over the back end itself (Dx9DdiExecute) on the fake runtime; a model
// file written by our own code, with its two texture files and its layered
// material, is made, animated and drawn through the model system's record
// as the map and the model view reach it. The runtime's calls show each of
// the material's textures on the stage its layer names, with the layer's
// texture operation.
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrRender.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Model/MdlAnimate.h"
#include "Engine/Model/MdlClock.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/MdlLoad.h"
#include "Engine/Model/MdlMtlSet.h"
#include "Engine/Model/MdlOptions.h"
#include "Engine/Model/ModelServices.h"
#include "tests/Engine/Gr/Dx9/Dx9Fixture.h"
#include "tests/TestUtil/Model/MdlTexturedSquare.h"
#include "tests/TestUtil/TestClock.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

class MdlRenderDx9Test : public CDx9Test {
protected:
    void SetUp() override {
        CDx9Test::SetUp();
        GrDeviceResetInterfaceChoice();
        m_device = GrDeviceCreate(DDI_INTERFACE_DX9, 0, nullptr);
        ASSERT_NE(m_device, nullptr);
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, 10, 64);
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, 11, 64);
        ASSERT_TRUE(GrDeviceValidate(m_device));
        ModelInstallServices();
        ModelKeepResources(0);
    }
    void TearDown() override {
        if (m_model)
            HandleClose(HandleFrom(m_model));
        MdlTestResetRealModels();
        if (m_device)
            HandleClose(HandleFrom(m_device));
        GrDeviceShutdown();
        GrTransformReset();
        GrDeviceResetInterfaceChoice();
        CDx9Test::TearDown();
    }

    // One frame seen from 100 along -y, the model's middle in view.
    void DrawFrame(const std::vector<HGrModel>& models) {
        const Coord3f eye{0, -100, -30};
        GrTransformLoadIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformFrustum(GR_TRANSFORM_PROJECTION, {-40, -40, 40, 40}, 200);
        GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, eye, {0, 0, -30}, {0, 0, -1});
        GrModelArraySetFrustum(uint32_t(models.size()), models.data());
        GrDeviceSetViewport(m_device, 0, 0, 1, 1);
        GrDeviceBeginSubFrame(m_device, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, 0xFF000000);
        GrDeviceRenderModels(m_device, uint32_t(models.size()), models.data(), 0);
        GrDeviceEndSubFrame(m_device);
        EXPECT_TRUE(GrDeviceEndFrame(m_device));
    }

    // Makes, animates and draws the square; what the runtime had at each
    // indexed draw is recorded by onDraw.
    void DrawSquare(const std::function<void()>& onDraw) {
        m_model = ModelCreate(m_square->Path().c_str(), Coord3f{0, 0, 0}, 0, nullptr);
        ASSERT_NE(m_model, nullptr);
        m_square->WaitForTextures();
        ModelAdvanceTime(0.1f);
        ModelViewSetCurrent({0, -100, -30}, {0, 1, 0});
        TArray<HGrModel> list{4};
        ModelAnimate(m_model, 0.1f, &list, 0);
        ASSERT_EQ(list.Count(), 1u);
        ASSERT_TRUE(ModelMaterialsReady(m_model));
        fake.onCall = [&](const std::string& name) {
            if (name == "DrawIndexedPrimitive")
                onDraw();
        };
        fake.stateSets.clear();
        DrawFrame(std::vector<HGrModel>(list.begin(), list.end()));
        fake.onCall = nullptr;
    }

    CTestClock m_clock{5000};
    std::unique_ptr<CMdlTexturedSquare> m_square = std::make_unique<CMdlTexturedSquare>();
    HGrDevice m_device = nullptr;
    HModel m_model = nullptr;
};

// What the runtime had on stages 0 and 1 at each indexed draw, told by the
// first texel of the texture's level 0 (0: none).
struct MdlRenderDx9Draw {
    uint32_t stage0, stage1;
    bool operator==(const MdlRenderDx9Draw&) const = default;
};

uint32_t MdlRenderDx9Texel(IDirect3DBaseTexture9* base) {
    if (!base)
        return 0;
    auto* texture = static_cast<IDirect3DTexture9*>(base);
    D3DLOCKED_RECT locked{};
    if (texture->LockRect(0, &locked, nullptr, 0) != D3D_OK || !locked.pBits)
        return 0;
    const uint32_t texel = *static_cast<const uint32_t*>(locked.pBits);
    texture->UnlockRect(0);
    return texel;
}

// Texture-stage states of the runtime (kind 2 of the fake's state list).
constexpr uint32_t kDx9TssColorOp = 1;
constexpr uint32_t kDx9TopSelectArg1 = 2, kDx9TopAdd = 7;

TEST_F(MdlRenderDx9Test, ModelTexturesReachTheStagesOfItsMaterial) {
    m_model = ModelCreate(m_square->Path().c_str(), Coord3f{0, 0, 0}, 0, nullptr);
    ASSERT_NE(m_model, nullptr);
    ASSERT_TRUE(MdlModelFromHandle(m_model)->m_state & MDL_STATE_CONTENT);
    m_square->WaitForTextures();
    ModelAdvanceTime(0.1f);
    ModelViewSetCurrent({0, -100, -30}, {0, 1, 0});
    TArray<HGrModel> list{4};
    ModelAnimate(m_model, 0.1f, &list, 0);
    ASSERT_EQ(list.Count(), 1u);
    ASSERT_TRUE(ModelMaterialsReady(m_model));

    std::vector<MdlRenderDx9Draw> draws;
    fake.onCall = [&](const std::string& name) {
        if (name == "DrawIndexedPrimitive")
            draws.push_back({MdlRenderDx9Texel(fake.stages[0]), MdlRenderDx9Texel(fake.stages[1])});
    };
    fake.stateSets.clear();
    DrawFrame(std::vector<HGrModel>(list.begin(), list.end()));
    fake.onCall = nullptr;

    // Both sides of the square, each with layer 0's texture on stage 0 and
    // layer 1's on stage 1.
    const MdlRenderDx9Draw want{CMdlTexturedSquare::kBase, CMdlTexturedSquare::kDetail};
    EXPECT_EQ(draws, (std::vector<MdlRenderDx9Draw>{want, want}));
    // Stage 0 takes its texture as it is; stage 1 adds its own.
    auto colorOp = [&](uint32_t stage) {
        uint32_t op = 0;
        for (const auto& set : fake.stateSets)
            if (set[0] == 2 && set[1] == stage && set[2] == kDx9TssColorOp)
                op = set[3];
        return op;
    };
    EXPECT_EQ(colorOp(0), kDx9TopSelectArg1);
    EXPECT_EQ(colorOp(1), kDx9TopAdd);
}

// Layer code 2 (the texture added in proportion to its alpha) has no form
// inside a pass on this back end; the material falls back to one stage a
// pass and blends the layer onto the frame as its own pass (source alpha,
// one) instead of drawing nothing: both sides, pass by pass.
TEST_F(MdlRenderDx9Test, AlphaAddedLayerDrawsAsAPassOfItsOwn) {
    constexpr uint8_t kAlphaAddCode = 2;
    m_square.reset();
    m_square = std::make_unique<CMdlTexturedSquare>(kAlphaAddCode);
    struct Draw {
        uint32_t stage0;
        uint32_t blend, src, dest;  // render states 27, 19 and 20 in force
        bool operator==(const Draw&) const = default;
    };
    std::vector<Draw> draws;
    DrawSquare([&] {
        uint32_t rs[256] = {};
        rs[19] = 2, rs[20] = 1;  // the runtime's defaults: one, zero
        for (const auto& set : fake.stateSets)
            if (set[0] == 0 && set[2] < 256)
                rs[set[2]] = set[3];
        draws.push_back({MdlRenderDx9Texel(fake.stages[0]), rs[27], rs[19], rs[20]});
    });
    ASSERT_FALSE(HasFailure());
    const Draw base{CMdlTexturedSquare::kBase, 0, 2, 1};
    const Draw added{CMdlTexturedSquare::kDetail, 1, 5, 2};
    EXPECT_EQ(draws, (std::vector<Draw>{base, base, added, added}));
}

}  // namespace
