// Cube textures.
#include "Engine/Gr/GrCube.h"

#include "Base/Os/ErrDump.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrTextureInt.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgLoad.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Gr/Img/ImgMip.h"

#include <cstring>

namespace {

// Holds the pixels of cube textures in memory and hands them to the device one face and level at a
// time. Bits come from a caller through GrTextureCubeCreate, or from a file, where
// GrTextureCubeLoad finds or adds a record in a shared set and a read ends in Decode or
// LoadFailed. StoreBits serves both sources: it adopts or copies the block and makes missing mip
// levels. Apart from render targets, a texture without bits is presented as a 4x4 DXT1 image, on
// which GetDesc, GetFormat and IGrTextureCubeBlt must agree.
constexpr uint32_t FACES = 6;
// One DXT1 block, 8 bytes for 4x4 texels. It is the source for blits that have no bits of their
// own and the top level of each face after a failed load.
const uint8_t s_transparentBlock[8] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};

CIGrTextureFileSet s_cubeFiles;
uint32_t s_textureCubeCount = 0;

class CIGrTextureCubeData final : public CIGrTextureData {
public:
    explicit CIGrTextureCubeData(uint32_t flags) : CIGrTextureData(flags) {
        ++s_textureCubeCount;
    }

    // Nothing is released, because IGrTextureCubeBlt reads m_bits whenever it is called.
    void ReleaseBits() override {}
    // Both creating functions assert that GR_TEXTURE_ENABLE_MODIFICATION is off, so a private copy
    // is never expected and asking for one is fatal.
    CIGrTextureData* Clone(uint32_t) override {
        FATAL("0");
    }
    void Flush() override {}
    void GetDesc(Coord2u* dims, uint32_t* levels, uint32_t* flags) override {
        // A file still being read gets another attempt first, so that the size and level count
        // reported below can already be those of the file.
        if (!m_ready && m_file && m_file->IsReading()) {
            uint32_t bytes = 0;
            IGrTextureFileAttempt(m_file, true, &bytes, "Cube texture");
        }
        m_changed = false;
        if (m_bits || IsRenderTarget()) {
            *dims = m_dims;
            *levels = m_levels;
        } else {
            *dims = {4, 4};
            *levels = 1;
        }
        *flags = m_flags;
    }
    uint32_t GetFormat() override {
        return m_bits || IsRenderTarget() ? m_format : uint32_t(GR_FORMAT_DXT1);
    }
    uint32_t GetType() const override {
        return DDI_TEXTURE_CUBE;
    }
    bool IsReady() const override {
        return m_ready;
    }
    bool PrepareExclusive() override {
        return false;
    }
    bool Save(const char16_t*) override {
        return false;
    }

    // Takes the pixels into m_bits and settles format, size and level count. With transfer set, a
    // block that cannot be adopted is copied and then freed here, so the caller must not touch it
    // afterwards even when transferRejected comes back true.
    void StoreBits(void*** bits, uint32_t format, const Coord2u& dims, uint32_t levelsProvided,
                   uint32_t levelsRequested, bool transfer, bool* transferRejected) {
        // The old pointer would be overwritten without being freed, so the bits may be stored only
        // while there are none.
        ASSERT_TEXT(!m_bits, "!m_bits");
        uint32_t full = ImgCalcLevelCount(dims);
        // Levels past the end of the full chain are ignored: a 4x4 face has 3 (4, 2, 1), so 5
        // provided count as 3.
        if (levelsProvided > full)
            levelsProvided = full;
        uint32_t levels = CalcLevels(dims, levelsRequested);
        // Without a filter for the format no level can be generated, so the chain ends where the
        // provided data ends.
        if (!ImgMipHasFilter(format) && levels > levelsProvided)
            levels = levelsProvided;
        bool adopt = false;
        *transferRejected = false;
        if (transfer && bits) {
            // Adoption needs every level to be there already. With 1 level provided and 3 wanted,
            // the block has no room for the other two, so a larger one is allocated and filled
            // below.
            adopt = levelsProvided >= levels && ImgMemValidateCube(bits, format, dims, levels);
            *transferRejected = !adopt;
        }
        m_format = format;
        m_dims = dims;
        m_levels = levels;
        if (adopt) {
            m_bits = bits;
        } else if (bits && !IsRenderTarget()) {
            m_bits = ImgMemAllocCube(format, dims, levels);
            // Only levels present on both sides are copied; the rest of a longer chain is
            // generated further down.
            uint32_t copy = levels < levelsProvided ? levels : levelsProvided;
            for (uint32_t f = 0; f < FACES; ++f)
                for (uint32_t level = 0; level < copy; ++level)
                    std::memcpy(m_bits[f][level], bits[f][level],
                                ImgCalcFormatLevelSize(format, dims, level));
            if (transfer)
                GrImageFree(bits);
        }
        // Only a copied block gets here, since adoption requires levelsProvided to be at least
        // levels.
        if (m_bits && levelsProvided < levels) {
            uint32_t made = levels;
            // Each face is filtered on its own from its last provided level. The result is the
            // number of levels the chain really has, which may be below the number asked for.
            for (uint32_t f = 0; f < FACES; ++f)
                made = ImgMipGenerate(m_bits[f], format, dims, nullptr, levelsProvided, levels);
            if (made < levels) {
                // An odd side stops the chain alike on every face: keep the
                // levels made.
                void*** kept = ImgMemAllocCube(format, dims, made);
                // The shorter block must be filled before the old one is freed, and m_levels must
                // shrink with it, because IGrTextureCubeBlt checks requested levels against
                // m_levels.
                for (uint32_t f = 0; f < FACES; ++f)
                    for (uint32_t level = 0; level < made; ++level)
                        std::memcpy(kept[f][level], m_bits[f][level],
                                    ImgCalcFormatLevelSize(format, dims, level));
                GrImageFree(m_bits);
                m_bits = kept;
                m_levels = made;
            }
        }
        m_ready = true;
        MarkChanged();
    }

    void Decode(const uint8_t* contents, uint32_t bytes, const char16_t* name) override {
        void*** bits = nullptr;
        uint32_t format = GR_FORMATS, levels = 0;
        Coord2u dims = {0, 0};
        bool result = GrImageLoadCubeFromMemory(bytes, contents, &bits, &format, &dims, &levels);
        ASSERT_TEXT(result == (bits != nullptr), "result == (bits != NULL)");
        if (!IGrTextureAcceptDecoded(this, bits, dims, "Cube texture", name))
            return;
        bool rejected = false;
        // Ownership goes along with the bits, so nothing is freed here. The rejected flag needs no
        // handling, as StoreBits has then copied the block and freed it.
        StoreBits(bits, format, dims, levels, levels, true, &rejected);
    }

    void LoadFailed(const char* text, const char16_t* name) override {
        char display[256];
        IGrTextureDisplayName(name, display, sizeof(display));
        LogMsg(LOG_ERROR, text, display);
        m_valid = false;
        // Any earlier bits go first, then format, size and levels are set together to describe the
        // replacement image.
        GrImageFree(m_bits);
        m_bits = nullptr;
        m_format = GR_FORMAT_DXT1;
        m_dims = {4, 4};
        // A 4x4 image has 3 levels: 4, 2 and 1 texels wide.
        m_levels = (m_flags & GR_TEXTURE_NO_MIP_LEVELS) ? 1 : 3;
        if (!IsRenderTarget()) {
            m_bits = ImgMemAllocCube(GR_FORMAT_DXT1, m_dims, m_levels);
            for (uint32_t f = 0; f < FACES; ++f) {
                // The one block covers the whole 4x4 top level; the call below derives the smaller
                // levels from it, starting at level 1.
                std::memcpy(m_bits[f][0], s_transparentBlock, sizeof(s_transparentBlock));
                ImgMipGenerate(m_bits[f], GR_FORMAT_DXT1, m_dims, nullptr, 1, m_levels);
            }
        }
        // A failed load also counts as ready, so GetDesc stops attempting the read.
        m_ready = true;
        MarkChanged();
    }

    void*** m_bits = nullptr;

protected:
    ~CIGrTextureCubeData() override {
        GrImageFree(m_bits);
        ASSERT_TEXT(s_textureCubeCount, "s_textureCubeCount");
        --s_textureCubeCount;
    }
};

HGrTextureCube CubeMakeHandle(CIGrTexture* texture) {
    return HandleAs<HGrTextureCube>(IGrTextureMakeHandle(texture, "HGrTextureCube"));
}

}  // namespace

uint32_t IGrTextureCubeGetCount() {
    return s_textureCubeCount;
}

HGrTextureCube GrTextureCubeCreate(void*** bits, uint32_t format, const Coord2u& dims,
                                   uint32_t levels, uint32_t flags) {
    ASSERT_TEXT(PropIsInteractive(), "PropIsInteractive()");
    ASSERT_TEXT(bits, "bits");
    ASSERT_TEXT(format < GR_FORMATS, "format < GR_FORMATS");
    ASSERT_TEXT(!(ImgFmtClassify(format) & IMG_FMT_PALETTED),
                "!(ImgFmtClassify(format) & IMG_FMT_PALETTED)");
    ASSERT_TEXT(!IGrTextureCheckDimsError(dims), "!CIGrTextureCubeData::CheckDimsError(dims)");
    ASSERT_TEXT(levels, "levels");
    ASSERT_TEXT(!(flags & GR_TEXTURE_ENABLE_MODIFICATION),
                "!(flags & GR_TEXTURE_ENABLE_MODIFICATION)");
    // The cursor flag is dropped without complaint here, whereas GrTextureCubeLoad asserts that it
    // is absent.
    auto* data = new CIGrTextureCubeData(flags & ~GR_TEXTURE_CURSOR);
    bool rejected = false;
    data->StoreBits(bits, format, dims, levels, levels,
                    (flags & GR_TEXTURE_TRANSFER_OWNERSHIP) != 0, &rejected);
    if (rejected)
        IGrTexturePerfNote(
            "GrTextureCubeCreate(): Transfer of cube texture ownership rejected (%ux%u, %u levels)",
            dims.x, dims.y, levels);
    return CubeMakeHandle(IGrTextureCreateObject(data, true));
}

HGrTextureCube GrTextureCubeLoad(const char16_t* fileName, uint32_t flags) {
    ASSERT_TEXT(PropIsInteractive(), "PropIsInteractive()");
    ASSERT_TEXT(fileName, "filename");
    ASSERT_TEXT(!(flags & GR_TEXTURE_CURSOR), "!(flags & GR_TEXTURE_CURSOR)");
    ASSERT_TEXT(!(flags & GR_TEXTURE_TRANSFER_OWNERSHIP),
                "!(flags & GR_TEXTURE_TRANSFER_OWNERSHIP)");
    ASSERT_TEXT(!(flags & GR_TEXTURE_ENABLE_MODIFICATION),
                "!(flags & GR_TEXTURE_ENABLE_MODIFICATION)");
    // Despite its name, the value is 0 with GR_TEXTURE_NO_MIP_LEVELS and 1 without. It is part of
    // the lookup, so one file loaded both ways gets two records.
    uint32_t singleLevel = (flags & GR_TEXTURE_NO_MIP_LEVELS) ? 0 : 1;
    CIGrTextureFile* record = IGrTextureFileFind(s_cubeFiles, fileName, singleLevel);
    CIGrTextureData* data;
    bool fresh = !record;
    if (record) {
        data = record->m_data;
        // Flags accumulate on the shared data, so a later load also changes them for holders of
        // earlier handles.
        data->m_flags |= flags;
    } else {
        data = new CIGrTextureCubeData(flags);
        record = new CIGrTextureFile(fileName, singleLevel, s_cubeFiles.frame, data);
        IGrTextureFileAdd(s_cubeFiles, record);
    }
    // The data's read-only texture object is reused when there is one, so repeated loads share it;
    // otherwise a new object is made around the same data.
    CIGrTexture* texture =
        data->m_readOnlyTexture ? data->m_readOnlyTexture : IGrTextureCreateObject(data, true);
    HGrTextureCube handle = CubeMakeHandle(texture);
    // The first attempt waits until the handle exists, so the texture object is already in place
    // when the data is decoded or marked failed. A record found in the set has had its first
    // attempt.
    if (fresh)
        IGrTextureFileFirstAttempt(record, "Cube texture");
    return handle;
}

void IGrTextureCubeUpdate() {
    IGrTextureFilePump(s_cubeFiles, "Cube texture");
}

// Converts one level of one face into the caller's memory. The caller's buffer must fit the level
// size that GetDesc implies, in destFormat and with destPitch.
bool IGrTextureCubeBlt(uint32_t id, uint32_t face, void* destBits, uint32_t destFormat,
                       uint32_t destPitch, uint32_t level) {
    CIGrTextureData* base = IGrTextureDataFromId(id);
    ASSERT_TEXT(base->GetType() == DDI_TEXTURE_CUBE, "data.GetType() == DDI_TEXTURE_CUBE");
    auto* data = static_cast<CIGrTextureCubeData*>(base);
    ASSERT_TEXT(!(data->m_flags & DDI_TEXTURE_RENDER_TARGET),
                "!(m_flags & DDI_TEXTURE_RENDER_TARGET)");
    ASSERT_TEXT(face < FACES, "face < 6");
    const void* source = s_transparentBlock;
    uint32_t format = GR_FORMAT_DXT1;
    Coord2u dims;
    if (data->m_bits) {
        ASSERT_TEXT(level < data->m_levels, "level < m_levels");
        dims = ImgCalcLevelDims(data->m_dims, level);
        if (data->m_bits[face][level]) {
            source = data->m_bits[face][level];
            format = data->m_format;
        } else {
            // The substitute block holds only 4x4 texels, so the copied area is cut to that: a
            // 16x2 level becomes 4x2.
            dims = {dims.x < 4 ? dims.x : 4, dims.y < 4 ? dims.y : 4};
        }
    } else {
        // Level sizes of the 4x4 image: levels 0, 1 and 2 give 4, 2 and 1, and level 3, where the
        // shift gives 0, stays at 1.
        uint32_t side = 4u >> level ? 4u >> level : 1u;
        dims = {side, side};
    }
    unsigned passes = 0;
    bool ok = ImgBlt(&destBits, nullptr, destFormat, &destPitch, &source, nullptr, format, nullptr,
                     dims, 1, 0, &passes);
    // More than one pass means the conversion went through an intermediate step, which is reported
    // as slow; the result itself is still good.
    if (ok && passes > 1)
        IGrTextureSlowBltNote("DdiTextureCubeBlt()", format, destFormat, 0);
    return ok;
}
