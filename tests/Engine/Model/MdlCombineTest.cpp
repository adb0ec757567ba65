// Model combining over part files made by the model test writer: a body
// and a glove meeting at a seam (golden dump), the transform remap, seams,
// combo sets and their tables, the refusal of bad part files one by one
// beside a good one, the refusal of a whole combination, and a composited
// instance given its parts through ModelSetGeometryFiles.
#include "Engine/Model/MdlCombine.h"

#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Model/MdlCombineTypes.h"
#include "Engine/Model/MdlLoad.h"
#include "Engine/Model/MdlPose.h"
#include "tests/TestUtil/FuzzCorpus.h"
#include "tests/TestUtil/Gr/GrDeviceFixture.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Model/MdlCombineFuzzInput.h"
#include "tests/TestUtil/Model/MdlFakeArchive.h"
#include "tests/TestUtil/Model/MdlFileWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace MdlWriter;

std::unique_ptr<CModelGeom> MdlCmbPart(const char16_t* name, const Geometry& g,
                                       const std::vector<std::u16string>& paths = {u"skin.tex"}) {
    auto geom = std::make_unique<CModelGeom>(name);
    for (const std::u16string& path : paths)
        geom->m_texturePaths.Add(path.c_str(), unsigned(path.size()));
    const Bytes bytes = ExpandedGeometry(g);
    EXPECT_EQ(ModelLoadGeometryChunk(geom.get(), bytes.data(), uint32_t(bytes.size())), 0u);
    return geom;
}

std::unique_ptr<CModelSkel> MdlCmbSkel(const Skeleton& s) {
    auto skel = std::make_unique<CModelSkel>(u"figure.mdl");
    const Bytes bytes = ExpandedSkeleton(s);
    EXPECT_EQ(ModelLoadSkeletonChunk(skel.get(), bytes.data(), uint32_t(bytes.size())), 0u);
    return skel;
}

uint32_t MdlCmbFlags(const CModelSkel& s, uint32_t bone) {
    return MdlGet32(s.m_boneTrackHeads.Ptr() + 16 * bone + 12);
}

// The combined geometry and skeleton as text: per geoset its material,
// counts, group lists and indices, each vertex's position and group word;
// per bone its flags; per action point its key and transform.
std::string MdlCmbDump(const CModelGeom& g, const CModelSkel& s) {
    std::string out;
    char line[200];
    auto add = [&](const char* format, auto... values) {
        std::snprintf(line, sizeof(line), format, values...);
        out += line;
    };
    add("geosets %u layered %u paths %u\n", g.m_geosets.Count(), g.m_layeredMtls.Count(),
        g.m_texturePaths.Count());
    const uint8_t* bytes = g.m_geosetBytes.Ptr();
    for (const MdlGeoset& set : g.m_geosets) {
        const MdlGeosetHead& h = set.head;
        add("geoset mtl %u verts %u indices %u/%u/%u groups", h.materialIndex, h.vertexCount,
            h.indexCount, h.firstLevelIndexCount, h.secondLevelIndexCount);
        uint32_t id = 0;
        for (uint32_t k = 0; k < h.groupCount; ++k) {
            out += " {";
            for (uint32_t n = MdlGet32(bytes + set.groupCounts + 4 * k); n; --n, ++id)
                add(n > 1 ? "%u," : "%u", MdlGet32(bytes + set.transformIds + 4 * id));
            out += "}";
        }
        out += "\n tris";
        for (uint32_t k = 0; k < h.indexCount; ++k)
            add(" %u", MdlGet16(bytes + set.indices + 2 * k));
        out += "\n";
        for (uint32_t v = 0; v < h.vertexCount; ++v) {
            const uint8_t* vertex = bytes + set.vertices + set.stride * v;
            float p[3];
            std::memcpy(p, vertex, 12);
            add(" v%u (%g %g %g) g%u\n", v, p[0], p[1], p[2], MdlGet32(vertex + 12));
        }
    }
    for (uint32_t b = 0; b < s.m_boneTracks.count; ++b)
        add("bone %u flags %08x\n", b, MdlCmbFlags(s, b));
    for (uint32_t p = 0; p < s.m_actionPointCount; ++p)
        add("point %u key %x transform %u\n", p, MdlGet32(s.m_actionPoints.Ptr() + 24 * p),
            MdlGet32(s.m_actionPoints.Ptr() + 24 * p + 16));
    return out;
}

class MdlCombineTest : public ::testing::Test {
protected:
    bool Run(std::vector<CModelGeom*> parts, CModelSkel* skel, const HGrTexture* blits = nullptr) {
        static const HGrTexture NONE[MDLTEX_BLIT_IDS] = {};
        m_results.assign(parts.size(), 0xEEEE);
        return IMdlCombine(&m_target, uint32_t(parts.size()), parts.data(), skel,
                           blits ? blits : NONE, m_results.data());
    }
    unsigned ErrorsWith(const std::u16string& part) {
        unsigned n = 0;
        for (const auto& [severity, text] : m_log.Drain())
            n += severity == LOG_ERROR && text.find(part) != std::u16string::npos;
        return n;
    }

    CModelGeom m_target{u""};
    std::vector<uint32_t> m_results;
    CLogCapture m_log;
};

// The body: vertices 0-1 on bone 0, 2-3 on bone 1, 4-5 on bone 1 at the
// wrist seam. The glove: vertices 0-1 on bone 2 at the seam (the same
// texture coordinates within 1/256), 2-3 on bone 2. Bone 3 carries only an
// action point; bone 4 nothing.
Geometry MdlCmbBody() {
    Geoset s = PartGeoset({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 2, 0}, {1, 2, 0}},
                          {{0, 0}, {1, 0}, {0, 0.5f}, {1, 0.5f}, {0, 1}, {1, 1}},
                          {0, 1, 2, 2, 1, 3, 2, 3, 4, 4, 3, 5}, {2, 4}, {1, 1}, {0, 1});
    s.seams = {{4, 10, 1}, {5, 11, 1}};
    return PartGeometry({s});
}
Geometry MdlCmbGlove() {
    Geoset s = PartGeoset({{0, 2.001f, 0}, {1, 2.001f, 0}, {0, 3, 0}, {1, 3, 0}},
                          {{0, 1.002f}, {1, 1.001f}, {0, 1.5f}, {1, 1.5f}}, {0, 1, 2, 2, 1, 3}, {4},
                          {1}, {2});
    s.seams = {{0, 10, 1}, {1, 11, 1}};
    return PartGeometry({s});
}
Skeleton MdlCmbFigure() {
    Skeleton s = PartSkeleton({0, 1, 2, 1, 1});
    s.actionPoints = {ActionPoint(0xAA, {0, 0, 5}, 3)};
    return s;
}

TEST_F(MdlCombineTest, BodyAndGloveMeetAtTheWrist) {
    auto body = MdlCmbPart(u"parts/body.mdl", MdlCmbBody());
    auto glove = MdlCmbPart(u"parts/glove.mdl", MdlCmbGlove());
    auto skel = MdlCmbSkel(MdlCmbFigure());
    ASSERT_TRUE(Run({body.get(), glove.get()}, skel.get()));
    EXPECT_EQ(m_results, (std::vector<uint32_t>{0, 0}));  // the parts' class flags
    // One material, one geoset; the seam vertices welded (6 + 4 - 2), placed
    // where the body put them and skinned by the union {1, 2} of the pieces
    // meeting there (the last group, made when the seam was united); bone 3
    // kept for its point without a matrix (popping back to bone 0), bone 4
    // dropped.
    EXPECT_EQ(MdlCmbDump(m_target, *skel),
              "geosets 1 layered 1 paths 1\n"
              "geoset mtl 0 verts 8 indices 18/18/18 groups {0} {1} {2} {1,2}\n"
              " tris 0 1 2 2 1 3 2 3 6 6 3 7 6 7 4 4 7 5\n"
              " v0 (0 0 0) g0\n"
              " v1 (1 0 0) g0\n"
              " v2 (0 1 0) g1\n"
              " v3 (1 1 0) g1\n"
              " v4 (0 3 0) g2\n"
              " v5 (1 3 0) g2\n"
              " v6 (0 2 0) g3\n"
              " v7 (1 2 0) g3\n"
              "bone 0 flags 00000000\n"
              "bone 1 flags 00000000\n"
              "bone 2 flags 00000000\n"
              "bone 3 flags 10000102\n"
              "point 0 key aa transform 3\n");
    EXPECT_EQ(ErrorsWith(u""), 0u);
}

// Pop counts and renumbering: the chain 0 -> 1 -> 2 with bone 3 a second
// child of 0, all drawn, gives pops 0, 0, 0, 2; a bone nothing uses goes, an
// ancestor of a drawn bone stays without a matrix.
TEST_F(MdlCombineTest, TransformsAreRenumberedWithPopCounts) {
    struct Row {
        const char* name;
        std::vector<uint32_t> parents;
        std::vector<uint8_t> drawn;
        std::vector<uint32_t> flags;  // of the kept bones, in order
    };
    const Row rows[] = {
        {"chain and sibling", {0, 1, 2, 1}, {0, 1, 2, 3}, {0, 0, 0, 2}},
        {"unused bone dropped", {0, 1, 1, 0}, {1, 3}, {0x10000000, 0, 2}},
        {"ancestor kept", {0, 1, 2}, {2}, {0x10000000, 0x10000000, 0}},
    };
    for (const Row& row : rows) {
        std::vector<uint16_t> lengths(row.drawn.size(), 1);
        std::vector<uint8_t> counts(row.drawn.size(), 1);
        std::vector<Vec3> positions;
        std::vector<std::pair<float, float>> uvs;
        for (size_t i = 0; i < row.drawn.size(); ++i) {
            positions.push_back({float(i), 0, 0});
            uvs.push_back({0, 0});
        }
        std::vector<uint16_t> tris;
        for (size_t i = 0; i < row.drawn.size(); ++i)
            tris.insert(tris.end(), {uint16_t(i), uint16_t(i), uint16_t(i)});
        auto part = MdlCmbPart(
            u"part.mdl",
            PartGeometry({PartGeoset(positions, uvs, tris, lengths, counts, row.drawn)}));
        auto skel = MdlCmbSkel(PartSkeleton(row.parents));
        ASSERT_TRUE(Run({part.get()}, skel.get())) << row.name;
        ASSERT_EQ(skel->m_boneTracks.count, row.flags.size()) << row.name;
        for (uint32_t b = 0; b < row.flags.size(); ++b)
            EXPECT_EQ(MdlCmbFlags(*skel, b), row.flags[b]) << row.name << " bone " << b;
        m_target.FreeLoaded();
    }
}

TEST_F(MdlCombineTest, SeamsWeldOnlyMatchingTextureCoordinates) {
    // The glove's seam coordinates 0.1 away: two vertices at the wrist,
    // both placed where the body's were met first.
    Geometry far = MdlCmbGlove();
    far.geosets[0].texCoords[0][0].second = 1.1f;
    far.geosets[0].texCoords[0][1].second = 1.1f;
    auto body = MdlCmbPart(u"body.mdl", MdlCmbBody());
    auto glove = MdlCmbPart(u"glove.mdl", far);
    auto skel = MdlCmbSkel(MdlCmbFigure());
    ASSERT_TRUE(Run({body.get(), glove.get()}, skel.get()));
    ASSERT_EQ(m_target.m_geosets.Count(), 1u);
    const MdlGeoset& set = m_target.m_geosets[0];
    EXPECT_EQ(set.head.vertexCount, 10u);
    const uint8_t* bytes = m_target.m_geosetBytes.Ptr();
    // Every vertex at y = 2 (the body's seam) stands exactly where the body put it.
    unsigned atWrist = 0;
    for (uint32_t v = 0; v < set.head.vertexCount; ++v) {
        float p[3];
        std::memcpy(p, bytes + set.vertices + set.stride * v, 12);
        if (p[1] > 1.5f && p[1] < 2.5f) {
            EXPECT_EQ(p[1], 2.0f);
            ++atWrist;
        }
    }
    EXPECT_EQ(atWrist, 4u);

    // The same keys in two materials: one vertex in each set, both in the
    // united group.
    m_target.FreeLoaded();
    auto skel2 = MdlCmbSkel(MdlCmbFigure());
    Geometry other = MdlCmbGlove();
    auto glove2 = MdlCmbPart(u"glove.mdl", other, {u"glove.tex"});
    ASSERT_TRUE(Run({body.get(), glove2.get()}, skel2.get()));
    ASSERT_EQ(m_target.m_geosets.Count(), 2u);
    EXPECT_EQ(m_target.m_geosets[0].head.vertexCount, 6u);
    EXPECT_EQ(m_target.m_geosets[1].head.vertexCount, 4u);
    for (const MdlGeoset& s : m_target.m_geosets) {
        // The group {1, 2} is in both sets' lists.
        bool united = false;
        uint32_t id = 0;
        for (uint32_t k = 0; k < s.head.groupCount; ++k) {
            const uint32_t n = MdlGet32(m_target.m_geosetBytes.Ptr() + s.groupCounts + 4 * k);
            united |= n == 2;
            id += n;
        }
        EXPECT_TRUE(united);
    }
}

TEST_F(MdlCombineTest, FiveTransformsAtASeamLogOnceAndKeepFour) {
    // Five pieces meet at one seam key, each on a bone of its own.
    std::vector<std::unique_ptr<CModelGeom>> parts;
    std::vector<CModelGeom*> inputs;
    for (uint8_t bone = 0; bone < 5; ++bone) {
        Geoset s = PartGeoset({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 0}, {1, 0}, {0, 1}},
                              {0, 1, 2}, {3}, {1}, {bone});
        s.seams = {{0, 42, 0}};
        parts.push_back(MdlCmbPart(u"piece.mdl", PartGeometry({s})));
        inputs.push_back(parts.back().get());
    }
    auto skel = MdlCmbSkel(PartSkeleton({0, 1, 1, 1, 1}));
    ASSERT_TRUE(Run(inputs, skel.get()));
    EXPECT_EQ(ErrorsWith(u"too many seam groups for combine"), 1u);
    ASSERT_EQ(m_target.m_geosets.Count(), 1u);
    const MdlGeoset& set = m_target.m_geosets[0];
    EXPECT_EQ(set.head.vertexCount, 11u);  // 5 x 2 plain, 1 welded seam vertex
    bool four = false;
    for (uint32_t k = 0; k < set.head.groupCount; ++k)
        four |= MdlGet32(m_target.m_geosetBytes.Ptr() + set.groupCounts + 4 * k) == 4;
    EXPECT_TRUE(four);
}

TEST_F(MdlCombineTest, MaterialsMergeByContentPathCaseAndTrack) {
    auto skel = MdlCmbSkel(PartSkeleton({0}));
    Geoset tri = PartGeoset({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 0}, {1, 0}, {0, 1}}, {0, 1, 2},
                            {3}, {1}, {0});
    // Texture paths that differ only in case are one path and one material.
    auto a = MdlCmbPart(u"a/part.mdl", PartGeometry({tri}), {u"Skin.tex"});
    auto b = MdlCmbPart(u"a/other.mdl", PartGeometry({tri}), {u"SKIN.TEX"});
    ASSERT_TRUE(Run({a.get(), b.get()}, skel.get()));
    EXPECT_EQ(m_target.m_geosets.Count(), 1u);
    ASSERT_EQ(m_target.m_texturePaths.Count(), 1u);
    EXPECT_EQ(std::u16string(m_target.m_texturePaths.Name(0)), u"a\\Skin.tex");

    // A geoset on visibility track 3 and one of the same material on none:
    // two sets, the first listed in track 3.
    m_target.FreeLoaded();
    auto skel2 = MdlCmbSkel(PartSkeleton({0}));
    Geometry tracked = PartGeometry({tri, tri});
    tracked.visTrackCount = 3;
    for (uint32_t word : {0u, 0u, 1u, 0u, 0u})  // tracks 1 and 2 empty, 3 holds geoset 0
        Put32(tracked.visObjects, word);
    auto c = MdlCmbPart(u"c.mdl", tracked);
    ASSERT_TRUE(Run({c.get()}, skel2.get()));
    EXPECT_EQ(m_target.m_geosets.Count(), 2u);
    ASSERT_EQ(m_target.m_visObjects.count, 3u);
    const uint8_t* track3 = m_target.m_visObjects.Record(2);
    ASSERT_EQ(MdlGet32(track3), 1u);
    EXPECT_EQ(MdlGet32(track3 + 4), 0u);  // a geoset
    EXPECT_EQ(MdlGet32(track3 + 8), 0u);
    EXPECT_EQ(MdlGet32(m_target.m_visObjects.Record(0)), 0u);
}

TEST_F(MdlCombineTest, ArchivePartsKeepPathsAndBlitSlotsFilterMaterials) {
    Geoset tri = PartGeoset({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 0}, {1, 0}, {0, 1}}, {0, 1, 2},
                            {3}, {1}, {0});
    // A relative path of an archive part is taken as it is.
    {
        auto skel = MdlCmbSkel(PartSkeleton({0}));
        auto part =
            MdlCmbPart(CMdlFakeArchive::IdPath(0x4321).c_str(), PartGeometry({tri}), {u"skin.tex"});
        ASSERT_TRUE(Run({part.get()}, skel.get()));
        EXPECT_EQ(std::u16string(m_target.m_texturePaths.Name(0)), u"skin.tex");
        m_target.FreeLoaded();
    }
    // Blit id 4 (file code 5) while blit texture 4 is missing: on blit-slot
    // geometry the material and its geoset go; without the flag they stay.
    Geometry blit = PartGeometry({tri});
    blit.blitSlots = 1;
    blit.layered[0].layers[0].texBlitId = 5;
    for (bool flagged : {true, false}) {
        auto skel = MdlCmbSkel(PartSkeleton({0}));
        auto part = MdlCmbPart(u"blit.mdl", blit);
        if (!flagged)
            part->m_geometryFlags &= ~MODEL_GEOMETRY_FLAG_BLIT_SLOTS;
        ASSERT_TRUE(Run({part.get()}, skel.get()));
        EXPECT_EQ(m_target.m_geosets.Count(), flagged ? 0u : 1u) << flagged;
        EXPECT_EQ(m_results[0], 0u);  // combined: its class flags, which are 0
        EXPECT_EQ(ErrorsWith(u""), 0u);
        m_target.FreeLoaded();
    }
    // Two parts naming blit id 2 with different paths: both get the first's.
    Geometry first = PartGeometry({tri});
    first.blitSlots = 1;
    first.layered[0].layers[0].texBlitId = 3;
    Geometry second = first;
    second.layered[0].layers[0].texOp = 1;  // another material
    auto skel = MdlCmbSkel(PartSkeleton({0}));
    auto p1 = MdlCmbPart(u"one.mdl", first, {u"one.tex"});
    auto p2 = MdlCmbPart(u"two.mdl", second, {u"two.tex"});
    HGrTexture blits[MDLTEX_BLIT_IDS] = {};
    blits[2] = reinterpret_cast<HGrTexture>(uintptr_t(0x10));  // present; never used here
    ASSERT_TRUE(Run({p1.get(), p2.get()}, skel.get(), blits));
    ASSERT_EQ(m_target.m_layers.Count(), 2u);
    EXPECT_EQ(m_target.m_texturePaths.Count(), 1u);
    EXPECT_EQ(m_target.m_layers[0].texPathIndex & 0x7F, m_target.m_layers[1].texPathIndex & 0x7F);
    EXPECT_EQ(m_target.m_layers[1].texBlitId, 2u);
}

// --- Refusals -------------------------------------------------------------------------------

struct MdlCmbRefusal {
    const char* name;
    std::function<void(Geometry&)> before;   // on the description
    std::function<void(CModelGeom&)> after;  // on the loaded part
};

void MdlCmbSetVertexWord(CModelGeom& g, uint32_t vertex, uint32_t at, uint32_t value) {
    uint8_t* p = g.m_geosetBytes.Ptr() + g.m_geosets[0].vertices + g.m_geosets[0].stride * vertex;
    for (unsigned b = 0; b < 4; ++b)
        p[at + b] = uint8_t(value >> (8 * b));
}

Bytes MdlCmbCloud(float scale, uint32_t emitters, uint32_t emitterTransform) {
    Bytes out(88, 0);
    std::memcpy(out.data() + 16, &scale, 4);
    out[80] = uint8_t(emitters);
    for (uint32_t e = 0; e < emitters; ++e) {
        Bytes emitter(80, 0);
        std::memcpy(emitter.data(), &emitterTransform, 4);
        out.insert(out.end(), emitter.begin(), emitter.end());
    }
    return out;
}

TEST_F(MdlCombineTest, BadPartsAreRefusedBesideAGoodOne) {
    auto visTrack = [](CModelGeom& g, uint32_t kind, uint32_t index) {
        MdlBlock& b = g.m_visObjects;
        b.Clear();
        b.offsets.Add(0);
        for (uint32_t word : {1u, kind, index})
            for (unsigned k = 0; k < 4; ++k)
                b.bytes.Add(uint8_t(word >> (8 * k)));
        b.count = 1;
    };
    const MdlCmbRefusal rows[] = {
        {"visibility kind 1", nullptr, [&](CModelGeom& g) { visTrack(g, 1, 0); }},
        {"visibility kind 5", nullptr, [&](CModelGeom& g) { visTrack(g, 5, 0); }},
        {"visibility past geosets", nullptr, [&](CModelGeom& g) { visTrack(g, 0, 1); }},
        {"light", [](Geometry& g) { g.lights.resize(1); }, nullptr},
        {"lightning", nullptr, [](CModelGeom& g) { g.m_lightnings.count = 1; }},
        {"streaks", nullptr, [](CModelGeom& g) { g.m_streakCount = 1; }},
        {"negative cloud scale",
         [](Geometry& g) {
             g.clouds = MdlCmbCloud(1, 0, 0);
             g.cloudCount = 1;
         },
         [](CModelGeom& g) {
             const float scale = -1;
             std::memcpy(g.m_clouds.Ptr() + 16, &scale, 4);
         }},
        {"emitter past skeleton",
         [](Geometry& g) {
             g.clouds = MdlCmbCloud(1, 1, 9);
             g.cloudCount = 1;
             g.emitterCount = 1;
         },
         nullptr},
        {"no normal", [](Geometry& g) { g.geosets[0].normals.clear(); }, nullptr},
        {"diffuse colour", nullptr,
         [](CModelGeom& g) { g.m_geosets[0].head.modelFvf |= GR_FVF_DIFFUSE; }},
        {"five transforms in a group",
         [](Geometry& g) {
             g.geosets[0].groupTransformCounts = {5};
             g.geosets[0].transformIds = {0, 0, 0, 0, 0};
         },
         nullptr},
        {"transform past skeleton", [](Geometry& g) { g.geosets[0].transformIds = {9}; }, nullptr},
        {"group word past groups", nullptr,
         [](CModelGeom& g) { MdlCmbSetVertexWord(g, 1, 12, 3); }},
        {"seams out of order",
         [](Geometry& g) {
             g.geosets[0].seams = {{1, 5, 5}, {0, 6, 6}};
         },
         nullptr},
        {"seam past vertices",
         [](Geometry& g) {
             g.geosets[0].seams = {{3, 5, 5}};
         },
         nullptr},
        {"material past tables", nullptr,
         [](CModelGeom& g) { g.m_geosets[0].head.materialIndex = 4; }},
        {"texture path past paths", nullptr, [](CModelGeom& g) { g.m_layers[0].texPathIndex = 9; }},
        {"texture key without transform flag",
         [](Geometry& g) { g.layered[0].layers[0].texTransformHash = 0x77; }, nullptr},
        {"16 layers", nullptr, [](CModelGeom& g) { g.m_layeredMtls[0].shaderCount = 16; }},
        {"material file past paths",
         [](Geometry& g) {
             g.binary = {BinaryMaterial{}};
             g.geosets[0].material = 1;
         },
         nullptr},
        {"17 texture references",
         [](Geometry& g) {
             g.binary = {BinaryMaterial{}};
             g.binaryTextures.resize(17);
         },
         [](CModelGeom& g) {
             g.m_materialPaths.Add(u"m.cmat", 6);
             g.m_binaryMtls[0].byte6 = 17;
         }},
        {"past 65535 vertices",
         [](Geometry& g) {
             std::vector<Vec3> positions(33000, Vec3{0, 0, 0});
             std::vector<std::pair<float, float>> uvs(33000, {0, 0});
             Geoset big = PartGeoset(positions, uvs, {0, 1, 2}, {33000}, {1}, {0});
             g.geosets = {big, big};
         },
         nullptr},
    };
    Geoset tri = PartGeoset({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 0}, {1, 0}, {0, 1}}, {0, 1, 2},
                            {3}, {1}, {0});
    for (const MdlCmbRefusal& row : rows) {
        Geometry good = PartGeometry({tri});
        good.classFlags = 0x40;
        Geometry bad = PartGeometry({tri});
        bad.classFlags = 0x80;
        if (row.before)
            row.before(bad);
        auto goodPart = MdlCmbPart(u"parts/good.mdl", good);
        auto badPart = MdlCmbPart(u"parts/bad.mdl", bad);
        if (row.after)
            row.after(*badPart);
        auto skel = MdlCmbSkel(PartSkeleton({0}));
        m_log.Drain();
        ASSERT_TRUE(Run({badPart.get(), goodPart.get()}, skel.get())) << row.name;
        EXPECT_EQ(m_results, (std::vector<uint32_t>{0, 0x40})) << row.name;
        EXPECT_EQ(ErrorsWith(u"bad.mdl"), 1u) << row.name;
        ASSERT_EQ(m_target.m_geosets.Count(), 1u) << row.name;
        EXPECT_EQ(m_target.m_geosets[0].head.vertexCount, 3u) << row.name;
        EXPECT_EQ(m_target.m_classFlags, 0x40u) << row.name;
        m_target.FreeLoaded();
    }
}

TEST_F(MdlCombineTest, MismatchedSignaturesAreRefusedWithoutAnError) {
    Geoset tri = PartGeoset({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 0}, {1, 0}, {0, 1}}, {0, 1, 2},
                            {3}, {1}, {0});
    Geometry other = PartGeometry({tri});
    other.modelSignature = 0x9999;
    other.visTrackCount = 1;
    other.visObjects = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    auto part = MdlCmbPart(u"other.mdl", other);
    auto skel = MdlCmbSkel(PartSkeleton({0}));
    ASSERT_TRUE(Run({part.get()}, skel.get()));
    EXPECT_EQ(m_results[0], 0u);
    EXPECT_EQ(m_target.m_geosets.Count(), 0u);
    EXPECT_EQ(m_target.m_visObjects.count, 0u);
    EXPECT_EQ(ErrorsWith(u""), 0u);
}

TEST_F(MdlCombineTest, ThirtyOnePointsOnATransformRefuseTheWholeCombination) {
    Skeleton figure = PartSkeleton({0});
    for (uint32_t k = 0; k < 31; ++k)
        figure.actionPoints.push_back(ActionPoint(k + 1, {0, 0, 0}, 0));
    auto skel = MdlCmbSkel(figure);
    Geoset tri = PartGeoset({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 0}, {1, 0}, {0, 1}}, {0, 1, 2},
                            {3}, {1}, {0});
    Geometry g = PartGeometry({tri});
    g.classFlags = 0x40;
    auto part = MdlCmbPart(u"part.mdl", g);
    const uint32_t flagsBefore = MdlCmbFlags(*skel, 0);
    EXPECT_FALSE(Run({part.get()}, skel.get()));
    EXPECT_EQ(m_results[0], 0u);
    EXPECT_EQ(m_target.m_geosets.Count(), 0u);
    EXPECT_EQ(skel->m_actionPointCount, 31u);
    EXPECT_EQ(MdlCmbFlags(*skel, 0), flagsBefore);
    EXPECT_EQ(ErrorsWith(u"figure.mdl"), 1u);
}

// Emitters become action points on their transforms; each emitter's point
// word, and each visibility entry of a point, names its place in the merged
// table (the order the pose and the visibility animation read it in).
TEST_F(MdlCombineTest, EmittersBecomeActionPointsOfTheirTransforms) {
    Skeleton figure = PartSkeleton({0, 1, 1});
    figure.actionPoints = {ActionPoint(0xB2, {0, 0, 0}, 2, 1), ActionPoint(0xB0, {0, 0, 0}, 0)};
    auto skel = MdlCmbSkel(figure);
    Geoset tri = PartGeoset({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 0}, {1, 0}, {0, 1}}, {0, 1, 2},
                            {3}, {1}, {0});
    Geometry g = PartGeometry({tri});
    g.clouds = MdlCmbCloud(1, 1, 1);
    g.cloudCount = 1;
    g.emitterCount = 1;
    auto part = MdlCmbPart(u"fire.mdl", g);
    ASSERT_TRUE(Run({part.get()}, skel.get()));
    ASSERT_EQ(skel->m_actionPointCount, 3u);
    const uint8_t* points = skel->m_actionPoints.Ptr();
    EXPECT_EQ(MdlGet32(points), 0xB0u);       // transform 0
    EXPECT_EQ(MdlGet32(points + 24), 0u);     // the emitter, transform 1
    EXPECT_EQ(MdlGet32(points + 48), 0xB2u);  // transform 2
    ASSERT_EQ(m_target.m_emitterCount, 1u);
    EXPECT_EQ(MdlGet32(m_target.m_clouds.Ptr() + 88 + 16), 1u);
    EXPECT_EQ((MdlCmbFlags(*skel, 1) >> 8) & 0x1F, 1u);
    // The visibility list names the point by its place in the merged table.
    ASSERT_EQ(m_target.m_visObjects.count, 1u);
    const uint8_t* track = m_target.m_visObjects.Record(0);
    ASSERT_EQ(MdlGet32(track), 1u);
    EXPECT_EQ(MdlGet32(track + 4), 3u);
    EXPECT_EQ(MdlGet32(track + 8), 2u);
}

TEST_F(MdlCombineTest, BlitSlotGeometryLeavesTheSkeletonsPointsOut) {
    Skeleton figure = PartSkeleton({0, 1});
    figure.actionPoints = {ActionPoint(0xC1, {0, 0, 0}, 1, 1)};
    auto skel = MdlCmbSkel(figure);
    Geoset tri = PartGeoset({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 0}, {1, 0}, {0, 1}}, {0, 1, 2},
                            {3}, {1}, {0});
    Geometry g = PartGeometry({tri});
    g.blitSlots = 1;  // no layer names a blit texture
    g.clouds = MdlCmbCloud(1, 1, 0);
    g.cloudCount = 1;
    g.emitterCount = 1;
    auto part = MdlCmbPart(u"cape.mdl", g);
    ASSERT_TRUE(Run({part.get()}, skel.get()));
    ASSERT_EQ(skel->m_actionPointCount, 1u);  // the emitter's only
    EXPECT_EQ(MdlGet32(skel->m_actionPoints.Ptr()), 0u);
    EXPECT_EQ(m_target.m_visObjects.count, 0u);
    EXPECT_EQ(skel->m_boneTracks.count, 1u);  // bone 1 kept only the point: gone
}

// Texture animations only dropped or absent materials named leave the
// skeleton with their tracks; the one a combined layer names stays.
TEST_F(MdlCombineTest, UnnamedTextureAnimationsLeaveTheSkeleton) {
    Skeleton figure = PartSkeleton({0});
    for (uint32_t key : {0x51u, 0x52u}) {
        CountedRecord set;
        set.head.assign(12, 0);
        std::memcpy(set.head.data(), &key, 4);
        figure.transformSets.push_back(set);
        SecondaryTrack track;
        std::memcpy(track.head.data() + 16, &key, 4);
        figure.secondaryTracks.push_back(track);
    }
    auto skel = MdlCmbSkel(figure);
    Geoset tri = PartGeoset({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 0}, {1, 0}, {0, 1}}, {0, 1, 2},
                            {3}, {1}, {0});
    Geometry g = PartGeometry({tri});
    g.layered[0].layers[0].texFlags = 0x40;  // the transform flag
    g.layered[0].layers[0].texTransformHash = 0x52;
    auto part = MdlCmbPart(u"lava.mdl", g);
    ASSERT_TRUE(Run({part.get()}, skel.get()));
    ASSERT_EQ(skel->m_transformSets.count, 1u);
    EXPECT_EQ(MdlGet32(skel->m_transformSets.Record(0)), 0x52u);
    ASSERT_EQ(skel->m_secondary.count, 1u);
    EXPECT_EQ(MdlGet32(skel->m_secondaryHeads.Ptr() + 16), 0x52u);
}

TEST(MdlCombineGroups, IdsInAnyOrderAreOneGroup) {
    {
        MdlCombine::ComboSet combo;
        const uint32_t a[2] = {7, 3}, b[2] = {3, 7};
        MdlCombine::GroupData* first = MdlCombine::MdlCombineGroupFind(&combo, 2, a);
        EXPECT_EQ(MdlCombine::MdlCombineGroupFind(&combo, 2, b), first);
        EXPECT_EQ(first->Key().ids[0], 3u);
        EXPECT_EQ(first->Key().ids[1], 7u);
        EXPECT_NE(MdlCombine::MdlCombineGroupFind(&combo, 1, a), first);
        EXPECT_EQ(combo.groupCount, 2u);
        EXPECT_EQ(combo.groupTransformTotal, 3u);
    }
    MdlCombine::MdlCombinePools().groups.FreeAll();
}

// --- A composited instance ---------------------------------------------------------------

class MdlCombineInstance : public CGrRecordedDeviceTest {
protected:
    void SetUp() override {
        CGrRecordedDeviceTest::SetUp();
        ModelInstallCombine();
    }
    void TearDown() override {
        for (HModel model : m_models)
            HandleClose(HandleFrom(model));
        m_models.clear();
        ModelSetCombineProc(nullptr);
        ModelFileCacheClear();
        MdlTexShutdown();
        CGrRecordedDeviceTest::TearDown();
    }
    std::vector<HModel> m_models;
    CMdlFakeArchive m_files;
};

TEST_F(MdlCombineInstance, CompositeCharactersAreCombinedModels) {
    auto file = [](const Skeleton& s, const Geometry& g) {
        return Container(MDL_RIFF_TYPE, {{MDL_CHUNK_GEOMETRY, ExpandedGeometry(g)},
                                         {MDL_CHUNK_SKELETON, ExpandedSkeleton(s)},
                                         {MDL_CHUNK_TEXTURE_PATHS, NameTable({u"skin.tex"})}});
    };
    m_files.PutPath(u"figure.mdl", file(MdlCmbFigure(), Geometry{}));
    m_files.PutPath(u"body.mdl", file(MdlCmbFigure(), MdlCmbBody()));
    m_files.PutPath(u"glove.mdl", file(MdlCmbFigure(), MdlCmbGlove()));
    const Coord3f at{};
    HModel model = ModelCreateFromSkeleton(u"figure.mdl", &at, 0, nullptr);
    m_models.push_back(model);
    CModel* m = MdlModelFromHandle(model);
    // The instance owns a derived skeleton from the start; the cached one
    // is its parent.
    CModelSkel* own = m->m_skel;
    CModelSkel* shared = own->m_parent;
    ASSERT_NE(shared, nullptr);
    const char16_t* files[2] = {u"body.mdl", u"glove.mdl"};
    uint32_t out[2] = {9, 9};
    for (int round = 0; round < 2; ++round) {  // combining again starts from the file's skeleton
        ModelSetGeometryFiles(model, 2, files, out);
        EXPECT_EQ(out[0], 0u);
        EXPECT_EQ(out[1], 0u);
        EXPECT_TRUE(m->m_state & MDL_STATE_CONTENT);
        EXPECT_EQ(IGrModelFromHandle(m->m_grModel)->m_submodel.Count(), 1u);
        EXPECT_EQ(m->m_skel, own);
        EXPECT_EQ(m->m_skel->m_parent, shared);
        EXPECT_EQ(m->m_skel->m_boneTracks.count, 4u);
        ASSERT_EQ(m->m_actionPoints.Count(), 1u);
        EXPECT_EQ(m->m_actionPoints[0].key, 0xAAu);
    }
    // The cached skeleton is as the file made it.
    EXPECT_EQ(shared->m_boneTracks.count, 5u);
    EXPECT_EQ(MdlCmbFlags(*shared, 2), 2u);  // its parent, not a pop count
}

// Combined against separate: the figure posed (bone 0 moved, bone 1 turned
// a quarter about its pivot, bone 2 following it unmoved), every vertex of
// the combined body and glove lands where the same geosets drawn on the
// uncombined bones put it.
TEST_F(MdlCombineInstance, CombinedVerticesLandWhereSeparateOnesDo) {
    auto file = [](const Skeleton& s, const Geometry& g) {
        return Container(MDL_RIFF_TYPE, {{MDL_CHUNK_GEOMETRY, ExpandedGeometry(g)},
                                         {MDL_CHUNK_SKELETON, ExpandedSkeleton(s)},
                                         {MDL_CHUNK_TEXTURE_PATHS, NameTable({u"skin.tex"})}});
    };
    Skeleton figure = MdlCmbFigure();
    figure.boneTracks[0].translations = {{10, 0, 0}};
    figure.boneTracks[1].rotationTimes = {0};
    figure.boneTracks[1].rotations = {{32767, 32767, 49151}};
    // The same bones as a plain skeleton: pop counts, a matrix each.
    Skeleton plain = figure;
    plain.extraFlags = 0;
    plain.actionPoints.clear();
    const uint32_t pops[5] = {0, 0, 0, 2, 1};
    for (uint32_t b = 0; b < 5; ++b)
        plain.boneTracks[b].head = BoneHead({float(b), 0, 0}, pops[b]);
    Geometry glove = MdlCmbGlove();  // its wrist exactly on the body's
    glove.geosets[0].positions[0].y = glove.geosets[0].positions[1].y = 2;
    Geometry both = MdlCmbBody();
    both.geosets.push_back(glove.geosets[0]);
    m_files.PutPath(u"figure.mdl", file(figure, Geometry{}));
    m_files.PutPath(u"body.mdl", file(figure, MdlCmbBody()));
    m_files.PutPath(u"glove.mdl", file(figure, glove));
    m_files.PutPath(u"plain.mdl", file(plain, both));
    const Coord3f at{};
    m_models.push_back(ModelCreateFromSkeleton(u"figure.mdl", &at, 0, nullptr));
    const char16_t* files[2] = {u"body.mdl", u"glove.mdl"};
    ModelSetGeometryFiles(m_models.back(), 2, files, nullptr);
    CModel* combined = MdlModelFromHandle(m_models.back());
    m_models.push_back(ModelCreate(u"plain.mdl", &at, 0, nullptr));
    CModel* separate = MdlModelFromHandle(m_models.back());
    ASSERT_TRUE(combined->m_state & MDL_STATE_CONTENT);
    ASSERT_TRUE(separate->m_state & MDL_STATE_CONTENT);

    // Each vertex through its group's first matrix (a group of two at the
    // seam joins bones whose matrices agree in this pose).
    auto world = [](CModel* m) {
        std::vector<Coord3f> out;
        GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
        MdlPose(m, 0);
        const CIGrModel* model = IGrModelFromHandle(m->m_grModel);
        const uint8_t* bytes = m->m_geom->m_geosetBytes.Ptr();
        for (const MdlGeoset& s : m->m_geom->m_geosets) {
            std::vector<uint32_t> firstId;
            for (uint32_t k = 0, id = 0; k < s.head.groupCount; ++k) {
                firstId.push_back(MdlGet32(bytes + s.transformIds + 4 * id));
                id += MdlGet32(bytes + s.groupCounts + 4 * k);
            }
            for (uint32_t v = 0; v < s.head.vertexCount; ++v) {
                const uint8_t* vertex = bytes + s.vertices + s.stride * v;
                Coord3f p;
                std::memcpy(&p, vertex, 12);
                const uint32_t slot = firstId[MdlGet32(vertex + 12)];
                const GrMatrix& matrix =
                    model->m_combiner.combined[model->m_combiner.worldToCombined[slot]];
                out.push_back(GrMatrixTransformPoint(matrix, p));
            }
        }
        return out;
    };
    const std::vector<Coord3f> a = world(combined), b = world(separate);
    EXPECT_EQ(a.size(), 8u);
    EXPECT_EQ(b.size(), 10u);
    auto near = [](const Coord3f& p, const std::vector<Coord3f>& in) {
        for (const Coord3f& q : in)
            if (std::fabs(p.x - q.x) <= 1e-4f && std::fabs(p.y - q.y) <= 1e-4f &&
                std::fabs(p.z - q.z) <= 1e-4f)
                return true;
        return false;
    };
    for (const Coord3f& p : b)
        EXPECT_TRUE(near(p, a)) << p.x << " " << p.y << " " << p.z;
    for (const Coord3f& p : a)
        EXPECT_TRUE(near(p, b)) << p.x << " " << p.y << " " << p.z;
}

// --- The fuzz target's seeds -----------------------------------------------------------------

TEST(MdlCombineSeeds, CorpusIsTheWritersOutput) {
    FuzzCorpusCheckSeeds("MdlCombineFuzz", MdlCombineFuzzSeeds());
    for (const std::vector<uint8_t>& seed : FuzzCorpus("MdlCombineFuzz"))
        EXPECT_TRUE(MdlCombineFuzzRun(seed.data(), seed.size()));
}

}  // namespace
