/*
 * Turns the character's markers into textured quads on the compass disc, with their icons packed
 * into shared page textures. Add decides visibility, gives a marker its slot and writes its icon;
 * Update projects the visible entries, stores their disc points and alphas and uploads the quads
 * page by page; Draw only submits the page models. A slot fixes both page and cell and stays with
 * its marker for the life of the layer. HitTest relies on the disc points of the last Update,
 * while IsNear measures from world positions and needs none.
 */
#include "Vh/Ui/Game/Compass/CompassMarker.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Map/MapServices.h"
#include "Vh/Char/Cli/CharQuest.h"
#include "Vh/Ui/Game/Compass/CompassSources.h"

#include <cmath>
#include <cstring>

namespace {

constexpr uint32_t CMARK_FVF = 265;
constexpr uint32_t CMARK_PAGE_TEXELS = 128;
constexpr uint32_t CMARK_ICON_TEXELS = 32;
// The square of 0.046875, compared with squared distances so that the hit tests need no root.
constexpr float CMARK_HIT_RADIUS_SQ = 0.002197265625f;
constexpr float CMARK_FADE_OUTER = 0.328125f;
constexpr float CMARK_FADE_INNER = 0.1015625f;

// Takes the distance before it is clamped to the rim. Between the two fade radii the alpha is a
// flat 158. Further out it climbs and reaches 191 at 0.40625, the same value as the rim alpha;
// further in it falls linearly to 0, so r = 0.05078125, half the inner radius, gives 79.
uint32_t CmarkAlpha(float r, bool highlighted) {
    if (highlighted)
        return 255;
    if (r > COMPASS_DISC_RADIUS)
        return COMPASS_MARKER_RIM_ALPHA;
    float a = 158.0f;
    if (r > CMARK_FADE_OUTER)
        a = 158.1f + 33.149994f * (r - CMARK_FADE_OUTER) / 0.078125f;
    else if (r < CMARK_FADE_INNER)
        a = r * 158.1f / CMARK_FADE_INNER;
    return uint32_t(a);
}

}  // namespace

CCompassMarkers::CCompassMarkers(const CompassRect& rect) : m_rect(rect) {
    // Scratch space for exactly one icon, which LoadIcon hands to the icon source. It has to be
    // sized before the first Add below.
    m_iconPixels.SetCount(CMARK_ICON_TEXELS * CMARK_ICON_TEXELS);
    uint32_t index = 0;
    CharMarkerView view{};
    while (CompassGetSources().markerEnum(&index, &view))
        Add(view.id);
}

CCompassMarkers::~CCompassMarkers() {
    // The layer owns its pages through raw pointers. Any of the three handles can be null when its
    // creation failed, hence the separate checks.
    for (Page* page : m_pages) {
        if (page->model)
            HandleClose(HandleFrom(page->model));
        if (page->set)
            HandleClose(HandleFrom(page->set));
        if (page->texture)
            HandleClose(HandleFrom(page->texture));
        delete page;
    }
}

void CCompassMarkers::SetRect(const CompassRect& rect) {
    m_rect = rect;
}

// Gives the rectangle of the explored grid that the map covers, as {x0, y0, x1, y1} in cells of 96
// world units. Observers and mission images use the whole map from the origin, so a map 9216 units
// wide yields 96 columns.
void CCompassMarkers::GridExtent(uint32_t extent[4]) const {
    const CompassSources& src = CompassGetSources();
    if (src.observer() || src.missionImageMode()) {
        MapRectF map{0, 0, 0, 0};
        if (!src.mapRect(&map))
            map = MapRectF{0, 0, 0, 0};
        const float w = std::floor((map.x1 - map.x0) / 96.0f);
        const float h = std::floor((map.y1 - map.y0) / 96.0f);
        extent[0] = extent[1] = 0;
        // The range test comes before the conversion because a negative, NaN or huge float has no
        // valid uint32_t value. Such a side becomes 0, which IsVisible treats as an empty extent.
        extent[2] = w > 0 && w < 1e9f ? uint32_t(w) : 0;
        extent[3] = h > 0 && h < 1e9f ? uint32_t(h) : 0;
        return;
    }
    src.missionRect(extent);
}

// The tests run from cheap to costly, and their order matters: the shown flag outranks everything,
// including the flag that exempts a marker from exploration. Without explored dimensions nothing
// is hidden, but with a width and no bits or no height the marker is.
bool CCompassMarkers::IsVisible(uint32_t flags, float x, float y) const {
    const CompassSources& src = CompassGetSources();
    if (!(flags & COMPASS_MARKER_FLAG_SHOWN))
        return false;
    if ((flags & COMPASS_MARKER_FLAG_ANYWHERE) || src.missionImageMode())
        return true;
    uint32_t dims[2] = {0, 0};
    src.exploredDims(dims);
    if (!dims[0])
        return true;
    const uint32_t* bits = src.exploredBits();
    if (!bits || !dims[1])
        return false;
    MapRectF map{0, 0, 0, 0};
    if (!src.mapRect(&map))
        return false;
    uint32_t extent[4] = {0, 0, 0, 0};
    GridExtent(extent);
    const bool empty = extent[2] <= extent[0] || extent[3] <= extent[1];
    // Rows count downwards from the map's upper edge, so y is subtracted from y1. With an empty
    // extent the marker's position is ignored and the extent's corner is looked up instead.
    const float gx = empty ? float(extent[0]) : (x - map.x0) / 96.0f + float(extent[0]);
    const float gy = empty ? float(extent[1]) : (map.y1 - y) / 96.0f + float(extent[1]);
    // A block outside the explored grid counts as unexplored.
    if (!(gx >= 0) || !(gy >= 0))
        return false;
    // One bit stands for a block of 32 x 32 cells. With dims[0] = 10, gx = 70 and gy = 40 fall in
    // block (2, 1), which is bit 12 of word 0. The bounds are tested as floats, before the
    // conversion to an index.
    const float bx = std::floor(gx / 32.0f), by = std::floor(gy / 32.0f);
    if (bx >= float(dims[0]) || by >= float(dims[1]))
        return false;
    const uint64_t bit = uint64_t(by) * dims[0] + uint64_t(bx);
    return (bits[bit / 32] >> (bit % 32)) & 1;
}

// Appends the page even if some of its graphics objects could not be made, because slot / 16 must
// remain a valid index into m_pages. Users of a page therefore check the handles they need.
void CCompassMarkers::OpenPage() {
    auto* page = new Page;
    // Created from cleared texels: the icons are written into it later.
    m_iconPixels.SetCount(CMARK_PAGE_TEXELS * CMARK_PAGE_TEXELS);
    m_iconPixels.Zero(0, m_iconPixels.Count());
    void* levels[1] = {m_iconPixels.Ptr()};
    page->texture =
        GrTextureCreate(levels, GR_FORMAT_ARGB8888, Coord2u{CMARK_PAGE_TEXELS, CMARK_PAGE_TEXELS},
                        1, GR_TEXTURE_ENABLE_MODIFICATION);
    // Back to the size of one icon, which the next LoadIcon expects.
    m_iconPixels.SetCount(CMARK_ICON_TEXELS * CMARK_ICON_TEXELS);
    const uint32_t op = 7, flags = 482;
    HGrMaterial material = GrMaterialCreate(1, &page->texture, &op, &flags, nullptr, nullptr,
                                            COMPASS_MATERIAL_FLAGS, 11);
    page->set = GrDynasetCreate(CMARK_FVF, 0);
    HHandle geometry = HandleFrom(page->set);
    page->model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    if (material)
        HandleClose(HandleFrom(material));
    if (page->model) {
        GrModelSetSortGroup(page->model, COMPASS_SORT_GROUP);
        // Update writes vertices in layer coordinates, so the model gets an identity transform.
        // The push and pop leave the caller's world transform as it was.
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
        GrModelSetTransform(page->model, 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
    }
    m_pages.Add(page);
}

// The icon is read into the scratch buffer before the texture is opened, so a missing or
// unreadable icon leaves the cell's earlier contents in place.
void CCompassMarkers::LoadIcon(uint32_t slot, uint32_t iconFile) {
    Page* page = m_pages[slot / COMPASS_MARKER_ICONS_PER_PAGE];
    if (!page->texture || !iconFile || !CompassGetSources().loadIcon(iconFile, m_iconPixels.Ptr()))
        return;
    void* const* levels = GrTextureBeginWrite(page->texture);
    if (!levels)
        return;
    // Slot 21 lands in column 1, row 1 of page 1, and its first texel is at 32 * 128 + 32 = 4128.
    // Rows are copied singly because a page row is four icons wide.
    const uint32_t cx = slot % 4, cy = (slot / 4) % 4;
    auto* dest = static_cast<uint32_t*>(levels[0]);
    for (uint32_t y = 0; y < CMARK_ICON_TEXELS; ++y)
        std::memcpy(
            dest + (cy * CMARK_ICON_TEXELS + y) * CMARK_PAGE_TEXELS + cx * CMARK_ICON_TEXELS,
            m_iconPixels.Ptr() + y * CMARK_ICON_TEXELS, CMARK_ICON_TEXELS * 4);
    GrTextureEndWrite(page->texture);
}

// Also serves to refresh a known marker: it keeps its slot and only has its visibility and icon
// read again. Ids index m_entries directly, so the limit also bounds how far the array can grow.
void CCompassMarkers::Add(uint32_t marker) {
    if (!marker || marker >= CHAR_MARKER_LIMIT)
        return;
    if (m_entries.Count() <= marker) {
        const unsigned old = m_entries.Count();
        m_entries.SetCount(marker + 1);
        for (unsigned i = old; i <= marker; ++i)
            m_entries[i] = Entry{};
    }
    Entry& entry = m_entries[marker];
    entry.id = marker;
    CharMarkerView view{};
    if (!CompassGetSources().markerGet(marker, &view)) {
        entry.visible = false;
        return;
    }
    const uint32_t flags = view.values[0];
    entry.visible = IsVisible(flags, view.point.x, view.point.y);
    // A marker hidden only because its area is unexplored still gets a slot and an icon.
    // RefreshVisibility can then reveal it by changing the flag alone.
    if (!entry.visible && !(flags & COMPASS_MARKER_FLAG_SHOWN))
        return;
    if (entry.slot < 0) {
        // Slots are handed out in sequence and not reused, so at most one new page is needed here.
        entry.slot = int(m_nextSlot++);
        if (uint32_t(entry.slot) / COMPASS_MARKER_ICONS_PER_PAGE >= m_pages.Count())
            OpenPage();
    }
    LoadIcon(uint32_t(entry.slot), view.values[1]);
}

void CCompassMarkers::RefreshVisibility() {
    CharMarkerView view{};
    for (Entry& entry : m_entries)
        if (entry.id && CompassGetSources().markerGet(entry.id, &view))
            entry.visible = IsVisible(view.values[0], view.point.x, view.point.y);
}

void CCompassMarkers::Update(CompassVec centre, CompassVec rotation) {
    const float side = m_rect.Side();
    // Half an icon's side: on a compass 256 wide this is 16, which shows the 32-texel icon at its
    // own size.
    const float half = side * 16.0f / 256.0f;
    CharMarkerView view{};
    for (Entry& entry : m_entries) {
        if (!entry.id || !entry.visible || entry.slot < 0 ||
            !CompassGetSources().markerGet(entry.id, &view))
            continue;
        float e = (view.point.x - centre.x) * COMPASS_WORLD_TO_DISC;
        float f = (view.point.y - centre.y) * COMPASS_WORLD_TO_DISC;
        const float r = std::sqrt(e * e + f * f);
        // Positions that are not finite are dropped before they can reach the vertices.
        if (!std::isfinite(r))
            continue;
        // Pulls the point back to the rim along its direction. r itself stays unclamped, so
        // CmarkAlpha still sees that the marker lies beyond it.
        if (r > COMPASS_DISC_RADIUS) {
            e *= COMPASS_DISC_RADIUS / r;
            f *= COMPASS_DISC_RADIUS / r;
        }
        entry.alpha = CmarkAlpha(r, entry.id == m_highlight);
        const CompassVec d = CompassRotate(CompassVec{e, f}, rotation);
        entry.discX = (d.x + 0.5f) * side + m_rect.x0;
        entry.discY = (d.y + 0.5f) * side + m_rect.y0;
        const uint32_t slot = uint32_t(entry.slot);
        Page* page = m_pages[slot / COMPASS_MARKER_ICONS_PER_PAGE];
        const float u0 = float(slot % 4) / 4, v0 = float((slot / 4) % 4) / 4;
        const float u1 = u0 + 0.25f, v1 = v0 + 0.25f;
        const uint32_t color = entry.alpha << 24 | 0xffffffu;
        const float x = entry.discX, y = entry.discY;
        page->vertices.Add(CompassVertex{x - half, y + half, 0, color, u0, v0});
        page->vertices.Add(CompassVertex{x + half, y + half, 0, color, u1, v0});
        page->vertices.Add(CompassVertex{x - half, y - half, 0, color, u0, v1});
        page->vertices.Add(CompassVertex{x + half, y - half, 0, color, u1, v1});
    }
    // Pages without quads are processed too; otherwise icons from the previous update would stay
    // on screen.
    for (Page* page : m_pages) {
        const unsigned count = page->vertices.Count();
        page->lastQuads = count / 4;
        // The index list only grows, since the pattern for quad n never changes. The second quad
        // adds 4, 5, 6, 6, 5, 7. A page has at most 16 quads, well within 16-bit indices.
        while (page->indices.Count() < page->lastQuads * 6) {
            const auto b = uint16_t(page->indices.Count() / 6 * 4);
            const uint16_t quad[6] = {b,
                                      uint16_t(b + 1),
                                      uint16_t(b + 2),
                                      uint16_t(b + 2),
                                      uint16_t(b + 1),
                                      uint16_t(b + 3)};
            page->indices.Append(quad, 6);
        }
        if (page->set) {
            if (void* dest = GrDynasetLockVertices(page->set, count))
                std::memcpy(dest, page->vertices.Ptr(), count * sizeof(CompassVertex));
            GrDynasetUnlockVertices(page->set, Coord3f{0, 0, 0}, Coord3f{256, 256, 256});
            GrDynasetSetIndices(page->set, page->indices.Ptr(), page->lastQuads * 6);
        }
        page->vertices.SetCount(0);
    }
}

void CCompassMarkers::Draw(FrameId frameId) {
    if (!FrameContentIsRebuilding(frameId, COMPASS_MARKER_CONTENT_LAYER))
        return;
    for (Page* page : m_pages)
        if (page->model)
            FrameContentAddModels(frameId, 1, &page->model, COMPASS_MARKER_CONTENT_LAYER);
}

// Distances are fractions of the compass height, so at a height of 256 the reach is 12. A marker
// exactly at the limit misses, and a tie keeps the lower id. discPoint is left untouched when
// nothing is hit.
uint32_t CCompassMarkers::HitTest(CompassVec point, CompassVec* discPoint) const {
    const float height = m_rect.Height();
    if (!(height > 0))
        return 0;
    uint32_t best = 0;
    float bestSq = CMARK_HIT_RADIUS_SQ;
    CharMarkerView view{};
    for (const Entry& entry : m_entries) {
        if (!entry.id || !entry.visible || entry.slot < 0 ||
            !CompassGetSources().markerGet(entry.id, &view))
            continue;
        const float dx = (point.x - entry.discX) / height, dy = (point.y - entry.discY) / height;
        const float sq = dx * dx + dy * dy;
        if (sq < bestSq) {
            bestSq = sq;
            best = entry.id;
            if (discPoint)
                *discPoint = CompassVec{entry.discX, entry.discY};
        }
    }
    return best;
}

// Unlike HitTest it accepts a marker exactly at the limit, lets the higher id win a tie, and needs
// neither a slot nor an earlier Update.
uint32_t CCompassMarkers::IsNear(CompassVec world) const {
    uint32_t best = 0;
    float bestSq = CMARK_HIT_RADIUS_SQ;
    CharMarkerView view{};
    for (const Entry& entry : m_entries) {
        if (!entry.id || !entry.visible || !CompassGetSources().markerGet(entry.id, &view))
            continue;
        const float e = (view.point.x - world.x) * COMPASS_WORLD_TO_DISC;
        const float f = (view.point.y - world.y) * COMPASS_WORLD_TO_DISC;
        const float sq = e * e + f * f;
        if (sq <= bestSq) {
            bestSq = sq;
            best = entry.id;
        }
    }
    return best;
}
