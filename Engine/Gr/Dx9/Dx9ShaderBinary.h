// Precompiled material shaders of the Direct3D 9 back end: the material
// shader built from a program's "DX9S" chunk (the technique the device and
// the shader quality allow, its passes' states, samplers, layers and
// shaders through the context's shader cache).
#pragma once

#include "Engine/Gr/Dx9/Dx9Shader.h"

#include <cstdint>

// The maker installed for binary programs: null for an id whose program is
// not binary; else the shader, with no pass when its chunk is missing or
// refused (logged "Invalid shader data for %u.") or no technique fits.
CDx9Shader* Dx9ShaderBinaryCreate(DxContext* context, uint32_t shaderId);
