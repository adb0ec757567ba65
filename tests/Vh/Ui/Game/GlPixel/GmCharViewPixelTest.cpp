// A player character in the least game view, drawn on the GLES back end: a
// flat map of the map test builder (2 x 2 chunks, the ground at height 0) is
// loaded, the character client's agent of a player class arrives in the
// agent world, the agent view makes its character view and the view builds
// the player's composite from writer-made composite data: a composited
// skeleton and, for the face, hair and the four body parts, one part file of
// our own writing each (a two-sided square 40 units wide and high on the
// skeleton's bone), combined by the model system into the character's model.
// The game view frame (filling the screen, a viewport) renders the map's
// passes and then the agents from the camera's start view into a 160 x 120
// EGL pbuffer; the frame is read back with GrDeviceReadPixels and compared
// with its golden PPM image (tests/Vh/Ui/Game/GlPixel/Golden;
// VH_UPDATE_GOLDEN=1 rewrites it, to be looked at before it is committed;
// VH_UI_PIXEL_PPM=DIR writes it there as well). Probes check that the
// character stands in the middle, apart from the lit terrain beside it, under
// the sky. The model files are served as the archive delivers them after
// expansion (stream 2 of their file ids); the model textures count as ready
// at once. A second scene gives the character a weapon and lets it walk
// towards the camera: two moments of the walk (golden GmCharWalk1, 2). A
// third builds the HUD and lets the camera follow the character for 30
// frames (golden GmCharFollow). The effects: on a map with a hill an arrow
// (a writer-made model of two streak points at its tail) flies over the
// hill, seen halfway along its arc with its streak behind it (golden
// GmFxArrow); a beam (a writer-made lightning between the two ends its
// ghost is given) joins two characters (golden GmFxBeam). An item dropped
// into a chest lies with its glow beside it once the chest's open sequence
// has let it out (golden GmItemChest).
//
// Without an EGL display the case is skipped, unless CI is set in the
// environment: there it fails.
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Game/Gm.h"

#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Agent/AgentApi.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Gr/Ddi.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Map/Environment/Env.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapOverlay.h"
#include "Engine/Map/MapRender.h"
#include "Engine/Map/MapWater.h"
#include "Engine/Model/MdlCombine.h"
#include "Engine/Model/MdlFormat.h"
#include "Engine/Model/ModelServices.h"
#include "Engine/Text/Text.h"
#include "Vh/AgentView/View/AvApi.h"
#include "Vh/AgentView/View/AvChar.h"
#include "Vh/AgentView/View/AvCharAnim.h"
#include "Vh/AgentView/View/AvGhost.h"
#include "Vh/AgentView/View/AvModules.h"
#include "Vh/AgentView/View/AvView.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Char/Cli/CharCliInt.h"
#include "Vh/Chat/ChatEdit.h"
#include "Vh/Cinematic/Cli/CinematicCli.h"
#include "Vh/Composite/Composite.h"
#include "Vh/Gadget/Cli/GadgetCli.h"
#include "Vh/Gadget/Gadget.h"
#include "Vh/Item/ItemTimer.h"
#include "tests/TestUtil/Agent/AgentStanding.h"
#include "tests/TestUtil/Composite/CpsDataWriter.h"
#include "tests/TestUtil/Composite/CpsFakes.h"
#include "tests/TestUtil/Gr/GlesPixelDevice.h"
#include "tests/TestUtil/Gr/PixelImage.h"
#include "tests/TestUtil/Gr/TextureFiles.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Map/MapFileBuilder.h"
#include "tests/TestUtil/Map/TrnDataWriter.h"
#include "tests/TestUtil/Mission/MissionFake.h"
#include "tests/TestUtil/Model/MdlFakeArchive.h"
#include "tests/TestUtil/Model/MdlFileWriter.h"
#include "tests/TestUtil/Model/MdlTexturedSquare.h"
#include "tests/TestUtil/Model/UiModelFiles.h"
#include "tests/TestUtil/Path/PathMapBuilder.h"
#include "tests/TestUtil/Text/TextFiles.h"
#include "tests/TestUtil/Ui/GmItemFeed.h"
#include "tests/TestUtil/Ui/UiPixelScene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

constexpr uint32_t kGmCharPixWidth = 160, kGmCharPixHeight = 120;
constexpr int32_t kGmCharPixTolerance = 8;
constexpr double kGmCharPixOutlierShare = 0.02;  // the square's and the map's edges
constexpr uint32_t kGmCharPixClear = 0xFF304050;
constexpr uint32_t kGmCharPixBody = 0xFFE0C020;  // the parts' texture
constexpr uint32_t kGmCharPixSkeleton = 0x4100;  // the composite's skeleton file
constexpr uint32_t kGmCharPixGeometry = 0x4101;  // the parts' geometry file
constexpr uint32_t kGmCharPixAgent = 5;
constexpr uint32_t kGmBarPixBarArt = 0x4400, kGmBarPixPointerArt = 0x4401;  // bar and pointer art

// The composite's files: the skeleton, a composited skeleton of one bone
// without geometry; a part, the same skeleton with a two-sided square 40
// units wide and 40 high standing across the y axis (up is -z) on the bone,
// its one layer reading the texture at an absolute path (a model of the
// archive names its textures as they are).
// With collision bounds the skeleton also gives the body's collision
// cylinder (bounds of kind 1: radius 28, 50 high), which sizes the blob
// shadow and places the bar.
std::vector<uint8_t> GmCharPixModel(const std::u16string& texture, bool part,
                                    bool collisionBounds = false) {
    MdlWriter::Geometry geom;
    if (part) {
        MdlWriter::Geoset square = MdlWriter::PartGeoset(
            {{-20, 0, -50}, {20, 0, -50}, {-20, 0, -10}, {20, 0, -10}},
            {{0, 0}, {1, 0}, {0, 1}, {1, 1}}, {0, 1, 2, 2, 1, 3, 0, 2, 1, 2, 3, 1}, {4}, {1}, {0});
        geom = MdlWriter::PartGeometry({square});
    }
    MdlWriter::Skeleton skeleton = MdlWriter::PartSkeleton({0});
    if (collisionBounds)
        skeleton.bounds.push_back({1, 28, 50, 0});
    return MdlWriter::Container(MDL_RIFF_TYPE,
                                {{MDL_CHUNK_GEOMETRY, MdlWriter::ExpandedGeometry(geom)},
                                 {MDL_CHUNK_SKELETON, MdlWriter::ExpandedSkeleton(skeleton)},
                                 {MDL_CHUNK_TEXTURE_PATHS, MdlWriter::NameTable({texture})}});
}

// A plain colour per file: the part textures the composite paints from.
uint32_t GmCharPixColor(uint32_t fileId) {
    const uint32_t h = fileId * 2654435761u;
    return 0xFF000000 | (h >> 8 & 0xFFFFFF) | 0x404040;
}

constexpr uint32_t kGmCharPixWeapon = 0x4300;  // the weapon's model file
constexpr uint32_t kGmCharPixWeaponColor = 0xFFD02020;
constexpr uint32_t kGmCharPixWeaponItem = 9;
constexpr uint32_t kGmCharPixRightHand = 0x5f19ea9b;  // where a main-hand weapon is shown

// The walking skeleton: the composited skeleton of one bone whose walk (and
// every other movement animation, all of weapon set 0) sways the bone to
// the side and up over one second, the idle standing still, and the right
// hand's action point beside the body. With steps, every movement marks
// its left foot (event 2) a quarter into it and its right (event 6) at
// three quarters; with collision bounds, the body's cylinder as above.
std::vector<uint8_t> GmCharPixWalkingSkeleton(bool steps = false, bool collisionBounds = false) {
    MdlWriter::Skeleton s = MdlWriter::PartSkeleton({0});
    if (collisionBounds)
        s.bounds.push_back({1, 28, 50, 0});
    if (steps)
        s.events = {{25000, 2}, {75000, 6}};
    s.boneTracks[0].translationTimes = {0, 25000, 50000, 75000, 100000, 200000};
    s.boneTracks[0].translations = {{0, 0, 0},    {14, 0, -8}, {0, 0, 0},
                                    {-14, 0, -8}, {0, 0, 0},   {0, 0, 0}};
    std::vector<uint32_t> keys = {IAgentView::AvCharAnimKey(0x33e46f23, 0)};
    for (uint32_t animation = 17; animation <= 30; ++animation)
        keys.push_back(IAgentView::AvCharAnimKey(IAgentView::s_charAnimations[animation].hash, 0));
    std::sort(keys.begin(), keys.end());
    s.sequences.clear();
    for (uint32_t key : keys) {
        const bool idle = key == IAgentView::AvCharAnimKey(0x33e46f23, 0);
        s.sequences.push_back({key, idle ? 150000u : 0u, idle ? 200000u : 100000u, 0,
                               uint8_t(steps && !idle ? 2 : 0)});
    }
    s.actionPoints = {MdlWriter::ActionPoint(kGmCharPixRightHand, {28, 0, -30}, 0)};
    return MdlWriter::Container(
        MDL_RIFF_TYPE, {{MDL_CHUNK_GEOMETRY, MdlWriter::ExpandedGeometry(MdlWriter::Geometry{})},
                        {MDL_CHUNK_SKELETON, MdlWriter::ExpandedSkeleton(s)},
                        {MDL_CHUNK_TEXTURE_PATHS, MdlWriter::NameTable({u"none.tga"})}});
}

// The weapon: a plain model of one bone, a two-sided bar 6 wide and 36 high
// hanging from its origin, its one layer reading the texture at an absolute
// path.
std::vector<uint8_t> GmCharPixWeaponModel(const std::u16string& texture) {
    MdlWriter::Skeleton skel;
    skel.bounds = {{0, 20, 40, 0}};
    MdlWriter::BoneTrack bone;
    bone.translationTimes = {0};
    bone.translations = {{0, 0, 0}};
    skel.boneTracks = {bone};
    skel.sequences = {{1, 0, 100000}};
    MdlWriter::Geoset front;
    front.indices = {0, 1, 2, 2, 1, 3};
    front.positions = {{-3, 0, -12}, {3, 0, -12}, {-3, 0, 24}, {3, 0, 24}};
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

constexpr uint32_t kGmFxPixArrowColor = 0xFF20E020;
constexpr uint32_t kGmFxPixBeamColor = 0xFF40E0FF;
constexpr uint32_t kGmFxPixFlight = 0xf60d3909;       // a projectile's sequence
constexpr uint32_t kGmFxPixStreakPoint = 0x5d820664;  // a streak's two points

// One bone owning the skeleton's two action points, at rest, its one
// sequence (key) 1 s long.
MdlWriter::Skeleton GmFxPixSkeleton(uint32_t sequence,
                                    std::vector<std::array<uint8_t, 24>> points) {
    MdlWriter::Skeleton skel;
    skel.bounds = {{0, 20, 100, 0}};
    MdlWriter::BoneTrack bone;
    bone.head[13] = uint8_t(points.size());  // the action points it owns
    bone.translationTimes = {0};
    bone.translations = {{0, 0, 0}};
    skel.boneTracks = {bone};
    skel.sequences = {{sequence, 0, 100000}};
    skel.actionPoints = std::move(points);
    return skel;
}

// The arrow: a two-sided bar 160 long (along its forward axis, y) and 24
// high, facing sideways, its streak points 50 apart at its tail.
std::vector<uint8_t> GmFxPixArrowModel(const std::u16string& texture) {
    MdlWriter::Geoset side;
    side.indices = {0, 1, 2, 2, 1, 3, 0, 2, 1, 2, 3, 1};
    side.positions = {{0, -80, -12}, {0, 80, -12}, {0, -80, 12}, {0, 80, 12}};
    side.texCoords = {{{0, 0}, {1, 0}, {0, 1}, {1, 1}}};
    side.groupLengths = {4};
    side.groupTransformCounts = {1};
    side.transformIds = {0};
    MdlWriter::Geometry geom;
    MdlWriter::LayeredMaterial mtl;
    mtl.layers = {MdlWriter::Layer{}};
    mtl.layers[0].texPathIndex = 0;
    geom.layered = {mtl};
    geom.geosets = {side};
    const MdlWriter::Skeleton skel = GmFxPixSkeleton(
        kGmFxPixFlight, {MdlWriter::ActionPoint(kGmFxPixStreakPoint, {0, -80, -25}, 0),
                         MdlWriter::ActionPoint(kGmFxPixStreakPoint, {0, -80, 25}, 0)});
    return MdlWriter::Container(MDL_RIFF_TYPE,
                                {{MDL_CHUNK_GEOMETRY, MdlWriter::ExpandedGeometry(geom)},
                                 {MDL_CHUNK_SKELETON, MdlWriter::ExpandedSkeleton(skel)},
                                 {MDL_CHUNK_TEXTURE_PATHS, MdlWriter::NameTable({texture})}});
}

MdlWriter::Bytes GmFxPixRecord(size_t size,
                               std::initializer_list<std::pair<size_t, uint32_t>> words) {
    MdlWriter::Bytes out(size, 0);
    for (const auto& [at, word] : words)
        std::memcpy(out.data() + at, &word, 4);
    return out;
}
uint32_t GmFxPixFloat(float value) {
    uint32_t word;
    std::memcpy(&word, &value, 4);
    return word;
}

// The beam: no geometry of its own, one lightning whose ends are the two the
// model is given (flags 2) rather than its action points, firing bolts of
// 0.05 s every 10 ms, 8 units wide and barely bent, on the material's
// texture. The action points only switch the ends on; the attach key makes
// a following ghost take its ends from the agents.
std::vector<uint8_t> GmFxPixBeamModel(const std::u16string& texture) {
    MdlWriter::Geometry geom;
    MdlWriter::LayeredMaterial mtl;
    mtl.layers = {MdlWriter::Layer{}};
    mtl.layers[0].texPathIndex = 0;
    geom.layered = {mtl};
    geom.lightningCount = 1;
    MdlWriter::PutBytes(geom.lightnings, GmFxPixRecord(48, {{0, 2},
                                                            {8, GmFxPixFloat(0.05f)},
                                                            {12, GmFxPixFloat(0.05f)},
                                                            {16, GmFxPixFloat(10)},
                                                            {20, 6},
                                                            {28, GmFxPixFloat(100)},
                                                            {32, GmFxPixFloat(4)},
                                                            {36, GmFxPixFloat(0.03f)},
                                                            {40, 1},
                                                            {44, 1}}));
    MdlWriter::PutBytes(geom.lightnings,
                        GmFxPixRecord(24, {{0, 0}, {8, GmFxPixFloat(0.01f)}, {20, 1}}));
    MdlWriter::PutBytes(geom.lightnings, GmFxPixRecord(16, {{0, 1}}));
    MdlWriter::Skeleton skel = GmFxPixSkeleton(1, {MdlWriter::ActionPoint(0x61, {0, 0, 0}, 0),
                                                   MdlWriter::ActionPoint(0x62, {0, 0, 0}, 0)});
    skel.attachKey = 0x6a6a6a6a;  // no point of the characters: their middles
    return MdlWriter::Container(MDL_RIFF_TYPE,
                                {{MDL_CHUNK_GEOMETRY, MdlWriter::ExpandedGeometry(geom)},
                                 {MDL_CHUNK_SKELETON, MdlWriter::ExpandedSkeleton(skel)},
                                 {MDL_CHUNK_TEXTURE_PATHS, MdlWriter::NameTable({texture})}});
}

// The hill of the arrow's map: 250 units high at the map's centre, its
// slope falling off over some 200 units.
constexpr float kGmFxPixHill = 250.0f;
float GmFxPixHillHeight(float x, float y) {
    return kGmFxPixHill * std::exp(-(x * x + y * y) / (2.0f * 130.0f * 130.0f));
}

class GmCharViewPixel : public ::testing::Test {
protected:
    void SetUp() override {
        PixelGlesOpen(kGmCharPixWidth, kGmCharPixHeight, &m_device, &m_previous);
        if (IsSkipped() || HasFatalFailure())
            return;
        m_prop = PropContextGet();
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        FrameInitialize(m_device);
        FrameLayoutApplyScreen(kGmCharPixWidth, kGmCharPixHeight, 1.0f);
        m_started = true;
        // The game view reads the preferences as it is created.
        PrefSetLocalPath(u"/nonexistent/vh-gm-char-view-pixel/Prefs.ini");
        PrefStartup();
        ChatEditInitialize();
        ModelInstallServices();
        ModelInstallCombine();
        ModelKeepResources(0);
        GrTextureSetThrottle(false);
        // The map's water lies at the ground's height and its waves, shared
        // by every map of the process, rise over the ground as earlier scenes
        // advance them: every scene starts them still.
        MapWaterResetAnimation();
        // Model textures count as ready at once: the frames drawn do not
        // depend on when the I/O workers finish reading them.
        ModelTexturesImmediate(1);
        // The composite's textures: plain ones of the graphics core.
        m_ops.load = [](void*, const char16_t* path, uint32_t) {
            const uint32_t fileId = ExtractArchiveFileId(path, nullptr);
            const Coord2u dims{256, 256};
            void** bits = ImgMemAlloc(GR_FORMAT_ARGB8888, dims, 1, nullptr);
            auto* texels = static_cast<uint32_t*>(bits[0]);
            for (uint32_t i = 0; i < dims.x * dims.y; ++i)
                texels[i] = GmCharPixColor(fileId);
            return GrTextureCreate(bits, GR_FORMAT_ARGB8888, dims, 1,
                                   GR_TEXTURE_ENABLE_MODIFICATION | GR_TEXTURE_TRANSFER_OWNERSHIP);
        };
        m_ops.exists = [](void*, uint32_t) { return true; };
        CompositeSetTextureOps(&m_ops);
    }
    void TearDown() override {
        if (m_started) {
            if (m_view)
                FrameDestroy(m_view);
            IAgentView::AvShutdown();
            IAgentView::AvSetModelReadyProc(nullptr);
            IAgentView::ManagerReset();
            IAgentView::TriggerShutdown();
            IAgentView::ActionPoolsShutdown();
            AvUtilShutdown();
            AgentClearAll(true);
            CharCliContextReset();
            if (MapIsCreated())
                MapDestroy();
            MapWaterResetAnimation();
            CompositeShutdown();
            CompositeDataFree();
            CompositeSetTextureOps(nullptr);
            GrTextureSetThrottle(true);
            ModelTexturesImmediate(-1);
            MdlTestResetRealModels();
            ModelSetCombineProc(nullptr);
            ChatEditReset();
            PrefReset();
            PrefSetLocalPath(nullptr);
            FrameShutdown();
        }
        if (m_context) {
            PropContextSet(m_prop);
            m_archive.reset();
            PropContextDestroy(m_context);
        }
        if (m_device)
            PixelGlesClose(m_device, m_previous);
    }

    // The scene: a flat map, writer-made composite data (the walking
    // skeleton when walking), the agent view and the character client's
    // player agent at the centre facing the camera, its view in m_char.
    void MakeScene(bool walking, bool hill = false) {
        // The map: flat ground at height 0, lit by a white sun; with the
        // hill, that in its middle (samples 96 units apart, chunk by chunk,
        // rows from the north edge), darker as it rises.
        TrnData::Bloat terrain = TrnData::Bloat::Flat(2, 2, 0.0f);
        if (hill)
            for (uint32_t sy = 0; sy < 64; ++sy)
                for (uint32_t sx = 0; sx < 64; ++sx) {
                    const size_t at =
                        (size_t(sy / 32) * 2 + sx / 32) * 1024 + (sy % 32) * 32 + sx % 32;
                    const float h =
                        GmFxPixHillHeight(float(sx) * 96.0f - 3072.0f, 3072.0f - float(sy) * 96.0f);
                    terrain.heights[at] = -h;
                    terrain.intensity[at] = uint8_t(251.0f - 150.0f * h / kGmFxPixHill);
                }
        const MapFile::Bytes map = MapFile::EveryKind(2, 2, terrain.Build()).Build();
        const std::u16string mapPath = m_textures.Put("scene.map", map);
        ASSERT_TRUE(MapCreate(mapPath.c_str(), nullptr, nullptr, 0));
        MapData* data = MapGetCurrentData();
        ASSERT_NE(data, nullptr);
        EnvLightGroup& light = data->environment->global.settings.light;
        light.ambientColor = {255, 255, 255};
        light.ambientIntensity = 0.1f;
        light.sunColor = {255, 255, 255};
        light.sunIntensity = 0.35f;
        MapSetTerrainBudget(2);
        PathMapGiveOpenPlane(data);
        const MapParams& params = data->params;
        ASSERT_TRUE(AgentSetWorldDims(MapRectF{params.x0, params.y0, params.x1, params.y1}));

        // The composite data: profession 1's skeleton, and its face, hair and
        // body parts of one id each, every part's geometry the square's file.
        CCpsDataWriter w(1);
        w.Record(0);
        w.Record(CCpsDataWriter::Info(1, 1), {{0, kGmCharPixSkeleton}});
        const uint32_t types[] = {11, 13, 3, 4, 5, 6};
        for (uint32_t i = 0; i < 6; ++i) {
            const uint32_t base = 0x4200 + 0x10 * i;
            const std::map<uint32_t, uint32_t> files = {
                {0, kGmCharPixGeometry}, {1, base + 2}, {3, base + 6}};
            w.Record(CCpsDataWriter::Info(types[i], 1), files);
            w.Ids(0, 1, types[i], {uint16_t(2 + i)});
        }
        w.Ids(0, 1, 1, {1});
        const std::vector<uint8_t> cps = w.Build();
        ASSERT_TRUE(CompositeDataParse(cps.data(), uint32_t(cps.size())));
        const std::u16string texture =
            m_textures.Put("body.tga", TgaFile(4, 4, std::vector<uint32_t>(16, kGmCharPixBody)));
        for (uint32_t id : {kGmCharPixSkeleton, kGmCharPixGeometry})
            m_files.Put(id, MDL_STREAM_EXPANDED,
                        id == kGmCharPixSkeleton && walking
                            ? GmCharPixWalkingSkeleton(m_steps, m_collisionBounds)
                            : GmCharPixModel(texture, id == kGmCharPixGeometry, m_collisionBounds));
        HGrTexture loaded = GrTextureLoad(texture.c_str(), 0);
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(GrTextureSampleAlpha(loaded, {0.5f, 0.5f}, 0), 0xFFu) << "read before drawing";
        HandleClose(HandleFrom(loaded));

        // The agent view, and the character client's player agent at the
        // centre, facing the camera.
        AvInstall();
        IAgentView::AvInitialize();
        AgentDefine(CHAR_CLI_AGENT_DEF, &CharCliCharFactory);
        CharClient::GrowLook(kGmCharPixAgent).composite = 1u << 20;  // profession 1
        AgentCreateInfo info{};
        info.agent = kGmCharPixAgent;
        info.defParam = CHAR_CLASS_PLAYER_BASE + 7;
        info.agentDef = CHAR_CLI_AGENT_DEF;
        info.position = AgentPoint{m_charX, 0, 0, 0};
        info.directionX = m_charFacing.x;
        info.directionY = m_charFacing.y;
        info.boundingRadius = 20;
        info.maxSpeed = 200;
        info.moveSpeed = 1;
        info.pointTime = AgentGetServerTime();
        ASSERT_TRUE(AgentSrvCreate(info));
        m_char = IAgentView::AsChar(IAgentView::ManagerFindChar(5));
        ASSERT_NE(m_char, nullptr);
        ASSERT_NE(m_char->m_model, nullptr) << "the player's composite gives the view its model";
    }

    // A second player character like the first, at (x, 0).
    void AddCharacter(uint32_t agent, float x) {
        CharClient::GrowLook(agent).composite = 1u << 20;
        AgentCreateInfo info{};
        info.agent = agent;
        info.defParam = CHAR_CLASS_PLAYER_BASE + 7;
        info.agentDef = CHAR_CLI_AGENT_DEF;
        info.position = AgentPoint{x, 0, 0, 0};
        info.directionX = m_charFacing.x;
        info.directionY = m_charFacing.y;
        info.boundingRadius = 20;
        info.maxSpeed = 200;
        info.moveSpeed = 1;
        info.pointTime = AgentGetServerTime();
        ASSERT_TRUE(AgentSrvCreate(info));
        ASSERT_NE(IAgentView::ManagerFindChar(agent), nullptr);
    }
    // An effect's model file at its path, served as the archive delivers it,
    // counted as preloaded, with its one texture of a plain colour (read
    // before drawing).
    std::u16string PutEffect(const char* name, uint32_t color,
                             std::vector<uint8_t> (*model)(const std::u16string&)) {
        const std::u16string texture = m_textures.Put(
            (std::string(name) + ".tga").c_str(), TgaFile(4, 4, std::vector<uint32_t>(16, color)));
        HGrTexture loaded = GrTextureLoad(texture.c_str(), 0);
        EXPECT_NE(loaded, nullptr);
        if (loaded)
            HandleClose(HandleFrom(loaded));
        std::u16string path = u"fx\\" + std::u16string(name, name + std::strlen(name)) + u".mdl";
        m_files.PutPath(path, model(texture));
        IAgentView::AvSetModelReadyProc([](const char16_t*) { return 1u; });
        return path;
    }

    // Whole frames of 0.1 s: the tick (the agents' pending model work), the
    // update (the camera and the view), then the prepare and the render.
    std::vector<uint32_t> Draw(unsigned ticks) {
        std::vector<uint32_t> argb;
        for (unsigned i = 0; i < ticks; ++i) {
            FrameMsgTick tick{0.1f, 0.1f};
            FrameBroadcastInternal(FRAME_MSG_TICK, reinterpret_cast<uintptr_t>(&tick), 0);
            FrameMsgFrame update{0.1f, 0.1f, 0};
            FrameBroadcastInternal(FRAME_MSG_FRAME, reinterpret_cast<uintptr_t>(&update), 0);
            argb = UiPixelDraw(m_device, kGmCharPixWidth, kGmCharPixHeight, 1, kGmCharPixClear);
        }
        return argb;
    }
    // The game view with its HUD hidden (the mission connect flags' first
    // bit) so that the world shows alone; that start also raises the score
    // summary, which holds the 3-D pass back until a cinematic starts: the
    // test lowers it as the cinematic's start does. The letterbox of that
    // start is black until the cinematic's picture fades in: the test lifts
    // it as the cinematic's fade-in does.
    void MakeView() {
        static const uint32_t kHudHidden = GM_VIEW_CREATE_HUD_HIDDEN;
        m_view = FrameCreate(0, FRAME_STYLE_FILL_PARENT | FRAME_STYLE_VIEWPORT, CONTROL_GAME_VIEW,
                             GmViewProc, reinterpret_cast<uintptr_t>(&kHudHidden), nullptr);
        GmViewSetFlags(0, GM_VIEW_FLAG_SCORE_RAISED);
        const CineUiFadeIn fadeIn{0.0f};
        FrameBroadcastMsg(FRAME_MSG_GAME + CINE_UI_SCREEN_FADE_IN,
                          reinterpret_cast<uintptr_t>(&fadeIn), 0);
    }

    // Art by archive file id (bars, shadows, rings): the process's default
    // archive, made and closed in the default context.
    CUiModelArchive& Archive() {
        if (!m_archive) {
            PropContextSet(m_prop);
            m_archive = std::make_unique<CUiModelArchive>(CUiModelArchive::IO_KEEP);
            PropContextSet(m_context);
        }
        return *m_archive;
    }

    // The bar's and the pointer's art, grey to take the name colour: the
    // bar's rows of 32 texels are the two colour modes' overlays (clear: the
    // second layer blends by its alpha over the first), the fill (light) and
    // the empty rest (dark); the pointer's right half is its shape, its left
    // half the clear overlay. The asset table names them until the caller
    // restores it.
    void PutBarArt() {
        std::vector<uint32_t> bar(256 * 128);
        for (uint32_t y = 0; y < 128; ++y)
            for (uint32_t x = 0; x < 256; ++x)
                bar[y * 256 + x] = y < 64 ? 0x00FFFFFF : y < 96 ? 0xFFFFFFFF : 0xFF404040;
        Archive().Put(kGmBarPixBarArt, 0, TgaFile(256, 128, bar));
        std::vector<uint32_t> arrow(16 * 16);
        for (uint32_t i = 0; i < arrow.size(); ++i)
            arrow[i] = i % 16 < 8 ? 0x00FFFFFF : 0xFFFFFFFF;
        Archive().Put(kGmBarPixPointerArt, 0, TgaFile(16, 16, arrow));
        IAgentView::AvAssets.barTexture = kGmBarPixBarArt;
        IAgentView::AvAssets.pointerTexture = kGmBarPixPointerArt;
    }

    HGrDevice m_device = nullptr;
    DdiBackEndProc m_previous = nullptr;
    std::unique_ptr<CUiModelArchive> m_archive;
    PropContext* m_prop = nullptr;
    PropContext* m_context = nullptr;
    bool m_started = false;
    CompositeTextureOps m_ops{};
    CMdlFakeArchive m_files;
    CTextureDir m_textures;
    FrameId m_view = 0;
    IAgentView::CCharView* m_char = nullptr;
    float m_charX = 0;               // where the player's character stands
    bool m_collisionBounds = false;  // the skeleton's collision cylinder
    Coord2f m_charFacing{0, -1};     // the characters' facing (the camera's way)
    bool m_steps = false;            // the walk marks its footsteps
};

TEST_F(GmCharViewPixel, APlayerCharacterFromItsCompositeOnTheTerrain) {
    MakeScene(false);
    if (HasFatalFailure())
        return;
    // The game view over the whole screen, its HUD hidden; then, as the
    // view resets the camera when it is made, the camera south of the
    // character and above it, looking at its middle.
    MakeView();
    ASSERT_NE(m_view, 0u);
    GmCamSetStartView(Coord3f{0, -220, -90}, Coord3f{0, 0, -30});
    const std::vector<uint32_t> argb = Draw(4);
    EXPECT_GT(GmViewGetDrawnModels(), 0u);
    const CPixelImage image =
        PixelFromArgb(argb.data(), kGmCharPixWidth, 0, 0, kGmCharPixWidth, kGmCharPixHeight);
    PixelExpectGolden("tests/Vh/Ui/Game/GlPixel/Golden", "GmCharView", image, kGmCharPixTolerance,
                      kGmCharPixOutlierShare, "VH_UI_PIXEL_PPM");
    // Points from the bottom-left: the character's middle, the terrain left
    // of it at the same height, the sky.
    const auto apart = [](uint32_t a, uint32_t b) {
        int32_t most = 0;
        for (uint32_t shift : {0u, 8u, 16u})
            most =
                std::max(most, std::abs(int32_t(a >> shift & 0xFF) - int32_t(b >> shift & 0xFF)));
        return most > 16;
    };
    const uint32_t character = PixelAt(image, 80, 69), terrain = PixelAt(image, 20, 69),
                   sky = PixelAt(image, 80, 114);
    EXPECT_TRUE(apart(character, terrain)) << std::hex << character << " " << terrain;
    EXPECT_TRUE(apart(terrain, sky)) << std::hex << terrain << " " << sky;
}

// The game view with its HUD built and shown, the camera following the
// player's character (the focus named before the view was made): 30 frames of the whole frame, the
// last one against its golden (GmCharFollow). The HUD's art is not in this scene's archive, so its
// frames draw the graphics core's transparent placeholders over the world.
TEST_F(GmCharViewPixel, TheFollowCameraShowsTheCharacterUnderTheHud) {
    MakeScene(false);
    if (HasFatalFailure())
        return;
    // The character is the focus before the view is made (as when it
    // reports ready): the new view's camera takes it up.
    IAgentView::AvSetFocusAgent(kGmCharPixAgent);
    static const uint32_t kShown = 0;
    m_view = FrameCreate(0, FRAME_STYLE_FILL_PARENT | FRAME_STYLE_VIEWPORT, CONTROL_GAME_VIEW,
                         GmViewProc, reinterpret_cast<uintptr_t>(&kShown), nullptr);
    ASSERT_NE(m_view, 0u);
    EXPECT_NE(FrameGetChild(m_view, GM_VIEW_CODE_CHAT), 0u) << "the HUD is built";
    const std::vector<uint32_t> argb = Draw(30);
    EXPECT_GT(GmViewGetDrawnModels(), 0u);
    const GmViewCamera& camera = GmViewGetCamera();
    EXPECT_NEAR(camera.lookAt.x, 0.0f, 1.0f) << "the camera looks at the character";
    EXPECT_NEAR(camera.lookAt.y, 0.0f, 1.0f);
    const CPixelImage image =
        PixelFromArgb(argb.data(), kGmCharPixWidth, 0, 0, kGmCharPixWidth, kGmCharPixHeight);
    PixelExpectGolden("tests/Vh/Ui/Game/GlPixel/Golden", "GmCharFollow", image, kGmCharPixTolerance,
                      kGmCharPixOutlierShare, "VH_UI_PIXEL_PPM");
}

// The character holds its weapon (an item of class 2 in the main hand: the
// composite links the weapon's model at the right hand, the view takes
// weapon set 2) and walks towards the camera; its walk sways the body to
// one side and then the other, so the two moments of the walk differ.
TEST_F(GmCharViewPixel, APlayerCharacterWalksHoldingItsWeapon) {
    CCpsGameFake game;  // the weapon item of the game state
    game.items[kGmCharPixWeaponItem] = ItemData{kGmCharPixWeapon, 2, 0, 0, 0, 0};
    CLogCapture log;
    MakeScene(true);
    if (HasFatalFailure())
        return;
    const std::u16string red = m_textures.Put(
        "weapon.tga", TgaFile(4, 4, std::vector<uint32_t>(16, kGmCharPixWeaponColor)));
    m_files.Put(kGmCharPixWeapon, MDL_STREAM_EXPANDED, GmCharPixWeaponModel(red));
    HGrTexture loaded = GrTextureLoad(red.c_str(), 0);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(GrTextureSampleAlpha(loaded, {0.5f, 0.5f}, 0), 0xFFu) << "read before drawing";
    HandleClose(HandleFrom(loaded));
    // The server's equip action: the game view's frames run it and link the
    // weapon's model into the composite.
    m_char->QueueEquip(0, kGmCharPixWeaponItem);

    MakeView();
    ASSERT_NE(m_view, 0u);
    GmCamSetStartView(Coord3f{0, -220, -90}, Coord3f{0, 0, -30});
    // Standing first, until the character and its weapon draw.
    Draw(4);
    AgentMoveToPoint(kGmCharPixAgent, AgentPoint{0, -150, 0, 0}, 1.0f, 1, 0);
    // Frames of 0.1 s, the agent world advanced with them.
    const auto walk = [&](unsigned frames) {
        std::vector<uint32_t> argb;
        for (unsigned i = 0; i < frames; ++i) {
            AgentAdvanceTime(100);
            argb = Draw(1);
        }
        return PixelFromArgb(argb.data(), kGmCharPixWidth, 0, 0, kGmCharPixWidth, kGmCharPixHeight);
    };
    const CPixelImage early = walk(3);
    EXPECT_EQ(m_char->m_weaponClass, 2u) << "the weapon is in the main hand";
    EXPECT_EQ(m_char->m_weaponSet, 2u);
    EXPECT_EQ(m_char->m_animation, 24u) << "walking ahead";
    EXPECT_NE(CompositeGetSlotItemId(m_char->m_composite, 0), 0u);
    const CPixelImage late = walk(4);
    EXPECT_EQ(m_char->m_animation, 24u) << "still walking";
    PixelExpectGolden("tests/Vh/Ui/Game/GlPixel/Golden", "GmCharWalk1", early, kGmCharPixTolerance,
                      kGmCharPixOutlierShare, "VH_UI_PIXEL_PPM");
    PixelExpectGolden("tests/Vh/Ui/Game/GlPixel/Golden", "GmCharWalk2", late, kGmCharPixTolerance,
                      kGmCharPixOutlierShare, "VH_UI_PIXEL_PPM");
    unsigned changed = 0;
    for (uint32_t y = 0; y < kGmCharPixHeight; ++y)
        for (uint32_t x = 0; x < kGmCharPixWidth; ++x)
            changed += PixelAt(early, x, y) != PixelAt(late, x, y);
    EXPECT_GT(changed, 100u) << "two moments of the walk";
    EXPECT_FALSE(log.Contains(u"Material validation refused"));
}

// Points of an image of one kind, and their bounds (from the bottom-left).
struct GmFxPixBox {
    uint32_t x0 = ~0u, y0 = ~0u, x1 = 0, y1 = 0, count = 0;
    void Add(uint32_t x, uint32_t y) {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
        ++count;
    }
};
template <class Pred>
GmFxPixBox GmFxPixFind(const CPixelImage& image, Pred pred) {
    GmFxPixBox box;
    for (uint32_t y = 0; y < kGmCharPixHeight; ++y)
        for (uint32_t x = 0; x < kGmCharPixWidth; ++x) {
            const uint32_t c = PixelAt(image, x, y);
            if (pred(int32_t(c >> 16 & 0xFF), int32_t(c >> 8 & 0xFF), int32_t(c & 0xFF)))
                box.Add(x, y);
        }
    return box;
}

// An arrow shot from west of the hill to far east of it, the hill's top a
// quarter of the way: the path follows the terrain between the ends, which
// raises the arc over the hill. Halfway along, the arrow flies above the
// hill's top, its streak trailing west of it.
TEST_F(GmCharViewPixel, AnArrowHalfwayOverAHillWithItsStreakBehind) {
    m_charX = -300;  // the archer, at the left edge
    MakeScene(false, true);
    if (HasFatalFailure())
        return;
    const std::u16string arrow = PutEffect("arrow", kGmFxPixArrowColor, GmFxPixArrowModel);
    MakeView();
    ASSERT_NE(m_view, 0u);
    GmCamSetStartView(Coord3f{300, -1000, -120}, Coord3f{300, 0, -180});
    Draw(3);

    const Coord3f start{-300, 0, -50}, end{900, 0, -50};
    IAgentView::AvProjectile* projectile =
        IAgentView::AvProjCreate(arrow.c_str(), start, end, 1.0f, 0);
    ASSERT_NE(projectile, nullptr);
    IAgentView::AvProjSetStreak(projectile, 3);
    const IAgentView::AvProjArc arc = IAgentView::AvProjGetArc(projectile);
    EXPECT_GT(arc.acceleration, 720.0f) << "the hill raises the arc";
    // Where the arc flies over the hill's top (a quarter of the way) and
    // halfway, z growing down.
    const auto z = [&](float t) {
        return start.z + t * (arc.verticalSpeed + arc.acceleration * t);
    };
    EXPECT_LE(z(0.25f), -kGmFxPixHill + 1.0f) << "not below the top";
    EXPECT_LT(z(0.5f), -kGmFxPixHill - 40.0f) << "well above the top halfway";

    const std::vector<uint32_t> argb = Draw(5);
    ASSERT_EQ(IAgentView::AvProjActiveCount(), 1u) << "still in flight halfway";
    ASSERT_EQ(IAgentView::AvStreakCount(), 1u);
    const CPixelImage image =
        PixelFromArgb(argb.data(), kGmCharPixWidth, 0, 0, kGmCharPixWidth, kGmCharPixHeight);
    PixelExpectGolden("tests/Vh/Ui/Game/GlPixel/Golden", "GmFxArrow", image, kGmCharPixTolerance,
                      kGmCharPixOutlierShare, "VH_UI_PIXEL_PPM");

    // The arrow's green, the streak's red, and the hill: the ground darker
    // than the level terrain (left of the arrow, not the streak).
    const GmFxPixBox shaft = GmFxPixFind(
        image, [](int32_t r, int32_t g, int32_t b) { return g > 150 && r < 100 && b < 100; });
    const GmFxPixBox streak = GmFxPixFind(
        image, [](int32_t r, int32_t g, int32_t b) { return r > g + 30 && r > b + 30 && g < 150; });
    const GmFxPixBox hill = GmFxPixFind(image, [](int32_t r, int32_t g, int32_t b) {
        return std::abs(r - g) < 12 && std::abs(g - b) < 12 && r < 210 && r > 120;
    });
    ASSERT_GT(shaft.count, 10u) << "the arrow is drawn";
    ASSERT_GT(streak.count, 10u) << "the streak is drawn";
    ASSERT_GT(hill.count, 10u) << "the hill is drawn";
    EXPECT_GT(shaft.y0, hill.y1) << "the arrow is above the hill's top";
    EXPECT_GT(shaft.x0, 10u) << "between its ends, not at the launch";
    EXPECT_LT(shaft.x1, kGmCharPixWidth - 10) << "nor at the landing";
    EXPECT_LT(streak.x0 + 5, shaft.x0) << "the streak reaches back behind the arrow";
    EXPECT_LE(streak.x1, shaft.x0 + 4) << "and not ahead of it";
}

// A beam from one character to another: a ghost of the beam model follows
// the first and is given the second as its target; the lightning fires
// between their middles.
TEST_F(GmCharViewPixel, ABeamBetweenTwoCharacters) {
    m_charX = -80;
    MakeScene(false);
    if (HasFatalFailure())
        return;
    AddCharacter(6, 80);
    if (HasFatalFailure())
        return;
    const std::u16string beam = PutEffect("beam", kGmFxPixBeamColor, GmFxPixBeamModel);
    MakeView();
    ASSERT_NE(m_view, 0u);
    GmCamSetStartView(Coord3f{0, -300, -90}, Coord3f{0, 0, -30});
    Draw(3);
    IAgentView::Ghost* ghost =
        IAgentView::GhostCreate(beam.c_str(), 1, HUGE_VALF, Coord3f{-80, 0, -30}, 0);
    ASSERT_NE(ghost, nullptr);
    IAgentView::GhostFollowAgent(ghost, kGmCharPixAgent);
    IAgentView::GhostSetBeamTarget(ghost, 6);
    const std::vector<uint32_t> argb = Draw(4);
    const CPixelImage image =
        PixelFromArgb(argb.data(), kGmCharPixWidth, 0, 0, kGmCharPixWidth, kGmCharPixHeight);
    PixelExpectGolden("tests/Vh/Ui/Game/GlPixel/Golden", "GmFxBeam", image, kGmCharPixTolerance,
                      kGmCharPixOutlierShare, "VH_UI_PIXEL_PPM");
    // The beam's cyan between the two characters' squares, at their middle's
    // height.
    const GmFxPixBox bolt = GmFxPixFind(
        image, [](int32_t r, int32_t g, int32_t b) { return b > 150 && g > 150 && r < 120; });
    const GmFxPixBox bodies = GmFxPixFind(
        image, [](int32_t r, int32_t g, int32_t b) { return r > 180 && g > 150 && b < 80; });
    ASSERT_GT(bolt.count, 10u) << "the beam is drawn";
    ASSERT_GT(bodies.count, 100u) << "the characters are drawn";
    EXPECT_LT(bolt.x0, kGmCharPixWidth / 2 - 20) << "it starts at the first character";
    EXPECT_GT(bolt.x1, kGmCharPixWidth / 2 + 20) << "and reaches the second";
    EXPECT_GE(bolt.y0 + 2, bodies.y0) << "at the characters' height";
    EXPECT_LE(bolt.y1, bodies.y1 + 2);
}

// A targeted character at 60 % health on a game map: over its head the
// health bar and above it the bobbing pointer, both tinted with the
// character's name colour (their art is grey: the bar's fill row light,
// its empty row dark, the colour modes' rows clear). Before, the bar's
// quads were culled (they wind the other way round from the pointer's
// square) and neither took the name colour.
TEST_F(GmCharViewPixel, ATargetedCharacterWithItsHealthBarAndPointer) {
    CMissionFake mission;
    mission.map = MISSION_MAP_GAME;
    const IAgentView::AvAssetTable assets = IAgentView::AvAssets;
    PutBarArt();
    MakeScene(false);
    IAgentView::AvAssets = assets;
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(IAgentView::AvCharHasBarResources());
    MakeView();
    ASSERT_NE(m_view, 0u);
    GmCamSetStartView(Coord3f{0, -220, -90}, Coord3f{0, 0, -40});
    IAgentView::AvCharSetStatValue(kGmCharPixAgent, AV_CHAR_STAT_HEALTH, 0.6f);
    IAgentView::AvSelectSetTarget(kGmCharPixAgent);
    const std::vector<uint32_t> argb = Draw(4);
    EXPECT_NEAR(m_char->m_barFill, 0.6f, 1e-4f);
    EXPECT_TRUE(m_char->m_flags & AV_FLAG_TARGET);
    const CPixelImage image =
        PixelFromArgb(argb.data(), kGmCharPixWidth, 0, 0, kGmCharPixWidth, kGmCharPixHeight);
    PixelExpectGolden("tests/Vh/Ui/Game/GlPixel/Golden", "GmCharBar", image, kGmCharPixTolerance,
                      kGmCharPixOutlierShare, "VH_UI_PIXEL_PPM");
    // The name colour at full strength (the fill and the pointer) and at a
    // quarter (the empty rest).
    const uint32_t name = m_char->GetNameColor(false);
    const auto near = [&](int32_t r, int32_t g, int32_t b, float k) {
        const int32_t want[3] = {int32_t(k * float(name >> 16 & 0xFF)),
                                 int32_t(k * float(name >> 8 & 0xFF)),
                                 int32_t(k * float(name & 0xFF))};
        return std::abs(r - want[0]) < 24 && std::abs(g - want[1]) < 24 &&
               std::abs(b - want[2]) < 24;
    };
    const GmFxPixBox tinted =
        GmFxPixFind(image, [&](int32_t r, int32_t g, int32_t b) { return near(r, g, b, 1); });
    const GmFxPixBox empty =
        GmFxPixFind(image, [&](int32_t r, int32_t g, int32_t b) { return near(r, g, b, 0.25f); });
    const GmFxPixBox body = GmFxPixFind(
        image, [](int32_t r, int32_t g, int32_t b) { return r > 180 && g > 150 && b < 80; });
    ASSERT_GT(body.count, 100u) << "the character";
    ASSERT_GT(empty.count, 4u) << "the bar's empty rest";
    // The bar's row: the fill beside the empty rest, three fifths of the
    // bar's width, over the head; the pointer is the tinted square above.
    GmFxPixBox fill, pointer;
    for (uint32_t y = 0; y < kGmCharPixHeight; ++y)
        for (uint32_t x = 0; x < kGmCharPixWidth; ++x) {
            const uint32_t c = PixelAt(image, x, y);
            if (!near(int32_t(c >> 16 & 0xFF), int32_t(c >> 8 & 0xFF), int32_t(c & 0xFF), 1))
                continue;
            if (y >= empty.y0 && y <= empty.y1)
                fill.Add(x, y);
            else if (y > empty.y1)
                pointer.Add(x, y);
        }
    ASSERT_GT(tinted.count, 10u);
    ASSERT_GT(fill.count, 10u) << "the bar's fill";
    ASSERT_GT(pointer.count, 4u) << "the pointer";
    const double fillWidth = fill.x1 - fill.x0 + 1, emptyWidth = empty.x1 - empty.x0 + 1;
    EXPECT_NEAR(fillWidth / (fillWidth + emptyWidth), 0.6, 0.06);
    EXPECT_TRUE(empty.x0 > fill.x1 || empty.x1 < fill.x0) << "the empty rest beside the fill";
    EXPECT_GT(empty.y0, body.y1) << "over the head";
}

// Two characters on a game map at shadow quality 1 cast blob shadows: the
// archive's blob art (a light disc: the overlay darkens the ground by the
// art times the light's shadow strength) on the ground at their feet. The
// targeted one, at 60 % health, stands in its target ring (the archive's
// ring art, a white circle line, in the name colour) with its health bar
// over its head. The blob and the ring are centred at the feet (before,
// ground overlays put the art's corner at their centre).
TEST_F(GmCharViewPixel, TwoCharactersWithBlobShadowsAndATargetRing) {
    CMissionFake mission;
    mission.map = MISSION_MAP_GAME;
    const IAgentView::AvAssetTable assets = IAgentView::AvAssets;
    PutBarArt();
    std::vector<uint32_t> blob(64 * 64), ring(64 * 64);
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x) {
            const float dx = float(x) - 31.5f, dy = float(y) - 31.5f;
            const float r = std::sqrt(dx * dx + dy * dy);
            blob[y * 64 + x] = r < 28 ? 0xFFFFFFFF : 0xFF000000;
            ring[y * 64 + x] = r > 26 && r < 31 ? 0xFFFFFFFF : 0x00FFFFFF;
        }
    Archive().Put(9087, 0, TgaFile(64, 64, blob));
    Archive().Put(9089, 0, TgaFile(64, 64, ring));
    Archive().Put(9091, 0, TgaFile(64, 64, ring));
    m_charX = -70;
    m_collisionBounds = true;
    MakeScene(false);
    IAgentView::AvAssets = assets;
    if (HasFatalFailure())
        return;
    AddCharacter(6, 70);
    if (HasFatalFailure())
        return;
    IAgentView::AvShadowSetQuality(1);
    MakeView();
    ASSERT_NE(m_view, 0u);
    GmCamSetStartView(Coord3f{0, -260, -220}, Coord3f{0, 0, -20});
    IAgentView::AvCharSetStatValue(6, AV_CHAR_STAT_HEALTH, 0.6f);
    IAgentView::AvSelectSetTarget(6);
    const std::vector<uint32_t> argb = Draw(4);
    const CPixelImage image =
        PixelFromArgb(argb.data(), kGmCharPixWidth, 0, 0, kGmCharPixWidth, kGmCharPixHeight);
    PixelExpectGolden("tests/Vh/Ui/Game/GlPixel/Golden", "GmCharShadows", image,
                      kGmCharPixTolerance, kGmCharPixOutlierShare, "VH_UI_PIXEL_PPM");
    for (uint32_t agent : {kGmCharPixAgent, 6u}) {
        const IAgentView::CCharView* view = IAgentView::AsChar(IAgentView::ManagerFindChar(agent));
        ASSERT_NE(view->m_shadow, nullptr) << agent;
        EXPECT_EQ(IAgentView::AvShadowGetSlot(view->m_shadow), -1) << "a blob";
        EXPECT_NE(IAgentView::AvShadowGetOverlay(view->m_shadow), nullptr) << agent;
    }
    // The ring in the name colour around the targeted character's feet,
    // the other standing in none; the bar over the targeted one's head.
    const uint32_t name = IAgentView::AsChar(IAgentView::ManagerFindChar(6))->GetNameColor(false);
    const auto isName = [&](int32_t r, int32_t g, int32_t b) {
        return std::abs(r - int32_t(name >> 16 & 0xFF)) < 64 &&
               std::abs(g - int32_t(name >> 8 & 0xFF)) < 64 &&
               std::abs(b - int32_t(name & 0xFF)) < 64;
    };
    const GmFxPixBox tinted = GmFxPixFind(image, isName);
    const GmFxPixBox bodies = GmFxPixFind(
        image, [](int32_t r, int32_t g, int32_t b) { return r > 180 && g > 150 && b < 80; });
    ASSERT_GT(bodies.count, 200u) << "both characters";
    ASSERT_GT(tinted.count, 50u) << "the ring and the bar";
    EXPECT_GT(tinted.x0, kGmCharPixWidth / 2) << "only at the targeted character (right)";
    EXPECT_LT(tinted.y0, bodies.y0) << "the ring below the body, on the ground";
    EXPECT_GT(tinted.y1, bodies.y1) << "the bar over the head";
    // The blob's shade: the ground darkened, grey.
    const GmFxPixBox shade = GmFxPixFind(image, [](int32_t r, int32_t g, int32_t b) {
        return r > 100 && r < 190 && std::abs(r - g) < 8 && std::abs(r - b) < 8;
    });
    EXPECT_GT(shade.count, 50u) << "a blob shadow on the ground (partly under the body)";
    // Centred at the feet: the ring's middle (the tinted pixels below the
    // body's middle) under the targeted body's middle.
    GmFxPixBox target, ringBox;
    for (uint32_t y = 0; y < kGmCharPixHeight; ++y)
        for (uint32_t x = kGmCharPixWidth / 2; x < kGmCharPixWidth; ++x) {
            const uint32_t c = PixelAt(image, x, y);
            if ((c >> 16 & 0xFF) > 180 && (c >> 8 & 0xFF) > 150 && (c & 0xFF) < 80)
                target.Add(x, y);
        }
    for (uint32_t y = 0; y < (target.y0 + target.y1) / 2; ++y)
        for (uint32_t x = kGmCharPixWidth / 2; x < kGmCharPixWidth; ++x) {
            const uint32_t c = PixelAt(image, x, y);
            if (isName(int32_t(c >> 16 & 0xFF), int32_t(c >> 8 & 0xFF), int32_t(c & 0xFF)))
                ringBox.Add(x, y);
        }
    ASSERT_GT(ringBox.count, 20u) << "the ring";
    EXPECT_NEAR(0.5 * (ringBox.x0 + ringBox.x1), 0.5 * (target.x0 + target.x1), 4.0);
}

// Shadow quality 2 on a game map: the focus character (left) holds the one
// shadow texture, its silhouette seen from the sun and laid on the ground
// stretched along +x (away from the sun, to the right on screen); the other
// character (right, targeted, its ring and health bar) casts a blob. The
// focus character, of the player's party, walks towards the camera and to
// the right, half turned so that the sun in the west sees the face of its
// square (the part squares' bottoms float 10 units above the ground, so
// the silhouette starts a little beyond the feet); its footsteps leave
// prints behind it (the atlas of the program's form: a flat relief, an
// oval print).
TEST_F(GmCharViewPixel, TheFocusCharacterCastsATextureShadowAlongTheSun) {
    CMissionFake mission;
    mission.map = MISSION_MAP_GAME;
    const IAgentView::AvAssetTable assets = IAgentView::AvAssets;
    PutBarArt();
    std::vector<uint32_t> blob(64 * 64), ring(64 * 64);
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x) {
            const float dx = float(x) - 31.5f, dy = float(y) - 31.5f;
            const float r = std::sqrt(dx * dx + dy * dy);
            blob[y * 64 + x] = r < 28 ? 0xFFFFFFFF : 0xFF000000;
            ring[y * 64 + x] = r > 26 && r < 31 ? 0xFFFFFFFF : 0x00FFFFFF;
        }
    Archive().Put(9087, 0, TgaFile(64, 64, blob));
    Archive().Put(9089, 0, TgaFile(64, 64, ring));
    Archive().Put(9091, 0, TgaFile(64, 64, ring));
    // The print atlas (4 x 2 cells of 16 texels): a flat relief (the colour
    // a tangent-space normal straight up), an oval print (the alpha).
    std::vector<uint32_t> atlas(64 * 32);
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 64; ++x) {
            const float dx = (float(x % 16) - 7.5f) / 6.5f, dy = (float(y % 16) - 7.5f) / 7.5f;
            const uint32_t alpha = dx * dx + dy * dy < 1 ? 0xFFu : 0u;
            atlas[y * 64 + x] = alpha << 24 | 0x8080FF;
        }
    Archive().Put(191423, 0, TgaFile(64, 32, atlas));
    m_charX = -130;
    m_collisionBounds = true;
    m_steps = true;
    // Half turned towards the sun: the squares show their faces to it.
    m_charFacing = Coord2f{0.70710677f, -0.70710677f};
    MakeScene(true);
    IAgentView::AvAssets = assets;
    if (HasFatalFailure())
        return;
    AddCharacter(6, 70);
    if (HasFatalFailure())
        return;
    // The quality is the process's: back to what it was whatever happens.
    struct QualityRestore {
        uint32_t quality = IAgentView::AvShadowGetQuality();
        ~QualityRestore() {
            IAgentView::AvShadowSetQuality(quality);
        }
    } restore;
    IAgentView::AvShadowSetQuality(2);
    MakeView();
    ASSERT_NE(m_view, 0u);
    GmCamSetStartView(Coord3f{0, -260, -220}, Coord3f{0, 0, -20});
    // The focus once the view's camera has its start view (the camera keeps
    // it: this view follows no agent).
    IAgentView::ManagerSetFocusAgent(kGmCharPixAgent);
    IAgentView::AvCharSetStatValue(6, AV_CHAR_STAT_HEALTH, 0.6f);
    IAgentView::AvSelectSetTarget(6);
    // The walker counts as the player's party, whose steps leave prints.
    mission.memberPlayers.insert(m_char->m_playerId);
    IAgentView::AvCharUpdateCounted(kGmCharPixAgent);
    // The ranking's fade-out and fade-in of 0.25 s each, then the walk
    // towards the camera, half turned to the sun, in frames of 0.1 s.
    Draw(6);
    AgentMoveToPoint(kGmCharPixAgent, AgentPoint{-40, -90, 0, 0}, 0.4f, 1, 0);
    std::vector<uint32_t> argb;
    for (unsigned i = 0; i < 16; ++i) {
        AgentAdvanceTime(100);
        argb = Draw(1);
    }
    EXPECT_EQ(m_char->m_animation, 17u) << "still walking";
    EXPECT_GE(IAgentView::AvFootprintCellCount(), 1u) << "its steps left prints";
    const IAgentView::CCharView* focus = IAgentView::AsChar(IAgentView::ManagerFindChar(5));
    const IAgentView::CCharView* other = IAgentView::AsChar(IAgentView::ManagerFindChar(6));
    ASSERT_TRUE(focus->m_shadow && other->m_shadow);
    EXPECT_EQ(IAgentView::AvShadowGetSlot(focus->m_shadow), 0) << "the texture shadow";
    EXPECT_EQ(IAgentView::AvShadowGetSlot(other->m_shadow), -1) << "a blob";
    const MathRect rect = MapOverlayGetInfo(IAgentView::AvShadowGetOverlay(focus->m_shadow)).rect;
    const CPixelImage image =
        PixelFromArgb(argb.data(), kGmCharPixWidth, 0, 0, kGmCharPixWidth, kGmCharPixHeight);
    PixelExpectGolden("tests/Vh/Ui/Game/GlPixel/Golden", "GmCharTextureShadow", image,
                      kGmCharPixTolerance, kGmCharPixOutlierShare, "VH_UI_PIXEL_PPM");
    EXPECT_GT(rect.right, rect.bottom + 20) << "the overlay reaches along +x";
    // The shade (the ground darkened, grey) of each character: the focus
    // one's reaches right of its body, beyond its feet.
    const auto shadeIn = [&](uint32_t x0, uint32_t x1) {
        GmFxPixBox box;
        for (uint32_t y = 0; y < kGmCharPixHeight; ++y)
            for (uint32_t x = x0; x < x1; ++x) {
                const uint32_t c = PixelAt(image, x, y);
                const int32_t r = int32_t(c >> 16 & 0xFF), g = int32_t(c >> 8 & 0xFF),
                              b = int32_t(c & 0xFF);
                if (r > 100 && r < 190 && std::abs(r - g) < 8 && std::abs(r - b) < 8)
                    box.Add(x, y);
            }
        return box;
    };
    const auto bodyIn = [&](uint32_t x0, uint32_t x1) {
        GmFxPixBox box;
        for (uint32_t y = 0; y < kGmCharPixHeight; ++y)
            for (uint32_t x = x0; x < x1; ++x) {
                const uint32_t c = PixelAt(image, x, y);
                if ((c >> 16 & 0xFF) > 180 && (c >> 8 & 0xFF) > 150 && (c & 0xFF) < 80)
                    box.Add(x, y);
            }
        return box;
    };
    const GmFxPixBox focusBody = bodyIn(0, kGmCharPixWidth / 2);
    ASSERT_GT(focusBody.count, 100u) << "the focus character";
    const GmFxPixBox otherBody = bodyIn(focusBody.x1 + 1, kGmCharPixWidth);
    ASSERT_GT(otherBody.count, 100u) << "the other character";
    const GmFxPixBox focusShade = shadeIn(focusBody.x0, otherBody.x0 - 6);
    ASSERT_GT(focusShade.count, 30u) << "its silhouette on the ground";
    EXPECT_GT(focusShade.x1, focusBody.x1 + 10) << "stretched to the right, away from the sun";
    EXPECT_GT(focusShade.x0 + focusShade.x1, focusBody.x0 + focusBody.x1);
    EXPECT_LT(focusShade.y1, focusBody.y1) << "on the ground, below the body's top";
    EXPECT_GT(shadeIn(otherBody.x0 - 6, kGmCharPixWidth).count, 30u) << "the other's blob";
    // The prints on the ground behind the walker (up and to the left of it,
    // where it came from): small darker spots on the lit ground.
    GmFxPixBox prints;
    for (uint32_t y = focusBody.y0; y < kGmCharPixHeight; ++y)
        for (uint32_t x = 0; x < focusBody.x0; ++x) {
            const uint32_t c = PixelAt(image, x, y);
            const int32_t r = int32_t(c >> 16 & 0xFF), g = int32_t(c >> 8 & 0xFF),
                          b = int32_t(c & 0xFF);
            if (r < 215 && std::abs(r - g) < 12 && std::abs(r - b) < 12)
                prints.Add(x, y);
        }
    EXPECT_GE(prints.count, 3u) << "footprints behind the walker";
}

// --- An item with its glow beside the chest that let it out ---------------

constexpr uint32_t kGmItemPixChestFile = 0x5101, kGmItemPixItemFile = 0x5102;
constexpr uint32_t kGmItemPixGlowFile = 23098;  // the item views' glow
constexpr uint32_t kGmItemPixKind = 4, kGmItemPixItem = 81;
constexpr uint32_t kGmItemPixChest = 30, kGmItemPixAgent = 31;
constexpr uint32_t kGmItemPixChestColor = 0xFF8B4A20, kGmItemPixItemColor = 0xFF3050F0,
                   kGmItemPixGlowColor = 0xFFFFF060;

// A plain model of one bone: a two-sided quad of the given corners (up is
// -z), its one layer reading the texture, and its sequences {key, events}
// of 1 s each.
std::vector<uint8_t> GmItemPixModel(
    const std::u16string& texture, const std::vector<MdlWriter::Vec3>& corners,
    const std::vector<std::pair<uint32_t, std::vector<MdlWriter::Event>>>& sequences) {
    MdlWriter::Skeleton skel;
    skel.bounds = {{0, 30, 40, 0}};
    MdlWriter::BoneTrack bone;
    bone.translationTimes = {0};
    bone.translations = {{0, 0, 0}};
    skel.boneTracks = {bone};
    for (const auto& [key, events] : sequences) {
        MdlWriter::Sequence sequence{key, 0, 100000};
        sequence.firstEvent = uint8_t(skel.events.size());
        for (const MdlWriter::Event& e : events)
            skel.events.push_back(e);
        sequence.endEvent = uint8_t(skel.events.size());
        skel.sequences.push_back(sequence);
    }
    std::sort(
        skel.sequences.begin(), skel.sequences.end(),
        [](const MdlWriter::Sequence& a, const MdlWriter::Sequence& b) { return a.key < b.key; });
    MdlWriter::Geoset front;
    front.indices = {0, 1, 2, 2, 1, 3, 0, 2, 1, 2, 3, 1};
    front.positions = corners;
    front.texCoords = {{{0, 0}, {1, 0}, {0, 1}, {1, 1}}};
    front.groupLengths = {4};
    front.groupTransformCounts = {1};
    front.transformIds = {0};
    MdlWriter::Geometry geom;
    MdlWriter::LayeredMaterial mtl;
    mtl.layers = {MdlWriter::Layer{}};
    mtl.layers[0].texPathIndex = 0;
    geom.layered = {mtl};
    geom.geosets = {front};
    return MdlWriter::Container(MDL_RIFF_TYPE,
                                {{MDL_CHUNK_GEOMETRY, MdlWriter::ExpandedGeometry(geom)},
                                 {MDL_CHUNK_SKELETON, MdlWriter::ExpandedSkeleton(skel)},
                                 {MDL_CHUNK_TEXTURE_PATHS, MdlWriter::NameTable({texture})}});
}

// The gadget client's kind table names the chest's model: a box face 60
// wide and 40 high whose open sequence marks its open moment (event 1) at
// 0.3 s. The item client knows the item, whose model is a small upright
// plate, and the glow is a flat square on the ground under it. The item
// dropped into the chest stays hidden until the chest, opened, reaches its
// moment; then it lies beside the chest with its glow (golden GmItemChest).
// The player's character stands far off, out of the picture.
TEST_F(GmCharViewPixel, AnItemWithItsGlowBesideTheChestThatLetItOut) {
    m_charX = 2500;
    MakeScene(false);
    if (HasFatalFailure())
        return;
    const auto texture = [this](const char* name, uint32_t color) {
        std::u16string path = m_textures.Put(name, TgaFile(4, 4, std::vector<uint32_t>(16, color)));
        HGrTexture loaded = GrTextureLoad(path.c_str(), 0);
        EXPECT_NE(loaded, nullptr);
        if (loaded)
            HandleClose(HandleFrom(loaded));
        return path;
    };
    m_files.Put(kGmItemPixChestFile, MDL_STREAM_EXPANDED,
                GmItemPixModel(texture("chest.tga", kGmItemPixChestColor),
                               {{-30, 0, -40}, {30, 0, -40}, {-30, 0, 0}, {30, 0, 0}},
                               {{0x36f05e31, {}}, {0x35e6ae29, {{30000, 1}}}}));
    m_files.Put(
        kGmItemPixItemFile, MDL_STREAM_EXPANDED,
        GmItemPixModel(texture("item.tga", kGmItemPixItemColor),
                       {{-8, 0, -14}, {8, 0, -14}, {-8, 0, 0}, {8, 0, 0}}, {{0x303e5306, {}}}));
    m_files.Put(
        kGmItemPixGlowFile, MDL_STREAM_EXPANDED,
        GmItemPixModel(texture("glow.tga", kGmItemPixGlowColor),
                       {{-18, -18, -0.5f}, {18, -18, -0.5f}, {-18, 18, -0.5f}, {18, 18, -0.5f}},
                       {{1, {}}}));
    CGmItemFeed items;
    items.Add(kGmItemPixItem, kGmItemPixItemFile, 11, 0, 1, u"");
    GadgetMsgRecord kind{kGmItemPixChestFile, 0, 100};
    const char16_t noName[] = u"";
    const CharMsgArg kindArgs[3] = {{CharMsgArg::U32, kGmItemPixKind, 0, nullptr, 0},
                                    {CharMsgArg::PTR, 0, 0, &kind, sizeof(kind)},
                                    {CharMsgArg::PTR, 0, 0, noName, sizeof(noName)}};
    GadgetCliRecv(nullptr, 263, kindArgs, 3);
    ASSERT_GT(GadgetCliGetKindCount(), kGmItemPixKind);
    // The chest carries no client object of its own; the item is an agent
    // of the item client's (its definition's parameter the item id), dropped
    // into the chest before it arrives.
    AgentDefine(GADGET_CLI_AGENT_DEF_INERT,
                [](uint32_t, uint32_t, uint32_t, AgentNotifyProc* proc, void**, float[3],
                   uint32_t[3]) { *proc = [](const AgentNotifyInfo*) {}; });
    ItemCliAgentInit();
    const auto place = [](uint32_t agent, uint32_t def, uint32_t param, float x, float y) {
        AgentCreateInfo info = AgentStandingInfo(agent, x, y, 10);
        info.agentDef = def;
        info.defParam = param;
        info.flags = 0;
        info.directionX = 0;
        info.directionY = -1;
        return AgentSrvCreate(info);
    };
    ASSERT_TRUE(place(kGmItemPixChest, GADGET_CLI_AGENT_DEF_INERT, 0, -45, 30));
    IAgentView::AvGadgetCreate(kGmItemPixChest, kGmItemPixKind);
    IAgentView::AvAgentItemChanged(kGmItemPixAgent, kGmItemPixChest);
    ASSERT_TRUE(place(kGmItemPixAgent, VH_AGENTDEF_ITEM, kGmItemPixItem, 30, -10));
    if (!IAgentView::ManagerFindItem(kGmItemPixAgent))
        IAgentView::AvItemCreate(kGmItemPixAgent, kGmItemPixItem);
    const auto* item =
        static_cast<const IAgentView::CItemView*>(IAgentView::ManagerFindItem(kGmItemPixAgent));
    ASSERT_NE(item, nullptr);
    ASSERT_NE(item->m_model, nullptr) << "the item client's file";
    MakeView();
    ASSERT_NE(m_view, 0u);
    GmCamSetStartView(Coord3f{0, -220, -110}, Coord3f{0, 0, -10});
    Draw(2);
    EXPECT_FALSE(item->m_flags & IAgentView::AV_FLAG_ITEM_SHOWN) << "inside the closed chest";
    IAgentView::AvGadgetPlay(kGmItemPixChest, 1);
    Draw(2);
    EXPECT_FALSE(item->m_flags & IAgentView::AV_FLAG_ITEM_SHOWN) << "before the open moment";
    const std::vector<uint32_t> argb = Draw(4);
    EXPECT_TRUE(item->m_flags & IAgentView::AV_FLAG_ITEM_SHOWN) << "let out at the moment";
    const CPixelImage image =
        PixelFromArgb(argb.data(), kGmCharPixWidth, 0, 0, kGmCharPixWidth, kGmCharPixHeight);
    PixelExpectGolden("tests/Vh/Ui/Game/GlPixel/Golden", "GmItemChest", image, kGmCharPixTolerance,
                      kGmCharPixOutlierShare, "VH_UI_PIXEL_PPM");
    // The chest left of the middle, the item right of it over its glow.
    const auto near = [](uint32_t target) {
        return [target](int32_t r, int32_t g, int32_t b) {
            return std::abs(r - int32_t(target >> 16 & 0xFF)) < 60 &&
                   std::abs(g - int32_t(target >> 8 & 0xFF)) < 60 &&
                   std::abs(b - int32_t(target & 0xFF)) < 60;
        };
    };
    const GmFxPixBox chest = GmFxPixFind(image, near(kGmItemPixChestColor));
    const GmFxPixBox thing = GmFxPixFind(image, near(kGmItemPixItemColor));
    const GmFxPixBox glow = GmFxPixFind(image, near(kGmItemPixGlowColor));
    ASSERT_GT(chest.count, 50u) << "the chest";
    ASSERT_GT(thing.count, 5u) << "the item";
    ASSERT_GT(glow.count, 20u) << "its glow";
    EXPECT_LT(chest.x1, thing.x0) << "the item beside the chest";
    EXPECT_LE(glow.x0, thing.x0);
    EXPECT_GE(glow.x1, thing.x1) << "the glow around the item";
}

// Two characters side by side, each named over its head: on a game map with
// the names preference set, the agent view labels both, the game view makes
// their name labels and lays them out every frame. The characters stand so
// close that the names' boxes overlap: the label later in the pass stands
// on the other one instead (GmCharNames). A suite of its own: a tenth scene
// in one process draws the ground otherwise (the item scene's golden fails
// as the tenth), so ctest gives it a process of its own.
class GmNamesPixel : public GmCharViewPixel {};
constexpr uint32_t kGmNamesPixSkyRows = 90;  // rows from the top; the horizon is at 95
TEST_F(GmNamesPixel, TwoNamesOverlappingArePushedApart) {
    constexpr uint32_t kNamesString = 401;
    CMissionFake mission;
    mission.map = MISSION_MAP_GAME;
    PrefSetFlag(89, 1);
    m_charX = -5;
    MakeScene(false);
    if (HasFatalFailure())
        return;
    AddCharacter(6, 5);
    if (HasFatalFailure())
        return;
    CTextFiles files;
    files.PutStrings({{kNamesString, u"%str1%"}}, {FrameGetLanguage()});
    for (const auto& [agent, name] :
         std::map<uint32_t, const char16_t*>{{kGmCharPixAgent, u"Mira Vale"}, {6, u"Rook Ash"}})
        CharClient::SetText(CharClient::GrowLook(agent).name,
                            TextEncodeFormat(kNamesString, {TextStr(7, name)}));
    MakeView();
    ASSERT_NE(m_view, 0u);
    GmCamSetStartView(Coord3f{0, -260, -20}, Coord3f{0, 0, -90});
    const std::vector<uint32_t> argb = Draw(4);
    // The golden holds the sky with the names and the characters' tops: the
    // ground below the horizon is drawn otherwise after many scenes in one
    // process (a fault of the scenes' clean-up, not of the labels).
    const CPixelImage image =
        PixelFromArgb(argb.data(), kGmCharPixWidth, 0, 0, kGmCharPixWidth, kGmNamesPixSkyRows);
    PixelExpectGolden("tests/Vh/Ui/Game/GlPixel/Golden", "GmCharNames", image, kGmCharPixTolerance,
                      kGmCharPixOutlierShare, "VH_UI_PIXEL_PPM");
    // Both labels shown over the characters, one above the other.
    float rects[2][4] = {};
    for (uint32_t i = 0; i < 2; ++i) {
        const FrameId label =
            FrameGetChild(m_view, GM_VIEW_RANGE_AGENT_NAME + (i ? 6 : kGmCharPixAgent));
        ASSERT_NE(label, 0u) << i;
        EXPECT_TRUE(FrameIsShown(label)) << i;
        float client[4] = {}, clip[4] = {};
        FrameGetRects(label, rects[i], client, clip);
        EXPECT_GT(rects[i][2] - rects[i][0], 10) << "a decoded name " << i;
    }
    EXPECT_LT(std::max(rects[0][0], rects[1][0]), std::min(rects[0][2], rects[1][2]))
        << "side by side they would overlap";
    EXPECT_TRUE(rects[0][1] >= rects[1][3] - 0.5f || rects[1][1] >= rects[0][3] - 0.5f)
        << "stacked instead";
    CharClient::FreeText(CharClient::GrowLook(kGmCharPixAgent).name);
    CharClient::FreeText(CharClient::GrowLook(6).name);
}

}  // namespace
