// The character summary record: every version from 3 to 8 read into the
// summary through the upgrade chain, the size and count rules, and the
// version 8 record written back. Records are built here field by field from
// the layouts, not by the writer under test.
#include "Vh/Mission/Cli/MissionSummary.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Summary = std::array<uint32_t, MISSION_SUMMARY_WORDS>;

void Put(Bytes& b, uint32_t value, unsigned width) {
    for (unsigned i = 0; i < width; ++i)
        b.push_back(uint8_t(value >> (8 * i)));
}

struct Item {
    uint16_t composite;
    uint16_t colour;
    uint8_t extra;
};

// The header values every version carries.
struct Values {
    uint16_t w = 0x1234;
    uint32_t x = 0xa1a2a3a4;
    uint32_t y = 0x00712345;  // class field (bits 20-23) 7
    uint32_t abcd[4] = {11, 22, 33, 44};
};

// A record of the version: the flag word where the version has one, the
// items in the version's item size; `count` overrides the item count byte.
Bytes Record(uint32_t version, const Values& v, uint32_t flags, const std::vector<Item>& items,
             int count = -1) {
    Bytes b;
    Put(b, version, 2);
    Put(b, v.w, 2);
    Put(b, v.x, 4);
    Put(b, v.y, 4);
    if (version == 3)
        Put(b, 0xdeadbeef, 4);  // the word later versions drop
    for (uint32_t value : v.abcd)
        Put(b, value, 4);
    if (version != 3)
        Put(b, flags, 4);
    Put(b, count < 0 ? uint32_t(items.size()) : uint32_t(count), 1);
    if (version != 3)
        Put(b, 0x5a5a5a5a, 4);  // reserved
    for (const Item& item : items) {
        Put(b, item.composite, 2);
        Put(b, item.colour, 2);
        if (version >= 6)
            Put(b, item.extra, 1);
    }
    return b;
}

// Flag word fields: F0 0-3, F1 4-8, G0 9, F2 10-13, G1 14, G2 15, G3 16, G4 17.
uint32_t Flags(uint32_t f0, uint32_t f1, uint32_t g0, uint32_t f2, uint32_t g1, uint32_t g2,
               uint32_t g3, uint32_t g4) {
    return f0 | f1 << 4 | g0 << 9 | f2 << 10 | g1 << 14 | g2 << 15 | g3 << 16 | g4 << 17;
}

// The summary words of the values, flag fields and items.
Summary Expected(const Values& v, const std::vector<uint32_t>& fields,
                 const std::vector<Item>& items) {
    Summary s{};
    s[0] = v.y;
    s[1] = fields[0];
    for (int i = 0; i < 4; ++i)
        s[2 + i] = v.abcd[i];
    s[6] = uint32_t(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        s[7 + i] = items[i].composite;
        s[12 + i] = items[i].colour;
        s[17 + i] = items[i].extra;
    }
    s[22] = fields[1];
    s[23] = v.w;
    s[24] = v.x;
    s[25] = fields[2];
    s[26] = fields[3];
    s[27] = fields[4];
    s[28] = fields[6];  // G3
    s[29] = fields[5];  // G2
    s[30] = fields[7];
    return s;
}

bool Read(const Bytes& record, Summary* summary, uint32_t* fromV3 = nullptr) {
    return MissionCliSummaryRead(uint32_t(record.size()), record.data(), summary->data(), fromV3);
}

const std::vector<Item> ITEMS = {{0x0101, 0x0202, 3}, {0xfffe, 0x8001, 0xff}};
// Every flag field at its largest, the reserved bits set.
const uint32_t FULL_FLAGS = Flags(15, 31, 1, 15, 1, 1, 1, 1) | 0xfffc0000u;

struct VersionCase {
    uint32_t version;
    std::vector<uint32_t> fields;  // F0, F1, G0, F2, G1, G2, G3, G4 as read
    bool extras;                   // the items keep their extra bytes
    uint32_t fromV3;
};

class MissionCliSummaryVersions : public ::testing::TestWithParam<VersionCase> {};

// Each step's rule shows in what survives: 3 makes F0 from the class field
// and sets G1 by the 4 -> 5 step, 4 and 5 gain G1, versions before 6 lose
// the extras, before 7 G2 and G3, before 8 G4 and the reserved bits.
TEST_P(MissionCliSummaryVersions, ReadsThroughTheUpgradeChain) {
    const VersionCase& c = GetParam();
    const Values values;
    std::vector<Item> items = ITEMS;
    const Bytes record = Record(c.version, values, FULL_FLAGS, items);
    if (!c.extras)
        for (Item& item : items)
            item.extra = 0;
    Summary summary;
    summary.fill(0xcccccccc);
    uint32_t fromV3 = 7;
    ASSERT_TRUE(Read(record, &summary, &fromV3));
    EXPECT_EQ(summary, Expected(values, c.fields, items));
    EXPECT_EQ(fromV3, c.fromV3);
}

INSTANTIATE_TEST_SUITE_P(AllVersions, MissionCliSummaryVersions,
                         ::testing::Values(VersionCase{3, {2, 0, 0, 0, 1, 0, 0, 0}, false, 1},
                                           VersionCase{4, {15, 31, 1, 15, 1, 0, 0, 0}, false, 0},
                                           VersionCase{5, {15, 31, 1, 15, 1, 0, 0, 0}, false, 0},
                                           VersionCase{6, {15, 31, 1, 15, 1, 0, 0, 0}, true, 0},
                                           VersionCase{7, {15, 31, 1, 15, 1, 1, 1, 0}, true, 0},
                                           VersionCase{8, {15, 31, 1, 15, 1, 1, 1, 1}, true, 0}),
                         [](const ::testing::TestParamInfo<VersionCase>& param) {
                             return "V" + std::to_string(param.param.version);
                         });

TEST(MissionCliSummary, VersionThreeClassField) {
    for (const uint32_t classField : {0u, 6u, 7u, 8u, 9u, 15u}) {
        Values values;
        values.y = 0x000abcde | classField << 20;
        Summary summary;
        ASSERT_TRUE(Read(Record(3, values, 0, {}), &summary)) << classField;
        EXPECT_EQ(summary[1], classField == 7 || classField == 8 ? 2u : 1u) << classField;
        EXPECT_EQ(summary[27], 1u) << "G1, set by the step to version 5";
        EXPECT_EQ(summary[0], values.y);
    }
}

// The sizes each version needs: its header and its count's items; the count
// is at most 5 at every version. A version 3 record without items is its
// 33-byte header (see the header's invariants).
TEST(MissionCliSummary, SizeAndCountRules) {
    const Values v;
    Summary summary;
    const std::vector<Item> five(5, Item{1, 2, 3});
    const std::vector<Item> six(6, Item{1, 2, 3});
    for (uint32_t version = 3; version <= 8; ++version) {
        const Bytes empty = Record(version, v, 0, {});
        EXPECT_EQ(empty.size(), version == 3 ? 33u : 37u);
        EXPECT_TRUE(Read(empty, &summary)) << version;
        EXPECT_EQ(summary[6], 0u);
        EXPECT_FALSE(Read(Bytes(empty.begin(), empty.end() - 1), &summary)) << version;

        Bytes full = Record(version, v, 0, five);
        EXPECT_TRUE(Read(full, &summary)) << version;
        EXPECT_FALSE(Read(Bytes(full.begin(), full.end() - 1), &summary))
            << version << ": an item cut short";
        full.push_back(0x77);
        EXPECT_TRUE(Read(full, &summary)) << version << ": trailing bytes are not read";

        EXPECT_FALSE(Read(Record(version, v, 0, six), &summary)) << version << ": six items";
        EXPECT_FALSE(Read(Record(version, v, 0, five, 6), &summary))
            << version << ": count 6 with room for 5";
    }
}

TEST(MissionCliSummary, RefusedRecordsLeaveTheSummary) {
    Summary summary;
    summary.fill(0x99);
    uint32_t fromV3 = 5;
    Bytes record = Record(8, Values{}, 0, ITEMS);
    for (const uint32_t version : {0u, 1u, 2u, 9u, 0xffffu}) {
        record[0] = uint8_t(version);
        record[1] = uint8_t(version >> 8);
        EXPECT_FALSE(Read(record, &summary, &fromV3)) << version;
        EXPECT_EQ(fromV3, 0u);
    }
    EXPECT_FALSE(MissionCliSummaryRead(1, record.data(), summary.data(), nullptr));
    EXPECT_FALSE(MissionCliSummaryRead(0, nullptr, summary.data(), nullptr));
    Summary untouched;
    untouched.fill(0x99);
    EXPECT_EQ(summary, untouched);
}

// Version 8 read and written back gives the same bytes but the reserved ones
// (the reserved flag bits and the 4 reserved bytes), which are 0; any
// version's summary written and read back is the same summary.
TEST(MissionCliSummary, WriteRoundTrips) {
    const Bytes record = Record(8, Values{}, FULL_FLAGS, ITEMS);
    Summary summary;
    ASSERT_TRUE(Read(record, &summary));
    TArray<uint8_t> out;
    out.SetCount(3);  // replaced, not appended to
    MissionCliSummaryWrite(summary.data(), &out);
    Bytes expected = record;
    expected[28 + 2] &= 0x03;  // flag bits 18-23
    expected[28 + 3] = 0;      // flag bits 24-31
    for (int i = 33; i < 37; ++i)
        expected[i] = 0;
    EXPECT_EQ(Bytes(out.begin(), out.end()), expected);

    for (uint32_t version = 3; version <= 8; ++version) {
        Summary first;
        ASSERT_TRUE(Read(Record(version, Values{}, FULL_FLAGS, ITEMS), &first));
        MissionCliSummaryWrite(first.data(), &out);
        Summary second;
        ASSERT_TRUE(MissionCliSummaryRead(out.Count(), out.Ptr(), second.data()));
        EXPECT_EQ(second, first) << version;
    }

    Summary none{};
    MissionCliSummaryWrite(none.data(), &out);
    EXPECT_EQ(out.Count(), 37u);
}

}  // namespace
