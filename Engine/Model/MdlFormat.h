// The model file format: chunk ids, container types and archive streams,
// the fixed records of both forms with their little-endian reads and
// writes, the bounded cursor every walker of model data uses, name tables
// and the bounding-cylinder defaults.
//
// A model file is a chunked container (Base/Rtl/Riff.h) of type 2, or 5
// when it also carries interface images. It arrives compressed (chunks
// 3000-3009, stream 0 of its archive file id) and is expanded once on the
// client (chunks 4000-4014) into streams 2 and 11 (and 1 and 12 for the
// images, MdlUiImage.h).
//
// Invariants:
// - Model data comes from files: every read goes through a CMdlCursor,
//   which checks before it reads; a failed read marks the cursor failed and
//   yields zeros, so a walker checks Failed() once per block, never the
//   data's own counts against memory it has not bounded.
// - Fixed records are read and written field by field, little-endian, never
//   by copying a struct; each record's file size is checked at compile time
//   from its field list.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>
#include <cstring>

// --- Containers and streams ------------------------------------------------------------

constexpr unsigned MDL_RIFF_TYPE = 2;     // a model file
constexpr unsigned MDL_RIFF_TYPE_UI = 5;  // a model file with interface images

constexpr uint8_t MDL_STREAM_SOURCE = 0;      // the compressed file as delivered
constexpr uint8_t MDL_STREAM_UI_IMAGE = 1;    // the bytes of chunk 4003
constexpr uint8_t MDL_STREAM_EXPANDED = 2;    // the expanded model
constexpr uint8_t MDL_STREAM_COLLISION = 11;  // the collision data
constexpr uint8_t MDL_STREAM_UI_MASK = 12;    // the bytes of chunk 4010

// --- Chunk ids ---------------------------------------------------------------------------

enum EMdlChunk : uint32_t {
    // Compressed, as delivered.
    MDL_CHUNK_C_GEOMETRY = 3000,
    MDL_CHUNK_C_SKELETON = 3001,
    MDL_CHUNK_C_COLLISION = 3002,       // u32 version 2, copied to 4004
    MDL_CHUNK_C_TEXTURE_PATHS = 3003,   // u32 version 1, payload to 4005
    MDL_CHUNK_C_SOUND_PATHS = 3004,     // u32 version 1, payload to 4006
    MDL_CHUNK_C_ANIM_FILES = 3005,      // u32 version 1, animation files to combine
    MDL_CHUNK_C_CAMERAS = 3006,         // u32 version 1, copied to 4009
    MDL_CHUNK_C_PLANE_GROUPS = 3007,    // u32 version 1, copied to 4011
    MDL_CHUNK_C_MATERIAL_PATHS = 3008,  // u32 version 1, payload to 4013
    MDL_CHUNK_C_SKELETON_NAMES = 3009,  // u32 version 1, payload to 4014
    // Expanded, written by the client (4003 and 4010 travel as they are).
    MDL_CHUNK_GEOMETRY = 4000,
    MDL_CHUNK_SKELETON = 4001,
    MDL_CHUNK_RESERVED = 4002,
    MDL_CHUNK_UI_PICTURE = 4003,
    MDL_CHUNK_COLLISION = 4004,
    MDL_CHUNK_TEXTURE_PATHS = 4005,
    MDL_CHUNK_SOUND_PATHS = 4006,
    MDL_CHUNK_BOUNDS = 4007,
    MDL_CHUNK_ANIM_FILES = 4008,
    MDL_CHUNK_CAMERAS = 4009,
    MDL_CHUNK_UI_PICTURE_MASK = 4010,
    MDL_CHUNK_PLANE_GROUPS = 4011,
    MDL_CHUNK_COLLISION_HEADER = 4012,
    MDL_CHUNK_MATERIAL_PATHS = 4013,
    MDL_CHUNK_SKELETON_NAMES = 4014,
};

constexpr uint32_t MDL_FORMAT_VERSION = 38;  // first word of 3000/3001 and 4000/4001
// A geometry or skeleton chunk of at most this many bytes is an empty block.
constexpr uint32_t MDL_EMPTY_BLOCK_BYTES = 4;

// --- The bounded cursor ----------------------------------------------------------------

// Little-endian words of file bytes the caller has bounds-checked.
inline uint16_t MdlGet16(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}
inline uint32_t MdlGet32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// One pass over a chunk's bytes (or a part of them). Reads past the end fail
// the cursor; after a failure every read yields zeros and moves nothing.
class CMdlCursor {
public:
    CMdlCursor() = default;
    CMdlCursor(const uint8_t* data, uint32_t bytes) : m_pos(data), m_end(data + bytes) {}

    bool Failed() const {
        return m_failed;
    }
    // True when every byte was read and nothing failed.
    bool AtEnd() const {
        return !m_failed && m_pos == m_end;
    }
    uint32_t Left() const {
        return m_failed ? 0 : uint32_t(m_end - m_pos);
    }
    const uint8_t* Pos() const {
        return m_pos;
    }
    void Fail() {
        m_failed = true;
    }

    // The next `bytes` bytes, moving past them; null (and failed) when fewer
    // are left. The count is 64-bit so that count x size never wraps.
    const uint8_t* Take(uint64_t bytes) {
        if (m_failed || bytes > uint64_t(m_end - m_pos)) {
            m_failed = true;
            return nullptr;
        }
        const uint8_t* at = m_pos;
        m_pos += bytes;
        return at;
    }
    const uint8_t* TakeArray(uint64_t count, uint32_t elementBytes) {
        return Take(count * elementBytes);
    }
    bool Skip(uint64_t bytes) {
        return Take(bytes) != nullptr;
    }

    uint8_t U8() {
        const uint8_t* p = Take(1);
        return p ? p[0] : 0;
    }
    uint16_t U16() {
        const uint8_t* p = Take(2);
        return p ? uint16_t(p[0] | p[1] << 8) : 0;
    }
    uint32_t U32() {
        const uint8_t* p = Take(4);
        return p ? MdlLoad32(p) : 0;
    }
    int32_t I32() {
        return int32_t(U32());
    }
    float F32() {
        uint32_t bits = U32();
        float value;
        std::memcpy(&value, &bits, 4);
        return value;
    }

    static uint32_t MdlLoad32(const uint8_t* p) {
        return MdlGet32(p);
    }

private:
    const uint8_t* m_pos = nullptr;
    const uint8_t* m_end = nullptr;
    bool m_failed = false;
};

// --- Little-endian output ---------------------------------------------------------------

inline void MdlPut8(TArray<uint8_t>* out, uint8_t value) {
    out->Add(value);
}
inline void MdlPut16(TArray<uint8_t>* out, uint16_t value) {
    uint8_t* p = out->AddCount(2);
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
}
inline void MdlPut32(TArray<uint8_t>* out, uint32_t value) {
    uint8_t* p = out->AddCount(4);
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(value >> (8 * i));
}
inline void MdlPutF32(TArray<uint8_t>* out, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    MdlPut32(out, bits);
}
inline void MdlPutBytes(TArray<uint8_t>* out, const uint8_t* bytes, uint32_t count) {
    if (count)
        out->Append(bytes, count);
}
// Overwrites a u32 / u16 / u8 at an offset already written.
inline void MdlPatch32(TArray<uint8_t>* out, uint32_t offset, uint32_t value) {
    for (unsigned i = 0; i < 4; ++i)
        (*out)[offset + i] = uint8_t(value >> (8 * i));
}
inline void MdlPatch16(TArray<uint8_t>* out, uint32_t offset, uint16_t value) {
    (*out)[offset] = uint8_t(value);
    (*out)[offset + 1] = uint8_t(value >> 8);
}
inline void MdlPatch8(TArray<uint8_t>* out, uint32_t offset, uint8_t value) {
    (*out)[offset] = value;
}

// --- Fixed records ------------------------------------------------------------------------
//
// Each record lists its fields once, in file order, in Fields(visitor); the
// reader, the writer and the compile-time size all walk that list. Records
// with a compressed and an expanded form list the expanded tail in
// ExpandedFields.

namespace MdlRecord {

struct CSize {
    uint32_t bytes = 0;
    template <class T>
    constexpr void operator()(T&) {
        bytes += sizeof(T);
    }
};
struct CReader {
    CMdlCursor* cursor;
    void operator()(uint8_t& v) {
        v = cursor->U8();
    }
    void operator()(uint16_t& v) {
        v = cursor->U16();
    }
    void operator()(uint32_t& v) {
        v = cursor->U32();
    }
    void operator()(int32_t& v) {
        v = cursor->I32();
    }
    void operator()(float& v) {
        v = cursor->F32();
    }
};
struct CWriter {
    TArray<uint8_t>* out;
    void operator()(const uint8_t& v) {
        MdlPut8(out, v);
    }
    void operator()(const uint16_t& v) {
        MdlPut16(out, v);
    }
    void operator()(const uint32_t& v) {
        MdlPut32(out, v);
    }
    void operator()(const int32_t& v) {
        MdlPut32(out, uint32_t(v));
    }
    void operator()(const float& v) {
        MdlPutF32(out, v);
    }
};

template <class R>
constexpr uint32_t Bytes() {
    R record{};
    CSize size;
    record.Fields(size);
    return size.bytes;
}
template <class R>
constexpr uint32_t ExpandedBytes() {
    R record{};
    CSize size;
    record.Fields(size);
    record.ExpandedFields(size);
    return size.bytes;
}

}  // namespace MdlRecord

// Reads a record's (compressed) fields; false, with the cursor failed and
// the record zeroed where data ran out, when they do not fit.
template <class R>
bool MdlRead(CMdlCursor* cursor, R* record) {
    MdlRecord::CReader reader{cursor};
    record->Fields(reader);
    return !cursor->Failed();
}
template <class R>
bool MdlReadExpanded(CMdlCursor* cursor, R* record) {
    MdlRecord::CReader reader{cursor};
    record->Fields(reader);
    record->ExpandedFields(reader);
    return !cursor->Failed();
}
template <class R>
void MdlWrite(TArray<uint8_t>* out, const R& record) {
    MdlRecord::CWriter writer{out};
    R copy = record;
    copy.Fields(writer);
}
template <class R>
void MdlWriteExpanded(TArray<uint8_t>* out, const R& record) {
    MdlRecord::CWriter writer{out};
    R copy = record;
    copy.Fields(writer);
    copy.ExpandedFields(writer);
}

// Geometry chunk header: 3000 holds the first 48 bytes, 4000 all 84.
struct MdlGeomHeader {
    uint32_t version, unused4, contentFlags, modelSignature, visSignature, unused20;
    uint8_t layeredMtlCount, binaryMtlCount;
    uint16_t binaryConstantCount;
    uint8_t layerCount, binaryTextureCount;
    uint16_t binaryPairCount;
    uint32_t blitSlotCount, classFlags;
    float reduceFirst, reduceSecond;
    // Expanded only.
    uint8_t lightCount, streakPointCount, streakCount, zero51;
    uint32_t cloudBytes, cloudCount, emitterCount, obstacleCount, geosetCount, visTrackCount;
    uint16_t collisionCount, extraMeshCount, texAnimCount, lightningCount;

    template <class V>
    constexpr void Fields(V& v) {
        v(version), v(unused4), v(contentFlags), v(modelSignature), v(visSignature), v(unused20);
        v(layeredMtlCount), v(binaryMtlCount), v(binaryConstantCount), v(layerCount);
        v(binaryTextureCount), v(binaryPairCount), v(blitSlotCount), v(classFlags);
        v(reduceFirst), v(reduceSecond);
    }
    template <class V>
    constexpr void ExpandedFields(V& v) {
        v(lightCount), v(streakPointCount), v(streakCount), v(zero51), v(cloudBytes);
        v(cloudCount), v(emitterCount), v(obstacleCount), v(geosetCount), v(visTrackCount);
        v(collisionCount), v(extraMeshCount), v(texAnimCount), v(lightningCount);
    }
    static constexpr uint32_t COMPRESSED_BYTES = 48;
    static constexpr uint32_t EXPANDED_BYTES = 84;
};
static_assert(MdlRecord::Bytes<MdlGeomHeader>() == MdlGeomHeader::COMPRESSED_BYTES);
static_assert(MdlRecord::ExpandedBytes<MdlGeomHeader>() == MdlGeomHeader::EXPANDED_BYTES);

// Geometry content flags (header +8).
enum : uint32_t {
    MDL_GEOM_BLEND_ALWAYS = 0x1,
    MDL_GEOM_LIGHTS = 0x2,
    MDL_GEOM_CLOUDS = 0x4,
    MDL_GEOM_GEOSETS = 0x8,
    MDL_GEOM_COLLISION = 0x10,
    MDL_GEOM_CLOTHS = 0x20,
    MDL_GEOM_TEX_ANIMS = 0x40,
    MDL_GEOM_LIGHTNINGS = 0x80,
    MDL_GEOM_VISIBILITY = 0x100,
    MDL_GEOM_STREAKS = 0x200,
    MDL_GEOM_EXTRA_MESHES = 0x400,
};

// Skeleton chunk header: 3001 holds the first 44 bytes, 4001 all 88.
struct MdlSkelHeader {
    uint32_t version, unused4, contentFlags, modelSignature, visSignature;
    uint32_t boundsCount, sequenceCount, classFlags;
    float impostorDistance;
    uint32_t attachKey;
    float attachScale;
    // Expanded only.
    uint32_t boneTrackCount, boneTrackValue, actionPointCount, transformSetCount;
    uint16_t eventCount, pairCount;
    uint32_t soundEffectCount, soundKeyCount, secondaryCount, secondaryValue;
    uint16_t list40Count, records4000Count;
    uint8_t list400Count, list800Count, list2000Count, list1000Count;

    template <class V>
    constexpr void Fields(V& v) {
        v(version), v(unused4), v(contentFlags), v(modelSignature), v(visSignature);
        v(boundsCount), v(sequenceCount), v(classFlags), v(impostorDistance), v(attachKey);
        v(attachScale);
    }
    template <class V>
    constexpr void ExpandedFields(V& v) {
        v(boneTrackCount), v(boneTrackValue), v(actionPointCount), v(transformSetCount);
        v(eventCount), v(pairCount), v(soundEffectCount), v(soundKeyCount), v(secondaryCount);
        v(secondaryValue), v(list40Count), v(records4000Count), v(list400Count);
        v(list800Count), v(list2000Count), v(list1000Count);
    }
    static constexpr uint32_t COMPRESSED_BYTES = 44;
    static constexpr uint32_t EXPANDED_BYTES = 88;
};
static_assert(MdlRecord::Bytes<MdlSkelHeader>() == MdlSkelHeader::COMPRESSED_BYTES);
static_assert(MdlRecord::ExpandedBytes<MdlSkelHeader>() == MdlSkelHeader::EXPANDED_BYTES);

// Offsets of the expanded skeleton header's counts.
enum : uint32_t {
    MDL_SKEL_AT_SEQUENCES = 24,
    MDL_SKEL_AT_BONE_TRACKS = 44,
    MDL_SKEL_AT_BONE_VALUE = 48,
    MDL_SKEL_AT_ACTION_POINTS = 52,
    MDL_SKEL_AT_TRANSFORM_SETS = 56,
    MDL_SKEL_AT_EVENTS = 60,
    MDL_SKEL_AT_PAIRS = 62,
    MDL_SKEL_AT_SOUND_EFFECTS = 64,
    MDL_SKEL_AT_SOUND_KEYS = 68,
    MDL_SKEL_AT_SECONDARY = 72,
    MDL_SKEL_AT_SECONDARY_VALUE = 76,
    MDL_SKEL_AT_LISTS_40 = 80,
    MDL_SKEL_AT_RECORDS_4000 = 82,
    MDL_SKEL_AT_LISTS_400 = 84,
    MDL_SKEL_AT_LISTS_800 = 85,
    MDL_SKEL_AT_LISTS_2000 = 86,
    MDL_SKEL_AT_LISTS_1000 = 87,
};

// Skeleton content flags (header +8).
enum : uint32_t {
    MDL_SKEL_COMPOSITED = 0x1,
    MDL_SKEL_IMPOSTOR_A = 0x2,
    MDL_SKEL_IMPOSTOR_B = 0x4,
    MDL_SKEL_ACTION_POINTS = 0x8,
    MDL_SKEL_BONE_TRACKS = 0x10,
    MDL_SKEL_SECONDARY = 0x20,
    MDL_SKEL_LISTS_40 = 0x40,
    MDL_SKEL_TRANSFORM_SETS = 0x80,
    MDL_SKEL_EVENTS = 0x100,
    MDL_SKEL_SOUND_EFFECTS = 0x200,
    MDL_SKEL_LISTS_400 = 0x400,
    MDL_SKEL_LISTS_800 = 0x800,
    MDL_SKEL_LISTS_1000 = 0x1000,
    MDL_SKEL_LISTS_2000 = 0x2000,
    MDL_SKEL_RECORDS_4000 = 0x4000,
    MDL_SKEL_PAIRS = 0x8000,
};

// The head of a geoset inside 3000.
struct MdlGeosetHeadCompressed {
    uint32_t flags;
    uint16_t materialIndex, unused6;
    uint32_t indexCount, vertexCount, texCoordSetCount, groupCount, transformIdCount, seamCount;

    template <class V>
    constexpr void Fields(V& v) {
        v(flags), v(materialIndex), v(unused6), v(indexCount), v(vertexCount);
        v(texCoordSetCount), v(groupCount), v(transformIdCount), v(seamCount);
    }
    static constexpr uint32_t BYTES = 32;
};
static_assert(MdlRecord::Bytes<MdlGeosetHeadCompressed>() == MdlGeosetHeadCompressed::BYTES);

// Compressed geoset flags.
enum : uint32_t {
    MDL_GEOSET_NO_FIRST_LEVEL = 0x2,
    MDL_GEOSET_NO_SECOND_LEVEL = 0x4,
    MDL_GEOSET_SECOND_SET = 0x8,
    MDL_GEOSET_THIRD_SET = 0x10,
    MDL_GEOSET_MARKED = 0x20,
};

// The head of a geoset inside 4000.
struct MdlGeosetHead {
    uint16_t materialIndex, marked;
    uint32_t indexCount, firstLevelIndexCount, secondLevelIndexCount, vertexCount;
    uint32_t modelFvf, groupCount, transformIdCount, seamCount;

    template <class V>
    constexpr void Fields(V& v) {
        v(materialIndex), v(marked), v(indexCount), v(firstLevelIndexCount);
        v(secondLevelIndexCount), v(vertexCount), v(modelFvf), v(groupCount);
        v(transformIdCount), v(seamCount);
    }
    static constexpr uint32_t BYTES = 36;
};
static_assert(MdlRecord::Bytes<MdlGeosetHead>() == MdlGeosetHead::BYTES);

// A sequence: 22 bytes in 3001; 4001 puts the skeleton index in front (23).
struct MdlSequence {
    uint32_t key, startTick, endTick;
    uint8_t firstEvent, endEvent;  // its events: first <= i < end
    uint32_t value14, value18;

    template <class V>
    constexpr void Fields(V& v) {
        v(key), v(startTick), v(endTick), v(firstEvent), v(endEvent), v(value14), v(value18);
    }
    static constexpr uint32_t BYTES = 22;
};
static_assert(MdlRecord::Bytes<MdlSequence>() == MdlSequence::BYTES);

struct MdlSequenceExpanded {
    uint8_t skelIndex;  // 0: the file's own skeleton; k: the k-th name of 4008
    MdlSequence seq;

    template <class V>
    constexpr void Fields(V& v) {
        v(skelIndex);
        seq.Fields(v);
    }
    static constexpr uint32_t BYTES = 23;
};
static_assert(MdlRecord::Bytes<MdlSequenceExpanded>() == MdlSequenceExpanded::BYTES);

// A sound effect as 3001 stores it (20 bytes), in its widened form (21
// bytes, also allowed in 3001), and as 4001 stores it (18 bytes, behind its
// sequence index).
struct MdlSoundEffect20 {
    int32_t time;  // ticks from the start of its sequence
    uint32_t seqKey;
    uint8_t seqOffset, value9;
    float value10;
    uint16_t a, b, c;

    template <class V>
    constexpr void Fields(V& v) {
        v(time), v(seqKey), v(seqOffset), v(value9), v(value10), v(a), v(b), v(c);
    }
    static constexpr uint32_t BYTES = 20;
};
static_assert(MdlRecord::Bytes<MdlSoundEffect20>() == MdlSoundEffect20::BYTES);

struct MdlSoundEffect21 {
    int32_t time;
    uint32_t seqKey;
    uint16_t seqOffset;
    uint8_t value;
    float value2;
    uint16_t a, b, c;

    template <class V>
    constexpr void Fields(V& v) {
        v(time), v(seqKey), v(seqOffset), v(value), v(value2), v(a), v(b), v(c);
    }
    static constexpr uint32_t BYTES = 21;
};
static_assert(MdlRecord::Bytes<MdlSoundEffect21>() == MdlSoundEffect21::BYTES);

struct MdlSoundEffect18 {
    int32_t time;
    uint32_t value;  // the 8-bit value widened
    float value2;
    uint16_t a, b, c;

    template <class V>
    constexpr void Fields(V& v) {
        v(time), v(value), v(value2), v(a), v(b), v(c);
    }
    static constexpr uint32_t BYTES = 18;
};
static_assert(MdlRecord::Bytes<MdlSoundEffect18>() == MdlSoundEffect18::BYTES);

constexpr uint32_t MDL_SOUND_KEY_BYTES = 12;                 // {u32 file index, u32, u32 key}
constexpr uint32_t MDL_SOUND_NO_SEQUENCE = 0x10000;          // sequence index of an untied effect
constexpr uint32_t MDL_SOUND_ANY_SEQUENCE_KEY = 0xD3BDF2C9;  // the key of untied effects
constexpr uint32_t MDL_SOUND_WIDE_RECORDS = 0x10000;         // 3001 head bit: 21-byte records

// A bounding cylinder (3001, 4001 and 4007).
struct MdlBounds {
    uint32_t kind;
    float radius, upper, lower;

    template <class V>
    constexpr void Fields(V& v) {
        v(kind), v(radius), v(upper), v(lower);
    }
    static constexpr uint32_t BYTES = 16;
};
static_assert(MdlRecord::Bytes<MdlBounds>() == MdlBounds::BYTES);

// --- Bounding cylinders --------------------------------------------------------------------

constexpr unsigned MDL_BOUNDS_KINDS = 3;
constexpr float MDL_BOUNDS_DEFAULT_RADIUS = 36;
constexpr float MDL_BOUNDS_DEFAULT_UPPER = 72;
constexpr float MDL_BOUNDS_DEFAULT_LOWER = 0;

// The cylinder of each kind 0..2 from a file's records: kinds in turn take
// the next unused record when it has that kind, else the first record's
// values; without records every kind is (36, 72, 0).
void MdlBoundsByKind(const MdlBounds* records, unsigned count, MdlBounds out[MDL_BOUNDS_KINDS]);

// --- Name tables ----------------------------------------------------------------------------

// A table of UTF-16 names: u32 count, then count strings each ending in a
// 0 character. The strings are copied out (chunk data is unaligned).
class CMdlNameTable {
public:
    unsigned Count() const {
        return m_starts.Count();
    }
    const char16_t* Name(unsigned index) const {
        return m_text.Ptr() + m_starts[index];
    }
    void Clear() {
        m_text.SetCount(0);
        m_starts.SetCount(0);
    }
    void Add(const char16_t* name, unsigned chars);
    void CopyFrom(const CMdlNameTable& other) {
        m_text.Copy(other.m_text);
        m_starts.Copy(other.m_starts);
    }

private:
    TArray<char16_t> m_text;  // every name with its terminator
    TArray<uint32_t> m_starts;
};

// Reads a name table at the cursor, which may end past the table. A string
// without a terminator before the cursor's end, or a count larger than the
// strings present, makes the whole table absent: false and the table empty.
// The cursor ends behind the last string read.
bool MdlReadNameTable(CMdlCursor* cursor, CMdlNameTable* table);
// Appends a table: u32 count, the names with their terminators.
void MdlWriteNameTable(TArray<uint8_t>* out, const CMdlNameTable& table);
