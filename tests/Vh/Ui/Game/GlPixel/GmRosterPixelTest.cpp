// The posse roster drawn on the GLES back end: the player's character and
// three of the player's heroes, each a figure of writer-made composite data
// (the character doll's pixel scene's preview skeleton, its parts a
// narrow two-sided card 6 units wide and 20 high), then four
// placeholders (their figures hidden: no agent), in a 360 x 68 strip at the bottom-left of a 792 x
// 536 EGL pbuffer (one unit a pixel); the player's doll is selected (its background glides to the
// selection's colour and its frame highlight is on). The frame is read back with GrDeviceReadPixels
// and compared with its golden PPM image (tests/Vh/Ui/Game/GlPixel/Golden, GmRoster;
// VH_UPDATE_GOLDEN=1 rewrites it, to be looked at before it is committed; VH_UI_PIXEL_PPM=DIR
// writes it there as well). Probes check the selection's colour behind the first doll and the idle
// colour behind the second.
//
// Without an EGL display the case is skipped, unless CI is set in the
// environment: there it fails.
#include "Vh/Ui/Game/GmPosseRoster.h"

#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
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
#include "Vh/Char/Cli/CharCliInt.h"
#include "Vh/Composite/Composite.h"
#include "Vh/Ui/Game/GmAgentDoll.h"
#include "tests/TestUtil/Composite/CpsDataWriter.h"
#include "tests/TestUtil/Gr/GlesPixelDevice.h"
#include "tests/TestUtil/Gr/PixelImage.h"
#include "tests/TestUtil/Gr/TextureFiles.h"
#include "tests/TestUtil/Model/MdlFakeArchive.h"
#include "tests/TestUtil/Model/MdlFileWriter.h"
#include "tests/TestUtil/Model/MdlTexturedSquare.h"
#include "tests/TestUtil/Ui/GmPlayerFake.h"
#include "tests/TestUtil/Ui/UiPixelScene.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kGmRosterPixWidth = 792, kGmRosterPixHeight = 536;
// The roster's strip at the bottom-left, one unit a pixel.
constexpr uint32_t kGmRosterPixStripWidth = 360, kGmRosterPixStripHeight = 68;
constexpr int32_t kGmRosterPixTolerance = 8;
constexpr double kGmRosterPixOutlierShare = 0.02;  // the square's edges
constexpr uint32_t kGmRosterPixClear = 0xFF304050;
constexpr uint32_t kGmRosterPixBody = 0xFFE0C020;
constexpr uint32_t kGmRosterPixSkeleton = 0x4500;  // the preview skeleton's file
constexpr uint32_t kGmRosterPixGeometry = 0x4501;  // the parts' geometry file
constexpr uint32_t kGmRosterPixHeadKey = 36543;    // presets 0, 1, 9 and 10 frame it
constexpr uint32_t kGmRosterPixCentreKey = 39456;  // the roster's framing (preset 3)

// The skeleton (one bone, no geometry, the head's attachment point 45 up)
// or a part (the same bone with a two-sided square from 10 to 50 up across
// the y axis), its layer reading the texture at an absolute path.
std::vector<uint8_t> GmRosterPixModel(const std::u16string& texture, bool part) {
    MdlWriter::Geometry geom;
    MdlWriter::Skeleton skeleton = MdlWriter::PartSkeleton({0});
    if (part) {
        MdlWriter::Geoset square = MdlWriter::PartGeoset(
            {{-3, 0, -40}, {3, 0, -40}, {-3, 0, -20}, {3, 0, -20}},
            {{0, 0}, {1, 0}, {0, 1}, {1, 1}}, {0, 1, 2, 2, 1, 3, 0, 2, 1, 2, 3, 1}, {4}, {1}, {0});
        geom = MdlWriter::PartGeometry({square});
    } else {
        skeleton.actionPoints = {MdlWriter::ActionPoint(kGmRosterPixHeadKey, {0, 0, -45}, 0),
                                 MdlWriter::ActionPoint(kGmRosterPixCentreKey, {0, 0, -30}, 0)};
    }
    return MdlWriter::Container(MDL_RIFF_TYPE,
                                {{MDL_CHUNK_GEOMETRY, MdlWriter::ExpandedGeometry(geom)},
                                 {MDL_CHUNK_SKELETON, MdlWriter::ExpandedSkeleton(skeleton)},
                                 {MDL_CHUNK_TEXTURE_PATHS, MdlWriter::NameTable({texture})}});
}

uint32_t GmRosterPixColor(uint32_t fileId) {
    const uint32_t h = fileId * 2654435761u;
    return 0xFF000000 | (h >> 8 & 0xFFFFFF) | 0x404040;
}

class GmRosterPixel : public ::testing::Test {
protected:
    void SetUp() override {
        PixelGlesOpen(kGmRosterPixWidth, kGmRosterPixHeight, &m_device, &m_previous);
        if (IsSkipped() || HasFatalFailure())
            return;
        m_prop = PropContextGet();
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        FrameInitialize(m_device);
        FrameLayoutApplyScreen(kGmRosterPixWidth, kGmRosterPixHeight, 1.0f);
        m_started = true;
        ModelInstallServices();
        ModelInstallCombine();
        ModelKeepResources(0);
        GrTextureSetThrottle(false);
        ModelTexturesImmediate(1);
        m_ops.load = [](void*, const char16_t* path, uint32_t) {
            const uint32_t fileId = ExtractArchiveFileId(path, nullptr);
            const Coord2u dims{256, 256};
            void** bits = ImgMemAlloc(GR_FORMAT_ARGB8888, dims, 1, nullptr);
            auto* texels = static_cast<uint32_t*>(bits[0]);
            for (uint32_t i = 0; i < dims.x * dims.y; ++i)
                texels[i] = GmRosterPixColor(fileId);
            return GrTextureCreate(bits, GR_FORMAT_ARGB8888, dims, 1,
                                   GR_TEXTURE_ENABLE_MODIFICATION | GR_TEXTURE_TRANSFER_OWNERSHIP);
        };
        m_ops.exists = [](void*, uint32_t) { return true; };
        CompositeSetTextureOps(&m_ops);
    }
    void TearDown() override {
        if (m_started) {
            if (m_roster)
                FrameDestroy(m_roster);
            if (m_controlled) {
                CompositeSetControlledPlayer(nullptr);
                HandleClose(HandleFrom(m_controlled));
            }
            m_player.reset();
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

    // The composite data: the preview skeleton of profession 1, and its
    // face, hair and body parts of one id each, every part's geometry the
    // square's file.
    void MakeData() {
        CCpsDataWriter w(1);
        w.Record(0);
        w.Record(CCpsDataWriter::Info(2, 1), {{0, kGmRosterPixSkeleton}});
        const uint32_t types[] = {11, 13, 3, 4, 5, 6};
        for (uint32_t i = 0; i < 6; ++i) {
            const uint32_t base = 0x4600 + 0x10 * i;
            const std::map<uint32_t, uint32_t> files = {
                {0, kGmRosterPixGeometry}, {1, base + 2}, {3, base + 6}};
            w.Record(CCpsDataWriter::Info(types[i], 1), files);
            w.Ids(0, 1, types[i], {uint16_t(2 + i)});
        }
        w.Ids(0, 1, 2, {1});
        const std::vector<uint8_t> cps = w.Build();
        ASSERT_TRUE(CompositeDataParse(cps.data(), uint32_t(cps.size())));
        const std::u16string texture =
            m_textures.Put("body.tga", TgaFile(4, 4, std::vector<uint32_t>(16, kGmRosterPixBody)));
        for (uint32_t id : {kGmRosterPixSkeleton, kGmRosterPixGeometry})
            m_files.Put(id, MDL_STREAM_EXPANDED,
                        GmRosterPixModel(texture, id == kGmRosterPixGeometry));
    }
    std::vector<uint32_t> Draw(unsigned ticks) {
        std::vector<uint32_t> argb;
        for (unsigned i = 0; i < ticks; ++i) {
            CompositeProcessPending();
            argb =
                UiPixelDraw(m_device, kGmRosterPixWidth, kGmRosterPixHeight, 1, kGmRosterPixClear);
        }
        return argb;
    }

    HGrDevice m_device = nullptr;
    DdiBackEndProc m_previous = nullptr;
    PropContext* m_prop = nullptr;
    PropContext* m_context = nullptr;
    bool m_started = false;
    CompositeTextureOps m_ops{};
    CMdlFakeArchive m_files;
    CTextureDir m_textures;
    FrameId m_roster = 0;
    HCompositePlayer m_controlled = nullptr;
    std::unique_ptr<CGmPlayerFake> m_player;
};

TEST_F(GmRosterPixel, FourDollsWithTheSelection) {
    MakeData();
    if (HasFatalFailure())
        return;
    constexpr uint32_t kPlayer = 3, kAgent = 20;
    constexpr uint32_t kAppearance = 1u << 20;  // profession 1
    m_player = std::make_unique<CGmPlayerFake>();
    m_player->SetLocal(kPlayer, kAgent);
    m_controlled = CompositeCreatePlayer(COMPOSITE_CREATE_SKELETON_2 | COMPOSITE_CREATE_MODEL_10, 0,
                                         kAppearance, Coord3f{0, 0, 0}, nullptr, nullptr);
    CompositeSetControlledPlayer(m_controlled);
    for (uint32_t hero : {31u, 32u, 33u}) {
        m_player->AddPartyHero(hero, kPlayer);
        CharClient::GrowLook(hero).composite = kAppearance;
    }
    m_roster = FrameCreate(0, 0, 1, GmPosseRosterProc, 0, nullptr);
    ASSERT_NE(m_roster, 0u);
    const float offset[2] = {0, 0};
    const float size[2] = {float(kGmRosterPixStripWidth), float(kGmRosterPixStripHeight)};
    FrameSetRect(m_roster, offset, size);
    const std::vector<uint32_t> argb = Draw(12);
    const CPixelImage image = PixelFromArgb(argb.data(), kGmRosterPixWidth, 0,
                                            kGmRosterPixHeight - kGmRosterPixStripHeight,
                                            kGmRosterPixStripWidth, kGmRosterPixStripHeight);
    PixelExpectGolden("tests/Vh/Ui/Game/GlPixel/Golden", "GmRoster", image, kGmRosterPixTolerance,
                      kGmRosterPixOutlierShare, "VH_UI_PIXEL_PPM");
    // The corners of the first two entries (45 wide): the selection's
    // colour, then the idle one.
    const auto near = [](uint32_t a, uint32_t b) {
        for (int shift = 0; shift < 24; shift += 8)
            if (std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > 24)
                return false;
        return true;
    };
    EXPECT_TRUE(near(PixelAt(image, 3, 10), 0xfff0d050)) << std::hex << PixelAt(image, 3, 10);
    EXPECT_TRUE(near(PixelAt(image, 48, 10), 0xff100060)) << std::hex << PixelAt(image, 48, 10);
}

}  // namespace
