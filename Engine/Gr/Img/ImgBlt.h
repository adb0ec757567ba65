// Level blits between pixel formats. The direct blitters are a registry
// (ImgFmt.h) indexed by their (destination, source, flags) triple, one
// ImgBlitter per row: equal-format copies (the paletted one only between
// images of one palette; DXTA and DXTL also when blending), the
// channel-order swaps between ARGB 8888 and ABGR 8888, ARGB 4444 and P 8
// into ABGR 8888, ARGB 8888 and RGB 888 into BGR 888, VU 88 into UV 88,
// every uncompressed format read into ARGB 8888 and most written
// from it, ARGB 8888 into the palette index of "P 8", the DXT formats
// decoded into ARGB 8888 and ABGR 8888 (DXT1 and DXT2 into BGR 888 too),
// ARGB 8888 encoded into every DXT format (DXT1, DXT3 and DXT5 also
// keeping the destination's colour, DXT1 its alpha), A 8 into DXT5 (its
// white colour block encoded once), DXTA alpha moved
// into DXT3 and DXT5 blocks, the DXT transcoders that keep the colour
// block, ARGB 8888 copied under the preserve flags; one-channel
// conversions (ARGB 8888 into L 8, AL 8, A 8 and VU 88; P 8 into RGB 888,
// A 8 into ARGB 4444, L 8 into RGB 565); DXT decoded straight into RGB
// 565, ARGB 1555, ARGB 4444, L 8 and A 8; and the blends (GR_BLT_BLEND)
// by the 16-level rule of ImgAlpha.h: between equal uncompressed formats
// (copies where the format has no alpha), ARGB 8888 over every
// uncompressed format, DXT over DXT of one format (keeping the
// destination's alpha, or DXT5's colour), ARGB 8888 over the DXT formats
// (also keeping the destination's alpha) and a few DXT sources over DXT1
// and DXT3. Later blitter families add their rows to the same table. Any other
// conversion runs in two passes through ARGB 8888 when both halves exist
// (source into ARGB 8888 without flags, ARGB 8888 into the destination
// with the caller's flags); a pair with neither route is refused (false,
// logged), so outside data never reaches an assertion here.
//
// Bits are arrays of per-level pointers, level 0 the largest; pitches are
// bytes between rows of blocks (4 pixel rows for DXT formats), and a
// missing pitch array is computed from the format and the level-0 width.
// The dispatchers keep no state between calls: each owns its temporary
// (the two-pass route) and its palette inverse table (a paletted
// destination) and frees both before it returns.
#pragma once

#include "Base/Rtl/Math.h"

#include <cstdint>

constexpr unsigned MAX_LEVEL_COUNT = 13;

constexpr uint32_t GR_BLT_BLEND = 0x1;
constexpr uint32_t GR_BLT_PRESERVE_DEST_ALPHA = 0x2;
constexpr uint32_t GR_BLT_PRESERVE_DEST_RGB = 0x4;

// The areas one blitter call converts: dims pixels from the top-left block
// of each side. The palettes (256 ARGB 8888 entries) and the destination's
// inverse table (ImgPal.h) are set only for paletted formats. A blitter
// writes the dims pixels and nothing else of the destination; a DXT source
// into an uncompressed destination may end inside a block.
struct ImgBltArgs {
    uint8_t* dest;
    const uint32_t* destPalette;
    const uint8_t* destInverse;
    uint32_t destPitch;
    const uint8_t* source;
    const uint32_t* sourcePalette;
    uint32_t sourcePitch;
    Coord2u dims;
};

// One direct conversion, the entry of the blitter registry.
struct ImgBlitter {
    uint32_t destFormat = 0;
    uint32_t sourceFormat = 0;
    uint32_t bltFlags = 0;
    void (*proc)(const ImgBlitter& self, const ImgBltArgs& args) = nullptr;

    void Blt(const ImgBltArgs& args) const {
        proc(*this, args);
    }
};

// Chooses the blitters of a conversion: the direct one (passTwo null), or
// ARGB 8888 <- source without flags then destination <- ARGB 8888 with
// bltFlags. The direct triple is skipped only for equal formats without
// GR_BLT_BLEND whose palettes differ (samePalette false), which are
// remapped through colours. Returns the number of passes, 0 when there is
// no route (both pointers null then).
unsigned ImgBltSelect(uint32_t destFormat, uint32_t sourceFormat, uint32_t bltFlags,
                      bool samePalette, const ImgBlitter** passOne, const ImgBlitter** passTwo);

// Converts `levels` whole levels of dims (level n has the dims shifted by n,
// at least 1). A palette counts only for a paletted format, where it must
// be given. passes receives the number of passes used (1: direct, 2:
// through ARGB 8888). False, logged, when the conversion has no route.
bool ImgBlt(void* const* destBits, const uint32_t* destPalette, uint32_t destFormat,
            const uint32_t* destPitches, const void* const* sourceBits,
            const uint32_t* sourcePalette, uint32_t sourceFormat, const uint32_t* sourcePitches,
            const Coord2u& dims, unsigned levels, uint32_t bltFlags, unsigned* passes);

// A rectangle, right and bottom exclusive (pixels, or blocks where said).
struct ImgRect {
    uint32_t x0, y0, x1, y1;
};

// Blits sourceRect of the source (level-0 pixels) to destPos of the
// destination in every level: the rectangle is clipped to the destination
// (not the source), halved level by level with its edges tracked as exact
// fractions, copied directly while both sides stay aligned on whole
// blocks, and the border blocks a level's copy could not cover, then whole
// levels, are rebuilt from the level above with the mip filter. All dims
// are powers of two; the rectangles lie on block boundaries of their
// formats; the clipped rectangle is not empty (asserted: "level").
bool ImgBltRect(void* const* destBits, const uint32_t* destPalette, uint32_t destFormat,
                const Coord2u& destPos, const Coord2u& destDims, const uint32_t* destPitches,
                const void* const* sourceBits, const uint32_t* sourcePalette, uint32_t sourceFormat,
                const ImgRect& sourceRect, const Coord2u& sourceDims, const uint32_t* sourcePitches,
                unsigned levels, uint32_t bltFlags, unsigned* passes);

// The walk of ImgBltRect without the pixels: its blitter calls and
// regenerations in order, for the same arguments (after the same checks).
struct ImgBltRectStep {
    bool regenerate;  // else a blit
    uint32_t level;
    Coord2u destBlock;    // blit: destination block of the top-left pixel
    Coord2u sourceBlock;  // blit: source block of the top-left pixel
    Coord2u dims;         // blit: pixels
    ImgRect rect;         // regenerate: destination blocks of the level
};
constexpr uint32_t IMG_BLT_RECT_MAX_STEPS = 1 + 5 * (MAX_LEVEL_COUNT - 2);
struct ImgBltRectWalk {
    uint32_t count;
    ImgBltRectStep steps[IMG_BLT_RECT_MAX_STEPS];
};
void ImgBltRectPlan(uint32_t destFormat, const Coord2u& destPos, const Coord2u& destDims,
                    uint32_t sourceFormat, const ImgRect& sourceRect, const Coord2u& sourceDims,
                    unsigned levels, uint32_t bltFlags, ImgBltRectWalk* walk);

// Rebuilds rect (destination blocks of `level`, which is not 0) from level
// - 1 of the same image with the format's mip filter; nothing for a format
// without one.
void ImgBltRegenerate(void* const* destBits, uint32_t destFormat, const Coord2u& destDims,
                      const uint32_t* destPitches, const Coord2u& blockDims, uint32_t blockBytes,
                      const ImgRect& rect, uint32_t level);

// The row pitches of `levels` levels of a format whose level 0 is width
// pixels wide (rows of blocks when compressed).
void ImgBltCalcPitches(uint32_t format, uint32_t width, uint32_t levels, uint32_t* pitches);

// The channel-wise sum of two colours 0x00RRGGBB, each channel capped at
// 255 (no branches). Neither may carry alpha bits (asserted).
uint32_t ImgBltAddSat(uint32_t a, uint32_t b);
