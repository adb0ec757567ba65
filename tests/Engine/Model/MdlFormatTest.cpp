// The model file format's shared pieces: the bounded cursor, fixed records,
// name tables and the bounding-cylinder defaults.
#include "Engine/Model/MdlFormat.h"

#include "Engine/Model/MdlVertex.h"

#include "tests/TestUtil/Model/MdlFileWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using MdlWriter::Bytes;

// Six bytes feed two cursors. The first reads 0x04030201 low byte first, then asks for four bytes
// with two left: that read returns 0 and marks the cursor failed for good.
TEST(MdlCursor, FailedReadsYieldZerosAndStayFailed) {
    const Bytes bytes = {1, 2, 3, 4, 5, 6};
    CMdlCursor cursor(bytes.data(), 6);
    EXPECT_EQ(cursor.U32(), 0x04030201u);
    EXPECT_EQ(cursor.U32(), 0u);  // two bytes left
    EXPECT_TRUE(cursor.Failed());
    // Bytes 5 and 6 were not consumed and one byte would fit, but a failed cursor gives nothing
    // more.
    EXPECT_EQ(cursor.U8(), 0u);
    EXPECT_EQ(cursor.Left(), 0u);
    // Left() is 0 here as well, so only AtEnd() tells a chunk read to its exact end from a failed
    // one.
    EXPECT_FALSE(cursor.AtEnd());

    CMdlCursor big(bytes.data(), 6);
    EXPECT_EQ(big.TakeArray(0x80000000u, 4), nullptr);  // 2^33 bytes: no wrap
    EXPECT_TRUE(big.Failed());
}

TEST(MdlRecord, SkeletonHeaderRoundTrip) {
    MdlSkelHeader header{};
    header.version = 38;
    header.sequenceCount = 3;
    // Two different bytes make the byte order visible: EF must come before BE in the output below.
    header.eventCount = 0xBEEF;
    header.list1000Count = 9;
    TArray<uint8_t> out;
    MdlWriteExpanded(&out, header);
    ASSERT_EQ(out.Count(), MdlSkelHeader::EXPANDED_BYTES);
    EXPECT_EQ(out[MDL_SKEL_AT_SEQUENCES], 3);
    EXPECT_EQ(out[MDL_SKEL_AT_EVENTS], 0xEF);
    EXPECT_EQ(out[MDL_SKEL_AT_EVENTS + 1], 0xBE);
    EXPECT_EQ(out[MDL_SKEL_AT_LISTS_1000], 9);
    CMdlCursor cursor(out.Ptr(), out.Count());
    MdlSkelHeader back{};
    ASSERT_TRUE(MdlReadExpanded(&cursor, &back));
    EXPECT_TRUE(cursor.AtEnd());
    EXPECT_EQ(back.eventCount, 0xBEEF);
    // The compressed form is the first 44 bytes.
    CMdlCursor shortCursor(out.Ptr(), MdlSkelHeader::COMPRESSED_BYTES - 1);
    // With 43 bytes the cursor is one short of the compressed form, so the read must report
    // failure.
    EXPECT_FALSE(MdlRead(&shortCursor, &back));
}

TEST(MdlNameTable, WholeOrAbsent) {
    struct Case {
        const char* name;
        Bytes bytes;
        std::vector<std::u16string> want;
        bool ok;
    };
    // The table is a 32-bit count, then UTF-16 names each closed by a 16-bit zero: 4 + 12 + 2 + 8
    // = 26 bytes. The empty middle name is its terminator alone and still counts.
    Bytes good = MdlWriter::NameTable({u"a.dds", u"", u"\u00e9t\u00e9"});
    Bytes unterminated = good;
    // Drops only the last name's terminator; the count still says 3.
    unterminated.resize(unterminated.size() - 2);
    Bytes countTooLarge = good;
    countTooLarge[0] = 4;
    // Two bytes follow the count, enough for one empty name, so the first name can be read and the
    // rest cannot.
    Bytes hugeCount = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0};
    const Case cases[] = {
        {"three names", good, {u"a.dds", u"", u"\u00e9t\u00e9"}, true},
        {"no terminator before the end", unterminated, {}, false},
        {"more names counted than present", countTooLarge, {}, false},
        {"a count no chunk could hold", hugeCount, {}, false},
        {"no count", {1, 0}, {}, false},
        {"empty table", {0, 0, 0, 0}, {}, true},
    };
    for (const Case& c : cases) {
        CMdlCursor cursor(c.bytes.data(), uint32_t(c.bytes.size()));
        CMdlNameTable table;
        EXPECT_EQ(MdlReadNameTable(&cursor, &table), c.ok) << c.name;
        // After a refused read the table must have no names, not even those that were complete
        // before the fault.
        std::vector<std::u16string> got;
        for (unsigned i = 0; i < table.Count(); ++i)
            got.push_back(table.Name(i));
        EXPECT_EQ(got, c.want) << c.name;
        if (c.ok) {
            TArray<uint8_t> out;
            // Writing the table back must give the input byte for byte, which checks the count,
            // the terminators and the empty name together.
            MdlWriteNameTable(&out, table);
            EXPECT_EQ(Bytes(out.begin(), out.end()), c.bytes) << c.name;
        }
    }
}

TEST(MdlBounds, MissingKindsTakeTheFirstRecord) {
    struct Case {
        std::vector<MdlBounds> records;
        MdlBounds want[MDL_BOUNDS_KINDS];
    };
    // Kinds are filled in order 0, 1, 2 while one position moves through the records. Kind k takes
    // the record there if its kind is k, otherwise it copies the first record's sizes under its
    // own number. With kinds 0 and 2, kind 1 gets 1, 2, 3 and kind 2 still finds its record. With
    // no records, the defaults 36, 72, 0 apply.
    const Case cases[] = {
        {{}, {{0, 36, 72, 0}, {1, 36, 72, 0}, {2, 36, 72, 0}}},
        {{{0, 1, 2, 3}, {1, 4, 5, 6}, {2, 7, 8, 9}}, {{0, 1, 2, 3}, {1, 4, 5, 6}, {2, 7, 8, 9}}},
        {{{0, 1, 2, 3}, {2, 7, 8, 9}}, {{0, 1, 2, 3}, {1, 1, 2, 3}, {2, 7, 8, 9}}},
        // Kinds 2 then 0: the next record must have the next kind to be taken.
        {{{2, 7, 8, 9}, {0, 1, 2, 3}}, {{0, 7, 8, 9}, {1, 7, 8, 9}, {2, 7, 8, 9}}},
    };
    for (const Case& c : cases) {
        // Left uninitialized, so the call has to fill all the kinds itself, even when given no
        // records.
        MdlBounds out[MDL_BOUNDS_KINDS];
        MdlBoundsByKind(c.records.data(), unsigned(c.records.size()), out);
        for (unsigned k = 0; k < MDL_BOUNDS_KINDS; ++k) {
            EXPECT_EQ(out[k].kind, c.want[k].kind);
            EXPECT_EQ(out[k].radius, c.want[k].radius) << c.records.size() << " kind " << k;
            EXPECT_EQ(out[k].upper, c.want[k].upper);
            EXPECT_EQ(out[k].lower, c.want[k].lower);
        }
    }
}

}  // namespace

namespace {

// The writer's geometry codes: the examples of the format and round trips
// within the codes' steps.
TEST(MdlWriterCodes, UnitVectorsAndTexCoords) {
    auto near = [](MdlWriter::Vec3 a, MdlWriter::Vec3 b) {
        return std::fabs(a.x - b.x) < 1e-3 && std::fabs(a.y - b.y) < 1e-3 &&
               std::fabs(a.z - b.z) < 1e-3;
    };
    // The second code's top bit picks the sign of z: 0xBFFF is 0x3FFF with that bit set, so the
    // same x and y give -1 instead of 1.
    EXPECT_TRUE(near(MdlWriter::UnitVectorOf(0x8000, 0x3FFF), {0, 0, 1}));
    EXPECT_TRUE(near(MdlWriter::UnitVectorOf(0x8000, 0xBFFF), {0, 0, -1}));
    // The fraction counts steps of 65537 / 2^32, so 32768 steps come to 0.5000076, slightly over a
    // half.
    EXPECT_FLOAT_EQ(MdlWriter::TexCoordOf({2, 32768}), 2.5000076f);
    EXPECT_FLOAT_EQ(MdlWriter::TexCoordOf({-1, 0}), -1.0f);
    const MdlWriter::Vec3 vectors[] = {{0.6f, 0, 0.8f}, {0, -0.6f, -0.8f}, {0.48f, 0.6f, 0.64f}};
    for (const auto& v : vectors)
        EXPECT_TRUE(near(MdlWriter::RoundTripUnitVector(v), v)) << v.x << " " << v.y << " " << v.z;
    // The fraction is added to the integer part, so -3.75 is coded as -4 plus 0.25. 1.9999999f
    // nearly fills the fraction's range. The tolerance is about one step.
    for (float t : {0.0f, 0.25f, -3.75f, 1.9999999f, 100.5f}) {
        EXPECT_NEAR(MdlWriter::TexCoordOf(MdlWriter::TexCoordCodeOf(t)), t, 1.0 / 65536) << t;
    }
}

// The writer's expanded geometry frames its geosets as the format's
// records and the model vertex formats say.
TEST(MdlWriterCodes, ExpandedGeometryFollowsTheFormat) {
    MdlWriter::Geoset geoset;
    geoset.indices = {0, 1, 2};
    geoset.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    geoset.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, -1}};
    geoset.texCoords = {{{0, 0}, {1, 0}, {0, 1}}, {{0.5f, 0.5f}, {2, 2}, {-1, 3}}};
    // The lengths add up to the three vertices, and the transform counts below add up to the two
    // ids.
    geoset.groupLengths = {1, 2};
    geoset.groupTransformCounts = {1, 1};
    geoset.transformIds = {0, 1};
    MdlWriter::Geometry geometry;
    geometry.geosets = {geoset};
    geometry.collisionLayers = {{{0, 1, 2}, geoset.positions}};
    Bytes chunk = MdlWriter::ExpandedGeometry(geometry);
    CMdlCursor cursor(chunk.data(), uint32_t(chunk.size()));
    MdlGeomHeader header{};
    ASSERT_TRUE(MdlReadExpanded(&cursor, &header));
    EXPECT_EQ(header.contentFlags, MDL_GEOM_GEOSETS | MDL_GEOM_COLLISION);
    EXPECT_EQ(header.geosetCount, 1u);
    EXPECT_EQ(header.collisionCount, 1u);
    MdlGeosetHead head{};
    ASSERT_TRUE(MdlRead(&cursor, &head));
    uint32_t modelFvf = 0, stride = 0;
    // The vertex size comes from the format for two texture coordinate sets; the vertex array
    // below can't be stepped over without it.
    ModelFvfFromFlags(true, false, false, false, 2, 2, &modelFvf, &stride);
    EXPECT_EQ(head.modelFvf, modelFvf);
    cursor.TakeArray(head.indexCount, 2);
    cursor.TakeArray(head.vertexCount, stride);
    // One 32-bit word per group and one per transform id, here 4 words. The cast keeps the sum
    // from wrapping in 32 bits.
    cursor.TakeArray(uint64_t(head.groupCount) + head.transformIdCount, 4);
    cursor.TakeArray(head.seamCount, 12);
    // Two 32-bit counts, three 16-bit indices and three 12-byte positions: 50 bytes.
    cursor.Skip(8 + 3 * 2 + 3 * 12);  // the collision layer
    // The results of the steps above go unchecked because a failure sticks and makes this false.
    EXPECT_TRUE(cursor.AtEnd());
}

}  // namespace
