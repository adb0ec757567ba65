// The cinematic script parser: field widths and conversions, the group
// flag, position tokens, the per-track and per-group indexes, and what a
// malformed or hostile blob leaves behind.
#include "Vh/Cinematic/Cli/CinematicCliScript.h"

#include "tests/TestUtil/Cinematic/CineScriptBuilder.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Map/MapWorldLog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// One parse's outcome: the return value, the data it filled and the log lines it caused. Keeping
// all three lets a test check what survives a failed parse, since data is readable even when ok is
// false.
struct Parsed {
    bool ok;
    CineScriptData data;
    std::vector<std::u16string> log;
};

// The log capture opens before the parse and is drained before it goes out of scope, so log holds
// the lines of this one call. An empty vector may pass a null pointer along with size zero, which
// the "empty" case below relies on being accepted.
std::unique_ptr<Parsed> Parse(const std::vector<uint8_t>& bytes) {
    CLogCapture log;
    auto out = std::make_unique<Parsed>();
    out->ok = CineParseScript(bytes.data(), uint32_t(bytes.size()), &out->data);
    out->log = log.DrainText();
    return out;
}

// Reduces the events to their statement numbers in stored order, so one comparison covers which
// statements were kept, which were dropped and how they are ordered.
std::vector<uint32_t> Statements(const CineScriptData& data) {
    std::vector<uint32_t> out;
    for (const CineEvent& e : data.events)
        out.push_back(e.statement);
    return out;
}

}  // namespace

TEST(CinematicCliScript, GroupFlagDecidesWhetherEveryStatementCarriesItsGroup) {
    // The same statement bytes: [28][track 2][time 1500 ms], then 28 again.
    const std::vector<uint8_t> body = {28, 2, 0xdc, 0x05, 0, 0, 28, 3, 0x10, 0x27, 0, 0};
    // Flag 0 means no group byte, so a header is six bytes: statement, track and a little-endian
    // time in milliseconds. dc 05 00 00 is 1500, giving 1.5 s, and 10 27 00 00 is 10000, giving 10
    // s.
    std::vector<uint8_t> flat = {0};
    flat.insert(flat.end(), body.begin(), body.end());
    auto a = Parse(flat);
    ASSERT_TRUE(a->ok);
    ASSERT_EQ(a->data.events.Count(), 2u);
    EXPECT_EQ(a->data.events[0].track, 2u);
    EXPECT_EQ(a->data.events[0].time, 1.5f);
    EXPECT_EQ(a->data.events[1].track, 3u);
    EXPECT_EQ(a->data.events[1].time, 10.0f);

    // With the flag set the first byte after 28 is the group: every field
    // shifts and the blob no longer ends on a statement boundary.
    std::vector<uint8_t> grouped = {1};
    // Now 2 is read as the group, 0xdc as the track and 05 00 00 28 as the time. The five bytes
    // left, starting with 3, are too few for a seven-byte header, so the parse fails with the
    // first event already stored.
    grouped.insert(grouped.end(), body.begin(), body.end());
    auto b = Parse(grouped);
    EXPECT_FALSE(b->ok);
    ASSERT_EQ(b->data.events.Count(), 1u);
    EXPECT_EQ(b->data.events[0].group, 2u);
    EXPECT_EQ(b->data.events[0].track, 0xdcu);
    EXPECT_EQ(b->log, std::vector<std::u16string>{u"Invalid cinematic script received"});
}

TEST(CinematicCliScript, FieldsConvertToEventWords) {
    CCineScriptBuilder s(true);
    // The casts put negative angles into the unsigned values the builder takes: -45 becomes the
    // byte 211 and -190 a 16-bit pattern. The parser has to sign-extend them again. The last
    // argument is the group, here 7.
    s.Add(23, 1, 250, {1200u, uint32_t(uint16_t(190)), uint32_t(uint8_t(-45)), 0x1au}, 7)
        .Add(23, 1, 500, {300u, uint32_t(uint16_t(-190)), 0u, 0u})
        .Add(25, 1, 0, {20u, 0x8u})
        .Add(15, 4, 1, {9u, 152357u, 80u})
        .Add(34, 0, 2000, {std::u16string(u"subtitle"), 3u})
        .Add(20, 0, 0, {0xfffeu, 2u, 1500u});
    auto p = Parse(s.Bytes());
    ASSERT_TRUE(p->ok);
    ASSERT_EQ(Statements(p->data), (std::vector<uint32_t>{23, 23, 25, 15, 34, 20}));
    const CineEvent& angle = p->data.events[0];
    EXPECT_EQ(angle.group, 7u);
    EXPECT_EQ(angle.time, 0.25f);
    EXPECT_EQ(CineF(angle.a), 1200.0f);
    // Angles are wrapped into the half turn either side of zero before they become radians: 190 -
    // 360 = -170, and below -190 + 360 = 170. Without the wrap both would still point the right
    // way but fail these checks.
    EXPECT_FLOAT_EQ(CineF(angle.b), -170.0f * CINE_PI / 180.0f);  // 190 degrees
    EXPECT_FLOAT_EQ(CineF(angle.c), -45.0f * CINE_PI / 180.0f);
    EXPECT_EQ(angle.d, 0x1au);
    EXPECT_FLOAT_EQ(CineF(p->data.events[1].b), 170.0f * CINE_PI / 180.0f);  // -190 degrees
    EXPECT_FLOAT_EQ(CineF(p->data.events[2].a), 20.0f * CINE_PI / 180.0f);
    EXPECT_EQ(p->data.events[2].b, 0x8u);
    const CineEvent& sound = p->data.events[3];
    EXPECT_EQ(sound.track, 4u);
    EXPECT_EQ(sound.a, 9u);
    EXPECT_EQ(sound.b, 152357u);
    EXPECT_EQ(sound.c, 80u);
    // A string operand is not stored in the event itself; its word is what data.String takes to
    // find the text.
    EXPECT_EQ(std::u16string(p->data.String(p->data.events[4].a)), u"subtitle");
    EXPECT_EQ(p->data.events[4].b, 3u);
    // Sign extension would turn 0xfffe into 0xfffffffe, so the signed reading used for angles must
    // not spread to this operand.
    EXPECT_EQ(p->data.events[5].a, 0xfffeu);  // two-byte fields stay unsigned
}

TEST(CinematicCliScript, PositionTokensTakeTheTerrainOrAreRefused) {
    CMapWorldLog map;
    map.altitude = 33.5f;
    CCineScriptBuilder s;
    // Token 3 brings its own height, 7, while token 4 gives only x and y and must take z from the
    // map. Having both in one script shows that a missing terrain affects just the second kind.
    s.Position(3, -100, 200, 7).TerrainPosition(4, 10, 20);
    auto withTerrain = Parse(s.Bytes());
    ASSERT_TRUE(withTerrain->ok);
    EXPECT_EQ(withTerrain->data.events.Count(), 0u);  // parse statements never run
    const CinePositionToken& three = withTerrain->data.positions[3];
    EXPECT_TRUE(three.defined);
    EXPECT_EQ(three.x, -100.0f);
    EXPECT_EQ(three.y, 200.0f);
    EXPECT_EQ(three.z, 7.0f);
    EXPECT_TRUE(withTerrain->data.positions[4].defined);
    EXPECT_EQ(withTerrain->data.positions[4].z, 33.5f);

    // The same bytes are parsed again, so the terrain is the only difference. The refused token
    // stays undefined and logs one line, but the parse still succeeds and token 3 is kept.
    map.hasTerrain = false;
    auto without = Parse(s.Bytes());
    EXPECT_TRUE(without->ok);
    EXPECT_TRUE(without->data.positions[3].defined);
    EXPECT_FALSE(without->data.positions[4].defined);
    ASSERT_EQ(without->log.size(), 1u);
    EXPECT_NE(without->log[0].find(u"no terrain"), std::u16string::npos);
}

// Events of one track need not be contiguous in the script: each track's
// index keeps every one of its events, in script order; groups likewise.
TEST(CinematicCliScript, TracksAndGroupsIndexEveryEvent) {
    CCineScriptBuilder s(true);
    // Arguments are statement, track, time, operands and group. Track 2 gets events 0, 2 and 4
    // with other tracks in between, and group 5 gets events 1 and 2, so neither index can be a
    // plain range of the event array.
    s.Add(28, 2, 0, {}, 1)
        .Add(28, 0, 0, {}, 5)
        .Add(1, 2, 100, {11u}, 5)
        .Add(1, 5, 0, {12u}, 1)
        .Add(1, 2, 200, {13u}, 1);
    auto p = Parse(s.Bytes());
    ASSERT_TRUE(p->ok);
    const CineScriptData& d = p->data;
    // The table runs up to the highest track used: track 5 gives six entries. Tracks without
    // events, such as 3, still have an entry, with count 0.
    ASSERT_EQ(d.tracks.Count(), 6u);
    // A range selects a slice of the order array, and the values in that slice are event indexes.
    // Reading r.first as an event index directly would give wrong members.
    auto members = [&d](const TArray<uint32_t>& order, CineIndexRange r) {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < r.count; ++i)
            out.push_back(order[r.first + i]);
        return out;
    };
    EXPECT_EQ(members(d.trackOrder, d.tracks[2]), (std::vector<uint32_t>{0, 2, 4}));
    EXPECT_EQ(members(d.trackOrder, d.tracks[0]), (std::vector<uint32_t>{1}));
    EXPECT_EQ(members(d.trackOrder, d.tracks[5]), (std::vector<uint32_t>{3}));
    EXPECT_EQ(d.tracks[3].count, 0u);
    EXPECT_EQ(members(d.groupOrder, d.groups[1]), (std::vector<uint32_t>{0, 3, 4}));
    EXPECT_EQ(members(d.groupOrder, d.groups[5]), (std::vector<uint32_t>{1, 2}));
}

// Malformed blobs keep what parsed before the fault and log one line; a
// statement whose values break the rules is dropped and parsing goes on.
TEST(CinematicCliScript, MalformedAndOutOfRangeInput) {
    const std::u16string invalid = u"Invalid cinematic script received";
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool ok;
        std::vector<uint32_t> statements;
        size_t logLines;
    };
    // A valid script of one statement 28. Each tail case appends a fault to it, so {28} in the
    // expected list proves that the earlier event outlives the failure.
    const std::vector<uint8_t> one = CCineScriptBuilder().Add(28, 0, 0).Bytes();
    auto tail = [&one](std::initializer_list<uint8_t> extra) {
        std::vector<uint8_t> b = one;
        b.insert(b.end(), extra);
        return b;
    };
    std::vector<uint8_t> longString = one;
    // Statement 34 with track and time, then one UTF-16 unit more than CINE_SCRIPT_MAX_STRING, a
    // zero unit and a last operand byte. The string is properly terminated and nothing is cut
    // short, so length alone makes it fail.
    longString.insert(longString.end(), {34, 0, 0, 0, 0, 0});
    longString.insert(longString.end(), 2 * (CINE_SCRIPT_MAX_STRING + 1), 'a');
    longString.insert(longString.end(), {0, 0, 1});
    // The first seven cases fail the whole parse. The last two succeed with one statement dropped:
    // category 4 and volume 101 are refused, while category 3 with volume 100 is kept, which pins
    // both upper limits.
    const Case cases[] = {
        {"empty", {}, false, {}, 1},
        {"header only", {1}, false, {}, 1},
        {"undefined statement", tail({2, 0, 0, 0, 0, 0}), false, {28}, 1},
        {"statement 95 and up", tail({200}), false, {28}, 1},
        {"truncated field", tail({10, 0, 0, 0, 0, 0, 0x10}), false, {28}, 1},
        {"unterminated string", tail({34, 0, 0, 0, 0, 0, 'a', 0, 'b'}), false, {28}, 1},
        {"string too long", longString, false, {28}, 1},
        {"sound category 4",
         CCineScriptBuilder().Add(13, 0, 0, {4u, 50u, 0u}).Add(28, 0, 0).Bytes(),
         true,
         {28},
         1},
        {"volume above 100",
         CCineScriptBuilder().Add(13, 0, 0, {1u, 101u, 0u}).Add(13, 0, 0, {3u, 100u, 0u}).Bytes(),
         true,
         {13},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = Parse(c.bytes);
        EXPECT_EQ(p->ok, c.ok);
        EXPECT_EQ(Statements(p->data), c.statements);
        // An assert rather than an expect, because log[0] is read next and would be out of range
        // on an empty log.
        ASSERT_EQ(p->log.size(), c.logLines);
        // The exact text is required only of failed parses; for a dropped statement just the
        // number of lines is checked.
        if (!c.ok) {
            EXPECT_EQ(p->log[0], invalid);
        }
    }
}

TEST(CinematicCliScript, EventCountIsCapped) {
    CCineScriptBuilder s;
    // Ten statements beyond the limit must leave exactly CINE_SCRIPT_MAX_EVENTS events and a
    // single log line, not one line for each of the ten.
    for (uint32_t i = 0; i < CINE_SCRIPT_MAX_EVENTS + 10; ++i)
        s.Add(28, 0, i);
    auto p = Parse(s.Bytes());
    EXPECT_EQ(p->data.events.Count(), CINE_SCRIPT_MAX_EVENTS);
    EXPECT_EQ(p->log.size(), 1u);
}
