// The material objects' base, their array and the device's cache.
#include "Engine/Gr/Gles3/GlesMaterial.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Gles3/GlesShaderBinary.h"
#include "Engine/Gr/Gles3/GlesShaderGen.h"
#include "Engine/Gr/Gles3/GlesShaderStage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// Keeps one object per material id and turns a begun pass plus a draw's format, flags and light
// counts into a GL program in use. GlesMaterialBeginPass stores what the pass draws with in the
// device's selection; GlesMaterialSelectForDraw then reuses the selected program record or has
// SelectProgram find, link and locate one, and sends the material's named constants. Programs sit
// in a map shared by the device's materials, so an object's death leaves them alive. The selection
// points into that map and at the material, so whatever removes either must clear the selection
// too.
CGlesMaterial::CGlesMaterial(GlContext* context, uint32_t materialId)
    : m_context(context), m_materialId(materialId) {
    auto& array = GlesMaterials(context).shaderArray;
    // The array grows to the next multiple of 64 above the id, with null in the new slots: id 70
    // gives (70 / 64 + 1) * 64 = 128.
    if (materialId >= array.size())
        array.resize((materialId / 64 + 1) * 64, nullptr);
    ASSERT_TEXT(!array[materialId], "one object per material id");
    array[materialId] = this;
}

CGlesMaterial::~CGlesMaterial() {
    GlMaterials& materials = *m_context->materials;
    ASSERT_TEXT(materials.shaderArray[m_materialId] == this,
                "m_context->shaderArray[m_shaderId] == this");
    materials.shaderArray[m_materialId] = nullptr;
    // The whole selection goes, since it also holds pointers obtained from this object. The
    // program in use is forgotten with it, so the next draw calls glUseProgram again.
    if (materials.selected.material == this)
        materials.selected = {};
}

GlesProgram& CGlesMaterial::Program(GLuint fragment, GLuint vertex, uint32_t samplerCount,
                                    uint32_t attributeFvf) {
    const GlesProgramKey key{fragment, vertex, attributeFvf};
    // Notes the pair for ProgramCount even when another material has already linked it.
    if (std::find(m_used.begin(), m_used.end(), key) == m_used.end())
        m_used.push_back(key);
    GlMaterials& materials = *m_context->materials;
    auto it = materials.programs.find(key);
    if (it != materials.programs.end())
        return it->second;
    CGlesShaderCache& cache = materials.cache;
    GlesProgram record;
    // A shader name of 0 on either side skips linking and leads to the default program below.
    record.program = fragment && vertex ? cache.Link(vertex, fragment, attributeFvf) : 0;
    if (record.program) {
        const GrGlApi& gl = GrGlApiGet();
        // glUniform1i writes to the program in use, so the new program must be current before its
        // samplers are set. The selection records the switch, or a later draw would wrongly skip
        // its own glUseProgram.
        gl.glUseProgram(record.program);
        materials.selected.program = record.program;
        char name[16];
        // Sampler s_tex0 reads unit 0, s_tex1 unit 1 and so on, for 16 at most. These bindings
        // never change afterwards, so setting them once per program is enough.
        for (uint32_t i = 0; i < samplerCount && i < 16; ++i) {
            std::snprintf(name, sizeof name, "s_tex%u", i);
            const GLint location = gl.glGetUniformLocation(record.program, name);
            if (location >= 0)
                gl.glUniform1i(location, GLint(i));
        }
        const GLint depth = gl.glGetUniformLocation(record.program, "s_fragmentDepth");
        if (depth >= 0)
            gl.glUniform1i(depth, GLES_DEPTH_UNIT);
        const GLuint block = gl.glGetUniformBlockIndex(record.program, "GlFragmentRenderState");
        if (block != GL_INVALID_INDEX)
            gl.glUniformBlockBinding(record.program, block, 0);
        record.uniforms = std::make_shared<GlesUniformCache>();
    } else {
        // A pair that failed gets a record too, so it is not linked again at every draw. Such
        // records name the same GL program and must share one uniform cache: with separate ones, a
        // value sent through one record would leave the others out of date.
        record.program = cache.DefaultProgram();
        if (!materials.defaultUniforms)
            materials.defaultUniforms = std::make_shared<GlesUniformCache>();
        record.uniforms = materials.defaultUniforms;
    }
    // References into an unordered_map survive later insertions, which lets the selection keep a
    // pointer to the record until it is erased.
    return materials.programs.emplace(key, std::move(record)).first->second;
}

// The values go to the program in use, so the caller must have made the cache's program current
// first.
void GlesUniformSend(GlesUniformCache* cache, GLint location, uint32_t count, const float* values) {
    if (location < 0 || !count)
        return;
    const auto first = uint32_t(location);
    // A run is cached only if it fits whole: location 250 with 6 registers ends at 256 and is
    // compared, while with 7 it bypasses the cache.
    if (cache && first + count <= GLES_UNIFORM_CACHED) {
        float* cached = cache->values[first];
        // Compares bits, 16 bytes per register, so 0.0 and -0.0 count as different and are sent.
        if (std::memcmp(cached, values, size_t(count) * 16) == 0)
            return;
        std::memcpy(cached, values, size_t(count) * 16);
    }
    GrGlApiGet().glUniform4fv(location, GLsizei(count), values);
}

namespace {

// Drops the programs of a shader the cache is about to delete.
void GlesProgramsOfShaderGone(void* user, GLuint shader) {
    // The hook's user pointer is the GlMaterials that GlesMaterials registered with the cache.
    auto& materials = *static_cast<GlMaterials*>(user);
    for (auto it = materials.programs.begin(); it != materials.programs.end();) {
        if (it->first.fragment != shader && it->first.vertex != shader) {
            ++it;
            continue;
        }
        const GLuint program = it->second.program;
        // The selected record is about to be erased, so the pointer is dropped here. Forgetting
        // the vertex choice as well makes the next draw ask the cache for a vertex shader instead
        // of reusing a name that may be gone.
        if (materials.selected.record == &it->second) {
            materials.selected.record = nullptr;
            materials.selected.vertexKnown = false;
        }
        // The default program belongs to the cache and other records may name it, so only the
        // record goes.
        if (program && !materials.cache.IsDefault(program)) {
            // GL may give the deleted name to a new program; if it stayed noted as in use, that
            // program's glUseProgram would be skipped.
            if (materials.selected.program == program)
                materials.selected.program = 0;
            GrGlApiGet().glDeleteProgram(program);
        }
        // erase returns the next element, so the loop does not advance the iterator on this path.
        it = materials.programs.erase(it);
    }
}

}  // namespace

GlMaterials& GlesMaterials(GlContext* context) {
    if (!context->materials) {
        context->materials = new GlMaterials;
        context->materials->cache.SetShaderDeletedHook(GlesProgramsOfShaderGone,
                                                       context->materials);
    }
    return *context->materials;
}

// The object's constructor puts it in the array, so a later call for the same id returns at the
// slot test and the making and the resident mark below happen once per object.
CGlesMaterial* GlesMaterialGet(GlContext* context, uint32_t materialId) {
    auto& array = GlesMaterials(context).shaderArray;
    if (materialId < array.size() && array[materialId])
        return array[materialId];
    // Program data, valid or not, decides: a bad container is not drawn
    // from its stages instead.
    CGlesMaterial* material = GlesBinaryMaterialMake(context, materialId);
    if (!material)
        material = GlesStageMaterialMake(context, materialId);
    // So that the core tells this device when the id is freed: an object
    // kept past it would draw the id's next material (one that cannot be
    // drawn is kept too, and would hide the next one).
    const DdiCallbacks& cb = GlesCallbacks();
    if (cb.IdMarkResident)
        cb.IdMarkResident(context->devId, DDI_ID_SHADER, materialId);
    return material;
}

bool GlesMaterialBeginPass(GlContext* context, uint32_t materialId, uint32_t pass,
                           GlesPassOutputs* outputs, bool* isLastPass) {
    CGlesMaterial* material = GlesMaterialGet(context, materialId);
    const uint32_t count = material->GetPassCount();
    // A failed pass returns before the selection is touched, so the selection still describes the
    // pass begun before it.
    if (!count || !material->ApplyPass(pass, outputs))
        return false;
    *isLastPass = pass + 1 == count;
    GlesDrawSelection& selected = context->materials->selected;
    // A draw compares only its lighting word and format with the last choice. The vertex id and
    // texture generators also decide the shader but are not compared there, so a new material or
    // pass has to invalidate the choice here.
    if (selected.material != material || selected.pass != pass)
        selected.vertexKnown = false;
    // The record depends on the shader pair as well, which may differ between two beginnings of
    // the same pass. The vertex choice can then still hold while only the program is looked up
    // again.
    if (selected.material != material || selected.pass != pass ||
        selected.fragmentShader != outputs->fragmentShader ||
        selected.ownVertexShader != outputs->vertexShader)
        selected.record = nullptr;
    selected.material = material;
    selected.pass = pass;
    selected.fragmentShader = outputs->fragmentShader;
    selected.ownVertexShader = outputs->vertexShader;
    selected.ownVertexConstants = outputs->vertexConstants;
    selected.pixelConstants = outputs->pixelConstants;
    material->GetPassVertexInfo(pass, &selected.vertexId, &selected.vertexFlags,
                                &selected.texGenCount, &selected.texGens);
    return true;
}

namespace {

// Locations of a program's constants, found once: the built-in ones by
// name, the material ones by the core's names.
void GlesLocate(GlContext* context, GlesProgram& record,
                std::initializer_list<const std::vector<uint32_t>*> lists) {
    const GrGlApi& gl = GrGlApiGet();
    std::fill(std::begin(record.builtins), std::end(record.builtins), -1);
    record.named.clear();
    // Set even when no location is found, so a program without constants is not searched again at
    // each draw.
    record.located = true;
    const auto getName = GlesCallbacks().ConstantGetName;
    for (const std::vector<uint32_t>* list : lists) {
        if (!list)
            continue;
        // A list is pairs of an id and a word whose upper 16 bits give the register count.
        for (size_t i = 0; i + 1 < list->size(); i += 2) {
            const uint32_t id = (*list)[i];
            if (id < SHADER_CONST_USER) {
                const GLint location =
                    gl.glGetUniformLocation(record.program, ShaderConstantName(id));
                // Register count and location share one word: 3 registers at location 5 give
                // 0x30005. An absent constant keeps the -1 from the fill.
                if (location >= 0)
                    record.builtins[id] =
                        int32_t(ShaderConstantRegisters(id, context->maxGroupIndex) << 16 |
                                uint32_t(location));
                continue;
            }
            // A constant both shaders of a pair read is sent once.
            const auto same = [&](const GlesProgram::Named& n) {
                return n.index == id - SHADER_CONST_USER;
            };
            if (std::any_of(record.named.begin(), record.named.end(), same))
                continue;
            const char* name = getName ? getName(id - SHADER_CONST_USER) : nullptr;
            const GLint location = name ? gl.glGetUniformLocation(record.program, name) : -1;
            // A count of 0 stands for a single register: 0x40000 gives 4, and 0 gives 1.
            const uint32_t registers = (*list)[i + 1] >> 16;
            if (location >= 0)
                record.named.push_back(
                    {id - SHADER_CONST_USER, location, registers ? registers : 1});
        }
    }
}

// The program of a new (lighting word, format) pair: the vertex shader
// chosen, the pair's program made or found, its locations looked up. Kept
// out of the cached path, which then needs no stack frame of its own.
[[gnu::noinline]] void SelectProgram(GlContext* context, uint32_t word, uint32_t fvf, bool same) {
    GlMaterials& materials = *context->materials;
    GlesDrawSelection& selected = materials.selected;
    // A material's own vertex shader is used as it is, whatever the lighting word. Otherwise the
    // cache is asked only when the key changed; with the same key the last shader still holds and
    // only the record was missing.
    if (selected.ownVertexShader) {
        selected.vertexShader = selected.ownVertexShader;
        selected.vertexConstants = selected.ownVertexConstants;
    } else if (!same) {
        const GlesShaderRef ref =
            materials.cache.GetVertexShader(word, fvf, selected.vertexId, selected.texGenCount,
                                            selected.texGens, context->maxGroupIndex);
        selected.vertexShader = ref.shader;
        selected.vertexConstants = ref.constants;
    }
    selected.lightingWord = word;
    selected.fvf = fvf;
    selected.vertexKnown = true;
    uint32_t pixelId, samplerCount;
    selected.material->GetPassPixelInfo(selected.pass, &pixelId, &samplerCount);
    // The format is part of the key only for an own vertex shader, whose attributes are placed at
    // link time. A vertex shader of 0 asks for the pair (0, 0), which yields the default program.
    GlesProgram& record =
        selected.vertexShader
            ? selected.material->Program(selected.fragmentShader, selected.vertexShader,
                                         samplerCount, selected.ownVertexShader ? fvf : 0)
            : selected.material->Program(0, 0);
    if (!record.located)
        GlesLocate(context, record, {selected.vertexConstants, selected.pixelConstants});
    selected.record = &record;
}

// The material's own named constants: the draw's values, else the device's.
[[gnu::noinline]] void SendNamedConstants(GlContext* context, const GlesProgram& record,
                                          const DdiConstantEntry* constants,
                                          uint32_t constantCount) {
    uint32_t deviceCount = 0;
    const float* deviceValues = nullptr;
    if (GlesCallbacks().DeviceGetConstants)
        GlesCallbacks().DeviceGetConstants(context->devId, &deviceCount, &deviceValues);
    // The binary search needs the draw's constants in ascending index order; in another order an
    // entry may be missed and the device's value sent instead.
    const DdiConstantEntry* end = constants + constantCount;
    const auto valueOf = [&](uint32_t index) -> const float* {
        const DdiConstantEntry* found =
            std::lower_bound(constants, end, index,
                             [](const DdiConstantEntry& e, uint32_t at) { return e.index < at; });
        // The choice is made per register, so one array can mix values of the draw and of the
        // device.
        if (found != end && found->index == index)
            return found->value;
        if (index < deviceCount && deviceValues)
            return deviceValues + 4 * size_t(index);
        return nullptr;
    };
    // An array's registers are sent together, up to the first that has no
    // value; a single one without a value keeps what it had.
    constexpr uint32_t kMaxRegisters = 256;
    // One buffer serves every call, so two draws must not run through here at the same time.
    static float s_values[kMaxRegisters][4];
    for (const GlesProgram::Named& named : record.named) {
        const uint32_t registers = std::min(named.count, kMaxRegisters);
        uint32_t count = 0;
        // An array at index 10 with 4 registers and values for 10, 11 and 13 sends two registers,
        // since the gap at 12 ends the run. With no value at all the count is 0 and
        // GlesUniformSend sends nothing.
        while (count < registers) {
            const float* value = valueOf(named.index + count);
            if (!value)
                break;
            std::memcpy(s_values[count++], value, sizeof(s_values[0]));
        }
        GlesUniformSend(record.uniforms.get(), named.location, count, s_values[0]);
    }
}

}  // namespace

const GlesProgram* GlesMaterialSelectForDraw(GlContext* context, uint32_t drawFlags, uint32_t fvf,
                                             uint32_t dirLights, uint32_t pointLights,
                                             const DdiConstantEntry* constants,
                                             uint32_t constantCount) {
    if (!context->materials || !context->materials->selected.material)
        return nullptr;
    GlesDrawSelection& selected = context->materials->selected;
    uint32_t vertexFlags = selected.vertexFlags;
    if (drawFlags & 0x800)
        vertexFlags |= 8;
    // Fog that is off, or draw flag 0x100, wins over everything; the haze only chooses between the
    // height and distance forms when fog applies.
    const uint32_t fog = !context->fog.enabled || (drawFlags & 0x100) ? SHADER_HAZE_NONE
                         : context->haze.enabled                      ? SHADER_HAZE_HEIGHT
                                                                      : SHADER_HAZE_DISTANCE;
    const uint32_t word = GlesVertexLightingWord(vertexFlags, fog, dirLights, pointLights);
    // Word and format together identify the vertex choice. A draw that repeats them while the
    // record still stands skips SelectProgram altogether.
    const bool same = selected.vertexKnown && selected.lightingWord == word && selected.fvf == fvf;
    if (!same || !selected.record)
        SelectProgram(context, word, fvf, same);
    const GlesProgram& record = *selected.record;
    if (record.program != selected.program) {
        GrGlApiGet().glUseProgram(record.program);
        selected.program = record.program;
    }
    // Must follow the glUseProgram above, as the uniforms are written to the current program.
    // Named constants are gone through for each draw, since their values can change while the
    // program stays.
    if (!record.named.empty())
        SendNamedConstants(context, record, constants, constantCount);
    return &record;
}

// The object made for the check stays in the array, so a later draw of the material finds it
// ready.
uint32_t GlesMaterialValidate(GlContext* context, uint32_t materialId) {
    if (!context->devSurface)
        return DDI_RESULT_NO_CONTEXT;
    const CGlesMaterial* material = GlesMaterialGet(context, materialId);
    return material && material->IsValid() ? DDI_RESULT_OK : DDI_RESULT_NOT_SUPPORTED;
}

void GlesMaterialRelease(GlContext* context, uint32_t materialId) {
    if (!context->materials)
        return;
    auto& array = context->materials->shaderArray;
    // The destructor clears the slot, and deleting a null slot does nothing. Programs the material
    // drew with stay in the device's map, where another material may share them.
    if (materialId < array.size())
        delete array[materialId];
}

void GlesMaterialDestroyAll(GlContext* context) {
    if (!context->materials)
        return;
    GlMaterials& materials = *context->materials;
    // Objects go first because their destructors still read the context's materials and clear
    // their slots. They do not resize the array, so the loop stays valid.
    for (CGlesMaterial* material : materials.shaderArray)
        delete material;
    for (auto& [key, record] : materials.programs)
        if (record.program && !materials.cache.IsDefault(record.program))
            GrGlApiGet().glDeleteProgram(record.program);
    materials.programs.clear();
    // The map is declared after the cache and so is destroyed before it. Without the hook, a
    // shader deleted while the cache is torn down cannot reach the destroyed map.
    materials.cache.SetShaderDeletedHook(nullptr, nullptr);
    delete context->materials;
    context->materials = nullptr;
}
