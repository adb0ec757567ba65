// System information against the system's own tools and files.
#include "Base/Os/SysInfo.h"

#include <gtest/gtest.h>

#include <cpuid.h>
#include <sys/utsname.h>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>

namespace {

// Returns what the command prints, joined from pieces of up to 255 characters. If the command
// can't be started the result is empty, and std::stoul in the caller then throws.
std::string RunCommand(const char* command) {
    std::string output;
    FILE* pipe = popen(command, "r");
    if (!pipe)
        return output;
    char buffer[256];
    while (fgets(buffer, sizeof(buffer), pipe))
        output += buffer;
    pclose(pipe);
    return output;
}

TEST(SysInfoTest, RecordMatchesProcAndNproc) {
    OsSysInfo info;
    OsGetSysInfoQuick(&info);
    EXPECT_EQ(info.version, 3);
    EXPECT_EQ(info.size, 180);
    // With --all the tool counts installed processors, so a limit on which ones this process may
    // use does not change the expected number.
    EXPECT_EQ(info.processors, std::stoul(RunCommand("nproc --all")));

    unsigned listed = 0;
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string vendor;
    // Each logical processor has its own block that starts with a "processor" line. The vendor
    // repeats in every block, so the first is kept; the + 2 skips the colon and the space after
    // it.
    for (std::string line; std::getline(cpuinfo, line);) {
        if (line.rfind("processor", 0) == 0)
            ++listed;
        if (line.rfind("vendor_id", 0) == 0 && vendor.empty())
            vendor = line.substr(line.find(':') + 2);
    }
    EXPECT_EQ(info.processors, listed);
    // The length is given because a CPUID vendor name is exactly 12 bytes and the comparison
    // should not rely on a terminator.
    EXPECT_EQ(std::string(info.processorVendor, 12), vendor);

    std::ifstream meminfo("/proc/meminfo");
    std::string label;
    unsigned long long kb = 0;
    meminfo >> label >> kb;
    ASSERT_EQ(label, "MemTotal:");
    // The kernel reports kilobytes and the shift rounds down to whole megabytes: 16384256 kB gives
    // 16000.
    EXPECT_EQ(info.physicalMemoryMb, kb >> 10);

    utsname names;
    ASSERT_EQ(uname(&names), 0);
    unsigned major = 0, minor = 0, patch = 0;
    // A release such as "6.8.0-45-generic" yields 6, 8 and 0; the scan stops at the dash, and
    // parts that are absent stay 0.
    sscanf(names.release, "%u.%u.%u", &major, &minor, &patch);
    EXPECT_EQ(info.osMajor, major);
    EXPECT_EQ(info.osMinor, minor);
    EXPECT_EQ(info.osBuild, patch);

    // Every x86-64 processor has these.
    const uint16_t baseline = OS_CPU_CMOV | OS_CPU_MMX | OS_CPU_SSE | OS_CPU_SSE2 | OS_CPU_TSC;
    EXPECT_EQ(info.processorFeatures & baseline, baseline);
    unsigned eax, ebx, ecx, edx;
    __cpuid(1, eax, ebx, ecx, edx);
    // Only the low 12 bits of the CPUID signature are kept, so 0x906ea is recorded as 0x6ea.
    EXPECT_EQ(info.processorSignature, eax & 0xfff);
    if (std::memcmp(info.processorVendor, "AuthenticAMD", 12) != 0) {
        EXPECT_EQ(info.processorFeatures & OS_CPU_3DNOW, 0);
    }
    EXPECT_EQ(info.processorMhz, 0) << "the quick form measures no clock";
    EXPECT_EQ(info.directXLevel, OS_DX_NONE);
}

TEST(SysInfoTest, ClockIsMeasuredWithTimeStampCounter) {
    OsSysInfo info;
    OsGetSysInfo(&info);
    // The measurement depends on the time stamp counter, so the test stops here without one. The
    // limits below are wide because the real clock differs from machine to machine.
    ASSERT_TRUE(info.processorFeatures & OS_CPU_TSC);
    EXPECT_GT(info.processorMhz, 100);
    EXPECT_LT(info.processorMhz, 10000);
}

TEST(SysInfoTest, AnnouncedDevicesAppearInRecord) {
    // Announced devices are held for the whole process, so this first check needs a state in which
    // none has been announced.
    OsSysInfo before;
    OsGetSysInfoQuick(&before);
    EXPECT_EQ(before.adapterVendorId, 0u);
    EXPECT_STREQ(before.adapterDescription, "");
    EXPECT_STREQ(before.soundDeviceName, "");

    OsVideoAdapter adapter = {};
    adapter.vendorId = 0x10de;
    adapter.deviceId = 0x1234;
    adapter.videoMemoryMb = 512;
    std::strcpy(adapter.description, "Test Adapter");
    std::strcpy(adapter.driverVersion, "1.2.3.4");
    OsSysInfoSetVideoAdapter(adapter);
    OsSysInfoSetSoundDevice("A sound device with a long name", "Vendor", 32, 16, 2);
    OsSysInfo info;
    OsGetSysInfoQuick(&info);
    EXPECT_EQ(info.adapterVendorId, 0x10deu);
    EXPECT_EQ(info.adapterDeviceId, 0x1234u);
    EXPECT_EQ(info.adapterVideoMemoryMb, 512u);
    EXPECT_STREQ(info.adapterDescription, "Test Adapter");
    EXPECT_STREQ(info.adapterDriverVersion, "1.2.3.4");
    // The name is cut to 23 characters, and the record stays terminated.
    EXPECT_STREQ(info.soundDeviceName, "A sound device with a l");
    EXPECT_STREQ(info.soundVendorName, "Vendor");
    // The last argument fills the low bits, the first number starts at bit 4 and the second at bit
    // 16: 2 + 0x200 + 0x100000 = 0x100202.
    EXPECT_EQ(info.soundCaps, 2u | 32u << 4 | 16u << 16);
    // Clears both devices again so that other tests in this process find the empty record.
    OsSysInfoSetVideoAdapter(OsVideoAdapter{});
    OsSysInfoSetSoundDevice("", "", 0, 0, 0);
}

// Each file version is two 32-bit words of two 16-bit parts, high part first: 0x00040008,
// 0x00010371 reads 4.8.1.881. Zeros stand for a file without a version.
struct DxCase {
    uint32_t d3d9[2], d3d8[2], ddraw[2];
    uint16_t level;
};

TEST(SysInfoTest, DirectXLevelFromFileVersions) {
    const DxCase cases[] = {
        {{0x00050001, 0}, {0, 0}, {0, 0}, OS_DX_90},
        {{0, 0}, {0x00040008, 0x00010371}, {0, 0}, OS_DX_81},   // 4.8.1.881
        {{0, 0}, {0x00040008, 0x00010384}, {0, 0}, OS_DX_81},   // 4.8.1.900
        {{0, 0}, {0x00040008, 0x00010385}, {0, 0}, OS_DX_81A},  // 4.8.1.901
        {{0, 0}, {0x00050001, 0x0a280385}, {0, 0}, OS_DX_81A},  // 5.1.2600.901
        {{0, 0},
         {0x00060000, 0xffffffff},
         {0x00040008, 0x00000190},
         OS_DX_80},                                              // major 6: ddraw decides
        {{0, 0}, {0, 0}, {0x00040008, 0x0000018f}, OS_DX_NONE},  // 4.8.0.399
        {{0, 0}, {0, 0}, {0, 0}, OS_DX_NONE},
    };
    for (const DxCase& c : cases)
        EXPECT_EQ(OsSysInfoDirectXLevel(c.d3d9, c.d3d8, c.ddraw), c.level)
            << std::hex << c.d3d8[0] << "." << c.d3d8[1];
    // The words start at 1 so that the zeros prove the call cleared them for a file that has no
    // version.
    uint32_t version[2] = {1, 1};
    OsGetFileVersion(u"/bin/sh", version);
    EXPECT_EQ(version[0], 0u);
    EXPECT_EQ(version[1], 0u);
}

struct SysLocaleCase {
    const char* locale;
    unsigned codePage;
    unsigned language;
    int country;
};

TEST(SysInfoTest, LocaleAnswers) {
    // The three answers are independent: cs_CZ has a code page class but language 0, and th_TH has
    // neither. Chinese is split by country, with TW, HK and MO apart from CN and SG, and ca, eu
    // and gl in Spain count as Spanish. Country is -1 unless the locale is one of the few with a
    // number of its own, such as en_US and en_CA with 0.
    const SysLocaleCase cases[] = {
        {"en_US.UTF-8", 1, 0, 0},   {"en_CA", 1, 0, 0},
        {"en_GB.UTF-8", 1, 0, -1},  {"ko_KR.UTF-8", 2, 1, 1},
        {"fr_FR.UTF-8", 1, 2, -1},  {"de_DE", 1, 3, -1},
        {"it_IT", 1, 4, -1},        {"es_ES", 1, 5, -1},
        {"ca_ES", 1, 5, -1},        {"eu_ES", 1, 5, -1},
        {"gl_ES", 1, 5, -1},        {"zh_TW.UTF-8", 3, 6, -1},
        {"zh_HK", 3, 6, -1},        {"zh_MO", 3, 6, -1},
        {"zh_CN.GB2312", 4, 7, -1}, {"zh_SG", 4, 7, -1},
        {"ja_JP.UTF-8", 5, 8, -1},  {"pl_PL", 6, 9, -1},
        {"ru_RU.UTF-8", 7, 10, -1}, {"cs_CZ", 6, 0, -1},
        {"uk_UA", 7, 0, -1},        {"C", 1, 0, -1},
        {"C.UTF-8", 1, 0, -1},      {"th_TH", 0, 0, -1},
        {"sr_RS@latin", 7, 0, -1},
    };
    for (const SysLocaleCase& c : cases) {
        EXPECT_EQ(OsCodePageClassFromLocale(c.locale), c.codePage) << c.locale;
        EXPECT_EQ(OsUserLanguageFromLocale(c.locale), c.language) << c.locale;
        EXPECT_EQ(OsUserCountryFromLocale(c.locale), c.country) << c.locale;
    }
}

}  // namespace

TEST(SysInfoTest, CodesetClassComesFromTheLocalesCharacterSet) {
    // A codeset in the name outweighs the language: de_DE.CP1251 gives 7, although plain de_DE
    // gives 1. Spelling does not matter, so "utf8" equals "UTF-8" and "iso885915@euro" is read
    // without its modifier.
    const struct {
        const char* locale;
        unsigned codesetClass;
    } cases[] = {
        {"de_DE.UTF-8", 8},
        {"ja_JP.utf8", 8},
        {"C.UTF-8", 8},
        {"de_DE.ISO-8859-1", 1},
        {"de_DE.iso885915@euro", 1},
        {"ru_RU.KOI8-R", 7},
        {"ru_RU.CP1251", 7},
        {"de_DE.CP1251", 7},
        {"pl_PL.ISO-8859-2", 6},
        {"ko_KR.EUC-KR", 2},
        {"zh_TW.BIG5", 3},
        {"zh_CN.GB18030", 4},
        {"ja_JP.EUC-JP", 5},
        {"th_TH.TIS-620", 0},
        // Without a codeset the language's own class.
        {"de_DE", 1},
        {"ru_RU", 7},
        {"C", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OsCodesetClassFromLocale(c.locale), c.codesetClass) << c.locale;
}

TEST(SysInfoTest, TheTracerPidLineTellsWhetherADebuggerIsAttached) {
    // The number may follow a tab or a space and may end the text without a newline. A text that
    // lacks the line gives 0, the same as an untraced process.
    const std::pair<const char*, uint32_t> cases[] = {
        {"Name:\tvh\nTracerPid:\t0\nUid:\t1000\n", 0},
        {"Name:\tvh\nTracerPid:\t4242\n", 4242},
        {"TracerPid: 17", 17},
        {"Name:\tvh\nUid:\t1000\n", 0},
        {"", 0},
    };
    for (const auto& [text, pid] : cases)
        EXPECT_EQ(OsTracerPidFromStatus(text), pid) << text;
    // This check fails when the tests themselves are run under a debugger.
    EXPECT_FALSE(OsIsDebuggerPresent());  // the tests run untraced
}
