// The impostor material's GLSL ES programs on the system's EGL and GL (part
// of VhGlPixelTests): a picture texel, whose colour is multiplied by its
// alpha as the render into the sheet leaves it, drawn through the
// material's own vertex and pixel programs with the haze the vertex
// program computes from height and view depth; the centre read back is the
// picture faded into the haze colour. Then the road on a GLES device with
// render targets: a model made by the model writer, seen past its impostor
// distance, has its picture rendered into a sheet by the impostor system and
// its quad drawn in its place; the quad's material, programs and render
// states draw it clear of the haze and fading into it. VH_IMPOSTOR_PIXEL_PPM=DIR
// writes the frames read back there. Skipped without an EGL display with
// GLES 3, unless CI is set.
#include "Base/Os/OsPath.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/Ddi.h"
#include "Engine/Gr/Gles3/GlesDdi.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrRender.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Model/MdlAnimate.h"
#include "Engine/Model/MdlClock.h"
#include "Engine/Model/MdlImpostor.h"
#include "Engine/Model/MdlImpostorRender.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/MdlLoad.h"
#include "Engine/Model/MdlOptions.h"
#include "Engine/Model/MdlShaders.inc"
#include "Engine/Model/MdlView.h"
#include "tests/TestUtil/Gr/GlProgramPixel.h"
#include "tests/TestUtil/Gr/GlesPixelDevice.h"
#include "tests/TestUtil/Gr/PixelImage.h"
#include "tests/TestUtil/Gr/TextureFiles.h"
#include "tests/TestUtil/Model/MdlFakeArchive.h"
#include "tests/TestUtil/Model/MdlFileWriter.h"
#include "tests/TestUtil/Model/MdlTexturedSquare.h"
#include "tests/TestUtil/TestClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kImpPixTolerance = 2;

// Clip position straight from x and y; world height and view depth are
// both the vertex's z. The picture's rectangle is the whole texture.
const std::map<std::string, std::vector<float>> kImpPixUniforms = {
    {"grWorldViewProj[0]", {1, 0, 0, 0}}, {"grWorldViewProj[1]", {0, 1, 0, 0}},
    {"grWorldViewProj[2]", {0, 0, 0, 0}}, {"grWorldViewProj[3]", {0, 0, 0, 1}},
    {"grWorld[2]", {0, 0, 1, 0}},         {"grWorldView[2]", {0, 0, 1, 0}},
    {"grTexTrans0[0]", {1, 0, 0, 0}},     {"grTexTrans0[1]", {0, 1, 0, 0}},
    {"grHazeColor", {0, 1, 0, 1}},
};

// The back end binds the position to attribute 0 by name; the harness
// feeds it there.
std::string ImpPixVertexText() {
    std::string text = GR_SHADER_MODEL_IMPOSTOR_VERT;
    const std::string in = "in vec3 a_position;";
    const size_t at = text.find(in);
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos)
        text.replace(at, in.size(), "layout(location = 0) in vec3 a_position;");
    return text;
}

class MdlImpostorProgramPixel : public ::testing::Test {
protected:
    void SetUp() override {
        if (!GlProgPixGl().ok || !GlProgPixGl().surface->MakeCurrent()) {
            if (std::getenv("CI"))
                FAIL() << "no EGL display with a GLES 3 pbuffer";
            GTEST_SKIP() << "no EGL display with a GLES 3 pbuffer";
        }
    }
};

TEST_F(MdlImpostorProgramPixel, PictureFadesIntoTheHazeWithDepth) {
    // Picture texel (200, 100, 50) at alpha 128, stored multiplied by it.
    const float alpha = 128 / 255.0f;
    const float rgb[3] = {200 / 255.0f, 100 / 255.0f, 50 / 255.0f};
    const float haze[3] = {0, 1, 0};
    struct Case {
        const char* name;
        float depth;
        std::vector<float> hazeHeight, hazeParams;
        float h;  // the haze amount the vertex program is to give
    } cases[] = {
        // No haze over depth: the picture as it is.
        {"clear", 500, {0, 0, 0, 0}, {0, 0, 0, 0}, 0},
        // Half the way into the haze (1 - d * 0.001 at d = 500).
        {"half", 500, {0, 0.001f, 0, -10}, {0, 0, 0, -10}, 0.5f},
        // Past the haze's end: the haze colour under the picture's alpha.
        {"far", 2000, {0, 0.001f, 0, 0}, {0, 0, 0, 0}, 1},
        // Past the haze's end, the height term still clears a quarter.
        {"height", 2000, {0, 0.001f, 0.0001f, 0.45f}, {0, 0, 0, 10}, 0.75f},
    };
    const std::string vertex = ImpPixVertexText();
    for (const Case& c : cases) {
        GlProgPixCase draw;
        draw.fragment = GR_SHADER_MODEL_IMPOSTOR_FRAG;
        const uint32_t stored[4] = {uint32_t(std::lround(rgb[0] * alpha * 255)),
                                    uint32_t(std::lround(rgb[1] * alpha * 255)),
                                    uint32_t(std::lround(rgb[2] * alpha * 255)), 128};
        draw.textures = {GlProgPixTexture(GL_TEXTURE_2D, {stored[0], stored[1], stored[2], 128})};
        draw.position[2] = c.depth;
        draw.uniforms["grHazeHeight"] = c.hazeHeight;
        draw.uniforms["grHazeParams"] = c.hazeParams;
        const std::vector<int> got = GlProgPixDraw(vertex.c_str(), kImpPixUniforms, draw);
        for (int ch = 0; ch < 3; ++ch) {
            // colour = T.a * ((1 - h) * T.rgb + h * haze), T.rgb as stored.
            const float texel = float(stored[ch]) / 255;
            const float want = alpha * ((1 - c.h) * texel + c.h * haze[ch]);
            EXPECT_NEAR(got[size_t(ch)], want * 255, kImpPixTolerance)
                << c.name << " channel " << ch;
        }
        EXPECT_NEAR(got[3], 128, kImpPixTolerance) << c.name;
    }
}

// --- A model past its impostor distance on the GLES device

constexpr uint32_t kImpPixWindow = 256;
constexpr float kImpPixSwitch = 1000;             // the model's impostor distance
constexpr float kImpPixViewer = 3000;             // how far the viewer stands
constexpr float kImpPixCentre = -30;              // the model's middle (up is -z)
constexpr uint32_t kImpPixModel = 0xFFE02010;     // the model's upper half
constexpr uint32_t kImpPixModelLow = 0xFF1040E0;  // and its lower half
constexpr uint32_t kImpPixHaze = 0xFF20C040;
constexpr uint32_t kImpPixClear = 0xFF304050;

std::string ImpPixHex(uint32_t argb) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08X", argb);
    return text;
}

// Whether the colour is a mix of `from` and `to` by h, within the tolerance.
::testing::AssertionResult ImpPixMixed(uint32_t got, uint32_t from, uint32_t to, float h) {
    for (int shift = 0; shift <= 16; shift += 8) {
        const float a = float((from >> shift) & 0xFF), b = float((to >> shift) & 0xFF);
        const float want = (1 - h) * a + h * b;
        if (std::fabs(float((got >> shift) & 0xFF) - want) > 3)
            return ::testing::AssertionFailure()
                   << "got " << ImpPixHex(got) << ", want " << ImpPixHex(from) << " to "
                   << ImpPixHex(to) << " mixed by " << h;
    }
    return ::testing::AssertionSuccess();
}

class MdlImpostorScenePixel : public ::testing::Test {
protected:
    void SetUp() override {
        PixelGlesOpen(kImpPixWindow, kImpPixWindow, &m_device, &m_previous);
        if (IsSkipped() || HasFatalFailure())
            return;
        ImpostorInitialize(2, IMPOSTOR_SHEET_SIZE, IMPOSTOR_SHEET_SIZE);
        m_started = true;
        ASSERT_TRUE(ImpostorsEnabled())
            << "caps 0x" << std::hex << GrDeviceGetMetric(nullptr, GR_METRIC_CAPS);

        // A flat square standing across the view, 40 wide and 40 high
        // around the model's middle, its upper half of one colour and its
        // lower half of another: one geoset for each side (a model of one
        // small geoset is not worth an impostor).
        MdlWriter::Skeleton skel;
        skel.bounds = {{0, 30, 60, 0}};
        skel.extraFlags = 0x2;  // impostor-capable
        skel.impostorDistance = kImpPixSwitch;
        MdlWriter::BoneTrack bone;
        bone.translationTimes = {0};
        bone.translations = {{0, 0, 0}};
        skel.boneTracks = {bone};
        skel.sequences = {{1, 0, 100000}};
        MdlWriter::Geometry geom;
        MdlWriter::LayeredMaterial mtl;
        mtl.layers = {MdlWriter::Layer{}};
        mtl.layers[0].texPathIndex = 0;
        geom.layered = {mtl};
        geom.geosets = CMdlTexturedSquare::Geosets();
        // The model loader names its textures in lower case: the folder
        // gets a lower-case name of its own.
        std::random_device random;
        char name[32];
        std::snprintf(name, sizeof(name), "vhimppix%08x", unsigned(random()));
        m_dir = std::filesystem::temp_directory_path() / name;
        ASSERT_TRUE(std::filesystem::create_directory(m_dir));
        // 16 rows: the sampler's wrap blends the first and last rows only
        // at the square's very edges.
        std::vector<uint32_t> texels(64, kImpPixModel);
        std::fill(texels.begin() + 32, texels.end(), kImpPixModelLow);
        const std::vector<uint8_t> tga = TgaFile(4, 16, texels);
        std::ofstream(m_dir / "square.tga", std::ios::binary)
            .write(reinterpret_cast<const char*>(tga.data()), std::streamsize(tga.size()));
        char16_t path[4096];
        ASSERT_TRUE(OsPathFromNative(path, (m_dir / "far.mdl").c_str(), 4096));
        m_path = path;
        m_files.PutPath(
            m_path,
            MdlWriter::Container(
                MDL_RIFF_TYPE, {{MDL_CHUNK_GEOMETRY, MdlWriter::ExpandedGeometry(geom)},
                                {MDL_CHUNK_SKELETON, MdlWriter::ExpandedSkeleton(skel)},
                                {MDL_CHUNK_TEXTURE_PATHS, MdlWriter::NameTable({u"square.tga"})}}));
    }
    void TearDown() override {
        if (m_model)
            HandleClose(HandleFrom(m_model));
        if (m_started) {
            ModelKeepResources(0);
            ModelShutdown();
            ModelFileCacheClear();
            MdlClockSet(0);
            ImpostorShutdown();
        }
        PixelGlesClose(m_device, m_previous);
        if (!m_dir.empty())
            std::filesystem::remove_all(m_dir);
    }

    // The models handed over for a frame seen from kImpPixViewer along +y,
    // level with the model's middle, seconds after the last.
    std::vector<HGrModel> Animate(float seconds) {
        ModelAdvanceTime(seconds);
        MdlViewSetCurrent(Eye(), {0, 1, 0});
        TArray<HGrModel> list{8};
        MdlAnimate(m_model, seconds, &list, 0);
        return std::vector<HGrModel>(list.begin(), list.end());
    }
    static Coord3f Eye() {
        return {0, -kImpPixViewer, kImpPixCentre};
    }

    // The models drawn from the viewer's eye under this fog and haze into a
    // cleared frame; the frame read back, rows from the top.
    std::vector<uint32_t> Draw(const std::vector<HGrModel>& models, float fogStart, float fogEnd,
                               float hazeStart, float hazeEnd) {
        GrTransformLoadIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformFrustum(GR_TRANSFORM_PROJECTION, {-400, -400, 400, 400}, 2 * kImpPixViewer);
        GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, Eye(), {0, 0, kImpPixCentre}, {0, 0, -1});
        GrModelArraySetFrustum(uint32_t(models.size()), models.data());
        GrDeviceSetFog(m_device, kImpPixHaze, fogStart, fogEnd);
        GrDeviceSetHaze(m_device, hazeStart, hazeEnd);
        GrDeviceSetViewport(m_device, 0, 0, 1, 1);
        GrDeviceBeginSubFrame(m_device, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, kImpPixClear);
        GrDeviceRenderModels(m_device, uint32_t(models.size()), models.data(), 0);
        GrDeviceEndSubFrame(m_device);
        std::vector<uint32_t> argb(size_t(kImpPixWindow) * kImpPixWindow);
        EXPECT_TRUE(GrDeviceReadPixels(m_device, GR_FORMAT_ARGB8888, {kImpPixWindow, kImpPixWindow},
                                       argb.data()));
        if (const char* dir = std::getenv("VH_IMPOSTOR_PIXEL_PPM")) {
            CPixelImage image;
            image.width = image.height = kImpPixWindow;
            for (uint32_t pixel : argb)
                for (int shift : {16, 8, 0})
                    image.rgb.push_back(uint8_t(pixel >> shift));
            PixelWritePpm(
                (std::filesystem::path(dir) / ("impostor" + std::to_string(m_draws++) + ".ppm"))
                    .string(),
                image);
        }
        return argb;
    }
    static uint32_t At(const std::vector<uint32_t>& argb, uint32_t x, uint32_t y) {
        return argb[size_t(y) * kImpPixWindow + x];
    }

    HGrDevice m_device = nullptr;
    DdiBackEndProc m_previous = nullptr;
    bool m_started = false;
    CTestClock m_clock{5000};
    std::filesystem::path m_dir;
    CMdlFakeArchive m_files;
    std::u16string m_path;
    HModel m_model = nullptr;
    int m_draws = 0;

    // The model seen from far away: its picture is rendered into a sheet
    // and, once the cross-fade is over, the quad alone stands for it. The
    // ready view is the one of the viewer's octant (the viewer along -y).
    HGrModel FarQuad(ImpostorTargetInfo* target) {
        const Coord3f at{0, 0, 0};
        m_model = ModelCreate(m_path.c_str(), &at, 0, nullptr);
        EXPECT_NE(m_model, nullptr);
        const CModel* m = m_model ? MdlModelFromHandle(m_model) : nullptr;
        if (!m || !m->m_impostorId) {
            ADD_FAILURE() << "the model has no impostor";
            return nullptr;
        }
        const HGrModel quad = ImpostorGetModel(m->m_impostorId);
        Animate(0);
        m_models = Animate(2.0f);
        EXPECT_EQ(m_models, std::vector<HGrModel>{quad});
        EXPECT_GE(ImpostorGetCounter(IMP_COUNTER_RENDERED), 1u);
        const uint32_t octant = ImpostorAngleIndex(0, 1);
        EXPECT_TRUE(ImpostorGetTarget(ImpostorGetTargetSet(m->m_impostorId), octant, target));
        EXPECT_EQ(target->status, IMP_STATUS_READY);
        return m_models == std::vector<HGrModel>{quad} ? quad : nullptr;
    }

    // Under no haze, half haze and all haze, the frame's column through
    // the model's middle shows the colour `above` a little above the middle
    // and `below` a little below it, each mixed by that much into the haze
    // colour; the corner, off the picture, stays as cleared. View depth at
    // the quad is the viewer's distance (3000); its world height is near
    // the model's middle. (The square covers about 26 pixels around the
    // middle.)
    void ExpectFadesIntoTheHaze(uint32_t above, uint32_t below) {
        const uint32_t mid = kImpPixWindow / 2;
        struct Case {
            const char* name;
            float fogStart, fogEnd, hazeStart, hazeEnd;
            float h;  // the haze amount over the quad
        } cases[] = {
            {"clear", 0, 0, 0, 0, 0},
            // Fog halfway at 3000 ((6000 - 3000) / 6000) beats the haze's
            // depth term (1 - 3000 / 4000); the height term stays above 1.
            {"half", 0, 6000, 0, 2000, 0.5f},
            // Fog and haze both end well short of the model: all haze.
            {"far", 0, 100, 0, 100, 1},
        };
        for (const Case& c : cases) {
            const std::vector<uint32_t> frame =
                Draw(m_models, c.fogStart, c.fogEnd, c.hazeStart, c.hazeEnd);
            EXPECT_TRUE(ImpPixMixed(At(frame, mid, mid - 6), above, kImpPixHaze, c.h))
                << c.name << " above the middle";
            EXPECT_TRUE(ImpPixMixed(At(frame, mid, mid + 6), below, kImpPixHaze, c.h))
                << c.name << " below the middle";
            EXPECT_TRUE(ImpPixMixed(At(frame, 4, 4), kImpPixClear, kImpPixClear, 0)) << c.name;
        }
    }

    std::vector<HGrModel> m_models;
};

// The quad of a far model, drawn by the back end with the impostor
// material, its programs and its render states: here over an opaque white
// picture in place of the rendered one.
TEST_F(MdlImpostorScenePixel, QuadDrawsTheImpostorMaterialIntoTheHaze) {
    ImpostorTargetInfo target{};
    const HGrModel quad = FarQuad(&target);
    ASSERT_NE(quad, nullptr);
    HGrTexture white = GrTextureCreateSolid(0xFFFFFFFF);
    HGrMaterial mtl = ImpostorCreateMaterial(white);
    GrModelSetMaterial(quad, mtl);
    ExpectFadesIntoTheHaze(0xFFFFFFFF, 0xFFFFFFFF);
    HandleClose(HandleFrom(mtl));
    HandleClose(HandleFrom(white));
}

// The picture as the render leaves it in its sheet, read back from the
// render target (rows from the top): the viewport's unit rectangle runs y
// upwards, so the picture's rectangle (left, top, right, bottom, counted
// from the sheet's first row) lies at rows 1 - bottom to 1 - top of the
// image, which the quad's texture transform reads. The model is drawn
// there upright and opaque (the second draw, with effect 2, keeps its
// alpha), and nothing else of the sheet is touched.
TEST_F(MdlImpostorScenePixel, PictureIsOpaqueAndUprightInItsRectangle) {
    ImpostorTargetInfo target{};
    ASSERT_NE(FarQuad(&target), nullptr);
    const uint32_t size = IMPOSTOR_SHEET_SIZE;
    const auto x0 = uint32_t(std::lround(target.rect[0] * size));
    const auto x1 = uint32_t(std::lround(target.rect[2] * size));
    const auto y0 = uint32_t(std::lround((1 - target.rect[3]) * size));
    const auto y1 = uint32_t(std::lround((1 - target.rect[1]) * size));
    ASSERT_EQ(x1 - x0, target.width);
    ASSERT_EQ(y1 - y0, target.height);
    GrDeviceSetRenderTarget(m_device, target.renderTarget, false, nullptr);
    std::vector<uint32_t> sheet(size_t(size) * size);
    ASSERT_TRUE(GrDeviceReadPixels(m_device, GR_FORMAT_ARGB8888, {size, size}, sheet.data()));
    GrDeviceSetRenderTarget(m_device, nullptr, true, nullptr);
    uint32_t covered = 0;
    for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x) {
            const uint32_t texel = sheet[size_t(y) * size + x];
            if (x < x0 || x >= x1 || y < y0 || y >= y1) {
                ASSERT_EQ(texel, 0u) << "outside the picture at " << x << ", " << y;
            } else if (texel) {
                ASSERT_EQ(texel >> 24, 0xFFu) << ImpPixHex(texel) << " at " << x << ", " << y;
                ++covered;
            }
        }
    ASSERT_GT(covered, target.width * target.height / 4);
    // Down each column the square's upper colour lies above its lower one
    // (its edges blend the two: the sampler wraps), each over a good part
    // of the square.
    uint32_t upper = 0, lower = 0;
    for (uint32_t x = x0; x < x1; ++x) {
        uint32_t lastUpper = 0, firstLower = size;
        for (uint32_t y = y0; y < y1; ++y) {
            const uint32_t texel = sheet[size_t(y) * size + x];
            if (ImpPixMixed(texel, kImpPixModel, kImpPixModel, 0)) {
                lastUpper = y;
                ++upper;
            } else if (ImpPixMixed(texel, kImpPixModelLow, kImpPixModelLow, 0)) {
                firstLower = std::min(firstLower, y);
                ++lower;
            }
        }
        EXPECT_LT(lastUpper, firstLower) << "column " << x;
    }
    EXPECT_GT(upper, covered / 3);
    EXPECT_GT(lower, covered / 3);
}

// The whole road: the picture rendered into the sheet shows the model
// where the model is, upright, fading into the haze. (The quad's program
// reads the sheet through its texture transform, flipped once for a
// render target's rows.)
TEST_F(MdlImpostorScenePixel, FarModelDrawsItsRenderedPicture) {
    ImpostorTargetInfo target{};
    ASSERT_NE(FarQuad(&target), nullptr);
    ExpectFadesIntoTheHaze(kImpPixModel, kImpPixModelLow);
}

}  // namespace
