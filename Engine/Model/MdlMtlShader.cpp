// Shader, stage and multipass materials of models, and the built-in
// materials (see MdlMtlShader.h).
#include "Engine/Model/MdlMtlShader.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrMatFile.h"
#include "Engine/Gr/GrStage.h"
#include "Engine/Model/MdlMaterial.h"
#include "Engine/Model/MdlShaders.inc"

#include <algorithm>
#include <cstring>
#include <new>

// Turns a model's texture layers into a graphics material by one of several routes: the shared
// glow program, a serialized built-in material, or texture stages collected in Stages.
// MdlTexCreateShaderMaterial chooses among these from the device capabilities and the layer count,
// while the multipass and detail builders are separate entries that answer null for layers of
// another shape. The routes end in Accepted, which asks the device before a material is handed
// out. MdlTexShaderInit has to run before the glow route can work; the built-in writers are made
// on first request, and MdlTexShaderShutdown releases both.
const char* const MDLTEX_GLOW_CONSTANTS[MDLTEX_GLOW_CONSTANT_COUNT] = {
    "grConstColor", "mdlGlowExtrude", "grCamera",     "mdlGlowAnim",  "mdlGlowColor", "grZhot",
    "grViewProjT0", "grViewProjT1",   "grViewProjT2", "grViewProjT3", "grOne",        "grHalf",
};

namespace {

constexpr uint32_t SORT_OPAQUE = 2;
constexpr uint32_t BUFFER_OP_REPLACE = 0;
constexpr uint32_t BUFFER_OP_BLEND = 7;
constexpr uint32_t PROGRAM_MATERIAL_FLAGS = 0x1800000;
// Creation flags a serialized material refuses (GrMaterialCreateFromMemory).
constexpr uint32_t SERIALIZED_REFUSED_FLAGS = 0x718418;
constexpr uint32_t TEXFLAGS_DOUBLE = 0x22;
constexpr uint32_t TEXFLAGS_STAGE_CLEARED = 0x7B;
constexpr uint32_t TEXFLAGS_MULTIPASS_CLEARED = 0x4007B;
// Contains the two bits of TEXFLAGS_DOUBLE, so a layer left out by this mask also counts as a
// doubling one in the multipass builder.
constexpr uint32_t TEXFLAGS_MULTIPASS_SKIPPED = 0x200022;
constexpr uint32_t TEXFLAGS_STAGE_CARRIED = 0x80000;
// Bounds the stages of a whole material, not of one pass. The largest case is the stage builder
// with four layers: 1 + 2 + 2 = 5 stages.
constexpr uint32_t MAX_STAGES = 8;
constexpr uint32_t MAX_COORD_SETS = 8;

HGrMaterialProgram s_glow = nullptr;
// Indexed by built-in and then lighting mode. A slot stays null until its bytes are first asked
// for, and the byte pointers given out come from these writers, so they are not for use after
// shutdown.
CGrMatFileWriter* s_builtins[MDLTEX_BUILTINS][2] = {};

// Whether the device takes the material's data; a material that waits for
// its textures answers through its twin that does not wait.
template <class Make>
HGrMaterial Accepted(uint32_t flags, Make make) {
    // The make callback can run twice, once for the material and once for the twin, so it has to
    // build the same thing from the flags each time.
    if (!GrDeviceExists())
        return nullptr;
    HGrMaterial material = make(flags);
    if (!material)
        return nullptr;
    bool ok = false;
    if (flags & GR_MATERIAL_WAIT_TEXTURES) {
        HGrMaterial twin = make(flags & ~GR_MATERIAL_WAIT_TEXTURES);
        ok = twin && GrDeviceValidateMaterial(nullptr, twin);
        if (twin)
            HandleClose(HandleFrom(twin));
    } else {
        ok = GrDeviceValidateMaterial(nullptr, material);
    }
    if (!ok) {
        HandleClose(HandleFrom(material));
        return nullptr;
    }
    return material;
}

// Zero without a device makes both capability tests fail, which sends the shader builder to the
// stage path, where Accepted answers null.
uint32_t DeviceCaps() {
    return GrDeviceExists() ? GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) : 0;
}

uint32_t ModulateOp() {
    return ModelGetLightingMode() == 1 ? GR_TEXOP_MODULATE_2X : GR_TEXOP_MODULATE;
}

// The stages of one multipass material, pass by pass.
struct Stages {
    // The arrays from argMask on are flat over all passes and share the index total; stageCount
    // says how many entries belong to each pass. With counts 1, 2, 2 the second pass owns entries
    // 1 and 2.
    uint32_t passCount = 0;
    uint32_t bufferOp[MAX_STAGES] = {};
    uint32_t stageCount[MAX_STAGES] = {};
    uint32_t total = 0;
    uint32_t argMask[MAX_STAGES] = {};
    HGrTexture textures[MAX_STAGES] = {};
    uint32_t colorOp[MAX_STAGES] = {};
    uint32_t alphaOp[MAX_STAGES] = {};
    uint32_t texFlags[MAX_STAGES] = {};
    int32_t texArray[MAX_STAGES] = {};
    uint32_t texTransform[MAX_STAGES] = {};

    void Pass(uint32_t op) {
        bufferOp[passCount++] = op;
    }
    // A stage of the current pass from layer k.
    void Stage(const MdlShaderLayers& l, uint32_t k, uint32_t args, uint32_t colour, uint32_t alpha,
               uint32_t flags) {
        ASSERT(passCount && total < MAX_STAGES && "the builders stay within their stages");
        argMask[total] = args;
        textures[total] = l.textures[k];
        colorOp[total] = colour;
        alphaOp[total] = alpha;
        texFlags[total] = flags;
        texArray[total] = l.texArray[k];
        texTransform[total] = l.texTransform[k];
        ++stageCount[passCount - 1];
        ++total;
    }
    // The graphics core takes multipass stages only over coordinate sets
    // 0..n-1 without a gap; layers from a file may name any.
    bool DenseSets() const {
        uint32_t bits = 0, range = 0;
        for (uint32_t i = 0; i < total; ++i) {
            if (texArray[i] < 0)
                continue;
            if (texArray[i] >= int32_t(MAX_COORD_SETS))
                return false;
            // Sets 0, 1, 1 give bits 3 and range 2, and 3 equals (1 << 2) - 1, so they pass; sets
            // 0 and 2 give bits 5 against 7 and fail. With no sets at all, 0 equals 0 and the
            // stages pass.
            bits |= 1u << texArray[i];
            range = std::max(range, uint32_t(texArray[i]) + 1);
        }
        return bits == (1u << range) - 1;
    }
    HGrMaterial Create(uint32_t flags, uint32_t sortOrder) const {
        if (!DenseSets())
            return nullptr;
        return Accepted(flags, [&](uint32_t f) {
            return GrMaterialCreateMultipass(passCount, bufferOp, stageCount, total, argMask,
                                             textures, colorOp, alphaOp, texFlags, texArray,
                                             texTransform, f, sortOrder);
        });
    }
};

// The buffer operation of a later stage pass: the layer's own, its add
// (3) read as 4.
uint32_t LayerPassOp(uint32_t texOp) {
    return texOp == GR_TEXOP_ADD ? 4 : texOp;
}

uint32_t LayerAlphaOp(uint32_t texOp) {
    return texOp == GR_TEXOP_BLEND_ALPHA ? 21 : 16;
}

CGrMatFileWriter* BuiltinWriter(uint32_t builtin, uint32_t mode) {
    const bool tint = builtin == MDLTEX_BUILTIN_DETAIL_TINT;
    const bool translucent = builtin != MDLTEX_BUILTIN_DETAIL;
    const uint32_t count = tint ? 3 : 2;
    // Placement new over MEM_ALLOC memory: the writer must be ended by an explicit destructor call
    // and MemFree, as MdlTexShaderShutdown does, not by delete.
    auto* writer = new (MEM_ALLOC(sizeof(CGrMatFileWriter), 0)) CGrMatFileWriter;
    GrMatHeader header{};
    header.texArrayRange = count;
    header.sortOrder = translucent ? GR_SORT_TRANSLUCENT : SORT_OPAQUE;
    header.flags = 0x2 | (translucent ? GR_MATHDR_TRANSLUCENT : 0);  // reads the vertex colour
    header.textureCount = count;
    for (uint32_t& mask : header.textureMask)
        mask = (1u << count) - 1;
    writer->AddHeader(header, 10);  // collage code 10: no cube texture among the first four
    // What a back end that folds layers draws instead: T0 modulated by the
    // vertex colour (doubled in mode 1; serialized flags 0x2 or 0x200000
    // with 0x10), T1 added whole (the weight m needs a program), T2
    // modulating at twice (serialized op 13).
    const uint32_t ops[3] = {0, 3, 13};
    const uint32_t flags[3] = {(mode == 1 ? 0x200000u : 0x2u) | 0x10, 0, 0};
    const int32_t texArray[3] = {0, 1, 2};
    const uint32_t none[3] = {GR_STAGE_NONE, GR_STAGE_NONE, GR_STAGE_NONE};
    const uint32_t textures[3] = {0, 1, 2};
    writer->AddLayers(count, ops, flags, texArray, none, textures);
    const CGrMatFileWriter::Program programs[2] = {
        {0, GR_MATPROG_VERTEX, MdlTexBuiltinVertexText()},
        {0, GR_MATPROG_FRAGMENT, MdlTexBuiltinFragmentText(builtin, mode)},
    };
    writer->AddPrograms(2, programs);
    return writer;
}

HGrMaterial Builtin(uint32_t builtin, const MdlShaderLayers& l, uint32_t flags) {
    const uint8_t* bytes = nullptr;
    uint32_t size = 0;
    if (!MdlTexBuiltinMaterialBytes(builtin, ModelGetLightingMode(), &bytes, &size))
        return nullptr;
    const uint32_t count = builtin == MDLTEX_BUILTIN_DETAIL_TINT ? 3 : 2;
    // Bits that creation from memory refuses are dropped here, or a caller's flag would cost the
    // whole material.
    return Accepted(flags & ~SERIALIZED_REFUSED_FLAGS, [&](uint32_t f) {
        return GrMaterialCreateFromMemory(size, bytes, count, l.textures, 0, nullptr, f);
    });
}

}  // namespace

// Layer 0 is in none of these stages; the first pass draws layer 1, and each further pass pairs
// one later layer with layer 1 again. Fewer than two layers give null, because layer 1 is read in
// every case.
HGrMaterial MdlTexCreateStageMaterial(const MdlShaderLayers& l, uint32_t flags, uint32_t sortOrder,
                                      uint32_t effectFlags, bool key1) {
    if (l.count < 2)
        return nullptr;
    // The first pass may overwrite the target only when the material sorts as opaque and is not a
    // translucent variant; otherwise it must blend with what is there.
    const uint32_t firstOp =
        sortOrder == SORT_OPAQUE && !key1 ? BUFFER_OP_REPLACE : BUFFER_OP_BLEND;
    const bool mark = effectFlags & 1;
    Stages s;
    s.Pass(firstOp);
    if (l.count == 2) {
        s.Stage(l, 1, 0x603, GR_TEXOP_MODULATE_2X, GR_TEXOP_MODULATE_2X, l.texFlags[1]);
        return s.Create(flags, sortOrder);
    }
    s.Stage(l, 1, 0xC03, ModulateOp(), GR_TEXOP_MODULATE_2X, l.texFlags[1]);
    // Layers 3 and 4 each add a pass over layer 2 again; the mark goes to
    // the last of them.
    const uint32_t last = l.count >= 4 ? 3 : 2;
    // Three layers run this once, for k = 2, giving 3 stages in 2 passes; four run it for k = 2
    // and 3, giving 5 stages in 3 passes. Layers beyond the fourth are not read.
    for (uint32_t k = 2; k <= last; ++k) {
        const bool marked = mark && k == last;
        s.Pass(LayerPassOp(l.texOp[k]));
        s.Stage(l, k, marked ? 0x303 : 3, marked ? GR_TEXOP_MODULATE : GR_TEXOP_LOAD,
                LayerAlphaOp(l.texOp[k]), l.texFlags[k] | TEXFLAGS_STAGE_CARRIED);
        s.Stage(l, 1, 2, GR_TEXOP_KEEP, GR_TEXOP_MODULATE_2X,
                l.texFlags[1] | TEXFLAGS_STAGE_CARRIED);
    }
    return s.Create(flags, sortOrder);
}

// Once a glow or built-in route is chosen its result is final: a null from it is returned and not
// retried with stages. Stages serve devices without pixel shaders, and layer sets that no other
// route takes, such as three layers on a device with the programs bit.
HGrMaterial MdlTexCreateShaderMaterial(const MdlShaderLayers& l, uint32_t flags, uint32_t sortOrder,
                                       uint32_t effectFlags, bool key1) {
    const uint32_t caps = DeviceCaps();
    if (caps & MDLTEX_CAPS_PIXEL_SHADERS) {
        if ((caps & MDLTEX_CAPS_PROGRAMS) && l.count == 2) {
            if (!s_glow)
                return nullptr;
            const uint32_t textureCount = 2;
            const uint32_t frameBlend =
                sortOrder == SORT_OPAQUE && !key1 ? BUFFER_OP_REPLACE : BUFFER_OP_BLEND;
            return Accepted(flags | PROGRAM_MATERIAL_FLAGS, [&](uint32_t f) {
                return GrMaterialCreateWithProgram(1, &s_glow, nullptr, &textureCount, l.textures,
                                                   l.texFlags, l.texArray, l.texTransform,
                                                   &frameBlend, f, sortOrder);
            });
        }
        if (!(caps & MDLTEX_CAPS_PROGRAMS)) {
            if (l.count == 2)
                return Builtin(sortOrder == SORT_OPAQUE && !key1 ? MDLTEX_BUILTIN_DETAIL
                                                                 : MDLTEX_BUILTIN_DETAIL_ALPHA,
                               l, flags);
            // The tint has bytes for lighting mode 1 alone, so in mode 0 such layers go on to the
            // stages.
            if (l.count == 3 && l.texOp[2] == GR_TEXOP_MODULATE_2X && ModelGetLightingMode() == 1)
                return Builtin(MDLTEX_BUILTIN_DETAIL_TINT, l, flags);
        }
    }
    return MdlTexCreateStageMaterial(l, flags, sortOrder, effectFlags, key1);
}

HGrMaterial MdlTexCreateMultipassMaterial(const MdlShaderLayers& l, uint32_t flags,
                                          uint32_t sortOrder) {
    if (!l.count || l.count > 4)
        return nullptr;
    const uint32_t first = l.texOp[0];
    if (first != 0 && first != 1 && first != 2 && first != 7 && first != 8)
        return nullptr;
    bool doubled = false;
    // Both checks need the whole list before a stage is built: an unfit later layer rejects the
    // material, and a doubling layer anywhere changes the first stage, even if that layer gets no
    // stage itself.
    for (uint32_t k = 0; k < l.count; ++k) {
        if (k && l.texOp[k] != GR_TEXOP_MODULATE && l.texOp[k] != GR_TEXOP_MODULATE_2X)
            return nullptr;
        doubled = doubled || (l.texFlags[k] & TEXFLAGS_DOUBLE) == TEXFLAGS_DOUBLE;
    }
    Stages s;
    s.Pass(BUFFER_OP_BLEND);
    // A first operation other than 0 swaps bit 0x20 for 2: doubled with operation 0 gives 0x621,
    // not doubled with operation 7 gives 0x203.
    s.Stage(l, 0, (doubled ? 0x601 : 0x201) | (first ? 2 : 0x20),
            doubled ? ModulateOp() : GR_TEXOP_LOAD, GR_TEXOP_MODULATE,
            l.texFlags[0] & ~TEXFLAGS_MULTIPASS_CLEARED);
    for (uint32_t k = 1; k < l.count; ++k) {
        if ((l.texFlags[k] & TEXFLAGS_MULTIPASS_SKIPPED) != TEXFLAGS_MULTIPASS_SKIPPED)
            s.Stage(l, k, 1, l.texOp[k], GR_TEXOP_KEEP,
                    l.texFlags[k] & ~TEXFLAGS_MULTIPASS_CLEARED);
    }
    return s.Create(flags, MdlTexSortOrder(sortOrder, first));
}

HGrMaterial MdlTexCreateDetailMaterial(const MdlShaderLayers& l, uint32_t flags,
                                       uint32_t sortOrder) {
    if (l.count != 2 || l.texOp[0] != GR_TEXOP_LOAD || l.texOp[1] != 5 ||
        (l.texFlags[1] & TEXFLAGS_DOUBLE) != TEXFLAGS_DOUBLE)
        return nullptr;
    Stages s;
    s.Pass(BUFFER_OP_BLEND);
    // The detail layer goes first although it is layer 1, because the stage after it blends the
    // base layer over its result.
    s.Stage(l, 1, 0xC03, ModulateOp(), GR_TEXOP_LOAD, l.texFlags[1] & ~TEXFLAGS_STAGE_CLEARED);
    s.Stage(l, 0, 9, 19, GR_TEXOP_LOAD, l.texFlags[0] & ~TEXFLAGS_STAGE_CLEARED);
    return s.Create(flags, MdlTexSortOrder(sortOrder, 0));
}

bool MdlTexBuiltinMaterialBytes(uint32_t builtin, uint32_t lightingMode, const uint8_t** bytes,
                                uint32_t* size) {
    // Keeps both indices inside s_builtins, whose second dimension is 2. On false, bytes and size
    // are left unwritten.
    if (builtin >= MDLTEX_BUILTINS || lightingMode > 1 ||
        (builtin == MDLTEX_BUILTIN_DETAIL_TINT && lightingMode != 1))
        return false;
    CGrMatFileWriter*& writer = s_builtins[builtin][lightingMode];
    if (!writer)
        writer = BuiltinWriter(builtin, lightingMode);
    *bytes = writer->Bytes();
    *size = writer->Size();
    return true;
}

const char* MdlTexBuiltinFragmentText(uint32_t builtin, uint32_t lightingMode) {
    switch (builtin) {
        case MDLTEX_BUILTIN_DETAIL:
            return lightingMode == 1 ? GR_SHADER_MODEL_DETAIL2X_FRAG : GR_SHADER_MODEL_DETAIL_FRAG;
        case MDLTEX_BUILTIN_DETAIL_ALPHA:
            return lightingMode == 1 ? GR_SHADER_MODEL_DETAIL_ALPHA2X_FRAG
                                     : GR_SHADER_MODEL_DETAIL_ALPHA_FRAG;
        case MDLTEX_BUILTIN_DETAIL_TINT:
            return lightingMode == 1 ? GR_SHADER_MODEL_DETAIL_TINT2X_FRAG : nullptr;
        default:
            return nullptr;
    }
}

const char* MdlTexBuiltinVertexText() {
    return GR_SHADER_MODEL_LAYERS_VERT;
}

const char* MdlTexGlowProgramText() {
    return GR_SHADER_MODEL_GLOW_FRAG;
}

HGrMaterialProgram MdlTexGlowProgram() {
    return s_glow;
}

void MdlTexShaderInit() {
    ASSERT(!s_glow && "the glow program is created once");
    const char* text = MdlTexGlowProgramText();
    s_glow = GrMaterialProgramCreate(GR_MATERIAL_PROGRAM_PIXEL, uint32_t(std::strlen(text)), text,
                                     MDLTEX_GLOW_CONSTANT_COUNT, MDLTEX_GLOW_CONSTANTS);
}

void MdlTexShaderShutdown() {
    // Works without an earlier init, and clears the handle and the slots so that init can run
    // again and writers are rebuilt on demand.
    if (s_glow)
        HandleClose(HandleFrom(s_glow));
    s_glow = nullptr;
    for (auto& modes : s_builtins) {
        for (CGrMatFileWriter*& writer : modes) {
            if (writer) {
                writer->~CGrMatFileWriter();
                MemFree(writer);
            }
            writer = nullptr;
        }
    }
}
