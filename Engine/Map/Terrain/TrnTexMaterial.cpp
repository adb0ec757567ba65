// Terrain materials: the recipes by display mode, chunk kind and capability
// word with their fallbacks, the terrain's programs (Shaders/, composed per
// variant) in stored and program materials, the program enable words, and
// the shine and light constants (see TrnTex.h).
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrConstant.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrStage.h"
#include "Engine/Gr/GrStoredMaterial.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TrnChunk.h"
#include "Engine/Map/Terrain/TrnShaders.inc"
#include "Engine/Map/Terrain/TrnTex.h"
#include "Engine/Map/Terrain/TrnTexBlend.h"
#include "Engine/Map/Terrain/TrnUpdate.h"
#include "Engine/Map/Terrain/TrnWindow.h"

#include <cstring>

// Chooses and builds the material of a terrain chunk, and sends the shine and light constants that
// the terrain programs read. TrnTexMaterial gathers the chunk's textures in an Inputs, asks for a
// recipe, and falls back from shiny to basic to fixed layers until one can be made, reporting the
// one built. The enable words in TrnTexturing are shared by all chunks, so a program way that has
// been switched off is skipped for later chunks too. TrnTexSetShiny changes the state these
// choices depend on and therefore refreshes the chunks in the window.
static_assert(sizeof(TrnTexturing::programEnable) / sizeof(uint32_t) == TRN_PROGRAMS,
              "one enable word per program variant");

// TrnTexSetShiny sends row i of TrnTexShineConstants under name i, so this order must match the
// TRN_CONST_* indices used there.
const char* const TRN_SHINE_CONST_NAMES[TRN_SHINE_CONSTS] = {
    "trnShinyScale", "trnShinyStrength", "trnShinyHeight", "trnNScale", "trnConst0", "trnShinyStep",
};

namespace {

constexpr uint32_t OVERLAY_LAYER_FLAGS = 0x980;
constexpr uint32_t BLACK_LAYER_FLAGS = 0x400180;
constexpr uint32_t FIXED_LAYER_FLAGS = 0x62;
constexpr uint32_t PROGRAM_FLAGS = 0x1000400;
constexpr uint32_t MULTIPASS_FLAGS = 0x1000000;
constexpr uint32_t SHINY_STORED_FLAGS = 0x1000000;
constexpr uint32_t SORT_ORDER = 1;
constexpr uint32_t STORED_HEADER_FLAGS = 0x2;  // reads the vertex colour
constexpr uint32_t SOLID_SHINY_TILED = 0xFF0000FF;
constexpr uint32_t SOLID_SHINY_REGULAR = 0xFF8080FF;
constexpr float SHINE_STEP[4] = {-0.472f, 17.857141f, -2.0f, 3.0f};

// The constants the programs read by name: the core's built-in ones and
// the shine's.
constexpr const char* PROGRAM_CONSTANTS[] = {
    "grWorldViewProj",    "grWorld",          "grWorldView",   "grCameraPosition", "grLightAmbient",
    "grLightDirDiffuse0", "grHazeColor",      "grHazeHeight",  "grHazeParams",     "trnShinyHeight",
    "trnShinyStep",       "trnShinyStrength", "trnShinyScale", "trnConst0",        "trnNScale",
};
// Taken from the array, so a constant added to the list is passed to the programs without a second
// edit.
constexpr uint32_t PROGRAM_CONSTANT_COUNT = sizeof(PROGRAM_CONSTANTS) / sizeof(*PROGRAM_CONSTANTS);

// Shared by all terrains. While it is null no cube map can be had, and chunks that ask for a shiny
// recipe get the basic material.
TrnCubeMapProc s_cubeMapProc = nullptr;

// Serialized layer forms (GrMatFile.h): load, blend by the texture's alpha;
// times the vertex colour.
constexpr uint32_t SER_LOAD = 0, SER_BLEND_ALPHA = 6;
constexpr uint32_t SER_TIMES_VERTEX = 0x2 | 0x10;

// The layered description of every stored material: the surface colour
// times the vertex colour, then the light texture's shadow colour blended
// in by its alpha (the darkness).
constexpr GrStoredLayer TILED_LAYERS[4] = {
    {SER_LOAD, SER_TIMES_VERTEX, 0, 0},
    {SER_BLEND_ALPHA, SER_TIMES_VERTEX, 1, 1},
    {SER_BLEND_ALPHA, SER_TIMES_VERTEX, 2, 2},
    {SER_BLEND_ALPHA, 0, 3, 3},
};
constexpr GrStoredLayer REGULAR_LAYERS[2] = {
    {SER_LOAD, SER_TIMES_VERTEX, 0, 0},
    {SER_BLEND_ALPHA, 0, 0, 1},
};

// What a chunk's material is made over.
struct Inputs {
    bool tiled;
    uint32_t layerFlags;
    uint32_t variant;
    // The atlas is used on tiled chunks and the colour texture on regular ones. The handles are
    // borrowed: the material functions do not close them.
    HGrTexture atlas, colour, light;
};

// The texts of one program pair.
struct Texts {
    // The material descriptions point into these arrays, so a Texts must live until the create
    // call has returned.
    TArray<char> vertex, fragment;
};

// The order carries meaning: the values index the name table in Stored, and ComposeTexts takes
// everything up to KIND_GREY as not shiny.
enum Kind : uint32_t { KIND_BASIC, KIND_GREY, KIND_BUMP, KIND_PLAIN };

// The vertex text is one source varied by defines, while the fragment text is a different source
// for each pairing of tiled or regular with basic, bump or plain. KIND_GREY gets the same texts as
// KIND_BASIC; its extra pass is added in Stored.
void ComposeTexts(const Inputs& in, Kind kind, bool lerp, Texts* texts) {
    const char* vertexDefines = in.tiled ? "#define TRN_TILED 1\n" : "";
    const char* fragment = in.tiled ? GR_SHADER_TRN_TILED_FRAG : GR_SHADER_TRN_REGULAR_FRAG;
    if (kind == KIND_BUMP) {
        vertexDefines =
            in.tiled ? "#define TRN_TILED 1\n#define TRN_SHINY 1\n" : "#define TRN_SHINY 1\n";
        fragment =
            in.tiled ? GR_SHADER_TRN_TILED_SHINY_BUMP_FRAG : GR_SHADER_TRN_REGULAR_SHINY_BUMP_FRAG;
    } else if (kind == KIND_PLAIN) {
        vertexDefines =
            in.tiled ? "#define TRN_TILED 1\n#define TRN_SHINY 2\n" : "#define TRN_SHINY 2\n";
        fragment = in.tiled ? GR_SHADER_TRN_TILED_SHINY_FRAG : GR_SHADER_TRN_REGULAR_SHINY_FRAG;
    }
    // The lerp form wins over the variant. TRN_DOUBLE needs a nonzero material variant and a kind
    // without shine, so a bump material gets no fragment define whatever the variant is.
    const char* fragmentDefines = lerp                              ? "#define TRN_LERP 1\n"
                                  : in.variant && kind <= KIND_GREY ? "#define TRN_DOUBLE 1\n"
                                                                    : "";
    GrProgramTextDefine(&texts->vertex, GR_SHADER_TRN_TERRAIN_VERT, vertexDefines);
    GrProgramTextDefine(&texts->fragment, fragment, fragmentDefines);
}

// The textures of a kind: the surface's, the light texture, then the cube
// map and the shiny texture (normal-mapped reflection); the cube map's
// place is one a collage code can name.
uint32_t Textures(const Inputs& in, Kind kind, HGrTexture shiny, HGrTexture cube,
                  HGrTexture out[6]) {
    // The order is the one the programs and layer tables count on. A tiled bump material fills all
    // six places: atlas 0 to 2, light 3, cube 4, shiny 5. A regular one has colour 0, light 1,
    // cube 2, shiny 3.
    uint32_t n = 0;
    if (in.tiled) {
        // The atlas is entered once per blend layer, because each layer samples it with its own
        // coordinates.
        out[n++] = in.atlas;
        out[n++] = in.atlas;
        out[n++] = in.atlas;
    } else {
        out[n++] = in.colour;
    }
    out[n++] = in.light;
    if (kind == KIND_BUMP || kind == KIND_PLAIN)
        out[n++] = cube;
    if (kind == KIND_BUMP)
        out[n++] = shiny;
    return n;
}

HGrMaterial Stored(const Inputs& in, Kind kind, HGrTexture shiny, HGrTexture cube) {
    Texts basic, grey;
    ComposeTexts(in, kind, false, &basic);
    // Two entries serve every kind; the three left over are for the grey pass.
    CGrMatFileWriter::Program programs[5] = {
        {0, GR_MATPROG_VERTEX, basic.vertex.Ptr()},
        {0, GR_MATPROG_FRAGMENT, basic.fragment.Ptr()},
    };
    uint32_t programCount = 2;
    if (kind == KIND_GREY) {
        // The grey pass goes halfway over the lit terrain by its alpha of
        // 0.5 (source alpha, inverse source alpha): drawn opaque it would
        // paint the terrain flat grey.
        static const uint32_t GREY_BLEND[5] = {1u << 19 | 1u << 20 | 1u << 27, 0, 5, 6, 1};
        // The grey pass draws the same geometry with the same vertex text, so only its fragment
        // program and blend states differ.
        programs[programCount++] = {1, GR_MATPROG_VERTEX, basic.vertex.Ptr()};
        programs[programCount++] = {1, GR_MATPROG_FRAGMENT, GR_SHADER_TRN_GREY_FRAG};
        // The render states are binary words that contain zeros, so this entry gives its size,
        // unlike the text programs.
        programs[programCount++] = {1, GR_MATPROG_RENDER_STATES,
                                    reinterpret_cast<const char*>(GREY_BLEND), sizeof(GREY_BLEND)};
    }
    // Indexed by tiled and then by Kind.
    static constexpr const char* NAMES[2][4] = {
        {"terrain regular", "terrain regular grey", "terrain regular shiny",
         "terrain regular reflection"},
        {"terrain tiled", "terrain tiled grey", "terrain tiled shiny", "terrain tiled reflection"},
    };
    HGrTexture textures[6];
    const uint32_t count = Textures(in, kind, shiny, cube, textures);
    // Marks which texture is the cube map. The bit must agree with the place Textures gives it: 4
    // on tiled chunks, 2 on regular ones.
    const uint32_t cubeMask =
        kind == KIND_BUMP || kind == KIND_PLAIN ? 1u << (in.tiled ? 4 : 2) : 0;
    const GrStoredMaterialDesc desc{NAMES[in.tiled][kind],
                                    count,
                                    cubeMask,
                                    SORT_ORDER,
                                    STORED_HEADER_FLAGS,
                                    in.tiled ? 4u : 2u,
                                    in.tiled ? TILED_LAYERS : REGULAR_LAYERS,
                                    programCount,
                                    programs};
    const uint32_t flags = kind == KIND_BUMP || kind == KIND_PLAIN ? SHINY_STORED_FLAGS : 0;
    // The result can be null, and the callers test it before falling back.
    return GrStoredMaterialCreate(desc, textures, flags);
}

HGrMaterialProgram TexMaterialProgram(uint32_t kind, const TArray<char>& text) {
    // The count leaves out the terminating null, so the text must hold at least that character; an
    // empty array would make the length wrap.
    return GrMaterialProgramCreate(kind, text.Count() - 1, text.Ptr(), PROGRAM_CONSTANT_COUNT,
                                   PROGRAM_CONSTANTS);
}

// The program material of a kind (basic in its program form, or shiny):
// one pass over the kind's textures.
HGrMaterial WithProgram(const Inputs& in, Kind kind, HGrTexture shiny, HGrTexture cube) {
    Texts texts;
    // The lerp form goes with the basic kind here, while Stored composes its texts without it.
    ComposeTexts(in, kind, kind == KIND_BASIC, &texts);
    HGrMaterialProgram pixel = TexMaterialProgram(GR_MATERIAL_PROGRAM_PIXEL, texts.fragment);
    HGrMaterialProgram vertex = TexMaterialProgram(GR_MATERIAL_PROGRAM_VERTEX, texts.vertex);
    HGrTexture textures[6];
    const uint32_t count = Textures(in, kind, shiny, cube, textures);
    // On tiled chunks the three atlas entries and the light texture use 0 to 3, as in Multipass.
    // On regular chunks the colour and light textures share 0.
    const int32_t texArray[6] = {0, in.tiled ? 1 : 0, in.tiled ? 2 : 0, in.tiled ? 3 : 0, 0, 0};
    const uint32_t frameBlend = 0;
    HGrMaterial material =
        GrMaterialCreateWithProgram(1, &pixel, &vertex, &count, textures, nullptr, texArray,
                                    nullptr, &frameBlend, PROGRAM_FLAGS, SORT_ORDER);
    // Ends this function's own references to the two programs, whether or not the material was
    // made. A failed creation is left to the gate in the callers.
    HandleClose(HandleFrom(pixel));
    HandleClose(HandleFrom(vertex));
    return material;
}

// Tiled chunks: the atlas layers and the light texture's shadow colour in
// one pass of four stages.
HGrMaterial Multipass(const Inputs& in) {
    const uint32_t bufferOp = 0, stageCount = 4;
    const uint32_t argMask[4] = {0x3, 0x3, 0x3, 0x3};
    const HGrTexture textures[4] = {in.atlas, in.atlas, in.atlas, in.light};
    const uint32_t colourOp[4] = {GR_TEXOP_LOAD, GR_TEXOP_BLEND_ALPHA, GR_TEXOP_BLEND_ALPHA,
                                  GR_TEXOP_BLEND_ALPHA};
    // Later stages keep the alpha that the first atlas layer loaded; their own alpha serves only
    // to blend their colour.
    const uint32_t alphaOp[4] = {GR_TEXOP_LOAD, GR_TEXOP_KEEP, GR_TEXOP_KEEP, GR_TEXOP_KEEP};
    const uint32_t lit = GR_TEXFLAG_OP_ARG_MODULATE | GR_TEXFLAG_ARG_COLOR_VERTEX;
    // The atlas stages are multiplied by the vertex colour and the light stage is not, the same
    // split as in TILED_LAYERS. The shadow colour therefore goes over the lit surface unchanged.
    const uint32_t texFlags[4] = {in.layerFlags | lit, in.layerFlags | lit, in.layerFlags | lit, 0};
    const int32_t texArray[4] = {0, 1, 2, 3};
    return GrMaterialCreateMultipass(1, &bufferOp, &stageCount, 4, argMask, textures, colourOp,
                                     alphaOp, texFlags, texArray, nullptr, MULTIPASS_FLAGS,
                                     SORT_ORDER);
}

// The fixed layers: the surface colour alone, unlit.
HGrMaterial Fixed(const Inputs& in) {
    // This is the end of the fallback chain: the callers return its result without a test. It uses
    // neither programs nor the light texture.
    const uint32_t f = in.layerFlags | FIXED_LAYER_FLAGS;
    if (in.tiled) {
        const HGrTexture t[3] = {in.atlas, in.atlas, in.atlas};
        const uint32_t op[3] = {GR_TEXOP_LOAD, GR_TEXOP_BLEND_ALPHA, GR_TEXOP_BLEND_ALPHA};
        const uint32_t flags[3] = {f, f, f};
        const int32_t arr[3] = {0, 1, 2};
        return GrMaterialCreate(3, t, op, flags, arr, nullptr, 0, SORT_ORDER);
    }
    const uint32_t op = GR_TEXOP_LOAD;
    return GrMaterialCreate(1, &in.colour, &op, &f, nullptr, nullptr, 0, SORT_ORDER);
}

// The overlay is added on top of the unlit surface. It must not be null; TrnTexMaterial sees to
// that by leaving mode 1 when there is no overlay.
HGrMaterial Overlay(const Inputs& in, HGrTexture overlay) {
    if (in.tiled) {
        const HGrTexture t[4] = {in.atlas, in.atlas, in.atlas, overlay};
        const uint32_t op[4] = {GR_TEXOP_LOAD, GR_TEXOP_BLEND_ALPHA, GR_TEXOP_BLEND_ALPHA,
                                GR_TEXOP_ADD};
        const uint32_t f[4] = {in.layerFlags, in.layerFlags, in.layerFlags, OVERLAY_LAYER_FLAGS};
        const int32_t arr[4] = {0, 1, 2, 3};
        const uint32_t xf[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0};
        return GrMaterialCreate(4, t, op, f, arr, xf, 0, SORT_ORDER);
    }
    const HGrTexture t[2] = {in.colour, overlay};
    const uint32_t op[2] = {GR_TEXOP_LOAD, GR_TEXOP_ADD};
    const uint32_t f[2] = {in.layerFlags, OVERLAY_LAYER_FLAGS};
    const uint32_t xf[2] = {0xFFFFFFFFu, 0};
    return GrMaterialCreate(2, t, op, f, nullptr, xf, 0, SORT_ORDER);
}

HGrMaterial Black(const Inputs& in, TrnTexturing* texturing) {
    // Made on the first black chunk and kept in the texturing object for the rest;
    // TrnTexturingDestroy closes it.
    if (!texturing->black)
        texturing->black = GrTextureCreateSolid(0);
    if (in.tiled) {
        const HGrTexture t[4] = {in.atlas, in.atlas, in.atlas, texturing->black};
        const uint32_t op[4] = {GR_TEXOP_LOAD, GR_TEXOP_BLEND_ALPHA, GR_TEXOP_BLEND_ALPHA,
                                GR_TEXOP_MODULATE};
        // The last layer multiplies the surface by 0, so the chunk comes out black whatever the
        // atlas holds.
        const uint32_t f[4] = {in.layerFlags, in.layerFlags, in.layerFlags, BLACK_LAYER_FLAGS};
        const int32_t arr[4] = {0, 1, 2, 3};
        return GrMaterialCreate(4, t, op, f, arr, nullptr, 0, SORT_ORDER);
    }
    const HGrTexture t[2] = {in.colour, texturing->black};
    const uint32_t op[2] = {GR_TEXOP_LOAD, GR_TEXOP_MODULATE};
    const uint32_t f[2] = {in.layerFlags, BLACK_LAYER_FLAGS};
    return GrMaterialCreate(2, t, op, f, nullptr, nullptr, 0, SORT_ORDER);
}

// The basic material: with programs, the program material, the tiled
// multipass and the fixed layers in turn, each program way validated once;
// without, the stored material.
HGrMaterial Basic(TrnTexturing* texturing, const Inputs& in, uint32_t caps, TrnRecipe* built) {
    uint32_t* enable = texturing->programEnable;
    // Without program support the stored material is the one way tried before the fixed layers.
    if (!(caps & TRN_CAP_PROGRAMS)) {
        if (HGrMaterial material = Stored(in, KIND_BASIC, nullptr, nullptr)) {
            *built = TRN_RECIPE_STORED;
            return material;
        }
    } else {
        const uint32_t program = in.tiled ? TRN_PROGRAM_TILED : TRN_PROGRAM_REGULAR;
        // The enable word is tested before building, so a way that has been turned off costs no
        // creation for later chunks. Both capability bits are needed as well.
        if (enable[program] && (caps & TRN_CAP_PIXEL) && (caps & TRN_CAP_BASIC_PROGRAM)) {
            HGrMaterial material = WithProgram(in, KIND_BASIC, nullptr, nullptr);
            // The gate gets the address of both the enable word and the material, so either may
            // change in the call. After a false result the local handle is left alone and the next
            // way is tried.
            if (GrProgramGatePass(&enable[program], &material)) {
                *built = TRN_RECIPE_PROGRAM;
                return material;
            }
        }
        // Regular chunks have no multipass form, so when their program is refused they go straight
        // to the fixed layers.
        if (in.tiled && enable[TRN_PROGRAM_MULTIPASS]) {
            HGrMaterial material = Multipass(in);
            if (GrProgramGatePass(&enable[TRN_PROGRAM_MULTIPASS], &material)) {
                *built = TRN_RECIPE_MULTIPASS;
                return material;
            }
        }
    }
    *built = TRN_RECIPE_FIXED;
    return Fixed(in);
}

// A shiny recipe of a kind: the program material under its enable word
// with programs, else the stored one; null when neither is had.
HGrMaterial Shiny(TrnTexturing* texturing, const Inputs& in, uint32_t caps, Kind kind,
                  HGrTexture cube) {
    // Only the bump kind samples this texture. When TrnTexSetShiny has loaded none, a solid one is
    // made here and stays with the texturing object.
    if (kind == KIND_BUMP && !texturing->shiny)
        texturing->shiny = GrTextureCreateSolid(in.tiled ? SOLID_SHINY_TILED : SOLID_SHINY_REGULAR);
    if (!(caps & TRN_CAP_PROGRAMS))
        return Stored(in, kind, texturing->shiny, cube);
    // A reference, so that what the gate writes reaches the shared word and holds for the chunks
    // that follow.
    uint32_t& enable =
        texturing
            ->programEnable[kind == KIND_BUMP ? TRN_PROGRAM_SHINY_BUMP : TRN_PROGRAM_SHINY_PLAIN];
    if (!enable)
        return nullptr;
    HGrMaterial material = WithProgram(in, kind, texturing->shiny, cube);
    return GrProgramGatePass(&enable, &material) ? material : nullptr;
}

bool ShinyApplies(const TrnTerrain* terrain, const TrnChunk* chunk) {
    const TrnTexState& tex = terrain->tex;
    // Shine needs a nonzero strength and a shinyHeight not below the negated m_zMax. For a chunk
    // with m_zMax 100, heights of -100 and above apply and -150 does not.
    return tex.hasShine && tex.shine.shinyStrength != 0.0f &&
           !(tex.shine.shinyHeight < -chunk->m_zMax);
}

void TexMaterialSetConstant(const char* name, const float value[4]) {
    GrDeviceSetConstant(nullptr, GrConstantGetIndex(name), value);
}

}  // namespace

void TrnTexSetCubeMapProc(TrnCubeMapProc proc) {
    // Takes effect for materials made from now on; this call does not rebuild those that already
    // have a cube map.
    s_cubeMapProc = proc;
}

TrnCubeMapProc TrnTexGetCubeMapProc() {
    return s_cubeMapProc;
}

// The recipe from TrnTexChooseRecipe is a request. Where a way fails, *built is overwritten with
// the one really made, so the caller must read it after the call. TRN_RECIPE_SHINY itself is not
// reported: it ends as bump, plain or one of the basic recipes.
HGrMaterial TrnTexMaterial(TrnTexturing* texturing, const TrnTerrain* terrain,
                           const TrnChunk* chunk, HGrTexture colour, HGrTexture light,
                           TrnRecipe* built) {
    const bool tiled = chunk->FlagTest(CHUNK_FLAG_TILED);
    const TrnTexState& tex = terrain->tex;
    const Inputs in{tiled,
                    TrnTexLayerFlags(tex.texQuality),
                    tex.materialVariant,
                    texturing->tileSet.atlas.texture,
                    colour,
                    light};
    // With no device the capability word is 0, which leads the basic material to its stored form.
    const uint32_t caps = GrDeviceExists() ? GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) : 0;
    uint32_t mode = tex.displayMode;
    if (mode == 1 && !texturing->overlay)
        mode = 0;  // no overlay to show
    const bool shiny = ShinyApplies(terrain, chunk);
    *built = TrnTexChooseRecipe(mode, tiled, caps, shiny, texturing->programEnable);
    switch (*built) {
        case TRN_RECIPE_OVERLAY:
            return Overlay(in, texturing->overlay);
        case TRN_RECIPE_BLACK:
            return Black(in, texturing);
        case TRN_RECIPE_STORED_GREY:
            if (HGrMaterial material = Stored(in, KIND_GREY, nullptr, nullptr))
                return material;
            *built = TRN_RECIPE_FIXED;
            return Fixed(in);
        case TRN_RECIPE_SHINY: {
            const Coord3f corner{chunk->m_origin.x, chunk->m_origin.y, chunk->m_zMax};
            // The callback gets the chunk's origin at height m_zMax. The cube map it returns is
            // not closed here.
            HGrTexture cube = s_cubeMapProc ? s_cubeMapProc(corner) : nullptr;
            // Bump needs a texture quality above 2. At lower quality, or when the bump material is
            // refused, the plain reflection is tried with the same cube map.
            if (cube && tex.texQuality > 2) {
                if (HGrMaterial material = Shiny(texturing, in, caps, KIND_BUMP, cube)) {
                    *built = TRN_RECIPE_SHINY_BUMP;
                    return material;
                }
            }
            if (cube) {
                if (HGrMaterial material = Shiny(texturing, in, caps, KIND_PLAIN, cube)) {
                    *built = TRN_RECIPE_SHINY_PLAIN;
                    return material;
                }
            }
            return Basic(texturing, in, caps, built);
        }
        default:
            // Basic does not follow the requested recipe: it goes through its ways again by
            // capability and enable word, and sets *built itself.
            return Basic(texturing, in, caps, built);
    }
}

void TrnTexShineConstants(const TrnShine& shine, float out[TRN_SHINE_CONSTS][4]) {
    // The height, nScale and const0 rows set just their first component below, so the other three
    // rely on this zeroing.
    std::memset(out, 0, sizeof(float) * 4 * TRN_SHINE_CONSTS);
    // The programs get the reciprocal: a scale of 4 is sent as 0.25 in all four components. A
    // scale of 0 is sent as 0 to avoid the division.
    const float scale = shine.shinyScale != 0.0f ? 1.0f / shine.shinyScale : 0.0f;
    for (uint32_t c = 0; c < 4; ++c) {
        out[TRN_CONST_SHINY_SCALE][c] = scale;
        out[TRN_CONST_SHINY_STRENGTH][c] = shine.shinyStrength;
        out[TRN_CONST_SHINY_STEP][c] = SHINE_STEP[c];
    }
    // A height of 0 would divide by zero: the shine is then full everywhere.
    out[TRN_CONST_SHINY_HEIGHT][0] =
        shine.shinyHeight != 0.0f ? -1.0f / (2.0f * shine.shinyHeight) : 0.0f;
    out[TRN_CONST_NSCALE][0] = shine.nScale;
    out[TRN_CONST_CONST0][0] = 1.0f;
}

void TrnTexSetShiny(TrnTerrain* terrain, const char16_t* textureName, const TrnShine& shine) {
    ASSERT_TEXT(terrain && terrain->type == TERRAIN_TYPE_CLIENT, "a client terrain");
    TrnTexState& tex = terrain->tex;
    // Stays set from here on, even with a null name. To turn the shine off, pass a strength of 0,
    // which ShinyApplies rejects.
    tex.hasShine = true;
    tex.shine = shine;
    // A caller may pass the terrain's own stored path to load it again. Trimming the array first
    // would then wipe the name being copied, so the stored path is left as it is.
    if (textureName != tex.shinePath.Ptr()) {
        // A null or empty name leaves the path empty, which below means no texture to load.
        const uint32_t chars = textureName ? std::char_traits<char16_t>::length(textureName) : 0;
        tex.shinePath.Trim(0);
        if (chars)
            tex.shinePath.Append(textureName, chars + 1);
    }
    if (TrnTexturing* texturing = terrain->texturing) {
        // The old texture is closed after the new one has been loaded and stored, so
        // texturing->shiny does not hold a closed handle at any point.
        HGrTexture old = texturing->shiny;
        texturing->shiny = tex.shinePath.Count() ? GrTextureLoad(tex.shinePath.Ptr(), 0) : nullptr;
        if (old)
            HandleClose(HandleFrom(old));
    }
    // The constants belong to the device, so without one there is nothing to set; tex.shine still
    // keeps the values.
    if (GrDeviceExists()) {
        float values[TRN_SHINE_CONSTS][4];
        TrnTexShineConstants(shine, values);
        for (uint32_t i = 0; i < TRN_SHINE_CONSTS; ++i)
            TexMaterialSetConstant(TRN_SHINE_CONST_NAMES[i], values[i]);
    }
    // The new strength or height can change which chunks ShinyApplies accepts, so the chunks in
    // the window need new materials. A window with no width or height is skipped.
    if (terrain->update) {
        const uint32_t* w = terrain->update->window;
        if (w[2] > w[0] && w[3] > w[1])
            TrnUpdateRefreshRect(terrain, TrnChunkRect{w[0], w[1], w[2], w[3]}, 0);
    }
}

void TrnTexSetLightConstants(const uint8_t ambient[3], float s, const uint8_t diffuse[3], float k,
                             const Coord3f& sun) {
    // Returning before the static lookups also means that they first run when a device exists.
    if (!GrDeviceExists())
        return;
    // Looked up on the first call that gets this far and kept, unlike the shine constants, whose
    // names are looked up each time they are set.
    static const uint32_t s_ambient = GrConstantGetIndex("lightAmbient");
    static const uint32_t s_diffusePlusAmbient = GrConstantGetIndex("lightDiffusePlusAmbient");
    float a[4], d[4];
    // Fills both vectors together: the ambient term alone in a, and the value for the diffuse plus
    // ambient constant in d.
    TrnTexLightConstants(ambient, s, diffuse, k, sun, a, d);
    GrDeviceSetConstant(nullptr, s_ambient, a);
    GrDeviceSetConstant(nullptr, s_diffusePlusAmbient, d);
}
