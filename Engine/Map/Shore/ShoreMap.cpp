// The shore grid: cells around the camera with their strip models, the
// strips along the chains, the waves and the visible cells' models (see
// Shore.h).
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Map/Shore/Shore.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace {

// Keeps strip models ready for the cells around the camera and moves their waves. When the camera
// changes cell, ShoreMapMoveWindow frees the cells left behind, shifts the slots and builds the
// new ones through BuildCells and CellBuild; ShoreMapAnimate and ShoreMapCollectModels then work
// on those slots. A strip has the same number in the model, the clone, the periods and its
// material's transform. A cell's slot depends on map->origin, so grid and origin have to change
// together. ShoreMapInit comes first.
constexpr float UNITS_PER_TILE = 96.0f;
constexpr float TEXELS_PER_TILE = 112.0f;
constexpr float CLONE_SHIFT = -0.65f;
constexpr uint32_t MATERIAL_FLAGS = 0x40;
constexpr uint32_t MAP_SORT_ORDER = 6;
constexpr int32_t VIS_HALF = 12;  // the level-4 grid reaches 12 chunks each way

// x and y are cells of the map, and the origin's cell sits in slot 0: with origin (3, 2), cell (5,
// 4) is slot 2 + 11 * 2 = 24.
ShoreCell& Slot(ShoreMap* map, int32_t x, int32_t y) {
    const int32_t ox = x - map->origin[0], oy = y - map->origin[1];
    ASSERT_TEXT(ox >= 0 && ox < SHORE_GRID_DIM, "offset.x < m_gridDims.x");
    ASSERT_TEXT(oy >= 0 && oy < SHORE_GRID_DIM, "offset.y < m_gridDims.y");
    return map->grid[ox + SHORE_GRID_DIM * oy];
}

// Leaves the slot all zero, so freeing it again does nothing. ShoreMapMoveWindow counts on that
// when it sweeps slots it has already released.
void FreeCell(ShoreCell* cell) {
    if (cell->model)
        HandleClose(HandleFrom(cell->model));
    if (cell->clone)
        HandleClose(HandleFrom(cell->clone));
    delete cell->periods;
    *cell = ShoreCell{};
}

bool MapEmpty(const int32_t r[4]) {
    return r[2] <= r[0] || r[3] <= r[1];
}

HGrMaterial TwoStage(HGrTexture texture, uint32_t strip) {
    const uint32_t bufferOp = 7, stageCount = 2;
    const uint32_t argMask[2] = {0xC03, 0xC};
    const HGrTexture textures[2] = {texture, nullptr};
    const uint32_t colorOp[2] = {0xD, 0xD}, alphaOp[2] = {0xD, 0xD};
    const uint32_t flags[2] = {0x2900, 0};
    const int32_t arrays[2] = {0, 0};
    const uint32_t transforms[2] = {strip, 0xFFFFFFFFu};
    return GrMaterialCreateMultipass(1, &bufferOp, &stageCount, 2, argMask, textures, colorOp,
                                     alphaOp, flags, arrays, transforms, MATERIAL_FLAGS,
                                     MAP_SORT_ORDER);
}

HGrMaterial SingleStage(HGrTexture texture, uint32_t strip) {
    const uint32_t op = 7, flags = 0x2962;
    return GrMaterialCreate(1, &texture, &op, &flags, nullptr, &strip, MATERIAL_FLAGS,
                            MAP_SORT_ORDER);
}

// Settles the material kind once per map. materialFlags starts at 1; the first strip tries the
// two-stage material and leaves 2 (accepted) or 0, and later strips follow that without another
// validation.
HGrMaterial StripMaterial(ShoreMap* map, const ShoreChain& chain, uint32_t strip) {
    HGrTexture texture = GrTextureLoad(chain.texture.c_str(), 0);
    HGrMaterial material = nullptr;
    if (map->materialFlags) {
        material = TwoStage(texture, strip);
        if (map->materialFlags & SHORE_MATERIAL_UNTRIED) {
            map->materialFlags &= ~SHORE_MATERIAL_UNTRIED;
            const bool accepted = GrDeviceExists() && !GrDeviceInSubFrame(nullptr) &&
                                  GrDeviceValidateMaterial(nullptr, material);
            if (accepted) {
                map->materialFlags |= SHORE_MATERIAL_ACCEPTED;
            } else {
                map->materialFlags = 0;
                HandleClose(HandleFrom(material));
                material = nullptr;
            }
        }
    }
    if (!material)
        material = SingleStage(texture, strip);
    HandleClose(HandleFrom(texture));
    return material;
}

// Turns the candidates into strips numbered from 0. A chain with no point in the cell takes no
// number: of three candidates where the second is skipped, the third becomes strip 1.
void CellBuild(ShoreMap* map, ShoreCell* cell, const float rect[4]) {
    FreeCell(cell);
    TArray<HHandle> geosets;
    TArray<HGrMaterial> materials;
    auto* periods = new TArray<float>;
    TArray<ShoreVertex> vertices;
    TArray<uint16_t> indices;
    for (ShoreChain* chain : map->candidates) {
        uint32_t w, h;
        chain->GetTextureDims(&w, &h);
        if (!ShoreBuildStripArrays(rect, chain->points.Count(), chain->points.Ptr(), chain->height,
                                   chain->loop, w, h, chain->opacity, chain, &vertices, &indices))
            continue;
        HGrGeoset geoset = GrGeosetCreate(vertices.Count(), SHORE_STRIP_FVF, vertices.Ptr(),
                                          indices.Count(), indices.Ptr(), 0);
        materials.Add(StripMaterial(map, *chain, geosets.Count()));
        geosets.Add(HandleFrom(geoset));
        periods->Add(chain->frequency != 0.0f ? 1.0f / chain->frequency : 0.0f);
    }
    cell->strips = geosets.Count();
    cell->periods = periods;
    if (!cell->strips)
        return;
    cell->model = GrModelCreate(geosets.Count(), geosets.Ptr(), materials.Ptr(), nullptr, nullptr);
    cell->clone = GrModelClone(cell->model);
    for (uint32_t i = 0; i < geosets.Count(); ++i) {
        HandleClose(geosets[i]);
        HandleClose(HandleFrom(materials[i]));
    }
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    GrModelSetTransform(cell->model, 0);
    GrModelSetTransform(cell->clone, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

void BuildCells(ShoreMap* map, const ShoreSet* shore, const int32_t r[4]) {
    for (int32_t y = r[1]; y < r[3]; ++y) {
        for (int32_t x = r[0]; x < r[2]; ++x) {
            const float x0 = map->rect[0] + SHORE_CELL_SIZE * float(x);
            const float y0 = map->rect[1] + SHORE_CELL_SIZE * float(y);
            const float world[4] = {x0, y0, x0 + SHORE_CELL_SIZE, y0 + SHORE_CELL_SIZE};
            map->candidates.Trim(0);
            ShoreSelectChains(shore->chains, world, &map->candidates);
            CellBuild(map, &Slot(map, x, y), world);
        }
    }
}

void ReleaseCells(ShoreMap* map, const int32_t r[4]) {
    for (int32_t y = r[1]; y < r[3]; ++y)
        for (int32_t x = r[0]; x < r[2]; ++x)
            FreeCell(&Slot(map, x, y));
}

// The origin moves by (dx, dy); every slot's contents follow their cell.
void GridScroll(ShoreMap* map, int32_t dx, int32_t dy) {
    // Shifting through a second grid keeps a slot from being overwritten before it has moved. With
    // dx = 1 the cell in column 5 goes to column 4, and column 0 drops out.
    ShoreCell moved[SHORE_GRID_SLOTS] = {};
    for (int32_t y = 0; y < SHORE_GRID_DIM; ++y) {
        for (int32_t x = 0; x < SHORE_GRID_DIM; ++x) {
            ShoreCell& cell = map->grid[x + SHORE_GRID_DIM * y];
            const int32_t nx = x - dx, ny = y - dy;
            if (nx >= 0 && nx < SHORE_GRID_DIM && ny >= 0 && ny < SHORE_GRID_DIM)
                moved[nx + SHORE_GRID_DIM * ny] = cell;
            else
                FreeCell(&cell);  // released already; nothing is lost
            cell = ShoreCell{};
        }
    }
    std::copy(moved, moved + SHORE_GRID_SLOTS, map->grid);
    map->origin[0] += dx;
    map->origin[1] += dy;
}

// The parts of a rectangle outside another: at most a column band and a
// row band.
uint32_t Outside(const int32_t a[4], const int32_t b[4], int32_t out[2][4]) {
    // With a = 0,0,10,10 and b = 2,3,12,13 the bands are x 0 to 2, y 3 to 10 and x 0 to 10, y 0 to
    // 3. The column keeps to the shared rows, so no cell comes out twice. One side per axis is
    // enough, as both ends of a window move the same way.
    uint32_t n = 0;
    const int32_t y0 = std::max(a[1], b[1]), y1 = std::min(a[3], b[3]);
    if (a[0] < b[0])
        out[n++][0] = a[0], out[n - 1][1] = y0, out[n - 1][2] = b[0], out[n - 1][3] = y1;
    else if (a[2] > b[2])
        out[n++][0] = b[2], out[n - 1][1] = y0, out[n - 1][2] = a[2], out[n - 1][3] = y1;
    if (a[1] < b[1])
        out[n++][0] = a[0], out[n - 1][1] = a[1], out[n - 1][2] = a[2], out[n - 1][3] = b[1];
    else if (a[3] > b[3])
        out[n++][0] = a[0], out[n - 1][1] = b[3], out[n - 1][2] = a[2], out[n - 1][3] = a[3];
    return n;
}

// floor rather than a bare cast, which rounds towards zero: a place just left of the origin is
// cell -1, not 0.
int32_t CellOf(float v, float origin) {
    return int32_t(std::floor((v - origin) / SHORE_CELL_SIZE));
}

}  // namespace

void ShoreMapInit(ShoreMap* map, const MapParams& params) {
    map->rect[0] = params.x0;
    map->rect[1] = params.y0;
    map->rect[2] = params.x1;
    map->rect[3] = params.y1;
    // Starts the camera a whole map outside, in a cell no clamped camera can have, so that the
    // first ShoreMapSetCamera with a finite position moves the window. A map 30720 wide starts in
    // column -10.
    map->camera = {2.0f * params.x0 - params.x1, 2.0f * params.y1 - params.y0, 0.0f};
    map->mapCells[0] = int32_t(std::lround((params.x1 - params.x0) / SHORE_CELL_SIZE));
    map->mapCells[1] = int32_t(std::lround((params.y1 - params.y0) / SHORE_CELL_SIZE));
}

void ShoreMapFree(ShoreMap* map) {
    for (ShoreCell& cell : map->grid)
        FreeCell(&cell);
    std::fill(map->window, map->window + 4, 0);
}

void ShoreMapSetCamera(ShoreMap* map, const ShoreSet* shore, const Coord3f& camera) {
    if (!std::isfinite(camera.x) || !std::isfinite(camera.y))
        return;  // no place to clamp to: the window stays
    const float x = std::clamp(camera.x, map->rect[0], map->rect[2]);
    const float y = std::clamp(camera.y, map->rect[1], map->rect[3]);
    if (x == map->camera.x && y == map->camera.y)
        return;
    const int32_t oldX = CellOf(map->camera.x, map->rect[0]);
    const int32_t oldY = CellOf(map->camera.y, map->rect[1]);
    map->camera = {x, y, camera.z};
    const int32_t cx = CellOf(x, map->rect[0]), cy = CellOf(y, map->rect[1]);
    if (cx != oldX || cy != oldY)
        ShoreMapMoveWindow(map, shore, cx, cy);
}

void ShoreMapMoveWindow(ShoreMap* map, const ShoreSet* shore, int32_t cx, int32_t cy) {
    // On a 20 x 20 map, cell (7, 2) gives columns 2 to 12 and rows 0 to 7, ends exclusive. A
    // window is at most 10 wide, so it fits the 11 slots from its origin.
    int32_t next[4] = {std::max(cx - SHORE_WINDOW_HALF, 0), std::max(cy - SHORE_WINDOW_HALF, 0),
                       std::min(cx + SHORE_WINDOW_HALF, map->mapCells[0]),
                       std::min(cy + SHORE_WINDOW_HALF, map->mapCells[1])};
    if (MapEmpty(next))
        std::fill(next, next + 4, 0);
    int32_t* old = map->window;
    if (std::equal(next, next + 4, old))
        return;
    const bool overlap = !MapEmpty(old) && !MapEmpty(next) &&
                         std::max(old[0], next[0]) < std::min(old[2], next[2]) &&
                         std::max(old[1], next[1]) < std::min(old[3], next[3]);
    int32_t parts[2][4];
    if (overlap) {
        // Slot goes by the origin, so the leaving cells are released before the scroll and the
        // entering ones built after it. Cells in both windows keep their models.
        for (uint32_t i = 0, n = Outside(old, next, parts); i < n; ++i)
            ReleaseCells(map, parts[i]);
        GridScroll(map, next[0] - map->origin[0], next[1] - map->origin[1]);
        for (uint32_t i = 0, n = Outside(next, old, parts); i < n; ++i)
            BuildCells(map, shore, parts[i]);
    } else {
        if (!MapEmpty(old))
            ReleaseCells(map, old);
        map->origin[0] = next[0];
        map->origin[1] = next[1];
        for (ShoreCell& cell : map->grid)
            FreeCell(&cell);
        if (!MapEmpty(next))
            BuildCells(map, shore, next);
    }
    // old is the map's own window, so it is replaced only after its last use.
    std::copy(next, next + 4, old);
}

// Turns the segments from i - k to i + k left and sums them, so long ones count more; an open
// chain has fewer near its ends. For the open chain (0,0), (10,0), (20,0) and i = 1 the sum is (0,
// 20) and the normal (0, 1).
Coord2f ShoreNormal(uint32_t n, const Coord2f* points, bool loop, int64_t i) {
    ASSERT_TEXT(loop || (i >= 0 && i < int64_t(n)), "loop || index < pointCount");
    const int64_t count = int64_t(n);
    // ShoreBuildStripArrays passes i = n for a loop's closing point, which becomes 0. The added
    // count serves negative values: -1 of 5 becomes 4.
    if (loop)
        i = ((i % count) + count) % count;
    // In a loop of 4 points, two segments each way would run right round and sum to zero.
    const int64_t k = loop && n < 8 ? 1 : 2;
    Coord2f sum{0.0f, 0.0f};
    for (int64_t j = i - k; j < i + k; ++j) {
        int64_t a = j, b = j + 1;
        if (loop) {
            a = a < 0 ? a + count : a >= count ? a - count : a;
            b = b < 0 ? b + count : b >= count ? b - count : b;
        } else if (a < 0 || b > count - 1) {
            continue;
        }
        // The left perpendicular (-dy, dx) of the segment.
        sum.x -= points[b].y - points[a].y;
        sum.y += points[b].x - points[a].x;
    }
    const float length = std::sqrt(sum.x * sum.x + sum.y * sum.y);
    return length > 0.0f ? Coord2f{sum.x / length, sum.y / length} : sum;
}

// A segment belongs to the cell that holds its first point, so a strip may reach one point past
// rect, and the neighbour goes on from there. Each point used gives a pair of vertices: the outer
// one, pushed out along the normal, then the shore one. Two pairs make a quad.
bool ShoreBuildStripArrays(const float rect[4], uint32_t n, const Coord2f* points, float h,
                           bool loop, uint32_t texWidth, uint32_t texHeight, float opacity,
                           ShoreChain* chain, TArray<ShoreVertex>* vertices,
                           TArray<uint16_t>* indices) {
    ASSERT_TEXT(points, "points");
    ASSERT_TEXT(n >= 2, "pointCount >= 2");
    // A texture 128 high gives a band of 128 * 96 / 112, about 109.7 units.
    const float band = float(texHeight) * UNITS_PER_TILE / TEXELS_PER_TILE;
    const float shoreZ = h - 1.0f, outerZ = (h - 1.0f) / 2.0f;
    // Opacity 0.5 gives alpha 127. The outer vertices have alpha 0, so the vertex alpha falls to
    // nothing across the band.
    const uint32_t shoreColor = uint32_t(opacity * 255.0f) << 24 | 0xFFFFFF;
    const uint32_t outerColor = 0x00FFFFFF;
    const float uScale = TEXELS_PER_TILE / (UNITS_PER_TILE * float(texWidth));
    float u = 0.0f;
    const uint32_t segments = loop ? n : n - 1;
    // Every point gets at most one pair (a loop's first point two): sized
    // once, written in place, trimmed at the end.
    const uint32_t vertexRoom =
        uint32_t(std::min<uint64_t>(2 * (uint64_t(n) + 1), SHORE_STRIP_MAX_VERTICES));
    const uint32_t indexRoom =
        uint32_t(std::min<uint64_t>(6 * uint64_t(segments), 3 * uint64_t(vertexRoom)));
    vertices->SetCount(vertexRoom);
    indices->SetCount(indexRoom);
    ShoreVertex* vOut = vertices->Ptr();
    uint16_t* xOut = indices->Ptr();
    uint32_t nv = 0, ni = 0;
    // Low edges count and high ones do not, so a point on the border of two cells is in one of
    // them only.
    auto inside = [rect](const Coord2f& p) {
        return rect[0] <= p.x && p.x < rect[2] && rect[1] <= p.y && p.y < rect[3];
    };
    auto pair = [&](uint32_t index, const Coord2f& p, bool outerShore) {
        const Coord2f nrm = ShoreNormal(n, points, loop, index);
        vOut[nv++] =
            ShoreVertex{p.x + band * nrm.x, p.y + band * nrm.y, outerZ, outerColor, u, 1.0f};
        vOut[nv++] = ShoreVertex{p.x, p.y, shoreZ, outerShore ? outerColor : shoreColor, u, 0.0f};
    };
    bool pending = false;  // the last quad waits for this point's pair
    for (uint32_t i = 0; i < segments; ++i) {
        const Coord2f p = points[i];
        if (!inside(p))
            continue;
        // Two pairs more must stay within 16-bit indices; a quad waiting
        // for this point's pair gets it (there is room for one pair).
        if (nv + 4 > vertexRoom) {
            // Below the 16-bit limit this branch is not reached: at most 2 * i vertices precede
            // point i, and the room is 2 * n + 2. At the limit nv is 65532 here, and a waiting
            // pair takes 65532 and 65533.
            if (pending)
                pair(i, p, false);
            if (chain && !chain->loggedOverflow) {
                chain->loggedOverflow = true;
                LogMsg(LOG_ERROR,
                       "Shore: a chain of %u points has more inside one cell than "
                       "16-bit indices reach; its strip stops there",
                       n);
            }
            break;
        }
        ASSERT_TEXT(i + 1 < n || loop, "(i + 1 < pointCount) || loop");
        const Coord2f next = points[i + 1 < n ? i + 1 : 0];
        const uint32_t b = nv;
        // The shore vertex at the first and last point of an open chain is transparent as well, so
        // the strip fades in and out along its length.
        pair(i, p, i == 0 && !loop);
        const float dx = next.x - p.x, dy = next.y - p.y;
        // This comes after the point's own pair and before the closing one, as the two ends of the
        // segment need different u.
        u += std::sqrt(dx * dx + dy * dy) * uScale;
        uint16_t* quad = xOut + ni;
        // With b = 4 the triangles are 4, 7, 5 and 4, 6, 7. Vertices b + 2 and b + 3 come later,
        // from the next point's turn or the closing pair below.
        quad[0] = uint16_t(b);
        quad[1] = uint16_t(b + 3);
        quad[2] = uint16_t(b + 1);
        quad[3] = uint16_t(b);
        quad[4] = uint16_t(b + 2);
        quad[5] = uint16_t(b + 3);
        ni += 6;
        pending = !(i + 1 == segments || !inside(next));
        if (!pending) {
            const uint32_t normalAt = loop ? i + 1 : std::min(i + 1, n - 1);
            pair(normalAt, next, !loop && i + 1 == n - 1);
        }
    }
    vertices->Trim(nv);
    indices->Trim(ni);
    if (!nv)
        return false;
    // Orientation: each quad's second triangle turns the same way. The
    // sign of the turn decides (divided by the cross product's length it
    // keeps its sign); a degenerate quad (no cross product) keeps its order.
    ShoreVertex* v = vertices->Ptr();
    const uint16_t* x = indices->Ptr();
    for (uint32_t g = 0; g + 6 <= indices->Count(); g += 6) {
        const ShoreVertex &v3 = v[x[g + 3]], &v4 = v[x[g + 4]], &v5 = v[x[g + 5]];
        const float ax = v3.x - v4.x, ay = v3.y - v4.y, az = v3.z - v4.z;
        const float cx = v5.x - v4.x, cy = v5.y - v4.y, cz = v5.z - v4.z;
        const float turn = ay * cx - ax * cy;
        const bool swap = turn > 0.0f || (turn == 0.0f &&
                                          (ay * cz - az * cy != 0.0f || az * cx - ax * cz != 0.0f));
        if (swap)
            std::swap(v[x[g + 3]], v[x[g + 4]]);
    }
    return true;
}

void ShoreWave(float phase, float* alpha, float* offset) {
    constexpr float pi = std::numbers::pi_v<float>;
    // The halves meet at phase 0.5 with alpha 0.9 and offset 1. Alpha rises late: at 0.25 it is
    // still about 0.50, while the offset is already 0.71. After the peak alpha falls to 0.
    if (phase < 0.5f) {
        *alpha = 0.4f * std::pow(2.0f * phase, 8.0f) + 0.5f;
        *offset = std::sin(phase * pi);
    } else {
        *alpha = 0.9f * std::cos((phase - 0.5f) * pi);
        *offset = std::cos((phase - 0.5f) * pi / 2.0f);
    }
}

namespace {

// Overwrites the current texture transform, so the caller has to have pushed it. Offset 1 moves v
// by 0.0625 and offset 0 by -1; the clone is also shifted in u.
void SetStripWave(const ShoreMap* map, float phase, HGrModel target, bool clone, uint32_t strip) {
    if (!target)
        return;
    float alpha, offset;
    ShoreWave(phase, &alpha, &offset);
    GrTransformLoadIdentity(GR_TRANSFORM_TEXTURE);
    GrTransformTranslate(GR_TRANSFORM_TEXTURE,
                         Coord3f{clone ? CLONE_SHIFT : 0.0f, offset * 1.0625f - 1.0f, 0.0f});
    GrModelSetTextureTransform(target, strip);
    const float a = std::clamp(std::floor(alpha * 255.0f), 0.0f, 255.0f);
    const uint32_t color = uint32_t(a) << 24 | uint32_t(map->color[2]) << 16 |
                           uint32_t(map->color[1]) << 8 | map->color[0];
    GrModelSetSubmodelColor(target, strip, color);
}

// The time is kept and divided in double and cut to its fraction before it becomes a float, so the
// phase stays fine-grained after a long run.
float Frac(double v) {
    return float(std::fmod(v, 1.0));
}

}  // namespace

void ShoreMapAnimate(ShoreMap* map, float seconds, float waterLevel) {
    map->time += seconds;
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    // Every cell sits at the water's level.
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    GrTransformTranslate(GR_TRANSFORM_WORLD, Coord3f{0.0f, 0.0f, std::min(waterLevel, 0.0f)});
    for (ShoreCell& cell : map->grid) {
        if (!cell.model)
            continue;
        GrModelSetTransform(cell.model, 0);
        GrModelSetTransform(cell.clone, 0);
        for (uint32_t s = 0; s < cell.strips; ++s) {
            const double p = (*cell.periods)[s];
            // A strip without waves is held at phase 0.5, the peak of ShoreWave. With a period of
            // 2 and time 3, the model is at 0.5 and the clone at 0.
            const float phase = p == 0.0 ? 0.5f : Frac(map->time / p);
            SetStripWave(map, phase, cell.model, false, s);
            const float phase2 = p == 0.0 ? 0.5f : Frac((map->time + p / 2.0) / p);
            SetStripWave(map, phase2, cell.clone, true, s);
        }
    }
    GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

void ShoreMapCollectModels(ShoreMap* map, TArray<HGrModel>* models) {
    const int32_t* w = map->window;
    const uint32_t* words = MapVisGetLevel(0, MAP_VIS_LEVELS - 1, nullptr);
    if (!MapEmpty(w) && words) {
        // A bit stands for 32 tiles of 96 units, which is one 3072-unit cell, so cells and bits
        // match one to one, with the camera's cell at bit 12 of row 12.
        const int32_t column =
            int32_t(std::floor((map->camera.x - map->rect[0]) / UNITS_PER_TILE)) / 32;
        const int32_t row =
            int32_t(std::floor((map->rect[3] - map->camera.y) / UNITS_PER_TILE)) / 32;
        for (int32_t y = w[3] - 1; y >= w[1]; --y) {
            for (int32_t x = w[0]; x < w[2]; ++x) {
                const int32_t bit = x - column + VIS_HALF;
                // Visibility rows count down from the map's high y edge and cells up from the low
                // one: in a map 20 cells high, y = 19 is row 0 before the camera's row is taken
                // off.
                const int32_t r = map->mapCells[1] - 1 - y - row + VIS_HALF;
                if (bit < 0 || bit > 2 * VIS_HALF || r < 0 || r > 2 * VIS_HALF)
                    continue;  // beyond the visibility grid: not seen
                if (!(words[r] >> bit & 1))
                    continue;
                const ShoreCell& cell = Slot(map, x, y);
                if (cell.model)
                    models->Add(cell.model);
                if (cell.clone)
                    models->Add(cell.clone);
            }
        }
    }
}
