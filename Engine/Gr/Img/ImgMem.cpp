// Level arithmetic, image blocks and the size limits of outside data.
#include "Engine/Gr/Img/ImgMem.h"

#include "Base/Os/ErrDump.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgFmt.h"

#include <cstring>

namespace {

// Keeps an image in one heap block: a table of level pointers, an optional palette, then the
// levels from smallest to largest. A cube is a table of six face pointers followed by six such
// blocks, also in one allocation. MakeLayout alone decides the offsets; allocation, level-count
// changes and validation all go through it, so a change there alters all three together. Keeping
// the largest level last is what lets ImgMemSetLevelCount add or drop top levels by resizing the
// block's end. The size functions also serve ImgCheckDims, which limits images before they are
// allocated.
constexpr size_t SLOT_BYTES = sizeof(void*);
// Room for 256 entries of 4 bytes.
constexpr size_t PALETTE_BYTES = 1024;
constexpr uint32_t FACES = 6;
constexpr size_t FACE_TABLE_BYTES = FACES * sizeof(void*);
// How far a heap block may exceed its computed layout and still validate, since the heap can
// report more than was asked for.
constexpr size_t SLACK_BYTES = 4096;
constexpr uint32_t MIN_SLOTS = 12;
// The most levels any dims of 32-bit sides have.
constexpr uint32_t MAX_LEVELS = 33;

// Bits per pixel and block dims: all the layout needs of a format.
struct Geometry {
    uint32_t bits;
    Coord2u block;
};

Geometry FormatGeometry(uint32_t format) {
    return {ImgFmtGetBitCount(format), ImgFmtGetBlockDims(format)};
}

// RoundUp builds its mask from the block sides, which works only for powers of two.
void CheckBlock(const Coord2u& block) {
    ASSERT_TEXT(MathIsPow2(block.x), "MathIsPow2(blockSize.x)");
    ASSERT_TEXT(MathIsPow2(block.y), "MathIsPow2(blockSize.y)");
}

// Widens to 64 bits before adding, so a side near 2^32 does not wrap to a small one. Rounding 10
// up to 4 gives 13 with the low two bits cleared, 12.
uint64_t RoundUp(uint32_t v, uint32_t multiple) {
    ASSERT_TEXT(multiple, "multiple");
    ASSERT_TEXT(MathIsPow2(multiple), "MathIsPow2(multiple)");
    return (uint64_t(v) + multiple - 1) & ~uint64_t(multiple - 1);
}

uint32_t UseLevels(const Coord2u& dims, uint32_t levels) {
    uint32_t full = ImgCalcLevelCount(dims);
    if (!levels || levels > full)
        levels = full;
    ASSERT_TEXT(levels, "levels");
    return levels;
}

// Leaves at least five null slots behind the levels. They end the list for code that counts levels
// up to the first null, and give ImgMemSetLevelCount room to add levels in place. 3 levels get 12
// slots, 9 get 14.
uint32_t SlotCount(uint32_t levels) {
    uint32_t slots = levels + 5 < MIN_SLOTS ? MIN_SLOTS : levels + 5;
    ASSERT_TEXT(slots > levels, "levelSlots > levels");
    return slots;
}

struct Layout {
    // Size of the slot table in bytes, and so also the offset at which a palette starts.
    size_t header;
    // A size, not an offset: 0 when the image has no palette.
    size_t palette;
    size_t offsets[MAX_LEVELS];  // from the block start
    size_t total;
};

Layout MakeLayout(const Geometry& g, const Coord2u& dims, uint32_t levels, uint32_t slots,
                  bool palette) {
    ASSERT_TEXT(levels <= MAX_LEVELS, "levels <= MAX_LEVELS");
    Layout layout{};
    layout.header = slots * SLOT_BYTES;
    layout.palette = palette ? PALETTE_BYTES : 0;
    size_t offset = layout.header + layout.palette;
    // Walks from the smallest level to level 0. With 8-byte pointers, a 4x4 image at 32 bits with
    // 3 levels and 12 slots has a 96-byte table, level 2 at 96, level 1 at 100, level 0 at 116 and
    // a total of 180.
    for (uint32_t level = levels; level-- > 0;) {
        layout.offsets[level] = offset;
        offset += ImgCalcLevelSize(g.bits, g.block, dims, level);
        // Each level starts at a multiple of 4 from the block start, so a level of 1 byte still
        // takes 4.
        offset = (offset + 3) & ~size_t(3);
    }
    layout.total = offset;
    return layout;
}

void FillSlots(uint8_t* block, const Layout& layout, uint32_t levels, uint32_t slots) {
    auto** table = reinterpret_cast<void**>(block);
    // Slots past the last level are written as null explicitly, since both level counting and
    // validation rely on it.
    for (uint32_t i = 0; i < slots; ++i)
        table[i] = i < levels ? block + layout.offsets[i] : nullptr;
}

// Faces start on pointer boundaries: their level tables hold pointers.
size_t FaceBytes(size_t total) {
    // With 8-byte pointers a layout of 180 bytes takes 184, so the next face's table is aligned.
    return (total + SLOT_BYTES - 1) & ~(SLOT_BYTES - 1);
}

// Whether the `available` bytes at face hold a level table and levels laid
// out as MakeLayout lays them out, with as many slots as the smallest
// level's offset implies; used receives the layout's total.
bool CheckFace(const uint8_t* face, size_t available, const Geometry& g, const Coord2u& dims,
               uint32_t levels, bool palette, size_t* used) {
    // The block must exceed the level pointers plus one spare slot; otherwise reading table[levels
    // - 1] below could leave it.
    if (available <= size_t(levels) * SLOT_BYTES + SLOT_BYTES)
        return false;
    auto* const* table = reinterpret_cast<void* const*>(face);
    uintptr_t smallest = reinterpret_cast<uintptr_t>(table[levels - 1]);
    uintptr_t start = reinterpret_cast<uintptr_t>(face);
    // The stored pointer may be anything, so it is compared as an integer and must point into this
    // block before an offset is derived from it.
    if (smallest < start || smallest - start > available)
        return false;
    // Everything before the smallest level is table and palette. An offset of 1120 with a palette
    // leaves 96 bytes, which is 12 slots of 8 bytes.
    size_t header = size_t(smallest - start);
    if (palette) {
        if (header < PALETTE_BYTES)
            return false;
        header -= PALETTE_BYTES;
    }
    // The table must consist of whole slots and have at least one more than there are levels, for
    // the closing null.
    if (header % SLOT_BYTES || header / SLOT_BYTES <= levels)
        return false;
    auto slots = uint32_t(header / SLOT_BYTES);
    Layout layout = MakeLayout(g, dims, levels, slots, palette);
    // The slot count came from an offset inside the block, so these reads stay inside it too.
    // Every pointer must match exactly, including the nulls at the end.
    for (uint32_t i = 0; i < slots; ++i) {
        const void* expected = i < levels ? face + layout.offsets[i] : nullptr;
        if (table[i] != expected)
            return false;
    }
    *used = layout.total;
    return true;
}

// Tests the sides before ImgCalcLevelCount, which asserts on zero. Here 0 levels is a refusal, not
// a request for the full chain, and CheckFace depends on that when it reads the last level's slot.
bool LevelsFit(const Coord2u& dims, uint32_t levels) {
    return levels && dims.x && dims.y && levels <= ImgCalcLevelCount(dims);
}

void* DefaultResize(void* block, size_t bytes) {
    return MEM_REALLOC(block, bytes, 0);
}

// Never null: ImgMemSetResizeProc puts DefaultResize back in place of a null.
ImgMemResizeProc s_resize = DefaultResize;

}  // namespace

// Counts by the longer side. A side that is not a power of two but has the bit below its top bit
// set gets one more level: 8 has 4, 5 (binary 101) has 3, and 6 (binary 110) has 4. The top bit
// position is at most 31, so the result is at most 33.
uint32_t ImgCalcLevelCount(const Coord2u& dims) {
    ASSERT_TEXT(dims.x, "dims.x");
    ASSERT_TEXT(dims.y, "dims.y");
    uint32_t n = dims.x > dims.y ? dims.x : dims.y;
    uint32_t high = MathHighBitPos(n);
    if (high && !MathIsPow2(n) && (n >> (high - 1) & 1))
        return high + 2;
    return high + 1;
}

uint64_t ImgCalcLevelSize(uint32_t bitCount, const Coord2u& blockDims, const Coord2u& dims,
                          uint32_t level) {
    Coord2u size = ImgCalcLevelDims(dims, level);
    // Partial blocks count in full: a 1x1 level in 4x4 blocks at 4 bits per pixel takes 4 * 4 * 4
    // / 8 = 8 bytes.
    uint64_t width = RoundUp(size.x, blockDims.x), height = RoundUp(size.y, blockDims.y);
    // Sides of up to 2^32 overflow 64 bits: such a size saturates (and no
    // allocation takes it).
    unsigned __int128 bits = (unsigned __int128)bitCount * width * height;
    return bits / 8 > UINT64_MAX ? UINT64_MAX : uint64_t(bits / 8);
}

uint64_t ImgCalcFormatLevelSize(uint32_t format, const Coord2u& dims, uint32_t level) {
    Geometry g = FormatGeometry(format);
    return ImgCalcLevelSize(g.bits, g.block, dims, level);
}

bool ImgCheckDims(uint32_t format, const Coord2u& dims, uint32_t levels) {
    // The format and the sides are checked first, because the calls below look the format up and
    // assert on zero sides.
    if (format >= GR_FORMATS || !dims.x || !dims.y || dims.x > IMG_MAX_DIM || dims.y > IMG_MAX_DIM)
        return false;
    uint32_t full = ImgCalcLevelCount(dims);
    uint32_t used = levels ? levels : full;
    if (used > full || used >= MAX_LEVEL_COUNT)
        return false;
    uint64_t bytes = 0;
    // Adds up pixel data only; the slot table, the palette and the alignment between levels are
    // not counted.
    for (uint32_t level = 0; level < used; ++level)
        bytes += ImgCalcFormatLevelSize(format, dims, level);
    return bytes <= IMG_MAX_CHAIN_BYTES;
}

// A non-null palette pointer is the request for palette room as well as the place for the result.
// Only the slot table is written here, so callers must fill the levels and the palette themselves.
void** ImgMemAlloc(uint32_t bitCount, const Coord2u& blockDims, const Coord2u& dims,
                   uint32_t levels, uint32_t** palette) {
    CheckBlock(blockDims);
    levels = UseLevels(dims, levels);
    uint32_t slots = SlotCount(levels);
    Layout layout = MakeLayout({bitCount, blockDims}, dims, levels, slots, palette != nullptr);
    auto* block = static_cast<uint8_t*>(MEM_ALLOC(layout.total, 0));
    FillSlots(block, layout, levels, slots);
    if (palette)
        *palette = reinterpret_cast<uint32_t*>(block + layout.header);
    return reinterpret_cast<void**>(block);
}

void** ImgMemAlloc(uint32_t format, const Coord2u& dims, uint32_t levels, uint32_t** palette) {
    ASSERT_TEXT(format < GR_FORMATS, "format < GR_FORMATS");
    Geometry g = FormatGeometry(format);
    // Callers may ask for a palette whatever the format. For an unpaletted one the output becomes
    // null, and clearing the local pointer keeps the call below from reserving room.
    if (palette && !(ImgFmtClassify(format) & IMG_FMT_PALETTED)) {
        *palette = nullptr;
        palette = nullptr;
    }
    return ImgMemAlloc(g.bits, g.block, dims, levels, palette);
}

void*** ImgMemAllocCube(uint32_t bitCount, const Coord2u& blockDims, const Coord2u& dims,
                        uint32_t levels) {
    CheckBlock(blockDims);
    levels = UseLevels(dims, levels);
    uint32_t slots = SlotCount(levels);
    Layout layout = MakeLayout({bitCount, blockDims}, dims, levels, slots, false);
    ASSERT_TEXT(!layout.palette, "!paletteBytes");
    size_t faceBytes = FaceBytes(layout.total);
    // For a layout of 180 bytes with 8-byte pointers this is 48 + 6 * 184 = 1152. Faces are not
    // blocks of their own, so only the whole cube can be freed.
    auto* block = static_cast<uint8_t*>(MEM_ALLOC(FACE_TABLE_BYTES + FACES * faceBytes, 0));
    auto*** faces = reinterpret_cast<void***>(block);
    for (uint32_t f = 0; f < FACES; ++f) {
        uint8_t* face = block + FACE_TABLE_BYTES + f * faceBytes;
        FillSlots(face, layout, levels, slots);
        faces[f] = reinterpret_cast<void**>(face);
    }
    return faces;
}

void*** ImgMemAllocCube(uint32_t format, const Coord2u& dims, uint32_t levels) {
    ASSERT_TEXT(format < GR_FORMATS, "format < GR_FORMATS");
    ASSERT_TEXT(!(ImgFmtClassify(format) & IMG_FMT_PALETTED),
                "!(ImgFmtClassify(format) & IMG_FMT_PALETTED)");
    Geometry g = FormatGeometry(format);
    return ImgMemAllocCube(g.bits, g.block, dims, levels);
}

// Adds or removes levels at the large end; dims are those of the new level 0. A 4x4 image of 3
// levels grows to 4 with dims 8x8, and its old levels 0 to 2 become 1 to 3, while the new level 0
// is left for the caller to fill. Use the returned pointer from then on, as the old one may be
// gone. The image must have no palette, since the slot count is taken from the smallest level's
// offset.
void** ImgMemSetLevelCount(void** image, uint32_t bitCount, const Coord2u& blockDims,
                           const Coord2u& dims, uint32_t levels) {
    CheckBlock(blockDims);
    Geometry g = {bitCount, blockDims};
    uint32_t previous = 0;
    while (previous < MAX_LEVELS && image[previous])
        ++previous;
    ASSERT_TEXT(previous, "prevLevels");
    levels = UseLevels(dims, levels);
    if (previous == levels)
        return image;
    // The smallest level sits right after the table, and the levels kept
    // are the smaller ones: while the table has room, resizing the block
    // keeps every kept level at its offset.
    auto* base = reinterpret_cast<uint8_t*>(image);
    auto slots = uint32_t((static_cast<uint8_t*>(image[previous - 1]) - base) / SLOT_BYTES);
    // Strictly more slots than levels, so one null remains to end the list.
    if (slots > levels) {
        Layout layout = MakeLayout(g, dims, levels, slots, false);
        // The block may have moved, so the whole table is rewritten from the new address. If the
        // resize returns null, the old block is still needed as the source of the copy below.
        if (void* resized = s_resize(image, layout.total)) {
            FillSlots(static_cast<uint8_t*>(resized), layout, levels, slots);
            return static_cast<void**>(resized);
        }
    }
    // Copying path for a full table or a refused resize. Levels are matched from the small end, so
    // the indices shift by the difference in count. The old block is freed only after the copy.
    void** fresh = ImgMemAlloc(bitCount, blockDims, dims, levels, nullptr);
    if (levels > previous) {
        uint32_t added = levels - previous;
        for (uint32_t i = added; i < levels; ++i)
            std::memcpy(fresh[i], image[i - added], ImgCalcLevelSize(g.bits, g.block, dims, i));
    } else {
        uint32_t removed = previous - levels;
        for (uint32_t i = 0; i < levels; ++i)
            std::memcpy(fresh[i], image[i + removed], ImgCalcLevelSize(g.bits, g.block, dims, i));
    }
    MemFree(image);
    return fresh;
}

void** ImgMemSetLevelCount(void** image, uint32_t format, const Coord2u& dims, uint32_t levels) {
    ASSERT_TEXT(format < GR_FORMATS, "format < GR_FORMATS");
    ASSERT_TEXT(!(ImgFmtClassify(format) & IMG_FMT_PALETTED),
                "!(ImgFmtClassify(format) & IMG_FMT_PALETTED)");
    Geometry g = FormatGeometry(format);
    return ImgMemSetLevelCount(image, g.bits, g.block, dims, levels);
}

bool ImgMemValidate(const void* image, uint32_t bitCount, const Coord2u& blockDims,
                    const Coord2u& dims, uint32_t levels, bool hasPalette) {
    CheckBlock(blockDims);
    if (!image || !LevelsFit(dims, levels))
        return false;
    // The heap's own size for the block bounds everything CheckFace reads.
    size_t size = MemSize(image);
    size_t used = 0;
    if (!CheckFace(static_cast<const uint8_t*>(image), size, {bitCount, blockDims}, dims, levels,
                   hasPalette, &used))
        return false;
    // The block must hold the whole layout, yet not be far larger than it, which would suggest
    // other dims or another format. A layout of 180 bytes accepts blocks of 180 to 4276.
    return size >= used && size <= used + SLACK_BYTES;
}

bool ImgMemValidate(const void* image, uint32_t format, const Coord2u& dims, uint32_t levels,
                    bool hasPalette) {
    ASSERT_TEXT(format < GR_FORMATS, "format < GR_FORMATS");
    Geometry g = FormatGeometry(format);
    // Mirrors ImgMemAlloc, which reserves no palette for an unpaletted format even when asked.
    bool palette = hasPalette && (ImgFmtClassify(format) & IMG_FMT_PALETTED);
    return ImgMemValidate(image, g.bits, g.block, dims, levels, palette);
}

bool ImgMemValidateCube(const void* image, uint32_t bitCount, const Coord2u& blockDims,
                        const Coord2u& dims, uint32_t levels) {
    CheckBlock(blockDims);
    if (!image || !LevelsFit(dims, levels))
        return false;
    size_t size = MemSize(image);
    // Guarantees that the face table can be read and that subtracting its size below cannot wrap.
    if (size <= size_t(levels) * SLOT_BYTES + FACE_TABLE_BYTES + SLOT_BYTES)
        return false;
    Geometry g = {bitCount, blockDims};
    auto* block = static_cast<const uint8_t*>(image);
    auto* const* faces = static_cast<void* const*>(image);
    // Face 0 gives the face size; every face is then where that puts it.
    size_t used = 0;
    if (faces[0] != block + FACE_TABLE_BYTES ||
        !CheckFace(block + FACE_TABLE_BYTES, size - FACE_TABLE_BYTES, g, dims, levels, false,
                   &used))
        return false;
    size_t faceBytes = FaceBytes(used);
    size_t total = FACE_TABLE_BYTES + FACES * faceBytes;
    if (size < total || size > total + SLACK_BYTES)
        return false;
    for (uint32_t f = 1; f < FACES; ++f) {
        const uint8_t* face = block + FACE_TABLE_BYTES + f * faceBytes;
        // Each face is checked against its own share of the block, so its table cannot reach into
        // the next face. Comparing the sizes again catches a face with a different number of
        // slots.
        if (faces[f] != face || !CheckFace(face, faceBytes, g, dims, levels, false, &used) ||
            FaceBytes(used) != faceBytes)
            return false;
    }
    return true;
}

bool ImgMemValidateCube(const void* image, uint32_t format, const Coord2u& dims, uint32_t levels) {
    ASSERT_TEXT(format < GR_FORMATS, "format < GR_FORMATS");
    ASSERT_TEXT(!(ImgFmtClassify(format) & IMG_FMT_PALETTED),
                "!(ImgFmtClassify(format) & IMG_FMT_PALETTED)");
    Geometry g = FormatGeometry(format);
    return ImgMemValidateCube(image, g.bits, g.block, dims, levels);
}

// Returns the previous procedure so that a caller can put it back later. A replacement must keep
// the block's contents and, when it returns null, leave the old block valid, because
// ImgMemSetLevelCount then copies from it.
ImgMemResizeProc ImgMemSetResizeProc(ImgMemResizeProc proc) {
    ImgMemResizeProc previous = s_resize;
    s_resize = proc ? proc : DefaultResize;
    return previous;
}

void** GrImageAlloc(uint32_t format, const Coord2u& dims, uint32_t levels, uint32_t** palette) {
    return ImgMemAlloc(format, dims, levels, palette);
}

// Takes void* so that images and cubes can both be passed. The level pointers, the palette and the
// faces lie inside the block and end with it; none of them may be freed alone.
void GrImageFree(void* bits) {
    if (bits)
        MemFree(bits);
}
