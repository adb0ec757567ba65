// Map water, graphics side: the textures, the technique's materials and
// their validation, the disc model, the per-frame transforms and constants,
// and the reflection pass (see MapWater.h).
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrConstant.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrRender.h"
#include "Engine/Gr/GrStage.h"
#include "Engine/Gr/GrStoredMaterial.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Map/MapShaders.inc"
#include "Engine/Map/MapWater.h"

#include <algorithm>
#include <cmath>

// Draws a disc of map water with one of five techniques, numbered 0 to 4, falling back to a lower
// one when the device refuses the wanted one. MapWaterCheckTechnique runs first: it fills the
// texture slots, picks a technique, builds its materials and then the model that carries them.
// MapWaterFrameState then feeds that model its transforms, constants and current noise layer,
// while MapWaterRenderReflection draws the scene into the target that techniques 1 to 4 sample.
// The state lives in MapWater, except for the scroll offsets, which all water objects share. A new
// target or radius forces the dependent materials or model to be rebuilt.
const char* const MAP_WATER_CONST_NAMES[MAP_WATER_CONSTS] = {
    "waterAbsorption", "waterFresnel",   "waterPattern",    "waterSpecularColor",
    "waterPatternUv",  "waterPerturbUv", "waterSpecularUv", "waterPerturbStrength",
};

namespace {

constexpr uint32_t SORT_GROUP = 7;
// Opaque mid grey, 128 in each colour channel, used for every noise layer when no noise files are
// named.
constexpr uint32_t SOLID_NOISE = 0xff808080;
// Opaque black, used when no pattern file is named.
constexpr uint32_t SOLID_PATTERN = 0xff000000;
constexpr uint32_t FRESNEL_CX = 256, FRESNEL_CY = 4;
constexpr uint32_t PATTERN_CX = 256;  // perturbation and specular: square
// The vertex layout given to GrGeosetCreate; it has to agree with the floats that
// MapWaterBuildMesh writes per vertex.
constexpr uint32_t MESH_FVF = GR_FVF_POSITION | GR_FVF_NORMAL;

// Texture transform slots: pattern, reflection, noise or perturbation,
// specular spot.
constexpr uint32_t XF_PATTERN = 0, XF_REFLECT = 1, XF_NOISE = 2, XF_SPECULAR = 3;
// Generated coordinates (the disc has none of its own) through a transform.
constexpr int32_t GENERATED = -1;
constexpr uint32_t XF_FLAGS = GR_TEXFLAG_TRANSFORM;

// What each technique uses (the reflection target and the colour, noise,
// perturbation, fresnel and specular textures; the pattern always).
struct Uses {
    bool reflect, color, noise, perturbation, fresnel, specular;
};
// Indexed by technique number. MapWaterCheckTechnique reads a row after the materials are built
// and closes the textures it marks false: row 3 drops colour, noise and specular but keeps
// perturbation and fresnel.
constexpr Uses USES[MAP_WATER_TECHNIQUES] = {
    {false, false, false, false, false, false}, {true, true, true, false, false, false},
    {true, true, false, true, false, false},    {true, false, false, true, true, false},
    {true, false, false, true, true, true},
};

// Clearing the slot matters as much as closing the handle: a null slot tells MakeTextures to fill
// it again, and makes a second close do nothing.
void WaterGraphicsClose(HGrTexture* texture) {
    if (*texture)
        HandleClose(HandleFrom(*texture));
    *texture = nullptr;
}
void WaterGraphicsClose(HGrMaterial* material) {
    if (*material)
        HandleClose(HandleFrom(*material));
    *material = nullptr;
}

// Level sizes halve and stop at 1.
uint32_t Levels(uint32_t cx, uint32_t cy) {
    // Counts until both sides are 1, so the longer side decides: 256 x 4 goes through 128 x 2, 64
    // x 1, 32 x 1 and on to 1 x 1, which makes 9 levels.
    uint32_t levels = 1;
    while (cx > 1 || cy > 1) {
        cx = std::max(cx >> 1, 1u);
        cy = std::max(cy >> 1, 1u);
        ++levels;
    }
    return levels;
}

// A texture of every level that `fill` writes (bytes per texel each).
template <typename Fill>
HGrTexture LevelTexture(uint32_t format, uint32_t cx, uint32_t cy, uint32_t bytes, Fill fill) {
    const uint32_t levels = Levels(cx, cy);
    TArray<uint8_t> store;
    size_t total = 0;
    // Must step through the same sizes as the filling loop below, or the levels would run past the
    // store. For 256 x 4 at one byte per texel the sum is 1024 + 256 + 64 + 32 + 16 + 8 + 4 + 2 +
    // 1 = 1407.
    for (uint32_t l = 0, w = cx, h = cy; l < levels;
         ++l, w = std::max(w >> 1, 1u), h = std::max(h >> 1, 1u))
        total += size_t(w) * h * bytes;
    // Sized once, before a pointer into it is taken, since a later resize could move the block and
    // leave the entries of bits dangling.
    store.SetCount(uint32_t(total));
    // Sixteen entries cover sides up to 32768; the textures made here need 9.
    void* bits[16] = {};
    size_t at = 0;
    for (uint32_t l = 0, w = cx, h = cy; l < levels;
         ++l, w = std::max(w >> 1, 1u), h = std::max(h >> 1, 1u)) {
        bits[l] = store.Ptr() + at;
        fill(l, w, h, store.Ptr() + at);
        at += size_t(w) * h * bytes;
    }
    // The level pointers lead into a local array, so they hold only until this function returns.
    return GrTextureCreate(bits, format, Coord2u{cx, cy}, levels, 0);
}

HGrTexture MakeFresnel() {
    return LevelTexture(GR_FORMAT_A8, FRESNEL_CX, FRESNEL_CY, 1,
                        [](uint32_t, uint32_t w, uint32_t h, uint8_t* texels) {
                            MapWaterFresnelLevel(w, h, texels);
                        });
}

HGrTexture MakePerturbation() {
    return LevelTexture(GR_FORMAT_VU88, PATTERN_CX, PATTERN_CX, 2,
                        [](uint32_t level, uint32_t w, uint32_t h, uint8_t* texels) {
                            // The factor shrinks with each level: 1 at level 0, 0.75 at level 1,
                            // 0.5625 at level 2 and about 0.1 at level 8, the last one for 256 x
                            // 256.
                            MapWaterPerturbationLevel(w, h, std::pow(0.75f, float(level)),
                                                      reinterpret_cast<int8_t*>(texels));
                        });
}

HGrTexture MakeSpecular() {
    return LevelTexture(GR_FORMAT_L8, PATTERN_CX, PATTERN_CX, 1,
                        [](uint32_t, uint32_t w, uint32_t h, uint8_t* texels) {
                            MapWaterSpecularLevel(w, h, texels);
                        });
}

// The n-th zero-terminated name of the list.
const char16_t* NoiseName(const MapWater* water, uint32_t n) {
    const char16_t* p = water->filenames.c_str();
    // Each step skips one name and its terminator, so n = 2 lands on the third name. The walk
    // doesn't look for the end of the list, which must therefore hold at least n + 1 names.
    for (uint32_t i = 0; i < n; ++i)
        p += std::char_traits<char16_t>::length(p) + 1;
    return p;
}

void Fill(HGrTexture* slot, HGrTexture texture) {
    // Overwriting a filled slot would lose the handle in it without closing it.
    ASSERT_TEXT(!*slot, "a texture slot is empty before it is filled");
    *slot = texture;
}

// Fills the empty slots and leaves the others alone, so it can run again after some textures were
// closed. It makes the textures of all techniques, because Choose may have to try several before
// one is accepted.
void MakeTextures(MapWater* water) {
    // Starts from water->color, the value MapWaterFrameState compares against, so texture and
    // cached colour agree after a rebuild. The modification flag is there because that function
    // later copies new colours into this texture.
    if (!water->textureColor)
        water->textureColor = GrTextureCreateSolidEx(water->color, GR_TEXTURE_ENABLE_MODIFICATION);
    if (!water->textureFresnel)
        Fill(&water->textureFresnel, MakeFresnel());
    // One texture per noise layer, and with files one name per layer, taken in list order.
    for (uint32_t n = 0; n < MAP_WATER_NOISE_LAYERS; ++n) {
        if (water->textureNoise[n])
            continue;
        Fill(&water->textureNoise[n], water->filenames.empty()
                                          ? GrTextureCreateSolid(SOLID_NOISE)
                                          : GrTextureLoad(NoiseName(water, n), 0));
    }
    if (!water->texturePattern)
        Fill(&water->texturePattern, water->patternFile.empty()
                                         ? GrTextureCreateSolidEx(SOLID_PATTERN, 0)
                                         : GrTextureLoad(water->patternFile.c_str(), 0));
    if (!water->texturePerturbation)
        Fill(&water->texturePerturbation, water->perturbationFile.empty()
                                              ? MakePerturbation()
                                              : GrTextureLoad(water->perturbationFile.c_str(), 0));
    if (!water->textureSpecular)
        Fill(&water->textureSpecular, MakeSpecular());
}

// Sizes the reflection target from the frame buffer; true when it was
// (re)created.
bool UpdateTarget(MapWater* water) {
    uint32_t cx, cy;
    MapWaterReflectSize(GrDeviceGetMetric(nullptr, MAP_WATER_METRIC_WIDTH),
                        GrDeviceGetMetric(nullptr, MAP_WATER_METRIC_HEIGHT),
                        GrDeviceGetMetric(nullptr, GR_METRIC_VIDEO_MEMORY), water->reflectQuality,
                        &cx, &cy);
    // Without a target the size is worked out afresh and creation is tried again, even when the
    // numbers haven't changed.
    if (water->textureReflect && cx == water->reflectCx && cy == water->reflectCy)
        return false;
    // From here on the old target is gone, even if the function goes on to return false. Callers
    // must look at textureReflect as well as the result, because false means either "unchanged" or
    // "no target".
    WaterGraphicsClose(&water->textureReflect);
    water->reflectCx = cx;
    water->reflectCy = cy;
    if (!cx || !cy)
        return false;  // no room: techniques 1-4 wait for a size
    water->textureReflect =
        GrTextureCreateRenderTargetFormat(Coord2u{cx, cy}, GR_FORMAT_ARGB8888, true);
    GrDeviceReferenceTextures(nullptr, 1, &water->textureReflect);
    return true;
}

// --- Materials ------------------------------------------------------------

HGrMaterial Technique0(const MapWater* water) {
    // A single stage: the pattern texture alone, moved by the pattern transform. It needs no
    // reflection target, which is why it serves as the fallback.
    const uint32_t op = GR_TEXOP_LOAD;
    const uint32_t flags = XF_FLAGS | GR_TEXFLAG_OP_ARG_MODULATE | GR_TEXFLAG_VERTEX_ARGS;
    const int32_t array = GENERATED;
    const uint32_t xf = XF_PATTERN;
    return GrMaterialCreate(1, &water->texturePattern, &op, &flags, &array, &xf, 0,
                            GR_SORT_DEFAULT);
}

// Layer n: the mirrored scene under the colour texture's absorption, then
// the pattern and the noise layer over it.
HGrMaterial Technique1(const MapWater* water, uint32_t n) {
    const uint32_t bufferOp[2] = {GR_TEXOP_BLEND_ALPHA, GR_TEXOP_BLEND_ALPHA};
    // The arrays below are flat, listing the stages of both passes in turn: entries 0 and 1 belong
    // to the first pass, 2 and 3 to the second. The counts must add up to the stage total of 4
    // passed on creation.
    const uint32_t stageCount[2] = {2, 2};
    const uint32_t argMask[4] = {0x3, 0x3, 0x3, 0x3};
    const HGrTexture textures[4] = {water->textureReflect, water->textureColor,
                                    water->texturePattern, water->textureNoise[n]};
    const uint32_t colorOp[4] = {GR_TEXOP_LOAD, GR_TEXOP_BLEND_ALPHA, GR_TEXOP_LOAD,
                                 GR_TEXOP_MODULATE};
    const uint32_t alphaOp[4] = {GR_TEXOP_LOAD, GR_TEXOP_LOAD, GR_TEXOP_LOAD, GR_TEXOP_MODULATE};
    const uint32_t flags[4] = {XF_FLAGS, XF_FLAGS, XF_FLAGS, XF_FLAGS};
    const int32_t arrays[4] = {GENERATED, GENERATED, GENERATED, GENERATED};
    // Colour and pattern share the pattern transform, so three of the slots set by
    // MapWaterFrameState drive four stages.
    const uint32_t xf[4] = {XF_REFLECT, XF_PATTERN, XF_PATTERN, XF_NOISE};
    return GrMaterialCreateMultipass(2, bufferOp, stageCount, 4, argMask, textures, colorOp,
                                     alphaOp, flags, arrays, xf, 0, GR_SORT_DEFAULT);
}

// The perturbation bends the reflection's coordinates; the pattern's in the
// second pass.
HGrMaterial Technique2(const MapWater* water) {
    const uint32_t bufferOp[2] = {GR_TEXOP_BLEND_ALPHA, GR_TEXOP_BLEND_ALPHA};
    // Three stages and then two, so entries 0 to 2 form the first pass and 3 and 4 the second. The
    // perturbation texture appears twice because each pass starts with its own bump stage, placed
    // before the texture whose coordinates it bends.
    const uint32_t stageCount[2] = {3, 2};
    const uint32_t argMask[5] = {0x3, 0x3, 0x3, 0x3, 0x3};
    const HGrTexture textures[5] = {water->texturePerturbation, water->textureReflect,
                                    water->textureColor, water->texturePerturbation,
                                    water->texturePattern};
    const uint32_t colorOp[5] = {GR_TEXOP_BUMP, GR_TEXOP_LOAD, GR_TEXOP_BLEND_ALPHA, GR_TEXOP_BUMP,
                                 GR_TEXOP_LOAD};
    const uint32_t alphaOp[5] = {GR_TEXOP_BUMP, GR_TEXOP_LOAD, GR_TEXOP_LOAD, GR_TEXOP_BUMP,
                                 GR_TEXOP_LOAD};
    const uint32_t flags[5] = {XF_FLAGS, XF_FLAGS, XF_FLAGS, XF_FLAGS, XF_FLAGS};
    const int32_t arrays[5] = {GENERATED, GENERATED, GENERATED, GENERATED, GENERATED};
    const uint32_t xf[5] = {XF_NOISE, XF_REFLECT, XF_PATTERN, XF_NOISE, XF_PATTERN};
    return GrMaterialCreateMultipass(2, bufferOp, stageCount, 5, argMask, textures, colorOp,
                                     alphaOp, flags, arrays, xf, 0, GR_SORT_DEFAULT);
}

// The spot text is filled only for a specular material in two passes and stays empty otherwise.
struct WaterGraphicsTexts {
    TArray<char> vertex, fragment, spot;
};

// Specular in one pass sets WATER_SPECULAR to 1 in the fragment text itself. Specular in two
// passes leaves that text plain and puts the value 2 in a separate spot text. Without specular
// there is only the plain text.
void WaterGraphicsComposeTexts(bool specular, bool onePass, WaterGraphicsTexts* texts) {
    GrProgramTextDefine(&texts->vertex, GR_SHADER_MAP_WATER_VERT, "");
    GrProgramTextDefine(&texts->fragment, GR_SHADER_MAP_WATER_FRAG,
                        specular && onePass ? "#define WATER_SPECULAR 1\n" : "");
    if (specular && !onePass)
        GrProgramTextDefine(&texts->spot, GR_SHADER_MAP_WATER_FRAG, "#define WATER_SPECULAR 2\n");
}

// The constants the programs read by name.
constexpr const char* WATER_GRAPHICS_PROGRAM_CONSTANTS[] = {
    "grWorldViewProj", "grWorld",         "grCameraPosition",     "waterFresnel",
    "waterPattern",    "waterAbsorption", "waterSpecularColor",   "waterPatternUv",
    "waterPerturbUv",  "waterSpecularUv", "waterPerturbStrength",
};
// Of the eleven names, eight are also in MAP_WATER_CONST_NAMES, through which SetConstant looks up
// its index. A constant renamed in one table must be renamed in the other, or the value set won't
// reach the program.
constexpr uint32_t WATER_GRAPHICS_PROGRAM_CONSTANT_COUNT =
    sizeof(WATER_GRAPHICS_PROGRAM_CONSTANTS) / sizeof(*WATER_GRAPHICS_PROGRAM_CONSTANTS);

// The length leaves out the last element, the terminating zero. The text must not be empty, since
// a count of 0 less 1 would wrap; the spot text is therefore passed only when specular is set.
HGrMaterialProgram Program(uint32_t kind, const TArray<char>& text) {
    return GrMaterialProgramCreate(kind, text.Count() - 1, text.Ptr(),
                                   WATER_GRAPHICS_PROGRAM_CONSTANT_COUNT,
                                   WATER_GRAPHICS_PROGRAM_CONSTANTS);
}

// Techniques 3 and 4 as a program material: the surface pass, and for 4 the
// spot added in a second pass.
HGrMaterial WaterGraphicsWithProgram(const MapWater* water, bool specular) {
    WaterGraphicsTexts texts;
    WaterGraphicsComposeTexts(specular, false, &texts);
    const uint32_t passes = specular ? 2 : 1;
    HGrMaterialProgram pixel[2] = {Program(GR_MATERIAL_PROGRAM_PIXEL, texts.fragment), nullptr};
    HGrMaterialProgram vertex[2] = {Program(GR_MATERIAL_PROGRAM_VERTEX, texts.vertex), nullptr};
    if (specular) {
        pixel[1] = Program(GR_MATERIAL_PROGRAM_PIXEL, texts.spot);
        vertex[1] = Program(GR_MATERIAL_PROGRAM_VERTEX, texts.vertex);
    }
    // The first four textures serve the surface pass and the last three the spot pass, as counts
    // says. With one pass the second count and the last three entries go unused.
    const HGrTexture textures[7] = {water->texturePerturbation, water->textureReflect,
                                    water->textureFresnel,      water->texturePattern,
                                    water->texturePerturbation, water->textureSpecular,
                                    water->textureFresnel};
    const uint32_t counts[2] = {4, 3};
    const int32_t arrays[7] = {GENERATED, GENERATED, GENERATED, GENERATED,
                               GENERATED, GENERATED, GENERATED};
    // The surface is blended over the frame by alpha; the spot pass is then added on top, so it
    // can only brighten.
    const uint32_t frameBlend[2] = {GR_TEXOP_BLEND_ALPHA, GR_TEXOP_ADD};
    HGrMaterial material =
        GrMaterialCreateWithProgram(passes, pixel, vertex, counts, textures, nullptr, arrays,
                                    nullptr, frameBlend, 0, GR_SORT_DEFAULT);
    // Gives up the local handles once the material has been created. Entries past the pass count
    // are null and aren't touched.
    for (uint32_t p = 0; p < passes; ++p) {
        HandleClose(HandleFrom(pixel[p]));
        HandleClose(HandleFrom(vertex[p]));
    }
    return material;
}

// Techniques 3 and 4 where the device runs no program materials: one pass
// of the stored form (the spot computed in the same pass for 4). The
// layered description shows the mirrored scene under the pattern.
HGrMaterial WaterGraphicsStored(const MapWater* water, bool specular) {
    WaterGraphicsTexts texts;
    WaterGraphicsComposeTexts(specular, true, &texts);
    // These entries point into texts, which must stay alive until the stored material has been
    // created.
    const CGrMatFileWriter::Program programs[2] = {
        {0, GR_MATPROG_VERTEX, texts.vertex.Ptr()},
        {0, GR_MATPROG_FRAGMENT, texts.fragment.Ptr()},
    };
    static constexpr GrStoredLayer LAYERS[2] = {{0, 0, 0, 1}, {6, 0, 0, 3}};
    const HGrTexture textures[4] = {water->texturePerturbation, water->textureReflect,
                                    water->textureFresnel, water->texturePattern};
    const GrStoredMaterialDesc desc{
        specular ? "water specular" : "water", 4, 0, GR_SORT_OPAQUE, 0, 2, LAYERS, 2, programs};
    return GrStoredMaterialCreate(desc, textures, 0);
}

// Only technique 1 looks at the layer; for the others a single material serves and callers pass 0.
HGrMaterial BuildMaterial(const MapWater* water, uint32_t technique, uint32_t layer) {
    switch (technique) {
        case 0:
            return Technique0(water);
        case 1:
            return Technique1(water, layer);
        case 2:
            return Technique2(water);
        case 3:
        case 4: {
            const bool programs =
                (GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) & MAP_WATER_CAPS_PROGRAMS) != 0;
            return programs ? WaterGraphicsWithProgram(water, technique == 4)
                            : WaterGraphicsStored(water, technique == 4);
        }
        default:
            ASSERT_TEXT(false, "No valid case for switch variable 'm_technique'");
            return nullptr;
    }
}

// Closes every slot first, since a switch from technique 1 to another would otherwise leave its
// extra layers behind. The model still carries the former material afterwards, so BuildModel has
// to follow.
void BuildMaterials(MapWater* water) {
    for (HGrMaterial& material : water->material)
        WaterGraphicsClose(&material);
    const uint32_t layers = water->technique == 1 ? MAP_WATER_NOISE_LAYERS : 1;
    for (uint32_t n = 0; n < layers; ++n)
        water->material[n] = BuildMaterial(water, water->technique, n);
}

void BuildModel(MapWater* water) {
    if (water->model)
        HandleClose(HandleFrom(water->model));
    water->model = nullptr;
    // The new model starts with material 0, so the remembered layer is reset to make
    // MapWaterFrameState assign the current one on its next visible frame.
    water->lastNoiseLayer = -1;
    if (!water->material[0])
        return;  // refused by the core (logged there): nothing to draw
    TArray<float> vertices;
    TArray<uint16_t> indices;
    vertices.SetCount(MAP_WATER_MESH_VERTICES * MAP_WATER_MESH_FLOATS);
    indices.SetCount(MAP_WATER_MESH_INDICES);
    MapWaterBuildMesh(water->radius, vertices.Ptr(), indices.Ptr());
    HHandle geometry = HandleFrom(GrGeosetCreate(MAP_WATER_MESH_VERTICES, MESH_FVF, vertices.Ptr(),
                                                 MAP_WATER_MESH_INDICES, indices.Ptr(), 0));
    water->model = GrModelCreate(1, &geometry, &water->material[0], nullptr, nullptr);
    // Drops the local handle to the geometry now that the model has been created from it.
    HandleClose(geometry);
    GrModelSetSortGroup(water->model, SORT_GROUP);
}

// Tries techniques from the best wanted down; the first that validates is
// kept, each refused one is never tried again; technique 0 when none is.
uint32_t Choose(MapWater* water, uint32_t wanted) {
    // The cap keeps the index within the five techniques, and stopping at 1 keeps the unsigned
    // counter from wrapping. If 4 and 3 are refused and 2 passes, 2 is returned and allowed[4] and
    // allowed[3] are false from then on. Wanting 0 skips the loop.
    for (uint32_t t = std::min(wanted, 4u); t >= 1; --t) {
        if (!water->allowed[t])
            continue;
        // A missing target says nothing about the device, so no technique is marked as refused
        // here.
        if (!water->textureReflect)
            return 0;  // waits for a target (see the update)
        HGrMaterial material = BuildMaterial(water, t, 0);
        if (material && GrDeviceValidateMaterial(nullptr, material)) {
            // The material that passed is kept as layer 0. A return of 0 leaves this slot unset,
            // and the caller builds technique 0 itself.
            water->material[0] = material;
            return t;
        }
        WaterGraphicsClose(&material);
        water->allowed[t] = false;
        LogMsg(LOG_DEBUG, "Map water: technique %u refused by the device", t);
    }
    return 0;
}

void SetConstant(MapWater* water, uint32_t which, const float value[4]) {
    // The index is looked up by name on first use and remembered in the object; 0 stands for "not
    // looked up yet".
    if (!water->constant[which])
        water->constant[which] = GrConstantGetIndex(MAP_WATER_CONST_NAMES[which]);
    GrDeviceSetConstant(nullptr, water->constant[which], value);
}

void ColorConstant(MapWater* water, uint32_t which, uint32_t argb) {
    // Turns packed ARGB into red, green, blue, alpha order from 0 to 1: 0x80ff0000 becomes 1, 0, 0
    // and about 0.502.
    const float value[4] = {float((argb >> 16) & 0xff) / 255.0f, float((argb >> 8) & 0xff) / 255.0f,
                            float(argb & 0xff) / 255.0f, float(argb >> 24) / 255.0f};
    SetConstant(water, which, value);
}

// Module-wide animation offsets (shared by every water object, like the
// wave phases).
struct Scroll {
    float pattern[2];
    float perturbation[2];
    // Kept from 0 up to but not including 32; its whole part picks the noise layer.
    float noisePhase;
};
Scroll s_scroll{};

}  // namespace

// MapWaterFrameState divides by twice this size, so an exact 0 is replaced: 0.001 gives a spot
// scale of 500 instead of a division by zero.
float MapWaterSpecularSize(float size) {
    return size == 0.0f ? 0.001f : size;
}

void MapWaterResetScroll() {
    s_scroll = {};
}

// Leaves the reflection target and its size alone, so a change of technique needn't recreate it.
// The technique goes back to "none", which makes the next MapWaterCheckTechnique choose again, but
// the refusals in allowed stay.
void MapWaterDropResources(MapWater* water) {
    if (water->model)
        HandleClose(HandleFrom(water->model));
    water->model = nullptr;
    water->lastNoiseLayer = -1;
    water->technique = MAP_WATER_TECHNIQUE_NONE;
    for (HGrMaterial& material : water->material)
        WaterGraphicsClose(&material);
    WaterGraphicsClose(&water->textureColor);
    WaterGraphicsClose(&water->textureFresnel);
    for (HGrTexture& texture : water->textureNoise)
        WaterGraphicsClose(&texture);
    WaterGraphicsClose(&water->texturePattern);
    WaterGraphicsClose(&water->texturePerturbation);
    WaterGraphicsClose(&water->textureSpecular);
}

void MapWaterCloseAll(MapWater* water) {
    MapWaterDropResources(water);
    WaterGraphicsClose(&water->textureReflect);
    water->reflectCx = water->reflectCy = 0;
}

void MapWaterCheckTechnique(MapWater* water, const MapWaterParams& params) {
    const uint32_t wanted = MapWaterWantedTechnique(params);
    // The test of allowed stops endless rebuilding: if 4 is wanted but was refused and 3 is
    // running, the numbers differ on every update, yet nothing is dropped. The radius counts too,
    // because the mesh is built from it.
    if ((wanted != water->technique && water->allowed[wanted]) || params.radius != water->radius) {
        MapWaterDropResources(water);
        water->radius = params.radius;
    }
    if (water->model) {
        const bool created = UpdateTarget(water);
        if (MapWaterTechniqueReflects(water->technique)) {
            if (!water->textureReflect) {
                MapWaterDropResources(water);  // the target went: wait for one
            } else if (created) {
                // The old materials were made with the target that has just been closed, so they
                // are rebuilt before the model. MakeTextures isn't needed here, as the textures
                // this technique uses were kept.
                BuildMaterials(water);
                BuildModel(water);
            }
            return;
        }
        // Technique 0 while a wanted technique waited for a target.
        if (!water->textureReflect || !created)
            return;
        MapWaterDropResources(water);
    }
    if (GrDeviceInSubFrame(nullptr))
        return;  // materials are validated outside a sub-frame: next update
    // Textures and target must be in place before a technique is chosen, because Choose builds
    // real materials from them to validate.
    MakeTextures(water);
    UpdateTarget(water);
    MapWaterApplyCaps(water, GrDeviceGetMetric(nullptr, GR_METRIC_CAPS));
    if (water->technique == MAP_WATER_TECHNIQUE_NONE) {
        water->technique = Choose(water, wanted);
        if (water->technique == 0)
            water->material[0] = BuildMaterial(water, 0, 0);
        // Layer 0 is already there from Choose, so the count starts at 1. For techniques other
        // than 1 the condition ends the loop at once.
        for (uint32_t n = 1; water->technique == 1 && n < MAP_WATER_NOISE_LAYERS; ++n)
            water->material[n] = BuildMaterial(water, 1, n);
    } else {
        // Reached when a technique was chosen earlier but no model came of it, as when material 0
        // was refused.
        BuildMaterials(water);
    }
    const Uses& uses = USES[water->technique];
    if (!uses.color)
        WaterGraphicsClose(&water->textureColor);
    if (!uses.fresnel)
        WaterGraphicsClose(&water->textureFresnel);
    if (!uses.noise)
        for (HGrTexture& texture : water->textureNoise)
            WaterGraphicsClose(&texture);
    if (!uses.perturbation)
        WaterGraphicsClose(&water->texturePerturbation);
    if (!uses.specular)
        WaterGraphicsClose(&water->textureSpecular);
    BuildModel(water);
}

void MapWaterFrameState(MapWater* water, float seconds, const Coord3f& viewPoint,
                        const Coord3f& lightDir, uint32_t lightColor,
                        const MapWaterParams& params) {
    HGrModel model = water->model;
    // Set even for hidden water; everything after the visibility check, including the scrolling,
    // is skipped while it is hidden.
    GrModelSetSubmodelColor(model, 0, params.surfaceColor);
    if (!water->visible)
        return;
    const uint32_t t = water->technique;

    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    GrTransformTranslate(GR_TRANSFORM_WORLD, Coord3f{0.0f, 0.0f, water->height});
    GrModelSetTransform(model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);

    // Paired with the pop further down, so no return may be placed between the two.
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    // Pattern, every technique.
    const float patternStep = seconds * 0.01f * params.patternSpeed;
    // The pattern drifts with the wind: half a second at speed 10 gives a step of 0.05, which a
    // wind of (1, 0) adds to the first offset alone.
    s_scroll.pattern[0] += params.windDirX * patternStep;
    s_scroll.pattern[1] += params.windDirY * patternStep;
    const float patternScale = params.patternScale * 0.00025f;
    GrTransformLoadIdentity(GR_TRANSFORM_TEXTURE);
    GrTransformTranslate(GR_TRANSFORM_TEXTURE,
                         Coord3f{s_scroll.pattern[0], s_scroll.pattern[1], 0.0f});
    GrTransformScaleUniform(GR_TRANSFORM_TEXTURE, patternScale);
    GrModelSetTextureTransform(model, XF_PATTERN);

    float extents[2] = {1.0f, 1.0f};
    if (MapWaterTechniqueReflects(t)) {
        GrTransformGetFovTangents(extents);  // m22 / m00, m22 / m11
        GrTransformLoadIdentity(GR_TRANSFORM_TEXTURE);
        // Maps the view's extent to texture coordinates from 0 to 1, so the centre of the view, 0,
        // falls on 0.5 in the target.
        GrTransformMapRect(
            GR_TRANSFORM_TEXTURE, MathRect{-extents[0], -extents[1], extents[0], extents[1]},
            MathRect{0.0f, 0.0f, 1.0f, 1.0f}, Coord2f{0.0f, 0.0f}, Coord2f{1.0f, 1.0f}, true);
        GrModelSetTextureTransform(model, XF_REFLECT);
    }

    float spot[2] = {0.0f, 0.0f};
    // A size of 0.25 gives a scale of 2: a smaller size means a larger scale and so a smaller
    // spot.
    const float spotScale = 1.0f / (2.0f * MapWaterSpecularSize(params.specularSize));
    if (t == 4) {
        // Places the light one radius away from the eye, against lightDir, and mirrors it in the
        // water plane by 2 * height - z: with the water at 10, a light at 110 goes to -90.
        // Projecting the mirrored point tells where its reflection shows on screen.
        const Coord3f light{viewPoint.x - water->radius * lightDir.x,
                            viewPoint.y - water->radius * lightDir.y,
                            2.0f * water->height - (viewPoint.z - water->radius * lightDir.z)};
        GrTransformProjectPoint(spot, light);
        if (!std::isfinite(spot[0]) || !std::isfinite(spot[1]))
            spot[0] = spot[1] = 0.0f;  // the light behind the eye: no spot place
        GrTransformLoadIdentity(GR_TRANSFORM_TEXTURE);
        GrTransformMapRect(GR_TRANSFORM_TEXTURE,
                           MathRect{-extents[0], -extents[1], extents[0], extents[1]},
                           MathRect{0.0f, 0.0f, 1.0f, 1.0f},
                           Coord2f{-0.5f * spot[0] * spotScale, -0.5f * spot[1] * spotScale},
                           Coord2f{spotScale, spotScale}, true);
        GrModelSetTextureTransform(model, XF_SPECULAR);
    }

    float perturbScale = 0.0f;
    if (t >= 2) {
        const float step = seconds * 0.02f * params.perturbationSpeed;
        // Subtracted where the pattern's step is added, so the two textures drift in opposite
        // directions and at their own speeds.
        s_scroll.perturbation[0] -= params.windDirX * step;
        s_scroll.perturbation[1] -= params.windDirY * step;
        perturbScale = params.noiseScale * 0.0005f;
        GrTransformLoadIdentity(GR_TRANSFORM_TEXTURE);
        GrTransformTranslate(GR_TRANSFORM_TEXTURE,
                             Coord3f{s_scroll.perturbation[0], s_scroll.perturbation[1], 0.0f});
        GrTransformScaleUniform(GR_TRANSFORM_TEXTURE, perturbScale);
        GrModelSetTextureTransform(model, XF_NOISE);
        // The perturbation has its own transform stack, pushed and popped within this branch while
        // the texture stack's push is still open.
        GrTransformPush(GR_TRANSFORM_PERTURB);
        GrTransformLoadIdentity(GR_TRANSFORM_PERTURB);
        GrTransformScaleUniform(GR_TRANSFORM_PERTURB, params.perturbationStrength * 0.04f);
        if (t == 2) {
            GrModelSetPerturbTransform(model, 2);
        } else {
            GrModelSetPerturbTransform(model, 1);
            GrModelSetPerturbTransform(model, 0);
            if (t == 4)
                GrModelSetPerturbTransform(model, 3);
        }
        GrTransformPop(GR_TRANSFORM_PERTURB, 1);
    } else if (t == 1) {
        GrTransformLoadIdentity(GR_TRANSFORM_TEXTURE);
        GrTransformScaleUniform(GR_TRANSFORM_TEXTURE, params.noiseScale * 0.001f);
        GrModelSetTextureTransform(model, XF_NOISE);
    }
    GrTransformPop(GR_TRANSFORM_TEXTURE, 1);

    // The absorption colour never fully clear nor fully opaque.
    const uint32_t alpha = std::clamp(params.absorptionColor >> 24, 1u, 254u);
    const uint32_t absorption = (params.absorptionColor & 0x00ffffff) | alpha << 24;
    // Only techniques 1 and 2 keep a colour texture to copy into. Comparing with the cached colour
    // limits the copy to frames where the colour has changed.
    if ((t == 1 || t == 2) && absorption != water->color) {
        water->color = absorption;
        HGrTexture solid = GrTextureCreateSolidEx(absorption, 0);
        GrTextureBlt(water->textureColor, Coord2u{0, 0}, solid, 0);
        HandleClose(HandleFrom(solid));
    }
    if (t == 3 || t == 4) {
        ColorConstant(water, MAP_WATER_CONST_ABSORPTION, absorption);
        ColorConstant(water, MAP_WATER_CONST_PATTERN, params.surfaceColor);
        const float fresnel[4] = {params.fresnel, params.fresnel, params.fresnel, params.fresnel};
        SetConstant(water, MAP_WATER_CONST_FRESNEL, fresnel);
        // Scale in the first two values and offset in the last two, the same numbers that went
        // into the pattern's texture transform above.
        const float patternUv[4] = {patternScale, patternScale, s_scroll.pattern[0],
                                    s_scroll.pattern[1]};
        SetConstant(water, MAP_WATER_CONST_PATTERN_UV, patternUv);
        const float perturbUv[4] = {perturbScale, perturbScale, s_scroll.perturbation[0],
                                    s_scroll.perturbation[1]};
        SetConstant(water, MAP_WATER_CONST_PERTURB_UV, perturbUv);
        // The programs shift coordinates by the perturbation's signed value
        // (at most 1) times this.
        const float strength = params.perturbationStrength * 0.04f;
        const float perturbStrength[4] = {strength, strength, strength, strength};
        SetConstant(water, MAP_WATER_CONST_PERTURB_STRENGTH, perturbStrength);
        if (t == 4) {
            // Takes the step from 0..255 to 0..1 and the intensity together: intensity 2 turns a
            // channel of 128 into about 1.004. Results above 1 aren't clamped here.
            const float k = params.specularIntensity / 255.0f;
            const float specular[4] = {k * float((lightColor >> 16) & 0xff),
                                       k * float((lightColor >> 8) & 0xff),
                                       k * float(lightColor & 0xff), 1.0f};
            SetConstant(water, MAP_WATER_CONST_SPECULAR, specular);
            const float spotUv[4] = {0.5f * spotScale, 0.5f * spotScale, spot[0], spot[1]};
            SetConstant(water, MAP_WATER_CONST_SPECULAR_UV, spotUv);
        }
    }

    if (t == 1 && params.noiseScale != 0.0f) {
        // Runs through 32 layers in three seconds. From 31.9, a step of 0.1 seconds adds about
        // 1.067, and the sum of 32.967 wraps to 0.967, which is layer 0.
        s_scroll.noisePhase = std::fmod(s_scroll.noisePhase + seconds * 32.0f / 3.0f, 32.0f);
        // Written as a negated comparison so that it catches NaN, which fails every ordered
        // comparison, as well as negative values.
        if (!(s_scroll.noisePhase >= 0.0f))
            s_scroll.noisePhase = 0.0f;  // a non-finite step
        const int32_t layer = int32_t(std::floor(s_scroll.noisePhase)) & 31;
        // The material is assigned only when the layer changes. After BuildModel the remembered
        // layer is -1, which matches none, so the first frame assigns one.
        if (layer != water->lastNoiseLayer) {
            ASSERT_TEXT(water->material[layer], "every noise layer has its material");
            water->lastNoiseLayer = layer;
            GrModelSetSubmodelMaterial(model, 0, water->material[layer]);
        }
    }
}

// Adds no reference of its own: the handle belongs to the water object, which closes it when the
// model is rebuilt or dropped, so the list should be used before then.
void MapWaterAddModel(MapWater* water, TArray<HGrModel>* models) {
    if (water->visible && water->model)
        models->Add(water->model);
}

void MapWaterRenderReflection(MapWater* water, uint32_t count, const HGrModel* models,
                              uint32_t background) {
    if (!water->textureReflect)
        return;
    GrDeviceSetRenderTarget(nullptr, water->textureReflect, true, nullptr);
    // The plane's expression is height + 1 - z, which is zero one unit above the water: at z = 11
    // for a height of 10.
    const DdiClipPlane plane{{0.0f, 0.0f, -1.0f, water->height + 1.0f}};
    GrDeviceSetClipPlanes(nullptr, 1, &plane);
    // The sub-frame runs even with no models to draw, so the target is still cleared to the
    // background and doesn't keep an earlier picture.
    GrDeviceBeginSubFrame(nullptr, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, background);
    if (count && models)
        GrDeviceRenderModels(nullptr, count, models, 0);
    GrDeviceEndSubFrame(nullptr);
    // Puts back the default target and removes the clip plane, which would otherwise also cut
    // whatever is drawn next.
    GrDeviceSetRenderTarget(nullptr, nullptr, true, nullptr);
    GrDeviceSetClipPlanes(nullptr, 0, nullptr);
}
