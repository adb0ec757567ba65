// Lights and light zones through the recording back end: which lights a draw
// gets (zones, exclusive and current zones, omni lights, partitions), the
// least-recently-used registers and the commands they send, and the zone
// copies of a clone.
#include "Engine/Gr/GrLight.h"

#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrPerf.h"
#include "tests/TestUtil/DeathPattern.h"
#include "tests/TestUtil/Gr/GrDeviceFixture.h"

#include <gtest/gtest.h>

#include <bit>
#include <limits>
#include <vector>

namespace {

constexpr uint32_t WHITE = 0xFFFFFFFF;

GrBound Box(Coord3f min, Coord3f max) {
    GrBound b;
    GrBoundFromBox(&b, min, max);
    return b;
}

const GrBound ORIGIN = Box({-1, -1, -1}, {1, 1, 1});

class GrLight : public CGrRecordedDeviceTest {
protected:
    void TearDown() override {
        for (HGrLight l : lights)
            HandleClose(HandleFrom(l));
        for (HGrLightZone z : zones)
            HandleClose(HandleFrom(z));
        CGrRecordedDeviceTest::TearDown();
    }

    HGrLight Directional(HGrLightZone zone = nullptr, uint32_t argb = WHITE) {
        HGrLight l = zone ? GrLightCreateInZone(zone, GR_LIGHT_DIRECTIONAL, &argb, 1.0f)
                          : GrLightCreate(GR_LIGHT_DIRECTIONAL, &argb, 1.0f);
        lights.push_back(l);
        return l;
    }
    HGrLight Omni(HGrLightZone zone, Coord3f at, float farDist) {
        HGrLight l = zone ? GrLightCreateInZone(zone, GR_LIGHT_OMNI, &WHITE, 1.0f)
                          : GrLightCreate(GR_LIGHT_OMNI, &WHITE, 1.0f);
        GrLightSetPosition(l, &at, false);
        GrLightSetAttenuation(l, 0.0f, farDist);
        lights.push_back(l);
        return l;
    }
    HGrLightZone Zone(uint32_t flags = 0) {
        zones.push_back(GrLightZoneCreate(flags));
        return zones.back();
    }

    uint32_t Select(CIGrLightZone* zone, const GrBound& bound = ORIGIN, bool omni = true,
                    CIGrLightZone* extra = nullptr, bool* ok = nullptr) {
        uint32_t mask = 0;
        bool result =
            GrLightSelect(IGrDeviceGetDefaultId(), zone, extra, bound, omni, &mask, &batch);
        if (ok)
            *ok = result;
        else
            EXPECT_TRUE(result);
        return mask;
    }

    // The SET_LIGHT commands queued since the last call, in order.
    std::vector<DdiCmdSetLight> Sent() {
        GrDeviceEndSubFrame(m_device);
        std::vector<DdiCmdSetLight> sent;
        for (size_t i = recorder.Find(DDI_CMD_SET_LIGHT); i < recorder.Count();
             i = recorder.Find(DDI_CMD_SET_LIGHT, i + 1))
            sent.push_back(recorder.As<DdiCmdSetLight>(i));
        recorder.Clear();
        return sent;
    }

    std::vector<HGrLight> lights;
    std::vector<HGrLightZone> zones;
    uint32_t batch = 0;
};

TEST_F(GrLight, RegistersAreSentOnceAndReusedLeastRecentlyFirst) {
    uint32_t argb = 0x80FF4020;  // A R G B: bytes in memory B=0x20 G=0x40 R=0xFF
    HGrLight sun = GrLightCreate(GR_LIGHT_DIRECTIONAL, &argb, 0.5f);
    lights.push_back(sun);
    EXPECT_EQ(Select(nullptr), 1u);  // no zone: the current zone is the global one
    EXPECT_EQ(Select(nullptr), 1u);
    std::vector<DdiCmdSetLight> sent = Sent();
    ASSERT_EQ(sent.size(), 1u);  // kept its register: no second command
    EXPECT_EQ(sent[0].hdr.bytes, 60u);
    EXPECT_EQ(sent[0].lightType, GR_LIGHT_DIRECTIONAL);
    EXPECT_FLOAT_EQ(sent[0].diffuse[0], float(0.5 * 0x20 / 255.0));
    EXPECT_FLOAT_EQ(sent[0].diffuse[2], float(0.5 * 0xFF / 255.0));
    EXPECT_EQ(sent[0].nearDist, UNATTENUATING_NEAR_DIST);

    // The sub-frame's end reset the registers: sent again, then a change of
    // data sends it once more, but the same attenuation does not.
    Select(nullptr);
    GrLightSetDiffuse(sun, &argb, 0.5f);
    Select(nullptr);
    EXPECT_EQ(Sent().size(), 2u);

    HGrLight lamp = Omni(nullptr, {0, 0, 0}, 10.0f);
    Select(nullptr);
    GrLightSetAttenuation(lamp, 0.0f, 10.0f);
    Coord3f origin{0, 0, 0};
    GrLightSetPosition(lamp, &origin, false);
    Select(nullptr);
    EXPECT_EQ(Sent().size(), 2u);  // sun and lamp once each
}

TEST_F(GrLight, ThirtyThreeLightsOverflowOneBatch) {
    HGrLightZone zone = Zone();
    for (int i = 0; i < 33; ++i)
        Omni(zone, {float(i * 100), 0, 0}, 10.0f);
    CIGrLightZone* z = IGrLightZoneFromHandle(zone);
    bool ok = true;
    uint32_t seen = 0;
    for (int i = 0; i < 32; ++i) {
        GrBound near = Box({i * 100.0f - 1, -1, -1}, {i * 100.0f + 1, 1, 1});
        uint32_t mask = Select(z, near);
        EXPECT_EQ(std::popcount(mask), 1);
        seen |= mask;
    }
    EXPECT_EQ(seen, 0xFFFFFFFFu);
    GrBound last = Box({3199, -1, -1}, {3201, 1, 1});
    Select(z, last, true, nullptr, &ok);
    EXPECT_FALSE(ok);
    batch = 0;  // the caller's new batch
    EXPECT_EQ(std::popcount(Select(z, last)), 1);
    // Light 31 still holds its register: no new command for it.
    GrBound again = Box({3099, -1, -1}, {3101, 1, 1});
    Select(z, again);
    EXPECT_EQ(Sent().size(), 33u);
}

TEST_F(GrLight, ADestroyedLightFreesItsRegister) {
    HGrLightZone zone = Zone();
    CIGrLightZone* z = IGrLightZoneFromHandle(zone);
    uint32_t argb = WHITE;
    HGrLight first = GrLightCreateInZone(zone, GR_LIGHT_DIRECTIONAL, &argb, 1.0f);
    EXPECT_EQ(Select(z), 1u);  // register 0
    HandleClose(HandleFrom(first));
    Directional(zone);
    batch = 0;
    // Register 0 is free again and goes to the new light, which sends its data.
    EXPECT_EQ(Select(z), 1u);
    std::vector<DdiCmdSetLight> sent = Sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].slot, 0u);
}

TEST_F(GrLight, ZonesDecideWhichLightsADrawGets) {
    HGrLight global = Directional();
    HGrLightZone plain = Zone(), exclusive = Zone(GR_LIGHT_ZONE_EXCLUSIVE), extra = Zone();
    Omni(plain, {0, 0, 0}, UNATTENUATING_NEAR_DIST);
    Omni(plain, {0, 0, 0}, 5.0f);   // reaches the draw
    Omni(plain, {50, 0, 0}, 5.0f);  // does not
    Directional(exclusive);
    Directional(extra);
    (void)global;
    CIGrLightZone* p = IGrLightZoneFromHandle(plain);
    CIGrLightZone* x = IGrLightZoneFromHandle(exclusive);
    CIGrLightZone* e = IGrLightZoneFromHandle(extra);
    struct Case {
        CIGrLightZone* zone;
        CIGrLightZone* extra;
        bool omni;
        int lights;
    };
    const Case cases[] = {
        {p, nullptr, true, 3},   // two omni lights of the zone and the global light
        {p, nullptr, false, 1},  // the global light only
        {x, nullptr, true, 1},   // exclusive: no global light
        {x, e, true, 2},        {nullptr, nullptr, true, 1},  // the current (global) zone once
    };
    for (const Case& c : cases) {
        batch = 0;
        EXPECT_EQ(std::popcount(Select(c.zone, ORIGIN, c.omni, c.extra)), c.lights);
    }
    GrLightZoneSetCurrent(plain);
    EXPECT_EQ(std::popcount(Select(nullptr)), 3);
    GrLightZoneResetCurrent();
    EXPECT_EQ(std::popcount(Select(nullptr)), 1);
}

TEST_F(GrLight, PartitionedZonesFindAttenuatedLightsByCell) {
    HGrLightZone zone = Zone();
    GrLightZoneSetPartition(zone, {-6144, -6144, 6144, 6144}, 32);
    HGrLight nearLamp = Omni(zone, {100, 100, 0}, 50.0f);
    Omni(zone, {5000, 5000, 0}, 50.0f);
    Omni(zone, {0, 0, 0}, UNATTENUATING_NEAR_DIST);  // stays in the list
    Directional(zone);
    CIGrLightZone* z = IGrLightZoneFromHandle(zone);
    GrBound draw = Box({90, 90, -10}, {110, 110, 10});
    EXPECT_EQ(std::popcount(Select(z, draw)), 3);
    batch = 0;
    EXPECT_EQ(std::popcount(Select(z, draw, false)), 1);  // the directional light only

    // Infinite range moves it into the list, finite back into the partition.
    GrLightSetAttenuation(nearLamp, 0.0f, UNATTENUATING_NEAR_DIST);
    batch = 0;
    GrBound far = Box({-3000, -3000, -10}, {-2990, -2990, 10});
    EXPECT_EQ(std::popcount(Select(z, far)), 3);
    GrLightSetAttenuation(nearLamp, 0.0f, 50.0f);
    batch = 0;
    EXPECT_EQ(std::popcount(Select(z, far)), 2);
    GrLightDisable(nearLamp);
    GrLightDisable(nearLamp);
    batch = 0;
    EXPECT_EQ(std::popcount(Select(z, draw)), 2);
    GrLightEnable(nearLamp);
    batch = 0;
    EXPECT_EQ(std::popcount(Select(z, draw)), 3);

    // A clone copies the listed and the registered lights.
    CIGrLightZone* copy = GrLightZoneClone(z);
    batch = 0;
    EXPECT_EQ(std::popcount(Select(copy, draw)), 3);
    IGrLightZoneRelease(copy);
}

// A draw's partition lights are kept between queries of the same cells:
// every change of a light shows in the next query, and the lights a draw
// gets are those whose box its box overlaps (strictly; an extent that is not
// a number drops out of the test), for rows of lights of any length.
TEST_F(GrLight, PartitionQueriesFollowEveryChangeOfTheirLights) {
    HGrLightZone zone = Zone();
    GrLightZoneSetPartition(zone, {-6144, -6144, 6144, 6144}, 32);
    CIGrLightZone* z = IGrLightZoneFromHandle(zone);
    struct Lamp {
        Coord3f at;
        float reach;
    };
    std::vector<Lamp> lamps;
    std::vector<HGrLight> handles;
    for (int i = 0; i < 7; ++i) {
        lamps.push_back({{100.0f + 30.0f * float(i), 100, 0}, 20.0f});
        handles.push_back(Omni(zone, lamps.back().at, lamps.back().reach));
    }
    auto count = [&](const GrBound& b) {
        batch = 0;
        return std::popcount(Select(z, b));
    };
    auto expected = [&](const GrBound& b) {
        int n = 0;
        for (const Lamp& l : lamps) {
            float r = l.reach;
            n += GrBoundIntersectsBox(b, {l.at.x - r, l.at.y - r, l.at.z - r},
                                      {l.at.x + r, l.at.y + r, l.at.z + r});
        }
        return n;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const GrBound bounds[] = {
        Box({95, 95, -5}, {105, 105, 5}),   // lamp 0
        Box({80, 80, -5}, {300, 120, 5}),   // all seven
        {{305, 100, 0}, 8, {5, 5, 5}},      // touches lamp 6 on a face only
        Box({195, 95, -5}, {225, 105, 5}),  // lamps 3 and 4
        Box({95, 95, 30}, {105, 105, 40}),  // above them all
        {{100, 100, 0}, 5, {nan, 5, 5}},    // x left out: lamps 0 to 6 in x
        {{100, 100, 100}, 5, {5, 5, nan}},  // z left out
    };
    for (const GrBound& b : bounds)
        EXPECT_EQ(count(b), expected(b)) << b.center.x << " " << b.m_boxExtent.x;
    EXPECT_EQ(expected(bounds[0]), 1);
    EXPECT_EQ(expected(bounds[1]), 7);
    EXPECT_EQ(expected(bounds[2]), 0);

    // The same cells again after each change.
    const GrBound& draw = bounds[0];
    lamps[0].at = {300, 300, 0};
    GrLightSetPosition(handles[0], &lamps[0].at, false);
    EXPECT_EQ(count(draw), 0);
    lamps[6].at = {110, 100, 0};
    GrLightSetPosition(handles[6], &lamps[6].at, false);
    EXPECT_EQ(count(draw), 1);
    GrLightSetAttenuation(handles[6], 0.0f, 1.0f);
    EXPECT_EQ(count(draw), 0);
    GrLightSetAttenuation(handles[6], 0.0f, 20.0f);
    EXPECT_EQ(count(draw), 1);
    GrLightDisable(handles[6]);
    EXPECT_EQ(count(draw), 0);
    GrLightEnable(handles[6]);
    EXPECT_EQ(count(draw), 1);
    HandleClose(HandleFrom(handles[6]));
    std::erase(lights, handles[6]);
    EXPECT_EQ(count(draw), 0);
    Omni(zone, {100, 100, 0}, 20.0f);
    EXPECT_EQ(count(draw), 1);
    GrLightZoneSetPartition(zone, {-6144, -6144, 6144, 6144}, 16);
    EXPECT_EQ(count(draw), 1);
}

// A rebuilt partition places the attenuated omni lights of the old one
// again, also one that lay outside a smaller world in between.
TEST_F(GrLight, RebuiltPartitionsKeepTheirAttenuatedLights) {
    HGrLightZone zone = Zone();
    GrLightZoneSetPartition(zone, {-6144, -6144, 6144, 6144}, 32);
    Omni(zone, {100, 100, 0}, 50.0f);
    Omni(zone, {5000, 5000, 0}, 50.0f);
    Omni(zone, {0, 0, 0}, UNATTENUATING_NEAR_DIST);
    Directional(zone);
    CIGrLightZone* z = IGrLightZoneFromHandle(zone);
    GrBound nearDraw = Box({90, 90, -10}, {110, 110, 10});
    GrBound farDraw = Box({4990, 4990, -10}, {5010, 5010, 10});
    auto expectLights = [&](unsigned nearCount, unsigned farCount) {
        batch = 0;
        EXPECT_EQ(std::popcount(Select(z, nearDraw)), (int)nearCount);
        batch = 0;
        EXPECT_EQ(std::popcount(Select(z, farDraw)), (int)farCount);
    };
    expectLights(3, 3);
    GrLightZoneSetPartition(zone, {-6144, -6144, 6144, 6144}, 16);
    expectLights(3, 3);
    GrLightZoneSetPartition(zone, {-3072, -3072, 3072, 3072}, 32);
    expectLights(3, 2);
    GrLightZoneSetPartition(zone, {-6144, -6144, 6144, 6144}, 32);
    expectLights(3, 3);

    CIGrLightZone* copy = GrLightZoneClone(z);
    batch = 0;
    EXPECT_EQ(std::popcount(Select(copy, farDraw)), 3);
    IGrLightZoneRelease(copy);
}

TEST_F(GrLight, CountsTheFramesLargestDraw) {
    GrPerfReset();
    Directional();
    Directional();
    Select(nullptr);
    GrDeviceEndFrame(m_device);
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_LIGHTS, GR_PERIOD_LAST_FRAME), 2u);
    GrDeviceEndFrame(m_device);
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_LIGHTS, GR_PERIOD_LAST_FRAME), 0u);
}

TEST_F(GrLight, WrongKindsOfLightAssert) {
    HGrLight sun = Directional();
    Coord3f p{0, 0, 0};
    EXPECT_DEATH(GrLightSetPosition(sun, &p, false), Literal("m_type != GR_LIGHT_DIRECTIONAL"));
    EXPECT_DEATH(GrLightCreate(2, &WHITE, 1.0f), Literal("type < GR_LIGHTTYPES"));
}

}  // namespace
