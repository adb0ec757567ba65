/*
 * Keeps lights in zones and picks, for a draw's bound, the lights that can reach it, giving each a
 * light register. A zone lists its directional and unattenuated lights and hands attenuated omni
 * lights to a spatial partition if it has one. GrLightSelect walks the zones; SelectLights tests
 * the candidates and AcquireSlot queues a light's data only if its register does not already hold
 * it. Changes to a light therefore go through Invalidate, which frees the register and moves
 * s_lightsVersion, making cached partition queries stale.
 */
#include "Engine/Gr/GrLight.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/GrSimd.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Services/Partition.h"

#include <cmath>
#include <cstddef>

class CIGrLight;

namespace {

// A light's registration in its zone's partition: the partition sees this
// record (standard layout, entry first), not the light.
struct LightPart {
    IPartition::Entry entry;
    CIGrLight* light;
};

// A null owner means the register is free. The list order is the order of reuse: freed registers
// go to the head, used ones to the tail, so the search from the head meets free ones first and
// then the least recently used.
struct LightSlot {
    uint32_t index;
    CIGrLight* owner;
    TLink<LightSlot> link;
};

}  // namespace

class CIGrLightZone final : public CHandleObject {
public:
    explicit CIGrLightZone(uint32_t flags);
    ~CIGrLightZone() override;

    // Holds enabled lights only, with omni lights behind all others.
    TList<CIGrLight> m_lights;
    // The attenuated omni lights given to the partition (on the same link as
    // m_lights): a rebuild of the partition places them again from here.
    TList<CIGrLight> m_partLights;
    // GrLightSelect reads GR_LIGHT_ZONE_EXCLUSIVE here, which keeps the global zone's lights out
    // of the selection.
    uint32_t m_flags;
    uint32_t m_chunkTiles = 0;
    CPartition* m_partition = nullptr;
    // Kept with m_chunkTiles so that a clone can build an equal partition.
    MapRectF m_partitionRect = {};
    // Copies made by a clone: owned by the zone, holding no reference on it.
    TArray<CIGrLight*> m_copies;
};

class CIGrLight final : public CHandleObject {
public:
    CIGrLight(CIGrLightZone* zone, uint32_t type, bool zoneCopy = false);
    ~CIGrLight() override;

    bool IsOmni() const {
        return m_type == GR_LIGHT_OMNI;
    }
    // Also true for an unattenuated omni light, which Place keeps in m_lights; callers that need
    // the difference compare m_farDist as well.
    bool InPartition() const {
        return IsOmni() && m_zone->m_partition;
    }

    CIGrLightZone* m_zone;
    uint32_t m_type;
    Coord3f m_diffuse = {0, 0, 0};
    Coord3f m_ambient = {0, 0, 0};
    // The direction of a directional light, the position of any other.
    Coord3f m_vector = {0, 0, 0};
    // Both distances start unattenuated, so a new light is a candidate everywhere until
    // GrLightSetAttenuation gives it a reach.
    float m_nearDist = UNATTENUATING_NEAR_DIST;
    float m_farDist = UNATTENUATING_NEAR_DIST;
    bool m_enabled = true;
    // The register held last. It may belong to another light by now, so it counts only while that
    // slot's owner is this light.
    uint32_t m_slot = 0;
    bool m_zoneCopy;  // owned by its zone instead of referencing it
    TLink<CIGrLight> m_zoneLink;
    LightPart m_part;
};

namespace {

LightSlot s_slots[GR_LIGHT_REGISTERS];
TList<LightSlot> s_slotList(&LightSlot::link);
bool s_slotsLinked = false;
// The most lights taken by a single SelectLights call since the counter was last reported.
uint32_t s_frameMaxLights = 0;
CIGrLightZone* s_globalZone = nullptr;
// Holds no reference; the zone's destructor resets it so that it does not dangle.
CIGrLightZone* s_currentZone = nullptr;
TArray<void*> s_found(64);
// Counts every change of a light's position, reach, enabling or life and of
// a zone's partition: the found-lights cache below holds only while it stays.
uint64_t s_lightsVersion = 1;

// The lights of recent partition queries, by partition and cells, with
// their boxes in rows of four for the candidate test: the draws of a frame
// touch few distinct cell ranges, and their lights do not move in between.
struct FoundLights {
    const CPartition* partition = nullptr;
    PartitionRange range = {};
    uint64_t version = 0;
    TArray<CIGrLight*> lights{64};
    // Per row of four: bit i set where light i is unattenuated (a candidate
    // wherever the draw is).
    TArray<uint8_t> always{16};
    // Six rows of `stride` floats: the boxes' minimum x, y, z and maximum
    // x, y, z; lanes past the last light hold an empty box.
    TArray<float> boxes{256};
    // The light count rounded up to a multiple of four.
    uint32_t stride = 0;
};
constexpr uint32_t FOUND_CACHE_SIZE = 8;
FoundLights s_foundCache[FOUND_CACHE_SIZE];
uint32_t s_foundNext = 0;  // the entry replaced next

// Repeated calls do nothing, so both zone creation and GrLightSelect can call it without caring
// which comes first.
void LinkSlots() {
    if (s_slotsLinked)
        return;
    s_slotsLinked = true;
    for (uint32_t i = 0; i < GR_LIGHT_REGISTERS; ++i) {
        s_slots[i].index = i;
        s_slots[i].owner = nullptr;
        s_slotList.LinkTail(&s_slots[i]);
    }
}

void LightInstallFrameStep() {
    LinkSlots();
    IGrDeviceHooks().frameSteps[1] = GrLightUpdateCounters;
}

// Takes the first three bytes in memory order and ignores the fourth. At intensity 0.5 a byte of
// 255 becomes 0.5 and a byte of 51 becomes 0.1.
Coord3f ColorOf(const uint32_t* argb, float intensity) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(argb);
    auto channel = [&](unsigned i) {
        return (float)((double)intensity * (double)bytes[i] / 255.0);
    };
    return {channel(0), channel(1), channel(2)};
}

// Frees the light's register: the register no longer holds its data.
void Invalidate(CIGrLight* light) {
    ++s_lightsVersion;
    ASSERT_TEXT(light->m_slot < GR_LIGHT_REGISTERS, "bit < BIT_COUNT");
    LightSlot& slot = s_slots[light->m_slot];
    // Another light has taken the register since, and its data must stay.
    if (slot.owner != light)
        return;
    slot.owner = nullptr;
    // At the head it is the first register found by the next light that needs one.
    s_slotList.LinkHead(&slot);
}

void Unregister(CIGrLight* light) {
    ++s_lightsVersion;
    if (light->InPartition())
        light->m_zone->m_partition->Remove(&light->m_part);
}

void Place(CIGrLight* light) {
    ++s_lightsVersion;
    CIGrLightZone* zone = light->m_zone;
    // Both lists use m_zoneLink, so a light is in one of them at a time and linking it into one
    // takes it out of the other.
    if (light->InPartition() && light->m_farDist < UNATTENUATING_NEAR_DIST) {
        float r = light->m_farDist;
        // The partition knows x and y only: a light at (10, 20) with reach 5 covers 5 to 15 by 15
        // to 25. Height is left to the box test at selection.
        zone->m_partition->Insert(&light->m_part,
                                  MapRectF{light->m_vector.x - r, light->m_vector.y - r,
                                           light->m_vector.x + r, light->m_vector.y + r});
        zone->m_partLights.LinkTail(light);
        return;
    }
    // The light may have been attenuated until now and still be registered; left there, it would
    // be found twice.
    Unregister(light);
    // Directional lights go to the front and so get registers before the zone's omni lights when
    // these run short.
    if (light->IsOmni())
        zone->m_lights.LinkTail(light);
    else
        zone->m_lights.LinkHead(light);
}

// After a change of position or attenuation.
void LightReplace(CIGrLight* light) {
    // A disabled light only stores its new values; GrLightEnable places it by them later.
    if (light->m_enabled) {
        Place(light);
    } else {
        light->m_zoneLink.Unlink();
        Unregister(light);
    }
}

CIGrLight* LightOf(HGrLight handle) {
    auto* light = static_cast<CIGrLight*>(HandleGetObject(HandleFrom(handle), GR_LIGHT_TAG));
    ASSERT_TEXT(light, "ptr");
    return light;
}

CIGrLight* MakeLight(CIGrLightZone* zone, uint32_t type) {
    ASSERT_TEXT(type < GR_LIGHTTYPES, "type < GR_LIGHTTYPES");
    auto* light = new CIGrLight(zone, type);
    Place(light);
    Invalidate(light);
    return light;
}

HGrLight LightHandle(CIGrLight* light, const uint32_t* argb, float intensity) {
    // Needs no Invalidate, as a light just made has not been given a register yet.
    light->m_diffuse = ColorOf(argb, intensity);
    return HandleAs<HGrLight>(HandleCreate(light, "HGrLight", GR_LIGHT_TAG));
}

CIGrLightZone* GlobalZone() {
    if (!s_globalZone) {
        s_globalZone = new CIGrLightZone(0);
        // This reference keeps the zone alive while no light is in it; GrLightShutdown gives it
        // back.
        s_globalZone->AddRef();  // the module's
        if (!s_currentZone)
            s_currentZone = s_globalZone;
    }
    return s_globalZone;
}

// Gives the light a register outside batchMask, sending its data when it
// did not hold that register already; GR_LIGHT_REGISTERS when none is free.
uint32_t AcquireSlot(uint32_t deviceId, CIGrLight* light, uint32_t batchMask) {
    ASSERT_TEXT(light->m_slot < GR_LIGHT_REGISTERS, "bit < BIT_COUNT");
    LightSlot* slot = &s_slots[light->m_slot];
    // The register still holds this light's data, so nothing is sent. Moving it to the tail
    // protects it from early reuse.
    if (slot->owner == light) {
        s_slotList.LinkTail(slot);
        return slot->index;
    }
    // If the light's last register is free it is taken again at once. Otherwise the list is
    // searched from the head, passing over registers the batch already uses: a batchMask of binary
    // 101 rules out 0 and 2.
    if (slot->owner) {
        slot = s_slotList.Head();
        while (slot && (batchMask >> slot->index & 1))
            slot = s_slotList.Next(slot);
        if (!slot)
            return GR_LIGHT_REGISTERS;
    }
    // The previous owner is not told. Its m_slot still names this register, but the owner test
    // fails and it will acquire one anew.
    slot->owner = light;
    s_slotList.LinkTail(slot);
    light->m_slot = slot->index;
    auto* cmd = static_cast<DdiCmdSetLight*>(
        IGrDeviceQueueAlloc(deviceId, GR_QUEUE_MAIN, sizeof(DdiCmdSetLight)));
    cmd->hdr.type = DDI_CMD_SET_LIGHT;
    cmd->slot = slot->index;
    cmd->lightType = light->m_type;
    const Coord3f* parts[3] = {&light->m_diffuse, &light->m_ambient, &light->m_vector};
    float* outs[3] = {cmd->diffuse, cmd->ambient, cmd->vector};
    for (unsigned i = 0; i < 3; ++i) {
        outs[i][0] = parts[i]->x;
        outs[i][1] = parts[i]->y;
        outs[i][2] = parts[i]->z;
    }
    cmd->nearDist = light->m_nearDist;
    cmd->farDist = light->m_farDist;
    return slot->index;
}

bool IsCandidate(const CIGrLight* light, const GrBound& bound) {
    // Directional lights pass here too, since GrLightSetAttenuation does not accept them and their
    // near distance keeps its default.
    if (light->m_nearDist == UNATTENUATING_NEAR_DIST)
        return true;
    float r = light->m_farDist;
    const Coord3f& p = light->m_vector;
    return GrBoundIntersectsBox(bound, {p.x - r, p.y - r, p.z - r}, {p.x + r, p.y + r, p.z + r});
}

// The partition's lights in the cells of a range, from the cache when the
// same cells were asked last and no light has changed since.
const FoundLights& FindLights(CPartition* part, const PartitionRange& range) {
    for (const FoundLights& cached : s_foundCache) {
        // Entries hold plain light pointers, and a new partition may reuse an old one's address.
        // Comparing the version rules out both dangers, because destroying a light or replacing a
        // partition raises it.
        if (cached.partition == part && cached.version == s_lightsVersion && cached.range == range)
            return cached;
    }
    FoundLights& f = s_foundCache[s_foundNext];
    // Entries are replaced in turn, whatever their last use.
    s_foundNext = (s_foundNext + 1) % FOUND_CACHE_SIZE;
    part->QueryCells(range);
    s_found.SetCount(0);
    part->CollectResults(&s_found);
    uint32_t count = s_found.Count();
    f.partition = part;
    f.range = range;
    f.version = s_lightsVersion;
    // Five lights give a stride of 8, so whole rows of four can be loaded at the end.
    f.stride = (count + 3) & ~3u;
    f.lights.SetCount(count);
    f.always.SetCount(f.stride / 4);
    f.boxes.SetCount(6 * f.stride);
    float* rows = f.boxes.Ptr();
    for (uint32_t i = 0; i < f.stride; ++i) {
        if (i % 4 == 0)
            f.always[i / 4] = 0;
        if (i >= count) {
            for (uint32_t k = 0; k < 3; ++k) {
                // A minimum of 1 above a maximum of 0 makes the overlap fail for any bound.
                rows[k * f.stride + i] = 1.0f;
                rows[(k + 3) * f.stride + i] = 0.0f;
            }
            continue;
        }
        CIGrLight* light = static_cast<LightPart*>(s_found[i])->light;
        f.lights[i] = light;
        // The box of an unattenuated light says nothing about its reach, so this bit is ORed in
        // after the box test.
        if (light->m_nearDist == UNATTENUATING_NEAR_DIST)
            f.always[i / 4] |= uint8_t(1u << (i % 4));
        float r = light->m_farDist;
        const float p[3] = {light->m_vector.x, light->m_vector.y, light->m_vector.z};
        for (uint32_t k = 0; k < 3; ++k) {
            rows[k * f.stride + i] = p[k] - r;
            rows[(k + 3) * f.stride + i] = p[k] + r;
        }
    }
    return f;
}

// Bit i: light i of the row of four from `first` is a candidate for the
// bound. The bound's box must hold no NaN (the scalar test handles those):
// then the overlap below is GrBoundIntersectsBox's, lane by lane.
uint32_t CandidateBits(const FoundLights& f, uint32_t first, const GrV4f bmin[3],
                       const GrV4f bmax[3]) {
    GrV4i hit = {-1, -1, -1, -1};
    const float* rows = f.boxes.Ptr();
    for (uint32_t k = 0; k < 3; ++k) {
        GrV4f lo = GrV4Load(rows + k * f.stride + first);
        GrV4f hi = GrV4Load(rows + (k + 3) * f.stride + first);
        // The overlap runs from the larger minimum to the smaller maximum. A light spanning 2 to 8
        // and a bound spanning 7 to 9 give 7 < 8, a hit; boxes that merely touch give equal values
        // and miss.
        lo = lo > bmin[k] ? lo : bmin[k];
        hi = hi < bmax[k] ? hi : bmax[k];
        hit &= lo < hi;
    }
    return GrV4Bits(hit);
}

// Takes one candidate light: false when it finds no register.
bool Take(uint32_t deviceId, CIGrLight* light, uint32_t* lightMask, uint32_t* batchMask,
          uint32_t* count) {
    uint32_t slot = AcquireSlot(deviceId, light, *batchMask);
    if (slot >= GR_LIGHT_REGISTERS)
        return false;
    *lightMask |= 1u << slot;
    *batchMask |= 1u << slot;
    ++*count;
    return true;
}

// On false the registers ran out, and both masks keep the lights taken up to then. batchMask also
// carries the registers of earlier calls, which AcquireSlot must not reassign.
bool SelectLights(uint32_t deviceId, CIGrLightZone* zone, const GrBound& bound, bool omniAllowed,
                  uint32_t* lightMask, uint32_t* batchMask) {
    uint32_t count = 0;
    for (CIGrLight* light : zone->m_lights) {
        ASSERT_TEXT(
            !zone->m_partition || !light->IsOmni() || !(light->m_farDist < UNATTENUATING_NEAR_DIST),
            "!light->IsOmni() || light->GetFarDist() == UNATTENUATING_NEAR_DIST");
        if (!IsCandidate(light, bound) || (light->IsOmni() && !omniAllowed))
            continue;
        if (!Take(deviceId, light, lightMask, batchMask, &count))
            return false;
    }
    if (zone->m_partition && omniAllowed) {
        const Coord3f& c = bound.center;
        // The cells come from the bounding sphere's square in x and y; the tighter box test then
        // sorts out the lights found there.
        float r = bound.m_sphereRadius;
        CPartition* part = zone->m_partition;
        const FoundLights& found =
            FindLights(part, part->GetCellRange({c.x - r, c.y - r, c.x + r, c.y + r}));
        const Coord3f& e = bound.m_boxExtent;
        const float lo[3] = {c.x - e.x, c.y - e.y, c.z - e.z};
        const float hi[3] = {c.x + e.x, c.y + e.y, c.z + e.z};
        bool finite = true;
        // NaN is the one value unequal to itself, so this finds NaN; infinities pass and are
        // handled by the vector test.
        for (uint32_t k = 0; k < 3; ++k)
            finite = finite && lo[k] == lo[k] && hi[k] == hi[k];
        uint32_t n = found.lights.Count();
        CIGrLight* const* lights = found.lights.Ptr();
        if (!finite) {
            for (uint32_t i = 0; i < n; ++i) {
                if (IsCandidate(lights[i], bound) &&
                    !Take(deviceId, lights[i], lightMask, batchMask, &count))
                    return false;
            }
        } else {
            const GrV4f bmin[3] = {GrV4Splat(lo[0]), GrV4Splat(lo[1]), GrV4Splat(lo[2])};
            const GrV4f bmax[3] = {GrV4Splat(hi[0]), GrV4Splat(hi[1]), GrV4Splat(hi[2])};
            const uint8_t* always = found.always.Ptr();
            for (uint32_t first = 0; first < n; first += 4) {
                // Padding lanes never hit: their boxes are empty.
                uint32_t bits = CandidateBits(found, first, bmin, bmax) | always[first / 4];
                // Clears the lowest set bit per round, so lights are taken in stored order: binary
                // 1010 yields first + 1, then first + 3.
                for (; bits; bits &= bits - 1) {
                    CIGrLight* light = lights[first + uint32_t(__builtin_ctz(bits))];
                    if (!Take(deviceId, light, lightMask, batchMask, &count))
                        return false;
                }
            }
        }
    }
    // A call that ran out of registers has returned before this and does not count.
    if (count > s_frameMaxLights)
        s_frameMaxLights = count;
    return true;
}

void BuildPartition(CIGrLightZone* zone, const MapRectF& world, uint32_t chunkTiles) {
    // The delete below frees a partition that cached queries may still name.
    ++s_lightsVersion;
    if (zone->m_partition) {
        zone->m_partition->Clear();
        delete zone->m_partition;
    }
    zone->m_partition = new CPartition;
    zone->m_partition->SetEntryOffset(offsetof(LightPart, entry));
    zone->m_partition->Create(world, chunkTiles);
    zone->m_partitionRect = world;
    zone->m_chunkTiles = chunkTiles;
    // The old partition's lights lost their registration with it.
    while (CIGrLight* light = zone->m_partLights.Head())
        zone->m_lights.LinkTail(light);
    // Read before Place, which can move the light to m_partLights, where its link would lead into
    // the other list.
    CIGrLight* next;
    for (CIGrLight* light = zone->m_lights.Head(); light; light = next) {
        next = zone->m_lights.Next(light);
        if (light->IsOmni() && light->m_farDist < UNATTENUATING_NEAR_DIST)
            Place(light);
    }
}

CIGrLight* CopyLight(CIGrLightZone* zone, const CIGrLight* source) {
    auto* light = new CIGrLight(zone, source->m_type, true);
    light->m_diffuse = source->m_diffuse;
    light->m_ambient = source->m_ambient;
    light->m_vector = source->m_vector;
    light->m_nearDist = source->m_nearDist;
    light->m_farDist = source->m_farDist;
    light->m_enabled = source->m_enabled;
    // A disabled light is in neither list nor the partition.
    if (light->m_enabled)
        Place(light);
    // The zone's own reference, released by its destructor. The copy holds none on the zone, as
    // the two would otherwise keep each other alive.
    light->AddRef();
    zone->m_copies.Add(light);
    return light;
}

}  // namespace

CIGrLightZone::CIGrLightZone(uint32_t flags)
    : m_lights(&CIGrLight::m_zoneLink), m_partLights(&CIGrLight::m_zoneLink), m_flags(flags) {
    ASSERT_TEXT(PropIsInteractive(), "PropIsInteractive()");
    LightInstallFrameStep();
}

CIGrLightZone::~CIGrLightZone() {
    // Done while the partition still exists, because a copy's destructor unregisters itself from
    // it.
    for (CIGrLight* light : m_copies)
        light->Release();
    m_copies.Destroy();
    // The global pointer is cleared first, so that if this zone is both global and current, the
    // current zone becomes null.
    if (this == s_globalZone)
        s_globalZone = nullptr;
    if (this == s_currentZone)
        s_currentZone = s_globalZone;
    ++s_lightsVersion;
    if (m_partition) {
        m_partition->Clear();
        delete m_partition;
    }
    m_lights.UnlinkAll();
    m_partLights.UnlinkAll();
}

CIGrLight::CIGrLight(CIGrLightZone* zone, uint32_t type, bool zoneCopy)
    : m_zone(zone), m_type(type), m_zoneCopy(zoneCopy) {
    ASSERT_TEXT(PropIsInteractive(), "PropIsInteractive()");
    m_part.light = this;
    if (!zoneCopy)
        zone->AddRef();
}

CIGrLight::~CIGrLight() {
    m_zoneLink.Unlink();
    Unregister(this);
    // A register still marked with this light would match a later light made
    // at the same address and never send that light's data.
    Invalidate(this);
    // Last, because it may destroy the zone, and Unregister above still reads the zone's
    // partition.
    if (!m_zoneCopy)
        m_zone->Release();
}

HGrLightZone GrLightZoneCreate(uint32_t flags) {
    auto* zone = new CIGrLightZone(flags);
    return HandleAs<HGrLightZone>(HandleCreate(zone, "HGrLightZone", GR_LIGHT_ZONE_TAG));
}

CIGrLightZone* IGrLightZoneFromHandle(HGrLightZone handle) {
    auto* zone =
        static_cast<CIGrLightZone*>(HandleGetObject(HandleFrom(handle), GR_LIGHT_ZONE_TAG));
    ASSERT_TEXT(zone, "zonePtr");
    return zone;
}

HGrLight GrLightCreate(uint32_t type, const uint32_t* argb, float intensity) {
    ASSERT_TEXT(type < GR_LIGHTTYPES, "type < GR_LIGHTTYPES");
    return LightHandle(MakeLight(GlobalZone(), type), argb, intensity);
}

HGrLight GrLightCreateInZone(HGrLightZone zone, uint32_t type, const uint32_t* argb,
                             float intensity) {
    return LightHandle(MakeLight(IGrLightZoneFromHandle(zone), type), argb, intensity);
}

void GrLightSetDiffuse(HGrLight handle, const uint32_t* argb, float intensity) {
    CIGrLight* light = LightOf(handle);
    light->m_diffuse = ColorOf(argb, intensity);
    // The register holds the old colour; freeing it makes the next selection send the new one.
    Invalidate(light);
}

void GrLightGetState(HGrLight handle, Coord3f* diffuse, bool* enabled) {
    const CIGrLight* light = LightOf(handle);
    *diffuse = light->m_diffuse;
    *enabled = light->m_enabled;
}

void GrLightSetAmbient(HGrLight handle, const uint32_t* argb, float intensity) {
    CIGrLight* light = LightOf(handle);
    light->m_ambient = ColorOf(argb, intensity);
    Invalidate(light);
}

void GrLightSetDirection(HGrLight handle, const Coord3f* direction, bool transform) {
    CIGrLight* light = LightOf(handle);
    ASSERT_TEXT(light->m_type == GR_LIGHT_DIRECTIONAL, "m_type == GR_LIGHT_DIRECTIONAL");
    Coord3f v = *direction;
    if (transform)
        v = GrMatrixTransformVector(*GrTransformGetMatrix(GR_TRANSFORM_WORLD), v);
    // Normalised after the transform, so scaling in the world matrix does not change the length.
    float lengthSq = v.x * v.x + v.y * v.y + v.z * v.z;
    if (lengthSq > 0.0f) {  // a zero vector stays zero rather than becoming NaN
        float scale = 1.0f / std::sqrt(lengthSq);
        v = {v.x * scale, v.y * scale, v.z * scale};
    }
    light->m_vector = v;
    // No LightReplace here: a directional light is not in the partition, and its direction plays
    // no part in choosing candidates.
    Invalidate(light);
}

void GrLightSetPosition(HGrLight handle, const Coord3f* position, bool transform) {
    CIGrLight* light = LightOf(handle);
    ASSERT_TEXT(light->m_type != GR_LIGHT_DIRECTIONAL, "m_type != GR_LIGHT_DIRECTIONAL");
    Coord3f p = *position;
    if (transform)
        p = GrMatrixTransformPoint(*GrTransformGetMatrix(GR_TRANSFORM_WORLD), p);
    // An unchanged position keeps the register and the cached queries of all partitions, which a
    // raised version would discard.
    if (p.x == light->m_vector.x && p.y == light->m_vector.y && p.z == light->m_vector.z)
        return;
    light->m_vector = p;
    Invalidate(light);
    LightReplace(light);
}

void GrLightSetAttenuation(HGrLight handle, float nearDist, float farDist) {
    CIGrLight* light = LightOf(handle);
    ASSERT_TEXT(light->m_type != GR_LIGHT_DIRECTIONAL, "m_type != GR_LIGHT_DIRECTIONAL");
    if (nearDist == light->m_nearDist && farDist == light->m_farDist)
        return;
    light->m_nearDist = nearDist;
    light->m_farDist = farDist;
    Invalidate(light);
    // Crossing UNATTENUATING_NEAR_DIST moves the light between the zone's list and the partition.
    LightReplace(light);
}

void GrLightEnable(HGrLight handle) {
    CIGrLight* light = LightOf(handle);
    if (light->m_enabled)
        return;
    light->m_enabled = true;
    Place(light);
    Invalidate(light);
}

void GrLightDisable(HGrLight handle) {
    CIGrLight* light = LightOf(handle);
    if (!light->m_enabled)
        return;
    light->m_enabled = false;
    // Out of both list and partition the light cannot be selected, but its handle and settings
    // remain for GrLightEnable.
    light->m_zoneLink.Unlink();
    Unregister(light);
    Invalidate(light);
}

void GrLightZoneSetPartition(HGrLightZone handle, const MapRectF& world, uint32_t chunkTiles) {
    // A null handle means the global zone, which is created if needed.
    BuildPartition(handle ? IGrLightZoneFromHandle(handle) : GlobalZone(), world, chunkTiles);
}

void GrLightZoneSetCurrent(HGrLightZone handle) {
    s_currentZone = IGrLightZoneFromHandle(handle);
}

void GrLightZoneResetCurrent() {
    s_currentZone = s_globalZone;
}

CIGrLightZone* GrLightZoneGetCurrent() {
    return s_currentZone;
}

CIGrLightZone* GrLightZoneClone(CIGrLightZone* source) {
    ASSERT_TEXT(source, "zone");
    auto* zone = new CIGrLightZone(source->m_flags);
    // The caller owns this reference and gives it back with IGrLightZoneRelease.
    zone->AddRef();
    zone->m_chunkTiles = source->m_chunkTiles;
    zone->m_partitionRect = source->m_partitionRect;
    // Built before the lights are copied, so that CopyLight can register the attenuated ones
    // straight away.
    if (source->m_partition)
        BuildPartition(zone, source->m_partitionRect, source->m_chunkTiles);
    // Disabled lights are in neither list and are not cloned. Directional ones come out in reverse
    // order, since Place links each at the head.
    for (CIGrLight* light : source->m_lights)
        CopyLight(zone, light);
    for (CIGrLight* light : source->m_partLights)
        CopyLight(zone, light);
    return zone;
}

void IGrLightZoneAddRef(CIGrLightZone* zone) {
    zone->AddRef();
}

void IGrLightZoneRelease(CIGrLightZone* zone) {
    zone->Release();
}

bool GrLightSelect(uint32_t deviceId, CIGrLightZone* zone, CIGrLightZone* extraZone,
                   const GrBound& bound, bool omniAllowed, uint32_t* lightMask,
                   uint32_t* batchMask) {
    // Only lightMask is reset below. batchMask is added to, so the caller clears it when a new
    // batch begins.
    LinkSlots();
    *lightMask = 0;
    bool ok = true;
    // The extra zone goes first and so has first claim on the registers.
    if (extraZone)
        ok = SelectLights(deviceId, extraZone, bound, omniAllowed, lightMask, batchMask);
    if (!zone) {
        zone = s_currentZone;
        if (!zone)
            return ok;
    }
    if (ok)
        ok = SelectLights(deviceId, zone, bound, omniAllowed, lightMask, batchMask);
    // The global zone is added to the chosen one unless it is that zone itself or the zone is
    // exclusive.
    if (zone == s_globalZone || (zone->m_flags & GR_LIGHT_ZONE_EXCLUSIVE))
        return ok;
    if (!ok)
        return false;
    return s_globalZone
               ? SelectLights(deviceId, s_globalZone, bound, omniAllowed, lightMask, batchMask)
               : true;
}

uint32_t IGrLightGetBatchWord() {
    return 0;
}

void GrLightResetSlots() {
    if (!s_slotsLinked)
        return;
    // Owned registers are together at the tail, so the walk can stop at the first free one.
    // Afterwards a selected light has its data sent again.
    for (LightSlot* slot = s_slotList.Tail(); slot && slot->owner; slot = s_slotList.Prev(slot))
        slot->owner = nullptr;
}

void GrLightUpdateCounters() {
    IGrPerfAdd(GR_COUNTER_LIGHTS, s_frameMaxLights);
    s_frameMaxLights = 0;
}

void GrLightShutdown() {
    // Lights still alive in the zone hold references, so it may outlast this call; the pointers
    // are cleared in any case.
    if (s_globalZone)
        s_globalZone->Release();
    s_globalZone = nullptr;
    s_currentZone = nullptr;
    GrLightResetSlots();
    s_frameMaxLights = 0;
    s_found.Destroy();
    ++s_lightsVersion;
    for (FoundLights& f : s_foundCache) {
        // With no partition an entry cannot match a later query, and its light pointers are
        // dropped with the arrays.
        f.partition = nullptr;
        f.lights.Destroy();
        f.always.Destroy();
        f.boxes.Destroy();
    }
}
