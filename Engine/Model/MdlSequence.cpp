// Sequences, blending, deformers and sequence events.
#include "Engine/Model/MdlSequence.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Engine/Model/MdlFormat.h"
#include "Engine/Model/MdlInterface.h"
#include "Engine/Model/MdlPose.h"
#include "Engine/Sound/Snd.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Drives the animation state of a model instance: a primary track, a secondary track blended over
// it, and deformer tracks that act on single bones. MdlStartPrimary and ModelBlendSequence start
// sequences; MdlAdvanceTracks then moves the tracks by the elapsed ticks and returns the
// secondary's weight for the pose. As AdvanceTrack moves a track it fires the sound and spawn
// events passed over. Changes that alter the pose set MDL_STATE_DIRTY. Lookups by key are binary
// searches and need the skeleton's sequences sorted by key, while the fallback and type tables are
// shared by all models.
constexpr uint32_t NO_FALLBACK = 0xFFFFFFFF;
// The largest int32. Tracks fire half-open ranges that end at an int32 time at most, so FireSpawns
// cannot reach an event with this time; MdlSpawnAtBuild runs it.
constexpr uint32_t SPAWN_AT_BUILD = 0x7FFFFFFF;

// Sorted {key, fallback} pairs; built once.
TArray<uint32_t>* s_fallback = nullptr;
// Sorted {id, type} pairs of the registered sequence types; built once.
TArray<uint64_t>* s_seqTypes = nullptr;

CModel* SequenceResolve(HModel model) {
    CModel* m = MdlModelFromHandle(model);
    ASSERT_TEXT(m, "iModel");
    return m;
}

// The entry must lie in the model's own m_sequences, as the index is a pointer difference.
uint32_t IndexOf(const CModel* m, const MdlSeqEntry* seq) {
    return uint32_t(seq - m->m_skel->m_sequences.Ptr());
}

// The first sequence with the key, or null.
const MdlSeqEntry* Lookup(const CModelSkel* skel, uint32_t key) {
    const MdlSeqEntry* begin = skel->m_sequences.Ptr();
    const MdlSeqEntry* end = begin + skel->m_sequences.Count();
    // Several sequences may share a key; lower_bound gives the first of them, and the rest are
    // reached by index through ModelGetSequenceRange.
    const MdlSeqEntry* at = std::lower_bound(
        begin, end, key, [](const MdlSeqEntry& e, uint32_t k) { return e.key < k; });
    return at != end && at->key == key ? at : nullptr;
}

int32_t Start(const MdlSeqEntry* seq) {
    return int32_t(seq->startTick);
}
int32_t End(const MdlSeqEntry* seq) {
    return int32_t(seq->endTick);
}

void MarkDirty(CModel* m) {
    m->m_state |= MDL_STATE_DIRTY;
}

// One line per file for events that name what the skeleton lacks.
void LogBadEvent(CModel* m, const char* what) {
    CModelSkel* skel = m->m_skel;
    if (skel->m_eventsLogged)
        return;
    // One flag covers sounds, spawns and deformer bones alike, so after the first bad item the
    // file's others go unlogged.
    skel->m_eventsLogged = true;
    MdlLogNamed(LOG_ERROR, what, skel->m_name);
}

// --- Events ------------------------------------------------------------------------------------

// Sound events of the sequence with times in [a, b) from its start.
void FireSounds(CModel* m, const MdlSeqEntry* seq, int64_t a, int64_t b) {
    const CModelSkel* skel = m->m_skel;
    const uint32_t effects = skel->m_soundEffectCount;
    if (!effects || (m->m_state & MDL_CREATE_NO_SOUNDS) || a >= b)
        return;
    // The block holds one 4-byte sequence index per effect, in ascending order, then one 18-byte
    // record per effect: time, sound path index, float distance and three signed 16-bit
    // coordinates. With 10 effects the records start at byte 40 and record 3 at byte 94.
    const uint8_t* indices = skel->m_soundEffects.Ptr();
    const uint8_t* records = indices + 4 * size_t(effects);
    const uint32_t index = IndexOf(m, seq);
    uint32_t lo = 0, hi = effects;  // the first effect of the sequence
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (MdlGet32(indices + 4 * size_t(mid)) < index)
            lo = mid + 1;
        else
            hi = mid;
    }
    GrMatrix placement;
    bool placed = false;
    for (uint32_t i = lo; i < effects && MdlGet32(indices + 4 * size_t(i)) == index; ++i) {
        const uint8_t* r = records + 18 * size_t(i);
        const int32_t time = int32_t(MdlGet32(r));
        // Half-open, so that an event on the border of two steps fires once: time 50 is left out
        // of [40, 50) and taken by [50, 60).
        if (time < a || time >= b)
            continue;
        char16_t path[MAX_PATH];
        if (!MdlSoundPath(skel, MdlGet32(r + 4), path, MAX_PATH)) {
            LogBadEvent(m, "Model: '%S' has a sound event past its sound paths");
            continue;
        }
        // The placement is worked out for the first sound that fires and reused for the others; a
        // step without sounds does not pay for it.
        if (!placed) {
            MdlPlacementMatrix(m, &placement);
            placed = true;
        }
        float distance;
        std::memcpy(&distance, r + 8, 4);
        const Coord3f local{float(int16_t(MdlGet16(r + 12))), float(int16_t(MdlGet16(r + 14))),
                            float(int16_t(MdlGet16(r + 16)))};
        const Coord3f world = GrMatrixTransformPoint(placement, local);
        const uint32_t flags = 0x1 | SND_FLAG_MOVING |
                               (m->m_state & MDL_CREATE_PRIORITY_SOUNDS ? SND_FLAG_PRIORITY : 0);
        HSound sound = SndPlay3d(path, flags, &world, distance);
        if (!sound)
            continue;
        // The offset is stored in model space, since the world point is right only for the
        // placement of this moment.
        m->m_eventSounds.Add({sound, local});
        // The variables lie flat as pairs; the bound k + 1 keeps a lone last value from being read
        // as one.
        for (uint32_t k = 0; k + 1 < m->m_soundVars.Count(); k += 2)
            SndSetSoundVar(sound, m->m_soundVars[k], int32_t(m->m_soundVars[k + 1]));
        m->m_state |= MDL_STATE_SOUNDS_PLAYING;
    }
}

// Generation of the spawned model now being built, 0 when there is none.
uint32_t s_spawnDepth = 0;

// Creates the model of one spawn event and links it at its attachment key.
void Spawn(CModel* m, uint32_t nameIndex, uint32_t linkFlags) {
    const CModelSkel* skel = m->m_skel;
    if (nameIndex >= skel->m_secondNames.Count()) {
        LogBadEvent(m, "Model: '%S' has a spawn event past its names");
        return;
    }
    char16_t name[MAX_PATH];
    MdlFilePath(skel, skel->m_secondNames.Name(nameIndex), name, MAX_PATH);
    // A model being built has no generation yet: the nesting of builds
    // stands for it.
    const uint32_t generation = std::max(m->m_spawnGeneration, s_spawnDepth) + 1;
    if (generation > MDL_SPAWN_MAX_DEPTH || m->m_linkCount >= MDL_SPAWN_MAX_LINKS) {
        LogBadEvent(m, "Model: '%S' spawns more models than it may hold");
        return;
    }
    const Coord3f origin{0, 0, 0};
    const uint32_t outer = s_spawnDepth;
    // Set around the build so that spawns made inside ModelCreateAt see it. If a model of
    // generation 0 spawns a child, the child gets 1, and a model spawned during the child's build
    // gets max(0, 1) + 1 = 2. Restoring the outer value keeps siblings from counting as nested.
    s_spawnDepth = generation;
    HModel spawned = ModelCreateAt(name, &origin);
    s_spawnDepth = outer;
    if (!spawned)
        return;
    CModel* child = MdlModelFromHandle(spawned);
    if (child)
        child->m_spawnGeneration = generation;
    if (child && child->m_skel->m_attachKey)
        ModelLinkChild(m, child->m_skel->m_attachKey, child, linkFlags);
    // This function's own handle is given up whether or not the model was linked.
    HandleClose(HandleFrom(spawned));
}

// Spawn events of the sequence's skeleton with timeline times in [a, b).
void FireSpawns(CModel* m, const MdlSeqEntry* seq, int64_t a, int64_t b) {
    // The events come from the file that holds the sequence's tracks; when that file did not load
    // there are none to fire.
    const CModelSkel* skel = MdlSequenceSkeleton(m, seq);
    if (!skel || !skel->m_pairCount || a >= b)
        return;
    // The block holds m_pairCount 4-byte times, then as many 8-byte events of kind and name index.
    // The times must ascend, because the loop stops at the first one at or past b. Events of a
    // kind other than 0 are passed over.
    const uint8_t* times = skel->m_pairs.Ptr();
    const uint8_t* events = times + 4 * size_t(skel->m_pairCount);
    for (uint32_t i = 0; i < skel->m_pairCount; ++i) {
        const int64_t time = MdlGet32(times + 4 * size_t(i));
        if (time < a)
            continue;
        if (time >= b)
            break;
        if (MdlGet32(events + 8 * size_t(i)) == 0)
            Spawn(m, MdlGet32(events + 8 * size_t(i) + 4), 1);
    }
}

}  // namespace

void MdlSpawnAtBuild(CModel* m) {
    const CModelSkel* skel = m->m_skel;
    const uint32_t n = skel->m_pairCount;
    // Only the last event is examined, which relies on the ascending times. Its model is linked
    // with flags 0, where events fired by a track pass 1.
    if (!n || MdlGet32(skel->m_pairs.Ptr() + 4 * size_t(n - 1)) != SPAWN_AT_BUILD)
        return;
    const uint8_t* event = skel->m_pairs.Ptr() + 4 * size_t(n) + 8 * size_t(n - 1);
    if (MdlGet32(event) == 0)
        Spawn(m, MdlGet32(event + 4), 0);
}

namespace {

// Sound times count from the start of the sequence, spawn times along the file's timeline. For a
// sequence starting at 1000, a step from 1200 to 1300 asks for sounds in [200, 300) and spawns in
// [1200, 1300).
void FireEvents(CModel* m, const MdlSeqEntry* seq, int64_t from, int64_t to) {
    FireSounds(m, seq, from - Start(seq), to - Start(seq));
    FireSpawns(m, seq, from, to);
}

// --- Tracks ------------------------------------------------------------------------------------

int64_t Mod(int64_t a, int64_t b) {
    return a % b;  // a >= 0 and b > 0 at every call
}

// Moves the track by dt and fires the events it passes. The result steers MdlAdvanceTracks: true
// marks the pose dirty, false leaves it as it is and, for a deformer, removes the entry.
bool AdvanceTrack(CModel* m, MdlTrack* track, int32_t dt) {
    const MdlSeqEntry* seq = track->seq;
    const int64_t start = Start(seq), end = End(seq);
    // A frozen track stands still and fires nothing, yet reports true so that a frozen deformer
    // stays in place; only one of zero length is dropped.
    if (track->flags & MODEL_SEQ_FROZEN)
        return start != end;
    const int64_t old = track->time;
    // Summed in 64 bits, so a time near the int32 limit cannot wrap.
    const int64_t now = old + dt;
    if (start <= now && now < end) {
        track->time = int32_t(now);
        FireEvents(m, seq, old, now);
        return true;
    }
    // A sequence of zero length has nothing to loop over; leaving here keeps its span out of Mod.
    if (start == end) {
        track->time = int32_t(std::clamp<int64_t>(now, INT32_MIN, INT32_MAX));
        return false;
    }
    if (track->flags & MODEL_SEQ_ONCE) {
        track->time = int32_t(end);
        // The step that reaches the end still returns true, so that the last pose is shown. The
        // next one finds the track already there and returns false, which is when a one-shot
        // deformer goes away.
        if (old >= end)
            return false;
        FireEvents(m, seq, old, end);
        return true;
    }
    // value15 is the length of a lead-in that later rounds skip. With start 0, end 100 and value15
    // 40, the loop covers [40, 100): a step from 90 to 130 lands on 40 + (130 - 40) % 60 = 70 and
    // fires [90, 100), then [40, 70).
    const int64_t loop = start + int32_t(seq->value15);
    const int64_t span = end - loop;
    int64_t time;
    if (now >= end)
        time = loop + Mod(now - loop, span);
    else
        time = end - Mod(end - now, span);
    track->time = int32_t(time);
    FireEvents(m, seq, old, end);
    FireEvents(m, seq, loop, time);
    return true;
}

// The current weight of the secondary track before a new primary starts.
float RunningWeight(const CModel* m) {
    if (m->m_blendElapsed < m->m_blendTime)
        return MdlBlendFade(m) * m->m_blendRatio;
    return 0;
}

// Linked children that follow the parent's sequences start the one with
// the key (a child at the keep point, or linked as built, keeps its time).
void PropagateKey(CModel* m, uint32_t key) {
    if (!m->m_linkCount)
        return;
    for (MdlActionPoint& point : m->m_actionPoints) {
        if (!point.children)
            continue;
        for (CModel* child : *point.children) {
            if (!(child->m_state & MDL_STATE_FOLLOW_SEQUENCE) ||
                !child->m_skel->m_sequences.Count())
                continue;
            uint32_t flags = child->m_primary.flags;
            if (point.key == MDL_SEQ_KEEP_POINT_KEY || (child->m_state & MDL_STATE_LINKED_1))
                flags |= MODEL_SEQ_KEEP_TIME;
            // The child keeps its own flags and looks the key up in its own skeleton, where it may
            // end at a fallback or at the first sequence. MdlStartPrimary calls back into this
            // function, so the key travels down through nested links.
            MdlStartPrimary(child, MdlFindSequence(child->m_skel, key), flags);
        }
    }
}

// --- Deformers ---------------------------------------------------------------------------------

const MdlSeqEntry* FirstWithKey(const CModel* m, uint32_t key) {
    return Lookup(m->m_skel, key);
}

float Clamp01(float value) {
    if (!(value >= 0))
        return 0;  // not-a-number too
    return std::min(value, 1.0f);
}

void SortDeformers(CModel* m) {
    // Brings the entries of one bone together; the stable sort leaves them in the order they were
    // started.
    std::stable_sort(m->m_deformers.begin(), m->m_deformers.end(),
                     [](const MdlDeformer& a, const MdlDeformer& b) { return a.bone < b.bone; });
}

void StartDeformer(CModel* m, const MdlSeqEntry* seq, uint32_t subIndex, float weight,
                   uint32_t flags) {
    weight = Clamp01(weight);
    bool found = false;
    // A sequence that is already deforming is restarted in place rather than added twice. Its
    // entries keep their weight; ModelSetDeformerWeight changes that.
    for (MdlDeformer& entry : m->m_deformers) {
        if (entry.track.seq != seq)
            continue;
        found = true;
        entry.track.flags = flags;
        if (!(flags & MODEL_SEQ_KEEP_TIME))
            entry.track.time = Start(seq);
    }
    if (found) {
        MarkDirty(m);
        return;
    }
    const CModelSkel* skel = MdlSequenceSkeleton(m, seq);
    const uint8_t* best = nullptr;
    if (skel) {
        // Picks the record of this key with the smallest number not below subIndex: from 1, 4 and
        // 6 a subIndex of 2 takes 4. On a tie the first record wins.
        for (uint32_t i = 0; i < skel->m_records4000.count; ++i) {
            const uint8_t* r = skel->m_records4000.Record(i);
            if (MdlGet32(r + 4) != seq->key || MdlGet32(r + 8) < subIndex)
                continue;
            if (!best || MdlGet32(r + 8) < MdlGet32(best + 8))
                best = r;
        }
    }
    if (!best) {
        char16_t display[FILE_DISPLAY_NAME_CHARS];
        FileDisplayName(m->m_skel->m_name, display, FILE_DISPLAY_NAME_CHARS);
        LogMsg(LOG_DEBUG, "model %S has no deformers for sequence 0x%x:%d", display, seq->key,
               int(subIndex));
        return;
    }
    const uint32_t bones = MdlGet32(best + 12);
    for (uint32_t k = 0; k < bones; ++k) {
        const uint32_t bone = MdlGet32(best + 16 + 4 * size_t(k));
        // Bone numbers count from 1 in the record and from 0 in the entry, so 0 is as invalid as a
        // number past the bone tracks. A bad bone is skipped and the others are still added.
        if (bone == 0 || bone > m->m_skel->m_boneTracks.count) {
            LogBadEvent(m, "Model: '%S' has a deformer bone past its bones");
            continue;
        }
        m->m_deformers.Add({{flags, Start(seq), seq}, bone - 1, weight});
    }
    SortDeformers(m);
    MarkDirty(m);
}

}  // namespace

// --- Fallbacks and lookup ------------------------------------------------------------------------

void ModelSetSequenceFallbacks(uint32_t count, const uint32_t (*pairs)[2]) {
    // The table may be set again only after MdlClearSequenceFallbacks.
    ASSERT_TEXT(!s_fallback, "!s_fallback");
    s_fallback = new TArray<uint32_t>;
    TArray<uint64_t> sorted;
    // With the key in the high half, sorting the packed values orders them by key and then by
    // fallback, so of a key's duplicates the smallest fallback comes first.
    for (uint32_t i = 0; i < count; ++i)
        sorted.Add(uint64_t(pairs[i][0]) << 32 | pairs[i][1]);
    std::sort(sorted.begin(), sorted.end());
    for (uint64_t pair : sorted) {
        s_fallback->Add(uint32_t(pair >> 32));
        s_fallback->Add(uint32_t(pair));
    }
}

void MdlClearSequenceFallbacks() {
    delete s_fallback;
    s_fallback = nullptr;
}

void ModelSequenceRegisterTypes(uint32_t count, const uint32_t (*pairs)[2]) {
    ASSERT_TEXT(!s_seqTypes, "!s_seqTypes");
    s_seqTypes = new TArray<uint64_t>;
    for (uint32_t i = 0; i < count; ++i)
        s_seqTypes->Add(uint64_t(pairs[i][0]) << 32 | pairs[i][1]);
    std::sort(s_seqTypes->begin(), s_seqTypes->end());
}

uint32_t ModelGetSequenceType(uint32_t id) {
    if (!s_seqTypes)
        return NO_FALLBACK;
    const uint64_t* begin = s_seqTypes->Ptr();
    const uint64_t* end = begin + s_seqTypes->Count();
    // The id with a zero low half sorts no later than any pair of that id, so the search lands on
    // its first pair. With {5, 9} and {5, 3} registered, id 5 gives 3; an unregistered id gives
    // NO_FALLBACK.
    const uint64_t* at = std::lower_bound(begin, end, uint64_t(id) << 32);
    return at != end && uint32_t(*at >> 32) == id ? uint32_t(*at) : NO_FALLBACK;
}

// Tries the key itself, then its fallback, then settles for the first sequence, so null comes back
// only for a skeleton without sequences.
const MdlSeqEntry* MdlFindSequence(const CModelSkel* skel, uint32_t key) {
    if (!skel->m_sequences.Count())
        return nullptr;
    if (const MdlSeqEntry* seq = Lookup(skel, key))
        return seq;
    if (s_fallback) {
        // Searches by pair: element 2 * mid is a key, the one after it its fallback. The fallback
        // is tried once and not followed to a fallback of its own.
        uint32_t lo = 0, hi = s_fallback->Count() / 2;
        while (lo < hi) {
            const uint32_t mid = lo + (hi - lo) / 2;
            if ((*s_fallback)[2 * mid] < key)
                lo = mid + 1;
            else
                hi = mid;
        }
        if (lo < s_fallback->Count() / 2 && (*s_fallback)[2 * lo] == key &&
            (*s_fallback)[2 * lo + 1] != NO_FALLBACK)
            if (const MdlSeqEntry* seq = Lookup(skel, (*s_fallback)[2 * lo + 1]))
                return seq;
    }
    return skel->m_sequences.Ptr();
}

// --- Primary and blends
// ------------------------------------------------------------------------------

float MdlBlendFade(const CModel* m) {
    // Rises over rampIn, stays at 1, and falls over rampOut to the end of the blend. With a blend
    // of 100, ramps of 20 in and 40 out, elapsed 5 gives 0.25 and elapsed 70 gives 1 - (70 + 40 -
    // 100) / 40 = 0.75. The test for out > 0 prevents a division by zero.
    const float e = float(m->m_blendElapsed), b = float(m->m_blendTime);
    const float in = float(m->m_rampIn), out = float(m->m_rampOut);
    if (e < in)
        return 1 - (in - e) / in;
    if (b - out < e && out > 0)
        return 1 - (e + out - b) / out;
    return 1;
}

void MdlStartPrimary(CModel* m, const MdlSeqEntry* seq, uint32_t flags) {
    if (!seq)
        return;
    // The sequence is already playing, so only its flags change: no blend starts, the time stays
    // and linked children are not told.
    if ((flags & MODEL_SEQ_KEEP_TIME) && m->m_primary.seq == seq) {
        m->m_primary.flags = flags;
        MarkDirty(m);
        return;
    }
    if (flags & MODEL_SEQ_NO_CROSSFADE) {
        // Ends any running blend, so the new sequence shows at full weight from the next step.
        m->m_blendTime = 0;
        m->m_state &= ~MDL_STATE_EXPLICIT_BLEND;
        m->m_blendRatio = 0;
        m->m_blendElapsed = 0;
    } else if (m->m_state & MDL_STATE_EXPLICIT_BLEND) {
        const float w = MdlBlendFade(m) * m->m_blendRatio;
        if (w < 0.5f && m->m_primary.seq) {
            m->m_secondary = m->m_primary;
            m->m_blendRatio = 1 - w;
            m->m_blendTime = m->m_rampOut = int32_t(w * 0.2f * 100000);
            m->m_rampIn = 0;
        }
    } else if (RunningWeight(m) < 0.5f && m->m_primary.seq) {
        // Below 0.5 the outgoing primary is the more visible track, so it becomes the secondary
        // and fades from 1 to 0 over the crossfade. At 0.5 or more the running secondary
        // dominates; it goes on fading and the old primary is simply replaced.
        m->m_secondary = m->m_primary;
        m->m_blendTime = MDL_CROSSFADE_TICKS;
        m->m_rampIn = 0;
        m->m_rampOut = MDL_CROSSFADE_TICKS;
        m->m_blendRatio = 1;
        m->m_blendElapsed = 0;
    }
    m->m_primary = {flags, flags & MODEL_SEQ_FROM_END ? End(seq) : Start(seq), seq};
    MarkDirty(m);
    // Passes on the key of the sequence really started, which differs from the requested one after
    // a fallback.
    PropagateKey(m, seq->key);
}

void MdlPlaySequence(HModel model, uint32_t key, uint32_t flags) {
    CModel* m = SequenceResolve(model);
    MdlStartPrimary(m, MdlFindSequence(m->m_skel, key), flags);
}

void ModelPlaySequenceIndex(HModel model, uint32_t seqIndex, uint32_t flags) {
    CModel* m = SequenceResolve(model);
    // Returns before the assertion, as no index could be valid for a model without sequences.
    if (!m->m_skel->m_sequences.Count())
        return;
    ASSERT_TEXT(seqIndex < m->m_skel->m_sequences.Count(), "seqIndex < m_skel->m_seqCount");
    MdlStartPrimary(m, &m->m_skel->m_sequences[seqIndex], flags);
}

void ModelBlendSequence(HModel model, uint32_t seqIndex, float startOffset, float blendTime,
                        float rampIn, float rampOut, float blendRatio) {
    CModel* m = SequenceResolve(model);
    ASSERT_TEXT(blendRatio > 0 && blendRatio <= 1.0f, "blendRatio > 0 && blendRatio <= 1.0f");
    // Seconds become ticks at 100000 per second: a blendTime of 0.5 is 50000 ticks.
    const int32_t blend = int32_t(blendTime * 1e5f), in = int32_t(rampIn * 1e5f);
    const int32_t out = int32_t(rampOut * 1e5f), offset = int32_t(startOffset * 1e5f);
    // Ramps that overlapped would leave MdlBlendFade no point at which the rise has finished
    // before the fall begins.
    ASSERT_TEXT(int64_t(in) + out <= blend, "rampInTime+rampOutTime<=blendTime");
    ASSERT_TEXT(seqIndex < m->m_skel->m_sequences.Count(), "seqIndex < m_skel->m_seqCount");
    // A running explicit blend is not replaced; the new request is dropped, though its arguments
    // have been checked by then.
    if (m->m_state & MDL_STATE_EXPLICIT_BLEND)
        return;
    const MdlSeqEntry* seq = &m->m_skel->m_sequences[seqIndex];
    m->m_blendTime = blend;
    m->m_rampIn = in;
    m->m_rampOut = out;
    m->m_state |= MDL_STATE_DIRTY | MDL_STATE_EXPLICIT_BLEND;
    m->m_blendRatio = blendRatio;
    m->m_blendElapsed = 0;
    // Added in 64 bits and held at the end, so a large offset neither wraps nor starts past the
    // sequence.
    const int64_t time = std::min<int64_t>(int64_t(Start(seq)) + offset, End(seq));
    m->m_secondary = {0, int32_t(time), seq};
    // Children that follow start the blended sequence as their own primary.
    PropagateKey(m, seq->key);
}

// Returns the weight of the secondary track, 0 when the primary stands alone. Without a primary
// nothing moves, the deformers included.
float MdlAdvanceTracks(CModel* m, int32_t dt) {
    if (!m->m_primary.seq)
        return 0;
    if (AdvanceTrack(m, &m->m_primary, dt))
        MarkDirty(m);
    float w = 0;
    if (m->m_state & MDL_STATE_EXPLICIT_BLEND || m->m_blendTime) {
        // Saturates instead of wrapping, so an overlong step ends the blend.
        m->m_blendElapsed = int32_t(std::min<int64_t>(int64_t(m->m_blendElapsed) + dt, INT32_MAX));
        if (0 < m->m_blendElapsed && m->m_blendElapsed < m->m_blendTime) {
            w = MdlBlendFade(m) * m->m_blendRatio;
            // The outgoing sequence keeps playing while it fades, and its events still fire.
            if (AdvanceTrack(m, &m->m_secondary, dt))
                MarkDirty(m);
        } else {
            m->m_state &= ~MDL_STATE_EXPLICIT_BLEND;
            m->m_blendElapsed = 0;
            m->m_blendTime = 0;
        }
    } else {
        // Without a blend, a sequence that loops as a whole is smoothed over its seam. It must be
        // longer than one crossfade, so that the half-crossfade windows at its two ends cannot
        // overlap. A lead-in rules this out, because the loop then does not return to the start.
        const MdlSeqEntry* seq = m->m_primary.seq;
        const int32_t start = Start(seq), end = End(seq);
        if (!(m->m_primary.flags & (MODEL_SEQ_NO_CROSSFADE | MODEL_SEQ_ONCE)) && !seq->value15 &&
            int64_t(end) - start > MDL_CROSSFADE_TICKS) {
            const int64_t fromStart = int64_t(m->m_primary.time) - start;
            const int64_t toEnd = int64_t(end) - m->m_primary.time;
            if (fromStart < MDL_CROSSFADE_TICKS / 2) {
                m->m_secondary = {0, end, seq};
                // Mixes in the last pose at 0.5 on the start, fading to 0 half a crossfade later;
                // a quarter of a crossfade in, the weight is 0.25. The branch for the end mirrors
                // it with the first pose, so both sides of the seam meet at an even mix.
                w = 0.5f - float(fromStart) / MDL_CROSSFADE_TICKS;
                m->m_blendRatio = 0;
            } else if (toEnd < MDL_CROSSFADE_TICKS / 2) {
                m->m_secondary = {0, start, seq};
                w = 0.5f - float(toEnd) / MDL_CROSSFADE_TICKS;
                m->m_blendRatio = 0;
            }
        }
    }
    uint32_t kept = 0;
    for (uint32_t i = 0; i < m->m_deformers.Count(); ++i) {
        // Works on a copy and writes it back at the kept position, which closes the gaps of
        // finished deformers while preserving the order by bone.
        MdlDeformer entry = m->m_deformers[i];
        if (!AdvanceTrack(m, &entry.track, dt))
            continue;
        MarkDirty(m);
        m->m_deformers[kept++] = entry;
    }
    m->m_deformers.SetCount(kept);
    return w;
}

// --- Deformer calls and queries ----------------------------------------------------------------

void ModelPlayDeformer(HModel model, uint32_t key, float weight, uint32_t flags) {
    CModel* m = SequenceResolve(model);
    if (!m->m_skel->m_sequences.Count())
        return;
    // Needs the exact key: neither fallbacks nor the first sequence stand in, so an unknown key is
    // only logged.
    const MdlSeqEntry* seq = FirstWithKey(m, key);
    if (!seq) {
        char16_t display[FILE_DISPLAY_NAME_CHARS];
        FileDisplayName(m->m_skel->m_name, display, FILE_DISPLAY_NAME_CHARS);
        LogMsg(LOG_DEBUG, "model %S has no deformers for sequence 0x%x", display, key);
        return;
    }
    StartDeformer(m, seq, 0, weight, flags);
}

void ModelSetDeformerPosition(HModel model, uint32_t key, float fraction) {
    CModel* m = SequenceResolve(model);
    const MdlSeqEntry* seq = m->m_skel->m_sequences.Count() ? FirstWithKey(m, key) : nullptr;
    if (!seq)
        return;
    fraction = Clamp01(fraction);
    // Maps the fraction onto the ticks of the sequence: from 1000 to 3000, 0.25 gives 1500. The
    // jump fires no events, since only AdvanceTrack does that.
    const int32_t time =
        Start(seq) + int32_t(fraction * float(int64_t(End(seq)) - int64_t(Start(seq))));
    for (MdlDeformer& entry : m->m_deformers)
        if (entry.track.seq == seq)
            entry.track.time = std::min(time, End(seq));
    MarkDirty(m);
}

void ModelSetDeformerWeight(HModel model, uint32_t key, float weight) {
    CModel* m = SequenceResolve(model);
    const MdlSeqEntry* seq = m->m_skel->m_sequences.Count() ? FirstWithKey(m, key) : nullptr;
    if (!seq)
        return;
    weight = Clamp01(weight);
    for (MdlDeformer& entry : m->m_deformers)
        if (entry.track.seq == seq && entry.weight != weight) {
            entry.weight = weight;
            MarkDirty(m);
        }
}

void ModelStopDeformer(HModel model, uint32_t key) {
    CModel* m = SequenceResolve(model);
    const MdlSeqEntry* seq = m->m_skel->m_sequences.Count() ? FirstWithKey(m, key) : nullptr;
    if (!seq)
        return;
    // Removes the sequence's entries on all bones; the rest keep their order, so no new sort is
    // needed.
    uint32_t kept = 0;
    for (uint32_t i = 0; i < m->m_deformers.Count(); ++i)
        if (m->m_deformers[i].track.seq != seq)
            m->m_deformers[kept++] = m->m_deformers[i];
    m->m_deformers.SetCount(kept);
    MarkDirty(m);
}

void ModelGetSequenceRange(HModel model, uint32_t key, uint32_t* count, uint32_t* first) {
    ASSERT_TEXT(count, "seqCount");
    ASSERT_TEXT(first, "seqStartIndex");
    const CModelSkel* skel = SequenceResolve(model)->m_skel;
    const MdlSeqEntry* begin = skel->m_sequences.Ptr();
    const MdlSeqEntry* end = begin + skel->m_sequences.Count();
    auto less = [](const MdlSeqEntry& e, uint32_t k) { return e.key < k; };
    auto greater = [](uint32_t k, const MdlSeqEntry& e) { return k < e.key; };
    // With keys 2, 5, 5, 9, key 5 gives first 1 and count 2. A missing key 6 gives count 0 and
    // first 3, the place where it would stand, so callers must look at the count before using
    // first.
    const MdlSeqEntry* lo = std::lower_bound(begin, end, key, less);
    const MdlSeqEntry* hi = std::upper_bound(lo, end, key, greater);
    *count = uint32_t(hi - lo);
    *first = uint32_t(lo - begin);
}

void ModelGetSequenceInfo(HModel model, uint32_t index, ModelSequenceInfo* data) {
    ASSERT_TEXT(data, "data");
    const CModelSkel* skel = SequenceResolve(model)->m_skel;
    *data = {};
    if (!skel->m_sequences.Count())
        return;
    // A bad index is logged and answered with sequence 0, whereas a model without sequences leaves
    // the result cleared.
    if (index >= skel->m_sequences.Count()) {
        char16_t display[FILE_DISPLAY_NAME_CHARS];
        FileDisplayName(skel->m_name, display, FILE_DISPLAY_NAME_CHARS);
        LogMsg(LOG_ERROR, "Attempt to query invalid sequence %d on model %S", int(index), display);
        index = 0;
    }
    const MdlSeqEntry& seq = skel->m_sequences[index];
    float value;
    // value19 holds the bits of a float, so they are copied rather than converted. The length
    // turns from ticks into seconds: 150000 ticks are 1.5.
    std::memcpy(&value, &seq.value19, 4);
    *data = {seq.key, float(int64_t(seq.endTick) - int64_t(seq.startTick)) * 1e-5f, value};
}

const MdlEvent* ModelGetSequenceMarkers(HModel model, uint32_t index, uint32_t* count) {
    ASSERT_TEXT(count, "count");
    const CModelSkel* skel = SequenceResolve(model)->m_skel;
    // An index out of range yields null and a count of 0 without a log line, unlike
    // ModelGetSequenceInfo.
    if (index >= skel->m_sequences.Count()) {
        *count = 0;
        return nullptr;
    }
    *count = skel->m_sequences[index].eventCount;
    return skel->m_sequences[index].firstEvent;
}

void ModelGetSequenceKeys(HModel model, TArray<uint32_t>* keys) {
    ASSERT_TEXT(keys, "sequenceArray");
    // Appends without clearing the array; a key shared by several sequences appears once for each.
    for (const MdlSeqEntry& seq : SequenceResolve(model)->m_skel->m_sequences)
        keys->Add(seq.key);
}
