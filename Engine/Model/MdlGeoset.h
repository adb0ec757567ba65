// Geoset expansion: one compressed geoset of a model file's geometry chunk
// becomes its expanded form: the decoded vectors and texture coordinates
// interleaved into one vertex buffer of the geoset's format, the index list
// with up to two reduced detail levels, and the blend groups widened.
//
// Invariants:
// - Geosets come from files: counts that run past the chunk, an index at
//   or past the vertex count, a packed vector off unit length, texture runs
//   that end early, blend runs past the vertices, a stride the graphics
//   format does not share, or a reduced list past 0xFFFE indices fail the
//   geoset (logged, the output as it was), never an assertion.
// - A reduced level is kept only when it is below 0.9 of the full count;
//   both levels compete against the full count.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

class CMdlCursor;
struct MdlGeomHeader;

// The longest index list a detail level may have.
constexpr uint32_t MDL_GEOSET_MAX_INDICES = 0xFFFE;
// A reduced level is kept below this share of the full index count.
constexpr double MDL_DETAIL_KEEP_SHARE = 0.9;

// The index counts of the three detail levels of a geoset.
struct MdlDetailCounts {
    uint32_t full, first, second;
};

// The counts kept from a full list and the lengths of its reduced lists
// (reducedFirst / reducedSecond; the full count when a level was not
// reduced): each level keeps its reduced count only below 0.9 of the full
// count; the second starts from the first's.
MdlDetailCounts ModelChooseDetailCounts(uint32_t full, uint32_t reducedFirst,
                                        uint32_t reducedSecond);

// Reduces the full list toward the two error targets (0: no level) with
// the seam vertices kept, and appends the levels that differ (see the
// invariants) to `levels`. False (logged) when the reduction refuses or a
// level is too long.
bool ModelBuildDetailLevels(uint32_t grFvf, uint32_t stride, uint32_t vertexCount,
                            const uint8_t* vertices, uint32_t indexCount, const uint16_t* indices,
                            const TArray<uint16_t>& keep, float firstTarget, float secondTarget,
                            MdlDetailCounts* counts, TArray<uint16_t>* levels);

// Expands the geoset at the cursor and appends it to out.
bool ModelExpandGeoset(CMdlCursor* in, const MdlGeomHeader& header, TArray<uint8_t>* out);
