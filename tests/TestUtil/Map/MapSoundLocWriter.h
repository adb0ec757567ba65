// Sound and Locations chunks for the map sound and location tests, seeds and
// benchmarks, written here from plain fields without the code under test:
// the Sound chunk (strip framing: header, defaults, emitters, end) and the
// Locations chunk in its raw form (strip framing, 11-byte entries) and its
// loaded form (tag and length framing, 16-byte entries).
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace MapSoundLocChunk {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t SOUND_MAGIC = 0x6D736E64;
constexpr uint32_t LOC_MAGIC = 0x090923F8;
constexpr uint16_t NONE = 0xFFFF;

inline void U8(Bytes* out, uint8_t v) {
    out->push_back(v);
}
inline void U16(Bytes* out, uint16_t v) {
    out->push_back(uint8_t(v));
    out->push_back(uint8_t(v >> 8));
}
inline void U32(Bytes* out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out->push_back(uint8_t(v >> (8 * i)));
}
inline void F32(Bytes* out, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    U32(out, bits);
}

struct Emitter {
    uint16_t sound = NONE;
    uint16_t sound2 = NONE;
    int32_t x = 0, y = 0;
    uint32_t inner = 10, outer = 100, middle = 50;
};

struct SoundChunk {
    uint32_t version = 2;
    uint16_t defaultSound = NONE;
    uint16_t defaultSound2 = NONE;
    std::vector<Emitter> emitters;

    Bytes Build() const {
        Bytes out;
        U32(&out, SOUND_MAGIC);
        U32(&out, version);
        U8(&out, 0);
        U16(&out, defaultSound);
        U16(&out, defaultSound2);
        U8(&out, 1);
        U16(&out, uint16_t(emitters.size()));
        for (const Emitter& e : emitters) {
            U16(&out, e.sound);
            U16(&out, e.sound2);
            U32(&out, uint32_t(e.x));
            U32(&out, uint32_t(e.y));
            U32(&out, e.inner);
            U32(&out, e.outer);
            U32(&out, e.middle);
        }
        U8(&out, 255);
        return out;
    }
};

struct RawLocation {
    float x = 0, y = 0;
    uint8_t angle = 0;
    uint16_t value = 0;
};
struct RawLocRecord {
    uint8_t tag = 0;
    std::vector<RawLocation> entries;
};

// The raw form: strip framing, 11-byte entries.
inline Bytes LocRaw(const std::vector<RawLocRecord>& records) {
    Bytes out;
    U32(&out, LOC_MAGIC);
    U32(&out, 0);
    for (const RawLocRecord& r : records) {
        U8(&out, r.tag);
        U16(&out, uint16_t(r.entries.size()));
        for (const RawLocation& e : r.entries) {
            F32(&out, e.x);
            F32(&out, e.y);
            U8(&out, e.angle);
            U16(&out, e.value);
        }
    }
    U8(&out, 255);
    return out;
}

struct Location {
    float x = 0, y = 0, value = 0, angle = 0;
};
struct LocRecord {
    uint8_t tag = 0;
    std::vector<Location> entries;
};

// The loaded form: tag and length framing, 16-byte entries.
inline Bytes LocLoaded(const std::vector<LocRecord>& records) {
    Bytes out;
    U32(&out, LOC_MAGIC);
    U32(&out, 0);
    for (const LocRecord& r : records) {
        U8(&out, r.tag);
        U32(&out, uint32_t(2 + 16 * r.entries.size()));
        U16(&out, uint16_t(r.entries.size()));
        for (const Location& e : r.entries) {
            F32(&out, e.x);
            F32(&out, e.y);
            F32(&out, e.value);
            F32(&out, e.angle);
        }
    }
    U8(&out, 255);
    U32(&out, 0);
    return out;
}

}  // namespace MapSoundLocChunk
