// The binding to the Direct3D 9 runtime, the result check, and vertex
// formats: the grounds the rest of the back end stands on.
//
// The binding loads "d3d9.dll" and creates one IDirect3D9 shared by every
// device context, with "dxgi.dll"'s factory beside it for video-memory
// queries. Contexts hold it by reference count; the last release (and
// Dx9BindShutdown at exit) tears it down. A failed initialisation is tried
// again on the next request, except "dxgi.dll", which is tried once per
// binding. All of it runs on the back end's thread only.
#pragma once

#include "Engine/Gr/Dx9/Dx9Context.h"

#include <cstdint>

// The runtime, initialising the binding first when needed; null when
// Direct3D 9 is not available.
IDirect3D9* Dx9BindGetDirect3D();
// The DXGI factory of the binding, or null.
IDXGIFactory* Dx9BindGetDxgiFactory();
// Takes a reference: 1 when a runtime exists (initialising on demand),
// else 0; the count is taken in both cases.
uint32_t Dx9BindAddRef();
// Drops a reference (asserts there is one); the last tears the binding down.
void Dx9BindRelease();
// Program exit: asserts no context still holds the binding, tears it down.
void Dx9BindShutdown();

// Stops the program on a failed runtime call: "!FAILED(result), result =
// 0x%x" at the caller's source line. Called only for a negative result.
[[noreturn]] void Dx9CheckResult(HRESULT result, const char* sourcePath, int line);
#define DX9_CHECK(call)                                     \
    do {                                                    \
        HRESULT dx9Result_ = (call);                        \
        if (FAILED(dx9Result_))                             \
            Dx9CheckResult(dx9Result_, __FILE__, __LINE__); \
    } while (0)

// Extension FVF bits of our own above the runtime's range: a code with any
// of them is drawn through a vertex declaration, never SetFVF.
constexpr uint32_t D3DFVF_TANGENT = 0x10000;
constexpr uint32_t D3DFVF_BITANGENT = 0x20000;
constexpr uint32_t D3DFVF_TANGENT_FRAME = 0x40000;

// The FVF code of the core's vertex format.
uint32_t Dx9FvfFromGrFvf(uint32_t grFvf);
// Makes a code current on the context's device (SetFVF, or the cached
// declaration); a declaration that cannot be made leaves the previous one.
void Dx9FvfSet(DxContext* context, uint32_t fvf);
// The declaration of a code, or null when the device refuses it.
IDirect3DVertexDeclaration9* Dx9FvfCreateDeclaration(DxContext* context, uint32_t fvf);
// Releases every cached declaration and the cache.
void Dx9FvfDestroyCache(DxContext* context);
