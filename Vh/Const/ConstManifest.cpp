#include "Vh/Const/ConstManifest.h"

#include "Base/Os/ErrDump.h"

#define N(id) ConstMakeArchiveName(id)
#include "Vh/Const/Gen/ConstManifestData.inc"
#undef N

static constexpr bool EulaTerritoriesAreIndices() {
    for (uint32_t index = 0; index < arrsize(s_eula); ++index)
        if (s_eula[index].territory != index)
            return false;
    return arrsize(s_eula) == CONST_EULA_TERRITORIES;
}
static_assert(EulaTerritoriesAreIndices(), "s_eula[index].territory == index");

const uint32_t* ConstManifestGet(uint32_t manifest, uint32_t* count) {
    ASSERT_TEXT(count, "count");
    switch (manifest) {
        case 0:
            *count = arrsize(s_manifest0);
            return s_manifest0;
        case 1:
            *count = arrsize(s_manifest1);
            return s_manifest1;
        case 2:
            *count = arrsize(s_manifest2);
            return s_manifest2;
        default:
            FATAL_SWITCH(manifest);
    }
}

uint32_t ConstManifestGetFileId() {
    return CONST_MANIFEST_FILE_ID;
}

const ConstEula* ConstEulaGet(uint32_t territory) {
    return ConstCheckedRow(s_eula, territory, &s_eula[0], "agreement territory");
}
