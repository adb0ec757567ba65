// Props and collision chunks for the map tests, seeds and benchmarks,
// written here from plain fields without the code under test: the props
// chunk at the strip stage (1-byte tags, 20-byte records, relative
// footprints) and the bloat stage (tags with lengths, 48-byte records,
// collision records 1 to 3), and the collision-objects chunk.
#pragma once

#include "tests/TestUtil/Map/MapBytes.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace PropsChunk {

using MapBytes::Bytes;
using MapBytes::PutBytes;
using MapBytes::PutF32;
using MapBytes::PutTaggedRecord;
using MapBytes::PutU16;
using MapBytes::PutU32;
using MapBytes::PutU8;

// PutU32 writes the low byte first, so a props chunk opens with the bytes 92 33 58 39.
constexpr uint32_t MAGIC = 0x39583392;
constexpr uint32_t COLL_MAGIC = 0xfa9a8550;

using Pairs = std::vector<std::pair<uint16_t, uint16_t>>;

// The fixed part takes 2 + 12 + 6 = 20 bytes, the last of them the footprint count; each footprint
// point adds 4.
struct StripProp {
    uint16_t name = 0;
    float x = 0, y = 0, z = 0;
    uint8_t a = 0, b = 0, c = 0;
    uint8_t scale = 128;
    uint8_t flags = 0;
    std::vector<std::pair<int16_t, int16_t>> footprint;
};

// Strip records carry no length, so a reader finds the next tag only by knowing the layout and
// counts of the current record. Build writes tag 0, then the optional 4 and 6, then 0xff.
struct Strip {
    uint8_t version = 17;
    std::vector<StripProp> props;
    Pairs keys;                     // {key, prop}
    // Unset leaves record 6 out; an empty list still writes it with a count of zero.
    std::optional<Pairs> textures;  // {prop, name}
    // False drops record 4 even if keys has entries, while true with no keys writes the tag and a
    // zero count.
    bool withKeys = true;

    Bytes Build() const {
        Bytes out;
        PutU32(&out, MAGIC);
        PutU8(&out, version);
        PutU8(&out, 0);
        PutU16(&out, uint16_t(props.size()));
        for (const StripProp& p : props) {
            PutU16(&out, p.name);
            PutF32(&out, p.x);
            PutF32(&out, p.y);
            PutF32(&out, p.z);
            // The footprint count is a single byte: 256 points would be written as 0 with all
            // their data still following, so keep to 255 at most.
            for (uint8_t v : {p.a, p.b, p.c, p.scale, p.flags, uint8_t(p.footprint.size())})
                PutU8(&out, v);
            for (auto [dx, dy] : p.footprint) {
                // The cast keeps the two's complement bits, so an offset of -1 is stored as ff ff.
                PutU16(&out, uint16_t(dx));
                PutU16(&out, uint16_t(dy));
            }
        }
        if (withKeys) {
            PutU8(&out, 4);
            PutU16(&out, uint16_t(keys.size()));
            for (auto [k, p] : keys) {
                PutU16(&out, k);
                PutU16(&out, p);
            }
        }
        if (textures) {
            PutU8(&out, 6);
            PutU8(&out, 0);
            PutU16(&out, uint16_t(textures->size()));
            for (auto [p, n] : *textures) {
                PutU16(&out, p);
                PutU16(&out, n);
            }
        }
        PutU8(&out, 0xff);
        return out;
    }
};

// The default up and forward vectors are of unit length and at right angles, so a test that sets
// only a position still gets a proper orientation.
struct BloatProp {
    uint16_t name = 0;
    float position[3] = {0, 0, 0};
    float up[3] = {0, 0, -1};
    float forward[3] = {0, 1, 0};
    float scale = 1.0f;
    float radius = 0.0f;
    uint8_t flags = 0;
    std::vector<std::pair<float, float>> footprint;
};

// The 48-byte records of props, each followed by its footprint.
inline Bytes PropRecords(const std::vector<BloatProp>& props) {
    Bytes body;
    for (const BloatProp& p : props) {
        PutU16(&body, p.name);
        // Nine floats in this order; with the name (2), scale and radius (8) and the two closing
        // bytes they make up the 48.
        for (const float* v : {p.position, p.up, p.forward})
            for (int i = 0; i < 3; ++i)
                PutF32(&body, v[i]);
        PutF32(&body, p.scale);
        PutF32(&body, p.radius);
        PutU8(&body, p.flags);
        PutU8(&body, uint8_t(p.footprint.size()));
        for (auto [x, y] : p.footprint) {
            PutF32(&body, x);
            PutF32(&body, y);
        }
    }
    return body;
}

// Written field by field as 24 bytes, so padding in the struct never reaches the chunk.
struct CollisionPoint {
    float x = 0, y = 0, z = 0;
    uint32_t chain = 0;
    uint32_t flags = 0;
    uint16_t portal = 0;
    uint16_t link = 0;
};

// Each record is first gathered in body, because its length has to be written ahead of its data.
// Records 0 to 4 are present even when their lists are empty; only record 6 is optional.
struct Bloat {
    uint8_t version = 17;
    std::vector<BloatProp> props;
    std::vector<CollisionPoint> collision;
    std::vector<uint16_t> chains;
    std::vector<std::pair<float, float>> portals;
    Pairs keys;
    std::optional<Pairs> textures;

    Bytes Build() const {
        Bytes out;
        PutU32(&out, MAGIC);
        PutU8(&out, version);
        Bytes body;
        // The count belongs to the body, so the record's length covers it: one prop without
        // footprint gives 2 + 48 = 50, and two footprint points raise that to 66.
        PutU16(&body, uint16_t(props.size()));
        PutBytes(&body, PropRecords(props));
        PutTaggedRecord(&out, 0, body);
        // The buffer is reused; without the clear, the next record would begin with the props
        // again.
        body.clear();
        // Records 1 to 3 have 32-bit counts, unlike the 16-bit ones of records 0, 4 and 6.
        PutU32(&body, uint32_t(collision.size()));
        for (const CollisionPoint& c : collision) {
            PutF32(&body, c.x);
            PutF32(&body, c.y);
            PutF32(&body, c.z);
            PutU32(&body, c.chain);
            PutU32(&body, c.flags);
            PutU16(&body, c.portal);
            PutU16(&body, c.link);
        }
        PutTaggedRecord(&out, 1, body);
        body.clear();
        // Three chains give a body of 4 + 3 * 2 = 10 bytes.
        PutU32(&body, uint32_t(chains.size()));
        for (uint16_t c : chains)
            PutU16(&body, c);
        PutTaggedRecord(&out, 2, body);
        body.clear();
        PutU32(&body, uint32_t(portals.size()));
        for (auto [x, y] : portals) {
            PutF32(&body, x);
            PutF32(&body, y);
        }
        PutTaggedRecord(&out, 3, body);
        body.clear();
        PutU16(&body, uint16_t(keys.size()));
        for (auto [k, p] : keys) {
            PutU16(&body, k);
            PutU16(&body, p);
        }
        PutTaggedRecord(&out, 4, body);
        if (textures) {
            body.clear();
            PutU8(&body, 0);
            PutU16(&body, uint16_t(textures->size()));
            for (auto [p, n] : *textures) {
                PutU16(&body, p);
                PutU16(&body, n);
            }
            PutTaggedRecord(&out, 6, body);
        }
        // The end record also has a length, so the chunk closes with ff 00 00 00 00 where the
        // strip form has a lone ff.
        PutTaggedRecord(&out, 0xff, {});
        return out;
    }
};

// The collision-objects chunk: objects of {x, y, flags} points; t defaults
// to the points given.
struct CollPoint {
    int32_t x;
    int32_t y;
    uint8_t flags;
};
// There are no tags and no end mark; the counts alone delimit the data. Objects of 4 and 3 points
// take 9 header bytes, then 1 + 36 and 1 + 27, 74 in all.
inline Bytes Collision(const std::vector<std::vector<CollPoint>>& objects, int total = -1,
                       uint8_t version = 0) {
    Bytes out;
    PutU32(&out, COLL_MAGIC);
    PutU8(&out, version);
    PutU16(&out, uint16_t(objects.size()));
    size_t points = 0;
    for (const auto& object : objects)
        points += object.size();
    // Only a negative total selects the sum, 7 for objects of 4 and 3 points. Zero or more is
    // written as given, which lets a test state a total that disagrees with the objects.
    PutU16(&out, uint16_t(total < 0 ? points : size_t(total)));
    for (const auto& object : objects) {
        PutU8(&out, uint8_t(object.size()));
        for (const CollPoint& p : object) {
            PutU32(&out, uint32_t(p.x));
            PutU32(&out, uint32_t(p.y));
            PutU8(&out, p.flags);
        }
    }
    return out;
}

}  // namespace PropsChunk
