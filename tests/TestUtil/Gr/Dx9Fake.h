// Test double: a back end shaped like the Direct3D 9 one, installed on
// interface 1 for its lifetime. Behind the DDI it keeps a fake runtime
// (adapters, display modes, one device per context that can be lost and
// reset) and traces the runtime calls a Direct3D 9 back end makes
// ("Direct3DCreate9", "CreateDevice", "BeginScene", "Clear", "Present",
// "TestCooperativeLevel", "Reset", ...), so tests can check call order and
// inject faults. Without a runtime (the default, as on this system) every
// buffer, enumeration included, answers DDI_RESULT_UNAVAILABLE.
#pragma once

#include "Engine/Gr/Ddi.h"
#include "tests/TestUtil/Gr/DdiFake.h"

#include <string>
#include <vector>

struct CDx9FakeFaults {
    bool noRuntime = true;           // Direct3DCreate9 gives nothing
    bool createDeviceFails = false;  // CreateDevice fails: DDI_CMD_CREATE answers 9
    bool deviceLost = false;         // the device is lost until a successful Reset
    bool resetFails = false;         // Reset fails while lost: DDI_CMD_VALIDATE answers 9
    bool outOfVideoMemory = false;   // CreateTexture fails: texture references answer 8
};

class CDx9Fake {
public:
    CDx9Fake();
    ~CDx9Fake();
    CDx9Fake(const CDx9Fake&) = delete;
    CDx9Fake& operator=(const CDx9Fake&) = delete;

    CDx9FakeFaults faults;
    uint32_t adapterCount = 1;
    uint32_t adapterFlags = 0;  // answered by DDI_CMD_ENUMERATE
    std::vector<DdiFakeMode> modes = {{800, 600, 32, 60}, {1920, 1080, 32, 60}};

    std::vector<std::string> trace;     // runtime calls in order
    std::vector<uint32_t> chunksAsked;  // serialized material chunks read (ShaderGetBinary)
    uint32_t presents = 0;
    bool HasDevice(uint32_t context) const;

private:
    struct Device {
        bool live = false;
        bool inScene = false;
        DdiCallbacks callbacks{};
    };

    static uint32_t Entry(uint32_t contextIndex, uint32_t bytes, const void* buffer);
    static uint32_t Record(void* param, const DdiCommand* record, uint32_t extent);
    static uint32_t Nested(void* param, const DdiCommand* record, uint32_t extent);
    uint32_t Execute(const DdiCommand* record, uint32_t extent);
    bool Lost(Device& device);
    void EndScene(Device& device);

    DdiBackEndProc m_previous;
    CDdiThreadLatch m_latch;
    uint32_t m_context = 0;
    std::vector<Device> m_devices;
};
