// The Direct3D-9-shaped back end.
#include "tests/TestUtil/Gr/Dx9Fake.h"

#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrMatFile.h"

#include <algorithm>

namespace {
CDx9Fake* s_active;
}

CDx9Fake::CDx9Fake() {
    s_active = this;
    m_previous = DdiSetBackEnd(DDI_INTERFACE_DX9, Entry);
}

CDx9Fake::~CDx9Fake() {
    DdiSetBackEnd(DDI_INTERFACE_DX9, m_previous);
    if (s_active == this)
        s_active = nullptr;
}

bool CDx9Fake::HasDevice(uint32_t context) const {
    return context < m_devices.size() && m_devices[context].live;
}

uint32_t CDx9Fake::Entry(uint32_t contextIndex, uint32_t bytes, const void* buffer) {
    CDx9Fake* self = s_active;
    CDdiEntryScope scope(self->m_latch);
    if (self->faults.noRuntime) {
        self->trace.push_back("Direct3DCreate9");
        self->m_latch.Forget();
        return DDI_RESULT_UNAVAILABLE;
    }
    self->m_context = contextIndex;
    uint32_t result = DdiWalk(buffer, bytes, Record, self);
    if (std::none_of(self->m_devices.begin(), self->m_devices.end(),
                     [](const Device& device) { return device.live; }))
        self->m_latch.Forget();
    return result;
}

uint32_t CDx9Fake::Record(void* param, const DdiCommand* record, uint32_t extent) {
    return static_cast<CDx9Fake*>(param)->Execute(record, extent);
}

uint32_t CDx9Fake::Nested(void* param, const DdiCommand* record, uint32_t) {
    auto* self = static_cast<CDx9Fake*>(param);
    switch (record->type) {
        case DDI_CMD_SET_SHADER: {
            self->trace.push_back("SetVertexShader");
            if (!self->HasDevice(self->m_context))
                return DDI_RESULT_NO_CONTEXT;
            const DdiCallbacks& cb = self->m_devices[self->m_context].callbacks;
            uint32_t id = reinterpret_cast<const DdiCmdSetShader*>(record)->shaderId;
            uint32_t flags = 0, flipMask = 0;
            if (cb.ShaderIsBinary(id)) {
                // Direct3D 9 reads its own chunk of a serialized material,
                // the compiled techniques, and nothing else.
                uint32_t count = 0;
                const uint32_t* values = nullptr;
                self->chunksAsked.push_back(GR_MATCHUNK_TECH);
                if (cb.ShaderGetBinary(id, GR_MATCHUNK_TECH, &flags, &flipMask, &count, &values))
                    self->trace.push_back("CreateEffect");
            }
            // The fixed-function stages, eight a pass.
            uint32_t counts[16] = {}, last = 0;
            DdiStageDef stages[9];
            for (uint32_t pass = 0; pass < 16 && !last; ++pass) {
                counts[pass] = 9;
                cb.ShaderGetPass(id, pass, counts, stages, &flags, &flipMask, &last);
                self->trace.push_back("SetTextureStageState");
            }
            return DDI_RESULT_OK;
        }
        case DDI_CMD_SET_TEXTURE_SET:
            self->trace.push_back("SetTexture");
            return DDI_RESULT_OK;
        case DDI_CMD_DRAW_GEOSET:
        case DDI_CMD_DRAW_DYNASET:
            self->trace.push_back("DrawIndexedPrimitive");
            return DDI_RESULT_OK;
        default:
            return DDI_RESULT_FAILED;
    }
}

bool CDx9Fake::Lost(Device& device) {
    if (!faults.deviceLost)
        return false;
    device.inScene = false;
    return true;
}

void CDx9Fake::EndScene(Device& device) {
    if (device.inScene) {
        trace.push_back("EndScene");
        device.inScene = false;
    }
}

uint32_t CDx9Fake::Execute(const DdiCommand* record, uint32_t extent) {
    switch (record->type) {
        case DDI_CMD_ENUMERATE:
            trace.push_back("GetAdapterCount");
            if (reinterpret_cast<const DdiCmdEnumerate*>(record)->adapter < adapterCount)
                trace.push_back("GetAdapterIdentifier");
            return DdiFakeEnumerate(reinterpret_cast<const DdiCmdEnumerate*>(record), adapterCount,
                                    adapterFlags, u"Fake Direct3D 9 adapter", this);
        case DDI_CMD_ENUMERATE_MODE:
            trace.push_back("EnumAdapterModes");
            return DdiFakeEnumerateMode(reinterpret_cast<const DdiCmdEnumerateMode*>(record),
                                        adapterCount, modes);
        case DDI_CMD_CREATE: {
            auto* cmd = reinterpret_cast<const DdiCmdCreate*>(record);
            const auto* table = DdiAddrGet<const DdiCallbacks>(cmd->callbacks);
            if (!table || cmd->adapter >= adapterCount || HasDevice(m_context))
                return DDI_RESULT_FAILED;
            trace.push_back("CreateDevice");
            if (faults.createDeviceFails)
                return DDI_RESULT_FAILED;
            if (m_devices.size() <= m_context)
                m_devices.resize(m_context + 1);
            Device& device = m_devices[m_context];
            device = Device();
            device.live = true;
            device.callbacks = *table;
            for (uint32_t mode = 0; mode < GR_MODES; ++mode) {
                table->DeviceSetMetric(m_context, mode, GR_METRIC_CAPS, 0x200, 0);
                table->DeviceSetMetric(m_context, mode, GR_METRIC_TEXTURE_MAX_CX, 8192, 0);
                table->DeviceSetMetric(m_context, mode, GR_METRIC_TEXTURE_MAX_CY, 8192, 0);
                table->DeviceSetMetric(m_context, mode, GR_METRIC_VIDEO_MEMORY, 0x40000000, 0);
            }
            return DDI_RESULT_OK;
        }
        case DDI_CMD_UNUSED_19:
        case DDI_CMD_UNUSED_31:
        case DDI_CMD_SET_TEXTURE_SET:
        case DDI_CMD_DRAW_DYNASET:
        case DDI_CMD_DRAW_GEOSET:
        case DDI_CMD_SET_SHADER:
            return record->type == DDI_CMD_UNUSED_19 || record->type == DDI_CMD_UNUSED_31
                       ? DDI_RESULT_FAILED
                       : DDI_RESULT_OK;  // a draw outside a batch is skipped
        default:
            break;
    }
    if (record->type >= DDI_CMDS)
        return DDI_RESULT_FAILED;
    if (!HasDevice(m_context))
        return DDI_RESULT_NO_CONTEXT;
    Device& device = m_devices[m_context];
    switch (record->type) {
        case DDI_CMD_DESTROY:
            EndScene(device);
            trace.push_back("Release");
            device = Device();
            while (!m_devices.empty() && !m_devices.back().live)
                m_devices.pop_back();
            return DDI_RESULT_OK;
        case DDI_CMD_VALIDATE:
        case DDI_CMD_RESET:
            trace.push_back("TestCooperativeLevel");
            if (!faults.deviceLost && record->type == DDI_CMD_VALIDATE)
                return DDI_RESULT_OK;
            EndScene(device);
            trace.push_back("Reset");
            if (faults.resetFails)
                return DDI_RESULT_FAILED;
            if (faults.deviceLost) {
                faults.deviceLost = false;
                device.callbacks.DeviceNotifyReset(m_context);
            }
            return DDI_RESULT_OK;
        case DDI_CMD_CLEAR: {
            if (Lost(device))
                return DDI_RESULT_DEVICE_LOST;
            if (!device.inScene) {
                trace.push_back("BeginScene");
                device.inScene = true;
            }
            trace.push_back("Clear");
            return DDI_RESULT_OK;
        }
        case DDI_CMD_END_FRAME: {
            if (Lost(device))
                return DDI_RESULT_DEVICE_LOST;
            EndScene(device);
            if (!reinterpret_cast<const DdiCmdEndFrame*>(record)->skipPresent) {
                trace.push_back("Present");
                ++presents;
            }
            return DDI_RESULT_OK;
        }
        case DDI_CMD_SET_FOG:
        case DDI_CMD_SET_HAZE:
            if (Lost(device))
                return DDI_RESULT_DEVICE_LOST;
            trace.push_back("SetRenderState");
            return DDI_RESULT_OK;
        case DDI_CMD_SET_VIEWPORT:
            if (Lost(device))
                return DDI_RESULT_DEVICE_LOST;
            trace.push_back("SetViewport");
            return DDI_RESULT_OK;
        case DDI_CMD_SET_CLIP_PLANES:
            if (Lost(device))
                return DDI_RESULT_DEVICE_LOST;
            trace.push_back("SetClipPlane");
            return DDI_RESULT_OK;
        case DDI_CMD_TEXTURE_REFERENCES:
            if (Lost(device))
                return DDI_RESULT_DEVICE_LOST;
            if (faults.outOfVideoMemory) {
                trace.push_back("CreateTexture");
                return DDI_RESULT_OUT_OF_VIDMEM;
            }
            return DDI_RESULT_OK;
        case DDI_CMD_DRAW_BATCH:
            if (Lost(device))
                return DDI_RESULT_OK;  // a device that cannot draw skips the batch
            return DdiWalkBatch(record, extent, Nested, this);
        case DDI_CMD_GET_WINDOW:
            *DdiAddrGet<uintptr_t>(reinterpret_cast<const DdiCmdGetWindow*>(record)->window) =
                0xD39;
            return DDI_RESULT_OK;
        default:
            return DDI_RESULT_OK;
    }
}
