// Level arithmetic and image blocks.
#include "Engine/Gr/Img/ImgMem.h"

#include "Base/Os/ErrDump.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Img/ImgFmt.h"

#include <cstring>

namespace {

constexpr uint32_t PALETTE_BYTES = 1024;
constexpr uint32_t FACES = 6;
constexpr uint32_t FACE_TABLE_BYTES = FACES * sizeof(void*);
constexpr size_t SLACK_BYTES = 4096;

uint32_t RoundUp(uint32_t v, uint32_t multiple) {
    ASSERT_TEXT(multiple, "multiple");
    ASSERT_TEXT(MathIsPow2(multiple), "MathIsPow2(multiple)");
    return (v + multiple - 1) & ~(multiple - 1);
}

uint32_t UseLevels(const Coord2u& dims, uint32_t levels) {
    uint32_t full = ImgCalcLevelCount(dims);
    if (!levels || levels > full)
        levels = full;
    ASSERT_TEXT(levels, "levels");
    return levels;
}

uint32_t SlotCount(uint32_t levels) {
    uint32_t slots = levels + 5 < 12 ? 12 : levels + 5;
    ASSERT_TEXT(slots > levels, "levelSlots > levels");
    return slots;
}

struct Layout {
    uint32_t header;
    uint32_t palette;
    size_t offsets[32];  // from the block start
    size_t total;
};

Layout MakeLayout(uint32_t format, const Coord2u& dims, uint32_t levels, uint32_t slots,
                  bool palette) {
    Layout layout{};
    layout.header = slots * uint32_t(sizeof(void*));
    layout.palette = palette ? PALETTE_BYTES : 0;
    size_t offset = layout.header + layout.palette;
    for (uint32_t level = levels; level-- > 0;) {
        layout.offsets[level] = offset;
        offset += ImgCalcFormatLevelSize(format, dims, level);
        offset = (offset + 3) & ~size_t(3);
    }
    layout.total = offset;
    return layout;
}

void FillSlots(uint8_t* block, const Layout& layout, uint32_t levels, uint32_t slots) {
    auto** table = reinterpret_cast<void**>(block);
    for (uint32_t i = 0; i < slots; ++i)
        table[i] = i < levels ? block + layout.offsets[i] : nullptr;
}

bool CheckFace(const uint8_t* face, size_t available, uint32_t format, const Coord2u& dims,
               uint32_t levels, bool palette, size_t* used) {
    auto* const* table = reinterpret_cast<void* const*>(face);
    if (available <= size_t(levels) * sizeof(void*) + sizeof(void*))
        return false;
    auto* smallest = static_cast<const uint8_t*>(table[levels - 1]);
    if (smallest < face || size_t(smallest - face) > available)
        return false;
    size_t header = size_t(smallest - face) - (palette ? PALETTE_BYTES : 0);
    if (header % sizeof(void*) || header / sizeof(void*) <= levels || header / sizeof(void*) > 64)
        return false;
    auto slots = uint32_t(header / sizeof(void*));
    Layout layout = MakeLayout(format, dims, levels, slots, palette);
    for (uint32_t i = 0; i < slots; ++i) {
        const void* expected = i < levels ? face + layout.offsets[i] : nullptr;
        if (table[i] != expected)
            return false;
    }
    *used = layout.total;
    return true;
}

// Faces start on pointer boundaries: their level tables hold pointers.
size_t FaceBytes(size_t total) {
    return (total + sizeof(void*) - 1) & ~(sizeof(void*) - 1);
}

}  // namespace

uint32_t ImgCalcLevelCount(const Coord2u& dims) {
    ASSERT_TEXT(dims.x, "dims.x");
    ASSERT_TEXT(dims.y, "dims.y");
    uint32_t n = dims.x > dims.y ? dims.x : dims.y;
    uint32_t high = MathHighBitPos(n);
    if (high && !MathIsPow2(n) && (n >> (high - 1) & 1))
        return high + 2;
    return high + 1;
}

uint32_t ImgCalcLevelSize(uint32_t bitCount, const Coord2u& blockDims, const Coord2u& dims,
                          uint32_t level) {
    Coord2u size = ImgCalcLevelDims(dims, level);
    uint64_t bits =
        uint64_t(bitCount) * RoundUp(size.x, blockDims.x) * RoundUp(size.y, blockDims.y);
    return uint32_t(bits / 8);
}

uint32_t ImgCalcFormatLevelSize(uint32_t format, const Coord2u& dims, uint32_t level) {
    return ImgCalcLevelSize(ImgFmtGetBitCount(format), ImgFmtGetBlockDims(format), dims, level);
}

void** ImgMemAlloc(uint32_t format, const Coord2u& dims, uint32_t levels, uint32_t** palette) {
    ASSERT_TEXT(format < GR_FORMATS, "format < GR_FORMATS");
    levels = UseLevels(dims, levels);
    bool withPalette = palette && (ImgFmtClassify(format) & IMG_FMT_PALETTED);
    uint32_t slots = SlotCount(levels);
    Layout layout = MakeLayout(format, dims, levels, slots, withPalette);
    auto* block = static_cast<uint8_t*>(MEM_ALLOC(layout.total, 0));
    FillSlots(block, layout, levels, slots);
    if (palette)
        *palette = withPalette ? reinterpret_cast<uint32_t*>(block + layout.header) : nullptr;
    return reinterpret_cast<void**>(block);
}

void*** ImgMemAllocCube(uint32_t format, const Coord2u& dims, uint32_t levels) {
    ASSERT_TEXT(format < GR_FORMATS, "format < GR_FORMATS");
    ASSERT_TEXT(!(ImgFmtClassify(format) & IMG_FMT_PALETTED),
                "!(ImgFmtClassify(format) & IMG_FMT_PALETTED)");
    levels = UseLevels(dims, levels);
    uint32_t slots = SlotCount(levels);
    Layout layout = MakeLayout(format, dims, levels, slots, false);
    size_t faceBytes = FaceBytes(layout.total);
    auto* block = static_cast<uint8_t*>(MEM_ALLOC(FACE_TABLE_BYTES + FACES * faceBytes, 0));
    auto*** faces = reinterpret_cast<void***>(block);
    for (uint32_t f = 0; f < FACES; ++f) {
        uint8_t* face = block + FACE_TABLE_BYTES + f * faceBytes;
        FillSlots(face, layout, levels, slots);
        faces[f] = reinterpret_cast<void**>(face);
    }
    return faces;
}

void** ImgMemSetLevelCount(void** image, uint32_t format, const Coord2u& dims, uint32_t levels) {
    ASSERT_TEXT(format < GR_FORMATS, "format < GR_FORMATS");
    ASSERT_TEXT(!(ImgFmtClassify(format) & IMG_FMT_PALETTED),
                "!(ImgFmtClassify(format) & IMG_FMT_PALETTED)");
    uint32_t previous = 0;
    while (previous < 64 && image[previous])
        ++previous;
    ASSERT_TEXT(previous, "prevLevels");
    levels = UseLevels(dims, levels);
    if (previous == levels)
        return image;
    // A fresh block keeps the layout rule simple; the kept levels are the
    // smaller ones, so they are copied across whole.
    void** fresh = ImgMemAlloc(format, dims, levels, nullptr);
    if (levels > previous) {
        uint32_t added = levels - previous;
        for (uint32_t i = added; i < levels; ++i)
            std::memcpy(fresh[i], image[i - added], ImgCalcFormatLevelSize(format, dims, i));
    } else {
        uint32_t removed = previous - levels;
        for (uint32_t i = 0; i < levels; ++i)
            std::memcpy(fresh[i], image[i + removed], ImgCalcFormatLevelSize(format, dims, i));
    }
    MemFree(image);
    return fresh;
}

bool ImgMemValidate(const void* image, uint32_t format, const Coord2u& dims, uint32_t levels,
                    bool hasPalette) {
    ASSERT_TEXT(format < GR_FORMATS, "format < GR_FORMATS");
    if (!image || !levels || !dims.x || !dims.y || levels > ImgCalcLevelCount(dims))
        return false;
    bool palette = hasPalette && (ImgFmtClassify(format) & IMG_FMT_PALETTED);
    size_t size = MemSize(image);
    size_t used = 0;
    if (!CheckFace(static_cast<const uint8_t*>(image), size, format, dims, levels, palette, &used))
        return false;
    return size >= used && size <= used + SLACK_BYTES;
}

bool ImgMemValidateCube(const void* image, uint32_t format, const Coord2u& dims, uint32_t levels) {
    ASSERT_TEXT(format < GR_FORMATS, "format < GR_FORMATS");
    ASSERT_TEXT(!(ImgFmtClassify(format) & IMG_FMT_PALETTED),
                "!(ImgFmtClassify(format) & IMG_FMT_PALETTED)");
    if (!image || !levels || !dims.x || !dims.y || levels > ImgCalcLevelCount(dims))
        return false;
    size_t size = MemSize(image);
    if (size <= size_t(levels) * sizeof(void*) + FACE_TABLE_BYTES + sizeof(void*))
        return false;
    auto* block = static_cast<const uint8_t*>(image);
    auto* const* faces = static_cast<void* const*>(image);
    size_t faceBytes = 0;
    for (uint32_t f = 0; f < FACES; ++f) {
        if (f == 0) {
            auto* first = static_cast<const uint8_t*>(faces[0]);
            if (first != block + FACE_TABLE_BYTES)
                return false;
        }
        const auto* face = static_cast<const uint8_t*>(faces[f]);
        if (f && face != block + FACE_TABLE_BYTES + f * faceBytes)
            return false;
        size_t available = size - size_t(face - block);
        size_t used = 0;
        if (face < block || face >= block + size ||
            !CheckFace(face, available, format, dims, levels, false, &used))
            return false;
        used = FaceBytes(used);
        if (f == 0)
            faceBytes = used;
        else if (used != faceBytes)
            return false;
    }
    size_t total = FACE_TABLE_BYTES + FACES * faceBytes;
    return size >= total && size <= total + SLACK_BYTES;
}

void GrImageFree(void* bits) {
    if (bits)
        MemFree(bits);
}
