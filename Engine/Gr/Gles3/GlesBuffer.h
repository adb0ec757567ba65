// The GLES back end's buffer allocator and geometry upload: vertex and index
// space is sub-allocated from a few GL buffers of one size class (256 KiB),
// each with a CPU copy as its staging area; large requests get buffers of
// their own. Each geometry id has a vertex-array object; a geoset's upload
// is cached across frames until its release, its eviction (600 unused
// frames) or the compaction of its buffer; per-frame data is freed by the
// end-of-frame pass that present runs. Transparent geometry is depth sorted
// per draw; wireframe draws take an index list of each triangle's edges.
//
// Invariants:
// - An allocation is live (guarded) from its creation to the end of the
//   frame that releases it; dynamic allocations are released the frame they
//   are made, cached ones after their geoset's release or eviction.
// - A buffer's live bytes are the reserved bytes of the live allocations it
//   holds; its write offset only grows until the end of a frame resets a
//   dynamic buffer or compacts a static one.
// - Geometry uploaded to GL was checked once at its upload: every index
//   names a vertex of the upload, the format can be drawn and CPU-transformed
//   groups name a bone the model has. A geoset that fails is not drawn and
//   is logged once.
// - A vertex-array object's attribute and element bindings are recorded
//   with the serial of the buffer they name (GL reuses buffer names), and
//   only rebound when they differ.
#pragma once

#include "Engine/Gr/BackEnd/GrBackEnd.h"
#include "Engine/Gr/Gles3/GlesContext.h"

#include <cstdint>

constexpr uint32_t GLES_BUFFER_CLASS = 0x40000;
// Requests below two thirds of the class are sub-allocated.
constexpr uint32_t GLES_BUFFER_SHARED_LIMIT = GLES_BUFFER_CLASS * 2 / 3;
constexpr uint32_t GLES_BUFFER_EVICT_FRAMES = 600;
// Geometry ids are the core's; one far beyond any count is refused.
constexpr uint32_t GLES_MAX_GEOMETRY_IDS = 1u << 20;

enum EGlesBufferKind : uint32_t {
    GLES_BUFFER_INDEX,
    GLES_BUFFER_VERTEX,
    GLES_BUFFER_KINDS,
};

struct GlBuffer {
    GLenum target = 0;
    GLuint name = 0;
    uint64_t serial = 0;        // unique per allocator: GL reuses names
    uint8_t* memory = nullptr;  // the CPU copy, or null once freed
    // Dynamic vertex blocks are written through a mapping instead, one
    // allocation at a time; the CPU copy is their fallback.
    const Dx9BufferAlloc* mapped = nullptr;
    uint32_t writeOffset = 0;
    uint32_t live = 0;
    uint32_t size = 0;
    bool dynamic = false;
    bool shared = false;  // a block of the size class
    EGlesBufferKind kind = GLES_BUFFER_VERTEX;
    uint32_t lastUsed = 0;
    uint32_t lastWritten = 0;
    GlBuffer* prev = nullptr;  // the list of all buffers, least recently used first
    GlBuffer* next = nullptr;
    Dx9BufferAlloc ring;  // head of the ring of its allocations
};

// What a vertex-array object holds.
struct GlVaoBinding {
    uint64_t vertexSerial = 0;
    uint32_t vertexOffset = 0;
    uint32_t vertexFvf = 0;
    uint64_t elementSerial = 0;
};

struct GlGeometry {
    GLuint vao = 0;
    GlVaoBinding bound;
    // Geosets: the cached upload.
    Dx9BufferAlloc* cachedVertex = nullptr;
    Dx9BufferAlloc* cachedIndex = nullptr;
    Dx9BufferAlloc* cachedLines = nullptr;  // the edges of cachedIndex, once drawn as wireframe
    uint32_t cachedFvf = 0;
    uint32_t cachedVertexCount = 0;
    bool cachedSoftware = false;
    bool refused = false;  // its data cannot be drawn (logged once) until its release
};

struct GlBufferAllocator {
    Dx9BufferPool pool;
    GlBuffer* first = nullptr;  // least recently used
    GlBuffer* last = nullptr;
    TArray<GlBuffer*> blocks[GLES_BUFFER_KINDS];  // shared blocks, oldest first
    uint32_t frame = 1;
    uint64_t nextSerial = 1;
    uint32_t bufferCount = 0;
    TArray<GlGeometry> geosets;   // by geoset id
    TArray<GlGeometry> dynasets;  // by dynamic set id
    GLuint boundVao = 0;
    uint32_t boundGeometryType = 0;  // whose vertex array is bound: the draw type...
    uint32_t boundGeometry = 0;      // ...and its id + 1 (0: none)
    uint64_t bytesUploaded = 0;      // counted for tests and benchmarks
    uint32_t uploads = 0;
};

// What a draw uses of its geometry.
struct GlesGeometryDraw {
    uint32_t type = 0;  // DDI_CMD_DRAW_DYNASET or DDI_CMD_DRAW_GEOSET
    uint32_t id = 0;
    Dx9BufferAlloc* vertex = nullptr;
    Dx9BufferAlloc* index = nullptr;  // null: the vertices in order
    uint32_t fvf = 0;
    uint32_t vertexCount = 0;
    GLenum mode = GL_TRIANGLES;  // GL_LINES for wireframe, over `index`
    bool software = false;       // vertices transformed on the CPU
    bool identityWorld = false;  // a dynamic set that wrote final positions
};

// An allocation of count elements of `stride` bytes, or null (a GL error,
// logged). Dynamic allocations are released at the end of the frame.
Dx9BufferAlloc* GlesBufferAlloc(GlContext* context, EGlesBufferKind kind, uint32_t stride,
                                uint32_t count, bool dynamic);
// Where to write an allocation's bytes: a dynamic vertex block maps the
// allocation's range (unsynchronised: the block is written once a frame),
// other buffers write their CPU copy (made again if it was freed).
uint8_t* GlesBufferWritePtr(GlContext* context, Dx9BufferAlloc* alloc);
// Uploads the allocation's bytes from the CPU copy; a static buffer of its
// own frees its copy.
void GlesBufferUpload(GlContext* context, Dx9BufferAlloc* alloc);
// First element and element count of an allocation.
void GlesBufferDrawRange(const Dx9BufferAlloc* alloc, uint32_t* first, uint32_t* count);

// Draw sub-command 24 (with the shader flags of the batch's current 25) and
// 23: false when the geometry cannot be drawn (refused or a GL error).
bool GlesBufferPrepareGeoset(GlContext* context, uint32_t shaderFlags, const DdiCmdDraw* draw,
                             bool wireframe, GlesGeometryDraw* out);
bool GlesBufferPrepareDynamic(GlContext* context, const DdiCmdDraw* draw, bool wireframe,
                              GlesGeometryDraw* out);
// Binds the geometry's vertex-array object with its buffers for the draw.
void GlesBufferBindForDraw(GlContext* context, const GlesGeometryDraw& draw);
// Command 28 with id type 4.
void GlesBufferReleaseGeoset(GlContext* context, uint32_t geosetId);
// Run by present: frees the frame's allocations, evicts and compacts.
void GlesBufferEndFrame(GlContext* context);
// With the surface or the device: every buffer and vertex-array object.
void GlesBufferShutdown(GlContext* context);

// Each triangle's three edges as line pairs: 2 x count indices; the
// repeated edge of a triangle that repeats an index is a point instead.
void GlesBufferExpandEdges(uint16_t* lines, const uint16_t* triangles, uint32_t count);
