// The adapter table: capability flags, video memory from DXGI, DirectDraw
// or the default, multisample quality tables, and the enumeration commands.
#include "Engine/Gr/Dx9/Dx9Adapter.h"

#include "Base/Os/OsPath.h"
#include "Base/Os/SysInfo.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/Dx9/Dx9Bind.h"
#include "Engine/Gr/Dx9/Dx9Compat.h"

#include <algorithm>
#include <vector>

namespace {

// Adapter records are built once by Dx9AdapterEnumerateAll and read by everything else here. Each
// hardware device passes through AdapterDescribe, which merges the Direct3D caps, the
// compatibility flags and a memory size into one record and appends it. The count, copy, get and
// enumerate functions then address records by position in this vector, while Direct3D calls need
// the ordinal stored in the record. Rebuilding or freeing the table invalidates pointers handed
// out earlier.
std::vector<Dx9AdapterRecord> s_adapters;

// Anti-alias level -> quality of the non-maskable multisample type.
const uint32_t QUALITY_NVIDIA[5] = {0, 0, 1, 2, 2};
// On this table levels 1 and 2 share quality 0, and level 3 is the first to reach quality 1.
const uint32_t QUALITY_OTHER[5] = {0, 0, 0, 1, 1};
constexpr uint32_t PCI_VENDOR_NVIDIA = 0x10de;

// The comparison is made in 64 bits before narrowing. A plain cast would turn exactly 4 GiB,
// 0x100000000, into 0, which VideoMemory takes to mean that the size is unknown.
uint32_t ClampVideoMemory(uint64_t bytes) {
    return bytes >= DX9_VIDMEM_MAX ? DX9_VIDMEM_MAX : uint32_t(bytes);
}

// DirectDraw's local video memory, 0 when it cannot tell.
uint32_t DirectDrawVideoMemory() {
    Dx9Module* module = Dx9LoadLibrary("ddraw.dll");
    if (!module)
        return 0;
    uint32_t total = 0;
    auto create =
        reinterpret_cast<PFN_DirectDrawCreate>(Dx9GetProcAddress(module, "DirectDrawCreate"));
    IDirectDraw* draw = nullptr;
    // The library may load without giving a usable object, so each later step runs only if the one
    // before succeeded, and total stays 0 otherwise.
    if (create && !FAILED(create(nullptr, &draw, nullptr)) && draw) {
        void* queried = nullptr;
        if (!FAILED(draw->QueryInterface(IID_IDirectDraw7, &queried)) && queried) {
            auto* draw7 = static_cast<IDirectDraw7*>(queried);
            DDSCAPS2 caps = {DDSCAPS_LOCALVIDMEM | DDSCAPS_3DDEVICE, 0, 0, 0};
            uint32_t free = 0;
            if (FAILED(draw7->GetAvailableVidMem(&caps, &total, &free)))
                total = 0;
            // QueryInterface added its own reference, so draw7 and draw are each released once.
            draw7->Release();
        }
        draw->Release();
    }
    // The objects' code lives in the library, so it may be unloaded only after both releases.
    Dx9FreeLibrary(module);
    return total;
}

// Tries the sources in order and takes the first non-zero size: DXGI, then DirectDraw, then the
// default. The record therefore never ends with zero memory unless the default itself is zero. The
// DXGI description also replaces the one already in the record.
void VideoMemory(Dx9AdapterRecord& record, IDXGIFactory* dxgiFactory) {
    uint32_t memory = 0;
    IDXGIAdapter* adapter = nullptr;
    // The Direct3D ordinal is used directly as the DXGI adapter index.
    if (dxgiFactory && !FAILED(dxgiFactory->EnumAdapters(record.ordinal, &adapter)) && adapter) {
        DXGI_ADAPTER_DESC desc{};
        if (!FAILED(adapter->GetDesc(&desc))) {
            uint64_t sum = uint64_t(desc.DedicatedVideoMemory) + desc.SharedSystemMemory;
            if (sum < desc.DedicatedVideoMemory)  // wrapped
                sum = DX9_VIDMEM_MAX;
            memory = ClampVideoMemory(sum);
            std::copy(desc.Description, desc.Description + 128, record.description);
            // The copy takes all 128 characters whatever the text length, so the last one is
            // forced to zero to keep the string terminated.
            record.description[127] = 0;
        }
        adapter->Release();
    }
    if (!memory)
        memory = ClampVideoMemory(DirectDrawVideoMemory());
    record.videoMemory = memory ? memory : DX9_VIDMEM_DEFAULT;
}

void CrashReportAdapter(const Dx9AdapterRecord& record) {
    OsVideoAdapter adapter{};
    adapter.vendorId = record.vendorId;
    adapter.deviceId = record.deviceId;
    // Bytes become whole megabytes: 0x40000000 gives 1024.
    adapter.videoMemoryMb = record.videoMemory >> 20;
    OsStrWideToAnsi(adapter.description, record.description, sizeof(adapter.description));
    OsStrWideToAnsi(adapter.driverVersion, record.driverVersion, sizeof(adapter.driverVersion));
    OsSysInfoSetVideoAdapter(adapter);
}

// Flags for graded features are cumulative, so a caller can test just the level it needs. A
// MaxAnisotropy of 8 sets the 4 and 8 flags, and pixel shader 2.0 sets 1.1, 1.4 and 2.0.
uint32_t CapsFlags(const D3DCAPS9& caps, uint32_t compatFlags) {
    uint32_t flags = DX9_CAPS_HAL | DX9_CAPS_HW_RASTER | DX9_CAPS_ALWAYS;
    if (caps.CubeTextureFilterCaps & D3DPTFILTERCAPS_MIPFPOINT)
        flags |= DX9_CAPS_CUBE_MIPMAP;
    if ((caps.TextureFilterCaps & D3DPTFILTERCAPS_MINFANISOTROPIC) &&
        !(compatFlags & DX9_COMPAT_NO_ANISOTROPY)) {
        if (caps.MaxAnisotropy >= 4)
            flags |= DX9_CAPS_ANISOTROPY_4;
        if (caps.MaxAnisotropy >= 8)
            flags |= DX9_CAPS_ANISOTROPY_8;
        if (caps.MaxAnisotropy >= 16)
            flags |= DX9_CAPS_ANISOTROPY_16;
    }
    if (caps.TextureFilterCaps & D3DPTFILTERCAPS_MIPFLINEAR)
        flags |= DX9_CAPS_TRILINEAR;
    if (caps.Caps2 & D3DCAPS2_FULLSCREENGAMMA)
        flags |= DX9_CAPS_FULLSCREEN_GAMMA;
    if (caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT)
        flags |= DX9_CAPS_HW_TNL;
    // Either full support for sizes that are not powers of two, or the conditional kind, is enough
    // for this flag.
    if ((caps.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL) ||
        !(caps.TextureCaps & D3DPTEXTURECAPS_POW2))
        flags |= DX9_CAPS_ANY_TEXTURE_SIZE;
    // Versions compare as major times 256 plus minor, so 1.4 is 0x104 and ranks below 2.0 at
    // 0x200.
    uint32_t ps = D3DSHADER_VERSION_NUMBER(caps.PixelShaderVersion);
    if (ps >= 0x101)
        flags |= DX9_CAPS_PS_1_1;
    if (ps >= 0x104)
        flags |= DX9_CAPS_PS_1_4;
    if (ps >= 0x200)
        flags |= DX9_CAPS_PS_2_0;
    if (ps >= 0x300)
        flags |= DX9_CAPS_PS_3_0;
    if (D3DSHADER_VERSION_NUMBER(caps.VertexShaderVersion) >= 0x101)
        flags |= DX9_CAPS_VERTEX_SHADERS;
    return flags;
}

// Adds the anti-alias flags to record.caps. Explicit sample counts are preferred, and the
// non-maskable type is tried only when 2, 3 and 4 samples are all refused.
void Multisampling(IDirect3D9* d3d, Dx9AdapterRecord& record) {
    if (record.compatFlags & DX9_COMPAT_NO_MULTISAMPLE)
        return;
    static const struct {
        uint32_t samples, flag;
    } counts[] = {{2, DX9_CAPS_ANTIALIAS_1},
                  {3, DX9_CAPS_ANTIALIAS_2},
                  {4, DX9_CAPS_ANTIALIAS_3},
                  {8, DX9_CAPS_ANTIALIAS_4}};
    for (const auto& count : counts)
        if (!FAILED(d3d->CheckDeviceMultiSampleType(record.ordinal, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8,
                                                    0, D3DMULTISAMPLE_TYPE(count.samples),
                                                    nullptr)))
            record.caps |= count.flag;
    // Support for 8 samples alone does not stop here; the lower levels are then still sought by
    // quality.
    if (record.caps & (DX9_CAPS_ANTIALIAS_1 | DX9_CAPS_ANTIALIAS_2 | DX9_CAPS_ANTIALIAS_3))
        return;
    uint32_t levels = 0;
    if (FAILED(d3d->CheckDeviceMultiSampleType(record.ordinal, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0,
                                               D3DMULTISAMPLE_NONMASKABLE, &levels)))
        return;
    record.caps |= DX9_CAPS_ANTIALIAS_1;
    record.multisampleByQuality = 1;
    if (record.vendorId == PCI_VENDOR_NVIDIA) {
        record.qualityTable = QUALITY_NVIDIA;
        if (levels > 0)
            record.caps |= DX9_CAPS_ANTIALIAS_2;
        if (levels > 1)
            record.caps |= DX9_CAPS_ANTIALIAS_3;
    } else {
        record.qualityTable = QUALITY_OTHER;
        if (levels > 0)
            record.caps |= DX9_CAPS_ANTIALIAS_3;
    }
}

void AdapterDescribe(IDirect3D9* d3d, IDXGIFactory* dxgiFactory, uint32_t ordinal) {
    D3DCAPS9 caps{};
    if (FAILED(d3d->GetDeviceCaps(ordinal, D3DDEVTYPE_HAL, &caps)) ||
        !(caps.DevCaps & D3DDEVCAPS_HWRASTERIZATION))
        return;
    Dx9AdapterRecord record{};
    record.ordinal = ordinal;
    record.deviceType = D3DDEVTYPE_HAL;
    record.maxClipPlanes = caps.MaxUserClipPlanes;
    record.textureMaxWidth = caps.MaxTextureWidth;
    record.textureMaxHeight = caps.MaxTextureHeight;
    record.pixelShaderVersion = caps.PixelShaderVersion;
    // A stage needs both a blend stage and a texture: 8 blend stages with 4 simultaneous textures
    // give 4.
    record.textureStages = std::min(caps.MaxTextureBlendStages, caps.MaxSimultaneousTextures);
    record.vertexShaderVersion = caps.VertexShaderVersion;
    record.qualityTable = QUALITY_OTHER;
    // This comes before the steps below because they read compatFlags, which nothing else in this
    // function sets.
    Dx9CompatIdentify(&record);
    VideoMemory(record, dxgiFactory);
    // Only the first adapter is reported, and before the compatibility overrides, so the report
    // carries the size found rather than a forced 16 or 64 MB.
    if (ordinal == 0)
        CrashReportAdapter(record);
    if (record.compatFlags & DX9_COMPAT_VIDMEM_16MB)
        record.videoMemory = 0x1000000;
    else if (record.compatFlags & DX9_COMPAT_VIDMEM_64MB)
        record.videoMemory = 0x4000000;
    record.caps = CapsFlags(caps, record.compatFlags);
    if (record.compatFlags & DX9_COMPAT_VERTEX_SHADER_1_1) {
        // Every rule that reports vertex shaders by software also asks for
        // software vertex processing.
        ASSERT_TEXT(record.compatFlags & DX9_COMPAT_DISABLE_HARDWARE_VERTEX_PROCESSING,
                    "device->compatFlags & COMPAT_DISABLE_HARDWARE_VERTEX_PROCESSING");
        record.vertexShaderVersion = D3DVS_VERSION(1, 1);
        record.caps |= DX9_CAPS_VERTEX_SHADERS | DX9_CAPS_HW_TNL;
    }
    // This test must precede the removal of the pixel shader flag below. Hardware without pixel
    // shader 1.1 loses vertex shaders too, even those just granted for software processing,
    // whereas a compatibility rule against pixel shaders leaves them on.
    if (!(record.caps & DX9_CAPS_PS_1_1))
        record.caps &= ~DX9_CAPS_VERTEX_SHADERS;
    if (record.compatFlags & DX9_COMPAT_NO_PIXEL_SHADER_1_1)
        record.caps &= ~DX9_CAPS_PS_1_1;
    if (record.compatFlags & DX9_COMPAT_NO_VERTEX_SHADERS)
        record.caps &= ~DX9_CAPS_VERTEX_SHADERS;
    if (record.caps & DX9_CAPS_VERTEX_SHADERS) {
        record.caps |= DX9_CAPS_VS_CONSTANTS;
        record.vsConstantsFixed = 128;
        // Clamped to 96 through 256, so a device reporting 8192 constants is recorded with 256.
        // Without the vertex shader flag both counts stay 0.
        record.vsConstants = std::clamp(caps.MaxVertexShaderConst, 96u, 256u);
    }
    // Runs after record.caps has been assigned, since that assignment would wipe out the flags
    // added here.
    Multisampling(d3d, record);
    // Skipped adapters leave no gap: if ordinals 0 and 2 qualify, ordinal 2 sits at index 1.
    s_adapters.push_back(record);
}

}  // namespace

void Dx9AdapterEnumerateAll(IDirect3D9* d3d, IDXGIFactory* dxgiFactory) {
    ASSERT(d3d);
    s_adapters.clear();
    uint32_t count = d3d->GetAdapterCount();
    for (uint32_t ordinal = 0; ordinal < count; ++ordinal)
        AdapterDescribe(d3d, dxgiFactory, ordinal);
    // This may move the records, so it is done before any pointer to them is given out.
    s_adapters.shrink_to_fit();
}

void Dx9AdapterFreeAll() {
    s_adapters.clear();
    s_adapters.shrink_to_fit();
}

uint32_t Dx9AdapterCount() {
    return uint32_t(s_adapters.size());
}

// The copy outlives a rebuild of the table. For an index out of range the result is 0 and
// destination is left untouched.
uint32_t Dx9AdapterCopyRecord(uint32_t index, Dx9AdapterRecord* destination) {
    if (index >= s_adapters.size())
        return 0;
    *destination = s_adapters[index];
    return 1;
}

// The pointer is good only until the table is next rebuilt or freed; null means the index is out
// of range.
const Dx9AdapterRecord* Dx9AdapterGet(uint32_t index) {
    return index < s_adapters.size() ? &s_adapters[index] : nullptr;
}

// The name, flags and record outputs are each optional and skipped when their address resolves to
// null.
uint32_t Dx9AdapterEnumerate(const DdiCmdEnumerate* cmd) {
    IDirect3D9* d3d = Dx9BindGetDirect3D();
    if (!d3d)
        return DDI_RESULT_UNAVAILABLE;
    const Dx9AdapterRecord* record = Dx9AdapterGet(cmd->adapter);
    if (!record)
        return DDI_RESULT_NO_CONTEXT;
    D3DADAPTER_IDENTIFIER9 identifier{};
    DX9_CHECK(d3d->GetAdapterIdentifier(record->ordinal, 0, &identifier));
    char16_t* name = DdiAddrGet<char16_t>(cmd->name);
    if (name && cmd->nameChars) {
        // One extra zeroed byte guarantees a terminator even if the driver's description fills its
        // whole array.
        char description[sizeof(identifier.Description) + 1] = {};
        std::memcpy(description, identifier.Description, sizeof(identifier.Description));
        OsStrAnsiToWide(name, description, cmd->nameChars);
    }
    if (uint32_t* flags = DdiAddrGet<uint32_t>(cmd->flags))
        *flags = record->caps;
    if (const void** out = DdiAddrGet<const void*>(cmd->record))
        *out = record;
    return DDI_RESULT_OK;
}

uint32_t Dx9AdapterEnumerateMode(const DdiCmdEnumerateMode* cmd) {
    IDirect3D9* d3d = Dx9BindGetDirect3D();
    if (!d3d)
        return DDI_RESULT_UNAVAILABLE;
    const Dx9AdapterRecord* record = Dx9AdapterGet(cmd->adapter);
    if (!record)
        return DDI_RESULT_NO_CONTEXT;
    // Modes count from 0, so with 10 modes index 9 is the last, and a caller can step upward until
    // this result ends the list.
    if (cmd->mode >= d3d->GetAdapterModeCount(record->ordinal, D3DFMT_X8R8G8B8))
        return DDI_RESULT_NOT_AVAILABLE;
    D3DDISPLAYMODE mode{};
    DX9_CHECK(d3d->EnumAdapterModes(record->ordinal, D3DFMT_X8R8G8B8, cmd->mode, &mode));
    auto put = [](const DdiAddr& field, uint32_t value) {
        if (uint32_t* out = DdiAddrGet<uint32_t>(field))
            *out = value;
    };
    put(cmd->width, mode.Width);
    put(cmd->height, mode.Height);
    bool deep = mode.Format == D3DFMT_R8G8B8 || mode.Format == D3DFMT_A8R8G8B8 ||
                mode.Format == D3DFMT_X8R8G8B8;
    // Only colour bits are counted: the 32-bit formats report 24, as their last 8 bits are alpha
    // or unused.
    put(cmd->colorBits, deep ? 24 : 16);
    put(cmd->refreshRate, mode.RefreshRate);
    return DDI_RESULT_OK;
}
