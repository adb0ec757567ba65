// The environment light: the sun with its ambient colour in the default
// light zone, a copy of it in the sun zone and a white fill light that
// follows the camera in the fill zone. See Engine/Map/Environment/Env.h.
#include "Engine/Map/Environment/Env.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Prop.h"

#include <cmath>
#include <numbers>

namespace {

constexpr float FILL_INTENSITY = 0.35f;
constexpr float FILL_ELEVATION = std::numbers::pi_v<float> / 3;
constexpr uint32_t WHITE = 0xFFFFFFFF;
constexpr uint32_t LIGHT_PARTITION_TILES = 32;
// Below this the view direction has no horizontal part to turn about.
constexpr float FILL_AXIS_MIN = 1e-6f;

void LightClose(auto* handle) {
    if (*handle)
        HandleClose(HandleFrom(*handle));
    *handle = nullptr;
}

}  // namespace

Coord3f EnvSunDirection(float sunAngle) {
    return Coord3f{std::cos(sunAngle), 0.0f, std::sin(sunAngle)};
}

void EnvLightInit(CEnvLight* light, const MapRectF& world, const EnvLightGroup& group) {
    light->sunDir = EnvSunDirection(group.sunAngle);
    // Lights live on the render thread: a map built in a context that draws
    // nothing (a simulation, a conversion) has none.
    if (!PropIsInteractive())
        return;
    const uint32_t sun = group.sunColor.Argb();
    const uint32_t ambient = group.ambientColor.Argb();
    light->sunLight = GrLightCreate(GR_LIGHT_DIRECTIONAL, &sun, group.sunIntensity);
    GrLightSetDirection(light->sunLight, &light->sunDir, false);
    GrLightSetAmbient(light->sunLight, &ambient, group.ambientIntensity);
    light->fillZone = GrLightZoneCreate(0);
    light->fillLight = GrLightCreateInZone(light->fillZone, GR_LIGHT_DIRECTIONAL, &WHITE,
                                           group.sunIntensity * FILL_INTENSITY);
    light->sunZone = GrLightZoneCreate(GR_LIGHT_ZONE_EXCLUSIVE);
    light->sunCopy =
        GrLightCreateInZone(light->sunZone, GR_LIGHT_DIRECTIONAL, &sun, group.sunIntensity);
    GrLightSetDirection(light->sunCopy, &light->sunDir, false);
    GrLightSetAmbient(light->sunCopy, &ambient, group.ambientIntensity);
    GrLightZoneSetPartition(nullptr, world, LIGHT_PARTITION_TILES);
}

void EnvLightUpdate(CEnvLight* light, const Coord3f& viewDir, const EnvLightGroup& previous,
                    const EnvLightGroup& next) {
    if (next.sunAngle != previous.sunAngle)
        light->sunDir = EnvSunDirection(next.sunAngle);
    if (!light->sunLight)
        return;
    if (!(next.sunColor == previous.sunColor) || next.sunIntensity != previous.sunIntensity) {
        const uint32_t sun = next.sunColor.Argb();
        GrLightSetDiffuse(light->sunLight, &sun, next.sunIntensity);
        GrLightSetDiffuse(light->sunCopy, &sun, next.sunIntensity);
        GrLightSetDiffuse(light->fillLight, &WHITE, next.sunIntensity * FILL_INTENSITY);
    }
    if (!(next.ambientColor == previous.ambientColor) ||
        next.ambientIntensity != previous.ambientIntensity) {
        const uint32_t ambient = next.ambientColor.Argb();
        GrLightSetAmbient(light->sunLight, &ambient, next.ambientIntensity);
        GrLightSetAmbient(light->sunCopy, &ambient, next.ambientIntensity);
    }
    if (next.sunAngle != previous.sunAngle) {
        GrLightSetDirection(light->sunLight, &light->sunDir, false);
        GrLightSetDirection(light->sunCopy, &light->sunDir, false);
    }
    // The fill light comes from behind the camera, raised by its elevation
    // about the horizontal axis across the view; a view straight up or down
    // turns about x instead. An unchanged view keeps it (and its register).
    if (light->hasView && viewDir.x == light->view.x && viewDir.y == light->view.y &&
        viewDir.z == light->view.z)
        return;
    light->view = viewDir;
    light->hasView = true;
    Coord3f axis = {viewDir.y, -viewDir.x, 0.0f};
    const float length = std::sqrt(axis.x * axis.x + axis.y * axis.y);
    if (length < FILL_AXIS_MIN)
        axis = {1.0f, 0.0f, 0.0f};
    else
        axis = {axis.x / length, axis.y / length, 0.0f};
    Coord3f back;
    Coord3fNegate(&back, viewDir);
    Coord3f fill;
    Coord3fRotate(&fill, back, axis, FILL_ELEVATION);
    if (fill.x * fill.x + fill.y * fill.y + fill.z * fill.z > 0.0f)
        GrLightSetDirection(light->fillLight, &fill, false);
}

void EnvLightDestroy(CEnvLight* light) {
    LightClose(&light->sunLight);
    LightClose(&light->fillZone);
    LightClose(&light->fillLight);
    LightClose(&light->sunZone);
    LightClose(&light->sunCopy);
}

void EnvSelectLightZone(CEnvironment* env, uint32_t zone) {
    ASSERT_TEXT(zone <= 2, "light zone 0, 1 or 2");
    HGrLightZone chosen = zone == 1   ? env->light.fillZone
                          : zone == 2 ? env->light.sunZone
                                      : nullptr;
    if (chosen)
        GrLightZoneSetCurrent(chosen);
    else
        GrLightZoneResetCurrent();
}
