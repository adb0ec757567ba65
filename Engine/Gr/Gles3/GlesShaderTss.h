// Fragment shaders from texture-stage settings: the GLSL ES 3.00 text that
// reproduces a fixed-function stage cascade in the manner of Direct3D 9.
// Each stage samples its texture, combines colour and alpha separately from
// its arguments, and hands its result to the next; the text ends with the
// fragment block's alpha test, depth test and fog.
//
// The stage words come from material data: a block that runs past its
// words, more than SHADER_MAX_STAGES stages or a coordinate set beyond 7
// fails the generation (one log line); unknown operations and arguments are
// drawn as the stage's own sample and as white, logged at debug level.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Bit 0 of diffuseFlags: the pass reads the vertex colour (varying
// v_output0). Pass flag 0x1000 shifts every coordinate by half a texel.
constexpr uint32_t GLES_TSS_PASS_HALF_TEXEL = 0x1000;

// The stage words: per stage a texture-stage block (a mask over state
// indices 0-31, then one value per set bit, ascending) and a sampler block
// of the same form. The text, or an empty string when the words are bad.
std::string GlesGenerateTssShader(uint32_t flipMask, uint32_t projectedMask, uint32_t diffuseFlags,
                                  uint32_t passFlags, const uint32_t* words, size_t wordCount);
