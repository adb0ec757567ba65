// Two character previews drawn on the GLES back end, lit by the previews'
// shared light pair: both are player composites of writer-made composite
// data (the preview skeleton, face, hair and four body parts, each part a
// two-sided triangle standing on its base on the skeleton's one bone,
// combined by the model system), and the right one is dressed in an item
// piece that replaces its torso part by a square. A viewport frame filling
// the screen runs, in its 3-D pass, the composites' work, the previews'
// update and their drawing from a camera 500 units south of them into a
// 160 x 120 EGL pbuffer; the frame is read back with GrDeviceReadPixels and
// compared with its golden PPM image (tests/Vh/Ui/Char/GlPixel/Golden;
// VH_UPDATE_GOLDEN=1 rewrites it, to be looked at before it is committed;
// VH_UI_PIXEL_PPM=DIR writes it there as well). Probes check that each
// preview stands apart from the background, and the model system's record,
// wrapped, that the dressed preview's model got the item piece's geometry.
// The plain one shows its parts' triangle in the parts' texture, the
// dressed one the item piece's square over its other parts.
//
// Without an EGL display the case is skipped, unless CI is set in the
// environment: there it fails.
#include "Vh/Ui/Char/UiChModel.h"

#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Gr/Ddi.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Model/MdlCombine.h"
#include "Engine/Model/MdlFormat.h"
#include "Engine/Model/ModelServices.h"
#include "Vh/Composite/Composite.h"
#include "Vh/Ui/UiCharModel.h"
#include "tests/TestUtil/Composite/CpsDataWriter.h"
#include "tests/TestUtil/Gr/GlesPixelDevice.h"
#include "tests/TestUtil/Gr/PixelImage.h"
#include "tests/TestUtil/Gr/TextureFiles.h"
#include "tests/TestUtil/Model/MdlFakeArchive.h"
#include "tests/TestUtil/Model/MdlFileWriter.h"
#include "tests/TestUtil/Model/MdlTexturedSquare.h"
#include "tests/TestUtil/Ui/UiPixelScene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kChModelPixWidth = 160, kChModelPixHeight = 120;
constexpr int32_t kChModelPixTolerance = 8;
constexpr double kChModelPixOutlierShare = 0.02;  // the squares' edges
constexpr uint32_t kChModelPixClear = 0xFF304050;
constexpr uint32_t kChModelPixBody = 0xFFE0C020;
constexpr uint32_t kChModelPixSkeleton = 0x4300;  // the preview skeleton (type 2)
constexpr uint32_t kChModelPixPart = 0x4301;      // every base part's triangle
constexpr uint32_t kChModelPixWide = 0x4302;      // the item piece's square
constexpr uint32_t kChModelPixItem = 8;           // its composite id (type 15, torso)

// A composited skeleton of one bone; as a part, with a two-sided shape on
// the bone from z -50 to -10 (up is -z) across the y axis, its one layer
// reading the texture at an absolute path: a square for the item piece, a
// triangle standing on its base for the body's parts.
std::vector<uint8_t> ChModelPixFile(const std::u16string& texture, uint32_t corners) {
    MdlWriter::Geometry geom;
    if (corners == 4) {
        geom = MdlWriter::PartGeometry(
            {MdlWriter::PartGeoset({{-20, 0, -50}, {20, 0, -50}, {-20, 0, -10}, {20, 0, -10}},
                                   {{0, 0}, {1, 0}, {0, 1}, {1, 1}},
                                   {0, 1, 2, 2, 1, 3, 0, 2, 1, 2, 3, 1}, {4}, {1}, {0})});
    } else if (corners == 3) {
        geom = MdlWriter::PartGeometry({MdlWriter::PartGeoset(
            {{0, 0, -50}, {-20, 0, -10}, {20, 0, -10}}, {{0.5f, 0}, {0, 1}, {1, 1}},
            {0, 1, 2, 0, 2, 1}, {3}, {1}, {0})});
    }
    return MdlWriter::Container(
        MDL_RIFF_TYPE,
        {{MDL_CHUNK_GEOMETRY, MdlWriter::ExpandedGeometry(geom)},
         {MDL_CHUNK_SKELETON, MdlWriter::ExpandedSkeleton(MdlWriter::PartSkeleton({0}))},
         {MDL_CHUNK_TEXTURE_PATHS, MdlWriter::NameTable({texture})}});
}

// The previews the scene's frame draws.
std::vector<CUiChModel*> s_chModelPixPreviews;
// The geometry files each preview's model was given last, in the order
// the models were made (the model system's record, wrapped).
std::vector<std::vector<uint32_t>> s_chModelPixGeometry;
std::vector<HModel> s_chModelPixModels;
ModelServices s_chModelPixServices{};
void (*s_chModelPixSetGeometry)(void*, HModel, uint32_t, const uint32_t*, uint32_t*) = nullptr;

void ChModelPixSetGeometry(void* user, HModel model, uint32_t count, const uint32_t* ids,
                           uint32_t* classFlags) {
    const auto at = std::find(s_chModelPixModels.begin(), s_chModelPixModels.end(), model);
    if (at == s_chModelPixModels.end()) {
        s_chModelPixModels.push_back(model);
        s_chModelPixGeometry.emplace_back();
    }
    s_chModelPixGeometry[size_t(std::find(s_chModelPixModels.begin(), s_chModelPixModels.end(),
                                          model) -
                                s_chModelPixModels.begin())]
        .assign(ids, ids + count);
    s_chModelPixSetGeometry(user, model, count, ids, classFlags);
}

uint32_t ChModelPixProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_RENDER_3D) {
        const auto* render = reinterpret_cast<const FrameMsgRender3d*>(p1);
        CompositeProcessPending();
        TArray<HGrModel> models;
        for (CUiChModel* preview : s_chModelPixPreviews)
            preview->Update(render->elapsed, &models);
        CharModelRender(hdr->frameId, Coord3f{0, -500, -60}, Coord3f{0, 0, -30}, 0.8f,
                        models.Count(), models.Ptr());
        return 0;
    }
    return FrameDefProc(hdr, p1, p2);
}

class UiChModelPixel : public ::testing::Test {
protected:
    void SetUp() override {
        PixelGlesOpen(kChModelPixWidth, kChModelPixHeight, &m_device, &m_previous);
        if (IsSkipped() || HasFatalFailure())
            return;
        m_prop = PropContextGet();
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        FrameInitialize(m_device);
        FrameLayoutApplyScreen(kChModelPixWidth, kChModelPixHeight, 1.0f);
        m_started = true;
        ModelInstallServices();
        s_chModelPixServices = *ModelGetServices();
        s_chModelPixSetGeometry = s_chModelPixServices.setGeometryIds;
        s_chModelPixServices.setGeometryIds = ChModelPixSetGeometry;
        ModelSetServices(&s_chModelPixServices);
        ModelInstallCombine();
        ModelKeepResources(0);
        GrTextureSetThrottle(false);
        // Model textures count as ready at once: the few frames drawn do not
        // wait for the texture loader.
        ModelTexturesImmediate(1);
        // The composite's blit sources: plain textures of the graphics core.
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
        CharLightsAddRef();
    }
    void TearDown() override {
        if (m_started) {
            if (m_frame)
                FrameDestroy(m_frame);
            for (CUiChModel* preview : s_chModelPixPreviews)
                preview->Release();
            s_chModelPixPreviews.clear();
            s_chModelPixModels.clear();
            s_chModelPixGeometry.clear();
            CharLightsRelease();
            CompositeShutdown();
            CompositeDataFree();
            CompositeSetTextureOps(nullptr);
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
    FrameId m_frame = 0;
};

TEST_F(UiChModelPixel, TwoPreviewsOneDressedLitByTheirLightPair) {
    // Profession 1's preview skeleton; face, hair and body parts of one id
    // each, every part the narrow square; the item piece the wide one.
    CCpsDataWriter w(1);
    w.Record(0);
    w.Record(CCpsDataWriter::Info(2, 1), {{0, kChModelPixSkeleton}});
    const uint32_t types[] = {11, 13, 3, 4, 5, 6};
    for (uint32_t i = 0; i < 6; ++i) {
        const uint32_t base = 0x4400 + 0x10 * i;
        w.Record(CCpsDataWriter::Info(types[i], 1),
                 {{0, kChModelPixPart}, {1, base + 2}, {3, base + 6}});
        w.Ids(0, 1, types[i], {uint16_t(2 + i)});
    }
    w.Record(CCpsDataWriter::Info(15, 1), {{0, kChModelPixWide}, {1, 0x4482}, {3, 0x4486}});
    w.Ids(0, 1, 2, {1});
    const std::vector<uint8_t> cps = w.Build();
    ASSERT_TRUE(CompositeDataParse(cps.data(), uint32_t(cps.size())));
    const std::u16string texture =
        m_textures.Put("body.tga", TgaFile(4, 4, std::vector<uint32_t>(16, kChModelPixBody)));
    const std::map<uint32_t, uint32_t> files = {
        {kChModelPixSkeleton, 0}, {kChModelPixPart, 3}, {kChModelPixWide, 4}};
    for (const auto& [id, corners] : files)
        m_files.Put(id, MDL_STREAM_EXPANDED, ChModelPixFile(texture, corners));

    for (float x : {-45.0f, 45.0f}) {
        CUiChModel* preview = CUiChModel::New();
        preview->SetPosition(Coord3f{x, 0, 0}, Coord3f{0, -1, 0});
        preview->SetAppearance(1u << 20);  // profession 1, race 0, male
        ASSERT_NE(preview->Model(), nullptr);
        s_chModelPixPreviews.push_back(preview);
    }
    s_chModelPixPreviews[1]->AddItem(kChModelPixItem, 0, 0);
    EXPECT_EQ(s_chModelPixPreviews[1]->ItemCount(), 1u);

    m_frame = FrameCreate(0, FRAME_STYLE_FILL_PARENT | FRAME_STYLE_VIEWPORT, 1, ChModelPixProc, 0,
                          nullptr);
    ASSERT_NE(m_frame, 0u);
    const std::vector<uint32_t> argb =
        UiPixelDraw(m_device, kChModelPixWidth, kChModelPixHeight, 4, kChModelPixClear);
    const CPixelImage image =
        PixelFromArgb(argb.data(), kChModelPixWidth, 0, 0, kChModelPixWidth, kChModelPixHeight);
    PixelExpectGolden("tests/Vh/Ui/Char/GlPixel/Golden", "UiChModelPreviews", image,
                      kChModelPixTolerance, kChModelPixOutlierShare, "VH_UI_PIXEL_PPM");
    // Each preview differs from the background, and the dressed one's
    // model got the item piece's geometry in its torso's place.
    const uint32_t background = PixelAt(image, 80, 5);
    int left = 0;
    int right = 0;
    for (uint32_t y = 0; y < kChModelPixHeight; ++y)
        for (uint32_t x = 0; x < kChModelPixWidth; ++x)
            if (PixelAt(image, x, y) != background)
                (x < kChModelPixWidth / 2 ? left : right) += 1;
    EXPECT_GT(left, 0) << "the plain preview shows";
    EXPECT_GT(right, 0) << "the dressed preview shows";
    ASSERT_EQ(s_chModelPixGeometry.size(), 2u);
    EXPECT_EQ(
        std::count(s_chModelPixGeometry[0].begin(), s_chModelPixGeometry[0].end(), kChModelPixWide),
        0);
    EXPECT_EQ(
        std::count(s_chModelPixGeometry[1].begin(), s_chModelPixGeometry[1].end(), kChModelPixWide),
        1);
}

}  // namespace
