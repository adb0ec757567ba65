// Sound and Locations chunks for the map sound and location tests, seeds and
// benchmarks, written here from plain fields without the code under test:
// the Sound chunk (strip framing: header, defaults, emitters, end) and the
// Locations chunk in its raw form (strip framing, 11-byte entries) and its
// loaded form (tag and length framing, 16-byte entries).
#pragma once

#include "tests/TestUtil/Map/MapBytes.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace MapSoundLocChunk {

using MapBytes::Bytes;
using MapBytes::PutBytes;
using MapBytes::PutF32;
using MapBytes::PutU16;
using MapBytes::PutU32;
using MapBytes::PutU8;

constexpr uint32_t SOUND_MAGIC = 0x6D736E64;
constexpr uint32_t LOC_MAGIC = 0x090923F8;
constexpr uint16_t NONE = 0xFFFF;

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
        PutU32(&out, SOUND_MAGIC);
        PutU32(&out, version);
        PutU8(&out, 0);
        PutU16(&out, defaultSound);
        PutU16(&out, defaultSound2);
        PutU8(&out, 1);
        PutU16(&out, uint16_t(emitters.size()));
        for (const Emitter& e : emitters) {
            PutU16(&out, e.sound);
            PutU16(&out, e.sound2);
            PutU32(&out, uint32_t(e.x));
            PutU32(&out, uint32_t(e.y));
            PutU32(&out, e.inner);
            PutU32(&out, e.outer);
            PutU32(&out, e.middle);
        }
        PutU8(&out, 255);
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
    PutU32(&out, LOC_MAGIC);
    PutU32(&out, 0);
    for (const RawLocRecord& r : records) {
        PutU8(&out, r.tag);
        PutU16(&out, uint16_t(r.entries.size()));
        for (const RawLocation& e : r.entries) {
            PutF32(&out, e.x);
            PutF32(&out, e.y);
            PutU8(&out, e.angle);
            PutU16(&out, e.value);
        }
    }
    PutU8(&out, 255);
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
    PutU32(&out, LOC_MAGIC);
    PutU32(&out, 0);
    for (const LocRecord& r : records) {
        PutU8(&out, r.tag);
        PutU32(&out, uint32_t(2 + 16 * r.entries.size()));
        PutU16(&out, uint16_t(r.entries.size()));
        for (const Location& e : r.entries) {
            PutF32(&out, e.x);
            PutF32(&out, e.y);
            PutF32(&out, e.value);
            PutF32(&out, e.angle);
        }
    }
    PutU8(&out, 255);
    PutU32(&out, 0);
    return out;
}

}  // namespace MapSoundLocChunk
