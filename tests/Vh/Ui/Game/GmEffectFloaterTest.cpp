// The effect floater: its tracks' curves and keys as a table, and the frame
// on a stepped frame clock: the end reported once, the model placed, scaled
// and faded as its tracks say, fractions of the parent with the relative
// style.
#include "Vh/Ui/Game/GmEffectFloater.h"

#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTransform.h"
#include "tests/TestUtil/Frame/FrameHarness.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A key is {duration, curve, value}. The duration is the time from the previous key to this one,
// and the curve shapes that same stretch: 0 steps, 1 is linear, 2 cubic, 3 a cube root.
TEST(GmEffectFloaterTrack, KeysAndCurves) {
    using K = EffectFloaterKey;
    const K one[] = {{5.0f, 1, 0.7f}};
    // Half way through, the cube root of 0.5 is about 0.794, so the value is 0.25 + 1.35 * 0.794,
    // about 1.3215.
    const K ease3[] = {{0, 0, 0.25f}, {0.2f, 3, 1.6f}};
    const K ease2[] = {{0, 0, 0}, {1, 2, 8}};
    // The 9 of the first key is ignored, so the keys lie at 0, 2 and 4 seconds. Time 1 gives 5,
    // and time 3 falls in the step stretch, which holds 10 until the last key is reached.
    const K linear[] = {{9.0f, 2, 0}, {2, 1, 10}, {2, 0, 20}};
    // Key 2 has no duration: the track jumps to 5 at t = 1.
    const K jump[] = {{0, 0, 0}, {1, 1, 1}, {0, 1, 5}, {1, 1, 6}};
    struct Case {
        const char* name;
        const K* keys;
        uint32_t count;
        float t, want;
    };
    const Case cases[] = {
        {"one key, before", one, 1, 0, 0.7f},
        {"one key, later", one, 1, 10, 0.7f},
        {"cube root ease at half time", ease3, 2, 0.1f, 1.3215f},
        {"cube root ease at its end", ease3, 2, 0.2f, 1.6f},
        {"cubic ease at half time", ease2, 2, 0.5f, 1},
        {"the first key's duration is not read", linear, 3, 1, 5},
        {"a step segment holds the earlier value", linear, 3, 3, 10},
        {"past the end", linear, 3, 100, 20},
        {"before the zero-length key", jump, 4, 0.5f, 0.5f},
        {"at the zero-length key's time", jump, 4, 1, 5},
        {"after it", jump, 4, 1.5f, 5.5f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(GmEffectFloaterTrackValue(c.keys, c.count, c.t), c.want, 1e-3) << c.name;
    // The arguments are curve, start value, end value and fraction; even at 0.9 of the way the
    // start value 2 is held.
    EXPECT_EQ(GmEffectFloaterEase(7, 2, 9, 0.9f), 2) << "an unknown curve steps";
}

// At file scope because the frame procedure is a plain function without access to the fixture;
// SetUp clears it, or notes would carry over between tests.
std::vector<uint32_t> s_efNotes;
// Stands in for the floater's owner. It consumes notifications and records only ids from
// FRAME_NOTIFY_EX up, so lower ones do not disturb the counts in the tests.
uint32_t EfParentProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_NOTIFY) {
        const uint32_t id = reinterpret_cast<const FrameMsgNotify*>(p1)->notifyId;
        if (id >= FRAME_NOTIFY_EX)
            s_efNotes.push_back(id);
        return 0;
    }
    return FrameDefProc(hdr, p1, p2);
}

// Fixture with one model and a 400 x 200 parent. Tests create a floater, step the clock, then
// compare the state it reports with the transform and colour the model really has.
class GmEffectFloaterFrame : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        s_efNotes.clear();
        Run([this] {
            // The outline is centred on the origin, so model point (0, 0) shows the position and
            // (16, 8) shows the scale. It is white, so a change in the colour comes from the
            // opacity.
            const float quad[4] = {-16, -8, 16, 8};
            m_model = FrameModelCreateOutline(quad, 0xffffffff, 0xffffffff);
            m_parent = FrameCreate(FrameRootId(), 0, 5, EfParentProc, 0, u"Parent");
            const float offset[2] = {0, 0}, size[2] = {400, 200};
            FrameSetRect(m_parent, offset, size);
        });
    }
    // The parent frame is destroyed before the fixture gives up its handle to the model the
    // floater draws.
    void TearDown() override {
        Run([this] {
            FrameDestroy(m_parent);
            HandleClose(HandleFrom(m_model));
        });
        CFrameHarness::TearDown();
    }
    FrameId Create(uint32_t styles, const EffectFloaterKey* opacity, uint32_t opacityCount,
                   const EffectFloaterKey2* position, uint32_t positionCount,
                   const EffectFloaterKey* scale, uint32_t scaleCount) {
        FrameId floater = 0;
        Run([&] {
            // The model's rect is 32 x 16 and the size asked for is 64 x 32, so scale 1 already
            // doubles the model. Each track is a pointer and a count, and the key arrays belong to
            // the test, where they stay alive throughout.
            const EffectFloaterCreate create{m_model,      {-16, -8, 16, 8}, {64, 32},      opacity,
                                             opacityCount, position,         positionCount, scale,
                                             scaleCount};
            floater = FrameCreate(m_parent, styles, 1, GmEffectFloaterProc,
                                  reinterpret_cast<uintptr_t>(&create), u"Floater");
            const float offset[2] = {0, 0}, size[2] = {400, 200};
            FrameSetRect(floater, offset, size);
        });
        return floater;
    }
    EffectFloaterState State(FrameId floater) {
        EffectFloaterState state{};
        Run([&] { EXPECT_TRUE(GmEffectFloaterGetState(floater, &state)); });
        return state;
    }
    // Where the drawn model puts a model point, and its colour.
    Coord3f Place(float x, float y) {
        Coord3f p{};
        Run([&] {
            // The push and the pop must stay paired, so that loading the model's transform does
            // not leak into later drawing or later calls.
            GrTransformPush(GR_TRANSFORM_WORLD);
            GrModelLoadTransform(m_model, 0);
            p = GrMatrixTransformPoint(*GrTransformGetMatrix(GR_TRANSFORM_WORLD), Coord3f{x, y, 0});
            GrTransformPop(GR_TRANSFORM_WORLD, 1);
        });
        return p;
    }
    uint32_t Color() {
        uint32_t color = 0;
        Run([&] { color = IGrModelFromHandle(m_model)->m_submodel[0].color; });
        return color;
    }
    uint32_t Drawn(FrameId floater) {
        uint32_t count = 0;
        // Only the count is wanted; the returned models are ignored.
        Run([&] { FrameContentGetModels(floater, EFFECT_FLOATER_CONTENT_LAYER, &count); });
        return count;
    }

    HGrModel m_model = nullptr;
    FrameId m_parent = 0;
};

// A lone key's duration is not counted, so the total is 0 despite the 3s. The first tick ends the
// floater, and the two after it must not notify again.
TEST_F(GmEffectFloaterFrame, OneKeyTracksEndOnTheFirstTickAndNotifyOnce) {
    const EffectFloaterKey opacity[] = {{3, 1, 0.5f}};
    const EffectFloaterKey2 position[] = {{3, 1, 100, 50}};
    const EffectFloaterKey scale[] = {{3, 1, 2}};
    const FrameId floater = Create(0, opacity, 1, position, 1, scale, 1);
    EXPECT_EQ(State(floater).total, 0);
    Tick(250);
    Tick(250);
    Tick(250);
    EXPECT_EQ(s_efNotes, std::vector<uint32_t>{EFFECT_FLOATER_NOTIFY_DONE});
    const EffectFloaterState state = State(floater);
    EXPECT_TRUE(state.ended);
    EXPECT_EQ(state.elapsed, 0);
    Run([&] { EXPECT_TRUE(FrameGet(floater)) << "the parent removes it, not the floater"; });
    // Scale 2 of 64 x 32 over the 32 x 16 rect; its centre on (100, 50).
    EXPECT_EQ(Drawn(floater), 1u);
    const Coord3f centre = Place(0, 0), corner = Place(16, 8);
    EXPECT_FLOAT_EQ(centre.x, 100);
    EXPECT_FLOAT_EQ(centre.y, 50);
    // 64 x 32 at scale 2 is 128 x 64 over a 32 x 16 rect, a factor of 4 both ways: 100 + 16 * 4 =
    // 164 and 50 + 8 * 4 = 82.
    EXPECT_FLOAT_EQ(corner.x, 164);
    EXPECT_FLOAT_EQ(corner.y, 82);
    EXPECT_EQ(Color(), 0x80ffffffu) << "opacity 0.5 rounds to 128";
}

// The opacity track lasts 0.5 s, position 1 s and scale 0, so the total is 1 s and the shorter
// tracks hold their last value until then.
TEST_F(GmEffectFloaterFrame, LongestTrackDecidesTheEnd) {
    const EffectFloaterKey opacity[] = {{0, 0, 0}, {0.5f, 1, 1}};
    const EffectFloaterKey2 position[] = {{0, 0, 0, 0}, {1.0f, 1, 0.5f, 0.5f}};
    const EffectFloaterKey scale[] = {{0, 0, 1}};
    const FrameId floater =
        Create(EFFECT_FLOATER_STYLE_RELATIVE, opacity, 2, position, 2, scale, 1);
    EXPECT_EQ(State(floater).total, 1.0f);
    EXPECT_EQ(State(floater).opacity, 0) << "the values start at time 0";
    Tick(250);
    Tick(250);
    // At 0.5 s the opacity has just finished, while the position is half way to 0.5, hence 0.25.
    // Nothing may be notified yet.
    EffectFloaterState state = State(floater);
    EXPECT_FLOAT_EQ(state.opacity, 1);
    EXPECT_FLOAT_EQ(state.offset[0], 0.25f);
    EXPECT_TRUE(s_efNotes.empty());
    Tick(250);
    // The steps add up to 1050 ms, past the total, so elapsed has to be clamped to read exactly 1.
    Tick(300);
    state = State(floater);
    EXPECT_TRUE(state.ended);
    EXPECT_EQ(state.elapsed, 1.0f) << "held at the end";
    EXPECT_EQ(s_efNotes.size(), 1u);
    Tick(250);
    EXPECT_EQ(s_efNotes.size(), 1u) << "no ticks after the end";
    // Fractions of the parent's 400 x 200: centre at (200, 100), 64 x 32
    // becomes 25600 x 6400 at scale 1.
    const Coord3f centre = Place(0, 0), corner = Place(16, 8);
    EXPECT_FLOAT_EQ(centre.x, 200);
    EXPECT_FLOAT_EQ(centre.y, 100);
    // Half the width of 25600 lies right of the centre, so the corner is at 200 + 12800; likewise
    // 100 + 3200 for the height.
    EXPECT_FLOAT_EQ(corner.x, 200 + 64 * 400 / 2);
    EXPECT_FLOAT_EQ(corner.y, 100 + 32 * 200 / 2);
    EXPECT_EQ(Color(), 0xffffffffu);
}

}  // namespace
