// Bloating downloaded files: before the file client stores a received file,
// the file is classified by its leading bytes and handed to the engine
// module that expands that kind of data (textures to the image library,
// client maps and terrain textures to the map world, models to the model
// subsystem). This module only classifies and dispatches.
//
// Invariants:
// - Received files are outside data: no content of one reaches an
//   assertion. A file the client must never receive (a server map, a
//   container type that is never downloaded) is reported as failed with a
//   log line.
// - newData belongs to the caller: when an expansion leaves bytes in it they
//   are the file's content to store, otherwise the received bytes are.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

// File types (DnBloatGetFileType).
enum EDnBloatType : unsigned {
    DNBLOAT_TYPE_NONE = 0,               // anything else, also under 4 bytes: stored as received
    DNBLOAT_TYPE_TEXTURE = 1,            // "CTEX"
    DNBLOAT_TYPE_MAP_SERVER = 2,         // container type 1: never sent to a client
    DNBLOAT_TYPE_MAP_CLIENT = 3,         // container type 3
    DNBLOAT_TYPE_MODEL = 4,              // container type 2
    DNBLOAT_TYPE_MODEL_ALT = 5,          // container type 5
    DNBLOAT_TYPE_TERRAIN_TEXTURE = 6,    // "CTTX"
    DNBLOAT_TYPE_SOUND = 7,              // container type 8: stored as received
    DNBLOAT_TYPE_INVALID_CONTAINER = 8,  // container types 4, 6 and 7: never downloaded
};

// Bits of DnBloatClassify.
constexpr unsigned DNBLOAT_CLASS_CLIENT_THREAD = 1;  // expand on the client context's thread
constexpr unsigned DNBLOAT_CLASS_HEAVY = 2;          // heavy: wait while the writer is throttled

// The file type; containers are recognised before the four-byte signatures.
unsigned DnBloatGetFileType(uint32_t size, const void* data);

// DNBLOAT_CLASS_CLIENT_THREAD | DNBLOAT_CLASS_HEAVY for a client map, else 0.
unsigned DnBloatClassify(uint32_t size, const void* data);

// Expands one received file. *failed becomes 1 when the expansion failed or
// the file must not be stored, else 0. With asyncState given, an expansion
// that leaves work pending stores it there and DnBloat returns at once; the
// caller calls again with the same state until it is null. An expansion
// whose output does not start with the received bytes is logged as
// "Bloating mismatch" (the expansion still stands).
void DnBloat(uint32_t fileId, uint32_t size, const void* data, unsigned* failed,
             TArray<uint8_t>* newData, void** asyncState);

// The expansions DnBloat calls. Tests replace them to watch the dispatch;
// null restores the engine modules'.
struct DnBloatProcs {
    bool (*image)(uint32_t size, const void* data, TArray<uint8_t>* newData, void** asyncState);
    bool (*map)(uint32_t fileId, uint32_t size, const void* data);
    bool (*terrainTexture)(uint32_t size, const void* data, TArray<uint8_t>* newData);
    bool (*model)(uint32_t fileId, uint32_t size, const void* data, void** asyncState);
};
void DnBloatSetProcs(const DnBloatProcs* procs);
