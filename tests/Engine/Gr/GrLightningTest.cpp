// Lightning with a seeded source: a run's invariants and golden trace, the
// bolt cap, straight vertical bolts, one-segment bolts, the clamp of long
// frames, masks, and every refused description from a model file.
#include "Engine/Gr/GrLightning.h"

#include "Engine/Gr/GrTransform.h"
#include "tests/Engine/Gr/GrEffectFill.h"
#include "tests/TestUtil/Golden.h"
#include "tests/TestUtil/Gr/GrDeviceFixture.h"
#include "tests/TestUtil/Gr/GrSceneObjects.h"
#include "tests/TestUtil/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <utility>

namespace {

// Drives the lightning effect through its public calls and checks the bolt geometry that comes
// out. The fixture seeds the random source and fixes the view, then a test creates an effect, adds
// sources and targets, updates it and fills its buffers for inspection. A bolt of n segments is
// expected to have 2 * (n + 1) vertices and 6 * n indices, and the counts in the tests follow from
// that.
constexpr float LIGHTNING_NAN = std::numeric_limits<float>::quiet_NaN();

// A description that creation accepts. The refusal test spoils one field of it at a time, so it
// has to stay valid as it stands.
GrLightningDesc LightningDesc(uint32_t segments = 8) {
    GrLightningDesc d{};
    d.lifetime = {0.2f, 0.6f};
    d.flags = GR_LIGHTNING_OWN_SCROLL;
    d.flickerRate = 10.0f;
    d.segments = segments;
    d.scrollRate = 2.0f;
    d.textureLength = 4.0f;
    d.halfWidth = 0.25f;
    d.amplitude = 0.3f;
    return d;
}

// A spread of {0, 0} keeps the bolt's end on the point itself, which the vertical test needs to
// know where the line runs.
GrLightningEnd End(uint32_t shape, const Coord3f& at, GrEffectMinMax spread = {0.0f, 1.0f}) {
    return {shape, spread, at};
}

class GrLightningTest : public CGrRecordedDeviceTest {
protected:
    void SetUp() override {
        CGrRecordedDeviceTest::SetUp();
        // The golden trace depends on this seed and on the order of the random draws after it. A
        // new seed, or one more draw before the run, changes the recorded hashes.
        GrEffectSeedRandom(11);
        GrMatrixSetIdentity(&m_identity);
        GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, {30, -30, 5}, {0, 0, 0}, {0, 0, 1});
        m_view = *GrTransformGetMatrix(GR_TRANSFORM_VIEW);
    }
    void TearDown() override {
        // The effects are closed while the base fixture's device still exists.
        m_kept.CloseAll();
        CGrRecordedDeviceTest::TearDown();
    }
    // A refused description gives null here and nothing is kept, so callers can assert on the
    // result.
    HGrLightning Make(const GrLightningDesc& desc) {
        HGrLightning l = GrLightningCreate(desc);
        return l ? m_kept.Keep(l) : nullptr;
    }
    GrTestFill Fill(HGrLightning l) {
        return GrTestFillDynamic(HandleFrom(l), &m_identity, &m_view);
    }

    GrMatrix m_identity;
    GrMatrix m_view;
    CGrSceneObjects m_kept;
};

TEST_F(GrLightningTest, SeededRunStaysSoundAndMatchesItsTrace) {
    HGrLightning l = Make(LightningDesc());
    ASSERT_TRUE(l);
    ASSERT_EQ(GrLightningAddSource(l, End(GR_LIGHTNING_DISC, {0, 0, 0}), 0.1f, 0x7), 0);
    ASSERT_EQ(GrLightningAddSource(l, End(GR_LIGHTNING_HEMISPHERE, {0, 5, 0}), 0.15f, 0x6), 1);
    ASSERT_EQ(GrLightningAddSource(l, End(GR_LIGHTNING_BALL, {5, 0, 0}, {0.5f, 1.0f}), 0.2f, 0x1),
              2);
    ASSERT_EQ(GrLightningAddTarget(l, End(GR_LIGHTNING_BALL, {10, 0, 3})), 0);
    ASSERT_EQ(GrLightningAddTarget(l, End(GR_LIGHTNING_DISC, {0, 10, 3})), 1);
    ASSERT_EQ(GrLightningAddTarget(l, End(GR_LIGHTNING_HEMISPHERE, {-8, -8, 0})), 2);
    // The ramp ends at 0.6 seconds, the longest lifetime in LightningDesc.
    const float times[2] = {0.0f, 0.6f};
    const uint32_t colors[2] = {0xFFFFFFFF, 0x00202080};
    ASSERT_TRUE(GrLightningSetColorRamp(l, 2, times, colors));
    std::ostringstream trace;
    for (int step = 0; step < 90; ++step) {
        // Halfway through, target 0 moves from x = 10 to x = 12, so the trace also covers a target
        // changed during a run.
        if (step == 45) {
            ASSERT_TRUE(GrLightningSetTarget(l, 0, End(GR_LIGHTNING_BALL, {12, 0, 3})));
        }
        // The third argument masks the sources and the fourth the live targets. From step 60 on
        // the target mask is 0x3, which takes target 2 out of play.
        GrLightningUpdate(l, 1.0f / 30.0f, 0x7, step < 60 ? 0x7 : 0x3);
        GrTestFill fill = Fill(l);
        ASSERT_EQ(fill.positionsFinal, 0u);
        ASSERT_NO_FATAL_FAILURE(GrTestExpectSound(fill));
        uint32_t bolts = GrLightningGetBoltCount(l);
        // Eight segments make 2 * 9 = 18 vertices and 6 * 8 = 48 indices per bolt.
        ASSERT_EQ(fill.vertexCount, bolts * 18);
        ASSERT_EQ(fill.indices.size(), bolts * 48u);
        // True at steps 9, 19 and so on up to 89, so the trace has nine lines, labelled 10 to 90.
        if (step % 10 == 9)
            trace << "step " << step + 1 << " bolts " << bolts << " hash " << GrTestHash(fill)
                  << "\n";
    }
    GoldenCompare(GoldenPath("tests/Engine/Gr/Golden", "LightningRun"), trace.str());
}

// A source firing every 10 ms at bolts that live a long time stops at the
// cap that keeps 254-segment bolts within 16-bit indices (logged once).
TEST_F(GrLightningTest, BoltsCappedForSixteenBitIndices) {
    CLogCapture log;
    GrLightningDesc desc = LightningDesc(GR_LIGHTNING_MAX_SEGMENTS);
    // Bolts that live 100 seconds outlast the five simulated ones, so none expires and makes room
    // below the cap.
    desc.lifetime = {100.0f, 100.0f};
    HGrLightning l = Make(desc);
    ASSERT_EQ(GrLightningAddSource(l, End(GR_LIGHTNING_BALL, {0, 0, 0}), 0.0f, 0x1), 0);
    ASSERT_EQ(GrLightningAddTarget(l, End(GR_LIGHTNING_BALL, {9, 9, 9})), 0);
    for (int step = 0; step < 5; ++step)
        GrLightningUpdate(l, 1.0f, 1, 1);
    // At 254 segments a bolt has 2 * 255 = 510 vertices. 128 bolts take 65280 of them, and one
    // more would pass what a 16-bit index can reach. Five seconds at 10 ms would ask for about 500
    // bolts.
    EXPECT_EQ(GrLightningGetBoltCount(l), GrLightningMaxBolts(GR_LIGHTNING_MAX_SEGMENTS));
    GrTestFill fill = Fill(l);
    ASSERT_NO_FATAL_FAILURE(GrTestExpectSound(fill));
    EXPECT_EQ(log.Drain().size(), 1u);
}

// A bolt straight up has no lateral axes: every cross-section is centred on
// the line. One segment makes four vertices and two triangles.
TEST_F(GrLightningTest, VerticalAndOneSegmentBolts) {
    for (uint32_t segments : {1u, 6u}) {
        SCOPED_TRACE(segments);
        HGrLightning l = Make(LightningDesc(segments));
        ASSERT_EQ(GrLightningAddSource(l, End(GR_LIGHTNING_BALL, {1, 2, 0}, {0, 0}), 1.0f, 1), 0);
        ASSERT_EQ(GrLightningAddTarget(l, End(GR_LIGHTNING_BALL, {1, 2, 10}, {0, 0})), 0);
        // One frame of a second at a period of one second fires a single bolt.
        GrLightningUpdate(l, 1.0f, 1, 1);
        ASSERT_EQ(GrLightningGetBoltCount(l), 1u);
        GrTestFill fill = Fill(l);
        ASSERT_EQ(fill.vertexCount, 2 * (segments + 1));
        ASSERT_EQ(fill.indices.size(), 6u * segments);
        // Pairs vertices 1 and 2, 3 and 4, and so on, leaving out the first and the last vertex.
        // One segment gives four vertices and so one pair, six segments give fourteen and six
        // pairs. The height is not compared, since it changes along the bolt.
        for (uint32_t i = 1; i + 1 < fill.vertexCount; i += 2) {
            const Coord3f& a = fill.Vertex(i).position;
            const Coord3f& b = fill.Vertex(i + 1).position;
            EXPECT_NEAR((a.x + b.x) / 2, 1.0f, 1e-5f);
            EXPECT_NEAR((a.y + b.y) / 2, 2.0f, 1e-5f);
        }
    }
}

// A frame longer than a second counts as one; an empty live-target mask
// runs the timer down without bolts; a clear source bit fires nothing.
TEST_F(GrLightningTest, LongFramesAndMasks) {
    HGrLightning l = Make(LightningDesc());
    ASSERT_EQ(GrLightningAddSource(l, End(GR_LIGHTNING_BALL, {0, 0, 0}), 0.5f, 1), 0);
    ASSERT_EQ(GrLightningAddTarget(l, End(GR_LIGHTNING_BALL, {4, 0, 0})), 0);
    EXPECT_FALSE(GrLightningUpdate(l, 5.0f, 1, 0));
    EXPECT_FALSE(GrLightningUpdate(l, 5.0f, 0, 1));
    EXPECT_TRUE(GrLightningUpdate(l, 5.0f, 1, 1));
    // One second at a period of 0.5 has room for two shots, where an unclamped five seconds would
    // have room for ten.
    EXPECT_LE(GrLightningGetBoltCount(l), 2u);
    EXPECT_GE(GrLightningGetBoltCount(l), 1u);
}

TEST_F(GrLightningTest, RefusesBadDescriptions) {
    HGrLightning l = Make(LightningDesc());
    ASSERT_TRUE(l);
    ASSERT_EQ(GrLightningAddSource(l, End(GR_LIGHTNING_BALL, {0, 0, 0}), 0.1f, 1), 0);
    // Each refusal fails, logs one line and leaves the effect as it was.
    auto expectRefused = [](const char* name, auto call) {
        SCOPED_TRACE(name);
        CLogCapture log;
        EXPECT_TRUE(call());
        EXPECT_EQ(log.Drain().size(), 1u);
    };
    using DescChange = void (*)(GrLightningDesc&);
    // Lambdas without captures convert to this plain function pointer. LIGHTNING_NAN can still be
    // used in them because it is a namespace constant.
    const std::pair<const char*, DescChange> descs[] = {
        {"0 segments", [](GrLightningDesc& d) { d.segments = 0; }},
        {"255 segments", [](GrLightningDesc& d) { d.segments = 255; }},
        {"lifetime max 0",
         [](GrLightningDesc& d) {
             d.lifetime = {0, 0};
         }},
        {"lifetime reversed",
         [](GrLightningDesc& d) {
             d.lifetime = {2, 1};
         }},
        {"texture length 0", [](GrLightningDesc& d) { d.textureLength = 0; }},
        {"flicker NaN", [](GrLightningDesc& d) { d.flickerRate = LIGHTNING_NAN; }},
    };
    for (const auto& [name, change] : descs) {
        GrLightningDesc d = LightningDesc();
        change(d);
        expectRefused(name, [&] { return !GrLightningCreate(d); });
    }
    const float time = 0.0f;
    const uint32_t color = 0;
    expectRefused("source shape", [&] {
        return GrLightningAddSource(l, End(3, {0, 0, 0}), 0.1f, 1) < 0;
    });
    // NaN makes every ordered comparison false, so a range check has to be written to reject it
    // explicitly or by failing the accepting test.
    expectRefused("source period NaN", [&] {
        return GrLightningAddSource(l, End(0, {0, 0, 0}), LIGHTNING_NAN, 1) < 0;
    });
    expectRefused("target spread reversed", [&] {
        return GrLightningAddTarget(l, End(0, {0, 0, 0}, {2, 1})) < 0;
    });
    expectRefused("target point NaN", [&] {
        return GrLightningAddTarget(l, End(0, {LIGHTNING_NAN, 0, 0})) < 0;
    });
    expectRefused("no such source", [&] {
        return !GrLightningSetSource(l, 4, End(0, {0, 0, 0}), 0.1f, 1);
    });
    // The effect has no target yet, so even index 0 is refused. This has to run before the loop
    // below adds any.
    expectRefused("no such target", [&] { return !GrLightningSetTarget(l, 0, End(0, {0, 0, 0})); });
    expectRefused("ramp of no keys", [&] { return !GrLightningSetColorRamp(l, 0, &time, &color); });
    // The 33rd target is refused; the 32 before it are kept.
    for (uint32_t i = 0; i < GR_LIGHTNING_MAX_ENDS; ++i)
        ASSERT_EQ(GrLightningAddTarget(l, End(0, {float(i), 0, 0})), int(i));
    // The loop above got indices from 0 up, which also shows that the two targets refused earlier
    // took no slot.
    expectRefused("33rd target", [&] { return GrLightningAddTarget(l, End(0, {0, 0, 0})) < 0; });
}

}  // namespace
