// The full-screen world map, its location tags and its info panel on the
// frame harness (recording graphics back end), with scripted mission rows
// (GmMapStateFake), the map window's game (GmMapWindowFake: the current
// mission, the player) and the screen's own (GmMapWorldFake); travel
// requests are caught by a broadcast recorder.
#include "Vh/Ui/Game/Map/GmMapWorld.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Text/Text.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Game/Map/GmMapCtlLocationTag.h"
#include "Vh/Ui/Game/Map/GmMapInfo.h"
#include "Vh/Ui/Game/Map/GmMapWindow.h"
#include "Vh/Ui/UiGame.h"
#include "tests/TestUtil/Frame/BroadcastRecorder.h"
#include "tests/TestUtil/Frame/FrameHarness.h"
#include "tests/TestUtil/Ui/GmMapStateFake.h"
#include "tests/TestUtil/Ui/GmMapWindowFake.h"
#include "tests/TestUtil/Ui/GmMapWorldFake.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kWmWorld = 5;
constexpr uint32_t kWmCurrent = 10;  // the player's mission
constexpr uint32_t kWmOutpost = 20;  // a tag
constexpr uint32_t kWmPort = 30;
constexpr uint32_t kWmHall = 40;

// The parent's frame procedure is a plain function with no access to the test object, so the
// notifications it catches go into this list. SetUp empties it, so nothing carries over from one
// test to the next.
std::vector<uint32_t> s_wmParentNotes;

// Stands in for whatever frame would own the screen. It keeps only notification ids from
// FRAME_NOTIFY_EX upwards and swallows the lower ones. It does nothing in reply, so the screen
// asks to be closed but stays open until a test destroys it. A notification with a null record
// goes to the default procedure.
uint32_t GmMapWorldTestParentProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_NOTIFY && p1) {
        const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
        if (notify->notifyId >= FRAME_NOTIFY_EX)
            s_wmParentNotes.push_back(notify->notifyId);
        return 0;
    }
    return FrameDefProc(hdr, p1, p2);
}

// The tokens of a mission's stack as a short text: "type/list/index[p]".
std::string WmTokens(uint32_t mission, bool overview, bool hover = false) {
    // Builds the stack straight from the mission row and the scripted game, without a tag frame,
    // so a test can compare looks without opening the screen. Tokens are joined by spaces in stack
    // order, for example "3/15/0 0/58/0 1/58/0"; an empty stack gives an empty string. Call it on
    // the game thread, inside Run.
    TArray<GmMapImageToken> tokens{8};
    GmMapLocationBuildTokens(mission, overview, hover, &tokens);
    std::string out;
    for (const GmMapImageToken& t : tokens) {
        out += (out.empty() ? "" : " ") + std::to_string(t.imageTokenType) + "/" +
               std::to_string(t.imageListIndex) + "/" + std::to_string(t.imageIndex);
        if (t.pulse)
            out += "p";
    }
    return out;
}

// Fixture that scripts a world of 4096 x 3072 units with the player's mission and one tagged
// outpost. Tests change the fakes first and then call Open, because the screen reads them as it is
// created. The helpers that touch frames enter the game thread through Run themselves, so code
// already inside a Run calls the frame functions directly.
class GmMapWorldTest : public CFrameHarness {
protected:
    void SetUp() override {
        s_wmParentNotes.clear();
        GmMapWorldResetLastPlayer();
        m_fake.missionId = kWmCurrent;
        m_fake.missionWorld = kWmWorld;
        // This has to agree with the mission rectangle set below: at 96 game units to a world-map
        // unit, 9600 x 4800 is the same 100 x 50 area. PlayerAt depends on the match when it
        // converts between the two.
        m_fake.mapRect = MapRectF{0, 0, 9600, 4800};  // 100 x 50 world-map units
        ConstMission& current = m_state.Row(kWmCurrent);
        current.world = kWmWorld;
        SetRect(&current, 1000, 1000, 1100, 1050);
        Location(kWmOutpost, 600, 500, 5);
        m_world.worldMissions[kWmWorld] = {kWmCurrent, kWmOutpost};
        m_world.worldRects[kWmWorld] = GmMapRectU{0, 0, 4096, 3072};
        CFrameHarness::SetUp();
    }
    void TearDown() override {
        // Destroying the parent takes the screen and its tags with it, so m_frame needs no call of
        // its own. The id is 0 when a test never opened the screen or has already destroyed it.
        Run([this] {
            if (m_parent && FrameIsValid(m_parent))
                FrameDestroy(m_parent);
        });
        CFrameHarness::TearDown();
        GmMapWorldResetLastPlayer();
    }

    static void SetRect(ConstMission* row, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
        const uint32_t rect[4] = {x0, y0, x1, y1};
        // Index 1 is the rectangle that PlayerAt reads back as the mission's corner; the order is
        // left, top, right, bottom, with y growing downwards.
        std::memcpy(row->rects[1], rect, sizeof(rect));
    }
    // A shown, selectable place of the test world with a marker.
    ConstMission& Location(uint32_t mission, uint32_t x, uint32_t y, uint32_t type,
                           uint32_t world = kWmWorld) {
        ConstMission& row = m_state.Row(mission);
        row.world = world;
        row.x = x;
        row.y = y;
        row.kind[1] = type;
        // The text ids are derived from the mission so that tests can predict them: mission 60
        // gets the name 1060 and the description 2060.
        row.nameTextId = 1000 + mission;
        row.descTextId = 2000 + mission;
        // Marks the mission as one the player can travel to. A test that needs more, such as the
        // port flag, sets it through the returned row.
        m_state.travel.SetBit(mission, true);
        return row;
    }
    // The player stands at world-map point (x, y) of the current mission.
    void PlayerAt(float x, float y) {
        // Any agent id will do, as long as the position is stored under the same one. Without a
        // focus agent the screen has no valid position and a large world opens in the overview.
        m_fake.focusAgent = 7;
        const ConstMission& row = m_state.Row(kWmCurrent);
        // The inverse of the game to world-map conversion. World-map y grows downwards and game y
        // upwards, so y is taken from the map's top edge, 4800. PlayerAt(700, 600) with the corner
        // at (1000, 1000) gives x = -300 * 96 = -28800 and y = 4800 + 400 * 96 = 43200, well
        // outside the mission's own map.
        m_fake.agents[7] = GmMapPos{(x - float(row.rects[1][0])) * GM_MAP_GAME_UNITS,
                                    4800 - (y - float(row.rects[1][1])) * GM_MAP_GAME_UNITS};
    }

    void Open(uint32_t world = kWmWorld) {
        Run([&] {
            // A new parent is made on every call and the old id is overwritten, so a test that
            // opens the screen twice must destroy the first parent itself.
            m_parent = FrameCreate(0, 0, 1, GmMapWorldTestParentProc, 0, u"WmParent");
            const float offset[2] = {0, 0}, size[2] = {1024, 768};
            FrameSetRect(m_parent, offset, size);
            m_frame = FrameCreate(m_parent, 0, 146, GmMapWorldProc, world, u"WorldMap");
            // The screen covers the whole 1024 x 768 window. PointTo and TagWindowPoint rely on
            // that when they turn frame units into window pixels by flipping y alone.
            FrameSetRect(m_frame, offset, size);
            FrameSendMsg(m_frame, GM_MAP_WORLD_MSG_OPEN, 1, 0);
        });
        Tick(16);
        Tick(16);
    }
    GmMapWorldInfo Info() {
        GmMapWorldInfo info{};
        Run([&] { EXPECT_TRUE(GmMapWorldGetInfo(m_frame, &info)); });
        return info;
    }
    FrameId Child(uint32_t code) {
        FrameId child = 0;
        Run([&] { child = FrameGetChild(m_frame, code); });
        return child;
    }
    FrameId Tag(uint32_t mission) {
        // Each tag's child code is its mission id on top of a fixed base, so a mission without a
        // tag simply yields 0.
        return Child(GM_MAP_WORLD_CHILD_TAG_FIRST + mission);
    }
    FrameId TagImage(uint32_t mission) {
        FrameId image = 0;
        // Looked up before the Run below, since Tag enters the game thread with a Run of its own.
        const FrameId tag = Tag(mission);
        Run([&] { image = tag ? FrameGetChild(tag, GM_MAP_TAG_CHILD_IMAGE) : 0; });
        return image;
    }
    // The pointer to a screen point in frame units (the screen fills the
    // window: one pixel per unit, y up).
    void PointTo(float x, float y) {
        // Window pixels count from the top: the point (900, 700) becomes the pixel (900, 68).
        Move(int32_t(x), int32_t(768 - y));
        Tick(16);
    }
    // A click of the first button on a tag's image; a double click sends its
    // second press as the OS reports a double click.
    void ClickTag(uint32_t mission, bool twice) {
        int32_t x = 0, y = 0;
        TagWindowPoint(mission, &x, &y);
        Move(x, y);
        Down();
        Up();
        if (twice) {
            // The second press is queued by hand because Down would send an ordinary press; here
            // the message itself carries the double click mark. No time passes between the two
            // clicks, so the tag is still where it was measured.
            Queue({OS_MSG_MOUSE_DOWN, x, y, OS_MOUSE_LEFT, 1, nullptr});
            Up();
        }
        Tick(16);
    }
    // The tag's place on the screen in window pixels (y down).
    void TagWindowPoint(uint32_t mission, int32_t* x, int32_t* y) {
        const FrameId image = TagImage(mission);
        Run([&] {
            // Rectangles are only current after a layout pass; without it a tag that has just
            // moved would be clicked at its old place.
            FrameLayoutPass();
            float frame[4] = {}, client[4] = {}, clip[4] = {};
            FrameGetRects(image, frame, client, clip);
            *x = int32_t((client[0] + client[2]) / 2);
            *y = int32_t(768 - (client[1] + client[3]) / 2);
        });
    }
    void Broadcast(uint32_t n) {
        Run([n] { FrameBroadcastMsg(FRAME_MSG_GAME + n, 0, 0); });
    }
    // Only the list indices of the stack shown by a live tag, in order. Unlike WmTokens this reads
    // what the tag currently holds, so it shows whether a broadcast really reached it.
    std::vector<uint32_t> Tokens(uint32_t mission) {
        std::vector<uint32_t> lists;
        TArray<GmMapImageToken> tokens{8};
        const FrameId image = TagImage(mission);
        Run([&] { GmMapLocationGetTokens(image, &tokens); });
        for (const GmMapImageToken& t : tokens)
            lists.push_back(t.imageListIndex);
        return lists;
    }

    GmMapStateFake m_state;
    GmMapWindowFake m_fake;
    GmMapWorldFake m_world;
    // Records four words of each message, enough to compare a whole travel request: mission,
    // territory, language and district.
    CBroadcastRecorder m_ui{4};
    FrameId m_parent = 0;
    FrameId m_frame = 0;
};

// --- The screen's zoom levels ---

TEST_F(GmMapWorldTest, ASmallWorldNeverShowsTheOverviewAndDragsOnlyAfterThreeUnits) {
    // Replaces the fixture's world before the screen opens. With a world this small the detail
    // view is the only level, even though no position is valid.
    m_world.worldRects[kWmWorld] = GmMapRectU{0, 0, 1250, 1250};
    Open();  // no character: the position is not valid
    GmMapWorldInfo info = Info();
    EXPECT_FALSE(info.large);
    EXPECT_EQ(info.state, GM_MAP_WORLD_STATE_DETAIL);
    EXPECT_EQ(info.amount, 1.0f);

    PointTo(900, 700);
    Down();
    // Longer than the 0.2 s after which a click on a large world starts to zoom out.
    Tick(300);  // no click zoom-out on a small world
    EXPECT_EQ(Info().state, GM_MAP_WORLD_STATE_DETAIL);
    PointTo(902, 702);  // 2.8 units with the button held
    EXPECT_EQ(Info().state, GM_MAP_WORLD_STATE_DETAIL);
    // The distance counts from the press at (900, 700), not from the last pointer position: the
    // earlier point is sqrt(8) = 2.8 units away, this one exactly 3. The step between the two is
    // only about 2.2 units.
    PointTo(903, 700);  // 3 units
    EXPECT_EQ(Info().state, GM_MAP_WORLD_STATE_DRAGGING);
    Up();
    Tick(16);
    EXPECT_EQ(Info().state, GM_MAP_WORLD_STATE_DETAIL);
    // Waits past the click delay once more: a release that ends a drag must not be taken for a
    // click.
    Tick(500);
    EXPECT_EQ(Info().state, GM_MAP_WORLD_STATE_DETAIL);
}

TEST_F(GmMapWorldTest, ALargeWorldZoomsInAndOutWithTagsDisabledOnTheWay) {
    Open();
    ASSERT_TRUE(Info().large);
    EXPECT_EQ(Info().state, GM_MAP_WORLD_STATE_OVERVIEW) << "no valid position: the overview";
    EXPECT_EQ(Info().amount, 0.0f);
    const GmMapRectF overview = Info().viewRect;
    // The world's 4096 x 3072 units have the frame's proportions, so the whole of it fits at four
    // units per frame unit.
    EXPECT_NEAR(overview.y1 - overview.y0, 3072.0f, 0.5f) << "the world fits the frame";
    ASSERT_NE(Tag(kWmOutpost), 0u);
    EXPECT_EQ(Tokens(kWmOutpost), std::vector<uint32_t>({1, 2})) << "the overview look, pulsing";

    PointTo(900, 700);
    Down();
    Up();
    Tick(16);
    EXPECT_EQ(Info().state, GM_MAP_WORLD_STATE_ZOOM_IN);
    const FrameId tag = Tag(kWmOutpost);
    Run([&] { EXPECT_FALSE(FrameIsEnabled(tag)); });
    // A real press on the tag during the transition reaches nothing.
    int32_t x = 0, y = 0;
    TagWindowPoint(kWmOutpost, &x, &y);
    // Goes through window input instead of a frame message, so the disabled state of the tag takes
    // part in the hit test.
    Move(x, y);
    Down();
    Up();
    Tick(16);
    EXPECT_EQ(Child(GM_MAP_WORLD_CHILD_INFO), 0u);
    EXPECT_TRUE(m_ui.TakeIds().empty());
    // At most 30 steps of 20 ms, so a transition that never ends fails the checks below instead of
    // hanging the test.
    for (int i = 0; i < 30 && Info().state == GM_MAP_WORLD_STATE_ZOOM_IN; ++i)
        Tick(20);
    GmMapWorldInfo info = Info();
    EXPECT_EQ(info.state, GM_MAP_WORLD_STATE_DETAIL);
    EXPECT_EQ(info.amount, 1.0f);
    EXPECT_NEAR(info.viewRect.x1 - info.viewRect.x0, 1024.0f, 0.5f) << "one unit per frame unit";
    // The detail view spans only a quarter of the world's width and the click was not aimed at the
    // outpost, so its tag may not exist here; it is checked only when it does.
    if (const FrameId shown = Tag(kWmOutpost)) {
        Run([&] { EXPECT_TRUE(FrameIsEnabled(shown)); });
        EXPECT_EQ(Tokens(kWmOutpost), std::vector<uint32_t>({39, 24})) << "the detail look";
    }

    // A click that does not become a drag zooms out after 0.2 s.
    PointTo(900, 700);
    Down();
    Up();
    Tick(250);
    EXPECT_EQ(Info().state, GM_MAP_WORLD_STATE_ZOOM_OUT);
    for (int i = 0; i < 30 && Info().state == GM_MAP_WORLD_STATE_ZOOM_OUT; ++i)
        Tick(20);
    EXPECT_EQ(Info().state, GM_MAP_WORLD_STATE_OVERVIEW);
    EXPECT_EQ(Info().amount, 0.0f);
}

TEST_F(GmMapWorldTest, AMissionBelowTheWorldPictureGetsTheInsetOnlyWithAMarker) {
    struct Case {
        bool marker;
        bool expectInset;
    };
    for (const Case c : {Case{true, true}, Case{false, false}}) {
        SCOPED_TRACE(c.marker ? "with a marker" : "without a marker");
        ConstMission& row = m_state.Row(kWmCurrent);
        SetRect(&row, 1000, 3200, 1100, 3250);  // below the world's bottom edge (3072)
        // A marker position of (0, 0) counts as no marker. The other case puts the marker at y
        // 3000, inside the world's 3072, while the mission's rectangle stays below it.
        row.x = c.marker ? 1050 : 0;
        row.y = c.marker ? 3000 : 0;
        // Set again for each case because closing the inset in the first one clears it. In the
        // second the preference asks for the inset, so only the missing marker can keep it away.
        m_world.prefs[GM_MAP_WORLD_PREF_INSET] = 1;
        Open();
        EXPECT_TRUE(Info().outside);
        EXPECT_EQ(Child(GM_MAP_WORLD_CHILD_INSET_BUTTON) != 0, c.expectInset);
        EXPECT_EQ(Child(GM_MAP_WORLD_CHILD_INSET) != 0, c.expectInset);
        if (c.expectInset) {
            // The button closes it and clears the preference; the arrow is back.
            const FrameId button = Child(GM_MAP_WORLD_CHILD_INSET_BUTTON);
            Run([&] { FrameSendMsg(button, CTLBTN_MSG_PRESS, 0, 0); });
            EXPECT_EQ(Child(GM_MAP_WORLD_CHILD_INSET), 0u);
            EXPECT_EQ(m_world.prefs[GM_MAP_WORLD_PREF_INSET], 0u);
        }
        // Open makes a fresh parent for the next case; clearing the id keeps TearDown from using a
        // destroyed frame.
        Run([&] { FrameDestroy(m_parent); });
        m_parent = 0;
    }
}

// --- Tags: click, double click, travel ---

TEST_F(GmMapWorldTest, ADoubleClickTravelsAtOnceAndTheScreenClosesHalfASecondLater) {
    // A valid position makes the large world open in the detail view. It lies 100 units from the
    // outpost on each axis, which keeps the outpost's tag within the 1024 x 768 units shown.
    PlayerAt(700, 600);
    Open();
    ASSERT_EQ(Info().state, GM_MAP_WORLD_STATE_DETAIL);
    ASSERT_NE(Tag(kWmOutpost), 0u);
    // Discards whatever was broadcast while the screen opened, so that only the messages of the
    // click are counted.
    m_ui.TakeIds();
    ClickTag(kWmOutpost, true);
    const std::vector<RecordedUiMsg> sent = m_ui.TakeLike({{0x182, {0, 0, 0, 0}}});
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], (RecordedUiMsg{0x182, {kWmOutpost, 2, 4, 0}}))
        << "the preferred territory and language, any district";
    // Together with the 16 ms inside ClickTag this is 416 ms, just short of the half second; the
    // next step brings it to 566 ms.
    Tick(400);
    EXPECT_TRUE(s_wmParentNotes.empty());
    Tick(150);
    EXPECT_EQ(s_wmParentNotes, std::vector<uint32_t>({7})) << "its close button was pressed";
}

TEST_F(GmMapWorldTest, AClickOpensThePanelTowardsTheCentreAndItsTravelButtonTravels) {
    PlayerAt(700, 600);
    Open();
    m_ui.TakeIds();
    ClickTag(kWmOutpost, false);
    const FrameId panel = Child(GM_MAP_WORLD_CHILD_INFO);
    ASSERT_NE(panel, 0u);
    EXPECT_TRUE(m_ui.TakeIds().empty()) << "a click sends nothing";
    // The place lies left of and above the centre: the panel opens to its
    // right and below it, 28 units away.
    Run([&] {
        FrameLayoutPass();
        float frame[4] = {}, client[4] = {}, clip[4] = {}, screen[4] = {}, sc[4] = {},
              sclip[4] = {};
        FrameGetRects(panel, frame, client, clip);
        FrameGetRects(m_frame, screen, sc, sclip);
        GmMapWorldInfo info{};
        GmMapWorldGetInfo(m_frame, &info);
        // The place in frame units. World-map y grows downwards, so the distance from the view's
        // top edge is subtracted from the frame's height. With the view centred on the player its
        // corner is (188, 216), which puts the place at (412, 484) and the panel's upper-left
        // corner at (440, 456).
        const float px = 600 - info.viewRect.x0;
        const float py = 768 - (500 - info.viewRect.y0);
        // These two guard the premise of the test: a place right of or below the centre would make
        // the panel open to another side.
        ASSERT_LT(px, 512.0f);
        ASSERT_GT(py, 384.0f);
        EXPECT_NEAR(frame[0] - sc[0], px + 28, 0.5f);
        EXPECT_NEAR(frame[3] - sc[1], py - 28, 0.5f);
    });
    Run([&] {
        FrameSendMsg(FrameGetChild(panel, GM_MAP_INFO_CHILD_TRAVEL), CTLBTN_MSG_PRESS, 0, 0);
    });
    const std::vector<RecordedUiMsg> sent = m_ui.TakeLike({{0x182, {0, 0, 0, 0}}});
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], (RecordedUiMsg{0x182, {kWmOutpost, 2, 4, 0}}));
    EXPECT_EQ(Child(GM_MAP_WORLD_CHILD_INFO), 0u) << "the panel goes after a travel";
}

// The wedge is decided by the inset rectangle, not the frame's own edges: (100, 102) is above the
// frame's 100 but still below 103 and gets none, while (100, 140) is clear of both.
TEST_F(GmMapWorldTest, ThePanelsWedgeReachesOutOnlyToAPlaceOutsideIt) {
    const float frame[4] = {0, 0, 200, 100};  // inset to 5, 4, 196, 103
    struct Case {
        float x, y;
        bool wedge;
    };
    for (const Case c : {Case{100, 50, false}, Case{100, 102, false}, Case{-40, 50, true},
                         Case{100, 140, true}, Case{260, -30, true}}) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        Run([&] {
            const float point[2] = {c.x, c.y};
            HGrModel model = GmMapCreateCallout(point, frame);
            EXPECT_EQ(model != nullptr, c.wedge);
            // The caller owns the model and has to close it; a point inside the rectangle gives
            // null, with nothing to release.
            if (model)
                HandleClose(static_cast<HHandle>(static_cast<void*>(model)));
        });
    }
}

TEST_F(GmMapWorldTest, TravelRequestsByKindOfPlace) {
    Location(kWmHall, 800, 700, 4);
    m_world.hallMission = kWmHall;
    ConstMission& port = Location(kWmPort, 900, 650, 1);
    port.flags = GM_MAP_MISSION_FLAG_PORT;
    // A destination exists in another world, so the silence after the double click on the port
    // comes from the port itself and not from an empty list.
    m_state.ports[1] = 50;  // a port of another world
    Location(50, 100, 100, 1, 1);
    m_world.worldMissions[kWmWorld] = {kWmCurrent, kWmOutpost, kWmHall, kWmPort};
    PlayerAt(700, 600);
    Open();
    m_ui.TakeIds();
    ASSERT_NE(Tag(kWmHall), 0u);
    ClickTag(kWmHall, true);
    const std::vector<RecordedUiMsg> hallSent = m_ui.TakeLike({{0x17f, {0, 0, 0, 0}}});
    ASSERT_EQ(hallSent.size(), 1u);
    EXPECT_EQ(hallSent[0].n, 0x17fu) << "a guild hall travels by its key";
    EXPECT_EQ(hallSent[0].words[0], 0x04030201u);
    ASSERT_NE(Tag(kWmPort), 0u);
    // Lets the half second after the first travel run out, so that the screen's closing does not
    // fall into the next click. The test parent ignores the notification and the tags remain
    // usable.
    Tick(600);
    m_ui.TakeIds();
    ClickTag(kWmPort, true);
    EXPECT_TRUE(m_ui.TakeIds().empty()) << "a port itself is no destination";
}

// --- The info panel ---

TEST_F(GmMapWorldTest, PanelFormsByKindOfPlace) {
    Location(kWmHall, 800, 700, 4);
    m_world.hallMission = kWmHall;
    ConstMission& port = Location(kWmPort, 900, 650, 1);
    port.flags = GM_MAP_MISSION_FLAG_PORT;
    m_state.ports[1] = kWmPort;  // the world's only port: none elsewhere
    m_world.worldMissions[kWmWorld] = {kWmCurrent, kWmOutpost, kWmHall, kWmPort};
    PlayerAt(700, 600);
    Open();
    struct Case {
        uint32_t mission;
        bool district;
        bool ports;
        bool travel;
    };
    // No port of another world: the port's list is empty, travel disabled.
    for (const Case c : {Case{kWmOutpost, true, false, true}, Case{kWmHall, false, false, true},
                         Case{kWmPort, true, true, false}}) {
        SCOPED_TRACE(c.mission);
        ClickTag(c.mission, false);
        const FrameId panel = Child(GM_MAP_WORLD_CHILD_INFO);
        ASSERT_NE(panel, 0u);
        Run([&] {
            EXPECT_EQ(FrameGetChild(panel, GM_MAP_INFO_CHILD_DISTRICT) != 0, c.district);
            EXPECT_EQ(FrameGetChild(panel, GM_MAP_INFO_CHILD_PORTS) != 0, c.ports);
            EXPECT_EQ(FrameIsEnabled(FrameGetChild(panel, GM_MAP_INFO_CHILD_TRAVEL)), c.travel);
            UiCtlDistrict district{};
            // The destination query succeeds exactly when the travel button is enabled; both
            // depend on the panel having a place to travel to.
            EXPECT_EQ(FrameSendMsg(panel, GM_MAP_INFO_MSG_GET_DESTINATION, 0,
                                   reinterpret_cast<uintptr_t>(&district)) != 0,
                      c.travel);
        });
        m_ui.TakeIds();
        Run([&] {
            // The message goes to the button directly, even when it is disabled, so the port's
            // case also shows that no request gets out without a destination.
            FrameSendMsg(FrameGetChild(panel, GM_MAP_INFO_CHILD_TRAVEL), CTLBTN_MSG_PRESS, 0, 0);
        });
        EXPECT_EQ(m_ui.TakeIds().size(), c.travel ? 1u : 0u);
        Run([&] {
            // After a travel the panel has already closed itself; the port's panel is still open
            // and is removed here, so that the next click starts without one.
            if (FrameIsValid(panel))
                FrameDestroy(panel);
            // Stops a timer left over from a travel, which could otherwise run out while a later
            // case is being checked.
            FrameKillTimer(m_frame, 0);
        });
    }
}

TEST_F(GmMapWorldTest, APortListsThePortsOfOtherWorldsInAScrollingView) {
    ConstMission& port = Location(kWmPort, 900, 650, 1);
    port.flags = GM_MAP_MISSION_FLAG_PORT;
    m_state.ports[1] = kWmPort;
    // The chapters' ports are outposts of their worlds.
    Location(31, 100, 100, 1, 1);
    Location(32, 100, 100, 1, 3);
    m_state.ports[2] = 31;
    m_state.ports[3] = 32;
    m_world.worldMissions[kWmWorld] = {kWmCurrent, kWmPort};
    PlayerAt(700, 600);
    Open();
    ClickTag(kWmPort, false);
    const FrameId panel = Child(GM_MAP_WORLD_CHILD_INFO);
    ASSERT_NE(panel, 0u);
    // Asks the panel for its current choice; 0 means that it filled in nothing. It sends the
    // message directly and so must be called inside a Run.
    auto destination = [&] {
        UiCtlDistrict district{};
        FrameSendMsg(panel, GM_MAP_INFO_MSG_GET_DESTINATION, 0,
                     reinterpret_cast<uintptr_t>(&district));
        return district.mission;
    };
    FrameId list = 0;
    Run([&] {
        const FrameId view = FrameGetChild(panel, GM_MAP_INFO_CHILD_PORTS);
        // A failed ASSERT leaves only this lambda, not the test, and the code after the Run still
        // goes on.
        ASSERT_TRUE(FrameHasClass(view, UiCtlViewProc));
        list = CtlViewGetPage(view);
        ASSERT_TRUE(FrameHasClass(list, CtlFrameListSelectProc));
        // List items are identified by the mission id of their port, which is also what the travel
        // request carries.
        EXPECT_NE(CtlFrameListGetItemFrameId(list, 31), 0u);
        EXPECT_NE(CtlFrameListGetItemFrameId(list, 32), 0u);
        EXPECT_EQ(CtlFrameListGetItemFrameId(list, kWmPort), 0u) << "the port's own world";
        // Later chapters first: the first listed port is selected.
        EXPECT_EQ(destination(), 32u);
        // The view raises the list's selection as its own notification.
        CtlFrameListSelectItem(list, 31);
        // Selecting in the list is enough to change the destination, with no further message to
        // the panel; the travel button below then uses 31 instead of the default 32.
        EXPECT_EQ(destination(), 31u);
    });
    m_ui.TakeIds();
    Run([&] {
        FrameSendMsg(FrameGetChild(panel, GM_MAP_INFO_CHILD_TRAVEL), CTLBTN_MSG_PRESS, 0, 0);
    });
    const std::vector<RecordedUiMsg> sent = m_ui.TakeLike({{0x182, {0, 0, 0, 0}}});
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].words[0], 31u);
}

TEST_F(GmMapWorldTest, TheDescriptionNamesTheTerritoryHolderOfAContestedPlace) {
    ConstMission& contested = Location(60, 100, 100, 7, 2);
    // Missions 60 and 61 differ in this threshold: with it the description gets the holder's line
    // in front of the place's own text, without it only that text, 2061, is left.
    contested.limitsOpaque[0] = 500;  // a frontier threshold
    Location(61, 120, 100, 7, 2);     // no threshold
    Run([&] {
        auto described = [](uint32_t mission) {
            TArray<char16_t> coded;
            GmMapInfoBuildDescription(mission, &coded);
            return std::u16string(coded.Ptr());
        };
        const std::u16string noHolder =
            TextAppendId(TextAppendId(TextEncodeId(GM_MAP_INFO_TEXT_NO_HOLDER), 7), 2060);
        EXPECT_EQ(described(60), noHolder);
        EXPECT_EQ(described(61), std::u16string(TextEncodeId(2061)));
    });
    m_world.holders[60] = GmMapTerritoryHolder{u"Wardens", u"WRD", 1, 4200, 0};
    Run([&] {
        TArray<char16_t> coded;
        GmMapInfoBuildDescription(60, &coded);
        const std::u16string text(coded.Ptr());
        // The holder's name is carried literally in the coded text, so a plain search finds it,
        // and the line for a place without a holder must be gone.
        EXPECT_EQ(text.find(TextEncodeId(GM_MAP_INFO_TEXT_NO_HOLDER)), std::u16string::npos);
        EXPECT_NE(text.find(u"Wardens"), std::u16string::npos);
    });
}

// --- Location tags ---

TEST_F(GmMapWorldTest, TagStacksByKindAndLook) {
    ConstMission& port = Location(kWmPort, 900, 650, 5, 0);
    port.flags = GM_MAP_MISSION_FLAG_PORT;
    Location(100, 10, 10, 5, 0);
    Location(105, 10, 10, 5, 0);
    Location(101, 10, 10, 5, 0);
    Location(70, 10, 10, 7, 2);  // faction index 4: no fill
    Location(71, 10, 10, 7, 2);
    // For places of kind 7 this entry selects the faction. Faction 0 is a real one and adds two
    // tokens from list 58 to the base image, whereas GM_MAP_FACTION_NONE leaves the base image
    // alone.
    m_state.Row(71).limitsOpaque[1] = 0;  // faction 0
    m_state.Row(70).limitsOpaque[1] = GM_MAP_FACTION_NONE;
    Location(72, 10, 10, 99, 0);  // an unknown kind
    // The first index is the party mode, 0 for normal. All three places are completed alike, so
    // their ids are the only thing that can make their images differ.
    m_world.completed[0].insert(100);
    m_world.completed[0].insert(105);
    m_world.completed[0].insert(101);
    Run([&] {
        EXPECT_EQ(WmTokens(kWmPort, false), "3/3/0") << "a port, detail";
        EXPECT_EQ(WmTokens(kWmPort, true), "3/4/0") << "a port, overview";
        EXPECT_EQ(WmTokens(100, true), WmTokens(105, true)) << "ids 5 apart: one image";
        EXPECT_NE(WmTokens(100, true), WmTokens(101, true)) << "ids 1 apart differ";
        EXPECT_EQ(WmTokens(70, false), "3/15/0") << "faction index 4: no fill, no emblem";
        EXPECT_EQ(WmTokens(71, false), "3/15/0 0/58/0 1/58/0");
        EXPECT_EQ(WmTokens(72, false, true), "2/0/1") << "the placeholder, hovered";
    });
}

TEST_F(GmMapWorldTest, ThePartyModeSwitchesEveryTagAndStateThreeStopsThePulse) {
    Location(kWmOutpost, 600, 500, 5);  // world 5, kind 5: pulses at state 0
    Location(21, 650, 520, 5);
    m_world.worldMissions[kWmWorld] = {kWmCurrent, kWmOutpost, 21};
    PlayerAt(640, 520);
    Open();
    EXPECT_EQ(Tokens(kWmOutpost), std::vector<uint32_t>({39, 24}));
    EXPECT_EQ(Tokens(21), std::vector<uint32_t>({39, 24}));

    // The scripted game changes first and the broadcast follows, since the tags rebuild their
    // stacks from the game when the message arrives.
    m_world.hard = true;
    Broadcast(0x11a);
    EXPECT_EQ(Tokens(kWmOutpost), std::vector<uint32_t>({51, 50}));
    EXPECT_EQ(Tokens(21), std::vector<uint32_t>({51, 50}));

    // The current mission reaches state 3 in hard mode: its pulse stops.
    m_fake.missionId = kWmOutpost;
    // Index 1 is hard mode, the mode in force since the step above; a state stored under 0 would
    // not describe the look being tested.
    m_world.states[1][kWmOutpost] = 3;
    Broadcast(0x157);
    EXPECT_EQ(Tokens(kWmOutpost), std::vector<uint32_t>({52, 53, 54, 55}));
    EXPECT_EQ(Tokens(21), std::vector<uint32_t>({51, 50})) << "another mission keeps pulsing";
    Tick(2000);  // the pulse timers of the stopped tag are gone: nothing fades
    EXPECT_EQ(Tokens(kWmOutpost), std::vector<uint32_t>({52, 53, 54, 55}));
}

}  // namespace
