// The agent view's map context. See Vh/AgentView/View/AvView.h.
#include "Engine/Map/Map.h"
#include "Vh/AgentView/View/AvView.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Mission/Cli/MissionClient.h"
#include "Vh/Mission/MissionCli.h"

#include <cstddef>

namespace {

// Keeps the map kind and the mission row that AvMapInit reads once from the mission client, so the
// getters answer from these two variables without asking it again. Until then, and after
// AvMapReset, the kind is 0 and the row null.
uint32_t s_mapKind = 0;
const ConstMission* s_mission = nullptr;

// The third and the fifth word of a mission row.
static_assert(offsetof(ConstMission, kind) == 2 * sizeof(uint32_t), "word 2");
static_assert(offsetof(ConstMission, flags) == 4 * sizeof(uint32_t), "word 4");

}  // namespace

void AvMapInit() {
    s_mapKind = MissionCliGetMap();
    s_mission = ConstMissionGetClientData(MissionCliGetMissionId());
}

// Leaves MISSION_MAPS as the kind, unlike AvMapReset, which goes back to 0.
void AvMapShutdown() {
    s_mapKind = MISSION_MAPS;
    s_mission = nullptr;
}

void AvMapReset() {
    s_mapKind = 0;
    s_mission = nullptr;
}

uint32_t AvMapGetKind() {
    return s_mapKind;
}

// Gives 0 while no row is held.
uint32_t AvMapGetMissionWord2() {
    return s_mission ? s_mission->kind[0] : 0;
}

uint32_t AvMapGetMissionWord4() {
    return s_mission ? s_mission->flags : 0;
}

Coord3f* AvMapGroundPoint(Coord3f* out, const MapPoint& point) {
    *out =
        Coord3f{point.x, point.y, MapGetAltitude(MapPoint{point.x, point.y, point.plane, 0}, 1.0f)};
    return out;
}
