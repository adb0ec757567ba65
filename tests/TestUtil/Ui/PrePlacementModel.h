// The first pre-game scene's placement model for tests, of our own writing:
// one bone that walks along x from 0 at the start of the placement sequence
// to `walk` a second later and stays there (the scene reads the points at
// 100 s, past the sequence's end), carrying five points of the placement
// key, point i at (i, 10 i, -1) on the bone. After the scene's walk the
// character's place (the fourth point) is (walk + 3, 30, -1). The bone
// declares its points (its point count field), which the model system needs
// to pose them.
#pragma once

#include "Engine/Model/MdlFormat.h"
#include "Engine/Model/MdlPose.h"
#include "tests/TestUtil/Model/MdlFileWriter.h"

#include <cstdint>
#include <vector>

constexpr uint32_t PRE_PLACEMENT_FILE = 386738;
constexpr uint32_t PRE_PLACEMENT_SEQUENCE = 805417127;
constexpr uint32_t PRE_PLACEMENT_KEY = 1602541464;
constexpr uint32_t PRE_PLACEMENT_POINTS = 5;

inline std::vector<uint8_t> PrePlacementModelFile(float walk) {
    MdlWriter::Skeleton skel = MdlWriter::PartSkeleton({0});
    skel.extraFlags = 0;
    skel.bounds = {{0, 300, 600, 0}};
    skel.boneTracks[0].head =
        MdlWriter::BoneHead({0, 0, 0}, 0, PRE_PLACEMENT_POINTS << MDL_BONE_POINTS_SHIFT);
    // Ticks of 10 microseconds.
    skel.boneTracks[0].translationTimes = {0, 100000};
    skel.boneTracks[0].translations = {{0, 0, 0}, {walk, 0, 0}};
    skel.sequences = {{PRE_PLACEMENT_SEQUENCE, 0, 200000}};
    for (uint32_t i = 0; i < PRE_PLACEMENT_POINTS; ++i)
        skel.actionPoints.push_back(
            MdlWriter::ActionPoint(PRE_PLACEMENT_KEY, {float(i), float(10 * i), -1}, 0));
    // A speck of a triangle: the model is never drawn.
    MdlWriter::Geometry geom;
    MdlWriter::LayeredMaterial mtl;
    mtl.layers = {MdlWriter::Layer{}};
    geom.layered = {mtl};
    MdlWriter::Geoset tri;
    tri.indices = {0, 1, 2};
    tri.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    tri.groupLengths = {3};
    tri.groupTransformCounts = {1};
    tri.transformIds = {0};
    geom.geosets = {tri};
    return MdlWriter::Container(MDL_RIFF_TYPE,
                                {{MDL_CHUNK_GEOMETRY, MdlWriter::ExpandedGeometry(geom)},
                                 {MDL_CHUNK_SKELETON, MdlWriter::ExpandedSkeleton(skel)},
                                 {MDL_CHUNK_TEXTURE_PATHS, MdlWriter::NameTable({u"a.tex"})}});
}
