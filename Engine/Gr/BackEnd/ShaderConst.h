// The built-in shader constants both back ends share: their ids in
// constant maps, their names in shader texts and material data, and the
// registers each takes.
//
// Invariants:
// - Ids 0..53 are the built-in constants, in the order of the table in
//   ShaderConst.cpp; ids from SHADER_CONST_USER on name the graphics core's
//   material constants (id - SHADER_CONST_USER is their index).
// - Names are matched exactly (case and all).
#pragma once

#include <cstdint>

// Built-in constants: the ids that constant maps carry, shared by both
// back ends. Ids from SHADER_CONST_USER on name material constants.
enum : uint32_t {
    SHADER_CONST_PROJECTION = 0,
    SHADER_CONST_VIEW = 1,
    SHADER_CONST_VIEW_PROJ = 2,
    SHADER_CONST_WORLD = 3,
    SHADER_CONST_WORLD_VIEW = 4,
    SHADER_CONST_WORLD_VIEW_PROJ = 5,
    SHADER_CONST_LIGHT_AMBIENT = 6,
    SHADER_CONST_LIGHT_DIR_DIFFUSE0 = 7,  // .. 14
    SHADER_CONST_LIGHT_DIR_DIR0 = 15,     // .. 22, direction of travel
    SHADER_CONST_LIGHT_PT_DIFFUSE0 = 23,  // .. 30, colour, range in w
    SHADER_CONST_LIGHT_PT_POS0 = 31,      // .. 38, position, range / 32 in w
    SHADER_CONST_TEX_TRANS0 = 39,         // .. 46
    SHADER_CONST_CAMERA_POSITION = 47,
    SHADER_CONST_MODEL_COLOR = 48,
    SHADER_CONST_TIME = 49,
    SHADER_CONST_HAZE_COLOR = 50,
    SHADER_CONST_HAZE_HEIGHT = 51,
    SHADER_CONST_HAZE_PARAMS = 52,
    SHADER_CONST_BONES = 53,
    SHADER_CONST_USER = 54,
};

// The name of a built-in constant; null for a material constant's id.
const char* ShaderConstantName(uint32_t id);
// The id of a built-in name; SHADER_CONST_USER for any other name (also
// null, empty, or one not beginning with "gr").
uint32_t ShaderConstantId(const char* name);
// The vec4 registers a built-in constant takes: 4 for a 4 x 4 matrix, 3 for
// a 4 x 3 matrix, 1 for a vector, three a bone for grBones; 0 for an id
// that is no built-in constant.
uint32_t ShaderConstantRegisters(uint32_t id, uint32_t boneCount);
