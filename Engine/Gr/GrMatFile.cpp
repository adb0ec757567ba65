// The serialized material reader and writer (see GrMatFile.h).
#include "Engine/Gr/GrMatFile.h"

#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrStage.h"

#include <cstring>

namespace {

// Reads and writes serialized material bytes over one layout, so what the writer emits the readers
// take back. GrMatFileFindChunk is the common way in: the header, layer and program readers ask it
// for their chunk, check its size against the fixed part they need, then pick fields out with the
// byte-wise little-endian helpers. File codes and flag bits pass through the tables here, so
// callers get device values. The chunk walk does not look at signature or version;
// GrMatFileCheckHead answers for those separately. The writer's only state is its growing byte
// array, so chunks stand in call order.
uint32_t Read32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint32_t Read16(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}

constexpr uint32_t COLLAGE_MASKS[12] = {0x1, 0x2, 0x3, 0x4, 0x7,  0x5,
                                        0x6, 0xa, 0xb, 0xf, 0x10, 0x9};
// Indexed by the serialized code: 0 to 5 stay as they are, 6 to 14 move up by one, and 15 lands on
// 6.
constexpr uint32_t OP_CODES[16] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 6};

// Serialized layer flag -> texture layer flag.
constexpr GrBitMap FLAG_MAP[] = {
    {0x1, 0x1},         {0x2, 0x2},         {0x200000, 0x4},      {0x4, 0x8},
    {0x8, 0x10},        {0x10, 0x20},       {0x20, 0x40},         {0x40, 0x80},
    {0x80, 0x100},      {0x100, 0x200},     {0x200, 0x400},       {0x400, 0x800},
    {0x800, 0x1000},    {0x1000, 0x2000},   {0x2000, 0x4000},     {0x4000, 0x8000},
    {0x10000, 0x20000}, {0x20000, 0x40000}, {0x100000, 0x200000},
};

// Header flag -> device material flags.
constexpr GrBitMap HEADER_FLAG_MAP[] = {
    {0x1, 0x4000},   {0x2, 0x80000},   {0x4, 0x80000},    {0x8, 0x300000},   {0x10, 0x40000000},
    {0x20, 0x20000}, {0x40, 0x100000}, {0x80, 0x4000000}, {0x100, 0x400000},
};

// The u32 array whose signed offset field sits at fieldPos of the chunk
// (the offset counts from the field itself); null when it leaves the chunk.
const uint8_t* LocateArray(const GrMatChunk& chunk, uint32_t fieldPos, uint32_t count) {
    // The offset is signed and may point backwards, so it is widened to 64 bits before the sum;
    // neither a negative start nor a huge count can wrap around.
    int64_t offset = int32_t(Read32(chunk.data + fieldPos));
    int64_t start = int64_t(fieldPos) + offset;
    // With the field at 4, an offset of 20 and 2 entries, the array starts at 24 and the chunk
    // must hold at least 32 bytes.
    if (start < 0 || uint64_t(start) + uint64_t(count) * 4 > chunk.bytes)
        return nullptr;
    return chunk.data + start;
}

}  // namespace

const char* GrMatFileCheckHead(const uint8_t* bytes, uint64_t size) {
    if (!bytes || size < GR_MATFILE_HEAD_BYTES)
        return "No or insufficient data";
    if (Read32(bytes) != GR_MATFILE_SIGNATURE)
        return "Incorrect signature";
    if (Read32(bytes + 4) != GR_MATFILE_VERSION)
        return "Incorrect version";
    return nullptr;
}

bool GrMatFileFindChunk(const uint8_t* bytes, uint64_t size, uint32_t id, GrMatChunk* chunk) {
    // The head takes 8 bytes and the smallest chunk another 8, so nothing shorter than 16 can hold
    // a chunk.
    if (!bytes || size < 16)
        return false;
    uint64_t pos = GR_MATFILE_HEAD_BYTES;
    // pos never passes size inside the walk, which keeps the subtractions below from wrapping; a
    // last chunk that ends exactly at size ends the loop.
    while (pos < size) {
        if (size - pos < 8)
            return false;
        uint32_t chunkId = Read32(bytes + pos);
        uint64_t chunkBytes = Read32(bytes + pos + 4);
        if (chunkBytes > size - pos - 8)
            return false;
        if (chunkId == id) {
            chunk->data = bytes + pos + 8;
            chunk->bytes = uint32_t(chunkBytes);
            return true;
        }
        // Chunks follow each other without padding, so the next one may start at an odd position.
        pos += 8 + chunkBytes;
    }
    return false;
}

uint32_t GrMatFileCollageMask(uint32_t code) {
    return code < 12 ? COLLAGE_MASKS[code] : 0x2;
}

uint32_t GrMatFileHeaderDeviceFlags(uint32_t headerFlags) {
    return GrMapBits(headerFlags, HEADER_FLAG_MAP);
}

uint32_t GrMatFileReadHeader(const uint8_t* bytes, uint64_t size, GrMatHeader* header) {
    // Cleared first, so a missing or short chunk leaves zeros behind. A range error is reported
    // only after all fields are filled, which lets the caller log the value.
    std::memset(header, 0, sizeof(*header));
    GrMatChunk chunk;
    if (!GrMatFileFindChunk(bytes, size, GR_MATCHUNK_GRMT, &chunk))
        return GR_MATHDR_MISSING;
    if (chunk.bytes < GR_MATFILE_GRMT_BYTES)
        return GR_MATHDR_SHORT;
    const uint8_t* d = chunk.data;
    header->texArrayRange = d[0];
    header->sortOrder = d[1];
    header->texTransformRange = d[2];
    header->collageMask = GrMatFileCollageMask(d[3]);
    header->flags = Read16(d + 4);
    header->textureCount = Read16(d + 6);
    for (uint32_t level = 0; level < GR_MATFILE_USAGE_LEVELS; ++level)
        header->textureMask[level] = Read32(d + 8 + 4 * level);
    if (header->texArrayRange > GR_MATFILE_MAX_RANGE)
        return GR_MATHDR_BAD_TEXARRAY_RANGE;
    if (header->texTransformRange > GR_MATFILE_MAX_RANGE)
        return GR_MATHDR_BAD_TRANSFORM_RANGE;
    return GR_MATHDR_OK;
}

// For example code 6 gives op 7 and code 15 gives op 6.
uint32_t GrMatFileConvertOp(uint32_t code) {
    return code < 16 ? OP_CODES[code] : GR_TEXOP_LOAD;
}

uint32_t GrMatFileConvertFlags(uint32_t serialized) {
    uint32_t flags = GrMapBits(serialized, FLAG_MAP);
    uint32_t opArg = flags & GR_TEXFLAG_OP_ARG_MASK;
    // Clearing the lowest set bit leaves something only when two or more bits were set; such a
    // choice is ambiguous and is dropped whole.
    if (opArg & (opArg - 1))
        flags &= ~GR_TEXFLAG_OP_ARG_MASK;
    if ((flags & GR_TEXFLAG_ARG_COLOR_MASK) == GR_TEXFLAG_ARG_COLOR_MASK)
        flags &= ~GR_TEXFLAG_ARG_COLOR_MASK;
    if ((flags & GR_TEXFLAG_ARG_ALPHA_MASK) == GR_TEXFLAG_ARG_ALPHA_MASK)
        flags &= ~GR_TEXFLAG_ARG_ALPHA_MASK;
    // An argument combine and its argument bits stand only together. This runs after the ambiguous
    // groups were cleared, so whichever half survived alone is removed here or in the next step.
    if (!(flags & GR_TEXFLAG_OP_ARG_MASK))
        flags &= ~(GR_TEXFLAG_ARG_COLOR_MASK | GR_TEXFLAG_ARG_ALPHA_MASK);
    if (!(flags & (GR_TEXFLAG_ARG_COLOR_MASK | GR_TEXFLAG_ARG_ALPHA_MASK)))
        flags &= ~GR_TEXFLAG_OP_ARG_MASK;
    return flags;
}

const char* GrMatFileReadLayers(const uint8_t* bytes, uint64_t size, GrMatLayers* layers) {
    // The count stays 0 until every layer has passed, so after a refusal the partly filled arrays
    // are not taken for layers.
    layers->count = 0;
    GrMatChunk chunk;
    if (!GrMatFileFindChunk(bytes, size, GR_MATCHUNK_GRSN, &chunk))
        return "no layered stage description";
    if (chunk.bytes < GR_MATFILE_GRSN_BYTES)
        return "layered stage description too short";
    uint32_t count = Read32(chunk.data);
    if (!count || count > GR_MATFILE_MAX_LAYERS)
        return "layer count out of range";
    const uint8_t* arrays[5];
    for (uint32_t i = 0; i < 5; ++i) {
        // The five offset fields sit at 4, 8, 12, 16 and 20, right after the count.
        arrays[i] = LocateArray(chunk, 4 + 4 * i, count);
        if (!arrays[i])
            return "layer array outside its chunk";
    }
    for (uint32_t layer = 0; layer < count; ++layer) {
        layers->op[layer] = GrMatFileConvertOp(Read32(arrays[0] + 4 * layer));
        int32_t texArray = int32_t(Read32(arrays[1] + 4 * layer));
        layers->texArray[layer] = texArray < -3 ? -2 : texArray;
        layers->texTransform[layer] = Read32(arrays[2] + 4 * layer);
        uint32_t flags = GrMatFileConvertFlags(Read32(arrays[3] + 4 * layer));
        if ((flags & GR_TEXFLAG_TEXTURE_IDENTITY) && GrStageArgOp(flags) == GR_TEXOPS)
            return "texture identity on a layer without an argument combine";
        layers->flags[layer] = flags;
        layers->texture[layer] = Read32(arrays[4] + 4 * layer);
        // The value tested is the one from the file; it was already stored above, but returning
        // here leaves the count at 0.
        if (texArray > 7)
            return "texture coordinate set above 7";
    }
    layers->count = count;
    return nullptr;
}

bool GrMatFileFindProgram(const uint8_t* bytes, uint64_t size, uint32_t pass, uint32_t kind,
                          const char** text, uint32_t* chars) {
    GrMatChunk chunk;
    if (!GrMatFileFindChunk(bytes, size, GR_MATCHUNK_GLSL, &chunk) || chunk.bytes < 4)
        return false;
    uint32_t count = Read32(chunk.data);
    uint64_t pos = 4;
    for (uint32_t i = 0; i < count; ++i) {
        // pos is at most chunk.bytes here, by the size test before the loop and the one at its
        // end, so the subtraction cannot wrap.
        if (chunk.bytes - pos < 12)
            return false;
        uint32_t programPass = Read32(chunk.data + pos);
        uint32_t programKind = Read32(chunk.data + pos + 4);
        uint64_t length = Read32(chunk.data + pos + 8);
        pos += 12;
        if (length > chunk.bytes - pos)
            return false;
        if (programPass == pass && programKind == kind) {
            *text = reinterpret_cast<const char*>(chunk.data + pos);
            *chars = uint32_t(length);
            return true;
        }
        // Texts are padded to a multiple of 4: a length of 5 moves on by 8. A match returns before
        // this, so the program found needs no padding behind it.
        pos += (length + 3) & ~uint64_t(3);
        if (pos > chunk.bytes)
            return false;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Writer.

CGrMatFileWriter::CGrMatFileWriter() {
    Put32(GR_MATFILE_SIGNATURE);
    Put32(GR_MATFILE_VERSION);
}

void CGrMatFileWriter::Put(const void* data, uint32_t bytes) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (uint32_t i = 0; i < bytes; ++i)
        m_bytes.Add(p[i]);
}

void CGrMatFileWriter::AddChunk(uint32_t id, const void* data, uint32_t bytes) {
    Put32(id);
    Put32(bytes);
    Put(data, bytes);
}

// The collage is stored as its code, not as a mask, so header.collageMask is ignored. Ranges, sort
// order and code keep their low 8 bits, flags and texture count their low 16.
void CGrMatFileWriter::AddHeader(const GrMatHeader& header, uint32_t collageCode) {
    uint8_t d[GR_MATFILE_GRMT_BYTES] = {uint8_t(header.texArrayRange),
                                        uint8_t(header.sortOrder),
                                        uint8_t(header.texTransformRange),
                                        uint8_t(collageCode),
                                        uint8_t(header.flags),
                                        uint8_t(header.flags >> 8),
                                        uint8_t(header.textureCount),
                                        uint8_t(header.textureCount >> 8)};
    for (uint32_t level = 0; level < GR_MATFILE_USAGE_LEVELS; ++level) {
        // Low byte first, as Read32 expects; level 1 fills bytes 12 to 15.
        for (uint32_t b = 0; b < 4; ++b)
            d[8 + 4 * level + b] = uint8_t(header.textureMask[level] >> (8 * b));
    }
    AddChunk(GR_MATCHUNK_GRMT, d, sizeof(d));
}

void CGrMatFileWriter::AddLayers(uint32_t count, const uint32_t* opCodes, const uint32_t* flags,
                                 const int32_t* texArray, const uint32_t* texTransform,
                                 const uint32_t* texture) {
    // The five arrays follow the 24-byte head in field order.
    uint32_t chunkBytes = GR_MATFILE_GRSN_BYTES + 20 * count;
    Put32(GR_MATCHUNK_GRSN);
    Put32(chunkBytes);
    Put32(count);
    for (uint32_t i = 0; i < 5; ++i) {
        uint32_t field = 4 + 4 * i;
        // Each offset counts from its own field. With 2 layers the second array starts at 32 and
        // its field is at 8, so 24 is stored.
        Put32(GR_MATFILE_GRSN_BYTES + 4 * count * i - field);
    }
    // Field order, which is not the parameter order: flags come fourth here. A null column is
    // written as zeros.
    const uint32_t* columns[5] = {opCodes, reinterpret_cast<const uint32_t*>(texArray),
                                  texTransform, flags, texture};
    for (const uint32_t* column : columns) {
        for (uint32_t layer = 0; layer < count; ++layer)
            Put32(column ? column[layer] : 0);
    }
}

void CGrMatFileWriter::AddPrograms(uint32_t count, const Program* programs) {
    uint32_t chunkBytes = 4;
    const auto length = [](const Program& program) {
        return program.bytes ? program.bytes : StrLen(program.text);
    };
    // The chunk size is written before the programs, so it is summed first with the same padding
    // as the loop below: a 5-byte text adds 12 + 8 = 20.
    for (uint32_t i = 0; i < count; ++i)
        chunkBytes += 12 + ((length(programs[i]) + 3) & ~3u);
    Put32(GR_MATCHUNK_GLSL);
    Put32(chunkBytes);
    Put32(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t chars = length(programs[i]);
        Put32(programs[i].pass);
        Put32(programs[i].kind);
        Put32(chars);
        Put(programs[i].text, chars);
        static const uint8_t zeros[3] = {};
        // Writes 0 to 3 bytes; a 6-byte text gets 2.
        Put(zeros, ((chars + 3) & ~3u) - chars);
    }
}
