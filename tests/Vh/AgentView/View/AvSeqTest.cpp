// The sequence fallback table and the derived sequence types it registers,
// and the sequence and action-point queries on writer-made models.
#include "Vh/AgentView/View/AvView.h"

#include "Base/Rtl/Prop.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/MdlSequence.h"
#include "Engine/Text/Text.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Model/MdlFakeArchive.h"
#include "tests/TestUtil/Model/MdlFileWriter.h"
#include "tests/TestUtil/Model/MdlModelsFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace {

using namespace MdlWriter;

constexpr uint32_t AVSEQ_GROUP = 0x30;
constexpr uint32_t AVSEQ_SINGLE = 0x31;
constexpr uint32_t AVSEQ_POINT = 0x1111;
constexpr uint32_t AVSEQ_NONE = 0xFFFFFFFF;

std::array<uint8_t, 24> AvSeqPoint(uint32_t key) {
    std::array<uint8_t, 24> point{};
    std::memcpy(point.data(), &key, 4);
    return point;
}

// Three sequences in one group (the first with events 2 and 6), one alone,
// and two action points of one key.
Bytes AvSeqModelFile() {
    Skeleton s;
    s.bounds = {{0, 20, 40, 0}, {1, 21, 41, 1}, {2, 22, 42, 2}};
    BoneTrack track;
    track.translationTimes = {0};
    track.translations = {{0, 0, 0}};
    s.boneTracks = {track};
    s.events = {{50000, 2}, {70000, 6}};
    s.sequences = {{AVSEQ_GROUP, 0, 100000, 0, 2},
                   {AVSEQ_GROUP, 0, 50000},
                   {AVSEQ_GROUP, 0, 200000},
                   {AVSEQ_SINGLE, 0, 30000}};
    s.actionPoints = {AvSeqPoint(AVSEQ_POINT), AvSeqPoint(AVSEQ_POINT)};
    return Container(MDL_RIFF_TYPE,
                     {{MDL_CHUNK_GEOMETRY, ExpandedGeometry(OneTriangleGeometry(0, 2, 0))},
                      {MDL_CHUNK_SKELETON, ExpandedSkeleton(s)},
                      {MDL_CHUNK_TEXTURE_PATHS, NameTable({u"a.tex"})}});
}

class AvSeqTest : public CMdlModelsTest {
protected:
    void SetUp() override {
        CMdlModelsTest::SetUp();
        m_props = PropContextCreate(PROP_CONTEXT_INTERACTIVE);  // the random source's
        PropContextSet(m_props);
        AvInstall();
        m_files.PutPath(u"seq.mdl", AvSeqModelFile());
        const Coord3f at{5, 6, 7};
        m_model = ModelCreate(u"seq.mdl", &at, 0, nullptr);
        m_models.push_back(m_model);
        m_log.DrainText();
    }
    void TearDown() override {
        AvUtilShutdown();
        CMdlModelsTest::TearDown();
        PropContextSet(nullptr);
        PropContextDestroy(m_props);
    }

    PropContext* m_props = nullptr;
    CMdlFakeArchive m_files;
    CLogCapture m_log;
    HModel m_model = nullptr;
};

TEST(AvSeq, FallbacksByKeyAndAttempt) {
    AvInstall();
    EXPECT_EQ(AvSeqFallback(863803073, 0), 863803073u);
    EXPECT_EQ(AvSeqFallback(863803073, 1), 923960970u);
    EXPECT_EQ(AvSeqFallback(863803073, 2), AVSEQ_NONE);
    EXPECT_EQ(AvSeqFallback(886214687, 2), 923960970u);
    EXPECT_EQ(AvSeqFallback(911991635, 2), 863250633u);  // the last row
    EXPECT_EQ(AvSeqFallback(870611952, 1), AVSEQ_NONE);  // a row without fallbacks
    EXPECT_EQ(AvSeqFallback(12345, 0), 12345u);
    EXPECT_EQ(AvSeqFallback(12345, 1), AVSEQ_NONE);
    EXPECT_EQ(AvSeqFallback(AVSEQ_NONE, 1), AVSEQ_NONE);
}

// Every row of the derived type registers nine ids 0xE0000000 + 23 x key +
// c for the codes of "b", "h", "w", "s", "u", "t", "p", "d" and the empty
// code; other rows register none.
TEST(AvSeq, DerivedSequenceTypesAreRegistered) {
    AvInstall();
    const int32_t codes[] = {1, 7, 20, 17, 19, 18, 14, 3, -97};
    for (uint32_t key : {863803073u, 911991635u, 810544912u})
        for (int32_t code : codes)
            EXPECT_EQ(ModelGetSequenceType(0xE0000000u + 23u * key + uint32_t(code)),
                      SEQ_TYPE_DERIVED)
                << key << " " << code;
    for (int32_t code : codes)
        EXPECT_EQ(ModelGetSequenceType(0xE0000000u + 23u * 870611952u + uint32_t(code)),
                  AVSEQ_NONE);
    EXPECT_EQ(ModelGetSequenceType(0xE0000000u + 23u * 863803073u + 2), AVSEQ_NONE);
}

TEST_F(AvSeqTest, VariantsDurationsAndEventTimes) {
    uint32_t count = 0, first = 0;
    ModelGetSequenceRange(m_model, AVSEQ_GROUP, &count, &first);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(AvSeqPickVariant(m_model, AVSEQ_GROUP, 5), int32_t(first + 1));
    EXPECT_EQ(AvSeqPickVariant(m_model, AVSEQ_GROUP, 3), int32_t(first + 2));
    const int32_t any = AvSeqPickVariant(m_model, AVSEQ_GROUP, 0);
    EXPECT_TRUE(any >= int32_t(first) && any < int32_t(first + 3));
    EXPECT_EQ(AvSeqPickVariant(m_model, AVSEQ_SINGLE, 4), 3);
    EXPECT_EQ(AvSeqPickVariant(m_model, 0x99, 1), -1);

    EXPECT_EQ(AvSeqGetDuration(m_model, -1), 1.0f);
    EXPECT_FLOAT_EQ(AvSeqGetDuration(m_model, 2), 2.0f);
    EXPECT_FLOAT_EQ(AvSeqGetEventTime(m_model, 0, 6), 0.7f);
    EXPECT_FLOAT_EQ(AvSeqGetEventTime(m_model, 0, 2), 0.5f);
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(AvSeqGetEventTime(m_model, 0, 9), inf);
    EXPECT_EQ(AvSeqGetEventTime(m_model, 1, 2), inf);
    EXPECT_EQ(AvSeqGetEventTime(m_model, -1, 2), inf);
    EXPECT_EQ(AvSeqGetEventTime(m_model, 40, 2), inf);  // past the model's sequences
}

// Unposed, a model's attach points lie at its place.
TEST_F(AvSeqTest, ActionPoints) {
    Coord3f point{1, 1, 1};
    EXPECT_EQ(AvGetActionPoint(m_model, AVSEQ_POINT, &point), 1u);
    EXPECT_EQ(point.x, 5);
    EXPECT_EQ(point.z, 7);
    EXPECT_EQ(AvGetActionPoint(m_model, 0x2222, &point), 0u);
    EXPECT_EQ(point.x, 0);
    EXPECT_EQ(point.z, 0);
    Coord3f points[3] = {};
    EXPECT_EQ(AvGetActionPoints(m_model, AVSEQ_POINT, points, 2), 1u);
    EXPECT_EQ(points[1].y, 6);
    EXPECT_EQ(AvGetActionPoints(m_model, AVSEQ_POINT, points, 3), 0u);
}

TEST(AvSeq, AngleWrapAndRayCylinder) {
    float angle = 4.0f;
    AvAngleWrap(&angle);
    EXPECT_FLOAT_EQ(angle, 4.0f - 2 * 3.14159265f);
    angle = -3.0f;
    AvAngleWrap(&angle);
    EXPECT_EQ(angle, -3.0f);

    // A cylinder of radius 10 around (100, 0) from z -50 (top) to 0
    // (bottom); rays along +x from x = 0 at several heights and slopes.
    struct Case {
        float z, dz, distance;
        uint32_t hit;
        float written;
    };
    const Case cases[] = {
        {-20, 0, 1000, 1, 90},     // through the side
        {-20, 0, 80, 0, 80},       // both parameters beyond the distance
        {-20, 0, 95, 1, 90},       // entry within it
        {-60, 0, 1000, 0, 1000},   // above the top
        {10, 0, 1000, 0, 1000},    // below the bottom
        {-60, 0.2f, 1000, 1, 90},  // descending into the side: z -42 at entry
    };
    for (const Case& c : cases) {
        float distance = c.distance;
        const float length = std::sqrt(1 + c.dz * c.dz);
        EXPECT_EQ(AvRayHitCylinder(Coord2f{100, 0}, 10, -50, 0, Coord3f{0, 0, c.z},
                                   Coord3f{1 / length, 0, c.dz / length}, &distance),
                  c.hit)
            << c.z << " " << c.dz << " " << c.distance;
        EXPECT_NEAR(distance, c.hit ? c.written * std::sqrt(1 + c.dz * c.dz) : c.written, 0.01f);
    }
}

// The log helpers: a plain line, and the coded line of text 1864 with the
// name and the message as its parameters, logged once decoded.
TEST(AvSeq, LogHelpers) {
    CLogCapture log;
    log.Drain();
    AvLog(LOG_ERROR, "view %u: %s", 7u, "lost");
    auto lines = log.Drain();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].second, u"view 7: lost");

    std::u16string seen;
    TextDecoder decoder{
        &seen, [](void* user, const char16_t* coded, TextDecodeResultProc result, void* param) {
            *static_cast<std::u16string*>(user) = coded;
            result(param, u"decoded line");
        }};
    TextSetDecoder(&decoder);
    AvLogCoded(LOG_ERROR, TextEncodeId(55), "step %d", 3);
    TextSetDecoder(nullptr);
    lines = log.Drain();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].first, unsigned(LOG_ERROR));
    EXPECT_EQ(lines[0].second, u"decoded line");
    EXPECT_NE(seen.find(u"step 3"), std::u16string::npos);
}

}  // namespace
