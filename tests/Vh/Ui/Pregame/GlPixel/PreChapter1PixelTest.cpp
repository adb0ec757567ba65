// Chapter 1's pre-game scene with one character preview, drawn on the GLES
// back end. The scene's files are of our own writing, served as the archive
// delivers them after expansion (stream 2 of their file ids): the scene
// model, a two-sided backdrop 400 wide and 220 high standing 150 units
// behind the origin, and the sky dome, a wall far behind filling the view.
// The flock and the camera models are squares out of sight without a flight
// path or a camera: the camera is ours (500 units south, looking north).
// The placement model is the walking one of PrePlacementModel.h, so the
// character stands right of the middle where the scene's walk leaves it.
// The preview is a player composite
// of writer-made data (the preview skeleton, face, hair and four body parts, each a triangle
// standing on its base) placed where the scene says and handed to the scene
// as its focus model, placed as the pre-game screen places it. A viewport frame filling the screen
// sets the perspective and view and renders the scene in its 3-D pass into a 160 x 120 EGL pbuffer
// with a fixed clock (0.1 s a frame); the frame is read back with GrDeviceReadPixels and compared
// with its golden PPM image (tests/Vh/Ui/Pregame/GlPixel/Golden; VH_UPDATE_GOLDEN=1 rewrites it, to
// be looked at before it is committed; VH_UI_PIXEL_PPM=DIR writes it there
// as well). Probes check that the preview stands at the placement point, in
// the middle, in front of the backdrop, and that the backdrop is lit by the
// scene's light rather than drawn in its texture's colour.
//
// Without an EGL display the case is skipped, unless CI is set in the
// environment: there it fails.
#include "Vh/Ui/Pregame/PreEnvironment.h"

#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Gr/Ddi.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Gr/PostProc/PostProc.h"
#include "Engine/Model/MdlCombine.h"
#include "Engine/Model/MdlFormat.h"
#include "Engine/Model/ModelServices.h"
#include "Vh/Composite/Composite.h"
#include "Vh/Ui/Char/UiChModel.h"
#include "Vh/Ui/UiCharModel.h"
#include "tests/TestUtil/Composite/CpsDataWriter.h"
#include "tests/TestUtil/Gr/GlesPixelDevice.h"
#include "tests/TestUtil/Gr/PixelImage.h"
#include "tests/TestUtil/Gr/TextureFiles.h"
#include "tests/TestUtil/Model/MdlFakeArchive.h"
#include "tests/TestUtil/Model/MdlFileWriter.h"
#include "tests/TestUtil/Model/MdlTexturedSquare.h"
#include "tests/TestUtil/Ui/PrePlacementModel.h"
#include "tests/TestUtil/Ui/UiPixelScene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kPreCh1PixWidth = 160, kPreCh1PixHeight = 120;
constexpr int32_t kPreCh1PixTolerance = 8;
constexpr double kPreCh1PixOutlierShare = 0.02;  // the triangles' and the backdrop's edges
constexpr uint32_t kPreCh1PixClear = 0xFF304050;
constexpr uint32_t kPreCh1PixBody = 0xFFE0C020;      // the preview's parts
constexpr uint32_t kPreCh1PixBackdrop = 0xFF40A040;  // the scene model's texture
// Chapter 1's files and keys.
constexpr uint32_t kPreCh1PixSceneFile = 386733;
constexpr uint32_t kPreCh1PixSkyFile = 386743;
constexpr uint32_t kPreCh1PixSky = 0xFF6080C0;  // the sky dome's texture
// The preview's composite files.
constexpr uint32_t kPreCh1PixSkeleton = 0x4300;  // the preview skeleton (type 2)
constexpr uint32_t kPreCh1PixPart = 0x4301;      // every base part's triangle

// A plain model of one bone and one long sequence: a two-sided rectangle
// from (x0, y, z0) to (x1, y, z1), its one layer reading the texture at an
// absolute path.
std::vector<uint8_t> PreCh1PixRectangle(const std::u16string& texture, float x0, float x1, float y,
                                        float z0, float z1) {
    MdlWriter::Skeleton skel = MdlWriter::PartSkeleton({0});
    skel.bounds = {{0, 300, 600, 0}};
    skel.sequences = {{1, 0, 100000}};
    MdlWriter::Geoset front;
    front.indices = {0, 1, 2, 2, 1, 3};
    front.positions = {{x0, y, z0}, {x1, y, z0}, {x0, y, z1}, {x1, y, z1}};
    front.texCoords = {{{0, 0}, {1, 0}, {0, 1}, {1, 1}}};
    front.groupLengths = {4};
    front.groupTransformCounts = {1};
    front.transformIds = {0};
    MdlWriter::Geoset back = front;
    back.indices = {0, 2, 1, 2, 3, 1};
    MdlWriter::Geometry geom;
    MdlWriter::LayeredMaterial mtl;
    mtl.layers = {MdlWriter::Layer{}};
    mtl.layers[0].texPathIndex = 0;
    geom.layered = {mtl};
    geom.geosets = {front, back};
    return MdlWriter::Container(MDL_RIFF_TYPE,
                                {{MDL_CHUNK_GEOMETRY, MdlWriter::ExpandedGeometry(geom)},
                                 {MDL_CHUNK_SKELETON, MdlWriter::ExpandedSkeleton(skel)},
                                 {MDL_CHUNK_TEXTURE_PATHS, MdlWriter::NameTable({texture})}});
}

// A composited skeleton of one bone; as a part, with a two-sided triangle
// on the bone from z -50 to -10 (up is -z) across the y axis.
std::vector<uint8_t> PreCh1PixPartFile(const std::u16string& texture, bool part) {
    MdlWriter::Geometry geom;
    if (part)
        geom = MdlWriter::PartGeometry({MdlWriter::PartGeoset(
            {{0, 0, -50}, {-20, 0, -10}, {20, 0, -10}}, {{0.5f, 0}, {0, 1}, {1, 1}},
            {0, 1, 2, 0, 2, 1}, {3}, {1}, {0})});
    return MdlWriter::Container(
        MDL_RIFF_TYPE,
        {{MDL_CHUNK_GEOMETRY, MdlWriter::ExpandedGeometry(geom)},
         {MDL_CHUNK_SKELETON, MdlWriter::ExpandedSkeleton(MdlWriter::PartSkeleton({0}))},
         {MDL_CHUNK_TEXTURE_PATHS, MdlWriter::NameTable({texture})}});
}

// The largest difference of two colours' channels.
int32_t PreCh1PixDistance(uint32_t a, uint32_t b) {
    int32_t most = 0;
    for (uint32_t shift : {0u, 8u, 16u})
        most = std::max(most, std::abs(int32_t(a >> shift & 0xFF) - int32_t(b >> shift & 0xFF)));
    return most;
}

CPreEnvironment* s_preCh1PixScene = nullptr;
// The scene's placement point, the preview's middle above it, as the frame
// projected it (normalized screen coordinates, x right, y up).
Coord3f s_preCh1PixPlace{};
float s_preCh1PixPlaceSeen[2] = {};

uint32_t PreCh1PixProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_RENDER_3D && s_preCh1PixScene && s_preCh1PixScene->FocusModel()) {
        const auto* render = reinterpret_cast<const FrameMsgRender3d*>(p1);
        CompositeProcessPending();
        // The screen's per-frame step of its previews.
        TArray<HGrModel> models;
        s_preCh1PixScene->FocusModel()->Update(render->elapsed, &models);
        const Coord3f eye{0, -500, -60};
        const Coord3f lookAt{0, 0, -40};
        GrTransformPush(GR_TRANSFORM_PROJECTION);
        GrTransformPush(GR_TRANSFORM_VIEW);
        FrameSetPerspective(hdr->frameId, 0.8f, PRE_FAR, 0);
        PregameLookAt(eye, lookAt, Coord3f{0, 0, -1}, false, false);
        GrTransformProjectPoint(
            s_preCh1PixPlaceSeen,
            Coord3f{s_preCh1PixPlace.x, s_preCh1PixPlace.y, s_preCh1PixPlace.z - 30});
        s_preCh1PixScene->Render(render->elapsed, eye, lookAt);
        GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
        GrTransformPop(GR_TRANSFORM_VIEW, 1);
        return 0;
    }
    return FrameDefProc(hdr, p1, p2);
}

class PreChapter1Pixel : public ::testing::Test {
protected:
    void SetUp() override {
        PixelGlesOpen(kPreCh1PixWidth, kPreCh1PixHeight, &m_device, &m_previous);
        if (IsSkipped() || HasFatalFailure())
            return;
        m_prop = PropContextGet();
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        FrameInitialize(m_device);
        FrameLayoutApplyScreen(kPreCh1PixWidth, kPreCh1PixHeight, 1.0f);
        m_started = true;
        ModelInstallServices();
        ModelInstallCombine();
        ModelKeepResources(0);
        GrTextureSetThrottle(false);
        // Model textures count as ready at once: the few frames drawn do not
        // wait for the texture loader.
        ModelTexturesImmediate(1);
        // The composite's blit sources: plain grey textures.
        m_ops.load = [](void*, const char16_t*, uint32_t) {
            const Coord2u dims{256, 256};
            void** bits = ImgMemAlloc(GR_FORMAT_ARGB8888, dims, 1, nullptr);
            auto* texels = static_cast<uint32_t*>(bits[0]);
            for (uint32_t i = 0; i < dims.x * dims.y; ++i)
                texels[i] = 0xFF808080;
            return GrTextureCreate(bits, GR_FORMAT_ARGB8888, dims, 1,
                                   GR_TEXTURE_ENABLE_MODIFICATION | GR_TEXTURE_TRANSFER_OWNERSHIP);
        };
        m_ops.exists = [](void*, uint32_t) { return true; };
        CompositeSetTextureOps(&m_ops);
    }
    void TearDown() override {
        if (m_started) {
            if (m_frame)
                FrameDestroy(m_frame);
            if (s_preCh1PixScene) {
                s_preCh1PixScene->SetFocusModel(nullptr);
                s_preCh1PixScene->Release();
            }
            s_preCh1PixScene = nullptr;
            if (m_preview)
                m_preview->Release();
            CompositeShutdown();
            CompositeDataFree();
            CompositeSetTextureOps(nullptr);
            PostProcShutdown();
            GrTextureSetThrottle(true);
            ModelTexturesImmediate(-1);
            MdlTestResetRealModels();
            ModelSetCombineProc(nullptr);
            FrameShutdown();
        }
        if (m_context) {
            PropContextSet(m_prop);
            PropContextDestroy(m_context);
        }
        if (m_device)
            PixelGlesClose(m_device, m_previous);
    }

    HGrDevice m_device = nullptr;
    DdiBackEndProc m_previous = nullptr;
    PropContext* m_prop = nullptr;
    PropContext* m_context = nullptr;
    bool m_started = false;
    CompositeTextureOps m_ops{};
    CMdlFakeArchive m_files;
    CTextureDir m_textures;
    CUiChModel* m_preview = nullptr;
    FrameId m_frame = 0;
};

TEST_F(PreChapter1Pixel, PreviewStandsAtThePlacementPointBeforeTheScene) {
    // Profession 1's preview skeleton; face, hair and body parts of one id
    // each, every part the triangle.
    CCpsDataWriter w(1);
    w.Record(0);
    w.Record(CCpsDataWriter::Info(2, 1), {{0, kPreCh1PixSkeleton}});
    const uint32_t types[] = {11, 13, 3, 4, 5, 6};
    for (uint32_t i = 0; i < 6; ++i) {
        const uint32_t base = 0x4400 + 0x10 * i;
        w.Record(CCpsDataWriter::Info(types[i], 1),
                 {{0, kPreCh1PixPart}, {1, base + 2}, {3, base + 6}});
        w.Ids(0, 1, types[i], {uint16_t(2 + i)});
    }
    w.Ids(0, 1, 2, {1});
    const std::vector<uint8_t> cps = w.Build();
    ASSERT_TRUE(CompositeDataParse(cps.data(), uint32_t(cps.size())));
    const std::u16string body =
        m_textures.Put("body.tga", TgaFile(4, 4, std::vector<uint32_t>(16, kPreCh1PixBody)));
    const std::u16string backdrop = m_textures.Put(
        "backdrop.tga", TgaFile(4, 4, std::vector<uint32_t>(16, kPreCh1PixBackdrop)));
    m_files.Put(kPreCh1PixSkeleton, MDL_STREAM_EXPANDED, PreCh1PixPartFile(body, false));
    m_files.Put(kPreCh1PixPart, MDL_STREAM_EXPANDED, PreCh1PixPartFile(body, true));
    m_files.Put(kPreCh1PixSceneFile, MDL_STREAM_EXPANDED,
                PreCh1PixRectangle(backdrop, -200, 200, 150, -200, 20));
    // The sky dome: a wall far behind, filling the view.
    const std::u16string sky =
        m_textures.Put("sky.tga", TgaFile(4, 4, std::vector<uint32_t>(16, kPreCh1PixSky)));
    m_files.Put(kPreCh1PixSkyFile, MDL_STREAM_EXPANDED,
                PreCh1PixRectangle(sky, -3000, 3000, 2000, -3000, 3000));

    // The flock and camera models: small squares behind the camera, without
    // the flight path or camera. The placement model walks 77 units along x.
    for (uint32_t file : {386736u, 386737u})
        m_files.Put(file, MDL_STREAM_EXPANDED, PreCh1PixRectangle(sky, -5, 5, -1000, -5, 5));
    m_files.Put(PRE_PLACEMENT_FILE, MDL_STREAM_EXPANDED, PrePlacementModelFile(77));

    s_preCh1PixScene = PreChapterCreate(0);
    s_preCh1PixScene->Load();
    s_preCh1PixScene->ApplyEnvironment();
    Coord3f place;
    Coord3f facing;
    s_preCh1PixScene->GetPlacement(&place, &facing);
    EXPECT_NEAR(place.x, 80.0f, 0.01f);
    EXPECT_NEAR(place.y, 30.0f, 0.01f);
    EXPECT_NEAR(place.z, -1.0f, 0.01f);
    s_preCh1PixPlace = place;
    m_preview = CUiChModel::New();
    m_preview->SetPosition(place, facing);
    m_preview->SetAppearance(1u << 20);  // profession 1, race 0, male
    ASSERT_NE(m_preview->Model(), nullptr);
    s_preCh1PixScene->SetFocusModel(m_preview);

    m_frame = FrameCreate(0, FRAME_STYLE_FILL_PARENT | FRAME_STYLE_VIEWPORT, 1, PreCh1PixProc, 0,
                          nullptr);
    ASSERT_NE(m_frame, 0u);
    const std::vector<uint32_t> argb =
        UiPixelDraw(m_device, kPreCh1PixWidth, kPreCh1PixHeight, 4, kPreCh1PixClear);
    const CPixelImage image =
        PixelFromArgb(argb.data(), kPreCh1PixWidth, 0, 0, kPreCh1PixWidth, kPreCh1PixHeight);
    PixelExpectGolden("tests/Vh/Ui/Pregame/GlPixel/Golden", "PreChapter1Preview", image,
                      kPreCh1PixTolerance, kPreCh1PixOutlierShare, "VH_UI_PIXEL_PPM");
    // The backdrop stands before the sky, lit by the scene's light (not its
    // texture's colour); the preview covers it only around the placement
    // point, right of the middle (the origin's column shows the backdrop).
    const uint32_t backdropSeen = PixelAt(image, 20, 60);
    const uint32_t skySeen = PixelAt(image, 2, 60);
    EXPECT_GT(PreCh1PixDistance(backdropSeen, skySeen), kPreCh1PixTolerance);
    EXPECT_NE(backdropSeen, kPreCh1PixBackdrop) << "the scene's light";
    const double placeX = (s_preCh1PixPlaceSeen[0] + 1) / 2 * kPreCh1PixWidth;
    const double placeY = (1 - s_preCh1PixPlaceSeen[1]) / 2 * kPreCh1PixHeight;
    EXPECT_GT(placeX, kPreCh1PixWidth / 2 + 20) << "the placement is right of the middle";
    int at = 0;
    int aside = 0;
    for (uint32_t y = 0; y < kPreCh1PixHeight; ++y)
        for (uint32_t x = 0; x < kPreCh1PixWidth; ++x) {
            const uint32_t p = PixelAt(image, x, y);
            if (PreCh1PixDistance(p, backdropSeen) > kPreCh1PixTolerance &&
                PreCh1PixDistance(p, skySeen) > kPreCh1PixTolerance)
                (std::abs(x - placeX) < 16 && std::abs(y - placeY) < 16 ? at : aside) += 1;
        }
    EXPECT_LT(aside, 8) << "nothing but the backdrop and the sky beside the placement point";
    EXPECT_GT(at, 100) << "the preview stands at the placement point, before the backdrop";
}

}  // namespace
