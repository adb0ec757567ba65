// Inputs of the path-map builder for its tests, fuzz target and benchmark:
// planes of wall segments made from polygons (each edge oriented upper end
// first), portal records and start points; the planes built in order with
// one pairing table and wrapped into the Path chunk's bloat form, which
// PathImport reads; and seeded random fields of non-crossing polygons with
// holes whose free area and membership are known.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Map/MapChunk.h"
#include "Engine/Map/Path/PathBuild.h"
#include "Engine/Map/Path/PathChunk.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

struct PbkPoint {
    double x, y;
};

struct PbkPlane {
    std::vector<IPath::PathSegment> segments;
    std::vector<IPath::PathPortalInput> portals;
    std::vector<IPath::PathStartPoint> starts;
    uint32_t index = 0;

    // The segment from a to b, upper end first; portal -1 for a wall.
    void Segment(PbkPoint a, PbkPoint b, int16_t portal = -1) {
        if (b.y > a.y || (b.y == a.y && b.x > a.x))
            std::swap(a, b);
        segments.push_back({a.x, a.y, b.x, b.y, b.x - a.x, b.y - a.y, uint16_t(index), portal});
    }
    // Every edge of the closed polygon.
    void Polygon(const std::vector<PbkPoint>& p) {
        for (size_t i = 0; i < p.size(); ++i)
            Segment(p[i], p[(i + 1) % p.size()]);
    }
    void Rect(double x0, double y0, double x1, double y1) {
        Polygon({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
    }
    int16_t Portal(uint16_t otherMap, uint16_t pairId, uint8_t sideFlags = 0) {
        portals.push_back({uint16_t(index), otherMap, pairId, sideFlags});
        return int16_t(portals.size() - 1);
    }
    void Start(double x, double y) {
        starts.push_back({x, y, int16_t(index)});
    }
    IPath::PathPlaneInput Input() const {
        return {index,
                segments.data(),
                uint32_t(segments.size()),
                portals.data(),
                uint32_t(portals.size()),
                starts.data(),
                uint32_t(starts.size())};
    }
};

// Builds the planes in order into the bloat form; false when a plane fails
// (*chunk then holds what was written up to it).
inline bool PbkBuildChunk(const std::vector<PbkPlane>& planes, std::vector<uint8_t>* chunk) {
    TArray<uint8_t> out;
    const uint32_t stage = MAP_STAGE_BLOAT;
    uint32_t at;
    MsPutU32(&out, IPath::PATH_MAGIC), MsPutU32(&out, IPath::PATH_VERSION), MsPutU32(&out, 1);
    MsChunkWrite(stage, IPath::PATH_TAG_SEEDS, 0, &at, &out);
    MsPutU16(&out, 0);
    MsChunkEnd(stage, at, &out);
    MsChunkWrite(stage, IPath::PATH_TAG_PLANES, 0, &at, &out);
    MsPutU32(&out, uint32_t(planes.size()));
    IPath::PathPairingTable pairs;
    bool ok = true;
    for (const PbkPlane& p : planes)
        if (!(ok = IPath::PathBuildPlane(p.Input(), &pairs, nullptr, &out)))
            break;
    MsChunkEnd(stage, at, &out);
    MsChunkWrite(stage, IPath::PATH_TAG_PROPS, 0, &at, &out);
    MsPutU16(&out, uint16_t(planes.size()));
    for (size_t i = 0; i < planes.size(); ++i)
        MsPutU16(&out, uint16_t(i));
    MsChunkEnd(stage, at, &out);
    MsChunkWrite(stage, IPath::PATH_TAG_GRID, 0, &at, &out);
    PathWriteObstacleGrid(IPath::ObstacleGrid{}, &out);
    MsChunkEnd(stage, at, &out);
    MsChunkWrite(stage, IPath::PATH_TAG_CHECKSUM, 0, &at, &out);
    MsPutU32(&out, 0);
    out.Add(0);
    MsChunkEnd(stage, at, &out);
    MsChunkWrite(stage, MS_CHUNK_TAG_END, 0, &at, &out);
    MsChunkEnd(stage, at, &out);
    chunk->assign(out.begin(), out.end());
    return ok;
}

// A field: an outer star-shaped polygon around the origin with holes
// (star-shaped polygons and axis-aligned rectangles) in disjoint discs well
// inside it, integer vertices; its edges shuffled.
struct PbkField {
    std::vector<PbkPoint> outer;
    std::vector<std::vector<PbkPoint>> holes;
    PbkPlane plane;

    static double Area(const std::vector<PbkPoint>& p) {
        double a = 0;
        for (size_t i = 0; i < p.size(); ++i) {
            const PbkPoint &u = p[i], &v = p[(i + 1) % p.size()];
            a += u.x * v.y - v.x * u.y;
        }
        return std::fabs(a) / 2;
    }
    static bool Inside(const std::vector<PbkPoint>& p, PbkPoint q) {
        bool in = false;
        for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
            if ((p[i].y > q.y) != (p[j].y > q.y) &&
                q.x < (p[j].x - p[i].x) * (q.y - p[i].y) / (p[j].y - p[i].y) + p[i].x)
                in = !in;
        }
        return in;
    }
    // Distance from q to the nearest edge of p.
    static double EdgeDistance(const std::vector<PbkPoint>& p, PbkPoint q) {
        double best = 1e300;
        for (size_t i = 0; i < p.size(); ++i) {
            const PbkPoint &a = p[i], &b = p[(i + 1) % p.size()];
            const double dx = b.x - a.x, dy = b.y - a.y;
            double t = ((q.x - a.x) * dx + (q.y - a.y) * dy) / (dx * dx + dy * dy);
            t = std::clamp(t, 0.0, 1.0);
            best = std::min(best, std::hypot(q.x - a.x - t * dx, q.y - a.y - t * dy));
        }
        return best;
    }
    double FreeArea() const {
        double a = Area(outer);
        for (const auto& h : holes)
            a -= Area(h);
        return a;
    }
    bool Free(PbkPoint q) const {
        if (!Inside(outer, q))
            return false;
        for (const auto& h : holes)
            if (Inside(h, q))
                return false;
        return true;
    }
    double WallDistance(PbkPoint q) const {
        double d = EdgeDistance(outer, q);
        for (const auto& h : holes)
            d = std::min(d, EdgeDistance(h, q));
        return d;
    }

    static std::vector<PbkPoint> Star(std::mt19937& rng, PbkPoint c, double rMin, double rMax,
                                      int corners) {
        std::uniform_real_distribution<double> radius(rMin, rMax);
        std::vector<PbkPoint> p;
        for (int i = 0; i < corners; ++i) {
            const double angle = 2 * M_PI * i / corners;
            const double r = radius(rng);
            const PbkPoint v{std::round(c.x + r * std::cos(angle)),
                             std::round(c.y + r * std::sin(angle))};
            if (p.empty() || v.x != p.back().x || v.y != p.back().y)
                p.push_back(v);
        }
        if (p.size() > 1 && p.back().x == p.front().x && p.back().y == p.front().y)
            p.pop_back();
        return p;
    }

    // About `holes` holes in an outer polygon of radius about `size`.
    static PbkField Make(uint32_t seed, int holeCount, double size, int outerCorners) {
        std::mt19937 rng(seed);
        PbkField f;
        f.outer = Star(rng, {0, 0}, 0.8 * size, size, outerCorners);
        std::vector<std::pair<PbkPoint, double>> discs;
        std::uniform_real_distribution<double> coord(-0.55 * size, 0.55 * size);
        std::uniform_real_distribution<double> discRadius(std::max(3.0, 0.02 * size),
                                                          std::max(4.0, 0.08 * size));
        for (int tries = 0; int(f.holes.size()) < holeCount && tries < holeCount * 50; ++tries) {
            const PbkPoint c{coord(rng), coord(rng)};
            const double r = discRadius(rng);
            if (std::hypot(c.x, c.y) + r > 0.7 * size)
                continue;
            bool clear = true;
            for (const auto& d : discs)
                clear = clear && std::hypot(c.x - d.first.x, c.y - d.first.y) > r + d.second + 4;
            if (!clear)
                continue;
            discs.push_back({c, r});
            if (f.holes.size() % 3 == 2) {
                const double h = std::floor(r * 0.7);
                const double x0 = std::round(c.x - h), y0 = std::round(c.y - h);
                const double x1 = std::round(c.x + h), y1 = std::round(c.y + h * 0.5);
                f.holes.push_back({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
            } else {
                f.holes.push_back(Star(rng, c, 0.5 * r, r, 3 + int(rng() % 8)));
            }
        }
        f.plane.Polygon(f.outer);
        for (const auto& h : f.holes)
            f.plane.Polygon(h);
        std::shuffle(f.plane.segments.begin(), f.plane.segments.end(), rng);
        // A start point in the free area.
        for (;;) {
            const PbkPoint q{coord(rng), coord(rng)};
            if (f.Free(q) && f.WallDistance(q) > 1) {
                f.plane.Start(q.x, q.y);
                break;
            }
        }
        return f;
    }
};
