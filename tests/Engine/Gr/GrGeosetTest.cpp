// Geometry sets: creation and groups, index lists that name missing vertices
// (dropped) or repeat one (kept), outside data that is malformed, what a back end reads,
// appending and texture-coordinate fills, and the ray, cylinder and cone
// probes.
#include "Engine/Gr/GrGeoset.h"

#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrFvfVertex.h"
#include "Engine/Gr/GrTransform.h"
#include "tests/TestUtil/DeathPattern.h"
#include "tests/TestUtil/Gr/DdiRecorder.h"
#include "tests/TestUtil/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

// An id object of whatever type the test picks. The contract test puts one behind a geometry
// handle, and the back-end test queues a draw that names one as its model.
class CGeosetIdObject : public CIGrIdObject {
public:
    explicit CGeosetIdObject(uint32_t type) : CIGrIdObject(type) {}
};

// Position and group word per vertex.
std::vector<uint8_t> Grouped(const std::vector<Coord3f>& points,
                             const std::vector<uint32_t>& groups) {
    // Each vertex takes 16 bytes: the position in bytes 0 to 11 and the group word in bytes 12 to
    // 15. groups must hold at least as many entries as points.
    std::vector<uint8_t> out(points.size() * 16);
    for (size_t i = 0; i < points.size(); ++i) {
        GrFvfWriteVec3(&out[i * 16], points[i]);
        GrFvfWriteWord(&out[i * 16 + 12], groups[i]);
    }
    return out;
}

// Closes the handles added to it when the test body ends, also when a failed ASSERT leaves the
// body early. A handle added here must not be closed by the test as well.
struct Handles {
    std::vector<HGrGeoset> list;
    ~Handles() {
        for (HGrGeoset h : list)
            HandleClose(HandleFrom(h));
    }
    HGrGeoset Add(HGrGeoset h) {
        list.push_back(h);
        return h;
    }
};

// Reads the list by id through the device callbacks, the way a back end does. The result is a
// copy, so it stays usable after a later GrGeosetSetIndices changes the list.
std::vector<uint16_t> GeosetIndices(HGrGeoset geoset) {
    uint32_t count, vertices;
    const uint16_t* indices;
    IGrDeviceCallbacks().GeosetGetIndices(IGrGeosetFromHandle(geoset)->m_id, &count, &indices,
                                          &vertices);
    return std::vector<uint16_t>(indices, indices + count);
}

TEST(GrGeoset, GroupsTransformsAndActiveVertices) {
    Handles h;
    std::vector<uint8_t> v = Grouped({{0, 0, 0}, {1, 0, 0}, {5, 5, 5}}, {0, 0, 1});
    const uint16_t tri[3] = {0, 1, 2};
    HGrGeoset g = h.Add(GrGeosetCreateGrouped(3, GR_FVF_POSITION | GR_FVF_GROUP, v.data(), 3, tri,
                                              2, nullptr, 0, nullptr, 0));
    EXPECT_EQ(IGrGeosetGetGroupCount(IGrGeosetFromHandle(g)), 2u);
    EXPECT_EQ(IGrGeosetFromHandle(g)->m_data->m_groupVertexCount[0], 2u);
    EXPECT_EQ(IGrGeosetFromHandle(g)->m_data->m_groupVertexCount[1], 1u);
    // Without blend counts or transform indices the geoset still reports one transform.
    EXPECT_EQ(GrGeosetGetTransformCount(g), 1u);
    GrBound bounds[2];
    GrGeosetComputeGroupBounds(g, bounds);
    // Group 0 spans x from 0 to 1, so its center is at 0.5. Group 1 holds the single vertex (5, 5,
    // 5), which is its own center.
    EXPECT_EQ(bounds[0].center.x, 0.5f);
    EXPECT_EQ(bounds[1].center.z, 5.0f);

    // The counts cut the flat transform list into runs: group 0 blends transforms 4 and 7, group 1
    // blends transform 1. Their sum, 3, is the length passed for the list.
    const uint32_t blends[2] = {2, 1};
    const uint32_t transforms[3] = {4, 7, 1};
    HGrGeoset t = h.Add(GrGeosetCreateGrouped(3, GR_FVF_POSITION | GR_FVF_GROUP, v.data(), 3, tri,
                                              2, blends, 3, transforms, 0));
    const uint32_t *counts, *indices;
    uint32_t indexCount;
    GrGeosetGetGroupTransforms(t, &counts, &indexCount, &indices);
    EXPECT_EQ(counts[0], 2u);
    EXPECT_EQ(std::vector<uint32_t>(indices, indices + indexCount),
              (std::vector<uint32_t>{4, 7, 1}));
    // The count is the highest index named plus one, 7 + 1, not the three entries of the list.
    EXPECT_EQ(GrGeosetGetTransformCount(t), 8u);

    // Three groups of ten: the groups that start at or before the active
    // count stay.
    std::vector<Coord3f> points(30);
    std::vector<uint32_t> words(30);
    for (uint32_t i = 0; i < 30; ++i) {
        points[i] = {float(i), 0, float(i % 2)};
        // Vertices 0 to 9 fall in group 0, 10 to 19 in group 1 and 20 to 29 in group 2, so the
        // words never decrease.
        words[i] = i / 10;
    }
    std::vector<uint8_t> thirty = Grouped(points, words);
    HGrGeoset s =
        h.Add(GrGeosetCreateGrouped(30, 0x3, thirty.data(), 3, tri, 3, nullptr, 0, nullptr, 0));
    // Made from s before its indices change, so the checks at the end can tell whether a change to
    // s leaks into a geoset built on the same vertices.
    HGrGeoset shared = h.Add(GrGeosetCreateIndexed(s, 3, tri, 0));
    const uint16_t low[3] = {0, 1, 14};
    // With 15 active vertices, groups 0 and 1 start at 0 and 10 and stay, while group 2 starts at
    // 20 and goes. Index 14 is the highest such a list may name.
    GrGeosetSetIndices(s, 3, low, 15, 0);
    EXPECT_EQ(IGrGeosetGetGroupCount(IGrGeosetFromHandle(s)), 2u);
    EXPECT_EQ(GrGeosetGetVertexCount(s), 15u);
    // Group 2 starts exactly at the new count of 20 and is counted again, so the earlier cut to
    // two groups is not permanent.
    GrGeosetSetIndices(s, 3, low, 20, 0);
    EXPECT_EQ(IGrGeosetGetGroupCount(IGrGeosetFromHandle(s)), 3u);
    // The other geoset never sees the change.
    EXPECT_EQ(GrGeosetGetVertexCount(shared), 30u);
    EXPECT_EQ(GeosetIndices(shared), (std::vector<uint16_t>{0, 1, 2}));
}

TEST(GrGeoset, TrianglesNamingMissingVerticesAreDroppedAndRepeatingOnesKept) {
    Handles h;
    const float p[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    CLogCapture log;
    // Good, out of range, repeating an index (wireframe draws it as its
    // edge), good, and a trailing pair.
    const uint16_t list[14] = {0, 1, 2, 0, 1, 4, 1, 1, 2, 1, 3, 2, 0xFFFF, 0};
    HGrGeoset g = h.Add(GrGeosetCreate(4, GR_FVF_POSITION, p, 14, list, 0));
    // Triangle (0, 1, 4) goes because index 4 is one past the last of four vertices. The trailing
    // 0xFFFF and 0 form no whole triangle, so they vanish without being counted in the logged
    // number.
    EXPECT_EQ(GeosetIndices(g), (std::vector<uint16_t>{0, 1, 2, 1, 1, 2, 1, 3, 2}));
    EXPECT_EQ(GrGeosetGetIndexCount(g), 9u);
    // The message is searched for in all captured lines, so other log output does not disturb the
    // check.
    bool named = false;
    for (const std::u16string& line : log.DrainText())
        named |= line.find(u"1 triangles name vertices beyond its 4") != std::u16string::npos;
    EXPECT_TRUE(named);

    // A new index list is held to the active vertices, also when adopted.
    auto* adopted = static_cast<uint16_t*>(MEM_ALLOC(6 * sizeof(uint16_t), 0));
    const uint16_t next[6] = {0, 1, 2, 1, 3, 2};
    std::memcpy(adopted, next, sizeof(next));
    // With the adopt flag the geoset takes over the allocated block, so the test does not free it.
    // Only three vertices are active now, which drops (1, 3, 2) although the buffer still holds
    // vertex 3.
    GrGeosetSetIndices(g, 6, adopted, 3, GR_GEOSET_ADOPT_INDICES);
    EXPECT_EQ(GeosetIndices(g), (std::vector<uint16_t>{0, 1, 2}));
    // The new geoset takes over the limit of three active vertices from g, not the four it was
    // created with, so the same triangle is dropped again.
    HGrGeoset indexed = h.Add(GrGeosetCreateIndexed(g, 6, next, 0));
    EXPECT_EQ(GeosetIndices(indexed), (std::vector<uint16_t>{0, 1, 2}));
}

TEST(GrGeoset, NewIndicesChangeTheDataInPlaceAndMayComeFromItsOwnList) {
    Handles h;
    const float p[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    const uint16_t quad[6] = {0, 1, 2, 1, 3, 2};
    HGrGeoset g = h.Add(GrGeosetCreate(4, GR_FVF_POSITION, p, 6, quad, 0));
    // No other geoset uses this data, so the change may happen in place. Both pointers are taken
    // before it to be compared afterwards.
    const CIGrGeosetData* data = IGrGeosetFromHandle(g)->m_data;
    const uint16_t* storage = data->m_index.Ptr();
    const uint16_t one[3] = {0, 2, 1};
    GrGeosetSetIndices(g, 3, one, 4, 0);
    EXPECT_EQ(IGrGeosetFromHandle(g)->m_data, data) << "no copy of the vertices";
    EXPECT_EQ(data->m_index.Ptr(), storage) << "indices that fit keep their storage";
    // Growing back from three indices to six is checked by content only; the storage pointer is
    // read again below rather than assumed unchanged.
    GrGeosetSetIndices(g, 6, quad, 4, 0);
    EXPECT_EQ(GeosetIndices(g), (std::vector<uint16_t>{0, 1, 2, 1, 3, 2}));
    // The second triangle of its own list, read before the list changes.
    const uint16_t* own = IGrGeosetFromHandle(g)->m_data->m_index.Ptr();
    // Source and destination are the same list: entries 3 to 5 must reach the front, and dropping
    // or overwriting the old list before reading them would lose them.
    GrGeosetSetIndices(g, 3, own + 3, 4, 0);
    EXPECT_EQ(GeosetIndices(g), (std::vector<uint16_t>{1, 3, 2}));
}

TEST(GrGeoset, MalformedOutsideDataIsRefusedWithItsCause) {
    std::vector<uint8_t> v = Grouped({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 1});
    const uint16_t tri[3] = {0, 1, 2};
    // One blend count per group: here the second group blends nothing.
    const uint32_t zeroBlend[2] = {1, 0};
    const uint32_t farTransform[1] = {300};
    const uint32_t fiveBlend[2] = {1, 5}, twoBlend[2] = {1, 2}, sixIndices[6] = {};
    std::vector<uint8_t> nanVertex = v;
    float nan = std::nanf("");
    // Byte 16 + 4 is the y coordinate of vertex 1, so the check has to look past the first vertex
    // and the first component.
    std::memcpy(&nanVertex[16 + 4], &nan, 4);
    // The words 1, 0, 1 step backwards at vertex 1. In the next buffer they ascend, but the word 2
    // is too high for two groups.
    std::vector<uint8_t> unordered = Grouped({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {1, 0, 1});
    std::vector<uint8_t> beyond = Grouped({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2});
    // The valid description each case starts from: three vertices of 16 bytes, one triangle, two
    // groups and no transforms. It only points at v and tri, which must outlive every copy of it.
    const GrGeosetDesc good{0x3, 3, v.data(), v.size(), 3, tri, 2, nullptr, 0, nullptr};
    struct Case {
        const char* cause;
        GrGeosetDesc desc;
    };
    // Copies the valid description and applies one change, so that a refusal can be traced to that
    // change and good itself stays valid.
    auto with = [&](auto change) {
        GrGeosetDesc d = good;
        change(d);
        return d;
    };
    // Some cases also fix the order of the checks. 65536 vertices no longer match the 48 bytes
    // given, yet the count must be named as the cause; 5000 transform indices come with a null
    // list, so the number must be refused before the list is read. Format 0x103 adds an 8-byte
    // texture-coordinate set, which would need 72 bytes.
    const Case cases[] = {
        {"unknown vertex format bits", with([](GrGeosetDesc& d) { d.fvf |= 0x10000; })},
        {"vertices without positions", with([](GrGeosetDesc& d) { d.fvf = GR_FVF_GROUP; })},
        {"a tangent frame beside separate direction vectors", with([](GrGeosetDesc& d) {
             d.fvf = GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TANGENT_FRAME;
         })},
        {"too many vertices for 16-bit indices",
         with([](GrGeosetDesc& d) { d.vertexCount = 65536; })},
        {"vertex data of the wrong size", with([](GrGeosetDesc& d) { d.vertexBytes -= 1; })},
        {"vertex data of the wrong size", with([](GrGeosetDesc& d) { d.fvf = 0x103; })},
        {"too many indices",
         with([](GrGeosetDesc& d) { d.indexCount = GR_GEOSET_MAX_INDICES + 3; })},
        {"too many vertex groups", with([](GrGeosetDesc& d) { d.groupCount = 257; })},
        {"vertex groups without group words", with([&](GrGeosetDesc& d) {
             d.fvf = GR_FVF_POSITION | GR_FVF_DIFFUSE;  // same size, no group word
         })},
        {"a vertex group blending no transform",
         with([&](GrGeosetDesc& d) { d.groupTransformCounts = zeroBlend; })},
        {"a vertex group blending more than four transforms", with([&](GrGeosetDesc& d) {
             // The counts 1 and 5 add up to the six indices supplied, so the list is long enough
             // and only the limit of four per group is broken.
             d.groupTransformCounts = fiveBlend;
             d.transformIndexCount = 6;
             d.transformIndices = sixIndices;
         })},
        {"fewer transform indices than the vertex groups blend", with([&](GrGeosetDesc& d) {
             // The counts 1 and 2 need three indices and two are supplied.
             d.groupTransformCounts = twoBlend;
             d.transformIndexCount = 2;
             d.transformIndices = sixIndices;
         })},
        {"too many transform indices", with([](GrGeosetDesc& d) { d.transformIndexCount = 5000; })},
        {"a transform index out of range", with([&](GrGeosetDesc& d) {
             d.transformIndexCount = 1;
             d.transformIndices = farTransform;
         })},
        {"a vertex position that is not finite",
         with([&](GrGeosetDesc& d) { d.vertices = nanVertex.data(); })},
        {"vertex groups out of order",
         with([&](GrGeosetDesc& d) { d.vertices = unordered.data(); })},
        {"a group word beyond the vertex groups",
         with([&](GrGeosetDesc& d) { d.vertices = beyond.data(); })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cause);
        // A null result means the data was accepted. The ASSERT stops here in that case, before
        // the string comparison and the load.
        ASSERT_NE(GrGeosetCheck(c.desc), nullptr);
        EXPECT_STREQ(GrGeosetCheck(c.desc), c.cause);
        CLogCapture log;
        EXPECT_EQ(GrGeosetLoad(c.desc, "model.vmd"), nullptr);
        std::vector<std::u16string> lines = log.DrainText();
        // A refusal logs exactly one line, which names the source passed in and the same cause
        // GrGeosetCheck returned.
        ASSERT_EQ(lines.size(), 1u);
        std::string expected = std::string("Geometry of 'model.vmd' refused: ") + c.cause;
        // The text is plain ASCII, so widening it character by character gives the UTF-16 line.
        EXPECT_EQ(lines[0], std::u16string(expected.begin(), expected.end()));
    }
    // The unchanged description passes, which shows that the refusals above came from the changes.
    EXPECT_EQ(GrGeosetCheck(good), nullptr);
    HGrGeoset loaded = GrGeosetLoad(good, "model.vmd");
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(IGrGeosetGetGroupCount(IGrGeosetFromHandle(loaded)), 2u);
    HandleClose(HandleFrom(loaded));

    // Triangles of a file with a repeated corner are dropped, logged once;
    // the others keep their order.
    const uint16_t mixed[12] = {0, 1, 2, 1, 1, 2, 2, 0, 2, 2, 1, 0};
    // Loading is stricter here than GrGeosetCreate, which keeps a repeated index. Of the four
    // triangles, (1, 1, 2) and (2, 0, 2) go and the first and last remain.
    GrGeosetDesc degenerate = good;
    degenerate.indexCount = 12;
    degenerate.indices = mixed;
    CLogCapture log;
    loaded = GrGeosetLoad(degenerate, "model.vmd");
    ASSERT_NE(loaded, nullptr);
    const CIGrGeosetData* data = IGrGeosetFromHandle(loaded)->m_data;
    EXPECT_EQ(
        std::vector<uint16_t>(data->m_index.Ptr(), data->m_index.Ptr() + data->m_index.Count()),
        (std::vector<uint16_t>{0, 1, 2, 2, 1, 0}));
    std::vector<std::u16string> lines = log.DrainText();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(u"2 triangles with a repeated corner"), std::u16string::npos);
    HandleClose(HandleFrom(loaded));

    // A grouped format without vertices: every group is empty.
    GrGeosetDesc empty{};
    // All other fields stay null or zero, so the loader must accept null vertex and index pointers
    // when their counts are zero.
    empty.fvf = good.fvf;
    empty.groupCount = 21;
    loaded = GrGeosetLoad(empty, "model.vmd");
    ASSERT_NE(loaded, nullptr);
    data = IGrGeosetFromHandle(loaded)->m_data;
    EXPECT_EQ(data->m_vertexCount, 0u);
    EXPECT_EQ(data->m_index.Count(), 0u);
    HandleClose(HandleFrom(loaded));
}

TEST(GrGeoset, ContractViolationsOfTheProgramAssert) {
    const float p[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const uint16_t tri[3] = {0, 1, 2};
    // A bad argument from the program stops it with an assertion, unlike outside data, which is
    // refused with a null handle. The statement runs in a child process, so no geoset is left to
    // close here.
    EXPECT_DEATH(GrGeosetCreate(3, GR_FVF_NORMAL, p, 3, tri, 0),
                 Literal("vertexFvf & GR_FVF_POSITION"));
    EXPECT_DEATH(GrGeosetCreateGrouped(3, GR_FVF_POSITION, p, 3, tri, 2, nullptr, 0, nullptr, 0),
                 Literal("(groupCount <= 1) || (vertexFvf & GR_FVF_GROUP)"));
    // The handle carries the geometry tag, so the type of the object behind it is what trips the
    // assertion.
    HHandle other = HandleCreate(new CGeosetIdObject(DDI_ID_DYNASET), "HTest", GR_GEOMETRY_TAG);
    EXPECT_DEATH(GrGeosetGetIndexCount(HandleAs<HGrGeoset>(other)), Literal("ptr->m_type == type"));
    HandleClose(other);
}

TEST(GrGeoset, AppendConvertsOffsetsIndicesAndTransformsTexCoords) {
    // Position and set 0; two geosets appended into position, normal, set 0.
    const float a[10] = {0, 0, 0, 0.5f, 0.5f, 1, 0, 0, 1, 0};
    const float b[15] = {0, 1, 0, 0, 1, 1, 1, 0, 1, 1, 2, 2, 2, 0.25f, 0.25f};
    const uint16_t tri[3] = {0, 1, 1};  // repeats an index: kept
    const uint16_t tri2[3] = {0, 1, 2};
    // These are bare objects rather than handles, so the test ends by releasing its reference to
    // each.
    CIGrGeoset* first = GrGeosetCreateObject(2, 0x101, a, 3, tri, 0);
    CIGrGeoset* second = GrGeosetCreateObject(3, 0x101, b, 3, tri2, 0);
    EXPECT_EQ(first->m_data->m_index.Count(), 3u);
    // Room for 2 + 3 vertices of 32 bytes: position 12, normal 12, set 0 8. The 0xCC filling makes
    // a skipped write visible, above all where zero is expected.
    std::vector<uint8_t> dest(5 * 32, 0xCC);
    std::vector<uint16_t> indices(6, 0xCCCC);
    // Both bases are read and advanced by each append, so the second geoset lands behind the
    // first: at vertex 2 and index 3.
    uint32_t vertexBase = 0, indexBase = 0;
    GrMatrix shift;
    GrMatrixSetIdentity(&shift);
    shift.m[0][3] = 10;  // u += 10
    shift.flags = 0;
    GrMatrix move;
    GrMatrixSetIdentity(&move);
    move.m[2][3] = 100;
    // The null matrix leaves the positions as they are; the texture matrix applies in both calls.
    GrGeosetAppendTo(first, dest.data(), 0x105, indices.data(), &vertexBase, &indexBase, nullptr,
                     shift);
    GrGeosetAppendTo(second, dest.data(), 0x105, indices.data(), &vertexBase, &indexBase, &move,
                     shift);
    EXPECT_EQ(vertexBase, 5u);
    EXPECT_EQ(indexBase, 6u);
    // The second geoset's 0, 1, 2 become 2, 3, 4, because two vertices were already there.
    EXPECT_EQ(indices, (std::vector<uint16_t>{0, 1, 1, 2, 3, 4}));
    // In the destination floats 0 to 2 are the position, 3 to 5 the normal, and 6 and 7 the
    // texture coordinates. Copying the bytes avoids reading the byte buffer through a float
    // pointer.
    auto at = [&](uint32_t vertex, uint32_t floatIndex) {
        float f;
        std::memcpy(&f, &dest[vertex * 32 + floatIndex * 4], 4);
        return f;
    };
    EXPECT_EQ(at(1, 0), 1.0f);    // first: untransformed
    EXPECT_EQ(at(1, 6), 11.0f);   // u + 10
    EXPECT_EQ(at(2, 2), 100.0f);  // second: moved along z
    EXPECT_EQ(at(4, 6), 10.25f);
    // The conversion writes zero for an element the source lacks; a skipped write would have left
    // the 0xCC bytes.
    EXPECT_EQ(at(4, 3), 0.0f);  // normal absent from the source

    // Fill and clear a set the geoset lacks (set 1 of a 0x301 buffer).
    std::vector<uint8_t> buffer(3 * 36, 0);
    // A vertex of 36 bytes holds the position and three sets of 8 bytes, so set 1 starts at 12 + 8
    // = 20. The positions become (0, 0, 7), (1, 2, 7) and (2, 4, 7).
    for (uint32_t i = 0; i < 3; ++i) {
        const float pos[3] = {float(i), float(2 * i), 7};
        std::memcpy(&buffer[i * 36], pos, 12);
    }
    // With no pair given, every vertex gets the average x and y of the buffer's positions. The
    // average y of 0, 2 and 4 is 2, whereas the geoset's own y values 1, 1 and 2 would give about
    // 1.33.
    GrGeosetFillTexCoords(second, buffer.data(), 0x301, 36, nullptr, 1);
    float uv[2];
    std::memcpy(uv, &buffer[2 * 36 + 20], 8);
    EXPECT_EQ(uv[0], 1.0f);  // average x of 0, 1, 2
    EXPECT_EQ(uv[1], 2.0f);
    const float pair[2] = {3, 4};
    GrGeosetFillTexCoords(second, buffer.data(), 0x301, 36, pair, 1);
    std::memcpy(uv, &buffer[36 + 20], 8);
    EXPECT_EQ(uv[0], 3.0f);
    GrGeosetClearTexCoords(second, buffer.data(), 0x301, 36, 1);
    std::memcpy(uv, &buffer[36 + 20], 8);
    EXPECT_EQ(uv[1], 0.0f);
    // The geoset has set 0 itself: nothing is written.
    std::vector<uint8_t> before = buffer;
    GrGeosetFillTexCoords(second, buffer.data(), 0x301, 36, pair, 0);
    EXPECT_EQ(buffer, before);
    // Format 0x101 has one set, so set 1 is out of range.
    EXPECT_DEATH(GrGeosetFillTexCoords(second, buffer.data(), 0x101, 36, pair, 1),
                 Literal("texCoord < texCount"));
    first->Release();
    second->Release();
}

// Probes: the world matrix is the identity, the probe runs from the origin
// along +z; a triangle at depth 5 facing the origin.
class GrGeosetProbeTest : public ::testing::Test {
protected:
    // The world matrix is global and outlasts a test. The ray test leaves a moved one loaded, so
    // each probe test must start from the identity.
    void SetUp() override {
        GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    }
    void TearDown() override {
        for (HGrGeoset g : m_made)
            HandleClose(HandleFrom(g));
    }
    // The corners go in as raw vertex data, and their order decides which side is the front.
    // TearDown closes the geoset.
    HGrGeoset Triangle(Coord3f p0, Coord3f p1, Coord3f p2) {
        const Coord3f p[3] = {p0, p1, p2};
        const uint16_t tri[3] = {0, 1, 2};
        m_made.push_back(GrGeosetCreate(3, GR_FVF_POSITION, p, 3, tri, 0));
        return m_made.back();
    }
    std::vector<HGrGeoset> m_made;
    const Coord3f origin{0, 0, 0}, ahead{0, 0, 1};
};

TEST_F(GrGeosetProbeTest, RayHitsTheFrontOfATriangleOnly) {
    // The edges from the first corner have a cross product along -z, toward the probe, which makes
    // this the front side.
    HGrGeoset front = Triangle({1, -1, 5}, {-1, -1, 5}, {0, 1, 5});
    // The distance works both ways: on entry it is the farthest hit allowed, on a hit it becomes
    // the depth found, and on a miss it keeps its value. That is why it is set again before the
    // probes.
    float dist = 100;
    EXPECT_TRUE(GrGeosetIntersectCone(front, origin, ahead, 0, &dist));
    EXPECT_FLOAT_EQ(dist, 5);
    dist = 100;
    // Swapping the first two corners turns the normal to +z, so the ray meets the back and passes
    // through.
    EXPECT_FALSE(GrGeosetIntersectCone(Triangle({-1, -1, 5}, {1, -1, 5}, {0, 1, 5}), origin, ahead,
                                       0, &dist));
    EXPECT_EQ(dist, 100.0f);
    dist = 3;  // nearer than the triangle
    EXPECT_FALSE(GrGeosetIntersectCone(front, origin, ahead, 0, &dist));
    dist = 100;  // beside it
    EXPECT_FALSE(GrGeosetIntersectCone(front, {5, 0, 0}, ahead, 0, &dist));
    // Under a world matrix that moves it 2 nearer.
    GrMatrix world;
    GrMatrixSetIdentity(&world);
    world.m[2][3] = -2;
    GrTransformLoadMatrix(GR_TRANSFORM_WORLD, world);
    dist = 100;
    // A cylinder of radius 0 acts as a ray; the depth is 5 - 2 = 3.
    EXPECT_TRUE(GrGeosetIntersectCylinder(front, origin, ahead, 0, &dist));
    EXPECT_FLOAT_EQ(dist, 3);
    // Per-group matrices of a model.
    GrMatrix far;
    GrMatrixSetIdentity(&far);
    far.m[2][3] = 4;
    dist = 100;
    // The matrix passed in replaces the loaded world matrix instead of adding to it: 5 + 4 = 9,
    // where both together would give 7. The geoset has a single group, so one matrix is enough.
    EXPECT_TRUE(IGrGeosetIntersect(IGrGeosetFromHandle(front), &far, origin, ahead, 0, &dist));
    EXPECT_FLOAT_EQ(dist, 9);
}

TEST_F(GrGeosetProbeTest, CylinderAndConeReachPastTheEdges) {
    // The axis passes 0.5 outside the corner at (1, -1).
    HGrGeoset near = Triangle({1, -1, 5}, {-1, -1, 5}, {0, 1, 5});
    float dist = 100;
    EXPECT_TRUE(GrGeosetIntersectCylinder(near, {1.5f, -1, 0}, ahead, 1, &dist));
    EXPECT_FLOAT_EQ(dist, 5);
    dist = 100;
    // At x = 3 the axis is 2 away from the nearest corner, beyond the radius of 1.
    EXPECT_FALSE(GrGeosetIntersectCylinder(near, {3, -1, 0}, ahead, 1, &dist));
    EXPECT_EQ(dist, 100.0f);
    // A cone of spread 0.2 is 1 wide at depth 5: it reaches 0.5 outside.
    dist = 100;
    EXPECT_TRUE(GrGeosetIntersectCone(near, {1.5f, -1, 0}, ahead, 0.2f, &dist));
    EXPECT_NEAR(dist, 5, 1e-4);
    dist = 100;
    // Spread 0.05 reaches only 0.25 at depth 5, short of the 0.5 to the corner.
    EXPECT_FALSE(GrGeosetIntersectCone(near, {1.5f, -1, 0}, ahead, 0.05f, &dist));
    // A wide cylinder holding the whole triangle hits at its nearest corner.
    HGrGeoset tilted = Triangle({1, -1, 5}, {-1, -1, 6}, {0, 1, 7});
    dist = 100;
    // The axis itself would meet the triangle's plane at 6.25, so the 5 shows that the nearest
    // point within the radius counts, not the point on the axis.
    EXPECT_TRUE(GrGeosetIntersectCylinder(tilted, origin, ahead, 10, &dist));
    EXPECT_FLOAT_EQ(dist, 5);
}

TEST_F(GrGeosetProbeTest, CollectsHitTrianglesAndSkipsFlatOnes) {
    const Coord3f p[7] = {{1, -1, 5},  {-1, -1, 5}, {0, 1, 5}, {1, -1, 9},
                          {-1, -1, 9}, {0, 1, 9},   {2, 2, 9}};
    const uint16_t list[9] = {0, 1, 2, 3, 4, 5, 3, 5, 6};  // the last one lies off the ray
    HGrGeoset g = GrGeosetCreate(7, GR_FVF_POSITION, p, 9, list, 0);
    m_made.push_back(g);
    TArray<Coord3f> corners;
    // Unlike the distance probes this gathers every triangle hit, not just the nearest: two
    // triangles of three corners each, in index order, so entry 3 begins the one at depth 9.
    GrGeosetCollectTriangles(g, origin, ahead, 0, &corners);
    ASSERT_EQ(corners.Count(), 6u);
    EXPECT_EQ(corners[3].z, 9.0f);
    // Corners on one line: no plane, no hit, no assertion.
    float dist = 100;
    // The middle corner lies right on the ray, so only the lack of an area keeps this from being a
    // hit.
    HGrGeoset line = Triangle({-1, -1, 5}, {0, 0, 5}, {1, 1, 5});
    EXPECT_FALSE(GrGeosetIntersectCone(line, origin, ahead, 0, &dist));
    EXPECT_FALSE(GrGeosetIntersectCylinder(line, origin, ahead, 1, &dist));
    // A triangle repeating an index (an outline's edge) wholly within the
    // cylinder's reach: skipped, as before geosets kept such triangles.
    const uint16_t edge[3] = {0, 1, 1};
    HGrGeoset repeating = GrGeosetCreate(7, GR_FVF_POSITION, p, 3, edge, 0);
    m_made.push_back(repeating);
    // Both corners of the edge are about 1.41 from the axis, inside the radius of 2, so reach
    // alone would count it as a hit.
    EXPECT_FALSE(GrGeosetIntersectCylinder(repeating, origin, ahead, 2, &dist));
    EXPECT_FALSE(GrGeosetIntersectCone(repeating, origin, ahead, 1, &dist));
    // Emptied so that the count below reflects only the next call.
    corners.Trim(0);
    GrGeosetCollectTriangles(repeating, origin, ahead, 2, &corners);
    EXPECT_EQ(corners.Count(), 0u);
    // None of the misses since it was set has touched the distance.
    EXPECT_EQ(dist, 100.0f);
}

// The back end reads what the geoset holds.
TEST(GrGeoset, BackEndReadsVerticesAndIndicesInPlace) {
    CDdiRecorder recorder{DDI_INTERFACE_GLES3};
    GrDeviceResetInterfaceChoice();
    HGrDevice device = GrDeviceCreate(DDI_INTERFACE_GLES3, 0, nullptr);
    ASSERT_TRUE(device);
    ASSERT_TRUE(GrDeviceValidate(device));
    // The queued draw below has to name the device's context, which is taken from the recorded
    // create command.
    uint32_t context = recorder[recorder.Find(DDI_CMD_CREATE)].context;
    const float p[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    const uint16_t list[6] = {0, 1, 2, 1, 3, 2};
    HGrGeoset g = GrGeosetCreate(4, GR_FVF_POSITION, p, 6, list, 0);
    uint32_t id = IGrGeosetFromHandle(g)->m_id;
    uint32_t vertexCount, fvf;
    const void* vertices;
    IGrDeviceCallbacks().GeosetGetVertices(id, &vertexCount, &vertices, &fvf);
    EXPECT_EQ(vertexCount, 4u);
    EXPECT_EQ(fvf, GR_FVF_POSITION);
    // The callback hands out the geoset's own storage, not a copy, so the pointer is good only as
    // long as the geoset keeps that storage.
    EXPECT_EQ(vertices, IGrGeosetFromHandle(g)->m_data->m_vertices.Ptr());
    EXPECT_EQ(std::memcmp(vertices, p, sizeof(p)), 0);

    // A stand-in model id meets no models module: an earlier test's model
    // leaves its matrix source installed.
    GrTransformSetModelSource(nullptr);
    auto* model = new CGeosetIdObject(DDI_ID_MODEL);
    // The queued draw names the model and the frustum by id, so the test holds a reference to each
    // until the sub-frame has been played.
    model->AddRef();
    CGrFrustum* frustum = GrTransformGetFrustum();
    frustum->AddRef();
    DdiTestQueueDraw(context, DDI_CMD_DRAW_GEOSET, model->m_id, id, frustum->m_id);
    // Clearing first leaves only the calls made by ending the sub-frame, which is when the queued
    // draw reaches the back end.
    recorder.Clear();
    EXPECT_TRUE(GrDeviceEndSubFrame(device));
    EXPECT_TRUE(recorder.violations.empty());
    EXPECT_EQ(recorder.calls.back(), "Geoset(" + std::to_string(id) + ") 4 vertices 6 indices");
    // A new index list: the device is told to drop its copy.
    GrGeosetSetIndices(g, 3, list, 3, 0);
    recorder.Clear();
    EXPECT_TRUE(GrDeviceEndSubFrame(device));
    EXPECT_EQ(recorder.Types(), std::vector<uint32_t>{DDI_CMD_RELEASE_ID});
    // The geoset, model and frustum are let go while the device still exists; the device handle
    // closes next and the shutdown comes last.
    HandleClose(HandleFrom(g));
    model->Release();
    GrTransformReleaseFrustum(frustum);
    HandleClose(HandleFrom(device));
    GrDeviceShutdown();
}

}  // namespace
