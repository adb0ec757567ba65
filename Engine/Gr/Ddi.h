// The device driver interface (DDI) between the graphics core and its
// rendering back ends: the command records, the result codes, the table of
// services a back end calls back through, the entry that hands a buffer of
// records to a back end, and the walk every back end makes over a buffer.
//
// Record layout: a record is a run of little-endian 32-bit words; word 0 is
// the record's size in bytes (header included, a multiple of 4), word 1 its
// command type. Records lie back to back with 4-byte alignment and no
// padding. The draw batch is the one record whose word 0 (16) does not cover
// its extent: its word 3 gives the bytes of the batch with its nested
// records.
//
// Words that carry an address are 8-byte fields (DdiAddr) at 4-byte
// alignment, read and written with memcpy only; an address stays valid until
// the DdiExecute call that carries it returns.
//
// Invariants:
// - Every record struct below has the exact size its command is sent with
//   (static_assert'ed); variable records give the size of their fixed part.
// - DdiWalk never reads past the bytes it is given: a record whose extent is
//   below 8, not a multiple of 4, past the bytes left, or below the fixed
//   size of its type is refused, and the walk stops there with
//   DDI_RESULT_FAILED.
// - Only DdiExecute chooses a back end. The graphics core names no back end:
//   the program installs each interface's product entry at start-up
//   (DdiSetProductEntry), and an interface without one answers
//   DDI_RESULT_UNAVAILABLE. Tests replace an entry over the product's
//   (DdiSetBackEnd) and restore it by passing null.
#pragma once

#include "Base/Os/Fpu.h"
#include "Base/Rtl/Math.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <thread>

// Interfaces. 0 asks the device to choose (GrDeviceChooseInterface).
constexpr uint32_t DDI_INTERFACE_CHOOSE = 0;
constexpr uint32_t DDI_INTERFACE_DX9 = 1;
constexpr uint32_t DDI_INTERFACE_GLES3 = 2;
constexpr uint32_t DDI_INTERFACE_NULL = 3;
constexpr uint32_t DDI_INTERFACES = 4;  // ids below this; 0 is no interface

// Result codes of a record and of DdiExecute.
constexpr uint32_t DDI_RESULT_OK = 0;
constexpr uint32_t DDI_RESULT_DEVICE_LOST = 2;    // command dropped; folded to 0
constexpr uint32_t DDI_RESULT_NEEDS_RESET = 3;    // folded to 0
constexpr uint32_t DDI_RESULT_NO_CONTEXT = 4;     // no device context or no such adapter
constexpr uint32_t DDI_RESULT_UNAVAILABLE = 5;    // the graphics API is not available
constexpr uint32_t DDI_RESULT_NOT_AVAILABLE = 6;  // not available on this interface
constexpr uint32_t DDI_RESULT_NOT_SUPPORTED = 7;  // the null device's answer
constexpr uint32_t DDI_RESULT_OUT_OF_VIDMEM = 8;
constexpr uint32_t DDI_RESULT_FAILED = 9;  // failed, or not implemented

// Command types.
enum EDdiCmd : uint32_t {
    DDI_CMD_CLEAR = 0,
    DDI_CMD_SET_CLIP_PLANES = 1,
    DDI_CMD_DESTROY_WINDOW = 2,
    DDI_CMD_COPY_BACK_BUFFER = 3,
    DDI_CMD_SET_CURSOR = 4,
    DDI_CMD_DESTROY = 5,
    DDI_CMD_DISABLE_CAPS = 6,
    DDI_CMD_GET_DESCRIPTION = 7,
    DDI_CMD_GET_WINDOW = 8,
    DDI_CMD_SET_FOG = 9,
    DDI_CMD_SET_HAZE = 10,
    DDI_CMD_WINDOW = 11,
    DDI_CMD_CREATE = 12,
    DDI_CMD_RESET = 13,
    DDI_CMD_SET_STATS_DISPLAY = 14,
    DDI_CMD_END_FRAME = 15,
    DDI_CMD_READ_PIXELS = 16,
    DDI_CMD_VALIDATE = 17,
    DDI_CMD_SET_RENDER_TARGET = 18,
    DDI_CMD_UNUSED_19 = 19,  // never sent; answered 9
    DDI_CMD_SET_VIEWPORT = 20,
    DDI_CMD_DRAW_BATCH = 21,
    DDI_CMD_SET_TEXTURE_SET = 22,
    DDI_CMD_DRAW_DYNASET = 23,
    DDI_CMD_DRAW_GEOSET = 24,
    DDI_CMD_SET_SHADER = 25,
    DDI_CMD_ENUMERATE = 26,
    DDI_CMD_ENUMERATE_MODE = 27,
    DDI_CMD_RELEASE_ID = 28,
    DDI_CMD_SET_LIGHT = 29,
    DDI_CMD_PERF_GRAPH = 30,
    DDI_CMD_UNUSED_31 = 31,  // never sent; answered 9
    DDI_CMD_VALIDATE_MATERIAL = 32,
    DDI_CMD_TEXTURE_REFERENCES = 33,
    DDI_CMD_TEXTURE_UPDATE = 34,
    DDI_CMDS = 35,
};

// DDI id types: every object a back end may hold a resource for has a small
// id, unique within its type. DDI_IDS marks an object without id.
enum EDdiIdType : uint32_t {
    DDI_ID_TEXTURE_SET = 0,
    DDI_ID_DEVICE = 1,
    DDI_ID_DYNASET = 2,
    DDI_ID_FRUSTUM = 3,
    DDI_ID_GEOSET = 4,
    DDI_ID_MODEL = 5,
    DDI_ID_PERF_GRAPH = 6,
    DDI_ID_SHADER = 7,
    DDI_ID_SHADER_CODE = 8,
    DDI_ID_SHADER_CODE2 = 9,
    DDI_ID_TEXTURE = 10,
    DDI_IDS = 11,
};
constexpr uint32_t DDI_INVALID_ID = 0xFFFFFFFF;

// Clear flags (DDI_CMD_CLEAR).
constexpr uint32_t DDI_CLEAR_COLOR = 0x1;
constexpr uint32_t DDI_CLEAR_DEPTH = 0x2;
constexpr uint32_t DDI_CLEAR_STENCIL = 0x4;

// Adapter flag of DDI_CMD_ENUMERATE: the back end refuses this adapter.
constexpr uint32_t DDI_ADAPTER_REFUSED = 0x80000;

// Texture types answered by DdiTextureGetType, and texture flags of
// DdiTextureGetDesc that back ends act on.
constexpr uint32_t DDI_TEXTURE_2D = 0;
constexpr uint32_t DDI_TEXTURE_CUBE = 2;
constexpr uint32_t DDI_TEXTURE_RENDER_TARGET = 0x10000;
constexpr uint32_t DDI_TEXTURE_TRANSFER_DEVICE = 0x20000;

// An address inside a record: 8 bytes at 4-byte alignment.
struct DdiAddr {
    uint32_t word[2];
};
static_assert(sizeof(void*) == 8, "address fields are 8 bytes");

inline void DdiAddrSet(DdiAddr& field, const void* address) {
    std::memcpy(&field, &address, sizeof(field));
}
template <class T>
inline T* DdiAddrGet(const DdiAddr& field) {
    void* address;
    std::memcpy(&address, &field, sizeof(address));
    return static_cast<T*>(address);
}

struct DdiCommand {
    uint32_t bytes;
    uint32_t type;
};

struct DdiCmdClear {
    DdiCommand hdr;
    uint32_t flags;  // DDI_CLEAR_*
    uint32_t color;  // ARGB
};
struct DdiCmdSetClipPlanes {  // followed by count planes of 4 floats
    DdiCommand hdr;
    uint32_t applyNow;
    uint32_t count;
};
struct DdiClipPlane {
    float v[4];
};
struct DdiCmdDestroyWindow {
    DdiCommand hdr;
};
struct DdiCmdCopyBackBuffer {
    DdiCommand hdr;
    uint32_t textureId;
};
struct DdiCmdSetCursor {
    DdiCommand hdr;
    uint32_t textureId;  // DDI_INVALID_ID for none
    uint32_t hotX;
    uint32_t hotY;
};
struct DdiCmdDestroy {
    DdiCommand hdr;
};
struct DdiCmdDisableCaps {
    DdiCommand hdr;
    uint32_t mask;
};
struct DdiCmdGetDescription {
    DdiCommand hdr;
    DdiAddr isCurrent;  // uint32_t answer
    uint32_t chars;     // of the buffer
    DdiAddr buffer;     // char16_t[chars]
};
struct DdiCmdGetWindow {
    DdiCommand hdr;
    DdiAddr window;  // uintptr_t answer: the device window object, 0 when none
};
struct DdiCmdSetFog {
    DdiCommand hdr;
    uint32_t color;  // ARGB
    float start;
    float end;
    uint32_t applyNow;
};
struct DdiCmdSetHaze {
    DdiCommand hdr;
    float start;
    float end;
    uint32_t applyNow;
};
struct DdiCmdWindow {
    DdiCommand hdr;
    uint32_t subCode;  // 0..6, the input-method operation
    uint32_t arg1;
    uint32_t arg2;
};
struct DdiCallbacks;
struct DdiCmdCreate {
    DdiCommand hdr;
    uint32_t adapter;
    DdiAddr callbacks;  // const DdiCallbacks*
};
struct DdiCmdReset {
    DdiCommand hdr;
};
struct DdiCmdSetStatsDisplay {
    DdiCommand hdr;
    uint32_t show;
};
struct DdiCmdEndFrame {
    DdiCommand hdr;
    uint32_t skipPresent;
};

// The read-back conversion: called once by the back end with the record's
// destination and the source it read (null bits when it read nothing).
using DdiReadPixelsProc = void (*)(void* destBits, uint32_t destFormat, const Coord2u* destDims,
                                   const void* sourceBits, uint32_t sourceFormat,
                                   uint32_t sourceWidth, uint32_t sourceHeight,
                                   uint32_t sourcePitch);
struct DdiCmdReadPixels {
    DdiCommand hdr;
    DdiAddr convert;  // DdiReadPixelsProc
    uint32_t format;  // of the destination
    uint32_t width;   // width and height follow each other: the
    uint32_t height;  // conversion is given their address as a Coord2u
    DdiAddr bits;     // destination
};
struct DdiCmdValidate {
    DdiCommand hdr;
    uint32_t pending;  // GR_PENDING_* mask
};
struct DdiCmdSetRenderTarget {
    DdiCommand hdr;
    uint32_t colorId;  // DDI_INVALID_ID: the back buffer
    uint32_t depthId;  // DDI_INVALID_ID: none
    uint32_t useDepthBuffer;
};
struct DdiCmdSetViewport {
    DdiCommand hdr;
    float x0, y0, x1, y1;  // fractions of the target
    uint32_t applyNow;
};
struct DdiCmdDrawBatch {  // nested records follow, up to batchBytes from the start
    DdiCommand hdr;       // bytes is 16
    uint32_t light;       // always 0
    uint32_t batchBytes;
};
// The record types a draw batch may nest; a back end refuses a batch that
// holds any other.
constexpr bool DdiBatchMayNest(uint32_t type) {
    return type == DDI_CMD_SET_TEXTURE_SET || type == DDI_CMD_DRAW_DYNASET ||
           type == DDI_CMD_DRAW_GEOSET || type == DDI_CMD_SET_SHADER;
}
struct DdiCmdSetTextureSet {
    DdiCommand hdr;
    uint32_t textureSetId;
    float depth;  // nearest depth of the queued draws using it
};
// A shader constant entry of a draw: the constant's index and its value.
struct DdiConstantEntry {
    uint32_t index;
    float value[4];
};
// Draw flags (DdiCmdDraw::drawFlags): what back ends and dynamic sets read
// of a draw's material.
constexpr uint32_t DDI_DRAW_DEPTH_EQUAL = 0x4;      // depth test equal
constexpr uint32_t DDI_DRAW_NO_EQUAL_LATER = 0x40;  // no equal test on later passes
constexpr uint32_t DDI_DRAW_NO_FOG = 0x100;
constexpr uint32_t DDI_DRAW_NO_MULTISAMPLE = 0x200;
constexpr uint32_t DDI_DRAW_NO_DIRECTIONAL = 0x1000;  // no directional lights
constexpr uint32_t DDI_DRAW_HALF_COLOR = 0x2000;      // dynamic sets halve their colours
constexpr uint32_t DDI_DRAW_SORT_MIN = 0x20000;       // triangles by their nearest vertex...
constexpr uint32_t DDI_DRAW_SORT_SUM = 0x40000;       // ...by the sum of their depths...
constexpr uint32_t DDI_DRAW_SORT_MAX = 0x80000;       // ...by their farthest vertex
constexpr uint32_t DDI_DRAW_SORT_MASK = 0xE0000;
constexpr uint32_t DDI_DRAW_MASK =
    DDI_DRAW_DEPTH_EQUAL | DDI_DRAW_NO_EQUAL_LATER | DDI_DRAW_NO_FOG | DDI_DRAW_NO_MULTISAMPLE |
    DDI_DRAW_NO_DIRECTIONAL | DDI_DRAW_HALF_COLOR | DDI_DRAW_SORT_MASK;

struct DdiCmdDraw {  // DDI_CMD_DRAW_DYNASET and DDI_CMD_DRAW_GEOSET
    DdiCommand hdr;
    uint32_t modelId;
    uint32_t submodel;
    uint32_t geometryId;  // dynaset id (23) or geoset id (24)
    uint32_t frustumId;
    uint32_t drawFlags;  // DDI_DRAW_*
    uint32_t color;      // ARGB
    uint32_t orderGroup;
    uint32_t lightMask;
    DdiAddr constants;  // const DdiConstantEntry*
    uint32_t constantCount;
};
struct DdiCmdSetShader {
    DdiCommand hdr;
    uint32_t shaderId;
    uint32_t flags;
};
struct DdiCmdEnumerate {
    DdiCommand hdr;
    uint32_t adapter;
    uint32_t nameChars;  // 0: no name is written
    DdiAddr name;        // char16_t[nameChars] or null
    DdiAddr flags;       // uint32_t answer or null
    DdiAddr record;      // const void* answer (the back end's adapter record) or null
};
struct DdiCmdEnumerateMode {
    DdiCommand hdr;
    uint32_t adapter;
    uint32_t mode;
    DdiAddr width;  // uint32_t answers
    DdiAddr height;
    DdiAddr colorBits;
    DdiAddr refreshRate;
};
struct DdiCmdReleaseId {
    DdiCommand hdr;
    uint32_t idType;
    uint32_t id;
};
struct DdiCmdSetLight {
    DdiCommand hdr;
    uint32_t slot;
    uint32_t lightType;
    float diffuse[3];
    float ambient[3];
    float vector[3];  // direction (directional) or position (omni)
    float nearDist;   // +infinity: never attenuated
    float farDist;
};
struct DdiCmdPerfGraph {
    DdiCommand hdr;
    uint32_t graphId;
    DdiAddr values;  // const float*, one per series
};
struct DdiCmdValidateMaterial {
    DdiCommand hdr;
    uint32_t shaderId;
};
struct DdiCmdTextureReferences {  // followed by wordCount bit words
    DdiCommand hdr;
    uint32_t wordCount;
};
struct DdiCmdTextureUpdate {
    DdiCommand hdr;
    uint32_t textureId;
    int32_t left, top, right, bottom;
};

static_assert(sizeof(DdiCommand) == 8);
static_assert(sizeof(DdiAddr) == 8 && alignof(DdiAddr) == 4);
static_assert(sizeof(DdiCmdClear) == 16);
static_assert(sizeof(DdiCmdSetClipPlanes) == 16 && sizeof(DdiClipPlane) == 16);
static_assert(sizeof(DdiCmdDestroyWindow) == 8);
static_assert(sizeof(DdiCmdCopyBackBuffer) == 12);
static_assert(sizeof(DdiCmdSetCursor) == 20);
static_assert(sizeof(DdiCmdDestroy) == 8);
static_assert(sizeof(DdiCmdDisableCaps) == 12);
static_assert(sizeof(DdiCmdGetDescription) == 28);
static_assert(sizeof(DdiCmdGetWindow) == 16);
static_assert(sizeof(DdiCmdSetFog) == 24);
static_assert(sizeof(DdiCmdSetHaze) == 20);
static_assert(sizeof(DdiCmdWindow) == 20);
static_assert(sizeof(DdiCmdCreate) == 20);
static_assert(sizeof(DdiCmdReset) == 8);
static_assert(sizeof(DdiCmdSetStatsDisplay) == 12);
static_assert(sizeof(DdiCmdEndFrame) == 12);
static_assert(sizeof(DdiCmdReadPixels) == 36);
static_assert(offsetof(DdiCmdReadPixels, height) == offsetof(DdiCmdReadPixels, width) + 4);
static_assert(sizeof(DdiCmdValidate) == 12);
static_assert(sizeof(DdiCmdSetRenderTarget) == 20);
static_assert(sizeof(DdiCmdSetViewport) == 28);
static_assert(sizeof(DdiCmdDrawBatch) == 16);
static_assert(sizeof(DdiCmdSetTextureSet) == 16);
static_assert(sizeof(DdiConstantEntry) == 20);
static_assert(sizeof(DdiCmdDraw) == 52);
static_assert(sizeof(DdiCmdSetShader) == 16);
static_assert(sizeof(DdiCmdEnumerate) == 40);
static_assert(sizeof(DdiCmdEnumerateMode) == 48);
static_assert(sizeof(DdiCmdReleaseId) == 16);
static_assert(sizeof(DdiCmdSetLight) == 60);
static_assert(sizeof(DdiCmdPerfGraph) == 20);
static_assert(sizeof(DdiCmdValidateMaterial) == 12);
static_assert(sizeof(DdiCmdTextureReferences) == 12);
static_assert(sizeof(DdiCmdTextureUpdate) == 28);

// The fixed size of each command type's record (0 for the unused types):
// a record shorter than this is refused by the walk.
uint32_t DdiCmdMinBytes(uint32_t type);

// ---------------------------------------------------------------------------
// Services of the core that a back end calls (the table handed over by
// DDI_CMD_CREATE). A DDI id argument is looked up in the id manager of its
// type; an id that is not live there is an assertion.

struct GrMatrix;  // 3 x 4 floats and a flag word (see GrMatrix.h)

// One entry of a texture-stage pass: nine words.
struct DdiStageDef {
    uint32_t argFlags;
    uint32_t colorOp;
    uint32_t alphaOp;
    uint32_t texFlags;
    uint32_t textureSlot;    // -1: none
    uint32_t texArray;       // coordinate source
    uint32_t transformSlot;  // -1: none
    uint32_t reserved[2];
};
static_assert(sizeof(DdiStageDef) == 36);

// A compiled program's bytes and constant names (DdiShaderCodeGetDesc).
struct DdiShaderCodeDesc {
    const void* bytes;
    uint32_t byteCount;
    uint32_t constantCount;
    char* const* constantNames;
};

struct DdiRect {
    int32_t left, top, right, bottom;
};

struct DdiCallbacks {
    void (*TextureSetGetTextures)(uint32_t textureSetId, uint32_t* count,
                                  const uint32_t** textureIds);
    void (*NoOperation)();
    void (*DeviceGetConstants)(uint32_t deviceId, uint32_t* count, const float** values);
    bool (*DeviceGetMetric)(uint32_t deviceId, uint32_t metric, uint32_t* value);
    bool (*DeviceGetMode)(uint32_t deviceId, uint32_t* mode);
    uintptr_t (*DeviceGetParentWindow)(uint32_t deviceId);
    const char* (*DeviceGetTitle)(uint32_t deviceId);
    // `changed` 1: a change the device did not ask for (the window moved or
    // was resized); in the current mode it raises the metric's pending bits
    // so that the next validation applies it.
    void (*DeviceSetMetric)(uint32_t deviceId, uint32_t mode, uint32_t metric, uint32_t value,
                            uint32_t changed);
    void (*DeviceSetMode)(uint32_t deviceId, uint32_t mode, uint32_t resetPending);
    void (*DeviceNotifyReset)(uint32_t deviceId);
    uint32_t (*DynasetGetFvf)(uint32_t dynasetId);
    uint32_t (*DynasetGetIndexCount)(uint32_t dynasetId);
    uint32_t (*DynasetGetVertexCount)(uint32_t dynasetId);
    void (*DynasetCopy)(uint32_t vertexCount, void* destVertices, uint32_t destFvf,
                        uint32_t indexCount, uint16_t* destIndices, uint32_t dynasetId,
                        uint32_t frustumId, const GrMatrix* boneMatrices, uint32_t* positionsFinal,
                        uint32_t materialFlags);
    void (*FvfComputeDepths)(float* depths, const void* vertices, uint32_t fvf, uint32_t count,
                             const float* planes);
    void (*FvfConvertSimple)(void* dest, uint32_t destFvf, const void* source, uint32_t sourceFvf,
                             uint32_t count, const GrMatrix* palette);
    void (*GeosetGetIndices)(uint32_t geosetId, uint32_t* indexCount, const uint16_t** indices,
                             uint32_t* vertexCount);
    void (*GeosetGetVertices)(uint32_t geosetId, uint32_t* vertexCount, const void** vertices,
                              uint32_t* fvf);
    void (*IdMarkResident)(uint32_t contextIndex, uint32_t idType, uint32_t id);
    uint32_t (*ModelGetDebugId)(uint32_t modelId);
    void (*PerfAddCounter)(uint32_t counter, uint32_t value);
    void (*PerfGraphGetInfo)(uint32_t graphId, const char16_t** title, uint32_t* seriesCount,
                             const char16_t* const** seriesNames, const uint32_t** seriesColors,
                             float range[2], uint32_t* toggleCount,
                             const char16_t* const** toggleNames, uint32_t* toggleState);
    void (*PerfGraphSetToggles)(uint32_t graphId, uint32_t toggleState);
    bool (*ShaderGetPass)(uint32_t shaderId, uint32_t pass, uint32_t* stageCounts,
                          DdiStageDef* stages, uint32_t* materialFlags, uint32_t* flipMask,
                          uint32_t* lastPass);
    uint32_t (*ConstantGetIndex)(const char* name, uint32_t registerCount);
    const char* (*ConstantGetName)(uint32_t index);
    const void* (*ShaderGetBinary)(uint32_t shaderId, uint32_t tag, uint32_t* materialFlags,
                                   uint32_t* flipMask, uint32_t* valueCount,
                                   const uint32_t** values);
    void (*ShaderCodeGetDesc)(uint32_t codeId, DdiShaderCodeDesc* desc);
    void (*ShaderCode2GetDesc)(uint32_t codeId, DdiShaderCodeDesc* desc);
    bool (*ShaderIsBinary)(uint32_t shaderId);
    void (*TextureReleaseBits)(uint32_t textureId);
    bool (*TextureBlt)(uint32_t textureId, void* destBits, uint32_t destFormat, uint32_t destPitch,
                       uint32_t level);
    void (*TextureBltRect)(uint32_t textureId, void* const* destBits, uint32_t destFormat,
                           const Coord2u* destPos, const Coord2u* destDims,
                           const uint32_t* destPitches, const DdiRect* sourceRect, uint32_t levels);
    bool (*TextureCubeBlt)(uint32_t textureId, uint32_t face, void* destBits, uint32_t destFormat,
                           uint32_t destPitch, uint32_t level);
    void (*TextureGetDesc)(uint32_t textureId, Coord2u* dims, uint32_t* levels, uint32_t* flags);
    bool (*TextureGetFormat)(uint32_t textureId, uint32_t attempt, uint32_t* format,
                             uint32_t* bitsPerPixel);
    uint32_t (*TextureGetType)(uint32_t textureId);
    bool (*TextureIsValid)(uint32_t textureId);
    void (*GetFrustumMatrices)(uint32_t frustumId, float view[16], float projection[16],
                               Coord3f* eye);
    void (*GetBoneDepthPlanes)(uint32_t frustumId, uint32_t modelId, uint32_t submodel,
                               const float** planes);
    void (*GetBoneMatrixArray)(uint32_t modelId, uint32_t submodel, const GrMatrix** matrices);
    void (*GetBoneMatrices4x4)(uint32_t modelId, uint32_t submodel, uint32_t* count,
                               const float** matrices);
    void (*GetPerturbMatrices)(uint32_t modelId, uint32_t count, const uint32_t* indices,
                               float* out);
    void (*GetTexCoordMatrices)(uint32_t modelId, uint32_t count, const uint32_t* indices,
                                const uint32_t* projected, float* out);
};
constexpr unsigned DDI_CALLBACKS = 44;
static_assert(sizeof(DdiCallbacks) == DDI_CALLBACKS * sizeof(void*), "one address per service");

// ---------------------------------------------------------------------------
// Back ends.

// A back end's entry: executes a buffer of records for one device context.
using DdiBackEndProc = uint32_t (*)(uint32_t contextIndex, uint32_t bytes, const void* buffer);

// Hands a buffer to the back end of an interface and returns its result. An
// interface id outside 1..3 is an assertion.
uint32_t DdiExecute(uint32_t interfaceId, uint32_t contextIndex, uint32_t bytes,
                    const void* buffer);

// Installs the product's entry of an interface (null: none, the interface
// answers DDI_RESULT_UNAVAILABLE). The null device's entry is built in.
void DdiSetProductEntry(uint32_t interfaceId, DdiBackEndProc entry);

// Replaces the entry of an interface (null restores the product's entry);
// returns the entry it replaced (null when it was the product's).
DdiBackEndProc DdiSetBackEnd(uint32_t interfaceId, DdiBackEndProc entry);

// The null device: answers DDI_RESULT_NOT_SUPPORTED to every buffer.
uint32_t DdiNullExecute(uint32_t contextIndex, uint32_t bytes, const void* buffer);

// Executes one record for the walk. `record` has at least
// DdiCmdMinBytes(type) bytes (and a batch's nested records lie within its
// extent); the result is the record's.
using DdiRecordProc = uint32_t (*)(void* param, const DdiCommand* record, uint32_t extent);

// The extent of the record at `data` with `bytesLeft` bytes available, or 0
// when the record is refused (logged).
uint32_t DdiRecordExtent(const void* data, uint32_t bytesLeft);

// Walks a buffer: executes every record in order, folding results 2 and 3
// into 0, and returns the result of the last record (0 for an empty
// buffer). A refused record stops the walk with DDI_RESULT_FAILED.
uint32_t DdiWalk(const void* buffer, uint32_t bytes, DdiRecordProc proc, void* param);

// Walks the records nested in a draw batch (record is the batch header,
// extent its batchBytes, as given to a DdiRecordProc); same rules.
uint32_t DdiWalkBatch(const DdiCommand* batch, uint32_t extent, DdiRecordProc proc, void* param);

// A record's result as the walk keeps it: DDI_RESULT_DEVICE_LOST and
// DDI_RESULT_NEEDS_RESET count as DDI_RESULT_OK.
inline uint32_t DdiFoldResult(uint32_t result) {
    return result == DDI_RESULT_DEVICE_LOST || result == DDI_RESULT_NEEDS_RESET ? DDI_RESULT_OK
                                                                                : result;
}

// The walk's refusal of bytes without a buffer: logged, DDI_RESULT_FAILED.
uint32_t DdiRefuseMissingBuffer(uint32_t bytes);

// DdiWalk with the record procedure known to the compiler, so that a back
// end's command switch runs inside the loop: proc(record, extent) for every
// record, on exactly DdiWalk's rules (DdiWalk is this walk).
template <class Proc>
uint32_t DdiWalkEach(const void* buffer, uint32_t bytes, Proc&& proc) {
    if (bytes && !buffer)
        return DdiRefuseMissingBuffer(bytes);
    const auto* p = static_cast<const uint8_t*>(buffer);
    uint32_t result = DDI_RESULT_OK;
    while (bytes) {
        uint32_t extent = DdiRecordExtent(p, bytes);
        if (!extent)
            return DDI_RESULT_FAILED;
        result = DdiFoldResult(proc(reinterpret_cast<const DdiCommand*>(p), extent));
        p += extent;
        bytes -= extent;
    }
    return result;
}

// The calling thread latch of a back end: the first caller's thread is kept
// until Forget; a call from another thread is an assertion.
class CDdiThreadLatch {
public:
    void Check() {
        if (!m_latched || m_threadId != std::this_thread::get_id()) [[unlikely]]
            Latch();
    }
    void Forget() {
        m_latched = false;
    }

private:
    // The first caller's thread is kept; another thread is an assertion.
    void Latch();

    bool m_latched = false;
    std::thread::id m_threadId;
};

// For the duration of a back-end entry: checks the latch and runs with the
// x87 precision set to single, restoring it on return.
class CDdiEntryScope {
public:
    explicit CDdiEntryScope(CDdiThreadLatch& latch) : m_previous(0) {
        latch.Check();
        m_previous = FpuSetPrecision(FPU_PRECISION_SINGLE);
    }
    ~CDdiEntryScope() {
        FpuSetPrecision(m_previous);
    }
    CDdiEntryScope(const CDdiEntryScope&) = delete;
    CDdiEntryScope& operator=(const CDdiEntryScope&) = delete;

private:
    uint32_t m_previous;
};
