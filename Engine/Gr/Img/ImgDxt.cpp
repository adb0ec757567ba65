// DXT block coding.
//
// The colour encoder's search lives in ImgDxtColor.cpp. It keeps the
// block's mode rules: all 16 pixels counting, four colours and c0 > c1;
// transparent pixels, three colours, c0 <= c1 and index 3 for them. Decoding is exact to the rules
// in ImgDxt.h, c0 <= c1 blocks interpolating the midpoint in every format: stored textures depend
// on it.
#include "Engine/Gr/Img/ImgDxt.h"

#include "Base/Os/ErrDump.h"
#include "Engine/Gr/Img/ImgFmt.h"

#include <cstring>

namespace {

// Translates between 16 ARGB pixels and one compressed block, keeping nothing between calls.
// ImgDxtFormatCoding yields the coding pair that the block encoder and decoder take. Encoding
// handles alpha first, because the premultiplied and brightness forms fit their colour to the
// alpha as it will be decoded. Decoding handles colour first, because the alpha decoders replace
// the top byte and keep the rest. A block of one known colour skips the endpoint search and is
// built directly.
uint16_t DxtRead16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
uint32_t DxtRead32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void DxtWrite32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// Repeating the top bits at the bottom stretches the field over the whole byte range: 16 gives 128
// | 4 = 132 and 31 gives 248 | 7 = 255.
uint32_t DxtWiden5(uint32_t v) {
    return (v << 3) | (v >> 2);
}
uint32_t Widen6(uint32_t v) {
    return (v << 2) | (v >> 4);
}

void Split(uint32_t c, uint32_t rgb[3]) {
    rgb[0] = c >> 16 & 0xff;
    rgb[1] = c >> 8 & 0xff;
    rgb[2] = c & 0xff;
}

}  // namespace

uint32_t ImgDxtBlockBytes(uint32_t format) {
    ASSERT_TEXT(ImgFmtClassify(format) & IMG_FMT_COMPRESSED, "IMG_FMT_COMPRESSED");
    // 16 pixels at n bits are 16 * n / 8 bytes, hence the doubling: 4 bits per pixel give 8 bytes.
    return ImgFmtGetBitCount(format) * 2;
}

void ImgDxtFormatCoding(uint32_t format, uint32_t* alphaEnc, uint32_t* transform) {
    switch (format) {
        case GR_FORMAT_DXT1:
            *alphaEnc = 1;
            *transform = 0;
            return;
        case GR_FORMAT_DXT2:
            *alphaEnc = 2;
            *transform = 1;
            return;
        case GR_FORMAT_DXT3:
            *alphaEnc = 2;
            *transform = 0;
            return;
        case GR_FORMAT_DXT4:
            *alphaEnc = 3;
            *transform = 1;
            return;
        case GR_FORMAT_DXT5:
            *alphaEnc = 3;
            *transform = 0;
            return;
        case GR_FORMAT_DXTA:
            *alphaEnc = 3;
            *transform = 3;
            return;
        case GR_FORMAT_DXTL:
            *alphaEnc = 3;
            *transform = 2;
            return;
        case GR_FORMAT_DXTN:
            *alphaEnc = 3;
            *transform = 0;
            return;
        default:
            FATAL_SWITCH(format);
    }
}

void ImgDxtAlphaPalette(uint32_t values[8], uint32_t a0, uint32_t a1) {
    values[0] = a0;
    values[1] = a1;
    // The order of the endpoints selects the mode. 255, 0 gives six steps between them, the first
    // (6 * 255 + 3) / 7 = 219; 10, 20 gives four steps, the first (40 + 20 + 2) / 5 = 12, plus
    // fixed 0 and 255.
    if (a0 > a1) {
        for (uint32_t i = 1; i <= 6; ++i)
            values[i + 1] = ((7 - i) * a0 + i * a1 + 3) / 7;
    } else {
        for (uint32_t i = 1; i <= 4; ++i)
            values[i + 1] = ((5 - i) * a0 + i * a1 + 2) / 5;
        values[6] = 0;
        values[7] = 255;
    }
}

void ImgDxtDecodeAlphaExplicit(uint32_t pixels[16], const uint8_t alphaBlock[8]) {
    for (int i = 0; i < 16; ++i) {
        uint32_t word = DxtRead32(alphaBlock + (i / 8) * 4);
        uint32_t v = word >> (4 * (i % 8)) & 0xf;
        // Multiplying by 17 repeats the nibble, so 15 becomes 255 and 8 becomes 136. The colour
        // bits stay as the caller left them.
        pixels[i] = (pixels[i] & 0x00ffffff) | (v * 17) << 24;
    }
}

void ImgDxtDecodeAlphaInterp(uint32_t pixels[16], const uint8_t alphaBlock[8]) {
    uint32_t values[8];
    ImgDxtAlphaPalette(values, alphaBlock[0], alphaBlock[1]);
    uint64_t codes = 0;
    for (int i = 0; i < 6; ++i)
        codes |= uint64_t(alphaBlock[2 + i]) << (8 * i);
    for (int i = 0; i < 16; ++i)
        pixels[i] = (pixels[i] & 0x00ffffff) | values[codes >> (3 * i) & 7] << 24;
}

void ImgDxtEncodeAlphaExplicit(uint8_t alphaBlock[8], const uint32_t pixels[16]) {
    uint32_t words[2] = {0, 0};
    for (int i = 0; i < 16; ++i) {
        uint32_t a = pixels[i] >> 24;
        // Rounds to the nearest multiple of 17: alpha 128 gives 2048 / 255 = 8, which decodes to
        // 136.
        words[i / 8] |= ((a * 15 + 128) / 255) << (4 * (i % 8));
    }
    DxtWrite32(alphaBlock, words[0]);
    DxtWrite32(alphaBlock + 4, words[1]);
}

// lo and hi leave out 0 and 255, which the five-step mode stores exactly; mn and mx span
// everything. With no alpha strictly between, lo stays 255 and hi stays 0.
void ImgDxtEncodeAlphaInterp(uint8_t alphaBlock[8], const uint32_t pixels[16]) {
    uint32_t lo = 255, hi = 0, mn = 255, mx = 0;
    for (int i = 0; i < 16; ++i) {
        uint32_t a = pixels[i] >> 24;
        if (a && a < lo)
            lo = a;
        if (a != 255 && a > hi)
            hi = a;
        if (a < mn)
            mn = a;
        if (a > mx)
            mx = a;
    }
    uint64_t codes = 0;
    // Takes the seven-step mode when its step, (mx - mn) / 7, is no coarser than (hi - lo) / 5.
    // Alphas 100 to 200 qualify (500 <= 700); adding a 0 and a 255 makes it 1275 > 700. lo < hi
    // also guarantees a range above zero for the division below.
    if (lo < hi && 5 * (mx - mn) <= 7 * (hi - lo)) {
        // Turns a position counted up from mn into a code. With ends 100 and 200, alpha 130 gives
        // p = (7 + 30) * 7 / 100 = 2, so code 6, which decodes to 129.
        static const uint32_t remap[8] = {1, 7, 6, 5, 4, 3, 2, 0};
        alphaBlock[0] = uint8_t(mx);
        alphaBlock[1] = uint8_t(mn);
        uint32_t range = mx - mn;
        for (int i = 0; i < 16; ++i) {
            uint32_t a = pixels[i] >> 24;
            uint32_t p = (range / 14 + a - mn) * 7 / range;
            ASSERT_TEXT(p < 8, "index < arrsize(remapTable)");
            codes |= uint64_t(remap[p]) << (3 * i);
        }
    } else {
        static const uint32_t remap[6] = {0, 2, 3, 4, 5, 1};
        // Keeps e < f even when lo equals hi or neither was set, so the block decodes in the
        // five-step mode and f - e is never zero. A block of 0 and 255 alone gets 254 and 255.
        uint32_t e = lo > 253 ? 254 : lo;
        uint32_t f = hi < e + 1 ? e + 1 : hi;
        alphaBlock[0] = uint8_t(e);
        alphaBlock[1] = uint8_t(f);
        for (int i = 0; i < 16; ++i) {
            uint32_t a = pixels[i] >> 24;
            uint32_t code;
            if (a == 0) {
                code = 6;
            } else if (a == 255) {
                code = 7;
            } else {
                // Alphas outside [e, f] go to the nearer end.
                uint32_t c = a < e ? e : a > f ? f : a;
                uint32_t p = ((f - e) / 10 + c - e) * 5 / (f - e);
                ASSERT_TEXT(p <= 5, "index <= 5");
                code = remap[p];
            }
            codes |= uint64_t(code) << (3 * i);
        }
    }
    for (int i = 0; i < 6; ++i)
        alphaBlock[2 + i] = uint8_t(codes >> (8 * i));
}

void ImgDxtEncodeBlock(uint32_t out[4], uint32_t* outCount, uint32_t pixels[16], uint32_t alphaEnc,
                       uint32_t transform) {
    *outCount = 0;
    if (transform == 2) {
        for (int i = 0; i < 16; ++i) {
            uint32_t rgb[3];
            Split(pixels[i], rgb);
            uint32_t l = rgb[0] > rgb[1] ? rgb[0] : rgb[1];
            l = l > rgb[2] ? l : rgb[2];
            pixels[i] = (pixels[i] & 0x00ffffff) | l << 24;
        }
    }
    uint8_t alpha[8] = {};
    if (alphaEnc == 2 || alphaEnc == 3) {
        if (alphaEnc == 2)
            ImgDxtEncodeAlphaExplicit(alpha, pixels);
        else
            ImgDxtEncodeAlphaInterp(alpha, pixels);
        out[(*outCount)++] = DxtRead32(alpha);
        out[(*outCount)++] = DxtRead32(alpha + 4);
    }
    // Alpha-only blocks end here with two dwords.
    if (transform == 3)
        return;
    if (transform == 1 || transform == 2) {
        // The colour must suit the quantised alpha that the decoder will see, so that alpha
        // replaces the pixels' own before scaling.
        if (alphaEnc == 2)
            ImgDxtDecodeAlphaExplicit(pixels, alpha);
        else
            ImgDxtDecodeAlphaInterp(pixels, alpha);
        for (int i = 0; i < 16; ++i) {
            uint32_t a = pixels[i] >> 24, rgb[3];
            Split(pixels[i], rgb);
            for (uint32_t& c : rgb) {
                if (transform == 1)
                    c = (c * a + 128) / 255;
                else
                    c = a ? ((255 * c + a / 2) / a > 255 ? 255 : (255 * c + a / 2) / a) : 0;
            }
            pixels[i] = a << 24 | rgb[0] << 16 | rgb[1] << 8 | rgb[2];
        }
    }
    uint32_t endpoints[2], indices;
    // A threshold of 0 makes every pixel count, which keeps blocks with separate alpha in
    // four-colour mode; only DXT1 drops pixels, those with alpha below 128.
    ImgDxtEncodeColorBlock(endpoints, &indices, pixels, alphaEnc == 1 ? 128 : 0, transform == 2);
    out[(*outCount)++] = endpoints[0] | endpoints[1] << 16;
    out[(*outCount)++] = indices;
}

void ImgDxtDecodeBlock(uint32_t pixels[16], const uint8_t* block, uint32_t alphaEnc,
                       uint32_t post) {
    const uint8_t* colour = block;
    if (alphaEnc == 2 || alphaEnc == 3)
        colour = block + 8;
    else if (alphaEnc != 1)
        FATAL_SWITCH(alphaEnc);
    if (post == 3) {
        for (int i = 0; i < 16; ++i)
            pixels[i] = 0;
    } else {
        uint32_t palette[4];
        ImgDxtColorPalette(palette, DxtRead16(colour), DxtRead16(colour + 2), alphaEnc == 1);
        uint32_t word = DxtRead32(colour + 4);
        for (int i = 0; i < 16; ++i)
            pixels[i] = palette[word >> (2 * i) & 3];
    }
    // Must follow the palette lookup, which writes whole pixels and would overwrite the alpha.
    if (alphaEnc == 2)
        ImgDxtDecodeAlphaExplicit(pixels, block);
    else if (alphaEnc == 3)
        ImgDxtDecodeAlphaInterp(pixels, block);
    if (post == 1 || post == 2) {
        for (int i = 0; i < 16; ++i) {
            uint32_t a = pixels[i] >> 24, rgb[3];
            // Zero alpha cannot be divided out, so such a pixel keeps its stored colour.
            if (post == 1 && !a)
                continue;
            Split(pixels[i], rgb);
            for (uint32_t& c : rgb) {
                if (post == 1)
                    c = (255 * c + a / 2) / a > 255 ? 255 : (255 * c + a / 2) / a;
                else
                    c = (c * a + 128) / 255;
            }
            pixels[i] = (post == 2 ? 0xffu : a) << 24 | rgb[0] << 16 | rgb[1] << 8 | rgb[2];
        }
    }
}

// Picks neighbouring field values around each channel, then one index for all 16 pixels. Grey 128
// lies between 123 and 132 in red and blue and between 125 and 130 in green; the three-colour
// midpoint gives exactly 128 in each.
void ImgDxtEncodeSolidBlock(uint8_t block[8], uint32_t color, bool allowThreeColor) {
    uint32_t rgb[3];
    Split(color, rgb);
    const uint32_t bits[3] = {5, 6, 5};
    uint32_t a[3], b[3], frac[3];
    for (int c = 0; c < 3; ++c) {
        uint32_t v = rgb[c];
        // The largest field value whose widened form does not exceed v: 131 gives 15 (widened
        // 123), 132 gives 16.
        uint32_t lo = bits[c] == 5 ? (v - (v >> 5)) >> 3 : (v - (v >> 6)) >> 2;
        uint32_t top = bits[c] == 5 ? 31 : 63;
        auto widen = [&](uint32_t q) { return bits[c] == 5 ? DxtWiden5(q) : Widen6(q); };
        // At the top field there is no neighbour; the extra 1 keeps the divisor below from being
        // zero.
        uint32_t next = lo < top ? widen(lo + 1) : widen(lo) + 1;
        // Position between the neighbours in twelfths, 0 to 11, so thirds and the midpoint are
        // whole numbers: 4, 8 and 6.
        frac[c] = (v - widen(lo)) * 12 / (next - widen(lo));
        uint32_t up = lo < top ? lo + 1 : lo;
        // Entry 2 lies a third of the way from a to b, so a takes the nearer neighbour; close to
        // either neighbour both ends share it.
        if (frac[c] < 2) {
            a[c] = lo;
            b[c] = lo;
        } else if (frac[c] <= 5) {
            a[c] = lo;
            b[c] = up;
        } else if (frac[c] <= 9) {
            a[c] = up;
            b[c] = lo;
        } else {
            a[c] = up;
            b[c] = up;
        }
    }
    uint32_t cA = a[0] << 11 | a[1] << 5 | a[2], cB = b[0] << 11 | b[1] << 5 | b[2];
    uint32_t n = 0, sum = 0;
    for (int c = 0; c < 3; ++c) {
        if (a[c] == b[c])
            continue;
        ++n;
        bool aLow = a[c] < b[c];
        // Measured from a towards b, so that channels running in opposite directions can be
        // averaged.
        sum += aLow ? frac[c] : 12 - frac[c];
    }
    uint32_t position = n ? (sum + n / 2) / n : 0;
    bool three = allowThreeColor && (n == 0 || position == 5 || position == 6);
    // Equal endpoints would select three-colour mode, so one is moved by 1 and position marks the
    // end still holding the colour. White becomes 0xffff, 0xfffe with index 0 after the swap.
    if (!n && !three) {
        if (cB == 0xffff) {
            --cA;
            position = 12;
        } else {
            ++cB;
            position = 0;
        }
    }
    // Endpoint order encodes the mode, so swapping the ends must also mirror the position.
    if ((three && cA > cB) || (!three && cA <= cB)) {
        uint32_t t = cA;
        cA = cB;
        cB = t;
        position = 12 - position;
    }
    // Entries 0, 2, 3 and 1 sit at 0, 4, 8 and 12 twelfths; the midpoint is entry 2 in
    // three-colour mode.
    uint32_t index = three ? 2 : position < 2 ? 0 : position <= 5 ? 2 : position <= 9 ? 3 : 1;
    uint32_t word = 0;
    for (int i = 0; i < 16; ++i)
        word |= index << (2 * i);
    DxtWrite32(block, cA | cB << 16);
    DxtWrite32(block + 4, word);
}

void ImgDxtMakeAlphaBlock(uint8_t alphaBlock[8], uint32_t alpha) {
    ASSERT_TEXT(alpha <= 0xff, "alpha <= 0xff");
    std::memset(alphaBlock, 0, 8);
    // Code 0 reads the first endpoint directly, so the zeroed code bytes give every pixel this
    // exact alpha.
    alphaBlock[0] = alphaBlock[1] = uint8_t(alpha);
}
