// DDS files: the 128-byte header and the levels as they are. A file is
// taken only when one of the program's formats describes its texels
// exactly; nothing is converted. Sizes are summed in 64 bits, and a probed
// file holds every level it reports (for a cube, all six faces).
#include "Base/Os/ErrDump.h"
#include "Engine/Gr/Img/ImgFile.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"

namespace {

// The characters "DDS " in file order, lowest byte first.
constexpr uint32_t DDS_MAGIC = 0x20534444;
// Height (0x2), width (0x4) and pixel format (0x1000): the probe reads these fields, so it refuses
// a file that does not declare them. The caps flag is written but not demanded.
constexpr uint32_t DDS_REQUIRED_FLAGS = 0x1006;
constexpr uint32_t DDS_FLAG_CAPS = 0x1;
constexpr uint32_t DDS_FLAG_PITCH = 0x8;
constexpr uint32_t DDS_FLAG_MIPMAPS = 0x20000;
constexpr uint32_t DDS_FLAG_LINEAR_SIZE = 0x80000;
constexpr uint32_t DDPF_ALPHA_PIXELS = 0x1;
constexpr uint32_t DDPF_ALPHA = 0x2;
constexpr uint32_t DDPF_FOURCC = 0x4;
constexpr uint32_t DDPF_RGB = 0x40;
constexpr uint32_t DDPF_LUMINANCE = 0x20000;
constexpr uint32_t DDPF_BUMP = 0x80000;
constexpr uint32_t DDSCAPS_TEXTURE = 0x1000;
// Two bits, complex (0x8) and mipmap (0x400000), set together when there is more than one level.
constexpr uint32_t DDSCAPS_MIPMAP = 0x400008;
constexpr uint32_t DDSCAPS2_CUBE = 0x200;
constexpr uint32_t DDSCAPS2_ALL_FACES = 0xfc00;
constexpr uint32_t DDSCAPS2_VOLUME = 0x200000;

// Packs the first character into the lowest byte, so "DXT1" gives 0x31545844. The casts to uint8_t
// keep a negative char from spreading its sign over the higher bytes.
constexpr uint32_t FourCc(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}

// FourCCs of the block formats, GR_FORMAT_DXT1 onwards.
constexpr uint32_t DXT_CODES[] = {FourCc("DXT1"), FourCc("DXT2"), FourCc("DXT3"), FourCc("DXT4"),
                                  FourCc("DXT5"), FourCc("DXTA"), FourCc("DXTL"), FourCc("DXTN")};

// Bytes of one image's levels stored back to back. The probe, both readers and the writer share
// this sum, so their offsets agree.
uint64_t ChainBytes(uint32_t format, const Coord2u& dims, uint32_t levels) {
    uint64_t sum = 0;
    for (uint32_t l = 0; l < levels; ++l)
        sum += ImgCalcFormatLevelSize(format, dims, l);
    return sum;
}

// Takes the start of the file, not of the header, so offsets count the 4 magic bytes; the caller
// must have checked for 128 bytes. GR_FORMATS means no match.
uint32_t ProbeFormat(const uint8_t* p) {
    uint32_t pfFlags = ImgGet32(p + 80), fourCc = ImgGet32(p + 84), bpp = ImgGet32(p + 88);
    // The two negations turn flag and code into booleans: a FourCC flag without a code, or a code
    // without the flag, is refused.
    if (ImgGet32(p + 76) != 32 || !(pfFlags & DDPF_FOURCC) != !fourCc)
        return GR_FORMATS;
    if (fourCc) {
        // The index is added to GR_FORMAT_DXT1, so DXT_CODES must keep the order of the format
        // enum: "DXT5", at index 4, gives GR_FORMAT_DXT1 + 4.
        for (uint32_t i = 0; i < 8; ++i)
            if (DXT_CODES[i] == fourCc)
                return GR_FORMAT_DXT1 + i;
        return GR_FORMATS;
    }
    uint32_t red = ImgGet32(p + 92), green = ImgGet32(p + 96), blue = ImgGet32(p + 100);
    if (pfFlags & DDPF_BUMP)
        return bpp == 16 && red == 0xff && green == 0xff00 ? GR_FORMAT_VU88 : GR_FORMATS;
    // The alpha mask counts only when a flag announces it; otherwise a leftover value there would
    // spoil the exact comparison of masks below.
    uint32_t alpha = pfFlags & (DDPF_ALPHA_PIXELS | DDPF_ALPHA) ? ImgGet32(p + 104) : 0;
    bool luminance = pfFlags & DDPF_LUMINANCE;
    // Channels the flags rule out are zeroed. Alpha alone wins over luminance, and luminance is
    // carried in the red mask.
    ImgFmtMasks masks = pfFlags & DDPF_ALPHA ? ImgFmtMasks{0, 0, 0, alpha}
                        : luminance          ? ImgFmtMasks{0, 0, red, alpha}
                                             : ImgFmtMasks{blue, green, red, alpha};
    // The first format with these masks and the file's texel size (the
    // masks alone do not tell XRGB 8888 from RGB 888).
    uint32_t wanted = luminance ? IMG_FMT_PACKED_LUMINANCE : IMG_FMT_PACKED_COLOR;
    for (uint32_t format = 0; format < GR_FORMATS; ++format) {
        uint32_t cls = ImgFmtClassify(format);
        if (cls & wanted && !(cls & IMG_FMT_SWAPPED_RGB) && ImgFmtGetBitCount(format) == bpp &&
            ImgFmtGetMasks(format) == masks)
            return format;
    }
    return GR_FORMATS;
}

void CopyLevels(const uint8_t* source, uint32_t format, const Coord2u& dims, uint32_t levels,
                void* const* levelBits) {
    for (uint32_t l = 0; l < levels; ++l) {
        size_t size = size_t(ImgCalcFormatLevelSize(format, dims, l));
        memcpy(levelBits[l], source, size);
        source += size;
    }
}

}  // namespace

bool ImgDdsProbe(const void* data, uint32_t bytes, uint32_t* format, Coord2u* dims,
                 uint32_t* levels, uint32_t* kind) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    // 128 bytes cover every fixed offset read here and in ProbeFormat.
    if (!p || bytes < 128 || ImgGet32(p) != DDS_MAGIC)
        return false;
    uint32_t headerSize = ImgGet32(p + 4), flags = ImgGet32(p + 8);
    uint32_t mips = ImgGet32(p + 28), caps2 = ImgGet32(p + 112);
    // Added in 64 bits, since a header size of 0xffffffff would wrap to 3 and pass. The check also
    // keeps the subtraction for room below from going negative.
    if ((headerSize < 124 && headerSize != 120) || uint64_t(headerSize) + 4 > bytes ||
        (flags & DDS_REQUIRED_FLAGS) != DDS_REQUIRED_FLAGS || (flags & DDS_FLAG_MIPMAPS && !mips))
        return false;
    uint32_t k = IMG_DDS_PLAIN;
    if (caps2 & DDSCAPS2_CUBE) {
        if ((caps2 & DDSCAPS2_ALL_FACES) != DDSCAPS2_ALL_FACES)
            return false;
        k = IMG_DDS_CUBE;
    } else if (caps2 & DDSCAPS2_VOLUME) {
        k = IMG_DDS_VOLUME;
    }
    uint32_t f = ProbeFormat(p);
    Coord2u d = {ImgGet32(p + 16), ImgGet32(p + 12)};
    if (f >= GR_FORMATS || !d.x || !d.y || d.x > IMG_MAX_DIM || d.y > IMG_MAX_DIM)
        return false;
    // A volume stores every slice of a level before the next level: only
    // slice 0 of level 0 is read as a plain image.
    uint32_t count = flags & DDS_FLAG_MIPMAPS && k != IMG_DDS_VOLUME ? mips : 1;
    // The file's mip count can be any 32-bit value; capping it at the full chain also bounds the
    // loops that follow.
    uint32_t full = ImgCalcLevelCount(d);
    if (count > full)
        count = full;
    uint64_t room = uint64_t(bytes) - headerSize - 4;
    uint64_t faces = k == IMG_DDS_CUBE ? 6 : 1;
    // A plain file cut short loses its smallest levels instead of being refused. A 256 x 256 DXT1
    // image with two levels needs 32768 + 8192 = 40960 bytes; with room for 33000, count drops
    // from 2 to 1.
    while (count && faces * ChainBytes(f, d, count) > room)
        --count;
    // Not even level 0 fits. The outputs are set only after this last check, so a failed probe
    // leaves them untouched.
    if (!count)
        return false;
    *format = f;
    *dims = d;
    *levels = count;
    *kind = k;
    return true;
}

bool ImgDdsRead(const void* data, uint32_t bytes, uint32_t format, const Coord2u& dims,
                uint32_t levels, void* const* levelBits, uint32_t* palette) {
    ASSERT_TEXT(!palette, "!palette: DDS files hold no palette");
    const uint8_t* p = static_cast<const uint8_t*>(data);
    // Uses the file's own header size, so levels behind a header longer than 124 bytes are still
    // found.
    uint64_t offset = uint64_t(ImgGet32(p + 4)) + 4;
    ASSERT_TEXT(offset + ChainBytes(format, dims, levels) <= bytes,
                "offset + size <= bytes: the probe checked the levels fit");
    CopyLevels(p + offset, format, dims, levels, levelBits);
    return true;
}

// Reads face by face, all levels of one face before the next; faceLevelBits is indexed by face,
// then by level.
bool ImgDdsReadCube(const void* data, uint32_t bytes, uint32_t format, const Coord2u& dims,
                    uint32_t levels, void* const* const* faceLevelBits) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint64_t offset = uint64_t(ImgGet32(p + 4)) + 4;
    uint64_t face = ChainBytes(format, dims, levels);
    ASSERT_TEXT(offset + 6 * face <= bytes, "offset + size <= bytes: the probe checked six faces");
    for (uint32_t f = 0; f < 6; ++f)
        CopyLevels(p + offset + f * face, format, dims, levels, faceLevelBits[f]);
    return true;
}

bool ImgDdsWrite(const void* const* levelBits, const uint32_t* /*palette*/, uint32_t format,
                 const Coord2u& dims, uint32_t levels, TArray<uint8_t>* out) {
    ASSERT_TEXT(format < GR_FORMATS, "format < GR_FORMATS");
    uint32_t cls = ImgFmtClassify(format);
    // The header written here has no place for a palette, so paletted formats are refused.
    if (cls & IMG_FMT_PALETTED || !levels)
        return false;
    bool compressed = cls & IMG_FMT_COMPRESSED;
    // Keeps the index into DXT_CODES below within its eight entries.
    if (compressed && (format < GR_FORMAT_DXT1 || format > GR_FORMAT_DXTN))
        return false;
    uint64_t total = 128 + ChainBytes(format, dims, levels);
    // The array's count is 32 bits. Every refusal comes before *out is touched, so a false return
    // leaves its old contents.
    if (total > 0xffffffffu)
        return false;
    out->SetCount(0);
    out->SetCount(uint32_t(total));
    uint8_t* p = out->Ptr();
    // Fields not set below stay 0, among them the second caps word, so the probe reports the
    // result as IMG_DDS_PLAIN.
    memset(p, 0, 128);
    ImgPut32(p, DDS_MAGIC);
    ImgPut32(p + 4, 124);
    uint32_t flags = DDS_REQUIRED_FLAGS | DDS_FLAG_CAPS;
    flags |= compressed ? DDS_FLAG_LINEAR_SIZE : DDS_FLAG_PITCH;
    if (levels > 1)
        flags |= DDS_FLAG_MIPMAPS;
    ImgPut32(p + 8, flags);
    ImgPut32(p + 12, dims.y);
    ImgPut32(p + 16, dims.x);
    uint32_t bpp = ImgFmtGetBitCount(format);
    // The meaning follows the flag chosen above: the bytes of the whole top level for block
    // formats, else the bytes of one row, such as 100 * 16 / 8 = 200.
    ImgPut32(p + 20,
             compressed ? uint32_t(ImgCalcFormatLevelSize(format, dims, 0)) : dims.x * bpp / 8);
    // A single level is written as 0 with the mipmap flag clear, which the probe reads as one
    // level; the flag with a count of 0 would be refused.
    ImgPut32(p + 28, levels > 1 ? levels : 0);
    ImgPut32(p + 76, 32);
    if (compressed) {
        ImgPut32(p + 80, DDPF_FOURCC);
        ImgPut32(p + 84, DXT_CODES[format - GR_FORMAT_DXT1]);
    } else {
        uint32_t pf = 0;
        // Alpha without colour or luminance has its own flag. Other formats combine bits:
        // luminance with alpha gives 0x20001.
        if (cls & IMG_FMT_BUMP)
            pf = DDPF_BUMP;
        else if (cls & IMG_FMT_ALPHA && !(cls & (IMG_FMT_COLOR | IMG_FMT_LUMINANCE)))
            pf = DDPF_ALPHA;
        else
            pf = (cls & IMG_FMT_COLOR ? DDPF_RGB : 0) |
                 (cls & IMG_FMT_ALPHA ? DDPF_ALPHA_PIXELS : 0) |
                 (cls & IMG_FMT_LUMINANCE ? DDPF_LUMINANCE : 0);
        ImgFmtMasks masks = ImgFmtGetMasks(format);
        ImgPut32(p + 80, pf);
        ImgPut32(p + 88, bpp);
        ImgPut32(p + 92, masks.red);
        ImgPut32(p + 96, masks.green);
        ImgPut32(p + 100, masks.blue);
        ImgPut32(p + 104, masks.alpha);
    }
    ImgPut32(p + 108, DDSCAPS_TEXTURE | (levels > 1 ? DDSCAPS_MIPMAP : 0));
    uint8_t* dest = p + 128;
    for (uint32_t l = 0; l < levels; ++l) {
        size_t size = size_t(ImgCalcFormatLevelSize(format, dims, l));
        memcpy(dest, levelBits[l], size);
        dest += size;
    }
    return true;
}
