// The props chunk: the bloat of strip chunks (version, records, optional
// textures, scale and angle codes, footprints, determinism), the import of
// bloat chunks (path data kept or not, default radius, keys and textures)
// and the refusal of chunks whose counts, indices or values do not hold.
#include "Engine/Map/Props/Props.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Map/PropsChunkWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using PropsChunk::Bytes;

// Import takes these parameters in every test here. The largest x that a test places a prop at is
// 1000, well inside 6144.
const MapParams kPropsChunkParams = {-6144, -6144, 6144, 6144, 0x03000000, {0, 0, 0, 0}};
// Three names, indices 0 to 2, each closed by a zero. The literal's own terminator follows the
// last one and leaves an empty name that ends the list. Index 3 is therefore the first one beyond
// the names, which the refusal tests use.
const char16_t* const kPropsChunkNames = u"a.mdl\0b.mdl\0skin.dds\0";

// Copies the buffer out whatever the result, so a caller has to check the return value before
// reading the bytes.
bool PropsChunkBloat(const Bytes& strip, Bytes* out) {
    TArray<uint8_t> buffer;
    const bool ok =
        PropsBloat(uint32_t(strip.size()), strip.data(), kPropsChunkNames, nullptr, &buffer);
    out->assign(buffer.begin(), buffer.end());
    return ok;
}

// Gives null for a refused chunk. Otherwise the caller owns the props and hands them to
// PropsDestroy.
IProps* PropsChunkImport(const Bytes& bloat, bool keepPathData = false) {
    return PropsImport(kPropsChunkParams, uint32_t(bloat.size()), bloat.data(), kPropsChunkNames,
                       keepPathData);
}

// The bloat chunk's records in order: {tag, body}.
std::vector<std::pair<uint8_t, Bytes>> PropsChunkRecords(const Bytes& bloat) {
    std::vector<std::pair<uint8_t, Bytes>> out;
    // The records start after a five byte header, whose last byte, at offset 4, is the version.
    size_t at = 5;
    while (at + 5 <= bloat.size()) {
        uint32_t length;
        // A record is a tag byte, a 32-bit body length and the body. The length sits at whatever
        // offset the bodies before it leave, often unaligned, so it is copied out and not read
        // through a pointer.
        std::memcpy(&length, &bloat[at + 1], 4);
        out.emplace_back(
            bloat[at], Bytes(bloat.begin() + long(at + 5), bloat.begin() + long(at + 5 + length)));
        at += 5 + length;
    }
    return out;
}

TEST(PropsChunk, BloatWritesVersion17AndEveryRecordInOrder) {
    // Both strip versions are taken, and both come out as bloat version 17.
    for (uint8_t version : {17, 18}) {
        PropsChunk::Strip strip;
        strip.version = version;
        strip.props.push_back({});
        Bytes bloat;
        ASSERT_TRUE(PropsChunkBloat(strip.Build(), &bloat)) << int(version);
        EXPECT_EQ(bloat[4], 17) << int(version);
        std::vector<uint8_t> tags;
        for (const auto& record : PropsChunkRecords(bloat))
            tags.push_back(record.first);
        // Tag 255 is the end record. It has a length like the others, so the walk lists it too.
        EXPECT_EQ(tags, (std::vector<uint8_t>{0, 1, 2, 3, 4, 255})) << "no tag 6 when absent";
    }
}

TEST(PropsChunk, EmptyTextureRecordIsKept) {
    PropsChunk::Strip strip;
    // An empty list is not the same as no list: with it set, the chunk has the tags 0 to 4, 6 and
    // 255, seven records, and tag 6 is at index 5.
    strip.textures = PropsChunk::Pairs{};
    Bytes bloat;
    ASSERT_TRUE(PropsChunkBloat(strip.Build(), &bloat));
    const auto records = PropsChunkRecords(bloat);
    ASSERT_EQ(records.size(), 7u);
    EXPECT_EQ(records[5].first, 6);
    // Three zero bytes are the whole body, with no pair after them.
    EXPECT_EQ(records[5].second, (Bytes{0, 0, 0}));
    IProps* props = PropsChunkImport(bloat);
    ASSERT_TRUE(props);
    EXPECT_EQ(PropsGetCount(props), 0u);
    PropsDestroy(props);
}

TEST(PropsChunk, BloatConvertsScaleAnglesAndFootprints) {
    PropsChunk::Strip strip;
    PropsChunk::StripProp p;
    p.x = 100.5f;
    p.y = 200.0f;
    p.z = -7.0f;
    // Code 0 becomes 1/128 and not zero. A scale of zero in a bloat chunk is refused by the
    // import, so the smallest code must still give a positive one.
    p.scale = 0;
    p.flags = PROP_FLAG_CATEGORY;
    p.footprint = {{-3, 5}};
    strip.props.push_back(p);
    // An angle code of 64 is a quarter of the 256 steps: the up vector turns from (0, 0, -1) for
    // the first prop to (0, -1, 0) for this one.
    p.a = 64;
    p.scale = 128;
    p.name = 1;
    p.footprint = {};
    strip.props.push_back(p);
    Bytes bloat;
    ASSERT_TRUE(PropsChunkBloat(strip.Build(), &bloat));
    // Path data is kept because the collision points checked at the end are dropped without it.
    IProps* props = PropsChunkImport(bloat, true);
    ASSERT_TRUE(props);
    ASSERT_EQ(PropsGetCount(props), 2u);
    const IProps::Prop* first = props->propArray[0];
    const IProps::Prop* second = props->propArray[1];
    EXPECT_EQ(first->scale, 0.0078125f);
    // Code 128 gives 257/256, slightly over one. The value is exact in a float, so it can be
    // compared with equality.
    EXPECT_EQ(second->scale, 1.00390625f);
    EXPECT_EQ(first->forward.x, 0.0f);
    EXPECT_EQ(first->forward.y, 1.0f);
    EXPECT_EQ(first->forward.z, 0.0f);
    EXPECT_EQ(first->up.z, -1.0f);
    // The turned vector is compared with a tolerance, since sine and cosine of a quarter turn need
    // not round to exact zeros and ones.
    EXPECT_NEAR(second->up.x, 0.0f, 1e-6f);
    EXPECT_NEAR(second->up.y, -1.0f, 1e-6f);
    EXPECT_NEAR(second->up.z, 0.0f, 1e-6f);
    EXPECT_EQ(first->flags, PROP_FLAG_CATEGORY);
    EXPECT_EQ(first->position.z, -7.0f);
    ASSERT_EQ(first->pointCount, 1u);
    // The strip chunk stores a footprint as offsets from the prop, the import holds it in world
    // coordinates: (100.5 - 3, 200 + 5) is (97.5, 205).
    const Coord2f& point = props->points.Vertices()[first->pointStart];
    EXPECT_EQ(point.x, 97.5f);
    EXPECT_EQ(point.y, 205.0f);
    EXPECT_EQ(std::u16string(first->modelData->GetString()), u"a.mdl");
    EXPECT_EQ(std::u16string(second->modelData->GetString()), u"b.mdl");
    // The footprint is the prop's collision outline: one point closing it.
    ASSERT_EQ(props->collisionPoints.Count(), 1u);
    EXPECT_EQ(props->collisionPoints[0].x, 97.5f);
    EXPECT_EQ(props->collisionPoints[0].flags, 2u);
    PropsDestroy(props);
}

TEST(PropsChunk, BloatIsDeterministic) {
    PropsChunk::Strip strip;
    // Twenty props with differing codes. The largest, 19 * 13 = 247 for the scale, still fits a
    // byte, so no code wraps.
    for (int i = 0; i < 20; ++i) {
        PropsChunk::StripProp p;
        p.x = float(i * 37);
        p.a = uint8_t(i * 11);
        p.b = uint8_t(i * 5);
        p.c = uint8_t(i * 3);
        p.scale = uint8_t(i * 13);
        p.footprint = {{int16_t(i), int16_t(-i)}, {5, 5}};
        strip.props.push_back(p);
    }
    // A key pair is the key and then the prop, so {3, 19} names the last prop. A texture pair is
    // the other way round, prop and then name.
    strip.keys = {{1, 2}, {3, 19}};
    strip.textures = PropsChunk::Pairs{{4, 2}};
    Bytes once;
    Bytes twice;
    ASSERT_TRUE(PropsChunkBloat(strip.Build(), &once));
    // The second run builds its input afresh and writes to another buffer, so bytes left unset in
    // the output could show up as a difference.
    ASSERT_TRUE(PropsChunkBloat(strip.Build(), &twice));
    EXPECT_EQ(once, twice);
}

TEST(PropsChunk, ImportKeepsPathDataOnlyWhenAsked) {
    PropsChunk::Bloat chunk;
    chunk.props.resize(1);
    chunk.collision = {{1, 2, 3, 0, 2, 0, 0}};
    chunk.chains = {0, 0};
    chunk.portals = {{1, 2}, {3, 4}};
    const Bytes bytes = chunk.Build();
    // Without path data the same chunk must still import, with the three lists left empty.
    for (bool keep : {false, true}) {
        IProps* props = PropsChunkImport(bytes, keep);
        ASSERT_TRUE(props) << keep;
        EXPECT_EQ(props->collisionPoints.Count(), keep ? 1u : 0u);
        EXPECT_EQ(props->chainProps.Count(), keep ? 2u : 0u);
        EXPECT_EQ(props->portalPoints.Count(), keep ? 2u : 0u);
        if (keep) {
            EXPECT_EQ(props->collisionPoints[0].z, 3.0f);
            EXPECT_EQ(props->portalPoints[1].y, 4.0f);
        }
        PropsDestroy(props);
    }
}

TEST(PropsChunk, PlacementRadiusFromRecordModelOrDefault) {
    PropsChunk::Bloat chunk;
    chunk.props.resize(3);
    chunk.props[0].position[0] = 1000;
    chunk.props[1].radius = 700;
    chunk.props[2].flags = PROP_FLAG_ALWAYS;
    const Bytes bytes = chunk.Build();
    IProps* props = PropsChunkImport(bytes);
    ASSERT_TRUE(props);
    const IProps::Prop* p = props->propArray[0];
    // The first prop sets no radius in its record and gets the default of 200.
    EXPECT_EQ(p->radius, 200.0f);
    // The cells cover the position plus and minus the radius on both axes: x 1000 gives 800 to
    // 1200, y 0 gives -200 to 200.
    EXPECT_EQ(p->tag.range, props->partition.GetCellRange(MapRectF{800, -200, 1200, 200}));
    EXPECT_EQ(props->propArray[1]->radius, 700.0f);
    ASSERT_EQ(props->alwaysList.Count(), 1u);
    EXPECT_EQ(props->alwaysList[0], props->propArray[2]);
    // A prop that is always shown is found through alwaysList, so it takes no cells in the
    // partition.
    EXPECT_TRUE(props->propArray[2]->tag.range.IsEmpty());
    PropsDestroy(props);
}

TEST(PropsChunk, TexturesAndStaticKeys) {
    PropsChunk::Bloat chunk;
    chunk.props.resize(2);
    chunk.props[1].flags = PROP_FLAG_KEY_STATIC;
    chunk.keys = {{5, 0}, {6, 1}};
    chunk.textures = PropsChunk::Pairs{{0, 2}, {1, 9}};
    IProps* props = PropsChunkImport(chunk.Build());
    ASSERT_TRUE(props);
    // A key marks its prop as keyed, but a prop flagged static keeps its flags as they were,
    // although key 6 names it.
    EXPECT_EQ(props->propArray[0]->flags, PROP_FLAG_KEYED);
    EXPECT_EQ(props->propArray[1]->flags, PROP_FLAG_KEY_STATIC);
    EXPECT_EQ(std::u16string(props->propArray[0]->textureName), u"skin.dds");
    // A bad texture name only leaves the prop without a texture. A bad model name makes the import
    // refuse the whole chunk.
    EXPECT_EQ(props->propArray[1]->textureName, nullptr) << "a name index beyond the names";
    PropsDestroy(props);
}

// Byte offsets into a bloat chunk of one prop without footprint.
constexpr size_t kPropsChunkRecord0 = 5 + 5 + 2;                 // the first prop record
// A prop record without footprint is 48 bytes: name 2, position 12 at +2, two vectors of 12 at +14
// and +26, scale at +38, radius at +42, one more byte, and the footprint count at +47.
constexpr size_t kPropsChunkTag1 = kPropsChunkRecord0 + 48;      // record 1's header
// An empty record is nine bytes, a five byte header and a 32-bit count of zero, so record 4 starts
// at 12 + 48 + 27 = 87.
constexpr size_t kPropsChunkTag4 = kPropsChunkTag1 + 9 + 9 + 9;  // records 1-3 empty

TEST(PropsChunk, RefusesChunksThatDoNotHold) {
    PropsChunk::Bloat good;
    good.props.resize(1);
    good.keys = {{1, 0}};
    const Bytes base = good.Build();
    // The offsets above are worked out by hand. If the writer's layout moved, the patches would
    // hit other fields and the cases would be refused for the wrong reason.
    ASSERT_TRUE(base[kPropsChunkTag1] == 1 && base[kPropsChunkTag4] == 4);
    auto patched = [&](size_t at, std::vector<uint8_t> bytes) {
        Bytes b = base;
        std::copy(bytes.begin(), bytes.end(), b.begin() + long(at));
        return b;
    };
    auto patchedF32 = [&](size_t at, float v) {
        uint8_t bytes[4];
        std::memcpy(bytes, &v, 4);
        return patched(at, {bytes[0], bytes[1], bytes[2], bytes[3]});
    };
    PropsChunk::Bloat bigKeyProp = good;
    bigKeyProp.keys = {{1, 1}};
    PropsChunk::Bloat bigTextureProp = good;
    bigTextureProp.textures = PropsChunk::Pairs{{1, 0}};
    PropsChunk::Bloat badName = good;
    badName.props[0].name = 3;
    PropsChunk::Bloat noProps;
    Bytes countOnly = noProps.Build();
    // What stays is the header, record 0's header and its count of zero. Record 0 is complete, so
    // the refusal comes from the records missing after it.
    countOnly.resize(5 + 5 + 2);
    // A count whose size wraps in 32 bits to the 8 bytes that follow it.
    PropsChunk::Bloat wrap = good;
    wrap.portals = {{1, 2}, {3, 4}};
    Bytes wrapping = wrap.Build();
    const size_t tag3 = kPropsChunkTag1 + 9 + 9;
    ASSERT_EQ(wrapping[tag3], 3);
    const uint32_t wrappingCount = 0x20000001;  // x 8 = 2^32 + 8
    // Only the count after the five byte header changes; the record's length stays as written.
    std::memcpy(&wrapping[tag3 + 5], &wrappingCount, 4);
    const struct {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"empty", {}},
        {"short header", Bytes(base.begin(), base.begin() + 4)},
        {"wrong magic", patched(0, {0})},
        {"version 16", patched(4, {16})},
        {"count 0 without the records after it", countOnly},
        {"name index beyond the names", badName.Build()},
        {"key of a prop beyond the count", bigKeyProp.Build()},
        {"texture of a prop beyond the count", bigTextureProp.Build()},
        {"wrapping element count", wrapping},
        {"position not a number", patchedF32(kPropsChunkRecord0 + 2, NAN)},
        {"up vector infinite", patchedF32(kPropsChunkRecord0 + 14, INFINITY)},
        {"scale 0", patchedF32(kPropsChunkRecord0 + 38, 0.0f)},
        {"scale 10000", patchedF32(kPropsChunkRecord0 + 38, 10000.0f)},
        {"radius negative", patchedF32(kPropsChunkRecord0 + 42, -1.0f)},
        {"footprint past the record", patched(kPropsChunkRecord0 + 47, {1})},
        {"no end record", Bytes(base.begin(), base.end() - 5)},
    };
    CLogCapture log;
    for (const auto& c : cases) {
        EXPECT_EQ(PropsChunkImport(c.bytes), nullptr) << c.what;
        // Draining empties the log, so each case is held to a single line of its own.
        EXPECT_EQ(log.DrainText().size(), 1u) << c.what << ": one line";
    }
    // The unpatched chunk has to import, which shows that the refusals above come from the changes
    // and not from the base.
    IProps* props = PropsChunkImport(base);
    EXPECT_TRUE(props);
    PropsDestroy(props);
}

TEST(PropsChunk, BloatRefusesStripChunksThatDoNotHold) {
    PropsChunk::Strip good;
    good.props.resize(1);
    // The point gives the "footprint cut" case something to cut through.
    good.props[0].footprint = {{1, 1}};
    const Bytes base = good.Build();
    PropsChunk::Strip noKeys = good;
    // Keys are required in a strip chunk, unlike the textures.
    noKeys.withKeys = false;
    PropsChunk::Strip badName = good;
    badName.props[0].name = 3;
    PropsChunk::Strip bigKeyProp = good;
    bigKeyProp.keys = {{1, 1}};
    PropsChunk::Strip bigTextureProp = good;
    bigTextureProp.textures = PropsChunk::Pairs{{1, 0}};
    Bytes badTextureFormat = good.Build();
    // The end of a strip chunk is a lone tag byte without a length, so replacing the last byte
    // opens a texture record there.
    badTextureFormat.back() = 6;  // tag 6 then format 1 in place of the end
    badTextureFormat.push_back(1);
    Bytes nan = base;
    const float notANumber = NAN;
    // Offset 10 is the x position: header 5, record tag 1, prop count 2, name 2. Strip records
    // have no length field.
    std::memcpy(&nan[5 + 1 + 2 + 2], &notANumber, 4);
    const struct {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"short", Bytes(base.begin(), base.begin() + 3)},
        {"version 19",
         [&] {
             Bytes b = base;
             b[4] = 19;
             return b;
         }()},
        {"record cut", Bytes(base.begin(), base.begin() + 20)},
        {"footprint cut", Bytes(base.begin(), base.begin() + 5 + 1 + 2 + 20 + 2)},
        {"no keys", noKeys.Build()},
        {"name index beyond the names", badName.Build()},
        {"key of a prop beyond the count", bigKeyProp.Build()},
        {"texture of a prop beyond the count", bigTextureProp.Build()},
        {"texture format 1", badTextureFormat},
        {"position not a number", nan},
        {"no end", Bytes(base.begin(), base.end() - 1)},
    };
    CLogCapture log;
    for (const auto& c : cases) {
        TArray<uint8_t> out;
        // The byte already in the output tells a rollback from a clear: after a refusal the count
        // must be one, neither zero nor more.
        out.Add(42);
        EXPECT_FALSE(
            PropsBloat(uint32_t(c.bytes.size()), c.bytes.data(), kPropsChunkNames, nullptr, &out))
            << c.what;
        EXPECT_EQ(out.Count(), 1u) << c.what << ": nothing of it is left in the output";
        EXPECT_EQ(log.DrainText().size(), 1u) << c.what << ": one line";
    }
}

}  // namespace
