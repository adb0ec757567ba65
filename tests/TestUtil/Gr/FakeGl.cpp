// The recording fake GL.
#include "tests/TestUtil/Gr/FakeGl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <type_traits>

namespace {

// The one live fake. GL and EGL entries are plain function pointers with no user argument, so they
// reach their state through this. It is set in the constructor before the table is installed and
// cleared in the destructor after the old table is back.
CFakeGl* s_fake;
// The next context or surface handle. The constructor does not reset it, so handles keep rising
// from one fake to the next and a stale handle does not match a surface of a later fake.
uintptr_t s_nextObject = 0x100;

template <class T>
std::string Arg(T value) {
    char text[32];
    // Pointers are tested first because they do not convert to long long with static_cast.
    // Printing only "ptr" or "null" keeps addresses, which change between runs, out of the
    // expected texts. EGL handles that are pointers print this way too.
    if constexpr (std::is_pointer_v<T>) {
        return value ? "ptr" : "null";
    } else if constexpr (std::is_floating_point_v<T>) {
        std::snprintf(text, sizeof(text), "%g", double(value));
    } else {
        long long v = static_cast<long long>(value);
        // The comparison is signed, so negative values stay decimal: -1 gives "-1", 255 gives
        // "255" and 256 gives "0x100".
        if (v >= 256)
            std::snprintf(text, sizeof(text), "0x%llx", v);
        else
            std::snprintf(text, sizeof(text), "%lld", v);
    }
    return text;
}

template <class... A>
void Record(const char* name, A... args) {
    std::string call = std::string(name) + "(";
    // The fold below runs left to right and puts ", " before each argument but the first:
    // Record("f", 1, 300) adds "f(1, 0x12c)". With no arguments it does nothing and the text is
    // "f()".
    bool first = true;
    ((call += (first ? "" : ", ") + Arg(args), first = false), ...);
    s_fake->calls.push_back(call + ")");
}

// The answer of a generic entry: null for pointers, nothing for void, else 1, which is both
// EGL_TRUE and GL_TRUE.
template <class R>
R Default() {
    if constexpr (std::is_pointer_v<R>)
        return nullptr;
    else if constexpr (std::is_void_v<R>)
        return;
    else
        return R(1);
}

void* Object() {
    return reinterpret_cast<void*>(s_nextObject++);
}

// Non-zero, so that it differs from EGL_NO_DISPLAY. It is kept as an integer because a constant
// expression cannot hold a reinterpret_cast to a pointer.
constexpr uintptr_t DISPLAY = 0xD15;

EGLint FakeEglGetError() {
    // Reading the error resets it, as in EGL, so a second query answers EGL_SUCCESS until
    // something fails again. The query itself is not recorded.
    EGLint error = s_fake->eglError;
    s_fake->eglError = EGL_SUCCESS;
    return error;
}
EGLBoolean FakeEglInitialize(EGLDisplay display, EGLint* major, EGLint* minor) {
    Record("eglInitialize", display);
    // A refused initialization leaves the version outputs untouched and queues the error for the
    // next eglGetError.
    if (!s_fake->initializeOk) {
        s_fake->eglError = EGL_NOT_INITIALIZED;
        return EGL_FALSE;
    }
    *major = 1;
    *minor = 5;
    return EGL_TRUE;
}
const char* FakeEglQueryString(EGLDisplay display, EGLint name) {
    Record("eglQueryString", display, name);
    // EGL answers client extensions for EGL_NO_DISPLAY, so `clientExtensions` goes only to that
    // pair of arguments.
    return display == EGL_NO_DISPLAY && name == EGL_EXTENSIONS ? s_fake->clientExtensions : "";
}
EGLDisplay FakeEglGetPlatformDisplay(EGLenum platform, void* native, const EGLAttrib* attributes) {
    Record("eglGetPlatformDisplay", platform, native, attributes);
    return reinterpret_cast<EGLDisplay>(DISPLAY);
}
EGLBoolean FakeEglGetConfigs(EGLDisplay display, EGLConfig* configs, EGLint size, EGLint* count) {
    Record("eglGetConfigs", display, configs, size);
    EGLint n = EGLint(s_fake->configs.size());
    // A null array asks for the total alone, which lets a caller size its array and call again.
    // With an array, the count is cut to what fits: 4 configs and a size of 2 give 2.
    if (!configs) {
        *count = n;
        return EGL_TRUE;
    }
    *count = std::min(n, size);
    // A config's handle is its index plus one, so the first is not the null EGL_NO_CONFIG_KHR.
    // FakeEglGetConfigAttrib undoes this.
    for (EGLint i = 0; i < *count; ++i)
        configs[i] = reinterpret_cast<EGLConfig>(uintptr_t(i + 1));
    return EGL_TRUE;
}
EGLBoolean FakeEglGetConfigAttrib(EGLDisplay, EGLConfig config, EGLint attribute, EGLint* value) {
    // A null handle wraps round to the largest size_t here, so the one range test below refuses it
    // together with handles past the end.
    size_t index = reinterpret_cast<uintptr_t>(config) - 1;
    if (index >= s_fake->configs.size())
        return EGL_FALSE;
    const GrEglConfigRecord& c = s_fake->configs[index];
    switch (attribute) {
        case EGL_SURFACE_TYPE:
            *value = c.surfaceType;
            break;
        case EGL_RENDERABLE_TYPE:
            *value = c.renderableType;
            break;
        case EGL_RED_SIZE:
            *value = c.red;
            break;
        case EGL_GREEN_SIZE:
            *value = c.green;
            break;
        case EGL_BLUE_SIZE:
            *value = c.blue;
            break;
        case EGL_ALPHA_SIZE:
            *value = c.alpha;
            break;
        case EGL_DEPTH_SIZE:
            *value = c.depth;
            break;
        case EGL_STENCIL_SIZE:
            *value = c.stencil;
            break;
        case EGL_SAMPLES:
            *value = c.samples;
            break;
        case EGL_NATIVE_VISUAL_ID:
            *value = c.visualId;
            break;
        default:
            // An attribute the record does not hold fails and leaves the value as the caller had
            // it.
            return EGL_FALSE;
    }
    return EGL_TRUE;
}
EGLContext FakeEglCreateContext(EGLDisplay display, EGLConfig config, EGLContext share,
                                const EGLint* attributes) {
    // The config is recorded as a number, not as "ptr", so a test can see which one was chosen:
    // "1" is configs[0].
    Record("eglCreateContext", display, reinterpret_cast<uintptr_t>(config), share, attributes);
    return Object();
}
EGLSurface FakeEglCreatePbufferSurface(EGLDisplay display, EGLConfig config,
                                       const EGLint* attributes) {
    EGLint width = 0, height = 0;
    // The list is name and value pairs ended by EGL_NONE, hence the step of two. A null list, or a
    // size that is not named, leaves 0. For example EGL_WIDTH, 64, EGL_HEIGHT, 32, EGL_NONE gives
    // 64 and 32.
    for (const EGLint* a = attributes; a && *a != EGL_NONE; a += 2) {
        if (a[0] == EGL_WIDTH)
            width = a[1];
        else if (a[0] == EGL_HEIGHT)
            height = a[1];
    }
    // Recorded after the list is read, so that the text shows the size and not just a pointer.
    Record("eglCreatePbufferSurface", display, reinterpret_cast<uintptr_t>(config), width, height);
    EGLSurface surface = Object();
    s_fake->surfaces[surface] = {width, height};
    return surface;
}
EGLBoolean FakeEglDestroySurface(EGLDisplay display, EGLSurface surface) {
    Record("eglDestroySurface", display, surface);
    // erase returns how many entries it removed, so an unknown surface, or one destroyed twice,
    // answers EGL_FALSE.
    return s_fake->surfaces.erase(surface) ? EGL_TRUE : EGL_FALSE;
}
// What is current lives outside CFakeGl, so the constructor must reset both values. Otherwise a
// new fake would begin with the surface and context of the last one.
EGLSurface s_current = EGL_NO_SURFACE;
EGLContext s_currentContext = EGL_NO_CONTEXT;
EGLBoolean FakeEglMakeCurrent(EGLDisplay display, EGLSurface draw, EGLSurface read,
                              EGLContext context) {
    Record("eglMakeCurrent", display, draw, read, context);
    // Only the draw surface is kept, and FakeEglGetCurrentSurface answers it whichever surface is
    // asked for.
    s_current = draw;
    s_currentContext = context;
    return EGL_TRUE;
}
EGLBoolean FakeEglQuerySurface(EGLDisplay, EGLSurface surface, EGLint attribute, EGLint* value) {
    auto found = s_fake->surfaces.find(surface);
    if (found == s_fake->surfaces.end())
        return EGL_FALSE;
    if (attribute == EGL_WIDTH)
        *value = found->second.first;
    else if (attribute == EGL_HEIGHT)
        *value = found->second.second;
    else
        return EGL_FALSE;
    return EGL_TRUE;
}
EGLSurface FakeEglGetCurrentSurface(EGLint) {
    return s_current;
}
EGLContext FakeEglGetCurrentContext() {
    return s_currentContext;
}
GLenum FakeGlGetError() {
    // Each call takes one error, oldest first, so a caller that loops until GL_NO_ERROR comes to
    // an end. Nothing is recorded, which keeps error checks out of the expected calls.
    if (s_fake->glErrors.empty())
        return GL_NO_ERROR;
    GLenum error = s_fake->glErrors.front();
    s_fake->glErrors.pop_front();
    return error;
}
const GLubyte* FakeGlGetString(GLenum name) {
    Record("glGetString", name);
    return reinterpret_cast<const GLubyte*>(name == GL_VERSION ? "OpenGL ES 3.0 fake" : "fake");
}
void FakeGlGetIntegerv(GLenum name, GLint* values) {
    Record("glGetIntegerv", name);
    *values = name == GL_MAX_TEXTURE_SIZE ? s_fake->maxTextureSize
              : name == GL_NUM_EXTENSIONS ? GLint(s_fake->extensions.size())
                                          : 0;
}
const GLubyte* FakeGlGetStringi(GLenum name, GLuint index) {
    // The index runs up to the count that FakeGlGetIntegerv answers for GL_NUM_EXTENSIONS. The
    // pointer returned is into `extensions`, so it lasts only until the test changes that vector.
    if (name != GL_EXTENSIONS || index >= s_fake->extensions.size())
        return nullptr;
    return reinterpret_cast<const GLubyte*>(s_fake->extensions[index].c_str());
}
void FakeGlReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                      void* pixels) {
    Record("glReadPixels", x, y, width, height, format, type);
    // Four bytes a pixel in tightly packed rows, whatever format and type are asked, so the
    // caller's buffer must hold width * height * 4 bytes.
    auto* out = static_cast<uint8_t*>(pixels);
    for (GLsizei row = 0; row < height; ++row) {
        for (GLsizei column = 0; column < width; ++column) {
            // Coordinates are those of the framebuffer, not of the rectangle: the first pixel of a
            // read at (2, 1) is 0xFFAA0102, in memory 02 01 AA FF on a little-endian machine.
            uint32_t rgba = FakeGlPixel(x + column, y + row);
            std::memcpy(out + (size_t(row) * width + column) * 4, &rgba, 4);
        }
    }
}
void FakeGlGenFramebuffers(GLsizei count, GLuint* names) {
    Record("glGenFramebuffers", count);
    // Framebuffer names start at 7 on every call and leave the shared counter alone, so they do
    // not shift the names of other objects.
    for (GLsizei i = 0; i < count; ++i)
        names[i] = GLuint(7 + i);
}

// Names of buffers, vertex arrays, samplers and textures: one counter from
// 1 up, so that every object the back end makes has a name of its own.
void GenNames(const char* name, GLsizei count, GLuint* names) {
    // The caller passes the entry's own name, so the record reads as the real call. The counter is
    // raised before use, which keeps 0 free for "no object".
    Record(name, count);
    for (GLsizei i = 0; i < count; ++i)
        names[i] = ++s_fake->lastName;
}
// The table's signature does not tell a function which entry it serves, so each entry gets a
// function of its own that passes its name as text.
#define FAKE_GL_GEN(entry)                            \
    void Fake_##entry(GLsizei count, GLuint* names) { \
        GenNames(#entry, count, names);               \
    }
FAKE_GL_GEN(glGenBuffers)
FAKE_GL_GEN(glGenVertexArrays)
FAKE_GL_GEN(glGenSamplers)
FAKE_GL_GEN(glGenTextures)
#undef FAKE_GL_GEN

// An attribute's pointer is a byte offset into the bound buffer: recorded as
// the number.
void FakeGlVertexAttribPointer(GLuint index, GLint size, GLenum type, GLboolean normalized,
                               GLsizei stride, const void* pointer) {
    Record("glVertexAttribPointer", index, size, type, normalized, stride,
           reinterpret_cast<uintptr_t>(pointer));
}

// Mapping answers the fake's own bytes when `mapBuffers` is set, else null.
void* FakeGlMapBufferRange(GLenum target, GLintptr offset, GLsizeiptr length, GLbitfield access) {
    Record("glMapBufferRange", target, offset, length, access);
    if (!s_fake->mapBuffers)
        return nullptr;
    // assign sizes the bytes and zeroes them, so each mapping discards the last one and may leave
    // its pointer dangling. The offset is not applied: mapped[0] is the first byte of the mapped
    // range.
    s_fake->mapped.assign(size_t(length), 0);
    return s_fake->mapped.data();
}

GLuint FakeGlCreateShader(GLenum type) {
    Record("glCreateShader", type);
    const GLuint name = ++s_fake->lastName;
    // The type is kept beside the text because `compile` is given both.
    s_fake->shaders[name] = {type, {}};
    return name;
}
void FakeGlDeleteShader(GLuint shader) {
    Record("glDeleteShader", shader);
    // The text is dropped at once, and a later status query on this name answers 0. `compiled`
    // keeps its own copies.
    s_fake->shaders.erase(shader);
}
void FakeGlShaderSource(GLuint shader, GLsizei count, const GLchar* const* texts,
                        const GLint* lengths) {
    Record("glShaderSource", shader, count);
    // The pieces are joined with nothing between them, as GL does. Without lengths each piece must
    // end in a null. The text goes to `shaders`, not into the record.
    std::string text;
    for (GLsizei i = 0; i < count; ++i)
        text += lengths ? std::string(texts[i], size_t(lengths[i])) : std::string(texts[i]);
    s_fake->shaders[shader].second = text;
}
void FakeGlGetShaderiv(GLuint shader, GLenum name, GLint* value) {
    Record("glGetShaderiv", shader, name);
    *value = 0;
    // An unknown or deleted shader, or any query but the compile status, keeps the 0 written
    // above.
    const auto it = s_fake->shaders.find(shader);
    if (name != GL_COMPILE_STATUS || it == s_fake->shaders.end())
        return;
    // The shader is judged here, as glCompileShader is only recorded. Each status query appends
    // the text again, refused or not, and FakeGlGetUniformLocation searches these texts, so array
    // sizes are known only after the status was asked.
    s_fake->compiled.push_back(it->second.second);
    *value = !s_fake->compile || s_fake->compile(it->second.first, it->second.second);
}
void FakeGlGetInfoLog(const char* text, GLsizei size, GLsizei* length, GLchar* log) {
    // One byte is held back for the terminator: a size of 8 gets 7 characters and a null. A size
    // of 0 makes n -1, which is raised to 0 below, and the log is not touched. The length leaves
    // out the terminator.
    const GLsizei n = std::min<GLsizei>(size - 1, GLsizei(std::strlen(text)));
    if (size > 0) {
        std::memcpy(log, text, size_t(std::max<GLsizei>(n, 0)));
        log[std::max<GLsizei>(n, 0)] = 0;
    }
    if (length)
        *length = std::max<GLsizei>(n, 0);
}
void FakeGlGetShaderInfoLog(GLuint shader, GLsizei size, GLsizei* length, GLchar* log) {
    Record("glGetShaderInfoLog", shader);
    FakeGlGetInfoLog("0:1(1): error: the fake refuses this text", size, length, log);
}
GLuint FakeGlCreateProgram() {
    Record("glCreateProgram");
    return ++s_fake->lastName;
}
void FakeGlGetProgramiv(GLuint program, GLenum name, GLint* value) {
    Record("glGetProgramiv", program, name);
    *value = name == GL_LINK_STATUS ? GLint(s_fake->linkOk) : 0;
}
void FakeGlGetProgramInfoLog(GLuint program, GLsizei size, GLsizei* length, GLchar* log) {
    Record("glGetProgramInfoLog", program);
    FakeGlGetInfoLog("error: the fake refuses to link", size, length, log);
}
void FakeGlBindAttribLocation(GLuint program, GLuint index, const GLchar* name) {
    Record("glBindAttribLocation", program, index);
    // Record would print the name as "ptr", so it is added to the text just pushed, after the
    // closing bracket. This must come straight after Record, while that call is still the last.
    s_fake->calls.back() += std::string(" ") + name;
}
GLint FakeGlGetUniformLocation(GLuint program, const GLchar* name) {
    Record("glGetUniformLocation", program);
    s_fake->calls.back() += std::string(" ") + name;
    // Tested before `uniforms`, so a name listed as missing answers -1 even when it has a
    // location.
    if (s_fake->missingUniforms.count(name))
        return -1;
    // Locations are kept by name alone, so programs share them, and a test may fill `uniforms`
    // beforehand to fix one.
    auto found = s_fake->uniforms.find(name);
    if (found != s_fake->uniforms.end())
        return found->second;
    // An array declared in a compiled text takes a location per element.
    GLint size = 1;
    // The leading space makes the match begin at a whole name, so a longer name with the same
    // ending is not taken for it.
    const std::string array = std::string(" ") + name + "[";
    for (const std::string& text : s_fake->compiled) {
        size_t at = text.find(array);
        if (at != std::string::npos) {
            // atoi stops at the closing bracket, so "[48]" gives 48. A size written as a macro or
            // constant name gives 0, and max keeps it at 1. The first text that declares the array
            // decides.
            size = std::max(size, GLint(std::atoi(text.c_str() + at + array.size())));
            break;
        }
    }
    // With the next location at 3, an array of 48 answers 3 and the next new name gets 51.
    const GLint location = s_fake->nextUniform;
    s_fake->nextUniform += size;
    return s_fake->uniforms.emplace(name, location).first->second;
}

// Every other entry records its arguments and answers success.
template <class R, class... A>
R Generic(const char* name, std::tuple<A...> args) {
    // apply spreads the tuple back into separate arguments, so Record formats each by its own
    // type.
    std::apply([name](auto... a) { Record(name, a...); }, args);
    return Default<R>();
}
// `params` and `args` arrive with their brackets, so `std::make_tuple args` expands to a complete
// call. Returning Generic<void> from a void function is allowed.
#define FAKE_GL_GENERIC(ret, name, params, args)          \
    ret Generic_##name params {                           \
        return Generic<ret>(#name, std::make_tuple args); \
    }
GR_GL_API_EGL(FAKE_GL_GENERIC)
GR_GL_API_GL(FAKE_GL_GENERIC)
#undef FAKE_GL_GENERIC

}  // namespace

CFakeGl::CFakeGl() {
    // EXPECT rather than ASSERT, since ASSERT returns from the function, which a constructor does
    // not permit.
    EXPECT_EQ(s_fake, nullptr) << "one fake GL at a time";
    s_fake = this;
    s_current = EGL_NO_SURFACE;
    s_currentContext = EGL_NO_CONTEXT;
// Every entry in the two lists first gets its generic version, so none of them stays null. The
// assignments after this replace some, so they must stay below it.
#define FAKE_GL_FILL(ret, name, params, args) api.name = Generic_##name;
    GR_GL_API_EGL(FAKE_GL_FILL)
    GR_GL_API_GL(FAKE_GL_FILL)
#undef FAKE_GL_FILL
    api.eglGetError = FakeEglGetError;
    api.eglInitialize = FakeEglInitialize;
    api.eglQueryString = FakeEglQueryString;
    api.eglGetPlatformDisplay = FakeEglGetPlatformDisplay;
    api.eglGetConfigs = FakeEglGetConfigs;
    api.eglGetConfigAttrib = FakeEglGetConfigAttrib;
    api.eglCreateContext = FakeEglCreateContext;
    api.eglCreatePbufferSurface = FakeEglCreatePbufferSurface;
    api.eglDestroySurface = FakeEglDestroySurface;
    api.eglMakeCurrent = FakeEglMakeCurrent;
    api.eglQuerySurface = FakeEglQuerySurface;
    api.eglGetCurrentSurface = FakeEglGetCurrentSurface;
    api.eglGetCurrentContext = FakeEglGetCurrentContext;
    api.glGetError = FakeGlGetError;
    api.glGetString = FakeGlGetString;
    api.glGetIntegerv = FakeGlGetIntegerv;
    api.glReadPixels = FakeGlReadPixels;
    api.glGenFramebuffers = FakeGlGenFramebuffers;
    api.glGenBuffers = Fake_glGenBuffers;
    api.glGenVertexArrays = Fake_glGenVertexArrays;
    api.glGenSamplers = Fake_glGenSamplers;
    api.glGenTextures = Fake_glGenTextures;
    api.glGetStringi = FakeGlGetStringi;
    api.glVertexAttribPointer = FakeGlVertexAttribPointer;
    api.glMapBufferRange = FakeGlMapBufferRange;
    api.glCreateShader = FakeGlCreateShader;
    api.glDeleteShader = FakeGlDeleteShader;
    api.glShaderSource = FakeGlShaderSource;
    api.glGetShaderiv = FakeGlGetShaderiv;
    api.glGetShaderInfoLog = FakeGlGetShaderInfoLog;
    api.glCreateProgram = FakeGlCreateProgram;
    api.glGetProgramiv = FakeGlGetProgramiv;
    api.glGetProgramInfoLog = FakeGlGetProgramInfoLog;
    api.glGetUniformLocation = FakeGlGetUniformLocation;
    api.glBindAttribLocation = FakeGlBindAttribLocation;
    // Handles 1 to 4 in this order: 10-bit colour, multisampled, no alpha, and last the plain
    // 8-bit RGBA, so code that just takes the first config does not get the plain one.
    configs = {Config(10, 2), Config(8, 8, 4), Config(8, 0), Config(8, 8)};
    m_previous = GrGlApiInstall(&api);
}

CFakeGl::~CFakeGl() {
    // The table is a member of this object, so the earlier one must be back in place before the
    // object goes.
    GrGlApiInstall(m_previous);
    s_fake = nullptr;
}

GrEglConfigRecord CFakeGl::Config(int32_t bits, int32_t alpha, int32_t samples, int32_t visualId) {
    // Each config serves windows and pbuffers, ES 2 and ES 3, with 24 bits of depth and 8 of
    // stencil. `bits` is used for red, green and blue alike.
    return {EGL_PBUFFER_BIT | EGL_WINDOW_BIT,
            EGL_OPENGL_ES2_BIT | EGL_OPENGL_ES3_BIT,
            bits,
            bits,
            bits,
            alpha,
            24,
            8,
            samples,
            visualId};
}

std::vector<std::string> CFakeGl::Calls(std::initializer_list<const char*> prefixes) const {
    std::vector<std::string> out;
    for (const std::string& call : calls) {
        bool take = prefixes.size() == 0;
        for (const char* prefix : prefixes)
            take = take || call.rfind(prefix, 0) == 0;
        if (take)
            out.push_back(call);
    }
    return out;
}
