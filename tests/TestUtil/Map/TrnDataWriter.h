// Terrain chunks for the terrain tests, seeds and benchmarks, written here
// without the code under test: the bloat-stage body (every record from
// given fields), the strip-stage body, and the strip stage's height record,
// whose encoder chooses each block's 16 coefficients and a complete
// Huffman table and returns the heights that the integer step gives for
// them, and the run-length code of shadow masks.
#pragma once

#include <algorithm>
#include <array>
#include <climits>
#include "tests/TestUtil/Map/MapBytes.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <queue>
#include <vector>

namespace TrnData {

using MapBytes::Bytes;
using MapBytes::PutBytes;
using MapBytes::PutF32;
using MapBytes::PutU16;
using MapBytes::PutU32;
using MapBytes::PutU8;

constexpr uint32_t MAGIC = 0x87821134;
constexpr uint32_t VERSION = 17;
constexpr uint32_t MASK_SIZE = 272;
constexpr uint32_t MASK_ROW_BYTES = 34;
constexpr uint32_t MASK_BYTES = MASK_SIZE * MASK_ROW_BYTES;

// MSB-first bit string.
struct Bits {
    Bytes bytes;
    uint64_t used = 0;

    void Put(uint32_t n, uint32_t value) {
        for (uint32_t i = n; i-- > 0;) {
            if (used % 8 == 0)
                bytes.push_back(0);
            if ((value >> i) & 1)
                bytes.back() |= uint8_t(0x80 >> (used % 8));
            ++used;
        }
    }
    void Align() {
        used = (used + 7) / 8 * 8;
    }
};

// Run-length code of rows of width bits (stride bytes apart): runs of
// equal bits, the first of 0 bits; 255 stands for 254 more bits.
inline Bytes EncodeMask(const Bytes& mask, uint32_t width = MASK_SIZE,
                        uint32_t stride = MASK_ROW_BYTES, uint32_t rows = MASK_SIZE) {
    Bytes out;
    auto run = [&out](uint32_t n) {
        for (; n >= 255; n -= 254)
            out.push_back(255);
        out.push_back(uint8_t(n));
    };
    for (uint32_t r = 0; r < rows; ++r) {
        uint32_t value = 0;
        uint32_t length = 0;
        for (uint32_t i = 0; i < width; ++i) {
            uint32_t bit = (mask[r * stride + i / 8] >> (7 - i % 8)) & 1;
            if (bit != value) {
                run(length);
                value = bit;
                length = 0;
            }
            ++length;
        }
        run(length);
    }
    return out;
}

struct Shadow {
    Bytes coded = EncodeMask(Bytes(MASK_BYTES, 0));
    Bytes coarse = Bytes(128, 0);
};

inline void PutShadows(Bytes* out, const std::vector<Shadow>& shadows) {
    for (const Shadow& s : shadows) {
        PutU32(out, uint32_t(s.coded.size()));
        PutBytes(out, s.coded);
        PutBytes(out, s.coarse);
    }
}

// A bloat-stage record: tag, u32 length, body.
inline void PutRecord(Bytes* out, uint8_t tag, const Bytes& body) {
    PutU8(out, tag);
    PutU32(out, uint32_t(body.size()));
    PutBytes(out, body);
}

// The bloat-stage terrain chunk body. Fields are written as given: the
// header's dims need not match the other records.
struct Bloat {
    uint32_t dimsX = 32;
    uint32_t dimsY = 32;
    float viewDistance = 8 * 3072.0f;
    float lightAngle = 0.6981317f;
    uint16_t colour = 0;
    float ambient = 0.55f;
    float diffuse = 0.7f;
    std::vector<float> heights;  // tile order
    Bytes tileIds;
    Bytes tileTypes = {0};
    Bytes tileFlags = {0};
    Bytes variants;
    Bytes intensity;
    std::vector<Shadow> shadows;  // one per chunk, row by row
    std::optional<Bytes> shine;   // the record's content

    // A flat terrain of gx x gy chunks at height z, tile id 0, intensity 251.
    static Bloat Flat(uint32_t gx, uint32_t gy, float z = -100.0f) {
        Bloat b;
        b.dimsX = gx * 32;
        b.dimsY = gy * 32;
        const size_t samples = size_t(b.dimsX) * b.dimsY;
        b.heights.assign(samples, z);
        b.tileIds.assign(samples, 0);
        b.variants.assign(samples / 4, 0);
        b.intensity.assign(samples, 251);
        b.shadows.assign(size_t(gx) * gy, Shadow{});
        return b;
    }

    Bytes Build() const {
        Bytes out;
        PutU32(&out, MAGIC);
        PutU32(&out, VERSION);
        Bytes header;
        PutU32(&header, dimsX);
        PutU32(&header, dimsY);
        PutF32(&header, viewDistance);
        PutF32(&header, lightAngle);
        PutU16(&header, colour);
        PutF32(&header, ambient);
        PutF32(&header, diffuse);
        PutRecord(&out, 0, header);
        Bytes heightBytes;
        for (float h : heights)
            PutF32(&heightBytes, h);
        PutRecord(&out, 1, heightBytes);
        PutRecord(&out, 2, tileIds);
        for (auto [tag, list] :
             {std::pair{uint8_t(4), &tileTypes}, std::pair{uint8_t(5), &tileFlags}}) {
            Bytes body = {uint8_t(list->size())};
            PutBytes(&body, *list);
            PutRecord(&out, tag, body);
        }
        PutRecord(&out, 3, variants);
        PutRecord(&out, 9, intensity);
        Bytes shadowBody;
        PutShadows(&shadowBody, shadows);
        PutRecord(&out, 7, shadowBody);
        if (shine)
            PutRecord(&out, 3, *shine);
        PutRecord(&out, 255, {});
        return out;
    }
};

// A shine record's content: the unread byte and four floats.
inline Bytes Shine(float nScale, float height, float scale, float strength) {
    Bytes out = {0};
    for (float v : {nScale, height, scale, strength})
        PutF32(&out, v);
    return out;
}

// --- Height record ------------------------------------------------------------------------

using Block = std::array<int32_t, 16>;  // coefficients C[4r + c]

// The integer step down the columns, then along the rows.
inline Block InverseBlock(Block c) {
    auto step = [&c](int i, int stride) {
        int32_t s = c[i], d1 = c[i + stride], d2 = c[i + 2 * stride], d3 = c[i + 3 * stride];
        c[i] = s - d1 - d2;
        c[i + stride] = s - d1 + d2;
        c[i + 2 * stride] = s + d1 - d3;
        c[i + 3 * stride] = s + d1 + d3;
    };
    for (int col = 0; col < 4; ++col)
        step(col, 4);
    for (int row = 0; row < 4; ++row)
        step(4 * row, 1);
    return c;
}

// Code lengths of a Huffman code over the used symbols (at least two, so
// that the code is complete).
inline std::map<uint32_t, uint32_t> CodeLengths(std::map<uint32_t, uint64_t> freq) {
    for (uint32_t extra = 0; freq.size() < 2; ++extra)
        freq.emplace(extra, 1);
    struct Node {
        uint64_t weight;
        std::vector<uint32_t> symbols;
    };
    auto heavier = [](const Node& a, const Node& b) { return a.weight > b.weight; };
    std::priority_queue<Node, std::vector<Node>, decltype(heavier)> queue(heavier);
    std::map<uint32_t, uint32_t> lengths;
    for (auto [symbol, weight] : freq) {
        queue.push(Node{weight, {symbol}});
        lengths[symbol] = 0;
    }
    while (queue.size() > 1) {
        Node a = queue.top();
        queue.pop();
        Node b = queue.top();
        queue.pop();
        for (uint32_t s : a.symbols)
            ++lengths[s];
        for (uint32_t s : b.symbols)
            ++lengths[s];
        a.symbols.insert(a.symbols.end(), b.symbols.begin(), b.symbols.end());
        queue.push(Node{a.weight + b.weight, std::move(a.symbols)});
    }
    return lengths;
}

struct Heights {
    Bytes record;                // the strip stage's height record
    std::vector<float> samples;  // what it decodes to, tile order
};

inline uint32_t BitWidth(uint32_t v) {
    uint32_t n = 0;
    for (; v; v >>= 1)
        ++n;
    return n;
}

// Encodes gx x gy chunks of 64 blocks each (chunk by chunk in tile order,
// blocks row by row). C[0] of every block must fit 16 bits around its
// chunk's smallest, escaped values likewise.
inline Heights EncodeHeights(uint32_t gx, uint32_t gy, const std::vector<Block>& blocks) {
    Heights out;
    out.samples.assign(size_t(gx) * gy * 1024, 0.0f);
    Bits bits;
    for (uint32_t chunk = 0; chunk < gx * gy; ++chunk) {
        const Block* b = &blocks[size_t(chunk) * 64];
        int32_t dcMin = b[0][0], dcMax = b[0][0];
        int32_t escMin = INT32_MAX, escMax = INT32_MIN;
        std::map<uint32_t, uint64_t> freq;
        auto symbolOf = [](int32_t v) -> uint32_t {
            return v >= -512 && v <= 510 ? uint32_t(v + 512) : 1023u;
        };
        for (int i = 0; i < 64; ++i) {
            dcMin = std::min(dcMin, b[i][0]);
            dcMax = std::max(dcMax, b[i][0]);
            for (int k = 1; k < 16; ++k) {
                uint32_t s = symbolOf(b[i][k]);
                ++freq[s];
                if (s == 1023) {
                    escMin = std::min(escMin, b[i][k]);
                    escMax = std::max(escMax, b[i][k]);
                }
            }
        }
        if (escMin > escMax)
            escMin = escMax = 0;
        const uint32_t dcBits = std::max(1u, BitWidth(uint32_t(dcMax - dcMin)));
        const uint32_t escBits = std::max(1u, BitWidth(uint32_t(escMax - escMin)));
        bits.Put(16, uint16_t(dcMin));
        bits.Put(4, dcBits - 1);
        bits.Put(16, uint16_t(escMin));
        bits.Put(4, escBits - 1);
        bits.Align();
        // Canonical codes in (length, symbol) order.
        std::map<uint32_t, uint32_t> lengths = CodeLengths(freq);
        std::vector<std::pair<uint32_t, uint32_t>> order;  // length, symbol
        uint32_t count[19] = {};
        for (auto [symbol, length] : lengths) {
            order.emplace_back(length, symbol);
            ++count[length];
        }
        std::sort(order.begin(), order.end());
        uint32_t maxCount = 0;
        for (uint32_t n = 1; n <= 18; ++n)
            maxCount = std::max(maxCount, count[n]);
        const uint32_t countBits = BitWidth(maxCount);
        bits.Put(8, countBits - 1);
        for (uint32_t n = 1; n <= 18; ++n)
            bits.Put(countBits, count[n]);
        std::map<uint32_t, std::pair<uint32_t, uint32_t>> codes;  // symbol: code, length
        uint32_t code = 0;
        uint32_t length = 1;
        for (auto [len, symbol] : order) {
            for (; length < len; ++length)
                code <<= 1;
            codes[symbol] = {code++, len};
            bits.Put(10, symbol);
        }
        for (int i = 0; i < 64; ++i) {
            bits.Put(dcBits, uint32_t(b[i][0] - dcMin));
            for (int k = 1; k < 16; ++k) {
                uint32_t s = symbolOf(b[i][k]);
                bits.Put(codes[s].second, codes[s].first);
                if (s == 1023)
                    bits.Put(escBits, uint32_t(b[i][k] - escMin));
            }
            const Block h = InverseBlock(b[i]);
            float* tile = &out.samples[size_t(chunk) * 1024];
            const int bx = i % 8, by = i / 8;
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c)
                    tile[(by * 4 + r) * 32 + bx * 4 + c] = float(h[4 * r + c]);
        }
        bits.Align();
    }
    bits.bytes.resize(bits.used / 8);
    out.record = bits.bytes;
    return out;
}

// Blocks of gx x gy chunks from a seed: a DC around 0 and mostly small
// coefficients, with an escaped one now and then.
inline std::vector<Block> RandomBlocks(uint32_t gx, uint32_t gy, uint32_t seed) {
    uint32_t state = seed * 2654435761u + 1;
    auto next = [&state]() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    std::vector<Block> blocks(size_t(gx) * gy * 64);
    for (Block& b : blocks) {
        b[0] = int32_t(next() % 4001) - 2000;
        for (int k = 1; k < 16; ++k) {
            uint32_t r = next() % 100;
            b[k] = r < 55 ? 0 : r < 97 ? int32_t(next() % 17) - 8 : int32_t(next() % 3000) + 600;
        }
    }
    return blocks;
}

// --- Strip stage --------------------------------------------------------------------------

// A tile list packed as 8 bits count, 3 bits width, the values, padding.
inline Bytes PackList(const Bytes& values, uint32_t width) {
    Bits bits;
    bits.Put(8, uint32_t(values.size()));
    if (!values.empty()) {
        bits.Put(3, width);
        for (uint8_t v : values)
            bits.Put(width, v);
    }
    return bits.bytes;
}

struct Strip {
    uint32_t gx = 1;
    uint32_t gy = 1;
    uint32_t viewRadius = 8;
    std::optional<uint32_t> packed;  // the header word as given, else made from the above
    uint8_t angleCode = 127;
    uint16_t colour = 0x1234;
    uint8_t ambientCode = 70;
    uint8_t diffuseCode = 89;
    Bytes heightRecord;
    Bytes tileIds;
    Bytes tileTypes;  // packed lists
    Bytes tileFlags;
    Bytes variants;
    bool hasShadow = true;
    std::vector<Shadow> shadows;
    std::optional<Bytes> shine;  // 17 bytes

    // gx x gy chunks with heights from RandomBlocks(seed), tile ids 0..2,
    // three tile types and flags, variants and shadow masks from the seed.
    static Strip Make(uint32_t gx, uint32_t gy, uint32_t seed, std::vector<float>* heights) {
        Strip s;
        s.gx = gx;
        s.gy = gy;
        Heights h = EncodeHeights(gx, gy, RandomBlocks(gx, gy, seed));
        s.heightRecord = h.record;
        if (heights)
            *heights = h.samples;
        const size_t samples = size_t(gx) * gy * 1024;
        s.tileIds.resize(samples);
        s.variants.resize(samples / 4);
        for (size_t i = 0; i < samples; ++i)
            s.tileIds[i] = uint8_t((i * 7 + seed) % 3);
        for (size_t i = 0; i < s.variants.size(); ++i)
            s.variants[i] = uint8_t(i * 31 + seed);
        s.tileTypes = PackList({2, 0, 1}, 2);
        s.tileFlags = PackList({0x04, 0x3c, 0x45}, 7);
        for (uint32_t c = 0; c < gx * gy; ++c) {
            Bytes mask(MASK_BYTES, 0);
            for (uint32_t i = 0; i < MASK_BYTES; i += 1 + (seed + c) % 13)
                mask[i] = uint8_t(i * 13 + c);
            Shadow shadow{EncodeMask(mask), Bytes(128, uint8_t(c))};
            s.shadows.push_back(shadow);
        }
        return s;
    }

    Bytes Build() const {
        Bytes out;
        PutU32(&out, MAGIC);
        PutU8(&out, uint8_t(VERSION));
        PutU8(&out, 0);
        PutU32(&out,
               packed ? *packed : (viewRadius | 0x80 | 96u << 8 | (gy - 1) << 16 | (gx - 1) << 24));
        PutU8(&out, angleCode);
        PutU16(&out, colour);
        PutU8(&out, ambientCode);
        PutU8(&out, diffuseCode);
        PutU8(&out, 1);
        PutBytes(&out, heightRecord);
        PutU8(&out, 2);
        PutBytes(&out, tileIds);
        PutU8(&out, 4);
        PutBytes(&out, tileTypes);
        PutU8(&out, 5);
        PutBytes(&out, tileFlags);
        PutU8(&out, 3);
        PutBytes(&out, variants);
        if (hasShadow) {
            PutU8(&out, 7);
            PutShadows(&out, shadows);
        }
        if (shine) {
            PutU8(&out, 3);
            PutBytes(&out, *shine);
        }
        PutU8(&out, 255);
        return out;
    }
};

}  // namespace TrnData
