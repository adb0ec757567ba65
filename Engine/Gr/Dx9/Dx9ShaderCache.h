// The shader cache of a Direct3D 9 device context: one entry per distinct
// stored shader record (shared by every material holding the same
// bytecode and names), the device shaders made from them on first use with
// their constant maps, and the generated vertex shaders by key.
#pragma once

#include "Engine/Gr/BackEnd/ShaderBinary.h"
#include "Platform/Dx9/Dx9Platform.h"

#include <cstdint>
#include <vector>

struct Dx9ShaderCache;

// A constant map: pairs of (constant id, register word), sorted by id for
// stored shaders, in order of first use for generated ones. Ids from
// DX9_CONST_USER on name material constants.
using Dx9ConstantMap = std::vector<uint32_t>;

Dx9ShaderCache* Dx9ShaderCacheCreate(IDirect3DDevice9* device);
// Releases every device shader and entry.
void Dx9ShaderCacheDestroy(Dx9ShaderCache* cache);

// The data id of a record, added when no equal record is known; each call
// takes one reference. The record must come from a checked chunk.
uint32_t Dx9ShaderCacheAddData(Dx9ShaderCache* cache, const ShaderRecord& record);
// Drops one reference; the last one frees the id (for reuse) and destroys
// the vertex shaders made from it.
void Dx9ShaderCacheReleaseData(Dx9ShaderCache* cache, uint32_t id);
// Live data entries (for tests and the fuzz target).
uint32_t Dx9ShaderCacheDataCount(const Dx9ShaderCache* cache);

// The pixel shader of a data id and its constant map, made on first use.
// Null (logged once per entry) when the device refuses the bytecode.
IUnknown* Dx9ShaderCacheGetPixelShader(Dx9ShaderCache* cache, uint32_t id,
                                       const Dx9ConstantMap** constantMap);

// True the first time a shader id is told to have no vertex shader (its
// draws log that once).
bool Dx9ShaderCacheFirstRefusal(Dx9ShaderCache* cache, uint32_t shaderId);

// The vertex shader of a pass: the stored one of vertexShaderId, else
// (vertexShaderId -1) one generated from the key word, format and
// generation words. A generated shader the device refuses is made again
// with fewer lights, then without fog; when even that is refused, or a
// stored shader is refused, the answer is null (and stays null for that
// key).
IUnknown* Dx9ShaderCacheGetVertexShader(Dx9ShaderCache* cache, const Dx9ConstantMap** constantMap,
                                        uint32_t vertexShaderId, uint32_t keyWord, uint32_t fvf,
                                        uint32_t texGenCount, const uint32_t* texGens,
                                        uint32_t boneCount);
