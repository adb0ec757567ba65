// Map data files for the map tests and seeds: containers with any type
// byte, chunks by kind, stage and chunk type, the header, parameters,
// mission, light and dependency-list chunks, and tagged component records
// at any stage. Everything is little-endian bytes built here; nothing is
// read back through the code under test.
#pragma once

#include "Base/Rtl/Riff.h"
#include "tests/TestUtil/Map/EnvChunkWriter.h"
#include "tests/TestUtil/Map/MapSoundLocWriter.h"
#include "tests/TestUtil/Map/PropsChunkWriter.h"
#include "tests/TestUtil/Map/SightChunkWriter.h"
#include "tests/TestUtil/Map/TrnDataWriter.h"
#include "tests/TestUtil/Map/WaterChunkWriter.h"
#include "tests/TestUtil/Map/ZoneChunkWriter.h"

#include "tests/TestUtil/Map/MapBytes.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace MapFile {

using MapBytes::Bytes;
using MapBytes::PutBytes;
using MapBytes::PutF32;
using MapBytes::PutU16;
using MapBytes::PutU32;
using MapBytes::PutU8;

// A chunk id: kind | chunk type << 24 | stage << 28.
inline uint32_t ChunkId(uint32_t kind, uint32_t stage = 2, uint32_t chunkType = 0) {
    return kind | chunkType << 24 | stage << 28;
}

// A tagged record: tag, and at raw and bloat (stage 0, 2) the body's length.
inline Bytes Record(uint32_t stage, uint8_t tag, const Bytes& body) {
    Bytes out = {tag};
    if (stage != 1)
        PutU32(&out, uint32_t(body.size()));
    PutBytes(&out, body);
    return out;
}
inline Bytes EndRecord(uint32_t stage) {
    return Record(stage, 0xff, {});
}

inline Bytes Header(uint32_t version = 3, uint32_t magic = 0x39871124) {
    Bytes out;
    PutU32(&out, magic);
    PutU32(&out, version);
    return out;
}

// A parameters chunk whose key words are stored as given (already XORed).
inline Bytes Params(float x0, float y0, float x1, float y1, uint32_t flags = 0x03000000,
                    const uint32_t (&storedKey)[4] = {0, 0, 0, 0}) {
    Bytes out;
    PutU32(&out, 0x5943eeef);
    PutU8(&out, 2);
    for (float v : {x0, y0, x1, y1})
        PutF32(&out, v);
    PutU32(&out, flags);
    for (uint32_t k : storedKey)
        PutU32(&out, k);
    return out;
}
// A map of cx x cy chunks around the origin.
inline Bytes ParamsChunks(unsigned cx, unsigned cy, uint32_t flags = 0x03000000) {
    float x0 = 0.0f - float(cx / 2) * 3072.0f, y0 = 0.0f - float(cy / 2) * 3072.0f;
    return Params(x0, y0, x0 + float(cx) * 3072.0f, y0 + float(cy) * 3072.0f, flags);
}

struct Start {
    int32_t x;
    int32_t y;
    int8_t angle;
    uint32_t value;
};
inline Bytes Mission(float eyeZ, const std::vector<Start>& list0 = {},
                     const std::vector<Start>& list1 = {},
                     const std::vector<std::pair<float, float>>& list2 = {}) {
    Bytes out;
    PutU32(&out, 0x40010020);
    PutU8(&out, 10);
    for (float v : {1.0f, 2.0f, eyeZ, 4.0f, 5.0f, 6.0f})
        PutF32(&out, v);
    for (const auto* list : {&list0, &list1}) {
        PutU16(&out, uint16_t(list->size()));
        for (const Start& s : *list) {
            PutU32(&out, uint32_t(s.x));
            PutU32(&out, uint32_t(s.y));
            PutU8(&out, uint8_t(s.angle));
            PutU32(&out, s.value);
        }
    }
    PutU16(&out, uint16_t(list2.size()));
    for (auto [x, y] : list2) {
        PutF32(&out, x);
        PutF32(&out, y);
    }
    return out;
}

struct Light {
    int32_t x, y, z;
    uint32_t rangeStart, rangeEnd;
    uint32_t rgb;  // low three bytes
    uint8_t intensity;
};
inline Bytes Lights(const std::vector<Light>& lights, uint8_t version = 2) {
    Bytes out;
    PutU32(&out, 0x4554494c);
    PutU8(&out, version);
    PutU16(&out, uint16_t(lights.size()));
    for (const Light& l : lights) {
        for (uint32_t v : {uint32_t(l.x), uint32_t(l.y), uint32_t(l.z), l.rangeStart, l.rangeEnd})
            PutU32(&out, v);
        PutU8(&out, uint8_t(l.rgb));
        PutU8(&out, uint8_t(l.rgb >> 8));
        PutU8(&out, uint8_t(l.rgb >> 16));
        PutU8(&out, l.intensity);
    }
    return out;
}

// A dependency list; the last name without its terminator when asked.
inline Bytes Names(const std::vector<std::u16string>& names, uint32_t signature = 0x29939830,
                   uint8_t version = 1, bool terminateLast = true) {
    Bytes out;
    PutU32(&out, signature);
    PutU8(&out, version);
    for (size_t i = 0; i < names.size(); ++i) {
        for (char16_t c : names[i])
            PutU16(&out, uint16_t(c));
        if (terminateLast || i + 1 < names.size())
            PutU16(&out, 0);
    }
    return out;
}

// A container: signature, type byte, chunks in the order added.
class CBuilder {
public:
    explicit CBuilder(uint8_t type = 3) : m_type(type) {}

    CBuilder& Chunk(uint32_t kind, Bytes data, uint32_t stage = 2, uint32_t chunkType = 0) {
        m_chunks.emplace_back(ChunkId(kind, stage, chunkType), std::move(data));
        return *this;
    }
    CBuilder& Depends(uint32_t kind, const std::vector<std::u16string>& names, uint32_t stage = 2) {
        return Chunk(kind, Names(names), stage, 1);
    }
    Bytes Build() const {
        Bytes out;
        PutU32(&out, RIFF_SIGNATURE);
        PutU8(&out, m_type);
        for (const auto& [id, data] : m_chunks) {
            PutU32(&out, id);
            PutU32(&out, uint32_t(data.size()));
            PutBytes(&out, data);
        }
        return out;
    }

private:
    uint8_t m_type;
    std::vector<std::pair<uint32_t, Bytes>> m_chunks;
};

// Kinds of the map file's chunks.
enum Kind : uint32_t {
    HEADER = 0,
    TERRAIN = 2,
    ZONES = 3,
    PROPS = 4,
    WATER = 6,
    MISSION = 7,
    PATH = 8,
    ENVIRONMENT = 9,
    LOCATIONS = 10,
    PARAMS = 12,
    COLLISION = 14,
    LIGHT = 15,
    SHORE = 16,
    SIGHT = 17,
    SOUND = 18,
    CUBEMAP = 19,
    VISDATA = 20,
    OCCLUDERS = 21,
    PATHEXT = 22,
};

// The bloat-stage terrain chunk of a flat map of cx x cy chunks.
inline Bytes FlatTerrain(unsigned cx, unsigned cy) {
    return TrnData::Bloat::Flat(cx, cy).Build();
}

// An occluders chunk without occluders: header and end record.
inline Bytes EmptyOccluders() {
    Bytes b;
    PutU32(&b, 0x46554342);
    PutU32(&b, 1);
    b.push_back(255);
    return b;
}

// A cube-map chunk without samples: header, an empty sample record and the
// end record.
inline Bytes EmptyCubeMaps() {
    Bytes b;
    PutU32(&b, 0x45425543);
    PutU32(&b, 2);
    PutBytes(&b, {0, 0, 0, 255});
    return b;
}

// Visibility data over cx x cy chunks without a record (bias 240).
inline Bytes EmptyVisData(unsigned cx, unsigned cy) {
    Bytes b;
    PutU32(&b, 0x44534956);
    PutU32(&b, 0);
    PutU32(&b, 0x43700000);
    PutU32(&b, cx * cy * 4);
    for (unsigned i = 0; i < cx * cy; ++i)
        PutU32(&b, 0xFFFFFFFF);
    return b;
}

// The bloat-stage Path chunk of one terrain plane without trapezoids
// (nothing is walkable): header, no seed points, the plane's ten records,
// the prop list, an empty obstacle grid, the checksum and the end record.
inline Bytes EmptyPathChunk() {
    Bytes out;
    PutU32(&out, 0xEEFE704C);
    PutU32(&out, 12);
    PutU32(&out, 1);
    PutBytes(&out, Record(2, 7, {0, 0}));
    Bytes planes;
    PutU32(&planes, 1);
    PutBytes(&planes, Record(2, 0, Bytes(32, 0)));
    for (uint8_t tag : {11, 1, 2})
        PutBytes(&planes, Record(2, tag, {}));
    PutBytes(&planes, Record(2, 3, {2}));
    for (uint8_t tag : {4, 5, 6, 10, 9})
        PutBytes(&planes, Record(2, tag, {}));
    PutBytes(&out, Record(2, 8, planes));
    PutBytes(&out, Record(2, 12, {1, 0, 0xFF, 0xFF}));
    PutBytes(&out, Record(2, 13, Bytes(6, 0)));
    PutBytes(&out, Record(2, 14, Bytes(5, 0)));
    PutBytes(&out, EndRecord(2));
    return out;
}

// A bloat-form sight chunk of one empty root node: nothing blocks.
inline Bytes EmptySight() {
    SightChunk::Chunk chunk;
    chunk.nodes.resize(1);
    return chunk.Build().bytes;
}

// A client map with every kind of the client list present: header,
// parameters of cx x cy chunks, a light, a mission, a flat terrain and a
// small body (one record and the end record) for every other kind (an empty
// environment, empty zones, props, cube maps, shores, path, occluders, sounds,
// locations, sight and visibility data where those are read), with a dependency
// list for the terrain. terrain: the terrain chunk's body (empty: flat);
// path: the path chunk's body (empty: nothing walkable).
inline CBuilder EveryKind(unsigned cx = 2, unsigned cy = 2, const Bytes& terrain = {},
                          const Bytes& path = {}) {
    CBuilder b;
    b.Chunk(HEADER, Header()).Chunk(PARAMS, ParamsChunks(cx, cy));
    b.Chunk(TERRAIN, terrain.empty() ? FlatTerrain(cx, cy) : terrain);
    for (uint32_t kind : {PROPS, ZONES, COLLISION, CUBEMAP, WATER, PATH, ENVIRONMENT, LOCATIONS,
                          SHORE, SIGHT, SOUND, VISDATA, OCCLUDERS, PATHEXT}) {
        Bytes body = Record(2, 0, {1, 2, 3});
        PutBytes(&body, EndRecord(2));
        if (kind == ENVIRONMENT)
            body = EnvChunk::Chunk{}.Build();
        else if (kind == ZONES)
            body = ZoneChunk::Bloat{}.Build();
        else if (kind == PROPS)
            body = PropsChunk::Bloat{}.Build();
        else if (kind == OCCLUDERS)
            body = EmptyOccluders();
        else if (kind == CUBEMAP)
            body = EmptyCubeMaps();
        else if (kind == SHORE)
            body = ShoreChunk::Build({});
        else if (kind == VISDATA)
            body = EmptyVisData(cx, cy);
        else if (kind == PATH)
            body = path.empty() ? EmptyPathChunk() : path;
        else if (kind == SOUND)
            body = MapSoundLocChunk::SoundChunk{}.Build();
        else if (kind == LOCATIONS)
            body = MapSoundLocChunk::LocLoaded({});
        else if (kind == SIGHT)
            body = EmptySight();
        b.Chunk(kind, body);
    }
    b.Depends(TERRAIN, {u"terrain.dds", u"rock.dds"});
    b.Chunk(MISSION, Mission(-500.0f, {{10, 20, 127, 5}}));
    b.Chunk(LIGHT, Lights({{1, 2, 3, 10, 100, 0x00ff8040, 128}}));
    return b;
}

}  // namespace MapFile
