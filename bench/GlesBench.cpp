// The GLES back end's empty frame (begin with a clear, end the sub-frame,
// end the frame with its swap) on a 1 x 1 pbuffer, through the graphics
// device, against a plain EGL/GL loop making the same GL and EGL calls on a
// pbuffer of its own. Both run on the system's Mesa (llvmpipe); the device's
// frame also counts its heap allocations, which should be none.
#include "Engine/Gr/Ddi.h"
#include "Engine/Gr/Gles3/GlesDdi.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/Window/GrGlApi.h"
#include "Engine/Gr/Window/GrWindow.h"
#include "bench/AllocCount.h"

#include <benchmark/benchmark.h>

#include <chrono>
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

// The peer: the device's calls for the same frame, made directly.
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
        gl.glEnable(GL_SCISSOR_TEST);
        gl.glClear(GL_COLOR_BUFFER_BIT);
        gl.glDisable(GL_SCISSOR_TEST);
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

}  // namespace

BENCHMARK_MAIN();
