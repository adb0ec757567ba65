// System information from the Linux sources: cpuid, sysconf, uname,
// /proc/meminfo and the locale variables.
#include "Base/Os/SysInfo.h"

#include "Base/Os/Clock.h"
#include "Base/Rtl/Str.h"

#include <cpuid.h>
#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <x86intrin.h>
#include <cstdlib>
#include <cstring>

// Announced devices: written once by the graphics and sound systems at
// their start, read without a lock.
static OsVideoAdapter s_adapter;
// Empty until OsSysInfoSetSoundDevice is called, so a record gathered before that has blank names
// and zero caps.
static char s_soundName[24];
static char s_soundVendor[16];
static uint32_t s_soundCaps;

// ---------------------------------------------------------------------------
// Processor

static void ReadProcessor(OsSysInfo* info) {
    unsigned eax, ebx, ecx, edx;
    // Leaf 0 gives the highest basic leaf in eax and the vendor text in the other three registers.
    // On failure the processor fields keep the zeros that Gather put there.
    if (!__get_cpuid(0, &eax, &ebx, &ecx, &edx))
        return;
    unsigned maxLeaf = eax;
    // The text runs ebx, edx, ecx: "Auth", "enti", "cAMD". Twelve bytes are copied and no
    // terminator is added, hence the memcmp over 12 bytes below.
    std::memcpy(info->processorVendor + 0, &ebx, 4);
    std::memcpy(info->processorVendor + 4, &edx, 4);
    std::memcpy(info->processorVendor + 8, &ecx, 4);
    if (maxLeaf < 1)
        return;
    // __cpuid doesn't check that the leaf exists, so the maxLeaf test has to come first.
    __cpuid(1, eax, ebx, ecx, edx);
    // Keeps stepping, base model and base family, four bits each: 0x000306c3 becomes 0x6c3, family
    // 6, model 12, stepping 3. The extended family and model bits are dropped.
    info->processorSignature = static_cast<uint16_t>(eax & 0xfff);
    uint16_t features = 0;
    if (edx & (1u << 15))
        features |= OS_CPU_CMOV;
    if (ecx & (1u << 7))
        features |= OS_CPU_SPEEDSTEP;
    if (edx & (1u << 28))
        features |= OS_CPU_HTT;
    if (edx & (1u << 23))
        features |= OS_CPU_MMX;
    if (edx & (1u << 18))
        features |= OS_CPU_SERIAL;
    if (edx & (1u << 25))
        features |= OS_CPU_SSE;
    if (edx & (1u << 26))
        features |= OS_CPU_SSE2;
    if (ecx & (1u << 0))
        features |= OS_CPU_SSE3;
    if (edx & (1u << 4))
        features |= OS_CPU_TSC;
    // Extended leaves have their own maximum, and zero comes back where there are none.
    unsigned maxExt = __get_cpuid_max(0x80000000, nullptr);
    if (maxExt >= 0x80000001) {
        __cpuid(0x80000001, eax, ebx, ecx, edx);
        // The bit counts only together with this vendor text, so processorVendor must already be
        // filled in.
        if ((edx & (1u << 31)) && std::memcmp(info->processorVendor, "AuthenticAMD", 12) == 0)
            features |= OS_CPU_3DNOW;
    }
    info->processorFeatures = features;
}

// Counts time-stamp ticks over at least 100 ms of the process clock, at the
// caller's priority: a busy thread that is preempted still measures right,
// since the counter runs on while it waits.
static uint16_t MeasureMhz() {
    // Spins until the millisecond changes, so that the measured span starts on a fresh tick and
    // not somewhere inside one.
    uint32_t start = ExeTimeGetMs();
    uint32_t t0;
    while ((t0 = ExeTimeGetMs()) == start) {
    }
    uint64_t c0 = __rdtsc();
    uint32_t elapsed;
    // The unsigned difference stays right even if the 32-bit millisecond count wraps during the
    // wait.
    while ((elapsed = ExeTimeGetMs() - t0) < 100) {
    }
    uint64_t c1 = __rdtsc();
    // Ticks per microsecond are MHz. The added tenth of the divisor lifts a result just short of a
    // whole number: 299,990,000 ticks in 100 ms is 2999.9, and (299,990,000 + 10,000) / 100,000
    // gives 3000.
    uint64_t mhz = (c1 - c0 + uint64_t(elapsed) * 100) / (uint64_t(elapsed) * 1000);
    return static_cast<uint16_t>(mhz);
}

// ---------------------------------------------------------------------------
// Operating system and memory

// The next decimal number of text at *pos, skipping anything before it.
static uint32_t NextNumber(const char*& pos) {
    // Leaves pos just behind the digits, so the caller can look at what follows them. With no
    // digit left it stops at the terminator and the result is 0.
    while (*pos && (*pos < '0' || *pos > '9'))
        ++pos;
    uint32_t value = 0;
    while (*pos >= '0' && *pos <= '9')
        value = value * 10 + uint32_t(*pos++ - '0');
    return value;
}

static void ReadOsVersion(OsSysInfo* info) {
    utsname names;
    if (uname(&names) != 0)
        return;
    // "6.1.0-18-amd64": major, minor, then the patch level as the build.
    const char* pos = names.release;
    info->osMajor = static_cast<uint8_t>(NextNumber(pos));
    // The dot is checked because NextNumber skips anything: without the test, "6-rc1" would report
    // 1 as its minor version. A part that is absent stays 0, as the build does for "6.1-rc2".
    if (*pos == '.')
        info->osMinor = static_cast<uint8_t>(NextNumber(pos));
    if (*pos == '.')
        info->osBuild = NextNumber(pos);
}

static uint32_t ReadMemoryMb() {
    int fd = open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    // MemTotal is the first line of /proc/meminfo, so a short read of the start is enough. One
    // byte is kept for the terminator that strstr needs.
    char text[512];
    ssize_t got = read(fd, text, sizeof(text) - 1);
    close(fd);
    if (got <= 0)
        return 0;
    text[got] = 0;
    const char* pos = std::strstr(text, "MemTotal:");
    if (!pos)
        return 0;
    uint64_t kb = 0;
    // 9 is the length of "MemTotal:"; the padding spaces after it vary with the width of the
    // number.
    for (pos += 9; *pos == ' '; ++pos) {
    }
    while (*pos >= '0' && *pos <= '9')
        kb = kb * 10 + uint64_t(*pos++ - '0');
    // The kernel counts in units of 1024 bytes, so 16384000 kB becomes 16000 MB.
    return static_cast<uint32_t>(kb >> 10);
}

// ---------------------------------------------------------------------------
// The record

static void Gather(OsSysInfo* info, bool measureClock) {
    // Comes before everything else: the readers below simply return on failure and rely on their
    // fields being zero already.
    std::memset(info, 0, sizeof(*info));
    info->version = OS_SYSINFO_VERSION;
    info->size = sizeof(OsSysInfo);
    long processors = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf returns -1 when it can't tell; the record then reports one processor.
    info->processors = static_cast<uint16_t>(processors > 0 ? processors : 1);
    ReadProcessor(info);
    // Needs the features from ReadProcessor, since MeasureMhz executes rdtsc. Without the TSC bit
    // the speed stays 0.
    if (measureClock && (info->processorFeatures & OS_CPU_TSC))
        info->processorMhz = MeasureMhz();
    ReadOsVersion(info);
    info->physicalMemoryMb = ReadMemoryMb();

    info->adapterDeviceId = s_adapter.deviceId;
    info->adapterVendorId = s_adapter.vendorId;
    info->adapterVideoMemoryMb = s_adapter.videoMemoryMb;
    StrCopy(info->adapterDescription, s_adapter.description, sizeof(info->adapterDescription));
    StrCopy(info->adapterDriverVersion, s_adapter.driverVersion,
            sizeof(info->adapterDriverVersion));

    // OsGetFileVersion yields zeros here, so no threshold is met and the level comes out as
    // OS_DX_NONE.
    uint32_t d3d9[2], d3d8[2], ddraw[2];
    OsGetFileVersion(u"d3d9.dll", d3d9);
    OsGetFileVersion(u"d3d8.dll", d3d8);
    OsGetFileVersion(u"ddraw.dll", ddraw);
    info->directXLevel = OsSysInfoDirectXLevel(d3d9, d3d8, ddraw);

    StrCopy(info->soundDeviceName, s_soundName, sizeof(info->soundDeviceName));
    StrCopy(info->soundVendorName, s_soundVendor, sizeof(info->soundVendorName));
    info->soundCaps = s_soundCaps;
}

void OsGetSysInfo(OsSysInfo* info) {
    // With a time-stamp counter this busy-waits for at least 100 ms; callers that can do without
    // processorMhz have OsGetSysInfoQuick.
    Gather(info, true);
}

void OsGetSysInfoQuick(OsSysInfo* info) {
    Gather(info, false);
}

void OsSysInfoSetVideoAdapter(const OsVideoAdapter& adapter) {
    s_adapter = adapter;
    // The caller's arrays may be full to the last byte, and Gather later reads them as strings, so
    // both are ended here.
    s_adapter.description[sizeof(s_adapter.description) - 1] = 0;
    s_adapter.driverVersion[sizeof(s_adapter.driverVersion) - 1] = 0;
}

void OsSysInfoSetSoundDevice(const char* deviceName, const char* vendorName, unsigned channels2d,
                             unsigned channels3d, unsigned eaxLevel) {
    StrCopy(s_soundName, deviceName ? deviceName : "", sizeof(s_soundName));
    StrCopy(s_soundVendor, vendorName ? vendorName : "", sizeof(s_soundVendor));
    // The EAX level sits in bits 0 to 3, the 2D channels from bit 4 and the 3D channels from bit
    // 16: level 2 with 32 and 16 channels gives 0x100202. Nothing is masked, so a level above 15
    // or more than 4095 2D channels would run into the next field.
    s_soundCaps = eaxLevel | channels2d << 4 | channels3d << 16;
}

// ---------------------------------------------------------------------------
// File versions and the DirectX level

void OsGetFileVersion(const char16_t*, uint32_t version[2]) {
    // The name is ignored, and zeros stand for no version.
    version[0] = 0;
    version[1] = 0;
}

// The version is at least a.b.c.d with major a.
static bool AtLeast(const uint32_t version[2], uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    // The major must match exactly, which is why callers test the 4.x and 5.x lines separately.
    if (version[0] >> 16 != a)
        return false;
    uint32_t high = a << 16 | b;
    uint32_t low = c << 16 | d;
    return version[0] > high || (version[0] == high && version[1] >= low);
}

uint16_t OsSysInfoDirectXLevel(const uint32_t d3d9[2], const uint32_t d3d8[2],
                               const uint32_t ddraw[2]) {
    // Any nonzero major of d3d9 is enough, whatever the other two say.
    if (d3d9[0] >> 16)
        return OS_DX_90;
    if (AtLeast(d3d8, 4, 8, 1, 901) || AtLeast(d3d8, 5, 1, 2600, 901))
        return OS_DX_81A;
    if (AtLeast(d3d8, 4, 8, 1, 881) || AtLeast(d3d8, 5, 1, 2600, 881))
        return OS_DX_81;
    if (AtLeast(ddraw, 4, 8, 0, 400) || AtLeast(ddraw, 5, 1, 2258, 400))
        return OS_DX_80;
    return OS_DX_NONE;
}

// ---------------------------------------------------------------------------
// Locale

static const char* LocaleName(const char* categoryVariable) {
    // The POSIX order: LC_ALL overrides the category, and LANG is the fallback. A variable set to
    // nothing counts as unset.
    const char* names[] = {"LC_ALL", categoryVariable, "LANG"};
    for (const char* name : names) {
        const char* value = getenv(name);
        if (value && *value)
            return value;
    }
    // The result is never null. A value found above belongs to the environment and is not a copy.
    return "C";
}

// Splits "ll_TT.codeset@modifier" into its language and territory.
static void SplitLocale(const char* locale, char language[8], char territory[8]) {
    language[0] = territory[0] = 0;
    if (!locale)
        return;
    unsigned n = 0;
    // Stops at seven letters to leave room for the terminator. "de_DE.UTF-8@euro" gives "de" and
    // "DE"; "C" has no lowercase start, so both parts stay empty.
    while (locale[n] >= 'a' && locale[n] <= 'z' && n < 7) {
        language[n] = locale[n];
        ++n;
    }
    language[n] = 0;
    if (locale[n] != '_')
        return;
    const char* rest = locale + n + 1;
    unsigned t = 0;
    while (rest[t] >= 'A' && rest[t] <= 'Z' && t < 7) {
        territory[t] = rest[t];
        ++t;
    }
    territory[t] = 0;
}

static bool InList(const char* word, const char* const* list) {
    // The list has no length, so it must end with a null entry.
    for (; *list; ++list)
        if (std::strcmp(word, *list) == 0)
            return true;
    return false;
}

// Decides by language alone, except for Chinese, and ignores any codeset in the name. Null or a
// name without a language gives 1, a language in none of the lists 0.
unsigned OsCodePageClassFromLocale(const char* locale) {
    char language[8], territory[8];
    SplitLocale(locale, language, territory);
    static const char* const western[] = {"en", "fr", "de", "it", "es", "pt", "nl", "da",
                                          "sv", "no", "nb", "nn", "fi", "is", "ca", "eu",
                                          "gl", "ga", "af", "fo", "id", "ms", "sw", nullptr};
    static const char* const central[] = {"pl", "cs", "sk", "hu", "hr",
                                          "sl", "ro", "sq", "bs", nullptr};
    static const char* const cyrillic[] = {"ru", "uk", "be", "bg", "mk",   "sr",
                                           "kk", "ky", "tt", "mn", nullptr};
    // "C" and "POSIX" are the plain English locale.
    if (!language[0])
        return 1;
    if (!std::strcmp(language, "ko"))
        return 2;
    if (!std::strcmp(language, "zh")) {
        // These three territories are told apart from the rest; plain "zh" falls through to 4.
        if (!std::strcmp(territory, "TW") || !std::strcmp(territory, "HK") ||
            !std::strcmp(territory, "MO"))
            return 3;
        return 4;
    }
    if (!std::strcmp(language, "ja"))
        return 5;
    if (InList(language, central))
        return 6;
    if (InList(language, cyrillic))
        return 7;
    if (InList(language, western))
        return 1;
    return 0;
}

// Languages outside the table, English among them, give 0. These indexes are a separate numbering
// from the code page classes: "ja" is 8 here and 5 there.
unsigned OsUserLanguageFromLocale(const char* locale) {
    char language[8], territory[8];
    SplitLocale(locale, language, territory);
    struct Entry {
        const char* language;
        unsigned index;
    };
    static const Entry table[] = {{"ko", 1}, {"fr", 2}, {"de", 3}, {"it", 4}, {"es", 5}, {"ca", 5},
                                  {"eu", 5}, {"gl", 5}, {"ja", 8}, {"pl", 9}, {"ru", 10}};
    if (!std::strcmp(language, "zh")) {
        if (!std::strcmp(territory, "TW") || !std::strcmp(territory, "HK") ||
            !std::strcmp(territory, "MO"))
            return 6;
        // Stricter than OsCodePageClassFromLocale: "zh" without a listed territory gives 0 here
        // rather than counting as one of the two.
        if (!std::strcmp(territory, "CN") || !std::strcmp(territory, "SG"))
            return 7;
        return 0;
    }
    for (const Entry& entry : table)
        if (!std::strcmp(language, entry.language))
            return entry.index;
    return 0;
}

int OsUserCountryFromLocale(const char* locale) {
    char language[8], territory[8];
    SplitLocale(locale, language, territory);
    // Only the territory counts, so "fr_CA" gives 0 just as "en_US" does. A locale without a
    // territory ends at -1.
    if (!std::strcmp(territory, "US") || !std::strcmp(territory, "CA"))
        return 0;
    if (!std::strcmp(territory, "KR"))
        return 1;
    return -1;
}

unsigned OsCodesetClassFromLocale(const char* locale) {
    const char* dot = locale ? std::strchr(locale, '.') : nullptr;
    // Without a codeset the language decides, so "ja_JP" gives 5, the same as "ja_JP.eucJP" does
    // through the table.
    if (!dot)
        return OsCodePageClassFromLocale(locale);
    char codeset[24];
    unsigned n = 0;
    // Compared without case, "-" and "_": "UTF-8", "utf8" and "UTF_8" are one.
    for (const char* p = dot + 1; *p && *p != '@' && n + 1 < sizeof(codeset); ++p)
        if (*p != '-' && *p != '_')
            codeset[n++] = char(*p >= 'a' && *p <= 'z' ? *p - 'a' + 'A' : *p);
    // "de_DE.ISO-8859-15@euro" has become "ISO885915" and maps to 1. The loop keeps at most 23
    // characters, well above the longest entry in the table.
    codeset[n] = 0;
    struct Entry {
        const char* codeset;
        unsigned codePageClass;
    };
    static const Entry table[] = {
        {"UTF8", 8},  {"ISO88591", 1}, {"ISO885915", 1}, {"CP1252", 1}, {"EUCKR", 2},
        {"CP949", 2}, {"BIG5", 3},     {"BIG5HKSCS", 3}, {"CP950", 3},  {"GB2312", 4},
        {"GBK", 4},   {"GB18030", 4},  {"CP936", 4},     {"EUCJP", 5},  {"SHIFTJIS", 5},
        {"SJIS", 5},  {"CP932", 5},    {"ISO88592", 6},  {"CP1250", 6}, {"ISO88595", 7},
        {"KOI8R", 7}, {"KOI8U", 7},    {"CP1251", 7},
    };
    for (const Entry& entry : table)
        if (!std::strcmp(codeset, entry.codeset))
            return entry.codePageClass;
    // A codeset that isn't listed gives 0 and does not fall back to the language.
    return 0;
}

unsigned OsGetCodesetClass() {
    return OsCodesetClassFromLocale(LocaleName("LC_CTYPE"));
}

unsigned OsGetCodePageClass() {
    return OsCodePageClassFromLocale(LocaleName("LC_CTYPE"));
}

unsigned OsGetUserLanguage() {
    // Each query asks its own category, so they can differ: with LC_CTYPE=ja_JP.eucJP, LANG=fr_FR
    // and nothing else set, the codeset class is 5 and the user language 2.
    return OsUserLanguageFromLocale(LocaleName("LC_MESSAGES"));
}

int OsGetUserCountry() {
    return OsUserCountryFromLocale(LocaleName("LC_ADDRESS"));
}

uint32_t OsTracerPidFromStatus(const char* text) {
    static constexpr char KEY[] = "TracerPid:";
    for (const char* line = text; line && *line;) {
        // Compared only at the start of a line, so the same text inside another line's value
        // doesn't match.
        if (std::strncmp(line, KEY, sizeof(KEY) - 1) == 0) {
            const char* p = line + sizeof(KEY) - 1;
            while (*p == ' ' || *p == '\t')
                ++p;
            uint32_t pid = 0;
            // The limit is tested before each digit, so pid * 10 + 9 still fits in 32 bits.
            for (; *p >= '0' && *p <= '9' && pid < 0x10000000; ++p)
                pid = pid * 10 + uint32_t(*p - '0');
            return pid;
        }
        // On the last line strchr returns null, which ends the loop; null text ends it at once.
        // Both give 0, the same as no tracer.
        line = std::strchr(line, '\n');
        if (line)
            ++line;
    }
    return 0;
}

bool OsIsDebuggerPresent() {
    int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    // A status that can't be opened or read counts as no debugger.
    if (fd < 0)
        return false;
    char text[4096];
    ssize_t got = read(fd, text, sizeof(text) - 1);
    close(fd);
    if (got <= 0)
        return false;
    text[got] = 0;
    // The kernel writes 0 when nothing traces the process, otherwise the tracer's pid.
    return OsTracerPidFromStatus(text) != 0;
}
