// Buffer allocator, geometry upload, depth sorting and the end-of-frame pass.
#include "Engine/Gr/Gles3/GlesBuffer.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Gles3/GlesFvf.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrPerf.h"

#include <algorithm>
#include <cstring>

namespace {

// Shader flags that ask the upload for components.
constexpr uint32_t SHADER_LIT = 0x80000, SHADER_NORMALS = 0x100000, SHADER_FRAME = 0x200000;
// Tested as a set: a source that has all three components gets them replaced by the single
// GR_FVF_TANGENT_FRAME when the shader asks for a frame.
constexpr uint32_t SEPARATE_FRAME = GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT;

// Scratch of the uploads (one thread drives the back end), grown, never
// shrunk: the sorted index copy, one depth per vertex, the sort's entries.
TArray<uint16_t> s_sortIndices;
TArray<float> s_depths;
// Like the depths, this holds values of one sort only: the next sorted geoset overwrites it, so
// nothing may keep a pointer into it across draws.
TArray<TriangleSortEntry> s_sortEntries;

const GrGlApi& BufferGl() {
    return GrGlApiGet();
}

// Makes the allocator on the first allocation or geometry lookup. The functions that read
// context->buffers directly either run after one of these or test it for null first.
GlBufferAllocator* Allocator(GlContext* context) {
    if (!context->buffers)
        context->buffers = new GlBufferAllocator;
    return context->buffers;
}

// Appends at the end of the buffer list. Touch moves drawn buffers there as well, so the list runs
// from the least to the most recently drawn or created buffer.
void LinkLast(GlBufferAllocator* a, GlBuffer* buffer) {
    buffer->next = nullptr;
    buffer->prev = a->last;
    (a->last ? a->last->next : a->first) = buffer;
    a->last = buffer;
}

// The buffer must be in the list: a null neighbour is taken to mean that it is the first or the
// last, and that end of the list is moved.
void Unlink(GlBufferAllocator* a, GlBuffer* buffer) {
    (buffer->prev ? buffer->prev->next : a->first) = buffer->next;
    (buffer->next ? buffer->next->prev : a->last) = buffer->prev;
    buffer->prev = buffer->next = nullptr;
}

// Null once the buffer behind the allocation was destroyed or emptied. The record itself outlives
// that, so a cached allocation has to be tested before it is drawn.
GlBuffer* BufferOf(const Dx9BufferAlloc* alloc) {
    return static_cast<GlBuffer*>(alloc->buffer);
}

// Binds a buffer to its target. The element binding is the bound vertex
// array's state: the geometry whose array it is learns what it now holds.
void BindBuffer(GlBufferAllocator* a, const GlBuffer* buffer) {
    BufferGl().glBindBuffer(buffer->target, buffer->name);
    // boundGeometry holds the id plus one, so 0 stands for no geometry. Without this note
    // GlesBufferBindForDraw would compare against a stale serial and could draw with the index
    // buffer of an upload.
    if (buffer->target == GL_ELEMENT_ARRAY_BUFFER && a->boundGeometry) {
        TArray<GlGeometry>& array =
            a->boundGeometryType == DDI_CMD_DRAW_GEOSET ? a->geosets : a->dynasets;
        array[a->boundGeometry - 1].bound.elementSerial = buffer->serial;
    }
}

// Skips the GL call when the array is already bound. It leaves boundGeometry alone, so a caller
// must set the type and id right after it, before any index buffer is bound.
void BindVao(GlBufferAllocator* a, GLuint vao) {
    if (a->boundVao != vao) {
        BufferGl().glBindVertexArray(vao);
        a->boundVao = vao;
    }
}

// Makes the GL storage first and the record only once GL has accepted the size, so a failure
// leaves nothing in the lists. On success the buffer is linked, counted and, if shared, offered to
// later small allocations. Returns null on a GL error; the allocator must exist already.
GlBuffer* CreateBuffer(GlContext* context, uint32_t size, EGlesBufferKind kind, bool dynamic,
                       bool shared) {
    GlBufferAllocator* a = context->buffers;
    const GrGlApi& gl = BufferGl();
    // An error of an earlier call is not this buffer's.
    GlesDrainErrors();
    GLuint name = 0;
    gl.glGenBuffers(1, &name);
    GLenum target = kind == GLES_BUFFER_INDEX ? GL_ELEMENT_ARRAY_BUFFER : GL_ARRAY_BUFFER;
    GlBuffer probe;
    probe.target = target;
    probe.name = name;
    // Bindings are compared by serial because GL may hand out a deleted buffer's name again. A
    // serial used up by a failed creation belongs to no buffer, so a geometry that noted it binds
    // afresh at its next draw.
    probe.serial = a->nextSerial++;
    BindBuffer(a, &probe);
    // Null data reserves the storage only; the contents arrive later through a mapping or
    // glBufferSubData.
    gl.glBufferData(target, GLsizeiptr(size), nullptr, dynamic ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    GLenum error = gl.glGetError();
    if (error != GL_NO_ERROR) {
        gl.glDeleteBuffers(1, &name);
        if (error == GL_OUT_OF_MEMORY)
            MemReportOutOfMemory(__FILE__, __LINE__);
        LOG_THROTTLED(LOG_ERROR, "GLES: a buffer of %u bytes failed with GL error 0x%04x", size,
                      unsigned(error));
        GlesDrainErrors();
        return nullptr;
    }
    auto* buffer = new GlBuffer;
    buffer->target = target;
    buffer->name = name;
    // The same serial BindBuffer has just noted for the bound geometry, so that the note stays
    // true for the finished buffer.
    buffer->serial = probe.serial;
    // Dynamic vertex blocks are mapped for writing; the rest stage in a copy.
    if (!dynamic || kind != GLES_BUFFER_VERTEX)
        buffer->memory = static_cast<uint8_t*>(MEM_ALLOC(size, 0));
    buffer->size = size;
    buffer->dynamic = dynamic;
    buffer->shared = shared;
    buffer->kind = kind;
    // Counts as used now; otherwise the next frame end could take the new buffer for one long
    // idle.
    buffer->lastUsed = a->frame;
    LinkLast(a, buffer);
    ++a->bufferCount;
    if (shared)
        a->blocks[kind].Add(buffer);
    return buffer;
}

// Detaches every allocation of the buffer: they are evicted (their owners
// upload again at their next draw).
void EvictAll(GlBuffer* buffer) {
    // The buffer's own ring member is the head of a circular list, so an empty ring points to
    // itself. Records are detached, not freed, since their owners still hold them; live is not
    // adjusted either, which is left to the caller.
    while (buffer->ring.ringNext != &buffer->ring) {
        Dx9BufferAlloc* alloc = buffer->ring.ringNext;
        alloc->buffer = nullptr;
        Dx9BufferRingRemove(alloc);
    }
}

// Detaches the allocations first, because their records outlive the buffer and would otherwise
// point to freed memory. A shared buffer must also leave its block list, or the next small
// allocation would be placed in it.
void DestroyBuffer(GlBufferAllocator* a, GlBuffer* buffer) {
    EvictAll(buffer);
    BufferGl().glDeleteBuffers(1, &buffer->name);
    MemFree(buffer->memory);
    Unlink(a, buffer);
    if (buffer->shared) {
        TArray<GlBuffer*>& blocks = a->blocks[buffer->kind];
        for (unsigned i = 0; i < blocks.Count(); ++i) {
            if (blocks[i] == buffer) {
                // Moves the later blocks down instead of swapping in the last one, which keeps
                // them in order of creation; the search in GlesBufferAlloc starts from the newest.
                for (unsigned j = i + 1; j < blocks.Count(); ++j)
                    blocks[j - 1] = blocks[j];
                blocks.SetCount(blocks.Count() - 1);
                break;
            }
        }
    }
    --a->bufferCount;
    delete buffer;
}

// Puts an allocation into a buffer without checking that it fits; the caller has done so. reserved
// includes the padding before offset, so that live drops by the same amount on release. With a
// write offset of 100 and 28 bytes of padding, 64 used bytes sit at 128, reserve 92 and move the
// write offset to 192.
void Place(Dx9BufferAlloc* alloc, GlBuffer* buffer, uint32_t offset, uint32_t reserved) {
    alloc->buffer = buffer;
    alloc->offset = offset;
    alloc->reserved = reserved;
    buffer->live += reserved;
    buffer->writeOffset = offset + alloc->used;
    Dx9BufferRingInsert(&buffer->ring, alloc);
}

// Marks the buffer as drawn in this frame, which is what keeps GlesBufferEndFrame from evicting
// it. An evicted allocation has no buffer to mark.
void Touch(GlBufferAllocator* a, const Dx9BufferAlloc* alloc) {
    ASSERT_TEXT(alloc, "a drawn allocation exists");
    GlBuffer* buffer = BufferOf(alloc);
    if (!buffer)
        return;
    buffer->lastUsed = a->frame;
    if (a->last != buffer) {
        Unlink(a, buffer);
        LinkLast(a, buffer);
    }
}

// Finds or creates the slot of an id and binds its vertex array at once, so that index buffers
// bound by the following uploads change this geometry's array and not that of the previous draw.
// The pointer leads into an array that a larger id can grow, so it is for the current draw only.
GlGeometry* Geometry(GlContext* context, uint32_t type, uint32_t id) {
    if (id >= GLES_MAX_GEOMETRY_IDS) {
        LOG_THROTTLED(LOG_ERROR, "GLES: geometry id %u refused", id);
        return nullptr;
    }
    GlBufferAllocator* a = Allocator(context);
    TArray<GlGeometry>& array = type == DDI_CMD_DRAW_GEOSET ? a->geosets : a->dynasets;
    if (array.Count() <= id) {
        unsigned old = array.Count();
        array.SetCount(id + 1);
        // Slots between the old end and the id are cleared too: they have no vertex array yet and
        // get one when their own id is first drawn.
        for (unsigned i = old; i <= id; ++i)
            array[i] = GlGeometry{};
    }
    GlGeometry* geometry = &array[id];
    if (!geometry->vao)
        BufferGl().glGenVertexArrays(1, &geometry->vao);
    BindVao(a, geometry->vao);
    a->boundGeometryType = type;
    a->boundGeometry = id + 1;
    return geometry;
}

// Hands the allocation to the pool's release list and clears the owner's pointer. Its bytes stay
// in place until GlesBufferEndFrame works through that list, so draws already prepared in this
// frame can still use them.
void Release(GlContext* context, Dx9BufferAlloc** alloc) {
    if (*alloc) {
        Dx9BufferRelease(&context->buffers->pool, *alloc);
        *alloc = nullptr;
    }
}

// Drops the cached index list with the edges made from it.
void DropIndices(GlContext* context, GlGeometry* geometry) {
    // Both go together, because lines kept from an older index list would show edges the triangles
    // no longer have.
    Release(context, &geometry->cachedIndex);
    Release(context, &geometry->cachedLines);
}

// A geoset whose data cannot be drawn is refused until its release.
void Refuse(GlGeometry* geometry, uint32_t id, const char* why, uint32_t value) {
    // The flag stays set until GlesBufferReleaseGeoset, so the message appears once and not at
    // each draw.
    if (geometry->refused)
        return;
    geometry->refused = true;
    LogMsg(LOG_ERROR, "GLES: geoset %u is not drawn: %s (%u)", id, why, value);
}

// Finds the largest index and compares it once. Indices 0, 1, 4 with 4 vertices fail and bad
// becomes 4. An empty list passes with bad 0.
bool IndicesInRange(const uint16_t* indices, uint32_t count, uint32_t vertexCount, uint32_t* bad) {
    uint16_t largest = 0;
    for (uint32_t i = 0; i < count; ++i)
        largest = std::max(largest, indices[i]);
    *bad = largest;
    return !count || largest < vertexCount;
}

uint32_t BoneCount(uint32_t modelId, uint32_t submodel) {
    const DdiCallbacks& cb = GlesCallbacks();
    // Without the callback there are no bones, so every group counts as beyond them and the
    // callers give up on the geometry.
    if (!cb.GetBoneMatrices4x4)
        return 0;
    uint32_t count = 0;
    const float* matrices = nullptr;
    cb.GetBoneMatrices4x4(modelId, submodel, &count, &matrices);
    return count;
}

// Copies the list into an index allocation and uploads it. Null when the allocation fails, which
// includes a count of 0. A dynamic result lives until the frame end and must not be cached.
Dx9BufferAlloc* UploadIndices(GlContext* context, const uint16_t* indices, uint32_t count,
                              bool dynamic) {
    Dx9BufferAlloc* alloc = GlesBufferAlloc(context, GLES_BUFFER_INDEX, 2, count, dynamic);
    if (!alloc)
        return nullptr;
    std::memcpy(GlesBufferWritePtr(context, alloc), indices, size_t(count) * 2);
    GlesBufferUpload(context, alloc);
    return alloc;
}

Dx9BufferAlloc* UploadEdges(GlContext* context, const uint16_t* triangles, uint32_t count,
                            bool dynamic) {
    // Three triangle indices become three lines of two indices each, hence twice the count.
    Dx9BufferAlloc* alloc = GlesBufferAlloc(context, GLES_BUFFER_INDEX, 2, count * 2, dynamic);
    if (!alloc)
        return nullptr;
    GlesBufferExpandEdges(reinterpret_cast<uint16_t*>(GlesBufferWritePtr(context, alloc)),
                          triangles, count);
    GlesBufferUpload(context, alloc);
    return alloc;
}

// Sorts a copy of the indices by the depths of the source vertices; the
// copy is in s_sortIndices.
bool SortIndices(const DdiCmdDraw* draw, const uint16_t* indices, uint32_t count,
                 const void* vertices, uint32_t fvf, uint32_t vertexCount) {
    const DdiCallbacks& cb = GlesCallbacks();
    s_sortIndices.SetCount(count);
    std::memcpy(s_sortIndices.Ptr(), indices, size_t(count) * 2);
    // Fewer than two triangles have no order to change, so the plain copy is the result, even when
    // no depth planes are to be had.
    if (count < 6)
        return true;
    const float* planes = nullptr;
    if (cb.GetBoneDepthPlanes)
        cb.GetBoneDepthPlanes(draw->frustumId, draw->modelId, draw->submodel, &planes);
    // Without planes or the depth function there is nothing to sort by. The caller then drops the
    // draw instead of drawing it unsorted.
    if (!planes || !cb.FvfComputeDepths)
        return false;
    // A vertex's whole group word picks its depth plane.
    if ((fvf & GR_FVF_GROUP) &&
        GrFvfLargestGroup(vertices, fvf, vertexCount) >= BoneCount(draw->modelId, draw->submodel)) {
        LOG_THROTTLED(LOG_ERROR, "GLES: geoset %u has a group beyond its model's bones; not sorted",
                      draw->geometryId);
        return false;
    }
    // One depth per source vertex, so that an index of the list can be used directly to look up
    // its depth.
    if (s_depths.Count() < vertexCount)
        s_depths.SetCount(vertexCount);
    cb.FvfComputeDepths(s_depths.Ptr(), vertices, fvf, vertexCount, planes);
    uint32_t flags = draw->drawFlags;
    // When several sort flags are set, the minimum wins over the sum and the sum over the maximum.
    ETriangleKey key = (flags & DDI_DRAW_SORT_MIN)   ? TRIANGLE_KEY_MIN
                       : (flags & DDI_DRAW_SORT_SUM) ? TRIANGLE_KEY_SUM
                                                     : TRIANGLE_KEY_MAX;
    TriangleSort(s_sortIndices.Ptr(), count / 3, s_depths.Ptr(), key, &s_sortEntries);
    return true;
}

}  // namespace

void GlesBufferExpandEdges(uint16_t* lines, const uint16_t* triangles, uint32_t count) {
    for (uint32_t t = 0; t + 3 <= count; t += 3, triangles += 3, lines += 6) {
        const uint16_t a = triangles[0], b = triangles[1], c = triangles[2];
        lines[0] = a;
        lines[1] = b;
        lines[2] = b;
        lines[3] = c;
        lines[4] = c;
        lines[5] = a;
        // A triangle that repeats an index has one edge: its other lines
        // become points, which GL does not draw, so a blended edge is
        // blended once.
        if (a == b || b == c)
            lines[5] = c;
        else if (c == a)
            lines[3] = b;
    }
}

// Small requests are packed into shared blocks, larger ones get a buffer of their own. Only space
// is reserved here: the caller fills it through GlesBufferWritePtr and then calls
// GlesBufferUpload. Null when the request is empty, too large or GL has no memory for it.
Dx9BufferAlloc* GlesBufferAlloc(GlContext* context, EGlesBufferKind kind, uint32_t stride,
                                uint32_t count, bool dynamic) {
    ASSERT_TEXT(stride, "an allocation has a stride");
    GlBufferAllocator* a = Allocator(context);
    // Multiplied in 64 bits, since a 32-bit product could wrap to a small size: stride 64 times
    // 67108864 would come out as 0.
    const uint64_t used64 = uint64_t(stride) * count;
    if (!count || used64 > 0x7FFFFFFF) {
        LOG_THROTTLED(LOG_ERROR, "GLES: a buffer allocation of %u x %u bytes refused", count,
                      stride);
        return nullptr;
    }
    const auto used = uint32_t(used64);
    Dx9BufferAlloc* alloc = Dx9BufferNewRecord(&a->pool);
    alloc->stride = stride;
    alloc->used = used;
    // A dynamic allocation goes on the release list at birth, so the next frame end takes it back.
    // Its user neither releases it nor keeps the pointer beyond the frame.
    if (dynamic)
        Dx9BufferRelease(&a->pool, alloc);
    if (used < GLES_BUFFER_SHARED_LIMIT) {
        TArray<GlBuffer*>& blocks = a->blocks[kind];
        // Starts with the newest block, the one most likely to have room, since a block is added
        // only when none of the others could take a request.
        for (unsigned i = blocks.Count(); i-- > 0;) {
            GlBuffer* block = blocks[i];
            // The two kinds never share a block: a dynamic one is rewound to its start at each
            // frame end, which would overwrite static contents.
            if (block->dynamic != dynamic)
                continue;
            // Draws address vertices and indices in whole strides, so the offset must be a
            // multiple of the stride. At write offset 100 with stride 24 the remainder is 4, the
            // padding 20 and the offset 120. The outer modulo turns a full stride of padding into
            // 0 when the offset already fits.
            uint32_t padding = (stride - block->writeOffset % stride) % stride;
            if (uint64_t(block->writeOffset) + padding + used > block->size)
                continue;
            Place(alloc, block, block->writeOffset + padding, used + padding);
            return alloc;
        }
        // Nothing checks the size here, so GLES_BUFFER_SHARED_LIMIT must not exceed
        // GLES_BUFFER_CLASS.
        if (GlBuffer* block = CreateBuffer(context, GLES_BUFFER_CLASS, kind, dynamic, true)) {
            Place(alloc, block, 0, used);
            return alloc;
        }
    } else {
        // A dynamic buffer of its own is kept for the next frame's request
        // of about its size, so a steady frame makes no buffers.
        for (GlBuffer* b = a->first; b; b = b->next) {
            // A write offset of 0 means that nothing was placed in the buffer since it was last
            // rewound. The size test avoids spending a large buffer on a small request: one of
            // 100000 bytes serves requests from 50000 to 100000 bytes.
            if (!b->shared && b->dynamic && b->kind == kind && b->writeOffset == 0 &&
                b->size >= used && b->size / 2 <= used) {
                Place(alloc, b, 0, used);
                return alloc;
            }
        }
        if (GlBuffer* buffer = CreateBuffer(context, used, kind, dynamic, false)) {
            Place(alloc, buffer, 0, used);
            return alloc;
        }
    }
    Dx9BufferFreeRecord(&a->pool, alloc);
    return nullptr;
}

// Returns where the allocation's bytes are to be written: a mapping of the GL buffer, or the copy
// in memory. The caller fills the whole allocation and then passes the same one to
// GlesBufferUpload, which ends the mapping or sends the copy.
uint8_t* GlesBufferWritePtr(GlContext* context, Dx9BufferAlloc* alloc) {
    GlBuffer* buffer = BufferOf(alloc);
    ASSERT_TEXT(buffer, "a written allocation has its buffer");
    // GL allows one mapping per buffer at a time, so a block that is already mapped takes the path
    // through the copy. Once a block has a copy, its later writes use the copy as well.
    if (buffer->dynamic && buffer->kind == GLES_BUFFER_VERTEX && !buffer->memory &&
        !buffer->mapped) {
        BindBuffer(context->buffers, buffer);
        // Maps this allocation's bytes only and discards what they held, so bytes the caller
        // leaves unwritten are undefined. GL does not wait for earlier draws; within a frame the
        // ranges do not overlap, because Place moves the write offset forward past each one.
        void* at = BufferGl().glMapBufferRange(
            buffer->target, GLintptr(alloc->offset), GLsizeiptr(alloc->used),
            GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT | GL_MAP_UNSYNCHRONIZED_BIT);
        if (at) {
            buffer->mapped = alloc;
            buffer->lastWritten = context->buffers->frame;
            return static_cast<uint8_t*>(at);
        }
        GlesDrainErrors();  // the copy takes over
    }
    // The copy may be gone: a static buffer filled by one allocation drops it after its upload,
    // and GlesBufferEndFrame frees it when it empties a block.
    if (!buffer->memory)
        buffer->memory = static_cast<uint8_t*>(MEM_ALLOC(buffer->size, 0));
    buffer->lastWritten = context->buffers->frame;
    return buffer->memory + alloc->offset;
}

void GlesBufferUpload(GlContext* context, Dx9BufferAlloc* alloc) {
    ASSERT_TEXT(alloc, "alloc");
    GlBuffer* buffer = BufferOf(alloc);
    const GrGlApi& gl = BufferGl();
    if (buffer && buffer->mapped == alloc) {
        BindBuffer(context->buffers, buffer);
        // Cleared before the unmap result is looked at, so that the next allocation in this block
        // can be mapped whatever the outcome.
        buffer->mapped = nullptr;
        if (!gl.glUnmapBuffer(buffer->target))
            LOG_THROTTLED(LOG_ERROR, "GLES: a mapped vertex block lost its contents");
        context->buffers->bytesUploaded += alloc->used;
        ++context->buffers->uploads;
        return;
    }
    ASSERT_TEXT(buffer && buffer->memory, "an uploaded allocation has its buffer and copy");
    BindBuffer(context->buffers, buffer);
    // Sends this allocation's range only; the other allocations of the block keep their contents
    // in GL.
    gl.glBufferSubData(buffer->target, GLintptr(alloc->offset), GLsizeiptr(alloc->used),
                       buffer->memory + alloc->offset);
    context->buffers->bytesUploaded += alloc->used;
    ++context->buffers->uploads;
    // A static buffer filled by a single allocation will not be written again, so its copy is
    // freed. Shared blocks keep theirs for the allocations still to come, and dynamic ones for the
    // next frame.
    if (!buffer->dynamic && !buffer->shared && alloc->offset == 0 &&
        alloc->reserved == buffer->size) {
        MemFree(buffer->memory);
        buffer->memory = nullptr;
    }
}

// Turns bytes into elements: offset 96, 72 bytes used and stride 24 give first 4 and count 3. This
// works out evenly only because GlesBufferAlloc pads each offset to the stride.
void GlesBufferDrawRange(const Dx9BufferAlloc* alloc, uint32_t* first, uint32_t* count) {
    ASSERT_TEXT(alloc->offset % alloc->stride == 0, "(alloc->offset % alloc->stride) == 0");
    ASSERT_TEXT(alloc->used % alloc->stride == 0, "(alloc->used % alloc->stride) == 0");
    *first = alloc->offset / alloc->stride;
    *count = alloc->used / alloc->stride;
}

// Fills out with the allocations to draw. Cached ones that lost their buffer are dropped first,
// then whatever is missing is fetched, checked, converted and uploaded. Static results are cached
// in the geometry; sorted indices and software-transformed vertices are made again for each draw.
// On false nothing is to be drawn.
bool GlesBufferPrepareGeoset(GlContext* context, uint32_t shaderFlags, const DdiCmdDraw* draw,
                             bool wireframe, GlesGeometryDraw* out) {
    const DdiCallbacks& cb = GlesCallbacks();
    const uint32_t id = draw->geometryId;
    GlGeometry* geometry = Geometry(context, DDI_CMD_DRAW_GEOSET, id);
    if (!geometry)
        return false;
    *out = GlesGeometryDraw{};
    out->type = DDI_CMD_DRAW_GEOSET;
    out->id = id;
    if (geometry->refused)
        return false;
    bool sorted = (draw->drawFlags & DDI_DRAW_SORT_MASK) != 0;
    if (sorted) {
        // Only whole triangles are sorted; a list with a partial one is
        // drawn as it is (GL draws whole triangles only).
        uint32_t count = 0, vertexCount = 0;
        const uint16_t* indices = nullptr;
        cb.GeosetGetIndices(id, &count, &indices, &vertexCount);
        sorted = count % 3 == 0;
    }
    // A cached allocation whose buffer was evicted is released here, which sends the code below
    // down the upload path again.
    if (Dx9BufferAlloc* vb = geometry->cachedVertex) {
        ASSERT_TEXT(vb->guard == DX9_BUFFER_GUARD, "vbAlloc->guardValue == BUFFER_GUARD_VALUE");
        ASSERT_TEXT(vb->fvf != 0, "vbAlloc->fvf != 0");
        if (!vb->buffer)
            Release(context, &geometry->cachedVertex);
    }
    if (Dx9BufferAlloc* ib = geometry->cachedIndex) {
        ASSERT_TEXT(ib->guard == DX9_BUFFER_GUARD, "ibAlloc->guardValue == BUFFER_GUARD_VALUE");
        ASSERT_TEXT(ib->fvf == 0, "ibAlloc->fvf == 0");
        // A sorted draw cannot use the cached list, because its order depends on the current view.
        // The cached list and its lines are given up and come back with the next unsorted draw.
        if (!ib->buffer || sorted)
            DropIndices(context, geometry);
    }
    if (geometry->cachedLines && !geometry->cachedLines->buffer)
        Release(context, &geometry->cachedLines);

    uint32_t indexCount = 0, indexedVertices = 0, vertexCount = 0, sourceFvf = 0;
    const uint16_t* indices = nullptr;
    const void* vertices = nullptr;
    // The source data is fetched only when something has to be uploaded. A sorted geoset comes
    // here at each draw even with its vertices cached, since sorting reads the source vertices.
    if (!geometry->cachedVertex || !geometry->cachedIndex) {
        cb.GeosetGetIndices(id, &indexCount, &indices, &indexedVertices);
        cb.GeosetGetVertices(id, &vertexCount, &vertices, &sourceFvf);
        if (!vertices || !vertexCount || (indexCount && !indices)) {
            Refuse(geometry, id, "no vertices", vertexCount);
            return false;
        }
        if (indexedVertices > vertexCount) {
            Refuse(geometry, id, "its indices name more vertices than it has", indexedVertices);
            return false;
        }
    }

    // Vertices.
    if (geometry->cachedVertex) {
        out->vertex = geometry->cachedVertex;
        out->fvf = geometry->cachedFvf;
        out->software = geometry->cachedSoftware;
        out->vertexCount = geometry->cachedVertexCount;
    } else {
        uint32_t fvf = sourceFvf;
        if ((shaderFlags & SHADER_LIT) && !(sourceFvf & GR_FVF_DIFFUSE))
            fvf |= GR_FVF_NORMAL;
        if (shaderFlags & SHADER_NORMALS)
            fvf |= GR_FVF_NORMAL;
        // A source without a tangent frame, or with all three separate vectors, gets the one
        // combined component in their place. This also takes out the normal that the tests above
        // may have added.
        if ((shaderFlags & SHADER_FRAME) &&
            (!(sourceFvf & GR_FVF_TANGENT_FRAME) || (sourceFvf & SEPARATE_FRAME) == SEPARATE_FRAME))
            fvf = (fvf & ~SEPARATE_FRAME) | GR_FVF_TANGENT_FRAME;
        bool software = false;
        uint32_t count = vertexCount;
        const GrMatrix* palette = nullptr;
        if (sourceFvf & GR_FVF_GROUP) {
            // The largest group of all vertices, not only of the last.
            uint32_t largest = GrFvfLargestGroup(vertices, sourceFvf, vertexCount);
            // A group the shader's bone table cannot reach moves the whole geoset to
            // transformation on the processor: the group component is dropped and the conversion
            // gets the bone matrices. With a limit of 60, a largest group of 59 stays with the
            // shader and 60 does not.
            if (largest >= context->maxGroupIndex) {
                software = true;
                fvf &= ~GR_FVF_GROUP;
                // The conversion costs time at each draw here, so it stops at the number of
                // vertices the index list declares. Without such a number all are converted.
                count = indexedVertices ? indexedVertices : vertexCount;
                uint32_t bones = BoneCount(draw->modelId, draw->submodel);
                if ((largest & 0xFF) >= bones) {
                    Refuse(geometry, id, "a group beyond the model's bones", largest);
                    return false;
                }
                cb.GetBoneMatrixArray(draw->modelId, draw->submodel, &palette);
            }
        }
        // Checked after all components are settled, since the steps above both add and remove
        // some.
        if (!fvf || !GlesFvfIsValid(fvf)) {
            Refuse(geometry, id, "a vertex format that cannot be drawn", fvf);
            return false;
        }
        // Software-transformed vertices hold the pose of this draw, so they go into a dynamic
        // allocation.
        Dx9BufferAlloc* vb =
            GlesBufferAlloc(context, GLES_BUFFER_VERTEX, GrFvfGetVertexSize(fvf), count, software);
        if (!vb)
            return false;
        // Must be non-zero: the assertion on a cached vertex allocation relies on it, while index
        // allocations are expected to have 0.
        vb->fvf = fvf;
        cb.FvfConvertSimple(GlesBufferWritePtr(context, vb), fvf, vertices, sourceFvf, count,
                            palette);
        GlesBufferUpload(context, vb);
        out->vertex = vb;
        out->fvf = fvf;
        out->software = software;
        out->vertexCount = count;
        // A software result is already on the release list and ends with the frame; caching it
        // would leave a pointer to a freed record.
        if (!software) {
            geometry->cachedVertex = vb;
            geometry->cachedFvf = fvf;
            geometry->cachedSoftware = false;
            geometry->cachedVertexCount = count;
        }
    }

    // Indices, checked against the vertices drawn once per upload.
    if (geometry->cachedIndex) {
        out->index = geometry->cachedIndex;
    } else if (indexCount) {
        uint32_t bad;
        // Compared with the vertices actually uploaded, which on the software path can be fewer
        // than the source has.
        if (!IndicesInRange(indices, indexCount, out->vertexCount, &bad)) {
            Refuse(geometry, id, "an index beyond its vertices", bad);
            // Nothing of this geoset stays cached: the next draw tries again.
            Release(context, &geometry->cachedVertex);
            return false;
        }
        const uint16_t* source = indices;
        if (sorted) {
            // Sorts by the source vertices and their own format, not the converted ones, whose
            // memory may be a write-only mapping.
            if (!SortIndices(draw, indices, indexCount, vertices, sourceFvf, vertexCount))
                return false;
            source = s_sortIndices.Ptr();
        }
        out->index = UploadIndices(context, source, indexCount, sorted);
        if (!out->index)
            return false;
        if (!sorted)
            geometry->cachedIndex = out->index;
        if (wireframe) {
            // Built from the list just uploaded, so the edges of a sorted geoset keep the depth
            // order of its triangles.
            Dx9BufferAlloc* lines = UploadEdges(context, source, indexCount, sorted);
            if (!lines)
                return false;
            if (!sorted)
                geometry->cachedLines = lines;
            out->index = lines;
            out->mode = GL_LINES;
        }
    }
    // Reached when the triangle list was cached by an earlier draw. The lines are made at the
    // first wireframe draw and then kept beside it.
    if (wireframe && out->mode != GL_LINES && geometry->cachedIndex) {
        if (!geometry->cachedLines) {
            // The geoset's indices again: a static index buffer keeps no copy.
            cb.GeosetGetIndices(id, &indexCount, &indices, &indexedVertices);
            // An index takes 2 bytes, so 300 indices must match 600 bytes used. A different count
            // means the list has changed since it was cached, and its lines would not belong to
            // the cached triangles.
            if (indexCount * 2 != geometry->cachedIndex->used)
                return false;
            geometry->cachedLines = UploadEdges(context, indices, indexCount, false);
            if (!geometry->cachedLines)
                return false;
        }
        out->index = geometry->cachedLines;
        out->mode = GL_LINES;
    }
    // A draw made of per-frame allocations alone leaves nothing behind for the id, so it is not
    // marked.
    if (geometry->cachedVertex || geometry->cachedIndex)
        cb.IdMarkResident(context->devId, DDI_ID_GEOSET, id);
    if (cb.PerfAddCounter)
        cb.PerfAddCounter(out->software ? GR_COUNTER_VERTICES_SOFTWARE_TRANSFORM
                                        : GR_COUNTER_VERTICES_HARDWARE_TRANSFORM,
                          out->vertexCount);
    return true;
}

// Builds the whole set anew for each draw in dynamic allocations and caches nothing but the vertex
// array. False when the set is empty, malformed or cannot be allocated; the empty case is not
// logged, as it is no error.
bool GlesBufferPrepareDynamic(GlContext* context, const DdiCmdDraw* draw, bool wireframe,
                              GlesGeometryDraw* out) {
    const DdiCallbacks& cb = GlesCallbacks();
    const uint32_t id = draw->geometryId;
    GlGeometry* geometry = Geometry(context, DDI_CMD_DRAW_DYNASET, id);
    if (!geometry)
        return false;
    *out = GlesGeometryDraw{};
    out->type = DDI_CMD_DRAW_DYNASET;
    out->id = id;
    uint32_t fvf = cb.DynasetGetFvf(id);
    uint32_t vertexCount = cb.DynasetGetVertexCount(id);
    uint32_t indexCount = cb.DynasetGetIndexCount(id);
    if (!vertexCount)
        return false;
    // The vertex limit keeps indices within 16 bits, and the list must consist of whole triangles.
    if (!fvf || !GlesFvfIsValid(fvf) || vertexCount > GR_FVF_MAX_INDEXED_VERTICES ||
        indexCount % 3) {
        LOG_THROTTLED(LOG_ERROR,
                      "GLES: dynamic set %u is not drawn: format 0x%x, %u vertices, %u indices", id,
                      fvf, vertexCount, indexCount);
        return false;
    }
    Dx9BufferAlloc* vb =
        GlesBufferAlloc(context, GLES_BUFFER_VERTEX, GrFvfGetVertexSize(fvf), vertexCount, true);
    if (!vb)
        return false;
    vb->fvf = fvf;
    Dx9BufferAlloc* ib = nullptr;
    if (indexCount) {
        ib = GlesBufferAlloc(context, GLES_BUFFER_INDEX, 2, indexCount, true);
        if (!ib)
            return false;
    }
    const GrMatrix* bones = nullptr;
    if (cb.GetBoneMatrixArray)
        cb.GetBoneMatrixArray(draw->modelId, draw->submodel, &bones);
    uint32_t positionsFinal = 0;
    // Index blocks always have a copy in memory, so this pointer can be read back by the range
    // check and the wireframe step. The vertex pointer may be a mapping and is only written.
    auto* indices = ib ? reinterpret_cast<uint16_t*>(GlesBufferWritePtr(context, ib)) : nullptr;
    cb.DynasetCopy(vertexCount, GlesBufferWritePtr(context, vb), fvf, indexCount, indices, id,
                   draw->frustumId, bones, &positionsFinal, draw->drawFlags);
    uint32_t bad;
    if (indices && !IndicesInRange(indices, indexCount, vertexCount, &bad)) {
        GlesBufferUpload(context, vb);  // a mapped block is never left mapped
        LOG_THROTTLED(LOG_ERROR, "GLES: dynamic set %u is not drawn: index %u of %u vertices", id,
                      bad, vertexCount);
        return false;
    }
    GlesBufferUpload(context, vb);
    if (ib)
        GlesBufferUpload(context, ib);
    out->vertex = vb;
    out->index = ib;
    out->fvf = fvf;
    out->vertexCount = vertexCount;
    // Positions already final are drawn with the identity world matrix.
    out->identityWorld = positionsFinal == 1;
    if (wireframe) {
        uint32_t triangles = indexCount ? indexCount : vertexCount - vertexCount % 3;
        // Still valid after the upload, because a dynamic buffer keeps its copy. The line list
        // takes a range of its own and does not overwrite these indices.
        const uint16_t* source = indices;
        if (!indices) {
            // Without indices the vertices are taken three at a time in order, so the list is
            // simply 0, 1, 2 and so on; 8 vertices give 6 entries, and the last two are left out.
            s_sortIndices.SetCount(triangles);
            for (uint32_t i = 0; i < triangles; ++i)
                s_sortIndices[i] = uint16_t(i);
            source = s_sortIndices.Ptr();
        }
        if (triangles) {
            out->index = UploadEdges(context, source, triangles, true);
            if (!out->index)
                return false;
            out->mode = GL_LINES;
        }
    }
    if (cb.PerfAddCounter)
        cb.PerfAddCounter(GR_COUNTER_VERTICES_HARDWARE_TRANSFORM, vertexCount);
    return true;
}

// Expects the result of one of the prepare functions from the same frame, with its allocations
// still in their buffers. Binds the geometry's vertex array and then changes only what differs
// from what that array already holds.
void GlesBufferBindForDraw(GlContext* context, const GlesGeometryDraw& draw) {
    GlBufferAllocator* a = context->buffers;
    ASSERT_TEXT(a, "context->bufferAllocator");
    TArray<GlGeometry>& array = draw.type == DDI_CMD_DRAW_GEOSET ? a->geosets : a->dynasets;
    ASSERT_TEXT(draw.id < array.Count() && array[draw.id].vao, "array->array");
    GlGeometry& geometry = array[draw.id];
    ASSERT_TEXT(draw.vertex->guard == DX9_BUFFER_GUARD,
                "vertexAlloc->guardValue == BUFFER_GUARD_VALUE");
    Touch(a, draw.vertex);
    if (draw.index) {
        ASSERT_TEXT(draw.index->guard == DX9_BUFFER_GUARD,
                    "indexAlloc->guardValue == BUFFER_GUARD_VALUE");
        Touch(a, draw.index);
    }
    BindVao(a, geometry.vao);
    a->boundGeometryType = draw.type;
    a->boundGeometry = draw.id + 1;
    const GrGlApi& gl = BufferGl();
    GlBuffer* vb = BufferOf(draw.vertex);
    GlVaoBinding& bound = geometry.bound;
    // The attribute pointers contain buffer, offset and format, so a change in any of the three
    // means setting them again. Dynamic data often lands at another offset of the same block,
    // which the serial alone would not show.
    if (bound.vertexSerial != vb->serial || bound.vertexOffset != draw.vertex->offset ||
        bound.vertexFvf != draw.fvf) {
        // GL takes the buffer for the attribute pointers from the array binding at the moment they
        // are set, so this must come first.
        gl.glBindBuffer(GL_ARRAY_BUFFER, vb->name);
        GlesFvfSetAttributes(draw.fvf, draw.vertex->offset);
        bound.vertexSerial = vb->serial;
        bound.vertexOffset = draw.vertex->offset;
        bound.vertexFvf = draw.fvf;
    }
    if (draw.index) {
        GlBuffer* ib = BufferOf(draw.index);
        // Only the serial matters: the position within the index buffer is not part of the vertex
        // array's state.
        if (bound.elementSerial != ib->serial)
            BindBuffer(a, ib);
    }
}

// Gives up the cached data and lifts a refusal, so that new data under the same id gets its
// chance. The vertex array stays in the slot for the next use of the id.
void GlesBufferReleaseGeoset(GlContext* context, uint32_t geosetId) {
    GlBufferAllocator* a = context->buffers;
    if (!a || geosetId >= a->geosets.Count())
        return;
    GlGeometry& geometry = a->geosets[geosetId];
    Release(context, &geometry.cachedVertex);
    DropIndices(context, &geometry);
    geometry.refused = false;
}

// Ends the frame in two passes. The first settles the released allocations, so that the live
// counts are right; the second uses them to evict idle buffers, rewind dynamic ones and empty
// static blocks that hold little. It must run after the frame's draws, since dynamic allocations
// end here.
void GlesBufferEndFrame(GlContext* context) {
    GlBufferAllocator* a = context->buffers;
    if (!a)
        return;
    while (Dx9BufferAlloc* alloc = a->pool.releaseHead) {
        ASSERT_TEXT(alloc->guard == DX9_BUFFER_GUARD, "alloc->guardValue == BUFFER_GUARD_VALUE");
        // An allocation evicted earlier has no buffer left to settle with; only its record is
        // freed.
        if (GlBuffer* buffer = BufferOf(alloc)) {
            // A static buffer taken up entirely by this allocation has no other user, so it goes
            // at once instead of waiting to become idle.
            if (alloc->reserved == buffer->size && !buffer->dynamic)
                DestroyBuffer(a, buffer);  // detaches the allocation too
            else
                buffer->live -= alloc->reserved;
        }
        Dx9BufferFreeRecord(&a->pool, alloc);
    }
    for (GlBuffer* buffer = a->first; buffer;) {
        // Read in advance, because the buffer may be deleted below.
        GlBuffer* next = buffer->next;
        if (buffer->mapped) {  // written but never uploaded
            BindBuffer(a, buffer);
            BufferGl().glUnmapBuffer(buffer->target);
            buffer->mapped = nullptr;
        }
        if (a->frame - buffer->lastUsed > GLES_BUFFER_EVICT_FRAMES) {
            DestroyBuffer(a, buffer);
        } else if (buffer->dynamic) {
            // The allocations made as dynamic ended in the pass above, so the buffer is filled
            // from its start again and keeps its GL storage.
            buffer->writeOffset = buffer->live = 0;
        } else if (buffer->writeOffset > buffer->size / 4 * 3 && buffer->live < buffer->size / 4) {
            // Space freed inside a static block is not reused piece by piece, as the write offset
            // only moves forward. A block of 1000 bytes is emptied once more than 750 are written
            // and fewer than 250 still live; the remaining owners find their buffer gone and
            // upload again at their next draw.
            EvictAll(buffer);
            buffer->writeOffset = buffer->live = 0;
            MemFree(buffer->memory);
            buffer->memory = nullptr;
        }
        buffer = next;
    }
    // The counter goes from its maximum to 1 and skips 0. Idle time is an unsigned difference, so
    // it stays small across the wrap: 1 minus 0xFFFFFFFF gives 2.
    a->frame = a->frame == 0xFFFFFFFF ? 1 : a->frame + 1;
}

// Buffers go first, because detaching their allocations writes to records that the pool still
// owns; the pool follows after the vertex arrays. Pointers to allocations are invalid from here
// on. With context->buffers null, the next allocation would start a new allocator.
void GlesBufferShutdown(GlContext* context) {
    ASSERT_TEXT(!context->drawInBatch, "!context->drawInBatch");
    GlBufferAllocator* a = context->buffers;
    if (!a)
        return;
    while (a->first)
        // DestroyBuffer unlinks the buffer (first moves on) before it frees it.
        // NOLINTNEXTLINE(clang-analyzer-cplusplus.NewDelete)
        DestroyBuffer(a, a->first);
    for (TArray<GlGeometry>* array : {&a->geosets, &a->dynasets})
        for (unsigned i = 0; i < array->Count(); ++i)
            if ((*array)[i].vao)
                BufferGl().glDeleteVertexArrays(1, &(*array)[i].vao);
    Dx9BufferPoolDestroy(&a->pool);
    delete a;
    context->buffers = nullptr;
}
