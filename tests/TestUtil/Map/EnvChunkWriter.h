// Environment chunks for the environment tests, seeds and benchmarks,
// written here from plain fields without the code under test: the header,
// tables 0 to 7 with one default entry each, the global record, zones,
// tags, optional zone polygons and the end record, all in strip framing.
#pragma once

#include "tests/TestUtil/Map/MapBytes.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace EnvChunk {

using MapBytes::Bytes;
using MapBytes::PutBytes;
using MapBytes::PutF32;
using MapBytes::PutU16;
using MapBytes::PutU32;
using MapBytes::PutU8;

// The named constants and the tag bytes in Build are the whole format as these tests know it.
// Changing one changes every chunk they write.
constexpr uint32_t MAGIC = 0x92991030;
// Stands for "no reference" in the 16-bit fields: the default of the texture and name entries, and
// in Tag::zone the global record.
constexpr uint16_t NONE = 0xFFFF;

// The array reference takes exactly three bytes, so a colour of another length does not compile.
// The bytes go out in the order given.
inline void Rgb(Bytes* out, const uint8_t (&c)[3]) {
    out->insert(out->end(), c, c + 3);
}

struct Cloud {
    uint8_t opacity = 255, fade = 0;
    uint32_t altitude = 1600;
    uint8_t scale = 51, speed = 128;
    uint16_t texture = NONE;
};
struct Post {
    uint8_t level = 0, saturation = 255, tint = 0;
    uint8_t color[3] = {255, 255, 255};
};
// 19 bytes in the chunk. The haze distances are signed and Build casts them to uint32_t, which
// keeps the bit pattern: -1000 is written as 0xFFFFFC18.
struct Fog {
    uint8_t color[3] = {0x80, 0x80, 0x60};
    uint32_t start = 5000, end = 15000;
    int32_t hazeStart = -1000, hazeEnd = -1000;
};
struct Light {
    uint8_t ambient[3] = {0xFF, 0xC8, 0xC8};
    uint8_t ambientIntensity = 179;
    uint8_t sun[3] = {0x80, 0xFF, 0xFF};
    uint8_t sunIntensity = 205;
};
struct Sky {
    uint8_t domeScale = 255;
    uint16_t textures[3] = {NONE, NONE, NONE};
    uint16_t sunTexture = NONE;
    uint8_t hazeDistance = 0;
    uint16_t scrollX = 32768, scrollY = 32768;
    uint8_t sunSize = 0;
    uint8_t hazeHeight = 0;  // written only in the 16-byte form
};
// 57 bytes in the chunk: the 54 of these fields and three zero bytes that Build puts after the
// flags.
struct Water {
    uint8_t mode = 1, flags = 7;
    float altitude = 0.0f;
    float values[9] = {1, 1, 1, 1, 1, 1, 0.5f, 0, 0.5f};
    uint32_t absorption = 0xC080B0D0, surface = 0x60808080;
    uint16_t pattern = NONE, perturbation = NONE;
};
struct Wind {
    uint8_t azimuth = 0, elevation = 0, gust = 0, speed = 0;
};
// Group indices: cloud, post, fog, light, name, sky, water, wind.
struct Groups {
    // Positions in tables 0 to 7, in tag order. The default 0 picks each table's first entry,
    // which a default Chunk has.
    uint16_t index[8] = {};
};
struct Zone {
    Groups groups;
    int32_t x = 0, y = 0;
    uint32_t inner = 0, outer = 100;
};
// id and zone have no defaults, so a test has to set both.
struct Tag {
    uint16_t id;
    uint16_t zone;  // NONE: the global record
    uint8_t flags = 0;
};
// The point count is written as one byte, so points may hold at most 255 entries.
struct Polygon {
    uint16_t zone;
    std::vector<std::pair<float, float>> points;
};

struct Chunk {
    uint32_t version = 16;  // high half not 0: 16-byte sky entries
    // The number 1 does not convert to a Cloud, so these braces call the size constructor and make
    // one default entry. For names, a vector of uint16_t, the same braces list the elements: one
    // entry of value NONE.
    std::vector<Cloud> clouds{1};
    std::vector<Post> posts{1};
    std::vector<Fog> fogs{1};
    std::vector<Light> lights{1};
    std::vector<uint16_t> names{NONE};
    std::vector<Sky> skies{1};
    std::vector<Water> waters{1};
    std::vector<Wind> winds{1};
    Groups global;
    uint8_t sunAngle = 32;  // pi / 4
    std::vector<Zone> zones;
    std::vector<Tag> tags;
    // Unset leaves record 12 out; set but empty still writes it, with a count of 0.
    std::optional<std::vector<Polygon>> polygons;
    // A record written where tag 12 may stand (after the polygons, if any).
    std::optional<Bytes> beforeEnd;

    // Writes the records in ascending tag order, with no tag 10. Group and zone indices are not
    // checked against the table sizes, so a test can write a reference to an entry that does not
    // exist. A default Chunk comes to 178 bytes: 8 of header, 145 for the eight tables, 18 for the
    // global record, 3 each for the empty zones and tags, 1 for the end.
    Bytes Build() const {
        Bytes out;
        PutU32(&out, MAGIC);
        PutU32(&out, version);
        // Each table is a tag byte, a 16-bit count and its entries back to back. No byte length is
        // stored, so an entry one byte too long or short shifts everything after it.
        PutU8(&out, 0);
        PutU16(&out, uint16_t(clouds.size()));
        for (const Cloud& c : clouds) {
            PutU8(&out, c.opacity);
            PutU8(&out, c.fade);
            PutU32(&out, c.altitude);
            PutU8(&out, c.scale);
            PutU8(&out, c.speed);
            PutU16(&out, c.texture);
        }
        PutU8(&out, 1);
        PutU16(&out, uint16_t(posts.size()));
        for (const Post& p : posts) {
            PutU8(&out, p.level);
            PutU8(&out, p.saturation);
            PutU8(&out, p.tint);
            Rgb(&out, p.color);
        }
        PutU8(&out, 2);
        PutU16(&out, uint16_t(fogs.size()));
        for (const Fog& f : fogs) {
            Rgb(&out, f.color);
            PutU32(&out, f.start);
            PutU32(&out, f.end);
            PutU32(&out, uint32_t(f.hazeStart));
            PutU32(&out, uint32_t(f.hazeEnd));
        }
        PutU8(&out, 3);
        PutU16(&out, uint16_t(lights.size()));
        for (const Light& l : lights) {
            Rgb(&out, l.ambient);
            PutU8(&out, l.ambientIntensity);
            Rgb(&out, l.sun);
            PutU8(&out, l.sunIntensity);
        }
        PutU8(&out, 4);
        PutU16(&out, uint16_t(names.size()));
        for (uint16_t n : names)
            PutU16(&out, n);
        PutU8(&out, 5);
        PutU16(&out, uint16_t(skies.size()));
        for (const Sky& s : skies) {
            PutU8(&out, s.domeScale);
            for (uint16_t t : s.textures)
                PutU16(&out, t);
            PutU16(&out, s.sunTexture);
            PutU8(&out, s.hazeDistance);
            PutU16(&out, s.scrollX);
            PutU16(&out, s.scrollY);
            PutU8(&out, s.sunSize);
            // Version 16 shifts to 0 and gives 15-byte entries; 0x10010 shifts to 1 and adds the
            // sixteenth byte.
            if (version >> 16)
                PutU8(&out, s.hazeHeight);
        }
        PutU8(&out, 6);
        PutU16(&out, uint16_t(waters.size()));
        for (const Water& w : waters) {
            PutU8(&out, w.mode);
            PutU8(&out, w.flags);
            out.insert(out.end(), 3, 0);
            PutF32(&out, w.altitude);
            for (float v : w.values)
                PutF32(&out, v);
            PutU32(&out, w.absorption);
            PutU32(&out, w.surface);
            PutU16(&out, w.pattern);
            PutU16(&out, w.perturbation);
        }
        PutU8(&out, 7);
        PutU16(&out, uint16_t(winds.size()));
        for (const Wind& w : winds) {
            PutU8(&out, w.azimuth);
            PutU8(&out, w.elevation);
            PutU8(&out, w.gust);
            PutU8(&out, w.speed);
        }
        // The global record has no count: eight indices and the sun angle follow the tag directly.
        PutU8(&out, 8);
        for (uint16_t i : global.index)
            PutU16(&out, i);
        PutU8(&out, sunAngle);
        PutU8(&out, 9);
        PutU16(&out, uint16_t(zones.size()));
        for (const Zone& z : zones) {
            for (uint16_t i : z.groups.index)
                PutU16(&out, i);
            PutU32(&out, uint32_t(z.x));
            PutU32(&out, uint32_t(z.y));
            PutU32(&out, z.inner);
            PutU32(&out, z.outer);
        }
        PutU8(&out, 11);
        PutU16(&out, uint16_t(tags.size()));
        for (const Tag& t : tags) {
            PutU16(&out, t.id);
            PutU16(&out, t.zone);
            PutU8(&out, t.flags);
        }
        if (polygons) {
            PutU8(&out, 12);
            PutU16(&out, uint16_t(polygons->size()));
            for (const Polygon& p : *polygons) {
                PutU8(&out, uint8_t(p.points.size()));
                PutU16(&out, p.zone);
                for (auto [x, y] : p.points) {
                    PutF32(&out, x);
                    PutF32(&out, y);
                }
            }
        }
        // Copied as it stands, so the bytes must bring their own tag and any count.
        if (beforeEnd)
            out.insert(out.end(), beforeEnd->begin(), beforeEnd->end());
        PutU8(&out, 255);
        return out;
    }
};

// Every group index of a record set to i.
inline Groups AllGroups(uint16_t i) {
    // Covers the name group too, so for i above 0 all eight tables need an entry i if the
    // references are to resolve.
    Groups g;
    for (uint16_t& v : g.index)
        v = i;
    return g;
}
// Only one group (0 cloud .. 7 wind) at entry i.
inline Groups OneGroup(uint32_t group, uint16_t i) {
    // The other seven groups stay at entry 0: OneGroup(5, 2) gives 0, 0, 0, 0, 0, 2, 0, 0. The
    // group must be below 8, as it indexes the array unchecked.
    Groups g;
    g.index[group] = i;
    return g;
}

}  // namespace EnvChunk
