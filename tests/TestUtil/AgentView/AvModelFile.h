// The model files of the agent view's tests and benchmark. The one they give their views: one
// triangle, a skeleton with one bone track and sequence 1, and the bounds of
// the three kinds (kind 1, the collision cylinder: radius 21, height 40).
#pragma once

#include "Engine/Model/MdlFormat.h"
#include "tests/TestUtil/Model/MdlFileWriter.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

inline MdlWriter::Bytes AvViewModelFile() {
    using namespace MdlWriter;
    Skeleton s;
    s.bounds = {{0, 20, 40, 0}, {1, 21, 41, 1}, {2, 22, 42, 2}};
    BoneTrack track;
    track.translationTimes = {0};
    track.translations = {{0, 0, 0}};
    s.boneTracks = {track};
    s.sequences = {{1, 0, 100000}};
    return Container(MDL_RIFF_TYPE,
                     {{MDL_CHUNK_GEOMETRY, ExpandedGeometry(OneTriangleGeometry(0, 2, 0))},
                      {MDL_CHUNK_SKELETON, ExpandedSkeleton(s)},
                      {MDL_CHUNK_TEXTURE_PATHS, NameTable({u"a.tex"})}});
}

// An effect model for the ghost, projectile and streak tests: one triangle,
// the sequences given as {key, seconds}, the file's attach key, action
// points {key, local x, y, z} of its bone, posed once animated (two streak
// points of key 0x5d820664 make a ribbon 20 units tall), and with
// particleLife a particle cloud on the first point.
struct AvEffectPoint {
    uint32_t key;
    float x, y, z;
};
inline MdlWriter::Bytes AvEffectModelFile(const std::vector<std::pair<uint32_t, float>>& sequences,
                                          uint32_t attachKey = 0,
                                          const std::vector<AvEffectPoint>& points = {},
                                          float particleLife = 0) {
    using namespace MdlWriter;
    Skeleton s;
    s.bounds = {{0, 20, 40, 0}, {1, 21, 41, 1}, {2, 22, 42, 2}};
    BoneTrack track;
    track.translationTimes = {0};
    track.translations = {{0, 0, 0}};
    s.boneTracks = {track};
    for (const auto& [key, seconds] : sequences)
        s.sequences.push_back({key, 0, uint32_t(seconds * 100000)});
    s.attachKey = attachKey;
    // The one bone owns every point (its count in bits 8..12 of its flags).
    const uint32_t boneFlags = uint32_t(points.size()) << 8;
    std::memcpy(s.boneTracks[0].head.data() + 12, &boneFlags, 4);
    for (const AvEffectPoint& p : points) {
        std::array<uint8_t, 24> record{};
        std::memcpy(record.data(), &p.key, 4);
        const float local[3] = {p.x, p.y, p.z};
        std::memcpy(record.data() + 4, local, 12);
        s.actionPoints.push_back(record);
    }
    Geometry g = OneTriangleGeometry(0, 2, 0);
    if (particleLife > 0) {
        // One cloud of one emitter on the first action point, a particle
        // every millisecond living particleLife seconds.
        auto record = [](size_t size, std::initializer_list<std::pair<size_t, Bytes>> fields) {
            Bytes out(size, 0);
            for (const auto& [at, bytes] : fields)
                std::memcpy(out.data() + at, bytes.data(), bytes.size());
            return out;
        };
        auto floats = [](std::initializer_list<float> values) {
            Bytes out;
            for (float v : values)
                PutF32(out, v);
            return out;
        };
        auto words = [](std::initializer_list<uint32_t> values) {
            Bytes out;
            for (uint32_t v : values)
                Put32(out, v);
            return out;
        };
        g.cloudCount = g.emitterCount = 1;
        PutBytes(g.clouds, record(88, {{12, words({0})},
                                       {16, floats({1})},
                                       {52, floats({particleLife, particleLife})},
                                       {80, words({1})}}));
        PutBytes(g.clouds,
                 record(80, {{16, words({0, 0})}, {24, floats({0.001f})}, {72, floats({1, 1})}}));
    }
    return Container(MDL_RIFF_TYPE, {{MDL_CHUNK_GEOMETRY, ExpandedGeometry(g)},
                                     {MDL_CHUNK_SKELETON, ExpandedSkeleton(s)},
                                     {MDL_CHUNK_TEXTURE_PATHS, NameTable({u"a.tex"})}});
}
