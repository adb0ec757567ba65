// The fake Direct3D 9 runtime, and the real back end installed on DDI
// interface 1 over it.
#include "tests/TestUtil/Gr/Dx9Fake.h"

#include "Engine/Gr/Dx9/Dx9Bind.h"
#include "Engine/Gr/Dx9/Dx9Ddi.h"
#include "Engine/Gr/Dx9/Dx9Device.h"
#include "Engine/Gr/Window/GrWindow.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace {

CDx9Fake* s_active;

// Reference counting shared by every fake object.
template <class Interface>
class TFake : public Interface {
public:
    explicit TFake(CDx9Fake* fake) : m_fake(fake) {
        ++fake->liveObjects;
    }
    uint32_t AddRef() override {
        return ++m_refs;
    }
    uint32_t Release() override {
        uint32_t refs = --m_refs;
        if (!refs) {
            --m_fake->liveObjects;
            delete this;
        }
        return refs;
    }

protected:
    CDx9Fake* m_fake;
    uint32_t m_refs = 1;
};

class FakeUnknown : public TFake<IUnknown> {
    using TFake::TFake;
};

class FakeDeclaration : public TFake<IDirect3DVertexDeclaration9> {
public:
    FakeDeclaration(CDx9Fake* fake, int32_t at) : TFake(fake), index(at) {}
    int32_t index;
};

// Bytes of a row (of 4 x 4 blocks for DXT formats) and rows of a texture
// level in the format's own layout.
struct FakeLayout {
    uint32_t pitch, rows;
};
FakeLayout FakeLevelLayout(D3DFORMAT format, uint32_t width, uint32_t height) {
    uint32_t blockBytes = 0, bits = 32;
    switch (format) {
        case D3DFMT_DXT1:
            blockBytes = 8;
            break;
        case D3DFMT_DXT2:
        case D3DFMT_DXT3:
        case D3DFMT_DXT4:
        case D3DFMT_DXT5:
            blockBytes = 16;
            break;
        case D3DFMT_R8G8B8:
            bits = 24;
            break;
        case D3DFMT_R5G6B5:
        case D3DFMT_X1R5G5B5:
        case D3DFMT_A1R5G5B5:
        case D3DFMT_A4R4G4B4:
        case D3DFMT_X4R4G4B4:
        case D3DFMT_A8L8:
        case D3DFMT_V8U8:
        case D3DFMT_D16:
            bits = 16;
            break;
        case D3DFMT_L8:
        case D3DFMT_A8:
        case D3DFMT_A4L4:
            bits = 8;
            break;
        default:
            break;
    }
    if (blockBytes)
        return {(width + 3) / 4 * blockBytes, (height + 3) / 4};
    return {width * bits / 8, height};
}

class FakeSurface : public TFake<IDirect3DSurface9> {
public:
    // A plain surface keeps four bytes a texel whatever the format; a
    // texture level (`layout`) keeps its format's own rows.
    FakeSurface(CDx9Fake* fake, uint32_t width, uint32_t height, D3DFORMAT format, D3DPOOL pool,
                uint32_t usage, bool layout = false)
        : TFake(fake), pitch(width * 4), pixels(size_t(width) * height) {
        desc.Format = format;
        desc.Type = D3DRTYPE_SURFACE;
        desc.Usage = usage;
        desc.Pool = pool;
        desc.Width = width;
        desc.Height = height;
        if (layout) {
            FakeLayout l = FakeLevelLayout(format, width, height);
            pitch = l.pitch;
            bytes = size_t(l.pitch) * l.rows;
            pixels.assign((bytes + 3) / 4, 0);
        } else {
            bytes = pixels.size() * 4;
        }
    }
    HRESULT GetDesc(D3DSURFACE_DESC* out) override {
        *out = desc;
        return m_fake->Call("GetDesc");
    }
    HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT*, uint32_t flags) override {
        if (m_fake->recordCalls)
            m_fake->lockFlags.push_back(flags);
        if (HRESULT result = m_fake->Call("LockRect"))
            return result;
        if (isLocked)
            return D3DERR_INVALIDCALL;
        isLocked = true;
        locked->pBits = pixels.data();
        locked->Pitch = int32_t(pitch);
        return D3D_OK;
    }
    HRESULT UnlockRect() override {
        if (HRESULT result = m_fake->Call("UnlockRect"))
            return result;
        if (!isLocked)
            return D3DERR_INVALIDCALL;
        isLocked = false;
        return D3D_OK;
    }
    D3DSURFACE_DESC desc{};
    uint32_t pitch;
    size_t bytes = 0;
    std::vector<uint32_t> pixels;
    bool isLocked = false;
};

// Levels (of each face) with their own memory; SetLOD, SetPriority and
// PreLoad add their value to the trace line. Every texture counts its
// level bytes in the fake's textureBytes while it lives.
template <class Interface>
class TFakeTextureBase : public TFake<Interface> {
public:
    TFakeTextureBase(CDx9Fake* fake, uint32_t faces, uint32_t width, uint32_t height,
                     uint32_t levels, uint32_t usage, D3DFORMAT format, D3DPOOL pool)
        : TFake<Interface>(fake), m_faces(faces) {
        for (uint32_t face = 0; face < faces; ++face) {
            uint32_t w = width, h = height, made = 0;
            do {
                m_levels.push_back(new FakeSurface(fake, w, h, format, pool, usage, true));
                m_bytes += m_levels.back()->bytes;
                ++made;
                w = std::max(w / 2, 1u);
                h = std::max(h / 2, 1u);
            } while (made != levels && (levels || m_levels.back()->desc.Width > 1 ||
                                        m_levels.back()->desc.Height > 1));
            m_levelCount = made;
        }
        fake->textureBytes += m_bytes;
    }
    ~TFakeTextureBase() override {
        this->m_fake->textureBytes -= m_bytes;
        for (FakeSurface* level : m_levels)
            level->Release();
    }
    uint32_t GetLevelCount() override {
        return m_levelCount;
    }
    uint32_t SetLOD(uint32_t lod) override {
        this->m_fake->Call("SetLOD");
        this->m_fake->Detail(std::to_string(lod));
        std::swap(m_lod, lod);
        return lod;
    }
    uint32_t GetLOD() override {
        return m_lod;
    }
    uint32_t SetPriority(uint32_t priority) override {
        this->m_fake->Call("SetPriority");
        this->m_fake->Detail(std::to_string(priority));
        std::swap(m_priority, priority);
        return priority;
    }
    void PreLoad() override {
        this->m_fake->Call("PreLoad");
    }
    // The surface of a face's level, or null.
    FakeSurface* Level(uint32_t face, uint32_t level) {
        return face < m_faces && level < m_levelCount ? m_levels[face * m_levelCount + level]
                                                      : nullptr;
    }

protected:
    HRESULT Lock(uint32_t face, uint32_t level, D3DLOCKED_RECT* locked, const RECT* rect,
                 uint32_t flags) {
        FakeSurface* surface = Level(face, level);
        HRESULT result = D3DERR_INVALIDCALL;
        if (surface)
            result = surface->LockRect(locked, rect, flags);
        else
            this->m_fake->Call("LockRect");
        if (this->m_fake->recordCalls)
            this->m_fake->Detail(Where(face, level));
        return result;
    }
    HRESULT Unlock(uint32_t face, uint32_t level) {
        FakeSurface* surface = Level(face, level);
        HRESULT result = D3DERR_INVALIDCALL;
        if (surface)
            result = surface->UnlockRect();
        else
            this->m_fake->Call("UnlockRect");
        if (this->m_fake->recordCalls)
            this->m_fake->Detail(Where(face, level));
        return result;
    }
    // "level L" of a 2-D texture, "face F level L" of a cube.
    std::string Where(uint32_t face, uint32_t level) const {
        std::string text = "level " + std::to_string(level);
        return m_faces > 1 ? "face " + std::to_string(face) + " " + text : text;
    }

    uint32_t m_faces;
    uint32_t m_levelCount = 0;
    uint32_t m_lod = 0;
    uint32_t m_priority = 0;
    size_t m_bytes = 0;
    std::vector<FakeSurface*> m_levels;  // face after face
};

class FakeTexture : public TFakeTextureBase<IDirect3DTexture9> {
public:
    FakeTexture(CDx9Fake* fake, uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                D3DFORMAT format, D3DPOOL pool)
        : TFakeTextureBase(fake, 1, width, height, levels, usage, format, pool) {}
    HRESULT GetSurfaceLevel(uint32_t level, IDirect3DSurface9** surface) override {
        *surface = nullptr;
        if (HRESULT result = m_fake->Call("GetSurfaceLevel"))
            return result;
        if (level >= m_levels.size())
            return D3DERR_INVALIDCALL;
        m_levels[level]->AddRef();
        *surface = m_levels[level];
        return D3D_OK;
    }
    HRESULT LockRect(uint32_t level, D3DLOCKED_RECT* locked, const RECT* rect,
                     uint32_t flags) override {
        return Lock(0, level, locked, rect, flags);
    }
    HRESULT UnlockRect(uint32_t level) override {
        return Unlock(0, level);
    }
    HRESULT AddDirtyRect(const RECT* rect) override {
        HRESULT result = m_fake->Call("AddDirtyRect");
        if (rect)
            m_fake->Detail(std::to_string(rect->left) + "," + std::to_string(rect->top) + "," +
                           std::to_string(rect->right) + "," + std::to_string(rect->bottom));
        return result;
    }
};

class FakeCubeTexture : public TFakeTextureBase<IDirect3DCubeTexture9> {
public:
    FakeCubeTexture(CDx9Fake* fake, uint32_t edge, uint32_t levels, uint32_t usage,
                    D3DFORMAT format, D3DPOOL pool)
        : TFakeTextureBase(fake, 6, edge, edge, levels, usage, format, pool) {}
    HRESULT LockRect(D3DCUBEMAP_FACES face, uint32_t level, D3DLOCKED_RECT* locked,
                     const RECT* rect, uint32_t flags) override {
        return Lock(face, level, locked, rect, flags);
    }
    HRESULT UnlockRect(D3DCUBEMAP_FACES face, uint32_t level) override {
        return Unlock(face, level);
    }
};

// A vertex or index buffer: its bytes, locked in place.
template <class Interface>
class FakeBuffer : public TFake<Interface> {
public:
    FakeBuffer(CDx9Fake* fake, uint32_t length, uint32_t usage, D3DPOOL bufferPool)
        : TFake<Interface>(fake), bytes(length), usageFlags(usage), pool(bufferPool) {}
    HRESULT Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) override {
        *data = nullptr;
        this->m_fake->lockFlags.push_back(flags);
        if (HRESULT result = this->m_fake->Call("Lock"))
            return result;
        if (locked || offset > bytes.size() || size > bytes.size() - offset)
            return D3DERR_INVALIDCALL;
        locked = true;
        *data = bytes.data() + offset;
        return D3D_OK;
    }
    HRESULT Unlock() override {
        if (HRESULT result = this->m_fake->Call("Unlock"))
            return result;
        if (!locked)
            return D3DERR_INVALIDCALL;
        locked = false;
        return D3D_OK;
    }
    std::vector<uint8_t> bytes;
    uint32_t usageFlags;
    D3DPOOL pool;
    bool locked = false;
};

// A shader's tokens: the version token of its kind first, the end token
// within a sane length.
bool ShaderTokensValid(const uint32_t* tokens, uint32_t kind) {
    if (!tokens || (tokens[0] & 0xFFFF0000) != kind)
        return false;
    for (uint32_t i = 1; i < 0x10000; ++i)
        if (tokens[i] == D3DSHADER_END)
            return true;
    return false;
}

// A vs_1_1 program that names a temporary past r11 (the version has
// twelve): the runtime refuses it. Definitions' literals and declarations'
// usage tokens are skipped, comments by their length.
bool UsesTooManyTemporaries(const uint32_t* tokens) {
    if (tokens[0] != 0xFFFE0101)
        return false;
    for (uint32_t i = 1; i < 0x10000 && tokens[i] != D3DSHADER_END;) {
        const uint32_t op = tokens[i] & 0xFFFF;
        if (op == 0xFFFE) {  // comment
            i += 1 + (tokens[i] >> 16 & 0x7FFF);
            continue;
        }
        if (op == 0x51) {  // def: destination and four literals
            i += 6;
            continue;
        }
        if (op == 0x1F) {  // dcl: usage token and destination
            i += 3;
            continue;
        }
        for (++i; i < 0x10000 && (tokens[i] & 0x80000000); ++i) {
            const uint32_t type = (tokens[i] >> 28 & 7) | (tokens[i] >> 8 & 0x18);
            if (type == 0 && (tokens[i] & 0x7FF) >= 12)
                return true;
        }
    }
    return false;
}

// Whether an adapter takes the depth buffer the parameters ask for.
bool DepthAccepted(const CDx9FakeAdapter& adapter, const D3DPRESENT_PARAMETERS& params) {
    return !params.EnableAutoDepthStencil ||
           std::count(adapter.depthFormats.begin(), adapter.depthFormats.end(),
                      params.AutoDepthStencilFormat);
}

std::string BehaviourText(uint32_t behaviour) {
    std::string text;
    if (behaviour & D3DCREATE_PUREDEVICE)
        text += "pure+";
    if (behaviour & D3DCREATE_HARDWARE_VERTEXPROCESSING)
        text += "hardware";
    if (behaviour & D3DCREATE_SOFTWARE_VERTEXPROCESSING)
        text += "software";
    return text;
}

std::string FormatText(D3DFORMAT format) {
    switch (format) {
        case D3DFMT_D24S8:
            return "D24S8";
        case D3DFMT_D16:
            return "D16";
        case D3DFMT_DXT1:
            return "DXT1";
        case D3DFMT_DXT5:
            return "DXT5";
        case D3DFMT_INTZ:
            return "INTZ";
        default:
            return std::to_string(uint32_t(format));
    }
}

// "W x H levels L usage 0xU format F pool P" of a texture creation.
std::string TextureText(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                        D3DFORMAT format, D3DPOOL pool) {
    char text[96];
    std::snprintf(text, sizeof(text), "%ux%u levels %u usage 0x%x format %s pool %u", width, height,
                  levels, usage, FormatText(format).c_str(), unsigned(pool));
    return text;
}

class FakeDevice : public TFake<IDirect3DDevice9> {
public:
    FakeDevice(CDx9Fake* fake, uint32_t adapter, const D3DPRESENT_PARAMETERS& params)
        : TFake(fake), m_adapter(adapter) {
        MakeSurfaces(params);
    }
    ~FakeDevice() override {
        DropSurfaces();
    }
    HRESULT TestCooperativeLevel() override {
        if (HRESULT result = m_fake->Call("TestCooperativeLevel"))
            return result;
        return Lost() ? D3DERR_DEVICENOTRESET : D3D_OK;
    }
    HRESULT Reset(D3DPRESENT_PARAMETERS* params) override {
        HRESULT scheduled = m_fake->Call("Reset");
        if (params)
            m_fake->Detail(FormatText(params->AutoDepthStencilFormat));
        if (scheduled)
            return scheduled;
        if (Lost() && m_fake->faults.resetFails)
            return D3DERR_DEVICELOST;
        if (!params || !DepthAccepted(m_fake->adapters[m_adapter], *params) ||
            (m_fake->refuse && m_fake->refuse(*params)))
            return D3DERR_NOTAVAILABLE;
        m_lost = false;
        m_fake->faults.deviceLost = false;
        m_fake->faults.lostFromFrame = 0;
        m_states.clear();
        m_samplers.clear();
        DropSurfaces();
        MakeSurfaces(*params);
        return D3D_OK;
    }
    HRESULT Present(const RECT*, const RECT*, uintptr_t, const void*) override {
        if (HRESULT result = m_fake->Call("Present"))
            return result;
        ++m_frame;
        if (Lost() || (m_fake->faults.lostFromFrame && m_frame >= m_fake->faults.lostFromFrame)) {
            m_lost = true;
            return D3DERR_DEVICELOST;
        }
        ++m_fake->presents;
        return D3D_OK;
    }
    HRESULT BeginScene() override {
        return m_fake->Call("BeginScene");
    }
    HRESULT EndScene() override {
        return m_fake->Call("EndScene");
    }
    HRESULT Clear(uint32_t, const RECT*, uint32_t flags, uint32_t color, float, uint32_t) override {
        if (HRESULT result = m_fake->Call("Clear"))
            return result;
        if (flags & D3DCLEAR_TARGET)
            std::fill(m_backBuffer->pixels.begin(), m_backBuffer->pixels.end(), color);
        Publish();
        return D3D_OK;
    }
    HRESULT GetBackBuffer(uint32_t, uint32_t, uint32_t, IDirect3DSurface9** surface) override {
        *surface = nullptr;
        if (HRESULT result = m_fake->Call("GetBackBuffer"))
            return result;
        m_backBuffer->AddRef();
        *surface = m_backBuffer;
        return D3D_OK;
    }
    HRESULT CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                          D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** texture,
                          void*) override {
        *texture = nullptr;
        HRESULT result = m_fake->Call("CreateTexture");
        m_fake->Detail(TextureText(width, height, levels, usage, format, pool));
        if (result)
            return result;
        if (m_fake->faults.outOfVideoMemory)
            return D3DERR_OUTOFVIDEOMEMORY;
        if (!width || !height || width > 8192 || height > 8192)
            return D3DERR_INVALIDCALL;
        if (Refused(usage, format))
            return D3DERR_NOTAVAILABLE;
        *texture = new FakeTexture(m_fake, width, height, levels, usage, format, pool);
        return D3D_OK;
    }
    HRESULT CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, D3DFORMAT format,
                              D3DPOOL pool, IDirect3DCubeTexture9** texture, void*) override {
        *texture = nullptr;
        HRESULT result = m_fake->Call("CreateCubeTexture");
        m_fake->Detail(TextureText(edge, edge, levels, usage, format, pool));
        if (result)
            return result;
        if (m_fake->faults.outOfVideoMemory)
            return D3DERR_OUTOFVIDEOMEMORY;
        if (!edge || edge > 8192)
            return D3DERR_INVALIDCALL;
        if (Refused(usage, format))
            return D3DERR_NOTAVAILABLE;
        *texture = new FakeCubeTexture(m_fake, edge, levels, usage, format, pool);
        return D3D_OK;
    }
    HRESULT StretchRect(IDirect3DSurface9* source, const RECT*, IDirect3DSurface9* dest,
                        const RECT*, uint32_t) override {
        if (HRESULT result = m_fake->Call("StretchRect"))
            return result;
        auto* from = static_cast<FakeSurface*>(source);
        auto* to = static_cast<FakeSurface*>(dest);
        if (!from || !to)
            return D3DERR_INVALIDCALL;
        for (uint32_t y = 0; y < to->desc.Height; ++y)  // nearest texel
            for (uint32_t x = 0; x < to->desc.Width; ++x)
                to->pixels[size_t(y) * to->desc.Width + x] =
                    from->pixels[size_t(y * from->desc.Height / to->desc.Height) *
                                     from->desc.Width +
                                 x * from->desc.Width / to->desc.Width];
        return D3D_OK;
    }
    HRESULT GetRenderTargetData(IDirect3DSurface9* target, IDirect3DSurface9* dest) override {
        if (HRESULT result = m_fake->Call("GetRenderTargetData"))
            return result;
        auto* from = static_cast<FakeSurface*>(target);
        auto* to = static_cast<FakeSurface*>(dest);
        if (!from || !to || from->desc.Width != to->desc.Width ||
            from->desc.Height != to->desc.Height || to->desc.Pool != D3DPOOL_SYSTEMMEM)
            return D3DERR_INVALIDCALL;
        to->pixels = from->pixels;
        return D3D_OK;
    }
    HRESULT SetRenderState(uint32_t state, uint32_t value) override {
        m_fake->stateSets.push_back({0, 0, state, value});
        return Set("SetRenderState", m_states, state, value);
    }
    HRESULT SetTexture(uint32_t stage, IDirect3DBaseTexture9* texture) override {
        HRESULT result = Set("SetTexture", m_textures, stage, reinterpret_cast<uintptr_t>(texture));
        m_fake->Detail(std::to_string(stage) + (texture ? "" : " null"));
        if (stage < 8)
            m_fake->stages[stage] = texture;
        return result;
    }
    HRESULT SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value) override {
        m_fake->stateSets.push_back({2, stage, type, value});
        return Set("SetTextureStageState", m_stages, stage << 16 | type, value);
    }
    HRESULT SetSamplerState(uint32_t sampler, uint32_t type, uint32_t value) override {
        m_fake->stateSets.push_back({1, sampler, type, value});
        return Set("SetSamplerState", m_samplers, sampler << 16 | type, value);
    }
    HRESULT SetFVF(uint32_t fvf) override {
        if (HRESULT result = m_fake->Call("SetFVF"))
            return result;
        if (m_fake->declarationSet < 0 && m_fake->fvfSet == fvf)
            m_fake->Redundant("SetFVF");
        m_fake->fvfSet = fvf;
        m_fake->declarationSet = -1;
        return D3D_OK;
    }
    HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                    IDirect3DVertexDeclaration9** declaration) override {
        *declaration = nullptr;
        if (HRESULT result = m_fake->Call("CreateVertexDeclaration"))
            return result;
        std::vector<D3DVERTEXELEMENT9> rows;
        for (uint32_t i = 0; elements[i].Stream != 0xFF; ++i) {
            if (i == 64)
                return D3DERR_INVALIDCALL;
            rows.push_back(elements[i]);
        }
        m_fake->declarations.push_back(rows);
        *declaration = new FakeDeclaration(m_fake, int32_t(m_fake->declarations.size() - 1));
        return D3D_OK;
    }
    HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) override {
        if (HRESULT result = m_fake->Call("SetVertexDeclaration"))
            return result;
        int32_t index = declaration ? static_cast<FakeDeclaration*>(declaration)->index : -1;
        if (index >= 0 && index == m_fake->declarationSet)
            m_fake->Redundant("SetVertexDeclaration");
        m_fake->declarationSet = index;
        return D3D_OK;
    }
    HRESULT SetVertexShaderConstantF(uint32_t start, const float* values, uint32_t count) override {
        return Constants("SetVertexShaderConstantF", m_vsConstants, start, values, count);
    }
    HRESULT SetPixelShaderConstantF(uint32_t start, const float* values, uint32_t count) override {
        return Constants("SetPixelShaderConstantF", m_psConstants, start, values, count);
    }
    HRESULT CreateVertexShader(const uint32_t* tokens, IUnknown** shader) override {
        return Shader("CreateVertexShader", tokens, 0xFFFE0000, shader);
    }
    HRESULT CreatePixelShader(const uint32_t* tokens, IUnknown** shader) override {
        return Shader("CreatePixelShader", tokens, 0xFFFF0000, shader);
    }
    HRESULT SetVertexShader(IUnknown* shader) override {
        return Set("SetVertexShader", m_textures, 0x10000, reinterpret_cast<uintptr_t>(shader));
    }
    HRESULT SetPixelShader(IUnknown* shader) override {
        return Set("SetPixelShader", m_textures, 0x10001, reinterpret_cast<uintptr_t>(shader));
    }
    HRESULT CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t, D3DPOOL pool,
                               IDirect3DVertexBuffer9** buffer, void*) override {
        *buffer = nullptr;
        HRESULT result = m_fake->Call("CreateVertexBuffer");
        char detail[48];
        std::snprintf(detail, sizeof(detail), "%u 0x%x pool %u", length, usage, unsigned(pool));
        m_fake->Detail(detail);
        if (result)
            return result;
        if (m_fake->faults.outOfVideoMemory)
            return D3DERR_OUTOFVIDEOMEMORY;
        if (!length || length > (64u << 20))
            return D3DERR_INVALIDCALL;
        *buffer = new FakeBuffer<IDirect3DVertexBuffer9>(m_fake, length, usage, pool);
        return D3D_OK;
    }
    HRESULT CreateIndexBuffer(uint32_t length, uint32_t usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DIndexBuffer9** buffer, void*) override {
        *buffer = nullptr;
        HRESULT result = m_fake->Call("CreateIndexBuffer");
        char detail[48];
        std::snprintf(detail, sizeof(detail), "%u 0x%x pool %u", length, usage, unsigned(pool));
        m_fake->Detail(detail);
        if (result)
            return result;
        if (m_fake->faults.outOfVideoMemory)
            return D3DERR_OUTOFVIDEOMEMORY;
        if (!length || length > (64u << 20) ||
            (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32))
            return D3DERR_INVALIDCALL;
        *buffer = new FakeBuffer<IDirect3DIndexBuffer9>(m_fake, length, usage, pool);
        return D3D_OK;
    }
    HRESULT SetStreamSource(uint32_t stream, IDirect3DVertexBuffer9* buffer, uint32_t offset,
                            uint32_t stride) override {
        if (stream >= 16)
            return D3DERR_INVALIDCALL;
        return Set("SetStreamSource", m_streams, stream,
                   reinterpret_cast<uintptr_t>(buffer) ^ (uint64_t(offset) << 32) ^ stride);
    }
    HRESULT SetIndices(IDirect3DIndexBuffer9* buffer) override {
        return Set("SetIndices", m_streams, 16, reinterpret_cast<uintptr_t>(buffer));
    }
    HRESULT DrawPrimitive(uint32_t, uint32_t, uint32_t) override {
        return m_fake->Call("DrawPrimitive");
    }
    HRESULT DrawIndexedPrimitive(uint32_t, int32_t, uint32_t, uint32_t, uint32_t,
                                 uint32_t) override {
        return m_fake->Call("DrawIndexedPrimitive");
    }
    HRESULT DrawPrimitiveUP(uint32_t type, uint32_t count, const void* vertices,
                            uint32_t stride) override {
        HRESULT result = m_fake->Call("DrawPrimitiveUP");
        const uint32_t n = type == D3DPT_LINELIST       ? 2 * count
                           : type == D3DPT_LINESTRIP    ? (count ? count + 1 : 0)
                           : type == D3DPT_TRIANGLELIST ? 3 * count
                                                        : 0;
        m_fake->Detail(std::to_string(type) + " " + std::to_string(count) + " " +
                       std::to_string(stride));
        if (m_fake->recordCalls && vertices) {
            const auto* bytes = static_cast<const uint8_t*>(vertices);
            m_fake->drawsUp.push_back({type, count, stride, m_fake->fvfSet, m_fake->stages[0],
                                       std::vector<uint8_t>(bytes, bytes + size_t(n) * stride)});
        }
        return result;
    }
    void SetGammaRamp(uint32_t, uint32_t, const D3DGAMMARAMP* ramp) override {
        m_fake->Call("SetGammaRamp");
        m_fake->gamma = *ramp;
    }
    void GetGammaRamp(uint32_t, D3DGAMMARAMP* ramp) override {
        m_fake->Call("GetGammaRamp");
        *ramp = m_fake->gamma;
    }
    HRESULT GetDisplayMode(uint32_t, D3DDISPLAYMODE* mode) override {
        if (HRESULT result = m_fake->Call("GetDisplayMode"))
            return result;
        *mode = {m_backBuffer->desc.Width, m_backBuffer->desc.Height,
                 m_params.FullScreen_RefreshRateInHz, m_backBuffer->desc.Format};
        return D3D_OK;
    }
    HRESULT SetDialogBoxMode(int32_t enable) override {
        m_fake->dialogBoxMode = enable;
        return m_fake->Call("SetDialogBoxMode");
    }
    HRESULT SetMaterial(const D3DMATERIAL9* material) override {
        if (HRESULT result = m_fake->Call("SetMaterial"))
            return result;
        m_fake->material = *material;
        return D3D_OK;
    }
    HRESULT SetViewport(const D3DVIEWPORT9* viewport) override {
        if (HRESULT result = m_fake->Call("SetViewport"))
            return result;
        m_fake->viewport = *viewport;
        return D3D_OK;
    }
    HRESULT GetDepthStencilSurface(IDirect3DSurface9** surface) override {
        *surface = nullptr;
        if (HRESULT result = m_fake->Call("GetDepthStencilSurface"))
            return result;
        if (!m_depth)
            return D3DERR_NOTAVAILABLE;
        m_depth->AddRef();
        *surface = m_depth;
        return D3D_OK;
    }
    HRESULT SetRenderTarget(uint32_t index, IDirect3DSurface9* surface) override {
        if (HRESULT result = m_fake->Call("SetRenderTarget"))
            return result;
        if (index || !surface)
            return D3DERR_INVALIDCALL;
        auto* target = static_cast<FakeSurface*>(surface);
        m_fake->target = {target->desc.Width, target->desc.Height};
        m_fake->Detail(std::to_string(target->desc.Width) + "x" +
                       std::to_string(target->desc.Height));
        return D3D_OK;
    }
    HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface) override {
        if (HRESULT result = m_fake->Call("SetDepthStencilSurface"))
            return result;
        auto* depth = static_cast<FakeSurface*>(surface);
        m_fake->depth = depth ? Coord2u{depth->desc.Width, depth->desc.Height} : Coord2u{0, 0};
        m_fake->Detail(depth ? std::to_string(depth->desc.Width) + "x" +
                                   std::to_string(depth->desc.Height)
                             : std::string("none"));
        return D3D_OK;
    }
    HRESULT CreateDepthStencilSurface(uint32_t width, uint32_t height, D3DFORMAT format,
                                      D3DMULTISAMPLE_TYPE, uint32_t, int32_t,
                                      IDirect3DSurface9** surface, void*) override {
        *surface = nullptr;
        if (HRESULT result = m_fake->Call("CreateDepthStencilSurface"))
            return result;
        m_fake->Detail(std::to_string(width) + "x" + std::to_string(height));
        if (m_fake->faults.outOfVideoMemory)
            return D3DERR_OUTOFVIDEOMEMORY;
        if (!width || !height || width > 8192 || height > 8192)
            return D3DERR_INVALIDCALL;
        *surface =
            new FakeSurface(m_fake, width, height, format, D3DPOOL_DEFAULT, D3DUSAGE_DEPTHSTENCIL);
        return D3D_OK;
    }
    HRESULT CreateRenderTarget(uint32_t width, uint32_t height, D3DFORMAT format,
                               D3DMULTISAMPLE_TYPE, uint32_t, int32_t, IDirect3DSurface9** surface,
                               void*) override {
        *surface = nullptr;
        if (HRESULT result = m_fake->Call("CreateRenderTarget"))
            return result;
        if (!width || !height || width > 8192 || height > 8192)
            return D3DERR_INVALIDCALL;
        *surface =
            new FakeSurface(m_fake, width, height, format, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET);
        return D3D_OK;
    }
    HRESULT CreateOffscreenPlainSurface(uint32_t width, uint32_t height, D3DFORMAT format,
                                        D3DPOOL pool, IDirect3DSurface9** surface, void*) override {
        *surface = nullptr;
        if (HRESULT result = m_fake->Call("CreateOffscreenPlainSurface"))
            return result;
        if (!width || !height || width > 8192 || height > 8192)
            return D3DERR_INVALIDCALL;
        *surface = new FakeSurface(m_fake, width, height, format, pool, 0);
        return D3D_OK;
    }
    HRESULT EvictManagedResources() override {
        return m_fake->Call("EvictManagedResources");
    }

private:
    // A creation the adapter's format lists refuse.
    bool Refused(uint32_t usage, D3DFORMAT format) const {
        const CDx9FakeAdapter& a = m_fake->adapters[m_adapter];
        const auto& refused = (usage & D3DUSAGE_RENDERTARGET) ? a.refusedTargets : a.refusedFormats;
        return refused.count(format) != 0;
    }
    void MakeSurfaces(const D3DPRESENT_PARAMETERS& params) {
        m_params = params;
        uint32_t width = params.BackBufferWidth ? params.BackBufferWidth : 64;
        uint32_t height = params.BackBufferHeight ? params.BackBufferHeight : 64;
        D3DFORMAT format = params.BackBufferFormat ? params.BackBufferFormat : D3DFMT_X8R8G8B8;
        m_backBuffer =
            new FakeSurface(m_fake, width, height, format, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET);
        m_backBuffer->desc.MultiSampleType = params.MultiSampleType;
        if (params.EnableAutoDepthStencil)
            m_depth = new FakeSurface(m_fake, width, height, params.AutoDepthStencilFormat,
                                      D3DPOOL_DEFAULT, D3DUSAGE_DEPTHSTENCIL);
        m_fake->params = params;
        Publish();
    }
    void DropSurfaces() {
        m_backBuffer->Release();
        if (m_depth)
            m_depth->Release();
        m_depth = nullptr;
    }
    void Publish() {
        m_fake->backBuffer = m_backBuffer->pixels;
        m_fake->backBufferWidth = m_backBuffer->desc.Width;
    }
    HRESULT Set(const char* name, std::map<uint32_t, uint64_t>& cache, uint32_t key,
                uint64_t value) {
        if (HRESULT result = m_fake->Call(name))
            return result;
        auto found = cache.find(key);
        if (found != cache.end() && found->second == value)
            m_fake->Redundant(name);
        cache[key] = value;
        return D3D_OK;
    }
    HRESULT Constants(const char* name, std::vector<float>& registers, uint32_t start,
                      const float* values, uint32_t count) {
        if (HRESULT result = m_fake->Call(name))
            return result;
        if (start > 256 || count > 256 - start)
            return D3DERR_INVALIDCALL;
        float* at = registers.data() + size_t(start) * 4;
        if (std::memcmp(at, values, size_t(count) * 16) == 0)
            m_fake->Redundant(name);
        std::memcpy(at, values, size_t(count) * 16);
        return D3D_OK;
    }
    HRESULT Shader(const char* name, const uint32_t* tokens, uint32_t kind, IUnknown** shader) {
        *shader = nullptr;
        const bool valid = ShaderTokensValid(tokens, kind);
        if (valid && kind == 0xFFFE0000) {
            std::vector<uint32_t>& program = m_fake->vertexShaders.emplace_back();
            for (uint32_t i = 0; program.empty() || program.back() != D3DSHADER_END; ++i)
                program.push_back(tokens[i]);
        }
        if (HRESULT result = m_fake->Call(name))
            return result;
        if (!valid || UsesTooManyTemporaries(tokens))
            return D3DERR_INVALIDCALL;
        *shader = new FakeUnknown(m_fake);
        return D3D_OK;
    }

    // Lost by a present, or by the fault switch, until a Reset succeeds.
    bool Lost() const {
        return m_lost || m_fake->faults.deviceLost;
    }

    uint32_t m_adapter;
    D3DPRESENT_PARAMETERS m_params{};
    FakeSurface* m_backBuffer = nullptr;
    FakeSurface* m_depth = nullptr;
    bool m_lost = false;
    uint32_t m_frame = 0;
    std::map<uint32_t, uint64_t> m_states, m_textures, m_stages, m_samplers, m_streams;
    std::vector<float> m_vsConstants = std::vector<float>(256 * 4);
    std::vector<float> m_psConstants = std::vector<float>(256 * 4);
};

class FakeD3D : public TFake<IDirect3D9> {
public:
    using TFake::TFake;
    uint32_t GetAdapterCount() override {
        m_fake->Call("GetAdapterCount");
        return uint32_t(m_fake->adapters.size());
    }
    HRESULT GetAdapterIdentifier(uint32_t adapter, uint32_t,
                                 D3DADAPTER_IDENTIFIER9* identifier) override {
        if (HRESULT result = m_fake->Call("GetAdapterIdentifier"))
            return result;
        if (adapter >= m_fake->adapters.size())
            return D3DERR_INVALIDCALL;
        *identifier = m_fake->adapters[adapter].identifier;
        return D3D_OK;
    }
    uint32_t GetAdapterModeCount(uint32_t adapter, D3DFORMAT format) override {
        m_fake->Call("GetAdapterModeCount");
        if (adapter >= m_fake->adapters.size())
            return 0;
        const auto& modes = m_fake->adapters[adapter].modes;
        return uint32_t(std::count_if(modes.begin(), modes.end(),
                                      [&](const D3DDISPLAYMODE& m) { return m.Format == format; }));
    }
    HRESULT EnumAdapterModes(uint32_t adapter, D3DFORMAT format, uint32_t mode,
                             D3DDISPLAYMODE* out) override {
        if (HRESULT result = m_fake->Call("EnumAdapterModes"))
            return result;
        if (adapter >= m_fake->adapters.size())
            return D3DERR_INVALIDCALL;
        for (const D3DDISPLAYMODE& m : m_fake->adapters[adapter].modes)
            if (m.Format == format && !mode--) {
                *out = m;
                return D3D_OK;
            }
        return D3DERR_INVALIDCALL;
    }
    HRESULT GetDeviceCaps(uint32_t adapter, D3DDEVTYPE type, D3DCAPS9* caps) override {
        if (HRESULT result = m_fake->Call("GetDeviceCaps"))
            return result;
        if (adapter >= m_fake->adapters.size() || m_fake->adapters[adapter].capsFail)
            return D3DERR_NOTAVAILABLE;
        *caps = m_fake->adapters[adapter].caps;
        caps->DeviceType = type;
        caps->AdapterOrdinal = adapter;
        return D3D_OK;
    }
    HRESULT CheckDeviceFormat(uint32_t adapter, D3DDEVTYPE, D3DFORMAT, uint32_t usage,
                              D3DRESOURCETYPE, D3DFORMAT format) override {
        if (HRESULT result = m_fake->Call("CheckDeviceFormat"))
            return result;
        if (adapter >= m_fake->adapters.size())
            return D3DERR_INVALIDCALL;
        const CDx9FakeAdapter& a = m_fake->adapters[adapter];
        const auto& depth = a.depthFormats;
        if ((usage & D3DUSAGE_DEPTHSTENCIL) && !std::count(depth.begin(), depth.end(), format))
            return D3DERR_NOTAVAILABLE;
        if ((usage & D3DUSAGE_RENDERTARGET) ? a.refusedTargets.count(format)
                                            : a.refusedFormats.count(format))
            return D3DERR_NOTAVAILABLE;
        return D3D_OK;
    }
    HRESULT CheckDeviceMultiSampleType(uint32_t adapter, D3DDEVTYPE, D3DFORMAT, int32_t,
                                       D3DMULTISAMPLE_TYPE samples,
                                       uint32_t* qualityLevels) override {
        if (HRESULT result = m_fake->Call("CheckDeviceMultiSampleType"))
            return result;
        if (adapter >= m_fake->adapters.size())
            return D3DERR_INVALIDCALL;
        const CDx9FakeAdapter& a = m_fake->adapters[adapter];
        uint32_t levels = 0;
        if (samples == D3DMULTISAMPLE_NONMASKABLE)
            levels = a.nonMaskableLevels;
        else if (std::count(a.sampleCounts.begin(), a.sampleCounts.end(), uint32_t(samples)))
            levels = 1;
        if (qualityLevels)
            *qualityLevels = levels;
        return levels ? D3D_OK : D3DERR_NOTAVAILABLE;
    }
    HRESULT CheckDepthStencilMatch(uint32_t, D3DDEVTYPE, D3DFORMAT, D3DFORMAT, D3DFORMAT) override {
        return m_fake->Call("CheckDepthStencilMatch");
    }
    HRESULT GetAdapterDisplayMode(uint32_t adapter, D3DDISPLAYMODE* mode) override {
        if (HRESULT result = m_fake->Call("GetAdapterDisplayMode"))
            return result;
        if (adapter >= m_fake->adapters.size())
            return D3DERR_INVALIDCALL;
        *mode = m_fake->adapters[adapter].desktop;
        return D3D_OK;
    }
    HRESULT CreateDevice(uint32_t adapter, D3DDEVTYPE, uintptr_t, uint32_t behaviour,
                         D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** device) override {
        *device = nullptr;
        HRESULT scheduled = m_fake->Call("CreateDevice");
        if (params)
            m_fake->Detail(BehaviourText(behaviour) + " " +
                           FormatText(params->AutoDepthStencilFormat));
        if (scheduled)
            return scheduled;
        if (m_fake->faults.throwInCreateDevice)
            throw std::runtime_error("fake runtime: CreateDevice");
        if (m_fake->faults.createDeviceFails)
            return D3DERR_NOTAVAILABLE;
        if (adapter >= m_fake->adapters.size() || !params ||
            !(behaviour & (D3DCREATE_SOFTWARE_VERTEXPROCESSING |
                           D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MIXED_VERTEXPROCESSING)))
            return D3DERR_INVALIDCALL;
        const CDx9FakeAdapter& a = m_fake->adapters[adapter];
        if (((behaviour & D3DCREATE_HARDWARE_VERTEXPROCESSING) &&
             !(a.caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT)) ||
            !DepthAccepted(a, *params) || (m_fake->refuse && m_fake->refuse(*params)))
            return D3DERR_NOTAVAILABLE;
        m_fake->lastBehaviour = behaviour;
        *device = new FakeDevice(m_fake, adapter, *params);
        return D3D_OK;
    }
};

class FakeDxgiAdapter : public TFake<IDXGIAdapter> {
public:
    FakeDxgiAdapter(CDx9Fake* fake, uint32_t index) : TFake(fake), m_index(index) {}
    HRESULT GetDesc(DXGI_ADAPTER_DESC* desc) override {
        if (HRESULT result = m_fake->Call("GetDesc"))
            return result;
        const CDx9FakeAdapter& a = m_fake->adapters[m_index];
        *desc = {};
        std::memcpy(desc->Description, a.dxgiDescription, sizeof(desc->Description));
        desc->VendorId = a.identifier.VendorId;
        desc->DeviceId = a.identifier.DeviceId;
        desc->DedicatedVideoMemory = size_t(a.dxgiDedicated);
        desc->SharedSystemMemory = size_t(a.dxgiShared);
        return D3D_OK;
    }

private:
    uint32_t m_index;
};

class FakeDxgiFactory : public TFake<IDXGIFactory> {
public:
    using TFake::TFake;
    HRESULT EnumAdapters(uint32_t adapter, IDXGIAdapter** out) override {
        *out = nullptr;
        if (HRESULT result = m_fake->Call("EnumAdapters"))
            return result;
        if (adapter >= m_fake->adapters.size() || !m_fake->adapters[adapter].dxgiAdapter)
            return DXGI_ERROR_NOT_FOUND;
        *out = new FakeDxgiAdapter(m_fake, adapter);
        return S_OK;
    }
};

// DirectDraw reports the first adapter's memory.
class FakeDirectDraw7 : public TFake<IDirectDraw7> {
public:
    using TFake::TFake;
    HRESULT GetAvailableVidMem(DDSCAPS2* caps, uint32_t* total, uint32_t* free) override {
        if (HRESULT result = m_fake->Call("GetAvailableVidMem"))
            return result;
        if (!caps || caps->dwCaps != (DDSCAPS_LOCALVIDMEM | DDSCAPS_3DDEVICE))
            return E_FAIL;
        uint32_t memory = m_fake->adapters.empty() ? 0 : m_fake->adapters[0].ddrawTotal;
        if (total)
            *total = memory;
        if (free)
            *free = memory;
        return S_OK;
    }
};

class FakeDirectDraw : public TFake<IDirectDraw> {
public:
    using TFake::TFake;
    HRESULT QueryInterface(const GUID& iid, void** out) override {
        *out = nullptr;
        if (HRESULT result = m_fake->Call("QueryInterface"))
            return result;
        if (!(iid == IID_IDirectDraw7))
            return E_NOINTERFACE;
        *out = static_cast<IDirectDraw7*>(new FakeDirectDraw7(m_fake));
        return S_OK;
    }
};

IDirect3D9* FakeDirect3DCreate9(uint32_t version) {
    CDx9Fake* fake = s_active;
    if (fake->Call("Direct3DCreate9") || fake->faults.noCreate9 || version != D3D_SDK_VERSION)
        return nullptr;
    if (fake->faults.throwInCreate9)
        throw std::runtime_error("fake runtime: Direct3DCreate9");
    return new FakeD3D(fake);
}

HRESULT FakeCreateDXGIFactory(const GUID& iid, void** factory) {
    CDx9Fake* fake = s_active;
    *factory = nullptr;
    if (HRESULT result = fake->Call("CreateDXGIFactory"))
        return result;
    if (fake->faults.dxgiFactoryFails || !(iid == IID_IDXGIFactory))
        return E_FAIL;
    *factory = static_cast<IDXGIFactory*>(new FakeDxgiFactory(fake));
    return S_OK;
}

HRESULT FakeDirectDrawCreate(const GUID* driver, IDirectDraw** out, IUnknown*) {
    CDx9Fake* fake = s_active;
    *out = nullptr;
    if (HRESULT result = fake->Call("DirectDrawCreate"))
        return result;
    if (driver)
        return E_FAIL;
    *out = new FakeDirectDraw(fake);
    return S_OK;
}

// GDI objects by handle.
struct GdiObject {
    enum Kind { FONT, DC, BITMAP };
    explicit GdiObject(Kind k = FONT) : kind(k) {}
    Kind kind;
    HBITMAP selected = 0;           // DC
    uint32_t textColor = 0;         // DC, COLORREF
    int32_t width = 0, height = 0;  // bitmap; height < 0: top-down
    std::vector<uint32_t> pixels;   // bitmap
};
std::map<uintptr_t, GdiObject> s_gdi;
uintptr_t s_gdiNext = 0x6D0;

uintptr_t GdiNew(GdiObject object) {
    ++s_active->gdiObjects;
    s_gdi[++s_gdiNext] = std::move(object);
    return s_gdiNext;
}

GdiObject* GdiFind(uintptr_t handle, GdiObject::Kind kind) {
    auto found = s_gdi.find(handle);
    return found != s_gdi.end() && found->second.kind == kind ? &found->second : nullptr;
}

HFONT FakeCreateFontW(int32_t height, int32_t, int32_t, int32_t, int32_t, uint32_t, uint32_t,
                      uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                      const char16_t* face) {
    if (s_active->Call("CreateFontW") || !height || !face)
        return 0;
    return GdiNew(GdiObject(GdiObject::FONT));
}

HDC FakeCreateCompatibleDC(HDC) {
    if (s_active->Call("CreateCompatibleDC"))
        return 0;
    return GdiNew(GdiObject(GdiObject::DC));
}

HBITMAP FakeCreateDIBSection(HDC, const BITMAPINFO* info, uint32_t usage, void** bits, uintptr_t,
                             uint32_t) {
    *bits = nullptr;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    if (s_active->Call("CreateDIBSection") || usage != DIB_RGB_COLORS || h.biBitCount != 32 ||
        h.biCompression != BI_RGB || h.biWidth <= 0 || !h.biHeight || h.biWidth > 4096 ||
        h.biHeight > 4096 || h.biHeight < -4096)
        return 0;
    GdiObject bitmap(GdiObject::BITMAP);
    bitmap.width = h.biWidth;
    bitmap.height = h.biHeight;
    bitmap.pixels.resize(size_t(h.biWidth) * size_t(std::abs(h.biHeight)));
    HBITMAP handle = GdiNew(std::move(bitmap));
    *bits = s_gdi[handle].pixels.data();
    return handle;
}

HGDIOBJ FakeSelectObject(HDC dc, HGDIOBJ object) {
    s_active->Call("SelectObject");
    GdiObject* context = GdiFind(dc, GdiObject::DC);
    if (!context || !s_gdi.count(object))
        return 0;
    HGDIOBJ previous = 0;
    if (GdiFind(object, GdiObject::BITMAP)) {
        previous = context->selected;
        context->selected = object;
    }
    return previous;
}

uint32_t FakeSetTextColor(HDC dc, uint32_t color) {
    s_active->Call("SetTextColor");
    GdiObject* context = GdiFind(dc, GdiObject::DC);
    if (!context)
        return ~0u;
    std::swap(context->textColor, color);
    return color;
}

int32_t FakeSetBkMode(HDC, int32_t) {
    s_active->Call("SetBkMode");
    return TRANSPARENT;
}

int32_t FakeTextOutW(HDC dc, int32_t x, int32_t y, const char16_t* text, int32_t count) {
    s_active->Call("TextOutW");
    std::string narrow;
    for (int32_t i = 0; text && i < count; ++i)
        narrow += text[i] < 0x80 ? char(text[i]) : '?';
    s_active->Detail(std::to_string(x) + " " + std::to_string(y) + " \"" + narrow + "\"");
    GdiObject* context = GdiFind(dc, GdiObject::DC);
    GdiObject* bitmap = context ? GdiFind(context->selected, GdiObject::BITMAP) : nullptr;
    if (!bitmap || !text || count < 0)
        return 0;
    uint32_t c = context->textColor;  // 0x00bbggrr -> 0x00rrggbb
    uint32_t rgb = (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
    int32_t rows = std::abs(bitmap->height);
    for (int32_t i = 0; i < count; ++i) {
        if (text[i] == u' ')
            continue;
        for (int32_t py = y + 3; py < y + 13; ++py)
            for (int32_t px = x + 6 * i; px < x + 6 * i + 5; ++px) {
                if (px < 0 || px >= bitmap->width || py < 0 || py >= rows)
                    continue;
                int32_t row = bitmap->height < 0 ? py : rows - 1 - py;
                bitmap->pixels[size_t(row) * size_t(bitmap->width) + size_t(px)] = rgb;
            }
    }
    return 1;
}

int32_t FakeGdiFlush() {
    s_active->Call("GdiFlush");
    return 1;
}

int32_t FakeDeleteObject(HGDIOBJ object) {
    s_active->Call("DeleteObject");
    if (!GdiFind(object, GdiObject::FONT) && !GdiFind(object, GdiObject::BITMAP))
        return 0;
    s_gdi.erase(object);
    --s_active->gdiObjects;
    return 1;
}

int32_t FakeDeleteDC(HDC dc) {
    s_active->Call("DeleteDC");
    if (!GdiFind(dc, GdiObject::DC))
        return 0;
    s_gdi.erase(dc);
    --s_active->gdiObjects;
    return 1;
}

}  // namespace

CDx9FakeAdapter::CDx9FakeAdapter() {
    caps.DeviceType = D3DDEVTYPE_HAL;
    caps.DevCaps = D3DDEVCAPS_HWRASTERIZATION | D3DDEVCAPS_HWTRANSFORMANDLIGHT;
    caps.TextureFilterCaps = D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MIPFPOINT;
    caps.CubeTextureFilterCaps = D3DPTFILTERCAPS_MIPFPOINT;
    caps.MaxAnisotropy = 1;
    caps.MaxTextureBlendStages = 8;
    caps.MaxSimultaneousTextures = 8;
    caps.MaxUserClipPlanes = 6;
    caps.VertexShaderVersion = D3DVS_VERSION(2, 0);
    caps.MaxVertexShaderConst = 256;
    caps.PixelShaderVersion = D3DPS_VERSION(2, 0);
    caps.MaxTextureWidth = 4096;
    caps.MaxTextureHeight = 2048;
    std::strcpy(identifier.Description, "Fake Direct3D 9 adapter");
    std::strcpy(identifier.Driver, "fake.dll");
    SetIds(0x5648, 0x0001, 6, 14, 10, 9000);
    desktop = {1920, 1080, 60, D3DFMT_X8R8G8B8};
    modes = {{800, 600, 60, D3DFMT_X8R8G8B8},
             {1024, 768, 60, D3DFMT_R5G6B5},
             {1920, 1080, 60, D3DFMT_X8R8G8B8}};
    sampleCounts = {2, 4};
}

void CDx9FakeAdapter::SetIds(uint32_t vendor, uint32_t device, uint16_t a, uint16_t b, uint16_t c,
                             uint16_t d) {
    identifier.VendorId = vendor;
    identifier.DeviceId = device;
    identifier.DriverVersion = uint64_t(a) << 48 | uint64_t(b) << 32 | uint64_t(c) << 16 | d;
}

CDx9Fake::CDx9Fake() {
    s_active = this;
    m_previousRuntime = Dx9PlatformSetRuntime(this);
    m_previous = DdiSetBackEnd(DDI_INTERFACE_DX9, Dx9DdiExecute);
    Dx9DeviceSetWindowFlags(GR_WINDOW_FLAG_HEADLESS);
}

CDx9Fake::~CDx9Fake() {
    // A context still open would keep this runtime's objects past its
    // life: it is destroyed (and reported) before the binding, and with it
    // the adapter table built from these adapters, is torn down. A destroy
    // of the last entry also trims the holes before it and, once the table
    // is empty, unbinds the thread.
    while (uint32_t count = Dx9DdiContextCount()) {
        if (Dx9DdiContext(count - 1))
            std::fprintf(stderr, "fake Direct3D 9 runtime: device context %u outlived it\n",
                         count - 1);
        DdiCmdDestroy destroy{{sizeof(DdiCmdDestroy), DDI_CMD_DESTROY}};
        Dx9DdiExecute(count - 1, sizeof(destroy), &destroy);
    }
    Dx9BindShutdown();
    Dx9DeviceSetWindowFlags(0);
    s_gdi.clear();
    DdiSetBackEnd(DDI_INTERFACE_DX9, m_previous);
    Dx9PlatformSetRuntime(m_previousRuntime);
    if (s_active == this)
        s_active = nullptr;
}

void CDx9Fake::FailCall(const std::string& name, uint32_t nth, HRESULT result) {
    m_failures[name].push_back({nth, result});
}

void CDx9Fake::Detail(const std::string& text) {
    if (recordCalls)
        trace.back() += " " + text;
}

HRESULT CDx9Fake::Call(const char* name) {
    if (!recordCalls && m_failures.empty())
        return D3D_OK;
    if (recordCalls) {
        trace.push_back(name);
        ++calls[name];
    }
    if (onCall)
        onCall(name);
    auto found = m_failures.find(name);
    if (found == m_failures.end())
        return D3D_OK;
    HRESULT answer = D3D_OK;
    for (Failure& failure : found->second)
        if (failure.remaining && !--failure.remaining)
            answer = failure.result;
    return answer;
}

void CDx9Fake::Redundant(const char* name) {
    ++redundant[name];
}

bool CDx9Fake::LoadLibrary(const char* name) {
    std::string library = name;
    if (library == "d3d9.dll")
        return !faults.noRuntime;
    if (library == "dxgi.dll")
        return !faults.noRuntime && !faults.noDxgi;
    if (library == "ddraw.dll")
        return !faults.noRuntime && !faults.noDdraw;
    if (library == "gdi32.dll")
        return !faults.noRuntime;
    return false;
}

void CDx9Fake::FreeLibrary(const char*) {}

void* CDx9Fake::GetProcAddress(const char* library, const char* proc) {
    std::string name = std::string(library) + "!" + proc;
    if (name == "d3d9.dll!Direct3DCreate9")
        return reinterpret_cast<void*>(&FakeDirect3DCreate9);
    if (name == "dxgi.dll!CreateDXGIFactory")
        return reinterpret_cast<void*>(&FakeCreateDXGIFactory);
    if (name == "ddraw.dll!DirectDrawCreate")
        return reinterpret_cast<void*>(&FakeDirectDrawCreate);
    static const std::map<std::string, void*> gdi = {
        {"CreateFontW", reinterpret_cast<void*>(&FakeCreateFontW)},
        {"CreateCompatibleDC", reinterpret_cast<void*>(&FakeCreateCompatibleDC)},
        {"CreateDIBSection", reinterpret_cast<void*>(&FakeCreateDIBSection)},
        {"SelectObject", reinterpret_cast<void*>(&FakeSelectObject)},
        {"SetTextColor", reinterpret_cast<void*>(&FakeSetTextColor)},
        {"SetBkMode", reinterpret_cast<void*>(&FakeSetBkMode)},
        {"TextOutW", reinterpret_cast<void*>(&FakeTextOutW)},
        {"GdiFlush", reinterpret_cast<void*>(&FakeGdiFlush)},
        {"DeleteObject", reinterpret_cast<void*>(&FakeDeleteObject)},
        {"DeleteDC", reinterpret_cast<void*>(&FakeDeleteDC)},
    };
    if (std::string(library) == "gdi32.dll") {
        auto found = gdi.find(proc);
        return found == gdi.end() ? nullptr : found->second;
    }
    return nullptr;
}
