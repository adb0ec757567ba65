// Map overlays on the default map (2 x 2 flat chunks, the whole window in
// view): the forms' normalisation, when geometry is built (a change, a
// rebuild of all, hidden and transparent overlays waiting), the layer
// material, the parameters' validation, the alpha pulse, the set's clock,
// the scale's contract, and handles kept across a map change.
#include "Engine/Map/MapOverlay.h"

#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TrnMesh.h"
#include "Engine/Map/Terrain/TrnUpdate.h"
#include "tests/TestUtil/DeathPattern.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Model/ModelFake.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// Drives map overlays through their handles on a real map, then checks what the handles report and
// which models a frame queues. The fixture holds a prop context, a map, one shared texture and the
// overlay handles its helpers create. A test usually creates an overlay, places it, runs one frame
// and reads the overlay's info or the queued model. Changes reach the geometry at the next frame,
// so checks on a model follow an update. Teardown closes the listed handles before the map goes,
// so a test that closes one itself must also take it off the list.
constexpr uint32_t kMapOverlayTestTextureKey = GR_TEXTURE_TAG;

class MapOverlayTest : public ::testing::Test {
protected:
    // The prop context has to be current before the map and the texture are made, because graphics
    // objects are created on an interactive context. The map comes next, so that the helpers have
    // one to attach overlays to.
    void SetUp() override {
        m_props = PropContextCreate(PROP_CONTEXT_NO_OBJECTS | PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_props);
        NewMap();
        m_texture = GrTextureCreateSolid(0xFF20A040);
    }
    // Takes things down in the reverse of their use: overlays while their map still exists, then
    // the texture they were given, then the map. The context is unset before it is destroyed, so
    // that the thread is not left with a dangling one.
    void TearDown() override {
        for (HMapOverlay overlay : m_overlays)
            HandleClose(HandleFrom(overlay));
        HandleClose(HandleFrom(m_texture));
        MapDestroy();
        GrLightShutdown();
        PropContextSet(nullptr);
        PropContextDestroy(m_props);
    }
    // Also called in the middle of a test to replace the current map, which is why it refreshes
    // m_map. Any MapData pointer a test took earlier must not be used after it.
    void NewMap() {
        ASSERT_TRUE(MapCreate(MAP_NULL_FILE_NAME, nullptr, nullptr, 0));
        m_map = MapGetCurrentData();
        const TrnTerrain* terrain = m_map->terrain;
        uint32_t* w = terrain->update->window;
        // The window is set to the whole grid by hand, from (0, 0) to the grid's size, so that no
        // overlay is missed for lying outside the view.
        w[0] = 0, w[1] = 0, w[2] = terrain->gridDims.x, w[3] = terrain->gridDims.y;
    }
    // The handle stays owned by m_overlays; the caller gets a copy to use, not to close. There are
    // three textures in the array, so layers may be at most 3. Null flags leave the layers without
    // pulse or spin.
    HMapOverlay Circle(float radius, uint32_t layers = 1, const uint32_t* flags = nullptr) {
        const HGrTexture textures[3] = {m_texture, m_texture, m_texture};
        m_overlays.push_back(MapOverlayCreateSized(radius, layers, textures, flags));
        return m_overlays.back();
    }
    HMapOverlay Rect(const MathRect& rect) {
        m_overlays.push_back(MapOverlayCreate(rect, 1, &m_texture, nullptr));
        return m_overlays.back();
    }
    // The third field of the position is 0, so the overlay lies on the terrain rather than on a
    // prop. The direction (0, 1) is the unturned one: a rectangle keeps its width along x.
    void Place(HMapOverlay overlay, float x, float y) {
        MapOverlaySetPosition(overlay, MapOverlayPosition{x, y, 0, 0}, Coord2f{0.0f, 1.0f});
    }
    // One frame of the set: the models it queued.
    uint32_t Update(float seconds = 0.0f) {
        // The list is emptied first so that the returned count covers this frame alone and not the
        // models of earlier frames.
        m_models.SetCount(0);
        MapOverlaySetUpdate(m_map->overlays, m_map, seconds, &m_models);
        return m_models.Count();
    }

    PropContext* m_props = nullptr;
    MapData* m_map = nullptr;
    // Being a member, the fake is there before SetUp creates the map and outlives its destruction
    // in TearDown.
    CModelFake m_modelFake;
    HGrTexture m_texture = nullptr;
    std::vector<HMapOverlay> m_overlays;
    TArray<HGrModel> m_models;
};

// Sizes below one unit are raised to 1, and NaN ends there too, so the divisions behind the
// texture scale never meet zero.
TEST_F(MapOverlayTest, FormsAreNormalised) {
    struct Case {
        float radius;
        float want;
    };
    for (const Case& c :
         {Case{0.3f, 1.0f}, Case{-5.0f, 1.0f}, Case{NAN, 1.0f}, Case{40.0f, 40.0f}}) {
        const MapOverlayInfo info = MapOverlayGetInfo(Circle(c.radius));
        EXPECT_EQ(info.radius, c.want);
        EXPECT_EQ(info.flags, MAP_OVERLAY_CIRCLE);
        EXPECT_EQ(info.rect.right, c.want);
        // The scale maps the radius to half the texture: for radius 40 it is 0.5 / 40 = 0.0125,
        // and a point 40 units out lies 0.5 from the art's middle.
        EXPECT_EQ(info.texScale.x, 0.5f / c.want);
    }
    // The width of 0.5 is raised to 1 while the height of 4 stays. The radius is then half the
    // diagonal of the widened rectangle, 0.5 * sqrt(1 + 16), and the texture scale is 1 / 1 across
    // and -1 / 4 down.
    const MapOverlayInfo rect = MapOverlayGetInfo(Rect(MathRect{0.0f, 0.0f, 0.5f, 4.0f}));
    EXPECT_EQ(rect.rect.right, 1.0f);
    EXPECT_EQ(rect.rect.bottom, 4.0f);
    EXPECT_EQ(rect.flags, 0u);
    EXPECT_FLOAT_EQ(rect.radius, 0.5f * std::sqrt(17.0f));
    EXPECT_EQ(rect.texScale.x, 1.0f);
    EXPECT_EQ(rect.texScale.y, -0.25f);
    EXPECT_EQ(rect.color, 0xFFFFFFFFu);
    EXPECT_EQ(rect.scale, 1.0f);
    // Four circles and the rectangle: their handles stay open in m_overlays, so the set still
    // counts all five.
    EXPECT_EQ(MapOverlaySetCount(m_map->overlays), 5u);
}

TEST_F(MapOverlayTest, ANewOverlayWaitsForItsFirstChange) {
    const HMapOverlay overlay = Circle(100.0f);
    EXPECT_EQ(Update(), 0u);
    // All zeros is where it already is.
    MapOverlaySetPosition(overlay, MapOverlayPosition{0, 0, 0, 0}, Coord2f{0, 0});
    EXPECT_EQ(Update(), 0u);
    Place(overlay, 500.0f, -700.0f);
    ASSERT_EQ(Update(), 1u);
    const HGrModel model = MapOverlayGetInfo(overlay).model;
    EXPECT_EQ(m_models[0], model);
    // Unchanged ground keeps the model through a rebuild of all.
    MapOverlaySetRebuildAll(m_map->overlays);
    EXPECT_EQ(Update(), 1u);
    EXPECT_EQ(MapOverlayGetInfo(overlay).model, model);
    CIGrModel* m = IGrModelFromHandle(model);
    // Still one submodel after the rebuild; a rebuild that appended to the kept model would give
    // 2.
    ASSERT_EQ(m->m_submodel.Count(), 1u);
}

TEST_F(MapOverlayTest, HiddenAndTransparentOverlaysWait) {
    const HMapOverlay hidden = Circle(100.0f);
    const HMapOverlay clear = Circle(100.0f);
    MapOverlayHide(hidden);
    Place(hidden, 100.0f, 100.0f);
    MapOverlaySetAlpha(clear, 0);
    Place(clear, 300.0f, 100.0f);
    EXPECT_EQ(Update(), 0u);
    EXPECT_NE(MapOverlayGetInfo(hidden).flags & MAP_OVERLAY_OUT_OF_DATE, 0u);
    EXPECT_NE(MapOverlayGetInfo(clear).flags & MAP_OVERLAY_OUT_OF_DATE, 0u);
    // Resized while still hidden: the position and the new size both wait, and the first frame
    // after showing builds them together.
    MapOverlaySetSize(hidden, 250.0f);
    MapOverlayShow(hidden);
    EXPECT_EQ(Update(), 1u);
    EXPECT_EQ(MapOverlayGetInfo(hidden).radius, 250.0f);
    EXPECT_EQ(MapOverlayGetInfo(hidden).flags & MAP_OVERLAY_OUT_OF_DATE, 0u);
    MapOverlaySetAlpha(clear, 0x80);
    EXPECT_EQ(Update(), 2u);
    // Alpha sits in the top byte. The colour below it is still the white an overlay starts with,
    // so passing through alpha 0 lost nothing.
    EXPECT_EQ(MapOverlayGetInfo(clear).color, 0x80FFFFFFu);
}

TEST_F(MapOverlayTest, RectanglesFollowTheirDirection) {
    const HMapOverlay overlay = Rect(MathRect{-200.0f, -50.0f, 200.0f, 50.0f});
    MapOverlaySetPosition(overlay, MapOverlayPosition{0.0f, 0.0f, 0, 0}, Coord2f{0.0f, 1.0f});
    ASSERT_EQ(Update(), 1u);
    // Along x the rectangle is 400 wide and 100 high: turned a quarter, the
    // other way round, with the same number of cells below it.
    const CIGrGeosetData* along = IGrModelFromHandle(m_models[0])->m_submodel[0].geoset->m_data;
    // The count and the largest x are taken before the next Update, which rebuilds the overlay and
    // may free the geometry that along points to.
    const uint32_t alongCount = along->m_vertexCount;
    float maxX = 0.0f;
    // Vertices are packed as three floats, so x is at 3 * i and, in the second loop, y at 3 * i +
    // 1.
    for (uint32_t i = 0; i < alongCount; ++i)
        maxX = std::max(maxX, reinterpret_cast<const float*>(along->m_vertices.Ptr())[3 * i]);
    MapOverlaySetPosition(overlay, MapOverlayPosition{0.0f, 0.0f, 0, 0}, Coord2f{1.0f, 0.0f});
    ASSERT_EQ(Update(), 1u);
    const CIGrGeosetData* across = IGrModelFromHandle(m_models[0])->m_submodel[0].geoset->m_data;
    float maxY = 0.0f;
    for (uint32_t i = 0; i < across->m_vertexCount; ++i)
        maxY = std::max(maxY, reinterpret_cast<const float*>(across->m_vertices.Ptr())[3 * i + 1]);
    EXPECT_EQ(across->m_vertexCount, alongCount);
    EXPECT_EQ(maxX, maxY);
    // A lower bound and not an exact value: the mesh has to reach the rim at 200, half of the 400
    // units, but may run past it.
    EXPECT_GE(maxX, 200.0f);
}

// The art's middle lies at the overlay's centre and its edges at the
// overlay's rim, for both forms and any facing (before, the art's corner
// was at the centre: blobs and rings showed beside the feet).
TEST_F(MapOverlayTest, TheArtIsCentredOnTheOverlay) {
    struct Case {
        HMapOverlay overlay;
        Coord2f dir;
        Coord2f centre;  // of the art on the ground
        Coord2f rim;     // where the art's u reaches 1 (or 0)
    };
    // The rectangle is off centre on purpose. Its middle is ((-20 + 60) / 2, (-10 + 30) / 2) =
    // (20, 10), so the art's centre is expected at (520, -690), not at the overlay's position, and
    // the right edge at 500 + 60 = 560.
    const Case cases[] = {
        {Circle(100.0f), {0.0f, 1.0f}, {500.0f, -700.0f}, {600.0f, -700.0f}},
        {Circle(40.0f), {1.0f, 0.0f}, {500.0f, -700.0f}, {500.0f, -660.0f}},
        {Rect(MathRect{-20.0f, -10.0f, 60.0f, 30.0f}),
         {0.0f, 1.0f},
         {520.0f, -690.0f},
         {560.0f, -690.0f}},
    };
    for (const Case& c : cases) {
        MapOverlaySetPosition(c.overlay, MapOverlayPosition{500.0f, -700.0f, 0, 0}, c.dir);
        m_models.SetCount(0);
        MapOverlaySetUpdate(m_map->overlays, m_map, 0.0f, &m_models);
        // Looked up through the handle, because overlays placed in earlier passes are queued as
        // well and index 0 need not be this one.
        const HGrModel model = MapOverlayGetInfo(c.overlay).model;
        ASSERT_NE(model, nullptr);
        const GrMatrix& t = IGrModelFromHandle(model)->m_texture[0];
        // Applies one row of the layer's texture transform to a ground point: the x and y columns
        // plus the translation in column 3.
        const auto uv = [&t](Coord2f p, int row) {
            return t.m[row][0] * p.x + t.m[row][1] * p.y + t.m[row][3];
        };
        EXPECT_NEAR(uv(c.centre, 0), 0.5f, 1e-3f);
        EXPECT_NEAR(uv(c.centre, 1), 0.5f, 1e-3f);
        // At the middle of an edge one coordinate is 0 or 1 and the other stays 0.5, so the two
        // distances add up to 0.5. The sum accepts either axis and either sign, which lets one
        // check serve for turned art too.
        EXPECT_NEAR(std::fabs(uv(c.rim, 0) - 0.5f) + std::fabs(uv(c.rim, 1) - 0.5f), 0.5f, 1e-3f);
    }
}

TEST_F(MapOverlayTest, TheAlphaPulseAndTheClock) {
    const uint32_t flags[2] = {MAP_OVERLAY_ALPHA_PULSE | MAP_OVERLAY_SPIN, MAP_OVERLAY_ALPHA_PULSE};
    const HMapOverlay overlay = Circle(100.0f, 2, flags);
    const MapOverlayParam depth[2] = {{0, MAP_OVERLAY_ALPHA_DEPTH, 1.0f},
                                      {1, MAP_OVERLAY_ALPHA_DEPTH, 1.0f}};
    MapOverlaySetParams(overlay, 2, depth);
    Place(overlay, 0.0f, 0.0f);
    // Frequency 0.5: transparent at whole even seconds, opaque at odd ones.
    ASSERT_EQ(Update(0.0f), 1u);
    // Taken once and read after later frames: the pulse has to change the colour of the existing
    // model, not replace the model.
    CIGrModel* model = IGrModelFromHandle(m_models[0]);
    EXPECT_EQ(model->m_submodel[0].color >> 24, 0u);
    Update(1.0f);
    EXPECT_EQ(model->m_submodel[0].color >> 24, 255u);
    Update(0.5f);
    // At 1.5 seconds the pulse is halfway from opaque back to transparent; half of 255 is 127.5,
    // expected as 128.
    EXPECT_EQ(model->m_submodel[0].color >> 24, 128u);
    EXPECT_EQ(MapOverlaySetTime(m_map->overlays), 1.5);
    // The material has a stage per layer, each with its own transform.
    EXPECT_EQ(model->m_texture.Count(), 2u);
    // An empty set's clock restarts.
    HandleClose(HandleFrom(overlay));
    // The handle was closed just above, so it leaves the list or TearDown would close it a second
    // time.
    m_overlays.clear();
    Update(3.0f);
    EXPECT_EQ(MapOverlaySetTime(m_map->overlays), 0.0);
}

// The death checks run their statement in a child process, so a refused call changes nothing in
// this one and the same overlay serves for the next check.
TEST_F(MapOverlayTest, ScaleAndParameterContracts) {
    const HMapOverlay overlay = Circle(100.0f, 2);
    MapOverlaySetScale(overlay, 0.5f);
    // The inverse is stored: a scale of 0.5 reads back as 1 / 0.5 = 2.
    EXPECT_EQ(MapOverlayGetInfo(overlay).scale, 2.0f);
    EXPECT_NE(MapOverlayGetInfo(overlay).flags & MAP_OVERLAY_OUT_OF_DATE, 0u);
    EXPECT_DEATH(MapOverlaySetScale(overlay, 1.5f), Literal("scale <= 1.0f"));
    // The overlay has two layers, so 2 is the first index out of range; MAP_OVERLAY_PARAMS below
    // is likewise the first parameter past the end.
    const MapOverlayParam badIndex{2, 0, 0.5f};
    EXPECT_DEATH(MapOverlaySetParams(overlay, 1, &badIndex),
                 Literal("ptr->layerIndex < m_layerArray.Count()"));
    const MapOverlayParam badParam{0, MAP_OVERLAY_PARAMS, 0.5f};
    EXPECT_DEATH(MapOverlaySetParams(overlay, 1, &badParam),
                 Literal("ptr->param < MAP_OVERLAY_PARAMS"));
    // Left equals right, which is an empty rectangle and refused outright, unlike a narrow one
    // that is widened to 1.
    EXPECT_DEATH(Rect(MathRect{5.0f, 0.0f, 5.0f, 4.0f}), Literal("!MathRectIsEmpty(rect)"));
    float params[MAP_OVERLAY_PARAMS];
    MapOverlayGetParams(overlay, 1, params);
    for (uint32_t p = 0; p < MAP_OVERLAY_PARAMS; ++p)
        EXPECT_EQ(params[p], MAP_OVERLAY_DEFAULT_PARAMS[p]) << p;
}

TEST_F(MapOverlayTest, TwoPulseFrequenciesFailValidation) {
    const uint32_t flags[2] = {MAP_OVERLAY_ALPHA_PULSE, MAP_OVERLAY_ALPHA_PULSE};
    const HMapOverlay overlay = Circle(100.0f, 2, flags);
    const MapOverlayParam same[2] = {{0, MAP_OVERLAY_ALPHA_FREQUENCY, 2.0f},
                                     {1, MAP_OVERLAY_ALPHA_FREQUENCY, 2.0f}};
    // Accepted because the check follows the whole call: after the first entry alone the layers
    // would disagree, 2.0 against the default 0.5. Changing a shared frequency therefore takes one
    // call with an entry for both layers.
    MapOverlaySetParams(overlay, 2, same);
    const MapOverlayParam other{1, MAP_OVERLAY_ALPHA_FREQUENCY, 3.0f};
    EXPECT_DEATH(MapOverlaySetParams(overlay, 1, &other), Literal("validated"));
    // A depth of 0 on one of two pulsing layers is refused in the same way as a differing
    // frequency.
    const MapOverlayParam depth{0, MAP_OVERLAY_ALPHA_DEPTH, 0.0f};
    EXPECT_DEATH(MapOverlaySetParams(overlay, 1, &depth), Literal("validated"));
}

TEST_F(MapOverlayTest, LayerTexturesAreReferencedAndReplaced) {
    const HMapOverlay overlay = Circle(100.0f);
    const HGrTexture layer = MapOverlayGetLayer(overlay, 0);
    ASSERT_NE(layer, nullptr);
    // The objects are compared and not the handles, since two handles may stand for one texture.
    // The handle MapOverlayGetLayer returns is the caller's to close.
    EXPECT_EQ(HandleGetObject(HandleFrom(layer), kMapOverlayTestTextureKey),
              HandleGetObject(HandleFrom(m_texture), kMapOverlayTestTextureKey));
    HandleClose(HandleFrom(layer));
    const HGrTexture other = GrTextureCreateSolid(0xFF0000FF);
    MapOverlaySetLayerTexture(overlay, 0, other);
    // Closed right after it is handed over, so the lookup below works only if the overlay holds
    // its own reference.
    HandleClose(HandleFrom(other));
    EXPECT_NE(MapOverlayGetInfo(overlay).flags & MAP_OVERLAY_OUT_OF_DATE, 0u);
    const HGrTexture now = MapOverlayGetLayer(overlay, 0);
    EXPECT_NE(HandleGetObject(HandleFrom(now), kMapOverlayTestTextureKey),
              HandleGetObject(HandleFrom(m_texture), kMapOverlayTestTextureKey));
    HandleClose(HandleFrom(now));
}

// More ground than one geoset holds: the overlay keeps the triangles before
// the limit and says so once.
TEST_F(MapOverlayTest, AnOverlayTooLargeForOneGeosetIsCutAndLoggedOnce) {
    const HMapOverlay overlay = Circle(4000.0f);
    Place(overlay, 0.0f, 0.0f);
    CLogCapture log;
    ASSERT_EQ(Update(), 1u);
    const CIGrGeosetData* data = IGrModelFromHandle(m_models[0])->m_submodel[0].geoset->m_data;
    EXPECT_EQ(data->m_vertexCount, TRN_MESH_MAX_VERTICES);
    MapOverlaySetRebuildAll(m_map->overlays);
    // Moved as well as marked, so the geometry is built a second time and meets the limit again;
    // the single log line expected below covers both builds.
    Place(overlay, 10.0f, 0.0f);
    EXPECT_EQ(Update(), 1u);
    EXPECT_EQ(log.Drain().size(), 1u);
}

// A prop reference the path data does not know leaves nothing to lie on.
TEST_F(MapOverlayTest, AnUnknownPropReferenceDrawsNothing) {
    const HMapOverlay overlay = Circle(100.0f);
    Place(overlay, 0.0f, 0.0f);
    ASSERT_EQ(Update(), 1u);
    // Only the prop reference differs from the last placement, so that difference alone must cause
    // the rebuild that drops the model.
    MapOverlaySetPosition(overlay, MapOverlayPosition{0.0f, 0.0f, 77, 0}, Coord2f{0.0f, 1.0f});
    EXPECT_EQ(Update(), 0u);
    EXPECT_EQ(MapOverlayGetInfo(overlay).model, nullptr);
}

// A map change destroys the record under the agent view's handles: the
// overlays are orphaned, not left dangling.
TEST_F(MapOverlayTest, HandlesKeptAcrossAMapChangeDoNothing) {
    const HMapOverlay overlay = Circle(100.0f);
    Place(overlay, 100.0f, 100.0f);
    ASSERT_EQ(Update(), 1u);
    // Never placed and so never built, yet it belongs to the set and makes the count in the log 2.
    Circle(50.0f);
    CLogCapture log;
    NewMap();
    const std::vector<std::u16string> lines = log.DrainText();
    bool counted = false;
    for (const std::u16string& line : lines)
        counted = counted || line.find(u"2 overlays") != std::u16string::npos;
    EXPECT_TRUE(counted);
    const MapOverlayInfo info = MapOverlayGetInfo(overlay);
    EXPECT_TRUE(info.orphaned);
    EXPECT_EQ(info.model, nullptr);
    EXPECT_EQ(MapOverlaySetCount(m_map->overlays), 0u);
    // Calls on an orphaned handle are accepted without effect. The new map's set is empty, so the
    // frame below queues nothing although the overlay was just placed again.
    Place(overlay, 300.0f, 300.0f);
    MapOverlaySetSize(overlay, 10.0f);
    MapOverlayHide(overlay);
    EXPECT_EQ(MapOverlayGetLayer(overlay, 0), nullptr);
    EXPECT_EQ(Update(), 0u);
    // New overlays go to the new map.
    Place(Circle(20.0f), 0.0f, 0.0f);
    EXPECT_EQ(Update(), 1u);
}

}  // namespace
