// The sky object: the two domes and their materials (stored materials with
// the sky's GLSL ES programs, program materials, or fixed layers), the
// cache of first sky textures, the sun billboard and the per-frame
// constants. See Engine/Map/Environment/EnvSky.h.
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrConstant.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrStage.h"
#include "Engine/Gr/GrStoredMaterial.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgLoad.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Map/Environment/Env.h"
#include "Engine/Map/Environment/EnvShaders.inc"
#include "Engine/Map/Environment/EnvSky.h"

#include <cstring>

namespace {

constexpr uint32_t SKY_FVF = GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TEXCOORD0;
constexpr uint32_t SKY_SORT_GROUP = 4;
constexpr uint32_t DOME_SORT = 3;
constexpr uint32_t OUTER_SORT = 7;
constexpr uint32_t SUN_SORT = 4;
constexpr uint32_t DOME_FLAGS = 0xC0;
constexpr uint32_t OUTER_FLAGS = 0x1C1;
constexpr uint32_t SUN_FLAGS = 0x1C0;
constexpr uint32_t FIXED_FLAGS = 0x1C0;
constexpr uint32_t SUN_LAYER_FLAGS = 0x180;
constexpr uint32_t OUTER_FRAME_BLEND = GR_TEXOP_BLEND_ALPHA + 4;  // 11: over the frame by alpha
constexpr uint32_t SKY_DEVICE_STORED_HEADER_FLAGS = 0x2;          // reads the vertex colour

// The fixed layers: a sky texture loads; a cloud texture blends in by its
// alpha, scrolled by the texture transform; the second environment's
// layers come in by the model colour's alpha (the second weight).
constexpr uint32_t LAYER_SCROLLED = GR_TEXFLAG_TRANSFORM;
constexpr uint32_t LAYER_WEIGHTED = GR_TEXFLAG_OP_ARG_MODULATE | GR_TEXFLAG_ARG_ALPHA_CONSTANT;

// Serialized layer forms (GrMatFile.h): load, blend by the texture's alpha.
constexpr uint32_t SKY_DEVICE_SER_LOAD = 0, SKY_DEVICE_SER_BLEND_ALPHA = 6;

// The named constants the programs read (the core's, then the sky's).
constexpr const char* SKY_DEVICE_PROGRAM_CONSTANTS[] = {
    "grWorldViewProj", "grWorld",    "skyCloudScroll1",  "skyHazeScale",
    "skyCloudScroll2", "grFogColor", "skyBlendWeights0", "skyBlendWeights1",
};
constexpr uint32_t SKY_DEVICE_PROGRAM_CONSTANT_COUNT =
    sizeof(SKY_DEVICE_PROGRAM_CONSTANTS) / sizeof(*SKY_DEVICE_PROGRAM_CONSTANTS);

// The layered descriptions: the inner dome shows the heavier environment's
// sky with its cloud over it (a back end that folds layers cannot weigh
// the second); the outer dome its high cloud.
constexpr GrStoredLayer INNER_LAYERS[2] = {
    {SKY_DEVICE_SER_LOAD, 0, 0, 0},
    {SKY_DEVICE_SER_BLEND_ALPHA, 0, 0, 1},
};
constexpr GrStoredLayer OUTER_LAYERS[1] = {{SKY_DEVICE_SER_LOAD, 0, 0, 0}};

struct SkyDeviceTexts {
    TArray<char> vertex, fragment;
};

void SkyDeviceComposeTexts(bool outer, uint32_t layers, SkyDeviceTexts* texts) {
    ASSERT_TEXT(layers >= 1 && layers <= ENV_SKY_LAYERS, "one or two sky layers");
    GrProgramTextDefine(&texts->vertex, GR_SHADER_ENV_SKY_VERT,
                        outer ? "#define ENV_SKY_OUTER 1\n" : "");
    const char* defines[2][2] = {
        {"#define ENV_SKY_LAYERS 1\n", "#define ENV_SKY_LAYERS 2\n"},
        {"#define ENV_SKY_OUTER 1\n#define ENV_SKY_LAYERS 1\n",
         "#define ENV_SKY_OUTER 1\n#define ENV_SKY_LAYERS 2\n"},
    };
    GrProgramTextDefine(&texts->fragment, GR_SHADER_ENV_SKY_FRAG, defines[outer][layers - 1]);
}

// Builds a stored material for one dome. The texture count follows the arrays made in
// SkyDeviceBuildMaterials: sky and cloud for each inner layer (2 or 4), one high cloud for each
// outer layer (1 or 2). The layered description keeps two entries for the inner dome and one for
// the outer, whatever the number of environments.
HGrMaterial SkyDeviceStored(bool outer, uint32_t layers, const HGrTexture* textures) {
    SkyDeviceTexts texts;
    SkyDeviceComposeTexts(outer, layers, &texts);
    const CGrMatFileWriter::Program programs[2] = {
        {0, GR_MATPROG_VERTEX, texts.vertex.Ptr()},
        {0, GR_MATPROG_FRAGMENT, texts.fragment.Ptr()},
    };
    static constexpr const char* NAMES[2][2] = {{"sky dome", "sky dome blended"},
                                                {"sky outer dome", "sky outer dome blended"}};
    const GrStoredMaterialDesc desc{NAMES[outer][layers - 1],
                                    outer ? layers : 2 * layers,
                                    0,
                                    outer ? OUTER_SORT : DOME_SORT,
                                    SKY_DEVICE_STORED_HEADER_FLAGS,
                                    outer ? 1u : 2u,
                                    outer ? OUTER_LAYERS : INNER_LAYERS,
                                    2,
                                    programs};
    return GrStoredMaterialCreate(desc, textures, outer ? OUTER_FLAGS : DOME_FLAGS);
}

// The length passed leaves out the text's last element, its terminator. The text must not be
// empty, since 0 minus 1 would wrap.
HGrMaterialProgram SkyDeviceProgram(uint32_t kind, const TArray<char>& text) {
    return GrMaterialProgramCreate(kind, text.Count() - 1, text.Ptr(),
                                   SKY_DEVICE_PROGRAM_CONSTANT_COUNT, SKY_DEVICE_PROGRAM_CONSTANTS);
}

// The pixel slot is 2 * outer + layers - 1: the inner dome takes 0 and 1, the outer dome 2 and 3.
// SkyDeviceWithProgram computes the same index, so the two must change together.
void CreatePrograms(CEnvSky* sky) {
    for (uint32_t outer = 0; outer < 2; ++outer) {
        for (uint32_t layers = 1; layers <= ENV_SKY_LAYERS; ++layers) {
            SkyDeviceTexts texts;
            SkyDeviceComposeTexts(outer, layers, &texts);
            sky->program[2 * outer + layers - 1] =
                SkyDeviceProgram(GR_MATERIAL_PROGRAM_PIXEL, texts.fragment);
            // The vertex text does not vary with the layer count, so one program per dome is
            // enough. This table runs the other way round from the pixel table: inner dome in slot
            // 1, outer in slot 0.
            if (layers == 1)
                sky->vertexProgram[1 - outer] =
                    SkyDeviceProgram(GR_MATERIAL_PROGRAM_VERTEX, texts.vertex);
        }
    }
}

HGrMaterial SkyDeviceWithProgram(CEnvSky* sky, bool outer, uint32_t layers,
                                 const HGrTexture* textures) {
    // A gate word of 0 means the programs are not to be used. The null result sends the inner dome
    // to the fixed layers and leaves the outer dome undrawn.
    if (!sky->programGate)
        return nullptr;
    const uint32_t count = outer ? layers : 2 * layers;
    HGrMaterialProgram pixel = sky->program[(outer ? 2 : 0) + layers - 1];
    HGrMaterialProgram vertex = sky->vertexProgram[outer ? 0 : 1];
    const uint32_t frameBlend = outer ? OUTER_FRAME_BLEND : GR_TEXOP_LOAD;
    HGrMaterial material = GrMaterialCreateWithProgram(
        1, &pixel, &vertex, &count, textures, nullptr, nullptr, nullptr, &frameBlend,
        outer ? OUTER_FLAGS : DOME_FLAGS, outer ? OUTER_SORT : DOME_SORT);
    return GrProgramGatePass(&sky->programGate, &material) ? material : nullptr;
}

// The fixed layers of the inner dome over slots 0 and 1 of each layer.
HGrMaterial SkyDeviceFixed(const CEnvSky* sky, uint32_t layers, const HGrTexture* t) {
    // The slots run sky, cloud, sky, cloud. SkyDeviceBuildMaterials puts the placeholder where a
    // texture is absent, so comparing handles with it tells whether a cloud exists.
    HGrTexture ph = sky->placeholder;
    if (layers == 1) {
        const uint32_t op[2] = {GR_TEXOP_LOAD, GR_TEXOP_BLEND_ALPHA};
        const uint32_t flags[2] = {0, LAYER_SCROLLED};
        return GrMaterialCreate(t[1] == ph ? 1 : 2, t, op, flags, nullptr, nullptr, FIXED_FLAGS,
                                DOME_SORT);
    }
    // Two environments without clouds need two layers instead of four. Their skies sit in slots 0
    // and 2, so they are gathered into an array of their own.
    if (t[1] == ph && t[3] == ph) {
        const HGrTexture skies[2] = {t[0], t[2]};
        const uint32_t op[2] = {GR_TEXOP_LOAD, GR_TEXOP_BLEND_ALPHA};
        const uint32_t flags[2] = {0, LAYER_WEIGHTED};
        return GrMaterialCreate(2, skies, op, flags, nullptr, nullptr, FIXED_FLAGS, DOME_SORT);
    }
    // One cloud is enough to take all four layers; the other cloud's slot then holds the
    // placeholder. The order matters: the second environment's sky and cloud are blended over the
    // finished first pair.
    const uint32_t op[4] = {GR_TEXOP_LOAD, GR_TEXOP_BLEND_ALPHA, GR_TEXOP_BLEND_ALPHA,
                            GR_TEXOP_BLEND_ALPHA};
    const uint32_t flags[4] = {0, LAYER_SCROLLED, LAYER_WEIGHTED, LAYER_SCROLLED | LAYER_WEIGHTED};
    return GrMaterialCreate(4, t, op, flags, nullptr, nullptr, FIXED_FLAGS, DOME_SORT);
}

HGrModel DomeModel(float radius) {
    auto* vertices =
        static_cast<EnvSkyVertex*>(MEM_ALLOC(ENV_SKY_DOME_VERTICES * sizeof(EnvSkyVertex), 0));
    auto* indices = static_cast<uint16_t*>(MEM_ALLOC(ENV_SKY_DOME_INDICES * sizeof(uint16_t), 0));
    EnvSkyBuildDome(radius, vertices, indices);
    // The adopt flags hand both arrays to the geoset, so they are not freed here. The model holds
    // its own references to geometry and material, which lets the local ones be closed below.
    HGrGeoset geoset =
        GrGeosetCreate(ENV_SKY_DOME_VERTICES, SKY_FVF, vertices, ENV_SKY_DOME_INDICES, indices,
                       GR_GEOSET_ADOPT_INDICES | GR_GEOSET_ADOPT_VERTICES);
    HGrMaterial solid = GrMaterialCreateSolidPlain(0);
    HHandle geometry = HandleFrom(geoset);
    HGrModel model = GrModelCreate(1, &geometry, &solid, nullptr, nullptr);
    HandleClose(HandleFrom(solid));
    HandleClose(geometry);
    GrModelSetSortGroup(model, SKY_SORT_GROUP);
    return model;
}

// Gives the model the current world matrix of `scale` (1: identity).
void SetWorld(HGrModel model, float scale) {
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    if (scale != 1.0f)
        GrTransformScaleUniform(GR_TRANSFORM_WORLD, scale);
    GrModelSetTransform(model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

void SkyDeviceClose(HGrModel* model) {
    if (*model)
        HandleClose(HandleFrom(*model));
    *model = nullptr;
}

HGrTexture LoadTexture(CEnvSky* sky, const char16_t* name) {
    // The program path takes the file as it is. The fixed path decodes it and converts it to
    // RGB565, which has no alpha channel; that suits a first sky texture, whose fixed layer is
    // loaded or weighted by the model colour.
    if (sky->useShaders)
        return GrTextureLoad(name, 0);
    void** bits = nullptr;
    uint32_t format = 0, levels = 0;
    Coord2u dims{};
    if (!GrImageLoadFile(name, &bits, nullptr, &format, &dims, &levels))
        return nullptr;
    void** converted = ImgMemAlloc(GR_FORMAT_RGB565, dims, levels, nullptr);
    const bool ok =
        GrImageBlt(converted, nullptr, GR_FORMAT_RGB565, bits, nullptr, format, dims, levels, 0);
    // The decoded image is finished with whether or not the conversion worked. The converted one
    // is freed here on failure only; on success the texture takes it over.
    GrImageFree(bits);
    if (!ok) {
        GrImageFree(converted);
        return nullptr;
    }
    return GrTextureCreate(converted, GR_FORMAT_RGB565, dims, levels,
                           GR_TEXTURE_TRANSFER_OWNERSHIP);
}

// Borrowed or owned textures of one material build.
struct Slots {
    HGrTexture texture[ENV_SKY_LAYERS][3] = {};
    // True for textures loaded during this build. Cached textures and the placeholder are
    // borrowed: closing them here would take away the reference of the cache or of the sky.
    bool owned[ENV_SKY_LAYERS][3] = {};
    ~Slots() {
        for (uint32_t l = 0; l < ENV_SKY_LAYERS; ++l)
            for (uint32_t s = 0; s < 3; ++s)
                if (owned[l][s] && texture[l][s])
                    HandleClose(HandleFrom(texture[l][s]));
    }
};

void BuildSun(CEnvSky* sky, const EnvSettings& c) {
    SkyDeviceClose(&sky->sun);
    // The key fields are stored before the early return below. A sun without texture or size
    // therefore counts as built, and EnvSkyUpdate does not come back here each frame.
    sky->sunBuilt = true;
    ++sky->sunBuilds;
    sky->sunSize = c.sunSize;
    sky->sunAngle = c.light.sunAngle;
    // Kept for comparison by address, not by text: the same name at another address counts as a
    // change and rebuilds the sun.
    sky->sunTexture = c.sunTexture;
    if (!c.sunTexture || c.sunSize == 0.0f)
        return;
    Coord3f corners[4];
    // The quad uses the distance the domes were built with, so a later change of farDist does not
    // part the sun from the sky.
    EnvSkySunQuad(EnvSunDirection(c.light.sunAngle), c.sunSize, sky->builtFarDist, corners);
    auto* vertices = static_cast<EnvSkyVertex*>(MEM_ALLOC(4 * sizeof(EnvSkyVertex), 0));
    const float uv[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (uint32_t i = 0; i < 4; ++i)
        vertices[i] = {corners[i].x, corners[i].y, corners[i].z, 0xFFFFFFFF, uv[i][0], uv[i][1]};
    auto* indices = static_cast<uint16_t*>(MEM_ALLOC(6 * sizeof(uint16_t), 0));
    // The two triangles share the edge from top right to bottom left and wind the same way, so
    // culling treats both alike.
    const uint16_t quad[6] = {0, 1, 2, 2, 1, 3};
    std::memcpy(indices, quad, sizeof(quad));
    HGrGeoset geoset = GrGeosetCreate(4, SKY_FVF, vertices, 6, indices,
                                      GR_GEOSET_ADOPT_INDICES | GR_GEOSET_ADOPT_VERTICES);
    HGrTexture texture = GrTextureLoad(c.sunTexture, 0);
    const uint32_t op = GR_TEXOP_BLEND_ALPHA, flags = SUN_LAYER_FLAGS;
    HGrMaterial material =
        GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, SUN_FLAGS, SUN_SORT);
    HHandle geometry = HandleFrom(geoset);
    sky->sun = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    GrModelSetSortGroup(sky->sun, SKY_SORT_GROUP);
    SetWorld(sky->sun, 1.0f);
    HandleClose(HandleFrom(material));
    if (texture)
        HandleClose(HandleFrom(texture));
    HandleClose(geometry);
}

// The steps depend on their order. The distance comes before the domes. `built`, the placeholder
// and `useShaders` come before the preloads, because EnvSkyPreload returns at once while `built`
// is false, duplicates the placeholder when a load fails, and loads by the path `useShaders`
// selects.
void SkyDeviceBuild(CEnvSky* sky) {
    sky->builtFarDist = sky->farDist;
    sky->built = true;
    sky->placeholder = GrTextureCreateSolid(0);
    const uint32_t caps = GrDeviceGetMetric(nullptr, GR_METRIC_CAPS);
    sky->useShaders = (caps & ENV_SKY_CAP_SHADERS) && (caps & ENV_SKY_CAP_PIXEL);
    sky->hasPrograms = sky->useShaders && (caps & ENV_SKY_CAP_PROGRAMS);
    sky->dome[0] = DomeModel(sky->builtFarDist);
    SetWorld(sky->dome[0], 1.0f);
    if (sky->useShaders) {
        // The outer dome is made on the program path only. On the fixed path dome[1] stays null
        // and no high clouds are drawn.
        sky->dome[1] = DomeModel(sky->builtFarDist);
        SetWorld(sky->dome[1], 1.0f);
        if (sky->hasPrograms) {
            CreatePrograms(sky);
            sky->programGate = GR_PROGRAM_UNCHECKED;
        }
        sky->hazeConst = GrConstantGetIndex("skyHazeScale");
        sky->fogConst = GrConstantGetIndex("grFogColor");
        sky->blendConst[0] = GrConstantGetIndex("skyBlendWeights0");
        sky->blendConst[1] = GrConstantGetIndex("skyBlendWeights1");
        sky->scrollConst[0] = GrConstantGetIndex("skyCloudScroll1");
        sky->scrollConst[1] = GrConstantGetIndex("skyCloudScroll2");
    }
    const CEnvironment* env = sky->env;
    EnvSkyPreload(sky, env->global.settings.skyTexture[0]);
    // Zones without the sky flag are passed over. Cloud textures are not preloaded; each material
    // build loads them again.
    for (const EnvZone* zone : env->zones)
        if (zone->settings.flags & ENV_FLAG_SKY)
            EnvSkyPreload(sky, zone->settings.skyTexture[0]);
}

void SkyDeviceBuildMaterials(CEnvSky* sky) {
    const uint32_t n = sky->layers.count;
    ++sky->materialBuilds;
    Slots slots;
    sky->hasCloud2 = false;
    sky->hasSky = false;
    for (uint32_t l = 0; l < n; ++l) {
        const EnvSettings& record = EnvSettingsOfIndex(sky->env, sky->layers.index[l]);
        for (uint32_t s = 0; s < 3; ++s) {
            const char16_t* name = record.skyTexture[s];
            HGrTexture& t = slots.texture[l][s];
            if (s == 0 && name)
                if (const EnvSkyCacheEntry* entry = sky->textures.Find(name))
                    t = entry->texture;
            // Reached by the cloud slots and by a sky name the cache lacks. Such a texture belongs
            // to this build and is closed by ~Slots.
            if (!t && name) {
                t = GrTextureLoad(name, 0);
                slots.owned[l][s] = t != nullptr;
            }
            // An absent name and a failed load end the same way, so the slots in use are filled
            // and the tests below can tell real textures by comparison.
            if (!t)
                t = sky->placeholder;
        }
        if (slots.texture[l][2] != sky->placeholder)
            sky->hasCloud2 = true;
        if (slots.texture[l][0] != sky->placeholder || slots.texture[l][1] != sky->placeholder)
            sky->hasSky = true;
    }
    // With one environment the last two entries are null; the layer count passed along keeps them
    // from being read.
    const HGrTexture inner[4] = {slots.texture[0][0], slots.texture[0][1], slots.texture[1][0],
                                 slots.texture[1][1]};
    HGrMaterial material = nullptr;
    if (sky->useShaders)
        material = sky->hasPrograms ? SkyDeviceWithProgram(sky, false, n, inner)
                                    : SkyDeviceStored(false, n, inner);
    if (!material)
        material = SkyDeviceFixed(sky, n, inner);
    GrModelSetMaterial(sky->dome[0], material);
    if (material)
        HandleClose(HandleFrom(material));

    // Cleared first because the model keeps its earlier material when no new one can be made. The
    // outer dome has no fixed fallback, so EnvSkyCollect must then leave it out.
    sky->outerReady = false;
    if (sky->dome[1]) {
        const HGrTexture outer[2] = {slots.texture[0][2], slots.texture[1][2]};
        material = sky->hasPrograms ? SkyDeviceWithProgram(sky, true, n, outer)
                                    : SkyDeviceStored(true, n, outer);
        if (material) {
            GrModelSetMaterial(sky->dome[1], material);
            HandleClose(HandleFrom(material));
            sky->outerReady = true;
        }
    }
}

void SkyDeviceSetConstant(uint32_t index, float x, float y, float z, float w) {
    const float value[4] = {x, y, z, w};
    GrDeviceSetConstant(nullptr, index, value);
}

}  // namespace

EnvSkyCacheEntry::~EnvSkyCacheEntry() {
    if (texture)
        HandleClose(HandleFrom(texture));
}

CEnvSky* EnvSkyCreate(CEnvironment* env) {
    auto* sky = new CEnvSky;
    sky->env = env;
    return sky;
}

void EnvSkyDestroy(CEnvSky* sky) {
    if (!sky)
        return;
    SkyDeviceClose(&sky->dome[0]);
    SkyDeviceClose(&sky->dome[1]);
    SkyDeviceClose(&sky->sun);
    if (sky->placeholder)
        HandleClose(HandleFrom(sky->placeholder));
    for (HGrMaterialProgram& program : sky->program)
        if (program)
            HandleClose(HandleFrom(program));
    for (HGrMaterialProgram& program : sky->vertexProgram)
        if (program)
            HandleClose(HandleFrom(program));
    sky->textures.DeleteAll();
    delete sky;
}

void EnvSkyPreload(CEnvSky* sky, const char16_t* name) {
    // Before the first build a request is dropped, not queued; SkyDeviceBuild preloads the
    // environment's own sky names.
    if (!name || !sky->built || sky->textures.Find(name))
        return;
    auto* entry = new EnvSkyCacheEntry(name);
    entry->texture = LoadTexture(sky, name);
    // A failed load is cached too, so the file is not tried again for this name. The entry needs a
    // reference of its own, because its destructor closes one.
    if (!entry->texture)
        entry->texture = HandleAs<HGrTexture>(HandleDuplicate(HandleFrom(sky->placeholder)));
    sky->textures.Add(entry);
}

void EnvSkyInvalidate(CEnvSky* sky) {
    sky->layersValid = false;
}

void EnvSkyUpdate(CEnvSky* sky, float seconds, const EnvSettings& c, const EnvSettings& previous) {
    if (!GrDeviceExists() || sky->farDist == 0.0f)
        return;
    if (!sky->built)
        SkyDeviceBuild(sky);
    // This comes before the empty-selection return, so the sun follows the settings even when no
    // environment is chosen. Exact float comparison works because the stored values are plain
    // copies.
    if (!sky->sunBuilt || c.sunSize != sky->sunSize || c.sunTexture != sky->sunTexture ||
        c.light.sunAngle != sky->sunAngle)
        BuildSun(sky, c);

    const CEnvironment* env = sky->env;
    if (env->skySelection.Count() == 0)
        return;
    const EnvSkyLayers layers =
        EnvSkyChooseLayers(env->skySelection.Ptr(), env->skySelection.Count());
    // SameChoice ignores weights, so a crossfade between the same two environments costs no
    // rebuild. When the two swap rank the materials are rebuilt, since the lower layers belong to
    // the heavier one.
    if (!sky->layersValid || sky->envKey != env->skyKey || !layers.SameChoice(sky->layers)) {
        sky->layers = layers;
        sky->layersValid = true;
        sky->envKey = env->skyKey;
        SkyDeviceBuildMaterials(sky);
    }
    sky->layers = layers;  // this frame's weights
    if (layers.count == ENV_SKY_LAYERS) {
        if (sky->useShaders) {
            for (uint32_t l = 0; l < ENV_SKY_LAYERS; ++l)
                SkyDeviceSetConstant(sky->blendConst[l], 0.0f, 0.0f, 0.0f, layers.weight[l]);
        } else {
            // The fixed layers need just the second weight, taken as 255 minus the first one's
            // byte and copied to all four channels. A first weight of 0.75 gives 191, its
            // complement 64 and the colour 0x40404040. The outer cast is needed because ~ works on
            // int and sets the upper bits. The first weight must lie in 0 to 1.
            const uint32_t b = uint8_t(~uint8_t(layers.weight[0] * 255.0f));
            GrModelSetColor(sky->dome[0], b * 0x01010101u);
        }
    }
    // X and Y are not two axes of one texture: they drive separate phases, and the second is sent
    // only when there is an outer dome. A speed of 16 over half a second adds 0.25. The phases are
    // not wrapped here; EnvSkyCollect reduces them. An empty selection returns earlier, so the
    // scroll then stands still.
    sky->scroll[0] += previous.skyScrollX * seconds / 32.0f;
    sky->scroll[1] += previous.skyScrollY * seconds / 32.0f;
}

void EnvSkyCollect(CEnvSky* sky, const EnvSettings& c, TArray<HGrModel>* models) {
    if (!sky->built || !GrDeviceExists())
        return;
    const float s1 = EnvSkyScrollFraction(sky->scroll[0]);
    if (sky->useShaders) {
        float haze[4];
        EnvSkyHazeConstant(c.skyHazeDistance, c.skyHazeHeight, haze);
        SkyDeviceSetConstant(sky->hazeConst, haze[0], haze[1], haze[2], haze[3]);
        SkyDeviceSetConstant(sky->fogConst, c.fogColor.r / 255.0f, c.fogColor.g / 255.0f,
                             c.fogColor.b / 255.0f, 1.0f);
        SkyDeviceSetConstant(sky->scrollConst[0], s1, 0.0f, 0.0f, 0.0f);
        if (sky->dome[1])
            SkyDeviceSetConstant(sky->scrollConst[1], EnvSkyScrollFraction(sky->scroll[1]), 0.0f,
                                 0.0f, 0.0f);
    } else {
        GrTransformPush(GR_TRANSFORM_TEXTURE);
        GrTransformLoadIdentity(GR_TRANSFORM_TEXTURE);
        GrTransformTranslate(GR_TRANSFORM_TEXTURE, Coord3f{s1, 0.0f, 0.0f});
        GrModelSetTextureTransform(sky->dome[0], 0);
        GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
    }
    // Without any sky texture the dome would only paint the placeholder's
    // black over the frame: the frame's clear colour stays the sky.
    if (sky->hasSky)
        models->Add(sky->dome[0]);
    // The last test keeps out a material left over from an earlier choice when the latest build
    // could not make one.
    if (sky->dome[1] && sky->hasCloud2 && sky->outerReady) {
        // The scale comes from this frame's settings, so it is set again here, while the inner
        // dome keeps its identity matrix from SkyDeviceBuild.
        SetWorld(sky->dome[1], EnvSkyOuterDomeScale(c.skyDomeScale));
        models->Add(sky->dome[1]);
    }
    if (sky->sun)
        models->Add(sky->sun);
}
