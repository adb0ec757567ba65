// A real model on the GLES back end over the system's EGL (part of
// VhGlPixelTests): a model file written by our own code, with its two
// texture files and its layered material (layer 1 added to layer 0), made,
// animated and drawn through the model system's record as the map and the
// model view reach it. The square's pixels show the two textures' sum;
// beside it the frame stays as cleared. Skipped without an EGL display
// with GLES 3, unless CI is set.
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrRender.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Model/MdlAnimate.h"
#include "Engine/Model/MdlClock.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/MdlLoad.h"
#include "Engine/Model/MdlMtlSet.h"
#include "Engine/Model/MdlOptions.h"
#include "Engine/Model/ModelServices.h"
#include "tests/TestUtil/Gr/GlesPixelDevice.h"
#include "tests/TestUtil/Model/MdlTexturedSquare.h"
#include "tests/TestUtil/TestClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

constexpr uint32_t kMdlScenePixWindow = 64;
constexpr uint32_t kMdlScenePixClear = 0xFF000000;

class MdlScenePixel : public ::testing::Test {
protected:
    void SetUp() override {
        PixelGlesOpen(kMdlScenePixWindow, kMdlScenePixWindow, &m_device, &m_previous);
        if (IsSkipped() || HasFatalFailure())
            return;
        m_started = true;
        ModelInstallServices();
        ModelKeepResources(0);
    }
    void TearDown() override {
        if (m_model)
            HandleClose(HandleFrom(m_model));
        if (m_started) {
            MdlTestResetRealModels();
        }
        PixelGlesClose(m_device, m_previous);
    }

    HGrDevice m_device = nullptr;
    DdiBackEndProc m_previous = nullptr;
    bool m_started = false;
    CTestClock m_clock{5000};
    CMdlTexturedSquare m_square;
    HModel m_model = nullptr;
};

TEST_F(MdlScenePixel, ModelShowsItsTexturesWhereItStands) {
    m_model = ModelCreate(m_square.Path().c_str(), Coord3f{0, 0, 0}, 0, nullptr);
    ASSERT_NE(m_model, nullptr);
    m_square.WaitForTextures();
    // Seen from 100 along +y, level with the square's middle; the frustum
    // is as wide as the square at its distance, less a margin of about a
    // sixth of the frame on each side.
    const Coord3f eye{0, -100, -30};
    ModelAdvanceTime(0.1f);
    ModelViewSetCurrent(eye, {0, 1, 0});
    TArray<HGrModel> list{4};
    ModelAnimate(m_model, 0.1f, &list, 0);
    ASSERT_EQ(list.Count(), 1u);

    GrTransformLoadIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformFrustum(GR_TRANSFORM_PROJECTION, {-60, -60, 60, 60}, 200);
    GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, eye, {0, 0, -30}, {0, 0, -1});
    GrModelArraySetFrustum(list.Count(), list.Ptr());
    GrDeviceSetViewport(m_device, 0, 0, 1, 1);
    GrDeviceBeginSubFrame(m_device, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, kMdlScenePixClear);
    GrDeviceRenderModels(m_device, list.Count(), list.Ptr(), 0);
    GrDeviceEndSubFrame(m_device);
    std::vector<uint32_t> argb(size_t(kMdlScenePixWindow) * kMdlScenePixWindow);
    ASSERT_TRUE(GrDeviceReadPixels(m_device, GR_FORMAT_ARGB8888,
                                   {kMdlScenePixWindow, kMdlScenePixWindow}, argb.data()));
    auto at = [&](uint32_t x, uint32_t y) { return argb[size_t(y) * kMdlScenePixWindow + x]; };

    // The sum of the two textures, channel by channel.
    const uint32_t base = CMdlTexturedSquare::kBase, detail = CMdlTexturedSquare::kDetail;
    const uint32_t mid = kMdlScenePixWindow / 2;
    for (const auto& [x, y] : {std::pair{mid, mid}, std::pair{mid - 12, mid + 12}}) {
        const uint32_t got = at(x, y);
        for (int shift : {16, 8, 0}) {
            const int want =
                std::min(255, int((base >> shift) & 0xFF) + int((detail >> shift) & 0xFF));
            EXPECT_NEAR(int((got >> shift) & 0xFF), want, 2)
                << "at " << x << ", " << y << " channel shift " << shift << ": 0x" << std::hex
                << got;
        }
    }
    // Off the square (its edge lies about 11 pixels in).
    EXPECT_EQ(at(2, 2) & 0xFFFFFF, kMdlScenePixClear & 0xFFFFFF);
    EXPECT_EQ(at(kMdlScenePixWindow - 3, mid) & 0xFFFFFF, kMdlScenePixClear & 0xFFFFFF);
}

}  // namespace
