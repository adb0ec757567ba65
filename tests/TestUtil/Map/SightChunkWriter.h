// Sight chunks for the map tests, seeds and benchmarks, written here from
// plain fields without the code under test: the strip form, and the bloat
// form from nodes (in writing order, node 0 the root, children by number),
// placements (world-to-model rows, a model by number, an id) and models of
// convex solids. The written chunk tells where each part lies, so a test
// can damage one field. Also: box solids, translation placements and the
// props chunk of a scene of box models for the builder.
#pragma once

#include "tests/TestUtil/Map/MapBytes.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace SightChunk {

using MapBytes::Bytes;
using MapBytes::PutBytes;
using MapBytes::PutF32;
using MapBytes::PutTaggedRecord;
using MapBytes::PutU32;
using MapBytes::PutU8;

constexpr uint32_t MAGIC = 0x53474854;
constexpr uint32_t VERSION = 2;
constexpr uint32_t HEADER_BYTES = 8;
constexpr uint32_t RECORD_HEADER_BYTES = 5;

struct Plane {
    float a, b, c, d;
};
struct Solid {
    uint32_t flags = 8;
    std::vector<Plane> planes;
};
struct Model {
    std::vector<Solid> solids;
};
struct Placement {
    uint32_t model = 0;  // by number
    float toModel[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    int32_t id = -1;
};
struct Node {
    float split = 0;
    std::vector<uint32_t> indexes;
    int child0 = -1;  // node numbers, -1 for none
    int child1 = -1;
};

// The solid of the box [lo, hi] (six planes, normals outwards).
inline Solid Box(const float lo[3], const float hi[3], uint32_t flags = 8) {
    Solid s;
    s.flags = flags;
    s.planes = {{-1, 0, 0, lo[0]}, {1, 0, 0, -hi[0]}, {0, -1, 0, lo[1]},
                {0, 1, 0, -hi[1]}, {0, 0, -1, lo[2]}, {0, 0, 1, -hi[2]}};
    return s;
}

// A placement of a model moved to (x, y, z): world minus position.
inline Placement At(uint32_t model, float x, float y, float z, int32_t id = -1) {
    Placement p;
    p.model = model;
    p.toModel[0][3] = -x;
    p.toModel[1][3] = -y;
    p.toModel[2][3] = -z;
    p.id = id;
    return p;
}

inline Bytes Strip() {
    Bytes out;
    PutU32(&out, MAGIC);
    PutU32(&out, VERSION);
    PutU8(&out, 255);
    return out;
}

struct Written {
    Bytes bytes;
    uint32_t treeAt = 0;  // where each blob's bytes start in the chunk
    uint32_t placementsAt = 0;
    uint32_t modelsAt = 0;
    std::vector<uint32_t> nodeOffsets;  // in their blobs
    std::vector<uint32_t> modelOffsets;
    std::vector<std::vector<uint32_t>> solidOffsets;
};

struct Chunk {
    std::vector<Node> nodes;
    std::vector<Placement> placements;
    std::vector<Model> models;

    Written Build() const {
        Written w;
        Bytes tree;
        for (const Node& n : nodes) {
            w.nodeOffsets.push_back(uint32_t(tree.size()));
            tree.resize(tree.size() + 16 + 4 * n.indexes.size());
        }
        for (size_t i = 0; i < nodes.size(); ++i) {
            const Node& n = nodes[i];
            Bytes node;
            PutU32(&node, n.child0 < 0 ? 0 : w.nodeOffsets[size_t(n.child0)]);
            PutU32(&node, n.child1 < 0 ? 0 : w.nodeOffsets[size_t(n.child1)]);
            PutF32(&node, n.split);
            PutU32(&node, uint32_t(n.indexes.size()));
            for (uint32_t index : n.indexes)
                PutU32(&node, index);
            std::copy(node.begin(), node.end(), tree.begin() + w.nodeOffsets[i]);
        }
        Bytes blob;
        for (const Model& m : models) {
            w.modelOffsets.push_back(uint32_t(blob.size()));
            PutU32(&blob, uint32_t(m.solids.size()));
            const size_t slots = blob.size();
            blob.resize(blob.size() + 4 * m.solids.size());
            w.solidOffsets.emplace_back();
            for (size_t s = 0; s < m.solids.size(); ++s) {
                const uint32_t at = uint32_t(blob.size());
                w.solidOffsets.back().push_back(at);
                for (int k = 0; k < 4; ++k)
                    blob[slots + 4 * s + size_t(k)] = uint8_t(at >> (8 * k));
                PutU32(&blob, m.solids[s].flags);
                PutU32(&blob, uint32_t(m.solids[s].planes.size()));
                for (const Plane& q : m.solids[s].planes)
                    for (float v : {q.a, q.b, q.c, q.d})
                        PutF32(&blob, v);
            }
        }
        Bytes records;
        for (const Placement& p : placements) {
            PutU32(&records, p.model < w.modelOffsets.size() ? w.modelOffsets[p.model] : p.model);
            for (const auto& row : p.toModel)
                for (float v : row)
                    PutF32(&records, v);
            PutU32(&records, uint32_t(p.id));
        }
        PutU32(&w.bytes, MAGIC);
        PutU32(&w.bytes, VERSION);
        w.treeAt = HEADER_BYTES + RECORD_HEADER_BYTES;
        PutTaggedRecord(&w.bytes, 0, tree);
        w.placementsAt = uint32_t(w.bytes.size()) + RECORD_HEADER_BYTES;
        PutTaggedRecord(&w.bytes, 1, records);
        w.modelsAt = uint32_t(w.bytes.size()) + RECORD_HEADER_BYTES;
        PutTaggedRecord(&w.bytes, 2, blob);
        PutTaggedRecord(&w.bytes, 255, {});
        return w;
    }
};

inline void Patch32(Bytes* bytes, uint32_t at, uint32_t value) {
    for (int k = 0; k < 4; ++k)
        (*bytes)[at + uint32_t(k)] = uint8_t(value >> (8 * k));
}

}  // namespace SightChunk
