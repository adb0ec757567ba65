// The reducer: invariants after reductions of grids and spheres (only input
// vertices, locked vertices kept, the step budget, no flipped faces, the
// planar outline kept), the no-op cases, degenerate and non-finite
// triangles passed through, reductions in a row, and refused input.
#include "Engine/Gr/MeshReduce/MeshReduce.h"

#include "Engine/Gr/GrFvf.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Mesh/MeshData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <set>
#include <thread>
#include <vector>

namespace {

uint32_t FvfOf(const TestMesh& mesh) {
    return mesh.stride == 5 ? GR_FVF_POSITION | GR_FVF_TEXCOORD0 : GR_FVF_POSITION;
}

struct Reduced {
    bool ok = false;
    std::vector<uint16_t> indices;
};

void BuildAdj(const TestMesh& mesh, MeshReduceAdjacency* adj) {
    ASSERT_GE(MeshReduceAdjBuild(mesh.stride * 4, mesh.VertexCount(), mesh.vertices.data(),
                                 unsigned(mesh.indices.size()), mesh.indices.data(), 0.1f, adj),
              0);
}

// Reduces to a triangle target or to an error threshold, with border and
// seam weights 100 as the model loader uses them.
Reduced Reduce(const TestMesh& mesh, bool toCount, unsigned target, float maxError,
               const std::vector<uint16_t>& locked) {
    MeshReduceAdjacency adj;
    BuildAdj(mesh, &adj);
    TArray<uint16_t> out;
    Reduced r;
    const unsigned n = unsigned(mesh.indices.size());
    const unsigned lockedCount = unsigned(locked.size());
    r.ok = toCount ? MeshReduceToCount(FvfOf(mesh), mesh.VertexCount(), mesh.vertices.data(), n,
                                       mesh.indices.data(), lockedCount, locked.data(), adj, target,
                                       100.0f, 100.0f, &out)
                   : MeshReduceToError(FvfOf(mesh), mesh.VertexCount(), mesh.vertices.data(), n,
                                       mesh.indices.data(), lockedCount, locked.data(), adj,
                                       maxError, 100.0f, 100.0f, &out);
    r.indices.assign(out.begin(), out.end());
    return r;
}

Reduced ToCount(const TestMesh& mesh, unsigned target, const std::vector<uint16_t>& locked = {}) {
    return Reduce(mesh, true, target, 0.0f, locked);
}

Reduced ToError(const TestMesh& mesh, float maxError, const std::vector<uint16_t>& locked = {}) {
    return Reduce(mesh, false, 0, maxError, locked);
}

// Signed area of a triangle seen from +z.
float AreaZ(const TestMesh& mesh, const uint16_t* tri) {
    const float *a = mesh.Pos(tri[0]), *b = mesh.Pos(tri[1]), *c = mesh.Pos(tri[2]);
    return 0.5f * ((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]));
}

void ExpectSound(const TestMesh& mesh, const Reduced& r) {
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.indices.size() % 3, 0u);
    for (size_t i = 0; i < r.indices.size(); i += 3) {
        const uint16_t* t = &r.indices[i];
        EXPECT_LT(t[0], mesh.VertexCount());
        EXPECT_LT(t[1], mesh.VertexCount());
        EXPECT_LT(t[2], mesh.VertexCount());
        EXPECT_TRUE(t[0] != t[1] && t[1] != t[2] && t[2] != t[0]) << "triangle " << i / 3;
    }
}

TEST(MeshReduce, CountBudgetOnGridsAndSpheres) {
    const TestMesh meshes[] = {
        MakeFlatGrid(12),
        MakeFlatGrid(12, true),
        MakeGrid(12, false,
                 [](float x, float y) { return std::sin(x * 0.7f) * std::cos(y * 0.5f); }),
        MakeSphere(10, 16, 2.0f, false),
        MakeSphere(10, 16, 2.0f, true),
    };
    for (const TestMesh& mesh : meshes) {
        const unsigned tris = mesh.TriangleCount();
        const unsigned target = tris / 2;
        Reduced r = ToCount(mesh, target);
        ExpectSound(mesh, r);
        const unsigned out = unsigned(r.indices.size() / 3);
        // Each step removes at least one triangle, and the queue has enough
        // cheap collapses here to spend the budget.
        EXPECT_LE(out, tris - (tris - target) / 2);
        EXPECT_LT(out, tris * 9 / 10);
        EXPECT_GT(out, 0u);
    }
}

TEST(MeshReduce, PlanarGridKeepsItsOutlineAndFacing) {
    for (bool uv : {false, true}) {
        TestMesh mesh = MakeFlatGrid(10, uv);
        for (Reduced r :
             {ToCount(mesh, mesh.TriangleCount() / 4), ToError(mesh, uv ? 0.5f : 0.01f)}) {
            ExpectSound(mesh, r);
            EXPECT_LT(r.indices.size(), mesh.indices.size());
            float area = 0;
            for (size_t i = 0; i < r.indices.size(); i += 3) {
                float a = AreaZ(mesh, &r.indices[i]);
                EXPECT_GT(a, 0.0f) << "flipped or flat triangle " << i / 3;
                area += a;
            }
            EXPECT_NEAR(area, 100.0f, 1e-3f);
            std::set<uint16_t> used(r.indices.begin(), r.indices.end());
            for (uint16_t corner : {0, 10, 110, 120})
                EXPECT_TRUE(used.count(corner)) << corner;
        }
    }
}

TEST(MeshReduce, LockedVerticesSurvive) {
    TestMesh mesh = MakeGrid(8, false, [](float x, float y) { return 0.3f * std::sin(x + y); });
    std::vector<uint16_t> locked{20, 30, 40, 41, 50};
    Reduced r = ToCount(mesh, 0, locked);
    ExpectSound(mesh, r);
    std::set<uint16_t> used(r.indices.begin(), r.indices.end());
    for (uint16_t v : locked)
        EXPECT_TRUE(used.count(v)) << v;
}

TEST(MeshReduce, NoStepLeavesTheListAsItWas) {
    TestMesh mesh = MakeSphere(6, 8, 1.0f, true);
    std::vector<uint16_t> all(mesh.VertexCount());
    for (unsigned i = 0; i < all.size(); ++i)
        all[i] = uint16_t(i);
    EXPECT_EQ(ToError(mesh, 0.0f).indices, mesh.indices);
    EXPECT_EQ(ToCount(mesh, mesh.TriangleCount() - 1).indices, mesh.indices);
    EXPECT_EQ(ToCount(mesh, 0, all).indices, mesh.indices);
    EXPECT_EQ(ToError(mesh, 1e30f, all).indices, mesh.indices);
}

TEST(MeshReduce, DegenerateAndNonFiniteTrianglesPassThrough) {
    TestMesh mesh = MakeFlatGrid(6);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const uint16_t far = uint16_t(mesh.VertexCount());
    mesh.vertices.insert(mesh.vertices.end(), {nan, 0, 0, 50, 50, 0, 51, 51, 0, 52, 52, 0});
    const std::vector<uint16_t> odd[] = {
        {0, 0, 1},                                                  // repeated corner
        {far, 1, 2},                                                // non-finite corner
        {uint16_t(far + 1), uint16_t(far + 2), uint16_t(far + 3)},  // no area
        {8, 9, 8},
    };
    std::vector<uint16_t> oddFlat;
    for (const auto& tri : odd) {
        mesh.indices.insert(mesh.indices.begin() + 3 * 10, tri.begin(), tri.end());
        oddFlat.insert(oddFlat.begin(), tri.begin(), tri.end());
    }
    for (Reduced r : {ToCount(mesh, 0), ToError(mesh, 1e30f)}) {
        ASSERT_TRUE(r.ok);
        ASSERT_GE(r.indices.size(), oddFlat.size());
        // The odd triangles come out unchanged in their input order; the
        // reduced ones around them are still sound.
        std::vector<uint16_t> found;
        for (size_t i = 0; i < r.indices.size(); i += 3) {
            const uint16_t* t = &r.indices[i];
            bool degenerate = t[0] == t[1] || t[1] == t[2] || t[2] == t[0] || t[0] >= far ||
                              t[1] >= far || t[2] >= far;
            if (degenerate)
                found.insert(found.end(), t, t + 3);
            else
                EXPECT_GT(AreaZ(mesh, t), 0.0f);
        }
        EXPECT_EQ(found, oddFlat);
        EXPECT_LT(r.indices.size(), mesh.indices.size());
    }
}

// A seam's collapse takes the removed vertex's twins along to the twins of
// the kept side; such a move must not fold a triangle over either. Here a
// fan around A (0, 0) collapses into any of its rim vertices N0..N3, whose
// twins (no triangles of their own, nearest to A's twin in texture space)
// sit where A's twin A' would turn its triangle over, except N2's: only the
// collapse into N2 may be made.
TEST(MeshReduce, TwinMergesNeverFoldATriangle) {
    TestMesh mesh;
    mesh.stride = 5;
    enum : uint16_t { A, N0, N1, N2, N3, A_TWIN, P, Q, N0_TWIN };
    Append(mesh.vertices, {0, 0, 0, 0.5f, 0.5f});
    Append(mesh.vertices,
           {1, 0, 0, 1, 0.5f, 0, 1, 0, 0.5f, 1, -1, 0, 0, 0, 0.5f, 0, -1, 0, 0.5f, 0});
    Append(mesh.vertices, {10, 0, 0, 0.25f, 0.25f});
    Append(mesh.vertices, {11, 0, 0, 0.3f, 0.25f, 10, 1, 0, 0.25f, 0.3f});
    for (unsigned i = 0; i < 4; ++i) {  // the rim's twins; only N2's leaves A' room
        const float x = i == 2 ? 10.2f : 12.0f, y = i == 2 ? 0.2f : 2.0f;
        Append(mesh.vertices, {x, y, 0, 0.25f, 0.25f});
    }
    Append(mesh.indices, {A, N0, N1, A, N1, N2, A, N2, N3, A, N3, N0, A_TWIN, P, Q});
    MeshReduceAdjacency adj;
    BuildAdj(mesh, &adj);
    adj.shared.Trim(0);
    const uint16_t groups[] = {2,  A_TWIN, A,           2,  N0_TWIN, N0,          2, N0_TWIN + 1,
                               N1, 2,      N0_TWIN + 2, N2, 2,       N0_TWIN + 3, N3};
    for (uint16_t word : groups)
        adj.shared.Add(word);
    const std::vector<uint16_t> locked{N0, N1,      N2,          N3,          P,
                                       Q,  N0_TWIN, N0_TWIN + 1, N0_TWIN + 2, N0_TWIN + 3};
    for (bool toCount : {false, true}) {
        TArray<uint16_t> out;
        const unsigned n = unsigned(mesh.indices.size());
        ASSERT_TRUE(toCount
                        ? MeshReduceToCount(FvfOf(mesh), mesh.VertexCount(), mesh.vertices.data(),
                                            n, mesh.indices.data(), unsigned(locked.size()),
                                            locked.data(), adj, 0, 100.0f, 100.0f, &out)
                        : MeshReduceToError(
                              FvfOf(mesh), mesh.VertexCount(), mesh.vertices.data(), n,
                              mesh.indices.data(), unsigned(locked.size()), locked.data(), adj,
                              std::numeric_limits<float>::infinity(), 100.0f, 100.0f, &out));
        EXPECT_EQ(out.Count(), 9u);  // A went into N2, A' into N2's twin
        for (unsigned i = 0; i < out.Count(); i += 3)
            EXPECT_GT(AreaZ(mesh, &out[i]), 0.0f) << "folded triangle " << i / 3;
    }
}

// Meshes of different sizes, one textured with seams, for the cases on the
// reducer's kept working storage.
std::vector<TestMesh> StorageMeshes() {
    std::vector<TestMesh> meshes;
    meshes.push_back(
        MakeGrid(20, false, [](float x, float y) { return std::sin(x * 0.4f) * std::cos(y); }));
    meshes.push_back(MakeSphere(8, 12, 2.0f, true));
    meshes.push_back(MakeFlatGrid(5, true));
    return meshes;
}

// Reductions in a row share the kept working storage: one must not see what
// the one before it left (weld groups, edges, the table's size). Each mesh
// is reduced after a different one, and again after a larger one, a
// textured one with seams and a refused call, and must come out the same.
TEST(MeshReduce, ReductionsInARowDoNotSeeEachOther) {
    const std::vector<TestMesh> meshes = StorageMeshes();
    auto reduceAll = [&](unsigned first) {
        std::vector<std::vector<uint16_t>> results(meshes.size());
        for (unsigned i = 0; i < meshes.size(); ++i) {
            const unsigned m = (first + i) % meshes.size();
            // Refused half way: a weld group names vertex 0 twice.
            MeshReduceAdjacency bad;
            BuildAdj(meshes[m], &bad);
            for (uint16_t word : {2, 1, 0, 3, 2, 3, 0})
                bad.shared.Add(word);
            TArray<uint16_t> out;
            CLogCapture log;
            EXPECT_FALSE(
                MeshReduceToCount(FvfOf(meshes[m]), meshes[m].VertexCount(),
                                  meshes[m].vertices.data(), unsigned(meshes[m].indices.size()),
                                  meshes[m].indices.data(), 0, nullptr, bad, 0, 1, 1, &out));
            Reduced half = ToCount(meshes[m], meshes[m].TriangleCount() / 2);
            Reduced error = ToError(meshes[m], 0.05f);
            ExpectSound(meshes[m], half);
            results[m] = half.indices;
            results[m].insert(results[m].end(), error.indices.begin(), error.indices.end());
        }
        return results;
    };
    const auto forward = reduceAll(0);
    EXPECT_EQ(reduceAll(1), forward);
    EXPECT_EQ(reduceAll(2), forward);
}

// Reductions on several threads at once: one takes the kept storage, the
// others storage of their own; each gets what it gets alone.
TEST(MeshReduce, ReductionsOnSeveralThreadsAtOnceGiveTheirOwnResults) {
    const std::vector<TestMesh> meshes = StorageMeshes();
    auto reduce = [&](unsigned m) {
        std::vector<uint16_t> result = ToCount(meshes[m], meshes[m].TriangleCount() / 2).indices;
        std::vector<uint16_t> error = ToError(meshes[m], 0.05f).indices;
        result.insert(result.end(), error.begin(), error.end());
        return result;
    };
    std::vector<std::vector<uint16_t>> alone;
    for (unsigned m = 0; m < meshes.size(); ++m)
        alone.push_back(reduce(m));
    constexpr unsigned THREADS = 4, ROUNDS = 6;
    std::vector<std::vector<std::vector<uint16_t>>> got(THREADS);
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < THREADS; ++t)
        threads.emplace_back([&, t] {
            for (unsigned r = 0; r < ROUNDS; ++r)
                got[t].push_back(reduce((t + r) % meshes.size()));
        });
    for (std::thread& thread : threads)
        thread.join();
    for (unsigned t = 0; t < THREADS; ++t)
        for (unsigned r = 0; r < ROUNDS; ++r)
            EXPECT_EQ(got[t][r], alone[(t + r) % meshes.size()])
                << "thread " << t << " round " << r;
}

TEST(MeshReduce, RefusesMismatchedInputWithACause) {
    TestMesh mesh = MakeFlatGrid(2);
    MeshReduceAdjacency adj;
    BuildAdj(mesh, &adj);
    MeshReduceAdjacency shortAdj;
    BuildAdj(mesh, &shortAdj);
    shortAdj.raw.Pop();
    const uint16_t badLock = 200;
    const unsigned n = unsigned(mesh.indices.size());
    TArray<uint16_t> out;
    CLogCapture log;
    EXPECT_FALSE(MeshReduceToCount(GR_FVF_POSITION, mesh.VertexCount(), mesh.vertices.data(), n,
                                   mesh.indices.data(), 0, nullptr, shortAdj, 0, 1, 1, &out));
    EXPECT_FALSE(MeshReduceToCount(GR_FVF_POSITION, mesh.VertexCount(), mesh.vertices.data(), n,
                                   mesh.indices.data(), 0, nullptr, adj, n / 3 + 1, 1, 1, &out));
    EXPECT_FALSE(MeshReduceToCount(GR_FVF_POSITION, mesh.VertexCount(), mesh.vertices.data(), n,
                                   mesh.indices.data(), 1, &badLock, adj, 0, 1, 1, &out));
    EXPECT_FALSE(MeshReduceToError(GR_FVF_POSITION, mesh.VertexCount(), mesh.vertices.data(), n,
                                   mesh.indices.data(), 0, nullptr, adj, std::nanf(""), 1, 1,
                                   &out));
    EXPECT_FALSE(MeshReduceToError(GR_FVF_POSITION, mesh.VertexCount() - 1, mesh.vertices.data(), n,
                                   mesh.indices.data(), 0, nullptr, adj, 1, 1, 1, &out));
    EXPECT_EQ(out.Count(), 0u);
    EXPECT_EQ(log.Drain().size(), 5u);
}

// A tangled soup: random triangles over a coarse lattice with a little
// noise, a quarter of them repeated reversed, welded with a wide tolerance.
// Its twin edges kept raising each other's priority, and the reduction
// never ended; it now stops with a logged cause.
TEST(MeshReduce, TangledTwinsEndTheReduction) {
    uint32_t rng = 11 * 7919u;
    auto rnd = [&rng] {
        rng = rng * 1664525u + 1013904223u;
        return float(rng >> 8) / float(1 << 24);
    };
    TestMesh mesh;
    mesh.stride = 5;
    const unsigned vertices = 457, triangles = 623;
    for (unsigned v = 0; v < vertices; ++v) {
        for (int k = 0; k < 3; ++k)
            mesh.vertices.push_back(std::round(rnd() * 4.0f) + (rnd() - 0.5f) * 0.01f);
        mesh.vertices.push_back(rnd());
        mesh.vertices.push_back(rnd());
    }
    for (unsigned i = 0; i < 3 * triangles; ++i)
        mesh.indices.push_back(uint16_t(unsigned(rnd() * float(vertices)) % vertices));
    for (unsigned i = 0; i < triangles / 4; ++i) {
        const unsigned t = unsigned(rnd() * float(triangles)) % triangles;
        const uint16_t a = mesh.indices[3 * t], b = mesh.indices[3 * t + 1],
                       c = mesh.indices[3 * t + 2];
        mesh.indices.insert(mesh.indices.end(), {b, a, c});
    }
    MeshReduceAdjacency adj;
    ASSERT_GE(MeshReduceAdjBuild(mesh.stride * 4, mesh.VertexCount(), mesh.vertices.data(),
                                 unsigned(mesh.indices.size()), mesh.indices.data(), 0.26f, &adj),
              0);
    CLogCapture log;
    TArray<uint16_t> out;
    const unsigned n = unsigned(mesh.indices.size());
    ASSERT_TRUE(MeshReduceToCount(FvfOf(mesh), mesh.VertexCount(), mesh.vertices.data(), n,
                                  mesh.indices.data(), 0, nullptr, adj, n / 6, 1.0f, 2.0f, &out));
    // Random corners repeat now and then: those triangles pass through as
    // given, so only the range is checked here.
    for (uint16_t index : out)
        EXPECT_LT(index, mesh.VertexCount());
    EXPECT_EQ(out.Count() % 3, 0u);
    EXPECT_LT(out.Count(), n);
    bool warned = false;
    for (const auto& text : log.DrainText())
        warned = warned || text.find(u"stopped early") != std::u16string::npos;
    EXPECT_TRUE(warned);
}

}  // namespace
