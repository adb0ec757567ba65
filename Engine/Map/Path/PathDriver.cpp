// The path build driver: the planes step of the Path chunk's conversion.
// It collects every plane's input from the map (the terrain's walls from
// the flood, the seeds, the collision lines' and props' pathing vertices)
// and builds the planes in ascending order with one pairing table, since a
// plane's portals are trimmed against the planes built before it.
//
// Everything collected here is map data: a bad seed, vertex or plane order
// is dropped or fails the conversion with a log line, never an assertion.
// Two portals of one pair id on one plane would make the import refuse the
// chunk, so the collection keeps the first and makes the others walls.
#include "Engine/Map/Path/PathBuild.h"

#include "Base/Rtl/Log.h"
#include "Engine/Map/MapChunk.h"
#include "Engine/Map/MsProgress.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>
#include <vector>

using namespace IPath;

namespace {

// Halves away from zero, then truncated to a multiple of 4.
double SnapSeed(float v) {
    const double q = std::round(double(v));
    return 4.0 * double(int16_t(int32_t(q) / 4));
}

bool SeedInRange(float v) {
    return std::isfinite(v) && v < PATH_BUILD_COORD_LIMIT && v > -PATH_BUILD_COORD_LIMIT;
}

}  // namespace

bool IPath::PathCollectSegments(const PathBloatInputs& in, const Coord2f* seeds, uint32_t seedCount,
                                PathCollected* out) {
    // Seeds the builder could not take are dropped before the flood sees them.
    std::vector<float> goodSeeds;
    uint32_t badSeeds = 0;
    for (uint32_t i = 0; i < seedCount; ++i) {
        if (SeedInRange(seeds[i].x) && SeedInRange(seeds[i].y))
            goodSeeds.push_back(seeds[i].x), goodSeeds.push_back(seeds[i].y);
        else if (!badSeeds++)
            LogMsg(LOG_ERROR,
                   "Path chunk of map %08x: a seed point at (%g, %g) is not within +-131071; "
                   "dropped",
                   in.mapKey, double(seeds[i].x), double(seeds[i].y));
    }

    std::vector<float> lines;
    for (uint32_t i = 0; i < in.linePointCount; ++i)
        lines.push_back(in.linePoints[i].x), lines.push_back(in.linePoints[i].y);
    const PathFloodInputs flood{in.mapKind,
                                in.samples.x,
                                in.samples.y,
                                in.heights,
                                in.rect.x0,
                                in.rect.y1,
                                (in.paramWord & 1) != 0,
                                goodSeeds.data(),
                                uint32_t(goodSeeds.size() / 2),
                                lines.data(),
                                uint32_t(lines.size() / 2)};
    PathFloodTerrain(flood, &out->segments);
    if (!out->segments.Count()) {
        LogMsg(LOG_ERROR,
               "Path chunk of map %08x not converted: no seed point reaches walkable terrain",
               in.mapKey);
        return false;
    }

    TArray<PathStartPoint> starts;
    for (size_t i = 0; i < goodSeeds.size(); i += 2)
        starts.Add(PathStartPoint{SnapSeed(goodSeeds[i]), SnapSeed(goodSeeds[i + 1]), 0});

    // Segments and portal candidates of the vertices; grouped below.
    struct Candidate {
        uint32_t segment;
        PathPortalInput portal;
    };
    TArray<PathSegment> segments;
    std::vector<Candidate> candidates;
    std::unordered_set<uint32_t> pairKeys;
    uint32_t negative = 0, duplicates = 0, unpaired = 0, tooMany = 0;
    uint32_t lastPlane = 0;
    for (uint32_t i = 0; i < in.vertexCount; ++i) {
        const PathVertex& u = in.vertices[i];
        if (u.plane < 0) {
            ++negative;
            continue;
        }
        if (u.flags & PATH_VERTEX_START) {
            starts.Add(PathStartPoint{u.x, u.y, u.plane});
            continue;
        }
        if ((u.flags & PATH_VERTEX_END) || i + 1 == in.vertexCount)
            continue;
        const PathVertex& v = in.vertices[i + 1];
        const bool swapped = v.y > u.y || (v.y == u.y && v.x >= u.x);
        const PathVertex& a = swapped ? v : u;
        const PathVertex& b = swapped ? u : v;
        PathSegment s{a.x, a.y, b.x, b.y, double(b.x) - a.x, double(b.y) - a.y, uint16_t(u.plane),
                      -1};
        if (s.dx == 0 && s.dy == 0) {
            LogMsg(LOG_DEBUG, "Degenerate pathing segment at (%g, %g)", s.x0, s.y0);
            continue;
        }
        lastPlane = std::max(lastPlane, uint32_t(u.plane));
        if (u.flags & PATH_VERTEX_PORTAL) {
            const uint32_t plane = uint32_t(u.plane);
            if (!pairKeys.insert(plane << 16 | u.pairId).second) {
                ++duplicates;
            } else {
                const uint8_t sides =
                    uint8_t(((u.flags & PATH_VERTEX_SIDE_A) ? (swapped ? 2 : 1) : 0) |
                            ((u.flags & PATH_VERTEX_SIDE_B) ? (swapped ? 1 : 2) : 0));
                candidates.push_back(
                    {segments.Count(), {uint16_t(plane), u.otherMap, u.pairId, sides}});
            }
        }
        segments.Add(s);
    }
    // A portal must lead to a plane that has segments, and the portal of
    // its pair id there must lead back (the import pairs them by key).
    std::unordered_map<uint32_t, uint16_t> leadsTo;
    for (const Candidate& k : candidates)
        leadsTo[uint32_t(k.portal.plane) << 16 | k.portal.pairId] = k.portal.otherMap;
    TArray<PathPortalInput> portals;
    std::vector<uint32_t> portalCounts(lastPlane + 1, 0);
    for (const Candidate& k : candidates) {
        const PathPortalInput& p = k.portal;
        const auto partner = leadsTo.find(uint32_t(p.otherMap) << 16 | p.pairId);
        if (p.otherMap > lastPlane ||
            (p.otherMap != p.plane && partner != leadsTo.end() && partner->second != p.plane)) {
            ++unpaired;
        } else if (portalCounts[p.plane] >= 0x7FFF) {
            ++tooMany;
        } else {
            segments[k.segment].portal = int16_t(portalCounts[p.plane]++);
            portals.Add(p);
        }
    }
    if (negative)
        LogMsg(LOG_ERROR, "Path chunk of map %08x: %u pathing vertices of negative planes dropped",
               in.mapKey, negative);
    if (duplicates)
        LogMsg(LOG_ERROR,
               "Path chunk of map %08x: %u portals repeat a pair id of their plane; made walls",
               in.mapKey, duplicates);
    if (unpaired)
        LogMsg(LOG_ERROR,
               "Path chunk of map %08x: %u portals lead to no plane or to a portal leading "
               "elsewhere; made walls",
               in.mapKey, unpaired);
    if (tooMany)
        LogMsg(LOG_ERROR, "Path chunk of map %08x: %u portals past 32,767 on a plane; made walls",
               in.mapKey, tooMany);

    // Grouped by plane, each plane's own order kept (portal indices count
    // within the plane, so they stay right).
    auto byPlane = [](const auto& x, const auto& y) { return x.mapIndex < y.mapIndex; };
    std::stable_sort(segments.begin(), segments.end(), byPlane);
    std::stable_sort(
        portals.begin(), portals.end(),
        [](const PathPortalInput& x, const PathPortalInput& y) { return x.plane < y.plane; });
    std::stable_sort(
        starts.begin(), starts.end(),
        [](const PathStartPoint& x, const PathStartPoint& y) { return x.plane < y.plane; });
    // The terrain's walls open plane 0, before the vertices' plane-0 walls.
    out->segments.Append(segments.Ptr(), segments.Count());
    out->portals.Append(portals.Ptr(), portals.Count());
    out->starts.Append(starts.Ptr(), starts.Count());
    return true;
}

bool IPath::PathBuildPlanes(const PathCollected& c, uint32_t planePropCount, uint32_t mapKey,
                            MsProgress* progress, TArray<uint8_t>* out) {
    // The planes reuse the thread's build storage; a whole map's worth is
    // not kept once the conversion is over.
    struct ReleaseAtEnd {
        ReleaseAtEnd() = default;
        ReleaseAtEnd(const ReleaseAtEnd&) = delete;
        ReleaseAtEnd& operator=(const ReleaseAtEnd&) = delete;
        ~ReleaseAtEnd() {
            PathBuildReleaseScratch();
        }
    } release;
    const uint32_t countAt = out->Count();
    MsPutU32(out, 0);
    PathPairingTable pairs;
    uint32_t built = 0;
    uint32_t seg = 0, portal = 0, start = 0;
    const uint32_t segCount = c.segments.Count();
    bool ok = true;
    for (uint32_t k = 0; seg < segCount; ++k) {
        if (c.segments[seg].mapIndex != k) {
            LogMsg(LOG_ERROR,
                   "Path chunk of map %08x not converted: plane %u has no segments but plane %u "
                   "follows",
                   mapKey, k, uint32_t(c.segments[seg].mapIndex));
            ok = false;
            break;
        }
        const uint32_t segFirst = seg;
        while (seg < segCount && c.segments[seg].mapIndex == k)
            ++seg;
        while (portal < c.portals.Count() && c.portals[portal].plane < k)
            ++portal;
        const uint32_t portalFirst = portal;
        while (portal < c.portals.Count() && c.portals[portal].plane == k)
            ++portal;
        while (start < c.starts.Count() && c.starts[start].plane < int32_t(k))
            ++start;
        const uint32_t startFirst = start;
        while (start < c.starts.Count() && c.starts[start].plane == int32_t(k))
            ++start;
        const PathPlaneInput input{k,
                                   c.segments.Ptr() + segFirst,
                                   seg - segFirst,
                                   c.portals.Ptr() + portalFirst,
                                   portal - portalFirst,
                                   c.starts.Ptr() + startFirst,
                                   start - startFirst};
        if (progress)
            progress->PushTask(k == 0 ? 1.0f : 0.0f);
        const bool planeOk = PathBuildPlane(input, &pairs, k == 0 ? progress : nullptr, out);
        if (progress)
            progress->PopTask();
        if (!planeOk) {
            LogMsg(LOG_ERROR, "Failed to build path map for map index %d", int(k));
            ok = false;
            break;
        }
        ++built;
    }
    if (!ok)
        return false;
    const uint8_t bytes[4] = {uint8_t(built), uint8_t(built >> 8), uint8_t(built >> 16),
                              uint8_t(built >> 24)};
    std::copy(bytes, bytes + 4, out->Ptr() + countAt);
    if (built < planePropCount) {
        LogMsg(LOG_ERROR,
               "This map has %u pathable props but only %u pathing maps were built. This can "
               "happen when there are props that have nothing but degenerate pathing segments. "
               "Check for props that have been placed in ways that would invalidate their "
               "pathing.  For example a horizontal walkable plane that has been rotated making "
               "it vertical would cause this error.Check MapEdit.log for the locations of the "
               "degenerate pathing data.",
               planePropCount, built);
        return false;
    }
    return true;
}
