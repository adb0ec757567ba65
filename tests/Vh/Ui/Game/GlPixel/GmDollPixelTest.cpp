// A character doll drawn on the GLES back end: writer-made composite data
// (the preview skeleton of one bone with the head's attachment point, and
// for the face, hair and the four body parts one part file each, a
// two-sided square 40 units wide and high on the bone) builds the doll's
// figure, which the doll draws in its frame's 3-D pass lit by its two
// lights, into a 160 x 120 EGL pbuffer. With a camera preset the zoom runs
// from the whole figure (zoom 0) to the preset's close view (zoom 1, the
// preset's own framing snapped): both frames are read back with GrDeviceReadPixels and compared
// with their golden PPM images (tests/Vh/Ui/Game/GlPixel/Golden, GmDoll0 and
// GmDoll1; VH_UPDATE_GOLDEN=1 rewrites them, to be looked at before they
// are committed; VH_UI_PIXEL_PPM=DIR writes them there as well). Probes
// check that the figure fills more of the frame close up.
//
// A dialogue bubble's portrait: the speaker's figure class (the agent
// view's) names the same square as a monster model; the bubble, shown at
// full opacity, draws it lit over the doll's black in its portrait place at
// the top left (golden GmDollBubble).
//
// Without an EGL display the case is skipped, unless CI is set in the
// environment: there it fails.
#include "Vh/Ui/Game/GmDoll.h"

#include "Vh/Char/Cli/CharText.h"
#include "Vh/Ui/Game/GmAgentDialogue.h"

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
#include "tests/TestUtil/Composite/CpsDataWriter.h"
#include "tests/TestUtil/Composite/CpsFakes.h"
#include "tests/TestUtil/Gr/GlesPixelDevice.h"
#include "tests/TestUtil/Gr/PixelImage.h"
#include "tests/TestUtil/Gr/TextureFiles.h"
#include "tests/TestUtil/Model/MdlFakeArchive.h"
#include "tests/TestUtil/Model/MdlFileWriter.h"
#include "tests/TestUtil/Model/MdlTexturedSquare.h"
#include "tests/TestUtil/Ui/GmAgentInfoFake.h"
#include "tests/TestUtil/Ui/UiPixelScene.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kGmDollPixWidth = 160, kGmDollPixHeight = 120;
constexpr int32_t kGmDollPixTolerance = 8;
constexpr double kGmDollPixOutlierShare = 0.02;  // the square's edges
constexpr uint32_t kGmDollPixClear = 0xFF304050;
constexpr uint32_t kGmDollPixBody = 0xFFE0C020;
constexpr uint32_t kGmDollPixSkeleton = 0x4500;  // the preview skeleton's file
constexpr uint32_t kGmDollPixGeometry = 0x4501;  // the parts' geometry file
constexpr uint32_t kGmDollPixHeadKey = 36543;    // presets 0, 1, 9 and 10 frame it

// The skeleton (one bone, no geometry, the head's attachment point 45 up)
// or a part (the same bone with a two-sided square from 10 to 50 up across
// the y axis), its layer reading the texture at an absolute path.
std::vector<uint8_t> GmDollPixModel(const std::u16string& texture, bool part) {
    MdlWriter::Geometry geom;
    MdlWriter::Skeleton skeleton = MdlWriter::PartSkeleton({0});
    if (part) {
        MdlWriter::Geoset square = MdlWriter::PartGeoset(
            {{-20, 0, -50}, {20, 0, -50}, {-20, 0, -10}, {20, 0, -10}},
            {{0, 0}, {1, 0}, {0, 1}, {1, 1}}, {0, 1, 2, 2, 1, 3, 0, 2, 1, 2, 3, 1}, {4}, {1}, {0});
        geom = MdlWriter::PartGeometry({square});
    } else {
        skeleton.actionPoints = {MdlWriter::ActionPoint(kGmDollPixHeadKey, {0, 0, -45}, 0)};
    }
    return MdlWriter::Container(MDL_RIFF_TYPE,
                                {{MDL_CHUNK_GEOMETRY, MdlWriter::ExpandedGeometry(geom)},
                                 {MDL_CHUNK_SKELETON, MdlWriter::ExpandedSkeleton(skeleton)},
                                 {MDL_CHUNK_TEXTURE_PATHS, MdlWriter::NameTable({texture})}});
}

uint32_t GmDollPixColor(uint32_t fileId) {
    const uint32_t h = fileId * 2654435761u;
    return 0xFF000000 | (h >> 8 & 0xFFFFFF) | 0x404040;
}

class GmDollPixel : public ::testing::Test {
protected:
    void SetUp() override {
        PixelGlesOpen(kGmDollPixWidth, kGmDollPixHeight, &m_device, &m_previous);
        if (IsSkipped() || HasFatalFailure())
            return;
        m_prop = PropContextGet();
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        FrameInitialize(m_device);
        FrameLayoutApplyScreen(kGmDollPixWidth, kGmDollPixHeight, 1.0f);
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
                texels[i] = GmDollPixColor(fileId);
            return GrTextureCreate(bits, GR_FORMAT_ARGB8888, dims, 1,
                                   GR_TEXTURE_ENABLE_MODIFICATION | GR_TEXTURE_TRANSFER_OWNERSHIP);
        };
        m_ops.exists = [](void*, uint32_t) { return true; };
        CompositeSetTextureOps(&m_ops);
    }
    void TearDown() override {
        if (m_started) {
            if (m_doll)
                FrameDestroy(m_doll);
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
        w.Record(CCpsDataWriter::Info(2, 1), {{0, kGmDollPixSkeleton}});
        const uint32_t types[] = {11, 13, 3, 4, 5, 6};
        for (uint32_t i = 0; i < 6; ++i) {
            const uint32_t base = 0x4600 + 0x10 * i;
            const std::map<uint32_t, uint32_t> files = {
                {0, kGmDollPixGeometry}, {1, base + 2}, {3, base + 6}};
            w.Record(CCpsDataWriter::Info(types[i], 1), files);
            w.Ids(0, 1, types[i], {uint16_t(2 + i)});
        }
        w.Ids(0, 1, 2, {1});
        const std::vector<uint8_t> cps = w.Build();
        ASSERT_TRUE(CompositeDataParse(cps.data(), uint32_t(cps.size())));
        const std::u16string texture =
            m_textures.Put("body.tga", TgaFile(4, 4, std::vector<uint32_t>(16, kGmDollPixBody)));
        for (uint32_t id : {kGmDollPixSkeleton, kGmDollPixGeometry})
            m_files.Put(id, MDL_STREAM_EXPANDED, GmDollPixModel(texture, id == kGmDollPixGeometry));
    }
    std::vector<uint32_t> Draw(unsigned ticks) {
        std::vector<uint32_t> argb;
        for (unsigned i = 0; i < ticks; ++i) {
            CompositeProcessPending();
            FrameMsgTick tick{0.1f, 0.1f};
            FrameBroadcastInternal(FRAME_MSG_TICK, reinterpret_cast<uintptr_t>(&tick), 0);
            argb = UiPixelDraw(m_device, kGmDollPixWidth, kGmDollPixHeight, 1, kGmDollPixClear);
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
    FrameId m_doll = 0;
};

TEST_F(GmDollPixel, AFigureAtTheWholeAndTheCloseView) {
    MakeData();
    if (HasFatalFailure())
        return;
    m_doll = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 1, GmDollProc, 0, nullptr);
    ASSERT_NE(m_doll, 0u);
    FrameSendMsg(m_doll, DOLL_MSG_SET_APPEARANCE, 1u << 20, 0);  // profession 1
    const GmDollCamera camera{1, 0, 9};                          // the head preset
    FrameSendMsg(m_doll, DOLL_MSG_SET_CAMERA, reinterpret_cast<uintptr_t>(&camera), 0);
    const std::vector<uint32_t> whole = Draw(6);
    // The preset's own framing, snapped: the close view (zoom 1).
    FrameSendMsg(m_doll, DOLL_MSG_SET_FRAMING, 9, 1);
    const std::vector<uint32_t> close = Draw(4);
    GmDollState state{};
    ASSERT_TRUE(GmDollGetState(m_doll, &state));
    EXPECT_EQ(state.zoom, 1.0f);
    const CPixelImage zoom0 =
        PixelFromArgb(whole.data(), kGmDollPixWidth, 0, 0, kGmDollPixWidth, kGmDollPixHeight);
    const CPixelImage zoom1 =
        PixelFromArgb(close.data(), kGmDollPixWidth, 0, 0, kGmDollPixWidth, kGmDollPixHeight);
    PixelExpectGolden("tests/Vh/Ui/Game/GlPixel/Golden", "GmDoll0", zoom0, kGmDollPixTolerance,
                      kGmDollPixOutlierShare, "VH_UI_PIXEL_PPM");
    PixelExpectGolden("tests/Vh/Ui/Game/GlPixel/Golden", "GmDoll1", zoom1, kGmDollPixTolerance,
                      kGmDollPixOutlierShare, "VH_UI_PIXEL_PPM");
    // The figure covers more of the frame close up.
    const auto covered = [](const CPixelImage& image) {
        unsigned count = 0;
        for (uint32_t y = 0; y < kGmDollPixHeight; ++y)
            for (uint32_t x = 0; x < kGmDollPixWidth; ++x)
                count += PixelAt(image, x, y) != kGmDollPixClear;
        return count;
    };
    EXPECT_GT(covered(zoom0), 200u) << "the whole figure shows";
    EXPECT_GT(covered(zoom1), covered(zoom0) * 2) << "closer";
}

// The speaker's figure shows in the bubble's portrait: the lit square over
// the doll's black (the scene has no art for the portrait's frame).
TEST_F(GmDollPixel, ABubblePortraitShowsTheSpeakersFigure) {
    MakeData();
    if (HasFatalFailure())
        return;
    constexpr uint32_t kSpeaker = 7, kClass = 0x2001;
    CCpsGameFake game;
    game.modelFile = kGmDollPixGeometry;
    CGmAgentInfoFake info;
    info.agents[kSpeaker].model = kClass;
    const CharUiAgentSays says{kSpeaker, nullptr, nullptr, 0, 0};
    m_doll = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 1, GmAgentDialogueProc,
                         reinterpret_cast<uintptr_t>(&says), nullptr);
    ASSERT_NE(m_doll, 0u);
    const FrameId portrait = FrameGetChild(m_doll, GM_AGENT_DIALOGUE_CHILD_PORTRAIT);
    ASSERT_NE(portrait, 0u);
    FrameSetOpacity(m_doll, 1.0f);
    const std::vector<uint32_t> argb = Draw(6);
    GmDollState state{};
    ASSERT_TRUE(GmDollGetState(portrait, &state));
    EXPECT_EQ(state.opacity, 255);
    const CPixelImage image =
        PixelFromArgb(argb.data(), kGmDollPixWidth, 0, 0, kGmDollPixWidth, kGmDollPixHeight);
    PixelExpectGolden("tests/Vh/Ui/Game/GlPixel/Golden", "GmDollBubble", image, kGmDollPixTolerance,
                      kGmDollPixOutlierShare, "VH_UI_PIXEL_PPM");
    // At this screen's scale the 70-unit portrait is about 15 pixels wide at
    // the top left: the doll's black and the lit square in it.
    const auto within = [&](auto test) {
        return PixelCount(image, 0, kGmDollPixHeight - 24, 24, kGmDollPixHeight, test);
    };
    const uint32_t figure = within([](uint32_t c) {
        return (c >> 16 & 0xFF) > 0x80 && (c >> 8 & 0xFF) > 0x60 && (c & 0xFF) < 0x60;
    });
    EXPECT_GT(within([](uint32_t c) { return (c & 0xFFFFFF) == 0; }), 40u) << "the doll's pass";
    EXPECT_GT(figure, 40u) << "the speaker's figure draws in the portrait";
}

}  // namespace
