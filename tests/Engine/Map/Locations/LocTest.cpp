// Map locations: the loaded chunk's import into the two sets and the raw
// chunk's conversion to the loaded form.
#include "Engine/Map/Locations/Loc.h"

#include "tests/TestUtil/Map/MapSoundLocWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

using LocTestBytes = std::vector<uint8_t>;
using MapSoundLocChunk::LocLoaded;
using MapSoundLocChunk::LocRaw;

// The bytes the bloat wrote; *ok: whether it succeeded.
LocTestBytes LocTestBloat(const LocTestBytes& raw, bool* ok) {
    // LocBloat appends to the TArray it is given, so each call here starts from a fresh one and
    // the returned bytes are this conversion's alone.
    TArray<uint8_t> out;
    *ok = LocBloat(uint32_t(raw.size()), raw.data(), &out);
    return LocTestBytes(out.begin(), out.end());
}

TEST(Loc, AHeaderAndEndRecordGiveTwoEmptySets) {
    // These bytes serve twice: as input to the import, and further down as the exact output
    // LocBloat must give for an empty raw chunk. That ties the two paths to one loaded format.
    const LocTestBytes loaded = LocLoaded({});
    CMapLocations* locations = LocImport(uint32_t(loaded.size()), loaded.data());
    ASSERT_NE(locations, nullptr);
    EXPECT_EQ(locations->sets[0].Count(), 0u);
    EXPECT_EQ(locations->sets[1].Count(), 0u);
    LocDestroy(locations);
    bool ok = false;
    EXPECT_EQ(LocTestBloat(LocRaw({}), &ok), loaded);
    EXPECT_TRUE(ok);
}

TEST(Loc, BloatScalesValuesAndTurnsAnglesToRadians) {
    // The second entry's zeros must come out as exactly 0.0f, so the conversion may scale but not
    // add an offset. The first entry's angle is compared with a tolerance because pi / 2 is
    // rounded in float.
    const LocTestBytes raw = LocRaw({{1, {{1.5f, -2.25f, 64, 65535}, {3, 4, 0, 0}}}});
    bool ok = false;
    const LocTestBytes loaded = LocTestBloat(raw, &ok);
    ASSERT_TRUE(ok);
    CMapLocations* locations = LocImport(uint32_t(loaded.size()), loaded.data());
    ASSERT_NE(locations, nullptr);
    EXPECT_EQ(locations->sets[0].Count(), 0u);
    ASSERT_EQ(locations->sets[1].Count(), 2u);
    const MapLocation& first = locations->sets[1][0];
    EXPECT_EQ(first.x, 1.5f);
    EXPECT_EQ(first.y, -2.25f);
    EXPECT_EQ(first.value, 65534.0f);
    EXPECT_FLOAT_EQ(first.angle, std::numbers::pi_v<float> / 2);
    EXPECT_EQ(locations->sets[1][1].value, 0.0f);
    EXPECT_EQ(locations->sets[1][1].angle, 0.0f);
    LocDestroy(locations);
}

// An empty record before any entry used to copy into a set without storage.
TEST(Loc, RecordsOfOneSetAppendInFileOrder) {
    // Set 1 comes first without entries, and the two sets then alternate. Set 0 must end as 1, 2,
    // 3 although its entries come from two records with one of set 1 between them.
    const LocTestBytes loaded = LocLoaded(
        {{1, {}}, {0, {{1, 1, 1, 1}}}, {1, {{9, 9, 9, 9}}}, {0, {{2, 2, 2, 2}, {3, 3, 3, 3}}}});
    CMapLocations* locations = LocImport(uint32_t(loaded.size()), loaded.data());
    ASSERT_NE(locations, nullptr);
    ASSERT_EQ(locations->sets[0].Count(), 3u);
    EXPECT_EQ(locations->sets[0].Alloc(), 3u);  // shrunk to the count
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(locations->sets[0][i].x, float(i + 1));
    ASSERT_EQ(locations->sets[1].Count(), 1u);
    EXPECT_EQ(locations->sets[1][0].angle, 9.0f);
    LocDestroy(locations);
}

TEST(Loc, BrokenChunksAreRefusedAndWriteNothing) {
    struct Case {
        const char* name;
        LocTestBytes loaded;
        LocTestBytes raw;
    };
    // Each header check is broken in one form only: a flipped bit in the magic of the loaded
    // chunk, a changed version byte in the raw one.
    LocTestBytes loadedMagic = LocLoaded({}), rawVersion = LocRaw({});
    loadedMagic[0] ^= 1;
    rawVersion[4] = 1;
    LocTestBytes loadedCount = LocLoaded({{0, {{1, 1, 1, 1}}}});
    loadedCount[13] = 2;  // two entries in a record that holds one
    std::vector<Case> cases = {
        {"tag 2", LocLoaded({{2, {}}}), LocRaw({{2, {}}})},
        {"another magic or version", loadedMagic, rawVersion},
        {"empty", {}, {}},
        {"a count beyond the record", loadedCount, {}},
    };
    // Two filled records let the cuts fall in the header, in either record and near the end.
    const LocTestBytes loaded = LocLoaded({{0, {{1, 2, 3, 4}}}, {1, {{5, 6, 7, 8}}}});
    const LocTestBytes raw = LocRaw({{0, {{1, 2, 3, 4}}}, {1, {{5, 6, 7, 8}}}});
    // Each prefix must be refused, not just one that ends inside an entry. The raw cut is capped
    // at one byte below its full size, since the raw chunk may be shorter than the loaded one and
    // would otherwise be passed whole, and accepted.
    for (size_t cut = 1; cut < loaded.size(); cut += 3)
        cases.push_back(
            {"cut", LocTestBytes(loaded.begin(), loaded.begin() + long(cut)),
             LocTestBytes(raw.begin(), raw.begin() + long(std::min(cut, raw.size() - 1)))});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LocImport(uint32_t(c.loaded.size()), c.loaded.data()), nullptr);
        TArray<uint8_t> out;
        // A byte already in the array shows that a refused conversion leaves the array's length as
        // it was. An empty array could not tell "nothing appended" from "cleared".
        const uint8_t before = 7;
        out.Append(&before, 1);
        EXPECT_FALSE(LocBloat(uint32_t(c.raw.size()), c.raw.data(), &out));
        EXPECT_EQ(out.Count(), 1u);
    }
}

}  // namespace
