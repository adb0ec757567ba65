// Fixture of the Direct3D 9 back end's tests: the fake runtime installed
// (with a runtime), the scripted core services in windowed mode, headless
// device windows, a frame limiter whose sleeps are recorded, and helpers
// that send records to the real entry. TearDown destroys the contexts left,
// leaves the thread unbound, shuts the binding down, restores the OS code
// and the seams, and drops the input records the devices posted.
#pragma once

#include "Base/Os/Input.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Dx9/Dx9Adapter.h"
#include "Engine/Gr/Dx9/Dx9Bind.h"
#include "Engine/Gr/Dx9/Dx9Compat.h"
#include "Engine/Gr/Dx9/Dx9Ddi.h"
#include "Engine/Gr/Dx9/Dx9Device.h"
#include "Engine/Gr/Dx9/Dx9Frame.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/Window/GrWindow.h"
#include "tests/TestUtil/Gr/DdiScripted.h"
#include "tests/TestUtil/Gr/Dx9Fake.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

// A buffer of records built word by word.
class CDx9Buffer {
public:
    template <class T>
    T& Add(uint32_t type, uint32_t bytes = sizeof(T)) {
        size_t at = m_words.size();
        m_words.resize(at + (bytes + 3) / 4);
        auto* record = reinterpret_cast<T*>(&m_words[at]);
        record->hdr.bytes = bytes;
        record->hdr.type = type;
        return *record;
    }
    void Words(std::initializer_list<uint32_t> words) {
        m_words.insert(m_words.end(), words);
    }
    const void* Data() const {
        return m_words.data();
    }
    uint32_t Bytes() const {
        return uint32_t(m_words.size() * 4);
    }

private:
    std::vector<uint32_t> m_words;
};

class CDx9Test : public ::testing::Test {
protected:
    void SetUp() override {
        fake.faults.noRuntime = false;
        scripted.mode = GR_MODE_WINDOWED;
        s_sleeps.clear();
        Dx9DeviceSetWindowFlags(GR_WINDOW_FLAG_HEADLESS);
        Dx9FrameSetSleepProc([](uint32_t ms) { s_sleeps.push_back(ms); });
    }
    void TearDown() override {
        fake.onCall = nullptr;
        for (uint32_t i = 0; i < Dx9DdiContextCount(); ++i)
            if (Dx9DdiContext(i))
                Destroy(i);
        Enumerate(0, nullptr);  // drops trailing holes and unbinds the thread
        Dx9BindShutdown();
        Dx9CompatSetOsCode(0);
        Dx9DeviceSetWindowFlags(0);
        Dx9FrameSetSleepProc(nullptr);
        DrainInput();
    }

    // The kinds of the input records waiting.
    static std::vector<uint32_t> DrainInput() {
        std::vector<uint32_t> kinds;
        OsMsg msg;
        while (OsInputGetMsg(&msg))
            kinds.push_back(msg.kind);
        return kinds;
    }

    static uint32_t Run(uint32_t context, const CDx9Buffer& buffer) {
        return Dx9DdiExecute(context, buffer.Bytes(), buffer.Data());
    }
    uint32_t Create(uint32_t context, uint32_t adapter = 0) {
        CDx9Buffer buffer;
        auto& cmd = buffer.Add<DdiCmdCreate>(DDI_CMD_CREATE);
        cmd.adapter = adapter;
        DdiAddrSet(cmd.callbacks, &scripted.table);
        return Run(context, buffer);
    }
    static uint32_t Validate(uint32_t context, uint32_t pending) {
        CDx9Buffer buffer;
        buffer.Add<DdiCmdValidate>(DDI_CMD_VALIDATE).pending = pending;
        return Run(context, buffer);
    }
    // Creates the context and its device, as the core's first validation.
    uint32_t Open(uint32_t context, uint32_t adapter = 0) {
        if (uint32_t result = Create(context, adapter))
            return result;
        return Validate(context, GR_PENDING_ALL);
    }
    static uint32_t Present(uint32_t context, uint32_t skip = 0) {
        CDx9Buffer buffer;
        buffer.Add<DdiCmdEndFrame>(DDI_CMD_END_FRAME).skipPresent = skip;
        return Run(context, buffer);
    }
    static uint32_t Destroy(uint32_t context) {
        CDx9Buffer buffer;
        buffer.Add<DdiCmdDestroy>(DDI_CMD_DESTROY);
        return Run(context, buffer);
    }
    static uint32_t Clear(uint32_t context, uint32_t color) {
        CDx9Buffer buffer;
        auto& cmd = buffer.Add<DdiCmdClear>(DDI_CMD_CLEAR);
        cmd.flags = DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH;
        cmd.color = color;
        return Run(context, buffer);
    }
    static uint32_t Enumerate(uint32_t adapter, uint32_t* flags, const void** record = nullptr,
                              std::u16string* name = nullptr, uint32_t context = 0) {
        char16_t text[128] = {};
        CDx9Buffer buffer;
        auto& cmd = buffer.Add<DdiCmdEnumerate>(DDI_CMD_ENUMERATE);
        cmd.adapter = adapter;
        cmd.nameChars = name ? 128 : 0;
        DdiAddrSet(cmd.name, name ? text : nullptr);
        DdiAddrSet(cmd.flags, flags);
        DdiAddrSet(cmd.record, record);
        uint32_t result = Run(context, buffer);
        if (name)
            *name = text;
        return result;
    }
    const Dx9AdapterRecord& Adapter(uint32_t index = 0) {
        const Dx9AdapterRecord* record = nullptr;
        EXPECT_EQ(Enumerate(index, nullptr, reinterpret_cast<const void**>(&record)), 0u);
        static const Dx9AdapterRecord none{};
        return record ? *record : none;
    }

    // A metric as the back end last reported it (0 when never).
    uint32_t Metric(uint32_t mode, uint32_t metric) {
        return scripted.metrics[std::make_pair(mode, metric)];
    }

    CDx9Fake fake;
    CDdiScripted scripted;
    static inline std::vector<uint32_t> s_sleeps;  // of the frame limiter, in ms
};
