// Test and benchmark meshes: regular grids and UV spheres as position (and
// optionally texture-coordinate) vertices with 16-bit triangle lists.
#pragma once

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <type_traits>
#include <vector>

struct TestMesh {
    unsigned stride = 3;  // floats per vertex: x, y, z, then u, v when present
    std::vector<float> vertices;
    std::vector<uint16_t> indices;

    unsigned VertexCount() const {
        return unsigned(vertices.size() / stride);
    }
    unsigned TriangleCount() const {
        return unsigned(indices.size() / 3);
    }
    const float* Pos(unsigned v) const {
        return &vertices[size_t(v) * stride];
    }
};

// push_back rather than insert: GCC 12 at -O3 warns falsely about the
// latter's memmove.
template <class T>
void Append(std::vector<T>& to, std::initializer_list<std::type_identity_t<T>> values) {
    for (T value : values)
        to.push_back(value);
}

// An n x n grid of unit quads in the plane z = height(x, y), counter-
// clockwise seen from +z, with u = x / n, v = y / n when withUv.
template <class H>
TestMesh MakeGrid(unsigned n, bool withUv, H height) {
    TestMesh mesh;
    mesh.stride = withUv ? 5 : 3;
    for (unsigned y = 0; y <= n; ++y) {
        for (unsigned x = 0; x <= n; ++x) {
            Append(mesh.vertices, {float(x), float(y), height(float(x), float(y))});
            if (withUv)
                Append(mesh.vertices, {float(x) / float(n), float(y) / float(n)});
        }
    }
    for (unsigned y = 0; y < n; ++y) {
        for (unsigned x = 0; x < n; ++x) {
            uint16_t a = uint16_t(y * (n + 1) + x), b = uint16_t(a + 1);
            uint16_t c = uint16_t(a + n + 1), d = uint16_t(c + 1);
            Append(mesh.indices, {a, b, d, a, d, c});
        }
    }
    return mesh;
}

inline TestMesh MakeFlatGrid(unsigned n, bool withUv = false) {
    return MakeGrid(n, withUv, [](float, float) { return 0.0f; });
}

// A closed UV sphere of radius r: rings x segments quads (poles as fans),
// the seam column duplicated when withUv so that u runs 0..1.
inline TestMesh MakeSphere(unsigned rings, unsigned segments, float r, bool withUv) {
    TestMesh mesh;
    mesh.stride = withUv ? 5 : 3;
    const unsigned columns = withUv ? segments + 1 : segments;
    const float pi = 3.14159265f;
    auto add = [&](float x, float y, float z, float u, float v) {
        Append(mesh.vertices, {x, y, z});
        if (withUv)
            Append(mesh.vertices, {u, v});
    };
    add(0, 0, r, 0.5f, 0);  // north pole
    for (unsigned i = 1; i < rings; ++i) {
        float theta = pi * float(i) / float(rings);
        for (unsigned j = 0; j < columns; ++j) {
            float phi = 2 * pi * float(j % segments) / float(segments);
            add(r * std::sin(theta) * std::cos(phi), r * std::sin(theta) * std::sin(phi),
                r * std::cos(theta), float(j) / float(segments), float(i) / float(rings));
        }
    }
    add(0, 0, -r, 0.5f, 1);  // south pole
    const uint16_t south = uint16_t(mesh.VertexCount() - 1);
    auto ring = [&](unsigned i, unsigned j) {
        return uint16_t(1 + (i - 1) * columns + (withUv ? j : j % segments));
    };
    for (unsigned j = 0; j < segments; ++j) {
        Append(mesh.indices, {0, ring(1, j), ring(1, j + 1)});
        for (unsigned i = 1; i + 1 < rings; ++i) {
            uint16_t a = ring(i, j), b = ring(i, j + 1), c = ring(i + 1, j), d = ring(i + 1, j + 1);
            Append(mesh.indices, {a, c, d, a, d, b});
        }
        Append(mesh.indices, {south, ring(rings - 1, j + 1), ring(rings - 1, j)});
    }
    return mesh;
}
