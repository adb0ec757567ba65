// A path engine for the tests of the external path-engine seam: its "tok"
// mesh is a rectangle of walkable ground with axis-aligned walls, given as
// little-endian int32 quads (the rectangle x0, y0, x1, y1 first, then one
// quad per wall). Positions inside the rectangle are on the mesh (cell 0);
// the height at (x, y) is -x / 10; the shortest path is the straight line
// when no wall crosses it; the first collision is the nearest wall the
// move properly crosses. It counts its calls and keeps the shape it got.
#pragma once

#include "Engine/Map/PathExt/PathExt.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

class PathExtGrid {
public:
    struct Wall {
        int32_t x0, y0, x1, y1;
    };

    PathExtGrid() {
        m_library = {this,        CreateRoot, CreateShape, LoadMesh,     PrepareCollision,
                     PreparePath, Position,   Height,      ShortestPath, FirstCollision,
                     ReleaseRoot};
        m_owner = this;
        PathExtSetLibrary(&m_library);
    }
    ~PathExtGrid() {
        PathExtSetLibrary(nullptr);
        m_owner = nullptr;
    }
    PathExtGrid(const PathExtGrid&) = delete;
    PathExtGrid& operator=(const PathExtGrid&) = delete;

    static std::vector<uint8_t> Mesh(const Wall& bounds, const std::vector<Wall>& walls) {
        std::vector<uint8_t> bytes(16 * (walls.size() + 1));
        std::memcpy(bytes.data(), &bounds, 16);
        if (!walls.empty())
            std::memcpy(bytes.data() + 16, walls.data(), 16 * walls.size());
        return bytes;
    }

    bool failRoot = false;
    int roots = 0, releases = 0, prepares = 0;
    std::string format;
    std::vector<int32_t> shape;
    std::vector<PathExtPosition> asked;  // every position asked for, z checked
    bool zWasRight = true;

private:
    struct GridMesh {
        Wall bounds;
        std::vector<Wall> walls;
    };
    struct Root {
        PathExtGrid* grid;
        PathExtErrorFn onError;
        void* handler;
        std::vector<GridMesh*> meshes;
    };

    static void* CreateRoot(void* user, PathExtErrorFn onError, void* handler) {
        PathExtGrid* g = static_cast<PathExtGrid*>(user);
        if (g->failRoot)
            return nullptr;
        ++g->roots;
        return new Root{g, onError, handler, {}};
    }
    static void* CreateShape(void* root, const int32_t* xy, uint32_t count) {
        Root* r = static_cast<Root*>(root);
        r->grid->shape.assign(xy, xy + 2 * count);
        return r;
    }
    static void* LoadMesh(void* root, const char* format, const uint8_t* data, uint32_t size) {
        Root* r = static_cast<Root*>(root);
        r->grid->format = format;
        if (size < 16 || size % 16) {
            r->onError(r->handler, "load", "the mesh is not whole quads");
            return nullptr;
        }
        GridMesh* m = new GridMesh{};
        std::memcpy(&m->bounds, data, 16);
        m->walls.resize(size / 16 - 1);
        if (size > 16)
            std::memcpy(m->walls.data(), data + 16, size - 16);
        r->meshes.push_back(m);
        return m;
    }
    static void PrepareCollision(void*, void*) {
        ++m_owner->prepares;
    }
    static void PreparePath(void*, void*) {
        m_owner->prepares += 10;
    }
    static PathExtPosition Position(void* mesh, int32_t x, int32_t y, int32_t z) {
        const GridMesh* m = static_cast<GridMesh*>(mesh);
        m_owner->asked.push_back({x, y, 0});
        m_owner->zWasRight &= z == PATH_EXT_Z;
        const bool on =
            x >= m->bounds.x0 && x <= m->bounds.x1 && y >= m->bounds.y0 && y <= m->bounds.y1;
        return {x, y, on ? 0 : PATH_EXT_OFF_MESH};
    }
    static float Height(void*, const PathExtPosition& at) {
        return -float(at.x) / 10.0f;
    }
    // t along a-b where it properly crosses the wall, or -1.
    static double Crossing(double ax, double ay, double bx, double by, const Wall& w) {
        const double rx = bx - ax, ry = by - ay, sx = double(w.x1) - w.x0, sy = double(w.y1) - w.y0;
        const double d = rx * sy - ry * sx;
        if (d == 0)
            return -1;
        const double t = ((w.x0 - ax) * sy - (w.y0 - ay) * sx) / d;
        const double u = ((w.x0 - ax) * ry - (w.y0 - ay) * rx) / d;
        return t > 0 && t <= 1 && u >= 0 && u <= 1 ? t : -1;
    }
    static int32_t ShortestPath(void* mesh, void*, const PathExtPosition& from,
                                const PathExtPosition& to, uint32_t capacity,
                                PathExtPosition* points) {
        const GridMesh* m = static_cast<GridMesh*>(mesh);
        for (const Wall& w : m->walls)
            if (Crossing(from.x, from.y, to.x, to.y, w) >= 0)
                return -1;
        const PathExtPosition way[2] = {from, to};
        for (uint32_t i = 0; i < 2 && i < capacity; ++i)
            points[i] = way[i];
        return 2;
    }
    static bool FirstCollision(void* mesh, void*, const PathExtPosition& from, int32_t x, int32_t y,
                               int32_t line[4]) {
        const GridMesh* m = static_cast<GridMesh*>(mesh);
        double best = 2;
        for (const Wall& w : m->walls) {
            const double t = Crossing(from.x, from.y, x, y, w);
            if (t >= 0 && t < best) {
                best = t;
                line[0] = w.x0, line[1] = w.y0, line[2] = w.x1, line[3] = w.y1;
            }
        }
        return best <= 1;
    }
    static void ReleaseRoot(void* root) {
        Root* r = static_cast<Root*>(root);
        ++r->grid->releases;
        for (GridMesh* m : r->meshes)
            delete m;
        delete r;
    }

    static inline PathExtGrid* m_owner = nullptr;
    PathExtLibrary m_library;
};
