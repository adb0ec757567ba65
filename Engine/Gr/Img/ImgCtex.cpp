// CTEX and CTTX texture files: probe, reader, writer and the bloat that
// completes a downloaded texture's mip chain.
#include "Engine/Gr/Img/ImgCtex.h"

#include "Base/Os/ErrDump.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Gr/Img/ImgScale.h"

#include <emmintrin.h>
#include <cstring>
#include <vector>

namespace {

// Packs DXT block data into CTEX or CTTX level records and unpacks it again. A record may open
// with a bit stream whose passes settle the alpha or colour parts of repeated blocks; the parts
// still open follow as raw words. ReadLevel and LevelWriter must run the passes in the same order
// over the same Maps, as nothing in the stream says which block a run belongs to. ImgCtexProbe
// checks the record chain that ImgCtexRead then walks. ImgCtexBloat drives probe, reader, blitter,
// scaler and writer as a series of steps kept in ImgCtexBloatState.
constexpr uint32_t FOURCC_DXT = 0x00545844;  // "DXT" with the fourth byte open
// Bits 0, 1, 30 and 31: of each 32 block columns or rows, the outer two on both sides are borders.
// Across the 64 blocks of a terrain side these are 0, 1, 30 to 33, 62 and 63.
constexpr uint32_t TERRAIN_BORDERS = 0xC0000003;
constexpr uint32_t TERRAIN_SIDE = 256;
constexpr uint32_t TERRAIN_BLOCKS = TERRAIN_SIDE / 4;
constexpr uint32_t SETTLE_SAVING = 64;  // bits a settled block part no longer stores
// The longest run one code can state. It has a short code of its own, so long stretches cost 2
// length bits per 18 blocks.
constexpr uint32_t MAX_RUN = 18;
constexpr uint32_t SOLID_FIXED_POINT_ROUNDS = 16;

// These memcpy helpers work at any alignment, which matters for offsets into file data. Byte order
// is the machine's.
inline uint32_t CtexRead32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline uint16_t CtexRead16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline uint64_t Read64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
inline void CtexWrite32(uint8_t* p, uint32_t v) {
    std::memcpy(p, &v, 4);
}
inline void CtexWrite16(uint8_t* p, uint16_t v) {
    std::memcpy(p, &v, 2);
}
inline void Write64(uint8_t* p, uint64_t v) {
    std::memcpy(p, &v, 8);
}

struct CtexFormatInfo {
    uint32_t format;
    char letter;
};
constexpr CtexFormatInfo s_ctexFormats[] = {
    {GR_FORMAT_DXT1, '1'}, {GR_FORMAT_DXT2, '2'}, {GR_FORMAT_DXT3, '3'}, {GR_FORMAT_DXT4, '4'},
    {GR_FORMAT_DXT5, '5'}, {GR_FORMAT_DXTA, 'A'}, {GR_FORMAT_DXTL, 'L'}, {GR_FORMAT_DXTN, 'N'},
};

// The letter goes in the top byte: '5' is 0x35, so DXT5 is 0x35545844. GR_FORMATS stands for no
// match.
uint32_t FormatFromFourCc(uint32_t fourCc) {
    for (const CtexFormatInfo& info : s_ctexFormats)
        if (fourCc == (FOURCC_DXT | uint32_t(uint8_t(info.letter)) << 24))
            return info.format;
    return GR_FORMATS;
}

uint32_t FourCcFromFormat(uint32_t format) {
    for (const CtexFormatInfo& info : s_ctexFormats)
        if (format == info.format)
            return FOURCC_DXT | uint32_t(uint8_t(info.letter)) << 24;
    FATAL_SWITCH(format);
}

// Where the parts of a format's blocks lie.
struct BlockShape {
    uint32_t bytes;  // 8 or 16
    bool alpha;      // an 8-byte alpha part at offset 0
    bool color;      // a colour block at colorOffset
    uint32_t colorOffset;
};

// A block with both parts keeps alpha in its first 8 bytes and colour in the last 8. DXT1 has
// colour alone and DXTA alpha alone, each at offset 0.
BlockShape ShapeOf(uint32_t format) {
    BlockShape shape{};
    shape.bytes = ImgDxtBlockBytes(format);
    shape.alpha = format != GR_FORMAT_DXT1;
    shape.color = format != GR_FORMAT_DXTA;
    shape.colorOffset = shape.bytes == 16 ? 8 : 0;
    return shape;
}

// Which passes apply to a format.
uint32_t PassesOf(uint32_t format) {
    // DXTN gets no alpha pass, so its alpha parts are stored raw. IMG_CTEX_TERRAIN_BORDERS has no
    // runs in the stream: ReadLevel and ImgCtexWrite handle it by marking blocks before the stream
    // begins.
    switch (format) {
        case GR_FORMAT_DXT1:
            return IMG_CTEX_TRANSPARENT | IMG_CTEX_SOLID_COLOR;
        case GR_FORMAT_DXT2:
        case GR_FORMAT_DXT3:
            return IMG_CTEX_EXPLICIT_ALPHA | IMG_CTEX_SOLID_COLOR | IMG_CTEX_TERRAIN_BORDERS;
        case GR_FORMAT_DXT4:
        case GR_FORMAT_DXT5:
        case GR_FORMAT_DXTL:
            return IMG_CTEX_INTERP_ALPHA | IMG_CTEX_SOLID_COLOR;
        case GR_FORMAT_DXTA:
            return IMG_CTEX_INTERP_ALPHA;
        default:
            return IMG_CTEX_SOLID_COLOR;  // DXTN
    }
}

// Blocks count row by row through a 64 x 64 grid. Block 130 is x = 2, y = 2 and no border; block
// 30 is x = 30, y = 0 and a border on both axes.
bool IsTerrainBorder(uint32_t block) {
    uint32_t x = block % TERRAIN_BLOCKS, y = block / TERRAIN_BLOCKS;
    return (TERRAIN_BORDERS >> (x % 32) & 1) || (TERRAIN_BORDERS >> (y % 32) & 1);
}

bool TerrainApplies(uint32_t format, const Coord2u& levelDims) {
    return (format == GR_FORMAT_DXT2 || format == GR_FORMAT_DXT3) && levelDims.x == TERRAIN_SIDE &&
           levelDims.y == TERRAIN_SIDE;
}

// The levels a file of dims can hold: down to the level where both sides
// shift to 0 (for sides that are not powers of two, one level fewer than
// ImgCalcLevelCount, which rounds up).
uint32_t FileChainLevels(const Coord2u& dims) {
    // For 5 x 5 the sides go 5, 2, 1, 0, which makes 3 levels. Dims of 0 x 0 give 0.
    uint32_t levels = 0;
    while ((dims.x >> levels) || (dims.y >> levels))
        ++levels;
    return levels;
}

uint32_t BlockCount(const Coord2u& levelDims) {
    // Sides round up to whole blocks: 5 x 3 texels need 2 x 1 blocks.
    return ((levelDims.x + 3) / 4) * ((levelDims.y + 3) / 4);
}

// The two maps of a level: bit set = that part of the block is settled.
struct Maps {
    // A settled part is left out of later runs and of the raw words, so reader and writer have to
    // mark the same blocks at the same point. For DXT1 the alpha map is marked but has no part
    // behind it.
    std::vector<uint8_t> alpha, color;
    // Also resizes, so one Maps serves levels of different sizes.
    void Reset(uint32_t blocks) {
        alpha.assign(blocks, 0);
        color.assign(blocks, 0);
    }
};

// ---------------------------------------------------------------------------
// Bit streams: most significant bit first into u32 words stored
// little-endian.

class BitWriter {
public:
    explicit BitWriter(uint8_t* out) : m_out(out) {}
    void Put(uint32_t value, uint32_t count) {
        // value must fit in count bits, since it is ORed in without a mask. Fewer than 32 bits
        // wait between calls; older bits above them fall away in the cast. Put(1, 1) and then
        // Put(1, 2) gives 101, which Flush writes as 0xA0000000.
        m_rack = m_rack << count | value;
        m_used += count;
        if (m_used >= 32) {
            m_used -= 32;
            CtexWrite32(m_out + 4 * m_words++, uint32_t(m_rack >> m_used));
        }
    }
    // Pads a partly filled word with zero bits; returns the words written.
    uint32_t Flush() {
        if (m_used) {
            CtexWrite32(m_out + 4 * m_words++, uint32_t(m_rack << (32 - m_used)));
            m_used = 0;
        }
        return m_words;
    }

private:
    uint8_t* m_out;
    uint64_t m_rack = 0;
    uint32_t m_used = 0;
    uint32_t m_words = 0;
};

// Reads what BitWriter wrote. Past the last word it supplies zero bits instead of reading on.
class BitReader {
public:
    BitReader(const uint8_t* words, uint32_t count) : m_words(words), m_count(count) {}
    uint32_t Get(uint32_t count) {
        // A word is loaded when a bit of it is needed, not before. That keeps WordsUsed equal to
        // the writer's word count and so marks where the raw words begin. One word is enough for a
        // request, as the largest here is 24 bits.
        if (m_avail < count) {
            uint32_t word = m_next < m_count ? CtexRead32(m_words + 4 * m_next) : 0;
            ++m_next;
            m_rack = m_rack << 32 | word;
            m_avail += 32;
        }
        m_avail -= count;
        return uint32_t(m_rack >> m_avail) & ((1u << count) - 1);
    }
    // Words the stream took, counting those read past the end.
    uint32_t WordsUsed() const {
        return m_next;
    }

private:
    const uint8_t* m_words;
    uint32_t m_count;
    uint32_t m_next = 0;
    uint64_t m_rack = 0;
    uint32_t m_avail = 0;
};

// ---------------------------------------------------------------------------
// Run coding.

uint32_t RunCodeBits(uint32_t length) {
    // The sizes of PutRunLength's codes. RunsCost relies on them to decide whether a pass is worth
    // writing, so the two have to change together.
    return length == 1 ? 1 : length == MAX_RUN ? 2 : 6;
}

// Length 1 is the bit 1, length 18 is 01, and 2 to 17 are 00 with 17 - length in four bits: 5
// becomes 001100. Other lengths have no code.
void PutRunLength(BitWriter& bits, uint32_t length) {
    if (length == 1)
        bits.Put(1, 1);
    else if (length == MAX_RUN)
        bits.Put(1, 2);
    else
        bits.Put(17 - length, 6);  // 00 then 4 bits
}

// Zero bits from past the end decode as 17 blocks of value 0, which leaves those blocks open, so a
// cut stream still brings ReadRuns to its end.
uint32_t GetRunLength(BitReader& bits) {
    if (bits.Get(1))
        return 1;
    if (bits.Get(1))
        return MAX_RUN;
    return 17 - bits.Get(4);
}

// Two-valued passes spend one bit. Three-valued ones write 0 as 0, 1 as 10 and 2 as 11.
uint32_t ValueBits(uint32_t value, bool threeValued) {
    return threeValued ? (value ? 2 : 1) : 1;
}

void PutValue(BitWriter& bits, uint32_t value, bool threeValued) {
    if (threeValued)
        bits.Put(value ? 2 | (value - 1) : 0, value ? 2 : 1);
    else
        bits.Put(value, 1);
}

uint32_t GetValue(BitReader& bits, bool threeValued) {
    if (!threeValued)
        return bits.Get(1);
    if (!bits.Get(1))
        return 0;
    return bits.Get(1) ? 2 : 1;
}

// The values of one pass over the blocks its map leaves open, in order.
struct PassValues {
    // blocks and values run in parallel. settled counts the nonzero values, the ones that save raw
    // data.
    std::vector<uint32_t> blocks;
    std::vector<uint8_t> values;
    uint32_t settled = 0;
};

template <typename Proc>
void ForEachRun(const PassValues& pass, Proc proc) {
    // Runs count open blocks, so they continue across settled ones in between. 40 equal values
    // become runs of 18, 18 and 4.
    size_t n = pass.values.size();
    for (size_t i = 0; i < n;) {
        uint8_t value = pass.values[i];
        size_t j = i + 1;
        while (j < n && j - i < MAX_RUN && pass.values[j] == value)
            ++j;
        proc(uint32_t(j - i), value);
        i = j;
    }
}

// Walks the same runs as PutRuns, so the total is the exact number of bits those will take; the
// pass's header value is not included.
uint64_t RunsCost(const PassValues& pass, bool threeValued) {
    uint64_t bits = 0;
    ForEachRun(pass, [&](uint32_t length, uint32_t value) {
        bits += RunCodeBits(length) + ValueBits(value, threeValued);
    });
    return bits;
}

void PutRuns(BitWriter& bits, const PassValues& pass, bool threeValued) {
    ForEachRun(pass, [&](uint32_t length, uint32_t value) {
        PutRunLength(bits, length);
        PutValue(bits, value, threeValued);
    });
}

// Reads runs over the blocks open in map and hands each block its value;
// blocks settled in map are skipped, so runs never count them.
template <typename Proc>
void ReadRuns(BitReader& bits, const std::vector<uint8_t>& map, uint32_t blocks, bool threeValued,
              Proc proc) {
    uint32_t block = 0;
    for (;;) {
        while (block < blocks && map[block])
            ++block;
        // With nothing open no bit is read, just as the writer emits no run for an empty list.
        if (block >= blocks)
            return;
        uint32_t length = GetRunLength(bits);
        uint32_t value = GetValue(bits, threeValued);
        // proc may mark the block in map while this runs; block moves on before map is looked at
        // again, so the run is not disturbed. The bound cuts a run longer than the open blocks
        // left.
        for (uint32_t i = 0; i < length && block < blocks; ++i) {
            proc(block, value);
            ++block;
            while (block < blocks && map[block])
                ++block;
        }
    }
}

// ---------------------------------------------------------------------------
// Block values.

constexpr uint64_t NIBBLES_ONE = 0x1111111111111111ull;
constexpr uint64_t CODES_ONE = 0x249249249249ull;  // sixteen 3-bit ones

// The 4-bit value of a uniform explicit alpha part, or -1.
int UniformExplicit(const uint8_t* part) {
    // Multiplying by NIBBLES_ONE repeats the nibble sixteen times: 0xA gives 0xAAAAAAAAAAAAAAAA,
    // and a part equal to that is uniform.
    uint64_t a = Read64(part);
    uint64_t v = a & 0xf;
    return a == v * NIBBLES_ONE ? int(v) : -1;
}

// The alpha of a uniform interpolated alpha part, or -1.
int UniformInterp(const uint8_t* part) {
    // The first two bytes are endpoints; the 48 bits above them are sixteen 3-bit codes. Equal
    // codes are looked up in the palette, so parts with different endpoints can report the same
    // alpha. Parts whose codes differ return -1 even if they decode alike.
    uint64_t codes = Read64(part) >> 16;
    uint64_t c = codes & 7;
    if (codes != c * CODES_ONE)
        return -1;
    uint32_t values[8];
    ImgDxtAlphaPalette(values, part[0], part[1]);
    return int(values[c]);
}

// The opaque ARGB colour of a uniform colour block, or 0 (never opaque).
uint32_t UniformColor(const uint8_t* colorBlock, bool dxt1) {
    // Multiplying by 0x55555555 repeats the 2-bit index over all sixteen texels. The result 0
    // cannot be mistaken for black, as opaque black is 0xff000000.
    uint32_t indices = CtexRead32(colorBlock + 4);
    uint32_t index = indices & 3;
    if (indices != index * 0x55555555u)
        return 0;
    uint32_t palette[4];
    ImgDxtColorPalette(palette, CtexRead16(colorBlock), CtexRead16(colorBlock + 2), dxt1);
    return palette[index] >> 24 == 0xff ? palette[index] : 0;
}

// The most frequent of the candidate colours; the smallest among equally
// frequent ones; 0 without candidates. Sorts by bytes (four passes).
uint32_t CommonColor(std::vector<uint32_t>& candidates) {
    size_t n = candidates.size();
    if (!n)
        return 0;
    std::vector<uint32_t> temp(n);
    uint32_t* from = candidates.data();
    uint32_t* to = temp.data();
    for (uint32_t shift = 0; shift < 32; shift += 8) {
        // Counting one slot higher makes counts[b], after the summing, the first position for byte
        // b. Each pass keeps the order of equal bytes, so the sorting by lower bytes is preserved.
        size_t counts[257] = {};
        for (size_t i = 0; i < n; ++i)
            ++counts[(from[i] >> shift & 0xff) + 1];
        for (int b = 0; b < 256; ++b)
            counts[b + 1] += counts[b];
        for (size_t i = 0; i < n; ++i)
            to[counts[from[i] >> shift & 0xff]++] = from[i];
        uint32_t* t = from;
        from = to;
        to = t;
    }
    // After four swaps from is the candidates' own storage again, so the caller's vector is left
    // sorted. A stretch must be strictly longer to replace best, hence the smallest colour wins a
    // tie: 5, 3, 5, 3 gives 3.
    uint32_t best = from[0];
    size_t bestCount = 0;
    for (size_t i = 0; i < n;) {
        size_t j = i + 1;
        while (j < n && from[j] == from[i])
            ++j;
        if (j - i > bestCount) {
            bestCount = j - i;
            best = from[i];
        }
        i = j;
    }
    return best;
}

// The colour block a solid colour is stored as, and the colour it decodes to.
uint32_t SolidDecoded(uint32_t color, bool dxt1, uint8_t block[8]) {
    // The same encode step as in ReadLevel, so the result is the colour a reader ends up with. The
    // first texel's index stands for all sixteen, the block being solid.
    ImgDxtEncodeSolidBlock(block, color, dxt1);
    uint32_t palette[4];
    ImgDxtColorPalette(palette, CtexRead16(block), CtexRead16(block + 2), dxt1);
    return palette[CtexRead32(block + 4) & 3] & 0x00ffffff;
}

// The colour whose solid block decodes to itself, reached from color. The
// chain settles within a step or two; the bound keeps a cycle finite.
uint32_t SolidFixedPoint(uint32_t color, bool dxt1) {
    // Alpha is dropped because the file has 24 bits for the colour. Once the chain has settled,
    // the block a reader builds decodes to exactly the stored value, so reading and rewriting does
    // not make the colour drift.
    color &= 0x00ffffff;
    uint8_t block[8];
    for (uint32_t round = 0; round < SOLID_FIXED_POINT_ROUNDS; ++round) {
        uint32_t next = SolidDecoded(color, dxt1, block);
        if (next == color)
            break;
        color = next;
    }
    return color;
}

// ---------------------------------------------------------------------------
// Terrain borders: a border block is the mirror of the inner block next to it.

void MirrorBlock(uint8_t* dest, const uint8_t* source, bool mirrorX, bool mirrorY) {
    // Explicit alpha: four 16-bit rows of four nibbles.
    uint64_t alpha = Read64(source), outAlpha = 0;
    // The endpoints at bytes 8 to 11 are copied as they are: mirroring changes which texel uses
    // which colour, not the colours. With mirrorX, texel 0 of a row takes the alpha nibble and the
    // 2-bit index of texel 3.
    uint32_t indices = CtexRead32(source + 12), outIndices = 0;
    for (uint32_t y = 0; y < 4; ++y) {
        uint32_t sy = mirrorY ? 3 - y : y;
        for (uint32_t x = 0; x < 4; ++x) {
            uint32_t sx = mirrorX ? 3 - x : x;
            outAlpha |= (alpha >> (4 * (4 * sy + sx)) & 0xf) << (4 * (4 * y + x));
            outIndices |= (indices >> (2 * (4 * sy + sx)) & 3) << (2 * (4 * y + x));
        }
    }
    Write64(dest, outAlpha);
    std::memcpy(dest + 8, source + 8, 4);
    CtexWrite32(dest + 12, outIndices);
}

void RebuildTerrainBorders(uint8_t* bits) {
    for (uint32_t y = 0; y < TERRAIN_BLOCKS; ++y) {
        bool rowBorder = TERRAIN_BORDERS >> (y % 32) & 1;
        for (uint32_t x = 0; x < TERRAIN_BLOCKS; ++x) {
            bool colBorder = TERRAIN_BORDERS >> (x % 32) & 1;
            if (!rowBorder && !colBorder)
                continue;
            // x ^ 3 mirrors within a group of four blocks: 0 takes 3, 1 takes 2, 30 takes 29 and
            // 31 takes 28. The sources are inner blocks, so the visiting order does not matter.
            // Corners mirror on both axes: block (0, 0) comes from (3, 3).
            uint32_t sx = colBorder ? x ^ 3 : x, sy = rowBorder ? y ^ 3 : y;
            MirrorBlock(bits + 16 * (y * TERRAIN_BLOCKS + x),
                        bits + 16 * (sy * TERRAIN_BLOCKS + sx), colBorder, rowBorder);
        }
    }
}

// ---------------------------------------------------------------------------
// Reading one level.

void ReadLevel(const uint8_t* payload, uint32_t payloadBytes, uint32_t flags, uint32_t format,
               const Coord2u& levelDims, uint8_t* bits, Maps& maps) {
    const BlockShape shape = ShapeOf(format);
    const uint32_t blocks = BlockCount(levelDims);
    const uint32_t passes = PassesOf(format);
    const uint32_t words = payloadBytes / 4;
    maps.Reset(blocks);
    // Border blocks are marked before the stream starts, so neither runs nor raw words count them.
    // The flag is ignored for a format or size it does not fit.
    bool terrain = (flags & IMG_CTEX_TERRAIN_BORDERS) && TerrainApplies(format, levelDims);
    if (terrain) {
        for (uint32_t b = 0; b < blocks; ++b)
            if (IsTerrainBorder(b))
                maps.alpha[b] = maps.color[b] = 1;
    }
    BitReader stream(payload, words);
    // Bits for passes the format lacks are ignored. The passes below keep the order of
    // LevelWriter::RunPasses; since they share one stream, swapping two would read one pass's bits
    // as another's.
    uint32_t used = flags & passes;
    if (used & IMG_CTEX_TRANSPARENT) {
        ReadRuns(stream, maps.color, blocks, false, [&](uint32_t b, uint32_t value) {
            if (!value)
                return;
            uint8_t* block = bits + b * shape.bytes;
            CtexWrite32(block, 0xFFFFFFFE);  // c0 0xFFFE, c1 0xFFFF
            // Every index is 3 and c0 is below c1, the DXT1 form in which index 3 is transparent.
            CtexWrite32(block + 4, 0xFFFFFFFF);
            maps.alpha[b] = maps.color[b] = 1;
        });
    }
    if (used & IMG_CTEX_EXPLICIT_ALPHA) {
        // The shared alpha precedes the runs, even when no block uses it. In the runs 1 stands for
        // alpha 0 and 2 for this alpha: with v = 0xA the part is filled with 0xA nibbles.
        uint64_t v = stream.Get(4);
        ReadRuns(stream, maps.alpha, blocks, true, [&](uint32_t b, uint32_t value) {
            if (!value)
                return;
            Write64(bits + b * shape.bytes, value == 1 ? 0 : v * NIBBLES_ONE);
            maps.alpha[b] = 1;
        });
    }
    if (used & IMG_CTEX_INTERP_ALPHA) {
        // Works like explicit alpha, but with an 8-bit value and a part built by
        // ImgDxtMakeAlphaBlock, as interpolated alpha consists of endpoints and codes.
        uint32_t v = stream.Get(8);
        ReadRuns(stream, maps.alpha, blocks, true, [&](uint32_t b, uint32_t value) {
            if (!value)
                return;
            ImgDxtMakeAlphaBlock(bits + b * shape.bytes, value == 1 ? 0 : v);
            maps.alpha[b] = 1;
        });
    }
    if (used & IMG_CTEX_SOLID_COLOR) {
        // Encoded once and copied to each block of value 1. In DXT1 the transparent blocks are
        // settled by now and take no part in these runs.
        uint32_t color = stream.Get(24);
        uint8_t solid[8];
        ImgDxtEncodeSolidBlock(solid, color, format == GR_FORMAT_DXT1);
        ReadRuns(stream, maps.color, blocks, false, [&](uint32_t b, uint32_t value) {
            if (!value)
                return;
            std::memcpy(bits + b * shape.bytes + shape.colorOffset, solid, 8);
            maps.color[b] = 1;
        });
    }

    // Raw words: missing ones read as 0.
    uint32_t word = flags ? stream.WordsUsed() : 0;
    auto next = [&]() { return word < words ? CtexRead32(payload + 4 * word++) : (++word, 0u); };
    // An alpha part is stored as two words together, but colour is split: the endpoints of all
    // open blocks come first, then all their indices. LevelWriter::Finish writes in the same three
    // rounds.
    if (shape.alpha) {
        for (uint32_t b = 0; b < blocks; ++b) {
            if (maps.alpha[b])
                continue;
            uint8_t* block = bits + b * shape.bytes;
            CtexWrite32(block, next());
            CtexWrite32(block + 4, next());
        }
    }
    if (shape.color) {
        for (uint32_t b = 0; b < blocks; ++b)
            if (!maps.color[b])
                CtexWrite32(bits + b * shape.bytes + shape.colorOffset, next());
        for (uint32_t b = 0; b < blocks; ++b)
            if (!maps.color[b])
                CtexWrite32(bits + b * shape.bytes + shape.colorOffset + 4, next());
    }
    // Comes last because the inner blocks being mirrored need their raw words in place.
    if (terrain)
        RebuildTerrainBorders(bits);
}

// The raw phase of a level no pass touched: a straight copy.
void ReadRawLevel(const uint8_t* payload, uint32_t payloadBytes, uint32_t format,
                  const Coord2u& levelDims, uint8_t* bits) {
    const BlockShape shape = ShapeOf(format);
    const uint32_t blocks = BlockCount(levelDims);
    uint64_t need = uint64_t(blocks) * shape.bytes;
    // Counts whole words. A short payload takes the slower path, where missing words become 0, so
    // the copies below can rely on the full length.
    if (payloadBytes / 4 * 4 < need) {
        Maps maps;
        ReadLevel(payload, payloadBytes, 0, format, levelDims, bits, maps);
        return;
    }
    if (shape.bytes == 8) {
        if (!shape.color) {  // DXTA: the alpha parts in order
            std::memcpy(bits, payload, need);
            return;
        }
        // The streams interleaved four blocks a step (SSE2 is every
        // x86-64's), the last few one at a time.
        const uint8_t* ends = payload;
        // Endpoints of all blocks come first, 4 bytes each: with 10 blocks the indices start at
        // byte 40.
        const uint8_t* indices = payload + 4 * size_t(blocks);
        size_t b = 0;
        for (; b + 4 <= blocks; b += 4) {
            // With endpoints e0 to e3 and indices i0 to i3, the low half gives e0 i0 e1 i1, which
            // are blocks 0 and 1; the high half gives blocks 2 and 3.
            __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ends + 4 * b));
            __m128i i = _mm_loadu_si128(reinterpret_cast<const __m128i*>(indices + 4 * b));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(bits + 8 * b), _mm_unpacklo_epi32(e, i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(bits + 8 * b + 16),
                             _mm_unpackhi_epi32(e, i));
        }
        for (; b < blocks; ++b) {
            std::memcpy(bits + 8 * b, ends + 4 * b, 4);
            std::memcpy(bits + 8 * b + 4, indices + 4 * b, 4);
        }
        return;
    }
    const uint8_t* alpha = payload;
    // With 10 blocks the alpha parts take bytes 0 to 79, the endpoints 80 to 119 and the indices
    // 120 to 159.
    const uint8_t* ends = payload + 8 * size_t(blocks);
    const uint8_t* indices = ends + 4 * size_t(blocks);
    size_t b = 0;
    for (; b + 4 <= blocks; b += 4) {
        __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ends + 4 * b));
        __m128i i = _mm_loadu_si128(reinterpret_cast<const __m128i*>(indices + 4 * b));
        __m128i colours[2] = {_mm_unpacklo_epi32(e, i), _mm_unpackhi_epi32(e, i)};
        // Each turn pairs two 8-byte alpha parts with two 8-byte colour blocks, giving two whole
        // 16-byte blocks.
        for (size_t h = 0; h < 2; ++h) {
            __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(alpha + 8 * b + 16 * h));
            uint8_t* out = bits + 16 * b + 32 * h;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi64(a, colours[h]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16),
                             _mm_unpackhi_epi64(a, colours[h]));
        }
    }
    for (; b < blocks; ++b) {
        uint8_t* block = bits + 16 * b;
        std::memcpy(block, alpha + 8 * b, 8);
        std::memcpy(block + 8, ends + 4 * b, 4);
        std::memcpy(block + 12, indices + 4 * b, 4);
    }
}

// ---------------------------------------------------------------------------
// Writing one level.

class LevelWriter {
public:
    // Call RunPasses once, then Finish. maps is the caller's and may come with blocks already
    // marked. The stream is written straight into payload: a pass is kept when it takes fewer bits
    // than it replaces, so stream and raw words together stay within the plain size, even with the
    // last word rounded up.
    LevelWriter(uint32_t format, const uint8_t* bits, uint32_t blocks, Maps& maps, uint8_t* payload)
        : m_format(format),
          m_shape(ShapeOf(format)),
          m_bits(bits),
          m_blocks(blocks),
          m_maps(maps),
          m_stream(payload),
          m_payload(payload) {}

    // Runs the passes; returns the flags used.
    uint32_t RunPasses(uint32_t flags) {
        // The order is fixed by ReadLevel. flags may arrive with the terrain bit and gains one bit
        // for each pass that was written.
        uint32_t passes = PassesOf(m_format);
        if ((passes & IMG_CTEX_TRANSPARENT) && Transparent())
            flags |= IMG_CTEX_TRANSPARENT;
        if ((passes & IMG_CTEX_EXPLICIT_ALPHA) && ExplicitAlpha())
            flags |= IMG_CTEX_EXPLICIT_ALPHA;
        if ((passes & IMG_CTEX_INTERP_ALPHA) && InterpAlpha())
            flags |= IMG_CTEX_INTERP_ALPHA;
        if ((passes & IMG_CTEX_SOLID_COLOR) && SolidColor())
            flags |= IMG_CTEX_SOLID_COLOR;
        return flags;
    }

    // Flushes the stream and appends the raw words; returns the payload bytes.
    uint32_t Finish() {
        // Flushing first puts the raw words on a word boundary behind the stream, where ReadLevel
        // looks for them.
        uint8_t* out = m_payload + 4 * m_stream.Flush();
        if (m_shape.alpha) {
            for (uint32_t b = 0; b < m_blocks; ++b) {
                if (m_maps.alpha[b])
                    continue;
                std::memcpy(out, m_bits + b * m_shape.bytes, 8);
                out += 8;
            }
        }
        if (m_shape.color) {
            for (uint32_t b = 0; b < m_blocks; ++b) {
                if (m_maps.color[b])
                    continue;
                std::memcpy(out, m_bits + b * m_shape.bytes + m_shape.colorOffset, 4);
                out += 4;
            }
            for (uint32_t b = 0; b < m_blocks; ++b) {
                if (m_maps.color[b])
                    continue;
                std::memcpy(out, m_bits + b * m_shape.bytes + m_shape.colorOffset + 4, 4);
                out += 4;
            }
        }
        return uint32_t(out - m_payload);
    }

private:
    // Collects the values of the blocks open in map.
    template <typename Value>
    void Collect(const std::vector<uint8_t>& map, Value value) {
        // value gets a pointer to the whole block, not to one part, and returns 0 to leave the
        // block open. Blocks settled by earlier passes or as borders are not collected, just as
        // ReadRuns skips them.
        m_pass.blocks.clear();
        m_pass.values.clear();
        m_pass.settled = 0;
        for (uint32_t b = 0; b < m_blocks; ++b) {
            if (map[b])
                continue;
            uint8_t v = value(m_bits + b * m_shape.bytes);
            m_pass.blocks.push_back(b);
            m_pass.values.push_back(v);
            m_pass.settled += v != 0;
        }
    }

    bool Pays(uint32_t headerBits, bool threeValued) const {
        // Each settled part saves 64 raw bits. Take 100 open blocks with block 50 solid: zero runs
        // of 18, 18 and 14 cost 13 bits, the solid one 2, and runs of 18, 18 and 13 another 13;
        // with 24 header bits that is 52, so the pass is written. With nothing settled the test
        // fails.
        return headerBits + RunsCost(m_pass, threeValued) <
               uint64_t(SETTLE_SAVING) * m_pass.settled;
    }

    void Settle(std::vector<uint8_t>& map, std::vector<uint8_t>* other) {
        // Mirrors the marking that ReadLevel does from the runs. other is for passes that settle a
        // block whole, as Transparent does.
        for (size_t i = 0; i < m_pass.blocks.size(); ++i) {
            if (!m_pass.values[i])
                continue;
            map[m_pass.blocks[i]] = 1;
            if (other)
                (*other)[m_pass.blocks[i]] = 1;
        }
    }

    bool Transparent() {
        Collect(m_maps.color, [](const uint8_t* block) {
            // c0 not above c1 selects the form in which index 3 is transparent. Such blocks come
            // back with the reader's fixed endpoints, which can change their bytes but not what
            // they show.
            return uint8_t(CtexRead32(block + 4) == 0xFFFFFFFF &&
                           CtexRead16(block) <= CtexRead16(block + 2));
        });
        if (!Pays(0, false))
            return false;
        PutRuns(m_stream, m_pass, false);
        Settle(m_maps.color, &m_maps.alpha);
        return true;
    }

    bool ExplicitAlpha() {
        uint32_t counts[16] = {}, best = 0, bestCount = 0;
        for (uint32_t b = 0; b < m_blocks; ++b) {
            if (m_maps.alpha[b])
                continue;
            int v = UniformExplicit(m_bits + b * m_shape.bytes);
            // Alpha 0 has a run value of its own, so just the nonzero alphas compete for the
            // header. On a tie the one that reached the count first stays. Without any, best
            // remains 0 and run value 2 goes unused.
            if (v > 0 && ++counts[v] > bestCount) {
                bestCount = counts[v];
                best = uint32_t(v);
            }
        }
        Collect(m_maps.alpha, [best](const uint8_t* block) {
            int v = UniformExplicit(block);
            return uint8_t(v == 0 ? 1 : v > 0 && uint32_t(v) == best ? 2 : 0);
        });
        if (!Pays(4, true))
            return false;
        m_stream.Put(best, 4);
        PutRuns(m_stream, m_pass, true);
        Settle(m_maps.alpha, nullptr);
        return true;
    }

    bool InterpAlpha() {
        uint32_t counts[256] = {}, best = 0, bestCount = 0;
        for (uint32_t b = 0; b < m_blocks; ++b) {
            if (m_maps.alpha[b])
                continue;
            // Compares decoded alphas, so parts stored with different endpoints are counted
            // together. ReadLevel rebuilds them from the alpha value; their endpoints are not
            // kept.
            int v = UniformInterp(m_bits + b * m_shape.bytes);
            if (v > 0 && ++counts[v] > bestCount) {
                bestCount = counts[v];
                best = uint32_t(v);
            }
        }
        Collect(m_maps.alpha, [best](const uint8_t* block) {
            int v = UniformInterp(block);
            return uint8_t(v == 0 ? 1 : v > 0 && uint32_t(v) == best ? 2 : 0);
        });
        if (!Pays(8, true))
            return false;
        m_stream.Put(best, 8);
        PutRuns(m_stream, m_pass, true);
        Settle(m_maps.alpha, nullptr);
        return true;
    }

    bool SolidColor() {
        const bool dxt1 = m_format == GR_FORMAT_DXT1;
        const uint32_t offset = m_shape.colorOffset;
        m_candidates.clear();
        for (uint32_t b = 0; b < m_blocks; ++b) {
            if (m_maps.color[b])
                continue;
            // Blocks that are not one opaque colour report 0 and do not become candidates.
            if (uint32_t c = UniformColor(m_bits + b * m_shape.bytes + offset, dxt1))
                m_candidates.push_back(c);
        }
        uint32_t common = CommonColor(m_candidates);
        // Without candidates common is 0. Testing it first keeps blocks that also report 0 from
        // matching, so nothing settles and Pays fails.
        Collect(m_maps.color, [&](const uint8_t* block) {
            return uint8_t(common && UniformColor(block + offset, dxt1) == common);
        });
        if (!Pays(24, false))
            return false;
        // The reader encodes this colour afresh, so the pass stores the settled colour instead of
        // the one counted.
        m_stream.Put(SolidFixedPoint(common, dxt1), 24);
        PutRuns(m_stream, m_pass, false);
        Settle(m_maps.color, nullptr);
        return true;
    }

    uint32_t m_format;
    BlockShape m_shape;
    const uint8_t* m_bits;
    uint32_t m_blocks;
    Maps& m_maps;
    BitWriter m_stream;
    uint8_t* m_payload;
    PassValues m_pass;
    std::vector<uint32_t> m_candidates;
};

}  // namespace

// Checks the chain of records, not what their payloads hold. A file may have fewer levels than its
// dims allow if its last record ends exactly at bytes. The outputs are set on success alone.
bool ImgCtexProbe(const void* data, uint32_t bytes, uint32_t* format, Coord2u* dims,
                  uint32_t* levels) {
    const auto* p = static_cast<const uint8_t*>(data);
    if (!p || bytes < 20)
        return false;
    uint32_t tag = CtexRead32(p);
    if (tag != IMG_CTEX_TAG && tag != IMG_CTTX_TAG)
        return false;
    uint32_t fmt = FormatFromFourCc(CtexRead32(p + 4));
    if (fmt == GR_FORMATS)
        return false;
    Coord2u d = {CtexRead16(p + 8), CtexRead16(p + 10)};
    uint64_t offset = IMG_CTEX_HEADER_BYTES;
    uint32_t count = 0;
    while (((d.x >> count) || (d.y >> count)) && count < MAX_LEVEL_COUNT - 1) {
        if (offset + IMG_CTEX_LEVEL_HEADER_BYTES > bytes)
            return false;
        uint32_t size = CtexRead32(p + offset), flags = CtexRead32(p + offset + 4);
        // A record's size includes its own header and must exceed it, which also makes the walk
        // advance. The sum is taken in 64 bits, so a huge size cannot wrap it.
        if (size <= IMG_CTEX_LEVEL_HEADER_BYTES || offset + size > bytes ||
            flags >= IMG_CTEX_FLAG_LIMIT)
            return false;
        offset += size;
        ++count;
        if (offset == bytes)
            break;
    }
    // Dims of 0 x 0 skip the loop and leave count at 0.
    if (!count || !ImgCheckDims(fmt, d, count))
        return false;
    *format = fmt;
    *dims = d;
    *levels = count;
    return true;
}

// Expects data that ImgCtexProbe accepted, with the format, dims and level count it gave; the
// asserts repeat some of its checks. Each levelBits entry needs room for all blocks of its level.
void ImgCtexRead(const void* data, uint32_t bytes, uint32_t format, const Coord2u& dims,
                 uint32_t levels, void* const* levelBits, const uint32_t* palette) {
    ASSERT_TEXT(!palette, "!palette");
    const auto* p = static_cast<const uint8_t*>(data);
    uint64_t offset = IMG_CTEX_HEADER_BYTES;
    Maps maps;
    for (uint32_t level = 0; level < levels; ++level) {
        ASSERT_TEXT(offset + IMG_CTEX_LEVEL_HEADER_BYTES < bytes,
                    "offset + sizeof(CtexLevel) < bytes");
        uint32_t size = CtexRead32(p + offset), flags = CtexRead32(p + offset + 4);
        ASSERT_TEXT(size > IMG_CTEX_LEVEL_HEADER_BYTES, "levelInfo.bytes > sizeof(CtexLevel)");
        ASSERT_TEXT(offset + size <= bytes, "offset + levelInfo.bytes <= bytes");
        const uint8_t* payload = p + offset + IMG_CTEX_LEVEL_HEADER_BYTES;
        uint32_t payloadBytes = size - IMG_CTEX_LEVEL_HEADER_BYTES;
        Coord2u levelDims = ImgCalcLevelDims(dims, level);
        auto* out = static_cast<uint8_t*>(levelBits[level]);
        // No flags means neither a stream nor borders, so the payload can be copied in bulk.
        if (flags)
            ReadLevel(payload, payloadBytes, flags, format, levelDims, out, maps);
        else
            ReadRawLevel(payload, payloadBytes, format, levelDims, out);
        offset += size;
    }
}

// Returns false for uncompressed formats, sides of 0 or above 65535 (the file keeps them in 16
// bits), a level count outside the chain, or a worst-case size beyond 32 bits. palette is not
// used.
bool ImgCtexWrite(const void* const* levelBits, const uint32_t* palette, uint32_t format,
                  const Coord2u& dims, uint32_t levels, uint32_t tag, TArray<uint8_t>* out) {
    (void)palette;
    ASSERT_TEXT(out, "out");
    ASSERT_TEXT(tag == IMG_CTEX_TAG || tag == IMG_CTTX_TAG, "tag");
    if (format >= GR_FORMATS || !(ImgFmtClassify(format) & IMG_FMT_COMPRESSED) || dims.x >= 65536 ||
        dims.y >= 65536 || !dims.x || !dims.y || !levels || levels > ImgCalcLevelCount(dims))
        return false;
    const uint32_t bitCount = ImgFmtGetBitCount(format);
    const Coord2u block = {DXT_BLOCK_CX, DXT_BLOCK_CY};
    // The array is sized for levels in which no pass saves anything and cut to the real length at
    // the end, so LevelWriter can write in place.
    uint64_t worst = IMG_CTEX_HEADER_BYTES;
    for (uint32_t level = 0; level < levels; ++level)
        worst += IMG_CTEX_LEVEL_HEADER_BYTES + ImgCalcLevelSize(bitCount, block, dims, level);
    if (worst > 0xffffffffu)
        return false;
    out->SetCount(uint32_t(worst));
    uint8_t* base = out->Ptr();
    CtexWrite32(base, tag);
    CtexWrite32(base + 4, FourCcFromFormat(format));
    CtexWrite16(base + 8, uint16_t(dims.x));
    CtexWrite16(base + 10, uint16_t(dims.y));
    uint64_t offset = IMG_CTEX_HEADER_BYTES;
    Maps maps;
    for (uint32_t level = 0; level < levels; ++level) {
        Coord2u levelDims = ImgCalcLevelDims(dims, level);
        uint32_t blocks = BlockCount(levelDims);
        maps.Reset(blocks);
        uint8_t* record = base + offset;
        uint32_t flags = 0;
        // Borders are left out for the top level of a CTTX file alone. The reader rebuilds them as
        // mirrors of inner blocks, so what the caller had in them is not stored.
        if (tag == IMG_CTTX_TAG && level == 0 && TerrainApplies(format, levelDims)) {
            flags |= IMG_CTEX_TERRAIN_BORDERS;
            for (uint32_t b = 0; b < blocks; ++b)
                if (IsTerrainBorder(b))
                    maps.alpha[b] = maps.color[b] = 1;
        }
        LevelWriter writer(format, static_cast<const uint8_t*>(levelBits[level]), blocks, maps,
                           record + IMG_CTEX_LEVEL_HEADER_BYTES);
        flags = writer.RunPasses(flags);
        uint32_t size = IMG_CTEX_LEVEL_HEADER_BYTES + writer.Finish();
        ASSERT_TEXT(
            size <= IMG_CTEX_LEVEL_HEADER_BYTES + ImgCalcLevelSize(bitCount, block, dims, level),
            "levelInfo->bytes <= 2 * sizeof(dword) + ImgCalcLevelSize(bitCount, "
            "Coord2u(DXT_BLOCK_CX, DXT_BLOCK_CY), dims, level)");
        // Size and flags are known once the payload is finished, so the record's header is filled
        // in afterwards.
        CtexWrite32(record, size);
        CtexWrite32(record + 4, flags);
        offset += size;
    }
    out->SetCount(uint32_t(offset));
    return true;
}

// ---------------------------------------------------------------------------
// Bloat.

struct ImgCtexBloatState {
    uint32_t step;  // 0: decode next
    void** bits;    // the file's format, full chain
    uint32_t format;
    Coord2u dims;
    // Levels the file held; these keep their blocks. The levels from present up to full are made
    // from the ARGB chain.
    uint32_t present;
    uint32_t full;
    // The next level to scale; nextEncode below is the next to encode. Both start at present and
    // end at full.
    uint32_t nextGenerate;
    uint32_t nextEncode;
    // The same chain in ARGB 8888, null until BLOAT_TO_ARGB allocates it.
    void** argb;
};

namespace {

enum BloatStep : uint32_t { BLOAT_DECODE, BLOAT_TO_ARGB, BLOAT_GENERATE, BLOAT_ENCODE, BLOAT_SAVE };

bool BloatDecode(uint32_t bytes, const void* data, ImgCtexBloatState* s) {
    uint32_t format = GR_FORMATS, present = 0;
    Coord2u dims = {0, 0};
    if (!ImgCtexProbe(data, bytes, &format, &dims, &present)) {
        LogMsg(LOG_ERROR, "ImgCtexBloat: texture of %u bytes not recognised", bytes);
        return false;
    }
    if (dims.x > IMG_BLOAT_MAX_DIM || dims.y > IMG_BLOAT_MAX_DIM) {
        LogMsg(LOG_ERROR, "ImgCtexBloat: texture of %ux%u texels is larger than %u", dims.x, dims.y,
               IMG_BLOAT_MAX_DIM);
        return false;
    }
    // A multi-level file of any format keeps its levels, as DXTN files do.
    s->format = format;
    s->dims = dims;
    s->present = present;
    s->full = FileChainLevels(dims);
    s->nextGenerate = s->nextEncode = present;
    // Allocated for the full chain although the file fills the first levels alone; BLOAT_ENCODE
    // fills the rest. The probe reported at least one level, so there is one to scale from.
    s->bits = ImgMemAlloc(format, dims, s->full, nullptr);
    ImgCtexRead(data, bytes, format, dims, present, s->bits, nullptr);
    return true;
}

// One level blitted between the two images.
bool BlitLevel(void** destBits, uint32_t destFormat, void** sourceBits, uint32_t sourceFormat,
               const Coord2u& dims, uint32_t level) {
    unsigned passes = 0;
    return ImgBlt(&destBits[level], nullptr, destFormat, nullptr, &sourceBits[level], nullptr,
                  sourceFormat, nullptr, ImgCalcLevelDims(dims, level), 1, 0, &passes);
}

// One step; returns false on failure.
bool BloatStepOnce(uint32_t bytes, const void* data, ImgCtexBloatState* s, TArray<uint8_t>* out,
                   bool* done) {
    // data is used by BLOAT_DECODE alone. Generating and encoding handle one level per call, which
    // spreads a long chain over several steps.
    switch (s->step) {
        case BLOAT_DECODE:
            if (!BloatDecode(bytes, data, s))
                return false;
            s->step = BLOAT_TO_ARGB;
            return true;
        case BLOAT_TO_ARGB:
            s->argb = ImgMemAlloc(GR_FORMAT_ARGB8888, s->dims, s->full, nullptr);
            for (uint32_t level = 0; level < s->present; ++level)
                if (!BlitLevel(s->argb, GR_FORMAT_ARGB8888, s->bits, s->format, s->dims, level))
                    return false;
            // A complete chain has nothing to generate or encode and goes straight to saving.
            s->step = s->present < s->full ? BLOAT_GENERATE : BLOAT_SAVE;
            return true;
        case BLOAT_GENERATE: {
            uint32_t level = s->nextGenerate++;
            // Each level is scaled from the one before it, so they have to be made in rising
            // order. A 64 x 64 file with 5 levels has 7 in full: level 5 (2 x 2) comes from level
            // 4 (4 x 4), then level 6 from level 5.
            ImgScale(s->argb[level], ImgCalcLevelDims(s->dims, level), s->argb[level - 1],
                     ImgCalcLevelDims(s->dims, level - 1), 1.0f);
            if (s->nextGenerate == s->full)
                s->step = BLOAT_ENCODE;
            return true;
        }
        case BLOAT_ENCODE: {
            uint32_t level = s->nextEncode++;
            // Runs for the added levels alone, so blocks from the file do not go through the
            // encoder again.
            if (!BlitLevel(s->bits, s->format, s->argb, GR_FORMAT_ARGB8888, s->dims, level))
                return false;
            if (s->nextEncode == s->full)
                s->step = BLOAT_SAVE;
            return true;
        }
        case BLOAT_SAVE:
            *done = true;
            // The result carries the CTEX tag even for a CTTX source, so borders are stored like
            // other blocks.
            return ImgCtexWrite(s->bits, nullptr, s->format, s->dims, s->full, IMG_CTEX_TAG, out);
        default:
            FATAL_SWITCH(s->step);
    }
}

}  // namespace

// Also serves to drop a bloat between two steps; the caller then has to clear its own pointer.
void ImgCtexBloatFree(ImgCtexBloatState* state) {
    if (!state)
        return;
    GrImageFree(state->bits);
    GrImageFree(state->argb);
    delete state;
}

// With state null the whole bloat runs in this call. Otherwise *state must be null at first, and
// each call does one step: true with *state set means call again, true with *state null means out
// is complete, and false means failure, with the state freed and *state null.
bool ImgCtexBloat(uint32_t bytes, const void* data, TArray<uint8_t>* out,
                  ImgCtexBloatState** state) {
    ASSERT_TEXT(out, "out");
    ImgCtexBloatState* s = state && *state ? *state : new ImgCtexBloatState{};
    for (;;) {
        bool done = false;
        bool ok = BloatStepOnce(bytes, data, s, out, &done);
        if (!ok || done) {
            ImgCtexBloatFree(s);
            if (state)
                *state = nullptr;
            return ok;
        }
        if (state) {
            *state = s;
            return true;
        }
    }
}
