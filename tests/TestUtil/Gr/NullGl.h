// A GL entry table whose calls do nothing: for fuzz targets and benchmarks
// that drive the GLES back end without a driver and without recording
// (FakeGl.h records every call). NullGlApi answers zero to everything;
// NullGlApiCompiling also names shader and program objects and reports
// every compile and link as successful, so the shader cache keeps them.
#pragma once

#include "Engine/Gr/Window/GrGlApi.h"

#include <type_traits>

namespace NullGl {

template <class R>
inline R Nothing() {
    if constexpr (!std::is_void_v<R>)
        return R{};
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define NULL_GL_NOTHING(ret, name, params, args) \
    inline ret Null_##name params {              \
        return Nothing<ret>();                   \
    }
GR_GL_API_EGL(NULL_GL_NOTHING)
GR_GL_API_GL(NULL_GL_NOTHING)
#undef NULL_GL_NOTHING
#pragma GCC diagnostic pop

inline GLuint s_lastName = 0;
inline GLuint NameShader(GLenum) {
    return ++s_lastName;
}
inline GLuint NameProgram() {
    return ++s_lastName;
}
inline void Succeeded(GLuint, GLenum, GLint* value) {
    *value = 1;
}

}  // namespace NullGl

inline GrGlApi NullGlApi() {
    GrGlApi api{};
#define NULL_GL_FILL(ret, name, params, args) api.name = NullGl::Null_##name;
    GR_GL_API_EGL(NULL_GL_FILL)
    GR_GL_API_GL(NULL_GL_FILL)
#undef NULL_GL_FILL
    return api;
}

inline GrGlApi NullGlApiCompiling() {
    GrGlApi api = NullGlApi();
    api.glCreateShader = NullGl::NameShader;
    api.glCreateProgram = NullGl::NameProgram;
    api.glGetShaderiv = NullGl::Succeeded;
    api.glGetProgramiv = NullGl::Succeeded;
    return api;
}
