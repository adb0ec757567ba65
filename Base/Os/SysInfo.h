// System information: one record describing the machine the program runs on
// (processors, operating system, memory, the graphics adapter and the sound
// device the graphics and sound systems announce), and the locale queries
// that pick texts and defaults by language and country.
//
// On this system the record comes from cpuid, sysconf, uname and
// /proc/meminfo. Facilities without a counterpart here report "none": the
// DirectX level is always 0 and no file carries a version resource, so
// OsGetFileVersion always gives 0.0.0.0. The OS version is the kernel
// release: major and minor from its first two numbers, the build number
// from its third.
//
// Invariants:
// - The record keeps its layout of 180 bytes (it is copied into the hardware
//   report sent to the server).
// - The clock measurement busy-waits about 100 ms at the caller's own
//   priority; nothing here changes a priority.
#pragma once

#include <cstdint>

constexpr uint8_t OS_SYSINFO_VERSION = 3;

// Processor feature bits.
constexpr uint16_t OS_CPU_3DNOW = 0x0001;
constexpr uint16_t OS_CPU_CMOV = 0x0002;
constexpr uint16_t OS_CPU_SPEEDSTEP = 0x0004;
constexpr uint16_t OS_CPU_HTT = 0x0008;
constexpr uint16_t OS_CPU_MMX = 0x0010;
constexpr uint16_t OS_CPU_SERIAL = 0x0020;
constexpr uint16_t OS_CPU_SSE = 0x0040;
constexpr uint16_t OS_CPU_SSE2 = 0x0080;
constexpr uint16_t OS_CPU_SSE3 = 0x0100;
constexpr uint16_t OS_CPU_TSC = 0x0200;

// DirectX level codes.
constexpr uint16_t OS_DX_NONE = 0;
constexpr uint16_t OS_DX_80 = 0x8020;
constexpr uint16_t OS_DX_81 = 0x8120;
constexpr uint16_t OS_DX_81A = 0x8161;
constexpr uint16_t OS_DX_90 = 0x9020;

struct OsSysInfo {
    uint8_t version;              // OS_SYSINFO_VERSION
    uint16_t size;                // sizeof(OsSysInfo)
    uint16_t processors;          // logical processors, low 16 bits
    uint16_t processorFeatures;   // OS_CPU_*
    uint16_t processorMhz;        // measured; 0 without a time-stamp counter
    uint16_t processorSignature;  // stepping 0-3, model 4-7, family 8-11
    char processorVendor[12];     // not terminated
    uint8_t osMajor;
    uint8_t osMinor;
    uint32_t osBuild;
    uint32_t physicalMemoryMb;
    uint16_t directXLevel;  // OS_DX_*
    uint32_t adapterDeviceId;
    uint32_t adapterVendorId;
    uint32_t adapterVideoMemoryMb;
    char adapterDescription[64];
    char adapterDriverVersion[20];
    char soundDeviceName[24];
    char soundVendorName[16];
    uint32_t soundCaps;  // EAX level 0-3, 2D channels 4-15, 3D channels 16-31
};
static_assert(sizeof(OsSysInfo) == 180, "the system record keeps its 180-byte layout");

// The adapter record the graphics system announces (92 bytes).
struct OsVideoAdapter {
    uint32_t vendorId;
    uint32_t deviceId;
    uint32_t videoMemoryMb;
    char description[64];
    char driverVersion[16];
};
static_assert(sizeof(OsVideoAdapter) == 92, "the adapter record is 92 bytes");

// Fills the whole record (about 100 ms with a time-stamp counter).
void OsGetSysInfo(OsSysInfo* info);
// As OsGetSysInfo without the clock measurement (processorMhz stays 0): for
// the crash report, which prints no clock rate and must not wait.
void OsGetSysInfoQuick(OsSysInfo* info);

void OsSysInfoSetVideoAdapter(const OsVideoAdapter& adapter);
void OsSysInfoSetSoundDevice(const char* deviceName, const char* vendorName, unsigned channels2d,
                             unsigned channels3d, unsigned eaxLevel);

// A file's version as two halves, most significant first. Files on this
// system carry no version resource: always {0, 0}.
void OsGetFileVersion(const char16_t* fileName, uint32_t version[2]);

// The DirectX level that files of these versions ({most, least significant}
// halves; {0, 0} for a missing file) stand for.
uint16_t OsSysInfoDirectXLevel(const uint32_t d3d9[2], const uint32_t d3d8[2],
                               const uint32_t ddraw[2]);

// Locale queries, from the user's locale (LC_ALL, then the category's own
// variable, then LANG; "C" when none is set).
// Class of the code page that the locale's language used on the system the
// program came from: 1252 -> 1, 949 -> 2, 950 -> 3, 936 -> 4, 932 -> 5,
// 1250 -> 6, 1251 -> 7, other -> 0.
unsigned OsGetCodePageClass();
// 1 Korean, 2 French, 3 German, 4 Italian, 5 Spanish (and Catalan, Basque,
// Galician), 6 Chinese (Taiwan, Hong Kong, Macau), 7 Chinese (China,
// Singapore), 8 Japanese, 9 Polish, 10 Russian, 0 other.
unsigned OsGetUserLanguage();
// 0 for the United States and Canada (dialling code 1), 1 for Korea (82),
// -1 otherwise.
int OsGetUserCountry();

// Class of the locale's character set, in the classes above, or 8 for
// UTF-8, which can show every language: the codeset of LC_CTYPE's locale
// name ("de_DE.ISO-8859-1" -> 1, "ru_RU.KOI8-R" -> 7, "ja_JP.UTF-8" -> 8);
// a name without a codeset uses its language's class.
unsigned OsGetCodesetClass();

// The same answers for a locale name such as "zh_HK.UTF-8".
unsigned OsCodePageClassFromLocale(const char* locale);
unsigned OsUserLanguageFromLocale(const char* locale);
int OsUserCountryFromLocale(const char* locale);
unsigned OsCodesetClassFromLocale(const char* locale);

// Whether a debugger (any tracer) is attached to this process: the
// "TracerPid" line of /proc/self/status names a process.
bool OsIsDebuggerPresent();
// The tracer's process id in a status file's text (0: none or no such line).
uint32_t OsTracerPidFromStatus(const char* text);
