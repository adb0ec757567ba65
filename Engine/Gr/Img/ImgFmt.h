// Pixel formats: the one table of the 27 formats that the image library,
// the graphics core and the back ends exchange, with each format's class
// bits, bits per pixel, alpha bits, block size, channel widths and display
// name; the channel masks and the search by masks that file readers use;
// the conversion of one packed pixel between formats. The channel
// precision table the pixel loops index lives in ImgPrec.h.
//
// Invariant: every operation that takes a format asserts it is below
// GR_FORMATS, which is also the value meaning "no format".
//
// Registries. The library's operations are chosen by key from five
// registries: blitters by (destination format, source format, blit flags)
// (ImgBlt), colour adjusters (ImgAdj), flippers by (kind, flips) (ImgFlip),
// mip filters (ImgMip) and alpha unpackers (ImgUnpack) by format. Each is an ImgRegistry: a
// constant table indexed by its key, built at compile time from the module's list of rows, so a
// lookup is one read and nothing depends on the order of static constructors or on a static library
// keeping an object nobody names. A key listed twice does not compile. A registry whose entries
// cannot be known at compile time is filled by one explicit call at start-up instead
// (ImgRegistry::Add at run time); none is so far. A later module adds its
// operations as rows of the table it belongs to. A lookup that finds
// nothing where the caller's contract promised an entry is a fatal
// assertion; code handling outside data asks first (ImgBltSelect,
// ImgMipHasFilter, ImgAdjCanApply, ImgUnpackCanApply), and the blit
// dispatch refuses a pair without a route (false, logged).
#pragma once

#include "Base/Rtl/Math.h"

#include <cstddef>
#include <cstdint>

enum EGrFormat : uint32_t {
    GR_FORMAT_ARGB8888 = 0,
    GR_FORMAT_XRGB8888 = 1,
    GR_FORMAT_ARGB4444 = 2,
    GR_FORMAT_ARGB1555 = 3,
    GR_FORMAT_RGB888 = 4,
    GR_FORMAT_RGB565 = 5,
    GR_FORMAT_RGB555 = 6,
    GR_FORMAT_R32F = 7,
    GR_FORMAT_AL88 = 8,
    GR_FORMAT_AL44 = 9,
    GR_FORMAT_AL8 = 10,
    GR_FORMAT_L8 = 11,
    GR_FORMAT_A8 = 12,
    GR_FORMAT_P8 = 13,
    GR_FORMAT_VU88 = 14,
    GR_FORMAT_DXT1 = 15,
    GR_FORMAT_DXT2 = 16,
    GR_FORMAT_DXT3 = 17,
    GR_FORMAT_DXT4 = 18,
    GR_FORMAT_DXT5 = 19,
    GR_FORMAT_DXTA = 20,
    GR_FORMAT_DXTL = 21,
    GR_FORMAT_DXTN = 22,
    GR_FORMAT_INTZ = 23,
    GR_FORMAT_ABGR8888 = 24,
    GR_FORMAT_BGR888 = 25,
    GR_FORMAT_UV88 = 26,
    GR_FORMATS = 27,
};

// Class bits.
constexpr uint32_t IMG_FMT_COMPRESSED = 0x001;
constexpr uint32_t IMG_FMT_PACKED_COLOR = 0x002;
constexpr uint32_t IMG_FMT_PACKED_LUMINANCE = 0x004;
constexpr uint32_t IMG_FMT_PALETTED = 0x008;
constexpr uint32_t IMG_FMT_COLOR = 0x010;
constexpr uint32_t IMG_FMT_ALPHA = 0x020;
constexpr uint32_t IMG_FMT_ALPHA_1BIT = 0x040;
constexpr uint32_t IMG_FMT_ALPHA_MULTIBIT = 0x080;
constexpr uint32_t IMG_FMT_LUMINANCE = 0x100;
constexpr uint32_t IMG_FMT_NORMAL_MAP = 0x200;
constexpr uint32_t IMG_FMT_BUMP = 0x400;
constexpr uint32_t IMG_FMT_SWAPPED_RGB = 0x800;

uint32_t ImgFmtClassify(uint32_t format);
uint32_t ImgFmtGetBitCount(uint32_t format);
// The alpha bit count (as a TGA header gives it).
uint32_t ImgFmtGetAlphaBits(uint32_t format);
// 4 x 4 (DXT_BLOCK_CX x DXT_BLOCK_CY) for block-compressed formats, else 1 x 1.
Coord2u ImgFmtGetBlockDims(uint32_t format);
const char16_t* ImgFmtGetName(uint32_t format);

// Channel masks of a packed pixel, in the order file headers give them.
struct ImgFmtMasks {
    uint32_t blue, green, red, alpha;
    bool operator==(const ImgFmtMasks&) const = default;
};
// The fields stacked from bit 0 by the format's widths (blue, green, red,
// alpha; red, green, blue, alpha for the swapped formats, whose record still
// lists the lowest field first). "AL 8" reports its byte as red and alpha,
// "VU 88" U as red and V as green; a field as wide as the word (R 32F's)
// and the formats without widths report 0.
ImgFmtMasks ImgFmtGetMasks(uint32_t format);
// The first format in enumeration order among the packed luminance formats
// (luminance) or the packed colour formats (otherwise) whose masks are all
// equal to masks; GR_FORMATS when none is. Never a swapped format.
uint32_t ImgFmtFindByMasks(const ImgFmtMasks& masks, bool luminance);

// One pixel from a source format into a destination format, both packed
// colour or packed luminance formats: fields widen to 8 bits by bit
// replication (a missing field reads as 255), luminance goes to all three
// colours or comes from their integer mean, and fields narrow with
// rounding; alpha passes unchanged. The swapped formats exchange red and
// blue like their blitters; "AL 8" reads its byte as luminance and alpha.
uint32_t ImgFmtConvertColor(uint32_t destFormat, uint32_t sourceFormat, uint32_t pixel);

// Called for a registry key outside the table or added twice: at compile
// time it stops the build, at run time it asserts.
void ImgRegistryBadKey();

// A registry of operations: a table of KEYS slots, each empty or holding
// one entry. See the head of this file.
template <typename Entry, uint32_t KEYS>
class ImgRegistry {
public:
    struct Row {
        uint32_t key;
        Entry entry;
    };

    constexpr ImgRegistry() = default;
    template <size_t N>
    constexpr explicit ImgRegistry(const Row (&rows)[N]) {
        for (const Row& row : rows)
            Add(row.key, row.entry);
    }

    constexpr void Add(uint32_t key, const Entry& entry) {
        if (key >= KEYS || m_present[key])
            ImgRegistryBadKey();
        m_entries[key] = entry;
        m_present[key] = true;
    }
    // The entry of a key, or null.
    constexpr const Entry* Find(uint32_t key) const {
        return key < KEYS && m_present[key] ? &m_entries[key] : nullptr;
    }

private:
    Entry m_entries[KEYS]{};
    bool m_present[KEYS]{};
};

// Row loops built twice, for AVX2 and for any x86-64, the better chosen when
// the program loads. The choice is an ifunc, whose resolver runs before
// ThreadSanitizer's runtime is up: ThreadSanitizer builds keep the plain one,
// and so do clang's (the fuzz builds), which leave clones of functions in
// unnamed namespaces undefined at link time.
#if defined(__SANITIZE_THREAD__) || defined(__clang__)
#define IMG_TARGET_CLONES
#else
#define IMG_TARGET_CLONES __attribute__((target_clones("avx2", "default")))
#endif
