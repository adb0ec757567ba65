// Direct3D 9 shader tokens (vertex and pixel models 1.1 to 3.0) to the text
// of a GLSL ES 3.00 shader, in one forward pass that prints one statement
// per instruction. Fragment shaders read the back end's fragment block
// (uniform GlFragmentRenderState) and end with its alpha test, depth test
// and fog.
//
// The tokens may come from material files: every token is checked before it
// is used. An unknown opcode, a result shift of 6 to 10, a source modifier
// above 13, a bad declaration usage, sampler type or comparison, a model
// outside 1 to 3, a register number beyond its file, unbalanced flow control
// or a stream that ends without its end token fail the translation (one log
// line naming the shader's hash); the caller then uses its default shader.
// The walk never reads past the token count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct GlesShaderSource {
    const uint32_t* tokens = nullptr;
    size_t tokenCount = 0;
    // Named constant ranges: names[k] covers the registers of
    // registerWords[k] (bits 0-15 the first register, bits 16-31 the count).
    size_t namedCount = 0;
    const char* const* names = nullptr;
    const uint32_t* registerWords = nullptr;
    uint32_t fvf = 0;            // vertex shaders: the vertex stream's format
    uint32_t flipMask = 0;       // fragment shaders: samplers read upside down
    uint32_t projectedMask = 0;  // fragment shaders 1.0-1.3: projected samplers
};

// The fragment block every generated fragment shader declares, and the
// epilogue it ends with (alpha test, depth test, fog).
extern const char GLES_FRAGMENT_BLOCK[];
extern const char GLES_FRAGMENT_EPILOGUE[];

// The GLSL ES 3.00 text of a shader, or an empty string for a failed
// translation (logged once).
std::string GlesTranslateShader(const GlesShaderSource& source);
// Whether the version token is a pixel shader's (the text is then a
// fragment shader).
constexpr bool GlesShaderIsFragment(uint32_t versionToken) {
    return versionToken >= 0xFFFF0000u;
}
