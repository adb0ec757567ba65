// Model textures (see MdlTexture.h).
#include "Engine/Model/MdlTexture.h"

#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrCube.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgLoad.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Model/MdlLoad.h"

#include <cstring>

namespace {

// Both end colours white, every index 0: opaque white in either mode.
const uint8_t s_whiteBlock[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
// A 4 x 4 image has levels of 4 x 4, 2 x 2 and 1 x 1, and DXT1 stores each as a single 8-byte
// block, so one block can serve all three.
constexpr uint32_t WHITE_LEVELS = 3;
constexpr uint32_t MIP_MIN_PIXELS = 16;

HGrTexture s_sharedWhite = nullptr;

// Zero needs its own test: the bit trick alone would accept it, since 0 & 0xFFFFFFFF is 0.
bool IsPowerOfTwo(uint32_t value) {
    return value && !(value & (value - 1));
}

// Writes the low byte first, the order DXT blocks keep their colours in, whatever the machine's
// byte order.
void Put16(uint8_t* at, uint16_t value) {
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}

// Overwrites only the two endpoint colours of each block. Colour indices and alpha stay, so the
// picture's transparency survives the tint. Sides are rounded up to whole blocks: 8 x 2 pixels
// give 2 x 1 blocks.
void RecolorLevel(uint8_t* level, uint32_t format, const Coord2u& dims, const uint16_t* pair) {
    const uint32_t blocks = ((dims.x + 3) / 4) * ((dims.y + 3) / 4);
    const uint32_t blockBytes = format == GR_FORMAT_DXT1 ? 8 : 16;
    // DXT3 and DXT5 blocks begin with 8 bytes of alpha; the colour half follows.
    const uint32_t colorAt = format == GR_FORMAT_DXT1 ? 0 : 8;
    for (uint32_t i = 0; i < blocks; ++i) {
        uint8_t* colors = level + size_t(i) * blockBytes + colorAt;
        const uint16_t first = uint16_t(colors[0] | colors[1] << 8);
        const uint16_t second = uint16_t(colors[2] | colors[3] << 8);
        // Only DXT1 has a three-colour mode; its order must survive.
        const bool threeColor = format == GR_FORMAT_DXT1 && first <= second;
        // Each pair holds its larger value first, which selects four-colour mode. Reversed, as
        // 0xF000 then 0xF800, it keeps a three-colour block in the mode where index 3 is
        // transparent, so cut-outs stay cut out. Equal endpoints count as three-colour too.
        Put16(colors, threeColor ? pair[1] : pair[0]);
        Put16(colors + 2, threeColor ? pair[0] : pair[1]);
    }
}

}  // namespace

void MdlTexResolveName(char16_t* dst, const char16_t* modelFile, const char16_t* textureName,
                       unsigned dstChars) {
    // Names that don't depend on the model's folder leave here with their case unchanged.
    if (ExtractArchiveFileId(modelFile, nullptr) || !PathIsRelative(textureName)) {
        StrCopy(dst, textureName, dstChars);
        return;
    }
    // Only the texture's own name is lower-cased: the model file's folder
    // keeps its case, which a case-sensitive file system needs to find it.
    char16_t lowered[MAX_PATH];
    char16_t folder[MAX_PATH];
    char16_t joined[MAX_PATH];
    StrCopy(lowered, textureName, MAX_PATH);
    StrLower(lowered, MAX_PATH);
    PathGetDir(folder, modelFile, MAX_PATH);
    PathCombine(joined, folder, lowered, MAX_PATH);
    // An absolute result has its "." and ".." parts resolved; a relative one
    // (a model file named relative to the current folder) keeps them.
    if (PathIsRelative(joined) || !PathMakeAbsolute(dst, joined, dstChars, nullptr))
        StrCopy(dst, joined, dstChars);
}

HGrTexture MdlTexLoadTexture(const char16_t* modelFile, const char16_t* textureName, bool cube,
                             uint32_t flags) {
    char16_t name[MAX_PATH];
    MdlTexResolveName(name, modelFile, textureName, MAX_PATH);
    if (cube)
        return HandleAs<HGrTexture>(HandleFrom(GrTextureCubeLoad(name, flags)));
    return GrTextureLoad(name, flags);
}

uint32_t MdlTexRecolorMipLevels(void* const* bits, uint32_t format, const Coord2u& dims,
                                uint32_t available) {
    if (format != GR_FORMAT_DXT1 && format != GR_FORMAT_DXT3 && format != GR_FORMAT_DXT5)
        return 0;
    // Level 0 is counted but never recoloured, so a surface drawn from it keeps its own colours.
    uint32_t levels = 1;
    Coord2u level = dims;
    while (level.x >= 2 && level.y >= 2 && levels < available) {
        level = {level.x / 2, level.y / 2};
        const uint32_t index = levels++;
        // Skips the tint but not the count: small levels stay in the chain with their own colours.
        // From 64 x 64 with enough levels available, 32 is red, 16 green, 8 and 4 blue, 2 and 1
        // untouched, and 7 is returned.
        if (level.x * level.y < MIP_MIN_PIXELS)
            continue;
        const uint16_t* pair = index == 1   ? MDLTEX_MIP_RED
                               : index == 2 ? MDLTEX_MIP_GREEN
                                            : MDLTEX_MIP_BLUE;
        RecolorLevel(static_cast<uint8_t*>(bits[index]), format, level, pair);
    }
    return levels;
}

HGrTexture MdlTexLoadMipViewTexture(const char16_t* modelFile, const char16_t* textureName) {
    if (!textureName || !*textureName)
        return MdlTexSharedWhiteTexture();
    char16_t name[MAX_PATH];
    char16_t display[FILE_DISPLAY_NAME_CHARS];
    MdlTexResolveName(name, modelFile, textureName, MAX_PATH);
    FileDisplayName(name, display, FILE_DISPLAY_NAME_CHARS);

    void** bits = nullptr;
    uint32_t format = 0;
    Coord2u dims{};
    uint32_t levels = 0;
    if (!GrImageLoadFile(name, &bits, nullptr, &format, &dims, &levels)) {
        LogMsg(LOG_ERROR, "MdlTex: can't load texture '%S'", display);
        return MdlTexSharedWhiteTexture();
    }
    // Must come before the recolouring, which finds level sizes by plain halving. From here on
    // each failure path has to free the loaded bits itself.
    if (!IsPowerOfTwo(dims.x) || !IsPowerOfTwo(dims.y)) {
        LogMsg(LOG_ERROR, "MdlTex: Invalid texture dimensions for '%S'", display);
        GrImageFree(bits);
        return MdlTexSharedWhiteTexture();
    }
    const uint32_t keep = MdlTexRecolorMipLevels(bits, format, dims, levels);
    if (!keep) {
        GrImageFree(bits);
        return MdlTexSharedWhiteTexture();
    }
    // The texture takes over the bits here, so they must not be freed afterwards as on the failure
    // paths.
    return GrTextureCreate(bits, format, dims, keep, GR_TEXTURE_TRANSFER_OWNERSHIP);
}

namespace {

constexpr uint32_t CUBE_BIT = 0x80;
// Sits just above the five bits of the blit id in the same word. LOAD_NO_MIP_LEVELS has the same
// value but belongs to the loader's flags.
constexpr uint32_t SECOND_BIT = 0x20;
constexpr uint32_t LAYERED_WORD_B_CLOUD = 0x8;
constexpr uint32_t LOAD_NO_MIP_LEVELS = 0x20;
constexpr uint32_t LOAD_MODIFIABLE = 0x40;
constexpr uint32_t LOAD_FLAG_80 = 0x80;

// Handles one material reference. A pathWord of 0x83 means path 3 as a cube texture; a blitWord of
// 0x22 means blit id 2 with a second texture.
void LoadReference(CModelGeom* geom, uint32_t createFlags, HGrTexture* blitTexs, uint32_t pathWord,
                   uint32_t blitWord, uint32_t layerFlags) {
    const uint32_t idx = pathWord & 0x7F, blit = blitWord & 0x1F;
    const bool cube = pathWord & CUBE_BIT;
    const uint32_t paths = geom->m_texturePaths.Count();
    if (idx >= paths)
        return;
    // An id outside the slot range means that nothing replaces the path's texture. It is loaded
    // once per path, so the first such reference also fixes its cube choice and flags.
    if (blit >= MDLTEX_BLIT_IDS) {
        if (!geom->m_baseTexs[idx])
            geom->m_baseTexs[idx] =
                MdlTexLoadTexture(geom->m_name, geom->m_texturePaths.Name(idx), cube, layerFlags);
        return;
    }
    // A slot filled by the caller or by an earlier reference wins, and then nothing is loaded for
    // this one.
    if (blitTexs[blit])
        return;
    // File textures stay on the geometry, so later instances reuse them. The creation flag only
    // prevents loading: one already present is still copied into the slot below.
    if (!geom->m_fileTexs[blit] && !(createFlags & MDL_CREATE_NO_FILE_TEXTURES)) {
        uint32_t flags = layerFlags | (cube ? 0 : LOAD_MODIFIABLE);
        if (createFlags & MDL_CREATE_TEXTURE_FLAG_80)
            flags |= LOAD_FLAG_80;
        geom->m_fileTexs[blit] =
            MdlTexLoadTexture(geom->m_name, geom->m_texturePaths.Name(idx), cube, flags);
    }
    // The second texture is the next path in the list, loaded as a plain texture without flags,
    // even when file textures are turned off.
    if ((blitWord & SECOND_BIT) && !geom->m_secondTexs[blit] && idx + 1 < paths)
        geom->m_secondTexs[blit] =
            MdlTexLoadTexture(geom->m_name, geom->m_texturePaths.Name(idx + 1), false, 0);
    if (geom->m_fileTexs[blit])
        blitTexs[blit] = GrTextureCopy(geom->m_fileTexs[blit]);
}

}  // namespace

void MdlTexLoadTextures(CModelGeom* geom, uint32_t createFlags,
                        HGrTexture blitTexs[MDLTEX_BLIT_IDS]) {
    const uint32_t paths = geom->m_texturePaths.Count();
    // Must run before any reference is handled, because LoadReference indexes this array by path.
    // It only grows, so textures from an earlier call are kept.
    while (geom->m_baseTexs.Count() < paths)
        geom->m_baseTexs.Add(nullptr);
    for (const MdlLayeredMtl& m : geom->m_layeredMtls) {
        const uint32_t flags = m.wordB & LAYERED_WORD_B_CLOUD ? LOAD_NO_MIP_LEVELS : 0;
        // The layer range is also cut off at the end of the layer array, so a material claiming
        // too many layers reads nothing beyond it.
        for (uint32_t k = 0; k < m.shaderCount && m.firstLayer + k < geom->m_layers.Count(); ++k) {
            const MdlMtlLayer& layer = geom->m_layers[m.firstLayer + k];
            LoadReference(geom, createFlags, blitTexs, layer.texPathIndex, layer.texBlitId, flags);
        }
    }
    for (const MdlBinaryTex& t : geom->m_binaryTextures)
        LoadReference(geom, createFlags, blitTexs, t.texRef, t.texBlitId, 0);
}

HGrTexture MdlTexCreateWhiteTexture(uint32_t textureFlags) {
    void* levels[WHITE_LEVELS];
    for (void*& level : levels)
        level = const_cast<uint8_t*>(s_whiteBlock);
    // The ownership flag is stripped because the levels point at a static constant, which the
    // texture must never free.
    return GrTextureCreate(levels, GR_FORMAT_DXT1, {4, 4}, WHITE_LEVELS,
                           textureFlags & ~GR_TEXTURE_TRANSFER_OWNERSHIP);
}

// If creation fails the result is null, and the next call tries again.
HGrTexture MdlTexSharedWhiteTexture() {
    if (!s_sharedWhite)
        s_sharedWhite = GrTextureCreateSolid(0xFFFFFFFF);
    return s_sharedWhite ? HandleAs<HGrTexture>(HandleDuplicate(HandleFrom(s_sharedWhite)))
                         : nullptr;
}

void MdlTexReleaseSharedTextures() {
    if (s_sharedWhite)
        HandleClose(HandleFrom(s_sharedWhite));
    // Cleared so that a later request creates a new texture instead of duplicating a closed
    // handle.
    s_sharedWhite = nullptr;
}
