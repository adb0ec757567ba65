// Terrain surface meshes: the ground under a disc or a convex quadrilateral
// cut into a triangle list and handed over as a position-only geoset, so
// that ground overlays hug the terrain as it is drawn. Chunks with a chunk
// object give the triangles they display (their level-of-detail
// triangulation, the chunk's pending work finished first); chunks without
// one give their full-resolution cells. Only chunks of the terrain update's
// view window take part.
//
// The caller keeps per region a geoset handle and the hash word this module
// handed back with it: the stamp of the build that made the geoset, unique
// while the process runs (handle records are reused and carry no generation,
// so the stamp is the handle's generation). When the caller hands back the
// handle with its own stamp, the collected vertices are compared byte for
// byte with the geoset's own, so an unchanged surface costs one comparison
// and no graphics work. Any other handle is replaced: a live geoset this
// module did not make under it (an overlay's earlier model surface) is
// closed; a stale one is left alone with one logged line: a handle of ours
// the caller already closed, or one whose record now holds a geoset made
// for another caller.
//
// Invariants:
// - A geoset holds 1..TRN_MESH_MAX_VERTICES vertices (16-bit indices): a
//   region that collects more keeps the whole triangles before the limit
//   and says so through *truncated.
// - The vertex array is module scratch on the terrain update's thread,
//   emptied by every query and freed with the last terrain.
// - Regions come from agents: NaN or infinite coordinates collect nothing.
#pragma once

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TrnQuery.h"

#include <cstdint>

HANDLE_DECLARE(HGrGeoset);

// The most vertices a surface geoset holds (a whole number of triangles).
constexpr uint32_t TRN_MESH_MAX_VERTICES = 16383;
// Position-only vertices.
constexpr uint32_t TRN_MESH_FVF = 1;

// A convex quadrilateral, corners clockwise (x right, y up).
struct TrnQuad {
    Coord2f q[4];
};

// The surface under the region as *geoset. *hash is the stamp of the build
// that made the geoset (0 for none); *changed is true when the handle
// was replaced or cleared, false when the existing geoset still matches.
// truncated (optional) is set when the region held more vertices than a
// geoset takes. A radius of 0 clears the geoset.
void TrnQueryGeosetInCircle(TrnTerrain* terrain, const TrnCircle& disc, HGrGeoset* geoset,
                            uint32_t* hash, bool* changed, bool* truncated = nullptr);
void TrnQueryGeosetInQuad(TrnTerrain* terrain, const TrnQuad& quad, HGrGeoset* geoset,
                          uint32_t* hash, bool* changed, bool* truncated = nullptr);
// The vertices the last query collected (every three a triangle).
const TArray<Coord3f>& TrnMeshScratchVertices();
void TrnFreeMeshScratch();

// The touch tests, for the tests: boxes are world rectangles (x0 <= x1,
// y1 <= y0 with y0 the top), triangles world positions in x and y.
bool TrnMeshDiscTouchesBox(const TrnCircle& disc, float x0, float y0, float x1, float y1);
bool TrnMeshDiscTouchesTriangle(const TrnCircle& disc, const Coord3f& p0, const Coord3f& p1,
                                const Coord3f& p2);
bool TrnMeshQuadTouchesBox(const TrnQuad& quad, float x0, float y0, float x1, float y1);
bool TrnMeshQuadTouchesTriangle(const TrnQuad& quad, const Coord3f& p0, const Coord3f& p1,
                                const Coord3f& p2);
