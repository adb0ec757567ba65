// Our own declarations of the Direct3D 9, DXGI and DirectDraw interfaces, and
// the GDI text calls of the performance overlay, that the Direct3D 9 back end
// calls: the calls, records, enumerations and result
// codes it uses, and nothing else. No platform header is copied; where the
// back end depends on a value (a result code, a format number) the value is
// the runtime's, the others are our own.
//
// The runtime itself lies outside this system. It is reached the way the
// platform reaches it, by library and entry-point name
// (Dx9LoadLibrary / Dx9GetProcAddress); a runtime is installed behind those
// names with Dx9PlatformSetRuntime. The product installs none, so no library
// loads and the back end answers that Direct3D 9 is unavailable.
//
// Interfaces are reference-counted: AddRef/Release as the platform's, an
// object deleting itself at its last Release.
#pragma once

#include "Base/Rtl/Str.h"  // GUID

#include <cstddef>
#include <cstdint>

using HRESULT = int32_t;

constexpr HRESULT D3D_OK = 0;
constexpr HRESULT S_OK = 0;
// The literal does not fit in a signed 32-bit value, so the cast wraps it to a negative one:
// 0x80004005 is 2147500037 unsigned and -2147467259 as HRESULT. That sign is what FAILED tests.
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002);
constexpr HRESULT D3DERR_NOTAVAILABLE = static_cast<HRESULT>(0x8876086A);
// A lost device cannot be reset yet, while D3DERR_DEVICENOTRESET means it has come back and waits
// for Reset. Treating the two alike would call Reset too early or wait forever.
constexpr HRESULT D3DERR_DEVICELOST = static_cast<HRESULT>(0x88760868);
constexpr HRESULT D3DERR_DEVICENOTRESET = static_cast<HRESULT>(0x88760869);
constexpr HRESULT D3DERR_INVALIDCALL = static_cast<HRESULT>(0x8876086C);
constexpr HRESULT D3DERR_DRIVERINTERNALERROR = static_cast<HRESULT>(0x88760827);
constexpr HRESULT D3DERR_OUTOFVIDEOMEMORY = static_cast<HRESULT>(0x8876017C);
// EnumAdapters answers this for an index past the last adapter, so in an enumeration loop it is
// the normal end and not an error.
constexpr HRESULT DXGI_ERROR_NOT_FOUND = static_cast<HRESULT>(0x887A0002);

// Tests the sign alone, so a positive code counts as success just like 0. A comparison with D3D_OK
// is stricter than !FAILED(result).
constexpr bool FAILED(HRESULT result) {
    return result < 0;
}

constexpr uint32_t D3D_SDK_VERSION = 32;

// ---------------------------------------------------------------------------
// Enumerations and flags.

enum D3DFORMAT : uint32_t {
    D3DFMT_UNKNOWN = 0,
    D3DFMT_R8G8B8 = 20,
    // Channel names run from the highest bits to the lowest. In little-endian memory a pixel is
    // therefore stored as the bytes B, G, R, A.
    D3DFMT_A8R8G8B8 = 21,
    D3DFMT_X8R8G8B8 = 22,
    D3DFMT_R5G6B5 = 23,
    D3DFMT_X1R5G5B5 = 24,
    D3DFMT_A1R5G5B5 = 25,
    D3DFMT_A4R4G4B4 = 26,
    D3DFMT_X4R4G4B4 = 30,
    D3DFMT_A8 = 28,
    D3DFMT_L8 = 50,
    D3DFMT_A8L8 = 51,
    D3DFMT_A4L4 = 52,
    D3DFMT_V8U8 = 60,
    D3DFMT_D24S8 = 75,
    D3DFMT_D16 = 80,
    D3DFMT_INDEX16 = 101,
    D3DFMT_INDEX32 = 102,
    D3DFMT_R32F = 114,
    // The characters are packed with the first in the lowest byte: 0x44 'D', 0x58 'X', 0x54 'T',
    // 0x31 '1' give 0x31545844. The following codes differ in the top byte, which holds the digit.
    D3DFMT_DXT1 = 0x31545844,  // four-character codes
    D3DFMT_DXT2 = 0x32545844,
    D3DFMT_DXT3 = 0x33545844,
    D3DFMT_DXT4 = 0x34545844,
    D3DFMT_DXT5 = 0x35545844,
    // Built like the DXT codes, from 'I', 'N', 'T', 'Z'. It is a driver extension for a depth
    // buffer that shaders can sample, so support has to be asked for with CheckDeviceFormat before
    // use.
    D3DFMT_INTZ = 0x5A544E49,
};

enum D3DDEVTYPE : uint32_t {
    D3DDEVTYPE_HAL = 1,
    D3DDEVTYPE_REF = 2,
};

// The fixed underlying type makes sample counts without an enumerator valid values, so
// static_cast<D3DMULTISAMPLE_TYPE>(4) is well defined and means four samples.
enum D3DMULTISAMPLE_TYPE : uint32_t {
    D3DMULTISAMPLE_NONE = 0,
    D3DMULTISAMPLE_NONMASKABLE = 1,
    // 2 .. 16: that many samples
};

enum D3DRESOURCETYPE : uint32_t {
    D3DRTYPE_SURFACE = 1,
    D3DRTYPE_TEXTURE = 3,
    D3DRTYPE_CUBETEXTURE = 5,
};

enum D3DPOOL : uint32_t {
    // Resources in this pool live in device memory and must be released before Reset, or Reset
    // fails. Managed and system-memory resources survive it.
    D3DPOOL_DEFAULT = 0,
    D3DPOOL_MANAGED = 1,
    D3DPOOL_SYSTEMMEM = 2,
};

constexpr uint32_t D3DUSAGE_RENDERTARGET = 0x1;
constexpr uint32_t D3DUSAGE_DEPTHSTENCIL = 0x2;
constexpr uint32_t D3DUSAGE_DYNAMIC = 0x200;
constexpr uint32_t D3DUSAGE_WRITEONLY = 0x8;

constexpr uint32_t D3DLOCK_READONLY = 0x10;
// Gives the caller fresh memory while the device may still read the old contents, so everything
// needed must be written again. It goes with buffers created with D3DUSAGE_DYNAMIC.
constexpr uint32_t D3DLOCK_DISCARD = 0x2000;
// A promise by the caller not to touch data that earlier draws may still read. The usual pattern
// appends with this flag and switches to D3DLOCK_DISCARD when the buffer is full and writing
// restarts at offset 0.
constexpr uint32_t D3DLOCK_NOOVERWRITE = 0x1000;
constexpr uint32_t D3DLOCK_NOSYSLOCK = 0x800;
// The lock then leaves the managed texture's dirty region alone, so the changed area must be
// reported through AddDirtyRect or the device may keep sampling the old texels.
constexpr uint32_t D3DLOCK_NO_DIRTY_UPDATE = 0x8000;

// CreateDevice behaviour flags.
constexpr uint32_t D3DCREATE_FPU_PRESERVE = 0x2;
// CreateDevice needs exactly one of the software, hardware and mixed flags. D3DCREATE_PUREDEVICE
// is an addition to the hardware flag and is not valid with the other two.
constexpr uint32_t D3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x20;
constexpr uint32_t D3DCREATE_HARDWARE_VERTEXPROCESSING = 0x40;
constexpr uint32_t D3DCREATE_MIXED_VERTEXPROCESSING = 0x80;
constexpr uint32_t D3DCREATE_PUREDEVICE = 0x10;

// Presentation.
constexpr uint32_t D3DSWAPEFFECT_DISCARD = 1;
constexpr uint32_t D3DPRESENTFLAG_LOCKABLE_BACKBUFFER = 0x1;
constexpr uint32_t D3DPRESENT_INTERVAL_DEFAULT = 0;
constexpr uint32_t D3DPRESENT_INTERVAL_ONE = 0x1;
constexpr uint32_t D3DPRESENT_INTERVAL_IMMEDIATE = 0x80000000;
constexpr uint32_t D3DBACKBUFFER_TYPE_MONO = 0;
constexpr uint32_t D3DSGR_NO_CALIBRATION = 0;

// StretchRect filters.
constexpr uint32_t D3DTEXF_NONE = 0;
constexpr uint32_t D3DTEXF_POINT = 1;

// Render states the device setup writes.
constexpr uint32_t D3DRS_DITHERENABLE = 26;
constexpr uint32_t D3DRS_LOCALVIEWER = 142;
constexpr uint32_t D3DRS_NORMALIZENORMALS = 143;

// Clear flags.
constexpr uint32_t D3DCLEAR_TARGET = 0x1;
constexpr uint32_t D3DCLEAR_ZBUFFER = 0x2;
// Valid only when the bound depth surface has stencil bits: D3DFMT_D24S8 has eight, D3DFMT_D16 has
// none, and Clear fails if asked for stencil there.
constexpr uint32_t D3DCLEAR_STENCIL = 0x4;

// Capability bits the back end reads.
constexpr uint32_t D3DDEVCAPS_HWTRANSFORMANDLIGHT = 0x10000;
constexpr uint32_t D3DDEVCAPS_HWRASTERIZATION = 0x80000;
constexpr uint32_t D3DCAPS2_FULLSCREENGAMMA = 0x20000;
constexpr uint32_t D3DPTEXTURECAPS_POW2 = 0x2;
// Read together with D3DPTEXTURECAPS_POW2. POW2 alone demands power-of-two sizes; both bits allow
// other sizes under restrictions such as clamped addressing and no mip chain; neither bit means no
// such limit.
constexpr uint32_t D3DPTEXTURECAPS_NONPOW2CONDITIONAL = 0x100;
constexpr uint32_t D3DPTFILTERCAPS_MINFANISOTROPIC = 0x400;
constexpr uint32_t D3DPTFILTERCAPS_MIPFPOINT = 0x10000;
constexpr uint32_t D3DPTFILTERCAPS_MIPFLINEAR = 0x20000;

// Packs the version below a pixel shader marker: (3, 0) gives 0xFFFF0300. The arguments are not
// masked, so a minor of 256 or more would spill into the major field.
constexpr uint32_t D3DPS_VERSION(uint32_t major, uint32_t minor) {
    return 0xFFFF0000u | (major << 8) | minor;
}
// The marker is 0xFFFE here, so a vertex version word compares below any pixel version word
// whatever the versions are. Compare like with like, or strip the marker with
// D3DSHADER_VERSION_NUMBER first.
constexpr uint32_t D3DVS_VERSION(uint32_t major, uint32_t minor) {
    return 0xFFFE0000u | (major << 8) | minor;
}
// The comparable part of a shader version word: major << 8 | minor.
constexpr uint32_t D3DSHADER_VERSION_NUMBER(uint32_t version) {
    // Drops the marker in the upper half: 0xFFFE0300 becomes 0x0300 (768), which orders correctly
    // against 2.0 at 0x0200 (512).
    return version & 0xFFFF;
}
// CreateVertexShader and CreatePixelShader take a token pointer without a length, so this token is
// what bounds the read.
constexpr uint32_t D3DSHADER_END = 0x0000FFFF;  // the last token of a shader

// Flexible vertex format codes.
constexpr uint32_t D3DFVF_XYZ = 0x2;
constexpr uint32_t D3DFVF_XYZRHW = 0x4;
constexpr uint32_t D3DFVF_XYZB1 = 0x6;
// Position codes are values of a field, not independent flags: D3DFVF_XYZB1 (0x6) contains the
// bits of both XYZ (0x2) and XYZRHW (0x4). Mask first and compare for equality, since testing fvf
// & D3DFVF_XYZ would also accept XYZB1.
constexpr uint32_t D3DFVF_POSITION_MASK = 0x400E;
constexpr uint32_t D3DFVF_NORMAL = 0x10;
constexpr uint32_t D3DFVF_DIFFUSE = 0x40;
constexpr uint32_t D3DFVF_TEXCOUNT_SHIFT = 8;
// The texture coordinate set count is (fvf & mask) >> shift. For XYZ | DIFFUSE | TEX1 = 0x142 that
// is 0x100 >> 8 = 1.
constexpr uint32_t D3DFVF_TEXCOUNT_MASK = 0xF00;
// Turns the last blend value after the position into four packed bytes, commonly matrix indices.
// With XYZB1 the normal then starts at byte 16: 12 for the position and 4 for the packed value.
constexpr uint32_t D3DFVF_LASTBETA_D3DCOLOR = 0x8000;
constexpr uint32_t D3DFVF_TEX1 = 0x100;

// Primitive types.
constexpr uint32_t D3DPT_LINELIST = 2;
constexpr uint32_t D3DPT_LINESTRIP = 3;
constexpr uint32_t D3DPT_TRIANGLELIST = 4;

// Vertex declarations.
enum D3DDECLTYPE : uint8_t {
    D3DDECLTYPE_FLOAT2 = 1,
    D3DDECLTYPE_FLOAT3 = 2,
    D3DDECLTYPE_D3DCOLOR = 4,
    D3DDECLTYPE_UNUSED = 17,
};
enum D3DDECLMETHOD : uint8_t {
    D3DDECLMETHOD_DEFAULT = 0,
};
enum D3DDECLUSAGE : uint8_t {
    D3DDECLUSAGE_POSITION = 0,
    D3DDECLUSAGE_BLENDINDICES = 2,
    D3DDECLUSAGE_NORMAL = 3,
    D3DDECLUSAGE_TEXCOORD = 5,
    D3DDECLUSAGE_TANGENT = 6,
    D3DDECLUSAGE_BINORMAL = 7,
    D3DDECLUSAGE_COLOR = 10,
};
// Eight bytes per element. Offset is in bytes from the start of the vertex in its stream, and
// Usage with UsageIndex is what matches the element to a shader input.
struct D3DVERTEXELEMENT9 {
    uint16_t Stream;
    uint16_t Offset;
    uint8_t Type;
    uint8_t Method;
    uint8_t Usage;
    uint8_t UsageIndex;
};
// Closes an element array. CreateVertexDeclaration gets no count, so an array without this entry
// would be read past its end.
constexpr D3DVERTEXELEMENT9 D3DDECL_END = {0xFF, 0, D3DDECLTYPE_UNUSED, 0, 0, 0};

// ---------------------------------------------------------------------------
// Records.

struct D3DCAPS9 {
    D3DDEVTYPE DeviceType;
    uint32_t AdapterOrdinal;
    // The fields are not laid out like the platform's record of the same name, so a runtime has to
    // fill this one field by field; a block copy would put values in the wrong places.
    uint32_t Caps2;
    uint32_t DevCaps;
    uint32_t TextureCaps;
    uint32_t TextureFilterCaps;
    uint32_t CubeTextureFilterCaps;
    uint32_t MaxAnisotropy;
    uint32_t MaxTextureBlendStages;
    uint32_t MaxSimultaneousTextures;
    uint32_t MaxUserClipPlanes;
    // A full version word with its marker, as D3DVS_VERSION builds it; the same goes for
    // PixelShaderVersion with D3DPS_VERSION.
    uint32_t VertexShaderVersion;
    uint32_t MaxVertexShaderConst;
    uint32_t PixelShaderVersion;
    uint32_t MaxTextureWidth;
    uint32_t MaxTextureHeight;
};

struct D3DADAPTER_IDENTIFIER9 {
    char Driver[512];
    char Description[512];
    char DeviceName[32];
    // Four 16-bit parts, highest first: 0x0008000F000A05DC reads as 8.15.10.1500.
    uint64_t DriverVersion;  // high word: product, version; low: sub-version, build
    uint32_t VendorId;
    uint32_t DeviceId;
    uint32_t SubSysId;
    uint32_t Revision;
};

struct D3DDISPLAYMODE {
    uint32_t Width;
    uint32_t Height;
    uint32_t RefreshRate;
    D3DFORMAT Format;
};

// Passed by non-const pointer to CreateDevice and Reset because the runtime may write back the
// values it settled on, such as the back buffer size when a windowed device was asked for 0 by 0.
// Read the sizes after the call, not before.
struct D3DPRESENT_PARAMETERS {
    uint32_t BackBufferWidth;
    uint32_t BackBufferHeight;
    D3DFORMAT BackBufferFormat;
    uint32_t BackBufferCount;
    D3DMULTISAMPLE_TYPE MultiSampleType;
    uint32_t MultiSampleQuality;
    // With D3DSWAPEFFECT_DISCARD the back buffer contents are undefined after Present, so each
    // frame must be drawn in full. Multisampling requires this effect.
    uint32_t SwapEffect;
    uintptr_t hDeviceWindow;
    int32_t Windowed;
    int32_t EnableAutoDepthStencil;
    D3DFORMAT AutoDepthStencilFormat;
    uint32_t Flags;
    // Must be 0 for a windowed device, which follows the desktop's rate.
    uint32_t FullScreen_RefreshRateInHz;
    uint32_t PresentationInterval;
};

struct D3DSURFACE_DESC {
    D3DFORMAT Format;
    D3DRESOURCETYPE Type;
    uint32_t Usage;
    D3DPOOL Pool;
    D3DMULTISAMPLE_TYPE MultiSampleType;
    uint32_t MultiSampleQuality;
    uint32_t Width;
    uint32_t Height;
};

struct D3DLOCKED_RECT {
    // Bytes from one row to the next, which may exceed the pixel data: a 100-pixel A8R8G8B8 row
    // holds 400 bytes, yet the pitch can be larger. Step by Pitch and not by width. For DXT
    // formats a row is a row of 4x4 blocks.
    int32_t Pitch;
    void* pBits;
};

struct RECT {
    // right and bottom are exclusive: {0, 0, 64, 32} covers 64 by 32 pixels.
    int32_t left, top, right, bottom;
};

struct D3DVIEWPORT9 {
    uint32_t X;
    uint32_t Y;
    uint32_t Width;
    uint32_t Height;
    float MinZ;
    float MaxZ;
};

struct D3DCOLORVALUE {
    float r, g, b, a;
};

struct D3DMATERIAL9 {
    D3DCOLORVALUE Diffuse;
    D3DCOLORVALUE Ambient;
    D3DCOLORVALUE Specular;
    D3DCOLORVALUE Emissive;
    float Power;
};

struct D3DGAMMARAMP {
    // Entries span 0 to 65535. An identity ramp is i * 257, so that entry 255 reaches 65535
    // exactly.
    uint16_t red[256];
    uint16_t green[256];
    uint16_t blue[256];
};

// ---------------------------------------------------------------------------
// Interfaces.

bool operator==(const GUID& a, const GUID& b);
// The extern gives these constants external linkage, since a namespace-scope const would otherwise
// be private to its source file. A runtime must compare against these ids, as their values are not
// the platform's.
extern const GUID IID_IDXGIFactory;
extern const GUID IID_IDirectDraw7;

// There is no QueryInterface here, so the virtual table does not match the platform's. A platform
// object cannot be cast to these types; a runtime has to wrap it.
class IUnknown {
public:
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    // Protected, so deleting through an interface pointer does not compile and Release stays the
    // way to give an object up.
    virtual ~IUnknown() = default;
};

class IDirect3DVertexDeclaration9 : public IUnknown {};

class IDirect3DSurface9 : public IUnknown {
public:
    virtual HRESULT GetDesc(D3DSURFACE_DESC* desc) = 0;
    virtual HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, uint32_t flags) = 0;
    virtual HRESULT UnlockRect() = 0;
};

// What 2-D and cube textures share: the level count, the most detailed
// level the device samples (SetLOD, managed textures only), and the
// residency priority of the managed pool.
class IDirect3DBaseTexture9 : public IUnknown {
public:
    virtual uint32_t GetLevelCount() = 0;
    virtual uint32_t SetLOD(uint32_t lod) = 0;  // answers the previous value
    virtual uint32_t GetLOD() = 0;
    virtual uint32_t SetPriority(uint32_t priority) = 0;  // answers the previous value
    virtual void PreLoad() = 0;
};

class IDirect3DTexture9 : public IDirect3DBaseTexture9 {
public:
    // The surface comes back with a reference added, which the caller must release; a leaked one
    // keeps the texture alive.
    virtual HRESULT GetSurfaceLevel(uint32_t level, IDirect3DSurface9** surface) = 0;
    virtual HRESULT LockRect(uint32_t level, D3DLOCKED_RECT* locked, const RECT* rect,
                             uint32_t flags) = 0;
    virtual HRESULT UnlockRect(uint32_t level) = 0;
    // Marks a rectangle of level 0 for the next upload of a managed texture
    // (null: the whole texture).
    virtual HRESULT AddDirtyRect(const RECT* rect) = 0;
};

// Faces are consecutive from 0 to 5, so a loop can cast its counter to this type even though one
// enumerator is named.
enum D3DCUBEMAP_FACES : uint32_t {
    D3DCUBEMAP_FACE_POSITIVE_X = 0,  // then -X, +Y, -Y, +Z, -Z
};

class IDirect3DCubeTexture9 : public IDirect3DBaseTexture9 {
public:
    virtual HRESULT LockRect(D3DCUBEMAP_FACES face, uint32_t level, D3DLOCKED_RECT* locked,
                             const RECT* rect, uint32_t flags) = 0;
    virtual HRESULT UnlockRect(D3DCUBEMAP_FACES face, uint32_t level) = 0;
};

// Vertex and index buffers: memory the device draws from.
class IDirect3DVertexBuffer9 : public IUnknown {
public:
    // Offset and size are in bytes; 0 for both locks the whole buffer.
    virtual HRESULT Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) = 0;
    virtual HRESULT Unlock() = 0;
};

class IDirect3DIndexBuffer9 : public IUnknown {
public:
    virtual HRESULT Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) = 0;
    virtual HRESULT Unlock() = 0;
};

class IDirect3DDevice9 : public IUnknown {
public:
    // Polled after a loss: D3DERR_DEVICELOST means wait, D3DERR_DEVICENOTRESET means call Reset,
    // D3D_OK means rendering can go on.
    virtual HRESULT TestCooperativeLevel() = 0;
    // Every default-pool resource must be released first, including surfaces obtained from
    // GetBackBuffer. After a failed Reset the device accepts little besides another attempt,
    // TestCooperativeLevel and Release.
    virtual HRESULT Reset(D3DPRESENT_PARAMETERS* params) = 0;
    virtual HRESULT Present(const RECT* source, const RECT* dest, uintptr_t window,
                            const void* dirty) = 0;
    virtual HRESULT BeginScene() = 0;
    virtual HRESULT EndScene() = 0;
    virtual HRESULT Clear(uint32_t rectCount, const RECT* rects, uint32_t flags, uint32_t color,
                          float z, uint32_t stencil) = 0;
    virtual HRESULT GetBackBuffer(uint32_t swapChain, uint32_t index, uint32_t type,
                                  IDirect3DSurface9** surface) = 0;
    // A levels value of 0 asks for the full mip chain down to 1x1: 256 by 64 gives 9 levels.
    // GetLevelCount tells the resulting number.
    virtual HRESULT CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                  D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** texture,
                                  void* sharedHandle) = 0;
    virtual HRESULT CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage,
                                      D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DCubeTexture9** texture, void* sharedHandle) = 0;
    virtual HRESULT StretchRect(IDirect3DSurface9* source, const RECT* sourceRect,
                                IDirect3DSurface9* dest, const RECT* destRect, uint32_t filter) = 0;
    // Copies from device memory to a D3DPOOL_SYSTEMMEM surface of the same size and format. A
    // multisampled target has to be resolved first, for instance with StretchRect.
    virtual HRESULT GetRenderTargetData(IDirect3DSurface9* target, IDirect3DSurface9* dest) = 0;
    virtual HRESULT SetRenderState(uint32_t state, uint32_t value) = 0;
    virtual HRESULT SetTexture(uint32_t stage, IDirect3DBaseTexture9* texture) = 0;
    virtual HRESULT SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value) = 0;
    virtual HRESULT SetSamplerState(uint32_t sampler, uint32_t type, uint32_t value) = 0;
    // SetFVF and SetVertexDeclaration set the same piece of device state, so whichever was called
    // last decides how vertices are read.
    virtual HRESULT SetFVF(uint32_t fvf) = 0;
    virtual HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                            IDirect3DVertexDeclaration9** declaration) = 0;
    virtual HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) = 0;
    // Counts registers of four floats: a count of 3 reads 12 floats from values.
    virtual HRESULT SetVertexShaderConstantF(uint32_t start, const float* values,
                                             uint32_t vector4Count) = 0;
    virtual HRESULT SetPixelShaderConstantF(uint32_t start, const float* values,
                                            uint32_t vector4Count) = 0;
    // Both kinds of shader come back as IUnknown, so the compiler cannot catch a pixel shader
    // handed to SetVertexShader. The caller must keep them apart.
    virtual HRESULT CreateVertexShader(const uint32_t* tokens, IUnknown** shader) = 0;
    virtual HRESULT CreatePixelShader(const uint32_t* tokens, IUnknown** shader) = 0;
    virtual HRESULT SetVertexShader(IUnknown* shader) = 0;
    virtual HRESULT SetPixelShader(IUnknown* shader) = 0;
    virtual HRESULT CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, D3DPOOL pool,
                                       IDirect3DVertexBuffer9** buffer, void* sharedHandle) = 0;
    virtual HRESULT CreateIndexBuffer(uint32_t length, uint32_t usage, D3DFORMAT format,
                                      D3DPOOL pool, IDirect3DIndexBuffer9** buffer,
                                      void* sharedHandle) = 0;
    virtual HRESULT SetStreamSource(uint32_t stream, IDirect3DVertexBuffer9* buffer,
                                    uint32_t offset, uint32_t stride) = 0;
    virtual HRESULT SetIndices(IDirect3DIndexBuffer9* buffer) = 0;
    // count is in primitives, not vertices: 10 need 30 vertices as a triangle list, 20 as a line
    // list and 11 as a line strip.
    virtual HRESULT DrawPrimitive(uint32_t type, uint32_t startVertex, uint32_t count) = 0;
    // baseVertex is added to each index after it is read: with baseVertex 100, index 3 fetches
    // vertex 103. minIndex and vertices describe the index range before that addition.
    virtual HRESULT DrawIndexedPrimitive(uint32_t type, int32_t baseVertex, uint32_t minIndex,
                                         uint32_t vertices, uint32_t startIndex,
                                         uint32_t count) = 0;
    // Draws from memory (the overlays' few vertices): `count` primitives of
    // vertices `stride` bytes apart, in the format of the last SetFVF.
    virtual HRESULT DrawPrimitiveUP(uint32_t type, uint32_t count, const void* vertices,
                                    uint32_t stride) = 0;
    virtual void SetGammaRamp(uint32_t swapChain, uint32_t flags, const D3DGAMMARAMP* ramp) = 0;
    virtual void GetGammaRamp(uint32_t swapChain, D3DGAMMARAMP* ramp) = 0;
    virtual HRESULT GetDisplayMode(uint32_t swapChain, D3DDISPLAYMODE* mode) = 0;
    virtual HRESULT SetDialogBoxMode(int32_t enable) = 0;
    virtual HRESULT SetMaterial(const D3DMATERIAL9* material) = 0;
    virtual HRESULT SetViewport(const D3DVIEWPORT9* viewport) = 0;
    virtual HRESULT GetDepthStencilSurface(IDirect3DSurface9** surface) = 0;
    // Setting target 0 also resets the viewport to the whole surface, so a custom SetViewport has
    // to come after this call.
    virtual HRESULT SetRenderTarget(uint32_t index, IDirect3DSurface9* surface) = 0;
    virtual HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface) = 0;
    virtual HRESULT CreateDepthStencilSurface(uint32_t width, uint32_t height, D3DFORMAT format,
                                              D3DMULTISAMPLE_TYPE samples, uint32_t quality,
                                              int32_t discard, IDirect3DSurface9** surface,
                                              void* sharedHandle) = 0;
    virtual HRESULT CreateRenderTarget(uint32_t width, uint32_t height, D3DFORMAT format,
                                       D3DMULTISAMPLE_TYPE samples, uint32_t quality,
                                       int32_t lockable, IDirect3DSurface9** surface,
                                       void* sharedHandle) = 0;
    virtual HRESULT CreateOffscreenPlainSurface(uint32_t width, uint32_t height, D3DFORMAT format,
                                                D3DPOOL pool, IDirect3DSurface9** surface,
                                                void* sharedHandle) = 0;
    // Frees the device copies only; the system-memory copies remain and are uploaded again when
    // next used.
    virtual HRESULT EvictManagedResources() = 0;
};

class IDirect3D9 : public IUnknown {
public:
    virtual uint32_t GetAdapterCount() = 0;
    virtual HRESULT GetAdapterIdentifier(uint32_t adapter, uint32_t flags,
                                         D3DADAPTER_IDENTIFIER9* identifier) = 0;
    virtual uint32_t GetAdapterModeCount(uint32_t adapter, D3DFORMAT format) = 0;
    // mode runs from 0 to GetAdapterModeCount - 1, and the count must have been taken for the same
    // adapter and format.
    virtual HRESULT EnumAdapterModes(uint32_t adapter, D3DFORMAT format, uint32_t mode,
                                     D3DDISPLAYMODE* displayMode) = 0;
    virtual HRESULT GetDeviceCaps(uint32_t adapter, D3DDEVTYPE type, D3DCAPS9* caps) = 0;
    virtual HRESULT CheckDeviceFormat(uint32_t adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                      uint32_t usage, D3DRESOURCETYPE resourceType,
                                      D3DFORMAT format) = 0;
    virtual HRESULT CheckDeviceMultiSampleType(uint32_t adapter, D3DDEVTYPE type, D3DFORMAT format,
                                               int32_t windowed, D3DMULTISAMPLE_TYPE samples,
                                               uint32_t* qualityLevels) = 0;
    // Checks that a depth format works with a render target format. Each format should already
    // have passed CheckDeviceFormat on its own, as this call answers just the pairing.
    virtual HRESULT CheckDepthStencilMatch(uint32_t adapter, D3DDEVTYPE type,
                                           D3DFORMAT adapterFormat, D3DFORMAT targetFormat,
                                           D3DFORMAT depthFormat) = 0;
    virtual HRESULT GetAdapterDisplayMode(uint32_t adapter, D3DDISPLAYMODE* mode) = 0;
    virtual HRESULT CreateDevice(uint32_t adapter, D3DDEVTYPE type, uintptr_t focusWindow,
                                 uint32_t behaviour, D3DPRESENT_PARAMETERS* params,
                                 IDirect3DDevice9** device) = 0;
};

// DXGI: the adapters' video memory.
struct DXGI_ADAPTER_DESC {
    char16_t Description[128];
    uint32_t VendorId;
    uint32_t DeviceId;
    uint32_t SubSysId;
    uint32_t Revision;
    // size_t is 32 bits wide in a 32-bit build, so sizes of 4 GB and more cannot be represented
    // there.
    size_t DedicatedVideoMemory;
    size_t DedicatedSystemMemory;
    size_t SharedSystemMemory;
};

class IDXGIAdapter : public IUnknown {
public:
    virtual HRESULT GetDesc(DXGI_ADAPTER_DESC* desc) = 0;
};

class IDXGIFactory : public IUnknown {
public:
    virtual HRESULT EnumAdapters(uint32_t adapter, IDXGIAdapter** out) = 0;
};

// DirectDraw: the older video-memory query.
constexpr uint32_t DDSCAPS_3DDEVICE = 0x2000;
constexpr uint32_t DDSCAPS_LOCALVIDMEM = 0x10000000;
struct DDSCAPS2 {
    uint32_t dwCaps;
    uint32_t dwCaps2;
    uint32_t dwCaps3;
    uint32_t dwCaps4;
};

class IDirectDraw7 : public IUnknown {
public:
    // The byte counts are 32-bit, so the largest amount this query can report is just under 4 GB.
    virtual HRESULT GetAvailableVidMem(DDSCAPS2* caps, uint32_t* total, uint32_t* free) = 0;
};

class IDirectDraw : public IUnknown {
public:
    // The result is untyped: with IID_IDirectDraw7 it must be read back as an IDirectDraw7
    // pointer, and it carries its own reference to release.
    virtual HRESULT QueryInterface(const GUID& iid, void** out) = 0;
};

// GDI: the text of the performance overlay is drawn into a memory DIB and
// copied into a texture. Handles are opaque; 0 is none.
using HGDIOBJ = uintptr_t;
using HDC = uintptr_t;
using HFONT = uintptr_t;
using HBITMAP = uintptr_t;
constexpr uint32_t DEFAULT_CHARSET = 1;
constexpr uint32_t ANTIALIASED_QUALITY = 4;
constexpr uint32_t BI_RGB = 0;
constexpr uint32_t DIB_RGB_COLORS = 0;
constexpr int32_t TRANSPARENT = 1;
struct BITMAPINFOHEADER {
    // Must hold the header's own size, 40 bytes, by which GDI recognises the record.
    uint32_t biSize;
    int32_t biWidth;
    // With -32 the bitmap has 32 rows and the first in memory is the top one, the same order as a
    // locked texture, so rows can be copied without flipping.
    int32_t biHeight;  // negative: rows top-down
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
};
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    uint32_t bmiColors[1];
};
// "gdi32.dll"
using PFN_CreateFontW = HFONT (*)(int32_t height, int32_t width, int32_t escapement,
                                  int32_t orientation, int32_t weight, uint32_t italic,
                                  uint32_t underline, uint32_t strikeOut, uint32_t charSet,
                                  uint32_t outPrecision, uint32_t clipPrecision, uint32_t quality,
                                  uint32_t pitchAndFamily, const char16_t* face);
using PFN_CreateCompatibleDC = HDC (*)(HDC dc);
using PFN_CreateDIBSection = HBITMAP (*)(HDC dc, const BITMAPINFO* info, uint32_t usage,
                                         void** bits, uintptr_t section, uint32_t offset);
using PFN_SelectObject = HGDIOBJ (*)(HDC dc, HGDIOBJ object);
using PFN_SetTextColor = uint32_t (*)(HDC dc, uint32_t color);  // COLORREF 0x00bbggrr
using PFN_SetBkMode = int32_t (*)(HDC dc, int32_t mode);
using PFN_TextOutW = int32_t (*)(HDC dc, int32_t x, int32_t y, const char16_t* text, int32_t count);
using PFN_GdiFlush = int32_t (*)();
using PFN_DeleteObject = int32_t (*)(HGDIOBJ object);
using PFN_DeleteDC = int32_t (*)(HDC dc);

// Entry points, by their names in the runtime's libraries.
using PFN_Direct3DCreate9 = IDirect3D9* (*)(uint32_t sdkVersion);            // "Direct3DCreate9"
using PFN_CreateDXGIFactory = HRESULT (*)(const GUID& iid, void** factory);  // "CreateDXGIFactory"
using PFN_DirectDrawCreate = HRESULT (*)(const GUID* driver, IDirectDraw** out,
                                         IUnknown* outer);  // "DirectDrawCreate"

// ---------------------------------------------------------------------------
// The runtime seam.

// A runtime behind the library names "d3d9.dll", "dxgi.dll", "ddraw.dll" and
// "gdi32.dll".
class IDx9Runtime {
public:
    // Loads a library; false when the runtime has none of that name.
    virtual bool LoadLibrary(const char* name) = 0;
    // Called once for each module that is freed. Two modules may share a name, so a runtime has to
    // balance loads and frees per name.
    virtual void FreeLibrary(const char* name) = 0;
    // An entry point of a loaded library, or null.
    virtual void* GetProcAddress(const char* library, const char* proc) = 0;

protected:
    // The seam holds runtimes by plain pointer and does not delete them; whoever installs one
    // keeps ownership. It must outlive the modules loaded from it, since each stores the pointer.
    virtual ~IDx9Runtime() = default;
};

// Installs the runtime behind the library calls (null: none, the product's
// state); returns the one it replaced.
IDx9Runtime* Dx9PlatformSetRuntime(IDx9Runtime* runtime);

// A loaded library: null when it could not be loaded.
struct Dx9Module;
// The module remembers the runtime that loaded it, so installing another one later does not
// redirect modules already open. Null also results when no runtime is installed or name is null.
Dx9Module* Dx9LoadLibrary(const char* name);
// Null for a null module or name, so a failed load can be passed straight in. The caller casts the
// result to the matching PFN_ type, and nothing checks that the signature fits.
void* Dx9GetProcAddress(Dx9Module* module, const char* proc);
// Null is ignored. Otherwise the module is deleted, so it must be freed once, after the last use
// of the entry points taken from it.
void Dx9FreeLibrary(Dx9Module* module);
