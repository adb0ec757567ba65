// Rules of model material sets (see MdlMaterial.h).
#include "Engine/Model/MdlMaterial.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Model/MdlMtlSet.h"

#include <algorithm>

namespace {

// Decides the flags, sort order and layer flags that model materials are created with, and keeps
// the small effect id tables and their keys. Two file-wide values steer creation: the lighting
// mode rewrites some layer flags, and the texture wait counter drops a material flag. Both are
// read when a material is made, so changing them does not alter existing ones; a mode change
// therefore purges unused sets.
uint32_t s_lightingMode = 0;
int32_t s_textureWait = 0;

constexpr uint32_t LIGHTING_DOUBLE_BITS = 0x22;
constexpr uint32_t MATERIAL_FLAG_LIGHTING_COPY = 0x2000;

}  // namespace

uint32_t MdlTexMaterialFlags(uint32_t stateFlags) {
    // Flag 2 is set only if neither the state nor the counter turns waiting off.
    uint32_t flags = (stateFlags & MDL_STATE_NO_TEXTURE_WAIT) || s_textureWait ? 0 : 2;
    if (stateFlags & MDL_STATE_CREATE_40)
        flags |= 0x1000;
    if (stateFlags & MDL_STATE_CREATE_80)
        flags |= 0x100;
    if (stateFlags & MDL_STATE_CREATE_100)
        flags |= 0x800;
    return flags;
}

uint32_t MdlTexSortOrder(uint32_t sortOrder, uint32_t firstTexOp) {
    if (sortOrder == MDLTEX_NO_EFFECT_SORT_ORDER || firstTexOp == 1 || firstTexOp == 2 ||
        firstTexOp == 7 || firstTexOp == 8)
        return 15;
    return 11;
}

bool MdlTexLightingTexFlags(uint32_t count, const uint32_t* texFlags, uint32_t* out) {
    ASSERT(count <= MDLTEX_MAX_LAYERS && "a material has at most 16 layers");
    bool changed = false;
    for (uint32_t i = 0; i < count; ++i) {
        out[i] = texFlags[i];
        if (s_lightingMode == 1 && (texFlags[i] & LIGHTING_DOUBLE_BITS) == LIGHTING_DOUBLE_BITS) {
            // Only layers with both bits change: 0x22 becomes 0x24, which no longer matches, so a
            // second pass would leave it alone.
            out[i] = (texFlags[i] & ~2u) | 4;
            changed = true;
        }
    }
    return changed;
}

HGrMaterial MdlTexMaterialCreate(uint32_t count, const HGrTexture* textures, const uint32_t* texOp,
                                 const uint32_t* texFlags, const int32_t* texArray,
                                 const uint32_t* texTransform, uint32_t flags, uint32_t sortOrder) {
    uint32_t copy[MDLTEX_MAX_LAYERS];
    if (texFlags && MdlTexLightingTexFlags(count, texFlags, copy))
        flags |= MATERIAL_FLAG_LIGHTING_COPY;
    return GrMaterialCreate(count, textures, texOp, texFlags ? copy : nullptr, texArray,
                            texTransform, flags, sortOrder);
}

// Ids are kept in descending order with zeros as free places at the end. Adding 7 to {9, 5, 2, 0}
// gives {9, 7, 5, 2}; in a full table the smallest id drops out. Zero is never added.
bool MdlTexAddEffectId(uint8_t ids[MDLTEX_EFFECT_IDS], uint8_t id) {
    // The first place whose id is not greater than the new one.
    const uint8_t* at = std::lower_bound(ids, ids + MDLTEX_EFFECT_IDS, id,
                                         [](uint8_t have, uint8_t want) { return have > want; });
    if (at == ids + MDLTEX_EFFECT_IDS || *at == id)
        return false;
    const uint32_t pos = uint32_t(at - ids);
    for (uint32_t i = MDLTEX_EFFECT_IDS - 1; i > pos; --i)
        ids[i] = ids[i - 1];
    ids[pos] = id;
    return true;
}

bool MdlTexRemoveEffectId(uint8_t ids[MDLTEX_EFFECT_IDS], uint8_t id) {
    uint8_t* at = std::find(ids, ids + MDLTEX_EFFECT_IDS, id);
    if (!id || at == ids + MDLTEX_EFFECT_IDS)
        return false;
    // Closing the gap keeps the order and the zeros last.
    std::copy(at + 1, ids + MDLTEX_EFFECT_IDS, at);
    ids[MDLTEX_EFFECT_IDS - 1] = 0;
    return true;
}

uint32_t MdlTexEffectKey(const uint8_t ids[MDLTEX_EFFECT_IDS]) {
    // Because the ids are sorted, the same set gives the same key in whatever order it was added:
    // {9, 7, 5, 2} gives 0x02050709.
    return uint32_t(ids[0]) | uint32_t(ids[1]) << 8 | uint32_t(ids[2]) << 16 |
           uint32_t(ids[3]) << 24;
}

uint32_t MdlTexFlatViewColor(uint32_t submodelCount) {
    // The colour runs from white at 0 through green at 5 and yellow at 10 to red at 15 and above;
    // 3 gives 0xFF66FF66.
    const uint32_t n = std::min(submodelCount, 15u);
    uint32_t r = 0, g = 0, b = 0;
    if (n <= 5) {
        r = 255 - 51 * n, g = 255, b = 255 - 51 * n;
    } else if (n <= 10) {
        r = 51 * (n - 5), g = 255, b = 0;
    } else {
        r = 255, g = 255 - 51 * (n - 10), b = 0;
    }
    return 0xFF000000 | r << 16 | g << 8 | b;
}

uint32_t ModelGetLightingMode() {
    return s_lightingMode;
}

void ModelSetLightingMode(uint32_t mode) {
    mode = mode ? 1 : 0;
    if (mode == s_lightingMode)
        return;
    s_lightingMode = mode;
    MdlTexPurgeUnusedSets();  // their materials were made for the other mode
}

void ModelDisableTextureWait(bool disable) {
    // A counter lets disabling nest, so each call with true needs one with false.
    s_textureWait += disable ? 1 : -1;
}

int32_t ModelTextureWaitCounter() {
    return s_textureWait;
}
