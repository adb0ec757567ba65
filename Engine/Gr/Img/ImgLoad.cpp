// The image API: loading by recognising the contents, depalettizing,
// cube maps from DDS, whole-image and rectangle conversions, flips,
// scaling, mip building, and encoding by file extension.
#include "Engine/Gr/Img/ImgLoad.h"

#include "Base/Os/ErrDump.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgCtex.h"
#include "Engine/Gr/Img/ImgFile.h"
#include "Engine/Gr/Img/ImgFlip.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Gr/Img/ImgScale.h"

#include <cstring>

namespace {

// Turns encoded image bytes into level-table images and back, and converts, flips and scales them
// in between. Loading asks a table of probes in turn; the accepted header's format, dims and level
// count must pass ImgCheckDims before a block is allocated and decoded. Pixel conversions run
// through ImgBlt, and in the loader and the two blit calls its pass count decides whether the
// callback kept here, the only shared state, is told. Saving picks a writer by extension, encodes
// into memory and only then opens the file. Temporaries are released here with GrImageFree, while
// a loaded image passes to the caller.
ImgSlowBlitProc s_slowBlit = nullptr;

// Hands ok through unchanged, so callers can wrap a conversion's result in it. A failed conversion
// is not reported even if it took several passes, and with no callback installed nothing happens.
bool Reported(bool ok, unsigned passes, const char* label, uint32_t sourceFormat,
              uint32_t destFormat, uint32_t bltFlags) {
    if (ok && passes > 1 && s_slowBlit)
        s_slowBlit(label, sourceFormat, destFormat, bltFlags);
    return ok;
}

using ProbeProc = bool (*)(const void*, uint32_t, uint32_t*, Coord2u*, uint32_t*);
using ReadProc = bool (*)(const void*, uint32_t, uint32_t, const Coord2u&, uint32_t, void* const*,
                          uint32_t*);

bool CtexProbe(const void* data, uint32_t bytes, uint32_t* format, Coord2u* dims,
               uint32_t* levels) {
    return ImgCtexProbe(data, bytes, format, dims, levels);
}
bool CtexRead(const void* data, uint32_t bytes, uint32_t format, const Coord2u& dims,
              uint32_t levels, void* const* bits, uint32_t* palette) {
    // No result is taken from the reader, so a CTEX image that passed its probe and the size check
    // always counts as decoded.
    ImgCtexRead(data, bytes, format, dims, levels, bits, palette);
    return true;
}
bool DdsProbe(const void* data, uint32_t bytes, uint32_t* format, Coord2u* dims, uint32_t* levels) {
    // The kind has no place in the common probe signature and is dropped;
    // GrImageLoadCubeFromMemory calls ImgDdsProbe itself because it needs it.
    uint32_t kind = 0;
    return ImgDdsProbe(data, bytes, format, dims, levels, &kind);
}
// The palette argument is left unnamed because ImgDdsRead has no use for it here; it exists only
// to match ReadProc.
bool DdsRead(const void* data, uint32_t bytes, uint32_t format, const Coord2u& dims,
             uint32_t levels, void* const* bits, uint32_t*) {
    return ImgDdsRead(data, bytes, format, dims, levels, bits, nullptr);
}

// The readers in the order they are asked: the first whose probe takes the
// data decodes it.
struct Reader {
    // Used in log messages only; recognition never looks at it.
    const char* name;
    ProbeProc probe;
    ReadProc read;
};
// Order matters because the search stops at the first probe that accepts. TGA data has no
// signature at its start, so its probe stands last, after the formats that can be told by one.
constexpr Reader READERS[] = {
    {"CTEX", CtexProbe, CtexRead},    {"DDS", DdsProbe, DdsRead},
    {"BMP", ImgBmpProbe, ImgBmpRead}, {"DCX", ImgDcxProbe, ImgDcxRead},
    {"PCX", ImgPcxProbe, ImgPcxRead}, {"PSD", ImgPsdProbe, ImgPsdRead},
    {"TGA", ImgTgaProbe, ImgTgaRead},
};

}  // namespace

// Works in locals and writes the outputs only once everything has succeeded, so any early return
// leaves them as reset at the top. With bits and format both null, or with bits null and an
// unpaletted format, only the header is examined, and true then says nothing about whether the
// pixels decode.
bool GrImageLoadFromMemory(uint32_t bytes, const void* data, void*** bits, uint32_t** palette,
                           uint32_t* format, Coord2u* dims, uint32_t* levels) {
    ASSERT_TEXT(bits || !palette, "bits || !palette: the palette lives in the image block");
    if (bits)
        *bits = nullptr;
    if (palette)
        *palette = nullptr;
    if (format)
        *format = GR_FORMATS;
    if (dims)
        *dims = {0, 0};
    if (levels)
        *levels = 0;
    if (!data || !bytes)
        return false;
    const Reader* reader = nullptr;
    uint32_t f = GR_FORMATS, count = 0;
    Coord2u d = {0, 0};
    // f, d and count are meaningful only after a probe has accepted; if none does, they are not
    // used.
    for (const Reader& r : READERS)
        if (r.probe(data, bytes, &f, &d, &count)) {
            reader = &r;
            break;
        }
    if (!reader)
        return false;
    // These numbers come straight from the data, so this has to precede ImgMemAlloc, which sizes
    // its block from them without any limit of its own.
    if (!ImgCheckDims(f, d, count)) {
        LogMsg(LOG_ERROR, "GrImageLoadFromMemory: %s image of %ux%u, %u levels, is too large",
               reader->name, d.x, d.y, count);
        return false;
    }
    bool paletted = ImgFmtClassify(f) & IMG_FMT_PALETTED;
    // A paletted image may have to be decoded even when only its format is asked for: whether it
    // is reported as ARGB 8888 or RGB 888 depends on the palette's alpha, which the header does
    // not give.
    if (bits || (format && paletted)) {
        uint32_t* pal = nullptr;
        // Level count 0 reserves the full chain, although the reader fills only count levels. For
        // an unpaletted format ImgMemAlloc sets pal to null and reserves no palette.
        void** image = ImgMemAlloc(f, d, 0, &pal);
        if (!reader->read(data, bytes, f, d, count, image, pal)) {
            LogMsg(LOG_ERROR, "GrImageLoadFromMemory: %s image of %ux%u could not be decoded",
                   reader->name, d.x, d.y);
            GrImageFree(image);
            return false;
        }
        // The caller takes no palette, so the indices would be meaningless to it; the pixels are
        // converted to true colour instead.
        if (paletted && !palette) {
            bool alpha = false;
            // All 256 entries are looked at, used by a pixel or not. An entry 0x80ffffff gives
            // 0x80 in its top byte and selects ARGB 8888; if every top byte is 0xff, the image
            // becomes RGB 888.
            for (uint32_t i = 0; i < 256; ++i)
                alpha |= pal[i] >> 24 != 0xff;
            uint32_t to = alpha ? GR_FORMAT_ARGB8888 : GR_FORMAT_RGB888;
            void** converted = ImgMemAlloc(to, d, 0, nullptr);
            unsigned passes = 0;
            bool ok = Reported(ImgBlt(converted, nullptr, to, nullptr, image, pal, f, nullptr, d,
                                      count, 0, &passes),
                               passes, "Depalettize()", f, to, 0);
            // The paletted block is finished with whether or not the conversion worked, and pal,
            // which points into it, dies with it.
            GrImageFree(image);
            if (!ok) {
                GrImageFree(converted);
                return false;
            }
            image = converted;
            pal = nullptr;
            f = to;
        }
        // Ownership of the block passes to the caller here. Without bits the decode served only to
        // settle the format, and the block is dropped.
        if (bits)
            *bits = image;
        else
            GrImageFree(image);
        if (palette)
            *palette = pal;
    }
    if (format)
        *format = f;
    if (dims)
        *dims = d;
    if (levels)
        *levels = count;
    return true;
}

// The file contents stay locked only while they are decoded; the resulting image has a block of
// its own and outlives the file.
bool GrImageLoadFile(const char16_t* path, void*** bits, uint32_t** palette, uint32_t* format,
                     Coord2u* dims, uint32_t* levels) {
    ASSERT_TEXT(bits || !palette, "bits || !palette: the palette lives in the image block");
    uint32_t error = 0;
    HFile file = FileOpen(path, FILE_OPEN_READ, &error);
    if (!file) {
        // Called with no data merely to reset the outputs, so a file that cannot be opened leaves
        // them just as undecodable contents do.
        GrImageLoadFromMemory(0, nullptr, bits, palette, format, dims, levels);
        return false;
    }
    uint32_t size = 0;
    const uint8_t* contents = FileLock(file, &size);
    // A failed lock gives null contents and is passed on as size 0, which the decoder turns into
    // false with reset outputs. The handle is still closed below.
    bool ok =
        GrImageLoadFromMemory(contents ? size : 0, contents, bits, palette, format, dims, levels);
    if (contents)
        FileUnlock(file, contents);
    HandleClose(HandleFrom(file));
    return ok;
}

bool GrImageLoadCubeFromMemory(uint32_t bytes, const void* data, void**** bits, uint32_t* format,
                               Coord2u* dims, uint32_t* levels) {
    if (bits)
        *bits = nullptr;
    if (format)
        *format = GR_FORMATS;
    if (dims)
        *dims = {0, 0};
    if (levels)
        *levels = 0;
    uint32_t f = GR_FORMATS, count = 0, kind = 0;
    Coord2u d = {0, 0};
    // The probe must run before kind is compared, since it is what fills it. A DDS file of another
    // kind is refused here without a log message.
    if (!data || !bytes || !ImgDdsProbe(data, bytes, &f, &d, &count, &kind) || kind != IMG_DDS_CUBE)
        return false;
    if (d.x != d.y) {
        LogMsg(LOG_ERROR, "GrImageLoadCubeFromMemory: faces of %ux%u are not square", d.x, d.y);
        return false;
    }
    // ImgCheckDims bounds the chain of a single face; the second test bounds the six largest
    // levels together. It comes second so that its product is formed only from a level size
    // already known to be within the limit.
    if (!ImgCheckDims(f, d, count) || 6 * ImgCalcFormatLevelSize(f, d, 0) > IMG_MAX_CHAIN_BYTES) {
        LogMsg(LOG_ERROR, "GrImageLoadCubeFromMemory: faces of %ux%u are too large", d.x, d.y);
        return false;
    }
    // With null bits the call reports format, dims and levels from the header alone. Otherwise the
    // six faces share one allocation, which a single GrImageFree releases.
    if (bits) {
        *bits = ImgMemAllocCube(f, d, 0);
        ImgDdsReadCube(data, bytes, f, d, count, *bits);
    }
    if (format)
        *format = f;
    if (dims)
        *dims = d;
    if (levels)
        *levels = count;
    return true;
}

namespace {

// Limits a requested level count to the chain of dims, with 0 meaning all of it. For 64x16, whose
// chain has 7 levels, 0 and 9 both give 7, while 3 stays 3. Neither side of dims may be zero, as
// ImgCalcLevelCount asserts.
uint32_t CapLevels(const Coord2u& dims, uint32_t levels) {
    uint32_t full = ImgCalcLevelCount(dims);
    return levels && levels <= full ? levels : full;
}

}  // namespace

bool GrImageBlt(void* const* destBits, const uint32_t* destPalette, uint32_t destFormat,
                const void* const* sourceBits, const uint32_t* sourcePalette, uint32_t sourceFormat,
                const Coord2u& dims, uint32_t levels, uint32_t bltFlags) {
    // ImgBlt counts its passes into this; Reported reads it afterwards, which is why the result is
    // stored first.
    unsigned passes = 0;
    const bool ok = ImgBlt(destBits, destPalette, destFormat, nullptr, sourceBits, sourcePalette,
                           sourceFormat, nullptr, dims, CapLevels(dims, levels), bltFlags, &passes);
    return Reported(ok, passes, "GrImageBlt()", sourceFormat, destFormat, bltFlags);
}

// Replaces the single callback for the whole process; null turns reporting off.
void ImgSetSlowBlitProc(ImgSlowBlitProc proc) {
    s_slowBlit = proc;
}

bool GrImageBltRect(void* const* destBits, const uint32_t* destPalette, uint32_t destFormat,
                    const Coord2u& destPos, const Coord2u& destDims, const void* const* sourceBits,
                    const uint32_t* sourcePalette, uint32_t sourceFormat, const ImgRect& sourceRect,
                    const Coord2u& sourceDims, uint32_t levels, uint32_t bltFlags) {
    // Block sides are powers of two, so side - 1 is a mask, and OR-ing the values tests them
    // together. With a side of 4, 8 | 4 is 12 and 12 & 3 is 0, which passes; 6 | 4 is 6 and 6 & 3
    // is 2, which fails.
    Coord2u block = ImgFmtGetBlockDims(destFormat);
    ASSERT_TEXT(!((destPos.x | destDims.x) & (block.x - 1)),
                "!((destPos.x | destDims.x) & (destBlock.x - 1))");
    ASSERT_TEXT(!((destPos.y | destDims.y) & (block.y - 1)),
                "!((destPos.y | destDims.y) & (destBlock.y - 1))");
    // The source rectangle and source dims are held to the destination's blocks as well, not to
    // those of the source format.
    ASSERT_TEXT(!((sourceRect.x0 | sourceRect.x1 | sourceDims.x) & (block.x - 1)),
                "!((sourceRect.x0 | sourceRect.x1 | sourceDims.x) & (destBlock.x - 1))");
    ASSERT_TEXT(!((sourceRect.y0 | sourceRect.y1 | sourceDims.y) & (block.y - 1)),
                "!((sourceRect.y0 | sourceRect.y1 | sourceDims.y) & (destBlock.y - 1))");
    ASSERT_TEXT(MathIsPow2(destDims.x) && MathIsPow2(destDims.y) && MathIsPow2(sourceDims.x) &&
                    MathIsPow2(sourceDims.y),
                "MathIsPow2: both images' dims are powers of two");
    // Only levels present in both chains can be converted. A 64x64 destination has 7 and a 16x16
    // source 5, so 5 are done; levels can lower that to 3, say, but never raise it.
    uint32_t count = ImgCalcLevelCount(destDims), sourceCount = ImgCalcLevelCount(sourceDims);
    if (sourceCount < count)
        count = sourceCount;
    if (levels && levels < count)
        count = levels;
    unsigned passes = 0;
    const bool ok = ImgBltRect(destBits, destPalette, destFormat, destPos, destDims, nullptr,
                               sourceBits, sourcePalette, sourceFormat, sourceRect, sourceDims,
                               nullptr, count, bltFlags, &passes);
    // Reports under the same label as GrImageBlt, so the callback cannot tell a rectangle from a
    // whole-image conversion.
    return Reported(ok, passes, "GrImageBlt()", sourceFormat, destFormat, bltFlags);
}

void GrImageFlip(void* const* bits, uint32_t format, const Coord2u& dims, uint32_t levels,
                 uint32_t flags) {
    ASSERT_TEXT(format < GR_FORMATS, "format < GR_FORMATS");
    // Only the two low bits of flags count: 2 gives 0 for the left-right mirror and 1 for the
    // top-bottom one, and higher bits are ignored.
    ImgFlipLevels(bits, format, dims.x, dims.y, CapLevels(dims, levels), flags & 1, flags >> 1 & 1);
}

// ImgScale works on ARGB 8888 only, so up to two conversions surround it. When both formats are
// ARGB 8888 already, no temporary is made and it reads and writes the caller's pixels directly.
// The passes are counted because ImgBlt takes the argument, but are not reported.
bool GrImageScale(const GrImageScaleArgs& args) {
    ASSERT_TEXT(args.destFormat < GR_FORMATS, "destFormat < GR_FORMATS");
    ASSERT_TEXT(args.destDims.x && args.destDims.y, "destDims");
    ASSERT_TEXT(args.sourceFormat < GR_FORMATS, "sourceFormat < GR_FORMATS");
    ASSERT_TEXT(args.sourceDims.x && args.sourceDims.y, "sourceDims");
    unsigned passes = 0;
    const void* source = args.sourceBits;
    void** sourceTemp = nullptr;
    if (args.sourceFormat != GR_FORMAT_ARGB8888) {
        sourceTemp = ImgMemAlloc(GR_FORMAT_ARGB8888, args.sourceDims, 1, nullptr);
        // ImgBlt takes level tables while the arguments hold bare pixels, so a table of one entry
        // is built around the pointer.
        const void* from[1] = {args.sourceBits};
        if (!ImgBlt(sourceTemp, nullptr, GR_FORMAT_ARGB8888, nullptr, from, args.sourcePalette,
                    args.sourceFormat, nullptr, args.sourceDims, 1, 0, &passes)) {
            GrImageFree(sourceTemp);
            return false;
        }
        source = sourceTemp[0];
    }
    void** destTemp = nullptr;
    void* dest = args.destBits;
    // The scaler's output goes into a temporary that is converted to the destination format, with
    // the destination palette, after scaling.
    if (args.destFormat != GR_FORMAT_ARGB8888) {
        destTemp = ImgMemAlloc(GR_FORMAT_ARGB8888, args.destDims, 1, nullptr);
        dest = destTemp[0];
    }
    ImgScale(dest, args.destDims, source, args.sourceDims, args.sharpness);
    // The source copy is no longer read once scaling is done. It is null when the source was ARGB
    // 8888, which GrImageFree accepts.
    GrImageFree(sourceTemp);
    bool ok = true;
    if (destTemp) {
        void* to[1] = {args.destBits};
        ok = ImgBlt(to, args.destPalette, args.destFormat, nullptr, destTemp, nullptr,
                    GR_FORMAT_ARGB8888, nullptr, args.destDims, 1, 0, &passes);
        GrImageFree(destTemp);
    }
    return ok;
}

// Each new level is scaled from the one before it, so levels must be made in ascending order and
// level 0 must exist. For 256x256 with one level provided and 0 wanted, the chain has 9 levels and
// levels 1 to 8 are filled.
bool GrImageBuildMips(const GrImageBuildMipsArgs& args) {
    ASSERT_TEXT(args.format < GR_FORMATS, "format < GR_FORMATS");
    ASSERT_TEXT(args.levelsProvided, "levelsProvided: level 0 is the source");
    uint32_t wanted = CapLevels(args.dims, args.levelsWanted);
    // Nothing is missing, so the image is left untouched and this counts as success.
    if (args.levelsProvided >= wanted)
        return true;
    if (args.format == GR_FORMAT_A8) {
        // The alpha alone: the same levels as through ARGB 8888, a quarter
        // of the bytes.
        for (uint32_t l = args.levelsProvided; l < wanted; ++l)
            ImgScaleA8(args.bits[l], ImgCalcLevelDims(args.dims, l), args.bits[l - 1],
                       ImgCalcLevelDims(args.dims, l - 1), args.sharpness);
        return true;
    }
    unsigned passes = 0;
    void* const* work = args.bits;
    void** temp = nullptr;
    if (args.format != GR_FORMAT_ARGB8888) {
        // The temporary has room for all wanted levels, but only the provided ones are converted
        // into it; the loop below fills the rest.
        temp = ImgMemAlloc(GR_FORMAT_ARGB8888, args.dims, wanted, nullptr);
        if (!ImgBlt(temp, nullptr, GR_FORMAT_ARGB8888, nullptr, args.bits, args.palette,
                    args.format, nullptr, args.dims, args.levelsProvided, 0, &passes)) {
            GrImageFree(temp);
            return false;
        }
        work = temp;
    }
    for (uint32_t l = args.levelsProvided; l < wanted; ++l)
        ImgScale(work[l], ImgCalcLevelDims(args.dims, l), work[l - 1],
                 ImgCalcLevelDims(args.dims, l - 1), args.sharpness);
    bool ok = true;
    if (temp) {
        // Only the new levels are converted back, so the provided ones keep their exact bytes.
        // Both tables are advanced by levelsProvided, so dims must be those of that level: for
        // 256x256 with one level provided, 128x128 and 8 levels.
        ok = ImgBlt(args.bits + args.levelsProvided, args.palette, args.format, nullptr,
                    temp + args.levelsProvided, nullptr, GR_FORMAT_ARGB8888, nullptr,
                    ImgCalcLevelDims(args.dims, args.levelsProvided), wanted - args.levelsProvided,
                    0, &passes);
        GrImageFree(temp);
    }
    return ok;
}

namespace {

using WriteProc = bool (*)(const void* const*, const uint32_t*, uint32_t, const Coord2u&, uint32_t,
                           TArray<uint8_t>*);

// Same encoder as WriteCttx; the tag handed over is the only difference.
bool WriteCtex(const void* const* bits, const uint32_t* palette, uint32_t format,
               const Coord2u& dims, uint32_t levels, TArray<uint8_t>* out) {
    return ImgCtexWrite(bits, palette, format, dims, levels, IMG_CTEX_TAG, out);
}
bool WriteCttx(const void* const* bits, const uint32_t* palette, uint32_t format,
               const Coord2u& dims, uint32_t levels, TArray<uint8_t>* out) {
    return ImgCtexWrite(bits, palette, format, dims, levels, IMG_CTTX_TAG, out);
}
// Differs from WriteRle only in the flag that lets 8-bit images be run-length encoded.
bool WriteBmp(const void* const* bits, const uint32_t* palette, uint32_t format,
              const Coord2u& dims, uint32_t levels, TArray<uint8_t>* out) {
    return ImgBmpWrite(bits, palette, format, dims, levels, false, out);
}
bool WriteRle(const void* const* bits, const uint32_t* palette, uint32_t format,
              const Coord2u& dims, uint32_t levels, TArray<uint8_t>* out) {
    return ImgBmpWrite(bits, palette, format, dims, levels, true, out);
}

struct Writer {
    const char16_t* extension;
    WriteProc write;
};
// GrImageEncode compares these without regard to case and without the dot. Each extension occurs
// once, so the order of the entries has no effect on which writer is found.
constexpr Writer WRITERS[] = {
    {u"ctex", WriteCtex},  {u"cttx", WriteCttx},   {u"bmp", WriteBmp},    {u"dcx", ImgDcxWrite},
    {u"dds", ImgDdsWrite}, {u"jpg", ImgJpegWrite}, {u"pcx", ImgPcxWrite}, {u"psd", ImgPsdWrite},
    {u"raw", ImgRawWrite}, {u"rle", WriteRle},     {u"tga", ImgTgaWrite},
};

}  // namespace

bool GrImageEncode(TArray<uint8_t>* fileData, const char16_t* name, const void* const* bits,
                   const uint32_t* palette, uint32_t format, const Coord2u& dims, uint32_t levels) {
    ASSERT_TEXT(fileData, "fileData: the encoding goes into the caller's array");
    ASSERT_TEXT(format < GR_FORMATS, "format < GR_FORMATS");
    ASSERT_TEXT(palette || !(ImgFmtClassify(format) & IMG_FMT_PALETTED),
                "palette || !(ImgFmtClassify(format) & IMG_FMT_PALETTED)");
    const char16_t* extension = PathFindExtension(name);
    // Both a path and a bare extension work: "dir/a.tga", ".tga" and "tga" all end up as "tga".
    extension = *extension ? extension + 1 : name[0] == u'.' ? name + 1 : name;
    const Writer* writer = nullptr;
    for (const Writer& w : WRITERS)
        if (!StrCmpI(extension, w.extension))
            writer = &w;
    // Zero sides are refused before CapLevels, which would assert on them. Up to this point the
    // caller's array is untouched.
    if (!writer || !dims.x || !dims.y)
        return false;
    fileData->SetChunkSize(65536);
    // The old contents go here, so they are lost even if the writer then refuses the image.
    fileData->SetCount(0);
    return writer->write(bits, palette, format, dims, CapLevels(dims, levels), fileData);
}

// Hands on a null palette, which GrImageEncode asserts against for paletted formats; those have to
// go through GrImageSavePalette.
bool GrImageSave(const char16_t* fileName, const void* const* bits, const uint32_t* pitches,
                 uint32_t format, const Coord2u& dims, uint32_t levels) {
    ASSERT_TEXT(format < GR_FORMATS, "format < GR_FORMATS");
    // Packed rows need no copy. Zero dims also go this way, which avoids the assertion in
    // CapLevels and a division by zero rows below; the encoder then returns false.
    if (!pitches || !dims.x || !dims.y)
        return GrImageSavePalette(fileName, bits, nullptr, format, dims, levels);
    // Rows with a pitch of their own are packed into a copy first.
    uint32_t count = CapLevels(dims, levels);
    Coord2u block = ImgFmtGetBlockDims(format);
    void** packed = ImgMemAlloc(format, dims, count, nullptr);
    for (uint32_t l = 0; l < count; ++l) {
        Coord2u d = ImgCalcLevelDims(dims, l);
        // Rows are rows of blocks, not of pixels: with blocks 4 high, a level of height 10 has (10
        // + 3) / 4 = 3 rows, and one of height 2 still has 1.
        uint32_t rows = (d.y + block.y - 1) / block.y;
        size_t rowBytes = size_t(ImgCalcFormatLevelSize(format, dims, l) / rows);
        // A zero pitch marks that level alone as packed. Only rowBytes are copied from each row,
        // so padding between source rows never reaches the file.
        size_t pitch = pitches[l] ? pitches[l] : rowBytes;
        for (uint32_t r = 0; r < rows; ++r)
            memcpy(static_cast<uint8_t*>(packed[l]) + r * rowBytes,
                   static_cast<const uint8_t*>(bits[l]) + r * pitch, rowBytes);
    }
    bool ok = GrImageSavePalette(fileName, packed, nullptr, format, dims, count);
    GrImageFree(packed);
    return ok;
}

bool GrImageSavePalette(const char16_t* fileName, const void* const* bits, const uint32_t* palette,
                        uint32_t format, const Coord2u& dims, uint32_t levels) {
    TArray<uint8_t> data;
    // Encoding is finished before the file is opened for writing, so an unknown extension or a
    // refused image cannot create a file or harm an existing one.
    if (!GrImageEncode(&data, fileName, bits, palette, format, dims, levels))
        return false;
    uint32_t error = 0;
    HFile file = FileOpen(fileName, FILE_OPEN_WRITE, &error);
    if (!file)
        return false;
    FileWrite(file, data.Ptr(), data.Count());
    // The caller may read the file at once: the write is done on return.
    ExeFileFlushWait(static_cast<ExeFile*>(FileGetLayerObject(HandleFrom(file))));
    HandleClose(HandleFrom(file));
    return true;
}
