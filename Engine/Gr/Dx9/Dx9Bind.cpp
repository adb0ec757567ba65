// The runtime binding, the result check and the vertex formats.
#include "Engine/Gr/Dx9/Dx9Bind.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/Dx9/Dx9Adapter.h"
#include "Engine/Gr/GrFvf.h"

#include <vector>

namespace {

// Starts one shared Direct3D 9 runtime on demand and turns the core's vertex formats into FVF
// codes and vertex declarations. A single static object holds the library handles, the two
// interfaces and a reference count, and the free functions forward to it. The first request or
// reference starts the runtime and fills the adapter table; the drop to zero references undoes
// both. For drawing, a core format becomes a code, which Dx9FvfSet makes current either directly
// or through a declaration cached on the context.
class CDx9Bind {
public:
    ~CDx9Bind() {
        // Exit with a context still holding the runtime is the program's
        // fault; at exit the destructor only checks and tears down.
        ASSERT(!m_refCount);
        Shutdown();
    }

    // Tries the start again on each call while there is no runtime, so a caller may get null now
    // and a valid pointer later.
    IDirect3D9* GetDirect3D() {
        if (!m_d3d)
            Initialize();
        return m_d3d;
    }
    IDXGIFactory* DxgiFactory() const {
        return m_dxgiFactory;
    }
    // The count rises before the start is tried, so a caller that got 0 still owes a
    // Dx9BindRelease.
    uint32_t AddRef() {
        ++m_refCount;
        return GetDirect3D() ? 1 : 0;
    }
    void Release() {
        ASSERT(m_refCount);
        if (!--m_refCount)
            Shutdown();
    }
    void ShutdownAtExit() {
        ASSERT(!m_refCount);
        Shutdown();
    }

private:
    uint32_t Initialize() {
        try {
            // A module kept from an attempt that stopped at Direct3DCreate9 is used again, not
            // loaded a second time.
            if (!m_d3d9Module && !(m_d3d9Module = Dx9LoadLibrary("d3d9.dll")))
                return 0;
            if (!m_d3d) {
                auto create = reinterpret_cast<PFN_Direct3DCreate9>(
                    Dx9GetProcAddress(m_d3d9Module, "Direct3DCreate9"));
                if (create)
                    m_d3d = create(D3D_SDK_VERSION);
                if (!m_d3d)
                    return 0;
                // DXGI is optional: failing here only leaves the factory null, and the flag
                // prevents another load of the library until Shutdown clears it.
                if (!m_dxgiModule && !m_dxgiFailed)
                    m_dxgiFailed = !(m_dxgiModule = Dx9LoadLibrary("dxgi.dll"));
                if (m_dxgiModule && !m_dxgiFactory) {
                    auto factory = reinterpret_cast<PFN_CreateDXGIFactory>(
                        Dx9GetProcAddress(m_dxgiModule, "CreateDXGIFactory"));
                    if (factory) {
                        void* made = nullptr;
                        m_dxgiFailed = FAILED(factory(IID_IDXGIFactory, &made));
                        m_dxgiFactory = m_dxgiFailed ? nullptr : static_cast<IDXGIFactory*>(made);
                    }
                }
            }
            Dx9AdapterEnumerateAll(m_d3d, m_dxgiFactory);
            return 1;
        } catch (...) {
            // A runtime that faulted inside is not trusted to release: its
            // objects and library are abandoned (kept reachable, never
            // unloaded) and the next request starts afresh.
            LogMsg(LOG_ERROR, "Direct3D9 initialization exception caught");
            if (m_d3d9Module) {
                static auto* abandoned = new std::vector<Dx9Module*>;
                abandoned->push_back(m_d3d9Module);
            }
            m_d3d = nullptr;
            m_d3d9Module = nullptr;
            return 0;
        }
    }

    // Each interface is released before its library is unloaded, because its code lives there. The
    // pointers are cleared, so the destructor's run after Dx9BindShutdown finds nothing left to
    // release, and a later request can start the runtime again.
    void Shutdown() {
        Dx9AdapterFreeAll();
        if (m_d3d)
            m_d3d->Release();
        m_d3d = nullptr;
        Dx9FreeLibrary(m_d3d9Module);
        m_d3d9Module = nullptr;
        if (m_dxgiFactory)
            m_dxgiFactory->Release();
        m_dxgiFactory = nullptr;
        Dx9FreeLibrary(m_dxgiModule);
        m_dxgiModule = nullptr;
        m_dxgiFailed = false;
    }

    IDirect3D9* m_d3d = nullptr;
    Dx9Module* m_d3d9Module = nullptr;
    IDXGIFactory* m_dxgiFactory = nullptr;
    Dx9Module* m_dxgiModule = nullptr;
    uint32_t m_refCount = 0;
    bool m_dxgiFailed = false;
};

CDx9Bind s_bind;

}  // namespace

IDirect3D9* Dx9BindGetDirect3D() {
    return s_bind.GetDirect3D();
}

IDXGIFactory* Dx9BindGetDxgiFactory() {
    return s_bind.DxgiFactory();
}

uint32_t Dx9BindAddRef() {
    return s_bind.AddRef();
}

void Dx9BindRelease() {
    s_bind.Release();
}

void Dx9BindShutdown() {
    s_bind.ShutdownAtExit();
}

void Dx9CheckResult(HRESULT result, const char* sourcePath, int line) {
    char text[64];
    // The cast prints the bits as unsigned hex, such as 0x8876086c for D3DERR_INVALIDCALL; the
    // longest text has 36 characters and fits the buffer.
    StrPrintf(text, sizeof(text), "!FAILED(result), result = 0x%x", uint32_t(result));
    ErrDumpAssert(text, sourcePath, line);
}

uint32_t Dx9FvfFromGrFvf(uint32_t grFvf) {
    if (grFvf & GR_FVF_TANGENT_FRAME)
        ASSERT(!(grFvf & (GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT)));
    uint32_t code = 0;
    // Bits 8 to 15 each stand for one texture coordinate set, while an FVF code holds only a
    // count, so the highest set decides. With 0x500, sets is 5, highest is 2 and the count becomes
    // 3: the unused set 1 still takes its place in the vertex.
    if (uint32_t sets = (grFvf >> 8) & 0xFF) {
        uint32_t highest = 31 - uint32_t(__builtin_clz(sets));
        code = (highest + 1) << D3DFVF_TEXCOUNT_SHIFT;
        grFvf &= ~0xFF00u;
    }
    struct Row {
        uint32_t grBits, d3dBits;
    };
    // Order matters: position with group must come before position alone, which would otherwise
    // take the position bit and leave the group bit unmatched. A row applies only when all its
    // bits are present, and its bits are then removed.
    static const Row rows[] = {
        {GR_FVF_POSITION | GR_FVF_GROUP, D3DFVF_XYZB1 | D3DFVF_LASTBETA_D3DCOLOR},
        {GR_FVF_POSITION, D3DFVF_XYZ},
        {GR_FVF_NORMAL, D3DFVF_NORMAL},
        {GR_FVF_TANGENT, D3DFVF_TANGENT},
        {GR_FVF_BITANGENT, D3DFVF_BITANGENT},
        {GR_FVF_DIFFUSE, D3DFVF_DIFFUSE},
        {GR_FVF_TANGENT_FRAME, D3DFVF_TANGENT_FRAME},
    };
    for (const Row& row : rows) {
        if (!grFvf)
            break;
        if ((grFvf & row.grBits) == row.grBits) {
            code |= row.d3dBits;
            grFvf &= ~row.grBits;
        }
    }
    uint32_t currFlag = grFvf;  // a bit no row maps (a group without position)
    ASSERT_TEXT(!currFlag, "currFlag");
    return code;
}

void Dx9FvfSet(DxContext* context, uint32_t fvf) {
    ASSERT(context->d3dDevice);
    // The runtime knows nothing of the extension bits, so only codes without them may go to
    // SetFVF.
    if (!(fvf & (D3DFVF_TANGENT | D3DFVF_BITANGENT | D3DFVF_TANGENT_FRAME))) {
        DX9_CHECK(context->d3dDevice->SetFVF(fvf));
        return;
    }
    // A packed frame fills the same normal, tangent and binormal usages as the separate fields;
    // both together would declare a usage twice.
    ASSERT(!(fvf & D3DFVF_TANGENT_FRAME) ||
           !(fvf & (D3DFVF_NORMAL | D3DFVF_TANGENT | D3DFVF_BITANGENT)));
    if (!context->fvfDeclCache) {
        context->fvfDeclCache = new std::unordered_map<uint32_t, IDirect3DVertexDeclaration9*>;
        context->fvfDeclCache->reserve(8);
    }
    IDirect3DVertexDeclaration9* declaration;
    auto found = context->fvfDeclCache->find(fvf);
    if (found != context->fvfDeclCache->end()) {
        declaration = found->second;
    } else {
        // A refused code is not cached, so each later call with it asks the device again.
        declaration = Dx9FvfCreateDeclaration(context, fvf);
        if (!declaration)
            return;
        context->fvfDeclCache->emplace(fvf, declaration);
    }
    DX9_CHECK(context->d3dDevice->SetVertexDeclaration(declaration));
}

// Walks the fields in their order in the vertex and keeps a running byte offset. Position, normal,
// diffuse and two texture sets, for example, land at 0, 12, 24, 28 and 36, for a vertex of 44
// bytes. The caller owns the returned declaration; Dx9FvfSet hands it to the cache.
IDirect3DVertexDeclaration9* Dx9FvfCreateDeclaration(DxContext* context, uint32_t fvf) {
    // The fullest code gives 9 fields, 15 texture sets and the end marker, 25 rows in all.
    D3DVERTEXELEMENT9 rows[32];
    uint32_t count = 0;
    uint16_t offset = 0;
    auto add = [&](uint8_t type, uint8_t usage, uint8_t usageIndex, uint16_t at) {
        rows[count++] = {0, at, type, D3DDECLMETHOD_DEFAULT, usage, usageIndex};
    };
    add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0, 0);
    offset = 12;
    if ((fvf & D3DFVF_POSITION_MASK) == D3DFVF_XYZB1) {
        add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_BLENDINDICES, 0, offset);
        offset += 4;
    }
    if (fvf & D3DFVF_NORMAL) {
        add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0, offset);
        offset += 12;
    }
    if (fvf & D3DFVF_TANGENT) {
        add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_TANGENT, 0, offset);
        offset += 12;
    }
    if (fvf & D3DFVF_BITANGENT) {
        add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_BINORMAL, 0, offset);
        offset += 12;
    }
    if (fvf & D3DFVF_DIFFUSE) {
        add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0, offset);
        offset += 4;
    }
    // The packed frame spends 4 bytes per vector, 12 in all, where three float vectors take 36. It
    // follows the diffuse colour, unlike the separate vectors.
    if (fvf & D3DFVF_TANGENT_FRAME) {
        add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_NORMAL, 0, offset);
        add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_TANGENT, 0, uint16_t(offset + 4));
        add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_BINORMAL, 0, uint16_t(offset + 8));
        offset += 12;
    }
    uint32_t sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    for (uint32_t i = 0; i < sets; ++i) {
        add(D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, uint8_t(i), offset);
        offset += 8;
    }
    rows[count++] = D3DDECL_END;
    IDirect3DVertexDeclaration9* declaration = nullptr;
    if (FAILED(context->d3dDevice->CreateVertexDeclaration(rows, &declaration)))
        return nullptr;
    return declaration;
}

// The cache holds the one reference taken at creation. Clearing the pointer lets the next
// Dx9FvfSet build a new cache.
void Dx9FvfDestroyCache(DxContext* context) {
    if (!context->fvfDeclCache)
        return;
    for (auto& entry : *context->fvfDeclCache)
        entry.second->Release();
    delete context->fvfDeclCache;
    context->fvfDeclCache = nullptr;
}
