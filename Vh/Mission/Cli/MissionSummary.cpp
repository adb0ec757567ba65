// The character summary record: reading versions 3 to 8 through the upgrade
// chain, writing version 8. See Vh/Mission/Cli/MissionSummary.h.
//
// Each upgrade step reads the older record from a byte block of known size
// and writes the next version into a fixed block; only the bytes a layout
// names are read, so a record's trailing bytes never matter.
#include "Vh/Mission/Cli/MissionSummary.h"

#include "Base/Rtl/Assert.h"

#include <cstddef>
#include <cstring>

namespace {

// The header of versions 4 to 8.
struct HeaderLayout {
    uint8_t version[2];
    uint8_t w[2];
    uint8_t x[4];
    uint8_t y[4];
    uint8_t values[16];  // A, B, C, D
    uint8_t flags[4];
    uint8_t count;
    uint8_t reserved[4];
};
static_assert(sizeof(HeaderLayout) == 37, "the header of versions 4 to 8 is 37 bytes");
static_assert(offsetof(HeaderLayout, flags) == 28 && offsetof(HeaderLayout, count) == 32,
              "flag word at 28, item count at 32");

// The header of version 3.
struct HeaderV3Layout {
    uint8_t version[2];
    uint8_t w[2];
    uint8_t x[4];
    uint8_t y[4];
    uint8_t dropped[4];
    uint8_t values[16];  // A, B, C, D
    uint8_t count;
};
static_assert(sizeof(HeaderV3Layout) == 33, "the header of version 3 is 33 bytes");
// Every version keeps the item count at 32.
constexpr size_t COUNT_AT = offsetof(HeaderLayout, count);
static_assert(offsetof(HeaderV3Layout, count) == COUNT_AT, "version 3 keeps the count at 32 too");

struct ItemV3Layout {  // versions 3 to 5
    uint8_t composite[2];
    uint8_t colour[2];
};
static_assert(sizeof(ItemV3Layout) == 4, "items of versions 3 to 5 are 4 bytes");

struct ItemLayout {  // versions 6 to 8
    uint8_t composite[2];
    uint8_t colour[2];
    uint8_t extra;
};
static_assert(sizeof(ItemLayout) == 5, "items of versions 6 to 8 are 5 bytes");

constexpr uint32_t MAX_ITEMS = MISSION_SUMMARY_MAX_ITEMS;
constexpr size_t MAX_RECORD = sizeof(HeaderLayout) + MAX_ITEMS * sizeof(ItemLayout);

// Flag word fields: {shift, width}.
struct Field {
    unsigned shift;
    unsigned width;
};
constexpr Field F0{0, 4};
constexpr Field F1{4, 5};
constexpr Field G0{9, 1};
constexpr Field F2{10, 4};
constexpr Field G1{14, 1};
constexpr Field G2{15, 1};
constexpr Field G3{16, 1};
constexpr Field G4{17, 1};

uint32_t Mask(Field f) {
    return ((1u << f.width) - 1) << f.shift;
}
uint32_t GetField(uint32_t word, Field f) {
    return (word & Mask(f)) >> f.shift;
}
uint32_t PutField(uint32_t value, Field f) {
    return (value << f.shift) & Mask(f);
}

uint32_t Get16(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}
uint32_t Get32(const uint8_t* p) {
    return Get16(p) | Get16(p + 2) << 16;
}
void Put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    Put16(p, v);
    Put16(p + 2, v >> 16);
}

// A record being upgraded: its bytes and their count.
struct Record {
    uint8_t bytes[MAX_RECORD];
    size_t size;
};

// The size a record of the version needs for its header and `count` items.
size_t LayoutSize(uint32_t version, uint32_t count) {
    if (version == 3)
        return sizeof(HeaderV3Layout) + count * sizeof(ItemV3Layout);
    return sizeof(HeaderLayout) +
           count * (version <= 5 ? sizeof(ItemV3Layout) : sizeof(ItemLayout));
}

// Whether a record holds its version's header, a count of at most 5 and
// the items of that count.
bool Holds(const uint8_t* bytes, size_t size, uint32_t version) {
    const size_t header = version == 3 ? sizeof(HeaderV3Layout) : sizeof(HeaderLayout);
    if (size < header)
        return false;
    const uint32_t count = bytes[COUNT_AT];
    return count <= MAX_ITEMS && size >= LayoutSize(version, count);
}

// The common header of the next version from a 4..7 record; the flag word
// and items are the step's.
void CopyHeader(const uint8_t* from, uint32_t version, Record* to) {
    const uint32_t count = from[COUNT_AT];
    memcpy(to->bytes, from, sizeof(HeaderLayout));
    Put16(to->bytes, version);
    to->size = LayoutSize(version, count);
}

uint32_t FlagWord(const Record& r) {
    return Get32(r.bytes + offsetof(HeaderLayout, flags));
}
void SetFlagWord(Record* r, uint32_t word) {
    Put32(r->bytes + offsetof(HeaderLayout, flags), word);
}

// 3 -> 4: the header moves into the later layout. F0 is 2 for the class
// field (bits 20-23 of Y) 7 or 8, else 1; the other fields and the reserved
// bytes are 0; the items keep their two values.
void UpgradeFrom3(const uint8_t* from, Record* to) {
    HeaderV3Layout old;
    memcpy(&old, from, sizeof(old));
    HeaderLayout head{};
    Put16(head.version, 4);
    memcpy(head.w, old.w, sizeof(head.w));
    memcpy(head.x, old.x, sizeof(head.x));
    memcpy(head.y, old.y, sizeof(head.y));
    memcpy(head.values, old.values, sizeof(head.values));
    const uint32_t classField = (Get32(old.y) >> 20) & 0xf;
    Put32(head.flags, PutField(classField == 7 || classField == 8 ? 2 : 1, F0));
    head.count = old.count;
    memcpy(to->bytes, &head, sizeof(head));
    memcpy(to->bytes + sizeof(head), from + sizeof(old), old.count * sizeof(ItemV3Layout));
    to->size = LayoutSize(4, old.count);
}

// 4 -> 5: everything copied, G1 set.
void UpgradeFrom4(const uint8_t* from, Record* to) {
    CopyHeader(from, 5, to);
    SetFlagWord(to, FlagWord(*to) | PutField(1, G1));
    const uint32_t count = from[COUNT_AT];
    memcpy(to->bytes + sizeof(HeaderLayout), from + sizeof(HeaderLayout),
           count * sizeof(ItemV3Layout));
}

// 5 -> 6: the items gain their extra byte (0).
void UpgradeFrom5(const uint8_t* from, Record* to) {
    CopyHeader(from, 6, to);
    const uint32_t count = from[COUNT_AT];
    for (uint32_t i = 0; i < count; ++i) {
        ItemLayout item{};
        memcpy(&item, from + sizeof(HeaderLayout) + i * sizeof(ItemV3Layout), sizeof(ItemV3Layout));
        memcpy(to->bytes + sizeof(HeaderLayout) + i * sizeof(ItemLayout), &item, sizeof(item));
    }
}

// 6 -> 7: everything copied, G2 and G3 cleared.
void UpgradeFrom6(const uint8_t* from, Record* to) {
    CopyHeader(from, 7, to);
    SetFlagWord(to, FlagWord(*to) & ~(Mask(G2) | Mask(G3)));
    const uint32_t count = from[COUNT_AT];
    memcpy(to->bytes + sizeof(HeaderLayout), from + sizeof(HeaderLayout),
           count * sizeof(ItemLayout));
}

// 7 -> 8: the known fields copied into a cleared flag word (G4 and the
// reserved bits 0).
void UpgradeFrom7(const uint8_t* from, Record* to) {
    CopyHeader(from, 8, to);
    uint32_t word = 0;
    for (const Field f : {F0, F1, G0, F2, G1, G2, G3})
        word |= FlagWord(*to) & Mask(f);
    SetFlagWord(to, word);
    const uint32_t count = from[COUNT_AT];
    memcpy(to->bytes + sizeof(HeaderLayout), from + sizeof(HeaderLayout),
           count * sizeof(ItemLayout));
}

using UpgradeStep = void (*)(const uint8_t* from, Record* to);
// The step from version 3 + index.
constexpr UpgradeStep UPGRADE_STEPS[] = {UpgradeFrom3, UpgradeFrom4, UpgradeFrom5, UpgradeFrom6,
                                         UpgradeFrom7};
static_assert(sizeof(UPGRADE_STEPS) / sizeof(UPGRADE_STEPS[0]) == MISSION_SUMMARY_VERSION - 3,
              "one step per version from 3 to 7");

}  // namespace

bool MissionCliSummaryRead(uint32_t bytes, const void* record,
                           uint32_t summary[MISSION_SUMMARY_WORDS], uint32_t* upgradedFromV3) {
    if (upgradedFromV3)
        *upgradedFromV3 = 0;
    if (bytes < 2 || !record)
        return false;
    const uint8_t* data = static_cast<const uint8_t*>(record);
    uint32_t version = Get16(data);
    if (version < 3 || version > MISSION_SUMMARY_VERSION)
        return false;

    // Two blocks in turn: each step reads one and writes the other.
    Record blocks[2];
    const uint8_t* current = data;
    size_t size = bytes;
    for (unsigned turn = 0; version < MISSION_SUMMARY_VERSION; ++version, turn ^= 1) {
        if (!Holds(current, size, version))
            return false;
        if (version == 3 && upgradedFromV3)
            *upgradedFromV3 = 1;
        UPGRADE_STEPS[version - 3](current, &blocks[turn]);
        current = blocks[turn].bytes;
        size = blocks[turn].size;
    }
    if (!Holds(current, size, MISSION_SUMMARY_VERSION))
        return false;

    // The fields are read from the record's bytes in place, and every word
    // is written once: a summary is read per character on every refresh of
    // the selection screen.
    const uint32_t flags = Get32(current + offsetof(HeaderLayout, flags));
    const uint32_t count = current[COUNT_AT];
    summary[0] = Get32(current + offsetof(HeaderLayout, y));
    summary[1] = GetField(flags, F0);
    for (unsigned i = 0; i < 4; ++i)
        summary[2 + i] = Get32(current + offsetof(HeaderLayout, values) + 4 * i);
    summary[6] = count;
    for (uint32_t i = 0; i < MAX_ITEMS; ++i) {
        if (i < count) {
            const uint8_t* item = current + sizeof(HeaderLayout) + i * sizeof(ItemLayout);
            summary[7 + i] = Get16(item + offsetof(ItemLayout, composite));
            summary[12 + i] = Get16(item + offsetof(ItemLayout, colour));
            summary[17 + i] = item[offsetof(ItemLayout, extra)];
        } else {
            summary[7 + i] = summary[12 + i] = summary[17 + i] = 0;
        }
    }
    summary[22] = GetField(flags, F1);
    summary[23] = Get16(current + offsetof(HeaderLayout, w));
    summary[24] = Get32(current + offsetof(HeaderLayout, x));
    summary[25] = GetField(flags, G0);
    summary[26] = GetField(flags, F2);
    summary[27] = GetField(flags, G1);
    summary[28] = GetField(flags, G3);
    summary[29] = GetField(flags, G2);
    summary[30] = GetField(flags, G4);
    return true;
}

void MissionCliSummaryWrite(const uint32_t summary[MISSION_SUMMARY_WORDS], TArray<uint8_t>* out) {
    const uint32_t count = summary[6];
    ASSERT_TEXT(count <= MAX_ITEMS, "a summary has at most five items");
    HeaderLayout head{};
    Put16(head.version, MISSION_SUMMARY_VERSION);
    Put16(head.w, summary[23]);
    Put32(head.x, summary[24]);
    Put32(head.y, summary[0]);
    for (unsigned i = 0; i < 4; ++i)
        Put32(head.values + 4 * i, summary[2 + i]);
    Put32(head.flags, PutField(summary[1], F0) | PutField(summary[22], F1) |
                          PutField(summary[25], G0) | PutField(summary[26], F2) |
                          PutField(summary[27], G1) | PutField(summary[29], G2) |
                          PutField(summary[28], G3) | PutField(summary[30], G4));
    head.count = uint8_t(count);
    out->SetCount(unsigned(LayoutSize(MISSION_SUMMARY_VERSION, count)));
    memcpy(out->Ptr(), &head, sizeof(head));
    for (uint32_t i = 0; i < count; ++i) {
        ItemLayout item;
        Put16(item.composite, summary[7 + i]);
        Put16(item.colour, summary[12 + i]);
        item.extra = uint8_t(summary[17 + i]);
        memcpy(out->Ptr() + sizeof(HeaderLayout) + i * sizeof(ItemLayout), &item, sizeof(item));
    }
}
