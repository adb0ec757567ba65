// The compatibility tables and their evaluation.
#include "Engine/Gr/Dx9/Dx9Compat.h"

#include "Base/Os/OsPath.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/Dx9/Dx9Bind.h"

#include <iterator>

namespace {

// Turns an adapter's PCI ids and driver version into the flag word, texts and metrics of its
// adapter record. Dx9CompatIdentify reads the identifier from the runtime and passes it to
// Dx9CompatIdentifyFrom, which gets the vendor code and family from Dx9CompatFamily, feeds them
// with the version to Dx9CompatRuleFlags, and then uses the same two codes to find the metrics and
// the vendor name. The tables are joined only by these numeric codes, so renumbering a vendor or
// family in one table means changing the others too. The one variable input besides the adapter is
// s_osCode, which has to be set before a record is filled.
struct Dx9FamilyRow {
    uint32_t vendorId, first, last, vendorCode, family;
};
// One rule; it applies when all its conditions hold together. The version range is half open: the
// rule from 4.13.1.1240 below 4.13.1.1241 catches build 1240 alone. With DX9_VERSION_MAX as the
// upper end only the all-ones version falls outside.
struct Dx9CompatRule {
    uint32_t vendorCode, family, osCode;  // 0: any
    uint64_t from, below;                 // driver versions, from inclusive
    uint32_t flags;
};
// Keyed by family, with at most one row for each. Family 0 must stay out of this table, because a
// row for it would apply to every device that Dx9CompatFamily does not recognise.
struct Dx9FamilyMetrics {
    uint32_t family, metric20, metric21;
};

// The vendor and family table: per vendor, its device ranges in the order
// that decides overlaps (the first range holding the device wins). The
// vendor 0x4D4F4351 and its device ids are four-character codes.
// clang-format off
const Dx9FamilyRow DX9_FAMILY_ROWS[] = {
    {0x121A, 0x0003, 0x0004, 1, 1},
    {0x121A, 0x0005, 0x0005, 1, 2},
    {0x121A, 0x0007, 0x0007, 1, 3},
    {0x121A, 0x0009, 0x0009, 1, 4},
    {0x3D3D, 0x0004, 0x0005, 2, 5},
    {0x3D3D, 0x1004, 0x1004, 2, 5},
    {0x3D3D, 0x0007, 0x0007, 2, 6},
    {0x3D3D, 0x0009, 0x0009, 2, 6},
    {0x3D3D, 0x0100, 0x0100, 2, 6},
    {0x3D3D, 0x0301, 0x0301, 2, 6},
    {0x3D3D, 0x3D04, 0x3D07, 2, 6},
    {0x3D3D, 0x000A, 0x000A, 2, 7},
    {0x1002, 0x4742, 0x4750, 3, 8},
    {0x1002, 0x4C47, 0x4C54, 3, 8},
    {0x1002, 0x5041, 0x5058, 3, 9},
    {0x1002, 0x5245, 0x534E, 3, 9},
    {0x1002, 0x4C46, 0x4C46, 3, 9},
    {0x1002, 0x4335, 0x4337, 3, 10},
    {0x1002, 0x4337, 0x4337, 3, 11},
    {0x1002, 0x4C59, 0x4C5A, 3, 11},
    {0x1002, 0x4C57, 0x4C57, 3, 12},
    {0x1002, 0x4237, 0x4237, 3, 13},
    {0x1002, 0x4437, 0x4437, 3, 13},
    {0x1002, 0x5159, 0x515A, 3, 13},
    {0x1002, 0xCAB3, 0xCAB3, 3, 13},
    {0x1002, 0x5144, 0x5144, 3, 14},
    {0x1002, 0x5157, 0x5157, 3, 15},
    {0x1002, 0x4242, 0x4242, 3, 16},
    {0x1002, 0x5148, 0x5155, 3, 16},
    {0x1002, 0x4966, 0x496F, 3, 17},
    {0x1002, 0x4C64, 0x4C64, 3, 17},
    {0x1002, 0x4C66, 0x4C66, 3, 17},
    {0x1002, 0x4C67, 0x4C6F, 3, 17},
    {0x1002, 0x514D, 0x516D, 3, 18},
    {0x1002, 0x5833, 0x5838, 3, 18},
    {0x1002, 0x7834, 0x7834, 3, 18},
    {0x1002, 0x5960, 0x5964, 3, 19},
    {0x1002, 0x5940, 0x5942, 3, 19},
    {0x1002, 0x5D44, 0x5D44, 3, 19},
    {0x1002, 0x5C41, 0x5C41, 3, 19},
    {0x1002, 0x5C43, 0x5C43, 3, 19},
    {0x1002, 0x5C61, 0x5C63, 3, 19},
    {0x1002, 0x4150, 0x4152, 3, 20},
    {0x1002, 0x4E44, 0x4E45, 3, 21},
    {0x1002, 0x4E64, 0x4E65, 3, 21},
    {0x1002, 0x4E50, 0x4E50, 3, 21},
    {0x1002, 0x4148, 0x4148, 3, 22},
    {0x1002, 0x4168, 0x4168, 3, 22},
    {0x1002, 0x4E48, 0x4E49, 3, 22},
    {0x1002, 0x4E4A, 0x4E4B, 3, 22},
    {0x1002, 0x4E68, 0x4E6B, 3, 22},
    {0x1002, 0x5B60, 0x5B60, 3, 23},
    {0x1002, 0x5B70, 0x5B70, 3, 23},
    {0x1002, 0x5B64, 0x5B64, 3, 23},
    {0x1002, 0x5B74, 0x5B74, 3, 23},
    {0x1002, 0x3E50, 0x3E50, 3, 24},
    {0x1002, 0x3E70, 0x3E70, 3, 24},
    {0x1002, 0x3E54, 0x3E54, 3, 24},
    {0x1002, 0x3E74, 0x3E74, 3, 24},
    {0x1002, 0x4A48, 0x4A4E, 3, 25},
    {0x1002, 0x4A68, 0x4A6E, 3, 25},
    {0x1002, 0x5548, 0x5554, 3, 25},
    {0x1002, 0x5568, 0x5568, 3, 25},
    {0x8086, 0x7800, 0x7800, 4, 26},
    {0x8086, 0x7120, 0x712A, 4, 27},
    {0x8086, 0x1132, 0x1132, 4, 28},
    {0x8086, 0x2562, 0x2562, 4, 29},
    {0x8086, 0x2582, 0x2582, 4, 30},
    {0x8086, 0x2782, 0x2782, 4, 30},
    {0x8086, 0x2592, 0x2592, 4, 30},
    {0x8086, 0x2792, 0x2792, 4, 30},
    {0x8086, 0x2772, 0x2772, 4, 31},
    {0x8086, 0x2776, 0x2776, 4, 31},
    {0x8086, 0x27A2, 0x27A2, 4, 31},
    {0x8086, 0x27A6, 0x27A6, 4, 31},
    {0x8086, 0x2972, 0x2973, 4, 31},
    {0x8086, 0x29A2, 0x29A3, 4, 32},
    {0x8086, 0x2A02, 0x2A03, 4, 32},
    {0x8086, 0x2992, 0x2993, 4, 32},
    {0x102B, 0x1000, 0x1001, 5, 33},
    {0x102B, 0x0520, 0x0521, 5, 34},
    {0x102B, 0x0525, 0x0525, 5, 35},
    {0x102B, 0x1525, 0x1525, 5, 36},
    {0x102B, 0x1527, 0x1527, 5, 37},
    {0x102B, 0x2527, 0x2527, 5, 37},
    {0x12D2, 0x0018, 0x0019, 6, 38},
    {0x10DE, 0x0020, 0x0020, 6, 39},
    {0x10DE, 0x0028, 0x002D, 6, 40},
    {0x10DE, 0x00A0, 0x00A0, 6, 40},
    {0x10DE, 0x002E, 0x002F, 6, 40},
    {0x10DE, 0x0100, 0x010F, 6, 41},
    {0x10DE, 0x0110, 0x011F, 6, 42},
    {0x10DE, 0x0150, 0x015F, 6, 42},
    {0x10DE, 0x0170, 0x0173, 6, 42},
    {0x10DE, 0x0174, 0x017C, 6, 45},
    {0x10DE, 0x0180, 0x018F, 6, 42},
    {0x10DE, 0x0200, 0x020F, 6, 43},
    {0x10DE, 0x0250, 0x025F, 6, 44},
    {0x10DE, 0x0280, 0x028F, 6, 44},
    {0x10DE, 0x0300, 0x030F, 6, 46},
    {0x10DE, 0x0310, 0x031F, 6, 46},
    {0x10DE, 0x0321, 0x0324, 6, 47},
    {0x10DE, 0x0330, 0x0338, 6, 46},
    {0x10DE, 0x0341, 0x0343, 6, 46},
    {0x10DE, 0x031A, 0x031B, 6, 48},
    {0x10DE, 0x0324, 0x032C, 6, 48},
    {0x10DE, 0x014F, 0x014F, 6, 49},
    {0x10DE, 0x0221, 0x0221, 6, 49},
    {0x10DE, 0x00F3, 0x00F3, 6, 49},
    {0x10DE, 0x0161, 0x0162, 6, 49},
    {0x10DE, 0x0167, 0x0167, 6, 49},
    {0x10DE, 0x0164, 0x0164, 6, 49},
    {0x10DE, 0x00F1, 0x00F2, 6, 50},
    {0x10DE, 0x0140, 0x0148, 6, 50},
    {0x10DE, 0x0040, 0x004E, 6, 51},
    {0x10DE, 0x00F0, 0x00F0, 6, 51},
    {0x10DE, 0x00F9, 0x00F9, 6, 51},
    {0x10DE, 0x00C0, 0x00C1, 6, 51},
    {0x10DE, 0x00C2, 0x00C2, 6, 51},
    {0x10DE, 0x00C8, 0x00C8, 6, 51},
    {0x10DE, 0x00C9, 0x00C9, 6, 51},
    {0x10DE, 0x0091, 0x0092, 6, 52},
    {0x10DE, 0x0099, 0x0099, 6, 52},
    {0x4D4F4351, 0x41333830, 0x41333830, 7, 53},
    {0x4D4F4351, 0x36334130, 0x36334130, 7, 54},
    {0x4D4F4351, 0x41333430, 0x41333430, 7, 55},
    {0x4D4F4351, 0x36333630, 0x36333630, 7, 56},
    {0x4D4F4351, 0x37314430, 0x37314430, 7, 57},
    {0x4D4F4351, 0x36334330, 0x36334330, 7, 58},
    {0x5333, 0x8A20, 0x8A21, 8, 59},
    {0x5333, 0x8A22, 0x8A23, 8, 60},
    {0x5333, 0x8C10, 0x8C12, 8, 60},
    {0x5333, 0x9102, 0x9102, 8, 61},
    {0x1039, 0x6300, 0x6300, 9, 62},
    {0x1023, 0, 0, 10, 0},
};

// Every matching row ORs its flags into the result.
const Dx9CompatRule DX9_COMPAT_RULES[] = {
    {3, 8, 0, 0, DX9_VERSION_MAX, 0x8000},
    {3, 9, 0, 0, DX9_VERSION_MAX, 0x8000},
    {6, 38, 0, 0, DX9_VERSION_MAX, 0x20},
    {6, 0, 0, 0, Dx9Version(6, 0, 0, 0), 0x4000},
    {6, 0, 0, Dx9Version(4, 13, 1, 1240), Dx9Version(4, 13, 1, 1241), 0x100},
    {6, 0, 0, Dx9Version(5, 13, 1, 1240), Dx9Version(5, 13, 1, 1241), 0x100},
    {6, 0, 0, 0, Dx9Version(6, 13, 10, 4072), 0x800000},
    {6, 41, 0, 0, DX9_VERSION_MAX, 0x200000},
    {6, 42, 0, 0, DX9_VERSION_MAX, 0x200000},
    {6, 43, 0, 0, DX9_VERSION_MAX, 0x200000},
    {6, 43, 0, 0, DX9_VERSION_MAX, 0x400},
    {6, 41, 0, 0, DX9_VERSION_MAX, 0x1},
    {6, 42, 0, 0, DX9_VERSION_MAX, 0x1},
    {6, 43, 0, 0, DX9_VERSION_MAX, 0x1},
    {6, 44, 0, 0, DX9_VERSION_MAX, 0x1},
    {6, 0, 0, 0, DX9_VERSION_MAX, 0x1000000},
    {3, 13, 0, 0, DX9_VERSION_MAX, 0x10},
    {3, 14, 0, 0, DX9_VERSION_MAX, 0x10},
    {3, 15, 0, 0, DX9_VERSION_MAX, 0x10},
    {6, 46, 0, Dx9Version(4, 14, 10, 5664), Dx9Version(4, 14, 10, 5673), 0x8},
    {6, 46, 0, Dx9Version(6, 14, 10, 5664), Dx9Version(6, 14, 10, 5673), 0x8},
    {6, 47, 0, Dx9Version(4, 14, 10, 5664), Dx9Version(4, 14, 10, 5673), 0x8},
    {6, 47, 0, Dx9Version(6, 14, 10, 5664), Dx9Version(6, 14, 10, 5673), 0x8},
    {6, 48, 0, Dx9Version(4, 14, 10, 5664), Dx9Version(4, 14, 10, 5673), 0x8},
    {6, 48, 0, Dx9Version(6, 14, 10, 5664), Dx9Version(6, 14, 10, 5673), 0x8},
    {4, 0, 0, 0, DX9_VERSION_MAX, 0x80},
    {6, 0, 2, 0, DX9_VERSION_MAX, 0x2},
    {6, 0, 3, 0, DX9_VERSION_MAX, 0x2},
    {3, 13, 0, Dx9Version(4, 14, 10, 6094), Dx9Version(4, 14, 10, 6497), 0x40},
    {3, 13, 0, Dx9Version(6, 14, 10, 6094), Dx9Version(6, 14, 10, 6497), 0x40},
    {3, 10, 0, Dx9Version(4, 14, 10, 6094), Dx9Version(4, 14, 10, 6497), 0x40},
    {3, 10, 0, Dx9Version(6, 14, 10, 6094), Dx9Version(6, 14, 10, 6497), 0x40},
    {4, 27, 0, 0, DX9_VERSION_MAX, 0x1000},
    {6, 39, 0, 0, DX9_VERSION_MAX, 0x1000},
    {6, 40, 0, 0, DX9_VERSION_MAX, 0x1000},
    {6, 0, 0, Dx9Version(4, 14, 10, 5664), Dx9Version(4, 14, 10, 5673), 0x200},
    {6, 0, 0, Dx9Version(6, 14, 10, 5664), Dx9Version(6, 14, 10, 5673), 0x200},
    {3, 16, 0, 0, DX9_VERSION_MAX, 0x20000},
    {3, 17, 0, 0, DX9_VERSION_MAX, 0x20000},
    {3, 18, 0, 0, DX9_VERSION_MAX, 0x20000},
    {3, 19, 0, 0, DX9_VERSION_MAX, 0x20000},
    {4, 30, 0, 0, DX9_VERSION_MAX, 0x4000040},
    {4, 31, 0, 0, DX9_VERSION_MAX, 0x4000040},
    {4, 32, 0, 0, DX9_VERSION_MAX, 0x4000040},
    {4, 26, 0, 0, DX9_VERSION_MAX, 0x8000000},
    {4, 27, 0, 0, DX9_VERSION_MAX, 0x8000000},
    {4, 28, 0, 0, DX9_VERSION_MAX, 0x8000000},
    {4, 29, 0, 0, DX9_VERSION_MAX, 0x8000000},
    {4, 30, 0, 0, DX9_VERSION_MAX, 0x10000000},
    {4, 31, 0, 0, DX9_VERSION_MAX, 0x10000000},
    {4, 32, 0, 0, DX9_VERSION_MAX, 0x10000000},
    {3, 0, 1, Dx9Version(4, 14, 1, 512), DX9_VERSION_MAX, 0x10800},
    {3, 0, 2, Dx9Version(4, 14, 1, 512), DX9_VERSION_MAX, 0x10800},
    {3, 0, 3, Dx9Version(4, 14, 1, 512), DX9_VERSION_MAX, 0x10800},
    {0, 0, 1, 0, DX9_VERSION_MAX, 0x10800},
    {0, 0, 2, 0, DX9_VERSION_MAX, 0x10800},
    {0, 0, 3, 0, DX9_VERSION_MAX, 0x10800},
    {6, 0, 6, 0, DX9_VERSION_MAX, 0x2000},
    {3, 0, 0, Dx9Version(4, 14, 10, 0), Dx9Version(4, 14, 10, 9138), 0x400000},
    {3, 0, 0, Dx9Version(6, 14, 10, 0), Dx9Version(6, 14, 10, 6476), 0x400000},
    {6, 0, 0, Dx9Version(4, 14, 10, 0), Dx9Version(4, 14, 10, 6176), 0x400000},
    {6, 0, 0, Dx9Version(6, 14, 10, 0), Dx9Version(6, 14, 10, 6177), 0x400000},
    {7, 0, 0, 0, DX9_VERSION_MAX, 0x20000},
};

// Device metrics 20 and 21 by family; the families not listed keep 2 and 2.
const Dx9FamilyMetrics DX9_FAMILY_METRICS[] = {
    {13, 1, 0},
    {14, 1, 0},
    {15, 1, 0},
    {16, 1, 1},
    {17, 1, 1},
    {19, 1, 1},
    {20, 1, 1},
    {21, 1, 1},
    {22, 1, 1},
    {23, 1, 1},
    {24, 1, 1},
    {25, 2, 2},
    {26, 0, 0},
    {27, 0, 0},
    {28, 0, 0},
    {29, 0, 0},
    {30, 1, 1},
    {31, 1, 1},
    {32, 1, 1},
    {38, 0, 0},
    {39, 0, 0},
    {40, 0, 0},
    {41, 0, 0},
    {42, 0, 0},
    {43, 1, 1},
    {44, 1, 1},
    {45, 0, 1},
    {46, 1, 1},
    {47, 0, 1},
    {48, 0, 1},
    {49, 1, 1},
    {50, 2, 2},
    {51, 2, 2},
    {52, 2, 2},
};
// clang-format on

// Vendor names by vendor code (null: none).
const char16_t* const DX9_VENDOR_NAMES[] = {
    nullptr,   nullptr,     u"3dlabs", u"AMD", u"Intel", u"matrox",
    u"NVIDIA", u"Qualcomm", u"s3",     u"sis", nullptr,
};

// Starts at 0 as a static, and 0 matches only the rules that leave the system open.
// Dx9CompatIdentifyFrom reads it when it fills a record; a later change does not reach records
// already filled.
uint32_t s_osCode;

}  // namespace

// Matches the whole word, so a minor version without its own case is not rounded to a neighbour:
// 0x0105 is major 5, minor 1 and gives 5, while 0x0106 gives 0. Codes 4 and 5 are told apart here,
// but no rule names them, so for the rules they act like 0.
uint32_t Dx9CompatOsCode(uint16_t versionWord) {
    switch (versionWord) {
        case 0x0004:
            return 1;
        case 0x0A04:
            return 2;
        case 0x5A04:
            return 3;
        case 0x0005:
            return 4;
        case 0x0105:
            return 5;
        case 0x0006:
            return 6;
        default:
            return 0;
    }
}

// Takes the code as it is, without a range check; a code that no rule names simply matches the
// rules open to any system. Keep the returned value and pass it back in to restore the earlier
// state.
uint32_t Dx9CompatSetOsCode(uint32_t code) {
    uint32_t previous = s_osCode;
    s_osCode = code;
    return previous;
}

// Scans the table from the top and writes both outputs in every case, so callers need not
// initialise them. An unknown vendor yields 0 and 0; a known vendor with an unlisted device yields
// its vendor code and family 0, which still lets the vendor-wide rules apply.
void Dx9CompatFamily(uint32_t vendorId, uint32_t deviceId, uint32_t* vendorCode, uint32_t* family) {
    *vendorCode = 0;
    *family = 0;
    // The order of the rows matters. Vendor 0x10DE with device 0x0324 lies in both 0x0321..0x0324
    // (family 47) and 0x0324..0x032C (family 48); the earlier row wins and gives 47. Sorting the
    // table could change such results.
    for (const Dx9FamilyRow& row : DX9_FAMILY_ROWS) {
        // Rows are compared by PCI vendor id, not by vendor code: 0x12D2 and 0x10DE are separate
        // ids that share code 6.
        if (row.vendorId != vendorId)
            continue;
        *vendorCode = row.vendorCode;
        // Both ends are inclusive, so a single device is written as a range with equal ends. The
        // vendor code is already stored by now and survives when no range of the vendor fits.
        if (row.first <= deviceId && deviceId <= row.last) {
            *family = row.family;
            return;
        }
    }
}

// Tests each rule independently, so their order has no effect on the result. Vendor 6, family 43,
// system 0, version 6.14.10.5664 collects 0x200000, 0x400, 0x1, 0x1000000, 0x200 and 0x400000,
// together 0x1600601.
uint32_t Dx9CompatRuleFlags(uint32_t vendorCode, uint32_t family, uint32_t osCode,
                            uint64_t driverVersion) {
    uint32_t flags = 0;
    // A zero in the rule is a wildcard, but a zero in the argument is not: family 0 meets only
    // rules without a family, and vendor code 0 only rules without a vendor. Versions compare as
    // plain integers because Dx9Version puts the most significant part in the highest bits.
    for (const Dx9CompatRule& rule : DX9_COMPAT_RULES)
        if ((!rule.vendorCode || rule.vendorCode == vendorCode) &&
            (!rule.family || rule.family == family) && (!rule.osCode || rule.osCode == osCode) &&
            rule.from <= driverVersion && driverVersion < rule.below)
            flags |= rule.flags;
    // No matching rule leaves 0. Bit 0x1 can be present here too, since the rules for families 41
    // to 44 set it themselves.
    return flags;
}

// Works from the identifier alone and makes no runtime call, so it can be run with made-up
// identifiers. It writes only the fields that depend on the identifier; the ordinal, the caps and
// the limits of the record are left as they were.
void Dx9CompatIdentifyFrom(Dx9AdapterRecord* record, const D3DADAPTER_IDENTIFIER9& identifier) {
    // The defaults go in first because the metrics table lists only some families; family 18, for
    // one, has no row and keeps 2 and 2.
    record->metric20 = 2;
    record->metric21 = 2;
    record->deviceId = identifier.DeviceId;
    record->vendorId = identifier.VendorId;
    // One byte longer than the source and zeroed, so the text is terminated even if the
    // identifier's array is filled to its last byte.
    char description[sizeof(identifier.Description) + 1] = {};
    std::memcpy(description, identifier.Description, sizeof(identifier.Description));
    // The 128 is the length of the record's description in characters and has to follow that array
    // if it changes.
    OsStrAnsiToWide(record->description, description, 128);
    uint64_t version = identifier.DriverVersion;
    // The version holds four 16-bit parts, highest first. For 6.14.10.5664 the high half is
    // 0x0006000E and the low half 0x000A1620, which print as 6, 14, 10 and 5664.
    uint32_t high = uint32_t(version >> 32), low = uint32_t(version);
    StrPrintf(record->driverVersion, 20, u"%u.%u.%u.%u", high >> 16, high & 0xFFFF, low >> 16,
              low & 0xFFFF);
    uint32_t vendorCode, family;
    Dx9CompatFamily(identifier.VendorId, identifier.DeviceId, &vendorCode, &family);
    // The family and vendor code must be known before this point. The extra bit is added here and
    // not in the rule table, so it is set even for an adapter that matches no rule.
    record->compatFlags = Dx9CompatRuleFlags(vendorCode, family, s_osCode, version) |
                          DX9_COMPAT_CLIP_PLANE_IN_PROJECTION;
    // Runs through the whole table without stopping early, which is harmless as each family
    // appears once. Family 0 matches nothing and keeps the defaults.
    for (const Dx9FamilyMetrics& row : DX9_FAMILY_METRICS)
        if (row.family == family) {
            record->metric20 = row.metric20;
            record->metric21 = row.metric21;
        }
    // Emptied first, so a vendor without a name ends up with an empty string and not with the text
    // of an earlier use of the record.
    record->vendorName[0] = 0;
    // The vendor code is the index into the name list, so a new vendor code needs an entry at that
    // position. The bound check covers a code added to the family table alone; codes 0, 1 and 10
    // have null entries and leave the name empty.
    if (vendorCode < std::size(DX9_VENDOR_NAMES) && DX9_VENDOR_NAMES[vendorCode])
        StrCopy(record->vendorName, DX9_VENDOR_NAMES[vendorCode], 32);
}

// Needs record->ordinal to be set already, as it selects the adapter to ask, and the runtime
// binding to be in place, as the interface comes from there.
void Dx9CompatIdentify(Dx9AdapterRecord* record) {
    record->compatFlags = 0;
    IDirect3D9* d3d = Dx9BindGetDirect3D();
    ASSERT(d3d);
    // Zeroed, so a field that the runtime does not write reads as zero and not as stack contents.
    D3DADAPTER_IDENTIFIER9 identifier{};
    DX9_CHECK(d3d->GetAdapterIdentifier(record->ordinal, 0, &identifier));
    Dx9CompatIdentifyFrom(record, identifier);
}
