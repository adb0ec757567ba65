// The skill bar: the grid by the bar's shape (with the tie going to fewer
// slots per row, the gamepad gap and a height of 0), the slots' places top
// down from slot 0, the size without the gap, the edge following the bar's
// placement, a new edge or agent reaching each slot once (a repeated one
// not at all), the nine-sliced art's extent and mirroring per mode on the
// recording device, and the gamepad hints made and removed with the gamepad
// mode.
#include "Vh/Ui/Game/GmSkillBar.h"

#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameGamepad.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrModel.h"
#include "Vh/Char/Cli/CharCliInt.h"
#include "Vh/Char/Cli/CharSkillInt.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Game/GmSkSlot.h"
#include "tests/TestUtil/Frame/FrameHarness.h"
#include "tests/TestUtil/Ui/GmPlayerFake.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Two plain tests call the grid and mode functions directly, and the rest drive a live bar through
// the frame harness. A frame test creates the bar with Make, moves it with Place, ticks so that
// the bar can react, then reads back its state, its slot rectangles, its drawn vertices or the
// messages its slots received. Frame work is done inside Run, and results come out through
// captured locals. The frame tests share one fake player whose map decides the bar's type, so a
// test that needs another type changes the map before making the bar.
constexpr uint32_t kSkBarAgent = 7;

// The columns are chosen by shape, not by the largest cell. For 120 x 96 the ratio is 1.25, and 2
// x 4 (0.5) and 4 x 2 (2.0) are both 0.75 away. Two per row wins although four would give a cell
// of 30; the cell is then min(120 / 2, 96 / 4) = 24.
TEST(GmSkillBarGrid, ShapePicksSlotsPerRow) {
    struct Case {
        float width, height;
        bool oneRow, gamepad;
        uint32_t perRow;
        float cell, gapX, gapY;
    };
    const Case cases[] = {
        {384, 48, false, false, 8, 48, 0, 0},  // 8 x 1
        {192, 96, false, false, 4, 48, 0, 0},  // 4 x 2
        {48, 384, false, false, 1, 48, 0, 0},  // 1 x 8
        {120, 96, false, false, 2, 24, 0, 0},  // W/H 1.25: 2 and 4 tie, 2 wins
        {390, 48, false, true, 8, 48, 6, 0},   // the gap between slots 3 and 4
        {48, 390, false, true, 1, 48, 0, 6},   // in a column too
        {192, 96, false, true, 4, 48, 0, 0},   // none in a 4 x 2 bar
        {200, 200, true, false, 8, 25, 0, 0},  // one row whatever the shape
        {384, 0, false, false, 8, 0, 0, 0},    // height 0
    };
    for (const Case& c : cases) {
        const SkillBarGrid grid = GmSkBarGetGrid(c.width, c.height, c.oneRow, c.gamepad);
        const std::string name = std::to_string(c.width) + " x " + std::to_string(c.height);
        EXPECT_EQ(grid.perRow, c.perRow) << name;
        // The eight slots always fill the grid exactly, so 1, 2, 4 or 8 per row gives 8, 4, 2 or 1
        // rows.
        EXPECT_EQ(grid.rows, 8 / c.perRow) << name;
        EXPECT_FLOAT_EQ(grid.cell, c.cell) << name;
        EXPECT_FLOAT_EQ(grid.gapX, c.gapX) << name;
        EXPECT_FLOAT_EQ(grid.gapY, c.gapY) << name;
    }
}

TEST(GmSkillBarGrid, ModesMirrorTheArtOnTheRightAndTop) {
    for (uint32_t type = 0; type < SKILL_BAR_MODE_TYPES; ++type) {
        // The flags are compared whole, so an extra bit fails as well: the right edge mirrors x
        // alone and the top edge y alone, for each bar type.
        EXPECT_EQ(GmSkBarGetMode(type, SKILL_BAR_EDGE_BOTTOM).flags, 0u);
        EXPECT_EQ(GmSkBarGetMode(type, SKILL_BAR_EDGE_RIGHT).flags, SKILL_BAR_MIRROR_X);
        EXPECT_EQ(GmSkBarGetMode(type, SKILL_BAR_EDGE_TOP).flags, SKILL_BAR_MIRROR_Y);
        EXPECT_FLOAT_EQ(GmSkBarGetMode(type, SKILL_BAR_EDGE_TOP).tipOffset[1], -18);
    }
    EXPECT_EQ(GmSkBarGetMode(1, SKILL_BAR_EDGE_LEFT).artFileId, 0x10231AFu);
}

class GmSkillBarFrame : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        Run([this] {
            // The path is set before PrefStartup and names a place that should not exist, so the
            // preferences of whoever runs the tests do not affect the bar.
            PrefSetLocalPath(u"/nonexistent/vh-gm-skill-bar-test/Prefs.ini");
            PrefStartup();
            m_player = std::make_unique<CGmPlayerFake>();
            m_player->SetLocal(3, kSkBarAgent);
            // The map must be set before a bar is made; a game map gives the locked type that the
            // art test looks up.
            m_player->mission.map = MISSION_MAP_GAME;
        });
    }
    void TearDown() override {
        Run([this] {
            // m_bar keeps its old id after a test destroys the frame itself, so a nonzero id alone
            // does not prove that the frame still exists.
            if (m_bar && FrameIsValid(m_bar))
                FrameDestroy(m_bar);
            // Gamepad mode, hot keys and preferences live outside the fixture, so they are put
            // back here or they would carry over into the next test.
            FrameEnableGamepad(false);
            CharClient::CharCliGetContext()->hotKeys.Reset();
            PrefReset();
            PrefSetLocalPath(nullptr);
            // The fake player goes after the bar, which may still ask for player data while it is
            // being destroyed.
            m_player.reset();
        });
        Tick(0);
        CFrameHarness::TearDown();
    }
    // Make overwrites m_bar without destroying the previous bar, so a test that makes a second one
    // must destroy the first itself. The rectangle is set in the same Run as the creation, so the
    // first tick already sees the bar in its place.
    void Make(float x, float y, float width, float height, uint32_t styles = SKILL_BAR_STYLE_ART) {
        Run([&] {
            m_bar = FrameCreate(0, styles, 113, GmSkBarProc, 0, u"SkillBar");
            Place(x, y, width, height);
        });
        Tick(16);
    }
    // Place touches the frame directly and does not tick: call it inside Run, and tick afterwards
    // when the test depends on the new edge.
    void Place(float x, float y, float width, float height) {
        const float offset[2] = {x, y}, size[2] = {width, height};
        FrameSetRect(m_bar, offset, size);
    }
    // Slot rectangles relative to the bar: "x,y wxh".
    std::vector<std::string> Slots() {
        std::vector<std::string> out;
        Run([&] {
            // The layout pass brings the slot rectangles up to date, so Slots can be called
            // straight after Place without a tick.
            FrameLayoutPass();
            float bar[4], client[4], clip[4];
            FrameGetRects(m_bar, bar, client, clip);
            for (uint32_t k = 0; k < 8; ++k) {
                float r[4];
                FrameGetRects(FrameGetChild(m_bar, k), r, client, clip);
                // The casts cut off fractions, so the strings compare reliably only for sizes that
                // give whole cells, such as 48.
                out.push_back(std::to_string(int(r[0] - bar[0])) + "," +
                              std::to_string(int(r[1] - bar[1])) + " " +
                              std::to_string(int(r[2] - r[0])) + "x" +
                              std::to_string(int(r[3] - r[1])));
            }
        });
        return out;
    }
    uint32_t Edge() {
        uint32_t agent = 0, edge = 0, type = 0;
        Run([&] { GmSkBarGetState(m_bar, &agent, &edge, &type); });
        return edge;
    }

    std::unique_ptr<CGmPlayerFake> m_player;
    FrameId m_bar = 0;
};

// The y axis points up, so the top row has the larger y. At 192 x 96 slots 0 to 3 sit at y 48 and
// slots 4 to 7 at y 0; in the 48 x 384 column slot 0 starts at 384 - 48 = 336.
TEST_F(GmSkillBarFrame, SlotsLayOutTopDownFromSlotZero) {
    Make(100, 100, 192, 96);
    EXPECT_EQ(Slots(),
              (std::vector<std::string>{"0,48 48x48", "48,48 48x48", "96,48 48x48", "144,48 48x48",
                                        "0,0 48x48", "48,0 48x48", "96,0 48x48", "144,0 48x48"}));
    Run([&] { Place(100, 100, 48, 384); });
    const std::vector<std::string> column = Slots();
    EXPECT_EQ(column[0], "0,336 48x48");
    EXPECT_EQ(column[7], "0,0 48x48");
    float size[2] = {};
    Run([&] {
        FrameSendMsg(m_bar, SKILL_BAR_MSG_GET_ICON_SIZE, 0, reinterpret_cast<uintptr_t>(size));
    });
    EXPECT_FLOAT_EQ(size[0], 48);
    // Where the space allows, the bar asks for its natural row.
    float out[2] = {};
    Run([&] {
        const float available[2] = {1000, 700};
        FrameCalcSize(m_bar, available, out);
    });
    // The space of 1000 x 700 would allow cells of 1000 / 8 = 125, yet the bar asks for 48 each,
    // so its natural size is a ceiling and it does not grow to fill the space.
    EXPECT_FLOAT_EQ(out[0], 8 * 48);
    EXPECT_FLOAT_EQ(out[1], 48);
}

TEST_F(GmSkillBarFrame, TheEdgeFollowsThePlacement) {
    uint32_t width = 0, height = 0;
    Run([&] { FrameGetScreenSize(&width, &height); });
    Make(100, 10, 384, 48);
    EXPECT_EQ(Edge(), SKILL_BAR_EDGE_BOTTOM);
    Run([&] {
        float extent[2] = {1, 1};
        FrameGetScreenExtent(extent);
        // The offset of 60 leaves 12 units between the 48 high bar and the top of the screen,
        // whatever the screen's extent.
        Place(100, extent[1] - 60, 384, 48);
    });
    // The edge is read only after a tick, which gives the bar the chance to notice its new
    // placement.
    Tick(16);
    EXPECT_EQ(Edge(), SKILL_BAR_EDGE_TOP);
    Run([&] { Place(10, 100, 48, 384); });
    Tick(16);
    EXPECT_EQ(Edge(), SKILL_BAR_EDGE_LEFT);
    Run([&] {
        float extent[2] = {1, 1};
        FrameGetScreenExtent(extent);
        Place(extent[0] - 60, 100, 48, 384);
    });
    Tick(16);
    EXPECT_EQ(Edge(), SKILL_BAR_EDGE_RIGHT);
}

TEST_F(GmSkillBarFrame, TheArtIsDrawnOnlyWithTheArtStyle) {
    const auto models = [&] {
        uint32_t count = 0;
        // Only the count matters here; the returned model array is ignored.
        Run([&] { FrameContentGetModels(m_bar, 0, &count); });
        return count;
    };
    Make(100, 10, 384, 48, 0);
    EXPECT_EQ(models(), 0u);
    Run([&] { FrameDestroy(m_bar); });
    Make(100, 10, 384, 48, SKILL_BAR_STYLE_ART);
    EXPECT_GT(models(), 0u);
}

TEST_F(GmSkillBarFrame, TheAgentGoesToTheSlotsOnceAndTheTypeByMap) {
    Make(100, 10, 384, 48);
    // The agent starts at 1, a value the bar is never given, so a state call that wrote nothing
    // would be noticed.
    uint32_t agent = 1, edge = 0, type = 0;
    Run([&] {
        FrameSendMsg(m_bar, SKILL_BAR_MSG_SET_AGENT, kSkBarAgent, 0);
        GmSkBarGetState(m_bar, &agent, &edge, &type);
    });
    EXPECT_EQ(agent, kSkBarAgent);
    EXPECT_EQ(type, SKILL_BAR_TYPE_LOCKED) << "on a game map";
    Run([&] {
        FrameDestroy(m_bar);
        m_player->mission.map = MISSION_MAP_OUTPOST;
    });
    Make(100, 10, 384, 48);
    Run([&] { GmSkBarGetState(m_bar, &agent, &edge, &type); });
    EXPECT_EQ(type, SKILL_BAR_TYPE_UNLOCKED);
    // A newly made bar has no agent until it is told one. The variable still held 7 from the first
    // bar, so the 0 must come from the second.
    EXPECT_EQ(agent, 0u);
}

TEST_F(GmSkillBarFrame, EdgeAndAgentChangesReachEachSlotOnce) {
    Make(100, 10, 384, 48);
    // Recording frames stand in for the slots, under the slots' codes.
    Run([&] {
        for (uint32_t k = 0; k < 8; ++k) {
            FrameDestroy(FrameGetChild(m_bar, k));
            FrameCreate(m_bar, 0, k, CFrameLog::ClassA(), 0, nullptr);
        }
    });
    Tick(16);
    CFrameLog::Take();
    // How many of each message every slot got since the last call.
    const auto counts = [&](uint32_t msgId) {
        std::map<std::string, int> out;
        // The text before the first space identifies the frame, so lines are counted per frame. A
        // frame that received nothing has no entry: eight ones mean eight different slots with one
        // message each, and an empty list means that no slot was told.
        for (const std::string& line : CFrameLog::Take({msgId}))
            ++out[line.substr(0, line.find(' '))];
        std::vector<int> perSlot;
        for (const auto& [frame, count] : out)
            perSlot.push_back(count);
        return perSlot;
    };
    const std::vector<int> eachOnce(8, 1);
    float extent[2] = {1, 1};
    Run([&] {
        FrameGetScreenExtent(extent);
        Place(100, extent[1] - 60, 384, 48);
    });
    Tick(16);
    ASSERT_EQ(Edge(), SKILL_BAR_EDGE_TOP);
    EXPECT_EQ(counts(SKILL_SLOT_MSG_SET_MODE), eachOnce) << "lower to upper half";
    // The bar moves by 40 across and 20 down but stays near the top, so the edge is unchanged and
    // no mode message may go out.
    Run([&] { Place(140, extent[1] - 80, 384, 48); });
    Tick(16);
    EXPECT_EQ(counts(SKILL_SLOT_MSG_SET_MODE), std::vector<int>{}) << "same edge";
    Run([&] { FrameSendMsg(m_bar, SKILL_BAR_MSG_SET_AGENT, kSkBarAgent, 0); });
    // No tick comes between the send and the count, so the bar has to pass the agent on while it
    // handles the message.
    EXPECT_EQ(counts(SKILL_SLOT_MSG_SET_AGENT), eachOnce);
    Run([&] { FrameSendMsg(m_bar, SKILL_BAR_MSG_SET_AGENT, kSkBarAgent, 0); });
    EXPECT_EQ(counts(SKILL_SLOT_MSG_SET_AGENT), std::vector<int>{}) << "same agent";
}

// The nine-sliced art on the recording device: its quads span the bar grown
// by the mode's margins, and the texture runs mirrored on the right and top.
TEST_F(GmSkillBarFrame, TheArtSpansTheMarginsAndMirrorsByMode) {
    struct Art {
        float x0, y0, x1, y1;
        bool uRises, vRises;  // u with x, v with y
    };
    const auto art = [&] {
        // The bounds start inside out, so the first vertex sets all four. If the bar draws nothing
        // they stay at 1e9 and -1e9 and the comparisons fail.
        Art out{1e9f, 1e9f, -1e9f, -1e9f, true, true};
        Run([&] {
            uint32_t count = 0;
            const HGrModel* models = FrameContentGetModels(m_bar, 0, &count);
            float uAtX0 = 0, uAtX1 = 0, vAtY0 = 0, vAtY1 = 0;
            for (uint32_t i = 0; i < count; ++i)
                for (const GrSubmodel& sub : IGrModelFromHandle(models[i])->m_submodel) {
                    const auto* v = reinterpret_cast<const FrameQuadVertex*>(
                        sub.geoset->m_data->m_vertices.Ptr());
                    for (uint32_t q = 0; q < sub.geoset->m_data->m_vertexCount; ++q) {
                        // Each new extreme also stores the texture coordinate found there.
                        // Comparing the values at the two opposite sides then shows which way the
                        // texture runs.
                        if (v[q].x < out.x0)
                            out.x0 = v[q].x, uAtX0 = v[q].u;
                        if (v[q].x > out.x1)
                            out.x1 = v[q].x, uAtX1 = v[q].u;
                        if (v[q].y < out.y0)
                            out.y0 = v[q].y, vAtY0 = v[q].v;
                        if (v[q].y > out.y1)
                            out.y1 = v[q].y, vAtY1 = v[q].v;
                    }
                }
            out.uRises = uAtX0 < uAtX1;
            out.vRises = vAtY0 < vAtY1;
        });
        return out;
    };
    Make(100, 10, 384, 48);
    float extent[2] = {1, 1};
    Run([&] { FrameGetScreenExtent(extent); });
    struct Case {
        float x, y, width, height;
        uint32_t edge;
    };
    const Case cases[] = {
        {100, 10, 384, 48, SKILL_BAR_EDGE_BOTTOM},
        {10, 100, 48, 384, SKILL_BAR_EDGE_LEFT},
        {extent[0] - 60, 100, 48, 384, SKILL_BAR_EDGE_RIGHT},
        {100, extent[1] - 60, 384, 48, SKILL_BAR_EDGE_TOP},
    };
    // The bar is still at the bottom edge, whose mode has no mirror flags, so this is the
    // unmirrored reference. Comparing with it avoids assuming which way u and v normally run.
    const Art plain = art();
    for (const Case& c : cases) {
        Run([&] { Place(c.x, c.y, c.width, c.height); });
        Tick(16);
        // A wrong edge stops the test, since the margins and flags expected below are looked up by
        // that edge.
        ASSERT_EQ(Edge(), c.edge);
        const SkillBarMode& mode = GmSkBarGetMode(SKILL_BAR_TYPE_LOCKED, c.edge);
        const Art got = art();
        const std::string name = "edge " + std::to_string(c.edge);
        // In the bar's own units: the frame grown by the margins
        // {left, bottom, right, top}.
        EXPECT_FLOAT_EQ(got.x0, -mode.margins[0]) << name;
        EXPECT_FLOAT_EQ(got.y0, -mode.margins[1]) << name;
        EXPECT_FLOAT_EQ(got.x1, c.width + mode.margins[2]) << name;
        EXPECT_FLOAT_EQ(got.y1, c.height + mode.margins[3]) << name;
        // The inequality acts as an exclusive or: without the flag the direction must equal the
        // reference, and with it the direction must be reversed.
        EXPECT_EQ(got.uRises, plain.uRises != bool(mode.flags & SKILL_BAR_MIRROR_X)) << name;
        EXPECT_EQ(got.vRises, plain.vRises != bool(mode.flags & SKILL_BAR_MIRROR_Y)) << name;
    }
}

TEST_F(GmSkillBarFrame, GamepadHintsFollowTheGamepadMode) {
    Make(100, 10, 390, 48);
    const auto hints = [&] {
        uint32_t count = 0;
        Run([&] {
            // The hints are the bar's children 9 and 10, apart from the slots, which use codes 0
            // to 7.
            for (uint32_t code : {9u, 10u})
                count += FrameGetChild(m_bar, code) ? 1 : 0;
        });
        return count;
    };
    EXPECT_EQ(hints(), 0u);
    Run([&] {
        FrameEnableGamepad(true);
        FrameSetGamepadActive(true, 0);
    });
    // The hints are counted without a tick, so they must appear as part of the mode change itself;
    // the same holds for their removal below.
    EXPECT_EQ(hints(), 2u);
    // A one-row bar leaves the gap between slots 3 and 4; hint 10 sits on
    // slot 4.
    const std::vector<std::string> slots = Slots();
    EXPECT_EQ(slots[3], "144,0 48x48");
    // Cells are (390 - 6) / 8 = 48 wide, so slot 3 starts at 3 * 48 = 144 and slot 4 at 4 * 48 + 6
    // = 198.
    EXPECT_EQ(slots[4], "198,0 48x48");
    // The size the bar asks for has no gap: eight cells of (390 - 6) / 8 = 48
    // would not fit the height of 40.
    float out[2] = {};
    Run([&] {
        const float available[2] = {390, 40};
        FrameCalcSize(m_bar, available, out);
    });
    // The height limits the cell to 40, and the width asked for is 320, not 326, because the gap
    // is left out.
    EXPECT_FLOAT_EQ(out[0], 8 * 40);
    EXPECT_FLOAT_EQ(out[1], 40);
    Run([&] { FrameEnableGamepad(false); });
    EXPECT_EQ(hints(), 0u);
}

}  // namespace
