// A fake DirectSound runtime behind the declarations of Platform/DSound, for
// the DirectSound device's tests. It installs itself for its lifetime.
//
// - Buffers live in memory; a playing buffer's play cursor moves with the
//   program's clock (TimeGetMs, which tests drive with CTestClock) at its
//   format's byte rate, wrapping when it loops and stopping at its end.
// - Hardware buffers are limited by hardware3d / hardware2d voices (a 3-D
//   control buffer takes a 3-D voice, any other a 2-D one); past them a
//   hardware creation fails with DSERR_ALLOCATED.
// - Buffer descriptions of 36 bytes are refused while accept36 is off; 20
//   bytes are always taken (without the 3-D algorithm).
// - Hardware 3-D buffers reach a property set while eaxLevel is 2..5: the
//   sets of that level and every lower one report get and set support.
// - FailNext(call, result, count) makes the next count calls of that name
//   answer result (DSERR_BUFFERLOST, DSERR_NODRIVER, DSERR_PLATFORM_FAULT,
//   ...); the call then changes nothing.
// - The enumeration lists `devices`; GetDeviceID answers the default one;
//   version blocks come from `versions` by module name.
// - trace gets one line per call that matters, buffers named by number
//   ("#1" the first made): "CreateSoundBuffer 36 0x8088 4000 -> #3".
#pragma once

#include "Platform/DSound/DsPlatform.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CDsFakeBuffer;

class CDsFake final : public IDsRuntime {
public:
    CDsFake();
    ~CDsFake() override;
    CDsFake(const CDsFake&) = delete;
    CDsFake& operator=(const CDsFake&) = delete;

    struct Device {
        GUID guid;
        std::string description;
        std::string module;
    };
    struct Version {
        uint32_t ms;
        uint32_t ls;
        std::vector<DsTranslation> translations;
        std::string company;
        uint32_t blockBytes = 512;  // what GetFileVersionInfoSizeW answers
    };

    bool available = true;  // "dsound.dll" loads
    bool accept36 = true;
    uint32_t hardware3d = 32;
    uint32_t hardware2d = 64;
    uint32_t speakerConfig = DSSPEAKER_STEREO;
    uint32_t eaxLevel = 0;
    std::vector<Device> devices;
    GUID defaultDevice{};
    std::map<std::string, Version> versions;  // by module name
    std::vector<std::string> trace;

    void FailNext(const std::string& call, DsResult result, uint32_t count = 1);

    // Live interfaces of the fake (device and buffers); 0 once all are released.
    uint32_t LiveObjects() const;
    // The last record sent to a property set, by set.
    std::vector<uint8_t> LastProperty(const GUID& set) const;
    // The bytes of a buffer by its number (empty when gone).
    std::vector<uint8_t> BufferData(uint32_t number) const;
    // The trace lines that start with prefix.
    std::vector<std::string> Lines(const std::string& prefix) const;

    // IDsRuntime
    bool LoadLibrary(const char* name) override;
    void FreeLibrary(const char* name) override;
    void* GetProcAddress(const char* library, const char* proc) override;
    uint32_t GetSystemDirectoryW(char16_t* buffer, uint32_t chars) override;
    uint32_t GetFileVersionInfoSizeW(const char16_t* path, uint32_t* handle) override;
    bool GetFileVersionInfoW(const char16_t* path, uint32_t handle, uint32_t bytes,
                             void* data) override;
    bool VerQueryValueA(const void* block, const char* subBlock, void** value,
                        uint32_t* bytes) override;

    // For the fake's objects.
    DsResult Take(const char* call);
    void Trace(const std::string& line);
    std::map<uint32_t, CDsFakeBuffer*> buffers;
    uint32_t liveDevices = 0;
    uint32_t nextNumber = 1;
    std::map<std::string, std::vector<uint8_t>> properties;

private:
    IDsRuntime* m_previous;
    std::map<std::string, std::vector<DsResult>> m_failures;
    std::deque<DsFixedFileInfo> m_fixed;  // per version block handed out
};

// "%#x"-style text of a result or flag word, for traces.
std::string DsFakeHex(uint32_t value);
