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
// the sequences given as {key, seconds}, the file's attach key, and action
// points {key, local x, y, z} of its bone, posed once animated (two streak points of key 0x5d820664
// make a ribbon 20 units tall).
struct AvEffectPoint {
    uint32_t key;
    float x, y, z;
};
inline MdlWriter::Bytes AvEffectModelFile(const std::vector<std::pair<uint32_t, float>>& sequences,
                                          uint32_t attachKey = 0,
                                          const std::vector<AvEffectPoint>& points = {}) {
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
    return Container(MDL_RIFF_TYPE,
                     {{MDL_CHUNK_GEOMETRY, ExpandedGeometry(OneTriangleGeometry(0, 2, 0))},
                      {MDL_CHUNK_SKELETON, ExpandedSkeleton(s)},
                      {MDL_CHUNK_TEXTURE_PATHS, NameTable({u"a.tex"})}});
}
