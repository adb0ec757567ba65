// The Direct3D 9 back end's per-device state and the adapter record it is
// created from. One DxContext per device context of the core, indexed by its
// DDI id in the back end's context table; every part of the back end keeps
// its per-device state here.
#pragma once

#include "Engine/Gr/BackEnd/GrBackEnd.h"
#include "Engine/Gr/BackEnd/GrDrawBatch.h"
#include "Engine/Gr/BackEnd/ShaderLimits.h"
#include "Engine/Gr/Ddi.h"
#include "Platform/Dx9/Dx9Platform.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

class CDx9Shader;
struct Dx9ShaderCache;
class IGrWindow;
struct DxBuffer;
struct DxBufferAllocator;
struct DxPerfOverlay;
struct DxTexture;

// One draw of a batch with the selections in force when it came, and the
// next draw of the ordered list (-1 ends it).
struct DxDrawItem {
    const DdiCmdDraw* draw = nullptr;
    const DdiCmdSetTextureSet* textures = nullptr;
    const DdiCmdSetShader* shader = nullptr;
    Dx9BufferAlloc* vertex = nullptr;
    Dx9BufferAlloc* index = nullptr;
    uint32_t fvf = 0;
    uint32_t vertexCount = 0;
    bool softwareTransformed = false;
    bool repeats = false;  // its state comes from the same inputs as the item before it
    int32_t next = -1;
};

// The draw path's redundant-state caches and the selection of the running
// pass (Dx9Draw.h); reset with the device.
struct DxDrawState {
    float eye[4] = {0, 0, 0, 1};
    const DdiCmdSetTextureSet* textures = nullptr;
    uint32_t colorWrite = 0xFFFFFFFF;
    uint32_t textureFactor = 0xFFFFFFFF;
    float depthBias = 0;
    uint32_t depthFunc = 4;  // D3DCMP_LESSEQUAL
    uint32_t depthWrite = 1;
    uint32_t depthEnable = 1;
    uint32_t frustumId = DDI_INVALID_ID;
    GrDrawLightPick lights;                // the draw's
    uint32_t drawFlags = DDI_DRAW_NO_FOG;  // the device starts with fog off
    float view[16] = {};
    float projection[16] = {};
    float viewProj[16] = {};
    // The last model matrix with its products under the frustum in force.
    float world[16] = {};
    float worldView[16] = {};
    float worldViewProj[16] = {};
    bool worldKnown = false;
    const DdiCmdSetShader* shader = nullptr;
    uint32_t pass = 0;
    uint32_t builtinRegisters[54] = {};
    uint32_t ambient = 0;  // D3DRS_AMBIENT last set
    bool ambientKnown = false;
    uint32_t uncachedSends = 0;  // state sent past the caches (counts up, wraps)
};

// The description of one usable adapter: built once per runtime load by the
// enumeration, copied whole into a context at device creation.
struct Dx9AdapterRecord {
    uint32_t ordinal;
    uint32_t compatFlags;  // DX9_COMPAT_* (always with DX9_COMPAT_CLIP_PLANE_IN_PROJECTION)
    uint32_t deviceType;   // D3DDEVTYPE_HAL
    uint32_t caps;         // DX9_CAPS_*, reported as the caps metric
    uint32_t deviceId;     // PCI ids
    uint32_t vendorId;
    uint32_t maxClipPlanes;
    uint32_t vsConstants;       // vertex-shader constant budget, 96..256; 0 without vertex shaders
    uint32_t vsConstantsFixed;  // 128 with vertex shaders, else 0
    uint32_t multisampleByQuality;
    const uint32_t* qualityTable;  // 5 quality levels by anti-alias level
    uint32_t metric20;             // the two per-family values (2 and 2 by default)
    uint32_t metric21;
    uint32_t pixelShaderVersion;
    uint32_t textureStages;
    uint32_t vertexShaderVersion;
    uint32_t videoMemory;  // bytes
    uint32_t textureMaxWidth;
    uint32_t textureMaxHeight;
    char16_t vendorName[32];
    char16_t description[128];
    char16_t driverVersion[20];
};

struct DxContext {
    uint32_t clipPlanes = 0;  // planes in force (the draw path folds one into the projection)
    uint32_t deviceId = 0;    // the DDI id, equal to the context's index in the table
    uint32_t depthDisabled = 0;
    Dx9AdapterRecord device{};
    IDirect3DDevice9* d3dDevice = nullptr;
    int32_t devLost = 0;
    int32_t drawInBatch = 0;
    uint32_t driverError = 0;
    int32_t inScene = 0;
    bool holdsBinding = false;  // the context took a reference on the runtime binding
    // Vertex declarations by FVF code, created on first use.
    std::unordered_map<uint32_t, IDirect3DVertexDeclaration9*>* fvfDeclCache = nullptr;

    // The device (Dx9Device.h).
    uint32_t frame = 1;                // 1.. (wraps past 0)
    uint32_t frameResourceMemory = 0;  // bytes of resources made this frame
    uint32_t bonePaletteSize = 0;
    uint32_t multisampleType = 0;
    uint32_t multisampleQuality = 0;
    uint32_t softwareVertexProcessing = 0;
    uint32_t stencil = 0;  // the depth format has a stencil
    uint32_t mipFiltering = 0;
    uint32_t shaderQuality = 3;
    D3DFORMAT depthFormat = D3DFMT_UNKNOWN;
    D3DSURFACE_DESC backBufferDesc{};
    D3DDISPLAYMODE adapterMode{};
    D3DDISPLAYMODE deviceMode{};
    int32_t windowRect[4] = {};  // left, top, right, bottom in screen coordinates
    uint32_t monitor = 0;
    IGrWindow* devWindow = nullptr;
    uint32_t savedPending = 0;  // pending bits of a notice that came during a validation
    uint32_t devMode = 1;       // GR_MODE_HIDDEN until the window exists

    // Frame and targets (Dx9Frame.h).
    uint32_t devRenderTarget = DDI_INVALID_ID;
    IDirect3DSurface9* backBuffer = nullptr;  // fetched on demand, dropped at every present
    IDirect3DSurface9* depthSurface = nullptr;
    IDirect3DSurface9* sharedDepth = nullptr;  // for texture targets larger than the back buffer
    uint32_t sharedDepthWidth = 0;
    uint32_t sharedDepthHeight = 0;
    IDirect3DSurface9* readBack = nullptr;  // system-memory copy of the frame
    uint32_t readBackWidth = 0;
    uint32_t readBackHeight = 0;
    D3DFORMAT readBackFormat = D3DFMT_UNKNOWN;
    float viewport[4] = {0, 0, 1, 1};  // x0, y0, x1, y1 of the unit target, y upwards
    std::vector<DdiClipPlane> planes;
    uint32_t fogOn = 0;
    uint32_t fogColor = 0;  // ARGB
    float fogColorVector[4] = {};
    float fogVector[4] = {};  // start, end, 1 / (end - start), end / (end - start)
    uint32_t hazeOn = 0;
    float hazeVector[4] = {};  // start, 1 / 2(end - start), 1 / (end - start), end / (end - start)
    uint32_t cursorId = DDI_INVALID_ID;
    int32_t cursorHotX = 0;
    int32_t cursorHotY = 0;
    uint32_t minFrameMs = 0;
    uint64_t lastPresent = 0;  // file time of the last present

    // Shader state (Dx9Shader.h): a set mask bit marks a state the device
    // holds at the shadow value, a clear one the table's default.
    uint32_t rsMask[2] = {};
    uint32_t rsValue[64] = {};
    uint32_t samplerMask[SHADER_MAX_STAGES] = {};
    uint32_t samplerValue[SHADER_MAX_STAGES][32] = {};
    uint32_t stageMask[SHADER_MAX_STAGES] = {};
    uint32_t stageValue[SHADER_MAX_STAGES][32] = {};
    float psConstants[8][4] = {};      // what the device holds in c0..c7 of the pixel shaders
    float vsConstants[53][4] = {};     // and in c0..c52 of the vertex shaders
    IUnknown* pixelShader = nullptr;   // bound, or null
    IUnknown* vertexShader = nullptr;  // bound, or null
    uint32_t currentFvf = 0;
    std::vector<CDx9Shader*> shaderArray;   // by shader id
    std::vector<CDx9Shader*> shaders;       // every object the context owns
    Dx9ShaderCache* shaderCache = nullptr;  // from the first state reset to DestroyAll
    // Buffers (Dx9Buffer.h): the allocator, made on first use, and what the
    // device has bound from it.
    DxBufferAllocator* bufferAllocator = nullptr;
    const DxBuffer* drawIndexBlock = nullptr;
    const DxBuffer* drawStreamBlock = nullptr;
    uint32_t drawStreamStride = 0;
    uint32_t drawFvf = 0;  // the vertex format set last

    // Geometry (Dx9Geometry.h): cached allocations by geoset id.
    struct GeosetCache {
        Dx9BufferAlloc* index = nullptr;
        uint32_t count = 0;  // the vertex count drawn with the indices
        Dx9BufferAlloc* vertex = nullptr;
        uint32_t fvf = 0;
        uint32_t allocated = 0;  // vertices in the allocation
        bool unindexed = false;  // the cached vertices' geoset has no indices
    };
    std::vector<GeosetCache> geosets;
    // While a batch is built, the vertices its draws count (hardware and
    // software transformed), reported once at its end; null otherwise.
    uint32_t* batchVertexCounts = nullptr;

    // Textures (Dx9Texture.h): objects by texture id, every object from
    // least to most recently used, and the core pixel formats the adapter
    // takes (bit = 1 << format) as textures and as render targets.
    std::vector<DxTexture*> texArray;
    DxTexture* texHead = nullptr;
    DxTexture* texTail = nullptr;
    uint32_t texSupportedFormats = 0;
    uint32_t texSupportedRenderTargets = 0;
    // Binding and budget (Dx9TextureBind.h): the texture id on each sampler
    // stage (DDI_INVALID_ID for none) for the first texStageCount stages,
    // the global reduction, the textures above it, and the last frame over
    // the budget.
    uint32_t texStageIds[SHADER_MAX_STAGES + 1] = {};
    uint32_t texStageCount = 0;
    uint32_t texLodReduction = 0;
    uint32_t texRaisedCount = 0;
    uint32_t texLastOverBudgetFrame = 0;

    // Draw batches (Dx9Draw.h): the light slots, the draw state and the
    // items of the last batch (reused by the next).
    GrDrawLight lights[GR_DRAW_LIGHT_SLOTS];  // DDI_CMD_SET_LIGHT
    DxDrawState draw;
    std::vector<DxDrawItem> drawItems;
    int32_t drawHead = -1;

    // The performance overlay (Dx9PerfOverlay.h), from its first show to
    // the device's destruction.
    DxPerfOverlay* perfOverlay = nullptr;
};
