// The mission progress block on the frame harness, fed by the mission
// client's own bar records: entries fade in and out with the bars, meters
// show the fraction, rate and colours, the block turns its entries upright
// when it is taller than wide, one mission eases its meters on a spring, and
// a bar gone before the read leaves its entry as it was.
#include "Vh/Ui/Game/GmMissionProgress.h"

#include "Engine/Controls/CtlProgress.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Text/Text.h"
#include "Vh/Mission/Cli/MissionCliContext.h"
#include "Vh/Mission/Cli/MissionState.h"
#include "tests/TestUtil/Event/GameThread.h"
#include "tests/TestUtil/Frame/FrameHarness.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Mission/MissionRecord.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

constexpr uint32_t MP_TEST_BLOCK = 90;
constexpr uint32_t MP_TEST_LABEL_TEXT = 501;
constexpr uint32_t MP_TEST_TIP_TEXT = 502;

class GmMissionProgressFrame : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        TestFont();
        StringFiles().PutStrings({{MP_TEST_LABEL_TEXT, u"Morale"}, {MP_TEST_TIP_TEXT, u"Tip"}});
        Run([this] {
            MissionCliInstall();
            MissionCliContext* context = MissionCliGetContext();
            m_missionBefore = context->m_missionId;
            context->m_missionId = 0;
            m_block =
                FrameCreate(0, 0, MP_TEST_BLOCK, GmMissionProgressProc, 0, u"MissionProgress");
        });
        Place(10, 10, 400, 100);
    }
    void TearDown() override {
        Run([this] {
            FrameDestroy(m_block);
            MissionCliContext* context = MissionCliGetContext();
            MsnBarsClear(context->bars);
            context->m_missionId = m_missionBefore;
            MissionCliUninstall();
        });
        Tick(0);
        CFrameHarness::TearDown();
        CGameThread::Stop();
    }
    void Place(float x, float y, float width, float height) {
        Run([&] {
            const float offset[2] = {x, y}, size[2] = {width, height};
            FrameSetRect(m_block, offset, size);
        });
        Tick(16);
    }
    // Adds bar id through the mission client (its broadcast reaches the block).
    void Add(uint32_t id, float fill, float rate = 0.0f, bool texts = true) {
        Run([&] {
            const std::u16string label = texts ? TextEncodeId(MP_TEST_LABEL_TEXT) : u"";
            const std::u16string tip = texts ? TextEncodeId(MP_TEST_TIP_TEXT) : u"";
            MsnBarsRecv(
                MissionCliGetContext()->bars,
                MissionRecord(416, {id, label, tip, 2, rate, fill, 0xFF112233u, 0xFF445566u})
                    .data());
        });
    }
    void Remove(uint32_t id) {
        Run([&] { MsnBarsRecv(MissionCliGetContext()->bars, MissionRecord(417, {id}).data()); });
    }
    // Sets the fill as stored (past the client's own checks) and tells the HUD.
    void SetFill(uint32_t id, float fill) {
        Run([&] {
            MissionCliGetContext()->bars->bars[id]->fill = fill;
            FrameBroadcastWords(MISSION_UI_BAR_CHANGED - FRAME_MSG_GAME, {id});
        });
    }
    FrameId Entry(uint32_t id) {
        FrameId entry = 0;
        Run([&] { entry = FrameGetChild(m_block, id); });
        return entry;
    }
    float Opacity(uint32_t id) {
        float opacity = -1;
        Run([&] {
            const FrameId entry = FrameGetChild(m_block, id);
            opacity = entry ? FrameGetOpacity(entry) : -1;
        });
        return opacity;
    }
    FrameId Control(uint32_t id) {
        FrameId control = 0;
        Run([&] {
            const FrameId entry = FrameGetChild(m_block, id);
            const FrameId meter = entry ? FrameGetChild(entry, GM_MISSION_PROGRESS_CHILD_METER) : 0;
            control = meter ? FrameGetChild(meter, GM_MISSION_PROGRESS_CHILD_CONTROL) : 0;
        });
        return control;
    }
    uint32_t Value(uint32_t id) {
        const FrameId control = Control(id);
        uint32_t value = UINT32_MAX;
        Run([&] {
            if (control)
                FrameSendMsg(control, CTL_PROGRESS_MSG_GET_VALUE, 0,
                             reinterpret_cast<uintptr_t>(&value));
        });
        return value;
    }
    // The entry's rectangle against the block: x, y, width, height.
    std::vector<float> Rect(uint32_t id) {
        std::vector<float> out;
        Run([&] {
            const FrameId entry = FrameGetChild(m_block, id);
            if (!entry)
                return;
            float rect[4], own[4];
            FrameGetRects(entry, rect, nullptr, nullptr);
            FrameGetRects(m_block, own, nullptr, nullptr);
            out = {rect[0] - own[0], rect[1] - own[1], rect[2] - rect[0], rect[3] - rect[1]};
        });
        return out;
    }
    bool LabelShown(uint32_t id) {
        bool shown = false;
        Run([&] {
            const FrameId entry = FrameGetChild(m_block, id);
            const FrameId label = entry ? FrameGetChild(entry, GM_MISSION_PROGRESS_CHILD_LABEL) : 0;
            shown = label && FrameIsShown(label);
        });
        return shown;
    }
    std::u16string LabelCoded(uint32_t id) {
        std::u16string text;
        Run([&] {
            const FrameId entry = FrameGetChild(m_block, id);
            const FrameId label = entry ? FrameGetChild(entry, GM_MISSION_PROGRESS_CHILD_LABEL) : 0;
            if (label)
                FrameSendMsg(label, CTLTEXT_MSG_GET_CODED, 0, reinterpret_cast<uintptr_t>(&text));
        });
        return text;
    }

    FrameId m_block = 0;
    uint32_t m_missionBefore = 0;
};

// An added bar fades in over 0.2 s; removed before that, it fades out from
// full opacity over 0.3 s and is destroyed; adding it again while it fades
// out only fades it in again.
TEST_F(GmMissionProgressFrame, BarsFadeInAndOutWithTheMissionClient) {
    Add(3, 0.5f);
    ASSERT_TRUE(Entry(3));
    EXPECT_FLOAT_EQ(Opacity(3), 0.0f);
    Tick(100);
    EXPECT_GT(Opacity(3), 0.0f);
    EXPECT_LT(Opacity(3), 1.0f);
    Remove(3);
    EXPECT_FLOAT_EQ(Opacity(3), 1.0f);
    Tick(300);  // a tick this long is taken whole
    Tick(16);
    EXPECT_FALSE(Entry(3));

    Add(4, 0.5f);
    Tick(300);
    const FrameId entry = Entry(4);
    EXPECT_FLOAT_EQ(Opacity(4), 1.0f);
    Remove(4);
    Tick(100);
    Add(4, 0.5f);
    EXPECT_EQ(Entry(4), entry);
    Tick(300);
    Tick(300);
    EXPECT_EQ(Entry(4), entry);
    EXPECT_FLOAT_EQ(Opacity(4), 1.0f);
}

// Outside the smoothing mission the meter jumps to fraction x 2048: below 0
// is empty, above 1 passes on above 2048, a fraction that is not a number
// counts as 0; the rate counts the value on at rate x 2048 a second.
TEST_F(GmMissionProgressFrame, MetersShowTheFractionAndCountAtTheRate) {
    Add(1, 0.5f);
    EXPECT_EQ(Value(1), 1024u);
    struct Row {
        float fill;
        uint32_t value;
    };
    const Row rows[] = {{-0.5f, 0},
                        {0.25f, 512},
                        {1.5f, 3072},
                        {std::numeric_limits<float>::quiet_NaN(), 0},
                        {std::numeric_limits<float>::infinity(), 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fill);
        SetFill(1, row.fill);
        EXPECT_EQ(Value(1), row.value);
    }
    Tick(300);  // a long tick leaves no time carried over to the next
    Add(2, 0.0f, 0.25f);
    Tick(500);
    EXPECT_NEAR(double(Value(2)), 256.0, 2.0);
}

// A wide block stacks horizontal entries with labels; turned taller than
// wide, every entry turns upright, hides its label and joins a row, from
// the left edge and the bottom when the block sits in the lower left.
TEST_F(GmMissionProgressFrame, ATallBlockTurnsItsEntriesUpright) {
    Add(1, 0.5f);
    Add(2, 0.5f);
    Tick(16);
    const std::vector<float> first = Rect(1), second = Rect(2);
    ASSERT_EQ(first.size(), 4u);
    ASSERT_EQ(second.size(), 4u);
    EXPECT_TRUE(LabelShown(1));
    EXPECT_FLOAT_EQ(first[0], 0);
    EXPECT_FLOAT_EQ(first[1], 0);
    EXPECT_FLOAT_EQ(first[2], 400);
    EXPECT_GT(first[3], GM_MISSION_PROGRESS_METER_THICKNESS);
    EXPECT_FLOAT_EQ(second[1], first[3] + GM_MISSION_PROGRESS_ROW_GAP);

    Place(10, 10, 100, 400);
    Tick(16);
    EXPECT_FALSE(LabelShown(1));
    EXPECT_FALSE(LabelShown(2));
    EXPECT_EQ(Rect(1), (std::vector<float>{0, 0, GM_MISSION_PROGRESS_METER_THICKNESS, 400}));
    EXPECT_EQ(Rect(2), (std::vector<float>{
                           GM_MISSION_PROGRESS_METER_THICKNESS + GM_MISSION_PROGRESS_COLUMN_GAP, 0,
                           GM_MISSION_PROGRESS_METER_THICKNESS, 400}));

    // In the upper right the row starts from the right edge, against the top.
    Place(900, 300, 100, 400);
    Tick(16);
    EXPECT_EQ(Rect(1), (std::vector<float>{100 - GM_MISSION_PROGRESS_METER_THICKNESS, 0,
                                           GM_MISSION_PROGRESS_METER_THICKNESS, 400}));
}

// In the smoothing mission the meter eases on the spring (0.5 s): 0.3 s
// ticks after the fraction went from 0 to 1 show 644 and then 1371 of 2048;
// the rate is not passed on.
TEST_F(GmMissionProgressFrame, OnlyTheSmoothingMissionEasesTheMeter) {
    Run([] { MissionCliGetContext()->m_missionId = GM_MISSION_PROGRESS_SMOOTH_MISSION; });
    Add(1, 0.0f, 0.5f);
    Tick(300);  // long ticks are taken whole
    SetFill(1, 1.0f);
    EXPECT_EQ(Value(1), 0u);
    Tick(300);
    EXPECT_EQ(Value(1), 644u);
    Tick(300);
    EXPECT_EQ(Value(1), 1371u);
    for (int i = 0; i < 20; ++i)
        Tick(300);
    EXPECT_EQ(Value(1), 2048u);

    float velocity = 0;
    float shown = 0;
    for (int i = 0; i < 100; ++i) {
        const float next = GmMissionProgressSpring(shown, 1.0f, &velocity, 0.05f, 0.5f);
        EXPECT_GE(next, shown);  // critically damped: no overshoot
        EXPECT_LE(next, 1.0f + 1e-6f);
        shown = next;
    }
}

// A bar the server removed before the entry read it leaves the entry as it
// was, logged once; an empty label is an empty text.
TEST_F(GmMissionProgressFrame, ABarGoneBeforeTheReadLeavesTheEntryAsItWas) {
    Add(5, 0.75f);
    Add(6, 0.5f, 0.0f, false);
    EXPECT_EQ(LabelCoded(6), u"");
    std::u16string before = LabelCoded(5);
    EXPECT_FALSE(before.empty());
    CLogCapture log;
    Run([] { MsnBarsClear(MissionCliGetContext()->bars); });
    for (int i = 0; i < 2; ++i)
        Run([] { FrameBroadcastWords(MISSION_UI_BAR_CHANGED - FRAME_MSG_GAME, {5}); });
    EXPECT_EQ(Value(5), 1536u);
    EXPECT_EQ(LabelCoded(5), before);
    size_t lines = 0;
    for (const std::u16string& line : log.DrainText())
        lines += line.find(u"bar 5 is gone") != std::u16string::npos;
    EXPECT_EQ(lines, 2u);  // once for the entry, once for its meter
}

}  // namespace
