// Finishing a plane after its last segment: zero-height trapezoids removed,
// the trapezoids reachable from the start points kept and everything else
// deleted, portal segments tied to the trapezoids along them (trimmed to
// their partners on earlier planes, a portal to the own plane with
// trapezoids on both sides split in two), then the plane's ten records.
#include "Base/Rtl/Log.h"
#include "Engine/Map/MapChunk.h"
#include "Engine/Map/MsProgress.h"
#include "Engine/Map/Path/PathBuilder.h"
#include "Engine/Map/Path/PathChunk.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

using namespace IPath;
using namespace IPath::Build;

namespace {

constexpr uint32_t BUILD_OUTPUT_STAGE = MAP_STAGE_BLOAT;
constexpr uint32_t NONE = NO_INDEX;
constexpr uint32_t FIRST_Y = FIRST_Y_NODE_INDEX;
constexpr uint32_t FIRST_SINK = FIRST_SINK_NODE_INDEX;

// Heights are compared exactly, not with a tolerance. A second neighbour above or below keeps the
// trapezoid, because UnlinkRemoved can join only one neighbour on each side, and a portal on
// either side keeps it too.
bool Removable(const Trap* t) {
    return t->top.y == t->bottom.y && !t->above[1] && !t->below[1] &&
           !(t->left && t->left->portal >= 0) && !(t->right && t->right->portal >= 0);
}

// Packs a link pair so that a single neighbour sits in slot 0 and no neighbour appears twice;
// Removable looks at slot 1 alone to tell one neighbour from two. {null, b} becomes {b, null}, and
// {b, b} becomes {b, null}.
void Normalize(Trap* links[2]) {
    if (!links[0] && links[1])
        links[0] = links[1], links[1] = nullptr;
    if (links[0] == links[1])
        links[1] = nullptr;
}

// A dropped side reads as a plain wall although its segment still carries the portal number.
uint16_t SidePortal(const PathSegment* s, bool dropped) {
    return s && s->portal >= 0 && !dropped ? uint16_t(s->portal) : NO_PORTAL_INDEX;
}

void PutF32(TArray<uint8_t>* out, double v) {
    MsPutF32(out, float(v));
}

// The three node kinds share one 32-bit number space in the records, each kind counted from its
// own base, so a child's number also tells its kind. Valid only after Write has numbered the
// nodes. An absent child gives NONE.
uint32_t NodeNumber(const Node* n) {
    if (!n)
        return NONE;
    return n->type == NODE_X   ? n->number
           : n->type == NODE_Y ? FIRST_Y + n->number
                               : FIRST_SINK + n->number;
}

}  // namespace

// The shares of progress add up to the whole: 0.8 for insertion here, then 0.1 and 0.1 in Finish.
// Each task is popped before its result is looked at, so a failed plane leaves the caller's task
// stack balanced.
bool IPath::PathBuildPlane(const PathPlaneInput& input, PathPairingTable* pairs,
                           MsProgress* progress, TArray<uint8_t>* out) {
    Builder b(input, pairs);
    if (!b.CheckInput())
        return false;
    if (progress)
        progress->PushTask(0.8f);
    const bool inserted = b.InsertAll(progress);
    if (progress)
        progress->PopTask();
    return inserted && b.Finish(progress, out);
}

// The order matters: empty trapezoids go first, so that the flood runs over the cleaned links;
// portals are tied after the deletion, so that their runs hold kept trapezoids only; Write comes
// last because it numbers whatever is left. Either m_broken (an invariant) or m_failed (data that
// cannot be built or stored) stops the steps that follow.
bool Builder::Finish(MsProgress* progress, TArray<uint8_t>* out) {
    if (progress)
        progress->PushTask(0.1f);
    // One pass may not be enough: unlinking a trapezoid can leave a flat neighbour with a single
    // link where it had two, which makes that one removable in the next pass.
    while (!m_broken && RemovePass()) {
    }
    if (!m_broken)
        MarkReachable();
    if (!m_broken)
        DeleteDead();
    if (progress)
        progress->PopTask();
    if (!m_broken && !m_root) {
        LogMsg(LOG_ERROR,
               "Path map of plane %u not built: no trapezoid is reached from its %u start points",
               m_input.plane, m_input.startCount);
        m_failed = true;
    }
    if (progress)
        progress->PushTask(0.1f);
    if (!m_broken && !m_failed)
        ProcessPortals();
    if (progress)
        progress->PopTask();
    if (!m_broken && !m_failed)
        Write(out);
    return !m_broken && !m_failed;
}

// --- Empty trapezoids ---

bool Builder::RemovePass() {
    TArray<Node*>& stack = m_scratch.nodeStack;
    TArray<Node*>& expanded = m_scratch.expanded;
    TArray<Node*>& removed = m_scratch.removed;
    stack.SetCount(0), expanded.SetCount(0), removed.SetCount(0);
    // Several parents can share a sink, so the flag makes sure it is queued, and later freed,
    // once.
    auto mark = [&](Node* sink) {
        if (!(sink->flags & NODE_REMOVE)) {
            sink->flags |= NODE_REMOVE;
            removed.Add(sink);
        }
    };
    if (m_root)
        stack.Add(m_root);
    while (stack.Count()) {
        Node* n = stack[stack.Count() - 1];
        stack.SetCount(stack.Count() - 1);
        // The query structure is a graph, not a tree: a node can be on the stack more than once,
        // and is expanded only the first time.
        if (n->flags & NODE_PRUNE_VISIT)
            continue;
        n->flags |= NODE_PRUNE_VISIT;
        expanded.Add(n);
        if (n->type == NODE_SINK)
            continue;
        for (int i = 0; i < 2; ++i) {
            Node* c = n->child[i];
            if (!c)
                continue;
            if (c->type != NODE_SINK || !Removable(c->trap)) {
                stack.Add(c);
                continue;
            }
            // The sink is only marked here. Its trapezoid and links must last until the walk ends,
            // since other parents may still meet it and the chain walk below steps through removed
            // trapezoids.
            mark(c);
            if (n->type == NODE_X) {
                n->child[i] = nullptr;
                continue;
            }
            // A Y node keeps a sink on its side: the first trapezoid that
            // stays down (above child) or up (below child) the chain.
            Trap* w = i == 0 ? c->trap->below[0] : c->trap->above[0];
            for (uint32_t steps = 0; w && Removable(w); ++steps) {
                if (!Check(steps <= m_liveTraps, "the removal chain ends"))
                    return false;
                w = i == 0 ? w->below[0] : w->above[0];
            }
            // The replacement sink needs no push: it has no children, and the loop stopped at it
            // because it is not removable. When the chain runs out the child becomes null, which
            // DeleteDead counts as dead.
            n->child[i] = w ? w->sink : nullptr;
        }
    }
    // The mark must be cleared, or the next pass would stop at the root.
    for (Node* n : expanded)
        n->flags &= uint8_t(~NODE_PRUNE_VISIT);
    // Neighbouring removed trapezoids may go in any order, since each unlinking patches the links
    // of the next. With A, t1, t2, B stacked downwards, removing t1 joins A to t2, and removing t2
    // then joins A to B.
    for (Node* sink : removed) {
        UnlinkRemoved(sink->trap);
        FreeNode(sink);
    }
    return removed.Count() != 0;
}

// Relies on Removable having held for t: only slot 0 is read on each side. A neighbour that
// already linked to the one on the other side of t would now hold it twice, which Normalize
// undoes.
void Builder::UnlinkRemoved(Trap* t) {
    Trap* a = t->above[0];
    Trap* b = t->below[0];
    if (a) {
        for (Trap*& link : a->below)
            if (link == t)
                link = b;
        Normalize(a->below);
    }
    if (b) {
        for (Trap*& link : b->above)
            if (link == t)
                link = a;
        Normalize(b->above);
    }
    FreeTrap(t);
}

// --- Reachable trapezoids ---

void Builder::MarkReachable() {
    // Floods from each start through the links above and below; the segments at the left and right
    // are not crossed. The mark is kept on the sink and shared by all starts, so a region is
    // walked once. A start that no trapezoid holds is skipped without failing the plane.
    TArray<Trap*>& stack = m_scratch.trapStack;
    stack.SetCount(0);
    for (uint32_t i = 0; i < m_input.startCount; ++i) {
        const double x = m_input.starts[i].x, y = m_input.starts[i].y;
        Trap* t = Locate(x, y);
        // A start on the line through two vertices of one height, between
        // them, lies in the zero-height trapezoid the removal took out; the
        // trapezoid just above the line holds it as well (or the one below).
        if (!t && !m_broken)
            t = Locate(x, std::nextafter(y, HUGE_VAL));
        if (!t && !m_broken)
            t = Locate(x, std::nextafter(y, -HUGE_VAL));
        if (!t)
            continue;
        stack.Add(t);
        while (stack.Count()) {
            Trap* c = stack[stack.Count() - 1];
            stack.SetCount(stack.Count() - 1);
            if (c->sink->flags & NODE_REACHED)
                continue;
            c->sink->flags |= NODE_REACHED;
            for (Trap* n : {c->above[0], c->above[1], c->below[0], c->below[1]})
                if (n && !(n->sink->flags & NODE_REACHED))
                    stack.Add(n);
        }
    }
}

void Builder::DeleteDead() {
    if (!m_root)
        return;
    // Dead: a sink not reached, or a node whose children are both dead
    // (an absent child counts as dead). Each node is decided once.
    TArray<Node*>& stack = m_scratch.nodeStack;
    stack.SetCount(0);
    stack.Add(m_root);
    // Without a cycle each node puts at most two children on the stack once, so there are at most
    // 2n + 1 pops and n visits that leave a node waiting, which stays below 4n + 4. A cycle would
    // keep the walk going forever and is caught here.
    const uint64_t bound = 4 * uint64_t(m_liveNodes) + 4;
    for (uint64_t steps = 0; stack.Count(); ++steps) {
        if (!Check(steps <= bound, "the dead node walk ends"))
            return;
        Node* n = stack[stack.Count() - 1];
        // A node with two parents can be stacked twice; the second copy is already decided and
        // just comes off.
        if (n->flags & (NODE_DEAD | NODE_LIVE_KNOWN)) {
            stack.SetCount(stack.Count() - 1);
            continue;
        }
        if (n->type == NODE_SINK) {
            n->flags |= (n->flags & NODE_REACHED) ? NODE_LIVE_KNOWN : NODE_DEAD;
            stack.SetCount(stack.Count() - 1);
            continue;
        }
        // An undecided child is pushed above its parent, which stays on the stack and is looked at
        // again once its children are known.
        bool pending = false;
        for (Node* c : n->child)
            if (c && !(c->flags & (NODE_DEAD | NODE_LIVE_KNOWN))) {
                stack.Add(c);
                pending = true;
            }
        if (pending)
            continue;
        // A node with one live child stays, even if the other side is dead; that link is cut below
        // and written as NONE.
        const bool dead = (!n->child[0] || (n->child[0]->flags & NODE_DEAD)) &&
                          (!n->child[1] || (n->child[1]->flags & NODE_DEAD));
        n->flags |= dead ? NODE_DEAD : NODE_LIVE_KNOWN;
        stack.SetCount(stack.Count() - 1);
    }

    // Every node met once; dead ones queued, links to dead children cut.
    TArray<Node*>& queue = m_scratch.queue;
    queue.SetCount(0);
    stack.Add(m_root);
    m_root->flags |= NODE_DELETE_VISIT;
    while (stack.Count()) {
        Node* n = stack[stack.Count() - 1];
        stack.SetCount(stack.Count() - 1);
        if (n->flags & NODE_DEAD)
            queue.Add(n);
        if (n->type == NODE_SINK)
            continue;
        for (Node*& c : n->child) {
            if (!c)
                continue;
            // The child is pushed before its link is cut, so that the nodes under a dead child are
            // still met and queued.
            if (!(c->flags & NODE_DELETE_VISIT)) {
                c->flags |= NODE_DELETE_VISIT;
                stack.Add(c);
            }
            if (c->flags & NODE_DEAD)
                c = nullptr;
        }
    }
    if (m_root->flags & NODE_DEAD)
        m_root = nullptr;
    // Freed only after the walk, which reads the flags of dead children through their parents. The
    // links between trapezoids need no repair: the flood marked every neighbour of a reached
    // trapezoid, so no kept one points to a freed one.
    for (Node* n : queue) {
        if (n->type == NODE_SINK)
            FreeTrap(n->trap);
        FreeNode(n);
    }
    // A trapezoid whose sink the graph no longer reaches goes as well.
    for (Trap* t = m_head; t;) {
        // Taken first, because t may be freed before the loop moves on.
        Trap* next = t->next;
        if (!(t->sink->flags & NODE_REACHED)) {
            FreeNode(t->sink);
            FreeTrap(t);
        }
        t = next;
    }
}

// --- Portals ---

void Builder::TrimPortals() {
    TArray<Trap*>& traps = m_scratch.trapStack;
    // The list is copied before any split, so the loop does not depend on where Split puts new
    // trapezoids in the plane's own list.
    traps.SetCount(0);
    for (Trap* t = m_head; t; t = t->next)
        traps.Add(t);
    // Pieces split off one side join the list, so that their other side is
    // trimmed too; their own side is dropped and passes.
    for (uint32_t i = 0; i < traps.Count(); ++i) {
        Trap* t = traps[i];
        for (int side = SIDE_LEFT; side <= SIDE_RIGHT; ++side) {
            const PathSegment* seg = side == SIDE_LEFT ? t->left : t->right;
            if (SidePortal(seg, side == SIDE_LEFT ? t->dropLeft : t->dropRight) == NO_PORTAL_INDEX)
                continue;
            const Portal& p = m_portals[uint32_t(seg->portal)];
            // The key names the partner's plane, matching the key that plane used in
            // ProcessPortals. A portal to a later plane, or to this one, finds no entry and stays
            // whole; the later plane will trim itself to this one.
            const PathPairingTable::Entry* e = m_pairs->Find(uint32_t(p.otherMap) << 16 | p.pairId);
            if (!e)
                continue;
            auto drop = [side](Trap* x) {
                (side == SIDE_LEFT ? x->dropLeft : x->dropRight) = true;
            };
            const double top = std::min(t->top.y, e->topY);
            const double bottom = std::max(t->bottom.y, e->bottomY);
            // No common height with the partner's run: the whole side becomes a wall. Otherwise
            // the side is cut to the overlap. A trapezoid from y 100 to 40 with a partner run from
            // 80 to 60 is split at 80 and at 60; the middle piece keeps the portal, the outer two
            // drop it.
            if (top < bottom) {
                drop(t);
                continue;
            }
            Trap *u, *d;
            if (e->topY < t->top.y) {
                // The cut point goes into the vertex table because Write looks up every Y node's
                // point there and breaks the plane when it is missing.
                AddVertex(e->topX, e->topY);
                Split(t, {e->topX, e->topY}, &u, &d);
                drop(u);
                traps.Add(u);
                if (!Check(!u->below[1], "!topTrapezoid->below[1]"))
                    return;
                // The second cut, and the right side on the next turn of the loop, go on with the
                // piece that keeps the portal.
                t = d;
            }
            if (t->bottom.y != bottom) {
                AddVertex(e->bottomX, e->bottomY);
                Split(t, {e->bottomX, e->bottomY}, &u, &d);
                t = u;
                if (!Check(!t->below[1], "!trapezoid->below[1]"))
                    return;
                drop(d);
                traps.Add(d);
            }
        }
    }
}

bool Builder::ProcessPortals() {
    const uint32_t plane = m_input.plane;
    m_portals.SetCount(m_input.portalCount);
    for (uint32_t i = 0; i < m_input.portalCount; ++i) {
        const PathPortalInput& in = m_input.portals[i];
        m_portals[i] =
            Portal{in.otherMap, in.pairId, in.sideFlags, {0, 0}, {nullptr, nullptr}, 0, 0};
    }
    // Plane 0 is built first, so no earlier plane has left a run to trim to.
    if (plane != 0)
        TrimPortals();
    if (m_broken)
        return false;

    // A trapezoid whose right wall is the portal lies to the portal's left, hence the swapped
    // sides in the loop below. A trapezoid with portals on both sides gets two tags.
    auto tag = [&](Portal& p, int side, Trap* t) {
        Tag* g = static_cast<Tag*>(m_tagPool.Alloc(sizeof(Tag), "IPath::IBuild::TrapezoidTag"));
        *g = {t, p.chain[side]};
        p.chain[side] = g;
        ++p.count[side];
    };
    for (Trap* t = m_head; t; t = t->next) {
        t->portalLeft = SidePortal(t->left, t->dropLeft);
        t->portalRight = SidePortal(t->right, t->dropRight);
        if (t->portalRight != NO_PORTAL_INDEX)
            tag(m_portals[t->portalRight], SIDE_LEFT, t);
        if (t->portalLeft != NO_PORTAL_INDEX)
            tag(m_portals[t->portalLeft], SIDE_RIGHT, t);
    }

    auto freeChains = [&](Portal& p) {
        for (Tag*& head : p.chain)
            while (Tag* g = head) {
                head = g->next;
                m_tagPool.Free(g);
            }
        p.count[0] = p.count[1] = 0;
    };
    auto fail = [&](const char* why) {
        LogMsg(LOG_ERROR, "Path map of plane %u not built: %s", plane, why);
        m_failed = true;
    };
    // The index moves on only when a portal is finished. After a failure the same portal comes
    // round again and takes the m_failed branch, so its tags and those of all later portals go
    // back to the pool.
    for (uint32_t i = 0; i < m_portals.Count();) {
        Portal& p = m_portals[i];
        if (m_failed) {
            freeChains(p);
            p.runCount = p.first = 0;
            ++i;
            continue;
        }
        // Trapezoids on both sides are allowed only for a portal that leads to its own plane.
        if (p.count[SIDE_LEFT] && p.count[SIDE_RIGHT]) {
            if (p.otherMap != plane) {
                const Trap* head = p.chain[SIDE_RIGHT]->trap;
                LogMsg(LOG_ERROR, "Failure: Dual-sided portal singleton at (%f, %f)",
                       head->xTopLeft, head->top.y);
                m_failed = true;
                continue;
            }
            // The copy's index is the present count, which must stay below the value that means no
            // portal.
            if (m_portals.Count() >= NO_PORTAL_INDEX) {
                fail("its portals and their copies pass the 65,534 that a trapezoid can name");
                continue;
            }
            // Two portals of the own plane, one per side, paired with each
            // other by the import.
            Portal copy = p;
            // The struct copy shares both chains, so each portal gives up one of them: the
            // original keeps the left, the copy the right. Otherwise the same tags would be freed
            // twice.
            copy.chain[SIDE_LEFT] = nullptr, copy.count[SIDE_LEFT] = 0;
            p.chain[SIDE_RIGHT] = nullptr, p.count[SIDE_RIGHT] = 0;
            // Flags of 1 stop the search on the copy, flags of 2 on the original; with 0 or 3 both
            // keep the input's flags.
            const uint8_t sides = p.flags & 3;
            if (sides == 1)
                copy.flags = PORTAL_NO_SEARCH;
            else if (sides == 2)
                p.flags = PORTAL_NO_SEARCH;
            const uint16_t index = uint16_t(m_portals.Count());
            for (Tag* g = copy.chain[SIDE_RIGHT]; g; g = g->next)
                g->trap->portalLeft = index;
            // Adding may move the array, so p is not used afterwards. The same index is then taken
            // again with only its left side, and the loop reaches the copy at the end.
            m_portals.Add(copy);
            continue;
        }
        const int side = p.count[SIDE_LEFT] ? SIDE_LEFT : SIDE_RIGHT;
        const uint32_t first = m_portalList.Count();
        p.first = first;
        p.runCount = 0;
        // A portal without trapezoids is still written, with a run of 0, so that the indices
        // stored in trapezoids stay right.
        if (!p.count[side]) {
            ++i;
            continue;
        }
        for (Tag* g = p.chain[side]; g; g = g->next)
            m_portalList.Add(g->trap);
        freeChains(p);
        // Taken after the last Add, which may move the list.
        Trap** run = m_portalList.Ptr() + first;
        const uint32_t n = m_portalList.Count() - first;
        std::sort(run, run + n, [](const Trap* a, const Trap* b) {
            return a->top.y != b->top.y ? a->top.y > b->top.y : a->top.x > b->top.x;
        });
        uint32_t kept = 1;
        // Keeps the unbroken run from the top down. Pieces 90 to 70, 70 to 50 and 40 to 20 give a
        // run of 2: the third does not start where the second ends and leaves the list.
        while (kept < n && Near(run[kept]->top.y, run[kept - 1]->bottom.y))
            ++kept;
        m_portalList.SetCount(first + kept);
        p.runCount = kept;
        if (kept >= PATH_BUILD_MAX_PORTAL_RUN) {
            fail("a portal runs along 1,024 trapezoids or more");
            continue;
        }
        if (first > 0xFFFF) {
            fail("its portal trapezoid list passes the 65,535 entries a portal can start at");
            continue;
        }
        // Records the run's two ends on the edge that touches the portal, which is the right edge
        // for trapezoids on its left. Pair 5 on plane 2 is stored under 0x00020005, the key a
        // later plane looks up for a portal to plane 2 with pair 5.
        if (p.otherMap != plane) {
            const Trap* top = run[0];
            const Trap* end = run[kept - 1];
            m_pairs->Add(uint32_t(p.pairId) | plane << 16,
                         side == SIDE_LEFT ? top->xTopRight : top->xTopLeft, top->top.y,
                         side == SIDE_LEFT ? end->xBottomRight : end->xBottomLeft, end->bottom.y);
        }
        ++i;
    }
    return !m_failed;
}

// --- Records ---

void Builder::Write(TArray<uint8_t>* out) {
    // The record's position is kept as an offset, not a pointer, since out may move as it grows.
    auto open = [&](uint32_t tag) {
        uint32_t at;
        MsChunkWrite(BUILD_OUTPUT_STAGE, tag, 0, &at, out);
        return at;
    };
    auto close = [&](uint32_t at) { MsChunkEnd(BUILD_OUTPUT_STAGE, at, out); };

    // The query nodes by kind, depth first from the root; the second
    // child of a node is numbered before the first.
    TArray<Node*>& xNodes = m_scratch.xNodes;
    TArray<Node*>& yNodes = m_scratch.yNodes;
    TArray<Node*>& sinks = m_scratch.sinks;
    TArray<Node*>& stack = m_scratch.nodeStack;
    for (TArray<Node*>* list : {&xNodes, &yNodes, &sinks, &stack})
        list->SetCount(0);
    stack.Add(m_root);
    while (stack.Count()) {
        Node* n = stack[stack.Count() - 1];
        stack.SetCount(stack.Count() - 1);
        // Marked when popped, so a node stacked by two parents gets one number. The root is popped
        // first and is number 0 of its kind.
        if (n->flags & NODE_WRITTEN)
            continue;
        n->flags |= NODE_WRITTEN;
        TArray<Node*>& list = n->type == NODE_X ? xNodes : n->type == NODE_Y ? yNodes : sinks;
        n->number = list.Count();
        list.Add(n);
        if (n->type != NODE_SINK)
            for (Node* c : n->child)
                if (c)
                    stack.Add(c);
    }
    // Trapezoids and vertices are numbered in the order the loops below write them, so an index is
    // also the position in the record.
    uint32_t trapezoids = 0;
    for (Trap* t = m_head; t; t = t->next)
        t->index = trapezoids++;
    uint32_t vertexCount = 0;
    for (Vertex* v : m_vertices)
        v->index = vertexCount++;
    // A missing vertex writes 0 in its place and breaks the plane; the record keeps its layout and
    // Finish returns false.
    auto vertexIndex = [&](double x, double y, const char* what) {
        const Vertex* v = FindVertex(x, y);
        return Check(v != nullptr, what) && v ? v->index : 0;
    };

    // The ten records' exact size, so that the buffer grows once.
    const uint64_t recordBytes =
        10 * uint64_t(MS_CHUNK_HEADER_BYTES) + 8 * 4 + 8 * uint64_t(m_input.startCount) +
        8 * uint64_t(vertexCount) + 44 * uint64_t(trapezoids) + 1 + 16 * uint64_t(xNodes.Count()) +
        12 * uint64_t(yNodes.Count()) + 4 * uint64_t(sinks.Count()) +
        4 * uint64_t(m_portalList.Count()) + 9 * uint64_t(m_portals.Count());
    // The sum is made in 64 bits so that it cannot wrap; when it does not fit 32 bits the early
    // growth is skipped.
    if (out->Count() + recordBytes < UINT32_MAX)
        out->SetCount(unsigned(out->Count() + recordBytes), out->Count());

    uint32_t at = open(PATH_TAG_PLANE_HEADER);
    for (uint32_t count : {m_input.startCount, vertexCount, trapezoids, xNodes.Count(),
                           yNodes.Count(), sinks.Count(), m_portals.Count(), m_portalList.Count()})
        MsPutU32(out, count);
    close(at);

    at = open(PATH_TAG_STARTS);
    for (uint32_t i = 0; i < m_input.startCount; ++i)
        PutF32(out, m_input.starts[i].x), PutF32(out, m_input.starts[i].y);
    close(at);

    at = open(PATH_TAG_VERTICES);
    for (const Vertex* v : m_vertices)
        PutF32(out, v->x), PutF32(out, v->y);
    close(at);

    at = open(PATH_TAG_TRAPEZOIDS);
    bool infinite = false;
    for (const Trap* t = m_head; t; t = t->next) {
        for (const Trap* n : {t->above[0], t->above[1], t->below[0], t->below[1]})
            MsPutU32(out, n ? n->index : NONE);
        MsPutU16(out, t->portalLeft);
        MsPutU16(out, t->portalRight);
        // Slightly crossed bounds are closed up: with a left x of 12.0 and a right x of 11.998,
        // both are written as 12.0. Narrowing to float afterwards cannot turn the order round
        // again.
        const double yTop = std::max(t->top.y, t->bottom.y), yBottom = t->bottom.y;
        const double xTopRight = std::max(t->xTopLeft, t->xTopRight);
        const double xBottomRight = std::max(t->xBottomLeft, t->xBottomRight);
        for (double v : {yTop, yBottom, t->xTopLeft, xTopRight, t->xBottomLeft, xBottomRight}) {
            infinite = infinite || !std::isfinite(v);
            PutF32(out, v);
        }
    }
    close(at);
    // Reported once per plane, however many trapezoids are affected. The remaining records are
    // still appended, and the caller discards them when Finish returns false.
    if (infinite) {
        LogMsg(LOG_ERROR, "Failure: Infinite trapezoid bounds");
        m_failed = true;
    }

    at = open(PATH_TAG_ROOT);
    // The kind alone identifies the root, because its number within that kind is 0.
    out->Add(m_root->type);
    close(at);

    at = open(PATH_TAG_X_NODES);
    for (const Node* n : xNodes) {
        // Ends are stored as vertex indices, found by coordinates, so the segment's end points
        // must match entries of the vertex table.
        MsPutU32(out, vertexIndex(n->seg.x0, n->seg.y0, "start"));
        MsPutU32(out, vertexIndex(n->seg.x1, n->seg.y1, "end"));
        MsPutU32(out, NodeNumber(n->child[0]));
        MsPutU32(out, NodeNumber(n->child[1]));
    }
    close(at);
    at = open(PATH_TAG_Y_NODES);
    for (const Node* n : yNodes) {
        MsPutU32(out, vertexIndex(n->point.x, n->point.y, "vertex"));
        MsPutU32(out, NodeNumber(n->child[0]));
        MsPutU32(out, NodeNumber(n->child[1]));
    }
    close(at);
    at = open(PATH_TAG_SINK_NODES);
    for (const Node* n : sinks)
        MsPutU32(out, n->trap->index);
    close(at);
    at = open(PATH_TAG_PORTAL_LIST);
    for (const Trap* t : m_portalList)
        MsPutU32(out, t->index);
    close(at);
    at = open(PATH_TAG_PORTALS);
    for (const Portal& p : m_portals) {
        // Both casts keep the value: ProcessPortals has failed any plane with a run of 1,024 or
        // more, or a start past 0xFFFF.
        MsPutU16(out, uint16_t(p.runCount));
        MsPutU16(out, uint16_t(p.first));
        MsPutU16(out, p.otherMap);
        MsPutU16(out, p.pairId);
        out->Add(p.flags);
    }
    close(at);
}
