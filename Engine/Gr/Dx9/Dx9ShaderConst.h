// The built-in shader constants of the Direct3D 9 back end: the ids that
// shader constant maps carry. Ids from DX9_CONST_USER on name the front
// end's material constants (id - DX9_CONST_USER is their index).
#pragma once

#include <cstdint>

enum : uint32_t {
    DX9_CONST_PROJECTION = 0,
    DX9_CONST_VIEW = 1,
    DX9_CONST_VIEW_PROJ = 2,
    DX9_CONST_WORLD = 3,
    DX9_CONST_WORLD_VIEW = 4,
    DX9_CONST_WORLD_VIEW_PROJ = 5,
    DX9_CONST_LIGHT_AMBIENT = 6,
    DX9_CONST_LIGHT_DIR_DIFFUSE0 = 7,  // .. 14
    DX9_CONST_LIGHT_DIR_DIR0 = 15,     // .. 22, direction of travel
    DX9_CONST_LIGHT_PT_DIFFUSE0 = 23,  // .. 30, colour, range in w
    DX9_CONST_LIGHT_PT_POS0 = 31,      // .. 38, position, strength in w
    DX9_CONST_TEX_TRANS0 = 39,         // .. 46
    DX9_CONST_CAMERA_POSITION = 47,
    DX9_CONST_MODEL_COLOR = 48,
    DX9_CONST_TIME = 49,
    DX9_CONST_HAZE_COLOR = 50,
    DX9_CONST_HAZE_HEIGHT = 51,
    DX9_CONST_HAZE_PARAMS = 52,
    DX9_CONST_BONES = 53,
    DX9_CONST_USER = 54,
};

// The id of a built-in constant name; DX9_CONST_USER for any other name.
uint32_t Dx9ShaderFindConstant(const char* name);
