// The external path engine of a map: a navigation mesh (the map's PathExt
// chunk, handed to the engine unchanged) and the walk, search and altitude
// queries the map layer answers with it instead of its own path maps.
//
// No engine ships with the client and none is loaded from beside the
// program: the engine's operations are installed from above as a record
// (PathExtSetLibrary); none is installed by default, and then every map's
// object exists without an engine and PathExtHasMesh is false, so the map
// uses its own path data. Tests install a provider of their own.
//
// Positions are exchanged with the engine as integers: a world point (x, y)
// becomes (nearest(x), nearest(y), PATH_EXT_Z), halves away from zero; the
// engine answers a position with its cell, PATH_EXT_OFF_MESH off the mesh.
//
// Invariants:
// - A mesh is held only when the engine's root exists; the root, the agent
//   shape and the mesh are released with the object (releaseRoot).
// - The point outputs take at most maxCount points; *count is always set.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Map/MapServices.h"

#include <cstdint>

constexpr int32_t PATH_EXT_Z = 50000;
constexpr int32_t PATH_EXT_OFF_MESH = -1;

struct PathExtPosition {
    int32_t x, y;
    int32_t cell;  // PATH_EXT_OFF_MESH: not on the mesh
};

// The engine's error reports: a kind and a description (narrow strings).
using PathExtErrorFn = void (*)(void* handler, const char* kind, const char* description);

// The engine's operations. Handles are the engine's own; null is none.
struct PathExtLibrary {
    void* user;
    // The root, which reports errors through onError(handler, ...).
    void* (*createRoot)(void* user, PathExtErrorFn onError, void* handler);
    // A convex agent shape from count (x, y) integer points.
    void* (*createShape)(void* root, const int32_t* xy, uint32_t count);
    // A mesh from bytes in the named format; null when refused.
    void* (*loadMesh)(void* root, const char* format, const uint8_t* data, uint32_t size);
    void (*prepareCollision)(void* mesh, void* shape);
    void (*preparePathfinding)(void* mesh, void* shape);
    PathExtPosition (*position)(void* mesh, int32_t x, int32_t y, int32_t z);
    float (*height)(void* mesh, const PathExtPosition& at);
    // The shortest path's size (-1: none); its first min(size, capacity)
    // points are written to points.
    int32_t (*shortestPath)(void* mesh, void* shape, const PathExtPosition& from,
                            const PathExtPosition& to, uint32_t capacity, PathExtPosition* points);
    // The first wall the shape meets moving from `from` to (x, y): true
    // with the wall's line (x0, y0, x1, y1).
    bool (*firstCollision)(void* mesh, void* shape, const PathExtPosition& from, int32_t x,
                           int32_t y, int32_t line[4]);
    // Releases the root and everything made from it.
    void (*releaseRoot)(void* root);
};

// Installs the engine (null: none). The record outlives every object made
// while it is installed.
void PathExtSetLibrary(const PathExtLibrary* library);

struct PathExt;

// An object, without an engine when none is installed or its root fails.
PathExt* PathExtCreate();
// The object of a chunk: its bytes, when there are any and an engine
// exists, loaded as a "tok" mesh and prepared for the agent shape. Null
// (one log line) when the engine refuses the mesh.
PathExt* PathExtImport(uint32_t size, const uint8_t* data);
// The bloat of the chunk is its strip form: nothing is written.
bool PathExtBloat(uint32_t size, const uint8_t* data, TArray<uint8_t>* output);
void PathExtDestroy(PathExt* ext);
bool PathExtHasMesh(const PathExt* ext);

// The mesh's altitude under the point (its height negated); false with 0
// off the mesh.
bool PathExtAltitude(PathExt* ext, const MapPoint& point, float* altitude);
// The shortest way for the agent: up to maxCount points (plane 0, no
// trapezoid); none when an end is off the mesh or there is no way.
void PathExtFindPath(PathExt* ext, const MapPoint& from, const MapPoint& to, uint32_t maxCount,
                     uint32_t* count, MapPoint* points);
// The walk from `from` along direction (the whole move): the end, or the
// point where a wall stops it and, unless singleSegment, the end of the
// slide along that wall.
void PathExtWalk(PathExt* ext, const MapPoint& from, const Coord2f& direction, bool singleSegment,
                 uint32_t maxCount, uint32_t* count, MapPoint* points);
