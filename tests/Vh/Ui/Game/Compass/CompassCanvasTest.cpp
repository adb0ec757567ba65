// The compass drawing layer: the disc mapping, clicks that become pings and
// one-point strokes, the ping limit, received strokes replayed 25 ms apart
// and faded, flags on the rim, stroke ids past the free queue, and the
// bounds on received strokes.
#include "Vh/Ui/Game/Compass/CompassCanvas.h"

#include "tests/TestUtil/Ui/CompassSourcesFake.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Drives the canvas with explicit times in milliseconds and catches what it would send. Presses
// and received data go in, Update moves the clock, sends queued points and rebuilds what is drawn,
// and the tests then read pings, strokes, intensities and flags back. Outgoing strokes and flags
// pass through the seams into the vectors of the running fixture, which s_test points to. Since
// only Update advances the canvas, the order and times of its calls decide what a test sees.
struct CanvasSent {
    uint32_t id;
    std::vector<std::pair<int32_t, int32_t>> points;
};
// A flag message as sent; infinite coordinates stand for taking the flag away.
struct CanvasFlagSent {
    uint32_t agent;
    float x, y;
};

class CompassCanvasTest : public ::testing::Test {
protected:
    // The seams are plain function pointers, so they reach the current test's vectors through this
    // pointer. It is set before the seams are installed and cleared after they are removed.
    static inline CompassCanvasTest* s_test = nullptr;
    static void DrawSend(uint32_t id, unsigned count, const int32_t (*points)[2]) {
        CanvasSent sent{id, {}};
        // The points are copied, because the pointer is the canvas's and its queue is emptied once
        // the batch is sent.
        for (unsigned k = 0; k < count; ++k)
            sent.points.emplace_back(points[k][0], points[k][1]);
        s_test->m_sent.push_back(sent);
    }
    static void FlagSend(uint32_t agent, float x, float y, uint32_t) {
        s_test->m_flagsSent.push_back(CanvasFlagSent{agent, x, y});
    }
    static unsigned HeroSlot(uint32_t agent) {
        // Slots count from 1 and 0 means no such hero: with heroes 501 and 502, agent 502 gives 2
        // and agent 999 gives 0.
        for (unsigned i = 0; i < s_test->m_heroes.size(); ++i)
            if (s_test->m_heroes[i] == agent)
                return i + 1;
        return 0;
    }
    static uint32_t HeroAgent(unsigned slot) {
        // The inverse of HeroSlot. Slot 0 wraps to the largest unsigned value, fails the bound and
        // gives 0 like any slot past the end.
        return slot - 1 < s_test->m_heroes.size() ? s_test->m_heroes[slot - 1] : 0;
    }

    void SetUp() override {
        s_test = this;
        m_oldSeams = CompassCanvasSetSeams(&m_seams);
    }
    void TearDown() override {
        CompassCanvasSetSeams(m_oldSeams);
        s_test = nullptr;
    }

    // A 256 x 256 layer whose centre is the world origin, north up.
    const CompassRect m_rect{0, 0, 256, 256};
    const CompassVec m_centre{0, 0};
    const CompassVec m_north{0, 1};
    CompassSourcesFake m_fake;
    CompassCanvasSeams m_seams{DrawSend, FlagSend, HeroSlot, HeroAgent};
    const CompassCanvasSeams* m_oldSeams = nullptr;
    std::vector<CanvasSent> m_sent;
    std::vector<CanvasFlagSent> m_flagsSent;
    std::vector<uint32_t> m_heroes;
};

TEST_F(CompassCanvasTest, DiscMappingRoundTripsAndClampsToTheRim) {
    // The rotations are unit vectors, two along the axes and two oblique, so a swapped or wrongly
    // signed component would spoil the round trip.
    const CompassVec rotations[] = {{0, 1}, {1, 0}, {0.6f, 0.8f}, {-0.8f, -0.6f}};
    const CompassVec centre{1000, -2000};
    for (CompassVec r : rotations) {
        CompassVec disc;
        ASSERT_TRUE(CompassCanvasWorldToDisc(m_rect, CompassVec{2500, -1000}, centre, r,
                                             COMPASS_DISC_RADIUS, &disc));
        const CompassVec back = CompassCanvasDiscToWorld(m_rect, disc, centre, r);
        EXPECT_NEAR(back.x, 2500, 0.5f) << r.x << "," << r.y;
        EXPECT_NEAR(back.y, -1000, 0.5f) << r.x << "," << r.y;
        EXPECT_TRUE(CompassCanvasInDisc(m_rect, disc));
    }
    CompassVec rim;
    // A false result means the point was moved to the rim; the output is still written and usable.
    EXPECT_FALSE(CompassCanvasWorldToDisc(m_rect, CompassVec{90000, 0}, m_centre, m_north,
                                          COMPASS_DISC_RADIUS, &rim));
    EXPECT_NEAR(rim.x, (0.5f + COMPASS_DISC_RADIUS) * 256, 0.01f) << "on the rim, east";
    EXPECT_NEAR(rim.y, 128, 0.01f);
    EXPECT_FALSE(CompassCanvasInDisc(m_rect, CompassVec{250, 128}));
    CompassVec nan;
    // Input that is not finite also returns false, and the output must still be finite so that
    // nothing undrawable reaches the vertices.
    EXPECT_FALSE(CompassCanvasWorldToDisc(m_rect, CompassVec{NAN, INFINITY}, m_centre, m_north,
                                          COMPASS_DISC_RADIUS, &nan));
    EXPECT_TRUE(std::isfinite(nan.x) && std::isfinite(nan.y));
}

TEST_F(CompassCanvasTest, ClickWithoutMovingPingsAndSendsOnePoint) {
    CCompassCanvas canvas(m_rect, 1000);
    canvas.Update(m_centre, m_north, 1000);
    const CompassVec point{128 + 40, 128};  // 40 / 256 of the disc east of the centre
    canvas.OnPress(point, false, COMPASS_FLAG_NONE, 1000);
    EXPECT_TRUE(canvas.IsDrawing());
    canvas.EndStroke(point);
    EXPECT_FALSE(canvas.IsDrawing());
    ASSERT_EQ(canvas.Pings().Count(), 1u);
    EXPECT_EQ(canvas.Pings()[0].color, COMPASS_PING_COLOR) << "a red ping";
    EXPECT_EQ(canvas.StrokeCount(), 0u) << "the click leaves no stroke";
    EXPECT_EQ(m_fake.sounds, std::vector<uint32_t>{COMPASS_PING_SOUND});
    // The points wait in a queue until an Update late enough sends them, here 300 ms after the
    // press.
    canvas.Update(m_centre, m_north, 1300);
    ASSERT_EQ(m_sent.size(), 1u);
    ASSERT_EQ(m_sent[0].points.size(), 1u) << "a one-point stroke";
    // Undoes the disc mapping, then divides by 96, the world units in one step of the sent integer
    // coordinates.
    const float world = 40.0f / 256 / COMPASS_WORLD_TO_DISC;
    EXPECT_EQ(m_sent[0].points[0].first, int32_t(std::round(world / 96)));
    EXPECT_EQ(m_sent[0].points[0].second, 0);
}

TEST_F(CompassCanvasTest, DrawnStrokeIsSentInBatches) {
    CCompassCanvas canvas(m_rect, 0);
    canvas.Update(m_centre, m_north, 0);
    canvas.OnPress(CompassVec{128, 128}, false, COMPASS_FLAG_NONE, 0);
    // Samples at 30, 60, 90, 120 and 150 ms are each more than 25 ms apart, so each adds a point.
    for (uint32_t t = 30, i = 1; i <= 5; ++i, t += 30)
        canvas.ExtendStroke(CompassVec{128.0f + float(i) * 10, 128}, t);
    // Only 10 ms after the sample at 150, so it moves that point to x = 190 and adds none. The
    // count is 1 + 5 + 1 = 7, where a separate point would make it 8.
    canvas.ExtendStroke(CompassVec{190, 128}, 160);  // within 25 ms: the last point follows
    canvas.EndStroke(CompassVec{195, 128});
    EXPECT_EQ(canvas.QueuedPoints(), 7u) << "start, five samples and the release";
    EXPECT_EQ(canvas.Pings().Count(), 0u) << "a drawn stroke is no ping";
    canvas.Update(m_centre, m_north, 300);
    ASSERT_EQ(m_sent.size(), 1u);
    EXPECT_EQ(m_sent[0].points.size(), 7u);
    EXPECT_EQ(canvas.QueuedPoints(), 0u);
    EXPECT_GT(canvas.Vertices().Count(), 0u) << "the own stroke is drawn";
}

TEST_F(CompassCanvasTest, NinthPingIsDropped) {
    CCompassCanvas canvas(m_rect, 0);
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(canvas.AddPing(CompassVec{float(i) * 100, 0}, COMPASS_PING_COLOR));
    // A received ping is refused too, so own and received pings share the limit of eight.
    EXPECT_FALSE(canvas.ReceivePing(1, 2, 0xff00ff00));
    EXPECT_EQ(canvas.Pings().Count(), 8u);
    canvas.Update(m_centre, m_north, 3100);
    EXPECT_EQ(canvas.Pings().Count(), 0u) << "pings live three seconds";
}

TEST_F(CompassCanvasTest, ReceivedStrokeReplaysAndFades) {
    CCompassCanvas canvas(m_rect, 0);
    std::vector<int32_t> raw;
    for (int k = 0; k < 40; ++k) {
        raw.push_back(k);
        raw.push_back(-k);
    }
    // Views the flat x, y sequence as pairs, the form in which ReceiveStroke takes its points.
    const auto* points = reinterpret_cast<const int32_t(*)[2]>(raw.data());
    canvas.ReceiveStroke(7, 3, 40, points, 0);
    ASSERT_NE(canvas.FindStroke(7, 3), nullptr);
    EXPECT_EQ(canvas.FindStroke(7, 3)->count, 40u);
    // Point k is due at 25 * (k + 1) ms: the first at 25, the second at 50 and the last, k = 39,
    // at 1000.
    canvas.Update(m_centre, m_north, 25);
    const TArray<float>& in = canvas.Intensities();
    ASSERT_EQ(in.Count(), 40u);
    EXPECT_GT(in[0], 0.99f) << "first point due at 25 ms";
    EXPECT_FLOAT_EQ(in[1], 0.0f) << "second point due 25 ms later";
    // The second point is 10 ms short of its time and fades in over the 25 ms before it, which
    // gives 0.6.
    canvas.Update(m_centre, m_north, 40);
    EXPECT_NEAR(canvas.Intensities()[1], 1 - 10.0f / 25, 1e-4) << "appearing";
    canvas.Update(m_centre, m_north, 1025);
    EXPECT_GT(canvas.Intensities()[39], 0.9f) << "the last point is there after 1 s";
    // The fade counts from the stroke's arrival, not from the point's own time: 3525 / 5000 =
    // 0.705, and 1 minus its square is about 0.503. Counting from 25 ms would give 0.51, outside
    // the tolerance.
    canvas.Update(m_centre, m_north, 3525);
    EXPECT_NEAR(canvas.Intensities()[0], 1 - 0.705f * 0.705f, 1e-3) << "fading by age";
    canvas.Update(m_centre, m_north, 5001);
    EXPECT_EQ(canvas.StrokeCount(), 0u) << "gone after five seconds";
}

TEST_F(CompassCanvasTest, ReceivedStrokesAreBounded) {
    CCompassCanvas canvas(m_rect, 0);
    // The lowest 32-bit value in each coordinate tests extreme positions as well as too many
    // points; multiplied by 96 it no longer fits 32 bits.
    std::vector<int32_t> raw(2 * (COMPASS_STROKE_POINTS + 10), INT32_MIN);
    const auto* points = reinterpret_cast<const int32_t(*)[2]>(raw.data());
    canvas.ReceiveStroke(1, 1, COMPASS_STROKE_POINTS + 10, points, 0);
    // More points for the same sender and id go to the existing stroke, which is already full, so
    // its count stays at the limit.
    canvas.ReceiveStroke(1, 1, 5, points, 0);
    EXPECT_EQ(canvas.FindStroke(1, 1)->count, COMPASS_STROKE_POINTS) << "the rest dropped";
    canvas.ReceiveStroke(2, 9, 1, points, 0);
    EXPECT_EQ(canvas.Pings().Count(), 1u) << "a one-point stroke is a ping";
    // Different senders make these separate strokes, four more than the canvas holds.
    for (uint32_t s = 0; s < COMPASS_STROKES + 4; ++s)
        canvas.ReceiveStroke(100 + s, 0, 2, points, 0);
    EXPECT_EQ(canvas.StrokeCount(), COMPASS_STROKES);
    canvas.Update(m_centre, m_north, 2000);
    for (const CompassVertex& v : canvas.Vertices())
        ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y));
}

TEST_F(CompassCanvasTest, OwnStrokeIdsContinueFromTheCounter) {
    CCompassCanvas canvas(m_rect, 0);
    std::vector<uint32_t> ids;
    uint32_t t = 0;
    for (int s = 0; s < 10; ++s) {
        canvas.OnPress(CompassVec{128, 128}, false, COMPASS_FLAG_NONE, t);
        // Read while the stroke is still being drawn.
        ids.push_back(canvas.OwnStrokeId());
        canvas.ExtendStroke(CompassVec{150, 128}, t + 30);
        canvas.EndStroke(CompassVec{160, 128});
        t += 300;
        canvas.Update(m_centre, m_north, t);  // sends the batch
    }
    // The first eight strokes use up the queue from 7 down to 0; the ninth and tenth take 0 and 1
    // from the counter, so ids can repeat.
    EXPECT_EQ(ids, (std::vector<uint32_t>{7, 6, 5, 4, 3, 2, 1, 0, 0, 1}));
}

TEST_F(CompassCanvasTest, FlagsOnTheRimAndSentForActiveHeroesOnly) {
    m_heroes = {501, 502};
    CCompassCanvas canvas(m_rect, 0);
    canvas.Update(m_centre, m_north, 0);
    // Agent 0 addresses flag 0, which belongs to no hero; a hero's agent addresses the flag of its
    // slot, so 502 places flag 2.
    canvas.SetFlag(0, 0, 20000, 0);  // far north of the centre
    ASSERT_TRUE(canvas.FlagPlaced(0));
    canvas.Update(m_centre, m_north, 10);
    EXPECT_NEAR(canvas.GetFlag(0).disc.x, 128, 0.01f);
    // Disc y grows upwards, so north is the larger value.
    EXPECT_NEAR(canvas.GetFlag(0).disc.y, (0.5f + COMPASS_DISC_RADIUS) * 256, 0.01f)
        << "on the rim in its direction";
    canvas.SetFlag(502, 10, 10, 0);
    EXPECT_TRUE(canvas.FlagPlaced(2));
    canvas.SetFlag(999, 10, 10, 0);
    EXPECT_FALSE(canvas.FlagPlaced(3)) << "no active hero: ignored";
    // COMPASS_FLAG_NONE clears the placed flags, 0 and 2. The three SetFlag calls before it sent
    // nothing, so these two messages are the only ones recorded.
    canvas.ClearFlags(COMPASS_FLAG_NONE);
    ASSERT_EQ(m_flagsSent.size(), 2u);
    EXPECT_EQ(m_flagsSent[0].agent, 0u);
    EXPECT_EQ(m_flagsSent[1].agent, 502u);
    EXPECT_TRUE(std::isinf(m_flagsSent[1].x));
    canvas.SetFlag(0, INFINITY, INFINITY, 0);
    EXPECT_FALSE(canvas.FlagPlaced(0)) << "an infinite position takes it away";
    m_flagsSent.clear();
    // The true marks a drop and the 1 is the armed flag, which HeroAgent turns into agent 501. The
    // point is 28 below the centre, so the world y sent is negative.
    canvas.OnPress(CompassVec{128, 100}, true, 1, 20);
    ASSERT_EQ(m_flagsSent.size(), 1u) << "a drop places the armed flag";
    EXPECT_EQ(m_flagsSent[0].agent, 501u);
    EXPECT_NEAR(m_flagsSent[0].y, -28.0f / 256 / COMPASS_WORLD_TO_DISC, 1.0f);
    // With no heroes left, HeroAgent gives 0 for slot 1, and the count stays at the one message
    // from the drop before.
    m_heroes.clear();
    canvas.OnPress(CompassVec{128, 100}, true, 1, 30);
    EXPECT_EQ(m_flagsSent.size(), 1u) << "the armed flag's hero is gone: nothing sent";
}

}  // namespace
