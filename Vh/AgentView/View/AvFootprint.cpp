// Footprints: prints on the terrain where characters step, each a
// textured rectangle cut along the terrain's 96-unit grid and its
// diagonals so that every piece lies in one terrain triangle, one unit
// above the ground. Prints gather per 3072-unit cell into one vertex set
// and one draw model; a cell holds at most 512 vertices and then recycles
// its oldest prints in place (a ring), and at most 256 cells exist (the
// least recently drawn goes first). The module also keeps the current
// map's exploration grid: one mark at most per 1152-unit cell, marks at
// least 1152 units apart, where the player's character walked.
//
// Map rectangles and print sizes come from downloaded data: a grid above
// 2^24 cells is not kept (one line; marks are ignored), and a print with a
// non-finite or non-positive size or point, or one that could need more
// vertices than a cell holds, is refused before it is cut.
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Rand.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrMatFile.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrStage.h"
#include "Engine/Gr/GrStoredMaterial.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapServices.h"
#include "Vh/AgentView/View/AvApi.h"
#include "Vh/AgentView/View/AvModules.h"
#include "Vh/AgentView/View/AvView.h"
#include "Vh/AgentView/View/AvViewShaders.inc"

#include <algorithm>
#include <cmath>

namespace IAgentView {

namespace {

// A whole 32 grid squares of 96. Cell numbers come from floor, so x = -10 falls in cell -1, not 0.
constexpr float FOOT_CELL = 3072;
constexpr uint32_t FOOT_MAX_CELLS = 256;
// Also the ring's length; vertex numbers stay below it and so fit the 16-bit indices.
constexpr uint32_t FOOT_CELL_VERTICES = 512;
constexpr float FOOT_GRID = 96;
constexpr float FOOT_EXPLORE = 1152;
constexpr float FOOT_EXPLORE_SQ = FOOT_EXPLORE * FOOT_EXPLORE;
// At two bytes a cell this caps the grid at 32 MiB.
constexpr uint64_t FOOT_GRID_MAX_CELLS = uint64_t(1) << 24;
// A squared distance: steps closer than 3 units to the last one leave no print.
constexpr float FOOT_MIN_STEP_SQ = 9;
constexpr float FOOT_Z_MARGIN = 7;
// A corner this near to a cutting line counts as lying on it, which avoids sliver pieces.
constexpr float FOOT_EPSILON = 1e-8f;
constexpr uint32_t FOOT_TEX_SIMPLE = 87548;
constexpr uint32_t FOOT_TEX_ADVANCED = 191423;
constexpr uint32_t FOOT_FVF_SIMPLE = 257;    // position, one texture set
constexpr uint32_t FOOT_FVF_ADVANCED = 309;  // position, normal, two tangents, one texture set
// Under the mask, 0x2000000 and 0x8000 must be set and 0x200 clear for the advanced prints.
constexpr uint32_t FOOT_ADVANCED_CAPS_MASK = 0x2008200;
constexpr uint32_t FOOT_ADVANCED_CAPS = 0x2008000;
// The advanced material: the atlas through the print program; a back end
// without programs modulates the ground by the atlas (serialized op 12).
// The pass multiplies the frame by twice its colour (source blend 19 =
// destination colour (9), destination blend 20 = source colour (3), cull 22
// none (1), blending 27 on): mid grey leaves the ground as it is.
constexpr GrStoredLayer FOOT_ADVANCED_LAYERS[1] = {{12, 0, 0, 0}};
// The first word has one bit for each state set; the last four words are their values in ascending
// order of state number.
constexpr uint32_t FOOT_ADVANCED_RENDER_STATES[6] = {
    1u << 19 | 1u << 20 | 1u << 22 | 1u << 27, 0, 9, 3, 1, 1};
constexpr uint32_t FOOT_MATERIAL_FLAGS = 64;
constexpr uint32_t FOOT_MATERIAL_SORT = 4;
// Four corners, and each of the triangle's three sides can add one more.
constexpr uint32_t FOOT_MAX_PIECE_VERTICES = 7;  // a rectangle cut by one triangle
// Midway through the cut a piece is bounded by at most the rectangle's four sides and two lines in
// each of three directions, 10 in all, so 12 leaves room.
constexpr uint32_t FOOT_POLY_MAX = 12;

// A print's vertex as the cells keep it: the advanced set's tangents (the
// print's side and forward directions times the surface's tangent scale)
// ride along and are dropped for the simple set.
struct FootVertex {
    float x, y, z, u, v;
    Coord3f tangent, bitangent;
};
// AvFootprintCellAt hands the vertices out as plain floats, so padding or a new field would break
// the reader's stride.
static_assert(sizeof(FootVertex) == AV_FOOTPRINT_VERTEX_FLOATS * sizeof(float));
// The advanced set's vertex (vertex format 309).
struct FootVertexAdvanced {
    Coord3f position, normal, tangent, bitangent;
    float u, v;
};
static_assert(sizeof(FootVertexAdvanced) == 14 * sizeof(float));

// What one print takes up, so that FootStore can drop the oldest print without searching the
// arrays.
struct FootPrint {
    uint32_t indexCount;
    uint32_t vertexCount;
};

// The prints of one square of ground with a CPU copy of what is drawn. The counts in queue add up
// to queuedVertices and to the length of indices, and indices lie in queue order; dropping old
// prints from the front depends on both.
struct FootCell {
    int32_t cx, cy;
    HGrDynaset set;
    HGrModel model;
    TArray<FootPrint> queue;  // oldest first
    // Vertices of the prints still queued. In a ring the rest of the 512 slots are free for
    // writing.
    uint32_t queuedVertices;
    float zMin, zMax;
    TArray<FootVertex> vertices;  // what the set holds
    TArray<uint16_t> indices;
    // The next slot to write; it has a meaning only once ring is set.
    uint32_t writePos;
    // Set when a print first fails to fit and not cleared again for the life of the cell.
    bool ring;
};

// A polygon of the cut: at most FOOT_POLY_MAX corners.
struct FootPoly {
    uint32_t count;
    FootVertex v[FOOT_POLY_MAX];
};

// Chooses the texture, material and vertex format together, so it must be settled before a cell is
// created.
bool s_footAdvanced = false;
HGrTexture s_footTexture = nullptr;
HGrMaterial s_footMaterial = nullptr;
// AvFootprintCollect moves drawn cells to the end and FootCellCreate evicts from the front.
TArray<FootCell*> s_footCells;  // least recently drawn first
bool s_footHasLast = false;
Coord3f s_footLast{};
// These buffers are scratch for a single print, kept between calls to reuse their memory; nothing
// may rely on their contents afterwards.
TArray<FootPoly> s_footPolys;
TArray<FootPoly> s_footPolysNext;
TArray<FootVertex> s_footVertices;
TArray<uint16_t> s_footIndices;
TArray<FootVertexAdvanced> s_footUpload;  // a cell's advanced vertices on their way to its set
MapRectF s_footRect{};
// Stays true when the exploration grid is refused: prints need only the rectangle, marks need
// s_footGrid.
bool s_footHasRect = false;
// Stored row by row. 0 is an unmarked cell; a mark has bit 15 set, the y offset in bits 6 to 11
// and the x offset in bits 0 to 5.
uint16_t* s_footGrid = nullptr;
uint32_t s_footGridSize[2] = {};

// Frees the cell but leaves its pointer in s_footCells, which the caller must remove.
void FootCellDestroy(FootCell* cell) {
    if (cell->model)
        HandleClose(HandleFrom(cell->model));
    if (cell->set)
        HandleClose(HandleFrom(cell->set));
    delete cell;
}

FootCell* FootCellFind(int32_t cx, int32_t cy) {
    for (FootCell* cell : s_footCells)
        if (cell->cx == cx && cell->cy == cy)
            return cell;
    return nullptr;
}

FootCell* FootCellCreate(int32_t cx, int32_t cy) {
    // A full store gives up its front cell, with all its prints, before the new one is made.
    if (s_footCells.Count() >= FOOT_MAX_CELLS) {
        FootCellDestroy(s_footCells[0]);
        s_footCells.Delete(0);
    }
    auto* cell = new FootCell{};
    cell->cx = cx;
    cell->cy = cy;
    // The format must match what FootStore writes under the same flag.
    cell->set = GrDynasetCreate(s_footAdvanced ? FOOT_FVF_ADVANCED : FOOT_FVF_SIMPLE, 0);
    HHandle geometry = HandleFrom(cell->set);
    cell->model = GrModelCreate(1, &geometry, &s_footMaterial, nullptr, nullptr);
    if (cell->model) {
        // The vertices are in world space: the identity world transform.
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
        GrModelSetTransform(cell->model, 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
        GrModelSetSortGroup(cell->model, 2);
    }
    // An empty range turned inside out, so the first print's heights replace both ends.
    cell->zMin = INFINITY;
    cell->zMax = -INFINITY;
    cell->vertices.SetAlloc(FOOT_CELL_VERTICES, 0);
    // A fan of n corners has n - 2 triangles, so the indices stay below three per vertex.
    cell->indices.SetAlloc(FOOT_CELL_VERTICES * 3, 0);
    // A new cell joins at the end, as the last to be evicted.
    s_footCells.Add(cell);
    return cell;
}

// The surface table, by ground code / 4 (codes below 52): the tangent
// scale and the atlas row of the advanced prints.
struct FootSurface {
    float tangentScale;
    bool lowerRow;
};
// Code 24 reads entry 6, scale 0.1 in the upper row; code 48 reads entry 12, scale 4 and the only
// lower row.
constexpr FootSurface FOOT_SURFACES[13] = {
    {0, false},    {1.0f, false},  {1.0f, false}, {4.0f, false}, {4.0f, false},
    {1.0f, false}, {0.1f, false},  {4.0f, false}, {1.0f, false}, {1.0f, false},
    {2.0f, false}, {0.15f, false}, {4.0f, true}};

// Codes of 52 and above lie past the table and get a neutral 1.
float FootTangentScale(uint32_t surface) {
    return surface / 4 < 13 ? FOOT_SURFACES[surface / 4].tangentScale : 1.0f;
}

bool FootLowerRow(uint32_t surface) {
    return surface / 4 < 13 && FOOT_SURFACES[surface / 4].lowerRow;
}

// Splits every polygon of s_footPolys by the line a x + b y = c.
void FootCut(float a, float b, float c) {
    // Results gather in the second array, because the first is still being read.
    s_footPolysNext.SetCount(0);
    for (const FootPoly& poly : s_footPolys) {
        float d[FOOT_POLY_MAX];
        bool pos = false, neg = false;
        for (uint32_t i = 0; i < poly.count; ++i) {
            // The signed distance to the line. It is a true distance, comparable with the epsilon,
            // only if (a, b) has length 1, as AvFootprintAdd's calls ensure.
            d[i] = a * poly.v[i].x + b * poly.v[i].y - c;
            pos |= d[i] > FOOT_EPSILON;
            neg |= d[i] < -FOOT_EPSILON;
        }
        // A polygon that lies on one side or merely touches the line is kept whole.
        if (!pos || !neg) {
            s_footPolysNext.Add(poly);
            continue;
        }
        // Each pass builds one half: the sign turns the distances round so that the same tests
        // keep the other side. Corners stay in order, so both halves remain convex fans.
        for (float side : {1.0f, -1.0f}) {
            FootPoly out{};
            for (uint32_t i = 0; i < poly.count; ++i) {
                const uint32_t j = (i + 1) % poly.count;
                const float di = d[i] * side;
                const float dj = d[j] * side;
                // Corners on the line go to both halves.
                if (di >= -FOOT_EPSILON)
                    out.v[out.count++] = poly.v[i];
                if ((di > FOOT_EPSILON && dj < -FOOT_EPSILON) ||
                    (di < -FOOT_EPSILON && dj > FOOT_EPSILON)) {
                    // The share of the edge before the line. From x = 93 to 97 with the line at
                    // 96, the distances are 3 and -1 on the kept side, so t = 0.75 and the cut is
                    // at 96.
                    const float t = di / (di - dj);
                    const FootVertex& p = poly.v[i];
                    const FootVertex& q = poly.v[j];
                    FootVertex& cut = out.v[out.count++];
                    // Brings z and the tangents along unchanged, as they are equal at all corners
                    // of a print; only position and texture coordinates are interpolated.
                    cut = p;
                    cut.x = p.x + (q.x - p.x) * t;
                    cut.y = p.y + (q.y - p.y) * t;
                    cut.u = p.u + (q.u - p.u) * t;
                    cut.v = p.v + (q.v - p.v) * t;
                }
            }
            if (out.count >= 3)
                s_footPolysNext.Add(out);
        }
    }
    // Copied back so that the next cut works on these pieces.
    s_footPolys.SetCount(0);
    for (const FootPoly& poly : s_footPolysNext)
        s_footPolys.Add(poly);
}

// Refuses a print whose cut could exceed a cell's vertices: the grid and
// diagonal lines its box covers bound the pieces.
bool FootWithinBound(float x0, float y0, float x1, float y1) {
    // Worked in doubles and before any conversion to int32_t, so a huge size is refused rather
    // than overflowing. It also keeps the cutting loops short.
    const double lx = std::floor(double(x1) / FOOT_GRID) - std::floor(double(x0) / FOOT_GRID);
    const double ly = std::floor(double(y1) / FOOT_GRID) - std::floor(double(y0) / FOOT_GRID);
    // Two triangles for each grid square touched. A box from (90, 10) to (100, 20) touches two
    // squares: 4 pieces, 28 vertices at most. The limit is 36 squares, with 504 vertices.
    const double pieces = (lx + 1) * (ly + 1) * 2;
    return pieces * FOOT_MAX_PIECE_VERTICES <= FOOT_CELL_VERTICES;
}

template <class T>
void FootDropFront(TArray<T>* array, unsigned dropped) {
    // Needs dropped to be no more than the count. The tail keeps its order, which the queue and
    // the indices rely on.
    const unsigned left = array->Count() - dropped;
    array->Move(0, dropped, left);  // NOLINT(readability-suspicious-call-argument): the kept tail
    array->Trim(left);
}

// Adds the print in the scratch buffers to a cell, as an append while there is room and as a ring
// afterwards, then hands the cell's whole contents to its set. The caller must keep the print
// below 512 vertices.
void FootStore(FootCell* cell, float zMin, float zMax) {
    const uint32_t n = s_footVertices.Count();
    // The height range only grows; dropping old prints does not narrow it.
    cell->zMin = std::min(cell->zMin, zMin - FOOT_Z_MARGIN);
    cell->zMax = std::max(cell->zMax, zMax + FOOT_Z_MARGIN);
    const uint32_t indexCount = s_footIndices.Count();
    if (cell->vertices.Count() + n > FOOT_CELL_VERTICES || cell->ring) {
        if (!cell->ring) {
            // The ring starts at the end of what the cell holds.
            cell->writePos = cell->vertices.Count() % FOOT_CELL_VERTICES;
            // Brings all 512 slots into use. With 500 held and a print of 20, writing starts at
            // 500 and 12 slots are free; the oldest print goes, and if it had 8 vertices, exactly
            // 20 are free. The new print fills 500 to 511 and then 0 to 7. Slots not yet written
            // do no harm, since no index names them.
            cell->vertices.SetCount(FOOT_CELL_VERTICES);
            cell->ring = true;
        }
        const uint32_t count = cell->vertices.Count();
        ASSERT_TEXT(n < count, "s_bufferVertex.Count() < chunk->vertexCount");
        uint32_t dropIndices = 0;
        uint32_t dropped = 0;
        // Ends at the latest with an empty queue, as n is less than count. The free slots always
        // begin at writePos, because prints were written in queue order, so dropping the oldest
        // extends that free run.
        while (count - cell->queuedVertices < n) {
            const FootPrint oldest = cell->queue[dropped++];
            cell->queuedVertices -= oldest.vertexCount;
            dropIndices += oldest.indexCount;
        }
        // Both arrays lose the same prints, so the first index again belongs to the first queued
        // print.
        FootDropFront(&cell->queue, dropped);
        FootDropFront(&cell->indices, dropIndices);
        const uint32_t base = cell->writePos;
        for (uint32_t i = 0; i < n; ++i) {
            ASSERT_TEXT(cell->writePos < count, "chunk->vertexIndex < chunk->vertexCount");
            cell->vertices[cell->writePos] = s_footVertices[i];
            cell->writePos = (cell->writePos + 1) % count;
        }
        // Indices wrap like the vertices: base 500 and index 15 give slot 3.
        for (uint16_t index : s_footIndices)
            cell->indices.Add(uint16_t((base + index) % count));
    } else {
        const uint32_t base = cell->vertices.Count();
        for (const FootVertex& vertex : s_footVertices)
            cell->vertices.Add(vertex);
        for (uint16_t index : s_footIndices)
            cell->indices.Add(uint16_t(base + index));
    }
    // Queued only after the dropping above, so a new print cannot be counted among the old.
    cell->queue.Add(FootPrint{indexCount, n});
    cell->queuedVertices += n;

    const uint32_t count = cell->vertices.Count();
    if (void* bits = GrDynasetLockVertices(cell->set, count)) {
        if (s_footAdvanced) {
            s_footUpload.SetCount(0);
            // The normal points straight up, since heights grow downwards here.
            for (const FootVertex& p : cell->vertices)
                s_footUpload.Add(FootVertexAdvanced{
                    {p.x, p.y, p.z}, {0, 0, -1}, p.tangent, p.bitangent, p.u, p.v});
            std::copy_n(s_footUpload.Ptr(), count, static_cast<FootVertexAdvanced*>(bits));
        } else {
            // Five floats a vertex, the layout of format 257; the tangents are left out.
            auto* out = static_cast<float*>(bits);
            for (const FootVertex& p : cell->vertices) {
                const float simple[5] = {p.x, p.y, p.z, p.u, p.v};
                out = std::copy_n(simple, 5, out);
            }
        }
    }
    // The box spans the cell's square and the heights gathered so far. Cell -1 runs from -3072 to
    // 0.
    const Coord3f boxMin{float(cell->cx) * FOOT_CELL, float(cell->cy) * FOOT_CELL, cell->zMin};
    const Coord3f boxMax{boxMin.x + FOOT_CELL, boxMin.y + FOOT_CELL, cell->zMax};
    GrDynasetUnlockVertices(cell->set, boxMin, boxMax);
    GrDynasetSetIndices(cell->set, cell->indices.Ptr(), cell->indices.Count());
}

HGrMaterial FootSimpleMaterial() {
    const uint32_t texOp = GR_TEXOP_MODULATE_2X;
    const uint32_t texFlags = 384;
    return GrMaterialCreate(1, &s_footTexture, &texOp, &texFlags, nullptr, nullptr,
                            FOOT_MATERIAL_FLAGS, FOOT_MATERIAL_SORT);
}

// The print program (Shaders/AvFootprint.*): the atlas's colour is the
// print's relief (a tangent-space normal), its alpha how deep the print is;
// the relief, weighed by the surface's tangent scale, is lit from above.
// Without it (refused by the device) the simple layer serves.
HGrMaterial FootAdvancedMaterial() {
    // The render states are binary words with zero bytes among them, so they carry their size in
    // bytes, unlike the two programs.
    const CGrMatFileWriter::Program programs[3] = {
        {0, GR_MATPROG_VERTEX, GR_SHADER_AV_FOOTPRINT_VERT},
        {0, GR_MATPROG_FRAGMENT, GR_SHADER_AV_FOOTPRINT_FRAG},
        {0, GR_MATPROG_RENDER_STATES, reinterpret_cast<const char*>(FOOT_ADVANCED_RENDER_STATES),
         sizeof(FOOT_ADVANCED_RENDER_STATES)},
    };
    const GrStoredMaterialDesc desc{"footprint",          1, 0,       FOOT_MATERIAL_SORT, 0, 1,
                                    FOOT_ADVANCED_LAYERS, 3, programs};
    if (HGrMaterial material = GrStoredMaterialCreate(desc, &s_footTexture, FOOT_MATERIAL_FLAGS))
        return material;
    AvLog(LOG_ERROR, "Warning: the footprint program was refused; prints drawn plain");
    // Cleared before the plain material is made and before any cell exists, so vertex format and
    // surface rules follow the simple path as well.
    s_footAdvanced = false;
    return FootSimpleMaterial();
}

void FootGridFree() {
    MemFree(s_footGrid);
    s_footGrid = nullptr;
    // The sizes go with the pointer, so AvFootprintGetGrid never reports a size for a null grid.
    s_footGridSize[0] = s_footGridSize[1] = 0;
}

void FootGridInit() {
    // The old map's grid goes first, so a new map without a rectangle or with a refused one has
    // none.
    FootGridFree();
    s_footHasRect = MapGetRect(&s_footRect);
    if (!s_footHasRect)
        return;
    uint32_t size[2] = {};
    if (!AvFootprintGridDims(s_footRect, size)) {
        AvLog(
            LOG_ERROR,
            "Warning: map rectangle (%g, %g)-(%g, %g) takes no exploration grid; walks not marked",
            double(s_footRect.x0), double(s_footRect.y0), double(s_footRect.x1),
            double(s_footRect.y1));
        return;
    }
    const size_t cells = size_t(size[0]) * size[1];
    s_footGrid = static_cast<uint16_t*>(MEM_ALLOC(cells * sizeof(uint16_t), 0));
    // Zero means not yet walked, so the grid must be cleared before use.
    std::fill_n(s_footGrid, cells, uint16_t(0));
    s_footGridSize[0] = size[0];
    s_footGridSize[1] = size[1];
}

}  // namespace

bool AvFootprintGridDims(const MapRectF& rect, uint32_t size[2]) {
    size[0] = size[1] = 0;
    // The added 1 covers the partly filled last cell: a width of 3000 gives floor(2.6) + 1 = 3
    // columns. Doubles keep the difference of two large floats finite.
    const double w = std::floor((double(rect.x1) - rect.x0) / FOOT_EXPLORE) + 1;
    const double h = std::floor((double(rect.y1) - rect.y0) / FOOT_EXPLORE) + 1;
    // Written with negations so that NaN is refused too. A reversed rectangle also ends here: a
    // width of -100 gives floor(-0.09) + 1 = 0.
    if (!std::isfinite(w) || !std::isfinite(h) || !(w >= 1) || !(h >= 1) ||
        w * h > double(FOOT_GRID_MAX_CELLS))
        return false;
    if (uint64_t(w) * uint64_t(h) > FOOT_GRID_MAX_CELLS)
        return false;
    size[0] = uint32_t(w);
    size[1] = uint32_t(h);
    return true;
}

// Prepares for the current map. The material comes before the cells and upload buffer, because
// making it may turn the advanced mode off. Texture and material are kept if already loaded;
// cells, last step and grid start afresh.
void AvFootprintInit() {
    // Without a device the caps are 0, which selects the simple prints.
    const uint32_t caps = GrDeviceExists() ? GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) : 0;
    s_footAdvanced = (caps & FOOT_ADVANCED_CAPS_MASK) == FOOT_ADVANCED_CAPS;
    const uint32_t fileId = s_footAdvanced ? FOOT_TEX_ADVANCED : FOOT_TEX_SIMPLE;
    if (!s_footTexture) {
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(fileId, path);
        s_footTexture = GrTextureLoad(path, 16);
    }
    if (!s_footMaterial && s_footTexture)
        s_footMaterial = s_footAdvanced ? FootAdvancedMaterial() : FootSimpleMaterial();
    for (FootCell* cell : s_footCells)
        FootCellDestroy(cell);
    s_footCells.SetCount(0);
    s_footCells.SetAlloc(FOOT_MAX_CELLS, 0);
    s_footPolys.SetAlloc(64, 0);
    s_footPolysNext.SetAlloc(64, 0);
    s_footVertices.SetAlloc(FOOT_CELL_VERTICES, 0);
    s_footIndices.SetAlloc(FOOT_CELL_VERTICES * 3, 0);
    // Only the advanced format is assembled here, so the simple one reserves nothing.
    s_footUpload.SetAlloc(s_footAdvanced ? FOOT_CELL_VERTICES : 0, 0);
    s_footHasLast = false;
    FootGridInit();
}

void AvFootprintShutdown() {
    FootGridFree();
    // Cells go before the material and texture that their models draw with.
    for (FootCell* cell : s_footCells)
        FootCellDestroy(cell);
    s_footCells.SetAlloc(0, 0);
    s_footPolys.SetAlloc(0, 0);
    s_footPolysNext.SetAlloc(0, 0);
    s_footVertices.SetAlloc(0, 0);
    s_footIndices.SetAlloc(0, 0);
    s_footUpload.SetAlloc(0, 0);
    if (s_footMaterial)
        HandleClose(HandleFrom(s_footMaterial));
    if (s_footTexture)
        HandleClose(HandleFrom(s_footTexture));
    s_footMaterial = nullptr;
    s_footTexture = nullptr;
    s_footHasLast = false;
    // With the rectangle and the material gone, AvFootprintAdd refuses prints until the next init.
    s_footHasRect = false;
}

// True only when a print was stored. The tests run from cheap to costly, and none of the refusals
// touches a cell.
bool AvFootprintAdd(const MapPoint& ground, const Coord3f& foot, const Coord2f& facing, float size,
                    uint32_t kind) {
    // The negated comparison refuses a size of zero, a negative one and NaN alike.
    if (!std::isfinite(size) || !(size > 0) || !std::isfinite(foot.x) || !std::isfinite(foot.y) ||
        !std::isfinite(foot.z) || !std::isfinite(facing.x) || !std::isfinite(facing.y) ||
        !std::isfinite(ground.x) || !std::isfinite(ground.y)) {
        AvLog(LOG_ERROR, "Warning: footprint refused: size or point not finite and positive");
        return false;
    }
    if (!s_footHasRect || !s_footMaterial)
        return false;
    // Half the print's length: at size 1 a print is 14 long and 7 wide.
    const float border = 7 * size;
    if (foot.x < s_footRect.x0 + border || foot.x > s_footRect.x1 - border ||
        foot.y < s_footRect.y0 + border || foot.y > s_footRect.y1 - border)
        return false;
    if (s_footHasLast) {
        const Coord3f d{foot.x - s_footLast.x, foot.y - s_footLast.y, foot.z - s_footLast.z};
        if (MathLengthSq(d) < FOOT_MIN_STEP_SQ)
            return false;
    }
    // Remembered before the plane and surface tests, so a step that leaves no print there still
    // counts for the distance to the next one.
    s_footLast = foot;
    s_footHasLast = true;
    // Prints take their heights from the terrain, so only plane 0 gets them.
    if (ground.plane != 0)
        return false;
    const uint32_t surface = MapGetSurface(ground);
    // Ground with these codes takes no prints.
    if (surface == 8 || surface == 12 || surface == 28 || surface == 40)
        return false;
    // Advanced: the surface table's row; simple: the lower row but on
    // codes 48, 24 and 44.
    const bool lowerRow =
        s_footAdvanced ? FootLowerRow(surface) : !(surface == 48 || surface == 24 || surface == 44);

    // The rectangle: side = n x f, forward = f.
    Coord2f f = facing;
    MathNormalize2d(&f);
    float altitude = 0;
    Coord3f n{0, 0, -1};
    // Without a ground normal the print is laid as on level ground.
    if (!MapQueryAltitude(ground, foot.z, &altitude, &n))
        n = Coord3f{0, 0, -1};
    // The cross product with a forward z of 0. On level ground, facing (1, 0), the side is (0, -1,
    // 0).
    Coord3f side{n.y * 0 - n.z * f.y, n.z * f.x - n.x * 0, n.x * f.y - n.y * f.x};
    // Only the horizontal part counts, because the corners get their heights from the terrain
    // later. A facing of zero length gives no side and is refused below.
    const float sideLength = std::sqrt(side.x * side.x + side.y * side.y);
    if (!(sideLength > 0))
        return false;
    const bool mirrored = kind == 1 || kind == 3;
    const float sx = side.x / sideLength * 3.5f * size;
    const float sy = side.y / sideLength * 3.5f * size;
    const float fx = f.x * 7 * size;
    const float fy = f.y * 7 * size;
    // The atlas has four columns: kinds 0 and 1 use the right two, kinds 2 and 3 the left two, and
    // a random bit picks between the pair. Kind 3 with bit 1 gives column 1, u from 0.25 to 0.5.
    const uint32_t column = (kind < 2 ? 2 : 0) + (RandomGetUnsigned() & 1);
    const float u0 = float(column) / 4;
    const float u1 = u0 + 0.25f;
    const float tangentScale = s_footAdvanced ? FootTangentScale(surface) : 1.0f;
    // A mirrored texture runs against the side direction, so the tangent turns with it; otherwise
    // the relief would be lit the wrong way across.
    const float sideSign = mirrored ? -tangentScale : tangentScale;
    const Coord3f tangent{side.x / sideLength * sideSign, side.y / sideLength * sideSign, 0};
    const Coord3f bitangent{f.x * tangentScale, f.y * tangentScale, 0};
    const float vTop = lowerRow ? 0.5f : 0.0f;
    const float vBottom = vTop + 0.5f;
    // Mirrored: the texture runs the other way across the print.
    const float uNeg = mirrored ? u1 : u0;
    const float uPos = mirrored ? u0 : u1;
    FootPoly rect{};
    rect.count = 4;
    // Height 0 is a placeholder until the pieces are cut; the corners run round the rectangle, as
    // FootCut and the fans need.
    rect.v[0] = {foot.x - sx - fx, foot.y - sy - fy, 0, uNeg, vBottom, tangent, bitangent};
    rect.v[1] = {foot.x + sx - fx, foot.y + sy - fy, 0, uPos, vBottom, tangent, bitangent};
    rect.v[2] = {foot.x + sx + fx, foot.y + sy + fy, 0, uPos, vTop, tangent, bitangent};
    rect.v[3] = {foot.x - sx + fx, foot.y - sy + fy, 0, uNeg, vTop, tangent, bitangent};
    float x0 = rect.v[0].x, x1 = x0, y0 = rect.v[0].y, y1 = y0;
    for (uint32_t i = 1; i < 4; ++i) {
        x0 = std::min(x0, rect.v[i].x);
        x1 = std::max(x1, rect.v[i].x);
        y0 = std::min(y0, rect.v[i].y);
        y1 = std::max(y1, rect.v[i].y);
    }
    // Must come before the conversions to int32_t and the cuts below.
    if (!FootWithinBound(x0, y0, x1, y1)) {
        AvLog(LOG_ERROR, "Warning: footprint of size %g refused: more vertices than a cell holds",
              double(size));
        return false;
    }

    // The cut along the grid and its diagonals.
    s_footPolys.SetCount(0);
    s_footPolys.Add(rect);
    const int32_t i0 = int32_t(std::floor(x0 / FOOT_GRID));
    const int32_t i1 = int32_t(std::floor(x1 / FOOT_GRID));
    const int32_t j0 = int32_t(std::floor(y0 / FOOT_GRID));
    const int32_t j1 = int32_t(std::floor(y1 / FOOT_GRID));
    constexpr float kHalfRoot = 0.70710677f;
    // A box over several squares is cut by each grid line inside it and each diagonal y - x = 96k
    // that its ranges allow. For (90, 10) to (100, 20) that is x = 96 alone: k would run from 0 to
    // -1.
    if (i1 > i0 || j1 > j0) {
        for (int32_t i = i0 + 1; i <= i1; ++i)
            FootCut(1, 0, float(i) * FOOT_GRID);
        for (int32_t j = j0 + 1; j <= j1; ++j)
            FootCut(0, 1, float(j) * FOOT_GRID);
        const int32_t k0 = int32_t(std::ceil((y0 - x1) / FOOT_GRID));
        const int32_t k1 = int32_t(std::floor((y1 - x0) / FOOT_GRID));
        // Both sides are scaled by the half root, which gives the line the unit normal FootCut
        // needs.
        for (int32_t k = k0; k <= k1; ++k)
            FootCut(-kHalfRoot, kHalfRoot, float(k) * FOOT_GRID * kHalfRoot);
    } else {
        // Within a single square only its own diagonal can cross the print.
        FootCut(-kHalfRoot, kHalfRoot, float(j0 - i0) * FOOT_GRID * kHalfRoot);
    }

    // One unit above the ground; a fan per piece.
    s_footVertices.SetCount(0);
    s_footIndices.SetCount(0);
    float zMin = INFINITY, zMax = -INFINITY;
    for (const FootPoly& poly : s_footPolys) {
        ASSERT_TEXT(poly.count, "poly.Count()");
        const uint32_t base = s_footVertices.Count();
        for (uint32_t i = 0; i < poly.count; ++i) {
            FootVertex vertex = poly.v[i];
            // The height is taken per corner after the cut; as each piece lies in one terrain
            // triangle, it follows the ground without sinking in.
            vertex.z = MapGetTerrainAltitude(MapPoint{vertex.x, vertex.y, 0, 0}, foot.z) - 1;
            zMin = std::min(zMin, vertex.z);
            zMax = std::max(zMax, vertex.z);
            s_footVertices.Add(vertex);
        }
        // Works because the pieces are convex: four corners give the triangles 0 1 2 and 0 2 3.
        // Indices count from the print's first vertex and FootStore shifts them.
        for (uint32_t i = 1; i + 1 < poly.count; ++i) {
            s_footIndices.Add(uint16_t(base));
            s_footIndices.Add(uint16_t(base + i));
            s_footIndices.Add(uint16_t(base + i + 1));
        }
    }
    // Checks the real count against what FootStore demands, strictly fewer than the cell holds.
    if (s_footVertices.Count() >= FOOT_CELL_VERTICES) {
        AvLog(LOG_ERROR, "Warning: footprint refused: %u vertices", s_footVertices.Count());
        return false;
    }
    // The foot's point alone picks the cell, so a print across a border is stored whole in one of
    // them.
    const int32_t cx = int32_t(std::floor(foot.x / FOOT_CELL));
    const int32_t cy = int32_t(std::floor(foot.y / FOOT_CELL));
    FootCell* cell = FootCellFind(cx, cy);
    if (!cell)
        cell = FootCellCreate(cx, cy);
    FootStore(cell, zMin, zMax);
    return true;
}

// Adds the models of the cells in the 3 by 3 block around the camera and marks these cells as
// recently drawn.
void AvFootprintCollect(TArray<HGrModel>* drawArray) {
    const Coord3f& eye = AvGetCameraEye();
    const int32_t cx = int32_t(std::floor(eye.x / FOOT_CELL));
    const int32_t cy = int32_t(std::floor(eye.y / FOOT_CELL));
    for (int32_t dy = -1; dy <= 1; ++dy) {
        for (int32_t dx = -1; dx <= 1; ++dx) {
            for (unsigned i = 0; i < s_footCells.Count(); ++i) {
                FootCell* cell = s_footCells[i];
                if (cell->cx != cx + dx || cell->cy != cy + dy)
                    continue;
                // The array gets its own handle, which the receiver must close; evicting the cell
                // later does not take it away.
                if (cell->model)
                    drawArray->Add(HandleAs<HGrModel>(HandleDuplicate(HandleFrom(cell->model))));
                // Moving the cell shifts the array under the loop, so the search has to stop right
                // after. A cell's coordinates occur once, so nothing is missed.
                s_footCells.Delete(i);
                s_footCells.Add(cell);
                break;
            }
        }
    }
}

void AvFootprintMarkVisited(const Coord2f& point) {
    if (!s_footGrid)
        return;
    const MapRectF& r = s_footRect;
    // The far edges are excluded, and the negated form also turns away NaN before the conversions
    // to unsigned.
    if (!(point.x >= r.x0 && point.x < r.x1 && point.y >= r.y0 && point.y < r.y1))
        return;
    const float fx = (point.x - r.x0) / FOOT_EXPLORE;
    const float fy = (point.y - r.y0) / FOOT_EXPLORE;
    const uint32_t column = uint32_t(std::floor(fx));
    const uint32_t row = uint32_t(std::floor(fy));
    const uint32_t width = s_footGridSize[0];
    const uint32_t height = s_footGridSize[1];
    // Keeps the index inside the grid even if rounding in the division reaches the edge.
    if (column >= width || row >= height)
        return;
    uint16_t& own = s_footGrid[column + row * width];
    // The first mark in a cell stays; later walks do not move it.
    if (own)
        return;
    // The place within the cell in 63 steps of about 18 units, small enough for six bits.
    const uint32_t xOffset = uint32_t(std::floor((fx - float(column)) * 63));
    const uint32_t yOffset = uint32_t(std::floor((fy - float(row)) * 63));
    const uint32_t rowEnd = std::min(row + 1, height - 1);
    const uint32_t columnEnd = std::min(column + 1, width - 1);
    // Eight neighbours are enough: a mark two columns or rows away is at least 1152 units off. The
    // edges are handled apart because row - 1 would wrap at 0.
    for (uint32_t y = row ? row - 1 : 0; y <= rowEnd; ++y) {
        for (uint32_t x = column ? column - 1 : 0; x <= columnEnd; ++x) {
            const uint16_t mark = s_footGrid[x + y * width];
            if (!mark)
                continue;
            // Turns a mark back into map units, with the same 63 steps used to pack it.
            const float mx = r.x0 + (float(x) + float(mark & 63) / 63) * FOOT_EXPLORE;
            const float my = r.y0 + (float(y) + float((mark >> 6) & 63) / 63) * FOOT_EXPLORE;
            const float dx = mx - point.x;
            const float dy = my - point.y;
            if (dx * dx + dy * dy < FOOT_EXPLORE_SQ)
                return;
        }
    }
    // Bit 15 tells a mark at offset (0, 0) from an empty cell. A point halfway across and a
    // quarter up its cell gives offsets 31 and 15, stored as 0x83DF.
    own = uint16_t(0x8000 | (yOffset << 6) | xOffset);
}

// Null with sizes of 0 when the map has no grid. The memory stays the module's and is valid until
// the next init or shutdown.
const uint16_t* AvFootprintGetGrid(uint32_t size[2]) {
    size[0] = s_footGridSize[0];
    size[1] = s_footGridSize[1];
    return s_footGrid;
}

// One unit above the terrain at the point, as heights grow downwards.
Coord3f* AvGroundPoint(Coord3f* out, const Coord2f& point) {
    *out =
        Coord3f{point.x, point.y, MapGetTerrainAltitude(MapPoint{point.x, point.y, 0, 0}, 0) - 1};
    return out;
}

unsigned AvFootprintCellCount() {
    return s_footCells.Count();
}

// Lends pointers into the cell's own arrays, so they hold only until the cell takes another print
// or is destroyed. In a ring the vertex count is the full 512, and the indices tell which are in
// use. When no cell is found the outputs are left as they were.
bool AvFootprintCellAt(int32_t cx, int32_t cy, const float** vertices, unsigned* vertexCount,
                       const uint16_t** indices, unsigned* indexCount) {
    const FootCell* cell = FootCellFind(cx, cy);
    if (!cell)
        return false;
    *vertices = &cell->vertices.Ptr()->x;
    *vertexCount = cell->vertices.Count();
    *indices = cell->indices.Ptr();
    *indexCount = cell->indices.Count();
    return true;
}

}  // namespace IAgentView
