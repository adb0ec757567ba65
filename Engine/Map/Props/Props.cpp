// The Props object: construction over the map rectangle, the shared tables
// (keys, model data, colour adjustments, texture callbacks), the footprint
// point store, the settings and the queries and per-prop operations the map
// object forwards. The chunk is PropsChunk.cpp, the collision build
// PropsCollision.cpp.
#include "Engine/Map/Props/Props.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/PostProc/PostProc.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>

namespace {

// Shared by all maps and read only when an IProps is constructed, so a change reaches objects made
// afterwards.
uint32_t s_detail = 1;

// propArray may hold null slots, and an index to one counts as invalid.
bool ValidIndex(const IProps* props, uint32_t prop) {
    return prop < props->propArray.Count() && props->propArray[prop];
}

uint32_t FloatBits(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return bits;
}

}  // namespace

// --- Point store ----------------------------------------------------------

uint32_t PropPointStore::Add(const Coord2f* source, uint32_t n) {
    const Coord2f* begin = m_vertexArray.Ptr();
    // Growing the array could move it and leave a source inside it dangling. The bound is Alloc,
    // not Count, because the spare capacity belongs to the store as well.
    ASSERT_TEXT(!n || source + n <= begin || begin + m_vertexArray.Alloc() <= source,
                "footprint points come from outside the store");
    const uint32_t ranges = m_free.Count();
    uint32_t first = UINT32_MAX;
    for (uint32_t step = 0; step < ranges && first == UINT32_MAX; ++step) {
        // The search starts at m_roving and wraps once round the free list: with 3 ranges and
        // m_roving 2 it visits 2, 0, 1. The first range that is large enough wins, not the best
        // fit.
        const uint32_t i = (m_roving + step) % ranges;
        Range& range = m_free[i];
        if (range.count < n)
            continue;
        first = range.first;
        if (range.count == n) {
            m_free.Delete(i);
            // Wraps to 0 when the deleted range was the last, and avoids a modulo by zero when the
            // list is now empty.
            m_roving = m_free.Count() ? i % m_free.Count() : 0;
        } else {
            // The front is handed out and the rest stays in its slot: {10, 8} with n = 3 returns
            // 10 and leaves {13, 5}.
            range.first += n;
            range.count -= n;
            m_roving = (i + 1) % ranges;
        }
    }
    // No freed range fits, so the points go at the end.
    if (first == UINT32_MAX) {
        first = m_vertexArray.Count();
        m_vertexArray.AddCount(n);
    }
    if (n)
        std::memcpy(m_vertexArray.Ptr() + first, source, size_t(n) * sizeof(Coord2f));
    // An index, not a pointer, so it stays valid when the array moves.
    return first;
}

void PropPointStore::Free(uint32_t first, uint32_t n) {
    // Summed in 64 bits so that a large first plus n cannot wrap and pass the test.
    ASSERT_TEXT(uint64_t(first) + n <= m_vertexArray.Count(), "a range of the store");
    // Neighbouring ranges are not merged: freeing {0, 4} and {4, 4} does not make room for 8
    // points in one piece. Empty ranges are kept out of the list.
    if (n)
        m_free.Add(Range{first, n});
}

// --- Lifetime -------------------------------------------------------------

IProps::IProps() {
    // Entry 0 of both tables stands for no adjustment and no callback; the searches in the setters
    // start at 1.
    colors.Add(PropColorAdjust{});
    callbacks.Add(PropTextureCallback{});
    viewRange = std::min(float(s_detail) * PROPS_VIEW_RANGE, PROPS_VIEW_RANGE_MAX);
    // Tells the partition where its entry lies within a Prop, so it comes before the first
    // insertion.
    partition.SetEntryOffset(offsetof(Prop, tag));
}

namespace {

void DestroyProp(IProps* props, IProps::Prop* prop) {
    if (prop->model)
        HandleClose(HandleFrom(prop->model));
    MemFree(prop->textureName);
    // Props with this flag went to alwaysList instead of the partition in PropsPlaceProp, so there
    // is nothing to remove for them.
    if (!(prop->flags & PROP_FLAG_ALWAYS))
        props->partition.Remove(prop);
    // The prop was built by placement new in pool memory, so its destructor is called by hand
    // before the block goes back.
    prop->~Prop();
    props->propPool.Free(prop);
}

}  // namespace

IProps::~IProps() {
    // Done in the destructor body, while the partition and the pool that DestroyProp uses are
    // still alive.
    for (Prop* prop : propArray)
        if (prop)
            DestroyProp(this, prop);
    propArray.Trim(0);
    // After the props, which hold pointers into this table.
    modelData.DeleteAll();
}

IProps* PropsCreate(const MapParams& params) {
    auto* props = new IProps;
    props->partition.Create(MapRectF{params.x0, params.y0, params.x1, params.y1}, PROPS_CELL_TILES);
    if (PostProcIsInitialized())
        props->sceneTexture = PostProcGetSurface(POST_SURFACE_FULL_A);
    return props;
}

void PropsDestroy(IProps* props) {
    ASSERT_TEXT(props, "props");
    delete props;
}

// --- Settings -------------------------------------------------------------

void PropsSetDetail(uint32_t detail) {
    // At least 1, since the view range is a multiple of it and 0 would make it zero.
    s_detail = std::max(detail, 1u);
}

void PropsSetFadeEnabled(IProps* props, bool enabled) {
    ASSERT_TEXT(props, "props");
    props->fadeDisabled = !enabled;
}

void PropsNextVisMode(IProps* props) {
    ASSERT_TEXT(props, "props");
    ASSERT_TEXT(props->visMode < PROPS_VIS_MODES, "visMode within 0..6");
    const uint32_t old = props->visMode;
    // Wraps from the last mode to 0. Only props with a model are told, and they get both the new
    // and the previous mode.
    props->visMode = (old + 1) % PROPS_VIS_MODES;
    for (IProps::Prop* prop : props->propArray)
        if (prop && prop->model)
            PropsApplyVisMode(prop, props->visMode, old);
}

// --- Queries --------------------------------------------------------------

uint32_t PropsGetCount(const IProps* props) {
    ASSERT_TEXT(props, "props");
    // Counts null slots too: this is the bound for indices, not the number of props present.
    return props->propArray.Count();
}

const char16_t* PropsGetModelName(const IProps* props, uint32_t prop) {
    ASSERT_TEXT(props, "props");
    // Indices come from the path data of the map file: out of range answers none.
    if (!ValidIndex(props, prop))
        return nullptr;
    const IProps::Prop* p = props->propArray[prop];
    // The name is given only while the model is loaded; the string belongs to the shared model
    // data.
    return p->model && p->modelData ? p->modelData->GetString() : nullptr;
}

HModel PropsGetModel(const IProps* props, uint32_t prop) {
    ASSERT_TEXT(props, "props");
    if (!ValidIndex(props, prop))
        return nullptr;
    const IProps::Prop* p = props->propArray[prop];
    // The caller receives a handle of its own and has to close it; the prop keeps and later closes
    // its own.
    return p->model ? HandleAs<HModel>(HandleDuplicate(HandleFrom(p->model))) : nullptr;
}

void PropsGetPlacements(const IProps* props, TArray<PropPlacement>* placements) {
    ASSERT_TEXT(props && placements, "props && placements");
    // Null slots are skipped, so an entry's place in the output need not equal the prop's index,
    // which is passed along in the entry.
    for (const IProps::Prop* p : props->propArray) {
        if (!p)
            continue;
        // Unlike PropsGetModelName, this gives the name even without a loaded model. It is
        // borrowed and must not outlive the props object.
        placements->Add(PropPlacement{
            p->modelData ? p->modelData->GetString() : nullptr, p->position.x, p->position.y,
            p->position.z, p->forward.x, p->forward.y, p->forward.z, p->up.x, p->up.y, p->up.z,
            p->scale, p->key ? p->key->GetKey() : PROPS_NO_KEY, p->flags, p->index});
    }
}

const uint16_t* PropsGetChainProps(const IProps* props, uint32_t* count) {
    ASSERT_TEXT(props && count, "props && count");
    *count = props->chainProps.Count();
    // Points into the table itself, so it holds only until chainProps changes or the object is
    // destroyed.
    return props->chainProps.Ptr();
}

void PropsGetCollision(const IProps* props, TArray<PropCollisionPoint>* collisionPoints,
                       TArray<Coord2f>* portalPoints) {
    ASSERT_TEXT(props && collisionPoints && portalPoints,
                "props && collisionPoints && portalPoints");
    // Both outputs are appended to; what the caller already had in them stays.
    collisionPoints->Append(props->collisionPoints.Ptr(), props->collisionPoints.Count());
    portalPoints->Append(props->portalPoints.Ptr(), props->portalPoints.Count());
}

int32_t PropsFindKey(const IProps* props, uint32_t key) {
    ASSERT_TEXT(props, "props");
    const PropKeyRecord* record = props->keyHash.Find(key);
    return record ? int32_t(record->prop) : -1;
}

// --- Per-prop operations --------------------------------------------------

void PropsRestoreTexture(IProps* props, uint32_t prop, uint32_t blitId) {
    ASSERT_TEXT(props, "props");
    if (ValidIndex(props, prop) && props->propArray[prop]->model)
        ModelRestoreTexture(props->propArray[prop]->model, blitId);
}

void PropsPlaySequence(IProps* props, uint32_t prop, uint32_t sequence, uint32_t flags) {
    if (!props || !ValidIndex(props, prop))
        return;
    IProps::Prop* p = props->propArray[prop];
    // Kept even when there is no model; only a loaded model starts playing here.
    p->sequence = sequence;
    p->sequenceFlags = flags;
    if (p->model)
        ModelPlaySequence(p->model, sequence, flags);
}

void PropsSetColorAdjust(IProps* props, uint32_t prop, const float params[5]) {
    if (!props || !ValidIndex(props, prop))
        return;
    // The XOR ignores order, so (1, 2, 0, 0, 0) and (2, 1, 0, 0, 0) share a hash. It only spares
    // most comparisons; the match is decided on the values.
    uint32_t hash = 0;
    for (int i = 0; i < 5; ++i)
        hash ^= FloatBits(params[i]);
    // The placeholder at 0 is never matched.
    uint32_t index = 0;
    for (uint32_t i = 1; i < props->colors.Count() && !index; ++i) {
        const PropColorAdjust& entry = props->colors[i];
        if (entry.hash == hash && std::equal(params, params + 5, entry.params))
            index = i;
    }
    if (!index) {
        // With 65535 entries the new one gets index 65535, the last that fits; with 65536 the call
        // changes nothing.
        if (props->colors.Count() > UINT16_MAX)
            return;  // the prop's index is 16 bits; keep what it has
        PropColorAdjust entry = {hash, {}};
        std::copy(params, params + 5, entry.params);
        index = props->colors.Add(entry);
    }
    IProps::Prop* p = props->propArray[prop];
    // The same adjustment again leaves the model untouched.
    if (p->colorIndex == index)
        return;
    p->colorIndex = uint16_t(index);
    if (p->model)
        PropsApplyColorAdjust(props, p);
}

void PropsSetTextureCallback(IProps* props, uint32_t prop, uint32_t userData,
                             PropTextureCallbackFn callback) {
    if (!props || !ValidIndex(props, prop))
        return;
    uint32_t index = 0;
    // Zero userData selects entry 0 and so takes the callback off the prop. Otherwise entries are
    // matched by userData alone.
    if (userData) {
        for (uint32_t i = 1; i < props->callbacks.Count() && !index; ++i)
            if (props->callbacks[i].userData == userData)
                index = i;  // keeps that entry's callback
        if (!index) {
            if (props->callbacks.Count() > UINT16_MAX)
                return;
            index = props->callbacks.Add(PropTextureCallback{userData, callback});
        }
    }
    IProps::Prop* p = props->propArray[prop];
    p->callbackIndex = uint16_t(index);
    // Applied even when the index did not change, unlike the colour adjustment.
    if (p->model)
        PropsApplyTextureCallback(props, p);
}

// --- Building blocks ------------------------------------------------------

PropModelData* PropsGetModelData(IProps* props, const char16_t* name) {
    // Props with the same name share one record, which stays in the table until the props object
    // is destroyed.
    const uint32_t hash = StrHashI(name);
    if (PropModelData* data = props->modelData.Find(name, hash))
        return data;
    auto* data = new PropModelData(name);
    props->modelData.Add(data, StrHashI(data->GetString()));
    return data;
}

// Angles are in radians. All zero gives forward (0, 1, 0) and up (0, 0, -1), so up points toward
// negative z; a quarter turn in angles[2] alone turns forward to (1, 0, 0). The two results are
// unit length and perpendicular for any angles.
void PropsAnglesToAxes(const float angles[3], Coord3f* forward, Coord3f* up) {
    const float sa = std::sin(angles[0]), ca = std::cos(angles[0]);
    const float sb = std::sin(angles[1]), cb = std::cos(angles[1]);
    const float sc = std::sin(angles[2]), cc = std::cos(angles[2]);
    *forward = {sc * cb - cc * sa * sb, cc * ca, -sb * sc - cc * sa * cb};
    *up = {-sb * ca, -sa, -cb * ca};
}

// prop->scale must be set before the call, because a radius taken from the model is multiplied by
// it.
void PropsPlaceProp(IProps* props, const char16_t* name, const Coord2f& xy, float radius,
                    uint32_t flags, IProps::Prop* prop) {
    prop->modelData = PropsGetModelData(props, name);
    prop->opacity = 1.0f;
    prop->fadeTimer = 1.5f;
    prop->flags = flags;
    // Zero means no radius was given: a model radius of 40 at scale 1.5 gives 60, and a model
    // whose radius is still 0 gets the default, unscaled.
    if (radius == 0.0f)
        radius = prop->modelData->radius != 0.0f ? prop->modelData->radius * prop->scale
                                                 : PROPS_DEFAULT_RADIUS;
    prop->radius = radius;
    // DestroyProp repeats this test to decide on removal, so the flag must not change while the
    // prop exists.
    if (flags & PROP_FLAG_ALWAYS)
        props->alwaysList.Add(prop);
    else
        props->partition.InsertCircle(prop, xy.x, xy.y, radius);
}

// Builds a prop from a packed record of at least 47 bytes. The prop is not put into propArray
// here; the caller has to do that, since lookups and the destructor go through that array.
IProps::Prop* PropsAddProp(IProps* props, uint32_t index, const char16_t* name,
                           const uint8_t* record) {
    auto* prop = new (props->propPool.Alloc(sizeof(IProps::Prop), "IProps::Prop")) IProps::Prop{};
    prop->mainStamp = 0xFFFFFFFF;
    prop->reflectionStamp = 0xFFFFFFFF;
    prop->index = index;
    // The floats start at offset 2 and are unaligned, so they are read through MsGetF32. In the
    // record up (14 to 25) comes before forward (26 to 37).
    prop->position = {MsGetF32(record + 2), MsGetF32(record + 6), MsGetF32(record + 10)};
    prop->forward = {MsGetF32(record + 26), MsGetF32(record + 30), MsGetF32(record + 34)};
    prop->up = {MsGetF32(record + 14), MsGetF32(record + 18), MsGetF32(record + 22)};
    prop->scale = MsGetF32(record + 38);
    PropsPlaceProp(props, name, Coord2f{prop->position.x, prop->position.y}, MsGetF32(record + 42),
                   record[46], prop);
    return prop;
}

void PropsBuildNameIndex(const char16_t* names, TArray<uint32_t>* index) {
    ASSERT_TEXT(!index->Count(), "the name index is built once");
    // The names lie one after another, each with its terminator, and an empty one ends the list.
    // Offsets count char16_t units: "ab" then "cde" gives 0 and 3. Null names give an empty index.
    for (const char16_t* name = names; name && *name; name += StrLen(name) + 1)
        index->Add(uint32_t(name - names));
}
