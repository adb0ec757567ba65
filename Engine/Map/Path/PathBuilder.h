// The builder of one plane, shared by the insertion (PathBuild.cpp) and the
// finishing passes and records (PathBuildOutput.cpp). Only those two files
// include it.
#pragma once

#include "Engine/Map/Path/PathBuild.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace IPath::Build {

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr uint8_t NODE_X = 0;
constexpr uint8_t NODE_Y = 1;
constexpr uint8_t NODE_SINK = 2;
// Node flags.
constexpr uint8_t NODE_REACHED = 1;
constexpr uint8_t NODE_DEAD = 2;
constexpr uint8_t NODE_PRUNE_VISIT = 4;
constexpr uint8_t NODE_WRITTEN = 8;
constexpr uint8_t NODE_DELETE_VISIT = 16;
constexpr uint8_t NODE_REMOVE = 32;      // a sink whose trapezoid the removal pass drops
constexpr uint8_t NODE_LIVE_KNOWN = 64;  // the dead test found it live
constexpr uint8_t NODE_QUEUED = 128;     // queued for deletion
constexpr uint16_t NO_PORTAL_INDEX = 0xFFFF;
constexpr int SIDE_LEFT = 0;
constexpr int SIDE_RIGHT = 1;

inline bool Near(double a, double b) {
    return std::fabs(a - b) <= PATH_BUILD_EPS;
}

struct Point {
    double x, y;
};

struct Vertex {
    THashLink<Vertex> link;
    double x, y;  // snapped
    uint32_t index;
    bool KeyEquals(const Point& p) const {
        return x == p.x && y == p.y;
    }
};

struct Trap;

struct Node {
    uint8_t type;
    uint8_t flags;
    uint32_t id;
    PathSegment seg;  // X node
    Point point;      // Y node
    Node* child[2];   // left, right (X); above, below (Y)
    Trap* trap;       // sink
    uint32_t number;  // file number, while writing
};

struct Trap {
    uint32_t id;
    uint32_t index;
    Trap* above[2];
    Trap* below[2];
    uint16_t portalLeft, portalRight;
    // The portal of that side was trimmed away (the segment still bounds).
    bool dropLeft, dropRight;
    const PathSegment* left;
    const PathSegment* right;
    double xTopLeft, xTopRight;
    Point top;
    double xBottomLeft, xBottomRight;
    Point bottom;
    Node* sink;
    Trap* prev;
    Trap* next;
};

struct Tag {
    Trap* trap;
    Tag* next;
};

struct Portal {
    uint16_t otherMap;
    uint16_t pairId;
    uint8_t flags;
    uint32_t count[2];
    Tag* chain[2];
    uint32_t runCount;
    uint32_t first;
};

// Everything a build grows, kept by each thread between its builds: the
// block pools are recycled and the arrays and the vertex table emptied
// keeping their storage, so a build no larger than an earlier one on the
// thread asks the heap for nothing but its output. One build at a time per
// thread (a build never starts another).
struct Scratch {
    CBlockAlloc trapPool;
    CBlockAlloc nodePool;
    CBlockAlloc vertexPool;
    CBlockAlloc segmentPool;
    CBlockAlloc tagPool;
    // After the pools: the table unlinks its entries when it goes.
    THashDeclare<Vertex, &Vertex::link> vertices;
    PathSplitTree tree;
    TArray<PathBreakpoint> breakpoints;
    TArray<Trap*> crossed;
    TArray<Trap*> leftPieces;
    TArray<Trap*> rightPieces;
    TArray<Portal> portals;
    TArray<Trap*> portalList;
    // The finishing passes' stacks and lists.
    TArray<Node*> nodeStack;
    TArray<Node*> expanded;
    TArray<Node*> removed;
    TArray<Node*> queue;
    TArray<Trap*> trapStack;
    TArray<Node*> xNodes;
    TArray<Node*> yNodes;
    TArray<Node*> sinks;
    bool inUse = false;

    Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    ~Scratch();
    // Empties everything for the next build, keeping the storage.
    void Reset();
};

class Builder {
public:
    Builder(const PathPlaneInput& input, PathPairingTable* pairs);
    Builder(const Builder&) = delete;
    Builder& operator=(const Builder&) = delete;
    ~Builder();

    // The one check of every invariant: false (logged once, the build
    // broken) when ok is false or a test broke the condition.
    bool Check(bool ok, const char* condition);
    bool Broken() const {
        return m_broken;
    }

    // --- Insertion (PathBuild.cpp) ---
    bool CheckInput();
    bool InsertAll(MsProgress* progress);
    Trap* Locate(double x, double y);
    Vertex* AddVertex(double x, double y);
    const Vertex* FindVertex(double x, double y) const;
    // T split at p: the upper and lower pieces.
    void Split(Trap* t, const Point& p, Trap** upper, Trap** lower);

    // --- Finishing and output (PathBuildOutput.cpp) ---
    bool Finish(MsProgress* progress, TArray<uint8_t>* out);

private:
    // Insertion.
    bool InsertSegment(const PathSegment& g);
    bool InsertSubsegment(const PathSegment* s, const PathSegment& clipped);
    Trap* NewTrap(const PathSegment* left, const PathSegment* right, const Point& top,
                  const Point& bottom);
    void SetBounds(Trap* t);
    double XAt(const PathSegment& s, double y);
    Node* NewNode(uint8_t type);
    void FreeTrap(Trap* t);
    void FreeNode(Node* n);
    bool CrossesBottom(const PathSegment& s, const Trap* t);
    bool CrossesTop(const PathSegment& s, const Trap* t);
    bool ContainsStart(const Trap* t, const PathSegment& s);
    bool BottomEnd(Trap* t, Trap* s, Trap* q);
    bool TopEnd(Trap* t, Trap* s, Trap* q);

    // Finishing.
    bool RemovePass();
    void UnlinkRemoved(Trap* t);
    void MarkReachable();
    void DeleteDead();
    bool ProcessPortals();
    void TrimPortals();
    void Write(TArray<uint8_t>* out);

    const PathPlaneInput& m_input;
    PathPairingTable* m_pairs;
    bool m_broken = false;
    bool m_failed = false;

    // The calling thread's scratch, and its parts under their own names.
    Scratch& m_scratch;
    CBlockAlloc& m_trapPool;
    CBlockAlloc& m_nodePool;
    CBlockAlloc& m_vertexPool;
    CBlockAlloc& m_segmentPool;
    CBlockAlloc& m_tagPool;
    THash<Vertex>& m_vertices;

    PathSplitTree& m_tree;
    TArray<PathBreakpoint>& m_breakpoints;
    TArray<Trap*>& m_crossed;
    TArray<Trap*>& m_leftPieces;
    TArray<Trap*>& m_rightPieces;

    Node* m_root = nullptr;
    Trap* m_head = nullptr;  // live trapezoids in creation order
    Trap* m_tail = nullptr;
    uint32_t m_liveTraps = 0;
    uint32_t m_liveNodes = 0;
    uint32_t m_trapIds = 0;
    uint32_t m_nodeIds = 0;

    TArray<Portal>& m_portals;
    TArray<Trap*>& m_portalList;
};

}  // namespace IPath::Build
