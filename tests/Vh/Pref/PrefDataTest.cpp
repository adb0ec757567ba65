/*
 * Checks the byte blobs that carry account and character preferences. Tests set preferences, have
 * PrefDataBuild turn them into bytes, and either feed those bytes back through PrefSetAccountData
 * and PrefSetCharacterData or take them apart with small decoders written here. Others put blobs
 * together by hand to cover old versions, unknown sections and damaged input. Results are read
 * back through the ordinary getters, so setters, builder, reader and live state have to agree.
 */
#include "tests/Vh/Pref/PrefTestUtil.h"

#include "Vh/Pref/PrInt.h"
#include "tests/TestUtil/FuzzCorpus.h"
#include "tests/TestUtil/LogCapture.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

void Put16(Bytes* b, uint32_t v) {
    b->push_back(uint8_t(v));
    b->push_back(uint8_t(v >> 8));
}
// A section {tag, u16 length, body}.
void Section(Bytes* b, char tag, const Bytes& body) {
    b->push_back(uint8_t(tag));
    Put16(b, uint32_t(body.size()));
    b->insert(b->end(), body.begin(), body.end());
}
Bytes Blob(uint16_t version, std::initializer_list<std::pair<char, Bytes>> sections) {
    Bytes b;
    Put16(&b, version);
    for (const auto& [tag, body] : sections)
        Section(&b, tag, body);
    return b;
}
Bytes Built(uint32_t location) {
    PrefBlob blob;
    PrefDataBuild(location, &blob);
    return Bytes(blob.bytes, blob.bytes + blob.count);
}
// The body of the section with the given tag in a current blob.
Bytes SectionOf(const Bytes& blob, char tag) {
    // Starts past the two version bytes and looks at a section only while its three header bytes
    // fit. The first match wins; an absent tag gives an empty body, which the callers' size check
    // or at() then catches.
    for (size_t at = 2; at + 3 <= blob.size();) {
        size_t length = blob[at + 1] | (blob[at + 2] << 8);
        if (blob[at] == uint8_t(tag))
            return Bytes(blob.begin() + long(at + 3), blob.begin() + long(at + 3 + length));
        at += 3 + length;
    }
    return {};
}

class PrefDataTest : public PrefTestBase {
protected:
    void SetUp() override {
        PrefTestBase::SetUp();
        PrefStartup();
    }
};

TEST_F(PrefDataTest, AccountAndCharacterBlobsRoundTrip) {
    PrefSetFlag(0, 1);
    PrefSetFlag(18, 0);
    PrefSetFlag(11, 0);
    PrefSetString(PREF_STRING_SLOT_ORDER, u"3,1,2");
    PrefSetValue(3, 100000);
    PrefSetValue(39, 2);
    uint32_t keys[PREF_KEYS];
    // PrefSetKeys is given the whole map, so the test starts from the current one and changes two
    // entries.
    std::memcpy(keys, PrefGetKeys(), sizeof(keys));
    keys[4] = 200;
    keys[116] = 7;
    PrefSetKeys(keys, PREF_KEYS);
    PrefWindow w{0x1 | 0x4 | 0x8, {-30, 40, 500, 700}};
    PrefSetWindow(10, w);
    PrefWindow hiddenAnchored{0x10 | 0x20, {300, 200, 100, 50}};
    PrefSetWindow(60, hiddenAnchored);
    PrefWindow charWindow{0x1 | 0x4, {5, 6, 7, 8}};
    PrefSetWindow(PREF_WINDOW_CHAR_HIDDEN, charWindow);
    // Both blobs are built before the reset, which wipes most of what they are to carry.
    Bytes account = Built(PREF_LOCATION_ACCT), character = Built(PREF_LOCATION_CHAR);
    EXPECT_LE(account.size(), PREF_ACCT_MAX_BYTES);
    EXPECT_LE(character.size(), PREF_CHAR_MAX_BYTES);

    PrefResetRemote();
    PrefSetValue(3, 5);  // values 3..6 survive the reset; the blob sets it back
    // Lets the save started by the line above run; otherwise the account would still be dirty at
    // the end, and the last checks could not tell reading from setting.
    m_host.Advance(3000);
    ASSERT_EQ(PrefGetFlag(0), 0u);
    ASSERT_TRUE(PrefSetAccountData(uint32_t(account.size()), account.data()));
    ASSERT_TRUE(PrefSetCharacterData(uint32_t(character.size()), character.data()));
    EXPECT_EQ(PrefGetFlag(0), 1u);
    EXPECT_EQ(PrefGetFlag(18), 0u);
    EXPECT_EQ(PrefGetFlag(11), 0u);
    EXPECT_EQ(std::u16string(PrefGetString(PREF_STRING_SLOT_ORDER)), u"3,1,2");
    EXPECT_EQ(PrefGetValue(3), 100000u);
    EXPECT_EQ(PrefGetValue(39), 2u);
    EXPECT_EQ(0, std::memcmp(PrefGetKeys(), keys, sizeof(keys)));
    PrefWindow got;
    PrefGetWindow(10, &got);
    EXPECT_TRUE(PrefWindowEqual(got, w));
    PrefGetWindow(60, &got);
    EXPECT_TRUE(PrefWindowEqual(got, hiddenAnchored));
    PrefGetWindow(PREF_WINDOW_CHAR_HIDDEN, &got);
    EXPECT_TRUE(PrefWindowEqual(got, charWindow));
    // Reading marks nothing dirty (the setters above did, before the reset).
    EXPECT_FALSE(PrefIsDirty(PREF_LOCATION_ACCT));
    EXPECT_FALSE(PrefIsDirty(PREF_LOCATION_CHAR));
}

TEST_F(PrefDataTest, ValuesTakeTheNarrowestWidthCode) {
    // Account values by key: 24..27, 29..33, 40. Values 3..6 are keys 29..32.
    const uint32_t values[] = {5, 100, 1000, 100000};
    for (uint32_t i = 0; i < 4; ++i)
        PrefSetValue(3 + i, values[i]);
    Bytes v = SectionOf(Built(PREF_LOCATION_ACCT), 'v');
    ASSERT_GE(v.size(), 9u);
    // One count byte and eight bytes of present bits put the start of the value stream at offset
    // 9.
    ASSERT_EQ(v[0], 8u);
    // Walk the stream: keys 24..28 first (mapped, zero: width code 0, 4 bits).
    uint64_t bits = 0;
    unsigned have = 0;
    size_t at = 9;
    // Takes n bits, lowest first, topping up a byte at a time. Fewer than 32 bits are held when a
    // byte is added, so the 64-bit buffer cannot overflow, and at() throws if the stream ends
    // early.
    auto read = [&](unsigned n) {
        while (have < n) {
            bits |= uint64_t(v.at(at++)) << have;
            have += 8;
        }
        uint32_t out = uint32_t(bits & ((uint64_t(1) << n) - 1));
        bits >>= n;
        have -= n;
        return out;
    };
    for (int key = 24; key <= 27; ++key) {
        EXPECT_EQ(read(2), 0u);
        // The value is not checked but must be consumed, or the next read would start in the
        // middle of an entry.
        read(4);
    }
    for (uint32_t i = 0; i < 4; ++i) {
        uint32_t w = read(2);
        EXPECT_EQ(w, i) << values[i];
        EXPECT_EQ(read(4u << w), values[i]);
    }
}

// The compact record of the window with the given key in a 'w' section.
Bytes WindowRecord(const Bytes& w, uint32_t wanted) {
    // Records follow the count byte and the present bits in key order and carry no key, so finding
    // one means adding up the sizes of those before it.
    size_t at = 1 + w.at(0);
    for (uint32_t key = 0; key < w[0] * 8u; ++key) {
        if (!((w[1 + key / 8] >> (key % 8)) & 1))
            continue;
        uint8_t f = w.at(at);
        // A flag byte, then an x pair and a y pair: 0x20 shortens x from four bytes to two, 0x40
        // does the same for y. A record is thus 5, 7 or 9 bytes long.
        size_t size = 1 + ((f & 0x20) ? 2 : 4) + ((f & 0x40) ? 2 : 4);
        if (key == wanted)
            return Bytes(w.begin() + long(at), w.begin() + long(at + size));
        at += size;
    }
    return {};
}

TEST_F(PrefDataTest, WindowPairsAreShortOnlyWhenBothPartsFit) {
    // Window 0 (key 49), anchored at the left and top: position a, extent c - a.
    PrefSetWindow(0, PrefWindow{0x1 | 0x4 | 0x8, {200, 0, 300, 10}});
    Bytes r = WindowRecord(SectionOf(Built(PREF_LOCATION_ACCT), 'w'), 49);
    ASSERT_EQ(r.size(), 1u + 4 + 2);  // long x pair: 200 is too far out
    // The low bits are the record's own: window flags 0x4 and 0x8 come out as 0x2 and 0x4. 0x40
    // marks the short y pair, and 0x20 is clear because x is long.
    EXPECT_EQ(r[0], 0x1 | 0x2 | 0x4 | 0x40);
    EXPECT_EQ(r[1] | (r[2] << 8), 200);
    EXPECT_EQ(r[3] | (r[4] << 8), 100);

    // Position -100 fits a signed byte and extent 154 - (-100) = 254 an unsigned one, so the x
    // pair shrinks to two bytes.
    PrefSetWindow(0, PrefWindow{0x1 | 0x4 | 0x8, {-100, 0, 154, 10}});
    r = WindowRecord(SectionOf(Built(PREF_LOCATION_ACCT), 'w'), 49);
    ASSERT_EQ(r.size(), 1u + 2 + 2);
    EXPECT_EQ(int8_t(r[1]), -100);
    EXPECT_EQ(r[2], 254);
}

TEST_F(PrefDataTest, UnknownSectionsAreSkippedByTheirLength) {
    // 'f': two bytes of present bits (key 4, flag 47), two of value bits (clear).
    Bytes body = {2, 0x10, 0x00, 0x00, 0x00};
    // The unknown section stands first: if its five bytes were not stepped over exactly, 'f' would
    // be missed and flag 47 would stay 1.
    Bytes blob = Blob(8, {{'x', {1, 2, 3, 4, 5}}, {'f', body}});
    ASSERT_EQ(PrefGetFlag(47), 1u);
    EXPECT_TRUE(PrefSetAccountData(uint32_t(blob.size()), blob.data()));
    EXPECT_EQ(PrefGetFlag(47), 0u);
}

TEST_F(PrefDataTest, AnAccountWindowKeyDoesNotReachTheLocalRecord) {
    // Key 66 is window 74, a local record.
    Bytes body(1 + 16, 0);
    body[0] = 16;
    body[1 + 66 / 8] = uint8_t(1 << (66 % 8));
    // 0x61 has both short bits, so these five bytes are a complete record. The blob is well formed
    // and accepted; the key just matches no account window.
    body.insert(body.end(), {0x61, 5, 10, 5, 10});
    Bytes blob = Blob(8, {{'w', body}});
    ASSERT_TRUE(PrefSetAccountData(uint32_t(blob.size()), blob.data()));
    EXPECT_TRUE(PrefGetWindowDefault(74));
}

TEST_F(PrefDataTest, OlderBlobsAreUpgraded) {
    // Account version 1: {tag, body} sections; 'f' {u16 m}: bits 3..5 kept, bit 6 inverted.
    Bytes v1;
    Put16(&v1, 1);
    // No length follows a tag in this version. 0x0008 sets bit 3 alone, and 'k' then holds one
    // pair: index 4, value 9.
    v1.push_back('f');
    Put16(&v1, 0x0008);
    v1.insert(v1.end(), {'k', 1, 4, 9});
    PrefSetFlag(22, 1);  // key 5
    ASSERT_TRUE(PrefSetAccountData(uint32_t(v1.size()), v1.data()));
    EXPECT_EQ(PrefGetFlag(23), 1u);  // key 3: set
    EXPECT_EQ(PrefGetFlag(47), 0u);  // key 4: clear
    EXPECT_EQ(PrefGetFlag(22), 0u);  // key 5: clear
    EXPECT_EQ(PrefGetKeys()[4], 9u);

    // Version 7 resets window 59 after its sections; version 8 resets nothing.
    PrefSetWindowVisible(59, true);
    // Version 8 goes first, while the window is still visible, so that the reset can be pinned on
    // version 7.
    Bytes v8 = Blob(8, {});
    ASSERT_TRUE(PrefSetAccountData(uint32_t(v8.size()), v8.data()));
    EXPECT_TRUE(PrefGetWindowVisible(59));
    Bytes v7 = Blob(7, {});
    ASSERT_TRUE(PrefSetAccountData(uint32_t(v7.size()), v7.data()));
    EXPECT_FALSE(PrefGetWindowVisible(59));

    // Character version 2: {u16 2, u8 m, key pairs}: m bits 0..2 are keys 3..5.
    PrefSetFlag(11, 1);
    Bytes c2 = {2, 0, 0x3, 4, 9};
    ASSERT_TRUE(PrefSetCharacterData(uint32_t(c2.size()), c2.data()));
    EXPECT_EQ(PrefGetFlag(11), 1u);  // key 36: not in the old form, kept
}

// One blob that the reader must turn down: location picks the setter to call, name labels a
// failure.
struct Refusal {
    const char* name;
    uint32_t location;
    Bytes blob;
};

Bytes Long(size_t size) {
    Bytes b = Blob(8, {});
    b.resize(size, 0);
    return b;
}

TEST_F(PrefDataTest, BadBlobsAreRefusedWholeWithALogLine) {
    Bytes truncated = Blob(8, {{'f', {2, 0x10, 0, 0}}});  // the values bytes are missing
    Bytes pastEnd = Blob(8, {{'s', {}}});
    // Byte 3 is the low byte of the length, after two version bytes and the tag.
    pastEnd[3] = 40;  // the length says 40
    // The 'f' section and the first key pair are good; index 200 comes last. A reader that applied
    // data as it went would already have changed flag 47 and key 4.
    Bytes badKey = Blob(8, {{'f', {2, 0x10, 0, 0, 0}}, {'K', {2, 0, 4, 0, 9, 0, 200, 0, 1, 0}}});
    Bytes v3BadTag = {3, 0, 'z', 0};
    // One byte of present bits claims keys 0..7, but no value bits follow.
    Bytes shortValues = Blob(8, {{'v', {1, 0xFF}}});
    const Refusal cases[] = {
        {"empty", PREF_LOCATION_ACCT, {}},
        {"one byte", PREF_LOCATION_ACCT, {8}},
        {"over 2048 bytes", PREF_LOCATION_ACCT, Long(2049)},
        {"over 256 bytes", PREF_LOCATION_CHAR, Long(257)},
        {"newer account version", PREF_LOCATION_ACCT, {9, 0}},
        {"newer character version", PREF_LOCATION_CHAR, {6, 0}},
        {"account version 0", PREF_LOCATION_ACCT, {0, 0}},
        {"character version 1", PREF_LOCATION_CHAR, {1, 0, 0}},
        {"truncated flags", PREF_LOCATION_ACCT, truncated},
        {"section past the end", PREF_LOCATION_ACCT, pastEnd},
        {"key index 200", PREF_LOCATION_ACCT, badKey},
        {"unknown tag in an old version", PREF_LOCATION_ACCT, v3BadTag},
        {"values stream cut short", PREF_LOCATION_ACCT, shortValues},
    };
    for (const Refusal& c : cases) {
        // A rebuilt blob serves as a snapshot of the location. It is taken anew for each case
        // because the cases share one fixture.
        Bytes before = Built(c.location);
        uint32_t keys4 = PrefGetKeys()[4];
        CLogCapture log;
        bool ok = c.location == PREF_LOCATION_ACCT
                      ? PrefSetAccountData(uint32_t(c.blob.size()),
                                           c.blob.empty() ? nullptr : c.blob.data())
                      : PrefSetCharacterData(uint32_t(c.blob.size()), c.blob.data());
        EXPECT_FALSE(ok) << c.name;
        EXPECT_EQ(log.DrainText().size(), 1u) << c.name;
        EXPECT_EQ(Built(c.location), before) << c.name;
        EXPECT_EQ(PrefGetKeys()[4], keys4) << c.name;
    }
}

// The fuzz target's seeds are blobs of every version that the reader takes.
TEST_F(PrefDataTest, TheSeedBlobsOfEveryVersionAreAccepted) {
    auto seeds = FuzzCorpus("PrefBlobFuzz");
    ASSERT_GE(seeds.size(), 5u);
    for (const Bytes& seed : seeds) {
        ASSERT_GE(seed.size(), 3u);
        // The first seed byte is a selector whose bit 0 picks the character reader; the blob
        // proper starts after it. Hence the minimum of three: selector plus version.
        uint32_t bytes = uint32_t(seed.size() - 1);
        bool ok = (seed[0] & 1) ? PrefSetCharacterData(bytes, seed.data() + 1)
                                : PrefSetAccountData(bytes, seed.data() + 1);
        EXPECT_TRUE(ok) << seed[1];
    }
}

}  // namespace
