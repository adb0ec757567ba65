/*
 * Answers walk, search and altitude queries by forwarding them to an installed record of engine
 * functions, turning float world points into integer positions and back. Creation captures the
 * record and makes the root and agent shape; import then loads the mesh and prepares it for that
 * shape. Each query first tests for a mesh, then locates its points and gives up when one is off
 * the mesh, and only then asks the engine for the result. The shape and mesh live under the root,
 * so destroying the object releases them together.
 */
#include "Engine/Map/PathExt/PathExt.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"

#include <cmath>
#include <cstdlib>

// library is set only after the root exists, so a non-null root or mesh implies a library, and the
// queries need to test the mesh alone.
struct PathExt {
    const PathExtLibrary* library;  // the engine at creation, null for none
    void* root;
    void* shape;
    void* mesh;
};

namespace {

// Read only at creation; a later install leaves existing objects on the record they were made
// with.
const PathExtLibrary* s_library = nullptr;

// The agent: a convex hexagon 20 units across.
constexpr int32_t AGENT_SHAPE[12] = {0, 10, 10, 3, 10, -3, 0, -10, -10, -3, -10, 3};

void OnEngineError(void*, const char* kind, const char* description) {
    LogMsg(LOG_ERROR, "Path error (%s): %s", kind ? kind : "", description ? description : "");
}

// Halves away from zero; values past the int range are clamped (a point
// that far is off any mesh).
int32_t Nearest(double v) {
    // The negated comparison is also true for NaN, which must not reach the int conversion below,
    // where it would be undefined.
    if (!(v > -2147483520.0))
        return std::isnan(v) ? 0 : -2147483520;
    if (v > 2147483520.0)
        return 2147483520;
    return int32_t(std::round(v));
}

// Needs a mesh: library and mesh are used without a test, so callers check PathExtHasMesh first.
PathExtPosition Position(const PathExt* ext, double x, double y) {
    return ext->library->position(ext->mesh, Nearest(x), Nearest(y), PATH_EXT_Z);
}

// Points past maxCount are dropped silently, so callers may append without checking for room.
void Append(int32_t x, int32_t y, uint32_t maxCount, uint32_t* count, MapPoint* points) {
    if (*count < maxCount)
        points[(*count)++] = MapPoint{float(x), float(y), 0, 0};
}

// Whether q lies on the side of the wall line that the side rule moves off.
bool WrongSide(const int32_t line[4], double qx, double qy) {
    // Widened to double before subtracting, so far apart int ends cannot overflow. For the wall
    // (0,0)-(0,10) the test is 10 * qx > 0: x = 1 is on the wrong side, x = 0 on the line is not.
    const double lx = double(line[2]) - line[0], ly = double(line[3]) - line[1];
    return ly * (qx - line[0]) > lx * (qy - line[1]);
}

// One unit off the wall: along x when the wall is steeper than 45 degrees.
void StepOff(const int32_t line[4], double* x, double* y) {
    // Must agree with WrongSide: for the wall (0,0)-(0,10) x drops by 1, for (0,0)-(10,0) y grows
    // by 1, each away from the side that WrongSide reports.
    const double lx = double(line[2]) - line[0], ly = double(line[3]) - line[1];
    if (std::fabs(lx) < std::fabs(ly))
        *x += ly <= 0 ? 1 : -1;
    else
        *y += lx >= 0 ? 1 : -1;
}

}  // namespace

void PathExtSetLibrary(const PathExtLibrary* library) {
    s_library = library;
}

PathExt* PathExtCreate() {
    PathExt* ext = new PathExt{nullptr, nullptr, nullptr, nullptr};
    if (!s_library)
        return ext;
    ext->root = s_library->createRoot(s_library->user, OnEngineError, ext);
    if (!ext->root)
        return ext;
    ext->library = s_library;
    ext->shape = s_library->createShape(ext->root, AGENT_SHAPE, 6);
    return ext;
}

PathExt* PathExtImport(uint32_t size, const uint8_t* data) {
    ASSERT_TEXT(data || !size, "data || !size");
    PathExt* ext = PathExtCreate();
    if (!size || !ext->root)
        return ext;
    ext->mesh = ext->library->loadMesh(ext->root, "tok", data, size);
    if (!ext->mesh) {
        LogMsg(LOG_ERROR, "PathExt chunk refused: the path engine loads no mesh from it");
        PathExtDestroy(ext);
        return nullptr;
    }
    ext->library->prepareCollision(ext->mesh, ext->shape);
    ext->library->preparePathfinding(ext->mesh, ext->shape);
    return ext;
}

bool PathExtBloat(uint32_t, const uint8_t*, TArray<uint8_t>*) {
    return true;
}

void PathExtDestroy(PathExt* ext) {
    if (!ext)
        return;
    // The root test also guards library, which is null whenever there is no root.
    if (ext->root)
        ext->library->releaseRoot(ext->root);
    delete ext;
}

bool PathExtHasMesh(const PathExt* ext) {
    return ext && ext->mesh;
}

bool PathExtAltitude(PathExt* ext, const MapPoint& point, float* altitude) {
    ASSERT_TEXT(altitude, "altitude");
    *altitude = 0.0f;
    if (!PathExtHasMesh(ext))
        return false;
    // The height is read at the rounded point: (10.4, -2.5) is looked up at (10, -3).
    const PathExtPosition at = Position(ext, point.x, point.y);
    if (at.cell == PATH_EXT_OFF_MESH)
        return false;
    *altitude = -ext->library->height(ext->mesh, at);
    return true;
}

void PathExtFindPath(PathExt* ext, const MapPoint& from, const MapPoint& to, uint32_t maxCount,
                     uint32_t* count, MapPoint* points) {
    ASSERT_TEXT(count && (points || !maxCount), "the outputs are given");
    *count = 0;
    if (!PathExtHasMesh(ext) || !maxCount)
        return;
    const PathExtPosition a = Position(ext, from.x, from.y);
    const PathExtPosition b = Position(ext, to.x, to.y);
    if (a.cell == PATH_EXT_OFF_MESH || b.cell == PATH_EXT_OFF_MESH)
        return;
    TArray<PathExtPosition> way;
    way.SetCount(maxCount);
    const int32_t size =
        ext->library->shortestPath(ext->mesh, ext->shape, a, b, maxCount, way.Ptr());
    if (size < 0)
        return;
    // size is the length of the whole way and can exceed the buffer: 9 points with maxCount 4 give
    // the first 4.
    for (uint32_t i = 0; i < uint32_t(size) && i < maxCount; ++i)
        Append(way[i].x, way[i].y, maxCount, count, points);
}

void PathExtWalk(PathExt* ext, const MapPoint& from, const Coord2f& direction, bool singleSegment,
                 uint32_t maxCount, uint32_t* count, MapPoint* points) {
    ASSERT_TEXT(count && (points || !maxCount), "the outputs are given");
    *count = 0;
    if (!PathExtHasMesh(ext))
        return;
    PathExtPosition pos = Position(ext, from.x, from.y);
    if (pos.cell == PATH_EXT_OFF_MESH)
        return;
    double dx = direction.x, dy = direction.y;
    // The first leg is the move itself, the second the slide along the wall it met, so at most two
    // points come out.
    for (int leg = 0; leg < 2; ++leg) {
        const int32_t tx = Nearest(pos.x + dx), ty = Nearest(pos.y + dy);
        int32_t line[4];
        if (!ext->library->firstCollision(ext->mesh, ext->shape, pos, tx, ty, line)) {
            Append(tx, ty, maxCount, count, points);
            return;
        }
        const double lx = double(line[2]) - line[0], ly = double(line[3]) - line[1];
        const double mx = double(tx) - pos.x, my = double(ty) - pos.y;
        // Zero when the move is parallel to the wall or has no length; the stop is then the
        // current position.
        const double denominator = lx * my - ly * mx;
        double hx = pos.x, hy = pos.y;
        if (denominator != 0) {
            // Where the move's line meets the wall's line.
            const double s =
                (ly * (double(line[0]) - pos.x) - lx * (double(line[1]) - pos.y)) / -denominator;
            // For a move from (0,0) to (10,0) and the wall (5,-5)-(5,5), s is 50 / 100 = 0.5 and
            // the stop is (5,0). Truncation can carry the point across the wall, hence the side
            // test after it.
            hx = std::trunc(pos.x + s * mx), hy = std::trunc(pos.y + s * my);
            if (WrongSide(line, hx, hy))
                StepOff(line, &hx, &hy);
        }
        Append(Nearest(hx), Nearest(hy), maxCount, count, points);
        if (singleSegment || leg == 1)
            return;
        // The slide needs the cell of the stop, so the engine is asked again; off the mesh, the
        // stop stays the only point.
        pos = Position(ext, hx, hy);
        if (pos.cell == PATH_EXT_OFF_MESH)
            return;
        // The whole move projected onto the wall.
        const double length2 = lx * lx + ly * ly;
        // The distance already walked is not subtracted: direction (30,40) along the wall
        // (0,0)-(10,0) gives k = 3 and a slide of (30,0). A wall without length gives no slide.
        const double k = length2 > 0 ? (lx * dx + ly * dy) / length2 : 0;
        dx = lx * k, dy = ly * k;
        // Tested with the rounded slide because the next leg rounds its target too.
        if (WrongSide(line, pos.x + double(Nearest(dx)), pos.y + double(Nearest(dy))))
            StepOff(line, &dx, &dy);
    }
}
