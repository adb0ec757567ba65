// The built-in constants by id, and a name index of their own over them
// (the ids are not in name order).
#include "Engine/Gr/BackEnd/ShaderConst.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// The position in this table is the id, so the order must match the enum in ShaderConst.h: entry
// 39 is grTexTrans0 and entry 53 is grBones. A missing entry would leave a null at the end, which
// the sort below would hand to strcmp.
constexpr const char* kShaderConstNames[SHADER_CONST_USER] = {
    "grProjection",       "grView",
    "grViewProj",         "grWorld",
    "grWorldView",        "grWorldViewProj",
    "grLightAmbient",     "grLightDirDiffuse0",
    "grLightDirDiffuse1", "grLightDirDiffuse2",
    "grLightDirDiffuse3", "grLightDirDiffuse4",
    "grLightDirDiffuse5", "grLightDirDiffuse6",
    "grLightDirDiffuse7", "grLightDirDir0",
    "grLightDirDir1",     "grLightDirDir2",
    "grLightDirDir3",     "grLightDirDir4",
    "grLightDirDir5",     "grLightDirDir6",
    "grLightDirDir7",     "grLightPtDiffuse0",
    "grLightPtDiffuse1",  "grLightPtDiffuse2",
    "grLightPtDiffuse3",  "grLightPtDiffuse4",
    "grLightPtDiffuse5",  "grLightPtDiffuse6",
    "grLightPtDiffuse7",  "grLightPtPos0",
    "grLightPtPos1",      "grLightPtPos2",
    "grLightPtPos3",      "grLightPtPos4",
    "grLightPtPos5",      "grLightPtPos6",
    "grLightPtPos7",      "grTexTrans0",
    "grTexTrans1",        "grTexTrans2",
    "grTexTrans3",        "grTexTrans4",
    "grTexTrans5",        "grTexTrans6",
    "grTexTrans7",        "grCameraPosition",
    "grModelColor",       "grTime",
    "grHazeColor",        "grHazeHeight",
    "grHazeParams",       "grBones",
};

// The ids sorted by name, made once.
const std::array<uint8_t, SHADER_CONST_USER>& ShaderConstNameIndex() {
    // Built on the first call; the language makes the initialisation of a local static run once
    // even when threads race to it.
    static const std::array<uint8_t, SHADER_CONST_USER> index = [] {
        std::array<uint8_t, SHADER_CONST_USER> ids{};
        for (uint32_t id = 0; id < SHADER_CONST_USER; ++id)
            ids[id] = uint8_t(id);
        // The search in ShaderConstantId relies on this same strcmp order.
        std::sort(ids.begin(), ids.end(), [](uint8_t a, uint8_t b) {
            return std::strcmp(kShaderConstNames[a], kShaderConstNames[b]) < 0;
        });
        return ids;
    }();
    return index;
}

}  // namespace

const char* ShaderConstantName(uint32_t id) {
    return id < SHADER_CONST_USER ? kShaderConstNames[id] : nullptr;
}

uint32_t ShaderConstantId(const char* name) {
    // Turns away most foreign names before the search. The tests stop at the first mismatch, so a
    // name of one letter is not read past its terminator.
    if (!name || name[0] != 'g' || name[1] != 'r')
        return SHADER_CONST_USER;
    const auto& index = ShaderConstNameIndex();
    const auto it = std::lower_bound(
        index.begin(), index.end(), name,
        [](uint8_t id, const char* n) { return std::strcmp(kShaderConstNames[id], n) < 0; });
    // lower_bound gives the first name not less than the one asked for, which need not be equal:
    // "grViewer" lands on grWorld and is refused here.
    if (it == index.end() || std::strcmp(kShaderConstNames[*it], name) != 0)
        return SHADER_CONST_USER;
    return *it;
}

uint32_t ShaderConstantRegisters(uint32_t id, uint32_t boneCount) {
    switch (id) {
        case SHADER_CONST_PROJECTION:
        case SHADER_CONST_VIEW_PROJ:
        case SHADER_CONST_WORLD_VIEW_PROJ:
            return 4;
        case SHADER_CONST_VIEW:
        case SHADER_CONST_WORLD:
        case SHADER_CONST_WORLD_VIEW:
            return 3;
        case SHADER_CONST_BONES:
            // With 20 bones this is 60 registers.
            return 3 * boneCount;
        default:
            // The eight texture transforms, ids 39 to 46, are 4 x 3 matrices.
            if (id >= SHADER_CONST_TEX_TRANS0 && id < SHADER_CONST_TEX_TRANS0 + 8)
                return 3;
            return id < SHADER_CONST_USER ? 1 : 0;
    }
}
