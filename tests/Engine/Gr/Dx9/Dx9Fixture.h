// Fixture of the Direct3D 9 back end's tests: the fake runtime installed
// (with a runtime), the scripted core services, and helpers that send
// records to the real entry. TearDown destroys the contexts left, leaves the
// thread unbound, shuts the binding down and restores the OS code.
#pragma once

#include "Base/Rtl/Log.h"
#include "Engine/Gr/Dx9/Dx9Bind.h"
#include "Engine/Gr/Dx9/Dx9Compat.h"
#include "Engine/Gr/Dx9/Dx9Ddi.h"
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
    }
    void TearDown() override {
        for (uint32_t i = 0; i < Dx9DdiContextCount(); ++i)
            if (Dx9DdiContext(i))
                Destroy(i);
        Enumerate(0, nullptr);  // drops trailing holes and unbinds the thread
        Dx9BindShutdown();
        Dx9CompatSetOsCode(0);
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

    CDx9Fake fake;
    CDdiScripted scripted;
};
