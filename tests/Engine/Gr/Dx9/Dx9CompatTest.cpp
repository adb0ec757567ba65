// The compatibility rules over vendor codes, families, OS codes and driver
// versions.
#include "Engine/Gr/Dx9/Dx9Compat.h"

#include "tests/Engine/Gr/Dx9/Dx9Fixture.h"

namespace {

// Looks up vendor and device pairs and checks both codes that come back. A known vendor whose
// device lies in no range keeps its vendor code and gets family 0, as 0x10DE with 0xFFFF gives 6
// and 0, while an unknown vendor gets 0 for both.
TEST(Dx9CompatTest, FamiliesFollowTheFirstMatchingRange) {
    struct Case {
        uint32_t vendorId, deviceId, vendorCode, family;
    };
    const Case cases[] = {
        {0x10DE, 0x0324, 6, 47},  // the earlier range wins over 0x0324-0x032C
        {0x10DE, 0x0325, 6, 48}, {0x10DE, 0x0174, 6, 45},
        {0x1002, 0x4337, 3, 10},  // 0x4335-0x4337 comes before the single 0x4337
        {0x8086, 0x2A03, 4, 32}, {0x4D4F4351, 0x36334130, 7, 54},
        {0x1023, 0x1234, 10, 0}, {0x10DE, 0xFFFF, 6, 0},
        {0xABCD, 0x0001, 0, 0},
    };
    for (const Case& c : cases) {
        // 99 is no expected answer, so a lookup that left an output unwritten would fail here,
        // even where 0 is expected.
        uint32_t vendorCode = 99, family = 99;
        Dx9CompatFamily(c.vendorId, c.deviceId, &vendorCode, &family);
        EXPECT_EQ(vendorCode, c.vendorCode) << std::hex << c.vendorId << " " << c.deviceId;
        EXPECT_EQ(family, c.family) << std::hex << c.vendorId << " " << c.deviceId;
    }
}

// A case compares just the bits in its mask, so a further rule that matches the same adapter
// cannot upset it.
TEST(Dx9CompatTest, RulesMatchVendorFamilyOsAndDriverBounds) {
    const uint64_t v5664 = Dx9Version(6, 14, 10, 5664), v5673 = Dx9Version(6, 14, 10, 5673);
    struct Case {
        const char* name;
        uint32_t vendorCode, family, os;
        uint64_t version;
        uint32_t mask, expected;
    };
    // The first two cases share version 5664 and mask 0x208. Family 46 gets both bits, but family
    // 41 gets 0x200 alone, so 0x8 depends on the family and 0x200 does not. At 5673 both are gone,
    // because the range ends just below that version.
    const Case cases[] = {
        {"haze off for 46..48 in the bad build", 6, 46, 0, v5664, 0x208, 0x208},
        {"haze stays for other families", 6, 41, 0, v5664, 0x208, 0x200},
        {"upper bound excluded", 6, 47, 0, v5673, 0x208, 0},
        {"4072 itself is current", 6, 0, 0, Dx9Version(6, 13, 10, 4072), 0x800000, 0},
        {"4071 binds depth always", 6, 0, 0, Dx9Version(6, 13, 10, 4071), 0x800000, 0x800000},
        {"old systems: every vendor", 9, 0, 2, 0, 0x10802, 0x10800},
        {"old systems: NVIDIA window option", 6, 0, 3, 0, 0x10802, 0x10802},
        {"OS 1 with an AMD driver", 3, 0, 1, Dx9Version(4, 14, 1, 512), 0x10800, 0x10800},
        {"OS 6 keeps the reset command off", 6, 50, 6, Dx9Version(7, 0, 0, 0), 0x2000, 0x2000},
        {"OS 4 and 5 match no OS rule", 6, 50, 4, Dx9Version(7, 0, 0, 0), 0x12802, 0},
        {"OS 5", 6, 50, 5, Dx9Version(7, 0, 0, 0), 0x12802, 0},
        {"OS 0", 6, 50, 0, Dx9Version(7, 0, 0, 0), 0x12802, 0},
        {"Intel 30: software shaders", 4, 30, 0, 0, 0x14000040, 0x14000040},
        {"Qualcomm groups", 7, 0, 0, 0, 0x20000, 0x20000},
        {"nothing for an unknown vendor", 0, 0, 0, Dx9Version(9, 9, 9, 9), ~0u, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Dx9CompatRuleFlags(c.vendorCode, c.family, c.os, c.version) & c.mask, c.expected)
            << c.name;
    EXPECT_EQ(Dx9CompatOsCode(0x0A04), 2u);
    // Code 0 is also the answer for a version word that selects no OS rule, as the OS 0 case above
    // shows.
    EXPECT_EQ(Dx9CompatOsCode(0x0206), 0u);
}

using Dx9CompatIdentifyTest = CDx9Test;

TEST_F(Dx9CompatIdentifyTest, RecordGetsNamesVersionAndMetrics) {
    CDx9FakeAdapter& adapter = fake.adapters[0];
    adapter.SetIds(0x10DE, 0x0324, 6, 14, 10, 5664);
    Dx9CompatSetOsCode(2);
    const Dx9AdapterRecord& record = Adapter();
    // Family 47 at version 5664 brings 0x8 and 0x200, and OS code 2 brings 0x10800.
    EXPECT_EQ(record.compatFlags & 0x10A0B, 0x10A0Bu);  // 0x1 always; 0x2, 0x8, 0x200, 0x10800
    EXPECT_EQ(std::u16string(record.vendorName), u"NVIDIA");
    EXPECT_EQ(std::u16string(record.driverVersion), u"6.14.10.5664");
    EXPECT_EQ(record.metric20, 0u);
    EXPECT_EQ(record.metric21, 1u);
    EXPECT_EQ(record.vendorId, 0x10DEu);
    EXPECT_EQ(record.deviceId, 0x0324u);

    // The shutdown drops the stored record, so the next Adapter() reads the new ids and OS code.
    // The reference taken above must not be used after this.
    Dx9BindShutdown();
    adapter.SetIds(0x1023, 0x0001, 1, 2, 3, 4);
    Dx9CompatSetOsCode(0);
    const Dx9AdapterRecord& other = Adapter();
    // Vendor code 10 under OS code 0 matches no rule, which leaves the bit that is always set. The
    // vendor has a code but its name stays empty.
    EXPECT_EQ(other.compatFlags, 0x1u);
    EXPECT_EQ(other.vendorName[0], 0);
    EXPECT_EQ(other.metric20, 2u);
    EXPECT_EQ(std::u16string(other.driverVersion), u"1.2.3.4");
}

}  // namespace
