// The sex step drawn on the GLES back end: its two cards in the card
// carousel, each showing its live preview rendered into the step's own
// 256 x 512 render target. The previews are player composites of
// writer-made composite data (the preview skeleton, which names the point
// the step's camera frames, and six body parts, each part a two-sided
// triangle standing on its base on the skeleton's one bone), lit by the
// preview lights. The frame is laid out and drawn by the framework's own
// passes into a 320 x 240 EGL pbuffer, read back with GrDeviceReadPixels and
// compared with its golden PPM image (tests/Vh/Ui/Game/CharCreate/GlPixel/
// Golden; VH_UPDATE_GOLDEN=1 rewrites it, to be looked at before it is
// committed; VH_UI_PIXEL_PPM=DIR writes it there as well). Probes check that
// both cards show their preview's triangle in the body's colour: a player
// the data cannot make whole is drawn as the model system's white
// placeholder, which fills the framed view's upper half.
//
// The card art is the test archive's (tests/TestUtil/Model/UiCtlArtFiles.h)
// and the carousel's border and glow, written here. Without an EGL display
// the case is skipped, unless CI is set in the environment: there it fails.
#include "Vh/Ui/Game/CharCreate/CrSex.h"

#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Model/MdlCombine.h"
#include "Engine/Model/MdlFormat.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/ModelServices.h"
#include "Vh/Char/CharData.h"
#include "Vh/Composite/Composite.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Game/CharCreate/CrContext.h"
#include "Vh/Ui/Pregame/UiCardSelect.h"
#include "tests/TestUtil/Composite/CpsDataWriter.h"
#include "tests/TestUtil/Gr/PixelImage.h"
#include "tests/TestUtil/Gr/TextureFiles.h"
#include "tests/TestUtil/Model/MdlFileWriter.h"
#include "tests/TestUtil/Model/MdlTexturedSquare.h"
#include "tests/TestUtil/Model/UiCtlArtFiles.h"
#include "tests/TestUtil/Pref/PrefFakes.h"
#include "tests/TestUtil/Text/TextFiles.h"
#include "tests/TestUtil/Ui/UiPixelScene.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kCrSexPixWidth = 320, kCrSexPixHeight = 240;
constexpr int32_t kCrSexPixTolerance = 8;
constexpr double kCrSexPixOutlierShare = 0.02;  // the triangles' and cards' edges
constexpr uint32_t kCrSexPixClear = 0xFF203040;
constexpr uint32_t kCrSexPixBody = 0xFFE0C020;
constexpr uint32_t kCrSexPixSkeleton = 0x4300;  // the preview skeleton (type 2)
constexpr uint32_t kCrSexPixPart = 0x4301;      // every base part's triangle

// A composited skeleton of one bone; as a part, a two-sided triangle on the
// bone standing around the origin (up is -z), its one layer reading the
// texture at an absolute path.
std::vector<uint8_t> CrSexPixFile(const std::u16string& texture, bool part) {
    MdlWriter::Geometry geom;
    if (part)
        geom = MdlWriter::PartGeometry({MdlWriter::PartGeoset(
            {{0, 0, -42}, {-6, 0, -18}, {6, 0, -18}}, {{0.5f, 0}, {0, 1}, {1, 1}},
            {0, 1, 2, 0, 2, 1}, {3}, {1}, {0})});
    MdlWriter::Skeleton skeleton = MdlWriter::PartSkeleton({0});
    if (!part)  // the point the step's camera frames
        skeleton.actionPoints = {MdlWriter::ActionPoint(CR_SEX_FRAMED_POINT, {0, 0, -30}, 0)};
    return MdlWriter::Container(MDL_RIFF_TYPE,
                                {{MDL_CHUNK_GEOMETRY, MdlWriter::ExpandedGeometry(geom)},
                                 {MDL_CHUNK_SKELETON, MdlWriter::ExpandedSkeleton(skeleton)},
                                 {MDL_CHUNK_TEXTURE_PATHS, MdlWriter::NameTable({texture})}});
}

void CrSexPixSendProfession(uint32_t, uint32_t) {}
void CrSexPixSendDye(uint32_t, uint32_t) {}
void CrSexPixBroadcast(uint32_t msgId, uintptr_t param) {
    FrameBroadcastMsg(msgId, param, 0);
}
void CrSexPixMusic(int32_t, int32_t) {}
uint32_t CrSexPixEquipSlot(uint32_t) {
    return CR_EQUIP_SLOT_NONE;
}
uint32_t CrSexPixEquipped(uint32_t) {
    return 0;
}
constexpr CrContextHost kCrSexPixHost = {CrSexPixSendProfession, CrSexPixSendDye,
                                         CrSexPixBroadcast,      CrSexPixMusic,
                                         CrSexPixEquipSlot,      CrSexPixEquipped};

class CrSexPixel : public ::testing::Test {
protected:
    void SetUp() override {
        m_scene.Open(kCrSexPixWidth, kCrSexPixHeight);
        if (IsSkipped() || HasFatalFailure())
            return;
        UiCtlArtWrite(&m_scene.Archive());
        m_scene.Archive().Put(CARDSELECT_ART_BORDER, 0,
                              TgaFile(16, 16, std::vector<uint32_t>(256, 0xffe0c060)));
        m_scene.Archive().Put(CARDSELECT_ART_GLOW, 0,
                              TgaFile(16, 16, std::vector<uint32_t>(256, 0xff402010)));
        m_scene.Start();
        m_files = std::make_unique<CTextFiles>();
        m_files->PutStrings({{420, u"Female"}, {421, u"Male"}});
        FrameTextStyleRegister(9, 0, 0, 0xFFFFFFFF, nullptr);
        ModelInstallServices();
        ModelInstallCombine();
        ModelKeepResources(0);
        GrTextureSetThrottle(false);
        ModelTexturesImmediate(1);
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
        CrContextSetHost(&kCrSexPixHost);
        PrefSetLocalPath(u"/nonexistent/vh-cr-sex-pixel/Prefs.ini");
        PrefStartup();
        m_started = true;
    }
    void TearDown() override {
        if (m_started) {
            if (m_parent)
                FrameDestroy(m_parent);
            m_context.reset();
            PrefReset();
            PrefSetLocalPath(nullptr);
            CrContextSetHost(nullptr);
            CompositeShutdown();
            CompositeDataFree();
            CompositeSetTextureOps(nullptr);
            GrTextureSetThrottle(true);
            ModelTexturesImmediate(-1);
            MdlTestResetRealModels();
            ModelSetCombineProc(nullptr);
            m_scene.Stop();
        }
        m_files.reset();
        m_scene.Close();
    }

    CUiPixelScene m_scene;
    std::unique_ptr<CTextFiles> m_files;
    CPrefFakeHost m_prefHost;
    CompositeTextureOps m_ops{};
    CTextureDir m_textures;
    std::unique_ptr<CrContext> m_context;
    FrameId m_parent = 0;
    bool m_started = false;
};

TEST_F(CrSexPixel, BothPreviewsRenderedIntoTheirCards) {
    // Profession 1's preview skeleton and six body parts, one id each.
    CCpsDataWriter w(1);
    w.Record(0);
    w.Record(CCpsDataWriter::Info(2, 1), {{0, kCrSexPixSkeleton}});
    const uint32_t types[] = {11, 13, 3, 4, 5, 6};
    for (uint32_t i = 0; i < 6; ++i) {
        const uint32_t base = 0x4400 + 0x10 * i;
        w.Record(CCpsDataWriter::Info(types[i], 1),
                 {{0, kCrSexPixPart}, {1, base + 2}, {3, base + 6}});
        w.Ids(0, 1, types[i], {uint16_t(2 + i)});
    }
    w.Ids(0, 1, 2, {1});  // the skeleton
    const std::vector<uint8_t> cps = w.Build();
    ASSERT_TRUE(CompositeDataParse(cps.data(), uint32_t(cps.size())));
    const std::u16string texture =
        m_textures.Put("body.tga", TgaFile(4, 4, std::vector<uint32_t>(16, kCrSexPixBody)));
    m_scene.Archive().Put(kCrSexPixSkeleton, MDL_STREAM_EXPANDED, CrSexPixFile(texture, false));
    m_scene.Archive().Put(kCrSexPixPart, MDL_STREAM_EXPANDED, CrSexPixFile(texture, true));

    m_parent = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 1, FrameDefProc, 0, u"CharCreate");
    ASSERT_NE(m_parent, 0u);
    m_context = std::make_unique<CrContext>();
    m_context->Init(0);
    m_context->SetPvp(false);
    m_context->ProfessionFromServer(1);  // the one the composite data holds
    // Both sexes' words pick the first choice of every property: the one
    // the composite data holds.
    for (uint32_t sexOf : {1u, 0u}) {
        m_context->SetSex(sexOf);
        for (uint32_t property :
             {CHAR_APPEARANCE_FACE, CHAR_APPEARANCE_HAIR_COLOR, CHAR_APPEARANCE_HAIR_STYLE,
              CHAR_APPEARANCE_BODY_SCALE, CHAR_APPEARANCE_SKIN_COLOR})
            m_context->SetAppearance(property, 0);
    }
    const FrameId sex = FrameCreate(m_parent, FRAME_STYLE_FILL_PARENT, 9, CrSexProc,
                                    reinterpret_cast<uintptr_t>(m_context.get()), u"Sex");
    ASSERT_NE(sex, 0u);
    ASSERT_NE(CrSexTarget(0), nullptr) << "the GLES device renders into textures";
    std::vector<uint32_t> screen;
    for (int tick = 0; tick < 12; ++tick) {
        CompositeProcessPending();
        screen = m_scene.Draw(1, kCrSexPixClear);
    }
    EXPECT_GE(FrameSendMsg(sex, CR_SEX_MSG_RENDERS, 0, 0), 2u * 12);
    const CPixelImage image =
        PixelFromArgb(screen.data(), kCrSexPixWidth, 0, 0, kCrSexPixWidth, kCrSexPixHeight);
    PixelExpectGolden("tests/Vh/Ui/Game/CharCreate/GlPixel/Golden", "CrSexStep", image,
                      kCrSexPixTolerance, kCrSexPixOutlierShare, "VH_UI_PIXEL_PPM");
    // Each half of the screen holds one card with its preview: pixels of the
    // body's colour (lit, so darker or lighter than the texture) on both.
    int halves[2] = {0, 0};
    for (uint32_t y = 0; y < kCrSexPixHeight; ++y)
        for (uint32_t x = 0; x < kCrSexPixWidth; ++x) {
            const uint32_t argb = PixelAt(image, x, y);
            const uint32_t r = argb >> 16 & 0xff, g = argb >> 8 & 0xff, b = argb & 0xff;
            if (r > 2 * b + 20 && g > 2 * b + 20)  // yellow
                ++halves[x < kCrSexPixWidth / 2 ? 0 : 1];
        }
    EXPECT_GT(halves[0], 0) << "the first card's preview shows";
    EXPECT_GT(halves[1], 0) << "the second card's preview shows";
}

}  // namespace
