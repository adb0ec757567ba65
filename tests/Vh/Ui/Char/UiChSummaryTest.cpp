// The decoded character summary: the record round trip, the older versions
// and their conversion flag, the short forms of the list, refused bytes, and
// Set's change report with the location rules.
#include "Vh/Ui/Char/UiChSummary.h"

#include "Vh/Const/ConstWorld.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Four distinct nonzero words, so HasInstanceKey holds for the full summary and a swapped or
// dropped word shows in a comparison. The first word, 0x11, is also the value SetReportsChanges
// looks for when a location must have been kept.
constexpr uint32_t UI_CH_SUMMARY_TEST_KEY[4] = {0x11, 0x22, 0x33, 0x44};

// The three arrays run in parallel: component i takes entry i of each. The last id, 0xffff, fills
// two bytes and the last extra, 255, fills one, so a round trip through the 5-byte items (id,
// colour, extra) also covers the top of those ranges.
constexpr uint32_t UI_CH_SUMMARY_TEST_IDS[] = {0x1234, 0x0a, 0xffff};
constexpr uint32_t UI_CH_SUMMARY_TEST_COLORS[] = {0x4321, 0x0b, 0x0001};
constexpr uint32_t UI_CH_SUMMARY_TEST_EXTRAS[] = {7, 0, 255};

// Every field set, three components.
UiChSummaryValues UiChSummaryTestValues() {
    // The struct holds pointers to the key and component arrays; these are constants at namespace
    // scope, so a returned copy stays usable after this function ends.
    UiChSummaryValues values{};
    values.isPvp = 0;
    // Without this flag Set ignores the map, location code and instance key below, and every
    // expectation on them would fail.
    values.locationValid = true;
    values.mapId = 900;
    values.locationCode = 0x01020304;
    values.instanceKey = UI_CH_SUMMARY_TEST_KEY;
    values.appearance = 0x89abcdef;
    values.chapter = 3;
    values.componentCount = 3;
    values.compositeIds = UI_CH_SUMMARY_TEST_IDS;
    values.colors = UI_CH_SUMMARY_TEST_COLORS;
    values.extras = UI_CH_SUMMARY_TEST_EXTRAS;
    values.profSecondary = 9;
    values.level = 20;
    values.statsVisible3 = 1;
    values.playerFlag0 = 1;
    values.playerFlag2 = 0;
    values.playerFlag1 = 1;
    return values;
}

// A summary with those values.
CUiChSummary UiChSummaryTestFull() {
    CUiChSummary summary;
    // Set returns true because the values differ from a fresh summary. EXPECT is used since ASSERT
    // needs a function returning void.
    EXPECT_TRUE(summary.Set(UiChSummaryTestValues()));
    return summary;
}

void UiChSummaryTestExpectSame(const CUiChSummary& a, const CUiChSummary& b) {
    EXPECT_EQ(a.appearance, b.appearance);
    EXPECT_EQ(a.chapter, b.chapter);
    EXPECT_EQ(0, std::memcmp(a.instanceKey, b.instanceKey, sizeof(a.instanceKey)));
    EXPECT_EQ(a.level, b.level);
    EXPECT_EQ(a.mapId, b.mapId);
    EXPECT_EQ(a.locationCode, b.locationCode);
    EXPECT_EQ(a.isPvp, b.isPvp);
    EXPECT_EQ(a.profSecondary, b.profSecondary);
    EXPECT_EQ(a.statsVisible3, b.statsVisible3);
    EXPECT_EQ(a.playerFlag0, b.playerFlag0);
    EXPECT_EQ(a.playerFlag2, b.playerFlag2);
    EXPECT_EQ(a.playerFlag1, b.playerFlag1);
    // Stops before the loop when the counts differ, as an index valid for one summary would be out
    // of range for the other. The ASSERT leaves this helper only; the calling test runs on.
    ASSERT_EQ(a.ComponentCount(), b.ComponentCount());
    for (uint32_t i = 0; i < a.ComponentCount(); ++i) {
        uint32_t ia, ca, ea, ib, cb, eb;
        a.GetComponent(i, &ia, &ca, &ea);
        b.GetComponent(i, &ib, &cb, &eb);
        EXPECT_EQ(ia, ib) << i;
        EXPECT_EQ(ca, cb) << i;
        EXPECT_EQ(ea, eb) << i;
    }
}

std::vector<uint8_t> UiChSummaryTestBytes(const CUiChSummary& summary) {
    TArray<uint8_t> bytes;
    const uint32_t size = summary.Encode(&bytes);
    EXPECT_EQ(size, bytes.Count());
    return {bytes.Ptr(), bytes.Ptr() + bytes.Count()};
}

// The version 8 bytes rewritten as an older version: 6 and 7 keep the
// layout, 4 and 5 have 4-byte items {id, colour}, 3 has no flag word, a
// dropped word at 12 and its values at 16.
std::vector<uint8_t> UiChSummaryTestAsVersion(const std::vector<uint8_t>& v8, uint32_t version) {
    std::vector<uint8_t> out;
    // The component count is the byte at offset 32 of the version 8 form, inside the 37-byte
    // header; the items begin at 37, five bytes each.
    const uint8_t count = v8[32];
    if (version >= 6) {
        out = v8;
    } else if (version >= 4) {
        out.assign(v8.begin(), v8.begin() + 37);
        // Takes the first four bytes of each item and leaves out the fifth, the extra. Item 1, for
        // example, is bytes 42 to 45, with 46 skipped. Three components give 37 + 12 = 49 bytes
        // instead of 52.
        for (uint32_t i = 0; i < count; ++i)
            out.insert(out.end(), v8.begin() + 37 + 5 * i, v8.begin() + 41 + 5 * i);
    } else {
        out.assign(v8.begin(), v8.begin() + 12);  // version, W, X, Y
        out.insert(out.end(), 4, 0);              // the dropped word
        // Sixteen bytes from offset 12 land at 16 to 31, behind the dropped word. The count then
        // falls at 32, the same place as in version 8, but the items follow directly at 33, so
        // three components make 45 bytes.
        out.insert(out.end(), v8.begin() + 12, v8.begin() + 28);
        out.push_back(count);
        for (uint32_t i = 0; i < count; ++i)
            out.insert(out.end(), v8.begin() + 37 + 5 * i, v8.begin() + 41 + 5 * i);
    }
    // The version is the leading two-byte word, low byte first. It is patched last because each
    // branch has copied the 8 from the source bytes.
    out[0] = uint8_t(version);
    out[1] = 0;
    return out;
}

}  // namespace

TEST(UiChSummary, ResetDefaultsAndAccessors) {
    CUiChSummary summary;
    EXPECT_EQ(1u, summary.chapter);
    EXPECT_EQ(UI_CH_SUMMARY_NO_LOCATION, summary.locationCode);
    EXPECT_FALSE(summary.HasInstanceKey());
    // Starting from 9 shows that a refused index still writes zeros to its outputs instead of
    // leaving them alone.
    uint32_t id = 9, color = 9, extra = 9;
    EXPECT_FALSE(summary.GetComponent(0, &id, &color, &extra));
    EXPECT_EQ(0u, id + color + extra);

    summary = UiChSummaryTestFull();
    EXPECT_TRUE(summary.HasInstanceKey());
    // A null output pointer is accepted for a value the caller does not want.
    EXPECT_TRUE(summary.GetComponent(2, &id, &color, nullptr));
    EXPECT_EQ(0xffffu, id);
    EXPECT_EQ(1u, color);
    EXPECT_FALSE(summary.GetComponent(3, &id, &color, &extra));
    summary.Reset();
    EXPECT_EQ(0u, summary.ComponentCount());
    EXPECT_EQ(1u, summary.chapter);
    EXPECT_EQ(0u, summary.mapId + summary.appearance + summary.level + summary.profSecondary);
    EXPECT_FALSE(summary.HasInstanceKey());
}

TEST(UiChSummary, Version8RoundTrip) {
    const CUiChSummary full = UiChSummaryTestFull();
    const std::vector<uint8_t> bytes = UiChSummaryTestBytes(full);
    ASSERT_EQ(37u + 5 * 3, bytes.size());
    CUiChSummary read;
    // Preset to the opposite of the expected result, so the check below fails if Parse does not
    // write the flag. The other Parse tests do the same.
    bool converted = true;
    ASSERT_TRUE(read.Parse(uint32_t(bytes.size()), bytes.data(), &converted));
    EXPECT_FALSE(converted);
    UiChSummaryTestExpectSame(full, read);
    // Encoding the parsed summary again must give identical bytes, which also covers header bytes
    // that no compared field would reveal.
    EXPECT_EQ(bytes, UiChSummaryTestBytes(read));
    // Five components fit the list's 64 bytes.
    const uint32_t ids[5] = {1, 2, 3, 4, 5};
    UiChSummaryValues values{};
    values.componentCount = 5;
    values.compositeIds = ids;
    values.colors = ids;
    values.extras = ids;
    CUiChSummary five;
    // Five components take 37 + 5 * 5 = 62 bytes; a sixth would need 67 and no longer fit.
    ASSERT_TRUE(five.Set(values));
    EXPECT_LE(UiChSummaryTestBytes(five).size(), UI_CH_SUMMARY_MAX_BYTES);
}

// Older versions read to the same summary (version 3 drops the flag word
// and the extras); version 3 reports its conversion.
TEST(UiChSummary, OlderVersionsConvert) {
    const CUiChSummary full = UiChSummaryTestFull();
    const std::vector<uint8_t> v8 = UiChSummaryTestBytes(full);
    for (uint32_t version = 3; version <= 7; ++version) {
        SCOPED_TRACE(version);
        const std::vector<uint8_t> bytes = UiChSummaryTestAsVersion(v8, version);
        CUiChSummary read;
        bool converted = version != 3;
        ASSERT_TRUE(read.Parse(uint32_t(bytes.size()), bytes.data(), &converted));
        EXPECT_EQ(version == 3, converted);
        EXPECT_EQ(full.appearance, read.appearance);
        EXPECT_EQ(full.mapId, read.mapId);
        EXPECT_EQ(full.locationCode, read.locationCode);
        EXPECT_EQ(0, std::memcmp(full.instanceKey, read.instanceKey, sizeof(read.instanceKey)));
        ASSERT_EQ(3u, read.ComponentCount());
        uint32_t id, color, extra;
        ASSERT_TRUE(read.GetComponent(0, &id, &color, &extra));
        EXPECT_EQ(0x1234u, id);
        EXPECT_EQ(0x4321u, color);
        // Only versions 6 and up have the fifth item byte, so component 0 reads its extra as 7
        // there and as 0 from versions 3 to 5.
        EXPECT_EQ(version >= 6 ? 7u : 0u, extra);
        // Chapter and level are not compared for version 3, since its bytes leave out the header
        // parts at 28 to 31 and 33 to 36.
        if (version >= 4) {
            EXPECT_EQ(full.chapter, read.chapter);
            EXPECT_EQ(full.level, read.level);
        }
    }
}

// Bytes that do not read reset the summary; the short forms of the list
// set the appearance alone.
TEST(UiChSummary, ParseShortFormsAndRefusals) {
    const std::vector<uint8_t> v8 = UiChSummaryTestBytes(UiChSummaryTestFull());
    std::vector<uint8_t> v9 = v8;
    v9[0] = 9;
    std::vector<uint8_t> v1 = UiChSummaryTestAsVersion(v8, 3);
    // Only the version number is wrong here; the rest is the version 3 layout, which
    // OlderVersionsConvert shows to be readable.
    v1[0] = 1;
    const uint8_t one[] = {0};
    const uint8_t oneSet[] = {5};
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // The last two cases sit just below a limit: the component list is one byte short of the 52
    // that three components need, and the header is 36 bytes of 37. For the empty case the data
    // pointer may be null.
    const Case refused[] = {
        {"empty", {}},
        {"one nonzero byte", {oneSet, oneSet + 1}},
        {"version 9", v9},
        {"version 1", v1},
        {"short component list", {v8.begin(), v8.end() - 1}},
        {"header only", {v8.begin(), v8.begin() + 36}},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        // Each case starts from a full summary, so the defaults checked below prove that a refusal
        // clears the old contents rather than leaving them.
        CUiChSummary summary = UiChSummaryTestFull();
        bool converted = true;
        EXPECT_FALSE(summary.Parse(uint32_t(c.bytes.size()), c.bytes.data(), &converted));
        EXPECT_FALSE(converted);
        EXPECT_EQ(0u, summary.appearance);
        EXPECT_EQ(1u, summary.chapter);
        EXPECT_EQ(0u, summary.ComponentCount());
        EXPECT_FALSE(summary.HasInstanceKey());
    }

    CUiChSummary summary = UiChSummaryTestFull();
    // The first four bytes are the appearance, low byte first: 78 56 34 12 reads as 0x12345678.
    // Map, location code and instance key go back to their defaults, while chapter and components
    // keep what the summary held before.
    const uint8_t eight[8] = {0x78, 0x56, 0x34, 0x12, 0xff, 0xff, 0xff, 0xff};
    ASSERT_TRUE(summary.Parse(8, eight));
    EXPECT_EQ(0x12345678u, summary.appearance);
    EXPECT_FALSE(summary.HasInstanceKey());
    EXPECT_EQ(0u, summary.mapId);
    EXPECT_EQ(UI_CH_SUMMARY_NO_LOCATION, summary.locationCode);
    EXPECT_EQ(3u, summary.chapter);  // untouched
    EXPECT_EQ(3u, summary.ComponentCount());
    // A single byte is accepted only as 0 and clears the appearance; the single 5 among the
    // refused cases fails.
    ASSERT_TRUE(summary.Parse(1, one));
    EXPECT_EQ(0u, summary.appearance);
    summary.Reset();
    ASSERT_TRUE(summary.Parse(8, eight));
    // After a Reset the same eight bytes leave chapter at its default of 1, so the 3 seen above
    // came from the earlier contents and not from the bytes.
    EXPECT_EQ(1u, summary.chapter);
}

TEST(UiChSummary, SetReportsChanges) {
    // Works on a copy of the row's own data with one flag bit added, which makes Set treat map 30
    // as one not to record. The override lasts until the null at the end of the test, so keep to
    // EXPECT in this body: an ASSERT that fails would return before it is removed.
    ConstMission row = *ConstMissionGetClientData(30);
    row.flags |= 0x400;
    ConstMissionSetTestRow(30, &row);

    const uint32_t otherKey[4] = {1, 0, 0, 0};
    // Differs from the stored extras in the last entry only, 254 against 255, so Set has to
    // compare through the final component to notice.
    const uint32_t otherExtras[] = {7, 0, 254};
    const UiChSummaryValues same = UiChSummaryTestValues();

    struct Case {
        const char* name;
        // A plain function pointer takes lambdas without captures only, which is why the other key
        // and extras are passed in as arguments.
        void (*edit)(UiChSummaryValues*, const uint32_t* key, const uint32_t* extras);
        bool changed;
    };
    const Case cases[] = {
        {"same", [](UiChSummaryValues*, const uint32_t*, const uint32_t*) {}, false},
        {"statistics visibility only",
         [](UiChSummaryValues* v, const uint32_t*, const uint32_t*) { v->statsVisible3 = 0; },
         false},
        {"location ignored when not valid",
         [](UiChSummaryValues* v, const uint32_t* key, const uint32_t*) {
             v->locationValid = false;
             v->mapId = 5;
             v->instanceKey = key;
         },
         false},
        {"location", [](UiChSummaryValues* v, const uint32_t*, const uint32_t*) { v->mapId = 5; },
         true},
        {"instance key",
         [](UiChSummaryValues* v, const uint32_t* key, const uint32_t*) { v->instanceKey = key; },
         true},
        {"level", [](UiChSummaryValues* v, const uint32_t*, const uint32_t*) { v->level = 19; },
         true},
        {"player flag 2",
         [](UiChSummaryValues* v, const uint32_t*, const uint32_t*) { v->playerFlag2 = 1; }, true},
        {"component extra",
         [](UiChSummaryValues* v, const uint32_t*, const uint32_t* e) { v->extras = e; }, true},
        {"component count",
         [](UiChSummaryValues* v, const uint32_t*, const uint32_t*) { v->componentCount = 2; },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CUiChSummary summary = UiChSummaryTestFull();
        UiChSummaryValues values = same;
        c.edit(&values, otherKey, otherExtras);
        EXPECT_EQ(c.changed, summary.Set(values));
        // An unreported change must not be stored either: with only the statistics visibility
        // edited to 0, the summary still holds 1 afterwards.
        if (!c.changed) {
            UiChSummaryTestExpectSame(UiChSummaryTestFull(), summary);
        } else {
            EXPECT_EQ(values.level, summary.level);
            EXPECT_EQ(values.componentCount, summary.ComponentCount());
            EXPECT_EQ(values.mapId, summary.mapId);
            EXPECT_EQ(values.instanceKey[0], summary.instanceKey[0]);
        }
    }

    // Not valid: the location stays as it was when something else changes.
    CUiChSummary summary = UiChSummaryTestFull();
    UiChSummaryValues values = same;
    values.locationValid = false;
    values.mapId = 5;
    // Gives Set a real change to report; the invalid location alone would return false, as in the
    // table above.
    values.level = 3;
    EXPECT_TRUE(summary.Set(values));
    EXPECT_EQ(900u, summary.mapId);
    EXPECT_EQ(3u, summary.level);

    // A map not recorded as a location keeps the previous one.
    values = same;
    values.mapId = 30;
    values.instanceKey = otherKey;
    values.locationCode = 8;
    // Set returns true for the new appearance, and for the level going from 3 back to 20, although
    // map, code and key are all held back. This summary carries over from step to step, so the
    // order of these blocks matters.
    values.appearance = 1;
    EXPECT_TRUE(summary.Set(values));
    EXPECT_EQ(900u, summary.mapId);
    EXPECT_EQ(0x01020304u, summary.locationCode);
    EXPECT_EQ(0x11u, summary.instanceKey[0]);
    EXPECT_EQ(1u, summary.appearance);

    // A PvP character of chapter 1 is stored with chapter 0.
    values = same;
    values.isPvp = 1;
    // The shared values have chapter 3, so the 1 that the rule replaces has to be set here.
    values.chapter = 1;
    EXPECT_TRUE(summary.Set(values));
    EXPECT_EQ(0u, summary.chapter);
    EXPECT_EQ(1u, summary.isPvp);
    ConstMissionSetTestRow(30, nullptr);
}
