// The material objects' base, their array and the device's cache.
#include "Engine/Gr/Gles3/GlesMaterial.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Gles3/GlesShaderBinary.h"
#include "Engine/Gr/Gles3/GlesShaderStage.h"

CGlesMaterial::CGlesMaterial(GlContext* context, uint32_t materialId)
    : m_context(context), m_materialId(materialId) {
    auto& array = GlesMaterials(context).shaderArray;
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
    for (auto& [pair, program] : m_programs) {
        if (program && !materials.cache.IsDefault(program))
            GrGlApiGet().glDeleteProgram(program);
    }
}

GLuint CGlesMaterial::Program(GLuint fragment, GLuint vertex) {
    const uint64_t key = uint64_t(fragment) << 32 | vertex;
    auto it = m_programs.find(key);
    if (it != m_programs.end())
        return it->second;
    CGlesShaderCache& cache = m_context->materials->cache;
    GLuint program = fragment && vertex ? cache.Link(vertex, fragment) : 0;
    if (!program)
        program = cache.DefaultProgram();
    m_programs.emplace(key, program);
    return program;
}

GlMaterials& GlesMaterials(GlContext* context) {
    if (!context->materials)
        context->materials = new GlMaterials;
    return *context->materials;
}

CGlesMaterial* GlesMaterialGet(GlContext* context, uint32_t materialId) {
    auto& array = GlesMaterials(context).shaderArray;
    if (materialId < array.size() && array[materialId])
        return array[materialId];
    // Program data, valid or not, decides: a bad container is not drawn
    // from its stages instead.
    if (CGlesMaterial* material = GlesBinaryMaterialMake(context, materialId))
        return material;
    return GlesStageMaterialMake(context, materialId);
}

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
    if (materialId < array.size())
        delete array[materialId];
}

void GlesMaterialDestroyAll(GlContext* context) {
    if (!context->materials)
        return;
    for (CGlesMaterial* material : context->materials->shaderArray)
        delete material;
    delete context->materials;
    context->materials = nullptr;
}
