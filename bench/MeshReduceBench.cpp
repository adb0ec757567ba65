// Mesh reduction against meshoptimizer's simplifier on the same 100k-triangle
// grid (a rolling height field) and sphere: to half the triangles and to an
// absolute error of 0.05 units. Before the timings a table gives both
// results' triangle counts and geometric error, measured the same way for
// both: the distance of every input vertex to the reduced surface (mean and
// largest), relative to the mesh's bounding-box diagonal.
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/MeshReduce/MeshReduce.h"
#include "tests/TestUtil/Mesh/MeshData.h"

#include <benchmark/benchmark.h>
#include <meshoptimizer.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// Reduces two fixed meshes with two simplifiers, measures how far each result strays from its
// input, then times the same calls. Grid and Sphere build their mesh on first use and share it
// afterwards. Ours and Theirs hide the two libraries behind one signature and return indices into
// the mesh's original vertices, which lets SurfaceError measure both alike. The table is printed
// first, so both meshes already exist when the timings start.
constexpr float ABS_ERROR = 0.05f;

const TestMesh& Grid() {
    static const TestMesh mesh = MakeGrid(224, false, [](float x, float y) {
        return 2.0f * std::sin(x * 0.05f) * std::cos(y * 0.07f);
    });
    return mesh;
}
const TestMesh& Sphere() {
    static const TestMesh mesh = MakeSphere(200, 251, 50.0f, false);
    return mesh;
}

// Builds the adjacency on every call and copies the result into a std::vector, so both costs are
// part of the measured time.
std::vector<uint16_t> Ours(const TestMesh& mesh, bool half) {
    MeshReduceAdjacency adj;
    MeshReduceAdjBuild(12, mesh.VertexCount(), mesh.vertices.data(), unsigned(mesh.indices.size()),
                       mesh.indices.data(), 0.1f, &adj);
    TArray<uint16_t> out;
    if (half)
        MeshReduceToCount(GR_FVF_POSITION, mesh.VertexCount(), mesh.vertices.data(),
                          unsigned(mesh.indices.size()), mesh.indices.data(), 0, nullptr, adj,
                          mesh.TriangleCount() / 2, 100.0f, 100.0f, &out);
    else
        MeshReduceToError(GR_FVF_POSITION, mesh.VertexCount(), mesh.vertices.data(),
                          unsigned(mesh.indices.size()), mesh.indices.data(), 0, nullptr, adj,
                          ABS_ERROR, 100.0f, 100.0f, &out);
    return std::vector<uint16_t>(out.begin(), out.end());
}

std::vector<uint16_t> Theirs(const TestMesh& mesh, bool half) {
    // The simplifier may write as many indices as it was given, so the buffer starts at full size
    // and is cut to the returned count.
    std::vector<uint16_t> out(mesh.indices.size());
    float scale = meshopt_simplifyScale(mesh.vertices.data(), mesh.VertexCount(), 12);
    // The error argument is relative to the mesh's extent, hence the division by scale: at a scale
    // of 100, 0.05 units become 0.0005. Halving sets the index target and leaves the error wide
    // open at 1.0; the error run asks for 0 indices, so that only the error limit stops it.
    size_t n =
        meshopt_simplify(out.data(), mesh.indices.data(), mesh.indices.size(), mesh.vertices.data(),
                         mesh.VertexCount(), 12, half ? mesh.indices.size() / 2 : 0,
                         half ? 1.0f : ABS_ERROR / scale);
    out.resize(n);
    return out;
}

struct Vec {
    double x, y, z;
};
Vec At(const TestMesh& m, unsigned v) {
    const float* p = m.Pos(v);
    return {p[0], p[1], p[2]};
}
Vec operator-(Vec a, Vec b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
double Dot(Vec a, Vec b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Squared distance from p to triangle abc (closest-point regions).
double PointTriangle2(Vec p, Vec a, Vec b, Vec c) {
    Vec ab = b - a, ac = c - a, ap = p - a;
    double d1 = Dot(ab, ap), d2 = Dot(ac, ap);
    auto len2 = [](Vec v) { return Dot(v, v); };
    auto along = [&](Vec o, Vec d, double t) {
        return Vec{o.x + d.x * t, o.y + d.y * t, o.z + d.z * t};
    };
    if (d1 <= 0 && d2 <= 0)
        return len2(ap);
    Vec bp = p - b;
    double d3 = Dot(ab, bp), d4 = Dot(ac, bp);
    if (d3 >= 0 && d4 <= d3)
        return len2(bp);
    double vc = d1 * d4 - d3 * d2;
    // A vc of zero or less puts p on the outer side of ab, and the signs of d1 and d3 put its
    // projection between a and b. d1 - d3 is the squared length of ab, so the quotient runs from 0
    // at a to 1 at b.
    if (vc <= 0 && d1 >= 0 && d3 <= 0)
        return len2(p - along(a, ab, d1 / (d1 - d3)));
    Vec cp = p - c;
    double d5 = Dot(ab, cp), d6 = Dot(ac, cp);
    if (d6 >= 0 && d5 <= d6)
        return len2(cp);
    double vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0)
        return len2(p - along(a, ac, d2 / (d2 - d6)));
    double va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0)
        return len2(p - along(b, c - b, (d4 - d3) / ((d4 - d3) + (d5 - d6))));
    // Barycentric weights. For a = (0,0,0), b = (1,0,0), c = (0,1,0) and p = (0.25,0.25,2), va =
    // 0.5 and vb = vc = 0.25, so q = (0.25,0.25,0) and the result is 4.
    double denom = 1.0 / (va + vb + vc);
    Vec q = along(along(a, ab, vb * denom), ac, vc * denom);
    return len2(p - q);
}

struct Error {
    double mean, max;
};

// Distance of each input vertex to the reduced triangles, through a uniform
// grid of buckets searched in growing shells.
Error SurfaceError(const TestMesh& mesh, const std::vector<uint16_t>& reduced) {
    Vec lo{1e30, 1e30, 1e30}, hi{-1e30, -1e30, -1e30};
    for (unsigned v = 0; v < mesh.VertexCount(); ++v) {
        Vec p = At(mesh, v);
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    const double diag = std::sqrt(Dot(hi - lo, hi - lo));
    const int cells = 48;
    // The diagonal is at least as long as any side of the box, so 48 cells cover each axis. The
    // small addend keeps the divisor above zero for a mesh without extent.
    const double cell = diag / cells + 1e-9;
    auto index = [&](double v, double origin) {
        return std::clamp(int((v - origin) / cell), 0, cells - 1);
    };
    std::vector<std::vector<unsigned>> buckets(size_t(cells) * cells * cells);
    auto bucket = [&](int x, int y, int z) -> std::vector<unsigned>& {
        return buckets[(size_t(z) * cells + y) * cells + x];
    };
    for (size_t t = 0; t < reduced.size(); t += 3) {
        Vec a = At(mesh, reduced[t]), b = At(mesh, reduced[t + 1]), c = At(mesh, reduced[t + 2]);
        // A triangle is entered in every cell its bounding box touches, so that the shell search
        // can't miss a large one. Meeting it again in another cell costs time but doesn't change
        // the minimum.
        int x0 = index(std::min({a.x, b.x, c.x}), lo.x),
            x1 = index(std::max({a.x, b.x, c.x}), lo.x);
        int y0 = index(std::min({a.y, b.y, c.y}), lo.y),
            y1 = index(std::max({a.y, b.y, c.y}), lo.y);
        int z0 = index(std::min({a.z, b.z, c.z}), lo.z),
            z1 = index(std::max({a.z, b.z, c.z}), lo.z);
        for (int z = z0; z <= z1; ++z)
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x)
                    bucket(x, y, z).push_back(unsigned(t));
    }
    double sum = 0, worst = 0;
    for (unsigned v = 0; v < mesh.VertexCount(); ++v) {
        Vec p = At(mesh, v);
        int px = index(p.x, lo.x), py = index(p.y, lo.y), pz = index(p.z, lo.z);
        // Stays this large if the reduction is empty, which then shows up as an enormous error.
        double best = 1e300;
        // Before shell r, shells 0 to r - 1 are done, and anything not yet seen is at least r - 1
        // whole cells away. At r = 3 the search stops once best is within two cells, squared.
        for (int r = 0; r < cells; ++r) {
            // Everything within r cells is searched: nothing closer than
            // (r) cells can lie outside.
            if (best <= (r - 1) * cell * ((r - 1) * cell) && r > 1)
                break;
            for (int z = pz - r; z <= pz + r; ++z)
                for (int y = py - r; y <= py + r; ++y)
                    for (int x = px - r; x <= px + r; ++x) {
                        // Visits only the surface of the cube, since its inside was searched at
                        // smaller r: 26 of the 27 cells at r = 1.
                        if (std::max({std::abs(x - px), std::abs(y - py), std::abs(z - pz)}) != r)
                            continue;
                        if (x < 0 || y < 0 || z < 0 || x >= cells || y >= cells || z >= cells)
                            continue;
                        for (unsigned t : bucket(x, y, z))
                            best = std::min(best, PointTriangle2(p, At(mesh, reduced[t]),
                                                                 At(mesh, reduced[t + 1]),
                                                                 At(mesh, reduced[t + 2])));
                    }
        }
        double d = std::sqrt(best);
        sum += d;
        worst = std::max(worst, d);
    }
    return {sum / mesh.VertexCount() / diag, worst / diag};
}

void PrintTable() {
    std::printf("%-8s %-12s %-14s %9s %12s %12s\n", "mesh", "target", "reducer", "triangles",
                "mean error", "max error");
    struct Named {
        const char* name;
        const TestMesh* mesh;
    } meshes[] = {{"grid", &Grid()}, {"sphere", &Sphere()}};
    for (const Named& m : meshes) {
        for (bool half : {true, false}) {
            std::vector<uint16_t> results[2] = {Ours(*m.mesh, half), Theirs(*m.mesh, half)};
            const char* names[2] = {"MeshReduce", "meshoptimizer"};
            for (int i = 0; i < 2; ++i) {
                Error e = SurfaceError(*m.mesh, results[i]);
                // The label's 0.05 is plain text and must be changed together with ABS_ERROR.
                std::printf("%-8s %-12s %-14s %9zu %12.3g %12.3g\n", m.name,
                            half ? "50%" : "error 0.05", names[i], results[i].size() / 3, e.mean,
                            e.max);
            }
        }
    }
    // Gets the table out before the benchmark's own output, even when stdout is a fully buffered
    // pipe.
    std::fflush(stdout);
}

template <bool OURS, bool SPHERE, bool HALF>
void BM_Reduce(benchmark::State& state) {
    const TestMesh& mesh = SPHERE ? Sphere() : Grid();
    for (auto _ : state) {
        std::vector<uint16_t> out = OURS ? Ours(mesh, HALF) : Theirs(mesh, HALF);
        benchmark::DoNotOptimize(out.data());
    }
    // Counts input triangles, so the rates of the half and error runs share one base.
    state.SetItemsProcessed(int64_t(state.iterations()) * mesh.TriangleCount());
}

// The arguments are OURS, SPHERE, HALF, and the name is written by hand to match: true, false,
// true is MeshReduce on the grid to half.
BENCHMARK(BM_Reduce<true, false, true>)
    ->Name("MeshReduce/grid/half")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reduce<false, false, true>)
    ->Name("meshoptimizer/grid/half")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reduce<true, false, false>)
    ->Name("MeshReduce/grid/error")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reduce<false, false, false>)
    ->Name("meshoptimizer/grid/error")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reduce<true, true, true>)
    ->Name("MeshReduce/sphere/half")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reduce<false, true, true>)
    ->Name("meshoptimizer/sphere/half")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reduce<true, true, false>)
    ->Name("MeshReduce/sphere/error")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reduce<false, true, false>)
    ->Name("meshoptimizer/sphere/error")
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Runs before the command line is parsed, so the table appears whatever benchmark filter is
    // given.
    PrintTable();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
