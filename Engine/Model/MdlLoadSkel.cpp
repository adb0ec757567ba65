// The expanded skeleton (4001) and camera (4009) chunks' readers.
#include "Engine/Model/MdlLoad.h"
#include "Engine/Model/MdlLoadKeys.h"

#include <algorithm>
#include <cstring>

namespace {

// Reads a model's expanded skeleton chunk and its camera chunk into a CModelSkel, checking the
// data on the way. One cursor walks the skeleton tables in stored order, so each read must stop
// exactly where the next table starts. The helpers walk records of varying length, note where each
// begins, then copy the whole run in one block. Events come before the sequences that point into
// them, and animation file names and sound paths must already be in the CModelSkel, because
// indices are checked against their counts. A skeleton error returns at once and leaves what was
// stored so far in place.
void LoadSkelCopyBytes(TArray<uint8_t>* out, const uint8_t* from, uint64_t bytes) {
    out->Destroy();
    if (bytes) {
        out->SetCountExact(uint32_t(bytes));
        std::memcpy(out->Ptr(), from, size_t(bytes));
    }
}

// count lists {u32, u32 k, k x elementBytes}.
bool ReadLists(CMdlCursor* c, uint32_t count, uint32_t elementBytes, MdlBlock* out) {
    const uint8_t* start = c->Pos();
    for (uint32_t i = 0; i < count; ++i) {
        // Offsets count from the first list, which is also the first byte of the copied block, so
        // they hold in the copy. With 8-byte elements and k of 2 then 0, the lists start at 0 and
        // 24.
        out->offsets.Add(uint32_t(c->Pos() - start));
        c->U32();
        const uint32_t k = c->U32();
        if (!c->TakeArray(k, elementBytes))
            return false;
    }
    LoadSkelCopyBytes(&out->bytes, start, c->Pos() - start);
    out->count = count;
    return true;
}

// count records {head of headBytes with its count word at countAt, k u32}.
bool ReadCounted(CMdlCursor* c, uint32_t count, uint32_t headBytes, uint32_t countAt,
                 MdlBlock* out) {
    const uint8_t* start = c->Pos();
    for (uint32_t i = 0; i < count; ++i) {
        out->offsets.Add(uint32_t(c->Pos() - start));
        const uint8_t* head = c->Take(headBytes);
        // The head has to be tested first, since the length of the record's tail is read out of
        // it.
        if (!head || !c->TakeArray(MdlGet32(head + countAt), 4))
            return false;
    }
    LoadSkelCopyBytes(&out->bytes, start, c->Pos() - start);
    out->count = count;
    return true;
}

// Tracks: a table of headBytes entries, then per track its counts (u16
// each) and for each count n: n tick times and n values of valueBytes[k].
bool ReadTracks(CMdlCursor* c, uint32_t count, uint32_t headBytes, unsigned tables,
                const uint32_t* valueBytes, TArray<uint8_t>* heads, MdlBlock* out) {
    const uint8_t* table = c->TakeArray(count, headBytes);
    if (!table)
        return false;
    const uint8_t* start = c->Pos();
    for (uint32_t i = 0; i < count; ++i) {
        out->offsets.Add(uint32_t(c->Pos() - start));
        const uint8_t* counts = c->TakeArray(tables, 2);
        if (!counts)
            return false;
        for (unsigned k = 0; k < tables; ++k) {
            // Each count governs two arrays in a row, ticks then values. A bone track with counts
            // 2, 0 and 1 takes 6 + 2 * 16 + 0 + 1 * 16 = 54 bytes.
            const uint32_t n = MdlGet16(counts + 2 * k);
            const uint8_t* times = c->TakeArray(n, 4);
            if (!times || !c->TakeArray(n, valueBytes[k]) || !MdlTicksValid(times, n))
                return false;
        }
    }
    LoadSkelCopyBytes(heads, table, uint64_t(count) * headBytes);
    LoadSkelCopyBytes(&out->bytes, start, c->Pos() - start);
    out->count = count;
    return true;
}

// Scales the larger of the diameter and the upper bound, then clamps to 3000..16000. A radius of
// 500 with a smaller upper bound gives about 6788. The negated comparison also sends a NaN to
// 3000.
float DefaultImpostorDistance(const MdlBounds& bounds) {
    float distance = std::max(2 * bounds.radius, bounds.upper) * 5.2083335f / 0.767327f;
    if (!(distance >= 3000))
        return 3000;
    return std::min(distance, 16000.0f);
}

}  // namespace

uint32_t ModelLoadSkeletonChunk(CModelSkel* s, const uint8_t* data, uint32_t bytes) {
    if (bytes < MdlSkelHeader::EXPANDED_BYTES)
        return MDL_LOAD_SHORT_HEADER;
    CMdlCursor c(data, bytes);
    MdlSkelHeader h{};
    MdlReadExpanded(&c, &h);

    const uint8_t* boundBytes = c.TakeArray(h.boundsCount, MdlBounds::BYTES);
    if (!boundBytes)
        return MDL_LOAD_BOUNDS;
    {
        TArray<MdlBounds> records;
        CMdlCursor boundCursor(boundBytes, h.boundsCount * MdlBounds::BYTES);
        records.SetCount(h.boundsCount);
        for (MdlBounds& record : records)
            MdlRead(&boundCursor, &record);
        // Has to run before the impostor distance is chosen near the end, which reads m_bounds[0].
        MdlBoundsByKind(records.Ptr(), records.Count(), s->m_bounds);
        LoadSkelCopyBytes(&s->m_boundsTable, boundBytes,
                          uint64_t(h.boundsCount) * MdlBounds::BYTES);
    }

    const uint8_t* points = c.TakeArray(h.actionPointCount, 24);
    if (!points)
        return MDL_LOAD_ACTION_POINTS;
    LoadSkelCopyBytes(&s->m_actionPoints, points, 24 * uint64_t(h.actionPointCount));
    s->m_actionPointCount = h.actionPointCount;
    s->m_attachKey = h.attachKey;
    s->m_attachScale = h.attachScale;

    static constexpr uint32_t BONE_VALUES[3] = {12, 16, 12};
    // A skeleton with no bone track is refused; the secondary tracks further down have no such
    // test.
    if (!h.boneTrackCount || !ReadTracks(&c, h.boneTrackCount, 16, 3, BONE_VALUES,
                                         &s->m_boneTrackHeads, &s->m_boneTracks))
        return MDL_LOAD_BONE_TRACKS;
    s->m_boneValue = h.boneTrackValue;

    if (!ReadCounted(&c, h.transformSetCount, 12, 4, &s->m_transformSets))
        return MDL_LOAD_TRANSFORM_SETS;

    const uint8_t* eventTimes = c.TakeArray(h.eventCount, 4);
    const uint8_t* eventIds = c.Take(h.eventCount);
    if (c.Failed())
        return MDL_LOAD_EVENTS;
    // Times and ids are separate arrays joined by index. Ticks run at 100000 a second, so 250000
    // is stored as 2.5.
    for (uint32_t i = 0; i < h.eventCount; ++i)
        s->m_events.Add({eventIds[i], float(MdlGet32(eventTimes + 4 * i)) * 0.00001f});

    const uint8_t* sequences = c.TakeArray(h.sequenceCount, MdlSequenceExpanded::BYTES);
    if (!h.sequenceCount || !sequences)
        return MDL_LOAD_SEQUENCES;
    for (uint32_t i = 0; i < h.sequenceCount; ++i) {
        const uint8_t* r = sequences + MdlSequenceExpanded::BYTES * i;
        // A half-open range of event indices: 2 and 5 name events 2, 3 and 4, and equal values
        // mean no events.
        const uint32_t first = r[13], end = r[14];
        // The events a sequence fires lie inside the events; its skeleton
        // is the file's own or one of its animation files.
        if (first > end || end > h.eventCount || r[0] > s->m_animFileNames.Count())
            return MDL_LOAD_SEQUENCES;
        // Tracks count in i32 ticks inside [start, end] and loop over a span
        // that is never empty; lookups search the keys in order.
        const uint32_t key = MdlGet32(r + 1), start = MdlGet32(r + 5), stop = MdlGet32(r + 9);
        const uint32_t loop = MdlGet32(r + 15);
        // With start 1000 and stop 5000 a loop value may be at most 3999; zero skips that test.
        // Keys may repeat but not decrease.
        if (start > stop || stop > 0x7FFFFFFFu || (loop && loop >= stop - start) ||
            (i && key < s->m_sequences[i - 1].key))
            return MDL_LOAD_SEQUENCES;
        // The entry holds a pointer into m_events, so that array must be complete by now; adding
        // to it later could move the events and leave the pointer dangling.
        s->m_sequences.Add({MdlGet32(r + 1), r[0], MdlGet32(r + 5), MdlGet32(r + 9),
                            MdlGet32(r + 19), MdlGet32(r + 15), end - first,
                            end > first ? s->m_events.Ptr() + first : nullptr});
    }

    if (!ReadCounted(&c, h.records4000Count, 16, 12, &s->m_records4000))
        return MDL_LOAD_RECORDS_4000;

    {
        const uint64_t effects = h.soundEffectCount, keys = h.soundKeyCount;
        // The counts were widened to 64 bits so that these products cannot wrap and make a huge
        // table look small.
        const uint8_t* sound = c.Take(22 * effects + MDL_SOUND_KEY_BYTES * keys);
        if (!sound)
            return MDL_LOAD_SOUNDS;
        // Effects are stored by column, not by record: the sequence indices of all effects fill
        // the first 4 * effects bytes, and the keys begin after 22 * effects.
        for (uint64_t i = 0; i < effects; ++i) {
            const uint32_t sequence = MdlGet32(sound + 4 * i);
            if (sequence != MDL_SOUND_NO_SEQUENCE && sequence >= h.sequenceCount)
                return MDL_LOAD_SOUNDS;
        }
        const uint8_t* keyBytes = sound + 22 * effects;
        for (uint64_t i = 0; i < keys; ++i)
            if (MdlGet32(keyBytes + MDL_SOUND_KEY_BYTES * i) >= s->m_soundPaths.Count())
                return MDL_LOAD_SOUNDS;
        LoadSkelCopyBytes(&s->m_soundEffects, sound, 22 * effects + MDL_SOUND_KEY_BYTES * keys);
        s->m_soundEffectCount = h.soundEffectCount;
        s->m_soundKeyCount = h.soundKeyCount;
    }

    static constexpr uint32_t SECONDARY_VALUES[2] = {12, 12};
    if (!ReadTracks(&c, h.secondaryCount, 20, 2, SECONDARY_VALUES, &s->m_secondaryHeads,
                    &s->m_secondary))
        return MDL_LOAD_SECONDARY;

    // The five list tables differ in element size (8, 8, 8, 5 and 20 bytes). A wrong size would
    // misplace the cursor for every table after it.
    if (!ReadLists(&c, h.list40Count, 8, &s->m_lists40))
        return MDL_LOAD_LISTS_40;
    if (!ReadLists(&c, h.list400Count, 8, &s->m_lists400))
        return MDL_LOAD_CLOUDS;
    if (!ReadLists(&c, h.list800Count, 8, &s->m_lists800))
        return MDL_LOAD_LISTS_800;
    if (!ReadLists(&c, h.list2000Count, 5, &s->m_lists2000))
        return MDL_LOAD_LISTS_2000;
    if (!ReadLists(&c, h.list1000Count, 20, &s->m_lists1000))
        return MDL_LOAD_LISTS_1000;

    const uint8_t* pairs = c.TakeArray(h.pairCount, 12);
    if (!pairs)
        return MDL_LOAD_PAIRS;
    LoadSkelCopyBytes(&s->m_pairs, pairs, 12 * uint64_t(h.pairCount));
    s->m_pairCount = h.pairCount;

    if (h.contentFlags & MDL_SKEL_COMPOSITED)
        s->m_skeletonFlags |= MODEL_SKELETON_FLAG_COMPOSITED;
    if (h.contentFlags & (MDL_SKEL_IMPOSTOR_A | MDL_SKEL_IMPOSTOR_B))
        s->m_skeletonFlags |= MODEL_SKELETON_FLAG_IMPOSTOR;
    // A stored distance that is zero or negative means the default worked out from the bounds.
    s->m_impostorDistance =
        h.impostorDistance > 0 ? h.impostorDistance : DefaultImpostorDistance(s->m_bounds[0]);
    s->m_modelSignature = h.modelSignature;
    s->m_visSignature = h.visSignature;
    s->m_classFlags = h.classFlags;

    // Animated unless it is one sequence over one bone track without keys
    // and nothing else moves.
    s->m_skeletonFlags |= MODEL_SKELETON_FLAG_ANIMATED;
    // A track record opens with its three u16 key counts, so zeros at 0, 2 and 4 mean no keys. The
    // pointer stays null unless there is exactly one track, and is tested before it is read.
    const uint8_t* track = s->m_boneTracks.count == 1 ? s->m_boneTracks.Record(0) : nullptr;
    if (h.sequenceCount == 1 && !h.transformSetCount && track && !MdlGet16(track) &&
        !MdlGet16(track + 2) && !MdlGet16(track + 4) && int32_t(h.boneTrackValue) >= 0 &&
        !h.list40Count && !h.secondaryCount)
        s->m_skeletonFlags &= ~MODEL_SKELETON_FLAG_ANIMATED;
    return MDL_LOAD_OK;
}

// When the lock yields no data the result is OK and m_cameras is left as it was. Once locked,
// every path runs on to the unlock at the end, so do not return early in between.
uint32_t ModelLoadCameras(CModelSkel* s, HRiff riff) {
    uint32_t bytes = 0;
    const uint8_t* data = RiffLockChunk(riff, MDL_CHUNK_CAMERAS, &bytes);
    if (!data)
        return MDL_LOAD_OK;
    uint32_t result = MDL_LOAD_OK;
    CMdlCursor c(data, bytes);
    if (bytes < 4 || c.U32() != 1) {
        result = MDL_LOAD_VERSION;
    } else {
        const uint32_t count = c.U32();
        const uint8_t* start = c.Pos();
        MdlBlock& cameras = s->m_cameras;
        cameras.Clear();
        // Stopping at the first failed read keeps a corrupt count from spinning through billions
        // of rounds.
        for (uint32_t i = 0; i < count && !c.Failed(); ++i) {
            cameras.offsets.Add(uint32_t(c.Pos() - start));
            const uint8_t* head = c.Take(48);
            // Each key costs a 4-byte time plus a value of 12, 16 or 4 bytes. Counts of 2, 1 and 3
            // skip 32 + 20 + 24 = 76 bytes after the 48-byte head.
            if (head)
                c.Skip(16 * uint64_t(MdlGet32(head + 36)) + 20 * uint64_t(MdlGet32(head + 40)) +
                       8 * uint64_t(MdlGet32(head + 44)));
        }
        if (c.Failed()) {
            result = MDL_LOAD_CAMERAS;
        } else {
            // The times are converted in this copy, so the locked chunk keeps its float seconds.
            LoadSkelCopyBytes(&cameras.bytes, start, c.Pos() - start);
            cameras.count = count;
            for (uint32_t i = 0; i < count && !result; ++i) {
                uint8_t* head = cameras.bytes.Ptr() + cameras.offsets[i];
                uint8_t* at = head + 48;
                static constexpr uint32_t VALUE_BYTES[3] = {12, 16, 4};
                for (unsigned k = 0; k < 3 && !result; ++k) {
                    const uint32_t n = MdlGet32(head + 36 + 4 * k);
                    // A time of 1.5 seconds becomes 150000. Ticks are as wide as the floats they
                    // replace, so the offsets stay valid.
                    if (!MdlSecondsToTicksInPlace(at, n))
                        result = MDL_LOAD_CAMERAS;
                    at += uint64_t(n) * (4 + VALUE_BYTES[k]);
                }
            }
            // Left-over bytes are reported, yet the converted cameras stay; only a
            // MDL_LOAD_CAMERAS result clears them, since their times may be half converted.
            if (!result && !c.AtEnd())
                result = MDL_LOAD_LEFT_OVER;
        }
        if (result == MDL_LOAD_CAMERAS)
            cameras.Clear();
    }
    RiffUnlockChunk(riff, MDL_CHUNK_CAMERAS);
    return result;
}
