// Stored materials and the program gate (see GrStoredMaterial.h).
#include "Engine/Gr/GrStoredMaterial.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"

#include <cstring>

namespace {

// Codes 12 and above all mean mask 0x2.
constexpr uint32_t LAST_COLLAGE_CODE = 12;

}  // namespace

// Works out the header's derived values from the description, then adds header, layers and
// programs to the writer in that order. The description must already fit: asserts check it and
// nothing is clamped.
void GrStoredMaterialWrite(const GrStoredMaterialDesc& desc, CGrMatFileWriter* writer) {
    ASSERT_TEXT(desc.layerCount <= GR_MATFILE_MAX_LAYERS, "a description's layers fit the chunk");
    GrMatHeader header{};
    header.sortOrder = desc.sortOrder;
    header.textureCount = desc.textureCount;
    header.flags = desc.headerFlags;
    // One bit per texture: 3 textures give (1 << 3) - 1 = 0x7. From 32 on the full mask is written
    // out, as shifting a 32-bit value by 32 is undefined.
    const uint32_t used = desc.textureCount >= 32 ? 0xFFFFFFFFu : (1u << desc.textureCount) - 1;
    for (uint32_t& mask : header.textureMask)
        mask = used;
    ASSERT_TEXT(!(desc.cubeMask & ~used), "cube textures among the description's");
    int32_t range = 0;
    // One past the highest texArray: layers with 0, 2 and 1 give 3. The range stays 0 without
    // layers or when every texArray is negative.
    for (uint32_t i = 0; i < desc.layerCount; ++i)
        range = desc.layers[i].texArray + 1 > range ? desc.layers[i].texArray + 1 : range;
    header.texArrayRange = uint32_t(range);
    // The collage code whose cube-texture mask, over the textures given, is
    // the description's.
    uint32_t collage = 0;
    // Tries the codes upward and takes the lowest that fits. Mask bits beyond the textures given
    // do not count: with one texture, code 12's mask 0x2 is as good as 0.
    while (collage <= LAST_COLLAGE_CODE && (GrMatFileCollageMask(collage) & used) != desc.cubeMask)
        ++collage;
    ASSERT_TEXT(collage <= LAST_COLLAGE_CODE,
                "a collage code names the description's cube textures");
    writer->AddHeader(header, collage);
    if (desc.layerCount) {
        uint32_t op[GR_MATFILE_MAX_LAYERS], flags[GR_MATFILE_MAX_LAYERS],
            transform[GR_MATFILE_MAX_LAYERS], texture[GR_MATFILE_MAX_LAYERS];
        int32_t texArray[GR_MATFILE_MAX_LAYERS];
        for (uint32_t i = 0; i < desc.layerCount; ++i) {
            op[i] = desc.layers[i].opCode;
            flags[i] = desc.layers[i].flags;
            texArray[i] = desc.layers[i].texArray;
            transform[i] = 0xFFFFFFFFu;
            texture[i] = desc.layers[i].texture;
        }
        writer->AddLayers(desc.layerCount, op, flags, texArray, transform, texture);
    }
    if (desc.programCount)
        writer->AddPrograms(desc.programCount, desc.programs);
}

HGrMaterial GrStoredMaterialCreate(const GrStoredMaterialDesc& desc, const HGrTexture* textures,
                                   uint32_t flags) {
    CGrMatFileWriter writer;
    GrStoredMaterialWrite(desc, &writer);
    HGrMaterial material = GrMaterialCreateFromMemory(
        writer.Size(), writer.Bytes(), desc.textureCount, textures, 0, nullptr, flags);
    // A null material passes through without a log line. One that exists but is invalid is closed
    // here, because the caller never sees its handle.
    if (material && !GrMaterialIsValid(material)) {
        LogMsg(LOG_ERROR, "Stored material %s is invalid; its next way is used.", desc.name);
        HandleClose(HandleFrom(material));
        return nullptr;
    }
    return material;
}

// GLSL wants the version line ahead of other code, so the defines go in behind the first line.
// Neither input may point into out, which is emptied before they are copied.
void GrProgramTextDefine(TArray<char>* out, const char* text, const char* defines) {
    const char* rest = std::strchr(text, '\n');
    rest = rest ? rest + 1 : text + std::strlen(text);
    out->Trim(0);
    out->Append(text, uint32_t(rest - text));
    // A single line without a line break gets one, or the first define would run on from it. An
    // empty text gets none.
    if (rest > text && rest[-1] != '\n')
        out->Add('\n');
    out->Append(defines, uint32_t(std::strlen(defines)));
    // The extra character is the terminating zero.
    out->Append(rest, uint32_t(std::strlen(rest)) + 1);
}

bool GrProgramGatePass(uint32_t* gate, HGrMaterial* material) {
    if (!*material)
        return false;
    if (*gate & GR_PROGRAM_VALIDATED)
        return true;
    bool usable = false;
    // Only a definite answer from the device is written to the gate; while one of these tests
    // fails the gate keeps its value.
    if (*gate && GrDeviceExists() && !GrDeviceInSubFrame(nullptr) && GrMaterialIsReady(*material)) {
        usable = GrDeviceValidateMaterial(nullptr, *material);
        *gate = usable ? GR_PROGRAM_VALIDATED : 0;
    }
    // Also reached when the material was merely not ready yet, so another try needs a newly
    // created material.
    if (!usable) {
        HandleClose(HandleFrom(*material));
        *material = nullptr;
    }
    return usable;
}
