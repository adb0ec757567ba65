// Layer III frame decoding: the frame search, side information, the bit
// reservoir, scale factors, Huffman decoding, requantization, stereo
// processing, reordering, alias reduction, the inverse transforms and the
// synthesis into 16-bit PCM.
//
// Damaged data stays inside the decoder: value writes stop at 576 per
// channel, bit reads past the reservoir's filled bytes read zeros, and every
// table index taken from the stream is bounded by its field's width.
#include "Engine/Sound/Mp3/Mp3Decode.h"

#include "Engine/Sound/Mp3/Mp3Tables.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Decodes one frame at a time into the PCM buffer of the decoder. The search, the side information
// and the frame decode must run in that order, since each starts at the read position the step
// before it left. Within a granule both channels are read and requantized before stereo processing
// mixes them; then each channel goes through the inverse transform and the synthesis. These two
// share the work area, so a channel must be synthesized before the next one is transformed. The
// reservoir, the overlap and the synthesis ring carry over between frames, which ties the output
// to decoding in stream order.
constexpr uint32_t kBitrates[2][16] = {
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},      // MPEG-2, 2.5
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},  // MPEG-1
};
// Three rates each for MPEG-1, MPEG-2 and MPEG-2.5; RateIndex adds 0, 3 or 6 to the header's index
// to match.
constexpr uint32_t kRates[9] = {44100, 48000, 32000, 22050, 24000, 16000, 11025, 12000, 8000};

// Bit widths of the MPEG-1 scale factors: the first row serves the lower bands, the second the
// upper ones. A scalefacCompress of 11 gives 3 and 1 bits.
constexpr uint8_t kSlen[2][16] = {
    {0, 0, 0, 0, 3, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4},
    {0, 1, 2, 3, 0, 1, 2, 3, 1, 2, 3, 1, 2, 3, 2, 3},
};
// MPEG-2/2.5: scale factors per slen group, by slen table and block kind
// (long, short, mixed).
constexpr uint8_t kLsfCounts[6][3][4] = {
    {{6, 5, 5, 5}, {9, 9, 9, 9}, {6, 9, 9, 9}},
    {{6, 5, 7, 3}, {9, 9, 12, 6}, {6, 9, 12, 6}},
    {{11, 10, 0, 0}, {18, 18, 0, 0}, {15, 18, 0, 0}},
    {{7, 7, 7, 0}, {12, 12, 12, 0}, {6, 15, 12, 0}},
    {{6, 6, 6, 3}, {12, 9, 9, 6}, {6, 12, 9, 6}},
    {{8, 8, 5, 0}, {15, 12, 9, 0}, {6, 18, 9, 0}},
};
// Added to the long-band scale factors when preflag is set, which lowers the gain of the upper
// bands.
constexpr uint8_t kPretab[22] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3, 3, 2, 0};
constexpr float kQuarterPow[4] = {1.0f, 1.18920712f, 1.41421356f, 1.68179283f};
constexpr float kAliasC[8] = {-0.6f,   -0.535f, -0.33f,   -0.185f,
                              -0.095f, -0.041f, -0.0142f, -0.0037f};
constexpr float kSqrtHalf = 0.70710677f;
// MPEG-1 intensity: the left channel's share tan(p pi/12) / (1 + tan(p pi/12))
// for positions p = 0..6; the right channel's share is that of 6 - p.
constexpr float kIntensityLeft[7] = {0.0f,        0.21132487f, 0.36602540f, 0.5f,
                                     0.63397460f, 0.78867513f, 1.0f};
constexpr uint32_t kShortBase = 22;  // short scale factors follow the 22 long ones

// The portable kernels stand in until Mp3DecodeUseKernels replaces them; the copy is shared by all
// decoders.
Mp3Kernels s_kernels = {Mp3ImdctLongPortable, Mp3ImdctShortPortable, Mp3MatrixPortable,
                        Mp3WindowPortable};

// Reads bits MSB first from `buf`; bytes at or past `limit` read as zero.
struct BitReader {
    const uint8_t* buf;
    int32_t limit;  // bytes
    int32_t pos;    // bits

    uint32_t Peek32() const {
        int32_t byte = pos >> 3;
        uint64_t w = 0;
        // The quick path needs eight whole bytes below the limit. Near the end the bytes are
        // gathered one by one, with zeros for those past it.
        if (byte + 8 <= limit) {
            std::memcpy(&w, buf + byte, 8);
            w = __builtin_bswap64(w);
        } else {
            for (int32_t i = 0; i < 8; ++i)
                w = w << 8 | (byte + i < limit ? buf[byte + i] : 0u);
        }
        // Up to 7 bits of the first byte are already used; 57 of the 64 loaded bits then remain,
        // enough for 32. At bit 13 the load starts at byte 1 and drops 5 bits.
        return uint32_t(w << (pos & 7) >> 32);
    }
    uint32_t Get(uint32_t n) {
        // Zero-width fields are common, and shifting a 32-bit value by 32 would be undefined.
        if (!n)
            return 0;
        uint32_t v = Peek32() >> (32 - n);
        pos += int32_t(n);
        return v;
    }
};

// Returns 2^(e/4), split into a table step and a whole power of two. For e = -6, e & 3 is 2 and e
// >> 2 is -2: 1.41421356 / 4 = 0.3536. The split relies on the shift rounding down for negative
// values.
inline float Pow2Quarter(int32_t e) {
    return std::ldexp(kQuarterPow[e & 3], e >> 2);
}

inline uint32_t RateIndex(const Mp3Header& h) {
    return h.mpeg1 ? h.rateIndex : h.mpeg25 ? 6u + h.rateIndex : 3u + h.rateIndex;
}

inline bool IsShort(const Mp3Granule& g) {
    return g.windowSwitching && g.blockType == 2;
}

// Bytes of the frame, header included (0 for the free bit rate).
uint32_t FrameLength(const Mp3Header& h) {
    // The division rounds down and padding makes up the difference in some frames: 128 kbit/s at
    // 44,100 Hz gives 417 bytes, or 418 with padding. The MPEG-2 factor is half as large because a
    // frame holds half the samples.
    uint32_t kbits = kBitrates[h.mpeg1][h.bitrateIndex];
    return (h.mpeg1 ? 144000 : 72000) * kbits / kRates[RateIndex(h)] + h.padding;
}

// Needs four readable bytes at p. The header is filled in even when the answer is false, so
// callers must not use it then.
bool ParseHeader(const uint8_t* p, Mp3Header* h) {
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0)
        return false;
    h->mpeg25 = !(p[1] & 0x10);
    h->mpeg1 = (p[1] >> 3) & 1;
    h->layer = (p[1] >> 1) & 3;
    h->protection = p[1] & 1;
    h->bitrateIndex = p[2] >> 4;
    h->rateIndex = (p[2] >> 2) & 3;
    h->padding = (p[2] >> 1) & 1;
    h->privateBit = p[2] & 1;
    h->mode = p[3] >> 6;
    h->modeExt = (p[3] >> 4) & 3;
    h->copyright = (p[3] >> 3) & 1;
    h->original = (p[3] >> 2) & 1;
    h->emphasis = p[3] & 3;
    // A set protection bit means no CRC. With one, its two bytes are stepped over and not checked.
    h->headerBytes = h->protection ? 4 : 6;
    // The version code 01 is reserved.
    if (h->mpeg25 && h->mpeg1)
        return false;
    // Free-bit-rate frames (index 0) carry no length: they are not decoded.
    return h->bitrateIndex != 0 && h->bitrateIndex != 15 && h->rateIndex != 3 && h->layer == 1;
}

// Scale factors of one granule and channel.
void ReadScalefactors(Mp3Decoder* d, BitReader* r, uint32_t gr, uint32_t ch) {
    const Mp3Granule& g = d->side.granule[gr][ch];
    uint8_t* sf = d->scalefac[ch];
    if (d->header.mpeg1) {
        uint32_t slen1 = kSlen[0][g.scalefacCompress & 15];
        uint32_t slen2 = kSlen[1][g.scalefacCompress & 15];
        if (IsShort(g)) {
            uint32_t band = 0;
            if (g.mixed) {
                // A mixed block starts with 8 long-band factors in place of the first three short
                // bands.
                for (uint32_t b = 0; b < 8; ++b)
                    sf[b] = uint8_t(r->Get(slen1));
                band = 3;
            }
            for (uint32_t b = band; b < 12; ++b)
                for (uint32_t w = 0; w < 3; ++w)
                    sf[kShortBase + b * 3 + w] = uint8_t(r->Get(b < 6 ? slen1 : slen2));
            // No factor is sent for the last short band. It must be cleared, or a value from an
            // earlier granule would stay in use.
            for (uint32_t w = 0; w < 3; ++w)
                sf[kShortBase + 36 + w] = 0;
        } else {
            static constexpr uint8_t kGroups[5] = {0, 6, 11, 16, 21};
            for (uint32_t group = 0; group < 4; ++group) {
                // The second granule may share groups with the first: the skipped factors are
                // still in the array from granule 0. The highest scfsi bit is group 0, so a value
                // of 8 reuses bands 0 to 5 and reads the rest.
                if (gr == 1 && (d->side.scfsi[ch] >> (3 - group) & 1))
                    continue;
                for (uint32_t b = kGroups[group]; b < kGroups[group + 1]; ++b)
                    sf[b] = uint8_t(r->Get(group < 2 ? slen1 : slen2));
            }
            sf[21] = 0;
        }
        return;
    }
    // MPEG-2/2.5: the slen tables; the right channel of intensity stereo
    // reads intensity positions with the variant tables.
    bool intensityRight = ch == 1 && d->header.mode == 1 && (d->header.modeExt & 1);
    uint32_t sfc = g.scalefacCompress;
    uint32_t slen[4] = {};
    uint32_t table;
    if (!intensityRight) {
        // The 9-bit field packs four widths. For 309, 309 >> 4 is 19, giving 3 and 4; the low four
        // bits, 5, give 1 and 1.
        if (sfc < 400) {
            slen[0] = (sfc >> 4) / 5;
            slen[1] = (sfc >> 4) % 5;
            slen[2] = (sfc & 15) >> 2;
            slen[3] = sfc & 3;
            table = 0;
        } else if (sfc < 500) {
            sfc -= 400;
            slen[0] = (sfc >> 2) / 5;
            slen[1] = (sfc >> 2) % 5;
            slen[2] = sfc & 3;
            table = 1;
        } else {
            sfc -= 500;
            slen[0] = sfc / 3;
            slen[1] = sfc % 3;
            table = 2;
        }
    } else {
        // The low bit selects the intensity base in Intensity, so just the upper eight bits code
        // the widths here.
        sfc >>= 1;
        if (sfc < 180) {
            slen[0] = sfc / 36;
            slen[1] = (sfc % 36) / 6;
            slen[2] = (sfc % 36) % 6;
            table = 3;
        } else if (sfc < 244) {
            sfc -= 180;
            slen[0] = (sfc & 63) >> 4;
            slen[1] = (sfc & 15) >> 2;
            slen[2] = sfc & 3;
            table = 4;
        } else {
            sfc -= 244;
            slen[0] = sfc / 3;
            slen[1] = sfc % 3;
            table = 5;
        }
    }
    uint32_t kind = IsShort(g) ? (g.mixed ? 2 : 1) : 0;
    // The counts in each table row add up to 21 for long, 36 for short and 33 for mixed blocks, so
    // 39 entries hold any of them.
    uint8_t read[39] = {};
    uint32_t n = 0;
    for (uint32_t part = 0; part < 4; ++part)
        for (uint32_t i = 0; i < kLsfCounts[table][kind][part]; ++i)
            read[n++] = uint8_t(r->Get(slen[part]));
    // Clearing first leaves the bands without a sent factor, long band 21 and short band 12, at
    // zero.
    std::memset(sf, 0, sizeof(d->scalefac[ch]));
    if (kind == 0) {
        std::memcpy(sf, read, 21);
    } else if (kind == 1) {
        std::memcpy(sf + kShortBase, read, 36);
    } else {
        // Six long bands come first, then 27 factors for short bands 3 to 11, three windows each;
        // band 3 starts 9 entries into the short part.
        std::memcpy(sf, read, 6);
        std::memcpy(sf + kShortBase + 9, read + 6, 27);
    }
}

// Looks up the next 8 bits at once. A short code's entry holds its length above the low byte and
// its symbol in it; a longer code takes all 8 bits and walks on from a node, one bit per step,
// until column 2 is no longer -1. Both ways return x in the low four bits and y in the next four.
inline uint32_t DecodeHuffman(const Mp3Huffman& huff, BitReader* r) {
    uint32_t entry = huff.first[r->Peek32() >> 24];
    if (!(entry & MP3_HUFF_WALK)) {
        r->pos += int32_t(entry >> 8);
        return entry & 0xff;
    }
    r->pos += 8;
    uint32_t node = entry & ~uint32_t(MP3_HUFF_WALK);
    while (huff.nodes[node][2] == -1)
        node = uint32_t(huff.nodes[node][r->Get(1)]);
    return uint32_t(huff.nodes[node][3]) << 4 | uint32_t(huff.nodes[node][2]);
}

// Huffman data of one granule and channel, up to the end of part2_3.
void ReadValues(Mp3Decoder* d, BitReader* r, const Mp3Granule& g, uint32_t ch, int32_t end) {
    int16_t* values = d->values[ch];
    const Mp3Bands& bands = Mp3BandsFor(RateIndex(d->header));
    uint32_t bigEnd = g.bigValues * 2u;
    // The 9-bit count reaches 511 pairs, or 1,022 values, more than a granule holds.
    if (bigEnd > 576)
        bigEnd = 576;
    uint32_t region1;
    uint32_t region2;
    // With window switching the stream carries no region counts. The first border is fixed by the
    // block type, and a second border of 576 leaves the third region empty.
    if (g.windowSwitching) {
        if (g.blockType == 2 && !g.mixed)
            region1 = bands.shortEdge[3] * 3u;
        else if (g.blockType == 2 && !d->header.mpeg25)
            region1 = 36;
        else
            region1 = bands.longEdge[8];
        region2 = 576;
    } else {
        // The stored counts are one less than the number of bands. Their largest sum, 15 + 7 + 2 =
        // 24, passes the last edge and is held to 22.
        uint32_t i1 = g.region0Count + 1u;
        uint32_t i2 = g.region0Count + g.region1Count + 2u;
        region1 = bands.longEdge[i1 < 22 ? i1 : 22];
        region2 = bands.longEdge[i2 < 22 ? i2 : 22];
    }
    uint32_t limits[3] = {region1 < bigEnd ? region1 : bigEnd, region2 < bigEnd ? region2 : bigEnd,
                          bigEnd};
    uint32_t i = 0;
    for (uint32_t region = 0; region < 3; ++region) {
        const Mp3Huffman& huff = *Mp3HuffmanTable(g.tableSelect[region]);
        uint32_t limit = limits[region];
        // A table without codes stands for a run of zeros and takes no bits from the stream.
        if (!huff.hasCodes) {
            for (; i < limit; ++i)
                values[i] = 0;
            continue;
        }
        uint32_t linbits = huff.linbits;
        for (; i < limit; i += 2) {
            uint32_t xy = DecodeHuffman(huff, r);
            int32_t x = int32_t(xy & 15);
            int32_t y = int32_t(xy >> 4);
            // The bits come in a fixed order: extra bits of x, sign of x, extra bits of y, sign of
            // y. With 4 linbits, x = 15 followed by 0011 and 1 becomes -18. A zero has no sign
            // bit, so reading one would shift all that follows.
            if (x == 15 && linbits)
                x += int32_t(r->Get(linbits));
            if (x && r->Get(1))
                x = -x;
            if (y == 15 && linbits)
                y += int32_t(r->Get(linbits));
            if (y && r->Get(1))
                y = -y;
            values[i] = int16_t(x);
            values[i + 1] = int16_t(y);
        }
    }
    // Count-1 quadruples; one that runs past the end of part2_3 belongs to
    // the next channel's data and is dropped.
    const Mp3Huffman& quad = *Mp3HuffmanTable(g.count1Table ? MP3_HUFF_QUAD_B : MP3_HUFF_QUAD_A);
    // The number of quadruples is not stored; they go on until the granule's bits are used up or
    // 576 values are reached.
    while (i < 576 && r->pos < end) {
        uint32_t vwxy = DecodeHuffman(quad, r);
        int16_t q[4];
        for (uint32_t k = 0; k < 4; ++k) {
            q[k] = int16_t(vwxy >> (3 - k) & 1);
            if (q[k] && r->Get(1))
                q[k] = -1;
        }
        if (r->pos > end)
            break;
        // A quadruple may cross the end: from i = 574 two values are kept, i becomes 578 and is
        // then cut back to 576.
        for (uint32_t k = 0; k < 4 && i + k < 576; ++k)
            values[i + k] = q[k];
        i += 4;
    }
    if (i > 576)
        i = 576;
    d->valueCount[ch] = uint16_t(i);
    d->zeroCount[ch] = uint16_t(576 - i);
    // Since i is at most 576, this clears at least the two spare entries behind the values as
    // well.
    std::memset(values + i, 0, (578 - i) * sizeof(int16_t));
}

// Turns each value v into sign(v) * |v|^(4/3) * 2^(e/4), with e worked out once per band, or per
// band and window for short blocks. With globalGain 202, a scale factor of 3 and scalefacScale 0,
// e is -8 - 2 * 3 = -14; the value 8 then becomes 16 * 0.0884 = 1.414.
void Requantize(Mp3Decoder* d, const Mp3Granule& g, uint32_t ch) {
    float* xr = d->spectrum[ch];
    const int16_t* values = d->values[ch];
    const uint8_t* sf = d->scalefac[ch];
    const float* pow43 = Mp3Pow43();
    const Mp3Bands& bands = Mp3BandsFor(RateIndex(d->header));
    uint32_t count = d->valueCount[ch];
    std::memset(xr, 0, sizeof(d->spectrum[ch]));
    int32_t base = int32_t(g.globalGain) - 210;
    // Counted in quarter powers of two: one scale factor step divides by the square root of 2, or
    // by 2 when scalefacScale is set.
    int32_t shift = 2 * (1 + g.scalefacScale);
    auto line = [&](uint32_t i, float gain) {
        int32_t v = values[i];
        float m = pow43[v < 0 ? -v : v] * gain;
        xr[i] = v < 0 ? -m : m;
    };
    uint32_t longEnd = 576;  // lines taken as long bands
    uint32_t shortBand = 0;  // first short band
    if (IsShort(g)) {
        longEnd = g.mixed ? 36 : 0;
        shortBand = 3;
        if (!g.mixed)
            shortBand = 0;
    }
    // Stops at the decoded count; lines behind it keep the zeros set above.
    for (uint32_t b = 0; b < 22 && bands.longEdge[b] < longEnd && bands.longEdge[b] < count; ++b) {
        int32_t e = base - shift * (sf[b] + (g.preflag ? kPretab[b] : 0));
        float gain = Pow2Quarter(e);
        uint32_t stop = bands.longEdge[b + 1];
        if (stop > longEnd)
            stop = longEnd;
        if (stop > count)
            stop = count;
        for (uint32_t i = bands.longEdge[b]; i < stop; ++i)
            line(i, gain);
    }
    if (longEnd == 576)
        return;
    for (uint32_t b = shortBand; b < 13; ++b) {
        uint32_t width = bands.shortEdge[b + 1] - bands.shortEdge[b];
        uint32_t start = bands.shortEdge[b] * 3u;
        if (start >= count)
            break;
        for (uint32_t w = 0; w < 3; ++w) {
            // Each subblock gain step is 8 quarter powers, dividing that window's lines by 4.
            int32_t e = base - 8 * g.subblockGain[w] - shift * sf[kShortBase + b * 3 + w];
            float gain = Pow2Quarter(e);
            // The lines of a short band lie window after window here; Reorder rearranges them
            // later, after stereo processing.
            uint32_t from = start + w * width;
            uint32_t stop = from + width < count ? from + width : count;
            for (uint32_t i = from; i < stop; ++i)
                line(i, gain);
        }
    }
}

// Intensity stereo of lines [from, to): the left channel's signal split
// between both by the position. False when the position means no
// intensity stereo for the band.
bool Intensity(Mp3Decoder* d, uint32_t from, uint32_t to, uint32_t pos, uint32_t scalefacCompress) {
    float* l = d->spectrum[0];
    float* r = d->spectrum[1];
    float kl;
    float kr;
    if (d->header.mpeg1) {
        // Positions 7 and above (4-bit scale factors reach 15) are not
        // intensity positions; 6 is tan(pi/2): all to the left channel.
        if (pos >= 7)
            return false;
        // The two shares add up to 1: position 1 gives 0.211 left and 0.789 right, position 3
        // gives half to each.
        kl = kIntensityLeft[pos];
        kr = kIntensityLeft[6 - pos];
    } else {
        // Odd positions attenuate the left channel by base^((pos + 1) / 2),
        // even ones the right by base^(pos / 2).
        float base = (scalefacCompress & 1) ? 0.70710677f : 0.8408964f;
        // With base 0.7071, position 3 takes two steps and leaves 0.5 on the left and 1 on the
        // right; position 4 does the reverse. Position 0 leaves both at 1.
        uint32_t steps = (pos + 1) >> 1;
        float attenuation = std::pow(base, float(steps));
        kl = (pos & 1) ? attenuation : 1.0f;
        kr = (pos & 1) ? 1.0f : attenuation;
    }
    for (uint32_t i = from; i < to; ++i) {
        float x = l[i];
        l[i] = x * kl;
        r[i] = x * kr;
    }
    return true;
}

// Turns middle and side back into left and right. The factor 1/sqrt(2) keeps the energy: m = 1 and
// s = 0 give 0.707 in both.
void MiddleSide(Mp3Decoder* d, uint32_t from, uint32_t to) {
    float* l = d->spectrum[0];
    float* r = d->spectrum[1];
    for (uint32_t i = from; i < to; ++i) {
        float m = l[i];
        float s = r[i];
        l[i] = (m + s) * kSqrtHalf;
        r[i] = (m - s) * kSqrtHalf;
    }
}

// Runs on requantized lines of both channels, before reordering, because the band edges and window
// order are still those of the stream. Intensity coding applies above the right channel's last
// non-zero value, where that channel's scale factors serve as positions.
void Stereo(Mp3Decoder* d, uint32_t gr) {
    bool ms = d->header.modeExt & 2;
    bool is = d->header.modeExt & 1;
    if (!is) {
        if (ms) {
            // The longer of the two counts is needed: where one channel has run out of values, the
            // other still feeds both outputs.
            uint32_t n = d->valueCount[0] > d->valueCount[1] ? d->valueCount[0] : d->valueCount[1];
            MiddleSide(d, 0, n);
        }
        return;
    }
    const Mp3Granule& g = d->side.granule[gr][1];
    const Mp3Bands& bands = Mp3BandsFor(RateIndex(d->header));
    const uint8_t* sf = d->scalefac[1];
    const int16_t* right = d->values[1];
    int32_t last = int32_t(d->valueCount[1]) - 1;
    // The count can include zeros at its end, so the last non-zero value has to be searched for.
    while (last >= 0 && !right[last])
        --last;
    auto band = [&](uint32_t from, uint32_t to, uint32_t pos, bool intensity) {
        // A band outside the intensity range, or with a position that is refused, falls back to
        // middle/side when that is on, else stays as left and right.
        if (!(intensity && Intensity(d, from, to, pos, g.scalefacCompress)) && ms)
            MiddleSide(d, from, to);
    };
    uint32_t shortFrom = 0;
    if (IsShort(g)) {
        shortFrom = g.mixed ? 3 : 0;
        bool shortData = last >= int32_t(bands.shortEdge[shortFrom] * 3u);
        if (g.mixed) {
            // The long part is intensity coded only above the right
            // channel's last value, and only when none lies in the short part.
            for (uint32_t b = 0; bands.longEdge[b] < 36; ++b) {
                uint32_t from = bands.longEdge[b];
                uint32_t to = bands.longEdge[b + 1] < 36 ? bands.longEdge[b + 1] : 36;
                band(from, to, sf[b], !shortData && int32_t(from) > last);
            }
        }
        // The intensity limit is found for each window separately, as one window may hold
        // right-channel values in higher bands than another.
        for (uint32_t w = 0; w < 3; ++w) {
            // Last short band of this window holding a value of the right channel.
            int32_t lastBand = -1;
            for (uint32_t b = shortFrom; b < 13; ++b) {
                uint32_t width = bands.shortEdge[b + 1] - bands.shortEdge[b];
                uint32_t from = bands.shortEdge[b] * 3u + w * width;
                for (uint32_t i = from; i < from + width; ++i)
                    if (right[i])
                        lastBand = int32_t(b);
            }
            for (uint32_t b = shortFrom; b < 13; ++b) {
                uint32_t width = bands.shortEdge[b + 1] - bands.shortEdge[b];
                uint32_t from = bands.shortEdge[b] * 3u + w * width;
                // The last short band has no factor of its own, so it takes the position of band
                // 11. Long band 21 takes that of band 20 below.
                uint32_t pos = sf[kShortBase + (b < 12 ? b : 11) * 3 + w];
                band(from, from + width, pos, int32_t(b) > lastBand);
            }
        }
        return;
    }
    for (uint32_t b = 0; b < 22; ++b) {
        uint32_t from = bands.longEdge[b];
        uint32_t pos = sf[b < 21 ? b : 20];
        // A band is intensity coded only if it starts above the last value; one that holds this
        // value is treated as ordinary stereo.
        band(from, bands.longEdge[b + 1], pos, int32_t(from) > last);
    }
}

// Short-block lines from band order (band, window, line) into subband
// order (subband, window, line).
void Reorder(Mp3Decoder* d, const Mp3Granule& g, uint32_t ch) {
    const Mp3Bands& bands = Mp3BandsFor(RateIndex(d->header));
    float* xr = d->spectrum[ch];
    // The work area is free at this point: Hybrid calls this before it writes its time samples
    // there.
    float* tmp = d->work;
    uint32_t first = g.mixed ? 3 : 0;
    uint32_t start = bands.shortEdge[first] * 3u;
    std::memcpy(tmp, xr + start, (576 - start) * sizeof(float));
    std::memset(xr + start, 0, (576 - start) * sizeof(float));
    for (uint32_t b = first; b < 13; ++b) {
        uint32_t width = bands.shortEdge[b + 1] - bands.shortEdge[b];
        for (uint32_t w = 0; w < 3; ++w) {
            for (uint32_t j = 0; j < width; ++j) {
                uint32_t f = bands.shortEdge[b] + j;
                uint32_t src = bands.shortEdge[b] * 3u + w * width + j - start;
                // f is the line's place within its own window, six lines of which go to each
                // subband. For f = 8 in window 1 the target is 18 + 6 + 2 = 26, in subband 1.
                xr[(f / 6) * 18 + w * 6 + f % 6] = tmp[src];
            }
        }
    }
}

// Each pair satisfies cs^2 + ca^2 = 1, so a butterfly is a rotation and keeps the energy of its
// two lines.
struct AliasCoefficients {
    float cs[8];
    float ca[8];
    AliasCoefficients() {
        for (int i = 0; i < 8; ++i) {
            double c = kAliasC[i];
            double s = std::sqrt(1 + c * c);
            cs[i] = float(1 / s);
            ca[i] = float(c / s);
        }
    }
};

void AliasReduce(float* xr, uint32_t boundaries) {
    static const AliasCoefficients coefficients;
    const float* cs = coefficients.cs;
    const float* ca = coefficients.ca;
    for (uint32_t sb = 1; sb <= boundaries; ++sb) {
        for (uint32_t i = 0; i < 8; ++i) {
            float bu = xr[18 * sb - 1 - i];
            float bd = xr[18 * sb + i];
            xr[18 * sb - 1 - i] = bu * cs[i] - bd * ca[i];
            xr[18 * sb + i] = bd * cs[i] + bu * ca[i];
        }
    }
}

// Last line holding a non-zero value, -1 for none.
int32_t LastNonZero(const float* xr) {
    int32_t i = 575;
    while (i >= 0 && xr[i] == 0.0f)
        --i;
    return i;
}

void Hybrid(Mp3Decoder* d, const Mp3Granule& g, uint32_t ch) {
    float* xr = d->spectrum[ch];
    bool isShort = IsShort(g);
    if (isShort)
        Reorder(d, g, ch);
    int32_t last = LastNonZero(xr);
    uint32_t used = last < 0 ? 0 : uint32_t(last) / 18 + 1;  // subbands with values
    // Pure short blocks get no alias reduction. A mixed block gets it at one border, between its
    // two long-block subbands.
    if (!isShort || g.mixed) {
        AliasReduce(xr, isShort ? 1 : used < 31 ? used : 31);
        // The butterflies reach into the next subband.
        last = LastNonZero(xr);
        used = last < 0 ? 0 : uint32_t(last) / 18 + 1;
    }
    float* out = d->work;
    float samples[18];
    for (uint32_t sb = 0; sb < 32; ++sb) {
        float* overlap = d->overlap[ch][sb];
        // An empty subband still has to play out the tail saved by the previous granule, and then
        // leaves a silent one. The sign change of odd samples in odd subbands is applied here
        // because no transform runs for them.
        if (sb >= used) {
            for (uint32_t t = 0; t < 18; ++t) {
                samples[t] = (sb & t & 1) ? -overlap[t] : overlap[t];
                overlap[t] = 0.0f;
            }
        } else if (isShort && !(g.mixed && sb < 2)) {
            s_kernels.imdctShort(xr + sb * 18, sb, overlap, samples);
        } else {
            // The two low subbands of a mixed block use the normal window, type 0, rather than
            // that of the short block type.
            uint32_t type = isShort ? 0 : g.windowSwitching ? g.blockType : 0;
            s_kernels.imdctLong(xr + sb * 18, sb, Mp3BlockWindow(type), overlap, samples);
        }
        for (uint32_t t = 0; t < 18; ++t)
            out[t * 32 + sb] = samples[t];
    }
}

// Turns the 18 time slots in the work area into 576 samples. Each slot is matrixed into the ring
// entry that held the oldest values, then windowed over the ring into 32 samples.
void Synthesize(Mp3Decoder* d, uint32_t ch, int16_t* pcm, uint32_t channels) {
    const float* window = Mp3SynthWindow();
    float* ring = d->synth[ch][0];
    for (uint32_t t = 0; t < 18; ++t) {
        // Steps down around the 16 entries: 0 is followed by 15.
        uint32_t newest = (d->synthNewest[ch] - 1) & 15;
        d->synthNewest[ch] = newest;
        s_kernels.matrix(d->work + t * 32, ring + newest * 64);
        // The start offset ch and the stride of `channels` interleave the output, so both channels
        // write to the same area without overlap.
        s_kernels.window(ring, newest, window, pcm + t * 32 * channels + ch, channels);
    }
}

}  // namespace

void Mp3DecodeUseKernels(const Mp3Kernels& kernels) {
    s_kernels = kernels;
}

uint32_t Mp3HeaderRate(const Mp3Header& header) {
    return kRates[RateIndex(header)];
}

bool Mp3FindFrame(Mp3Decoder* d, int32_t from) {
    // A negative `from` goes on at the read position, which is just behind the last frame's data.
    uint32_t start = from >= 0 ? uint32_t(from) : d->pos;
    // The limit keeps the whole 4-byte header within 4,096 bytes of the start, counting the bytes
    // of frames skipped on the way.
    for (uint32_t p = start; p < d->bytes && d->bytes - p >= 4 && p - start <= 4096 - 4; ++p) {
        Mp3Header h;
        if (!ParseHeader(d->data + p, &h))
            continue;
        bool mono = h.mode == 3;
        if (d->referenceSet) {
            const Mp3Header& ref = d->reference;
            // The output format stays that of the first frame.
            if (h.mpeg1 != ref.mpeg1 || h.mpeg25 != ref.mpeg25 || h.rateIndex != ref.rateIndex ||
                mono != (ref.mode == 3)) {
                if (!d->skipLogged) {
                    LogMsg(LOG_ERROR, "MP3 stream: skipped a frame of another format at byte %u",
                           p);
                    d->skipLogged = true;
                }
                // Skipped whole: a byte of its body must not pass for a header.
                uint32_t length = FrameLength(h);
                // One less than the length, as the loop adds the last byte: a frame of 417 bytes
                // at 1,000 moves p to 1,416 and then 1,417. The bound keeps p inside the data when
                // the frame is cut off.
                if (length > 4)
                    p += std::min(length - 1, d->bytes - p - 1);
                continue;
            }
        }
        // Four bytes are known to be there, so this can fail only for a header with a CRC.
        if (d->bytes - p < h.headerBytes) {
            LogMsg(LOG_ERROR, "MP3 stream: the frame at byte %u is cut short", p);
            return false;
        }
        if (!d->referenceSet) {
            d->reference = h;
            d->referenceSet = true;
            d->channels = mono ? 1 : 2;
        }
        d->header = h;
        d->pos = p + h.headerBytes;
        d->frameBytes = FrameLength(h);
        d->sideBytes = h.mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
        return true;
    }
    // Trailing bytes (a tag, padding) end a stream quietly; a stretch of
    // 4,096 bytes without a frame is damage.
    if (start < d->bytes && d->bytes - start > 4096)
        LogMsg(LOG_ERROR, "MP3 stream: no frame within 4,096 bytes of byte %u", start);
    return false;
}

bool Mp3ReadSideInfo(Mp3Decoder* d) {
    const Mp3Header& h = d->header;
    // The subtraction cannot wrap: Mp3FindFrame leaves the position at or before the end of the
    // data.
    if (d->bytes - d->pos < d->sideBytes) {
        LogMsg(LOG_ERROR, "MP3 stream: the side information at byte %u is cut short", d->pos);
        return false;
    }
    BitReader r = {d->data + d->pos, int32_t(d->sideBytes), 0};
    Mp3SideInfo& side = d->side;
    uint32_t channels = h.mode == 3 ? 1 : 2;
    uint32_t granules = h.mpeg1 ? 2 : 1;
    if (h.mpeg1) {
        side.mainDataBegin = uint16_t(r.Get(9));
        // Private bits, read just to step over them. Their number fills the fields up to whole
        // bytes: MPEG-1 stereo takes 9 + 3 + 8 + 4 * 59 = 256 bits, the 32 bytes set in
        // Mp3FindFrame.
        r.Get(channels == 1 ? 5 : 3);
        for (uint32_t ch = 0; ch < channels; ++ch)
            side.scfsi[ch] = uint8_t(r.Get(4));
    } else {
        side.mainDataBegin = uint16_t(r.Get(8));
        r.Get(channels == 1 ? 1 : 2);
        side.scfsi[0] = side.scfsi[1] = 0;
    }
    for (uint32_t gr = 0; gr < granules; ++gr) {
        for (uint32_t ch = 0; ch < channels; ++ch) {
            Mp3Granule& g = side.granule[gr][ch];
            g.part23Length = uint16_t(r.Get(12));
            g.bigValues = uint16_t(r.Get(9));
            g.globalGain = uint16_t(r.Get(8));
            g.scalefacCompress = uint16_t(r.Get(h.mpeg1 ? 4 : 9));
            g.windowSwitching = uint8_t(r.Get(1));
            // Both branches read 22 bits, so the fields that follow sit at the same place either
            // way.
            if (g.windowSwitching) {
                g.blockType = uint8_t(r.Get(2));
                g.mixed = uint8_t(r.Get(1));
                g.tableSelect[0] = uint8_t(r.Get(5));
                g.tableSelect[1] = uint8_t(r.Get(5));
                g.tableSelect[2] = 0;
                for (uint32_t w = 0; w < 3; ++w)
                    g.subblockGain[w] = uint8_t(r.Get(3));
                g.region0Count = 0;
                g.region1Count = 0;
            } else {
                g.blockType = 0;
                g.mixed = 0;
                for (uint32_t k = 0; k < 3; ++k)
                    g.tableSelect[k] = uint8_t(r.Get(5));
                g.subblockGain[0] = g.subblockGain[1] = g.subblockGain[2] = 0;
                g.region0Count = uint8_t(r.Get(4));
                g.region1Count = uint8_t(r.Get(3));
            }
            g.preflag = h.mpeg1 ? uint8_t(r.Get(1)) : 0;
            g.scalefacScale = uint8_t(r.Get(1));
            g.count1Table = uint8_t(r.Get(1));
            // Mixed blocks exist only with short blocks.
            if (g.blockType != 2)
                g.mixed = 0;
            // MPEG-2/2.5 derive the pre-emphasis from the scale factor coding.
            if (!h.mpeg1) {
                bool intensityRight = ch == 1 && h.mode == 1 && (h.modeExt & 1);
                // From 500 on the scale factor coding implies the pre-emphasis; for the right
                // intensity channel the field codes positions instead.
                g.preflag = !intensityRight && g.scalefacCompress >= 500;
            }
        }
    }
    d->pos += d->sideBytes;
    return true;
}

bool Mp3DecodeFrame(Mp3Decoder* d) {
    const Mp3Header& h = d->header;
    d->pcmBytes = 0;
    uint32_t overhead = uint32_t(h.headerBytes) + d->sideBytes;
    uint32_t mainBytes = d->frameBytes > overhead ? d->frameBytes - overhead : 0;
    ASSERT_TEXT(mainBytes <= 4096, "a frame's main data is at most 1,441 bytes");
    // Drops the oldest 4,096 bytes when the frame would not fit: a fill of 7,800 plus 1,000 new
    // bytes exceeds 8,187, so it falls to 3,704. A back reference reaches at most 511 bytes, so
    // what it needs is kept.
    if (d->fill + mainBytes > MP3_RESERVOIR_BYTES - 5) {
        std::memmove(d->reservoir, d->reservoir + 4096, MP3_RESERVOIR_BYTES - 4096);
        d->fill -= 4096;
    }
    uint32_t available = d->bytes - d->pos < mainBytes ? d->bytes - d->pos : mainBytes;
    std::memcpy(d->reservoir + d->fill, d->data + d->pos, available);
    // A last frame that is cut short is filled up with zeros, so its length still matches the
    // header.
    std::memset(d->reservoir + d->fill + available, 0, mainBytes - available);
    d->pos += available;
    uint32_t oldFill = d->fill;
    d->fill += mainBytes;
    // Tested after the append, so a frame that cannot be decoded still supplies data to the next
    // ones. No PCM is reported for it.
    if (oldFill < d->side.mainDataBegin)
        return true;  // needs reservoir data from before the stream's start

    // The main data begins mainDataBegin bytes before this frame's own: with 2,000 bytes held and
    // a distance of 300, reading starts at byte 1,700, bit 13,600.
    BitReader r = {d->reservoir, int32_t(d->fill), int32_t(oldFill - d->side.mainDataBegin) * 8};
    uint32_t channels = h.mode == 3 ? 1 : 2;
    uint32_t granules = h.mpeg1 ? 2 : 1;
    for (uint32_t gr = 0; gr < granules; ++gr) {
        for (uint32_t ch = 0; ch < channels; ++ch) {
            const Mp3Granule& g = d->side.granule[gr][ch];
            // Taken before the scale factors are read, because part23Length counts their bits
            // together with the Huffman data.
            int32_t end = r.pos + g.part23Length;
            ReadScalefactors(d, &r, gr, ch);
            ReadValues(d, &r, g, ch, end);
            // Jumps to the stated end whatever was read, so stuffing bits or a damaged channel do
            // not shift the next one.
            r.pos = end;
        }
        for (uint32_t ch = 0; ch < channels; ++ch)
            Requantize(d, d->side.granule[gr][ch], ch);
        // Mode 1 implies two channels, so both spectra are filled at this point.
        if (h.mode == 1)
            Stereo(d, gr);
        int16_t* pcm = d->pcm + gr * 576 * channels;
        for (uint32_t ch = 0; ch < channels; ++ch) {
            Hybrid(d, d->side.granule[gr][ch], ch);
            Synthesize(d, ch, pcm, channels);
        }
    }
    // MPEG-1 stereo gives 2 * 576 * 2 * 2 = 4,608 bytes, MPEG-2 mono 1,152.
    d->pcmBytes = granules * 576 * channels * 2;
    return true;
}
