// Skeleton chunk expansion, its delta codes and rotation keys.
#include "Engine/Model/MdlSkeleton.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Engine/Model/MdlAnimCombine.h"

#include <algorithm>
#include <cmath>

// --- The delta codes ----------------------------------------------------------------------

namespace {

// The signed word code from a plain pointer pair: -1 and the value, or the
// error level (p then rests where the code broke off).
inline int DecodeSignedWord(const uint8_t*& p, const uint8_t* end, uint16_t* out,
                            uint16_t previous) {
    // The error levels follow the bytes: 0 when there is no first byte, 1 or 2 when the second or
    // third is missing, 3 when the third is too large. On an error out is not written.
    if (p == end)
        return 0;
    // Bits 0-5 start the magnitude, bit 6 set means subtract, and bit 7 says that another byte
    // follows. The bytes 0x85 0x02 give 5 + (2 << 6) = 133 to add; 0xC5 0x02 subtracts the same
    // 133. The result wraps at 16 bits, so 10 - 133 becomes 65413, which suits angle words that
    // run round a circle.
    const uint8_t b0 = *p++;
    uint32_t magnitude = b0 & 0x3F;
    if (b0 & 0x80) {
        if (p == end)
            return 1;
        const uint8_t b1 = *p++;
        magnitude |= uint32_t(b1 & 0x7F) << 6;
        if (b1 & 0x80) {
            if (p == end)
                return 2;
            const uint8_t b2 = *p++;
            // The third byte supplies bits 13-15 only; more than three bits would not fit a 16-bit
            // magnitude.
            if (b2 > 7)
                return 3;
            magnitude |= uint32_t(b2) << 13;
        }
    }
    *out = uint16_t((b0 & 0x40) ? previous - magnitude : previous + magnitude);
    return -1;
}

// Returns false in every case, so that a caller can fail the cursor, log the level and leave in
// one return statement.
bool SignedWordFailed(CMdlCursor* cursor, int level) {
    cursor->Fail();
    LogMsg(LOG_ERROR, "ExpandSignedDeltaVLEToWord() parse error lvl(%d)", level);
    return false;
}

}  // namespace

// Decodes on a local pointer and moves the cursor only after success. On failure the cursor is
// marked failed and out keeps its value. As previous is passed by value, out may point to the very
// variable it was read from.
bool ExpandSignedDeltaVLEToWord(CMdlCursor* cursor, uint16_t* out, uint16_t previous) {
    const uint8_t* const start = cursor->Pos();
    const uint8_t* p = start;
    int level = DecodeSignedWord(p, start + cursor->Left(), out, previous);
    if (level >= 0)
        return SignedWordFailed(cursor, level);
    cursor->Skip(uint64_t(p - start));
    return true;
}

// Each value is coded as its distance from a straight-line guess, twice the last value minus the
// one before. The times 100, 200, 300 take the bytes 0xE4 0x01 (0 + 100), then one byte of
// magnitude 0 for each of the others, as the guesses 2 * 100 - 0 and 2 * 200 - 100 already hit. A
// count of 0 succeeds and reads nothing. On failure out may be partly filled.
bool ExpandUnsignedDeltaDeltaVLEToDword(uint32_t* out, CMdlCursor* cursor, uint32_t count) {
    // Decoded from a plain pointer pair (this runs over every key time); the
    // cursor moves past what was read, or fails.
    const uint8_t* const start = cursor->Pos();
    const uint8_t* p = start;
    const uint8_t* const end = start + cursor->Left();
    // Level -1, used when the input ends between two values, fails the cursor without a log line;
    // the other levels log where inside a value the decoding stopped.
    auto fail = [cursor](int level) {
        cursor->Fail();
        if (level >= 0)
            LogMsg(LOG_ERROR, "ExpandUnsignedDeltaDeltaVLEToDword() parse error lvl(%d)", level);
        return false;
    };
    uint32_t last1 = 0, last2 = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (p == end)
            return fail(-1);
        uint32_t b = *p++;
        // Taken before the loop below, which overwrites b with the following bytes. Here a set bit
        // 6 means add, the opposite of the signed word code.
        const bool add = b & 0x40;
        uint32_t magnitude = b & 0x3F;
        if (b & 0x80) {
            int level = 0;
            // Up to three more bytes at shifts 6, 13 and 20 fill magnitude bits 6-26. The level
            // counts along, so it names the byte that was missing.
            for (unsigned shift = 6; shift < 27; shift += 7, ++level) {
                if (p == end)
                    return fail(level);
                b = *p++;
                magnitude |= (b & 0x7F) << shift;
                if (!(b & 0x80))
                    break;
            }
            // b is the last byte read, so its top bit is still set here only if the loop ran out
            // without a break.
            if (b & 0x80) {
                // The fifth byte: magnitude bits 27-31.
                if (p == end)
                    return fail(3);
                b = *p++;
                // Only five bits are left of the 32; higher ones would be shifted out and lost
                // without notice.
                if (b & 0xE0)
                    return fail(4);
                magnitude |= b << 27;
            }
        }
        ASSERT_TEXT(last1 >= last2, "last1>=last2");  // every value so far was checked
        const uint32_t predicted = 2 * last1 - last2;
        const uint32_t value = add ? predicted + magnitude : predicted - magnitude;
        // Keeps the output from ever decreasing, which the assertion relies on in the next round.
        // After 100 and 200 the guess is 300: subtracting 100 gives 200 again, and a repeated time
        // passes, but subtracting 101 gives 199 and fails.
        if (value < last1) {
            LogMsg(LOG_ERROR, "ExpandUnsignedDeltaDeltaVLEToDword() decomp error %u %u %u %u",
                   value, last1, last2, magnitude);
            return fail(5);
        }
        out[i] = value;
        last2 = last1;
        last1 = value;
    }
    cursor->Skip(uint64_t(p - start));
    return true;
}

// --- Rotation keys --------------------------------------------------------------------------

namespace {

// Half of an angle word's angle, (word * K - pi) / 2, split by the word's
// high and low bytes: cos and sin of the two parts come from tables (4 KB,
// built once in double precision) and are combined by the sum formulas.
struct HalfAngleTables {
    float cosHi[256], sinHi[256], cosLo[256], sinLo[256];
};

// Built on the first call and then shared. ModelExpandRotationKeys fetches the reference once,
// ahead of its loops, and not for each key.
const HalfAngleTables& HalfAngles() {
    static const HalfAngleTables tables = [] {
        HalfAngleTables t{};
        // k is already halved, so the tables hold half angles. The offset of pi / 2 sits in the
        // high-byte part alone; in both parts it would count twice when the two are summed. Word 0
        // gives a half angle of -pi / 2, and word 0x8000 gives 128 * 256 * k - pi / 2, which is
        // almost 0.
        const double k = double(9.5875264e-5f) * 0.5, halfPi = double(3.1415927f) * 0.5;
        for (int i = 0; i < 256; ++i) {
            const double hi = double(i) * 256.0 * k - halfPi, lo = double(i) * k;
            t.cosHi[i] = float(std::cos(hi));
            t.sinHi[i] = float(std::sin(hi));
            t.cosLo[i] = float(std::cos(lo));
            t.sinLo[i] = float(std::sin(lo));
        }
        return t;
    }();
    return tables;
}

// The rotation of X x Y x Z (row-major, acting on row vectors) turns about
// x by the first angle, then about y, then about z; its quaternion is the
// product of the three half-angle quaternions, qz qy qx, multiplied out
// here. It is the quaternion the matrix would give, up to sign (which the
// hemisphere rule decides) and float rounding, for a fraction of the work.
inline MdlQuat AnglesToQuaternion(const HalfAngleTables& t, uint16_t angleX, uint16_t angleY,
                                  uint16_t angleZ) {
    auto half = [&t](uint16_t word, float* c, float* s) {
        const uint32_t hi = word >> 8, lo = word & 0xFF;
        *c = t.cosHi[hi] * t.cosLo[lo] - t.sinHi[hi] * t.sinLo[lo];
        *s = t.sinHi[hi] * t.cosLo[lo] + t.cosHi[hi] * t.sinLo[lo];
    };
    float cx, sx, cy, sy, cz, sz;
    half(angleX, &cx, &sx);
    half(angleY, &cy, &sy);
    half(angleZ, &cz, &sz);
    const float czcy = cz * cy, szsy = sz * sy, czsy = cz * sy, szcy = sz * cy;
    MdlQuat q{czcy * sx - szsy * cx, czsy * cx + szcy * sx, szcy * cx - czsy * sx,
              czcy * cx + szsy * sx};
    const float magSq = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    // The result is not normalised. A product of unit quaternions has length 1 up to rounding, so
    // this wide tolerance only catches a broken table or formula.
    ASSERT_TEXT(std::fabs(1.0f - magSq) <= 0.1f, "fabs(1.0f-magSq) <= 0.1f");
    return q;
}

}  // namespace

// Converts a single key without the hemisphere rule, so the sign can differ from that of
// ModelExpandRotationKeys. The words 0, 0, 0 have three half angles of -pi / 2 and give about (0,
// 0, 0, -1), which the key expansion would turn into (0, 0, 0, 1) for a first key.
MdlQuat ModelAnglesToQuaternion(uint16_t angleX, uint16_t angleY, uint16_t angleZ) {
    return AnglesToQuaternion(HalfAngles(), angleX, angleY, angleZ);
}

// The input holds the times of all the keys first, then three angle words per key. Both output
// arrays need room for count entries. On failure they may be partly filled and the cursor is
// failed, so the caller must drop them.
bool ModelExpandRotationKeys(CMdlCursor* cursor, uint32_t count, uint32_t* times, MdlQuat* quats) {
    if (!ExpandUnsignedDeltaDeltaVLEToDword(times, cursor, count))
        return false;
    // Read only now, since the angle words begin where the time decoder left the cursor.
    const uint8_t* const start = cursor->Pos();
    const uint8_t* p = start;
    const uint8_t* const end = start + cursor->Left();
    // Blocks of keys: their angle words decoded first (a serial walk of
    // the bytes), then converted in a loop of independent keys.
    constexpr uint32_t BLOCK = 64;
    const HalfAngleTables& tables = HalfAngles();
    uint16_t words[BLOCK][3];
    // Each of the three angles is a running sum of its own, starting from 0. The sums live outside
    // the block loop because the first key of a block continues from the last key of the block
    // before.
    uint16_t previous[3] = {0, 0, 0};
    for (uint32_t first = 0; first < count; first += BLOCK) {
        // The last block takes what is left: 150 keys run as 64, 64 and 22.
        const uint32_t n = count - first < BLOCK ? count - first : BLOCK;
        for (uint32_t i = 0; i < n; ++i)
            for (int k = 0; k < 3; ++k) {
                // The same element is input and output; this works because the old value is passed
                // by value before the new one is stored.
                if (int level = DecodeSignedWord(p, end, &previous[k], previous[k]); level >= 0)
                    return SignedWordFailed(cursor, level);
                words[i][k] = previous[k];
            }
        for (uint32_t i = 0; i < n; ++i)
            quats[first + i] = AnglesToQuaternion(tables, words[i][0], words[i][1], words[i][2]);
    }
    cursor->Skip(uint64_t(p - start));
    // The hemisphere pass apart from the conversions, which then overlap.
    for (uint32_t i = 0; i < count; ++i) {
        MdlQuat& q = quats[i];
        // A quaternion and its negative are the same rotation, so the sign is free. The first key
        // gets w >= 0 and each later one a dot product >= 0 with its predecessor, which keeps
        // interpolation between neighbours on the short way. The pass must run upwards, since it
        // compares with a predecessor whose sign is already settled.
        bool flip = i == 0 ? q.w < 0
                           : q.x * quats[i - 1].x + q.y * quats[i - 1].y + q.z * quats[i - 1].z +
                                     q.w * quats[i - 1].w <
                                 0;
        if (flip)
            q = MdlQuat{-q.x, -q.y, -q.z, -q.w};
    }
    return true;
}

// --- Sound effects ----------------------------------------------------------------------------

void ModelResolveSoundEffects(const MdlSoundEffect21* effects, uint32_t count,
                              const uint32_t* sequenceKeys, uint32_t sequenceCount,
                              const char16_t* displayName, TArray<MdlTiedSoundEffect>* kept) {
    // The result replaces whatever the caller's list held.
    kept->SetCount(0);
    // The sequences by key, each key's in stored order: the search finds the
    // first sequence of a key wherever it is stored (a binary search of the
    // keys themselves assumes them sorted).
    struct KeyAt {
        uint32_t key, index;
    };
    TArray<KeyAt> byKey;
    byKey.SetCount(sequenceCount);
    for (uint32_t s = 0; s < sequenceCount; ++s)
        byKey[s] = {sequenceKeys[s], s};
    // std::sort does not keep equal keys in order, so the index breaks the tie. The keys 5, 3, 5
    // become (3, 1), (5, 0), (5, 2), and the search for 5 lands on index 0, the first one stored.
    std::sort(byKey.begin(), byKey.end(), [](const KeyAt& a, const KeyAt& b) {
        return a.key != b.key ? a.key < b.key : a.index < b.index;
    });
    for (uint32_t i = 0; i < count; ++i) {
        const MdlSoundEffect21& effect = effects[i];
        const KeyAt* first =
            std::lower_bound(byKey.begin(), byKey.end(), effect.seqKey,
                             [](const KeyAt& entry, uint32_t key) { return entry.key < key; });
        // The offset counts stored positions from the first sequence of the key. An unknown key
        // starts at sequenceCount, which the range test below then refuses whatever the offset is;
        // the 64-bit sum cannot wrap back into range.
        uint64_t at =
            (first != byKey.end() && first->key == effect.seqKey ? first->index : sequenceCount) +
            uint64_t(effect.seqOffset);
        MdlTiedSoundEffect tied{
            0, {effect.time, effect.value, effect.value2, effect.a, effect.b, effect.c}};
        // The key is compared again because the offset may step onto another sequence. With the
        // keys 5, 3, 5, an effect for key 5 at offset 2 is tied to index 2, while offset 1 reaches
        // key 3 and is not tied.
        if (at < sequenceCount && sequenceKeys[at] == effect.seqKey) {
            tied.sequenceIndex = uint32_t(at);
        } else if (effect.seqKey == MDL_SOUND_ANY_SEQUENCE_KEY) {
            // Tested only after the search, so a real sequence that carries this key is preferred.
            // Without a sequence there is no timeline to place the effect on, and its time is set
            // to 0.
            tied.sequenceIndex = MDL_SOUND_NO_SEQUENCE;
            tied.record.time = 0;
        } else {
            LogMsg(LOG_ERROR, "Model (%S): Sound effect missing sequence %u:%u", displayName,
                   effect.seqKey, unsigned(effect.seqOffset));
            // The effect is left out and the rest go on, so kept can be shorter than the input.
            continue;
        }
        kept->Add(tied);
    }
    ASSERT_TEXT(kept->Count() <= count, "dstCount <= seqKeyCount");
    // Groups the effects by sequence, in time order within each. Effects with equal sequence and
    // time may come out in either order.
    std::sort(kept->begin(), kept->end(),
              [](const MdlTiedSoundEffect& a, const MdlTiedSoundEffect& b) {
                  if (a.sequenceIndex != b.sequenceIndex)
                      return a.sequenceIndex < b.sequenceIndex;
                  return a.record.time < b.record.time;
              });
}

// --- The expansion ------------------------------------------------------------------------------

namespace {

// The blocks of a 3001 chunk, each already in its 4001 form.
struct Blocks {
    TArray<uint8_t> boneTracks, transformSets, events, sequences, records4000;
    TArray<uint8_t> soundKeys, secondary, lists40, lists400, lists800, lists2000, lists1000;
    TArray<uint8_t> pairs;
    TArray<MdlSoundEffect21> soundEffects;
    // Counts the 5-byte records in events. It is held here because the header's own event count is
    // set only once it is known whether other files add events.
    uint32_t eventCount = 0;
};

// Copies a run of bytes from the cursor to out; false when they do not fit.
bool SkeletonCopyBytes(CMdlCursor* cursor, uint64_t bytes, TArray<uint8_t>* out) {
    const uint8_t* at = cursor->Take(bytes);
    if (!at)
        return false;
    // The cast loses nothing: the bytes were there to take, and the size of the chunk is itself 32
    // bits.
    MdlPutBytes(out, at, uint32_t(bytes));
    return true;
}

// n lists {u32, u32 k, k x elementBytes}, copied without their count word.
bool CopyLists(CMdlCursor* cursor, uint32_t maxCount, uint32_t elementBytes, uint32_t* count,
               TArray<uint8_t>* out) {
    uint32_t n = cursor->U32();
    // The limit is what the header field for this kind of list can hold, 0xFFFF or 0xFF, so that
    // the caller's narrowing cast keeps the number.
    if (cursor->Failed() || n > maxCount)
        return false;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* head = cursor->Take(8);
        if (!head)
            return false;
        MdlPutBytes(out, head, 8);
        // The size is computed in 64 bits. In 32 bits a k of 0x20000000 with 8-byte elements would
        // wrap to 0, and the list would seem to fit.
        if (!SkeletonCopyBytes(cursor, uint64_t(CMdlCursor::MdlLoad32(head + 4)) * elementBytes,
                               out))
            return false;
    }
    *count = n;
    return true;
}

// n records {head of headBytes whose u32 at countAt is k, k u32}.
bool CopyCountedRecords(CMdlCursor* cursor, uint32_t n, uint32_t headBytes, uint32_t countAt,
                        TArray<uint8_t>* out) {
    // Needs no limit on n: each round takes a head from the cursor, so a count that is too large
    // ends when the bytes do.
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* head = cursor->Take(headBytes);
        if (!head)
            return false;
        MdlPutBytes(out, head, headBytes);
        if (!SkeletonCopyBytes(cursor, uint64_t(CMdlCursor::MdlLoad32(head + countAt)) * 4, out))
            return false;
    }
    return true;
}

// Decodes `count` delta-delta times into out as u32 words.
bool DecodeTimes(CMdlCursor* cursor, uint32_t count, TArray<uint32_t>* scratch,
                 TArray<uint8_t>* out) {
    // A time takes at least one byte: a count beyond the bytes left fails
    // before anything is sized by it.
    if (count > cursor->Left()) {
        cursor->Fail();
        return false;
    }
    // The scratch array belongs to the caller, so that one array serves track after track.
    scratch->SetCount(count);
    if (!ExpandUnsignedDeltaDeltaVLEToDword(scratch->Ptr(), cursor, count))
        return false;
    for (uint32_t t : *scratch)
        MdlPut32(out, t);
    return true;
}

// A track's key lists: `lists` runs of {times, values of valueBytes}.
bool CopyKeyList(CMdlCursor* cursor, uint32_t count, uint32_t valueBytes, TArray<uint32_t>* scratch,
                 TArray<uint8_t>* out) {
    // The times come first and must decode fully, because only their decoder knows where the plain
    // values begin.
    return DecodeTimes(cursor, count, scratch, out) &&
           SkeletonCopyBytes(cursor, uint64_t(count) * valueBytes, out);
}

// In the chunk each track is a 16-byte head, three key counts and its keys. The output puts the
// heads of all tracks together at the front, then for each track the counts and the keys: d keys
// with 12-byte values, f rotations, e keys with 12-byte values. The header fields are set only
// after the last track succeeded.
bool ExpandBoneTracks(CMdlCursor* cursor, MdlSkelHeader* header, TArray<uint8_t>* out) {
    uint32_t n = cursor->U32();
    uint32_t value = cursor->U32();
    // Each track takes at least its 22-byte head.
    if (cursor->Failed() || n > cursor->Left() / 22)
        return false;
    out->SetCount(0);
    // The test above keeps this product in range, since n * 22 already fits in the bytes left.
    out->AddCount(n * 16);
    TArray<uint32_t> scratch;
    TArray<MdlQuat> quats;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* head = cursor->Take(16);
        // The declarators are evaluated from left to right, so this reads d, f, e in stored order.
        uint16_t d = cursor->U16(), f = cursor->U16(), e = cursor->U16();
        if (!head || cursor->Failed())
            return false;
        // The address is worked out afresh for each track, because the appends below may move the
        // array.
        std::memcpy(out->Ptr() + i * 16, head, 16);
        MdlPut16(out, d);
        MdlPut16(out, f);
        MdlPut16(out, e);
        if (!CopyKeyList(cursor, d, 12, &scratch, out))
            return false;
        // Rotation keys do not pass through DecodeTimes, so its test of the count against the
        // bytes left is repeated here.
        if (f > cursor->Left()) {
            cursor->Fail();
            return false;
        }
        scratch.SetCount(f);
        quats.SetCount(f);
        if (!ModelExpandRotationKeys(cursor, f, scratch.Ptr(), quats.Ptr()))
            return false;
        // Times and rotations form two separate runs. Three keys become 12 bytes of times followed
        // by 48 bytes of quaternions.
        for (uint32_t t : scratch)
            MdlPut32(out, t);
        for (const MdlQuat& q : quats) {
            MdlPutF32(out, q.x);
            MdlPutF32(out, q.y);
            MdlPutF32(out, q.z);
            MdlPutF32(out, q.w);
        }
        if (!CopyKeyList(cursor, e, 12, &scratch, out))
            return false;
    }
    header->boneTrackCount = n;
    header->boneTrackValue = value;
    return true;
}

// Works like the bone tracks, with 20-byte heads and two key lists; 20 plus two 2-byte counts is
// the least a track takes, hence the 24. The heads are stored from the start of out, so out has to
// be empty on entry.
bool ExpandSecondaryTracks(CMdlCursor* cursor, MdlSkelHeader* header, TArray<uint8_t>* out) {
    uint32_t n = cursor->U32();
    uint32_t value = cursor->U32();
    if (cursor->Failed() || n > cursor->Left() / 24)
        return false;
    out->AddCount(n * 20);
    TArray<uint32_t> scratch;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* head = cursor->Take(20);
        uint16_t a = cursor->U16(), b = cursor->U16();
        if (!head || cursor->Failed())
            return false;
        std::memcpy(out->Ptr() + i * 20, head, 20);
        MdlPut16(out, a);
        MdlPut16(out, b);
        if (!CopyKeyList(cursor, a, 12, &scratch, out) ||
            !CopyKeyList(cursor, b, 12, &scratch, out))
            return false;
    }
    header->secondaryCount = n;
    header->secondaryValue = value;
    return true;
}

bool ReadSoundEffects(CMdlCursor* cursor, MdlSkelHeader* header, Blocks* blocks) {
    uint32_t head = cursor->U32();
    uint32_t keyCount = cursor->U32();
    // The word carries two things: the low 16 bits count the effects, and a flag tells which of
    // two record sizes they use.
    uint32_t count = head & 0xFFFF;
    bool wide = head & MDL_SOUND_WIDE_RECORDS;
    uint32_t recordBytes = wide ? MdlSoundEffect21::BYTES : MdlSoundEffect20::BYTES;
    // One test for all the records, so the reads in the loop cannot run past the chunk.
    if (cursor->Failed() || uint64_t(count) * recordBytes > cursor->Left())
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        MdlSoundEffect21 effect{};
        if (wide) {
            MdlRead(cursor, &effect);
        } else {
            MdlSoundEffect20 narrow{};
            MdlRead(cursor, &narrow);
            // Narrow records are lifted into the wide form, so the code after this handles a
            // single type.
            effect =
                MdlSoundEffect21{narrow.time,    narrow.seqKey, narrow.seqOffset, narrow.value9,
                                 narrow.value10, narrow.a,      narrow.b,         narrow.c};
        }
        blocks->soundEffects.Add(effect);
    }
    if (!SkeletonCopyBytes(cursor, uint64_t(keyCount) * MDL_SOUND_KEY_BYTES, &blocks->soundKeys))
        return false;
    // The number of effects is not set here, because ModelResolveSoundEffects may still drop some.
    header->soundKeyCount = keyCount;
    return true;
}

// Reads the flagged blocks of a 3001 chunk after its bounding cylinders,
// in their 3001 order; action points go straight to the output.
bool ReadBlocks(CMdlCursor* cursor, MdlSkelHeader* header, TArray<uint8_t>* out, Blocks* blocks) {
    // The blocks carry no marks of their own: each is read where the one before ended. Moving or
    // skipping a read would make all the later blocks decode from the wrong place.
    const uint32_t flags = header->contentFlags;
    if (flags & MDL_SKEL_ACTION_POINTS) {
        uint32_t n = cursor->U32();
        // These can go straight to the output because they follow the bounds there too; the other
        // blocks have to wait in Blocks until their turn.
        if (!SkeletonCopyBytes(cursor, uint64_t(n) * 24, out))
            return false;
        header->actionPointCount = n;
    }
    if ((flags & MDL_SKEL_BONE_TRACKS) && !ExpandBoneTracks(cursor, header, &blocks->boneTracks))
        return false;
    if (flags & MDL_SKEL_EVENTS) {
        uint32_t n = cursor->U32();
        // The header stores the event count in 16 bits, hence the limit.
        if (cursor->Failed() || n > 0xFFFF ||
            !SkeletonCopyBytes(cursor, uint64_t(n) * 5, &blocks->events))
            return false;
        blocks->eventCount = n;
    }
    // Sequences have neither a flag nor a count word here; their number was read with the header.
    if (uint64_t(header->sequenceCount) * MdlSequence::BYTES > cursor->Left())
        return false;
    for (uint32_t i = 0; i < header->sequenceCount; ++i) {
        // Starts cleared, so the part that the expanded record has beyond the stored one is not
        // left undefined.
        MdlSequenceExpanded seq{};
        MdlRead(cursor, &seq.seq);
        MdlWrite(&blocks->sequences, seq);
    }
    if (flags & MDL_SKEL_RECORDS_4000) {
        uint32_t n = cursor->U32();
        // Unlike the other counted blocks, this one may not be empty when its flag is set.
        if (cursor->Failed() || !n || n > 0xFFFF ||
            !CopyCountedRecords(cursor, n, 16, 12, &blocks->records4000))
            return false;
        header->records4000Count = uint16_t(n);
    }
    if ((flags & MDL_SKEL_SOUND_EFFECTS) && !ReadSoundEffects(cursor, header, blocks))
        return false;
    uint32_t count = 0;
    if (flags & MDL_SKEL_LISTS_40) {
        if (!CopyLists(cursor, 0xFFFF, 8, &count, &blocks->lists40))
            return false;
        header->list40Count = uint16_t(count);
    }
    if ((flags & MDL_SKEL_SECONDARY) && !ExpandSecondaryTracks(cursor, header, &blocks->secondary))
        return false;
    struct ByteLists {
        uint32_t flag, elementBytes;
        TArray<uint8_t>* out;
        uint8_t* count;
    };
    // The rows stand in the order of the chunk, 800, 2000, 1000, and must not be sorted by flag
    // value.
    const ByteLists middle[] = {
        {MDL_SKEL_LISTS_800, 8, &blocks->lists800, &header->list800Count},
        {MDL_SKEL_LISTS_2000, 5, &blocks->lists2000, &header->list2000Count},
        {MDL_SKEL_LISTS_1000, 20, &blocks->lists1000, &header->list1000Count},
    };
    for (const ByteLists& lists : middle) {
        if (!(flags & lists.flag))
            continue;
        if (!CopyLists(cursor, 0xFF, lists.elementBytes, &count, lists.out))
            return false;
        *lists.count = uint8_t(count);
    }
    if (flags & MDL_SKEL_PAIRS) {
        uint32_t n = cursor->U32();
        // A pair takes 6 bytes: one 4-byte value and two single bytes.
        if (cursor->Failed() || n > 0xFFFF || uint64_t(n) * 6 > cursor->Left())
            return false;
        // The chunk stores three columns: all values, all first bytes, all second bytes. The
        // output keeps the column of values, then interleaves the bytes as 32-bit words. Two pairs
        // grow from 12 bytes to 8 bytes of values plus first[0], second[0], first[1], second[1],
        // 24 in all.
        const uint8_t* values = cursor->Take(uint64_t(n) * 4);
        const uint8_t* first = cursor->Take(n);
        const uint8_t* second = cursor->Take(n);
        if (cursor->Failed())
            return false;
        MdlPutBytes(&blocks->pairs, values, n * 4);
        for (uint32_t i = 0; i < n; ++i) {
            MdlPut32(&blocks->pairs, first[i]);
            MdlPut32(&blocks->pairs, second[i]);
        }
        header->pairCount = uint16_t(n);
    }
    if (flags & MDL_SKEL_TRANSFORM_SETS) {
        uint32_t n = cursor->U32();
        if (cursor->Failed() || !CopyCountedRecords(cursor, n, 12, 4, &blocks->transformSets))
            return false;
        header->transformSetCount = n;
    }
    if (flags & MDL_SKEL_LISTS_400) {
        // Read last here, although the output places this block ahead of the 800 lists.
        if (!CopyLists(cursor, 0xFF, 8, &count, &blocks->lists400))
            return false;
        header->list400Count = uint8_t(count);
    }
    return true;
}

// The keys of expanded sequence records, in order.
void SequenceKeys(const TArray<uint8_t>& sequences, TArray<uint32_t>* keys) {
    keys->SetCount(0);
    // The key lies one byte into each expanded record, so the walk starts at 1 and moves by whole
    // records.
    for (uint32_t at = 1; at + 4 <= sequences.Count(); at += MdlSequenceExpanded::BYTES)
        keys->Add(CMdlCursor::MdlLoad32(sequences.Ptr() + at));
}

}  // namespace

// Reads the header and bounds, gathers the other blocks through ReadBlocks, merges in sequences of
// further animation files, and then writes all in the order of the 4001 form. The blocks are
// buffered because that order differs from the stored one and because some counts are known only
// at the end.
bool ModelExpandSkeleton(const uint8_t* chunk, uint32_t bytes, const char16_t* fileName,
                         HRiff source, MdlSkeletonOutput* out) {
    out->skeleton.SetCount(0);
    out->classFlags = 0;
    out->bounds.SetCount(0);
    out->combinedFiles = 0;
    out->animNames.SetCount(0);
    // A block this small counts as no skeleton: success, with every output empty.
    if (bytes <= MDL_EMPTY_BLOCK_BYTES)
        return true;

    CMdlCursor cursor(chunk, bytes);
    MdlSkelHeader header{};
    if (!MdlRead(&cursor, &header))
        return false;
    // Set before the rest of the chunk is checked, so it stays set when the expansion fails later,
    // while skeleton and bounds are emptied.
    out->classFlags = header.classFlags;

    TArray<uint8_t>& skel = out->skeleton;
    skel.AddCount(MdlSkelHeader::EXPANDED_BYTES);  // written last, with its counts
    bool ok = uint64_t(header.boundsCount) * MdlBounds::BYTES <= cursor.Left();
    for (uint32_t i = 0; ok && i < header.boundsCount; ++i) {
        MdlBounds bounds{};
        MdlRead(&cursor, &bounds);
        MdlWrite(&skel, bounds);
        out->bounds.Add(bounds);
    }

    Blocks blocks;
    // The chunk must be used up exactly; bytes left over fail it just as missing ones do.
    ok = ok && ReadBlocks(&cursor, &header, &skel, &blocks) && cursor.AtEnd();

    TArray<uint32_t> sequenceKeys;
    if (ok) {
        // The model is entry 0 of the skeleton set; the files its list names
        // follow.
        CMdlSkelSet set;
        // This reference is filled in before the other files are combined and not used after that,
        // since adding entries may move the array. The entry points into blocks, which therefore
        // has to outlive the set and stay unchanged meanwhile.
        MdlSkelEntry& own = set.entries[set.entries.Add(MdlSkelEntry{})];
        own.header = header;
        own.events = blocks.events.Ptr();
        own.eventCount = blocks.eventCount;
        own.sequences = blocks.sequences.Ptr();
        own.sequenceCount = header.sequenceCount;
        // Without a source the set keeps its single entry and the model's own sequences are
        // written.
        if (source)
            ModelCombineAnimFiles(fileName, fileName, source, header, &set);

        MdlPutBytes(&skel, blocks.boneTracks.Ptr(), blocks.boneTracks.Count());
        MdlPutBytes(&skel, blocks.transformSets.Ptr(), blocks.transformSets.Count());
        // With further files the merged events and sequences replace the model's own blocks, and
        // both counts change with them. Either branch also fills sequenceKeys, which the sound
        // effects need below.
        if (set.entries.Count() > 1) {
            TArray<uint8_t> sequences, events;
            uint32_t sequenceCount = 0, eventCount = 0;
            ModelCombineSequences(set, &sequences, &sequenceCount, &events, &eventCount,
                                  &sequenceKeys);
            MdlPutBytes(&skel, events.Ptr(), events.Count());
            MdlPutBytes(&skel, sequences.Ptr(), sequences.Count());
            header.sequenceCount = sequenceCount;
            header.eventCount = uint16_t(eventCount);
            // Entry 0 is the model itself and is not counted.
            out->combinedFiles = set.entries.Count() - 1;
            MdlWriteNameTable(&out->animNames, set.names);
        } else {
            MdlPutBytes(&skel, blocks.events.Ptr(), blocks.events.Count());
            MdlPutBytes(&skel, blocks.sequences.Ptr(), blocks.sequences.Count());
            header.eventCount = uint16_t(blocks.eventCount);
            SequenceKeys(blocks.sequences, &sequenceKeys);
        }
    }
    if (!ok) {
        out->skeleton.SetCount(0);
        out->bounds.SetCount(0);
        return false;
    }

    MdlPutBytes(&skel, blocks.records4000.Ptr(), blocks.records4000.Count());
    if (header.contentFlags & MDL_SKEL_SOUND_EFFECTS) {
        char16_t displayName[FILE_DISPLAY_NAME_CHARS];
        FileDisplayName(fileName, displayName, FILE_DISPLAY_NAME_CHARS);
        TArray<MdlTiedSoundEffect> kept;
        // Runs after the merge, so the indices it stores refer to the sequence list actually
        // written, including sequences from other files.
        ModelResolveSoundEffects(blocks.soundEffects.Ptr(), blocks.soundEffects.Count(),
                                 sequenceKeys.Ptr(), sequenceKeys.Count(), displayName, &kept);
        // The sequence indices form a run of their own ahead of the records: three effects give
        // three words, then three records. Both loops walk the same sorted list, so entry i of one
        // belongs to entry i of the other.
        for (const MdlTiedSoundEffect& effect : kept)
            MdlPut32(&skel, effect.sequenceIndex);
        for (const MdlTiedSoundEffect& effect : kept)
            MdlWrite(&skel, effect.record);
        MdlPutBytes(&skel, blocks.soundKeys.Ptr(), blocks.soundKeys.Count());
        // The number kept, which can be lower than the number read.
        header.soundEffectCount = kept.Count();
    }
    // This is the output order and not the order of reading, in which the 40 lists came before the
    // secondary tracks and the 400 lists came last.
    for (const TArray<uint8_t>* block :
         {&blocks.secondary, &blocks.lists40, &blocks.lists400, &blocks.lists800, &blocks.lists2000,
          &blocks.lists1000, &blocks.pairs})
        MdlPutBytes(&skel, block->Ptr(), block->Count());

    TArray<uint8_t> head;
    // Done last because the counts for events, sequences and sound effects are final only now. The
    // bytes go over the space reserved at the front, so nothing behind them moves.
    MdlWriteExpanded(&head, header);
    std::memcpy(skel.Ptr(), head.Ptr(), MdlSkelHeader::EXPANDED_BYTES);
    return true;
}
