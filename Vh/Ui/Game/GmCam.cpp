// The camera's start and kept settings. See Vh/Ui/Game/Gm.h.
#include "Vh/Ui/Game/Gm.h"

#include "Base/Rtl/Log.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapServices.h"

#include <cmath>

namespace {

constexpr float DEFAULT_FOV_DEGREES = 64.0f;
constexpr float MIN_ROTATION_SPEED = 0.001f;

float s_fov = DEFAULT_FOV_DEGREES * 3.14159265f / 180.0f;
float s_rotationSpeed = 1.0f;
Coord3f s_eye{0, 0, 0};
Coord3f s_lookAt{0, 0, 0};

}  // namespace

bool GmCamGetDefaultView(const Coord2f& point, float yaw, Coord3f* eye, Coord3f* lookAt) {
    if (!std::isfinite(point.x) || !std::isfinite(point.y) || !std::isfinite(yaw)) {
        LogMsg(LOG_ERROR, "Camera: start refused: the spawn point or heading is not finite");
        return false;
    }
    float ground = MapIsCreated() ? MapGetTerrainAltitude(MapPoint{point.x, point.y, 0, 0},
                                                          MAP_ALTITUDE_SEARCH_TOP)
                                  : 0.0f;
    if (!std::isfinite(ground))
        ground = 0.0f;
    const Coord3f target{point.x, point.y, ground - GM_CAM_LOOK_AT_HEIGHT};
    const float flat = std::cos(GM_CAM_START_PITCH);
    *lookAt = target;
    *eye = Coord3f{target.x - GM_CAM_START_DISTANCE * std::cos(yaw) * flat,
                   target.y - GM_CAM_START_DISTANCE * std::sin(yaw) * flat,
                   target.z - GM_CAM_START_DISTANCE * std::sin(GM_CAM_START_PITCH)};
    return true;
}

void GmCamSetFovDegrees(float degrees) {
    s_fov = degrees * 3.14159265f / 180.0f;
}

float GmCamGetFov() {
    return s_fov;
}

void GmCamSetRotationSpeed(float speed) {
    s_rotationSpeed = speed > MIN_ROTATION_SPEED ? speed : MIN_ROTATION_SPEED;
}

float GmCamGetRotationSpeed() {
    return s_rotationSpeed;
}

void GmCamSetView(const Coord3f& eye, const Coord3f& lookAt) {
    s_eye = eye;
    s_lookAt = lookAt;
}

void GmCamGetView(Coord3f* eye, Coord3f* lookAt) {
    *eye = s_eye;
    *lookAt = s_lookAt;
}
