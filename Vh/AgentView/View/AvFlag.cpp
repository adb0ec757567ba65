// Map flags: the compass's ground markers, one ghost per flag number.
//
// Invariants:
// - A slot holds the flag's active ghost or null; a ghost that ends by
//   itself clears its slot through its destroy callback.
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Vh/AgentView/View/AvApi.h"
#include "Vh/AgentView/View/AvGhost.h"
#include "Vh/AgentView/View/AvModules.h"
#include "Vh/AgentView/View/AvView.h"

#include <limits>

namespace IAgentView {

namespace {

// The model of each flag (archive file ids).
constexpr uint32_t FLAG_MODELS[AV_FLAGS] = {254690, 254695, 254696, 254697,
                                            254695, 254695, 254695, 254695};

TArray<Ghost*> s_flagGhostArray;

void FlagGhostEnded(Ghost* ghost) {
    unsigned index = 0;
    const unsigned count = s_flagGhostArray.Count();
    while (index < count && s_flagGhostArray[index] != ghost)
        ++index;
    ASSERT_TEXT(index != count, "index != count");
    if (index < count)
        s_flagGhostArray[index] = nullptr;
}

}  // namespace

void AvFlagAdd(uint32_t flag, const MapPoint& point) {
    ASSERT_TEXT(flag < AV_FLAGS, "flag < AV_FLAGS");
    if (flag >= AV_FLAGS)
        return;
    AvFlagRemove(flag);
    if (!AvIsEnabled())
        return;
    while (s_flagGhostArray.Count() <= flag)
        s_flagGhostArray.Add(nullptr);
    Coord3f at{};
    AvMapGroundPoint(&at, point);
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(FLAG_MODELS[flag], path);
    Ghost* ghost =
        GhostCreate(path, 0, std::numeric_limits<float>::infinity(), at, GHOST_FLAG_NO_PRELOAD);
    ASSERT_TEXT(ghost, "s_flagGhostArray[flag]");
    s_flagGhostArray[flag] = ghost;
    GhostSetDestroyCallback(ghost, FlagGhostEnded);
}

void AvFlagRemove(uint32_t flag) {
    if (flag >= s_flagGhostArray.Count() || !s_flagGhostArray[flag])
        return;
    GhostDestroy(s_flagGhostArray[flag]);
    s_flagGhostArray[flag] = nullptr;
}

bool AvFlagShown(uint32_t flag) {
    return flag < s_flagGhostArray.Count() && s_flagGhostArray[flag];
}

void AvFlagShutdown() {
    s_flagGhostArray.SetAlloc(0, 0);
}

}  // namespace IAgentView
