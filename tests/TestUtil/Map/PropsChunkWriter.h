// Props and collision chunks for the map tests, seeds and benchmarks,
// written here from plain fields without the code under test: the props
// chunk at the strip stage (1-byte tags, 20-byte records, relative
// footprints) and the bloat stage (tags with lengths, 48-byte records,
// collision records 1 to 3), and the collision-objects chunk.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace PropsChunk {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t MAGIC = 0x39583392;
constexpr uint32_t COLL_MAGIC = 0xfa9a8550;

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
inline void Put(Bytes* out, const Bytes& more) {
    out->insert(out->end(), more.begin(), more.end());
}
// A bloat record: tag, u32 length, body.
inline void Record(Bytes* out, uint8_t tag, const Bytes& body) {
    U8(out, tag);
    U32(out, uint32_t(body.size()));
    Put(out, body);
}

using Pairs = std::vector<std::pair<uint16_t, uint16_t>>;

struct StripProp {
    uint16_t name = 0;
    float x = 0, y = 0, z = 0;
    uint8_t a = 0, b = 0, c = 0;
    uint8_t scale = 128;
    uint8_t flags = 0;
    std::vector<std::pair<int16_t, int16_t>> footprint;
};

struct Strip {
    uint8_t version = 17;
    std::vector<StripProp> props;
    Pairs keys;                     // {key, prop}
    std::optional<Pairs> textures;  // {prop, name}
    bool withKeys = true;

    Bytes Build() const {
        Bytes out;
        U32(&out, MAGIC);
        U8(&out, version);
        U8(&out, 0);
        U16(&out, uint16_t(props.size()));
        for (const StripProp& p : props) {
            U16(&out, p.name);
            F32(&out, p.x);
            F32(&out, p.y);
            F32(&out, p.z);
            for (uint8_t v : {p.a, p.b, p.c, p.scale, p.flags, uint8_t(p.footprint.size())})
                U8(&out, v);
            for (auto [dx, dy] : p.footprint) {
                U16(&out, uint16_t(dx));
                U16(&out, uint16_t(dy));
            }
        }
        if (withKeys) {
            U8(&out, 4);
            U16(&out, uint16_t(keys.size()));
            for (auto [k, p] : keys) {
                U16(&out, k);
                U16(&out, p);
            }
        }
        if (textures) {
            U8(&out, 6);
            U8(&out, 0);
            U16(&out, uint16_t(textures->size()));
            for (auto [p, n] : *textures) {
                U16(&out, p);
                U16(&out, n);
            }
        }
        U8(&out, 0xff);
        return out;
    }
};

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
        U16(&body, p.name);
        for (const float* v : {p.position, p.up, p.forward})
            for (int i = 0; i < 3; ++i)
                F32(&body, v[i]);
        F32(&body, p.scale);
        F32(&body, p.radius);
        U8(&body, p.flags);
        U8(&body, uint8_t(p.footprint.size()));
        for (auto [x, y] : p.footprint) {
            F32(&body, x);
            F32(&body, y);
        }
    }
    return body;
}

struct CollisionPoint {
    float x = 0, y = 0, z = 0;
    uint32_t chain = 0;
    uint32_t flags = 0;
    uint16_t portal = 0;
    uint16_t link = 0;
};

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
        U32(&out, MAGIC);
        U8(&out, version);
        Bytes body;
        U16(&body, uint16_t(props.size()));
        Put(&body, PropRecords(props));
        Record(&out, 0, body);
        body.clear();
        U32(&body, uint32_t(collision.size()));
        for (const CollisionPoint& c : collision) {
            F32(&body, c.x);
            F32(&body, c.y);
            F32(&body, c.z);
            U32(&body, c.chain);
            U32(&body, c.flags);
            U16(&body, c.portal);
            U16(&body, c.link);
        }
        Record(&out, 1, body);
        body.clear();
        U32(&body, uint32_t(chains.size()));
        for (uint16_t c : chains)
            U16(&body, c);
        Record(&out, 2, body);
        body.clear();
        U32(&body, uint32_t(portals.size()));
        for (auto [x, y] : portals) {
            F32(&body, x);
            F32(&body, y);
        }
        Record(&out, 3, body);
        body.clear();
        U16(&body, uint16_t(keys.size()));
        for (auto [k, p] : keys) {
            U16(&body, k);
            U16(&body, p);
        }
        Record(&out, 4, body);
        if (textures) {
            body.clear();
            U8(&body, 0);
            U16(&body, uint16_t(textures->size()));
            for (auto [p, n] : *textures) {
                U16(&body, p);
                U16(&body, n);
            }
            Record(&out, 6, body);
        }
        Record(&out, 0xff, {});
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
inline Bytes Collision(const std::vector<std::vector<CollPoint>>& objects, int total = -1,
                       uint8_t version = 0) {
    Bytes out;
    U32(&out, COLL_MAGIC);
    U8(&out, version);
    U16(&out, uint16_t(objects.size()));
    size_t points = 0;
    for (const auto& object : objects)
        points += object.size();
    U16(&out, uint16_t(total < 0 ? points : size_t(total)));
    for (const auto& object : objects) {
        U8(&out, uint8_t(object.size()));
        for (const CollPoint& p : object) {
            U32(&out, uint32_t(p.x));
            U32(&out, uint32_t(p.y));
            U8(&out, p.flags);
        }
    }
    return out;
}

}  // namespace PropsChunk
