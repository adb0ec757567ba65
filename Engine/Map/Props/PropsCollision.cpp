// The collision build of a props bloat: the footprint points of every prop
// and the collision outlines of the props' model files, turned into one
// flat list of world-space outline points (unchained first, then chained),
// the chain table (chain id -> owning prop) and the portal pairs.
//
// The path builder's data must agree with the server's, so the arithmetic
// of a transformed point is fixed: x = px + s (fx y + fy x), y = py + s (fy
// y - fx x), both rounded to whole units (halves away from zero), z = pz + s
// z, in that order of float operations.
//
// Each model file's outline is read once per build through the model seam
// and kept simplified (PropCollisionCache): simplification depends on the
// model's points only, so every prop of the model adds the same points. A
// model without collision data has an empty outline.
#include "Engine/Map/Props/Props.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/MsProgress.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>

namespace {

constexpr unsigned PROPS_COLLISION_GROWTH = 65536;
// The most points reserved ahead (larger builds grow as they go).
constexpr uint64_t PROPS_COLLISION_RESERVE_MAX = 1u << 22;
// The largest magnitude MathRound turns into an int.
constexpr float PROPS_ROUND_LIMIT = 2147483520.0f;

void CollisionPutF32(uint8_t* p, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(bits >> (8 * i));
}

bool CollisionFail(const char* what, uint32_t value) {
    LogMsg(LOG_ERROR, "PropsBuildCollision: %s (%u)", what, value);
    return false;
}

struct CacheEntry : THashKeyStr<char16_t, true> {
    explicit CacheEntry(const char16_t* name) : THashKeyStr(name) {}
    uint32_t count = 0;
    uint32_t first = 0;  // index into the shared point array
    float radius = 0.0f;
    THashLink<CacheEntry> link;
};

// Model outlines by model file name, each read once.
class PropCollisionCache {
public:
    PropCollisionCache() = default;
    PropCollisionCache(const PropCollisionCache&) = delete;
    PropCollisionCache& operator=(const PropCollisionCache&) = delete;
    ~PropCollisionCache() {
        m_entries.DeleteAll();
    }

    const CacheEntry* Lookup(const char16_t* name) {
        const uint32_t hash = StrHashI(name);
        if (const CacheEntry* entry = m_entries.Find(name, hash))
            return entry;
        return Load(name);
    }
    const ModelCollisionPoint* Points(const CacheEntry& entry) const {
        return entry.count ? m_points.Ptr() + entry.first : nullptr;
    }

private:
    CacheEntry* Load(const char16_t* name) {
        uint8_t stream = 0;
        if (const uint32_t fileId = ExtractArchiveFileId(name, &stream)) {
            // The model is reported missing here; its outline stays empty.
            if (!FileArchiveHasDefault() || !FileExists(nullptr, fileId, stream))
                LogMsg(LOG_ERROR, "Prop FileExists: %08x", fileId);
        }
        auto* entry = new CacheEntry(name);
        entry->first = m_points.Count();
        m_entries.Add(entry, StrHashI(entry->GetString()));
        uint32_t error = 0;
        HFile file = ModelOpenCollisionData(name, &error);
        if (!file)
            return entry;  // the model layer logged why
        m_shapes.SetCount(0);
        ModelReadCollisionData(file, nullptr, &m_points, &m_shapes);
        HandleClose(HandleFrom(file));
        entry->count = m_points.Count() - entry->first;
        for (uint32_t i = entry->first; i < m_points.Count(); ++i) {
            const ModelCollisionPoint& p = m_points[i];
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
                LogMsg(LOG_ERROR,
                       "Prop collision data of '%S': a point is not a number; no outline", name);
                m_points.Trim(entry->first);
                entry->count = 0;
                break;
            }
        }
        // Every prop of the model adds the same simplified outline.
        if (entry->count) {
            m_simplified.SetCount(0);
            PropsSimplifyOutline(m_points.Ptr() + entry->first, m_points.Ptr() + m_points.Count(),
                                 &m_simplified);
            m_points.Trim(entry->first);
            m_points.Append(m_simplified.Ptr(), m_simplified.Count());
            entry->count = m_simplified.Count();
        }
        const ModelCollisionShape* radius = nullptr;
        for (const ModelCollisionShape& shape : m_shapes) {
            radius = &shape;
            if (shape.kind == 0)
                break;
        }
        if (radius && std::isfinite(radius->a))
            entry->radius = radius->a;
        return entry;
    }

    THashDeclare<CacheEntry, &CacheEntry::link> m_entries;
    TArray<ModelCollisionPoint> m_points{PROPS_COLLISION_GROWTH};
    TArray<ModelCollisionShape> m_shapes{16};
    TArray<ModelCollisionPoint> m_simplified{PROPS_COLLISION_GROWTH};
};

struct PropCollisionBuilder {
    uint32_t chainBase = 0;
    TArray<uint16_t> chainTable{PROPS_COLLISION_GROWTH};
    TArray<PropCollisionPoint> chained{PROPS_COLLISION_GROWTH};
    TArray<PropCollisionPoint>* unchained = nullptr;  // the caller's list, written in place
    uint32_t portalBase = 0;
    MsProgress* progress = nullptr;
    PropCollisionCache cache;
};

// False when a point leaves the range whole units can be stored in.
bool PropsAddOutline(PropCollisionBuilder* b, uint32_t prop, uint32_t count,
                     const ModelCollisionPoint* points, const Coord3f& position, float fx, float fy,
                     float scale) {
    uint32_t highestChain = 0;
    uint32_t highestPortal = 0;
    bool havePrevious = false;
    PropCollisionPoint previous = {};
    uint8_t previousChain = 0;
    for (const ModelCollisionPoint& p : std::span(points, count)) {
        const float xf = position.x + scale * (fx * p.y + fy * p.x);
        const float yf = position.y + scale * (fy * p.y - fx * p.x);
        const float z = position.z + scale * p.z;
        if (!(std::fabs(xf) <= PROPS_ROUND_LIMIT) || !(std::fabs(yf) <= PROPS_ROUND_LIMIT) ||
            !std::isfinite(z)) {
            return CollisionFail("an outline point beyond whole units of prop", prop);
        }
        const float x = float(MathRound(xf));
        const float y = float(MathRound(yf));
        if (havePrevious && !(previous.flags & PROP_POINT_FLAG_END) && x == previous.x &&
            y == previous.y && z == previous.z && p.chain == previousChain)
            continue;
        PropCollisionPoint out = {x, y, z, p.chain ? p.chain + b->chainBase : 0, p.flags, 0, 0};
        if (p.portal) {
            out.portal = uint16_t(p.portal + b->portalBase);
            out.link = uint16_t(p.link ? p.link + b->chainBase : 0);
            out.flags |= PROP_POINT_FLAG_PORTAL;
        }
        (p.chain ? b->chained : *b->unchained).Add(out);
        previous = out;
        previousChain = p.chain;
        havePrevious = true;
        highestChain = std::max<uint32_t>(highestChain, p.chain);
        highestPortal = std::max<uint32_t>(highestPortal, p.portal);
    }
    b->portalBase += highestPortal;
    if (highestChain) {
        const uint32_t oldCount = b->chainTable.Count();
        const uint32_t newCount = b->chainBase + highestChain + 1;
        if (newCount > oldCount) {
            b->chainTable.SetCount(newCount);
            b->chainTable.Zero(oldCount, newCount - oldCount);
        }
        for (uint32_t i = b->chainBase + 1; i < b->chainTable.Count(); ++i)
            b->chainTable[i] = uint16_t(prop);
        b->chainBase += highestChain;
    }
    return true;
}

}  // namespace

void PropsSimplifyOutline(const ModelCollisionPoint* first, const ModelCollisionPoint* end,
                          TArray<ModelCollisionPoint>* out) {
    ASSERT_TEXT(!out->Count(), "the simplified outline starts empty");
    const ModelCollisionPoint* current = first;
    while (current < end) {
        const ModelCollisionPoint& a = *current;
        out->Add(a);
        const ModelCollisionPoint* candidate = current + 1;
        if (!(a.flags & (PROP_POINT_FLAG_KEEP | PROP_POINT_FLAG_END))) {
            for (; candidate < end - 1; ++candidate) {
                const ModelCollisionPoint& c = *candidate;
                if ((c.flags & PROP_POINT_FLAG_END) || c.flags != a.flags || c.chain != a.chain ||
                    c.portal != a.portal)
                    break;
                const ModelCollisionPoint& n = candidate[1];
                const float dx = n.x - a.x;
                const float dy = n.y - a.y;
                const float length = std::sqrt(dx * dx + dy * dy);
                const float nx = -dy / length;
                const float ny = dx / length;
                const float distance = std::fabs((nx * c.x + ny * c.y) - (nx * a.x + ny * a.y));
                if (!(distance < PROPS_SIMPLIFY_DISTANCE))
                    break;
            }
        }
        current = candidate;
    }
}

bool PropsBuildCollision(uint32_t count, uint32_t bytes, uint8_t* records, const char16_t* names,
                         MsProgress* progress, TArray<PropCollisionPoint>* collisionPoints,
                         TArray<uint16_t>* chainTable, TArray<PropPortalPoint>* portalPairs) {
    TArray<uint32_t> charIndex{64};
    PropsBuildNameIndex(names, &charIndex);
    PropCollisionBuilder b;
    b.progress = progress;
    const float step = count ? 1.0f / float(count) : 0.0f;
    float fraction = 0.0f;
    uint8_t* p = records;
    uint8_t* const end = records + bytes;
    // The models are read in record order first, so that the point lists
    // are sized once for the most the props can add (a failing record is
    // reported by the pass below).
    uint64_t most = 0;
    TArray<const CacheEntry*> recordModels{64};
    recordModels.SetCount(count, 0);
    for (const uint8_t* r = records;
         recordModels.Count() < count && uint64_t(end - r) >= PROPS_BLOAT_RECORD_BYTES;) {
        const uint64_t size = PROPS_BLOAT_RECORD_BYTES + uint64_t(r[47]) * 8;
        const uint32_t nameIndex = MsGetU16(r);
        if (size > uint64_t(end - r) || nameIndex >= charIndex.Count())
            break;
        const CacheEntry* model = b.cache.Lookup(names + charIndex[nameIndex]);
        recordModels.Add(model);
        most += r[47] + model->count;
        r += size;
    }
    const uint32_t reserve = uint32_t(std::min<uint64_t>(most, PROPS_COLLISION_RESERVE_MAX));
    const uint32_t first = collisionPoints->Count();
    collisionPoints->SetCount(first + reserve, first);
    b.unchained = collisionPoints;
    // A failed build leaves the caller's list as it was.
    auto refuse = [&](const char* what, uint32_t value) {
        collisionPoints->SetCount(first);
        return CollisionFail(what, value);
    };
    for (uint32_t i = 0; i < count; ++i) {
        if (end - p < PROPS_BLOAT_RECORD_BYTES)
            return refuse("the records end before prop", i);
        const uint32_t n = p[47];
        if (uint64_t(end - p) < PROPS_BLOAT_RECORD_BYTES + uint64_t(n) * 8)
            return refuse("the footprint points run past the records at prop", i);
        const uint32_t nameIndex = MsGetU16(p);
        if (nameIndex >= charIndex.Count())
            return refuse("a name index beyond the names at prop", i);
        const CacheEntry* model = i < recordModels.Count()
                                      ? recordModels[i]
                                      : b.cache.Lookup(names + charIndex[nameIndex]);
        const uint8_t* footprint = p + PROPS_BLOAT_RECORD_BYTES;
        for (uint32_t k = 0; k < n; ++k)
            b.unchained->Add(PropCollisionPoint{MsGetF32(footprint + 8 * k),
                                                MsGetF32(footprint + 8 * k + 4), 0.0f, 0,
                                                k + 1 == n ? PROP_POINT_FLAG_END : 0, 0, 0});
        const float scale = MsGetF32(p + 38);
        CollisionPutF32(p + 42, scale * model->radius);
        if (model->count && !(p[46] & PROP_FLAG_NO_COLLISION)) {
            const Coord3f position = {MsGetF32(p + 2), MsGetF32(p + 6), MsGetF32(p + 10)};
            if (!PropsAddOutline(&b, i, model->count, b.cache.Points(*model), position,
                                 MsGetF32(p + 26), MsGetF32(p + 30), scale)) {
                collisionPoints->SetCount(first);
                return false;
            }
        }
        fraction += step;
        if (progress)
            progress->SetProgress(fraction);
        p += PROPS_BLOAT_RECORD_BYTES + n * 8;
    }
    const uint32_t unchainedEnd = collisionPoints->Count();
    collisionPoints->Append(b.chained.Ptr(), b.chained.Count());
    chainTable->Append(b.chainTable.Ptr(), b.chainTable.Count());
    // A portal point is paired with the point after it; the last point of the
    // list has none to pair with and opens no portal.
    for (uint32_t k = first; k + 1 < unchainedEnd; ++k) {
        const PropCollisionPoint& a = (*collisionPoints)[k];
        if (!(a.flags & PROP_POINT_FLAG_PORTAL))
            continue;
        const PropCollisionPoint& next = (*collisionPoints)[k + 1];
        portalPairs->Add(PropPortalPoint{a.x, a.y, a.z});
        portalPairs->Add(PropPortalPoint{next.x, next.y, next.z});
    }
    return true;
}
