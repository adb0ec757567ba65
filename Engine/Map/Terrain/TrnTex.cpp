// Terrain texturing (see TrnTex.h).
#include "Engine/Map/Terrain/TrnTex.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TrnLight.h"
#include "Engine/Map/Terrain/TrnTexBlend.h"
#include "Engine/Map/Terrain/TrnUpdate.h"
#include "Engine/Map/Terrain/TrnWindow.h"

#include <string>

namespace {

constexpr uint32_t REFRESH_LIGHT = 0x2;
constexpr uint32_t COLOUR_FLAGS = GR_TEXTURE_TRANSFER_OWNERSHIP | GR_TEXTURE_BACKEND_10;

void CheckClient(const TrnTerrain* terrain) {
    ASSERT_TEXT(terrain && terrain->type == TERRAIN_TYPE_CLIENT, "a client terrain");
}

// Queues the window's chunks for new textures (and, with REFRESH_LIGHT,
// new intensities first).
void Invalidate(TrnTerrain* terrain, uint32_t flags) {
    // Setters store their value before calling here, so without an update object the value is
    // still kept and only the requeue is skipped.
    if (!terrain->update)
        return;
    const uint32_t* w = terrain->update->window;
    // The window is a low corner followed by a high one. Equal or reversed bounds on either axis,
    // such as x from 3 to 3, mean an empty window and nothing is queued.
    if (w[2] <= w[0] || w[3] <= w[1])
        return;
    TrnUpdateRefreshRect(terrain, TrnChunkRect{w[0], w[1], w[2], w[3]}, flags);
}

void Finish(TrnTexturing* texturing, TrnTerrain* terrain, TrnChunk* chunk, HGrTexture colour,
            HGrTexture light) {
    TrnRecipe built;
    // The material is built first, while both textures are still held here. Each handle is closed
    // only after the chunk has been given it.
    HGrMaterial material = TrnTexMaterial(texturing, terrain, chunk, colour, light, &built);
    TrnChunkSetTexture(chunk, HandleFrom(light));
    HandleClose(HandleFrom(light));
    TrnChunkSetMaterial(chunk, HandleFrom(material));
    HandleClose(HandleFrom(material));
    // A tiled chunk passes no colour texture. A regular chunk's is never set on the chunk itself,
    // only built into the material, so closing it has to wait until the material is in place.
    if (colour)
        HandleClose(HandleFrom(colour));
}

// The light texture from the pending bits (a clear one when none are).
HGrTexture LightTexture(TrnTexturing* texturing, uint32_t level, uint32_t levels) {
    const uint32_t side = TRN_LIGHT_TEXELS >> level;
    void** bits = texturing->lightBits;
    // The bits are about to belong to the texture. If the pointer stayed, TrnTexDropBuffers could
    // free them a second time.
    texturing->lightBits = nullptr;
    if (!bits)
        return GrTextureCreateSolid(0);  // no darkness
    return GrTextureCreate(bits, GR_FORMAT_DXT5, {side, side}, levels,
                           GR_TEXTURE_TRANSFER_OWNERSHIP);
}

}  // namespace

TrnRecipe TrnTexChooseRecipe(uint32_t displayMode, bool tiled, uint32_t caps, bool shiny,
                             const uint32_t enable[TRN_PROGRAMS]) {
    ASSERT_TEXT(displayMode < TRN_DISPLAY_MODES, "a display mode is 0..4");
    // Modes 1, 3 and 4 decide alone, whatever the device can do. Mode 2 only blackens shiny
    // chunks; its other chunks go on to the same choice as mode 0.
    switch (displayMode) {
        case 1:
            return TRN_RECIPE_OVERLAY;
        case 3:
            return TRN_RECIPE_BLACK;
        case 4:
            return TRN_RECIPE_STORED_GREY;
        case 2:
            if (shiny)
                return TRN_RECIPE_BLACK;
            break;
        default:
            break;
    }
    // A shiny chunk on a device lacking either bit is not refused; it continues below as an
    // ordinary chunk.
    if (shiny && (caps & TRN_CAP_PIXEL) && (caps & TRN_CAP_SHINY))
        return TRN_RECIPE_SHINY;
    if (!(caps & TRN_CAP_PROGRAMS))
        return TRN_RECIPE_STORED;
    const uint32_t program = tiled ? TRN_PROGRAM_TILED : TRN_PROGRAM_REGULAR;
    // Both an unchecked and a validated enable word are non-zero, so only a refused program is
    // passed over. For example, a tiled chunk with caps 0x8200 lacks the basic program bit and
    // gets multipass if that word is non-zero, otherwise the fixed layers.
    if (enable[program] && (caps & TRN_CAP_PIXEL) && (caps & TRN_CAP_BASIC_PROGRAM))
        return TRN_RECIPE_PROGRAM;
    if (tiled && enable[TRN_PROGRAM_MULTIPASS])
        return TRN_RECIPE_MULTIPASS;
    return TRN_RECIPE_FIXED;
}

uint32_t TrnTexLayerFlags(uint32_t textureQuality) {
    return textureQuality >= 3 ? TRN_LAYER_FLAGS_HIGH : TRN_LAYER_FLAGS;
}

uint16_t TrnTexPackShadowColour(uint8_t blue, uint8_t green, uint8_t red) {
    uint32_t b = blue, g = green, r = red;
    const uint32_t top = b > g ? (b > r ? b : r) : (g > r ? g : r);
    const float e = float(top) / 255.0f;
    // Bytes up to 38 (0.149) pass unchanged, and 39 (0.153) is the first to be scaled. Black never
    // gets here, so the division by e cannot be by zero. One factor for all three channels keeps
    // their proportions: red 255, green 128, blue 0 becomes 38, 19, 0.
    if (e > 0.15f) {
        const float scale = 0.15f / e;
        b = MathRoundUnsigned(float(b) * scale);
        g = MathRoundUnsigned(float(g) * scale);
        r = MathRoundUnsigned(float(r) * scale);
    }
    // Adding 128 before dividing by 255 rounds to the nearest step instead of down. Red 38, green
    // 19, blue 0 give 5, 5, 0, packed as 0x28A0.
    return uint16_t(((r * 31 + 128) / 255) << 11 | ((g * 63 + 128) / 255) << 5 |
                    (b * 31 + 128) / 255);
}

void TrnTexSetShadowColour(TrnTerrain* terrain, uint8_t blue, uint8_t green, uint8_t red) {
    TrnTexSetShadowColour565(terrain, TrnTexPackShadowColour(blue, green, red));
}

void TrnTexSetShadowColour565(TrnTerrain* terrain, uint16_t colour) {
    CheckClient(terrain);
    // The packed word is stored as given; the 15 % cap is applied only in TrnTexPackShadowColour.
    terrain->tex.colour = colour;
    Invalidate(terrain, REFRESH_LIGHT);
}

void TrnTexSetAmbient(TrnTerrain* terrain, float factor) {
    CheckClient(terrain);
    terrain->tex.ambient = factor;
    Invalidate(terrain, REFRESH_LIGHT);
}

void TrnTexSetDiffuse(TrnTerrain* terrain, float factor) {
    CheckClient(terrain);
    terrain->tex.diffuse = factor;
    Invalidate(terrain, REFRESH_LIGHT);
}

void TrnTexSetSunAngle(TrnTerrain* terrain, float angle) {
    CheckClient(terrain);
    TrnTexSetLightAngle(&terrain->tex, angle);
    Invalidate(terrain, REFRESH_LIGHT);
}

void TrnTexSetDisplayMode(TrnTerrain* terrain, uint32_t mode) {
    CheckClient(terrain);
    ASSERT_TEXT(mode < TRN_DISPLAY_MODES, "a display mode is 0..4");
    if (terrain->tex.displayMode == mode)
        return;
    // Flushed before the change so that work queued under the old mode is not finished under the
    // new one, and again afterwards so that the requeued chunks do not wait. The early return
    // above spares both flushes when nothing changes.
    TrnUpdateFlush(terrain);
    terrain->tex.displayMode = mode;
    Invalidate(terrain, 0);
    TrnUpdateFlush(terrain);
}

void TrnTexSetMaterialVariant(TrnTerrain* terrain, uint32_t variant) {
    CheckClient(terrain);
    if (terrain->tex.materialVariant == variant)
        return;
    TrnUpdateFlush(terrain);
    terrain->tex.materialVariant = variant;
    Invalidate(terrain, 0);
    TrnUpdateFlush(terrain);
}

void TrnTexSetOverlayTexture(TrnTerrain* terrain, HGrTexture texture) {
    CheckClient(terrain);
    TrnTexturing* texturing = terrain->texturing;
    // The overlay is kept in the texturing object, not in the terrain's settings, so a call made
    // before TrnTexAttach is dropped, not remembered.
    if (!texturing)
        return;
    HGrTexture old = texturing->overlay;
    // The duplicate is made before the old handle is closed, so passing the current overlay again
    // is harmless. The caller keeps its own handle.
    texturing->overlay =
        texture ? HandleAs<HGrTexture>(HandleDuplicate(HandleFrom(texture))) : nullptr;
    if (old)
        HandleClose(HandleFrom(old));
    Invalidate(terrain, 0);
}

const uint16_t* TrnTexGetTileColours(TrnTerrain* terrain, uint32_t* count) {
    CheckClient(terrain);
    const TrnTexturing* texturing = terrain->texturing;
    *count = texturing ? texturing->colours.Count() : 0;
    // The pointer leads into the texturing's own array: the caller must not free it or keep it
    // past a change of the tiles.
    return texturing ? texturing->colours.Ptr() : nullptr;
}

void TrnTexLightConstants(const uint8_t ambient[3], float s, const uint8_t diffuse[3], float k,
                          const Coord3f& sun, float outAmbient[4], float outDiffusePlusAmbient[4]) {
    // Bytes are blue, green, red; constants red, green, blue, alpha.
    for (uint32_t c = 0; c < 3; ++c) {
        const float a = s * float(ambient[2 - c]) / 255.0f;
        // Only the sum is capped. With s and k 1, ambient 128, diffuse 255 and sun.z 0.8, a is
        // 0.502 and the sum 1.302 is stored as 1.
        const float d = a + k * sun.z * float(diffuse[2 - c]) / 255.0f;
        outAmbient[c] = a;
        outDiffusePlusAmbient[c] = d < 1.0f ? d : 1.0f;
    }
    outAmbient[3] = 1.0f;
    outDiffusePlusAmbient[3] = 1.0f;
}

void TrnTexAttach(TrnTerrain* terrain) {
    CheckClient(terrain);
    if (terrain->texturing || !PropIsInteractive())
        return;
    TrnTexturing* texturing = TrnTexturingCreate();
    const TrnTexState& tex = terrain->tex;
    TArray<const char16_t*> names;
    // The paths lie end to end in one buffer, each with its terminator, and tileCount ends the
    // walk. The list holds pointers into that buffer, not copies.
    const char16_t* name = tex.tilePaths.Ptr();
    for (uint32_t i = 0; i < tex.tileCount; ++i) {
        names.Add(name);
        name += std::char_traits<char16_t>::length(name) + 1;
    }
    TrnTexSetTiles(texturing, names.Count(), names.Ptr());
    // Attached before the shine is set, because TrnTexSetShiny is given the terrain and not the
    // texturing.
    terrain->texturing = texturing;
    if (tex.hasShine)
        TrnTexSetShiny(terrain, tex.shinePath.Ptr(), tex.shine);
}

void TrnTexDropBuffers(TrnTexturing* texturing) {
    GrImageFree(TrnTexBlendLoTake(texturing));
    GrImageFree(texturing->lightBits);
    // Cleared so that a later LightTexture makes a clear texture instead of using freed bits.
    texturing->lightBits = nullptr;
}

void TrnTexForgetChunk(TrnTexturing* texturing, Coord2u chunk) {
    // Spoiling x alone is enough, since both coordinates must match. Otherwise a chunk loaded
    // later at the same place would reuse codes computed from the old tile ids.
    if (texturing->cellCodesFor.x == chunk.x && texturing->cellCodesFor.y == chunk.y)
        texturing->cellCodesFor.x = 0xFFFFFFFFu;
}

void TrnTexComputeCellCodes(TrnTexturing* texturing, const TrnTerrain* terrain, Coord2u chunk) {
    if (texturing->cellCodesFor.x == chunk.x && texturing->cellCodesFor.y == chunk.y)
        return;
    const TrnMap* map = terrain->mapMgr;
    ASSERT_TEXT(map->tileTypes.Count(), "the terrain has its tile type list");
    const uint32_t x0 = chunk.x * TRN_CHUNK_SIZE, y0 = chunk.y * TRN_CHUNK_SIZE;
    for (uint32_t y = 0; y < TRN_CHUNK_SIZE; ++y)
        for (uint32_t x = 0; x < TRN_CHUNK_SIZE; ++x) {
            uint32_t types[4];
            for (uint32_t c = 0; c < 4; ++c) {
                // Ids past the type list read as type 0, as in the blends.
                const uint8_t id = map->tileIds.At(x0 + x + (c & 1), y0 + y + (c >> 1));
                types[c] = id < map->tileTypes.Count() ? map->tileTypes[id] : 0;
            }
            texturing->cellCodes[y * TRN_CHUNK_SIZE + x] = TrnTexCellCode(types);
        }
    texturing->cellCodesFor = chunk;
}

bool TrnTexFinalTiled(TrnTexturing* texturing, TrnTerrain* terrain, TrnChunk* chunk,
                      int32_t* budget) {
    ASSERT_TEXT(chunk->m_texLevel == 0, "a tiled chunk is textured at level 0");
    // Checked before the light bits are taken, so a chunk that waits still has them on the next
    // try.
    if (*budget < TRN_COST_FINAL_TILED)
        return false;
    *budget -= TRN_COST_FINAL_TILED;
    HGrTexture light = LightTexture(texturing, 0, ImgCalcLevelCount({256, 256}));
    Finish(texturing, terrain, chunk, nullptr, light);
    return true;
}

bool TrnTexFinal(TrnTexturing* texturing, TrnTerrain* terrain, TrnChunk* chunk, int32_t* budget) {
    ASSERT_TEXT(chunk->m_texLevel >= 0 && chunk->m_texLevel < 4, "a texture level is 0..3");
    const auto level = uint32_t(chunk->m_texLevel);
    const int32_t cost = TRN_COST_FINAL[level];
    // The wait is for at most 1000, though the full cost is charged. Level 0 costs 1300, so a
    // budget of 1100 lets it run and leaves -200; the cheaper levels need their whole cost.
    if (*budget < (cost < 1000 ? cost : 1000))
        return false;
    *budget -= cost;
    const uint32_t side = TRN_LO_TEXELS >> level;
    const uint32_t levels = ImgCalcLevelCount({side, side});
    HGrTexture colour;
    if (void** bits = TrnTexBlendLoTake(texturing))
        colour = GrTextureCreate(bits, GR_FORMAT_DXT1, {side, side}, levels, COLOUR_FLAGS);
    else
        colour = GrTextureCreateSolid(0xFFFFFFFF);  // no tiles: plain white ground
    // Both sides are shifted by the same level, and the light chain is always two levels shorter
    // than the colour chain.
    HGrTexture light = LightTexture(texturing, level, levels - 2);
    Finish(texturing, terrain, chunk, colour, light);
    return true;
}
