// Footprints on a scripted terrain (z = -(x + y) / 100, tile flags set by
// the test): spacing and refusals, the cut along the grid and its
// diagonals, mirrored kinds, the cell limit, and the exploration grid; a
// character's footstep leaving its print; the advanced form's tangents.
#include "Engine/Gr/GrDevice.h"
#include "Engine/Map/Map.h"
#include "Vh/AgentView/View/AvApi.h"
#include "Vh/AgentView/View/AvChar.h"
#include "Vh/AgentView/View/AvModules.h"
#include "Vh/AgentView/View/AvView.h"
#include "tests/TestUtil/AgentView/AvWorldFixture.h"
#include "tests/TestUtil/AllocCount.h"
#include "tests/TestUtil/Model/UiModelFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using namespace IAgentView;

struct FootTri {
    float x[3], y[3], z[3], u[3];
};

class AvFootprintTest : public CAvWorldTest {
protected:
    void SetUp() override {
        CAvWorldTest::SetUp();
        m_archive.Put(87548, 0, TgaFile(8, 4, TgaPattern(8, 4)));
        m_procs.user = this;
        m_procs.altitude = [](void*, float x, float y, float, float* altitude, Coord3f* normal) {
            *altitude = -(x + y) / 100;
            if (normal)
                *normal = Coord3f{0, 0, -1};
            return true;
        };
        m_procs.sample = [](void* user, float, float, uint32_t* tileFlags) {
            *tileFlags = static_cast<AvFootprintTest*>(user)->m_tile;
            return true;
        };
        MapSetTerrainTestProcs(&m_procs);
        AvInitialize();
        m_log.DrainText();
    }
    void TearDown() override {
        AvShutdown();
        AvMapReset();
        CAvWorldTest::TearDown();
    }

    bool Step(float x, float y, uint32_t kind = 0, float size = 1, uint32_t plane = 0,
              Coord2f facing = {0, 1}) {
        return AvFootprintAdd(MapPoint{x, y, plane, 0}, Coord3f{x, y, -(x + y) / 100}, facing, size,
                              kind);
    }
    // The triangles of the cell at (cx, cy).
    static std::vector<FootTri> Triangles(int32_t cx = 0, int32_t cy = 0) {
        const float* v = nullptr;
        const uint16_t* idx = nullptr;
        unsigned vc = 0, ic = 0;
        std::vector<FootTri> out;
        if (!AvFootprintCellAt(cx, cy, &v, &vc, &idx, &ic))
            return out;
        for (unsigned t = 0; t + 2 < ic; t += 3) {
            FootTri tri{};
            for (unsigned k = 0; k < 3; ++k) {
                const float* p = v + AV_FOOTPRINT_VERTEX_FLOATS * idx[t + k];
                tri.x[k] = p[0];
                tri.y[k] = p[1];
                tri.z[k] = p[2];
                tri.u[k] = p[3];
            }
            out.push_back(tri);
        }
        return out;
    }
    static float Area(const FootTri& t) {
        return std::fabs((t.x[1] - t.x[0]) * (t.y[2] - t.y[0]) -
                         (t.x[2] - t.x[0]) * (t.y[1] - t.y[0])) /
               2;
    }

    CUiModelArchive m_archive;
    MapTerrainTestProcs m_procs{};
    uint32_t m_tile = 0;
};

TEST_F(AvFootprintTest, StepsCloserThan3UnitsLeaveOnePrint) {
    EXPECT_TRUE(Step(1000.5f, 1000.5f));
    const size_t one = Triangles().size();
    EXPECT_GT(one, 0u);
    EXPECT_FALSE(Step(1003.4f, 1000.5f)) << "2.9 units";
    EXPECT_EQ(Triangles().size(), one);
    EXPECT_TRUE(Step(1006.5f, 1000.5f)) << "3 units from the last accepted one";
    EXPECT_GT(Triangles().size(), one);
}

TEST_F(AvFootprintTest, SurfacesAndPlanesThatTakeNoPrints) {
    struct Case {
        uint32_t tile;
        uint32_t plane;
        bool printed;
    };
    const Case cases[] = {{8, 0, false}, {12, 0, false}, {0, 1, false},
                          {0, 0, true},  {48, 0, true},  {4, 0, true}};
    float x = 1000;
    for (const Case& c : cases) {
        m_tile = c.tile;
        const size_t before = Triangles().size();
        EXPECT_EQ(Step(x, 1000, 0, 1, c.plane), c.printed) << c.tile << " " << c.plane;
        EXPECT_EQ(Triangles().size() > before, c.printed) << c.tile << " " << c.plane;
        x += 100;
    }
}

// Every piece lies in one terrain triangle: no triangle has corners on both
// sides of a grid line or a diagonal; the pieces cover the print's area
// exactly; every corner is one unit above the ground.
TEST_F(AvFootprintTest, CutPiecesMeetOnTheTriangleEdges) {
    const float size = 3;
    ASSERT_TRUE(Step(1050, 1052, 0, size, 0, Coord2f{0.6f, 0.8f}));
    const std::vector<FootTri> tris = Triangles();
    ASSERT_GT(tris.size(), 2u);
    float area = 0;
    for (const FootTri& t : tris) {
        area += Area(t);
        const auto sides = [&](auto distance) {
            bool pos = false, neg = false;
            for (unsigned k = 0; k < 3; ++k) {
                const float d = distance(t.x[k], t.y[k]);
                pos |= d > 1e-3f;
                neg |= d < -1e-3f;
            }
            return pos && neg;
        };
        for (int line = 9; line <= 12; ++line) {
            const float at = float(line) * 96;
            EXPECT_FALSE(sides([at](float x, float) { return x - at; })) << "x = " << at;
            EXPECT_FALSE(sides([at](float, float y) { return y - at; })) << "y = " << at;
        }
        for (int k = -2; k <= 2; ++k) {
            const float at = float(k) * 96;
            EXPECT_FALSE(sides([at](float x, float y) { return y - x - at; })) << "y - x = " << at;
        }
        for (unsigned k = 0; k < 3; ++k)
            EXPECT_NEAR(t.z[k], -(t.x[k] + t.y[k]) / 100 - 1, 1e-3f);
    }
    EXPECT_NEAR(area, 14 * size * 7 * size, 0.05f);
}

// Kinds 1 and 3 lie on the same ground as 0 and 2 with the texture running
// the other way across the print.
TEST_F(AvFootprintTest, MirroredKindsMirrorTheTexture) {
    for (uint32_t kind : {0u, 2u}) {
        std::vector<std::vector<FootTri>> prints;
        for (uint32_t k : {kind, kind + 1}) {
            AvShutdown();
            AvInitialize();
            ASSERT_TRUE(Step(1000.5f, 1000.5f, k));
            prints.push_back(Triangles());
        }
        ASSERT_EQ(prints[0].size(), prints[1].size());
        // The atlas column of each print (its lowest u).
        float column[2] = {1, 1};
        for (unsigned p = 0; p < 2; ++p)
            for (const FootTri& t : prints[p])
                for (float u : t.u)
                    column[p] = std::min(column[p], u);
        EXPECT_EQ(column[0] >= 0.5f, kind == 0) << "the half of the atlas";
        EXPECT_EQ(column[1] >= 0.5f, kind == 0);
        for (size_t t = 0; t < prints[0].size(); ++t) {
            const FootTri& a = prints[0][t];
            const FootTri& b = prints[1][t];
            for (unsigned c = 0; c < 3; ++c) {
                EXPECT_EQ(a.x[c], b.x[c]);
                EXPECT_EQ(a.y[c], b.y[c]);
                EXPECT_NEAR((a.u[c] - column[0]) * 4, 1 - (b.u[c] - column[1]) * 4, 1e-4f);
            }
        }
    }
}

// The 257th cell takes the place of the one drawn least recently.
TEST_F(AvFootprintTest, CellBeyond256DropsTheLeastRecentlyDrawn) {
    AvShutdown();
    UseBuiltMap(18);
    MapSetTerrainTestProcs(&m_procs);
    AvInitialize();
    const auto at = [](int32_t c) { return float(c) * 3072 + 1536; };
    for (int32_t i = 0; i < 256; ++i)
        ASSERT_TRUE(Step(at(i % 16 - 8), at(i / 16 - 8)));
    EXPECT_EQ(AvFootprintCellCount(), 256u);
    // The cells around (-8, -8) drawn; (-7, -6) is then the oldest.
    AvSetCameraEye(Coord3f{at(-8), at(-8), 0});
    TArray<HGrModel> drawn;
    AvFootprintCollect(&drawn);
    EXPECT_EQ(drawn.Count(), 4u) << "the existing cells of the 3 x 3 block";
    for (HGrModel model : drawn)
        HandleClose(HandleFrom(model));
    drawn.SetAlloc(0, 0);
    ASSERT_TRUE(Step(at(8), at(0)));
    EXPECT_EQ(AvFootprintCellCount(), 256u);
    const float* v = nullptr;
    const uint16_t* idx = nullptr;
    unsigned vc = 0, ic = 0;
    EXPECT_TRUE(AvFootprintCellAt(-8, -8, &v, &vc, &idx, &ic));
    EXPECT_TRUE(AvFootprintCellAt(-7, -7, &v, &vc, &idx, &ic));
    EXPECT_FALSE(AvFootprintCellAt(-6, -8, &v, &vc, &idx, &ic)) << "the least recently drawn";
    EXPECT_TRUE(AvFootprintCellAt(8, 0, &v, &vc, &idx, &ic));
}

// A cell full of prints recycles its oldest in place, without allocating.
TEST_F(AvFootprintTest, FullCellRecyclesWithoutAllocating) {
    const auto walk = [this](int steps, float* y) {
        for (int i = 0; i < steps; ++i, *y += 5)
            ASSERT_TRUE(Step(1000.5f, *y));
    };
    float y = 100.5f;
    walk(200, &y);
    const float* v = nullptr;
    const uint16_t* idx = nullptr;
    unsigned vc = 0, ic = 0;
    ASSERT_TRUE(AvFootprintCellAt(0, 0, &v, &vc, &idx, &ic));
    EXPECT_EQ(vc, 512u);
    for (unsigned i = 0; i < ic; ++i)
        EXPECT_LT(idx[i], 512u);
    if (!CAllocCount::Available())
        GTEST_SKIP() << "no allocation hooks in this build";
    CAllocCount count;
    walk(100, &y);
    EXPECT_EQ(count.Count(), 0u);
}

// A cell filled to exactly 512 vertices (128 uncut prints of 4) starts its
// ring at the first slot with the next print.
TEST_F(AvFootprintTest, CellFilledExactlyRecyclesFromItsFirstSlot) {
    for (int i = 0; i < 129; ++i)
        ASSERT_TRUE(Step(float(i % 16) * 96 + 70, float(i / 16) * 96 + 20, 0, 0.5f)) << i;
    const float* v = nullptr;
    const uint16_t* idx = nullptr;
    unsigned vc = 0, ic = 0;
    ASSERT_TRUE(AvFootprintCellAt(0, 0, &v, &vc, &idx, &ic));
    EXPECT_EQ(vc, 512u);
    EXPECT_EQ(ic, 128u * 6) << "the oldest print gave way";
    EXPECT_EQ(v[1], 8 * 96.0f + 20 - 3.5f) << "slot 0 holds the newest print";
}

// Sizes and points from downloaded data that could not be cut into a cell
// are refused with a line each.
TEST_F(AvFootprintTest, BadSizesAndPointsAreRefusedWithALine) {
    EXPECT_FALSE(Step(1000, 1000, 0, NAN));
    EXPECT_FALSE(Step(1200, 1000, 0, -1));
    EXPECT_FALSE(Step(1400, 1000, 0, 0));
    EXPECT_FALSE(AvFootprintAdd(MapPoint{1600, 1000, 0, 0}, Coord3f{INFINITY, 1000, 0},
                                Coord2f{0, 1}, 1, 0));
    EXPECT_FALSE(Step(0, 0, 0, 200)) << "more vertices than a cell holds";
    EXPECT_EQ(m_log.DrainText().size(), 5u);
    EXPECT_EQ(AvFootprintCellCount(), 0u);
}

TEST_F(AvFootprintTest, ExplorationGridMarksAtLeast1152Apart) {
    MapRectF rect{};
    ASSERT_TRUE(MapGetRect(&rect));
    uint32_t size[2] = {};
    const uint16_t* grid = AvFootprintGetGrid(size);
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(size[0], uint32_t(std::floor((rect.x1 - rect.x0) / 1152)) + 1);
    const auto marks = [&] {
        unsigned n = 0;
        for (uint32_t i = 0; i < size[0] * size[1]; ++i)
            n += grid[i] != 0;
        return n;
    };
    // The lower bound is marked, the upper one is not.
    AvFootprintMarkVisited(Coord2f{rect.x1, rect.y0 + 10});
    AvFootprintMarkVisited(Coord2f{rect.x0 + 10, rect.y1});
    EXPECT_EQ(marks(), 0u);
    AvFootprintMarkVisited(Coord2f{rect.x0, rect.y0});
    EXPECT_EQ(marks(), 1u);
    EXPECT_EQ(grid[0], 0x8000);
    // A neighbouring cell's point 1151 units from the mark is not marked,
    // one 1152 units away is.
    AvFootprintMarkVisited(Coord2f{rect.x0 + 1151, rect.y0});
    EXPECT_EQ(marks(), 1u);
    AvFootprintMarkVisited(Coord2f{rect.x0 + 1152, rect.y0});
    EXPECT_EQ(marks(), 2u);
    EXPECT_EQ(grid[1], 0x8000);
    // A straight walk marks each cell once at most.
    for (float x = rect.x0; x < rect.x1; x += 10)
        AvFootprintMarkVisited(Coord2f{x, rect.y0 + 600});
    EXPECT_LE(marks(), size[0]);
}

// A character's footstep leaves its print through the footprint module:
// at the foot (here the view's position: the model has no foot points),
// along the view's facing, the kind by the foot (2 and 3 for a body
// without the alternative flag, 0 and 1 with it).
TEST_F(AvFootprintTest, AFootstepOfACharacterLeavesItsPrint) {
    m_files.PutPath(u"walker.mdl", AvViewModelFile());
    CreateAgent(7, 1000, 1000);
    auto* view = new CCharView(7, 1, 3, 0);
    ASSERT_TRUE(ManagerRegister(view));
    const Coord3f at{1000, 1000, -20};
    HModel model = ModelCreate(u"walker.mdl", &at, 0, nullptr);
    ASSERT_NE(model, nullptr);
    view->SetModel(model);
    HandleClose(HandleFrom(model));
    view->m_pos = Coord3f{1000.5f, 1000.5f, -20.01f};
    view->m_facing = Coord2f{1, 0};
    view->Footstep(0);
    const std::vector<FootTri> first = Triangles();
    ASSERT_FALSE(first.empty()) << "a print at the foot";
    float x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f, u0 = 1;
    for (const FootTri& t : first)
        for (unsigned c = 0; c < 3; ++c) {
            x0 = std::min(x0, t.x[c]);
            x1 = std::max(x1, t.x[c]);
            y0 = std::min(y0, t.y[c]);
            y1 = std::max(y1, t.y[c]);
            u0 = std::min(u0, t.u[c]);
        }
    EXPECT_NEAR(x1 - x0, 14, 0.01) << "7 units fore and aft along the facing";
    EXPECT_NEAR(y1 - y0, 7, 0.01) << "3.5 units to either side";
    EXPECT_NEAR(0.5f * (x0 + x1), 1000.5f, 0.01);
    EXPECT_LT(u0, 0.5f) << "kinds 2 and 3 read the left half of the atlas";
    view->Footstep(1);
    EXPECT_EQ(Triangles().size(), first.size()) << "the other foot at the same spot: no print";
    view->m_pos.x += 20;
    view->m_stateFlags |= AV_CHAR_FLAG_ALT_BODY;
    view->Footstep(1);
    const std::vector<FootTri> both = Triangles();
    ASSERT_GT(both.size(), first.size());
    float u1 = 1;
    for (size_t t = first.size(); t < both.size(); ++t)
        for (float u : both[t].u)
            u1 = std::min(u1, u);
    EXPECT_GE(u1, 0.5f) << "kinds 0 and 1 read the right half";
}

// The player's own character marks the exploration grid on each update in
// which it shows a movement; another character, or the player's standing
// still or seen in observer mode, marks nothing.
TEST_F(AvFootprintTest, ThePlayersWalkMarksTheExplorationGrid) {
    m_files.PutPath(u"walker.mdl", AvViewModelFile());
    CreateAgent(7, 1000, 1000);
    auto* view = new CCharView(7, 1, 3, 0);
    ASSERT_TRUE(ManagerRegister(view));
    const Coord3f at{1000, 1000, -20};
    HModel model = ModelCreate(u"walker.mdl", &at, 0, nullptr);
    ASSERT_NE(model, nullptr);
    view->SetModel(model);
    HandleClose(HandleFrom(model));
    const auto marks = [] {
        uint32_t size[2] = {};
        const uint16_t* grid = AvFootprintGetGrid(size);
        unsigned count = 0;
        for (size_t i = 0; grid && i < size_t(size[0]) * size[1]; ++i)
            count += grid[i] != 0;
        return count;
    };
    view->m_pos = Coord3f{1000, 1000, -20};
    view->m_velocity = Coord3f{200, 0, 0};
    view->m_facing = Coord2f{1, 0};
    view->UpdateMovement();
    EXPECT_EQ(marks(), 0u) << "not the player's";
    view->m_stateFlags |= AV_CHAR_FLAG_LOCAL;
    view->m_velocity = Coord3f{0, 0, 0};
    view->UpdateMovement();
    EXPECT_EQ(marks(), 0u) << "standing";
    view->m_velocity = Coord3f{200, 0, 0};
    ASSERT_FALSE(AvIsObserving());
    view->UpdateMovement();
    EXPECT_EQ(marks(), 1u) << "walking";
    view->m_pos.x += 1200;
    view->UpdateMovement();
    EXPECT_EQ(marks(), 2u) << "walking on, 1200 units further";
    // The focus on another agent than the player's: observing (the
    // fixture's manager reset ends it).
    ManagerSetFocusAgent(7);
    ASSERT_TRUE(AvIsObserving());
    view->m_pos.x += 1200;
    view->UpdateMovement();
    EXPECT_EQ(marks(), 2u) << "observing";
}

// With the capability pattern of a device that runs programs the prints
// take the advanced form: the atlas 191423 through the print program, the
// tangents of every vertex the print's side and forward directions times
// the surface's tangent scale, the atlas row from the surface table.
class AvFootprintAdvancedTest : public AvFootprintTest {
protected:
    void SetUp() override {
        recorder.caps = 0x2008000;
        AvFootprintTest::SetUp();
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);  // the mode whose caps count
    }
};

TEST_F(AvFootprintAdvancedTest, TangentsCarryTheSurfaceScale) {
    m_archive.Put(191423, 0, TgaFile(8, 4, TgaPattern(8, 4)));
    AvShutdown();
    AvInitialize();
    EXPECT_FALSE(m_log.Contains(u"footprint program was refused"));
    struct Case {
        uint32_t tile;
        float scale;
        bool lowerRow;
    };
    const Case cases[] = {{0, 1.0f, false},
                          {16, 4.0f, false},
                          {44, 0.15f, false},
                          {48, 4.0f, true},
                          {24, 0.1f, false}};
    float x = 1000;
    for (const Case& c : cases) {
        m_tile = c.tile;
        ASSERT_TRUE(Step(x, 1000.5f, 1, 1, 0, Coord2f{0, 1})) << c.tile;
        const float* v = nullptr;
        const uint16_t* idx = nullptr;
        unsigned vc = 0, ic = 0;
        ASSERT_TRUE(AvFootprintCellAt(0, 0, &v, &vc, &idx, &ic));
        const float* last = v + AV_FOOTPRINT_VERTEX_FLOATS * (vc - 1);
        // Facing +y: forward (0, 1), the side n x f = (1, 0) reversed for the
        // mirrored kind 1.
        EXPECT_NEAR(last[5], -c.scale, 1e-5f) << c.tile;
        EXPECT_NEAR(last[6], 0, 1e-5f) << c.tile;
        EXPECT_NEAR(last[8], 0, 1e-5f) << c.tile;
        EXPECT_NEAR(last[9], c.scale, 1e-5f) << c.tile;
        EXPECT_EQ(last[4] >= 0.5f, c.lowerRow) << c.tile;
        x += 100;
    }
}

// The map rectangle sizes the grid in 64 bits; above 2^24 cells none is kept.
TEST(AvFootprintGrid, SizedFromTheRectangleWithinALimit) {
    struct Case {
        MapRectF rect;
        bool kept;
        uint32_t width, height;
    };
    const Case cases[] = {
        {{0, 0, 1151, 1152}, true, 1, 2},
        {{-4096, -4096, 4096, 4096}, true, 8, 8},
        {{0, 0, 4095 * 1152, 4095 * 1152}, true, 4096, 4096},
        {{0, 0, 4096 * 1152, 4095 * 1152}, false, 0, 0},
        {{0, 0, 3e9f, 3e9f}, false, 0, 0},
        {{0, 0, NAN, 10}, false, 0, 0},
        {{10, 0, 0, 10}, false, 0, 0},
    };
    for (const Case& c : cases) {
        uint32_t size[2] = {7, 7};
        EXPECT_EQ(AvFootprintGridDims(c.rect, size), c.kept) << c.rect.x1;
        EXPECT_EQ(size[0], c.width) << c.rect.x1;
        EXPECT_EQ(size[1], c.height) << c.rect.x1;
    }
}

}  // namespace
