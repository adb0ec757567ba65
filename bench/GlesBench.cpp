// The GLES back end's empty frame (begin with a clear, end the sub-frame,
// end the frame with its swap) on a 1 x 1 pbuffer, through the graphics
// device, against a plain EGL/GL loop making the same GL and EGL calls on a
// pbuffer of its own. Both run on the system's Mesa (llvmpipe); the device's
// frame also counts its heap allocations, which should be none.
//
// The buffer allocator on the same GL, with a services table of its own:
// 1 MB of dynamic vertices a frame against a memcpy of the bytes, 1,000
// static geosets drawn frame after frame (uploads and allocations counted
// after the first frame), and the depth sort of 10,000 triangles against a
// library sort over the same comparison.
//
// Shader texts: translating a 200-instruction pixel shader, and generating
// and translating 200 vertex-shader keys, each against Mesa compiling the
// texts made (Mesa's on-disk shader cache is turned off for the run, else
// a text compiled by an earlier run costs Mesa only a lookup). The program
// choice of a draw with everything cached against an unordered_map lookup,
// with its allocations counted.
//
// Draw batches: 2,000 quads of one material in one batch, and 200 materials
// of 10 quads, on a 1 x 1 scissor, each against a plain GL loop of the same
// draws (allocations are counted in both: Mesa's own show in the peer too).
#include "Engine/Gr/BackEnd/GrBackEnd.h"
#include "Engine/Gr/Ddi.h"
#include "Engine/Gr/Gles3/GlesBuffer.h"
#include "Engine/Gr/Gles3/GlesDdi.h"
#include "Engine/Gr/Gles3/GlesDraw.h"
#include "Engine/Gr/Gles3/GlesMaterial.h"
#include "Engine/Gr/Gles3/GlesShaderGen.h"
#include "Engine/Gr/Gles3/GlesShaderGlsl.h"
#include "Engine/Gr/Gles3/GlesState.h"
#include "Engine/Gr/Gles3/GlesTexture.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/Window/GrGlApi.h"
#include "Engine/Gr/Window/GrWindow.h"
#include "bench/AllocCount.h"
#include "tests/TestUtil/Gr/NullGl.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <unordered_map>

#include <dlfcn.h>
#include <cstdlib>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

namespace {

constexpr uint32_t CLEAR_COLOR = 0xFF204060;

void BM_DeviceEmptyFrame(benchmark::State& state) {
    DdiSetBackEnd(DDI_INTERFACE_GLES3, GlesDdiExecute);
    HGrDevice device = GrDeviceCreate(DDI_INTERFACE_GLES3, 0, nullptr);
    if (!device) {
        state.SkipWithError("no GLES device (EGL missing?)");
        return;
    }
    GrDeviceSetMode(device, GR_MODE_WINDOWED);
    GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, 10, 1);
    GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, 11, 1);
    GrDeviceValidate(device);
    auto frame = [device] {
        GrDeviceBeginSubFrame(device, DDI_CLEAR_COLOR, CLEAR_COLOR);
        GrDeviceEndSubFrame(device);
        return GrDeviceEndFrame(device);
    };
    // Queues, driver state and the performance counters' one-second frame
    // history grow once: a running client's frames find them grown.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1200);
    while (std::chrono::steady_clock::now() < until)
        frame();
    uint64_t allocs = s_allocs.load();
    for (auto _ : state) {
        if (!frame()) {
            state.SkipWithError("frame failed");
            break;
        }
    }
    state.counters["allocs/frame"] =
        double(s_allocs.load() - allocs) / double(state.iterations() ? state.iterations() : 1);
    HandleClose(HandleFrom(device));
    GrDeviceShutdown();
    GrDeviceResetInterfaceChoice();
    DdiSetBackEnd(DDI_INTERFACE_GLES3, nullptr);
}
BENCHMARK(BM_DeviceEmptyFrame)->Unit(benchmark::kMicrosecond);

// The peer: a plain loop's calls for the same frame (the colour, the clear
// of the whole target, the swap), made directly.
void BM_PlainEglFrame(benchmark::State& state) {
    const GrGlApi& gl = GrGlApiGet();
    if (!GrGlApiIsBound()) {
        state.SkipWithError("no EGL");
        return;
    }
    EGLDisplay display =
        gl.eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major, minor;
    if (display == EGL_NO_DISPLAY || !gl.eglInitialize(display, &major, &minor) ||
        !gl.eglBindAPI(EGL_OPENGL_ES_API)) {
        state.SkipWithError("no surfaceless EGL display");
        return;
    }
    // The same config as the render window's: the exact RGBA8, D24S8 one.
    EGLConfig configs[256];
    EGLint count = 0;
    gl.eglGetConfigs(display, configs, 256, &count);
    std::vector<GrEglConfigRecord> records(static_cast<size_t>(count));
    for (EGLint i = 0; i < count; ++i) {
        GrEglConfigRecord& r = records[size_t(i)];
        const std::pair<EGLint, int32_t*> fields[] = {{EGL_SURFACE_TYPE, &r.surfaceType},
                                                      {EGL_RENDERABLE_TYPE, &r.renderableType},
                                                      {EGL_RED_SIZE, &r.red},
                                                      {EGL_GREEN_SIZE, &r.green},
                                                      {EGL_BLUE_SIZE, &r.blue},
                                                      {EGL_ALPHA_SIZE, &r.alpha},
                                                      {EGL_DEPTH_SIZE, &r.depth},
                                                      {EGL_STENCIL_SIZE, &r.stencil},
                                                      {EGL_SAMPLES, &r.samples},
                                                      {EGL_NATIVE_VISUAL_ID, &r.visualId}};
        for (const auto& field : fields)
            gl.eglGetConfigAttrib(display, configs[i], field.first, field.second);
    }
    int32_t chosen = GrWindowChooseConfig(records.data(), uint32_t(count), true, 0);
    if (chosen < 0) {
        state.SkipWithError("no RGBA8 D24S8 config");
        return;
    }
    EGLConfig config = configs[chosen];
    const EGLint pbuffer[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
    const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_NONE};
    EGLSurface surface = gl.eglCreatePbufferSurface(display, config, pbuffer);
    EGLContext context = gl.eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
    gl.eglMakeCurrent(display, surface, surface, context);
    auto frame = [&] {
        gl.glClearColor(0.125f, 0.25f, 0.375f, 1.0f);
        gl.glClear(GL_COLOR_BUFFER_BIT);
        return gl.eglSwapBuffers(display, surface);
    };
    for (int i = 0; i < 16; ++i)
        frame();
    for (auto _ : state)
        benchmark::DoNotOptimize(frame());
    gl.eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    gl.eglDestroySurface(display, surface);
    gl.eglDestroyContext(display, context);
}
BENCHMARK(BM_PlainEglFrame)->Unit(benchmark::kMicrosecond);

void IgnoreEvent(const GrWindowEvent&, IGrWindow*, void*) {}

// A current GLES context on a headless pbuffer for the allocator's rows.
class CHeadlessGl {
public:
    CHeadlessGl() {
        if (!GrGlApiIsBound())
            return;
        m_window = GrWindowCreate("bench", GR_WINDOW_FLAG_HEADLESS, IgnoreEvent, nullptr);
        if (m_window)
            m_surface = GrWindowCreateSurface(m_window);
        m_ok = m_surface && m_surface->MakeCurrent();
    }
    ~CHeadlessGl() {
        if (m_surface)
            m_surface->Destroy();
        if (m_window)
            m_window->Destroy();
    }
    CHeadlessGl(const CHeadlessGl&) = delete;
    CHeadlessGl& operator=(const CHeadlessGl&) = delete;
    bool Ok() const {
        return m_ok;
    }

private:
    IGrWindow* m_window = nullptr;
    IGrWindowSurface* m_surface = nullptr;
    bool m_ok = false;
};

constexpr uint32_t DYNAMIC_FVF = GR_FVF_POSITION | GR_FVF_DIFFUSE;  // 16 bytes
constexpr uint32_t DYNAMIC_VERTICES = 65535;                        // about 1 MB
std::vector<uint8_t> s_dynamicSource(size_t(DYNAMIC_VERTICES) * 16, 0x3C);

struct StaticGeoset {
    std::vector<uint8_t> vertices;
    std::vector<uint16_t> indices;
};
std::vector<StaticGeoset> s_geosets;

DdiCallbacks BenchCallbacks() {
    DdiCallbacks cb{};
    cb.DynasetGetFvf = [](uint32_t) { return DYNAMIC_FVF; };
    cb.DynasetGetVertexCount = [](uint32_t) { return DYNAMIC_VERTICES; };
    cb.DynasetGetIndexCount = [](uint32_t) { return 0u; };
    cb.DynasetCopy = [](uint32_t count, void* vertices, uint32_t, uint32_t, uint16_t*, uint32_t,
                        uint32_t, const GrMatrix*, uint32_t* positionsFinal, uint32_t) {
        std::memcpy(vertices, s_dynamicSource.data(), size_t(count) * 16);
        *positionsFinal = 0;
    };
    cb.GeosetGetIndices = [](uint32_t id, uint32_t* count, const uint16_t** indices,
                             uint32_t* vertexCount) {
        *count = uint32_t(s_geosets[id].indices.size());
        *indices = s_geosets[id].indices.data();
        *vertexCount = uint32_t(s_geosets[id].vertices.size() / 32);
    };
    cb.GeosetGetVertices = [](uint32_t id, uint32_t* count, const void** vertices, uint32_t* fvf) {
        *count = uint32_t(s_geosets[id].vertices.size() / 32);
        *vertices = s_geosets[id].vertices.data();
        *fvf = GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORD0;
    };
    cb.FvfConvertSimple = ConvertFvfSimple;
    cb.IdMarkResident = [](uint32_t, uint32_t, uint32_t) {};
    return cb;
}

void BM_DynamicVertices1MB(benchmark::State& state) {
    CHeadlessGl gl;
    if (!gl.Ok()) {
        state.SkipWithError("no EGL pbuffer");
        return;
    }
    GlesSetCallbacks(BenchCallbacks());
    GlContext context;
    DdiCmdDraw draw{};
    draw.hdr = {sizeof(draw), DDI_CMD_DRAW_DYNASET};
    GlesGeometryDraw out;
    auto frame = [&] {
        bool ok = GlesBufferPrepareDynamic(&context, &draw, false, &out);
        if (ok)
            GlesBufferBindForDraw(&context, out);
        GlesBufferEndFrame(&context);
        return ok;
    };
    for (int i = 0; i < 8; ++i)
        frame();
    uint64_t allocs = s_allocs.load();
    for (auto _ : state)
        if (!frame()) {
            state.SkipWithError("upload failed");
            break;
        }
    state.counters["allocs/frame"] =
        double(s_allocs.load() - allocs) / double(state.iterations() ? state.iterations() : 1);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s_dynamicSource.size()));
    GlesBufferShutdown(&context);
    GlesSetCallbacks(DdiCallbacks{});
}
BENCHMARK(BM_DynamicVertices1MB)->Unit(benchmark::kMicrosecond);

// The peer: the same bytes copied once.
void BM_Memcpy1MB(benchmark::State& state) {
    std::vector<uint8_t> dest(s_dynamicSource.size());
    for (auto _ : state) {
        std::memcpy(dest.data(), s_dynamicSource.data(), dest.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(dest.size()));
}
BENCHMARK(BM_Memcpy1MB)->Unit(benchmark::kMicrosecond);

void BM_StaticGeosets1000(benchmark::State& state) {
    CHeadlessGl gl;
    if (!gl.Ok()) {
        state.SkipWithError("no EGL pbuffer");
        return;
    }
    constexpr uint32_t GEOSETS = 1000, VERTICES = 24;
    s_geosets.assign(GEOSETS, {});
    for (StaticGeoset& g : s_geosets) {
        g.vertices.assign(VERTICES * 32, 0);
        for (uint32_t i = 0; i + 2 < VERTICES; ++i)
            g.indices.insert(g.indices.end(), {uint16_t(i), uint16_t(i + 1), uint16_t(i + 2)});
    }
    GlesSetCallbacks(BenchCallbacks());
    GlContext context;
    DdiCmdDraw draw{};
    draw.hdr = {sizeof(draw), DDI_CMD_DRAW_GEOSET};
    GlesGeometryDraw out;
    auto frame = [&] {
        bool ok = true;
        for (uint32_t id = 0; id < GEOSETS; ++id) {
            draw.geometryId = id;
            ok = GlesBufferPrepareGeoset(&context, 0, &draw, false, &out) && ok;
            if (ok)
                GlesBufferBindForDraw(&context, out);
        }
        GlesBufferEndFrame(&context);
        return ok;
    };
    frame();
    const uint32_t uploads = context.buffers->uploads;
    uint64_t allocs = s_allocs.load();
    for (auto _ : state)
        if (!frame()) {
            state.SkipWithError("upload failed");
            break;
        }
    state.counters["uploads after the first frame"] = double(context.buffers->uploads - uploads);
    state.counters["allocs/frame"] =
        double(s_allocs.load() - allocs) / double(state.iterations() ? state.iterations() : 1);
    GlesBufferShutdown(&context);
    GlesSetCallbacks(DdiCallbacks{});
    s_geosets.clear();
}
BENCHMARK(BM_StaticGeosets1000)->Unit(benchmark::kMicrosecond);

struct SortInput {
    std::vector<float> depths;
    std::vector<uint16_t> indices;
};
const SortInput& Triangles10000() {
    static const SortInput input = [] {
        SortInput in;
        std::mt19937 random(10000);
        std::uniform_real_distribution<float> depth(-50.0f, 50.0f);
        in.depths.resize(6000);
        for (float& d : in.depths)
            d = depth(random);
        in.indices.resize(30000);
        for (uint16_t& index : in.indices)
            index = uint16_t(random() % in.depths.size());
        return in;
    }();
    return input;
}

void BM_TriangleSort10000(benchmark::State& state) {
    const SortInput& in = Triangles10000();
    std::vector<uint16_t> indices;
    TArray<TriangleSortEntry> scratch;
    for (auto _ : state) {
        state.PauseTiming();
        indices = in.indices;
        state.ResumeTiming();
        TriangleSort(indices.data(), 10000, in.depths.data(), TRIANGLE_KEY_SUM, &scratch);
        benchmark::DoNotOptimize(indices.data());
    }
}
BENCHMARK(BM_TriangleSort10000)->Unit(benchmark::kMicrosecond);

// The peer: std::sort of the triangles with the shared comparison.
void BM_LibrarySort10000(benchmark::State& state) {
    const SortInput& in = Triangles10000();
    struct Triangle {
        uint16_t index[3];
    };
    std::vector<Triangle> triangles(10000);
    const float* depths = in.depths.data();
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(triangles.data(), in.indices.data(), in.indices.size() * 2);
        state.ResumeTiming();
        // a before b when the comparison says a sorts before b.
        std::sort(triangles.begin(), triangles.end(),
                  [depths](const Triangle& a, const Triangle& b) {
                      return TriangleCompareSum(b.index, a.index, depths) != 0;
                  });
        benchmark::DoNotOptimize(triangles.data());
    }
}
BENCHMARK(BM_LibrarySort10000)->Unit(benchmark::kMicrosecond);

// A 200-instruction pixel shader 2.0: texld from two samplers, then a chain
// of mad, mul, add, cmp and dp3 over temporaries and constants.
std::vector<uint32_t> PixelShader200() {
    const auto reg = [](uint32_t type, uint32_t n) {
        return 0x80000000u | (type & 7) << 28 | (type & 0x18) << 8 | n;
    };
    const auto dst = [&](uint32_t type, uint32_t n) { return reg(type, n) | 0xFu << 16; };
    const auto src = [&](uint32_t type, uint32_t n) { return reg(type, n) | 0xE4u << 16; };
    std::vector<uint32_t> t = {0xFFFF0200};
    for (uint32_t s = 0; s < 2; ++s)
        t.insert(t.end(), {31, 0x80000000u | 2u << 27, dst(10, s), 31, 0x80000000u, dst(3, s)});
    for (uint32_t c = 0; c < 8; ++c)
        t.insert(t.end(), {81, dst(2, c), 0x3F000000u, 0x3E800000u, 0x3F800000u, 0});
    t.insert(t.end(), {66, dst(0, 0), src(3, 0), src(10, 0), 66, dst(0, 1), src(3, 1), src(10, 1)});
    for (uint32_t k = 0; k < 197; ++k) {
        const uint32_t r = k % 6, a = (k + 1) % 6 < 2 ? (k + 1) % 6 : 0, c = k % 8;
        switch (k % 5) {
            case 0:
                t.insert(t.end(), {4, dst(0, r), src(0, a), src(2, c), src(0, 1)});
                break;
            case 1:
                t.insert(t.end(), {5, dst(0, r), src(0, a), src(2, c)});
                break;
            case 2:
                t.insert(t.end(), {2, dst(0, r), src(0, 0), src(2, c)});
                break;
            case 3:
                t.insert(t.end(), {88, dst(0, r), src(0, 1), src(0, 0), src(2, c)});
                break;
            default:
                t.insert(t.end(), {8, dst(0, r), src(0, 0), src(2, c)});
                break;
        }
    }
    t.insert(t.end(), {1, dst(8, 0), src(0, 2), 0xFFFF});
    return t;
}

void BM_TranslatePixelShader200(benchmark::State& state) {
    const std::vector<uint32_t> tokens = PixelShader200();
    GlesShaderSource source;
    source.tokens = tokens.data();
    source.tokenCount = tokens.size();
    for (auto _ : state) {
        std::string text = GlesTranslateShader(source);
        if (text.empty()) {
            state.SkipWithError("translation failed");
            break;
        }
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(BM_TranslatePixelShader200)->Unit(benchmark::kMicrosecond);

// Mesa's compiler on a headless context: create, source, compile, status,
// delete.
class CBenchMesaCompiler {
public:
    CBenchMesaCompiler() {
        void* egl = dlopen("libEGL.so.1", RTLD_NOW | RTLD_LOCAL);
        using GetProc = void* (*)(const char*);
        GetProc getProc =
            egl ? reinterpret_cast<GetProc>(dlsym(egl, "eglGetProcAddress")) : nullptr;
        if (!m_context.Ok() || !getProc)
            return;
        m_createShader = reinterpret_cast<GLuint (*)(GLenum)>(getProc("glCreateShader"));
        m_shaderSource =
            reinterpret_cast<void (*)(GLuint, GLsizei, const GLchar* const*, const GLint*)>(
                getProc("glShaderSource"));
        m_compileShader = reinterpret_cast<void (*)(GLuint)>(getProc("glCompileShader"));
        m_getShaderiv =
            reinterpret_cast<void (*)(GLuint, GLenum, GLint*)>(getProc("glGetShaderiv"));
        m_deleteShader = reinterpret_cast<void (*)(GLuint)>(getProc("glDeleteShader"));
    }
    bool Ok() const {
        return m_deleteShader != nullptr;
    }
    bool Compile(const std::string& text, GLenum type) {
        const GLchar* textPointer = text.c_str();
        const GLint length = GLint(text.size());
        const GLuint shader = m_createShader(type);
        m_shaderSource(shader, 1, &textPointer, &length);
        m_compileShader(shader);
        GLint ok = 0;
        m_getShaderiv(shader, GL_COMPILE_STATUS, &ok);
        m_deleteShader(shader);
        return ok != 0;
    }

private:
    CHeadlessGl m_context;
    GLuint (*m_createShader)(GLenum) = nullptr;
    void (*m_shaderSource)(GLuint, GLsizei, const GLchar* const*, const GLint*) = nullptr;
    void (*m_compileShader)(GLuint) = nullptr;
    void (*m_getShaderiv)(GLuint, GLenum, GLint*) = nullptr;
    void (*m_deleteShader)(GLuint) = nullptr;
};

// The peer: Mesa compiling the translated text.
void BM_MesaCompilePixelShader200(benchmark::State& state) {
    CBenchMesaCompiler mesa;
    if (!mesa.Ok()) {
        state.SkipWithError("no headless GLES context");
        return;
    }
    const std::vector<uint32_t> tokens = PixelShader200();
    GlesShaderSource source;
    source.tokens = tokens.data();
    source.tokenCount = tokens.size();
    const std::string text = GlesTranslateShader(source);
    // Each compile gets a text of its own so that Mesa's shader cache
    // cannot answer from an earlier one.
    uint64_t serial = 0;
    for (auto _ : state) {
        if (!mesa.Compile(text + "// " + std::to_string(++serial) + "\n", GL_FRAGMENT_SHADER)) {
            state.SkipWithError("Mesa refused the text");
            break;
        }
    }
}
BENCHMARK(BM_MesaCompilePixelShader200)->Unit(benchmark::kMicrosecond);

// 200 vertex-shader keys of the generator: light counts, fogs, lighting
// flags, formats and generation words in turn.
struct BenchVsKey {
    uint32_t word, fvf;
    std::vector<uint32_t> texGens;
};
std::vector<BenchVsKey> BenchVsKeys200() {
    static const uint32_t formats[] = {0x105, 0x107, 0x10D, 0x141, 0x305};
    static const uint32_t gens[][2] = {{0x0, 0xFFFFFFFF}, {0x22b, 0x2c},  {0x2228, 0x1b},
                                       {0x8000, 0x39},    {0x20028, 0x3}, {0x40b, 0x0d}};
    std::vector<BenchVsKey> keys;
    for (uint32_t k = 0; k < 200; ++k) {
        const uint32_t flags = (k & 1 ? SHADER_VS_DIFFUSE : 0) | (k & 2 ? SHADER_VS_DUAL : 0) |
                               (k & 4 ? SHADER_VS_WRAPPED : 0) |
                               (k % 7 == 0 ? SHADER_VS_FACING : 0);
        const uint32_t word = flags | (k % 3) << 6 | (k / 3 % 4) << 3 | (k / 12 % 5);
        const auto& g = gens[k % 6];
        keys.push_back({word, formats[k % 5], {g[0], g[1]}});
    }
    return keys;
}

void BM_GenerateTranslateVertexKeys200(benchmark::State& state) {
    const std::vector<BenchVsKey> keys = BenchVsKeys200();
    std::vector<uint32_t> tokens, map;
    for (auto _ : state) {
        for (const BenchVsKey& key : keys) {
            if (!GlesGenerateVertexShader(tokens, map, key.word, key.fvf, 2, key.texGens.data(),
                                          20)) {
                state.SkipWithError("a key was refused");
                return;
            }
            std::string text = GlesVertexShaderText(tokens, map, key.fvf);
            benchmark::DoNotOptimize(text.data());
        }
    }
}
BENCHMARK(BM_GenerateTranslateVertexKeys200)->Unit(benchmark::kMicrosecond);

// The peer: Mesa compiling the 200 texts.
void BM_MesaCompileVertexKeys200(benchmark::State& state) {
    CBenchMesaCompiler mesa;
    if (!mesa.Ok()) {
        state.SkipWithError("no headless GLES context");
        return;
    }
    std::vector<std::string> texts;
    std::vector<uint32_t> tokens, map;
    for (const BenchVsKey& key : BenchVsKeys200()) {
        GlesGenerateVertexShader(tokens, map, key.word, key.fvf, 2, key.texGens.data(), 20);
        texts.push_back(GlesVertexShaderText(tokens, map, key.fvf));
    }
    uint64_t serial = 0;
    for (auto _ : state) {
        ++serial;
        for (const std::string& text : texts) {
            if (!mesa.Compile(text + "// " + std::to_string(serial) + "\n", GL_VERTEX_SHADER)) {
                state.SkipWithError("Mesa refused a text");
                return;
            }
        }
    }
}
BENCHMARK(BM_MesaCompileVertexKeys200)->Unit(benchmark::kMillisecond);

// Program choice for a draw with everything cached, on a GL table whose
// entries do nothing but name objects and report success: one stage
// material, its pass begun, the same draw chosen again and again. Its peer
// is one std::unordered_map lookup of the (fragment, vertex) pair.
GLint BenchGlLocation(GLuint, const GLchar*) {
    return 3;
}
const GrGlApi& BenchGlTable() {
    static const GrGlApi table = [] {
        GrGlApi api = NullGlApiCompiling();
        api.glGetUniformLocation = BenchGlLocation;
        return api;
    }();
    return table;
}
bool BenchGetPass(uint32_t, uint32_t pass, uint32_t* stageCounts, DdiStageDef* stages,
                  uint32_t* flags, uint32_t* flip, uint32_t* lastPass) {
    *flags = *flip = 0;
    if (pass > 0)
        return false;
    constexpr uint32_t none = 0xFFFFFFFF;
    stageCounts[0] = 2;
    stages[0] = {0x3 | 0x400, 13, 13, 0, 0, 0, none, {none, none}};
    stages[1] = {0, 0, 0, 0, none, none, none, {none, none}};
    *lastPass = 1;
    return true;
}

void BM_SelectProgramCached(benchmark::State& state) {
    const GrGlApi* previous = GrGlApiInstall(&BenchGlTable());
    DdiCallbacks callbacks{};
    callbacks.ShaderGetPass = BenchGetPass;
    GlesSetCallbacks(callbacks);
    {
        GlContext context;
        context.fog.enabled = 1;
        GlesPassOutputs out;
        bool last = false;
        GlesMaterialBeginPass(&context, 1, 0, &out, &last);
        GlesMaterialSelectForDraw(&context, 0, 0x105, 2, 1, nullptr, 0);
        const uint64_t before = s_allocs.load();
        for (auto _ : state) {
            const GlesProgram* record =
                GlesMaterialSelectForDraw(&context, 0, 0x105, 2, 1, nullptr, 0);
            benchmark::DoNotOptimize(record->builtins[SHADER_CONST_WORLD_VIEW_PROJ]);
        }
        state.counters["allocs"] = double(s_allocs.load() - before);
        GlesMaterialDestroyAll(&context);
    }
    GlesSetCallbacks(DdiCallbacks{});
    GrGlApiInstall(previous);
}
BENCHMARK(BM_SelectProgramCached);

// The peer: one lookup of a (fragment, vertex) pair among a material's
// programs.
void BM_UnorderedMapPairLookup(benchmark::State& state) {
    std::unordered_map<uint64_t, GLuint> programs;
    for (uint32_t k = 1; k <= 4; ++k)
        programs.emplace(uint64_t(k) << 32 | (k + 10), k);
    uint64_t key = uint64_t(2) << 32 | 12;
    for (auto _ : state) {
        benchmark::DoNotOptimize(key);
        benchmark::DoNotOptimize(programs.find(key)->second);
    }
}
BENCHMARK(BM_UnorderedMapPairLookup);

// ---- Draw batches ----
//
// The draw loop on a pbuffer with a 1 x 1 scissor (rasterising does not
// dominate): 2,000 quads of one material in one batch, and 200 materials of
// 10 quads each, against a plain GL loop drawing the same quads with the
// same vertex array and programs (the ones the batch left bound). Per draw:
// items_per_second; a steady batch allocates nothing.

constexpr uint32_t kBenchQuadFvf = GR_FVF_POSITION | GR_FVF_DIFFUSE;
const float kBenchIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
std::vector<uint8_t> s_quadVertices;
const uint16_t kBenchQuadIndices[6] = {0, 1, 2, 0, 2, 3};

DdiCallbacks BenchDrawCallbacks() {
    DdiCallbacks cb{};
    cb.GeosetGetIndices = [](uint32_t, uint32_t* count, const uint16_t** indices,
                             uint32_t* vertexCount) {
        *count = 6;
        *indices = kBenchQuadIndices;
        *vertexCount = 4;
    };
    cb.GeosetGetVertices = [](uint32_t, uint32_t* count, const void** vertices, uint32_t* fvf) {
        *count = 4;
        *vertices = s_quadVertices.data();
        *fvf = kBenchQuadFvf;
    };
    cb.FvfConvertSimple = ConvertFvfSimple;
    cb.IdMarkResident = [](uint32_t, uint32_t, uint32_t) {};
    cb.GetFrustumMatrices = [](uint32_t, float view[16], float projection[16], Coord3f* eye) {
        std::memcpy(view, kBenchIdentity, sizeof(kBenchIdentity));
        std::memcpy(projection, kBenchIdentity, sizeof(kBenchIdentity));
        *eye = {0, 0, -1};
    };
    cb.GetBoneMatrices4x4 = [](uint32_t, uint32_t, uint32_t* count, const float** matrices) {
        *count = 1;
        *matrices = kBenchIdentity;
    };
    cb.ShaderGetPass = [](uint32_t, uint32_t pass, uint32_t* stageCounts, DdiStageDef* stages,
                          uint32_t* flags, uint32_t* flip, uint32_t* lastPass) {
        *flags = *flip = 0;
        if (pass > 0)
            return false;
        constexpr uint32_t none = 0xFFFFFFFF;
        stageCounts[0] = 2;
        stages[0] = {0x30, 0, 0, 0, none, 0, none, {none, none}};  // the vertex colour
        stages[1] = {0, 0, 0, 0, none, none, none, {none, none}};
        *lastPass = 1;
        return true;
    };
    return cb;
}

// A batch of `materials` x `draws` quad draws, each material's draws
// together.
std::vector<uint32_t> BenchDrawBatch(uint32_t materials, uint32_t draws) {
    std::vector<uint8_t> bytes;
    auto append = [&](const auto& record) {
        const auto* p = reinterpret_cast<const uint8_t*>(&record);
        bytes.insert(bytes.end(), p, p + sizeof(record));
    };
    DdiCmdDrawBatch header{};
    header.hdr = {sizeof(header), DDI_CMD_DRAW_BATCH};
    append(header);
    for (uint32_t m = 0; m < materials; ++m) {
        DdiCmdSetShader shader{};
        shader.hdr = {sizeof(shader), DDI_CMD_SET_SHADER};
        shader.shaderId = 1 + m;
        append(shader);
        for (uint32_t d = 0; d < draws; ++d) {
            DdiCmdDraw draw{};
            draw.hdr = {sizeof(draw), DDI_CMD_DRAW_GEOSET};
            draw.modelId = 1;
            draw.geometryId = 1;
            draw.frustumId = 1;
            draw.color = 0xFFFFFFFF;
            append(draw);
        }
    }
    const auto size = uint32_t(bytes.size());
    std::memcpy(bytes.data() + offsetof(DdiCmdDrawBatch, batchBytes), &size, 4);
    std::vector<uint32_t> words(size / 4);
    std::memcpy(words.data(), bytes.data(), size);
    return words;
}

// A GL context with the back end's state and the draw callbacks, a 1 x 1
// scissor; the batch drawn once so that everything it makes is made.
class CBenchDraws {
public:
    CBenchDraws(uint32_t materials, uint32_t draws) : m_batch(BenchDrawBatch(materials, draws)) {
        if (!m_gl.Ok())
            return;
        s_quadVertices.clear();
        const float corners[4][3] = {{-1, -1, 0.5f}, {1, -1, 0.5f}, {1, 1, 0.5f}, {-1, 1, 0.5f}};
        for (const auto& corner : corners) {
            const auto* p = reinterpret_cast<const uint8_t*>(corner);
            s_quadVertices.insert(s_quadVertices.end(), p, p + 12);
            s_quadVertices.insert(s_quadVertices.end(), {0x40, 0x80, 0xC0, 0xFF});
        }
        GlesSetCallbacks(BenchDrawCallbacks());
        GlesRenderStateInit(&m_context);
        GlesDrawResetState(&m_context);
        const GrGlApi& gl = GrGlApiGet();
        gl.glEnable(GL_SCISSOR_TEST);
        gl.glScissor(0, 0, 1, 1);
        m_ok = Draw() == DDI_RESULT_OK;
        gl.glFinish();
    }
    ~CBenchDraws() {
        GlesMaterialDestroyAll(&m_context);
        GlesBufferShutdown(&m_context);
        GlesTexDestroyAll(&m_context);
        GlesRenderStateShutdown(&m_context);
        GlesDrawShutdown(&m_context);
        GlesSetCallbacks(DdiCallbacks{});
    }
    CBenchDraws(const CBenchDraws&) = delete;
    CBenchDraws& operator=(const CBenchDraws&) = delete;
    bool Ok() const {
        return m_ok;
    }
    uint32_t Draw() {
        return GlesDrawBatch(&m_context, reinterpret_cast<const DdiCmdDrawBatch*>(m_batch.data()),
                             uint32_t(m_batch.size() * 4));
    }
    GlContext& Context() {
        return m_context;
    }

private:
    CHeadlessGl m_gl;
    GlContext m_context;
    std::vector<uint32_t> m_batch;
    bool m_ok = false;
};

void BenchBatch(benchmark::State& state, uint32_t materials, uint32_t draws) {
    CBenchDraws bench(materials, draws);
    if (!bench.Ok()) {
        state.SkipWithError("no GLES context or the batch failed");
        return;
    }
    const GrGlApi& gl = GrGlApiGet();
    bench.Draw();
    gl.glFinish();
    const uint64_t allocs = s_allocs.load();
    for (auto _ : state) {
        bench.Draw();
        gl.glFinish();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * materials * draws);
    state.counters["allocs/batch"] =
        double(s_allocs.load() - allocs) / double(state.iterations() ? state.iterations() : 1);
}

// The peer: the same draws as glDrawElements on the vertex array and
// programs the batch left bound, a program change per material.
void PlainDraws(benchmark::State& state, uint32_t materials, uint32_t draws) {
    CBenchDraws bench(materials, draws);
    if (!bench.Ok()) {
        state.SkipWithError("no GLES context or the batch failed");
        return;
    }
    const GrGlApi& gl = GrGlApiGet();
    // Every material's program of the shader pair it drew with (the cache
    // shares the shaders).
    std::vector<GLuint> programs;
    const GlesDrawSelection& selected = GlesMaterials(&bench.Context()).selected;
    for (CGlesMaterial* material : GlesMaterials(&bench.Context()).shaderArray)
        if (material)
            programs.push_back(
                material->Program(selected.fragmentShader, selected.vertexShader).program);
    uint32_t first = 0, count = 0;
    const Dx9BufferAlloc* indices =
        bench.Context().buffers->geosets[1].cachedIndex;  // the quad's upload
    GlesBufferDrawRange(indices, &first, &count);
    const auto* offset = reinterpret_cast<const void*>(uintptr_t(first) * 2);
    const uint64_t allocs = s_allocs.load();
    for (auto _ : state) {
        for (uint32_t m = 0; m < materials; ++m) {
            if (materials > 1)
                gl.glUseProgram(programs[m]);
            for (uint32_t d = 0; d < draws; ++d)
                gl.glDrawElements(GL_TRIANGLES, GLsizei(count), GL_UNSIGNED_SHORT, offset);
        }
        gl.glFinish();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * materials * draws);
    state.counters["allocs/batch"] =
        double(s_allocs.load() - allocs) / double(state.iterations() ? state.iterations() : 1);
}

void BM_Batch2000Quads(benchmark::State& state) {
    BenchBatch(state, 1, 2000);
}
BENCHMARK(BM_Batch2000Quads)->Unit(benchmark::kMicrosecond);
void BM_PlainGl2000Quads(benchmark::State& state) {
    PlainDraws(state, 1, 2000);
}
BENCHMARK(BM_PlainGl2000Quads)->Unit(benchmark::kMicrosecond);
void BM_Batch200MaterialsBy10(benchmark::State& state) {
    BenchBatch(state, 200, 10);
}
BENCHMARK(BM_Batch200MaterialsBy10)->Unit(benchmark::kMicrosecond);
void BM_PlainGl200ProgramsBy10(benchmark::State& state) {
    PlainDraws(state, 200, 10);
}
BENCHMARK(BM_PlainGl200ProgramsBy10)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
