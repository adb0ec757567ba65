// Texture-stage materials of the GLES back end: materials the graphics core
// describes as passes of stage definitions (DdiStageDef). Each pass is
// encoded once into words: a header (blend mode, pass flags, diffuse flag),
// per entry its texture-coordinate word, texture slot and transform word,
// per stage a texture-stage-state block and a sampler-state block (values
// that differ from the defaults), then the render-state block. A pass
// draws with the fragment shader the cache makes from its stage words and
// a generated vertex shader.
//
// Invariants:
// - A pass holds 2 to SHADER_MAX_STAGES entries, the last one the frame
//   blend; an entry the encoder cannot express (an operation without a
//   translation, a blend mode or coordinate source beyond the tables, a
//   first stage reading the current colour) makes it ask the core again
//   with one entry fewer. Nothing the core hands over reaches an assertion.
// - At most GLES_STAGE_MAX_PASSES passes; a material without an encodable
//   pass is invalid.
#pragma once

#include "Engine/Gr/Gles3/GlesMaterial.h"

#include <cstdint>

constexpr uint32_t GLES_STAGE_MAX_PASSES = 8;

// The material object of a material drawn from its stages (valid or not).
CGlesMaterial* GlesStageMaterialMake(GlContext* context, uint32_t materialId);

// The encoded block of one pass (tests look at it): the words described
// above, or false when an entry cannot be expressed.
bool GlesStageEncodePass(const GlContext* context, uint32_t pass, uint32_t entryCount,
                         const DdiStageDef* entries, uint32_t coreFlags, bool anisotropic,
                         std::vector<uint32_t>* block);
