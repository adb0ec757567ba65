// The map window on the frame harness (recording graphics back end), with a
// scripted game (GmMapWindowFake) and mission rows (GmMapStateFake): what it
// shows, the camera's clamping and following, zoom from every source, drops,
// and the marker, hero flag and agent dot layers.
#include "Vh/Ui/Game/Map/GmMapWindow.h"

#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Gr/Img/ImgFile.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Vh/Char/Cli/CharHero.h"
#include "Vh/Char/Cli/CharQuest.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Ui/Game/Map/GmMapLayers.h"
#include "tests/TestUtil/Frame/BroadcastRecorder.h"
#include "tests/TestUtil/Frame/FrameHarness.h"
#include "tests/TestUtil/Gr/GrDeviceFixture.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Model/UiModelFiles.h"
#include "tests/TestUtil/Narrow.h"
#include "tests/TestUtil/Ui/GmMapPictures.h"
#include "tests/TestUtil/Ui/GmMapStateFake.h"
#include "tests/TestUtil/Ui/GmMapWindowFake.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kGmMapWinMission = 10;
constexpr uint32_t kGmMapWinWorld = 5;
constexpr float kGmMapWinW = 400, kGmMapWinH = 300;

std::vector<GmMapPos> s_gmMapWinDrops;

uint32_t GmMapWinParentProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_NOTIFY && p1) {
        const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
        if (notify->notifyId == GM_MAP_NOTIFY_DROP && notify->notifyData)
            s_gmMapWinDrops.push_back(*reinterpret_cast<const GmMapPos*>(notify->notifyData));
        return 0;
    }
    return FrameDefProc(hdr, p1, p2);
}

class GmMapWindowTest : public CFrameHarness {
protected:
    void SetUp() override {
        s_gmMapWinDrops.clear();
        m_savedZoom = *GmMapSharedZoom();
        *GmMapSharedZoom() = 1;
        const ConstWorld* world = ConstWorldGetData(kGmMapWinWorld);
        ConstMission& row = m_state.Row(kGmMapWinMission);
        row.world = kGmMapWinWorld;
        // The current map: 100 x 100 world-map units inside the world.
        const uint32_t x0 = world->left + 200, y0 = world->top + 200;
        const uint32_t rect[4] = {x0, y0, x0 + 100, y0 + 100};
        std::memcpy(row.rects[1], rect, sizeof(rect));
        m_x0 = float(x0);
        m_y0 = float(y0);
        CFrameHarness::SetUp();
    }
    void TearDown() override {
        Run([this] {
            if (m_frame && FrameIsValid(m_frame))
                FrameDestroy(m_frame);
            if (m_parent && FrameIsValid(m_parent))
                FrameDestroy(m_parent);
        });
        CFrameHarness::TearDown();
        *GmMapSharedZoom() = m_savedZoom;
    }

    void Open(float width = kGmMapWinW, float height = kGmMapWinH, uint32_t styles = 0) {
        Run([&] {
            if (!m_parent) {
                m_parent = FrameCreate(0, 0, 1, GmMapWinParentProc, 0, u"MapParent");
                const float offset[2] = {0, 0}, size[2] = {1024, 768};
                FrameSetRect(m_parent, offset, size);
            }
            m_frame = FrameCreate(m_parent, styles, 2, GmMapWindowProc, 0, u"MapWindow");
            const float offset[2] = {10, 10}, size[2] = {width, height};
            FrameSetRect(m_frame, offset, size);
        });
        Tick(16);
    }
    void Close() {
        Run([this] { FrameDestroy(m_frame); });
        m_frame = 0;
        Tick(16);
    }
    // The window object; on the game thread (inside Run).
    CGmMapWindow* Window() const {
        CGmMapWindow* window = GmMapWindowGet(m_frame);
        EXPECT_NE(window, nullptr);
        return window;
    }
    // Calls the procedure as the framework would, with the window's word.
    void Call(uint32_t msg, const void* p1) {
        Run([&] {
            uintptr_t word = reinterpret_cast<uintptr_t>(GmMapWindowGet(m_frame));
            const FrameMsgHdr hdr{m_frame, msg, &word, 0, 0, 0};
            GmMapWindowProc(&hdr, reinterpret_cast<uintptr_t>(p1), 0);
        });
    }
    void Key(uint32_t key) {
        const FrameMsgKey record{key, 0, 0};
        Call(FRAME_MSG_KEY_DOWN, &record);
    }
    void Wheel(float delta, uint32_t flags = 0) {
        FrameMsgMouse mouse{};
        std::memcpy(&mouse.button, &delta, sizeof(delta));
        mouse.flags = flags;
        Call(FRAME_MSG_MOUSE_WHEEL, &mouse);
    }
    // Frame units from the frame's lower-left corner.
    void Mouse(uint32_t msg, float x, float y, uint32_t buttons = 0, uint32_t modifiers = 0) {
        FrameMsgMouse mouse{};
        mouse.x = x;
        mouse.y = y;
        mouse.buttons = buttons;
        mouse.modifiers = modifiers;
        Call(msg, &mouse);
    }
    void Drop(float x, float y) {
        uint32_t result = 0;
        FrameMsgDrag drag{x, y, 0, nullptr, reinterpret_cast<uintptr_t>(&result), 0, 0};
        Call(FRAME_MSG_DROP, &drag);
    }
    void UiMsg(uint32_t msg, const void* p1) {
        Run([&] { FrameBroadcastMsg(FRAME_MSG_GAME + msg, reinterpret_cast<uintptr_t>(p1), 0); });
    }
    float Zoom() {
        float zoom = 0;
        Run([&] { zoom = *GmMapSharedZoom(); });
        return zoom;
    }
    // A game position on the current map from world-map units relative to
    // the map's corner.
    GmMapPos Game(float mx, float my) const {
        const MapRectF& map = m_fake.mapRect;
        return GmMapPos{map.x0 + mx * GM_MAP_GAME_UNITS, map.y1 - my * GM_MAP_GAME_UNITS};
    }
    template <class T>
    T* Layer() {
        T* layer = nullptr;
        Run([&] {
            if (CGmMapWindow* window = Window())
                layer = window->FindLayer<T>();
        });
        return layer;
    }

    GmMapStateFake m_state;
    GmMapWindowFake m_fake;
    FrameId m_parent = 0;
    FrameId m_frame = 0;
    float m_x0 = 0, m_y0 = 0;
    float m_savedZoom = 1;
};

TEST_F(GmMapWindowTest, MissionPictureModeResetsZoomAtEachCreationOutsideItsOutpost) {
    ConstMission& row = m_state.Row(kGmMapWinMission);
    row.fileId = 4242;
    m_fake.missionFlags = GM_MAP_MISSION_FLAG_IMAGE;
    Open();
    EXPECT_NE(Layer<CGmMapLayerMissionImage>(), nullptr);
    EXPECT_EQ(Layer<CGmMapLayerWorld>(), nullptr);
    EXPECT_EQ(Zoom(), GM_MAP_IMAGE_ZOOM);
    Key(GM_MAP_KEY_ZOOM_OUT);
    Key(GM_MAP_KEY_ZOOM_OUT);
    EXPECT_EQ(Zoom(), 1.5f);
    Close();
    Open();
    EXPECT_EQ(Zoom(), GM_MAP_IMAGE_ZOOM) << "every creation sets it again";
    Close();

    m_fake.missionMap = 0;  // the mission's outpost
    *GmMapSharedZoom() = 1.5f;
    Open();
    EXPECT_NE(Layer<CGmMapLayerWorld>(), nullptr);
    EXPECT_EQ(Layer<CGmMapLayerMissionImage>(), nullptr);
    EXPECT_EQ(Zoom(), 1.5f);
}

TEST_F(GmMapWindowTest, AWindowLargerThanTheBoundsStaysOnTheirCentre) {
    m_fake.observer = true;  // picture mode: bounds = the map, 100 x 100 units
    Open(1000, 800);         // at zoom 2.5: 400 x 320 units visible
    Run([&] {
        CGmMapCamera* camera = Window()->Camera();
        for (const GmMapPos& p : {GmMapPos{0, 0}, GmMapPos{90, 10}, GmMapPos{-500, 700}}) {
            camera->SetCenter(p, true);
            EXPECT_EQ(camera->Center().x, 50.0f);
            EXPECT_EQ(camera->Center().y, 50.0f);
        }
    });
    // A small window clamps instead: half the visible extent from the edge.
    Close();
    Open(100, 50);  // 40 x 20 units visible
    Run([&] {
        CGmMapCamera* camera = Window()->Camera();
        camera->SetCenter(GmMapPos{0, 200}, true);
        EXPECT_EQ(camera->Center().x, 20.0f);
        EXPECT_EQ(camera->Center().y, 90.0f);
    });
}

// The mission's rectangle reaching past its world's west edge, the player
// standing there: the camera's bounds cover both rectangles, so the window
// can bring the player's arrow into view (kept to the world's, the centre
// would stay 200 units inside the world and the player out of the window).
TEST_F(GmMapWindowTest, APlayerWestOfTheWorldStaysInTheWindow) {
    const ConstWorld* world = ConstWorldGetData(kGmMapWinWorld);
    ConstMission& row = m_state.Row(kGmMapWinMission);
    const uint32_t rect[4] = {world->left - 150, world->top + 200, world->left + 250,
                              world->top + 300};
    std::memcpy(row.rects[1], rect, sizeof(rect));
    m_fake.focusAgent = 7;
    m_fake.agents[7] = Game(10, 50);  // 140 units west of the world
    Open();
    Run([&] {
        CGmMapCamera* camera = Window()->Camera();
        const GmMapRectU& b = camera->Bounds();
        EXPECT_EQ(b.x0, world->left - 150);
        EXPECT_EQ(b.y0, world->top);
        EXPECT_EQ(b.x1, world->right);
        EXPECT_EQ(b.y1, world->bottom);
        const GmMapPos f = camera->GetFocusPosition();
        EXPECT_EQ(f.x, float(world->left) - 140);
        EXPECT_EQ(camera->Center().x, float(world->left) + 50) << "as far west as the bounds allow";
        EXPECT_LT(std::fabs(f.x - camera->Center().x), kGmMapWinW / 2) << "the arrow in view";
        EXPECT_TRUE(Window()->ArrowDrawn());
    });
}

TEST_F(GmMapWindowTest, AnEmptyMissionRectangleCollapsesToTheMarkerPointWithoutArrow) {
    ConstMission& row = m_state.Row(kGmMapWinMission);
    std::memset(row.rects, 0, sizeof(row.rects));
    row.x = uint32_t(m_x0) + 30;
    row.y = uint32_t(m_y0) + 40;
    m_fake.focusAgent = 7;
    m_fake.agents[7] = Game(10, 10);
    Open();
    Run([&] {
        const GmMapPos f = Window()->Camera()->GetFocusPosition();
        EXPECT_EQ(f.x, m_x0 + 30);
        EXPECT_EQ(f.y, m_y0 + 40);
        EXPECT_FALSE(Window()->ArrowDrawn());
    });
    Tick(16);  // renders without the arrow
    Close();

    // Corners crossed: as empty, at the first corner, and the camera keeps to it.
    const uint32_t crossed[4] = {uint32_t(m_x0) + 90, uint32_t(m_y0) + 80, uint32_t(m_x0) + 10,
                                 uint32_t(m_y0) + 20};
    std::memcpy(row.rects[1], crossed, sizeof(crossed));
    Open();
    Run([&] {
        CGmMapCamera* camera = Window()->Camera();
        EXPECT_TRUE(camera->MissionRectEmpty());
        EXPECT_EQ(camera->GetFocusPosition().x, m_x0 + 90);
        EXPECT_EQ(camera->Center().x, m_x0 + 90);
        EXPECT_EQ(camera->Center().y, m_y0 + 80);
    });
}

TEST_F(GmMapWindowTest, ZoomStaysWithinItsRangeFromEverySource) {
    Open();
    struct Step {
        const char* what;
        std::function<void()> act;
        float zoom;
    };
    const Step steps[] = {
        {"key in", [&] { Key(GM_MAP_KEY_ZOOM_IN); }, 1.5f},
        {"keys in",
         [&] {
             for (int i = 0; i < 8; ++i)
                 Key(GM_MAP_KEY_ZOOM_IN);
         },
         3.5f},
        {"wheel out", [&] { Wheel(-120); }, 3.0f},
        {"wheel far out", [&] { Wheel(-2400); }, 1.0f},
        {"wheel in", [&] { Wheel(480); }, 3.0f},
        {"keys out",
         [&] {
             for (int i = 0; i < 8; ++i)
                 Key(GM_MAP_KEY_ZOOM_OUT);
         },
         1.0f},
        {"right-drag up",
         [&] {
             Mouse(FRAME_MSG_MOUSE_DOWN, 200, 0);
             Mouse(FRAME_MSG_MOUSE_MOVE, 200, 300, FRAME_MOUSE_RIGHT);  // dy = 2
             Mouse(FRAME_MSG_MOUSE_UP, 200, 300);
         },
         1.5f},
        {"right-drag far",
         [&] {
             Mouse(FRAME_MSG_MOUSE_DOWN, 200, 0);
             for (int i = 0; i < 6; ++i) {
                 Mouse(FRAME_MSG_MOUSE_MOVE, 200, 300, FRAME_MOUSE_RIGHT);
                 Mouse(FRAME_MSG_MOUSE_MOVE, 200, 0, 0);
             }
             Mouse(FRAME_MSG_MOUSE_UP, 200, 0);
         },
         3.5f},
    };
    for (const Step& step : steps) {
        step.act();
        EXPECT_EQ(Zoom(), step.zoom) << step.what;
    }
    Wheel(NAN);
    EXPECT_EQ(Zoom(), 3.5f) << "a wheel amount that is not a number changes nothing";
}

TEST_F(GmMapWindowTest, DropsOnlyInsideTheCurrentMapNotifyTheParent) {
    m_fake.focusAgent = 7;
    m_fake.agents[7] = Game(50, 50);  // the camera on the map's centre
    Open();
    Drop(200, 150);  // the frame's centre: the map's centre
    ASSERT_EQ(s_gmMapWinDrops.size(), 1u);
    EXPECT_NEAR(s_gmMapWinDrops[0].x, 4800, 0.01);
    EXPECT_NEAR(s_gmMapWinDrops[0].y, 4800, 0.01);
    Drop(0, 0);  // 200 x 150 units off the centre: outside the 100 x 100 map
    EXPECT_EQ(s_gmMapWinDrops.size(), 1u);

    uint32_t accepted = 0;
    FrameMsgDrag over{0, 0, 0, nullptr, reinterpret_cast<uintptr_t>(&accepted), 0, 0};
    Call(FRAME_MSG_DRAG_OVER, &over);
    EXPECT_EQ(accepted, 0u) << "the drag query is refused outside";
    over.x = 210;
    over.y = 160;
    Call(FRAME_MSG_DRAG_OVER, &over);
    EXPECT_EQ(accepted, 1u);
}

TEST_F(GmMapWindowTest, FollowingWaitsAfterADragAndLongerWhileObserving) {
    m_fake.focusAgent = 7;
    m_fake.agents[7] = Game(50, 50);
    for (bool observing : {false, true}) {
        SCOPED_TRACE(observing ? "observing" : "playing");
        m_fake.observer = observing;
        Open();
        Mouse(FRAME_MSG_MOUSE_DOWN, 200, 150);
        Mouse(FRAME_MSG_MOUSE_MOVE, 210, 150, FRAME_MOUSE_LEFT);
        Tick(100);  // the focus did not move
        Run([&] {
            EXPECT_TRUE(Window()->Dragging());
            EXPECT_EQ(Window()->FollowDelay(), observing ? GM_MAP_OBSERVE_FOLLOW_DELAY : 0.0f);
        });
        m_fake.agents[7] = Game(60, 50);
        Tick(100);
        Run([&] {
            EXPECT_EQ(Window()->FollowDelay(),
                      observing ? GM_MAP_OBSERVE_FOLLOW_DELAY : GM_MAP_FOLLOW_DELAY);
        });
        Mouse(FRAME_MSG_MOUSE_UP, 210, 150);
        // Not dragging: the focus moves again, the camera stays until the delay ran out.
        m_fake.agents[7] = Game(70, 50);
        Tick(100);
        Run([&] { EXPECT_NE(Window()->Camera()->TargetCenter().x, m_x0 + 70); });
        Close();
        m_fake.agents[7] = Game(50, 50);
    }
}

TEST_F(GmMapWindowTest, MarkerPagesKeepTheirSlotsAndFollowExploration) {
    m_fake.Grid(256, 256);
    for (uint32_t id = 1; id <= 17; ++id)
        m_fake.AddMarker(id, Game(float(id * 5), 10).x, Game(0, 10).y, GM_MAP_MARKER_FLAG_ALWAYS);
    // Marker 20 lies on an unexplored block, 21 beyond the explored grid.
    m_fake.AddMarker(20, Game(50, 50).x, Game(50, 50).y);
    m_fake.AddMarker(21, Game(10, 10).x, -1e7f);
    m_fake.markers[5].value8 = 2;  // recoloured in its team's colour
    Open();
    Tick(16);
    auto* markers = Layer<CGmMapLayerMarkers>();
    ASSERT_NE(markers, nullptr);
    Run([&] {
        EXPECT_EQ(markers->PageCount(), 2u) << "the 17th marker opens a second page";
        EXPECT_EQ(markers->SlotOf(17), 16);
        EXPECT_NE(markers->PagesModel(), nullptr);
        EXPECT_FALSE(markers->IsShown(20));
        EXPECT_FALSE(markers->IsShown(21)) << "outside the grid: unexplored, no assertion";
    });

    m_fake.markers.erase(3);
    const uint32_t removed = 3;
    UiMsg(CHAR_UI_MARKER, reinterpret_cast<const void*>(uintptr_t(removed)));
    m_fake.AddMarker(22, Game(20, 20).x, Game(20, 20).y, GM_MAP_MARKER_FLAG_ALWAYS);
    UiMsg(CHAR_UI_MARKER, reinterpret_cast<const void*>(uintptr_t(22)));
    Tick(16);
    Run([&] {
        EXPECT_EQ(markers->SlotOf(3), 2) << "a removed marker keeps its slot";
        EXPECT_FALSE(markers->IsShown(3));
        EXPECT_EQ(markers->SlotOf(22), 19) << "slots are never reused";
    });

    const uint32_t bx = uint32_t(m_x0 + 50) / 32, by = uint32_t(m_y0 + 50) / 32;
    m_fake.Explore(bx, by);
    UiMsg(CHAR_UI_MAP_EXPLORED, nullptr);
    Tick(16);
    Run([&] { EXPECT_TRUE(markers->IsShown(20)); });
}

// With the privilege, a press with Ctrl and Shift asks the character to walk
// to the place pressed; without it, or with one of the two, it is a drag.
TEST_F(GmMapWindowTest, APrivilegedCtrlShiftPressMovesTheCharacterThere) {
    m_fake.focusAgent = 7;
    m_fake.agents[7] = Game(50, 50);
    const uint32_t both = FRAME_MOD_CTRL | FRAME_MOD_SHIFT;
    struct Case {
        bool privileged;
        uint32_t modifiers;
        bool moves;
    };
    for (const Case& c :
         {Case{true, both, true}, Case{false, both, false}, Case{true, FRAME_MOD_CTRL, false}}) {
        m_fake.mayMove = c.privileged;
        m_fake.moves.clear();
        Open();
        Run([&] {
            Window()->Camera()->SetCenter(Window()->Camera()->GameToWorldMap(Game(50, 50)), true);
        });
        Mouse(FRAME_MSG_MOUSE_DOWN, 200 + 20, 150, 0, c.modifiers);  // 20 units east
        ASSERT_EQ(m_fake.moves.size(), c.moves ? 1u : 0u) << c.privileged << " " << c.modifiers;
        if (c.moves) {
            EXPECT_NEAR(m_fake.moves[0].x, Game(70, 50).x, 1.0f);
            EXPECT_NEAR(m_fake.moves[0].y, Game(70, 50).y, 1.0f);
        }
        Run([&] { EXPECT_EQ(Window()->Dragging(), !c.moves); });
        Mouse(FRAME_MSG_MOUSE_UP, 220, 150);
        Close();
    }
}

TEST_F(GmMapWindowTest, AMarkerClickIsConsumedAndReportedOnlyWhileObserving) {
    m_fake.focusAgent = 7;
    m_fake.agents[7] = Game(50, 50);
    m_fake.AddMarker(1, Game(50, 50).x, Game(50, 50).y, GM_MAP_MARKER_FLAG_ALWAYS);
    for (bool observing : {false, true}) {
        m_fake.observer = observing;
        m_fake.clicks.clear();
        Open();
        Run([&] {
            Window()->Camera()->SetCenter(Window()->Camera()->GameToWorldMap(Game(50, 50)), true);
        });
        Mouse(FRAME_MSG_MOUSE_DOWN, 202, 151);
        Run([&] { EXPECT_FALSE(Window()->Dragging()) << "the marker took the press"; });
        EXPECT_EQ(m_fake.clicks.size(), observing ? 1u : 0u);
        Mouse(FRAME_MSG_MOUSE_UP, 202, 151);
        Mouse(FRAME_MSG_MOUSE_DOWN, 20, 20);
        Run([&] { EXPECT_TRUE(Window()->Dragging()) << "empty map: a drag"; });
        Mouse(FRAME_MSG_MOUSE_UP, 20, 20);
        Close();
    }
}

TEST_F(GmMapWindowTest, HeroFlagsUseTheLowerArtNearAShownMarkerAndOnlyThreeHeroes) {
    m_fake.AddMarker(1, Game(50, 50).x, Game(50, 50).y, GM_MAP_MARKER_FLAG_ALWAYS);
    m_fake.heroes = {{501, Game(50, 53)},  // 288 game units from the marker
                     {502, Game(10, 10)},
                     {503, GmMapPos{INFINITY, INFINITY}},
                     {504, Game(20, 20)}};
    Open();
    auto* flags = Layer<CGmMapLayerHeroFlags>();
    ASSERT_NE(flags, nullptr);
    Run([&] {
        EXPECT_FALSE(flags->Shown(0)) << "no party flag placed";
        EXPECT_TRUE(flags->Shown(1));
        EXPECT_TRUE(flags->Near(1));
        EXPECT_TRUE(flags->Shown(2));
        EXPECT_FALSE(flags->Near(2));
        EXPECT_FALSE(flags->Shown(3));
    });
    // The fourth hero's flag has no entry; the third's moves onto the map.
    CharUiHeroPoint fourth{504, {}};
    fourth.point.x = Game(30, 30).x;
    fourth.point.y = Game(30, 30).y;
    UiMsg(CHAR_UI_HERO_FLAG_POINT, &fourth);
    Run([&] { EXPECT_FALSE(flags->Shown(3)); });
    CharUiHeroPoint third = fourth;
    third.agent = 503;
    UiMsg(CHAR_UI_HERO_FLAG_POINT, &third);
    Run([&] { EXPECT_TRUE(flags->Shown(3)); });
    AgentPoint party{};
    party.x = Game(50, 51).x;
    party.y = Game(50, 51).y;
    UiMsg(CHAR_UI_MAP_POINT, &party);
    Run([&] {
        EXPECT_TRUE(flags->Shown(0));
        EXPECT_TRUE(flags->Near(0));
    });
    Tick(16);
}

TEST_F(GmMapWindowTest, ObserverDotsComeFromEveryCategoryAndTheNearestIsHit) {
    m_fake.observer = true;
    m_fake.agents[11] = Game(50, 50);
    m_fake.agents[12] = Game(10, 10);
    m_fake.agentsByMask[0x00FC0008] = {11};
    m_fake.agentsByMask[0x00000801] = {12, 99};  // 99 has no position
    Open();
    Tick(16);
    auto* dots = Layer<CGmMapLayerTargets>();
    ASSERT_NE(dots, nullptr);
    Run([&] {
        EXPECT_EQ(dots->DotCount(), 2u);
        Window()->Camera()->SetCenter(GmMapPos{50, 50}, true);
        EXPECT_EQ(dots->HitTest(GmMapPos{0, 0}), 11u);
        EXPECT_EQ(dots->HitTest(GmMapPos{0.9f, 0.9f}), 0u);
    });
    // A click on a dot selects its agent (6: not a double click) and takes
    // the press.
    std::unique_ptr<CBroadcastRecorder> uiMsgs;
    Run([&] { uiMsgs = std::make_unique<CBroadcastRecorder>(2); });
    Mouse(FRAME_MSG_MOUSE_DOWN, 200, 150);
    Run([&] {
        EXPECT_FALSE(Window()->Dragging());
        const std::vector<RecordedUiMsg> sent = uiMsgs->TakeLike({});
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].n, GM_MAP_UI_SELECT_AGENT);
        EXPECT_EQ(sent[0].words, (std::vector<uint32_t>{6, 11}));
        uiMsgs.reset();
    });
}

TEST_F(GmMapWindowTest, TheEmbeddedKindKeepsZoomOneOnTheMissionCentre) {
    *GmMapSharedZoom() = 3;
    m_fake.focusAgent = 7;
    m_fake.agents[7] = Game(10, 10);
    Open(60, 40, GM_MAP_STYLE_EMBEDDED);
    Run([&] {
        CGmMapCamera* camera = Window()->Camera();
        EXPECT_FALSE(camera->IsFloating());
        EXPECT_EQ(camera->GetZoom(), 1.0f);
        camera->SetCenter(GmMapPos{0, 0}, false);
        EXPECT_EQ(camera->Center().x, m_x0 + 50) << "any point: the mission's centre";
        EXPECT_EQ(camera->Center().y, m_y0 + 50);
    });
    Key(GM_MAP_KEY_ZOOM_OUT);
    EXPECT_EQ(Zoom(), 2.5f) << "the shared zoom moves";
    Run([&] { EXPECT_EQ(Window()->Camera()->GetZoom(), 1.0f) << "its own stays"; });
    // The world map screen's callout point; drawn with the window.
    const float point[2] = {-40, 20};
    Run([&] { FrameSendMsg(m_frame, GM_MAP_MSG_CALLOUT, reinterpret_cast<uintptr_t>(point), 0); });
    Tick(16);
}

// The mission picture layer on the recording device, with pictures of the
// image library's writers in a test archive: a DXT1 picture is cut into
// 256-texel tiles; any other format, or bytes that do not decode, leave the
// layer empty with one log line naming the file.
class GmMapLayerPictureTest : public CGrRecordedDeviceTest {
protected:
    // The archive ends the I/O executive when it goes; a game thread an
    // earlier test left running would still hold it.
    struct CNoGameThread {
        CNoGameThread() {
            CGameThread::Stop();
        }
    };
    std::unique_ptr<CGmMapLayerMissionImage> Layer(uint32_t fileId) {
        m_state.Row(m_fake.missionId).fileId = fileId;
        m_camera = std::make_unique<CGmMapCamera>(0, true);
        return std::make_unique<CGmMapLayerMissionImage>(m_camera.get());
    }

    void Draw(CGmMapLayer* layer) {
        GrDeviceBeginSubFrame(m_device, 0, 0);
        layer->Render();
        GrDeviceEndSubFrame(m_device);
    }

    CNoGameThread m_noGameThread;
    GmMapStateFake m_state;
    GmMapWindowFake m_fake;
    CUiModelArchive m_archive;
    std::unique_ptr<CGmMapCamera> m_camera;
};

TEST_F(GmMapLayerPictureTest, OnlyADxt1PictureMakesTiles) {
    // 300 x 200 texels: 2 x 1 tiles, the second's columns beyond the
    // picture zero-filled.
    std::vector<uint8_t> blocks(size_t(75) * 50 * 8);
    for (size_t i = 0; i < blocks.size(); ++i)
        blocks[i] = uint8_t(i * 7);
    const void* levels[1] = {blocks.data()};
    TArray<uint8_t> dds;
    ASSERT_TRUE(ImgDdsWrite(levels, nullptr, GR_FORMAT_DXT1, Coord2u{300, 200}, 1, &dds));
    m_archive.Put(7001, 0, std::vector<uint8_t>(dds.Ptr(), dds.Ptr() + dds.Count()));
    m_archive.Put(7002, 0, GmMapTestFlatPicture(64, 64, 0xff336699));
    m_archive.Put(7003, 0, std::vector<uint8_t>{1, 2, 3, 4});

    auto tiles = Layer(7001);
    EXPECT_EQ(tiles->TileCount(), 2u);
    EXPECT_NE(tiles->TileModel(), nullptr);
    // The edge follows the visible rectangle once it reaches outside the
    // one the edge was built for (render space: y negated).
    m_camera->SetFrameSize(40, 20);
    m_camera->SetCenter(GmMapPos{30, 40}, true);
    tiles->Update(0);
    ASSERT_NE(tiles->EdgeModel(), nullptr);
    EXPECT_EQ(tiles->EdgeRect().x0, 10.0f);
    EXPECT_EQ(tiles->EdgeRect().y1, -30.0f);
    m_camera->SetFrameSize(20, 10);  // inside: kept
    tiles->Update(0);
    EXPECT_EQ(tiles->EdgeRect().x0, 10.0f);
    m_camera->SetCenter(GmMapPos{45, 40}, true);
    tiles->Update(0);
    EXPECT_EQ(tiles->EdgeRect().x0, 35.0f);
    Draw(tiles.get());

    struct Case {
        uint32_t file;
        const char* line;
    };
    for (const Case& c : {Case{7002, "is not DXT1"}, Case{7003, "does not decode"}}) {
        CLogCapture log;
        auto empty = Layer(c.file);
        EXPECT_EQ(empty->TileCount(), 0u) << c.file;
        EXPECT_EQ(empty->TileModel(), nullptr) << c.file;
        unsigned lines = 0;
        for (const std::u16string& text : log.DrainText())
            lines += Narrow(text).find(c.line) != std::string::npos;
        EXPECT_EQ(lines, 1u) << c.file;
        Draw(empty.get());
    }
}

}  // namespace
