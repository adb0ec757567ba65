// The model file the agent view's tests and benchmark give their views: one
// triangle, a skeleton with one bone track and sequence 1, and the bounds of
// the three kinds (kind 1, the collision cylinder: radius 21, height 40).
#pragma once

#include "Engine/Model/MdlFormat.h"
#include "tests/TestUtil/Model/MdlFileWriter.h"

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
