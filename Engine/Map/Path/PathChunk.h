// The Path chunk's two forms and the module's chunk entry points beside
// PathImport and PathBloat (Path.h): the record tags, the file records of a
// plane, the obstacle grid's record, and the bloat writer that the planes'
// builder and the tests use.
//
// Strip form: a 9-byte header {u32 magic, u8 version, u32 sequence}, then
// tags 7 (seed points), 14 (stored checksum), 255, each {u8 tag, body}.
// Bloat form: a 12-byte header {u32 magic, u32 version, u32 sequence}, then
// tags 7, 8 (planes, each ten records), 12 (prop list), 13 (obstacle grid),
// 14 (stored checksum and verdict), 255, each {u8 tag, u32 length, body}.
// All values little-endian and unaligned.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Map/Path/PathMap.h"
#include "Engine/Services/GridRect.h"

#include <bit>
#include <cstddef>
#include <cstdint>

struct ZonePlacement;

namespace IPath {

constexpr uint32_t PATH_MAGIC = 0xEEFE704C;
constexpr uint32_t PATH_VERSION = 12;
constexpr uint32_t PATH_SEQUENCE_FAST_SAVE = 0xFFFFFFFF;
constexpr uint32_t PATH_STRIP_HEADER_BYTES = 9;
constexpr uint32_t PATH_BLOAT_HEADER_BYTES = 12;

// Top-level records.
constexpr uint32_t PATH_TAG_SEEDS = 7;
constexpr uint32_t PATH_TAG_PLANES = 8;
constexpr uint32_t PATH_TAG_PROPS = 12;
constexpr uint32_t PATH_TAG_GRID = 13;
constexpr uint32_t PATH_TAG_CHECKSUM = 14;
// Records of one plane inside tag 8, in file order.
constexpr uint32_t PATH_TAG_PLANE_HEADER = 0;
constexpr uint32_t PATH_TAG_STARTS = 11;
constexpr uint32_t PATH_TAG_VERTICES = 1;
constexpr uint32_t PATH_TAG_TRAPEZOIDS = 2;
constexpr uint32_t PATH_TAG_ROOT = 3;
constexpr uint32_t PATH_TAG_X_NODES = 4;
constexpr uint32_t PATH_TAG_Y_NODES = 5;
constexpr uint32_t PATH_TAG_SINK_NODES = 6;
constexpr uint32_t PATH_TAG_PORTAL_LIST = 10;
constexpr uint32_t PATH_TAG_PORTALS = 9;

// Query-node references of the file: one number space for the three arrays.
constexpr uint32_t FIRST_X_NODE_INDEX = 0;
constexpr uint32_t FIRST_Y_NODE_INDEX = 0x40000000;
constexpr uint32_t FIRST_SINK_NODE_INDEX = 0x80000000;
constexpr uint32_t NO_INDEX = 0xFFFFFFFF;

constexpr float PATH_OBSTACLE_CELL = 1024.0f;
// The grid record stores a cell's count in a byte and the entry count in a
// u16; the build keeps the first entries in placement order up to these.
constexpr uint32_t PATH_GRID_MAX_CELL_ENTRIES = 255;
constexpr uint32_t PATH_GRID_MAX_ENTRIES = 65535;

static_assert(std::endian::native == std::endian::little, "file records are read in place");

#pragma pack(push, 1)
struct FileTrapezoid {
    uint32_t above[2];
    uint32_t below[2];
    uint16_t portalLeft;
    uint16_t portalRight;
    float yTop, yBottom;
    float xTopLeft, xTopRight;
    float xBottomLeft, xBottomRight;
};
struct FilePortal {
    uint16_t trapezoidCount;
    uint16_t first;
    uint16_t otherMap;
    uint16_t pairId;
    uint8_t flags;
};
#pragma pack(pop)
static_assert(sizeof(FileTrapezoid) == 44 && offsetof(FileTrapezoid, yTop) == 20 &&
                  offsetof(FileTrapezoid, xBottomRight) == 40,
              "the trapezoid record is 44 bytes");
static_assert(sizeof(FilePortal) == 9 && offsetof(FilePortal, flags) == 8,
              "the portal record is 9 bytes");

}  // namespace IPath

// What the bloat writer puts around the path object's planes.
struct PathBloatWriteInfo {
    uint32_t sequence;
    uint32_t storedChecksum;
    bool differs;
};
// Appends the bloat form of the path object: its seed points, every plane
// (vertices made from the query nodes, each plane's root moved to the front
// of its array), one prop value per plane, the obstacle grid, the checksum
// record and the end record.
void PathWriteBloat(const IPath::PathState& path, const PathBloatWriteInfo& info,
                    TArray<uint8_t>* out);

// The obstacle grid over the map rectangle from zone placements (those of
// radius 0 left out by the caller or here): the tag-13 body. At most
// PATH_GRID_MAX_CELL_ENTRIES a cell and PATH_GRID_MAX_ENTRIES in all, the
// first in placement order; one Error line naming the map when any is
// dropped.
void PathBuildObstacleGrid(const MapRectF& rect, const ZonePlacement* placements, uint32_t count,
                           uint32_t mapKey, TArray<uint8_t>* body);
// Appends the tag-13 body of a grid.
void PathWriteObstacleGrid(const IPath::ObstacleGrid& grid, TArray<uint8_t>* body);
// Whether an obstacle covers the point (strictly inside its circle); a
// point not strictly inside the map rectangle or off the grid is clear.
bool PathObstacleCovers(const IPath::ObstacleGrid& grid, const MapRectF& rect,
                        const Coord2f& point);
// The first obstacle that a circle of radius meets moving from start along
// direction, in the cells the grid line walker visits within clip: t with
// the hit at start + t * direction (0 when already overlapping); +infinity
// when none, a zero direction or an empty grid.
float PathObstacleRay(const IPath::ObstacleGrid& grid, const MapRectF& rect, const Coord2f& start,
                      const Coord2f& direction, float radius, const MapRectF& clip, Coord2f* centre,
                      float* obstacleRadius);
// Reads a tag-13 body; false when it is short or a cell's run passes the
// entries (the grid is then not to be used).
bool PathReadObstacleGrid(const uint8_t** cursor, const uint8_t* end, IPath::ObstacleGrid* grid);
