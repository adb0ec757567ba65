// The EGL and GLES entry-point table, bound from the system's libraries.
#include "Engine/Gr/Window/GrGlApi.h"

#include "Base/Rtl/Log.h"

#include <dlfcn.h>

namespace {

// Loads the EGL and GLES libraries on first use and keeps their entry points in one table shared
// by later callers. A table set through GrGlApiInstall takes precedence and avoids the loading. A
// failed binding leaves the shared table empty, so callers ask GrGlApiIsBound before calling
// through it.
GrGlApi s_bound;
bool s_tried;
bool s_boundOk;
const GrGlApi* s_installed;

using GetProcAddressProc = void (*(*)(const char*))();

template <class T>
bool Take(T& entry, void* egl, void* gles, GetProcAddressProc getProcAddress, const char* name) {
    // Core entry points come from the libraries themselves; extensions and
    // anything newer than the library's own exports through EGL.
    void* address = dlsym(egl, name);
    if (!address)
        address = dlsym(gles, name);
    if (!address)
        address = reinterpret_cast<void*>(getProcAddress(name));
    // Stored even when null, so an entry that was not found reads as null in the table.
    entry = reinterpret_cast<T>(address);
    return address != nullptr;
}

void Bind() {
    // Set before loading, so a failure is neither retried nor logged again by later calls.
    s_tried = true;
    void* egl = dlopen("libEGL.so.1", RTLD_NOW | RTLD_LOCAL);
    void* gles = egl ? dlopen("libGLESv2.so.2", RTLD_NOW | RTLD_LOCAL) : nullptr;
    if (!egl || !gles) {
        // GLES is not tried once EGL has failed, so dlerror still describes the library named
        // here.
        LogMsg(LOG_ERROR, "GL binding: %s cannot be loaded (%s)",
               egl ? "libGLESv2.so.2" : "libEGL.so.1", dlerror());
        if (egl)
            dlclose(egl);
        return;
    }
    auto getProcAddress = reinterpret_cast<GetProcAddressProc>(dlsym(egl, "eglGetProcAddress"));
    if (!getProcAddress) {
        LogMsg(LOG_ERROR, "GL binding: libEGL.so.1 has no eglGetProcAddress");
        return;
    }
    // Filled aside and copied only when complete: one missing required entry leaves s_bound
    // untouched. The loop of takes goes on after a miss, so the log names each one.
    GrGlApi api{};
    bool ok = true;
#define GR_GL_API_TAKE(ret, name, params, args)                    \
    if (!Take(api.name, egl, gles, getProcAddress, #name)) {       \
        LogMsg(LOG_ERROR, "GL binding: no entry point %s", #name); \
        ok = false;                                                \
    }
    GR_GL_API_EGL(GR_GL_API_TAKE)
    GR_GL_API_GL(GR_GL_API_TAKE)
#undef GR_GL_API_TAKE
    // Optional entries: the core name, else the extension's.
#define GR_GL_API_TAKE_OPTIONAL(ret, name, params, args)   \
    if (!Take(api.name, egl, gles, getProcAddress, #name)) \
        Take(api.name, egl, gles, getProcAddress, #name "KHR");
    GR_GL_API_OPTIONAL(GR_GL_API_TAKE_OPTIONAL)
#undef GR_GL_API_TAKE_OPTIONAL
    // The libraries stay loaded for the process: entry points outlive any
    // one device.
    if (ok) {
        s_bound = api;
        s_boundOk = true;
    }
}

}  // namespace

const GrGlApi& GrGlApiGet() {
    if (s_installed)
        return *s_installed;
    if (!s_tried)
        Bind();
    return s_bound;
}

bool GrGlApiIsBound() {
    // Asking may itself load the libraries, and an installed table is judged in place of the bound
    // one.
    return GrGlApiGet().eglGetError != nullptr;
}

// Returns the previous table so that the caller can put it back; null returns to the bound one.
const GrGlApi* GrGlApiInstall(const GrGlApi* api) {
    const GrGlApi* previous = s_installed;
    s_installed = api;
    return previous;
}

const char* GrEglErrorText(EGLint error) {
    switch (error) {
// The # operator takes the constant's name before expansion, so the text is the name and not its
// number.
#define GR_EGL_ERROR(code) \
    case code:             \
        return #code;
        GR_EGL_ERROR(EGL_SUCCESS)
        GR_EGL_ERROR(EGL_NOT_INITIALIZED)
        GR_EGL_ERROR(EGL_BAD_ACCESS)
        GR_EGL_ERROR(EGL_BAD_ALLOC)
        GR_EGL_ERROR(EGL_BAD_ATTRIBUTE)
        GR_EGL_ERROR(EGL_BAD_CONFIG)
        GR_EGL_ERROR(EGL_BAD_CONTEXT)
        GR_EGL_ERROR(EGL_BAD_CURRENT_SURFACE)
        GR_EGL_ERROR(EGL_BAD_DISPLAY)
        GR_EGL_ERROR(EGL_BAD_MATCH)
        GR_EGL_ERROR(EGL_BAD_NATIVE_PIXMAP)
        GR_EGL_ERROR(EGL_BAD_NATIVE_WINDOW)
        GR_EGL_ERROR(EGL_BAD_PARAMETER)
        GR_EGL_ERROR(EGL_BAD_SURFACE)
        GR_EGL_ERROR(EGL_CONTEXT_LOST)
#undef GR_EGL_ERROR
        default:
            return "an unknown EGL error";
    }
}
