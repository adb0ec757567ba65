#include "Vh/Ui/Game/Map/GmMapFrontier.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Rand.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Ui/Game/Map/GmMapHelpers.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr uint32_t kFrontierFvf = 0x109;
constexpr float kPointTolerance = 0.001f;
constexpr float kFalloffTolerance = 0.01f;
constexpr float kBiasTolerance = 0.0001f;
constexpr unsigned kFrontierVertexLimit = 65535;

bool Differs(float a, float b, float tolerance) {
    return !(std::fabs(a - b) <= tolerance);
}

}  // namespace

// An intercept: a point of the frontier on a raster edge, linked into a chain.
struct CGmMapFrontier::Node {
    Node* prev;
    Node* next;
    float x, y;
    float gx, gy;
    float other;
    unsigned order;  // creation order: the canonical node of a ring is the lowest
    bool IsLinked() const {
        return prev || next;
    }
};

CGmMapFrontier::CGmMapFrontier() {
    m_points.SetChunkSize(8);
    m_factions.SetChunkSize(8);
    m_nodes.SetChunkSize(64);
    StoreFalloff(1, 0, 1000, 0);
}

CGmMapFrontier::~CGmMapFrontier() {
    FreeNodes();
    for (unsigned i = 0; i < m_factions.Count(); ++i) {
        if (m_factions[i].model)
            HandleClose(HandleFrom(m_factions[i].model));
        if (m_factions[i].material)
            HandleClose(HandleFrom(m_factions[i].material));
    }
}

void CGmMapFrontier::MarkDirty() {
    for (unsigned i = 0; i < m_factions.Count(); ++i)
        m_factions[i].dirty = true;
}

void CGmMapFrontier::SetControlPoint(uint32_t id, uint32_t faction, float x, float y) {
    if (std::isnan(x) || std::isnan(y)) {
        LogMsg(LOG_ERROR, "GmMapFrontier: control point %u has no position", id);
        return;
    }
    for (unsigned i = 0; i < m_points.Count(); ++i) {
        Point& point = m_points[i];
        if (point.id != id)
            continue;
        if (point.faction == faction && !Differs(point.x, x, kPointTolerance) &&
            !Differs(point.y, y, kPointTolerance))
            return;
        point.faction = faction;
        point.x = x;
        point.y = y;
        MarkDirty();
        return;
    }
    m_points.Add(Point{id, faction, x, y});
    MarkDirty();
}

void CGmMapFrontier::RemoveControlPoint(uint32_t id) {
    for (unsigned i = 0; i < m_points.Count(); ++i) {
        if (m_points[i].id != id)
            continue;
        m_points[i] = m_points[m_points.Count() - 1];
        m_points.SetCount(m_points.Count() - 1);
        MarkDirty();
        return;
    }
}

void CGmMapFrontier::StoreFalloff(float width, float start, float end, float bias) {
    m_scale = 0.5f / (width * 0.5f);
    m_start = start;
    m_end = end;
    m_bias = bias;
    m_k = 1.0f / (m_scale * start + 1.0f);
    m_endSquared = end * end;
    m_slope = m_k / (end - start);
    m_slopeEnd = m_slope * end;
}

void CGmMapFrontier::SetFalloff(float width, float start, float end, float bias) {
    ASSERT_TEXT(std::isnan(end) || start < end, "falloffStartDistance < falloffEndDistance");
    const float scale = 0.5f / (width * 0.5f);
    if (!Differs(scale, m_scale, kFalloffTolerance) &&
        !Differs(start, m_start, kFalloffTolerance) && !Differs(end, m_end, kFalloffTolerance) &&
        !Differs(bias, m_bias, kBiasTolerance))
        return;
    StoreFalloff(width, start, end, bias);
    MarkDirty();
}

void CGmMapFrontier::SetRasterStep(float step) {
    if (!Differs(step, m_step, kFalloffTolerance))
        return;
    m_step = step;
    MarkDirty();
}

void CGmMapFrontier::SetAlphaBand(float low, float high) {
    if (!Differs(low, m_alphaLow, kFalloffTolerance) &&
        !Differs(high, m_alphaHigh, kFalloffTolerance))
        return;
    m_alphaLow = low;
    m_alphaHigh = high;
    MarkDirty();
}

GmMapFrontierFaction* CGmMapFrontier::GetFaction(uint32_t faction) {
    for (unsigned i = 0; i < m_factions.Count(); ++i)
        if (m_factions[i].faction == faction)
            return &m_factions[i];
    const unsigned index =
        m_factions.Add(GmMapFrontierFaction{faction, nullptr, 1.0f, nullptr, true});
    return &m_factions[index];
}

void CGmMapFrontier::SetFactionMaterial(uint32_t faction, HGrMaterial material,
                                        float textureRepeat) {
    GmMapFrontierFaction* entry = GetFaction(faction);
    HGrMaterial added =
        material ? HandleAs<HGrMaterial>(HandleDuplicate(HandleFrom(material))) : nullptr;
    if (entry->material)
        HandleClose(HandleFrom(entry->material));
    entry->material = added;
    entry->textureRepeat = textureRepeat;
    if (entry->model && added)
        GrModelSetMaterial(entry->model, added);
}

CGmMapFrontier::Sample CGmMapFrontier::Evaluate(uint32_t faction, float x, float y) const {
    float ownWeight = 0, otherWeight = 0;
    float ownGx = 0, ownGy = 0, otherGx = 0, otherGy = 0;
    for (unsigned i = 0; i < m_points.Count(); ++i) {
        const Point& point = m_points[i];
        const float dx = point.x - x;
        const float dy = point.y - y;
        const float squared = dx * dx + dy * dy;
        if (!(squared < m_endSquared))
            continue;
        const float distance = std::sqrt(squared);
        float weight, slope;
        if (distance < m_start) {
            weight = 1.0f / (m_scale * distance + 1.0f);
            slope = weight * weight * m_scale;
        } else {
            weight = m_slopeEnd - m_slope * distance;
            slope = m_slope;
        }
        const float towards = distance > 0 ? -slope / distance : 0.0f;
        if (point.faction == faction) {
            ownWeight += weight;
            ownGx += towards * dx;
            ownGy += towards * dy;
        } else {
            otherWeight += weight;
            otherGx += towards * dx;
            otherGy += towards * dy;
        }
    }
    Sample sample;
    sample.value =
        (1.0f - 1.0f / (ownWeight + 1.0f)) - (1.0f - 1.0f / (otherWeight + 1.0f)) - m_bias;
    sample.gx = ownGx / (ownWeight + 1.0f) - otherGx / (otherWeight + 1.0f);
    sample.gy = ownGy / (ownWeight + 1.0f) - otherGy / (otherWeight + 1.0f);
    sample.other = otherWeight;
    return sample;
}

bool CGmMapFrontier::CalculateRasterBounds(Bounds* bounds, unsigned* columns, unsigned* rows) {
    *bounds = Bounds{0, 0, 0, 0};
    for (unsigned i = 0; i < m_points.Count(); ++i) {
        if (std::isnan(m_end))
            StoreFalloff(1.0f / m_scale, m_start, GM_MAP_FRONTIER_MISSING_END, m_bias);
        const Point& point = m_points[i];
        if (!i)
            *bounds = Bounds{point.x, point.y, point.x, point.y};
        bounds->x0 = std::min(bounds->x0, point.x - m_end);
        bounds->y0 = std::min(bounds->y0, point.y - m_end);
        bounds->x1 = std::max(bounds->x1, point.x + m_end);
        bounds->y1 = std::max(bounds->y1, point.y + m_end);
    }
    const float width = bounds->x1 - bounds->x0;
    const float height = bounds->y1 - bounds->y0;
    *columns = *rows = 0;
    if (std::isnan(width) || std::isnan(height)) {
        LogMsg(LOG_DEBUG, "NaN from CalculateRasterBounds: %g, %g, %g, %g, %g, %g",
               double(bounds->x0), double(bounds->x1), double(bounds->y0), double(bounds->y1),
               double(width), double(height));
        return false;
    }
    if (!(m_step > 0) || !std::isfinite(width / m_step) || !std::isfinite(height / m_step))
        return false;
    *columns = unsigned(std::ceil(width / m_step));
    *rows = unsigned(std::ceil(height / m_step));
    return true;
}

CGmMapFrontier::Node* CGmMapFrontier::NewNode(float x, float y, float gx, float gy, float other) {
    Node* node = new Node{nullptr, nullptr, x, y, gx, gy, other, m_nodes.Count()};
    m_nodes.Add(node);
    return node;
}

void CGmMapFrontier::FreeNodes() {
    for (unsigned i = 0; i < m_nodes.Count(); ++i)
        delete m_nodes[i];
    m_nodes.SetCount(0);
}

namespace {

// Reverses the chain that `from` ends (walking by `prev` when it is its
// tail, by `next` when it is its head).
template <class N>
void GmMapReverseChain(N* from) {
    const bool fromTail = !from->next;
    for (N* node = from; node;) {
        N* following = fromTail ? node->prev : node->next;
        std::swap(node->prev, node->next);
        node = following;
    }
}

}  // namespace

void CGmMapFrontier::LinkIntercepts(Node* right, Node* top, TArray<Node*>* hooks,
                                    Node* pendingBottom, Node* pendingLeft) {
    ASSERT_TEXT(!right || !right->IsLinked(), "!rightIntercept || !rightIntercept->IsLinked()");
    ASSERT_TEXT(!top || !top->IsLinked(), "!topIntercept || !topIntercept->IsLinked()");
    Node* fresh[2] = {top, right};
    unsigned freshCount = (top ? 1 : 0) + (right ? 1 : 0);
    if (!top)
        fresh[0] = right;

    if (pendingLeft && pendingBottom) {
        Node* a = pendingLeft;
        Node* b = pendingBottom;
        if (!a->next && !b->prev) {
            a->next = b;
            b->prev = a;
        } else if (!a->prev && !b->next) {
            b->next = a;
            a->prev = b;
        } else if (!a->next) {  // two tails
            GmMapReverseChain(b);
            a->next = b;
            b->prev = a;
        } else {  // two heads
            GmMapReverseChain(b);
            b->next = a;
            a->prev = b;
        }
    } else if ((pendingLeft || pendingBottom) && freshCount) {
        Node* pending = pendingLeft ? pendingLeft : pendingBottom;
        Node* added = fresh[0];
        if (!pending->next) {
            pending->next = added;
            added->prev = pending;
        } else {
            added->next = pending;
            pending->prev = added;
        }
        // Only a sample of exactly 0 leaves a second new intercept here: it
        // starts a chain of its own.
        fresh[0] = freshCount == 2 ? fresh[1] : nullptr;
        freshCount -= 1;
    }
    if (freshCount == 2) {
        top->next = right;
        right->prev = top;
    }
    if (top || right) {
        Node* hook = top ? top : right;
        ASSERT_TEXT(hook, "chainHook");
        hooks->Add(hook);
    }
}

void CGmMapFrontier::CanonicalizeHooks(TArray<Node*>* hooks) {
    ASSERT_TEXT(hooks, "chainHooks");
    for (unsigned i = 0; i < hooks->Count(); ++i) {
        Node* hook = (*hooks)[i];
        Node* head = hook;
        Node* lowest = hook;
        while (head->prev && head->prev != hook) {
            head = head->prev;
            if (head->order < lowest->order)
                lowest = head;
        }
        (*hooks)[i] = head->prev == hook ? lowest : head;
    }
    Node** first = hooks->Ptr();
    Node** last = first + hooks->Count();
    std::sort(first, last, [](const Node* a, const Node* b) { return a->order < b->order; });
    hooks->SetCount(unsigned(std::unique(first, last) - first));
}

void CGmMapFrontier::TraceChains(uint32_t faction, const Bounds& bounds, unsigned columns,
                                 unsigned rows, TArray<Node*>* hooks) {
    ASSERT_TEXT(hooks, "chainHooks");
    struct Entry {
        Node* pendingLeft;    // for the left edge of the next cell in the row
        Node* pendingBottom;  // for the bottom edge of the cell above
        float value, gx, gy, other;
    };
    TArray<Entry> row;
    row.SetCount(columns + 1);
    for (unsigned j = 0; j <= columns; ++j)
        row[j] = Entry{nullptr, nullptr, 0, 0, 0, 0};

    const float step = m_step;
    for (unsigned i = 1; i <= rows; ++i) {
        const float y = bounds.y0 + float(i) * step;
        for (unsigned j = 0; j < columns; ++j) {
            const float x = bounds.x0 + float(j + 1) * step;
            const Sample s = Evaluate(faction, x, y);
            const Entry& below = row[j + 1];
            const Entry& left = row[j];
            Node* right = nullptr;
            Node* top = nullptr;
            if (s.value * below.value < 0) {
                const float t = -below.value / (s.value - below.value);
                right = NewNode(x, y - (1 - t) * step, below.gx + (s.gx - below.gx) * t,
                                below.gy + (s.gy - below.gy) * t,
                                below.other + (s.other - below.other) * t);
            }
            if (s.value * left.value < 0) {
                const float t = -left.value / (s.value - left.value);
                top = NewNode(x - (1 - t) * step, y, left.gx + (s.gx - left.gx) * t,
                              left.gy + (s.gy - left.gy) * t,
                              left.other + (s.other - left.other) * t);
            }
            LinkIntercepts(right, top, hooks, below.pendingBottom, left.pendingLeft);
            row[j + 1] = Entry{right, top, s.value, s.gx, s.gy, s.other};
        }
    }
    CanonicalizeHooks(hooks);
}

uint8_t CGmMapFrontier::Alpha(float other) const {
    if (other <= m_alphaLow)
        return 0;
    if (other >= m_alphaHigh)
        return 255;
    return uint8_t(std::floor((other - m_alphaLow) / (m_alphaHigh - m_alphaLow) * 255.0f));
}

void CGmMapFrontier::BuildChainGeometry(const TArray<Node*>& hooks, float textureRepeat,
                                        TArray<GmMapFrontierVertex>* vertices,
                                        TArray<uint16_t>* indices) const {
    struct Edge {
        float ox, oy, mx, my;
        uint8_t alpha;
    };
    auto edgeOf = [this](const Node* n) {
        const float length = std::sqrt(n->gx * n->gx + n->gy * n->gy);
        const float nx = length > 0 ? n->gx / length : 0.0f;
        const float ny = length > 0 ? n->gy / length : 0.0f;
        return Edge{n->x - GM_MAP_FRONTIER_BAND * nx, n->y - GM_MAP_FRONTIER_BAND * ny,
                    n->x - 0.5f * GM_MAP_FRONTIER_BAND * nx,
                    n->y - 0.5f * GM_MAP_FRONTIER_BAND * ny, Alpha(n->other)};
    };
    auto add = [vertices](float x, float y, uint8_t alpha, float u, float v) {
        vertices->Add(GmMapFrontierVertex{x, y, 0, (uint32_t(alpha) << 24) | 0xffffffu, u, v});
    };
    bool full = false;
    for (unsigned h = 0; h < hooks.Count() && !full; ++h) {
        const Node* hook = hooks[h];
        ASSERT_TEXT(hook, "*chainHeadPtr");
        const Node* n = hook;
        Edge e = edgeOf(n);
        float u = 0;
        bool newStrip = true;
        while (n->next) {
            if (u > GM_MAP_FRONTIER_UV_WRAP) {
                u -= GM_MAP_FRONTIER_UV_WRAP;
                newStrip = true;
            }
            if (u < -GM_MAP_FRONTIER_UV_WRAP) {
                u += GM_MAP_FRONTIER_UV_WRAP;
                newStrip = true;
            }
            const Node* n2 = n->next;
            const Edge e2 = edgeOf(n2);
            const float wx = (e.ox + e2.ox) * 0.5f - (n->x + n2->x) * 0.5f;
            const float wy = (e.oy + e2.oy) * 0.5f - (n->y + n2->y) * 0.5f;
            const float w = std::sqrt(wx * wx + wy * wy);
            const float mx = e2.mx - e.mx, my = e2.my - e.my;
            const float u2 = w > 0 ? u + std::sqrt(mx * mx + my * my) / w * textureRepeat : u;
            if (!e.alpha && !e2.alpha) {
                newStrip = true;
            } else if (vertices->Count() + 4 > kFrontierVertexLimit) {
                LogMsg(LOG_ERROR, "GmMapFrontier: band of more than %u vertices cut",
                       kFrontierVertexLimit);
                full = true;
                break;
            } else {
                if (newStrip) {
                    add(e.ox, e.oy, e.alpha, u, 1);
                    add(n->x, n->y, e.alpha, u, 0);
                    newStrip = false;
                }
                add(e2.ox, e2.oy, e2.alpha, u2, 1);
                add(n2->x, n2->y, e2.alpha, u2, 0);
                const unsigned c = vertices->Count();
                ASSERT_TEXT(c >= 4, "vertices.Count() >= 4");
                const uint16_t quad[6] = {uint16_t(c - 4), uint16_t(c - 3), uint16_t(c - 2),
                                          uint16_t(c - 2), uint16_t(c - 3), uint16_t(c - 1)};
                indices->Append(quad, 6);
            }
            n = n2;
            e = e2;
            u = u2;
            if (n == hook)
                break;
        }
    }
}

void CGmMapFrontier::BuildGeometry(uint32_t faction, float textureRepeat,
                                   TArray<GmMapFrontierVertex>* vertices,
                                   TArray<uint16_t>* indices) {
    vertices->SetCount(0);
    indices->SetCount(0);
    if (!m_points.Count())
        return;
    Bounds bounds;
    unsigned columns = 0, rows = 0;
    if (CalculateRasterBounds(&bounds, &columns, &rows)) {
        TArray<Node*> hooks(64);
        TraceChains(faction, bounds, columns, rows, &hooks);
        vertices->SetChunkSize(100);
        BuildChainGeometry(hooks, textureRepeat, vertices, indices);
    }
    FreeNodes();
}

HGrModel CGmMapFrontier::GetFactionModel(uint32_t faction) {
    GmMapFrontierFaction* entry = GetFaction(faction);
    if (entry->dirty) {
        if (entry->model) {
            HandleClose(HandleFrom(entry->model));
            entry->model = nullptr;
        }
        if (!entry->material) {
            const uint32_t color = (RandomGetUnsigned() & 0xffffffu) | 0x80000000u;
            entry->material = GrMaterialCreateSolid(color, GM_MAP_FRONTIER_FALLBACK_FLAGS, 0);
        }
        TArray<GmMapFrontierVertex> vertices;
        TArray<uint16_t> indices;
        BuildGeometry(faction, entry->textureRepeat, &vertices, &indices);
        if (indices.Count()) {
            HGrGeoset geoset = GrGeosetCreate(vertices.Count(), kFrontierFvf, vertices.Ptr(),
                                              indices.Count(), indices.Ptr(), 0);
            HHandle geometry = HandleFrom(geoset);
            entry->model = GrModelCreate(1, &geometry, &entry->material, nullptr, nullptr);
            HandleClose(geometry);
            // The identity world matrix: a new model has none of its own.
            GrTransformPush(GR_TRANSFORM_WORLD);
            GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
            GrModelSetTransform(entry->model, 0);
            GrTransformPop(GR_TRANSFORM_WORLD, 1);
        }
        entry->dirty = false;
    }
    return entry->model ? HandleAs<HGrModel>(HandleDuplicate(HandleFrom(entry->model))) : nullptr;
}

// --- The layer ---

namespace {

HGrMaterial GmMapFrontierMaterial(uint32_t fileId) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    HGrTexture texture = GrTextureLoad(path, 0);
    const uint32_t bufferOp = 7, stageCount = 2;
    const uint32_t argMask[2] = {35, 8};
    const HGrTexture textures[2] = {texture, texture};
    const uint32_t colorOp[2] = {0, 16};
    const uint32_t alphaOp[2] = {13, 13};
    const uint32_t texFlags[2] = {256, 0};
    const uint32_t texTransform[2] = {0, 0xffffffffu};
    HGrMaterial material =
        GrMaterialCreateMultipass(1, &bufferOp, &stageCount, 2, argMask, textures, colorOp, alphaOp,
                                  texFlags, nullptr, texTransform, GM_MAP_FRONTIER_RENDER_FLAGS, 0);
    if (!material || !GrDeviceValidateMaterial(nullptr, material)) {
        if (material)
            HandleClose(HandleFrom(material));
        const uint32_t op = 7, layerFlags = 0x142;
        material = GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, nullptr,
                                    GM_MAP_FRONTIER_FALLBACK_FLAGS, 0);
    }
    if (texture)
        HandleClose(HandleFrom(texture));
    return material;
}

}  // namespace

CGmMapFrontierLayer::~CGmMapFrontierLayer() {
    delete m_frontier;
}

void CGmMapFrontierLayer::Init(uint32_t world) {
    m_world = world;
    delete m_frontier;
    m_frontier = new CGmMapFrontier;
    if (world == GM_MAP_CONTESTED_WORLD) {
        const uint32_t files[2] = {GM_MAP_FRONTIER_TEXTURE_FACTION0,
                                   GM_MAP_FRONTIER_TEXTURE_FACTION1};
        for (uint32_t faction = 0; faction < 2; ++faction) {
            HGrMaterial material = GmMapFrontierMaterial(files[faction]);
            m_frontier->SetFactionMaterial(faction, material, 0.5f);
            if (material)
                HandleClose(HandleFrom(material));
        }
    }
    m_frontier->SetFalloff(20, 500, 1000, 0);
    m_frontier->SetRasterStep(25);
    m_frontier->SetAlphaBand(0.17f, 0.18f);
    UpdateControlPoints();
}

void CGmMapFrontierLayer::UpdateControlPoints() {
    uint32_t count = 0;
    const uint32_t* missions = ConstMissionGetWorldMissions(m_world, &count);
    for (uint32_t i = 0; i < count; ++i) {
        const ConstMission* row = GmMapGetMissionRow(missions[i]);
        if (!row->x || !row->y)
            continue;
        const uint32_t faction = GmMapGetFactionIndex(missions[i]);
        if (faction == GM_MAP_FACTION_NONE)
            m_frontier->RemoveControlPoint(missions[i]);
        else
            m_frontier->SetControlPoint(missions[i], faction, float(row->x), -float(row->y));
    }
}

void CGmMapFrontierLayer::BuildModels(TArray<HGrModel>* frontierModels) {
    ASSERT_TEXT(frontierModels, "frontierModels");
    ASSERT_TEXT(!frontierModels->Count(), "!frontierModels->Count()");
    if (m_world != GM_MAP_CONTESTED_WORLD)
        return;
    for (uint32_t faction = 0; faction < 2; ++faction) {
        HGrModel model = m_frontier->GetFactionModel(faction);
        if (model)
            frontierModels->Add(model);
    }
}
