// Effect tables: the effects file loaded for the material code. Table A
// comes from the archive at interface start-up, table B from a file path
// (used by geometries loaded from a standalone path). Each table holds the
// checked file, its textures and one solid texture per colour; the material
// sets read it to merge effect layers into layered materials, to replace
// binary materials and to set effect shader constants.
//
// Invariants:
// - A table has data only when CmetLoad accepted the file and CmetFixup
//   converted it, so every offset, count, index and type read here lies
//   inside the file or its tables (the assertions are this code's own
//   contract).
// - Tables are replaced only as a whole and not while material sets built
//   from them exist.
// - Runs on the thread that owns the graphics device; no locks.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Gr/GrTexture.h"

#include <cstdint>

constexpr uint32_t MDLTEX_EFFECTS_FILE_ID = 206255;
constexpr uint32_t MDLTEX_EFFECT_FLAG_PARAM_COLOR = 0x1;
constexpr uint32_t MDLTEX_EFFECT_FLAG_PROJECTED = 0x2;

struct MdlEffectTable {
    TArray<uint8_t> buffer;
    uint8_t* data = nullptr;
    TArray<HGrTexture> textures;
    TArray<HGrTexture> colors;
};

// Table A (false) or table B (true: geometries from a standalone path).
MdlEffectTable* MdlTexEffectTable(bool standalone);

// Frees both tables, loads table A from the archive file of a non-zero id
// and table B from a non-null path.
void ModelEffectsLoad(uint32_t fileId, const char16_t* path);
// Loads one table; a file that cannot be loaded leaves it without data
// (logged).
void ModelEffectsInitialize(MdlEffectTable* table, const char16_t* path);
void MdlTexEffectTableFree(MdlEffectTable* table);

// The art root: "ArtRoot" from the environment, else "C:\art\".
void MdlTexArtRoot(char16_t* dst, unsigned dstChars);

// The layers a merge appends to a layered material.
struct MdlEffectLayers {
    uint32_t count;
    HGrTexture* textures;
    uint32_t* texOp;
    uint32_t* texFlags;
    int32_t* texArray;
    uint32_t* texTransform;
};

// Appends the layered entry of the key to the layers (at most 16 in all;
// layers past that are dropped) and adds its state bits to *modelFlags.
// Projected layers read the transform slot projectionSlot. Null (nothing
// changed) when the table has no data or no entry for the key.
const uint8_t* MdlTexMergeEffectLayers(const MdlEffectTable* table, uint32_t key,
                                       uint32_t projectionSlot, MdlEffectLayers* layers,
                                       uint32_t* modelFlags);

// The effect flags word of the key's layered entry; 0 without one.
uint32_t MdlTexEffectFlags(const MdlEffectTable* table, uint32_t key);

// What a binary material becomes under an effect key.
struct MdlEffectReplacement {
    const uint8_t* entry;  // the binary entry; null: the fallback material
    char16_t name[260];    // the replacement material file (archive id path or full path)
};
// Whether the table has data at all (without, binary materials stay).
bool MdlTexEffectTableHasData(const MdlEffectTable* table);
// Finds the replacement of a binary material (its material file path as
// the model names it) under the key, logging what is missing as the file's
// rules say: by archive file id when the table names materials by id, else
// by the material's path relative to the art root, lower-cased (found
// case-insensitively, then matched exactly). The table must have data.
void MdlTexFindBinaryEffect(const MdlEffectTable* table, uint32_t key, const char16_t* modelFile,
                            const char16_t* materialPath, MdlEffectReplacement* out);

// Binary entry accessors: n textures, each (type, index); m constants,
// each (name index, kind, value index).
uint32_t MdlTexEffectTextureCount(const uint8_t* entry);
void MdlTexEffectTexture(const uint8_t* entry, uint32_t i, uint32_t* type, uint32_t* index);
uint32_t MdlTexEffectConstantCount(const uint8_t* entry);
void MdlTexEffectConstant(const uint8_t* entry, uint32_t i, uint32_t* nameIndex, uint32_t* kind,
                          uint32_t* valueIndex);
// The constant name at an index of the name table, and the 16-byte value
// record at an index.
const char* MdlTexEffectConstantName(const uint8_t* data, uint32_t index);
const uint8_t* MdlTexEffectConstantValue(const uint8_t* data, uint32_t index);
