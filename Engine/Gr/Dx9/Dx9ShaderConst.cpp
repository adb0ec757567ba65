// The table of built-in shader constant names, sorted by name.
#include "Engine/Gr/Dx9/Dx9ShaderConst.h"

#include "Base/Rtl/Str.h"

#include <iterator>

namespace {

// Finds the id of a built-in constant by binary search over a table fixed at compile time. The
// search compares with StrCmp, so rows must stay in that order: a misplaced row can make its own
// name or a neighbour's unfindable.
struct NamedConstant {
    const char* name;
    uint32_t id;
};

constexpr NamedConstant kConstants[] = {
    {"grBones", 53},
    {"grCameraPosition", 47},
    {"grHazeColor", 50},
    {"grHazeHeight", 51},
    {"grHazeParams", 52},
    {"grLightAmbient", 6},
    {"grLightDirDiffuse0", 7},
    {"grLightDirDiffuse1", 8},
    {"grLightDirDiffuse2", 9},
    {"grLightDirDiffuse3", 10},
    {"grLightDirDiffuse4", 11},
    {"grLightDirDiffuse5", 12},
    {"grLightDirDiffuse6", 13},
    {"grLightDirDiffuse7", 14},
    {"grLightDirDir0", 15},
    {"grLightDirDir1", 16},
    {"grLightDirDir2", 17},
    {"grLightDirDir3", 18},
    {"grLightDirDir4", 19},
    {"grLightDirDir5", 20},
    {"grLightDirDir6", 21},
    {"grLightDirDir7", 22},
    {"grLightPtDiffuse0", 23},
    {"grLightPtDiffuse1", 24},
    {"grLightPtDiffuse2", 25},
    {"grLightPtDiffuse3", 26},
    {"grLightPtDiffuse4", 27},
    {"grLightPtDiffuse5", 28},
    {"grLightPtDiffuse6", 29},
    {"grLightPtDiffuse7", 30},
    {"grLightPtPos0", 31},
    {"grLightPtPos1", 32},
    {"grLightPtPos2", 33},
    {"grLightPtPos3", 34},
    {"grLightPtPos4", 35},
    {"grLightPtPos5", 36},
    {"grLightPtPos6", 37},
    {"grLightPtPos7", 38},
    {"grModelColor", 48},
    {"grProjection", 0},
    {"grTexTrans0", 39},
    {"grTexTrans1", 40},
    {"grTexTrans2", 41},
    {"grTexTrans3", 42},
    {"grTexTrans4", 43},
    {"grTexTrans5", 44},
    {"grTexTrans6", 45},
    {"grTexTrans7", 46},
    {"grTime", 49},
    {"grView", 1},
    {"grViewProj", 2},
    {"grWorld", 3},
    {"grWorldView", 4},
    {"grWorldViewProj", 5},
};
// Checks the row count alone, 54 rows for ids 0 to 53; row order and distinct ids must be kept by
// hand.
static_assert(std::size(kConstants) == DX9_CONST_USER, "one name per built-in id");

}  // namespace

uint32_t Dx9ShaderFindConstant(const char* name) {
    // An empty name fails on its first character, so name[1] is not read past the terminator.
    if (name[0] != 'g' || name[1] != 'r')
        return DX9_CONST_USER;
    // The range left to search is [lo, hi). For "grTime" the probes are rows 27, 41 and 48, and
    // row 48 holds id 49.
    size_t lo = 0, hi = std::size(kConstants);
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        int order = StrCmp(kConstants[mid].name, name);
        if (order == 0)
            return kConstants[mid].id;
        if (order < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return DX9_CONST_USER;
}
