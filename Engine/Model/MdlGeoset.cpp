// Geoset expansion; see MdlGeoset.h.
#include "Engine/Model/MdlGeoset.h"

#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/MeshReduce/MeshReduce.h"
#include "Engine/Model/MdlFormat.h"
#include "Engine/Model/MdlGeomCode.h"
#include "Engine/Model/MdlVertex.h"

#include <vector>

namespace {

// Passed to the adjacency build as its weld tolerance.
constexpr float GEOSET_WELD = 0.1f;
constexpr float REDUCE_LIMIT = 100.0f;

bool GeosetRefuse(const char* cause, uint32_t value) {
    LogMsg(LOG_ERROR, "Geoset refused: %s (%u).", cause, value);
    return false;
}

}  // namespace

// With 1000 indices the bar is 900. Reduced lengths of 950 and 800 give 1000, 1000, 800; lengths
// of 600 and 950 give 1000, 600, 600.
MdlDetailCounts ModelChooseDetailCounts(uint32_t full, uint32_t reducedFirst,
                                        uint32_t reducedSecond) {
    const double keepBelow = MDL_DETAIL_KEEP_SHARE * full;
    MdlDetailCounts counts{full, full, full};
    // The comparison is strict, so a list exactly at the bar is dropped.
    if (reducedFirst < keepBelow)
        counts.first = reducedFirst;
    // A second level that is not kept falls back to the first level's count, which tells
    // ModelBuildDetailLevels to store no list for it.
    counts.second = counts.first;
    if (reducedSecond < keepBelow)
        counts.second = reducedSecond;
    return counts;
}

bool ModelBuildDetailLevels(uint32_t grFvf, uint32_t stride, uint32_t vertexCount,
                            const uint8_t* vertices, uint32_t indexCount, const uint16_t* indices,
                            const TArray<uint16_t>& keep, float firstTarget, float secondTarget,
                            MdlDetailCounts* counts, TArray<uint16_t>* levels) {
    *counts = {indexCount, indexCount, indexCount};
    // With both levels off the costly adjacency build is skipped and all three counts stay at the
    // full length.
    if (firstTarget == 0 && secondTarget == 0)
        return true;
    MeshReduceAdjacency adjacency;
    if (MeshReduceAdjBuild(stride, vertexCount, vertices, indexCount, indices, GEOSET_WELD,
                           &adjacency) == MESHREDUCE_ADJ_REFUSED)
        return GeosetRefuse("no triangle adjacency", indexCount);
    TArray<uint16_t> reduced[2];
    const float targets[2] = {firstTarget, secondTarget};
    // Both passes start from the full list and share one adjacency; the second level is not a
    // further reduction of the first.
    for (int level = 0; level < 2; ++level) {
        if (targets[level] == 0)
            continue;
        if (!MeshReduceToError(grFvf, vertexCount, vertices, indexCount, indices, keep.Count(),
                               keep.Ptr(), adjacency, targets[level], REDUCE_LIMIT, REDUCE_LIMIT,
                               &reduced[level]))
            return GeosetRefuse("the reduction refuses the mesh", indexCount);
        if (reduced[level].Count() > MDL_GEOSET_MAX_INDICES)
            return GeosetRefuse("a reduced level is too long", reduced[level].Count());
    }
    *counts =
        ModelChooseDetailCounts(indexCount, firstTarget != 0 ? reduced[0].Count() : indexCount,
                                secondTarget != 0 ? reduced[1].Count() : indexCount);
    // Equal counts stand for "same list as the level before", so a list is stored only where its
    // count differs. Counts 1000, 600, 600 append one list, and 1000, 1000, 800 append just the
    // second. Nothing is appended before the last refusal above has passed.
    if (counts->first != counts->full)
        levels->Append(reduced[0].Ptr(), reduced[0].Count());
    if (counts->second != counts->first)
        levels->Append(reduced[1].Ptr(), reduced[1].Count());
    return true;
}

// Works in three stages: take all arrays from the cursor, decode and check them in local buffers,
// then write. `out` is first touched after the last check, which is how a refused geoset leaves it
// as it was.
bool ModelExpandGeoset(CMdlCursor* in, const MdlGeomHeader& header, TArray<uint8_t>* out) {
    MdlGeosetHeadCompressed head{};
    if (!MdlRead(in, &head))
        return GeosetRefuse("the head does not fit", in->Left());
    const uint32_t I = head.indexCount, V = head.vertexCount, S = head.texCoordSetCount;
    if (!I || !V)
        return GeosetRefuse("no indices or no vertices", I);
    if (S > MDL_FVF_MAX_TEXCOORD_SETS)
        return GeosetRefuse("more texture coordinate sets than a vertex holds", S);
    const bool second = head.flags & MDL_GEOSET_SECOND_SET,
               third = head.flags & MDL_GEOSET_THIRD_SET;

    // The arrays lie back to back, so the order of these calls is the file layout. Failure is
    // tested once after the last of them, and no array may be read before that test.
    const uint8_t* indexBytes = in->TakeArray(I, 2);
    const uint8_t* positions = in->TakeArray(V, 12);
    // A braced list is evaluated from left to right, which the cursor depends on here; the same
    // calls as function arguments would have no fixed order.
    const uint8_t* packed[3] = {in->TakeArray(V, 4), second ? in->TakeArray(V, 4) : nullptr,
                                third ? in->TakeArray(V, 4) : nullptr};
    const uint16_t A = in->U16(), B = in->U16();
    MdlTexCoordRuns uRuns{}, vRuns{};
    // Lengths for u and v come first, then integers for u and v; the two run lists are not stored
    // one after the other.
    uRuns.lengths = in->TakeArray(A, 2);
    vRuns.lengths = in->TakeArray(B, 2);
    uRuns.integers = in->TakeArray(A, 2);
    vRuns.integers = in->TakeArray(B, 2);
    uRuns.count = A;
    vRuns.count = B;
    const uint8_t* fractions = in->TakeArray(uint64_t(S) * V, 4);
    const uint8_t* groupLengths = in->TakeArray(head.groupCount, 2);
    const uint8_t* transCounts = in->TakeArray(head.groupCount, 1);
    const uint8_t* transIds = in->TakeArray(head.transformIdCount, 1);
    const uint8_t* seams = in->TakeArray(head.seamCount, 12);
    if (in->Failed())
        return GeosetRefuse("the arrays run past the chunk", I);

    std::vector<uint16_t> indices(I);
    for (uint32_t i = 0; i < I; ++i) {
        indices[i] = MdlGet16(indexBytes + 2 * size_t(i));
        // The adjacency build and the reduction use these indices to reach into the vertices, so a
        // bad one has to stop here.
        if (indices[i] >= V)
            return GeosetRefuse("an index past the vertices", indices[i]);
    }
    std::vector<Coord3f> pos(V), vectors[3];
    for (uint32_t v = 0; v < V; ++v) {
        float p[3];
        // Copied through memcpy because the chunk gives no alignment for floats.
        std::memcpy(p, positions + 12 * size_t(v), 12);
        pos[v] = {p[0], p[1], p[2]};
    }
    for (int k = 0; k < 3; ++k) {
        if (!packed[k])
            continue;
        vectors[k].resize(V);
        if (!ModelDecodeUnitVectors(packed[k], V, vectors[k].data()))
            return false;
    }
    // Sets follow one another with two floats for each vertex. For 100 vertices and 2 sets that is
    // 400 floats, the second set starting at 200.
    std::vector<float> uv(size_t(2) * S * V);
    if (!ModelDecodeTexCoords(uRuns, vRuns, fractions, S * V, uv.data()))
        return false;
    std::vector<uint16_t> lengths(head.groupCount);
    for (uint32_t g = 0; g < head.groupCount; ++g)
        lengths[g] = MdlGet16(groupLengths + 2 * size_t(g));

    uint32_t modelFvf = 0, stride = 0;
    ModelFvfFromFlags(true, second, third, header.contentFlags & MDL_GEOM_BLEND_ALWAYS, S,
                      head.groupCount, &modelFvf, &stride);
    const uint32_t grFvf = MdlFvfToGrFvf(modelFvf);
    // The vertices are written by the graphics format but sized by the model format's stride.
    // Unless both agree, fields would land at wrong places or past the buffer.
    if (!stride || stride != GrFvfGetVertexSize(grFvf))
        return GeosetRefuse("a vertex stride the graphics format does not share", stride);
    std::vector<const float*> sets(S);
    for (uint32_t s = 0; s < S; ++s)
        sets[s] = uv.data() + size_t(2) * V * s;
    // Holds bare pointers into the local vectors, which must not be resized or destroyed before
    // ModelWriteVertices returns.
    MdlVertexSources sources;
    sources.positions = pos.data();
    sources.normals = vectors[0].data();
    sources.secondSet = second ? vectors[1].data() : nullptr;
    sources.thirdSet = third ? vectors[2].data() : nullptr;
    sources.texCoords = sets.data();
    sources.groupCount = head.groupCount;
    sources.groupLengths = lengths.data();
    std::vector<uint8_t> vertices(size_t(stride) * V);
    if (!ModelWriteVertices(vertices.data(), grFvf, stride, V, sources))
        return GeosetRefuse("blend groups run past the vertices", head.groupCount);

    TArray<uint16_t> keep;
    // Each 12-byte seam record starts with a 16-bit vertex index; that vertex is kept through the
    // reduction.
    for (uint32_t k = 0; k < head.seamCount; ++k)
        keep.Add(MdlGet16(seams + 12 * size_t(k)));
    MdlDetailCounts counts{};
    TArray<uint16_t> levels;
    // A set flag turns its level off by making the target 0, whatever the header asks for.
    float first = (head.flags & MDL_GEOSET_NO_FIRST_LEVEL) ? 0.0f : header.reduceFirst;
    float secondTarget = (head.flags & MDL_GEOSET_NO_SECOND_LEVEL) ? 0.0f : header.reduceSecond;
    if (!ModelBuildDetailLevels(grFvf, stride, V, vertices.data(), I, indices.data(), keep, first,
                                secondTarget, &counts, &levels))
        return false;

    MdlGeosetHead expanded{};
    expanded.materialIndex = head.materialIndex;
    expanded.marked = (head.flags & MDL_GEOSET_MARKED) ? 1 : 0;
    expanded.indexCount = counts.full;
    expanded.firstLevelIndexCount = counts.first;
    expanded.secondLevelIndexCount = counts.second;
    expanded.vertexCount = V;
    expanded.modelFvf = modelFvf;
    expanded.groupCount = head.groupCount;
    expanded.transformIdCount = head.transformIdCount;
    expanded.seamCount = head.seamCount;
    // The written order is the expanded layout: head, full list, reduced lists, vertices, group
    // counts, transform ids, seams. The three index counts in the head are what tells a reader how
    // many lists follow.
    MdlWrite(out, expanded);
    MdlPutBytes(out, indexBytes, 2 * I);
    for (uint16_t v : levels)
        MdlPut16(out, v);
    MdlPutBytes(out, vertices.data(), uint32_t(vertices.size()));
    // The counts, like the ids below, widen from one byte to four. Group lengths are not written,
    // since they were used up in building the vertices.
    for (uint32_t g = 0; g < head.groupCount; ++g)
        MdlPut32(out, transCounts[g]);
    for (uint32_t t = 0; t < head.transformIdCount; ++t)
        MdlPut32(out, transIds[t]);
    MdlPutBytes(out, seams, 12 * head.seamCount);
    return true;
}
