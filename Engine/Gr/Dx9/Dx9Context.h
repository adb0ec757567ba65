// The Direct3D 9 back end's per-device state and the adapter record it is
// created from. One DxContext per device context of the core, indexed by its
// DDI id in the back end's context table; every part of the back end keeps
// its per-device state here.
#pragma once

#include "Platform/Dx9/Dx9Platform.h"

#include <cstdint>
#include <unordered_map>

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
    char16_t vendorName[32];
    char16_t description[128];
    char16_t driverVersion[20];
};

struct DxContext {
    uint32_t clipPlanes = 0;
    uint32_t deviceId = 0;  // the DDI id, equal to the context's index in the table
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
};
