// Test helper: writes model files from a description, in both forms: the
// compressed chunks (3000-3009) as the file server delivers them and the
// expanded chunks (4000-4014) as the client stores them. It has its own
// encoders of the delta codes and its own double-precision rotation keys;
// nothing in it comes from elsewhere. Free of the test framework, so that
// fuzz targets can use it too.
//
// It writes skeletons (tracks, events, sequences, sound effects, lists,
// records, transform sets, pair records), geometry with geosets (the packed
// unit vector and the texture coordinate code) and collision layers, the
// small chunks (collision records, plane groups, cameras, bounds, the
// collision header), name tables and containers. The expanded geometry also
// carries materials (in file codes) and, as raw records, lights, light
// animations, cloths, lightnings, streaks, visibility objects and particle
// clouds.
#pragma once

#include "Base/Rtl/Riff.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace MdlWriter {

using Bytes = std::vector<uint8_t>;

inline void Put8(Bytes& out, uint8_t v) {
    out.push_back(v);
}
inline void Put16(Bytes& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
inline void Put32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}
inline void PutF32(Bytes& out, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    Put32(out, bits);
}
inline void PutBytes(Bytes& out, const Bytes& bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// --- The codes ---------------------------------------------------------------------------

// The signed word code: `value` as a difference from `previous`, in the
// fewest bytes.
inline void PutSignedDelta(Bytes& out, uint16_t value, uint16_t previous) {
    uint16_t up = uint16_t(value - previous);
    bool negative = up > 0x8000;
    uint32_t magnitude = negative ? uint16_t(previous - value) : up;
    uint8_t b0 = uint8_t((magnitude & 0x3F) | (negative ? 0x40 : 0));
    if (magnitude < 0x40) {
        out.push_back(b0);
        return;
    }
    out.push_back(b0 | 0x80);
    uint8_t b1 = uint8_t((magnitude >> 6) & 0x7F);
    if (magnitude < 0x2000) {
        out.push_back(b1);
        return;
    }
    out.push_back(b1 | 0x80);
    out.push_back(uint8_t(magnitude >> 13));
}

// The delta-delta code of a non-decreasing list, each value in the fewest
// bytes.
inline void PutDeltaDelta(Bytes& out, const std::vector<uint32_t>& values) {
    uint32_t last1 = 0, last2 = 0;
    for (uint32_t value : values) {
        uint32_t predicted = 2 * last1 - last2;
        uint32_t up = value - predicted;
        bool add = up <= 0x80000000u;
        uint32_t magnitude = add ? up : predicted - value;
        uint8_t b = uint8_t((magnitude & 0x3F) | (add ? 0x40 : 0));
        magnitude >>= 6;
        for (int byte = 1; byte < 5 && magnitude; ++byte) {
            out.push_back(b | 0x80);
            b = uint8_t(byte < 4 ? magnitude & 0x7F : magnitude);
            magnitude >>= 7;
        }
        out.push_back(b);
        last2 = last1;
        last1 = value;
    }
}

// --- Rotation keys in double precision ----------------------------------------------------

struct Quat {
    double x, y, z, w;
};

// The rotation X x Y x Z (row-major, angles w x 2pi/65535 - pi) as a unit
// quaternion with w >= 0, through the rotation's axis-angle form.
inline Quat AnglesToQuat(uint16_t wx, uint16_t wy, uint16_t wz) {
    const double pi = 3.14159265358979323846;
    auto angle = [pi](uint16_t w) { return w * (2 * pi / 65535) - pi; };
    double a = angle(wx), b = angle(wy), c = angle(wz);
    // Row-major matrices act on row vectors (v' = v M), so M = X Y Z is,
    // on column vectors, Z^T Y^T X^T: a rotation about x by a, then about y
    // by b, then about z by c. Its quaternion is qz qy qx.
    auto axis = [](int k, double t) {
        Quat q{0, 0, 0, std::cos(t / 2)};
        (k == 0 ? q.x : k == 1 ? q.y : q.z) = std::sin(t / 2);
        return q;
    };
    auto mul = [](const Quat& p, const Quat& q) {
        return Quat{p.w * q.x + p.x * q.w + p.y * q.z - p.z * q.y,
                    p.w * q.y - p.x * q.z + p.y * q.w + p.z * q.x,
                    p.w * q.z + p.x * q.y - p.y * q.x + p.z * q.w,
                    p.w * q.w - p.x * q.x - p.y * q.y - p.z * q.z};
    };
    Quat qx = axis(0, a), qy = axis(1, b), qz = axis(2, c);
    Quat q = mul(qz, mul(qy, qx));
    if (q.w < 0)
        q = Quat{-q.x, -q.y, -q.z, -q.w};
    return q;
}

// --- The description --------------------------------------------------------------------------

struct Vec3 {
    float x, y, z;
};

struct BoneTrack {
    std::array<uint8_t, 16> head{};
    std::vector<uint32_t> translationTimes;
    std::vector<Vec3> translations;
    std::vector<uint32_t> rotationTimes;
    std::vector<std::array<uint16_t, 3>> rotations;  // angle words
    std::vector<uint32_t> scaleTimes;
    std::vector<Vec3> scales;
};

struct SecondaryTrack {
    std::array<uint8_t, 20> head{};
    std::vector<uint32_t> timesA;
    std::vector<Vec3> valuesA;
    std::vector<uint32_t> timesB;
    std::vector<Vec3> valuesB;
};

struct Event {
    uint32_t time;
    uint8_t id;
};

struct Sequence {
    uint32_t key, start = 0, end = 100000;
    uint8_t firstEvent = 0, endEvent = 0;
    uint32_t value14 = 0, value18 = 0;
    uint8_t skelIndex = 0;  // the expanded form only
};

struct SoundEffect {
    int32_t time;
    uint32_t seqKey;
    uint16_t seqOffset = 0;
    uint8_t value = 0;
    float value2 = 1;
    uint16_t a = 0, b = 0, c = 0;
};

// A list {u32 word, k elements}; k is elements.size() / element bytes.
struct List {
    uint32_t word = 0;
    Bytes elements;
};

// A record {head, k u32}: the head's count word is written from values.
struct CountedRecord {
    Bytes head;  // 16 bytes (flag 0x4000) or 12 (transform sets)
    std::vector<uint32_t> values;
};

struct Bounds {
    uint32_t kind;
    float radius, upper, lower;
};

struct Skeleton {
    uint32_t version = 38;
    uint32_t modelSignature = 0x5151, visSignature = 0x7171;
    uint32_t classFlags = 0;
    uint32_t extraFlags = 0;  // content flags beyond those the blocks below imply
    float impostorDistance = 0;
    uint32_t attachKey = 0;
    float attachScale = 1;
    std::vector<Bounds> bounds;
    std::vector<std::array<uint8_t, 24>> actionPoints;
    uint32_t boneValue = 0;
    std::vector<BoneTrack> boneTracks;
    std::vector<Event> events;
    std::vector<Sequence> sequences;
    std::vector<CountedRecord> records4000;
    bool wideSoundEffects = false;
    std::vector<SoundEffect> soundEffects;
    std::vector<std::array<uint8_t, 12>> soundKeys;
    std::vector<List> lists40, lists400, lists800, lists2000, lists1000;
    uint32_t secondaryValue = 0;
    std::vector<SecondaryTrack> secondaryTracks;
    std::vector<std::array<uint32_t, 3>> pairs;  // value, first, second (bytes in 3001)
    std::vector<CountedRecord> transformSets;

    uint32_t ContentFlags() const {
        uint32_t flags = extraFlags;
        auto set = [&flags](bool present, uint32_t flag) { flags |= present ? flag : 0; };
        set(!actionPoints.empty(), 0x8);
        set(!boneTracks.empty(), 0x10);
        set(!secondaryTracks.empty(), 0x20);
        set(!lists40.empty(), 0x40);
        set(!transformSets.empty(), 0x80);
        set(!events.empty(), 0x100);
        set(!soundEffects.empty() || !soundKeys.empty(), 0x200);
        set(!lists400.empty(), 0x400);
        set(!lists800.empty(), 0x800);
        set(!lists1000.empty(), 0x1000);
        set(!lists2000.empty(), 0x2000);
        set(!records4000.empty(), 0x4000);
        set(!pairs.empty(), 0x8000);
        return flags;
    }
};

// --- Skeleton chunks
// ------------------------------------------------------------------------------

namespace Detail {

inline void PutHead44(Bytes& out, const Skeleton& s) {
    for (uint32_t v : {s.version, 0u, s.ContentFlags(), s.modelSignature, s.visSignature,
                       uint32_t(s.bounds.size()), uint32_t(s.sequences.size()), s.classFlags})
        Put32(out, v);
    PutF32(out, s.impostorDistance);
    Put32(out, s.attachKey);
    PutF32(out, s.attachScale);
}
inline void PutVecs(Bytes& out, const std::vector<Vec3>& values) {
    for (const Vec3& v : values) {
        PutF32(out, v.x);
        PutF32(out, v.y);
        PutF32(out, v.z);
    }
}
inline void PutTimes(Bytes& out, const std::vector<uint32_t>& times) {
    for (uint32_t t : times)
        Put32(out, t);
}
inline void PutLists(Bytes& out, const std::vector<List>& lists, uint32_t elementBytes) {
    for (const List& list : lists) {
        Put32(out, list.word);
        Put32(out, uint32_t(list.elements.size() / elementBytes));
        PutBytes(out, list.elements);
    }
}
inline void PutRecords(Bytes& out, const std::vector<CountedRecord>& records, size_t countAt) {
    for (const CountedRecord& record : records) {
        Bytes head = record.head;
        for (int i = 0; i < 4; ++i)
            head[countAt + i] = uint8_t(record.values.size() >> (8 * i));
        PutBytes(out, head);
        PutTimes(out, record.values);
    }
}
inline void PutSequence(Bytes& out, const Sequence& q, bool expanded) {
    if (expanded)
        Put8(out, q.skelIndex);
    for (uint32_t v : {q.key, q.start, q.end})
        Put32(out, v);
    Put8(out, q.firstEvent);
    Put8(out, q.endEvent);
    Put32(out, q.value14);
    Put32(out, q.value18);
}
inline void PutEvents(Bytes& out, const std::vector<Event>& events) {
    for (const Event& e : events)
        Put32(out, e.time);
    for (const Event& e : events)
        Put8(out, e.id);
}

}  // namespace Detail

// The compressed skeleton chunk 3001.
inline Bytes CompressedSkeleton(const Skeleton& s) {
    using namespace Detail;
    Bytes out;
    PutHead44(out, s);
    const uint32_t flags = s.ContentFlags();
    for (const Bounds& b : s.bounds) {
        Put32(out, b.kind);
        PutF32(out, b.radius);
        PutF32(out, b.upper);
        PutF32(out, b.lower);
    }
    if (flags & 0x8) {
        Put32(out, uint32_t(s.actionPoints.size()));
        for (const auto& point : s.actionPoints)
            out.insert(out.end(), point.begin(), point.end());
    }
    if (flags & 0x10) {
        Put32(out, uint32_t(s.boneTracks.size()));
        Put32(out, s.boneValue);
        for (const BoneTrack& t : s.boneTracks) {
            out.insert(out.end(), t.head.begin(), t.head.end());
            Put16(out, uint16_t(t.translationTimes.size()));
            Put16(out, uint16_t(t.rotationTimes.size()));
            Put16(out, uint16_t(t.scaleTimes.size()));
            PutDeltaDelta(out, t.translationTimes);
            PutVecs(out, t.translations);
            PutDeltaDelta(out, t.rotationTimes);
            std::array<uint16_t, 3> previous{};
            for (const auto& words : t.rotations) {
                for (int i = 0; i < 3; ++i)
                    PutSignedDelta(out, words[i], previous[i]);
                previous = words;
            }
            PutDeltaDelta(out, t.scaleTimes);
            PutVecs(out, t.scales);
        }
    }
    if (flags & 0x100) {
        Put32(out, uint32_t(s.events.size()));
        PutEvents(out, s.events);
    }
    for (const Sequence& q : s.sequences)
        PutSequence(out, q, false);
    if (flags & 0x4000) {
        Put32(out, uint32_t(s.records4000.size()));
        PutRecords(out, s.records4000, 12);
    }
    if (flags & 0x200) {
        Put32(out, uint32_t(s.soundEffects.size()) | (s.wideSoundEffects ? 0x10000u : 0u));
        Put32(out, uint32_t(s.soundKeys.size()));
        for (const SoundEffect& e : s.soundEffects) {
            Put32(out, uint32_t(e.time));
            Put32(out, e.seqKey);
            if (s.wideSoundEffects)
                Put16(out, e.seqOffset);
            else
                Put8(out, uint8_t(e.seqOffset));
            Put8(out, e.value);
            PutF32(out, e.value2);
            Put16(out, e.a);
            Put16(out, e.b);
            Put16(out, e.c);
        }
        for (const auto& key : s.soundKeys)
            out.insert(out.end(), key.begin(), key.end());
    }
    if (flags & 0x40) {
        Put32(out, uint32_t(s.lists40.size()));
        PutLists(out, s.lists40, 8);
    }
    if (flags & 0x20) {
        Put32(out, uint32_t(s.secondaryTracks.size()));
        Put32(out, s.secondaryValue);
        for (const SecondaryTrack& t : s.secondaryTracks) {
            out.insert(out.end(), t.head.begin(), t.head.end());
            Put16(out, uint16_t(t.timesA.size()));
            Put16(out, uint16_t(t.timesB.size()));
            PutDeltaDelta(out, t.timesA);
            PutVecs(out, t.valuesA);
            PutDeltaDelta(out, t.timesB);
            PutVecs(out, t.valuesB);
        }
    }
    const std::pair<uint32_t, std::pair<const std::vector<List>*, uint32_t>> middle[] = {
        {0x800, {&s.lists800, 8}}, {0x2000, {&s.lists2000, 5}}, {0x1000, {&s.lists1000, 20}}};
    for (const auto& [flag, lists] : middle)
        if (flags & flag) {
            Put32(out, uint32_t(lists.first->size()));
            PutLists(out, *lists.first, lists.second);
        }
    if (flags & 0x8000) {
        Put32(out, uint32_t(s.pairs.size()));
        for (const auto& pair : s.pairs)
            Put32(out, pair[0]);
        for (const auto& pair : s.pairs)
            Put8(out, uint8_t(pair[1]));
        for (const auto& pair : s.pairs)
            Put8(out, uint8_t(pair[2]));
    }
    if (flags & 0x80) {
        Put32(out, uint32_t(s.transformSets.size()));
        PutRecords(out, s.transformSets, 4);
    }
    if (flags & 0x400) {
        Put32(out, uint32_t(s.lists400.size()));
        PutLists(out, s.lists400, 8);
    }
    return out;
}

// The expanded skeleton chunk 4001 as the client writes it for the same
// description (sound effects tied by the description's own rule: the
// sequence index is the effect's seqOffset past the first sequence with its
// key; the effects are written in the order given).
inline Bytes ExpandedSkeleton(const Skeleton& s) {
    using namespace Detail;
    Bytes out;
    PutHead44(out, s);
    Put32(out, uint32_t(s.boneTracks.size()));
    Put32(out, s.boneValue);
    Put32(out, uint32_t(s.actionPoints.size()));
    Put32(out, uint32_t(s.transformSets.size()));
    Put16(out, uint16_t(s.events.size()));
    Put16(out, uint16_t(s.pairs.size()));
    Put32(out, uint32_t(s.soundEffects.size()));
    Put32(out, uint32_t(s.soundKeys.size()));
    Put32(out, uint32_t(s.secondaryTracks.size()));
    Put32(out, s.secondaryValue);
    Put16(out, uint16_t(s.lists40.size()));
    Put16(out, uint16_t(s.records4000.size()));
    for (size_t n : {s.lists400.size(), s.lists800.size(), s.lists2000.size(), s.lists1000.size()})
        Put8(out, uint8_t(n));
    for (const Bounds& b : s.bounds) {
        Put32(out, b.kind);
        PutF32(out, b.radius);
        PutF32(out, b.upper);
        PutF32(out, b.lower);
    }
    for (const auto& point : s.actionPoints)
        out.insert(out.end(), point.begin(), point.end());
    for (const BoneTrack& t : s.boneTracks)
        out.insert(out.end(), t.head.begin(), t.head.end());
    for (const BoneTrack& t : s.boneTracks) {
        Put16(out, uint16_t(t.translationTimes.size()));
        Put16(out, uint16_t(t.rotationTimes.size()));
        Put16(out, uint16_t(t.scaleTimes.size()));
        PutTimes(out, t.translationTimes);
        PutVecs(out, t.translations);
        PutTimes(out, t.rotationTimes);
        Quat previous{0, 0, 0, 1};
        for (size_t i = 0; i < t.rotations.size(); ++i) {
            Quat q = AnglesToQuat(t.rotations[i][0], t.rotations[i][1], t.rotations[i][2]);
            if (i && q.x * previous.x + q.y * previous.y + q.z * previous.z + q.w * previous.w < 0)
                q = Quat{-q.x, -q.y, -q.z, -q.w};
            for (double c : {q.x, q.y, q.z, q.w})
                PutF32(out, float(c));
            previous = q;
        }
        PutTimes(out, t.scaleTimes);
        PutVecs(out, t.scales);
    }
    PutRecords(out, s.transformSets, 4);
    PutEvents(out, s.events);
    for (const Sequence& q : s.sequences)
        PutSequence(out, q, true);
    PutRecords(out, s.records4000, 12);
    if (!s.soundEffects.empty() || !s.soundKeys.empty()) {
        for (const SoundEffect& e : s.soundEffects) {
            uint32_t index = 0x10000;
            for (size_t i = 0; i < s.sequences.size(); ++i)
                if (s.sequences[i].key == e.seqKey) {
                    index = uint32_t(i + e.seqOffset);
                    break;
                }
            Put32(out, index);
        }
        for (const SoundEffect& e : s.soundEffects) {
            Put32(out, uint32_t(e.time));
            Put32(out, e.value);
            PutF32(out, e.value2);
            Put16(out, e.a);
            Put16(out, e.b);
            Put16(out, e.c);
        }
        for (const auto& key : s.soundKeys)
            out.insert(out.end(), key.begin(), key.end());
    }
    for (const SecondaryTrack& t : s.secondaryTracks)
        out.insert(out.end(), t.head.begin(), t.head.end());
    for (const SecondaryTrack& t : s.secondaryTracks) {
        Put16(out, uint16_t(t.timesA.size()));
        Put16(out, uint16_t(t.timesB.size()));
        PutTimes(out, t.timesA);
        PutVecs(out, t.valuesA);
        PutTimes(out, t.timesB);
        PutVecs(out, t.valuesB);
    }
    PutLists(out, s.lists40, 8);
    PutLists(out, s.lists400, 8);
    PutLists(out, s.lists800, 8);
    PutLists(out, s.lists2000, 5);
    PutLists(out, s.lists1000, 20);
    for (const auto& pair : s.pairs)
        Put32(out, pair[0]);
    for (const auto& pair : s.pairs) {
        Put32(out, pair[1]);
        Put32(out, pair[2]);
    }
    return out;
}

// --- Geometry ----------------------------------------------------------------------------------

// The packed unit vector: u16 a (x), u16 b (y in bits 0-14, bit 15 set for
// a negative z).
inline void PutUnitVector(Bytes& out, const Vec3& v) {
    auto quantize = [](float value, double step, uint32_t max) {
        double q = std::floor((double(value) + 1) / step + 0.5);
        return uint32_t(q < 0 ? 0 : q > max ? max : q);
    };
    Put16(out, uint16_t(quantize(v.x, 65537.0 / 2147483648.0, 0xFFFF)));
    Put16(out, uint16_t(quantize(v.y, 32769.0 / 536870912.0, 0x7FFF) | (v.z < 0 ? 0x8000 : 0)));
}
// What a packed unit vector decodes to (in float, as the client does).
inline Vec3 UnitVectorOf(uint16_t a, uint16_t b) {
    float x = float(a) * 3.0518044e-5f - 1;
    float y = float(b & 0x7FFF) * 6.103702e-5f - 1;
    float z = std::sqrt(1 - std::min(1.0f, x * x + y * y));
    return {x, y, (b & 0x8000) ? -z : z};
}
inline Vec3 RoundTripUnitVector(const Vec3& v) {
    Bytes b;
    PutUnitVector(b, v);
    return UnitVectorOf(uint16_t(b[0] | b[1] << 8), uint16_t(b[2] | b[3] << 8));
}

// A texture coordinate as the code stores it: integer part and fraction.
struct TexCoordCode {
    int16_t integer;
    uint16_t fraction;
};
inline TexCoordCode TexCoordCodeOf(float value) {
    double integer = std::floor(double(value));
    double fraction = std::floor((double(value) - integer) / (65537.0 / 4294967296.0) + 0.5);
    if (fraction > 65535) {
        integer += 1;
        fraction = 0;
    }
    return {int16_t(integer), uint16_t(fraction)};
}
inline float TexCoordOf(TexCoordCode code) {
    return float(double(code.integer) + double(code.fraction) * (65537.0 / 4294967296.0));
}

struct Seam {
    uint32_t vertex, key1, key2;
};

struct Geoset {
    uint32_t flags = 0;  // 0x2, 0x4 no detail levels, 0x20 marked (the sets' bits are derived)
    uint16_t material = 0;
    std::vector<uint16_t> indices;
    std::vector<Vec3> positions, normals, secondSet, thirdSet;
    std::vector<std::vector<std::pair<float, float>>> texCoords;  // per set, per vertex
    std::vector<uint16_t> groupLengths;
    std::vector<uint8_t> groupTransformCounts, transformIds;
    std::vector<Seam> seams;
};

// A layer of a layered material, in file codes.
struct Layer {
    uint16_t texFlags = 0;
    int8_t texArray = 0;
    uint32_t texTransformHash = 0;
    uint8_t texOp = 0, texPathIndex = 0x80, texBlitId = 0;
};
struct LayeredMaterial {
    uint8_t flags = 0, sortCode = 0;
    uint32_t value = 0;
    uint8_t pixelShaderId = 0;
    std::vector<Layer> layers;
    int shaderCountOverride = -1;  // written instead of layers.size() when set
};
struct BinaryConstant {
    uint32_t value1, value2;
    std::string name;
};
struct BinaryMaterial {
    uint8_t flags = 0, byte1 = 0;
    uint32_t value = 0;
    uint8_t byte6 = 0, constCount = 0, byte8 = 0;
};
struct BinaryTexture {
    uint16_t texFlags = 0;
    uint8_t texRef = 0, texBlitId = 0;
};

struct Geometry {
    uint32_t version = 38;
    uint32_t modelSignature = 0x5151, visSignature = 0x7171;
    uint32_t classFlags = 0;
    bool blendAlways = false;  // content flag 0x1
    std::vector<Geoset> geosets;
    // Collision layers: indices and vertices.
    std::vector<std::pair<std::vector<uint16_t>, std::vector<Vec3>>> collisionLayers;
    // The blocks below are written in the expanded form only.
    uint32_t blitSlots = 0;
    std::vector<std::array<uint8_t, 28>> lights;
    uint16_t lightAnimCount = 0;
    Bytes lightAnims;  // the records as they are
    std::vector<LayeredMaterial> layered;
    std::vector<BinaryMaterial> binary;
    std::vector<BinaryTexture> binaryTextures;
    std::vector<BinaryConstant> constants;
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    uint32_t clothCount = 0;
    Bytes cloths;  // expanded cloth records
    uint16_t lightningCount = 0;
    Bytes lightnings;  // records, sources, targets
    uint8_t streakPointCount = 0, streakCount = 0;
    Bytes streaks;  // points, then streaks
    uint32_t visTrackCount = 0;
    Bytes visObjects;
    uint32_t cloudCount = 0, emitterCount = 0, obstacleCount = 0;
    Bytes clouds;  // clouds, emitters, planes, drags, types

    uint32_t ContentFlags() const {
        return (blendAlways ? 0x1 : 0) | (geosets.empty() ? 0 : 0x8) |
               (collisionLayers.empty() ? 0 : 0x10) | (lights.empty() ? 0 : 0x2) |
               (clouds.empty() ? 0 : 0x4) | (cloths.empty() ? 0 : 0x20) |
               (lightAnims.empty() ? 0 : 0x40) | (lightnings.empty() ? 0 : 0x80) |
               (visObjects.empty() ? 0 : 0x100) | (streaks.empty() ? 0 : 0x200);
    }
    uint32_t LayerCount() const {
        uint32_t n = 0;
        for (const LayeredMaterial& m : layered)
            n += uint32_t(m.layers.size());
        return n;
    }
};

// The least geometry a posed model needs: one layered material of one
// layer and `copies` geosets of one triangle, its group bound to world
// transform `transformId` (flags on each geoset).
inline Geometry OneTriangleGeometry(uint8_t transformId = 0, size_t copies = 1,
                                    uint32_t flags = 0) {
    Geometry g;
    LayeredMaterial m;
    m.layers = {Layer{}};
    g.layered = {m};
    Geoset tri;
    tri.flags = flags;
    tri.indices = {0, 1, 2};
    tri.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    tri.groupLengths = {3};
    tri.groupTransformCounts = {1};
    tri.transformIds = {transformId};
    g.geosets.assign(copies, tri);
    return g;
}

namespace Detail {

inline void PutGeomHead48(Bytes& out, const Geometry& g, bool expanded = false) {
    const uint32_t flags = expanded ? g.ContentFlags() : g.ContentFlags() & 0x19;
    for (uint32_t v : {g.version, 0u, flags, g.modelSignature, g.visSignature, 0u})
        Put32(out, v);
    if (expanded) {
        Put8(out, uint8_t(g.layered.size()));
        Put8(out, uint8_t(g.binary.size()));
        Put16(out, uint16_t(g.constants.size()));
        Put8(out, uint8_t(g.LayerCount()));
        Put8(out, uint8_t(g.binaryTextures.size()));
        Put16(out, uint16_t(g.pairs.size()));
        Put32(out, g.blitSlots);
    } else {
        Put32(out, 0);  // no layered or binary materials
        Put32(out, 0);
        Put32(out, 0);  // no blit slots
    }
    Put32(out, g.classFlags);
    PutF32(out, 0);  // no detail levels
    PutF32(out, 0);
}
inline uint32_t GeosetFlags(const Geoset& s) {
    return (s.flags & ~0x18u) | (s.secondSet.empty() ? 0 : 0x8) | (s.thirdSet.empty() ? 0 : 0x10);
}
// Runs of equal integer parts: (length, integer) pairs.
inline std::vector<std::pair<uint16_t, int16_t>> Runs(const std::vector<int16_t>& parts) {
    std::vector<std::pair<uint16_t, int16_t>> runs;
    for (int16_t part : parts) {
        if (runs.empty() || runs.back().second != part || runs.back().first == 0xFFFF)
            runs.push_back({0, part});
        ++runs.back().first;
    }
    return runs;
}
inline void PutCollisionLayer(Bytes& out, const std::vector<uint16_t>& indices,
                              const std::vector<Vec3>& vertices) {
    Put32(out, uint32_t(indices.size()));
    Put32(out, uint32_t(vertices.size()));
    for (uint16_t i : indices)
        Put16(out, i);
    PutVecs(out, vertices);
}

}  // namespace Detail

// The compressed geometry chunk 3000 (geosets and collision layers).
inline Bytes CompressedGeometry(const Geometry& g) {
    using namespace Detail;
    Bytes out;
    PutGeomHead48(out, g);
    if (!g.geosets.empty()) {
        Put32(out, uint32_t(g.geosets.size()));
        for (const Geoset& s : g.geosets) {
            const uint32_t vertices = uint32_t(s.positions.size());
            Put32(out, GeosetFlags(s));
            Put16(out, s.material);
            Put16(out, 0);
            for (size_t n : {s.indices.size(), s.positions.size(), s.texCoords.size(),
                             s.groupLengths.size(), s.transformIds.size(), s.seams.size()})
                Put32(out, uint32_t(n));
            for (uint16_t i : s.indices)
                Put16(out, i);
            PutVecs(out, s.positions);
            for (const std::vector<Vec3>* set : {&s.normals, &s.secondSet, &s.thirdSet})
                for (const Vec3& v : *set)
                    PutUnitVector(out, v);
            std::vector<int16_t> us, vs;
            std::vector<uint16_t> fractions;
            for (const auto& set : s.texCoords)
                for (uint32_t v = 0; v < vertices; ++v) {
                    TexCoordCode u = TexCoordCodeOf(set[v].first),
                                 w = TexCoordCodeOf(set[v].second);
                    us.push_back(u.integer);
                    vs.push_back(w.integer);
                    fractions.push_back(u.fraction);
                    fractions.push_back(w.fraction);
                }
            auto uRuns = Runs(us), vRuns = Runs(vs);
            Put16(out, uint16_t(uRuns.size()));
            Put16(out, uint16_t(vRuns.size()));
            for (const auto* runs : {&uRuns, &vRuns})
                for (const auto& run : *runs)
                    Put16(out, run.first);
            for (const auto* runs : {&uRuns, &vRuns})
                for (const auto& run : *runs)
                    Put16(out, uint16_t(run.second));
            for (uint16_t f : fractions)
                Put16(out, f);
            for (uint16_t length : s.groupLengths)
                Put16(out, length);
            for (uint8_t n : s.groupTransformCounts)
                Put8(out, n);
            for (uint8_t id : s.transformIds)
                Put8(out, id);
            for (const Seam& seam : s.seams)
                for (uint32_t v : {seam.vertex, seam.key1, seam.key2})
                    Put32(out, v);
        }
    }
    if (!g.collisionLayers.empty()) {
        Put32(out, uint32_t(g.collisionLayers.size()));
        for (const auto& [indices, vertices] : g.collisionLayers)
            PutCollisionLayer(out, indices, vertices);
    }
    return out;
}

// The expanded geometry chunk 4000 for the same description: every index
// list once (no detail levels), vertices interleaved as position, blend
// index, normal, second set, third set, texture coordinate sets, holding
// the values the codes give back.
inline Bytes ExpandedGeometry(const Geometry& g) {
    using namespace Detail;
    Bytes out;
    PutGeomHead48(out, g, true);
    Put8(out, uint8_t(g.lights.size()));
    Put8(out, g.streakPointCount);
    Put8(out, g.streakCount);
    Put8(out, 0);
    Put32(out, uint32_t(g.clouds.size()));
    Put32(out, g.cloudCount);
    Put32(out, g.emitterCount);
    Put32(out, g.obstacleCount);
    Put32(out, uint32_t(g.geosets.size()));
    Put32(out, g.visTrackCount);
    Put16(out, uint16_t(g.collisionLayers.size()));
    Put16(out, 0);
    Put16(out, g.lightAnimCount);
    Put16(out, g.lightningCount);
    for (const auto& light : g.lights)
        out.insert(out.end(), light.begin(), light.end());
    PutBytes(out, g.lightAnims);
    for (const LayeredMaterial& m : g.layered) {
        Put8(out, m.flags);
        Put8(out, m.sortCode);
        Put32(out, m.value);
        Put8(out, m.pixelShaderId);
        Put8(out, uint8_t(m.shaderCountOverride >= 0 ? m.shaderCountOverride : m.layers.size()));
    }
    std::vector<Layer> layers;
    for (const LayeredMaterial& m : g.layered)
        layers.insert(layers.end(), m.layers.begin(), m.layers.end());
    for (const Layer& l : layers)
        Put16(out, l.texFlags);
    for (const Layer& l : layers)
        Put8(out, uint8_t(l.texArray));
    for (const Layer& l : layers)
        Put32(out, l.texTransformHash);
    for (const Layer& l : layers)
        Put8(out, l.texOp);
    for (const Layer& l : layers)
        Put8(out, l.texPathIndex);
    if (g.blitSlots)
        for (const Layer& l : layers)
            Put8(out, l.texBlitId);
    for (const BinaryMaterial& m : g.binary) {
        Put8(out, m.flags);
        Put8(out, m.byte1);
        Put32(out, m.value);
        Put8(out, m.byte6);
        Put8(out, m.constCount);
        Put8(out, m.byte8);
    }
    for (const BinaryTexture& t : g.binaryTextures)
        Put16(out, t.texFlags);
    for (const BinaryTexture& t : g.binaryTextures)
        Put8(out, t.texRef);
    if (g.blitSlots)
        for (const BinaryTexture& t : g.binaryTextures)
            Put8(out, t.texBlitId);
    for (const BinaryConstant& c : g.constants)
        Put32(out, c.value1);
    for (const BinaryConstant& c : g.constants)
        Put32(out, c.value2);
    for (const BinaryConstant& c : g.constants) {
        out.insert(out.end(), c.name.begin(), c.name.end());
        Put8(out, 0);
    }
    for (const auto& pair : g.pairs)
        Put32(out, pair.first);
    for (const auto& pair : g.pairs)
        Put32(out, pair.second);
    if (!g.cloths.empty()) {
        Put32(out, uint32_t(g.cloths.size()));
        Put32(out, g.clothCount);
        PutBytes(out, g.cloths);
    }
    PutBytes(out, g.lightnings);
    for (const Geoset& s : g.geosets) {
        const uint32_t vertices = uint32_t(s.positions.size());
        const bool blend = g.blendAlways || s.groupLengths.size() > 1;
        uint32_t fvf = 0x1 | (blend ? 0x2 : 0) | (s.normals.empty() ? 0 : 0x4) |
                       (((1u << s.texCoords.size()) - 1) << 4) |
                       (s.secondSet.empty() ? 0 : 0x1000) | (s.thirdSet.empty() ? 0 : 0x2000);
        Put16(out, s.material);
        Put16(out, (s.flags & 0x20) ? 1 : 0);
        for (int level = 0; level < 3; ++level)
            Put32(out, uint32_t(s.indices.size()));
        Put32(out, vertices);
        Put32(out, fvf);
        Put32(out, uint32_t(s.groupLengths.size()));
        Put32(out, uint32_t(s.transformIds.size()));
        Put32(out, uint32_t(s.seams.size()));
        for (uint16_t i : s.indices)
            Put16(out, i);
        uint32_t group = 0, left = s.groupLengths.empty() ? 0 : s.groupLengths[0];
        for (uint32_t v = 0; v < vertices; ++v) {
            PutVecs(out, {s.positions[v]});
            if (blend) {
                while (!left && group + 1 < s.groupLengths.size())
                    left = s.groupLengths[++group];
                Put32(out, left ? group : 0);
                left -= left ? 1 : 0;
            }
            for (const std::vector<Vec3>* set : {&s.normals, &s.secondSet, &s.thirdSet})
                if (!set->empty())
                    PutVecs(out, {RoundTripUnitVector((*set)[v])});
            for (const auto& set : s.texCoords) {
                PutF32(out, TexCoordOf(TexCoordCodeOf(set[v].first)));
                PutF32(out, TexCoordOf(TexCoordCodeOf(set[v].second)));
            }
        }
        for (uint8_t n : s.groupTransformCounts)
            Put32(out, n);
        for (uint8_t id : s.transformIds)
            Put32(out, id);
        for (const Seam& seam : s.seams)
            for (uint32_t v : {seam.vertex, seam.key1, seam.key2})
                Put32(out, v);
    }
    for (const auto& [indices, vertices] : g.collisionLayers)
        PutCollisionLayer(out, indices, vertices);
    PutBytes(out, g.streaks);
    PutBytes(out, g.visObjects);
    PutBytes(out, g.clouds);
    return out;
}

// --- Part files for combining ------------------------------------------------------------

// A bone head as a composited skeleton keeps it before combining: the base
// position, then a flags word whose low byte is the parent (1-based, 0 the
// root).
inline std::array<uint8_t, 16> BoneHead(Vec3 base, uint32_t parent, uint32_t flags = 0) {
    Bytes out;
    PutF32(out, base.x);
    PutF32(out, base.y);
    PutF32(out, base.z);
    Put32(out, flags | parent);
    std::array<uint8_t, 16> head{};
    std::copy(out.begin(), out.end(), head.begin());
    return head;
}

// A composited skeleton of bones with the given parents (1-based, 0 the
// root), each at (index, 0, 0) with one translation key, and one sequence.
inline Skeleton PartSkeleton(const std::vector<uint32_t>& parents) {
    Skeleton s;
    s.extraFlags = 0x1;  // composited
    s.bounds = {{0, 20, 40, 0}};
    for (size_t i = 0; i < parents.size(); ++i) {
        BoneTrack track;
        track.head = BoneHead({float(i), 0, 0}, parents[i]);
        track.translationTimes = {0};
        track.translations = {{0, 0, 0}};
        s.boneTracks.push_back(track);
    }
    s.sequences = {{7, 0, 1000}};
    return s;
}

// An action point record: key, position, transform, visibility track.
inline std::array<uint8_t, 24> ActionPoint(uint32_t key, Vec3 at, uint32_t transform,
                                           uint32_t track = 0) {
    Bytes out;
    Put32(out, key);
    PutF32(out, at.x);
    PutF32(out, at.y);
    PutF32(out, at.z);
    Put32(out, transform);
    Put32(out, track);
    std::array<uint8_t, 24> point{};
    std::copy(out.begin(), out.end(), point.begin());
    return point;
}

// A geoset of a part file as combining wants it: normals (+z) and one
// texture set, the vertices' groups in runs of the given lengths.
inline Geoset PartGeoset(const std::vector<Vec3>& positions,
                         const std::vector<std::pair<float, float>>& uvs,
                         const std::vector<uint16_t>& indices,
                         const std::vector<uint16_t>& groupLengths,
                         const std::vector<uint8_t>& groupTransformCounts,
                         const std::vector<uint8_t>& transformIds, uint16_t material = 0) {
    Geoset s;
    s.material = material;
    s.positions = positions;
    s.normals.assign(positions.size(), Vec3{0, 0, 1});
    s.texCoords = {uvs};
    s.indices = indices;
    s.groupLengths = groupLengths;
    s.groupTransformCounts = groupTransformCounts;
    s.transformIds = transformIds;
    return s;
}

// A part file's geometry: group words always written, one layered material
// of one layer on texture path 0.
inline Geometry PartGeometry(std::vector<Geoset> geosets) {
    Geometry g;
    g.blendAlways = true;
    LayeredMaterial m;
    m.layers = {Layer{}};
    m.layers[0].texPathIndex = 0;
    g.layered = {m};
    g.geosets = std::move(geosets);
    return g;
}

// --- Name tables, lists and containers
// --------------------------------------------------------------

// A name table: u32 count, the names each ending in a 0 character.
inline Bytes NameTable(const std::vector<std::u16string>& names) {
    Bytes out;
    Put32(out, uint32_t(names.size()));
    for (const std::u16string& name : names) {
        for (char16_t ch : name)
            Put16(out, uint16_t(ch));
        Put16(out, 0);
    }
    return out;
}

// Chunk 3005: u32 version 1, then the name table of the animation files.
inline Bytes AnimList(const std::vector<std::u16string>& names) {
    Bytes out;
    Put32(out, 1);
    PutBytes(out, NameTable(names));
    return out;
}

// A chunked container of the type holding the chunks in order.
inline Bytes Container(unsigned type, const std::vector<std::pair<uint32_t, Bytes>>& chunks) {
    HRiff riff = RiffCreate(type);
    for (const auto& [id, bytes] : chunks) {
        TArray<uint8_t>* buffer = RiffLockChunkWrite(riff, id);
        for (uint8_t b : bytes)
            buffer->Add(b);
        RiffUnlockChunkWrite(riff, id);
    }
    TArray<uint8_t> out;
    RiffWrite(riff, &out);
    RiffClose(riff);
    return Bytes(out.Ptr(), out.Ptr() + out.Count());
}

// --- Small chunks
// ---------------------------------------------------------------------------------

// A name-table chunk of the compressed form (3003, 3004, 3008, 3009): u32
// version 1, then the table; the expanded chunks (4005, 4006, 4013, 4014)
// are NameTable alone.
inline Bytes CompressedNameChunk(const std::vector<std::u16string>& names) {
    return AnimList(names);
}

// Collision records (3002 and 4004): u32 version 2, u32 count, 16 bytes each.
inline Bytes CollisionChunk(const std::vector<std::array<uint8_t, 16>>& records) {
    Bytes out;
    Put32(out, 2);
    Put32(out, uint32_t(records.size()));
    for (const auto& record : records)
        out.insert(out.end(), record.begin(), record.end());
    return out;
}

// Collision plane groups (3007 and 4011): u32 version 1, u32 group count,
// per group {u32 kind, u32 plane count, planes of four f32}.
struct PlaneGroup {
    uint32_t kind;
    std::vector<std::array<float, 4>> planes;
};
inline Bytes PlaneGroupChunk(const std::vector<PlaneGroup>& groups) {
    Bytes out;
    Put32(out, 1);
    Put32(out, uint32_t(groups.size()));
    for (const PlaneGroup& group : groups) {
        Put32(out, group.kind);
        Put32(out, uint32_t(group.planes.size()));
        for (const auto& plane : group.planes)
            for (float f : plane)
                PutF32(out, f);
    }
    return out;
}

// Animated cameras (3006 and 4009): u32 version 1, u32 count, records of a
// 48-byte head (key at 0, the three key counts at 36, 40, 44) and the keys,
// times in float seconds.
struct Camera {
    uint32_t key;
    std::vector<std::pair<float, Vec3>> positions;
    std::vector<std::pair<float, std::array<float, 4>>> rotations;  // x, y, z, w
    std::vector<std::pair<float, float>> values;
};
inline Bytes CameraChunk(const std::vector<Camera>& cameras) {
    Bytes out;
    Put32(out, 1);
    Put32(out, uint32_t(cameras.size()));
    for (const Camera& c : cameras) {
        Put32(out, c.key);
        for (int i = 0; i < 8; ++i)
            Put32(out, 0);
        Put32(out, uint32_t(c.positions.size()));
        Put32(out, uint32_t(c.rotations.size()));
        Put32(out, uint32_t(c.values.size()));
        for (const auto& key : c.positions)
            PutF32(out, key.first);
        for (const auto& key : c.positions)
            Detail::PutVecs(out, {key.second});
        for (const auto& key : c.rotations)
            PutF32(out, key.first);
        for (const auto& key : c.rotations)
            for (float f : key.second)
                PutF32(out, f);
        for (const auto& key : c.values)
            PutF32(out, key.first);
        for (const auto& key : c.values)
            PutF32(out, key.second);
    }
    return out;
}

// The collision header 4012: version 1, the geometry's and the skeleton's
// class flags.
inline Bytes CollisionHeaderChunk(uint32_t geometryClass, uint32_t skeletonClass) {
    Bytes out;
    for (uint32_t v : {1u, geometryClass, skeletonClass})
        Put32(out, v);
    return out;
}

// The bounding cylinders 4007: version 1, count, the 16-byte records.
inline Bytes BoundsChunk(const std::vector<Bounds>& bounds) {
    Bytes out;
    Put32(out, 1);
    Put32(out, uint32_t(bounds.size()));
    for (const Bounds& b : bounds) {
        Put32(out, b.kind);
        PutF32(out, b.radius);
        PutF32(out, b.upper);
        PutF32(out, b.lower);
    }
    return out;
}

}  // namespace MdlWriter
