// Test double of the Direct3D 9 platform layer (Platform/Dx9): a fake
// runtime installed behind "d3d9.dll", "dxgi.dll", "ddraw.dll" and
// "gdi32.dll" for the double's lifetime, on which the real back end
// (Dx9DdiExecute) runs. Its GDI draws each character of TextOutW as a
// 5 x 10 block in the text colour.
//
// The runtime describes `adapters` (capabilities, identifier, display modes,
// multisample support, the three video-memory sources) and makes devices
// that keep a memory-backed back buffer (Clear fills it), resources with
// memory-backed locks, states, shaders, constants, declarations and gamma.
// Like the runtime, it refuses shaders without their kind's version token or
// end token, and vs_1_1 programs that use more than twelve temporaries.
// Every runtime call appends its name to `trace` (one line per call, in
// order; CreateDevice, Reset, the target setters, the depth surface's, the
// buffers' and the textures' creation, their levels' LockRect and
// UnlockRect, SetTexture, SetLOD, SetPriority, AddDirtyRect, TextOutW and
// DrawPrimitiveUP add their arguments to the line) and counts in `calls`; Set* calls that repeat
// the value in force count in `redundant`. FailCall makes the Nth call of a name answer a chosen
// result; faults switch whole behaviours.
//
// While the double lives, DDI interface 1 runs the real back end
// (DdiSetBackEnd with Dx9DdiExecute) and its device windows are headless;
// the graphics core's device reaches the runtime through it. Without a
// runtime (noRuntime, the default, as on this system) "d3d9.dll" does not
// load and every command that needs the runtime answers
// DDI_RESULT_UNAVAILABLE. Its destruction destroys the back end's contexts
// still open (a test's leak, reported on stderr), tears the runtime binding
// down and restores the previous entry.
#pragma once

#include "Engine/Gr/Ddi.h"
#include "Platform/Dx9/Dx9Platform.h"

#include <array>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

struct CDx9FakeFaults {
    bool noRuntime = true;           // "d3d9.dll" does not load
    bool createDeviceFails = false;  // CreateDevice answers D3DERR_NOTAVAILABLE
    // Devices are lost until a successful Reset (which clears the switch):
    // Present answers D3DERR_DEVICELOST, TestCooperativeLevel
    // D3DERR_DEVICENOTRESET.
    bool deviceLost = false;
    bool resetFails = false;           // Reset of a lost device answers D3DERR_DEVICELOST
    bool outOfVideoMemory = false;     // resource creations answer D3DERR_OUTOFVIDEOMEMORY
    bool noDxgi = false;               // "dxgi.dll" does not load
    bool dxgiFactoryFails = false;     // CreateDXGIFactory answers E_FAIL
    bool noDdraw = false;              // "ddraw.dll" does not load
    bool noCreate9 = false;            // Direct3DCreate9 answers null
    bool throwInCreate9 = false;       // Direct3DCreate9 throws a C++ exception
    bool throwInCreateDevice = false;  // CreateDevice throws a C++ exception
    uint32_t lostFromFrame = 0;        // Present answers device-lost from this frame (1-based)
};

// One adapter as the runtime describes it.
struct CDx9FakeAdapter {
    CDx9FakeAdapter();
    D3DCAPS9 caps{};
    bool capsFail = false;  // GetDeviceCaps fails
    D3DADAPTER_IDENTIFIER9 identifier{};
    std::vector<D3DDISPLAYMODE> modes;
    std::vector<uint32_t> sampleCounts;  // maskable multisample counts supported
    uint32_t nonMaskableLevels = 0;      // quality levels of NONMASKABLE; 0: not supported
    bool dxgiAdapter = true;             // the DXGI factory lists this adapter
    uint64_t dxgiDedicated = 256u << 20;
    uint64_t dxgiShared = 0;
    char16_t dxgiDescription[128] = u"Fake DXGI adapter";
    uint32_t ddrawTotal = 0;  // DirectDraw's local video memory
    // Depth formats CreateDevice, Reset and the depth-stencil format check
    // accept.
    std::vector<D3DFORMAT> depthFormats = {D3DFMT_D24S8, D3DFMT_D16};
    D3DDISPLAYMODE desktop{};  // GetAdapterDisplayMode
    // Texture formats CheckDeviceFormat and the creations refuse, as plain
    // textures and as render targets.
    std::set<uint32_t> refusedFormats;
    std::set<uint32_t> refusedTargets;

    void SetIds(uint32_t vendor, uint32_t device, uint16_t a, uint16_t b, uint16_t c, uint16_t d);
};

// One DrawPrimitiveUP: its arguments, the format and stage-0 texture in
// force, and a copy of the vertices it read.
struct CDx9FakeDrawUp {
    uint32_t type;
    uint32_t count;
    uint32_t stride;
    uint32_t fvf;
    IDirect3DBaseTexture9* texture;
    std::vector<uint8_t> vertices;
};

class CDx9Fake : private IDx9Runtime {
public:
    CDx9Fake();
    ~CDx9Fake() override;
    CDx9Fake(const CDx9Fake&) = delete;
    CDx9Fake& operator=(const CDx9Fake&) = delete;

    CDx9FakeFaults faults;
    std::vector<CDx9FakeAdapter> adapters{1};

    // Called with the name of every runtime call as it is made.
    std::function<void(const std::string& name)> onCall;
    // CreateDevice and Reset answer D3DERR_NOTAVAILABLE for the settings it
    // refuses (as a display refuses a mode).
    std::function<bool(const D3DPRESENT_PARAMETERS& params)> refuse;

    // Makes the `nth` (1-based, counted from now) call of `name` answer
    // `result` (or, for Direct3DCreate9, null).
    void FailCall(const std::string& name, uint32_t nth, HRESULT result);

    // False: calls are answered (scheduled failures too) but neither traced
    // nor counted, so a benchmark measures the caller rather than the trace.
    bool recordCalls = true;
    std::vector<std::string> trace;             // runtime calls in order
    std::map<std::string, uint32_t> calls;      // per name
    std::map<std::string, uint32_t> redundant;  // Set* calls repeating the value in force
    // Every render (kind 0), sampler (1) and texture-stage (2) state set, in
    // order: {kind, sampler or stage, state, value}.
    std::vector<std::array<uint32_t, 4>> stateSets;
    std::vector<uint32_t> lockFlags;                   // flags of every LockRect, in order
    std::vector<CDx9FakeDrawUp> drawsUp;               // every DrawPrimitiveUP, in order
    std::vector<std::vector<uint32_t>> vertexShaders;  // tokens of every CreateVertexShader
    uint32_t presents = 0;
    uint32_t liveObjects = 0;               // runtime objects not yet released
    uint64_t textureBytes = 0;              // level memory of the textures alive (every pool)
    IDirect3DBaseTexture9* stages[8] = {};  // what SetTexture left on each stage
    uint32_t lastBehaviour = 0;             // CreateDevice's behaviour flags
    std::vector<std::vector<D3DVERTEXELEMENT9>> declarations;  // rows of each one created
    int32_t declarationSet = -1;  // index into declarations of the one set last
    uint32_t fvfSet = 0;          // the code of the last SetFVF
    D3DGAMMARAMP gamma{};
    uint32_t gdiObjects = 0;           // GDI fonts, DCs and bitmaps not yet deleted
    std::vector<uint32_t> backBuffer;  // of the last device, ARGB
    uint32_t backBufferWidth = 0;
    D3DPRESENT_PARAMETERS params{};  // of the last CreateDevice or Reset that made surfaces
    D3DVIEWPORT9 viewport{};         // the last SetViewport
    D3DMATERIAL9 material{};
    int32_t dialogBoxMode = -1;
    Coord2u target{};  // size of the surface of the last SetRenderTarget
    Coord2u depth{};   // of the last SetDepthStencilSurface (0 x 0: none)

    // For the runtime objects: records a call and answers a scheduled fault
    // (D3D_OK when none).
    HRESULT Call(const char* name);
    // Adds text to the last line of the trace.
    void Detail(const std::string& text);
    void Redundant(const char* name);

private:
    bool LoadLibrary(const char* name) override;
    void FreeLibrary(const char* name) override;
    void* GetProcAddress(const char* library, const char* proc) override;

    struct Failure {
        uint32_t remaining;
        HRESULT result;
    };
    std::map<std::string, std::vector<Failure>> m_failures;
    IDx9Runtime* m_previousRuntime;
    DdiBackEndProc m_previous;
};
