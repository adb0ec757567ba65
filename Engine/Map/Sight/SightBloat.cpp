// The sight data builder. See Engine/Map/Sight/SightBloat.h.
#include "Engine/Map/Sight/SightBloat.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/MapChunk.h"
#include "Engine/Map/Props/Props.h"
#include "Engine/Map/Sight/Sight.h"
#include "Engine/Map/Zones/Zones.h"
#include "Engine/Model/ModelServices.h"

#include <cmath>
#include <limits>

namespace {

// Marks a model's or node's byte offset and a placement's index as not yet given. Zero would not
// do, as it is a valid value for all three.
constexpr uint32_t NOT_WRITTEN = 0xFFFFFFFF;
constexpr uint32_t PLACEMENT_STEP = 0x4000;
constexpr uint8_t PROP_NO_SIGHT = 0x80;  // in the low byte of a prop's flags
constexpr uint32_t ZONE_SIGHT_LEVEL = 1;
// Three planes whose determinant lies within this meet at no usable point.
constexpr double CORNER_DETERMINANT = 0.01;
// A meeting point counts when it lies within this of every plane.
constexpr double BLOAT_CORNER_TOLERANCE = 0.01;
// A placement whose determinant is within this of the product of its row
// lengths cannot be inverted reliably.
constexpr double SINGULAR_RATIO = 1e-6;

// A run of planes in its model's own plane array. The run is counted there and not in the file's
// list, because solids with too many planes are left out.
struct Solid {
    uint32_t flags;
    uint32_t firstPlane;
    uint32_t planeCount;
};

struct Vec3 {
    double x, y, z;
};

// One model file, by name without regard to case.
struct Model : THashKeyStr<char16_t, true> {
    explicit Model(const char16_t* name) : THashKeyStr(name) {}
    THashLink<Model> link;
    HFile file = nullptr;
    // Set when WriteModels writes the model, and also the sign that it has been written, so that
    // placements sharing it share one copy.
    uint32_t byteOffset = NOT_WRITTEN;
    TArray<Solid> solids;
    TArray<ModelPlane> planes;
    // The corner points of all its solids, found on first use; none when a
    // solid has no corner (the model places nothing).
    bool cornersFound = false;
    // In model space, so the search is done once per model and each placement only transforms the
    // result.
    TArray<Vec3> corners;

    // The file stays open for as long as the model lives, which is until the Build is destroyed.
    ~Model() override {
        if (file)
            HandleClose(HandleFrom(file));
    }
};

// A model put in the world. Its number in Build::placements is what the nodes list; index is its
// place in the chunk, which differs because some placements are never written and the rest follow
// the order of the tree.
struct Placement {
    Model* model;
    float rows[3][4];  // model to world
    int32_t id;
    // The ground rectangle, meaningful only after ComputeBounds has returned true.
    float minX, minY, maxX, maxY;
    uint32_t index;
};

// A rectangle of the ground with the placements kept at that level. It has either both children or
// none, which lets other code test children[0] alone.
struct Node {
    Node* children[2] = {nullptr, nullptr};
    uint32_t depth;
    float split;
    float x0, y0, x1, y1;
    uint32_t byteOffset = NOT_WRITTEN;
    TArray<uint32_t> list;  // placement numbers
};

// Owns everything made during one build. The nodes are also held in a flat list, so freeing them
// needs no walk of the tree, and the models are allocated singly, so the pointers in the
// placements stay good while more are added.
struct Build {
    THash<Model> models{&Model::link};
    TArray<Placement> placements{PLACEMENT_STEP};
    TArray<Node*> nodes;

    ~Build() {
        for (Node* node : nodes)
            delete node;
        models.DeleteAll();
    }
};

// Fills in a value whose room was reserved earlier, lowest byte first: 0x1234 becomes 34 12 00 00.
// It takes an offset because the buffer grows between reserving and filling.
void PatchU32(TArray<uint8_t>* buffer, uint32_t offset, uint32_t value) {
    uint8_t* at = buffer->Ptr() + offset;
    for (int i = 0; i < 4; ++i)
        at[i] = uint8_t(value >> (8 * i));
}

// --- Inputs ------------------------------------------------------------------------------------

void ReadSolids(Model* model) {
    TArray<uint32_t> kinds, counts;
    TArray<ModelPlane> planes;
    if (!ModelReadCollisionSolids(model->file, &kinds, &counts, &planes))
        return;
    ASSERT_TEXT(kinds.Count() == counts.Count(), "flags.Count() == planeCounts.Count()");
    uint32_t first = 0;
    // One line per model is enough, however many of its solids are too large.
    bool logged = false;
    for (uint32_t s = 0; s < kinds.Count(); ++s) {
        const uint32_t count = counts[s];
        ASSERT_TEXT(uint64_t(first) + count <= planes.Count(), "the planes of every solid");
        if (count > SIGHT_MAX_SOLID_PLANES) {
            if (!logged)
                LogMsg(
                    LOG_ERROR,
                    "Sight: model '%S' has a solid of %u planes (at most %u); it blocks no sight",
                    model->GetString(), count, SIGHT_MAX_SOLID_PLANES);
            logged = true;
        } else {
            // The low four bits are the two state flags and the two class bits that the query
            // knows.
            model->solids.Add(Solid{kinds[s] & 0xF, model->planes.Count(), count});
            model->planes.Append(planes.Ptr() + first, count);
        }
        // This moves past the planes of a refused solid too; otherwise the next solid would take
        // over its planes.
        first += count;
    }
}

// Opens each model file at most once per build. A model whose file does not open is kept as well,
// without solids, so the name is not tried again and ComputeBounds turns its placements away.
Model* FindModel(Build& b, const char16_t* name) {
    if (Model* found = b.models.Find(name))
        return found;
    auto* model = new Model(name);
    b.models.Add(model);
    uint32_t error = 0;
    model->file = ModelOpenCollisionData(name, &error);
    if (model->file)
        ReadSolids(model);
    return model;
}

void AddPlacement(Build& b, const char16_t* name, const Coord3f& position, const Coord3f& forward,
                  const Coord3f& up, float scale, int32_t id) {
    if (!name || !*name)
        return;
    Placement p{};
    p.model = FindModel(b, name);
    ModelPlacementRows(position, forward, up, scale, p.rows);
    p.id = id;
    // The value initialisation above left 0 here, which would read as already written at index 0.
    p.index = NOT_WRITTEN;
    b.placements.Add(p);
}

// --- Corners and bounds ------------------------------------------------------------------------

double Det3(const double m[3][3]) {
    // Expansion along the first row. It serves the corner search, the invertibility test and
    // Cramer's rule alike.
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
           m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// The points where three planes of the solid meet inside all its planes.
bool FindCorners(const Model& model, const Solid& solid, TArray<Vec3>* corners) {
    const ModelPlane* planes = model.planes.Ptr() + solid.firstPlane;
    const uint32_t n = solid.planeCount;
    bool any = false;
    // Every set of three planes is tried once, and each point found is held against all planes, so
    // the work grows with about the fourth power of the plane count. The limit in ReadSolids keeps
    // that bounded.
    for (uint32_t i = 0; i < n; ++i) {
        for (uint32_t j = i + 1; j < n; ++j) {
            for (uint32_t k = j + 1; k < n; ++k) {
                const ModelPlane* q[3] = {&planes[i], &planes[j], &planes[k]};
                double m[3][3];
                for (int r = 0; r < 3; ++r) {
                    m[r][0] = q[r]->a;
                    m[r][1] = q[r]->b;
                    m[r][2] = q[r]->c;
                }
                const double det = Det3(m);
                // Parallel planes give 0 and nearly parallel ones a tiny value, which would throw
                // the point far off when divided by. Three faces of a box at right angles give 1
                // or -1 for unit normals.
                if (std::fabs(det) <= CORNER_DETERMINANT)
                    continue;
                // Cramer's rule for n . x = -d.
                Vec3 point{};
                double* out[3] = {&point.x, &point.y, &point.z};
                for (int c = 0; c < 3; ++c) {
                    double mc[3][3];
                    for (int r = 0; r < 3; ++r) {
                        for (int cc = 0; cc < 3; ++cc)
                            mc[r][cc] = m[r][cc];
                        // Column c gives way to the right-hand side. For the planes x = 1, y = 2
                        // and z = 3, stored with d = -1, -2 and -3, the determinant is 1 and
                        // replacing column 0 by (1, 2, 3) gives x = 1.
                        mc[r][c] = -double(q[r]->d);
                    }
                    *out[c] = Det3(mc) / det;
                }
                bool inside = true;
                // The point's own three planes are tested too and pass through the tolerance. A
                // point that came out as NaN fails the comparison and is dropped.
                for (uint32_t p = 0; p < n && inside; ++p)
                    inside = planes[p].a * point.x + planes[p].b * point.y + planes[p].c * point.z +
                                 planes[p].d <=
                             BLOAT_CORNER_TOLERANCE;
                if (inside) {
                    // A point where more than three planes meet can be added several times, such
                    // as up to four times for the tip of a four-sided pyramid. The bounds take
                    // only minimum and maximum, so repeats do no harm.
                    corners->Add(point);
                    any = true;
                }
            }
        }
    }
    return any;
}

// The model's corner points, found once; false when it places nothing.
bool ModelCorners(Model* model) {
    if (!model->cornersFound) {
        // Set before the search, so a model that comes out without corners is not searched again
        // for each of its placements.
        model->cornersFound = true;
        for (const Solid& solid : model->solids) {
            if (!FindCorners(*model, solid, &model->corners)) {
                // One solid without corners discards those of the others as well, and the empty
                // list then stands for a model that places nothing.
                model->corners.Trim(0);
                break;
            }
        }
    }
    return model->corners.Count() != 0;
}

// Whether the 3 x 3 part can be inverted: its determinant against the
// product of its row lengths (a mirrored placement, of negative
// determinant, can).
bool Invertible(const float rows[3][4], double m[3][3], double* det) {
    // Comparing with the row lengths makes the test independent of scale: a uniform scale of 0.001
    // has determinant 1e-9 but also a length product of 1e-9, and passes. A row of zeros gives 0 >
    // 0 and fails.
    double lengths = 1.0;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            m[r][c] = rows[r][c];
        lengths *= std::sqrt(m[r][0] * m[r][0] + m[r][1] * m[r][1] + m[r][2] * m[r][2]);
    }
    *det = Det3(m);
    return std::isfinite(*det) && std::fabs(*det) > SINGULAR_RATIO * lengths;
}

// Decides whether a placement enters the tree at all. What it lets through has solids, corners and
// an invertible matrix, and the assertions in WriteModels and WritePlacements rely on that.
bool ComputeBounds(Placement* p) {
    if (!p->model->solids.Count() || !ModelCorners(p->model))
        return false;
    double m[3][3], det;
    // Invertible looks only at the 3 x 3 part, so the position is checked here. Its z counts too,
    // although the rectangle ignores it, because the inverse matrix uses it.
    if (!Invertible(p->rows, m, &det) || !std::isfinite(p->rows[0][3]) ||
        !std::isfinite(p->rows[1][3]) || !std::isfinite(p->rows[2][3]))
        return false;
    double minX = std::numeric_limits<double>::infinity(), minY = minX;
    double maxX = -minX, maxY = -minX;
    for (const Vec3& v : p->model->corners) {
        const float* r0 = p->rows[0];
        const float* r1 = p->rows[1];
        const double x = r0[0] * v.x + r0[1] * v.y + r0[2] * v.z + r0[3];
        const double y = r1[0] * v.x + r1[1] * v.y + r1[2] * v.z + r1[3];
        minX = std::fmin(minX, x);
        maxX = std::fmax(maxX, x);
        minY = std::fmin(minY, y);
        maxY = std::fmax(maxY, y);
    }
    p->minX = float(minX);
    p->minY = float(minY);
    p->maxX = float(maxX);
    p->maxY = float(maxY);
    // Checked after narrowing, since a finite double can be too large for a float.
    return std::isfinite(p->minX) && std::isfinite(p->minY) && std::isfinite(p->maxX) &&
           std::isfinite(p->maxY);
}

// --- The tree ------------------------------------------------------------------------------

Node* NewNode(Build& b, uint32_t depth, float x0, float y0, float x1, float y1) {
    ASSERT_TEXT(x1 >= x0 && y1 >= y0, "MathRectIsValid(rect)");
    auto* node = new Node;
    node->depth = depth;
    node->x0 = x0;
    node->y0 = y0;
    node->x1 = x1;
    node->y1 = y1;
    // Even depths split on x, odd ones on y.
    node->split = depth & 1 ? (y0 + y1) / 2 : (x0 + x1) / 2;
    b.nodes.Add(node);
    return node;
}

// Insert, InsertIntoChildren and BloatSplit call one another, so one of them has to be declared
// ahead.
void Insert(Build& b, Node* node, uint32_t number);

// A placement of at most a quarter of the node's area goes down the tree.
bool IsSmall(const Placement& p, const Node& node) {
    ASSERT_TEXT(p.maxX >= p.minX && p.maxY >= p.minY, "MathRectIsValid(rect)");
    // In a node of 100 by 100 the limit is 2500: a placement of 40 by 60 goes down, one of 60 by
    // 50 stays. Area decides and not length, so a long thin placement counts as small and may be
    // listed in many nodes.
    const double area = double(p.maxX - p.minX) * double(p.maxY - p.minY);
    const double nodeArea = double(node.x1 - node.x0) * double(node.y1 - node.y0);
    return area <= nodeArea / 4;
}

void InsertIntoChildren(Build& b, Node* node, uint32_t number) {
    ASSERT_TEXT(node->children[0] && node->children[1], "node->children[0] && node->children[1]");
    const Placement& p = b.placements[number];
    const bool onY = node->depth & 1;
    const float low = onY ? p.minY : p.minX;
    const float high = onY ? p.maxY : p.maxX;
    const float v = node->split;
    // With a split at 512, a placement from 400 to 600 goes to both sides, and one that ends at
    // exactly 512 to the low side only. One of zero width lying on the line goes to the high side
    // through the second test, so none is lost.
    if (low < v)
        Insert(b, node->children[0], number);
    if (high > v || low >= v)
        Insert(b, node->children[1], number);
}

void BloatSplit(Build& b, Node* node) {
    // Child 0 always takes the side below the split. The query clips the segment for the children
    // by that order.
    const float v = node->split;
    const uint32_t depth = node->depth + 1;
    if (node->depth & 1) {
        node->children[0] = NewNode(b, depth, node->x0, node->y0, node->x1, v);
        node->children[1] = NewNode(b, depth, node->x0, v, node->x1, node->y1);
    } else {
        node->children[0] = NewNode(b, depth, node->x0, node->y0, v, node->y1);
        node->children[1] = NewNode(b, depth, v, node->y0, node->x1, node->y1);
    }
    // The small placements move down; a large one stays where it was put.
    TArray<uint32_t> list;
    // The list is copied first because the loop puts the large placements back into the node's own
    // list while it runs.
    list.Append(node->list.Ptr(), node->list.Count());
    node->list.Trim(0);
    for (uint32_t number : list) {
        if (IsSmall(b.placements[number], *node))
            InsertIntoChildren(b, node, number);
        else
            node->list.Add(number);
    }
}

void Insert(Build& b, Node* node, uint32_t number) {
    const bool small = IsSmall(b.placements[number], *node);
    // A node splits when a small placement arrives at a list that is already full; large ones
    // count toward that number as well. SIGHT_BUILD_DEPTH has to stay below SIGHT_MAX_DEPTH, or
    // SightImport would refuse the result.
    const bool splits = node->children[0] || (node->list.Count() >= SIGHT_SMALL_PER_LEAF &&
                                              node->depth < SIGHT_BUILD_DEPTH);
    if (small && splits) {
        if (!node->children[0])
            BloatSplit(b, node);
        InsertIntoChildren(b, node, number);
    } else {
        node->list.Add(number);
    }
}

// Pre-order from the root, the high child before the low one.
void Order(Node* root, TArray<Node*>* order) {
    // Parents come out before their children, so WriteTree gives every child a higher offset than
    // its parent, as the import demands. The low child is pushed first and so comes out last.
    TArray<Node*> stack;
    stack.Add(root);
    while (stack.Count()) {
        Node* node = stack.Top();
        stack.Pop();
        order->Add(node);
        if (node->children[0]) {
            stack.Add(node->children[0]);
            stack.Add(node->children[1]);
        }
    }
}

// --- Writing -------------------------------------------------------------------------------

void WriteModels(Build& b, const TArray<Node*>& order, TArray<uint8_t>* blob) {
    // Walking the lists of the tree, and not the table of models, leaves out every model that no
    // listed placement uses.
    for (const Node* node : order) {
        for (uint32_t number : node->list) {
            Model* model = b.placements[number].model;
            if (model->byteOffset != NOT_WRITTEN)
                continue;
            ASSERT_TEXT(model->solids.Count(), "model.solids.Count()");
            model->byteOffset = blob->Count();
            MsPutU32(blob, model->solids.Count());
            // The solid offsets are not known yet, so zeros hold their room. For a model at offset
            // 0 with two solids of six planes, the slots fill bytes 4 to 11, the first solid
            // starts at 12 and the second at 116 (12 + 8 + 6 * 16).
            const uint32_t slots = blob->Count();
            for (uint32_t s = 0; s < model->solids.Count(); ++s)
                MsPutU32(blob, 0);
            for (uint32_t s = 0; s < model->solids.Count(); ++s) {
                const Solid& solid = model->solids[s];
                // A solid without planes has no corner, so its model never gets past
                // ComputeBounds.
                ASSERT_TEXT(solid.planeCount, "solid.planes.Count()");
                PatchU32(blob, slots + 4 * s, blob->Count());
                MsPutU32(blob, solid.flags);
                MsPutU32(blob, solid.planeCount);
                for (uint32_t i = 0; i < solid.planeCount; ++i) {
                    const ModelPlane& q = model->planes[solid.firstPlane + i];
                    MsPutF32(blob, q.a);
                    MsPutF32(blob, q.b);
                    MsPutF32(blob, q.c);
                    MsPutF32(blob, q.d);
                }
            }
        }
    }
}

// The world-to-model rows: the inverse of the 3 x 3 part, and the
// position carried back through it.
bool InverseRows(const float rows[3][4], float out[3][4]) {
    double m[3][3], det;
    if (!Invertible(rows, m, &det))
        return false;
    double inv[3][3];
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            // The indexes run cyclically, which builds the sign of each cofactor in, and r and c
            // change places because the inverse uses the transposed cofactors.
            const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
            inv[r][c] = (m[r1][c1] * m[r2][c2] - m[r1][c2] * m[r2][c1]) / det;
        }
    }
    const double t[3] = {rows[0][3], rows[1][3], rows[2][3]};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            out[r][c] = float(inv[r][c]);
        // A placement scaled by 2 at x = 10 gets 0.5 and -5 here, so world x = 12 goes back to
        // model x = 1.
        out[r][3] = float(-(inv[r][0] * t[0] + inv[r][1] * t[1] + inv[r][2] * t[2]));
    }
    return true;
}

// Runs after WriteModels, whose offsets it stores, and before WriteTree, which needs the indexes
// given here. A placement listed in several nodes is written at its first appearance only.
void WritePlacements(Build& b, const TArray<Node*>& order, TArray<uint8_t>* blob) {
    for (const Node* node : order) {
        for (uint32_t number : node->list) {
            Placement& p = b.placements[number];
            if (p.index != NOT_WRITTEN)
                continue;
            ASSERT_TEXT(blob->Count() % sizeof(StPlacement) == 0,
                        "buffer->Count() % sizeof(StPlacement) == 0");
            ASSERT_TEXT(p.model->byteOffset != NOT_WRITTEN,
                        "placement.model->byteOffset != (unsigned)-1");
            // The index follows from the bytes written so far: at 112 bytes the next placement
            // gets index 2.
            p.index = blob->Count() / uint32_t(sizeof(StPlacement));
            float rows[3][4];
            const bool inverted = InverseRows(p.rows, rows);
            ASSERT_TEXT(inverted, "only invertible placements are in the tree");
            // The fields go out in the order in which ReadChunk picks them up, 56 bytes in all:
            // model offset, twelve matrix floats, id.
            MsPutU32(blob, p.model->byteOffset);
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 4; ++c)
                    MsPutF32(blob, rows[r][c]);
            MsPutU32(blob, uint32_t(p.id));
        }
    }
}

void WriteTree(Build& b, const TArray<Node*>& order, TArray<uint8_t>* blob) {
    for (Node* node : order) {
        ASSERT_TEXT(node->byteOffset == NOT_WRITTEN, "node->byteOffset == (unsigned)-1");
        node->byteOffset = blob->Count();
        // The children come later in the order, so their offsets are still unknown. The second
        // pass fills them in; a zero left standing means no child, which is clear because offset 0
        // belongs to the root.
        MsPutU32(blob, 0);
        MsPutU32(blob, 0);
        MsPutF32(blob, node->split);
        MsPutU32(blob, node->list.Count());
        for (uint32_t number : node->list) {
            const uint32_t index = b.placements[number].index;
            ASSERT_TEXT(index != NOT_WRITTEN, "node.models[i]->index != (unsigned)-1");
            MsPutU32(blob, index);
        }
    }
    for (const Node* node : order) {
        for (uint32_t c = 0; c < 2; ++c) {
            const Node* child = node->children[c];
            if (!child)
                continue;
            ASSERT_TEXT(child->byteOffset != NOT_WRITTEN, "node->byteOffset != (unsigned)-1");
            PatchU32(blob, node->byteOffset + 4 * c, child->byteOffset);
        }
    }
}

void BuildData(const MapParams& params, const IProps* props, CZones* zones,
               TArray<uint8_t> blobs[3]) {
    Build b;
    TArray<PropPlacement> propList{PLACEMENT_STEP};
    PropsGetPlacements(props, &propList);
    for (const PropPlacement& p : propList) {
        if (p.flags & PROP_NO_SIGHT)
            continue;
        AddPlacement(b, p.modelName, {p.x, p.y, p.z}, {p.forwardX, p.forwardY, p.forwardZ},
                     {p.upX, p.upY, p.upZ}, p.scale, int32_t(p.key));
    }
    // Zones are optional. Their placements carry no id, so SightSetState cannot reach them.
    if (zones) {
        TArray<ZonePlacement> zoneList{PLACEMENT_STEP};
        ZonesGetPlacements(zones, ZONE_SIGHT_LEVEL, false, &zoneList);
        for (const ZonePlacement& z : zoneList)
            AddPlacement(b, z.modelName, z.position, {0, 1, 0}, z.up, z.scale, SIGHT_NO_ID);
    }

    // The root is made even when nothing is placed, so the tree blob then holds one node with an
    // empty list. A placement beyond the map's rectangle still finds a node, since only the split
    // lines are compared.
    Node* root = NewNode(b, 0, params.x0, params.y0, params.x1, params.y1);
    for (uint32_t i = 0; i < b.placements.Count(); ++i)
        if (ComputeBounds(&b.placements[i]))
            Insert(b, root, i);

    TArray<Node*> order;
    Order(root, &order);
    // The order of these three calls is fixed: placements store model offsets, and tree nodes
    // store placement indexes.
    WriteModels(b, order, &blobs[SIGHT_TAG_MODELS]);
    WritePlacements(b, order, &blobs[SIGHT_TAG_PLACEMENTS]);
    WriteTree(b, order, &blobs[SIGHT_TAG_TREE]);
}

}  // namespace

// Leaves toModel untouched when it returns false.
bool SightInvertPlacement(const float toWorld[3][4], float toModel[3][4]) {
    return InverseRows(toWorld, toModel);
}

// Every refusal comes before the first write, so output is unchanged when this returns false.
bool SightBloat(const MapParams& params, const IProps* props, CZones* zones, uint32_t stripSize,
                const uint8_t* stripData, TArray<uint8_t>* output) {
    ASSERT_TEXT(stripData || !stripSize, "stripData || !stripDataLength");
    ASSERT_TEXT(output, "buffer");
    const uint8_t* cursor = stripData;
    const uint8_t* end = stripData + stripSize;
    if (stripSize < 8 || MsGetU32(cursor) != SIGHT_MAGIC || MsGetU32(cursor + 4) != SIGHT_VERSION)
        return false;
    cursor += 8;
    if (!MsChunkRead(MAP_STAGE_STRIP, &cursor, end, MS_CHUNK_TAG_END, nullptr))
        return false;
    if (!props)
        return false;
    // Written as a negation so that NaN corners are refused too. A rectangle of zero width or
    // height passes, as it does in NewNode's assertion.
    if (!(params.x1 >= params.x0 && params.y1 >= params.y0) || !std::isfinite(params.x0) ||
        !std::isfinite(params.y0) || !std::isfinite(params.x1) || !std::isfinite(params.y1))
        return false;

    TArray<uint8_t> blobs[3] = {TArray<uint8_t>(256), TArray<uint8_t>(256), TArray<uint8_t>(256)};
    BuildData(params, props, zones, blobs);
    MsPutU32(output, SIGHT_MAGIC);
    MsPutU32(output, SIGHT_VERSION);
    // The tag doubles as the index into blobs. The records must go out in ascending order, tree,
    // placements, models, because ReadChunk expects them that way.
    for (uint32_t tag = 0; tag < 3; ++tag) {
        MsChunkWrite(MAP_STAGE_BLOAT, tag, blobs[tag].Count(), nullptr, output);
        output->Append(blobs[tag].Ptr(), blobs[tag].Count());
    }
    MsChunkWrite(MAP_STAGE_BLOAT, MS_CHUNK_TAG_END, 0, nullptr, output);
    return true;
}
