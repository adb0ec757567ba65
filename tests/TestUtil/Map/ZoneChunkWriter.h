// Zones chunks for the zones tests, seeds and benchmarks, written here from
// plain fields without the code under test: the strip form the archive
// ships (names of definitions, height codes, no coverage) and the bloat form
// the client loads (coverage offsets, rectangles and bytes given as they
// are), and the dependency list of model names that goes with them.
#pragma once

#include <cmath>
#include "tests/TestUtil/Map/MapBytes.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ZoneChunk {

using MapBytes::Bytes;
using MapBytes::PutBytes;
using MapBytes::PutF32;
using MapBytes::PutTaggedRecord;
using MapBytes::PutU16;
using MapBytes::PutU32;
using MapBytes::PutU8;

constexpr uint32_t MAGIC = 0x59220320;
constexpr uint32_t VERSION = 10;

struct Layer {
    uint32_t sizeClass = 1;
    float spacing = 20.0f;
    float clearance = 0.0f;
    float density = 1.0f;
    float scale = 0.25f;
    uint8_t pattern = 0;
    std::vector<float> cumProb = {1.0f};  // one per model
    std::vector<uint32_t> flags = {0};    // one per model
    std::optional<uint32_t> modelCount;   // written instead of the models' count
};

struct Def {
    uint32_t id = 1;
    std::u16string name = u"def";  // strip stage only
    std::vector<Layer> layers = {Layer{}};
    std::optional<uint32_t> modelCount;  // D written instead of the layers' sum

    uint32_t Models() const {
        uint32_t d = 0;
        for (const Layer& layer : layers)
            d += uint32_t(layer.cumProb.size());
        return d;
    }
    // The 25A + 8D bytes of per-layer and per-model arrays.
    Bytes Arrays() const {
        Bytes out;
        for (const Layer& l : layers)
            PutU32(&out, l.sizeClass);
        for (const Layer& l : layers)
            PutF32(&out, l.spacing);
        for (const Layer& l : layers)
            PutF32(&out, l.clearance);
        for (const Layer& l : layers)
            PutF32(&out, l.density);
        for (const Layer& l : layers)
            PutF32(&out, l.scale);
        for (const Layer& l : layers)
            PutU8(&out, l.pattern);
        for (const Layer& l : layers)
            PutU32(&out, l.modelCount.value_or(uint32_t(l.cumProb.size())));
        for (const Layer& l : layers)
            for (float p : l.cumProb)
                PutF32(&out, p);
        for (const Layer& l : layers)
            for (uint32_t f : l.flags)
                PutU32(&out, f);
        return out;
    }
    void Head(Bytes* out) const {
        PutU32(out, uint32_t(layers.size()));
        PutU32(out, modelCount.value_or(Models()));
    }
};

struct Models {
    std::vector<uint32_t> nameIndices;
    std::vector<uint8_t> sizeCodes;  // 4 bits each, one per model

    Bytes Body() const {
        Bytes out;
        PutU8(&out, uint8_t(nameIndices.size()));
        for (uint32_t index : nameIndices)
            PutU32(&out, index);
        for (size_t i = 0; i < sizeCodes.size(); i += 2)
            PutU8(&out, uint8_t((sizeCodes[i] & 15) |
                                (i + 1 < sizeCodes.size() ? (sizeCodes[i + 1] & 15) << 4 : 0)));
        return out;
    }
};

using Vertices = std::vector<std::pair<float, float>>;

struct Zone {
    uint32_t defId = 1;
    uint8_t seed = 0;
    float height = 0.0f;      // bloat stage
    uint16_t heightCode = 0;  // strip stage
    Vertices vertices;
    uint32_t coverageOffset = 0;  // bloat stage
    int32_t rect[4] = {0, 0, 0, 0};
    std::optional<uint32_t> vertexCount;  // written instead of the vertices' count

    void Polygon(Bytes* out) const {
        PutU32(out, vertexCount.value_or(uint32_t(vertices.size())));
        for (const auto& [x, y] : vertices) {
            PutF32(out, x);
            PutF32(out, y);
        }
    }
};

// Zone polygons run clockwise (x right, y up): the interior lies on the
// right of each edge.
// An axis-aligned rectangle as a polygon.
inline Vertices Box(float x0, float y0, float x1, float y1) {
    return {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
}
// A regular polygon of n vertices.
inline Vertices Regular(unsigned n, float cx, float cy, float r) {
    Vertices out;
    for (unsigned i = 0; i < n; ++i) {
        const double a = -2.0 * 3.14159265358979323846 * i / n;
        out.emplace_back(float(cx + r * std::cos(a)), float(cy + r * std::sin(a)));
    }
    return out;
}

// The names as a dependency list: each zero-terminated, closed by an empty one.
inline std::u16string Names(const std::vector<std::u16string>& names) {
    std::u16string out;
    for (const std::u16string& name : names) {
        out += name;
        out.push_back(0);
    }
    out.push_back(0);
    return out;
}

struct Bloat {
    std::vector<Def> defs;
    Models models;
    std::vector<Zone> zones;
    Bytes coverage;
    uint32_t version = VERSION;

    Bytes Build() const {
        Bytes out;
        PutU32(&out, MAGIC);
        PutU32(&out, version);
        Bytes body;
        PutU32(&body, uint32_t(defs.size()));
        for (const Def& def : defs) {
            PutU32(&body, def.id);
            def.Head(&body);
            PutBytes(&body, def.Arrays());
        }
        PutTaggedRecord(&out, 1, body);
        PutTaggedRecord(&out, 2, models.Body());
        body.clear();
        PutU32(&body, uint32_t(zones.size()));
        for (const Zone& zone : zones) {
            PutU32(&body, zone.defId);
            PutU8(&body, zone.seed);
            PutF32(&body, zone.height);
            zone.Polygon(&body);
            PutU32(&body, zone.coverageOffset);
            for (int32_t v : zone.rect)
                PutU32(&body, uint32_t(v));
        }
        PutTaggedRecord(&out, 3, body);
        PutTaggedRecord(&out, 4, coverage);
        PutTaggedRecord(&out, 255, {});
        return out;
    }
};

struct Strip {
    std::vector<Def> defs;
    Models models;
    std::vector<Zone> zones;

    Bytes Build() const {
        Bytes out;
        PutU32(&out, MAGIC);
        PutU8(&out, uint8_t(VERSION));
        PutU8(&out, 1);
        PutU32(&out, 0);  // skipped
        PutU32(&out, uint32_t(defs.size()));
        for (const Def& def : defs) {
            PutU32(&out, def.id);
            for (char16_t c : def.name)
                PutU16(&out, c);
            PutU16(&out, 0);
            def.Head(&out);
            PutBytes(&out, def.Arrays());
        }
        PutTaggedRecord(&out, 2, models.Body());
        PutU8(&out, 3);
        PutU32(&out, 0);  // skipped
        PutU32(&out, uint32_t(zones.size()));
        for (const Zone& zone : zones) {
            PutU32(&out, zone.defId);
            PutU8(&out, zone.seed);
            PutU16(&out, zone.heightCode);
            zone.Polygon(&out);
        }
        PutTaggedRecord(&out, 255, {});
        return out;
    }
};

}  // namespace ZoneChunk
