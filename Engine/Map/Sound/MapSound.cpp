/*
 * Turns a binary chunk into a component of two default sounds and placed emitters, then mixes
 * these for a moving target position. Import takes references on pooled names, and destruction
 * gives them back. An update advances the frame counters, adds weights to the channels of two
 * groups, then mixes: the main group blends first sounds in range, while the second group follows
 * one chosen emitter. The name pool is shared by the components and used without locks, so they
 * must be destroyed before MapSoundShutdown.
 */
#include "Engine/Map/Sound/MapSound.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr uint8_t TAG_DEFAULTS = 0;
constexpr uint8_t TAG_EMITTERS = 1;
constexpr uint8_t TAG_END = 255;

struct MapSoundNameEntry : THashKeyStr<char16_t, true> {
    explicit MapSoundNameEntry(const char16_t* name) : THashKeyStr(name) {}
    uint32_t refs = 0;
    THashLink<MapSoundNameEntry> link;
};

THash<MapSoundNameEntry>* s_mapSoundNames = nullptr;

THash<MapSoundNameEntry>& Names() {
    if (!s_mapSoundNames)
        MapSoundStartup();
    return *s_mapSoundNames;
}

// Equal names share one entry: two emitters naming the same sound get the same pointer and leave
// refs at 2. Each successful call needs one NameRelease; null passes through both without a
// reference.
MapSoundName NameAddRef(const char16_t* name) {
    if (!name)
        return nullptr;
    THash<MapSoundNameEntry>& names = Names();
    MapSoundNameEntry* entry = names.Find(name);
    if (!entry) {
        entry = new MapSoundNameEntry(name);
        names.Add(entry);
    }
    ++entry->refs;
    return entry->GetString();
}

void NameRelease(MapSoundName name) {
    if (!name)
        return;
    MapSoundNameEntry* entry = Names().Find(name);
    ASSERT_TEXT(entry && entry->refs > 0, "a released name holds a reference of the pool");
    if (--entry->refs == 0)
        delete entry;
}

bool SoundFail(const char* what, uint32_t value) {
    LogMsg(LOG_ERROR, "MapSoundImport: %s (%u)", what, value);
    return false;
}

struct MapSoundImportContext {
    CMapSound* sound = nullptr;
    TArray<const char16_t*> names{64};
};

// The cursor moves past the tag only on a match, so the caller goes on reading at the record's
// first byte.
bool SoundRecord(const uint8_t** cursor, const uint8_t* end, uint8_t tag) {
    if (*cursor >= end)
        return SoundFail("the chunk ends before record", tag);
    if (**cursor != tag)
        return SoundFail("another record where the chunk expects record", tag);
    ++*cursor;
    return true;
}

// A found name carries a reference, so the caller must store it where MapSoundDestroy will release
// it. The no-name index is a success that gives null.
bool SoundName(const MapSoundImportContext& ctx, uint16_t index, MapSoundName* name) {
    if (index == MAP_SOUND_NO_NAME) {
        *name = nullptr;
        return true;
    }
    if (index >= ctx.names.Count())
        return SoundFail("a name index beyond the names", index);
    *name = NameAddRef(ctx.names[index]);
    return true;
}

bool ReadDefaults(MapSoundImportContext& ctx, const uint8_t** cursor, const uint8_t* end) {
    uint16_t first = 0, second = 0;
    if (!SoundRecord(cursor, end, TAG_DEFAULTS))
        return false;
    if (!MsReadU16(cursor, end, &first) || !MsReadU16(cursor, end, &second))
        return SoundFail("the default sounds do not fit", 0);
    return SoundName(ctx, first, &ctx.sound->defaults.sound) &&
           SoundName(ctx, second, &ctx.sound->defaults.sound2);
}

bool ReadEmitters(MapSoundImportContext& ctx, const uint8_t** cursor, const uint8_t* end) {
    uint16_t count = 0;
    if (!SoundRecord(cursor, end, TAG_EMITTERS))
        return false;
    if (!MsReadU16(cursor, end, &count))
        return SoundFail("the emitter count does not fit", 0);
    // This one check covers the whole loop below, whose MsGet reads are not given the end. The
    // product is taken in 64 bits so it cannot wrap.
    if (uint64_t(end - *cursor) < uint64_t(count) * MAP_SOUND_RECORD_BYTES)
        return SoundFail("the emitters do not fit", count);
    TArray<MapSoundEmitter>& emitters = ctx.sound->m_emitters;
    emitters.SetAlloc(count, 0);
    for (uint32_t i = 0; i < count; ++i, *cursor += MAP_SOUND_RECORD_BYTES) {
        const uint8_t* r = *cursor;
        const uint32_t inner = MsGetU32(r + 12), outer = MsGetU32(r + 16),
                       middle = MsGetU32(r + 20);
        // An emitter with radii out of order is dropped without failing the import; the loop
        // header still steps the cursor past it. Later code relies on 0 < inner <= middle <=
        // outer.
        if (inner == 0 || inner > middle || middle > outer)
            continue;
        MapSoundEmitter e{};
        // The cast through int32_t restores the sign: 0xFFFFFFFF becomes -1, not about 4.29
        // billion.
        e.x = float(int32_t(MsGetU32(r + 4)));
        e.y = float(int32_t(MsGetU32(r + 8)));
        // Squared radii let the update compare squared distances without a root. Converting before
        // multiplying matters: 70000 squared does not fit in 32 bits.
        e.innerRadiusSq = float(inner) * float(inner);
        e.middleRadiusSq = float(middle) * float(middle);
        e.outerRadiusSq = float(outer) * float(outer);
        // Added before the names are read, so that a failure releases them.
        MapSoundEmitter& added = emitters[emitters.Add(e)];
        if (!SoundName(ctx, MsGetU16(r), &added.sound) ||
            !SoundName(ctx, MsGetU16(r + 2), &added.sound2))
            return false;
    }
    return true;
}

// A fade of 0 closes the handles without asking for a fading stop.
void ReleaseGroup(CMapSoundChannels* group, uint32_t fadeMs) {
    for (MapSoundChannel& c : group->m_channels) {
        if (c.sound) {
            if (fadeMs)
                SndStop(c.sound, fadeMs);
            HandleClose(HHandle(c.sound));
        }
    }
    group->m_channels.Trim(0);
}

// Channels are keyed by emitter index, with -1 for the default sound. A disabled group takes no
// weights.
void AddWeight(CMapSoundChannels* group, int32_t emitter, MapSoundName name, float weight) {
    if (!group->m_enabled)
        return;
    for (MapSoundChannel& c : group->m_channels) {
        if (c.emitter != emitter)
            continue;
        // The first weight in a new frame replaces the old one. A channel not reached here keeps
        // its old frame, which is how Mix knows to drop it.
        c.weight = c.frame == group->m_frame ? c.weight + weight : weight;
        c.frame = group->m_frame;
        return;
    }
    group->m_channels.Add(MapSoundChannel{0, group->m_frame, emitter, name, nullptr, weight});
}

void Mix(CMapSoundChannels* group, uint32_t flags) {
    if (!group->m_enabled || !group->m_channels.Count())
        return;
    TArray<MapSoundChannel>& channels = group->m_channels;
    std::sort(channels.begin(), channels.end(),
              [](const MapSoundChannel& a, const MapSoundChannel& b) {
                  return a.frame != b.frame ? a.frame < b.frame : a.weight > b.weight;
              });
    float total = 0;
    for (uint32_t i = 0; i < channels.Count();) {
        MapSoundChannel& c = channels[i];
        if (c.frame != group->m_frame || i >= MAP_SOUND_CHANNELS) {
            if (c.sound) {
                SndStop(c.sound, MAP_SOUND_REMOVE_FADE_MS);
                HandleClose(HHandle(c.sound));
            }
            // The index stays put, because another channel may now sit in this slot.
            channels.DeleteUnordered(i);
            continue;
        }
        total += c.weight;
        // A failed start is remembered, so it is not retried on each update. Once the channel is
        // dropped, a later one for the same emitter tries again.
        if (!c.sound && !c.failed) {
            c.sound = SndPlay(c.name, flags);
            c.failed = c.sound ? 0 : 1;
        }
        ++i;
    }
    // Weights are scaled down only when they sum to more than 1: 1.0 and 0.6 give 0.625 and 0.375,
    // while a lone 0.4 stays 0.4.
    total = std::max(total, 1.0f);
    for (MapSoundChannel& c : channels) {
        if (c.sound)
            SndSetVolume(c.sound, std::clamp(c.weight / total, 0.0f, 1.0f));
    }
}

// The weight of a first sound at squared distance d (d <= outer). Equal
// radii weigh 1 up to the circle's edge instead of 0 / 0.
float MainWeight(const MapSoundEmitter& e, float d) {
    if (d < e.innerRadiusSq || e.outerRadiusSq <= e.innerRadiusSq)
        return 1.0f;
    // Linear in squared distance: with radii 10 and 20, a target 15 away weighs (400 - 225) / (400
    // - 100), about 0.58.
    return (e.outerRadiusSq - d) / (e.outerRadiusSq - e.innerRadiusSq);
}

// Whether candidate e at squared distance de replaces the chosen b at db.
bool Replaces(const MapSoundEmitter& b, float db, const MapSoundEmitter& e, float de) {
    if (db > b.middleRadiusSq)
        return de <= e.middleRadiusSq || de <= db;
    if (db > b.innerRadiusSq)
        return de <= e.middleRadiusSq && (de <= e.innerRadiusSq || de <= db);
    return de <= e.innerRadiusSq && de <= db;
}

}  // namespace

void MapSoundStartup() {
    if (s_mapSoundNames)
        return;
    s_mapSoundNames = new THash<MapSoundNameEntry>(&MapSoundNameEntry::link, HASH_DEFAULT_SLOTS);
}

void MapSoundShutdown() {
    if (!s_mapSoundNames)
        return;
    // A component still alive would later release names into a pool that is gone.
    ASSERT_TEXT(s_mapSoundNames->IsEmpty(), "no map sound component holds a name at shutdown");
    delete s_mapSoundNames;
    s_mapSoundNames = nullptr;
}

// Reads the pool directly rather than through Names(), so asking does not create it.
uint32_t MapSoundNameRefs(const char16_t* name) {
    if (!name || !s_mapSoundNames)
        return 0;
    const MapSoundNameEntry* entry = s_mapSoundNames->Find(name);
    return entry ? entry->refs : 0;
}

CMapSound* MapSoundCreate() {
    return new CMapSound{};
}

// The names are zero-terminated strings in a row, ended by an empty one; their position is the
// index the records use. The caller owns the result and ends it with MapSoundDestroy; null means
// failure.
CMapSound* MapSoundImport(uint32_t size, const uint8_t* data, const char16_t* names) {
    MapSoundImportContext ctx;
    for (const char16_t* name = names; name && *name; name += StrLen(name) + 1)
        ctx.names.Add(name);
    ctx.sound = MapSoundCreate();
    const uint8_t* cursor = data;
    const uint8_t* end = data ? data + size : data;
    uint32_t magic = 0, version = 0;
    bool ok = MsReadU32(&cursor, end, &magic) && MsReadU32(&cursor, end, &version);
    if (!ok)
        SoundFail("the chunk is shorter than its header", size);
    else if (magic != MAP_SOUND_MAGIC || version != MAP_SOUND_VERSION)
        ok = SoundFail("a header of another kind or version", version);
    ok = ok && ReadDefaults(ctx, &cursor, end) && ReadEmitters(ctx, &cursor, end) &&
         SoundRecord(&cursor, end, TAG_END);
    if (!ok) {
        // Also works on a half-read component: it releases the names stored so far.
        MapSoundDestroy(ctx.sound);
        return nullptr;
    }
    return ctx.sound;
}

void MapSoundDestroy(CMapSound* sound) {
    ASSERT_TEXT(sound, "MapSoundDestroy takes a component");
    NameRelease(sound->defaults.sound);
    NameRelease(sound->defaults.sound2);
    for (MapSoundEmitter& e : sound->m_emitters) {
        NameRelease(e.sound);
        NameRelease(e.sound2);
    }
    ReleaseGroup(&sound->m_main, 0);
    ReleaseGroup(&sound->m_second, 0);
    delete sound;
}

// The second group's flag comes first. Disabling drops the channels with a fade; enabling only
// sets the flag, and the next update starts sounds.
void MapSoundSetEnabled(CMapSound* sound, bool secondEnabled, bool mainEnabled) {
    ASSERT_TEXT(sound, "MapSoundSetEnabled takes a component");
    sound->m_second.m_enabled = secondEnabled;
    sound->m_main.m_enabled = mainEnabled;
    if (!secondEnabled)
        ReleaseGroup(&sound->m_second, MAP_SOUND_DISABLE_FADE_MS);
    if (!mainEnabled)
        ReleaseGroup(&sound->m_main, MAP_SOUND_DISABLE_FADE_MS);
}

void MapSoundUpdate(CMapSound* sound, const Coord3f& target) {
    ASSERT_TEXT(sound, "MapSoundUpdate takes a component");
    // Must precede the weights, so that channels from the last update count as stale until
    // weighted again.
    ++sound->m_main.m_frame;
    ++sound->m_second.m_frame;
    float sum = 0;
    int32_t best = -1;
    float bestD = 0;
    const uint32_t count = sound->m_emitters.Count();
    for (uint32_t i = 0; i < count; ++i) {
        const MapSoundEmitter& e = sound->m_emitters[i];
        const float dx = target.x - e.x, dy = target.y - e.y;
        const float d = dx * dx + dy * dy;
        if (!(d <= e.outerRadiusSq))  // also a target that is not a number
            continue;
        if (e.sound) {
            const float w = MainWeight(e, d);
            AddWeight(&sound->m_main, int32_t(i), e.sound, w);
            sum += w;
        }
        if (e.sound2 && (best < 0 || Replaces(sound->m_emitters[uint32_t(best)], bestD, e, d))) {
            best = int32_t(i);
            bestD = d;
        }
    }
    // The default fills what the emitters leave: a sum of 0.3 gives it 0.7. From 1 on it gets no
    // weight, and Mix fades it out.
    if (sum < 1.0f && sound->defaults.sound)
        AddWeight(&sound->m_main, -1, sound->defaults.sound, 1.0f - sum);

    if (best < 0) {
        if (sound->defaults.sound2)
            AddWeight(&sound->m_second, -1, sound->defaults.sound2, 1.0f);
    } else {
        const MapSoundEmitter& b = sound->m_emitters[uint32_t(best)];
        // Beyond the middle radius the chosen emitter is silent and the default rises towards the
        // outer edge: radii 10 and 20 at distance 15 give 125 / 300, about 0.42. The divisor is
        // above zero, since bestD lies between the two.
        if (bestD > b.middleRadiusSq) {
            if (sound->defaults.sound2)
                AddWeight(&sound->m_second, -1, sound->defaults.sound2,
                          (bestD - b.middleRadiusSq) / (b.outerRadiusSq - b.middleRadiusSq));
        } else {
            // Full up to the inner radius, then falling to 0 at the middle one: radii 5 and 10 at
            // distance 8 give 36 / 75 = 0.48.
            const float w = bestD <= b.innerRadiusSq
                                ? 1.0f
                                : (b.middleRadiusSq - bestD) / (b.middleRadiusSq - b.innerRadiusSq);
            AddWeight(&sound->m_second, best, b.sound2, w);
        }
    }
    // Mixing comes last because the scaling needs the group's complete set of weights.
    Mix(&sound->m_main, MAP_SOUND_FLAGS_MAIN);
    Mix(&sound->m_second, MAP_SOUND_FLAGS_SECOND);
}
