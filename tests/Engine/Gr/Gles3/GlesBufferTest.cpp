// The buffer allocator and geometry upload on the recording fake GL, with
// the core's services played by a small table of geosets and dynamic sets.
#include "Engine/Gr/Gles3/GlesBuffer.h"

#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrPerf.h"
#include "tests/TestUtil/Gr/FakeGl.h"
#include "tests/TestUtil/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

struct FakeGeoset {
    uint32_t fvf = GR_FVF_POSITION;
    std::vector<uint8_t> vertices;
    uint32_t vertexCount = 0;
    std::vector<uint16_t> indices;
    uint32_t indexedVertices = 0;  // 0: all
};
struct FakeDynaset {
    uint32_t fvf = GR_FVF_POSITION;
    uint32_t vertexCount = 3;
    std::vector<uint16_t> indices;
    uint32_t positionsFinal = 0;
};

struct FakeCore {
    std::map<uint32_t, FakeGeoset> geosets;
    std::map<uint32_t, FakeDynaset> dynasets;
    uint32_t bones = 80;
    std::vector<GrMatrix> palette;
    std::vector<float> planes;  // depth = z through every bone
    std::map<uint32_t, uint32_t> counters;
    std::vector<uint32_t> resident;
};
FakeCore* s_core;

DdiCallbacks MakeBufferCallbacks() {
    DdiCallbacks cb{};
    cb.GeosetGetIndices = [](uint32_t id, uint32_t* count, const uint16_t** indices,
                             uint32_t* vertexCount) {
        const FakeGeoset& g = s_core->geosets[id];
        *count = uint32_t(g.indices.size());
        *indices = g.indices.data();
        *vertexCount = g.indexedVertices ? g.indexedVertices : g.vertexCount;
    };
    cb.GeosetGetVertices = [](uint32_t id, uint32_t* count, const void** vertices, uint32_t* fvf) {
        const FakeGeoset& g = s_core->geosets[id];
        *count = g.vertexCount;
        *vertices = g.vertices.data();
        *fvf = g.fvf;
    };
    cb.FvfConvertSimple = ConvertFvfSimple;
    cb.FvfComputeDepths = GrFvfComputeDepths;
    cb.GetBoneMatrixArray = [](uint32_t, uint32_t, const GrMatrix** matrices) {
        *matrices = s_core->palette.data();
    };
    cb.GetBoneMatrices4x4 = [](uint32_t, uint32_t, uint32_t* count, const float** matrices) {
        *count = s_core->bones;
        *matrices = nullptr;
    };
    cb.GetBoneDepthPlanes = [](uint32_t, uint32_t, uint32_t, const float** planes) {
        *planes = s_core->planes.data();
    };
    cb.IdMarkResident = [](uint32_t, uint32_t type, uint32_t id) {
        if (type == DDI_ID_GEOSET)
            s_core->resident.push_back(id);
    };
    cb.PerfAddCounter = [](uint32_t counter, uint32_t value) {
        s_core->counters[counter] += value;
    };
    cb.DynasetGetFvf = [](uint32_t id) { return s_core->dynasets[id].fvf; };
    cb.DynasetGetVertexCount = [](uint32_t id) { return s_core->dynasets[id].vertexCount; };
    cb.DynasetGetIndexCount = [](uint32_t id) {
        return uint32_t(s_core->dynasets[id].indices.size());
    };
    cb.DynasetCopy = [](uint32_t vertexCount, void* vertices, uint32_t fvf, uint32_t indexCount,
                        uint16_t* indices, uint32_t id, uint32_t, const GrMatrix*,
                        uint32_t* positionsFinal, uint32_t) {
        const FakeDynaset& d = s_core->dynasets[id];
        std::memset(vertices, 0, size_t(vertexCount) * GrFvfGetVertexSize(fvf));
        std::copy(d.indices.begin(), d.indices.begin() + indexCount, indices);
        *positionsFinal = d.positionsFinal;
    };
    return cb;
}

// A geoset of `count` vertices at z = vertex number, with the group word
// `group(v)` when asked.
FakeGeoset Geoset(uint32_t count, std::vector<uint16_t> indices, bool grouped = false,
                  uint32_t (*group)(uint32_t) = nullptr) {
    FakeGeoset g;
    g.fvf = grouped ? GR_FVF_POSITION | GR_FVF_GROUP : GR_FVF_POSITION;
    uint32_t stride = GrFvfGetVertexSize(g.fvf);
    g.vertices.resize(size_t(count) * stride);
    for (uint32_t v = 0; v < count; ++v) {
        float p[3] = {0, 0, float(v)};
        std::memcpy(&g.vertices[size_t(v) * stride], p, sizeof(p));
        if (grouped) {
            uint32_t word = group ? group(v) : 0;
            std::memcpy(&g.vertices[size_t(v) * stride + 12], &word, 4);
        }
    }
    g.vertexCount = count;
    g.indices = std::move(indices);
    return g;
}

DdiCmdDraw Draw(uint32_t type, uint32_t id, uint32_t flags = 0) {
    DdiCmdDraw draw{};
    draw.hdr = {sizeof(DdiCmdDraw), type};
    draw.geometryId = id;
    draw.drawFlags = flags;
    return draw;
}

class GlesBuffer : public ::testing::Test {
protected:
    void SetUp() override {
        s_core = &core;
        core.palette.resize(256);
        for (GrMatrix& m : core.palette)
            GrMatrixSetIdentity(&m);
        core.planes.assign(4 * 256, 0.0f);
        for (size_t b = 0; b < 256; ++b)
            core.planes[4 * b + 2] = 1.0f;
        GlesSetCallbacks(MakeBufferCallbacks());
    }
    void TearDown() override {
        GlesBufferShutdown(&context);
        GlesSetCallbacks(DdiCallbacks{});
        s_core = nullptr;
    }
    GlBufferAllocator* A() {
        return context.buffers;
    }
    bool DrawGeoset(uint32_t id, uint32_t flags = 0, bool wireframe = false,
                    GlesGeometryDraw* out = nullptr) {
        GlesGeometryDraw local;
        out = out ? out : &local;
        DdiCmdDraw draw = Draw(DDI_CMD_DRAW_GEOSET, id, flags);
        if (!GlesBufferPrepareGeoset(&context, 0, &draw, wireframe, out))
            return false;
        GlesBufferBindForDraw(&context, *out);
        return true;
    }

    CFakeGl gl;
    FakeCore core;
    GlContext context;
};

}  // namespace

TEST_F(GlesBuffer, SizeClassBoundaryAtTwoThirds) {
    Dx9BufferAlloc* shared = GlesBufferAlloc(&context, GLES_BUFFER_VERTEX, 1, 174761, false);
    ASSERT_TRUE(shared);
    EXPECT_EQ(static_cast<GlBuffer*>(shared->buffer)->size, GLES_BUFFER_CLASS);
    Dx9BufferAlloc* own = GlesBufferAlloc(&context, GLES_BUFFER_VERTEX, 1, 174762, false);
    ASSERT_TRUE(own);
    EXPECT_EQ(static_cast<GlBuffer*>(own->buffer)->size, 174762u);
    EXPECT_EQ(gl.Calls({"glBufferData"}),
              (std::vector<std::string>{"glBufferData(0x8892, 0x40000, null, 0x88e4)",
                                        "glBufferData(0x8892, 0x2aaaa, null, 0x88e4)"}));
}

TEST_F(GlesBuffer, AllocationsStartAtAMultipleOfTheirStride) {
    Dx9BufferAlloc* a = GlesBufferAlloc(&context, GLES_BUFFER_VERTEX, 12, 7, false);
    Dx9BufferAlloc* b = GlesBufferAlloc(&context, GLES_BUFFER_VERTEX, 20, 3, false);
    Dx9BufferAlloc* c = GlesBufferAlloc(&context, GLES_BUFFER_VERTEX, 20, 1, true);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->offset, 0u);
    EXPECT_EQ(b->buffer, a->buffer);
    EXPECT_EQ(b->offset, 100u);  // 84 rounded up to a multiple of 20
    EXPECT_EQ(b->reserved, 60u + 16u);
    EXPECT_NE(c->buffer, a->buffer);  // dynamic data goes to dynamic blocks
    uint32_t first, count;
    GlesBufferDrawRange(b, &first, &count);
    EXPECT_EQ(first, 5u);
    EXPECT_EQ(count, 3u);
    // A full block: the next request opens a new one.
    Dx9BufferAlloc* big = GlesBufferAlloc(&context, GLES_BUFFER_VERTEX, 4, 40000, false);
    Dx9BufferAlloc* next = GlesBufferAlloc(&context, GLES_BUFFER_VERTEX, 4, 40000, false);
    ASSERT_TRUE(big && next);
    EXPECT_EQ(big->buffer, a->buffer);
    EXPECT_NE(next->buffer, a->buffer);
    EXPECT_EQ(A()->bufferCount, 3u);
}

TEST_F(GlesBuffer, StaticBlocksCompactAboveThreeQuartersWritten) {
    struct Case {
        uint32_t released, kept;
        bool compacted;
    } cases[] = {
        {157286, 52429, true},   // 80 % written, 20 % live
        {147456, 49152, false},  // 75 % exactly
        {131072, 78643, false},  // 80 % written, 30 % live
    };
    for (const Case& c : cases) {
        Dx9BufferAlloc* gone = GlesBufferAlloc(&context, GLES_BUFFER_VERTEX, 1, c.released, false);
        Dx9BufferAlloc* kept = GlesBufferAlloc(&context, GLES_BUFFER_VERTEX, 1, c.kept, false);
        ASSERT_TRUE(gone && kept);
        auto* block = static_cast<GlBuffer*>(kept->buffer);
        ASSERT_EQ(block, gone->buffer);
        GlesBufferWritePtr(&context, kept);
        Dx9BufferRelease(&A()->pool, gone);
        GlesBufferEndFrame(&context);
        EXPECT_EQ(kept->buffer == nullptr, c.compacted) << c.released;
        EXPECT_EQ(block->memory == nullptr, c.compacted) << c.released;
        EXPECT_EQ(block->writeOffset, c.compacted ? 0 : c.released + c.kept) << c.released;
        EXPECT_EQ(block->live, c.compacted ? 0 : c.kept);
        Dx9BufferRelease(&A()->pool, kept);
        GlesBufferShutdown(&context);
    }
}

TEST_F(GlesBuffer, BuffersUnusedForMoreThan600FramesAreDestroyed) {
    Dx9BufferAlloc* alloc = GlesBufferAlloc(&context, GLES_BUFFER_VERTEX, 12, 10, false);
    ASSERT_TRUE(alloc);
    const uint32_t used = A()->frame;
    while (A()->frame - used < GLES_BUFFER_EVICT_FRAMES)
        GlesBufferEndFrame(&context);
    // The pass at 600 frames since the last use keeps it...
    GlesBufferEndFrame(&context);
    EXPECT_EQ(A()->bufferCount, 1u);
    EXPECT_TRUE(alloc->buffer);
    // ...the pass at 601 destroys it and evicts the allocation.
    GlesBufferEndFrame(&context);
    EXPECT_EQ(A()->bufferCount, 0u);
    EXPECT_EQ(alloc->buffer, nullptr);
    EXPECT_EQ(alloc->guard, DX9_BUFFER_GUARD);  // its owner releases the record
    EXPECT_EQ(gl.Calls({"glDeleteBuffers"}).size(), 1u);
}

TEST_F(GlesBuffer, GeosetsUploadOnceAndSortedIndicesEveryDraw) {
    core.geosets[3] = Geoset(6, {0, 1, 2, 3, 4, 5});
    ASSERT_TRUE(DrawGeoset(3));
    EXPECT_EQ(A()->uploads, 2u);
    EXPECT_EQ(core.resident, std::vector<uint32_t>{3});
    for (int frame = 0; frame < 5; ++frame) {
        GlesBufferEndFrame(&context);
        gl.Clear();
        ASSERT_TRUE(DrawGeoset(3));
        EXPECT_TRUE(gl.Calls({"glBuffer", "glBindBuffer", "glVertexAttrib"}).empty());
    }
    EXPECT_EQ(A()->uploads, 2u);
    // Sorted: the vertices stay cached, the indices are sorted and uploaded
    // anew every draw and never cached.
    GlesGeometryDraw draw;
    ASSERT_TRUE(DrawGeoset(3, 0x40000, false, &draw));
    EXPECT_EQ(A()->uploads, 3u);
    EXPECT_EQ(A()->geosets[3].cachedIndex, nullptr);
    // Farthest (largest depth) first: the second triangle's vertices are at
    // z = 3, 4, 5.
    auto* buffer = static_cast<GlBuffer*>(draw.index->buffer);
    const auto* sorted = reinterpret_cast<const uint16_t*>(buffer->memory + draw.index->offset);
    EXPECT_EQ(std::vector<uint16_t>(sorted, sorted + 6), (std::vector<uint16_t>{3, 4, 5, 0, 1, 2}));
    ASSERT_TRUE(DrawGeoset(3, 0x40000));
    EXPECT_EQ(A()->uploads, 4u);
    EXPECT_EQ(A()->geosets[3].cachedIndex, nullptr);
    // Unsorted again: cached once more.
    ASSERT_TRUE(DrawGeoset(3));
    ASSERT_TRUE(DrawGeoset(3));
    EXPECT_EQ(A()->uploads, 5u);
}

TEST_F(GlesBuffer, GroupsAtOrAboveTheLimitAreTransformedOnTheCpu) {
    struct Case {
        const char* name;
        uint32_t (*group)(uint32_t);
        bool software;
    } cases[] = {
        {"group 66", [](uint32_t) { return 66u; }, false},
        {"group 67", [](uint32_t) { return 67u; }, true},
        {"67 on the first vertex only", [](uint32_t v) { return v == 0 ? 67u : 0u; }, true},
    };
    uint32_t id = 10;
    for (const Case& c : cases) {
        core.counters.clear();
        core.geosets[id] = Geoset(3, {0, 1, 2}, true, c.group);
        GlesGeometryDraw draw;
        ASSERT_TRUE(DrawGeoset(id, 0, false, &draw)) << c.name;
        EXPECT_EQ(draw.software, c.software) << c.name;
        EXPECT_EQ((draw.fvf & GR_FVF_GROUP) != 0, !c.software) << c.name;
        EXPECT_EQ(core.counters[c.software ? GR_COUNTER_VERTICES_SOFTWARE_TRANSFORM
                                           : GR_COUNTER_VERTICES_HARDWARE_TRANSFORM],
                  3u)
            << c.name;
        // CPU-transformed vertices are never cached.
        EXPECT_EQ(A()->geosets[id].cachedVertex == nullptr, c.software) << c.name;
        ++id;
    }
}

TEST_F(GlesBuffer, GeosetsWithBadDataAreNotDrawnAndLoggedOnce) {
    CLogCapture log;
    core.geosets[1] = Geoset(3, {0, 1, 3});  // index 3 of 3 vertices
    core.geosets[3] = Geoset(3, {0, 1, 2}, true, [](uint32_t) { return 200u; });  // 80 bones
    FakeGeoset frame = Geoset(3, {0, 1, 2});
    frame.fvf = GR_FVF_POSITION | GR_FVF_TANGENT_FRAME | GR_FVF_NORMAL;
    frame.vertices.resize(3 * 40);
    core.geosets[4] = frame;
    for (uint32_t id : {1, 3, 4}) {
        log.Drain();
        EXPECT_FALSE(DrawGeoset(id)) << id;
        EXPECT_FALSE(DrawGeoset(id)) << id;
        EXPECT_EQ(log.Drain().size(), 1u) << id;
    }
    // A partial triangle is drawn as it is, never sorted: GL draws whole
    // triangles only.
    core.geosets[2] = Geoset(4, {0, 1, 2, 3});
    ASSERT_TRUE(DrawGeoset(2, 0x40000));
    EXPECT_TRUE(A()->geosets[2].cachedIndex);
    EXPECT_TRUE(log.Drain().empty());
    // Fixed data after a release is drawn.
    core.geosets[1] = Geoset(3, {0, 1, 2});
    GlesBufferReleaseGeoset(&context, 1);
    EXPECT_TRUE(DrawGeoset(1));
    EXPECT_TRUE(log.Drain().empty());
}

TEST_F(GlesBuffer, WireframeDrawsEdgeLinesMadeOncePerGeoset) {
    uint16_t lines[12];
    const uint16_t triangles[] = {0, 1, 2, 2, 1, 3};
    GlesBufferExpandEdges(lines, triangles, 6);
    EXPECT_EQ(std::vector<uint16_t>(lines, lines + 12),
              (std::vector<uint16_t>{0, 1, 1, 2, 2, 0, 2, 1, 1, 3, 3, 2}));
    // A triangle that repeats an index draws its one edge once; the other
    // lines are points.
    const uint16_t repeating[] = {4, 5, 5, 6, 6, 7, 8, 9, 8, 3, 3, 3};
    uint16_t repeatingLines[24];
    GlesBufferExpandEdges(repeatingLines, repeating, 12);
    EXPECT_EQ(std::vector<uint16_t>(repeatingLines, repeatingLines + 24),
              (std::vector<uint16_t>{4, 5, 5, 5, 5, 5, 6, 6, 6, 7, 7, 7,
                                     8, 9, 9, 9, 8, 8, 3, 3, 3, 3, 3, 3}));
    core.geosets[5] = Geoset(4, {0, 1, 2, 2, 1, 3});
    ASSERT_TRUE(DrawGeoset(5));  // solid first: the edges come with the first wireframe draw
    const uint32_t uploads = A()->uploads;
    GlesGeometryDraw draw;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(DrawGeoset(5, 0, true, &draw));
        EXPECT_EQ(draw.mode, GLenum(GL_LINES));
        uint32_t first, count;
        GlesBufferDrawRange(draw.index, &first, &count);
        EXPECT_EQ(count, 12u);
    }
    EXPECT_EQ(A()->uploads, uploads + 1);
    ASSERT_TRUE(DrawGeoset(5, 0, false, &draw));
    EXPECT_EQ(draw.mode, GLenum(GL_TRIANGLES));
    EXPECT_EQ(draw.index, A()->geosets[5].cachedIndex);
}

TEST_F(GlesBuffer, ErrorsBeforeAndAtBufferCreation) {
    CLogCapture log;
    // An error left by an earlier call is drained, not blamed on the buffer.
    gl.glErrors = {GL_INVALID_ENUM};
    EXPECT_TRUE(GlesBufferAlloc(&context, GLES_BUFFER_VERTEX, 12, 3, false));
    // An error of the buffer's own fails the allocation and the draw.
    static CFakeGl* fake;
    fake = &gl;
    GrGlApi failing = gl.api;
    failing.glBufferData = [](GLenum, GLsizeiptr, const void*, GLenum) {
        fake->glErrors.push_back(GL_INVALID_VALUE);
    };
    const GrGlApi* previous = GrGlApiInstall(&failing);
    core.geosets[9] = Geoset(3, {0, 1, 2});
    log.Drain();
    EXPECT_FALSE(GlesBufferAlloc(&context, GLES_BUFFER_VERTEX, 1, 200000, false));
    // The vertices fit the existing block; the sorted indices need a new
    // dynamic block, which fails the draw.
    EXPECT_FALSE(DrawGeoset(9, 0x20000));
    GrGlApiInstall(previous);
    EXPECT_FALSE(log.Drain().empty());
    EXPECT_EQ(A()->pool.live, 2u);  // the first allocation and the cached vertices
    EXPECT_TRUE(DrawGeoset(9));
}

TEST_F(GlesBuffer, DynamicSetsAreFilledInPlaceAndReleasedEveryFrame) {
    core.dynasets[2] = {GR_FVF_POSITION, 4, {0, 1, 2, 2, 1, 3}, 1};
    DdiCmdDraw draw = Draw(DDI_CMD_DRAW_DYNASET, 2);
    GlesGeometryDraw out;
    ASSERT_TRUE(GlesBufferPrepareDynamic(&context, &draw, false, &out));
    GlesBufferBindForDraw(&context, out);
    EXPECT_TRUE(out.identityWorld);
    EXPECT_EQ(A()->pool.live, 2u);
    GlesBufferEndFrame(&context);
    EXPECT_EQ(A()->pool.live, 0u);
    const uint32_t buffers = A()->bufferCount;
    for (int frame = 0; frame < 3; ++frame) {
        ASSERT_TRUE(GlesBufferPrepareDynamic(&context, &draw, frame == 1, &out));
        EXPECT_EQ(out.vertex->offset, 0u);  // the block starts over every frame
        GlesBufferEndFrame(&context);
    }
    EXPECT_EQ(A()->bufferCount, buffers);
    // Where GL maps a new block, the set is written straight into it (a
    // block that fell back to a CPU copy keeps it).
    GlesBufferShutdown(&context);
    gl.mapBuffers = true;
    gl.Clear();
    ASSERT_TRUE(GlesBufferPrepareDynamic(&context, &draw, false, &out));
    EXPECT_EQ(
        gl.Calls({"glMapBufferRange", "glUnmapBuffer", "glBufferSubData(0x8892"}),
        (std::vector<std::string>{"glMapBufferRange(0x8892, 0, 48, 38)", "glUnmapBuffer(0x8892)"}));
    GlesBufferEndFrame(&context);
    // An index beyond the set's vertices is refused.
    CLogCapture log;
    core.dynasets[2].indices = {0, 1, 4};
    core.dynasets[2].positionsFinal = 0;
    EXPECT_FALSE(GlesBufferPrepareDynamic(&context, &draw, false, &out));
    EXPECT_EQ(log.Drain().size(), 1u);
}

TEST_F(GlesBuffer, ReleasedGeosetsFreeTheirBuffersAtTheEndOfTheFrame) {
    core.geosets[7] = Geoset(20000, {0, 1, 2});  // 240000 bytes: a buffer of its own
    ASSERT_TRUE(DrawGeoset(7));
    const uint32_t buffers = A()->bufferCount;
    GlesBufferReleaseGeoset(&context, 7);
    EXPECT_EQ(A()->geosets[7].cachedVertex, nullptr);
    GlesBufferEndFrame(&context);
    EXPECT_EQ(A()->bufferCount, buffers - 1);
    EXPECT_EQ(A()->pool.live, 0u);
    GlesBufferReleaseGeoset(&context, 12345);  // never drawn: nothing
}
