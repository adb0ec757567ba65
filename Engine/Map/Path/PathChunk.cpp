// The Path chunk: the import of the bloat form into a path object, the
// conversion of the strip form into the bloat form, and the bloat writer.
// Formats in PathChunk.h.
//
// The chunk comes from map files and downloads, so the import trusts
// nothing it reads: every count is held to the bytes that remain before
// anything is sized from it, every index (neighbours, vertices, children,
// sinks, portal lists and runs, portal sides, other planes) is checked
// before it becomes a reference, a portal is paired at most once and only
// with one that leads back to its plane, and the first refusal logs one
// line, fails the import and frees everything.
// Cycles in a plane's query graph are not searched for: point location
// bounds its walk.
#include "Engine/Map/Path/PathChunk.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Crc32.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/MapChunk.h"
#include "Engine/Map/MsProgress.h"
#include "Engine/Map/Path/Path.h"
#include "Engine/Map/Path/PathBuild.h"
#include "Engine/Map/Zones/Zones.h"

#include <cstring>
#include <unordered_map>

using namespace IPath;

namespace {

// The readers and writers of the bloat form pass this stage. Reads from the strip form pass
// MAP_STAGE_STRIP explicitly, so a conversion step that does both must not mix the two.
constexpr uint32_t STAGE = MAP_STAGE_BLOAT;

// Returns false in every case, so a caller can log and fail in one expression, either as a return
// value or after an || that follows a failed read.
bool Refuse(const char* why) {
    LogMsg(LOG_ERROR, "Path chunk refused: %s", why);
    return false;
}

// The result is 64 bits wide so that it compares with count times size products that would wrap in
// 32 bits. The cursor must not be past end, or the difference would turn into a huge unsigned
// number and pass every check.
uint64_t PathChunkLeft(const uint8_t* cursor, const uint8_t* end) {
    return uint64_t(end - cursor);
}

// The import state shared by all planes.
struct PlaneImport {
    // One instance lives through the whole plane loop. The counters and pairs carry over from
    // plane to plane, while vertices holds only the current plane's list and is emptied after it.
    PathState* path;
    uint32_t index;  // the plane being read
    uint32_t nodeCounter;
    uint32_t trapezoidCounter;
    TArray<Coord2f> vertices;
    // Portal keys (plane * 65536 + pairId) to the portal that gave them.
    std::unordered_map<uint32_t, Portal*> pairs;
};

// The record's length is read and dropped. The readers take their extent from the plane header's
// counts or from fixed fields, and hold that against end themselves.
bool Record(const uint8_t** cursor, const uint8_t* end, uint32_t tag) {
    uint32_t length;
    return MsChunkRead(STAGE, cursor, end, tag, &length);
}

// The file stores only the root's type, not its index. That is enough because the writer puts the
// root at file index 0 of its array (see NodeIndex). An empty array gives a null root.
QueryNode* FirstOf(PathMap& m, uint32_t type) {
    switch (type) {
        case X_NODE:
            return m.xNodeCount ? &m.xNodes[0] : nullptr;
        case Y_NODE:
            return m.yNodeCount ? &m.yNodes[0] : nullptr;
        default:
            return m.sinkNodeCount ? &m.sinkNodes[0] : nullptr;
    }
}

// A single number carries both type and position, since each node type owns a band of indices.
// With yNodeCount 4, FIRST_Y_NODE_INDEX + 3 gives yNodes[3] and FIRST_Y_NODE_INDEX + 4 is refused.
// The child may not have been read yet: its array is already allocated, so its address is final.
bool ResolveChild(PathMap& m, uint32_t index, QueryNode** out) {
    // Tested before the bands, because the last band has no upper limit of its own and would
    // otherwise take this value for a sink index.
    if (index == NO_INDEX) {
        *out = nullptr;
    } else if (index < FIRST_Y_NODE_INDEX) {
        if (index - FIRST_X_NODE_INDEX >= m.xNodeCount)
            return Refuse("an X node child past the X nodes");
        *out = &m.xNodes[index - FIRST_X_NODE_INDEX];
    } else if (index < FIRST_SINK_NODE_INDEX) {
        if (index - FIRST_Y_NODE_INDEX >= m.yNodeCount)
            return Refuse("a Y node child past the Y nodes");
        *out = &m.yNodes[index - FIRST_Y_NODE_INDEX];
    } else {
        if (index - FIRST_SINK_NODE_INDEX >= m.sinkNodeCount)
            return Refuse("a sink node child past the sink nodes");
        *out = &m.sinkNodes[index - FIRST_SINK_NODE_INDEX];
    }
    return true;
}

// NO_INDEX is a valid answer here and means no neighbour on that side. As with children, the
// result may point at an element that is filled in later.
bool ResolveTrapezoid(PathMap& m, uint32_t index, Trapezoid** out) {
    if (index == NO_INDEX) {
        *out = nullptr;
        return true;
    }
    if (index >= m.trapezoidCount)
        return Refuse("a trapezoid neighbour past the trapezoids");
    *out = &m.trapezoids[index];
    return true;
}

// Reads the counts, allocates the arrays once, then fills them record by record in the order
// WritePlane emits. Vertices must come before the nodes that copy them, and the portal list before
// the portals that point into it. On failure the plane stays half filled and PathImport destroys
// the whole path.
bool ReadPlane(PlaneImport* st, const uint8_t** cursor, const uint8_t* end) {
    PathState* path = st->path;
    const uint32_t planeCount = path->staticData->map.Count();
    PathMap& m = path->staticData->map[st->index];

    uint32_t h[8];
    if (!Record(cursor, end, PATH_TAG_PLANE_HEADER))
        return Refuse("a plane header record is missing");
    for (uint32_t& v : h)
        if (!MsReadU32(cursor, end, &v))
            return Refuse("a plane header is short");
    // The order of these eight numbers is the file's and must match the list in WritePlane.
    // Portals come before portal trapezoids here, but after them in PathMapCounts below.
    const uint32_t starts = h[0], vertexCount = h[1], trapezoids = h[2], xNodes = h[3],
                   yNodes = h[4], sinkNodes = h[5], portals = h[6], portalTrapezoids = h[7];
    // Held to the bytes left before anything is sized from the counts.
    const uint64_t need = uint64_t(starts) * 8 + uint64_t(vertexCount) * 8 +
                          uint64_t(trapezoids) * sizeof(FileTrapezoid) + 1 + uint64_t(xNodes) * 16 +
                          uint64_t(yNodes) * 12 + uint64_t(sinkNodes) * 4 +
                          uint64_t(portalTrapezoids) * 4 + uint64_t(portals) * sizeof(FilePortal) +
                          9 * MS_CHUNK_HEADER_BYTES;
    // The sum is the least the rest of the plane can take: the element bytes, 1 byte for the root
    // type and nine record headers, from the start points to the portals. One X node, its 2
    // vertices and 2 sinks need 16 + 16 + 8 bytes before trapezoids, root and headers. The
    // products are 64-bit, so a large count cannot wrap to a small need.
    if (need > PathChunkLeft(*cursor, end))
        return Refuse("a plane's counts pass the chunk");
    // A count equal to NO_PORTAL is still allowed, because the highest index is then NO_PORTAL - 1
    // and does not collide with the marker.
    if (portals > NO_PORTAL)
        return Refuse("a plane has more portals than a trapezoid can name");
    const PathMapCounts counts{starts,    trapezoids,       xNodes, yNodes,
                               sinkNodes, portalTrapezoids, portals};
    // Every element but the portals' pairs is written below.
    if (!PathMapAllocate(&m, counts, false))
        return Refuse("a plane's arrays do not fit in memory");
    st->vertices.SetCount(vertexCount);

    if (!Record(cursor, end, PATH_TAG_STARTS))
        return Refuse("the start point record is missing");
    for (uint32_t i = 0; i < starts; ++i)
        if (!MsReadF32(cursor, end, &m.starts[i].x) || !MsReadF32(cursor, end, &m.starts[i].y))
            return Refuse("the start points are short");
    if (!Record(cursor, end, PATH_TAG_VERTICES))
        return Refuse("the vertex record is missing");
    // The copy below has no bound of its own, so the bytes are checked again after Record has
    // moved the cursor.
    if (PathChunkLeft(*cursor, end) < uint64_t(vertexCount) * sizeof(Coord2f))
        return Refuse("the vertices are short");
    static_assert(sizeof(Coord2f) == 8, "vertices are read in place");
    if (vertexCount)
        std::memcpy(st->vertices.Ptr(), *cursor, size_t(vertexCount) * sizeof(Coord2f));
    *cursor += size_t(vertexCount) * sizeof(Coord2f);

    if (!Record(cursor, end, PATH_TAG_TRAPEZOIDS))
        return Refuse("the trapezoid record is missing");
    if (PathChunkLeft(*cursor, end) < uint64_t(trapezoids) * sizeof(FileTrapezoid))
        return Refuse("the trapezoids are short");
    for (uint32_t i = 0; i < trapezoids; ++i) {
        // Copied into a local rather than read through a cast pointer, since nothing guarantees
        // that the cursor is aligned for the struct.
        FileTrapezoid f;
        std::memcpy(&f, *cursor, sizeof f);
        *cursor += sizeof f;
        Trapezoid& t = m.trapezoids[i];
        // Trapezoid ids start at 0 and run on across the planes. The counter's final value
        // therefore doubles as the total that ImportPlanes stores.
        t.id = st->trapezoidCounter++;
        for (int k = 0; k < 2; ++k)
            if (!ResolveTrapezoid(m, f.above[k], &t.above[k]) ||
                !ResolveTrapezoid(m, f.below[k], &t.below[k]))
                return false;
        // The portals themselves are read last, so only the index is kept here. Checking it
        // against the header's count is enough, as the portal array has exactly that size.
        if ((f.portalLeft != NO_PORTAL && f.portalLeft >= portals) ||
            (f.portalRight != NO_PORTAL && f.portalRight >= portals))
            return Refuse("a trapezoid names a portal past the portals");
        t.portalLeft = f.portalLeft;
        t.portalRight = f.portalRight;
        t.xTopLeft = f.xTopLeft, t.xTopRight = f.xTopRight, t.yTop = f.yTop;
        t.xBottomLeft = f.xBottomLeft, t.xBottomRight = f.xBottomRight, t.yBottom = f.yBottom;
    }

    uint8_t rootType;
    if (!Record(cursor, end, PATH_TAG_ROOT) || !MsReadU8(cursor, end, &rootType))
        return Refuse("the root record is missing");
    // The test relies on SINK_NODE being the highest node type. FirstOf would otherwise treat an
    // unknown type as a sink through its default case.
    if (rootType > SINK_NODE)
        return Refuse("the root type is no node type");
    // A null root is not refused here. WritePlane writes a plane without a root as SINK_NODE, and
    // with no sink nodes it comes back as null.
    m.root = FirstOf(m, rootType);

    // Each record's elements are held to the bytes left once, then read in
    // place.
    if (!Record(cursor, end, PATH_TAG_X_NODES))
        return Refuse("the X node record is missing");
    if (PathChunkLeft(*cursor, end) < uint64_t(xNodes) * 16)
        return Refuse("the X nodes are short");
    for (uint32_t i = 0; i < xNodes; ++i, *cursor += 16) {
        // An X node takes 16 bytes: two vertex indices, then two child indices.
        const uint8_t* p = *cursor;
        const uint32_t v0 = MsGetU32(p), v1 = MsGetU32(p + 4);
        if (v0 >= vertexCount || v1 >= vertexCount)
            return Refuse("an X node names a vertex past the vertices");
        XNode& n = m.xNodes[i];
        n.type = X_NODE;
        // Node ids start at 1, because the counter is raised before use. They run through the X, Y
        // and sink nodes of one plane and on into the next.
        n.id = ++st->nodeCounter;
        const Coord2f a = st->vertices[v0], b = st->vertices[v1];
        // The segment is kept as an origin and a delta, not as two ends: vertices (2, 3) and (5,
        // 7) give x0 2, y0 3, dx 3, dy 4. WritePlane adds the delta back to get the second vertex.
        n.x0 = a.x, n.y0 = a.y, n.dx = b.x - a.x, n.dy = b.y - a.y;
        if (!ResolveChild(m, MsGetU32(p + 8), &n.child0) ||
            !ResolveChild(m, MsGetU32(p + 12), &n.child1))
            return false;
    }
    if (!Record(cursor, end, PATH_TAG_Y_NODES))
        return Refuse("the Y node record is missing");
    if (PathChunkLeft(*cursor, end) < uint64_t(yNodes) * 12)
        return Refuse("the Y nodes are short");
    for (uint32_t i = 0; i < yNodes; ++i, *cursor += 12) {
        const uint8_t* p = *cursor;
        // A Y node takes 12 bytes: one vertex index and two child indices. The vertex is copied,
        // so the node does not depend on st->vertices, which is emptied after the plane.
        const uint32_t v = MsGetU32(p);
        if (v >= vertexCount)
            return Refuse("a Y node names a vertex past the vertices");
        YNode& n = m.yNodes[i];
        n.type = Y_NODE;
        n.id = ++st->nodeCounter;
        n.x = st->vertices[v].x, n.y = st->vertices[v].y;
        if (!ResolveChild(m, MsGetU32(p + 4), &n.child0) ||
            !ResolveChild(m, MsGetU32(p + 8), &n.child1))
            return false;
    }
    if (!Record(cursor, end, PATH_TAG_SINK_NODES))
        return Refuse("the sink node record is missing");
    if (PathChunkLeft(*cursor, end) < uint64_t(sinkNodes) * 4)
        return Refuse("the sink nodes are short");
    for (uint32_t i = 0; i < sinkNodes; ++i, *cursor += 4) {
        const uint32_t index = MsGetU32(*cursor);
        // Unlike a neighbour, a sink has no branch for NO_INDEX: it must name a real trapezoid.
        if (index >= trapezoids)
            return Refuse("a sink node names a trapezoid past the trapezoids");
        SinkNode& n = m.sinkNodes[i];
        n.type = SINK_NODE;
        n.id = ++st->nodeCounter;
        n.trapezoid = &m.trapezoids[index];
    }
    if (!Record(cursor, end, PATH_TAG_PORTAL_LIST))
        return Refuse("the portal list record is missing");
    if (PathChunkLeft(*cursor, end) < uint64_t(portalTrapezoids) * 4)
        return Refuse("the portal list is short");
    for (uint32_t i = 0; i < portalTrapezoids; ++i, *cursor += 4) {
        const uint32_t index = MsGetU32(*cursor);
        if (index >= trapezoids)
            return Refuse("the portal list names a trapezoid past the trapezoids");
        m.portalTrapezoids[i] = &m.trapezoids[index];
    }

    if (!Record(cursor, end, PATH_TAG_PORTALS))
        return Refuse("the portal record is missing");
    if (PathChunkLeft(*cursor, end) < uint64_t(portals) * sizeof(FilePortal))
        return Refuse("the portals are short");
    for (uint32_t i = 0; i < portals; ++i) {
        FilePortal f;
        std::memcpy(&f, *cursor, sizeof f);
        *cursor += sizeof f;
        // The run may end exactly at the end of the list: first 3 with count 2 fits a list of 5
        // and is refused for a list of 4. An empty run may start at the very end.
        if (uint32_t(f.first) + f.trapezoidCount > portalTrapezoids)
            return Refuse("a portal's run passes the portal list");
        if (f.otherMap >= planeCount)
            return Refuse("a portal leads to a plane past the planes");
        Portal& p = m.portals[i];
        p.map = uint16_t(st->index);
        p.otherMap = f.otherMap;
        p.flags = f.flags;
        p.trapezoidCount = f.trapezoidCount;
        p.trapezoids = m.portalTrapezoids + f.first;
        // Partners share a pairId, and each registers under its own plane, so the search uses the
        // other plane's key. A portal of plane 0 leading to plane 2 with id 7 looks for 2 * 65536
        // + 7 = 131079, finds nothing and registers as 7. When plane 2's portal with id 7 arrives,
        // it looks for 7 and finds it.
        const auto found = st->pairs.find(uint32_t(f.otherMap) * 65536u + f.pairId);
        Portal* partner = found == st->pairs.end() ? nullptr : found->second;
        // Registered only after the search, or a portal leading to its own plane would find
        // itself. The partner pointer has already been taken out, because this insertion can
        // rehash the map and invalidate the iterator.
        st->pairs[st->index * 65536u + f.pairId] = &p;
        if (partner) {
            // The link is set on both ends at once, so a partner that already has a pair belongs
            // to an earlier portal. This test needs the pairs to start out null, which this loop
            // does not see to itself.
            if (partner->pair)
                return Refuse("a portal is paired twice");
            // The key proves only that the partner lies in the plane this portal leads to. This
            // checks the way back.
            if (partner->otherMap != st->index)
                return Refuse("a portal pairs with one that leads to another plane");
            partner->pair = &p;
            p.pair = partner;
        }
    }
    return true;
}

// --- Import steps ---

bool ChunkImportHeader(PathState*, const uint8_t** cursor, const uint8_t* end) {
    // The bloat header has a 32-bit version, while the strip header read by ChunkBloatHeader has a
    // one-byte version.
    uint32_t magic, version, sequence;
    if (!MsReadU32(cursor, end, &magic) || !MsReadU32(cursor, end, &version) ||
        !MsReadU32(cursor, end, &sequence))
        return Refuse("the header is short");
    if (magic != PATH_MAGIC || version != PATH_VERSION)
        return Refuse("wrong magic or version");
    if (sequence == PATH_SEQUENCE_FAST_SAVE)
        return Refuse("a fast-save chunk has no planes to load");
    return true;
}

bool ImportSeeds(PathState*, const uint8_t** cursor, const uint8_t* end) {
    // The import makes no use of the seed points, so the record is stepped over by position and no
    // tag is given. Refuse runs only when the skip fails.
    return MsChunkSkip(STAGE, cursor, end) || Refuse("the seed point record is short");
}

bool ImportPlanes(PathState* path, const uint8_t** cursor, const uint8_t* end) {
    StaticData& data = *path->staticData;
    uint32_t count;
    if (!Record(cursor, end, PATH_TAG_PLANES) || !MsReadU32(cursor, end, &count))
        return Refuse("the plane record is missing");
    // Later steps count on at least one plane: ChunkImportProps writes to plane 0 without a test.
    if (count == 0)
        return Refuse("no planes");
    // Portals name their planes in 16 bits.
    if (count > 65536)
        return Refuse("more planes than a portal can name");
    // Each plane takes at least its ten record headers and its counts.
    if (count > PathChunkLeft(*cursor, end) / (10 * MS_CHUNK_HEADER_BYTES + 32))
        return Refuse("the plane count passes the chunk");
    // The full count is set before the first plane is read, because ReadPlane checks a portal's
    // other plane against it, including planes still to come.
    data.map.SetCount(count);
    // Blanked up front, so that when a plane is refused, PathDestroy finds the planes after it
    // empty and not holding stray pointers.
    for (PathMap& m : data.map)
        m = PathMap{};
    PlaneImport st{path, 0, 0, 0, {}, {}};
    for (st.index = 0; st.index < count; ++st.index) {
        // Defaults for planes the prop list does not reach, since that list may be shorter than
        // the plane count.
        data.map[st.index].propIndex = data.map[st.index].propLayer = 0;
        if (!ReadPlane(&st, cursor, end))
            return false;
        st.vertices.SetCount(0);
    }
    data.trapezoidCount = st.trapezoidCounter;
    return true;
}

bool ChunkImportProps(PathState* path, const uint8_t** cursor, const uint8_t* end) {
    StaticData& data = *path->staticData;
    uint16_t count;
    if (!Record(cursor, end, PATH_TAG_PROPS) || !MsReadU16(cursor, end, &count))
        return Refuse("the prop record is missing");
    if (count > data.map.Count())
        return Refuse("more props than planes");
    // Checked once for the whole list, which is why the loop can ignore the result of MsReadU16.
    if (PathChunkLeft(*cursor, end) < uint64_t(count) * 2)
        return Refuse("the prop list is short");
    // Plane 0 belongs to no prop. Its entry in the list is still read to move the cursor, but its
    // value is not used.
    data.map[0].propIndex = data.map[0].propLayer = NO_PROP;
    uint16_t previous = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t value;
        MsReadU16(cursor, end, &value);
        if (i) {
            PathMap& m = data.map[i];
            m.propIndex = value;
            // Neighbouring planes with the same prop are its layers, counted from 0. The values 9,
            // 4, 4, 4, 6 give planes 1 to 3 prop 4 with layers 0, 1, 2 and plane 4 prop 6 with
            // layer 0. The i == 1 case keeps plane 1 from continuing plane 0, even if their values
            // are equal.
            m.propLayer = i == 1 || value != previous ? 0 : data.map[i - 1].propLayer + 1;
            PathAddPropPlane(&data, m.propIndex, m.propLayer, i);
        }
        previous = value;
    }
    return true;
}

bool ImportGrid(PathState* path, const uint8_t** cursor, const uint8_t* end) {
    if (!Record(cursor, end, PATH_TAG_GRID))
        return Refuse("the obstacle grid record is missing");
    return PathReadObstacleGrid(cursor, end, &path->staticData->grid) ||
           Refuse("the obstacle grid is short or a cell passes its entries");
}

bool ImportChecksum(PathState* path, const uint8_t** cursor, const uint8_t* end) {
    // The import does not compute a checksum. It takes over the verdict that the conversion stored
    // in the flag, and a mismatch is recorded without failing the import.
    uint32_t stored;
    uint8_t differs;
    if (!Record(cursor, end, PATH_TAG_CHECKSUM) || !MsReadU32(cursor, end, &stored) ||
        !MsReadU8(cursor, end, &differs))
        return Refuse("the checksum record is missing");
    path->staticData->mismatch = differs != 0;
    return true;
}

bool ChunkImportEnd(PathState*, const uint8_t** cursor, const uint8_t* end) {
    return Record(cursor, end, MS_CHUNK_TAG_END) || Refuse("the end record is missing");
}

using ImportStep = bool (*)(PathState*, const uint8_t**, const uint8_t*);
struct WeightedStep {
    ImportStep step;
    float weight;
};
// The steps share one cursor, so their order is the order of the records in the file. The weights
// are each step's share of the progress and add up to 1.
constexpr WeightedStep CHUNK_IMPORT_STEPS[] = {
    {ChunkImportHeader, 0.0f}, {ImportSeeds, 0.0f}, {ImportPlanes, 0.9f},
    {ChunkImportProps, 0.1f},  {ImportGrid, 0.0f},  {ImportChecksum, 0.0f},
    {ChunkImportEnd, 0.0f},
};

// --- Writing ---

void PutU8(TArray<uint8_t>* out, uint8_t v) {
    out->Add(v);
}
template <class T>
void PutRaw(TArray<uint8_t>* out, const T& v) {
    // Writes the object's bytes as they lie in memory, so T must have exactly the file's layout.
    // ReadPlane copies the same structs back with memcpy.
    out->Append(reinterpret_cast<const uint8_t*>(&v), sizeof v);
}

// Opens a record; its length is patched by Close.
uint32_t Open(TArray<uint8_t>* out, uint32_t tag) {
    // The record starts with length 0, and the returned position must reach Close once the body is
    // written. It is an offset and not a pointer, since the array may move as it grows. Records
    // nest, as the plane records do inside PATH_TAG_PLANES, so each needs its own position.
    uint32_t at;
    MsChunkWrite(STAGE, tag, 0, &at, out);
    return at;
}
void Close(TArray<uint8_t>* out, uint32_t at) {
    MsChunkEnd(STAGE, at, out);
}

// The inverse of ResolveTrapezoid. The pointer must lie in this plane's own array, or the
// subtraction has no meaning.
uint32_t IndexOf(const PathMap& m, const Trapezoid* t) {
    return t ? uint32_t(t - m.trapezoids) : NO_INDEX;
}

// The file index of a node: the root is swapped with the first of its
// array, so that the root is always first.
uint32_t NodeIndex(const PathMap& m, const QueryNode* n) {
    if (!n)
        return NO_INDEX;
    auto swapRoot = [&](uint32_t index) {
        if (!m.root || m.root->type != n->type)
            return index;
        // Each pointer is cast to its real node type before the subtraction, because the distance
        // has to be counted in elements of that array.
        const uint32_t rootIndex =
            n->type == X_NODE   ? uint32_t(static_cast<const XNode*>(m.root) - m.xNodes)
            : n->type == Y_NODE ? uint32_t(static_cast<const YNode*>(m.root) - m.yNodes)
                                : uint32_t(static_cast<const SinkNode*>(m.root) - m.sinkNodes);
        // With the root at 5, index 5 becomes 0, 0 becomes 5 and 3 stays 3. Arrays of the other
        // two types are left alone by the type test above.
        return index == rootIndex ? 0 : index == 0 ? rootIndex : index;
    };
    switch (n->type) {
        case X_NODE:
            return FIRST_X_NODE_INDEX + swapRoot(uint32_t(static_cast<const XNode*>(n) - m.xNodes));
        case Y_NODE:
            return FIRST_Y_NODE_INDEX + swapRoot(uint32_t(static_cast<const YNode*>(n) - m.yNodes));
        default:
            return FIRST_SINK_NODE_INDEX +
                   swapRoot(uint32_t(static_cast<const SinkNode*>(n) - m.sinkNodes));
    }
}

// The array position written at file index i (the root's swap undone).
template <class Node>
const Node& AtFileIndex(const PathMap& m, const Node* nodes, uint32_t i) {
    // Reads nodes[0], so the array must not be empty; the callers only get here with i below the
    // count. The swap is its own inverse: with the root at 5, file index 0 gives nodes[5] and file
    // index 5 gives nodes[0]. It must stay in step with NodeIndex, or child indices would name the
    // wrong nodes.
    if (m.root && m.root->type == nodes[0].type) {
        const uint32_t rootIndex = uint32_t(static_cast<const Node*>(m.root) - nodes);
        if (i == 0)
            return nodes[rootIndex];
        if (i == rootIndex)
            return nodes[0];
    }
    return nodes[i];
}

void WritePlane(const PathMap& m, const TArray<uint32_t>& pairIds, uint32_t pairBase,
                TArray<uint8_t>* out) {
    uint32_t at = Open(out, PATH_TAG_PLANE_HEADER);
    // The vertex list is rebuilt from the nodes and shared points are not merged. With 3 X nodes
    // and 2 Y nodes there are 8 vertices: X node 1 uses 2 and 3, Y node 1 uses 3 * 2 + 1 = 7.
    const uint32_t vertexCount = m.xNodeCount * 2 + m.yNodeCount;
    for (uint32_t v : {m.startCount, vertexCount, m.trapezoidCount, m.xNodeCount, m.yNodeCount,
                       m.sinkNodeCount, m.portalCount, m.portalTrapezoidCount})
        MsPutU32(out, v);
    Close(out, at);
    at = Open(out, PATH_TAG_STARTS);
    for (uint32_t i = 0; i < m.startCount; ++i)
        MsPutF32(out, m.starts[i].x), MsPutF32(out, m.starts[i].y);
    Close(out, at);
    // Vertices: two per X node, then one per Y node, in file order.
    at = Open(out, PATH_TAG_VERTICES);
    for (uint32_t i = 0; i < m.xNodeCount; ++i) {
        const XNode& n = AtFileIndex(m, m.xNodes, i);
        MsPutF32(out, n.x0), MsPutF32(out, n.y0);
        MsPutF32(out, n.x0 + n.dx), MsPutF32(out, n.y0 + n.dy);
    }
    for (uint32_t i = 0; i < m.yNodeCount; ++i) {
        const YNode& n = AtFileIndex(m, m.yNodes, i);
        MsPutF32(out, n.x), MsPutF32(out, n.y);
    }
    Close(out, at);
    at = Open(out, PATH_TAG_TRAPEZOIDS);
    for (uint32_t i = 0; i < m.trapezoidCount; ++i) {
        const Trapezoid& t = m.trapezoids[i];
        const FileTrapezoid f{{IndexOf(m, t.above[0]), IndexOf(m, t.above[1])},
                              {IndexOf(m, t.below[0]), IndexOf(m, t.below[1])},
                              t.portalLeft,
                              t.portalRight,
                              t.yTop,
                              t.yBottom,
                              t.xTopLeft,
                              t.xTopRight,
                              t.xBottomLeft,
                              t.xBottomRight};
        PutRaw(out, f);
    }
    Close(out, at);
    at = Open(out, PATH_TAG_ROOT);
    // Only the type is written, as the swap has already put the root first in its array.
    PutU8(out, uint8_t(m.root ? m.root->type : SINK_NODE));
    Close(out, at);
    at = Open(out, PATH_TAG_X_NODES);
    for (uint32_t i = 0; i < m.xNodeCount; ++i) {
        const XNode& n = AtFileIndex(m, m.xNodes, i);
        // These numbers match the vertex record only because both loops walk the nodes in the same
        // file order.
        MsPutU32(out, 2 * i), MsPutU32(out, 2 * i + 1);
        MsPutU32(out, NodeIndex(m, n.child0)), MsPutU32(out, NodeIndex(m, n.child1));
    }
    Close(out, at);
    at = Open(out, PATH_TAG_Y_NODES);
    for (uint32_t i = 0; i < m.yNodeCount; ++i) {
        const YNode& n = AtFileIndex(m, m.yNodes, i);
        MsPutU32(out, m.xNodeCount * 2 + i);
        MsPutU32(out, NodeIndex(m, n.child0)), MsPutU32(out, NodeIndex(m, n.child1));
    }
    Close(out, at);
    at = Open(out, PATH_TAG_SINK_NODES);
    for (uint32_t i = 0; i < m.sinkNodeCount; ++i)
        MsPutU32(out, IndexOf(m, AtFileIndex(m, m.sinkNodes, i).trapezoid));
    Close(out, at);
    at = Open(out, PATH_TAG_PORTAL_LIST);
    for (uint32_t i = 0; i < m.portalTrapezoidCount; ++i)
        MsPutU32(out, IndexOf(m, m.portalTrapezoids[i]));
    Close(out, at);
    at = Open(out, PATH_TAG_PORTALS);
    for (uint32_t i = 0; i < m.portalCount; ++i) {
        const Portal& p = m.portals[i];
        // The run's start is recovered from the pointer into the portal list, the reverse of what
        // ReadPlane does. pairIds is one flat array for all planes, and pairBase is where this
        // plane's portals begin.
        const FilePortal f{uint16_t(p.trapezoidCount), uint16_t(p.trapezoids - m.portalTrapezoids),
                           p.otherMap, uint16_t(pairIds[pairBase + i]), p.flags};
        PutRaw(out, f);
    }
    Close(out, at);
}

// --- Conversion steps ---

struct Conversion {
    // Passed from step to step: BloatSeeds fills seeds for BloatPlanes, and the plane and grid
    // steps fold their bytes into checksum, which BloatChecksum then compares.
    const PathBloatInputs* inputs;
    MsProgress* progress;
    TArray<Coord2f> seeds;
    uint32_t checksum;
};

bool ChunkBloatHeader(Conversion*, const uint8_t** cursor, const uint8_t* end,
                      TArray<uint8_t>* out) {
    uint32_t magic, sequence;
    uint8_t version;
    if (!MsReadU32(cursor, end, &magic) || !MsReadU8(cursor, end, &version) ||
        !MsReadU32(cursor, end, &sequence))
        return Refuse("the strip header is short");
    if (magic != PATH_MAGIC || version != PATH_VERSION)
        return Refuse("wrong magic or version in the strip header");
    // The version grows from one byte to four here. The sequence is passed through unchanged.
    MsPutU32(out, PATH_MAGIC), MsPutU32(out, PATH_VERSION), MsPutU32(out, sequence);
    return true;
}

bool BloatSeeds(Conversion* c, const uint8_t** cursor, const uint8_t* end, TArray<uint8_t>* out) {
    uint16_t count;
    // The size test comes before SetCount and covers the whole list, so the reads in the loop
    // below need no checks.
    if (!MsChunkRead(MAP_STAGE_STRIP, cursor, end, PATH_TAG_SEEDS, nullptr) ||
        !MsReadU16(cursor, end, &count) || PathChunkLeft(*cursor, end) < uint64_t(count) * 8)
        return Refuse("the strip seed points are missing or short");
    c->seeds.SetCount(count);
    for (Coord2f& p : c->seeds)
        MsReadF32(cursor, end, &p.x), MsReadF32(cursor, end, &p.y);
    const uint32_t at = Open(out, PATH_TAG_SEEDS);
    MsPutU16(out, count);
    for (const Coord2f& p : c->seeds)
        MsPutF32(out, p.x), MsPutF32(out, p.y);
    Close(out, at);
    return true;
}

bool BloatPlanes(Conversion* c, const uint8_t**, const uint8_t*, TArray<uint8_t>* out) {
    const PathBloatInputs& in = *c->inputs;
    PathCollected collected;
    c->progress->PushTask(0.2f);
    // Collecting takes 0.2 of this step's progress and building 0.8. Each task is popped before
    // its result is tested, so that a failure leaves the progress stack balanced.
    const bool collectedOk = PathCollectSegments(in, c->seeds.Ptr(), c->seeds.Count(), &collected);
    c->progress->PopTask();
    if (!collectedOk)
        return false;
    c->progress->PushTask(0.8f);
    const uint32_t at = Open(out, PATH_TAG_PLANES);
    const uint32_t body = out->Count();
    const bool built = PathBuildPlanes(collected, in.planePropCount, in.mapKey, c->progress, out);
    c->progress->PopTask();
    if (!built)
        return false;
    // Covers the record's body only, not its header, whose length is still 0 until Close patches
    // it. The prop record written below is not part of the checksum. Results are combined by XOR,
    // so the order of planes and grid does not affect the value.
    c->checksum ^= Crc32(0, out->Ptr() + body, out->Count() - body);
    Close(out, at);
    // The prop of every plane; no more than the planes built (checked by
    // the build), so it fits the record's u16 count.
    const uint32_t props = Open(out, PATH_TAG_PROPS);
    MsPutU16(out, uint16_t(in.planePropCount));
    for (uint32_t i = 0; i < in.planePropCount; ++i)
        MsPutU16(out, in.planeProps[i]);
    Close(out, props);
    return true;
}

bool BloatChecksum(Conversion* c, const uint8_t** cursor, const uint8_t* end,
                   TArray<uint8_t>* out) {
    uint32_t stored;
    uint8_t unused;
    if (!MsChunkRead(MAP_STAGE_STRIP, cursor, end, PATH_TAG_CHECKSUM, nullptr) ||
        !MsReadU32(cursor, end, &stored) || !MsReadU8(cursor, end, &unused))
        return Refuse("the strip checksum is missing or short");
    const uint32_t at = Open(out, PATH_TAG_CHECKSUM);
    MsPutU32(out, stored);
    // The flag is 1 when the strip's checksum differs from the one built up by the plane and grid
    // steps, so this step has to run after both. A difference does not stop the conversion;
    // ImportChecksum later turns the flag into mismatch.
    PutU8(out, stored != c->checksum);
    Close(out, at);
    return true;
}

bool ChunkBloatEnd(Conversion*, const uint8_t** cursor, const uint8_t* end, TArray<uint8_t>* out) {
    if (!MsChunkRead(MAP_STAGE_STRIP, cursor, end, MS_CHUNK_TAG_END, nullptr))
        return Refuse("the strip end record is missing");
    // Opened and closed at once, which leaves a record with an empty body.
    Close(out, Open(out, MS_CHUNK_TAG_END));
    return true;
}

// The obstacle grid from the zones' placements of level 2 and above.
bool BloatGrid(Conversion* c, const uint8_t**, const uint8_t*, TArray<uint8_t>* out) {
    // Without zones the list stays empty, but the grid record is still written, because ImportGrid
    // requires one.
    TArray<ZonePlacement> placements;
    if (c->inputs->zones)
        ZonesGetPlacements(c->inputs->zones, 2, true, &placements);
    const uint32_t at = Open(out, PATH_TAG_GRID);
    const uint32_t body = out->Count();
    PathBuildObstacleGrid(c->inputs->rect, placements.Ptr(), placements.Count(), c->inputs->mapKey,
                          out);
    c->checksum ^= Crc32(0, out->Ptr() + body, out->Count() - body);
    Close(out, at);
    return true;
}

using ConversionStep = bool (*)(Conversion*, const uint8_t**, const uint8_t*, TArray<uint8_t>*);
// The prop list (from the planes' build) joins the steps with the planes;
// nothing after the planes is reached while their step fails.
constexpr ConversionStep CONVERSION_STEPS[] = {ChunkBloatHeader, BloatSeeds,    BloatPlanes,
                                               BloatGrid,        BloatChecksum, ChunkBloatEnd};

}  // namespace

PathState* PathImport(const uint32_t key[4], uint32_t size, const uint8_t* data,
                      MsProgress* progress) {
    ASSERT_TEXT(data || !size, "bloatData || !bloatDataLength");
    PathState* path = PathCreate(key, 0, nullptr);
    const uint8_t* cursor = data;
    const uint8_t* end = data + size;
    bool ok = true;
    // One cursor runs through the steps, each starting where the last one stopped. The progress is
    // optional here, unlike in PathBloat, and is popped before the break so that it stays balanced
    // on failure.
    for (const WeightedStep& s : CHUNK_IMPORT_STEPS) {
        if (progress)
            progress->PushTask(s.weight);
        ok = s.step(path, &cursor, end);
        if (progress)
            progress->PopTask();
        if (!ok)
            break;
    }
    // Runs only once the planes, props and grid have been read, and can itself fail the import.
    if (ok)
        ok = PathPrepareQueries(path);
    if (!ok) {
        // The single exit for any failure, which is why the steps return without cleaning up after
        // themselves.
        PathDestroy(path);
        return nullptr;
    }
    return path;
}

bool PathBloat(const PathBloatInputs& inputs, uint32_t size, const uint8_t* data,
               MsProgress* progress, TArray<uint8_t>* output) {
    ASSERT_TEXT(data || !size, "stripData || !stripDataLength");
    ASSERT_TEXT(output, "buffer");
    ASSERT_TEXT(progress, "progress");
    Conversion c{&inputs, progress, {}, 0};
    const uint8_t* cursor = data;
    const uint8_t* end = data + size;
    // The plane and grid steps leave the strip cursor alone, as they work from the inputs and not
    // from a strip record. On failure the output keeps what was appended so far, so the caller
    // must not use it.
    for (ConversionStep step : CONVERSION_STEPS)
        if (!step(&c, &cursor, end, output))
            return false;
    return true;
}

void PathWriteBloat(const PathState& path, const PathBloatWriteInfo& info, TArray<uint8_t>* out) {
    const StaticData& data = *path.staticData;
    MsPutU32(out, PATH_MAGIC), MsPutU32(out, PATH_VERSION), MsPutU32(out, info.sequence);
    uint32_t at = Open(out, PATH_TAG_SEEDS);
    MsPutU16(out, uint16_t(data.startPoints.Count()));
    for (const Coord2f& p : data.startPoints)
        MsPutF32(out, p.x), MsPutF32(out, p.y);
    Close(out, at);

    // Pair ids: one per pair, a unique one for a portal without a pair.
    uint32_t total = 0;
    // Where each plane's portals start in the flat pairIds array: portal counts 2, 0, 3 give bases
    // 0, 2, 2 and a total of 5.
    TArray<uint32_t> base;
    for (const PathMap& m : data.map)
        base.Add(total), total += m.portalCount;
    TArray<uint32_t> pairIds;
    pairIds.SetCount(total);
    for (uint32_t& id : pairIds)
        id = NO_INDEX;
    uint32_t next = 0;
    for (uint32_t p = 0; p < data.map.Count(); ++p) {
        const PathMap& m = data.map[p];
        for (uint32_t i = 0; i < m.portalCount; ++i) {
            // Already numbered from the other end of the pair. NO_INDEX marks the entries that
            // still need an id.
            if (pairIds[base[p] + i] != NO_INDEX)
                continue;
            pairIds[base[p] + i] = next;
            const Portal* pair = m.portals[i].pair;
            if (pair && pair->map < data.map.Count()) {
                const PathMap& other = data.map[pair->map];
                // Both ends get the same number, which is what ReadPlane matches on. If plane 0
                // has portals A and B, and plane 1 has C paired with A, then A and C get 0 and B
                // gets 1.
                pairIds[base[pair->map] + uint32_t(pair - other.portals)] = next;
            }
            ++next;
        }
    }
    // The ids must be complete before the first plane is written, since they are handed out across
    // planes.
    at = Open(out, PATH_TAG_PLANES);
    MsPutU32(out, data.map.Count());
    for (uint32_t p = 0; p < data.map.Count(); ++p)
        WritePlane(data.map[p], pairIds, base[p], out);
    Close(out, at);

    at = Open(out, PATH_TAG_PROPS);
    // One entry per plane, including plane 0, whose value the import ignores. This record and the
    // ones below must keep the order of CHUNK_IMPORT_STEPS.
    MsPutU16(out, uint16_t(data.map.Count()));
    for (const PathMap& m : data.map)
        MsPutU16(out, uint16_t(m.propIndex));
    Close(out, at);
    at = Open(out, PATH_TAG_GRID);
    PathWriteObstacleGrid(data.grid, out);
    Close(out, at);
    at = Open(out, PATH_TAG_CHECKSUM);
    // The checksum and its flag are taken from the caller's info and not computed from the bytes
    // written here.
    MsPutU32(out, info.storedChecksum);
    PutU8(out, info.differs);
    Close(out, at);
    Close(out, Open(out, MS_CHUNK_TAG_END));
}
