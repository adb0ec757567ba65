/*
 * Hands out download manifests and agreement rows. The manifests are held as steps between
 * successive ids and summed at compile time, so a lookup only returns a pointer and a length. An
 * unknown manifest kind ends in FATAL_SWITCH, whereas an unknown territory gets row 0.
 */
#include "Vh/Const/ConstManifest.h"

#include "Base/Os/ErrDump.h"

#define N(id) ConstMakeArchiveName(id)
#include "Vh/Const/Gen/ConstManifestData.inc"
#undef N

// A manifest list rebuilt from its steps.
template <size_t N>
struct ManifestList {
    uint32_t ids[N];
};

// The sum starts at 0, so the first step is the first id itself: steps 5, 2, 4 give ids 5, 7, 11.
// A zero step after the first would repeat an id and break the rule that each appears once.
template <size_t N>
static constexpr ManifestList<N> FromSteps(const uint32_t (&steps)[N]) {
    ManifestList<N> list{};
    uint32_t id = 0;
    for (size_t i = 0; i < N; ++i)
        list.ids[i] = id += steps[i];
    return list;
}

// These lists need static storage, because ConstManifestGet returns pointers into them.
static constexpr auto s_manifestList0 = FromSteps(s_manifestStep0);
static constexpr auto s_manifestList1 = FromSteps(s_manifestStep1);
static constexpr auto s_manifestList2 = FromSteps(s_manifestStep2);
static constexpr const auto& s_manifest0 = s_manifestList0.ids;
static constexpr const auto& s_manifest1 = s_manifestList1.ids;
static constexpr const auto& s_manifest2 = s_manifestList2.ids;

// ConstEulaGet uses the territory as a row index without searching, so a row out of place would
// give a territory another one's agreement.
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

uint32_t ConstGetProgramFileId() {
    return CONST_PROGRAM_FILE_ID;
}

const ConstEula* ConstEulaGet(uint32_t territory) {
    return ConstCheckedRow(s_eula, territory, &s_eula[0], "agreement territory");
}
